// The trapezoid search (with its straightening) on a map of 2,000 trapezoids against a plain
// Dijkstra over the same trapezoid graph; the counter "ratio" is our time over the peer's.
#include "agent/path/pathsearch.h"

#include "tests/map/path_writer.h"

#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <queue>
#include <random>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Rows of 100 cells, each row with one wall stretch: two runs a row. The route crosses every
// row, and the straightening gives up after 3000 steps (a step per trapezoid of the corridor,
// walked again from each new corner), returning the route only as far as it got: 1,000 rows take
// about 1,930 steps.
constexpr int ROWS = 1000;

maptest::PMap MakeMap(maptest::Grid* g) {
    std::mt19937 rng(5);
    *g = maptest::Grid{100, ROWS, 100.0f, 0.0f, 0.0f, std::vector<uint8_t>(100u * ROWS, 0), {}};
    for (int r = 0; r < g->h; ++r) {
        const int a = 1 + int(rng() % 80);
        const int len = 1 + int(rng() % 18);
        for (int c = a; c < a + len; ++c)
            g->blocked[size_t(r) * 100 + c] = 1;
    }
    return maptest::GridMap(g);
}

struct Peer {
    std::vector<std::vector<std::pair<int, float>>> edges;
};

Peer MakePeer(const maptest::PMap& m) {
    Peer p;
    p.edges.resize(m.traps.size());
    auto centre = [&](size_t i, float* x, float* y) {
        const maptest::PTrap& t = m.traps[i];
        *x = (t.topLeftX + t.topRightX + t.bottomLeftX + t.bottomRightX) / 4;
        *y = (t.topY + t.bottomY) / 2;
    };
    for (size_t i = 0; i < m.traps.size(); ++i)
        for (uint32_t n : {m.traps[i].above[0], m.traps[i].above[1], m.traps[i].below[0],
                           m.traps[i].below[1]})
            if (n != maptest::NONE) {
                float ax, ay, bx, by;
                centre(i, &ax, &ay);
                centre(n, &bx, &by);
                p.edges[i].push_back({int(n), std::hypot(ax - bx, ay - by)});
            }
    return p;
}

float Dijkstra(const Peer& p, int from, int to) {
    std::vector<float> dist(p.edges.size(), INFINITY);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[size_t(from)] = 0;
    open.push({0, from});
    while (!open.empty()) {
        auto [d, u] = open.top();
        open.pop();
        if (u == to)
            return d;
        if (d > dist[size_t(u)])
            continue;
        for (auto [v, w] : p.edges[size_t(u)])
            if (d + w < dist[size_t(v)]) {
                dist[size_t(v)] = d + w;
                open.push({d + w, v});
            }
    }
    return INFINITY;
}

void BM_PathSearch(benchmark::State& state) {
    maptest::Grid g{};
    const maptest::PMap map = MakeMap(&g);
    const std::string chunk = maptest::PathChunk({map});
    const uint32_t identity[4] = {};
    PathState* path = PathDataImport(identity, chunk.data(), uint32_t(chunk.size()), nullptr);
    if (!path) {
        state.SkipWithError("import failed");
        return;
    }
    const Peer peer = MakePeer(map);
    const AgentPoint start{50, 50, 0, 0};
    const AgentPoint goal{9950, float(ROWS) * 100 - 50, 0, 0};
    const int from = g.trapOf[0], to = g.trapOf[size_t(ROWS - 1) * 100 + 99];
    std::vector<AgentPoint> out(4096);
    double ours = 0, theirs = 0;
    uint32_t count = 0;
    // Both sides once before the timing: our path ends at the goal and, pulled straight through
    // the same trapezoids, is no longer than the peer's route between their centres from the
    // start's trapezoid to the goal's (plus the legs to those centres), nor shorter than the
    // straight line.
    {
        PathQueryPath(path, start, goal, 1e9f, uint32_t(out.size()), &count, out.data());
        const float peerDistance = Dijkstra(peer, from, to);
        auto centre = [&](int i) {
            const maptest::PTrap& t = map.traps[size_t(i)];
            return std::pair<float, float>{
                (t.topLeftX + t.topRightX + t.bottomLeftX + t.bottomRightX) / 4,
                (t.topY + t.bottomY) / 2};
        };
        double length = 0;
        float x = start.x, y = start.y;
        for (uint32_t i = 0; i < count; ++i) {
            length += std::hypot(out[i].x - x, out[i].y - y);
            x = out[i].x;
            y = out[i].y;
        }
        const auto [fx, fy] = centre(from);
        const auto [tx, ty] = centre(to);
        const double bound = double(peerDistance) + std::hypot(start.x - fx, start.y - fy) +
                             std::hypot(goal.x - tx, goal.y - ty);
        const double straight = std::hypot(goal.x - start.x, goal.y - start.y);
        if (!count || std::hypot(x - goal.x, y - goal.y) > 1.0f || !std::isfinite(peerDistance) ||
            length > bound * 1.001 || length < straight - 1.0) {
            std::printf("our path: %u points ending at (%g, %g), %.1f long; the peer's route "
                        "%.1f, bound %.1f; straight line %.1f\n",
                        count, x, y, length, double(peerDistance), bound, straight);
            state.SkipWithError("our path and the peer's route disagree");
            PathStateDestroy(path);
            return;
        }
    }
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        PathQueryPath(path, start, goal, 1e9f, uint32_t(out.size()), &count, out.data());
        benchmark::DoNotOptimize(count);
        ours += Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Dijkstra(peer, from, to));
        theirs += Seconds(t);
    }
    PathStateDestroy(path);
    state.counters["trapezoids"] = double(map.traps.size());
    state.counters["points"] = double(count);
    state.counters["ours_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["peer_ms"] = theirs * 1e3 / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.SetLabel("A* with straightening vs Dijkstra over the same trapezoids");
}

} // namespace

BENCHMARK(BM_PathSearch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchratio::RunAndReportCounterRatios(argc, argv, "plain Dijkstra (same run)");
}
