/*
 * Checks the translation of window messages into input records, the raw-message queue, mouse
 * capture, relative mode and key-state queries, using a scripted fake window in place of a real
 * one. Translation tests hand a single message straight to OsInputTranslate; queue tests post
 * messages, read them back with OsInputGet and call OsInputCompact as the frame loop would. Queue,
 * button mask, relative mode and the installed procedure tables are shared by the whole process,
 * so the fixture resets them around each test. The fake's counters add up within a test, which
 * makes the expected numbers running totals. Block ownership is checked partly by a sanitizer
 * build, which reports leaks and double frees.
 */
#include "os/osinput.h"
#include "os/input_test_util.h"
#include "base/rtl/mem.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Gives each test an empty queue, a fresh fake window and no input-method layer. A test that needs
// another table installs it in its own body, and TearDown puts the defaults back.
class OsInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OsInputResetForTest();
        OsFakeWindow::Reset();
        OsInputSetWindowProcs(&s_osFakeWindowProcs);
        OsInputSetImeProcs(nullptr);
    }
    void TearDown() override {
        // Queue and mouse state are cleared while the test's window table is still installed; the
        // tables go back to their defaults only afterwards.
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsInputSetImeProcs(nullptr);
    }

    // Translates one message into a record pre-filled with markers, so that fields a type
    // does not set can be seen to keep the caller's values.
    static bool Translate(uint32_t message, uint32_t wParam, int32_t lParam, OsInputRecord* out,
                          void* data = nullptr) {
        // Handle 7 is an arbitrary window. The close case later looks for it in the fake's list of
        // destroyed windows.
        const OsRawMessage raw = {7, message, wParam, lParam, data};
        *out = Marked();
        return OsInputTranslate(&raw, out) != 0;
    }
    // The five numbers differ from one another, so a value written to the wrong field shows up.
    // The address of s_marker serves purely as a recognisable non-null pointer; it is not a heap
    // block and must not be freed.
    static OsInputRecord Marked() { return OsInputRecord{99, 111, 222, 333, 444, &s_marker}; }
    static inline int s_marker = 0;
};

// Builds the lParam of a press. The previous argument marks a key that was already down and comes
// back from translation as flag 0x4000. Releases call OsWinMakeKeyLParam directly, because they
// need its last argument true.
constexpr int32_t KeyLp(uint32_t scan, bool ext = false, bool previous = false) {
    return OsWinMakeKeyLParam(scan, ext, previous, false);
}

// One key press and the engine key expected for it. The virtual key and the scan code are separate
// fields so that a row can make them disagree.
struct KeyCase {
    const char* name;
    uint32_t vk; // wParam: the virtual key in the user's layout
    uint32_t scan;
    bool ext;
    uint32_t key;
};

// The scan code and the extended flag decide the key, whatever virtual key the layout assigns:
// scan 0x10 sent with virtual key 'A' must still give the Q position. Print Screen is the row
// named as going by its virtual key instead.
TEST_F(OsInputTest, KeysAreIdentifiedByPhysicalPosition) {
    // Several rows share a scan code and differ in the extended flag alone: 0x1C is Enter without
    // it and keypad Enter with it, 0x47 is keypad 7 without it and Home with it. Keypad rows
    // repeat with Num Lock on and off, since that changes the virtual key but must not change the
    // result.
    const KeyCase cases[] = {
        {"A", 'A', 0x1E, false, KEY_A},
        {"Q on a layout whose key there is A", 'A', 0x10, false, KEY_A + ('Q' - 'A')},
        {"Z", 'Z', 0x2C, false, KEY_A + 25},
        {"1", '1', 0x02, false, KEY_0 + 1},
        {"0", '0', 0x0B, false, KEY_0},
        {"left Alt", OS_VK_MENU, 0x38, false, KEY_ALT},
        {"right Alt", OS_VK_MENU, 0x38, true, KEY_RIGHT_ALT},
        {"left Ctrl", OS_VK_CONTROL, 0x1D, false, KEY_CTRL},
        {"right Ctrl", OS_VK_CONTROL, 0x1D, true, KEY_RIGHT_CTRL},
        {"left Shift", OS_VK_SHIFT, 0x2A, false, KEY_SHIFT},
        {"right Shift", OS_VK_SHIFT, 0x36, false, KEY_SHIFT},
        {"Caps Lock", OS_VK_CAPITAL, 0x3A, false, KEY_CAPS_LOCK},
        {"Escape", OS_VK_ESCAPE, 0x01, false, KEY_ESCAPE},
        {"Backspace", OS_VK_BACK, 0x0E, false, KEY_BACKSPACE},
        {"Tab", OS_VK_TAB, 0x0F, false, KEY_TAB},
        {"Enter", OS_VK_RETURN, 0x1C, false, KEY_ENTER},
        {"keypad Enter", OS_VK_RETURN, 0x1C, true, KEY_PAD_ENTER},
        {"Space", OS_VK_SPACE, 0x39, false, KEY_SPACE},
        {"quote", OS_VK_OEM_7, 0x28, false, KEY_QUOTE},
        {"backslash", OS_VK_OEM_5, 0x2B, false, KEY_BACKSLASH},
        {"comma", OS_VK_OEM_COMMA, 0x33, false, KEY_COMMA},
        {"minus", OS_VK_OEM_MINUS, 0x0C, false, KEY_MINUS},
        {"equals", OS_VK_OEM_PLUS, 0x0D, false, KEY_EQUALS},
        {"left bracket", OS_VK_OEM_4, 0x1A, false, KEY_LEFT_BRACKET},
        {"right bracket", OS_VK_OEM_6, 0x1B, false, KEY_RIGHT_BRACKET},
        {"period", OS_VK_OEM_PERIOD, 0x34, false, KEY_PERIOD},
        {"semicolon", OS_VK_OEM_1, 0x27, false, KEY_SEMICOLON},
        {"slash", OS_VK_OEM_2, 0x35, false, KEY_SLASH},
        {"keypad slash", OS_VK_DIVIDE, 0x35, true, KEY_PAD_SLASH},
        {"grave", OS_VK_OEM_3, 0x29, false, KEY_GRAVE},
        {"Num Lock", OS_VK_NUMLOCK, 0x45, true, KEY_NUM_LOCK},
        {"Pause shares Num Lock's code without the flag", OS_VK_PAUSE, 0x45, false, KEY_UNKNOWN},
        {"Print Screen by its virtual key", OS_VK_SNAPSHOT, 0x37, true, KEY_PRINT_SCREEN},
        {"Delete", OS_VK_DELETE, 0x53, true, KEY_DELETE},
        {"keypad point, Num Lock off", OS_VK_DELETE, 0x53, false, KEY_PAD_POINT},
        {"keypad point, Num Lock on", OS_VK_DECIMAL, 0x53, false, KEY_PAD_POINT},
        {"Home of the editing block", OS_VK_HOME, 0x47, true, KEY_HOME},
        {"keypad 7, Num Lock off", OS_VK_HOME, 0x47, false, KEY_PAD_0 + 7},
        {"keypad 7, Num Lock on", OS_VK_NUMPAD0 + 7, 0x47, false, KEY_PAD_0 + 7},
        {"keypad 5, Num Lock off", OS_VK_CLEAR, 0x4C, false, KEY_PAD_0 + 5},
        {"keypad 0", OS_VK_INSERT, 0x52, false, KEY_PAD_0},
        {"Insert", OS_VK_INSERT, 0x52, true, KEY_INSERT},
        {"End", OS_VK_END, 0x4F, true, KEY_END},
        {"Page Down", OS_VK_NEXT, 0x51, true, KEY_PAGE_DOWN},
        {"Page Up", OS_VK_PRIOR, 0x49, true, KEY_PAGE_UP},
        {"Up", OS_VK_UP, 0x48, true, KEY_UP},
        {"Down", OS_VK_DOWN, 0x50, true, KEY_DOWN},
        {"Left", OS_VK_LEFT, 0x4B, true, KEY_LEFT},
        {"Right", OS_VK_RIGHT, 0x4D, true, KEY_RIGHT},
        {"keypad plus", OS_VK_ADD, 0x4E, false, KEY_PAD_PLUS},
        {"keypad minus", OS_VK_SUBTRACT, 0x4A, false, KEY_PAD_MINUS},
        {"keypad star", OS_VK_MULTIPLY, 0x37, false, KEY_PAD_STAR},
        {"F1", OS_VK_F1, 0x3B, false, KEY_F1},
        {"F10", OS_VK_F1 + 9, 0x44, false, KEY_F1 + 9},
        {"F11", OS_VK_F1 + 10, 0x57, false, KEY_F1 + 10},
        {"F12", OS_VK_F1 + 11, 0x58, false, KEY_F1 + 11},
        {"F13 is not an engine key", OS_VK_F1 + 12, 0x64, false, KEY_UNKNOWN},
        {"Hangul", OS_VK_KANA, 0xF2, false, KEY_HANGUL},
        {"Kana", OS_VK_KANA, 0x70, false, KEY_HANGUL},
        {"Hanja", OS_VK_HANJA, 0xF1, false, KEY_HANJA},
        {"left Windows key", OS_VK_LWIN, 0x5B, true, KEY_UNKNOWN},
        {"scan code no row maps", 'X', 0x55, false, KEY_UNKNOWN},
        {"synthesised key with scan code 0", 'A', 0x00, false, KEY_UNKNOWN},
    };
    for (const KeyCase& c : cases) {
        // Each row is checked twice, by the lookup alone and through a whole key-down translation,
        // so that the two cannot drift apart.
        EXPECT_EQ(OsInputKeyFromMessage(c.vk, KeyLp(c.scan, c.ext)), c.key) << c.name;
        OsInputRecord record;
        ASSERT_TRUE(Translate(OS_WM_KEYDOWN, c.vk, KeyLp(c.scan, c.ext), &record)) << c.name;
        EXPECT_EQ(record.type, OS_INPUT_KEY_DOWN) << c.name;
        EXPECT_EQ(record.code, c.key) << c.name;
    }
}

// Compares the set of reachable keys with the set of defined ones. A key that lost its table row
// and a row yielding an undefined number both fail the test.
TEST_F(OsInputTest, EveryEngineKeyButTheGapsIsReachable) {
    // Print Screen has to be seeded by hand: the sweep below sends virtual key 'A' throughout and
    // so cannot produce a key found by its virtual key.
    std::set<uint32_t> reached = {OsInputKeyFromMessage(OS_VK_SNAPSHOT, 0)};
    // Tries all 256 scan codes with and without the extended flag, 512 combinations. Unmapped ones
    // give KEY_UNKNOWN, which is therefore among the expected keys.
    for (uint32_t scan = 0; scan < 256; ++scan)
        for (bool ext : {false, true})
            reached.insert(OsInputKeyFromMessage('A', KeyLp(scan, ext)));
    std::set<uint32_t> expected;
    // The skipped ranges are the unused numbers of the key enumeration: 44 to 47 after F12 (43),
    // 58 to 64 after the digit 9 (57), and 107 to 111 after keypad minus (106). That leaves 117 -
    // 16 = 101 keys. Adding a key inside a gap means narrowing the range here.
    for (uint32_t key = 0; key < KEYS; ++key)
        if (!(key >= 44 && key <= 47) && !(key >= 58 && key <= 64) && !(key >= 107 && key <= 111))
            expected.insert(key);
    EXPECT_EQ(reached, expected);
}

// One message and the complete record it must leave behind. When yields is false the record is not
// compared, so those rows leave it empty.
struct TranslateCase {
    const char* name;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    bool yields;
    OsInputRecord record; // the whole record after translation from Marked()
};

// Covers single messages whose result depends on the message alone. Button, move and capture
// messages depend on earlier ones and have their own tests.
TEST_F(OsInputTest, MessagesTranslateToRecords) {
    void* const m = &s_marker;
    // Expected records are written in field order: type, x, y, code, flag, data. A 111, 222, 333,
    // 444 or m in a row means that the translation must leave that field alone. Activation looks
    // at the low half of wParam and reduces it to 0 or 1, so 2 gives 1 and 0x10000 gives 0, while
    // the application-wide message passes its 5 through unchanged. Alt+Enter and Alt+F4 are
    // withheld on the press, yet the release of Alt+Enter still gives a key-up.
    const TranslateCase cases[] = {
        {"move", OS_WM_MOVE, 0, OsWinMakePoint(-5, 40), true, {22, -5, 40, 333, 444, m}},
        {"size", OS_WM_SIZE, 0, OsWinMakePoint(1024, 768), true, {26, 1024, 768, 333, 444, m}},
        {"activate", OS_WM_ACTIVATE, 2, 0, true, {24, 111, 222, 1, 444, m}},
        {"activate: minimised flag only",
         OS_WM_ACTIVATE,
         0x10000,
         0,
         true,
         {24, 111, 222, 0, 444, m}},
        {"activate app", OS_WM_ACTIVATEAPP, 5, 0, true, {23, 111, 222, 5, 444, m}},
        {"set focus", OS_WM_SETFOCUS, 0, 0, true, {25, 111, 222, 333, 444, m}},
        {"kill focus", OS_WM_KILLFOCUS, 0, 0, true, {15, 111, 222, 333, 444, m}},
        {"char space", OS_WM_CHAR, 0x20, 1, true, {0, 111, 222, 0x20, 0, m}},
        {"char repeat",
         OS_WM_CHAR,
         0x4E2D,
         KeyLp(0x1E, false, true),
         true,
         {0, 111, 222, 0x4E2D, 0x4000, m}},
        {"char high half ignored", OS_WM_CHAR, 0x10041, 1, true, {0, 111, 222, 0x41, 0, m}},
        {"char escape", OS_WM_CHAR, 0x1B, 1, false, {}},
        {"char return", OS_WM_CHAR, 0x0D, 1, false, {}},
        {"char backspace", OS_WM_CHAR, 0x08, 1, false, {}},
        {"char delete", OS_WM_CHAR, 0x7F, 1, false, {}},
        {"app char",
         OS_APP_MSG_CHAR,
         'x',
         KeyLp(0x2D, false, true),
         true,
         {7, 111, 222, 'x', 0x4000, m}},
        {"app char control", OS_APP_MSG_CHAR, 0x1F, 1, false, {}},
        {"key down", OS_WM_KEYDOWN, 'A', KeyLp(0x1E), true, {13, 111, 222, KEY_A, 0, m}},
        {"key down repeat",
         OS_WM_KEYDOWN,
         'A',
         KeyLp(0x1E, false, true),
         true,
         {13, 111, 222, KEY_A, 0x4000, m}},
        {"key up",
         OS_WM_KEYUP,
         'A',
         OsWinMakeKeyLParam(0x1E, false, true, true),
         true,
         {14, 111, 222, KEY_A, 0x4000, m}},
        {"Enter", OS_WM_KEYDOWN, OS_VK_RETURN, KeyLp(0x1C), true, {13, 111, 222, KEY_ENTER, 0, m}},
        {"F4", OS_WM_KEYDOWN, OS_VK_F1 + 3, KeyLp(0x3E), true, {13, 111, 222, KEY_F1 + 3, 0, m}},
        {"Alt+Enter", OS_WM_SYSKEYDOWN, OS_VK_RETURN, KeyLp(0x1C), false, {}},
        {"Alt+F4", OS_WM_SYSKEYDOWN, OS_VK_F1 + 3, KeyLp(0x3E), false, {}},
        {"Alt+Enter release",
         OS_WM_SYSKEYUP,
         OS_VK_RETURN,
         OsWinMakeKeyLParam(0x1C, false, true, true),
         true,
         {14, 111, 222, KEY_ENTER, 0x4000, m}},
        {"Alt+keypad Enter",
         OS_WM_SYSKEYDOWN,
         OS_VK_RETURN,
         KeyLp(0x1C, true),
         true,
         {13, 111, 222, KEY_PAD_ENTER, 0, m}},
        {"Alt+X", OS_WM_SYSKEYDOWN, 'X', KeyLp(0x2D), true, {13, 111, 222, KEY_A + 23, 0, m}},
        {"key taken by the input method", OS_WM_KEYDOWN, OS_VK_PROCESSKEY, KeyLp(0x1E), false, {}},
        {"wheel",
         OS_WM_MOUSEWHEEL,
         uint32_t(-120) << 16,
         OsWinMakePoint(30, 20),
         true,
         {21, 30, 20, uint32_t(-120), 444, m}},
        {"horizontal wheel", OS_WM_MOUSEHWHEEL, 120u << 16, 0, false, {}},
        {"device arrival",
         OS_WM_DEVICECHANGE,
         OS_DBT_DEVICEARRIVAL,
         0,
         true,
         {1, 111, 222, 1, 444, m}},
        {"device removal",
         OS_WM_DEVICECHANGE,
         OS_DBT_DEVICEREMOVECOMPLETE,
         0,
         true,
         {1, 111, 222, 0, 444, m}},
        {"device other", OS_WM_DEVICECHANGE, 7, 0, false, {}},
        {"timer", OS_WM_TIMER, 1, 0, true, {27, 111, 222, 333, 444, m}},
        {"mouse leave clears the record", OS_WM_MOUSELEAVE, 0, 0, true, {17, 0, 0, 0, 0, nullptr}},
        {"app 8000", OS_APP_MSG_8000, 0, 0, true, {2, 111, 222, 333, 444, m}},
        {"app 8001", OS_APP_MSG_8001, 0, 0, true, {3, 111, 222, 333, 444, m}},
        {"candidates close", OS_APP_MSG_IME_CANDIDATES_CLOSE, 0, 0, true, {6, 111, 222, 0, 0, m}},
        {"reading close", OS_APP_MSG_IME_READING_CLOSE, 0, 0, true, {10, 111, 222, 0, 0, m}},
        {"composition without data", OS_APP_MSG_IME_COMPOSITION, 0, 0, false, {}},
        {"candidates without data", OS_APP_MSG_IME_CANDIDATES, 0, 0, false, {}},
        {"candidates open without data", OS_APP_MSG_IME_CANDIDATES_OPEN, 0, 0, false, {}},
        {"reading without data", OS_APP_MSG_IME_READING, 0, 0, false, {}},
        {"ready record without data", OS_APP_MSG_RECORD, 0, 0, false, {}},
        {"input-method message without that layer", OS_WM_IME_NOTIFY, 3, 1, false, {}},
        {"close", OS_WM_CLOSE, 0, 0, false, {}},
        {"unknown", 0x0400, 0, 0, false, {}},
    };
    for (const TranslateCase& c : cases) {
        OsInputRecord record;
        // Asserted rather than expected, because comparing fields makes no sense once the yield
        // itself is wrong.
        ASSERT_EQ(Translate(c.message, c.wParam, c.lParam, &record), c.yields) << c.name;
        if (!c.yields)
            continue;
        EXPECT_EQ(record.type, c.record.type) << c.name;
        EXPECT_EQ(record.x, c.record.x) << c.name;
        EXPECT_EQ(record.y, c.record.y) << c.name;
        EXPECT_EQ(record.code, c.record.code) << c.name;
        EXPECT_EQ(record.flag, c.record.flag) << c.name;
        EXPECT_EQ(record.data, c.record.data) << c.name;
    }
    // Closing gives no record but destroys the window as a side effect of translation. Comparing
    // the whole list also proves that no other row destroyed one.
    EXPECT_EQ(OsFakeWindow::destroyed, std::vector<uintptr_t>{7}); // the close
}

// Follows a block from message to record: the pointer passes through the queue unchanged, and
// whoever reads the record then has to free it.
TEST_F(OsInputTest, InputMethodBlocksTravelWithTheirRecords) {
    const struct {
        uint32_t message;
        uint32_t type;
    } cases[] = {
        {OS_APP_MSG_IME_COMPOSITION, OS_INPUT_IME_COMPOSITION},
        {OS_APP_MSG_IME_CANDIDATES_OPEN, OS_INPUT_IME_CANDIDATES_OPEN},
        {OS_APP_MSG_IME_CANDIDATES, OS_INPUT_IME_CANDIDATES},
        {OS_APP_MSG_IME_READING, OS_INPUT_IME_READING},
    };
    for (const auto& c : cases) {
        void* block = MemAlloc(64, MEM_FLAG_ZERO, MEM_HERE);
        const OsRawMessage raw = {7, c.message, 0, 0, block};
        // Posted as a ready message because OsInputPost has no parameter for a data block.
        ASSERT_EQ(OsInputPostRaw(&raw), 1);
        OsInputRecord record = {};
        ASSERT_EQ(OsInputGet(&record), 1);
        EXPECT_EQ(record.type, c.type);
        // The same address is required, not an equal copy; otherwise the free below would release
        // the wrong block.
        EXPECT_EQ(record.data, block);
        MemFree(record.data);
    }
}

// Here the block is the record itself. Translation copies it out and frees it, unlike the blocks
// of the previous test, which are handed on to the reader.
TEST_F(OsInputTest, ReadyRecordIsCopiedWholeAndItsBlockFreed) {
    // Must come from MemAlloc since the translation frees it. After the call below, ready points
    // to freed memory and may not be read.
    auto* ready = static_cast<OsInputRecord*>(MemAlloc(sizeof(OsInputRecord), 0, MEM_HERE));
    *ready = OsInputRecord{OS_INPUT_IME_SELECTION, 4, 0, 1, 3, nullptr};
    OsInputRecord record;
    ASSERT_TRUE(Translate(OS_APP_MSG_RECORD, 0, 0, &record, ready));
    EXPECT_EQ(record.type, OS_INPUT_IME_SELECTION);
    EXPECT_EQ(record.x, 4);
    EXPECT_EQ(record.y, 0);
    EXPECT_EQ(record.code, 1u);
    EXPECT_EQ(record.flag, 3u);
    // The caller's marker pointer has been replaced by the block's null, which shows that data is
    // copied along with the other fields.
    EXPECT_EQ(record.data, nullptr);
    // A block too small to be a record yields nothing and is still freed (the leak check
    // of the sanitizer build watches both). The block's size is what the heap reports: the
    // sanitizer's heap reports the 4 bytes asked for, the C heap may round a block up to a
    // record's size.
    void* small = MemAlloc(4, MEM_FLAG_ZERO, MEM_HERE);
    // The size has to be asked for before translating, because the call frees the block whether or
    // not it yields a record.
    const bool roundedUp = MemSize(small) >= sizeof(OsInputRecord);
    EXPECT_EQ(Translate(OS_APP_MSG_RECORD, 0, 0, &record, small), roundedUp);
}

// The first button pressed takes the mouse capture and the last one released gives it back; the
// button mask decides which press is first and which release is last. Captures and releases below
// are totals since the start of the test.
TEST_F(OsInputTest, ButtonsTakeAndReleaseTheCapture) {
    OsInputRecord r;
    // A double click is a down with flag 1; it takes the capture when nothing was held.
    ASSERT_TRUE(Translate(OS_WM_LBUTTONDBLCLK, 0, OsWinMakePoint(3, 4), &r));
    EXPECT_EQ(r.type, OS_INPUT_MOUSE_DOWN);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(OsFakeWindow::captures, 1);
    ASSERT_TRUE(Translate(OS_WM_LBUTTONUP, 0, OsWinMakePoint(3, 4), &r));
    EXPECT_EQ(OsFakeWindow::releases, 1);

    // Left, right, release left: the capture stays; release right: it goes.
    ASSERT_TRUE(Translate(OS_WM_LBUTTONDOWN, 0, 0, &r));
    ASSERT_TRUE(Translate(OS_WM_RBUTTONDOWN, 0, 0, &r));
    EXPECT_EQ(r.code, 2u);
    EXPECT_EQ(r.flag, 0u);
    // A double click while another button is held takes no second capture.
    ASSERT_TRUE(Translate(OS_WM_MBUTTONDBLCLK, 0, 0, &r));
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(OsFakeWindow::captures, 2);
    // Each held button sets the bit of its code: left is bit 0, middle bit 1 and right bit 2, so
    // all three make 7. The capture total is 2, one from the opening double click and one from the
    // left press that followed its release.
    EXPECT_EQ(OsInputButtonMaskForTest(), 0x7u);
    ASSERT_TRUE(Translate(OS_WM_LBUTTONUP, 0, 0, &r));
    ASSERT_TRUE(Translate(OS_WM_MBUTTONUP, 0, 0, &r));
    // With left and middle up the mask is still 4 for the right button, so the total stays at the
    // one release made earlier.
    EXPECT_EQ(OsFakeWindow::releases, 1);
    ASSERT_TRUE(Translate(OS_WM_RBUTTONUP, 0, 0, &r));
    EXPECT_EQ(r.type, OS_INPUT_MOUSE_UP);
    EXPECT_EQ(r.code, 2u);
    EXPECT_EQ(OsFakeWindow::releases, 2);

    // Extra buttons by the high half of wParam.
    ASSERT_TRUE(Translate(OS_WM_XBUTTONDOWN, 1u << 16, 0, &r));
    EXPECT_EQ(r.code, 3u);
    ASSERT_TRUE(Translate(OS_WM_XBUTTONDOWN, 2u << 16, 0, &r));
    EXPECT_EQ(r.code, 4u);
    ASSERT_TRUE(Translate(OS_WM_XBUTTONUP, 1u << 16, 0, &r));
    EXPECT_EQ(r.code, 3u);
    // Codes 3 and 4 were pressed and 3 was released, leaving bit 4, which is 0x10.
    EXPECT_EQ(OsInputButtonMaskForTest(), 0x10u);

    // A lost capture with a button held: one record, the mask cleared, no second release.
    ASSERT_TRUE(Translate(OS_WM_CAPTURECHANGED, 0, 0, &r));
    EXPECT_EQ(r.type, OS_INPUT_CAPTURE_LOST);
    EXPECT_EQ(OsInputButtonMaskForTest(), 0u);
    // With the mask already empty the same message means nothing was interrupted, so it gives no
    // record.
    EXPECT_FALSE(Translate(OS_WM_CAPTURECHANGED, 0, 0, &r));
    EXPECT_EQ(OsFakeWindow::releases, 2);
}

// A leave notification is good for one leave, so it must be requested again after each one, but
// not on each move in between.
TEST_F(OsInputTest, MovesAskForOneLeaveNotificationAtATime) {
    OsInputRecord r;
    // The negative y checks that packed coordinates are read as signed 16-bit values; read as
    // unsigned, -2 would arrive as 65534.
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(10, -2), &r));
    EXPECT_EQ(r.type, OS_INPUT_MOUSE_MOVE);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, -2);
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(11, 2), &r));
    EXPECT_EQ(OsFakeWindow::trackRequests, 1);
    ASSERT_TRUE(Translate(OS_WM_MOUSELEAVE, 0, 0, &r));
    // The leave used up the first request, so this move makes the second.
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(11, 2), &r));
    EXPECT_EQ(OsFakeWindow::trackRequests, 2);
    // A refused request is asked again on the next move.
    OsFakeWindow::trackResult = 0;
    ASSERT_TRUE(Translate(OS_WM_MOUSELEAVE, 0, 0, &r));
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, 0, &r));
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, 0, &r));
    // Two requests were counted before the refusals began. Both later moves ask again because
    // neither request was granted, giving 2 + 2 = 4.
    EXPECT_EQ(OsFakeWindow::trackRequests, 4);
}

// Wheel messages carry screen coordinates, unlike the other mouse messages, and have to be
// converted before they reach the record.
TEST_F(OsInputTest, WheelPositionIsConvertedToTheClientArea) {
    // With the client area starting at screen (100, 50), the point (130, 70) becomes (30, 20).
    OsFakeWindow::clientOrigin = {100, 50};
    OsInputRecord r;
    ASSERT_TRUE(Translate(OS_WM_MOUSEWHEEL, 240u << 16, OsWinMakePoint(130, 70), &r));
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.y, 20);
    // The code field is unsigned but holds a signed wheel delta, so readers must cast it back as
    // done here.
    EXPECT_EQ(int32_t(r.code), 240);
}

// Runs the mode through start, two moves, release and a failed start. The reported x and y are
// distances here, not positions.
TEST_F(OsInputTest, RelativeModeReportsDistancesFromTheClipCentre) {
    // This is the position that OsCursorRelease must restore at the end.
    OsFakeWindow::cursor = {123, 45};
    // The odd width pins down the rounding: the centre is 801 / 2 = 400 across, rounded down, and
    // 600 / 2 = 300 down.
    OsFakeWindow::clip = {0, 0, 801, 600};
    OsFakeWindow::clientOrigin = {100, 50};
    ASSERT_EQ(OsCursorCapture(), 1);
    EXPECT_TRUE(OsInputIsRelativeForTest());
    EXPECT_EQ(OsFakeWindow::shown, 0);
    EXPECT_EQ(OsFakeWindow::cursor.x, 400);
    EXPECT_EQ(OsFakeWindow::cursor.y, 300);
    EXPECT_EQ(OsCursorCapture(), 1); // already on: nothing more
    EXPECT_EQ(OsFakeWindow::shown, 0);

    OsInputRecord r;
    // Client (310, 255) is screen (410, 305): 10 right and 5 down of the centre.
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(310, 255), &r));
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 5);
    // The cursor is put back at the centre after each move. Without that, the next distance would
    // include this one and the cursor would end up stuck at the edge of the clip rectangle.
    EXPECT_EQ(OsFakeWindow::cursor.x, 400);
    EXPECT_EQ(OsFakeWindow::cursor.y, 300);
    // Client (297, 250) is screen (397, 300), which is 3 left of the centre and level with it.
    ASSERT_TRUE(Translate(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(297, 250), &r));
    EXPECT_EQ(r.x, -3);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(OsFakeWindow::cursor.x, 400);

    OsCursorRelease();
    EXPECT_FALSE(OsInputIsRelativeForTest());
    EXPECT_EQ(OsFakeWindow::shown, 1);
    EXPECT_EQ(OsFakeWindow::cursor.x, 123);
    EXPECT_EQ(OsFakeWindow::cursor.y, 45);
    // Counting the cursor moves catches even a move to the position the cursor already has, which
    // comparing coordinates would miss.
    const size_t moves = OsFakeWindow::cursorMoves.size();
    OsCursorRelease(); // not in relative mode: nothing
    EXPECT_EQ(OsFakeWindow::cursorMoves.size(), moves);

    // Without a clip rectangle the mode cannot start.
    OsFakeWindow::haveClip = false;
    // No rectangle means no centre to measure from. The failed start must also leave the cursor
    // visible, as the shown check below confirms.
    EXPECT_EQ(OsCursorCapture(), 0);
    EXPECT_FALSE(OsInputIsRelativeForTest());
    EXPECT_EQ(OsFakeWindow::shown, 1);
}

TEST_F(OsInputTest, WithNoWindowSystemRelativeModeCannotStart) {
    OsInputSetWindowProcs(nullptr);
    EXPECT_EQ(OsCursorCapture(), 0);
    // An arbitrary non-zero value, to show that the pump does not write to quit when no message
    // waited.
    int quit = 7;
    EXPECT_EQ(OsInputPumpMessages(&quit), 0);
    EXPECT_EQ(quit, 7);
    EXPECT_EQ(OsIsShiftDown(KEY_SHIFT), 0);
}

// Messages are stored raw and judged only when read, so those that yield no record still take up
// space in the queue until then.
TEST_F(OsInputTest, QueueKeepsOrderAndEmptiesWhenRead) {
    EXPECT_EQ(OsInputPost(7, OS_WM_KEYDOWN, 'A', KeyLp(0x1E)), 0);
    // Scan code 0 belongs to no key, so this comes back below as a key-up record with KEY_UNKNOWN.
    OsInputPost(7, OS_WM_KEYUP, 0x1234, 0); // no record: unknown, still queued
    OsInputPost(7, OS_WM_CHAR, 0x1B, 0);    // no record
    OsInputPost(7, OS_WM_CHAR, 'a', 0);
    EXPECT_EQ(OsInputQueueBytesForTest(), 4 * sizeof(OsRawMessage));
    OsInputRecord r = {};
    ASSERT_EQ(OsInputGet(&r), 1);
    EXPECT_EQ(r.type, OS_INPUT_KEY_DOWN);
    ASSERT_EQ(OsInputGet(&r), 1);
    EXPECT_EQ(r.type, OS_INPUT_KEY_UP);
    EXPECT_EQ(r.code, uint32_t(KEY_UNKNOWN));
    // This single call takes two messages: the escape character, which yields nothing, and then
    // the 'a'.
    ASSERT_EQ(OsInputGet(&r), 1);
    EXPECT_EQ(r.type, OS_INPUT_CHAR);
    EXPECT_EQ(r.code, uint32_t('a'));
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
    EXPECT_EQ(OsInputGet(&r), 0);
}

// Unread input is allowed to survive a short while, but a program that stops reading must not find
// old key presses waiting when it resumes.
TEST_F(OsInputTest, CompactionDropsWhatWasReadAndWhatTwoFramesLeftUnread) {
    OsInputPost(7, OS_WM_CHAR, 'a', 0);
    OsInputPost(7, OS_WM_CHAR, 'b', 0);
    OsInputRecord r;
    ASSERT_EQ(OsInputGet(&r), 1); // 'a' read, 'b' waits
    OsInputCompact(7);            // drops what was read
    EXPECT_EQ(OsInputQueueBytesForTest(), sizeof(OsRawMessage));
    // The unread 'b' survives this second call and is dropped by the third. Other tests rely on
    // that count when they compact three times to empty the queue.
    OsInputCompact(7);
    EXPECT_EQ(OsInputQueueBytesForTest(), sizeof(OsRawMessage));
    OsInputCompact(7); // 'b' has outlived two frames
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
    // Dropping an ordinary message has no side effect; a dropped close request does, as a later
    // test shows.
    EXPECT_TRUE(OsFakeWindow::destroyed.empty());
}

// An input-method block whose message is never read is freed when compaction drops the
// message; one that was read belongs to its record and is not freed again. The leak check
// of the sanitizer build watches the first, the use-after-free check the second.
TEST_F(OsInputTest, CompactionFreesTheBlocksOfUnreadMessages) {
    // Two blocks with different fates: this one is read and so becomes the test's to free, while
    // the next stays in the queue and is compaction's to free.
    void* read = MemAlloc(32, MEM_FLAG_ZERO, MEM_HERE);
    const OsRawMessage first = {7, OS_APP_MSG_IME_READING, 0, 0, read};
    ASSERT_EQ(OsInputPostRaw(&first), 1);
    const OsRawMessage unread = {7, OS_APP_MSG_IME_CANDIDATES, 0, 0,
                                 MemAlloc(48, MEM_FLAG_ZERO, MEM_HERE)};
    ASSERT_EQ(OsInputPostRaw(&unread), 1);
    OsInputRecord r = {};
    ASSERT_EQ(OsInputGet(&r), 1);
    EXPECT_EQ(r.data, read);
    for (int i = 0; i < 3; ++i)
        OsInputCompact(7);
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
    // Freeing after the compactions is deliberate: had compaction freed this block as well, the
    // sanitizer would report a double free here.
    MemFree(r.data);
    // Overwrite the queue's stale bytes so that the dropped pointer cannot hide a leak.
    for (int i = 0; i < 2; ++i)
        OsInputPost(7, OS_WM_CHAR, 'x', 0);
    while (OsInputGet(&r))
        EXPECT_EQ(r.code, uint32_t('x'));
}

// With no input-method translator the message is dropped, and its block with it.
TEST_F(OsInputTest, UntranslatedInputMethodMessageFreesItsBlock) {
    // Turning this message into a record is the job of the input-method layer's translate
    // procedure, and the fixture installs no such layer.
    const OsRawMessage reading = {7, OS_APP_MSG_IME_PRIVATE_READING, 0, 0,
                                  MemAlloc(40, MEM_FLAG_ZERO, MEM_HERE)};
    ASSERT_EQ(OsInputPostRaw(&reading), 1);
    OsInputPost(7, OS_WM_CHAR, 'x', 0);
    OsInputRecord r = {};
    // One call passes over the reading message without a record and returns the character behind
    // it.
    ASSERT_EQ(OsInputGet(&r), 1);
    EXPECT_EQ(r.code, uint32_t('x'));
    for (int i = 0; i < 3; ++i)
        OsInputCompact(7);
    // Overwrite the queue's stale bytes so that the dropped pointer cannot hide a leak.
    for (int i = 0; i < 2; ++i)
        OsInputPost(7, OS_WM_CHAR, 'y', 0);
    while (OsInputGet(&r))
        EXPECT_EQ(r.code, uint32_t('y'));
}

// A close request must not be lost just because nobody read it in time. Compaction then acts on it
// itself, while the characters around it simply disappear.
TEST_F(OsInputTest, UnreadCloseRequestStillDestroysTheWindow) {
    OsInputPost(9, OS_WM_CHAR, 'a', 0);
    OsInputPost(9, OS_WM_CLOSE, 0, 0);
    OsInputPost(9, OS_WM_CHAR, 'b', 0);
    OsInputCompact(5);
    OsInputCompact(5);
    EXPECT_TRUE(OsFakeWindow::destroyed.empty());
    OsInputCompact(5);
    // The messages were posted for window 9 but compaction was called with 5. Window 5 in the list
    // shows that compaction destroys the window it is given, not the one stored in the message.
    EXPECT_EQ(OsFakeWindow::destroyed, std::vector<uintptr_t>{5});
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
}

// Reading the close already destroys the window, so compaction must tell read messages from unread
// ones or it would destroy the window a second time.
TEST_F(OsInputTest, ReadCloseRequestDestroysTheWindowOnce) {
    OsInputPost(9, OS_WM_CLOSE, 0, 0);
    OsInputPost(9, OS_WM_CHAR, 'b', 0);
    // Left unread on purpose, so that the compactions below still have a message to age out behind
    // the consumed close.
    OsInputPost(9, OS_WM_CHAR, 0x01, 0);
    OsInputRecord r;
    ASSERT_EQ(OsInputGet(&r), 1); // the close (no record), then 'b'
    EXPECT_EQ(r.code, uint32_t('b'));
    EXPECT_EQ(OsFakeWindow::destroyed, std::vector<uintptr_t>{9});
    for (int i = 0; i < 3; ++i)
        OsInputCompact(9);
    EXPECT_EQ(OsFakeWindow::destroyed, std::vector<uintptr_t>{9});
}

// The input-method layer's filter sees each message first; its verdict goes back to the
// window procedure and the message is queued either way.
struct FakeIme {
    // These are static because the procedure table holds plain function pointers without a context
    // argument. The fixture does not reset them, so a test has to clear what it compares.
    static inline std::vector<uint32_t> filtered;
    static inline int gained = 0;
    static inline int lost = 0;
    // Only the composition message gets a nonzero verdict, which lets the test see that the value
    // reaches the caller of OsInputPost.
    static int Filter(OsRawMessage* raw) {
        filtered.push_back(raw->message);
        return raw->message == OS_WM_IME_COMPOSITION ? 1 : 0;
    }
    // Accepts the notify message alone and returns 0 for the rest, so a composition message in the
    // queue yields no record.
    static int Translate(const OsRawMessage* raw, OsInputRecord* record) {
        if (raw->message != OS_WM_IME_NOTIFY)
            return 0;
        record->type = OS_INPUT_IME_LANGUAGE;
        record->x = 0;
        record->code = 0x10001;
        record->flag = 4;
        return 1;
    }
    // Keys whose wParam is VK_PROCESSKEY are swallowed.
    static int Get(OsWinMsg* msg, int* swallow) {
        // The message is taken from the window's script before the swallow decision, so a
        // swallowed key is gone from the script as well.
        const int result = OsFakeWindow::Get(msg);
        *swallow = msg->wParam == OS_VK_PROCESSKEY;
        return result;
    }
    static void Gained(uintptr_t) { ++gained; }
    static void Lost(uintptr_t) { ++lost; }
};

// Drives whole messages from the window's script through pump, filter, queue and translation.
// Leaving peekMessage null also checks that the pump falls back to the window's own peek when the
// layer has none.
TEST_F(OsInputTest, PumpRunsThroughTheInputMethodLayer) {
    const OsInputImeProcs ime = {
        .messageFilter = FakeIme::Filter,
        .translate = FakeIme::Translate,
        .peekMessage = nullptr,
        .getMessage = FakeIme::Get,
        .focusGained = FakeIme::Gained,
        .focusLost = FakeIme::Lost,
        .setText = nullptr,
        .setTextRect = nullptr,
        .setSelection = nullptr,
    };
    OsInputSetImeProcs(&ime);
    FakeIme::filtered.clear();
    EXPECT_EQ(OsInputPost(7, OS_WM_IME_COMPOSITION, 0, 0), 1);
    EXPECT_EQ(OsInputQueueBytesForTest(), sizeof(OsRawMessage));

    OsFakeWindow::Push(OS_WM_SETFOCUS, 0, 0);
    OsFakeWindow::PushKey(OS_WM_KEYDOWN, OS_VK_PROCESSKEY, 0x1E);
    OsFakeWindow::Push(OS_WM_IME_NOTIFY, 8, 0);
    OsFakeWindow::Push(OS_WM_QUIT, 0, 0, 0);
    // Placed behind the quit message, to be found still waiting once the loop has ended.
    OsFakeWindow::Push(OS_WM_KILLFOCUS, 0, 0);
    int quit = 0;
    int steps = 0;
    // Focus, swallowed key and notify make three steps. The quit message also returns 1 but sets
    // quit, so the loop ends before counting it, and one message stays in the script.
    while (OsInputPumpMessages(&quit) && !quit)
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(OsFakeWindow::script.size(), 1u);
    // The first entry comes from the direct post above. The swallowed key is absent because it was
    // never dispatched and so never reached OsInputPost.
    EXPECT_EQ(FakeIme::filtered,
              (std::vector<uint32_t>{OS_WM_IME_COMPOSITION, OS_WM_SETFOCUS, OS_WM_IME_NOTIFY}));

    std::vector<uint32_t> types;
    OsInputRecord r;
    while (OsInputGet(&r))
        types.push_back(r.type);
    // The composition message was read first but gave no record, as the fake translator declines
    // it.
    EXPECT_EQ(types, (std::vector<uint32_t>{OS_INPUT_FOCUS_GAINED, OS_INPUT_IME_LANGUAGE}));
    EXPECT_EQ(FakeIme::gained, 1);
    EXPECT_EQ(FakeIme::lost, 0);
}

TEST_F(OsInputTest, KeyStateQueries) {
    // Bit 15 alone means down. The other bits are set as noise, and the query must still return
    // exactly 1.
    OsFakeWindow::keyState[OS_VK_SHIFT] = 0xFF80;
    OsFakeWindow::keyState[OS_VK_CAPITAL] = 0x0001;
    OsFakeWindow::asyncKeyState[OS_VK_RIGHT] = 0x8000;
    OsFakeWindow::asyncKeyState[OS_VK_SPACE] = 0x0001; // pressed since the last call, not now
    EXPECT_EQ(OsIsShiftDown(KEY_SHIFT), 1);
    EXPECT_EQ(OsIsCapsLockOn(KEY_CAPS_LOCK), 1);
    EXPECT_EQ(OsIsKeyDownAsync(KEY_RIGHT), 1);
    EXPECT_EQ(OsIsKeyDownAsync(KEY_SPACE), 0);
    EXPECT_EQ(OsIsKeyDownAsync(KEY_ALT), 0);
    // The opposite pattern to the one above: bit 15 says the key is held and bit 0 says the lock
    // is off. Caps Lock must go by bit 0.
    OsFakeWindow::keyState[OS_VK_CAPITAL] = 0x8000; // down but not toggled
    EXPECT_EQ(OsIsCapsLockOn(KEY_CAPS_LOCK), 0);
    // Paging has no procedure of its own in the input-method table; both calls synthesise a
    // key-down through the window table instead.
    OsImePageDown();
    OsImePageUp();
    EXPECT_EQ(OsFakeWindow::synthesised, (std::vector<uint32_t>{OS_VK_NEXT, OS_VK_PRIOR}));
}

TEST_F(OsInputTest, KeyToCharFollowsTheCurrentLayout) {
    // Expected characters on the US layout. Zero covers keys that type nothing, keypad digits and
    // numbers with no key at all, such as 44, which lies in a gap of the enumeration.
    const struct {
        uint32_t key;
        unsigned ch;
    } us[] = {
        {KEY_A, 'A'},
        {KEY_0 + 7, '7'},
        {KEY_SEMICOLON, ';'},
        {KEY_GRAVE, '`'},
        {KEY_SPACE, ' '},
        {KEY_PAD_STAR, '*'},
        {KEY_PAD_SLASH, '/'},
        {KEY_PAD_PLUS, '+'},
        {KEY_PAD_0 + 7, 0},
        {KEY_HOME, 0},
        {KEY_F1, 0},
        {KEY_UNKNOWN, 0},
        {44, 0},
        {KEY_PRINT_SCREEN, 0},
    };
    for (const auto& c : us)
        EXPECT_EQ(OsKeyToChar(c.key), c.ch) << c.key;

    // A layout that puts A where the US layout has Q.
    static OsInputWindowProcs azerty = s_osFakeWindowProcs;
    // Answers for two scan codes and gives 0 for the others. The table is static because it is
    // kept by pointer and stays installed until TearDown, after this body has returned.
    azerty.scanToChar = [](uint32_t scan) -> uint32_t {
        return scan == 0x10 ? 'A' : scan == 0x1E ? 'Q' : 0;
    };
    OsInputSetWindowProcs(&azerty);
    // KEY_A + 16 is the Q position, scan code 0x10, where this layout types A. The key code names
    // the position and the character follows the layout.
    EXPECT_EQ(OsKeyToChar(KEY_A + ('Q' - 'A')), unsigned('A'));
    EXPECT_EQ(OsKeyToChar(KEY_A), unsigned('Q'));
}

// Each death check runs its statement in a child process, so the failed assertion does not end the
// test run. The text is a pattern searched for in the child's error output, so rewording an
// assertion breaks these lines.
TEST_F(OsInputTest, BadArgumentsAssert) {
    EXPECT_DEATH(OsInputGet(nullptr), "osMsg");
    EXPECT_DEATH(OsIsShiftDown(KEY_CTRL), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsIsCapsLockOn(KEY_SHIFT), "No valid case for switch variable 'key'");
    // The asynchronous query accepts just Alt, Ctrl, Shift, Space and Right; a letter key has no
    // case and must assert rather than report "not down".
    EXPECT_DEATH(OsIsKeyDownAsync(KEY_A), "No valid case for switch variable 'key'");
}

} // namespace
