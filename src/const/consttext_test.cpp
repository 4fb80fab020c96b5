/*
 * Checks the constant lookups against a small sample constant file, which the fixture has loaded
 * by the time a test body runs. Most expected values come from that sample, others from the arrays
 * built into the program. Some tests build altered files from the same sample with a writer and
 * check that ConstLoad accepts or refuses them. The loaded constants are global state, so a test
 * that unloads or reloads them does so after the checks that need the sample.
 */
#include "const/consttext.h"

#include "text/coded.h"
#include "tests/const/const_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using ConstTextTest = ConstSampleTextTest;

// The shift binds tighter than the &, so this moves the wanted bit to the bottom and then masks
// it: id 63 reads bit 7 of byte 7, id 64 bit 0 of byte 8.
bool Secured(const uint8_t* bits, uint32_t id) {
    return bits[id / 8] >> (id & 7) & 1;
}

} // namespace

TEST_F(ConstTextTest, EmbeddedTextColumnFollowsCodePageAndLanguage) {
    // survey.h ids: code page 1 = 1252, 2 = 949, 6 = 1250, 7 = 1251; language 3 German.
    struct Case {
        int codePage, language;
        uint32_t column;
    };
    // Matching pairs are mixed with mismatches of each sort: a language under the wrong code page,
    // as in 6 with 3, a language with no column under its code page, as in 1 with 10, and unknown
    // code pages 0 and 9.
    const Case cases[] = {{1, 3, 3}, {6, 3, 0}, {1, 2, 2}, {1, 5, 5}, {1, 0, 0},  {1, 1, 0},
                          {2, 1, 1}, {3, 6, 6}, {4, 7, 7}, {5, 8, 8}, {6, 9, 9},  {7, 10, 10},
                          {7, 9, 0}, {0, 3, 0}, {5, 7, 0}, {2, 8, 0}, {1, 10, 0}, {9, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ConstTxtEmbGetColumn(c.codePage, c.language), c.column)
            << c.codePage << " " << c.language;
    // A German system with code page 1252 reads the German text; with 1250 the English one.
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(17, ConstTxtEmbGetColumn(1, 3)),
                 "Herunterladen %u.%uMB (%uKB/s)");
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(17, ConstTxtEmbGetColumn(6, 3)),
                 "Downloading %u.%uMB (%uKB/sec)");
    // The sample has no German text for this row, so the German column shows the English one.
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(16, 3), "Downloading...");
    // ConstTxtEmbGetText takes its column from the machine that runs the test, so an exact
    // comparison fits only rows whose text is the same in whatever column that is.
    EXPECT_STREQ(ConstTxtEmbGetText(13), "OK");
    EXPECT_STREQ(ConstTxtEmbGetText(71), "&View results");
    EXPECT_STREQ(ConstTxtEmbGetText(TEXTEMBS), "");
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(0, TEXTEMB_COLUMNS), "");
    for (uint32_t row = 0; row < TEXTEMBS; ++row)
        EXPECT_NE(ConstTxtEmbGetText(row)[0], 0) << row;
    // Row 17 gave a German text above; without the constant file the same row and column fall back
    // to the built-in English.
    ConstUnload();
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(17, 3), "Downloading %u.%uMB (%uKB/sec)");
}

TEST_F(ConstTextTest, TranslationsThatDoNotFitTheirRowAreRefused) {
    struct Case {
        const char* name;
        uint32_t row, column;
        consttest::Bytes text;
    };
    // Leaves out the closing zero of the literal, as the loader is given a byte count. The case
    // with a zero inside has to be spelled out as bytes, since strlen would stop at it.
    const auto text = [](const char* s) { return consttest::Bytes(s, s + std::strlen(s)); };
    // Starts from a fresh sample on every call, so each case differs from a good file by one
    // translation and a refusal can have no other cause. The record carries row, column and byte
    // count, and the text bytes are added separately.
    const auto load = [](uint32_t row, uint32_t column, const consttest::Bytes& bytes) {
        consttest::ConstFileWriter w = consttest::SampleWriter();
        w.Add(59, 16, {consttest::Rec().Words({row, column, uint32_t(bytes.size()), 0})});
        w.Raw(60, 1, uint32_t(bytes.size()), bytes);
        const consttest::Bytes file = w.Write();
        return ConstLoad(file.data(), uint32_t(file.size()));
    };
    // Rows 10, 17 and 25 are formats of "%S", "%u.%uMB (%uKB/sec)" and "%u": a translation
    // asking for other arguments would make the formatter read ones it was never given.
    const Case cases[] = {{"row", TEXTEMBS, 3, {'a'}},
                          {"English column", 1, 0, {'a'}},
                          {"column", 1, TEXTEMB_COLUMNS, {'a'}},
                          {"zero byte", 1, 3, {'a', 0, 'b'}},
                          {"extra conversion", 17, 3, text("%u.%uMB (%uKB/s) %s")},
                          {"missing conversion", 17, 3, text("%u.%uMB")},
                          {"other conversion", 10, 2, text("Archive %s")},
                          {"conversion in plain text", 1, 2, text("%s")},
                          {"width from an argument", 25, 3, text("Disk %*u")},
                          {"open percent", 25, 3, text("Disk %u %")}};
    // Column 0 is refused because English is built in. A width given as * takes an argument of its
    // own before the number, and a percent sign at the end opens a conversion that is never
    // completed.
    for (const Case& c : cases)
        EXPECT_FALSE(load(c.row, c.column, c.text)) << c.name;
    // The same conversions, with a literal percent sign, are taken.
    ASSERT_TRUE(load(25, 3, text("Disk %u (100%%) einlegen")));
    // The lookup returns the format as stored, with both percent signs; turning them into one is
    // left to the formatter.
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(25, 3), "Disk %u (100%%) einlegen");
    ASSERT_TRUE(load(10, 2, text("Archive %S introuvable")));
}

TEST_F(ConstTextTest, SecuredTextsCoverEveryTextId) {
    const uint8_t* bits = ConstTextGetDefaultGroup();
    ASSERT_NE(bits, nullptr);
    // These ids cover the first and last bit of a byte and a step into the next: 0 and 2 lie in
    // byte 0, 8 is bit 0 of byte 1, and 63 is bit 7 of byte 7.
    for (uint32_t id : {0u, 2u, 8u, 63u})
        EXPECT_TRUE(Secured(bits, id)) << id;
    // Neighbours of the set bits, which would show a shift off by one or a reversed bit order.
    // TEXTSTRS - 1 is the last id, so the set must reach that far.
    for (uint32_t id : {1u, 3u, 9u, 62u, 64u, TEXTSTRS - 1})
        EXPECT_FALSE(Secured(bits, id)) << id;
    ConstUnload();
    EXPECT_EQ(ConstTextGetDefaultGroup(), nullptr);
}

TEST_F(ConstTextTest, StoreCategoriesAreRunsOfTheSortedRecords) {
    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    uint32_t first, end;
    ASSERT_TRUE(ConstStoreGetCategory(0, &first, &end));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 2u);
    // The category is in the lowest byte of the field, so the rest is masked off before comparing.
    for (uint32_t i = first; i < end; ++i)
        EXPECT_EQ(ConstStoreGetSorted(i)->category & 0xFF, 0u);
    ASSERT_TRUE(ConstStoreGetCategory(1, &first, &end));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(ConstStoreGetSorted(3)->category & 0xFF, 1u);
    // With two categories, 2 is the first index out of range; likewise position 4 lies just past
    // the four sorted records.
    EXPECT_FALSE(ConstStoreGetCategory(2, &first, &end));
    EXPECT_EQ(ConstStoreGetSorted(4), nullptr);
    struct Case {
        uint32_t kind, type, slots;
    };
    // Covers each listed type of kind 2, one type without a case, and two other kinds, where the
    // type must make no difference.
    const Case slots[] = {{2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6},
                          {2, 7, 2}, {1, 3, 1}, {0, 2, 1}};
    for (const Case& c : slots)
        EXPECT_EQ(ConstStoreGetSlotCount(c.kind, c.type), c.slots) << c.kind << " " << c.type;
}

TEST_F(ConstTextTest, KnownAnswers) {
    struct Case {
        const char* name;
        uint32_t got, expected;
    };
    // The flag starts at 9 so that the 0 expected below proves the call wrote it. This relies on
    // braced lists being evaluated from left to right: the guild service entry makes the call, and
    // the entry after it reads the flag.
    uint32_t a = 0, b = 0, cost = 0, flag = 9;
    // The sample stores 4000 plus the position for character terms, so the expected number shows
    // which entry was read: condition 8 is 4008, the second damage list's 13 is 4000 + 23 + 13 =
    // 4036, and abbreviation 10 is 4000 + 91 + 10 = 4101. Two results are sometimes packed into
    // one number: emblem counts 174 and 172 make 174172, and the effect pair 7 and 8 makes 78,
    // which also fixes their order.
    const Case cases[] = {
        {"file ids", ConstTextGetFileIds(1)[98], 0x20000 + 98},
        {"chapter title", ConstChapterGetTitle(5), 72577},
        {"chapter label", ConstChapterGetLabel(2), 40924},
        {"chapter name", ConstChapterGetName(0), 2154},
        {"condition", ConstCharGetConditionName(8), 4008},
        {"damage", ConstCharGetDamageName(0), 4009},
        {"damage 2", ConstCharGetDamageName2(13), 4036},
        {"faction", ConstCharGetFactionName(3), 4040},
        {"kind", ConstCharGetKindName(0), 4041},
        {"kind slaying", ConstCharGetKindSlayingName(11), 4064},
        {"medal", ConstCharGetMissionMedalName(3), 4068},
        {"profession", ConstCharGetProfessionName(10), 4079},
        {"profession alt", ConstCharGetProfessionNameAlt(0), 4080},
        {"abbreviation", ConstCharGetProfessionAbbrev(10), 4101},
        {"profession chapter 7", ConstCharGetProfessionChapter(7), 2},
        {"profession chapter 10", ConstCharGetProfessionChapter(10), 3},
        {"country name", ConstCountryGetName(2), 4202},
        {"state name", ConstStateGetName(1), 4301},
        {"feature 1", ConstAccountGetFeatureText(1), 2073},
        {"feature 4", ConstAccountGetFeatureText(4), 2077},
        {"feature 5", ConstAccountGetFeatureText(5), 2076},
        {"feature 36", ConstAccountGetFeatureText(36), 78987},
        {"feature 44", ConstAccountGetFeatureText(44), 2074},
        {"feature 45", ConstAccountGetFeatureText(45), 2075},
        {"feature 6", ConstAccountGetFeatureText(6), TEXTSTRS},
        {"observer category", ConstObserveGetCategoryName(1), 4401},
        {"observer type 1", ConstObserveGetTypeName(1), 2684},
        {"observer type 13", ConstObserveGetTypeName(13), 2696},
        {"observer type 14", ConstObserveGetTypeName(14), 34457},
        {"observer type 24", ConstObserveGetTypeName(24), 59962},
        {"observer type 100", ConstObserveGetTypeName(100), 2697},
        {"observer type 102", ConstObserveGetTypeName(102), 31743},
        {"ticket", ConstTournamentGetTicketName(1), 4501},
        {"guild service", ConstGuildGetService(14, &cost, &flag) ? cost : 0, 10000},
        {"guild service flag", flag, 0},
        {"emblem", ConstGuildGetEmblemFile(2), 0xE002},
        {"emblem counts", ConstGuildGetEmblemCount() * 1000 + ConstGuildGetValidEmblemCount(),
         174172},
        {"tabard pair", (ConstGuildGetTabardPairFiles(1, &a, &b), a + b), 0xE110 + 0xE111},
        {"tabard pattern", ConstGuildGetTabardPatternFile(1), 0xE201},
        {"effect", ConstEffectGet(1)->file, 0xF001},
        {"effect pair", (ConstEffectGetPair(1, &a, &b), a * 10 + b), 78},
        {"glow", ConstGlowGet(0)->color[1], 128},
        {"NPC marker", ConstNpcBangGet(0)->file, 0xF100},
        {"aura", ConstAuraGet(2)->file, 0xF202},
        {"streak", ConstStreakGetClass(0)->c, 4},
        {"feat", ConstFeatGet(0)->text, 4600},
        {"eula", ConstEulaGet(1)->text[10], 4810},
        {"manifest size", ConstManifestGetSize(), 381237},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    // The strings are wrapped so that their characters are compared; two plain pointers would be
    // compared by address.
    EXPECT_EQ(std::u16string(ConstCountryGetCode(0)), u"AF");
    // AN occurs twice in the table, and this pins its first place.
    EXPECT_EQ(std::u16string(ConstCountryGetCode(129)), u"AN");
    EXPECT_EQ(std::u16string(ConstCountryGetCode(195)), u"ZW");
    EXPECT_EQ(std::u16string(ConstStateGetCode(60)), u"Ot");
    EXPECT_EQ(std::u16string(ConstTournamentFormatStatus(2, 5, 6)),
              std::u16string(TextEncode(73500, TEXT_PARAM_NUM1, 5, TEXT_PARAM_NUM1 + 1, 6, 0)));
    // State 9 is past the listed states and must take the fallback text, still with both numbers.
    EXPECT_EQ(std::u16string(ConstTournamentFormatStatus(9, 1, 2)),
              std::u16string(TextEncode(73496, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 2, 0)));
    uint32_t count = 0;
    const uint32_t* manifest = ConstManifestGet(0, &count);
    // An assertion that stops the test, since the next line reads the third id.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(manifest[2], 12u);
    // Kind 1 is in range but its list is empty, so the result is null and the count falls from 3
    // back to 0.
    EXPECT_EQ(ConstManifestGet(1, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ConstManifestGet(2, &count)[0], 7u);
}

TEST_F(ConstTextTest, OutOfRangeLookupsAnswerNone) {
    // Values other than 0, so that the checks for 0 below prove that a failed call clears its
    // outputs.
    uint32_t a = 9, b = 9, count = 9;
    // Each check is a function so that it runs in the loop, next to the message naming it. Besides
    // indexes past the end, the list covers valid ones the sample has no entry for, such as
    // language 2 and country 3, and both sides of the gaps in the observer types: 0, 25, 99 and
    // 103. Emblems and tabards differ from the rest: there the expected answer is entry 0.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"file ids language", [] { return ConstTextGetFileIds(TEXT_LANGUAGES) == nullptr; }},
        {"file ids not loaded", [] { return ConstTextGetFileIds(2) == nullptr; }},
        {"store", [] { return ConstStoreGet(4) == nullptr; }},
        {"chapter", [] { return ConstChapterGetTitle(CHAPTERS) == TEXTSTRS; }},
        {"condition", [] { return ConstCharGetConditionName(9) == TEXTSTRS; }},
        {"damage", [] { return ConstCharGetDamageName2(14) == TEXTSTRS; }},
        {"medal none", [] { return ConstCharGetMissionMedalName(0) == TEXTSTRS; }},
        {"medal 4", [] { return ConstCharGetMissionMedalName(4) == TEXTSTRS; }},
        {"profession", [] { return ConstCharGetProfessionAbbrev(11) == TEXTSTRS; }},
        {"profession chapter", [] { return ConstCharGetProfessionChapter(11) == 0; }},
        {"country code", [] { return ConstCountryGetCode(CONST_COUNTRIES) == nullptr; }},
        {"country name", [] { return ConstCountryGetName(CONST_COUNTRIES) == 0; }},
        {"country name not loaded", [] { return ConstCountryGetName(3) == 0; }},
        {"state code", [] { return ConstStateGetCode(CONST_STATES) == nullptr; }},
        {"state name", [] { return ConstStateGetName(CONST_STATES) == 0; }},
        {"feature", [] { return ConstAccountGetFeatureText(ACCOUNT_FEATURES) == TEXTSTRS; }},
        {"observer category", [] { return ConstObserveGetCategoryName(10) == TEXTSTRS; }},
        {"observer type 0", [] { return ConstObserveGetTypeName(0) == TEXTSTRS; }},
        {"observer type 25", [] { return ConstObserveGetTypeName(25) == TEXTSTRS; }},
        {"observer type 99", [] { return ConstObserveGetTypeName(99) == TEXTSTRS; }},
        {"observer type 103", [] { return ConstObserveGetTypeName(103) == TEXTSTRS; }},
        {"ticket", [] { return ConstTournamentGetTicketName(32) == TEXTSTRS; }},
        {"guild service",
         [&] { return !ConstGuildGetService(GUILD_SERVICES, &a, &b) && a == 0 && b == 0; }},
        {"emblem gives entry 0", [] { return ConstGuildGetEmblemFile(174) == 0xE000; }},
        {"tabard pair gives pair 0",
         [&] { return (ConstGuildGetTabardPairFiles(9, &a, &b), a == 0xE100 && b == 0xE101); }},
        {"tabard pattern gives entry 0",
         [] { return ConstGuildGetTabardPatternFile(32) == 0xE200; }},
        {"effect",
         [] { return ConstEffectGet(3) == nullptr && ConstEffectGet(EFFECTS) == nullptr; }},
        {"effect pair", [&] { return !ConstEffectGetPair(2, &a, &b) && a == 0 && b == 0; }},
        {"glow", [] { return ConstGlowGet(11) == nullptr; }},
        {"NPC marker", [] { return ConstNpcBangGet(8) == nullptr; }},
        {"aura", [] { return ConstAuraGet(CONST_AURAS) == nullptr; }},
        {"streak", [] { return ConstStreakGetClass(12) == nullptr; }},
        {"feat", [] { return ConstFeatGet(13) == nullptr; }},
        {"manifest", [&] { return ConstManifestGet(3, &count) == nullptr && count == 0; }},
        {"eula", [] { return ConstEulaGet(7) == nullptr; }},
    };
    for (const auto& [name, isNone] : cases)
        EXPECT_TRUE(isNone()) << name;
}

TEST_F(ConstTextTest, FontsAndTextStyles) {
    const ConstFontData* font = ConstFontGet(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->code[2], 7u);
    EXPECT_EQ(font->size[1], 70u);
    uint32_t count = 0;
    // Index 12 is the last of the 13 lists in a font record, so this also checks that the record
    // is laid out to its full length.
    const uint32_t* words = ConstFontGetList(font->list[12], &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(words[1], 0xB1u);
    // An empty list must also reset the count, which still holds 2 from the call before.
    EXPECT_EQ(ConstFontGetList(font->list[0], &count), nullptr);
    EXPECT_EQ(count, 0u);
    const ConstTextStyle* style = ConstTxtStyleGet(0);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->flags, 0x42u);
    EXPECT_EQ(ConstFontGetList(style->list, &count)[0], 0xB0u);
    EXPECT_EQ(ConstFontGetDefaults(&count)[2], 0xC2u);
    EXPECT_EQ(count, 3u);
    // Index 2 is below CONST_FONTS, but the sample has no record for it; the next line tests the
    // limit itself.
    EXPECT_EQ(ConstFontGet(2), nullptr);
    EXPECT_EQ(ConstFontGet(CONST_FONTS), nullptr);
    EXPECT_EQ(ConstTxtStyleGet(CONST_TEXT_STYLES), nullptr);
    // A list past the pool is refused with the whole file.
    consttest::ConstFileWriter w = consttest::SampleWriter();
    // Eight words make up one 32-byte text style: id, value, flags, three levels, then the list as
    // count 2 and first 1 << 20. That start is the one thing wrong with the file.
    w.Add(57, 32, {consttest::Rec().Words({3, 7, 0x42, 0, 128, 255, 2, 1u << 20})});
    const consttest::Bytes bad = w.Write();
    EXPECT_FALSE(ConstLoad(bad.data(), uint32_t(bad.size())));
    // A refused load does not bring back the sample that was loaded before: the defaults found
    // above are gone and the count is 0.
    EXPECT_EQ(ConstFontGetDefaults(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(ConstTextTest, FeatFindListsEveryRecordOfAKey) {
    struct Case {
        uint32_t key;
        std::vector<uint32_t> texts;
    };
    // Keys 3, 1 and 7 have records, and the texts must come in table order. Key 0 sorts before any
    // other, so its search ends at index 0, and key 2 falls into a gap, where the search stops at
    // a record of a higher key; both must give nothing.
    const Case cases[] = {{3, {30, 31, 32}}, {1, {10}}, {7, {70}}, {2, {}}, {0, {}}, {8, {}}};
    for (const Case& c : cases) {
        // A fresh cursor for each key, because a value left from the previous key would skip the
        // search and compare at the old position.
        uint32_t cursor = 0;
        std::vector<uint32_t> got;
        while (const ConstFeatText* f = ConstFeatFind(c.key, &cursor))
            got.push_back(f->text[0]);
        EXPECT_EQ(got, c.texts) << c.key;
    }
}
