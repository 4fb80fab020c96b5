// Raw window messages as the game window produces them: Windows-equivalent message codes,
// virtual keys and parameter layouts, under the project's own names. The window layer fills
// these records; the input translation consumes them unchanged.
#pragma once

#include <cstdint>

enum OsWinMsgCode : uint32_t {
    OS_WM_MOVE = 0x0003,
    OS_WM_SIZE = 0x0005,
    OS_WM_ACTIVATE = 0x0006,
    OS_WM_SETFOCUS = 0x0007,
    OS_WM_KILLFOCUS = 0x0008,
    OS_WM_CLOSE = 0x0010,
    OS_WM_QUIT = 0x0012,
    OS_WM_ACTIVATEAPP = 0x001C,
    OS_WM_INPUTLANGCHANGE = 0x0051,
    OS_WM_KEYDOWN = 0x0100,
    OS_WM_KEYUP = 0x0101,
    OS_WM_CHAR = 0x0102,
    OS_WM_SYSKEYDOWN = 0x0104,
    OS_WM_SYSKEYUP = 0x0105,
    OS_WM_IME_STARTCOMPOSITION = 0x010D,
    OS_WM_IME_ENDCOMPOSITION = 0x010E,
    OS_WM_IME_COMPOSITION = 0x010F,
    OS_WM_TIMER = 0x0113,
    OS_WM_MOUSEMOVE = 0x0200,
    OS_WM_LBUTTONDOWN = 0x0201,
    OS_WM_LBUTTONUP = 0x0202,
    OS_WM_LBUTTONDBLCLK = 0x0203,
    OS_WM_RBUTTONDOWN = 0x0204,
    OS_WM_RBUTTONUP = 0x0205,
    OS_WM_RBUTTONDBLCLK = 0x0206,
    OS_WM_MBUTTONDOWN = 0x0207,
    OS_WM_MBUTTONUP = 0x0208,
    OS_WM_MBUTTONDBLCLK = 0x0209,
    OS_WM_MOUSEWHEEL = 0x020A,
    OS_WM_XBUTTONDOWN = 0x020B,
    OS_WM_XBUTTONUP = 0x020C,
    OS_WM_XBUTTONDBLCLK = 0x020D,
    OS_WM_MOUSEHWHEEL = 0x020E,
    OS_WM_CAPTURECHANGED = 0x0215,
    OS_WM_DEVICECHANGE = 0x0219,
    OS_WM_IME_SETCONTEXT = 0x0281,
    OS_WM_IME_NOTIFY = 0x0282,
    OS_WM_MOUSELEAVE = 0x02A3,
    OS_WM_APP = 0x8000,
};

// Application messages posted into the input queue.
enum : uint32_t {
    OS_APP_MSG_8000 = 0x8000, // device layer: presented frame with its pending flag
    OS_APP_MSG_8001 = 0x8001, // device layer: device reset
    OS_APP_MSG_IME_PRIVATE_READING = 0x8002,
    OS_APP_MSG_CHAR = 0x8003,   // a character re-posted by the input-method layer
    OS_APP_MSG_RECORD = 0x8004, // data: a whole ready OsInputRecord
    OS_APP_MSG_IME_COMPOSITION = 0x8005,
    OS_APP_MSG_IME_CANDIDATES_OPEN = 0x8006,
    OS_APP_MSG_IME_CANDIDATES = 0x8007,
    OS_APP_MSG_IME_CANDIDATES_CLOSE = 0x8008,
    OS_APP_MSG_IME_READING = 0x8009,
    OS_APP_MSG_IME_READING_CLOSE = 0x800A,
};

// WM_DEVICECHANGE wParam values that matter.
enum : uint32_t {
    OS_DBT_DEVICEARRIVAL = 0x8000,
    OS_DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

// Virtual keys (wParam of key messages in the user's layout).
enum OsVirtualKey : uint32_t {
    OS_VK_BACK = 0x08,
    OS_VK_TAB = 0x09,
    OS_VK_CLEAR = 0x0C,
    OS_VK_RETURN = 0x0D,
    OS_VK_SHIFT = 0x10,
    OS_VK_CONTROL = 0x11,
    OS_VK_MENU = 0x12,
    OS_VK_PAUSE = 0x13,
    OS_VK_CAPITAL = 0x14,
    OS_VK_KANA = 0x15,  // also Hangul
    OS_VK_HANJA = 0x19, // also Kanji
    OS_VK_ESCAPE = 0x1B,
    OS_VK_SPACE = 0x20,
    OS_VK_PRIOR = 0x21,
    OS_VK_NEXT = 0x22,
    OS_VK_END = 0x23,
    OS_VK_HOME = 0x24,
    OS_VK_LEFT = 0x25,
    OS_VK_UP = 0x26,
    OS_VK_RIGHT = 0x27,
    OS_VK_DOWN = 0x28,
    OS_VK_SNAPSHOT = 0x2C,
    OS_VK_INSERT = 0x2D,
    OS_VK_DELETE = 0x2E,
    OS_VK_0 = 0x30, // '0' to '9'
    OS_VK_A = 0x41, // 'A' to 'Z'
    OS_VK_LWIN = 0x5B,
    OS_VK_RWIN = 0x5C,
    OS_VK_APPS = 0x5D,
    OS_VK_NUMPAD0 = 0x60, // to OS_VK_NUMPAD0 + 9
    OS_VK_MULTIPLY = 0x6A,
    OS_VK_ADD = 0x6B,
    OS_VK_SUBTRACT = 0x6D,
    OS_VK_DECIMAL = 0x6E,
    OS_VK_DIVIDE = 0x6F,
    OS_VK_F1 = 0x70, // to OS_VK_F1 + 23 (F24)
    OS_VK_NUMLOCK = 0x90,
    OS_VK_SCROLL = 0x91,
    OS_VK_OEM_1 = 0xBA,      // ;
    OS_VK_OEM_PLUS = 0xBB,   // =
    OS_VK_OEM_COMMA = 0xBC,  // ,
    OS_VK_OEM_MINUS = 0xBD,  // -
    OS_VK_OEM_PERIOD = 0xBE, // .
    OS_VK_OEM_2 = 0xBF,      // /
    OS_VK_OEM_3 = 0xC0,      // `
    OS_VK_OEM_4 = 0xDB,      // [
    OS_VK_OEM_5 = 0xDC,      // backslash
    OS_VK_OEM_6 = 0xDD,      // ]
    OS_VK_OEM_7 = 0xDE,      // '
    OS_VK_OEM_102 = 0xE2,
    OS_VK_PROCESSKEY = 0xE5, // a key taken by the input method
};

// One message as the window layer delivers it. Key messages identify the physical key by
// its set-1 scan code in lParam bits 16-23 with the extended-key flag in bit 24 (keys behind
// an E0 prefix); Hangul and Hanja use the scan codes 0xF2 and 0xF1, the Japanese Kana key
// 0x70. Positions are client pixels (the wheel's: screen pixels) packed as signed halves.
struct OsWinMsg {
    uintptr_t window; // the window's id; 0 for a thread message such as OS_WM_QUIT
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    uint32_t time; // milliseconds, TimeGetMs
};

// lParam bits of key messages.
enum : uint32_t {
    OS_KEY_LPARAM_EXTENDED = 1u << 24,
    OS_KEY_LPARAM_PREVIOUS = 1u << 30, // the key was already down (repeat)
    OS_KEY_LPARAM_UP = 1u << 31,
};

constexpr int32_t OsWinMakeKeyLParam(uint32_t scan, bool extended, bool previous, bool up,
                                     uint32_t repeatCount = 1) {
    return int32_t((repeatCount & 0xFFFF) | (scan & 0xFF) << 16 |
                   (extended ? uint32_t(OS_KEY_LPARAM_EXTENDED) : 0u) |
                   (previous ? uint32_t(OS_KEY_LPARAM_PREVIOUS) : 0u) |
                   (up ? uint32_t(OS_KEY_LPARAM_UP) : 0u));
}

constexpr int32_t OsWinMakePoint(int32_t x, int32_t y) {
    return int32_t((uint32_t(x) & 0xFFFF) | (uint32_t(y) & 0xFFFF) << 16);
}
constexpr int32_t OsWinPointX(int32_t lParam) {
    return int16_t(uint32_t(lParam) & 0xFFFF);
}
constexpr int32_t OsWinPointY(int32_t lParam) {
    return int16_t(uint32_t(lParam) >> 16);
}
