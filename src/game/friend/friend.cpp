/*
 * Keeps the client's contact table in step with the account server and tells the windows about
 * changes. Calls such as FriendAdd or FriendRemove normally just send a request through
 * s_friendProcs; the table changes when the answer reaches FriendOnAppMessage, which checks its
 * size and passes it to a FriendOn handler. Contacts in the two local categories are added and
 * removed on the spot instead. The table owns its records, so a record pointer is valid only until
 * that record is removed, and its id may then be given to another contact. FriendInit must run
 * before answers can arrive.
 */
#include "game/friend/friend.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "text/coded.h"
#include "game/comm/commcli.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcrequest.h"
#include "game/svc/svc.h"

#include <cstring>

namespace {

// Application messages of the account server's contact answers.
enum : uint32_t {
    FRIEND_APP_ANSWER = 38,
    FRIEND_APP_RENAMED = 39,
    FRIEND_APP_VALUE = 40,
    FRIEND_APP_PRESENCE = 44,
};

// The message structs mirror the bytes received and are filled by memcpy, so field order and sizes
// must not change. Here 4 + 4 + 16 for the guid + 2 * 40 for the names makes the asserted 104.
struct FriendAnswerMsg {
    uint32_t error;
    uint32_t category;
    uint8_t guid[FRIEND_GUID_BYTES];
    char16_t characterName[FRIEND_NAME_CHARS];
    char16_t friendName[FRIEND_NAME_CHARS];
};
static_assert(sizeof(FriendAnswerMsg) == 104);
struct FriendRenamedMsg {
    uint32_t error;
    uint8_t guid[FRIEND_GUID_BYTES];
    char16_t name[FRIEND_NAME_CHARS];
};
static_assert(sizeof(FriendRenamedMsg) == 60);
struct FriendValueMsg {
    char16_t friendName[FRIEND_NAME_CHARS];
    uint32_t value;
};
static_assert(sizeof(FriendValueMsg) == 44);
struct FriendPresenceMsg {
    uint8_t guid[FRIEND_GUID_BYTES];
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t status;
};
static_assert(sizeof(FriendPresenceMsg) == 100);

// A friend id is an index into m_array. Removed records leave a null slot whose id waits in
// m_freeId, and m_categoryCount[c] must equal the number of records in category c, so records are
// added, moved and removed only through the FriendTable functions below.
struct FriendTable {
    CArray<FriendRecord*> m_array;
    CArray<uint32_t> m_freeId;
    uint32_t m_categoryCount[FRIEND_CATEGORIES];
    uint32_t myStatus = FRIEND_STATUS_UNKNOWN;

    // Slot 0 is taken by a null for good, so the first contact gets id 1 and id 0 never names a
    // record.
    FriendTable() : m_categoryCount() { m_array.Add(nullptr); }
    ~FriendTable();
};
FriendTable s_friends;

void FriendSendByName(const char16_t* characterName, const char16_t* friendName,
                      uint32_t category) {
    GcFriendRequest(characterName, friendName, category);
}
void FriendSendByGuid(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* friendName,
                      uint32_t category) {
    GcFriendRequest(guid, friendName, category);
}
void FriendSendRename(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* newName) {
    GcFriendRequest2(guid, newName);
}
void FriendSendStatus(uint32_t status) {
    GcSendAuthCommand14(status);
}
constexpr FriendRequestProcs FRIEND_GC_PROCS = {
    .requestByName = FriendSendByName,
    .requestByGuid = FriendSendByGuid,
    .rename = FriendSendRename,
    .sendStatus = FriendSendStatus,
};
const FriendRequestProcs* s_friendProcs = &FRIEND_GC_PROCS;

// Categories 0 to 2 go to the server as they are, the rest as 3.
uint32_t FriendServerCategory(uint32_t category) {
    return category <= FRIEND_CATEGORY_IGNORED ? category : FRIEND_CATEGORY_LOCAL_A;
}

bool FriendGuidIsZero(const uint8_t guid[FRIEND_GUID_BYTES]) {
    for (uint32_t i = 0; i < FRIEND_GUID_BYTES; ++i)
        if (guid[i])
            return false;
    return true;
}

void FriendCopyName(char16_t dest[FRIEND_NAME_CHARS], const char16_t* source) {
    StrCopy(dest, source, FRIEND_NAME_CHARS);
}

// The id must belong to a live contact: 0 and the id of a removed contact hit a null slot and trip
// the second assertion. Use the FriendFind functions where a miss is normal.
FriendRecord* FriendGetRecord(uint32_t friendId) {
    ASSERTMSG(friendId < s_friends.m_array.Count(), "friendId < m_array.Count()");
    FriendRecord* data = s_friends.m_array[friendId];
    ASSERTMSG(data, "data");
    return data;
}

// Scans in id order and skips null slots, so the lowest id wins if several records carry the same
// name.
FriendRecord* FriendFindName(const char16_t* name, bool characterName) {
    if (!name)
        return nullptr;
    for (FriendRecord* record : s_friends.m_array)
        if (record && !StrCmp(characterName ? record->characterName : record->friendName, name))
            return record;
    return nullptr;
}

// Deletes the record, so every pointer to it dangles afterwards. No notice is posted; a caller
// that wants the windows to know must keep the id and call FriendPostRemoved.
void FriendTableRemove(uint32_t friendId) {
    FriendRecord* record = FriendGetRecord(friendId);
    --s_friends.m_categoryCount[record->category];
    s_friends.m_array[friendId] = nullptr;
    s_friends.m_freeId.Add(friendId);
    delete record;
}

FriendRecord* FriendTableAdd(uint32_t category, uint32_t status, const uint8_t* guid,
                             const char16_t* friendName, const char16_t* characterName) {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    // Keeps one record per friend name. Both callers in this file have already looked the name up,
    // so this matters to any new caller that does not.
    if (FriendRecord* existing = FriendFindName(friendName, false))
        FriendTableRemove(existing->friendId);
    auto* record = new FriendRecord{};
    record->category = category;
    record->status = status;
    if (guid)
        std::memcpy(record->guid, guid, FRIEND_GUID_BYTES);
    FriendCopyName(record->friendName, friendName);
    // A contact without a character name gets its friend name there, so a lookup by character name
    // can still find it.
    FriendCopyName(record->characterName,
                   characterName && characterName[0] ? characterName : friendName);
    uint32_t id;
    // Freed ids are used up before the array grows. With two contacts and no free id the count is
    // 3, so the new id is 3 and the added null makes room for it.
    if (s_friends.m_freeId.Count()) {
        id = s_friends.m_freeId.Pop();
    } else {
        id = s_friends.m_array.Count();
        s_friends.m_array.Add(nullptr);
    }
    record->friendId = id;
    s_friends.m_array[id] = record;
    ++s_friends.m_categoryCount[category];
    return record;
}

void FriendTableSetCategory(FriendRecord* record, uint32_t category) {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    // The old category must be counted down before it is overwritten, or the counts drift from the
    // records.
    --s_friends.m_categoryCount[record->category];
    record->category = category;
    ++s_friends.m_categoryCount[category];
}

// Starts at 1 to pass over the reserved slot. The array keeps its length and the ids go to the
// free list; no removal notices are posted.
void FriendEmpty() {
    for (uint32_t id = 1; id < s_friends.m_array.Count(); ++id)
        if (s_friends.m_array[id])
            FriendTableRemove(id);
}

void FriendPostAdded(const FriendRecord* record) {
    SvcPostUiRecord(UI_MSG_FRIEND_ADDED, UiMsgFriendAdded{.record = record});
}

void FriendPostRemoved(uint32_t friendId) {
    const uintptr_t payload[] = {friendId};
    SvcPostUi(UI_MSG_FRIEND_REMOVED, payload);
}

// category and status are the values from before the change, while the record already holds the
// new ones, so a window can compare them. Renames and value changes touch neither and pass the
// current ones.
void FriendPostUpdated(const FriendRecord* record, uint32_t category, uint32_t status) {
    SvcPostUiRecord(UI_MSG_FRIEND_UPDATED,
                    UiMsgFriendUpdated{.record = record, .category = category, .status = status});
}

// A name field of a message, cut to its field and terminated.
void FriendLoadName(char16_t dest[FRIEND_NAME_CHARS], const char16_t source[FRIEND_NAME_CHARS]) {
    std::memcpy(dest, source, FRIEND_NAME_CHARS * sizeof(char16_t));
    // A name that fills all 20 characters loses its last one here, so the string calls that follow
    // cannot run past the field.
    dest[FRIEND_NAME_CHARS - 1] = 0;
}

// The friend name decides the outcome: a known contact is updated, or removed for category none;
// an unknown one is added. An answer with an error leaves the table alone and only shows a text.
void FriendOnAnswer(const FriendAnswerMsg& msg) {
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    FriendLoadName(friendName, msg.friendName);
    FriendLoadName(characterName, msg.characterName);
    if (msg.error) {
        CommCliDisplayCoded(COMM_CHANNEL_FRIENDS, TextEncode(CommCliGetResultText(msg.error),
                                                             TEXT_PARAM_LITERAL1, friendName, 0));
        SvcPostUiValue(UI_MSG_FRIEND_STATUS_TEXT, 0);
        return;
    }
    // A higher category is not applied: a known contact still takes the name and guid but stays in
    // its category, and an unknown one is not added.
    const bool applicable = msg.category <= FRIEND_CATEGORY_IGNORED;
    if (FriendRecord* record = FriendFindName(friendName, false)) {
        // Saved before the record changes, because the update notice reports the old values.
        const uint32_t category = record->category, status = record->status;
        // An empty character name or a zero guid counts as not given and leaves the stored one in
        // place.
        if (characterName[0])
            FriendCopyName(record->characterName, characterName);
        if (!FriendGuidIsZero(msg.guid))
            std::memcpy(record->guid, msg.guid, FRIEND_GUID_BYTES);
        if (applicable && msg.category == FRIEND_CATEGORY_NONE) {
            // The id is copied out first because the removal deletes the record it is read from.
            const uint32_t friendId = record->friendId;
            FriendTableRemove(friendId);
            FriendPostRemoved(friendId);
            return;
        }
        if (applicable)
            FriendTableSetCategory(record, msg.category);
        FriendPostUpdated(record, category, status);
        return;
    }
    if (!applicable || msg.category == FRIEND_CATEGORY_NONE || !friendName[0])
        return;
    // The answer carries no status, so it stays unknown until a presence message arrives.
    const FriendRecord* record =
        FriendTableAdd(msg.category, FRIEND_STATUS_UNKNOWN, msg.guid, friendName, characterName);
    FriendPostAdded(record);
}

void FriendOnRenamed(const FriendRenamedMsg& msg) {
    char16_t name[FRIEND_NAME_CHARS];
    FriendLoadName(name, msg.name);
    if (!msg.error && !FriendGuidIsZero(msg.guid) && name[0]) {
        // The message holds only the new name, so the guid has to find the contact. Casting const
        // away is valid because the table creates its records as non-const objects.
        if (FriendRecord* record = const_cast<FriendRecord*>(FriendFindByGuid(msg.guid))) {
            FriendCopyName(record->friendName, name);
            FriendPostUpdated(record, record->category, record->status);
        }
    }
    // Posted for failures and unknown contacts too, so whoever asked for the rename gets a result.
    // The name is a local buffer and ends with this call.
    SvcPostUiRecord(UI_MSG_FRIEND_RENAME_RESULT, UiMsgFriendRenameResult{name, msg.error});
}

void FriendOnValue(const FriendValueMsg& msg) {
    char16_t name[FRIEND_NAME_CHARS];
    FriendLoadName(name, msg.friendName);
    if (FriendRecord* record = FriendFindName(name, false)) {
        record->extraValue = msg.value;
        FriendPostUpdated(record, record->category, record->status);
    }
}

void FriendOnPresence(const FriendPresenceMsg& msg) {
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    FriendLoadName(friendName, msg.friendName);
    FriendLoadName(characterName, msg.characterName);
    FriendRecord* record = FriendFindName(friendName, false);
    // Presence carries no category, so it cannot create a contact.
    if (!record)
        return;
    const uint32_t category = record->category, status = record->status;
    // A number outside the known statuses is stored as unknown rather than passed on to the
    // windows.
    record->status = msg.status < FRIEND_STATUSES ? msg.status : FRIEND_STATUS_UNKNOWN;
    if (characterName[0])
        FriendCopyName(record->characterName, characterName);
    if (!FriendGuidIsZero(msg.guid))
        std::memcpy(record->guid, msg.guid, FRIEND_GUID_BYTES);
    FriendPostUpdated(record, category, status);
}

// Short messages are logged and refused, longer ones are accepted and their extra bytes ignored: a
// presence message of 99 bytes fails, one of 104 passes. Copying into a local struct also avoids
// reading the body at an unsuitable alignment.
template <class T> bool FriendLoadMsg(const void* data, uint32_t bytes, T* msg, uint32_t code) {
    if (bytes < sizeof(T)) {
        LogMsg(LOG_ERROR, "Friend: application message %u of %u bytes, %u expected", code, bytes,
               unsigned(sizeof(T)));
        return false;
    }
    std::memcpy(msg, data, sizeof(T));
    return true;
}

// Defined down here because it needs FriendEmpty, which works on s_friends itself; the members are
// still alive while the destructor body runs.
FriendTable::~FriendTable() {
    FriendEmpty();
}

} // namespace

void FriendOnAppMessage(const EventHdr* hdr, const void* data) {
    // The size check also protects the unsigned subtraction below, which would wrap to a huge
    // count if the event were shorter than the payload head.
    if (!hdr || !data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload app;
    std::memcpy(&app, data, sizeof(app));
    // Takes the smaller of the claimed and the received size. If 80 bytes follow the head but
    // app.bytes says 104, 80 is used and FriendLoadMsg refuses an answer message.
    const uint32_t bytes =
        app.bytes <= hdr->bytes - sizeof(app) ? app.bytes : hdr->bytes - uint32_t(sizeof(app));
    const void* body = static_cast<const uint8_t*>(data) + sizeof(app);
    switch (app.code) {
    case FRIEND_APP_ANSWER: {
        FriendAnswerMsg msg;
        if (FriendLoadMsg(body, bytes, &msg, app.code))
            FriendOnAnswer(msg);
        break;
    }
    case FRIEND_APP_RENAMED: {
        FriendRenamedMsg msg;
        if (FriendLoadMsg(body, bytes, &msg, app.code))
            FriendOnRenamed(msg);
        break;
    }
    case FRIEND_APP_VALUE: {
        FriendValueMsg msg;
        if (FriendLoadMsg(body, bytes, &msg, app.code))
            FriendOnValue(msg);
        break;
    }
    case FRIEND_APP_PRESENCE: {
        FriendPresenceMsg msg;
        if (FriendLoadMsg(body, bytes, &msg, app.code))
            FriendOnPresence(msg);
        break;
    }
    default:
        break;
    }
}

void FriendInit() {
    FriendEmpty();
    // Drops any earlier registration first, so that calling FriendInit again does not handle each
    // event twice.
    EventUnregisterHandler(EVENT_APP_MSG, FriendOnAppMessage);
    EventRegisterHandler(EVENT_APP_MSG, FriendOnAppMessage, 0);
}

// Sends status 0 through the current procs, then stops listening before emptying the table, so a
// late answer cannot fill it again.
void FriendTerm() {
    s_friends.myStatus = 0;
    s_friendProcs->sendStatus(0);
    EventUnregisterHandler(EVENT_APP_MSG, FriendOnAppMessage);
    FriendEmpty();
}

// Unlike FriendTerm, this sends nothing to the server and leaves the handler registered, so later
// answers fill the table anew.
void FriendClear() {
    FriendEmpty();
    s_friends.myStatus = FRIEND_STATUS_UNKNOWN;
}

void FriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category) {
    ASSERTMSG(characterName && characterName[0], "characterName");
    ASSERTMSG(friendName && friendName[0], "friendName");
    // For server categories nothing is stored yet; the contact appears when FriendOnAnswer
    // receives the reply.
    if (category != FRIEND_CATEGORY_LOCAL_A && category != FRIEND_CATEGORY_LOCAL_B) {
        s_friendProcs->requestByName(characterName, friendName, FriendServerCategory(category));
        return;
    }
    char16_t name[FRIEND_NAME_CHARS];
    // Cut the name before the lookup, as the table stores cut names: a 25-character name is kept
    // as 19 characters, and searching for all 25 would miss it.
    FriendCopyName(name, friendName);
    if (FriendFindName(name, false))
        return;
    const FriendRecord* record = FriendTableAdd(category, 1, nullptr, name, characterName);
    FriendPostAdded(record);
}

void FriendRemove(uint32_t friendId) {
    FriendRecord* record = FriendGetRecord(friendId);
    if (record->category == FRIEND_CATEGORY_LOCAL_A ||
        record->category == FRIEND_CATEGORY_LOCAL_B) {
        FriendTableRemove(friendId);
        FriendPostRemoved(friendId);
        return;
    }
    // Category none asks the server to drop the contact. The record stays until the answer removes
    // it and posts the notice.
    s_friendProcs->requestByGuid(record->guid, record->friendName, FRIEND_CATEGORY_NONE);
}

void FriendUpdate(uint32_t friendId, uint32_t category) {
    FriendRecord* record = FriendGetRecord(friendId);
    if (category == FRIEND_CATEGORY_IGNORED)
        record->extraValue = 0;
    if (record->category == FRIEND_CATEGORY_LOCAL_A ||
        record->category == FRIEND_CATEGORY_LOCAL_B) {
        // Local contacts are added without a guid, so the request goes by name. It must precede
        // the removal because it reads both names from the record; an accepting answer then finds
        // no such contact and adds a new one, possibly under another id.
        s_friendProcs->requestByName(record->characterName, record->friendName,
                                     FriendServerCategory(category));
        FriendTableRemove(friendId);
        FriendPostRemoved(friendId);
        return;
    }
    s_friendProcs->requestByGuid(record->guid, record->friendName, FriendServerCategory(category));
}

void FriendRename(uint32_t friendId, const char16_t* newName) {
    FriendRecord* record = FriendGetRecord(friendId);
    ASSERTMSG(newName, "newName");
    // Contacts in other categories are left alone without any result notice. For these two the
    // stored name changes only once FriendOnRenamed gets the server's answer.
    if (record->category != FRIEND_CATEGORY_FRIEND && record->category != FRIEND_CATEGORY_IGNORED)
        return;
    char16_t name[FRIEND_NAME_CHARS];
    FriendCopyName(name, newName);
    s_friendProcs->rename(record->guid, name);
}

void FriendSetMyStatus(uint32_t status) {
    ASSERTMSG(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    // Takes effect at once, without waiting for an answer as contact changes do.
    s_friends.myStatus = status;
    s_friendProcs->sendStatus(status);
}

uint32_t FriendGetMyStatus() {
    return s_friends.myStatus;
}

const FriendRecord* FriendGet(uint32_t friendId) {
    return FriendGetRecord(friendId);
}

// Start with a cursor of 0. With live ids 1 and 3, the calls return 1 (cursor 2), 3 (cursor 4),
// then null. The cursor is already past the returned record, so the caller may remove that one and
// go on.
const FriendRecord* FriendEnum(uint32_t* cursor) {
    for (uint32_t id = *cursor; id < s_friends.m_array.Count(); ++id) {
        if (s_friends.m_array[id]) {
            *cursor = id + 1;
            return s_friends.m_array[id];
        }
    }
    *cursor = s_friends.m_array.Count();
    return nullptr;
}

const FriendRecord* FriendFindByName(const char16_t* friendName) {
    return FriendFindName(friendName, false);
}

const FriendRecord* FriendFindByCharacterName(const char16_t* characterName) {
    return FriendFindName(characterName, true);
}

const FriendRecord* FriendFindByGuid(const uint8_t guid[FRIEND_GUID_BYTES]) {
    // A zero guid means none is known and several contacts may share it, so it must not match.
    if (!guid || FriendGuidIsZero(guid))
        return nullptr;
    for (FriendRecord* record : s_friends.m_array)
        if (record && !std::memcmp(record->guid, guid, FRIEND_GUID_BYTES))
            return record;
    return nullptr;
}

uint32_t FriendGetCategoryCount(uint32_t category) {
    ASSERTMSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    return s_friends.m_categoryCount[category];
}

bool FriendIsIgnored(const char16_t* characterName) {
    const FriendRecord* record = FriendFindName(characterName, true);
    return record && record->category == FRIEND_CATEGORY_IGNORED;
}

void FriendSetRequestProcs(const FriendRequestProcs* procs) {
    // Only the pointer is kept, so a replacement table must outlive its use; null returns to the
    // account server calls.
    s_friendProcs = procs ? procs : &FRIEND_GC_PROCS;
}
