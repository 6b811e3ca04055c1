#pragma once

namespace kolvo {

// One memory reading; every amount in the one unit the agent sends.
struct MemoryInfo {
    double swapUsed = 0;
    double swapAvailable = 0;
    double totalMemory = 0;
    double usedMemory = 0;
    double freeMemory = 0;
    double cachedMemory = 0;
    double availableMemory = 0;
};

} // namespace kolvo
