// Console output as usual, plus each run's time per iteration, for the ours / peer ratios the
// benchmarks print after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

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
};

// Runs the registered benchmarks and prints the ours / peer time ratio of each pair.
inline int RunAndPrintRatios(int argc, char** argv, const char* const (*pairs)[2], size_t count) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    for (size_t i = 0; i < count; ++i)
        if (const auto ratio = reporter.Find(pairs[i][0], pairs[i][1]))
            std::printf("  %-22s vs %-24s %6.2f\n", pairs[i][0], pairs[i][1], *ratio);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchratio
