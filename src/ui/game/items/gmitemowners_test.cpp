// The item windows read what the character and item clients keep: the salvage window the
// player's title tiers, the storage window the storage bags, the vendor pages the items'
// equip-set marks, the game screen a hero's unspent attribute points.
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/char/chclinote_local.h"
#include "game/item/itcli.h"
#include "game/item/itcli_local.h"
#include "const/constkey.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/items/inventory/invaccount.h"
#include "ui/game/items/inventory/invsalvage.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace gmitemownerstest {

class GmItemOwnersTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        InvSalvageInstall(nullptr);
        InvAccountInstall(nullptr);
        VnMerchantInstall(nullptr);
        VnItemSetProcs(nullptr);
    }
    void TearDown() override {
        GmReactInstall(nullptr);
        svckit::SvcTest::TearDown();
    }
    // A title track with points reaching the title `title`.
    static void Track(uint32_t track, uint32_t points, uint32_t title) {
        const uint32_t record[8] = {0, points, title, 0, title + 1, 100, 0, 0};
        CharCliOnTitleProgressSet(track, record, TextEncodeId(5), TextEncodeId(5));
    }
};

std::vector<std::u16string> s_chat;
// What reaches the heroes' chat channel (11); anything else is marked as such.
void Chat(uint32_t channel, const char16_t* coded) {
    s_chat.push_back(channel == 11 && coded ? std::u16string(coded) : u"another channel");
}

// The points notice as the player reads it: text 56362 with the points and the key of the hero
// commands.
std::u16string PointsNotice(uint32_t points) {
    unsigned index = 0;
    uint32_t key = 143;
    if (!FrameEnumOsKeys(143, &index, &key))
        key = 143;
    const char16_t* text = ConstKeyGetText(key);
    return TextEncode(56362, TEXT_PARAM_NUM1, points, TEXT_PARAM_CODED1,
                      text ? text : TextEncodeId(3), 0);
}

} // namespace gmitemownerstest
} // namespace

using namespace gmitemownerstest;

TEST_F(GmItemOwnersTest, SalvageChanceFollowsThePlayersTitleTiers) {
    CharCliOnTitleSet(70, 0, 2, TextEncodeId(5));
    CharCliOnTitleSet(71, 0, 1, TextEncodeId(5));
    Track(45, 30, 70);
    Track(46, 5, 71);
    Track(47, 0, 70); // no points: no progress
    EXPECT_EQ(InvSalvagePlayerTitleTier(45), 2u);
    EXPECT_EQ(InvSalvagePlayerTitleTier(46), 1u);
    EXPECT_EQ(InvSalvagePlayerTitleTier(47), 0u);
    EXPECT_EQ(InvSalvagePlayerTitleTier(48), 0u);    // beyond the table
    EXPECT_EQ(InvSalvagePlayerTitleTier(100000), 0u); // far beyond it
    EXPECT_EQ(InvSalvageChance(0, InvSalvagePlayerTitleTier(45), InvSalvagePlayerTitleTier(46)),
              41u);
    // A track whose title is not known counts no tier.
    Track(45, 30, 90);
    EXPECT_EQ(InvSalvagePlayerTitleTier(45), 0u);
}

TEST_F(GmItemOwnersTest, VendorPagesReadTheItemsEquipSetMark) {
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    bool existed = true;
    const ItemGeneral general{12, 0x1000, 2, 1, 0x0203, 0, 0, 0, 1};
    ItemClient::CItem* item = ItemUpdate(*ctx, general, &existed);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(VnItemIsMarked(12));
    EXPECT_FALSE(VnMerchantGetProcs().itemMark(12));
    item->m_equipSetMask = 0x4;
    EXPECT_TRUE(VnItemIsMarked(12));
    EXPECT_TRUE(VnMerchantGetProcs().itemMark(12));
    EXPECT_FALSE(VnItemIsMarked(13)); // unknown
    EXPECT_FALSE(VnItemIsMarked(0));
}

// A hero's activation reminds the player of many unspent attribute points: more than 9 and more
// than half the hero's total. A hero showing one of the account's characters goes by its name.
TEST_F(GmItemOwnersTest, HeroActivationNamesUnspentAttributePoints) {
    GmReactProcs react = GmReactSvc();
    react.DisplayCoded = Chat;
    react.AgentGetName = [](uint32_t) -> const char16_t* { return TextEncodeId(4321); };
    GmReactInstall(&react);
    const struct {
        uint32_t avail, total;
        bool notice;
    } cases[] = {{9, 0, false}, {10, 0, true}, {12, 20, true}, {12, 24, false}, {0, 0, false}};
    uint32_t agent = 40;
    for (const auto& c : cases) {
        s_chat.clear();
        CharCliAttribCreateState(agent, c.avail, c.total);
        const CharCliActiveHero hero = {3, agent, 9, 0, {}, 0};
        GmReactSvc().HeroAttributeNotice(&hero);
        if (c.notice)
            EXPECT_EQ(s_chat, std::vector<std::u16string>{TextEncode(
                                  1643, TEXT_PARAM_CODED1, TextEncodeId(4321),
                                  TEXT_PARAM_CODED1 + 1, PointsNotice(c.avail).c_str(), 0)})
                << c.avail << " of " << c.total;
        else
            EXPECT_TRUE(s_chat.empty()) << c.avail << " of " << c.total;
        ++agent;
    }

    // A full name from the pool is not trusted to end: at most 19 characters are read.
    CharCliHeroData pool{};
    pool.hero = 6;
    pool.mercenary = 1;
    for (char16_t& ch : pool.name)
        ch = u'T';
    HeroDataAdd(pool);
    CharCliAttribCreateState(agent, 30, 0);
    s_chat.clear();
    const CharCliActiveHero mercenary = {6, agent, 9, 0, {}, 0};
    GmReactSvc().HeroAttributeNotice(&mercenary);
    EXPECT_EQ(s_chat, std::vector<std::u16string>{TextEncode(
                          1643, TEXT_PARAM_LITERAL1, std::u16string(19, u'T').c_str(),
                          TEXT_PARAM_CODED1 + 1, PointsNotice(30).c_str(), 0)});
}

// The storage window pages the storage bags the server attached to the player's inventory: the
// bags of the kind that lives in bag slots 7 to 20, not the carried or material ones.
TEST_F(GmItemOwnersTest, StorageWindowCountsTheAttachedStorageBags) {
    EXPECT_EQ(InvAccountGetProcs().storageBagCount(), 0u); // no inventory yet
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x147).U(3).U(0)));
    const struct {
        uint32_t type, slot, id;
    } bags[] = {{ITEM_BAG_TYPE_BASIC, 0, 20}, {ITEM_BAG_TYPE_5, 5, 21}, {ITEM_BAG_TYPE_4, 7, 22},
                {ITEM_BAG_TYPE_4, 8, 23}};
    for (const auto& b : bags)
        ASSERT_TRUE(svckit::Inject(svckit::Msg(0x142).U(3).U(b.type).U(b.slot).U(b.id).U(10).U(0)));
    EXPECT_EQ(InvAccountGetProcs().storageBagCount(), 2u);
}
