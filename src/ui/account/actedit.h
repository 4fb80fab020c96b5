// The account panel of a logged-in player: an overview page per kind of account whose buttons
// lead to the account web site, a page listing the chapters and extras the account owns, and
// a password-reset page. Its pages are states of a page machine; each control of the panel is
// shown in the states of its row and hidden (not destroyed) elsewhere.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the panel.
enum : uint32_t {
    ACT_EDIT_CHILD_BOTTOM_BAR = 3,
    ACT_EDIT_CHILD_CANCEL = 7,
    ACT_EDIT_CHILD_NEXT = 10,
    ACT_EDIT_CHILD_PREV = 11,
    ACT_EDIT_CHILD_RESET = 12,
    ACT_EDIT_CHILD_TITLE = 13,
    ACT_EDIT_CHILD_WEB_NOTE = 16,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 17,
    ACT_EDIT_CHILD_ACCOUNT_NAME = 18,
    ACT_EDIT_CHILD_PASSWORD = 20,
    ACT_EDIT_CHILD_ADDRESS = 21,
    ACT_EDIT_CHILD_BORDER = 22,
    ACT_EDIT_CHILD_PLAY_EXPLAIN = 23,
    ACT_EDIT_CHILD_CONTENT = 24,
    ACT_EDIT_CHILD_ERROR = 28,
    ACT_EDIT_CHILD_RESET_DONE = 29,
    ACT_EDIT_CHILD_WAIT = 34,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_EDIT_NOTIFY_CLOSE = 6,
    ACT_EDIT_NOTIFY_STORE = 7,
};
// The web page note: message 70 (p1 the buffer's character count, p2 the buffer) answers the
// address a password reset is asked for; it notifies 70 when its first child asks for the
// reset and 71 when it is shown.
enum : uint32_t {
    ACT_EDIT_WEB_MSG_GET_ADDRESS = 70,
    ACT_EDIT_WEB_NOTIFY_RESET = 70,
    ACT_EDIT_WEB_NOTIFY_SHOWN = 71,
};
// Children of the content page.
enum : uint32_t {
    ACT_EDIT_CONTENT_TEXT_MAJOR = 0,
    ACT_EDIT_CONTENT_LIST_MAJOR = 1,
    ACT_EDIT_CONTENT_TEXT_MINOR = 2,
    ACT_EDIT_CONTENT_LIST_MINOR = 3,
    ACT_EDIT_CONTENT_STORE = 5,
    ACT_EDIT_CONTENT_BILLING = 6,
};

// What the panel calls below it. Tests install recording records.
// Only tests install their own. The default, `DEFAULTS` in `actedit.cpp`, calls the real services.
struct ActEditProcs {
    uint32_t (*GcGetAccountInfoWord)();
    uint32_t (*GcGetHomeTerritory)();
    uint64_t (*GcGetAccountAccessA)(uint32_t current);
    uint64_t (*GcGetAccountAccessB)(uint32_t current);
    uint16_t (*GcGetAccountValue)(uint16_t id);
    void (*GcGetAccountName)(char16_t* buffer, uint32_t count);
    void (*GcRequestPasswordReset)(const char16_t* address);
    void (*GcCancelRequests)(uint32_t kind);
    void (*UiLaunchUrl)(uint32_t urlId);
};
const ActEditProcs& ActEditServices();
// Null puts the defaults back.
void ActEditServicesInstall(const ActEditProcs* procs);

int ActEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ActEditWebNoteProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ActEditContentProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The banner drawn across the top of a page; its class flags choose the art and the tint.
int ActEditBannerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
