// Console output as usual, plus each run's time per iteration, for the ours / peer ratios the
// benchmarks print after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The fastest of repeated runs: the one least disturbed by the rest of the
                // machine. In seconds, so that runs in different units compare.
                const double t =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto [it, added] = m_times.emplace(run.benchmark_name(), t);
                if (!added && t < it->second)
                    it->second = t;
                // A run that times both sides itself gives their ratio as a counter.
                if (auto c = run.counters.find("ratio"); c != run.counters.end()) {
                    auto [r, first] = m_counterRatios.emplace(run.run_name.str(), c->second.value);
                    if (!first && c->second.value < r->second)
                        r->second = c->second.value;
                }
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // The fastest repetition's time per iteration in seconds; 0 when it did not run.
    double Seconds(const std::string& name) const {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }

    // Every run's "ratio" counter (the fastest repetition's), by run name.
    const std::map<std::string, double>& CounterRatios() const { return m_counterRatios; }

    // a's time over b's; nothing when either did not run or b took no time.
    std::optional<double> Find(const std::string& a, const std::string& b) const {
        auto x = m_times.find(a), y = m_times.find(b);
        if (x == m_times.end() || y == m_times.end() || y->second <= 0)
            return std::nullopt;
        return x->second / y->second;
    }

    // The same, 0 where there is no ratio.
    double Ratio(const std::string& a, const std::string& b) const {
        return Find(a, b).value_or(0);
    }

  private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_counterRatios;
};

// Prints one ours / peer ratio and, when QV_BENCH_RATIOS names a file (scripts/bench sets it),
// appends it there as program, ours, peer, ratio and a note, tab-separated, for the table of
// every benchmark.
inline void Report(const std::string& ours, const std::string& peer, double ratio,
                   const std::string& note = "") {
    std::printf("  %-28s vs %-30s %6.2f%s%s\n", ours.c_str(), peer.c_str(), ratio,
                note.empty() ? "" : "  ", note.c_str());
    if (const char* path = std::getenv("QV_BENCH_RATIOS")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\t%s\t%s\t%.4f\t%s\n", program_invocation_short_name, ours.c_str(),
                         peer.c_str(), ratio, note.c_str());
            std::fclose(f);
        }
    }
}

// Writes a row for each run that timed both sides itself (its "ratio" counter).
inline void ReportCounterRatios(const RatioReporter& reporter, const std::string& peer) {
    for (const auto& [name, ratio] : reporter.CounterRatios())
        Report(name, peer, ratio);
}

// Runs the registered benchmarks, whose runs time both sides themselves, and writes a row for
// each run's "ratio" counter.
inline int RunAndReportCounterRatios(int argc, char** argv, const std::string& peer) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    ReportCounterRatios(reporter, peer);
    benchmark::Shutdown();
    return 0;
}

// Runs the registered benchmarks and prints the ours / peer time ratio of each pair.
inline int RunAndPrintRatios(int argc, char** argv, const char* const (*pairs)[2], size_t count) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    for (size_t i = 0; i < count; ++i)
        if (const auto ratio = reporter.Find(pairs[i][0], pairs[i][1]))
            Report(pairs[i][0], pairs[i][1], *ratio);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchratio
