/*
 * Runs the one game connection through file-level state that the transaction layer, the socket
 * notifications and the message handlers share. GcGameTravel queues a GcTravelTrans, whose Start
 * passes the connect header to GcGameConnect; GcGameNotify then creates the MsgConn, and
 * GcGameOnConnect finishes the transaction and hands the connection to the sink. Incoming messages
 * reach the handlers that GcGameRegister installs, so it has to run before a travel. Leaving goes
 * through GcDisconnectGame, and the closed notification resets the state for the next travel.
 */
#include "net/cli/gcgame.h"

#include <atomic>
#include <cstring>
#include <string.h>

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgcrypt.h"
#include "net/proto/protoconn.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gctrans.h"

namespace {

MsgConn* s_gameConn;
// The first error wins: the code that reports one writes only while this is zero. GcGameConnect
// clears it, and closing does not, so the cause can still be read after the connection is gone.
uint32_t s_gameError;
uint32_t s_gameConnId;
// Held from GcGameConnect until the connect fails or the connection closes, not just until the
// connect succeeds.
uint32_t s_transId;
bool s_gameConnected;
// True from a finished connect until the leave message is sent, which keeps that message to one
// per connection.
bool s_leavePending;
bool s_closeTimerSet;
// Newest sample first; a zero entry marks the end of the filled part.
uint32_t s_pingHistory[GC_PING_SAMPLES];

// Until the assembly installs the renderer's counter and the agents' sink, the frame rate reads
// 0 (the server is told 40 ms a frame) and the movement track goes nowhere; each says so once.
std::atomic<bool> s_gameNoCounter{false}, s_gameNoSink{false};
uint32_t GcGameNullPerfCounter() {
    if (UpcallFirstMiss(&s_gameNoCounter))
        LogMissingService("GcGame: no frame-rate counter");
    return 0;
}
void GcGameNullTrackSink(MsgConn*) {
    if (UpcallFirstMiss(&s_gameNoSink))
        LogMissingService("GcGame: no movement-track sink");
}
constexpr GcGameServices NULL_SERVICES = {
    .perfCounter = GcGameNullPerfCounter,
    .trackSink = GcGameNullTrackSink,
};
// Constant-initialised, so a call made during static construction already finds the null services.
constinit CUpcall<GcGameServices> s_services(&NULL_SERVICES);

// Copies with memcpy because a record field need not be aligned for a uint32_t. The handlers read
// their fields from offset 4 onwards.
uint32_t Load32(const void* record, uint32_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}

class GcTravelTrans final : public GcTrans {
  public:
    GcTravelTrans() : GcTrans(GC_TRANS_KIND_TRAVEL, GC_PROTOCOL_GAME) {}

    int Start() override {
        // GcGameConnect asserts that no transaction id is held, so a travel requested during a
        // game cannot connect until the old connection has closed.
        if (GcIsGameConnecting())
            return 0;
        // Samples from the previous server must not enter the new one's average.
        memset(s_pingHistory, 0, sizeof(s_pingHistory));
        GcGameConnectHeader header{};
        header.word = GC_GAME_CONNECT_WORD;
        header.build = GetBuildId();
        header.programId = GetProgramId();
        header.arg1 = m_first;
        header.arg2 = m_second;
        header.arg4 = m_fourth;
        GcGetGameEntryValue(header.gameEntryValue);
        GcGetCurrentCharacterId(header.characterId);
        header.arg5 = m_fifth;
        header.arg6 = m_sixth;
        GcGameConnect(m_id, m_addr, sizeof(header), &header);
        return 1;
    }
    // Nothing to send: the request travels in the connect header.
    void Send() override {}
    void Complete() override {
        // Positional initialisation, so the order must match GcTravelResult. The arguments are
        // echoed so that the receiver knows which travel ended.
        GcTravelResult result{m_error, m_first, m_second, m_addr, m_fourth, m_fifth, m_sixth};
        GcPost(GC_APP_MSG_GAME_TRAVEL, &result, sizeof(result));
    }

    uint32_t m_first = 0;
    uint32_t m_second = 0;
    NetAddr m_addr{};
    uint32_t m_fourth = 0;
    uint32_t m_fifth = 0;
    uint32_t m_sixth = 0;
};

void CloseTimer(const EventHdr*, const void*) {
    GcConnClose(GC_PROTOCOL_GAME);
    s_closeTimerSet = false;
}

bool OnTransResult(const void* record, uintptr_t) {
    GcTransFinish(Load32(record, 4), Load32(record, 8));
    return true;
}

// The server's reason for dropping the client; the connection ends here.
bool OnDisconnectReason(const void* record, uintptr_t) {
    // Stored before returning false drops the connection, so the error notification that follows
    // reports this reason instead of GC_ERROR_SESSION_LOST.
    if (!s_gameError)
        s_gameError = Load32(record, 4);
    return false;
}

bool OnPerfQuery(const void*, uintptr_t) {
    const uint32_t counter = s_services.Get().perfCounter();
    // Integer division: a counter of 16 gives 1000 / 16 = 62, and 0 takes the fixed 40 instead of
    // dividing by zero. Numbers differ by direction: outgoing 11 is this answer, incoming 11 the
    // disconnect reason.
    const uintptr_t words[] = {11, counter ? 1000 / counter : 40};
    if (s_gameConn)
        MsgConnSendWords(s_gameConn, words, 2);
    return true;
}

bool OnPingSample(const void* record, uintptr_t) {
    const uint32_t ms = Load32(record, 4);
    if (ms <= GC_PING_MAX_MS) {
        // The ranges overlap, hence memmove; the oldest sample falls off the end.
        memmove(s_pingHistory + 1, s_pingHistory, sizeof(s_pingHistory) - sizeof(uint32_t));
        s_pingHistory[0] = ms;
    }
    GcPost(GC_APP_MSG_PING_SAMPLE, nullptr, 0);
    return true;
}

// {value1, value2, text1 (256), text2 (256)}
bool OnNotice(const void* record, uintptr_t) {
    constexpr uint32_t TEXT_CHARS = 256;
    const uint8_t* r = static_cast<const uint8_t*>(record);
    GcNotice notice{};
    notice.value1 = Load32(record, 4);
    notice.value2 = Load32(record, 8);
    // Each text is 512 bytes on the wire, so they start at 12 and 524. They fill only half of the
    // GcNotice arrays, and the terminators below cut a text that uses all 256 characters to 255.
    memcpy(notice.text1, r + 12, TEXT_CHARS * sizeof(char16_t));
    memcpy(notice.text2, r + 12 + TEXT_CHARS * sizeof(char16_t), TEXT_CHARS * sizeof(char16_t));
    notice.text1[TEXT_CHARS - 1] = 0;
    notice.text2[TEXT_CHARS - 1] = 0;
    GcPost(GC_APP_MSG_NOTICE, &notice, sizeof(notice));
    return true;
}

} // namespace

void GcGameRegister() {
    ProtoConnRegister();
    ProtoConnSetHandler(10, OnTransResult);
    ProtoConnSetHandler(11, OnDisconnectReason);
    ProtoConnSetHandler(12, OnPerfQuery);
    ProtoConnSetHandler(13, OnPingSample);
    ProtoConnSetHandler(14, OnNotice);
    GcConnSetNotifyProc(GC_PROTOCOL_GAME, GcGameNotify);
}

void GcGameUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
}

void GcGameTravel(uint32_t first, uint32_t second, const NetAddr& addr, uint32_t fourth,
                  uint32_t fifth, uint32_t sixth) {
    GcTransCancel(TRANS_KIND_GAME | TRANS_CANCEL_CLOSE_GAME);
    auto* trans = new GcTravelTrans;
    trans->m_first = first;
    trans->m_second = second;
    trans->m_addr = addr;
    trans->m_fourth = fourth;
    trans->m_fifth = fifth;
    trans->m_sixth = sixth;
    // The fields must be set by now, since this call can run Start, which reads them.
    GcTransUpdateAll();
}

void GcGameConnect(uint32_t transId, const NetAddr& addr, uint32_t bytes, const void* header) {
    ASSERTMSG(!s_transId, "!s_transId");
    s_transId = transId;
    s_gameError = 0;
    GcConnGameConnect(GC_PROTOCOL_GAME, addr, header, bytes);
}

int GcGameNotify(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data, uintptr_t*) {
    switch (code) {
    case GC_NOTIFY_CONNECT_FAILED:
        if (!s_gameError)
            s_gameError = GC_ERROR_GAME_CONNECT;
        s_transId = 0;
        return 0;
    case GC_NOTIFY_CONNECTED: {
        // An error already set, for example by GcDisconnectGame during the connect, refuses the
        // late connection.
        if (s_gameError || s_gameConn || bytes < sizeof(GcConnectedRecord) || !data)
            return 0;
        GcConnectedRecord connected;
        memcpy(&connected, data, sizeof(connected));
        uint32_t paramBytes = 0;
        const MsgKeyParams* params = GcGetKeyParams(&paramBytes);
        s_gameConn = MsgConnCreate(socket, MSG_CHANNEL_GAME, GcGameOnConnect, paramBytes, params,
                                   sizeof(connected.seed), connected.seed);
        // Wiped after MsgConnCreate has used it and before the failure return; unlike memset,
        // explicit_bzero is not optimised away.
        explicit_bzero(connected.seed, sizeof(connected.seed));
        if (!s_gameConn)
            return 0;
        s_gameConnId = connected.connId;
        return 1;
    }
    case GC_NOTIFY_ERROR:
        if (!s_gameError)
            s_gameError = GC_ERROR_SESSION_LOST;
        // Posted only for a connection that GcGameOnConnect had completed.
        if (s_gameConnected)
            GcPost(GC_APP_MSG_GAME_CONN_ERROR, &s_gameError, sizeof(s_gameError));
        return 0;
    case GC_NOTIFY_CLOSED:
        if (s_gameConn)
            MsgConnDestroy(s_gameConn, false, 0);
        s_gameConn = nullptr;
        s_gameConnId = 0;
        s_transId = 0;
        s_gameConnected = false;
        s_leavePending = false;
        // A timer left running would close the next connection.
        if (s_closeTimerSet)
            GcKillTimer(CloseTimer, 0);
        s_closeTimerSet = false;
        s_services.Get().trackSink(nullptr);
        return 0;
    case GC_NOTIFY_DATA:
        return s_gameConn && MsgConnReceive(s_gameConn, data, bytes, 0) ? 1 : 0;
    default:
        ErrAssertFail("No valid case for switch variable 'code'", __FILE__, __LINE__);
    }
}

int GcGameOnConnect(uintptr_t, uint32_t error) {
    if (!GcTransFinish(s_transId, error) || !s_gameConn)
        return 0;
    // Small messages then go out without waiting for earlier ones to be acknowledged.
    MsgConnSetNagle(s_gameConn, false);
    MsgConnSetQueue(s_gameConn, GcGetMsgQueue());
    s_gameConnected = true;
    s_leavePending = true;
    s_services.Get().trackSink(s_gameConn);
    return 1;
}

void GcDisconnectGame() {
    if (!s_gameError)
        s_gameError = GC_GAME_ERROR_CLOSED;
    if (s_leavePending) {
        s_leavePending = false;
        if (s_gameConn) {
            const uintptr_t words[] = {9};
            MsgConnSendWords(s_gameConn, words, 1);
            // Flushed so that the leave message goes out before the grace period starts.
            MsgConnFlush(s_gameConn);
        }
    }
    // Also covers a connect still under way: with no MsgConn there is nobody to wait for, so it
    // closes at once.
    if (!s_gameConn) {
        GcConnClose(GC_PROTOCOL_GAME);
        return;
    }
    if (!s_closeTimerSet) {
        GcSetTimer(GC_GAME_CLOSE_SECONDS, CloseTimer, 0);
        s_closeTimerSet = true;
    }
}

void GcEndGame(uint32_t error) {
    // Must precede GcDisconnectGame, which would otherwise store GC_GAME_ERROR_CLOSED.
    if (!s_gameError)
        s_gameError = error;
    GcDisconnectGame();
}

MsgConn* GcGetGameConn() {
    return s_gameConn;
}

uint32_t GcGameError() {
    return s_gameError;
}

bool GcIsGameConnecting() {
    return s_transId != 0;
}

void GcGetPing(uint32_t* last, uint32_t* average) {
    ASSERT(last && average);
    *last = s_pingHistory[0];
    // Averages only the filled entries: 150 and 250 give 400 / 2 = 200. Ten samples of at most
    // 5000 cannot overflow the sum.
    uint32_t sum = 0, count = 0;
    while (count < GC_PING_SAMPLES && s_pingHistory[count])
        sum += s_pingHistory[count++];
    *average = count ? sum / count : 0;
}

void GcGameInstall(const GcGameServices* services) {
    s_services.Install(services);
}

void GcGameResetForTest() {
    if (s_gameConn)
        MsgConnDestroy(s_gameConn, false, 0);
    s_gameConn = nullptr;
    s_gameError = 0;
    s_gameConnId = 0;
    s_transId = 0;
    s_gameConnected = false;
    s_leavePending = false;
    s_closeTimerSet = false;
    memset(s_pingHistory, 0, sizeof(s_pingHistory));
}
