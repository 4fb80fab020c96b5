/*
 * Checks the tournament helpers that work on plain data: placing parties into sections, reading a
 * mission service record, and deriving phase, list order, month texts and party state texts. The
 * placement tests go through Place, which fills a CArray, calls AtnPlaceParties and keeps section,
 * index and slot, so a whole result, order included, compares with one ==. Where a test runs a
 * table of cases, it streams the case into the failure message, since the line alone would not
 * tell which row failed.
 */
#include "ui/game/pvp/autotourn/atntourn.h"

#include "game/mission/msclitourn.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The opponent is an index into the same party list, with -1 for none; tests that do not care
// about state keep the default.
AtnParty Party(int32_t opponent, uint32_t active = 1, uint32_t state = 1) {
    AtnParty p{};
    p.name = u"p";
    p.tag = u"";
    p.opponent = opponent;
    p.active = active;
    p.state = state;
    return p;
}

struct Placed {
    uint32_t section, index, slot;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> Place(const std::vector<AtnParty>& list, uint32_t phase, uint32_t filter) {
    CArray<AtnParty> parties;
    for (const AtnParty& p : list)
        parties.Add(p);
    CArray<AtnPlacement> out;
    AtnPlaceParties(parties, phase, filter, &out);
    std::vector<Placed> v;
    for (uint32_t i = 0; i < out.Count(); ++i)
        v.push_back({out[i].section, out[i].index, out[i].slot});
    return v;
}

TEST(AtnTourn, PairsAlternateShadesAndUnmatchedPartiesFollowThePairs) {
    // 0<->1 and 3<->4 are pairs; 2 names 0, which does not name it back.
    const std::vector<AtnParty> parties = {Party(1), Party(0), Party(0), Party(4), Party(3)};
    // The first pair takes slots 0 and 1, the second 2 and 3. Party 2 gets the single slot 4 and
    // moves behind both pairs, although it stands before 3 and 4 in the input.
    const std::vector<Placed> want = {{1, 0, 0}, {1, 1, 1}, {1, 3, 2}, {1, 4, 3}, {1, 2, 4}};
    EXPECT_EQ(Place(parties, ATN_PHASE_NOT_STARTED, 0), want);
}

TEST(AtnTourn, OpponentIndexesFromTheServerAreCheckedBeforeUse) {
    struct Case {
        const char* what;
        std::vector<AtnParty> parties;
    };
    // No case holds a usable pair, so both parties must come out single. In the last one they do
    // name each other, and only state 5 keeps them apart.
    const Case cases[] = {
        {"past the end", {Party(7), Party(-1)}},
        {"negative", {Party(-5), Party(-1)}},
        {"itself", {Party(0), Party(1)}},
        {"both byes", {Party(1, 1, 5), Party(0, 1, 5)}},
    };
    for (const Case& c : cases) {
        const std::vector<Placed> want = {{1, 0, 4}, {1, 1, 4}};
        EXPECT_EQ(Place(c.parties, ATN_PHASE_NOT_STARTED, 0), want) << c.what;
    }
}

TEST(AtnTourn, SectionsByPhaseAndFilter) {
    // Party 2 is out of the tournament: it leaves the current round's section only.
    const std::vector<AtnParty> parties = {Party(1), Party(0), Party(-1, 0)};
    struct Case {
        uint32_t phase, filter;
        std::vector<Placed> want;
    };
    // With filter 0 the playing phase lists parties 0 and 1 twice: as a pair in section 1 and as
    // singles in section 2. Filter 1 turns the finished pair into singles.
    const Case cases[] = {
        {ATN_PHASE_REGISTRATION, 0, {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}}},
        {ATN_PHASE_NOT_STARTED, 1, {{1, 0, 4}, {1, 1, 4}}},
        {ATN_PHASE_PLAYING, 0, {{1, 0, 0}, {1, 1, 1}, {2, 0, 4}, {2, 1, 4}, {2, 2, 4}}},
        {ATN_PHASE_FINISHED, 0, {{2, 0, 0}, {2, 1, 1}, {2, 2, 4}}},
        {ATN_PHASE_FINISHED, 1, {{2, 0, 4}, {2, 1, 4}, {2, 2, 4}}},
        {ATN_PHASE_UNKNOWN, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Place(parties, c.phase, c.filter), c.want) << c.phase << " " << c.filter;
    EXPECT_TRUE(Place({}, ATN_PHASE_PLAYING, 0).empty());
}

TEST(AtnTourn, RecordsOfTheMissionServiceAreReadByPosition) {
    MissionTournament m{};
    m.id = 7;
    m.kind = 1;
    m.nameText = 500;
    m.a = 600;
    m.b = 1700000000;
    m.c = 1700090000;
    m.startDelay = 3600; // kept as a delay from the record's arrival
    m.receivedAt = 1700001000;
    m.value1 = 5;
    m.f = 2;
    m.value2 = 3;
    m.g2 = 4;
    m.g3 = 8;
    m.g4 = 16;
    m.h = 9;
    m.j = 250; // first of the two bytes as kept: the fee
    m.i = 3;   // second: the ticket
    m.state = 1;
    const AtnTournament t = AtnFromRecord(m);
    // The delay counts from the arrival time: 1700001000 + 3600 = 1700004600.
    EXPECT_EQ(t.thirdTime, 1700004600u);
    EXPECT_EQ(t.fee, 250u);
    EXPECT_EQ(t.ticket, 3u);
    EXPECT_EQ(t.state, 2u);
    EXPECT_EQ(t.period, 1u);
    EXPECT_EQ(t.roundCount, 5u);
    EXPECT_EQ(t.currentRound, 3u);
    EXPECT_EQ(t.instanceCount, 4u);
    EXPECT_EQ(t.startTime, 1700000000u);
    EXPECT_EQ(t.endTime, 1700090000u);
}

TEST(AtnTourn, PhaseFollowsPeriodAndRounds) {
    struct Case {
        uint32_t period, current, count, phase;
    };
    // Period 2 needs the rounds to decide: round 2 of 5 is playing, 5 of 5 is finished, and a
    // round past the count, 9 of 5, is finished too.
    const Case cases[] = {
        {1, 3, 5, ATN_PHASE_REGISTRATION}, {0, 0, 5, ATN_PHASE_NOT_STARTED},
        {2, 2, 5, ATN_PHASE_PLAYING},      {2, 5, 5, ATN_PHASE_FINISHED},
        {2, 9, 5, ATN_PHASE_FINISHED},     {3, 1, 0, ATN_PHASE_FINISHED},
    };
    for (const Case& c : cases) {
        AtnTournament t{};
        t.period = c.period;
        t.currentRound = c.current;
        t.roundCount = c.count;
        EXPECT_EQ(AtnPhaseOf(t), c.phase) << c.period << " " << c.current << " " << c.count;
    }
}

TEST(AtnTourn, ListOrderIsStartTimeThenId) {
    AtnTournament a{}, b{}, c{};
    a.id = 9, a.startTime = 100;
    b.id = 4, b.startTime = 100;
    c.id = 1, c.startTime = 200;
    EXPECT_TRUE(AtnListBefore(b, a));
    EXPECT_FALSE(AtnListBefore(a, b));
    EXPECT_TRUE(AtnListBefore(a, c));
    // A sort predicate must be false for equal elements, or std::sort has undefined behaviour.
    EXPECT_FALSE(AtnListBefore(a, a));
}

TEST(AtnTourn, MonthOfEndTimePicksTheMonthTexts) {
    struct Case {
        uint32_t time, month;
    };
    // The last value is the largest 32-bit time; read as signed it would be -1 and land in
    // December 1969.
    const Case cases[] = {
        {0, 1},           // 1970-01-01
        {951782400, 2},   // 2000-02-29
        {951868800, 3},   // 2000-03-01
        {1703980799, 12}, // 2023-12-30 23:59:59
        {4294967295u, 2}, // 2106-02-07
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtnMonthOf(c.time), c.month) << c.time;
    uint32_t texts[5];
    AtnMonthTexts(11, texts);
    EXPECT_EQ(texts[2], 10678u);
    EXPECT_EQ(texts[4], 22078u);
    // Months outside 1 to 12 must fill all five texts with one fallback id.
    for (uint32_t bad : {0u, 13u}) {
        AtnMonthTexts(bad, texts);
        for (uint32_t t : texts)
            EXPECT_EQ(t, 10666u);
    }
}

TEST(AtnTourn, PartyStateTexts) {
    EXPECT_EQ(AtnPartyStateText(5), 63121u);
    EXPECT_EQ(AtnPartyStateText(13), 63247u);
    for (uint32_t none : {0u, 11u, 14u, 0xFFFFFFFFu})
        EXPECT_EQ(AtnPartyStateText(none), ATN_TEXT_NONE) << none;
}

} // namespace
