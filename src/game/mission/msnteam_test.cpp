/*
 * Drives the mission client's team table, score entries, floating notices and error redirect by
 * injecting server messages and comparing what the lookups, recorded notices and log then show.
 * The first fixture installs a test constant table and puts the mission context on a game map; the
 * second adds the own party on team 5 and another party on team 6. State builds up within a test,
 * so the order of injected messages matters: a party must be added before account or guild data
 * for it can be accepted.
 */
#include "game/mission/msnteam.h"

#include "text/coded.h"
#include "game/mission/mscli_local.h"
#include "game/mission/mscli_test_util.h"
#include "game/party/pycliparty.h"
#include "game/svc/svcconst.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

// Shared base of the team tests: each starts on a game map with the test constants installed,
// because several lookups answer none in another map kind.
class MissionTeamTest : public svckit::SvcTest {
  protected:
    // The base set-up has to come first, since the last step writes through the mission context.
    // Tests that need another map kind overwrite the map afterwards.
    void SetUp() override {
        SvcTest::SetUp();
        SvcConstInstall(&MISSION_TEST_CONST);
        MissionCliGetContext()->map = MISSION_MAP_GAME;
    }
    // Undoes the set-up in reverse: the test constants are uninstalled while the services still
    // stand.
    void TearDown() override {
        SvcConstInstall(nullptr);
        SvcTest::TearDown();
    }
    // Builds message 0x1b3 with its words in wire order. The fifth word is fixed at 3, which is
    // the value the party kind lookup is expected to give back.
    static Msg AddParty(uint32_t party, uint32_t team, uint32_t flags, uint32_t color,
                        const std::u16string& name) {
        Msg m(0x1b3);
        m.U(party).U(team).U(flags).U(color).U(3).Str(name);
        return m;
    }
    // Makes a null text comparable: building a string from a null pointer is undefined, so null
    // becomes a visible marker instead.
    static std::u16string Coded(const char16_t* text) { return text ? text : u"<none>"; }
};

// Checks the bare type and flag rule, which needs no constant table and therefore no fixture.
TEST(MissionGameTypeTest, FirstMatchingRowWins) {
    struct Case {
        uint32_t flag, missionType, gameType;
    };
    // Rows read flag, mission type, expected game type. Type 12 gives 8 with the flag and 7
    // without, while type 10 gives 3 without the flag and no game type with it, so both flag
    // values need covering.
    const Case cases[] = {
        {1, 14, 1}, {0, 2, GAME_TYPES},  {0, 13, 0}, {1, 20, 16},         {0, 19, 15},
        {1, 12, 8}, {0, 12, 7},          {1, 3, 10}, {1, 10, GAME_TYPES}, {0, 4, 2},
        {1, 16, 6}, {0, 16, GAME_TYPES}, {0, 0, 5},  {1, 0, 6},           {0, 10, 3},
        {1, 11, 4}, {2, 18, 1}, // any non-zero flag is the flag
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissionGameTypeOf(c.missionType, c.flag), c.gameType)
            << c.flag << " " << c.missionType;
}

// Goes through the mission table first: mission 114 has type 14 in the test constants, and type 14
// with flag 1 is game type 1. The id MISSIONS must answer GAME_TYPES too.
TEST_F(MissionTeamTest, GameTypeOfAMissionComesFromItsType) {
    EXPECT_EQ(MissionCliGetGameType(114, 1), 1u);
    EXPECT_EQ(MissionCliGetGameType(2, 0), GAME_TYPES);
    EXPECT_EQ(MissionCliGetGameType(MISSIONS, 1), GAME_TYPES);
}

// Party 3 is added between 10 and 11 to show that the order is that of arrival and not of ids.
TEST_F(MissionTeamTest, PartiesAreFoundByTeamInTheOrderAdded) {
    ASSERT_TRUE(svckit::Inject(AddParty(10, 5, 0, 1, u"Ten")));
    ASSERT_TRUE(svckit::Inject(AddParty(3, 6, 0, 2, u"Three")));
    ASSERT_TRUE(svckit::Inject(AddParty(11, 5, 0, 1, u"Eleven")));
    EXPECT_EQ(MissionCliGetTeamParty(5, 0), 10u);
    EXPECT_EQ(MissionCliGetTeamParty(5, 1), 11u);
    EXPECT_EQ(MissionCliGetTeamParty(5, 2), 0u);
    // The count is of parties, not of different teams: three parties on teams 5 and 6 give 3.
    EXPECT_EQ(MissionCliGetTeamCount(), 3u);
    uint32_t teams[4] = {};
    // One team is written per party with repeats kept, hence 5, 6, 5.
    EXPECT_EQ(MissionCliEnumTeams(teams, 4), 3u);
    EXPECT_EQ(std::vector<uint32_t>(teams, teams + 3), (std::vector<uint32_t>{5, 6, 5}));
    EXPECT_EQ(MissionCliValidateTeam(6), 1u);
    EXPECT_EQ(MissionCliValidateTeam(7), 0u);
    EXPECT_EQ(MissionCliGetPartyColor(3), 2u);
    EXPECT_EQ(MissionCliGetPartyKind(3), 3u);
    EXPECT_EQ(MissionCliGetPartyKind(4), 7u);
    // A party without account or guild flag shows its own name wrapped in text 2656; an unknown
    // party gets the plain coded text 3.
    EXPECT_EQ(Coded(MissionCliGetPartyName(3)), Coded(TextEncode(2656, 7, u"Three", 0)));
    EXPECT_EQ(Coded(MissionCliGetPartyName(4)), Coded(TextEncodeId(3)));
}

// The flags given when a party is added decide which later message it accepts and where its name
// and values come from. Party 1 carries both account and guild flags, party 2 guild and tabard.
TEST_F(MissionTeamTest, AccountAndGuildInformation) {
    ASSERT_TRUE(svckit::Inject(
        AddParty(1, 1, TEAM_PARTY_FLAG_ACCOUNT | TEAM_PARTY_FLAG_GUILD, 0, u"Both")));
    ASSERT_TRUE(svckit::Inject(
        AddParty(2, 2, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_TABARD, 0, u"Guild")));
    // Message 0x1b2 holds the party, two account values and the account name.
    ASSERT_TRUE(svckit::Inject(Msg(0x1b2).U(1).U(100).U(101).Str(u"Account")));
    ASSERT_TRUE(svckit::Inject(
        Msg(0x1b4).U(1).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(200).U(201).Str(u"G1").Str(u"T1")));
    // Message 0x1b4 holds the party, seven tabard words, two values, the guild name and its tag.
    // The tabard words all differ so that a swapped pair would show.
    ASSERT_TRUE(svckit::Inject(Msg(0x1b4)
                                   .U(2)
                                   .U(9)
                                   .U(8)
                                   .U(7)
                                   .U(6)
                                   .U(5)
                                   .U(0xABCD)
                                   .U(3)
                                   .U(300)
                                   .U(301)
                                   .Str(u"The Guild")
                                   .Str(u"TAGXY")));
    // Both flags: the account wins.
    EXPECT_EQ(Coded(MissionCliGetPartyName(1)), Coded(TextEncode(8, 7, u"Account", 0)));
    EXPECT_EQ(MissionCliGetPartyInfoValue(1), 100u);
    EXPECT_EQ(MissionCliGetPartyInfoValue2(1), 101u);
    EXPECT_EQ(MissionCliGetPartyGuild(1), nullptr); // no tabard flag
    // The tag keeps four characters.
    EXPECT_EQ(Coded(MissionCliGetPartyName(2)),
              Coded(TextEncode(2654, 7, u"The Guild", 8, u"TAGX", 0)));
    EXPECT_EQ(MissionCliGetPartyInfoValue(2), 300u);
    const uint32_t* tabard = MissionCliGetPartyGuild(2);
    // Stops the test on null, because the next check reads seven words through the pointer.
    ASSERT_NE(tabard, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(tabard, tabard + 7),
              (std::vector<uint32_t>{9, 8, 7, 6, 5, 0xABCD, 3}));
}

// A message that contradicts the table is logged and leaves it unchanged, yet injecting it still
// succeeds: dropping is not a decoding failure.
TEST_F(MissionTeamTest, MessagesAgainstTheTableAreDropped) {
    ASSERT_TRUE(svckit::Inject(AddParty(1, 1, 0, 0, u"Plain")));
    // Adding party 1 again must not move it to team 9 or rename it; the checks at the end look for
    // both.
    ASSERT_TRUE(svckit::Inject(AddParty(1, 9, 0, 0, u"Again")));
    EXPECT_TRUE(svckit::LogCapture::Has("team party 1 cannot be added"));
    // Party 1 exists but was added without the account flag, so its account message is dropped;
    // the next one names a party that was never added.
    ASSERT_TRUE(svckit::Inject(Msg(0x1b2).U(1).U(1).U(1).Str(u"x")));
    ASSERT_TRUE(svckit::Inject(Msg(0x1b2).U(40).U(1).U(1).Str(u"x")));
    ASSERT_TRUE(svckit::Inject(
        Msg(0x1b4).U(1).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(8).U(9).Str(u"g").Str(u"t")));
    EXPECT_TRUE(svckit::LogCapture::Has("message 0x1b2 for team party 40"));
    EXPECT_TRUE(svckit::LogCapture::Has("message 0x1b4 for team party 1"));
    EXPECT_EQ(MissionCliGetTeamParty(9, 0), 0u);
    EXPECT_EQ(MissionCliGetPartyInfoValue(1), 0u);
    EXPECT_EQ(Coded(MissionCliGetPartyName(1)), Coded(TextEncode(2656, 7, u"Plain", 0)));
}

// Separates two reasons for an empty answer: a wrong map kind, where the table still holds the
// party, and a reset, which empties the table.
TEST_F(MissionTeamTest, LookupsOutsideAGameMapAnswerNone) {
    ASSERT_TRUE(svckit::Inject(AddParty(1, 1, 0, 4, u"P")));
    MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
    EXPECT_EQ(MissionCliGetPartyColor(1), 0u);
    EXPECT_EQ(MissionCliGetPartyKind(1), 7u);
    EXPECT_TRUE(svckit::LogCapture::Has("outside a game map"));
    EXPECT_EQ(MissionCliValidateTeam(1), 1u); // not tied to a map kind
    SvcResetForDisconnect();
    // The map is set back to a game map so that the count of 0 can come only from the reset and
    // not from the map kind.
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
}

// Follows one limited timer through start, stop and resume, then an unlimited one and an entry
// without a timer. Time moves only through Advance, so the values are exact.
TEST_F(MissionTeamTest, ScoreTimersCountDownStopAndGoOn) {
    ui.Watch(UI_MSG_MISSION_SRV1AC, 2);
    ui.Watch(UI_MSG_MISSION_SRV1AD, 1);
    // The words after the index follow the order of UiMsgMissionScoreBox: flags, limit, caption,
    // its colour, label, its colour, icon, icon colour. Flag 0x2 with limit 10000 makes a timer
    // that counts down.
    ASSERT_TRUE(
        svckit::Inject(Msg(0x1ac).U(4).U(0x2).U(10000).Str(u"a").U(1).Str(u"b").U(2).U(3).U(4)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_SRV1AC)[0].words[0], 4u);
    EXPECT_EQ(MissionCliGetScore(4), 10000u);
    Advance(4000);
    EXPECT_EQ(MissionCliGetScore(4), 6000u);
    // Stops the timer at 4000 elapsed: 10000 - 4000 = 6000 is shown, and the 3000 that pass while
    // it is stopped do not count.
    ASSERT_TRUE(svckit::Inject(Msg(0x1af).U(4).U(4000)));
    Advance(3000);
    EXPECT_EQ(MissionCliGetScore(4), 6000u);
    // Resumes from the stopped value, so 1000 later the timer shows 6000 - 1000 = 5000.
    ASSERT_TRUE(svckit::Inject(Msg(0x1ae).U(4).U(0)));
    Advance(1000);
    EXPECT_EQ(MissionCliGetScore(4), 5000u);
    ASSERT_TRUE(svckit::Inject(Msg(0x1ae).U(4).U(0))); // running: unchanged
    EXPECT_EQ(MissionCliGetScore(4), 5000u);
    // The running time is now 4000 + 1000 + 9000 = 14000, past the limit of 10000; the shown value
    // stays at 0 instead of wrapping.
    Advance(9000);
    EXPECT_EQ(MissionCliGetScore(4), 0u);

    // Counting up without a limit; no timer without flag 0x2.
    ASSERT_TRUE(svckit::Inject(Msg(0x1ac).U(1).U(0x2).U(0).Str(u"").U(0).Str(u"").U(0).U(0).U(0)));
    // Flag 0x8 alone does not make a timer, even with a limit of 500.
    ASSERT_TRUE(
        svckit::Inject(Msg(0x1ac).U(2).U(0x8).U(500).Str(u"").U(0).Str(u"").U(0).U(0).U(0)));
    Advance(700);
    EXPECT_EQ(MissionCliGetScore(1), 700u);
    EXPECT_EQ(MissionCliGetScore(2), 0u);
    // A stop message for an entry without a timer must not give it a value.
    ASSERT_TRUE(svckit::Inject(Msg(0x1af).U(2).U(100)));
    EXPECT_EQ(MissionCliGetScore(2), 0u);

    // Removing entry 4 posts a notice with its index, and its score then reads 0.
    ASSERT_TRUE(svckit::Inject(Msg(0x1ad).U(4)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_SRV1AD)[0].words[0], 4u);
    EXPECT_EQ(MissionCliGetScore(4), 0u);
    for (const Msg& m : {Msg(0x1ad).U(200), Msg(0x1ae).U(250).U(0), Msg(0x1af).U(99).U(1)})
        ASSERT_TRUE(svckit::Inject(m)); // empty indexes change nothing
    EXPECT_EQ(MissionCliGetScore(250), 0u);
}

// ---- The floating notices and the error redirect, which read the team table ----

class MissionNoticeTest : public MissionTeamTest {
  protected:
    // The base fixture runs first because adding parties relies on the context it prepares. Five
    // notice words are recorded, words 0 and 1 as texts, which is what Notice reads.
    void SetUp() override {
        MissionTeamTest::SetUp();
        ui.Watch(UI_MSG_MISSION_FLOAT_TEXT, 5, {0, 1});
        // The own party has id 0 while the party client knows none: put it on team 5.
        ASSERT_EQ(PartyCliGetOwnPartyId(), 0u);
        ASSERT_TRUE(svckit::Inject(AddParty(0, 5, 0, 0, u"Own")));
        ASSERT_TRUE(svckit::Inject(AddParty(7, 6, 0, 0, u"Other")));
    }
    // The notice of (kind, team): its text, second text and colour; "" when none was posted.
    static std::tuple<std::u16string, std::u16string, uint32_t> Notice(uint32_t kind,
                                                                       uint32_t team) {
        // Earlier notices are dropped so that the first one found belongs to this message.
        NoticeRecorder::notices.clear();
        EXPECT_TRUE(svckit::Inject(Msg(0x196).U(kind).U(team)));
        auto n = NoticeRecorder::Of(UI_MSG_MISSION_FLOAT_TEXT);
        if (n.empty())
            return {u"", u"", 0};
        EXPECT_EQ(svckit::WordFloat(n[0].words[3]), -1.0f);
        return {n[0].texts[0], n[0].texts.count(1) ? n[0].texts[1] : u"", uint32_t(n[0].words[4])};
    }
};

// Team 5 is the own side and team 6 the other. Kind 2 is green for the own team and red for the
// other; an observer gets a text that names the team instead. Combinations without a notice expect
// empty texts and colour 0.
TEST_F(MissionNoticeTest, KindsPickTextsAndColours) {
    using T = std::tuple<std::u16string, std::u16string, uint32_t>;
    const std::u16string name = TextEncodeId(TEXTSTRS); // the team colour has no name text
    struct Case {
        uint32_t kind, team;
        bool observing;
        T expect;
    };
    const Case cases[] = {
        {2, 5, false, {TextEncodeId(2630), u"", 0xFF00FF00}},
        {2, 6, false, {TextEncodeId(2631), u"", 0xFFFF0000}},
        {0, 5, false, {TextEncodeId(2628), u"", 0xFFFF0000}},
        {0, 6, false, {u"", u"", 0}},
        {0, 6, true, {u"", u"", 0}},
        {4, 6, false, {TextEncode(2638, 10, name.c_str(), 0), u"", 0xFFFF0000}},
        {2, 6, true, {TextEncode(2632, 10, name.c_str(), 0), u"", 0xFF00FF00}},
        {7, 0, false, {TextEncodeId(2641), u"", 0xFFFFFFFF}},
        {14, 0, true, {TextEncodeId(2646), TextEncodeId(2653), 0xFFFFFFFF}},
        {11, 5, false, {TextEncodeId(54746), u"", 0xFFFF0000}},
        {11, 6, false, {TextEncodeId(54745), u"", 0xFF00FF00}},
        {12, 6, true, {TextEncodeId(58608), u"", 0xFFFFFFFF}},
        {6, 5, false, {TextEncodeId(2639), u"", 0xFFFF0000}},
        {13, 5, false, {u"", u"", 0}},
        {18, 5, false, {u"", u"", 0}},
        {255, 5, false, {u"", u"", 0}},
        {2, 99, false, {u"", u"", 0}}, // a team without a party
    };
    for (const Case& c : cases) {
        // Written for each case, so an observing row does not affect the one after it.
        MissionCliGetContext()->playerFlags = c.observing ? uint32_t(PLAYER_FLAG_OBSERVER) : 0u;
        EXPECT_EQ(Notice(c.kind, c.team), c.expect) << c.kind << " " << c.team;
    }
}

TEST_F(MissionNoticeTest, TeamZeroNamesNoParty) {
    // A party listed with team 0 must not lend its colour or name to a notice of team 0.
    ASSERT_TRUE(svckit::Inject(AddParty(9, 0, 0, 3, u"Zero")));
    // Observers get the text that names the team, which is where a name wrongly taken from party 9
    // would appear.
    MissionCliGetContext()->playerFlags = PLAYER_FLAG_OBSERVER;
    const std::u16string none = TextEncodeId(3);
    EXPECT_EQ(Notice(2, 0), std::make_tuple(std::u16string(TextEncode(2632, 10, none.c_str(), 0)),
                                            std::u16string(), 0xFF00FF00u));
}

// Message 0x18d stores 42, and a later notice of kind 16 shows it as its second text for a mission
// of type 5. With a mission of type 16, kind 17 has no second text.
TEST_F(MissionNoticeTest, NoticeNumberFollowsKinds16And17) {
    ASSERT_TRUE(svckit::Inject(Msg(0x18d).U(42)));
    MissionCliGetContext()->mission = 105; // type 5
    EXPECT_EQ(Notice(16, 5),
              std::make_tuple(std::u16string(TextEncodeId(2648)),
                              std::u16string(TextEncode(2652, 1, 42, 0)), 0xFF00FF00u));
    MissionCliGetContext()->mission = 116; // type 16: no number
    EXPECT_EQ(Notice(17, 5),
              std::make_tuple(std::u16string(TextEncodeId(2650)), std::u16string(), 0xFF00FF00u));
}

// Each redirect names a mission whose type decides flag and game type. Four are injected but only
// three calls are expected, since type 17 yields no game type and is logged instead.
TEST_F(MissionNoticeTest, ErrorRedirectFollowsTheGameType) {
    ASSERT_TRUE(svckit::Inject(Msg(0x197).U(114))); // type 14: flag 1, game type 1
    ASSERT_TRUE(svckit::Inject(Msg(0x197).U(110))); // type 10: flag 0, game type 3
    ASSERT_TRUE(svckit::Inject(Msg(0x197).U(102))); // type 2: flag 1, game type 1
    ASSERT_TRUE(svckit::Inject(Msg(0x197).U(117))); // type 17: none
    // The count is asserted before the calls are indexed. The checks below compare beginnings
    // only: rfind at position 0 returns 0 just when the call starts with the given text.
    ASSERT_EQ(svckit::GcRecorder::calls.size(), 3u);
    EXPECT_EQ(svckit::GcRecorder::calls[0].rfind("loginCharacter 1 114 0 -3 ", 0), 0u);
    EXPECT_EQ(svckit::GcRecorder::calls[1].rfind("loginCharacter 3 110 0 -3 ", 0), 0u);
    EXPECT_EQ(svckit::GcRecorder::calls[2].rfind("loginCharacter 1 102 0 -3 ", 0), 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("OnErrorRedirect: ms117 mp0"));
}

} // namespace
