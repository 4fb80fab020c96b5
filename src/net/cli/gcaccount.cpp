/*
 * Keeps the client's account state in file-level variables and fills it from authentication
 * messages. A login starts in GcAccountLoginCreate; its Send clears the old state, and message
 * handlers find the waiting transaction by id and collect results in it. Message 27 marks it done,
 * and Complete copies the results into the variables before posting the login event. Other
 * messages update the state directly or post notices, and the Gc functions at the end read or set
 * it. GcInitialize installs the handlers before it connects, and GcShutdown takes everything down
 * in a fixed order.
 */
#include "net/cli/gcaccount.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#include "os/survey.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "net/gamelib/gmterritory.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/proto/protoauth.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gcgame.h"
#include "net/cli/gcportal.h"
#include "net/cli/gcrequest.h"
#include "net/cli/gctrans.h"
#include "os/param/param.h"

namespace {

constexpr uint32_t QUEUE_FLUSH_MS = 16;
// Size of the values field in a decoded record, in bytes; lengths read from a record are cut to it
// before copying.
constexpr uint32_t ACCOUNT_VALUE_BYTES = 200;
constexpr uint32_t ACCOUNT_VALUES_MAX = ACCOUNT_VALUE_BYTES / sizeof(GcAccountValue);

char16_t s_accountName[GC_ACCOUNT_NAME_CHARS];
char16_t s_loginEmail[GC_ACCOUNT_NAME_CHARS];
char16_t s_currentCharName[GC_CHAR_NAME_CHARS];
uint8_t s_currentCharId[16];
char16_t s_secondName[GC_CHAR_NAME_CHARS];
uint8_t s_gameEntryValue[16];
// A login sets both territories to the same value; GcSetTerritory afterwards changes only
// s_territory.
uint32_t s_homeTerritory;
uint32_t s_territory;
uint64_t s_accessA, s_accessB;
// Copies of the two masks after GmAccountAccessExpand; the plain pair keeps what was received.
uint64_t s_accessAExpanded, s_accessBExpanded;
uint32_t s_accountInfo;
uint32_t s_accountCount;
uint32_t s_emailStatus;
// Must stay sorted by id, because GcGetAccountValue does a binary search. Call SortValues after
// each fill.
CArray<GcAccountValue> s_accountValues;
CArray<GcCharacter> s_characters;
CArray<GcAccountRecord> s_accountRecords;
CArray<uint8_t> s_authData;
// NET_PENDING means that no data has arrived for this login, 0 that s_authData holds good data,
// and another value is the error of the last store.
uint32_t s_authDataError = NET_PENDING;
float s_serverCpu;
MsgQueue* s_queue;
// Tells GcShutdown whether GcInitialize got as far as registering the event handlers.
bool s_appHandler;

uint32_t Load32(const void* record, uint32_t offset) {
    // Copied with memcpy because a field need not be aligned for its type.
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}
uint64_t Load64(const void* record, uint32_t offset) {
    uint64_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}
// A string field of a decoded record into a buffer of `chars`, always terminated.
void LoadText(char16_t* dest, uint32_t chars, const void* record, uint32_t offset,
              uint32_t fieldChars) {
    // n must be at least 1. A field filled to its last character loses that character to the
    // terminator.
    const uint32_t n = std::min(chars, fieldChars);
    memcpy(dest, static_cast<const uint8_t*>(record) + offset, n * sizeof(char16_t));
    dest[n - 1] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!dest[i]) {
            // Clears up to the full buffer size and not just n, so no old characters stay behind
            // the text, even when the buffer is larger than the field.
            memset(dest + i, 0, (chars - i) * sizeof(char16_t));
            return;
        }
    }
}

// Finds a transaction only while it waits for a reply, so a late answer to a finished or cancelled
// one is ignored. A kindNumber of 0 accepts any kind.
GcTrans* FindWaiting(uint32_t id, uint32_t kindNumber) {
    GcTrans* trans = GcTransFind(id);
    if (!trans || trans->m_state != TRANS_STATE_WAIT)
        return nullptr;
    if (kindNumber && (trans->m_kind & TRANS_KIND_NUMBER_MASK) != kindNumber)
        return nullptr;
    return trans;
}

// Stable, so if an id occurs twice the entry received first stays first, and that is the one
// GcGetAccountValue finds.
void SortValues(CArray<GcAccountValue>* values) {
    std::stable_sort(values->begin(), values->end(),
                     [](const GcAccountValue& a, const GcAccountValue& b) { return a.id < b.id; });
}

// {u32 count, pairs} of a decoded record: at most 200 bytes, whole pairs only.
void LoadValues(CArray<GcAccountValue>* values, const void* record, uint32_t offset) {
    // The stored count is in bytes, not pairs; the division below drops an incomplete pair at the
    // end.
    const uint32_t bytes = std::min(Load32(record, offset), ACCOUNT_VALUE_BYTES);
    values->SetCount(bytes / sizeof(GcAccountValue));
    // An empty list leaves the array without storage: there is nothing to copy into.
    if (values->Count())
        memcpy(values->Ptr(), static_cast<const uint8_t*>(record) + offset + 4,
               values->Count() * sizeof(GcAccountValue));
}

// Leaves the character list and the bytes in s_authData in place. The pending mark is enough to
// make GcGetAuthData report nothing.
void ClearAccountData() {
    GcClearCurrentCharacter();
    s_accountRecords.Reallocate(0, 0);
    s_accountValues.Reallocate(0, 0);
    s_authDataError = NET_PENDING;
}

void PostLoggedIn() {
    const uint32_t state = GcIsCharacterLoggedIn() ? 1 : 0;
    GcPost(GC_APP_MSG_LOGGED_IN, &state, sizeof(state));
}

// Carries one login from request to result. Handlers write into m_result and m_values while it
// waits, and the shared state changes only in Apply.
class GcLoginTrans final : public GcTrans {
  public:
    GcLoginTrans() : GcTrans(GC_TRANS_KIND_LOGIN, GC_PROTOCOL_AUTH) {}
    ~GcLoginTrans() override {
        // explicit_bzero is used because a compiler may drop a plain memset on an object that is
        // about to die.
        explicit_bzero(m_userId, sizeof(m_userId));
        explicit_bzero(m_token, sizeof(m_token));
    }

    int Start() override {
        if (GcConnAuthConnect(0, GcGetCachedAuthAddr()))
            GcAuthDropReady();
        return 1;
    }
    void Send() override {
        // The login e-mail is used as the account name here, and Apply later stores it in
        // s_accountName.
        StrCopy(m_result.accountName, s_loginEmail, GC_ACCOUNT_NAME_CHARS);
        StrCopy(m_result.secondName, s_secondName, GC_CHAR_NAME_CHARS);
        // The words carry pointers into this object, so it must stay alive while they are read.
        const uintptr_t words[] = {56,
                                   m_id,
                                   reinterpret_cast<uintptr_t>(m_userId),
                                   reinterpret_cast<uintptr_t>(m_token),
                                   reinterpret_cast<uintptr_t>(m_result.characterName),
                                   reinterpret_cast<uintptr_t>(m_result.secondName)};
        GcAuthSendWords(words, 6);
        // Relies on GcAuthSendWords having read the token by the time it returns.
        explicit_bzero(m_token, sizeof(m_token)); // sent once, not needed again
        // Drops the previous account's data before replies to this request can arrive, so old and
        // new values do not mix.
        ClearAccountData();
        // Adds a flag to the kind; FindWaiting compares only the number bits under the mask.
        m_kind |= TRANS_KIND_REPORT_LOGIN;
    }
    void Complete() override {
        m_result.error = m_error;
        if (m_error == GC_ERROR_CANCELLED)
            GcConnClose(GC_PROTOCOL_AUTH);
        // Apply runs before the post, so whoever handles the login event already sees the new
        // account state. A failed login is posted too, with its error set.
        if (!m_error)
            Apply();
        GcPost(GC_APP_MSG_LOGIN, &m_result, sizeof(m_result));
    }
    // An account reply that comes later overwrites this territory with its own value.
    void OnAddress(const NetAddr& addr, uint32_t value) override {
        m_result.addr = addr;
        m_result.homeTerritory = value;
    }

    void Apply() {
        s_homeTerritory = s_territory = m_result.homeTerritory;
        memcpy(s_gameEntryValue, m_result.gameEntryValue, 16);
        memcpy(s_currentCharId, m_result.characterId, 16);
        s_accountInfo = m_result.accountInfo;
        s_accountCount = m_result.accountCount;
        s_accessA = s_accessAExpanded = m_result.accessA;
        s_accessB = s_accessBExpanded = m_result.accessB;
        // Works in place on the expanded copies and takes s_accountInfo as input, so all three
        // must be set first.
        GmAccountAccessExpand(&s_accessAExpanded, &s_accessBExpanded, s_accountInfo);
        s_accountValues.Assign(m_values, m_valueCount);
        SortValues(&s_accountValues);
        StrCopy(s_accountName, m_result.accountName, GC_ACCOUNT_NAME_CHARS);
        StrCopy(s_currentCharName, m_result.characterName, GC_CHAR_NAME_CHARS);
        StrCopy(s_secondName, m_result.secondName, GC_CHAR_NAME_CHARS);
        // Without a character name in the result, the first entry of the character list becomes
        // the current one.
        if (!s_currentCharName[0] && s_characters.Count())
            StrCopy(s_currentCharName, s_characters[0].name, GC_CHAR_NAME_CHARS);
        if (m_noCharacter && !GcAuthIsReady())
            GcSendAuthCommand14(1);
    }

    GcLoginResult m_result{};
    bool m_noCharacter = false;
    uint32_t m_valueCount = 0;
    GcAccountValue m_values[ACCOUNT_VALUES_MAX]{};
    uint8_t m_userId[16]{};
    uint8_t m_token[16]{};
};

// The cast is valid because the kind number has already been matched to the login kind.
GcLoginTrans* FindLogin(uint32_t id) {
    return static_cast<GcLoginTrans*>(FindWaiting(id, GC_TRANS_KIND_LOGIN & 0xFFFF));
}

// Sends a blob of account data in pieces: message 33 announces the total size, then each message
// 32 carries one piece under the same id.
class GcAuthDataTrans final : public GcTrans {
  public:
    GcAuthDataTrans() : GcTrans(GC_TRANS_KIND_AUTH_DATA, GC_PROTOCOL_AUTH) {}
    void Send() override {
        const uintptr_t head[] = {33, m_id, m_bytes};
        GcAuthSendWords(head, 3);
        uint32_t at = 0;
        // Runs at least once, so an empty blob still sends one piece of length 0. With a piece
        // size of P and 2P + 10 bytes, the pieces are P, P and 10 bytes.
        do {
            const uint32_t piece = std::min(m_bytes - at, GC_AUTH_DATA_PIECE_BYTES);
            const uintptr_t words[] = {32, m_id, piece, reinterpret_cast<uintptr_t>(m_data + at)};
            GcAuthSendWords(words, 4);
            at += piece;
        } while (at < m_bytes);
    }
    void Complete() override {
        // After a failure this is no longer 0, so storing the same bytes again sends them again
        // instead of being taken as already done.
        s_authDataError = m_error;
        GcPost(GC_APP_MSG_AUTH_DATA, &m_error, sizeof(m_error));
    }
    uint32_t m_bytes = 0;
    // Only the first m_bytes bytes are filled.
    uint8_t m_data[GC_AUTH_DATA_MAX_BYTES];
};

// Account reply: {id, territory, second value, mask A (8), mask B (8), game entry value (16),
// character id (16), information word, values (count, 200 bytes), one byte, counter}.
void OnAccountReply(const void* record) {
    // A character-name request takes the character id from it.
    if (GcTrans* name = FindWaiting(Load32(record, 4), 17)) {
        static_cast<GcRequest*>(name)->OnAccountReply(record);
        return;
    }
    GcLoginTrans* trans = FindLogin(Load32(record, 4));
    if (!trans)
        return;
    GcLoginResult& r = trans->m_result;
    r.homeTerritory = Load32(record, 8);
    r.secondValue = Load32(record, 12);
    r.accessA = Load64(record, 16);
    r.accessB = Load64(record, 24);
    memcpy(r.gameEntryValue, static_cast<const uint8_t*>(record) + 32, 16);
    memcpy(r.characterId, static_cast<const uint8_t*>(record) + 48, 16);
    r.accountInfo = Load32(record, 64);
    // The length is in bytes and is cut to the 200 that the field holds: the pairs start at offset
    // 72, and the next field follows at 272.
    const uint32_t bytes = std::min(Load32(record, 68), ACCOUNT_VALUE_BYTES);
    trans->m_valueCount = bytes / sizeof(GcAccountValue);
    memcpy(trans->m_values, static_cast<const uint8_t*>(record) + 72,
           trans->m_valueCount * sizeof(GcAccountValue));
    r.byteValue = Load32(record, 272);
    r.accountCount = Load32(record, 276);
}

// Lets OnCharacterEntry go on updating listed characters when the list is full; only a new name is
// dropped then.
bool CharacterKnown(const char16_t* name) {
    for (const GcCharacter& c : s_characters)
        if (!StrCmp(c.name, name, GC_CHAR_NAME_CHARS))
            return true;
    return false;
}

// Character entry: {id, character id (16), value, name (20), data (count, 64 bytes)}.
bool OnCharacterEntry(const void* record, uintptr_t) {
    // Entries count only while a login with this id waits; others are consumed without effect.
    if (!FindLogin(Load32(record, 4)))
        return true;
    char16_t name[GC_CHAR_NAME_CHARS];
    // Twenty characters from offset 28 end at 68, where the length of the data begins.
    LoadText(name, GC_CHAR_NAME_CHARS, record, 28, GC_CHAR_NAME_CHARS);
    if (s_characters.Count() >= GC_MAX_CHARACTERS && !CharacterKnown(name)) {
        LogMsg(LOG_ERROR, "Auth: character entry past %u characters, dropped",
               unsigned(GC_MAX_CHARACTERS));
        return true;
    }
    GcCharacter* entry = GcCharacterFindOrAdd(name);
    entry->status = 0;
    entry->dataBytes = std::min(Load32(record, 68), uint32_t(sizeof(entry->data)));
    memcpy(entry->id, static_cast<const uint8_t*>(record) + 8, 16);
    entry->listValue = Load32(record, 24);
    // Cleared first, so a shorter blob for a known character leaves no bytes of the longer one
    // behind.
    memset(entry->data, 0, sizeof(entry->data));
    memcpy(entry->data, static_cast<const uint8_t*>(record) + 72, entry->dataBytes);
    return true;
}

bool OnEmailStatus(const void* record, uintptr_t) {
    if (GcLoginTrans* trans = FindLogin(Load32(record, 4))) {
        s_emailStatus = trans->m_result.emailStatus = Load32(record, 8);
        // Posted at once, without waiting for the login to finish.
        GcPost(GC_APP_MSG_EMAIL_STATUS, &s_emailStatus, sizeof(s_emailStatus));
    }
    return true;
}

// Makes the account data available: from here GcGetAuthData returns it and GcStoreAuthData accepts
// changes.
bool OnAuthData(const void* record, uintptr_t) {
    if (FindLogin(Load32(record, 4))) {
        const uint32_t bytes = std::min(Load32(record, 8), GC_AUTH_DATA_MAX_BYTES);
        s_authData.SetCount(bytes);
        // An empty blob leaves the array without storage.
        if (bytes)
            memcpy(s_authData.Ptr(), static_cast<const uint8_t*>(record) + 12, bytes);
        s_authDataError = 0;
    }
    return true;
}

bool OnBytes34(const void* record, uintptr_t) {
    if (GcLoginTrans* trans = FindLogin(Load32(record, 4))) {
        trans->m_result.has34 = 1;
        memcpy(trans->m_result.bytes34, static_cast<const uint8_t*>(record) + 8, 12);
    }
    return true;
}

// {id, a, b, error}: finishes any waiting request.
bool OnFinish27(const void* record, uintptr_t) {
    GcTrans* trans = FindWaiting(Load32(record, 4), 0);
    if (!trans)
        return true;
    // The kind is checked before the cast because this message can end requests of other types,
    // which have no login result.
    if ((trans->m_kind & TRANS_KIND_NUMBER_MASK) == (GC_TRANS_KIND_LOGIN & 0xFFFF)) {
        auto* login = static_cast<GcLoginTrans*>(trans);
        login->m_result.values27[0] = Load32(record, 8);
        login->m_result.values27[1] = Load32(record, 12);
    }
    // Only marks the transaction; its Complete is not called from here.
    trans->m_state = TRANS_STATE_DONE;
    trans->m_error = Load32(record, 16);
    return true;
}

// {unused, mask A (8), mask B (8), values}
bool OnAccessUpdate(const void* record, uintptr_t) {
    s_accessA = s_accessAExpanded = Load64(record, 8);
    s_accessB = s_accessBExpanded = Load64(record, 16);
    GmAccountAccessExpand(&s_accessAExpanded, &s_accessBExpanded, s_accountInfo);
    LoadValues(&s_accountValues, record, 24);
    SortValues(&s_accountValues);
    GcPost(GC_APP_MSG_ACCESS_CHANGED, nullptr, 0);
    return true;
}

// {value, packed time, id (16), first name, second name, text (256)}
GcAccountRecord* AddRecord(const void* record) {
    GcAccountRecord* rec = s_accountRecords.New();
    memset(rec, 0, sizeof(*rec));
    rec->value = Load32(record, 4);
    rec->fileTime = TimeFromPacked(Load32(record, 8));
    memcpy(rec->id, static_cast<const uint8_t*>(record) + 12, 16);
    LoadText(rec->firstName, GC_CHAR_NAME_CHARS, record, 28, GC_CHAR_NAME_CHARS);
    LoadText(rec->secondName, GC_CHAR_NAME_CHARS, record, 68, GC_CHAR_NAME_CHARS);
    LoadText(rec->text, 256, record, 108, 256);
    return rec;
}

bool RecordRoom(uint32_t id) {
    if (s_accountRecords.Count() < GC_MAX_ACCOUNT_RECORDS)
        return true;
    LogMsg(LOG_ERROR, "Auth: message %u past %u account records, dropped", unsigned(id),
           unsigned(GC_MAX_ACCOUNT_RECORDS));
    return false;
}

// Adds a record silently, unlike message 18, which also posts the new record's id. OnRecordsEnd
// reports how many there are.
bool OnRecord16(const void* record, uintptr_t) {
    if (RecordRoom(16))
        AddRecord(record);
    return true;
}

bool OnRecord18(const void* record, uintptr_t) {
    if (!RecordRoom(18))
        return true;
    const GcAccountRecord* rec = AddRecord(record);
    GcPost(GC_APP_MSG_RECORD_ADDED, rec->id, sizeof(rec->id));
    return true;
}

// A value other than 0 is passed on as a notice. With 0 the record count is posted, or nothing at
// all when there are no records.
bool OnRecordsEnd(const void* record, uintptr_t) {
    const uint32_t value = Load32(record, 4);
    if (value) {
        GcNotice notice{};
        notice.value1 = value;
        GcPost(GC_APP_MSG_NOTICE, &notice, sizeof(notice));
    } else if (s_accountRecords.Count()) {
        const uint32_t count = s_accountRecords.Count();
        GcPost(GC_APP_MSG_RECORD_COUNT, &count, sizeof(count));
    }
    return true;
}

// {value, name (20), text (256)}: posted as {value, name, text with its terminator}.
bool OnTextNotice(const void* record, uintptr_t) {
    struct {
        uint32_t value;
        char16_t name[GC_CHAR_NAME_CHARS];
        char16_t text[256];
        // The posted size counts two bytes past the text's terminator; a longest text would
        // otherwise read past the record.
        char16_t spare;
    } notice{};
    notice.value = Load32(record, 4);
    LoadText(notice.name, GC_CHAR_NAME_CHARS, record, 8, GC_CHAR_NAME_CHARS);
    LoadText(notice.text, 256, record, 48, 256);
    // The 4-byte value and the 40-byte name come first, so the text starts at 44. "hi" gives 3 * 2
    // + 46 = 52 bytes, and a longest text of 255 characters gives 558, which is exactly the end of
    // spare.
    const uint32_t bytes = (StrLen(notice.text) + 1) * sizeof(char16_t) + 46;
    GcPost(GC_APP_MSG_TEXT_NOTICE, &notice, bytes);
    return true;
}

// {value1, value2, text1 (256), text2 (256)}
bool OnNotice13(const void* record, uintptr_t) {
    GcNotice notice{};
    notice.value1 = Load32(record, 4);
    notice.value2 = Load32(record, 8);
    // The buffer has 512 characters and the field 256, so LoadText clears the rest. The second
    // text starts at 12 + 256 * 2 = 524.
    LoadText(notice.text1, 512, record, 12, 256);
    LoadText(notice.text2, 512, record, 524, 256);
    GcPost(GC_APP_MSG_NOTICE, &notice, sizeof(notice));
    return true;
}

uint32_t AuthCheckReady(uint32_t* session) {
    return GcAuthCheckReady(session);
}
void AuthConnect() {
    GcConnAuthConnect(1, GcGetCachedAuthAddr());
}

// The functions through which transactions reach the connection, the event queue and the timers.
// GcShutdown takes the table away again by installing null.
const GcTransServices TRANS_SERVICES = {
    .authCheckReady = AuthCheckReady,
    .gameError = GcGameError,
    .authConnect = AuthConnect,
    .loggedIn = GcIsCharacterLoggedIn,
    .disconnectGame = GcDisconnectGame,
    .post = GcPost,
    .setTimer = GcSetTimer,
    .killTimer = GcKillTimer,
};

void InstallHandlers() {
    GcRequestInstallHandlers();
    // The account reply has its own hook and is not set by message number like the handlers below.
    GcAuthSetAccountReplyProc(OnAccountReply);
    ProtoAuthSetHandler(7, OnCharacterEntry);
    ProtoAuthSetHandler(12, OnTextNotice);
    ProtoAuthSetHandler(13, OnNotice13);
    ProtoAuthSetHandler(16, OnRecord16);
    ProtoAuthSetHandler(18, OnRecord18);
    ProtoAuthSetHandler(19, OnRecordsEnd);
    ProtoAuthSetHandler(20, OnEmailStatus);
    ProtoAuthSetHandler(22, OnAuthData);
    ProtoAuthSetHandler(24, OnAccessUpdate);
    ProtoAuthSetHandler(27, OnFinish27);
    ProtoAuthSetHandler(34, OnBytes34);
}

} // namespace

bool GcInitialize(uint32_t port) {
    GcEventSetContext(EventContextGetActive());
    s_queue = MsgQueueCreate(QUEUE_FLUSH_MS);
    GcAuthSetQueue(s_queue);
    bool needElevation = false;
    const bool loaded = GcPortalLoad(ParamGetString(PARAM_STRING_PORTAL), &needElevation);
    // Leaves before any event handler is registered. The queue already exists by then, and
    // GcShutdown is what destroys it.
    if (needElevation)
        return false;
    // A portal that fails to load is only logged, and initialisation goes on.
    if (!loaded)
        LogMsg(LOG_INFO, "Portal initialize failed = %u", 0u);
    if (!ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 1);
    GcAuthRegister();
    GcGameRegister();
    GcAccountInstallHandlers();
    GcConnInitialize(port);
    GcInstallTransServices();
    EventRegisterHandler(EVENT_APP_MSG, GcConnAppMessage, 1);
    EventRegisterHandler(EVENT_APP_MSG, GcPortalAppMessage, 1);
    s_appHandler = true;
    // Connects last, when the message handlers and transaction services are in place for whatever
    // arrives.
    GcConnAuthConnect(0, GcGetCachedAuthAddr());
    return true;
}

void GcShutdown() {
    GcTransDestroyAll();
    // Flushed before the connections close, so that messages still queued have somewhere to go.
    if (s_queue)
        MsgQueueFlush(s_queue);
    GcConnDisconnectAll();
    GcConnShutdown();
    GcPortalStartCleanup();
    GcConnShutdownDispatch();
    GcConnWaitIdle();
    GcAuthUnregister();
    GcGameUnregister();
    GcPortalUnload();
    if (s_appHandler) {
        EventUnregisterHandler(EVENT_APP_MSG, GcConnAppMessage);
        EventUnregisterHandler(EVENT_APP_MSG, GcPortalAppMessage);
        s_appHandler = false;
    }
    GcTransInstall(nullptr);
    // The authentication side lets go of the queue before it is destroyed. With s_queue null,
    // GcSetQueueFlushMs does nothing from then on.
    GcAuthSetQueue(nullptr);
    MsgQueueDestroy(s_queue);
    s_queue = nullptr;
}

void GcSetQueueFlushMs(uint32_t ms) {
    if (!s_queue)
        return;
    MsgQueueSetFlushMs(s_queue, ms);
    // A shorter interval may already have run out, in which case the waiting messages go out now.
    if (MsgQueueTimeToFlush(s_queue) <= 0)
        MsgQueueFlush(s_queue);
}

void GcAccountInstallHandlers() {
    InstallHandlers();
}

void GcInstallTransServices() {
    GcTransInstall(&TRANS_SERVICES);
}

// Copies both 16-byte values, so the caller's buffers need not outlive the call. A null
// characterName counts as empty.
void GcAccountLoginCreate(const uint8_t userId[16], const uint8_t token[16], bool noCharacter,
                          const char16_t* characterName) {
    auto* trans = new GcLoginTrans;
    memcpy(trans->m_userId, userId, 16);
    memcpy(trans->m_token, token, 16);
    trans->m_noCharacter = noCharacter;
    StrCopy(trans->m_result.characterName, characterName ? characterName : u"", GC_CHAR_NAME_CHARS);
}

// Reports a login that failed without a transaction, using the same event as
// GcLoginTrans::Complete. status may be null, which leaves the portal status zero.
void GcPostLoginFailure(uint32_t error, const uint16_t status[4]) {
    GcLoginResult result{};
    result.error = error;
    if (status)
        memcpy(result.portalStatus, status, sizeof(result.portalStatus));
    GcPost(GC_APP_MSG_LOGIN, &result, sizeof(result));
}

void GcLogout() {
    GcTransCancel(0xFFFFFFFF);
    // Runs before the state is cleared, so whatever a finishing request still writes is cleared
    // with it.
    GcTransUpdateAll();
    GcAuthLogout(0);
    ClearAccountData();
    // Follows ClearAccountData, which has emptied the character name, so the posted state is 0.
    PostLoggedIn();
    s_characters.Reallocate(0, 0);
    s_accessA = s_accessB = s_accessAExpanded = s_accessBExpanded = 0;
}

void GcCancelRequests(uint32_t kind) {
    if (kind == 1)
        GcPortalCancelLogin();
    GcTransCancel(kind);
    GcTransUpdateAll();
}

// Needs both a chosen character and a login; clearing the name alone is enough to make it false.
bool GcIsCharacterLoggedIn() {
    return s_currentCharName[0] && GcIsLoggedIn();
}

void GcGetAccountName(char16_t* buffer, uint32_t count) {
    ASSERTMSG(buffer, "buffer");
    StrCopy(buffer, s_accountName, count);
}

// An index past the end zeroes the entry and returns false, so the caller never reads old
// contents.
bool GcGetCharacter(uint32_t index, GcCharacter* entry) {
    ASSERT(entry);
    if (index >= s_characters.Count()) {
        memset(entry, 0, sizeof(*entry));
        return false;
    }
    *entry = s_characters[index];
    return true;
}

// A null name means the current character. There is no return value: a miss leaves the entry
// zeroed, so its name is empty.
void GcFindCharacter(const char16_t* name, GcCharacter* entry) {
    ASSERT(entry);
    memset(entry, 0, sizeof(*entry));
    if (!name)
        name = s_currentCharName;
    for (const GcCharacter& c : s_characters) {
        if (!StrCmp(c.name, name, GC_CHAR_NAME_CHARS)) {
            *entry = c;
            return;
        }
    }
}

// Searches the account records by id. On a miss info is left untouched, unlike the entry in
// GcGetCharacter.
bool GcGetFriendInfo(const uint8_t id[16], GcAccountRecord* info) {
    ASSERTMSG(info, "info");
    for (const GcAccountRecord& r : s_accountRecords) {
        if (!memcmp(r.id, id, 16)) {
            *info = r;
            return true;
        }
    }
    return false;
}

uint64_t GcGetAccountAccessA(uint32_t expanded) {
    return expanded ? s_accessAExpanded : s_accessA;
}
uint64_t GcGetAccountAccessB(uint32_t expanded) {
    return expanded ? s_accessBExpanded : s_accessB;
}
uint32_t GcGetHomeTerritory() {
    return s_homeTerritory;
}
uint32_t GcGetTerritory() {
    return s_territory;
}
void GcSetTerritory(uint32_t territory) {
    if (territory != GC_TERRITORY_KEEP)
        s_territory = territory;
}

// Returns 0 for an id that is not in the list, which the caller cannot tell from a stored 0.
uint16_t GcGetAccountValue(uint16_t id) {
    const GcAccountValue* begin = s_accountValues.begin();
    const GcAccountValue* end = s_accountValues.end();
    const GcAccountValue* it = std::lower_bound(
        begin, end, id, [](const GcAccountValue& v, uint16_t key) { return v.id < key; });
    return it != end && it->id == id ? it->value : 0;
}

uint32_t GcGetAccountInfoWord() {
    return s_accountInfo;
}
uint32_t GcGetAccountCount() {
    return s_accountCount;
}
void GcIncAccountCount() {
    ++s_accountCount;
}
float GcGetServerCpu() {
    return s_serverCpu;
}
void GcSetServerCpu(float fraction) {
    s_serverCpu = fraction;
}

bool GcGetAuthData(CArray<uint8_t>* data) {
    ASSERTMSG(data, "data");
    // Only the pending state counts as no data. After a failed store the local copy is still
    // returned.
    if (s_authDataError == NET_PENDING) {
        data->SetCount(0);
        return false;
    }
    data->Assign(s_authData.Ptr(), s_authData.Count());
    return true;
}

bool GcStoreAuthData(uint32_t bytes, const void* data) {
    ASSERT(data || !bytes);
    // The same bytes with no error outstanding need no message, so repeated calls cost nothing.
    // The length is compared first, which keeps memcmp inside both buffers.
    if (s_authDataError == 0 && bytes == s_authData.Count() &&
        (!bytes || !memcmp(data, s_authData.Ptr(), bytes)))
        return true;
    // Before the login has delivered the account's data there is nothing to replace, and the store
    // is refused.
    if (s_authDataError == NET_PENDING)
        return false;
    auto* trans = new GcAuthDataTrans;
    ASSERTMSG(bytes <= sizeof(trans->m_data), "bytes <= sizeof(trans->m_authData)");
    trans->m_bytes = bytes;
    if (bytes)
        memcpy(trans->m_data, data, bytes);
    // The local copy changes before the reply comes, so readers see the new data at once.
    s_authData.Assign(static_cast<const uint8_t*>(data), bytes);
    GcTransUpdateAll();
    return true;
}

// Points at the shared buffer, whose text changes with the next login, set or clear; copy it to
// keep it.
const char16_t* GcGetCurrentCharacterName() {
    return s_currentCharName;
}
// A null name empties the current name, while a null id keeps the old id.
void GcSetCurrentCharacter(const char16_t* name, const uint8_t id[16]) {
    StrCopy(s_currentCharName, name ? name : u"", GC_CHAR_NAME_CHARS);
    if (id)
        memcpy(s_currentCharId, id, 16);
}
void GcGetCurrentCharacterId(uint8_t id[16]) {
    memcpy(id, s_currentCharId, 16);
}
void GcSetCurrentCharacterId(const uint8_t id[16]) {
    memcpy(s_currentCharId, id, 16);
}
void GcClearCurrentCharacter() {
    s_currentCharName[0] = 0;
    memset(s_currentCharId, 0, sizeof(s_currentCharId));
}
void GcGetGameEntryValue(uint8_t value[16]) {
    memcpy(value, s_gameEntryValue, 16);
}
const char16_t* GcGetSecondName() {
    return s_secondName;
}
void GcSetSecondName(const char16_t* name) {
    StrCopy(s_secondName, name ? name : u"", GC_CHAR_NAME_CHARS);
}
// Takes effect with the next login, whose Send copies it into the result.
void GcSetLoginEmail(const char16_t* email) {
    StrCopy(s_loginEmail, email ? email : u"", GC_ACCOUNT_NAME_CHARS);
}
uint32_t GcGetEmailStatus() {
    return s_emailStatus;
}
void GcSetAccountName(const char16_t* name) {
    StrCopy(s_accountName, name ? name : u"", GC_ACCOUNT_NAME_CHARS);
}

// Does not check GC_MAX_CHARACTERS, so a caller that can grow the list must do so first, as
// OnCharacterEntry does. The result points into the list and should be used before the list
// changes.
GcCharacter* GcCharacterFindOrAdd(const char16_t* name) {
    for (GcCharacter& c : s_characters) {
        if (!StrCmp(c.name, name, GC_CHAR_NAME_CHARS))
            return &c;
    }
    GcCharacter* entry = s_characters.New();
    memset(entry, 0, sizeof(*entry));
    StrCopy(entry->name, name, GC_CHAR_NAME_CHARS);
    return entry;
}

// Leaves the queue and the handler flag alone, since those belong to GcInitialize and GcShutdown.
void GcAccountResetForTest() {
    s_accountName[0] = s_loginEmail[0] = s_secondName[0] = 0;
    GcClearCurrentCharacter();
    memset(s_gameEntryValue, 0, sizeof(s_gameEntryValue));
    s_homeTerritory = s_territory = 0;
    s_accessA = s_accessB = s_accessAExpanded = s_accessBExpanded = 0;
    s_accountInfo = s_accountCount = s_emailStatus = 0;
    s_accountValues.Reallocate(0, 0);
    s_characters.Reallocate(0, 0);
    s_accountRecords.Reallocate(0, 0);
    s_authData.Reallocate(0, 0);
    s_authDataError = NET_PENDING;
    s_serverCpu = 0;
}
