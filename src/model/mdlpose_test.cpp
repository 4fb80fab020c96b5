/*
 * Checks key search, track blending and the bone walk against hand-worked numbers and against
 * Eigen, then runs the walk over randomly damaged skeletons. The pose tests start from Rig, which
 * writes a small skeleton as bytes, parses it and builds a ModelRig; a ModelPoseInput points at
 * that rig and ModelEvaluatePose fills a ModelPose from it. The walk starts from the current
 * matrix of the shared world stack, so a test sets that matrix before it walks. The memo test also
 * depends on the shared model clock, which it resets for each case and at its end.
 */
#include "model/mdlpose.h"

#include "gr/xform.h"
#include "model/mdlread.h"
#include "tests/model/mdl_writer.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>

using namespace mdltest;

namespace {

constexpr float PI = 3.14159265358979f;

// Eigen's constructor takes w first, while its coeffs() come back as x, y, z, w, the order the
// keys use.
Eigen::Quaternionf EigenQuat(const Key4& k) {
    return Eigen::Quaternionf(k.w, k.x, k.y, k.z);
}

// The axis must have unit length, or the key is not a unit quaternion. A quarter turn about z
// gives z = w = sin 45 degrees, about 0.7071.
Key4 AxisAngle(uint32_t time, float angle, float ax, float ay, float az) {
    const float s = std::sin(angle / 2);
    return {time, ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// Our rotation rows are the transpose of the usual column-vector rotation of the quaternion.
Eigen::Affine3f Local(const Eigen::Quaternionf& q, const Eigen::Vector3f& pos) {
    Eigen::Affine3f m = Eigen::Affine3f::Identity();
    // Normalizing leaves a pure rotation here, so a test that wants scale multiplies it into the
    // linear part afterwards.
    m.linear() = q.normalized().toRotationMatrix().transpose();
    m.translation() = pos;
    return m;
}

void ExpectMatrix(const GrMatrix& got, const Eigen::Affine3f& want, const char* what) {
    SCOPED_TRACE(what);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.matrix()(r, c), 2e-5f) << r << "," << c;
}

// Three bones: 0 the root, 1 its child (with an action point), 2 a second child of 0 (pop 1).
// One texture animation.
struct Rig {
    // The root turns from no rotation at time 0 to 90 degrees about z at time 100, so time 50
    // means 45 degrees.
    Key4 q0a = {0, 0, 0, 0, 1}, q0b = AxisAngle(100, PI / 2, 0, 0, 1);
    // Both keys hold the same rotation: the child's turn is constant and only its scale track
    // changes over time.
    Key4 q1 = AxisAngle(0, PI / 3, 1, 0, 0), q1b = AxisAngle(100, PI / 3, 1, 0, 0);
    // Kept so that the fuzz test can damage copies of a skeleton known to load.
    Buf skeleton;
    // The rig's key tracks point into this skeleton's chunk. Declared before the rig, the skeleton
    // is destroyed after it.
    ModelSkeleton skel{u"rig.mdl"};
    ModelRig rig;
    bool built = false;

    // flags2 is the whole flag word of bone 2: the number of levels to pop, with any bone flags a
    // test adds. textureFlags goes into the head of the texture animation.
    explicit Rig(uint32_t flags2 = 1, uint32_t textureFlags = 0) {
        Buf s = SkeletonHeader(3, 1);
        s.Set32(52, 1); // one action point
        s.Set32(72, 1); // one texture animation
        s.U32(0xAA).F32(1).F32(2).F32(3).U32(1).U32(0);
        // Each bone is a pivot and a flag word. The pivots are the origin, (0, 5, 0) and (3, 0,
        // 0), and the second bone claims the one action point.
        s.F32(0).F32(0).F32(0).U32(0);
        s.F32(0).F32(5).F32(0).U32(1u << MODEL_BONE_ACTION_SHIFT);
        s.F32(3).F32(0).F32(0).U32(flags2);
        s.Add(BoneTracks({{0, 0, 0, 0}, {100, 10, 0, 0}}, {q0a, q0b}, {}));
        s.Add(BoneTracks({}, {q1, q1b}, {{0, 1, 1, 1}, {100, 2, 2, 2}}));
        // Bone 2 has no keys at all, so it simply follows the root.
        s.Add(BoneTracks({}, {}, {}));
        s.Add(SequenceRecord(0, 1, 0, 100));
        // Texture animation: head {base, flags, word}, then {k0, k1, offset keys}.
        s.F32(0.1f).F32(0.2f).F32(0).U32(textureFlags).U32(0);
        // Two offset keys, (0, 0, 0) at time 0 and (1, 0, 0) at time 100, so the offset at time 50
        // is 0.5 along x.
        s.U16(2).U16(0).U32(0).U32(100).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0);
        skeleton = s;
        skel.m_chunk.AddArray(s.data(), uint32_t(s.size()));
        // A fatal ASSERT cannot be used in a constructor, so a parse failure is recorded here and
        // the tests check built before relying on the rig.
        EXPECT_EQ(MdlParseSkeleton(skel.m_chunk.Ptr(), skel.m_chunk.Count(), &skel.m_file),
                  MDL_LOAD_OK);
        built = ModelRigBuild(&skel, &rig);
    }
};

} // namespace

TEST(ModelKeyTest, IntervalAndFloorSearch) {
    Buf times;
    for (uint32_t t : {0u, 10u, 30u, 60u})
        times.U32(t);
    // The interval search stops at the last pair of keys, so that lo + 1 is still a key, while the
    // floor search may name the last key itself. At time 60 of four keys that is lo 2 with
    // fraction 1, but floor 3.
    struct Case {
        int32_t t;
        unsigned lo;
        float f;
        unsigned floor;
    } cases[] = {{-5, 0, 0, 0},          {0, 0, 0, 0},     {5, 0, 0.5f, 0},
                 {10, 1, 0, 1},          {20, 1, 0.5f, 1}, {45, 2, 0.5f, 2},
                 {59, 2, 29.0f / 30, 2}, {60, 2, 1, 3},    {100, 2, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // No case expects 99, so a search that fails to write its result is caught.
        unsigned lo = 99;
        EXPECT_FLOAT_EQ(KeyFindInterval(times.data(), 4, c.t, &lo), c.f);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(KeyFindFloor(times.data(), 4, c.t), c.floor);
    }
}

TEST(ModelKeyTest, ColourChannelsTruncateAndAlphaTakesOpacity) {
    Buf track;
    // Both times come first, then both four-byte colours. The odd sums 10 + 21 and 30 + 61 give
    // halves, which tell truncation from rounding.
    track.U32(0).U32(100).U8(10).U8(20).U8(30).U8(200).U8(21).U8(40).U8(61).U8(100);
    const uint32_t c = KeyLerpColor(track.data(), 2, 50, 0.5f);
    EXPECT_EQ(c, (75u << 24) | (45u << 16) | (30u << 8) | 15u); // 15.5, 30, 45.5, 0.5 x 150
}

TEST(ModelKeyTest, NlerpTakesTheShorterArcAndMatchesEigen) {
    const Key4 a = AxisAngle(0, 0.3f, 0, 1, 0), b = AxisAngle(0, 1.4f, 0, 1, 0);
    // The same rotation with the sign flipped must blend as if it were not flipped.
    const ModelQuat qa = {a.x, a.y, a.z, a.w}, qb = {b.x, b.y, b.z, b.w};
    // The negated quaternion has a negative dot product with qa, so a plain blend would go the
    // long way round. At f = 1 the result must still carry the sign of qb, since r2 is compared
    // with r1 itself.
    const ModelQuat nb = {-b.x, -b.y, -b.z, -b.w};
    for (float f : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        SCOPED_TRACE(f);
        const ModelQuat r1 = QuatNlerp(qa, qb, f), r2 = QuatNlerp(qa, nb, f);
        const Eigen::Vector4f lin =
            ((1 - f) * EigenQuat(a).coeffs() + f * EigenQuat(b).coeffs()).normalized();
        EXPECT_NEAR(r1.x, lin.x(), 1e-5f);
        EXPECT_NEAR(r1.y, lin.y(), 1e-5f);
        EXPECT_NEAR(r1.z, lin.z(), 1e-5f);
        EXPECT_NEAR(r1.w, lin.w(), 1e-5f);
        EXPECT_NEAR(r2.y, r1.y, 1e-6f);
        EXPECT_NEAR(r2.w, r1.w, 1e-6f);
    }
    float rows[3][4];
    QuatToMatrix(qb, {4, 5, 6}, rows);
    const Eigen::Matrix3f want = EigenQuat(b).toRotationMatrix().transpose();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rows[r][c], want(r, c), 1e-6f);
        EXPECT_EQ(rows[r][3], float(4 + r));
    }
}

TEST(ModelPoseTest, BoneWalkMatchesEigenAtHalfway) {
    Rig r;
    ASSERT_TRUE(r.built);
    ASSERT_EQ(r.rig.bones.Count(), 3u);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Copied by value, because the pointer refers to a live matrix that the walk may change.
    const GrMatrix before = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    ModelPoseInput in;
    in.own = in.primary = &r.rig;
    in.primaryTime = 50;
    ModelPose pose;
    ModelEvaluatePose(in, &pose);
    ASSERT_EQ(pose.worldSlots.Count(), 3u);

    // Halfway between two keys a slerp and a normalized lerp agree, so Eigen's slerp can serve as
    // the reference here.
    const Eigen::Quaternionf q0 = EigenQuat(r.q0a).slerp(0.5f, EigenQuat(r.q0b));
    const Eigen::Affine3f L0 = Local(q0, Eigen::Vector3f(5, 0, 0));
    const Eigen::Affine3f S0 = L0 * Eigen::Translation3f(0, 0, 0);
    Eigen::Affine3f L1 = Local(EigenQuat(r.q1), Eigen::Vector3f(0, 5, 0));
    // Scale 1 to 2 gives 1.5 at time 50. It enters the linear part only, so the bone's own
    // position stays at (0, 5, 0).
    L1.linear() = L1.linear() * Eigen::Scaling(1.5f, 1.5f, 1.5f);
    // A bone's position includes its pivot and its slot takes the pivot off again at the end, so
    // vertices stored in model space turn and scale about the pivot.
    const Eigen::Affine3f S1 = S0 * L1 * Eigen::Translation3f(0, -5, 0);
    const Eigen::Affine3f S2 = S0 * Eigen::Translation3f(3, 0, 0) * Eigen::Translation3f(-3, 0, 0);
    ExpectMatrix(pose.worldSlots[0], S0, "root");
    ExpectMatrix(pose.worldSlots[1], S1, "child");
    ExpectMatrix(pose.worldSlots[2], S2, "second child of the root");

    ASSERT_EQ(pose.actionPositions.Count(), 1u);
    // The action point is measured from the bone's pivot, so its matrix leaves out the closing (0,
    // -5, 0).
    const Eigen::Vector3f ap = S0 * L1 * Eigen::Vector3f(1, 2, 3);
    EXPECT_NEAR(pose.actionPositions[0].x, ap.x(), 2e-5f);
    EXPECT_NEAR(pose.actionPositions[0].y, ap.y(), 2e-5f);
    EXPECT_NEAR(pose.actionPositions[0].z, ap.z(), 2e-5f);
    EXPECT_EQ(pose.actionKeys[0], 0xAAu);

    // Texture: translate by base + offset(50), then by (-0.5, -0.5).
    ASSERT_EQ(pose.textureSlots.Count(), 1u);
    EXPECT_NEAR(pose.textureSlots[0].m[0][3], 0.1f + 0.5f - 0.5f, 1e-6f);
    EXPECT_NEAR(pose.textureSlots[0].m[1][3], 0.2f - 0.5f, 1e-6f);

    // The walk leaves the world stack as it found it.
    const GrMatrix after = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(after.m[i][c], before.m[i][c]);
}

TEST(ModelPoseTest, BlendAndLayersMixTracksByWeight) {
    Rig r;
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    ModelPoseInput in;
    in.own = in.primary = in.blend = &r.rig;
    in.primaryTime = 0;
    in.blendTime = 100;
    // The weight belongs to the blend side: 0.25 of time 100 and 0.75 of time 0.
    in.w = 0.25f;
    ModelPose pose;
    ModelEvaluatePose(in, &pose);
    // Root: position 0.75 x 0 + 0.25 x 10; rotation a quarter of the way to 90 degrees.
    const Eigen::Vector4f c =
        (0.75f * EigenQuat(r.q0a).coeffs() + 0.25f * EigenQuat(r.q0b).coeffs()).normalized();
    // Away from the middle the two kinds of blend differ: the normalized sum turns about 21.6
    // degrees where a slerp would give 22.5, so the sum is the reference.
    const Eigen::Affine3f S0 = Local(Eigen::Quaternionf(c), Eigen::Vector3f(2.5f, 0, 0));
    ExpectMatrix(pose.worldSlots[0], S0, "blended root");
    // Child: scale 0.75 x 1 + 0.25 x 2.
    Eigen::Affine3f L1 = Local(EigenQuat(r.q1), Eigen::Vector3f(0, 5, 0));
    L1.linear() = L1.linear() * Eigen::Scaling(1.25f, 1.25f, 1.25f);
    ExpectMatrix(pose.worldSlots[1], S0 * L1 * Eigen::Translation3f(0, -5, 0), "blended child");

    // A layer on bone 0 replaces the blend there only; bone 1 still blends.
    const ModelSeqLayer layer = {0, 100, nullptr, 0, 1.0f};
    const ModelPoseLayer pl = {&layer, &r.rig};
    in.layers = &pl;
    in.layerCount = 1;
    ModelEvaluatePose(in, &pose);
    const Eigen::Affine3f S0l = Local(EigenQuat(r.q0b), Eigen::Vector3f(10, 0, 0));
    ExpectMatrix(pose.worldSlots[0], S0l, "layered root");
    ExpectMatrix(pose.worldSlots[1], S0l * L1 * Eigen::Translation3f(0, -5, 0), "child");
}

TEST(ModelPoseTest, BoneWithoutSlotShiftsLaterSlots) {
    Rig r(1 | MODEL_BONE_NO_SLOT);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    ModelPoseInput in;
    in.own = in.primary = &r.rig;
    ModelPose pose;
    ModelEvaluatePose(in, &pose);
    EXPECT_EQ(pose.worldSlots.Count(), 2u);
}

TEST(ModelPoseTest, HierarchiesThatClimbTooFarAreRefused) {
    // Bone 2 follows a depth of 2: popping 3 returns to the walk's start, 4 climbs above it.
    Rig top(3);
    ASSERT_TRUE(top.built);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // A start matrix other than the identity shows whether a walk that pops back to its start
    // leaves that matrix intact.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {7, 8, 9});
    ModelPoseInput in;
    in.own = in.primary = &top.rig;
    in.primaryTime = 50;
    ModelPose pose;
    ModelEvaluatePose(in, &pose);
    const GrMatrix* after = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(after->m[0][0], 1.0f);
    EXPECT_EQ(after->m[0][1], 0.0f);
    EXPECT_EQ(after->m[0][3], 7.0f);
    EXPECT_EQ(after->m[2][3], 9.0f);
    // 4 is the first pop count that climbs too far and 200 is far beyond it; a refused rig must
    // also be left without bones.
    for (uint32_t flags : {4u, 200u}) {
        SCOPED_TRACE(flags);
        Rig r(flags);
        EXPECT_FALSE(r.built);
        EXPECT_EQ(r.rig.bones.Count(), 0u);
    }
}

TEST(ModelPoseBillboardTest, BillboardBoneKeepsPositionAndTakesTheViewTurn) {
    Rig r(1 | MODEL_BONE_BILLBOARD_UPRIGHT);
    ASSERT_TRUE(r.built);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float upright[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    ModelPoseInput in;
    in.own = in.primary = &r.rig;
    in.primaryTime = 50;
    in.billboardUpright = upright;
    ModelPose pose;
    ModelEvaluatePose(in, &pose);
    ASSERT_EQ(pose.worldSlots.Count(), 3u);
    const Eigen::Quaternionf q0 = EigenQuat(r.q0a).slerp(0.5f, EigenQuat(r.q0b));
    const Eigen::Affine3f S0 = Local(q0, Eigen::Vector3f(5, 0, 0));
    Eigen::Affine3f want = Eigen::Affine3f::Identity();
    // The root's halfway matrix carries the pivot (3, 0, 0) to about (7.12, -2.12, 0); the
    // billboard bone keeps that place and loses only the root's turn.
    want.translation() = S0 * Eigen::Vector3f(3, 0, 0);
    // Dropping the rotation keeps the row lengths, measured with the engine's table square root.
    const float k = MathSqrt(1.0f);
    Eigen::Matrix3f b;
    b << 0, -k, 0, k, 0, 0, 0, 0, k;
    want.linear() = b;
    ExpectMatrix(pose.worldSlots[2], want * Eigen::Translation3f(-3, 0, 0), "billboard");
}

// Hostile skeletons: whatever loads and builds a rig must be safe to walk.
TEST(ModelPoseFuzzTest, CorruptSkeletonsNeverWalkOutside) {
    Rig good;
    ASSERT_TRUE(good.built);
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(141);
    int walked = 0;
    for (int i = 0; i < 2000; ++i) {
        Buf b = good.skeleton;
        const int flips = 1 + int(rng() % 3);
        for (int k = 0; k < flips; ++k)
            b.b[rng() % b.size()] = uint8_t(rng());
        ModelSkeleton skel(u"fuzz.mdl");
        skel.m_chunk.AddArray(b.data(), uint32_t(b.size()));
        // A nonzero result means that the parser refused the bytes, which is as good an outcome
        // here as a successful walk.
        if (MdlParseSkeleton(skel.m_chunk.Ptr(), skel.m_chunk.Count(), &skel.m_file))
            continue;
        ModelRig rig;
        if (!ModelRigBuild(&skel, &rig))
            continue;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        ModelPoseInput in;
        in.own = in.primary = in.blend = &rig;
        // Times from -50 to 149 reach before the first key and past the last one as well as
        // between them.
        in.primaryTime = int32_t(rng() % 200) - 50;
        in.blendTime = 30;
        in.w = 0.5f;
        ModelPose pose;
        ModelEvaluatePose(in, &pose);
        ++walked;
    }
    // Guards the test itself: if nearly every damaged skeleton were refused, the walk would hardly
    // be exercised.
    EXPECT_GT(walked, 100);
}

// A pose is walked again exactly when something it is made from has changed: each case changes
// one input after a first walk; the inputs left alone (the camera without billboard bones, the
// clock without textures on it) must not cost a walk.
TEST(ModelPoseMemoTest, WalksAgainOnlyWhenAnInputChanged) {
    // plain and other are built alike, so the cases that swap one for the other show that a
    // different rig counts as a change even when its data is the same.
    Rig plain, other, billboard(1 | MODEL_BONE_BILLBOARD), clocked(1, MODEL_TEXANIM_CLOCK);
    ASSERT_TRUE(plain.built && other.built && billboard.built && clocked.built);
    ASSERT_TRUE(billboard.rig.billboards && !plain.rig.billboards);
    ASSERT_TRUE(clocked.rig.clockTextures && !plain.rig.clockTextures);
    const float view[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    const float turned[3][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}};
    // The input ends up pointing at the layer fields of the same Setup, so a Setup must stay where
    // it is once filled.
    struct Setup {
        ModelPoseInput in;
        ModelSeqLayer layer{0, 30, nullptr, 1, 0.5f};
        ModelPoseLayer pl{};
        Coord3f at{1, 2, 3};
    };
    struct Case {
        const char* what;
        ModelRig* rig;
        // A lambda without captures converts to a plain function pointer, so the changes get the
        // second rig and the turned view as arguments.
        void (*change)(Setup*, ModelRig* other, const float (*turned)[4]);
        bool walks;
    };
    const Case cases[] = {
        {"nothing", &plain.rig, [](Setup*, ModelRig*, const float(*)[4]) {}, false},
        {"primary time", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->in.primaryTime += 1; }, true},
        {"blend time", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->in.blendTime += 1; }, true},
        {"blend weight", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->in.w = 0.26f; }, true},
        {"primary rig", &plain.rig,
         [](Setup* s, ModelRig* o, const float(*)[4]) { s->in.primary = o; }, true},
        {"blend rig", &plain.rig, [](Setup* s, ModelRig* o, const float(*)[4]) { s->in.blend = o; },
         true},
        {"layer time", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->layer.time += 1; }, true},
        {"layer weight", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->layer.weight = 0.75f; }, true},
        {"layer bone", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->layer.bone = 0; }, true},
        {"layer gone", &plain.rig,
         [](Setup* s, ModelRig*, const float(*)[4]) { s->in.layerCount = 0; }, true},
        {"placement", &plain.rig, [](Setup* s, ModelRig*, const float(*)[4]) { s->at.x += 0.001f; },
         true},
        {"camera, no billboard bone", &plain.rig,
         [](Setup* s, ModelRig*, const float(*t)[4]) { s->in.billboardFull = t; }, false},
        {"camera, billboard bone", &billboard.rig,
         [](Setup* s, ModelRig*, const float(*t)[4]) { s->in.billboardFull = t; }, true},
        {"clock, no texture on it", &plain.rig,
         [](Setup*, ModelRig*, const float(*)[4]) { ModelClockAdvance(7); }, false},
        {"clock, texture on it", &clocked.rig,
         [](Setup*, ModelRig*, const float(*)[4]) { ModelClockAdvance(7); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelClockReset();
        Setup s;
        s.in.own = s.in.primary = s.in.blend = c.rig;
        s.in.primaryTime = 50;
        s.in.blendTime = 20;
        s.in.w = 0.25f;
        s.pl = {&s.layer, c.rig};
        s.in.layers = &s.pl;
        s.in.layerCount = 1;
        s.in.billboardFull = s.in.billboardUpright = view;
        // The placement reaches the walk only through the world stack, so it is set anew before
        // each call, skipped walks included.
        auto walk = [&](ModelPoseMemo* memo, ModelPose* pose) {
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, s.at);
            return ModelEvaluatePoseIfChanged(s.in, memo, pose);
        };
        ModelPoseMemo memo;
        ModelPose pose;
        ASSERT_TRUE(walk(&memo, &pose));
        ASSERT_EQ(pose.worldSlots.Count(), 3u);
        // A mark the walk would overwrite shows whether it ran.
        pose.worldSlots[0].m[0][0] = 1234.0f;
        EXPECT_FALSE(walk(&memo, &pose));
        EXPECT_EQ(pose.worldSlots[0].m[0][0], 1234.0f);
        c.change(&s, &other.rig, turned);
        EXPECT_EQ(walk(&memo, &pose), c.walks);
        if (!c.walks) {
            EXPECT_EQ(pose.worldSlots[0].m[0][0], 1234.0f);
            continue;
        }
        // What it walked is what a walk of its own makes from the changed inputs.
        ModelPose fresh;
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, s.at);
        ModelEvaluatePose(s.in, &fresh);
        ASSERT_EQ(pose.worldSlots.Count(), fresh.worldSlots.Count());
        for (unsigned i = 0; i < fresh.worldSlots.Count(); ++i)
            EXPECT_EQ(std::memcmp(&pose.worldSlots[i], &fresh.worldSlots[i], sizeof(GrMatrix)), 0)
                << "slot " << i;
        ASSERT_EQ(pose.textureSlots.Count(), fresh.textureSlots.Count());
        for (unsigned i = 0; i < fresh.textureSlots.Count(); ++i)
            EXPECT_EQ(std::memcmp(&pose.textureSlots[i], &fresh.textureSlots[i], sizeof(GrMatrix)),
                      0)
                << "texture " << i;
        // And the memo now holds the changed inputs.
        EXPECT_FALSE(walk(&memo, &pose));
    }
    ModelClockReset();
}
