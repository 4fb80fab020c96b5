#include "gr/gridcull.h"

#include "gr/geom_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A perspective view's pyramid in world space, built the way the transform snapshot builds
// it: the eye, the far corners (-r -u, +r -u, +r +u, -r +u) with r = up x forward and
// u = forward x r, sides from (1, 4, 0), (2, 1, 0), (3, 2, 0), (4, 3, 0), far plane (1, 2, 3).
struct Frustum {
    Coord4f planes[5];
    Coord3f points[5];
};

Coord3f Add(Coord3f a, Coord3f b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

Frustum MakeFrustum(Coord3f eye, Coord3f forward, Coord3f up, float far, float halfW, float halfH) {
    MathNormalize3(&forward);
    Coord3f r, u;
    MathCrossProduct(&r, up, forward);
    MathNormalize3(&r);
    MathCrossProduct(&u, forward, r);
    Frustum f;
    f.points[0] = eye;
    const Coord3f centre = Add(eye, forward, far);
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
        f.points[1 + i] = Add(Add(centre, r, sx[i] * halfW * far), u, sy[i] * halfH * far);
    const int sides[4][3] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}};
    for (int i = 0; i < 4; ++i)
        MathPlaneFromPoints(&f.planes[i], f.points[sides[i][0]], f.points[sides[i][1]],
                            f.points[sides[i][2]]);
    MathPlaneFromPoints(&f.planes[4], f.points[1], f.points[2], f.points[3]);
    return f;
}

// The fixture's normals must point out: the pyramid's centroid is inside every plane.
void CheckOutward(const Frustum& f) {
    Coord3f c = {0, 0, 0};
    for (const Coord3f& p : f.points)
        c = Add(c, p, 0.2f);
    for (const Coord4f& p : f.planes)
        ASSERT_LT(p.x * c.x + p.y * c.y + p.z * c.z + p.w, 0);
}

// The oracle: the footprint is the convex hull of the projected points; a row's cells are
// those of the hull's x-extent within the row's strip, in double precision.
struct P2 {
    double x, y;
};

std::vector<P2> Hull(const Frustum& f) {
    std::vector<P2> p;
    for (const Coord3f& q : f.points)
        p.push_back({q.x, q.y});
    std::sort(p.begin(), p.end(),
              [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](P2 o, P2 a, P2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<P2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

// The hull's x-extent within yLo <= y <= yHi; false when they do not meet. *vertexInside
// tells whether a hull vertex lies strictly inside the strip.
bool StripExtent(const std::vector<P2>& hull, double yLo, double yHi, double* x0, double* x1,
                 bool* vertexInside) {
    *x0 = 1e30;
    *x1 = -1e30;
    *vertexInside = false;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P2 a = hull[i], b = hull[(i + 1) % hull.size()];
        if (a.y >= yLo && a.y <= yHi) {
            *x0 = std::min(*x0, a.x);
            *x1 = std::max(*x1, a.x);
            *vertexInside = *vertexInside || (a.y > yLo && a.y < yHi);
        }
        for (double y : {yLo, yHi}) {
            if ((a.y - y) * (b.y - y) < 0) {
                const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                *x0 = std::min(*x0, x);
                *x1 = std::max(*x1, x);
            }
        }
    }
    return *x0 <= *x1;
}

struct Check {
    int rows = 0, exact = 0;
};

// Runs the culling over a window that reaches past the footprint on both sides and checks
// every row against the oracle.
void CheckAgainstOracle(const Frustum& f, Coord2f step, Check* check) {
    Rect2i bounds;
    GrCullGridLinesInFrustum(f.planes, f.points, step, {0, 0}, nullptr, &bounds);
    const GrCullRowRange range = {bounds.y0 - 3, bounds.y1 + 3};
    std::vector<GrCullRow> rows(size_t(range.max - range.min), GrCullRow{-77, 77});
    GrCullGridLinesInFrustum(f.planes, f.points, step, range, rows.data(), nullptr);
    const std::vector<P2> hull = Hull(f);
    for (int32_t r = range.min; r < range.max; ++r) {
        const GrCullRow got = rows[size_t(r - range.min)];
        if (r < bounds.y0 || r >= bounds.y1) {
            ASSERT_EQ(got.x0, 0) << r;
            ASSERT_EQ(got.x1, 0) << r;
            continue;
        }
        double x0, x1;
        bool vertexInside;
        ASSERT_TRUE(
            StripExtent(hull, double(r) * step.y, double(r + 1) * step.y, &x0, &x1, &vertexInside))
            << r;
        const double c0 = x0 / step.x, c1 = x1 / step.x;
        // Never less than the footprint, never more than its box.
        EXPECT_LE(got.x0, int32_t(std::floor(c0 + 1e-4))) << r;
        EXPECT_GE(got.x1, int32_t(std::ceil(c1 - 1e-4))) << r;
        EXPECT_GE(got.x0, bounds.x0) << r;
        EXPECT_LE(got.x1, bounds.x1) << r;
        ++check->rows;
        // A strip that holds no corner of the footprint is cut by one line on each side,
        // so its cells are exact (a cell boundary within rounding may go either way).
        if (!vertexInside) {
            const bool near0 = std::fabs(c0 - std::round(c0)) < 1e-3;
            const bool near1 = std::fabs(c1 - std::round(c1)) < 1e-3;
            if (!near0) {
                EXPECT_EQ(got.x0, int32_t(std::floor(c0))) << r;
            }
            if (!near1) {
                EXPECT_EQ(got.x1, int32_t(std::ceil(c1))) << r;
            }
            ++check->exact;
        }
    }
}

TEST(GrCullGridTest, LookingStraightDown) {
    // The footprint is the far square [-10, 10]^2.
    Frustum f = MakeFrustum({0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 100, 0.1f, 0.1f);
    CheckOutward(f);
    Coord3f lines[GR_CULL_MAX_LINE_COUNT];
    // Side planes all face up: only the two far edges across x give lines.
    ASSERT_EQ(IGrCullBuildLines(f.planes, f.points, lines), 2u);

    GrCullRow rows[10];
    for (GrCullRow& r : rows)
        r = {-77, 77};
    Rect2i bounds = {-77, -77, 77, 77};
    GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {-5, 5}, rows, &bounds);
    EXPECT_EQ(bounds.x0, -3);
    EXPECT_EQ(bounds.y0, -3);
    EXPECT_EQ(bounds.x1, 3);
    EXPECT_EQ(bounds.y1, 3);
    for (int r = -5; r < 5; ++r) {
        const GrCullRow want = (r >= -3 && r < 3) ? GrCullRow{-3, 3} : GrCullRow{0, 0};
        EXPECT_EQ(rows[r + 5].x0, want.x0) << r;
        EXPECT_EQ(rows[r + 5].x1, want.x1) << r;
    }

    // A window that begins inside the footprint and one wholly above it.
    GrCullRow two[2];
    GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {1, 3}, two, nullptr);
    EXPECT_EQ(two[0].x0, -3);
    EXPECT_EQ(two[1].x1, 3);
    GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {7, 9}, two, nullptr);
    EXPECT_EQ(two[0].x0, 0);
    EXPECT_EQ(two[1].x1, 0);
}

TEST(GrCullGridTest, LookingAcrossStoresEachLineOnce) {
    // Looking along +y from above the ground: the side planes are vertical, each the edge of
    // two faces, so the two side edges of each give the same line.
    Frustum f = MakeFrustum({0, 0, 10}, {0, 1, 0}, {0, 0, 1}, 100, 0.5f, 0.5f);
    CheckOutward(f);
    Coord3f lines[GR_CULL_MAX_LINE_COUNT];
    ASSERT_EQ(IGrCullBuildLines(f.planes, f.points, lines), 2u);
    // The triangle from the eye (0, 0) to (-50, 100) and (50, 100): the lines are its sides,
    // facing out.
    for (unsigned i = 0; i < 2; ++i) {
        const Coord3f& l = lines[i];
        EXPECT_LT(l.x * 0 + l.y * 50 + l.z, 0) << i; // a point inside
        EXPECT_NEAR(l.z, 0, 1e-4) << i;              // through the eye
    }
    Check check;
    CheckAgainstOracle(f, {7.3f, 5.9f}, &check);
    EXPECT_GT(check.exact, 10);
}

TEST(GrCullGridTest, RandomViewsAgreeWithTheOracle) {
    std::mt19937 gen(1234);
    std::uniform_real_distribution<float> u(-1, 1);
    Check check;
    for (int i = 0; i < 300; ++i) {
        const Coord3f eye = {u(gen) * 500, u(gen) * 500, 20 + (u(gen) + 1) * 150};
        // Forward anywhere from straight down to slightly upwards.
        Coord3f forward = {u(gen), u(gen), -0.2f + u(gen) * 1.0f};
        if (std::fabs(forward.x) + std::fabs(forward.y) < 0.05f)
            forward.x = 0.1f;
        const float far = 200 + (u(gen) + 1) * 500;
        const float halfW = 0.3f + (u(gen) + 1) * 0.4f,
                    halfH = halfW * (0.5f + (u(gen) + 1) * 0.3f);
        const Frustum f = MakeFrustum(eye, forward, {0, 0, 1}, far, halfW, halfH);
        CheckOutward(f);
        const Coord2f step = {5 + (u(gen) + 1) * 20, 5 + (u(gen) + 1) * 20};
        CheckAgainstOracle(f, step, &check);
        if (HasFailure())
            FAIL() << "view " << i;
    }
    // The comparison ran, and mostly on rows with an exact answer.
    EXPECT_GT(check.rows, 10000);
    EXPECT_GT(check.exact, check.rows / 2);
}

TEST(GrCullGridTest, BoundsOnlyAndTheCurrentView) {
    const Frustum f = MakeFrustum({0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 100, 0.1f, 0.1f);
    Rect2i bounds = {-77, -77, 77, 77};
    GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {5, 5}, nullptr, &bounds);
    EXPECT_EQ(bounds.x0, -3);
    EXPECT_EQ(bounds.y1, 3);

    // Without a view nothing is visible.
    GrCullSetFrustumProc(nullptr);
    GrCullRow rows[3] = {{1, 2}, {3, 4}, {5, 6}};
    GrCullGridLines({4, 4}, {-1, 2}, rows, &bounds);
    for (const GrCullRow& r : rows) {
        EXPECT_EQ(r.x0, 0);
        EXPECT_EQ(r.x1, 0);
    }
    EXPECT_EQ(bounds.x0, 0);
    EXPECT_EQ(bounds.x1, 0);

    // With one, the current view's frustum is used.
    static Frustum s_current;
    s_current = f;
    GrCullSetFrustumProc([](const Coord4f** planes, const Coord3f** points) {
        *planes = s_current.planes;
        *points = s_current.points;
        return true;
    });
    GrCullGridLines({4, 4}, {-1, 2}, rows, &bounds);
    GrCullSetFrustumProc(nullptr);
    for (const GrCullRow& r : rows) {
        EXPECT_EQ(r.x0, -3);
        EXPECT_EQ(r.x1, 3);
    }
    EXPECT_EQ(bounds.x0, -3);
    EXPECT_EQ(bounds.y0, -3);
}

TEST(GrCullGridDeathTest, ArgumentChecks) {
    const Frustum f = MakeFrustum({0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 100, 0.1f, 0.1f);
    GrCullRow rows[2];
    Rect2i bounds;
    EXPECT_DEATH(GrCullGridLinesInFrustum(f.planes, f.points, {0, 4}, {0, 2}, rows, &bounds),
                 GeomTestRegex("gridStep.x > 0"));
    EXPECT_DEATH(GrCullGridLinesInFrustum(f.planes, f.points, {4, -1}, {0, 2}, rows, &bounds),
                 GeomTestRegex("gridStep.y > 0"));
    EXPECT_DEATH(GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {0, 2}, nullptr, &bounds),
                 GeomTestRegex("horzLineData || (horzLineRange.min == horzLineRange.max)"));
    EXPECT_DEATH(GrCullGridLinesInFrustum(f.planes, f.points, {4, 4}, {0, 0}, nullptr, nullptr),
                 GeomTestRegex("horzLineData || overallBounds"));
    EXPECT_DEATH(GrCullGridLines({4, 4}, {0, 0}, nullptr, nullptr),
                 GeomTestRegex("horzLineData || overallBounds"));
}

} // namespace
