// Renderer geometry: matrix products against Eigen's compact affine transforms, and vertex
// conversion fast paths against plain scalar loops written for the one format pair (and
// against our own generic path, to show what the fast paths buy).
#include "bench/bench_ratio.h"
#include "gr/matrix.h"
#include "gr/vertexconv.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Times this code's matrix product and vertex converters beside peers that do the same work.
// Inputs come from generators with fixed seeds, so the benchmarks of one group work on equal data
// although each builds its own copy. The "Ours" functions first run the operation once, compare
// the result with a reference and give up with an error on a mismatch, so that wrong answers are
// not timed. main runs the registered functions through a reporter, then asks that reporter for
// the ratio of each named pair.
constexpr unsigned MATRICES = 1024;
constexpr unsigned VERTICES = 4096;
constexpr unsigned GROUPS = 4;

// The same seed gives the same matrices again, which is how separate benchmarks get equal operands
// without sharing state. Elements are written directly, so flags is set by hand too, to one value
// for every matrix.
std::vector<GrMatrix> RandomMatrices(unsigned count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<GrMatrix> out(count);
    for (GrMatrix& m : out) {
        for (auto& row : m.m)
            for (float& f : row)
                f = u(gen);
        m.flags = 7;
    }
    return out;
}

using EigenAffine = Eigen::Transform<float, 3, Eigen::AffineCompact>;

// Copies element by element because the layouts differ: m is stored row by row, while Eigen stores
// its 3x4 matrix column by column by default. A block copy would scramble the elements.
std::vector<EigenAffine> ToEigen(const std::vector<GrMatrix>& in) {
    std::vector<EigenAffine> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out[i].matrix()(r, c) = in[i].m[r][c];
    return out;
}

// Largest difference between two float arrays, relative to the larger magnitude (at least 1).
double FloatDifference(const float* a, const float* b, size_t count) {
    // Dividing by at least 1 makes the measure absolute for small values and relative for large
    // ones. For example, 0.001 against 0.002 gives 0.001, while 100 against 101 gives 1/101, about
    // 0.0099.
    double worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst =
            std::max(worst, std::fabs(double(a[i]) - double(b[i])) /
                                std::max({1.0, std::fabs(double(a[i])), std::fabs(double(b[i]))}));
    return worst;
}

// Both sides compute the same products; only the order of the additions may differ.
constexpr double GR_BENCH_TOLERANCE = 1e-5;

void BM_MatrixProduct_Ours(benchmark::State& state) {
    const std::vector<GrMatrix> a = RandomMatrices(MATRICES, 1), b = RandomMatrices(MATRICES, 2);
    std::vector<GrMatrix> out(MATRICES);
    {
        // The inner scope frees the Eigen copies before the timed loop starts.
        const std::vector<EigenAffine> ea = ToEigen(a), eb = ToEigen(b);
        double worst = 0;
        for (unsigned i = 0; i < MATRICES; ++i) {
            out[i].Multiply(a[i], b[i]);
            const EigenAffine e = ea[i] * eb[i];
            float want[12];
            // Written row by row, so that want lines up with the 12 consecutive floats starting at
            // m[0][0].
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    want[4 * r + c] = e.matrix()(r, c);
            worst = std::max(worst, FloatDifference(&out[i].m[0][0], want, 12));
        }
        if (worst > GR_BENCH_TOLERANCE)
            return state.SkipWithError("the product differs from Eigen's");
    }
    for (auto _ : state) {
        for (unsigned i = 0; i < MATRICES; ++i)
            out[i].Multiply(a[i], b[i]);
        // The products are never read afterwards. These two calls make the compiler treat the
        // output as used and memory as observed, so it can't drop the stores or the whole loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MATRICES);
}

void BM_MatrixProduct_Eigen(benchmark::State& state) {
    // Seeds 1 and 2 in this order repeat the operands of BM_MatrixProduct_Ours. The conversion to
    // Eigen's type stays outside the timed loop.
    const std::vector<EigenAffine> a = ToEigen(RandomMatrices(MATRICES, 1)),
                                   b = ToEigen(RandomMatrices(MATRICES, 2));
    std::vector<EigenAffine> out(MATRICES);
    for (auto _ : state) {
        for (unsigned i = 0; i < MATRICES; ++i)
            out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MATRICES);
}

// Skinning 0x107 (position, group, normal, one set) into 0x105.
struct V107 {
    // The converters get a bare pointer and a format number, so the order and size of these fields
    // must match format 0x107. Every field is 4 bytes wide, which leaves no padding: 36 bytes a
    // vertex.
    float pos[3];
    uint32_t group;
    float normal[3], uv[2];
};
// The 0x107 vertex without its group: 32 bytes, since the group is used up in choosing a matrix.
struct V105 {
    float pos[3], normal[3], uv[2];
};
// Packing 0x135 (position, normal, tangent, bitangent, one set) into 0x141.
struct V135 {
    float pos[3], normal[3], tangent[3], bitangent[3], uv[2];
};
struct V141 {
    float pos[3];
    // Normal, tangent and bitangent, in that order, each squeezed from 12 bytes into one word. A
    // vertex shrinks from 56 bytes to 32.
    uint32_t frame[3];
    float uv[2];
};

// Groups run from 0 to GROUPS - 1, so the matrix array passed along must hold at least GROUPS
// entries. Values inside braces are evaluated left to right, which keeps the sequence of draws,
// and so the vertices, the same on each call.
std::vector<V107> SkinSource() {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<V107> v(VERTICES);
    for (V107& x : v)
        x = {{u(gen) * 50, u(gen) * 50, u(gen) * 50},
             uint32_t(gen() % GROUPS),
             {u(gen), u(gen), u(gen)},
             {u(gen), u(gen)}};
    return v;
}

// Components stay within half a unit of zero, well inside the -1 to 1 that PackByte can represent.
std::vector<V135> PackSource() {
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<V135> v(VERTICES);
    for (V135& x : v)
        x = {{u(gen), u(gen), u(gen)},
             {u(gen), u(gen), u(gen)},
             {u(gen), u(gen), u(gen)},
             {u(gen), u(gen), u(gen)},
             {u(gen), u(gen)}};
    return v;
}

void SkinScalar(V105* dst, const V107* src, const GrMatrix* transforms) {
    for (unsigned i = 0; i < VERTICES; ++i) {
        const V107& s = src[i];
        V105& d = dst[i];
        // Only the low 8 bits of the group select the matrix.
        const auto& m = transforms[s.group & 0xFF].m;
        for (int r = 0; r < 3; ++r) {
            // A position takes the translation in column 3; a normal is a direction and takes only
            // the 3x3 part. The normal is not scaled back to unit length.
            d.pos[r] = m[r][0] * s.pos[0] + m[r][1] * s.pos[1] + m[r][2] * s.pos[2] + m[r][3];
            d.normal[r] = m[r][0] * s.normal[0] + m[r][1] * s.normal[1] + m[r][2] * s.normal[2];
        }
        d.uv[0] = s.uv[0];
        d.uv[1] = s.uv[1];
    }
}

// The converted vertices against the plain loop's, once, before timing.
template <class V>
bool SameVertices(benchmark::State& state, const std::vector<V>& ours, const std::vector<V>& plain,
                  bool exact) {
    static_assert(sizeof(V) % 4 == 0, "vertices are 4-byte fields");
    // Packed vertices need the exact comparison. Their frame words have a zero top byte, so read
    // as floats they are below 1e-37, and even a completely wrong word would pass the tolerance.
    // Skinned vertices are real floats whose sums may round differently, so they get the
    // tolerance.
    if (exact ? std::memcmp(ours.data(), plain.data(), ours.size() * sizeof(V)) == 0
              : FloatDifference(reinterpret_cast<const float*>(ours.data()),
                                reinterpret_cast<const float*>(plain.data()),
                                ours.size() * sizeof(V) / 4) <= GR_BENCH_TOLERANCE)
        return true;
    // SkipWithError only marks the run as failed and does not leave the function, so the caller
    // has to return when this gives false.
    state.SkipWithError("the conversion and the plain loop disagree");
    return false;
}

void BM_ConvertSkin_Ours(benchmark::State& state) {
    const std::vector<V107> src = SkinSource();
    const std::vector<GrMatrix> transforms = RandomMatrices(GROUPS, 5);
    std::vector<V105> dst(VERTICES), plain(VERTICES);
    ConvertFvf(dst.data(), 0x105, src.data(), 0x107, VERTICES, transforms.data());
    SkinScalar(plain.data(), src.data(), transforms.data());
    if (!SameVertices(state, dst, plain, false))
        return;
    for (auto _ : state) {
        ConvertFvf(dst.data(), 0x105, src.data(), 0x107, VERTICES, transforms.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

// Same vertices and matrices as BM_ConvertSkin_Ours, but the generic converter is called directly.
// Its output is timed only, not compared.
void BM_ConvertSkin_Generic(benchmark::State& state) {
    const std::vector<V107> src = SkinSource();
    const std::vector<GrMatrix> transforms = RandomMatrices(GROUPS, 5);
    std::vector<V105> dst(VERTICES);
    for (auto _ : state) {
        IConvertFvfGeneric(reinterpret_cast<uint8_t*>(dst.data()), 0x105,
                           reinterpret_cast<const uint8_t*>(src.data()), 0x107, VERTICES,
                           transforms.data(), true);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

void BM_ConvertSkin_Scalar(benchmark::State& state) {
    const std::vector<V107> src = SkinSource();
    const std::vector<GrMatrix> transforms = RandomMatrices(GROUPS, 5);
    std::vector<V105> dst(VERTICES);
    for (auto _ : state) {
        SkinScalar(dst.data(), src.data(), transforms.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

// Maps -1..1 to 0..255 without a float-to-integer conversion. The sum lies between 1 and 2, where
// the exponent is fixed, so the top 8 of the 23 mantissa bits are the result: -1 gives 0, 0 gives
// 1.5 and thus 128, 1 gives 255. The factor is just under one half because 1 would otherwise reach
// 2.0, whose mantissa bits are zero, and wrap to 0.
uint32_t PackByte(float c) {
    const float f = c * 0.4999995231628418f + 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits >> 15) & 0xFF;
}

// The first component goes to bits 16 to 23 and the third to bits 0 to 7; the top byte stays zero.
// A zero vector becomes 0x808080.
uint32_t PackVector(const float v[3]) {
    return PackByte(v[0]) << 16 | PackByte(v[1]) << 8 | PackByte(v[2]);
}

void PackScalar(V141* dst, const V135* src) {
    for (unsigned i = 0; i < VERTICES; ++i) {
        const V135& s = src[i];
        V141& d = dst[i];
        std::memcpy(d.pos, s.pos, sizeof d.pos);
        d.frame[0] = PackVector(s.normal);
        d.frame[1] = PackVector(s.tangent);
        d.frame[2] = PackVector(s.bitangent);
        std::memcpy(d.uv, s.uv, sizeof d.uv);
    }
}

void BM_ConvertPack_Ours(benchmark::State& state) {
    const std::vector<V135> src = PackSource();
    std::vector<V141> dst(VERTICES), plain(VERTICES);
    // Format 0x135 has no group field here, so no matrices are passed.
    ConvertFvf(dst.data(), 0x141, src.data(), 0x135, VERTICES, nullptr);
    PackScalar(plain.data(), src.data());
    if (!SameVertices(state, dst, plain, true))
        return;
    for (auto _ : state) {
        ConvertFvf(dst.data(), 0x141, src.data(), 0x135, VERTICES, nullptr);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

void BM_ConvertPack_Generic(benchmark::State& state) {
    const std::vector<V135> src = PackSource();
    std::vector<V141> dst(VERTICES);
    for (auto _ : state) {
        IConvertFvfGeneric(reinterpret_cast<uint8_t*>(dst.data()), 0x141,
                           reinterpret_cast<const uint8_t*>(src.data()), 0x135, VERTICES, nullptr,
                           false);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

void BM_ConvertPack_Scalar(benchmark::State& state) {
    const std::vector<V135> src = PackSource();
    std::vector<V141> dst(VERTICES);
    for (auto _ : state) {
        PackScalar(dst.data(), src.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}

// The function names given here become the benchmark names that main looks up.
BENCHMARK(BM_MatrixProduct_Ours);
BENCHMARK(BM_MatrixProduct_Eigen);
BENCHMARK(BM_ConvertSkin_Ours);
BENCHMARK(BM_ConvertSkin_Generic);
BENCHMARK(BM_ConvertSkin_Scalar);
BENCHMARK(BM_ConvertPack_Ours);
BENCHMARK(BM_ConvertPack_Generic);
BENCHMARK(BM_ConvertPack_Scalar);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    // These strings must match the registered names exactly. "Ours" comes first because the ratio
    // is printed as ours over peer.
    const char* pairs[][2] = {
        {"BM_MatrixProduct_Ours", "BM_MatrixProduct_Eigen"},
        {"BM_ConvertSkin_Ours", "BM_ConvertSkin_Scalar"},
        {"BM_ConvertSkin_Ours", "BM_ConvertSkin_Generic"},
        {"BM_ConvertPack_Ours", "BM_ConvertPack_Scalar"},
        {"BM_ConvertPack_Ours", "BM_ConvertPack_Generic"},
    };
    for (const auto& p : pairs) {
        // A pair without a ratio is passed over and prints nothing.
        if (const auto ratio = reporter.Find(p[0], p[1]))
            benchratio::Report(p[0], p[1], *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
