/*
 * Drives plain dialog windows through a headless window backend and checks what they do from
 * window state, recorded callbacks and the pixels of the last picture. A fixture fixes the screen
 * size and the locale, and undoes the process-wide state after each test. Messages are posted to
 * the backend's queue and delivered by single pump steps, so a test decides what waits when a step
 * starts. Text tests do their work inside a hook that runs during a paint, then look at the
 * results once Paint returns. The last two tests need no window: they cover the application title
 * and the floating-point precision bits.
 */
#include "os/dialog.h"

#include "os/survey.h"
#include "os/winsys.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

// Records what the window calls back with and lets a test supply its drawing as a function, so
// that no test needs a subclass just to paint.
class TestDialog : public OsDialogWindow {
  public:
    TestDialog(int32_t w = 100, int32_t h = 40, int closable = 1)
        : OsDialogWindow("dialog", w, h, closable) {}
    void OnIdle() override { ++idles; }
    void OnInput(const OsInputRecord* record) override { inputs.push_back(*record); }
    void OnPaint(uint8_t* pixels, uint32_t width) override {
        ++paints;
        // Read before the hook runs, so it shows what the buffer was filled with and not what the
        // test draws.
        firstPixel = pixels[0];
        paintWidth = width;
        if (paint)
            paint(pixels, width);
    }
    // The colour of a pixel of the last picture: 0xRRGGBB.
    int32_t Pixel(uint32_t x, uint32_t y) const { return WndHeadlessGetPixel(GetWindow(), x, y); }

    int idles = 0;
    int paints = 0;
    uint8_t firstPixel = 0;
    uint32_t paintWidth = 0;
    std::vector<OsInputRecord> inputs;
    // May be empty, and is replaced between paints. The lambdas capture locals by reference, so a
    // paint must not happen after those locals are gone.
    std::function<void(uint8_t*, uint32_t)> paint;
};

constexpr uint8_t BLACK[3] = {0, 0, 0};
constexpr int32_t BACKGROUND = 0xF0F0F0;

// Answers for two variables and returns null for every other name, so the locale of the machine
// running the tests does not come through this probe.
const char* GermanEnv(const char* name) {
    return !std::strcmp(name, "LANG") || !std::strcmp(name, "LC_ALL") ? "de_DE.UTF-8" : nullptr;
}
const char* JapaneseEnv(const char* name) {
    return !std::strcmp(name, "LANG") || !std::strcmp(name, "LC_ALL") ? "ja_JP.UTF-8" : nullptr;
}

class OsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        SetLocale(GermanEnv);
    }
    // The cancel reset matters most: a cancel is otherwise permanent, and every later pump in this
    // process would return 0. The probes are detached here because they point into the fixture,
    // which is destroyed after this.
    void TearDown() override {
        OsDialogResetCancelForTest();
        OsSurveySetProbes(nullptr);
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        WndShutdown();
    }
    // Hands over the address of a member, not of a local, so the probes stay valid for the whole
    // test. A test may call this again to switch locale while a dialog exists.
    void SetLocale(const char* (*env)(const char*)) {
        m_probes = {};
        m_probes.getEnv = env;
        OsSurveySetProbes(&m_probes);
    }
    OsSurveyProbes m_probes = {};
};

// 301 goes up to 304, while 199 goes up to 200. Centring uses the rounded size: left is (1024 -
// 304) / 2 = 360 and top is (768 - 200) / 2 = 284.
TEST_F(OsDialogTest, SizeIsRoundedUpAndTheClientAreaCentred) {
    TestDialog dialog(301, 199);
    EXPECT_EQ(dialog.GetWidth(), 304u);
    EXPECT_EQ(dialog.GetHeight(), 200u);
    WndRect r;
    ASSERT_TRUE(WndGetClientRect(dialog.GetWindow(), &r));
    EXPECT_EQ(r.left, (1024 - 304) / 2);
    EXPECT_EQ(r.top, (768 - 200) / 2);
    EXPECT_EQ(r.right - r.left, 304);
    EXPECT_EQ(OsGetDialogWindow(), dialog.GetWindow());
}

// Heap objects let the test choose the order of destruction. Index 1 is freed from the middle and
// goes to the next window, so the indexes of live windows never move. Once the count reaches 0 the
// table goes too, and numbering starts again at 0.
TEST_F(OsDialogTest, FreedIndexesAreReusedAndTheLastWindowReleasesTheTable) {
    auto* a = new TestDialog;
    auto* b = new TestDialog;
    auto* c = new TestDialog;
    EXPECT_EQ(a->GetIndex(), 0u);
    EXPECT_EQ(c->GetIndex(), 2u);
    const uint32_t freed = b->GetIndex();
    delete b;
    auto* d = new TestDialog;
    EXPECT_EQ(d->GetIndex(), freed);
    EXPECT_EQ(OsDialogCountForTest(), 3u);
    delete a;
    delete c;
    delete d;
    EXPECT_EQ(OsDialogCountForTest(), 0u);
    EXPECT_EQ(OsDialogTableSizeForTest(), 0u);
    EXPECT_EQ(OsGetDialogWindow(), 0u);
    TestDialog e;
    EXPECT_EQ(e.GetIndex(), 0u);
}

TEST_F(OsDialogTest, PumpIdlesWithoutBlockingAndDispatchesToTheWindow) {
    EXPECT_EQ(OsDialogPumpMessages(0), 0); // no plain window
    TestDialog one, two;
    // Nothing is queued, so one step idles both windows and returns 1 instead of blocking.
    EXPECT_EQ(OsDialogPumpMessages(0), 1);
    EXPECT_EQ(one.idles, 1);
    EXPECT_EQ(two.idles, 1);

    const WndMsg key = {one.GetWindow(), WND_MSG_KEYDOWN, 'A',
                        OsWinMakeKeyLParam(0x1E, false, false, false)};
    WndPostMessage(&key);
    EXPECT_EQ(OsDialogPumpMessages(0), 1);
    EXPECT_EQ(one.idles, 1); // a message waited: no idle
    ASSERT_EQ(one.inputs.size(), 1u);
    EXPECT_EQ(one.inputs[0].type, uint32_t(OS_INPUT_KEY_DOWN));
    EXPECT_EQ(one.inputs[0].code, uint32_t(KEY_A));
    EXPECT_TRUE(two.inputs.empty());

    // A waiting pump idles first and then takes the timer when it comes due.
    two.StartTimer(250);
    // The queue is empty again, so this step idles first, taking the count from 1 to 2, and then
    // blocks until the 250 ms timer supplies the message it returns with.
    EXPECT_EQ(OsDialogPumpMessages(1), 1);
    EXPECT_EQ(two.idles, 2);
    ASSERT_EQ(two.inputs.size(), 1u);
    EXPECT_EQ(two.inputs[0].type, uint32_t(OS_INPUT_TIMER));
    two.StopTimer();
}

TEST_F(OsDialogTest, ClosingTheWindowKeepsTheRecordAndClearsTheCurrentWindow) {
    TestDialog first;
    TestDialog dialog;
    const uintptr_t window = dialog.GetWindow();
    const WndMsg close = {window, WND_MSG_CLOSE, 0, 0};
    WndPostMessage(&close);
    EXPECT_EQ(OsDialogPumpMessages(0), 1);
    EXPECT_FALSE(WndExists(window));
    EXPECT_EQ(dialog.GetWindow(), 0u);
    // The current window becomes 0 although the older window still exists: there is no fall back
    // to an earlier one.
    EXPECT_EQ(OsGetDialogWindow(), 0u);
    EXPECT_TRUE(dialog.inputs.empty());
    EXPECT_FALSE(dialog.Close());
    dialog.Paint(); // nothing: the window is gone
    EXPECT_EQ(dialog.paints, 0);
    EXPECT_TRUE(first.Close());
    // Both windows are gone by now, yet both records count, because a record lives until its
    // object is destroyed.
    EXPECT_EQ(OsDialogCountForTest(), 2u);
}

TEST_F(OsDialogTest, PaintFillsTheBackgroundAndPresents) {
    TestDialog dialog(8, 4);
    dialog.paint = [](uint8_t* pixels, uint32_t width) {
        // Row 1, column 2 of an 8 pixel wide buffer is pixel 10, byte 30. The bytes 1, 2, 3 are
        // blue, green and red, hence 0x030201 when read back as 0xRRGGBB.
        uint8_t* p = pixels + (1 * width + 2) * 3;
        p[0] = 1, p[1] = 2, p[2] = 3;
    };
    dialog.Paint();
    EXPECT_EQ(dialog.paints, 1);
    EXPECT_EQ(dialog.firstPixel, 0xF0);
    EXPECT_EQ(dialog.paintWidth, 8u);
    EXPECT_EQ(dialog.Pixel(0, 0), BACKGROUND);
    EXPECT_EQ(dialog.Pixel(2, 1), 0x030201);
    // A paint message paints too.
    const WndMsg paint = {dialog.GetWindow(), WND_MSG_PAINT, 0, 0};
    WndPostMessage(&paint);
    OsDialogPumpMessages(0);
    EXPECT_EQ(dialog.paints, 2);
}

TEST_F(OsDialogTest, TextDrawsOnlyDuringPaint) {
    TestDialog dialog(64, 32);
    const uint32_t font = dialog.CreateFonts(-10, 0, 0);
    EXPECT_EQ(dialog.GetFontHeight(font), 10);
    const OsRect rect = {0, 0, 64, 32};
    const char16_t* next = nullptr;
    dialog.DrawText(font, BLACK, &rect, 0, u"ab", &next);
    EXPECT_EQ(dialog.MeasureText(font, u"ab"), 0);
    // Both start at -1, a value neither expectation accepts, so a hook that did not run fails the
    // test.
    int32_t measured = -1, unknown = -1;
    dialog.paint = [&](uint8_t*, uint32_t) {
        measured = dialog.MeasureText(font, u"ab");
        unknown = dialog.MeasureText(font + 1, u"ab");
    };
    dialog.Paint();
    EXPECT_GT(measured, 0);
    EXPECT_EQ(unknown, 0);
}

TEST_F(OsDialogTest, WrapCutsAtTheLastBlankAndNextPointsAtTheRest) {
    TestDialog dialog(200, 40);
    const uint32_t font = dialog.CreateFonts(10, 0, 0);
    const char16_t text[] = u"one two three\nfour";
    const char16_t* next = nullptr;
    const char16_t* afterLine = nullptr;
    int32_t advance = 0;
    dialog.paint = [&](uint8_t*, uint32_t) {
        advance = dialog.MeasureText(font, u"x");
        // The width ends inside "three".
        const OsRect rect = {0, 0, advance * 10 + advance / 2, 20};
        // Ten and a half advances hold "one two th", so the cut goes back to the blank at index 7
        // and the rest starts at index 8.
        dialog.DrawText(font, BLACK, &rect, OS_DRAW_WRAP, text, &next);
        // The second line goes to rows 20 to 39, which keeps it out of the rows searched for stray
        // pixels below.
        const OsRect wide = {0, 20, 200, 40};
        dialog.DrawText(font, BLACK, &wide, OS_DRAW_WRAP, next, &afterLine);
    };
    dialog.Paint();
    ASSERT_GT(advance, 2);
    EXPECT_EQ(next, text + 8);       // "three"
    EXPECT_EQ(afterLine, text + 14); // past the line break: "four"
    // "two" ends at 7 advances; nothing of "three" is drawn on the first line.
    bool drawnAfter = false;
    // Covers the blank and the cells where "thr" would have stood, so a line drawn to its full
    // width and merely clipped would be noticed.
    for (int32_t x = 7 * advance; x < 11 * advance; ++x)
        for (uint32_t y = 0; y < 20; ++y)
            drawnAfter |= dialog.Pixel(uint32_t(x), y) != BACKGROUND;
    EXPECT_FALSE(drawnAfter);
}

// Same text and width as a wrap at blanks would get, but here the line keeps all ten characters
// that fit, and the rest starts at index 10, in the middle of a word.
TEST_F(OsDialogTest, IdeographicLocalesCutWhereTheWidthEnds) {
    SetLocale(JapaneseEnv);
    TestDialog dialog(200, 40);
    const uint32_t font = dialog.CreateFonts(10, 0, 0);
    const char16_t text[] = u"one two three";
    const char16_t* next = nullptr;
    dialog.paint = [&](uint8_t*, uint32_t) {
        const int32_t advance = dialog.MeasureText(font, u"x");
        const OsRect rect = {0, 0, advance * 10 + advance / 2, 20};
        dialog.DrawText(font, BLACK, &rect, OS_DRAW_WRAP, text, &next);
    };
    dialog.Paint();
    EXPECT_EQ(next, text + 10); // "ree"
}

TEST_F(OsDialogTest, TextIsAlignedByItsFlags) {
    TestDialog dialog(64, 40);
    const uint32_t font = dialog.CreateFonts(10, 0, 0);
    int32_t advance = 0;
    // Finds the first and last drawn column and row inside the rect.
    auto extent = [&](TestDialog& d, int32_t* x0, int32_t* y0, int32_t* y1) {
        *x0 = -1, *y0 = -1, *y1 = -1;
        for (int32_t x = 0; x < 64 && *x0 < 0; ++x)
            for (int32_t y = 0; y < 40; ++y)
                if (d.Pixel(uint32_t(x), uint32_t(y)) != BACKGROUND) {
                    *x0 = x;
                    break;
                }
        // The rows need a scan of their own: the column scan stops at the first drawn column,
        // which need not hold the topmost pixel.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 64; ++x)
                if (d.Pixel(uint32_t(x), uint32_t(y)) != BACKGROUND) {
                    if (*y0 < 0)
                        *y0 = y;
                    *y1 = y;
                }
    };
    // Narrower than the 64 pixel window, so that aligning to the window instead of the rectangle
    // would give a different x.
    const OsRect rect = {0, 0, 60, 40};
    int32_t x0, top0, bottom0;
    dialog.paint = [&](uint8_t*, uint32_t) {
        advance = dialog.MeasureText(font, u"x");
        dialog.DrawText(font, BLACK, &rect, 0, u"ab", nullptr);
    };
    dialog.Paint();
    extent(dialog, &x0, &top0, &bottom0);
    EXPECT_EQ(x0, 0);
    const int32_t width = 2 * advance;
    // Glyphs need not touch the top of their cell. This first picture measures the gap, and the
    // later expectations add it to the cell's top: 30 for bottom alignment, 15 for centred.
    const int32_t glyphTop = top0; // the glyph's top inside its cell at y = 0

    dialog.paint = [&](uint8_t*, uint32_t) {
        dialog.DrawText(font, BLACK, &rect, OS_DRAW_RIGHT | OS_DRAW_BOTTOM, u"ab", nullptr);
    };
    // Each paint starts from a fresh background, so the previous text does not disturb the next
    // search.
    dialog.Paint();
    int32_t x, y0, y1;
    extent(dialog, &x, &y0, &y1);
    EXPECT_EQ(x, 60 - width);
    EXPECT_EQ(y0, 40 - 10 + glyphTop);

    dialog.paint = [&](uint8_t*, uint32_t) {
        dialog.DrawText(font, BLACK, &rect, OS_DRAW_CENTER | OS_DRAW_VCENTER, u"ab", nullptr);
    };
    dialog.Paint();
    extent(dialog, &x, &y0, &y1);
    EXPECT_EQ(x, (60 - width) / 2);
    EXPECT_EQ(y0, (40 - 10) / 2 + glyphTop);
}

// 17 and 18 lie on either side of a class boundary, and -11 counts as height 11.
TEST_F(OsDialogTest, FontClassFollowsHeightInAKnownLocale) {
    TestDialog dialog;
    const uint32_t small = dialog.CreateFonts(-11, 0, 0);
    const uint32_t mid = dialog.CreateFonts(17, 1, 0);
    const uint32_t large = dialog.CreateFonts(18, 0, 1);
    EXPECT_EQ(dialog.GetFontClass(small), 1u);
    EXPECT_EQ(dialog.GetFontClass(mid), 2u);
    EXPECT_EQ(dialog.GetFontClass(large), 3u);
    // The class is worked out when asked for, not when the font is created: the same font changes
    // from 2 to 0 after the switch.
    SetLocale([](const char* name) -> const char* {
        return !std::strcmp(name, "LANG") || !std::strcmp(name, "LC_ALL") ? "en_US.UTF-8" : nullptr;
    });
    EXPECT_EQ(dialog.GetFontClass(mid), 0u); // language id 0
}

// These windows come straight from the backend, so centring works on a bare handle without a
// dialog record. The first lands at (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334. The 2000
// pixel one would start at -488 and is held at 0.
TEST_F(OsDialogTest, CentreWindowKeepsTheWindowOnTheScreen) {
    const WndCreateParams params = {"w", 5, 5, 200, 100, 0};
    const uintptr_t window = WndCreate(&params);
    OsCenterWindow(window);
    WndRect r;
    WndGetClientRect(window, &r);
    EXPECT_EQ(r.left, 412);
    EXPECT_EQ(r.top, 334);
    const WndCreateParams huge = {"w", 5, 5, 2000, 100, 0};
    const uintptr_t wide = WndCreate(&huge);
    OsCenterWindow(wide);
    WndGetClientRect(wide, &r);
    EXPECT_EQ(r.left, 0);
    OsWindowMinimize(window);
    EXPECT_TRUE(WndIsMinimized(window));
    OsWindowRestore(window);
    EXPECT_FALSE(WndIsMinimized(window));
    OsWindowMinimize(12345); // not a window: nothing
}

// Far above what a wake takes on a loaded machine.
constexpr std::chrono::seconds WAKE_LIMIT{60};

TEST_F(OsDialogTest, CancelEndsAWaitingPumpAndClosesEveryWindow) {
    // A dialog that says when the pump idled, i.e. is about to wait for a message.
    struct SignalDialog : TestDialog {
        void OnIdle() override {
            // The pump may idle more than once, and setting a promise twice throws, so only the
            // first call signals.
            if (!idled.exchange(true))
                first.set_value();
        }
        std::atomic<bool> idled{false};
        std::promise<void> first;
    };
    SignalDialog dialog;
    TestDialog other;
    const uintptr_t window = dialog.GetWindow();
    std::future<void> idled = dialog.first.get_future();
    std::atomic<bool> giveUp{false};
    std::promise<int> ended;
    std::future<int> result = ended.get_future();
    // The loop every start-up window runs: it ends only when the pump says 0.
    std::thread pump([&] {
        int steps = 0;
        while (OsDialogPumpMessages(1) && !giveUp.load())
            ++steps;
        ended.set_value(steps);
    });
    ASSERT_EQ(idled.wait_for(WAKE_LIMIT), std::future_status::ready);
    // The pump thread has idled but may not be waiting yet. The cancel has to end the loop in
    // either case.
    OsDialogCancel();
    const bool woke = result.wait_for(WAKE_LIMIT) == std::future_status::ready;
    if (!woke) {
        // Unblock the pump so that the test can fail instead of hanging.
        giveUp.store(true);
        const WndMsg key = {window, WND_MSG_KEYDOWN, 'A', 0};
        WndPostMessage(&key);
    }
    // The join comes before the dialogs are inspected, since their plain fields are written on the
    // pump thread.
    pump.join();
    ASSERT_TRUE(woke) << "a quit did not wake the waiting pump";
    EXPECT_FALSE(WndExists(window));
    EXPECT_EQ(dialog.GetWindow(), 0u);
    EXPECT_EQ(other.GetWindow(), 0u);
    EXPECT_EQ(OsGetDialogWindow(), 0u);
    EXPECT_TRUE(dialog.inputs.empty());
    EXPECT_EQ(OsDialogCountForTest(), 2u); // the records are their owners' to free
}

TEST_F(OsDialogTest, CancelBeforeAWindowEndsItsFirstStep) {
    OsDialogCancel();
    EXPECT_EQ(OsDialogPumpMessages(0), 0); // no plain window
    TestDialog dialog;
    const uintptr_t window = dialog.GetWindow();
    // The first round closes the window, and the second shows that a waiting step does not block
    // after that. No idle call is made, so the cancel is handled ahead of idling.
    for (int wait : {0, 1})
        EXPECT_EQ(OsDialogPumpMessages(wait), 0) << wait;
    EXPECT_FALSE(WndExists(window));
    EXPECT_EQ(dialog.idles, 0);
}

using OsDialogDeathTest = OsDialogTest;

// The statement runs in a child process, and the last argument is a pattern its error output must
// match. The dialog is on the heap so that its own paint hook can delete it.
TEST_F(OsDialogDeathTest, DestroyingAWindowDuringItsPaintIsFatal) {
    EXPECT_DEATH(
        {
            auto* dialog = new TestDialog;
            dialog->paint = [dialog](uint8_t*, uint32_t) { delete dialog; };
            dialog->Paint();
        },
        "!data->memDc");
}

TEST(OsAppTest, TitleAndFlagAreKept) {
    char16_t title[64];
    // Must be read before the title is set, because the setting belongs to the process and
    // replaces the default.
    OsGetAppTitle(64, title);
    EXPECT_EQ(std::u16string(title), u"The application");
    OsSetAppTitle(u"Quillvane", 0x12);
    OsGetAppTitle(64, title);
    EXPECT_EQ(std::u16string(title), u"Quillvane");
    EXPECT_EQ(OsGetAppFlag(), 0x12u);
}

TEST(OsFpuTest, PrecisionBitsAreReplacedOnlyWhenTheyDiffer) {
    const uint32_t current = OsFpuGetPrecision();
    EXPECT_EQ(current & ~0x300u, 0u);
    EXPECT_EQ(OsFpuSetPrecision(current), current);
    EXPECT_EQ(OsFpuGetPrecision(), current);
#if defined(__x86_64__) || defined(__i386__)
    // Flips bit 8 alone, so the value is sure to differ and stays within the mask: 0x300 becomes
    // 0x200, and 0x200 becomes 0x300.
    const uint32_t other = current ^ 0x100u;
    EXPECT_EQ(OsFpuSetPrecision(other), current);
    EXPECT_EQ(OsFpuGetPrecision(), other);
    // Puts the precision back, as the control word would otherwise stay changed for later code on
    // this thread.
    EXPECT_EQ(OsFpuSetPrecision(current), other);
#endif
    EXPECT_EQ(OsFpuGetPrecision(), current);
}

} // namespace
