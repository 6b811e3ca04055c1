#pragma once

namespace kolvo {

// The outcome of a tunnel or key-pair operation.
enum class ReturnType { Success, Failure };

} // namespace kolvo
