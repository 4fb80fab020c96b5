// Shared by the client-service message benchmarks: a recorded game-channel stream decoded
// through a service's message table, once with its real handlers (applied) and once with
// handlers that do nothing (decoded only), each run in a fresh interactive context.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoreg.h"
#include "game/svc/svc.h"

namespace svcbench {

// Little-endian wire fields, texts as a 16-bit count and UTF-16 units.
struct Stream {
    // Fields sit back to back with no padding, in the order of the calls, so the calls must follow
    // the message definition field by field.
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        // U8 keeps only the low byte, so 0x1234 goes out as 34 12 and bits above the sixteenth are
        // dropped.
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void F32(float f) {
        // The bit pattern is copied, not converted: 1.0f is 0x3F800000 and goes out as 00 00 80
        // 3F.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Str(const char16_t* s) {
        // The count leaves out the terminator and must fit 16 bits, so a text may hold at most
        // 65,535 units. u"Hi" becomes 02 00 48 00 69 00.
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(s));
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(s[i]);
    }
};

// Shared by every pass in the program. Agree zeroes it before each of its passes; Run lets it grow
// and does not read it.
inline uint32_t s_decodedOnly = 0;
inline bool Nothing(const void*, uintptr_t) {
    ++s_decodedOnly;
    return true;
}

// Both vectors are indexed by message id, the first element of a definition's cmds, and keep the
// same size. They hold the cmds pointers of the source definitions, so those arrays must outlive
// the tables.
struct Tables {
    std::vector<MsgDef> applying, decodingOnly;
    uint32_t bufferBytes = 4;
};

inline Tables BuildTables(const MsgDef* defs, uint32_t count) {
    Tables t;
    for (uint32_t i = 0; i < count; ++i) {
        const MsgDef& d = defs[i];
        // Ids may come in any order and with gaps. If the first is 5, both tables grow to 6
        // entries and 0 to 4 stay null until a definition fills them. A repeated id replaces the
        // earlier entry.
        if (d.cmds[0] >= t.applying.size()) {
            t.applying.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            t.decodingOnly.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
        }
        t.applying[d.cmds[0]] = d;
        t.decodingOnly[d.cmds[0]] = MsgDef{d.cmds, d.count, Nothing};
        // One buffer serves every message, so it takes the size of the largest one.
        const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
        if (bytes > t.bufferBytes)
            t.bufferBytes = bytes;
    }
    return t;
}

inline void Run(benchmark::State& state, const Stream& stream, const Tables& tables, bool apply,
                uint32_t messages) {
    const std::vector<MsgDef>& defs = apply ? tables.applying : tables.decodingOnly;
    std::vector<uint8_t> buffer(tables.bufferBytes);
    for (auto _ : state) {
        // Each iteration gets a new context, so nothing the handlers keep there reaches the next
        // one. Making and destroying it stays off the clock.
        state.PauseTiming();
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeContextSet(134116992000000000ull, 100000); // 2026-01-01
        state.ResumeTiming();
        MsgDecodeState decode{};
        MsgReader reader{};
        MsgReaderSet(&reader, stream.bytes.data(), uint32_t(stream.bytes.size()));
        const bool ok =
            MsgDecode(&decode, &reader, MsgRecvTable{defs.data(), uint32_t(defs.size())},
                      buffer.data(), uint32_t(buffer.size()), 0);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the recorded stream does not decode");
        // The context stops being current before it is destroyed, so no destroyed context stays
        // installed.
        PropContextSet(nullptr);
        PropContextDestroy(context);
        state.ResumeTiming();
    }
    // The message count is the caller's word; Agree is what checks it against the stream.
    state.SetItemsProcessed(int64_t(state.iterations()) * messages);
}

// Both sides once, before any timing: the whole stream decodes applied and decoded only, and
// the decoded-only side saw every message. Prints why not.
inline bool Agree(const Stream& stream, const Tables& tables, uint32_t messages) {
    std::vector<uint8_t> buffer(tables.bufferBytes);
    bool ok = true;
    for (const std::vector<MsgDef>* defs : {&tables.applying, &tables.decodingOnly}) {
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeContextSet(134116992000000000ull, 100000); // 2026-01-01
        // Reset per pass, so the count compared below belongs to this pass alone.
        s_decodedOnly = 0;
        MsgDecodeState decode{};
        MsgReader reader{};
        MsgReaderSet(&reader, stream.bytes.data(), uint32_t(stream.bytes.size()));
        const bool decoded =
            MsgDecode(&decode, &reader, MsgRecvTable{defs->data(), uint32_t(defs->size())},
                      buffer.data(), uint32_t(buffer.size()), 0);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        // Only the decoding-only table points at Nothing, so the count means something for that
        // side alone. A failure does not end the loop, and both sides get reported.
        const bool applying = defs == &tables.applying;
        if (!decoded) {
            std::printf("the recorded stream does not decode %s\n",
                        applying ? "applied" : "decoded only");
            ok = false;
        } else if (!applying && s_decodedOnly != messages) {
            std::printf("decoded only: %u messages of %u\n", s_decodedOnly, messages);
            ok = false;
        }
    }
    return ok;
}

class BenchDevice : public CRefObject {};

// The services' UI notices go to a started frame system with no listeners.
inline HANDLE Start() {
    // Run this before Agree or Run, and hand the returned device to Stop.
    FrameSeamsResetHost();
    HANDLE device = HandleCreate(new BenchDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                 nullptr, nullptr);
    FrameInit(device);
    AgentInit();
    AgentMsgRegister();
    ProtoRegisterServiceSets();
    SvcRegister();
    return device;
}

inline void Stop(HANDLE device) {
    // The services go first, while the frame system is still up, and the device is closed last.
    SvcUnregister();
    FrameShutdown();
    HandleClose(device);
}

} // namespace svcbench
