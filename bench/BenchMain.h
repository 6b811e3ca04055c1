// The shared main of the benchmark programs: flags, registration, and a table that pairs every
// "…/ours" figure with its "…/vterm" and "…/tsm" ones and prints the ratios.
#pragma once

#include <functional>
#include <string>

namespace kolvo::bench {

struct RunMode {
    // --small: each benchmark once on short streams, for CI.
    bool small = false;
};

// --ratios: the shorthand for the run the ratio table is meant for, five repetitions of every
// benchmark interleaved at random between back-ends (so a busy spell of the machine falls on
// all of them alike) and the table built from the medians.

// Runs registerAll(mode), then the benchmarks; prints the ratio table at the end.
int benchMain(int argc, char** argv, const std::function<void(const RunMode&)>& registerAll);

// The ratio is ours over the peer's for rates; for times and byte counts it is the
// peer's over ours, so above 1 always means ours is ahead.
constexpr const char* kOurs = "ours";
constexpr const char* kPeer = "vterm";
constexpr const char* kTsm = "tsm";

} // namespace kolvo::bench
