/*
 * Drives the indicator's update step against a fake download service and checks visibility, figure
 * changes and the calls the service receives. The fake reads its answers from static fields and
 * appends its calls to a list, which the tests set and clear between steps. The fixture resets the
 * process-wide flags and installs the fake before each test, then puts the null record back. The
 * text and icon helpers need none of this and are tested without the fixture.
 */
#include "qv/ui/controls/uictldnstat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace uidnstattest {

// The fields are static because the service record holds plain function pointers, whose lambdas
// cannot capture anything.
struct DnRec {
    static inline bool batching = false;
    static inline uint32_t progress = 0;
    static inline std::vector<std::string> calls;
};

constexpr UiDnStatProcs s_dnStatRec = {
    [] { return DnRec::batching; },
    [](uint32_t waiting, uint32_t loading) {
        DnRec::calls.push_back("track " + std::to_string(waiting) + "," + std::to_string(loading));
    },
    [] { DnRec::calls.push_back("flush"); },
    [] { return DnRec::progress; },
};

class UiDnStatTest : public testing::Test {
  protected:
    void SetUp() override {
        UiDnStatResetForTest();
        UiDnStatInstall(&s_dnStatRec);
        DnRec::batching = false;
        DnRec::progress = 0;
        DnRec::calls.clear();
    }
    void TearDown() override {
        // The installed record outlives the test, so it is replaced here to keep later tests away
        // from the fake.
        UiDnStatInstall(nullptr);
        UiDnStatResetForTest();
    }
};

TEST_F(UiDnStatTest, IconShowsWhileDownloadingAndHidesAfterThreeIdleSeconds) {
    UiDnStatEnable(1);
    // One state passes through all the steps, so each row depends on the rows before it.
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
    // Idle time returns to 0 when 4096 arrives, then grows to 2.0, 3.0 and 3.5. The limit is
    // inclusive, so the icon still shows at 3.0 and hides at 3.5. In the last row nothing is
    // tracked, so 8192 is never read and the figure stays 4096.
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
        // Cleared for each step, so a row lists only its own calls.
        DnRec::calls.clear();
        const UiDnStatStep step = UiDnStatUpdate(&s, st.elapsed);
        EXPECT_EQ(s.shown, st.shown);
        EXPECT_EQ(step.figureChanged, st.figureChanged);
        EXPECT_EQ(DnRec::calls, st.calls);
    }
    EXPECT_EQ(s.figure, 4096u);
    EXPECT_FALSE(UiDnStatIsTracking());
}

TEST_F(UiDnStatTest, DisablingStopsTrackingAndHides) {
    UiDnStatEnable(1);
    UiDnStat s;
    DnRec::batching = true;
    UiDnStatUpdate(&s, 0.1f);
    ASSERT_TRUE(UiDnStatIsTracking());
    // Drops the recorded track call, leaving only what disabling causes.
    DnRec::calls.clear();
    UiDnStatEnable(0);
    EXPECT_EQ(DnRec::calls, (std::vector<std::string>{"flush"}));
    EXPECT_FALSE(UiDnStatIsTracking());
    // Disabling alone leaves the icon shown; this update is what hides it.
    const UiDnStatStep step = UiDnStatUpdate(&s, 0.1f);
    EXPECT_TRUE(step.showChanged);
    EXPECT_FALSE(s.shown);
    EXPECT_EQ(DnRec::calls.size(), 1u); // nothing more to flush
    // Tracking is already off, so disabling again must not flush.
    UiDnStatEnable(0);
    EXPECT_EQ(DnRec::calls.size(), 1u);
}

TEST_F(UiDnStatTest, AnIdleServiceShowsNothing) {
    // A service that is never batching and has received nothing.
    static constexpr UiDnStatProcs idle = {[] { return false; }, [](uint32_t, uint32_t) {}, [] {},
                                           [] { return 0u; }};
    // Replaces the recording fake; without a batch, tracking never starts and progress is not
    // read.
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
    // Values sit on both sides of 250 and 750. The average matters only when the latest ping is 0
    // as well: 0 with 900 still gives icon 0.
    for (const Ping& p : {Ping{0, 0, UI_DNSTAT_NO_ICON}, Ping{0, 900, 0}, Ping{249, 900, 0},
                          Ping{250, 0, 1}, Ping{749, 10, 1}, Ping{750, 10, 2}, Ping{~0u, 0, 2}})
        EXPECT_EQ(UiDnStatIconState(p.latest, p.average), p.icon) << p.latest << "/" << p.average;
    struct Figure {
        uint32_t bytes, text, p1, p2;
    };
    // 1,048,576 bytes still reads 1.0, since 1,048,576 / 102,400 is 10 and its last digit is 0.
    // The largest value gives 4194.3 without overflow.
    for (const Figure& f : {Figure{1023, 47336, 0, 0}, Figure{1023999, 47336, 999, 0},
                            Figure{1024000, 47337, 1, 0}, Figure{1048576, 47337, 1, 0},
                            Figure{1536000, 47337, 1, 5}, Figure{~0u, 47337, 4194, 3}}) {
        const UiDnStatFigureText t = UiDnStatFigure(f.bytes);
        EXPECT_EQ(t.textId, f.text) << f.bytes;
        EXPECT_EQ(t.param1, f.p1) << f.bytes;
        EXPECT_EQ(t.param2, f.p2) << f.bytes;
    }
}

} // namespace uidnstattest
} // namespace
