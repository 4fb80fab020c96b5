/*
 * Tests the ballistic arc of a projectile and the clock that decides when it lands. The arc tests
 * build a launch with Arc(), let AvProjArcFit choose the coefficients against a list of ground
 * points, then sample the result through AvProjArcPosition or AvProjArcOrient. Height along the
 * arc is start.z + vertical * t + arc * t * t with z growing downward, so a curve that bulges
 * upward has a negative vertical and a positive arc. The flight tests step an AvProjClock through
 * AvProjAdvance without making a projectile, and the last one checks that AvProjectileCreate turns
 * bad launches down.
 */
#include "agentview/avproj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The four zeros stand where AvProjArcFit writes the velocity and curve coefficients, so the
// values a test reads afterwards come from the fit.
AvProjArc Arc(const Coord3f& start, const Coord3f& end, float flightTime) {
    return {start, end, flightTime, 0, 0, 0, 0};
}

// Height relative to the launch point; a negative result is above it, because z grows downward.
float HeightAt(const AvProjArc& arc, float t) {
    return AvProjArcPosition(arc, t).z - arc.start.z;
}

TEST(AvProjArc, FlatGroundFollowsTheClosedForm) {
    // 500 units in 1 s over flat ground: v = 500 along (0.6, 0.8), g = 720, w = L - 720.
    const Coord3f ground[] = {{0, 0, 0}, {150, 200, 0}, {300, 400, 0}};
    AvProjArc arc = Arc({0, 0, 0}, {300, 400, 0}, 1.0f);
    ASSERT_TRUE(AvProjArcFit(&arc, ground, 3));
    EXPECT_FLOAT_EQ(arc.arc, 720.0f);
    EXPECT_FLOAT_EQ(arc.vertical, -720.0f);
    const struct {
        float t, x, y, z;
    } table[] = {{0, 0, 0, 0},           {0.25f, 75, 100, -135}, {0.5f, 150, 200, -180},
                 {0.75f, 225, 300, -135}, {1, 300, 400, 0}};
    // At t = 0.25 the height is -720 * 0.25 + 720 * 0.0625 = -180 + 45 = -135; at 0.5 it is -360 +
    // 180 = -180, the top of the curve.
    for (const auto& row : table) {
        Coord3f p = AvProjArcPosition(arc, row.t);
        EXPECT_NEAR(p.x, row.x, 1e-3f) << row.t;
        EXPECT_NEAR(p.y, row.y, 1e-3f) << row.t;
        EXPECT_NEAR(p.z, row.z, 1e-3f) << row.t;
    }
}

TEST(AvProjArc, LandsOnTheLowerOfTargetAndGround) {
    const struct {
        float groundEnd, targetZ, landing;
    } cases[] = {{40, 10, 10}, {-30, 10, -30}, {5, 5, 5}};
    for (const auto& c : cases) {
        // The arc ends at the numerically smaller height: ground 40 with target 10 lands at 10,
        // ground -30 with target 10 lands at -30. Starting at z = 20 checks that the start height
        // is carried through.
        const Coord3f ground[] = {{100, 50, 20}, {100, 150, 20 + c.groundEnd}};
        AvProjArc arc = Arc({100, 50, 20}, {100, 150, 20 + c.targetZ}, 2.0f);
        ASSERT_TRUE(AvProjArcFit(&arc, ground, 2)) << c.groundEnd;
        EXPECT_FLOAT_EQ(arc.arc, 720.0f);
        EXPECT_NEAR(HeightAt(arc, 2.0f), c.landing, 1e-3f) << c.groundEnd;
        EXPECT_NEAR(arc.velocityX, 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(arc.velocityY, 50.0f);
    }
}

TEST(AvProjArc, RaisesOverGroundAboveTheCurveOnlyForLongFlights) {
    // Heights grow downward: a point at -200 halfway stands above the default curve (-180).
    const Coord3f ground[] = {{0, 0, 0}, {250, 0, -200}, {500, 0, 0}};
    AvProjArc arc = Arc({0, 0, 0}, {500, 0, 0}, 1.0f);
    ASSERT_TRUE(AvProjArcFit(&arc, ground, 3));
    EXPECT_GT(arc.arc, 720.0f);
    // Landing at 0 after 1 s forces vertical = -arc, so the height halfway is -arc / 4, and
    // reaching -200 there takes an arc of 800.
    EXPECT_NEAR(HeightAt(arc, 0.5f), -200.0f, 1e-2f);
    EXPECT_NEAR(HeightAt(arc, 1.0f), 0.0f, 1e-2f);

    // A quarter second never raises the arc, whatever the ground.
    const Coord3f steep[] = {{0, 0, 0}, {250, 0, -4000}, {500, 0, 0}};
    AvProjArc quick = Arc({0, 0, 0}, {500, 0, 0}, 0.25f);
    ASSERT_TRUE(AvProjArcFit(&quick, steep, 3));
    EXPECT_FLOAT_EQ(quick.arc, 720.0f);
}

TEST(AvProjArc, RefusesArcsOutOfRangeAndBadGround) {
    const Coord3f flat[] = {{0, 0, 0}, {500, 0, 0}};
    const Coord3f tooHigh[] = {{0, 0, 0}, {250, 0, -1e6f}, {500, 0, 0}};
    const Coord3f nanPoint[] = {{0, 0, 0}, {NaN, 0, 0}};
    // Falling 20000 in 1 s with the default arc of 720 needs a vertical of 20000 - 720 = 19280.
    const Coord3f deepTarget[] = {{0, 0, 0}, {500, 0, 20000}};
    // The one ground point is the start itself, so the fit must fail although the end lies 500
    // units away.
    const Coord3f atStart[] = {{0, 0, 0}};
    const struct {
        const char* name;
        const Coord3f* ground;
        unsigned count;
        Coord3f end;
        float flightTime;
    } cases[] = {
        {"no ground", flat, 0, {500, 0, 0}, 1},
        {"end at start", flat, 2, {0, 0, 0}, 1},
        {"zero time", flat, 2, {500, 0, 0}, 0},
        {"negative time", flat, 2, {500, 0, 0}, -1},
        {"NaN time", flat, 2, {500, 0, 0}, NaN},
        {"g beyond limit leaves w too large", tooHigh, 3, {500, 0, 0}, 2},
        {"NaN ground", nanPoint, 2, {500, 0, 0}, 1},
        {"w beyond limit", deepTarget, 2, {500, 0, 20000}, 1},
        {"no horizontal speed", atStart, 1, {500, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        AvProjArc arc = Arc({0, 0, 0}, c.end, c.flightTime);
        EXPECT_FALSE(AvProjArcFit(&arc, c.ground, c.count)) << c.name;
    }
}

TEST(AvProjArc, OrientationIsFiniteAlongTheFlight) {
    const Coord3f ground[] = {{0, 0, 0}, {-300, 400, 50}};
    AvProjArc arc = Arc({0, 0, 0}, {-300, 400, 50}, 1.5f);
    ASSERT_TRUE(AvProjArcFit(&arc, ground, 2));
    for (float t : {0.0f, 0.3f, 0.75f, 1.5f}) {
        Coord3f forward, up;
        ASSERT_TRUE(AvProjArcOrient(arc, t, &forward, &up)) << t;
        // The model's axes form a rotation: its columns (side, forward, up) are unit vectors.
        float fz = arc.vertical + 2 * arc.arc * t;
        // fz is the derivative of the height, so len is the speed at t. The horizontal part is 500
        // units / 1.5 s = 333.3, which keeps len above zero even where fz changes sign.
        float len = std::sqrt(arc.velocityX * arc.velocityX + arc.velocityY * arc.velocityY +
                              fz * fz);
        EXPECT_NEAR(forward.y, arc.velocityY / len, 1e-5f) << t;
        EXPECT_NEAR(up.y, fz / len, 1e-5f) << t;
    }
    AvProjArc broken = arc;
    // An infinite coefficient makes the speed infinite, and no unit axes can be had from that.
    broken.arc = INF;
    Coord3f forward, up;
    EXPECT_FALSE(AvProjArcOrient(broken, 1.0f, &forward, &up));
}

TEST(AvProjFlight, ImpactTiming) {
    // Reaching the flight time exactly (0.5 + 0.5) still counts as flying; landing needs more.
    // Overshooting by 0.95 gives PROJ_LANDED and by 1.1 PROJ_LANDED_SILENT. Negative, NaN and
    // infinite steps leave elapsed as it was.
    const struct {
        float elapsed, dt, flightTime;
        AvProjPhase phase;
        float after;
    } cases[] = {
        {0, 0.5f, 1, PROJ_FLYING, 0.5f},
        {0.5f, 0.5f, 1, PROJ_FLYING, 1},
        {0.9f, 0.2f, 1, PROJ_LANDED, 1.1f},
        {0.9f, 1.05f, 1, PROJ_LANDED, 1.95f},
        {0.9f, 1.2f, 1, PROJ_LANDED_SILENT, 2.1f},
        {0.5f, -3, 1, PROJ_FLYING, 0.5f},
        {0.5f, NaN, 1, PROJ_FLYING, 0.5f},
        {0.5f, INF, 1, PROJ_FLYING, 0.5f},
    };
    for (const auto& c : cases) {
        // The clock is marked as already updated, and first starts out true, so the check below
        // fails unless AvProjAdvance writes false.
        AvProjClock clock{c.elapsed, true};
        bool first = true;
        EXPECT_EQ(AvProjAdvance(&clock, c.dt, c.flightTime, &first), c.phase)
            << c.elapsed << "+" << c.dt;
        EXPECT_FLOAT_EQ(clock.elapsed, c.after);
        EXPECT_FALSE(first);
    }
}

TEST(AvProjFlight, OnlyTheFirstUpdateIsFirstEvenWhenItTakesNoTime) {
    // The streak is attached on the first update only: a frame of no time (or a bad dt, taken
    // as none) must not make the next frame look like the first again.
    const struct {
        const char* name;
        float dts[3];
    } cases[] = {
        {"zero first", {0, 0.1f, 0.1f}},
        {"zero twice", {0, 0, 0.2f}},
        {"NaN first", {NaN, 0.2f, 0}},
        {"negative first", {-1, 0.3f, 0.1f}},
        {"plain", {0.1f, 0.1f, 0.1f}},
    };
    for (const auto& c : cases) {
        AvProjClock clock;
        unsigned firsts = 0;
        for (unsigned frame = 0; frame < 3; ++frame) {
            bool first = false;
            // The steps of a row add up to at most 0.4 of the 5 s flight, so the phase stays
            // PROJ_FLYING throughout.
            EXPECT_EQ(AvProjAdvance(&clock, c.dts[frame], 5, &first), PROJ_FLYING) << c.name;
            EXPECT_EQ(first, frame == 0) << c.name << " frame " << frame;
            firsts += first;
        }
        EXPECT_EQ(firsts, 1u) << c.name;
    }
}

TEST(AvProjFlight, CreateRefusesBadLaunches) {
    const struct {
        const char* name;
        Coord3f start, end;
        float flightTime;
    } cases[] = {
        {"11 units", {0, 0, 0}, {11, 0, 0}, 1},
        {"5001 units", {0, 0, 0}, {0, 5001, 0}, 1},
        {"zero time", {0, 0, 0}, {100, 0, 0}, 0},
        {"negative time", {0, 0, 0}, {100, 0, 0}, -2},
        {"NaN time", {0, 0, 0}, {100, 0, 0}, NaN},
        {"NaN start", {NaN, 0, 0}, {100, 0, 0}, 1},
        {"infinite end", {0, 0, 0}, {INF, 0, 0}, 1},
        {"NaN end height", {0, 0, 0}, {100, 0, NaN}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvProjectileCreate(u"/mem/none.mdl", c.start, c.end, c.flightTime), nullptr)
            << c.name;
    EXPECT_EQ(AvProjectileCreate(nullptr, {0, 0, 0}, {100, 0, 0}, 1), nullptr);
    // A refused launch must not stay behind in the count of active projectiles.
    EXPECT_EQ(AvProjectileActiveCount(), 0u);
    AvProjectileShutdown();
}

} // namespace
