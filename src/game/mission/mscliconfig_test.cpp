/*
 * Feeds server records in through Inject and checks what the configuration lookups and the observe
 * list answer afterwards. Records 0x18a, 0x18b and 0x18c each fill one table of named values,
 * while 0x1a3 records add observe entries that stay hidden until a 0x1a4 record commits them. Sent
 * messages, notices and log lines are read back from the kit's recorders. Both groups also call
 * SvcResetForDisconnect, with opposite results: the integer value survives it, the observe list
 * does not.
 */
#include "game/mission/mscliconfig.h"

#include "game/mission/mscli_local.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

class MissionConfigTest : public svckit::SvcTest {};

TEST_F(MissionConfigTest, OnlyTheSecondIntegerTableAnswersTheLookup) {
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u);
    ASSERT_TRUE(svckit::Inject(Msg(0x18a).Str(u"MsgQueueFlushMs").U(99)));
    // The 99 went into the first integer table, so the defaulting lookup still finds nothing and
    // gives back 16.
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u);
    uint32_t a = 0;
    EXPECT_TRUE(MissionCliGetConfigValueA("MsgQueueFlushMs", &a));
    EXPECT_EQ(a, 99u);
    ASSERT_TRUE(svckit::Inject(Msg(0x18c).Str(u"MsgQueueFlushMs").U(40)));
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 40u);
    // A second record for a known name replaces the value, 40 becoming 41.
    ASSERT_TRUE(svckit::Inject(Msg(0x18c).Str(u"MsgQueueFlushMs").U(41)));
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 41u);
    EXPECT_EQ(MissionCliGetConfigValue("msgqueueflushms", 7), 7u); // names keep their case

    ASSERT_TRUE(svckit::Inject(Msg(0x18b).Str(u"Motd").Str(u"Hello")));
    ASSERT_TRUE(svckit::Inject(Msg(0x18b).Str(u"Motd").Str(u"Bye")));
    EXPECT_EQ(std::u16string(MissionCliGetConfigText("Motd")), u"Bye");
    EXPECT_EQ(MissionCliGetConfigText("Other"), nullptr);
    // Two records under one name leave one entry, so the text table replaces and does not append.
    EXPECT_EQ(MissionCliGetContext()->configText.size(), 1u);

    // The tables outlive the game connection.
    SvcResetForDisconnect();
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 41u);
}

TEST_F(MissionConfigTest, LongAndWideNamesBecomeTheirNarrowForm) {
    // 127 characters and the terminator fill MISSION_CONFIG_NAME_CHARS exactly, so this is the
    // longest name that fits whole.
    const std::u16string longName(127, u'n');
    ASSERT_TRUE(svckit::Inject(Msg(0x18c).Str(longName).U(5)));
    EXPECT_EQ(MissionCliGetConfigValue(std::string(127, 'n').c_str(), 0), 5u);
    ASSERT_TRUE(svckit::Inject(Msg(0x18c).Str(u"Caf\u00e9").U(6)));
    // U+00E9 is one wide character but the two bytes C3 A9 in UTF-8, the form in which the lookup
    // takes names.
    EXPECT_EQ(MissionCliGetConfigValue("Caf\xc3\xa9", 0), 6u);
}

TEST_F(MissionConfigTest, InventedNamesStopAtTheCap) {
    // 1030 different names pass the cap of 1024 by six: n0 to n1023 are kept and n1024 is the
    // first one dropped. Inject still succeeds for the dropped ones.
    for (int i = 0; i < 1030; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_TRUE(svckit::Inject(Msg(0x18a).Str(std::u16string(name.begin(), name.end())).U(1)));
    }
    EXPECT_EQ(MissionCliGetContext()->configA.size(), 1024u);
    EXPECT_TRUE(svckit::LogCapture::Has("\"n1024\" dropped"));
    // A known name is still replaced.
    ASSERT_TRUE(svckit::Inject(Msg(0x18a).Str(u"n3").U(8)));
    uint32_t v = 0;
    EXPECT_TRUE(MissionCliGetConfigValueA("n3", &v));
    EXPECT_EQ(v, 8u);
}

class MissionObserveTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // Both notices are watched before the test body runs, so the counts in the tests cover
        // everything the body triggers.
        ui.Watch(UI_MSG_MISSION_OBSERVE_LIST);
        ui.Watch(UI_MSG_MISSION_OBSERVE_DONE);
    }
    // An entry with one team per name.
    static Msg Entry(uint32_t key, const std::vector<std::u16string>& names) {
        Msg m(0x1a3);
        // The order is the wire order: the key, then a to e, then the number of teams that follow.
        m.U(key).U(0x1234).U(0x5678).U(1).U(2).U(3).List(uint32_t(names.size()));
        uint32_t n = 0;
        for (const std::u16string& name : names) {
            // The first word packs both flags, so 0x3 sets flag0 and flag1. The next six become
            // byte1 to byte6 and are shifted by the team's index: team 1 carries 11 to 16, so a
            // value taken from the wrong team or field shows.
            m.U(0x3).U(10 + n).U(11 + n).U(12 + n).U(13 + n).U(14 + n).U(15 + n);
            m.U(0xBEEF).U(0x7F).Str(name);
            ++n;
        }
        return m;
    }
};

TEST_F(MissionObserveTest, EntriesShowOnlyAfterTheirCommit) {
    ASSERT_TRUE(svckit::Inject(Entry(100, {u"Red", u"Blue"})));
    ASSERT_TRUE(svckit::Inject(Entry(200, {})));
    EXPECT_EQ(MissionCliGetListCount(), 0u);
    ASSERT_TRUE(svckit::Inject(Msg(0x1a4)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_OBSERVE_LIST).size(), 1u);
    ASSERT_EQ(MissionCliGetListCount(), 2u);
    const MissionObserveEntry* e = MissionCliGetListEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->gameKey, 100u);
    EXPECT_EQ(e->a, 0x1234u);
    EXPECT_EQ(e->e, 3u);
    ASSERT_EQ(e->teamCount, 2u);
    const MissionObserveTeam& t = e->teams[1];
    EXPECT_EQ(t.flag0, 1u);
    EXPECT_EQ(t.flag1, 1u);
    EXPECT_EQ(t.byte1, 11u);
    EXPECT_EQ(t.byte6, 16u);
    EXPECT_EQ(t.value, 0xBEEFu);
    EXPECT_EQ(t.value2, 0x7Fu);
    EXPECT_EQ(std::u16string(t.name), u"Blue");
    const MissionObserveEntry* empty = MissionCliFindListEntry(200);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->teamCount, 0u);
    // Team records beyond teamCount read as a null name and zeros.
    EXPECT_EQ(empty->teams[0].name, nullptr);
    EXPECT_EQ(empty->teams[1].byte1, 0u);

    // A later entry waits for the next commit, which replaces the list.
    ASSERT_TRUE(svckit::Inject(Entry(300, {u"Green"})));
    EXPECT_EQ(MissionCliGetListCount(), 2u);
    ASSERT_TRUE(svckit::Inject(Msg(0x1a4)));
    ASSERT_EQ(MissionCliGetListCount(), 1u);
    EXPECT_EQ(MissionCliGetListEntry(0)->gameKey, 300u);
    EXPECT_EQ(MissionCliFindListEntry(100), nullptr);
    EXPECT_EQ(MissionCliGetListEntry(1), nullptr);
}

TEST_F(MissionObserveTest, RequestsAreSpacedAndObservingNeedsAListedGame) {
    MissionCliRequestObserveList();
    // One second after the first request the second one sends nothing and only announces the held
    // list. The further 14 s make exactly 15000 ms since the request that was sent, which is
    // enough for a new 0x97. The answered repeat therefore does not restart the interval.
    Advance(1000);
    MissionCliRequestObserveList();
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x97}));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_OBSERVE_LIST).size(), 1u);
    Advance(14000);
    MissionCliRequestObserveList();
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x97, 0x97}));

    svckit::SendRecorder::sent.clear();
    MissionCliObserveGame(55);
    EXPECT_TRUE(svckit::SendRecorder::sent.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("game 55 is not in the observe list"));
    // The refusal is announced: the window that asked waits for nothing more.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_OBSERVE_DONE).size(), 1u);
    ASSERT_TRUE(svckit::Inject(Entry(55, {u"A"})));
    ASSERT_TRUE(svckit::Inject(Msg(0x1a4)));
    MissionCliObserveGame(55);
    // Once its entry is committed the same key is accepted, and 0x95 carries it as the first
    // field.
    auto sent = svckit::SendRecorder::Of(0x95);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].u, 55u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_OBSERVE_DONE).size(), 1u); // sent: the answer ends it

    SvcResetForDisconnect();
    EXPECT_EQ(MissionCliGetListCount(), 0u);
    svckit::SendRecorder::sent.clear();
    MissionCliRequestObserveList(); // the reset forgot the last request
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x97}));
}

TEST_F(MissionObserveTest, EndlessEntriesStopAtTheCap) {
    // The keys differ, so the limit is on entries held before the commit: of 1030 the commit shows
    // 1024.
    for (uint32_t i = 0; i < 1030; ++i)
        ASSERT_TRUE(svckit::Inject(Entry(i, {})));
    ASSERT_TRUE(svckit::Inject(Msg(0x1a4)));
    EXPECT_EQ(MissionCliGetListCount(), 1024u);
    EXPECT_TRUE(svckit::LogCapture::Has("observe entries before a commit"));
}

} // namespace
