/*
 * Tests the doll view by driving a real frame through its messages and comparing two results: the
 * state copied out by GmDollGetView, and the calls that the recorder m_rec collected in place of
 * the composite, model and renderer services. A test makes a doll, usually sends an appearance so
 * that a composite exists, then sends wheel, drag, framing or render messages. Setting m_rec.model
 * before a framing message decides what the camera has to aim at. The recorder keeps adding to its
 * lists, so a test clears a list or notes its size before the step it measures.
 */
#include "ui/game/items/gmdoll.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "composite/compplayer.h"
#include "game/guild/gucliapi.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmdoll_test_util.h"

#include <cmath>

namespace {
namespace gmdolltest {

using namespace dolltest;

constexpr float PI = 3.14159265f;
// Has to be non-zero, because appearance 0 counts as unset.
constexpr uint32_t APPEARANCE = 0x12345678;

// Its helpers address m_doll, so Doll() must run before the others. The helpers are const because
// they change the doll through messages and not the fixture.
class GmDollTest : public DollTest {
  protected:
    // A second call replaces the remembered id but does not destroy the earlier frame; a test that
    // loops over dolls destroys each one itself.
    uint32_t Doll(uint32_t styles = 0) { return m_doll = Ctl(GmDollProc, styles, 0, 0, 200, 300); }
    // For messages whose p1 is a pointer: the doll reads the struct through it during the send, so
    // a local variable is enough. SendValue is for messages whose p1 is the number itself.
    void Send(uint32_t msg, const void* p1) const {
        FrameSendMsg(m_doll, msg, const_cast<void*>(p1), nullptr);
    }
    void SendValue(uint32_t msg, uint32_t value) const {
        FrameSendMsg(m_doll, msg, reinterpret_cast<void*>(uintptr_t(value)), nullptr);
    }
    // A failed lookup fails the test but still returns a zeroed view, so later checks on it may
    // fail as well.
    GmDollView View() const {
        GmDollView v{};
        EXPECT_TRUE(GmDollGetView(m_doll, &v));
        return v;
    }
    void Render(float dt) const {
        IFrameSend(IFrameFromId(m_doll), FRAME_MSG_RENDER, &dt, nullptr);
    }
    // A signed delta travels in an unsigned field, so -120 wraps and has to be read back as
    // signed. One notch of 120 moves the zoom by 0.24, which is 0.002 per unit.
    void Wheel(int32_t delta) const {
        FrameMsgMouse m{uint32_t(delta), 0, 0, 0, 1, 0, 0};
        IFrameSend(IFrameFromId(m_doll), FRAME_MSG_MOUSE_WHEEL, &m, nullptr);
    }
    // Both axes scale by 0.002: dx 500 turns the doll by 1 radian, dy 100 zooms by 0.2.
    void DragBy(float dx, float dy, uint32_t flags = 0) const {
        FrameMsgMouse m{0, 0, dx, dy, 1, flags, 0};
        IFrameSend(IFrameFromId(m_doll), FRAME_MSG_MOUSE_MOVE_RELATIVE, &m, nullptr);
    }
    // Keeps dragging enabled, since the control message sets all three fields together.
    void ZoomToward(uint32_t kind) const {
        const GmDollControlParam p{1, 0, kind};
        Send(DOLL_MSG_SET_CONTROL, &p);
    }
    void Frame(uint32_t kind, uint32_t immediate) const {
        const GmDollFramingParam p{kind, immediate};
        Send(DOLL_MSG_SET_FRAMING, &p);
    }
    void Equip(uint32_t item, uint32_t slot) const {
        const GmDollEquipParam p{item, slot, 0};
        Send(DOLL_MSG_SET_EQUIP_SLOT, &p);
    }
    // The items of the last equipment call.
    std::vector<uint32_t> Worn() const {
        // back() on an empty vector is undefined, so a doll that was never equipped gives an empty
        // list, which no nine-item expectation matches.
        if (m_rec.equips.empty())
            return {};
        const EquipCall& c = m_rec.equips.back();
        return std::vector<uint32_t>(c.items, c.items + DOLL_EQUIP_SLOTS);
    }

    uint32_t m_doll = 0;
};

TEST_F(GmDollTest, AppearanceBuildsThePlayerCompositeFramedAtTheStart) {
    struct Case {
        uint32_t styles, appearance;
        // What one build records: kind, flag and appearance, in that order.
        std::vector<uint32_t> created;
    };
    // The word a doll falls back to when its appearance is still 0: profession 1 and nothing else.
    const uint32_t bare = CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, 1);
    const Case cases[] = {
        {0, APPEARANCE, {6, 0, APPEARANCE}},
        {0, 0, {6, 0, bare}},
        {DOLL_STYLE_ALT_ASSETS, APPEARANCE, {7, 0, APPEARANCE}},
        {DOLL_STYLE_COMPOSITE_FLAG, APPEARANCE, {6, 1, APPEARANCE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles + c.appearance);
        // The recorder outlives each doll of the loop, so the previous case's build must not be
        // counted.
        m_rec.created.clear();
        Doll(c.styles);
        EXPECT_TRUE(m_rec.created.empty()) << "nothing is built before a message asks";
        // Appearance 0 is the unset value: the team colour builds the composite from it.
        if (c.appearance)
            SendValue(DOLL_MSG_SET_APPEARANCE, c.appearance);
        else
            SendValue(DOLL_MSG_SET_TEAM_COLOR, 5);
        EXPECT_EQ(m_rec.created, c.created);
        const GmDollView v = View();
        EXPECT_TRUE(v.ownComposite);
        EXPECT_EQ(v.position.x, 0);
        // Up is negative z here, so the camera starts out aimed 34 units above the origin.
        EXPECT_EQ(v.position.z, -34.0f);
        EXPECT_FLOAT_EQ(v.fov, 52 * PI / 180);
        EXPECT_FLOAT_EQ(v.yaw, PI / 2);
        // Equipment goes on last, slot 0 again with the pose bit.
        ASSERT_EQ(m_rec.equips.size(), DOLL_EQUIP_SLOTS + 1);
        EXPECT_EQ(m_rec.equips.back().slot, 0u);
        EXPECT_EQ(m_rec.equips.back().bits, 2u);
        // The next case again expects exactly ten equipment calls, nine slots plus the repeated
        // slot 0.
        m_rec.equips.clear();
        FrameDestroy(m_doll);
    }
}

TEST_F(GmDollTest, RefusedAppearanceChangeBuildsANewComposite) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE + 1);
    // Three values are one build: the second appearance went to the existing composite and did not
    // make another.
    EXPECT_EQ(m_rec.created.size(), 3u);
    EXPECT_EQ(m_rec.appearances, std::vector<uint32_t>{APPEARANCE + 1});
    m_rec.appearanceRefuse = 1;
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE + 2);
    // Six values are two builds. The refused change is answered with a new composite made straight
    // from the new word.
    EXPECT_EQ(m_rec.created, (std::vector<uint32_t>{6, 0, APPEARANCE, 6, 0, APPEARANCE + 2}));
    EXPECT_EQ(View().appearance, APPEARANCE + 2);
}

TEST_F(GmDollTest, HeightChangeReframesAtOnceOtherChangesDoNot) {
    const auto make = [](uint32_t slot, uint32_t value) {
        return CharCliAppearanceMake(slot, value);
    };
    const uint32_t base =
        make(COMPOSITE_APPEARANCE_PROFESSION, 2) | make(COMPOSITE_APPEARANCE_HEIGHT, 1);
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, base);
    // Framing 2 reads the link point stored under this key and aims 9.5 below it: -60 + 9.5 =
    // -50.5.
    m_rec.model.links[0x9A20] = {Coord3f{0, 0, -60}, Coord3f{0, 1, 0}};
    ZoomToward(2);
    // Five notches add up to 1.2, which is held at 1, so the position is entirely that of the
    // framing.
    for (int i = 0; i < 5; ++i)
        Wheel(120);
    EXPECT_NEAR(View().position.z, -50.5f, 1e-4f);
    m_rec.model.links[0x9A20].first.z = -70; // the body grew
    // The link point has already moved, so an unchanged position proves that the doll did not read
    // it again.
    SendValue(DOLL_MSG_SET_APPEARANCE, base | make(COMPOSITE_APPEARANCE_FACE, 3));
    EXPECT_NEAR(View().position.z, -50.5f, 1e-4f) << "a face change keeps the framing";
    SendValue(DOLL_MSG_SET_APPEARANCE,
              make(COMPOSITE_APPEARANCE_PROFESSION, 2) | make(COMPOSITE_APPEARANCE_HEIGHT, 3));
    // -70 + 9.5 = -60.5. Position and target agree without a render tick in between, so the camera
    // jumped and did not glide.
    EXPECT_NEAR(View().position.z, -60.5f, 1e-4f);
    EXPECT_NEAR(View().positionTarget.z, -60.5f, 1e-4f);
}

TEST_F(GmDollTest, WheelZoomsOnlyTowardASetFramingAndSaturates) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    m_rec.model.links[0x9A20] = {Coord3f{0, 0, -60}, Coord3f{0, 1, 0}};
    Wheel(120);
    EXPECT_EQ(View().zoom, 0) << "no zoom framing";
    ZoomToward(2);
    // The fifth notch would reach 1.2 and is cut to 1; the sixth changes nothing.
    const float steps[] = {0.24f, 0.48f, 0.72f, 0.96f, 1, 1};
    for (float want : steps) {
        Wheel(120);
        EXPECT_NEAR(View().zoom, want, 1e-5f);
    }
    const GmDollView v = View();
    EXPECT_EQ(v.zoomTarget, 1);
    EXPECT_NEAR(v.fov, 0.53f, 1e-5f) << "fully zoomed: the framing's field of view";
    EXPECT_NEAR(v.position.z, -60 + 9.5f, 1e-4f);
    // Six notches back are worth 1.44, more than the whole range, so this also checks the lower
    // limit of 0.
    for (int i = 0; i < 6; ++i)
        Wheel(-120);
    EXPECT_EQ(View().zoom, 0);
    EXPECT_NEAR(View().fov, DOLL_DEFAULT_FOV, 1e-6f);
}

TEST_F(GmDollTest, DragTurnsAtOnceAndTheNoTurnFlagStillZooms) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    // Works before any control message, so dragging is enabled by default. Moving right lowers the
    // yaw, and current value and target move together, leaving nothing to glide.
    DragBy(500, 0);
    GmDollView v = View();
    EXPECT_FLOAT_EQ(v.yaw, PI / 2 - 1);
    EXPECT_FLOAT_EQ(v.yawTarget, PI / 2 - 1);
    ZoomToward(2);
    // Flag 0x2 suppresses only the turn: the horizontal 500 is ignored while the vertical 100
    // still gives a zoom of 0.2.
    DragBy(500, 100, 0x2);
    v = View();
    EXPECT_FLOAT_EQ(v.yaw, PI / 2 - 1);
    EXPECT_NEAR(v.zoom, 0.2f, 1e-6f);
}

TEST_F(GmDollTest, WholeBodyFramingZoomsOutOnlyFromCloseUp) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    ZoomToward(2);
    struct Case {
        int notches;
        float zoomTarget;
    };
    // Four notches: 0.96; two: 0.48.
    const Case cases[] = {{4, 0}, {2, 0.48f}};
    for (const Case& c : cases) {
        // Winds back further than the full range, so each case starts from zoom 0 whatever the
        // last one left.
        for (int i = 0; i < 6; ++i)
            Wheel(-120);
        for (int i = 0; i < c.notches; ++i)
            Wheel(120);
        // From 0.96 the framing sends the zoom target to 0; from 0.48 it leaves the target alone,
        // so the limit lies somewhere between the two.
        Frame(DOLL_FRAMING_WHOLE_BODY, 0);
        EXPECT_NEAR(View().zoomTarget, c.zoomTarget, 1e-5f) << c.notches;
        EXPECT_EQ(View().framing, DOLL_FRAMING_WHOLE_BODY);
    }
}

// An angle and the same angle plus a whole turn look alike, so the nearer one is taken to avoid
// spinning the doll round. For h = 3pi/2 the raw angle -pi/2 is a full turn away, and adding 2pi
// gives 3pi/2, no turn at all. Direction (1, 0) reversed lies on the seam at pi or -pi, and h
// picks the side.
TEST_F(GmDollTest, FaceLinkYawTakesTheNearestTurn) {
    struct Case {
        float h;
        Coord3f direction;
        float want;
    };
    // The reversed direction (0, 1) points at -pi/2.
    const Case cases[] = {
        {0, {0, 1, 0}, -PI / 2},
        {3 * PI / 2, {0, 1, 0}, 3 * PI / 2},
        {PI / 4, {1, 0, 0}, PI},
        {-3 * PI / 4 - 0.1f, {1, 0, 0}, -PI},
    };
    for (const Case& c : cases) {
        const float got = GmDollFaceYaw(c.h, c.direction);
        EXPECT_NEAR(got, c.want, 1e-5f) << c.h;
        // Holds for any input: the result is at most half a turn from the current yaw.
        EXPECT_LE(std::fabs(got - c.h), PI + 1e-5f);
    }
    // Through the framing: kind 1 faces the link point and jumps with immediate.
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    // Reversed, this direction is (0, 1), which points at pi/2. Framing 1 aims 13.5 below the link
    // point.
    m_rec.model.links[0x8EBF] = {Coord3f{1, 2, -50}, Coord3f{0, -1, 0}};
    Frame(1, 1);
    const GmDollView v = View();
    EXPECT_NEAR(v.yaw, PI / 2, 1e-5f);
    EXPECT_NEAR(v.fov, 0.51f, 1e-6f);
    EXPECT_EQ(v.position.x, 1);
    EXPECT_NEAR(v.position.z, -50 + 13.5f, 1e-5f);
}

TEST_F(GmDollTest, PortraitFieldOfViewHasAFloorAndTightModeStays) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    m_rec.model.hasRadius = true;
    m_rec.model.radius = 1; // scale 1: d = 1
    Frame(DOLL_FRAMING_PORTRAIT, 1);
    // Radius 1 seen from 110 units spans about 1 degree, far under the 10 degree floor.
    EXPECT_FLOAT_EQ(View().fov, DOLL_MIN_FOV);
    m_rec.model.radius = 40;
    Frame(DOLL_FRAMING_PORTRAIT, 1);
    // Radius 40 gives about 40 degrees, above the floor, so the computed angle is used.
    EXPECT_FLOAT_EQ(View().fov, 2 * std::atan2(40.0f, 110.0f));

    // Tight mode survives a later plain composite and pins the field of view.
    const HComposite outside = NewHandle(0);
    Send(DOLL_MSG_SET_COMPOSITE_TIGHT, &outside);
    Send(DOLL_MSG_SET_COMPOSITE, &outside);
    EXPECT_TRUE(View().tight);
    Frame(DOLL_FRAMING_PORTRAIT, 1);
    // The radius is still 40, so only tight mode can explain the minimum angle.
    EXPECT_FLOAT_EQ(View().fov, DOLL_MIN_FOV);
    // The test made this handle and never closes it, so its entry is taken out of the recorder's
    // table by hand.
    m_rec.refs.erase(reinterpret_cast<uintptr_t>(outside));
}

TEST_F(GmDollTest, FramingWaitsForTheModelAndAppliesOnTheFirstReadyTick) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    m_rec.model.links[0x9A20] = {Coord3f{0, 0, -60}, Coord3f{0, 1, 0}};
    // Set after the composite is built, so the doll has a model that is not ready yet.
    m_rec.model.loaded = false;
    Frame(4, 1);
    Frame(2, 1); // replaces the first
    EXPECT_EQ(View().pendingFraming, 2u);
    EXPECT_EQ(View().framing, DOLL_FRAMING_NONE);
    // A tick alone does not release the waiting framing; the model must be loaded too.
    Render(0.1f);
    EXPECT_EQ(View().framing, DOLL_FRAMING_NONE);
    m_rec.model.loaded = true;
    Render(0.1f);
    const GmDollView v = View();
    EXPECT_TRUE(v.modelReady);
    EXPECT_EQ(v.framing, 2u);
    EXPECT_EQ(v.pendingFraming, DOLL_FRAMING_NONE);
    // The immediate flag was kept with the waiting framing: after one tick of 0.1 s the camera is
    // already at its goal.
    EXPECT_NEAR(v.fov, 0.53f, 1e-6f);
    EXPECT_NEAR(v.position.z, -50.5f, 1e-4f);
}

TEST_F(GmDollTest, RenderHoldsTheAnimationAndHiddenModelDrawsOnlyTheBackdrop) {
    Doll(DOLL_STYLE_BACKGROUND);
    Render(0.5f);
    EXPECT_TRUE(m_rec.prepared.empty()) << "an empty doll draws nothing";
    EXPECT_TRUE(m_rec.rendered.empty());
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    const float hold = 2;
    Send(DOLL_MSG_HOLD_ANIMATION, &hold);
    for (int i = 0; i < 5; ++i)
        Render(0.5f);
    // The hold of 2 s uses up four ticks of 0.5 s, during which the model is prepared with 0
    // seconds; the fifth passes its full time.
    EXPECT_EQ(m_rec.prepared, (std::vector<float>{0, 0, 0, 0, 0.5f}));
    // Model and backdrop in one call.
    EXPECT_EQ(m_rec.rendered.back(), 2u);
    // 110 * sin(7 degrees) = 13.4056, negative because up is negative z. The next check is the
    // horizontal part, 110 * cos(7 degrees).
    EXPECT_NEAR(m_rec.eye.z - m_rec.lookAt.z, -13.405627f, 1e-4f);
    EXPECT_NEAR(std::hypot(m_rec.eye.x - m_rec.lookAt.x, m_rec.eye.y - m_rec.lookAt.y),
                110 * 0.99254614f, 1e-3f);

    SendValue(DOLL_MSG_SET_HIDDEN_PARTS, DOLL_HIDE_ALL_PARTS);
    m_rec.prepared.clear();
    Render(0.5f);
    EXPECT_TRUE(m_rec.prepared.empty());
    EXPECT_EQ(m_rec.rendered.back(), 1u) << "only the backdrop";
}

TEST_F(GmDollTest, BackdropPassDrawsTheBackdropAloneFirst) {
    Doll(DOLL_STYLE_BACKGROUND | DOLL_STYLE_BACKDROP_PASS);
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    Render(0.5f);
    // Two calls with one model each, where a doll without the pass style draws both models in a
    // single call.
    EXPECT_EQ(m_rec.rendered, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(m_rec.backdropBinds, 1);
}

TEST_F(GmDollTest, BackgroundColourGlidesOrJumps) {
    Doll(DOLL_STYLE_BACKGROUND);
    const GmDollColorParam glide{0x80FF4020, 0};
    Send(DOLL_MSG_SET_BACKGROUND_COLOR, &glide);
    GmDollView v = View();
    // Channels are stored as blue, green, red, alpha, each as a float from 0 to 255 and not scaled
    // to 1.
    EXPECT_EQ(v.backdropColorTarget[0], 0x20);
    EXPECT_EQ(v.backdropColorTarget[2], 0xFF);
    EXPECT_EQ(v.backdropColorTarget[3], 0x80);
    // No tick has run, so a glide has moved only the target.
    EXPECT_EQ(v.backdropColor[2], 0);
    const GmDollColorParam jump{0x80FF4020, 1};
    Send(DOLL_MSG_SET_BACKGROUND_COLOR, &jump);
    EXPECT_EQ(View().backdropColor[1], 0x40);
}

TEST_F(GmDollTest, OutsideCompositeWearsOnlyTheStoredWeapons) {
    Doll();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    Equip(100, 0);
    Equip(102, 2);
    Equip(104, 4);
    EXPECT_EQ(Worn(), (std::vector<uint32_t>{100, 0, 102, 0, 104, 0, 0, 0, 0}));
    const HComposite outside = NewHandle(0);
    Send(DOLL_MSG_SET_COMPOSITE, &outside);
    EXPECT_TRUE(View().outsideComposite);
    EXPECT_EQ(m_rec.equips.back().composite, reinterpret_cast<uintptr_t>(outside));
    // Items 102 and 104 are held back from the outside composite but stay stored, as the return to
    // the doll's own composite shows below.
    EXPECT_EQ(Worn(), (std::vector<uint32_t>{100, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Appearance and parts are only stored meanwhile; components are dropped.
    const size_t built = m_rec.created.size();
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE + 1);
    const GmDollComponentParam component{5, 0, 0};
    Send(DOLL_MSG_SET_COMPONENT, &component);
    EXPECT_EQ(m_rec.created.size(), built);
    EXPECT_TRUE(m_rec.components.empty());
    // Null while an outside composite is shown goes back to the doll's own, built from the
    // appearance stored meanwhile.
    Send(DOLL_MSG_SET_COMPOSITE, nullptr);
    EXPECT_TRUE(View().ownComposite);
    EXPECT_EQ(m_rec.created.back(), APPEARANCE + 1);
    EXPECT_EQ(Worn(), (std::vector<uint32_t>{100, 0, 102, 0, 104, 0, 0, 0, 0}));
    // Null again empties a doll that showed its own composite.
    Send(DOLL_MSG_SET_COMPOSITE, nullptr);
    EXPECT_FALSE(View().ownComposite);
    EXPECT_FALSE(View().outsideComposite);
    m_rec.refs.erase(reinterpret_cast<uintptr_t>(outside));
}

TEST_F(GmDollTest, EquipmentRulesAndHostileValues) {
    Doll(DOLL_STYLE_FIT_HEIGHT);
    m_rec.invalidItems = {999};
    Equip(999, 3); // stored before a composite exists
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    EXPECT_EQ(View().items[3], 0u) << "an unknown item shows as an empty slot";
    EXPECT_FLOAT_EQ(m_rec.scaleSet, 1.0f) << "72 / (72 - 0)";
    // Every message from here to the wheel must be dropped, so this count has to stay the same.
    const size_t calls = m_rec.equips.size();
    Equip(5, DOLL_EQUIP_SLOTS); // out of range
    Equip(5, 0xFFFFFFFF);
    Frame(DOLL_FRAMINGS, 1);
    Frame(0xFFFFFFFF, 1);
    const float nan = NAN;
    Send(DOLL_MSG_SET_OPACITY, &nan);
    Send(DOLL_MSG_HOLD_ANIMATION, &nan);
    // An unknown framing is stored as none, which is why the wheel step after it has nothing to
    // zoom toward.
    const GmDollControlParam badZoom{1, 0, 99};
    Send(DOLL_MSG_SET_CONTROL, &badZoom);
    Wheel(120);
    EXPECT_EQ(m_rec.equips.size(), calls);
    const GmDollView v = View();
    EXPECT_EQ(v.framing, DOLL_FRAMING_NONE);
    EXPECT_EQ(v.pendingFraming, DOLL_FRAMING_NONE);
    EXPECT_EQ(v.zoomFraming, DOLL_FRAMING_NONE);
    EXPECT_EQ(v.holdSeconds, 0);
    // All bits set is what the recorder holds until an opacity arrives, so the NaN never reached
    // the model.
    EXPECT_EQ(m_rec.opacity, ~0u);
    const float half = 0.5f;
    Send(DOLL_MSG_SET_OPACITY, &half);
    // 0.5 * 255 = 127.5, cut down to 127.
    EXPECT_EQ(m_rec.opacity, 127u);

    // Hide flags take the helm and costumes off; unchanged flags do nothing.
    const GmDollFlagsParam hide{0, DOLL_FLAG_HIDE_HELM | DOLL_FLAG_HIDE_COSTUME2};
    Send(DOLL_MSG_SET_FLAGS, &hide);
    ASSERT_GE(m_rec.equips.size(), calls + 2);
    EXPECT_EQ(m_rec.equips[calls].slot, 4u);
    EXPECT_EQ(m_rec.equips[calls].bits, 0x1u | 0x8u);
    EXPECT_EQ(m_rec.equips.back().slot, 8u);
    const size_t after = m_rec.equips.size();
    Send(DOLL_MSG_SET_FLAGS, &hide);
    EXPECT_EQ(m_rec.equips.size(), after);
}

TEST_F(GmDollTest, ACompositeThatCannotBeBuiltLeavesAnEmptyDollThatTakesEveryMessage) {
    Doll(DOLL_STYLE_BACKGROUND);
    m_rec.createFails = true;
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    EXPECT_FALSE(View().ownComposite);
    // The owner fades the doll in as if it had a model.
    const float half = 0.5f;
    Send(DOLL_MSG_SET_OPACITY, &half);
    // Without a model the message is accepted but no opacity call is made.
    EXPECT_EQ(m_rec.opacity, ~0u);
    Equip(100, 0);
    Render(0.1f);
    EXPECT_TRUE(m_rec.rendered.empty()) << "an empty doll draws nothing";
    m_rec.createFails = false;
    // Building is tried again by a later message that needs a composite; the appearance does not
    // have to be sent again.
    SendValue(DOLL_MSG_SET_HIDDEN_PARTS, 0x0F);
    const GmDollView v = View();
    EXPECT_TRUE(v.ownComposite);
    EXPECT_EQ(v.appearance, APPEARANCE);
    EXPECT_EQ(Worn()[0], 100u) << "the stored item is worn once a composite exists";
    Send(DOLL_MSG_SET_OPACITY, &half);
    EXPECT_EQ(m_rec.opacity, 127u);
}

TEST_F(GmDollTest, DollsMadeOnTheirOwnOrInsideTheAgentDollAskForRenderMessages) {
    // The frame system sends the render tick only to frames with this style; the doll view
    // sets it at class set-up, whoever creates it.
    Doll();
    EXPECT_TRUE(FrameTestStyles(m_doll, FRAME_STYLE_CLIP_CHILDREN));
    const uint32_t agentDoll = Ctl(GmAgentDollProc, 0, 0, 0, 100, 100);
    const uint32_t inner = FrameGetChild(agentDoll, AGENT_DOLL_CHILD_DOLL);
    ASSERT_NE(inner, 0u);
    EXPECT_TRUE(FrameTestStyles(inner, FRAME_STYLE_CLIP_CHILDREN));
    // The outer frame lacks the style, so the inner doll did not get it by copying its parent.
    EXPECT_FALSE(FrameTestStyles(agentDoll, FRAME_STYLE_CLIP_CHILDREN));
}

TEST_F(GmDollTest, NoEquipmentStyleIgnoresSlotsEntirely) {
    Doll(DOLL_STYLE_NO_EQUIPMENT);
    SendValue(DOLL_MSG_SET_APPEARANCE, APPEARANCE);
    const size_t calls = m_rec.equips.size();
    Equip(100, 0);
    EXPECT_EQ(m_rec.equips.size(), calls);
    // The item is not even stored, unlike one sent to a doll that merely has no composite yet.
    EXPECT_EQ(View().items[0], 0u);
}

TEST_F(GmDollTest, TexturesComponentsAndParts) {
    Doll();
    // The limit itself, 3803, is already refused; 3802 is the last id passed on.
    const GmDollComponentParam big{DOLL_COMPONENT_LIMIT, 0, 0},
        small{DOLL_COMPONENT_LIMIT - 1, 0, 0};
    Send(DOLL_MSG_SET_COMPONENT, &big);
    EXPECT_EQ(m_rec.created.size(), 3u) << "the component message builds the composite";
    Send(DOLL_MSG_SET_COMPONENT, &small);
    EXPECT_EQ(m_rec.components, std::vector<uint32_t>{DOLL_COMPONENT_LIMIT - 1});
    // Drops whatever the build recorded, so only the messages below count.
    m_rec.textures.clear();
    SendValue(DOLL_MSG_SET_TEAM_COLOR, 3);
    SendValue(DOLL_MSG_SET_TEAM_COLOR, 3); // unchanged
    GuildTabard tabard{};
    Send(DOLL_MSG_SET_TABARD, &tabard);
    const GmDollFlagsParam cape{0, DOLL_FLAG_HIDE_CAPE};
    Send(DOLL_MSG_SET_FLAGS, &cape);
    SendValue(DOLL_MSG_SET_TEAM_COLOR, 4); // the cape is hidden: stored only
    // The repeated colour and the one sent under a hidden cape add nothing; the first colour, the
    // tabard and the hiding account for the three entries.
    EXPECT_EQ(m_rec.textures, (std::vector<uint32_t>{3, 2, 1}));
    SendValue(DOLL_MSG_SET_HIDDEN_PARTS, 0x0F);
    SendValue(DOLL_MSG_SET_HIDDEN_PARTS, 0x0F);
    // The doll stores hidden parts but the composite takes shown ones, hence the inverted mask.
    // The repeated mask is not applied again.
    EXPECT_EQ(m_rec.parts, std::vector<uint32_t>{~0x0Fu});
}

} // namespace gmdolltest
} // namespace
