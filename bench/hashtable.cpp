// CHashTable insert and find (every key found, then as many misses) against
// std::unordered_map over the same keys. A table stops doubling at its maximum slot count:
// 1,024 unless its owner sets another, so 10,000 keys under the default make chains of about
// ten. "Ours" keeps that default; "OursOwnerMax" is a table whose owner raised the maximum to
// 2^14 slots, as owners of large tables do. Each side's answers are compared once before
// timing.
#include "base/rtl/hash.h"
#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned OWNER_MAX_SLOTS = 1u << 14;

struct Node {
    uint32_t key;
    CHashLink hashLink;
};

// Distinct random keys; key ^ 0x5A5A5A5A is never a key.
struct HashData {
    explicit HashData(size_t count) : nodes(count) {
        std::mt19937 rng(42);
        std::unordered_map<uint32_t, bool> used;
        while (keys.size() < count) {
            const uint32_t k = uint32_t(rng());
            if (used.count(k) || used.count(k ^ 0x5A5A5A5A))
                continue;
            used[k] = true;
            keys.push_back(k);
        }
        for (size_t i = 0; i < count; ++i)
            nodes[i].key = keys[i];
    }
    std::vector<uint32_t> keys;
    std::vector<Node> nodes;
};

// One round: insert every node, find every key and every miss; the answers, when asked for.
template <bool RECORD>
void RoundOurs(HashData& d, unsigned maxSlots, std::vector<const void*>* answers) {
    CHashTable<Node> table;
    table.Initialize(LINK_OFFSET(Node, hashLink));
    table.SetMaxSlots(maxSlots);
    for (Node& n : d.nodes)
        table.Add(&n, HashKey32(&n.key));
    for (uint32_t k : d.keys) {
        Node* n = table.Find(k);
        benchmark::DoNotOptimize(n);
        if (RECORD)
            answers->push_back(n);
    }
    for (uint32_t k : d.keys) {
        Node* n = table.Find(k ^ 0x5A5A5A5A);
        benchmark::DoNotOptimize(n);
        if (RECORD)
            answers->push_back(n);
    }
}

template <bool RECORD> void RoundPeer(HashData& d, std::vector<const void*>* answers) {
    std::unordered_map<uint32_t, Node*> map;
    for (Node& n : d.nodes)
        map.emplace(n.key, &n);
    for (uint32_t k : d.keys) {
        auto it = map.find(k);
        benchmark::DoNotOptimize(it);
        if (RECORD)
            answers->push_back(it == map.end() ? nullptr : it->second);
    }
    for (uint32_t k : d.keys) {
        auto it = map.find(k ^ 0x5A5A5A5A);
        benchmark::DoNotOptimize(it);
        if (RECORD)
            answers->push_back(it == map.end() ? nullptr : it->second);
    }
}

bool HashSidesAgree(HashData& d, unsigned maxSlots) {
    std::vector<const void*> ours, peer;
    RoundOurs<true>(d, maxSlots, &ours);
    RoundPeer<true>(d, &peer);
    return ours == peer;
}

void HashOurs(benchmark::State& state, unsigned maxSlots) {
    HashData d(size_t(state.range(0)));
    if (!HashSidesAgree(d, maxSlots)) {
        state.SkipWithError("the table and std::unordered_map disagree");
        return;
    }
    for (auto _ : state)
        RoundOurs<false>(d, maxSlots, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashInsertFindOurs(benchmark::State& state) {
    HashOurs(state, HASH_DEFAULT_MAX_SLOTS);
}
void HashInsertFindOursOwnerMax(benchmark::State& state) {
    HashOurs(state, OWNER_MAX_SLOTS);
}
void HashInsertFindUnorderedMap(benchmark::State& state) {
    HashData d(size_t(state.range(0)));
    for (auto _ : state)
        RoundPeer<false>(d, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(HashInsertFindOurs)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(HashInsertFindOursOwnerMax)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(HashInsertFindUnorderedMap)->Arg(100)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) {
    static const char* const pairs[][2] = {
        {"HashInsertFindOurs/100", "HashInsertFindUnorderedMap/100"},
        {"HashInsertFindOurs/1000", "HashInsertFindUnorderedMap/1000"},
        {"HashInsertFindOurs/10000", "HashInsertFindUnorderedMap/10000"},
        {"HashInsertFindOursOwnerMax/10000", "HashInsertFindUnorderedMap/10000"},
    };
    return benchratio::RunAndPrintRatios(argc, argv, pairs, sizeof pairs / sizeof pairs[0]);
}
