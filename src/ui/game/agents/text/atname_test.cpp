/*
 * Checks name plates and party tags as live frames, from creation through messages, layout and the
 * avoidance pass to destruction. The fixture makes controls from hand-built records, and the tests
 * then look at child frames, text flags, rectangles and opacity. Agent positions come from the
 * shared s_world table, and services are replaced through m_procs. The custom frame procedures
 * write what they hear into file-level variables, which a test must reset before the step it
 * checks. The pure opacity and size functions are tested without frames.
 */
#include "ui/game/agents/text/atname.h"

#include "agentview/avapi.h"
#include "controls/ctltext.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "ui/game/agents/text/at_test_util.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmview.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace atnametest {

constexpr uint32_t AGENT = 17;

// A plate record for AGENT with background and clicks on. It keeps the text pointers as given, so
// the texts must outlive it; the tests pass literals.
struct Record {
    UiMsgAgentPlate notice;
    Record(const char16_t* name, const char16_t* desc, int32_t layer) {
        notice.agent = AGENT;
        notice.background = 1;
        notice.clickable = 1;
        notice.name = name;
        // The layer passes through 32 unsigned bits, the form ApplyRecord turns back into a signed
        // number: -7 travels as 0xFFFFFFF9.
        notice.layer = uintptr_t(uint32_t(layer));
        notice.desc = desc;
    }
};

// The doll placeholder's stand-in: remembers the player it was given.
uintptr_t s_dollPlayer;
int DollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The number is that of DOLL_MSG_PLAYER, which is private to the source under test and so
    // repeated here.
    if (hdr->msgId == 74 && p1)
        s_dollPlayer = *static_cast<const uintptr_t*>(p1);
    // The fixed size makes the tag's own size predictable: 24 plus 4 is 28 each way.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{24, 24};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// What a frame listening for the selection and hover messages heard: {msg, word 0, word 1}.
std::vector<std::vector<uintptr_t>> s_plateHeard;
int PlateListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == AT_UI_MSG_SELECT && p1) {
        const auto* m = static_cast<const UiMsgGameSelect*>(p1);
        // A selection is stored as three words and a hover as two, so the expected lists show
        // which message came as well as its content.
        s_plateHeard.push_back({hdr->msgId, m->flags, m->id});
    } else if (hdr->msgId == AT_UI_MSG_HOVER && p1) {
        s_plateHeard.push_back({hdr->msgId, static_cast<const AtMsgHover*>(p1)->agentId});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A child of a text that, as it goes, asks its parent for the text and runs an avoidance pass.
const AtBase* s_parentSeen;
unsigned s_avoidersSeen;
int AskParentOnDestroyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Runs while the parent is being destroyed. It shows that the parent's text can still be found
    // then and that an avoidance pass in the middle of it does no harm.
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        s_parentSeen = AtFromFrame(FrameGetParent(hdr->frameId));
        AgentTextAvoidUpdate();
        s_avoidersSeen = AgentTextAvoidCount();
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class AtNameTest : public attest::AtTest {
  protected:
    // The frame is 200 by 60, numbers the hit test and the layout test count on.
    uint32_t Plate(const Record& r) {
        return Ctl(AtNameProc, 0x100, 0, 0, 200, 60, &r.notice, AT_CODE_NAME + AGENT);
    }
    static uint32_t Flags(uint32_t frame) {
        const AtBase* t = AtFromFrame(frame);
        // All bits set stands for a frame without a text, so a check that a flag is clear fails
        // there instead of passing by accident.
        return t ? t->flags : 0xFFFFFFFFu;
    }
    static void Send(uint32_t frame, uint32_t msg, const void* record) {
        // The message call takes a plain pointer, hence the cast; the plate reads the record
        // through a pointer to const.
        FrameSendMsg(frame, msg, const_cast<void*>(record), nullptr);
    }
};

} // namespace atnametest
} // namespace

using namespace atnametest;
using attest::s_world;

TEST(AtNameOpacity, FadesBetweenOneAndThreeThousandUnits) {
    struct Case {
        // 1000 and 3000 are the two ends of the fade. 2000 gives t = 0.375, not one half, because
        // the fade is linear in the squared distance. 9000 would give t = 10 and checks the upper
        // clamp.
        float distance, opacity;
    } cases[] = {{0, 1}, {1000, 1}, {2000, 0.83125f}, {3000, 0.55f}, {9000, 0.55f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AtNameDistanceOpacity(c.distance * c.distance), c.opacity, 1e-5f)
            << c.distance;
    // A NaN fails the t > 0 comparison, which sends it to the near end, fully opaque.
    EXPECT_FLOAT_EQ(AtNameDistanceOpacity(NAN), 1.0f);
}

TEST(AtNameSize, DescriptionAddsItsHeightAndAGap) {
    // No description, no gap: 40 + 2 wide and 12 + 1 high.
    EXPECT_EQ(AtNameSize(Coord2f{40, 12}, Coord2f{0, 0}), (Coord2f{42, 13}));
    // The wider text sets the width, 70 + 2, and the height is 12 + 12 + 5 + 1.
    EXPECT_EQ(AtNameSize(Coord2f{40, 12}, Coord2f{70, 12}), (Coord2f{72, 30}));
    // The icon adds 17 to the width and lifts the height from 12 to its own 16; the margins add 4
    // to both.
    EXPECT_EQ(AtPartySize(Coord2f{10, 12}, true), (Coord2f{31, 20}));
    EXPECT_EQ(AtPartySize(Coord2f{24, 24}, false), (Coord2f{28, 28}));
}

TEST_F(AtNameTest, PlateTakesItsLookFromTheRecord) {
    // Layers -2 and -3 lie on either side of the dark background limit. The rows also switch
    // background and mouse separately, so a mix-up of the two flags would show.
    struct Case {
        int32_t layer;
        uint32_t background;
        uint32_t clickable;
        uint32_t flags; // of dark, background and mouse
    } cases[] = {
        {-2, 1, 1, AT_FLAG_DARK_BACKGROUND | AT_FLAG_BACKGROUND | AT_FLAG_MOUSE},
        {-3, 1, 0, AT_FLAG_BACKGROUND},
        {-7, 0, 1, AT_FLAG_MOUSE},
    };
    const uint32_t mask = AT_FLAG_DARK_BACKGROUND | AT_FLAG_BACKGROUND | AT_FLAG_MOUSE;
    for (const auto& c : cases) {
        Record r(u"Name", nullptr, c.layer);
        r.notice.background = c.background;
        r.notice.clickable = c.clickable;
        const uint32_t plate = Plate(r);
        EXPECT_EQ(Flags(plate) & mask, c.flags) << c.layer;
        EXPECT_TRUE(Flags(plate) & AT_FLAG_HIDDEN) << "hidden until placed";
        EXPECT_EQ(AgentTextAvoidCount(), 1u);
        // Destroyed inside the loop so that the next row again expects a count of exactly 1.
        FrameDestroy(plate);
        EXPECT_EQ(AgentTextAvoidCount(), 0u);
    }
}

TEST_F(AtNameTest, AnEmptyDescriptionHidesItAndThePlateShrinks) {
    // The temporary record lives to the end of this statement, which covers OnCreate, where the
    // plate reads it.
    const uint32_t plate = Plate(Record(u"Name", u"A title", -7));
    const uint32_t name = FrameGetChild(plate, 0), desc = FrameGetChild(plate, 1);
    ASSERT_TRUE(name && desc);
    EXPECT_TRUE(FrameIsShown(desc));
    // Measured at 400 because the plate, asked with no width limit, measures its children at that
    // cap.
    const Coord2f n = Measure(name, 400, 0);
    const Coord2f both = Measure(plate, 0, 0);
    // The name, the gap of 5 and the margin of 1 are on the right, so the difference can come only
    // from the description's own height.
    EXPECT_GT(both.y, n.y + 5 + 1);

    const Record update(u"Name", u"", -7);
    Send(plate, AT_NAME_MSG_UPDATE, &update.notice);
    EXPECT_FALSE(FrameIsShown(desc));
    // With the description hidden its width, height and gap all drop out, leaving the name plus 2
    // and plus 1.
    EXPECT_EQ(Measure(plate, 0, 0), (Coord2f{n.x + 2, n.y + 1}));
}

TEST_F(AtNameTest, MessagesOfOtherAgentsChangeNothing) {
    const uint32_t plate = Plate(Record(u"Name", u"A title", -7));
    const uint32_t desc = FrameGetChild(plate, 1);
    // This record differs in text, description and layer, so applying it by mistake would change
    // both things checked below.
    Record other(u"Other", u"", -2);
    other.notice.agent = AGENT + 1;
    Send(plate, AT_NAME_MSG_UPDATE, &other.notice);
    EXPECT_TRUE(FrameIsShown(desc));
    EXPECT_FALSE(Flags(plate) & AT_FLAG_DARK_BACKGROUND);

    // The first word is the agent and the second its flags; the plate takes the top bit of the
    // second.
    const uintptr_t otherFlags[3] = {AGENT + 1, 0x80000000u, 0x80000000u};
    Send(plate, AT_NAME_MSG_AGENT_FLAGS, otherFlags);
    EXPECT_FALSE(Flags(plate) & AT_FLAG_KIND);
    const uintptr_t ownFlags[3] = {AGENT, 0x80000000u, 0x80000000u};
    Send(plate, AT_NAME_MSG_AGENT_FLAGS, ownFlags);
    EXPECT_TRUE(Flags(plate) & AT_FLAG_KIND);
    // The third word keeps its top bit set while the flags are 0, which proves that the second
    // word decides.
    const uintptr_t cleared[3] = {AGENT, 0, 0x80000000u};
    Send(plate, AT_NAME_MSG_AGENT_FLAGS, cleared);
    EXPECT_FALSE(Flags(plate) & AT_FLAG_KIND);
}

TEST_F(AtNameTest, PlatesWithoutARecordOrNameStayUsable) {
    // A plate without a record is bound to agent 0 but still has its object and its place in the
    // avoidance list.
    const uint32_t bare = Ctl(AtNameProc, 0x100, 0, 0, 200, 60, nullptr, AT_CODE_NAME + 1);
    EXPECT_NE(AtFromFrame(bare), nullptr);
    const uint32_t nameless = Plate(Record(nullptr, nullptr, 0));
    EXPECT_NE(AtFromFrame(nameless), nullptr);
    // Null messages must be turned away before the agent is compared, as there is nothing to read
    // it from.
    Send(nameless, AT_NAME_MSG_UPDATE, nullptr);
    Send(nameless, AT_NAME_MSG_AGENT_FLAGS, nullptr);
    EXPECT_EQ(AgentTextAvoidCount(), 2u);
}

TEST_F(AtNameTest, PartyTagShowsTheCountOrTheDoll) {
    // The fields are the player, the link value and the colour. Four is above the limit of 1, so
    // the tag takes the count and the icon.
    const GmViewPartyMarker group = {5, 4, 0xFF00FFFFu};
    const uint32_t tag = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &group, AT_CODE_PARTY + 1);
    const uint32_t count = FrameGetChild(tag, 4);
    ASSERT_NE(count, 0u);
    EXPECT_NE(FrameGetChild(tag, 6), 0u);
    EXPECT_EQ(FrameGetChild(tag, 5), 0u);
    uint32_t colour = 0;
    FrameSendMsg(count, CTLTEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFF00FFFFu);
    EXPECT_EQ(Flags(tag) & (AT_FLAG_BACKGROUND | AT_FLAG_MOUSE | AT_FLAG_OVER_HEAD),
              AT_FLAG_BACKGROUND | AT_FLAG_MOUSE | AT_FLAG_OVER_HEAD);
    // The tag's size must be built from the count child's own measure, with the room for the icon
    // added.
    EXPECT_EQ(Measure(tag, 0, 0), AtPartySize(Measure(count, 0, 0), true));

    // One member: the doll, or nothing while there is no doll control.
    const GmViewPartyMarker single = {6, 1, 0xFFFFFFFFu};
    const uint32_t empty = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &single, AT_CODE_PARTY + 2);
    // The tag frame exists but has no children; OnCreate stops before making any.
    EXPECT_EQ(FrameGetChild(empty, 5), 0u);
    EXPECT_EQ(FrameGetChild(empty, 4), 0u);
    // The service is looked up when a tag is created, so setting it now affects the next tag and
    // not the empty one above.
    m_procs.dollProc = DollProc;
    s_dollPlayer = 0;
    const uint32_t doll = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &single, AT_CODE_PARTY + 3);
    EXPECT_NE(FrameGetChild(doll, 5), 0u);
    EXPECT_EQ(s_dollPlayer, 6u);
    // The 24 by 24 of DollProc plus the margins, with no room for an icon.
    EXPECT_EQ(Measure(doll, 0, 0), (Coord2f{28, 28}));
}

TEST_F(AtNameTest, ASingleMembersTagHoldsTheAgentDollByDefault) {
    // Puts the default service in place of whatever the fixture set, so the real doll control gets
    // the tag's messages.
    m_procs.dollProc = AtDefaults().dollProc;
    const GmViewPartyMarker single = {6, 1, 0xFFFFFFFFu};
    const uint32_t tag = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &single, AT_CODE_PARTY + 2);
    const uint32_t doll = FrameGetChild(tag, 5);
    ASSERT_NE(doll, 0u);
    EXPECT_TRUE(FrameHasClass(doll, GmAgentDollProc));
    // The tag's own words are not the agent doll's: it takes them quietly and shows no agent.
    const uint32_t inner = FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL);
    ASSERT_NE(inner, 0u);
    EXPECT_FALSE(FrameIsVisible(inner));
}

TEST_F(AtNameTest, ADescriptionNarrowsWhereThePlateTakesTheMouse) {
    const uint32_t plate = Plate(Record(u"Name", u"A title", -7));
    const Coord2f n = Measure(FrameGetChild(plate, 0), 0, 0);
    // The result starts at 1, so a 0 can come only from the plate's own answer.
    auto hit = [&](float x, float y) {
        int result = 1;
        FrameMsgHitTest h = {Coord2f{x, y}, Coord2f{200, 60}, &result};
        IFrameSend(IFrameFromId(plate), FRAME_MSG_HIT_TEST_CLIENT, &h, nullptr);
        return result;
    };
    // Frame coordinates grow upwards: the name is at the top.
    EXPECT_EQ(hit(1, 59), 1);
    EXPECT_EQ(hit(n.x + 11, 59), 0); // beside the name
    // Counted down from the top edge at 60, this point lies 11 units below the name's height.
    EXPECT_EQ(hit(1, 60 - (n.y + 11)), 0); // on the description
    const Record plain(u"Name", u"", -7);
    Send(plate, AT_NAME_MSG_UPDATE, &plain.notice);
    // Once the description is hidden, even the corner furthest from the name takes the mouse
    // again.
    EXPECT_EQ(hit(1, 1), 1);
}

TEST_F(AtNameTest, HiddenTextsAreLeftAloneAndShutdownTakesThemAway) {
    const uint32_t a = Plate(Record(u"Name", nullptr, -7));
    const GmViewPartyMarker group = {5, 3, 0xFF00FFFFu};
    const uint32_t b = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &group, AT_CODE_PARTY + 1);
    // A known position, so that a hidden text moved by the avoidance pass would be noticed.
    FrameSetPos(a, Coord2f{10, 10});
    FrameSetPos(b, Coord2f{10, 10});
    FrameLayoutRun();
    // No agent has a view here: both stay hidden where they are.
    AgentTextAvoidUpdate();
    FrameLayoutRun();
    for (uint32_t f : {a, b}) {
        EXPECT_TRUE(Flags(f) & AT_FLAG_HIDDEN);
        EXPECT_FALSE(FrameIsShown(f));
        Coord2f pos = {}, size = {};
        FrameGetRect(f, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos, (Coord2f{10, 10}));
    }
    // Shutdown has to destroy the frames as well as empty the list, both of which are checked.
    AgentTextShutdown();
    EXPECT_EQ(AgentTextAvoidCount(), 0u);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
}

TEST_F(AtNameTest, PlatesOverAgentsArePlacedAndPushedApart) {
    // Agents 1 and 2 stand on one spot, agent 3 six units higher on the screen, agent 4 behind
    // the camera. A plate stands at the feet: z + 2 is the depth.
    attest::s_world = {{1, {0, 0, 101}}, {2, {0, 0, 101}}, {3, {0, 2.06f, 101}}, {4, {0, 0, -10}}};
    std::vector<uint32_t> plates;
    for (uint32_t agent : {1u, 2u, 3u, 4u}) {
        Record r(u"Name", nullptr, -7);
        r.notice.agent = agent;
        plates.push_back(Ctl(AtNameProc, 0x100, 0, 0, 60, 20, &r.notice, AT_CODE_NAME + agent));
    }
    AgentTextAvoidUpdate();
    std::vector<Rect2f> rects;
    for (uint32_t plate : plates)
        rects.push_back(AtFromFrame(plate)->rect);
    // The first is centred on the parent's middle (400, 300).
    EXPECT_FLOAT_EQ((rects[0].x0 + rects[0].x1) * 0.5f, 400);
    EXPECT_FLOAT_EQ((rects[0].y0 + rects[0].y1) * 0.5f, 300);
    // The plates carry the same text, so one height serves for all of them in the checks below.
    const float h = rects[0].y1 - rects[0].y0;
    // The second, same place, later in order: moved by exactly the first's height.
    EXPECT_FLOAT_EQ(rects[1].y0, rects[0].y1);
    // The third started 6 higher, overlapping the second: it ends beyond it.
    EXPECT_FLOAT_EQ(rects[2].y0, rects[0].y0 + 2 * h);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Flags(plates[i]) & AT_FLAG_HIDDEN) << i;
    EXPECT_TRUE(Flags(plates[3]) & AT_FLAG_HIDDEN);
    EXPECT_FALSE(FrameIsShown(plates[3]));
    // The pass sets the wanted rectangle in the text; the frame's own position is read after a
    // layout run.
    FrameLayoutRun();
    Coord2f pos = {}, size = {};
    FrameGetRect(plates[1], &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, rects[1].x0);

    // Agent 1 walks behind the camera and comes back: the same plate hides and shows again.
    attest::s_world[1].z = -10;
    AgentTextAvoidUpdate();
    EXPECT_FALSE(FrameIsShown(plates[0]));
    // Agent 2 is now first and keeps the middle.
    EXPECT_FLOAT_EQ((AtFromFrame(plates[1])->rect.y0 + AtFromFrame(plates[1])->rect.y1) * 0.5f, 300);
    attest::s_world[1].z = 101;
    AgentTextAvoidUpdate();
    EXPECT_TRUE(FrameIsShown(plates[0]));
    EXPECT_FALSE(Flags(plates[0]) & AT_FLAG_HIDDEN);
    // A plate whose agent's view is gone hides.
    attest::s_world.erase(2);
    // An agent missing from the table is treated like one behind the camera, though its plate
    // still exists.
    AgentTextAvoidUpdate();
    EXPECT_FALSE(FrameIsShown(plates[1]));
}

TEST_F(AtNameTest, ClicksAndHoverTellTheGameScreenAboutTheAgent) {
    // The agent needs a view, because clicks and hover are not reported for an agent without one.
    attest::s_world = {{AGENT, {0, 0, 1}}};
    const uint32_t listener = Ctl(PlateListenerProc, 0, 0, 0, 1, 1, nullptr, 99);
    // The listener must register for both messages before the plate is touched, or it would not
    // hear them.
    FrameRegisterMsg(listener, AT_UI_MSG_SELECT);
    FrameRegisterMsg(listener, AT_UI_MSG_HOVER);
    const uint32_t plate = Plate(Record(u"Name", nullptr, -7));
    Record still(u"Name", nullptr, -7);
    still.notice.clickable = 0;
    const uint32_t quiet =
        Ctl(AtNameProc, 0x100, 0, 0, 60, 20, &still.notice, AT_CODE_NAME + AGENT);
    auto press = [](uint32_t frame, uint32_t button, uint32_t dbl) {
        FrameMsgMouse m = {button, dbl, 1, 1, 1, 0, 0};
        IFrameSend(IFrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    };
    using Heard = std::vector<std::vector<uintptr_t>>;
    s_plateHeard.clear();
    press(plate, 0, 0);
    press(plate, 0, 1);
    press(plate, 1, 0); // another button
    press(quiet, 0, 0); // not clickable
    // Two of the four presses are heard: flags 2 for the single click and 3 for the double one.
    // The other button and the plate that isn't clickable stay silent.
    EXPECT_EQ(s_plateHeard, (Heard{{AT_UI_MSG_SELECT, 2, AGENT}, {AT_UI_MSG_SELECT, 3, AGENT}}));
    s_plateHeard.clear();
    FrameMsgMouse over = {};
    IFrameSend(IFrameFromId(plate), FRAME_MSG_MOUSE_OVER, &over, nullptr);
    IFrameSend(IFrameFromId(plate), FRAME_MSG_MOUSE_OVER, nullptr, nullptr);
    // A mouse message without data is told on as agent 0, meaning no agent is under the mouse.
    EXPECT_EQ(s_plateHeard, (Heard{{AT_UI_MSG_HOVER, AGENT}, {AT_UI_MSG_HOVER, 0}}));
    // Once the agent's view is gone, nothing is said about it.
    attest::s_world.clear();
    s_plateHeard.clear();
    press(plate, 0, 0);
    IFrameSend(IFrameFromId(plate), FRAME_MSG_MOUSE_OVER, &over, nullptr);
    EXPECT_TRUE(s_plateHeard.empty());
}

TEST_F(AtNameTest, PlatesFadeWithDistanceUnlessThePreferenceKeepsThemOpaque) {
    // Static, because the service is a plain function pointer and a lambda that captures could not
    // be turned into one. It outlives the test, so it is set afresh below.
    static bool s_opaque;
    s_opaque = false;
    m_procs.PrefGetFlag = [](uint32_t pref) -> uint32_t {
        return pref == AT_NAME_PREF_FULL_OPACITY && s_opaque;
    };
    Coord3f eye = {}, target = {};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    // Moves the agent along x alone from the camera's eye, so the distance is exactly the number
    // given.
    auto stand = [&](float distance) { attest::s_world[AGENT] = {eye.x + distance, eye.y, eye.z}; };
    auto update = [] {
        FrameMsgUpdate u = {0.1f, 0.1f};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    };
    auto preference = [&](uint32_t plate, bool opaque) {
        // Changed before the message goes out, since the plate asks the service again and takes no
        // value from the message.
        s_opaque = opaque;
        // As the preferences post it: two 32-bit words, the new value beside the number.
        PrefChangeMsg change = {AT_NAME_PREF_FULL_OPACITY, opaque ? 1u : 0u};
        FrameSendMsg(plate, AT_NAME_MSG_PREFERENCE, &change, nullptr);
    };
    stand(2000);
    const uint32_t plate = Plate(Record(u"Name", nullptr, -7));
    // No update has been sent yet: the plate works out its opacity as it starts to listen.
    EXPECT_NEAR(FrameGetOpacity(plate), 0.83125f, 1e-4f) << "from its creation";
    stand(500);
    update();
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), 1.0f);
    stand(5000);
    update();
    // At 5000, t would be 24000000 / 8000000 = 3 and is held at 1, the far opacity.
    EXPECT_NEAR(FrameGetOpacity(plate), 0.55f, 1e-4f);

    preference(plate, true);
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), 1.0f);
    // The agent still stands at 5000, so a plate that went on listening would drop to 0.55 here.
    update(); // no longer heard
    EXPECT_FLOAT_EQ(FrameGetOpacity(plate), 1.0f);
    stand(2000);
    preference(plate, false); // listens again and fades at once
    EXPECT_NEAR(FrameGetOpacity(plate), 0.83125f, 1e-4f);

    // A plate made while the preference is set starts opaque and stays so.
    s_opaque = true;
    stand(5000);
    const Record late(u"Name", nullptr, -7);
    const uint32_t opaque =
        Ctl(AtNameProc, 0x100, 0, 0, 60, 20, &late.notice, AT_CODE_NAME + AGENT + 1);
    // The agent is far away, so an opacity of 1 shows that this plate never registered for the
    // update.
    update();
    EXPECT_FLOAT_EQ(FrameGetOpacity(opaque), 1.0f);
}

TEST_F(AtNameTest, ATextIsThereWhileItsChildrenGoAndLeavesTheAvoidanceListWithItsFrame) {
    s_world[AGENT] = {100, 30, 1};
    const Record named(u"Name", u"Desc", -7);
    const GmViewPartyMarker group = {5, 3, 0xFF00FFFFu};
    // One row for each way a text can come into being, a plate without a record included, since
    // all of them enter the avoidance list.
    struct Case {
        const char* what;
        FrameProc proc;
        const void* record;
        uint32_t code;
    } cases[] = {
        {"name plate", AtNameProc, &named.notice, AT_CODE_NAME + AGENT},
        {"party tag", AtPartyProc, &group, AT_CODE_PARTY + 1},
        {"plate without a record", AtNameProc, nullptr, AT_CODE_NAME + 1},
    };
    for (const Case& c : cases) {
        // A second text that stays behind, so the pass after the destruction still has something
        // to place.
        const uint32_t stays = Plate(Record(u"Other", nullptr, -7));
        const uint32_t f = Ctl(c.proc, 0x100, 0, 0, 200, 60, c.record, c.code);
        const AtBase* t = AtFromFrame(f);
        ASSERT_NE(t, nullptr) << c.what;
        // Code 9 is used by neither plates nor tags, so the probe cannot be taken for one of their
        // children.
        ASSERT_NE(FrameCreate(f, 0, 9, AskParentOnDestroyProc, nullptr, nullptr), 0u);
        AgentTextAvoidUpdate();
        EXPECT_EQ(AgentTextAvoidCount(), 2u) << c.what;
        s_parentSeen = nullptr;
        s_avoidersSeen = 0;
        FrameDestroy(f);
        EXPECT_EQ(s_parentSeen, t) << c.what << ": children go before the text";
        // The pass run by the dying child still counts both texts, so the parent leaves the list
        // after its children have gone.
        EXPECT_EQ(s_avoidersSeen, 2u) << c.what;
        EXPECT_FALSE(FrameIsValid(f)) << c.what;
        EXPECT_EQ(AgentTextAvoidCount(), 1u) << c.what;
        // A pass after it went places only the text that stays.
        AgentTextAvoidUpdate();
        EXPECT_EQ(AtFromFrame(stays)->agent, AGENT) << c.what;
        FrameDestroy(stays);
        EXPECT_EQ(AgentTextAvoidCount(), 0u) << c.what;
    }
}

// A plate lays its name along its bottom and its description in the rest above it; a tag puts
// its count at the left, centred in height, and the party icon beside it.
TEST_F(AtNameTest, PlatesAndTagsLayTheirChildrenOut) {
    const uint32_t plate = Plate(Record(u"Name", u"A title", -7));
    const GmViewPartyMarker group = {5, 3, 0xFF00FFFFu};
    const uint32_t tag = Ctl(AtPartyProc, 0x100, 0, 0, 60, 30, &group, AT_CODE_PARTY + 1);
    // The rectangles are set in OnLayout, so they can be read only after a layout run.
    FrameLayoutRun();
    const uint32_t name = FrameGetChild(plate, 0), desc = FrameGetChild(plate, 1);
    const uint32_t count = FrameGetChild(tag, 4), icon = FrameGetChild(tag, 6);
    ASSERT_TRUE(name && desc && count && icon);
    // The same limits as NameLayout uses for a 200 by 60 plate: 200 - 2 and 60 - 1. Other limits
    // could wrap the name differently.
    const Coord2f n = Measure(name, 198, 59), c = Measure(count, 0, 0);
    ASSERT_GT(n.y, 0);
    ASSERT_GT(c.x, 0);
    // The tag is 30 high, so the icon of 16 sits at (30 - 16) / 2 = 7. The description's height
    // leaves out the name and the 6 units of gap and margin.
    struct Case {
        const char* what;
        uint32_t frame;
        Coord2f pos, size;
    } cases[] = {
        {"name", name, {1, 60 - n.y - 1}, n},
        {"description", desc, {1, 1}, {198, 60 - n.y - 6}},
        {"member count", count, {2, (30 - c.y) * 0.5f}, c},
        {"party icon", icon, {c.x + 3, 7}, {16, 16}},
    };
    for (const Case& k : cases) {
        Coord2f pos = {}, size = {};
        FrameGetRect(k.frame, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos, k.pos) << k.what;
        EXPECT_EQ(size, k.size) << k.what;
    }
}
