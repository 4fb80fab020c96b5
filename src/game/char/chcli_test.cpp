/*
 * Feeds the character client server messages and agent notices, then checks what the getters
 * answer, what the shared context holds and which lines reach the view log and the captured log.
 * Small builders make the messages that several tests send. Both logs gather lines until emptied,
 * so tests clear them after set-up and before the step they judge: TakeViews for view calls,
 * LogCapture::lines for complaints. Tests that install peer procedures or load constants take them
 * out again before they end.
 */
#include "game/char/chcli_test_util.h"

#include <cmath>

#include "game/char/chclipeer.h"
#include "const/const.h"
#include "tests/const/const_writer.h"

using chclitest::CharCliFixture;
using chclitest::Record;

namespace {

constexpr uint32_t NPC = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t PLAYER = CHAR_CLASS_PLAYER_BASE;

// The record carries the bare index, while agents name the class with its base added: index 4 is
// class id NPC + 4, printed as 0x20000004 in the view log. Flags are the sixth word and the
// default level the eighth.
Record NpcClass(uint32_t index, uint32_t flags, uint32_t defaultLevel, const char16_t* name) {
    Record r(0x56);
    r.U32(index)
        .U32(1000 + index)
        .U32(0)
        .U32(0x64000000)
        .U32(0)
        .U32(flags)
        .U32(3)
        .U32(defaultLevel);
    r.Str(name, 8);
    return r;
}

Record AgentValue(uint32_t kind, uint32_t agent, uint32_t value) {
    Record r(0xa0);
    r.U32(kind).U32(agent).U32(value);
    return r;
}

Record AgentValueFrom(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
    Record r(0xa1);
    r.U32(kind).U32(agent).U32(source).U32(value);
    return r;
}

Record FloatValueFrom(uint32_t kind, uint32_t agent, uint32_t source, float value) {
    Record r(0xa4);
    r.U32(kind).U32(agent).U32(source).F32(value);
    return r;
}

// Fifteen words follow whatever count says, so a test can make the count alone wrong and leave the
// message's length as it was.
Record Mannequin(uint32_t count) {
    Record r(0x87);
    r.U32(1).U32(0x1234).U32(count);
    for (uint32_t i = 0; i < 15; ++i)
        r.U32(i + 1);
    return r;
}

Record Speech(uint32_t agent, uint32_t fileId) {
    Record r(0xaa);
    r.U32(agent).U32(fileId);
    return r;
}

class CharCliTest : public CharCliFixture {};

// Player ids reach the getters from the wire and from UI payloads: one with a class base in its
// top bits names no player, and every getter answers none with a log line.
TEST_F(CharCliTest, GettersAnswerNoneForAnIdThatNamesNoPlayer) {
    // PLAYER + 5 is the close miss: it is a player's class id, while these getters take the bare
    // 5.
    for (uint32_t id : {0x10000000u, PLAYER + 5, NPC, 0xFFFFFFFFu}) {
        svckit::LogCapture::lines.clear();
        EXPECT_EQ(CharCliPlayerGetAgent(id), 0u) << id;
        // The data getter differs from the other three: it hands back a zero record instead of
        // null, so callers may read fields without a check.
        const CharCliClassRecord* data = CharCliPlayerGetData(id);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->flags, 0u);
        EXPECT_EQ(CharCliPlayerGetName(id), nullptr);
        EXPECT_EQ(CharCliPlayerGetCharName(id), nullptr);
        EXPECT_EQ(svckit::LogCapture::lines.size(), 4u);
        EXPECT_TRUE(svckit::LogCapture::Has("is no player id"));
    }
    EXPECT_EQ(Ctx()->players.Count(), 0u);
    // A class id of no known kind has the zero record.
    svckit::LogCapture::lines.clear();
    EXPECT_EQ(CharCliCharacterGetData(0x50000001)->flags, 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("of no known kind"));
}

TEST_F(CharCliTest, PlayerTableGrowsZeroedAndCapsHostileIds) {
    // Asking for the agent grows the table to the id plus one, so id 5 gives 6 zeroed entries, and
    // agent 0 means none.
    EXPECT_EQ(CharCliPlayerGetAgent(5), 0u);
    EXPECT_EQ(Ctx()->players.Count(), 6u);
    EXPECT_EQ(CharCliPlayerGetCharName(5), nullptr);
    // Lookups that do not grow answer null beyond the table.
    EXPECT_EQ(CharCliPlayerGetName(9), nullptr);
    EXPECT_EQ(Ctx()->players.Count(), 6u);

    svckit::LogCapture::lines.clear();
    Record huge(0x58);
    // 0x0FFFFFFF has its top four bits clear, so the test for a class base lets it pass and the
    // size cap has to stop it. Growing to it would take 0x10000000 entries, over 268 million.
    huge.U32(0x0FFFFFFF).Str(u"Hostile", 32);
    Deliver(huge);
    EXPECT_EQ(Ctx()->players.Count(), 6u);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 1u);
}

TEST_F(CharCliTest, PlayerNameWithMarkupWordsIsKept) {
    // Words below 10 are coded-text markup: the name is kept as sent and its display name is
    // still a well-formed coded text.
    const char16_t name[] = {u'A', u'l', 1, u'd', 0};
    Record bad(0x58);
    bad.U32(3).Str(name, 32);
    Deliver(bad);
    ASSERT_NE(CharCliPlayerGetCharName(3), nullptr);
    EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(3)), std::u16string(name));
    ASSERT_NE(CharCliPlayerGetName(3), nullptr);
    EXPECT_TRUE(TextValidateCoded(CharCliPlayerGetName(3)));
    EXPECT_TRUE(svckit::LogCapture::Has("shown as blanks"));
}

TEST(CharAppearanceTest, FieldsPackAndUnpack) {
    // 33 is 100001 in binary; the mask of five bits leaves 1, and field 0 starts at bit 15.
    EXPECT_EQ(CharCliAppearanceMake(0, 33), 1u << 15); // five bits only
    const uint32_t word = CharCliAppearanceMake(3, 7) | CharCliAppearanceMake(6, 1) |
                          CharCliAppearanceMake(4, 3) | CharCliAppearanceMake(2, 63);
    // Field 3 puts 7 at bit 20 (0x00700000), field 6 is the lowest bit, and the two bits of field
    // 4 with the six of field 2 fill the top byte. No bits overlap, so the words can be joined
    // with a plain or.
    EXPECT_EQ(word, 0xFF700001u);
    EXPECT_EQ(CharCliAppearanceGet(3, word), 7u);
    EXPECT_EQ(CharCliAppearanceGet(6, word), 1u);
    EXPECT_EQ(CharCliAppearanceGet(5, word), 0u);
}

TEST_F(CharCliTest, PlayerNamesSurviveRemovalAndSearchIsExact) {
    Record name(0x58);
    name.U32(3).Str(u"Alda Vorn", 32);
    Deliver(name);
    Record data(0x59);
    // The primary profession has no field of its own: bits 20 and up of 0x00501234 hold 5. The 2
    // that follows the appearance is the secondary profession.
    data.U32(4).U32(0).U32(0x00501234).U32(2).U32(CHAR_PLAYER_FLAG_PVP).U32(99).Str(u"Bren", 32);
    Deliver(data);

    EXPECT_EQ(CharCliPlayerFindByCharName(u"Alda Vorn"), 3u);
    EXPECT_EQ(CharCliPlayerFindByCharName(u"alda vorn"), 0u);
    EXPECT_EQ(CharCliPlayerFindByCharName(nullptr), 0u);
    const CharCliClassRecord* record = CharCliPlayerGetData(4);
    EXPECT_EQ(record->appearance, 0x00501234u);
    EXPECT_EQ(record->primary, 5u); // from the appearance's profession field
    EXPECT_EQ(record->secondary, 2u);
    // The message sent only the PVP flag; the client adds CHAR_PLAYER_FLAG_DATA itself when it
    // stores the record.
    EXPECT_EQ(record->flags, CHAR_PLAYER_FLAG_PVP | CHAR_PLAYER_FLAG_DATA);

    // After a removal the agent reads 0 while both names stay, so text that still refers to the
    // player can be shown.
    Record remove(0x5a);
    remove.U32(3);
    Deliver(remove);
    ASSERT_NE(CharCliPlayerGetCharName(3), nullptr);
    EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(3)), u"Alda Vorn");
    EXPECT_NE(CharCliPlayerGetName(3), nullptr);
    EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
}

TEST_F(CharCliTest, PlayerLinksMoveBetweenRecords) {
    // Record 7 gathers members 1, 2, 3 in that order. Moving player 1 to record 8 puts 3 into slot
    // 0 and leaves 3, 2, so a member's index is not stable across a move.
    for (uint32_t id : {1u, 2u, 3u}) {
        Record link(0xb2);
        link.U32(id).U32(7);
        Deliver(link);
    }
    Record move(0xb2);
    move.U32(1).U32(8);
    Deliver(move);
    CharCliPlayerLinkView view;
    ASSERT_TRUE(CharCliPlayerGetLinkRecord(7, &view));
    // The last member takes the removed member's place.
    ASSERT_EQ(view.memberCount, 2u);
    EXPECT_EQ(view.members[0], 3u);
    EXPECT_EQ(view.members[1], 2u);
    ASSERT_TRUE(CharCliPlayerGetLinkedRecord(1, &view));
    EXPECT_EQ(view.memberCount, 1u);
    EXPECT_EQ(view.members[0], 1u);
}

TEST_F(CharCliTest, AccountNameOutOfOrderIsDroppedWithOneLine) {
    svckit::LogCapture::lines.clear();
    Record values(0x33);
    for (int i = 0; i < 6; ++i)
        values.U32(i);
    Deliver(values);
    EXPECT_EQ(CharCliGetAcctNameData(), nullptr);
    Record create(0x31);
    create.Str(u"Account", 32);
    for (int i = 0; i < 6; ++i)
        create.U32(10 + i);
    Deliver(create);
    // Three messages leave two log lines: one for the values that came before any account name
    // existed, and one for this second create.
    Deliver(create);
    ASSERT_NE(CharCliGetAcctNameData(), nullptr);
    EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Account");
    EXPECT_EQ(CharCliGetAcctNameData()->values[5], 15u);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 2u);
}

TEST_F(CharCliTest, NpcAgentCreatesItsViewAndReportsItsClass) {
    Deliver(NpcClass(4, 0x20 | 0x1000, 17, u"Ogre"));
    Record composite(0x57);
    composite.U32(4).List({71, 72, 73}, 8);
    Deliver(composite);
    CreateAgent(30, NPC + 4, 100, 100);
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"npcView 30 0x20000004"}));

    CharClient::CChar* character = CharCliCharFind(30);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->m_flags,
              uint32_t(CharClient::CChar::FLAG_NPC_SIDE_B | CharClient::CChar::FLAG_NEVER_TURN));
    // Without a level of its own the agent shows its class's default level.
    EXPECT_EQ(CharCliAgentGetLevel(30), 17u);
    // Kind 36 stores a level for this one agent, and from then on it wins over the class default:
    // 17 becomes 22.
    Deliver(AgentValue(36, 30, 22));
    EXPECT_EQ(CharCliAgentGetLevel(30), 22u);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(30)), u"Ogre");

    // Composite part 1 is hidden (agent value kind 13 stores the mask).
    Deliver(AgentValue(13, 30, 0x2));
    // The enumeration keeps its place in index, which has to start at 0. Mask 0x2 has bit 1 set,
    // so the second part, 72, is passed over and 71 and 73 remain.
    uint32_t index = 0, id = 0;
    std::vector<uint32_t> ids;
    while (CharCliCharacterEnumCompositeData(30, &index, &id))
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{71, 73}));

    DestroyAgent(30);
    EXPECT_EQ(CharCliCharFind(30), nullptr);
    EXPECT_EQ(Ctx()->chars.Count(), 0u);
}

TEST_F(CharCliTest, AgentOfAnUnknownClassKindReadsAsNoClass) {
    // The class id of a character agent is the server's word; only its base says the kind.
    CreateAgent(31, 0x40000007, 100, 100);
    ASSERT_NE(CharCliCharFind(31), nullptr);
    svckit::LogCapture::lines.clear();
    EXPECT_EQ(CharCliAgentGetCharacterData(31)->flags, 0u);
    EXPECT_EQ(CharCliAgentGetClassData(31)->modelFile, 0u);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 2u);
    // Not the name of the player whose id the low bits happen to hold.
    Record player(0x58);
    player.U32(7).Str(u"Seventh", 32);
    Deliver(player);
    EXPECT_EQ(CharCliAgentGetName(31), nullptr);
    DestroyAgent(31);
}

TEST_F(CharCliTest, AllegianceFollowsTokensAndClassFlags) {
    Deliver(NpcClass(1, 0x10, 1, u"A"));
    Deliver(NpcClass(2, 0x200, 1, u"B"));
    Deliver(NpcClass(3, 0x100, 1, u"C"));
    Deliver(NpcClass(4, 0, 1, u"D"));
    // Record 0xf3 gives the client its own team token, 5, against which an agent's team is judged.
    Record token(0xf3);
    token.U32(5);
    Deliver(token);
    CreateAgent(10, NPC + 1, 10, 10, 5);
    CreateAgent(11, NPC + 2, 20, 10, 5);
    CreateAgent(12, NPC + 3, 30, 10, 5);
    CreateAgent(13, NPC + 4, 40, 10, 5);
    CreateAgent(14, NPC + 1, 50, 10, CHAR_TEAM_TOKEN_SPECIAL);
    CreateAgent(15, NPC + 1, 60, 10, 9);
    CreateAgent(16, PLAYER + 2, 70, 10, 5);
    CreateAgent(17, NPC + 4, 80, 10, 0x6E6F6E63);  // "nonc"
    CreateAgent(18, NPC + 4, 90, 10, 0x6E6F6E6E);  // "nonn"
    CreateAgent(19, NPC + 4, 100, 10, 0x6E6F6E64); // "nond": an ordinary foreign team
    // On the own team the class flag decides: 0x10 gives 1, 0x200 gives 6, 0x100 gives 5 and no
    // flag gives 4. Agents 10, 14 and 15 share class 1, so their codes 1, 2 and 3 differ through
    // the team token alone.
    const struct {
        uint32_t agent, code;
    } cases[] = {{10, 1}, {11, 6}, {12, 5}, {13, 4}, {14, 2},
                 {15, 3}, {16, 1}, {17, 6}, {18, 6}, {19, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(CharCliAgentUpdateView(c.agent), c.code) << c.agent;
    EXPECT_FALSE(CharCliAllegianceIsFriendly(3));
    EXPECT_TRUE(CharCliAllegianceIsFriendly(2));
}

TEST_F(CharCliTest, NpcDisplayNamesItsClassRecord) {
    Deliver(NpcClass(1, 0x100, 1, u"A"));
    Deliver(NpcClass(2, 0x4400, 1, u"B"));
    CharCliOnNpcDisplay(50, 1, NPC + 2);
    CharCliOnNpcDisplay(51, 1, NPC + 1);
    CharCliOnNpcDisplay(52, 1, PLAYER + 1); // names no NPC class
    CharCliOnNpcDisplay(53, 1, NPC + 9);    // an NPC class never sent
    // Agents 52 and 53 have a display whose class cannot be found, which costs a log line each.
    // Agent 54 never got a display; that is an ordinary null and stays silent.
    const struct {
        uint32_t agent;
        bool found;
        uint32_t flags;
        size_t logLines;
    } cases[] = {{50, true, 0x4400, 0}, {51, true, 0x100, 0}, {52, false, 0, 1},
                 {53, false, 0, 1},     {54, false, 0, 0}};
    for (const auto& c : cases) {
        svckit::LogCapture::lines.clear();
        const CharCliClassRecord* record = CharCliNpcGetDisplay(c.agent);
        ASSERT_EQ(record != nullptr, c.found) << c.agent;
        EXPECT_EQ(record ? record->flags : 0u, c.flags) << c.agent;
        EXPECT_EQ(svckit::LogCapture::lines.size(), c.logLines) << c.agent;
    }
}

TEST_F(CharCliTest, StagedActionUsesTheFirstSetWordAndClearsAll) {
    // Kinds 23, 25 and 26 stage a word, and kind 22 sends the action. Kind 26 wins, its 6 going
    // out with action7, although it was neither first nor last to arrive: the client's own order
    // of checking decides, not the order of the messages.
    Deliver(AgentValue(25, 40, 5));
    Deliver(AgentValue(26, 40, 6));
    Deliver(AgentValue(23, 40, 3));
    TakeViews();
    Deliver(AgentValue(22, 40, 99));
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"action7 40 99 6 0"}));
    for (uint32_t word : Ctx()->staging)
        EXPECT_EQ(word, 0u);
    Deliver(AgentValue(22, 40, 98));
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"action5 40 98 0 0"}));
}

TEST_F(CharCliTest, PendingFloatSourceIsPassedOnceThenCleared) {
    // Kind 10 stores 77 for the agent until the next float value takes it. It comes out as the
    // fifth number of barTarget: 77 for the first value, 0 for the second.
    Deliver(AgentValue(10, 41, 77));
    TakeViews();
    Deliver(FloatValueFrom(55, 41, 8, 0.5f));
    Deliver(FloatValueFrom(55, 41, 8, 0.25f));
    EXPECT_EQ(TakeViews(),
              (std::vector<std::string>{"barTarget 41 8 1 0.5 77 0", "barTarget 41 8 1 0.25 0 0"}));
}

TEST_F(CharCliTest, SourceAgentIsTheOnlyDifferenceOfTheTwoValueForms) {
    Deliver(AgentValue(50, 42, 9));
    Deliver(AgentValueFrom(50, 42, 43, 9));
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"action21 42 0 9 0", "action21 42 43 9 0"}));
}

TEST_F(CharCliTest, DeadAgentPoolsStayEmptyAndMaxChangesWithoutShift) {
    Deliver(AgentValue(41, 44, 100));
    Record dead(0xf1);
    dead.U32(44).U32(CHAR_STATUS_DEAD);
    Deliver(dead);
    for (uint32_t pool = 0; pool < 3; ++pool)
        EXPECT_EQ(CharCliAgentGetPoolValue(44, pool), 0.0f);
    // Raising the maximum from 100 to 480 must not carry the value with it: a dead agent's pool
    // stays at 0.
    Deliver(AgentValue(41, 44, 480));
    const CharCliPoolRecord& record = Ctx()->poolRecords[44];
    EXPECT_EQ(record.pools[CHAR_POOL_A].max, 480.0f);
    EXPECT_EQ(record.pools[CHAR_POOL_A].value, 0.0f);
    EXPECT_EQ(record.pools[CHAR_POOL_B].value, 0.0f);
    EXPECT_EQ(record.flags, CHAR_STATUS_DEAD);
}

TEST_F(CharCliTest, HostileAgentValuesAreDroppedWithOneLine) {
    const struct {
        Record record;
        const char* what;
    } cases[] = {
        {AgentValue(41, 45, 0), "zero maximum"},
        {AgentValue(0, CHAR_MAX_AGENT_ID, 1), "agent beyond the table"},
        {AgentValueFrom(14, 45, 5, 1), "composite part 5"},
        {FloatValueFrom(33, 45, 0, 1.5f), "fraction above 1"},
        {FloatValueFrom(34, 45, 0, NAN), "not a number"},
        {Speech(45, 0), "speech of file 0"},
        {Speech(45, 0xFFFFFFFF), "speech of a file beyond the encodable ids"},
        {Mannequin(6), "mannequin of six parts in room for five"},
    };
    for (const auto& c : cases) {
        svckit::LogCapture::lines.clear();
        Deliver(c.record);
        EXPECT_EQ(svckit::LogCapture::lines.size(), 1u) << c.what;
    }
    // Agent 45 is the highest id that may be stored, which allows 46 entries at most; the value
    // sent for CHAR_MAX_AGENT_ID must not have grown either table.
    EXPECT_LE(Ctx()->agents.Count(), 46u);
    EXPECT_LE(Ctx()->poolRecords.Count(), 46u);
}

// An infinite float value is dropped with one line before it reaches a pool or a view, but for
// the cast time of no skill (kind 61, +infinity).
TEST_F(CharCliTest, InfiniteFloatValuesAreDroppedButTheCastTimeOfNoSkill) {
    // Sets a maximum and a fraction first, so that the loop compares against pools already in use.
    // Agent 45 is never created, since these values are kept by agent id.
    Deliver(AgentValue(41, 45, 480));
    Deliver(FloatValueFrom(33, 45, 0, 0.5f));
    TakeViews();
    const CharCliPoolRecord before = Ctx()->poolRecords[45];
    for (uint32_t kind : {16u, 17u, 33u, 34u, 43u, 44u, 52u, 53u, 55u, 56u, 61u, 62u, 63u}) {
        for (float v : {INFINITY, -INFINITY}) {
            // Only +infinity is let through for kind 61; -infinity is still sent and must be
            // refused.
            if (kind == 61 && v > 0)
                continue;
            svckit::LogCapture::lines.clear();
            Deliver(FloatValueFrom(kind, 45, 0, v));
            EXPECT_EQ(svckit::LogCapture::lines.size(), 1u) << kind << " " << v;
            EXPECT_EQ(TakeViews(), std::vector<std::string>{}) << kind << " " << v;
            const CharCliPoolRecord& now = Ctx()->poolRecords[45];
            for (uint32_t pool = 0; pool < 3; ++pool) {
                EXPECT_EQ(now.pools[pool].value, before.pools[pool].value) << kind << " " << v;
                EXPECT_EQ(now.pools[pool].rate, before.pools[pool].rate) << kind << " " << v;
            }
        }
    }
    svckit::LogCapture::lines.clear();
    Deliver(FloatValueFrom(61, 45, 0, INFINITY));
    EXPECT_TRUE(svckit::LogCapture::lines.empty());
    EXPECT_EQ(TakeViews(), std::vector<std::string>{"action24 45 inf"});
}

TEST_F(CharCliTest, AgentNameRepeatsNothingAndEmptyNameIsKept) {
    CharCliOnNpcDisplay(50, 1, NPC + 1);
    Record name(0x9c);
    name.U32(50).Str(u"", 32);
    Deliver(name);
    ASSERT_NE(CharCliAgentGetName(50), nullptr);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(50)), u"");
    Record remove(0x3e);
    remove.U32(50);
    Deliver(remove);
    EXPECT_FALSE(CharCliNpcHasDisplay(50));
    EXPECT_EQ(Ctx()->agents[50].name, nullptr);
}

TEST_F(CharCliTest, EquipmentDrivesTheViewsAndTheCarriedBundle) {
    Deliver(NpcClass(1, 0, 1, u"N"));
    CreateAgent(60, NPC + 1, 10, 10);
    TakeViews();
    Record equip(0x6e);
    equip.U32(60);
    // The message carries a word for each slot, and empty slots reach the view too, which is why
    // one filled slot gives nine calls.
    for (uint32_t i = 0; i < CHAR_EQUIP_SLOTS; ++i)
        equip.U32(i == 3 ? 500 : 0);
    Deliver(equip);
    std::vector<std::string> views = TakeViews();
    ASSERT_EQ(views.size(), 9u);
    // Server slot 3 shows in visual slot 5.
    EXPECT_EQ(views[3], "action9 60 5 500 0");
    EXPECT_EQ(CharCliAgentGetProp(60, 5), 500u);
    EXPECT_EQ(CharCliAgentGetCarriedBundle(60), 0u);

    svckit::LogCapture::lines.clear();
    Record slot(0x6f);
    // Nine views came from slots 0 to 8, so slot 9 is the first one out of range and the message
    // is dropped with a line.
    slot.U32(60).U32(9).U32(1);
    Deliver(slot);
    EXPECT_EQ(svckit::LogCapture::lines.size(), 1u);
}

TEST_F(CharCliTest, ControlledPlayerBindsThroughTheTakeControlNotice) {
    Record token(0xf3);
    token.U32(5);
    Deliver(token);
    CreateAgent(70, PLAYER + 2, 10, 10, 5);
    TakeViews();
    AgentNotify notify{};
    notify.code = AGENT_NOTIFY_MESSAGE;
    notify.agentId = 70;
    notify.param = 1;
    // The notice is handed straight to the character, in place of the agent layer. The player id
    // is the class id without its base: PLAYER + 2 gives 2.
    CharCliCharFind(70)->OnNotify(notify);
    EXPECT_EQ(CharCliGetControlledChar(), CharCliCharFind(70));
    EXPECT_EQ(Ctx()->ownPlayerId, 2u);
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"controlled 70"}));
    // The pointer to the controlled character must go with its agent, or it would point at a
    // destroyed character.
    DestroyAgent(70);
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
}

// The server hands control to an agent that is not a player character (the player's own create
// was refused, its id taken): the map would wait for the player's character for ever, so the
// game connection ends.
TEST_F(CharCliTest, ControlOfAnAgentThatIsNoPlayerEndsTheGame) {
    Deliver(NpcClass(1, 0, 1, u"N"));
    CreateAgent(71, NPC + 1, 10, 10);
    svckit::GcRecorder::calls.clear();
    AgentNotify notify{};
    notify.code = AGENT_NOTIFY_MESSAGE;
    notify.agentId = 71;
    notify.param = 3;
    CharCliCharFind(71)->OnNotify(notify);
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(svckit::GcRecorder::calls, (std::vector<std::string>{"end game 5"}));
    EXPECT_TRUE(svckit::LogCapture::Has("the game is left"));
}

// A new own character enters: the map's objectives belong to the map left behind.
TEST_F(CharCliTest, NewOwnCharacterNoticeEmptiesTheObjectives) {
    Record objective(0xbc);
    objective.U32(2).U32(0).Str(u"\x0105", 128);
    Deliver(objective);
    CreateAgent(70, PLAYER + 2, 10, 10);
    const char16_t* text = nullptr;
    uint32_t flags = 0;
    // Proves that the objective was stored; without this the checks after the notice would also
    // pass on a list that was never filled.
    ASSERT_TRUE(CharCliObjectiveGetInfo(2, &text, &flags));
    AgentNotify notify{};
    notify.code = AGENT_NOTIFY_MESSAGE;
    notify.agentId = 70;
    notify.param = 2;
    CharCliCharFind(70)->OnNotify(notify);
    uint32_t index = 0;
    EXPECT_EQ(CharCliObjectiveEnum(&index), -1);
    EXPECT_FALSE(CharCliObjectiveGetInfo(2, &text, &flags));
}

TEST_F(CharCliTest, ResetEmptiesTheGameDataButKeepsStagingWord25) {
    Deliver(NpcClass(1, 0, 1, u"N"));
    Deliver(AgentValue(25, 1, 7));
    Deliver(AgentValue(24, 1, 8));
    Record name(0x58);
    name.U32(2).Str(u"P", 32);
    Deliver(name);
    CharCliReset();
    EXPECT_EQ(Ctx()->npcClasses.Count(), 0u);
    EXPECT_EQ(Ctx()->players.Count(), 0u);
    // Kind 25 lands in staging[2] and kind 24 in staging[1]. Both were set and only the first
    // outlives the reset, so the staging words cannot be cleared as one block.
    EXPECT_EQ(Ctx()->staging[2], 7u);
    EXPECT_EQ(Ctx()->staging[1], 0u);
    // Infinity equals no finite coordinate, so the first real position after a reset always
    // differs from the last reported one.
    EXPECT_TRUE(std::isinf(Ctx()->lastReportedPosition.x));
}

} // namespace

namespace {

TEST_F(CharCliTest, BundleInTheWeaponSlotIsAnnouncedAndDropped) {
    static CharCliPeerProcs peers;
    // Assigned apart from the declaration, since a static's initialiser runs once while the test
    // may be repeated in one process.
    peers = CharCliPeers();
    peers.itemGetType = [](uint32_t item, uint32_t* type) {
        *type = item == 500 ? CHAR_ITEM_TYPE_BUNDLE : 2;
        return true;
    };
    CharCliPeerInstall(&peers);
    ui.Watch(UI_MSG_CHAR_BUNDLE_EQUIPPED, 2);
    ui.Watch(UI_MSG_CHAR_BUNDLE_DROPPED, 1);
    Deliver(NpcClass(1, 0, 1, u"N"));
    CreateAgent(61, NPC + 1, 10, 10);
    // 500 is a bundle and 501 is not, so putting 501 in the same slot ends the carrying and raises
    // the dropped notice.
    for (const uint32_t item : {500u, 501u}) {
        Record weapons(0x6d);
        weapons.U32(61).U32(item).U32(0);
        Deliver(weapons);
        if (item == 500) {
            EXPECT_EQ(CharCliAgentGetCarriedBundle(61), 500u);
        }
    }
    // Undone before the ASSERT, which leaves the test at once when it fails and would let these
    // peers reach later tests.
    CharCliPeerReset();
    ASSERT_EQ(svckit::NoticeRecorder::notices.size(), 2u);
    EXPECT_EQ(svckit::NoticeRecorder::notices[0].id, uint32_t(UI_MSG_CHAR_BUNDLE_EQUIPPED));
    EXPECT_EQ(svckit::NoticeRecorder::notices[0].words, (std::vector<uintptr_t>{61, 500}));
    EXPECT_EQ(svckit::NoticeRecorder::notices[1].id, uint32_t(UI_MSG_CHAR_BUNDLE_DROPPED));
    EXPECT_EQ(CharCliAgentGetCarriedBundle(61), 0u);
}

// A costume worn in the hat slot starts its aura; taking it off (or another hat without one)
// removes it. The sample constants give hat set 2 aura 41 and parts 600 + profession index.
TEST_F(CharCliTest, CostumeAurasFollowTheWornHat) {
    const consttest::Bytes file = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    static CharCliPeerProcs peers;
    peers = CharCliPeers();
    // Item 70 resolves to file 600, the hat part for profession index 0; item 71 resolves to a hat
    // without an aura, and 0 is the empty slot.
    peers.itemGetFileId = [](uint32_t item) { return item == 70 ? 600u : item == 71 ? 500u : 0u; };
    CharCliPeerInstall(&peers);
    Deliver(NpcClass(1, 0, 1, u"N"));
    CreateAgent(61, NPC + 1, 10, 10);
    TakeViews();
    for (const uint32_t item : {70u, 71u, 0u}) {
        Record slot(0x6f);
        slot.U32(61).U32(8).U32(item);
        Deliver(slot);
    }
    CharCliPeerReset();
    ConstUnload();
    // The last number of effect0 is 1 to start the aura and 0 to end it, and it goes out ahead of
    // the slot's own action. Emptying the slot gives action27 instead of action9, without another
    // effect line, as the aura already ended with item 71.
    EXPECT_EQ(TakeViews(), (std::vector<std::string>{"effect0 61 41 1", "action9 61 8 70 0",
                                                     "effect0 61 41 0", "action9 61 8 71 0",
                                                     "action27 61 8 0 0"}));
}

} // namespace
