// The authentication session end to end: a session object made as the connection layer makes
// one, its connection's handshake answered, then hostile server bytes enciphered with the
// session's key and fed in pieces through the connection's framing and deciphering, the
// channel's decoding, the session's and the account layer's handlers, and the replies to two
// transactions left waiting.
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "fuzz_input.h"
#include "fuzz_msgconn.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gctrans.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgcrypt.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool Post(uint32_t, const void*, uint32_t) {
    return true;
}
const GcEventProcs s_events = {
    .post = Post,
    .setTimer = qvfuzz::IgnoreSetTimer,
    .killTimer = qvfuzz::IgnoreKillTimer,
};

uint32_t AuthReady(uint32_t* session) {
    *session = 1;
    return 0;
}
uint32_t GameError() {
    return 0;
}
void AuthConnect() {}
bool LoggedIn() {
    return true;
}
void DisconnectGame() {}
const GcTransServices s_services = {
    .authCheckReady = AuthReady,
    .gameError = GameError,
    .authConnect = AuthConnect,
    .loggedIn = LoggedIn,
    .disconnectGame = DisconnectGame,
    .post = Post,
    .setTimer = qvfuzz::IgnoreSetTimer,
    .killTimer = qvfuzz::IgnoreKillTimer,
};

// A request waiting for its reply.
class WaitingTrans final : public GcTrans {
  public:
    WaitingTrans() : GcTrans(TRANS_KIND_NET | 99, GC_PROTOCOL_AUTH) {}
    void Send() override {
        const uintptr_t words[] = {23, m_id};
        GcAuthSendWords(words, 2);
    }
    void Complete() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qvfuzz::KeyServer& s_server = []() -> qvfuzz::KeyServer& {
        ExeDiskInstall(&archtest::MemDiskProcs());
        FileSetDefaultArchive(
            ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
        return qvfuzz::StartKeyServer();
    }();

    GcEventInstall(&s_events);
    GcTransInstall(&s_services);
    GcSetKeyParams(&s_server.params);
    GcAuthRegister();
    GcAccountInstallHandlers();
    {
        qvfuzz::ServerEnd server(s_server, GcAuthNotify);
        // A session-ready message first, so that the requests can go out and wait.
        const uint8_t ready[] = {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (server.Connect(GC_PROTOCOL_AUTH) && server.Send(ready, sizeof(ready))) {
            GcTransSetLastId(0);
            new WaitingTrans;
            new WaitingTrans;
            GcTransUpdateAll();
            GcTransUpdateAll();

            qvfuzz::Input in(data, size);
            const uint32_t piece = 1 + in.U8();
            server.SendPieces(in, piece, [] { GcTransUpdateAll(); });
        }
    }
    GcTransDestroyAll();
    GcAuthUnregister();
    GcAuthResetForTest();
    GcAccountResetForTest();
    MsgChannelListDestroy();
    return 0;
}
