// The message dialog: a markup text in a scrolling view, an optional picture at the left, one
// to three buttons along the bottom and an optional check box. Its frame styles choose the
// buttons and the picture; a button press tells the parent which one and, unless the dialog
// is told to stay open, destroys it.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    DLG_MSG_STYLE_BTN_CANCEL = 0x1000,
    DLG_MSG_STYLE_BTN_CHECK = 0x2000,
    DLG_MSG_STYLE_BTN_NO = 0x4000,
    DLG_MSG_STYLE_BTN_OK = 0x8000,
    DLG_MSG_STYLE_BTN_YES = 0x10000,
    DLG_MSG_STYLE_IMAGE2 = 0x20000,
    DLG_MSG_STYLE_IMAGE1 = 0x40000,
    DLG_MSG_STYLE_IMAGE0 = 0x80000,
    DLG_MSG_STYLE_KEEP_OPEN = 0x100000,
    DLG_MSG_STYLE_WIDE = 0x400000,
};

enum : uint32_t {
    DLG_MSG_GET_CLASSES = 70,
    DLG_MSG_GET_CHECKED = 71,
    DLG_MSG_SET_TEXT = 72,
    DLG_MSG_SET_CANCEL_TEXT = 73,
    DLG_MSG_SET_CHECKED = 74,
    DLG_MSG_SET_CHECK_TEXT = 75,
    DLG_MSG_SET_NO_TEXT = 76,
    DLG_MSG_SET_OK_TEXT = 77,
    DLG_MSG_SET_YES_TEXT = 78,
    DLG_MSG_SET_IMAGE = 79,
};

enum : uint32_t {
    DLG_MSG_NOTIFY_LINK = 6,
    DLG_MSG_NOTIFY_CANCEL = 7,
    DLG_MSG_NOTIFY_CHECK = 8,
    DLG_MSG_NOTIFY_NO = 9,
    DLG_MSG_NOTIFY_OK = 10,
    DLG_MSG_NOTIFY_YES = 11,
};

// Child codes.
enum : uint32_t {
    DLG_MSG_CHILD_PICTURE = 0,
    DLG_MSG_CHILD_MESSAGE = 1,
    DLG_MSG_CHILD_CANCEL = 2,
    DLG_MSG_CHILD_CHECK = 3,
    DLG_MSG_CHILD_NO = 4,
    DLG_MSG_CHILD_OK = 5,
    DLG_MSG_CHILD_YES = 6,
};

// p2 of DLG_MSG_GET_CLASSES, cleared by the asker; a skin above fills it.
struct DlgMsgClasses {
    FrameProc buttonClass;
    FrameProc messageClass;
};

int DlgMsgProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The image list the pictures of every message dialog come from; the dialogs keep their own
// reference until the application's event context closes.
void DlgMsgSetImageList(HANDLE imageList);
// Drops the shared list at once (the close of the event context does the same).
void DlgMsgReleaseImageList();
