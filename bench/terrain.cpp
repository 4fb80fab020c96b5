// Terrain update: the camera crosses a hilly map of 8 x 8 chunks (64 chunks) at a run's speed
// while the update keeps the window around it built, triangulated and installed under the
// per-frame allowance. Reported: time per frame against the frame budget of the game's 60
// steps a second, and against a peer that rebuilds the window's vertex grids every frame.
#include "map/terrain/terrain.h"
#include "bench/bench_ratio.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr double FRAME_BUDGET_MS = 1000.0 / 60.0;
constexpr uint32_t CHUNKS = 8;
constexpr float STEP = 250.0f; // world units a frame

MapTerrain* MakeHills() {
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072.0f * CHUNKS, 3072.0f * CHUNKS}, 0);
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 0; x <= t->dims.x; ++x)
            t->heights[y * (t->dims.x + 1) + x] = maptest::HillHeight(x, y);
    TerrainComputeChunkBounds(t);
    TerrainSetViewDistance(t, 9216); // a window of 7 x 7 chunks that moves with the camera
    TerrainSetBudget(t, 0);
    return t;
}

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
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

void BM_TerrainCameraCrossing(benchmark::State& state) {
    TerrainInit();
    double ours = 0, peer = 0, worst = 0;
    uint64_t frames = 0;
    float sink = 0;
    for (auto _ : state) {
        trntest::FakeRenderer gr;
        MapTerrain* t = MakeHills();
        // Diagonally across the map, from one corner to the other.
        const float length = 3072.0f * CHUNKS;
        for (float d = 0; d < length; d += STEP) {
            const float camera[3] = {d, t->rect.y1 - d, -1500.0f};
            auto start = std::chrono::steady_clock::now();
            TerrainUpdateCamera(t, camera, 1);
            const double ms = Ms(start);
            ours += ms;
            worst = std::max(worst, ms);
            start = std::chrono::steady_clock::now();
            sink += PeerFrame(t, camera[0], camera[1]);
            peer += Ms(start);
            ++frames;
        }
        TerrainDestroy(t);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ours_ms_per_frame"] = ours / double(frames);
    state.counters["worst_ms_per_frame"] = worst;
    state.counters["budget_ms_per_frame"] = FRAME_BUDGET_MS;
    state.counters["ratio_to_budget"] = ours / double(frames) / FRAME_BUDGET_MS;
    state.counters["peer_ms_per_frame"] = peer / double(frames);
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("ours vs rebuilding the window's vertex grids each frame");
}

} // namespace

BENCHMARK(BM_TerrainCameraCrossing)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
