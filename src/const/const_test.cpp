/*
 * Builds constant files in memory, loads them and checks what the lookups answer: stored records,
 * none values, computed results and derived orders. The loaded tables are shared by the whole
 * process, so the fixture unloads before and after each test, and a test that needs data loads it
 * first. The sample's numbers recur across tests, so changing one sample record can break several
 * of them. Refusal tests alter the sample image or add a bad table to it, then expect the load to
 * fail with one matching log line and leave nothing behind.
 */
#include "const/const.h"
#include "const/constfile.h"

#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "tests/archive/archive_fixture.h"
#include "tests/const/const_writer.h"
#include "tests/model/log_capture.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

using consttest::Bytes;
using consttest::ConstFileWriter;
using consttest::Rec;

namespace {

class ConstTest : public ::testing::Test {
  protected:
    void SetUp() override { ConstUnload(); }
    void TearDown() override { ConstUnload(); }
    void LoadSample() {
        const Bytes file = consttest::SampleConstFile();
        // The image is a local that dies on return while the lookups go on reading, so ConstLoad
        // has to keep its own copy of the records.
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    // The capture that the static Count and Clear calls rely on, which is why no test names it.
    mdltest::LogCapture m_log;
};

} // namespace

TEST_F(ConstTest, SampleFileAnswersItsRecords) {
    LoadSample();
    // A failed assertion inside LoadSample leaves only that function, not this test, so the state
    // is checked again before records are dereferenced.
    ASSERT_TRUE(ConstIsLoaded());
    const ConstSkillData* skill = ConstSkillGet(1);
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->id, 1u);
    EXPECT_EQ(skill->type, 14u);
    EXPECT_EQ(skill->profession, 1u);
    EXPECT_EQ(skill->attribute, 0u);
    // 48 equals TITLES, the value that stands for no title.
    EXPECT_EQ(skill->title, 48u);
    EXPECT_EQ(skill->linkedSkill, 9u);
    EXPECT_EQ(skill->attackCompat, 0x46u);
    EXPECT_EQ(skill->energyIndex, 11u);
    EXPECT_EQ(skill->adrenaline, 100u);
    EXPECT_FLOAT_EQ(skill->activation, 0.75f);
    EXPECT_EQ(skill->number1At15, 40u);
    EXPECT_EQ(skill->effects[0], 2076u);
    EXPECT_EQ(skill->icon, 0x4001u);
    EXPECT_EQ(skill->description, 1201u);
    // The record holds an index into the energy table, not a cost: index 11 gives 15. The last
    // index, 18, gives -1, so a caller cannot treat each entry as an amount to subtract.
    EXPECT_EQ(*ConstSkillGetEnergy(skill->energyIndex), 15);
    EXPECT_EQ(*ConstSkillGetEnergy(18), -1);

    // 11 is a stored value here, meaning no profession, but it is also what an out-of-range
    // attribute answers. The listing test below finds attribute 3 under profession 11, which shows
    // that the record exists.
    EXPECT_EQ(ConstAttribGetProfession(3), 11u);
    EXPECT_EQ(ConstAttribGetName(2), 2002u);
    EXPECT_EQ(ConstAttribGetDescription(5), 2105u);
    EXPECT_TRUE(ConstAttribIsPrimary(2));
    EXPECT_FALSE(ConstAttribIsPrimary(4));
    EXPECT_EQ(ConstTitleGet(2)->name, 3002u);
    EXPECT_EQ(ConstHeroGet(1)->vendorValue, 3000u);

    const ConstMissionChapterData* chapter = ConstMissionGetChapterData(0);
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->portMission, 1u);
    ASSERT_EQ(chapter->worldCount, 2u);
    // The worlds keep the order of the file, 3 before 0; they are not sorted.
    EXPECT_EQ(chapter->worlds[0], 3u);
    EXPECT_EQ(chapter->worlds[1], 0u);
    const ConstMissionClientData* mission = ConstMissionGet(2);
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(mission->mapType, 14u);
    EXPECT_EQ(mission->missionFlags, MISSION_FLAG_PARTY_WARN);
    EXPECT_EQ(mission->challenge, 1440u);
    EXPECT_EQ(mission->gameArea[0], 0u);
    EXPECT_EQ(mission->outpostArea[3], 40u);
    EXPECT_EQ(mission->description, 5021u);
    uint32_t count = 0;
    const ConstMissionClientData* const* list = ConstMissionGetWorldMissions(0, &count);
    ASSERT_EQ(count, 2u);
    // Comparing addresses shows that the list points at the mission records themselves, not at
    // copies, and that it keeps the stored order, 2 before 0.
    EXPECT_EQ(list[0], ConstMissionGet(2));
    EXPECT_EQ(list[1], ConstMissionGet(0));
    // count still holds 2 from the call above, so the 0 expected next proves that the lookup
    // writes it even when it answers null.
    EXPECT_EQ(ConstMissionGetWorldMissions(1, &count), nullptr);
    EXPECT_EQ(count, 0u);

    EXPECT_EQ(ConstWorldGet(0)->x1, 1024u);
    // Chunk (x, y) is entry y * CX + x.
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, 1, 1), 0x103u);
    // World 0 is two chunks wide, so (0, 1) is entry 1 * 2 + 0 = 2 and (1, 1) is entry 3. A lookup
    // that swapped x and y would answer entry 1 here.
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, 0, 1), 0x102u);
    EXPECT_EQ(ConstWorldMapGetParchmentFile(0, 0, 0), 0x200u);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(0, 1, 0), 0x301u);

    const ConstItemFormula* formula = ConstItemGetFormula(0);
    ASSERT_NE(formula, nullptr);
    EXPECT_FLOAT_EQ(formula->materialValue, 3.5f);
    ASSERT_EQ(formula->ingredientCount, 2u);
    EXPECT_EQ(formula->ingredients[1].element, 4u);
    EXPECT_FLOAT_EQ(formula->ingredients[0].unitValue, 1.5f);
    // An empty list is a null pointer, so callers must go by ingredientCount before they touch the
    // first ingredient.
    EXPECT_EQ(ConstItemGetFormula(1)->ingredients, nullptr);
    EXPECT_EQ(ConstItemGetElement(1)->flags, 2u);
    EXPECT_EQ(ConstItemGetAttribute(2), 9u);
    EXPECT_EQ(ConstItemGetDescription(1), 6001u);
    EXPECT_EQ(ConstItemGetColor(1), 0x00FF00u);
    const ConstItemColor5* color = ConstItemGetColorMaterial(3, 1);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->b[0], 129u);
    EXPECT_EQ(color->b[2], 48u);
    const ConstItemBook* book = ConstItemGetBook(0);
    ASSERT_EQ(book->listCount, 3u);
    EXPECT_EQ(book->list[2], 13u);
    uint32_t companion = 0;
    // Index ((chapter - 1) * 6 + type) * 11 + profession.
    EXPECT_EQ(ConstItemGetStarter(1, 1, 0, &companion), 501u);
    EXPECT_EQ(companion, 601u);
    const ConstItemPvpItem* pvp = ConstItemPvpGetItem(0);
    ASSERT_EQ(pvp->valueCount, 2u);
    EXPECT_EQ(pvp->values[1], 22u);
    const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(0);
    ASSERT_EQ(unlock->valueCount, 3u);
    EXPECT_EQ(unlock->values[0], 31u);
    EXPECT_EQ(unlock->sortKey, 77u);
}

// Every lookup answers its none value past the records it has, loaded or not.
TEST_F(ConstTest, AHeroIsNamedByItsFourthWordAndDescribedByItsSixth) {
    LoadSample();
    // Hero 1 of the sample holds the texts 3100, 3101 and 3102.
    uint32_t name = 0, description = 0;
    // text[0] is the fourth word of the hero record and text[2] the sixth, so the middle text,
    // 3101, must not turn up in either output.
    ASSERT_TRUE(ConstHeroGetTexts(1, &name, &description));
    EXPECT_EQ(name, 3100u);
    EXPECT_EQ(description, 3102u);
    // 77 is no text of this hero. Finding it unchanged afterwards shows that a failed lookup
    // leaves the caller's variables alone, so callers must test the result first.
    name = description = 77;
    EXPECT_FALSE(ConstHeroGetTexts(HEROES, &name, &description));
    EXPECT_EQ(name, 77u);
    EXPECT_EQ(description, 77u);
}

TEST_F(ConstTest, OutOfRangeLookupsAnswerNone) {
    struct Case {
        const char* name;
        // The lookups are stored as functions because each one runs twice, once on empty tables
        // and once on loaded ones. std::function also accepts the lambdas that capture count and
        // companion by reference.
        std::function<bool()> isNone;
    };
    // Nonzero starts let the first pass show that a failing lookup sets its output to 0 instead of
    // leaving it.
    uint32_t count = 99, companion = 99;
    // The rows cover two kinds of miss: an index at or beyond the fixed count, such as SKILLS, and
    // one below it that the sample does not hold, such as skill 10 when the sample ends at skill
    // 9. Worlds 7 and 8 are a third kind: they lie below WORLDS but have no pictures. Starter (5,
    // 10, 5) is entry ((5 - 1) * 6 + 5) * 11 + 10 = 329, a valid position that is not loaded.
    const Case cases[] = {
        {"skill past the loaded ones", [] { return ConstSkillGet(10) == nullptr; }},
        {"skill at the count", [] { return ConstSkillGet(SKILLS) == nullptr; }},
        {"skill far out", [] { return ConstSkillGet(0xFFFFFFFF) == nullptr; }},
        {"energy", [] { return ConstSkillGetEnergy(ENERGY_COSTS) == nullptr; }},
        {"attribute", [] { return ConstAttribGet(CHAR_ATTRIBS) == nullptr; }},
        {"attribute profession",
         [] { return ConstAttribGetProfession(CHAR_ATTRIBS) == CHAR_PROFESSIONS; }},
        {"attribute name", [] { return ConstAttribGetName(6) == TEXTSTRS; }},
        {"attribute description", [] { return ConstAttribGetDescription(51) == TEXTSTRS; }},
        {"attribute primary", [] { return !ConstAttribIsPrimary(51); }},
        {"title", [] { return ConstTitleGet(TITLES) == nullptr; }},
        {"hero", [] { return ConstHeroGet(HEROES) == nullptr; }},
        {"chapter", [] { return ConstMissionGetChapterData(CHAPTERS) == nullptr; }},
        {"mission", [] { return ConstMissionGet(MISSIONS) == nullptr; }},
        {"world missions",
         [&] { return ConstMissionGetWorldMissions(CHAPTERS, &count) == nullptr && count == 0; }},
        {"world", [] { return ConstWorldGet(WORLDS) == nullptr; }},
        {"world-map world 7", [] { return ConstWorldMapGetChunkFile(7, 0, 0) == 0; }},
        {"world-map world 8", [] { return ConstWorldMapGetSatelliteFile(8, 99, 99) == 0; }},
        {"world-map world 9", [] { return ConstWorldMapGetChunkFile(9, 0, 0) == 0; }},
        {"world-map x", [] { return ConstWorldMapGetChunkFile(0, 2, 0) == 0; }},
        {"world-map y", [] { return ConstWorldMapGetParchmentFile(0, 0, 1) == 0; }},
        {"world-map world without lists", [] { return ConstWorldMapGetChunkFile(1, 0, 0) == 0; }},
        {"formula", [] { return ConstItemGetFormula(ITEM_FORMULAS) == nullptr; }},
        {"element", [] { return ConstItemGetElement(ITEM_ELEMENTS) == nullptr; }},
        {"item attribute", [] { return ConstItemGetAttribute(ITEM_ATTRIBUTES) == 0; }},
        {"book", [] { return ConstItemGetBook(ITEM_BOOKS) == nullptr; }},
        {"item colour", [] { return ConstItemGetColor(ITEM_COLORS) == 0; }},
        {"colour on material, colour",
         [] { return ConstItemGetColorMaterial(ITEM_COLORS, 0) == nullptr; }},
        {"colour on material, material",
         [] { return ConstItemGetColorMaterial(0, ITEM_MATERIALS) == nullptr; }},
        {"colour on material, not loaded",
         [] { return ConstItemGetColorMaterial(0, 2) == nullptr; }},
        {"description", [] { return ConstItemGetDescription(ITEM_DESCRIPTIONS) == TEXTSTRS; }},
        {"starter chapter 0",
         [&] { return ConstItemGetStarter(0, 1, 0, &companion) == 0 && companion == 0; }},
        {"starter chapter 6", [] { return ConstItemGetStarter(6, 1, 0, nullptr) == 0; }},
        {"starter profession", [] { return ConstItemGetStarter(1, 11, 0, nullptr) == 0; }},
        {"starter type", [] { return ConstItemGetStarter(1, 1, 6, nullptr) == 0; }},
        {"starter not loaded", [] { return ConstItemGetStarter(5, 10, 5, nullptr) == 0; }},
        {"PvP item", [] { return ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT) == nullptr; }},
        {"PvP unlock", [] { return ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT) == nullptr; }},
    };
    // The empty pass has to come first, because nothing unloads the sample between the passes.
    for (bool loaded : {false, true}) {
        if (loaded)
            LoadSample();
        for (const Case& c : cases)
            EXPECT_TRUE(c.isNone()) << c.name << (loaded ? " (loaded)" : " (empty)");
    }
    // One line per table, however often it is asked.
    EXPECT_EQ(mdltest::LogCapture::Count(u"no skill "), 2);
}

// Each case makes an image with one defect and names a piece of the log line it must cause, so a
// file refused for another reason still fails the test.
TEST_F(ConstTest, RefusedFilesLeaveEveryTableEmpty) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char16_t* said;
    };
    const auto sample = [] { return consttest::SampleConstFile(); };
    // Returns a function that makes a fresh sample with one word overwritten. The header takes 32
    // bytes and a directory entry 16, holding table, record size, record count and offset in that
    // order, so 32 + 16 + 8 is the record count of the skills. Setting it to 3000 stays below
    // SKILLS but needs 3000 * 160 = 480000 bytes, which is how that row gets past the count check
    // and reaches the bounds check.
    const auto patched = [sample](size_t at, uint32_t value, bool reseal) {
        return [=] {
            Bytes b = sample();
            ConstFileWriter::Put(b, at, value);
            // Without a new checksum the file would be refused for that before the patched field
            // is judged. The magic, version and table count rows skip this and still expect their
            // own message, so those three checks must stay ahead of the checksum.
            if (reseal)
                ConstFileWriter::Reseal(b);
            return b;
        };
    };
    // The first directory entry is the pool's (table 1), the second the skills'.
    const Case cases[] = {
        {"empty", [] { return Bytes(); }, u"shorter than its header"},
        {"header cut",
         [sample] {
             Bytes b = sample();
             // 31 is one byte less than the header, the longest image that must fail this check.
             b.resize(31);
             return b;
         },
         u"shorter"},
        {"cut short",
         [sample] {
             Bytes b = sample();
             b.pop_back();
             return b;
         },
         u"length"},
        {"longer",
         [sample] {
             Bytes b = sample();
             // The length must match exactly: a trailing byte is refused just as a missing one is.
             b.push_back(0);
             return b;
         },
         u"length"},
        {"magic", patched(0, 0x12345678, false), u"not a constant file"},
        {"version", patched(4, 2, false), u"unknown version"},
        {"flipped byte",
         [sample] {
             Bytes b = sample();
             b[b.size() - 3] ^= 1;
             return b;
         },
         u"checksum"},
        {"table count", patched(8, 1000, false), u"too many tables"},
        {"record size", patched(32 + 16 + 4, 156, true), u"wrong record size"},
        {"record count", patched(32 + 16 + 8, SKILLS + 1, true), u"too many records"},
        {"records outside", patched(32 + 16 + 8, 3000, true), u"records outside the file"},
        {"offset inside header", patched(32 + 16 + 12, 4, true), u"records outside the file"},
        {"unknown table", patched(32 + 16, CONST_TABLE_TERM, true), u"unknown table"},
        {"table zero", patched(32 + 16, 0, true), u"unknown table"},
        {"twice", patched(32 + 16, 1, true), u"table given twice"},
        {"list outside pool",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             // Nine words fill the 36-byte record. The last two are the list's count and first
             // word: 2 words from 90000, far beyond the pool.
             w.Add(CONST_TABLE_ITEM_PVP_ITEM, 36, {Rec().Words({0, 0, 2, 3, 11, 0, 1, 2, 90000})});
             return w.Write();
         },
         u"a list reaches outside"},
        // Lists a lookup hands out whole: a caller walks `count` records from the first.
        {"hair colours past the other sex's",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             w.Add(CONST_TABLE_COLOR_HAIR1, 5, {Rec().U8(11).U8(12).U8(13).U8(14).U8(15)});
             return w.Write();
         },
         u"a list reaches outside"},
        {"composite boundaries fall",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             // Pool appends the words and returns the index of the first, which the record below
             // needs as its base.
             const uint32_t first = w.Pool({0, 0, 256, 128, 0, 0, 256, 128, 0, 0, 256, 128});
             std::vector<Rec> composite(13, Rec().Repeat(0, 10));
             // After the base come boundaries that cut the pool words into consecutive lists. Here
             // they run 0, 8, 4, so the second list would end before it starts.
             composite[12] = Rec().Words({first, 0, 8, 4, 12, 12, 12, 12, 12, 12});
             w.Add(CONST_TABLE_COMPOSITE, 40, composite);
             return w.Write();
         },
         u"composite boundaries go down"},
        {"composite past the pool",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             const uint32_t first = w.Pool({0, 0, 256, 128, 0, 0, 256, 128});
             std::vector<Rec> composite(13, Rec().Repeat(0, 10));
             // The boundaries never fall, but they end at 12 while only 8 words were added, so the
             // last step leaves the pool.
             composite[12] = Rec().Words({first, 0, 4, 4, 12, 12, 12, 12, 12, 12});
             w.Add(CONST_TABLE_COMPOSITE, 40, composite);
             return w.Write();
         },
         u"a list reaches outside"},
        {"composite list cuts a rectangle",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             const uint32_t first = w.Pool({0, 0, 256, 128, 0, 0, 256, 128});
             std::vector<Rec> composite(13, Rec().Repeat(0, 10));
             // The boundaries 4 and 6 leave a list of two words, half of a four-word rectangle.
             // They rise and stay within the 8 words, so neither of the two checks above can catch
             // this.
             composite[12] = Rec().Words({first, 0, 4, 6, 8, 8, 8, 8, 8, 8});
             w.Add(CONST_TABLE_COMPOSITE, 40, composite);
             return w.Write();
         },
         u"partial rectangle"},
        {"world mission not a mission",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             const uint32_t first = w.Pool({3});
             // One word, at first, names mission 3. The list itself lies inside the pool, so what
             // is refused is the value found there.
             w.Add(CONST_TABLE_WORLD_MISSIONS, 8, {Rec().Words({1, first})});
             return w.Write();
         },
         u"not in the mission table"},
        {"manifest not ascending",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             // Two equal values are enough to fail: the order must be strictly ascending, without
             // duplicates.
             const uint32_t first = w.Pool({4, 4});
             w.Add(CONST_TABLE_MANIFEST, 8, {Rec().Words({2, first})});
             return w.Write();
         },
         u"not in ascending order"},
        {"feat texts unsorted",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             // The first word of each record is its key, and 5 before 4 breaks the order.
             w.Add(CONST_TABLE_FEAT_TEXT, 20,
                   {Rec().Words({5, 0, 0, 0, 0}), Rec().Words({4, 0, 0, 0, 0})});
             return w.Write();
         },
         u"not sorted by key"},
        {"licence territory",
         [] {
             ConstFileWriter w = consttest::SampleWriter();
             // The record at index 0 says 1 in its first word, while each record must repeat its
             // own position there.
             w.Add(CONST_TABLE_EULA, 52, {Rec().Words({1, 0}).Repeat(0, 11)});
             return w.Write();
         },
         u"territory is not its index"},
    };
    for (const Case& c : cases) {
        // Loading a good file first makes the case stronger: the refusal must also clear the
        // tables that were already in place.
        LoadSample();
        // Drops the lines of earlier cases, so that the count of exactly 1 below belongs to this
        // load.
        mdltest::LogCapture::Clear();
        const Bytes b = c.make();
        EXPECT_FALSE(ConstLoad(b.data(), uint32_t(b.size()))) << c.name;
        EXPECT_FALSE(ConstIsLoaded()) << c.name;
        EXPECT_EQ(ConstSkillGet(0), nullptr) << c.name;
        EXPECT_EQ(ConstTableCount(CONST_TABLE_POOL), 0u) << c.name;
        uint32_t cursor = 0;
        // The sorted attribute order is kept apart from the tables and points into them, so a
        // refusal must empty it too. In the loaded sample, profession 1 would yield attributes
        // here.
        EXPECT_EQ(ConstAttribNextOfProfession(1, &cursor), CHAR_ATTRIBS) << c.name;
        EXPECT_EQ(mdltest::LogCapture::Count(c.said), 1) << c.name;
    }
}

TEST_F(ConstTest, AbsentTablesAreEmptyAndOthersStillLoad) {
    // This file holds the attribute table alone. A missing table is no reason to refuse a file, so
    // callers must expect null from the others even after a successful load.
    ConstFileWriter w;
    consttest::AddSampleAttributes(w);
    const Bytes b = w.Write();
    ASSERT_TRUE(ConstLoad(b.data(), uint32_t(b.size())));
    EXPECT_EQ(ConstSkillGet(0), nullptr);
    EXPECT_EQ(ConstAttribGetName(0), 2000u);
}

TEST_F(ConstTest, InterpolateRoundsAndNeverGoesNegative) {
    struct Case {
        uint32_t level;
        int32_t low, high, expected;
    };
    // Level 7 from 5 to 20 gives 5 + 15 * 7 / 15 = 12. From 0 to 8, level 1 gives 8 / 15 = 0.53,
    // which rounds up to 1. Level 15 is no ceiling: level 20 from 10 to 40 goes on to 10 + 30 * 20
    // / 15 = 50. The largest level passes the range of int32_t and must stop at INT32_MAX instead
    // of wrapping to a negative number.
    const Case cases[] = {
        {0, 5, 20, 5},  {15, 5, 20, 20},  {7, 5, 20, 12},
        {0, -3, 20, 0}, {1, 0, 8, 1},     {15, 10, -10, 0},
        {12, 1, 2, 2},  {20, 10, 40, 50}, {0xFFFFFFFF, 0, 100, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillInterpolate(c.level, c.low, c.high), c.expected)
            << c.level << " " << c.low << " " << c.high;
}

TEST_F(ConstTest, BarConflicts) {
    LoadSample();
    struct Case {
        const char* name;
        uint32_t skill, slot;
        uint32_t bar[8];
        uint32_t expected;
    };
    // Bit i of the expected mask stands for slot i, so 0x85 means slots 0, 2 and 7. In the row
    // "limited and same", slots 2 and 6 hold skill 5 itself and give 0x44. The scan then meets
    // skill 6 in slots 7, 4 and 1; the first two are allowed beside the new skill and the third
    // adds 0x02, which makes 0x46.
    const Case cases[] = {
        // Skill 1 lacks the repeat flag: every slot holding it, the target slot too.
        {"same skill", 1, 2, {1, 0, 1, 0, 0, 0, 0, 1}, 0x85},
        {"repeatable", 2, 0, {2, 2, 0, 0, 0, 0, 0, 0}, 0},
        // Elite and repeatable: other elite slots conflict, the target slot does not.
        {"elite", 4, 0, {4, 3, 0, 0, 0, 0, 0, 4}, 0x82},
        // Limited to three: scanning from slot 7 down, the third one found and later ones.
        {"three limited", 5, 2, {6, 6, 0, 6, 0, 0, 0, 6}, 0x03},
        // The same skill conflicts by the first rule and is not counted.
        {"limited and same", 5, 0, {0, 6, 5, 0, 6, 0, 5, 6}, 0x46},
        {"title 5 and 6", 7, 0, {0, 8, 0, 8, 0, 0, 0, 0}, 0x0A},
        {"title 6 and 5", 8, 1, {7, 0, 0, 0, 0, 0, 0, 0}, 0x01},
        {"skill not loaded", 20, 0, {20, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.slot, c.bar), c.expected) << c.name;
}

TEST_F(ConstTest, AttributesOfAProfessionListEachOnce) {
    LoadSample();
    struct Case {
        uint32_t profession;
        std::vector<uint32_t> expected; // in any order within the profession
    };
    // Profession 11 is a real key that collects the attributes without a profession. Professions
    // with no attributes, and 12, which is out of range, end at once with an empty list.
    const Case cases[] = {{1, {0, 1, 5}}, {2, {2, 4}}, {11, {3}}, {5, {}}, {12, {}}, {0, {}}};
    for (const Case& c : cases) {
        uint32_t cursor = 0;
        std::vector<uint32_t> got;
        for (uint32_t a; (a = ConstAttribNextOfProfession(c.profession, &cursor)) != CHAR_ATTRIBS;)
            got.push_back(a);
        // Sorted because this test is about completeness; the order within a profession is checked
        // separately below.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.profession;
        // A finished cursor stays finished: calling once more must not start over or run past the
        // end.
        EXPECT_EQ(ConstAttribNextOfProfession(c.profession, &cursor), CHAR_ATTRIBS);
    }
}

// The game lists a profession's attributes in the order its sort leaves them in, which is not
// the order of their ids.
TEST_F(ConstTest, AttributesListInTheGamesOrder) {
    struct Run {
        uint32_t first, last, profession;
    };
    // The runs cover ids 0 to 50 without a gap, so each record's position equals its attribute id.
    // Some professions own several runs, such as 7 with 29 to 31 and 35, so equal keys also lie
    // apart in the input.
    const Run runs[] = {{0, 3, 5},   {4, 7, 4},   {8, 12, 6},  {13, 16, 3}, {17, 21, 1},
                        {22, 25, 2}, {26, 28, 11}, {29, 31, 7}, {32, 34, 8}, {35, 35, 7},
                        {36, 36, 8}, {37, 40, 9},  {41, 44, 10}, {45, 50, 11}};
    std::vector<consttest::Rec> recs;
    for (const Run& r : runs)
        for (uint32_t a = r.first; a <= r.last; ++a)
            recs.push_back(consttest::Rec().Words({r.profession, a, 2000 + a, 2100 + a, 0}));
    ASSERT_EQ(recs.size(), size_t(CHAR_ATTRIBS));
    consttest::ConstFileWriter w;
    // Table 3 is the attribute table, and 20 bytes are the five words written above.
    w.Add(3, 20, recs);
    const Bytes b = w.Write();
    ASSERT_TRUE(ConstLoad(b.data(), uint32_t(b.size())));
    // Indexed by profession, with the eleventh list for attributes that have none. The sort
    // compares professions only, so the order among equals depends on how the sort moves records.
    // A stable sort would give 17, 18, 19, 20, 21 for profession 1 and fail here, so the routine
    // cannot be replaced by a standard one without checking these lists.
    const std::vector<uint32_t> want[] = {
        {},
        {20, 21, 17, 19, 18},
        {25, 22, 23, 24},
        {16, 15, 13, 14},
        {6, 7, 5, 4},
        {0, 3, 1, 2},
        {11, 8, 10, 9, 12},
        {31, 35, 29, 30},
        {36, 32, 34, 33},
        {37, 39, 40, 38},
        {44, 41, 43, 42},
        {27, 26, 28, 45, 46, 47, 48, 49, 50},
    };
    for (uint32_t p = 0; p < std::size(want); ++p) {
        // A cursor belongs to one walk, so each profession starts from a new 0.
        uint32_t cursor = 0;
        std::vector<uint32_t> got;
        for (uint32_t a; (a = ConstAttribNextOfProfession(p, &cursor)) != CHAR_ATTRIBS;)
            got.push_back(a);
        EXPECT_EQ(got, want[p]) << p;
    }
}

TEST_F(ConstTest, SkillIndexesSortByProfessionAndAttribute) {
    LoadSample();
    uint32_t count = 0;
    const ConstSkillData* const* byProfession = ConstSkillByProfession(&count);
    ASSERT_EQ(count, 10u);
    // Neighbours may be equal: the check asks for order between professions and says nothing about
    // skills within one.
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LE(byProfession[i - 1]->profession, byProfession[i]->profession);
    EXPECT_EQ(byProfession[count - 1]->id, 3u); // the only skill of profession 2
    const ConstSkillData* const* byAttribute = ConstSkillByAttribute(&count);
    EXPECT_EQ(byAttribute[0]->attribute, 0u);
    // 51 is CHAR_ATTRIBS, the value for no attribute, so skills without one gather at the end.
    EXPECT_EQ(byAttribute[count - 1]->attribute, 51u);
}

TEST_F(ConstTest, LoadsFromTheArchiveAndRefusesWhenMissing) {
    // Declared first and therefore destroyed last, after the archive on it has been closed.
    mdltest::MemDiskScope disk;
    HArchive archive =
        ArchiveOpen(u"/mem/const.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);

    // The archive exists but does not hold the constant file yet, so this is the path where the
    // open fails. It must log once and leave the tables unloaded.
    EXPECT_FALSE(ConstLoadFromArchive());
    EXPECT_EQ(mdltest::LogCapture::Count(u"could not be opened"), 1);
    EXPECT_FALSE(ConstIsLoaded());

    const Bytes file = consttest::SampleConstFile();
    // A null archive means the default one set above, which is where ConstLoadFromArchive looks
    // for the same id.
    HFile f = FileOpenById(nullptr, CONST_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    FileWrite(f, file.data(), uint32_t(file.size()));
    HandleClose(f);
    EXPECT_TRUE(ConstLoadFromArchive());
    EXPECT_EQ(ConstSkillGet(3)->flags, SKILLFLAG_ELITE);

    // The default archive is a process-wide setting, so it is cleared before the handle it refers
    // to is closed.
    FileSetDefaultArchive(nullptr);
    HandleClose(archive);
}

TEST_F(ConstTest, TableShapesMatchTheStoredRecords) {
    struct Case {
        uint32_t table, bytes, count;
    };
    // 160 and 124 are the sizes of ConstSkillData and ConstMissionClientData, so a changed record
    // needs its table shape changed with it. The 700 colour records are 14 colours times 50
    // materials.
    const Case cases[] = {
        {CONST_TABLE_SKILL, 160, SKILLS},          {CONST_TABLE_MISSION, 124, MISSIONS},
        {CONST_TABLE_ITEM_COLOR_MATERIAL, 5, 700}, {CONST_TABLE_GLOW, 8, 11},
        {CONST_TABLE_COSTUME_BODY, 164, 23},       {CONST_TABLE_SECURED_TEXT, 4, 3135}};
    for (const Case& c : cases) {
        uint32_t bytes = 0, count = 0;
        ASSERT_TRUE(ConstFileTableShape(c.table, &bytes, &count));
        EXPECT_EQ(bytes, c.bytes) << c.table;
        EXPECT_EQ(count, c.count) << c.table;
    }
    uint32_t bytes, count;
    // Table ids start at 1 and end before CONST_TABLE_TERM; both values just outside that range
    // have no shape.
    EXPECT_FALSE(ConstFileTableShape(0, &bytes, &count));
    EXPECT_FALSE(ConstFileTableShape(CONST_TABLE_TERM, &bytes, &count));
}
