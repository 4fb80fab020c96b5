/*
 * Runs the summary sender against fake services and looks at what it would send. The globals in
 * live are the answers the fakes give; a test alters them, calls UiCharSummarySend and decodes the
 * bytes recorded in live::sent. The sender's own state outlasts a call, so each test starts by
 * resetting the globals, installing the fakes and setting a character, and ends by undoing the
 * last two.
 */
#include "ui/char/uichsummarysend.h"

#include "base/rtl/bytes.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The live character and the services as the sender sees them.
namespace live {

uint32_t words[COMPOSITE_SUMMARY_WORDS];
uint32_t hasLooks, mission, summaryValue, map, missionType, guildState, hallHasHall, agent,
    secondary, level;
uint8_t guid[16];
struct Sent {
    std::u16string name;
    uint8_t id[16];
    std::vector<uint8_t> bytes;
};
std::vector<Sent> sent;

void Reset() {
    std::memset(words, 0, sizeof words);
    // The baseline is one item that passes the checks. Ids, colours and values lie in blocks of
    // five words, so its parts are at 2, 7 and 12, and item 1 would use 3, 8 and 13.
    words[0] = CharCliAppearanceMake(3, 4);
    words[1] = 1;
    words[2] = 300; // composite id
    words[7] = 6;   // dye
    words[12] = 43; // extra
    hasLooks = 1;
    mission = 50;
    summaryValue = 0xAB;
    map = MISSION_MAP_OUTPOST;
    missionType = 1;
    guildState = 0;
    hallHasHall = 1;
    agent = 9;
    secondary = 2;
    level = 15;
    // The bytes run from 1 to 16 without repeats, so a guild word read at a wrong offset shows;
    // the first word is 0x04030201.
    for (uint32_t i = 0; i < 16; ++i)
        guid[i] = uint8_t(i + 1);
    sent.clear();
}

constexpr UiCharSummarySendProcs procs = {
    .CompositeGetSummary =
        [](uint32_t out[COMPOSITE_SUMMARY_WORDS]) {
            // The size is taken from the global array, because the parameter out is only a
            // pointer.
            std::memcpy(out, words, sizeof words);
            return hasLooks;
        },
    .MissionCliGetMissionId = [] { return mission; },
    .MissionCliGetSummaryValue = [] { return summaryValue; },
    .MissionCliGetMap = [] { return map; },
    .MissionCliGetMissionType = [] { return missionType; },
    .GuildCliGetOwnGuildState = [] { return guildState; },
    .GuildCliHallGuildHasHall = [] { return hallHasHall; },
    .GuildCliGetOwnGuildGuid = []() -> const uint8_t* { return guid; },
    .CharCliAgentGetControlled = [] { return agent; },
    .CharCliAgentGetSecondaryProfession = [](uint32_t) { return secondary; },
    .CharCliAgentGetLevel = [](uint32_t) { return level; },
    .GcUpdateCharacterSummary =
        [](const char16_t* name, const uint8_t id[16], uint32_t bytes, const void* data) {
            // Name, id and bytes are copied, because the sender's byte array is gone once it
            // returns.
            Sent s{name, {}, {}};
            std::memcpy(s.id, id, 16);
            const uint8_t* p = static_cast<const uint8_t*>(data);
            s.bytes.assign(p, p + bytes);
            sent.push_back(s);
        },
};

} // namespace live

class UiCharSummarySendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live::Reset();
        UiCharSummarySendInstall(&live::procs);
        // No stored bytes means the decode fails, so tests start from chapter 1, map 0 and
        // UI_CHAR_SUMMARY_NO_LOCATION.
        Play(nullptr, 0);
    }
    void TearDown() override {
        UiCharSummarySetCharacter(nullptr);
        UiCharSummarySendInstall(nullptr);
    }
    // A character whose stored summary is `bytes` long (the stored bytes: chapter 2, PvP).
    static void Play(const uint8_t* bytes, uint32_t count) {
        GcCharacter c = {};
        std::memcpy(c.name, u"Alda Vorn", sizeof(u"Alda Vorn"));
        c.id[0] = 0x77;
        // The length is stored as given while the copy below is capped at the size of data. The
        // character can be a local, since the sender copies or decodes what it needs.
        c.dataBytes = count;
        if (bytes)
            std::memcpy(c.data, bytes, count < sizeof c.data ? count : sizeof c.data);
        UiCharSummarySetCharacter(&c);
    }
    static void Decode(const live::Sent& sent, UiCharSummary* out) {
        EXPECT_TRUE(
            UiCharSummaryDecode(out, uint32_t(sent.bytes.size()), sent.bytes.data(), nullptr));
    }
};

TEST_F(UiCharSummarySendTest, SendsTheLiveCharacterOnceUntilItChanges) {
    ASSERT_TRUE(UiCharSummarySend(12, 34));
    ASSERT_EQ(live::sent.size(), 1u);
    EXPECT_EQ(live::sent[0].name, u"Alda Vorn");
    EXPECT_EQ(live::sent[0].id[0], 0x77);
    UiCharSummary s;
    Decode(live::sent[0], &s);
    EXPECT_EQ(s.appearance, live::words[0]);
    EXPECT_EQ(s.mapId, 12u);
    EXPECT_EQ(s.locationValue, 34u);
    EXPECT_EQ(s.profSecondary, 2u);
    EXPECT_EQ(s.level, 15u);
    ASSERT_EQ(s.composites.Count(), 1u);
    EXPECT_EQ(s.composites[0].compositeId, 300u);
    EXPECT_EQ(s.composites[0].color, 6u);
    EXPECT_EQ(s.composites[0].value, 43u);
    EXPECT_TRUE(UiCharSummarySend(12, 34));
    EXPECT_EQ(live::sent.size(), 1u);
    live::level = 16;
    EXPECT_TRUE(UiCharSummarySend(12, 34));
    EXPECT_EQ(live::sent.size(), 2u);
}

TEST_F(UiCharSummarySendTest, TheCurrentMissionGivesTheLocationOutsideGames) {
    const struct {
        const char* what;
        uint32_t currentMission, map, missionType;
        bool sent;
        uint32_t mapId, location;
    } cases[] = {
        {"an outpost", 50, MISSION_MAP_OUTPOST, 1, true, 50, 0xAB},
        {"a game map keeps the stored place", 50, MISSION_MAP_GAME, 1, true, 0,
         UI_CHAR_SUMMARY_NO_LOCATION},
        {"mission type 0 keeps the stored place", 50, MISSION_MAP_OUTPOST, 0, true, 0,
         UI_CHAR_SUMMARY_NO_LOCATION},
        {"no current mission", MISSIONS, MISSION_MAP_OUTPOST, 1, false, 0, 0},
    };
    // Each case plays the character afresh, since a summary left by the previous case could equal
    // the new one and nothing would be sent. Even where the place is kept a summary goes out,
    // because the looks are new.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        live::Reset();
        Play(nullptr, 0);
        live::mission = c.currentMission;
        live::map = c.map;
        live::missionType = c.missionType;
        EXPECT_EQ(UiCharSummarySend(MISSIONS, 0), c.sent);
        ASSERT_EQ(live::sent.size(), c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        UiCharSummary s;
        Decode(live::sent[0], &s);
        EXPECT_EQ(s.mapId, c.mapId);
        EXPECT_EQ(s.locationValue, c.location);
    }
}

TEST_F(UiCharSummarySendTest, GuildHallOfAGuildWithoutItsOwnHallCarriesTheGuildKey) {
    live::missionType = 4;
    live::guildState = 40;
    live::hallHasHall = 0;
    ASSERT_TRUE(UiCharSummarySend(60, 1));
    ASSERT_EQ(live::sent.size(), 1u);
    UiCharSummary s;
    Decode(live::sent[0], &s);
    EXPECT_EQ(s.guildInfo[0], ByteLoadLe32(live::guid));
    EXPECT_EQ(s.guildInfo[3], ByteLoadLe32(live::guid + 12));
    // State 39 is just below the hall limit of 40. Mission and value are unchanged, so the second
    // send happens only because the guild words go from the key to zeros.
    live::guildState = 39;
    ASSERT_TRUE(UiCharSummarySend(60, 1));
    ASSERT_EQ(live::sent.size(), 2u);
    UiCharSummary again;
    Decode(live::sent[1], &again);
    EXPECT_FALSE(UiCharSummaryHasGuildInfo(again));
}

TEST_F(UiCharSummarySendTest, KeepsTheStoredStandingAndRefusesLooksThatDoNotFit) {
    // Stored: chapter 2, PvP, level 7, secondary 3.
    std::vector<uint8_t> stored(37, 0);
    ByteStoreLe16(stored.data(), 6);
    // This is 0xE72: chapter 2 in the low four bits, level 7 from bit 4, PvP at bit 9 and
    // secondary 3 from bit 10.
    ByteStoreLe32(stored.data() + 28, 2 | 7 << 4 | 1 << 9 | 3 << 10);
    Play(stored.data(), uint32_t(stored.size()));
    live::agent = 0; // no controlled agent: the stored level and profession stay
    ASSERT_TRUE(UiCharSummarySend(12, 34));
    ASSERT_EQ(live::sent.size(), 1u);
    UiCharSummary s;
    Decode(live::sent[0], &s);
    EXPECT_EQ(s.chapter, 2u);
    EXPECT_EQ(s.isPvp, 1u);
    EXPECT_EQ(s.level, 7u);
    EXPECT_EQ(s.profSecondary, 3u);

    // The numeric cases lie just outside a limit: profession 11 against 10, six items against
    // five, 0x10000 against 16 bits and 0x100 against 8 bits.
    const struct {
        const char* what;
        void (*damage)();
    } bad[] = {
        {"profession 11", [] { live::words[0] = CharCliAppearanceMake(3, 11); }},
        {"six items", [] { live::words[1] = 6; }},
        {"item 0", [] { live::words[2] = 0; }},
        {"item beyond 16 bits", [] { live::words[2] = 0x10000; }},
        {"extra beyond a byte", [] { live::words[12] = 0x100; }},
        {"no looks", [] { live::hasLooks = 0; }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        // Reset must come before the damage, as it restores good looks and empties live::sent.
        // Mission 13 differs from the stored 12, so an empty list cannot be explained by an
        // unchanged summary.
        live::Reset();
        b.damage();
        EXPECT_FALSE(UiCharSummarySend(13, 34));
        EXPECT_TRUE(live::sent.empty());
    }
    // The looks are good again here, so the missing character alone must cause the refusal.
    UiCharSummarySetCharacter(nullptr);
    live::Reset();
    EXPECT_FALSE(UiCharSummarySend(13, 34));
}

} // namespace
