// Terrain update: the camera crosses a hilly map of 8 x 8 chunks (64 chunks) at a run's speed
// while the update keeps the window around it built, triangulated and installed under the
// per-frame allowance. Reported: the processor time per frame against the frame budget of the
// game's 60 steps a second, and against a peer that rebuilds the window's vertex grids every
// frame; the worst frame, and apart the first update, which builds the whole first window.
// Two allowances: the terrain's own from its creation (3,000 units a frame), and budget setting
// 0 (3,000,000 units), which the map selects after a cinematic. Under the latter the row and
// column of chunks that enter the window as the camera crosses into a new chunk fit one frame's
// allowance, so that frame builds all of them (up to 13 chunks): that is the worst frame.
#include "map/terrain/terrain.h"
#include "bench/bench_ratio.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 60.0;
constexpr uint32_t CHUNKS = 8;
constexpr float STEP = 250.0f; // world units a frame

// budget: true for budget setting 0, false for the allowance the terrain is created with.
MapTerrain* MakeHills(bool budget) {
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072.0f * CHUNKS, 3072.0f * CHUNKS}, 0);
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 0; x <= t->dims.x; ++x)
            t->heights[y * (t->dims.x + 1) + x] = maptest::HillHeight(x, y);
    TerrainComputeChunkBounds(t);
    TerrainSetViewDistance(t, 9216); // a window of 7 x 7 chunks that moves with the camera
    if (budget)
        TerrainSetBudget(t, 0);
    return t;
}

// The calling thread's processor time in milliseconds: a frame's own work, whatever else the
// machine runs. Wall-clock frames on a busy machine measure its scheduler: a frame cut off its
// core for a while counts that while.
double ThreadMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The peer: every frame, the vertices of every chunk of the same window from scratch.
float PeerFrame(const MapTerrain* t, float cx, float cy) {
    const int32_t ccx = int32_t(cx / 3072.0f), ccy = int32_t((t->rect.y1 - cy) / 3072.0f);
    static std::vector<float> vertices(33 * 33 * 8);
    float sum = 0;
    for (int32_t y = std::max(0, ccy - 3); y < std::min<int32_t>(CHUNKS, ccy + 4); ++y)
        for (int32_t x = std::max(0, ccx - 3); x < std::min<int32_t>(CHUNKS, ccx + 4); ++x)
            for (uint32_t r = 0; r <= 32; ++r)
                for (uint32_t c = 0; c <= 32; ++c) {
                    const uint32_t sx = 32 * x + c, sy = 32 * y + r;
                    float* v = &vertices[(r * 33 + c) * 8];
                    v[0] = float(sx) * 96.0f;
                    v[1] = t->rect.y1 - float(sy) * 96.0f;
                    v[2] = t->Height(sx, sy);
                    const float hl = sx ? t->Height(sx - 1, sy) : v[2];
                    const float hr = sx < t->dims.x ? t->Height(sx + 1, sy) : v[2];
                    const float hu = sy ? t->Height(sx, sy - 1) : v[2];
                    const float hd = sy < t->dims.y ? t->Height(sx, sy + 1) : v[2];
                    v[3] = (hr - hl) / 96.0f;
                    v[4] = (hu - hd) / 96.0f;
                    v[5] = -2.0f;
                    sum += v[2] + v[3];
                }
    return sum;
}

// Every chunk of the window the crossing ends in, built from the same heights as the peer's:
// the window's chunks are the peer's and every vertex of their ground sits on the height grid.
// Prints why not.
bool SameGround() {
    trntest::FakeRenderer gr;
    MapTerrain* t = MakeHills(true);
    const float length = 3072.0f * CHUNKS;
    float camera[3] = {0, 0, -1500.0f};
    for (float d = 0; d < length; d += STEP) {
        camera[0] = d;
        camera[1] = t->rect.y1 - d;
        TerrainUpdateCamera(t, camera, 1);
    }
    TerrainFlush(t);
    const int32_t ccx = int32_t(camera[0] / 3072.0f),
                  ccy = int32_t((t->rect.y1 - camera[1]) / 3072.0f);
    uint32_t expected = 0;
    for (int32_t y = std::max(0, ccy - 3); y < std::min<int32_t>(CHUNKS, ccy + 4); ++y)
        for (int32_t x = std::max(0, ccx - 3); x < std::min<int32_t>(CHUNKS, ccx + 4); ++x)
            ++expected;
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    bool ok = chunks.Count() == expected;
    if (!ok)
        std::printf("the window holds %u chunks, the peer's %u\n", chunks.Count(), expected);
    for (const TerrainChunkDrawn& c : chunks) {
        TerrainChunkGeometry g;
        if (int32_t(c.coord.x) < ccx - 3 || int32_t(c.coord.x) > ccx + 3 ||
            int32_t(c.coord.y) < ccy - 3 || int32_t(c.coord.y) > ccy + 3 ||
            !TerrainGetChunkGeometry(t, c.coord, &g)) {
            std::printf("chunk (%u, %u) is not the peer's or has no ground\n", c.coord.x,
                        c.coord.y);
            ok = false;
            continue;
        }
        for (uint32_t i = 0; i < g.vertexCount && ok; ++i) {
            float v[3];
            std::memcpy(v, static_cast<const uint8_t*>(g.vertices) + size_t(i) * g.stride,
                        sizeof v);
            const float sx = v[0] / 96.0f, sy = (t->rect.y1 - v[1]) / 96.0f;
            const uint32_t x = uint32_t(std::lround(sx)), y = uint32_t(std::lround(sy));
            if (std::fabs(sx - float(x)) > 1e-3f || std::fabs(sy - float(y)) > 1e-3f ||
                x > t->dims.x || y > t->dims.y || v[2] != t->Height(x, y)) {
                std::printf("chunk (%u, %u) vertex %u (%g, %g, %g) is off the height grid\n",
                            c.coord.x, c.coord.y, i, v[0], v[1], v[2]);
                ok = false;
            }
        }
    }
    TerrainDestroy(t);
    return ok;
}

void BM_TerrainCameraCrossing(benchmark::State& state) {
    double ours = 0, peer = 0, worst = 0, first = 0;
    uint64_t frames = 0;
    uint32_t left = 0;
    float sink = 0;
    for (auto _ : state) {
        trntest::FakeRenderer gr;
        MapTerrain* t = MakeHills(state.range(0) != 0);
        // Diagonally across the map, from one corner to the other.
        const float length = 3072.0f * CHUNKS;
        for (float d = 0; d < length; d += STEP) {
            const float camera[3] = {d, t->rect.y1 - d, -1500.0f};
            double start = ThreadMs();
            TerrainUpdateCamera(t, camera, 1);
            const double ms = ThreadMs() - start;
            // The first update is a jump of the camera, whose allowance builds the whole first
            // window at once, as behind a loading screen: no frame of the crossing.
            if (d == 0) {
                first = std::max(first, ms);
                continue;
            }
            ours += ms;
            worst = std::max(worst, ms);
            start = ThreadMs();
            sink += PeerFrame(t, camera[0], camera[1]);
            peer += ThreadMs() - start;
            ++frames;
        }
        left = std::max(left, TerrainQueuedTasks(t));
        TerrainDestroy(t);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["tasks_left_at_end"] = left;
    state.counters["first_window_ms"] = first;
    state.counters["ours_ms_per_frame"] = ours / double(frames);
    state.counters["worst_ms_per_frame"] = worst;
    state.counters["budget_ms_per_frame"] = FRAME_BUDGET_MS;
    state.counters["ratio_to_budget"] = ours / double(frames) / FRAME_BUDGET_MS;
    state.counters["peer_ms_per_frame"] = peer / double(frames);
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("ours vs rebuilding the window's vertex grids each frame");
}

} // namespace

BENCHMARK(BM_TerrainCameraCrossing)
    ->ArgName("budget_setting_0")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    TerrainInit();
    if (!SameGround())
        return 1;
    return benchratio::RunAndReportCounterRatios(argc, argv, "vertex grids rebuilt (same run)");
}
