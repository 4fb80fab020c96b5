// Dropping on the world what the player drags there: the gold and split dialogs and the
// confirmation box, and what their answers drop.
#include "ui/game/screen/gminput.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmgoldsplit.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/trade/gmtrade.h"
#include "ui/game/screen/gmview.h"

#include <string>
#include <vector>

namespace {
namespace gminputdroptest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;
using Calls = std::vector<std::string>;

// The two values of 71 are unrelated: one is the child code of the trade window under the opener,
// the other the message that asks that window whether it is busy. Code 91 is where the
// confirmation box is looked up.
constexpr uint32_t CODE_TRADE = 71, MSG_TRADE_BUSY = 71, CODE_BOX = 91;
constexpr uint32_t NAME_TEXT = 4242;

// Static because the procedure tables hold plain function pointers: the lambdas installed there
// cannot capture the fixture, so what they record and answer lives here. It outlasts each test,
// hence the resets in SetUp.
struct Drops {
    static inline Calls calls;
    static inline uint32_t tradeBusy = 0;
    static inline uint32_t nowMs = 0, lastTradeMs = 0;
    static inline std::u16string boxText;
};

// Plays the game screen's part: a notify from a child dialog goes on to GmViewNotify, so a click
// inside a real dialog reaches the code that drops.
int OpenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        GmViewNotify(hdr->frameId, *static_cast<const FrameNotify*>(p1));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// Answers the busy question through the result pointer in p2, which lets a test choose the answer
// without a real trade.
int TradeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == MSG_TRADE_BUSY && p2) {
        *static_cast<uint32_t*>(p2) = Drops::tradeBusy;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// At creation p1 points to the create parameter, here the coded text of the question. It is copied
// so that the test can compare it after the prompt has returned.
int BoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        Drops::boxText = static_cast<const char16_t*>(*static_cast<void**>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}
int SpinStub(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

const GmGoldEditProcs s_goldProcs = {
    .carriedGold = [] { return 50u; },
    .storageGold = [] { return 0u; },
    .spinProc = nullptr,
};

class GmInputDropTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        GmItemSplitSetSpinProc(SpinStub);
        GmGoldEditSetProcs(&s_goldProcs);
        Drops::calls.clear();
        Drops::tradeBusy = 0;
        // With the last trade at 0 this is 200 seconds later, past the one-minute limit, so by
        // default no trade counts as recent.
        Drops::nowMs = 200000;
        Drops::lastTradeMs = 0;
        Drops::boxText.clear();
        // Item 10 is a stack and takes the how-many path; item 11 has a quantity of one and takes
        // the direct or confirmed path.
        Item(10, 2).quantity = 5;
        Item(11, 2).quantity = 1;
        // Starts from the current table, so entries not replaced below keep their behaviour.
        m_input = GmInputSvc();
        m_input.ItemGetQuantity = [](uint32_t item) { return GmItem().quantity(item); };
        m_input.ItemValidate = [](uint32_t item) { return GmItem().validate(item); };
        // Every item gets the same name, so the expected question can be built from NAME_TEXT
        // alone.
        m_input.ItemGetName = [](uint32_t) { return TextEncodeId(NAME_TEXT); };
        m_input.DropItem = [](uint32_t item, uint32_t count) {
            Drops::calls.push_back("Drop(" + std::to_string(item) + "," + std::to_string(count) +
                                   ")");
        };
        m_input.DropGold = [](uint32_t amount) {
            Drops::calls.push_back("Gold(" + std::to_string(amount) + ")");
        };
        m_input.LastTradeMs = [] { return Drops::lastTradeMs; };
        m_input.NowMs = [] { return Drops::nowMs; };
        m_input.MessageBox = []() -> FrameProc { return BoxProc; };
        GmInputInstall(&m_input);
        m_opener = FrameCreate(m_parent, 0, 60, OpenerProc, nullptr, nullptr);
    }
    void TearDown() override {
        GmInputInstall(nullptr);
        GmItemSplitSetSpinProc(nullptr);
        GmGoldEditSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Hands GmViewNotify an answer directly, without working the dialog's controls. The code and
    // notify id pick the case; param1 carries the answer's data, if it has some.
    void Notify(uint32_t code, uint32_t notifyId, void* param1 = nullptr) {
        GmViewNotify(m_opener, FrameNotify{FrameGetChild(m_opener, code), code, notifyId, param1,
                                           nullptr});
    }

    GmItemWorld m_world;
    GmInputProcs m_input;
    uint32_t m_opener = 0;
};

} // namespace gminputdroptest
} // namespace

using namespace gminputdroptest;

TEST_F(GmInputDropTest, AStackAsksHowManyAndDropsTheCount) {
    GmViewDropItemPrompt(m_opener, 10);
    const uint32_t dialog = FrameGetChild(m_opener, 106);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(Drops::calls, Calls{});
    const uint32_t edit = FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT);
    CtlEditSetText(edit, u"3");
    // The test reports the edit's change itself, then clicks OK. The click travels from the dialog
    // through OpenerProc to GmViewNotify, and 3 of the 5 are dropped.
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(Drops::calls, Calls{"Drop(10,3)"});

    // A count for an item that has gone since, or no count at all, drops nothing.
    Drops::calls.clear();
    // Each result is {item, count}. Item 77 was never set up, while item 10 is valid, so there
    // only the zero count prevents the drop.
    GmItemSplitResult gone = {77, 2}, none = {10, 0};
    Notify(106, GM_ITEM_SPLIT_NOTIFY_ACCEPT, &gone);
    Notify(106, GM_ITEM_SPLIT_NOTIFY_ACCEPT, &none);
    Notify(106, GM_ITEM_SPLIT_NOTIFY_ACCEPT, nullptr);
    EXPECT_EQ(Drops::calls, Calls{});
}

TEST_F(GmInputDropTest, ASingleItemIsConfirmedWhileATradeIsNear) {
    const struct {
        const char* name;
        bool tradeWindow;
        uint32_t busy, sinceTradeMs;
        // Text 1111 asks because of a busy trade window, 1112 because of a recent trade.
        uint32_t boxText; // 0: dropped at once
    } cases[] = {
        {"no trade at all", false, 0, 100000, 0},
        {"an idle trade window", true, 0, 100000, 0},
        {"a busy trade window", true, 1, 100000, 1111},
        {"a trade a moment ago", false, 0, 30000, 1112},
        {"exactly a minute less one ms", false, 0, 59999, 1112},
    };
    for (const auto& c : cases) {
        uint32_t trade = 0;
        if (c.tradeWindow)
            trade = FrameCreate(m_opener, 0, CODE_TRADE, TradeProc, nullptr, nullptr);
        Drops::tradeBusy = c.busy;
        // For the last row this is 200000 - 59999 = 140001, just inside the minute, so the box
        // must still appear.
        Drops::lastTradeMs = Drops::nowMs - c.sinceTradeMs;
        Drops::calls.clear();
        Drops::boxText.clear();
        GmViewDropItemPrompt(m_opener, 11);
        const uint32_t box = FrameGetChild(m_opener, CODE_BOX);
        if (!c.boxText) {
            EXPECT_EQ(Drops::calls, Calls{"Drop(11,1)"}) << c.name;
            EXPECT_EQ(box, 0u) << c.name;
        } else {
            EXPECT_EQ(Drops::calls, Calls{}) << c.name;
            ASSERT_NE(box, 0u) << c.name;
            // The box keeps the item id as its user data. The answers sent below carry no
            // parameter, so they do not name the item themselves.
            EXPECT_EQ(FrameGetUserData(box), 11u) << c.name;
            EXPECT_EQ(Drops::boxText,
                      std::u16string(TextEncode(c.boxText, TEXT_PARAM_CODED1,
                                                TextEncodeId(NAME_TEXT), 0)))
                << c.name;
            Notify(CODE_BOX, 9); // no
            EXPECT_EQ(Drops::calls, Calls{}) << c.name;
            // This 11 is the notify id for yes and has nothing to do with item 11.
            Notify(CODE_BOX, 11); // yes
            EXPECT_EQ(Drops::calls, Calls{"Drop(11,1)"}) << c.name;
            // A box left open would still be found under code 91 by the next row.
            FrameDestroy(box);
        }
        if (trade)
            FrameDestroy(trade);
    }
}

TEST_F(GmInputDropTest, TheGoldDialogDropsTheAmountItAccepts) {
    GmViewDropGoldPrompt(m_opener);
    const uint32_t dialog = FrameGetChild(m_opener, 105);
    ASSERT_NE(dialog, 0u);
    EXPECT_NE(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_OK), 0u);
    // The amount travels as the pointer's own value, not as an address to read. A null pointer is
    // therefore an amount of zero.
    Notify(105, GM_GOLD_SPLIT_NOTIFY_ACCEPT, reinterpret_cast<void*>(uintptr_t(20)));
    Notify(105, GM_GOLD_SPLIT_NOTIFY_ACCEPT, nullptr); // nothing to drop
    EXPECT_EQ(Drops::calls, Calls{"Gold(20)"});
}

// A trade window that closes tells the screen, through its notify, that a trade just ended:
// the screen's own clock of the last trade then asks before the next single item drops.
TEST_F(GmInputDropTest, AnEndedTradeIsConfirmedBeforeTheNextDrop) {
    // Replaces the fixture's fixed time with the screen's own record, so the notify below has to
    // set it.
    m_input.LastTradeMs = GmViewGetLastTradeMs;
    GmInputInstall(&m_input);
    GmViewSvcProcs svc = GmViewSvc();
    svc.ClockMs = [] { return 777000u; };
    GmViewSvcInstall(&svc);
    Notify(CODE_TRADE, GM_TRADE_NOTIFY_CLOSED);
    // The clock is put back before the record is read, so the 777000 checked next must have been
    // stored when the notify arrived.
    GmViewSvcInstall(nullptr);
    EXPECT_EQ(GmViewGetLastTradeMs(), 777000u);
    // One second after the trade ended, so the drop has to be confirmed.
    Drops::nowMs = 778000;
    GmViewDropItemPrompt(m_opener, 11);
    EXPECT_EQ(Drops::calls, Calls{});
    EXPECT_EQ(Drops::boxText,
              std::u16string(TextEncode(1112, TEXT_PARAM_CODED1, TextEncodeId(NAME_TEXT), 0)));
    FrameDestroy(FrameGetChild(m_opener, CODE_BOX));
    // Exactly 60000 ms after the trade the item drops at once. With the 59999 row above, this
    // fixes the limit: only less than a full minute asks.
    Drops::nowMs = 777000 + 60000;
    GmViewDropItemPrompt(m_opener, 11);
    EXPECT_EQ(Drops::calls, Calls{"Drop(11,1)"});
}
