/*
 * Drives the guild client from both ends: tests inject hand-built server messages and call the
 * request functions, then compare the resulting state, the UI notices and the outgoing messages
 * with what is expected. State is read mostly through the public queries, and through the context
 * record where no query shows it. A notice must be watched before the message that posts it,
 * because the checks count what the recorder caught. Message order matters too: a guild's record
 * has to arrive before messages that refer to that guild, which is why most tests begin with a
 * record or with JoinOwnGuild.
 */
#include "game/guild/gucliapi.h"

#include "game/guild/gucli_local.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclitravel.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Bytes;
using svckit::Msg;
using svckit::NoticeRecorder;
using svckit::SendRecorder;

// Builds 16 consecutive byte values starting at the seed, so 0x70 gives 0x70 to 0x7F. Different
// seeds give different guids, and byte 0 alone tells which seed was used.
Bytes GuildGuid(uint8_t seed) {
    Bytes guid(16);
    for (uint32_t i = 0; i < 16; ++i)
        guid[i] = uint8_t(seed + i);
    return guid;
}

// Builds a 0x123 guild record. The flags are the last word of the message although they come
// before allegiance and points in the parameter list, so calls that set points must pass flags as
// well. The fixed tag has five characters, one more than the client keeps.
Msg GuildRecord(uint32_t index, uint8_t seed, const std::u16string& name, uint32_t state,
                uint32_t flags = 0, uint32_t allegiance = 1, uint32_t points = 0) {
    Msg m(0x123);
    m.U(index).Blob(GuildGuid(seed)).Str(name).Str(u"TAGGY").U(state);
    // Seven words, one for each element of GuildTabard::values. 0x1234 lands at index 5, where the
    // tabard test looks for it, so a read shifted by one word would fail.
    for (uint32_t v : {1u, 2u, 3u, 4u, 5u, 0x1234u, 7u})
        m.U(v);
    m.U(allegiance).U(points).U(flags);
    return m;
}

// Builds a 0x12a roster entry. With an empty shown name the client falls back to the first name
// for characterName. The 1 just before the rank is the status, which the update test expects back
// as the value before the change.
Msg GuildMember(const std::u16string& name, uint32_t rank, const std::u16string& shown = u"") {
    return Msg(0x12a).Str(name).Str(shown).Str(u"third").Str(u"text").U(0).U(0).U(77).U(1).U(rank);
}

class GuildCliTest : public svckit::SvcTest {
  protected:
    // Reaches the record directly for what the queries don't expose, such as the pending member
    // update or the size of the holder table.
    GuildCliContext& Ctx() { return *GuildCliGetContext(); }
    // A failed ASSERT_TRUE returns from this helper only, and the test body carries on. Messages
    // that the client drops for their content must still inject successfully.
    void Inject(const Msg& m) { ASSERT_TRUE(svckit::Inject(m)) << std::hex << m.Id(); }
    // Guild 7 as the own guild, with the player at a rank.
    void JoinOwnGuild(uint32_t rank) {
        // The record must go first, since 0x11b for a guild without a record leaves the own guild
        // unset. Both messages use seed 0x70, and the alliance test later names the own guild by
        // that guid.
        Inject(GuildRecord(7, 0x70, u"Own Guild", 40));
        Inject(Msg(0x11b).U(7).Blob(GuildGuid(0x70)).U(rank));
    }
};

TEST_F(GuildCliTest, QueriesAnswerDefaultsWithoutAnOwnGuild) {
    ASSERT_NE(GuildCliGetContext(), nullptr);
    EXPECT_EQ(GuildCliGetGuildName(0), nullptr);
    EXPECT_EQ(GuildCliGetGuildTag(0), nullptr);
    // Starting from -1 shows that both outputs are written even without a guild: allegiance
    // becomes GUILD_ALLEGIANCE_NONE (4) and points 0.
    int32_t allegiance = -1, points = -1;
    GuildCliGetGuildValues(0, &allegiance, &points);
    EXPECT_EQ(allegiance, 4);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(GuildCliGetGuildCode(0), GUILD_CODE_NONE);
    // MISSIONS, one past the last valid mission id, is the answer for no hall.
    EXPECT_EQ(GuildCliGetHallMission(), MISSIONS);
    EXPECT_EQ(GuildCliGetOwnName(), nullptr);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
}

TEST_F(GuildCliTest, GuildRecordKeepsFourTagCharactersAndGatesTheTabardOnState) {
    ui.Watch(UI_MSG_GUILD_RECORD, 2);
    // State 19 is one below GUILD_STATE_TABARD. The flags word 3 is enough for the hall query to
    // answer 1 although GUILD_FLAG_HALL is 0x4, so bits in the message can't be read directly as
    // GUILD_FLAG_ values.
    Inject(GuildRecord(3, 0x30, u"Low", 19, 3));
    EXPECT_EQ(std::u16string(GuildCliGetGuildTag(3)), u"TAGG");
    EXPECT_EQ(GuildCliGetTabard(3), nullptr);
    EXPECT_EQ(GuildCliHasHall(3), 1u);
    EXPECT_EQ(GuildCliGetHallGuildId(), 3u);
    // Raising the state to exactly 20 reveals the tabard sent earlier: the record stores it at any
    // state and only the query withholds it.
    Inject(Msg(0x129).U(3).U(20));
    ASSERT_NE(GuildCliGetTabard(3), nullptr);
    EXPECT_EQ(GuildCliGetTabard(3)->values[5], 0x1234u);
    auto records = NoticeRecorder::Of(UI_MSG_GUILD_RECORD);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].words[0], 3u);
}

TEST_F(GuildCliTest, FieldMessagesPostOnlyForTheOwnGuildExceptState) {
    ui.Watch(UI_MSG_GUILD_SRV121);
    ui.Watch(UI_MSG_GUILD_SRV128);
    ui.Watch(UI_MSG_GUILD_SRV133);
    ui.Watch(UI_MSG_GUILD_SRV125, 2);
    ui.Watch(UI_MSG_GUILD_SRV129, 2);
    JoinOwnGuild(5);
    Inject(GuildRecord(9, 0x90, u"Other", 0));
    // Guild 9 goes first and guild 7, the own guild, second. Each value encodes guild and message,
    // so the single 0x121 notice carrying 71 (7 * 10 + 1) must come from the own guild, while 91
    // is stored for guild 9 without a notice.
    for (uint32_t guild : {9u, 7u}) {
        Inject(Msg(0x121).U(guild).U(guild * 10 + 1));
        Inject(Msg(0x128).U(guild).U(guild * 10 + 2));
        Inject(Msg(0x133).U(guild).U(guild * 10 + 3));
        Inject(Msg(0x125).U(guild).U(2).U(guild * 100));
        Inject(Msg(0x129).U(guild).U(41));
    }
    EXPECT_EQ(GuildCliGetGuildValueC(9), 91u);
    EXPECT_EQ(GuildCliGetGuildValueA(9), 92u);
    EXPECT_EQ(GuildCliGetGuildValueB(9), 93u);
    // Index 0 resolves to own guild 7, hence 7 * 10 + 3.
    EXPECT_EQ(GuildCliGetGuildValueB(0), 73u);
    for (uint32_t id :
         {UI_MSG_GUILD_SRV121, UI_MSG_GUILD_SRV128, UI_MSG_GUILD_SRV133, UI_MSG_GUILD_SRV125})
        EXPECT_EQ(NoticeRecorder::Of(id).size(), 1u) << std::hex << id;
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_SRV121)[0].value, 71u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_SRV129).size(), 2u);
}

TEST_F(GuildCliTest, MessagesForUnknownGuildsOrOutOfRangeValuesAreDropped) {
    // No record exists for guild 12, so it can't become the own guild.
    Inject(Msg(0x11b).U(12).Blob(GuildGuid(1)).U(5));
    EXPECT_EQ(GuildCliGetOwnGuildId(), 0u);
    Inject(Msg(0x121).U(0xFFFF).U(1));
    Inject(Msg(0x119).U(44).Blob(GuildGuid(1)).U(2).U(0));
    EXPECT_TRUE(svckit::LogCapture::Has("Guild: 44 Rank: 2"));
    // Kind 3 is one past the last valid invitation kind, 2.
    Inject(Msg(0x126).Blob(GuildGuid(2)).Str(u"G").Str(u"T").Str(u"I").U(0).U(0).U(3));
    uint32_t cursor = 0;
    EXPECT_EQ(GuildCliEnumInvites(&cursor), nullptr);
    // Rank 6 is one above GUILD_RANK_LEADER, the highest rank.
    Inject(GuildMember(u"Bad", 6));
    cursor = 0;
    EXPECT_EQ(GuildCliEnumMembers(&cursor), nullptr);
    // An invalid rank must not even start a pending update.
    Inject(Msg(0x130).U(9));
    EXPECT_EQ(Ctx().memberUpdate, nullptr);
    // The third word is the side. Valid sides are 0 and 1, so 2 drops the holder.
    Inject(Msg(0x11d).U(5).U(0).U(2).U(0).Str(u"G").Str(u"T").U(0).U(0).U(0).U(0).U(0).U(0).U(0));
    EXPECT_TRUE(Ctx().holders.empty());
    // Index 0 stands for the own guild in the queries, so no record may be stored under it.
    Inject(GuildRecord(0, 1, u"Zero", 0));
    EXPECT_TRUE(Ctx().guilds.empty());
}

TEST_F(GuildCliTest, MembersAreCountedByRankAndReplacedByName) {
    ui.Watch(UI_MSG_GUILD_MEMBER_ADDED, 0);
    ui.Watch(UI_MSG_GUILD_MEMBER_REMOVED);
    ui.Watch(UI_MSG_GUILD_MEMBER_UPDATED, 3);
    Inject(GuildMember(u"Ann", 3));
    Inject(GuildMember(u"Bob", 2, u"Bobby"));
    // Rank 3 itself counts: Ann at 3 is included and Bob at 2 is not.
    EXPECT_EQ(GuildCliCountRanksAbove3(), 1u);
    EXPECT_EQ(std::u16string(GuildCliGetMember(1)->characterName), u"Ann");
    EXPECT_EQ(std::u16string(GuildCliGetMember(2)->characterName), u"Bobby");

    // Promotion with presence, in one update.
    Advance(500);
    // 0x12f and 0x130 name no member. They gather presence and rank in one pending update, which
    // 0x12d then applies to the named member and discards, so a single notice covers both changes.
    Inject(Msg(0x12f).U(15).U(2));
    Inject(Msg(0x130).U(4));
    Inject(Msg(0x12d).Str(u"Bob"));
    const GuildCliMember* bob = GuildCliGetMember(2);
    EXPECT_EQ(bob->rank, 4u);
    EXPECT_EQ(bob->minutesOffline, 15u);
    EXPECT_EQ(bob->status, 2u);
    EXPECT_EQ(GuildCliCountRanksAbove3(), 2u);
    auto updated = NoticeRecorder::Of(UI_MSG_GUILD_MEMBER_UPDATED);
    ASSERT_EQ(updated.size(), 1u);
    // The notice carries the old values: the time Bob was added, before the 500 ms advance, and
    // his earlier status 1.
    EXPECT_EQ(updated[0].words[1], uintptr_t(kStartMs));
    EXPECT_EQ(updated[0].words[2], 1u);
    EXPECT_EQ(Ctx().memberUpdate, nullptr);

    // A commit for an unknown name keeps the pending update.
    Inject(Msg(0x12c).Str(u"Renamed"));
    Inject(Msg(0x12d).Str(u"Nobody"));
    ASSERT_NE(Ctx().memberUpdate, nullptr);
    EXPECT_EQ(Ctx().memberUpdate->flags, 1u);

    // A second add of Ann takes back the id it just freed; the rank counts follow.
    Inject(GuildMember(u"Ann", 1));
    // The replaced entry is announced as removed under id 1 before the new Ann takes that id, and
    // memberCount stays at 2 instead of growing to 3.
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_MEMBER_REMOVED).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_MEMBER_REMOVED)[0].value, 1u);
    EXPECT_EQ(GuildCliGetMember(1)->rank, 1u);
    EXPECT_EQ(GuildCliCountRanksAbove3(), 1u);
    EXPECT_EQ(Ctx().memberCount, 2u);

    // Bob leaves at rank 4, so the count must drop under his promoted rank. Ann, now at rank 1,
    // doesn't count.
    Inject(Msg(0x12b).Str(u"Bob"));
    EXPECT_EQ(GuildCliGetMember(2), nullptr);
    EXPECT_EQ(GuildCliCountRanksAbove3(), 0u);
}

TEST_F(GuildCliTest, InvitationsReuseSlotsAndSettingTheOwnGuildDropsKind2) {
    ui.Watch(UI_MSG_GUILD_INVITE_REMOVED);
    auto invite = [&](uint8_t seed, uint32_t kind) {
        Inject(Msg(0x126)
                   .Blob(GuildGuid(seed))
                   .Str(u"Guild")
                   .Str(u"ABCDE")
                   .Str(u"Inviter")
                   .U(1)
                   .U(2)
                   .U(kind));
    };
    // The three invitations take slots 1, 2 and 3 in order of arrival.
    invite(1, 1);
    invite(2, 2);
    invite(3, 0);
    EXPECT_EQ(std::u16string(GuildCliGetInvite(1)->tag), u"ABCD");
    EXPECT_EQ(GuildCliGetInvite(2)->receivedAt, kStartMs);
    Inject(Msg(0x127).Blob(GuildGuid(1)).U(2)); // wrong kind: nothing
    EXPECT_EQ(GuildCliGetInviteCount(1), 1u);
    Inject(Msg(0x127).Blob(GuildGuid(1)).U(1));
    EXPECT_EQ(GuildCliGetInviteCount(1), 0u);
    // Slot 1 was freed by the removal above, so the new invitation lands there instead of in slot
    // 4.
    invite(4, 1);
    EXPECT_EQ(GuildCliGetInvite(1)->guid[0], 4u);

    JoinOwnGuild(3);
    EXPECT_EQ(GuildCliGetInviteCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvite(2), nullptr);
    // Joining a guild drops the kind-2 invitation silently, so windows get no removal notice for
    // it.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_INVITE_REMOVED).size(), 1u); // the 0x127 only

    // An alliance entry of rank 2 removes the kind-0 invitations with a notice.
    Inject(GuildRecord(8, 0x80, u"Ally", 0));
    Inject(Msg(0x119).U(8).Blob(GuildGuid(0x80)).U(2).U(0));
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_INVITE_REMOVED).size(), 2u);
}

TEST_F(GuildCliTest, RequestsCheckTheRankAndSendTheirFields) {
    ui.Watch(UI_MSG_GUILD_NOT_ALLOWED, 2);
    // Rank 4 passes the officer checks but falls one short of GUILD_RANK_LEADER, so one player
    // exercises both outcomes.
    JoinOwnGuild(4);
    GuildCliLeaderRequestA(u"Ann", 1);  // leader only: refused
    GuildCliOfficerRequestC(u"Ann", 2); // officer: sent
    GuildCliOfficerRequest2(u"Cid", 3); // sent, kind 2
    GuildCliOfficerRequestG0(u"Rival", 4);
    GuildCliAcceptInvite(5, 5); // no invitation: refused with 17
    GuildCliLeaderRequestC(9, 6);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xc0, 0xbd, 0xc7}));
    // Field 0 is the transaction id. The kind's place differs by message: after the name in 0xbd,
    // but before it in 0xc7.
    EXPECT_EQ(SendRecorder::sent[0].fields[0].u, 2u);
    EXPECT_EQ(SendRecorder::sent[0].fields[1].s, u"Ann");
    EXPECT_EQ(SendRecorder::sent[1].fields[2].u, 2u);
    EXPECT_EQ(SendRecorder::sent[2].fields[1].u, 0u);
    EXPECT_EQ(SendRecorder::sent[2].fields[2].s, u"Rival");
    auto refused = NoticeRecorder::Of(UI_MSG_GUILD_NOT_ALLOWED);
    ASSERT_EQ(refused.size(), 3u);
    // Each refusal returns the caller's transaction id with the reason, which lets a window match
    // it to its request.
    EXPECT_EQ(refused[0].words, (std::vector<uintptr_t>{1, GUILD_RESULT_RANK_TOO_LOW}));
    EXPECT_EQ(refused[1].words, (std::vector<uintptr_t>{5, GUILD_RESULT_NO_INVITE}));
    EXPECT_EQ(refused[2].words, (std::vector<uintptr_t>{6, GUILD_RESULT_RANK_TOO_LOW}));
}

TEST_F(GuildCliTest, AnAllianceLeaderDoesNotSendC4) {
    JoinOwnGuild(5);
    // With no alliance entries received, the own guild counts as the leader of its own alliance,
    // so the request is dropped. Once guild 8 arrives with alliance rank 3, the same call sends.
    EXPECT_TRUE(GuildCliIsAllianceLeader());
    GuildCliSendMsgC4(1);
    EXPECT_TRUE(SendRecorder::sent.empty());
    Inject(GuildRecord(8, 0x80, u"Leader", 0));
    Inject(Msg(0x119).U(8).Blob(GuildGuid(0x80)).U(3).U(0));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 8u);
    GuildCliSendMsgC4(2);
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0xc4}));
}

TEST_F(GuildCliTest, AllianceLeaderGoesFirstAndFactionSumsItsAllegiance) {
    ui.Watch(UI_MSG_GUILD_ALLIANCE_REMOVED);
    ui.Watch(UI_MSG_GUILD_ALLIANCE_CHANGED);
    JoinOwnGuild(5);
    EXPECT_EQ(GuildCliEnumAlliance(nullptr)->guildIndex, 7u);
    // The own guild has an entry before any alliance message arrives, and the enumeration ends
    // after it.
    EXPECT_EQ(GuildCliEnumAlliance(GuildCliEnumAlliance(nullptr)), nullptr);
    Inject(GuildRecord(8, 0x80, u"Member", 0, 0, 1, 100));
    Inject(GuildRecord(9, 0x90, u"Other side", 0, 0, 2, 1000));
    Inject(GuildRecord(10, 0xA0, u"Leader", 0, 0, 1, 10));
    Inject(Msg(0x119).U(8).Blob(GuildGuid(0x80)).U(2).U(0));
    Inject(Msg(0x119).U(9).Blob(GuildGuid(0x90)).U(2).U(0));
    Inject(GuildRecord(11, 0xB0, u"Applicant", 0, 0, 1, 1000));
    Inject(Msg(0x119).U(11).Blob(GuildGuid(0xB0)).U(1).U(0));
    // Forgets the notices of the earlier entries, so the two counted below come from the leader's
    // arrival alone.
    NoticeRecorder::notices.clear();
    Inject(Msg(0x119).U(10).Blob(GuildGuid(0xA0)).U(3).U(0));
    ASSERT_EQ(NoticeRecorder::notices.size(), 2u);
    EXPECT_EQ(NoticeRecorder::notices[0].id, UI_MSG_GUILD_ALLIANCE_REMOVED);
    EXPECT_EQ(NoticeRecorder::notices[0].value, 7u);
    EXPECT_EQ(NoticeRecorder::notices[1].id, UI_MSG_GUILD_ALLIANCE_CHANGED);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 10u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_EQ(GuildCliIsInAlliance(8), 1u);
    int32_t allegiance = 0, points = 0;
    GuildCliGetFactionValues(&allegiance, &points);
    EXPECT_EQ(allegiance, 1);
    // Guild 10 gives 10 and guild 8 gives 100. The own guild has 0 points, so this sum doesn't
    // show whether it is included.
    EXPECT_EQ(points, 110); // leader and member of allegiance 1; not rank 1, not allegiance 2
    // Removing the own guild's entry clears the list and keeps the own entry.
    Inject(Msg(0x11a).Blob(GuildGuid(0x70)));
    EXPECT_EQ(GuildCliEnumAlliance(nullptr)->guildIndex, 7u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 7u);
}

TEST_F(GuildCliTest, LocationHoldersAreSortedAndFoundAtEitherEnd) {
    ui.Watch(UI_MSG_GUILD_LIST);
    auto holder = [&](uint32_t mission) {
        Inject(Msg(0x11d)
                   .U(mission)
                   .U(1)
                   .U(mission & 1)
                   .U(9)
                   .Str(u"Holder")
                   .Str(u"HOLDS")
                   .U(0)
                   .U(0)
                   .U(0)
                   .U(0)
                   .U(0)
                   .U(0)
                   .U(0));
    };
    // Sent out of order on purpose. The table is complete only when 0x11e arrives, which posts the
    // list notice and sets the holder level from its second word.
    for (uint32_t mission : {40u, 10u, 30u, 20u})
        holder(mission);
    Inject(Msg(0x11e).U(5).U(3));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_LIST).size(), 1u);
    EXPECT_EQ(GuildCliGetHolderLevel(), 3u);
    for (uint32_t mission : {10u, 40u, 20u})
        ASSERT_NE(GuildCliFindLocationHolder(mission), nullptr) << mission;
    // 25 falls in the gap between 20 and 30, so the search must end without a match.
    EXPECT_EQ(GuildCliFindLocationHolder(25), nullptr);
    EXPECT_EQ(std::u16string(GuildCliFindLocationHolder(10)->tag), u"HOLD");
    holder(50); // a completed table starts again
    EXPECT_EQ(Ctx().holders.size(), 1u);
}

TEST_F(GuildCliTest, ClearingAndResettingTheGuild) {
    ui.Watch(UI_MSG_GUILD_RESET);
    MissionCliSetName20(u"Me");
    JoinOwnGuild(5);
    Inject(GuildMember(u"Ann", 3));
    Inject(Msg(0x122).U(1).Str(u"\x0105")); // text id 5
    ASSERT_NE(GuildCliGetEvent(0), nullptr);
    Inject(Msg(0x131).U(12));
    Inject(Msg(0x136).U(9));
    Inject(Msg(0x136).U(5));
    // 0x136 only raises the stored value, so 5 after 9 leaves 9. A 0 is the exception and clears
    // it, as checked further down.
    EXPECT_EQ(GuildCliGetMaxValue(), 9u);
    EXPECT_EQ(GuildCliGetHallMission(), 12u);
    // A mission id past the table is no hall, for the query and the windows alike.
    ui.Watch(UI_MSG_GUILD_SRV131);
    Inject(Msg(0x131).U(MISSIONS + 1));
    EXPECT_EQ(GuildCliGetHallMission(), MISSIONS);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_SRV131).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_SRV131)[0].value, MISSIONS);
    Inject(Msg(0x131).U(12));
    EXPECT_EQ(std::u16string(GuildCliGetOwnName()), u"Me");
    // Clearing the own guild empties the roster and the history, but the running maximum survives.
    Inject(Msg(0x11c));
    EXPECT_EQ(GuildCliGetOwnGuildId(), 0u);
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_EQ(GuildCliGetMaxValue(), 9u);
    Inject(Msg(0x136).U(0));
    EXPECT_EQ(GuildCliGetMaxValue(), 0u);
    // A new roster numbers from 1 again.
    Inject(GuildMember(u"Bob", 3));
    EXPECT_NE(GuildCliGetMember(1), nullptr);
    GuildCliReset();
    EXPECT_EQ(GuildCliGetOwnName(), nullptr);
    EXPECT_EQ(GuildCliGetGuildName(7), nullptr);
    // One notice from 0x11c and one from GuildCliReset.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_RESET).size(), 2u);
}

TEST_F(GuildCliTest, AnnouncementIsStoredAndItsAuthorShownOnlyWithText) {
    ui.Watch(UI_MSG_GUILD_ANNOUNCEMENT, 2, {0, 1});
    Inject(Msg(0x132).Str(u"Meet at noon").Str(u"Ann"));
    Inject(Msg(0x132).Str(u"").Str(u"Bob"));
    auto posts = NoticeRecorder::Of(UI_MSG_GUILD_ANNOUNCEMENT);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].texts[0], u"Meet at noon");
    EXPECT_EQ(posts[0].texts[1], u"Ann");
    // An empty announcement blanks the author, so Bob is neither posted nor stored.
    EXPECT_EQ(posts[1].texts[1], u"");
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncementAuthor()), u"");
    // Control characters are kept and posted as sent; the chat line shows them as blanks.
    Inject(Msg(0x132)
               .Str(u"a\x05"
                    u"b")
               .Str(u"Ann"));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_ANNOUNCEMENT).size(), 3u);
    // The literal is split because a hex escape takes every hex digit after it: written as one
    // piece, \x05b would be the single character 0x5B.
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncement()), u"a\x05"
                                                         u"b");
    EXPECT_TRUE(svckit::LogCapture::Has("shown as blanks"));
}

TEST_F(GuildCliTest, HistoryLinesKeepOnlyWellFormedCodedTexts) {
    ui.Watch(UI_MSG_GUILD_EVENT);
    // Plain characters, an id that promises more words and ends, a number parameter with no
    // value, a literal parameter never closed, and an empty line: none can be decoded.
    for (const char16_t* bad : {u"history", u"\x8105", u"\x0105\x0101",
                                u"\x0105\x0107"
                                u"ab",
                                u""})
        Inject(Msg(0x122).U(1).Str(bad));
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_GUILD_EVENT).empty());
    EXPECT_TRUE(svckit::LogCapture::Has("malformed coded text"));
    // Text 5, then text 6 with the number 3: ids follow the kept lines only.
    Inject(Msg(0x122).U(10).Str(u"\x0105"));
    // Ids and numbers are offset by 0x100 here: 0x0106 is text 6, 0x0101 announces a number and
    // 0x0103 is the value 3.
    Inject(Msg(0x122).U(11).Str(u"\x0106\x0101\x0103"));
    ASSERT_NE(GuildCliGetEvent(1), nullptr);
    // The five rejected lines used up no ids, so the second kept line has id 1.
    EXPECT_EQ(GuildCliGetEvent(1)->eventId, 1u);
    EXPECT_EQ(GuildCliGetEvent(1)->date, 11u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_GUILD_EVENT).size(), 2u);
}

TEST_F(GuildCliTest, ATravelCarriesTheRunningMaximum) {
    Inject(Msg(0x136).U(9));
    Inject(Msg(0x136).U(5));
    const Bytes server(24, 0x11);
    svckit::GcRecorder::calls.clear();
    MissionCliTravel(4, 14, 1, server.data(), 21, 1, 1);
    ASSERT_EQ(svckit::GcRecorder::calls.size(), 1u);
    // The 9 between 21 and the final 1 isn't an argument of the call. It is the guild client's
    // maximum, still 9 after the later 5.
    EXPECT_EQ(svckit::GcRecorder::calls[0],
              "travel 4 14 " + svckit::GcRecorder::Hex(server.data(), 24) + " 21 9 1");
}

} // namespace
