/*
 * Runs MdlCombineGeometry on small part models and skeletons written in memory and checks the
 * merged vertices, skin groups, materials, tracks, clouds and the rewritten skeleton. The builder
 * functions turn a described part or bone list into a parsed object, and the fixture's Combine
 * puts the parts onto its current skeleton m_skel. The results are then read back as raw words
 * from the chunks and from the renderer geosets. A successful combine rewrites m_skel in place, so
 * a test that combines again onto the full bone list first builds a new skeleton.
 */
#include "model/mdlcombine.h"

#include "gr/model_test_util.h"
#include "model/mdlpose.h"
#include "model/mdlread.h"
#include "tests/model/combine_writer.h"
#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// Builds a part as a loaded one would look, without reading a file: name lists first, then the
// chunk, then the flags taken from the parsed record. The order matters because the geometry
// parser is handed the texture count. Texture and material names are relative; the directory in
// `name` is what they are resolved against.
std::unique_ptr<ModelGeometry> CombineTestPart(const char16_t* name, const CPart& p,
                                               const std::vector<std::u16string>& textures,
                                               const std::vector<std::u16string>& mtlFiles = {}) {
    auto g = std::make_unique<ModelGeometry>(name);
    const Buf files = NameList(mtlFiles);
    g->m_effectNameBytes.AddArray(files.data(), unsigned(files.size()));
    // The list is parsed from the geometry's own bytes and not from the local buffer, so nothing
    // parsed can point into memory that ends with this function.
    MdlNameListParse(g->m_effectNameBytes.Ptr(), g->m_effectNameBytes.Count(), &g->m_effectNames);
    const Buf names = NameList(textures);
    g->m_textureNameBytes.AddArray(names.data(), unsigned(names.size()));
    MdlNameListParse(g->m_textureNameBytes.Ptr(), g->m_textureNameBytes.Count(),
                     &g->m_textureNames);
    const Buf chunk = CombinePartChunk(p);
    g->m_chunk.AddArray(chunk.data(), unsigned(chunk.size()));
    // EXPECT and not ASSERT, since a gtest ASSERT needs a function that returns void. The parse
    // must succeed even for the spoilt parts of the refusal test, which shows that the combiner
    // refuses them and not the parser.
    EXPECT_EQ(MdlParseGeometry(g->m_chunk.Ptr(), g->m_chunk.Count(), g->m_textureNames.Count(),
                               &g->m_file),
              MDL_LOAD_OK);
    g->m_geometryFlags = g->m_file.geometryFlags;
    g->m_loaded = true;
    return g;
}

// Gives a skeleton that owns its chunk. The combine rewrites that chunk, so each call here yields
// an independent copy to spend.
std::unique_ptr<ModelSkeleton> CombineTestSkeleton(const Buf& chunk) {
    auto s = std::make_unique<ModelSkeleton>(u"/mem/c/body.mdl");
    s->m_chunk.AddArray(chunk.data(), unsigned(chunk.size()));
    EXPECT_EQ(MdlParseSkeleton(s->m_chunk.Ptr(), s->m_chunk.Count(), &s->m_file), MDL_LOAD_OK);
    s->m_skeletonFlags = s->m_file.skeletonFlags;
    return s;
}

// Reads the flag word at byte 12 of each 16-byte bone head. The result is a copy, so a list taken
// before a combine can be compared with one taken after it.
std::vector<uint32_t> CombineBoneFlags(const ModelSkeleton& s) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s.m_file.boneCount; ++i)
        out.push_back(MdlLoad32(s.m_chunk.Ptr() + s.m_file.boneHeads.offset + 16 * i + 12));
    return out;
}

// Transforms: 0 root, 1 under 0, 2 under 1, 3 under 0, 4 under 3, 5 a second root.
const std::vector<uint32_t> kParents = {0, 1, 2, 1, 4, 0};

// A vertex at (x, 0, 0) with normal (0, 0, 1) and texture coordinate (u, 0). With y and z fixed, x
// alone tells the vertices apart in the expected lists.
CVertex V(float x, uint32_t group, float u = 0) {
    return {x, 0, 0, group, 0, 0, 1, u, 0};
}

// Two parts of one material: part A skins by {2} and {4}, part B by {4} and {2, 4}; A's
// vertex 2 and B's vertex 0 lie on one seam.
CPart CombineTestPartA() {
    CPart p;
    CGeoset g;
    g.vertices = {V(1, 0), V(2, 0), V(3, 1)};
    g.groups = {{2}, {4}};
    // A seam entry is the vertex number followed by its two keys. Part B repeats the keys 7 and 8,
    // which is what makes the two vertices meet.
    g.seams = {{2, 7, 8}};
    p.geosets = {g};
    return p;
}

// seamU moves the texture coordinate of the seam vertex alone, which decides whether it welds onto
// A's. Its x of 30 differs from A's 3 on purpose: if 30 turned up in a result, the vertex would
// have kept its own position.
CPart CombineTestPartB(float seamU) {
    CPart p;
    CGeoset g;
    g.vertices = {V(30, 0, seamU), V(4, 1), V(5, 1)};
    g.groups = {{4}, {2, 4}};
    g.seams = {{0, 7, 8}};
    p.geosets = {g};
    return p;
}

class ModelCombineTest : public grtest::ModelTest {
  protected:
    // Combines onto m_skel into a new, empty geometry, as the call demands. A null `blits` makes
    // each blit texture count as missing. The earlier m_combined is destroyed here, so references
    // into its geosets must not be used afterwards.
    bool Combine(std::vector<const ModelGeometry*> parts, uint32_t flags = 0,
                 const HANDLE* blits = nullptr) {
        m_combined = std::make_unique<ModelGeometry>(u"");
        m_combined->m_geometryFlags = flags;
        // Filled with a value no test expects, so a word the call fails to write shows up; 0 would
        // pass for the answer given to a part that does not fit.
        m_words.assign(parts.size(), 0xDEAD);
        return MdlCombineGeometry(m_combined.get(), unsigned(parts.size()), parts.data(),
                                  m_skel.get(), blits, m_words.data());
    }
    // Three handles are stored per geoset, finest first: level 0 of geoset 1 is handle 3.
    const CIGrGeosetData& Geoset(unsigned index, unsigned level) {
        return *IGrGeosetFromHandle(m_combined->m_grGeosets[3 * index + level])->m_data;
    }
    std::vector<float> Xs(const CIGrGeosetData& d) {
        std::vector<float> xs;
        for (uint32_t i = 0; i < d.m_vertexCount; ++i)
            xs.push_back(MdlLoadF32(d.m_vertices + size_t(i) * d.m_vertexSize));
        return xs;
    }
    // The group word follows the three position floats, hence byte 12 of each vertex.
    std::vector<uint32_t> Groups(const CIGrGeosetData& d) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < d.m_vertexCount; ++i)
            out.push_back(MdlLoad32(d.m_vertices + size_t(i) * d.m_vertexSize + 12));
        return out;
    }
    // The geometry and its renderer handles go before the base fixture is torn down. As a member
    // it would otherwise live until the fixture's destructor, which runs after TearDown.
    void TearDown() override {
        m_combined.reset();
        grtest::ModelTest::TearDown();
    }

    std::unique_ptr<ModelSkeleton> m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents));
    std::unique_ptr<ModelGeometry> m_combined;
    std::vector<uint32_t> m_words;
};

TEST_F(ModelCombineTest, TwoPartsWeldTheirSeamAndShareOneGeosetOnTheReducedSkeleton) {
    auto a = CombineTestPart(u"/mem/c/a.mdl", CombineTestPartA(), {u"skin.tex"});
    auto b = CombineTestPart(u"/mem/c/b.mdl", CombineTestPartB(0), {u"skin.tex"});
    ASSERT_TRUE(Combine({a.get(), b.get()}));
    EXPECT_EQ(m_words, (std::vector<uint32_t>{0, 0}));

    // Transform 5 is used by nothing and goes; 0, 1 and 3 stay as ancestors without matrices.
    EXPECT_EQ(CombineBoneFlags(*m_skel),
              (std::vector<uint32_t>{MODEL_BONE_NO_SLOT, MODEL_BONE_NO_SLOT, 0,
                                     MODEL_BONE_NO_SLOT | 2, 0}));
    // The 2 in transform 3's flag word above is a pop count: after the chain 0, 1, 2 two matrices
    // leave the stack, so that 3 hangs on 0 again.
    EXPECT_EQ(m_skel->m_file.rootValue, 3);
    ModelRig rig;
    // Building a rig from the rewritten skeleton checks that the new bone program can be read
    // back, not just that its flag words match.
    EXPECT_TRUE(ModelRigBuild(m_skel.get(), &rig));
    EXPECT_EQ(rig.bones.Count(), 5u);

    // One material, one geoset; the seam vertex of B is A's, so six vertices become five.
    ASSERT_EQ(m_combined->m_file.geosets.Count(), 1u);
    ASSERT_EQ(m_combined->m_grGeosets.Count(), 3u);
    ASSERT_EQ(m_combined->m_file.layered.Count(), 1u);
    ASSERT_EQ(m_combined->m_textureNames.Count(), 1u);
    const CIGrGeosetData& d = Geoset(0, 0);
    EXPECT_EQ(d.m_vertexFvf, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
    EXPECT_EQ(Xs(d), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Groups(d), (std::vector<uint32_t>{0, 0, 1, 2, 2}));
    // B's triangle follows A's: its seam vertex became vertex 2 and its other two became 3 and 4,
    // so index 2 appears twice.
    EXPECT_EQ(std::vector<uint16_t>(d.m_indices, d.m_indices + d.m_indexCount),
              (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
    // Groups {2}, {4}, {2, 4} on the matrices of transforms 2 and 4.
    EXPECT_EQ(std::vector<uint32_t>(d.m_groupTransformCount.begin(), d.m_groupTransformCount.end()),
              (std::vector<uint32_t>{1, 1, 2}));
    // The groups' matrix lists laid end to end, to be split by the counts 1, 1, 2. Matrix 0
    // belongs to transform 2 and matrix 1 to transform 4, since transforms without geometry get no
    // matrix.
    EXPECT_EQ(std::vector<uint32_t>(d.m_groupTransforms.begin(), d.m_groupTransforms.end()),
              (std::vector<uint32_t>{0, 1, 0, 1}));
    // Equal index counts at every level: the lower levels share the finest geoset.
    EXPECT_EQ(IGrGeosetFromHandle(m_combined->m_grGeosets[1]),
              IGrGeosetFromHandle(m_combined->m_grGeosets[0]));
}

TEST_F(ModelCombineTest, SeamVerticesWeldOnlyWithinATextureStepOf1Over256) {
    struct Case {
        float u;
        std::vector<float> xs;
        std::vector<uint32_t> groups;
        std::vector<uint16_t> indices;
    };
    // The first u is exactly 1/256 and still welds, so the limit is inclusive; 0.005 is just past
    // it and leaves six vertices.
    const Case cases[] = {
        {0.00390625f, {1, 2, 3, 4, 5}, {0, 0, 1, 2, 2}, {0, 1, 2, 2, 3, 4}},
        // Not welded: B's seam vertex keeps its own vertex but takes A's position and group.
        {0.005f, {1, 2, 3, 3, 4, 5}, {0, 0, 1, 1, 2, 2}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // The previous pass cut m_skel down, so each pass starts from the full six transforms.
        m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents));
        auto a = CombineTestPart(u"/mem/c/a.mdl", CombineTestPartA(), {u"skin.tex"});
        auto b = CombineTestPart(u"/mem/c/b.mdl", CombineTestPartB(c.u), {u"skin.tex"});
        ASSERT_TRUE(Combine({a.get(), b.get()}));
        const CIGrGeosetData& d = Geoset(0, 0);
        EXPECT_EQ(Xs(d), c.xs) << c.u;
        EXPECT_EQ(Groups(d), c.groups) << c.u;
        EXPECT_EQ(std::vector<uint16_t>(d.m_indices, d.m_indices + d.m_indexCount), c.indices);
    }
}

// Texture coordinates 0 and 0.5 are too far apart to weld, so both copies survive at x 3. They
// must still be skinned alike, or the seam would open when transforms 2 and 4 move apart.
TEST_F(ModelCombineTest, SeamSkinnedApartInTwoPartsTakesBothTransformsInBoth) {
    // A's seam vertex on {2}, B's on {4}: both end on the group {2, 4}.
    CPart pa;
    CGeoset ga;
    ga.vertices = {V(1, 0), V(2, 0), V(3, 0)};
    ga.groups = {{2}};
    ga.seams = {{2, 9, 9}};
    pa.geosets = {ga};
    CPart pb;
    CGeoset gb;
    gb.vertices = {V(3, 0, 0.5f), V(4, 0), V(5, 0)};
    gb.groups = {{4}};
    gb.seams = {{0, 9, 9}};
    pb.geosets = {gb};
    auto a = CombineTestPart(u"/mem/c/a.mdl", pa, {u"skin.tex"});
    auto b = CombineTestPart(u"/mem/c/b.mdl", pb, {u"skin.tex"});
    ASSERT_TRUE(Combine({a.get(), b.get()}));
    const CIGrGeosetData& d = Geoset(0, 0);
    // Groups in creation order: {2}, {4}, then {2, 4} for the two seam copies.
    EXPECT_EQ(Xs(d), (std::vector<float>{1, 2, 4, 5, 3, 3}));
    // Vertices are laid out by group, not by part: the seam vertices leave their old groups and
    // move behind the others, into group 2.
    EXPECT_EQ(Groups(d), (std::vector<uint32_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(std::vector<uint32_t>(d.m_groupTransformCount.begin(), d.m_groupTransformCount.end()),
              (std::vector<uint32_t>{1, 1, 2}));
}

// A group holds at most four transforms, so the seam's union has to stop there. In part order it
// takes 0, 1, 2, then 3 from the second part; 4 finds no room there or in the third part.
TEST_F(ModelCombineTest, SeamOverFourTransformsLeavesEachFurtherOneOutWithOneLine) {
    // One seam met in three parts skinned by {0, 1, 2}, {3, 4} and {4}: transform 4 is the
    // fifth, met twice, and said once.
    const std::vector<std::vector<uint32_t>> skins = {{0, 1, 2}, {3, 4}, {4}};
    std::vector<std::unique_ptr<ModelGeometry>> parts;
    std::vector<const ModelGeometry*> ptrs;
    for (size_t i = 0; i < skins.size(); ++i) {
        CPart p;
        CGeoset g;
        // Two vertices stay on the part's own group, at 10 and 11, 20 and 21, 30 and 31. The
        // third, at x 1, is the shared seam vertex; with equal texture coordinates its three
        // copies weld into one.
        g.vertices = {V(10.f * float(i + 1), 0), V(10.f * float(i + 1) + 1, 0), V(1, 0)};
        g.groups = {skins[i]};
        g.seams = {{2, 7, 7}};
        p.geosets = {g};
        parts.push_back(CombineTestPart(u"/mem/c/p.mdl", p, {u"skin.tex"}));
        ptrs.push_back(parts.back().get());
    }
    LogCapture log;
    ASSERT_TRUE(Combine(ptrs));
    EXPECT_EQ(log.Count(u"too many seam groups for combine"), 1);
    // The welded seam vertex is skinned by the first four transforms met.
    const CIGrGeosetData& d = Geoset(0, 0);
    EXPECT_EQ(Xs(d), (std::vector<float>{10, 11, 20, 21, 30, 31, 1}));
    const std::vector<uint32_t> counts(d.m_groupTransformCount.begin(),
                                       d.m_groupTransformCount.end());
    // The three groups of the parts keep their sizes, including {3, 4}; the limit affects just the
    // seam's group, which comes last with four transforms.
    EXPECT_EQ(counts, (std::vector<uint32_t>{3, 2, 1, 4}));
}

// The visibility track is part of what makes materials equal: merged into one geoset, a tracked
// and an untracked piece could not be shown and hidden separately.
TEST_F(ModelCombineTest, MaterialsSplitByTrackAndPartsOfAnotherSkeletonAreLeftOut) {
    CPart tracked = CombineTestPartA();
    // Without seams the vertices cannot weld, so the counts below are plain sums.
    tracked.geosets[0].seams.clear();
    tracked.visibility = {{}, {{0, 0}}}; // the geoset on track 2
    CPart plain = CombineTestPartA();
    plain.geosets[0].seams.clear();
    CPart stranger = plain;
    stranger.skeletonSignature = 0x99;
    auto a = CombineTestPart(u"/mem/c/a.mdl", plain, {u"skin.tex"});
    // The name differs from the others in case alone, and the single texture path expected below
    // shows that case is ignored when paths are compared.
    auto b = CombineTestPart(u"/mem/c/b.mdl", tracked, {u"SKIN.tex"});
    auto c = CombineTestPart(u"/mem/c/c.mdl", plain, {u"skin.tex"});
    auto x = CombineTestPart(u"/mem/c/x.mdl", stranger, {u"other.tex"});
    ASSERT_TRUE(Combine({a.get(), b.get(), x.get(), c.get()}));
    // Word 2 belongs to the stranger, third in the call. Its other.tex must not reach the texture
    // names either.
    EXPECT_EQ(m_words[2], 0u);
    // a and c share one combination; b's track makes a second; one texture path for all.
    ASSERT_EQ(m_combined->m_file.geosets.Count(), 2u);
    EXPECT_EQ(m_combined->m_file.geosets[0].material, 0u);
    EXPECT_EQ(m_combined->m_file.geosets[1].material, 1u);
    // Three vertices from a and three from c, although b and the stranger stand between them in
    // the call.
    EXPECT_EQ(m_combined->m_file.geosets[0].vertexCount, 6u);
    EXPECT_EQ(m_combined->m_textureNames.Count(), 1u);
    // Track 2 lists the second geoset only.
    ASSERT_EQ(m_combined->m_file.visibilityTrackCount, 2u);
    // Track numbers start at 1, so track 2 is entry 1. A list is a count followed by pairs of kind
    // and index; kind 0 is a geoset.
    const uint8_t* list = m_combined->m_chunk.Ptr() + m_combined->m_file.visibility[1];
    EXPECT_EQ(MdlLoad32(list), 1u);
    EXPECT_EQ(MdlLoad32(list + 4), 0u);
    EXPECT_EQ(MdlLoad32(list + 8), 1u);
    EXPECT_EQ(MdlLoad32(m_combined->m_chunk.Ptr() + m_combined->m_file.visibility[0]), 0u);
}

TEST_F(ModelCombineTest, MissingBlitTextureDropsItsMaterialOnlyWhenAsked) {
    CPart p = CombineTestPartA();
    p.geosets[0].seams.clear();
    // The file stores the slot plus one, as the check on blitSlot confirms: 3 is read as 2.
    p.materials[0].stages[0].blit = 3; // blit slot 2
    auto a = CombineTestPart(u"/mem/c/a.mdl", p, {u"skin.tex"});
    ASSERT_EQ(a->m_file.stages[0].blitSlot, 2u);
    // No blit textures are passed, so slot 2 is missing. With the flag the only material goes and
    // the call still succeeds, with no geosets; without it the material stays.
    ASSERT_TRUE(Combine({a.get()}, MODEL_GEOMETRY_FLAG_COMBINED));
    EXPECT_EQ(m_combined->m_file.geosets.Count(), 0u);
    m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents));
    ASSERT_TRUE(Combine({a.get()}));
    EXPECT_EQ(m_combined->m_file.geosets.Count(), 1u);
}

// Each case spoils one thing in an otherwise good part. A refusal must come before the skeleton is
// touched, so the bone flags are compared with a copy taken beforehand.
TEST_F(ModelCombineTest, PartDataThatCannotBeCombinedIsRefusedWithALogLineAndNoChange) {
    struct Case {
        const char* what;
        void (*spoil)(CPart*);
    };
    const Case cases[] = {
        {"no normals", [](CPart* p) { p->geosets[0].fileFvf = 0x13; }},
        {"transform past the skeleton", [](CPart* p) { p->geosets[0].groups[1] = {6}; }},
        {"five transforms in a group",
         [](CPart* p) {
             p->geosets[0].groups[1] = {0, 1, 2, 3, 4};
         }},
        {"vertex in a group the geoset lacks",
         [](CPart* p) { p->geosets[0].vertices[1].group = 5; }},
        {"seams out of order",
         [](CPart* p) {
             // The keys are harmless; the fault lies in the vertex numbers, 2 before 0, which must
             // ascend.
             p->geosets[0].seams = {{2, 1, 1}, {0, 2, 2}};
         }},
    };
    for (const Case& c : cases) {
        m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents));
        const std::vector<uint32_t> before = CombineBoneFlags(*m_skel);
        CPart p = CombineTestPartA();
        c.spoil(&p);
        auto a = CombineTestPart(u"/mem/c/a.mdl", p, {u"skin.tex"});
        // Capturing begins after the part is built, so the single line counted below comes from
        // the combine.
        LogCapture log;
        EXPECT_FALSE(Combine({a.get()})) << c.what;
        EXPECT_EQ(log.Lines().size(), 1u) << c.what;
        EXPECT_EQ(log.Count(u"cannot combine the parts of"), 1) << c.what;
        EXPECT_EQ(m_combined->m_file.geosets.Count(), 0u);
        EXPECT_EQ(m_combined->m_grGeosets.Count(), 0u);
        EXPECT_EQ(CombineBoneFlags(*m_skel), before) << c.what;
    }
}

// Action points are sorted by transform, so those of one bone lie together and the bone's flag
// word needs to hold just their count.
TEST_F(ModelCombineTest, ActionPointsMergeSortedByTransformAndDropWithTheCombinedFlag) {
    m_skel = CombineTestSkeleton(CombineSkeletonChunk(
        kParents, {{0x11, 1, 0, 0, 5, 0}, {0x22, 2, 0, 0, 3, 1}, {0x33, 3, 0, 0, 1, 0}}));
    CPart p = CombineTestPartA();
    p.geosets[0].seams.clear();
    // One empty track, so that track 1 exists in the part; the skeleton's action point 0x22 names
    // it and is added to its list.
    p.visibility = {{}};
    auto a = CombineTestPart(u"/mem/c/a.mdl", p, {u"skin.tex"});
    ASSERT_TRUE(Combine({a.get()}));
    // Transform 5 now carries an action point: it stays, without a matrix, after 4.
    ASSERT_EQ(m_skel->m_file.actionPointCount, 3u);
    // Records are 24 bytes with the key first. The points sit on transforms 5, 3 and 1 as written,
    // so sorting reverses them.
    const uint8_t* ap = m_skel->m_chunk.Ptr() + m_skel->m_file.actionPoints.offset;
    EXPECT_EQ(MdlLoad32(ap), 0x33u);
    EXPECT_EQ(MdlLoad32(ap + 24), 0x22u);
    EXPECT_EQ(MdlLoad32(ap + 48), 0x11u);
    const std::vector<uint32_t> flags = CombineBoneFlags(*m_skel);
    ASSERT_EQ(flags.size(), 6u);
    EXPECT_EQ(flags[1], MODEL_BONE_NO_SLOT | 1u << MODEL_BONE_ACTION_SHIFT);
    // The low 3 is the pop count: 4, 3 and 0 leave the stack before the second root. The shifted 1
    // is the bone's action point count.
    EXPECT_EQ(flags[5], MODEL_BONE_NO_SLOT | 1u << MODEL_BONE_ACTION_SHIFT | 3);
    // Track 1 lists the action point with key 0x22 by its place before sorting.
    const uint8_t* list = m_combined->m_chunk.Ptr() + m_combined->m_file.visibility[0];
    EXPECT_EQ(MdlLoad32(list), 1u);
    EXPECT_EQ(MdlLoad32(list + 4), 3u);
    EXPECT_EQ(MdlLoad32(list + 8), 1u);

    m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents, {{0x11, 1, 0, 0, 5, 0}}));
    // The flag drops the skeleton's own action points, so nothing holds transform 5 any more and
    // five bones remain.
    ASSERT_TRUE(Combine({a.get()}, MODEL_GEOMETRY_FLAG_COMBINED));
    EXPECT_EQ(m_skel->m_file.actionPointCount, 0u);
    EXPECT_EQ(m_skel->m_file.boneCount, 5u);
}

// An emitter is anchored through an action point made for it on the skeleton, while the cloud
// itself is placed by a matrix. Both need the numbering after the combine, so the cloud's bone and
// the emitters' bones are checked in their new places.
TEST_F(ModelCombineTest, CloudsTakeTheirMatrixAndEmittersTheirSortedAnchors) {
    CPart p = CombineTestPartA();
    p.geosets[0].seams.clear();
    CCloud cloud;
    cloud.bone = 4;
    // Each emitter is a bone and a position. The bones are given as 5 then 1, so that sorting has
    // to swap them.
    cloud.emitters = {{5, 1, 2, 3}, {1, 4, 5, 6}};
    cloud.kinds = 1;
    p.clouds = {cloud};
    auto a = CombineTestPart(u"/mem/c/a.mdl", p, {u"skin.tex"});
    ASSERT_EQ(a->m_file.cloudCount, 1u);
    ASSERT_TRUE(Combine({a.get()}));
    const MdlGeometryFile& f = m_combined->m_file;
    ASSERT_EQ(f.cloudCount, 1u);
    ASSERT_EQ(f.emitterCount, 2u);
    EXPECT_EQ(f.emitterKindCount, 1u);
    const uint8_t* block = m_combined->m_chunk.Ptr() + f.clouds.offset;
    EXPECT_EQ(MdlLoad32(block + 4), 1u); // transform 4 owns the second matrix
    EXPECT_EQ(MdlLoad32(block + 8), 0u); // the combination's material
    // Anchors sorted by transform: the emitter on 1 first; emitters follow that order.
    const uint8_t* em = block + 88;
    // The word at byte 16 is the emitter's action point. Emitters are 80 bytes, so the second
    // one's fields are read at 80 and 96.
    EXPECT_EQ(MdlLoad32(em), 1u);
    EXPECT_EQ(MdlLoad32(em + 16), 0u);
    EXPECT_EQ(MdlLoad32(em + 80), 5u);
    EXPECT_EQ(MdlLoad32(em + 96), 1u);
    EXPECT_EQ(std::vector<uint8_t>(f.emitterCloud.begin(), f.emitterCloud.end()),
              (std::vector<uint8_t>{0, 0}));
    ASSERT_EQ(m_skel->m_file.actionPointCount, 2u);
    const uint8_t* ap = m_skel->m_chunk.Ptr() + m_skel->m_file.actionPoints.offset;
    // x is 4, from the emitter written second, which shows that the position moved along with its
    // bone.
    EXPECT_EQ(MdlLoadF32(ap + 4), 4.0f);
    EXPECT_EQ(MdlLoad32(ap + 16), 1u);
    EXPECT_EQ(MdlLoadF32(ap + 24 + 4), 1.0f);
    EXPECT_EQ(MdlLoad32(ap + 24 + 16), 5u);
    // The cloud's bone is a geometry transform; the emitters' bones are anchors only.
    EXPECT_EQ(CombineBoneFlags(*m_skel),
              (std::vector<uint32_t>{MODEL_BONE_NO_SLOT, MODEL_BONE_NO_SLOT | 1u << 8, 0,
                                     MODEL_BONE_NO_SLOT | 2, 0, MODEL_BONE_NO_SLOT | 1u << 8 | 3}));
    EXPECT_TRUE(m_combined->m_geometryFlags & MODEL_GEOMETRY_FLAG_HAS_EFFECTS);
}

// Drawing particles sets a bit in the material's sort flags. Sharing the material would put that
// bit on the plain part's geoset too, so the twins are kept as two materials.
TEST_F(ModelCombineTest, AMaterialThatAPartDrawsParticlesWithStaysApartFromItsPlainTwin) {
    CPart plain = CombineTestPartA();
    plain.geosets[0].seams.clear();
    plain.materials[0].shader = 3; // a kind a particle material keeps
    CPart sparkling = plain;
    CCloud cloud;
    cloud.bone = 4;
    cloud.emitters = {{1, 0, 0, 0}};
    sparkling.clouds = {cloud};
    auto a = CombineTestPart(u"/mem/c/a.mdl", plain, {u"skin.tex"});
    auto b = CombineTestPart(u"/mem/c/b.mdl", sparkling, {u"skin.tex"});
    ASSERT_TRUE(Combine({a.get(), b.get()}));
    const MdlGeometryFile& f = m_combined->m_file;
    ASSERT_EQ(f.layered.Count(), 2u);
    EXPECT_EQ(f.layered[0].sortFlags & 0x8, 0u);
    EXPECT_EQ(f.layered[1].sortFlags & 0x8, 0x8u);
    ASSERT_EQ(f.geosets.Count(), 2u);
    // The cloud must name the second material, the one its own part contributed, and not the
    // equal-looking first.
    EXPECT_EQ(MdlLoad32(m_combined->m_chunk.Ptr() + f.clouds.offset + 8), 1u);
}

// A file is named by its index in the part's list, and m.hmat is 0 in one part and 1 in the other.
// The materials stay separate on that index, yet both end on the one merged path, index 0.
TEST_F(ModelCombineTest, BinaryMaterialsOfOneFileByOtherIndicesStayApartButShareThePath) {
    CPart pa = CombineTestPartA();
    pa.geosets[0].seams.clear();
    pa.geosets[0].material = 1; // after the one layered material
    pa.binaries = {{0, 0}};
    CPart pb = pa;
    pb.binaries = {{1, 0}};
    auto a = CombineTestPart(u"/mem/c/a.mdl", pa, {u"skin.tex"}, {u"m.hmat"});
    auto b = CombineTestPart(u"/mem/c/b.mdl", pb, {u"skin.tex"}, {u"x.hmat", u"m.hmat"});
    ASSERT_EQ(a->m_file.binary.Count(), 1u);
    ASSERT_TRUE(Combine({a.get(), b.get()}));
    const MdlGeometryFile& f = m_combined->m_file;
    // No geoset uses the parts' layered material, so it is left out, and x.hmat goes the same way.
    // Binary materials are numbered after the layered ones, here from 0, so the second geoset has
    // material 1.
    EXPECT_EQ(f.layered.Count(), 0u);
    ASSERT_EQ(f.binary.Count(), 2u);
    EXPECT_EQ(f.binary[0].fileIndex, 0u);
    EXPECT_EQ(f.binary[1].fileIndex, 0u);
    ASSERT_EQ(m_combined->m_effectNames.Count(), 1u);
    char16_t name[32];
    MdlNameListGet(m_combined->m_effectNames, 0, name, 32);
    // The relative name comes out with the part's directory in front.
    EXPECT_EQ(std::u16string(name), u"/mem/c/m.hmat");
    ASSERT_EQ(f.geosets.Count(), 2u);
    EXPECT_EQ(f.geosets[1].material, 1u);
    EXPECT_EQ(f.binaryTexs[1].texRef, 0u);
}

// Lineage skeletons are rewritten along with the main one, so their bones must match it. A kin
// with two bones instead of six cannot take the new numbering, and the whole combine is refused
// with the kin unchanged.
TEST_F(ModelCombineTest, LineageSkeletonsTakeTheNewTransformsOverTheirOwnKeys) {
    struct Case {
        std::vector<uint32_t> kinParents;
        bool combined;
    };
    const Case cases[] = {{kParents, true}, {{0, 1}, false}};
    for (const Case& c : cases) {
        m_skel = CombineTestSkeleton(CombineSkeletonChunk(kParents));
        // The kin's bone records lie elsewhere in its chunk: one action point comes first.
        auto kin = CombineTestSkeleton(CombineSkeletonChunk(c.kinParents, {{1, 0, 0, 0, 0, 0}}));
        const std::vector<uint32_t> kinBefore = CombineBoneFlags(*kin);
        m_skel->m_lineage.Add(kin.get());
        CPart p = CombineTestPartA();
        p.geosets[0].seams.clear();
        auto a = CombineTestPart(u"/mem/c/a.mdl", p, {u"skin.tex"});
        EXPECT_EQ(Combine({a.get()}), c.combined);
        // The lineage was given a bare pointer to kin, which dies at the end of this pass while
        // m_skel lives on. The link is cut here, ahead of the continue, so both outcomes pass
        // through it.
        m_skel->m_lineage.SetCount(0);
        if (!c.combined) {
            EXPECT_EQ(CombineBoneFlags(*kin), kinBefore);
            continue;
        }
        // Equal flag words mean equal slots and pop counts. The key offsets may not be copied as
        // well: the kin's records lie 24 bytes further on, the size of its one action point.
        EXPECT_EQ(CombineBoneFlags(*kin), CombineBoneFlags(*m_skel));
        ASSERT_EQ(kin->m_file.boneCount, 5u);
        // Transforms 0 to 4 keep their places; each keeps the kin's own key record.
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(kin->m_file.bones[i], m_skel->m_file.bones[i] + 24);
    }
}

} // namespace
