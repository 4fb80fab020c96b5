// 100,000 recorded item messages (item records, prices, custom texts, gold) decoded and applied
// by the item client, against the same stream decoded with handlers that do nothing. The ratio
// is what applying costs on top of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "bench/bench_ratio.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frame_seams.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoitem.h"
#include "net/proto/protoreg.h"
#include "qv/svc/svc.h"

namespace {

constexpr uint32_t ITEM_BENCH_MESSAGES = 100000;
constexpr uint32_t ITEM_BENCH_ITEMS = 256;
constexpr uint32_t ITEM_BENCH_INVENTORY = 1;

class ItemBenchDevice : public CRefObject {};

struct ItemBenchStream {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Str(const char16_t* s) {
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(s));
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(s[i]);
    }
    // 0x162: the item's general record.
    void General(uint32_t item, uint32_t value) {
        U16(0x162);
        U32(item);
        U32(0x1000); // file id
        U8(2);       // type
        U8(1);
        U16(0x0203);
        U16(0); // formula
        U8(0);
        U32(0); // flags
        U32(value);
    }
};

// The recorded session: the player's inventory and its items, then a mix of the busiest
// messages about them.
ItemBenchStream ItemBenchRecord() {
    ItemBenchStream s;
    s.U16(0x147);
    s.U16(ITEM_BENCH_INVENTORY);
    s.U8(0);
    for (uint32_t item = 1; item <= ITEM_BENCH_ITEMS; ++item)
        s.General(item, item);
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
            s.General(item, i); // the record again, changed
            break;
        }
    }
    return s;
}

bool ItemBenchNothing(const void*, uintptr_t) {
    return true;
}

struct ItemBenchTables {
    std::vector<MsgDef> applying, decodingOnly;
    uint32_t bufferBytes = 4;
};

ItemBenchTables ItemBenchBuildTables() {
    ItemBenchTables t;
    for (uint32_t i = 0; i < PROTO_ITEM_RECV_COUNT; ++i) {
        const MsgDef& d = PROTO_ITEM_RECV_DEFS[i];
        if (d.cmds[0] >= t.applying.size()) {
            t.applying.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            t.decodingOnly.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
        }
        t.applying[d.cmds[0]] = d;
        t.decodingOnly[d.cmds[0]] = MsgDef{d.cmds, d.count, ItemBenchNothing};
        const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
        if (bytes > t.bufferBytes)
            t.bufferBytes = bytes;
    }
    return t;
}

void ItemBenchRun(benchmark::State& state, bool apply) {
    static const ItemBenchStream s_stream = ItemBenchRecord();
    static const ItemBenchTables s_tables = ItemBenchBuildTables();
    const std::vector<MsgDef>& defs = apply ? s_tables.applying : s_tables.decodingOnly;
    std::vector<uint8_t> buffer(s_tables.bufferBytes);
    for (auto _ : state) {
        state.PauseTiming();
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeContextSet(134116992000000000ull, 100000); // 2026-01-01
        state.ResumeTiming();
        MsgDecodeState decode{};
        MsgReader reader{};
        MsgReaderSet(&reader, s_stream.bytes.data(), uint32_t(s_stream.bytes.size()));
        const bool ok =
            MsgDecode(&decode, &reader, MsgRecvTable{defs.data(), uint32_t(defs.size())},
                      buffer.data(), uint32_t(buffer.size()), 0);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the recorded stream does not decode");
        PropContextSet(nullptr);
        PropContextDestroy(context);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ITEM_BENCH_MESSAGES);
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
    // The client's UI notices go to a started frame system with no listeners.
    FrameSeamsResetHost();
    HANDLE device = HandleCreate(new ItemBenchDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                 nullptr, nullptr);
    FrameInit(device);
    AgentInit();
    AgentMsgRegister();
    ProtoRegisterServiceSets();
    SvcRegister();
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Find("BM_ItemMessagesApplied", "BM_ItemMessagesDecodedOnly"))
        std::printf("\nTime ratio, applied / decoded only (the cost of applying): %.2f\n", *ratio);
    benchmark::Shutdown();
    SvcUnregister();
    FrameShutdown();
    HandleClose(device);
    return 0;
}
