/*
 * Tests composition from in-memory files, along with the sound file and collision geoset queries.
 * The fixture registers one three-transform skeleton and two small parts, and the tests add
 * further files as they need them. Results are checked through the model's internals, the geoset
 * data handed to the renderer and the captured log. Several tests call the same function
 * repeatedly on one model, so the order of those calls is part of what is tested.
 */
#include "model/mdlcompose.h"

#include "gr/model_test_util.h"
#include "model/mdlcollide.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlread.h"
#include "tests/model/combine_writer.h"
#include "tests/model/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// The part has geometry and texture names but no skeleton, so its transform numbers refer to the
// skeleton it is composed onto.
Buf ComposePartFile(const CPart& p) {
    return Container(2, {{MODEL_CHUNK_GEOMETRY, CombinePartChunk(p)},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"skin.tex"})}});
}

// The normal points along +z and the texture coordinates are zero, so vertices differ only in x
// and group.
CVertex ComposeV(float x, uint32_t group) {
    return {x, 0, 0, group, 0, 0, 1, 0, 0};
}

// One triangle's worth of vertices at x0, x0 + 1 and x0 + 2, all in group 0, which maps to the
// given transform. Distinct x0 values let a test tell the parts apart after combining.
CPart ComposePart(uint32_t transform, float x0) {
    CPart p;
    CGeoset g;
    g.vertices = {ComposeV(x0, 0), ComposeV(x0 + 1, 0), ComposeV(x0 + 2, 0)};
    g.groups = {{transform}};
    p.geosets = {g};
    return p;
}

class ModelComposeTest : public mdltest::ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Transforms 0 root, 1 and 2 under 0; an action point on 2.
        archtest::SetFile("/mem/c/body.mdl",
                          Container(2, {{MODEL_CHUNK_SKELETON,
                                         CombineSkeletonChunk({0, 1, 1}, {{0x77, 0, 0, 1, 2, 0}})}})
                              .b);
        archtest::SetFile("/mem/c/arm.mdl", ComposePartFile(ComposePart(1, 10)).b);
        archtest::SetFile("/mem/c/leg.mdl", ComposePartFile(ComposePart(2, 20)).b);
    }
};

// Compares the combined geoset byte for byte with one built by hand, then composes the same model
// again with fewer parts.
TEST_F(ModelComposeTest, ComposedModelDrawsItsPartsAsOneSkinnedGeoset) {
    HModel h = Keep(ModelCreateSkeleton(u"/mem/c/body.mdl", {0, 0, 0}, 0, nullptr));
    EXPECT_FALSE(ModelIsLoaded(h)); // nothing to draw before the parts come
    const char16_t* parts[] = {u"/mem/c/arm.mdl", u"/mem/c/leg.mdl"};
    // Starting from 9 shows that a 0 read back was really written by the call.
    uint32_t words[2] = {9, 9};
    ModelComposeGeometry(h, 2, parts, words);
    ASSERT_TRUE(ModelIsLoaded(h));
    EXPECT_EQ(words[0], 0u);
    CModel* m = ModelGet(h);
    // The cached skeleton of the file is untouched; the model's copy lost nothing here.
    ASSERT_TRUE(m->m_skel->m_parent);
    EXPECT_EQ(m->m_skel->m_file.boneCount, 3u);
    EXPECT_EQ(m->m_attachCount, 1u);

    // What the renderer got equals a geoset made directly from the known combined data.
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_submodel.Count(), 1u);
    struct Vtx {
        float x, y, z;
        uint32_t group;
        float nx, ny, nz, u, v;
    };
    std::vector<Vtx> verts;
    for (float x : {10.f, 11.f, 12.f})
        verts.push_back({x, 0, 0, 0, 0, 0, 1, 0, 0});
    // The leg was written with group 0 as well. It becomes group 1 here because combining appends
    // its group after the arm's.
    for (float x : {20.f, 21.f, 22.f})
        verts.push_back({x, 0, 0, 1, 0, 0, 1, 0, 0});
    // The second triangle's indices are moved up by 3, past the arm's three vertices.
    const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
    // Each group uses one transform. Skeleton transforms 1 and 2 become matrix slots 0 and 1,
    // since the root moves no vertex.
    const uint32_t sizes[2] = {1, 1}, transforms[2] = {0, 1};
    HGrGeoset want = grtest::ModelTest::Keep(GrGeosetCreateGroups(
        6, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), verts.data(), 6,
        idx, 2, sizes, 2, transforms, 0));
    const CIGrGeosetData& got = *IGrGeosetFromHandle(m->m_geom->m_grGeosets[0])->m_data;
    const CIGrGeosetData& exp = *IGrGeosetFromHandle(want)->m_data;
    ASSERT_EQ(got.m_vertexCount, exp.m_vertexCount);
    ASSERT_EQ(got.m_vertexSize, exp.m_vertexSize);
    EXPECT_EQ(
        std::memcmp(got.m_vertices, exp.m_vertices, size_t(got.m_vertexCount) * got.m_vertexSize),
        0);
    // Six 16-bit indices make 12 bytes.
    EXPECT_EQ(std::memcmp(got.m_indices, exp.m_indices, 12), 0);
    EXPECT_EQ(std::vector<uint32_t>(got.m_groupTransforms.begin(), got.m_groupTransforms.end()),
              std::vector<uint32_t>(exp.m_groupTransforms.begin(), exp.m_groupTransforms.end()));
    // Two matrices: one world slot per used transform.
    EXPECT_EQ(gr->m_worldToCombined.Count(), 2u);
    // The composite reaches the render list like any model.
    CArray<HGrModel> list{4};
    ModelAdvanceTime(0.01f);
    ModelPrepareRender(h, 0.01f, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], ModelGetGrModel(h));

    // Composing again from one part drops the other part's transform.
    const char16_t* one[] = {u"/mem/c/leg.mdl"};
    // Only the root and the leg's transform remain, so the bone count falls from 3 to 2 while the
    // parent keeps 3. The null argument also covers a caller that wants no part words.
    ModelComposeGeometry(h, 1, one, nullptr);
    ASSERT_TRUE(ModelIsLoaded(h));
    EXPECT_EQ(m->m_skel->m_file.boneCount, 2u);
    EXPECT_EQ(m->m_geom->m_file.geosets[0].vertexCount, 3u);
    EXPECT_EQ(m->m_skel->m_parent->m_file.boneCount, 3u);
}

// The three cases stop at different stages: a part that fails to load, a loaded part the combiner
// refuses, and a skeleton turned away before any part is loaded.
TEST_F(ModelComposeTest, PartsThatCannotBeComposedLeaveThePlaceholderWithALogLine) {
    struct Case {
        const char16_t* skeleton;
        const char16_t* part;
        const char16_t* said;
    };
    CPart flat = ComposePart(1, 10);
    flat.geosets[0].fileFvf = 0x11; // no groups, no normals
    archtest::SetFile("/mem/c/flat.mdl", ComposePartFile(flat).b);
    Buf plain = CombineSkeletonChunk({0, 1, 1});
    // Clearing this word removes the composite flag while the sequences stay, which is what the
    // early refusal looks for.
    plain.Set32(8, 0); // not a composite's skeleton
    archtest::SetFile("/mem/c/plain.mdl", Container(2, {{MODEL_CHUNK_SKELETON, plain}}).b);
    const Case cases[] = {
        {u"/mem/c/body.mdl", u"/mem/c/none.mdl", u"did not load"},
        {u"/mem/c/body.mdl", u"/mem/c/flat.mdl", u"cannot combine"},
        {u"/mem/c/plain.mdl", u"/mem/c/arm.mdl", u"is not a composite skeleton"},
    };
    for (const Case& c : cases) {
        HModel h = Keep(ModelCreateSkeleton(c.skeleton, {0, 0, 0}, 0, nullptr));
        // Cleared after creation, so only lines logged while composing are counted.
        m_log.Clear();
        ModelComposeGeometry(h, 1, &c.part, nullptr);
        EXPECT_FALSE(ModelIsLoaded(h));
        EXPECT_TRUE(ModelGetGrModel(h)); // the placeholder cylinder
        // The pointer difference prints the number of the failing case.
        EXPECT_EQ(m_log.Count(c.said), 1) << int(&c - cases);
    }
}

// Guards the depth of the skeleton copy: the model's skeleton and its direct lineage are private,
// and anything deeper is shared with the cached files.
TEST_F(ModelComposeTest, OnlyTheSkeletonAndItsOwnLineageAreCopied) {
    // Each level names the next twice: copying every path would make 1 + 2 + 4 copies.
    const Buf bones = CombineSkeletonChunk({0, 1, 1});
    archtest::SetFile("/mem/c/k2.mdl", Container(2, {{MODEL_CHUNK_SKELETON, bones}}).b);
    archtest::SetFile("/mem/c/k1.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, bones},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"k2.mdl", u"k2.mdl"})}})
                          .b);
    archtest::SetFile("/mem/c/wide.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, bones},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"k1.mdl", u"k1.mdl"})}})
                          .b);
    // The count is taken as a difference because other data may already be alive.
    const unsigned before = ModelDataCount();
    HModel h = Keep(ModelCreateSkeleton(u"/mem/c/wide.mdl", {0, 0, 0}, 0, nullptr));
    // Three cached files, the empty geometry, and copies of the skeleton and its two entries.
    EXPECT_EQ(ModelDataCount() - before, 7u);
    CModel* m = ModelGet(h);
    ASSERT_EQ(m->m_skel->m_lineage.Count(), 2u);
    for (const ModelSkeleton* kin : m->m_skel->m_lineage) {
        ASSERT_TRUE(kin);
        ASSERT_TRUE(kin->m_parent);
        ASSERT_EQ(kin->m_lineage.Count(), 2u);
        // Equal pointers show that the copy and its parent share the same deeper entry, and the
        // missing parent below shows that this entry is not itself a copy.
        EXPECT_EQ(kin->m_lineage[0], kin->m_parent->m_lineage[0]);
        EXPECT_FALSE(kin->m_lineage[0]->m_parent);
    }
    // The copies combine as before; the shared deeper lineage is left as the file has it.
    const char16_t* arm[] = {u"/mem/c/arm.mdl"};
    ModelComposeGeometry(h, 1, arm, nullptr);
    ASSERT_TRUE(ModelIsLoaded(h));
    // The arm uses transform 1, so the root and that one are kept. The copied lineage entry
    // shrinks to 2 in step with it, and the shared entry below stays at 3.
    EXPECT_EQ(m->m_skel->m_file.boneCount, 2u);
    EXPECT_EQ(m->m_skel->m_lineage[1]->m_file.boneCount, 2u);
    EXPECT_EQ(m->m_skel->m_lineage[1]->m_lineage[1]->m_file.boneCount, 3u);
}

TEST_F(ModelComposeTest, SoundFilesOfAKeyFollowTheSortedLinks) {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(68, 4); // sound links
    s.Zero(16).U16(0).U16(0).U16(0);
    s.Add(SequenceRecord(0, 7, 0, 1000));
    // Each pair is a name index and a key. The keys ascend as the binary search needs, while the
    // names under key 9 run 2 then 1, so the result shows link order rather than name order.
    const uint32_t links[4][2] = {{0, 5}, {2, 9}, {1, 9}, {3, 12}};
    for (const auto& l : links)
        s.U32(l[0]).U32(0).U32(l[1]);
    archtest::SetFile("/mem/c/noisy.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, s},
                                    {MODEL_CHUNK_SOUND_NAMES,
                                     NameList({u"a.wav", u"b.wav", u"c.wav", u"d.wav"})}})
                          .b);
    HModel h = Keep(ModelCreate(u"/mem/c/noisy.mdl", {0, 0, 0}, 0, nullptr));
    struct Case {
        uint32_t key;
        std::vector<std::u16string> files;
    };
    // Key 7 falls between 5 and 9. The search stops at the first 9, which does not match, so the
    // list stays empty.
    const Case cases[] = {{9, {u"c.wav", u"b.wav"}}, {5, {u"a.wav"}}, {12, {u"d.wav"}}, {7, {}}};
    for (const Case& c : cases) {
        std::vector<std::u16string> files;
        ModelGetSoundFiles(h, c.key, &files);
        EXPECT_EQ(files, c.files) << c.key;
    }
}

// Runs four probes against one model, passing the same geoset, checksum and changed flag each
// time, because each call compares with what the last one left.
TEST_F(ModelComposeTest, CollisionGeosetChangesOnlyWhenItsPointsDo) {
    Buf g = MinimalGeometry();
    g.Set32(GH_COLLISIONS, 1);
    // The square is split along the diagonal from corner 0 to corner 2.
    const uint16_t idx[6] = {0, 2, 1, 0, 3, 2}; // facing down, toward the probe
    // Six indices and four points, followed by the arrays themselves.
    g.U32(6).U32(4);
    for (uint16_t i : idx)
        g.U16(i);
    const float xy[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (const auto& p : xy)
        g.F32(p[0]).F32(p[1]).F32(5);
    archtest::SetFile("/mem/c/floor.mdl",
                      Container(2, {{MODEL_CHUNK_GEOMETRY, g},
                                    {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                    {MODEL_CHUNK_SKELETON, MinimalSkeleton()}})
                          .b);
    HModel h = Keep(ModelCreate(u"/mem/c/floor.mdl", {100, 0, 0}, 0, nullptr));
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    bool changed = false;
    // The model stands at x = 100, so the probe is at (5, -5) in its own space. That lies below
    // the diagonal, inside the first triangle only, hence three points.
    ModelGetCollisionGeoset(h, {105, -5, 50}, 1, 0, &geoset, &checksum, &changed);
    EXPECT_TRUE(changed);
    ASSERT_TRUE(geoset);
    // The point's triangle, in world space: corners 0, 2, 1 moved by +100 in x.
    const CIGrGeosetData& d = *IGrGeosetFromHandle(geoset)->m_data;
    ASSERT_EQ(d.m_vertexCount, 3u);
    // The expected checksum starts from the point count. For each point it shifts left by 4 and
    // mixes in the raw float bits, so both a moved point and a changed order can alter it.
    uint32_t want = 3;
    for (unsigned i = 0; i < 3; ++i) {
        float p[3];
        std::memcpy(p, d.m_vertices + 12 * i, 12);
        EXPECT_EQ(p[0], xy[idx[i]][0] + 100);
        EXPECT_EQ(p[2], 5.0f);
        uint32_t x, y, z;
        std::memcpy(&x, &p[0], 4);
        std::memcpy(&y, &p[1], 4);
        std::memcpy(&z, &p[2], 4);
        want = (want << 4) ^ x ^ z ^ y;
    }
    EXPECT_EQ(checksum, want);
    // The same probe gives the same checksum, so the geoset is reported as unchanged.
    ModelGetCollisionGeoset(h, {105, -5, 50}, 1, 0, &geoset, &checksum, &changed);
    EXPECT_FALSE(changed);
    // Off the floor: no points, the geoset goes.
    ModelGetCollisionGeoset(h, {500, 1, 50}, 1, 0, &geoset, &checksum, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(geoset);
    EXPECT_EQ(checksum, 0u);
    // A layer the model lacks is refused and said.
    m_log.Clear();
    ModelGetCollisionGeoset(h, {105, -5, 50}, 2, 0, &geoset, &checksum, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_log.Count(u"no collision layer 2"), 1);
}

// Checks the limit that 16-bit indices put on the number of collision points.
TEST_F(ModelComposeTest, CollisionPointsPastSixteenBitIndicesAreCutToWholeTrianglesAndSaid) {
    // One triangle stored 21,846 times: 65,538 points under the probe.
    Buf g = MinimalGeometry();
    g.Set32(GH_COLLISIONS, 1);
    // 3 x 21,846 is 65,538. The largest whole number of triangles that fits is 21,845, which gives
    // 65,535 points, so exactly one triangle is dropped.
    const uint32_t triangles = 21846;
    // All the triangles share three stored points, which keeps the file small while the collected
    // points still overflow.
    g.U32(3 * triangles).U32(3);
    for (uint32_t t = 0; t < triangles; ++t)
        g.U16(0).U16(2).U16(1);
    g.F32(-10).F32(-10).F32(5).F32(10).F32(-10).F32(5).F32(10).F32(10).F32(5);
    archtest::SetFile("/mem/c/thick.mdl",
                      Container(2, {{MODEL_CHUNK_GEOMETRY, g},
                                    {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                    {MODEL_CHUNK_SKELETON, MinimalSkeleton()}})
                          .b);
    HModel h = Keep(ModelCreate(u"/mem/c/thick.mdl", {0, 0, 0}, 0, nullptr));
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    bool changed = false;
    m_log.Clear();
    ModelGetCollisionGeoset(h, {5, -5, 50}, 1, 0, &geoset, &checksum, &changed);
    EXPECT_TRUE(changed);
    ASSERT_TRUE(geoset);
    const CIGrGeosetData& d = *IGrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(d.m_vertexCount, 65535u);
    EXPECT_EQ(d.m_indexCount, 65535u);
    EXPECT_EQ(m_log.Count(u"65538 collision points under the probe, 65535 kept"), 1);
    // The caller owns the geoset it was given. No later probe clears it in this test, so it is
    // closed by hand.
    HandleCloseSafe(geoset);
}

} // namespace
