#include "ui/game/party/ptaddhero.h"

#include "controls/ctldropdown.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "ui/game/agents/gmprofessiontext.h"
#include "ui/game/party/pt_entry_test_util.h"
#include "ui/game/party/ptplayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace ptaddherotest {

constexpr uint32_t OWN = 18; // the fake party's own player

CharCliHeroData Hero(uint32_t hero, uint32_t primary, uint32_t flags = 0) {
    CharCliHeroData h = {};
    h.hero = hero;
    h.level = 10;
    h.value1 = primary;
    h.value2 = 0;
    h.flags = flags;
    return h;
}

class PtAddHeroTest : public ptentrytest::EntryTest {
  protected:
    void SetUp() override {
        EntryTest::SetUp();
        pttest::s_party.mapKind = PT_MAP_OUTPOST;
    }
    uint32_t Entry(PartyPlayer* record) {
        uintptr_t words[] = {0, reinterpret_cast<uintptr_t>(record)};
        const uint32_t entry = FrameCreate(m_roster, 0, 60, PtPlayerEntryProc, words, nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 120});
        FrameLayoutRun();
        return entry;
    }
    static uint32_t AddHero(uint32_t entry) {
        return FrameGetChild(entry, PLAYER_ENTRY_CHILD_ADD_HERO);
    }
    static uint32_t List(uint32_t entry) {
        const uint32_t add = AddHero(entry);
        return add ? FrameGetChild(add, ADD_HERO_CHILD_LIST) : 0;
    }
    static std::vector<uint32_t> Data(uint32_t list) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return out;
    }
    // What the drop list tells when the player picks an item.
    static void Choose(uint32_t entry, intptr_t index) {
        FrameNotifyParent(List(entry), CTL_DROPLIST_NOTIFY_SELECTION,
                          reinterpret_cast<void*>(index), nullptr);
    }
    static void Broadcast(uint32_t msg, uintptr_t word) {
        uintptr_t words[] = {word, 0, 0, 0};
        FrameBroadcastMsg(msg, words, nullptr);
    }
};

} // namespace ptaddherotest
} // namespace

using namespace ptaddherotest;

// The list belongs to the own player in an outpost of a mission that allows heroes, and only
// once the pool has a hero; a hero added to the pool later makes it.
TEST_F(PtAddHeroTest, ExistsOnlyForTheOwnPlayerWhoMayAddHeroes) {
    struct Case {
        uint32_t player, map, missionFlags;
        bool pool, exists;
    };
    const Case cases[] = {
        {OWN, PT_MAP_OUTPOST, 0, true, true},
        {OWN + 1, PT_MAP_OUTPOST, 0, true, false},
        {OWN, PT_MAP_GAME, 0, true, false},
        {OWN, PT_MAP_OUTPOST, 0x4000000, true, false},
        {OWN, PT_MAP_OUTPOST, 0, false, false},
    };
    for (const Case& c : cases) {
        pttest::s_party.mapKind = c.map;
        pttest::s_party.missionFlags = c.missionFlags;
        ptentrytest::s_members.pool.clear();
        if (c.pool)
            ptentrytest::s_members.pool.push_back(Hero(3, 1));
        PartyPlayer player = {c.player, 0, 1};
        const uint32_t entry = Entry(&player);
        EXPECT_EQ(AddHero(entry) != 0, c.exists) << c.player << " " << c.map << " " << c.pool;
        FrameDestroy(entry);
    }
    pttest::s_party.mapKind = PT_MAP_OUTPOST;
    pttest::s_party.missionFlags = 0;
    ptentrytest::s_members.pool.clear();
    PartyPlayer player = {OWN, 0, 1};
    const uint32_t entry = Entry(&player);
    EXPECT_EQ(AddHero(entry), 0u);
    ptentrytest::s_members.pool.push_back(Hero(3, 1));
    FrameBroadcastMsg(UI_MSG_CHAR_HERO_DATA_ADD, &ptentrytest::s_members.pool[0], nullptr);
    EXPECT_NE(AddHero(entry), 0u);
}

// The prompt first, then the pool by primary profession; disabled heroes are left out and
// heroes already out in the world come last. Choosing a hero asks for it; the prompt asks
// nothing.
TEST_F(PtAddHeroTest, ListsThePoolByProfessionAndAddsTheChosenHero) {
    auto& pool = ptentrytest::s_members.pool;
    pool = {Hero(11, 4), Hero(12, 1), Hero(13, 1, 0x1), Hero(14, 2), Hero(15, 1), Hero(16, 11)};
    CharCliActiveHero out = {};
    out.hero = 12;
    out.agent = 900;
    ptentrytest::s_members.out[12] = out;
    PartyPlayer player = {OWN, 0, 1};
    const uint32_t entry = Entry(&player);
    const uint32_t list = List(entry);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(Data(list), (std::vector<uint32_t>{0, 15, 14, 11, 12}));
    EXPECT_EQ(CtlDropListGetSelection(list), 0);

    for (intptr_t index : {2, 0, 9, -1})
        Choose(entry, index);
    EXPECT_EQ(ptentrytest::s_members.addRequests, (std::vector<uint32_t>{14}));

    // A state change of the pool is seen at once.
    pool[2].flags = 0;
    Broadcast(UI_MSG_CHAR_HERO_ENABLE, 13);
    EXPECT_EQ(Data(list), (std::vector<uint32_t>{0, 13, 15, 14, 11, 12}));
}

// An item names the hero by its own name when it has one, else by the constant hero's name.
TEST_F(PtAddHeroTest, ItemTextCarriesProfessionsAndName) {
    CharCliHeroData named = Hero(21, 2);
    named.value2 = 5;
    const std::u16string own = u"Mira";
    std::copy(own.begin(), own.end(), named.name); // fills the field without a 0
    ptentrytest::s_members.pool = {Hero(20, 1), named};
    PartyPlayer player = {OWN, 0, 1};
    const uint32_t list = List(Entry(&player));
    ASSERT_NE(list, 0u);
    char16_t text[128] = {};
    CtlDropListGetItemText(list, 1, 128, text);
    std::u16string prof = GmFormatProfessionText(1, 0, 10);
    EXPECT_EQ(std::u16string(text),
              std::u16string(TextEncode(PT_ADD_HERO_TEXT_ITEM, TEXT_PARAM_CODED1, prof.c_str(),
                                        TEXT_PARAM_CODED1 + 1u, TextEncodeId(5020), 0u)));
    CtlDropListGetItemText(list, 2, 128, text);
    EXPECT_NE(std::u16string(text).find(u"Mira"), std::u16string::npos);
    TextReleaseBuffers();
}

// Shown while the party and the player's active heroes have room and the party is not locked.
TEST_F(PtAddHeroTest, ShownWhileThereIsRoom) {
    ptentrytest::s_members.pool = {Hero(11, 1)};
    struct Case {
        uint32_t players, maxSize, active, maxActive;
        bool shown;
    };
    const Case cases[] = {
        {1, 8, 0, 7, true},  {8, 8, 0, 7, false}, {1, 8, 3, 3, false},
        {1, 8, 6, 10, true}, {1, 8, 7, 10, false},
    };
    for (const Case& c : cases) {
        pttest::s_party.players.assign(c.players, PartyPlayer{OWN, 0, 1});
        pttest::s_party.maxSize = c.maxSize;
        ptentrytest::s_members.activeHeroes = c.active;
        ptentrytest::s_members.maxActive = c.maxActive;
        PartyPlayer player = {OWN, 0, 1};
        const uint32_t entry = Entry(&player);
        EXPECT_EQ(FrameIsShown(List(entry)), c.shown)
            << c.players << " " << c.active << "/" << c.maxActive;
        FrameDestroy(entry);
    }
    pttest::s_party.players.assign(1, PartyPlayer{OWN, 0, 1});
    ptentrytest::s_members.activeHeroes = 0;
    ptentrytest::s_members.maxActive = 7;
    PartyPlayer player = {OWN, 0, 1};
    const uint32_t entry = Entry(&player);
    Broadcast(PT_MSG_LOCK_CHANGED, 1);
    EXPECT_FALSE(FrameIsShown(AddHero(entry)));
    Broadcast(PT_MSG_LOCK_CHANGED, 0);
    EXPECT_TRUE(FrameIsShown(AddHero(entry)));
    // The party filling up hides the list when the party tells of it.
    pttest::s_party.players.assign(8, PartyPlayer{OWN, 0, 1});
    Broadcast(PT_MSG_PLAYER_ADDED, 0);
    EXPECT_FALSE(FrameIsShown(List(entry)));
}
