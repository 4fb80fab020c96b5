/*
 * Drives the monitor, its layers and the warm-up with broadcast frame messages, and judges them by
 * what reaches a fake progress control and fake fade hooks. The fixture installs `s_fake` and
 * swaps three frame seams, so the answers given to the windows and the calls they make all live in
 * file-level variables. SetUp clears these, and TearDown puts the seams and the default procs
 * back. A test sets the agent ids, creates a window, posts notices and then reads the recorded
 * lists.
 */
#include "ui/game/skills/gmskillmonitor.h"

#include "event/frame/frame_seams.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/skills/controls/gmctlskprogress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>
#include <map>
#include <utility>
#include <vector>

namespace {
namespace gmskillmontest {

uint32_t s_manual = 0, s_target = 0, s_controlled = 0;
bool s_announce = false;
std::vector<uint32_t> s_guide;
std::vector<std::pair<uint32_t, uint32_t>> s_sent;
// One message as a control received it. `p1` is the raw word and must not be followed later, since
// what it pointed to may be gone; `seconds` is -1 unless the message was a start that carried a
// time.
struct ProgMsg {
    uint32_t code, msg;
    uintptr_t p1;
    float seconds;
};
std::vector<ProgMsg> s_msgs; // what the progress controls were told
// Keyed by frame and not by code, because codes repeat: the first activation of each agent's layer
// is numbered ACT.
std::map<uint32_t, uint32_t> s_skillOf; // progress control frame -> skill
struct Fade {
    uint32_t code;
    float source, target, seconds;
    uint32_t flags;
};
std::vector<Fade> s_fades;
std::map<Frame*, float> s_opacity;

// Stands in for the progress control: remembers what it is told.
int FakeProgress(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t m = hdr->msgId;
    // Relies on the progress messages being numbered without a break from COMPLETED to START; an
    // id outside that range goes to the base proc.
    if (m >= GM_SKILL_PROGRESS_MSG_COMPLETED && m <= GM_SKILL_PROGRESS_MSG_START) {
        const uint32_t code = FrameGetCode(hdr->frameId);
        float seconds = -1;
        // The time is copied now, while the sender's float is still there.
        if (m == GM_SKILL_PROGRESS_MSG_START && p1)
            seconds = *static_cast<const float*>(p1);
        // The skill id travels in the pointer word itself, not behind it.
        if (m == GM_SKILL_PROGRESS_MSG_SET_SKILL)
            s_skillOf[hdr->frameId] = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // A question that gets its answer is not recorded, so the message counts in the tests
        // cover only what a control was told to do.
        if (m == GM_SKILL_PROGRESS_MSG_GET_SKILL && p2)
            *static_cast<uint32_t*>(p2) = s_skillOf[hdr->frameId];
        else
            s_msgs.push_back(ProgMsg{code, m, reinterpret_cast<uintptr_t>(p1), seconds});
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

const GmSkillMonitorProcs s_fake = {
    .manualTarget = [] { return s_manual; },
    .target = [] { return s_target; },
    .controlled = [] { return s_controlled; },
    .helpGuideFindSkill = [](uint32_t skill) { s_guide.push_back(skill); },
    .announceKeyDown = [] { return s_announce; },
    .monitorSend =
        [](uint32_t agent, uint32_t skill) {
            s_sent.push_back({agent, skill});
        },
    .progressProc = FakeProgress,
};

uintptr_t FloatWord(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

class GmSkillMonitorTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_manual = s_target = s_controlled = 0;
        s_announce = false;
        s_guide.clear();
        s_sent.clear();
        s_msgs.clear();
        s_skillOf.clear();
        s_fades.clear();
        s_opacity.clear();
        GmSkillMonitorInstall(&s_fake);
        // The host's functions are kept before the fakes go in; taken afterwards, TearDown would
        // restore the fakes.
        m_hostFade = FrameSeamsGet().contentFade;
        m_hostSet = FrameSeamsGet().contentSetOpacity;
        m_hostGet = FrameSeamsGet().contentGetOpacity;
        // A faked fade lands on its target at once and never destroys the frame, whatever the
        // flags say. Opacities can therefore be read straight after a message, and faded controls
        // can still be looked up.
        FrameSeamsGet().contentFade = [](Frame* f, float s, float t, float sec, uint32_t flags) {
            s_fades.push_back(Fade{FrameGetCode(IFrameGetId(f)), s, t, sec, flags});
            s_opacity[f] = t;
        };
        FrameSeamsGet().contentSetOpacity = [](Frame* f, float o) { s_opacity[f] = o; };
        // A frame that was never faded or set reads as fully opaque.
        FrameSeamsGet().contentGetOpacity = [](Frame* f) {
            return s_opacity.count(f) ? s_opacity[f] : 1.0f;
        };
    }
    void TearDown() override {
        FrameSeamsGet().contentFade = m_hostFade;
        FrameSeamsGet().contentSetOpacity = m_hostSet;
        FrameSeamsGet().contentGetOpacity = m_hostGet;
        GmSkillMonitorInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // A notice in its sender's record; a start that is not an attack hits at its end.
    static void Post(uint32_t msg, uint32_t agent, uint32_t skill, float seconds = 0) {
        // A start has a longer record than the other notices, with the two times after the skill
        // use, so it can't share the short one below.
        if (msg == GM_SKILL_MONITOR_UI_MSG_STARTED) {
            PostAttack(agent, skill, seconds, seconds);
            return;
        }
        UiMsgAgentSkillUse use = {.agent = agent, .skill = skill};
        FrameBroadcastMsg(msg, &use, nullptr);
    }
    static void PostAttack(uint32_t agent, uint32_t skill, float hit, float duration) {
        UiMsgAgentSkillStarted started = {.use = {.agent = agent, .skill = skill},
                                          .hit = FloatWord(hit),
                                          .duration = FloatWord(duration)};
        FrameBroadcastMsg(GM_SKILL_MONITOR_UI_MSG_STARTED, &started, nullptr);
    }
    // Reports the same agent as the shown and the manual target, both marked as changed. It leaves
    // `s_manual` alone, so a window learns of the new target from the notice only.
    static void Target(uint32_t manual) {
        UiMsgAgentTargetChanged notice = {};
        notice.shown = manual;
        notice.shownChanged = 1;
        notice.manual = manual;
        notice.manualChanged = 1;
        FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, &notice, nullptr);
    }
    // Agent 9's layer has the code 0x1000009. A result of 0 means that the agent has no layer.
    static uint32_t Layer(uint32_t monitor, uint32_t agent) {
        return FrameGetChild(monitor, GM_SKILL_MONITOR_CHILD_LAYER_FIRST + agent);
    }
    static float Opacity(uint32_t frame) { return FrameGetOpacity(frame); }
    // Matches by code alone, so controls of different layers or windows that share a code come out
    // as one list, in the order they were told.
    static std::vector<uint32_t> MsgsOf(uint32_t code) {
        std::vector<uint32_t> out;
        for (const ProgMsg& m : s_msgs)
            if (m.code == code)
                out.push_back(m.msg);
        return out;
    }
    decltype(FrameSeams::contentFade) m_hostFade = nullptr;
    decltype(FrameSeams::contentSetOpacity) m_hostSet = nullptr;
    decltype(FrameSeams::contentGetOpacity) m_hostGet = nullptr;
};

constexpr uint32_t ACT = GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST;
// The same number as the first layer code. The two don't clash, because layers are children of the
// monitor and controls are children of a layer.
constexpr uint32_t INST = GM_SKILL_MONITOR_CHILD_INSTANT_FIRST;

TEST_F(GmSkillMonitorTest, OnlyTheSelectedAgentsLayerShowsAndSelectingFadesItIn) {
    s_manual = 5;
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 5, 40, 2.0f);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 9, 41, 1.0f);
    const uint32_t own = Layer(m, 5), other = Layer(m, 9);
    ASSERT_NE(own, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(Opacity(own), 1.0f);
    EXPECT_EQ(Opacity(other), 0.0f);
    // The layer got the message that made it, once.
    EXPECT_EQ(MsgsOf(ACT), (std::vector<uint32_t>{GM_SKILL_PROGRESS_MSG_SET_SKILL,
                                                  GM_SKILL_PROGRESS_MSG_START,
                                                  GM_SKILL_PROGRESS_MSG_SET_SKILL,
                                                  GM_SKILL_PROGRESS_MSG_START}));
    // Drops the fades made while the layers were set up, so that the count below covers the change
    // of target alone.
    s_fades.clear();
    Target(9);
    ASSERT_EQ(s_fades.size(), 2u);
    // The order matters here: the old layer fades out first, then the new one fades in.
    EXPECT_EQ(s_fades[0].code, GM_SKILL_MONITOR_CHILD_LAYER_FIRST + 5);
    EXPECT_EQ(s_fades[0].target, 0.0f);
    EXPECT_EQ(s_fades[1].code, GM_SKILL_MONITOR_CHILD_LAYER_FIRST + 9);
    EXPECT_EQ(s_fades[1].source, 0.0f);
    EXPECT_EQ(s_fades[1].target, 1.0f);
    EXPECT_FLOAT_EQ(s_fades[1].seconds, 0.1f);
    EXPECT_EQ(Opacity(other), 1.0f);
    // The agent's view goes: its layer with it.
    UiMsgAgentDestroyed gone = {9};
    FrameBroadcastMsg(UI_MSG_AGENT_DESTROYED, &gone, nullptr);
    EXPECT_EQ(Layer(m, 9), 0u);
    EXPECT_NE(Layer(m, 5), 0u);
}

TEST_F(GmSkillMonitorTest, AgentsOutOfRangeAndZeroSkillsAreIgnored) {
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    // Covers both ends of the range. The id GM_SKILL_MONITOR_AGENT_TERM would give the layer code
    // 0x1000000 + 0xFFFFFF = 0x1FFFFFF, which is GM_SKILL_MONITOR_CHILD_LAYER_TERM and so just
    // past the last usable code. The last case has a good agent but no skill.
    struct Case {
        uint32_t msg, agent, skill;
    } cases[] = {
        {GM_SKILL_MONITOR_UI_MSG_STARTED, 0, 40},
        {GM_SKILL_MONITOR_UI_MSG_STARTED, GM_SKILL_MONITOR_AGENT_TERM, 40},
        {GM_SKILL_MONITOR_UI_MSG_INSTANT, 0xFFFFFFFF, 40},
        {GM_SKILL_MONITOR_UI_MSG_INSTANT, 3, 0},
    };
    for (const Case& c : cases)
        Post(c.msg, c.agent, c.skill, 1.0f);
    Target(0xFFFFFFFF);
    EXPECT_TRUE(s_msgs.empty());
    EXPECT_EQ(Layer(m, 0), 0u);
    // The layer a zero skill made holds no control.
    if (const uint32_t l = Layer(m, 3)) {
        EXPECT_EQ(FrameGetRelative(l, FRAME_REL_FIRST_CHILD, 0), 0u);
    }
}

TEST_F(GmSkillMonitorTest, ActivationsTakeNewCodesAndResultsGoToTheNewest) {
    // The two are set apart in the other tests: the manual target picks the layer that shows, the
    // target decides whose skills reach the help guide.
    s_manual = s_target = 5;
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 5, 40, 2.0f);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 5, 41, 3.0f); // the first is still there
    const uint32_t l = Layer(m, 5);
    ASSERT_NE(FrameGetChild(l, ACT), 0u);
    ASSERT_NE(FrameGetChild(l, ACT + 1), 0u);
    Post(GM_SKILL_MONITOR_UI_MSG_COMPLETED, 5, 41);
    Post(GM_SKILL_MONITOR_UI_MSG_COMPLETED, 7, 41); // another agent's: not this layer's
    EXPECT_EQ(MsgsOf(ACT + 1).back(), GM_SKILL_PROGRESS_MSG_COMPLETED);
    EXPECT_EQ(MsgsOf(ACT).back(), GM_SKILL_PROGRESS_MSG_START);
    // The next activation takes the code after the completed one; interrupting it goes there.
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 5, 42, 1.0f);
    ASSERT_NE(FrameGetChild(l, ACT + 2), 0u);
    Post(GM_SKILL_MONITOR_UI_MSG_INTERRUPTED, 5, 42);
    EXPECT_EQ(MsgsOf(ACT + 2).back(), GM_SKILL_PROGRESS_MSG_INTERRUPTED);
    // A result with nothing running changes nothing.
    const size_t before = s_msgs.size();
    Post(GM_SKILL_MONITOR_UI_MSG_COMPLETED, 5, 42);
    EXPECT_EQ(s_msgs.size(), before);
    // The current target's skills go to the help guide.
    EXPECT_EQ(s_guide, (std::vector<uint32_t>{40, 41, 41, 42, 42, 42}));
}

TEST_F(GmSkillMonitorTest, InstantSkillsStartFullAndFadeOutAfterTheirTime) {
    s_manual = 5;
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    Post(GM_SKILL_MONITOR_UI_MSG_INSTANT, 5, 40);
    Post(GM_SKILL_MONITOR_UI_MSG_INSTANT, 5, 41);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 5, 42, 2.0f);
    const uint32_t l = Layer(m, 5);
    EXPECT_EQ(MsgsOf(INST), (std::vector<uint32_t>{GM_SKILL_PROGRESS_MSG_SET_SKILL,
                                                   GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE}));
    ASSERT_NE(FrameGetChild(l, INST + 1), 0u);
    s_fades.clear();
    // A control goes 5 s after its expected end. The instant ones end at 0 and go at 5 s, the 2 s
    // activation goes at 7 s; the three steps bring the clock to 4.9, 5.1 and 7.1.
    FrameTimerAdvance(4.9f);
    EXPECT_TRUE(s_fades.empty());
    FrameTimerAdvance(0.2f); // 5 s: the instant ones go
    ASSERT_EQ(s_fades.size(), 2u);
    for (const Fade& f : s_fades) {
        EXPECT_EQ(f.source, 1.0f);
        EXPECT_EQ(f.target, 0.0f);
        EXPECT_EQ(f.flags, 1u); // destroyed when the fade ends
    }
    FrameTimerAdvance(2.0f); // 7 s: the activation of 2 s
    ASSERT_EQ(s_fades.size(), 3u);
    EXPECT_EQ(s_fades[2].code, ACT);
    // Layout: activations fill the layer, instant ones are shifted by half the smaller side.
    FrameSetRect(m, Coord2f{0, 0}, Coord2f{60, 40}); // the layer fills its monitor
    FrameLayoutRun();
    Coord2f pos{}, size{}, parent{};
    uint32_t anchor = 0;
    FrameGetRect(FrameGetChild(l, INST), &pos, &size, &parent, &anchor);
    EXPECT_EQ(pos.x, 20.0f);
    EXPECT_EQ(pos.y, -20.0f);
    EXPECT_EQ(size.x, 60.0f);
    FrameGetRect(FrameGetChild(l, ACT), &pos, &size, &parent, &anchor);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(size.y, 40.0f);
}

TEST_F(GmSkillMonitorTest, AClickWithTheAnnounceKeyAnnouncesTheSkill) {
    s_manual = 5;
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    Post(GM_SKILL_MONITOR_UI_MSG_INSTANT, 5, 40);
    const uint32_t ctl = FrameGetChild(Layer(m, 5), INST);
    ASSERT_NE(ctl, 0u);
    // The first click comes with the announce key up and must send nothing.
    FrameNotifyParent(ctl, GM_SKILL_PROGRESS_NOTIFY_CHILD, nullptr, nullptr);
    EXPECT_TRUE(s_sent.empty());
    s_announce = true;
    FrameNotifyParent(ctl, GM_SKILL_PROGRESS_NOTIFY_CHILD, nullptr, nullptr);
    EXPECT_EQ(s_sent, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 40}}));
}

// A started skill's words are {agent, skill, hit, duration}: the bars run to the hit, the
// third word, never to the duration after it.
TEST_F(GmSkillMonitorTest, AnAttacksBarsRunToItsHitNotItsDuration) {
    s_manual = 5;
    s_controlled = 5;
    const uint32_t m = Ctl(SkillMonitorProc, 0, 0, 0, 100, 100);
    const uint32_t w = Ctl(SkillWarmupProc, 0, 0, 0, 100, 20);
    // The duration would pass the warm-up's 1.5 s minimum and the hit does not, so a window that
    // read the wrong word would make a control here.
    PostAttack(5, 40, 0.75f, 1.75f);
    ASSERT_NE(Layer(m, 5), 0u);
    // The skill and the start, both from the monitor's layer; the warm-up has added nothing.
    ASSERT_EQ(s_msgs.size(), 2u);
    EXPECT_FLOAT_EQ(s_msgs[1].seconds, 0.75f);
    // Too short a hit for the warm-up, however long the swing.
    EXPECT_EQ(FrameGetRelative(w, FRAME_REL_FIRST_CHILD, 0), 0u);
    // The reverse case: the hit is long enough and the duration is not.
    PostAttack(5, 41, 1.5f, 0.5f);
    ASSERT_NE(FrameGetRelative(w, FRAME_REL_FIRST_CHILD, 0), 0u);
    EXPECT_FLOAT_EQ(s_msgs.back().seconds, 1.5f);
}

TEST_F(GmSkillMonitorTest, WarmupShowsOnlyTheOwnLongActivations) {
    s_controlled = 3;
    const uint32_t w = Ctl(SkillWarmupProc, 0, 0, 0, 100, 20);
    // Just under the minimum. The 1.5 s activation further down is accepted, so the limit itself
    // counts as long enough.
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 3, 40, 1.4f);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 4, 40, 3.0f); // not ours
    EXPECT_EQ(FrameGetRelative(w, FRAME_REL_FIRST_CHILD, 0), 0u);
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 3, 41, 1.5f);
    // The first control is INST + 1, not INST, and the activations turned down before it used up
    // no code.
    ASSERT_NE(FrameGetChild(w, INST + 1), 0u);
    ASSERT_EQ(s_msgs.size(), 2u);
    EXPECT_FLOAT_EQ(s_msgs[1].seconds, 1.5f);
    ASSERT_FALSE(s_fades.empty());
    EXPECT_FLOAT_EQ(s_fades.back().seconds, 1.0f); // fades in over a second
    Post(GM_SKILL_MONITOR_UI_MSG_INTERRUPTED, 3, 41);
    EXPECT_EQ(s_msgs.back().msg, GM_SKILL_PROGRESS_MSG_INTERRUPTED);
    // An interrupted bar takes 2 s to fade, twice as long as a completed one, with the same flags.
    EXPECT_EQ(s_fades.back().flags, 5u);
    EXPECT_FLOAT_EQ(s_fades.back().seconds, 2.0f);
    // The next one goes to the next code; a completion fades it over a second.
    Post(GM_SKILL_MONITOR_UI_MSG_STARTED, 3, 42, 2.0f);
    // INST + 3 and not INST + 2: one number is passed over between the first control and the
    // second.
    ASSERT_NE(FrameGetChild(w, INST + 3), 0u);
    Post(GM_SKILL_MONITOR_UI_MSG_COMPLETED, 3, 42);
    EXPECT_EQ(MsgsOf(INST + 3).back(), GM_SKILL_PROGRESS_MSG_COMPLETED);
    EXPECT_FLOAT_EQ(s_fades.back().seconds, 1.0f);
    // Time ran out on a control: it fades.
    s_fades.clear();
    FrameNotifyParent(FrameGetChild(w, INST + 3), GM_SKILL_PROGRESS_NOTIFY_DONE, nullptr,
                      nullptr);
    ASSERT_EQ(s_fades.size(), 1u);
    EXPECT_EQ(s_fades[0].flags, 5u);
}

TEST_F(GmSkillMonitorTest, WarmupMeasuresAShareOfItsWidth) {
    const uint32_t w = Ctl(SkillWarmupProc, 0, 0, 0, 100, 20);
    // 40 is 0.08 of the width 500. With only 30 offered the height stops at 30. A width of 100
    // would give 8, so the least height of 20 applies, and it holds even when just 5 is offered.
    struct Case {
        float w, h, wantH;
    } cases[] = {{500, 100, 40}, {500, 30, 30}, {100, 100, 20}, {100, 5, 20}};
    for (const Case& c : cases) {
        const Coord2f s = FrameMeasure(w, Coord2f{c.w, c.h});
        EXPECT_EQ(s.x, c.w);
        EXPECT_FLOAT_EQ(s.y, c.wantH) << c.w << " x " << c.h;
    }
}

// Codes run up to the last one of their range, which wraps to the first.
TEST(GmSkillMonitorCodes, EveryCodeOfTheRangeIsUsedBeforeTheWrap) {
    // The term is never handed out: in the activation range 0x2FFFFFE is the last code and is
    // followed by 0x2000000, not by 0x2FFFFFF. The codes one before the last check that the wrap
    // doesn't come early.
    struct Case {
        uint32_t code, first, term, next;
    } cases[] = {
        {ACT, ACT, GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM, ACT + 1},
        {0x2FFFFFD, ACT, GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM, 0x2FFFFFE},
        {0x2FFFFFE, ACT, GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM, ACT},
        {0x1FFFFFD, INST, GM_SKILL_MONITOR_CHILD_INSTANT_TERM, 0x1FFFFFE},
        {0x1FFFFFE, INST, GM_SKILL_MONITOR_CHILD_INSTANT_TERM, INST},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkillMonitorNextCode(c.code, c.first, c.term), c.next) << std::hex << c.code;
}

} // namespace gmskillmontest
} // namespace
