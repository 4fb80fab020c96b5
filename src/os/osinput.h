// The only place where window messages become the program's input vocabulary: a queue of
// raw messages filled by the game window, their translation into OsInputRecords, the
// physical-key code table, mouse capture and relative mouse mode, and key-state queries.
// Everything here runs on the thread that owns the game window; nothing is locked.
#pragma once

#include "os/winmsg.h"

#include <cstdint>

// One queued window message.
struct OsRawMessage {
    uintptr_t window;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    void* data; // heap block travelling with input-method application messages, else null
};

enum OsInputType : uint32_t {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_APP_8000 = 2,
    OS_INPUT_APP_8001 = 3,
    OS_INPUT_IME_CANDIDATES = 4,
    OS_INPUT_IME_CANDIDATES_OPEN = 5,
    OS_INPUT_IME_CANDIDATES_CLOSE = 6,
    OS_INPUT_APP_CHAR = 7,
    OS_INPUT_IME_LANGUAGE = 8,
    OS_INPUT_IME_READING = 9,
    OS_INPUT_IME_READING_CLOSE = 10,
    OS_INPUT_IME_SELECTION = 11,
    OS_INPUT_IME_COMPOSITION = 12,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_MOUSE_DOWN = 16,
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_MOUSE_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_MOUSE_WHEEL = 21,
    OS_INPUT_WINDOW_MOVE = 22,
    OS_INPUT_ACTIVATE_APP = 23,
    OS_INPUT_ACTIVATE = 24,
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_WINDOW_SIZE = 26,
    OS_INPUT_TIMER = 27,
    OS_INPUT_TYPES = 28,
};

// A translation sets only the fields its type uses (see OsInputType's users); data, when
// set, is a MemAlloc block that the consumer frees.
struct OsInputRecord {
    uint32_t type;
    int32_t x;
    int32_t y;
    uint32_t code; // character, engine key, button, signed wheel delta, state
    uint32_t flag; // repeat, double click, language
    void* data;
};

// Repeat flag of key and character records: the raw bit 30 of lParam seen in the high half.
constexpr uint32_t OS_INPUT_REPEAT = 0x4000;

// Engine key codes, by physical position on a US keyboard.
enum : uint32_t {
    KEY_ALT = 0,
    KEY_CTRL = 1,
    KEY_SHIFT = 2,
    KEY_QUOTE = 3,
    KEY_BACKSLASH = 4,
    KEY_CAPS_LOCK = 5,
    KEY_COMMA = 6,
    KEY_MINUS = 7,
    KEY_EQUALS = 8,
    KEY_ESCAPE = 9,
    KEY_LEFT_BRACKET = 10,
    KEY_NUM_LOCK = 11,
    KEY_PERIOD = 12,
    KEY_RIGHT_BRACKET = 13,
    KEY_SEMICOLON = 14,
    KEY_SLASH = 15,
    KEY_PRINT_SCREEN = 16,
    KEY_GRAVE = 17,
    KEY_BACKSPACE = 18,
    KEY_DELETE = 19,
    KEY_ENTER = 20,
    KEY_SPACE = 21,
    KEY_TAB = 22,
    KEY_END = 23,
    KEY_HOME = 24,
    KEY_INSERT = 25,
    KEY_PAGE_DOWN = 26,
    KEY_PAGE_UP = 27,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
    KEY_F1 = 32, // to KEY_F1 + 11
    KEY_0 = 48,  // to KEY_0 + 9
    KEY_A = 65,  // to KEY_A + 25
    KEY_PAD_PLUS = 91,
    KEY_PAD_POINT = 92,
    KEY_PAD_SLASH = 93,
    KEY_PAD_STAR = 94,
    KEY_PAD_0 = 95, // to KEY_PAD_0 + 9
    KEY_PAD_ENTER = 105,
    KEY_PAD_MINUS = 106,
    KEY_HANGUL = 112,
    KEY_HANJA = 113,
    KEY_RIGHT_ALT = 114,
    KEY_RIGHT_CTRL = 115,
    KEY_UNKNOWN = 116,
    KEYS = 117,
};

// Bit 31 of a table virtual key: the key message carried the extended-key flag.
constexpr uint32_t OS_VK_EXTENDED = 0x80000000u;
constexpr uint32_t OS_KEY_TABLE_ROWS = 111;

// --- Queue and translation --------------------------------------------------------------

// Queues a window message untranslated; returns the input-method filter's verdict (nonzero:
// do not pass the message to the default window procedure). Every message is queued.
int OsInputPost(uintptr_t window, uint32_t message, uint32_t wParam, int32_t lParam);
// Queues a ready message (application messages of the input-method layers); returns 1.
int OsInputPostRaw(const OsRawMessage* rawMessage);
// Takes and translates raw messages until one yields a record: 1 with it filled, 0 when the
// queue ran empty.
int OsInputGet(OsInputRecord* record);
int OsInputTranslate(const OsRawMessage* rawMessage, OsInputRecord* record);
// One step of the message loop: 0 when nothing waited, else 1, with *quit 1 for OS_WM_QUIT.
int OsInputPumpMessages(int* quit);
// Once per presented frame: drops what has been read, and what was queued two frames ago.
void OsInputCompact(uintptr_t window);

// The engine key of a key message's parameters.
uint32_t OsInputKeyFromMessage(uint32_t wParam, int32_t lParam);
// The character the key's position gives in the current layout; 0 when none.
unsigned OsKeyToChar(uint32_t key);

// --- Mouse and key state ----------------------------------------------------------------

struct OsPoint {
    int32_t x;
    int32_t y;
};
struct OsRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Relative mouse mode: the cursor is hidden and kept at the centre of its clip rectangle.
int OsCursorCapture();
void OsCursorRelease();
int OsCursorRecentre(OsPoint* basis);

int OsIsShiftDown(uint32_t key);    // key 2 only
int OsIsCapsLockOn(uint32_t key);   // key 5 only
int OsIsKeyDownAsync(uint32_t key); // keys 0, 1, 2, 21, 30

// Pass-throughs to the input-method layer for the engine's edit controls.
void OsImePageDown();
void OsImePageUp();
void OsImeSetText(const char16_t* text, uint32_t count);
void OsImeSetCompositionWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
void OsImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);

// --- Seams ------------------------------------------------------------------------------

// The game window's platform. Any procedure may be null; a null one behaves as a window
// system with no window: no message waits, capture and cursor calls fail or do nothing,
// client and screen coordinates are the same, no key is down.
// Installed by `os/winsys.cpp`; tests install their own. The default is `s_noWindow` in
// `osinput.cpp`.
struct OsInputWindowProcs {
    int (*peekMessage)(OsWinMsg* msg); // 1 when a message waits; it stays queued
    int (*getMessage)(OsWinMsg* msg);  // takes the next one; 0 when it is OS_WM_QUIT
    // Hands the message to its window's procedure, which calls OsInputPost.
    void (*dispatchMessage)(const OsWinMsg* msg);
    void (*destroyWindow)(uintptr_t window);
    void (*setCapture)(uintptr_t window);
    void (*releaseCapture)();
    int (*trackMouseLeave)(uintptr_t window); // nonzero when a leave message will come
    int (*clientToScreen)(uintptr_t window, OsPoint* point);
    int (*screenToClient)(uintptr_t window, OsPoint* point);
    int (*getCursorPos)(OsPoint* point);
    int (*setCursorPos)(int32_t x, int32_t y);
    void (*showCursor)(int show);
    int (*getClipCursor)(OsRect* rect);
    uint32_t (*getKeyState)(uint32_t vk);      // bit 15: down, bit 0: toggled
    uint32_t (*getAsyncKeyState)(uint32_t vk); // bit 15: down now
    void (*keyDown)(uint32_t vk);              // a synthesised key-down
    // The character of a scan code's key in the user's layout (unshifted); null: US layout.
    uint32_t (*scanToChar)(uint32_t scan);
    // Floating-point precision control kept across a dispatch.
    uint32_t (*fpuGetPrecision)();
    uint32_t (*fpuSetPrecision)(uint32_t bits);
};
// Kept by pointer; null restores the empty defaults.
void OsInputSetWindowProcs(const OsInputWindowProcs* procs);

// The input-method layer. Any procedure may be null: no filtering, no IME records, messages
// taken straight from the window, focus and edit-control calls ignored.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `s_noIme` in `osinput.cpp`.
struct OsInputImeProcs {
    int (*messageFilter)(OsRawMessage* rawMessage); // may attach data or post app messages
    int (*translate)(const OsRawMessage* rawMessage, OsInputRecord* record);
    int (*peekMessage)(OsWinMsg* msg);
    int (*getMessage)(OsWinMsg* msg, int* swallow);
    void (*focusGained)(uintptr_t window);
    void (*focusLost)(uintptr_t window);
    void (*setText)(const char16_t* text, uint32_t count);
    void (*setTextRect)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void (*setSelection)(uint32_t caret, uint32_t start, uint32_t end);
};
void OsInputSetImeProcs(const OsInputImeProcs* procs);

// Tests: the queue's unread state and a full reset of queue and mouse state.
uint32_t OsInputQueueBytesForTest();
uint32_t OsInputButtonMaskForTest();
bool OsInputIsRelativeForTest();
void OsInputResetForTest();
