/*
 * Tests the loading, checking, conversion and lookup of model effects files, all on files built in
 * memory. Sample() describes a small valid file and EffectsWriter turns it into bytes; a test then
 * bends either the description or the bytes. Load() sends the bytes through the in-memory disk and
 * tests the head alone, while MemTable runs check and conversion on its own copy and gives the
 * lookups a table to work on. Two tests damage the bytes thousands of times from fixed random
 * seeds and look up whatever still passes.
 */
#include "model/mdleffects.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "gr/texture.h"
#include "model/mdlfile.h"
#include "model/mdlpath.h"
#include "model/mdlread.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/effects_writer.h"
#include "tests/model/mem_disk.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace mdltest;

namespace {

// A reference, so the lines that the capture adds later show up here as well.
std::vector<std::u16string>& s_log = mdltest::LogCapture::Lines();

// The tests rely on these exact values: key 0x10 leads to the first effect and row, key 0x20 to
// the second.
EffectsFile Sample() {
    EffectsFile f;
    f.keys = {0x10, 0x20};
    // An effect is its flags word and its layers, each with operation, kind, index, flags and
    // coordinate word. Key 0x10 gets a layer on colour 1 and one with no texture; key 0x20 gets
    // one layer on texture 0.
    f.effects = {
        {0x2, {{12, 0, 1, 0x1 | 0x4, -1}, {13, 2, 0, 0, 0}}},
        {0x1, {{3, 1, 0, 0x2, -3}}},
    };
    f.columns = {u"alpha.mat", u"beta.mat"};
    // One row per key with one entry per column. Only key 0x10 with alpha.mat is filled: its
    // textures are pairs of kind and index, here texture 0 of the model and texture 0 of this
    // file, and its one parameter joins name 0 to value 0 as a shader constant.
    f.rows = {
        {{u"mat/a.mat", {{2, 0}, {1, 0}}, {{0, 3, 0}}}, {u"", {}, {}}},
        {{u"", {}, {}}, {u"", {}, {}}},
    };
    f.textures = {u"tex/rock.tex"};
    f.colors = {0xFF102030, 0x80FFFFFF};
    f.constNames = {"glow"};
    f.constValues = {1, 2, 3, 4};
    return f;
}

// A table over bytes already in memory, as a successful load leaves it.
struct MemTable {
    explicit MemTable(const Buf& file) {
        // The conversion writes in place, so it works on the table's own bytes and the caller's
        // file can serve again for the next case.
        table.buffer.AddArray(file.data(), uint32_t(file.size()));
        ok = ModelEffectsPrepare(table.buffer.Ptr(), table.buffer.Count());
        if (ok) {
            // A refused file leaves data null, the state in which the lookups treat the table as
            // empty.
            table.data = table.buffer.Ptr();
            // Stand-ins: the lookups only hand the handles on.
            for (uint32_t i = 0; i < 1; ++i)
                table.textures.Add(reinterpret_cast<HGrTexture>(uintptr_t(0x1000)));
            // The two colours get different handles, 0x2000 and 0x2010, so that a layer on colour
            // 1 cannot pass by getting colour 0.
            for (uint32_t i = 0; i < 2; ++i)
                table.colors.Add(reinterpret_cast<HGrTexture>(uintptr_t(0x2000 + 0x10 * i)));
        }
    }
    ModelEffectsTable table;
    bool ok = false;
};

class EffectsFileTest : public ::testing::Test {
  protected:
    mdltest::MemDiskScope m_disk;
    mdltest::LogCapture m_logCapture;
    void SetUp() override { s_log.clear(); }
    int Load(const Buf& file) {
        archtest::SetFile("/mem/fx.hmet", file.b);
        CArray<uint8_t> buffer;
        const uint8_t* data = nullptr;
        const int ok = ModelEffectsLoadFile(u"/mem/fx.hmet", &buffer, &data);
        // The pointer and the result must agree: data is set exactly when the load returns 1.
        EXPECT_EQ(data != nullptr, ok == 1);
        return ok;
    }
};

} // namespace

TEST_F(EffectsFileTest, HeadIsCheckedAgainstTheFileSize) {
    const Buf good = EffectsWriter().Write(Sample());
    EXPECT_EQ(Load(good), 1);
    Buf b = good;
    b.Set32(8, uint32_t(b.size()));
    EXPECT_EQ(Load(b), 0); // size word equal to the byte count
    // The size word at offset 8 has to be less than the byte count, so one less is the largest
    // value that passes.
    b.Set32(8, uint32_t(b.size() - 1));
    EXPECT_EQ(Load(b), 1);
    b = good;
    b.Set32(4, 2);
    EXPECT_EQ(Load(b), 0);
    b = good;
    b.Set8(0, 'X');
    EXPECT_EQ(Load(b), 0);
    // Twelve bytes with the right magic and second word, yet far short of the 76-byte head.
    Buf twelve;
    twelve.U32(0x54454D48).U32(1).U32(0);
    EXPECT_EQ(Load(twelve), 0);
    CArray<uint8_t> buffer;
    // Starts as a non-null value, to show that a failed load sets the pointer to null itself.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(ModelEffectsLoadFile(u"/mem/none.hmet", &buffer, &data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST_F(EffectsFileTest, LayeredEffectAppendsConvertedLayersUpToSixteen) {
    MemTable t(EffectsWriter().Write(Sample()));
    ASSERT_TRUE(t.ok);
    ModelEffectLayers layers;
    uint32_t modelFlags = 0;
    ASSERT_NE(ModelEffectFind(&t.table, 0x10, &layers, 7, &modelFlags), nullptr);
    ASSERT_EQ(layers.count, 2u);
    EXPECT_EQ(layers.ops[0], 6u); // stored 12
    EXPECT_EQ(layers.ops[1], 0u); // stored 13 and above
    EXPECT_EQ(layers.flags[0], MdlConvertTexFlags(0x1 | 0x4));
    // The stored bit 0x4 becomes 0x8, while 0x1 keeps its place.
    EXPECT_EQ(layers.flags[0], 0x1u | 0x8u);
    EXPECT_EQ(layers.coords[0], -1);
    EXPECT_EQ(layers.textures[0], t.table.colors[1]);
    EXPECT_EQ(layers.textures[1], nullptr);
    EXPECT_EQ(layers.transforms[0], 7u);
    // The effect's own flags word is mapped too: its 0x2 arrives as 0x800, and 0x1 of the other
    // effect as 0x1000.
    EXPECT_EQ(modelFlags, 0x800u);

    ModelEffectLayers full;
    // With 15 layers taken, only the first of the effect's two fits; it lands in slot 15 and the
    // second is dropped, yet the key still counts as found.
    full.count = 15;
    modelFlags = 0;
    ASSERT_NE(ModelEffectFind(&t.table, 0x10, &full, 7, &modelFlags), nullptr);
    EXPECT_EQ(full.count, 16u);
    EXPECT_EQ(full.ops[15], 6u);

    ModelEffectLayers other;
    modelFlags = 0;
    ASSERT_NE(ModelEffectFind(&t.table, 0x20, &other, 7, &modelFlags), nullptr);
    EXPECT_EQ(other.textures[0], t.table.textures[0]);
    EXPECT_EQ(other.transforms[0], 0u);
    EXPECT_EQ(modelFlags, 0x1000u);
    // 0x15 lies between the two stored keys, so a search that settles for the nearest key would
    // fail here.
    EXPECT_EQ(ModelEffectFind(&t.table, 0x15, &other, 7, &modelFlags), nullptr);
    ModelEffectsTable empty;
    EXPECT_EQ(ModelEffectFind(&empty, 0x10, &other, 7, &modelFlags), nullptr);
}

TEST_F(EffectsFileTest, MaterialEntriesAreFoundByNameWithoutCase) {
    MemTable t(EffectsWriter().Write(Sample()));
    ASSERT_TRUE(t.ok);
    const uint8_t* e = ModelEffectFindMaterial(&t.table, 0x10, 0, u"ALPHA.mat");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(MdlLoad32(e + 4), 2u);                                             // texture count
    EXPECT_EQ(MdlLoad32(e + 16), 1u);                                            // parameter count
    EXPECT_EQ(ModelEffectFindMaterial(&t.table, 0x10, 0, u"beta.mat"), nullptr); // empty entry
    EXPECT_EQ(ModelEffectFindMaterial(&t.table, 0x10, 0, u"gamma.mat"), nullptr);
    // The column exists for key 0x20 as well, but its entry there is empty, which reads as absent.
    EXPECT_EQ(ModelEffectFindMaterial(&t.table, 0x20, 0, u"alpha.mat"), nullptr);
}

TEST_F(EffectsFileTest, FilesThatPointOutsideThemselvesAreRefused) {
    const Buf good = EffectsWriter().Write(Sample());
    struct Case {
        const char* what;
        std::function<void(EffectsFile*)> change;
    } cases[] = {
        {"layer kind 5", [](EffectsFile* f) { f->effects[0].layers[1].kind = 5; }},
        {"coordinate -4", [](EffectsFile* f) { f->effects[0].layers[0].coord = -4; }},
        {"colour index past the colours",
         [](EffectsFile* f) { f->effects[0].layers[0].index = 2; }},
        {"texture index past the textures",
         [](EffectsFile* f) { f->effects[1].layers[0].index = 1; }},
        {"material texture past the textures",
         [](EffectsFile* f) { f->rows[0][0].textures[1].second = 3; }},
        {"constant name past the table", [](EffectsFile* f) { f->rows[0][0].params[0].name = 1; }},
        {"constant value past the values",
         [](EffectsFile* f) { f->rows[0][0].params[0].value = 1; }},
    };
    // Each case starts from a fresh Sample() and breaks one value, so a refusal can only come from
    // that value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectsFile f = Sample();
        c.change(&f);
        EXPECT_FALSE(MemTable(EffectsWriter().Write(f)).ok);
    }
    // Counts and offsets that reach past the end.
    for (size_t field : {16u, 20u, 28u, 32u, 40u, 52u, 60u, 64u}) {
        SCOPED_TRACE(field);
        Buf b = good;
        b.Set32(field, b.Get32(field) + 0x10000);
        EXPECT_FALSE(MemTable(b).ok);
    }
    Buf shortHead = good;
    shortHead.b.resize(40);
    EXPECT_FALSE(MemTable(shortHead).ok);
}

// One effect's layer flags laid over the next effect's operation offset: converting the flags
// rewrites that offset, which must not then be followed.
TEST_F(EffectsFileTest, ConversionNeverFollowsAnOffsetItRewrote) {
    Buf b = EffectsWriter().Write(Sample());
    // Offsets count from the word that holds them: head word 28 leads to the table of effects, and
    // each word of that table to its effect. The second word therefore adds its own position,
    // table + 4.
    const size_t table = 28 + int32_t(b.Get32(28));
    const size_t e0 = table + int32_t(b.Get32(table));
    const size_t e1 = table + 4 + int32_t(b.Get32(table + 4));
    // The writer puts the operations right behind the 28-byte head: offset 20, bit 0x10 set,
    // which the flag conversion turns into 0x200000 and more.
    ASSERT_EQ(b.Get32(e1 + 8), 20u);
    // Aims the first effect's flags array at the word holding the second effect's operation
    // offset. The stored value is target minus field, which may be negative.
    b.Set32(e0 + 20, uint32_t(int32_t(e1 + 8) - int32_t(e0 + 20)));
    MemTable t(b);
    EXPECT_FALSE(t.ok);
    // The word holds the converted value, so the first check had let the file through and it was
    // the second one that refused it.
    EXPECT_EQ(MdlLoad32(t.table.buffer.Ptr() + e1 + 8), MdlConvertTexFlags(20));
}

// Hostile bytes: whatever the check lets through must be safe to look up.
TEST_F(EffectsFileTest, RandomCorruptionNeverReadsOutside) {
    const Buf good = EffectsWriter().Write(Sample());
    std::mt19937 rng(125);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Buf b = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            b.b[rng() % b.size()] = uint8_t(rng());
        MemTable t(b);
        if (!t.ok)
            continue;
        ++accepted;
        for (uint32_t key : {0x10u, 0x20u, 0x30u}) {
            ModelEffectLayers layers;
            uint32_t flags = 0;
            // No result is compared here: a read outside the buffer shows up only as a crash or
            // under a memory checker.
            ModelEffectFind(&t.table, key, &layers, 1, &flags);
            ModelEffectFindMaterial(&t.table, key, 0, u"alpha.mat");
            ModelEffectFindMaterial(&t.table, key, 0, u"beta.mat");
        }
    }
    // Guards the test itself: if nearly every file were refused, the lookups above would hardly
    // run.
    EXPECT_GT(accepted, 100);
}

TEST_F(EffectsFileTest, InitializeLogsBadFilesAndLeavesTableEmpty) {
    ModelEffectsTable* table = ModelEffectsGetTable(2);
    EffectsFile f = Sample();
    // With no texture files left, nothing may refer to one: the layer on texture 0 becomes one
    // without a texture and the material's second texture goes. Otherwise the index check would
    // refuse the file.
    f.textures.clear();
    f.effects[1].layers[0].kind = 2;
    f.rows[0][0].textures.pop_back();
    archtest::SetFile("/mem/ok.hmet", EffectsWriter().Write(f).b);
    IGrTextureInstall();
    ASSERT_TRUE(ModelEffectsInitialize(table, u"/mem/ok.hmet"));
    EXPECT_NE(table->data, nullptr);
    EXPECT_EQ(table->colors.Count(), 2u);
    EXPECT_NE(table->colors[0], nullptr);

    // Comes after a good load on purpose: the failure must also drop the data and colours that the
    // first file left.
    archtest::SetFile("/mem/bad.hmet", Buf().U32(0x54454D48).U32(1).U32(0).b);
    EXPECT_FALSE(ModelEffectsInitialize(table, u"/mem/bad.hmet"));
    EXPECT_EQ(table->data, nullptr);
    EXPECT_EQ(table->buffer.Count(), 0u);
    EXPECT_EQ(table->colors.Count(), 0u);
    ASSERT_FALSE(s_log.empty());
    EXPECT_EQ(s_log.back(), u"ModelEffectsInitialize() failed on file '/mem/bad.hmet'");
    ModelEffectsTableClear(table);
}

// Offsets re-aimed at other words of the file: arrays laid over heads, tables and each other.
TEST_F(EffectsFileTest, OverlaidArraysNeverReachOutside) {
    const Buf good = EffectsWriter().Write(Sample());
    const uint32_t words = uint32_t(good.size() / 4);
    std::mt19937 rng(162);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        Buf b = good;
        const int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k) {
            const uint32_t field = 4 * (rng() % words), target = 4 * (rng() % words);
            // Stores a valid relative offset to the target word, for instance 72 in field 28 for
            // target 100, so most damage stays inside the file and tests overlap rather than
            // range.
            b.Set32(field, uint32_t(int32_t(target) - int32_t(field)));
        }
        MemTable t(b);
        if (!t.ok)
            continue;
        ++accepted;
        for (uint32_t key : {0x10u, 0x20u}) {
            ModelEffectLayers layers;
            uint32_t flags = 0;
            ModelEffectFind(&t.table, key, &layers, 1, &flags);
            ModelEffectFindMaterial(&t.table, key, 0, u"alpha.mat");
        }
    }
    EXPECT_GT(accepted, 100);
}
