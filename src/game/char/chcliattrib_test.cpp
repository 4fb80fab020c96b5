/*
 * Drives the attribute and profession code from both ends: server messages are built as records
 * and delivered through the fixture, and the player's raises and lowers are called directly.
 * Results are read back through the public getters, the recorded outgoing messages, the captured
 * log and the recorded notices. All tests use one agent, and most create its state before its
 * professions, since the attribute list is filled only where a state exists. What is allowed and
 * what a step costs follows from the sample const file loaded in SetUp.
 */
#include "game/char/chcli_test_util.h"

#include "const/const.h"
#include "tests/const/const_writer.h"

using chclitest::CharCliFixture;
using chclitest::Record;
using svckit::SendRecorder;

namespace {

constexpr uint32_t HERO = 90;

// Sample attributes {profession, primary}: 0 {1, 1}, 1 {1, 0}, 2 {2, 1}, 3 {11, 0}, 4 {2, 0},
// 5 {1, 0}.
class CharAttribTest : public CharCliFixture {
  protected:
    void SetUp() override {
        CharCliFixture::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        ui.Watch(UI_MSG_CHAR_ATTRIB_REMOVED, 2);
    }
    // Undoes SetUp in reverse order.
    void TearDown() override {
        ConstUnload();
        CharCliFixture::TearDown();
    }
    // Available and total points start out equal.
    static void Create(uint32_t points) {
        Record r(0x38);
        r.U32(HERO).U32(points).U32(points);
        Deliver(r);
    }
    static void Professions(uint32_t primary, uint32_t secondary) {
        Record r(0xb8);
        r.U32(HERO).U32(primary).U32(secondary).U32(0);
        Deliver(r);
    }
    static void SetOne(uint32_t attrib, uint32_t base, uint32_t value) {
        Record r(0x3c);
        r.U32(HERO).U32(attrib).U32(base).U32(value);
        Deliver(r);
    }
    static void Points(uint32_t points) {
        Record r(0x39);
        r.U32(HERO).U32(points);
        Deliver(r);
    }
    static void Ack(uint32_t sequence) {
        Record r(0x37);
        r.U32(HERO).U32(sequence);
        Deliver(r);
    }
    // CharCliAttribFind moves the index itself, and an id of CHAR_ATTRIBS ends the walk.
    static std::vector<uint32_t> List() {
        std::vector<uint32_t> ids;
        uint32_t index = 0;
        for (uint32_t id; (id = CharCliAttribFind(HERO, &index)) < CHAR_ATTRIBS;)
            ids.push_back(id);
        return ids;
    }
    // For a raise or lower the words are agent, sequence and attribute. A message that was not
    // sent makes at() throw.
    static std::vector<uint32_t> SentWords(size_t i) {
        std::vector<uint32_t> words;
        for (const svckit::Field& f : SendRecorder::sent.at(i).fields)
            words.push_back(f.u);
        return words;
    }
};

// The raise to level 1 costs 1 of 5 points and the lower returns it. Neither is acknowledged, so
// the two messages carry different sequences, 0 and 1.
TEST_F(CharAttribTest, RaiseAndLowerMoveLevelsAndPoints) {
    Create(5);
    Professions(1, 2);
    CharCliAttribRaise(HERO, 1);
    const CharCliAttribEntry* entry = CharCliAttribGet(HERO, 1);
    EXPECT_EQ(entry->baseValue, 1u);
    EXPECT_EQ(entry->refund, 1u);
    EXPECT_EQ(entry->nextCost, 2);
    EXPECT_EQ(CharCliAttribGetPointsAvail(HERO), 4u);
    CharCliAttribLower(HERO, 1);
    EXPECT_EQ(CharCliAttribGet(HERO, 1)->baseValue, 0u);
    EXPECT_EQ(CharCliAttribGetPointsAvail(HERO), 5u);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x10, 0x0e}));
    EXPECT_EQ(SentWords(0), (std::vector<uint32_t>{HERO, 0, 1}));
    EXPECT_EQ(SentWords(1), (std::vector<uint32_t>{HERO, 1, 1}));
}

TEST_F(CharAttribTest, SequencesAreReusedAfterTheAcknowledgement) {
    Create(20);
    Professions(1, 0);
    CharCliAttribRaise(HERO, 0);
    CharCliAttribRaise(HERO, 0);
    Ack(0);
    // Sequence 1 is still pending and 0 has just been freed, so this raise gets 0 again.
    CharCliAttribRaise(HERO, 5);
    ASSERT_EQ(SendRecorder::sent.size(), 3u);
    EXPECT_EQ(SentWords(0)[1], 0u);
    EXPECT_EQ(SentWords(1)[1], 1u);
    EXPECT_EQ(SentWords(2)[1], 0u);
    // An acknowledgement that is not the oldest is dropped with one line.
    svckit::LogCapture::lines.clear();
    // The oldest pending modifier now has sequence 1, so 7 does not match.
    Ack(7);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 1u);
}

TEST_F(CharAttribTest, ServerValuesShowPendingModifiersOnTop) {
    Create(10);
    Professions(1, 0);
    CharCliAttribRaise(HERO, 1);
    // The server reports 3 and 4, and the pending raise adds one to each.
    SetOne(1, 3, 4);
    EXPECT_EQ(CharCliAttribGet(HERO, 1)->baseValue, 4u);
    EXPECT_EQ(CharCliAttribGet(HERO, 1)->value, 5u);
    // Fewer points than the pending raise cost: the cost is cut and the points stay at 0.
    Points(0);
    EXPECT_EQ(CharCliAttribGetPointsAvail(HERO), 0u);
}

TEST_F(CharAttribTest, PendingLowerOnLevelZeroIsClampedAndStillRefunds) {
    Create(0);
    Professions(1, 0);
    SetOne(1, 2, 2);
    CharCliAttribLower(HERO, 1); // refund 2, level 1
    SetOne(1, 0, 0);             // the server reset the attribute
    // The pending delta of -1 is cut to 0 instead of wrapping the level. The 2 points stay,
    // because an attribute report does not touch points.
    EXPECT_EQ(CharCliAttribGet(HERO, 1)->baseValue, 0u);
    EXPECT_EQ(CharCliAttribGetPointsAvail(HERO), 2u);
}

TEST_F(CharAttribTest, ListFollowsTheProfessions) {
    Create(0);
    Professions(1, 2);
    // The secondary profession's primary attribute (2) never joins.
    EXPECT_EQ(List(), (std::vector<uint32_t>{0, 1, 4, 5}));
    SetOne(4, 12, 12);
    EXPECT_EQ(CharCliAttribGet(HERO, 4)->nextCost, -1);
    Professions(1, 0);
    // Untouched attributes of the old profession go; the one with levels stays.
    EXPECT_EQ(List(), (std::vector<uint32_t>{0, 1, 4, 5}));
    Professions(2, 0);
    // Attribute 2 joins now that profession 2 is the primary one, and 4 stays because it belongs
    // there too. The three removal notices are for 0, 1 and 5.
    EXPECT_EQ(List(), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_CHAR_ATTRIB_REMOVED).size(), 3u);
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(HERO), 2u);
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(HERO + 1), CHAR_PROFESSIONS);
}

TEST_F(CharAttribTest, SetAllReadsThreeListsAndIgnoresIdsOutOfRange) {
    Create(0);
    Professions(1, 0);
    Record all(0x3b);
    // Two attributes (0 and 51); the seventh word has no effect.
    all.U32(HERO).List({0, 51, 3, 4, 5, 6, 99}, 48);
    svckit::LogCapture::lines.clear();
    Deliver(all);
    EXPECT_EQ(CharCliAttribGet(HERO, 0)->baseValue, 3u);
    EXPECT_EQ(CharCliAttribGet(HERO, 0)->value, 5u);
    EXPECT_TRUE(svckit::LogCapture::Has("attribute 51"));
    SetOne(200, 1, 1);
    EXPECT_TRUE(svckit::LogCapture::Has("attribute 200"));
}

TEST_F(CharAttribTest, MessagesForAnAgentWithoutStateAreDropped) {
    svckit::LogCapture::lines.clear();
    SetOne(1, 1, 1);
    Points(3);
    Create(1);
    Create(1);
    // One each for the attribute, the points and the second Create; the first Create succeeds
    // silently.
    EXPECT_EQ(svckit::LogCapture::lines.size(), 3u);
    Record forget(0xf9);
    forget.U32(HERO);
    Deliver(forget);
    EXPECT_EQ(CharCliAttribGet(HERO, 0), nullptr);
}

TEST_F(CharAttribTest, SecondaryBitsNeedAProfessionEntry) {
    svckit::LogCapture::lines.clear();
    Record bits(0xb7);
    bits.U32(HERO).U32(0x6);
    Deliver(bits);
    EXPECT_TRUE(svckit::LogCapture::Has("Agent not found in sort array"));
    EXPECT_EQ(CharCliAgentGetProfessionBits(HERO), 0u);
    Professions(1, 2);
    // The same record that was refused above is accepted once the agent has professions.
    Deliver(bits);
    EXPECT_EQ(CharCliAgentGetProfessionBits(HERO), 0x6u);
    EXPECT_TRUE(CharCliProfessionHas(HERO, 2));
    EXPECT_FALSE(CharCliProfessionHas(HERO, 3));
}

} // namespace
