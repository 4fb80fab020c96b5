#include "os/winsys.h"

#include "os/clipboard.h"
#include "os/ime/osime.h"
#include "os/osinput.h"
#include "base/rtl/array.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class OsWinSysTest : public ::testing::Test {
  protected:
    // The resets come before OsWindowInstallInput, so the installed procedures start from empty
    // state and are not forgotten again. The window is created last and has no procedure of its
    // own, which makes its messages go to the game's input queue.
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        const WndCreateParams params = {"game", 100, 50, 640, 480, WND_FLAG_RESIZABLE};
        m_window = WndCreate(&params);
        ASSERT_NE(m_window, 0u);
    }
    void TearDown() override {
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        WndShutdown();
    }

    // Addresses m_window even after it has been destroyed; the procedure test relies on that to
    // post to a dead window.
    void Post(uint32_t message, uint32_t wParam, int32_t lParam) {
        const WndMsg msg = {m_window, message, wParam, lParam};
        WndPostMessage(&msg);
    }
    // A key as the SDL back end sends it: found by usage in the stand-in's table.
    void PostKey(uint32_t usage, bool down, bool alt = false) {
        WndKeyRow row;
        // A failed assertion in a void helper returns from the helper alone: no message is posted
        // and the test carries on.
        ASSERT_TRUE(WndKeyFromUsage(usage, &row));
        const uint32_t message = alt ? (down ? WND_MSG_SYSKEYDOWN : WND_MSG_SYSKEYUP)
                                     : (down ? WND_MSG_KEYDOWN : WND_MSG_KEYUP);
        // A release sets both trailing flags and a press clears both. This is why the scripted
        // sequence expects OS_INPUT_REPEAT on the key-up record and 0 on the key-down ones.
        Post(message, row.vk, OsWinMakeKeyLParam(row.scan, row.extended, !down, !down));
    }

    // Runs the game's message loop as the event layer does, then drains the records.
    std::vector<OsInputRecord> PumpAndDrain(bool* quit) {
        // The loop ends when no message is left or when a quit is seen. Records are drained
        // afterwards in either case, so input that came before the quit is still returned.
        int q = 0;
        while (OsInputPumpMessages(&q) && !q) {
        }
        *quit = q != 0;
        std::vector<OsInputRecord> records;
        OsInputRecord record = {};
        while (OsInputGet(&record)) {
            records.push_back(record);
            // Cleared before the next call so that a value from one record cannot show up in the
            // following one.
            record = {};
        }
        return records;
    }

    uintptr_t m_window = 0;
};

// Fifteen messages go in and twelve records come out: Alt+Enter, the paint and the close request
// leave none. The order of the records must match the order of posting.
TEST_F(OsWinSysTest, ScriptedWindowSequenceBecomesInputRecords) {
    Post(WND_MSG_ACTIVATEAPP, 1, 0);
    Post(WND_MSG_SETFOCUS, 0, 0);
    Post(WND_MSG_SIZE, 0, OsWinMakePoint(640, 480));
    PostKey(0x04, true); // A
    Post(WND_MSG_CHAR, 'a', 1);
    PostKey(0x04, false);
    PostKey(0x28, true, true); // Alt+Enter stays with the window
    PostKey(0x58, true);       // keypad Enter
    Post(WND_MSG_MOUSEMOVE, 0, OsWinMakePoint(10, 20));
    Post(WND_MSG_LBUTTONDOWN, 0, OsWinMakePoint(11, 21));
    Post(WND_MSG_LBUTTONUP, 0, OsWinMakePoint(12, 22));
    // The wheel amount sits in the upper half of wParam and must come back sign-extended as
    // uint32_t(-120). Its point is in screen coordinates, so (105, 60) less the client origin
    // (100, 50) gives the expected (5, 10).
    Post(WND_MSG_MOUSEWHEEL, uint32_t(-120) << 16, OsWinMakePoint(105, 60)); // screen
    Post(WND_MSG_TIMER, 1, 0);
    Post(WND_MSG_PAINT, 0, 0); // no record
    Post(WND_MSG_CLOSE, 0, 0);
    // Posted last, because the pump loop stops at the quit and would leave later messages untaken.
    WndPostQuit(0);

    bool quit = false;
    const std::vector<OsInputRecord> r = PumpAndDrain(&quit);
    EXPECT_TRUE(quit);
    struct Expected {
        uint32_t type;
        int32_t x, y;
        uint32_t code, flag;
    };
    // Fields a record type does not use are expected to be 0. The timer's wParam of 1 is not
    // carried over either.
    const Expected expected[] = {
        {OS_INPUT_ACTIVATE_APP, 0, 0, 1, 0},
        {OS_INPUT_FOCUS_GAINED, 0, 0, 0, 0},
        {OS_INPUT_WINDOW_SIZE, 640, 480, 0, 0},
        {OS_INPUT_KEY_DOWN, 0, 0, KEY_A, 0},
        {OS_INPUT_CHAR, 0, 0, 'a', 0},
        {OS_INPUT_KEY_UP, 0, 0, KEY_A, OS_INPUT_REPEAT},
        {OS_INPUT_KEY_DOWN, 0, 0, KEY_PAD_ENTER, 0},
        {OS_INPUT_MOUSE_MOVE, 10, 20, 0, 0},
        {OS_INPUT_MOUSE_DOWN, 11, 21, 0, 0},
        {OS_INPUT_MOUSE_UP, 12, 22, 0, 0},
        {OS_INPUT_MOUSE_WHEEL, 5, 10, uint32_t(-120), 0},
        {OS_INPUT_TIMER, 0, 0, 0, 0},
    };
    // Has to stop the test on a mismatch, since the loop below indexes expected by the number of
    // records received.
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].type, expected[i].type) << i;
        EXPECT_EQ(r[i].x, expected[i].x) << i;
        EXPECT_EQ(r[i].y, expected[i].y) << i;
        EXPECT_EQ(r[i].code, expected[i].code) << i;
        EXPECT_EQ(r[i].flag, expected[i].flag) << i;
    }
    // The button took the capture and gave it back; the close request destroyed the window.
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.captures, 1u);
    EXPECT_EQ(stats.releases, 1u);
    EXPECT_FALSE(WndExists(m_window));
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
}

// Shift is left held while Caps Lock is pressed and released once, so one query must report a key
// that is down and the other a toggle that stays on after its key is up. Both depend on the
// messages having been pumped first.
TEST_F(OsWinSysTest, KeyStateQueriesSeeTheMessagesTaken) {
    PostKey(0xE1, true); // left Shift
    PostKey(0x39, true); // Caps Lock
    PostKey(0x39, false);
    bool quit = false;
    PumpAndDrain(&quit);
    EXPECT_EQ(OsIsShiftDown(KEY_SHIFT), 1);
    EXPECT_EQ(OsIsCapsLockOn(KEY_CAPS_LOCK), 1);
    EXPECT_EQ(OsIsKeyDownAsync(KEY_SHIFT), 1);
    EXPECT_EQ(OsIsKeyDownAsync(KEY_SPACE), 0);
    PostKey(0xE1, false);
    PumpAndDrain(&quit);
    EXPECT_EQ(OsIsShiftDown(KEY_SHIFT), 0);
}

TEST_F(OsWinSysTest, RelativeMouseModeKeepsTheCursorAtTheScreenCentre) {
    // Gives the cursor a known place away from the centre, so that the release at the end can be
    // seen to put it back.
    ASSERT_EQ(WndSetCursorPos(300, 200), 1);
    ASSERT_EQ(OsCursorCapture(), 1);
    WndPoint cursor;
    WndGetCursorPos(&cursor);
    // Half of the 1024x768 screen set in SetUp.
    EXPECT_EQ(cursor.x, 512);
    EXPECT_EQ(cursor.y, 384);
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.cursorShow, 0);
    // The window's client area starts at (100, 50): client (417, 339) is screen (517, 389).
    Post(WND_MSG_MOUSEMOVE, 0, OsWinMakePoint(417, 339));
    // Client (409, 334) is screen (509, 384), which is (-3, 0) from the centre. Each move is
    // measured from the centre and not from the move before it, which would have given (-8, -5).
    Post(WND_MSG_MOUSEMOVE, 0, OsWinMakePoint(409, 334));
    bool quit = false;
    const std::vector<OsInputRecord> r = PumpAndDrain(&quit);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].x, 5);
    EXPECT_EQ(r[0].y, 5);
    EXPECT_EQ(r[1].x, -3);
    EXPECT_EQ(r[1].y, 0);
    OsCursorRelease();
    WndGetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 300);
    EXPECT_EQ(cursor.y, 200);
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.cursorShow, 1);
}

TEST_F(OsWinSysTest, MessagesOfWindowsWithAProcedureGoThereAndDestroyIsAnnounced) {
    struct Seen {
        std::vector<uint32_t> messages;
    } seen;
    // A lambda without captures converts to the plain function pointer, so the list travels
    // through the context pointer. The list must outlive the window, which is destroyed within
    // this test.
    OsWindowSetProc(
        m_window,
        [](void* context, const OsWinMsg* msg) {
            static_cast<Seen*>(context)->messages.push_back(msg->message);
        },
        &seen);
    Post(WND_MSG_PAINT, 0, 0);
    Post(WND_MSG_KEYDOWN, 'A', OsWinMakeKeyLParam(0x1E, false, false, false));
    bool quit = false;
    EXPECT_TRUE(PumpAndDrain(&quit).empty()); // nothing reached the game's queue
    OsWindowDestroy(m_window);
    EXPECT_EQ(seen.messages,
              (std::vector<uint32_t>{OS_WIN_MSG_PAINT, OS_WM_KEYDOWN, OS_WIN_MSG_DESTROY}));
    EXPECT_FALSE(WndExists(m_window));
    // Messages still queued for a window that is gone are dropped.
    Post(WND_MSG_KEYDOWN, 'A', OsWinMakeKeyLParam(0x1E, false, false, false));
    EXPECT_TRUE(PumpAndDrain(&quit).empty());
}

// Every key of the stand-in's table reaches the engine key of its position through the
// input translation; the engine keys come from the key chart, not from the tables.
TEST_F(OsWinSysTest, EveryPhysicalKeyReachesItsEngineKey) {
    struct UsageKey {
        uint32_t usage;
        uint32_t key;
    };
    std::vector<UsageKey> cases = {
        {0xE2, KEY_ALT},          {0xE0, KEY_CTRL},
        {0xE1, KEY_SHIFT},        {0xE5, KEY_SHIFT},
        {0x34, KEY_QUOTE},        {0x31, KEY_BACKSLASH},
        {0x32, KEY_BACKSLASH},    {0x39, KEY_CAPS_LOCK},
        {0x36, KEY_COMMA},        {0x2D, KEY_MINUS},
        {0x2E, KEY_EQUALS},       {0x29, KEY_ESCAPE},
        {0x2F, KEY_LEFT_BRACKET}, {0x53, KEY_NUM_LOCK},
        {0x37, KEY_PERIOD},       {0x30, KEY_RIGHT_BRACKET},
        {0x33, KEY_SEMICOLON},    {0x38, KEY_SLASH},
        {0x46, KEY_PRINT_SCREEN}, {0x35, KEY_GRAVE},
        {0x2A, KEY_BACKSPACE},    {0x4C, KEY_DELETE},
        {0x28, KEY_ENTER},        {0x2C, KEY_SPACE},
        {0x2B, KEY_TAB},          {0x4D, KEY_END},
        {0x4A, KEY_HOME},         {0x49, KEY_INSERT},
        {0x4E, KEY_PAGE_DOWN},    {0x4B, KEY_PAGE_UP},
        {0x51, KEY_DOWN},         {0x50, KEY_LEFT},
        {0x4F, KEY_RIGHT},        {0x52, KEY_UP},
        {0x57, KEY_PAD_PLUS},     {0x63, KEY_PAD_POINT},
        {0x54, KEY_PAD_SLASH},    {0x55, KEY_PAD_STAR},
        {0x62, KEY_PAD_0},        {0x58, KEY_PAD_ENTER},
        {0x56, KEY_PAD_MINUS},    {0x90, KEY_HANGUL},
        {0x88, KEY_HANGUL},       {0x91, KEY_HANJA},
        {0xE6, KEY_RIGHT_ALT},    {0xE4, KEY_RIGHT_CTRL},
        {0x48, KEY_UNKNOWN},      {0x47, KEY_UNKNOWN},
        {0xE3, KEY_UNKNOWN},      {0x65, KEY_UNKNOWN},
        {0x68, KEY_UNKNOWN},
    };
    // The usages come in two runs: i = 9 gives 0x43 for F10, and i = 10 starts again at 0x44 for
    // F11.
    for (uint32_t i = 0; i < 12; ++i) // F1-F12
        cases.push_back({i < 10 ? 0x3A + i : 0x44 + (i - 10), KEY_F1 + i});
    for (uint32_t i = 0; i < 26; ++i)
        cases.push_back({0x04 + i, KEY_A + i});
    // Usages count from 1 to 9 and place 0 after 9, so 0x1E is KEY_1 while KEY_0 is added
    // separately as 0x27. Keypad 0 is in the table above for the same reason.
    for (uint32_t i = 1; i <= 9; ++i) {
        cases.push_back({0x1D + i, KEY_0 + i});     // 1-9
        cases.push_back({0x58 + i, KEY_PAD_0 + i}); // keypad 1-9
    }
    cases.push_back({0x27, KEY_0});

    std::set<uint32_t> reached;
    for (const UsageKey& c : cases) {
        WndKeyRow row;
        ASSERT_TRUE(WndKeyFromUsage(c.usage, &row)) << c.usage;
        const int32_t lParam = OsWinMakeKeyLParam(row.scan, row.extended, false, false);
        EXPECT_EQ(OsInputKeyFromMessage(row.vk, lParam), c.key) << "usage " << c.usage;
        reached.insert(c.key);
    }
    // Every engine key that can be produced has a physical key.
    for (uint32_t key = 0; key < KEYS; ++key) {
        // These sixteen key numbers are exempt from the check. A key outside the ranges that no
        // case reaches fails the test, which catches an engine key added without a physical one.
        const bool never =
            (key >= 44 && key <= 47) || (key >= 58 && key <= 64) || (key >= 107 && key <= 111);
        if (!never) {
            EXPECT_TRUE(reached.count(key)) << "engine key " << key;
        }
    }
}

// Either back end is accepted because the choice depends on the environment the test runs in.
TEST(OsWindowStartTest, StartsABackEndAndInstallsTheWindowProcedures) {
    const uint32_t backend = OsWindowStart();
    EXPECT_TRUE(backend == WND_BACKEND_SDL || backend == WND_BACKEND_HEADLESS);
    EXPECT_EQ(WndGetBackend(), backend);
    const WndCreateParams params = {"w", 0, 0, 32, 32, WND_FLAG_HIDDEN};
    const uintptr_t window = WndCreate(&params);
    ASSERT_NE(window, 0u);
    // The input methods take the window's messages from the stand-in, not a quit message.
    const WndMsg msg = {window, WND_MSG_TIMER, 1, 0};
    WndPostMessage(&msg);
    OsWinMsg taken = {};
    // Starts at 1 so that the check for 0 proves ImeGetMessage wrote it.
    int swallow = 1;
    EXPECT_NE(ImeGetMessage(&taken, &swallow), 0);
    EXPECT_EQ(taken.window, window);
    EXPECT_NE(taken.message, uint32_t(OS_WM_QUIT));
    EXPECT_EQ(swallow, 0);
    // Input posted for the window reaches the game's queue through the installed pump.
    WndPostMessage(&msg);
    int quit = 0;
    while (OsInputPumpMessages(&quit) && !quit) {
    }
    OsInputRecord record = {};
    bool sawTimer = false;
    // Looks for the timer among all the records, as a real window may add focus or size records of
    // its own.
    while (OsInputGet(&record))
        sawTimer |= record.type == OS_INPUT_TIMER;
    EXPECT_TRUE(sawTimer);
    OsWindowStop();
    EXPECT_EQ(WndGetBackend(), uint32_t(WND_BACKEND_NONE));
    OsInputResetForTest();
}

// With no display named the program runs headless whoever started it, and QV_HEADLESS=1
// refuses a named one; the environment is restored afterwards.
TEST(OsWindowStartTest, RunsHeadlessWithoutANamedDisplayOrWhenAskedTo) {
    const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "QV_HEADLESS"};
    // Values are copied into strings, since the pointers from getenv need not survive the setenv
    // and unsetenv calls below.
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : names)
        if (const char* value = getenv(name))
            saved.emplace_back(name, value);
    struct Case {
        const char* display;  // DISPLAY, or null
        const char* headless; // QV_HEADLESS, or null
        bool named;
    };
    // A named display that answers is not tried here: the window library's failed start
    // leaves allocations behind.
    const Case cases[] = {
        {nullptr, nullptr, false},
        {nullptr, "0", false},
        {"", nullptr, false},
        {":97", "1", true},
    };
    for (const Case& c : cases) {
        // All four variables are cleared for each case, so neither the caller's environment nor
        // the previous case decides the result.
        for (const char* name : names)
            unsetenv(name);
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        if (c.headless)
            setenv("QV_HEADLESS", c.headless, 1);
        EXPECT_EQ(OsWindowDisplayNamed(), c.named) << (c.display ? c.display : "-");
        EXPECT_EQ(OsWindowStart(), uint32_t(WND_BACKEND_HEADLESS)) << (c.display ? c.display : "-");
        OsWindowStop();
    }
    // Clearing first means that variables which were absent at the start end up absent again, not
    // left at a case's value.
    for (const char* name : names)
        unsetenv(name);
    for (const auto& [name, value] : saved)
        setenv(name, value.c_str(), 1);
    OsInputResetForTest();
}

TEST_F(OsWinSysTest, ClipboardTextCrossesTheStandInAsUtf8) {
    OsWindowUseStandInClipboard();
    ClipboardSetText(u"caf\u00E9 \U0001F600");
    char utf8[32];
    // Three letters, two bytes for the accented one, a space and four bytes for the emoji make 10;
    // the terminator is not counted.
    EXPECT_EQ(WndGetClipboardText(utf8, sizeof(utf8)), 10u);
    EXPECT_STREQ(utf8, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_TRUE(WndSetClipboardText("x\xE2\x82\xACy")); // x€y
    CArray<char16_t> text;
    EXPECT_EQ(std::u16string(ClipboardGetText(64, &text)), u"x\u20ACy");
    CArray<char16_t> cut;
    // The limit of 3 includes the terminator, so two characters fit and the y is cut off.
    EXPECT_EQ(std::u16string(ClipboardGetText(3, &cut)), u"x\u20AC");
    ClipboardInstall(nullptr);
}

} // namespace
