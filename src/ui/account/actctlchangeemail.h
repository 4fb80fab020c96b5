// The change of the account's e-mail address: the new address twice and the password. The
// address is checked here before anything is sent; the server's answer goes to the parent.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_EMAIL_CHILD_TITLE = 0,
    ACT_EMAIL_CHILD_EDIT1 = 1,
    ACT_EMAIL_CHILD_EDIT2 = 2,
    ACT_EMAIL_CHILD_PASSWORD = 3,
    ACT_EMAIL_CHILD_LABEL1 = 4,
    ACT_EMAIL_CHILD_LABEL2 = 5,
    ACT_EMAIL_CHILD_LABEL_PASSWORD = 6,
    ACT_EMAIL_CHILD_SUBMIT = 7,
    ACT_EMAIL_CHILD_CANCEL = 8,
    ACT_EMAIL_CHILD_WAIT = 9,
    ACT_EMAIL_CHILD_MESSAGE = 10,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_EMAIL_NOTIFY_CHANGED = 6, // p1: the ActAddressChange record, valid during the call
    ACT_EMAIL_NOTIFY_CANCEL = 7,
};
// Field sizes with their terminators: the request carries the address in 64 units and digests
// at most 100 characters of the password, as the log-in does.
constexpr uint32_t ACT_EMAIL_ADDRESS_CHARS = 64;
constexpr uint32_t ACT_EMAIL_PASSWORD_CHARS = 101;

int ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* param1, void* param2);
