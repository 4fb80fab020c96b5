/*
 * Exercises the guild add-service page through its frames, with its outgoing calls replaced by
 * recorders. The tests create the page from a vendor announcement, then play the player, by entry
 * notifications and clicks on the add button, or the game, by broadcast messages. Results are read
 * back from the shown and enabled state of the children, the tooltip of the add button, and the
 * recorded purchases and chat lines. The recorders and the installed calls are global, so the
 * fixture resets them around each test.
 */
#include "ui/game/items/vendor/vnguildaddservice.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/item/itinv.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnpage_test_util.h"
#include "ui/root/uitip.h"

#include <string>
#include <utility>
#include <vector>

namespace {
namespace vnguildaddservicetest {

using vnpagetest::s_world;

// Global because the lambdas below must convert to plain function pointers and so cannot capture
// anything.
std::vector<std::pair<uint32_t, uint32_t>> s_gsBought; // service, price
std::vector<std::u16string> s_gsChat;
// The gold formatter gives a coded text holding the bare amount, so a test can build the identical
// text for the amount it expects.
const VnGuildServiceProcs s_gsProcs = {
    .sendAddService =
        [](uint32_t service, uint32_t price) {
            s_gsBought.push_back({service, price});
        },
    .displayCoded =
        [](uint32_t channel, const char16_t* coded) {
            // A wrong channel fails the running test, but the line is still recorded, as the check
            // does not stop the callback.
            EXPECT_EQ(channel, 10u);
            s_gsChat.push_back(coded);
        },
    .formatGold = [](uint32_t amount,
                     uint32_t) { return TextEncode(4, TEXT_PARAM_NUM1, amount, 0); },
};

class VnGuildAddServiceTest : public vnpagetest::VnPageTest {
  protected:
    // The recorders are emptied before the test creates a page, so the counts in a test start from
    // zero.
    void SetUp() override {
        VnPageTest::SetUp();
        s_gsBought.clear();
        s_gsChat.clear();
        VnGuildServiceInstall(&s_gsProcs);
    }
    void TearDown() override {
        // The defaults return before the base fixture is torn down, so the recorders do not stay
        // installed for whichever test follows.
        VnGuildServiceInstall(nullptr);
        VnPageTest::TearDown();
    }
    // Both arguments are bit masks in which bit n stands for service n, so 1u << 3 means service
    // 3. The layout must be set to the pair, since the page takes its masks from no other, as the
    // last test shows.
    uint32_t Page(uintptr_t offered, uintptr_t owned) {
        VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_GUILD_ADD_SERVICE, 44, 0, 1);
        desc.pair = {offered, owned};
        desc.fields = CHAR_TRANSACTION_FIELDS_PAIR;
        return Ctl(GuildAddServicePageProc, 0, 0, 0, 600, 600, &desc, 4);
    }
    static uint32_t List(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_LIST));
    }
    // The service number is also the item code in the list. The result is 0 for a service without
    // an entry, which the tests use to tell what is offered.
    static uint32_t Item(uint32_t page, uint32_t service) {
        return CtlFrameListGetItemFrameId(List(page), service);
    }
    // Sends the page the notification that an entry gives when clicked, so no mouse input or
    // finished layout is needed.
    static void Pick(uint32_t page, uint32_t service, bool twice = false) {
        FrameNotifyParent(Item(page, service),
                          twice ? VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK : VN_GUILD_ENTRY_NOTIFY_CLICK,
                          nullptr, nullptr);
    }
    // An owned service shows the mark in place of the price, so both halves must hold.
    static bool Owned(uint32_t entry) {
        return Shown(entry, VN_GUILD_ENTRY_CHILD_OWNED) && !Shown(entry, VN_GUILD_ENTRY_CHILD_GOLD);
    }
    // The coded text of the add button's tooltip; empty without one.
    static std::u16string AddTip(uint32_t page) {
        const FrameTipRecord* tip =
            IFrameTipRecord(IFrameFromId(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_ADD)));
        if (!tip || !tip->createParam)
            return {};
        EXPECT_EQ(tip->proc, UiTipTextProc);
        return std::u16string(static_cast<const char16_t*>(tip->createParam));
    }
    static bool AddHasTip(uint32_t page) {
        return FrameHasTooltip(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_ADD));
    }
    // The stored amount changes before the broadcast, so the page finds the new gold whether it
    // reads the message or asks for the amount.
    static void Gold(uint32_t gold) {
        s_world.gold = gold;
        Broadcast(UI_MSG_ITEM_GOLD, {5, gold});
    }
};

} // namespace vnguildaddservicetest
} // namespace

using namespace vnguildaddservicetest;

// Of the offered bits 1, 3, 14, 15 and 31 only the first three may become entries. The owned mask
// carries a stray bit 20 as well, which must do no harm.
TEST_F(VnGuildAddServiceTest, ListsTheOfferedServicesAndMarksThoseOwned) {
    // Bits beyond the last service are not services.
    const uintptr_t offered = (1u << 1) | (1u << 3) | (1u << 14) | (1u << 15) | (1u << 31);
    const uint32_t page = Page(offered, (1u << 3) | (1u << 20));
    std::vector<uint32_t> listed;
    // Runs over all 32 bits and not just the valid services, so that an entry made for bit 15 or
    // 31 would be caught.
    for (uint32_t s = 0; s < 32; ++s)
        if (CtlFrameListGetItemFrameId(List(page), s))
            listed.push_back(s);
    EXPECT_EQ(listed, (std::vector<uint32_t>{1, 3, 14}));
    EXPECT_FALSE(Owned(Item(page, 1)));
    EXPECT_TRUE(Owned(Item(page, 3)));
    EXPECT_FALSE(Owned(Item(page, 14)));
    // The first service stands selected and in detail; it is out of reach without gold.
    const uint32_t detail = FrameGetChild(page, VN_GUILD_SERVICE_CHILD_DETAIL);
    // The name child carries the service number as its user data, here 1, the lowest bit offered.
    EXPECT_EQ(FrameGetUserData(FrameGetChild(detail, VN_GUILD_ENTRY_CHILD_NAME)), 1u);
    EXPECT_FALSE(Owned(detail));
    EXPECT_FALSE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD));
    EXPECT_TRUE(AddHasTip(page));
    // Any size the window is given lays out without harm.
    for (const Coord2f size : {Coord2f{1, 1}, Coord2f{40, 600}, Coord2f{600, 30}}) {
        // The layout runs inside the loop, otherwise only the last of the sizes would be laid out.
        FrameSetRect(page, Coord2f{0, 0}, size);
        FrameLayoutRun();
    }
}

// The order of the cases matters: purchases are not cleared between them, so the two refused ones
// must come before the one that buys.
TEST_F(VnGuildAddServiceTest, AddNeedsAServiceNotOwnedAndItsPrice) {
    const uint32_t page = Page((1u << 1) | (1u << 3), 1u << 3);
    struct Case {
        const char* what;
        uint32_t service, gold;
        bool on, tip;
    } const cases[] = {
        {"owned", 3, 1000000, false, true},
        {"one short of 10,000", 1, 9999, false, true},
        {"the price exactly", 1, 10000, true, false},
    };
    for (const Case& c : cases) {
        Gold(c.gold);
        Pick(page, c.service);
        EXPECT_EQ(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD), c.on) << c.what;
        EXPECT_EQ(AddHasTip(page), c.tip) << c.what;
        // The click is sent whether or not the button is enabled, which proves that a disabled
        // button buys nothing.
        FrameSendMsg(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_ADD), CTLBTN_MSG_CLICK, nullptr,
                     nullptr);
        EXPECT_EQ(s_gsBought.size(), c.on ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(s_gsBought[0], (std::pair<uint32_t, uint32_t>{1, 10000}));
}

// Follows service 6 through a whole cycle: bought, refused, bought again, completed, and then
// owned.
TEST_F(VnGuildAddServiceTest, APurchaseMarksTheServiceOwnedARefusalAllowsAnotherTry) {
    // Set before the page exists, so no broadcast is needed. The amount far exceeds the price of
    // 25,000, so gold is never what disables the button here.
    s_world.gold = 1000000;
    const uint32_t page = Page((1u << 2) | (1u << 6), 0);
    Pick(page, 6);
    Pick(page, 6, true); // a double click buys
    ASSERT_EQ(s_gsBought.size(), 1u);
    EXPECT_EQ(s_gsBought[0], (std::pair<uint32_t, uint32_t>{6, 25000}));
    EXPECT_FALSE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD)) << "awaiting the answer";

    // The refusal must end the wait, open the message box and leave the service unmarked.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_ADD_SERVICE, 3});
    EXPECT_NE(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_MSGBOX), 0u);
    EXPECT_TRUE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD));
    EXPECT_FALSE(Owned(Item(page, 6)));

    FrameSendMsg(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_ADD), CTLBTN_MSG_CLICK, nullptr,
                 nullptr);
    // The completion is sent with the transaction only and names no service, so the page has to
    // remember which one it asked for.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_ADD_SERVICE});
    EXPECT_TRUE(Owned(Item(page, 6)));
    EXPECT_TRUE(Owned(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_DETAIL)));
    ASSERT_EQ(s_gsChat.size(), 1u);
    EXPECT_EQ(s_gsChat[0], std::u16string(TextEncode(1834, TEXT_PARAM_CODED1, TextEncodeId(996), 0)));
    EXPECT_FALSE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD)) << "owned now";
    EXPECT_TRUE(AddHasTip(page));
    // A second completion with nothing pending changes nothing.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_ADD_SERVICE});
    EXPECT_EQ(s_gsChat.size(), 1u);
    // The other service is still to be had.
    Pick(page, 2);
    EXPECT_TRUE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD));
    EXPECT_FALSE(Owned(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_DETAIL)));
}

TEST_F(VnGuildAddServiceTest, TheAddTooltipNamesTheServiceAndTheMissingGold) {
    const uint32_t page = Page((1u << 1) | (1u << 12), 1u << 12);
    Gold(4000);
    Pick(page, 1); // 10,000 gold
    // The price of 10,000 less the 4,000 held leaves 6,000, which is nested as a coded amount
    // beside the name of the service.
    EXPECT_EQ(AddTip(page), std::u16string(TextEncode(983, TEXT_PARAM_CODED1, TextEncodeId(986),
                                                      TEXT_PARAM_CODED1 + 1,
                                                      TextEncode(4, TEXT_PARAM_NUM1, 6000u, 0),
                                                      0)));
    // Service 12 is owned, so its tooltip says that and mentions no gold, although gold is short
    // too.
    Pick(page, 12);
    EXPECT_EQ(AddTip(page),
              std::u16string(TextEncode(984, TEXT_PARAM_CODED1, TextEncodeId(79112), 0)));
    // Exactly the price is enough, and the tooltip must then be gone altogether.
    Gold(10000);
    Pick(page, 1);
    EXPECT_EQ(AddTip(page), u"");
    EXPECT_TRUE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD));
}

// The masks are the pair layout's words: an announcement of this service in another layout
// (the server names the service in any of its vendor messages) offers nothing.
TEST_F(VnGuildAddServiceTest, AnAnnouncementInAnotherLayoutOffersNothing) {
    const uint32_t values[] = {1};
    for (uintptr_t fields : {CHAR_TRANSACTION_FIELDS_NONE, CHAR_TRANSACTION_FIELDS_GOODS,
                             CHAR_TRANSACTION_FIELDS_LIST, CHAR_TRANSACTION_FIELDS_VALUE,
                             CHAR_TRANSACTION_FIELDS_SKILLS, CHAR_TRANSACTION_FIELDS_TRADE}) {
        VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_GUILD_ADD_SERVICE, 44, 0, 1);
        // Read as a pair: services 1 and 3 offered, the pointer's bits owned.
        desc.list = {(1u << 1) | (1u << 3), values};
        // Overrides the layout set by the notice helper, leaving the words themselves as they
        // were.
        desc.fields = fields;
        const uint32_t page = Ctl(GuildAddServicePageProc, 0, 0, 0, 600, 600, &desc, 4);
        for (uint32_t s = 0; s < GUILD_SERVICES; ++s)
            EXPECT_EQ(Item(page, s), 0u) << "layout " << fields << ", service " << s;
        // With no entries nothing is selected, so there is nothing to add.
        EXPECT_FALSE(Enabled(page, VN_GUILD_SERVICE_CHILD_ADD)) << fields;
        FrameDestroy(page);
    }
}
