#include "ui/game/camera/gmcam.h"

#include "ui/game/camera/gmcamctl.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace gmcam_test {

constexpr float INF = HUGE_VALF;

// The agent views, the character and the mission behind the camera object.
struct Peers {
    static inline uint32_t controlled;
    static inline std::vector<uint32_t> validAgents;
    static inline std::vector<std::pair<uint32_t, uint8_t>> opacity;
    static inline std::map<uint32_t, uint8_t> alphaOf;
    static inline std::vector<bool> inside;
    static inline uint32_t mission;
    static inline float random;
    static inline std::vector<std::pair<uint32_t, uint32_t>> hotkeys;
    static inline std::u16string printed;
    static inline uint32_t printedChannel;

    static void Reset() {
        controlled = 1;
        validAgents = {1, 2, 3};
        opacity.clear();
        alphaOf.clear();
        inside.clear();
        mission = 0;
        random = 0.75f;
        hotkeys.clear();
        printed.clear();
        printedChannel = 0;
    }
    static bool Valid(uint32_t a) {
        for (uint32_t v : validAgents)
            if (v == a)
                return true;
        return false;
    }
};

constexpr GmCamObjProcs s_peers = {
    .AvGetControlledAgent = [] { return Peers::controlled; },
    .AvSetViewOpacity =
        [](uint32_t a, uint8_t alpha) {
            Peers::opacity.push_back({a, alpha});
            Peers::alphaOf[a] = alpha;
        },
    .CameraSetControlled = [](bool in) { Peers::inside.push_back(in); },
    .MissionGetId = [] { return Peers::mission; },
    .RandomFloat = [] { return Peers::random; },
    .RegisterHotkey =
        [](uint32_t frame, uint32_t key, uint32_t flags) {
            EXPECT_EQ(frame, 42u);
            EXPECT_EQ(flags, 4u);
            Peers::hotkeys.push_back({key, flags});
        },
    .DisplayCoded =
        [](uint32_t channel, const char16_t* coded) {
            Peers::printedChannel = channel;
            Peers::printed = coded ? coded : u"";
        },
};

// Agents stand still at (0, 0, -500) facing +x; a view needs only a valid id.
constexpr GmCamCtlProcs s_views = {
    .AvValidate = [](uint32_t a) { return Peers::Valid(a); },
    .AvGetPosition =
        [](uint32_t a, Coord3f* out) {
            *out = {0, 0, -500};
            return Peers::Valid(a);
        },
    .AvGetFacingVector =
        [](uint32_t a, Coord2f* out) {
            *out = {1, 0};
            return Peers::Valid(a);
        },
    .AvGetViewHeight = [](uint32_t) { return 0.0f; },
    .AvGetAgentFlags = [](uint32_t) { return 0u; },
    .AvGetStatus = [](uint32_t) { return 0u; },
    .AvQueryAgentsInRect = [](const Rect2f&, uint32_t, CArray<uint32_t>*) {},
    .AvEnumAgents = [](uint32_t, CArray<uint32_t>*) {},
    .AgentGetTeamToken = [](uint32_t) { return 0u; },
    .ControlledSetGoal = [](const float*) {},
    .ControlledRecentAction = [] { return false; },
    .MarkerGet =
        [](uint32_t, Coord2f* out) {
            *out = {0, 0};
            return true;
        },
    .MapSetTerrainBudget = [](uint32_t) {},
    .PrefGetFlag = [](uint32_t) { return 0u; },
    .CinematicUpdate =
        [](float, Coord3f* camera, Coord3f* lookAt, float* fov, uint32_t* flags) {
            *camera = {0, -300, -600};
            *lookAt = {0, 0, -500};
            *fov = 1;
            *flags = 0;
        },
    .SetMode = GmCamSetMode,
    .PrintView = GmCamPrintView,
};

constexpr GmCamMapProcs s_noMap = {
    .GetAltitude = [](float, float, float) { return 0.0f; },
    .QueryLineOfSight = [](const Coord3f&, const Coord3f&, uint32_t, float*) { return false; },
    .QueryTerrainLine = [](const Coord3f&, const Coord3f&, CArray<Coord3f>*) {},
    .GetRect = [](float*) { return false; },
    .GetTerrainCells = [](uint32_t*, uint32_t*) { return false; },
    .GetTerrainHeight = [](uint32_t, uint32_t, float*) { return false; },
    .ControlledGetGoal =
        [](float g[2]) {
            g[0] = 1;
            g[1] = 0;
        },
};

// The camera object lives for the whole program and its reset keeps the rig's goals and
// limits: every test starts from a rig as built.
void ResetRig(CGmCamState* s) {
    const CGmCamState fresh;
    s->style = fresh.style;
    s->pitchFar = fresh.pitchFar;
    s->pitchNear = fresh.pitchNear;
    s->distFar = fresh.distFar;
    s->distNear = fresh.distNear;
    s->pitch = fresh.pitch;
    s->distance = fresh.distance;
    s->height = fresh.height;
    s->flags = fresh.flags;
    s->persistentDistance = fresh.persistentDistance;
    s->sinceWalk = s->sinceLook = s->sinceClickMove = s->sinceInteract = s->sinceZoom = INF;
    s->yawGoal = fresh.yawGoal;
    s->pitchGoal = fresh.pitchGoal;
    s->distGoal = fresh.distGoal;
    s->distMax = fresh.distMax;
    s->distMin = fresh.distMin;
    s->Reset();
}

class GmCamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Peers::Reset();
        GmCamObjInstall(&s_peers);
        GmCamCtlInstall(&s_views);
        GmCamMapInstall(&s_noMap);
        GmCamCtlResetStatics();
        GmCamSetConfiguredFov(GMCAM_DEFAULT_FOV); // the UI start-up may have set another
        GmCamReset();
        ResetRig(&GmCamGetState());
    }
    void TearDown() override {
        GmCamReset();
        GmCamCtlResetStatics();
        GmCamObjInstall(nullptr);
        GmCamCtlInstall(nullptr);
        GmCamMapInstall(nullptr);
    }
    static bool Frame(float dt = 0.1f) {
        Coord3f position{}, target{};
        float fov = 0;
        return GmCamUpdate(dt, &position, &target, &fov);
    }
};

// Which kind runs shows in what the rig was told: the free camera sets flags 0x14, the walk
// camera does not, the observers set 0xc.
TEST_F(GmCamTest, ModesSelectTheControllerByPriority) {
    GmCamFollowAgent(1);
    GmCamSetMode(GMCAM_MODE_WALK, true);
    GmCamSetMode(GMCAM_MODE_FREE, true);
    EXPECT_EQ(GmCamGetState().flags & 0x14, 0x14u);
    GmCamSetMode(GMCAM_MODE_FREE, false); // the free camera's detach clears its flags
    EXPECT_EQ(GmCamGetState().flags & 0x14, 0u);
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_WALK), 1u);

    // A mode that does not change the kind does not rebuild: the look-at agent would be
    // asked for again by a new follow controller.
    GmCamSetMode(GMCAM_MODE_WALK, false);
    GmCamGetState().distGoal = 333;
    GmCamGetState().persistentDistance = 444;
    GmCamSetMode(GMCAM_MODE_MOUSE_LOOK, true);
    GmCamSetMode(GMCAM_MODE_OUTPOST, true);
    EXPECT_EQ(GmCamGetState().distGoal, 333); // a rebuild would take the persistent 444
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_MOUSE_LOOK), 1u);
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_OUTPOST), 1u);
    GmCamSetMode(GMCAM_MODE_SWING, true);
    EXPECT_EQ(GmCamGetState().distGoal, 444);

    GmCamSetMode(GMCAM_MODE_OBSERVE, true);
    EXPECT_EQ(GmCamGetState().flags & 0xc, 0xcu);
    EXPECT_DEATH(GmCamSetMode(GMCAM_MODES, true), "mode < arrsize");
}

TEST_F(GmCamTest, ObserversWithoutAgentOrMarkerLeaveNoController) {
    GmCamSetMode(GMCAM_MODE_OBSERVE, true);
    EXPECT_FALSE(Frame());
    GmCamFollowMarker(5);
    EXPECT_TRUE(Frame());
    // The followed agent's removal rebuilds: kind 7 without agent or marker runs nothing.
    GmCamFollowAgent(2);
    GmCamOnAgentRemoved(2);
    EXPECT_FALSE(Frame());
}

TEST_F(GmCamTest, LookAtAgentTogglesAndClears) {
    GmCamFollowAgent(1);
    struct Step {
        uint32_t agent;
        bool rebuilt;
    } const steps[] = {
        {2, true},             // set
        {2, true},             // the same again turns it off
        {0, false},            // nothing set: nothing to clear
        {1, false},            // the followed agent never becomes the look-at agent
        {3, true},  {1, true}, // clears a set one
    };
    for (const Step& s : steps) {
        GmCamGetState().distGoal = 333;
        GmCamGetState().persistentDistance = 444;
        GmCamSetLookAtAgent(s.agent);
        EXPECT_EQ(GmCamGetState().distGoal == 444, s.rebuilt) << s.agent;
    }
}

TEST_F(GmCamTest, ReverseViewIsRefusedWhileFlyingFree) {
    GmCamSetMode(GMCAM_MODE_FREE, true);
    GmCamSetReverseView(true);
    GmCamGetState().camera.current = {0, 0, -100};
    GmCamGetState().reverseCamera.current = {50, 0, -100};
    GmCamGetState().target.current = {10, 0, -100};
    Coord3f dir{};
    GmCamGetViewDirection(&dir, true);
    EXPECT_EQ(dir.x, 10); // from the camera, not the mirror
    GmCamSetMode(GMCAM_MODE_FREE, false);
    GmCamSetReverseView(true);
    GmCamGetViewDirection(&dir, true);
    EXPECT_EQ(dir.x, -40);
    GmCamGetViewDirection(&dir, false);
    EXPECT_EQ(dir.x, 10);
    GmCamSetMode(GMCAM_MODE_FREE, true);
    GmCamSetReverseView(false);
    GmCamGetViewDirection(&dir, true);
    EXPECT_EQ(dir.x, 10);
}

TEST_F(GmCamTest, CloseCameraFadesTheControlledCharacter) {
    struct Case {
        float distance;
        uint8_t alpha;
        bool inside;
    } const cases[] = {
        {60, 128, false}, {55, 0, true},     {40, 0, true},   {64.9f, 252, false},
        {65, 255, false}, {400, 255, false}, {57, 51, false},
    };
    GmCamFollowAgent(1);
    CGmCamState& s = GmCamGetState();
    s.flags |= GMCAM_FLAG_NO_COLLISION;
    s.pitch = s.pitchGoal = 0; // level and along x: exact distances
    for (const Case& c : cases) {
        s.distGoal = s.distance = c.distance;
        Frame();
        EXPECT_EQ(Peers::alphaOf[1], c.alpha) << c.distance;
        EXPECT_EQ(Peers::inside.back(), c.inside) << c.distance;
    }
}

TEST_F(GmCamTest, FadeRestoresAndSkillAheadLeavesOpacityAlone) {
    GmCamFollowAgent(1);
    CGmCamState& s = GmCamGetState();
    s.flags |= GMCAM_FLAG_NO_COLLISION;
    s.pitch = s.pitchGoal = 0.3f;
    s.distMin = s.distGoal = s.distance = 60;
    Frame();
    ASSERT_EQ(Peers::opacity.size(), 1u);
    s.distMin = 25;
    s.distGoal = s.distance = 400;
    Frame();
    ASSERT_EQ(Peers::opacity.size(), 2u);
    EXPECT_EQ(Peers::opacity[1].second, 255);
    EXPECT_FALSE(Peers::inside.back());

    GmCamOnBuffAdded(9, GMCAM_SKILL_AHEAD);
    Peers::opacity.clear();
    s.distMin = s.distGoal = s.distance = 40;
    Frame();
    EXPECT_TRUE(Peers::opacity.empty());
}

TEST_F(GmCamTest, StraightDownViewKeepsThePreviousOne) {
    CGmCamState& s = GmCamGetState();
    s.camera.current = {5, 5, -100};
    s.target.current = {5, 5, 0};
    Coord3f position{}, target{};
    float fov = 0;
    GmCamGetView(&position, &target, &fov);
    EXPECT_EQ(position.x, 1);
    EXPECT_EQ(position.z, 1);
    EXPECT_EQ(target.z, 0);
    EXPECT_FLOAT_EQ(fov, GMCAM_DEFAULT_FOV);
    s.target.current = {6, 5, 0};
    GmCamGetView(&position, &target, &fov);
    s.target.current = {5, 5, 0};
    GmCamGetView(&position, &target, &fov);
    EXPECT_EQ(target.x, 6);
    EXPECT_EQ(position.z, -100);
}

TEST_F(GmCamTest, SmoothShakeRunsThroughItsKeyframesAndStops) {
    GmCamFollowAgent(1);
    GmCamGetState().flags |= GMCAM_FLAG_NO_COLLISION;
    GmCamGetState().pitch = GmCamGetState().pitchGoal; // a rig at rest
    Frame();
    Coord3f calm{}, calmTarget{};
    float fov = 0;
    GmCamGetView(&calm, &calmTarget, &fov);

    // Random 0.75 gives keyframes of +0.25 amplitude in every component.
    GmCamShakeSmooth(40, 0.5f, 2);
    Coord3f p{}, t{};
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.x - calm.x, 10, 1e-3f); // at phase 0 the blend is p1
    for (int i = 0; i < 39; ++i)
        Frame(0.05f);
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(t.z - calmTarget.z, 10, 1e-3f);
    for (int i = 0; i < 3; ++i) // the last 0.05 s, then the keyframes are cleared
        Frame(0.05f);
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.x, calm.x, 1e-3f);

    // A period of 0 would never finish a keyframe: it is refused. A tiny one does not hang.
    GmCamShakeSmooth(40, 0, 2);
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.x, calm.x, 1e-3f);
    GmCamShakeSmooth(40, 1e-30f, 2);
    Frame(0.05f);
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.x - calm.x, 10, 1e-3f);
    GmCamShakeJitter(0, 0);
    Frame(0.05f);

    // A jitter is drawn anew on every view.
    GmCamShakeJitter(8, 1);
    Peers::random = 1;
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.y - calm.y, 4, 1e-3f);
    Peers::random = 0;
    GmCamGetView(&p, &t, &fov);
    EXPECT_NEAR(p.y - calm.y, -4, 1e-3f);
}

// Shake values come from the server: a NaN or infinite one shakes nothing, so the eye stays a
// number and the shake ends.
TEST_F(GmCamTest, AShakeOfNoNumberShakesNothing) {
    GmCamFollowAgent(1);
    GmCamGetState().flags |= GMCAM_FLAG_NO_COLLISION;
    GmCamGetState().pitch = GmCamGetState().pitchGoal;
    Frame();
    Coord3f calm{}, calmTarget{}, p{}, t{};
    float fov = 0;
    GmCamGetView(&calm, &calmTarget, &fov);
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        float amplitude, period, duration;
    } cases[] = {{nan, 0.5f, 1}, {40, 0.5f, nan}, {inf, 0.5f, 1},
                 {40, 0.5f, inf}, {40, nan, 1},   {40, 0.5f, -1}};
    for (const auto& c : cases) {
        // A jitter has no period: only the cases whose other values are bad are its own.
        if (c.period == 0.5f)
            GmCamShakeJitter(c.amplitude, c.duration);
        GmCamShakeSmooth(c.amplitude, c.period, c.duration);
        Frame(0.05f);
        GmCamGetView(&p, &t, &fov);
        EXPECT_EQ(p.x, calm.x) << c.amplitude << " " << c.period << " " << c.duration;
        EXPECT_EQ(p.y, calm.y);
        EXPECT_EQ(t.z, calmTarget.z);
    }
}

TEST_F(GmCamTest, PairBuffsSwitchThePairCamera) {
    struct Case {
        uint32_t mission, skill;
        bool pair;
    } const cases[] = {
        {687, 2315, true},  {686, 2310, true},  {688, 2410, true}, {687, 2409, false},
        {687, 2328, false}, {685, 2315, false}, {688, 2408, true},
    };
    for (const Case& c : cases) {
        Peers::mission = c.mission;
        EXPECT_EQ(GmCamIsPairBuff(c.skill), c.pair) << c.mission << " " << c.skill;
    }
    Peers::mission = 687;
    GmCamOnBuffAdded(7, 2315);
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_PAIR), 1u);
    GmCamOnBuffRemoved(8); // never added
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_PAIR), 1u);
    GmCamOnBuffRemoved(7);
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_PAIR), 0u);
}

// The server may add a buff id again (a refresh): the camera keeps one record for it, and the
// remove takes its effect away.
TEST_F(GmCamTest, ARepeatedBuffIdIsOneBuff) {
    GmCamFollowAgent(1);
    GmCamGetState().flags |= GMCAM_FLAG_NO_COLLISION;
    GmCamOnBuffAdded(3, GMCAM_SKILL_AHEAD);
    GmCamOnBuffAdded(3, GMCAM_SKILL_AHEAD);
    GmCamSetMode(GMCAM_MODE_WALK, true);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetState().distMin, 400);
    GmCamOnBuffRemoved(3);
    GmCamSetMode(GMCAM_MODE_WALK, true); // a new controller gets what the list still holds
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetState().distMin, 25);
    Peers::mission = 687;
    GmCamOnBuffAdded(7, 2315);
    GmCamOnBuffAdded(7, 2315);
    GmCamOnBuffRemoved(7);
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_PAIR), 0u);
}

TEST_F(GmCamTest, BuffsAreReappliedToANewController) {
    GmCamFollowAgent(1);
    GmCamGetState().flags |= GMCAM_FLAG_NO_COLLISION;
    GmCamOnBuffAdded(3, GMCAM_SKILL_AHEAD);
    GmCamSetMode(GMCAM_MODE_WALK, true); // a new walk controller gets the effect
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetState().distMin, 400);
    EXPECT_EQ(GmCamGetState().distMax, 550);
    GmCamOnBuffRemoved(3);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetState().distMin, 25);
}

TEST_F(GmCamTest, FreeKeys) {
    struct Step {
        bool down;
        uint32_t key;
        uint32_t keys;
        bool handled;
    } const steps[] = {
        {true, 0x57, 0x1, true},     {true, 0x53, 0x2, true},    {false, 0x57, 0x2, true},
        {true, 0x41, 0x6, true},     {true, 0x44, 0xa, true},    {true, 0x00, 0x4a, false},
        {false, 0x00, 0xa, false},   {true, 0x51, 0x8a, true},   {true, 0x45, 0x10a, true},
        {true, 0x32, 0x30a, true},   {true, 0x5a, 0x50a, true},  {true, 0x1b, 0x51a, true},
        {true, 0x1a, 0x52a, true},   {false, 0x1a, 0x50a, true}, {true, 0x58, 0x50a, false},
        {false, 0x07, 0x50a, false},
    };
    for (const Step& s : steps) {
        bool handled = false;
        if (s.down)
            GmCamFreeKeyDown(s.key, &handled);
        else
            GmCamFreeKeyUp(s.key, &handled);
        EXPECT_EQ(GmCamCtl().freeKeys, s.keys) << s.key;
        EXPECT_EQ(handled, s.handled) << s.key;
    }
    bool handled = false;
    GmCamFreeKeyDown(0x07, &handled);
    EXPECT_TRUE(handled);
    EXPECT_FLOAT_EQ(GmCamCtl().freeSpeedScale, 0.75f);
    GmCamFreeKeyDown(0x08, &handled);
    EXPECT_FLOAT_EQ(GmCamCtl().freeSpeedScale, 1.0f);

    GmCamRegisterFreeKeys(42);
    const uint32_t order[] = {0x57, 0x41, 0x53, 0x44, 0x51, 0x45, 0x32,
                              0x5a, 0x1b, 0x1a, 0x00, 0x07, 0x08};
    ASSERT_EQ(Peers::hotkeys.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(Peers::hotkeys[i].first, order[i]);
}

TEST_F(GmCamTest, InputSettersAndInvertedLook) {
    GmCamFollowAgent(1);
    CGmCamState& s = GmCamGetState();
    s.yawGoal = s.yaw = 0;
    s.pitchGoal = s.pitch = 0;
    GmCamSetInvertLook(true);
    GmCamLook(GMCAM_LOOK_ROTATE, {0, 100});
    EXPECT_NEAR(s.pitchGoal, 100 * 0.0013962634f, 1e-6f);
    EXPECT_EQ(s.sinceLook, 0);
    GmCamSetInvertLook(false);
    GmCamLook(GMCAM_LOOK_ROTATE, {0, 100});
    EXPECT_NEAR(s.pitchGoal, 0, 1e-6f);

    GmCamSetFreeLook(true);
    EXPECT_TRUE(GmCamIsFreeLook());
    GmCamSetFreeLook(false);
    EXPECT_FALSE(GmCamIsFreeLook());

    GmCamNoteWalkInput();
    GmCamNoteClickMove();
    GmCamNoteInteraction();
    EXPECT_EQ(s.sinceWalk, 0);
    EXPECT_EQ(s.sinceClickMove, 0);
    EXPECT_EQ(s.sinceInteract, 0);

    // A field of view of no width is refused; the sensitivity has a floor.
    GmCamSetFovDegrees(90);
    EXPECT_FLOAT_EQ(GmCamConfiguredFov(), 1.5707964f);
    GmCamSetFovDegrees(0);
    EXPECT_FLOAT_EQ(GmCamConfiguredFov(), 1.5707964f);
    GmCamSetFovDegrees(75);
    GmCamSetLookSensitivity(0);
    EXPECT_FLOAT_EQ(GmCamCtl().lookSensitivity, 0.001f);
    GmCamSetLookSensitivity(NAN);
    EXPECT_FLOAT_EQ(GmCamCtl().lookSensitivity, 0.001f);
    GmCamSetLookSensitivity(1);

    // A keyboard look rate turns the camera every frame by rate x dt x 1600 units.
    s.sinceLook = 5;
    GmCamSetLookRate({-1, 0});
    const float before = s.yawGoal;
    Frame(0.01f);
    EXPECT_NEAR(s.yawGoal - before, 16 * 0.0013962634f, 1e-5f);
    EXPECT_NEAR(s.sinceLook, 0.01f, 1e-6f);
    GmCamSetLookRate({0, 0});
}

TEST_F(GmCamTest, CinematicEndsItsOwnModeMidFrame) {
    GmCamFollowAgent(1);
    GmCamSetMode(GMCAM_MODE_CINEMATIC, true);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(GmCamGetState().camera.current.y, -300);
    // The script's end switches the mode off from inside the controller's update.
    static const GmCamCtlProcs ending = [] {
        GmCamCtlProcs p = s_views;
        p.CinematicUpdate = [](float, Coord3f* camera, Coord3f* lookAt, float* fov,
                               uint32_t* flags) {
            *camera = {0, -200, -600};
            *lookAt = {0, 0, -500};
            *fov = 1;
            *flags = 1;
        };
        return p;
    }();
    GmCamCtlInstall(&ending);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(GmCamGetModeSetting(GMCAM_MODE_CINEMATIC), 0u);
    GmCamCtlInstall(&s_views);
    EXPECT_TRUE(Frame()); // now the follow camera
}

// The line is a coded text: it needs the texts of an interactive context.
class GmCamPrintTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        Peers::Reset();
        GmCamObjInstall(&s_peers);
    }
    void TearDown() override {
        GmCamObjInstall(nullptr);
        UiInteractiveTest::TearDown();
    }
};

TEST_F(GmCamPrintTest, PrintViewLine) {
    CGmCamState s;
    s.camera.current = {0, 0, -100};
    s.target.current = {100, 0, -100};
    s.fov = 1.5707964f;
    GmCamPrintView(s);
    EXPECT_EQ(Peers::printedChannel, 10u);
    EXPECT_NE(Peers::printed.find(u"TargetPos: (100, 0, -100)"), std::u16string::npos);
    EXPECT_NE(Peers::printed.find(u"Angle: (180, 0)"), std::u16string::npos);
    EXPECT_NE(Peers::printed.find(u"ViewDistance: (100)    Fov: (90)"), std::u16string::npos);
}

} // namespace gmcam_test
