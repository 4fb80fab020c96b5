// Table approximations and biased conversions against the library's exact functions.
#include "base/rtl/math.h"
#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Returns the same 4096 pseudo-random floats on each call, because the generator starts from a
// fixed seed; the check and both timed sides therefore see identical values.
std::vector<float> Inputs() {
    std::vector<float> v(4096);
    uint32_t x = 12345;
    for (float& f : v) {
        x = x * 214013 + 2531011;
        // Twenty bits scaled by 0.37 give values from 0.001 to about 387,973. The offset keeps
        // zero out, so both reciprocals stay finite, and the top is far inside the int32_t range
        // that the floor conversions need.
        f = 0.001f + float((x >> 8) & 0xFFFFF) * 0.37f;
    }
    return v;
}

template <class Fn> void Run(benchmark::State& state, Fn fn) {
    std::vector<float> in = Inputs();
    for (auto _ : state) {
        float sum = 0;
        for (float f : in)
            sum += fn(f);
        // Consuming the sum keeps the compiler from dropping the calls whose results feed it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The largest relative error of each approximation, printed beside its ratio.
std::map<std::string, double> s_maxError;

// Compares ours with the exact form once over the inputs: approximations report their largest
// relative error, exact conversions must agree everywhere.
template <class Fn, class Exact>
bool Checked(benchmark::State& state, const char* name, Fn fn, Exact exact, bool approx) {
    double worst = 0;
    for (float f : Inputs()) {
        const double want = exact(f), got = fn(f);
        // An exact conversion stops at the first mismatch, and the false return keeps the caller
        // from timing it.
        if (!approx && got != want) {
            state.SkipWithError("the conversion differs from the library's");
            return false;
        }
        // Inputs below 1 floor to 0, for which a relative error would divide by zero. Otherwise a
        // wanted 0.5 and a result of 0.501 count as 0.002.
        if (want != 0)
            worst = std::max(worst, std::fabs(got - want) / std::fabs(want));
    }
    state.counters["max_rel_err"] = worst;
    // Exact conversions leave no entry here, so PrintRatios adds no error note for them.
    if (approx)
        s_maxError[name] = worst;
    return true;
}

float ExactRecipSqrt(float f) {
    return 1.0f / std::sqrt(f);
}
float ExactRecip(float f) {
    return 1.0f / f;
}
// Returns a float so that Checked and Run can treat it like the approximations. Whole numbers up
// to 387,972 are exact in a float, so the way back loses nothing.
float ExactFloorToInt(float f) {
    return float(int32_t(std::floor(f)));
}

void BM_RecipSqrt_Ours(benchmark::State& s) {
    auto fn = [](float f) { return MathRecipSqrt(f); };
    if (Checked(s, "BM_RecipSqrt_Ours", fn, ExactRecipSqrt, true))
        Run(s, fn);
}
void BM_RecipSqrt_Libm(benchmark::State& s) {
    Run(s, ExactRecipSqrt);
}
void BM_Recip_Ours(benchmark::State& s) {
    auto fn = [](float f) { return MathRecip(f); };
    if (Checked(s, "BM_Recip_Ours", fn, ExactRecip, true))
        Run(s, fn);
}
void BM_Recip_Libm(benchmark::State& s) {
    Run(s, ExactRecip);
}
void BM_FloorToInt_Ours(benchmark::State& s) {
    auto fn = [](float f) { return float(MathFloorToInt(f)); };
    if (Checked(s, "BM_FloorToInt_Ours", fn, ExactFloorToInt, false))
        Run(s, fn);
}
void BM_FloorToInt_Libm(benchmark::State& s) {
    Run(s, ExactFloorToInt);
}

BENCHMARK(BM_RecipSqrt_Ours);
BENCHMARK(BM_RecipSqrt_Libm);
BENCHMARK(BM_Recip_Ours);
BENCHMARK(BM_Recip_Libm);
BENCHMARK(BM_FloorToInt_Ours);
BENCHMARK(BM_FloorToInt_Libm);

// Collects each run's time per iteration to print ours / peer at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A later run with the same name replaces the earlier time.
        for (const Run& r : runs)
            m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const char* name : {"BM_RecipSqrt", "BM_Recip", "BM_FloorToInt"}) {
            auto ours = m_times.find(std::string(name) + "_Ours");
            auto peer = m_times.find(std::string(name) + "_Libm");
            // A command-line filter can leave out either side; the pair is then passed over. The
            // last test guards the division.
            if (ours != m_times.end() && peer != m_times.end() && peer->second > 0) {
                std::string note;
                if (auto e = s_maxError.find(ours->first); e != s_maxError.end()) {
                    char text[64];
                    std::snprintf(text, sizeof text, "largest relative error %.2e", e->second);
                    note = text;
                }
                benchratio::Report(ours->first, peer->first, ours->second / peer->second, note);
            }
        }
    }

  private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since ReportRuns gathers the times while the benchmarks execute.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
