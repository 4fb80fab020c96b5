/*
 * Turns window messages into input records for the engine. OsInputPost and OsInputPostRaw append
 * raw messages to a byte queue, and OsInputGet takes them out in order until Translate makes a
 * record of one; OsInputCompact throws away those left unread too long. Key messages go from scan
 * code to US virtual key to engine key, and OsKeyToChar walks the same tables backwards. The
 * window system and the input method are reached through two replaceable tables of procedures,
 * whose missing entries get neutral answers. Queue, held buttons and cursor mode live in the
 * single s_input.
 */
#include "os/osinput.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// --- US English layout ------------------------------------------------------------------

// Scan code to virtual key as the US English layout maps it, left and right keys alike.
// Keys behind an E0 prefix share their scan code with a key of the main block; the
// extended flag tells them apart in the engine key table.
constexpr std::array<uint8_t, 256> MakeUsScanToVk() {
    // Slots not assigned below stay 0, which has no row in the engine key table, so such scan
    // codes end up as KEY_UNKNOWN.
    std::array<uint8_t, 256> t{};
    t[0x01] = OS_VK_ESCAPE;
    // Scan codes 0x02 to 0x0A are '1' to '9'; '0' follows the 9 on the keyboard and so gets its
    // own line.
    for (uint32_t i = 0; i < 9; ++i)
        t[0x02 + i] = uint8_t('1' + i);
    t[0x0B] = '0';
    t[0x0C] = OS_VK_OEM_MINUS;
    t[0x0D] = OS_VK_OEM_PLUS;
    t[0x0E] = OS_VK_BACK;
    t[0x0F] = OS_VK_TAB;
    // The codes of letter keys are the capital letters themselves, and each row has consecutive
    // scan codes: 0x10 is 'Q', 0x19 is 'P'. The loop counts leave out the string's terminator.
    const char row1[] = "QWERTYUIOP";
    for (uint32_t i = 0; i < 10; ++i)
        t[0x10 + i] = uint8_t(row1[i]);
    t[0x1A] = OS_VK_OEM_4;
    t[0x1B] = OS_VK_OEM_6;
    t[0x1C] = OS_VK_RETURN;
    t[0x1D] = OS_VK_CONTROL;
    const char row2[] = "ASDFGHJKL";
    for (uint32_t i = 0; i < 9; ++i)
        t[0x1E + i] = uint8_t(row2[i]);
    t[0x27] = OS_VK_OEM_1;
    t[0x28] = OS_VK_OEM_7;
    t[0x29] = OS_VK_OEM_3;
    t[0x2A] = OS_VK_SHIFT;
    t[0x2B] = OS_VK_OEM_5;
    const char row3[] = "ZXCVBNM";
    for (uint32_t i = 0; i < 7; ++i)
        t[0x2C + i] = uint8_t(row3[i]);
    t[0x33] = OS_VK_OEM_COMMA;
    t[0x34] = OS_VK_OEM_PERIOD;
    t[0x35] = OS_VK_OEM_2;
    t[0x36] = OS_VK_SHIFT;
    t[0x37] = OS_VK_MULTIPLY;
    t[0x38] = OS_VK_MENU;
    t[0x39] = OS_VK_SPACE;
    t[0x3A] = OS_VK_CAPITAL;
    for (uint32_t i = 0; i < 10; ++i)
        t[0x3B + i] = uint8_t(OS_VK_F1 + i);
    t[0x45] = OS_VK_NUMLOCK;
    t[0x46] = OS_VK_SCROLL;
    // The keypad block, 0x47 to 0x53, is entered with its editing keys and not its digits. Num
    // Lock therefore has no influence on translation: the keypad 7, scan code 0x47, gives
    // OS_VK_HOME either way.
    t[0x47] = OS_VK_HOME;
    t[0x48] = OS_VK_UP;
    t[0x49] = OS_VK_PRIOR;
    t[0x4A] = OS_VK_SUBTRACT;
    t[0x4B] = OS_VK_LEFT;
    t[0x4C] = OS_VK_CLEAR;
    t[0x4D] = OS_VK_RIGHT;
    t[0x4E] = OS_VK_ADD;
    t[0x4F] = OS_VK_END;
    t[0x50] = OS_VK_DOWN;
    t[0x51] = OS_VK_NEXT;
    t[0x52] = OS_VK_INSERT;
    t[0x53] = OS_VK_DELETE;
    t[0x54] = OS_VK_SNAPSHOT;
    t[0x56] = OS_VK_OEM_102;
    // F11 and F12 do not continue the run of F1 to F10, because 0x45 and 0x46 are taken by Num
    // Lock and Scroll Lock.
    t[0x57] = OS_VK_F1 + 10;
    t[0x58] = OS_VK_F1 + 11;
    for (uint32_t i = 0; i < 11; ++i)
        t[0x64 + i] = uint8_t(OS_VK_F1 + 12 + i); // F13-F23
    t[0x76] = OS_VK_F1 + 23;
    t[0x70] = OS_VK_KANA;
    t[0xF1] = OS_VK_HANJA;
    t[0xF2] = OS_VK_KANA; // Hangul
    return t;
}
constexpr std::array<uint8_t, 256> s_usScanToVk = MakeUsScanToVk();

// Virtual keys whose scan code the table above cannot give back.
struct VkScan {
    uint8_t vk;
    uint8_t scan;
};
// The keypad digits and point share scan codes with editing keys, and the keypad slash shares 0x35
// with the main one. The table holds one virtual key for each code, so a search of it would not
// find these.
constexpr VkScan s_usPadScans[] = {
    {OS_VK_NUMPAD0 + 0, 0x52}, {OS_VK_NUMPAD0 + 1, 0x4F}, {OS_VK_NUMPAD0 + 2, 0x50},
    {OS_VK_NUMPAD0 + 3, 0x51}, {OS_VK_NUMPAD0 + 4, 0x4B}, {OS_VK_NUMPAD0 + 5, 0x4C},
    {OS_VK_NUMPAD0 + 6, 0x4D}, {OS_VK_NUMPAD0 + 7, 0x47}, {OS_VK_NUMPAD0 + 8, 0x48},
    {OS_VK_NUMPAD0 + 9, 0x49}, {OS_VK_DECIMAL, 0x53},     {OS_VK_DIVIDE, 0x35},
};

// Looks at the keypad rows first and then searches the table from the bottom, so where two scan
// codes give one virtual key the lower one wins: OS_VK_SHIFT gives 0x2A, not 0x36. 0 means that no
// key has it.
uint32_t UsVkToScan(uint32_t vk) {
    for (const VkScan& row : s_usPadScans)
        if (row.vk == vk)
            return row.scan;
    for (uint32_t scan = 1; scan < 256; ++scan)
        if (s_usScanToVk[scan] == vk)
            return scan;
    return 0;
}

// The unshifted character of a virtual key in the US layout.
uint32_t UsVkToChar(uint32_t vk) {
    // Virtual keys of digits and letters equal their ASCII codes, so they pass through unchanged,
    // letters as capitals.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    if (vk >= OS_VK_NUMPAD0 && vk <= OS_VK_NUMPAD0 + 9)
        return '0' + (vk - OS_VK_NUMPAD0);
    switch (vk) {
    case OS_VK_BACK:
        return '\b';
    case OS_VK_TAB:
        return '\t';
    case OS_VK_RETURN:
        return '\r';
    case OS_VK_ESCAPE:
        return 0x1B;
    case OS_VK_SPACE:
        return ' ';
    case OS_VK_MULTIPLY:
        return '*';
    case OS_VK_ADD:
        return '+';
    case OS_VK_SUBTRACT:
        return '-';
    case OS_VK_DECIMAL:
        return '.';
    case OS_VK_DIVIDE:
        return '/';
    case OS_VK_OEM_1:
        return ';';
    case OS_VK_OEM_PLUS:
        return '=';
    case OS_VK_OEM_COMMA:
        return ',';
    case OS_VK_OEM_MINUS:
        return '-';
    case OS_VK_OEM_PERIOD:
        return '.';
    case OS_VK_OEM_2:
        return '/';
    case OS_VK_OEM_3:
        return '`';
    case OS_VK_OEM_4:
        return '[';
    case OS_VK_OEM_5:
        return '\\';
    case OS_VK_OEM_6:
        return ']';
    case OS_VK_OEM_7:
        return '\'';
    case OS_VK_OEM_102:
        return '\\';
    default:
        return 0;
    }
}

// --- Engine key table -------------------------------------------------------------------

struct KeyRow {
    uint32_t vk; // with OS_VK_EXTENDED for keys that need the extended flag
    uint32_t key;
};

constexpr uint32_t EXT = OS_VK_EXTENDED;

// Rows are appended to an array with room to spare, and MakeKeyRows then copies them to one of the
// exact size.
struct KeyRowList {
    std::array<KeyRow, 128> rows{};
    unsigned count = 0;
};

// The order of the calls matters where two virtual keys give one engine key: the row added first
// is the one OsKeyToChar uses. The virtual keys, with the extended flag counted in, must all
// differ.
constexpr KeyRowList ListKeyRows() {
    KeyRowList list;
    auto add = [&](uint32_t vk, uint32_t key) { list.rows[list.count++] = KeyRow{vk, key}; };
    add(OS_VK_MENU, KEY_ALT);
    add(OS_VK_CONTROL, KEY_CTRL);
    add(OS_VK_SHIFT, KEY_SHIFT);
    add(OS_VK_OEM_7, KEY_QUOTE);
    add(OS_VK_OEM_5, KEY_BACKSLASH);
    add(OS_VK_CAPITAL, KEY_CAPS_LOCK);
    add(OS_VK_OEM_COMMA, KEY_COMMA);
    add(OS_VK_OEM_MINUS, KEY_MINUS);
    add(OS_VK_OEM_PLUS, KEY_EQUALS);
    add(OS_VK_ESCAPE, KEY_ESCAPE);
    add(OS_VK_OEM_4, KEY_LEFT_BRACKET);
    // Listed with the extended flag only, since key messages for Num Lock carry it; without the
    // flag the lookup answers KEY_UNKNOWN.
    add(OS_VK_NUMLOCK | EXT, KEY_NUM_LOCK);
    add(OS_VK_OEM_PERIOD, KEY_PERIOD);
    add(OS_VK_OEM_6, KEY_RIGHT_BRACKET);
    add(OS_VK_OEM_1, KEY_SEMICOLON);
    add(OS_VK_OEM_2, KEY_SLASH);
    add(OS_VK_OEM_3, KEY_GRAVE);
    add(OS_VK_BACK, KEY_BACKSPACE);
    add(OS_VK_DELETE | EXT, KEY_DELETE);
    add(OS_VK_RETURN, KEY_ENTER);
    add(OS_VK_SPACE, KEY_SPACE);
    add(OS_VK_TAB, KEY_TAB);
    add(OS_VK_END | EXT, KEY_END);
    add(OS_VK_HOME | EXT, KEY_HOME);
    add(OS_VK_INSERT | EXT, KEY_INSERT);
    add(OS_VK_NEXT | EXT, KEY_PAGE_DOWN);
    add(OS_VK_PRIOR | EXT, KEY_PAGE_UP);
    add(OS_VK_DOWN | EXT, KEY_DOWN);
    add(OS_VK_LEFT | EXT, KEY_LEFT);
    add(OS_VK_RIGHT | EXT, KEY_RIGHT);
    add(OS_VK_UP | EXT, KEY_UP);
    // This loop and the next two count up from KEY_F1, KEY_0 and KEY_A, so the engine's codes for
    // function keys, digits and letters must be consecutive.
    for (uint32_t i = 0; i < 12; ++i)
        add(OS_VK_F1 + i, KEY_F1 + i);
    for (uint32_t i = 0; i < 10; ++i)
        add('0' + i, KEY_0 + i);
    for (uint32_t i = 0; i < 26; ++i)
        add('A' + i, KEY_A + i);
    add(OS_VK_ADD, KEY_PAD_PLUS);
    // Two rows for one engine key: messages arrive as OS_VK_DELETE, because that is what scan code
    // 0x53 maps to, while OsKeyToChar finds OS_VK_DECIMAL, the earlier row.
    add(OS_VK_DECIMAL, KEY_PAD_POINT);
    add(OS_VK_DELETE, KEY_PAD_POINT);
    add(OS_VK_DIVIDE, KEY_PAD_SLASH);
    // The keypad slash has the scan code of the main slash, so after the scan table only the
    // extended flag tells the two apart.
    add(OS_VK_OEM_2 | EXT, KEY_PAD_SLASH);
    add(OS_VK_MULTIPLY, KEY_PAD_STAR);
    for (uint32_t i = 0; i < 10; ++i)
        add(OS_VK_NUMPAD0 + i, KEY_PAD_0 + i);
    // The keypad with Num Lock off sends the editing keys without the extended flag.
    constexpr uint32_t padOff[10] = {OS_VK_INSERT, OS_VK_END,   OS_VK_DOWN,  OS_VK_NEXT,
                                     OS_VK_LEFT,   OS_VK_CLEAR, OS_VK_RIGHT, OS_VK_HOME,
                                     OS_VK_UP,     OS_VK_PRIOR};
    // The index is the digit on the key. Scan code 0x47 without the flag is OS_VK_HOME, entry 7,
    // and becomes KEY_PAD_0 + 7; with the flag it matches the row for KEY_HOME above.
    for (uint32_t i = 0; i < 10; ++i)
        add(padOff[i], KEY_PAD_0 + i);
    add(OS_VK_RETURN | EXT, KEY_PAD_ENTER);
    add(OS_VK_SUBTRACT, KEY_PAD_MINUS);
    add(OS_VK_KANA, KEY_HANGUL);
    add(OS_VK_HANJA, KEY_HANJA);
    // The right Alt and Ctrl keys differ from the left ones only by the extended flag. Both Shift
    // keys come without it and share KEY_SHIFT.
    add(OS_VK_MENU | EXT, KEY_RIGHT_ALT);
    add(OS_VK_CONTROL | EXT, KEY_RIGHT_CTRL);
    return list;
}
// Adding or removing a row means changing OS_KEY_TABLE_ROWS too. Evaluating the list here also
// catches more than 128 rows, because an index out of range does not compile in a constant
// expression.
static_assert(ListKeyRows().count == OS_KEY_TABLE_ROWS);

constexpr std::array<KeyRow, OS_KEY_TABLE_ROWS> MakeKeyRows() {
    const KeyRowList list = ListKeyRows();
    std::array<KeyRow, OS_KEY_TABLE_ROWS> rows{};
    for (unsigned i = 0; i < OS_KEY_TABLE_ROWS; ++i)
        rows[i] = list.rows[i];
    return rows;
}

// Sorted by virtual key for translation and by engine key for OsKeyToChar; rows of one
// engine key keep their table order (a stable insertion sort), so the lookup by key finds
// the first of them.
template <class Less> constexpr std::array<KeyRow, OS_KEY_TABLE_ROWS> SortedKeyRows(Less less) {
    // Neighbours swap only when the later one is strictly less, which is what keeps equal rows in
    // order. The sort runs at compile time, so its quadratic cost never reaches the program.
    auto rows = MakeKeyRows();
    for (unsigned i = 1; i < OS_KEY_TABLE_ROWS; ++i)
        for (unsigned j = i; j && less(rows[j], rows[j - 1]); --j)
            std::swap(rows[j], rows[j - 1]);
    return rows;
}
constexpr std::array<KeyRow, OS_KEY_TABLE_ROWS> s_byVk =
    SortedKeyRows([](const KeyRow& a, const KeyRow& b) { return a.vk < b.vk; });
constexpr std::array<KeyRow, OS_KEY_TABLE_ROWS> s_byKey =
    SortedKeyRows([](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });

// Equal virtual keys would be neighbours after the sort, so one pass finds them. With a duplicate,
// KeyFromVk would reach only the first of the two rows.
constexpr bool VksUnique() {
    for (unsigned i = 1; i < OS_KEY_TABLE_ROWS; ++i)
        if (s_byVk[i - 1].vk == s_byVk[i].vk)
            return false;
    return true;
}
static_assert(VksUnique());

// The binary search needs the order of s_byVk. A virtual key without a row, such as OS_VK_SCROLL,
// gives KEY_UNKNOWN.
uint32_t KeyFromVk(uint32_t vk) {
    const KeyRow* it =
        std::lower_bound(s_byVk.begin(), s_byVk.end(), vk,
                         [](const KeyRow& row, uint32_t value) { return row.vk < value; });
    return it != s_byVk.end() && it->vk == vk ? it->key : uint32_t(KEY_UNKNOWN);
}

// --- Raw message queue ------------------------------------------------------------------

class COsInputQueue {
  public:
    COsInputQueue() : m_bytes(256) { Reset(); }

    // The first message fixes the size for the whole queue, because Take, Compact and Clear step
    // through the bytes by it. Only the latest close request is remembered, by its offset.
    void Append(const void* message, uint32_t size, bool close) {
        ASSERTMSG(size, "size");
        ASSERTMSG(!m_size || (size == m_size), "!m_size || (size == m_size)");
        m_size = size;
        // Read before Extend grows the array, so that it is the start of this message, the value
        // that Take and Compact compare the close marker with.
        const uint32_t offset = m_bytes.Count();
        std::memcpy(m_bytes.Extend(size), message, size);
        if (close)
            m_closeMarker = int32_t(offset);
    }

    // Reading only moves m_read forward. The bytes go away when the last message has been read or
    // when Compact moves the rest down.
    bool Take(void* message, uint32_t size) {
        ASSERTMSG(size, "size");
        ASSERTMSG(!m_size || (size == m_size), "!m_size || (size == m_size)");
        if (m_bytes.Count() - m_read < size)
            return false;
        std::memcpy(message, m_bytes.Ptr() + m_read, size);
        // A close request that has been read was handled by its translation; compaction
        // must not destroy the window a second time.
        if (m_closeMarker == int32_t(m_read))
            m_closeMarker = -1;
        m_read += size;
        if (m_read == m_bytes.Count())
            Reset();
        return true;
    }

    // Returns whether an unread close request was dropped. Each unread message dropped is
    // first shown to drop, which releases what it owns; read ones were handed on already.
    template <class Drop> bool Compact(Drop drop) {
        // The two marks take turns, so the mark used now holds the queue's end as it was two calls
        // ago. A message waiting at one call survives the next and is dropped by the one after, if
        // still unread. Read messages go at once, since the cut is never below m_read.
        m_markIndex ^= 1;
        const uint32_t cut = std::max(m_marks[m_markIndex], m_read);
        // Recorded before the early return, so that messages start to age even on calls that
        // remove nothing.
        m_marks[m_markIndex] = m_bytes.Count();
        if (!cut)
            return false;
        if (m_size)
            for (uint32_t at = m_read; at + m_size <= cut; at += m_size)
                drop(m_bytes.Ptr() + at);
        const uint32_t count = m_bytes.Count();
        std::memmove(m_bytes.Ptr(), m_bytes.Ptr() + cut, count - cut);
        m_bytes.SetCount(count - cut);
        bool dropClose = false;
        // A marker at or past the cut moves down with its message; one before it belonged to an
        // unread close that has just been dropped, as Take clears the marker of one that was read.
        if (m_closeMarker >= 0) {
            if (uint32_t(m_closeMarker) >= cut) {
                m_closeMarker -= int32_t(cut);
            } else {
                m_closeMarker = -1;
                dropClose = true;
            }
        }
        m_read = m_read > cut ? m_read - cut : 0;
        // Offsets into the array must follow the move. The older mark can lie below the cut when
        // reading has overtaken it, and then becomes 0.
        for (uint32_t& mark : m_marks)
            mark = mark > cut ? mark - cut : 0;
        return dropClose;
    }

    uint32_t Unread() const { return m_bytes.Count() - m_read; }
    // Counts bytes already read as well, until they are removed.
    uint32_t ByteCount() const { return m_bytes.Count(); }

    template <class Drop> void Clear(Drop drop) {
        if (m_size)
            for (uint32_t at = m_read; at + m_size <= m_bytes.Count(); at += m_size)
                drop(m_bytes.Ptr() + at);
        m_bytes.SetCount(0);
        // Forgetting the size lets the next message set a new one; Reset alone, as used when the
        // queue runs empty, keeps it.
        m_size = 0;
        Reset();
    }

  private:
    void Reset() {
        m_bytes.SetCount(0);
        m_read = 0;
        m_closeMarker = -1;
        m_marks[0] = m_marks[1] = 0;
    }

    CArray<uint8_t> m_bytes;
    uint32_t m_size = 0;
    uint32_t m_read = 0;
    // Offset of the unread close request in m_bytes, or -1 for none.
    int32_t m_closeMarker = -1;
    uint32_t m_marks[2] = {0, 0};
    uint32_t m_markIndex = 0;
};

// --- Process state ----------------------------------------------------------------------

struct OsInputState {
    COsInputQueue queue;
    uint32_t buttons = 0; // bit n: button n held
    // While true, mouse moves are reported as distances from `basis` instead of client positions.
    bool relative = false;
    // The screen point where the cursor was last centred, and the origin for relative moves.
    OsPoint basis = {0, 0};
    OsPoint savedCursor = {0, 0};
    // Nonzero once the window system has agreed to report the mouse leaving; cleared by that
    // report, so that the next move asks again.
    int tracking = 0;
};
OsInputState s_input;

constinit const OsInputWindowProcs s_noWindow = {};
constinit const OsInputImeProcs s_noIme = {};
// Never null: without installed procedures it points to an empty table, so only the single entries
// need a check.
const OsInputWindowProcs* s_window = &s_noWindow;
const OsInputImeProcs* s_ime = &s_noIme;

// Window system calls with the neutral answers of a window system without a window.
int WinPeek(OsWinMsg* msg) {
    return s_window->peekMessage ? s_window->peekMessage(msg) : 0;
}
int WinGet(OsWinMsg* msg) {
    // Without a window the answer is a quit message and 0, which OsInputPumpMessages reports as
    // quit.
    if (s_window->getMessage)
        return s_window->getMessage(msg);
    *msg = OsWinMsg{0, OS_WM_QUIT, 0, 0, 0};
    return 0;
}
// Without a procedure the point stays as it is and the call counts as a success, as if the
// window's origin were the screen's. WinScreenToClient does the same.
int WinClientToScreen(uintptr_t window, OsPoint* point) {
    return s_window->clientToScreen ? s_window->clientToScreen(window, point) : 1;
}
int WinScreenToClient(uintptr_t window, OsPoint* point) {
    return s_window->screenToClient ? s_window->screenToClient(window, point) : 1;
}
int WinSetCursorPos(int32_t x, int32_t y) {
    return s_window->setCursorPos ? s_window->setCursorPos(x, y) : 0;
}
void WinShowCursor(int show) {
    if (s_window->showCursor)
        s_window->showCursor(show);
}
uint32_t WinKeyState(uint32_t vk) {
    return s_window->getKeyState ? s_window->getKeyState(vk) : 0;
}

// The input method's own peek takes precedence over the window's; ImeGet follows the same rule, so
// both have to be installed as a pair to read from one source.
int ImePeek(OsWinMsg* msg) {
    return s_ime->peekMessage ? s_ime->peekMessage(msg) : WinPeek(msg);
}
int ImeGet(OsWinMsg* msg, int* swallow) {
    if (s_ime->getMessage)
        return s_ime->getMessage(msg, swallow);
    *swallow = 0;
    return WinGet(msg);
}

uint32_t Repeat(int32_t lParam) {
    // The cast to unsigned makes the shift bring in zeros even when lParam is negative, as it is
    // for a released key.
    return (uint32_t(lParam) >> 16) & OS_INPUT_REPEAT;
}

bool TranslateChar(const OsRawMessage* raw, OsInputRecord* record, uint32_t type) {
    const uint32_t ch = raw->wParam & 0xFFFF;
    // Control characters such as Backspace (0x08) or Enter (0x0D) give no character record; those
    // keys are reported through their key messages.
    if (ch < 0x20 || ch == 0x7F)
        return false;
    record->type = type;
    record->code = ch;
    record->flag = Repeat(raw->lParam);
    return true;
}

bool TranslateButton(const OsRawMessage* raw, OsInputRecord* record, uint32_t button, bool down,
                     uint32_t flag) {
    record->type = down ? OS_INPUT_MOUSE_DOWN : OS_INPUT_MOUSE_UP;
    record->x = OsWinPointX(raw->lParam);
    record->y = OsWinPointY(raw->lParam);
    record->code = button;
    record->flag = flag;
    if (down) {
        // Tested before the bit is set, so only the first button held takes the capture. Left down
        // gives mask 1 and captures, right down gives 5, left up leaves 4, and right up gives 0
        // and releases.
        if (!s_input.buttons && s_window->setCapture)
            s_window->setCapture(raw->window);
        s_input.buttons |= 1u << button;
    } else {
        // Cleared before the release, so that a capture change caused by it finds an empty mask
        // and is not reported as a loss.
        s_input.buttons &= ~(1u << button);
        if (!s_input.buttons && s_window->releaseCapture)
            s_window->releaseCapture();
    }
    return true;
}

uint32_t ExtraButton(uint32_t wParam) {
    // Buttons 0 to 2 are left, middle and right. The upper half of wParam names the extra button:
    // 1 becomes 3, anything else 4.
    return (wParam >> 16) == 1 ? 3u : 4u;
}

// Application messages that carry an input-method block: nothing without one.
bool TranslateBlock(const OsRawMessage* raw, OsInputRecord* record, uint32_t type) {
    if (!raw->data)
        return false;
    record->type = type;
    // The pointer passes to the record and the block is not freed here, so from now on it belongs
    // to whoever receives the record.
    record->data = raw->data;
    return true;
}

// Fills the record and returns true, or returns false when the message has nothing for the engine.
// A false answer may still have had an effect, such as a destroyed window or a freed block. Most
// cases write only the fields their type uses, so the others keep what the caller had in them.
bool Translate(const OsRawMessage* raw, OsInputRecord* record) {
    switch (raw->message) {
    case OS_WM_MOVE:
        record->type = OS_INPUT_WINDOW_MOVE;
        record->x = OsWinPointX(raw->lParam);
        record->y = OsWinPointY(raw->lParam);
        return true;
    case OS_WM_SIZE:
        record->type = OS_INPUT_WINDOW_SIZE;
        record->x = OsWinPointX(raw->lParam);
        record->y = OsWinPointY(raw->lParam);
        return true;
    case OS_WM_ACTIVATE:
        record->type = OS_INPUT_ACTIVATE;
        // Only the lower half tells active from inactive; the upper half is the minimized state
        // and must not count.
        record->code = (raw->wParam & 0xFFFF) ? 1 : 0;
        return true;
    case OS_WM_ACTIVATEAPP:
        record->type = OS_INPUT_ACTIVATE_APP;
        record->code = raw->wParam;
        return true;
    case OS_WM_SETFOCUS:
        if (s_ime->focusGained)
            s_ime->focusGained(raw->window);
        record->type = OS_INPUT_FOCUS_GAINED;
        return true;
    case OS_WM_KILLFOCUS:
        if (s_ime->focusLost)
            s_ime->focusLost(raw->window);
        record->type = OS_INPUT_FOCUS_LOST;
        return true;
    case OS_WM_CLOSE:
        // Closing acts here and yields no record. A close that is never read takes effect through
        // OsInputCompact instead.
        if (s_window->destroyWindow)
            s_window->destroyWindow(raw->window);
        return false;
    case OS_WM_CHAR:
        return TranslateChar(raw, record, OS_INPUT_CHAR);
    case OS_APP_MSG_CHAR:
        return TranslateChar(raw, record, OS_INPUT_APP_CHAR);
    case OS_WM_KEYDOWN:
    case OS_WM_KEYUP:
    case OS_WM_SYSKEYDOWN:
    case OS_WM_SYSKEYUP: {
        const uint32_t key = OsInputKeyFromMessage(raw->wParam, raw->lParam);
        // Alt+Enter and Alt+F4 belong to the window procedure.
        if (raw->message == OS_WM_SYSKEYDOWN && (key == KEY_ENTER || key == KEY_F1 + 3))
            return false;
        // The input method has used this key. The check needs wParam, because the engine key comes
        // from the scan code and would look like an ordinary press.
        if (raw->wParam == OS_VK_PROCESSKEY)
            return false;
        const bool down = raw->message == OS_WM_KEYDOWN || raw->message == OS_WM_SYSKEYDOWN;
        record->type = down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP;
        record->code = key;
        record->flag = Repeat(raw->lParam);
        return true;
    }
    case OS_WM_MOUSEMOVE: {
        if (!s_input.tracking)
            s_input.tracking =
                s_window->trackMouseLeave ? s_window->trackMouseLeave(raw->window) : 0;
        OsPoint point = {OsWinPointX(raw->lParam), OsWinPointY(raw->lParam)};
        // The basis is a screen point, so the position is converted before subtracting. With the
        // basis at (400, 300) and the cursor at (410, 295) the record says (10, -5).
        if (s_input.relative) {
            if (!WinClientToScreen(raw->window, &point))
                return false;
            record->x = point.x - s_input.basis.x;
            record->y = point.y - s_input.basis.y;
            // Comes after the subtraction, because it overwrites the basis with the current centre
            // of the clip rectangle.
            OsCursorRecentre(&s_input.basis);
        } else {
            record->x = point.x;
            record->y = point.y;
        }
        record->type = OS_INPUT_MOUSE_MOVE;
        return true;
    }
    case OS_WM_LBUTTONDOWN:
        return TranslateButton(raw, record, 0, true, 0);
    case OS_WM_MBUTTONDOWN:
        return TranslateButton(raw, record, 1, true, 0);
    case OS_WM_RBUTTONDOWN:
        return TranslateButton(raw, record, 2, true, 0);
    case OS_WM_XBUTTONDOWN:
        return TranslateButton(raw, record, ExtraButton(raw->wParam), true, 0);
    // A double click arrives in place of the second button-down message, so it goes through the
    // same path to set the button's bit; the flag of 1 marks it.
    case OS_WM_LBUTTONDBLCLK:
        return TranslateButton(raw, record, 0, true, 1);
    case OS_WM_MBUTTONDBLCLK:
        return TranslateButton(raw, record, 1, true, 1);
    case OS_WM_RBUTTONDBLCLK:
        return TranslateButton(raw, record, 2, true, 1);
    case OS_WM_XBUTTONDBLCLK:
        return TranslateButton(raw, record, ExtraButton(raw->wParam), true, 1);
    case OS_WM_LBUTTONUP:
        return TranslateButton(raw, record, 0, false, 0);
    case OS_WM_MBUTTONUP:
        return TranslateButton(raw, record, 1, false, 0);
    case OS_WM_RBUTTONUP:
        return TranslateButton(raw, record, 2, false, 0);
    case OS_WM_XBUTTONUP:
        return TranslateButton(raw, record, ExtraButton(raw->wParam), false, 0);
    case OS_WM_MOUSEWHEEL: {
        // Unlike the other mouse messages, the wheel gives its position in screen coordinates.
        OsPoint point = {OsWinPointX(raw->lParam), OsWinPointY(raw->lParam)};
        if (!WinScreenToClient(raw->window, &point))
            return false;
        record->type = OS_INPUT_MOUSE_WHEEL;
        record->x = point.x;
        record->y = point.y;
        // The distance is the signed upper half of wParam, sign-extended before it is stored:
        // 0xFF88 becomes -120, kept as 0xFFFFFF88. Readers must convert it back to a signed
        // number.
        record->code = uint32_t(int32_t(int16_t(raw->wParam >> 16)));
        return true;
    }
    case OS_WM_CAPTURECHANGED:
        // With no button held there was no drag to lose, so the message is dropped.
        if (!s_input.buttons)
            return false;
        record->type = OS_INPUT_CAPTURE_LOST;
        s_input.buttons = 0;
        return true;
    case OS_WM_MOUSELEAVE:
        *record = OsInputRecord{};
        record->type = OS_INPUT_MOUSE_LEAVE;
        s_input.tracking = 0;
        return true;
    case OS_WM_DEVICECHANGE:
        // Only arrival and completed removal are passed on, as code 1 and 0; other device notices
        // yield nothing.
        if (raw->wParam != OS_DBT_DEVICEARRIVAL && raw->wParam != OS_DBT_DEVICEREMOVECOMPLETE)
            return false;
        record->type = OS_INPUT_DEVICE_CHANGE;
        record->code = raw->wParam == OS_DBT_DEVICEARRIVAL ? 1 : 0;
        return true;
    case OS_WM_TIMER:
        record->type = OS_INPUT_TIMER;
        return true;
    case OS_WM_INPUTLANGCHANGE:
    case OS_WM_IME_STARTCOMPOSITION:
    case OS_WM_IME_ENDCOMPOSITION:
    case OS_WM_IME_COMPOSITION:
    case OS_WM_IME_SETCONTEXT:
    case OS_WM_IME_NOTIFY:
    case OS_APP_MSG_IME_PRIVATE_READING:
        // The input method's translation decides alone, including whether a record comes out.
        if (s_ime->translate)
            return s_ime->translate(raw, record);
        // Nobody takes the message: its block would be lost with it.
        if (raw->data)
            MemFree(raw->data);
        return false;
    case OS_APP_MSG_8000:
        record->type = OS_INPUT_APP_8000;
        return true;
    case OS_APP_MSG_8001:
        record->type = OS_INPUT_APP_8001;
        return true;
    case OS_APP_MSG_RECORD: {
        if (!raw->data)
            return false;
        // The block is exactly one record; anything smaller is not one.
        const bool whole = MemSize(raw->data) >= sizeof(OsInputRecord);
        if (whole)
            std::memcpy(record, raw->data, sizeof(OsInputRecord));
        else
            LogMsg(LOG_ERROR, "Input record block of %u bytes dropped",
                   unsigned(MemSize(raw->data)));
        // The record was copied, so the block is freed whether it was accepted or not, and only
        // after the log line has asked for its size.
        MemFree(raw->data);
        return whole;
    }
    case OS_APP_MSG_IME_COMPOSITION:
        return TranslateBlock(raw, record, OS_INPUT_IME_COMPOSITION);
    case OS_APP_MSG_IME_CANDIDATES_OPEN:
        return TranslateBlock(raw, record, OS_INPUT_IME_CANDIDATES_OPEN);
    case OS_APP_MSG_IME_CANDIDATES:
        return TranslateBlock(raw, record, OS_INPUT_IME_CANDIDATES);
    case OS_APP_MSG_IME_CANDIDATES_CLOSE:
        record->type = OS_INPUT_IME_CANDIDATES_CLOSE;
        record->code = record->flag = 0;
        return true;
    case OS_APP_MSG_IME_READING:
        return TranslateBlock(raw, record, OS_INPUT_IME_READING);
    case OS_APP_MSG_IME_READING_CLOSE:
        record->type = OS_INPUT_IME_READING_CLOSE;
        record->code = record->flag = 0;
        return true;
    default:
        return false;
    }
}

} // namespace

// Goes by the physical key: apart from Print Screen, wParam is ignored and the scan code is read
// through the US table, so the user's layout makes no difference. Scan code 0x1D is KEY_CTRL, and
// with the extended flag KEY_RIGHT_CTRL.
uint32_t OsInputKeyFromMessage(uint32_t wParam, int32_t lParam) {
    // Answered first because OS_VK_SNAPSHOT has no row in the engine key table, and scan code 0x37
    // stands for the keypad star in the US table.
    if (wParam == OS_VK_SNAPSHOT)
        return KEY_PRINT_SCREEN;
    uint32_t vk = s_usScanToVk[(uint32_t(lParam) >> 16) & 0xFF];
    ASSERTMSG(!(vk & OS_VK_EXTENDED), "!(vKey & VK_EXTENDED)");
    if (uint32_t(lParam) & OS_KEY_LPARAM_EXTENDED)
        vk |= OS_VK_EXTENDED;
    return KeyFromVk(vk);
}

// Goes from engine key to virtual key to scan code, then lets the window system name the character
// in the user's layout. Without that procedure the US tables answer: the Q key gives scan code
// 0x10 and then 'Q'. 0 means no character.
unsigned OsKeyToChar(uint32_t key) {
    const KeyRow* it =
        std::lower_bound(s_byKey.begin(), s_byKey.end(), key,
                         [](const KeyRow& row, uint32_t value) { return row.key < value; });
    if (it == s_byKey.end() || it->key != key)
        return 0;
    // The extended flag is taken off because neither scan table knows it.
    const uint32_t scan = UsVkToScan(it->vk & ~OS_VK_EXTENDED);
    if (s_window->scanToChar)
        return s_window->scanToChar(scan);
    return UsVkToChar(s_usScanToVk[scan & 0xFF]);
}

namespace {

// An unread message that is dropped still owns its input-method block.
void FreeUnreadBlock(const uint8_t* message) {
    OsRawMessage raw;
    // Copied out because the queue is plain bytes and promises no alignment for the struct.
    std::memcpy(&raw, message, sizeof(raw));
    if (raw.data)
        MemFree(raw.data);
}

} // namespace

int OsInputPost(uintptr_t window, uint32_t message, uint32_t wParam, int32_t lParam) {
    OsRawMessage raw = {window, message, wParam, lParam, nullptr};
    // The filter runs before the message is queued. Its verdict is only handed back to the caller
    // and does not keep the message out of the queue.
    const int verdict = s_ime->messageFilter ? s_ime->messageFilter(&raw) : 0;
    s_input.queue.Append(&raw, sizeof(raw), message == OS_WM_CLOSE);
    return verdict;
}

int OsInputPostRaw(const OsRawMessage* rawMessage) {
    ASSERTMSG(rawMessage, "rawMessage");
    // The struct is copied but not the block its `data` points to; the queued message owns that
    // block, and FreeUnreadBlock releases it if the message is never read.
    s_input.queue.Append(rawMessage, sizeof(*rawMessage), false);
    return 1;
}

int OsInputGet(OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!record)
        return 0;
    OsRawMessage raw;
    // Messages that yield no record are used up on the way, so 0 means that the queue is empty,
    // not that the next message was uninteresting.
    while (s_input.queue.Take(&raw, sizeof(raw)))
        if (Translate(&raw, record))
            return 1;
    return 0;
}

// Translates without touching the queue, but with the same effects on buttons, capture and cursor
// as OsInputGet.
int OsInputTranslate(const OsRawMessage* rawMessage, OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!record || !rawMessage)
        return 0;
    return Translate(rawMessage, record) ? 1 : 0;
}

// Handles at most one message: 1 when there was one, 0 when none waits, and then `quit` is left
// untouched, so the caller must set it beforehand.
int OsInputPumpMessages(int* quit) {
    OsWinMsg msg = {};
    if (!ImePeek(&msg))
        return 0;
    int swallow = 0;
    *quit = ImeGet(&msg, &swallow) == 0 ? 1 : 0;
    // A message swallowed by the input method counts as handled but must not reach the window
    // procedure.
    if (swallow)
        return 1;
    // Dispatching runs foreign code that may change the floating-point precision, so it is saved
    // before and put back after.
    const uint32_t precision = s_window->fpuGetPrecision ? s_window->fpuGetPrecision() : 0;
    if (s_window->dispatchMessage)
        s_window->dispatchMessage(&msg);
    if (s_window->fpuSetPrecision)
        s_window->fpuSetPrecision(precision);
    return 1;
}

// Meant to be called repeatedly, as messages age by calls. If an unread close request falls out,
// the window is destroyed here so that the request is not lost.
void OsInputCompact(uintptr_t window) {
    if (s_input.queue.Compact(FreeUnreadBlock) && s_window->destroyWindow)
        s_window->destroyWindow(window);
}

int OsCursorRecentre(OsPoint* basis) {
    OsRect clip;
    if (!s_window->getClipCursor || !s_window->getClipCursor(&clip))
        return 0;
    // The middle of the clip rectangle: 0 to 800 by 0 to 600 gives (400, 300). Without a rectangle
    // the function returns before touching the basis or the cursor.
    basis->x = (clip.left + clip.right) / 2;
    basis->y = (clip.top + clip.bottom) / 2;
    WinSetCursorPos(basis->x, basis->y);
    return 1;
}

// The position is saved before the recentring moves the cursor, and the mode switches on only when
// both steps worked. A repeated call returns early, otherwise it would save the centre as the
// place to go back to.
int OsCursorCapture() {
    if (s_input.relative)
        return 1;
    if (!s_window->getCursorPos || !s_window->getCursorPos(&s_input.savedCursor))
        return 0;
    if (!OsCursorRecentre(&s_input.basis))
        return 0;
    WinShowCursor(0);
    s_input.relative = true;
    return 1;
}

void OsCursorRelease() {
    if (!s_input.relative)
        return;
    // Moved back while still hidden, so that the cursor reappears where it was before the capture.
    // The check above keeps each show paired with one hide.
    WinSetCursorPos(s_input.savedCursor.x, s_input.savedCursor.y);
    s_input.relative = false;
    WinShowCursor(1);
}

int OsIsShiftDown(uint32_t key) {
    ASSERTMSG(key == KEY_SHIFT, "No valid case for switch variable 'key'");
    if (key != KEY_SHIFT)
        return 0;
    // Bit 0x8000 of the key state means held down; OsIsCapsLockOn reads bit 1 instead, which is
    // the toggle.
    return (WinKeyState(OS_VK_SHIFT) & 0x8000) ? 1 : 0;
}

int OsIsCapsLockOn(uint32_t key) {
    ASSERTMSG(key == KEY_CAPS_LOCK, "No valid case for switch variable 'key'");
    if (key != KEY_CAPS_LOCK)
        return 0;
    return (WinKeyState(OS_VK_CAPITAL) & 1) ? 1 : 0;
}

// Asks for the key's state at this moment, not as of the last message handled. Only the keys
// listed are supported; others assert and count as up.
int OsIsKeyDownAsync(uint32_t key) {
    uint32_t vk = 0;
    switch (key) {
    case KEY_ALT:
        vk = OS_VK_MENU;
        break;
    case KEY_CTRL:
        vk = OS_VK_CONTROL;
        break;
    case KEY_SHIFT:
        vk = OS_VK_SHIFT;
        break;
    case KEY_SPACE:
        vk = OS_VK_SPACE;
        break;
    case KEY_RIGHT:
        vk = OS_VK_RIGHT;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'key'");
        return 0;
    }
    if (!s_window->getAsyncKeyState)
        return 0;
    return (s_window->getAsyncKeyState(vk) & 0x8000) ? 1 : 0;
}

void OsImePageDown() {
    // Sends the key press to the window system, not to this queue.
    if (s_window->keyDown)
        s_window->keyDown(OS_VK_NEXT);
}

void OsImePageUp() {
    if (s_window->keyDown)
        s_window->keyDown(OS_VK_PRIOR);
}

void OsImeSetText(const char16_t* text, uint32_t count) {
    if (s_ime->setText)
        s_ime->setText(text, count);
}

void OsImeSetCompositionWindow(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_ime->setTextRect)
        s_ime->setTextRect(left, top, right, bottom);
}

void OsImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (s_ime->setSelection)
        s_ime->setSelection(caret, start, end);
}

void OsInputSetWindowProcs(const OsInputWindowProcs* procs) {
    // The table is not copied, so it must outlive its use; null brings back the empty one.
    // OsInputSetImeProcs works alike.
    s_window = procs ? procs : &s_noWindow;
}

void OsInputSetImeProcs(const OsInputImeProcs* procs) {
    s_ime = procs ? procs : &s_noIme;
}

uint32_t OsInputQueueBytesForTest() {
    return s_input.queue.ByteCount();
}

uint32_t OsInputButtonMaskForTest() {
    return s_input.buttons;
}

bool OsInputIsRelativeForTest() {
    return s_input.relative;
}

// Unread blocks are freed, but the installed procedure tables stay. A captured cursor is forgotten
// without being shown or moved back; OsCursorRelease does that, and has to come first.
void OsInputResetForTest() {
    s_input.queue.Clear(FreeUnreadBlock);
    s_input.buttons = 0;
    s_input.relative = false;
    s_input.basis = s_input.savedCursor = OsPoint{0, 0};
    s_input.tracking = 0;
}
