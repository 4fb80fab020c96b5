/*
 * Drives the mission progress panel with broadcast UI messages and checks the child frames, values
 * and fades that result. Entries live in a map behind a replaced procs table, so a test changes
 * the map first and then posts the message that makes the panel read it. Fade and opacity calls
 * are caught at the frame seams and recorded rather than carried out. The fixture resets this
 * shared state before a test and puts the host's seam functions back after it.
 */
#include "ui/game/hud/gmmissionprogress.h"

#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/mission/mscliclock.h"
#include "ui/controls/uictledit_test_util.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmmissionprogresstest {

uint32_t s_missionId = 0;
std::map<uint32_t, MissionProgressBar> s_entries;
std::u16string s_label;
const GmMissionProgressProcs s_progressTestProcs = {
    .missionId = [] { return s_missionId; },
    .getEntry = [](uint32_t id, MissionProgressBar* out) -> uint32_t {
        // The out record is written on a miss too, as a blank entry, so the return value is what
        // tells a missing id from an empty one.
        const auto it = s_entries.find(id);
        *out = it == s_entries.end() ? MissionProgressBar{} : it->second;
        return it != s_entries.end();
    },
};

// The arguments of one contentFade call. Equality is memberwise and exact, floats included, so an
// expected fade must use the same literals as the panel.
struct Fade {
    float source, target, seconds;
    uint32_t flag;
    bool operator==(const Fade&) const = default;
};
std::vector<Fade> s_fades;
std::vector<float> s_opacities;

class GmMissionProgressTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // These globals outlive a test, so whatever the previous one left must go before a panel
        // is made.
        s_missionId = 0;
        s_entries.clear();
        s_label = TextEncodeId(500);
        GmMissionProgressSetProcs(&s_progressTestProcs);
        s_fades.clear();
        s_opacities.clear();
        FrameSeams& seams = FrameSeamsGet();
        // The seams are shared by the whole process; the host's functions are kept here for
        // TearDown to put back.
        m_hostFade = seams.contentFade;
        m_hostOpacity = seams.contentSetOpacity;
        seams.contentFade = [](Frame*, float source, float target, float seconds, uint32_t flag) {
            s_fades.push_back(Fade{source, target, seconds, flag});
        };
        seams.contentSetOpacity = [](Frame*, float opacity) { s_opacities.push_back(opacity); };
    }
    void TearDown() override {
        // The panel goes first, while the test's procs and seams are still in place, so nothing
        // its destruction calls reaches the host's functions.
        if (m_panel)
            FrameDestroy(m_panel);
        GmMissionProgressSetProcs(nullptr);
        FrameSeamsGet().contentFade = m_hostFade;
        FrameSeamsGet().contentSetOpacity = m_hostOpacity;
        UiCtlTextTest::TearDown();
    }
    static void SetEntry(uint32_t id, float value, float rate = 0) {
        // The entry holds a bare pointer into s_label, so the label must not change while an entry
        // is in the map.
        s_entries[id] = MissionProgressBar{id, s_label.c_str(), nullptr, 0, rate, value,
                                           0xFF00FF00, 0xFFFFFFFF};
    }
    void MakePanel(float x, float y, float w, float h) {
        m_panel = Ctl(GmMissionProgressProc, 0, x, y, w, h, nullptr, 84);
    }
    void Post(uint32_t msg, uint32_t id) {
        // The payload is a single word on the stack, valid only until the broadcast returns.
        uintptr_t words[] = {id};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    uint32_t Bar(uint32_t id) const { return FrameGetChild(m_panel, id); }
    // Goes down two levels, from the bar to its meter and from the meter to the progress control
    // that holds the number.
    static uint32_t Control(uint32_t bar) {
        return FrameGetChild(FrameGetChild(bar, GM_MISSION_PROGRESS_BAR_METER),
                             GM_MISSION_PROGRESS_METER_CONTROL);
    }
    // Reads the control's own position, where 2048 is a full bar. v starts at 0, so that is also
    // the result when nothing writes it.
    static uint32_t Value(uint32_t bar) {
        uint32_t v = 0;
        FrameSendMsg(Control(bar), CTL_PROGRESS_MSG_GET_CURR, nullptr, &v);
        return v;
    }
    uint32_t m_panel = 0;
    void (*m_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;
    void (*m_hostOpacity)(Frame*, float) = nullptr;
};

} // namespace gmmissionprogresstest
} // namespace

using namespace gmmissionprogresstest;

TEST_F(GmMissionProgressTest, BarsShowTheirEntries) {
    MakePanel(0, 0, 400, 100);
    // The fraction is scaled by 2048: 0.5 gives 1024 and 1 gives 2048. NaN has no place on the
    // scale and must come out as 0.
    struct Case {
        float value;
        uint32_t shown;
    } cases[] = {
        {0.5f, 1024}, {1, 2048}, {-0.25f, 0}, // a negative value shows as empty
        {NAN, 0},
    };
    // The same id is announced on each pass, four times in all, which is what the count of bars
    // below relies on.
    for (const Case& c : cases) {
        SetEntry(3, c.value);
        Post(UI_MSG_MISSION_PROGRESS_ADDED, 3);
        Post(UI_MSG_MISSION_PROGRESS_UPDATED, 3);
        EXPECT_EQ(Value(Bar(3)), c.shown) << c.value;
    }
    // One bar per id, however often it is announced; its label is the entry's text.
    uint32_t bars = 0;
    for (uint32_t c = FrameGetRelative(m_panel, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_panel, FRAME_REL_NEXT_CHILD, c))
        ++bars;
    EXPECT_EQ(bars, 1u);
    CArray<char16_t> label(16);
    CtlTextGetCodedText(FrameGetChild(Bar(3), GM_MISSION_PROGRESS_BAR_LABEL), &label);
    EXPECT_EQ(std::u16string(label.Ptr()), s_label);
    // An entry the service no longer holds leaves the bar as it was.
    s_entries.clear();
    // The NaN case ran last, so 0 is what the bar showed before its entry went away.
    Post(UI_MSG_MISSION_PROGRESS_UPDATED, 3);
    EXPECT_EQ(Value(Bar(3)), 0u);
    // A bar made without its id stays empty.
    const uint32_t bare = FrameCreate(m_panel, 0, 99, GmMissionProgressBarProc, nullptr, nullptr);
    EXPECT_NE(bare, 0u);
}

TEST_F(GmMissionProgressTest, SmoothMissionGlidesWithoutOvershoot) {
    // The mission id is in place before the panel and its bar are made, so they see the smooth
    // mission from the start.
    s_missionId = GM_MISSION_PROGRESS_SMOOTH_MISSION;
    MakePanel(0, 0, 400, 100);
    SetEntry(1, 0);
    Post(UI_MSG_MISSION_PROGRESS_ADDED, 1);
    const uint32_t meter = FrameGetChild(Bar(1), GM_MISSION_PROGRESS_BAR_METER);
    SetEntry(1, 1);
    Post(UI_MSG_MISSION_PROGRESS_UPDATED, 1);
    EXPECT_EQ(Value(Bar(1)), 0u); // no jump
    float last = 0;
    // Ten ticks of 0.05 make 0.5, by which time the meter should have covered about 0.6 of the way
    // from 0 to 1.
    FrameMsgUpdate tick{0.05f, 0.05f};
    for (int i = 0; i < 10; ++i) {
        IFrameBroadcast(FRAME_MSG_UPDATE, &tick, nullptr);
        const float shown = GmMissionProgressMeterShown(meter);
        // Strictly greater: the meter has to move on every one of these early ticks.
        EXPECT_GT(shown, last);
        last = shown;
    }
    EXPECT_NEAR(last, 0.6f, 0.05f);
    for (int i = 0; i < 200; ++i) {
        IFrameBroadcast(FRAME_MSG_UPDATE, &tick, nullptr);
        // No tolerance here, since even a tiny step past the target counts as overshoot.
        EXPECT_LE(GmMissionProgressMeterShown(meter), 1.0f);
    }
    EXPECT_NEAR(GmMissionProgressMeterShown(meter), 1.0f, 1e-3f);
    // The shown value may stop a hair short of 1, yet the control must read completely full.
    EXPECT_EQ(Value(Bar(1)), 2048u);
}

TEST_F(GmMissionProgressTest, BarsStackFromThePanelsCorner) {
    // A far-corner panel touches the parent's right and bottom edges: 500 + 300 = 800 and 400 +
    // 100 = 600. The panel's shape picks rows or columns, and its place picks the edge the bars
    // start from.
    struct Case {
        const char* what;
        Rect2f panel; // x, y, w, h in a 800 x 600 parent
        uint32_t orientation;
        bool fromStart; // rows from y = 0 or columns from x = 0
        bool atStart;   // x = 0 for rows, y = 0 for columns
    } cases[] = {
        {"wide, far corner", {500, 400, 300, 100}, 0, false, false},
        {"wide, near corner", {0, 0, 300, 100}, 0, true, true},
        {"tall, far corner", {600, 300, 100, 300}, 1, false, false},
        {"tall, near corner", {0, 0, 100, 300}, 1, true, true},
    };
    for (const Case& c : cases) {
        MakePanel(c.panel.x0, c.panel.y0, c.panel.x1, c.panel.y1);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
        FrameSetRect(m_panel, Coord2f{c.panel.x0, c.panel.y0}, Coord2f{c.panel.x1, c.panel.y1});
        for (uint32_t id : {1u, 2u}) {
            SetEntry(id, 0.5f);
            Post(UI_MSG_MISSION_PROGRESS_ADDED, id);
        }
        // Rects are read straight afterwards, so the pending layout has to be run here.
        FrameRelayoutAll();
        FrameLayoutRun();
        Coord2f p1, s1, p2, s2;
        FrameGetRect(Bar(1), &p1, &s1, nullptr, nullptr);
        FrameGetRect(Bar(2), &p2, &s2, nullptr, nullptr);
        const float w = c.panel.x1, h = c.panel.y1;
        if (c.orientation == 0) {
            // Bar positions are relative to the panel, so a bar at the far edge sits at the
            // panel's width less its own.
            EXPECT_FLOAT_EQ(p1.x, c.atStart ? 0 : w - s1.x) << c.what;
            EXPECT_FLOAT_EQ(p1.y, c.fromStart ? 0 : h - s1.y) << c.what;
            // Rows are 3 apart. From the far corner the second bar goes above the first, so its
            // own height is taken off as well.
            EXPECT_FLOAT_EQ(p2.y, c.fromStart ? s1.y + 3 : p1.y - 3 - s2.y) << c.what;
        } else {
            EXPECT_FLOAT_EQ(p1.y, c.atStart ? 0 : h - s1.y) << c.what;
            EXPECT_FLOAT_EQ(p1.x, c.fromStart ? 0 : w - s1.x) << c.what;
            EXPECT_FLOAT_EQ(p2.x, c.fromStart ? s1.x + 2 : p1.x - 2 - s2.x) << c.what;
            // Columns have a fixed width of 16 and hide their label.
            EXPECT_FLOAT_EQ(s1.x, 16) << c.what;
            EXPECT_FALSE(FrameIsVisible(FrameGetChild(Bar(1), GM_MISSION_PROGRESS_BAR_LABEL)))
                << c.what;
        }
        FrameDestroy(m_panel);
        // Cleared so that neither the next pass nor TearDown uses the destroyed frame.
        m_panel = 0;
    }
}

TEST_F(GmMissionProgressTest, BarsFadeInOnceAndOutWithoutGoing) {
    MakePanel(0, 0, 400, 100);
    SetEntry(5, 0.5f);
    const Fade in{0, 1, 0.2f, 0}, out{1, 0, 0.4f, 0}; // both from the current opacity
    // The steps run in order on one bar, and each builds on the state the last one left.
    struct Step {
        uint32_t msg;
        std::vector<float> opacities; // set outright
        Fade fade;
    } steps[] = {
        {UI_MSG_MISSION_PROGRESS_ADDED, {0}, in},
        {UI_MSG_MISSION_PROGRESS_ADDED, {}, in}, // the same bar, never reset to 0
        {UI_MSG_MISSION_PROGRESS_REMOVED, {}, out},
        {UI_MSG_MISSION_PROGRESS_ADDED, {}, in},
    };
    for (const Step& s : steps) {
        s_fades.clear();
        s_opacities.clear();
        Post(s.msg, 5);
        EXPECT_EQ(s_opacities, s.opacities) << std::hex << s.msg;
        // Comparing the whole list also proves that a message starts exactly one fade.
        EXPECT_EQ(s_fades, std::vector<Fade>{s.fade}) << std::hex << s.msg;
        // The bar outlives its removal, so the announcement after it fades the same frame back in.
        EXPECT_NE(Bar(5), 0u);
    }
    // A removal for a bar never announced makes nothing.
    s_fades.clear();
    Post(UI_MSG_MISSION_PROGRESS_REMOVED, 6);
    EXPECT_TRUE(s_fades.empty());
    EXPECT_EQ(Bar(6), 0u);
}
