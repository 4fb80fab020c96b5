// The account chooser lists the game accounts the outside log-in library returned for a portal
// account and lets the player pick one; the secondary-authentication dialog asks for the
// numeric code of a second factor when the library wants one.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_CHOOSE_CHILD_TEXT = 0,
    ACT_CHOOSE_CHILD_LIST = 1,
    ACT_CHOOSE_CHILD_CANCEL = 2,
    ACT_CHOOSE_CHILD_LOGIN = 3,
};
// Notifications to the parent: 6 chosen (p1: the name, valid during the call), 7 cancelled.
enum : uint32_t {
    ACT_CHOOSE_NOTIFY_CHOSEN = 6,
    ACT_CHOOSE_NOTIFY_CANCEL = 7,
};
// Messages to a list item.
enum : uint32_t {
    ACT_ACCOUNT_ITEM_MSG_DESELECT = 70,
    ACT_ACCOUNT_ITEM_MSG_SELECT = 71,
    ACT_ACCOUNT_ITEM_MSG_GET_NAME = 72, // p2: CArray<char16_t>*
};
enum : uint32_t {
    ACT_ACCOUNT_ITEM_CHILD_HIGHLIGHT = 0,
    ACT_ACCOUNT_ITEM_CHILD_NAME = 1,
};

enum : uint32_t {
    ACT_AUTH2_CHILD_TEXT = 0,
    ACT_AUTH2_CHILD_LINK = 1,
    ACT_AUTH2_CHILD_LABEL = 2,
    ACT_AUTH2_CHILD_CODE = 3,
    ACT_AUTH2_CHILD_REMEMBER = 4,
    ACT_AUTH2_CHILD_CONFIRM = 5,
    ACT_AUTH2_CHILD_CANCEL = 6,
};
// Notification to the parent when finished or cancelled.
constexpr uint32_t ACT_AUTH2_NOTIFY_DONE = 6;
constexpr uint32_t ACT_AUTH2_CODE_CHARS = 8;

// What the two dialogs ask of the outside log-in library; tests install their own.
// Only tests install their own. The default, `LIBRARY` in `actdlgchooseacct.cpp`, calls the real
// services.
struct ActPortalProcs {
    // The names and their count; the list stays the library's.
    void (*GetGameAccounts)(const char16_t* const** list, uint32_t* count);
    void (*LoginSecondaryAuth)(const char16_t* answer, uint32_t remember);
};
// Null puts the library's calls back.
void ActPortalInstall(const ActPortalProcs* procs);

int ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the kind word of the library's request.
int ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, void* param1, void* param2);
