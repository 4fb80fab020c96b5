// The account name page of the vendor window: the player picks which of his characters' names
// becomes his account's name and confirms it by typing it once more.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GcCharacter;
struct CharCliAccountName;

constexpr uint32_t VN_ACCT_NAME_CHARS = 20;

// Children of the page.
enum : uint32_t {
    VN_ACCT_NAME_CHILD_HELP = 0,
    VN_ACCT_NAME_CHILD_LIST = 1, // a scrolling view holding the list of names
    VN_ACCT_NAME_CHILD_EXIT = 2,
    VN_ACCT_NAME_CHILD_CHOOSE = 3,
    VN_ACCT_NAME_CHILD_CONFIRM = 4,
    VN_ACCT_NAME_CHILD_MSGBOX = 5,
};
// Children of a row.
enum : uint32_t {
    VN_ACCT_NAME_ROW_CHILD_HIGHLIGHT = 0,
    VN_ACCT_NAME_ROW_CHILD_NAME = 1,
    VN_ACCT_NAME_ROW_CHILD_CURRENT = 2,
};
constexpr uint32_t VN_ACCT_NAME_ROW_MSG_GET_NAME = 72; // p2: char16_t[VN_ACCT_NAME_CHARS + 1]
// A row's notifications: clicked (selects it), double-clicked.
enum : uint32_t {
    VN_ACCT_NAME_ROW_NOTIFY_CLICK = 7,
    VN_ACCT_NAME_ROW_NOTIFY_DOUBLE_CLICK = 8,
};
// Children of the confirmation dialog.
enum : uint32_t {
    VN_ACCT_CONFIRM_CHILD_TEXT = 0,
    VN_ACCT_CONFIRM_CHILD_EDIT = 1,
    VN_ACCT_CONFIRM_CHILD_OK = 2,
    VN_ACCT_CONFIRM_CHILD_CANCEL = 3,
};
enum : uint32_t {
    VN_ACCT_CONFIRM_NOTIFY_OK = 6,
    VN_ACCT_CONFIRM_NOTIFY_CANCEL = 7,
};

// Create parameter of a row.
struct AcctNameRowParam {
    uint32_t isCurrent;
    const char16_t* name; // at most VN_ACCT_NAME_CHARS characters are read
};

// What the page asks the game; the defaults are the account, character and chat services.
// Only tests install their own. The default, `s_defaults` in `vnacctnameset.cpp`, calls the real
// services.
struct VnAcctNameProcs {
    bool (*character)(uint32_t index, GcCharacter* entry); // false past the end
    const char16_t* (*ownName)();                          // null when unknown
    const CharCliAccountName* (*accountName)();            // null when none
    void (*sendNameSet)(uint32_t kind, const char16_t* name);
    void (*displayCoded)(uint32_t channel, const char16_t* coded);
};
void VnAcctNameInstall(const VnAcctNameProcs* procs); // null puts the defaults back

int AcctNamePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AcctNameRowProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AcctNameConfirmProc(const FrameMsgHdr* hdr, void* param1, void* param2);
