/*
 * Exercises the mission status panel from outside: tests post UI messages or set lines directly,
 * then look at the panel's child frames, their flags, clocks, positions and coded texts. The main
 * fixture swaps in a score box that reports a size the test chooses and a party that is never
 * building, so no real service decides the outcome. A second frame listens to the lines'
 * broadcasts and records them in s_heard, which is how button clicks are checked. The last fixture
 * does the opposite and puts the default procs back, to follow the party service through injected
 * server messages.
 */
#include "ui/game/hud/gmmissionstatus.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "const/constkey.h"
#include "game/mission/mscliclock.h"
#include "game/mission/msclitourn.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictltip.h"
#include "tests/svc/svc_kit.h"

#include <string>
#include <vector>

namespace {
namespace gmmissionstatustest {

Coord2f s_boxSize{120, 40};
// Stands in for the score box. It answers the measure message with s_boxSize, so a test can make
// the box wide or tall and see the lines placed differently; everything else goes on to the base
// proc.
int ScoreBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE && p1) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = s_boxSize;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
const GmMissionStatusProcs s_statusTestProcs = {
    .scoreBoxProc = ScoreBoxProc,
    .partyIsBuilding = [] { return false; },
};

// What listeners of the lines' broadcasts heard, and the answer to the button-2 query.
std::vector<std::pair<uint32_t, uintptr_t>> s_heard;
// Copied into the query's refused member whenever a line asks. A line asks while its button 2 is
// being made, so a test has to set this before it sets the line.
uint32_t s_refuseButton2 = 0;
int ListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case UI_MSG_MISSION_LINE_BUTTON_0:
        // The payload arrives as a pointer, so the key itself is stored and the record does not
        // depend on the sender's struct after the call.
        s_heard.emplace_back(hdr->msgId, static_cast<const UiMsgPartyEntryKey*>(p1)->key);
        return 0;
    case UI_MSG_MISSION_LINE_BUTTON_2:
        s_heard.emplace_back(hdr->msgId,
                             static_cast<const UiMsgTournamentDetails*>(p1)->tournament);
        return 0;
    case UI_MSG_MISSION_LINE_QUERY_BUTTON_2:
        static_cast<UiMsgButton2Query*>(p1)->refused = s_refuseButton2;
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Each test gets a fresh 800 by 300 panel and a listener, with the shared statics reset first,
// because s_boxSize, s_heard and s_refuseButton2 outlive a single test.
class GmMissionStatusTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_boxSize = Coord2f{120, 40};
        s_heard.clear();
        s_refuseButton2 = 0;
        // The procs go in before the panel is created, so the panel is built with ScoreBoxProc in
        // force.
        GmMissionStatusSetProcs(&s_statusTestProcs);
        m_panel = Ctl(GmMissionStatusProc, 0, 0, 0, 800, 300, nullptr, 85);
        // The listener is not a child of the panel. It hears the lines because it registers for
        // the three messages below.
        m_listener = FrameCreate(0, 0, 77, ListenerProc, nullptr, nullptr);
        for (uint32_t msg : {uint32_t(UI_MSG_MISSION_LINE_BUTTON_0),
                             uint32_t(UI_MSG_MISSION_LINE_BUTTON_2),
                             uint32_t(UI_MSG_MISSION_LINE_QUERY_BUTTON_2)})
            FrameRegisterMsg(m_listener, msg);
    }
    void TearDown() override {
        // Both frames go before the defaults return, so the panel lives its whole life with the
        // test procs.
        FrameDestroy(m_listener);
        FrameDestroy(m_panel);
        GmMissionStatusSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Line(uint32_t code) const { return FrameGetChild(m_panel, code); }
    // Sends the words as the message's payload, one word per member in order. An empty list gives
    // a pointer that must not be read, which suits only messages without a payload.
    void Post(uint32_t msg, std::vector<uintptr_t> words) {
        FrameSendMsg(m_panel, msg, words.data(), nullptr);
    }
    static uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }
    static std::u16string Coded(uint32_t frame) {
        // A frame without text yields an empty string; the count is checked first because the
        // string constructor needs a terminated buffer.
        CArray<char16_t> text(32);
        CtlTextGetCodedText(frame, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The children of a line that exist, by code.
    static std::vector<uint32_t> Children(uint32_t line) {
        // Codes are tried in rising order, so the result can be compared directly with a sorted
        // list such as {1, 3, 4}.
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code <= GM_MISSION_LINE_TEXT; ++code)
            if (FrameGetChild(line, code))
                codes.push_back(code);
        return codes;
    }
    bool ScoreBoxShown() const {
        return FrameIsVisible(FrameGetChild(m_panel, GM_MISSION_STATUS_SCORE_BOX));
    }
    uint32_t m_panel = 0;
    uint32_t m_listener = 0;
};

// Returns an encoded text that stays valid while three more are made. The slots are reused in a
// ring: calls one to four fill slots 0 to 3, and the fifth overwrites the text of the first.
const char16_t* Text(uint32_t id) {
    static std::u16string s_texts[4];
    static unsigned s_next = 0;
    std::u16string& slot = s_texts[s_next++ % 4];
    slot = TextEncodeId(id);
    return slot.c_str();
}

} // namespace gmmissionstatustest
} // namespace

using namespace gmmissionstatustest;

// The cases share one panel and run in order, and some rely on that: "empty text removes" proves a
// removal because "text only" has just left a redirect line behind.
TEST_F(GmMissionStatusTest, MessagesMakeLines) {
    const char16_t* text = Text(500);
    struct Case {
        const char* name;
        uint32_t msg;
        std::vector<uintptr_t> words;
        uint32_t code;
        std::vector<uint32_t> children; // none: the line is absent
        // Expected GmMissionStatusLineFlags. The countdown's 0x18 is FRAMED (0x10) with
        // BUTTON_1_SHOWN (0x8). For an entry, the second word picks the buttons: 7 gives all three
        // and 0x5B in total, while 4 gives button 2 alone and 0x50.
        uint32_t flags;
        // Nonzero only where the line has button 2, since the loop clicks that button to read the
        // value back.
        uintptr_t value;
    } cases[] = {
        {"countdown with cancel", UI_MSG_PARTY_VALUE2, {W(text), 1, 90}, GM_MISSION_STATUS_REDIRECT,
         {GM_MISSION_LINE_BUTTON_1, GM_MISSION_LINE_CLOCK_TEXT, GM_MISSION_LINE_TEXT}, 0x18, 0},
        {"text only", UI_MSG_PARTY_VALUE2, {W(text), 0, 0}, GM_MISSION_STATUS_REDIRECT,
         {GM_MISSION_LINE_TEXT}, 0x10, 0},
        {"empty text removes", UI_MSG_PARTY_VALUE2, {W(u""), 1, 90}, GM_MISSION_STATUS_REDIRECT,
         {}, 0, 0},
        {"malformed text removes", UI_MSG_PARTY_VALUE2, {W(u"\x0005"), 1, 9},
         GM_MISSION_STATUS_REDIRECT, {}, 0, 0},
        {"entry, all buttons", UI_MSG_TOURN_ENTRY, {W(text), 7, 42, 60},
         GM_MISSION_STATUS_PARTY_WAIT,
         {0, 1, 2, GM_MISSION_LINE_CLOCK_TEXT, GM_MISSION_LINE_TEXT}, 0x10 | 0x8 | 0x40 | 0x3, 42},
        {"entry, join only", UI_MSG_TOURN_ENTRY, {W(text), 4, 5, 0}, GM_MISSION_STATUS_PARTY_WAIT,
         {2, GM_MISSION_LINE_TEXT}, 0x50, 5},
        {"entry, null text removes", UI_MSG_TOURN_ENTRY, {0, 7, 5, 0},
         GM_MISSION_STATUS_PARTY_WAIT, {}, 0, 0},
        {"framed timed clock", UI_MSG_MISSION_CLOCK_SET, {1, 0, W(text)}, GM_MISSION_STATUS_CLOCK,
         {GM_MISSION_LINE_CLOCK_TEXT, GM_MISSION_LINE_TEXT}, 0x10, 0},
        {"untimed plain clock", UI_MSG_MISSION_CLOCK_SET, {0, 1, W(text)},
         GM_MISSION_STATUS_CLOCK, {GM_MISSION_LINE_TEXT}, 0, 0},
    };
    for (const Case& c : cases) {
        Post(c.msg, c.words);
        const uint32_t line = Line(c.code);
        // Compared before the early exit below, so a line that should be absent is still checked
        // against its empty list.
        EXPECT_EQ(Children(line), c.children) << c.name;
        if (!line)
            continue;
        EXPECT_EQ(GmMissionStatusLineFlags(line), c.flags) << c.name;
        // The tip class and the FRAMED flag must go together: the plain clock, with flags 0, has
        // neither.
        EXPECT_EQ(FrameHasClass(line, UiCtlTipProc), (c.flags & 0x10) != 0) << c.name;
        EXPECT_EQ(Coded(FrameGetChild(line, GM_MISSION_LINE_TEXT)), std::u16string(text)) << c.name;
        if (c.value) {
            // The click is delivered as the button's notification to its parent line, so no mouse
            // input or layout is needed.
            FrameNotifyParent(FrameGetChild(line, GM_MISSION_LINE_BUTTON_2), CTLBTN_NOTIFY_CLICK,
                              nullptr, nullptr);
            ASSERT_FALSE(s_heard.empty()) << c.name;
            // Only the last entry is compared, because s_heard keeps growing over the cases. For
            // the value 42 it must be the button 2 message paired with 42.
            EXPECT_EQ(s_heard.back(), std::make_pair(uint32_t(UI_MSG_MISSION_LINE_BUTTON_2),
                                                     c.value))
                << c.name;
        }
    }
    // The clock goes with its message; a message without a payload changes nothing.
    Post(UI_MSG_MISSION_CLOCK_CLEARED, {});
    EXPECT_EQ(Line(GM_MISSION_STATUS_CLOCK), 0u);
    // The clock line is already gone here, so a clock message that made a line out of a null
    // payload would be caught by the check after the loop.
    for (uint32_t msg : {uint32_t(UI_MSG_PARTY_VALUE2), uint32_t(UI_MSG_TOURN_ENTRY),
                         uint32_t(UI_MSG_MISSION_CLOCK_SET), uint32_t(UI_MSG_PARTY_READY),
                         uint32_t(UI_MSG_PARTY_LOCKED)})
        FrameSendMsg(m_panel, msg, nullptr, nullptr);
    EXPECT_EQ(Line(GM_MISSION_STATUS_CLOCK), 0u);
}

// The steps build on each other. The redirect line hides the box, the wait line joins it, and
// after the redirect line goes the wait line alone still keeps the box hidden; removing that one
// brings the box back.
TEST_F(GmMissionStatusTest, ScoreBoxShowsWithoutRedirectAndWaitLines) {
    const char16_t* text = Text(500);
    struct Step {
        uint32_t msg;
        std::vector<uintptr_t> words;
        bool shown;
    } steps[] = {
        {UI_MSG_MISSION_CLOCK_SET, {0, 1, W(text)}, true}, // the clock alone keeps it
        {UI_MSG_PARTY_VALUE2, {W(text), 0, 0}, false},
        {UI_MSG_TOURN_ENTRY, {W(text), 0, 0, 0}, false},
        {UI_MSG_PARTY_READY, {0}, false}, // line 1 goes, line 2 stays
        {UI_MSG_TOURN_ENTRY, {0, 0, 0, 0}, true},
    };
    EXPECT_TRUE(ScoreBoxShown());
    for (const Step& s : steps) {
        Post(s.msg, s.words);
        EXPECT_EQ(ScoreBoxShown(), s.shown) << std::hex << s.msg;
    }
    EXPECT_EQ(Line(GM_MISSION_STATUS_REDIRECT), 0u);
}

TEST_F(GmMissionStatusTest, LeaderWaitNamesAnUnknownLeader) {
    // This message carries its on switch in the pointer value itself, not in a struct behind it.
    FrameSendMsg(m_panel, GM_MISSION_STATUS_MSG_LEADER_WAIT, reinterpret_cast<void*>(1), nullptr);
    const uint32_t line = Line(GM_MISSION_STATUS_REDIRECT);
    ASSERT_NE(line, 0u);
    CArray<char16_t> unknown(8), want(32);
    TextBufferEncode(&unknown, 3, 0);
    TextBufferEncode(&want, 59834, TEXT_PARAM_CODED1, unknown.Ptr(), 0);
    EXPECT_EQ(Coded(FrameGetChild(line, GM_MISSION_LINE_TEXT)), std::u16string(want.Ptr()));
    // 0x30 is FRAMED (0x10) with LEADER_WAIT (0x20). There is no timer and no button, so the text
    // is the line's single child.
    EXPECT_EQ(GmMissionStatusLineFlags(line), 0x30u);
    EXPECT_EQ(Children(line), std::vector<uint32_t>{GM_MISSION_LINE_TEXT});
    // A party-locked message with 0 takes the waiting line away again.
    Post(UI_MSG_PARTY_LOCKED, {0});
    EXPECT_EQ(Line(GM_MISSION_STATUS_REDIRECT), 0u);
}

TEST_F(GmMissionStatusTest, CountdownBlinksAtThirtyAndStopsAtZero) {
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_PARTY_WAIT, Text(500), 31,
                           GM_MISSION_TIMER_DOWN, GM_MISSION_LINE_BUTTON_0_SHOWN, 9);
    const uint32_t line = Line(GM_MISSION_STATUS_PARTY_WAIT);
    const uint32_t clock = FrameGetChild(line, GM_MISSION_LINE_CLOCK_TEXT);
    struct Step {
        double elapsed;
        double time;
        bool blink;
    } steps[] = {
        {0.4, 30.6, false}, // still shows 31
        {0.2, 30.4, false}, // shows 30 but more than 30 seconds remain
        {0.95, 29.45, true},
        {29, 0.45, true},
        {5, 0, true}, // never below 0
        {0.25, 0, true},
    };
    // The elapsed times add up from a start of 31: 31 - 0.4 = 30.6, then 30.4, 29.45 and 0.45. The
    // step of 5 would reach -4.55 and is held at 0. Blinking follows the exact time, not the
    // rounded one on display, which is why 30.4 must not blink yet.
    for (const Step& s : steps) {
        GmMissionStatusLineTick(line, s.elapsed, false);
        EXPECT_NEAR(GmMissionStatusLineTime(line), s.time, 1e-9) << s.elapsed;
        EXPECT_EQ((GmMissionStatusLineFlags(line) & GM_MISSION_LINE_BUTTON_0_BLINK) != 0, s.blink)
            << s.time;
        // Blinking is a state of button 0; the button has to stay in place through it.
        EXPECT_NE(FrameGetChild(line, GM_MISSION_LINE_BUTTON_0), 0u);
    }
    EXPECT_EQ(Coded(clock), std::u16string(ConstTimeFormatSeconds(0)));
    // The line's own timer keeps ticking it.
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_PARTY_WAIT, Text(500), 40,
                           GM_MISSION_TIMER_DOWN, 0, 0);
    // Looked up afresh, as setting the line again need not leave the old frame id in use.
    const uint32_t again = Line(GM_MISSION_STATUS_PARTY_WAIT);
    // Eight steps of a quarter second make 2 seconds, so 40 must fall to 38 without any direct
    // call to the tick.
    for (int i = 0; i < 8; ++i)
        FrameTimerAdvance(0.25f);
    EXPECT_NEAR(GmMissionStatusLineTime(again), 38, 1e-3);
    EXPECT_EQ(Coded(FrameGetChild(again, GM_MISSION_LINE_CLOCK_TEXT)),
              std::u16string(ConstTimeFormatSeconds(38)));
}

TEST_F(GmMissionStatusTest, RisingAboveThirtyStopsTheBlink) {
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_REDIRECT, Text(500), 20,
                           GM_MISSION_TIMER_UP, GM_MISSION_LINE_BUTTON_0_SHOWN, 0);
    const uint32_t line = Line(GM_MISSION_STATUS_REDIRECT);
    // Counting up never blinks: only countdowns warn.
    GmMissionStatusLineTick(line, 1, false);
    // The clock is at 21 here, well under thirty, so the timer type alone keeps the blink off.
    EXPECT_EQ(GmMissionStatusLineFlags(line) & GM_MISSION_LINE_BUTTON_0_BLINK, 0u);
    // The blink flag passed in is checked against the clock when the line is set: it stays at 20
    // seconds and is dropped at 45 in the next call.
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_REDIRECT, Text(500), 20,
                           GM_MISSION_TIMER_DOWN,
                           GM_MISSION_LINE_BUTTON_0_SHOWN | GM_MISSION_LINE_BUTTON_0_BLINK, 0);
    EXPECT_NE(GmMissionStatusLineFlags(Line(GM_MISSION_STATUS_REDIRECT)) &
                  GM_MISSION_LINE_BUTTON_0_BLINK,
              0u);
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_REDIRECT, Text(500), 45,
                           GM_MISSION_TIMER_DOWN,
                           GM_MISSION_LINE_BUTTON_0_SHOWN | GM_MISSION_LINE_BUTTON_0_BLINK, 0);
    EXPECT_EQ(GmMissionStatusLineFlags(Line(GM_MISSION_STATUS_REDIRECT)) &
                  GM_MISSION_LINE_BUTTON_0_BLINK,
              0u);
}

TEST_F(GmMissionStatusTest, ButtonsAnswerAndFollowTheirState) {
    // Set before the line exists, because the line asks whether button 2 may be pressed while
    // making it.
    s_refuseButton2 = 1;
    GmMissionStatusSetLine(m_panel, GM_MISSION_STATUS_PARTY_WAIT, Text(500), 0,
                           GM_MISSION_TIMER_NONE, 0x2 | 0x8 | 0x40, 77);
    const uint32_t line = Line(GM_MISSION_STATUS_PARTY_WAIT);
    const uint32_t b2 = FrameGetChild(line, GM_MISSION_LINE_BUTTON_2);
    EXPECT_FALSE(FrameIsEnabledTree(b2)); // refused when made
    // The state is in the pointer value: null, that is 0, enables the button and 1 disables it.
    FrameBroadcastMsg(UI_MSG_MISSION_LINE_BUTTON_2_STATE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabledTree(b2));
    FrameBroadcastMsg(UI_MSG_MISSION_LINE_BUTTON_2_STATE, reinterpret_cast<void*>(1), nullptr);
    EXPECT_FALSE(FrameIsEnabledTree(b2));
    struct Case {
        uint32_t code;
        std::vector<std::pair<uint32_t, uintptr_t>> heard;
    } cases[] = {
        {GM_MISSION_LINE_BUTTON_0, {{UI_MSG_MISSION_LINE_BUTTON_0, 77}}},
        {GM_MISSION_LINE_BUTTON_1, {}},
        {GM_MISSION_LINE_BUTTON_2, {{UI_MSG_MISSION_LINE_BUTTON_2, 77}}},
    };
    // Buttons 0 and 2 broadcast the line's value of 77, each in its own message; button 1 must
    // leave the listener with nothing.
    for (const Case& c : cases) {
        s_heard.clear();
        // Button 2 is disabled by now, yet its click is still heard, since the notification goes
        // straight to the line.
        FrameNotifyParent(FrameGetChild(line, c.code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(s_heard, c.heard) << c.code;
    }
    // The cancel button asks the party service once.
    EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(line, GM_MISSION_LINE_BUTTON_1)));
}

TEST_F(GmMissionStatusTest, LinesSitBesideOrAboveEachOther) {
    const char16_t* text = Text(500);
    Post(UI_MSG_PARTY_VALUE2, {W(text), 0, 0});
    Post(UI_MSG_MISSION_CLOCK_SET, {0, 1, W(text)});
    const uint32_t redirect = Line(GM_MISSION_STATUS_REDIRECT);
    const uint32_t clock = Line(GM_MISSION_STATUS_CLOCK);
    struct Case {
        Coord2f box;
        bool side;
    } cases[] = {{{120, 40}, true}, {{40, 120}, false}};
    // A box wider than it is tall puts the lines to its sides; a tall one makes them stack.
    for (const Case& c : cases) {
        // The box's size is asked for during layout, so a new value takes effect only after the
        // relayout below.
        s_boxSize = c.box;
        FrameSetRect(m_panel, Coord2f{0, 0}, Coord2f{800, 300});
        FrameRelayoutAll();
        FrameLayoutRun();
        Coord2f p1, s1, p3, s3;
        FrameGetRect(redirect, &p1, &s1, nullptr, nullptr);
        FrameGetRect(clock, &p3, &s3, nullptr, nullptr);
        ASSERT_GT(s1.x, 0) << c.side;
        if (c.side) {
            // The panel's middle is at 800 / 2 = 400. The redirect line ends 5 to the left of it
            // and the clock starts 5 to the right, at 405.
            EXPECT_FLOAT_EQ(p1.x, 400 - s1.x - 5);
            EXPECT_FLOAT_EQ(p3.x, 405);
        } else {
            EXPECT_FLOAT_EQ(p1.x, (800 - s1.x) / 2);
            EXPECT_FLOAT_EQ(p3.x, (800 - s3.x) / 2);
            // Both lines are centred on their own widths, so only differing heights keep them from
            // covering each other. Which one is higher is not fixed here.
            EXPECT_NE(p1.y, p3.y);
        }
    }
}

// The panel's default reads the party service's rebuild as the server starts and ends it.
class GmMissionStatusDefaultsTest : public svckit::SvcTest {};

TEST_F(GmMissionStatusDefaultsTest, PartyBuildingComesFromThePartyService) {
    // Null puts the real service calls back, whatever procs were in force before.
    GmMissionStatusSetProcs(nullptr);
    EXPECT_FALSE(GmMissionStatusSvc().partyIsBuilding());
    // The first message must turn the building state on and the second, with the same word 7, off
    // again. The proc is called anew each time because it reports the state of the moment.
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x1d8).U(7)));
    EXPECT_TRUE(GmMissionStatusSvc().partyIsBuilding());
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x1d9).U(7)));
    EXPECT_FALSE(GmMissionStatusSvc().partyIsBuilding());
}
