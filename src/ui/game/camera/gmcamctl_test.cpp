/*
 * Runs the camera controllers against a small fake world and checks what each one writes into
 * CGmCamState. The controllers' calls out of the camera code land in a table of lambdas that read
 * and record static fields of one struct, so a test changes those fields, calls Update and
 * compares the rig's numbers. The tables must be installed and the statics cleared before a
 * controller is created, because some controllers already call out or change the rig on creation.
 * Heights run downward in the numbers: a point above the ground has a negative z, so 92 units up
 * is -92.
 */
#include "ui/game/camera/gmcamctl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace gmcamctl_test {

constexpr float PI = 3.14159265f;
// The rig uses this value for "not set yet" in its angles and points. The tests also put it in an
// input clock to mean that the input has not happened at all.
constexpr float INF = HUGE_VALF;

// Tests fill this by position in braces, so the field order is part of every initialiser:
// position, facing, height, flags, status, team.
struct FakeAgent {
    Coord3f pos;
    Coord2f facing;
    float height;
    uint32_t flags;
    uint32_t status;
    uint32_t team;
};

// The agents, the character and the camera object the controllers talk to.
struct World {
    // Everything here is static because the lambdas in the call tables capture nothing and so have
    // no object to reach through. The map is ordered, which makes a rectangle query report agents
    // in rising id order.
    static inline std::map<uint32_t, FakeAgent> agents;
    static inline std::vector<uint32_t> partners, fallbackPartners;
    static inline float sentGoal[2];
    static inline int goalsSent;
    static inline bool recentAction;
    static inline uint32_t swingPref;
    // Starts at -1, so a test can tell "not called" from the values 1 and 0 that the free camera
    // sends.
    static inline int budget;
    static inline std::vector<std::pair<uint32_t, bool>> modes;
    static inline int prints;
    static inline Coord3f cineCamera, cineLookAt;
    static inline float cineFov;
    static inline uint32_t cineFlags;
    static inline float characterGoal[2];

    // sentGoal keeps its old contents; goalsSent says whether a goal has arrived since the last
    // Reset, so check the count before reading the goal.
    static void Reset() {
        agents.clear();
        // Many expected numbers come from this agent: it stands at (1000, 2000), is 100 tall and
        // faces +y, so its heading is PI/2 and 0.92 of its height is a z of -92.
        agents[1] = {{1000, 2000, 0}, {0, 1}, 100, 0, 0, 1};
        partners.clear();
        fallbackPartners.clear();
        goalsSent = 0;
        recentAction = false;
        swingPref = 0;
        budget = -1;
        modes.clear();
        prints = 0;
        // The scripted camera stands 300 back along -y and 100 higher than the point it looks at,
        // because a smaller z is higher.
        cineCamera = {0, -300, -200};
        cineLookAt = {0, 0, -100};
        cineFov = 1.0f;
        cineFlags = 0;
        characterGoal[0] = 1;
        characterGoal[1] = 0;
    }
    // The pointer goes into the map's own node, so it ends when that agent is erased or the map is
    // cleared.
    static const FakeAgent* Find(uint32_t id) {
        const auto it = agents.find(id);
        return it == agents.end() ? nullptr : &it->second;
    }
};

constexpr GmCamCtlProcs s_world = {
    .AvValidate = [](uint32_t a) { return World::Find(a) != nullptr; },
    .AvGetPosition =
        [](uint32_t a, Coord3f* out) {
            // For an unknown id the output is left as it was and the result is false, so a
            // controller has to look at the result before it uses the position.
            const FakeAgent* f = World::Find(a);
            if (f)
                *out = f->pos;
            return f != nullptr;
        },
    .AvGetFacingVector =
        [](uint32_t a, Coord2f* out) {
            const FakeAgent* f = World::Find(a);
            if (f)
                *out = f->facing;
            return f != nullptr;
        },
    .AvGetViewHeight = [](uint32_t a) { return World::Find(a) ? World::Find(a)->height : 0.0f; },
    .AvGetAgentFlags = [](uint32_t a) { return World::Find(a) ? World::Find(a)->flags : 0u; },
    .AvGetStatus = [](uint32_t a) { return World::Find(a) ? World::Find(a)->status : 0u; },
    .AvQueryAgentsInRect =
        [](const Rect2f& r, uint32_t, CArray<uint32_t>* out) {
            // All four borders count as inside and height plays no part. The second argument is
            // ignored, so team or type filtering is left to the controller under test.
            for (const auto& [id, a] : World::agents)
                if (a.pos.x >= r.x0 && a.pos.x <= r.x1 && a.pos.y >= r.y0 && a.pos.y <= r.y1)
                    out->Add(id);
        },
    .AvEnumAgents =
        [](uint32_t categories, CArray<uint32_t>* out) {
            // Category 0x80 is answered from one list and any other value from the other, so a
            // test can fill the two searches separately.
            for (uint32_t id : categories == 0x80 ? World::partners : World::fallbackPartners)
                out->Add(id);
        },
    .AgentGetTeamToken = [](uint32_t a) { return World::Find(a) ? World::Find(a)->team : 0u; },
    .ControlledSetGoal =
        [](const float g[2]) {
            World::sentGoal[0] = g[0];
            World::sentGoal[1] = g[1];
            ++World::goalsSent;
        },
    .ControlledRecentAction = [] { return World::recentAction; },
    .MarkerGet =
        [](uint32_t, Coord2f* out) {
            *out = {500, 600};
            // Succeeds for any id and gives the same place, so a lookup that should not have
            // happened shows up as a look-at point at (500, 600).
            return true;
        },
    .MapSetTerrainBudget = [](uint32_t b) { World::budget = int(b); },
    .PrefGetFlag = [](uint32_t) { return World::swingPref; },
    .CinematicUpdate =
        [](float, Coord3f* camera, Coord3f* lookAt, float* fov, uint32_t* flags) {
            *camera = World::cineCamera;
            *lookAt = World::cineLookAt;
            *fov = World::cineFov;
            *flags = World::cineFlags;
        },
    .SetMode =
        [](uint32_t mode, bool on) {
            // Calls are appended, not overwritten, so a test sees how many there were and in what
            // order.
            World::modes.push_back({mode, on});
        },
    .PrintView = [](const CGmCamState&) { ++World::prints; },
};

// The rig's own map calls: no map, and the character's goal.
constexpr GmCamMapProcs s_noMap = {
    .GetAltitude = [](float, float, float) { return 0.0f; },
    .QueryLineOfSight = [](const Coord3f&, const Coord3f&, uint32_t, float*) { return false; },
    .QueryTerrainLine = [](const Coord3f&, const Coord3f&, CArray<Coord3f>*) {},
    .GetRect = [](float*) { return false; },
    .GetTerrainCells = [](uint32_t*, uint32_t*) { return false; },
    .GetTerrainHeight = [](uint32_t, uint32_t, float*) { return false; },
    .ControlledGetGoal =
        [](float g[2]) {
            // CGmCamState::YawMatchesGoal compares the yaw goal with the heading of this vector;
            // the (1, 0) set by World::Reset is heading 0.
            g[0] = World::characterGoal[0];
            g[1] = World::characterGoal[1];
        },
};

class GmCamCtlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        World::Reset();
        // The values behind GmCamCtl() outlive a controller and tests write to them, so each test
        // begins by resetting them.
        GmCamCtlResetStatics();
        GmCamCtlInstall(&s_world);
        GmCamMapInstall(&s_noMap);
        // A plain assignment, so it drops every other flag the state was built with. Without the
        // collision step the camera stays where yaw, pitch and distance put it.
        m_state.flags = GMCAM_FLAG_NO_COLLISION;
        m_state.sinceReset = 10;
    }
    void TearDown() override {
        // The statics are reset here as well as in SetUp, so that a value such as a changed
        // lookSensitivity does not reach tests outside this fixture.
        GmCamCtlInstall(nullptr);
        GmCamMapInstall(nullptr);
        GmCamCtlResetStatics();
    }
    // The new controller is created before the previous one is destroyed, and creation may already
    // write to m_state. The fixture owns the result; the returned pointer ends with the next call.
    CGmCamController* Make(uint32_t kind, uint32_t lookAt = 0) {
        m_ctl.reset(GmCamCreateController(kind, &m_state, 1, lookAt, 0));
        return m_ctl.get();
    }
    // Declared before the controller, so it is destroyed after it and outlives the object that
    // works on it.
    CGmCamState m_state;
    std::unique_ptr<CGmCamController> m_ctl;
};

TEST_F(GmCamCtlTest, ControllersWithoutAValidAgentLeaveTheRigAlone) {
    const uint32_t kinds[] = {GMCAM_KIND_FOLLOW, GMCAM_KIND_ORBIT, GMCAM_KIND_FREE,
                              GMCAM_KIND_SWING,  GMCAM_KIND_WALK,  GMCAM_KIND_FACING,
                              GMCAM_KIND_PAIR};
    for (uint32_t kind : kinds) {
        CGmCamState state;
        std::unique_ptr<CGmCamController> ctl(GmCamCreateController(kind, &state, 1, 0, 0));
        ASSERT_TRUE(ctl) << kind;
        // Read after creation, so that whatever the controller sets up on creation is not mistaken
        // for a change by Update.
        const float sinceReset = state.sinceReset, yaw = state.yaw;
        EXPECT_FALSE(ctl->Update(&state, 0.1f, 0)) << kind;
        EXPECT_FALSE(ctl->Update(&state, 0.1f, 99)) << kind; // no such view
        EXPECT_EQ(state.sinceReset, sinceReset) << kind;
        EXPECT_EQ(state.yaw, yaw) << kind;
        // A single smoothing step would have replaced this value, because a jump from an infinite
        // point snaps straight to the input. Finding it untouched shows that the rig was not
        // stepped.
        EXPECT_EQ(state.camera.current.x, INF) << kind;
    }
    CGmCamState state;
    // The count of kinds is one past the last valid kind and must give no controller.
    EXPECT_EQ(GmCamCreateController(GMCAM_KINDS, &state, 1, 0, 0), nullptr);
}

TEST_F(GmCamCtlTest, DragZoomSlowsDownOnlyWhenZoomingIn) {
    // The first row shows the factor 0.2 at a distance of 100: 100 - 750 * 10 * 0.2 = -1400.
    // Zooming out from the same place takes the full 7500.
    struct Case {
        uint32_t flags;
        Coord2f delta;
        float distGoal, out;
    } const cases[] = {
        {GMCAM_LOOK_DRAG_ZOOM, {0, 10}, 100, 100 - 750 * 10 * 0.2f},
        {GMCAM_LOOK_DRAG_ZOOM, {0, -10}, 100, 100 + 7500},
        {GMCAM_LOOK_DRAG_ZOOM, {0, 1}, 400, 400 - 750},                // factor 1 from 400 on
        {GMCAM_LOOK_DRAG_ZOOM, {5, 0}, 100, 100},                      // no vertical motion
        {GMCAM_LOOK_ROTATE | GMCAM_LOOK_DRAG_ZOOM, {0, 10}, 100, 100}, // rotation wins
    };
    for (const Case& c : cases) {
        CGmCamState state;
        // CGmCamState::Zoom clamps the goal to this range. With ordinary limits a result such as
        // -1400 would be cut off and the factor could not be checked.
        state.distMin = -1e6f;
        state.distMax = 1e6f;
        state.distGoal = c.distGoal;
        GmCamStandardLook(&state, c.flags, c.delta);
        EXPECT_NEAR(state.distGoal, c.out, 1e-2f) << c.delta.y << " from " << c.distGoal;
        // The zoom clock restarts exactly when the distance goal moved; the rows without movement
        // must leave it running.
        EXPECT_EQ(state.sinceZoom == 0, c.out != c.distGoal);
    }
    // Rotation: 0.08 degrees per unit, scaled by the sensitivity, applied at once.
    CGmCamState state;
    // A fresh state has an infinite yaw, so both angles get a finite start from which the turn can
    // be measured.
    state.yawGoal = state.yaw = 0;
    state.pitchGoal = 0;
    GmCamCtl().lookSensitivity = 2;
    GmCamStandardLook(&state, GMCAM_LOOK_ROTATE, {-100, 50});
    // 100 units at sensitivity 2 give about 0.279. Negative x raises the yaw and positive y lowers
    // the pitch. Update is not called, so the current angles changed within the look call itself.
    EXPECT_NEAR(state.yaw, 2 * 100 * 0.0013962634f, 1e-5f);
    EXPECT_NEAR(state.pitch, -2 * 50 * 0.0013962634f, 1e-5f);
}

TEST_F(GmCamCtlTest, WheelIntoFirstPersonAndOutAgain) {
    CGmCamController* ctl = Make(GMCAM_KIND_FOLLOW);
    m_state.distGoal = 118.75f;
    ctl->OnZoom(&m_state, 1);
    // The goal and the current distance both change inside OnZoom, before any Update, so entering
    // first person is a cut and not a glide.
    EXPECT_EQ(m_state.distGoal, 25);
    EXPECT_EQ(m_state.distance, 25);
    EXPECT_EQ(GmCamCtl().firstPerson, 1);
    EXPECT_EQ(World::goalsSent, 1);

    ASSERT_TRUE(ctl->Update(&m_state, 0.05f, 1));
    // First person narrows the range to 1..2, and the goal of 25 left by the wheel is then above
    // it and ends at 2.
    EXPECT_EQ(m_state.distMin, 1);
    EXPECT_EQ(m_state.distMax, 2);
    EXPECT_EQ(m_state.distGoal, 2);

    // Three notches out are gathered; the next frame leaves first person.
    for (int i = 0; i < 3; ++i)
        ctl->OnZoom(&m_state, -1);
    EXPECT_EQ(GmCamCtl().zoomOutSteps, 3);
    // Notches out are only counted here; the distance goal waits for the next Update.
    EXPECT_EQ(m_state.distGoal, 2);
    ASSERT_TRUE(ctl->Update(&m_state, 0.05f, 1));
    EXPECT_EQ(GmCamCtl().firstPerson, 0);
    EXPECT_EQ(GmCamCtl().zoomOutSteps, 0);
    EXPECT_EQ(m_state.distMin, 25);
    // With distMin back at 25 the goal of 2 is below the range, so the camera comes out at the
    // nearest normal distance.
    EXPECT_EQ(m_state.distGoal, 25);

    // Two notches decay at 0.5 per second and never get out.
    GmCamCtl().firstPerson = 1;
    // One call with -2 counts as two notches. A frame of one second takes off 0.5, which leaves
    // 1.5.
    ctl->OnZoom(&m_state, -2);
    ASSERT_TRUE(ctl->Update(&m_state, 1, 1));
    EXPECT_EQ(GmCamCtl().firstPerson, 1);
    EXPECT_NEAR(GmCamCtl().zoomOutSteps, 1.5f, 1e-6f);
}

TEST_F(GmCamCtlTest, SkillEffectsMoveTheLookAtPointAndLimits) {
    struct Case {
        uint32_t skill;
        Coord3f target;
        float distMin, distMax;
    } const cases[] = {
        {0, {1000, 2000, -92}, 25, 900},
        {GMCAM_SKILL_AHEAD, {1000, 2150, -180}, 400, 550},
        {GMCAM_SKILL_RAISED, {1000, 2000, -80}, 25, 900},
    };
    for (const Case& c : cases) {
        CGmCamState state;
        state.flags = GMCAM_FLAG_NO_COLLISION;
        std::unique_ptr<CGmCamController> ctl(
            GmCamCreateController(GMCAM_KIND_FOLLOW, &state, 1, 0, 0));
        ctl->OnBuffAdded(c.skill);
        // One frame is enough for an exact comparison: the look-at point of a fresh state is
        // infinite, so its first smoothing step copies the input.
        ASSERT_TRUE(ctl->Update(&state, 0.05f, 1));
        EXPECT_NEAR(state.target.current.x, c.target.x, 1e-3f) << c.skill;
        EXPECT_NEAR(state.target.current.y, c.target.y, 1e-3f) << c.skill;
        EXPECT_NEAR(state.target.current.z, c.target.z, 1e-3f) << c.skill;
        EXPECT_EQ(state.distMin, c.distMin);
        EXPECT_EQ(state.distMax, c.distMax);
        // Removing the effect restores the normal limits at once.
        ctl->OnBuffRemoved(c.skill);
        ASSERT_TRUE(ctl->Update(&state, 0.05f, 1));
        EXPECT_EQ(state.distMin, 25);
        EXPECT_EQ(state.distMax, 900);
    }
    // Agent flag 13 lowers the follow camera's look-at point to a third of the height.
    World::agents[1].flags = 1u << 13;
    CGmCamController* ctl = Make(GMCAM_KIND_FOLLOW);
    ASSERT_TRUE(ctl->Update(&m_state, 0.05f, 1));
    // The factor is 0.33 and not an exact third: 33.333 would miss this tolerance.
    EXPECT_NEAR(m_state.target.current.z, -33, 1e-3f);
}

TEST_F(GmCamCtlTest, FacingAndWalkCreepTowardTheMiddleDistance) {
    struct Case {
        uint32_t kind;
        float sinceInteract, sinceClickMove, sinceZoom, distGoal;
        float out;
    } const cases[] = {
        {GMCAM_KIND_FACING, 61, 60, INF, 400, 399.5f},
        {GMCAM_KIND_WALK, 61, 60, INF, 400, 399.5f},
        {GMCAM_KIND_FACING, 61, 60, INF, 275.2f, 275},
        {GMCAM_KIND_FACING, 59, 60, INF, 400, 400}, // interacted within the minute
        {GMCAM_KIND_FACING, 61, 59, INF, 400, 400}, // click-moved
        {GMCAM_KIND_WALK, 61, 60, 500, 400, 400},   // the user zoomed once
        {GMCAM_KIND_FACING, 61, 60, INF, 270, 270},
    };
    for (const Case& c : cases) {
        CGmCamState state;
        state.flags = GMCAM_FLAG_NO_COLLISION;
        // Set before creation, because the controller takes its starting distance goal from it.
        state.persistentDistance = c.distGoal;
        std::unique_ptr<CGmCamController> ctl(GmCamCreateController(c.kind, &state, 1, 0, 0));
        // The clocks are set after creation so that nothing the controller does on creation can
        // overwrite them.
        state.sinceInteract = c.sinceInteract;
        state.sinceClickMove = c.sinceClickMove;
        state.sinceZoom = c.sinceZoom;
        ASSERT_TRUE(ctl->Update(&state, 0.1f, 1));
        EXPECT_NEAR(state.distGoal, c.out, 1e-3f) << c.kind << " " << c.sinceInteract;
    }
}

TEST_F(GmCamCtlTest, SwingFreezesOnLookInputAndHoldsTension) {
    CGmCamController* ctl = Make(GMCAM_KIND_SWING);
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_NEAR(m_state.yawGoal, PI / 2, 1e-5f); // behind the facing (0, 1)
    // CGmCamState::Update takes any rate other than 6 as it is, so the value is there after one
    // frame instead of easing from 6.
    EXPECT_NEAR(m_state.tension, 0.7f, 1e-6f);

    // Look input: the yaw freezes at the current view direction once, tension 8.
    m_state.yawGoal = m_state.yaw = 0.3f;
    // The view runs from the camera to the look-at point along (0, -1), which is heading -PI/2.
    // The yaw of 0.3 matches neither this nor the facing, so the test can tell which source was
    // used.
    m_state.camera.current = {0, 0, -100};
    m_state.target.current = {0, -10, -100};
    m_state.sinceLook = 0;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_NEAR(m_state.yawGoal, -PI / 2, 1e-5f);
    EXPECT_EQ(m_state.tension, 8);
    m_state.yawGoal = 0.3f; // a held look does not freeze again
    m_state.sinceLook = 0.5f;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_NEAR(m_state.yawGoal, 0.3f, 1e-5f);

    // A second after the last input it swings back behind the character.
    m_state.sinceLook = 1.5f;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_NEAR(m_state.yawGoal, PI / 2, 1e-5f);
    EXPECT_NEAR(m_state.tension, 0.7f, 1e-6f);

    // The preference holds it too.
    World::swingPref = 1;
    // Five seconds without look input would have released the swing, so here the preference alone
    // holds it.
    m_state.sinceLook = 5;
    EXPECT_TRUE(GmCamSwingHeld(m_state));
}

TEST_F(GmCamCtlTest, FollowFacesTheLookAtAgent) {
    World::agents[2] = {{1000, 1000, 0}, {1, 0}, 50, 0, 0, 2};
    CGmCamController* ctl = Make(GMCAM_KIND_FOLLOW, 2);
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    // Agent 2 stands 1000 straight down the y axis from agent 1, so the direction (0, -1000) gives
    // -PI/2, opposite to the character's own facing.
    EXPECT_NEAR(m_state.yawGoal, -PI / 2, 1e-5f);
    EXPECT_NEAR(m_state.m_persistentAngle, -PI / 2, 1e-5f);
    EXPECT_EQ(m_state.tension, 3);
    // A look-at agent whose view is gone counts as none.
    World::agents.erase(2);
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    // If the rate asked for is the usual 6, the tension relaxes from 3 to 3.3 in this frame.
    EXPECT_NE(m_state.tension, 3);
}

TEST_F(GmCamCtlTest, FollowSteersTheCharacterWhenWalkingIsTheNewestInput) {
    struct Case {
        float sinceWalk, sinceLook;
        bool recentAction;
        int goalsSent;
        bool yawToFacing;
    } const cases[] = {
        {0.1f, 5, false, 1, false},
        {0.1f, 5, true, 1, true},
        {5, 0.1f, true, 0, false}, // looking is newer
    };
    for (const Case& c : cases) {
        // The goal counter adds up over calls, so each case needs a fresh world.
        World::Reset();
        World::recentAction = c.recentAction;
        CGmCamState state;
        state.flags = GMCAM_FLAG_NO_COLLISION;
        // A known start of 0. Left unset, the yaw goal could be filled from the facing, and the
        // first case could not tell that from steering.
        state.m_persistentAngle = 0;
        std::unique_ptr<CGmCamController> ctl(
            GmCamCreateController(GMCAM_KIND_FOLLOW, &state, 1, 0, 0));
        state.sinceWalk = c.sinceWalk;
        state.sinceLook = c.sinceLook;
        state.sinceClickMove = 10;
        ASSERT_TRUE(ctl->Update(&state, 0.1f, 1));
        EXPECT_EQ(World::goalsSent, c.goalsSent) << c.sinceWalk;
        // When nothing was sent, sentGoal holds an older value, so it is read only after the count
        // says there is one.
        if (c.goalsSent) {
            EXPECT_EQ(World::sentGoal[1], 1); // the facing
        }
        EXPECT_EQ(std::fabs(state.yawGoal - PI / 2) < 1e-5f, c.yawToFacing) << c.sinceWalk;
    }
}

TEST_F(GmCamCtlTest, CinematicCutsOrSmoothsAndEnds) {
    CGmCamController* ctl = Make(GMCAM_KIND_CINEMATIC);
    // Agent 0 is accepted here, unlike in the controllers that need a character: the script
    // supplies both points.
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 0));
    EXPECT_EQ(m_state.camera.current.y, -300);
    // The second camera is mirrored through the look-at point in the plane only: y goes from -300
    // to 300 while the height stays at -200.
    EXPECT_EQ(m_state.reverseCamera.current.y, 300);
    EXPECT_EQ(m_state.reverseCamera.current.z, -200);
    // The last input is stored along with the current point. The smooth frame below measures its
    // jump from it, and an unset one would make it snap.
    EXPECT_EQ(m_state.target.last.z, -100);
    EXPECT_EQ(m_state.fov, 1.0f);

    World::cineFlags = 0x2; // smooth
    World::cineFov = 2.0f;
    World::cineLookAt = {10, 0, -100};
    ASSERT_TRUE(ctl->Update(&m_state, 0.05f, 0));
    // 0.05 s at a rate of 10 covers half the way: 1 to 2 gives 1.5, and the look-at point goes
    // from 0 to 5.
    EXPECT_NEAR(m_state.fov, 1.5f, 1e-5f);
    EXPECT_EQ(m_state.fovGoal, 2.0f);
    EXPECT_NEAR(m_state.target.current.x, 5, 1e-4f);
    EXPECT_TRUE(World::modes.empty());

    // A script that gives no field of view keeps the current one; its end leaves the mode.
    World::cineFlags = 0x1;
    World::cineFov = 0;
    ASSERT_TRUE(ctl->Update(&m_state, 0.05f, 0));
    EXPECT_NEAR(m_state.fov, 1.5f, 1e-5f);
    ASSERT_EQ(World::modes.size(), 1u);
    EXPECT_EQ(World::modes[0].first, 0u);
    EXPECT_FALSE(World::modes[0].second);
}

TEST_F(GmCamCtlTest, FreeCameraFliesSpeedsUpAndPrintsOnce) {
    m_state.camera.current = {0, 0, -100};
    m_state.target.current = {100, 0, -100};
    m_state.pitch = m_state.pitchGoal = 0; // a level view: forward is +x
    CGmCamController* ctl = Make(GMCAM_KIND_FREE);
    // Creation alone sends the budget and sets both flag bits; OnDetach has to take back both.
    EXPECT_EQ(World::budget, 1);
    EXPECT_EQ(m_state.flags & 0x14, 0x14u);
    GmCamCtl().freeKeys = GMCAM_FREE_FORWARD | GMCAM_FREE_PRINT;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    // The point starts from the camera's place at x = 0, not from the old look-at point at 100,
    // and moves 50 * 0.1. At this frame length the smoothing factor is 1, so the output does not
    // lag.
    EXPECT_NEAR(m_state.target.current.x, 5, 1e-3f); // 50 per second along the view
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    // Speed grew by 1750 per second: 225 for the second frame.
    EXPECT_NEAR(m_state.target.current.x, 5 + 22.5f, 1e-3f);
    EXPECT_EQ(World::prints, 1);
    // The print key stays down from the earlier frames while the forward key is released, so the
    // count must stay at 1.
    GmCamCtl().freeKeys = GMCAM_FREE_PRINT;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_EQ(World::prints, 1);
    ctl->OnDetach(&m_state);
    EXPECT_EQ(World::budget, 0);
    EXPECT_EQ(m_state.flags & 0x14, 0u);
}

TEST_F(GmCamCtlTest, OrbitTurnsTheShortWayAndSinksOverTheDead) {
    m_state.camera.current = {0, 0, -100};
    m_state.target.current = {100, 0, -100}; // looking along +x; the facing is +y
    CGmCamController* ctl = Make(GMCAM_KIND_ORBIT);
    // In style 0 the pitch follows the distance; the look input further down switches to style 1,
    // where the pitch is the user's.
    EXPECT_EQ(m_state.style, 0);
    EXPECT_EQ(m_state.distGoal, 700);
    EXPECT_EQ(m_state.distMin, 150);
    EXPECT_EQ(m_state.flags & GMCAM_FLAG_PERSISTENT, 0u);
    // Only the change is checked, so the test does not depend on the yaw the controller started
    // with. The turn is positive because the facing lies at PI/2 and the view at 0.
    const float yaw0 = m_state.yawGoal;
    ASSERT_TRUE(ctl->Update(&m_state, 1, 1));
    EXPECT_NEAR(m_state.yawGoal - yaw0, 0.04f, 1e-5f);
    // A full second would allow 100 units, but the movement stops at -92 and does not overshoot.
    EXPECT_NEAR(m_state.heightGoal, -92, 1e-3f); // 100 per second toward -0.92 h
    World::agents[1].status = 0x10;
    ASSERT_TRUE(ctl->Update(&m_state, 0.5f, 1));
    // Half a second at 100 per second lowers the point by 50, from -92 to -42.
    EXPECT_NEAR(m_state.heightGoal, -42, 1e-3f);
    // The movement is zero, so the call itself ends the spin, however small the input.
    ctl->OnLook(&m_state, 0, {0, 0});
    EXPECT_EQ(m_state.style, 1);
    const float yaw1 = m_state.yawGoal;
    ASSERT_TRUE(ctl->Update(&m_state, 1, 1));
    EXPECT_EQ(m_state.yawGoal, yaw1); // stopped spinning
    ctl->OnDetach(&m_state);
    EXPECT_EQ(m_state.distMin, 25);
}

TEST_F(GmCamCtlTest, PairFramesTheCharacterAndItsPartner) {
    World::agents[5] = {{1000, 2400, 0}, {1, 0}, 100, 0, 0, 0x6e6f6e63};
    World::agents[6] = {{0, 0, 0}, {1, 0}, 100, 0, 0, 3};
    // Agent 6 comes first in the list but is not chosen. The midpoint checked below belongs to
    // agent 5, so the team decides and not the order.
    World::partners = {6, 5};
    CGmCamController* ctl = Make(GMCAM_KIND_PAIR);
    m_state.sinceWalk = 0.1f;
    m_state.sinceLook = 5;
    m_state.sinceClickMove = 5;
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_EQ(m_state.distMin, 600);
    EXPECT_EQ(m_state.distMax, 800);
    EXPECT_NEAR(m_state.target.current.y, 2200, 1e-2f); // half way
    // PI/2 is the heading from agent 1 to agent 5; the view is turned 11.5 degrees away from that
    // line.
    EXPECT_NEAR(m_state.yawGoal, PI / 2 - 0.20071286f, 1e-4f);
    // Without a partner the normal limits come back.
    World::partners.clear();
    ASSERT_TRUE(ctl->Update(&m_state, 0.1f, 1));
    EXPECT_EQ(m_state.distMin, 25);
    EXPECT_EQ(m_state.distMax, 900);
}

// An observed agent without a view is not a marker: no marker is looked up for it.
TEST_F(GmCamCtlTest, ObserverOfAnAgentWithoutAViewLooksUpNoMarker) {
    World::agents.clear();
    CGmCamState state;
    std::unique_ptr<CGmCamController> ctl(
        GmCamCreateController(GMCAM_KIND_OBSERVE, &state, 9, 0, 0));
    // The observer still runs and returns true for an id without a view, where the character
    // cameras return false.
    ASSERT_TRUE(ctl->Update(&state, 0.1f, 9));
    EXPECT_EQ(state.target.current.x, 0); // the fake's markers all lie at (500, 600)
    EXPECT_EQ(state.target.current.y, 0);
    ctl->OnDetach(&state);
}

TEST_F(GmCamCtlTest, AutomaticObserverAimsInEightDirections) {
    // The focus agent at the origin; an opposing group 1500 away at 30 degrees.
    World::agents.clear();
    World::agents[1] = {{0, 0, 0}, {1, 0}, 100, 0, 0, 1};
    const float a = 30 * PI / 180;
    World::agents[2] = {{1500 * std::cos(a), 1500 * std::sin(a), 0}, {1, 0}, 100, 0, 0, 2};
    World::agents[3] = {{1200, -1200, 0}, {1, 0}, 100, 0, 0, 1}; // own team: not counted
    CGmCamState state;
    // Set before creation so that the later check shows the controller clearing it: an observer's
    // turns and zooms must not be saved as the player's own.
    state.flags = GMCAM_FLAG_PERSISTENT;
    state.camera.current = {-500, 0, -300};
    state.target.current = {0, 0, -100};
    std::unique_ptr<CGmCamController> ctl(
        GmCamCreateController(GMCAM_KIND_OBSERVE_AUTO, &state, 1, 0, 0));
    EXPECT_EQ(state.distMin, 500);
    EXPECT_EQ(state.distMax, 2250);
    EXPECT_EQ(state.flags & 0xc, 0xcu);
    EXPECT_EQ(state.flags & GMCAM_FLAG_PERSISTENT, 0u);
    // The turn is measured from 0, and the old look input below keeps the user's hand out of this
    // frame.
    state.yawGoal = state.yaw = 0;
    state.sinceLook = 100;
    ASSERT_TRUE(ctl->Update(&state, 0.01f, 1));
    // P = c1 + 600 (cos 45, sin 45) with c1 = (0, 0, -100); seen from (-500, 0).
    const float px = 600 * std::cos(PI / 4), py = 600 * std::sin(PI / 4);
    const float yawTo = std::atan2(py, px + 500);
    EXPECT_NEAR(state.yawGoal, 0.01f * 1.01f * yawTo, 1e-4f);
    // This controller is tied to the agent it was created for; updating it with another one stops
    // on the assertion.
    EXPECT_DEATH(ctl->Update(&state, 0.01f, 2), "agent == m_agent");
}

} // namespace gmcamctl_test
