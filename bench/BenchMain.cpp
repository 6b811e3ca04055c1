/*
 * Runs a set of registered benchmarks and prints, after the usual console output, a table
 * comparing back-ends. benchMain rewrites the command line, lets the library parse it, has the
 * caller register its benchmarks and runs them with a reporter. During the run the reporter files
 * one figure per benchmark and back-end, taken from names ending in the side's name; once the run
 * is over it turns them into rows and ratios. An error in any run is remembered and becomes the
 * exit code.
 */
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kolvo::bench {

namespace {

// A default Figure is not valid, so a side that never ran prints as "-" and its ratio as "n/a".
struct Figure {
    double value = 0;
    bool higherIsBetter = true;
    std::string unit;
    bool valid = false;
};

// Keeps the console output and remembers each run's main figure for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Sticky: once a run has failed, later good runs do not clear it.
            m_anyError = m_anyError || run.error_occurred;
            // With --benchmark_repetitions the median stands for the pair; else the one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Other aggregates, such as the mean and the deviation, are printed by the console
            // reporter but kept out of the table.
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            // The registered name, without the suffixes the library adds (min_time, iterations).
            const std::string name = run.run_name.function_name;
            // Splits at the last slash, so "scroll/wide/ours" gives the key "scroll/wide" and the
            // side "ours".
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) {
                continue;
            }
            const std::string side = name.substr(slash + 1);
            if (side != kOurs && side != kPeer && side != kTsm) {
                continue;
            }
            Figure f;
            f.valid = !run.error_occurred;
            // The first measure found wins: byte rate, item rate, byte count, then time. A rate of
            // 250,000,000 bytes per second is kept as 250 MB/s.
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
                f.value = it->second.value / 1e6;
                f.unit = "MB/s";
            } else if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
                f.value = it->second.value / 1e6;
                f.unit = "M/s";
            } else if (auto it = run.counters.find("bytes"); it != run.counters.end()) {
                f.value = it->second.value;
                f.unit = "B";
                f.higherIsBetter = false;
            } else {
                f.value = run.GetAdjustedRealTime();
                f.unit = benchmark::GetTimeUnitString(run.time_unit);
                f.higherIsBetter = false;
            }
            const std::string key = name.substr(0, slash);
            // Looked up with find because operator[] would insert the key and hide that it is new.
            if (m_figures.find(key) == m_figures.end()) {
                m_order.push_back(key);
            }
            // Until a median arrives, each plain run replaces the one before; after it, only
            // another median can. Plain runs reported later therefore never displace a median.
            if (median || !m_fromMedian[key][side]) {
                m_figures[key][side] = f;
                m_fromMedian[key][side] = median;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        char line[320];
        std::snprintf(line, sizeof line, "\n%-44s %14s %14s %14s %9s %9s\n", "benchmark", kOurs, kPeer, kTsm,
                      "x vterm", "x tsm");
        out << line;
        // Interleaved repetitions report in a random order: the table lists them by name then.
        if (m_interleaved) {
            std::sort(m_order.begin(), m_order.end());
        }
        for (const std::string& key : m_order) {
            // Asking for a missing side below inserts an invalid Figure. The reference to ours
            // stays good, since inserting into a std::map moves no elements.
            auto& sides = m_figures[key];
            const Figure& ours = sides[kOurs];
            std::string row = key;
            // Pads short names to the 44 columns of the header; longer names are kept whole and
            // push their row to the right.
            row.resize(std::max<std::size_t>(row.size(), 44), ' ');
            const auto cell = [&](const Figure& f) {
                if (!f.valid) {
                    std::snprintf(line, sizeof line, " %14s", "-");
                } else {
                    std::snprintf(line, sizeof line, " %10.1f%-4s", f.value, f.unit.c_str());
                }
                row += line;
            };
            const auto ratio = [&](const Figure& peer) {
                if (!ours.valid || !peer.valid) {
                    std::snprintf(line, sizeof line, " %9s", "n/a");
                } else {
                    // The direction comes from our figure alone, so both sides must report the
                    // same kind of measure. Rates of 300 against 150 give 2.00x, and so do times
                    // of 5 against 10.
                    const double r = ours.higherIsBetter ? ours.value / peer.value : peer.value / ours.value;
                    std::snprintf(line, sizeof line, " %8.2fx", r);
                }
                row += line;
            };
            cell(ours);
            cell(sides[kPeer]);
            cell(sides[kTsm]);
            ratio(sides[kPeer]);
            ratio(sides[kTsm]);
            out << row << "\n";
        }
        out.flush();
    }

    // A benchmark stopped with an error (a screen check that failed, say): the run fails.
    bool anyError() const { return m_anyError; }
    // Has to be called before the run, as Finalize reads it to choose the row order.
    void setInterleaved(bool interleaved) { m_interleaved = interleaved; }

private:
    bool m_anyError = false;
    bool m_interleaved = false;
    // Keeps the keys in the order they were first reported, which the sorted map cannot.
    std::vector<std::string> m_order;
    std::map<std::string, std::map<std::string, Figure>> m_figures;
    std::map<std::string, std::map<std::string, bool>> m_fromMedian;
};

} // namespace

// Returns 1 for an unknown argument, before anything is registered or run, and also when a
// benchmark reported an error.
int benchMain(int argc, char** argv, const std::function<void(const RunMode&)>& registerAll)
{
    RunMode mode;
    std::vector<char*> args;
    // Writable arrays rather than literals, because the argument list holds char pointers.
    static char minTime[] = "--benchmark_min_time=0";
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    constexpr std::string_view kInterleavingFlag = "--benchmark_enable_random_interleaving";
    bool interleaved = false;
    for (int i = 0; i < argc; ++i) {
        interleaved = interleaved || std::string_view(argv[i]).starts_with(kInterleavingFlag) ||
                      std::strcmp(argv[i], "--ratios") == 0;
        if (std::strcmp(argv[i], "--small") == 0) {
            mode.small = true;
        } else if (std::strcmp(argv[i], "--ratios") == 0) {
            args.push_back(repetitions);
            args.push_back(interleaving);
            args.push_back(aggregatesOnly);
        } else {
            args.push_back(argv[i]);
        }
    }
    // Added last, so it comes after any minimum time given on the command line.
    if (mode.small) {
        args.push_back(minTime);
    }
    // Counted before the closing null is added, as argc leaves that null out.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize has removed the flags it knows and lowered the count, so what is left after the
    // program name is unknown.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    // Registration waits until the flags are read, so that it can depend on the mode.
    registerAll(mode);
    RatioReporter reporter;
    reporter.setInterleaved(interleaved);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.anyError() ? 1 : 0;
}

} // namespace kolvo::bench
