/*
 * Feeds hand-built server messages to the party client and checks what comes out in three places:
 * the query functions, the requests kept by SendRecorder and the UI notices kept by
 * NoticeRecorder. BuildParty5 gives many tests their starting party, always as an open rebuild,
 * its members, the rebuild's end and then the message that names the own party. A notice has to be
 * watched before the step that posts it. The recorders go on collecting through a test, so some
 * steps clear them first, and others count the totals so far or look at the last entry.
 */
#include "game/party/pycliparty.h"

#include "const/const.h"

#include <string>
#include <vector>

#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;
using svckit::SendRecorder;

// The four ids differ from one another, so a lookup that found the wrong member or the wrong kind
// would show in the compared id.
constexpr uint32_t P1 = 11, P2 = 12, HENCH = 100, PARTY_TEST_HERO = 200;

class PartyCliTest : public svckit::SvcTest {
  protected:
    // ASSERT_TRUE needs a function returning void. A failure leaves only In, so the calling test
    // still runs its next lines.
    static void In(const Msg& msg) { ASSERT_TRUE(svckit::Inject(msg)); }
    // Party 5 with P1, P2, a henchman of P2 and a hero, built the way the server builds it.
    static void BuildParty5(bool leader) {
        // Between 0x1d8 and 0x1d9 the party counts as being built, and members added in that span
        // raise no notices of their own.
        In(Msg(0x1d8).U(5));
        // The third value holds the player's flags. 0x5 is sent on purpose with a bit outside 0x3,
        // and the formation test reads back 0x1.
        In(Msg(0x1d1).U(5).U(P1).U(0x5));
        In(Msg(0x1d1).U(5).U(P2).U(0x2));
        // The hero is sent before the henchman, although the member list puts it after him; the
        // formation test relies on this difference.
        In(Msg(0x1c5).U(5).U(PARTY_TEST_HERO).Str(u"Hero").U(1).U(2));
        In(Msg(0x1c8).U(5).U(P2).U(HENCH).U(3).U(4));
        In(Msg(0x1d9).U(5));
        // Only now does party 5 become the own party, which queries can then also reach as party
        // 0. The second value says whether this client leads it.
        In(Msg(0x1b8).U(5).U(leader ? 1 : 0));
    }
    // Keeps the order in which the notices were recorded, so comparing the result checks the
    // sequence as well as the set.
    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const svckit::Notice& n : NoticeRecorder::notices)
            ids.push_back(n.id);
        return ids;
    }
    void WatchAll() {
        // Each pair is a notice id and its number of payload words. The payload is valid only
        // during the broadcast, so the recorder needs the count up front to keep the words.
        const std::pair<uint32_t, uint32_t> shapes[] = {
            {UI_MSG_PARTY_STATE, 2},
            {UI_MSG_PARTY_STATE2, 0},
            {UI_MSG_PARTY_NOTICE, 2},
            {UI_MSG_PARTY_HERO_JOINED, 2},
            {UI_MSG_PARTY_LIST_A_ADDED, 1},
            {UI_MSG_PARTY_LIST_REMOVED, 2},
            {UI_MSG_PARTY_39, 2},
            {UI_MSG_PARTY_3A, 2},
            {UI_MSG_PARTY_PLAYER_LEFT, 2},
            {UI_MSG_PARTY_LOCKED, 1},
            {UI_MSG_PARTY_REQUEST_RESULT, 2},
        };
        for (auto [id, words] : shapes)
            ui.Watch(id, words);
    }
};

// Checks the finished party as a whole first, then one hero joining late, then one player leaving,
// each step building on the state before it.
TEST_F(PartyCliTest, APartyFormsWithPlayersHeroesAndHenchmen) {
    WatchAll();
    EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
    BuildParty5(true);
    // The rebuild posts nothing member by member; the own party is then announced.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_PARTY_STATE, UI_MSG_PARTY_STATE2}));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_STATE)[0].words[0], 5u);
    EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
    EXPECT_EQ(PartyCliTestStateBit7(), 1u);

    struct Want {
        uint32_t kind, id, index;
    };
    // The list runs players, then henchmen, then heroes, whatever the order of arrival. The index
    // starts again in each group: P1 and P2 have 0 and 1, while the henchman and the hero both
    // have 0.
    const Want want[] = {{PARTY_MEMBER_PLAYER, P1, 0},
                         {PARTY_MEMBER_PLAYER, P2, 1},
                         {PARTY_MEMBER_AGENT, HENCH, 0},
                         {PARTY_MEMBER_AGENT, PARTY_TEST_HERO, 0}};
    ASSERT_EQ(PartyCliGetMemberCount(0), std::size(want));
    for (uint32_t i = 0; i < std::size(want); ++i) {
        const PartyMember* m = PartyCliGetMember(0, i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, want[i].kind) << i;
        EXPECT_EQ(m->id, want[i].id) << i;
        EXPECT_EQ(m->index, want[i].index) << i;
    }
    EXPECT_EQ(PartyCliGetPlayer(5, 0)->flags, 0x1u) << "only flags 0x3 are taken on joining";
    // Comparing pointers shows that the lookup and the member list return the same entry, not two
    // equal copies.
    EXPECT_EQ(PartyCliFindAgentEntry(0, PARTY_TEST_HERO), PartyCliGetMember(0, 3));
    // Party 5 here and party 0 on the other side are the same party, as the own party answers to
    // both.
    EXPECT_EQ(PartyCliFindPlayerEntry(5, P2), PartyCliGetMember(0, 1));
    EXPECT_EQ(PartyCliFindAgentEntry(0, 999), nullptr);
    uint32_t owner = 0;
    EXPECT_EQ(PartyCliFindHenchman(0, HENCH, &owner), 1u);
    EXPECT_EQ(owner, P2);
    EXPECT_EQ(PartyCliTestMember(0, P2), 1u);
    // P1 is a listed member as well and still gets 0, so this call answers more than plain
    // membership.
    EXPECT_EQ(PartyCliTestMember(0, P1), 0u);

    // A hero joining the stored party is announced and found after the rebuild of the index.
    NoticeRecorder::notices.clear();
    In(Msg(0x1c5).U(5).U(50).Str(u"Second").U(0).U(0));
    // The agent id 50 decides, not the name: with another name it still counts as the same hero,
    // and only the first message posts a notice.
    In(Msg(0x1c5).U(5).U(50).Str(u"Again").U(0).U(0)); // already listed
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_HERO_JOINED).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_HERO_JOINED)[0].words[0], 0u) << "own party is 0";
    const PartyMember* hero = PartyCliFindAgentEntry(0, 50);
    ASSERT_NE(hero, nullptr);
    // The hero from BuildParty5 holds index 0 in the hero group, so the late one gets 1.
    EXPECT_EQ(hero->index, 1u);

    In(Msg(0x1d6).U(5).U(P1));
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliFindPlayerEntry(0, P1), nullptr);
    // Removing P1 leaves no gap: P2 moves from position 1 to 0, so a position is not a lasting
    // handle for a member.
    EXPECT_EQ(PartyCliGetMember(0, 0)->id, P2);
}

// Runs the same requests without a party, as a plain member, as leader and under a lock. The
// recorders are not cleared in between, so the expected counts are running totals.
TEST_F(PartyCliTest, InvitationsAndRequestsNeedTheLeader) {
    WatchAll();
    PartyCliSendMsgA7(HENCH); // no own party yet
    EXPECT_TRUE(SendRecorder::Ids().empty());
    EXPECT_TRUE(svckit::LogCapture::Has("without an own party"));

    BuildParty5(false);
    // None of these four requests goes out, and together they post a single notice, so some
    // refusals are silent towards the UI.
    PartyCliSendMsgA7(300);
    PartyCliSendMsgA8(P1);
    PartyCliSendMsgA9(u"Name");
    PartyCliSendMsgA0();
    EXPECT_TRUE(SendRecorder::Ids().empty());
    auto notices = NoticeRecorder::Of(UI_MSG_PARTY_NOTICE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[0], PARTY_RESULT_NOT_LEADER);

    // 0x1d0 makes this client the leader of the party it is already in, without a rebuild.
    In(Msg(0x1d0).U(1));
    PartyCliSendMsgA7(300);
    PartyCliSendMsgA8(P1);
    PartyCliSendMsgA9(u"A name longer than nineteen characters");
    PartyCliSendMsgA0();
    PartyCliSendMsgA0(); // the first awaits its answer
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xa7, 0xa8, 0xa9, 0xa0}));
    EXPECT_EQ(SendRecorder::Of(0xa7)[0].fields[0].u, 300u);
    EXPECT_EQ(SendRecorder::Of(0xa8)[0].fields[0].u, P1);
    // The text is cut to its first 19 characters, the trailing space being the nineteenth; a long
    // name is shortened, not refused.
    EXPECT_EQ(SendRecorder::Of(0xa9)[0].fields[0].s, u"A name longer than ");
    notices = NoticeRecorder::Of(UI_MSG_PARTY_NOTICE);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].words[0], PARTY_RESULT_PENDING);

    // The answer frees the request; locked, 0xa0 is refused and 0xa1 allowed.
    In(Msg(0x1be).U(3));
    // 0x1bf takes the membership lock, under which the two requests below behave in opposite ways.
    In(Msg(0x1bf));
    PartyCliSendMsgA0();
    PartyCliSendRequestB();
    // The two earlier refusals are still recorded, so back() is needed to pick the newest.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_NOTICE).back().words[0], PARTY_RESULT_LOCK_STATE);
    EXPECT_EQ(SendRecorder::Of(0xa1).size(), 1u);
}

// No 0x1b8 is sent here: the building state depends only on the rebuild's start and end, not on
// having an own party.
TEST_F(PartyCliTest, APartyIsBeingBuiltFromTheRebuildStartToItsEnd) {
    EXPECT_FALSE(PartyCliIsBuilding());
    In(Msg(0x1d8).U(7));
    EXPECT_TRUE(PartyCliIsBuilding());
    In(Msg(0x1d1).U(7).U(P1).U(0));
    EXPECT_TRUE(PartyCliIsBuilding());
    In(Msg(0x1d9).U(7));
    EXPECT_FALSE(PartyCliIsBuilding());
}

// Uses a party of one player, which a later hero turns into two members, and then follows one
// enter request from sending to its answer.
TEST_F(PartyCliTest, LeaveNeedsTwoMembersAndEnterRequests) {
    In(Msg(0x1d8).U(7));
    In(Msg(0x1d1).U(7).U(P1).U(0));
    In(Msg(0x1d9).U(7));
    In(Msg(0x1b8).U(7).U(1));
    PartyCliLeave();
    EXPECT_TRUE(SendRecorder::Of(0xaa).empty());
    // A hero counts towards the two members, so no second player is needed before leaving is
    // possible.
    In(Msg(0x1c5).U(7).U(PARTY_TEST_HERO).Str(u"H").U(0).U(0));
    PartyCliLeave();
    EXPECT_EQ(SendRecorder::Of(0xaa).size(), 1u);

    // With MISSIONS as the first argument the request goes out as 0xad and carries the third
    // argument, 1. With 12 it goes out as 0xae and carries 12 first.
    PartyCliSendMsgAE(MISSIONS, 5, 1);
    ASSERT_EQ(SendRecorder::Of(0xad).size(), 1u);
    EXPECT_EQ(SendRecorder::Of(0xad)[0].fields[0].u, 1u);
    EXPECT_EQ(PartyCliGetState() & PARTY_STATE_ENTER, PARTY_STATE_ENTER);
    PartyCliSendMsgAE(12, 5, 1); // one waits
    EXPECT_TRUE(SendRecorder::Of(0xae).empty());
    // 0x1ea answers the waiting enter request; until it arrives a further one is not sent.
    In(Msg(0x1ea).Str(u"ok"));
    PartyCliSendMsgAE(12, 5, 1);
    ASSERT_EQ(SendRecorder::Of(0xae).size(), 1u);
    EXPECT_EQ(SendRecorder::Of(0xae)[0].fields[0].u, 12u);
}

// Entering through a listing needs the locked membership without an activity, the leader and
// a listing the server described; each refusal tells its code and clears the pending enter.
TEST_F(PartyCliTest, EnterThroughAListingFollowsTheEnterRules) {
    // Each refused row departs from the allowed one in a single condition, so the expected code
    // belongs to that condition alone.
    const struct {
        const char* name;
        bool leader, locked, activity, pending;
        // 259 is 0x103, and its low byte is 3, the one listing described below. The row would be
        // sent by mistake if the number were cut to a byte before the check.
        uint32_t listing, code; // PARTY_RESULT_ALLOWED: sent
    } cases[] = {
        {"allowed", true, true, false, false, 3, PARTY_RESULT_ALLOWED},
        {"listing 0", true, true, false, false, 0, PARTY_RESULT_LOCK_STATE},
        {"unknown listing", true, true, false, false, 9, PARTY_RESULT_LOCK_STATE},
        {"beyond a byte", true, true, false, false, 259, PARTY_RESULT_LOCK_STATE},
        {"not the leader", false, true, false, false, 3, PARTY_RESULT_NOT_LEADER},
        {"not locked", true, false, false, false, 3, PARTY_RESULT_LOCK_STATE},
        {"committed to an activity", true, true, true, false, 3, PARTY_RESULT_LOCK_STATE},
        {"one awaits its answer", true, true, false, true, 3, PARTY_RESULT_PENDING},
    };
    for (const auto& k : cases) {
        // Lock, activity and waiting request outlive a party rebuild's messages, so each row
        // starts from a reset client.
        PartyCliReset();
        BuildParty5(k.leader);
        // Describes listing 3 only, which leaves 9 as a listing the client has not been told
        // about.
        In(Msg(0x1b9).U(3).U(1).Str(u"Arena").U(0).U(0).U(0x21));
        if (k.locked)
            In(Msg(0x1bf));
        if (k.activity)
            In(Msg(0x1df).U(2).U(0).Str(u""));
        // No 0x1ea follows, so this request is still waiting when the tested call is made.
        if (k.pending)
            PartyCliSendMsgAD(1);
        // The setup may itself have sent 0xad, so the records are emptied to leave only what the
        // tested call does.
        SendRecorder::sent.clear();
        // Word 2 is a pointer to characters that is valid only during the broadcast. Listing it in
        // the braces makes the recorder keep the text, read below with texts.at(2).
        ui.Watch(UI_MSG_PARTY_TEXT, 3, {2});
        NoticeRecorder::notices.clear();
        PartyCliSendMsgAC(k.listing, u"Let us go");
        const auto sent = SendRecorder::Of(0xac);
        const auto told = NoticeRecorder::Of(UI_MSG_PARTY_TEXT);
        if (k.code == PARTY_RESULT_ALLOWED) {
            ASSERT_EQ(sent.size(), 1u) << k.name;
            EXPECT_EQ(sent[0].fields[0].u, k.listing);
            EXPECT_EQ(sent[0].fields[1].s, u"Let us go");
            EXPECT_TRUE(told.empty()) << k.name;
            EXPECT_EQ(PartyCliGetState() & PARTY_STATE_ENTER, PARTY_STATE_ENTER);
            // The checks after this point are for refused rows only.
            continue;
        }
        EXPECT_TRUE(sent.empty()) << k.name;
        ASSERT_EQ(told.size(), 1u) << k.name;
        EXPECT_EQ(told[0].words[0], k.code) << k.name;
        EXPECT_EQ(told[0].words[1], 8u) << k.name;
        EXPECT_FALSE(told[0].texts.at(2).empty()) << k.name;
        EXPECT_EQ(PartyCliGetState() & PARTY_STATE_ENTER, 0u) << k.name;
    }
}

// The tournament form enters through the first usable listing of that tournament, with an
// empty text; without one it asks for listing 0 and is refused.
struct PartyTestMission {
    // The stubs do nothing or report nothing, apart from HasTournament, which knows the single
    // tournament 0x21.
    static void Agent(uint32_t) {}
    static void AllAgents() {}
    static uint32_t PlayerAgent(uint32_t) { return 0; }
    static bool HasTournament(uint32_t tournament) { return tournament == 0x21; }
    // Returns false and leaves the output unwritten, so a caller has to go by the result.
    static bool NoRegistration(uint32_t*) { return false; }
    static void Recompute() {}
};
constexpr PartyCliProcs PARTY_TEST_MISSION = {
    .avUpdateMembership = PartyTestMission::Agent,
    .avUpdateAllMembership = PartyTestMission::AllAgents,
    .playerGetAgent = PartyTestMission::PlayerAgent,
    .missionHasTournament = PartyTestMission::HasTournament,
    .missionGetRegistrationType = PartyTestMission::NoRegistration,
    .recomputeTournamentNotice = PartyTestMission::Recompute,
};

// Describes three listings, of which 4 and 7 belong to tournament 0x21, and expects 4. They arrive
// in rising order, so lowest number and earliest arrival mean the same listing here.
TEST_F(PartyCliTest, EnterATournamentTakesItsFirstListing) {
    PartyCliInstall(&PARTY_TEST_MISSION);
    BuildParty5(true);
    In(Msg(0x1bf));
    In(Msg(0x1b9).U(2).U(1).Str(u"Other").U(0).U(0).U(0x30));
    In(Msg(0x1b9).U(4).U(1).Str(u"First").U(0).U(0).U(0x21));
    In(Msg(0x1b9).U(7).U(1).Str(u"Second").U(0).U(0).U(0x21));
    ui.Watch(UI_MSG_PARTY_TEXT, 3, {2});
    // No listing carries 0x55 and the stub does not know it, so this is refused even though the
    // client leads and the membership is locked.
    PartyCliSendMsgAC2(0x55);
    EXPECT_TRUE(SendRecorder::Of(0xac).empty());
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_TEXT).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_TEXT)[0].words[0], PARTY_RESULT_LOCK_STATE);
    PartyCliSendMsgAC2(0x21);
    const auto sent = SendRecorder::Of(0xac);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].u, 4u);
    EXPECT_EQ(sent[0].fields[1].s, u"");
    // Takes the stubs out again, so that later tests in the same process do not run on them.
    PartyCliInstall(nullptr);
}

// The count goes 0, 1, 2, 1, 0, as 0x1bf and a current activity hold one lock each. Only leaving
// zero and returning to it post a notice, which makes two notices for four changes.
TEST_F(PartyCliTest, MembershipLockCountsLocksAndActivity) {
    ui.Watch(UI_MSG_PARTY_LOCK, 1);
    In(Msg(0x1bf));
    In(Msg(0x1df).U(2).U(0).Str(u""));
    EXPECT_EQ(PartyCliGetLockCount(), 2u);
    EXPECT_EQ(PartyCliIsReady(), 1u);
    EXPECT_EQ(PartyCliHasActivity(), 1u);
    In(Msg(0x1c0));
    In(Msg(0x1df).U(2).U(1).Str(u"")); // same activity: nothing more
    EXPECT_EQ(PartyCliGetLockCount(), 1u);
    // Activity 0 means none, and it gives back the lock that activity 2 was holding.
    In(Msg(0x1df).U(0).U(0).Str(u""));
    EXPECT_EQ(PartyCliGetLockCount(), 0u);
    auto locks = NoticeRecorder::Of(UI_MSG_PARTY_LOCK);
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].words[0], 1u);
    EXPECT_EQ(locks[1].words[0], 0u);
}

// A nonzero value puts a player into the order and zero takes the player out; each change posts
// three words.
TEST_F(PartyCliTest, JoinOrderFollowsPlayerValues) {
    ui.Watch(UI_MSG_PARTY_JOIN_ORDER, 3);
    BuildParty5(true);
    PartyCliSetPlayerValue(P1, 5);
    PartyCliSetPlayerValue(P2, 7);
    PartyCliSetPlayerValue(P2, 0);
    auto posts = NoticeRecorder::Of(UI_MSG_PARTY_JOIN_ORDER);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].words, (std::vector<uintptr_t>{P1, 5, 0}));
    EXPECT_EQ(posts[1].words, (std::vector<uintptr_t>{P2, 7, 0}));
    // Clearing P2 leaves P1 with 5, so the first two words describe the player who remains and the
    // third names the one who dropped out.
    EXPECT_EQ(posts[2].words, (std::vector<uintptr_t>{P1, 5, P2}));
    ASSERT_NE(PartyCliGetOwnPlayerByOrder(0), nullptr);
    EXPECT_EQ(PartyCliGetOwnPlayerByOrder(0)->playerId, P1);
    EXPECT_EQ(PartyCliGetOwnPlayerByOrder(1), nullptr);

    // A rebuild of the own party brings player records without values: the order starts anew.
    BuildParty5(true);
    EXPECT_EQ(PartyCliGetOwnPlayerByOrder(0), nullptr);
    // P1's 5 was lost in the rebuild, so clearing P2 now leaves nobody and the first two words are
    // 0.
    PartyCliSetPlayerValue(P2, 3);
    PartyCliSetPlayerValue(P2, 0);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_JOIN_ORDER).back().words,
              (std::vector<uintptr_t>{0, 0, P2}));
    EXPECT_EQ(PartyCliGetOwnPlayerByOrder(0), nullptr);
}

// Follows a foreign party, addressed by its own id 9, onto list A and off it again.
TEST_F(PartyCliTest, ListsAndAllies) {
    WatchAll();
    BuildParty5(true);
    PartyCliAddAlly(9, 400); // an unknown party is created
    In(Msg(0x1cb).U(9));
    uint32_t ids[4];
    // The 4 is the room in ids, and the result is the number of entries written.
    ASSERT_EQ(PartyCliEnumListA(ids, 4), 1u);
    EXPECT_EQ(ids[0], 9u);
    PartyCliSendMsgA4(9);
    PartyCliSendMsgA5(9); // not in list B
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xa4}));
    In(Msg(0x1ce).U(9));
    EXPECT_EQ(PartyCliEnumListA(ids, 4), 0u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_LIST_REMOVED)[0].words[1], 2u);
    // Leaving the list does not delete the party: its ally stays until it is removed by itself.
    EXPECT_EQ(PartyCliGetMember(9, 0)->id, 400u);
    PartyCliRemoveAlly(9, 400);
    EXPECT_EQ(PartyCliGetMemberCount(9), 0u);
}

// Server data that contradicts the tables is logged and dropped; nothing else changes.
TEST_F(PartyCliTest, BadServerDataIsLoggedAndDropped) {
    BuildParty5(true);
    struct Case {
        Msg msg;
        const char* log;
    };
    // The rows rely on the state BuildParty5 leaves: the rebuild is closed, party 5 is on no list
    // and no lock is held.
    const Case cases[] = {
        {Msg(0x1d1).U(77).U(1).U(0), "unknown party 77"},
        {Msg(0x1d3).U(5).U(999), "player 999 not in party"},
        {Msg(0x1d6).U(5).U(999), "without being in it"},
        {Msg(0x1d9).U(5), "not running"},
        {Msg(0x1b8).U(300).U(1), "own party 300"},
        {Msg(0x1c2).U(200), "result code 200"},
        {Msg(0x1eb).U(9), "text index 9"},
        {Msg(0x1cc).U(5), "not in that list"},
        {Msg(0x1bd).U(40), "listing 40 beyond"},
        {Msg(0x1c0), "lock released while not held"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the text found must come from this row's message.
        svckit::LogCapture::lines.clear();
        // In still expects Inject to succeed: contradicting data is dropped by the handler and
        // does not make the message itself fail.
        In(c.msg);
        EXPECT_TRUE(svckit::LogCapture::Has(c.log)) << std::hex << c.msg.Id();
    }
    EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
    EXPECT_EQ(PartyCliGetLockCount(), 0u);

    // 70 new players on top of P1 and P2 offer 72, so PARTY_MAX_PLAYERS can be at most 72 for this
    // check to hold; a higher limit needs a longer loop.
    for (int i = 0; i < 70; ++i)
        In(Msg(0x1d1).U(5).U(1000 + i).U(0));
    EXPECT_EQ(PartyCliGetPlayerCount(0), PARTY_MAX_PLAYERS);
}

// The lock is taken first so that the reset has a count to clear besides the party.
TEST_F(PartyCliTest, ResetForgetsEverything) {
    BuildParty5(true);
    In(Msg(0x1bf));
    PartyCliReset();
    EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
    EXPECT_FALSE(PartyCliPartyExists(5));
    EXPECT_EQ(PartyCliGetState(), 0u);
    EXPECT_EQ(PartyCliGetLockCount(), 0u);
}

// The fixed numbers all differ, so fields read in the wrong order show up. Only the fifth and
// sixth can be chosen, as these are the two that 0x1e8 changes.
Msg SearchEntry(uint32_t index, uint32_t e = 0, uint32_t f = 0) {
    return Msg(0x1e3)
        .U(index)
        .U(1)
        .U(2)
        .U(3)
        .U(4)
        .U(e)
        .U(f)
        .Str(u"Party")
        .Str(u"Leader")
        .U(7)
        .U(8)
        .U(9)
        .U(10);
}

// Uses entries 4, 7 and 9 and leaves 5 empty for the later check. Entry 4 becomes the own one, and
// the request bits are kept relative to it.
TEST_F(PartyCliTest, SearchTracksWhoAskedWhom) {
    ui.Watch(UI_MSG_PARTY_SEARCH_36, 1);
    ui.Watch(UI_MSG_PARTY_SEARCH_REMOVED, 1);
    ui.Watch(UI_MSG_PARTY_SEARCH_CHANGED, 2);
    for (uint32_t i : {4u, 7u, 9u})
        In(SearchEntry(i, 5, 6));
    const PartySearchEntry* e = PartyCliGetSearchEntry(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->a, 1u);
    EXPECT_EQ(e->f, 6u);
    EXPECT_EQ(std::u16string(e->name2), u"Leader");
    EXPECT_EQ(e->j, 10u);

    PartyCliSendMsgB6(1);
    EXPECT_TRUE(SendRecorder::Of(0xb6).empty()) << "no own entry yet";
    In(Msg(0x1e4).U(4));
    // The first value asks the second. Own entry 4 asking 9 sets bit B of 9, and 7 asking the own
    // entry sets bit A of 7.
    In(Msg(0x1e1).U(4).U(9));
    In(Msg(0x1e1).U(7).U(4));
    In(Msg(0x1e1).U(4).U(50)); // no such entry
    EXPECT_EQ(PartyCliSearchTestBitB(9), 1u);
    EXPECT_EQ(PartyCliSearchTestBitA(7), 1u);
    EXPECT_EQ(PartyCliSearchTestBitB(50), 0u);

    In(Msg(0x1e5).U(9));
    // The request bit goes away with the entry, so a later entry in slot 9 would not inherit it.
    EXPECT_EQ(PartyCliSearchTestBitB(9), 0u);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_PARTY_SEARCH_36, UI_MSG_PARTY_SEARCH_REMOVED}));
    EXPECT_EQ(PartyCliGetSearchEntry(9), nullptr);

    In(Msg(0x1e8).U(7).U(5).U(6)); // unchanged: no notice
    // The fifth value goes from 5 to 0 while the sixth stays 6; one difference is enough for a
    // notice.
    In(Msg(0x1e8).U(7).U(0).U(6));
    auto changed = NoticeRecorder::Of(UI_MSG_PARTY_SEARCH_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].words[1], 4u);

    svckit::LogCapture::lines.clear();
    In(Msg(0x1e5).U(400));
    // 5 lies within the table but holds nothing, so it is logged differently from 400, which is
    // out of range.
    In(Msg(0x1e5).U(5)); // empty slot
    EXPECT_TRUE(svckit::LogCapture::Has("search entry 400 beyond"));
    EXPECT_TRUE(svckit::LogCapture::Has("empty search entry 5"));

    // Entry 0 means no own entry, and the request bits, which are relative to it, are cleared as
    // well.
    In(Msg(0x1e4).U(0));
    EXPECT_EQ(PartyCliSearchTestBitA(7), 0u);
    // Nothing goes out here without an own entry, while 0xb4 needs only that its target exists: 7
    // does, and 9 was removed above.
    PartyCliSendMsgB6(1);
    PartyCliSendMsgB4(7);
    PartyCliSendMsgB4(9);
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xb4}));
}

// The first call has no block yet and requests it with 0xa2; once 0x1dd has delivered it, a
// further call sends nothing.
TEST_F(PartyCliTest, InformationBlockIsAskedForOnceThenPosted) {
    ui.Watch(UI_MSG_PARTY_INFO, 1);
    PartyCliPostInfo();
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xa2}));
    In(Msg(0x1dd).U(2).Blob({0x34, 0x12, 0xff, 0xff}).List(1).U(1).U(2).U(3));
    PartyCliPostInfo();
    EXPECT_EQ(SendRecorder::Ids().size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_PARTY_INFO).size(), 2u);
}

} // namespace
