/*
 * Checks the matrix stacks and the transform snapshot through their public functions, against
 * numbers worked out by hand and against Eigen as an independent reference in double precision.
 * The fixture gives each test an identity matrix on every stack and takes it away again, so a test
 * must balance its own pushes. Snapshot tests also create a device first, then set projection and
 * view, and only then ask for the snapshot, because it freezes the matrices current at that
 * moment. Death tests run their statement in a child process, so the stacks they overfill leave
 * the parent's untouched.
 */
#include "gr/xform.h"

#include "gr/gr_test_util.h"
#include "gr/gridcull.h"

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Mat4 = Eigen::Matrix4d;

// A GrMatrix stores three rows with the translation in column 3. Starting from the identity
// supplies the missing row (0, 0, 0, 1), which makes the result invertible as a 4x4.
Mat4 ToEigen(const GrMatrix& a) {
    Mat4 e = Mat4::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = a.m[r][c];
    return e;
}

// Compares all sixteen entries and keeps going after a mismatch, so one run reports every
// differing row and column.
void ExpectNear(const Mat4& a, const Mat4& b, double tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "at " << r << "," << c;
}

// Negative means inside, for frustum and occluder planes alike. The result is a distance only if
// the plane's normal has unit length, so the tests look at the sign alone.
float PlaneValue(const Coord4f& p, const Coord3f& v) {
    return p.x * v.x + p.y * v.y + p.z * v.z + p.w;
}

// The stacks are process-wide: every test works inside one push of each kind it touches.
class TransformTest : public grtest::GrTest {
  protected:
    // The install follows the base set-up so that the hooks and the service are in place whatever
    // that set-up did to them. The identity after each push matters because operations multiply
    // onto the current matrix, and a push by itself keeps the old one.
    void SetUp() override {
        GrTest::SetUp();
        IGrTransformInstall();
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
    }
    // Popping one level restores the outer matrix only if the test body left its own pushes
    // balanced. The shutdown comes last so that no snapshot, current or spare, is handed on to the
    // next test.
    void TearDown() override {
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind)
            GrTransformPop(kind, 1);
        GrTest::TearDown();
        IGrTransformShutdown();
    }
    // Projection: horizontal field of view of 90 degrees, square, far distance 100.
    static void SquareView(float distance = 100) {
        // Half of 90 degrees has a tangent of 1, so at the far distance the visible square reaches
        // as far sideways as it is deep: -100 to 100 at 100.
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, distance, 1,
                               GR_PERSPECTIVE_HORIZONTAL);
    }
};

// Compares slot addresses as well as values, because the rule under test is where a result is
// stored: a slot recorded by a push must stay unchanged until its pop, while an unrecorded one may
// be overwritten by a translation.
TEST_F(TransformTest, PushedSlotsSurviveChangesAndPopsFindThem) {
    const Coord3f t = {1, 2, 3};
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    const GrMatrix* before = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    const GrMatrix saved = *before;
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The pushed slot is copied before the translation changes it.
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    EXPECT_NE(GrTransformGetMatrix(GR_TRANSFORM_WORLD), before);
    // Both translations add up: 3 from before the push and 3 after it.
    EXPECT_FLOAT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[2][3], 6);
    // A second translation changes the new slot in place.
    const GrMatrix* inPlace = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), inPlace);
    GrTransformScale(GR_TRANSFORM_WORLD, 2);
    // The scale is the only flag here, so translations leave none behind.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags, GR_MATRIX_SCALE);
    GrTransformPop(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), before);
    // Compares the whole structure, flags included, to show that neither the translations nor the
    // scale reached the pushed slot.
    EXPECT_EQ(0, std::memcmp(before, &saved, sizeof saved));

    // Identity goes directly above the push base, abandoning the slots used since.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Scales take a new slot each time, unlike translations, so these five move the current matrix
    // well past the push base before the identity brings it back.
    for (int i = 0; i < 5; ++i)
        GrTransformScale(GR_TRANSFORM_WORLD, 1.5f);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), before + 1);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags, 0u);

    // Push-pop by one returns to the matrix saved at the current level and keeps the level.
    GrTransformTranslate(GR_TRANSFORM_WORLD, t);
    GrTransformPushPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), before);
    // Since push-pop kept the level, this pop still has an entry to remove and finds the same slot
    // once more.
    GrTransformPop(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), before);
}

TEST_F(TransformTest, LimitsAndArgumentsAssert) {
    EXPECT_DEATH(GrTransformIdentity(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
    // A hundred scales cannot fit into 96 slots. The product would reach at most 2 to the power
    // 100, which a float still holds, so the slot limit is what stops the loop.
    EXPECT_DEATH(
        {
            for (int i = 0; i < 100; ++i)
                GrTransformScale(GR_TRANSFORM_WORLD, 2);
        },
        "m_matrixIndex != MATRIX_COUNT");
    // The push stack holds 30 entries and the fixture has already used one, so the loop runs out
    // before its 31st push.
    EXPECT_DEATH(
        {
            for (int i = 0; i < 31; ++i)
                GrTransformPush(GR_TRANSFORM_WORLD);
        },
        "m_pushIndex != PUSH_COUNT");
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 0), "popCount");
    // Only the fixture's level is guaranteed to be there, so popping 30 asks for more than was
    // pushed.
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 30), "m_pushIndex >= popCount");
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_VIEW, 2), "transform != GR_TRANSFORM_VIEW");
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_WORLD, 0), "scale > 0");
    EXPECT_DEATH(GrTransformScale3(GR_TRANSFORM_WORLD, Coord3f{1, -1, 1}), "scale.y > 0");
    // The squared length of this axis is 4, far outside the tolerance of 0.02 around 1. The
    // pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(GrTransformRotate(GR_TRANSFORM_WORLD, 1, Coord3f{0, 0, 2}),
                 "fabs\\(magSq - 1.0f\\) < 0.02f");
    EXPECT_DEATH(
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{0, 1, 0}, Coord3f{0, 0, 3}),
        "fabs\\(upMag - 1.0f\\) < 0.01f");
    EXPECT_DEATH(GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 10, 1, 3),
                 "No valid case for switch variable 'EGrPerspectiveType'");
    // Texture matrices may mirror or collapse.
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{-1, 0, 1});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_TEXTURE)->flags,
              GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
}

// Every operation on the projection keeps the sixth stack its inverse; Eigen inverts.
TEST_F(TransformTest, ProjectionInverseFollowsEveryOperation) {
    // The steps are plain function pointers, which only lambdas without captures convert to.
    struct Step {
        const char* name;
        void (*apply)();
    };
    // Static storage lets the lambda below use the rows without capturing them.
    static const float s_rows[3][4] = {{0, 1, 0, 2}, {-1, 0, 0, 3}, {0, 0, 1, -4}};
    // The steps build on one another: nothing resets the projection between them, so each check
    // covers the product of all the steps so far. Push-translate-pop checks that a pop restores
    // the inverse together with the matrix, and the closing invert checks that the pair changes
    // places.
    const Step steps[] = {
        {"frustum",
         [] {
             GrTransformFrustum(0, Rect2f{-3, -1, 5, 2}, 50);
         }},
        {"translate",
         [] {
             GrTransformTranslate(0, Coord3f{1, -2, 3});
         }},
        {"rotate",
         [] {
             GrTransformRotate(0, 0.7f, Coord3f{0.6f, 0, 0.8f});
         }},
        {"scale", [] { GrTransformScale(0, 2.5f); }},
        {"scale3",
         [] {
             GrTransformScale3(0, Coord3f{1, 2, 4});
         }},
        {"scale offset",
         [] {
             GrTransformScaleOffset(0, Coord3f{2, 3, 1}, Coord3f{1, 0, -1});
         }},
        {"multiply", [] { GrTransformMultiply(0, s_rows[0], s_rows[1], s_rows[2]); }},
        {"look-at",
         [] {
             GrTransformLookAt(0, Coord3f{1, 2, 3}, Coord3f{4, 0, 1}, Coord3f{0, 0, 1});
         }},
        {"map rect",
         [] {
             GrTransformMapRect(0, Rect2f{0, 0, 2, 2}, Rect2f{-1, -1, 3, 5}, Coord2f{0.5f, 0},
                                Coord2f{1, 1}, true);
         }},
        {"ortho",
         [] {
             GrTransformOrtho(0, Rect2f{-4, -2, 4, 6}, 30);
         }},
        {"push-translate-pop",
         [] {
             GrTransformPush(0);
             GrTransformTranslate(0, Coord3f{9, 9, 9});
             GrTransformPop(0);
         }},
        {"invert", [] { GrTransformInvert(0); }},
    };
    for (const Step& step : steps) {
        step.apply();
        SCOPED_TRACE(step.name);
        Coord3f probe[2] = {{0.3f, -0.2f, 0.9f}, {1, 2, 3}};
        const Mat4 p = ToEigen(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION));
        for (Coord3f& v : probe) {
            // The expected point comes from inverting the current matrix afresh in double
            // precision, whereas the call below uses the inverse that was carried along step by
            // step.
            const Eigen::Vector4d expect = p.inverse() * Eigen::Vector4d(v.x, v.y, v.z, 1);
            GrTransformPoints(GR_TRANSFORM_PROJECTION, true, 1, &v);
            // The tolerance grows with the result, since float error does too: a point at distance
            // 99 may be off by 0.01, one near the origin by about 0.0001.
            const double scale = 1 + expect.head<3>().norm();
            EXPECT_NEAR(v.x, expect.x(), 1e-4 * scale);
            EXPECT_NEAR(v.y, expect.y(), 1e-4 * scale);
            EXPECT_NEAR(v.z, expect.z(), 1e-4 * scale);
        }
    }
}

TEST_F(TransformTest, RotationAndLookAtMatchTheOracle) {
    const Coord3f axis = {0, 0.6f, 0.8f};
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, axis);
    // The rows are the transpose of the right-handed rotation: a rotation by -angle.
    Mat4 expect = Mat4::Identity();
    expect.block<3, 3>(0, 0) =
        Eigen::AngleAxisd(-0.5, Eigen::Vector3d(0, 0.6, 0.8).normalized()).toRotationMatrix();
    ExpectNear(ToEigen(*GrTransformGetMatrix(GR_TRANSFORM_WORLD)), expect, 1e-6);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags, GR_MATRIX_ROTATION);

    // The view from (1, 2, 3) to (1, 12, 3) with z up looks along +y: world y becomes depth.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{1, 2, 3}, Coord3f{1, 12, 3}, Coord3f{0, 0, 1});
    // The first point lies 5 ahead of the eye, so it lands on the axis at depth 5. The second lies
    // 1 to the side at depth 0; its sign depends on the handedness of the view and is left open.
    Coord3f p[2] = {{1, 7, 3}, {2, 2, 3}};
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 2, p);
    EXPECT_NEAR(p[0].x, 0, 1e-6);
    EXPECT_NEAR(p[0].z, 5, 1e-6);
    EXPECT_NEAR(std::fabs(p[1].x), 1, 1e-6);
    EXPECT_NEAR(p[1].z, 0, 1e-6);
    // Sends the transformed points back through the inverse, which must return the second one to
    // its world x and y of 2. The tolerance is wider because two float transforms have added their
    // errors.
    GrTransformPoints(GR_TRANSFORM_VIEW, true, 2, p);
    EXPECT_NEAR(p[1].x, 2, 1e-5);
    EXPECT_NEAR(p[1].y, 2, 1e-5);
}

// The expected entries follow from the rectangle at the far distance: the half width of 100 gives
// 1/100 for x and y, and the depth of 100 gives 1/100 for z.
TEST_F(TransformTest, PerspectiveKnownAnswers) {
    SquareView(100);
    const GrMatrix* m = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    EXPECT_NEAR(m->m[0][0], 0.01f, 1e-7);
    EXPECT_NEAR(m->m[1][1], 0.01f, 1e-7);
    EXPECT_NEAR(m->m[2][2], 0.01f, 1e-7);
    // The non-uniform flag is expected although the three factors happen to be equal for a square
    // 90-degree view.
    EXPECT_EQ(m->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    const Coord2f scale = GrTransformGetProjectionScale();
    EXPECT_NEAR(scale.x, 1, 1e-6);
    EXPECT_NEAR(scale.y, 1, 1e-6);

    // Depth z'/w' runs from 0 at d/1024 to 1 at d.
    Coord4f pts[2] = {{0, 0, 100.0f / 1024, 1}, {10, 0, 100, 1}};
    GrTransformProjectPoints(2, pts);
    EXPECT_NEAR(pts[0].z / pts[0].w, 0, 1e-6);
    EXPECT_NEAR(pts[1].z / pts[1].w, 1, 1e-6);
    // At depth 100 the view is 100 wide on each side, so x = 10 is a tenth of the way to the edge.
    EXPECT_NEAR(pts[1].x / pts[1].w, 0.1f, 1e-6);

    // Diagonal: up to 16/9 the field spans the diagonal, beyond it the height stays.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 1, 2,
                           GR_PERSPECTIVE_DIAGONAL);
    // The aspect of 2 is held at 16/9 when the half height g is computed: 1 / sqrt(3.16 + 1),
    // about 0.490. The width still uses the real aspect, so the half width is 2g, about 0.981.
    const float g = 1 / std::sqrt((16.0f / 9) * (16.0f / 9) + 1);
    EXPECT_NEAR(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->m[1][1], 1 / g, 1e-5);
    EXPECT_NEAR(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->m[0][0], 1 / (2 * g), 1e-5);

    // An off-centre rect counts as shear.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // The rectangle runs from x = 0 to x = 2, so its centre is at 1 and not on the view axis.
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, Rect2f{0, -1, 2, 1}, 10);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0xEu);
}

TEST_F(TransformTest, FieldOfViewConversions) {
    const float quarter = std::numbers::pi_v<float> / 2;
    // A square's horizontal and vertical fields agree; its diagonal one is wider.
    EXPECT_FLOAT_EQ(GrTransformConvertFov(quarter, 1, 1, 2), quarter);
    // The half diagonal of a square is sqrt(2) times its half side, so 90 degrees across becomes
    // about 109.5 degrees corner to corner.
    EXPECT_NEAR(GrTransformConvertFov(quarter, 1, 1, 0), 2 * std::atan(std::sqrt(2.0f)), 1e-6);
    // Covers all nine pairs, including a type to itself, at an aspect below the 16/9 limit.
    for (uint32_t from = 0; from < 3; ++from)
        for (uint32_t to = 0; to < 3; ++to) {
            const float there = GrTransformConvertFov(1.1f, 1.6f, from, to);
            EXPECT_NEAR(GrTransformConvertFov(there, 1.6f, to, from), 1.1f, 1e-5);
        }
    EXPECT_DEATH(GrTransformConvertFov(1, 1, 0, 7),
                 "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(TransformTest, SnapshotFrustumOfAPerspectiveView) {
    // A snapshot asserts that a device exists, so this comes before the first request.
    Create();
    SquareView(100);
    // Eye at (0, 0, 5) looking along +x.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 5}, Coord3f{1, 0, 5}, Coord3f{0, 0, 1});
    CIGrFrustum* snap = IGrTransformGetSnapshot();
    EXPECT_EQ(snap->m_type, uint32_t(DDI_ID_TRANSFORM));
    EXPECT_NE(snap->m_id, DDI_INVALID_ID);
    // With no change in between, a second request must return the same object.
    EXPECT_EQ(IGrTransformGetSnapshot(), snap);
    EXPECT_NEAR(snap->m_points[0].x, 0, 1e-5);
    EXPECT_NEAR(snap->m_points[0].z, 5, 1e-5);
    // Point 0 is the eye and points 1 to 4 are the far corners, 100 ahead and 100 to each side.
    // Their order is left open by testing magnitudes.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(snap->m_points[i].x, 100, 1e-3);
        EXPECT_NEAR(std::fabs(snap->m_points[i].y), 100, 1e-3);
        EXPECT_NEAR(std::fabs(snap->m_points[i].z - 5), 100, 1e-3);
    }
    // The depth runs from the near distance to the far one: 100 - 0.098 is about 99.902.
    EXPECT_NEAR(snap->m_depth, 100 - 100.0f / 1024, 1e-3);
    // Inside is negative on every plane; each of the six outside points breaks one plane.
    for (const Coord4f& plane : snap->m_planes)
        EXPECT_LT(PlaneValue(plane, Coord3f{50, 0, 5}), 0);
    // At 50 ahead of the eye the view reaches 50 to each side, so an offset of 60 crosses just one
    // side plane. The last point is on the axis but beyond the far distance of 100.
    const Coord3f outside[] = {{50, 60, 5}, {50, -60, 5}, {50, 0, 65}, {50, 0, -55}, {150, 0, 5}};
    for (const Coord3f& p : outside) {
        int broken = 0;
        for (const Coord4f& plane : snap->m_planes)
            broken += PlaneValue(plane, p) > 0;
        EXPECT_EQ(broken, 1) << p.x << "," << p.y << "," << p.z;
    }
    // Grid culling gets the same frustum.
    const Coord4f* planes;
    const Coord3f* points;
    IGrTransformGetFrustum(snap, &planes, &points);
    EXPECT_EQ(planes, snap->m_planes);

    // The back end's matrices.
    float view[4][4], projection[4][4];
    Coord3f eye;
    // The service table stores untyped entries, so the pointer is cast back to the declared
    // signature before the call. Taking the type from the declaration keeps the two in step.
    auto getMatrices = reinterpret_cast<decltype(&DdiTransformGetMatrices)>(
        GrServicesGet()[GR_SERVICE_TRANSFORM_GET_MATRICES]);
    getMatrices(snap->m_id, view, projection, &eye);
    EXPECT_NEAR(eye.z, 5, 1e-5);
    EXPECT_FLOAT_EQ(view[3][3], 1);
    // The back end multiplies row vectors, so the translation moves from column 3 of the stored
    // matrix to row 3 here.
    EXPECT_FLOAT_EQ(view[3][2], snap->m_view.m[2][3]);
    EXPECT_FLOAT_EQ(projection[2][3], 1);
    EXPECT_FLOAT_EQ(projection[3][3], 0);
    // With w' equal to z, depth must be 0 at 100/1024 and 1 at 100. That gives z' = z * 1024/1023
    // - 100/1023, and this entry is the constant term.
    EXPECT_NEAR(projection[3][2], -100.0f / 1023, 1e-5);
}

// The view stays at the fixture's identity, so world and view coordinates agree and the corners
// can be read straight off the rectangle and the depth of 40.
TEST_F(TransformTest, SnapshotOfAnOrthographicView) {
    Create();
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, Rect2f{-10, -5, 10, 5}, 40);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0x16u);
    CIGrFrustum* snap = IGrTransformGetSnapshot();
    EXPECT_NEAR(snap->m_points[0].z, 0, 1e-6);
    EXPECT_NEAR(snap->m_points[3].x, 10, 1e-5);
    EXPECT_NEAR(snap->m_points[3].y, 5, 1e-5);
    EXPECT_NEAR(snap->m_points[3].z, 40, 1e-4);
    for (const Coord4f& plane : snap->m_planes)
        EXPECT_LT(PlaneValue(plane, Coord3f{9, 4, 39}), 0);
    // Plane 4 bounds the depth: 41 is just past the 40 given to the projection.
    EXPECT_GT(PlaneValue(snap->m_planes[4], Coord3f{0, 0, 41}), 0);
    float d[4][4];
    IGrTransformProjectionTo4x4(snap->m_projection, d);
    EXPECT_FLOAT_EQ(d[0][0], 0.1f);
    // An orthographic projection leaves w at 1, so there is no division by depth and z is simply
    // scaled by 1/40.
    EXPECT_FLOAT_EQ(d[3][3], 1);
    EXPECT_FLOAT_EQ(d[2][2], 1.0f / 40);
}

// Follows the references through a change of view: the current snapshot holds one, a model may
// hold another, and the object is recycled only when both are gone.
TEST_F(TransformTest, SnapshotsAreReleasedOnChangeAndRecycled) {
    Create();
    SquareView();
    CIGrFrustum* first = IGrTransformGetSnapshot();
    const uint32_t firstId = first->m_id;
    // Without this reference the push below would send the snapshot to the spares and the checks
    // on its count and id would fail.
    first->AddRef(); // a model keeps it
    // A load does not count as a change; a push does.
    GrTransformLoad(GR_TRANSFORM_VIEW, *GrTransformGetMatrix(GR_TRANSFORM_VIEW));
    EXPECT_EQ(IGrTransformGetSnapshot(), first);
    GrTransformPush(GR_TRANSFORM_VIEW);
    CIGrFrustum* second = IGrTransformGetSnapshot();
    EXPECT_NE(second, first);
    // The one reference left is the model's; the one held for being current went when the second
    // snapshot replaced it.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(first->m_id, firstId);
    // The model lets go: the snapshot goes to the spares with its id given back.
    const unsigned spares = IGrTransformSpareCount();
    IGrTransformReleaseSnapshot(first);
    EXPECT_EQ(IGrTransformSpareCount(), spares + 1);
    EXPECT_EQ(first->m_id, DDI_INVALID_ID);
    EXPECT_EQ(first->m_type, DDI_IDS);
    // The next build takes it from the spares.
    GrTransformPop(GR_TRANSFORM_VIEW);
    EXPECT_EQ(IGrTransformGetSnapshot(), first);
    EXPECT_NE(first->m_id, DDI_INVALID_ID);
    // The total is unchanged because one snapshot left the spares as the other arrived.
    EXPECT_EQ(IGrTransformSpareCount(), spares + 1); // second went to the spares
    // The last device's destruction empties the spares.
    Close(m_devices[0]);
    EXPECT_EQ(IGrTransformSpareCount(), 0u);
}

// No device is created here, so the count in the assertion is zero.
TEST_F(TransformTest, SnapshotNeedsADevice) {
    SquareView();
    EXPECT_DEATH(IGrTransformGetSnapshot(), "IGrDeviceGetCount\\(\\)");
}

// Each quad yields five planes: its own first, then four for its sides. Seen from the origin, a
// quad reaching 1 to each side at z = 10 hides 2 to each side at z = 20.
TEST_F(TransformTest, OccluderPlanesBoundTheHiddenVolume) {
    Create();
    SquareView();
    // Eye at the origin looking along +z; a 2 x 2 quad at z = 10, wound either way.
    const Coord3f quads[8] = {{-1, -1, 10}, {1, -1, 10}, {1, 1, 10},  {-1, 1, 10},
                              {-1, 1, 10},  {1, 1, 10},  {1, -1, 10}, {-1, -1, 10}};
    // The occluders are added before the snapshot is requested and must still be found on it,
    // since no transform changes in between.
    IGrTransformAddOccluders(2, quads);
    CIGrFrustum* snap = IGrTransformGetSnapshot();
    ASSERT_EQ(snap->m_occluderPlanes.Count(), 10u);
    for (unsigned q = 0; q < 2; ++q) {
        const Coord4f* planes = snap->m_occluderPlanes.Ptr() + 5 * q;
        // Behind the quad is hidden; in front of it, or beside it, is not.
        for (int i = 0; i < 5; ++i)
            EXPECT_LT(PlaneValue(planes[i], Coord3f{0.2f, 0.1f, 20}), 0) << q << " " << i;
        EXPECT_GT(PlaneValue(planes[0], Coord3f{0, 0, 5}), 0);
        bool seen = false;
        // Which side plane rejects the point depends on the winding, so any one of the four will
        // do.
        for (int i = 1; i < 5; ++i)
            seen |= PlaneValue(planes[i], Coord3f{5, 0, 20}) > 0;
        EXPECT_TRUE(seen);
    }
    // A new call replaces the earlier planes instead of adding to them: one quad leaves 5, not 15.
    IGrTransformAddOccluders(1, quads);
    EXPECT_EQ(snap->m_occluderPlanes.Count(), 5u);
}

TEST_F(TransformTest, ScreenRaysAndMappedRects) {
    SquareView(100);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{0, 0, 1}, Coord3f{0, 1, 0});
    // Clip x = 1 is the edge of the view, which lies 100 to the side at the far distance of 100.
    const Coord3f farPoint = GrTransformScreenToWorld(1, 0, true);
    EXPECT_NEAR(std::fabs(farPoint.x), 100, 1e-3);
    EXPECT_NEAR(farPoint.z, 100, 1e-3);
    const Coord3f nearPoint = GrTransformScreenToWorld(0, 0, false);
    EXPECT_NEAR(nearPoint.z, 100.0f / 1024, 1e-5);
    // The top edge of a 90-degree view is 45 degrees up, so a ray of unit length has equal y and z
    // parts of about 0.707.
    const Coord3f ray = GrTransformScreenToRay(0, 1);
    EXPECT_NEAR(ray.z, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(std::fabs(ray.y), std::sqrt(0.5f), 1e-5);

    // Rect (0, 0)-(2, 2) onto (10, 10)-(14, 14): double and shift.
    GrTransformMapRect(GR_TRANSFORM_TEXTURE, Rect2f{0, 0, 2, 2}, Rect2f{10, 10, 14, 14},
                       Coord2f{0, 0}, Coord2f{1, 1}, false);
    const GrMatrix* m = GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
    EXPECT_EQ(m->flags, GR_MATRIX_SCALE);
    EXPECT_FLOAT_EQ(m->m[0][0], 2);
    EXPECT_FLOAT_EQ(m->m[0][3], 11);
}

} // namespace
