/*
 * Checks skill bars, inventory and client requests from the outside. Server messages are built as
 * Records and delivered, the resulting state is read through the query functions, and sent
 * messages, notices and log lines are read back from recorders. The fixture first loads a small
 * table of skill constants, on which the costs and types used here depend. Bar tests can use a
 * bare agent id such as 9, while tests that need a controlled character call EnterAsPlayer before
 * anything else. Recorders keep filling during a test, so those that count messages from a given
 * point clear them first.
 */
#include "game/char/chcli_test_util.h"

#include <cmath>

#include "game/char/chclipeer.h"
#include "const/const.h"
#include "game/mission/mscli_local.h"
#include "tests/const/const_writer.h"

using chclitest::CharCliFixture;
using chclitest::Record;
using svckit::NoticeRecorder;
using svckit::SendRecorder;
using svckit::Sent;

namespace {

// Added to a player id to form the value CreateAgent takes for that player's agent: 2 for ME, 3
// for OTHER.
constexpr uint32_t SKILL_PLAYER = CHAR_CLASS_PLAYER_BASE;
constexpr uint32_t ME = 70;           // the controlled agent
constexpr uint32_t OTHER = 71;        // another player's agent
constexpr uint32_t ALT_SKILL = 1;     // type 14: sent as 0x2e
constexpr uint32_t WALK_SKILL = 2;    // type 3: used without stopping
constexpr uint32_t PLAIN_SKILL = 3;   // type 5
constexpr uint32_t PASSIVE_SKILL = 4; // type 17: never used

// Takes the integer value of each field, in order. Fields that carry bytes, such as lists, have to
// be checked through their b member instead.
std::vector<uint32_t> Words(const Sent& sent) {
    std::vector<uint32_t> words;
    for (const svckit::Field& f : sent.fields)
        words.push_back(f.u);
    return words;
}

class CharSkillTest : public CharCliFixture {
  protected:
    void SetUp() override {
        CharCliFixture::SetUp();
        consttest::ConstFileWriter w;
        using consttest::SkillRecord;
        // The first number of each record is its place in the table and so the skill id; the last
        // is the type named beside the skill constants above. Record 0 fills the place of the
        // empty skill.
        w.Add(2, 160,
              {SkillRecord({0}), SkillRecord({1, 0, 48, 1, 0, 14}),
               SkillRecord({2, 0, 48, 1, 0, 3}), SkillRecord({3, 0, 48, 1, 0, 5}),
               SkillRecord({4, 0, 48, 1, 0, 17})});
        const consttest::Bytes file = w.Write();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        // Each entry gives a notice and how many words it carries; a recharge notice has five:
        // agent, skill, copy, total and seconds left.
        const struct {
            uint32_t id, words;
        } watched[] = {{UI_MSG_CHAR_SKILL_ADRENALINE, 1},   {UI_MSG_CHAR_SKILL_RECHARGE, 5},
                       {UI_MSG_CHAR_SKILL_PENDING, 4},      {UI_MSG_CHAR_SKILLBAR_RESET, 1},
                       {UI_MSG_CHAR_SKILL_COPY_REMOVED, 2}, {UI_MSG_CHAR_SKILL_ADRENALINE_GAIN, 2},
                       {UI_MSG_CHAR_WALK_STOPPED, 0}};
        for (const auto& w : watched)
            ui.Watch(w.id, w.words);
    }
    // Undone in the reverse order of SetUp, the constants before the base fixture.
    void TearDown() override {
        ConstUnload();
        CharCliFixture::TearDown();
    }
    static void SetMap(uint32_t map) { MissionCliGetContext()->map = map; }
    // The own player (id 2) with its agent, in a game map.
    void EnterAsPlayer() {
        // The player id has to agree in three places: here, in the player's record and in the
        // value given to CreateAgent.
        MissionCliGetContext()->playerId = 2;
        SetMap(MISSION_MAP_GAME);
        Record data(0x59);
        data.U32(2).U32(ME).U32(0).U32(0).U32(0).U32(0).Str(u"Me", 32);
        Deliver(data);
        CreateAgent(ME, SKILL_PLAYER + 2, 100, 100);
        CreateAgent(OTHER, SKILL_PLAYER + 3, 200, 100);
        // Confirms that ME became the controlled character. An ASSERT in a helper leaves only the
        // helper, so after a failure here the calling test still runs on.
        ASSERT_EQ(CharCliGetControlledChar(), CharCliCharFind(ME));
    }
    // Delivers a bar message. With create 1 a missing bar is made and state starts fresh; with 0
    // an existing bar is reloaded and keeps matching skills' state.
    static void LoadBar(uint32_t agent, std::initializer_list<uint32_t> skills,
                        std::initializer_list<uint32_t> copies, uint32_t create) {
        Record r(0xdb);
        r.U32(agent).List(skills, 8).List(copies, 8).U32(create);
        Deliver(r);
    }
    // The shared layout of the messages that name one skill on a bar: spending adrenaline, adding
    // and removing pending marks, and ending or disabling a recharge.
    static void Msg3(uint32_t id, uint32_t agent, uint32_t skill, uint32_t copy) {
        Record r(id);
        r.U32(agent).U32(skill).U32(copy);
        Deliver(r);
    }
    // Writes the whole status word, so reviving an agent clears any other status as well.
    static void Dead(uint32_t agent, bool dead) {
        Record r(0xf1);
        r.U32(agent).U32(dead ? CHAR_STATUS_DEAD : 0);
        Deliver(r);
    }
};

TEST_F(CharSkillTest, AdrenalineIsCappedSpentAndNeverGainedWhileRecharging) {
    // All three skills cost adrenaline, so the recharge on slot 2 is the only thing that can keep
    // it at 0.
    LoadBar(9, {PLAIN_SKILL, WALK_SKILL, ALT_SKILL}, {0, 0, 0}, 1);
    Record recharge(0xe6);
    recharge.U32(9).U32(ALT_SKILL).U32(0).U32(5);
    Deliver(recharge);
    // 130 is more than the cost of 100, so the same message also shows the cap.
    Record gain(0xd0);
    gain.U32(9).U32(130);
    Deliver(gain);
    // The cost of every sample skill is 100; the recharging one gains nothing.
    EXPECT_EQ(CharCliSkillBarQueryA(9, 0), 100u);
    EXPECT_EQ(CharCliSkillBarQueryA(9, 2), 0u);

    // 30 and 25 are picked for the spend below: 30 - 25 leaves 5, and 25 is the largest value that
    // still drops to 0.
    Record set(0xd2);
    set.U32(9).U32(WALK_SKILL).U32(0).U32(30);
    Deliver(set);
    Record set0(0xd2);
    set0.U32(9).U32(PLAIN_SKILL).U32(0).U32(25);
    Deliver(set0);
    // Spending ALT_SKILL empties its own slot and takes 25 from the two others.
    Msg3(0xd3, 9, ALT_SKILL, 0);
    EXPECT_EQ(CharCliSkillBarQueryA(9, 1), 5u);
    EXPECT_EQ(CharCliSkillBarQueryA(9, 0), 0u);
    EXPECT_FALSE(NoticeRecorder::Of(UI_MSG_CHAR_SKILL_ADRENALINE_GAIN).empty());

    svckit::LogCapture::lines.clear();
    // Skill 0 would match empty slots, so the receiver has to refuse it with a log line.
    Msg3(0xd3, 9, 0, 0);
    EXPECT_TRUE(svckit::LogCapture::Has("skill 0"));
}

TEST_F(CharSkillTest, RechargeEndsOnlyWhenTheServerSaysSo) {
    LoadBar(9, {PLAIN_SKILL}, {0}, 1);
    Record start(0xe6);
    start.U32(9).U32(PLAIN_SKILL).U32(0).U32(2);
    Deliver(start);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 2000u);
    // The recharge is 2000 ms long: after 1500 ms 500 are left, and after 5000 more the end is
    // 4500 ms past, yet the query stays at 1 until message 0xe7.
    Advance(1500);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 500u);
    Advance(5000);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 1u);
    Msg3(0xe7, 9, PLAIN_SKILL, 0);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 0u);

    // Disabling a slot that is ready gives the largest value the query can return.
    Msg3(0xe8, 9, PLAIN_SKILL, 0);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 0x7FFFFFFFu);
    Record zero(0xe6);
    zero.U32(9).U32(PLAIN_SKILL).U32(0).U32(0);
    Deliver(zero);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 0u);
    // Start, disable and the zero-second start each post one notice; ending the recharge with 0xe7
    // posts none, so three are expected.
    const std::vector<svckit::Notice> notices = NoticeRecorder::Of(UI_MSG_CHAR_SKILL_RECHARGE);
    ASSERT_EQ(notices.size(), 3u);
    // Word 3 is the full time and word 4 the time left, both in seconds, not in the milliseconds
    // the query returns.
    EXPECT_EQ(svckit::WordFloat(notices[0].words[3]), 2.0f);
    EXPECT_TRUE(std::isinf(svckit::WordFloat(notices[1].words[4])));
    EXPECT_EQ(svckit::WordFloat(notices[2].words[3]), 0.0f);

    // A hostile recharge time is dropped with one line.
    svckit::LogCapture::lines.clear();
    Record nan(0xe9);
    nan.U32(9).U32(PLAIN_SKILL).U32(0).U32(1).F32(NAN);
    Deliver(nan);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 1u);
}

TEST_F(CharSkillTest, ReloadKeepsStateBySkillAndCopyNotByHotKey) {
    LoadBar(9, {PLAIN_SKILL, WALK_SKILL}, {0, 0}, 1);
    Record set(0xd2);
    set.U32(9).U32(WALK_SKILL).U32(0).U32(40);
    Deliver(set);
    Record start(0xe6);
    start.U32(9).U32(WALK_SKILL).U32(0).U32(3);
    Deliver(start);
    // Starting the recharge wiped the 40 set above, so it is set again to give the reload both an
    // adrenaline value and a recharge to keep.
    Record set2(0xd2);
    set2.U32(9).U32(WALK_SKILL).U32(0).U32(40);
    Deliver(set2);
    // WALK_SKILL moves from slot 1 to slot 0. If state were kept by slot, slot 0 would show the
    // empty state of PLAIN_SKILL. The clock has not moved, so the full 3000 ms remain.
    LoadBar(9, {WALK_SKILL, ALT_SKILL}, {0, 0}, 0);
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(9, 0, &skill, &copy);
    EXPECT_EQ(skill, WALK_SKILL);
    EXPECT_EQ(CharCliSkillBarQueryA(9, 0), 40u);
    EXPECT_EQ(CharCliSkillBarQueryC(9, 0), 3000u);
    // The new list has two entries, so slot 2 must be empty.
    CharCliSkillBarGetSlot(9, 2, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    // Without create, a bar the client never had is not made.
    LoadBar(12, {PLAIN_SKILL}, {0}, 0);
    EXPECT_FALSE(CharCliSkillBarExists(12));
}

TEST_F(CharSkillTest, TemplatesCountCopiesAndSendAtMostEight) {
    LoadBar(9, {}, {}, 1);
    SetMap(MISSION_MAP_OUTPOST);
    // PLAIN_SKILL stands at 0 and 2, so slot 2 gets copy 1. The two entries past the eighth must
    // not be sent.
    const uint32_t skills[10] = {PLAIN_SKILL, WALK_SKILL, PLAIN_SKILL, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(CharCliSkillTemplateCheck(9, 10, skills), 0u);
    const std::vector<Sent> sent = SendRecorder::Of(0x64);
    ASSERT_EQ(sent.size(), 1u);
    // Field 0 is the agent, field 1 the clamped count, and field 2 the list: 8 skills of 4 bytes
    // each.
    EXPECT_EQ(sent[0].fields[1].u, 8u);
    EXPECT_EQ(sent[0].fields[2].b.size(), 32u);
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(9, 2, &skill, &copy);
    EXPECT_EQ(skill, PLAIN_SKILL);
    EXPECT_EQ(copy, 1u);
    // Inside a game map the bar is the server's.
    SetMap(MISSION_MAP_GAME);
    // The refusal returns the map value, and the count of sent messages stays at 1.
    EXPECT_EQ(CharCliSkillTemplateCheck(9, 1, skills), uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(SendRecorder::Of(0x64).size(), 1u);
}

TEST_F(CharSkillTest, SwappingSendsTheRightMessage) {
    LoadBar(9, {PLAIN_SKILL, WALK_SKILL}, {0, 0}, 1);
    // Disables slot 0, which gives the swaps a bit to carry along.
    Record disabled(0x64);
    disabled.U32(9).U32(0).U32(1);
    Deliver(disabled);
    // The three calls cover two filled slots, one filled and one empty, and two empty ones; the
    // last sends nothing, which leaves two messages.
    CharCliSkillBarSetHotKey(9, 0, 1);
    CharCliSkillBarSetHotKey(9, 0, 5);
    CharCliSkillBarSetHotKey(9, 6, 7);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x65, 0x66}));
    EXPECT_EQ(Words(SendRecorder::sent[0]),
              (std::vector<uint32_t>{9, PLAIN_SKILL, 0, WALK_SKILL, 0}));
    // Hot key 0 held WALK_SKILL after the first swap; the move names the empty hot key.
    EXPECT_EQ(Words(SendRecorder::sent[1]), (std::vector<uint32_t>{9, WALK_SKILL, 0, 5}));
    // The disabled bit travelled with its skill.
    EXPECT_TRUE(CharCliSkillStateFind(9, 1));
    // WALK_SKILL was never disabled and went from slot 1 to 0 to 5, so neither of these slots may
    // carry the bit.
    EXPECT_FALSE(CharCliSkillStateFind(9, 0));
    EXPECT_FALSE(CharCliSkillStateFind(9, 5));
}

TEST_F(CharSkillTest, InventoryCopiesAddAndRemove) {
    // The two ways of adding are both used: a total of 3, which is stored as a count, and a single
    // copy, which is held by its bit alone.
    Record add(0xdd);
    add.U32(300).U32(3);
    Deliver(add);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(300), 3u);
    Record set(0xde);
    set.U32(301).U32(1);
    Deliver(set);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(301), 1u);
    uint32_t cursor = 0, skill = 0, copies = 0;
    // Skill and copies are packed into one number: 300 with 3 copies gives 3003, 301 with 1 gives
    // 3011. The order also shows that the walk goes by rising id.
    std::vector<uint32_t> held;
    while (CharCliSkillInventoryEnum(&cursor, &skill, &copies))
        held.push_back(skill * 10 + copies);
    EXPECT_EQ(held, (std::vector<uint32_t>{3003, 3011}));
    Record remove(0xdf);
    remove.U32(300);
    Deliver(remove);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(300), 0u);
    const std::vector<svckit::Notice> removed = NoticeRecorder::Of(UI_MSG_CHAR_SKILL_COPY_REMOVED);
    ASSERT_EQ(removed.size(), 3u);
    // Copies are removed from the highest number down: 2, 1, 0.
    EXPECT_EQ(removed[0].words[1], 2u);
    EXPECT_EQ(removed[2].words[1], 0u);
}

// The server sets a skill's copy count and removing the skill posts one notice per copy: a
// count beyond what copy numbers can hold is refused and leaves the inventory as it was.
TEST_F(CharSkillTest, InventoryCopyCountsBeyondTheCopyNumbersAreRefused) {
    constexpr uint32_t SKILL = 300;
    // The first two cases sit exactly on the limit and are taken; the others exceed it and must
    // leave the 2 copies held before.
    const struct {
        uint32_t msg, copies, held;
    } cases[] = {
        {0xdd, 0x10000, 0x10000}, {0xde, 0x10000, 0x10000}, {0xdd, 0x10001, 2},
        {0xde, 0x10001, 2},       {0xde, 0x02000003, 2},    {0xdd, 0xFFFFFFFF, 2},
        {0xde, 0xFFFFFFFF, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msg << " " << c.copies);
        // Cleared for each case so that the removal notices counted below belong to this case
        // only.
        NoticeRecorder::notices.clear();
        // Each case starts from 2 copies, a number that differs from both 0 and 1, so a refused
        // message that changed anything would show.
        Record add(0xdd);
        add.U32(SKILL).U32(2);
        Deliver(add);
        Record set(c.msg);
        set.U32(SKILL).U32(c.copies);
        Deliver(set);
        ASSERT_EQ(CharCliSkillInventoryGetCopies(SKILL), c.held);
        Record remove(0xdf);
        remove.U32(SKILL);
        Deliver(remove);
        EXPECT_EQ(CharCliSkillInventoryGetCopies(SKILL), 0u);
        const std::vector<svckit::Notice> removed =
            NoticeRecorder::Of(UI_MSG_CHAR_SKILL_COPY_REMOVED);
        // At the limit this is 65536 notices, numbered from 0xFFFF down to 0.
        ASSERT_EQ(removed.size(), c.held);
        EXPECT_EQ(removed.front().words[1], c.held - 1);
        EXPECT_EQ(removed.back().words[1], 0u);
    }
}

// Pending marks are kept per (skill, copy) with the copy in 16 bits and the skill above it: a
// skill or copy too wide for that (hot keys and copies arrive in 32 bits) never marks or clears
// another pair's entry.
TEST_F(CharSkillTest, PendingMarksOfPairsTooWideForTheKeyAreRefused) {
    // Computed in 32 bits without a range check, each pair lands on 0x30000, the key of skill 3
    // copy 0: 0x20000 + 0x10000, then 0x10003 shifted with its top bit lost, then 0x10000 +
    // 0x20000.
    const struct {
        uint32_t skill, copy; // 0x10000 more copies, or 0x10000 more skills, alias (PLAIN_SKILL, 0)
    } cases[] = {
        {PLAIN_SKILL - 1, 0x10000}, {PLAIN_SKILL + 0x10000, 0}, {PLAIN_SKILL - 2, 0x20000}};
    uint32_t agent = 9;
    for (const auto& c : cases) {
        ++agent; // a bar of its own for each case
        SCOPED_TRACE(testing::Message() << c.skill << " copy " << c.copy);
        // Slot 0 holds the real pair and slot 1 the wide one, so a mark on the wrong pair shows up
        // on either slot.
        LoadBar(agent, {PLAIN_SKILL, c.skill}, {0, c.copy}, 1);
        // The wide pair's own mark is refused, and its hot key shows none.
        CharCliSkillPendingAdd(agent, c.skill, c.copy);
        EXPECT_FALSE(CharCliSkillBarQueryB(agent, 0));
        EXPECT_FALSE(CharCliSkillBarQueryB(agent, 1));
        // The real pair's mark is not cleared by the wide pair's removal.
        Msg3(0xe5, agent, PLAIN_SKILL, 0);
        // With a shared key this removal would take the only reference of the real pair and clear
        // slot 0.
        CharCliSkillPendingRemove(agent, c.skill, c.copy);
        EXPECT_TRUE(CharCliSkillBarQueryB(agent, 0));
        EXPECT_FALSE(CharCliSkillBarQueryB(agent, 1));
        Msg3(0xe3, agent, PLAIN_SKILL, 0);
        EXPECT_FALSE(CharCliSkillBarQueryB(agent, 0));
    }
}

TEST_F(CharSkillTest, SkillUseChecksMapLifeRechargeAndType) {
    EnterAsPlayer();
    LoadBar(ME, {ALT_SKILL, PLAIN_SKILL, PASSIVE_SKILL, WALK_SKILL}, {0, 0, 0, 0}, 1);
    // Slot 0 can be used, slot 2 holds the passive skill and slot 5 is empty, so only the first
    // call may send. 0x1FF is wider than a byte to show that the low eight bits, 0xFF, are what is
    // sent.
    CharCliSkillBarCheckUse(ME, 0, OTHER, 0x1FF);
    CharCliSkillBarCheckUse(ME, 2, OTHER, 0);
    CharCliSkillBarCheckUse(ME, 5, OTHER, 0);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x2e}));
    // skill, copy, target, and the value carried in one byte
    EXPECT_EQ(Words(SendRecorder::sent[0]), (std::vector<uint32_t>{ALT_SKILL, 0, OTHER, 0xFF}));
    EXPECT_TRUE(CharCliSkillBarQueryB(ME, 0));

    // The server's own notice of the use adds no second reference for the controlled agent.
    Msg3(0xe5, ME, ALT_SKILL, 0);
    // A single removal clears the mark, which could not happen if the notice just before had
    // raised the reference count to 2.
    Msg3(0xe3, ME, ALT_SKILL, 0);
    EXPECT_FALSE(CharCliSkillBarQueryB(ME, 0));

    // A skill that needs a stop stops the walk; one of the listed types does not.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_WALK_STOPPED).size(), 1u);
    // The PLAIN_SKILL use raises the stop count to 2, and the WALK_SKILL use after it leaves it
    // there. Both go out as 0x4d.
    CharCliSkillBarCheckUse(ME, 1, OTHER, 0);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_WALK_STOPPED).size(), 2u);
    CharCliSkillBarCheckUse(ME, 3, OTHER, 0);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_WALK_STOPPED).size(), 2u);
    EXPECT_EQ(SendRecorder::Of(0x4d).size(), 2u);

    // From here each use meets one obstacle: first a recharge, then a dead character, then an
    // outpost. The character is revived before the last, so that only the map can be what stops
    // it.
    SendRecorder::sent.clear();
    Record recharge(0xe6);
    recharge.U32(ME).U32(PLAIN_SKILL).U32(0).U32(4);
    Deliver(recharge);
    CharCliSkillBarCheckUse(ME, 1, OTHER, 0);
    Dead(ME, true);
    CharCliSkillBarCheckUse(ME, 3, OTHER, 0);
    Dead(ME, false);
    SetMap(MISSION_MAP_OUTPOST);
    CharCliSkillBarCheckUse(ME, 3, OTHER, 0);
    EXPECT_TRUE(SendRecorder::sent.empty());
}

TEST_F(CharSkillTest, PendingRemovalOfAnUnknownCopyIsLogged) {
    LoadBar(9, {PLAIN_SKILL}, {0}, 1);
    // Two adds for the same pair make two references, so the first removal must leave the mark in
    // place.
    Msg3(0xe5, 9, PLAIN_SKILL, 0);
    Msg3(0xe5, 9, PLAIN_SKILL, 0);
    Msg3(0xe3, 9, PLAIN_SKILL, 0);
    EXPECT_TRUE(CharCliSkillBarQueryB(9, 0));
    // Message 0xe4 drops a reference just as 0xe3 does, and this is the last one.
    Msg3(0xe4, 9, PLAIN_SKILL, 0);
    EXPECT_FALSE(CharCliSkillBarQueryB(9, 0));
    // One notice for the first add and one for the last removal; the steps between are not
    // announced.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SKILL_PENDING).size(), 2u);
    svckit::LogCapture::lines.clear();
    Msg3(0xe3, 9, PLAIN_SKILL, 0);
    EXPECT_TRUE(svckit::LogCapture::Has("Pending skill 3 copy 0 not found"));
}

TEST_F(CharSkillTest, LivingRequestsWaitForALivingControlledCharacter) {
    EnterAsPlayer();
    // Plain function pointers suffice as the lambdas capture nothing. The same table runs twice:
    // dead, when nothing may be sent, and alive, when each entry sends exactly its own message.
    const struct {
        const char* name;
        void (*send)();
        uint32_t id;
    } requests[] = {
        {"core action 1", [] { CharCliSendCoreAction1(OTHER); }, 0x3a},
        {"core action 2", [] { CharCliSendCoreAction2(OTHER, 1); }, 0x40},
        {"npc choice", [] { CharCliNpcSendChoice(4); }, 0x42},
        {"target action", [] { CharCliSendTargetAction(OTHER); }, 0x50},
        {"trade quote", [] { CharCliTradeSendQuote(1); }, 0x52},
        {"npc dialog", [] { CharCliNpcSendDialog(2); }, 0x5a},
        {"game action 2f", [] { CharCliSendGameAction2f(); }, 0x2f},
    };
    Dead(ME, true);
    for (const auto& r : requests)
        r.send();
    EXPECT_TRUE(SendRecorder::sent.empty());
    Dead(ME, false);
    for (const auto& r : requests) {
        // Cleared per request so that an extra or missing message is pinned to the request that
        // caused it.
        SendRecorder::sent.clear();
        r.send();
        EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{r.id})) << r.name;
    }
}

TEST_F(CharSkillTest, HeroesAreAddedOnlyInAnOutpost) {
    // The refused call comes first, so the later check for exactly one message also covers it.
    SetMap(MISSION_MAP_GAME);
    CharCliHeroRequestAdd(5);
    EXPECT_TRUE(SendRecorder::sent.empty());
    SetMap(MISSION_MAP_OUTPOST);
    CharCliHeroRequestAdd(5);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x21}));
    EXPECT_EQ(Words(SendRecorder::sent[0]), (std::vector<uint32_t>{5}));
}

TEST_F(CharSkillTest, TransactionsSendQuantitiesOnlyWhenTheyMatter) {
    EnterAsPlayer();
    // Static so that the installed pointer refers to an object that outlives the calls. It starts
    // as a copy of the current procedures, and only the quantity lookup is replaced.
    static CharCliPeerProcs peers;
    peers = CharCliPeers();
    // Item 5 is a stack of 2: giving 2 is the whole stack, giving 3 is not.
    peers.itemGetQuantity = [](uint32_t item) { return item == 5 ? 2u : 1u; };
    CharCliPeerInstall(&peers);
    uint32_t give[16], same[16], recv[1] = {9};
    for (uint32_t i = 0; i < 16; ++i) {
        give[i] = 5;
        same[i] = 2;
    }
    CharCliTransactItems(1, 100, 16, give, same, 0, 1, recv, nullptr);
    uint32_t more[16];
    for (uint32_t& q : more)
        q = 3;
    CharCliTransactItems(1, 100, 16, give, more, 0, 1, recv, nullptr);
    CharCliPeerReset();
    // Whole stacks go out as 0x51, which has no counts; the differing amount needs 0x54, which
    // does.
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x51, 0x54}));
    // The whole list of 16 items goes out.
    EXPECT_EQ(SendRecorder::sent[0].fields[2].u, 16u);
    // 16 item ids of 4 bytes each, while the counts checked next take one byte per item.
    EXPECT_EQ(SendRecorder::sent[0].fields[3].b.size(), 64u);
    EXPECT_EQ(SendRecorder::sent[1].fields[5].b, svckit::Bytes(16, 3));
    // The missing receive counts go as 1.
    EXPECT_EQ(SendRecorder::sent[1].fields[10].b, svckit::Bytes(1, 1));
}

TEST_F(CharSkillTest, TransactionCountsBeyondAByteAreNeverCutShort) {
    EnterAsPlayer();
    static CharCliPeerProcs peers;
    peers = CharCliPeers();
    // A stack of 400 does not fit a byte, so giving it whole and giving part of it can be told
    // apart above 255.
    peers.itemGetQuantity = [](uint32_t item) { return item == 5 ? 400u : 1u; };
    CharCliPeerInstall(&peers);
    // An empty ids list means that nothing may be sent. sentGive and sentRecv are compared only
    // for 0x54, the message that carries counts, so they are 0 elsewhere.
    struct Case {
        uint32_t give, recv; // 0: no list
        std::vector<uint32_t> ids;
        uint32_t sentGive, sentRecv;
    } const cases[] = {
        {255, 0, {0x54}, 255, 1}, {256, 0, {}, 0, 0}, {300, 0, {}, 0, 0},
        {400, 0, {0x51}, 0, 0},   // the whole stack needs no count
        {0, 255, {0x54}, 1, 255}, // a missing list goes as 1
        {0, 256, {}, 0, 0},       {7, 256, {}, 0, 0}, {400, 256, {}, 0, 0},
    };
    // A count of 255 is the largest that is sent. 256 cut to a byte would be 0 and 300 would be
    // 44, so such a request is withheld entirely, even when the other side of the trade is fine.
    for (const Case& c : cases) {
        SendRecorder::sent.clear();
        const uint32_t giveItem = 5, recvItem = 9;
        CharCliTransactItems(1, 0, 1, &giveItem, c.give ? &c.give : nullptr, 0, 1, &recvItem,
                             c.recv ? &c.recv : nullptr);
        ASSERT_EQ(SendRecorder::Ids(), c.ids) << c.give << " " << c.recv;
        if (c.ids == std::vector<uint32_t>{0x54}) {
            EXPECT_EQ(SendRecorder::sent[0].fields[5].b, svckit::Bytes(1, uint8_t(c.sentGive)));
            EXPECT_EQ(SendRecorder::sent[0].fields[10].b, svckit::Bytes(1, uint8_t(c.sentRecv)));
        }
    }
    CharCliPeerReset();
}

TEST_F(CharSkillTest, PositionIsReportedAfterAMoveOfOneOrMore) {
    EnterAsPlayer();
    CharCliControlledReportPosition();
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x4e}));
    EXPECT_EQ(svckit::WordFloat(SendRecorder::sent[0].fields[0].u), 100.0f);
    SendRecorder::sent.clear();
    // The agent stands at 100, 100. Half a unit off on both axes is a distance of about 0.71,
    // which is under 1 and sends nothing.
    CharCliGetContext()->lastReportedPosition.x = 99.5f;
    CharCliGetContext()->lastReportedPosition.y = 100.5f;
    CharCliControlledReportPosition();
    EXPECT_TRUE(SendRecorder::sent.empty());
    // Now x is a full unit off while y keeps its half, so the move counts and is reported.
    CharCliGetContext()->lastReportedPosition.x = 99.0f;
    CharCliControlledReportPosition();
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x4e}));
}

TEST_F(CharSkillTest, CompassKnotsPackBothHalves) {
    // x takes the low 16 bits and y the high ones: -1 becomes 0xFFFF and 5 becomes 0x0005.
    EXPECT_EQ(CharCliCompassPackKnot(-1, 5), 0x0005FFFFu);
    int32_t x = 0, y = 0;
    CharCliCompassUnpackKnot(0x0005FFFF, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 5);
    // The high half 0xFFFE has to come back as -2, so each half is sign-extended when unpacked.
    CharCliCompassUnpackKnot(0xFFFE0003, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);
}

} // namespace

namespace {

TEST_F(CharSkillTest, FindByKeysNeverReturnsTheSameSkillTwice) {
    uint32_t index = 0, skill = 0;
    std::vector<uint32_t> found;
    // The loop only ends if index moves on after each hit; a search that returned the same skill
    // again would never finish.
    while (CharCliSkillFindByKeys(1, 1, &index, &skill)) {
        EXPECT_EQ(index, skill);
        found.push_back(skill);
    }
    EXPECT_EQ(found, (std::vector<uint32_t>{ALT_SKILL, WALK_SKILL, PLAIN_SKILL, PASSIVE_SKILL}));
    // When the search runs out, index and skill are both left at SKILLS, one past the last valid
    // id.
    EXPECT_EQ(index, SKILLS);
    EXPECT_EQ(skill, SKILLS);
    // The cursor is rewound, so this miss is due to the second key, which no record in the table
    // has, and not to an exhausted search.
    index = 0;
    EXPECT_FALSE(CharCliSkillFindByKeys(1, 2, &index, &skill));
}

} // namespace

namespace {

// Every request that needs no character, with the fields its message carries.
TEST_F(CharSkillTest, RequestsEncodeTheirFieldsByTheirDefinitions) {
    // No character is created here; the game map alone has to be enough for these requests.
    SetMap(MISSION_MAP_GAME);
    // words lists the integer fields in sending order. They need not equal the arguments:
    // CharCliSendViewAction takes only 9 but sends 9 and 1.
    const struct {
        void (*send)();
        uint32_t id;
        std::vector<uint32_t> words;
    } cases[] = {
        {[] { CharCliHeroSetAiMode(40, 2); }, 0x17, {40, 2}},
        {[] { CharCliHeroSetTarget(40, 41); }, 0x18, {40, 41}},
        {[] { CharCliHeroCancelCommand(40); }, 0x19, {40}},
        {[] { CharCliSkillBarSendHotKey(40, 7); }, 0x1b, {40, 7}},
        {[] { CharCliSendObserveFlag(1); }, 0x23, {1}},
        {[] { CharCliSendAgentCall(3, 40); }, 0x26, {3, 40}},
        {[] { CharCliWeaponSetSend(40, 1, 2); }, 0x2c, {40, 1, 2}},
        {[] { CharCliSendViewAction(9); }, 0x33, {9, 1}},
        {[] { CharCliWeaponSetSendSlot(3); }, 0x39, {3}},
        {[] { CharCliMapSendTravel(4); }, 0x4a, {4}},
        {[] { CharCliItemSendAction57(40, 1, 0x1234, 2); }, 0x57, {40, 1, 0x1234, 2}},
        {[] { CharCliSendAttribIncrease(5, 6); }, 0x5e, {5, 6}},
        {[] { CharCliTitleSendDisplay(12); }, 0x5f, {12}},
        {[] { CharCliTitleSendHide(); }, 0x60, {}},
        {[] { CharCliChallengeSendMark(77, 1); }, 0x16, {77, 1}},
        {[] { CharCliCharCreateSend(1, 2); }, 0x67, {1, 2}},
    };
    for (const auto& c : cases) {
        SendRecorder::sent.clear();
        c.send();
        ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{c.id})) << c.id;
        EXPECT_EQ(Words(SendRecorder::sent[0]), c.words) << c.id;
    }
    // A drawing carries its points as a byte field, which Words cannot show, so it is checked
    // apart from the table.
    SendRecorder::sent.clear();
    const int32_t xs[16] = {-1}, ys[16] = {5};
    CharCliCompassSendDrawing(3, 16, xs, ys);
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x32}));
    uint32_t first;
    // Copied out of the byte buffer instead of read through a cast pointer. The first knot is the
    // pair -1, 5, packed as in the compass test above.
    std::memcpy(&first, SendRecorder::sent[0].fields[2].b.data(), 4);
    EXPECT_EQ(first, 0x0005FFFFu);
    // 16 knots of 4 bytes each, so the whole list was sent.
    EXPECT_EQ(SendRecorder::sent[0].fields[2].b.size(), 64u);
}

} // namespace
