// The path map build over random segment sets (a closed box holding short random walls, cut
// where they cross), and point location on the built map against a scan over every trapezoid;
// the counter "ratio" is our location time over the scan's. The whole ground build (terrain
// flood, trace and decomposition) runs on pitted terrain of 128, 256 and 512 samples a side:
// its ratio is each size's time over the half side's, so 4 means time grows with the area (n log
// n allows 4.5 from 256 to 512). The counters give the map's size in bytes and its wall
// segments: the map cannot be written faster than it grows.
#include "agent/path/pathbuild.h"
#include "agent/path/pathdecomp.h"
#include "agent/path/pathflood.h"
#include "agent/path/pathsearch.h"

#include "bench/bench_ratio.h"
#include "tests/map/path_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double BOX = 20000.0;

std::vector<PathBuildSegment> MakeSegments(int count) {
    std::mt19937 rng{uint32_t(count)};
    std::uniform_real_distribution<double> at(1.0, BOX - 1.0), step(-60.0, 60.0);
    std::vector<PathBuildSegment> segs;
    auto add = [&segs](double ax, double ay, double bx, double by) {
        if (ay < by || (ay == by && ax < bx)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        segs.push_back({ax, ay, bx, by, bx - ax, by - ay, 0, -1, 0});
    };
    add(0, 0, BOX, 0);
    add(BOX, 0, BOX, BOX);
    add(BOX, BOX, 0, BOX);
    add(0, BOX, 0, 0);
    while (int(segs.size()) < count) {
        const double x = at(rng), y = at(rng);
        const double ex = std::min(BOX - 1, std::max(1.0, x + step(rng)));
        const double ey = std::min(BOX - 1, std::max(1.0, y + step(rng)));
        if (x != ex || y != ey)
            add(std::round(x), std::round(y), std::round(ex), std::round(ey));
    }
    return segs;
}

// A seed in the box's own area: a point no wall comes near.
const PathBuildSeed SEED = {0.5, 0.5, 0, 0};

void BM_Build(benchmark::State& state) {
    const std::vector<PathBuildSegment> segs = MakeSegments(int(state.range(0)));
    for (auto _ : state) {
        CArray<uint8_t> out;
        benchmark::DoNotOptimize(
            PathBuildMap(0, segs.data(), uint32_t(segs.size()), &SEED, 1, &out));
    }
}

PathState* LoadBuilt(int count) {
    const std::vector<PathBuildSegment> segs = MakeSegments(count);
    CArray<uint8_t> records;
    if (!PathBuildMap(0, segs.data(), uint32_t(segs.size()), &SEED, 1, &records))
        return nullptr;
    const std::string chunk =
        maptest::PathChunkOfBuiltMap(maptest::Bytes(records.begin(), records.end()));
    const uint32_t identity[4] = {1, 2, 3, 4};
    return PathDataImport(identity, chunk.data(), uint32_t(chunk.size()), nullptr);
}

std::vector<Coord2f> Probes() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(0.0f, float(BOX));
    std::vector<Coord2f> p(256);
    for (Coord2f& c : p)
        c = {at(rng), at(rng)};
    return p;
}

// The trapezoid holding the point, by a scan over every one.
const PathTrapezoid* Scan(const PathMap* map, Coord2f p) {
    for (uint32_t t = 0; t < map->trapezoidCount; ++t)
        if (PathTrapezoidContains(p, &map->trapezoids[t]))
            return &map->trapezoids[t];
    return nullptr;
}

void BM_LocateOurs(benchmark::State& state) {
    PathState* s = LoadBuilt(int(state.range(0)));
    if (!s) {
        state.SkipWithError("build failed");
        return;
    }
    const std::vector<Coord2f> probes = Probes();
    // Before timing: each probe in the trapezoid the scan finds (or, walled off from the
    // seed, in none on both sides), and most of them found.
    const PathMap* map = PathGetMap(s, 0);
    size_t found = 0;
    for (const Coord2f& p : probes) {
        const PathTrapezoid* ours = PathFindTrapezoid(s, AgentPoint{p.x, p.y, 0, 0});
        if (ours != Scan(map, p)) {
            state.SkipWithError("the location and the scan disagree");
            PathStateDestroy(s);
            return;
        }
        found += ours != nullptr;
    }
    if (found < probes.size() / 2) {
        state.SkipWithError("most probes found no trapezoid");
        PathStateDestroy(s);
        return;
    }
    for (auto _ : state)
        for (const Coord2f& p : probes)
            benchmark::DoNotOptimize(PathFindTrapezoid(s, AgentPoint{p.x, p.y, 0, 0}));
    PathStateDestroy(s);
}

void BM_LocateScan(benchmark::State& state) {
    PathState* s = LoadBuilt(int(state.range(0)));
    if (!s) {
        state.SkipWithError("build failed");
        return;
    }
    const PathMap* map = PathGetMap(s, 0);
    const std::vector<Coord2f> probes = Probes();
    for (auto _ : state)
        for (const Coord2f& p : probes)
            benchmark::DoNotOptimize(Scan(map, p));
    PathStateDestroy(s);
}

// Gently rolling walkable ground, pitted with deep holes whose walls block, so that the flood
// covers the whole map and traces one outline per hole.
std::vector<float> TerrainHeights(uint32_t side) {
    std::vector<float> h(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const bool pit = x % 13 >= 5 && x % 13 < 8 && (y + x / 13 * 3) % 11 >= 4 &&
                             (y + x / 13 * 3) % 11 < 7;
            h[size_t(y) * side + x] =
                pit ? 300.0f : float(-40.0 * std::sin(x * 0.09) * std::cos(y * 0.07));
        }
    return h;
}

void BM_TerrainBuild(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0));
    const std::vector<float> heights = TerrainHeights(side);
    const Coord2f start{96.0f * float(side) * 0.5f, 96.0f * float(side) * 0.5f};
    const PathFloodInput in{2,      false, side,    side, heights.data(), 0.0f, 96.0f * float(side),
                            &start, 1,     nullptr, 0};
    for (auto _ : state) {
        PathBuildData data;
        if (!PathFloodTerrain(in, &data.segments)) {
            state.SkipWithError("flood failed");
            return;
        }
        data.seeds.Add(PathStartSeed(start));
        CArray<uint8_t> out;
        uint32_t built = 0;
        if (!PathDataWrite(0, data, nullptr, &out, &built)) {
            state.SkipWithError("build failed");
            return;
        }
        benchmark::DoNotOptimize(out.Ptr());
        // The map's size: the build's work cannot grow slower than what it writes.
        state.counters["map_bytes"] = double(out.Count());
        state.counters["segments"] = double(data.segments.Count());
    }
}

BENCHMARK(BM_TerrainBuild)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateOurs)->Arg(10000)->Arg(20000)->Arg(40000);
BENCHMARK(BM_LocateScan)->Arg(10000)->Arg(20000)->Arg(40000);

} // namespace

int main(int argc, char** argv) {
    static const char* const pairs[][2] = {
        {"BM_LocateOurs/10000", "BM_LocateScan/10000"},
        {"BM_LocateOurs/20000", "BM_LocateScan/20000"},
        {"BM_LocateOurs/40000", "BM_LocateScan/40000"},
        {"BM_TerrainBuild/256", "BM_TerrainBuild/128"},
        {"BM_TerrainBuild/512", "BM_TerrainBuild/256"},
    };
    return benchratio::RunAndPrintRatios(argc, argv, pairs, 5);
}
