// Line-of-sight queries over built sight data (the tree and the clipping against each solid)
// against a plain ray march over the same placements and solids; the counter "ratio" is our
// time over the peer's. Both sides' answers are compared once before the timing.
#include "agent/sight/sight.h"
#include "map/chunk/mschunk.h"
#include "agent/sight/sightbuild.h"

#include "bench/bench_ratio.h"
#include "tests/map/sight_models.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Scatters pillars and walls over a square, turns them into sight data and times 200 line queries
// against a march along the same segments. The scene goes through SightBuild and SightLoad while
// fake model services are installed. The loaded object then feeds both sides: SightQueryLine takes
// it whole, while SightBenchMarch reads its placements and model bytes directly. Timing starts
// only once enough answers agree. Both sides then run in turn inside one iteration, so the
// counters, not the library's own time, tell them apart.
constexpr float SIGHT_BENCH_SIDE = 20000;
// A segment of 2,000 units is sampled every 5 units. The same constant sets the tolerance when the
// answers are compared.
constexpr int SIGHT_BENCH_STEPS = 400;

double SightBenchSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool SightBenchNoZones(MapZones*, std::vector<SightSourcePlacement>*) {
    return false;
}

const SightBuildServices s_benchModels = {
    .openCollision = maptest::SightFakeOpen,
    .readPlanes = maptest::SightFakePlanes,
    .closeCollision = maptest::SightFakeClose,
    .orientation = maptest::SightFakeOrientation,
    .zonePlacements = SightBenchNoZones,
};

// Copying the bytes avoids a misaligned or wrongly typed read. The four bytes from the offset on
// must lie inside the vector.
float SightBenchWord(const std::vector<uint8_t>& b, uint64_t at) {
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}
uint32_t SightBenchU32(const std::vector<uint8_t>& b, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The peer: every placement's solids tested at evenly spaced points of the segment; the first
// point inside a solid that does not hold the start.
float SightBenchMarch(const SightData& d, const Coord3f& a, const Coord3f& b) {
    auto inside = [&](const StPlacement& p, uint32_t solid, const Coord3f& w) {
        const float* m = p.matrix;
        // The matrix holds three rows of four floats and takes the world point into the space of
        // the model's planes.
        const Coord3f q = {m[0] * w.x + m[1] * w.y + m[2] * w.z + m[3],
                           m[4] * w.x + m[5] * w.y + m[6] * w.z + m[7],
                           m[8] * w.x + m[9] * w.y + m[10] * w.z + m[11]};
        const uint32_t planes = SightBenchU32(d.models, solid + 4);
        for (uint32_t i = 0; i < planes; ++i) {
            // Plane records start 8 bytes into the solid and take 16 bytes each, so plane 2 is at
            // solid + 40. One positive sum puts the point outside; a point exactly on a plane
            // still counts as inside.
            const uint64_t at = solid + 8 + 16 * uint64_t(i);
            if (SightBenchWord(d.models, at) * q.x + SightBenchWord(d.models, at + 4) * q.y +
                    SightBenchWord(d.models, at + 8) * q.z + SightBenchWord(d.models, at + 12) >
                0)
                return false;
        }
        return true;
    };
    float best = 1.0f;
    for (const StPlacement& p : d.placements) {
        const uint32_t solids = SightBenchU32(d.models, p.modelOffset);
        for (uint32_t s = 0; s < solids; ++s) {
            // The offsets follow the solid count and are measured from the start of the model
            // bytes, not from this model.
            const uint32_t solid = SightBenchU32(d.models, p.modelOffset + 4 + 4 * uint64_t(s));
            if (inside(p, solid, a))
                continue;
            for (int k = 1; k <= SIGHT_BENCH_STEPS; ++k) {
                const float t = float(k) / SIGHT_BENCH_STEPS;
                // The best hit carries over between solids: after one at 0.25, later solids are
                // tried only up to step 99. Starting from 1 leaves the end point untested, so a
                // hit is always below 1.
                if (t >= best)
                    break;
                if (inside(p, solid,
                           {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)})) {
                    best = t;
                    break;
                }
            }
        }
    }
    return best;
}

void BM_SightQueries(benchmark::State& state) {
    // The services and the two fake files must be in place before SightBuild, since the placements
    // refer to models by name.
    SightSetBuildServices(&s_benchModels);
    maptest::SightFakes().files[u"pillar.mdl"] = {maptest::SightBox(30, 30, 200)};
    maptest::SightFakes().files[u"wall.mdl"] = {maptest::SightBox(150, 10, 80)};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0, SIGHT_BENCH_SIDE), turn(-3.14159f, 3.14159f);
    std::vector<SightSourcePlacement> in;
    for (int i = 0; i < int(state.range(0)); ++i) {
        const float a = turn(rng);
        // Every third placement is a wall, so 300 placements give 100 walls and 200 pillars. The
        // braces fix the order of the random draws.
        in.push_back({i % 3 ? u"pillar.mdl" : u"wall.mdl",
                      {pos(rng), pos(rng), 0},
                      {std::cos(a), std::sin(a), 0},
                      {0, 0, -1},
                      1.0f,
                      0xFFFFFFFF});
    }
    const float rect[4] = {0, 0, SIGHT_BENCH_SIDE, SIGHT_BENCH_SIDE};
    CArray<uint8_t> chunk(1 << 16);
    MsWriteU32(&chunk, SIGHT_SIGNATURE);
    MsWriteU32(&chunk, SIGHT_VERSION);
    const bool built = SightBuild(rect, in, &chunk);
    const uint8_t end[] = {255, 0, 0, 0, 0};
    chunk.AddArray(end, 5);
    MapSight* sight = built ? SightLoad(rect, rect, chunk.Count(), chunk.Ptr()) : nullptr;
    // Cleared before the check below, so the failure path does not leave the fakes installed
    // either.
    SightSetBuildServices(nullptr);
    if (!sight) {
        state.SkipWithError("build failed");
        return;
    }
    // Segments of up to 2,000 units at eye height, as a unit looking at another.
    std::vector<std::pair<Coord3f, Coord3f>> segments;
    for (int i = 0; i < 200; ++i) {
        const Coord3f a{pos(rng), pos(rng), -50};
        const float angle = turn(rng), length = pos(rng) / 10;
        segments.push_back(
            {a, {a.x + length * std::cos(angle), a.y + length * std::sin(angle), -50}});
    }
    int agree = 0, blocked = 0;
    for (const auto& [a, b] : segments) {
        float d;
        const bool hit = SightQueryLine(sight, a, b, 0, &d, 0);
        const float peer = SightBenchMarch(*sight->data, a, b);
        // The fraction is compared on a miss too, so the query must then give a value within
        // 0.0025 of the march's 1.
        agree += hit == (peer < 1.0f) && std::fabs(d - peer) <= 1.0f / SIGHT_BENCH_STEPS;
        blocked += hit;
    }
    // A march can step over a corner that a segment only grazes; more than that is a fault.
    if (agree < int(segments.size()) * 97 / 100) {
        state.SkipWithError("the answers differ from the ray march");
        SightDestroy(sight);
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        for (const auto& [a, b] : segments) {
            float d;
            benchmark::DoNotOptimize(SightQueryLine(sight, a, b, 0, &d, 0));
        }
        ours += SightBenchSeconds(t);
        t = std::chrono::steady_clock::now();
        for (const auto& [a, b] : segments)
            benchmark::DoNotOptimize(SightBenchMarch(*sight->data, a, b));
        theirs += SightBenchSeconds(t);
    }
    state.counters["placements"] = double(sight->data->placements.size());
    state.counters["agree"] = double(agree) / double(segments.size());
    state.counters["blocked"] = double(blocked);
    // Milliseconds for one pass over all 200 segments: 0.5 s in 100 iterations gives 5.
    state.counters["ours_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["peer_ms"] = theirs * 1e3 / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.SetLabel("200 sight lines: tree and clipping vs a ray march over every solid");
    SightDestroy(sight);
}

} // namespace

// Both sizes share the same square, so the second run is four times as dense.
BENCHMARK(BM_SightQueries)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchratio::RunAndReportCounterRatios(argc, argv, "ray march (same run)");
}
