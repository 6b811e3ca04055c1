#pragma once

namespace kolvo {

// One CPU reading, in percent of CPU time.
struct CPUDataModel {
    double user = 0;
    double system = 0;
    double idle = 0; // carried, not shown
};

} // namespace kolvo
