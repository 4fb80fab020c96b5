/*
 * Drives the trade window from outside and checks what it sends, shows and reports. The services
 * behind the window are replaced by stubs that read and write one shared record, so a test first
 * sets what the server or the partner would hold and then broadcasts the UI message that makes the
 * window look at it. Requests are only logged; nothing answers them until the test broadcasts a
 * success or a failure, which lets each waiting state be examined. The fixture installs the stubs
 * before a window opens and takes them out after the test. Cases that open several windows in a
 * loop must reset the shared record and the parent's notes themselves.
 */
#include "ui/game/trade/gmtrade.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/trade/gmtradecart.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmtradetest {

// One side's offer as the stubbed services report it. With noArray set, the stub reports a count
// of 3 and a null item pointer, whatever the vector holds.
struct TradeOffer {
    uint32_t gold = 0;
    std::vector<TradeItem> items;
    bool noArray = false; // a count without its items
};

// One logged call of the request stub. The defaulted equality lets a test compare the whole log,
// and so both the order and the number of requests.
struct TradeRequest {
    uint32_t transaction, itemId, value;
    bool operator==(const TradeRequest&) const = default;
};

// Everything the stubs read (busy, refuse, the offers, the item flags, the carried gold) and
// everything they record (requests, names, shown texts, sounds, boxes). Assigning a fresh
// TradeWorld resets both halves at once.
struct TradeWorld {
    bool busy = false, refuse = false;
    std::vector<TradeRequest> requests;
    TradeOffer own, partner;
    std::vector<std::u16string> partnerNames; // u"-" for a cleared name
    std::vector<std::pair<uint32_t, std::u16string>> shown;
    std::vector<uint32_t> sounds;
    std::map<uint32_t, uint32_t> dataFlags;
    std::map<uint32_t, bool> detail;
    uint32_t boxes = 0;
    uint32_t carried = 5000;
};
// This has to be a global: the stubs are plain function pointers, so their lambdas cannot capture
// a fixture.
TradeWorld s_tw;

// Hands out a pointer into the offer's own vector, so the pointer is good only until a test
// assigns new items. An empty offer gives count 0 and null.
void TradeGetOffer(const TradeOffer& o, uint32_t* gold, uint32_t* count, const TradeItem** items) {
    *gold = o.gold;
    *count = uint32_t(o.items.size());
    *items = o.noArray || o.items.empty() ? nullptr : o.items.data();
    // This must come after the normal count is written, because it overrides it: {0, {}, true}
    // gives gold 0, count 3 and null items.
    if (o.noArray)
        *count = 3;
}

// Counts the creation and passes every message on to the base procedure, so a real child frame
// exists that tests can find and send notifications from.
int TradeBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        ++s_tw.boxes;
    return FrameCallBaseProc(hdr, p1, p2);
}

const GmTradeProcs s_tradeProcs = {
    .isBusy = [] { return s_tw.busy; },
    .request =
        [](uint32_t t, uint32_t item, uint32_t value) {
            // The request is logged before the refusal is reported, so a refused request still
            // appears in the log. The refusal test relies on this to show that the window tried
            // exactly once.
            s_tw.requests.push_back({t, item, value});
            return !s_tw.refuse;
        },
    .getOffer = [](uint32_t* g, uint32_t* c,
                   const TradeItem** i) { TradeGetOffer(s_tw.own, g, c, i); },
    .getPartnerOffer = [](uint32_t* g, uint32_t* c,
                          const TradeItem** i) { TradeGetOffer(s_tw.partner, g, c, i); },
    .setPartnerName = [](const char16_t* name) { s_tw.partnerNames.push_back(name ? name : u"-"); },
    .playerName = [](uint32_t player) -> const char16_t* {
        // Player 20 is the one known partner, both here and in playerCharName. Any other id, such
        // as 99, gives null and exercises the nameless path.
        return player == 20 ? TextEncode(7, TEXT_PARAM_LITERAL1, u"Mira", 0) : nullptr;
    },
    .playerCharName = [](uint32_t player) -> const char16_t* {
        return player == 20 ? u"Mira Sol" : nullptr;
    },
    .itemName =
        [](uint32_t item, uint32_t flags, uint32_t quantity) {
            // Encodes the item, the name flags and the quantity as three separate number
            // parameters, so each of them stays visible in the resulting text.
            return TextEncode(8, TEXT_PARAM_NUM1, item, TEXT_PARAM_NUM1 + 1, flags,
                              TEXT_PARAM_NUM1 + 2, quantity, 0);
        },
    .itemDataFlags =
        [](uint32_t item) { return s_tw.dataFlags.count(item) ? s_tw.dataFlags[item] : 0u; },
    .itemDetailFlag = [](uint32_t item) { return s_tw.detail.count(item) && s_tw.detail[item]; },
    .formatGold = [](uint32_t gold) { return TextEncode(9, TEXT_PARAM_NUM1, gold, 0); },
    .display =
        [](uint32_t comm, const char16_t* text) {
            // A null text is stored as an empty string, because constructing a std::u16string from
            // null is undefined.
            s_tw.shown.push_back({comm, text ? text : u""});
        },
    .playSound = [](uint32_t file) { s_tw.sounds.push_back(file); },
    .messageBox = TradeBoxProc,
};

// Neutral answers for the carts inside the window: no item is gone, no split dialog opens and no
// item has data flags, so the cart's own special cases stay out of these tests.
const GmTradeCartProcs s_tradeCartProcs = {
    .quantity = [](uint32_t) { return 1u; },
    .itemName = [](uint32_t item, uint32_t) { return TextEncode(8, TEXT_PARAM_NUM1, item, 0); },
    .itemGone = [](uint32_t) { return false; },
    .openSplit = [](uint32_t, uint32_t) { return false; },
    .inCarriedBag = [](uint32_t) { return true; },
    .dataFlags = [](uint32_t) { return 0u; },
    .fillsBagSlot = [](uint32_t) { return false; },
};
// Carried gold comes from the shared record, 5000 unless a test changes it. The amounts submitted
// here, at most 1500, stay below that.
const GmGoldEditProcs s_tradeGoldProcs = {
    .carriedGold = [] { return s_tw.carried; },
    .storageGold = [] { return 0u; },
    .spinProc = nullptr,
};

// Whether a coded text names the text id (its parameters aside).
bool IsTradeText(const std::u16string& coded, uint32_t id) {
    // The encoded id must be a prefix, and what follows must be the end of the text or a word of
    // at least WORD_VALUE_BASE. Without the second condition, a longer encoding that merely starts
    // with the same words would match as well.
    std::u16string head(TextEncodeId(id));
    return coded.compare(0, head.size(), head) == 0 &&
           (coded.size() == head.size() || coded[head.size()] >= WORD_VALUE_BASE);
}

using TR = TradeRequest;
// Short names for the request tables. Not every one is used by a test (T_UNACCEPT is not), hence
// maybe_unused.
[[maybe_unused]] constexpr uint32_t T_CANCEL = TRADE_TRANSACT_CANCEL,
                                    T_ACCEPT = TRADE_TRANSACT_ACCEPT,
                                    T_UNACCEPT = TRADE_TRANSACT_UNACCEPT,
                                    T_ADD = TRADE_TRANSACT_ADD,
                                    T_REMOVE = TRADE_TRANSACT_REMOVE,
                                    T_SUBMIT = TRADE_TRANSACT_SUBMIT,
                                    T_WITHDRAW = TRADE_TRANSACT_WITHDRAW;

// Holds one trade window and the means to act on it as its children, the server and the game
// screen would. The helpers work on m_win, so Open must come first.
class GmTradeTest : public uiskintest::UiCtlTextTest {
  protected:
    // The record is reset and all three sets of stubs are installed before any test body runs, so
    // a window never opens against the real services or against leftovers of the previous test.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_tw = TradeWorld{};
        GmTradeInstall(&s_tradeProcs);
        GmTradeCartSetProcs(&s_tradeCartProcs);
        GmGoldEditSetProcs(&s_tradeGoldProcs);
    }
    // Undoes SetUp in reverse order, with the base fixture last.
    void TearDown() override {
        GmGoldEditSetProcs(nullptr);
        GmTradeCartSetProcs(nullptr);
        GmTradeInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The create record is a fixture member, so its address stays valid after this call returns.
    // The kind decides between a prompt and an open trade window.
    uint32_t Open(bool prompt, uint32_t partner = 20) {
        m_create = {.kind = prompt ? TRADE_STATUS_ASKED : TRADE_STATUS_OPENED, .player = partner};
        m_win = Ctl(GmTradeProc, 0, 0, 0, 400, 500, &m_create);
        return m_win;
    }
    // When the query fails, the caller gets a zeroed record, whose state reads as
    // TRADE_STATE_NONE. The EXPECT is what tells this apart from a real prompt.
    GmTradeInfo Info() const {
        GmTradeInfo info{};
        EXPECT_TRUE(GmTradeGetInfo(m_win, &info));
        return info;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_win, code); }
    // Sends the notification straight to the window as if from the child, without going through
    // the button. A disabled button therefore still "clicks", which tests use to check that the
    // window itself ignores it. The ASSERT leaves only this helper, not the calling test.
    void Click(uint32_t code) const {
        ASSERT_TRUE(Child(code)) << code;
        FrameNotifyParent(Child(code), 6, nullptr, nullptr);
    }
    // Answers the pending request. The message carries no payload, so the window has to know from
    // its own transaction what was confirmed or refused.
    void Result(bool success) const {
        FrameBroadcastMsg(success ? UI_MSG_TRADE_66 : UI_MSG_TRADE_65, nullptr, nullptr);
    }
    // The number travels in the pointer argument itself and is not an address to read from.
    void Ui(uint32_t msg, uintptr_t value = 0) const {
        FrameBroadcastMsg(msg, reinterpret_cast<void*>(value), nullptr);
    }
    void Notify(uint32_t code, uint32_t id, void* p1) const {
        FrameNotifyParent(Child(code), id, p1, nullptr);
    }
    // Plays the player's cart reporting a removed item. The record lives on the stack, so it can
    // be read only during the notification.
    void TakeOut(uint32_t item) const {
        GmTradeCartItem it{item, 1};
        Notify(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_NOTIFY_REMOVED, &it);
    }
    void Drop(uint32_t item, uint32_t quantity) const {
        GmTradeCartItem it{item, quantity};
        Notify(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CART_NOTIFY_ADDED, &it);
    }
    // Composes with the gold editor at the amount and submits; the submission succeeds.
    void Submit(uint32_t gold) {
        // The amount is set before Modify is pressed, since the press reads it for the submission.
        // The stub's own offer then takes the same amount before the success is broadcast, so a
        // window that reads its offer back sees what it submitted.
        FrameSendMsg(Child(GM_TRADE_CHILD_GOLD_PLAYER), GM_GOLD_MSG_SET_VALUE,
                     reinterpret_cast<void*>(uintptr_t(gold)), nullptr);
        Click(GM_TRADE_CHILD_MODIFY);
        s_tw.own.gold = gold;
        Result(true);
    }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    // Whether a text child shows the text id.
    bool Says(uint32_t code, uint32_t id) const {
        // A child without text yields false for every id, because the count is checked first.
        CArray<char16_t> text;
        CtlTextGetCodedText(Child(code), &text);
        return text.Count() && IsTradeText(std::u16string(text.Ptr(), text.Count()), id);
    }
    bool Shown(uint32_t code) const { return FrameIsShown(Child(code)); }
    // Lists, in order of arrival, the notification ids recorded under code 1. The list behind it
    // is shared and keeps growing, so a test that opens several windows clears it between cases.
    std::vector<uint32_t> ParentNotes() const {
        std::vector<uint32_t> ids;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.code == 1)
                ids.push_back(n.id);
        return ids;
    }

    UiMsgTradeStatus m_create = {};
    uint32_t m_win = 0;
};

} // namespace gmtradetest
} // namespace

using namespace gmtradetest;

// Viewing a prompt swaps its three children for the trade window's, names the partner and tells
// the parent once.
TEST_F(GmTradeTest, APromptBecomesTheTradeWindowWhenViewed) {
    Open(true);
    for (uint32_t code : {GM_TRADE_CHILD_PROMPT, GM_TRADE_CHILD_DECLINE, GM_TRADE_CHILD_VIEW})
        EXPECT_TRUE(Child(code)) << code;
    EXPECT_FALSE(Child(GM_TRADE_CHILD_CART_PLAYER));
    // Both variables start with values that differ from the expected answers (9 against 0, 0
    // against 20), so a message that wrote nothing would fail the checks.
    uint32_t trading = 9, partner = 0;
    FrameSendMsg(m_win, GM_TRADE_MSG_IS_TRADING, nullptr, &trading);
    FrameSendMsg(m_win, GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
    EXPECT_EQ(trading, 0u);
    EXPECT_EQ(partner, 20u);
    EXPECT_TRUE(s_tw.partnerNames.empty());

    FrameSendMsg(m_win, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    EXPECT_FALSE(Child(GM_TRADE_CHILD_PROMPT));
    // The loop counts through the child codes from 0 to 10 and so depends on the enum staying
    // contiguous. The warning, code 11, is left out because it exists only while it is asked.
    for (uint32_t code = GM_TRADE_CHILD_MODIFY; code <= GM_TRADE_CHILD_GOLD_PLAYER; ++code)
        EXPECT_TRUE(Child(code)) << code;
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_COMPOSE));
    EXPECT_EQ(s_tw.partnerNames, std::vector<std::u16string>{u"Mira Sol"});
    EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_OPENED});
    FrameSendMsg(m_win, GM_TRADE_MSG_IS_TRADING, nullptr, &trading);
    EXPECT_EQ(trading, 1u);
    // Before the partner submits, the status line stands where the offer will.
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_PARTNER_MODIFYING));
    // This is the text for a partner who has not submitted yet; after a withdrawal the same line
    // shows 1105 instead.
    EXPECT_TRUE(Says(GM_TRADE_CHILD_PARTNER_MODIFYING, 73528));
    EXPECT_GT(FrameMeasure(m_win, Coord2f{400, 0}).y, 0);
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT));
    FrameLayoutRun();
}

TEST_F(GmTradeTest, TheColumnRunsFromTheTopDown) {
    // Rects grow upwards: what the column lists first stands highest.
    auto rect = [this](uint32_t code) {
        Coord2f pos{}, size{};
        FrameGetRect(Child(code), &pos, &size, nullptr, nullptr);
        return std::pair{pos.y, pos.y + size.y}; // bottom, top
    };
    auto above = [&](uint32_t upper, uint32_t lower) {
        // The lower edge of the upper child must not lie below the top edge of the lower one; 0.01
        // allows for rounding in the layout.
        EXPECT_GE(rect(upper).first, rect(lower).second - 0.01f) << upper << " over " << lower;
    };
    Open(true);
    FrameLayoutRun();
    above(GM_TRADE_CHILD_PROMPT, GM_TRADE_CHILD_DECLINE);
    above(GM_TRADE_CHILD_PROMPT, GM_TRADE_CHILD_VIEW);
    // The first line touches the top of the client area.
    Coord2f pos{}, size{}, client{};
    FrameGetRect(Child(GM_TRADE_CHILD_PROMPT), &pos, &size, &client, nullptr);
    // Without this check, a layout that never ran could satisfy the next comparison with zero on
    // both sides.
    EXPECT_GT(client.y, 0.0f);
    EXPECT_FLOAT_EQ(rect(GM_TRADE_CHILD_PROMPT).second, client.y);

    FrameSendMsg(m_win, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    FrameLayoutRun();
    // Before the partner submits, its status line stands first (below the gap of the hidden
    // offer row).
    EXPECT_GE(rect(GM_TRADE_CHILD_PARTNER_MODIFYING).second, client.y - 10.0f);
    above(GM_TRADE_CHILD_PARTNER_MODIFYING, GM_TRADE_CHILD_PLAYER_OFFER);
    above(GM_TRADE_CHILD_PLAYER_OFFER, GM_TRADE_CHILD_CART_PLAYER);
    above(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CHILD_MODIFY);
    above(GM_TRADE_CHILD_CART_PLAYER, GM_TRADE_CHILD_ACCEPT);
    // Unlike the checks above, this one is strict: there must be real room between the label and
    // the button, where the cart stands.
    EXPECT_GT(rect(GM_TRADE_CHILD_PLAYER_OFFER).first, rect(GM_TRADE_CHILD_MODIFY).second);
}

// A prompt that is being declined must not turn into a trade window. The view message is dropped,
// not queued: after the refusal it has to be sent again.
TEST_F(GmTradeTest, TheViewMessageWaitsWhileADeclineIsAnswered) {
    Open(true);
    Click(GM_TRADE_CHILD_DECLINE);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_CANCEL, 0, 0}}));
    // "BtnView" is disabled while the cancel waits: the message presses nothing.
    FrameSendMsg(m_win, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_NONE));
    EXPECT_TRUE(Child(GM_TRADE_CHILD_PROMPT));
    EXPECT_FALSE(Child(GM_TRADE_CHILD_CART_PLAYER));
    EXPECT_TRUE(s_tw.partnerNames.empty());
    EXPECT_TRUE(ParentNotes().empty());
    // The refused cancel gives the button back, and the message presses it.
    Result(false);
    FrameSendMsg(m_win, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_COMPOSE));
    EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_OPENED});
}

// Follows one trade through submission, acceptance, the partner's withdrawal and the server's
// lock, with both sides' changes interleaved.
TEST_F(GmTradeTest, SubmitAcceptAndThePartnersWithdrawal) {
    Open(false);
    EXPECT_EQ(s_tw.partnerNames, std::vector<std::u16string>{u"Mira Sol"});
    Submit(1500);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_SUBMIT, 0, 1500}}));
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_SUBMITTED));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT)); // the partner has not submitted
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_GOLD_PLAYER));

    // The stub's offer is filled first; the broadcast carries no data and only makes the window
    // fetch it.
    s_tw.partner.items = {{31, 1}, {32, 4}};
    s_tw.partner.gold = 70;
    Ui(UI_MSG_TRADE_FLAGS);
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_ACCEPT));
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_PARTNER_MODIFYING));
    EXPECT_EQ(GmTradeCartGetCount(Child(GM_TRADE_CHILD_CART_PARTNER)), 2u);

    // Ordinary items are accepted at once.
    Click(GM_TRADE_CHILD_ACCEPT);
    EXPECT_EQ(s_tw.requests.back(), (TR{T_ACCEPT, 0, 0}));
    Result(true);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_ACCEPTED));

    // The partner withdraws: back to submitted, no acceptance, and the warning waits for the
    // next submission.
    Ui(UI_MSG_TRADE_OFFER_RESET);
    // Only the acceptance is lost. The player's own offer stays submitted, so the state falls from
    // accepted to submitted and not to compose.
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_SUBMITTED));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_WARN_MODIFIED));
    EXPECT_TRUE(Says(GM_TRADE_CHILD_PARTNER_MODIFYING, 1105));
    Ui(UI_MSG_TRADE_FLAGS);
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_WARN_MODIFIED));
    // The withdrew flag survives the new submission, which is why the warning can appear now
    // although the partner has an offer again.
    EXPECT_EQ(Info().partnerFlags, uint32_t(GM_TRADE_PARTNER_SUBMITTED | GM_TRADE_PARTNER_WITHDREW));

    // Locked by the server: the own side no longer changes.
    Ui(UI_MSG_TRADE_SESSION_3);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_LOCKED));
    // The removal is neither sent nor queued: the log still holds just the submission and the
    // acceptance.
    TakeOut(40);
    EXPECT_EQ(Info().revokeCount, 0u);
    EXPECT_EQ(s_tw.requests.size(), 2u);
}

// Removals are queued behind a single withdrawal and then sent one at a time. Here two items taken
// out give one withdraw and a queue of 2; each answer releases the next step: remove 40, then
// remove 41, then an empty queue in the compose state.
TEST_F(GmTradeTest, RemovalsFromASubmittedOfferWithdrawItFirst) {
    Open(false);
    Drop(40, 1);
    Result(true);
    Drop(41, 3);
    Result(true);
    Submit(0);
    s_tw.requests.clear();
    TakeOut(40);
    TakeOut(41);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_WITHDRAW, 0, 0}}));
    EXPECT_EQ(Info().revokeCount, 2u);
    Result(true);
    EXPECT_EQ(s_tw.requests.back(), (TR{T_REMOVE, 40, 0}));
    Result(true);
    EXPECT_EQ(s_tw.requests.back(), (TR{T_REMOVE, 41, 0}));
    // Controls stay off until the last removal is answered (a refused one counts too).
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY));
    // A refused removal leaves the queue like a successful one. If it stayed, the controls would
    // remain disabled or the same request would be sent again.
    Result(false);
    EXPECT_EQ(s_tw.requests.size(), 3u);
    EXPECT_EQ(Info().revokeCount, 0u);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_COMPOSE));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_MODIFY));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_GOLD_PLAYER));
}

TEST_F(GmTradeTest, LoweringTheGoldWithdrawsOnlyASubmittedOffer) {
    Open(false);
    GmTradeInfo info{};
    // While composing the amount goes out with the submission only.
    Notify(GM_TRADE_CHILD_GOLD_PLAYER, GM_GOLD_NOTIFY_VALUE, reinterpret_cast<void*>(uintptr_t(5)));
    EXPECT_TRUE(s_tw.requests.empty());
    Submit(900);
    s_tw.requests.clear();
    // The amount is compared with the submitted 900: 1000 sends nothing, while 899, one below,
    // starts a withdrawal.
    Notify(GM_TRADE_CHILD_GOLD_PLAYER, GM_GOLD_NOTIFY_VALUE,
           reinterpret_cast<void*>(uintptr_t(1000)));
    EXPECT_TRUE(s_tw.requests.empty());
    Notify(GM_TRADE_CHILD_GOLD_PLAYER, GM_GOLD_NOTIFY_VALUE,
           reinterpret_cast<void*>(uintptr_t(899)));
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_WITHDRAW, 0, 0}}));
    Result(true);
    // The gold entry needs no removal of its own.
    EXPECT_EQ(s_tw.requests.size(), 1u);
    ASSERT_TRUE(GmTradeGetInfo(m_win, &info));
    EXPECT_EQ(info.revokeCount, 0u);
    EXPECT_EQ(info.state, uint32_t(TRADE_STATE_COMPOSE));
}

// One request at a time: while the add waits, a drop, two buttons and the close box are each
// tried, and the log must stay at one entry.
TEST_F(GmTradeTest, NothingIsSentWhileARequestWaits) {
    Open(false);
    Drop(40, 2);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_ADD, 40, 2}}));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY));
    // A second drop, the buttons and the close box do nothing while the add waits.
    Drop(41, 1);
    Click(GM_TRADE_CHILD_MODIFY);
    Click(GM_TRADE_CHILD_ACCEPT);
    // Closing is only a request to the window, which here stays open and does not even send a
    // cancel, because the add is still unanswered.
    FrameClose(m_win);
    EXPECT_TRUE(FrameIsValid(m_win));
    EXPECT_EQ(s_tw.requests.size(), 1u);
    Result(false);
    EXPECT_EQ(Info().transaction, uint32_t(TRADE_TRANSACT_NONE));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_MODIFY));
    // The trade client's own wait counts too.
    s_tw.busy = true;
    Click(GM_TRADE_CHILD_MODIFY);
    EXPECT_EQ(s_tw.requests.size(), 1u);
    // Results with nothing pending change nothing.
    s_tw.busy = false;
    // A late or foreign result must not be taken for the answer to a request, so neither outcome
    // may move the state.
    Result(true);
    Result(false);
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_COMPOSE));
}

// Closing sends a cancel and the window stands until it is confirmed. The close box and the button
// lead to the same request, so the log holds two cancels after the refused first one. Only a trade
// window reports CLOSED to the parent; a declined prompt stays silent.
TEST_F(GmTradeTest, TheWindowClosesOnlyWhenTheCancelIsConfirmed) {
    struct Case {
        const char* what;
        bool prompt;
        std::vector<uint32_t> notes;
    } cases[] = {
        {"trade window", false, {GM_TRADE_NOTIFY_CLOSED}},
        {"declined prompt", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_tw = TradeWorld{};
        ctltest::s_ctlNotes.clear();
        Open(c.prompt);
        FrameClose(m_win);
        EXPECT_TRUE(FrameIsValid(m_win));
        EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_CANCEL, 0, 0}}));
        Result(false);
        EXPECT_TRUE(FrameIsValid(m_win));
        Click(c.prompt ? GM_TRADE_CHILD_DECLINE : GM_TRADE_CHILD_CANCEL);
        EXPECT_EQ(s_tw.requests.size(), 2u);
        Result(true);
        EXPECT_FALSE(FrameIsValid(m_win));
        ASSERT_EQ(s_tw.shown.size(), 1u);
        EXPECT_EQ(s_tw.shown[0].first, 10u);
        EXPECT_TRUE(IsTradeText(s_tw.shown[0].second, 1113));
        EXPECT_EQ(s_tw.sounds, std::vector<uint32_t>{134907});
        EXPECT_EQ(ParentNotes(), c.notes);
    }
}

// Either kind of flag calls for the warning: item 31 has a data flag, item 32 the detail flag,
// item 33 neither. Two flagged items still open one box. Notification 9 from the box sends
// nothing, and 11 sends the acceptance.
TEST_F(GmTradeTest, FlaggedItemsAreAcceptedOnlyAfterTheWarning) {
    Open(false);
    Submit(0);
    s_tw.partner.items = {{31, 1}, {32, 1}, {33, 1}};
    s_tw.dataFlags[31] = 0x40000000;
    s_tw.detail[32] = true;
    Ui(UI_MSG_TRADE_FLAGS);
    s_tw.requests.clear();
    Click(GM_TRADE_CHILD_ACCEPT);
    EXPECT_TRUE(s_tw.requests.empty());
    EXPECT_EQ(s_tw.boxes, 1u);
    ASSERT_TRUE(Child(GM_TRADE_CHILD_WARNING));
    FrameNotifyParent(Child(GM_TRADE_CHILD_WARNING), 9, nullptr, nullptr);
    EXPECT_TRUE(s_tw.requests.empty());
    FrameNotifyParent(Child(GM_TRADE_CHILD_WARNING), 11, nullptr, nullptr);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_ACCEPT, 0, 0}}));
}

// The warning is the game's message dialog with its own two buttons: no OK button beside them.
TEST_F(GmTradeTest, TheWarningIsTheGamesMessageDialogWithYesAndNo) {
    static GmTradeProcs procs; // installed until the fixture's end
    procs = s_tradeProcs;
    // Null selects the game's own dialog in place of the counting stub, so its real styles and
    // buttons can be examined.
    procs.messageBox = nullptr;
    GmTradeInstall(&procs);
    Open(false);
    Submit(0);
    s_tw.partner.items = {{31, 1}};
    s_tw.dataFlags[31] = 0x40000000;
    Ui(UI_MSG_TRADE_FLAGS);
    Click(GM_TRADE_CHILD_ACCEPT);
    const uint32_t box = Child(GM_TRADE_CHILD_WARNING);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, DlgMsgButtonProc));
    // The mask of all ones returns every style bit, so an added style fails this check just as a
    // missing one does.
    EXPECT_EQ(FrameTestStyles(box, ~0u), 0x294030u);
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_YES));
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_NO));
    EXPECT_FALSE(FrameGetChild(box, DLG_MSG_CHILD_OK));
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(s_tw.requests.back(), (TR{T_ACCEPT, 0, 0}));
}

// The warning lists the offer it was opened for: when the partner withdraws it goes, so that a
// resubmitted offer is accepted only after its own warning.
TEST_F(GmTradeTest, AWithdrawnOfferTakesItsWarningAway) {
    Open(false);
    Submit(0);
    s_tw.partner.items = {{31, 1}};
    s_tw.dataFlags[31] = 0x40000000;
    Ui(UI_MSG_TRADE_FLAGS);
    Click(GM_TRADE_CHILD_ACCEPT);
    ASSERT_TRUE(Child(GM_TRADE_CHILD_WARNING));
    s_tw.requests.clear();
    Ui(UI_MSG_TRADE_OFFER_RESET);
    EXPECT_FALSE(Child(GM_TRADE_CHILD_WARNING));
    // Item 34 carries no flag. Neither the old warning nor an acceptance may appear by itself when
    // the new offer arrives; the player has to press Accept again.
    s_tw.partner.items = {{34, 1}};
    Ui(UI_MSG_TRADE_FLAGS);
    EXPECT_FALSE(Child(GM_TRADE_CHILD_WARNING));
    EXPECT_TRUE(s_tw.requests.empty());
}

// Text 1100 reports what the partner gave and 1101 what the player gave, in that order. A side
// that gave nothing gets no line, and neither does one whose count of 3 comes with null items and
// no gold.
TEST_F(GmTradeTest, AFinishedTradeReportsEachSideThatGaveSomething) {
    struct Case {
        const char* what;
        TradeOffer partner, own;
        std::vector<uint32_t> texts;
    } cases[] = {
        {"partner gave nothing", {}, {250, {{40, 3}}}, {1101}},
        {"both sides", {7, {{31, 1}}}, {0, {{40, 3}}}, {1100, 1101}},
        {"a count without items", {0, {}, true}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_tw = TradeWorld{};
        ctltest::s_ctlNotes.clear();
        s_tw.partner = c.partner;
        s_tw.own = c.own;
        s_tw.dataFlags[40] = 0x80000;
        Open(false);
        Ui(UI_MSG_TRADE_OFFER_CLEARED);
        EXPECT_FALSE(FrameIsValid(m_win));
        std::vector<uint32_t> texts;
        for (const auto& [comm, text] : s_tw.shown) {
            EXPECT_EQ(comm, 10u);
            // An unexpected text becomes 0, which appears in no expected list and so fails the
            // comparison instead of being skipped.
            texts.push_back(IsTradeText(text, 1100) ? 1100 : IsTradeText(text, 1101) ? 1101 : 0);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(s_tw.sounds, std::vector<uint32_t>{134909});
        EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_CLOSED});
        EXPECT_EQ(s_tw.partnerNames.back(), u"-");
    }
}

// A request that does not go out brings no result message, so the window must clear its
// transaction itself. The removal of item 40 stays queued meanwhile: the next Modify starts the
// withdrawal again, and its success sends the removal.
TEST_F(GmTradeTest, ARequestTheTradeClientRefusesFailsAtOnce) {
    Open(false);
    Submit(10);
    s_tw.requests.clear();
    s_tw.refuse = true;
    // The withdrawal that a removal needs is refused: the removal waits, nothing loops.
    TakeOut(40);
    EXPECT_EQ(s_tw.requests, (std::vector<TR>{{T_WITHDRAW, 0, 0}}));
    EXPECT_EQ(Info().transaction, uint32_t(TRADE_TRANSACT_NONE));
    EXPECT_EQ(Info().state, uint32_t(TRADE_STATE_SUBMITTED));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_MODIFY));
    s_tw.refuse = false;
    Click(GM_TRADE_CHILD_MODIFY);
    Result(true);
    EXPECT_EQ(s_tw.requests.back(), (TR{T_REMOVE, 40, 0}));
}

// Missing, unknown and inconsistent data must neither break the window nor send a request.
TEST_F(GmTradeTest, OddInputLeavesTheWindowWhole) {
    // No create record and an unknown partner: the window stands, empty or nameless.
    const uint32_t empty = Ctl(GmTradeProc, 0, 0, 0, 100, 100, nullptr, 2);
    EXPECT_TRUE(FrameIsValid(empty));
    FrameSendMsg(empty, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    // The stub knows no name for player 99, so the window passes null on and the partner's name is
    // cleared.
    Open(false, 99);
    EXPECT_EQ(s_tw.partnerNames, std::vector<std::u16string>{u"-"});
    Ui(UI_MSG_TRADE_OFFER_STATUS, 3);
    EXPECT_EQ(Info().partnerStatus, 3u);
    // A partner offer that counts items it does not hold shows none.
    s_tw.partner.noArray = true;
    Ui(UI_MSG_TRADE_FLAGS);
    EXPECT_EQ(GmTradeCartGetCount(Child(GM_TRADE_CHILD_CART_PARTNER)), 0u);
    Ui(UI_MSG_TRADE_61);
    ASSERT_EQ(s_tw.shown.size(), 1u);
    EXPECT_TRUE(IsTradeText(s_tw.shown[0].second, 1103));
    // Modify after the server locked the trade is ignored.
    Ui(UI_MSG_TRADE_SESSION_3);
    // Click bypasses the button's enabled state, so it is the window's own check of the locked
    // state that keeps the log empty.
    Click(GM_TRADE_CHILD_MODIFY);
    EXPECT_TRUE(s_tw.requests.empty());
    // The server cancels.
    Ui(UI_MSG_TRADE_SESSION_2);
    // A cancel from the server closes the window without any request of the player's, with the
    // same sound as a cancel the player asked for.
    EXPECT_FALSE(FrameIsValid(m_win));
    EXPECT_EQ(s_tw.sounds, std::vector<uint32_t>{134907});
}
