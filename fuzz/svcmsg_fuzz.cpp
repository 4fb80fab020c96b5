// Account and comm messages: hostile streams through the game channel's decoder and the
// handlers the account and comm clients install, into a live account record, as a game
// connection delivers them.
#include "event/event.h"
#include "text/coded.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "fuzz_input.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoreg.h"
#include "game/svc/svc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class SvcFuzzDevice : public CRefObject {};

void SvcFuzzDrop(uint32_t, const void*) {}
void SvcFuzzDropWords(const uintptr_t*, uint32_t) {}
constexpr SvcSendProcs SVC_FUZZ_SEND = {
    .send = SvcFuzzDrop,
    .sendWords = SvcFuzzDropWords,
};

HANDLE s_svcFuzzDevice;
PropContext* s_svcFuzzContext;
MsgChannel* s_svcFuzzChannel;
uint32_t s_svcFuzzLargest;

// The frame system and the context are taken down before the exit checks run.
void SvcFuzzShutdown() {
    MsgChannelRelease(s_svcFuzzChannel);
    PropContextSet(nullptr);
    PropContextDestroy(s_svcFuzzContext);
    SvcSendInstall(nullptr);
    SvcUnregister();
    AgentShutdown();
    FrameShutdown();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(s_svcFuzzDevice);
    FrameSeamsResetHost();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameSeamsResetHost();
        s_svcFuzzDevice = HandleCreate(new SvcFuzzDevice, "HGrDevice",
                                       HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(s_svcFuzzDevice);
        ProtoRegisterServiceSets();
        // The character client's record registers its agent definition.
        EventRegister();
        TextRegister();
        AgentMsgRegister();
        AgentInit();
        SvcRegister();
        SvcSendInstall(&SVC_FUZZ_SEND);
        s_svcFuzzContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_svcFuzzContext);
        // The context's clock, as an event context sets it: handlers read the time.
        TimeContextSet(134116992000000000ull, 100000);
        s_svcFuzzChannel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &s_svcFuzzLargest);
        std::atexit(SvcFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    if (!s_svcFuzzChannel)
        return 0;
    // Account messages are ids 0x10 to 0x1e, the comm message 0x109: the first byte steers
    // the stream towards them.
    qvfuzz::Input input(data, size);
    const uint32_t steer = input.U8();
    size_t bytes = 0;
    const uint8_t* rest = input.Rest(&bytes);
    std::vector<uint8_t> wire;
    if (steer & 1) {
        const uint16_t id = (steer & 2) ? 0x109 : uint16_t(0x10 + (steer >> 4) % 15);
        wire.push_back(uint8_t(id));
        wire.push_back(uint8_t(id >> 8));
    }
    wire.insert(wire.end(), rest, rest + bytes);
    const MsgRecvTable table = MsgChannelGetRecvTable(s_svcFuzzChannel);
    std::vector<uint8_t> buffer(s_svcFuzzLargest < 4 ? 4 : s_svcFuzzLargest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    MsgDecode(&state, &reader, table, buffer.data(), uint32_t(buffer.size()), 0);
    return 0;
}
