/*
 * Feeds server messages to the character client and checks what it keeps for buffs, heroes,
 * mercenaries and pets. The helpers build a Record by message id, Deliver hands it to the client,
 * and the CharCli getters then show the resulting state. Messages that do not fit the state are
 * checked through the captured log lines, and interface notices and outgoing requests through
 * their recorders. LogCapture::lines is shared and keeps growing, so it is cleared just before the
 * delivery under test.
 */
#include "game/char/chcli_test_util.h"

#include "game/char/chclipeer.h"
#include "const/const.h"
#include "game/mission/mscli_local.h"
#include "tests/const/const_writer.h"

using chclitest::CharCliFixture;
using chclitest::Record;
using svckit::LogCapture;
using svckit::NoticeRecorder;

namespace {

// Serves both 0x3f, which files the buff under the source agent, and 0x41, which files it under
// the target. The target comes first in the record, so BuffAdd(0x3f, 6, 5, 100, 9) is a buff on
// agent 5's source list. The fixed 7 is the value that the 0x43 extension records below repeat
// ahead of the buff id.
Record BuffAdd(uint32_t id, uint32_t target, uint32_t source, uint32_t skill, uint32_t buffId) {
    Record r(id);
    r.U32(target).U32(source).U32(skill).U32(7).U32(buffId);
    return r;
}

// The layout shared by the messages that carry just an agent and one value: the buff id for the
// removals 0x40 and 0x44, the new mode for 0x62, the target for 0x63.
Record AgentAndValue(uint32_t id, uint32_t agent, uint32_t value) {
    Record r(id);
    r.U32(agent).U32(value);
    return r;
}

// Puts a hero into the pool without activating it. A hero must be there before HeroActivateMsg for
// it can succeed.
Record HeroData(uint32_t hero, uint32_t level) {
    Record r(0x73);
    r.U32(hero).U32(level).U32(1).U32(2).U32(3).U32(4).U32(5).U32(0);
    return r;
}

// Ties a pooled hero to an agent. The 300 comes back as inventoryId, which lets a test tell this
// activation from a later one.
Record HeroActivateMsg(uint32_t hero, uint32_t agent) {
    Record r(0x72);
    r.U32(hero).U32(agent).U32(300).U32(1);
    return r;
}

Record PetAddMsg(uint32_t agent, uint32_t owner, const char16_t* name) {
    Record r(0xb3);
    r.U32(agent).U32(owner).Str(name, 32).U32(1).U32(2).U32(0);
    return r;
}

class CharBuffTest : public CharCliFixture {};

// The cases build on each other, so their order matters. Agent 5 has no buff state until the third
// case adds buff 9, and only after that can a wrong id produce the "is not on" line instead of "No
// BuffState". A null line marks a message that must be accepted without logging.
TEST_F(CharBuffTest, InconsistentBuffMessagesAreLoggedAndChangeNothing) {
    const struct {
        Record record;
        const char* line;
    } cases[] = {
        {AgentAndValue(0x40, 5, 9), "BuffSourceRemove (agent 5, buffId 9): No BuffState"},
        {AgentAndValue(0x44, 5, 9), "BuffTargetRemove (agent 5, buffId 9): No BuffState"},
        {BuffAdd(0x3f, 6, 5, 100, 9), nullptr},
        {BuffAdd(0x3f, 6, 5, 101, 9), "BuffSourceAdd (agent 5, skill 101): BuffId exists"},
        {AgentAndValue(0x40, 5, 8), "BuffSourceRemove (agent 5, buffId 8): BuffId is not on"},
        {BuffAdd(0x41, 6, 5, 100, 4), nullptr},
        {BuffAdd(0x41, 6, 5, 100, 4),
         "BuffTargetAdd (agent 6, skill 100, buffId 4): BuffId exists"},
    };
    for (const auto& c : cases) {
        LogCapture::lines.clear();
        Deliver(c.record);
        if (c.line)
            EXPECT_TRUE(LogCapture::Has(c.line)) << c.line;
        else
            EXPECT_TRUE(LogCapture::lines.empty());
    }
    // The enumerator moves index forward itself, so the second call with the same variable asks
    // for the next buff. Null there means that the duplicate with skill 101 was not stored beside
    // the first.
    uint32_t index = 0;
    const CharCliBuffSource* source = CharCliBuffEnumSource(5, &index);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->skill, 100u); // the first record stays
    EXPECT_EQ(CharCliBuffEnumSource(5, &index), nullptr);
}

// Follows buffs on agent 6 from adding to forgetting. Removing the last buff leaves an empty state
// behind, and just the 0xf9 message drops it; the two situations are told apart by their log
// lines.
TEST_F(CharBuffTest, TimedBuffsExtendAndRemovalKeepsTheEmptyState) {
    // Watching has to start before the removals are delivered, as they are counted further down.
    ui.Watch(UI_MSG_CHAR_BUFF_TARGET_REMOVE);
    Record timed(0x42);
    timed.U32(6).U32(100).U32(7).U32(12).F32(8.0f);
    Deliver(timed);
    Advance(3000);
    Record extend(0x43);
    extend.U32(6).U32(7).U32(12).F32(10.0f);
    Deliver(extend);
    uint32_t index = 0;
    const CharCliBuffTarget* buff = CharCliBuffEnumTarget(6, &index);
    ASSERT_NE(buff, nullptr);
    // An extension restarts the buff instead of adding to it: 8 seconds extended by 10 after 3000
    // ms gives a duration of 10, not 18 or 15, counted from the moment of the extension.
    EXPECT_EQ(buff->duration, 10.0f);
    EXPECT_EQ(buff->startTime, kStartMs + 3000);
    // A bound buff is never extended.
    Deliver(BuffAdd(0x41, 6, 5, 100, 13));
    Record extendBound(0x43);
    extendBound.U32(6).U32(7).U32(13).F32(10.0f);
    LogCapture::lines.clear();
    Deliver(extendBound);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    Deliver(AgentAndValue(0x44, 6, 12));
    Deliver(AgentAndValue(0x44, 6, 13));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_BUFF_TARGET_REMOVE).size(), 2u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_BUFF_TARGET_REMOVE)[0].value, 12u);
    LogCapture::lines.clear();
    // Buff 13 is already gone, yet the complaint is about the buff id and not about a missing
    // state, so the emptied state still exists.
    Deliver(AgentAndValue(0x44, 6, 13));
    EXPECT_TRUE(LogCapture::Has("BuffId is not on agent"));
    Record forget(0xf9);
    forget.U32(6);
    Deliver(forget);
    LogCapture::lines.clear();
    Deliver(AgentAndValue(0x44, 6, 13));
    EXPECT_TRUE(LogCapture::Has("No BuffState exists for agent"));
}

// A hero lives in two places: the pool record, found by hero id, and the active entry, found by
// agent or by position. Deactivation removes the entry but keeps the pool record with its agent
// set back to 0.
TEST_F(CharBuffTest, HeroesActivateOnceAndDeactivateWithTheRecord) {
    ui.Watch(UI_MSG_CHAR_HERO_DEACTIVATE, 4);
    Deliver(HeroData(5, 10));
    Deliver(HeroActivateMsg(5, 40));
    LogCapture::lines.clear();
    // The repeat carries inventory 999 and a last value of 2, so the check for 300 below shows
    // that a refused activation overwrites nothing.
    Record again(0x72);
    again.U32(5).U32(40).U32(999).U32(2);
    Deliver(again);
    EXPECT_TRUE(LogCapture::Has("Hero already activated"));
    EXPECT_EQ(CharCliHeroFindByAgent(40)->inventoryId, 300u);
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 40u);
    ASSERT_NE(CharCliHeroGetRecord(5), nullptr);
    EXPECT_EQ(CharCliHeroGetRecord(5)->agent, 40u);
    EXPECT_EQ(CharCliHeroGetRecord(6), nullptr);
    // This lookup goes by position and not by hero id: 0 finds hero 5, and 1 is already past the
    // end.
    ASSERT_NE(CharCliHeroFindEntry(0), nullptr);
    EXPECT_EQ(CharCliHeroFindEntry(0)->hero, 5u);
    EXPECT_EQ(CharCliHeroFindEntry(1), nullptr);

    // Agent value kind 37 levels the hero's pool record.
    Record level(0xa0);
    // The message names agent 40, not hero 5, so the client has to go from the agent to the active
    // hero and on to its pool record.
    level.U32(37).U32(40).U32(12);
    Deliver(level);
    EXPECT_EQ(CharCliHeroGetData(5)->level, 12u);

    Deliver(AgentAndValue(0x62, 40, 2));
    EXPECT_EQ(CharCliHeroFindByAgent(40)->aiMode, 2u);
    Record deactivate(0x75);
    deactivate.U32(40);
    Deliver(deactivate);
    const std::vector<svckit::Notice> notices = NoticeRecorder::Of(UI_MSG_CHAR_HERO_DEACTIVATE);
    ASSERT_EQ(notices.size(), 1u);
    // {hero, agent, inventory, aiMode} as they were just before the removal
    EXPECT_EQ(notices[0].words[0] & 0xFFFFFFFF, 5u);
    // Each notice word holds two of the 32-bit fields, so the low half of word 1 is the third
    // field, the inventory 300. The masks cut off the agent and the aiMode in the upper halves.
    EXPECT_EQ(notices[0].words[1] & 0xFFFFFFFF, 300u);
    EXPECT_EQ(CharCliHeroFindByAgent(40), nullptr);
    EXPECT_EQ(CharCliHeroGetData(5)->agent, 0u);

    // Activating a hero that is not in the pool is dropped with one line.
    LogCapture::lines.clear();
    // Hero 6 never had a 0x73 record. The count of 0 also confirms that hero 5's entry is gone.
    Deliver(HeroActivateMsg(6, 41));
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
}

// Sends the same name for hero 7 with mercenary 0 and for hero 8 with mercenary 9. Hero 7 must end
// up with an empty name.
TEST_F(CharBuffTest, MercenaryNamesAreKeptOnlyForMercenaries) {
    for (const uint32_t mercenary : {0u, 9u}) {
        Record r(0x74);
        r.U32(mercenary ? 8 : 7).U32(3).U32(1).U32(2).U32(3).U32(4).U32(5).U32(1);
        r.U32(mercenary);
        for (int i = 0; i < 10; ++i)
            r.U32(100 + i);
        r.Str(u"A mercenary named Bartholomew", 32);
        Deliver(r);
    }
    EXPECT_EQ(std::u16string(CharCliHeroGetData(7)->name), u"");
    // The stored name is cut to 19 characters, although the message allows up to 32.
    EXPECT_EQ(std::u16string(CharCliHeroGetData(8)->name), u"A mercenary named B");
    EXPECT_EQ(CharCliHeroGetData(8)->flags, 1u);
    // The loop sends 100 to 109, so the tenth value lands in the last colour.
    EXPECT_EQ(CharCliHeroGetData(8)->colors[4], 109u);
}

TEST_F(CharBuffTest, PetsOwnTheirNames) {
    Deliver(PetAddMsg(50, 40, u"Rex"));
    LogCapture::lines.clear();
    Deliver(PetAddMsg(50, 40, u"Rex"));
    EXPECT_TRUE(LogCapture::Has("PetAdd (agent 50, aiMode 0): Pet already added"));
    Record rename(0xb5);
    rename.U32(50).Str(u"Fang", 32);
    Deliver(rename);
    EXPECT_EQ(std::u16string(CharCliPetGet(50)->name), u"Fang");
    Deliver(AgentAndValue(0x63, 50, 77));
    EXPECT_EQ(CharCliPetGet(50)->target, 77u);
    Record forget(0xf9);
    forget.U32(50);
    LogCapture::lines.clear();
    // The same message that drops an agent's buff state also drops its pet, and an agent without
    // buffs must not cause a log line.
    Deliver(forget);
    EXPECT_EQ(CharCliPetGet(50), nullptr);
    EXPECT_TRUE(LogCapture::lines.empty());
}

} // namespace

namespace {

// The limit is exclusive: an agent id equal to CHAR_MAX_AGENT_ID is already refused. Each message
// that would create an entry must log exactly one line and leave nothing that the getters can
// find.
TEST_F(CharBuffTest, AgentIdsBeyondTheLimitMakeNoEntries) {
    constexpr uint32_t HUGE = CHAR_MAX_AGENT_ID;
    Record bar(0xdb);
    bar.U32(HUGE).List({1}, 8).List({0}, 8).U32(1);
    Record attribs(0x38);
    attribs.U32(HUGE).U32(1).U32(1);
    Record professions(0xb8);
    professions.U32(HUGE).U32(1).U32(2).U32(0);
    Record display(0xab);
    display.U32(HUGE).U32(1).U32(CHAR_CLASS_MONSTER_BASE + 1);
    // Hero 9 must be in the pool first. Otherwise its activation would be dropped for the missing
    // pool record, also with one line, and the agent limit would go untested.
    Deliver(HeroData(9, 1));
    const Record cases[] = {bar,
                            attribs,
                            professions,
                            AgentAndValue(0x9d, HUGE, 5),
                            BuffAdd(0x3f, 1, HUGE, 100, 1),
                            BuffAdd(0x41, HUGE, 1, 100, 1),
                            HeroActivateMsg(9, HUGE),
                            PetAddMsg(HUGE, 1, u"Rex"),
                            display};
    for (const Record& c : cases) {
        LogCapture::lines.clear();
        Deliver(c);
        EXPECT_EQ(LogCapture::lines.size(), 1u) << c.msg.Id();
    }
    EXPECT_FALSE(CharCliSkillBarExists(HUGE));
    // CHAR_PROFESSIONS is the answer for an agent without a profession record, so it must not be
    // used as an index.
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(HUGE), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliMoraleFind(HUGE), 0u);
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
    EXPECT_EQ(CharCliPetGet(HUGE), nullptr);
    EXPECT_FALSE(CharCliNpcHasDisplay(HUGE));
}

} // namespace

namespace {

TEST_F(CharBuffTest, MercenaryRequestsDisableTheHeroAndSendInOrder) {
    Deliver(HeroData(5, 10));
    MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
    CharCliMercenarySendAdd(5);
    EXPECT_EQ(CharCliHeroGetData(5)->flags & 1, 1u);
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    CharCliMercenarySendSet(5, 3);
    // The messages of both requests are compared as one list, so their order counts as well as
    // their number. The assertion also guards the indexing of sent[1] and sent[2] below.
    ASSERT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x22, 0x5d, 0x5d}));
    EXPECT_EQ(svckit::SendRecorder::sent[1].fields[1].u, 0u);
    EXPECT_EQ(svckit::SendRecorder::sent[2].fields[1].u, 4u);
}

} // namespace

namespace {

// What the local player wears, by equipment slot, as the item client would report it.
struct MercenaryTestWardrobe {
    static inline CharCliWornItem slots[9] = {};
    static inline bool inventory = true;
    // Without an inventory it returns false and leaves out untouched. With one, an empty or
    // out-of-range slot still returns true and yields a zeroed item.
    static bool Worn(uint32_t slot, CharCliWornItem* out) {
        if (!inventory)
            return false;
        *out = slot < 9 ? slots[slot] : CharCliWornItem{};
        return true;
    }
};

// A mercenary shows the player's armour (slots 2 to 6); a body costume the player shows covers
// all but the head with the costume set's parts for the player's profession, a shown hat
// costume the head. The sample constants give body set 1 (key 100) parts 100 + 10 * profession
// index + slot and hat set 1 (key 500) parts 500 + index.
TEST_F(CharBuffTest, MercenaryWearsThePlayersArmourAndShownCostumes) {
    const consttest::Bytes file = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    static CharCliPeerProcs peers;
    // Starts from the table in force, so just the worn-item query is replaced. The assignment is
    // separate from the static declaration because a static initialiser would run once only, even
    // if the test is repeated.
    peers = CharCliPeers();
    peers.itemGetPlayerWorn = MercenaryTestWardrobe::Worn;
    CharCliPeerInstall(&peers);
    // The second field becomes the low half of a hero part, the third the high half, and the
    // fourth the colour. Slot 3 (i = 1) thus gives part 1 << 16 | 0x301 with colour 0x41.
    for (uint32_t i = 0; i < 5; ++i)
        MercenaryTestWardrobe::slots[2 + i] = {20 + i, 0x300 + i, i, 0x40 + i};
    MercenaryTestWardrobe::slots[7] = {30, 100, 2, 0x77};
    MercenaryTestWardrobe::slots[8] = {31, 500, 1, 0x55};
    MercenaryTestWardrobe::inventory = true;

    // The wardrobe and the name belong to the local player, so player 2 has to be known and agent
    // 60 created as that player's controlled agent before a mercenary is dressed.
    MissionCliGetContext()->playerId = 2;
    Record data(0x59);
    data.U32(2).U32(60).U32(0).U32(0).U32(0).U32(0).Str(u"Quillmaker Jones", 32);
    Deliver(data);
    CreateAgent(60, CHAR_CLASS_PLAYER_BASE + 2, 100, 100);
    ASSERT_EQ(CharCliAgentGetControlled(), 60u);
    Record profession(0xb8);
    profession.U32(60).U32(3).U32(0).U32(0); // costume index 2
    Deliver(profession);
    Deliver(HeroData(5, 10));

    const uint32_t armour[5] = {0x300, 1u << 16 | 0x301, 2u << 16 | 0x302, 3u << 16 | 0x303,
                                4u << 16 | 0x304};
    // The body costume's third field, 2, in the high half. Entry 0 then expects 100 + 10 * 2 + 3 =
    // 123 in the low half. The entries 0, 1, 3 and 4 take costume parts 3, 1, 0 and 2, and entry 2
    // is the head.
    const uint32_t body = 2u << 16;
    const struct {
        const char* name;
        uint32_t mask;
        uint32_t parts[5], colors[5];
    } cases[] = {
        {"armour only",
         0x00,
         {armour[0], armour[1], armour[2], armour[3], armour[4]},
         {0x40, 0x41, 0x42, 0x43, 0x44}},
        {"body costume shown",
         0x10,
         {body | 123, body | 121, armour[2], body | 120, body | 122},
         {0x77, 0x77, 0x42, 0x77, 0x77}},
        {"hat costume shown",
         0x40,
         {armour[0], armour[1], 1u << 16 | 502, armour[3], armour[4]},
         {0x40, 0x41, 0x55, 0x43, 0x44}},
        {"both shown",
         0x50,
         {body | 123, body | 121, 1u << 16 | 502, body | 120, body | 122},
         {0x77, 0x77, 0x55, 0x77, 0x77}},
    };
    for (const auto& k : cases) {
        Record mask(0xf0);
        mask.U32(k.mask).U32(0xFF);
        Deliver(mask);
        // The hero stays mercenary 9 from the first case on, so the later cases also show that the
        // look follows the new mask without being cleared to 0 in between.
        CharCliHeroSetMercenary(5, 9);
        const CharCliHeroData* hero = CharCliHeroGetData(5);
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->mercenary, 9u);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(hero->parts[i], k.parts[i]) << k.name << " part " << i;
            EXPECT_EQ(hero->colors[i], k.colors[i]) << k.name << " colour " << i;
        }
        EXPECT_EQ(std::u16string(hero->name), u"Quillmaker Jones") << k.name;
    }
    // A costume that keys no set leaves the armour; without an inventory nothing is dressed.
    MercenaryTestWardrobe::slots[7].fileId = 0x999;
    // The mask is still 0x50 from the last case, so the body costume counts as shown and only its
    // unknown key 0x999 brings the armour back.
    CharCliHeroSetMercenary(5, 0);
    CharCliHeroSetMercenary(5, 9);
    EXPECT_EQ(CharCliHeroGetData(5)->parts[0], armour[0]);
    MercenaryTestWardrobe::inventory = false;
    CharCliHeroSetMercenary(5, 0);
    CharCliHeroSetMercenary(5, 9);
    // The call before this had filled entry 0 with armour, so 0 shows that old parts do not
    // survive when the inventory is missing.
    EXPECT_EQ(CharCliHeroGetData(5)->parts[0], 0u);
    // Creating the mercenary fills the entries as well: the player's look from the views, then
    // what the player wears.
    MercenaryTestWardrobe::inventory = true;
    m_views.compositeGetSummary = [](uint32_t* summary) {
        *summary = 0x1234;
        return true;
    };
    CharCliViewInstall(&m_views);
    CharCliHeroSetMercenary(5, 0);
    CharCliMercenarySendSet(5, 2);
    const CharCliHeroData* created = CharCliHeroGetData(5);
    EXPECT_EQ(created->mercenary, 0x1234u);
    // Slot 7 still holds the unknown key, so these four entries show armour, while the hat in slot
    // 8 still covers entry 2.
    for (uint32_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(created->parts[i], armour[i]) << "part " << i;
        EXPECT_EQ(created->colors[i], 0x40 + i) << "colour " << i;
    }
    EXPECT_EQ(created->parts[2], 1u << 16 | 502) << "the hat still shows";
    EXPECT_EQ(std::u16string(created->name), u"Quillmaker Jones");
    // Undoes the installed wardrobe and the loaded sample constants, so that later tests in the
    // same process do not see them.
    CharCliPeerReset();
    ConstUnload();
}

} // namespace

TEST_F(CharBuffTest, AHerosModelWordsAreTheTwoWordsAfterItsTwoBytes) {
    // 0x73: hero, level, value1 (profession), value2, then the two model words.
    Record add(0x73);
    // The two model words differ from each other and from the neighbouring values, so a swap or an
    // offset of one field would show.
    add.U32(7).U32(20).U32(3).U32(9).U32(0x11223344).U32(0x55667788).U32(1).U32(0);
    Deliver(add);
    const CharCliHeroData* data = CharCliHeroGetData(7);
    ASSERT_NE(data, nullptr);
    uint32_t words[2] = {};
    CharCliHeroGetModelWords(*data, words);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x55667788u);
}
