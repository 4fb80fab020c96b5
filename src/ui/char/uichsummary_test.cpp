/*
 * Checks the summary's byte format, its accessors and its updates from live values. Record lays
 * the bytes out by hand, so the decode tests do not lean on the encoder, which a round trip covers
 * separately. Dirty prefills a summary, so that a field that was reset can be told from one that
 * was left alone. The update tests run in a fixture that loads a small mission table, because a
 * mission's flags decide whether its location is stored.
 */
#include "ui/char/uichsummary.h"

#include "base/rtl/bytes.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "ui/root/uipregame.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A version 6 record: header fields, then entries of {id, colour, value}.
Bytes Record(uint16_t version, uint16_t mapId, uint32_t location, uint32_t appearance,
             uint32_t bits, const std::vector<UiCharSummaryComposite>& entries,
             uint8_t count = 0xFF) {
    // The fixed part is 37 bytes and each entry adds 5, so two entries make 47. Bytes 33 to 36 are
    // not written and stay zero.
    Bytes b(37 + 5 * entries.size(), 0);
    ByteStoreLe16(b.data(), version);
    ByteStoreLe16(b.data() + 2, mapId);
    ByteStoreLe32(b.data() + 4, location);
    ByteStoreLe32(b.data() + 8, appearance);
    for (uint32_t i = 0; i < 4; ++i)
        ByteStoreLe32(b.data() + 12 + 4 * i, 0x100 + i);
    ByteStoreLe32(b.data() + 28, bits);
    // A count of 0xFF stands for the real number of entries. Another value is written as given, so
    // a test can claim more entries than the bytes hold.
    b[32] = count == 0xFF ? uint8_t(entries.size()) : count;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = b.data() + 37 + 5 * i;
        ByteStoreLe16(e, uint16_t(entries[i].compositeId));
        ByteStoreLe16(e + 2, uint16_t(entries[i].color));
        e[4] = uint8_t(entries[i].value);
    }
    return b;
}

// chapter 3, level 20, PvP, secondary 5, costumes shown.
constexpr uint32_t FULL_BITS = 3 | 20 << 4 | 1 << 9 | 5 << 10 | 1 << 14;

// A summary that a previous decode filled, so that resets show.
void Dirty(UiCharSummary* s) {
    // Each value differs from what a reset leaves, such as chapter 9 against 1. The PvP and
    // visibility words are not dirtied, so they prove nothing about resets.
    s->appearance = 0xDEAD;
    s->chapter = 9;
    s->level = 7;
    s->mapId = 55;
    s->locationValue = 66;
    s->profSecondary = 4;
    for (uint32_t& w : s->guildInfo)
        w = 1;
    s->composites.Add(UiCharSummaryComposite{1, 2, 3});
}

TEST(UiCharSummary, DecodesEveryFieldOfAWholeRecord) {
    // The second entry carries the largest id and value that 16 and 8 bits can hold, so a cut or
    // sign-extended field would show.
    const Bytes b = Record(6, 321, 0xABCD, 0x12345678, FULL_BITS, {{10, 11, 12}, {0xFFFF, 2, 255}});
    UiCharSummary s;
    Dirty(&s);
    // Starting from 9 proves that the decoder writes the flag even when there was nothing to
    // upgrade.
    uint32_t upgraded = 9;
    ASSERT_TRUE(UiCharSummaryDecode(&s, uint32_t(b.size()), b.data(), &upgraded));
    EXPECT_EQ(upgraded, 0u);
    EXPECT_EQ(s.appearance, 0x12345678u);
    // FULL_BITS is 0x5743: bits 0 to 3 give chapter 3, bits 4 to 8 level 20, bit 9 PvP, bits 10 to
    // 13 secondary 5 and bit 14 the visibility word.
    EXPECT_EQ(s.chapter, 3u);
    EXPECT_EQ(s.level, 20u);
    EXPECT_EQ(s.isPvp, 1u);
    EXPECT_EQ(s.profSecondary, 5u);
    EXPECT_EQ(s.statVisible, 1u);
    EXPECT_EQ(s.mapId, 321u);
    EXPECT_EQ(s.locationValue, 0xABCDu);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.guildInfo[i], 0x100 + i);
    ASSERT_EQ(s.composites.Count(), 2u);
    uint32_t id, color, value;
    EXPECT_TRUE(UiCharSummaryGetComposite(s, 1, &id, &color, &value));
    EXPECT_EQ(id, 0xFFFFu);
    EXPECT_EQ(color, 2u);
    EXPECT_EQ(value, 255u);
    // Index 2 is one past the end. The three outputs still hold entry 1 at this point, so the zero
    // sum shows that a refused call overwrites them.
    EXPECT_FALSE(UiCharSummaryGetComposite(s, 2, &id, &color, &value));
    EXPECT_EQ(id + color + value, 0u);
    EXPECT_TRUE(UiCharSummaryGetComposite(s, 0, &id, &color, nullptr));
    EXPECT_EQ(id, 10u);
}

TEST(UiCharSummary, EncodeAndDecodeGiveTheSameSummary) {
    // Level 31 fills its 5 bits and five composites reach UI_CHAR_SUMMARY_MAX_COMPOSITES, so the
    // round trip runs at the upper edge of both. The record comes to 62 bytes.
    UiCharSummary s;
    s.appearance = 0xCAFEBABE;
    s.chapter = 2;
    s.level = 31;
    s.mapId = 876;
    s.locationValue = 77;
    s.isPvp = 1;
    s.profSecondary = 10;
    s.statVisible = 1;
    s.guildInfo[3] = 9;
    for (uint32_t i = 0; i < 5; ++i)
        s.composites.Add(UiCharSummaryComposite{100 + i, 200 + i, 30 + i});
    CArray<uint8_t> bytes;
    UiCharSummaryEncode(s, &bytes);
    ASSERT_EQ(bytes.Count(), 37u + 5 * 5);
    UiCharSummary back;
    ASSERT_TRUE(UiCharSummaryDecode(&back, bytes.Count(), bytes.Ptr(), nullptr));
    EXPECT_EQ(back.appearance, s.appearance);
    EXPECT_EQ(back.chapter, 2u);
    EXPECT_EQ(back.level, 31u);
    EXPECT_EQ(back.mapId, 876u);
    EXPECT_EQ(back.locationValue, 77u);
    EXPECT_EQ(back.isPvp, 1u);
    EXPECT_EQ(back.profSecondary, 10u);
    EXPECT_EQ(back.statVisible, 1u);
    EXPECT_EQ(back.guildInfo[3], 9u);
    ASSERT_EQ(back.composites.Count(), 5u);
    EXPECT_EQ(back.composites[4].compositeId, 104u);
    EXPECT_EQ(back.composites[4].color, 204u);
    EXPECT_EQ(back.composites[4].value, 34u);
}

// Bytes that do not describe a character fail and leave a character without looks or place.
TEST(UiCharSummary, RefusesBadRecordsAndResetsTheLooks) {
    const Bytes whole = Record(6, 5, 6, 7, FULL_BITS, {{1, 2, 3}});
    Bytes truncated = whole;
    truncated.pop_back();
    // The count is true and all 67 bytes are there, so only the limit of five entries can refuse
    // this record.
    const Bytes tooMany = Record(
        6, 5, 6, 7, FULL_BITS, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
    // Two claimed entries need 47 bytes, but the record has 42.
    const Bytes lyingCount = Record(6, 5, 6, 7, FULL_BITS, {{1, 2, 3}}, 2);
    const Bytes future = Record(7, 5, 6, 7, FULL_BITS, {});
    const Bytes ancient = Record(2, 5, 6, 7, FULL_BITS, {});
    const Bytes header = Bytes(whole.begin(), whole.begin() + 36);
    const Bytes oneNonZero = {1};
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"one entry missing a byte", truncated}, {"six entries", tooMany},
        {"count beyond the bytes", lyingCount},  {"a later version", future},
        {"a version before 3", ancient},         {"a short header", header},
        {"a single non-zero byte", oneNonZero},  {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiCharSummary s;
        Dirty(&s);
        uint32_t upgraded = 9;
        EXPECT_FALSE(UiCharSummaryDecode(&s, uint32_t(c.bytes.size()), c.bytes.data(), &upgraded));
        EXPECT_EQ(upgraded, 0u);
        EXPECT_EQ(s.appearance, 0u);
        EXPECT_EQ(s.level, 0u);
        EXPECT_EQ(s.mapId, 0u);
        EXPECT_EQ(s.profSecondary, 0u);
        EXPECT_EQ(s.chapter, 1u);
        EXPECT_EQ(s.locationValue, UI_CHAR_SUMMARY_NO_LOCATION);
        EXPECT_FALSE(UiCharSummaryHasGuildInfo(s));
    }
    UiCharSummary s;
    // A length without bytes must be refused before anything is read through the null pointer.
    EXPECT_FALSE(UiCharSummaryDecode(&s, 40, nullptr, nullptr));
}

TEST(UiCharSummary, ShortFormsGiveOnlyAnAppearance) {
    // The first four bytes are read low byte first and give 0x12345678. The 0xEE bytes are filler
    // that must not reach the other fields.
    const Bytes eight = {0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes zero = {0};
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t appearance;
    } cases[] = {{"eight bytes", eight, 0x12345678}, {"one zero byte", zero, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiCharSummary s;
        Dirty(&s);
        ASSERT_TRUE(UiCharSummaryDecode(&s, uint32_t(c.bytes.size()), c.bytes.data(), nullptr));
        EXPECT_EQ(s.appearance, c.appearance);
        // A short form resets the location and guild words but leaves level and composites alone,
        // so a summary that is reused keeps the previous character's values there.
        EXPECT_EQ(s.mapId, 0u);
        EXPECT_EQ(s.locationValue, UI_CHAR_SUMMARY_NO_LOCATION);
        EXPECT_FALSE(UiCharSummaryHasGuildInfo(s));
        // The rest stays as it was.
        EXPECT_EQ(s.level, 7u);
        EXPECT_EQ(s.composites.Count(), 1u);
    }
}

TEST(UiCharSummary, OlderVersionsAreUpgraded) {
    // A version 5 entry is 4 bytes, an id and a colour with no value, while Record writes 5-byte
    // entries. The record is therefore built empty, grown to 41 bytes and given its count and
    // entry by hand.
    Bytes v5 = Record(5, 12, 13, 14, 2, {});
    v5.resize(37 + 4);
    v5[32] = 1;
    ByteStoreLe16(v5.data() + 37, 500);
    ByteStoreLe16(v5.data() + 39, 7);
    UiCharSummary s;
    uint32_t upgraded = 9;
    ASSERT_TRUE(UiCharSummaryDecode(&s, uint32_t(v5.size()), v5.data(), &upgraded));
    EXPECT_EQ(s.appearance, 14u);
    EXPECT_EQ(s.chapter, 2u);
    ASSERT_EQ(s.composites.Count(), 1u);
    EXPECT_EQ(s.composites[0].compositeId, 500u);
    EXPECT_EQ(s.composites[0].color, 7u);
    EXPECT_EQ(s.composites[0].value, 0u);
}

TEST(UiCharSummary, ProfessionAndGuildInfo) {
    UiCharSummary s;
    UiCharSummaryInit(&s);
    EXPECT_FALSE(UiCharSummaryHasGuildInfo(s));
    s.guildInfo[2] = 1;
    EXPECT_TRUE(UiCharSummaryHasGuildInfo(s));
    // Slot 3 holds 6 and slot 6 holds 1, so a lookup that mixed up slot and value would answer 1.
    s.appearance = CharCliAppearanceMake(3, 6) | CharCliAppearanceMake(6, 1);
    EXPECT_EQ(UiCharSummaryGetProfession(s), 6u);
    UiCharSummaryInit(&s);
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_EQ(s.locationValue, UI_CHAR_SUMMARY_NO_LOCATION);
    EXPECT_FALSE(UiCharSummaryHasGuildInfo(s));
}

// ---------------------------------------------------------------------------------------------
// Updates from the live character.

// Missions: 2 keeps the previous location (flag 0x400), 0 and 1 do not.
class UiCharSummaryUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        consttest::ConstFileWriter w = consttest::SampleWriter();
        // The third record's 0x500 contains the 0x400 bit, which makes mission 2 keep the previous
        // location. The second record's 0x40000 does not contain it.
        w.Add(7, 124,
              {consttest::MissionRecord(0, 0, 0, 0, 5000),
               consttest::MissionRecord(0, 2, 1, 0x40000, 5010),
               consttest::MissionRecord(1, 1, 14, 0x500, 5020)});
        const consttest::Bytes file = w.Write();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override { ConstUnload(); }

    uint32_t ids[2] = {10, 11}, colors[2] = {1, 2}, values[2] = {3, 4};
    uint32_t guild[4] = {0, 0, 0, 5};
    // The initialiser is positional, so it must follow the field order of UiCharSummaryValues. The
    // pointers refer to the fixture's arrays, which outlive the calls, and a test may swap any of
    // them in its copy.
    UiCharSummaryValues Live() const {
        return UiCharSummaryValues{0, true, 1,      42,     guild, 0x55, 2,
                                   2, ids,  colors, values, 3,     12,   1};
    }
};

TEST_F(UiCharSummaryUpdateTest, StoresAChangeOnceAndIgnoresTheVisibilityWord) {
    UiCharSummary s;
    ASSERT_TRUE(UiCharSummaryUpdate(&s, Live()));
    EXPECT_EQ(s.appearance, 0x55u);
    EXPECT_EQ(s.chapter, 2u);
    EXPECT_EQ(s.level, 12u);
    EXPECT_EQ(s.profSecondary, 3u);
    EXPECT_EQ(s.statVisible, 1u);
    EXPECT_EQ(s.mapId, 1u);
    EXPECT_EQ(s.locationValue, 42u);
    EXPECT_EQ(s.guildInfo[3], 5u);
    ASSERT_EQ(s.composites.Count(), 2u);
    EXPECT_EQ(s.composites[1].value, 4u);
    EXPECT_FALSE(UiCharSummaryUpdate(&s, Live()));
    // With only the visibility word changed, the update answers false and does not store it
    // either. The word was stored above because other values changed with it.
    UiCharSummaryValues v = Live();
    v.statVisible = 0;
    EXPECT_FALSE(UiCharSummaryUpdate(&s, v));
    EXPECT_EQ(s.statVisible, 1u);
}

TEST_F(UiCharSummaryUpdateTest, EachComparedValueCountsAsAChange) {
    uint32_t otherGuild[4] = {1, 0, 0, 5};
    uint32_t otherColors[2] = {1, 9};
    const struct {
        const char* what;
        // The changes are plain function pointers and cannot capture, so the alternative guild
        // words and colours come in as arguments.
        void (*change)(UiCharSummaryValues*, uint32_t*, uint32_t*);
        bool changed;
    } cases[] = {
        {"PvP", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->isPvp = 1; }, true},
        {"appearance", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->appearance++; }, true},
        {"level", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->level++; }, true},
        {"chapter", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->chapter++; }, true},
        {"secondary", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->profSecondary++; },
         true},
        {"map", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->mapId = 0; }, true},
        {"location", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->locationValue++; },
         true},
        {"guild", [](UiCharSummaryValues* v, uint32_t* g, uint32_t*) { v->guildInfo = g; }, true},
        {"no guild", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->guildInfo = nullptr; },
         true},
        {"fewer composites", [](UiCharSummaryValues* v, uint32_t*, uint32_t*) { v->count = 1; },
         true},
        {"a colour", [](UiCharSummaryValues* v, uint32_t*, uint32_t* c) { v->colors = c; }, true},
        {"map without location update",
         [](UiCharSummaryValues* v, uint32_t*, uint32_t*) {
             v->updateLocation = false;
             v->mapId = 2;
             v->locationValue = 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiCharSummary s;
        // The first update brings the summary level with Live(), so the second answer depends on
        // the one change alone.
        ASSERT_TRUE(UiCharSummaryUpdate(&s, Live()));
        UiCharSummaryValues v = Live();
        c.change(&v, otherGuild, otherColors);
        EXPECT_EQ(UiCharSummaryUpdate(&s, v), c.changed);
    }
}

TEST_F(UiCharSummaryUpdateTest, LocationIsStoredUnlessTheMapKeepsIt) {
    const struct {
        uint32_t mapId;
        bool updateLocation;
        uint32_t storedMap;
    } cases[] = {
        {1, true, 1},     // an ordinary map
        {0, true, 0},     // an ordinary map
        {2, true, 7},     // flagged to keep the previous location
        {877, true, 877}, // beyond the missions
        {1, false, 7},    // location not updated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapId);
        UiCharSummary s;
        // No case supplies map 7 or location 8, so finding them afterwards means the old place was
        // kept. That is why storedMap 7 also selects the expected location.
        s.mapId = 7;
        s.locationValue = 8;
        UiCharSummaryValues v = Live();
        v.mapId = c.mapId;
        v.updateLocation = c.updateLocation;
        // The update counts as a change even where the place is kept, because the looks and level
        // are new.
        EXPECT_TRUE(UiCharSummaryUpdate(&s, v));
        EXPECT_EQ(s.mapId, c.storedMap);
        EXPECT_EQ(s.locationValue, c.storedMap == 7 ? 8u : 42u);
        EXPECT_EQ(s.level, 12u);
    }
}

TEST_F(UiCharSummaryUpdateTest, PvpCharacterOfTheFirstChapterIsKeptInChapterZero) {
    UiCharSummary s;
    UiCharSummaryValues v = Live();
    // PvP with chapter 1 is stored as chapter 0. The comparison has to apply the same mapping to
    // the live values: comparing a raw 1 with the stored 0 would report a change on every call.
    v.isPvp = 1;
    v.chapter = 1;
    ASSERT_TRUE(UiCharSummaryUpdate(&s, v));
    EXPECT_EQ(s.chapter, 0u);
    // The same live values are no change.
    EXPECT_FALSE(UiCharSummaryUpdate(&s, v));
    v.isPvp = 0;
    ASSERT_TRUE(UiCharSummaryUpdate(&s, v));
    EXPECT_EQ(s.chapter, 1u);
}

TEST(UiCharSummaryPregame, GivesTheSceneLooksAndItems) {
    const Bytes b = Record(6, 1, 2, 0x77, FULL_BITS, {{10, 11, 12}});
    PregameCharSummary out;
    ASSERT_TRUE(UiCharSummaryDecodeForPregame(uint32_t(b.size()), b.data(), &out));
    EXPECT_EQ(out.appearance, 0x77u);
    EXPECT_EQ(out.chapter, 3u);
    EXPECT_EQ(out.display, 1u);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].id, 10u);
    EXPECT_EQ(out.entries[0].color, 11u);
    EXPECT_EQ(out.entries[0].extra, 12u);
    // Three claimed entries need 52 bytes and only 42 are given, so the failed decode must come
    // through this view too.
    const Bytes bad = Record(6, 1, 2, 0x77, FULL_BITS, {{10, 11, 12}}, 3);
    EXPECT_FALSE(UiCharSummaryDecodeForPregame(uint32_t(bad.size()), bad.data(), &out));
}

} // namespace
