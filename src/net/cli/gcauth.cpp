/*
 * Runs the client's conversation with the authentication server over an enciphered message
 * connection. GcAuthNotify turns socket events into sessions: a connect creates one, and data goes
 * to MsgConnReceive with the session as the param that the handlers set in GcAuthRegister cast
 * back. A session starts as connecting and becomes s_authSession when a session-ready message
 * arrives while no other is ready; the keep-alive and the commands send on it. On an error or
 * close SessionError runs first and FreeSession last, so neither s_authSession nor the timer
 * outlives the memory. Language, chat-filter checksum, machine identifier and system description
 * belong to the module and survive a session.
 */
#include "net/cli/gcauth.h"

#include <bit>
#include <cstring>
#include <string.h>

#include "base/compress/compress.h"
#include "os/clock.h"
#include "os/survey.h"
#include "os/systime.h"
#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgcrypt.h"
#include "net/proto/protoauth.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gctrans.h"

namespace {

// One connection to the server. Its address sits in the notify slot and it is linked in
// s_sessionList; FreeSession deletes it. Several can be connecting at once, but s_authSession
// names at most one as ready.
struct GcAuthSession {
    uint32_t m_connId;
    CLink m_link;
    CIoSocket* m_socket;
    MsgConn* m_msgConn;
    uint32_t m_challenge;
    uint32_t m_flags;
    // Collects the head and the compressed bytes across pieces until the empty piece comes.
    CArray<uint8_t> m_fileBuffer{256};
    bool m_fileOverflow; // more than a chat-filter transfer can hold arrived
};

// {u32 size, u32 CRC-32} before the compressed chat-filter file.
constexpr uint32_t FILTER_HEAD_BYTES = 8;
// Nothing longer can be a valid transfer: the compressed data is never longer than the file.
constexpr uint32_t FILTER_BUFFER_MAX = FILTER_HEAD_BYTES + GC_CHAT_FILTER_MAX_BYTES;
// Counts the terminating zero, so at most 31 characters of a name go out.
constexpr uint32_t HELLO_NAME_CHARS = 32;
constexpr uint32_t KEEPALIVE_BITS = 0x42F00001; // a hair over 120 seconds

// GUID_FAILED is remembered like GUID_READ: the identifier stays all zero and is not tried again
// before a reset.
enum MachineState { GUID_UNKNOWN, GUID_READ, GUID_FAILED };

struct HelloRecord {
    uint32_t id;
    char16_t userName[HELLO_NAME_CHARS];
    char16_t computerName[HELLO_NAME_CHARS];
};
// 4 + 32 * 2 + 32 * 2 = 132. The struct is sent as raw memory, so padding would change the
// message.
static_assert(sizeof(HelloRecord) == 132);

// Borrowed pointer to the ready session; the list and the notify slot keep the session itself
// reachable.
GcAuthSession* s_authSession;
CList<GcAuthSession> s_sessionList{LINK_OFFSET(GcAuthSession, m_link)};
// Equals the number of sessions that carry AUTH_FLAG_CONNECTING; flag and count must change
// together.
uint32_t s_connectingCount;
uint32_t s_language;
HFile s_chatFilterFile;
uint32_t s_chatFilterCrc;
uint32_t s_chatFilterState = NET_PENDING;
uint32_t s_authStatus = 0xFFFFFFFF;
uint32_t s_authStatusError = NET_PENDING;
uint8_t s_machineGuid[GC_GUID_BYTES];
MachineState s_machineState = GUID_UNKNOWN;
uint8_t s_sysInfo[OS_SYSTEM_INFO_BYTES];
bool s_sysInfoFilled;
MsgQueue* s_queue;
GcAuthRecordProc s_accountReplyProc;
const MsgKeyParams* s_keyParams;

// Copies instead of casting, so the offset needs no alignment.
uint32_t Load32(const void* record, uint32_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}

// The first word is the message number, the rest are its fields. A text or byte field travels as
// its address, which is why the words are uintptr_t.
void SendWords(GcAuthSession* session, const uintptr_t* words, uint32_t count) {
    MsgConnSendWords(session->m_msgConn, words, count);
}

void GcAuthKeepAlive(const EventHdr*, const void* data);

// The timer is found by procedure and connection id, so it must be killed while s_authSession can
// still be read.
void StopReady() {
    if (!s_authSession)
        return;
    GcKillTimer(GcAuthKeepAlive, s_authSession->m_connId);
    s_authSession = nullptr;
}

void EndConnecting(GcAuthSession* session) {
    // Both OnSessionReady and SessionError come here. Without the test a second call would take
    // the unsigned count below zero and leave GcAuthCheckReady at NET_PENDING.
    if (!(session->m_flags & AUTH_FLAG_CONNECTING))
        return;
    session->m_flags &= ~AUTH_FLAG_CONNECTING;
    --s_connectingCount;
}

// The session failed: it is no longer ready, and a lost log-in is reported once.
void SessionError(GcAuthSession* session, bool report) {
    // A session can pass here twice, for an error and then for its close. Each step tests and
    // clears its own state, so the second pass changes nothing.
    EndConnecting(session);
    if (session == s_authSession)
        StopReady();
    if (session->m_flags & AUTH_FLAG_LOGGED_IN) {
        session->m_flags &= ~AUTH_FLAG_LOGGED_IN;
        if (report) {
            LogMsg(LOG_DEBUG, "Login server connection lost");
            // Tells the application what is left after the loss: 1 when a character is still
            // logged in, 0 when nothing is.
            const uint32_t state = GcIsCharacterLoggedIn() ? 1 : 0;
            GcPost(GC_APP_MSG_LOGGED_IN, &state, sizeof(state));
        }
    }
}

void FreeSession(GcAuthSession* session) {
    if (session->m_msgConn)
        MsgConnDestroy(session->m_msgConn, false, 0);
    session->m_fileBuffer.Reallocate(0, 0);
    delete session;
}

// Sends one message and sets the timer for the next. When no session is ready it returns before
// that, which ends the chain.
void GcAuthKeepAlive(const EventHdr*, const void* data) {
    uint32_t param = 0;
    if (data)
        memcpy(&param, data, sizeof(param));
    if (!s_authSession)
        return;
    // The low bit is forced on, so the value is odd and never 0: 5000 goes out as 5001.
    const uintptr_t words[] = {0, uintptr_t(TimeGetMs() | 1)};
    SendWords(s_authSession, words, 2);
    GcSetTimer(std::bit_cast<float>(KEEPALIVE_BITS), GcAuthKeepAlive, param);
}

void StartKeepAlive(GcAuthSession* session) {
    const uint32_t param = session->m_connId;
    // Calling the timer procedure directly sends the first message at once and starts the timer
    // through the same code.
    GcAuthKeepAlive(nullptr, &param);
}

// The CRC-32 of the chat-filter file as it was at start-up; the handle is closed after.
void ReadChatFilterCrc() {
    // For a later session the handle is already null, so the checksum of the first read, or of a
    // transfer since, is kept.
    if (!s_chatFilterFile)
        return;
    uint32_t bytes = 0;
    void* data = FileLock(s_chatFilterFile, &bytes);
    s_chatFilterCrc = data ? CrcCompute(0, data, bytes) : 0;
    if (data)
        FileUnlock(s_chatFilterFile, data);
    HandleClose(s_chatFilterFile);
    s_chatFilterFile = nullptr;
}

// Session ready: challenge, status, two values the client does not use.
bool OnSessionReady(const void* record, uintptr_t param) {
    auto* session = reinterpret_cast<GcAuthSession*>(param);
    session->m_challenge = Load32(record, 4);
    // Once a session is ready, further messages of this kind change only the challenge and the
    // status. s_authSession must be set before StartKeepAlive, which sends on it, and the checksum
    // must be read before message 35 carries it.
    if (!s_authSession) {
        s_authSession = session;
        StartKeepAlive(session);
        ReadChatFilterCrc();
        const uintptr_t words[] = {35, s_chatFilterCrc};
        SendWords(session, words, 2);
        EndConnecting(session);
    }
    s_authStatus = Load32(record, 8);
    s_authStatusError = 0;
    GcPost(GC_APP_MSG_AUTH_STATUS, &s_authStatus, sizeof(s_authStatus));
    return true;
}

bool OnTransResult(const void* record, uintptr_t) {
    GcTransFinish(Load32(record, 4), Load32(record, 8));
    return true;
}

// Gives null for an unknown id and for a request that no longer waits, so a late reply is dropped
// without ending the session.
GcTrans* FindWaiting(uint32_t id) {
    GcTrans* trans = GcTransFind(id);
    return trans && trans->m_state == TRANS_STATE_WAIT ? trans : nullptr;
}

bool OnTransText(const void* record, uintptr_t) {
    constexpr uint32_t TEXT_CHARS = 2048;
    if (GcTrans* trans = FindWaiting(Load32(record, 4))) {
        char16_t text[TEXT_CHARS];
        // The decoded record holds the text at its full width of 2048 characters, so the whole
        // field is copied. The last one is then overwritten with zero, leaving at most 2047.
        memcpy(text, static_cast<const uint8_t*>(record) + 8, sizeof(text));
        text[TEXT_CHARS - 1] = 0;
        trans->OnText(text);
    }
    return true;
}

// {id, value, address, error}
bool OnTransAddress(const void* record, uintptr_t) {
    // Offsets: id 4, value 8, address 12, error 36, since the address takes 24 bytes. Once the
    // state is TRANS_STATE_DONE, FindWaiting no longer returns the request and a repeated reply is
    // ignored.
    if (GcTrans* trans = FindWaiting(Load32(record, 4))) {
        NetAddr addr;
        memcpy(&addr, static_cast<const uint8_t*>(record) + 12, sizeof(addr));
        trans->OnAddress(addr, Load32(record, 8));
        trans->m_state = TRANS_STATE_DONE;
        trans->m_error = Load32(record, 36);
    }
    return true;
}

void FillSysInfo() {
    if (s_sysInfoFilled)
        return;
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    OsSystemInfoWrite(info, s_sysInfo);
    s_sysInfoFilled = true;
}

bool OnAccountReply(const void* record, uintptr_t param) {
    auto* session = reinterpret_cast<GcAuthSession*>(param);
    if (s_accountReplyProc)
        s_accountReplyProc(record);
    // The flag belongs to the session, so each new connection reports the machine once, while
    // FillSysInfo gathers the data only the first time.
    if (!(session->m_flags & AUTH_FLAG_SYSINFO_SENT)) {
        session->m_flags |= AUTH_FLAG_SYSINFO_SENT;
        FillSysInfo();
        uint8_t guid[GC_GUID_BYTES];
        GcGetMachineGuid(guid);
        const uintptr_t words[] = {15, OS_SYSTEM_INFO_BYTES, reinterpret_cast<uintptr_t>(s_sysInfo),
                                   reinterpret_cast<uintptr_t>(guid)};
        SendWords(session, words, 4);
    }
    // Set by every account reply, so a reply after GcAuthLogout logs the session in again.
    session->m_flags |= AUTH_FLAG_LOGGED_IN;
    return true;
}

// The transfer ended: keep the file only when it decompresses to its stated size and CRC.
void FinishChatFilter(GcAuthSession* session) {
    CArray<uint8_t>& buffer = session->m_fileBuffer;
    if (session->m_fileOverflow) {
        LogMsg(LOG_ERROR, "Chat filter transfer too long");
    } else if (buffer.Count() >= FILTER_HEAD_BYTES) {
        const uint32_t size = Load32(buffer.Ptr(), 0);
        const uint32_t crc = Load32(buffer.Ptr(), 4);
        const uint8_t* packed = buffer.Ptr() + FILTER_HEAD_BYTES;
        const uint32_t packedBytes = buffer.Count() - FILTER_HEAD_BYTES;
        // The decompressor takes no more input than output.
        if (size <= GC_CHAT_FILTER_MAX_BYTES && packedBytes <= size) {
            CArray<uint8_t> file(256);
            file.SetCount(size);
            // An empty file bypasses the decompressor and is accepted only with no data behind the
            // head. Its checksum must then be 0, the CRC-32 of no bytes.
            const bool ok = size == 0
                                ? packedBytes == 0
                                : CmpDecompress(file.Ptr(), size, packed, packedBytes, nullptr, 0);
            if (ok && CrcCompute(0, file.Ptr(), size) == crc) {
                if (size) {
                    if (HFile out =
                            FileOpenById(GC_CHAT_FILTER_FILE_ID, FILE_OPEN_WRITE, nullptr)) {
                        FileWrite(out, file.Ptr(), size);
                        HandleClose(out);
                    }
                } else {
                    ArchiveDeleteFile(nullptr, GC_CHAT_FILTER_FILE_ID);
                }
                s_chatFilterCrc = crc;
            }
        }
    }
    // Reached by rejected transfers too: the state and the message say that the exchange ended,
    // not that the file changed.
    s_chatFilterState = 0;
    GcPost(GC_APP_MSG_CHAT_FILTER_READY, nullptr, 0);
    buffer.Reallocate(0, 0);
    session->m_fileOverflow = false;
}

// One piece of the chat-filter file: {u32 count, bytes}.
bool OnChatFilterPiece(const void* record, uintptr_t param) {
    auto* session = reinterpret_cast<GcAuthSession*>(param);
    const uint32_t bytes = Load32(record, 4);
    if (!bytes) {
        FinishChatFilter(session);
        return true;
    }
    CArray<uint8_t>& buffer = session->m_fileBuffer;
    // The buffer never exceeds the maximum, so the subtraction cannot wrap, while adding a huge
    // count could. With 32,776 allowed, eight pieces of 4096 leave room for 8 bytes and a ninth
    // overflows.
    if (session->m_fileOverflow || bytes > FILTER_BUFFER_MAX - buffer.Count()) {
        session->m_fileOverflow = true;
        buffer.Reallocate(0, 0);
        // Later pieces are dropped as well, until the empty one resets the flag. True is returned
        // all the same, so the connection goes on.
        return true;
    }
    const uint32_t at = buffer.Count();
    buffer.SetCount(at + bytes);
    memcpy(buffer.Ptr() + at, static_cast<const uint8_t*>(record) + 8, bytes);
    return true;
}

void ReadMachineGuid() {
    char16_t name[257] = {};
    OsGetComputerName(257, name);
    const uint32_t hash = StrHashI(name, 256);
    // Stays 0 when there is no record or one of the wrong size, so the new record starts at count
    // 1.
    uint32_t prevCount = 0;
    if (HFile file = FileOpenById(nullptr, GC_MACHINE_FILE_ID, GC_MACHINE_GUID_STREAM,
                                  FILE_OPEN_READ, nullptr)) {
        uint32_t bytes = 0;
        void* data = FileLock(file, &bytes);
        bool use = false;
        if (data && bytes == sizeof(GcMachineRecord)) {
            GcMachineRecord rec;
            memcpy(&rec, data, sizeof(rec));
            prevCount = rec.createCount;
            // A changed computer name gets a new identifier only while the count is 1 or 2. Counts
            // go 1, 2, 3 over two renames; from 3 on the stored identifier is kept whatever the
            // name.
            if (rec.nameHash == hash || rec.createCount > 2) {
                memcpy(s_machineGuid, rec.guid, GC_GUID_BYTES);
                use = true;
            }
        }
        if (data)
            FileUnlock(file, data);
        // Closed before the same stream is opened for writing below.
        HandleClose(file);
        if (use) {
            s_machineState = GUID_READ;
            return;
        }
    }
    GcMachineRecord rec;
    // Nothing is stored on failure, so the next run of the program tries again.
    if (!OsCreateGuid(rec.guid)) {
        memset(s_machineGuid, 0, GC_GUID_BYTES);
        s_machineState = GUID_FAILED;
        return;
    }
    rec.createCount = prevCount + 1;
    rec.nameHash = hash;
    memcpy(s_machineGuid, rec.guid, GC_GUID_BYTES);
    // Set before the write, so this run keeps its identifier even when the file cannot be opened.
    s_machineState = GUID_READ;
    if (HFile file = FileOpenById(nullptr, GC_MACHINE_FILE_ID, GC_MACHINE_GUID_STREAM,
                                  FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, &rec, sizeof(rec));
        HandleClose(file);
    }
}

void SendHello(GcAuthSession* session) {
    // Zeroed because all 132 bytes are sent, including those behind a short name.
    HelloRecord hello{};
    hello.id = 1;
    OsGetUserName(HELLO_NAME_CHARS, hello.userName);
    OsGetComputerName(HELLO_NAME_CHARS, hello.computerName);
    hello.userName[HELLO_NAME_CHARS - 1] = 0;
    hello.computerName[HELLO_NAME_CHARS - 1] = 0;
    MsgConnSend(session->m_msgConn, sizeof(hello), &hello);
}

uint32_t ReadyError() {
    uint32_t session = 0;
    return GcAuthCheckReady(&session);
}

} // namespace

void GcAuthRegister() {
    ProtoAuthRegister();
    // These are the numbers of received messages. The same number can be another message when
    // sent: 17 is the account reply here, but GcAuthCommand17 also sends a 17.
    ProtoAuthSetHandler(1, OnSessionReady);
    ProtoAuthSetHandler(3, OnTransResult);
    ProtoAuthSetHandler(4, OnTransText);
    ProtoAuthSetHandler(8, OnTransAddress);
    ProtoAuthSetHandler(17, OnAccountReply);
    ProtoAuthSetHandler(23, OnChatFilterPiece);
    GcConnSetNotifyProc(GC_PROTOCOL_AUTH, GcAuthNotify);
    s_chatFilterFile = FileOpenById(GC_CHAT_FILTER_FILE_ID, FILE_OPEN_READ, nullptr);
}

void GcAuthUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_AUTH, nullptr);
    s_chatFilterFile = HandleCloseSafe(s_chatFilterFile);
}

int GcAuthNotify(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
                 uintptr_t* slot) {
    // The slot is storage the caller keeps for the connection: the connect puts the session there
    // and later codes read it back.
    auto* session = slot ? reinterpret_cast<GcAuthSession*>(*slot) : nullptr;
    switch (code) {
    case GC_NOTIFY_CONNECT_FAILED:
        GcSaveAuthAddr(NetAddr{});
        return 0;
    case GC_NOTIFY_CONNECTED: {
        if (s_authSession || bytes < sizeof(GcConnectedRecord) || !data)
            return 0;
        GcConnectedRecord connected;
        memcpy(&connected, data, sizeof(connected));
        uint32_t paramBytes = 0;
        const MsgKeyParams* params = GcGetKeyParams(&paramBytes);
        MsgConn* conn = MsgConnCreate(socket, MSG_CHANNEL_AUTH, GcAuthOnConnect, paramBytes, params,
                                      sizeof(connected.seed), connected.seed);
        // Only the local copy is wiped, after MsgConnCreate has used it and also when that failed.
        // Unlike memset, explicit_bzero is not optimized away.
        explicit_bzero(connected.seed, sizeof(connected.seed));
        if (!conn)
            return 0;
        auto* created = new GcAuthSession;
        created->m_connId = connected.connId;
        created->m_socket = socket;
        created->m_msgConn = conn;
        created->m_challenge = 0;
        created->m_fileOverflow = false;
        s_sessionList.LinkTail(created);
        ++s_connectingCount;
        created->m_flags = AUTH_FLAG_CONNECTING;
        *slot = reinterpret_cast<uintptr_t>(created);
        GcSaveAuthAddr(connected.addr);
        return 1;
    }
    case GC_NOTIFY_ERROR:
        if (session)
            SessionError(session, true);
        return 0;
    case GC_NOTIFY_CLOSED:
        if (session) {
            // The slot is cleared before the memory goes, so a later code finds no session. This
            // pass does not report a lost log-in; GC_NOTIFY_ERROR does.
            SessionError(session, false);
            *slot = 0;
            FreeSession(session);
        }
        return 0;
    case GC_NOTIFY_DATA:
        if (!session)
            return 0;
        if (!MsgConnReceive(session->m_msgConn, data, bytes,
                            reinterpret_cast<uintptr_t>(session))) {
            // The session is ended but not freed here, because the slot still points to it until
            // GC_NOTIFY_CLOSED.
            SessionError(session, true);
            return 0;
        }
        return 1;
    default:
        ErrAssertFail("No valid case for switch variable 'code'", __FILE__, __LINE__);
    }
}

int GcAuthOnConnect(uintptr_t param, uint32_t error) {
    auto* session = reinterpret_cast<GcAuthSession*>(param);
    if (error || !session)
        return 0;
    SendHello(session);
    uint8_t guid[GC_GUID_BYTES];
    GcGetMachineGuid(guid);
    const uintptr_t version[] = {2, GC_BUILD_NUMBER, reinterpret_cast<uintptr_t>(guid)};
    SendWords(session, version, 3);
    // 0 means that no language was set, and then message 22 is left out.
    if (s_language) {
        const uintptr_t language[] = {22, s_language};
        SendWords(session, language, 2);
    }
    MsgConnFlush(session->m_msgConn);
    MsgConnSetNagle(session->m_msgConn, false);
    MsgConnSetQueue(session->m_msgConn, s_queue);
    return 1;
}

uint32_t GcAuthCheckReady(uint32_t* session) {
    ASSERT(session);
    if (s_authSession) {
        *session = s_authSession->m_connId;
        return 0;
    }
    *session = 0;
    if (s_connectingCount)
        return NET_PENDING;
    const uint32_t error = GcConnIdleError();
    // An idle error of 0 would tell callers that a session is ready, and they would then use a
    // null s_authSession.
    ASSERTMSG(error, "error");
    return error;
}

uint32_t GcAuthIsReady() {
    return ReadyError();
}

bool GcIsLoggedIn() {
    return s_authSession && (s_authSession->m_flags & AUTH_FLAG_LOGGED_IN);
}

uint32_t GcAuthCommand38(uint32_t value) {
    if (const uint32_t error = ReadyError())
        return error;
    // Only the low byte is sent: 0x1FF goes out as 255.
    const uintptr_t words[] = {38, value & 0xFF};
    SendWords(s_authSession, words, 2);
    return 0;
}

uint32_t GcAuthCommand17(const char16_t* text) {
    if (const uint32_t error = ReadyError())
        return error;
    char16_t bounded[256];
    StrCopy(bounded, text ? text : u"", 256);
    const uintptr_t words[] = {17, reinterpret_cast<uintptr_t>(bounded)};
    SendWords(s_authSession, words, 2);
    return 0;
}

uint32_t GcSendAuthCommand14(uint32_t value) {
    if (const uint32_t error = ReadyError())
        return error;
    const uintptr_t words[] = {14, value};
    SendWords(s_authSession, words, 2);
    return 0;
}

void GcSetLanguage(uint32_t language) {
    // With no ready session the language is just stored, and GcAuthOnConnect sends it when it
    // introduces a session.
    if (language > GC_LANGUAGE_MAX || language == s_language)
        return;
    s_language = language;
    if (s_authSession) {
        const uintptr_t words[] = {22, language};
        SendWords(s_authSession, words, 2);
    }
}

uint32_t GcGetLanguage() {
    return s_language;
}

void GcAuthLogout(uint32_t value) {
    if (!s_authSession)
        return;
    const uintptr_t words[] = {13, value};
    SendWords(s_authSession, words, 2);
    // The session stays ready and its keep-alive runs on; losing the connection from now on is no
    // longer reported as a lost log-in.
    s_authSession->m_flags &= ~AUTH_FLAG_LOGGED_IN;
}

uint32_t GcGetAuthStatus(uint32_t* value) {
    ASSERT(value);
    if (const uint32_t error = ReadyError()) {
        *value = 0xFFFFFFFF;
        return error;
    }
    *value = s_authStatus;
    return s_authStatusError;
}

uint32_t GcGetChatFilterValue() {
    return s_chatFilterState;
}

void GcGetMachineGuid(uint8_t guid[GC_GUID_BYTES]) {
    ASSERTMSG(guid, "guid");
    if (s_machineState == GUID_UNKNOWN)
        ReadMachineGuid();
    memcpy(guid, s_machineGuid, GC_GUID_BYTES);
}

MsgConn* GcAuthGetConn() {
    return s_authSession ? s_authSession->m_msgConn : nullptr;
}

uint32_t GcAuthGetChallenge() {
    return s_authSession ? s_authSession->m_challenge : 0;
}

bool GcAuthSendWords(const uintptr_t* words, uint32_t count) {
    if (!s_authSession)
        return false;
    SendWords(s_authSession, words, count);
    return true;
}

void GcAuthDropReady() {
    // The connection stays open and the session stays in the list until its close. GcAuthNotify
    // accepts a new connection from here on, since it tests only s_authSession.
    StopReady();
}

void GcAuthSetAccountReplyProc(GcAuthRecordProc proc) {
    s_accountReplyProc = proc;
}

void GcAuthSetQueue(MsgQueue* queue) {
    s_queue = queue;
}

MsgQueue* GcGetMsgQueue() {
    return s_queue;
}

void GcSetKeyParams(const MsgKeyParams* params) {
    s_keyParams = params;
}

const MsgKeyParams* GcGetKeyParams(uint32_t* bytes) {
    if (s_keyParams) {
        *bytes = sizeof(MsgKeyParams);
        return s_keyParams;
    }
    return MsgGetKeyParams(bytes);
}

void GcAuthResetForTest() {
    StopReady();
    // Relies on the deletion of a session taking its link out of the list, so that Head moves on.
    while (GcAuthSession* session = s_sessionList.Head())
        FreeSession(session);
    s_connectingCount = 0;
    s_language = 0;
    s_chatFilterFile = HandleCloseSafe(s_chatFilterFile);
    s_chatFilterCrc = 0;
    s_chatFilterState = NET_PENDING;
    s_authStatus = 0xFFFFFFFF;
    s_authStatusError = NET_PENDING;
    // Makes the next GcGetMachineGuid read the archive again. The queue and the key parameters are
    // left as they were set.
    s_machineState = GUID_UNKNOWN;
    s_sysInfoFilled = false;
    s_accountReplyProc = nullptr;
}
