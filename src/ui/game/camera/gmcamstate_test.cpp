#include "ui/game/camera/gmcamstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace gmcamstate_test {

constexpr float PI = 3.14159265f;
constexpr float INF = HUGE_VALF;

// A map under the camera: a rectangle with a terrain grid of 96-unit cells, an altitude, a
// sight block and a terrain profile. Everything off by default: no map at all.
struct FakeMap {
    static inline bool hasRect = false;
    static inline float rect[4] = {0, 0, 0, 0};
    static inline uint32_t cellsX = 0, cellsY = 0;
    static inline std::function<float(uint32_t, uint32_t)> height;
    static inline float altitude = 0;
    static inline bool blocked = false;
    static inline float blockFraction = 1;
    static inline uint32_t sightFlags = 0;
    static inline int sightQueries = 0;
    static inline std::vector<Coord3f> profile;
    static inline int profileQueries = 0;
    static inline float goal[2] = {1, 0};

    static void Reset() {
        hasRect = false;
        cellsX = cellsY = 0;
        height = nullptr;
        altitude = 0;
        blocked = false;
        blockFraction = 1;
        sightFlags = 0;
        sightQueries = 0;
        profile.clear();
        profileQueries = 0;
        goal[0] = 1;
        goal[1] = 0;
    }
    // A map of n x n cells from (0, 0) with flat ground at z.
    static void Flat(uint32_t n, float z) {
        hasRect = true;
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = 96.0f * float(n);
        cellsX = cellsY = n;
        height = [z](uint32_t, uint32_t) { return z; };
    }
};

constexpr GmCamMapProcs s_fakeMap = {
    .GetAltitude = [](float, float, float) { return FakeMap::altitude; },
    .QueryLineOfSight =
        [](const Coord3f&, const Coord3f&, uint32_t flags, float* fraction) {
            ++FakeMap::sightQueries;
            FakeMap::sightFlags = flags;
            *fraction = FakeMap::blockFraction;
            return FakeMap::blocked;
        },
    .QueryTerrainLine =
        [](const Coord3f&, const Coord3f&, CArray<Coord3f>* out) {
            ++FakeMap::profileQueries;
            for (const Coord3f& v : FakeMap::profile)
                out->Add(v);
        },
    .GetRect =
        [](float r[4]) {
            for (int i = 0; i < 4; ++i)
                r[i] = FakeMap::rect[i];
            return FakeMap::hasRect;
        },
    .GetTerrainCells =
        [](uint32_t* x, uint32_t* y) {
            *x = FakeMap::cellsX;
            *y = FakeMap::cellsY;
            return FakeMap::cellsX > 0 && FakeMap::cellsY > 0;
        },
    .GetTerrainHeight =
        [](uint32_t x, uint32_t y, float* h) {
            if (!FakeMap::height || x > FakeMap::cellsX || y > FakeMap::cellsY)
                return false;
            *h = FakeMap::height(x, y);
            return true;
        },
    .ControlledGetGoal =
        [](float g[2]) {
            g[0] = FakeMap::goal[0];
            g[1] = FakeMap::goal[1];
        },
};

class GmCamStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeMap::Reset();
        GmCamMapInstall(&s_fakeMap);
    }
    void TearDown() override { GmCamMapInstall(nullptr); }

    // Runs frames until the current values have reached their goals.
    static void Settle(CGmCamState* cam, const Coord3f& lookAt, int frames = 200) {
        for (int i = 0; i < frames; ++i)
            cam->Update(0.1f, 6, lookAt, {1, 0}, GMCAM_DEFAULT_FOV);
    }
};

TEST(GmCamMath, AngleWrap) {
    struct Case {
        float in, out;
    } const cases[] = {
        {0, 0},
        {PI - 0.1f, PI - 0.1f},
        {PI + 0.5f, -PI + 0.5f},
        {-PI - 0.5f, PI - 0.5f},
        {2 * PI, 0},
        {7 * PI + 0.25f, -PI + 0.25f},
        {-7 * PI - 0.25f, PI - 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GmCamAngleWrap(c.in), c.out, 1e-4f) << c.in;
}

TEST(GmCamMath, ApproachesTakeTheShortWayAndClampTheStep) {
    struct Case {
        bool angle;
        float current, goal, rate, dt, out;
    } const cases[] = {
        {false, 0, 10, 6, 0.1f, 6},         {false, 0, 10, 6, 1, 10}, // a step never overshoots
        {false, 5, 10, 6, -1, 5},                                     // nor goes backwards
        {true, 3, -3, 10, 0.05f, 3.1416f}, // half way over the +pi/-pi seam
        {true, -3, 3, 10, 0.05f, -3.1416f}, {true, 0.5f, 1.5f, 10, 0.05f, 1.0f},
        {true, 3 * PI + 1, 1, 10, 1, 1},
    };
    for (const Case& c : cases) {
        const float got = c.angle ? GmCamAngleApproach(c.current, c.goal, c.rate, c.dt)
                                  : GmCamLinearApproach(c.current, c.goal, c.rate, c.dt);
        // Angles compare by their difference, which is near 0 on either side of the seam.
        EXPECT_NEAR(c.angle ? GmCamAngleWrap(got - c.out) : got - c.out, 0, 1e-3f)
            << c.current << " -> " << c.goal;
    }
}

TEST(GmCamMath, ReplaceNan) {
    Coord3f v{NAN, 2, NAN};
    MathVec3ReplaceNan(&v, -INF);
    EXPECT_EQ(v.x, -INF);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, -INF);
}

TEST(GmCamSmoothPoint, StepSnapsOnLargeJumpsAndLimitsSpeed) {
    struct Case {
        Coord3f start, input;
        float maxSpeed;
        bool allowSnap;
        Coord3f out;
    } const cases[] = {
        {{0, 0, 0}, {500, 0, 0}, INF, true, {500, 0, 0}},    // a jump of 500 snaps
        {{0, 0, 0}, {499, 0, 0}, INF, true, {249.5f, 0, 0}}, // below it, half way at k = 0.5
        {{0, 0, 0}, {600, 0, 0}, INF, false, {300, 0, 0}},
        {{0, 0, 0}, {0, 240, 320}, 100, true, {0, 6, 8}}, // 100 per second for 0.1 s
    };
    for (const Case& c : cases) {
        CGmCamSmoothPoint p{c.start, c.start};
        p.Step(0.1f, c.maxSpeed, 5, c.input, c.allowSnap);
        EXPECT_NEAR(p.current.x, c.out.x, 1e-3f);
        EXPECT_NEAR(p.current.y, c.out.y, 1e-3f);
        EXPECT_NEAR(p.current.z, c.out.z, 1e-3f);
        EXPECT_EQ(p.last.x, c.input.x);
    }
    // A reset point (all +inf) takes its first input at once.
    CGmCamSmoothPoint fresh{{INF, INF, INF}, {INF, INF, INF}};
    fresh.Step(0.01f, INF, 10, {1, 2, 3}, true);
    EXPECT_EQ(fresh.current.y, 2);
}

// One input that is not a number (a damaged map or a bad position) must not stay in the
// smoothed output: the next good input is taken at once.
TEST(GmCamSmoothPoint, ANanInputDoesNotStick) {
    const Coord3f bad{NAN, 0, 0}, good{10, 20, 30};
    for (const bool orbit : {false, true}) {
        CGmCamSmoothPoint p{{0, 0, 0}, {0, 0, 0}};
        for (const Coord3f& in : {bad, good}) {
            if (orbit)
                p.StepOrbit(0.05f, in, {0, 0, 100});
            else
                p.Step(0.05f, INF, 10, in, true);
        }
        EXPECT_EQ(p.current.x, good.x) << orbit;
        EXPECT_EQ(p.current.z, good.z) << orbit;
    }
}

TEST(GmCamSmoothPoint, OrbitKeepsTheRadiusAndSurvivesTheCentre) {
    const Coord3f center{0, 0, 0};
    CGmCamSmoothPoint p{{100, 0, 0}, {100, 0, 0}};
    p.StepOrbit(0.05f, {0, 100, 0}, center);
    EXPECT_NEAR(std::hypot(p.current.x, p.current.y), 100, 1e-2f);
    EXPECT_NEAR(std::atan2(p.current.y, p.current.x), PI / 4, 1e-3f);
    EXPECT_NEAR(p.current.z, 0, 1e-3f);

    // Across the seam it turns the short way: from 170 to -170 degrees through 180.
    const float a = 170 * PI / 180;
    CGmCamSmoothPoint s{{100 * std::cos(a), 100 * std::sin(a), 0}, {0, 0, 0}};
    s.last = s.current;
    s.StepOrbit(0.05f, {100 * std::cos(-a), 100 * std::sin(-a), 0}, center);
    EXPECT_NEAR(std::fabs(std::atan2(s.current.y, s.current.x)), PI, 1e-3f);

    // A point on the centre has no direction: the input is taken, never NaN.
    CGmCamSmoothPoint z{{0, 0, 0}, {0, 0, 0}};
    z.StepOrbit(0.05f, {10, 0, 0}, center);
    EXPECT_EQ(z.current.x, 10);

    CGmCamSmoothScalar v{0, 0};
    v.Step(0.05f, 8);
    EXPECT_FLOAT_EQ(v.value, 4);
    EXPECT_FLOAT_EQ(v.goal, 8);
}

TEST(GmCamSweep, SphereAgainstTriangle) {
    // A horizontal triangle at z = 0, its front facing up (smaller z).
    const Coord3f a{0, 96, 0}, b{96, 96, 0}, c{0, 0, 0};
    const Coord3f down{0, 0, 1};
    struct Case {
        Coord3f center;
        float maxDist;
        bool hit;
        float t;
    } const cases[] = {
        {{20, 60, -100}, 1000, true, 50},        // face: stops 50 above it
        {{20, 60, -100}, 50, false, 0},          // contact at maxDist does not count
        {{20, 60, -30}, 1000, false, 0},         // starts within the radius
        {{20, 60, 100}, 1000, false, 0},         // behind the triangle
        {{-30, 48, -100}, 1000, true, 100 - 40}, // edge x = 0 reached off the side
        {{-60, 48, -100}, 1000, false, 0},       // passes beside it
    };
    for (const Case& k : cases) {
        float t = -1;
        EXPECT_EQ(MathSweptSphereTriangle(k.center, 50, down, k.maxDist, a, b, c, &t), k.hit)
            << k.center.x << "," << k.center.z;
        if (k.hit) {
            EXPECT_NEAR(t, k.t, 1e-2f);
        }
    }
    // A degenerate or non-finite triangle never reports a contact.
    float t = 0;
    EXPECT_FALSE(MathSweptSphereTriangle({0, 0, -100}, 50, down, 1000, a, a, a, &t));
    EXPECT_FALSE(MathSweptSphereTriangle({0, 0, -100}, 50, down, 1000, a, b, {0, 0, NAN}, &t));
}

TEST_F(GmCamStateTest, PushOutKeepsTheCameraAboveTheTerrain) {
    FakeMap::Flat(10, 0);
    const float x1 = FakeMap::rect[2];
    struct Case {
        Coord3f p;
        float z;
    } const cases[] = {
        {{300, 300, -20}, -50},   // too close: lifted to 50 above the ground
        {{300, 300, 40}, -50},    // under the ground
        {{300, 300, -300}, -300}, // clear already
        {{x1, 300, -20}, -20},    // on the far edge: off the map
        {{-1, 300, -20}, -20},    {{300, NAN, -20}, -20},
        {{10, 10, -20}, -50}, // near a corner: clamped cell ranges
    };
    for (const Case& c : cases) {
        const Coord3f out = GmCamTerrainPushOut(c.p, 50);
        EXPECT_NEAR(out.z, c.z, 1e-2f) << c.p.x << "," << c.p.z;
        EXPECT_EQ(out.x, c.p.x);
    }
    // No rectangle, no terrain, or heights that are not numbers leave it alone.
    FakeMap::cellsX = 0;
    EXPECT_EQ(GmCamTerrainPushOut({300, 300, -20}, 50).z, -20);
    FakeMap::Flat(10, NAN);
    EXPECT_EQ(GmCamTerrainPushOut({300, 300, -20}, 50).z, -20);
    FakeMap::hasRect = false;
    EXPECT_EQ(GmCamTerrainPushOut({300, 300, -20}, 50).z, -20);
}

TEST_F(GmCamStateTest, PitchForDistanceFollowsTheCurve) {
    CGmCamState cam;
    EXPECT_EQ(cam.PitchForDistance(cam.distNear), cam.pitchNear);
    EXPECT_EQ(cam.PitchForDistance(cam.distFar), cam.pitchFar);
    EXPECT_EQ(cam.PitchForDistance(0), cam.pitchNear);
    EXPECT_EQ(cam.PitchForDistance(5000), cam.pitchFar);
    // It rises fastest near the character.
    const float p100 = cam.PitchForDistance(100), p500 = cam.PitchForDistance(500);
    EXPECT_GT(p100, cam.pitchNear);
    EXPECT_GT(p500, p100);
    EXPECT_GT(p100 - cam.pitchNear, cam.pitchFar - p500);
}

TEST_F(GmCamStateTest, GoalEdits) {
    CGmCamState cam;
    cam.yawGoal = 3;
    cam.yaw = 3;
    cam.RotateYaw(0.5f, false);
    EXPECT_NEAR(cam.yawGoal, 3.5f - 2 * PI, 1e-5f);
    EXPECT_NEAR(cam.yaw, 3 - 2 * PI, 1e-5f); // unwrapped next to its goal
    EXPECT_EQ(cam.m_persistentAngle, INF);   // not persistent

    cam.flags |= GMCAM_FLAG_PERSISTENT;
    cam.RotateYaw(-0.5f, true);
    EXPECT_NEAR(cam.yaw, 3, 1e-5f);
    EXPECT_EQ(cam.m_persistentAngle, cam.yawGoal);

    cam.style = 0;
    cam.RotatePitch(2, false);
    EXPECT_EQ(cam.style, 1);
    EXPECT_NEAR(cam.pitchGoal, 0.9424779f, 1e-6f);
    EXPECT_EQ(cam.pitch, 0);
    cam.RotatePitch(-5, true);
    EXPECT_NEAR(cam.pitch, -0.9424779f, 1e-6f);

    cam.Zoom(-1000, false);
    EXPECT_EQ(cam.distGoal, cam.distMin);
    EXPECT_EQ(cam.persistentDistance, cam.distMin);
    EXPECT_EQ(cam.distance, 400);
    cam.Zoom(5000, true);
    EXPECT_EQ(cam.distance, cam.distMax);

    cam.SetYawGoalToDirection({0, -1});
    EXPECT_NEAR(cam.yawGoal, -PI / 2, 1e-5f);
    EXPECT_NEAR(cam.m_persistentAngle, -PI / 2, 1e-5f);
}

// A facing that is not a number (a bad agent or character direction) must not leave the
// camera's heading without a value for good.
TEST_F(GmCamStateTest, AFacingThatIsNotANumberDoesNotStick) {
    CGmCamState cam;
    cam.flags = GMCAM_FLAG_NO_COLLISION;
    cam.SetYawGoalToDirection({0, 1});
    cam.SetYawGoalToDirection({NAN, 1});
    EXPECT_NEAR(cam.yawGoal, PI / 2, 1e-5f); // ignored
    cam.yaw = NAN;
    cam.Update(0.05f, 6, {0, 0, -200}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_NEAR(cam.yaw, PI / 2, 1e-5f); // taken from the goal, as for an unset heading
    EXPECT_TRUE(std::isfinite(cam.camera.current.x));
}

TEST_F(GmCamStateTest, YawMatchesTheCharactersGoalWithinOneDegree) {
    struct Case {
        float yawGoal, goalAngle;
        bool match;
    } const cases[] = {
        {0.5f, 0.5f, true},
        {0.5f, 0.5f + 0.017f, true},
        {0.5f, 0.5f + 0.02f, false},
        {PI - 0.005f, -PI + 0.005f, true}, // across the seam
        {1, -1, false},
    };
    CGmCamState cam;
    for (const Case& c : cases) {
        cam.yawGoal = c.yawGoal;
        FakeMap::goal[0] = std::cos(c.goalAngle);
        FakeMap::goal[1] = std::sin(c.goalAngle);
        EXPECT_EQ(cam.YawMatchesGoal(), c.match) << c.yawGoal << " " << c.goalAngle;
    }
}

TEST_F(GmCamStateTest, ResetKeepsGoalsButForgetsTheView) {
    CGmCamState cam;
    Settle(&cam, {0, 0, -100}, 3);
    cam.flags = GMCAM_FLAG_FREE_LOOK | GMCAM_FLAG_PERSISTENT;
    cam.distGoal = 300;
    cam.tension = 2;
    cam.heightGoal = -50;
    cam.Reset();
    EXPECT_EQ(cam.flags, uint32_t(GMCAM_FLAG_PERSISTENT));
    EXPECT_EQ(cam.yaw, INF);
    EXPECT_EQ(cam.m_persistentAngle, INF);
    EXPECT_EQ(cam.tension, 6);
    EXPECT_EQ(cam.sinceReset, 0);
    EXPECT_EQ(cam.heightGoal, 0);
    EXPECT_EQ(cam.distGoal, 300);
    EXPECT_EQ(cam.camera.current.x, INF);
    EXPECT_EQ(cam.target.last.z, INF);
    EXPECT_FLOAT_EQ(cam.fov, GMCAM_DEFAULT_FOV);
}

TEST_F(GmCamStateTest, FirstUpdateTakesTheFacingAndPlacesTheCamera) {
    CGmCamState cam;
    cam.flags = GMCAM_FLAG_NO_COLLISION;
    cam.pitch = cam.pitchGoal = 0.5f;
    cam.Update(0.05f, 6, {1000, 2000, -100}, {0, 1}, 1.0f);
    EXPECT_NEAR(cam.yawGoal, PI / 2, 1e-5f);
    EXPECT_NEAR(cam.yaw, PI / 2, 1e-5f);
    EXPECT_NEAR(cam.m_persistentAngle, PI / 2, 1e-5f);
    // Behind the character (facing +y) and above it, 400 away.
    const Coord3f& c = cam.camera.current;
    EXPECT_NEAR(c.x, 1000, 1e-2f);
    EXPECT_NEAR(c.y, 2000 - 400 * std::cos(0.5f), 1e-2f);
    EXPECT_NEAR(c.z, -100 - 400 * std::sin(0.5f), 1e-2f);
    const Coord3f& r = cam.reverseCamera.current;
    EXPECT_NEAR(r.y, 2000 + 400 * std::cos(0.5f), 1e-2f);
    EXPECT_NEAR(r.z, c.z, 1e-2f);
    EXPECT_EQ(cam.target.current.z, -100);
    EXPECT_NEAR(cam.fov, GMCAM_DEFAULT_FOV + (1.0f - GMCAM_DEFAULT_FOV) * 0.5f, 1e-5f);
    EXPECT_EQ(cam.fovGoal, 1.0f);
    EXPECT_FLOAT_EQ(cam.sinceReset, 0.05f);
    EXPECT_EQ(cam.sinceWalk, INF);
}

TEST_F(GmCamStateTest, DistanceGoalsAndStyles) {
    struct Case {
        int32_t style;
        float pitch, distGoal;
        float distance; // after settling
    } const cases[] = {
        {1, -0.5f, 400, 60 / std::sin(0.5f)}, // below the look-at point: within 60 of its height
        {1, -0.9f, 30, 30},                   // but never closer than distMin
        {1, 0.3f, 2000, 900},                 // goals clamped to the limits
        {1, 0.3f, 5, 25},
        {0, 0.3f, 900, 900},
    };
    for (const Case& c : cases) {
        CGmCamState cam;
        cam.flags = GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_NO_TERRAIN;
        cam.style = c.style;
        cam.pitch = cam.pitchGoal = c.pitch;
        cam.distGoal = c.distGoal;
        Settle(&cam, {0, 0, -1000});
        EXPECT_NEAR(cam.distance, c.distance, 0.1f) << c.style << " " << c.pitch;
        if (c.style == 0) {
            EXPECT_NEAR(cam.pitch, cam.pitchFar, 1e-4f);
        }
    }
}

TEST_F(GmCamStateTest, FloorKeepsTheRigAboveZMinus20) {
    struct Case {
        float lookZ, pitch;
        float targetZ, cameraZ;
    } const cases[] = {
        {-5, 0.3f, -20, -20 - 100 * std::sin(0.3f)},     // look-at point raised to -20
        {-200, 0.3f, -200, -200 - 100 * std::sin(0.3f)}, // nothing to do
        // A camera that would end at z = -10 lifts the whole rig by 10.
        {-20, -std::asin(10.0f / 100), -30, -20},
    };
    for (const Case& c : cases) {
        CGmCamState cam;
        cam.flags = GMCAM_FLAG_NO_COLLISION | GMCAM_FLAG_NO_TERRAIN;
        cam.pitch = cam.pitchGoal = c.pitch;
        cam.distance = cam.distGoal = 100;
        cam.Update(0.05f, 6, {0, 0, c.lookZ}, {1, 0}, GMCAM_DEFAULT_FOV);
        EXPECT_NEAR(cam.target.current.z, c.targetZ, 1e-3f) << c.lookZ;
        EXPECT_NEAR(cam.camera.current.z, c.cameraZ, 1e-3f) << c.lookZ;
    }
}

TEST_F(GmCamStateTest, TensionRelaxesBackToSix) {
    CGmCamState cam;
    cam.flags = GMCAM_FLAG_NO_COLLISION;
    cam.Update(0.1f, 0.2f, {0, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_FLOAT_EQ(cam.tension, 0.2f);
    float expected = 0.2f;
    for (int i = 0; i < 3; ++i) {
        cam.Update(0.1f, 6, {0, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
        expected += (6 - expected) * 0.1f;
        EXPECT_NEAR(cam.tension, expected, 1e-5f);
    }
    // The tension is the rate of the approaches.
    cam.distGoal = 500;
    const float before = cam.distance;
    cam.Update(0.1f, 2, {0, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_NEAR(cam.distance, before + (500 - before) * 0.2f, 1e-3f);
}

TEST_F(GmCamStateTest, TargetSnapsOnAJumpAndSmoothsOtherwise) {
    CGmCamState cam;
    cam.flags = GMCAM_FLAG_NO_COLLISION;
    cam.Update(0.05f, 6, {0, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
    cam.Update(0.05f, 6, {100, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_NEAR(cam.target.current.x, 50, 1e-3f);
    cam.Update(0.05f, 6, {700, 0, -100}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_EQ(cam.target.current.x, 700);
}

TEST_F(GmCamStateTest, SightCollisionShortensTheCameraAboveMinimumDistance) {
    FakeMap::blocked = true;
    FakeMap::blockFraction = 0.25f;
    struct Case {
        uint32_t flags;
        float distance;
        int queries;
        float cameraDistance;
    } const cases[] = {
        {0, 400, 1, 100},
        {0, 55, 0, 55}, // close enough: no collision
        {GMCAM_FLAG_NO_COLLISION, 400, 0, 400},
    };
    for (const Case& c : cases) {
        FakeMap::sightQueries = 0;
        CGmCamState cam;
        cam.flags = c.flags | GMCAM_FLAG_NO_TERRAIN;
        cam.pitch = cam.pitchGoal = 0.2f;
        cam.distance = cam.distGoal = c.distance;
        cam.Update(0.05f, 6, {0, 0, -500}, {1, 0}, GMCAM_DEFAULT_FOV);
        EXPECT_EQ(FakeMap::sightQueries, c.queries);
        const Coord3f& p = cam.camera.current;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + (p.z + 500) * (p.z + 500)), c.cameraDistance,
                    1e-2f);
        if (c.queries) {
            EXPECT_EQ(FakeMap::sightFlags, 4u);
        }
    }
}

TEST_F(GmCamStateTest, PushOutFollowsTheSightCollision) {
    FakeMap::Flat(20, -480);
    CGmCamState cam;
    cam.pitch = cam.pitchGoal = 0.01f;
    cam.flags = GMCAM_FLAG_NO_TERRAIN;
    cam.Update(0.05f, 6, {960, 960, -500}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_NEAR(cam.camera.current.z, -530, 1e-2f); // 50 above the ground at -480
}

TEST_F(GmCamStateTest, GroundClampKeepsTheCameraAHundredAboveTheAltitude) {
    FakeMap::altitude = -150;
    struct Case {
        uint32_t flags;
        float cameraZ;
        int profiles; // terrain pitch on both sides only without either flag
    } const cases[] = {
        {GMCAM_FLAG_ABOVE_GROUND, -250, 0},
        {GMCAM_FLAG_ABOVE_GROUND | GMCAM_FLAG_NO_TERRAIN, -200, 0},
        {0, -200, 2},
    };
    for (const Case& c : cases) {
        FakeMap::profileQueries = 0;
        CGmCamState cam;
        cam.flags = c.flags | GMCAM_FLAG_NO_COLLISION;
        cam.pitch = cam.pitchGoal = 0;
        cam.distance = cam.distGoal = 100;
        cam.Update(0.05f, 6, {0, 0, -200}, {1, 0}, GMCAM_DEFAULT_FOV);
        EXPECT_NEAR(cam.camera.current.z, c.cameraZ, 1e-3f) << c.flags;
        EXPECT_NEAR(cam.reverseCamera.current.z, c.cameraZ, 1e-3f) << c.flags;
        EXPECT_EQ(FakeMap::profileQueries, c.profiles) << c.flags;
    }
}

// An altitude that is not a number (a damaged terrain) clamps nothing.
TEST_F(GmCamStateTest, GroundClampIgnoresAnAltitudeThatIsNotANumber) {
    FakeMap::altitude = NAN;
    CGmCamState cam;
    cam.flags = GMCAM_FLAG_ABOVE_GROUND | GMCAM_FLAG_NO_COLLISION;
    cam.pitch = cam.pitchGoal = 0;
    cam.distance = cam.distGoal = 100;
    cam.Update(0.05f, 6, {0, 0, -200}, {1, 0}, GMCAM_DEFAULT_FOV);
    EXPECT_EQ(cam.camera.current.z, -200);
    EXPECT_EQ(cam.reverseCamera.current.z, -200);
}

// Profiles are given from the look-at point (0, 0, -100) toward the camera along -x.
TEST_F(GmCamStateTest, TerrainPitchLiftsTheCameraOverTheProfile) {
    const Coord3f T{0, 0, -100};
    struct Case {
        const char* name;
        std::vector<Coord3f> profile;
        float pitchIn;
        bool changed;
        float pitchOut;
    } const cases[] = {
        {"flat ground far below",
         {{0, 0, 0}, {-100, 0, 0}, {-300, 0, 0}, {-500, 0, 0}},
         0.1f,
         false,
         0.1f},
        // A ridge 200 above the look-at point at 100 out: slope (-200 - 10) / 100 before the
        // camera's circle.
        {"ridge inside the circle",
         {{0, 0, 0}, {-100, 0, -300}, {-500, 0, 0}},
         0.1f,
         true,
         std::atan(2.1f)},
        {"too few vertices", {{0, 0, 0}}, 0.1f, false, 0.1f},
        // A profile that turns back toward the look-at point is not trusted.
        {"vertices coming back", {{0, 0, 0}, {-390, 0, 0}, {-100, 0, -590}}, 0.1f, false, 0.1f},
    };
    for (const Case& c : cases) {
        FakeMap::profile = c.profile;
        CGmCamState cam;
        const float out = cam.TerrainPitch({1, 0}, c.pitchIn, 400, T);
        EXPECT_EQ(out != c.pitchIn, c.changed) << c.name;
        EXPECT_NEAR(out, c.pitchOut, 1e-3f) << c.name;
    }
    CGmCamState cam;
    EXPECT_EQ(cam.TerrainPitch({0, 0}, 0.3f, 400, T), 0.3f);
    EXPECT_EQ(cam.TerrainSlope({1, 0}, -0.3f, 0, T), -0.3f);
}

TEST_F(GmCamStateTest, TerrainSlopeMeetsTheCircleOnTheCrossingSegment) {
    // Flat ground at relative height 0 until 350, then a wall rising to 400 above at 450: the
    // camera line of slope -0.1 is crossed by the segment between them, inside the circle.
    const Coord3f T{0, 0, 0};
    FakeMap::profile = {{0, 0, 0}, {-350, 0, 0}, {-450, 0, -400}};
    CGmCamState cam;
    const float D = 400;
    const float s = cam.TerrainSlope({1, 0}, -0.1f, D, T);
    // The profile segment with the clearance: h = m r + b through (350, -35) and (450, -445).
    const float m = (-445.0f + 35) / 100, b = -445 - m * 450;
    const float r =
        (-2 * m * b + std::sqrt(4 * m * m * b * b - 4 * (m * m + 1) * (b * b - D * D))) /
        (2 * (m * m + 1));
    EXPECT_NEAR(s, (m * r + b) / r, 1e-3f);
    EXPECT_LT(s, -0.1f);
}

} // namespace gmcamstate_test
