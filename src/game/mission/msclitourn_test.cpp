/*
 * Feeds hand-built server messages to the registered handlers and compares the tournament lookups,
 * the interface notices and the sent requests with what those messages should cause. The fixture
 * installs test constants and watches four notices, and a recorder collects what is posted until a
 * test clears it. A typical test injects a batch, row or registration message, then reads the
 * outcome through the public lookups, or looks straight into the mission context where no lookup
 * exists. Message numbers and field order here stand for the wire format, so they must change
 * together with the handlers.
 */
#include "game/mission/msclitourn.h"

#include "text/coded.h"
#include "const/consttext.h"
#include "game/mission/mscli_local.h"
#include "game/mission/mscli_test_util.h"
#include "game/party/pycliparty.h"
#include "game/svc/svcconst.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

// Each test names only the fields it cares about. The default kind 2 is neither 0 nor 1, so such a
// tournament is not tied to one mission type.
struct TournSpec {
    uint32_t id;
    uint32_t kind = 2;
    uint32_t nameText = 500;
    uint32_t age = 0;
    uint32_t startDelay = 100;
    uint32_t value1 = 3, value2 = 4;
    uint32_t f = 0xF; // the status word between the two round numbers
    uint32_t state = 1;
};

// The calls follow the order of the message, which is not that of MissionTournament: the age comes
// fifth, and 0x21 lands in i before 0x22 lands in j. The fillers differ from each other so that
// two swapped reads show up as wrong values.
Msg TournMsg(uint32_t msgId, const TournSpec& t) {
    Msg m(msgId);
    m.U(t.id).U(t.kind).U(t.nameText).U(0xA).U(t.age).U(0xB).U(0xC).U(t.startDelay);
    m.U(0xD).U(0xE).U(t.value1).U(t.f).U(t.value2);
    m.U(0x101).U(0x102).U(0x103).U(0x104).U(0x105).U(0x11111111).U(0x21).U(0x22);
    m.U(0x33333333).U(t.state);
    return m;
}

// The message carries no position; the handler has to number the rows itself. Distinct values in
// neighbouring fields show which word ends up where.
Msg RowMsg(uint32_t party, const std::u16string& name, uint32_t value) {
    Msg m(0x17e);
    m.U(party).Str(name).Str(u"TAG").U(value).U(1).U(2).U(3).U(4).U(0x1001).U(0x1002);
    m.U(5).U(6).U(7).U(8).U(0x2003).U(0x2004).U(0x30000001).U(0x30000002).U(0x30000003).U(9);
    return m;
}

class MissionTournTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // The mission numbers used below (104, 105, 115) get their types from this table, so it
        // must be in place before a test runs.
        SvcConstInstall(&MISSION_TEST_CONST);
        ui.Watch(UI_MSG_TOURN_CHANGED);
        ui.Watch(UI_MSG_TOURN_BATCH_DONE);
        ui.Watch(UI_MSG_TOURN_UPDATED, 2);
        // Word 0 of this notice points to text that lives only during the broadcast, so the
        // recorder is told to copy it as a string.
        ui.Watch(UI_MSG_TOURN_ENTRY, 4, {0});
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the test table is uninstalled before the base
        // fixture goes down.
        SvcConstInstall(nullptr);
        SvcTest::TearDown();
    }
    static size_t Count(uint32_t id) { return NoticeRecorder::Of(id).size(); }
};

// Follows one list through a rebuild: 0x175 opens the batch, 0x177 fills the hidden table, and
// 0x176 makes it the visible one.
TEST_F(MissionTournTest, BatchesAppearWhole) {
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 1})));
    EXPECT_EQ(Count(UI_MSG_TOURN_BATCH_DONE), 1u); // outside a batch: at once
    NoticeRecorder::notices.clear();
    ASSERT_TRUE(svckit::Inject(Msg(0x175)));
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 3})));
    EXPECT_EQ(MissionCliGetTournament(3), nullptr);
    EXPECT_NE(MissionCliGetTournament(1), nullptr); // the old list stays visible
    EXPECT_EQ(Count(UI_MSG_TOURN_BATCH_DONE), 0u);
    ASSERT_TRUE(svckit::Inject(Msg(0x176)));
    EXPECT_EQ(Count(UI_MSG_TOURN_BATCH_DONE), 1u);
    EXPECT_EQ(Count(UI_MSG_TOURN_CHANGED), 1u);
    // Tournament 1 was not sent again within the batch, so the swap drops it; the new list is not
    // merged with the old.
    EXPECT_EQ(MissionCliGetTournament(1), nullptr);
    EXPECT_EQ(MissionCliGetTournamentCount(), 1u);
    const MissionTournament* t = MissionCliGetTournament(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 2u);
    EXPECT_EQ(t->nameText, 500u);
    EXPECT_EQ(t->a, 0xAu);
    EXPECT_EQ(t->c, 0xCu);
    EXPECT_EQ(t->value1, 3u);
    EXPECT_EQ(t->g5, 0x105u);
    EXPECT_EQ(t->h, 0x11111111u);
    EXPECT_EQ(t->i, 0x21u);
    EXPECT_EQ(t->j, 0x22u);
    EXPECT_EQ(t->k, 0x33333333u);
    // With an age of 0 nothing is subtracted, so the receipt time is the current time.
    EXPECT_EQ(t->receivedAt, uint32_t(TimeGetUnix()));

    uint32_t cursor = 0;
    EXPECT_EQ(MissionCliEnumTournaments(&cursor), t);
    // The id is also the slot: tournament 3 sits in slot 3, and the cursor moves to 4, the next
    // slot to look at.
    EXPECT_EQ(cursor, 4u);
    EXPECT_EQ(MissionCliEnumTournaments(&cursor), nullptr);
}

TEST_F(MissionTournTest, BrokenBatchesAndEmptySlotsAreDropped) {
    ASSERT_TRUE(svckit::Inject(Msg(0x176)));
    EXPECT_TRUE(svckit::LogCapture::Has("ended outside one"));
    ASSERT_TRUE(svckit::Inject(Msg(0x175)));
    ASSERT_TRUE(svckit::Inject(Msg(0x175)));
    EXPECT_TRUE(svckit::LogCapture::Has("begun twice"));
    // Ends the batch that the second 0x175 left open; otherwise the tournaments below would go
    // into the hidden table.
    ASSERT_TRUE(svckit::Inject(Msg(0x176)));
    // Remove, drop rounds and update each name tournament 7 before it exists, and the last two ids
    // lie outside the table. The messages still count as handled; they only leave log lines and no
    // entry.
    for (const Msg& m : {Msg(0x178).U(7), Msg(0x179).U(7), TournMsg(0x17a, {.id = 7}),
                         TournMsg(0x177, {.id = 4096}), TournMsg(0x177, {.id = 0xFFFFFFFF})})
        ASSERT_TRUE(svckit::Inject(m));
    EXPECT_TRUE(svckit::LogCapture::Has("names no tournament 7"));
    EXPECT_TRUE(svckit::LogCapture::Has("names tournament 4096"));
    EXPECT_EQ(MissionCliGetTournamentCount(), 0u);
    // Store, replace and remove keep the count right.
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 7})));
    // Storing into an occupied slot replaces the entry, so the count must stay at 1 rather than
    // reach 2.
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 7, .nameText = 9})));
    ASSERT_TRUE(svckit::Inject(TournMsg(0x17a, {.id = 7, .nameText = 10})));
    EXPECT_EQ(MissionCliGetTournamentCount(), 1u);
    EXPECT_EQ(MissionCliGetTournament(7)->nameText, 10u);
    ASSERT_TRUE(svckit::Inject(Msg(0x178).U(7)));
    EXPECT_EQ(MissionCliGetTournamentCount(), 0u);
}

// Rows arrive without saying where they belong. They wait in a list until 0x17f names the
// tournament, the round and a value, and takes them all.
TEST_F(MissionTournTest, RoundsTakeTheWaitingRowsInOrder) {
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 2})));
    ASSERT_TRUE(svckit::Inject(RowMsg(10, u"First", 0xFFFF)));
    ASSERT_TRUE(svckit::Inject(RowMsg(11, u"Second", 5)));
    ASSERT_TRUE(svckit::Inject(RowMsg(12, u"Third", 6)));
    EXPECT_EQ(MissionCliGetRoundRowCount(2, 1), 0u);
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(1).U(77)));
    auto updated = NoticeRecorder::Of(UI_MSG_TOURN_UPDATED);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].words, (std::vector<uintptr_t>{2, 1}));
    ASSERT_EQ(MissionCliGetRoundRowCount(2, 1), 3u);
    const MissionTournRow* row = MissionCliGetTournamentEntry(2, 1, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->party, 10u);
    EXPECT_EQ(std::u16string(row->name), u"First");
    EXPECT_EQ(std::u16string(row->tag), u"TAG");
    // The 16-bit 0xFFFF is widened to a 32-bit -1, so it cannot be mistaken for the score 65535.
    EXPECT_EQ(row->value, 0xFFFFFFFFu);
    EXPECT_EQ(row->position, 1u);
    // The message holds this pair in the opposite order, 0x1001 before 0x1002; the w pair is
    // turned round in the same way.
    EXPECT_EQ(row->u1, 0x1002u);
    EXPECT_EQ(row->u2, 0x1001u);
    EXPECT_EQ(row->w1, 0x2004u);
    EXPECT_EQ(row->w2, 0x2003u);
    EXPECT_EQ(row->t4, 8u);
    EXPECT_EQ(row->x3, 0x30000003u);
    EXPECT_EQ(row->y, 9u);
    EXPECT_EQ(MissionCliGetTournamentEntry(2, 1, 2)->position, 3u);
    EXPECT_EQ(MissionCliGetTournamentEntry(2, 1, 3), nullptr);
    // Again without rows: the round empties.
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(1).U(77)));
    // The first 0x17f used up the waiting rows, so the second one replaces three rows with none.
    EXPECT_EQ(MissionCliGetRoundRowCount(2, 1), 0u);
    // Rows for an unknown tournament or round are let go.
    ASSERT_TRUE(svckit::Inject(RowMsg(13, u"Lost", 1)));
    // A refused round must still clear the waiting list, or row 13 would turn up in the next round
    // that is accepted.
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(9).U(1).U(0)));
    ASSERT_TRUE(svckit::Inject(RowMsg(14, u"Lost", 1)));
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(300).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(0).U(0)));
    EXPECT_EQ(MissionCliGetRoundRowCount(2, 0), 0u);
    EXPECT_EQ(MissionCliGetRoundRowCount(2, 300), 0u);
    // Dropping the rounds empties them.
    ASSERT_TRUE(svckit::Inject(RowMsg(15, u"Row", 1)));
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(1).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x179).U(2)));
    EXPECT_EQ(MissionCliGetRoundRowCount(2, 1), 0u);
}

// The requests go out at 0, 2000 and 62001 ms. The one tried at 500 ms is held back and returns
// the 500 ms that have passed.
TEST_F(MissionTournTest, TouchingARoundIsSpacedOut) {
    EXPECT_NE(MissionCliTouchTournament(2, 1), 0u); // unknown tournament
    EXPECT_TRUE(svckit::SendRecorder::sent.empty());
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 2})));
    EXPECT_EQ(MissionCliTouchTournament(2, 1), 0u); // no round yet: sent with value 0
    ASSERT_TRUE(svckit::Inject(Msg(0x17f).U(2).U(1).U(77)));
    Advance(500);
    EXPECT_EQ(MissionCliTouchTournament(2, 1), 500u);
    Advance(1500);
    EXPECT_EQ(MissionCliTouchTournament(2, 1), 0u);
    Advance(60001);
    EXPECT_EQ(MissionCliTouchTournament(2, 1), 0u);
    auto sent = svckit::SendRecorder::Of(0x9e);
    ASSERT_EQ(sent.size(), 3u);
    // The first request has no round to take a value from and the second carries the 77 of the
    // 0x17f. The third, more than a minute later, carries 0 again.
    const uint32_t values[] = {0, 77, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].fields[0].u, 2u);
        EXPECT_EQ(sent[i].fields[1].u, 1u);
        EXPECT_EQ(sent[i].fields[2].u, values[i]) << i;
    }
}

TEST_F(MissionTournTest, RegistrationsAreAddedUpdatedAndRemoved) {
    auto reg = [](uint32_t msgId, uint32_t tournament, uint32_t type, uint32_t kind) {
        return Msg(msgId).U(tournament).U(type).U(kind).Str(u"Team");
    };
    ASSERT_TRUE(svckit::Inject(reg(0x17b, 5, 2, 1)));
    ASSERT_TRUE(svckit::Inject(reg(0x17b, 5, 3, 1)));
    ASSERT_TRUE(svckit::Inject(reg(0x17b, 6, 4, 1)));
    // Tournament 5 has types 2 and 3 by now; the lookup gives the one added first.
    EXPECT_EQ(MissionCliGetRegistrationType(5), 2u);
    EXPECT_EQ(MissionCliGetRegistrationType(7), 0u);
    // The update finds its entry by tournament, not by type: the first entry for 5 changes from
    // type 2 to type 9.
    ASSERT_TRUE(svckit::Inject(reg(0x17d, 5, 9, 1)));
    EXPECT_EQ(MissionCliGetRegistrationType(5), 9u);
    // Type 4 exists, but for tournament 6; a removal has to match both numbers.
    ASSERT_TRUE(svckit::Inject(Msg(0x17c).U(5).U(4))); // no such type: nothing
    // Three additions and one update make four notices; the removal that matched nothing posts
    // none.
    EXPECT_EQ(Count(UI_MSG_TOURN_CHANGED), 4u);
    // Type 0 matches any type, so the entry with type 9 goes and the one with type 3 becomes the
    // first.
    ASSERT_TRUE(svckit::Inject(Msg(0x17c).U(5).U(0))); // the first of the tournament
    EXPECT_EQ(MissionCliGetRegistrationType(5), 3u);
    EXPECT_EQ(Count(UI_MSG_TOURN_CHANGED), 5u);
    ASSERT_TRUE(svckit::Inject(reg(0x17d, 8, 1, 1))); // none to update
    EXPECT_EQ(Count(UI_MSG_TOURN_CHANGED), 5u);
    // A new batch forgets them.
    ASSERT_TRUE(svckit::Inject(Msg(0x175)));
    // The registrations go when the batch begins, unlike the tournament list, which stays until it
    // ends.
    EXPECT_EQ(MissionCliGetRegistrationType(6), 0u);
}

TEST_F(MissionTournTest, NoticeNamesTheNextEvent) {
    MissionCliGetContext()->mission = 104; // a mission of type 4
    ASSERT_TRUE(svckit::Inject(
        TournMsg(0x177, {.id = 1, .kind = 1, .nameText = 501, .startDelay = 300, .state = 1})));
    ASSERT_TRUE(svckit::Inject(
        TournMsg(0x177, {.id = 2, .kind = 2, .nameText = 502, .startDelay = 100, .f = 2, .state = 3})));
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 3, .kind = 0, .startDelay = 1})));
    EXPECT_EQ(Count(UI_MSG_TOURN_ENTRY), 0u); // no registration yet
    auto reg = [](uint32_t tournament, uint32_t kind) {
        return Msg(0x17b).U(tournament).U(1).U(kind).Str(u"Us");
    };
    ASSERT_TRUE(svckit::Inject(reg(3, 1))); // kind 0: shown in type 15 missions only
    ASSERT_TRUE(svckit::Inject(reg(1, 1)));
    auto entry = NoticeRecorder::Of(UI_MSG_TOURN_ENTRY);
    ASSERT_EQ(entry.size(), 1u);
    // The encoded text is a run of parameter kinds and values closed by 0; kind 10 takes the
    // tournament's name as coded text.
    EXPECT_EQ(entry[0].texts[0], std::u16string(TextEncode(59884, 10, TextEncodeId(501), 0)));
    EXPECT_EQ(entry[0].words[1], 4u);
    EXPECT_EQ(entry[0].words[2], 1u);
    // The event is 300 seconds after receipt and no time has passed.
    EXPECT_EQ(entry[0].words[3], 300u);

    // The earlier event wins once registered for. Its status reads the status word, not the
    // word that picks the notice.
    ASSERT_TRUE(svckit::Inject(reg(2, 4)));
    entry = NoticeRecorder::Of(UI_MSG_TOURN_ENTRY);
    // The status is built from the status word 2 and the values 3 and 4, while state 3 only
    // selects text 59901.
    const std::u16string status(ConstTournamentFormatStatus(2, 3, 4));
    EXPECT_EQ(entry.back().texts[0], std::u16string(TextEncode(59901, 10, TextEncodeId(502), 12,
                                                               status.c_str(), 1, 3, 2, 4, 0)));
    EXPECT_EQ(entry.back().words[2], 2u);
    EXPECT_EQ(entry.back().words[3], 100u);

    // A passed event counts with 0 seconds left.
    NoticeRecorder::notices.clear();
    // Advance counts milliseconds, so this is 1000 seconds, past both events (100 and 300).
    Advance(1000 * 1000);
    MissionCliRecomputeTournamentNotice();
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TOURN_ENTRY).back().words[3], 0u);

    // Without registrations the notice is taken down once.
    NoticeRecorder::notices.clear();
    // Removing the registration for 1 posts a notice again. Removing 2 leaves only tournament 3,
    // which this mission type does not show, so the second notice is all zeros.
    ASSERT_TRUE(svckit::Inject(Msg(0x17c).U(1).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x17c).U(2).U(0)));
    entry = NoticeRecorder::Of(UI_MSG_TOURN_ENTRY);
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[1].words, (std::vector<uintptr_t>{0, 0, 0, 0}));
    // The notice is already down, so losing the last registration must not post another empty one.
    ASSERT_TRUE(svckit::Inject(Msg(0x17c).U(3).U(0)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TOURN_ENTRY).size(), 2u);
}

TEST_F(MissionTournTest, StateTwoNoticeFollowsThePartyActivity) {
    MissionCliGetContext()->mission = 115; // type 15
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 4, .kind = 0, .f = 4, .state = 2})));
    ASSERT_TRUE(svckit::Inject(Msg(0x17b).U(4).U(1).U(6).Str(u"Us")));
    const std::u16string status(ConstTournamentFormatStatus(4, 3, 4));
    auto entry = NoticeRecorder::Of(UI_MSG_TOURN_ENTRY);
    ASSERT_EQ(entry.size(), 1u);
    // The expected text holds only for activity rule 0, so the test makes sure of that first.
    ASSERT_EQ(PartyCliTestActivityRule(), 0u);
    EXPECT_EQ(entry[0].texts[0], std::u16string(TextEncode(61782, 1, 3, 2, 4, 10, TextEncodeId(500),
                                                           8, u"Us", 12, status.c_str(), 0)));
    EXPECT_EQ(entry[0].words[1], 5u);
    // Kind 1 registrations read the plain text; kinds outside the list show nothing.
    ASSERT_TRUE(svckit::Inject(Msg(0x17d).U(4).U(1).U(1).Str(u"Us")));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TOURN_ENTRY).back().words[1], 4u);
    ASSERT_TRUE(svckit::Inject(Msg(0x17d).U(4).U(1).U(2).Str(u"Us")));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TOURN_ENTRY).back().words[0], 0u);
    // Elsewhere than missions of types 4 and 15 nothing is worked out.
    NoticeRecorder::notices.clear();
    // Mission 105 has another type: the change posts nothing at all, not even an empty notice.
    MissionCliGetContext()->mission = 105;
    ASSERT_TRUE(svckit::Inject(Msg(0x17d).U(4).U(1).U(1).Str(u"Us")));
    EXPECT_EQ(Count(UI_MSG_TOURN_ENTRY), 0u);
}

TEST_F(MissionTournTest, ConnectionEndEmptiesEverythingAndEndsTheBatch) {
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 1})));
    // Leaves a batch open and a row waiting, so that the disconnect has both to clean up.
    ASSERT_TRUE(svckit::Inject(Msg(0x175)));
    ASSERT_TRUE(svckit::Inject(RowMsg(1, u"R", 1)));
    SvcResetForDisconnect();
    EXPECT_EQ(MissionCliGetTournamentCount(), 0u);
    EXPECT_TRUE(MissionCliGetContext()->tourn.pendingRows.empty());
    NoticeRecorder::notices.clear();
    ASSERT_TRUE(svckit::Inject(TournMsg(0x177, {.id = 2})));
    EXPECT_EQ(Count(UI_MSG_TOURN_BATCH_DONE), 1u); // not batching any more
}

// Six rows and four registrations go over the caps of 1024 and 256. The surplus is logged and
// dropped while its messages still count as handled.
TEST_F(MissionTournTest, EndlessRowsAndRegistrationsStopAtTheirCaps) {
    for (int i = 0; i < 1030; ++i)
        ASSERT_TRUE(svckit::Inject(RowMsg(1, u"R", 1)));
    EXPECT_EQ(MissionCliGetContext()->tourn.pendingRows.size(), 1024u);
    for (int i = 0; i < 260; ++i)
        ASSERT_TRUE(svckit::Inject(Msg(0x17b).U(i).U(1).U(1).Str(u"x")));
    EXPECT_EQ(MissionCliGetContext()->tourn.registrations.size(), 256u);
    EXPECT_TRUE(svckit::LogCapture::Has("waiting tournament rows"));
    EXPECT_TRUE(svckit::LogCapture::Has("tournament registrations"));
}

} // namespace
