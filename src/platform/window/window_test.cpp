#include "platform/window/window.h"
#include "platform/window/window_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class WndHeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        WndHeadlessSetMessageBoxAnswer(0);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
    }
    void TearDown() override { WndShutdown(); }

    static uintptr_t Create(int32_t x = 10, int32_t y = 20, int32_t w = 100, int32_t h = 50) {
        const WndCreateParams params = {"test", x, y, w, h, 0};
        return WndCreate(&params);
    }
};

TEST_F(WndHeadlessTest, PostedMessagesComeBackInOrderAndQuitEndsGet) {
    const uintptr_t window = Create();
    ASSERT_NE(window, 0u);
    WndMsg msg;
    EXPECT_EQ(WndPeekMessage(&msg), 0);
    const WndMsg a = {window, WND_MSG_MOUSEMOVE, 0, 0x00050004};
    const WndMsg b = {window, WND_MSG_CHAR, 'x', 1};
    WndPostMessage(&a);
    WndPostMessage(&b);
    WndPostQuit(3);
    ASSERT_EQ(WndPeekMessage(&msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_MOUSEMOVE));
    ASSERT_EQ(WndGetMessage(&msg), 1); // peek left it queued
    EXPECT_EQ(msg.lParam, 0x00050004);
    ASSERT_EQ(WndGetMessage(&msg), 1);
    EXPECT_EQ(msg.wParam, uint32_t('x'));
    EXPECT_EQ(WndGetMessage(&msg), 0);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

// The platform is asked for its events once the queue has run dry, not again for every
// message already waiting: a frame's few messages cost one round trip to the display.
TEST_F(WndHeadlessTest, QueuedMessagesAreTakenWithoutAskingThePlatformAgain) {
    const uintptr_t window = Create();
    ASSERT_NE(window, 0u);
    const auto pumps = [] {
        WndHeadlessStats stats;
        WndHeadlessGetStats(&stats);
        return stats.pumps;
    };
    const uint32_t before = pumps();
    for (uint32_t i = 0; i < 3; ++i) {
        const WndMsg m = {window, WND_MSG_CHAR, 'a' + i, 1};
        WndPostMessage(&m);
    }
    WndMsg msg;
    std::string taken;
    while (WndPeekMessage(&msg)) {
        ASSERT_EQ(WndGetMessage(&msg), 1);
        taken += char(msg.wParam);
    }
    EXPECT_EQ(taken, "abc");
    EXPECT_EQ(pumps(), before + 1) << "only the peek that found the queue empty asks";
    EXPECT_EQ(WndPeekMessage(&msg), 0);
    EXPECT_EQ(pumps(), before + 2) << "an empty queue always asks";
}

TEST_F(WndHeadlessTest, TimersFireWhenTheProgramWaitsAndRepeatUntilKilled) {
    const uintptr_t window = Create();
    WndSetTimer(window, 1, 100);
    WndSetTimer(window, 2, 30);
    WndMsg msg;
    EXPECT_EQ(WndPeekMessage(&msg), 0); // nothing is due on the headless clock yet
    // A waiting get moves the clock to the earliest timer: 2 at 30 and 60 and 90, 1 at 100.
    const uint32_t expected[] = {2, 2, 2, 1, 2};
    for (uint32_t id : expected) {
        ASSERT_EQ(WndGetMessage(&msg), 1);
        EXPECT_EQ(msg.message, uint32_t(WND_MSG_TIMER));
        EXPECT_EQ(msg.window, window);
        EXPECT_EQ(msg.wParam, id);
    }
    // Posted messages go before timers that are due.
    const WndMsg posted = {window, WND_MSG_KEYDOWN, 'A', 0};
    WndPostMessage(&posted);
    ASSERT_EQ(WndGetMessage(&msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_KEYDOWN));
    WndKillTimer(window, 2);
    ASSERT_EQ(WndGetMessage(&msg), 1);
    EXPECT_EQ(msg.wParam, 1u);
    // Destroying the window drops its timers; get then waits for a post.
    WndDestroy(window);
    std::thread poster([] { WndPostQuit(0); });
    EXPECT_EQ(WndGetMessage(&msg), 0);
    poster.join();
}

TEST_F(WndHeadlessTest, KeyStateFollowsTheMessagesTaken) {
    const uintptr_t window = Create();
    const WndMsg capsDown = {window, WND_MSG_KEYDOWN, 0x14, 0x003A0001};
    const WndMsg capsRepeat = {window, WND_MSG_KEYDOWN, 0x14, 0x403A0001};
    const WndMsg capsUp = {window, WND_MSG_KEYUP, 0x14, int32_t(0xC03A0001u)};
    WndMsg msg;
    WndPostMessage(&capsDown);
    EXPECT_EQ(WndGetKeyState(0x14), 0u); // queued, not yet taken
    WndGetMessage(&msg);
    EXPECT_EQ(WndGetKeyState(0x14), 0x8001u);
    WndPostMessage(&capsRepeat);
    WndPostMessage(&capsUp);
    WndGetMessage(&msg);
    EXPECT_EQ(WndGetKeyState(0x14), 0x8001u); // a repeat does not toggle
    WndGetMessage(&msg);
    EXPECT_EQ(WndGetKeyState(0x14), 0x0001u);
    WndPostMessage(&capsDown);
    WndGetMessage(&msg);
    EXPECT_EQ(WndGetKeyState(0x14), 0x8000u);
}

TEST_F(WndHeadlessTest, CoordinatesPlacementAndPictures) {
    const uintptr_t window = Create(10, 20, 4, 2);
    WndPoint p = {3, 4};
    ASSERT_EQ(WndClientToScreen(window, &p), 1);
    EXPECT_EQ(p.x, 13);
    EXPECT_EQ(p.y, 24);
    ASSERT_EQ(WndScreenToClient(window, &p), 1);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(WndClientToScreen(window + 100, &p), 0);
    ASSERT_TRUE(WndSetClientPos(window, 100, 200));
    WndRect r;
    ASSERT_TRUE(WndGetClientRect(window, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 202);
    WndMinimize(window);
    EXPECT_TRUE(WndIsMinimized(window));
    WndRestore(window);
    EXPECT_FALSE(WndIsMinimized(window));

    // Two rows of four pixels with padding at the end of each row.
    uint8_t pixels[2 * 16] = {};
    pixels[0] = 0x11, pixels[1] = 0x22, pixels[2] = 0x33; // (0, 0) blue, green, red
    pixels[16 + 9] = 0x44, pixels[16 + 10] = 0x55, pixels[16 + 11] = 0x66; // (3, 1)
    WndPresent(window, pixels, 4, 2, 16);
    EXPECT_EQ(WndHeadlessGetPixel(window, 0, 0), 0x332211);
    EXPECT_EQ(WndHeadlessGetPixel(window, 3, 1), 0x665544);
    EXPECT_EQ(WndHeadlessGetPixel(window, 4, 1), -1);
    WndPresent(window, pixels, 4, 2, 11); // a stride too short for the width is refused
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.presents, 1u);
    EXPECT_EQ(stats.windows, 1u);
    WndDestroy(window);
    EXPECT_FALSE(WndExists(window));
}

TEST_F(WndHeadlessTest, HiddenWindowsShowWhenAsked) {
    const WndCreateParams params = {"device", 0, 0, 64, 32, WND_FLAG_RESIZABLE | WND_FLAG_HIDDEN};
    const uintptr_t hidden = WndCreate(&params);
    const uintptr_t shown = Create();
    EXPECT_FALSE(WndIsVisible(hidden));
    EXPECT_TRUE(WndIsVisible(shown));
    WndShow(hidden, true);
    WndShow(shown, false);
    EXPECT_TRUE(WndIsVisible(hidden));
    EXPECT_FALSE(WndIsVisible(shown));
    WndDestroy(hidden);
    EXPECT_FALSE(WndIsVisible(hidden));
    WndDestroy(shown);
}

TEST_F(WndHeadlessTest, MouseLeaveRequestsNeedALiveWindow) {
    const uintptr_t window = Create();
    EXPECT_EQ(WndTrackMouseLeave(window), 1);
    EXPECT_EQ(WndTrackMouseLeave(window + 1), 0);
    // The back end asks for it when the cursor leaves (tested through the SDL smoke test);
    // the request stays until then and destroying the window drops it.
    WndDestroy(window);
    EXPECT_EQ(WndTrackMouseLeave(window), 0);
}

TEST_F(WndHeadlessTest, TheWindowLosingTheCaptureIsTold) {
    const uintptr_t a = Create();
    const uintptr_t b = Create();
    WndReleaseCapture(); // nobody had it: no message
    WndSetCapture(a);
    WndSetCapture(a);
    WndSetCapture(b);
    WndReleaseCapture();
    WndMsg msg;
    ASSERT_EQ(WndGetMessage(&msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_CAPTURECHANGED));
    EXPECT_EQ(msg.window, a);
    ASSERT_EQ(WndGetMessage(&msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_CAPTURECHANGED));
    EXPECT_EQ(msg.window, b);
    EXPECT_EQ(WndPeekMessage(&msg), 0);
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.captures, 3u);
}

TEST_F(WndHeadlessTest, ClipboardIsCutAtCharacterBoundaries) {
    ASSERT_TRUE(WndSetClipboardText("ab\xC3\xA9"
                                    "c")); // "abéc"
    char out[16];
    EXPECT_EQ(WndGetClipboardText(out, sizeof(out)), 5u);
    EXPECT_STREQ(out, "ab\xC3\xA9"
                      "c");
    EXPECT_EQ(WndGetClipboardText(out, 4), 5u); // room for 3 bytes: "ab" and not half of é
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(WndGetClipboardText(out, 5), 5u);
    EXPECT_STREQ(out, "ab\xC3\xA9");
    EXPECT_EQ(WndGetClipboardText(nullptr, 0), 5u);
}

TEST_F(WndHeadlessTest, MessageBoxesTakeTheScriptedAnswer) {
    EXPECT_EQ(WndMessageBox(0, "t", "x", WND_MB_OK), WND_ID_OK);
    EXPECT_EQ(WndMessageBox(0, "t", "x", WND_MB_YESNO | WND_MB_ICONWARNING), WND_ID_YES);
    WndHeadlessSetMessageBoxAnswer(WND_ID_NO);
    EXPECT_EQ(WndMessageBox(0, "t", "x", WND_MB_YESNO), WND_ID_NO);
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.messageBoxes, 3u);
}

TEST_F(WndHeadlessTest, CursorPicturesAreCopiedAndCanBeReset) {
    std::vector<uint32_t> picture(4 * 3, 0);
    picture[1 * 4 + 2] = 0xFF112233u;
    WndSetCursorImage(picture.data(), 4, 3, 2, 1);
    picture.assign(picture.size(), 0xFFFFFFFFu); // the stand-in kept its own copy
    WndHeadlessStats stats;
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.cursorImages, 1u);
    EXPECT_EQ(stats.cursorWidth, 4u);
    EXPECT_EQ(stats.cursorHotX, 2);
    EXPECT_EQ(stats.cursorHotY, 1);
    EXPECT_EQ(WndHeadlessGetCursorPixel(2, 1), 0xFF112233);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), 0);
    EXPECT_EQ(WndHeadlessGetCursorPixel(4, 0), -1);
    // Sizes beyond what a cursor can be are refused; null gives the system's arrow back.
    WndSetCursorImage(picture.data(), 0, 3, 0, 0);
    WndSetCursorImage(picture.data(), 4096, 4096, 0, 0);
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.cursorImages, 1u);
    WndSetCursorImage(nullptr, 0, 0, 0, 0);
    WndHeadlessGetStats(&stats);
    EXPECT_EQ(stats.cursorImages, 2u);
    EXPECT_EQ(stats.cursorWidth, 0u);
    EXPECT_EQ(WndHeadlessGetCursorPixel(0, 0), -1);
}

TEST(WndTest, WithoutABackEndNothingExistsAndGetQuits) {
    WndShutdown();
    const WndCreateParams params = {"x", 0, 0, 10, 10, 0};
    EXPECT_EQ(WndCreate(&params), 0u);
    WndMsg msg;
    EXPECT_EQ(WndPeekMessage(&msg), 0);
    EXPECT_EQ(WndGetMessage(&msg), 0);
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_QUIT));
    EXPECT_FALSE(WndInit(99));
    EXPECT_EQ(WndGetBackend(), uint32_t(WND_BACKEND_NONE));
}

// A physical key by its HID usage: the set-1 code of the standard scan-code chart.
struct UsageCase {
    const char* name;
    uint32_t usage;
    uint8_t scan;
    bool extended;
};

TEST(WndKeyTableTest, UsagesGiveTheirSet1ScanCodes) {
    const UsageCase cases[] = {
        {"Escape", 0x29, 0x01, false},
        {"1", 0x1E, 0x02, false},
        {"0", 0x27, 0x0B, false},
        {"minus", 0x2D, 0x0C, false},
        {"Backspace", 0x2A, 0x0E, false},
        {"Tab", 0x2B, 0x0F, false},
        {"Q", 0x14, 0x10, false},
        {"P", 0x13, 0x19, false},
        {"Enter", 0x28, 0x1C, false},
        {"left Ctrl", 0xE0, 0x1D, false},
        {"A", 0x04, 0x1E, false},
        {"L", 0x0F, 0x26, false},
        {"grave", 0x35, 0x29, false},
        {"left Shift", 0xE1, 0x2A, false},
        {"backslash", 0x31, 0x2B, false},
        {"Z", 0x1D, 0x2C, false},
        {"M", 0x10, 0x32, false},
        {"slash", 0x38, 0x35, false},
        {"right Shift", 0xE5, 0x36, false},
        {"keypad star", 0x55, 0x37, false},
        {"left Alt", 0xE2, 0x38, false},
        {"Space", 0x2C, 0x39, false},
        {"Caps Lock", 0x39, 0x3A, false},
        {"F1", 0x3A, 0x3B, false},
        {"F10", 0x43, 0x44, false},
        {"Num Lock", 0x53, 0x45, true},
        {"Pause", 0x48, 0x45, false},
        {"Scroll Lock", 0x47, 0x46, false},
        {"keypad 7", 0x5F, 0x47, false},
        {"keypad minus", 0x56, 0x4A, false},
        {"keypad 5", 0x5D, 0x4C, false},
        {"keypad plus", 0x57, 0x4E, false},
        {"keypad 0", 0x62, 0x52, false},
        {"keypad point", 0x63, 0x53, false},
        {"ISO backslash", 0x64, 0x56, false},
        {"F11", 0x44, 0x57, false},
        {"F12", 0x45, 0x58, false},
        {"F13", 0x68, 0x64, false},
        {"F24", 0x73, 0x76, false},
        {"Katakana", 0x88, 0x70, false},
        {"keypad Enter", 0x58, 0x1C, true},
        {"right Ctrl", 0xE4, 0x1D, true},
        {"keypad slash", 0x54, 0x35, true},
        {"Print Screen", 0x46, 0x37, true},
        {"right Alt", 0xE6, 0x38, true},
        {"Home", 0x4A, 0x47, true},
        {"Up", 0x52, 0x48, true},
        {"Page Up", 0x4B, 0x49, true},
        {"Left", 0x50, 0x4B, true},
        {"Right", 0x4F, 0x4D, true},
        {"End", 0x4D, 0x4F, true},
        {"Down", 0x51, 0x50, true},
        {"Page Down", 0x4E, 0x51, true},
        {"Insert", 0x49, 0x52, true},
        {"Delete", 0x4C, 0x53, true},
        {"left Windows", 0xE3, 0x5B, true},
        {"right Windows", 0xE7, 0x5C, true},
        {"Menu", 0x65, 0x5D, true},
        {"Hanja", 0x91, 0xF1, false},
        {"Hangul", 0x90, 0xF2, false},
    };
    for (const UsageCase& c : cases) {
        WndKeyRow row;
        ASSERT_TRUE(WndKeyFromUsage(c.usage, &row)) << c.name;
        EXPECT_EQ(row.scan, c.scan) << c.name;
        EXPECT_EQ(row.extended != 0, c.extended) << c.name;
    }
    WndKeyRow row;
    EXPECT_FALSE(WndKeyFromUsage(0x00, &row));
    EXPECT_FALSE(WndKeyFromUsage(0x1FF, &row));
}

TEST(WndKeyTableTest, NoTwoKeysShareAScanCodeAndFlagExceptTheIsoAlias) {
    uint32_t count = 0;
    const WndKeyRow* rows = WndKeyTable(&count);
    ASSERT_GT(count, 100u);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j) {
            const bool same = rows[i].scan == rows[j].scan && rows[i].extended == rows[j].extended;
            // The ISO key left of Enter and backslash are one position.
            const bool alias = rows[i].usage == 0x31 && rows[j].usage == 0x32;
            EXPECT_TRUE(!same || alias) << "usages " << rows[i].usage << " and " << rows[j].usage;
        }
}

// SDL with its dummy video driver: no display needed. Skipped when SDL was not built.
TEST(WndSdlTest, DummyDriverMakesAWindowAndPresents) {
    if (!WndBackendBuilt(WND_BACKEND_SDL))
        GTEST_SKIP() << "SDL back end not built";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!WndInit(WND_BACKEND_SDL))
        GTEST_SKIP() << "SDL cannot start here";
    const WndCreateParams params = {"smoke", 0, 0, 64, 32, WND_FLAG_CLOSABLE};
    const uintptr_t window = WndCreate(&params);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WndExists(window));
    EXPECT_TRUE(WndIsVisible(window));
    WndShow(window, false);
    EXPECT_FALSE(WndIsVisible(window));
    WndShow(window, true);
    uint8_t pixels[64 * 32 * 3];
    std::memset(pixels, 0x80, sizeof(pixels));
    WndPresent(window, pixels, 64, 32, 64 * 3);
    WndSetTimer(window, 5, 1);
    WndMsg msg;
    // Window events of the creation may come first; the timer follows.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(WndGetMessage(&msg), 1);
        if (msg.message == WND_MSG_TIMER)
            break;
    }
    EXPECT_EQ(msg.message, uint32_t(WND_MSG_TIMER));
    EXPECT_EQ(msg.wParam, 5u);
    std::vector<uint32_t> cursor(16 * 16, 0xFF000000u);
    WndSetCursorImage(cursor.data(), 16, 16, 0, 0);
    WndSetCursorImage(nullptr, 0, 0, 0, 0);
    WndDestroy(window);
    EXPECT_FALSE(WndExists(window));
    WndShutdown();
    unsetenv("SDL_VIDEODRIVER");
}

// A hidden window reports an empty size, as a minimised one does, so that nothing is drawn
// into it; shown again it reports its size. A window made hidden reports nothing at its first
// showing: its owner sizes it.
TEST(WndSdlTest, HiddenWindowReportsAnEmptySizeUntilShown) {
    if (!WndBackendBuilt(WND_BACKEND_SDL))
        GTEST_SKIP() << "SDL back end not built";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!WndInit(WND_BACKEND_SDL)) {
        unsetenv("SDL_VIDEODRIVER");
        GTEST_SKIP() << "SDL cannot start here";
    }
    // The size messages taken until the queue is empty.
    auto sizes = [] {
        std::vector<std::pair<uint32_t, int32_t>> seen;
        WndMsg msg;
        while (WndPeekMessage(&msg) && WndGetMessage(&msg))
            if (msg.message == WND_MSG_SIZE)
                seen.emplace_back(msg.wParam, msg.lParam);
        return seen;
    };
    const WndCreateParams params = {"device", 0, 0, 64, 32, WND_FLAG_HIDDEN};
    const uintptr_t window = WndCreate(&params);
    ASSERT_NE(window, 0u);
    WndShow(window, true);
    EXPECT_TRUE(sizes().empty());
    using Sizes = std::vector<std::pair<uint32_t, int32_t>>;
    WndShow(window, false);
    EXPECT_EQ(sizes(), (Sizes{{WND_SIZE_MINIMIZED, 0}}));
    WndShow(window, false);
    EXPECT_TRUE(sizes().empty());
    WndShow(window, true);
    EXPECT_EQ(sizes(), (Sizes{{WND_SIZE_RESTORED, 64 | 32 << 16}}));
    WndDestroy(window);
    WndShutdown();
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace

// A second copy of the program asks for the game window by its title from a thread of its own;
// the window comes forward at the next pump, and only when it is shown.
TEST_F(WndHeadlessTest, WindowsAreBroughtToTheFrontByTitleAtTheNextPump) {
    const std::string longTitle(300, 'q');
    const WndCreateParams gameParams = {"Quillvane", 0, 0, 100, 50, WND_FLAG_HIDDEN};
    const WndCreateParams otherParams = {"Other", 0, 0, 100, 50, 0};
    const WndCreateParams longParams = {longTitle.c_str(), 0, 0, 100, 50, 0};
    const uintptr_t game = WndCreate(&gameParams);
    const uintptr_t other = WndCreate(&otherParams);
    const uintptr_t longOne = WndCreate(&longParams);
    ASSERT_TRUE(game && other && longOne);
    const auto askFromAnotherThread = [](const std::string& title) {
        bool found = false;
        std::thread asker([&] { found = WndBringToFront(title.c_str()); });
        asker.join();
        return found;
    };
    const auto raised = [] {
        WndMsg msg;
        WndPeekMessage(&msg); // pumps
        WndHeadlessStats stats;
        WndHeadlessGetStats(&stats);
        return std::pair<uint32_t, uintptr_t>{stats.raises, stats.raised};
    };

    EXPECT_FALSE(askFromAnotherThread("Nobody"));
    EXPECT_FALSE(askFromAnotherThread("Quillvane2"));
    EXPECT_FALSE(WndBringToFront(nullptr));
    // Found while hidden: the answer is yes, but a hidden window stays where it is.
    EXPECT_TRUE(askFromAnotherThread("Quillvane"));
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{0, 0}));
    // Shown and minimised: restored and raised, once however often it was asked for.
    WndShow(game, true);
    WndMinimize(game);
    EXPECT_TRUE(askFromAnotherThread("Quillvane"));
    EXPECT_TRUE(askFromAnotherThread("Quillvane"));
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{1, game}));
    EXPECT_FALSE(WndIsMinimized(game));
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{1, game}));
    // Titles are compared on their first 255 bytes.
    EXPECT_TRUE(askFromAnotherThread(std::string(255, 'q') + "different tail"));
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{2, longOne}));
    // A new title is found under its new name only; a destroyed window is not found.
    ASSERT_TRUE(WndSetTitle(other, "Renamed"));
    EXPECT_FALSE(askFromAnotherThread("Other"));
    EXPECT_TRUE(askFromAnotherThread("Renamed"));
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{3, other}));
    EXPECT_TRUE(askFromAnotherThread("Quillvane"));
    WndDestroy(game);
    EXPECT_EQ(raised(), (std::pair<uint32_t, uintptr_t>{3, other})) << "its request went with it";
    EXPECT_FALSE(askFromAnotherThread("Quillvane"));
    WndShutdown();
    EXPECT_FALSE(WndBringToFront("Renamed"));
}

// A hidden dialog of the same title made first does not take the request from the game window,
// and a display that counts a minimised window as hidden still gets it restored and raised.
TEST_F(WndHeadlessTest, EveryShownWindowOfTheTitleComesForward) {
    const WndCreateParams dialogParams = {"Quillvane", 0, 0, 100, 50, WND_FLAG_HIDDEN};
    const WndCreateParams gameParams = {"Quillvane", 0, 0, 100, 50, 0};
    const uintptr_t dialog = WndCreate(&dialogParams);
    const uintptr_t game = WndCreate(&gameParams);
    ASSERT_TRUE(dialog && game);
    WndMinimize(game);
    WndShow(game, false);
    WndHeadlessStats before;
    WndHeadlessGetStats(&before);
    EXPECT_TRUE(WndBringToFront("Quillvane"));
    WndMsg msg;
    WndPeekMessage(&msg); // pumps
    WndHeadlessStats after;
    WndHeadlessGetStats(&after);
    EXPECT_EQ(after.raises, before.raises + 1);
    EXPECT_EQ(after.raised, game);
    EXPECT_FALSE(WndIsMinimized(game));
    EXPECT_FALSE(WndIsMinimized(dialog));
    WndShutdown();
}

namespace {

// What the input-method layer was handed.
struct CompositionLog {
    static inline std::vector<std::u16string> calls;
    static inline bool accept = true;
    static bool Compose(const char16_t* text) {
        calls.push_back(u"compose " + std::u16string(text));
        return accept;
    }
    static void End() { calls.push_back(u"end"); }
};
constexpr WndCompositionProcs COMPOSITION_LOG = {.compose = CompositionLog::Compose,
                                                 .end = CompositionLog::End};

std::u16string TakeChars() {
    std::u16string chars;
    WndMsg msg;
    while (WndPeekMessage(&msg) && WndGetMessage(&msg))
        if (msg.message == WND_MSG_CHAR)
            chars += char16_t(msg.wParam);
    return chars;
}

} // namespace

// Text typed without an input method comes as characters; a composition goes to the
// input-method layer and its commit ends it there instead of arriving twice.
TEST_F(WndHeadlessTest, CompositionsGoToTheInputMethodLayer) {
    const uintptr_t window = Create();
    CompositionLog::calls.clear();
    CompositionLog::accept = true;
    // Without a sink, composing shows nothing and the commit is plain characters.
    WndFeedComposition(window, "ni");
    WndFeedText(window, "\xE4\xBD\xA0\xF0\x9F\x98\x80"); // U+4F60 U+1F600
    EXPECT_EQ(TakeChars(), u"\u4F60\U0001F600");
    WndCompositionInstall(&COMPOSITION_LOG);
    WndFeedText(window, "ab\xC3"); // a cut sequence is dropped
    EXPECT_EQ(TakeChars(), u"ab");
    EXPECT_TRUE(CompositionLog::calls.empty());
    WndFeedComposition(window, ""); // no composition runs: nothing
    WndFeedComposition(window, "n");
    WndFeedComposition(window, "ni");
    WndFeedText(window, "\xE4\xBD\xA0");
    EXPECT_EQ(TakeChars(), u"");
    EXPECT_EQ(CompositionLog::calls, (std::vector<std::u16string>{u"compose n", u"compose ni",
                                                                  u"compose \u4F60", u"end"}));
    // A cancelled composition is emptied and ended; the next text is plain again.
    CompositionLog::calls.clear();
    WndFeedComposition(window, "k");
    WndFeedComposition(window, "");
    WndFeedText(window, "x");
    EXPECT_EQ(TakeChars(), u"x");
    EXPECT_EQ(CompositionLog::calls,
              (std::vector<std::u16string>{u"compose k", u"compose ", u"end"}));
    // With no edit to take it, a composition is not started and its commit stays characters.
    CompositionLog::calls.clear();
    CompositionLog::accept = false;
    WndFeedComposition(window, "k");
    WndFeedText(window, "y");
    EXPECT_EQ(TakeChars(), u"y");
    EXPECT_EQ(CompositionLog::calls, (std::vector<std::u16string>{u"compose k"}));
    WndCompositionInstall(nullptr);
}

namespace {

// Double clicks go by the presses' own stamps: a second press read late is still the second
// click when it was made in time; one made late, elsewhere or with another button is not.
// An idle frame leaves out the round trip to the display only while nothing waits, the player
// has been idle a while and SDL's own timed work has had its turn lately.
TEST(WndQuietPumpTest, PumpsAreLeftOutOnlyWhenQuietIdleAndRecent) {
    struct Case {
        const char* what;
        bool pumped;  // a pump happened at 1000
        bool event;   // it brought an event
        uint32_t now; // asked at
        bool quiet;   // the back end found nothing waiting
        bool due;
    };
    constexpr uint32_t T = 1000;
    const Case cases[] = {
        {"the first pump always runs", false, false, T, true, true},
        {"something waits", true, false, T + 1, false, true},
        {"quiet and idle, pumped just now", true, false, T + 1, true, false},
        {"quiet, idle, the last pump just young enough", true, false, T + WND_QUIET_PUMP_MS - 1,
         true, false},
        {"quiet, idle, the last pump too old", true, false, T + WND_QUIET_PUMP_MS, true, true},
        {"quiet, but the player just sent something", true, true, T + 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WndQuietPump pump;
        if (c.pumped)
            pump.Pumped(T, c.event);
        EXPECT_EQ(pump.Due(c.now, c.quiet), c.due);
    }
    // The player's last event ages by the clock, across its wrap, while quiet pumps follow.
    WndQuietPump pump;
    const uint32_t start = 0xFFFFFFF0u;
    pump.Pumped(start, true);
    pump.Pumped(start + 50, false);
    EXPECT_TRUE(pump.Due(start + 60, true)) << "still active: every frame pumps";
    pump.Pumped(start + WND_ACTIVE_MS, false);
    EXPECT_FALSE(pump.Due(start + WND_ACTIVE_MS + 10, true)) << "idle now, pumped 10 ms ago";
    EXPECT_TRUE(pump.Due(start + WND_ACTIVE_MS + WND_QUIET_PUMP_MS, true));
}

TEST(WndClickCounterTest, SecondPressInTimeAndPlaceIsADoubleClick) {
    struct Case {
        const char* what;
        uint32_t button, time;
        int32_t x, y;
        bool twice;
    };
    const Case cases[] = {
        {"80 ms later", 1, 1080, 100, 100, true},
        {"at the limit", 1, 1500, 100, 100, true},
        {"just past it", 1, 1501, 100, 100, false},
        {"another button", 3, 1080, 100, 100, false},
        {"moved too far", 1, 1080, 133, 100, false},
        {"moved a little", 1, 1080, 132, 68, true},
        {"stamped before the first", 1, 999, 100, 100, false},
    };
    for (const Case& c : cases) {
        WndClickCounter counter;
        EXPECT_FALSE(counter.Press(1, 1000, 100, 100)) << c.what;
        EXPECT_EQ(counter.Press(c.button, c.time, c.x, c.y), c.twice) << c.what;
    }
    // A third press starts again; the stamps' wrap does not break a pair.
    WndClickCounter counter;
    EXPECT_FALSE(counter.Press(1, 0xFFFFFFF0u, 5, 5));
    EXPECT_TRUE(counter.Press(1, 0x20u, 5, 5));
    EXPECT_FALSE(counter.Press(1, 0x40u, 5, 5));
    EXPECT_TRUE(counter.Press(1, 0x60u, 5, 5));
}

} // namespace
