// The friends window: the player's friend table in five collapsible groups (friends online and
// offline, ignored players and two further categories), the edits that add a friend or an
// ignored player by name, the action menu of each entry (whisper, befriend, remove, ignore,
// rename) and the player's own friend status. While the client is not logged in to the account
// server the window shows the re-authentication panel instead of the list.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

struct FriendRecord;

constexpr uint32_t GM_FRIENDS_GROUPS = 5;
constexpr uint32_t GM_FRIENDS_MAX_FRIENDS = 100;
constexpr uint32_t GM_FRIENDS_MAX_IGNORED = 20;
constexpr uint32_t GM_FRIENDS_STATUS_ITEMS = 4;
constexpr uint32_t GM_FRIENDS_EXPANDED_ALL = (1u << GM_FRIENDS_GROUPS) - 1;

// Group flags.
enum : uint32_t {
    GM_FRIENDS_GROUP_DOUBLE_CLICK = 0x01, // plain name style; a double click whispers
    GM_FRIENDS_GROUP_ACTIONS = 0x3f,      // the entry actions offered
    GM_FRIENDS_GROUP_ADD_FRIEND = 0x40,
    GM_FRIENDS_GROUP_ADD_IGNORED = 0x80,
};

// Entry actions (the character action menu's numbers).
enum : uint32_t {
    GM_FRIENDS_ACTION_WHISPER = 0,
    GM_FRIENDS_ACTION_BEFRIEND = 1,
    GM_FRIENDS_ACTION_REMOVE = 2,
    GM_FRIENDS_ACTION_IGNORE = 3,
    GM_FRIENDS_ACTION_UNIGNORE = 4,
    GM_FRIENDS_ACTION_RENAME = 5,
};

// Child codes.
enum : uint32_t {
    GM_FRIENDS_CHILD_LIST = 0,   // of the window, while logged in
    GM_FRIENDS_CHILD_REAUTH = 1, // of the window, while not
    GM_FRIENDS_LIST_CHILD_VIEW = 0,
    GM_FRIENDS_ITEM_STATUS = 1, // items of the view's content; groups from 2
    GM_FRIENDS_ITEM_GROUP_FIRST = 2,
    GM_FRIENDS_GROUP_CHILD_LIST = 0,
    GM_FRIENDS_GROUP_CHILD_RENAME = 5,
    GM_FRIENDS_GROUP_ITEM_ADD_FRIEND = 1, // items of a group's list
    GM_FRIENDS_GROUP_ITEM_ADD_IGNORED = 2,
    GM_FRIENDS_GROUP_ITEM_FRIENDS = 3,
    GM_FRIENDS_GROUP_ITEM_HEADER = 4,
    GM_FRIENDS_ENTRY_CHILD_ACTION = 0,
    GM_FRIENDS_ENTRY_CHILD_NAME = 1,
    GM_FRIENDS_ENTRY_CHILD_STATUS = 2,
    GM_FRIENDS_STATUS_CHILD_NAME = 0,
    GM_FRIENDS_STATUS_CHILD_LABEL = 1,
    GM_FRIENDS_STATUS_CHILD_LIST = 2,
    GM_FRIENDS_RENAME_CHILD_OK = 0,
    GM_FRIENDS_RENAME_CHILD_CANCEL = 1,
    GM_FRIENDS_RENAME_CHILD_OLD_LABEL = 2,
    GM_FRIENDS_RENAME_CHILD_OLD_NAME = 3,
    GM_FRIENDS_RENAME_CHILD_NEW_LABEL = 4,
    GM_FRIENDS_RENAME_CHILD_NEW_NAME = 5,
    GM_FRIENDS_RENAME_CHILD_ERROR = 6,
};

// Messages of a group frame.
enum : uint32_t {
    GM_FRIENDS_GROUP_MSG_ADD = 70,      // p1: const FriendRecord*
    GM_FRIENDS_GROUP_MSG_LIMIT = 71,    // p1: nonzero while the add edits may be used
    GM_FRIENDS_GROUP_MSG_REMOVE = 72,   // p1: the entry's index
    GM_FRIENDS_GROUP_MSG_ANSWERED = 73, // p1: nonzero also empties the add edits
};
// An entry's notification to its group: p1 the action.
constexpr uint32_t GM_FRIENDS_ENTRY_NOTIFY_ACTION = 6;

// A group's row: the content item code, title text and flags.
struct GmFriendsGroupDef {
    uint32_t itemCode;
    uint32_t title;
    uint32_t flags;
};
// False for a group outside the table.
bool GmFriendsGroupGet(uint32_t group, GmFriendsGroupDef* out);
// The group that lists an entry of a category and status; false for category 0 and unknown
// categories, which are not listed.
bool GmFriendsGroupOf(uint32_t category, uint32_t status, uint32_t* group);
// The category an add-by-name edit of a group asks for; 0 for a group outside the table.
uint32_t GmFriendsAddCategory(uint32_t group);
// The own status list: the status an index sets (4 for an index outside the list), and the
// index that shows a status (-1 for none).
uint32_t GmFriendsStatusOfIndex(uint32_t index);
int32_t GmFriendsIndexOfStatus(uint32_t status);
// The coded name text of an entry shown by a group; mapNameText is the name text of the map
// the friend is in (0 for none).
void GmFriendsEntryName(const FriendRecord& record, uint32_t group, uint32_t mapNameText,
                        CArray<char16_t>* out);
// Adds a typed name to a group's category: an entry of that character name changes category,
// any other name is added. The name must not be empty.
void GmFriendsRequestAdd(uint32_t group, const char16_t* name);

// The groups shown expanded (bit n for group n); kept for the whole run by every friends
// window. GM_FRIENDS_EXPANDED_ALL at start.
uint32_t GmFriendsGetExpanded();
void GmFriendsSetExpanded(uint32_t groups);

// What the window asks of the account and character layers; the defaults call them. Null puts
// the defaults back.
// Only tests install their own. The default, `s_defaults` in `gmfriendslist.cpp`, calls the real
// services.
struct GmFriendsProcs {
    bool (*isLoggedIn)();
    const char16_t* (*ownName)();       // null when not known
    uint32_t (*mapNameText)(uint32_t map); // 0 for none
    uint32_t (*territory)();
    uint32_t (*filterLevel)();
};
void GmFriendsInstall(const GmFriendsProcs* procs);

// The floating window "Friends"; only one exists at a time.
int GmFriendsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmFriendsListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the group (uintptr_t).
int GmFriendsGroupProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const FriendRecord*.
int GmFriendsEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmFriendsStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const FriendRecord*.
int GmFriendsRenameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
