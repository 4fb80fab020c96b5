// Partition queries against a brute-force scan of every owner's rectangle, over the same owners
// and query rectangles; the counter "ratio" is our time over the scan's (below 1: ours is
// faster).
#include "spatial/partition.h"

#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

// Ties a rectangle to the partition's own record, embedded here as rec; the rectangle stays beside
// it for the exact test that follows a query.
struct Owner {
    Rect2f rect;
    IPartition::Owner rec;
    uint32_t seen = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_PartitionQuery(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    std::mt19937 rng(127);
    // A 24,000-unit world in 192-unit cells (125 x 125); owners up to 600 units across.
    std::uniform_real_distribution<float> pos(0, 24000), size(10, 600), area(200, 3000);
    std::vector<Owner> owners(count);
    CPartition part;
    // Set before the first insertion: owners are handed over as plain pointers, so the partition
    // needs the offset to reach the record inside them.
    part.SetOwnerOffset(LINK_OFFSET(Owner, rec));
    part.Create({0, 0, 24000, 24000}, 2);
    // Tags keep pointers to these elements, so the vector must not grow or shrink once an owner is
    // inserted.
    for (Owner& o : owners) {
        const float x = pos(rng), y = pos(rng);
        o.rect = {x, y, x + size(rng), y + size(rng)};
        part.InsertRect(&o, o.rect);
    }
    std::vector<Rect2f> queries(256);
    for (Rect2f& q : queries) {
        const float x = pos(rng), y = pos(rng), s = area(rng);
        q = {x, y, x + s, y + s};
    }
    double ours = 0, peer = 0;
    uint32_t stamp = 0;
    size_t found = 0, scanned = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const Rect2f& q : queries) {
            Rect2u cells;
            part.WorldToCellRect(&cells, q);
            part.Query(cells);
            // An owner is met once per gathered cell it touches: one 600 units wide spans 3.125
            // cells of 192 and so can touch five columns. A fresh stamp for every query lets the
            // first meeting count and skips the rest, with no flags to clear in between.
            const uint32_t s = ++part.m_queryStamp;
            for (IPartition::Cell* cell : part.Results()) {
                for (IPartition::Tag* t = cell->tags.Head(); t; t = cell->tags.Next(t)) {
                    Owner* o = static_cast<Owner*>(t->owner);
                    if (o->rec.stamp == s)
                        continue;
                    o->rec.stamp = s;
                    // The exact test the users make after gathering.
                    found += o->rect.x0 < q.x1 && q.x0 < o->rect.x1 && o->rect.y0 < q.y1 &&
                             q.y0 < o->rect.y1;
                }
            }
        }
        // Both sides are timed inside the same iteration over the same 256 queries, so the ratio
        // comes from these two sums and not from the benchmark's own time, which covers both.
        ours += Seconds(start);

        start = std::chrono::steady_clock::now();
        for (const Rect2f& q : queries) {
            ++stamp;
            for (Owner& o : owners)
                scanned +=
                    o.rect.x0 < q.x1 && q.x0 < o.rect.x1 && o.rect.y0 < q.y1 && q.y0 < o.rect.y1;
        }
        peer += Seconds(start);
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(scanned);
    // Both totals run over all iterations; an owner the gathering missed or counted twice would
    // make them differ.
    if (found != scanned)
        state.SkipWithError("the partition and the scan found different owners");
    const double n = double(state.iterations() * queries.size());
    state.counters["ours_us_per_query"] = ours * 1e6 / n;
    state.counters["peer_us_per_query"] = peer * 1e6 / n;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("ours vs brute-force scan");
    for (Owner& o : owners)
        part.Remove(&o);
}

} // namespace

BENCHMARK(BM_PartitionQuery)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) {
    return benchratio::RunAndReportCounterRatios(argc, argv,
                                                 "a scan of every rectangle (same run)");
}
