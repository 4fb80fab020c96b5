// The friend list: the player's contacts (friends and ignored characters kept by the account
// server, and two categories kept only here), the player's own presence status and the
// server's answers and presence notices. One table serves the whole program; it is used only
// on the interactive thread.
#pragma once

#include <cstdint>

enum : uint32_t {
    FRIEND_CATEGORY_NONE = 0,
    FRIEND_CATEGORY_FRIEND = 1,
    FRIEND_CATEGORY_IGNORED = 2,
    FRIEND_CATEGORY_LOCAL_A = 3,
    FRIEND_CATEGORY_LOCAL_B = 4,
    FRIEND_CATEGORIES = 5,
};
constexpr uint32_t FRIEND_STATUSES = 4;
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4;
constexpr uint32_t FRIEND_NAME_CHARS = 20;
constexpr uint32_t FRIEND_GUID_BYTES = 16;

struct FriendRecord {
    uint32_t category;
    uint32_t status;
    uint8_t guid[FRIEND_GUID_BYTES];
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t friendId;
    uint32_t extraValue;
};

// UI messages.
enum : uint32_t {
    UI_MSG_FRIEND_ADDED = 0x10000085,         // UiMsgFriendAdded
    UI_MSG_FRIEND_STATUS_TEXT = 0x10000086,   // none
    UI_MSG_FRIEND_REMOVED = 0x10000087,       // {friend id}
    UI_MSG_FRIEND_RENAME_RESULT = 0x10000088, // UiMsgFriendRenameResult
    UI_MSG_FRIEND_UPDATED = 0x10000089,       // UiMsgFriendUpdated
};
// A rename's answer: the name as the server sent it (valid during the broadcast) and its
// result code, 0 for done.
struct UiMsgFriendRenameResult {
    const char16_t* name;
    uintptr_t error;
};
// The records point into the friend table and are valid during the broadcast only.
struct UiMsgFriendAdded {
    const FriendRecord* record;
};
struct UiMsgFriendUpdated {
    const FriendRecord* record;
    uintptr_t category; // before the change
    uintptr_t status;   // before the change
};

void FriendInit();
void FriendTerm();
void FriendClear();
void FriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category);
void FriendRemove(uint32_t friendId);
void FriendUpdate(uint32_t friendId, uint32_t category);
void FriendRename(uint32_t friendId, const char16_t* newName);
void FriendSetMyStatus(uint32_t status);
uint32_t FriendGetMyStatus();
const FriendRecord* FriendGet(uint32_t friendId);
// The first record whose id is at or after *cursor; the cursor moves past it. Null at the end.
const FriendRecord* FriendEnum(uint32_t* cursor);
const FriendRecord* FriendFindByName(const char16_t* friendName);
const FriendRecord* FriendFindByCharacterName(const char16_t* characterName);
const FriendRecord* FriendFindByGuid(const uint8_t guid[FRIEND_GUID_BYTES]);
uint32_t FriendGetCategoryCount(uint32_t category);
bool FriendIsIgnored(const char16_t* characterName);

// The account-server requests of the friend list; the default sends them through the
// transaction layer, tests record them.
// Only tests install their own. The default, `FRIEND_GC_PROCS` in `friend.cpp`, calls the real
// services.
struct FriendRequestProcs {
    void (*requestByName)(const char16_t* characterName, const char16_t* friendName,
                          uint32_t category);
    void (*requestByGuid)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* friendName,
                          uint32_t category);
    void (*rename)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* newName);
    void (*sendStatus)(uint32_t status);
};
void FriendSetRequestProcs(const FriendRequestProcs* procs);

// The handler of the application messages of the account server's contact answers; FriendInit
// registers it with the event context, tests call it directly.
struct EventHdr;
void FriendOnAppMessage(const EventHdr* hdr, const void* data);
