// CHashTable insert and find against std::unordered_map over the same keys; the counter
// "ratio" is our time over the peer's (below 1: ours is faster).
#include "base/rtl/hash.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Node {
    uint32_t key;
    CHashLink hashLink;
};

std::vector<uint32_t> MakeKeys(size_t count) {
    std::mt19937 rng(42);
    std::vector<uint32_t> keys(count);
    for (uint32_t& k : keys)
        k = uint32_t(rng());
    return keys;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_HashInsertFind(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    const std::vector<uint32_t> keys = MakeKeys(count);
    std::vector<Node> nodes(count);
    for (size_t i = 0; i < count; ++i)
        nodes[i].key = keys[i];
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            CHashTable<Node> table;
            table.Initialize(LINK_OFFSET(Node, hashLink));
            for (Node& n : nodes)
                table.Add(&n, HashKey32(&n.key));
            for (uint32_t k : keys)
                benchmark::DoNotOptimize(table.Find(k));
            for (uint32_t k : keys)
                benchmark::DoNotOptimize(table.Find(k ^ 0x5A5A5A5A)); // misses
        }
        ours += Seconds(start);

        start = std::chrono::steady_clock::now();
        {
            std::unordered_map<uint32_t, Node*> map;
            for (Node& n : nodes)
                map.emplace(n.key, &n);
            for (uint32_t k : keys)
                benchmark::DoNotOptimize(map.find(k));
            for (uint32_t k : keys)
                benchmark::DoNotOptimize(map.find(k ^ 0x5A5A5A5A));
        }
        peer += Seconds(start);
    }
    state.counters["ours_ns_per_key"] = ours * 1e9 / double(state.iterations() * count);
    state.counters["peer_ns_per_key"] = peer * 1e9 / double(state.iterations() * count);
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("ours vs std::unordered_map");
}

} // namespace

BENCHMARK(BM_HashInsertFind)->Arg(100)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
