/*
 * Checks the download indicator's timing, texts and controls, and the clock, without a network.
 * Two tables of plain function pointers replace the services: they answer from static members that
 * a test can set and log the tracking calls in order. The state tests call UiDnStatUpdate with
 * chosen elapsed times, while the frame tests build controls under a root frame and then send
 * update messages or advance the frame timer. The installed tables and flags belong to the whole
 * process, so each fixture resets them before a test and puts the defaults back afterwards.
 */
#include "ui/controls/uictldnstat.h"

#include "os/netaddr.h"
#include "base/rtl/array.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "pref/pref.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace uidnstattest {

// The members are static because the lambdas in s_dnStatRec capture nothing, which is what lets
// them convert to plain function pointers. Values left here carry over, so the fixtures set them
// back in SetUp.
struct DnRec {
    static inline bool batching = false;
    static inline uint32_t progress = 0;
    static inline std::vector<std::string> calls;
};

constexpr UiDnStatProcs s_dnStatRec = {
    .isBatching = [] { return DnRec::batching; },
    .track =
        [](uint32_t waiting, uint32_t loading) {
            DnRec::calls.push_back("track " + std::to_string(waiting) + "," +
                                   std::to_string(loading));
        },
    .flushStats = [] { DnRec::calls.push_back("flush"); },
    .getProgress = [] { return DnRec::progress; },
};

class UiDnStatTest : public testing::Test {
  protected:
    void SetUp() override {
        // A test can end with the indicator enabled and tracking, so the flags are dropped first.
        // The call log is emptied last and starts blank.
        UiDnStatResetForTest();
        UiDnStatInstall(&s_dnStatRec);
        DnRec::batching = false;
        DnRec::progress = 0;
        DnRec::calls.clear();
    }
    void TearDown() override {
        UiDnStatInstall(nullptr);
        UiDnStatResetForTest();
    }
};

TEST_F(UiDnStatTest, IconShowsWhileDownloadingAndHidesAfterThreeIdleSeconds) {
    UiDnStatEnable(1);
    UiDnStat s;
    struct Step {
        const char* name;
        bool batching;
        uint32_t progress;
        float elapsed;
        bool shown;
        bool figureChanged;
        std::vector<std::string> calls;
    };
    // The rows run in order on one state, so each builds on the one before. The idle time starts
    // at infinity, which keeps the icon hidden in the first row although only 0.5 s have passed.
    // The change to 4096 restarts the count; 2.0 + 1.0 = 3.0 s still shows the icon, because the
    // limit must be passed, and another 0.5 hides it.
    const Step steps[] = {
        {"nothing going on", false, 0, 0.5f, false, false, {}},
        {"a batch starts tracking", true, 0, 0.5f, true, false, {"track 0,0"}},
        {"progress while batching", true, 4096, 0.5f, true, true, {}},
        {"batch over, still recent", false, 4096, 2.0f, true, false, {}},
        {"exactly three idle seconds", false, 4096, 1.0f, true, false, {}},
        {"past three seconds hides and flushes", false, 4096, 0.5f, false, false, {"flush"}},
        {"not tracking, no batch: stays hidden", false, 8192, 5.0f, false, false, {}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        DnRec::batching = st.batching;
        DnRec::progress = st.progress;
        DnRec::calls.clear();
        const UiDnStatStep step = UiDnStatUpdate(&s, st.elapsed);
        EXPECT_EQ(s.shown, st.shown);
        EXPECT_EQ(step.figureChanged, st.figureChanged);
        EXPECT_EQ(DnRec::calls, st.calls);
    }
    // The last row offered 8192, yet the state keeps 4096: with no batch and no tracking, the new
    // figure isn't taken over.
    EXPECT_EQ(s.figure, 4096u);
    EXPECT_FALSE(UiDnStatIsTracking());
}

TEST_F(UiDnStatTest, DisablingStopsTrackingAndHides) {
    UiDnStatEnable(1);
    UiDnStat s;
    DnRec::batching = true;
    UiDnStatUpdate(&s, 0.1f);
    ASSERT_TRUE(UiDnStatIsTracking());
    DnRec::calls.clear();
    // Turning the indicator off flushes at once but knows nothing of s, so the icon's state
    // changes only with the next UiDnStatUpdate.
    UiDnStatEnable(0);
    EXPECT_EQ(DnRec::calls, (std::vector<std::string>{"flush"}));
    EXPECT_FALSE(UiDnStatIsTracking());
    const UiDnStatStep step = UiDnStatUpdate(&s, 0.1f);
    EXPECT_TRUE(step.showChanged);
    EXPECT_FALSE(s.shown);
    EXPECT_EQ(DnRec::calls.size(), 1u); // nothing more to flush
    UiDnStatEnable(0);
    EXPECT_EQ(DnRec::calls.size(), 1u);
}

TEST_F(UiDnStatTest, AnIdleServiceShowsNothing) {
    // A service that is never batching and has received nothing.
    static constexpr UiDnStatProcs idle = {
        .isBatching = [] { return false; },
        .track = [](uint32_t, uint32_t) {},
        .flushStats = [] {},
        .getProgress = [] { return 0u; },
    };
    // Replaces the recorder from SetUp. The record is static, so a pointer to it stays valid until
    // TearDown restores the defaults.
    UiDnStatInstall(&idle);
    UiDnStatEnable(1);
    UiDnStat s;
    EXPECT_FALSE(UiDnStatUpdate(&s, 1.0f).showChanged);
    EXPECT_FALSE(s.shown);
    EXPECT_FALSE(UiDnStatIsTracking());
}

TEST(UiDnStatTextTest, PingIconsAndFigures) {
    struct Ping {
        uint32_t latest, average, icon;
    };
    // The latest ping picks the icon once either ping is set: 0 with an average of 900 still gives
    // icon 0. The values 249 and 250, then 749 and 750, lie on both sides of the limits.
    for (const Ping& p : {Ping{0, 0, UI_DNSTAT_NO_ICON}, Ping{0, 900, 0}, Ping{249, 900, 0},
                          Ping{250, 0, 1}, Ping{749, 10, 1}, Ping{750, 10, 2}, Ping{~0u, 0, 2}})
        EXPECT_EQ(UiDnStatIconState(p.latest, p.average), p.icon) << p.latest << "/" << p.average;
    struct Figure {
        uint32_t bytes, text, p1, p2;
    };
    // Kilobytes are rounded down: 1023999 / 1024 gives 999. A megabyte here is 1,024,000 bytes,
    // not 1,048,576, so 1536000 gives 1 and 5 tenths, and the largest uint32_t gives 4194 and 3.
    for (const Figure& f : {Figure{1023, 47336, 0, 0}, Figure{1023999, 47336, 999, 0},
                            Figure{1024000, 47337, 1, 0}, Figure{1048576, 47337, 1, 0},
                            Figure{1536000, 47337, 1, 5}, Figure{~0u, 47337, 4194, 3}}) {
        const UiDnStatFigureText t = UiDnStatFigure(f.bytes);
        EXPECT_EQ(t.textId, f.text) << f.bytes;
        EXPECT_EQ(t.param1, f.p1) << f.bytes;
        EXPECT_EQ(t.param2, f.p2) << f.bytes;
    }
}

// ---- The controls ----

struct Info {
    static inline uint32_t latest = 0, average = 0, frameRate = 60;
    static inline NetAddr server = {};
    static inline uint64_t local = 0, serverTime = 0;
    static void Reset() {
        latest = average = 0;
        frameRate = 60;
        server = {};
        // The server time below is ahead by 360,000,000 file time units of 100 ns, which is 36 s,
        // so the two sources differ.
        local = 133000000000000000ull;
        serverTime = 133000000360000000ull;
    }
};
constexpr UiDnStatInfoProcs s_infoRec = {
    .getPing =
        [](uint32_t* l, uint32_t* a) {
            *l = Info::latest;
            *a = Info::average;
        },
    .getFrameRate = [] { return Info::frameRate; },
    .getServerAddress =
        [](NetAddr* out) {
            *out = Info::server;
            return Info::server.family != 0;
        },
    .getLocalTime = [] { return Info::local; },
    .getServerTime = [] { return Info::serverTime; },
    .getTimeFormatFlags = [] { return 0u; },
};

// The coded text a tooltip is expected to hold, piece by piece.
struct Expect {
    CArray<char16_t> text;
    explicit Expect(uint32_t frameRate) { TextBufferEncode(&text, 47357, 1, frameRate, 0); }
    // Text 2 is appended twice before each line as the separator. A k2 of 0 leaves the second pair
    // out, because a 0 in the place of a key closes the argument list. Returning the object lets
    // lines be chained in the order the tooltip must have.
    Expect& Line(uint32_t id, uint32_t k1, uintptr_t v1, uint32_t k2 = 0, uintptr_t v2 = 0) {
        TextBufferAppendId(&text, 2);
        TextBufferAppendId(&text, 2);
        if (k2)
            TextBufferAppend(&text, id, k1, v1, k2, v2, 0);
        else
            TextBufferAppend(&text, id, k1, v1, 0);
        return *this;
    }
    std::u16string Str() const { return text.Ptr(); }
};

class UiDnStatFrameTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        UiDnStatResetForTest();
        UiDnStatInstall(&s_dnStatRec);
        UiDnStatInfoInstall(&s_infoRec);
        DnRec::batching = false;
        DnRec::progress = 0;
        DnRec::calls.clear();
        Info::Reset();
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
        FrameSetRect(m_root, {0, 0}, {800, 600});
    }
    void TearDown() override {
        // The root and the controls under it go first, while the recorders are still installed,
        // since a living control may ask the services.
        FrameDestroy(m_root);
        UiDnStatInfoInstall(nullptr);
        UiDnStatInstall(nullptr);
        UiDnStatResetForTest();
        UiInteractiveTest::TearDown();
    }
    // Sends one update by hand with the given time in both fields, so a test can let seconds pass
    // at once.
    static void Update(float elapsed) {
        FrameMsgUpdate u{elapsed, elapsed};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    }
    uint32_t m_root = 0;
};

TEST_F(UiDnStatFrameTest, TooltipLinesFollowThePingServerAndFigure) {
    NetAddr server{2, 0x5c1b, 0x0100007f, {}};
    CArray<char16_t> kilobytes, megabytes;
    // The figure is a coded text nested under text 8, key 10. 1023999 bytes give 999 in text
    // 47336; 1048576 / 1024000 gives 1 and 0 tenths, and that 0 is passed as a value before the
    // closing 0.
    TextBufferEncode(&kilobytes, 47336, 1, 999u, 0);
    TextBufferEncode(&megabytes, 47337, 1, 1u, 2, 0u, 0);
    char16_t address[32];
    NetAddrToString(&server, address, 32, 0);
    struct Case {
        const char* name;
        uint32_t latest, average;
        const NetAddr* server;
        uint32_t figure;
        uint32_t icon;
        std::u16string text;
    };
    const Case cases[] = {
        {"frame rate alone", 0, 0, nullptr, 0, UI_DNSTAT_NO_ICON, Expect(60).Str()},
        {"a slow ping", 250, 10, nullptr, 0, 1, Expect(60).Line(47339, 1, 250, 2, 10).Str()},
        {"server and kilobytes", 0, 0, &server, 1023999, UI_DNSTAT_NO_ICON,
         Expect(60)
             .Line(47338, 7, uintptr_t(address))
             .Line(8, 10, uintptr_t(kilobytes.Ptr()))
             .Str()},
        {"everything, in megabytes", 40, 80, &server, 1048576, 0,
         Expect(60)
             .Line(47339, 1, 40, 2, 80)
             .Line(47338, 7, uintptr_t(address))
             .Line(8, 10, uintptr_t(megabytes.Ptr()))
             .Str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CArray<char16_t> text;
        EXPECT_EQ(UiDnStatBuildTooltip(60, c.latest, c.average, c.server, c.figure, &text), c.icon);
        EXPECT_EQ(std::u16string(text.Ptr()), c.text);
    }
    // An address record whose first byte is 0 is no server.
    NetAddr none{};
    CArray<char16_t> text;
    UiDnStatBuildTooltip(60, 0, 0, &none, 0, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), Expect(60).Str());
}

TEST_F(UiDnStatFrameTest, ThePictureShowsWhileDownloading) {
    UiDnStatEnable(1);
    const uint32_t dnStat = FrameCreate(m_root, 0, 3, UiDnStatProc, nullptr, u"DnStat");
    ASSERT_TRUE(dnStat);
    const uint32_t picture = FrameGetChild(dnStat, UI_DNSTAT_CHILD_PICTURE);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(FrameIsVisible(picture));
    EXPECT_EQ(FrameMeasure(dnStat, {100, 100}).x, 16.0f);
    DnRec::batching = true;
    DnRec::progress = 2048;
    Update(0.1f);
    EXPECT_TRUE(FrameIsVisible(picture));
    DnRec::batching = false;
    // No new bytes have arrived since the first update, so 3.5 s pass the three second limit in
    // one step. Tracking then ends, hence the flush.
    Update(3.5f);
    EXPECT_FALSE(FrameIsVisible(picture));
    EXPECT_EQ(DnRec::calls, (std::vector<std::string>{"track 0,0", "flush"}));
}

TEST_F(UiDnStatFrameTest, TheClockFollowsItsPreferenceAtOnce) {
    const uint32_t clock = FrameCreate(m_root, 0, 15, UiClockProc, nullptr, u"StClock");
    ASSERT_TRUE(clock);
    const uint32_t text = FrameGetChild(clock, UI_CLOCK_CHILD_TEXT);
    ASSERT_TRUE(text);
    auto coded = [&] {
        CArray<char16_t> out;
        CtlTextGetCodedText(text, &out);
        return std::u16string(out.Count() ? out.Ptr() : u"");
    };
    struct Step {
        uint32_t mode;
        bool shown;
        uint64_t time;
        uint32_t flags;
    };
    // Mode 7 is neither of the two known modes: the text must be hidden and hold what time 0
    // gives.
    const Step steps[] = {
        {UI_CLOCK_MODE_LOCAL, true, Info::local, 0},
        {UI_CLOCK_MODE_SERVER, true, Info::serverTime, CONST_TIME_UTC},
        {7, false, 0, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.mode);
        // Stored before the message goes out, so a clock that reads the preference while handling
        // the message finds the new mode.
        PrefStoreValue(PREF_VALUE_CLOCK_MODE, st.mode, false);
        PrefChangeMsg change{PREF_VALUE_CLOCK_MODE, st.mode};
        FrameBroadcastMsg(UI_MSG_PREF_VALUE_CHANGED, &change, nullptr);
        // Well within the clock's second.
        FrameTimerAdvance(0.01f);
        EXPECT_EQ(FrameIsVisible(text), st.shown);
        EXPECT_EQ(coded(), std::u16string(ConstTimeGetClockText(st.time, st.flags)));
    }
    // Another preference leaves the clock's second running.
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, UI_CLOCK_MODE_LOCAL, false);
    // The stored mode is local now, but the message names preference 41, so the clock must not
    // refresh early. After 0.01 s the text is still hidden, as mode 7 left it, and only the full
    // second brings it back.
    PrefChangeMsg other{41, 1};
    FrameBroadcastMsg(UI_MSG_PREF_VALUE_CHANGED, &other, nullptr);
    FrameTimerAdvance(0.01f);
    EXPECT_FALSE(FrameIsVisible(text));
    FrameTimerAdvance(1.0f);
    EXPECT_TRUE(FrameIsVisible(text));
}

} // namespace uidnstattest
} // namespace
