/*
 * Drives the agent dialogue box through a real queue frame, with every service it asks for
 * replaced by a recorder. The recorders read their answers from one shared world object and write
 * down what the box did: portrait messages, handles still open, sounds. A listener frame collects
 * the chat lines. Each test sets up the world, enqueues boxes with Say, moves clock and timers on
 * together and then compares fades, frames and records. SetUp must reset the world first, because
 * it is static and outlives a test.
 */
#include "ui/game/agents/gmagentdialogue.h"

#include "controls/ctlmarkupctl.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/hud/gmqueueitem_test_util.h"

#include <map>
#include <string>
#include <vector>

using namespace gmqueueitemtest;

namespace {
namespace gmagentdialoguetest {

// One message received by the portrait: its id and the words worth comparing, so a whole exchange
// can be checked in order with a single vector comparison.
struct DollMsg {
    uint32_t msg;
    std::vector<uint32_t> words;
    bool operator==(const DollMsg&) const = default;
};
// Owns copies of its strings, so a recorded line stays readable after the message that carried it
// has returned.
struct ChatLine {
    uint32_t channel;
    std::u16string text, name;
    uint32_t agent, flag;
    bool operator==(const ChatLine&) const = default;
};

struct DialogueWorld {
    uint32_t nowMs = 50000;
    // An agent missing from the map has no character view at all, which differs from one that is
    // present with false.
    std::map<uint32_t, bool> models; // agent -> is a player
    uint32_t composite = 0;
    uint32_t parts[5] = {};
    // Goes up for each model handed out and down for each one closed, so any value but 0 after a
    // box is built means a leaked or doubly closed handle.
    int openHandles = 0;
    int sounds = 0;
    std::vector<DollMsg> doll;
    std::vector<ChatLine> chat;
};
DialogueWorld s_world;
int s_handleToken;

const GmAgentDialogueProcs s_testProcs = {
    .ClockMs = [] { return s_world.nowMs; },
    .ViewModel = [](uint32_t agent) -> HANDLE {
        // Without an entry the box gets no model and must leave the portrait out; nothing is
        // counted, since no handle is given.
        if (!s_world.models.count(agent))
            return nullptr;
        ++s_world.openHandles;
        // The address of a dummy variable serves as the handle: it is non-null and nothing here
        // looks inside it.
        return reinterpret_cast<HANDLE>(&s_handleToken);
    },
    .IsPlayer = [](uint32_t agent) { return s_world.models.count(agent) && s_world.models[agent]; },
    .AgentComposite = [](uint32_t agent) { return s_world.models[agent] ? s_world.composite : 0u; },
    .AgentCompositePart = [](uint32_t,
                             uint32_t part) { return part < 5 ? s_world.parts[part] : 0u; },
    .AgentCompositeColor = [](uint32_t, uint32_t part) { return 0xC0u + part; },
    .HandleClose =
        [](HANDLE h) {
            if (h)
                --s_world.openHandles;
        },
    .PlaySound = [] { ++s_world.sounds; },
    .Portrait =
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            // These words may be read just in the cases where p1 points at a structure; for the
            // appearance message p1 is itself the value.
            const auto* w = static_cast<const uint32_t*>(p1);
            switch (hdr->msgId) {
            case DOLL_MSG_SET_APPEARANCE:
                s_world.doll.push_back({hdr->msgId, {uint32_t(reinterpret_cast<uintptr_t>(p1))}});
                break;
            case DOLL_MSG_SET_COMPOSITE:
                // Records whether a composite came or was cleared, 1 or 0, since p1 points at a
                // handle whose value means nothing to the test.
                s_world.doll.push_back({hdr->msgId, {p1 ? 1u : 0u}});
                break;
            case DOLL_MSG_SET_CONTROL:
            case DOLL_MSG_SET_COMPONENT:
                s_world.doll.push_back({hdr->msgId, {w[0], w[1], w[2]}});
                break;
            case DOLL_MSG_SET_FRAMING:
                s_world.doll.push_back({hdr->msgId, {w[0], w[1]}});
                break;
            case DOLL_MSG_SET_OPACITY:
                // The opacity value is left out on purpose of the comparison: the tests pin down
                // that the message is sent and at which place in the order.
                s_world.doll.push_back({hdr->msgId, {}});
                break;
            default:
                break;
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
};

int ChatListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 0x1000007F && p1) {
        // The message is read as five pointer-sized words: channel, text, name, agent and flag. A
        // null name is stored as an empty string.
        const auto* w = static_cast<const uintptr_t*>(p1);
        const auto* name = reinterpret_cast<const char16_t*>(w[2]);
        s_world.chat.push_back({uint32_t(w[0]), reinterpret_cast<const char16_t*>(w[1]),
                                name ? name : u"", uint32_t(w[3]), uint32_t(w[4])});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmAgentDialogueTest : public GmQueueItemTest {
  protected:
    void SetUp() override {
        GmQueueItemTest::SetUp();
        // Clears what the previous test left behind; this has to come before any box is made,
        // because the recorders write here.
        s_world = DialogueWorld{};
        GmAgentDialogueInstall(&s_testProcs);
        m_name = TextEncode(8, TEXT_PARAM_LITERAL1, u"Tolan", 0u);
        m_listener = FrameCreate(m_screen, 0, 77, ChatListenerProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, 0x1000007F);
    }
    void TearDown() override {
        // The base teardown runs while the recorders are still installed, so whatever it closes
        // does not reach the real services.
        GmQueueItemTest::TearDown();
        GmAgentDialogueInstall(nullptr);
    }
    // A line that decodes to `length` characters (text 8 adds three of its own here).
    static std::u16string Line(size_t length) {
        // The length must be at least 3, as the subtraction is unsigned and would wrap. Line(10)
        // encodes seven letters, which decode to ten characters.
        return TextEncode(8, TEXT_PARAM_LITERAL1, std::u16string(length - 3, u'a').c_str(), 0u);
    }
    uint32_t Say(uint32_t agent, const std::u16string& line, uint32_t ms, uint32_t styles = 0) {
        // The record and the item are locals, so the box has to take what it needs from them
        // before this function returns.
        const GmAgentDialogueRecord r{agent, m_name.c_str(), line.c_str(), ms, 1};
        UiPlacementItem item = {styles, agent, GmAgentDialogueProc,
                                const_cast<GmAgentDialogueRecord*>(&r)};
        uint32_t child = 0;
        FrameSendMsg(m_queue, FRAMEQUEUE_MSG_ENQUEUE, &item, &child);
        FrameLayoutRun();
        return child;
    }
    // Moves the clock before the timers, so a timer that fires already sees the new time. The half
    // added rounds to the nearest millisecond: 2.95 s becomes 2950.
    static void Advance(float seconds) {
        s_world.nowMs += uint32_t(seconds * 1000 + 0.5f);
        FrameTimerAdvance(seconds);
    }
    // The box, shown now, leaves after `seconds` (within 0.05 s).
    static void ExpectShowsFor(uint32_t box, float seconds, const char* what) {
        // For 3 seconds this looks at 2.95 and again at 3.05, which catches a box that leaves
        // early as well as one that stays too long.
        Advance(seconds - 0.05f);
        EXPECT_FALSE(FadedOut(box)) << what;
        Advance(0.1f);
        EXPECT_TRUE(FadedOut(box)) << what;
    }
    static float ReadingSeconds(uint32_t box) {
        CArray<char16_t> text(64);
        CtlTextMlGetDecodedText(FrameGetChild(box, GM_AGENT_DIALOGUE_CHILD_LINE), &text);
        // Measures the text the line control really decoded, not the coded input, because the
        // reading time depends on the visible characters.
        return GmTextDisplaySeconds(text.Count() ? text.Ptr() : u"");
    }
    std::u16string m_name;
    uint32_t m_listener = 0;
};

} // namespace gmagentdialoguetest
} // namespace

using namespace gmagentdialoguetest;

TEST_F(GmAgentDialogueTest, ALoneLineShowsForItsTimePlusASecondAndGoesToTheChat) {
    struct Case {
        uint32_t ms;
        size_t length;
        float seconds;
    } const cases[] = {
        {2000, 10, 3},   // a given time stands
        {0, 60, 6.5f},   // 1 + 60 x 0.075, then a second more
        {0, 40, 5},      // a reading time of exactly 4 s still grows
    };
    uint32_t agent = 40;
    for (const Case& c : cases) {
        s_world.chat.clear();
        s_queueFades.clear();
        const std::u16string line = Line(c.length);
        const uint32_t box = Say(++agent, line, c.ms);
        ASSERT_NE(box, 0u);
        if (c.ms == 0) {
            // The helper gives the bare reading time, so the extra second is taken off: 6.5 - 1 =
            // 5.5 for 60 characters.
            EXPECT_FLOAT_EQ(ReadingSeconds(box), c.seconds - 1);
        }
        EXPECT_TRUE(FadedIn(box));
        EXPECT_EQ(s_world.chat, (std::vector<ChatLine>{{11, line, m_name, agent, 1}}));
        ExpectShowsFor(box, c.seconds, "alone");
        FrameDestroy(box);
    }
    // One sound for each of the three boxes, counted over the whole test because the world is not
    // reset between cases.
    EXPECT_EQ(s_world.sounds, 3);
}

TEST_F(GmAgentDialogueTest, ALineThatShowsWithAnotherWaitingIsCutToFourSeconds) {
    struct Case {
        size_t length;
        // With another line waiting, 60 characters would need 5.5 s and are cut to 4. Forty
        // characters need exactly 4 s, which is not above the limit, so they keep the extra second
        // and reach 5.
        float seconds;
    } const cases[] = {{60, 4}, {40, 5}};
    for (const Case& c : cases) {
        s_queueFades.clear();
        const std::u16string first = Line(5), second = Line(c.length), third = Line(5);
        const uint32_t a = Say(1, first, 10000);
        const uint32_t b = Say(2, second, 0);
        const uint32_t d = Say(3, third, 0);
        EXPECT_FALSE(FadedIn(b));
        // The first was cut to 4 s as the second came.
        ExpectShowsFor(a, 4, "first");
        EXPECT_TRUE(FadedIn(b));
        EXPECT_FALSE(FadedIn(d));
        ExpectShowsFor(b, c.seconds, "second");
        EXPECT_TRUE(FadedIn(d));
        // Empties the queue, so the next case starts with no box shown or waiting.
        for (uint32_t box : {a, b, d})
            FrameDestroy(box);
    }
}

TEST_F(GmAgentDialogueTest, ALineArrivingLateCutsTheShownLineShort) {
    struct Case {
        float after;
        float more; // 0: the shown line leaves at once
    } const cases[] = {{5, 0}, {4, 0}, {1, 3}, {2.5f, 1.5f}};
    // The shown line may have 4 s in total once another waits: after 1 s it has 3 left, after 2.5
    // s it has 1.5, and at 4 s or later it goes at once.
    for (const Case& c : cases) {
        s_queueFades.clear();
        const std::u16string first = Line(5), second = Line(5);
        const uint32_t a = Say(1, first, 10000);
        Advance(c.after);
        const uint32_t b = Say(2, second, 0);
        if (c.more == 0) {
            EXPECT_TRUE(FadedOut(a)) << c.after;
        } else {
            ExpectShowsFor(a, c.more, "cut");
        }
        EXPECT_TRUE(FadedIn(b)) << c.after;
        FrameDestroy(a);
        FrameDestroy(b);
    }
}

TEST_F(GmAgentDialogueTest, ADequeuedBoxStaysVisibleAndFadesFromWhereItIs) {
    const std::u16string line = Line(5);
    const uint32_t a = Say(1, line, 10000);
    // The queue finds the item by the key it was enqueued under, which Say sets to the agent
    // number, here 1.
    FrameSendMsg(m_queue, FRAMEQUEUE_MSG_DEQUEUE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(FrameIsValid(a));
    EXPECT_TRUE(FrameIsShown(a));
    const size_t fades = s_queueFades.size();
    // One fade in and one fade out at least; the last must aim at zero.
    ASSERT_GE(fades, 2u);
    EXPECT_EQ(s_queueFades.back().target, 0.0f);
    // Its timer is gone: nothing more happens to it.
    Advance(12);
    // Twelve seconds go past the 11 the box would have had, so a timer left running would show up
    // as another fade.
    EXPECT_EQ(s_queueFades.size(), fades);
}

TEST_F(GmAgentDialogueTest, ThePortraitShowsTheAgentsModelOrAPlayersOwnLook) {
    s_world.models[5] = false;
    s_world.models[6] = true;
    s_world.composite = 0x1234;
    // The low half of the word is the part and the high half a second value: 0x00020011 must
    // arrive as 0x11 and 2. The colour recorder adds the part index to 0xC0, so index 4 gives
    // 0xC4.
    s_world.parts[0] = 0x00020011;
    s_world.parts[1] = 0x00030000; // no part: left out
    s_world.parts[4] = 0x00010007;
    const std::u16string line = Line(5);
    struct Case {
        uint32_t agent;
        bool portrait;
        uint32_t styles;
        std::vector<DollMsg> doll;
    } const cases[] = {
        {4, false, 0, {}},
        {5, true, 0x8000,
         {{77, {0, 0, 14}}, {74, {1}}, {82, {3, 1}}, {78, {}}}},
        {6, true, 0x28000,
         {{77, {0, 0, 14}}, {74, {0}}, {71, {0x1234}}, {83, {0x11, 2, 0xC0}},
          {83, {7, 1, 0xC4}}, {82, {3, 1}}, {78, {}}}},
    };
    for (const Case& c : cases) {
        s_world.doll.clear();
        const uint32_t box = Say(c.agent, line, 1000);
        const uint32_t portrait = FrameGetChild(box, GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
        ASSERT_EQ(portrait != 0, c.portrait) << c.agent;
        if (portrait) {
            // The second test checks that the other style is absent: for agent 5 the mask is
            // 0x28000 without 0x8000, thus 0x20000; for agent 6 it is 0.
            EXPECT_TRUE(FrameTestStyles(portrait, c.styles) &&
                        !FrameTestStyles(portrait, 0x28000 & ~c.styles))
                << c.agent;
        }
        EXPECT_EQ(s_world.doll, c.doll) << c.agent;
        // Checked while the box still lives, so the model copy must be closed during creation, not
        // at destruction.
        EXPECT_EQ(s_world.openHandles, 0) << c.agent;
        FrameDestroy(box);
    }
}

TEST_F(GmAgentDialogueTest, BadTextsShowNothingButTheBoxStillTimesOut) {
    const std::u16string bad = u"\x0101\x0002"; // not a whole coded string
    const GmAgentDialogueRecord r{9, bad.c_str(), bad.c_str(), 0, 1};
    UiPlacementItem item = {0, 9, GmAgentDialogueProc, const_cast<GmAgentDialogueRecord*>(&r)};
    uint32_t box = 0;
    FrameSendMsg(m_queue, FRAMEQUEUE_MSG_ENQUEUE, &item, &box);
    FrameLayoutRun();
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FadedIn(box));
    EXPECT_TRUE(s_world.chat.empty());
    // No time was given and nothing can be read, so just the extra second remains.
    Advance(1.1f);
    EXPECT_TRUE(FadedOut(box));
    // A good line with a bad name still reaches the chat, without a speaker's name.
    const std::u16string line = Line(10);
    const GmAgentDialogueRecord named{11, bad.c_str(), line.c_str(), 500, 1};
    UiPlacementItem lineItem = {0, 11, GmAgentDialogueProc,
                                const_cast<GmAgentDialogueRecord*>(&named)};
    uint32_t second = 0;
    FrameSendMsg(m_queue, FRAMEQUEUE_MSG_ENQUEUE, &lineItem, &second);
    FrameLayoutRun();
    // The speaker is replaced by the coded text with id 100298, not by the broken name.
    EXPECT_EQ(s_world.chat,
              (std::vector<ChatLine>{{11, line, std::u16string(TextEncodeId(100298)), 11, 1}}));
    // A box made without its record stays out of the queue.
    UiPlacementItem none = {0, 10, GmAgentDialogueProc, nullptr};
    uint32_t other = 0;
    FrameSendMsg(m_queue, FRAMEQUEUE_MSG_ENQUEUE, &none, &other);
    EXPECT_FALSE(FadedIn(other));
}

TEST_F(GmAgentDialogueTest, ADoubleClickClosesTheBoxAndTheNextOneShows) {
    const std::u16string line = Line(5);
    const uint32_t a = Say(1, line, 10000);
    const uint32_t b = Say(2, line, 1000);
    FrameMsgMouse single{0, 0, 0, 0, 1, 0, 0};
    Deliver(a, FRAME_MSG_MOUSE_DOWN, &single, nullptr);
    EXPECT_TRUE(FrameIsValid(a));
    // A double click with the right button; together with the single left click before it, this
    // shows that both conditions are needed.
    FrameMsgMouse right{FRAME_MOUSE_BUTTON_RIGHT, 1, 0, 0, 1, 0, 0};
    Deliver(a, FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_TRUE(FrameIsValid(a));
    FrameMsgMouse twice{0, 1, 0, 0, 1, 0, 0};
    Deliver(a, FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    // Unlike a timeout, which leaves a faded frame, the double click destroys the box at once.
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_TRUE(FadedIn(b));
}

TEST_F(GmAgentDialogueTest, ThePortraitSitsAtTheTopLeftOrRightAndTheTextsBesideIt) {
    s_world.models[5] = false;
    const std::u16string line = Line(5);
    for (uint32_t styles : {0u, uint32_t(GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT)}) {
        const uint32_t box = Say(5, line, 1000, styles);
        FrameSetRect(box, Coord2f{0, 0}, Coord2f{300, 120});
        FrameLayoutRun();
        const Coord2f size = FrameMeasure(box, Coord2f{300, 0});
        EXPECT_GE(size.y, 70.0f);
        // 74 is the portrait's 70 plus the gap of 4 before the texts.
        EXPECT_GT(size.x, 74.0f);
        const Rect2f portrait =
            FrameGetClientRect(FrameGetChild(box, GM_AGENT_DIALOGUE_CHILD_PORTRAIT));
        const Rect2f name = FrameGetClientRect(FrameGetChild(box, GM_AGENT_DIALOGUE_CHILD_NAME));
        EXPECT_FLOAT_EQ(portrait.y1 - portrait.y0, 70) << styles;
        // Here y1 is the upper edge, so equal values mean equal tops.
        EXPECT_FLOAT_EQ(portrait.y1, name.y1) << styles; // both against the top
        if (styles) {
            EXPECT_LE(name.x1, portrait.x0 - 4) << styles;
        } else {
            EXPECT_GE(name.x0, portrait.x1 + 4) << styles;
        }
        FrameDestroy(box);
    }
}
