// 100,000 recorded character messages (agent values, float values, state flags, names, skill
// recharges) decoded and applied by the character client, against the same stream decoded
// with handlers that do nothing. The ratio is what applying costs on top of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "bench/bench_ratio.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frame_seams.h"
#include "net/msg/msgdef.h"
#include "net/proto/protochar.h"
#include "net/proto/protoreg.h"
#include "qv/char/chcliapi.h"
#include "qv/svc/svc.h"

namespace {

constexpr uint32_t MESSAGES = 100000;
constexpr uint32_t AGENTS = 64;

class BenchDevice : public CRefObject {};

struct Stream {
    std::vector<uint8_t> bytes;
    void U16(uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Str(const char16_t* s) {
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(s));
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(s[i]);
    }
};

// The recorded session: a skill bar per agent, then a mix of the busiest messages.
Stream Record() {
    Stream s;
    for (uint32_t a = 1; a <= AGENTS; ++a) {
        s.U16(0xdb);
        s.U32(a);
        s.U16(3);
        for (uint32_t k : {5u, 6u, 7u})
            s.U32(k);
        s.U16(3);
        for (int k = 0; k < 3; ++k)
            s.U32(0);
        s.bytes.push_back(1);
    }
    uint32_t x = 12345;
    for (uint32_t i = AGENTS; i < MESSAGES; ++i) {
        x = x * 214013 + 2531011;
        const uint32_t agent = 1 + (x >> 16) % AGENTS;
        switch (i % 6) {
        case 0:
            s.U16(0xa0), s.U32(41), s.U32(agent), s.U32(400 + i % 100);
            break;
        case 1:
            s.U16(0xa3), s.U32(33), s.U32(agent), s.F32(0.5f);
            break;
        case 2:
            s.U16(0xa4), s.U32(55), s.U32(agent), s.U32(agent % AGENTS + 1), s.F32(0.25f);
            break;
        case 3:
            s.U16(0xf2), s.U32(agent), s.U32(i & 0x10);
            break;
        case 4:
            s.U16(0x9c), s.U32(agent), s.Str(i & 1 ? u"Bellwether" : u"Quillmaker");
            break;
        default:
            s.U16(0xe6), s.U32(agent), s.U16(6), s.U32(0), s.U32(i % 4);
            break;
        }
    }
    return s;
}

bool Nothing(const void*, uintptr_t) {
    return true;
}

struct Tables {
    std::vector<MsgDef> applying, decodingOnly;
    uint32_t bufferBytes = 4;
};

Tables BuildTables() {
    Tables t;
    for (uint32_t i = 0; i < PROTO_CHAR_RECV_COUNT; ++i) {
        const MsgDef& d = PROTO_CHAR_RECV_DEFS[i];
        if (d.cmds[0] >= t.applying.size()) {
            t.applying.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            t.decodingOnly.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
        }
        t.applying[d.cmds[0]] = d;
        t.decodingOnly[d.cmds[0]] = MsgDef{d.cmds, d.count, Nothing};
        const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
        if (bytes > t.bufferBytes)
            t.bufferBytes = bytes;
    }
    return t;
}

void Run(benchmark::State& state, bool apply) {
    static const Stream s_stream = Record();
    static const Tables s_tables = BuildTables();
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
    state.SetItemsProcessed(int64_t(state.iterations()) * MESSAGES);
}

void BM_CharMessagesApplied(benchmark::State& state) {
    Run(state, true);
}
void BM_CharMessagesDecodedOnly(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_CharMessagesApplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharMessagesDecodedOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The client's UI notices go to a started frame system with no listeners.
    FrameSeamsResetHost();
    HANDLE device = HandleCreate(new BenchDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                 nullptr, nullptr);
    FrameInit(device);
    AgentInit();
    AgentMsgRegister();
    ProtoRegisterServiceSets();
    SvcRegister();
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Find("BM_CharMessagesApplied", "BM_CharMessagesDecodedOnly"))
        benchratio::Report("BM_CharMessagesApplied", "BM_CharMessagesDecodedOnly", *ratio,
                           "the cost of applying");
    benchmark::Shutdown();
    SvcUnregister();
    FrameShutdown();
    HandleClose(device);
    return 0;
}
