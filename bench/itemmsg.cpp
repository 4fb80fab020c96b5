// 100,000 recorded item messages (item records, prices, custom texts, gold) decoded and applied
// by the item client, against the same stream decoded with handlers that do nothing. The ratio
// is what applying costs on top of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_ratio.h"
#include "bench/svcmsg_bench.h"
#include "net/proto/protoitem.h"

namespace {

constexpr uint32_t ITEM_BENCH_MESSAGES = 100000;
constexpr uint32_t ITEM_BENCH_ITEMS = 256;
constexpr uint32_t ITEM_BENCH_INVENTORY = 1;

// 0x162: the item's general record.
void ItemBenchGeneral(svcbench::Stream* s, uint32_t item, uint32_t value) {
    s->U16(0x162);
    s->U32(item);
    s->U32(0x1000); // file id
    s->U8(2);       // type
    s->U8(1);
    s->U16(0x0203);
    s->U16(0); // formula
    s->U8(0);
    s->U32(0); // flags
    s->U32(value);
}

// The recorded session: the player's inventory and its items, then a mix of the busiest
// messages about them.
svcbench::Stream ItemBenchRecord() {
    svcbench::Stream s;
    s.U16(0x147);
    s.U16(ITEM_BENCH_INVENTORY);
    s.U8(0);
    for (uint32_t item = 1; item <= ITEM_BENCH_ITEMS; ++item)
        ItemBenchGeneral(&s, item, item);
    uint32_t x = 54321;
    for (uint32_t i = 1 + ITEM_BENCH_ITEMS; i < ITEM_BENCH_MESSAGES; ++i) {
        x = x * 214013 + 2531011;
        const uint32_t item = 1 + (x >> 16) % ITEM_BENCH_ITEMS;
        switch (i % 5) {
        case 0:
            s.U16(0x159), s.U32(item), s.U32(100 + i % 900); // price
            break;
        case 1:
            s.U16(0x13D), s.U32(item), s.Str(i & 1 ? u"Sword of dawn" : u"Spare"); // custom text
            break;
        case 2:
            s.U16(0x143), s.U16(ITEM_BENCH_INVENTORY), s.U32(i % 50); // gold
            break;
        case 3:
            s.U16(0x15A), s.U32(item); // price cleared
            break;
        default:
            ItemBenchGeneral(&s, item, i); // the record again, changed
            break;
        }
    }
    return s;
}

const svcbench::Stream& ItemBenchStream() {
    static const svcbench::Stream s_stream = ItemBenchRecord();
    return s_stream;
}
const svcbench::Tables& ItemBenchTables() {
    static const svcbench::Tables s_tables =
        svcbench::BuildTables(PROTO_ITEM_RECV_DEFS, PROTO_ITEM_RECV_COUNT);
    return s_tables;
}

void ItemBenchRun(benchmark::State& state, bool apply) {
    svcbench::Run(state, ItemBenchStream(), ItemBenchTables(), apply, ITEM_BENCH_MESSAGES);
}

void BM_ItemMessagesApplied(benchmark::State& state) {
    ItemBenchRun(state, true);
}
void BM_ItemMessagesDecodedOnly(benchmark::State& state) {
    ItemBenchRun(state, false);
}
BENCHMARK(BM_ItemMessagesApplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemMessagesDecodedOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    HANDLE device = svcbench::Start();
    if (!svcbench::Agree(ItemBenchStream(), ItemBenchTables(), ITEM_BENCH_MESSAGES)) {
        svcbench::Stop(device);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Find("BM_ItemMessagesApplied", "BM_ItemMessagesDecodedOnly"))
        benchratio::Report("BM_ItemMessagesApplied", "BM_ItemMessagesDecodedOnly", *ratio,
                           "the cost of applying");
    benchmark::Shutdown();
    svcbench::Stop(device);
    return 0;
}
