/*
 * Checks GrMatrix against hand-worked matrices and against the same operation done by Eigen in
 * double precision. Random cases start as double matrices, are rounded to float by FromEigen and
 * are widened again by ToEigen, so that the oracle works from exactly the numbers under test.
 * ExpectNear compares the twelve stored values only, so flags have their own checks. The
 * generators have fixed seeds, and flags on matrices built by the helpers are stated by hand,
 * which lets a test pair numbers and flags freely.
 */
#include "gr/matrix.h"

#include "gr/geom_test_util.h"
#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

using Mat4 = Eigen::Matrix4d;

// The oracle works on 4 x 4 double matrices with the last row (0, 0, 0, 1).
Mat4 ToEigen(const GrMatrix& a) {
    // The identity supplies the last row, which GrMatrix does not store.
    Mat4 e = Mat4::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = a.m[r][c];
    return e;
}

// The flags are taken on trust, so a caller must pass ones that suit the operation under test. The
// last row of e is dropped.
GrMatrix FromEigen(const Mat4& e, uint32_t flags) {
    GrMatrix a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[r][c] = float(e(r, c));
    a.flags = flags;
    return a;
}

// Expects twelve values, row by row, with each translation as the fourth value of its row; the
// iterator is not checked against the end. The flags can be left out where only the numbers are
// compared.
GrMatrix Rows(std::initializer_list<float> values, uint32_t flags = 0) {
    GrMatrix a{};
    auto it = values.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[r][c] = *it++;
    a.flags = flags;
    return a;
}

void ExpectNear(const GrMatrix& got, const Mat4& want, double tol, const char* what) {
    // The tolerance is nearly absolute around zero and relative for large values: with tol 1e-5 a
    // wanted 50 allows 5.1e-4. A tol of 0 demands equality.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want(r, c), tol * (1 + std::fabs(want(r, c))))
                << what << " m[" << r << "][" << c << "]";
}

// Escapes an assertion text for the death-test regular expression.

// Random affine matrices from a seeded generator: rotation about a random axis, a scale and
// a translation, so that the 3 x 3 parts are well conditioned.
class MatrixRandom {
  public:
    explicit MatrixRandom(uint32_t seed) : m_gen(seed) {}
    // The distribution is made anew on each call; the state that moves on is m_gen, so adding or
    // removing a draw changes the matrices that follow it.
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(m_gen); }
    Eigen::Matrix3d Rotation() {
        Eigen::Vector3d axis(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        // AngleAxisd needs a unit axis; the angle is in radians.
        return Eigen::AngleAxisd(Uniform(-3, 3), axis.normalized()).toRotationMatrix();
    }
    Mat4 Affine(bool uniform) {
        Mat4 e = Mat4::Identity();
        Eigen::Vector3d s;
        // One draw shared by all three axes, or one for each. No scale is below 0.5, so the
        // determinant is at least 0.125 and Invert never takes such a matrix for a singular one.
        if (uniform)
            s.setConstant(Uniform(0.5, 3));
        else
            s = Eigen::Vector3d(Uniform(0.5, 3), Uniform(0.5, 3), Uniform(0.5, 3));
        // The scale stands on the left, so it multiplies rows. GrMatrix measures scale by row
        // length; with the factors swapped the columns would carry it.
        e.topLeftCorner<3, 3>() = s.asDiagonal() * Rotation();
        e.topRightCorner<3, 1>() =
            Eigen::Vector3d(Uniform(-50, 50), Uniform(-50, 50), Uniform(-50, 50));
        return e;
    }

  private:
    std::mt19937 m_gen;
};

// Construction ---------------------------------------------------------------------------------

TEST(GrMatrixTest, SetRowsDerivesFlags) {
    // The bare numbers are flag unions: 3 is rotation and scale, 6 is scale and non-uniform scale,
    // 7 is all three. For example, rows with squared lengths 4, 9, 4 and off-diagonal entries give
    // 7.
    const struct {
        float rows[3][4];
        uint32_t flags;
    } cases[] = {
        {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION},
        {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_SCALE},
        {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}, 6},
        {{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}}, 0},
        {{{0, -2, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}}, 3},
        {{{0, -2, 0, 0}, {3, 0, 0, 0}, {0, 0, 2, 0}}, 7},
        // Within 0.01 of unit length and of each other: no scale.
        {{{1.004f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.996f, 0}}, 0},
        // Row 2 differs from row 0 but row 1 does not: still non-uniform.
        {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}}, 6},
        // Rows 1 and 2 equal each other but not row 0.
        {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, 6},
    };
    for (const auto& c : cases) {
        GrMatrix a;
        a.SetRows(c.rows[0], c.rows[1], c.rows[2]);
        EXPECT_EQ(a.flags, c.flags) << c.rows[0][0] << " " << c.rows[1][1];
        // SetRows stores its input untouched, so the bytes must match.
        EXPECT_EQ(std::memcmp(a.m, c.rows, sizeof a.m), 0);
    }
}

TEST(GrMatrixTest, SetRows2DBuildsTextureMatrix) {
    // The third entries are offsets and have to land in column 3, not in column 2.
    const float u[3] = {1, 0, 0.5f}, v[3] = {0, 1, 0.25f};
    GrMatrix a;
    a.SetRows2D(u, v);
    EXPECT_EQ(a.flags, 0u);
    const GrMatrix want = Rows({1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0});
    EXPECT_EQ(std::memcmp(a.m, want.m, sizeof a.m), 0);

    // The last case has squared lengths 4 and 4 and off-diagonal entries, hence 3; its offsets of
    // 1 have no influence on the flags.
    const struct {
        float u[3], v[3];
        uint32_t flags;
    } cases[] = {
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},
        {{1, 0, 0}, {0, 3, 0}, 6},
        {{0, 1, 0}, {-1, 0, 0}, GR_MATRIX_ROTATION},
        {{0, 2, 1}, {-2, 0, 1}, 3},
    };
    for (const auto& c : cases) {
        a.SetRows2D(c.u, c.v);
        EXPECT_EQ(a.flags, c.flags) << c.u[0] << " " << c.u[1];
    }
}

TEST(GrMatrixTest, SetLookAlongLooksDownTheDirection) {
    GrMatrix a;
    // Here axis x direction is (1, 0, 0) and direction x right is (0, 1, 0), so the matrix is the
    // identity and the point on the z axis stays where it is.
    a.SetLookAlong({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    EXPECT_EQ(a.flags, GR_MATRIX_ROTATION);
    Coord3f p;
    a.TransformPoint(&p, {0, 0, 5});
    // Compared tightly because the direction row is stored without going through the
    // normalisation.
    EXPECT_FLOAT_EQ(p.z, 5);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);

    // Away from the origin, with a direction that is not of unit length: the rows are an
    // orthonormal right and up and the direction as given, about the origin.
    const Coord3f origin = {3, -4, 10}, dir = {0, 2, 0}, axis = {0, 0, 1};
    a.SetLookAlong(origin, dir, axis);
    // right = |axis x dir| = (-1, 0, 0); up = |dir x right| = (0, 0, 1).
    const Eigen::Vector3d right(-1, 0, 0), up(0, 0, 1), d(0, 2, 0), o(3, -4, 10);
    Mat4 want = Mat4::Identity();
    want.block<1, 3>(0, 0) = right.transpose();
    want.block<1, 3>(1, 0) = up.transpose();
    want.block<1, 3>(2, 0) = d.transpose();
    // These come to 3, -10 and 8. The last one carries the direction's length of 2, since that row
    // is not normalised.
    want(0, 3) = -right.dot(o);
    want(1, 3) = -up.dot(o);
    want(2, 3) = -d.dot(o);
    // The table reciprocal square root normalises to within a percent.
    ExpectNear(a, want, 1e-2, "look along");
}

// Products ------------------------------------------------------------------------------------

TEST(GrMatrixTest, ProductsMatchTheOracle) {
    MatrixRandom rnd(7);
    for (int i = 0; i < 50; ++i) {
        // Bits 0 and 1 of i run through all four pairings of uniform and non-uniform scale.
        const Mat4 ea = rnd.Affine(i & 1), eb = rnd.Affine(i & 2);
        // The two flag words share no bit, so the 7 expected below shows that both were taken.
        // They need not describe the numbers, because products do not look at flags to multiply.
        const GrMatrix a = FromEigen(ea, GR_MATRIX_ROTATION), b = FromEigen(eb, 6);
        // The oracle multiplies the float inputs.
        const Mat4 fa = ToEigen(a), fb = ToEigen(b);

        GrMatrix p;
        p.Multiply(a, b);
        ExpectNear(p, fa * fb, 1e-5, "Multiply");
        EXPECT_EQ(p.flags, 7u);

        p.SetProduct(a, b);
        ExpectNear(p, fa * fb, 1e-5, "SetProduct");

        // Passing a flag that b does not have proves that the result takes rowFlags and not
        // b.flags.
        p.MultiplyRows(a, b.m[0], b.m[1], b.m[2], GR_MATRIX_SHEAR);
        ExpectNear(p, fa * fb, 1e-5, "MultiplyRows");
        EXPECT_EQ(p.flags, GR_MATRIX_ROTATION | GR_MATRIX_SHEAR);

        // The same product a x b with the roles exchanged: a comes in as loose rows, so its flags
        // must not appear in the result.
        p.PreMultiplyRows(a.m[0], a.m[1], a.m[2], GR_MATRIX_SHEAR, b);
        ExpectNear(p, fa * fb, 1e-5, "PreMultiplyRows");
        EXPECT_EQ(p.flags, 6u | GR_MATRIX_SHEAR);

        // Rounded to float first, so that the oracle's translation is the very one the matrix
        // receives.
        const Coord3f t = {float(rnd.Uniform(-9, 9)), float(rnd.Uniform(-9, 9)),
                           float(rnd.Uniform(-9, 9))};
        Mat4 et = Mat4::Identity();
        et.topRightCorner<3, 1>() = Eigen::Vector3d(t.x, t.y, t.z);
        // The two translations differ in order: here t goes through a's 3 x 3 part, while
        // PreTranslate adds it after b.
        p.PostTranslate(a, t);
        ExpectNear(p, fa * et, 1e-5, "PostTranslate");
        EXPECT_EQ(p.flags, a.flags);
        p.PreTranslate(t, b);
        ExpectNear(p, et * fb, 1e-5, "PreTranslate");
        EXPECT_EQ(p.flags, b.flags);
    }
}

TEST(GrMatrixTest, ProductKnownAnswerAndOrder) {
    // Scale then translate: T x S maps (1, 1, 1) to (2 + 10, 3 + 20, 4 + 30).
    const GrMatrix t = Rows({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}, 0);
    const GrMatrix s = Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0}, 6);
    GrMatrix p;
    p.Multiply(t, s);
    const GrMatrix want = Rows({2, 0, 0, 10, 0, 3, 0, 20, 0, 0, 4, 30});
    // Small integers are exact in float, so the bytes can be compared.
    EXPECT_EQ(std::memcmp(p.m, want.m, sizeof p.m), 0);
    EXPECT_EQ(p.flags, 6u);
    // S x T scales the translation too.
    p.Multiply(s, t);
    // The translation is scaled on the way through: 2 x 10, 3 x 20 and 4 x 30.
    const GrMatrix want2 = Rows({2, 0, 0, 20, 0, 3, 0, 60, 0, 0, 4, 120});
    EXPECT_EQ(std::memcmp(p.m, want2.m, sizeof p.m), 0);
    // A rotation-flagged factor and a non-uniform one give 0x7.
    GrMatrix r = Rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, GR_MATRIX_ROTATION);
    p.Multiply(r, s);
    EXPECT_EQ(p.flags, 7u);
}

TEST(GrMatrixTest, OperandsMayBeTheDestination) {
    MatrixRandom rnd(11);
    const GrMatrix a = FromEigen(rnd.Affine(false), 7), b = FromEigen(rnd.Affine(true), 3);
    GrMatrix want;
    want.Multiply(a, b);

    GrMatrix x = a;
    x.Multiply(x, b);
    // Compares the flags too; the struct is 52 bytes, twelve floats and the flag word, with no
    // padding. The arithmetic is the same with and without aliasing, so not even a rounding
    // difference is expected.
    EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0);
    x = b;
    x.Multiply(a, x);
    EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0);
    x = a;
    x.MultiplyRows(x, b.m[0], b.m[1], b.m[2], b.flags);
    EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0);
    // Now the right-hand operand is the destination, with the left one given as rows.
    x = b;
    x.PreMultiplyRows(a.m[0], a.m[1], a.m[2], a.flags, x);
    EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0);

    const Coord3f t = {1, 2, 3};
    want.PostTranslate(a, t);
    x = a;
    x.PostTranslate(x, t);
    EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0);
}

// Inverses -----------------------------------------------------------------------------------

TEST(GrMatrixTest, InvertKnownAnswers) {
    GrMatrix a = Rows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}, 0);
    a.Invert();
    const GrMatrix want = Rows({1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3});
    // The determinant is exactly 1, so the divisions introduce no rounding.
    EXPECT_EQ(std::memcmp(a.m, want.m, sizeof a.m), 0);
    EXPECT_EQ(a.flags, 0u);

    // A mirror, a singular matrix and one with a tiny determinant all give zero; the flags stay.
    const GrMatrix zeroed[] = {
        Rows({-1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6}, 6),
        Rows({1, 2, 3, 1, 2, 4, 6, 1, 0, 0, 1, 1}, 7),
        Rows({1e-3f, 0, 0, 1, 0, 1e-3f, 0, 1, 0, 0, 1e-3f, 1}, 2),
    };
    // Taken by value because Invert works in place and the array is const.
    for (GrMatrix z : zeroed) {
        const uint32_t flags = z.flags;
        // The determinants are -1, 0 and about 1e-9, none of them above the limit of 1e-8.
        z.Invert();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(z.m[r][c], 0.0f);
        EXPECT_EQ(z.flags, flags);
    }
}

TEST(GrMatrixTest, InvertMatchesTheOracle) {
    MatrixRandom rnd(3);
    for (int i = 0; i < 50; ++i) {
        GrMatrix a = FromEigen(rnd.Affine(false), 7);
        // Add some shear so the general path is exercised beyond scaled rotations.
        a.m[0][1] += float(rnd.Uniform(-0.3, 0.3));
        // Must be taken before a is inverted in place. The shear cannot make the matrix singular:
        // it changes the determinant by at most 0.3 times the scales of rows 1 and 2, while the
        // determinant is their product times a row 0 scale of at least 0.5.
        const Mat4 want = ToEigen(a).inverse();
        a.Invert();
        ExpectNear(a, want, 1e-4, "Invert");
        EXPECT_EQ(a.flags, 7u);
    }
}

TEST(GrMatrixTest, InvertRigidKnownAnswersAndOracle) {
    // 90 degrees about z with translation (1, 2, 3): the inverse takes (1, 2, 3) home.
    GrMatrix a = Rows({0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3}, GR_MATRIX_ROTATION);
    // The inverse rows are (0, 1, 0, -2), (-1, 0, 0, 1) and (0, 0, 1, -3). Applied to (1, 2, 3)
    // they give 2 - 2, -1 + 1 and 3 - 3, all exact.
    a.InvertRigid();
    Coord3f p;
    a.TransformPoint(&p, {1, 2, 3});
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);

    GrMatrix s = Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, GR_MATRIX_SCALE);
    s.InvertRigid();
    Mat4 half = Mat4::Identity() * 0.5;
    // Halving the identity also halved the corner of the last row, so it is put back to 1.
    half(3, 3) = 1;
    // k is exactly 0.25 and 2 x 0.25 is exactly 0.5, which is why no tolerance is given.
    ExpectNear(s, half, 0, "rigid inverse of a uniform scale");
    EXPECT_EQ(s.flags, GR_MATRIX_SCALE);

    MatrixRandom rnd(5);
    for (int i = 0; i < 50; ++i) {
        // The scale has to be uniform, as InvertRigid measures row 0 alone.
        GrMatrix r = FromEigen(rnd.Affine(true), GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
        const Mat4 want = ToEigen(r).inverse();
        r.InvertRigid();
        ExpectNear(r, want, 1e-5, "InvertRigid");
    }
}

TEST(GrMatrixTest, InverseTransformsMatchTheOracle) {
    const GrMatrix t = Rows({1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}, 0);
    Coord3f p;
    t.InverseTransformPoint(&p, {5, 0, 0});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);

    MatrixRandom rnd(9);
    for (int i = 0; i < 50; ++i) {
        // Unit and uniform scales: only the scaled ones divide by the squared scale.
        const bool scaled = i & 1;
        Mat4 e = rnd.Affine(true);
        if (!scaled) {
            // Swaps in a fresh unscaled rotation and keeps the random translation.
            e.topLeftCorner<3, 3>() = rnd.Rotation();
        }
        // The flag must agree with the numbers, for it alone decides whether the result is divided
        // by the squared scale.
        const GrMatrix a = FromEigen(e, scaled ? 3u : 1u);
        const Mat4 inv = ToEigen(a).inverse();
        const Eigen::Vector4d in(rnd.Uniform(-20, 20), rnd.Uniform(-20, 20), rnd.Uniform(-20, 20),
                                 1);
        const Coord3f q = {float(in.x()), float(in.y()), float(in.z())};
        a.InverseTransformPoint(&p, q);
        // The fourth component of 1 brings the inverse's translation in; the vector check below
        // leaves it out by using the 3 x 3 block alone.
        const Eigen::Vector4d wantP = inv * in;
        EXPECT_NEAR(p.x, wantP.x(), 1e-4 * (1 + std::fabs(wantP.x())));
        EXPECT_NEAR(p.y, wantP.y(), 1e-4 * (1 + std::fabs(wantP.y())));
        EXPECT_NEAR(p.z, wantP.z(), 1e-4 * (1 + std::fabs(wantP.z())));

        Coord3f v;
        a.InverseTransformVector(&v, q);
        const Eigen::Vector3d wantV = inv.topLeftCorner<3, 3>() * in.head<3>();
        EXPECT_NEAR(v.x, wantV.x(), 1e-4 * (1 + std::fabs(wantV.x())));
        EXPECT_NEAR(v.y, wantV.y(), 1e-4 * (1 + std::fabs(wantV.y())));
        EXPECT_NEAR(v.z, wantV.z(), 1e-4 * (1 + std::fabs(wantV.z())));

        Coord3f fwd;
        a.TransformPoint(&fwd, q);
        const Eigen::Vector4d wantF = ToEigen(a) * in;
        EXPECT_NEAR(fwd.x, wantF.x(), 1e-4 * (1 + std::fabs(wantF.x())));
        a.TransformVector(&fwd, q);
        const Eigen::Vector3d wantTV = ToEigen(a).topLeftCorner<3, 3>() * in.head<3>();
        EXPECT_NEAR(fwd.y, wantTV.y(), 1e-4 * (1 + std::fabs(wantTV.y())));
    }
}

// EXPECT_DEATH runs its statement in a child process, so a can be used again after each expected
// abort. Flags of 6 include GR_MATRIX_SCALE, which the inverse transforms need in order to reach
// their assertion at all.
TEST(GrMatrixDeathTest, RigidInversesRefuseNonUniformScaleAndShear) {
    GrMatrix a = Rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, 6);
    EXPECT_DEATH(a.InvertRigid(),
                 GeomTestRegex("!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))"));
    // The numbers are the identity; the flag alone has to trigger the assertion.
    GrMatrix sheared = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, GR_MATRIX_SHEAR);
    EXPECT_DEATH(sheared.InvertRigid(), GeomTestRegex("GR_MATRIX_SHEAR))"));
    Coord3f p;
    // The point form aborts inside InverseTransformVector, which it calls after removing the
    // translation, so the message is the same.
    EXPECT_DEATH(a.InverseTransformPoint(&p, {1, 1, 1}),
                 GeomTestRegex("!(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
    EXPECT_DEATH(a.InverseTransformVector(&p, {1, 1, 1}),
                 GeomTestRegex("!(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
}

// Scale and components -------------------------------------------------------------------------

TEST(GrMatrixTest, GetMaxScale) {
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 3, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrMatrix a;
    a.SetRows(r0, r1, r2);
    // An ASSERT, since the check below means nothing unless the flags send GetMaxScale to all
    // three rows.
    ASSERT_EQ(a.flags, 6u);
    // The table square root is within a percent.
    EXPECT_NEAR(a.GetMaxScale(), 3.0f, 0.03f);

    const float q0[4] = {0, -1, 0, 5}, q1[4] = {1, 0, 0, 5}, q2[4] = {0, 0, 1, 5};
    a.SetRows(q0, q1, q2);
    // Exact, because without the scale flag the square root is never called.
    EXPECT_EQ(a.GetMaxScale(), 1.0f);

    // Uniform scale reads row 0 only.
    GrMatrix u = Rows({2, 0, 0, 0, 0, 2.01f, 0, 0, 0, 0, 2, 0}, GR_MATRIX_SCALE);
    EXPECT_NEAR(u.GetMaxScale(), 2.0f, 0.02f);
    // The larger row goes unnoticed until the non-uniform flag is set below.
    u.m[1][1] = 5;
    EXPECT_NEAR(u.GetMaxScale(), 2.0f, 0.02f);
    u.flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_NEAR(u.GetMaxScale(), 5.0f, 0.05f);
}

TEST(GrMatrixTest, RemoveComponents) {
    // diag(2, 3, 4) x R with R a rotation (applied first).
    const Eigen::Matrix3d rot =
        Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    Mat4 e = Mat4::Identity();
    e.topLeftCorner<3, 3>() = Eigen::Vector3d(2, 3, 4).asDiagonal() * rot;
    e.topRightCorner<3, 1>() = Eigen::Vector3d(7, 8, 9);
    // Shear is set although the matrix has none, to show that RemoveComponents leaves that bit
    // alone in every case.
    const GrMatrix src = FromEigen(e, 7 | GR_MATRIX_SHEAR);

    GrMatrix a = src;
    a.RemoveComponents(GR_MATRIX_COMPONENT_ROTATION);
    Mat4 want = Mat4::Identity();
    want.topLeftCorner<3, 3>() = Eigen::Vector3d(2, 3, 4).asDiagonal();
    want.topRightCorner<3, 1>() = Eigen::Vector3d(7, 8, 9);
    ExpectNear(a, want, 1e-2, "remove rotation");
    // Off-diagonal entries are stored as zero, not computed, so this one is exact.
    EXPECT_EQ(a.m[0][1], 0.0f);
    EXPECT_EQ(a.flags, 6u | GR_MATRIX_SHEAR);

    // Each case starts again from src, because the call works in place.
    a = src;
    a.RemoveComponents(GR_MATRIX_COMPONENT_ROTATION | GR_MATRIX_COMPONENT_SCALE);
    want.topLeftCorner<3, 3>().setIdentity();
    // With both removed the 3 x 3 part is written as constants, so no tolerance is needed. The
    // translation in want is still the one set above.
    ExpectNear(a, want, 0, "remove rotation and scale");
    EXPECT_EQ(a.flags, GR_MATRIX_SHEAR);

    a = src;
    a.RemoveComponents(GR_MATRIX_COMPONENT_SCALE);
    want.topLeftCorner<3, 3>() = rot;
    // The wider tolerance is for the reciprocal square root that normalises the rows.
    ExpectNear(a, want, 1e-2, "remove scale");
    EXPECT_EQ(a.flags, GR_MATRIX_ROTATION | GR_MATRIX_SHEAR);

    a = src;
    a.RemoveComponents(GR_MATRIX_COMPONENT_TRANSLATION);
    want = e;
    want.topRightCorner<3, 1>().setZero();
    ExpectNear(a, want, 1e-6, "remove translation");
    // No flag bit records a translation, so nothing is cleared.
    EXPECT_EQ(a.flags, src.flags);
}

} // namespace
