/*
 * Exercises the count parser and the two quantity dialogs through the frame system, without real
 * mouse input. The fixture opens dialogs under an opener frame whose procedure records accepted
 * amounts in s_accepted. Helpers change the dialog's children and raise their notifications, and
 * the tests then read the shown text, the state of the OK button and the recorded list. The
 * spinner class and the gold source are global hooks, so they are set before a dialog opens and
 * put back in TearDown.
 */
#include "ui/game/items/gmitemsplit.h"

#include "os/osinput.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmgoldsplit.h"
#include "ui/game/items/gmitem_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmitemsplittest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;

// Emptied in SetUp, so a test sees just its own accepts, in the order they were raised.
std::vector<std::pair<uint32_t, uint32_t>> s_accepted; // item (0 for gold), count

// Tells the dialogs apart by the child code they were created with: 107 for items, 105 for gold.
// The item dialog passes a pointer to its result, which is copied out here during the
// notification, while the gold dialog carries the amount in the pointer value itself.
int OpenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n->code == 107 && n->notifyId == GM_ITEM_SPLIT_NOTIFY_ACCEPT && n->param1) {
            const auto* r = static_cast<const GmItemSplitResult*>(n->param1);
            s_accepted.push_back({r->itemId, r->count});
        } else if (n->code == 105 && n->notifyId == GM_GOLD_SPLIT_NOTIFY_ACCEPT) {
            s_accepted.push_back({0, uint32_t(reinterpret_cast<uintptr_t>(n->param1))});
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// Adds no behaviour, so the dialog has a spinner child whose notifications come just from the
// test's own Press calls.
int SpinStub(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// At namespace scope because the lambdas below capture nothing. The value is read at each call, so
// a test may set it after SetUp has installed the table.
uint32_t s_splitCarried = 0;
const GmGoldEditProcs s_goldProcs = {
    .carriedGold = [] { return s_splitCarried; },
    .storageGold = [] { return 0u; },
    .spinProc = nullptr,
};

class GmItemSplitTest : public uiskintest::UiCtlTextTest {
  protected:
    // The base SetUp runs first, ahead of the use of m_parent. Item 10 gets a quantity of 5, the
    // upper bound that the count tests rely on.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        GmItemSplitSetSpinProc(SpinStub);
        GmGoldEditSetProcs(&s_goldProcs);
        s_accepted.clear();
        s_splitCarried = 0;
        Item(10, 2).quantity = 5;
        m_opener = FrameCreate(m_parent, 0, 60, OpenerProc, nullptr, nullptr);
    }
    // The hooks outlive the fixture, so both are reset here or the next test would inherit the
    // stubs.
    void TearDown() override {
        GmItemSplitSetSpinProc(nullptr);
        GmGoldEditSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The code 107 must match the one OpenerProc checks, or accepts would go unrecorded.
    uint32_t Open(uint32_t item) {
        GmItemSplitCreate create = {item, TextEncodeId(32942), TextEncodeId(32945)};
        return FrameCreate(m_opener, 0, 107, GmItemSplitProc, &create, nullptr);
    }
    // The buffer starts zeroed, so a field that yields nothing reads as an empty string.
    static std::u16string Shown(uint32_t dlg) {
        char16_t text[16] = {};
        CtlEditGetText(FrameGetChild(dlg, GM_ITEM_SPLIT_CHILD_EDIT), 16, text);
        return text;
    }
    static bool OkEnabled(uint32_t dlg, uint32_t code = GM_ITEM_SPLIT_CHILD_OK) {
        return FrameIsEnabled(FrameGetChild(dlg, code));
    }
    // Raises the change notification by hand after setting the text, so that the dialog handles it
    // as an edit made by the user.
    static void Type(uint32_t dlg, const char16_t* text) {
        const uint32_t edit = FrameGetChild(dlg, GM_ITEM_SPLIT_CHILD_EDIT);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Speaks to the dialog in the child's name. The dialog may be gone on return, as after OK or
    // Cancel, so its id must then be checked before further use.
    static void Press(uint32_t dlg, uint32_t code, uint32_t notifyId = CTLBTN_NOTIFY_CLICK) {
        FrameNotifyParent(FrameGetChild(dlg, code), notifyId, nullptr, nullptr);
    }
    GmItemWorld m_world;
    uint32_t m_opener = 0;
};

} // namespace gmitemsplittest
} // namespace

using namespace gmitemsplittest;

// The prefix picks the base and reading stops at the first character that is no digit in it: 017
// is 1 * 8 + 7 = 15, while 09 is octal and ends before the 9, leaving 0. 4294967295 is the largest
// count that fits 32 bits; one more gives UINT64_MAX.
TEST(GmItemSplitParse, AutomaticBase) {
    const std::pair<const char16_t*, uint64_t> cases[] = {
        {u"", 0},
        {u"7", 7},
        {u"250", 250},
        {u"0x1F", 31},
        {u"0X10", 16},
        {u"017", 15},
        {u"09", 0},
        {u"12abc", 12},
        {u"4294967295", 4294967295u},
        {u"4294967296", UINT64_MAX},
        {u"0xFFFFFFFFF", UINT64_MAX},
        {u"99999999999999999999999", UINT64_MAX},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(GmItemSplitParse(text), want) << want;
}

TEST_F(GmItemSplitTest, TypingSpinningAndTheMaximum) {
    const uint32_t dlg = Open(10);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(Shown(dlg), u"1");
    EXPECT_TRUE(OkEnabled(dlg));
    // The rows share one dialog and depend on their order, since a refused count leaves the result
    // of the row before: 9 shows an empty field because 0 came first, and 010 shows 4 because 0x4
    // did.
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
        bool ok;
    } cases[] = {
        {u"0", u"", false}, // zero empties the field
        {u"9", u"", false}, // above the stack: the previous count stays
        {u"3", u"3", true},   {u"0x4", u"4", true},
        {u"010", u"4", true}, // octal 8 is above the stack
        {u"5", u"5", true},
    };
    for (const Case& c : cases) {
        Type(dlg, c.typed);
        EXPECT_EQ(Shown(dlg), c.shown) << std::u16string(c.typed).size();
        EXPECT_EQ(OkEnabled(dlg), c.ok);
    }
    Press(dlg, GM_ITEM_SPLIT_CHILD_SPINNER, GM_ITEM_SPLIT_SPIN_UP);
    EXPECT_EQ(Shown(dlg), u"5"); // never above the stack
    // From 2, the first step down reaches 1 and the other two must leave it there.
    Type(dlg, u"2");
    for (int i = 0; i < 3; ++i)
        Press(dlg, GM_ITEM_SPLIT_CHILD_SPINNER, GM_ITEM_SPLIT_SPIN_DOWN);
    EXPECT_EQ(Shown(dlg), u"1"); // never below one
    Press(dlg, GM_ITEM_SPLIT_CHILD_MAX);
    EXPECT_EQ(Shown(dlg), u"5");

    // The stack shrinks below the count: the count follows it down.
    gmitemtest::s_items[10].quantity = 3;
    // The stack already holds 3 at this point, so the 5 that stays shown proves that the dialog
    // compares the item id in the message with its own.
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(11)), nullptr);
    EXPECT_EQ(Shown(dlg), u"5"); // another item
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(10)), nullptr);
    EXPECT_EQ(Shown(dlg), u"3");

    Press(dlg, GM_ITEM_SPLIT_CHILD_OK);
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_EQ(s_accepted, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 3}}));
}

TEST_F(GmItemSplitTest, KeepsThePlaceAndEndsWhenTheItemLeaves) {
    const uint32_t dlg = Open(10);
    GmItemSplitPlace place = {3, 17}, back = {0, 0};
    FrameSendMsg(dlg, GM_ITEM_SPLIT_MSG_SET_PLACE, &place, nullptr);
    FrameSendMsg(dlg, GM_ITEM_SPLIT_MSG_GET_PLACE, nullptr, &back);
    EXPECT_EQ(back.bag, 3u);
    EXPECT_EQ(back.cell, 17u);
    // Differs from the later message in the item id alone, 11 instead of 10, so the dialog must
    // look at that field before it closes.
    UiMsgItemInBag other = {1, 11, 0, 2};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &other, nullptr);
    EXPECT_TRUE(FrameIsValid(dlg));
    UiMsgItemInBag sold = {1, 10, 0, 2};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &sold, nullptr);
    EXPECT_FALSE(FrameIsValid(dlg));

    const uint32_t cancelled = Open(10);
    Press(cancelled, GM_ITEM_SPLIT_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(cancelled));
    // Covers both endings above: neither the lost item nor Cancel may raise an accept.
    EXPECT_TRUE(s_accepted.empty());
}

TEST_F(GmItemSplitTest, GoldSplitAcceptsANonZeroAmount) {
    s_splitCarried = 700;
    GmGoldSplitCreate create = {TextEncodeId(809), TextEncodeId(808)};
    const uint32_t dlg = FrameCreate(m_opener, 0, 105, GmGoldSplitProc, &create, nullptr);
    ASSERT_TRUE(dlg);
    const uint32_t gold = FrameGetChild(dlg, GM_GOLD_SPLIT_CHILD_GOLD);
    ASSERT_TRUE(gold);
    EXPECT_TRUE(FrameTestStyles(gold, GM_GOLD_STYLE_CARRIED));
    EXPECT_FALSE(OkEnabled(dlg, GM_GOLD_SPLIT_CHILD_OK));
    // The amount travels in the pointer value, so the null pointer sent further down means zero
    // and must disable OK again.
    FrameSendMsg(gold, GM_GOLD_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t(40)), nullptr);
    EXPECT_TRUE(OkEnabled(dlg, GM_GOLD_SPLIT_CHILD_OK));
    FrameSendMsg(gold, GM_GOLD_MSG_SET_VALUE, nullptr, nullptr);
    EXPECT_FALSE(OkEnabled(dlg, GM_GOLD_SPLIT_CHILD_OK));
    // Max has to replace the zero with the 700 that the stubbed carried gold reports.
    Press(dlg, GM_GOLD_SPLIT_CHILD_MAX);
    EXPECT_TRUE(OkEnabled(dlg, GM_GOLD_SPLIT_CHILD_OK));
    Press(dlg, GM_GOLD_SPLIT_CHILD_OK);
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_EQ(s_accepted, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 700}}));

    // The style is given to the dialog but looked for on its gold child, so the dialog must hand
    // it down.
    const uint32_t withdraw =
        FrameCreate(m_opener, GM_GOLD_STYLE_WITHDRAW, 105, GmGoldSplitProc, &create, nullptr);
    EXPECT_TRUE(
        FrameTestStyles(FrameGetChild(withdraw, GM_GOLD_SPLIT_CHILD_GOLD), GM_GOLD_STYLE_WITHDRAW));
    Press(withdraw, GM_GOLD_SPLIT_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(withdraw));
}

// By default the spinner is the game's spin control: its arrows step the count within the stack.
TEST_F(GmItemSplitTest, SpinnerIsTheGamesSpinControl) {
    // Undoes the stub from SetUp, and must come before Open because the dialog creates its spinner
    // while opening.
    GmItemSplitSetSpinProc(nullptr);
    const uint32_t dlg = Open(10);
    ASSERT_TRUE(dlg);
    const uint32_t spin = FrameGetChild(dlg, GM_ITEM_SPLIT_CHILD_SPINNER);
    ASSERT_NE(spin, 0u);
    EXPECT_TRUE(FrameTestStyles(spin, CTL_SCROLL_STYLE_ARROWS_ONLY));
    const std::pair<uint32_t, const char16_t*> steps[] = {
        {KEY_UP, u"2"}, {KEY_UP, u"3"}, {KEY_DOWN, u"2"}, {KEY_DOWN, u"1"}, {KEY_DOWN, u"1"},
    };
    for (const auto& [key, shown] : steps) {
        FrameMsgKey k{key, 0, 0};
        // Sent straight to the spinner's frame, so the test doesn't depend on which frame has the
        // keyboard focus.
        IFrameSend(IFrameFromId(spin), FRAME_MSG_KEY_DOWN, &k, nullptr);
        EXPECT_EQ(Shown(dlg), shown) << key;
    }
}
