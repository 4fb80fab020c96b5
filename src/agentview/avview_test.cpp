/*
 * Checks how an agent's view decides what shows of it: name plate, turning, opacity, ring,
 * floating notices, picking, ground height and model bounds. The first tests run tables of cases
 * through plain functions. The fixture tests build a TestView, drive it through its methods or set
 * its fields directly, and read the outcome from the recorded notices, from the call log that
 * TakeCalls empties, or from the view itself. The manager, the fake camera and the notice list are
 * shared, so the loops put back or clear what one case left before judging the next. Messages are
 * watched before the view posts them.
 */
#include "agentview/avview.h"

#include "agent/agent.h"
#include "map/mapquery.h"
#include "model/mdlmodel.h"
#include "agentview/av_test_util.h"
#include "agentview/avview_test_util.h"
#include "const/const.h"
#include "tests/const/const_writer.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace IAgentView;
using avviewtest::AvViewTest;
using avviewtest::TakeCalls;
using avviewtest::TestView;

// Radians in one degree; the turning functions work in radians while the cases read more easily in
// degrees.
constexpr float DEG = 0.017453292f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Hovered, cursor near, auto target and highlight A each show the plate alone. Highlight B needs
// the near flag as well, and only that pair gives a near name. Selecting such a view keeps the
// plate but makes it an ordinary one, and suspension hides the plate whatever else is set.
TEST(AvViewLook, PlateVisibilityByFlags) {
    const struct {
        uint32_t flags;
        bool shown, nearName;
    } cases[] = {
        {0, false, false},
        {AV_VIEW_HOVERED, true, false},
        {AV_VIEW_SELECTED | AV_VIEW_SUSPENDED, false, false},
        {AV_VIEW_CURSOR_NEAR, true, false},
        {AV_VIEW_AUTO_TARGET, true, false},
        {AV_VIEW_HIGHLIGHT_A, true, false},
        {AV_VIEW_NEAR | AV_VIEW_HIGHLIGHT_B, true, true},
        {AV_VIEW_NEAR | AV_VIEW_HIGHLIGHT_B | AV_VIEW_NOT_NEAR_NAME, false, false},
        {AV_VIEW_NEAR | AV_VIEW_HIGHLIGHT_B | AV_VIEW_SELECTED, true, false},
        {AV_VIEW_HIGHLIGHT_B, false, false},
        {AV_VIEW_NEAR, false, false},
        {AV_VIEW_NEAR | AV_VIEW_HIGHLIGHT_B | AV_VIEW_SUSPENDED, false, false},
    };
    for (const auto& c : cases) {
        const PlateVisibility v = AvViewPlateVisibility(c.flags);
        EXPECT_EQ(v.shown, c.shown) << std::hex << c.flags;
        EXPECT_EQ(v.nearName, c.nearName) << std::hex << c.flags;
    }
}

// The turn speed depends on the angle left but has a floor of 5 rad/s. For 10 degrees, 0.175 rad,
// that floor allows 0.5 rad in 0.1 s, so the turn completes. From 170 to -170 degrees the short
// way is 20 degrees upward, and 0.01 s at the floor covers 0.05 rad of it. With no time the facing
// stays, yet the sense still tells which way the target lies.
TEST(AvViewLook, TurningIsRateLimitedAndSnapsWithinADegree) {
    const struct {
        const char* name;
        float facing, target, dt;
        float expected;
        int sense;
    } cases[] = {
        {"half a degree snaps", 0, 0.5f * DEG, 0.1f, 0.5f * DEG, 1},
        {"half a degree down snaps", 0, -0.5f * DEG, 0.1f, -0.5f * DEG, -1},
        {"90 degrees: 10 rad/s for 0.1 s", 0, 90 * DEG, 0.1f, 1.0f, 1},
        {"-90 degrees", 0, -90 * DEG, 0.1f, -1.0f, -1},
        {"10 degrees completes at the minimum rate", 0, 10 * DEG, 0.1f, 10 * DEG, 1},
        {"short way across pi", 170 * DEG, -170 * DEG, 0.01f, 170 * DEG + 5 * 0.01f, 1},
        {"no time, no turn", 0, 45 * DEG, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Starts at 0, which no case expects, so a step that leaves the sense unwritten fails.
        int sense = 0;
        EXPECT_NEAR(AvViewTurnStep(c.facing, c.target, c.dt, &sense), c.expected, 1e-4f) << c.name;
        EXPECT_EQ(sense, c.sense) << c.name;
    }
}

// The fade is linear from 4750 to 5000 and scales the limit: at 4800 a share of 200/250 remains,
// 0.8 x 255 = 204, and at 4875 half of 100 is 50. A distance that is not a number counts as out of
// range, a negative one as near.
TEST(AvViewLook, OpacityFadesOutBeyondTheViewRange) {
    const struct {
        float distance;
        uint8_t limit, opacity;
    } cases[] = {
        {0, 255, 255},    {4750, 255, 255},
        {4800, 255, 204}, {4875, 100, 50},
        {5000, 255, 0},   {5001, 255, 0},
        {1000, 2, 2},     {kNaN, 255, 0},
        {-1, 40, 40},     {std::numeric_limits<float>::infinity(), 255, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvViewOpacityAt(c.distance, c.limit), c.opacity) << c.distance;
}

// The notice depends on the plate before and after the change: SET when a plate appears, CLEARED
// when a plate already shown looks different, GONE when it disappears, and nothing when both look
// the same. Hovering a selected view therefore posts CLEARED with show 1, since the plate stays
// and only its style changes.
TEST_F(AvViewTest, PlateNoticesFollowOnlyVisibleChanges) {
    ui.Watch(UI_MSG_AGENT_FLAG_SET, 11);
    ui.Watch(UI_MSG_AGENT_FLAG_CLEARED, 11);
    ui.Watch(UI_MSG_AGENT_NAMEPLATE_GONE);
    // The pair of flags that shows a near plate. Such a plate has show 0, style -6 and the second
    // colour of the plate info, 0xBBBB; the others here have show 1 and the first, 0xAAAA.
    const uint32_t near = AV_VIEW_NEAR | AV_VIEW_HIGHLIGHT_B;
    const struct {
        const char* name;
        uint32_t initial, mask;
        bool on, noName;
        uint32_t msg; // 0: no notice
        uintptr_t show, style, colour, hovered, extra0;
    } cases[] = {
        {"near a highlighted view", AV_VIEW_HIGHLIGHT_B, AV_VIEW_NEAR, true, false,
         UI_MSG_AGENT_FLAG_SET, 0, uint32_t(-6), 0xBBBB, 0, 0},
        {"leaving the near range", near, AV_VIEW_NEAR, false, false, UI_MSG_AGENT_NAMEPLATE_GONE, 0,
         0, 0, 0, 0},
        {"hovered", 0, AV_VIEW_HOVERED, true, false, UI_MSG_AGENT_FLAG_SET, 1, uint32_t(-4), 0xAAAA,
         0x100, 11},
        {"selected while hovered: nothing visible changes", AV_VIEW_HOVERED, AV_VIEW_SELECTED, true,
         false, 0, 0, 0, 0, 0, 0},
        {"hovered while selected: the style changes", AV_VIEW_SELECTED, AV_VIEW_HOVERED, true,
         false, UI_MSG_AGENT_FLAG_CLEARED, 1, uint32_t(-4), 0xAAAA, 0x100, 11},
        {"selecting a near plate", near, AV_VIEW_SELECTED, true, false, UI_MSG_AGENT_FLAG_CLEARED,
         1, uint32_t(-5), 0xAAAA, 0, 0},
        {"a view without a name has no plate", 0, AV_VIEW_SELECTED, true, true, 0, 0, 0, 0, 0, 0},
        {"suspended views show no plate", AV_VIEW_SUSPENDED | AV_VIEW_HIGHLIGHT_B, AV_VIEW_NEAR,
         true, false, 0, 0, 0, 0, 0, 0},
        {"suspending a hovered view", AV_VIEW_HOVERED, AV_VIEW_SUSPENDED, true, false,
         UI_MSG_AGENT_NAMEPLATE_GONE, 0, 0, 0, 0, 0},
        {"a flag the plate ignores", near, AV_VIEW_ALIGN_GROUND, true, false, 0, 0, 0, 0, 0, 0},
        {"setting a set flag", AV_VIEW_HOVERED, AV_VIEW_HOVERED, true, false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TestView view(5, AV_VIEW_TYPE_CHAR);
        // The first plate word is the pointer to the name; zero stands for a view without one.
        if (c.noName)
            view.m_plate.words[0] = 0;
        // Written past SetFlag, so the starting state posts nothing and only the change under test
        // is recorded.
        view.m_viewFlags = c.initial;
        svckit::NoticeRecorder::notices.clear();
        view.SetFlag(c.mask, c.on);
        const auto& got = svckit::NoticeRecorder::notices;
        if (!c.msg) {
            EXPECT_TRUE(got.empty()) << c.name;
        } else {
            // Exactly one notice: one flag change must not post twice. The assertion also guards
            // the index below.
            ASSERT_EQ(got.size(), 1u) << c.name;
            EXPECT_EQ(got[0].id, c.msg) << c.name;
            // This message carries just the agent's number as its value, so there are no words to
            // compare.
            if (c.msg == UI_MSG_AGENT_NAMEPLATE_GONE) {
                EXPECT_EQ(got[0].value, 5u) << c.name;
            } else {
                const std::vector<uintptr_t>& w = got[0].words;
                EXPECT_EQ(w[0], 5u) << c.name;
                // The show value travels twice, in words 1 and 2, and both must agree.
                EXPECT_EQ(w[1], c.show) << c.name;
                EXPECT_EQ(w[2], c.show) << c.name;
                // The view's own name pointer, handed on as it is (the same literal in
                // another file need not share its address).
                ASSERT_EQ(w[3], view.m_plate.words[0]) << c.name;
                EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w[3])), u"Name")
                    << c.name;
                // Styles are small negative numbers held in 32 bits. The cast drops the upper half
                // of the word, so the comparison holds whether or not the sender extended the
                // sign.
                EXPECT_EQ(uint32_t(w[4]), c.style) << c.name;
                EXPECT_EQ(w[5], c.colour) << c.name;
                // The last word of the view's plate info, passed through unchanged.
                EXPECT_EQ(w[6], 7u) << c.name;
                EXPECT_EQ(w[7], c.hovered) << c.name;
                // The first word of the extra plate info, 11, is sent only for a hovered view;
                // other notices carry 0 here.
                EXPECT_EQ(w[8], c.extra0) << c.name;
            }
        }
        // Without flags no plate is showing, so the view's destruction has no plate to announce as
        // gone.
        view.m_viewFlags = 0;
    }
}

// A repost with equal old and new flags is dropped unless it is forced, and a view destroyed while
// its plate shows must announce that the plate is gone, or the screen would keep a plate without a
// view.
TEST_F(AvViewTest, ForcedRepostAndDestructionOfAShownPlate) {
    ui.Watch(UI_MSG_AGENT_FLAG_CLEARED, 11);
    ui.Watch(UI_MSG_AGENT_NAMEPLATE_GONE);
    // Made with new so that the test picks the moment of destruction and can look at the notices
    // afterwards.
    auto* view = new TestView(6, AV_VIEW_TYPE_CHAR);
    view->m_viewFlags = AV_VIEW_HIGHLIGHT_A;
    view->RepostPlate(view->Flags(), view->Flags(), false);
    EXPECT_TRUE(svckit::NoticeRecorder::notices.empty());
    // Same flags again, but forced: the plate was already showing, so the notice is the one for a
    // changed plate.
    view->RepostPlate(view->Flags(), view->Flags(), true);
    ASSERT_EQ(Notices(UI_MSG_AGENT_FLAG_CLEARED).size(), 1u);
    delete view;
    ASSERT_EQ(Notices(UI_MSG_AGENT_NAMEPLATE_GONE).size(), 1u);
    EXPECT_EQ(Notices(UI_MSG_AGENT_NAMEPLATE_GONE)[0].value, 6u);
}

// Kind 0 is the hover ring and kind 1 the selection ring, which wins while both flags are set.
// Hover makes 0, the repeated hover nothing, selecting makes 1, deselecting while still hovered
// brings back 0, leaving the hover makes none, and the last selection makes 1.
TEST_F(AvViewTest, HoverAndSelectionSwapTheRing) {
    TestView* view = Add(8);
    view->SetHovered(true);
    view->SetHovered(true);
    view->SetSelected(true);
    view->SetSelected(false);
    view->SetHovered(false);
    view->SetSelected(true);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ring 0", "ring 1", "ring 0", "ring 1"}));
    EXPECT_EQ(view->Flags() & (AV_VIEW_HOVERED | AV_VIEW_SELECTED), AV_VIEW_SELECTED);
    // No ring while the views are suspended.
    view->SetSelected(false);
    ManagerSuspend();
    // Throws away what the deselection and the suspension recorded, so that only the hover below
    // is judged.
    TakeCalls();
    view->SetHovered(true);
    EXPECT_TRUE(TakeCalls().empty());
    ManagerResume();
}

// The view's agent is never created, so the view stands at the origin and the eye's x is the
// distance. The edge at 5000 still posts, although the opacity there is already 0. An opacity
// limit of 2 is enough to post and 1 is not.
TEST_F(AvViewTest, FloatingNoticesOnlyNearTheCameraWhileActive) {
    // The set {2} names the word that points to text; its characters are then read from the
    // notice's texts instead of through the pointer.
    ui.Watch(UI_MSG_AGENT_FLOAT_TEXT, 6, {2});
    ui.Watch(UI_MSG_AGENT_FLOAT_ICON, 10);
    const struct {
        const char* name;
        bool suspended, camera;
        float eyeX;
        uint8_t limit;
        bool posted;
    } cases[] = {
        {"near", false, true, 4000, 255, true},     {"at the edge", false, true, 5000, 255, true},
        {"too far", false, true, 5001, 255, false}, {"no camera", false, false, 0, 255, false},
        {"suspended", true, true, 0, 255, false},   {"limit 2", false, true, 0, 2, true},
        {"limit 1", false, true, 0, 1, false},
    };
    for (const auto& c : cases) {
        TestView view(9, AV_VIEW_TYPE_CHAR);
        avviewtest::FakeWorld::haveCamera = c.camera;
        avviewtest::FakeWorld::eye = {c.eyeX, 0, 0};
        view.SetOpacityLimit(c.limit);
        if (c.suspended)
            ManagerSuspend();
        // Cleared after the suspension, so nothing that the setup posted counts toward the case.
        svckit::NoticeRecorder::notices.clear();
        view.PostFloatText(3, u"hit", 0xFFFF0000, 12, 4);
        view.PostFloatIcon(20, 30, 1);
        if (c.suspended)
            ManagerResume();
        const auto texts = Notices(UI_MSG_AGENT_FLOAT_TEXT);
        const auto icons = Notices(UI_MSG_AGENT_FLOAT_ICON);
        EXPECT_EQ(texts.size(), c.posted ? 1u : 0u) << c.name;
        EXPECT_EQ(icons.size(), c.posted ? 1u : 0u) << c.name;
        // The counts above are checked with EXPECT, which does not stop the test; this condition
        // keeps a failed count from leading to an index past the end.
        if (c.posted && texts.size() == 1 && icons.size() == 1) {
            // Word 2 is compared with itself because a pointer's value is not predictable; the
            // text it led to is checked on the next line.
            EXPECT_EQ(texts[0].words,
                      (std::vector<uintptr_t>{9, 3, texts[0].words[2], 0xFFFF0000, 12, 4}));
            EXPECT_EQ(texts[0].texts.at(2), u"hit");
            EXPECT_EQ(icons[0].words[0], 9u);
            // The arguments arrive in another order than they were given: the third goes to word
            // 1, the second to word 8 and the first to word 9.
            EXPECT_EQ(icons[0].words[1], 1u);
            EXPECT_EQ(icons[0].words[8], 30u);
            EXPECT_EQ(icons[0].words[9], 20u);
        }
    }
    // A text that is missing is refused, not posted.
    svckit::NoticeRecorder::notices.clear();
    avviewtest::FakeWorld::haveCamera = true;
    TestView view(9, AV_VIEW_TYPE_CHAR);
    view.PostFloatText(3, nullptr, 0, 12, 0);
    EXPECT_TRUE(svckit::NoticeRecorder::notices.empty());
}

// A skill's number and a model text carry their words where the game screen reads them: the
// label's style in word 4, the icon and how to show it in words 6 and 7, the source in word 8.
TEST_F(AvViewTest, SkillNumbersAndModelTextsPostEveryWordInItsPlace) {
    // The skill is looked up in the const tables, so a sample must be loaded before the first post
    // and stays loaded until the end of the test.
    const consttest::Bytes constants = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
    ui.Watch(UI_MSG_AGENT_FLOAT_ICON, 10, {2});
    ui.Watch(UI_MSG_AGENT_FLOAT_MODEL, 10, {2});
    avviewtest::FakeWorld::haveCamera = true;
    avviewtest::FakeWorld::eye = {0, 0, 0};
    TestView view(9, AV_VIEW_TYPE_CHAR);
    // With no debug agent set, word 7 is 1; with agent 4 set, it is 2, although the view belongs
    // to agent 9.
    const struct {
        uint32_t debugAgent;
        uintptr_t iconMode;
    } cases[] = {{0, 1}, {4, 2}};
    for (const auto& c : cases) {
        ManagerSetDebugAgent(c.debugAgent);
        svckit::NoticeRecorder::notices.clear();
        view.PostSkillIcon(1, uint32_t(-35), 30, 6);
        const auto icons = Notices(UI_MSG_AGENT_FLOAT_ICON);
        ASSERT_EQ(icons.size(), 1u) << c.debugAgent;
        const std::vector<uintptr_t>& w = icons[0].words;
        // The fourth argument, 6, lands in word 1, the source 30 in word 8 and the number -35 in
        // word 9. The number is expected as an unsigned 32-bit value widened with zeros, not with
        // its sign. Word 2 is again the text pointer.
        EXPECT_EQ(w, (std::vector<uintptr_t>{9, 6, w[2], 0, 7, 0, 1, c.iconMode, 30,
                                             uint32_t(-35)}))
            << c.debugAgent;
        EXPECT_FALSE(icons[0].texts.at(2).empty()) << "the skill's name";
    }
    // The debug agent belongs to the manager, not to the view, so it is put back before the
    // remaining posts.
    ManagerSetDebugAgent(0);
    svckit::NoticeRecorder::notices.clear();
    view.PostSkillIcon(0xFFFF, 1, 2, 3);
    EXPECT_TRUE(Notices(UI_MSG_AGENT_FLOAT_ICON).empty()) << "an unknown skill posts nothing";

    view.PostFloatModel(u"Vanquished", 0xFFFFFF00u, 9, 2);
    const auto models = Notices(UI_MSG_AGENT_FLOAT_MODEL);
    ASSERT_EQ(models.size(), 1u);
    const std::vector<uintptr_t>& m = models[0].words;
    // The two nines differ in origin: word 0 is the agent, word 4 the style passed as third
    // argument. The last argument, 2, goes to word 1, and the words a model text has no use for
    // must be 0.
    EXPECT_EQ(m, (std::vector<uintptr_t>{9, 2, m[2], 0xFFFFFF00u, 9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(models[0].texts.at(2), u"Vanquished");
    ConstUnload();
}

// Up is negative z. The level ray starts at x -100 and meets the surface at x -10, so the distance
// is 90. The descending ray meets the same side at z -60, and its distance is also 90: it counts
// multiples of the direction as given, which is not unit length. A vertical ray never hits, even
// down the axis.
TEST_F(AvViewTest, RaysHitThePickCylinder) {
    // The view stands at the origin: radius 10, from z 0 up to z -100.
    const struct {
        const char* name;
        Coord3f origin, direction;
        float limit;
        bool hit;
        float distance;
    } cases[] = {
        {"level ray through the middle", {-100, 0, -50}, {1, 0, 0}, 1000, true, 90},
        {"stops short", {-100, 0, -50}, {1, 0, 0}, 50, false, 50},
        {"passes above", {-100, 0, -150}, {1, 0, 0}, 1000, false, 1000},
        {"passes below", {-100, 0, 10}, {1, 0, 0}, 1000, false, 1000},
        {"passes beside", {-100, 20, -50}, {1, 0, 0}, 1000, false, 1000},
        {"descends into it", {-100, 0, -150}, {1, 0, 1}, 1000, true, 90},
        {"straight down", {0, 0, -500}, {0, 0, 1}, 1000, false, 1000},
        {"not a number", {kNaN, 0, -50}, {1, 0, 0}, 1000, false, 1000},
    };
    for (const auto& c : cases) {
        TestView view(0, AV_VIEW_TYPE_GADGET);
        // Goes in as the farthest distance allowed and comes out as the distance of the hit; on a
        // miss it must keep its value, so a caller can carry the nearest hit from view to view.
        float t = c.limit;
        EXPECT_EQ(view.IntersectRay(c.origin, c.direction, &t), c.hit) << c.name;
        EXPECT_FLOAT_EQ(t, c.distance) << c.name;
        // A view faded out completely cannot be picked, even by a ray that hit it a moment ago.
        view.m_opacity = 0;
        t = c.limit;
        EXPECT_FALSE(view.IntersectRay(c.origin, c.direction, &t)) << c.name << ", faded out";
    }
}

// A coarser test than the pick: it answers yes or no without a distance. A ray 30 to the side
// misses the radius of 10, but a spread of 0.25 widens the reach enough about 100 away. The
// maximum still applies, and a vertical ray is refused even with spread 1.
TEST_F(AvViewTest, NearRayTestWidensWithDistance) {
    const struct {
        const char* name;
        Coord3f origin, direction;
        float maximum, spread;
        bool near;
    } cases[] = {
        {"through it", {-100, 0, -50}, {1, 0, 0}, 1000, 0, true},
        {"beyond the maximum", {-100, 0, -50}, {1, 0, 0}, 50, 0, false},
        {"30 to the side", {-100, 30, -50}, {1, 0, 0}, 1000, 0, false},
        {"30 to the side with spread", {-100, 30, -50}, {1, 0, 0}, 1000, 0.25f, true},
        {"far above", {-100, 0, -300}, {1, 0, 0}, 1000, 0, false},
        {"vertical ray", {0, 0, -500}, {0, 0, 1}, 1000, 1, false},
    };
    for (const auto& c : cases) {
        TestView view(0, AV_VIEW_TYPE_GADGET);
        EXPECT_EQ(view.IsNearRay(c.origin, c.direction, c.maximum, c.spread), c.near) << c.name;
    }
}

// Cinematic mode replaces the view's own limit by 255 unless the view is told to keep it: 120
// becomes 255, or stays 120 with keep set. The distance fade works on whichever limit applies.
TEST_F(AvViewTest, OpacityFollowsTheCameraAndCinematicMode) {
    const struct {
        const char* name;
        float eyeX;
        uint8_t limit;
        bool cinematic, keep;
        uint8_t opacity;
    } cases[] = {
        {"near with a limit", 100, 120, false, false, 120},
        {"fading", 4800, 255, false, false, 204},
        {"cinematic lifts the limit", 100, 120, true, false, 255},
        {"cinematic keeps a kept limit", 100, 120, true, true, 120},
        {"out of range", 6000, 255, false, false, 0},
    };
    for (const auto& c : cases) {
        TestView view(0, AV_VIEW_TYPE_CHAR);
        avviewtest::FakeWorld::eye = {c.eyeX, 0, 0};
        view.SetOpacityLimit(c.limit);
        view.SetKeepOpacity(c.keep);
        if (c.cinematic)
            ManagerSetFlags(AV_MGR_CINEMATIC);
        view.UpdateOpacity();
        // The flag is the manager's and would outlive the view, so it is cleared in every pass,
        // also when the case did not set it.
        ManagerClearFlags(AV_MGR_CINEMATIC);
        EXPECT_EQ(view.m_opacity, c.opacity) << c.name;
    }
}

// The constructor takes position and direction from the agent, and the suspended mark from the
// manager's state at that moment, so a view made during a suspension starts out hidden.
TEST_F(AvViewTest, ViewsStartFromTheirAgent) {
    ASSERT_TRUE(svckit::CreateAgent(7, 1, 0, 100, 200));
    TestView view(7, AV_VIEW_TYPE_CHAR);
    EXPECT_EQ(view.m_position.x, 100.0f);
    EXPECT_EQ(view.m_position.y, 200.0f);
    EXPECT_EQ(view.m_position.z, 0.0f);
    EXPECT_EQ(view.m_direction[0], 1.0f);
    EXPECT_EQ(view.m_facing, 0.0f);
    EXPECT_EQ(view.m_scale, 1.0f);
    EXPECT_EQ(view.m_opacity, 255);
    EXPECT_EQ(view.Flags(), 0u);
    ManagerSuspend();
    TestView hidden(7, AV_VIEW_TYPE_CHAR);
    EXPECT_EQ(hidden.Flags(), AV_VIEW_SUSPENDED);
    // The agentless view stays out of the manager's table: it is never marked.
    TestView agentless(0, AV_VIEW_TYPE_CHAR);
    EXPECT_EQ(agentless.Flags(), 0u);
    ManagerResume();
    svckit::DestroyAgent(7);
    // An agent the agent layer does not know leaves the view where it is.
    TestView orphan(7, AV_VIEW_TYPE_CHAR);
    orphan.Update(0.1f);
    EXPECT_EQ(orphan.m_position.x, 0.0f);
}

TEST_F(AvViewTest, UpdateTurnsTowardTheAgentsFacing) {
    ASSERT_TRUE(svckit::CreateAgent(7, 1, 0, 100, 200));
    TestView view(7, AV_VIEW_TYPE_CHAR);
    // The direction along positive y, 90 degrees from the one the view starts with.
    const float up[2] = {0, 1};
    AgentSetFacing(7, up, 1);
    // 90 degrees: 1.0 rad in the first 0.1 s, then the minimum rate of 5 rad/s, then the rest.
    const struct {
        float facing;
        uint32_t turnFlags;
    } steps[] = {{1.0f, AV_VIEW_TURN_UP}, {1.5f, AV_VIEW_TURN_UP}, {1.5707964f, AV_VIEW_TURN_UP}};
    // One view runs through the steps in order, each continuing from the facing the last one left.
    // After 1.0 rad, 0.571 remains; 0.1 s at 5 rad/s takes 0.5 of it, and the third step covers
    // the last 0.071. The turning flag is still set in the step that arrives.
    for (const auto& s : steps) {
        view.Update(0.1f);
        EXPECT_NEAR(view.m_facing, s.facing, 1e-4f);
        EXPECT_EQ(view.Flags() & (AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN), s.turnFlags);
    }
    // Within a degree it takes the agent's direction exactly, then stops turning.
    view.Update(0.1f);
    view.Update(0.1f);
    EXPECT_EQ(view.m_direction[0], 0.0f);
    EXPECT_EQ(view.m_direction[1], 1.0f);
    EXPECT_EQ(view.Flags() & (AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN), 0u);
    svckit::DestroyAgent(7);
}

TEST_F(AvViewTest, UpdateFollowsTheAgentAndSettlesOnTheGround) {
    ASSERT_TRUE(svckit::CreateAgent(7, 1, 0, 100, 200));
    TestView view(7, AV_VIEW_TYPE_CHAR);
    // Sends the agent along x and lets its own layer advance; the view learns of the movement only
    // in its next update.
    AgentMoveTo(7, {400, 200, 0, 0}, 1, 0, 0);
    AgentUpdate(500);
    AgentPoint at;
    AgentGetPosition(&at, 7);
    float v[2];
    AgentGetVelocity(v, 7);
    // Makes sure the agent really moved; otherwise a view that never follows would pass the
    // comparisons below.
    ASSERT_NE(at.x, 100.0f);
    view.Update(0.1f);
    EXPECT_EQ(view.m_position.x, at.x);
    EXPECT_EQ(view.m_position.y, at.y);
    EXPECT_FLOAT_EQ(view.m_velocity.x, v[0] * 0.5f); // averaged with the old value, 0
    float altitude = 0;
    float normal[3];
    ASSERT_TRUE(MapQueryAltitude(at, 0, &altitude, normal));
    // The view rests one unit above the ground, which is minus one because up is negative z. The
    // height comes from the same map query, so the test does not depend on the map's actual shape.
    EXPECT_EQ(view.m_position.z, altitude - 1);
    EXPECT_FALSE(view.Flags() & AV_VIEW_GROUND_FAILED);
    svckit::DestroyAgent(7);
}

// The mark goes by the distance to the reference point: 1000 and 1499 are near, 1600 is not, and a
// point that is not a number is near to nothing. The results alternate, so the update must clear
// the mark as well as set it.
TEST_F(AvViewTest, UpdateMarksViewsNearTheReferencePoint) {
    TestView view(0, AV_VIEW_TYPE_CHAR);
    // Without an agent nothing overwrites this position during the updates.
    view.m_position = {1000, 0, 0};
    const struct {
        Coord3f reference;
        bool near;
    } steps[] = {
        {{0, 0, 0}, true}, {{-600, 0, 0}, false}, {{2499, 0, 0}, true}, {{kNaN, 0, 0}, false}};
    for (const auto& s : steps) {
        ManagerSetReferencePoint(s.reference);
        view.Update(0.1f);
        EXPECT_EQ((view.Flags() & AV_VIEW_NEAR) != 0, s.near) << s.reference.x;
    }
}

// A failed query hands back the height and normal of the last good one and marks the view, so a
// bad point does not make the view jump.
TEST_F(AvViewTest, GroundQueriesKeepTheLastGoodAnswer) {
    TestView view(0, AV_VIEW_TYPE_GADGET);
    float altitude = 0;
    float normal[3];
    float altitude2 = 0;
    ASSERT_TRUE(MapQueryAltitude({100, 100, 0, 0}, 0, &altitude, normal));
    ASSERT_TRUE(MapQueryAltitude({100, 101, 0, 0}, 0, &altitude2, normal));
    const struct {
        const char* name;
        AgentPoint point;
        bool failed;
        float z;
    } steps[] = {
        {"on the map", {100, 100, 0, 0}, false, altitude - 1},
        {"not a number", {kNaN, 100, 0, 0}, true, altitude - 1},
        // The cached point is not asked again, so the failure mark stays until a new point.
        {"back at the cached point", {100, 100, 0, 0}, true, altitude - 1},
        {"elsewhere on the map", {100, 101, 0, 0}, false, altitude2 - 1},
    };
    // The order of the steps matters: the cached point and the failure mark pass from one to the
    // next.
    for (const auto& st : steps) {
        Coord3f n = {1, 1, 1};
        EXPECT_EQ(view.QueryGround(st.point, &n), st.z) << st.name;
        EXPECT_EQ((view.Flags() & AV_VIEW_GROUND_FAILED) != 0, st.failed) << st.name;
        EXPECT_EQ(n.z, normal[2]) << st.name;
    }
    // Without a model the action point is half the height above the feet, and the vertical
    // speed comes from the height above the ground.
    view.m_position = {100, 100, altitude - 1 - 20};
    Coord3f point;
    view.GetActionPoint(0x5F19EA9B, &point);
    EXPECT_EQ(point.z, view.m_position.z - 50);
    EXPECT_FLOAT_EQ(view.GetVelocity().z, -200.0f);
}

// Fixture for tests that need real models: the model environment with a created manager but no
// map, and a minimal model stored as an in-memory file that ModelCreate opens by its path.
class AvViewModelTest : public avtest::AvModelTest {
  protected:
    void SetUp() override {
        AvModelTest::SetUp();
        AvMgrInstall(&avviewtest::RECORDING_PROCS);
        ManagerCreate();
        archtest::SetFile("/mem/av/view.mdl", avtest::ModelWith(mdltest::MinimalSkeleton()).b);
    }
    // Takes down in reverse order: the manager goes while the procedures it calls are still
    // installed, and the model environment last.
    void TearDown() override {
        ManagerDestroy();
        AvMgrInstall(nullptr);
        AvModelTest::TearDown();
    }
};

TEST_F(AvViewModelTest, TheViewKeepsItsOwnModelAndScalesItsBounds) {
    HModel model = ModelCreate(u"/mem/av/view.mdl", {0, 0, 0}, 0, nullptr);
    ASSERT_NE(model, nullptr);
    TestView view(0, AV_VIEW_TYPE_GADGET);
    // The scale is set before the model arrives, so SetModel has to apply it to the bounds it
    // reads.
    view.SetScale(2, false);
    view.m_opacity = 128;
    view.SetModel(model);
    HandleClose(model); // the view holds its own handle
    ASSERT_NE(view.Model(), nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        float radius, top, bottom;
        ModelGetBounds(view.Model(), i, &radius, &top, &bottom);
        EXPECT_EQ(view.m_bounds[i][0], radius * 2) << i;
        EXPECT_EQ(view.m_bounds[i][1], (top - bottom) * 2) << i;
    }
    // No map: the ground query fails and is marked.
    EXPECT_TRUE(view.Flags() & AV_VIEW_GROUND_FAILED);
    view.SetScale(1, true);
    EXPECT_EQ(ModelGetScale(view.Model()), 1.0f);
    // Dropping hands the model to the manager, which lets it go at its next update.
    view.DropModel();
    EXPECT_EQ(view.Model(), nullptr);
    ManagerUpdate(0.1f);
}

// A new scale replaces the old one instead of adding to it: after 2 the radius is 20, and back at
// 1 it is 10 again.
TEST_F(AvViewTest, ScaleMultipliesTheBounds) {
    TestView view(0, AV_VIEW_TYPE_CHAR, 10, 100);
    view.SetScale(2, false);
    EXPECT_EQ(view.PickRadius(), 20.0f);
    view.SetScale(0, false); // counts as 1
    EXPECT_EQ(view.PickRadius(), 10.0f);
    EXPECT_EQ(view.Height(), 100.0f);
    // Negative, not a number and far too large: none of them may reach the bounds, which stay as
    // they are at scale 1.
    for (float bad : {-1.0f, kNaN, 1e9f})
        view.SetScale(bad, false);
    EXPECT_EQ(view.m_scale, 1.0f);
    EXPECT_EQ(view.PickRadius(), 10.0f);
}

} // namespace
