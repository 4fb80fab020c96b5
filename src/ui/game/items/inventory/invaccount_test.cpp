/*
 * Tests the storage window by opening it on fake services and driving it with frame messages
 * instead of real input. The fakes read their bags, gold and remembered page from variables at
 * namespace level, which the fixture refills before a window is created. A test changes those
 * variables, sends clicks, drags, drops or notices, then checks the child frames, the drawn art or
 * what was recorded. Gold transfers are recorded by a fake service, while item moves are caught by
 * a screen frame registered for the broadcast. The material page and its cells run on a second set
 * of fakes, and a last test checks the size calculation of that page without any window.
 */
#include "ui/game/items/inventory/invaccount.h"

#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itinv.h"
#include "game/char/chclinote.h"
#include "ui/controls/materialcheck_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmgoldsplit.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invelementbag.h"
#include "ui/game/items/inventory/invslot.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace invaccounttest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;

// The fakes know one item that counts as a material and one that does not, so a test can tell a
// refusal by the material page from a general refusal. The material number also serves as the
// item's cell in the material bag.
constexpr uint32_t ACCT_MATERIAL_ITEM = 70, ACCT_PLAIN_ITEM = 71, ACCT_MATERIAL = 3;

std::vector<std::pair<uint32_t, uint32_t>> s_acctSent; // {carried, stored}
std::vector<std::vector<uintptr_t>> s_acctMoves;       // {item, bag, cell, ask}
std::map<int32_t, uint32_t> s_acctBags;
// These values outlive a single test, so the fixture resets them in SetUp. The gold numbers are
// shared by the window, the amount editor and the gold display fakes, so one assignment changes
// what the three of them see.
uint32_t s_acctBagCount = 0, s_acctPref = 0, s_acctCarried = 0, s_acctStored = 0;

// Captureless lambdas convert to the plain function pointers of the struct, which is why the state
// they use has to live at namespace level. An unknown bag slot answers 0, meaning no bag there,
// and the lookup tests with count first so that asking never inserts an entry.
const InvAccountProcs s_acctProcs = {
    .storageBagCount = [] { return s_acctBagCount; },
    .bagItem = [](int32_t slot) { return s_acctBags.count(slot) ? s_acctBags[slot] : 0u; },
    .prefGet = [](uint32_t pref) { return pref == PREF_VALUE_STORAGE_BAG_PAGE ? s_acctPref : 0u; },
    .prefSet =
        [](uint32_t pref, uint32_t value) {
            // A write to another preference is dropped, so a wrong key would show up as an
            // unchanged remembered page.
            if (pref == PREF_VALUE_STORAGE_BAG_PAGE)
                s_acctPref = value;
        },
    .carriedGold = [] { return s_acctCarried; },
    .storageGold = [] { return s_acctStored; },
    .sendGold =
        [](uint32_t carried, uint32_t stored) {
            // Records the totals after the transfer, not the amount moved, and leaves the carried
            // and stored numbers alone. A second click in the same test therefore starts again
            // from the numbers the test set, not from the result of the first.
            s_acctSent.push_back({carried, stored});
            return true;
        },
};
const GmGoldEditProcs s_acctGoldEdit = {
    .carriedGold = [] { return s_acctCarried; },
    .storageGold = [] { return s_acctStored; },
    .spinProc = nullptr,
};
const GmGoldShowProcs s_acctGoldShow = {
    .carriedGold = [] { return s_acctCarried; },
    .storageGold = [] { return s_acctStored; },
};

// Indexed by material number. Tests rely on two entries having a cell; the fixture marks the
// others as having none.
ConstItemElement s_acctElements[ITEM_ELEMENTS];
std::vector<std::pair<float, float>> s_acctIconAdjusts;
std::map<uint32_t, uint32_t> s_acctCellItems; // material -> item
// An item that is no material answers ITEM_ELEMENTS, one past the last valid number, and the
// element lookup turns that same value into null.
const InvElementBagProcs s_acctElementProcs = {
    .material =
        [](uint32_t item) { return item == ACCT_MATERIAL_ITEM ? ACCT_MATERIAL : ITEM_ELEMENTS; },
    .element = [](uint32_t m) -> const ConstItemElement* {
        return m < ITEM_ELEMENTS ? &s_acctElements[m] : nullptr;
    },
    .bagCells =
        [](int32_t, uint32_t* ids, uint32_t max) {
            // The index into the cell array is the material number, not the position on screen.
            // The whole array is written, with 0 for an empty cell, so the caller never reads a
            // stale id.
            for (uint32_t i = 0; i < max; ++i)
                ids[i] = s_acctCellItems.count(i) ? s_acctCellItems[i] : 0;
            return max;
        },
    .quantity = [](uint32_t item) { return item == ACCT_MATERIAL_ITEM ? 5u : 0u; },
    .adjustIcons = [](HANDLE, float saturation,
                      float luminance) { s_acctIconAdjusts.emplace_back(saturation, luminance); },
};

// Hears the move requests the pages broadcast.
int AcctScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // A move request without data falls through to the base handler, so the pointer is never read
    // when null.
    if (hdr->msgId == UI_MSG_INV_ITEM_MOVE && p1) {
        const auto* m = static_cast<const InvItemMoveMsg*>(p1);
        s_acctMoves.push_back({m->itemId, m->bagSlot, m->cell, m->askQuantity});
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Opens windows under a common parent and offers shortcuts for clicks, drags and page queries. A
// test that opens a second window destroys the first one beforehand, since both are created under
// the same parent with the same child code.
class InvAccountTest : public uiskintest::UiCtlTextTest {
  protected:
    // The base class goes first because the screen frame below needs its parent frame. The fakes
    // must be in place before a window is created, since opening it already asks for the bags, the
    // gold and the remembered page.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        InvAccountInstall(&s_acctProcs);
        GmGoldEditSetProcs(&s_acctGoldEdit);
        GmGoldShowInstall(&s_acctGoldShow);
        InvElementBagInstall(&s_acctElementProcs);
        // Every material first gets no cell, then two get one: material 3 at display index 0 and
        // material 5 at display index 1. The material page thus has exactly two cells, whose order
        // follows the display index and not the material number.
        for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
            s_acctElements[m] = {0, 0x2, ITEM_ELEMENTS}; // no cell
        s_acctElements[ACCT_MATERIAL] = {0, 0, 0};
        s_acctElements[5] = {0, 0, 1};
        s_acctSent.clear();
        s_acctMoves.clear();
        s_acctCellItems.clear();
        s_acctIconAdjusts.clear();
        // Slot 8 is left empty on purpose. With a count of 3 the window meets a gap between page 0
        // (slot 7) and page 2 (slot 9).
        s_acctBags = {{7, 107}, {9, 109}};
        s_acctBagCount = 3;
        s_acctPref = 0;
        s_acctCarried = 500;
        s_acctStored = 2000;
        Item(ACCT_MATERIAL_ITEM, 2).quantity = 5;
        Item(ACCT_PLAIN_ITEM, 2);
        // This frame stands in for the game's screen and must be registered for the message, or
        // the recorded move list would stay empty.
        const uint32_t screen = FrameCreate(m_parent, 0, 90, AcctScreenProc, nullptr, nullptr);
        FrameRegisterMsg(screen, UI_MSG_INV_ITEM_MOVE);
    }
    // Puts the default services back before the base class tears down, so that the fakes do not
    // leak into other tests of the same program.
    void TearDown() override {
        InvElementBagInstall(nullptr);
        GmGoldShowInstall(nullptr);
        GmGoldEditSetProcs(nullptr);
        InvAccountInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The notice is a local variable, so it is valid just for the duration of the create call. Its
    // materials word is 1 or 0, which sets or clears the bit that offers the material storage.
    uint32_t Open(bool materials) {
        UiMsgCharStorageOpened opened = {.agent = 1, .materials = materials ? 1u : 0u, .flag2 = 0};
        m_window = FrameCreate(m_parent, 0, 36, InvAccountProc, &opened, nullptr);
        return m_window;
    }
    uint32_t Pages() const { return FrameGetChild(m_window, INV_ACCOUNT_CHILD_PAGES); }
    // Probes the codes 0 to 14 in ascending order, the last being the material page, so the result
    // is sorted and gaps in the bag slots show up as missing numbers.
    std::vector<int32_t> PageCodes() const {
        std::vector<int32_t> codes;
        for (int32_t code = 0; code <= int32_t(INV_ACCOUNT_PAGE_MATERIALS); ++code)
            if (FrameGetChild(Pages(), uint32_t(code)))
                codes.push_back(code);
        return codes;
    }
    // The result stays -1 when nothing answers the query, which can't be mistaken for page 0.
    int32_t Current() const {
        int32_t code = -1;
        FrameSendMsg(Pages(), CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
        return code;
    }
    // A tab is a child of the page control too, under the bitwise complement of its page's code.
    // Page 2 has its tab at 0xFFFFFFFD and page 0 at 0xFFFFFFFF, so tab codes never collide with
    // the small page codes.
    uint32_t Tab(int32_t page) const { return FrameGetChild(Pages(), uint32_t(~page)); }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(FrameGetChild(m_window, code)); }
    void Click(uint32_t code) const {
        FrameSendMsg(FrameGetChild(m_window, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The answer comes back through a pointer in the message and starts at -1, so a frame that
    // writes nothing can be told from one that writes an answer. The message goes straight to the
    // given frame, without any hit testing by mouse position.
    static int DragOver(uint32_t frame, uint32_t kind, uint32_t item) {
        InvItemDrag data = {kind, item};
        int answer = -1;
        FrameMsgDrag d = {0, 0, kind, &data, 0, &answer, 0, 0};
        IFrameSend(IFrameFromId(frame), FRAME_MSG_DRAG_OVER, &d, nullptr);
        return answer;
    }
    // Carries no answer pointer, unlike the hovering message. The modifiers let a test ask for a
    // quantity during the drop.
    static void Drop(uint32_t frame, uint32_t kind, uint32_t item, uint32_t modifiers = 0) {
        InvItemDrag data = {kind, item};
        FrameMsgDrag d = {0, 0, kind, &data, 5, nullptr, modifiers, 0};
        IFrameSend(IFrameFromId(frame), FRAME_MSG_DROP, &d, nullptr);
    }
    // Being a member, the item world is built before SetUp runs and destroyed after TearDown, so
    // the items made in SetUp have a world to live in.
    GmItemWorld m_world;
    uint32_t m_window = 0;
};

} // namespace invaccounttest
} // namespace

using namespace invaccounttest;

// The page number comes from the bag slot, not from a running count: slots 7 and 9 give pages 0
// and 2, and no page 1 fills the gap.
TEST_F(InvAccountTest, OnePagePerStorageBagThatExistsAndTheMaterialsWhenOffered) {
    Open(false);
    EXPECT_EQ(PageCodes(), (std::vector<int32_t>{0, 2}));
    FrameDestroy(m_window);
    Open(true);
    EXPECT_EQ(PageCodes(), (std::vector<int32_t>{0, 2, 14}));
    // More bags reported than storage pages: the count is capped, never an overrun.
    FrameDestroy(m_window);
    s_acctBagCount = 1000;
    // Slot 20 is the last storage bag slot, and 20 - 7 = 13 is the last bag page. Filling it shows
    // that the capped count still reaches the end of the range.
    s_acctBags[20] = 120;
    Open(false);
    EXPECT_EQ(PageCodes(), (std::vector<int32_t>{0, 2, 13}));
}

TEST_F(InvAccountTest, TheRememberedPageIsSelectedAndAChosenPageIsRemembered) {
    s_acctPref = 14;
    Open(true);
    EXPECT_EQ(Current(), 14);
    // A click on the tab takes the same path as a user's choice, so the preference has to be
    // written as part of the page change.
    FrameSendMsg(Tab(2), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(s_acctPref, 2u);
    // A remembered page that does not exist leaves the first one selected.
    FrameDestroy(m_window);
    // The click above stored 2, so 14 is put back here. Without the material storage no page 14
    // exists, and the selection falls to page 0.
    s_acctPref = 14;
    Open(false);
    EXPECT_EQ(Current(), 0);
}

// A transfer needs gold on one side and room on the other. With 99999 carried and 1000000 stored
// the storage is full, so deposit is off while one more piece can still be carried; with 100000
// carried the limit is reached and withdraw is off.
TEST_F(InvAccountTest, ButtonStatesFollowTheGoldLimits) {
    struct Case {
        uint32_t carried, stored;
        bool deposit, withdraw;
    } cases[] = {
        {10, 999999, true, true},   {0, 500, false, true},         {500, 0, true, false},
        {100000, 500, true, false}, {99999, 1000000, false, true}, {0, 0, false, false},
    };
    Open(false);
    for (const Case& c : cases) {
        s_acctCarried = c.carried;
        s_acctStored = c.stored;
        uintptr_t words[2] = {1, c.carried};
        // Changing the variables alone does not tell the window anything. The broadcast makes it
        // read the gold again and update both buttons.
        FrameBroadcastMsg(UI_MSG_ITEM_GOLD, words, nullptr);
        EXPECT_EQ(Enabled(INV_ACCOUNT_CHILD_DEPOSIT), c.deposit) << c.carried << " " << c.stored;
        EXPECT_EQ(Enabled(INV_ACCOUNT_CHILD_WITHDRAW), c.withdraw) << c.carried << " " << c.stored;
    }
}

// What decides is the smaller of the gold at hand and the room at the target. Carrying 10 with
// 999999 stored leaves room for 1, so that piece is sent without a dialog although more is
// carried.
TEST_F(InvAccountTest, ASingleMovablePieceMovesAtOnceElseTheAmountIsAsked) {
    s_acctCarried = 10;
    s_acctStored = 999999;
    Open(false);
    Click(INV_ACCOUNT_CHILD_DEPOSIT);
    EXPECT_EQ(s_acctSent, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 1000000}}));
    EXPECT_FALSE(FrameGetChild(m_window, INV_ACCOUNT_CHILD_DEPOSIT_DLG));

    s_acctSent.clear();
    s_acctCarried = 99999;
    s_acctStored = 50;
    Click(INV_ACCOUNT_CHILD_WITHDRAW);
    // Only one piece fits: 99999 + 1 = 100000 carried and 50 - 1 = 49 stored.
    EXPECT_EQ(s_acctSent, (std::vector<std::pair<uint32_t, uint32_t>>{{100000, 49}}));

    s_acctSent.clear();
    // Stored is still 50, because the fake transfer changes nothing. With 500 carried and ample
    // room more than one piece can move, so a dialog opens.
    s_acctCarried = 500;
    Click(INV_ACCOUNT_CHILD_DEPOSIT);
    const uint32_t dlg = FrameGetChild(m_window, INV_ACCOUNT_CHILD_DEPOSIT_DLG);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(s_acctSent.empty());
    // Plays the dialog's accept, with the amount packed into the pointer parameter. 300 out of 500
    // leaves 200 carried, and 50 + 300 = 350 stored.
    FrameNotifyParent(dlg, GM_GOLD_SPLIT_NOTIFY_ACCEPT, reinterpret_cast<void*>(uintptr_t(300)),
                      nullptr);
    EXPECT_EQ(s_acctSent, (std::vector<std::pair<uint32_t, uint32_t>>{{200, 350}}));
}

// The amount is checked against the gold at the time of acceptance, not at the time the dialog
// opened. The totals are unsigned, so 100 - 101 would otherwise wrap to a huge number instead of
// going negative.
TEST_F(InvAccountTest, AnAmountTheGoldCannotCoverIsRefusedNeverWrapped) {
    s_acctCarried = 500;
    s_acctStored = 2000;
    Open(false);
    Click(INV_ACCOUNT_CHILD_DEPOSIT);
    Click(INV_ACCOUNT_CHILD_WITHDRAW);
    const uint32_t deposit = FrameGetChild(m_window, INV_ACCOUNT_CHILD_DEPOSIT_DLG);
    const uint32_t withdraw = FrameGetChild(m_window, INV_ACCOUNT_CHILD_WITHDRAW_DLG);
    ASSERT_TRUE(deposit && withdraw);
    // The gold changed while the dialogs were open.
    s_acctCarried = 100;
    s_acctStored = 99;
    // Covers nothing at all, one more than the 100 carried, and the largest 32-bit value, for
    // which a sum with the stored gold would wrap round to a small number.
    for (uint32_t amount : {0u, 101u, 0xFFFFFFFFu})
        FrameNotifyParent(deposit, GM_GOLD_SPLIT_NOTIFY_ACCEPT,
                          reinterpret_cast<void*>(uintptr_t(amount)), nullptr);
    for (uint32_t amount : {100u, 0xFFFFFFFFu})
        FrameNotifyParent(withdraw, GM_GOLD_SPLIT_NOTIFY_ACCEPT,
                          reinterpret_cast<void*>(uintptr_t(amount)), nullptr);
    EXPECT_TRUE(s_acctSent.empty());
    // Exactly all the stored gold is still allowed: 100 + 99 = 199 carried and 0 stored.
    FrameNotifyParent(withdraw, GM_GOLD_SPLIT_NOTIFY_ACCEPT, reinterpret_cast<void*>(uintptr_t(99)),
                      nullptr);
    EXPECT_EQ(s_acctSent, (std::vector<std::pair<uint32_t, uint32_t>>{{199, 0}}));
}

TEST_F(InvAccountTest, TheGoldButtonsHaveTheFlatLookAndTheAmountsAreAskedInDialogs) {
    Open(false);
    // A flat button's insets are its own: compare with a button given the flag here.
    const uint32_t flat = FrameCreate(m_parent, 0x20300, 91, UiCtlBtnProc, nullptr, nullptr);
    FrameSetClassFlags(flat, UiCtlBtnProc, UI_BTN_FLAT, 0);
    const uint32_t framed = FrameCreate(m_parent, 0x20300, 92, UiCtlBtnProc, nullptr, nullptr);
    const FrameInsets want = FrameGetClientInsets(flat), plain = FrameGetClientInsets(framed);
    // Without a difference between the two looks, the comparisons below would pass for a framed
    // button as well.
    ASSERT_NE(want.left, plain.left);
    for (uint32_t code : {INV_ACCOUNT_CHILD_DEPOSIT, INV_ACCOUNT_CHILD_WITHDRAW}) {
        const FrameInsets got = FrameGetClientInsets(FrameGetChild(m_window, code));
        EXPECT_EQ(got.left, want.left) << code;
        EXPECT_EQ(got.top, want.top) << code;
    }
    Click(INV_ACCOUNT_CHILD_DEPOSIT);
    Click(INV_ACCOUNT_CHILD_WITHDRAW);
    for (uint32_t code : {INV_ACCOUNT_CHILD_DEPOSIT_DLG, INV_ACCOUNT_CHILD_WITHDRAW_DLG}) {
        const uint32_t dialog = FrameGetChild(m_window, code);
        ASSERT_TRUE(dialog) << code;
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc)) << code;
    }
}

// The window itself is the drop target for gold, while an item held over it is refused; items are
// taken by the pages and their tabs.
TEST_F(InvAccountTest, CarriedGoldDroppedOnTheWindowDeposits) {
    Open(false);
    EXPECT_EQ(DragOver(m_window, INV_DRAG_GOLD, 0), INV_ANSWER_WINDOW);
    EXPECT_EQ(DragOver(m_window, INV_DRAG_ITEM, ACCT_PLAIN_ITEM), INV_ANSWER_REFUSE);
    // With the storage full nothing could be deposited, so the same drag that was accepted above
    // is now refused.
    s_acctStored = GM_GOLD_STORAGE_MAX;
    EXPECT_EQ(DragOver(m_window, INV_DRAG_GOLD, 0), INV_ANSWER_REFUSE);
    s_acctStored = 2000;
    // 500 carried against ample room means more than one piece can move, so the drop asks for the
    // amount like the button does.
    Drop(m_window, INV_DRAG_GOLD, 0);
    EXPECT_TRUE(FrameGetChild(m_window, INV_ACCOUNT_CHILD_DEPOSIT_DLG));
}

// The gold display reports the end of a drag to the window, and the two messages differ in one
// field: 0 when no target took the gold, 5 when one did. Only the second leads to a withdrawal, so
// a drag let go over nothing has no effect.
TEST_F(InvAccountTest, StoredGoldDraggedAwayAndTakenWithdraws) {
    Open(false);
    const uint32_t gold = FrameGetChild(m_window, INV_ACCOUNT_CHILD_GOLD);
    FrameMsgDrag refused = {0, 0, INV_DRAG_STORAGE_GOLD, nullptr, 0, nullptr, 0, 0};
    FrameNotifyParent(gold, GM_GOLD_SHOW_NOTIFY_DRAG_DONE, &refused, nullptr);
    EXPECT_FALSE(FrameGetChild(m_window, INV_ACCOUNT_CHILD_WITHDRAW_DLG));
    FrameMsgDrag taken = {0, 0, INV_DRAG_STORAGE_GOLD, nullptr, 5, nullptr, 0, 0};
    FrameNotifyParent(gold, GM_GOLD_SHOW_NOTIFY_DRAG_DONE, &taken, nullptr);
    EXPECT_TRUE(FrameGetChild(m_window, INV_ACCOUNT_CHILD_WITHDRAW_DLG));
}

TEST_F(InvAccountTest, TheStorageGoldSitsOnTheFramedBackground) {
    Open(false);
    const uint32_t gold = FrameGetChild(m_window, INV_ACCOUNT_CHILD_GOLD);
    ASSERT_TRUE(gold);
    using uiskintest::Art;
    // The art is stretched to the full 120 by 24 of the frame, and the insets checked next keep
    // the content clear of its border.
    EXPECT_EQ(DrawArt(gold, 0x1, 120, 24), (std::vector<Art>{{134698, Rect2f{0, 0, 120, 24}, 0}}));
    uiskintest::ExpectInsets(FrameGetClientInsets(gold), FrameInsets{6, 4, 6, 4});
}

// A tab answers for its page: a bag page takes the plain item, the material page takes just the
// item that is a material, and gold is refused on a bag page's tab.
TEST_F(InvAccountTest, AnItemDroppedOnATabMovesIntoThatPagesBag) {
    Open(true);
    EXPECT_EQ(DragOver(Tab(2), INV_DRAG_ITEM, ACCT_PLAIN_ITEM), INV_ANSWER_WINDOW);
    EXPECT_EQ(DragOver(Tab(2), INV_DRAG_GOLD, 0), INV_ANSWER_REFUSE);
    EXPECT_EQ(DragOver(Tab(14), INV_DRAG_ITEM, ACCT_PLAIN_ITEM), INV_ANSWER_REFUSE);
    EXPECT_EQ(DragOver(Tab(14), INV_DRAG_ITEM, ACCT_MATERIAL_ITEM), INV_ANSWER_WINDOW);

    Drop(Tab(2), INV_DRAG_ITEM, ACCT_PLAIN_ITEM);
    EXPECT_EQ(Current(), 0); // without asking, the page stays behind
    // Asking for a quantity brings the page to the front first.
    Drop(Tab(14), INV_DRAG_ITEM, ACCT_MATERIAL_ITEM, INV_SLOT_MODIFIER_ASK_QUANTITY);
    EXPECT_EQ(Current(), 14);
    ASSERT_EQ(s_acctMoves.size(), 2u);
    EXPECT_EQ(s_acctMoves[0][0], ACCT_PLAIN_ITEM);
    // Page 2 stands for bag slot 7 + 2 = 9, and a bag lets the receiver pick the cell.
    EXPECT_EQ(s_acctMoves[0][1], 9u);
    EXPECT_EQ(s_acctMoves[0][2], INV_CELL_ANY);
    // The material storage is bag slot 5, where the cell is fixed by the material, here 3. The
    // final 1 is the request to ask for a quantity, taken from the drop's modifier.
    EXPECT_EQ(s_acctMoves[1], (std::vector<uintptr_t>{ACCT_MATERIAL_ITEM, 5, ACCT_MATERIAL, 1}));
}

TEST_F(InvAccountTest, ADragRestingOnATabBringsItsPageToTheFront) {
    Open(true);
    // A parameter that is not null means the drag has entered the tab, and null means it has left.
    IFrameSend(IFrameFromId(Tab(2)), FRAME_MSG_DRAG_TARGET, reinterpret_cast<void*>(1), nullptr);
    // After 0.4 seconds the page has not changed; a further 0.2 make 0.6, by which time it has.
    // The delay therefore lies between the two.
    FrameTimerAdvance(0.4f);
    EXPECT_EQ(Current(), 0);
    FrameTimerAdvance(0.2f);
    EXPECT_EQ(Current(), 2);
    // Leaving before the time is up keeps the page where it is.
    IFrameSend(IFrameFromId(Tab(14)), FRAME_MSG_DRAG_TARGET, reinterpret_cast<void*>(1), nullptr);
    FrameTimerAdvance(0.3f);
    IFrameSend(IFrameFromId(Tab(14)), FRAME_MSG_DRAG_TARGET, nullptr, nullptr);
    // Leaving has to stop the timer, not merely pause it: a whole second passes here, well beyond
    // the delay, and the page stays.
    FrameTimerAdvance(1);
    EXPECT_EQ(Current(), 2);
}

// The cells are filled by notices after the window has opened, since the fake bag starts out
// empty. They are children of the page at display index + 1, so codes 1 and 2 exist and 3 does
// not.
TEST_F(InvAccountTest, MaterialCellsShowTheirCountsAndFollowTheBag) {
    Open(true);
    const uint32_t page = FrameGetChild(Pages(), INV_ACCOUNT_PAGE_MATERIALS);
    ASSERT_TRUE(page);
    const uint32_t cell = FrameGetChild(page, 1); // display index 0 + 1
    ASSERT_TRUE(cell);
    EXPECT_TRUE(FrameGetChild(page, 2));
    EXPECT_FALSE(FrameGetChild(page, 3));
    const uint32_t count = FrameGetChild(cell, INV_ELEMENT_SLOT_CHILD_COUNT);
    // An empty array is turned into an empty string without reading its pointer.
    auto shown = [&] {
        CArray<char16_t> text;
        CtlTextGetCodedText(count, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    };
    // The text of an empty cell is kept as the reference, so the test does not depend on how an
    // absent count is displayed.
    const std::u16string none = shown();
    // The notice names bag slot 5 and the material's cell. The count that then appears comes from
    // the quantity fake.
    UiMsgItemInBag added = {gmitemtest::s_playerInventory, ACCT_MATERIAL_ITEM, 5, ACCT_MATERIAL};
    FrameBroadcastMsg(UI_MSG_ITEM_ADDED_TO_BAG, &added, nullptr);
    EXPECT_NE(shown(), none);
    // A notice naming a cell beyond the materials is ignored.
    UiMsgItemInBag bad = {gmitemtest::s_playerInventory, ACCT_MATERIAL_ITEM, 5, 4000};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &bad, nullptr);
    UiMsgItemInBag removed = {gmitemtest::s_playerInventory, ACCT_MATERIAL_ITEM, 5, ACCT_MATERIAL};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &removed, nullptr);
    // Back to the reference text although the quantity fake still reports 5, so the cell follows
    // the removal notice and not the item's quantity.
    EXPECT_EQ(shown(), none);
}

// The material page lies on the bag pane's nine-part art, on layer 5 only.
TEST_F(InvAccountTest, TheMaterialPageDrawsTheBagBackgroundOnItsLayer) {
    Open(true);
    const uint32_t page = FrameGetChild(Pages(), INV_ACCOUNT_PAGE_MATERIALS);
    ASSERT_TRUE(page);
    const uint32_t art = InvBagSvc().artFile(INV_ART_PANE);
    ASSERT_NE(art, 0u);
    using uiskintest::Art;
    EXPECT_EQ(DrawArt(page, 1u << 5, 208, 44), (std::vector<Art>{{art, Rect2f{0, 0, 208, 44}, 5}}));
    // The mask has every layer bit but the fifth, so art drawn on a wrong layer would be caught
    // here.
    EXPECT_EQ(DrawArt(page, ~(1u << 5), 208, 44), std::vector<Art>{});
}

// With several pages the tabs name them, so the space for a title is not taken. A single page
// reserves 20 in its last inset for the title.
TEST_F(InvAccountTest, OnlyASinglePageHasTheTitleStrip) {
    // Two bags and the materials: no page has the strip.
    Open(true);
    for (uint32_t page : {0u, 2u, INV_ACCOUNT_PAGE_MATERIALS})
        uiskintest::ExpectInsets(FrameGetClientInsets(FrameGetChild(Pages(), page)),
                                 FrameInsets{0, 0, 0, 0});
    FrameDestroy(m_window);
    // One bag alone: its page has the strip and the storage's title.
    s_acctBags = {{7, 107}};
    Open(false);
    const uint32_t single = FrameGetChild(Pages(), 0);
    ASSERT_TRUE(single);
    uiskintest::ExpectInsets(FrameGetClientInsets(single), FrameInsets{0, 0, 0, 20});
    const std::vector<ctltest::CtlDrawn> title = Draw(single, 0x8, 208, 100);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_FALSE(title[0].text.empty());
    // The material page has the strip too when nothing tells it to go without.
    const uint32_t materials =
        FrameCreate(m_window, 0, 77, InvElementBagProc,
                    reinterpret_cast<void*>(uintptr_t(INV_BAG_SLOT_STORAGE_MATERIALS)), nullptr);
    ASSERT_TRUE(materials);
    uiskintest::ExpectInsets(FrameGetClientInsets(materials), FrameInsets{0, 0, 0, 20});
}

// Follows one filled cell and one empty cell through drawing, tooltip and dragging. The filled
// cell is set before opening because the page reads the bag's contents when it is created.
TEST_F(InvAccountTest, MaterialCellsShowTheirIconsTipsAndDragTheirItemsOut) {
    s_acctCellItems = {{ACCT_MATERIAL, ACCT_MATERIAL_ITEM}};
    FrameRendererProcs& gr = frametest::TestRenderer();
    const auto load = gr.grTextureLoad;
    // The icons load while the window opens, so the texture loader is replaced for just that call
    // by one that returns a plain solid texture, then put back.
    gr.grTextureLoad = [](const char16_t*, uint32_t) {
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    Open(true);
    gr.grTextureLoad = load;
    const uint32_t page = FrameGetChild(Pages(), INV_ACCOUNT_PAGE_MATERIALS);
    const uint32_t stored = FrameGetChild(page, 1), empty = FrameGetChild(page, 2);
    ASSERT_TRUE(stored && empty);
    // One picture, three colourings: the dimmed and the highlighted ones adjusted once.
    EXPECT_EQ(s_acctIconAdjusts,
              (std::vector<std::pair<float, float>>{{0.3f, 0.8f}, {1.0f, 1.25f}}));
    uiskintest::s_images.clear();
    Draw(stored, 1, 60, 16);
    Draw(empty, 1, 60, 16);
    // The image index is the material number: cell 1 shows material 3, and the empty cell 2 still
    // shows the icon of material 5.
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{ACCT_MATERIAL, 5}));
    EXPECT_NE(IFrameFromId(stored)->tooltip, nullptr);

    // A press and a short move is a click; a longer one lifts the stored item out.
    auto mouse = [&](uint32_t msg, float x, float y) {
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.x = x;
        m.y = y;
        m.over = 1;
        IFrameSend(IFrameFromId(stored), msg, &m, nullptr);
    };
    mouse(FRAME_MSG_MOUSE_DOWN, 5, 5);
    // One unit on each axis is too little to start a drag, while the move from 5 to 9 further down
    // is enough.
    mouse(FRAME_MSG_MOUSE_MOVE, 6, 6);
    EXPECT_FALSE(FrameIsDragging());
    mouse(FRAME_MSG_MOUSE_UP, 6, 6);
    mouse(FRAME_MSG_MOUSE_DOWN, 5, 5);
    mouse(FRAME_MSG_MOUSE_MOVE, 5, 9);
    ASSERT_TRUE(FrameIsDragging());
    // The drag has to end here, or the final check that no drag is running would fail because of
    // this one.
    FrameDragCancel();
    // An empty cell has nothing to lift.
    mouse(FRAME_MSG_MOUSE_UP, 5, 9);
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    IFrameSend(IFrameFromId(empty), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    // A distance of 10 is more than lifted the stored item, so the missing drag is due to the
    // empty cell and not to the threshold.
    m.y = 10;
    IFrameSend(IFrameFromId(empty), FRAME_MSG_MOUSE_MOVE, &m, nullptr);
    EXPECT_FALSE(FrameIsDragging());
}

// A bag page uses its own page number as the image index, whereas the material page, number 14,
// takes image 17, the last of the 18 on the picture.
TEST_F(InvAccountTest, TabsShowTheirPagesIcons) {
    FrameRendererProcs& gr = frametest::TestRenderer();
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t*, uint32_t) {
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    s_acctBags = {{7, 107}, {8, 108}, {9, 109}};
    Open(true);
    gr.grTextureLoad = load;
    uiskintest::s_images.clear();
    for (int32_t page : {0, 1, 2, int32_t(INV_ACCOUNT_PAGE_MATERIALS)})
        Draw(Tab(page), 1u << 5, 43, 32);
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{0, 1, 2, 17}));
}

TEST_F(InvAccountTest, TabAndMaterialIconsAreMaterialsTheRendererTakes) {
    s_acctCellItems = {{ACCT_MATERIAL, ACCT_MATERIAL_ITEM}};
    s_acctBags = {{7, 107}};
    FrameRendererProcs& gr = frametest::TestRenderer();
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t*, uint32_t) {
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    // Set up before the window opens, so that the materials made during creation are checked along
    // with those used in drawing.
    uitest::MaterialCheck check;
    Open(true);
    gr.grTextureLoad = load;
    const uint32_t page = FrameGetChild(Pages(), INV_ACCOUNT_PAGE_MATERIALS);
    for (int32_t tab : {0, int32_t(INV_ACCOUNT_PAGE_MATERIALS)})
        Draw(Tab(tab), 1u << 5, 43, 32);
    for (uint32_t cell : {1u, 2u}) // one with items (normal icons), one without (dimmed)
        Draw(FrameGetChild(page, cell), 1, 60, 16);
    EXPECT_GE(check.made, 3u); // the tab icons, the normal and the dimmed material icons
    EXPECT_EQ(check.faults, std::vector<std::string>{});
}

// The height is 4 plus 20 for each started row of three cells, while the width stays the same. 4
// cells need 2 rows, giving 44, and 38 cells need 13 rows, giving 264; without cells the 4 remain.
TEST(InvElementBagTest, MeasureGivesThreeCellsARow) {
    struct Case {
        uint32_t cells;
        float height;
    } cases[] = {{0, 4}, {1, 24}, {3, 24}, {4, 44}, {38, 264}};
    for (const Case& c : cases) {
        const Coord2f size = InvElementBagMeasure(c.cells);
        EXPECT_EQ(size.x, 208) << c.cells;
        EXPECT_EQ(size.y, c.height) << c.cells;
    }
}
