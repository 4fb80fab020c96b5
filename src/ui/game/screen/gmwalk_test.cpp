#include "ui/game/screen/gmwalk.h"

#include "ui/game/camera/gmcam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace gmwalk_test {

constexpr uint32_t PLAYER = 3, AGENT = 7;
constexpr float TOL = 0.01f; // the normalisation uses an approximate reciprocal square root

struct Walk {
    float x, y, distance, forward, side;
    bool report;
};

// The character, the camera, the map and the key map that walking talks to, and what it sent.
struct World {
    static inline uint32_t now;
    static inline bool valid;
    static inline AgentPoint pos;
    static inline float goal[2];
    static inline Coord3f motion;
    static inline uint32_t moveFlag;
    static inline Coord3f view;
    static inline bool freeLook;
    static inline bool rayHits;
    static inline Coord3f hit;
    static inline uint32_t hitPlane;
    static inline bool hasStartPoint;
    static inline std::map<uint32_t, std::vector<uint32_t>> keyMap;
    static inline std::set<uint32_t> osDown;

    static inline std::vector<Walk> walks;
    static inline std::vector<AgentPoint> points, mapPoints, cursors;
    static inline std::vector<float> turnRates;
    static inline int reports, goalsSet, walkNotes;
    static inline std::vector<std::pair<uint32_t, bool>> modes;
    static inline std::vector<uint32_t> timersSet, timersKilled;
    static inline std::vector<std::pair<uint32_t, uint32_t>> hotkeys;

    static void Reset() {
        now = 1000;
        valid = true;
        pos = {0, 0, 0, 0};
        goal[0] = 1;
        goal[1] = 0;
        motion = {0, 0, 0};
        moveFlag = 0;
        view = {0, 1, -0.5f};
        freeLook = false;
        rayHits = true;
        hit = {50, 60, 0};
        hitPlane = 2;
        hasStartPoint = true;
        keyMap.clear();
        osDown.clear();
        ClearSent();
    }
    static void ClearSent() {
        walks.clear();
        points.clear();
        mapPoints.clear();
        cursors.clear();
        turnRates.clear();
        reports = goalsSet = walkNotes = 0;
        modes.clear();
        timersSet.clear();
        timersKilled.clear();
        hotkeys.clear();
    }
};

constexpr GmWalkProcs s_world = {
    .TimeGetClockMs = [] { return World::now; },
    .PlayerGetAgent = [](uint32_t player) { return player == PLAYER ? AGENT : 0u; },
    .AvValidate = [](uint32_t agent) { return agent == AGENT && World::valid; },
    .AvGetMotionVector = [](uint32_t, Coord3f* out) { *out = World::motion; },
    .AvSelectShowTargetCursor = [](const AgentPoint& p) { World::cursors.push_back(p); },
    .AgentGetPosition = [](AgentPoint* out, uint32_t) { *out = World::pos; },
    .ControlledGetGoal =
        [](float goal[2]) {
            goal[0] = World::goal[0];
            goal[1] = World::goal[1];
        },
    .ControlledSetGoal =
        [](const float goal[2]) {
            World::goal[0] = goal[0];
            World::goal[1] = goal[1];
            ++World::goalsSet;
        },
    .ControlledGetMoveFlag = [] { return World::moveFlag; },
    .WalkInDirection =
        [](const float dir[2], float distance, float forward, float side, bool report) {
            World::walks.push_back({dir[0], dir[1], distance, forward, side, report});
        },
    .WalkToPoint = [](const AgentPoint& p) { World::points.push_back(p); },
    .SetTurnRate = [](float rate) { World::turnRates.push_back(rate); },
    .ReportPosition = [] { ++World::reports; },
    .SendMapPoint = [](const AgentPoint& p) { World::mapPoints.push_back(p); },
    .ScreenToWorld =
        [](float x, float y, bool far) {
            return far ? Coord3f{x, y, 100} : Coord3f{x, y, 0};
        },
    .MapIntersectRay =
        [](const Coord3f&, const Coord3f&, Coord3f* hit, uint32_t* plane) {
            *hit = World::hit;
            *plane = World::hitPlane;
            return World::rayHits;
        },
    .MapGetStartPoint =
        [](uint32_t index, Coord2f* out) {
            *out = {100.0f + float(index), 200};
            return World::hasStartPoint;
        },
    .CamGetViewDirection = [](Coord3f* dir) { *dir = World::view; },
    .CamSetMode =
        [](uint32_t mode, bool on) {
            World::modes.push_back({mode, on});
        },
    .CamIsFreeLook = [] { return World::freeLook; },
    .CamNoteWalkInput = [] { ++World::walkNotes; },
    .EventSetTimer =
        [](float seconds, EventHandler handler, uint32_t param) {
            EXPECT_FLOAT_EQ(seconds, 0.2f);
            EXPECT_EQ(handler, GmWalkDoubleTapExpired);
            World::timersSet.push_back(param);
        },
    .EventKillTimer = [](EventHandler, uint32_t param) { World::timersKilled.push_back(param); },
    .FrameEnumOsKeys =
        [](uint32_t key, unsigned* index, uint32_t* osKey) {
            const std::vector<uint32_t>& keys = World::keyMap[key];
            if (*index >= keys.size())
                return false;
            *osKey = keys[*index];
            ++*index;
            return true;
        },
    .FrameKeyIsDown = [](uint32_t osKey) { return World::osDown.count(osKey) != 0; },
    .FrameRegisterHotkey =
        [](uint32_t frame, uint32_t key, uint32_t flags) {
            EXPECT_EQ(flags, 4u);
            World::hotkeys.push_back({frame, key});
        },
};

class GmWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        World::Reset();
        GmWalkInstall(&s_world);
        GmWalkClearState();
        GmWalkSetPlayer(PLAYER);
    }
    void TearDown() override {
        GmWalkInstall(nullptr);
        GmWalkClearState();
    }
    static void Down(uint32_t key) {
        bool handled = false;
        GmWalkKeyDown(key, &handled);
        EXPECT_TRUE(handled) << key;
    }
    static void Up(uint32_t key) {
        bool handled = false;
        GmWalkKeyUp(key, &handled);
        EXPECT_TRUE(handled) << key;
    }
    static void Tick(uint32_t ms, float seconds = 0.016f) {
        World::now += ms;
        GmWalkUpdate(seconds);
    }
    static void FireTimer(uint32_t code) {
        const EventTimerPayload payload = {code, 0.2f};
        GmWalkDoubleTapExpired(nullptr, &payload);
    }
    static bool ModeSet(uint32_t mode, bool on) {
        for (const auto& m : World::modes)
            if (m.first == mode && m.second == on)
                return true;
        return false;
    }
};

// Holding forward sends one move, again only when the character nears the goal, and releasing
// the key stops the character with a position report.
TEST_F(GmWalkTest, HeldForwardSendsOnlyWhenTheGoalIsNear) {
    Down(GMWALK_KEY_FORWARD);
    Tick(16);
    ASSERT_EQ(World::walks.size(), 1u);
    const Walk& w = World::walks[0];
    EXPECT_NEAR(w.x, 0, TOL);
    EXPECT_NEAR(w.y, 1, TOL);
    EXPECT_EQ(w.distance, 768);
    EXPECT_EQ(w.forward, 1);
    EXPECT_EQ(w.side, 0);
    EXPECT_TRUE(w.report);
    // The first update faces where the camera looks.
    EXPECT_NEAR(World::goal[0], 0, TOL);
    EXPECT_NEAR(World::goal[1], 1, TOL);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_WALK, true));

    for (int i = 0; i < 20; ++i)
        Tick(100);
    EXPECT_EQ(World::walks.size(), 1u) << "a held key must not flood the server";

    World::pos.y = 600; // within 256 of the goal
    Tick(16);
    ASSERT_EQ(World::walks.size(), 2u);
    EXPECT_TRUE(World::walks[1].report);

    Up(GMWALK_KEY_FORWARD);
    Tick(16);
    EXPECT_EQ(World::reports, 1);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_WALK, false));
    World::ClearSent();
    Tick(16);
    Tick(16);
    EXPECT_EQ(World::reports, 0);
    EXPECT_TRUE(World::modes.empty());
}

// A change of facing while walking turns the character locally at once and is reported only
// when it is large enough for the time since the last report.
TEST_F(GmWalkTest, FacingChangesAreReportedByAgeAndSize) {
    struct Case {
        float radians;
        uint32_t elapsedMs;
        size_t walks;
        bool report;
    } cases[] = {
        {0.0316f, 30, 0, false},  // too soon even for a local turn
        {0.0316f, 100, 1, false}, // local turn only
        {0.0316f, 300, 1, false}, // small for a report before 500 ms
        {1.0472f, 300, 1, true},  // 60 degrees is large
        {0.0316f, 600, 1, true},  // from 500 ms small changes are reported
        {0.01f, 600, 0, false},   // below the finest threshold
    };
    for (const Case& c : cases) {
        SetUp();
        Down(GMWALK_KEY_FORWARD);
        Tick(16);
        ASSERT_EQ(World::walks.size(), 1u);
        World::ClearSent();
        const float angle = 1.5707964f + c.radians;
        World::goal[0] = std::cos(angle);
        World::goal[1] = std::sin(angle);
        Tick(c.elapsedMs);
        ASSERT_EQ(World::walks.size(), c.walks) << c.radians << " after " << c.elapsedMs;
        if (c.walks) {
            EXPECT_EQ(World::walks[0].report, c.report) << c.radians << " after " << c.elapsedMs;
            EXPECT_NEAR(World::walks[0].x, std::cos(angle), TOL);
        }
        TearDown();
    }
}

// Which keys are held gives the movement kind and the direction (the camera looks along +y,
// so the character's right is +x).
TEST_F(GmWalkTest, HeldKeysGiveKindAndDirection) {
    const float d = 0.4472136f, e = 0.8944272f, h = 0.7071068f;
    struct Case {
        std::vector<uint32_t> keys;
        uint32_t buttons; // held with the right button; the left one is pressed first
        float forward, side, x, y;
    } cases[] = {
        {{GMWALK_KEY_FORWARD}, 0, 1, 0, 0, 1},
        {{GMWALK_KEY_BACKWARD}, 0, -1, 0, 0, -1},
        {{GMWALK_KEY_STRAFE_LEFT}, 0, 0, -1, -1, 0},
        {{GMWALK_KEY_STRAFE_RIGHT}, 0, 0, 1, 1, 0},
        {{GMWALK_KEY_FORWARD, GMWALK_KEY_STRAFE_RIGHT}, 0, 1, 1, d, e},
        {{GMWALK_KEY_BACKWARD, GMWALK_KEY_STRAFE_LEFT}, 0, -1, -1, -h, -h},
        {{GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT}, 0, 0, 1, 1, 0},
        {{GMWALK_KEY_FORWARD, GMWALK_KEY_BACKWARD}, 0, -1, 0, 0, -1},
        {{GMWALK_KEY_AUTORUN}, 0, 1, 0, 0, 1},
        {{GMWALK_KEY_AUTORUN, GMWALK_KEY_BACKWARD}, 0, -1, 0, 0, -1},
        // With the right button the turn keys strafe; both buttons walk forward.
        {{GMWALK_KEY_TURN_LEFT}, GMWALK_BUTTON_RIGHT, 0, -1, -1, 0},
        {{GMWALK_KEY_TURN_RIGHT, GMWALK_KEY_STRAFE_RIGHT}, GMWALK_BUTTON_RIGHT, 0, 2, 1, 0},
        {{}, GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.buttons & GMWALK_BUTTON_LEFT)
            GmWalkLeftDown();
        GmWalkSetButtons(c.buttons, true);
        for (uint32_t key : c.keys)
            Down(key);
        Tick(16);
        ASSERT_EQ(World::walks.size(), 1u) << c.keys.size() << " keys, buttons " << c.buttons;
        const Walk& w = World::walks[0];
        EXPECT_EQ(w.forward, c.forward) << c.keys[0];
        EXPECT_EQ(w.side, c.side) << c.keys[0];
        EXPECT_NEAR(w.x, c.x, TOL) << c.keys[0];
        EXPECT_NEAR(w.y, c.y, TOL) << c.keys[0];
        EXPECT_TRUE(World::turnRates.empty());
        TearDown();
    }
    // The toggle key twice, and keys walking does not know, move nothing.
    SetUp();
    Down(GMWALK_KEY_AUTORUN);
    Down(GMWALK_KEY_AUTORUN);
    bool handled = true;
    GmWalkKeyDown(175, &handled);
    EXPECT_FALSE(handled);
    GmWalkKeyUp(GMWALK_KEY_AUTORUN, &handled);
    EXPECT_FALSE(handled);
    Tick(16);
    EXPECT_TRUE(World::walks.empty());
}

// Forward pressed twice within the double-tap window starts auto-run; not after the window ran
// out, and never without double-tap mode.
TEST_F(GmWalkTest, ForwardDoubleTapStartsAutoRun) {
    struct Case {
        uint32_t doubleTap;
        bool expireBetween;
        bool autoRun;
    } cases[] = {{1, false, true}, {1, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SetUp();
        GmWalkSetDoubleTap(c.doubleTap);
        Down(GMWALK_KEY_FORWARD);
        Up(GMWALK_KEY_FORWARD);
        if (c.expireBetween) {
            ASSERT_EQ(World::timersSet, std::vector<uint32_t>{GMWALK_STATE_FORWARD});
            FireTimer(GMWALK_STATE_FORWARD);
        }
        Down(GMWALK_KEY_FORWARD);
        Up(GMWALK_KEY_FORWARD);
        Tick(16);
        EXPECT_EQ(World::walks.size(), c.autoRun ? 1u : 0u) << c.doubleTap << c.expireBetween;
        EXPECT_EQ(World::timersKilled.size(), c.autoRun ? 1u : 0u);
        if (c.autoRun) {
            GmWalkCancelAutoRun();
            Tick(16);
            EXPECT_EQ(World::reports, 1);
        }
        TearDown();
    }
}

// Backward twice within the window, or the turn-around key, turns the character to face the
// camera with a short step and keeps the walk camera on for 500 ms.
TEST_F(GmWalkTest, TurnAroundFacesTheCamera) {
    for (bool byDoubleTap : {true, false}) {
        SetUp();
        if (byDoubleTap) {
            GmWalkSetDoubleTap(1);
            Down(GMWALK_KEY_BACKWARD);
            Up(GMWALK_KEY_BACKWARD);
            Down(GMWALK_KEY_BACKWARD);
            EXPECT_EQ(World::timersKilled, std::vector<uint32_t>{GMWALK_STATE_BACKWARD});
        } else {
            Down(GMWALK_KEY_TURN_AROUND);
        }
        Tick(16);
        ASSERT_EQ(World::walks.size(), 1u) << byDoubleTap;
        const Walk& w = World::walks[0];
        EXPECT_NEAR(w.x, 0, TOL);
        EXPECT_NEAR(w.y, -1, TOL);
        EXPECT_EQ(w.distance, 2.0f);
        EXPECT_EQ(w.forward, 1);
        EXPECT_NEAR(World::goal[1], -1, TOL);
        EXPECT_TRUE(World::turnRates.empty()); // the rate sent is already 0
        EXPECT_EQ(World::modes, (std::vector<std::pair<uint32_t, bool>>{{GMCAM_MODE_WALK, true}}));
        TearDown();
    }
    // A held mouse button keeps the character from turning around.
    SetUp();
    GmWalkSetButtons(GMWALK_BUTTON_MIDDLE, true);
    Down(GMWALK_KEY_TURN_AROUND);
    Tick(16);
    EXPECT_TRUE(World::walks.empty());
}

// Releasing one of a pair of keys makes the other active again when any key bound to it is
// still down.
TEST_F(GmWalkTest, KeyUpRestoresAHeldOpposite) {
    struct Case {
        std::set<uint32_t> down;
        size_t walks;
    } cases[] = {{{21}, 2}, {{20}, 2}, {{22}, 1}, {{}, 1}};
    for (const Case& c : cases) {
        SetUp();
        World::keyMap[GMWALK_KEY_STRAFE_LEFT] = {20, 21};
        World::keyMap[GMWALK_KEY_STRAFE_RIGHT] = {22};
        Down(GMWALK_KEY_STRAFE_LEFT);
        Down(GMWALK_KEY_STRAFE_RIGHT);
        Tick(16);
        World::osDown = c.down;
        Up(GMWALK_KEY_STRAFE_RIGHT);
        Tick(16);
        ASSERT_EQ(World::walks.size(), c.walks) << c.down.size();
        if (c.walks == 2)
            EXPECT_EQ(World::walks[1].side, -1);
        else
            EXPECT_EQ(World::reports, 1);
        TearDown();
    }
}

// A turn key while walking turns slowly at first and at full speed after a second; turning in
// place runs at full speed at once.
TEST_F(GmWalkTest, TurnRampsUpWhileWalking) {
    Down(GMWALK_KEY_FORWARD);
    Down(GMWALK_KEY_TURN_LEFT);
    for (int i = 0; i < 6; ++i)
        Tick(250, 0.25f);
    EXPECT_EQ(World::walkNotes, 1);
    ASSERT_EQ(World::turnRates.size(), 4u);
    EXPECT_FLOAT_EQ(World::turnRates[0], 0.425f);
    EXPECT_FLOAT_EQ(World::turnRates[1], 0.565f);
    EXPECT_FLOAT_EQ(World::turnRates[2], 0.752f);
    EXPECT_FLOAT_EQ(World::turnRates[3], 1.0f);
    // The first update turned the facing left of the camera's +y by the ramped rate.
    Up(GMWALK_KEY_TURN_LEFT);
    World::ClearSent();
    Tick(16);
    EXPECT_EQ(World::turnRates, std::vector<float>{0});
    EXPECT_EQ(World::walks.size(), 1u) << "ending a turn resends the walk";

    SetUp();
    World::goal[0] = 0;
    World::goal[1] = 1;
    Down(GMWALK_KEY_TURN_RIGHT);
    Tick(100, 0.1f);
    EXPECT_EQ(World::turnRates, std::vector<float>{-1});
    const float angle = 1.5707964f - 0.1f * 2.0943952f;
    EXPECT_NEAR(World::goal[0], std::cos(angle), 1e-4f);
    EXPECT_NEAR(World::goal[1], std::sin(angle), 1e-4f);
}

// A turn key alone does nothing while the character moves by itself.
TEST_F(GmWalkTest, NoTurnWhileTheCharacterMovesByItself) {
    struct Case {
        Coord3f motion;
        uint32_t moveFlag;
        bool turns;
    } cases[] = {
        {{0, 0, 0}, 0, true},
        {{5, 0, 0}, 0, false},
        {{0, 0, 0.5f}, 0, false},
        {{0, 0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        World::motion = c.motion;
        World::moveFlag = c.moveFlag;
        Down(GMWALK_KEY_TURN_LEFT);
        Tick(16);
        EXPECT_EQ(World::turnRates.size(), c.turns ? 1u : 0u) << c.moveFlag;
        EXPECT_EQ(World::goalsSet, c.turns ? 1 : 0);
        TearDown();
    }
}

// A click walks to the ground point; held for 750 ms it walks toward the pointer, re-aimed
// every 100 ms, until the right button stops it facing the camera's direction.
TEST_F(GmWalkTest, ClickThenHoldWalksTowardThePointer) {
    GmWalkClickMove({100, 200});
    ASSERT_EQ(World::points.size(), 1u);
    EXPECT_EQ(World::points[0].x, 50);
    EXPECT_EQ(World::points[0].y, 60);
    EXPECT_EQ(World::points[0].plane, 2u);
    EXPECT_EQ(World::cursors.size(), 1u);
    GmWalkClickMove({100, 200});
    EXPECT_EQ(World::points.size(), 1u) << "the same point is not sent again";

    Tick(749);
    EXPECT_TRUE(World::walks.empty());
    Tick(1);
    ASSERT_EQ(World::walks.size(), 1u);
    EXPECT_NEAR(World::walks[0].x, 50 / std::sqrt(6100.0f), TOL);
    EXPECT_NEAR(World::walks[0].y, 60 / std::sqrt(6100.0f), TOL);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_FACING, true));
    World::hit = {-50, 60, 0};
    Tick(99);
    EXPECT_EQ(World::walks.size(), 1u);
    Tick(1);
    ASSERT_EQ(World::walks.size(), 2u);
    EXPECT_LT(World::walks[1].x, 0);

    GmWalkSetButtons(GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT, true);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_FACING, false));
    EXPECT_EQ(World::reports, 1);
    EXPECT_NEAR(World::goal[1], 1, TOL);

    // A ray that meets nothing leaves the character alone.
    SetUp();
    World::rayHits = false;
    GmWalkClickMove({100, 200});
    Tick(800);
    EXPECT_TRUE(World::points.empty());
    EXPECT_TRUE(World::cursors.empty());
    EXPECT_TRUE(World::walks.empty());
}

// A left press while another button is held arms the walk only after the pointer moves and the
// other button is released; releasing the left button ends it.
TEST_F(GmWalkTest, MouseWalkNeedsAMoveAndEndsOnRelease) {
    GmWalkSetButtons(GMWALK_BUTTON_MIDDLE, true);
    GmWalkLeftDown();
    Tick(1000);
    EXPECT_TRUE(World::walks.empty());
    GmWalkMouseMove({10, 10});
    GmWalkSetButtons(GMWALK_BUTTON_LEFT, false);
    Tick(749);
    EXPECT_TRUE(World::walks.empty());
    Tick(1);
    EXPECT_EQ(World::walks.size(), 1u);
    GmWalkLeftUp();
    EXPECT_TRUE(ModeSet(GMCAM_MODE_FACING, false));
    EXPECT_EQ(World::reports, 1);
}

// The analog vector walks relative to the camera, no faster than every 16 ms, and a zero
// vector stops the character; a vector that is not finite counts as zero.
TEST_F(GmWalkTest, AnalogWalksRelativeToTheCamera) {
    World::view = {1, 0, 0};
    GmWalkSetAnalog(0, 1); // straight ahead: along the view
    Tick(16);
    ASSERT_EQ(World::walks.size(), 1u);
    EXPECT_NEAR(World::walks[0].x, 1, TOL);
    EXPECT_NEAR(World::walks[0].y, 0, TOL);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_SWING, true));
    GmWalkSetAnalog(1, 0); // to the right of the view
    Tick(15);
    EXPECT_EQ(World::walks.size(), 1u);
    Tick(1);
    ASSERT_EQ(World::walks.size(), 2u);
    EXPECT_NEAR(World::walks[1].x, 0, TOL);
    EXPECT_NEAR(World::walks[1].y, -1, TOL);
    GmWalkSetAnalog(0, 0);
    Tick(16);
    EXPECT_TRUE(ModeSet(GMCAM_MODE_SWING, false));
    EXPECT_EQ(World::reports, 1);
    EXPECT_NEAR(World::goal[0], 1, TOL);

    SetUp();
    GmWalkSetAnalog(NAN, INFINITY);
    Tick(16);
    EXPECT_TRUE(World::walks.empty());
    EXPECT_TRUE(World::modes.empty());
}

// Without a player, or while the player has no valid view, keys are kept but nothing is sent;
// the mouse and point operations do nothing.
TEST_F(GmWalkTest, NothingWithoutAPlayerOrView) {
    for (bool withPlayer : {false, true}) {
        SetUp();
        if (!withPlayer)
            GmWalkReset();
        World::valid = withPlayer ? false : true;
        Down(GMWALK_KEY_FORWARD);
        Tick(16);
        GmWalkClickMove({1, 2});
        GmWalkToPoint({5, 6, 0, 0});
        GmWalkSendMousePoint({1, 2});
        GmWalkSendStartPoint(0);
        Tick(1000);
        EXPECT_TRUE(World::walks.empty());
        const size_t pointsSent = withPlayer ? 2u : 0u; // the click and the point move
        EXPECT_EQ(World::points.size(), pointsSent);
        EXPECT_EQ(World::mapPoints.size(), withPlayer ? 2u : 0u);
        TearDown();
    }
    // The view arriving later lets the held key walk.
    SetUp();
    World::valid = false;
    Down(GMWALK_KEY_FORWARD);
    Tick(16);
    World::valid = true;
    Tick(16);
    EXPECT_EQ(World::walks.size(), 1u);
}

// Suspending and walking to a point record the held keys without sending until the next
// walking input.
TEST_F(GmWalkTest, SuspendSendsNothingUntilTheNextInput) {
    Down(GMWALK_KEY_AUTORUN);
    Down(GMWALK_KEY_STRAFE_LEFT);
    GmWalkSuspend();
    Tick(16);
    Tick(500);
    EXPECT_TRUE(World::walks.empty());
    EXPECT_EQ(World::reports, 0);
    Down(GMWALK_KEY_STRAFE_LEFT); // a handled key ends the suspension; auto-run stays off
    Tick(500);
    ASSERT_EQ(World::walks.size(), 1u);
    EXPECT_EQ(World::walks[0].forward, 0);

    SetUp();
    Down(GMWALK_KEY_FORWARD);
    GmWalkToPoint({5, 6, 1, 0});
    Tick(16);
    EXPECT_TRUE(World::walks.empty());
    ASSERT_EQ(World::points.size(), 1u);
    EXPECT_EQ(World::points[0].plane, 1u);
}

TEST_F(GmWalkTest, ResetSwitchesTheWalkingCameraModesOff) {
    struct Case {
        uint32_t mode;
        void (*engage)();
    } cases[] = {
        {GMCAM_MODE_WALK, [] { GmWalkKeyDown(GMWALK_KEY_FORWARD, nullptr); }},
        {GMCAM_MODE_SWING, [] { GmWalkSetAnalog(0, 1); }},
        {GMCAM_MODE_FACING, [] { GmWalkClickMove({1, 1}); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.engage();
        Tick(800);
        ASSERT_TRUE(ModeSet(c.mode, true)) << c.mode;
        World::ClearSent();
        GmWalkReset();
        EXPECT_EQ(World::modes, (std::vector<std::pair<uint32_t, bool>>{{c.mode, false}}));
        Tick(16);
        EXPECT_TRUE(World::walks.empty());
        TearDown();
    }
}

TEST_F(GmWalkTest, HotkeysAndGameMasterPoints) {
    GmWalkRegisterHotkeys(9);
    const std::vector<std::pair<uint32_t, uint32_t>> keys = {
        {9, 145}, {9, 146}, {9, 162}, {9, 163}, {9, 172}, {9, 177}, {9, 173}, {9, 183}};
    EXPECT_EQ(World::hotkeys, keys);

    GmWalkSendStartPoint(4);
    GmWalkSendMousePoint({1, 2});
    World::hasStartPoint = false;
    World::rayHits = false;
    GmWalkSendStartPoint(5);
    GmWalkSendMousePoint({1, 2});
    ASSERT_EQ(World::mapPoints.size(), 2u);
    EXPECT_EQ(World::mapPoints[0].x, 104);
    EXPECT_EQ(World::mapPoints[0].plane, 0u);
    EXPECT_EQ(World::mapPoints[1].x, 50);
    EXPECT_EQ(World::mapPoints[1].plane, 2u);
}

} // namespace gmwalk_test
