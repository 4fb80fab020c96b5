/*
 * Tests the model chunk parsers and the stored-field conversions by building chunks in memory,
 * changing a field and checking which code or value comes back. Fixtures are byte buffers from the
 * writer helpers, so a rejection case usually starts from a valid chunk and overwrites a few bytes
 * in place. Offsets written as sums, such as 84 + 8 + 2, follow the stored layout and must change
 * with it. Most tests go through the ParseGeo and ParseSkel wrappers, which pass the buffer's own
 * size; tests of short input call the parsers directly. The last test compares no codes and leaves
 * it to memory checking to catch stray reads.
 */
#include "gr/grreg_test_util.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"

#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using namespace mdltest;

namespace {

// With the default of one texture name, ref 0 is the last that indexes the list, so a fixture
// using ref 1 needs a larger count or must expect a rejection.
uint32_t ParseGeo(const Buf& b, MdlGeometryFile* out, unsigned names = 1) {
    return MdlParseGeometry(b.data(), uint32_t(b.size()), names, out);
}

uint32_t ParseGeo(const Buf& b, unsigned names = 1) {
    MdlGeometryFile out;
    return ParseGeo(b, &out, names);
}

uint32_t ParseSkel(const Buf& b, MdlSkeletonFile* out) {
    return MdlParseSkeleton(b.data(), uint32_t(b.size()), out);
}

uint32_t ParseSkel(const Buf& b) {
    MdlSkeletonFile out;
    return ParseSkel(b, &out);
}

} // namespace

// Readers walk on after a failed read (a count then sizes a skip): what they read past the end
// must be 0, never the caller's uninitialised word.
TEST(MdlReaderTest, ReadsPastTheEndGiveZero) {
    // Three bytes hold neither a U32 nor an F32. Both reads fail without consuming anything, which
    // is why the U16 after them still gets the first two bytes, little-endian 0x0201.
    const uint8_t bytes[] = {1, 2, 3};
    MdlReader r(bytes, sizeof(bytes));
    uint32_t w = 0xDEADBEEF;
    uint16_t h = 0xBEEF;
    float f = 1.0f;
    EXPECT_FALSE(r.U32(&w));
    EXPECT_EQ(w, 0u);
    EXPECT_FALSE(r.F32(&f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(r.U16(&h));
    EXPECT_EQ(h, 0x0201);
    // One byte is left, too few for a U16. The failed read leaves it in place for the U8 below,
    // which returns 3.
    EXPECT_FALSE(r.U16(&h));
    EXPECT_EQ(h, 0);
    uint8_t b = 9;
    EXPECT_TRUE(r.U8(&b));
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(r.U8(&b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(r.AtEnd());
}

TEST(MdlNameListTest, ReadsNamesAndTreatsCutListsAsAbsent) {
    Buf list = NameList({u"a.tex", u"", u"bb"});
    MdlNameList names;
    MdlNameListParse(list.data(), uint32_t(list.size()), &names);
    ASSERT_EQ(names.Count(), 3u);
    char16_t buf[8];
    EXPECT_EQ(MdlNameListGet(names, 0, buf, 8), 5u);
    EXPECT_EQ(std::u16string(buf), u"a.tex");
    EXPECT_EQ(MdlNameListGet(names, 1, buf, 8), 0u);
    // The capacity includes the terminator: 3 leaves room for "a." and the zero. The full length 5
    // is still returned, so a caller can tell that the name was cut.
    EXPECT_EQ(MdlNameListGet(names, 0, buf, 3), 5u);
    EXPECT_EQ(std::u16string(buf), u"a.");

    // Cut before the last terminator, shorter than the count word, a count beyond the data.
    MdlNameListParse(list.data(), uint32_t(list.size() - 1), &names);
    // One missing byte in the terminator of "bb" drops the whole list, including the two names
    // that are complete.
    EXPECT_EQ(names.Count(), 0u);
    MdlNameListParse(list.data(), 3, &names);
    EXPECT_EQ(names.Count(), 0u);
    Buf liar;
    liar.U32(0xFFFFFFFF).WStr(u"x");
    MdlNameListParse(liar.data(), uint32_t(liar.size()), &names);
    EXPECT_EQ(names.Count(), 0u);
}

TEST(MdlSmallChunkTest, ClassPathPointsCollisionAndPlanes) {
    Buf cls;
    cls.U32(1).U32(0x20).U32(7);
    MdlClass c;
    ASSERT_TRUE(MdlParseClass(cls.data(), 12, &c));
    EXPECT_EQ(c.classFlags, 0x20u);
    EXPECT_EQ(c.classValue, 7u);
    EXPECT_FALSE(MdlParseClass(cls.data(), 11, &c));
    // The first word must be 1; the size is still the accepted 12 bytes, so it is this word that
    // causes the refusal.
    cls.Set32(0, 2);
    EXPECT_FALSE(MdlParseClass(cls.data(), 12, &c));

    Buf points;
    // The two words take 8 bytes and the two 16-byte records 32, so 40 bytes fit exactly and 39 do
    // not.
    points.U32(2).U32(2).Zero(32);
    MdlRecords16 recs;
    ASSERT_TRUE(MdlParsePathPoints(points.data(), uint32_t(points.size()), &recs));
    EXPECT_EQ(recs.count, 2u);
    EXPECT_FALSE(MdlParsePathPoints(points.data(), uint32_t(points.size() - 1), &recs));
    // 0x10000001 * 16 is 0x100000010, which cut to 32 bits is 16 and would seem to fit in the 32
    // bytes that follow. The size has to be compared without that wrap.
    points.Set32(4, 0x10000001); // a count that would wrap a 32-bit size
    EXPECT_FALSE(MdlParsePathPoints(points.data(), uint32_t(points.size()), &recs));

    Buf coll;
    // Eight bytes with no record after them are refused, not returned as an empty set.
    coll.U32(1).U32(0);
    EXPECT_FALSE(MdlParseCollisionRecords(coll.data(), 8, &recs));

    Buf planes;
    // After the leading 1 comes the set count 2, then for each set its kind, its plane count and
    // 16 bytes per plane. The first set is kind 0 with one plane, the second kind 4 with none, so
    // an empty set is valid.
    planes.U32(1).U32(2).U32(0).U32(1).Zero(16).U32(4).U32(0);
    CArray<MdlPlaneSet> sets;
    ASSERT_TRUE(MdlParsePlanes(planes.data(), uint32_t(planes.size()), &sets));
    ASSERT_EQ(sets.Count(), 2u);
    EXPECT_EQ(sets[0].flags, 12u);
    EXPECT_EQ(sets[1].flags, 8u);
    // Kind 5 is unknown: the chunk is refused rather than trusted.
    planes.Set32(8, 5);
    EXPECT_FALSE(MdlParsePlanes(planes.data(), uint32_t(planes.size()), &sets));
    // The array still held two sets from the successful parse above. A failed parse has to clear
    // it, or a caller could go on using old pointers.
    EXPECT_EQ(sets.Count(), 0u);
    const uint32_t kinds[] = {12, 13, 14, 4, 8, 0};
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(MdlPlaneKindToFlags(k), kinds[k]);
}

TEST(MdlConvertTest, TextureFlagsKnownAnswers) {
    // The order of the steps matters: stored bits are first moved to their new places, then
    // opposing pairs cancel, then a wrap or filter bit left without its partner is dropped. For
    // 0x2 | 0x800 | 0x1000 the moved bits are 0x2, 0x10 and 0x40; dropping before cancelling would
    // find 0x2 still paired and wrongly keep it.
    const struct {
        uint32_t stored, converted;
    } cases[] = {
        {0x0, 0x0},
        {0x1 | 0x4, 0x1 | 0x8}, // kept pair
        {0x1, 0x0},             // wrap bit without a filter bit: both dropped
        {0x4 | 0x8, 0x0},       // 0x8 and 0x20 together cancel, then nothing is left
        {0x3 | 0x4, 0x0},       // 0x1 and 0x2 cancel, and 0x8 goes with them
        {0x10, 0x200000},
        {0x20 | 0x40 | 0x80, 0x40000 | 0x800 | 0x80},
        {0x2 | 0x800, 0x2 | 0x10},
        {0x2 | 0x800 | 0x1000, 0x0}, // 0x10 and 0x40 cancel, then 0x2 goes too
        {0x2000 | 0x4000 | 0x8000 | 0x10000, 0x4000 | 0x8000 | 0x20000 | 0x80000},
        {0x1000000 | 0x1 | 0x4, 0x1 | 0x8}, // bits above 23 ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(MdlConvertTexFlags(c.stored), c.converted) << std::hex << c.stored;
}

TEST(MdlConvertTest, BlendShaderBlitAndMaterialFlags) {
    // The index is the stored value. Stored 12 gives 6, and 13 and 14, past the last mapped value,
    // fall back to 0.
    const uint8_t blends[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6, 0, 0};
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(MdlConvertBlendOp(i), blends[i]);
    // Several stored kinds share a result: 5 to 7 give 5, and 8 and 9 give 11. Stored 11 falls
    // back to 0.
    const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15, 0};
    for (uint8_t i = 0; i < 12; ++i) {
        EXPECT_EQ(MdlConvertShaderKind(i), kinds[i]);
        // The top bit of the stored byte is not part of the kind, so 0x83 must convert just as 3
        // does.
        EXPECT_EQ(MdlConvertShaderKind(uint8_t(i | 0x80)), kinds[i]);
    }
    // The low part of the blit word is the slot plus one, with 0 for no blit. Thus 5 | 0x20 gives
    // slot 4, the 0x20 having no effect on the number, and 7 lies past the last slot.
    EXPECT_EQ(MdlConvertBlitSlot(0, 0), MDL_BLIT_NONE);
    EXPECT_EQ(MdlConvertBlitSlot(1, 0), 0);
    EXPECT_EQ(MdlConvertBlitSlot(5 | 0x20, 0), 4);
    EXPECT_EQ(MdlConvertBlitSlot(6, 0), MDL_BLIT_NONE); // slot 5 needs a cube map
    EXPECT_EQ(MdlConvertBlitSlot(6, 0x80), 5);
    EXPECT_EQ(MdlConvertBlitSlot(7, 0x80), MDL_BLIT_NONE);
    EXPECT_EQ(MdlMaterialRenderFlags(0x6), 0x20000u | 0x80000u | 0x40000u);
    EXPECT_EQ(MdlMaterialRenderFlags(0x9), 0x80u | 0x40u);
    EXPECT_EQ(MdlMaterialSortFlags(0x32), 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(MdlSecondsToTicks(1.5f), 150000);
    // -0.000019 s is -1.9 ticks: truncation gives -1 where rounding down would give -2.
    EXPECT_EQ(MdlSecondsToTicks(-0.000019f), -1);
    // Converting a float beyond the int32_t range is undefined in C++, so large values have to be
    // clamped before the cast.
    EXPECT_EQ(MdlSecondsToTicks(1e30f), INT32_MAX);
}

TEST(MdlGeometryTest, MinimalGeometryParses) {
    Buf g = MinimalGeometry();
    MdlGeometryFile out;
    ASSERT_EQ(ParseGeo(g, &out), MDL_LOAD_OK);
    ASSERT_EQ(out.geosets.Count(), 1u);
    const MdlGeoset& gs = out.geosets[0];
    EXPECT_EQ(gs.indexCount[0], 3u);
    // With no separate indices for level 1, its offset repeats that of level 0.
    EXPECT_EQ(gs.indexOffset[1], gs.indexOffset[0]);
    EXPECT_EQ(gs.grFvf, 0x1u);
    EXPECT_EQ(gs.vertexSize, 12u);
    EXPECT_EQ(out.boneCount, 1u);
    ASSERT_EQ(out.layered.Count(), 1u);
    // This is the converted word: stored 0x1 | 0x4 becomes 0x1 | 0x8, which is 0x9.
    EXPECT_EQ(out.stages[0].texFlags, 0x9u);
    EXPECT_EQ(out.stages[0].blitSlot, MDL_BLIT_NONE);
    EXPECT_EQ(out.geometryFlags, 0u);
}

TEST(MdlGeometryTest, HeaderAndTrailingCodes) {
    Buf g = MinimalGeometry();
    MdlGeometryFile o;
    // The version is checked before the header size. Three bytes cannot hold the version word and
    // give the version code, while 83 bytes hold it but fall one short of the header and give the
    // header code.
    EXPECT_EQ(MdlParseGeometry(g.data(), 3, 1, &o), MDL_LOAD_VERSION);
    Buf v = g;
    v.Set32(0, 37);
    EXPECT_EQ(ParseGeo(v), MDL_LOAD_VERSION);
    EXPECT_EQ(MdlParseGeometry(g.data(), 83, 1, &o), MDL_LOAD_HEADER);
    Buf t = g;
    t.U8(0);
    EXPECT_EQ(ParseGeo(t), MDL_LOAD_TRAILING);
}

TEST(MdlGeometryTest, MaterialRulesRejectWithCode11) {
    struct Case {
        const char* name;
        void (*edit)(Buf*);
    };
    // A layered material starts right after the 84-byte header with an 8-byte head, its pixel
    // shader at byte 6. The stage follows at 92: flags in two bytes, coordinate source at 94,
    // transform key at 95 to 98, blend at 99 and texture ref at 100.
    const Case cases[] = {
        {"stage count sum", [](Buf* g) { g->Set8(GH_STAGES, 2); }},
        {"layered 255", [](Buf* g) { g->Set8(GH_LAYERED, 255); }},
        {"blit flag 8", [](Buf* g) { g->Set32(GH_BLIT, 8); }},
        {"pixel shader 8", [](Buf* g) { g->Set8(84 + 6, 8); }},
        {"texture ref past the names", [](Buf* g) { g->Set8(84 + 8 + 2 + 1 + 4 + 1, 1); }},
        {"coordinate source -4", [](Buf* g) { g->Set8(84 + 8 + 2, uint8_t(-4)); }},
        {"generated coordinates with a transform key",
         [](Buf* g) {
             g->Set8(84 + 8 + 2, uint8_t(-1));
             g->Set32(84 + 8 + 2 + 1, 5);
         }},
        {"streak systems without streaks", [](Buf* g) { g->Set8(GH_STREAK_SYSTEMS, 1); }},
    };
    // A fresh fixture per case keeps the edits apart. The expected code is the same throughout, so
    // a leftover edit from an earlier case would hide a rule that no longer rejects.
    for (const Case& c : cases) {
        Buf g = MinimalGeometry();
        c.edit(&g);
        EXPECT_EQ(ParseGeo(g), MDL_LOAD_MATERIALS) << c.name;
    }
    // A generated coordinate source without a key reserves the projection transform.
    Buf g = MinimalGeometry();
    g.Set8(84 + 8 + 2, uint8_t(-2));
    MdlGeometryFile out;
    ASSERT_EQ(ParseGeo(g, &out), MDL_LOAD_OK);
    EXPECT_EQ(out.geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM));
    // A texture ref past the names is allowed when the stage's flags hold 0x200000.
    g = MinimalGeometry();
    // Stored 0x10 converts to the 0x200000 flag. Ref 9 then passes although the list has one name,
    // whereas ref 1 without the flag was rejected above.
    g.Set16(84 + 8, 0x10);
    g.Set8(84 + 8 + 2 + 1 + 4 + 1, 9);
    EXPECT_EQ(ParseGeo(g), MDL_LOAD_OK);
}

TEST(MdlGeometryTest, BinaryMaterialsAndBlitWords) {
    Buf g = GeometryHeader();
    g.Set8(GH_BINARY, 2);
    g.Set8(GH_BINARY_TEXS, 2);
    g.Set16(GH_BINARY_CONSTS, 1);
    g.Set16(GH_BINARY_ANIMS, 1);
    g.Set32(GH_BLIT, 1);
    g.Set32(GH_GEOSETS, 1);
    // Material 0: two textures, one constant; material 1: nothing.
    g.U8(0x10).U8(0).U32(0).U8(2).U8(1).U8(0);
    // Both material records, 9 bytes each, come first; the textures and constants they own follow
    // in shared arrays, grouped by field. The parser therefore needs the per-material counts to
    // divide those arrays.
    g.U8(0x00).U8(1).U32(9).U8(0).U8(0).U8(1);
    // The high byte of 0x105 is ignored, so both words read as 0x5 and convert to 0x9.
    g.U16(0x105).U16(0x5); // texture flags (low byte only)
    // Ref 0x80 is accepted although the list has one name. Its top bit is also what lets blit word
    // 6 below give slot 5 instead of none.
    g.U8(0).U8(0x80);      // texture refs
    g.U8(2).U8(6);         // blit words
    g.U32(0xAB).U32(0xCD); // constant key, value
    g.Str("c0");           // constant name
    g.U32(0x11).U32(0);    // animation key, value 0
    Geoset gs;
    gs.material = 1;
    g.Add(GeosetRecord(gs));
    MdlGeometryFile out;
    ASSERT_EQ(ParseGeo(g, &out), MDL_LOAD_OK);
    ASSERT_EQ(out.binary.Count(), 2u);
    EXPECT_EQ(out.binary[0].sortFlags, 0x5u);
    // Material 1 has no textures, but its start index is still the running total, 2, after the two
    // of material 0.
    EXPECT_EQ(out.binary[1].firstTex, 2u);
    EXPECT_EQ(out.binaryTexs[0].flags, 0x9u);
    EXPECT_EQ(out.binaryTexs[0].blitSlot, 1);
    EXPECT_EQ(out.binaryTexs[1].blitSlot, 5);
    EXPECT_EQ(out.binaryConsts[0].key, 0xABu);
    // The parse stores an offset and not a copy of the name, so the chunk must stay alive and
    // unchanged for as long as names are looked up.
    EXPECT_STREQ(reinterpret_cast<const char*>(g.data() + out.binaryConsts[0].nameOffset), "c0");
    EXPECT_EQ(out.geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM));

    // The materials' constant counts must add up to the header's.
    Buf bad = g;
    // Byte 7 of the first material is its constant count. With 0 there the materials add up to 0
    // while the header says 1.
    bad.Set8(84 + 7, 0);
    EXPECT_EQ(ParseGeo(bad), MDL_LOAD_MATERIALS);
    // A geoset naming a material past the set is refused.
    bad = g;
    // The geoset record is last in the chunk and begins with its material index, so the position
    // is counted back from the end. Index 2 is one past materials 0 and 1.
    bad.Set16(bad.size() - GeosetRecord(gs).size(), 2);
    EXPECT_EQ(ParseGeo(bad), MDL_LOAD_GEOSETS);
}

TEST(MdlGeometryTest, GeosetLevelsBonesAndLimits) {
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set32(GH_GEOSETS, 1);
    g.Add(LayeredBlock({Layered{}}, false));
    Geoset gs;
    // Level 0 has six 16-bit indices, 12 bytes. Level 1 has none of its own and shares that
    // offset, and level 2 starts 12 bytes later with its three.
    gs.indices = {0, 1, 2, 2, 1, 3};
    gs.vertexCount = 4;
    gs.level2 = {0, 1, 2};
    // The stored bits do not keep their places: 0x15 becomes 0x105. The vertex size is 12 bytes of
    // position, 12 of normal and 8 of texture coordinates, 32 in total.
    gs.fileFvf = 0x15; // position, normal, one texture set
    gs.vertexBytes = 32;
    // The bone count is the highest index plus one, here 5. The entry 0xFFFFFFFF names no bone: it
    // does not raise the count but sets the null bone flag.
    gs.bones = {4, 0xFFFFFFFF};
    g.Add(GeosetRecord(gs));
    MdlGeometryFile out;
    ASSERT_EQ(ParseGeo(g, &out), MDL_LOAD_OK);
    const MdlGeoset& r = out.geosets[0];
    EXPECT_EQ(r.grFvf, 0x105u);
    EXPECT_EQ(r.vertexSize, 32u);
    EXPECT_EQ(r.indexOffset[1], r.indexOffset[0]);
    EXPECT_EQ(r.indexOffset[2], r.indexOffset[0] + 12);
    EXPECT_EQ(r.indexCount[2], 3u);
    EXPECT_EQ(out.boneCount, 5u);
    EXPECT_EQ(out.geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_NULL_BONE));

    Buf many = g;
    many.Set32(GH_GEOSETS, 255);
    EXPECT_EQ(ParseGeo(many), MDL_LOAD_GEOSETS);
    // An index naming a vertex past the geoset is refused.
    Buf idx = g;
    idx.Set16(84 + 12 + 36, 4);
    EXPECT_EQ(ParseGeo(idx), MDL_LOAD_GEOSETS);
}

TEST(MdlGeometryTest, LightsAnimationsAndClouds) {
    Buf g = MinimalGeometry();
    Buf withLights = GeometryHeader();
    withLights.Set8(GH_LAYERED, 1);
    withLights.Set8(GH_STAGES, 1);
    withLights.Set32(GH_GEOSETS, 1);
    withLights.Set8(GH_LIGHTS, 1);
    withLights.Set16(GH_LIGHT_ANIMS, 1);
    withLights.Zero(28);                                  // one light
    withLights.U32(1).U32(0).U32(1).U32(0).U32(0).U32(1); // animation of light 1
    withLights.F32(0.5f).Zero(3).F32(0.25f).Zero(4);
    withLights.Add(LayeredBlock({Layered{}}, false)).Add(GeosetRecord(Geoset{}));
    MdlGeometryFile out;
    ASSERT_EQ(ParseGeo(withLights, &out), MDL_LOAD_OK);
    // The animation is a 24-byte head followed by one 7-byte key and one 8-byte key.
    EXPECT_EQ(out.lightAnims.bytes, 24u + 7 + 8);
    Buf noLight = withLights;
    // Light numbers may equal the light count, since 1 was accepted with a single light; 2 is the
    // first to be refused.
    noLight.Set32(84 + 28, 2); // light 2 of 1
    EXPECT_EQ(ParseGeo(noLight), MDL_LOAD_LIGHTS);
    Buf cut = withLights;
    // The third word of the animation head goes from 1 to 1000, and the keys it counts no longer
    // fit in the chunk.
    cut.Set32(84 + 28 + 8, 1000);
    EXPECT_EQ(ParseGeo(cut), MDL_LOAD_LIGHTS);

    // One cloud with one emitter and one kind entry.
    Buf c = g;
    c.Set32(GH_CLOUD_BYTES, 88 + 80 + 24);
    c.Set32(GH_CLOUDS, 1);
    c.Set32(GH_EMITTERS, 1);
    c.Set32(GH_KINDS, 1);
    Buf cloud;
    cloud.Zero(88);
    // Word 4 names no bone, as 0xFFFFFFFF does in a geoset. Words 80 and 84 say how many emitters
    // and kind entries the cloud claims, and these must agree with the header's totals.
    cloud.Set32(4, 0xFFFFFFFF);
    cloud.Set32(80, 1);
    cloud.Set32(84, 1);
    c.Add(cloud).Zero(80 + 24);
    {
        MdlGeometryFile cloudOut;
        ASSERT_EQ(ParseGeo(c, &cloudOut), MDL_LOAD_OK);
        EXPECT_EQ(cloudOut.emitterCloud.Count(), 1u);
        // 0x3 is the null bone flag, from the cloud's 0xFFFFFFFF, together with the has-effects
        // flag.
        EXPECT_EQ(cloudOut.geometryFlags, 0x3u);
    }
    // Two clouds claim three emitters in file order (two, then one); the emitters are then
    // ordered by their action point byte, each keeping its cloud and its record.
    {
        Buf two = g;
        two.Set32(GH_CLOUD_BYTES, 2 * 88 + 3 * 80);
        two.Set32(GH_CLOUDS, 2);
        two.Set32(GH_EMITTERS, 3);
        two.Set32(GH_KINDS, 0);
        for (uint32_t own : {2u, 1u}) {
            Buf rec;
            rec.Zero(88);
            rec.Set32(4, 0xFFFFFFFF);
            rec.Set32(80, own);
            two.Add(rec);
        }
        for (uint8_t point : {3, 1, 2}) {
            Buf emitter;
            emitter.Zero(80);
            emitter.Set8(16, point);
            two.Add(emitter);
        }
        MdlGeometryFile out2;
        ASSERT_EQ(ParseGeo(two, &out2), MDL_LOAD_OK);
        ASSERT_EQ(out2.emitterCloud.Count(), 3u);
        ASSERT_EQ(out2.emitterRecord.Count(), 3u);
        // Records 0 and 1 belong to cloud 0 and record 2 to cloud 1, with action points 3, 1 and
        // 2. Sorted by point the records run 1, 2, 0, which gives clouds 0, 1, 0.
        const uint8_t cloudOf[3] = {0, 1, 0};
        const uint32_t recordOf[3] = {1, 2, 0};
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(out2.emitterCloud[k], cloudOf[k]) << k;
            EXPECT_EQ(out2.emitterRecord[k], recordOf[k]) << k;
        }
    }
    // The cloud's material sorts as a particle material; shader kinds 0 and 11 become 15.
    const struct { uint8_t stored, kind; } kinds[] = {{0, 15}, {8, 15}, {3, 3}, {10, 15}};
    for (const auto& k : kinds) {
        Buf b = c;
        b.Set8(84 + 1, k.stored);
        MdlGeometryFile cloudOut;
        ASSERT_EQ(ParseGeo(b, &cloudOut), MDL_LOAD_OK);
        EXPECT_EQ(cloudOut.layered[0].sortFlags, 0x8u) << int(k.stored);
        EXPECT_EQ(cloudOut.layered[0].shaderKind, k.kind) << int(k.stored);
    }
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const size_t cloudAt = g.size();
    // The block size must match exactly: 191 is refused where the counts need 192. 0xBF800000 is
    // -1.0f and 0x7FC00000 a NaN, which needs its own case because a test like scale < 0 is false
    // for it.
    const Case cases[] = {
        {"block size", GH_CLOUD_BYTES, 88 + 80 + 23},
        {"no emitters", GH_EMITTERS, 0},
        {"negative scale", cloudAt + 16, 0xBF800000},
        {"NaN scale", cloudAt + 16, 0x7FC00000},
        {"flipbook words without cells", cloudAt + 64, 1},
        {"material past the set", cloudAt + 8, 1},
        {"emitters past the count", cloudAt + 80, 2},
    };
    for (const Case& k : cases) {
        Buf b = c;
        b.Set32(k.at, k.value);
        EXPECT_EQ(ParseGeo(b), MDL_LOAD_CLOUDS) << k.name;
    }
}

TEST(MdlSkeletonTest, MinimalSkeletonIsNotAnimated) {
    Buf s = MinimalSkeleton();
    MdlSkeletonFile out;
    ASSERT_EQ(ParseSkel(s, &out), MDL_LOAD_OK);
    EXPECT_EQ(out.skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED, 0u);
    ASSERT_EQ(out.sequences.Count(), 1u);
    EXPECT_EQ(out.sequences[0].id, 7u);
    EXPECT_EQ(out.sequences[0].speed, 1.0f);
    EXPECT_EQ(out.geometryScale, 1.0f);
    // The fixture has no bound records, so these are the default bounds.
    for (const MdlBound& b : out.bounds) {
        EXPECT_EQ(b.radius, 36.0f);
        EXPECT_EQ(b.top, 72.0f);
        EXPECT_EQ(b.bottom, 0.0f);
    }
    // Trailing bytes are accepted in a skeleton.
    s.U32(0);
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_OK);

    // One position key makes it move.
    Buf moving = SkeletonHeader(1, 1);
    // The parts follow the header in a fixed order: a 16-byte bone head, the bone's key record,
    // then the sequence. A single key is enough to count as animated, even though it has no second
    // key to move towards.
    moving.Zero(16).Add(BoneRecord({{0, 1, 2, 3}})).Add(SequenceRecord(0, 7, 0, 1000));
    ASSERT_EQ(ParseSkel(moving, &out), MDL_LOAD_OK);
    EXPECT_NE(out.skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED, 0u);
}

TEST(MdlSkeletonTest, BoundsSlotsAndFlags) {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(8, 0x3);
    s.Set32(20, 2);
    s.U32(0).F32(10).F32(20).F32(-1); // slot 0
    s.U32(2).F32(30).F32(40).F32(-2); // names slot 2: slot 1 takes the first record
    s.Zero(16).Add(BoneRecord({})).Add(SequenceRecord(0, 7, 0, 1000));
    MdlSkeletonFile out;
    ASSERT_EQ(ParseSkel(s, &out), MDL_LOAD_OK);
    EXPECT_EQ(out.bounds[0].radius, 10.0f);
    // Slot 1, which no record names, gets the 10 of the first record and not the default radius of
    // 36.
    EXPECT_EQ(out.bounds[1].radius, 10.0f);
    EXPECT_EQ(out.bounds[2].radius, 30.0f);
    // The file word 0x3 comes out as 0x1 | 0x4, so its bits are not simply copied. The animated
    // bit is masked off because this test does not depend on it.
    EXPECT_EQ(out.skeletonFlags & ~uint32_t(MODEL_SKELETON_FLAG_ANIMATED),
              uint32_t(MODEL_SKELETON_FLAG_IMPOSTOR | MODEL_SKELETON_FLAG_FILE_BIT0));
}

TEST(MdlSkeletonTest, ImpostorDistanceDefaultsFromBoundSlotZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A stored distance that is zero, negative or NaN is replaced by a computed one. In these
    // cases the size used is twice the radius: 200 gives about 1357.5, 4000 about 27150.5 and 1000
    // about 6787.6, then the result is held between 3000 and 16000.
    const struct {
        float stored, radius, top, want;
    } cases[] = {
        {0, 100, 50, 3000},     // raw about 1357.5, raised to the minimum
        {-1, 2000, 100, 16000}, // raw about 27150.5, cut to the maximum
        {0, 500, 300, 1000 * 5.208333492279053f / 0.7673270106315613f},
        {nan, 100, 50, 3000},
        {4500, 100, 50, 4500}, // the file's own distance stands
    };
    for (const auto& c : cases) {
        Buf s = SkeletonHeader(1, 1);
        uint32_t bits;
        // Set32 takes an integer, so the bits are copied over; a plain conversion would turn
        // 4500.0f into the number 4500 and is undefined for NaN.
        std::memcpy(&bits, &c.stored, 4);
        s.Set32(32, bits);
        s.Set32(20, 1);
        s.U32(0).F32(c.radius).F32(c.top).F32(0);
        s.Zero(16).Add(BoneRecord({})).Add(SequenceRecord(0, 7, 0, 1000));
        MdlSkeletonFile out;
        ASSERT_EQ(ParseSkel(s, &out), MDL_LOAD_OK);
        EXPECT_FLOAT_EQ(out.impostorDistance, c.want) << c.stored << " " << c.radius;
    }
}

TEST(MdlSkeletonTest, SectionCodes) {
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        uint32_t width;
        uint32_t code;
    };
    // The bounds count 0x10000000 times 16 bytes is exactly 2^32, which would wrap to 0 and seem
    // to fit. The last case changes byte 14 of the sequence record, which lies after the 88-byte
    // header, the 16-byte bone head and the 6-byte empty key record.
    const Case cases[] = {
        {"no sequences", 24, 0, 4, MDL_LOAD_SEQUENCES},
        {"sequences past the end", 24, 2, 4, MDL_LOAD_SEQUENCES},
        {"no bones", 44, 0, 4, MDL_LOAD_BONES},
        {"bones past the end", 44, 3, 4, MDL_LOAD_BONES},
        {"bounds past the end", 20, 0x10000000, 4, MDL_LOAD_BOUNDS},
        {"action points", 52, 100, 4, MDL_LOAD_ACTION_POINTS},
        {"weight lists", 56, 100, 4, MDL_LOAD_WEIGHTS},
        {"events", 60, 1000, 2, MDL_LOAD_EVENTS},
        {"deformers", 82, 1, 2, MDL_LOAD_DEFORMERS},
        {"sound events", 64, 1, 4, MDL_LOAD_SOUND_EVENTS},
        {"point tracks", 72, 1, 4, MDL_LOAD_POINT_TRACKS},
        {"material curves", 80, 1, 2, MDL_LOAD_MATERIAL_CURVES},
        {"scale curves", 84, 1, 1, MDL_LOAD_SCALE_CURVES},
        {"curve set 2", 85, 1, 1, MDL_LOAD_CURVE_SET2},
        {"curve set 3", 86, 1, 1, MDL_LOAD_CURVE_SET3},
        {"curve set 4", 87, 1, 1, MDL_LOAD_CURVE_SET4},
        {"key table", 62, 1, 2, MDL_LOAD_KEY_TABLE},
        {"sequence events past the table", 88 + 16 + 6 + 14, 1, 1, MDL_LOAD_SEQUENCES},
    };
    for (const Case& c : cases) {
        Buf s = MinimalSkeleton();
        // The width must match the stored field because its neighbours are other counts. A 4-byte
        // write to the event count at 60 would also overwrite the key table count at 62.
        if (c.width == 4)
            s.Set32(c.at, c.value);
        else if (c.width == 2)
            s.Set16(c.at, c.value);
        else
            s.Set8(c.at, c.value);
        EXPECT_EQ(ParseSkel(s), c.code) << c.name;
    }
    Buf s = MinimalSkeleton();
    MdlSkeletonFile out;
    EXPECT_EQ(MdlParseSkeleton(s.data(), 87, &out), MDL_LOAD_HEADER);
    EXPECT_EQ(MdlParseSkeleton(s.data(), 3, &out), MDL_LOAD_VERSION);
}

// Every fixture, cut at every length and with seeded random bytes changed, parses to some code
// without reading outside its buffer (the sanitizer build checks the reads).
TEST(MdlCorruptionTest, CutAndFlippedFixturesNeverOverrun) {
    std::vector<Buf> geos = {MinimalGeometry()};
    {
        Buf g = MinimalGeometry();
        g.Set32(GH_CLOUD_BYTES, 88 + 80 + 24);
        g.Set32(GH_CLOUDS, 1);
        g.Set32(GH_EMITTERS, 1);
        g.Set32(GH_KINDS, 1);
        // The block size agrees with the counts, 192 bytes, but its content is zeros. That is
        // enough here, since the result of the parse is not checked.
        g.Set32(GH_SECTION_FLAGS, 0xA0);
        g.Zero(88 + 80 + 24);
        geos.push_back(g);
    }
    std::vector<Buf> skels = {MinimalSkeleton()};
    // The fixed seed repeats the same changes on each run, so a failure can be reproduced. One
    // generator serves the whole loop, so adding a fixture or changing the number of rounds alters
    // the bytes for the fixtures after it.
    std::mt19937 rng(1234);
    auto check = [](const Buf& b, bool geometry) {
        // A heap copy of exactly the parsed size, so any overrun is caught.
        std::vector<uint8_t> copy(b.b);
        copy.shrink_to_fit();
        // An empty input still gets a one-byte block, so the parser receives a real pointer along
        // with size 0.
        uint8_t* heap = new uint8_t[copy.size() ? copy.size() : 1];
        if (!copy.empty())
            std::memcpy(heap, copy.data(), copy.size());
        if (geometry) {
            MdlGeometryFile out;
            MdlParseGeometry(heap, uint32_t(copy.size()), 2, &out);
        } else {
            MdlSkeletonFile out;
            MdlParseSkeleton(heap, uint32_t(copy.size()), &out);
        }
        delete[] heap;
    };
    for (int kind = 0; kind < 2; ++kind) {
        const auto& set = kind == 0 ? geos : skels;
        for (const Buf& f : set) {
            // The upper limit is included, so the uncut fixture is parsed too.
            for (size_t len = 0; len <= f.size(); ++len) {
                Buf cut;
                cut.b.assign(f.b.begin(), f.b.begin() + len);
                check(cut, kind == 0);
            }
            for (int round = 0; round < 2000; ++round) {
                Buf b = f;
                // One to four writes per round. Two may hit the same byte, or write the value
                // already there, so a round can change fewer bytes than it draws.
                const int flips = 1 + int(rng() % 4);
                for (int k = 0; k < flips; ++k)
                    b.b[rng() % b.size()] = uint8_t(rng());
                check(b, kind == 0);
            }
        }
    }
}
