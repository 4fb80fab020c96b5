// The game connection end to end: a travel request connects, the connection layer hands the
// socket over, the key exchange is answered, then hostile server bytes are enciphered and fed
// in pieces through the connection's framing and deciphering, the channel's decoding and the
// game connection's own handlers (transaction results, the server's reason, performance
// queries, round-trip samples, notices), with requests left waiting for message 10 to finish.
// What the handlers post is checked as its receivers read it.
//
// Input: a piece size, the frame-rate counter the performance query reads, a closing byte
// (bit 0: the connection layer reports an error; bit 1: the client leaves first), then the
// server's plaintext stream.
#include "fuzz_input.h"
#include "fuzz_msgconn.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gcgame.h"
#include "net/cli/gctrans.h"
#include "net/msg/msgchannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

uint32_t s_counter;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "gameconn: %s\n", what);
    std::abort();
}

bool Terminated(const char16_t* text, size_t chars) {
    for (size_t i = 0; i < chars; ++i)
        if (!text[i])
            return true;
    return false;
}

// What the game screen and the status bar read of each post.
bool Post(uint32_t code, const void* data, uint32_t bytes) {
    switch (code) {
    case GC_APP_MSG_NOTICE: {
        if (bytes != sizeof(GcNotice) || !data)
            Fail("a notice of the wrong size");
        const auto* notice = static_cast<const GcNotice*>(data);
        if (!Terminated(notice->text1, std::size(notice->text1)) ||
            !Terminated(notice->text2, std::size(notice->text2)))
            Fail("a notice text with no terminator");
        break;
    }
    case GC_APP_MSG_PING_SAMPLE: {
        uint32_t last = 0, average = 0;
        GcGetPing(&last, &average);
        if (last > GC_PING_MAX_MS || average > GC_PING_MAX_MS)
            Fail("a round trip beyond the kept range");
        break;
    }
    case GC_APP_MSG_GAME_CONN_ERROR:
    case GC_APP_MSG_GAME_TRAVEL:
        if (!data || bytes != (code == GC_APP_MSG_GAME_TRAVEL ? sizeof(GcTravelResult) : 4))
            Fail("a connection report of the wrong size");
        break;
    default:
        break;
    }
    return true;
}
const GcEventProcs s_events = {
    .post = Post,
    .setTimer = qvfuzz::IgnoreSetTimer,
    .killTimer = qvfuzz::IgnoreKillTimer,
};

// The connection layer as it stands while a recording plays: no connect starts, so the
// travel request waits for the socket this target hands over.
bool PostNothing(uint32_t, const void*, uint32_t) {
    return true;
}
bool Playback() {
    return true;
}
const GcConnEventProcs s_connEvents = {
    .post = PostNothing,
    .postActive = PostNothing,
    .isPlayback = Playback,
};

uint32_t Counter() {
    return s_counter;
}
void Sink(MsgConn*) {}
const GcGameServices s_gameServices = {
    .perfCounter = Counter,
    .trackSink = Sink,
};

// A game request waiting for its result (message 10).
class WaitingTrans final : public GcTrans {
  public:
    WaitingTrans() : GcTrans(TRANS_KIND_NET | TRANS_KIND_GAME | 99, GC_PROTOCOL_GAME) {}
    int Start() override { return 1; }
    void Send() override {}
    void Complete() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::KeyServer& keys = qvfuzz::StartKeyServer();
    qvfuzz::Input in(data, size);
    const uint32_t piece = 1 + in.U8();
    s_counter = in.U8();
    const uint32_t closing = in.U8();

    GcConnEventInstall(&s_connEvents);
    GcEventInstall(&s_events);
    GcInstallTransServices();
    GcGameInstall(&s_gameServices);
    GcSetKeyParams(&keys.params);
    GcGameRegister();
    {
        qvfuzz::ServerEnd server(keys, GcGameNotify);
        GcTransSetLastId(0);
        NetAddr addr{};
        NetAddrSet(&addr, 0x7F000001, 1);
        GcGameTravel(1, 2, addr, 4, 5, 6); // request 1
        if (server.Connect(GC_PROTOCOL_GAME) && GcGetGameConn()) {
            GcTransUpdateAll(); // the travel completes
            new WaitingTrans;   // requests 2 and 3
            new WaitingTrans;
            GcTransUpdateAll();
            const bool open = server.SendPieces(in, piece, [] { GcTransUpdateAll(); });
            if (open && closing & 1)
                server.Report(GC_NOTIFY_ERROR);
            if (closing & 2)
                GcDisconnectGame();
        }
    }
    GcTransUpdateAll();
    GcTransDestroyAll();
    GcGameUnregister();
    GcGameResetForTest();
    GcSetKeyParams(nullptr);
    GcGameInstall(nullptr);
    MsgChannelListDestroy();
    return 0;
}
