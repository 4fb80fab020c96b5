/*
 * Translates keys through one constant table, whose rows tie a USB HID usage to a PC scan code, an
 * extended flag and a Windows virtual key. WndKeyFromUsage finds a row by binary search, which
 * rests on an order checked at compile time. Keypad rows hold the virtual key that applies with
 * Num Lock on, so the row then goes to WndKeypadVk with the lock state to get the final key. The
 * table never changes at run time, so no lock is needed.
 */
#include "platform/window/window_local.h"

#include <algorithm>
#include <array>

namespace {

// Virtual keys of the US layout that the table gives.
enum : uint8_t {
    // Letters and digits have no names here because their virtual keys equal their ASCII codes,
    // and the rows give them as characters. Function keys and keypad digits are unbroken runs,
    // written as offsets: F12 is VK_F1 + 11, or 0x7B.
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_KANA = 0x15,
    VK_HANJA = 0x19,
    VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};

// Marks a scan code that comes with the E0 prefix. The code alone does not identify a key: 0x1C is
// the main Enter without the flag and the keypad's Enter with it.
constexpr uint8_t E0 = 1;

// Keys by USB HID usage; SDL's scancodes are these usages. Num Lock carries the extended
// flag and Pause does not, as keyboards report them; Hangul and Hanja use 0xF2 and 0xF1.
constexpr WndKeyRow s_rows[] = {
    {0x04, 0x1E, 0, 'A'},
    {0x05, 0x30, 0, 'B'},
    {0x06, 0x2E, 0, 'C'},
    {0x07, 0x20, 0, 'D'},
    {0x08, 0x12, 0, 'E'},
    {0x09, 0x21, 0, 'F'},
    {0x0A, 0x22, 0, 'G'},
    {0x0B, 0x23, 0, 'H'},
    {0x0C, 0x17, 0, 'I'},
    {0x0D, 0x24, 0, 'J'},
    {0x0E, 0x25, 0, 'K'},
    {0x0F, 0x26, 0, 'L'},
    {0x10, 0x32, 0, 'M'},
    {0x11, 0x31, 0, 'N'},
    {0x12, 0x18, 0, 'O'},
    {0x13, 0x19, 0, 'P'},
    {0x14, 0x10, 0, 'Q'},
    {0x15, 0x13, 0, 'R'},
    {0x16, 0x1F, 0, 'S'},
    {0x17, 0x14, 0, 'T'},
    {0x18, 0x16, 0, 'U'},
    {0x19, 0x2F, 0, 'V'},
    {0x1A, 0x11, 0, 'W'},
    {0x1B, 0x2D, 0, 'X'},
    {0x1C, 0x15, 0, 'Y'},
    {0x1D, 0x2C, 0, 'Z'},
    {0x1E, 0x02, 0, '1'},
    {0x1F, 0x03, 0, '2'},
    {0x20, 0x04, 0, '3'},
    {0x21, 0x05, 0, '4'},
    {0x22, 0x06, 0, '5'},
    {0x23, 0x07, 0, '6'},
    {0x24, 0x08, 0, '7'},
    {0x25, 0x09, 0, '8'},
    {0x26, 0x0A, 0, '9'},
    {0x27, 0x0B, 0, '0'},
    {0x28, 0x1C, 0, VK_RETURN},
    {0x29, 0x01, 0, VK_ESCAPE},
    {0x2A, 0x0E, 0, VK_BACK},
    {0x2B, 0x0F, 0, VK_TAB},
    {0x2C, 0x39, 0, VK_SPACE},
    {0x2D, 0x0C, 0, VK_OEM_MINUS},
    {0x2E, 0x0D, 0, VK_OEM_PLUS},
    {0x2F, 0x1A, 0, VK_OEM_4},
    {0x30, 0x1B, 0, VK_OEM_6},
    {0x31, 0x2B, 0, VK_OEM_5},
    {0x32, 0x2B, 0, VK_OEM_5}, // the ISO key left of Enter sits where backslash does
    {0x33, 0x27, 0, VK_OEM_1},
    {0x34, 0x28, 0, VK_OEM_7},
    {0x35, 0x29, 0, VK_OEM_3},
    {0x36, 0x33, 0, VK_OEM_COMMA},
    {0x37, 0x34, 0, VK_OEM_PERIOD},
    {0x38, 0x35, 0, VK_OEM_2},
    {0x39, 0x3A, 0, VK_CAPITAL},
    {0x3A, 0x3B, 0, VK_F1 + 0},
    {0x3B, 0x3C, 0, VK_F1 + 1},
    {0x3C, 0x3D, 0, VK_F1 + 2},
    {0x3D, 0x3E, 0, VK_F1 + 3},
    {0x3E, 0x3F, 0, VK_F1 + 4},
    {0x3F, 0x40, 0, VK_F1 + 5},
    {0x40, 0x41, 0, VK_F1 + 6},
    {0x41, 0x42, 0, VK_F1 + 7},
    {0x42, 0x43, 0, VK_F1 + 8},
    {0x43, 0x44, 0, VK_F1 + 9},
    {0x44, 0x57, 0, VK_F1 + 10},
    {0x45, 0x58, 0, VK_F1 + 11},
    {0x46, 0x37, E0, VK_SNAPSHOT},
    {0x47, 0x46, 0, VK_SCROLL},
    {0x48, 0x45, 0, VK_PAUSE},
    {0x49, 0x52, E0, VK_INSERT},
    {0x4A, 0x47, E0, VK_HOME},
    {0x4B, 0x49, E0, VK_PRIOR},
    {0x4C, 0x53, E0, VK_DELETE},
    {0x4D, 0x4F, E0, VK_END},
    {0x4E, 0x51, E0, VK_NEXT},
    {0x4F, 0x4D, E0, VK_RIGHT},
    {0x50, 0x4B, E0, VK_LEFT},
    {0x51, 0x50, E0, VK_DOWN},
    {0x52, 0x48, E0, VK_UP},
    {0x53, 0x45, E0, VK_NUMLOCK},
    {0x54, 0x35, E0, VK_DIVIDE},
    {0x55, 0x37, 0, VK_MULTIPLY},
    {0x56, 0x4A, 0, VK_SUBTRACT},
    {0x57, 0x4E, 0, VK_ADD},
    {0x58, 0x1C, E0, VK_RETURN},
    // Keypad digits and point give these with Num Lock on; see WndKeypadVk.
    {0x59, 0x4F, 0, VK_NUMPAD0 + 1},
    {0x5A, 0x50, 0, VK_NUMPAD0 + 2},
    {0x5B, 0x51, 0, VK_NUMPAD0 + 3},
    {0x5C, 0x4B, 0, VK_NUMPAD0 + 4},
    {0x5D, 0x4C, 0, VK_NUMPAD0 + 5},
    {0x5E, 0x4D, 0, VK_NUMPAD0 + 6},
    {0x5F, 0x47, 0, VK_NUMPAD0 + 7},
    {0x60, 0x48, 0, VK_NUMPAD0 + 8},
    {0x61, 0x49, 0, VK_NUMPAD0 + 9},
    {0x62, 0x52, 0, VK_NUMPAD0 + 0},
    {0x63, 0x53, 0, VK_DECIMAL},
    {0x64, 0x56, 0, VK_OEM_102},
    {0x65, 0x5D, E0, VK_APPS},
    {0x68, 0x64, 0, VK_F1 + 12},
    {0x69, 0x65, 0, VK_F1 + 13},
    {0x6A, 0x66, 0, VK_F1 + 14},
    {0x6B, 0x67, 0, VK_F1 + 15},
    {0x6C, 0x68, 0, VK_F1 + 16},
    {0x6D, 0x69, 0, VK_F1 + 17},
    {0x6E, 0x6A, 0, VK_F1 + 18},
    {0x6F, 0x6B, 0, VK_F1 + 19},
    {0x70, 0x6C, 0, VK_F1 + 20},
    {0x71, 0x6D, 0, VK_F1 + 21},
    {0x72, 0x6E, 0, VK_F1 + 22},
    {0x73, 0x76, 0, VK_F1 + 23},
    {0x87, 0x73, 0, VK_OEM_102}, // Ro
    {0x88, 0x70, 0, VK_KANA},    // Katakana/Hiragana
    {0x89, 0x7D, 0, VK_OEM_5},   // Yen
    {0x8A, 0x79, 0, VK_CONVERT},
    {0x8B, 0x7B, 0, VK_NONCONVERT},
    {0x90, 0xF2, 0, VK_KANA}, // Hangul
    {0x91, 0xF1, 0, VK_HANJA},
    {0xE0, 0x1D, 0, VK_CONTROL},
    {0xE1, 0x2A, 0, VK_SHIFT},
    {0xE2, 0x38, 0, VK_MENU},
    {0xE3, 0x5B, E0, VK_LWIN},
    {0xE4, 0x1D, E0, VK_CONTROL},
    {0xE5, 0x36, 0, VK_SHIFT},
    {0xE6, 0x38, E0, VK_MENU},
    {0xE7, 0x5C, E0, VK_RWIN},
};

// Evaluated by the compiler, so a row added out of place stops the build. The comparison also
// refuses equal usages: a usage has at most one row, while several usages may share a scan code or
// a virtual key.
constexpr bool SortedByUsage() {
    for (size_t i = 1; i < std::size(s_rows); ++i)
        if (s_rows[i - 1].usage >= s_rows[i].usage)
            return false;
    return true;
}
static_assert(SortedByUsage(), "key rows must be sorted by usage for the binary search");

} // namespace

bool WndKeyFromUsage(uint32_t usage, WndKeyRow* row) {
    const WndKeyRow* it =
        std::lower_bound(std::begin(s_rows), std::end(s_rows), usage,
                         [](const WndKeyRow& r, uint32_t value) { return r.usage < value; });
    // The search gives the first row whose usage is not below the one asked for, which may be
    // another key or the end of the table. Usage 0x66 has no row: the search stops at 0x68, the
    // comparison fails and `row` stays unwritten.
    if (it == std::end(s_rows) || it->usage != usage)
        return false;
    *row = *it;
    return true;
}

// Hands out the table itself, not a copy. It lives as long as the program, and its rows come in
// rising order of usage.
const WndKeyRow* WndKeyTable(uint32_t* count) {
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}

uint32_t WndKeypadVk(const WndKeyRow& row, bool numLock) {
    // Extended rows need no translation: keypad Enter and divide mean the same in both lock
    // states, and the separate arrow and editing keys already hold their editing virtual key.
    if (numLock || row.extended)
        return row.vk;
    // Num Lock off: the keypad gives the editing keys (keypad 5 gives Clear).
    static constexpr uint8_t s_editing[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                              0x0C,      VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    // The digit is the index, so the order of s_editing matters: keypad 8 is VK_NUMPAD0 + 8, which
    // picks entry 8, VK_UP. The upper bound keeps out VK_MULTIPLY, which comes right after the 9.
    if (row.vk >= VK_NUMPAD0 && row.vk <= VK_NUMPAD0 + 9)
        return s_editing[row.vk - VK_NUMPAD0];
    if (row.vk == VK_DECIMAL)
        return VK_DELETE;
    // Keypad multiply, subtract and add do not depend on Num Lock, nor do keys outside the keypad,
    // so any row may be passed in.
    return row.vk;
}
