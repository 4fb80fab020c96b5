// The edit control: the text entry field of the user interface, on one line or several. It
// keeps the text with a caret and a selection, filters every character by its styles, limits
// the length, and handles keys, the mouse, the clipboard and the input method's composition.
// ctledit.cpp holds the text model and the editing rules; ctleditview.cpp what is shown, how
// the text scrolls and wraps, and how a point becomes a caret position.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_EDIT_STYLE_ALPHA = 0x2000,
    CTL_EDIT_STYLE_LOWER_CASE = 0x4000,
    CTL_EDIT_STYLE_UPPER_CASE = 0x8000,
    CTL_EDIT_STYLE_NO_PASTE = 0x10000,
    CTL_EDIT_STYLE_ENABLE_IME = 0x20000,
    CTL_EDIT_STYLE_HIDE_SCROLL = 0x40000,
    CTL_EDIT_STYLE_MULTILINE = 0x80000,
    CTL_EDIT_STYLE_MULTIWORD = 0x100000,
    CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,
    CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000,
    CTL_EDIT_STYLE_NUMERIC = 0x800000,
    CTL_EDIT_STYLE_PASSWORD = 0x1000000,
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000,
};

enum : uint32_t {
    CTL_EDIT_MSG_IS_READ_ONLY = 70,
    CTL_EDIT_MSG_GET_TEXT = 71,
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 72,
    CTL_EDIT_MSG_SET_HIGHLIGHTS = 73,
    CTL_EDIT_MSG_SET_MAX_CHARS = 74,
    CTL_EDIT_MSG_SET_READ_ONLY = 75,
    CTL_EDIT_MSG_SET_PROMPT = 76,
    CTL_EDIT_MSG_SET_SELECTION = 77,
    CTL_EDIT_MSG_SET_TEXT = 78,
    CTL_EDIT_MSG_DRAW_TEXT = 79,
    CTL_EDIT_MSG_GET_CAPS_WARNING = 80,
    CTL_EDIT_MSG_GET_CHILD_CLASSES = 81,
};

enum : uint32_t {
    CTL_EDIT_NOTIFY_CHANGE = 6,
    CTL_EDIT_NOTIFY_FOCUS = 7,
    CTL_EDIT_NOTIFY_BLUR = 8,
    CTL_EDIT_NOTIFY_ENTER = 9,
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11,
};

// Child codes of the edit frame.
enum : uint32_t {
    CTL_EDIT_CHILD_SCROLL = 0,
    CTL_EDIT_CHILD_CANDIDATES = 1,
    CTL_EDIT_CHILD_READING = 2,
    CTL_EDIT_CHILD_CAPS_WARNING = 3,
};

// Requests to the input method.
enum : uint32_t {
    CTL_EDIT_IME_OFF = 0,
    CTL_EDIT_IME_ON = 1,
    CTL_EDIT_IME_CLOSE_CANDIDATES = 2,
    CTL_EDIT_IME_CANCEL = 5,
    CTL_EDIT_IME_COMPLETE = 6,
};

struct CtlEditSelection {
    uint32_t cursorIndex;
    uint32_t selectionTermIndex;
};

struct CtlEditHighlights {
    uint32_t count;
    const uint32_t* values;
};

// p2 of CTL_EDIT_MSG_GET_CAPS_WARNING: a class above the edit names the warning.
struct CtlEditCapsWarning {
    const char16_t* codedText;
    FrameProc proc;
};

// p2 of CTL_EDIT_MSG_GET_CHILD_CLASSES, preset to the engine's classes.
struct CtlEditChildClasses {
    FrameProc candidateProc;
    FrameProc readingProc;
    FrameProc scrollProc;
};

// A composition run: characters [start, end) with the input method's attribute.
struct CtlEditCompositionRun {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};

int CtlEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);

bool CtlEditIsReadOnly(uint32_t frameId);
void CtlEditGetText(uint32_t frameId, uint32_t maxChars, char16_t* buffer);
uint32_t CtlEditGetTextLength(uint32_t frameId);
void CtlEditSetSelection(uint32_t frameId, uint32_t cursorIndex, uint32_t selectionTermIndex);
void CtlEditSetText(uint32_t frameId, const char16_t* text);

// The renderer's device carries requests to the input method (an upward call); the candidate
// window's requests carry a candidate index in arg1. The null implementation refuses every
// request and logs once.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullIme` in `ctledit.cpp`, fails each call and logs once.
struct CtlEditImeProcs {
    bool (*sendImeCommand)(uint32_t request, uint32_t arg1, uint32_t arg2);
};
// Sends a request through the installed procedures.
bool CtlEditImeSend(uint32_t request, uint32_t arg1, uint32_t arg2);
void CtlEditImeInstall(const CtlEditImeProcs* procs);
// The frame id of the edit that last gained the keyboard focus, 0 after it lost it.
uint32_t CtlEditGetFocusEdit();
