// Our formatter against the C library's: the narrow one against snprintf, the wide one against
// swprintf, on the same formats. Prints ours / theirs for each format at the end.
#include "base/rtl/str.h"
#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

// Each case is one format in three spellings: narrow, ours wide, and wchar_t for swprintf (whose
// %ls is our wide %s).
#define FMT_CASES(X)                                                                               \
    X(Int, "%d", u"%d", L"%d", 123456)                                                             \
    X(Hex, "%08X|%#x", u"%08X|%#x", L"%08X|%#x", 0xBEEFu, 255u)                                    \
    X(Float, "%0.2f %g", u"%0.2f %g", L"%0.2f %g", 3.14159, 1e-5)                                  \
    X(Text, "Frame '%s' in form '%s'", u"Frame '%s' in form '%s'", L"Frame '%ls' in form '%ls'",   \
      TEXT_A, TEXT_B)                                                                              \
    X(Mixed, "%s: %5u of %-8d (%.1f%%)", u"%s: %5u of %-8d (%.1f%%)",                              \
      L"%ls: %5u of %-8d (%.1f%%)", TEXT_A, 42u, -7, 99.5)

// The text arguments per family.
#define TEXT_A TextA<C>()
// C is not a macro parameter. It is looked up where the macro ends up, so each function that uses
// the text arguments must first declare an alias C for its character type. The cases above can
// mention these macros before their definition because expansion happens only at
// FMT_CASES(DEFINE_BENCH).
#define TEXT_B TextB<C>()
// The general templates have no body, so only the three character types specialised below can be
// used.
template <class C> const C* TextA();
template <class C> const C* TextB();
// The three spellings of each text must stay identical, or the comparison before the timing fails.
// With these texts the Text case produces 47 characters, well within the 256-unit buffers.
template <> const char* TextA<char>() {
    return "ButtonOk";
}
template <> const char* TextB<char>() {
    return "Interface\\Dialog.fdf";
}
template <> const char16_t* TextA<char16_t>() {
    return u"ButtonOk";
}
template <> const char16_t* TextB<char16_t>() {
    return u"Interface\\Dialog.fdf";
}
template <> const wchar_t* TextA<wchar_t>() {
    return L"ButtonOk";
}
template <> const wchar_t* TextB<wchar_t>() {
    return L"Interface\\Dialog.fdf";
}

// The texts here are ASCII, so unit by unit comparison is enough.
bool WideEqual(const char16_t* a, const wchar_t* b) {
    // The cast widens a 16-bit unit to wchar_t before comparing. The loop stops at the first
    // terminator in either string.
    for (; *a && *b; ++a, ++b)
        if (static_cast<wchar_t>(*a) != *b)
            return false;
    // Both strings must have ended, so "ab" against "abc" is unequal although the shared part
    // matches. Two empty strings are equal.
    return !*a && !*b;
}

// Makes four benchmarks from one case: ours and the C library's, narrow and wide. Ours first
// formats once with both and skips the timing if the texts differ. The wide check needs two
// argument types in one function, so an inner scope shadows C: wchar_t for swprintf, char16_t for
// StrPrintf. The alias may go unused because the numeric cases have no text arguments. Wide calls
// pass 256 units as the size, not bytes. ClobberMemory makes the compiler treat the buffer as
// read, so the writes are kept.
#define DEFINE_BENCH(name, narrow, wide, wcharFmt, ...)                                            \
    void BM_Narrow_##name##_Ours(benchmark::State& state) {                                        \
        using C [[maybe_unused]] = char;                                                           \
        char out[256], peer[256];                                                                  \
        StrPrintf(out, sizeof out, narrow, __VA_ARGS__);                                           \
        std::snprintf(peer, sizeof peer, narrow, __VA_ARGS__);                                     \
        if (std::string(out) != peer)                                                              \
            return state.SkipWithError("the text differs from snprintf's");                        \
        for (auto _ : state) {                                                                     \
            benchmark::DoNotOptimize(StrPrintf(out, sizeof out, narrow, __VA_ARGS__));             \
            benchmark::ClobberMemory();                                                            \
        }                                                                                          \
    }                                                                                              \
    void BM_Narrow_##name##_Snprintf(benchmark::State& state) {                                    \
        using C [[maybe_unused]] = char;                                                           \
        char out[256];                                                                             \
        for (auto _ : state) {                                                                     \
            benchmark::DoNotOptimize(std::snprintf(out, sizeof out, narrow, __VA_ARGS__));         \
            benchmark::ClobberMemory();                                                            \
        }                                                                                          \
    }                                                                                              \
    void BM_Wide_##name##_Ours(benchmark::State& state) {                                          \
        char16_t out[256];                                                                         \
        {                                                                                          \
            using C [[maybe_unused]] = wchar_t;                                                    \
            wchar_t peer[256];                                                                     \
            std::swprintf(peer, 256, wcharFmt, __VA_ARGS__);                                       \
            {                                                                                      \
                using C [[maybe_unused]] = char16_t;                                               \
                StrPrintf(out, 256, wide, __VA_ARGS__);                                            \
            }                                                                                      \
            if (!WideEqual(out, peer))                                                             \
                return state.SkipWithError("the text differs from swprintf's");                    \
        }                                                                                          \
        using C [[maybe_unused]] = char16_t;                                                       \
        for (auto _ : state) {                                                                     \
            benchmark::DoNotOptimize(StrPrintf(out, 256, wide, __VA_ARGS__));                      \
            benchmark::ClobberMemory();                                                            \
        }                                                                                          \
    }                                                                                              \
    void BM_Wide_##name##_Swprintf(benchmark::State& state) {                                      \
        using C [[maybe_unused]] = wchar_t;                                                        \
        wchar_t out[256];                                                                          \
        for (auto _ : state) {                                                                     \
            benchmark::DoNotOptimize(std::swprintf(out, 256, wcharFmt, __VA_ARGS__));              \
            benchmark::ClobberMemory();                                                            \
        }                                                                                          \
    }                                                                                              \
    BENCHMARK(BM_Narrow_##name##_Ours);                                                            \
    BENCHMARK(BM_Narrow_##name##_Snprintf);                                                        \
    BENCHMARK(BM_Wide_##name##_Ours);                                                              \
    BENCHMARK(BM_Wide_##name##_Swprintf);

// Five cases give twenty benchmarks, such as BM_Narrow_Int_Ours and BM_Narrow_Int_Snprintf.
// PrintRatios pairs the results by these names, so the prefixes and suffixes must change together
// with it.
FMT_CASES(DEFINE_BENCH)

// Console output as usual, plus the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as means are left out, and a run without iterations would divide
            // by zero.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_ns[run.benchmark_name()] =
                    run.real_accumulated_time * 1e9 / double(run.iterations);
        }
        // The base class prints the usual table; without this call the override would silence it.
        ConsoleReporter::ReportRuns(runs);
    }

    // Starts from our entries only, so a pair is printed once. The map is sorted by name, which
    // puts the narrow results before the wide ones.
    void PrintRatios() const {
        std::printf("\nours / peer (time per call; below 1 is faster)\n");
        for (const auto& [name, ns] : m_ns) {
            // Entries without the suffix are the C library's own; they are reached through the
            // lookup below instead.
            size_t at = name.rfind("_Ours");
            if (at == std::string::npos)
                continue;
            std::string base = name.substr(0, at);
            // A result of 0 from rfind with start 0 means the name begins with the prefix.
            // BM_Wide_Hex_Ours is cut to BM_Wide_Hex and paired with BM_Wide_Hex_Swprintf; a
            // narrow name gets _Snprintf.
            const char* peer = base.rfind("BM_Wide", 0) == 0 ? "_Swprintf" : "_Snprintf";
            auto it = m_ns.find(base + peer);
            // The peer can be absent, for example when a command line filter selected only our
            // side; the pair is then left out. Otherwise 50 ns against 80 ns reports 0.625.
            if (it != m_ns.end())
                benchratio::Report(name, base + peer, ns / it->second);
        }
    }

  private:
    // Nanoseconds per call under the full benchmark name, filled during the runs and read after
    // them.
    std::map<std::string, double> m_ns;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so whatever is left is a mistyped or foreign argument
    // and the program stops before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the runs, since a ratio needs both sides of a pair in the map.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
