// The shared main of the benchmark programs: flags, registration, and a table that pairs every
// "…/ours" figure with its "…/vterm" one and prints the ratio.
#pragma once

#include <functional>
#include <string>

namespace kolvo::bench {

struct RunMode {
    // --small: each benchmark once on short streams, for CI.
    bool small = false;
};

// Runs registerAll(mode), then the benchmarks; prints the ratio table at the end.
int benchMain(int argc, char** argv, const std::function<void(const RunMode&)>& registerAll);

// The ratio is ours over the peer's for rates; for times and byte counts it is the
// peer's over ours, so above 1 always means ours is ahead.
constexpr const char* kOurs = "ours";
constexpr const char* kPeer = "vterm";

} // namespace kolvo::bench
