/*
 * Drives the gold display, its coins and the bundle control through frame messages, with the money
 * and the carried bundle answered by file-level variables in place of the game's services. A
 * fixture installs these answers before a control is created and puts the defaults back at the
 * end. A test sets a variable, creates a control or broadcasts a notice, then reads the children's
 * text, colour, cursor, enabled state or rectangles. Drag results reach a parent window that
 * writes them down as strings. The variables outlive a test, so SetUp resets the funds and the
 * records of drags and drops.
 */
#include "ui/game/items/gmgold.h"

#include "base/rtl/array.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/item/itinv.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/gmbundle.h"
#include "ui/game/items/gmitem_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmgoldtest {

using gmitemtest::GmItemWorld;

// Gold the fake procs report. Changing it tells no display; a test also broadcasts a notice when
// an existing display has to react.
uint32_t s_showCarried = 0, s_showStored = 0;
const GmGoldShowProcs s_showGoldProcs = {
    .carriedGold = [] { return s_showCarried; },
    .storageGold = [] { return s_showStored; },
};

std::vector<std::string> s_goldHeard;
// Plays the window that owns a display. Notifications are swallowed here; those with an id of 6 or
// more are recorded, and their param1 is read as a drag, so a control that sent another kind of
// pointer under such an id would be misread.
int GoldParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n->notifyId >= 6) {
            const auto* d = static_cast<const FrameMsgDrag*>(n->param1);
            s_goldHeard.push_back("notify " + std::to_string(n->notifyId) + " kind " +
                                  std::to_string(d ? d->dragFlags : 0));
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void* GoldW(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

class GmGoldTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_showCarried = s_showStored = 0;
        s_goldHeard.clear();
        // Comes before the first display is created, because creation already reads the funds.
        GmGoldShowInstall(&s_showGoldProcs);
        m_window = FrameCreate(m_parent, 0, 50, GoldParentProc, nullptr, nullptr);
        FrameSetRect(m_window, Coord2f{0, 0}, Coord2f{300, 100});
    }
    void TearDown() override {
        // A failed assertion can leave a drag running; it is ended while the fake procs and the
        // frames still exist.
        if (FrameIsDragging())
            FrameDragCancel();
        GmGoldShowInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Gives back a display laid out at 200 by 32, a size the layout test counts on for its edges.
    // Displays made in one test share the code and the rectangle, so they are told apart by the
    // returned id.
    uint32_t Gold(uint32_t styles) {
        const uint32_t gold = FrameCreate(m_window, styles, 1, GmGoldProc, nullptr, nullptr);
        FrameSetRect(gold, Coord2f{0, 0}, Coord2f{200, 32});
        FrameLayoutRun();
        return gold;
    }
    // The coded text of a number child, or "hidden".
    static std::u16string GoldNumber(uint32_t gold, uint32_t code) {
        const uint32_t text = FrameGetChild(gold, code);
        if (!text || !FrameIsShown(text))
            return u"hidden";
        CArray<char16_t> coded(16);
        FrameSendMsg(text, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Expected texts go through the same encoder, so a comparison pins the number and not the
    // encoding's characters.
    static std::u16string GoldCoded(uint32_t n) {
        const char16_t* t = TextEncode(4, TEXT_PARAM_NUM1, n, 0);
        return std::u16string(t);
    }
    static uint32_t GoldColor(uint32_t gold, uint32_t code) {
        // Zero is neither of the display's colours, so a message left unanswered fails the
        // comparison.
        uint32_t color = 0;
        FrameSendMsg(FrameGetChild(gold, code), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
    static uint32_t CoinCursorOf(uint32_t coin) {
        // 99 is no GM_GOLD_CURSOR value, while 0 would pass for the system cursor if the coin did
        // not answer.
        uint32_t cursor = 99;
        FrameSendMsg(coin, GM_GOLD_COIN_MSG_GET_CURSOR, nullptr, &cursor);
        return cursor;
    }
    static void PressCoin(uint32_t coin) {
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.x = 5;
        m.y = 5;
        m.over = 1;
        IFrameSend(IFrameFromId(coin), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    static void GoldNotice(uint32_t msg, uint32_t inventory, uint32_t value) {
        // The notice is two pointer-sized words: the inventory, which lets a display skip
        // another's gold, then the new amount.
        uintptr_t words[] = {inventory, value};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    GmItemWorld m_world; // the player's inventory is 1
    uint32_t m_window = 0;
};

} // namespace gmgoldtest
} // namespace

using namespace gmgoldtest;

TEST(GmGoldParts, SplitAndPriceColour) {
    // 999 and 1000 sit on either side of the first platinum. 123456 gives 123456 / 1000 = 123 and
    // a remainder of 456. The last row sets both styles to show that the single number wins over
    // the forced platinum part.
    struct Split {
        uint32_t styles, amount;
        bool plat;
        uint32_t platinum, gold;
    } splits[] = {
        {0, 999, false, 0, 999},
        {0, 1000, true, 1, 0},
        {0, 123456, true, 123, 456},
        {GM_GOLD_SHOW_ALWAYS_PLAT, 5, true, 0, 5},
        {GM_GOLD_SHOW_WHOLE | GM_GOLD_SHOW_ALWAYS_PLAT, 12345, false, 0, 12345},
    };
    for (const Split& s : splits) {
        const GmGoldParts p = GmGoldSplitAmount(s.styles, s.amount);
        EXPECT_EQ(p.platinumShown, s.plat) << s.amount;
        EXPECT_EQ(p.platinum, s.platinum) << s.amount;
        EXPECT_EQ(p.gold, s.gold) << s.amount;
    }
    // A price is short when the funds are strictly below it: 4999 against 5000 is red, 4999 + 1
    // with storage is exactly enough. In the last row the sum is 0x100000010; cut to 32 bits it
    // would be 0x10 and turn the price red.
    struct Price {
        uint32_t styles, amount, carried, stored, color;
    } prices[] = {
        {GM_GOLD_SHOW_PRICE, 5000, 4999, 1, GM_GOLD_COLOR_SHORT},
        {GM_GOLD_SHOW_PRICE_WITH_STORAGE, 5000, 4999, 1, GM_GOLD_COLOR_NORMAL},
        {GM_GOLD_SHOW_PRICE, 5000, 5000, 0, GM_GOLD_COLOR_NORMAL},
        {0, 5000, 0, 0, GM_GOLD_COLOR_NORMAL}, // not a price
        // Funds that pass 32 bits do not wrap to a small number.
        {GM_GOLD_SHOW_PRICE_WITH_STORAGE, 0xFFFFFFFF, 0xFFFFFFF0, 0x20, GM_GOLD_COLOR_NORMAL},
    };
    for (const Price& p : prices)
        EXPECT_EQ(GmGoldPriceColor(p.styles, p.amount, p.carried, p.stored), p.color)
            << p.styles << " " << p.carried << " " << p.stored;
}

TEST_F(GmGoldTest, DisplaysFollowTheirGoldAndPrices) {
    // 999 is the largest amount without a platinum part; 20000 splits into 20 and 0, so the gold
    // number has to show a zero rather than vanish.
    s_showCarried = 999;
    s_showStored = 20000;
    const uint32_t carried = Gold(GM_GOLD_SHOW_CARRIED);
    const uint32_t stored = Gold(GM_GOLD_SHOW_STORAGE);
    EXPECT_EQ(GoldNumber(carried, GM_GOLD_SHOW_CHILD_PLAT), u"hidden");
    EXPECT_FALSE(FrameIsShown(FrameGetChild(carried, GM_GOLD_SHOW_CHILD_COIN_PLAT)));
    EXPECT_EQ(GoldNumber(carried, GM_GOLD_SHOW_CHILD_GOLD), GoldCoded(999));
    EXPECT_EQ(GoldNumber(stored, GM_GOLD_SHOW_CHILD_PLAT), GoldCoded(20));
    EXPECT_EQ(GoldNumber(stored, GM_GOLD_SHOW_CHILD_GOLD), GoldCoded(0));

    // The proc still answers 999 here, so a display that turns to 1 platinum and 0 gold has taken
    // the amount from the notice.
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 1000);
    // Taking this 5 would hide the platinum number, which is expected to stay at 20 below.
    GoldNotice(UI_MSG_ITEM_STORAGE_GOLD, 2, 5); // another inventory's
    EXPECT_EQ(GoldNumber(carried, GM_GOLD_SHOW_CHILD_PLAT), GoldCoded(1));
    EXPECT_EQ(GoldNumber(carried, GM_GOLD_SHOW_CHILD_GOLD), GoldCoded(0));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(carried, GM_GOLD_SHOW_CHILD_COIN_PLAT)));
    EXPECT_EQ(GoldNumber(stored, GM_GOLD_SHOW_CHILD_PLAT), GoldCoded(20));

    // A price follows the funds; it does not show them.
    s_showCarried = 4999;
    s_showStored = 1;
    const uint32_t price = Gold(GM_GOLD_SHOW_PRICE);
    const uint32_t withStorage = Gold(GM_GOLD_SHOW_PRICE_WITH_STORAGE);
    FrameSendMsg(price, GM_GOLD_SHOW_MSG_SET_AMOUNT, GoldW(5000), nullptr);
    FrameSendMsg(withStorage, GM_GOLD_SHOW_MSG_SET_AMOUNT, GoldW(5000), nullptr);
    EXPECT_EQ(GoldNumber(price, GM_GOLD_SHOW_CHILD_PLAT), GoldCoded(5));
    EXPECT_EQ(GoldColor(price, GM_GOLD_SHOW_CHILD_GOLD), GM_GOLD_COLOR_SHORT);
    EXPECT_EQ(GoldColor(price, GM_GOLD_SHOW_CHILD_PLAT), GM_GOLD_COLOR_SHORT);
    EXPECT_EQ(GoldColor(withStorage, GM_GOLD_SHOW_CHILD_GOLD), GM_GOLD_COLOR_NORMAL);
    // The proc and the notice agree this time, so the check holds whichever of the two the price
    // reads.
    s_showCarried = 5000;
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 5000);
    EXPECT_EQ(GoldColor(price, GM_GOLD_SHOW_CHILD_GOLD), GM_GOLD_COLOR_NORMAL);
    EXPECT_EQ(GoldNumber(price, GM_GOLD_SHOW_CHILD_PLAT), GoldCoded(5));

    // The whole amount in one number, with its label.
    const uint32_t whole = Gold(GM_GOLD_SHOW_WHOLE);
    FrameSendMsg(whole, GM_GOLD_SHOW_MSG_SET_AMOUNT, GoldW(12345), nullptr);
    EXPECT_EQ(GoldNumber(whole, GM_GOLD_SHOW_CHILD_GOLD), GoldCoded(12345));
    EXPECT_EQ(GoldNumber(whole, GM_GOLD_SHOW_CHILD_PLAT), u"hidden");
    EXPECT_NE(FrameGetChild(whole, GM_GOLD_SHOW_CHILD_LABEL), 0u);
    EXPECT_EQ(FrameGetChild(price, GM_GOLD_SHOW_CHILD_LABEL), 0u);
}

// The cursor pictures a coin shows: the archive file, 0 for the system cursor.
std::vector<uint32_t> s_goldCursors;
Coord2i s_goldCursorHot{};

TEST_F(GmGoldTest, CoinsShowTheHandOrTheDropAnswerAsTheirCursor) {
    FrameSeams& seams = FrameSeamsGet();
    // Puts the two seams back when the test body ends, also when an assertion returns early;
    // otherwise later tests would call the recorders below. The reference is declared first
    // because the saved members are initialised from it.
    struct Restore {
        FrameSeams& seams;
        decltype(FrameSeams::cursorSetFile) setFile = seams.cursorSetFile;
        decltype(FrameSeams::cursorClear) clear = seams.cursorClear;
        ~Restore() {
            seams.cursorSetFile = setFile;
            seams.cursorClear = clear;
        }
    } restore{seams};
    seams.cursorSetFile = [](Frame*, const char16_t* path, const Coord2i* hot) {
        s_goldCursors.push_back(ExtractArchiveFileId(path, nullptr));
        s_goldCursorHot = hot ? *hot : Coord2i{};
    };
    seams.cursorClear = [](Frame*) { s_goldCursors.push_back(0); };
    // Cleared right before the display is created, so the assertion below proves that creation
    // itself sets a cursor picture.
    s_goldCursors.clear();
    s_showCarried = 50;
    const uint32_t coin = FrameGetChild(Gold(GM_GOLD_SHOW_CARRIED), GM_GOLD_SHOW_CHILD_COIN_GOLD);
    ASSERT_FALSE(s_goldCursors.empty());
    EXPECT_EQ(s_goldCursors.back(), 134684u); // the hand
    EXPECT_EQ(s_goldCursorHot.x, 7);
    EXPECT_EQ(s_goldCursorHot.y, 14);
    s_showCarried = 0;
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 0);
    EXPECT_EQ(s_goldCursors.back(), 0u);
    s_showCarried = 50;
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 50);
    PressCoin(coin);
    ASSERT_TRUE(FrameIsDragging());
    FrameMsgDrag feedback{};
    feedback.dragFlags = INV_DRAG_GOLD;
    struct Case {
        int answer;
        uint32_t picture;
    } cases[] = {{INV_ANSWER_WINDOW, 9075}, {0, 8957}}; // accepted, refused
    for (const Case& c : cases) {
        feedback.accepted = c.answer;
        IFrameSend(IFrameFromId(coin), FRAME_MSG_DRAG_MOVE, &feedback, nullptr);
        EXPECT_EQ(s_goldCursors.back(), c.picture) << c.answer;
    }
    FrameDragCancel();
    // The carried gold is still 50, so the end of the drag brings back the hand and not the system
    // cursor.
    EXPECT_EQ(s_goldCursors.back(), 134684u);
}

TEST_F(GmGoldTest, CoinsDragOnlyGoldThatIsThere) {
    s_showCarried = 50;
    s_showStored = 0;
    const uint32_t stored = Gold(GM_GOLD_SHOW_STORAGE);
    const uint32_t storedCoin = FrameGetChild(stored, GM_GOLD_SHOW_CHILD_COIN_GOLD);
    // An empty storage gives neither the hand nor a drag, although 50 gold is carried: the coin
    // looks at its own kind of gold.
    EXPECT_EQ(CoinCursorOf(storedCoin), GM_GOLD_CURSOR_SYSTEM);
    PressCoin(storedCoin);
    EXPECT_FALSE(FrameIsDragging());

    const uint32_t fixed = Gold(GM_GOLD_SHOW_CARRIED | GM_GOLD_SHOW_NO_DRAG);
    const uint32_t fixedCoin = FrameGetChild(fixed, GM_GOLD_SHOW_CHILD_COIN_GOLD);
    EXPECT_FALSE(FrameIsEnabled(fixedCoin));
    PressCoin(fixedCoin);
    EXPECT_FALSE(FrameIsDragging());

    const uint32_t carried = Gold(GM_GOLD_SHOW_CARRIED);
    const uint32_t coin = FrameGetChild(carried, GM_GOLD_SHOW_CHILD_COIN_GOLD);
    EXPECT_EQ(CoinCursorOf(coin), GM_GOLD_CURSOR_HAND);
    s_showCarried = 0;
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 0);
    EXPECT_EQ(CoinCursorOf(coin), GM_GOLD_CURSOR_SYSTEM);
    s_showCarried = 50;
    GoldNotice(UI_MSG_ITEM_GOLD, 1, 50);
    PressCoin(coin);
    ASSERT_TRUE(FrameIsDragging());
    PressCoin(coin); // a second press during the drag starts nothing new
    FrameMsgDrag feedback{};
    feedback.dragFlags = INV_DRAG_GOLD;
    feedback.accepted = INV_ANSWER_WINDOW;
    IFrameSend(IFrameFromId(coin), FRAME_MSG_DRAG_MOVE, &feedback, nullptr);
    EXPECT_EQ(CoinCursorOf(coin), GM_GOLD_CURSOR_ACCEPTED);
    feedback.accepted = 0;
    IFrameSend(IFrameFromId(coin), FRAME_MSG_DRAG_MOVE, &feedback, nullptr);
    EXPECT_EQ(CoinCursorOf(coin), GM_GOLD_CURSOR_REFUSED);
    FrameDragCancel();
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(CoinCursorOf(coin), GM_GOLD_CURSOR_HAND);
    // One entry for the whole drag: neither the second press nor the two answers added a
    // notification, and the cancelled drag still sent its own.
    EXPECT_EQ(s_goldHeard, (std::vector<std::string>{"notify 6 kind 3"}));

    // Storage gold drags as its own kind.
    s_showStored = 7;
    GoldNotice(UI_MSG_ITEM_STORAGE_GOLD, 1, 7);
    EXPECT_EQ(CoinCursorOf(storedCoin), GM_GOLD_CURSOR_HAND);
    PressCoin(storedCoin);
    ASSERT_TRUE(FrameIsDragging());
    FrameDragCancel();
    EXPECT_EQ(s_goldHeard.back(), "notify 6 kind 4");
}

namespace {
namespace gmbundletest {

uint32_t s_bundleAgent = 0, s_bundleCarried = 0, s_bundleDrops = 0;
const GmBundleProcs s_bundleProcs = {
    .controlledAgent = [] { return s_bundleAgent; },
    .carriedBundle = [](uint32_t) { return s_bundleCarried; },
    .dropBundle = [] { ++s_bundleDrops; },
};

class GmBundleTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // 50 is the player's own character in these tests; notices for 61 are about somebody else.
        s_bundleAgent = 50;
        s_bundleCarried = 0;
        s_bundleDrops = 0;
        GmBundleInstall(&s_bundleProcs);
    }
    void TearDown() override {
        GmBundleInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    static void Equipped(uintptr_t agent, uintptr_t item) {
        UiMsgBundleEquipped notice = {.agent = agent, .item = item};
        FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_EQUIPPED, &notice, nullptr);
    }
    static void Dropped(uintptr_t agent) {
        UiMsgBundleDropped notice = {.agent = agent};
        FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_DROPPED, &notice, nullptr);
    }
};

} // namespace gmbundletest
} // namespace

using namespace gmbundletest;

TEST_F(GmBundleTest, ShownWhileTheOwnCharacterCarriesABundle) {
    // The bundle is carried before the control exists, so the control must ask for it on creation;
    // no notice follows.
    s_bundleCarried = 500;
    const uint32_t carrying = FrameCreate(m_parent, 0, 1, GmBundleProc, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(carrying, GM_BUNDLE_CHILD_BUTTON)));
    FrameDestroy(carrying);

    s_bundleCarried = 0;
    const uint32_t bundle = FrameCreate(m_parent, 0, 1, GmBundleProc, nullptr, nullptr);
    const uint32_t button = FrameGetChild(bundle, GM_BUNDLE_CHILD_BUTTON);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    Equipped(61, 500); // someone else's
    EXPECT_FALSE(FrameIsEnabled(button));
    // carriedBundle still answers 0, so the button is enabled by the notice alone.
    Equipped(50, 500);
    EXPECT_TRUE(FrameIsEnabled(button));
    Dropped(61);
    EXPECT_TRUE(FrameIsEnabled(button));

    FrameSendMsg(button, 70, nullptr, nullptr); // the player presses it
    // The press has to ask for exactly one drop; the button's change is checked after the dropped
    // notice.
    EXPECT_EQ(s_bundleDrops, 1u);
    Dropped(50);
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(GmGoldTest, LaysOutLeftToRightOrAgainstTheRightEdge) {
    // 1500 gives 1 platinum and 500 gold, so the two numbers and both coins are shown and have
    // places to compare.
    s_showCarried = 1500;
    for (const uint32_t ltr : {0u, uint32_t(GM_GOLD_SHOW_LTR)}) {
        const uint32_t gold = Gold(GM_GOLD_SHOW_CARRIED | ltr);
        FrameLayoutRun();
        float left[4], right[4];
        // The order on screen is the same for both alignments: each number stands before its coin,
        // platinum before gold.
        const uint32_t order[] = {GM_GOLD_SHOW_CHILD_PLAT, GM_GOLD_SHOW_CHILD_COIN_PLAT,
                                  GM_GOLD_SHOW_CHILD_GOLD, GM_GOLD_SHOW_CHILD_COIN_GOLD};
        for (uint32_t i = 0; i < 4; ++i) {
            Coord2f pos{}, size{};
            FrameGetRect(FrameGetChild(gold, order[i]), &pos, &size, nullptr, nullptr);
            left[i] = pos.x;
            right[i] = pos.x + size.x;
        }
        EXPECT_FLOAT_EQ(right[1] - left[1], 32.0f); // the coins are square, at most 32
        for (uint32_t i = 1; i < 4; ++i)
            EXPECT_GE(left[i], right[i - 1]) << ltr << " child " << i;
        EXPECT_GE(left[2] - right[1], 4.0f); // the gap before the gold part
        // One outer edge is fixed by each alignment: the first child starts at 0, or the last ends
        // at the display's width of 200.
        if (ltr)
            EXPECT_FLOAT_EQ(left[0], 0.0f);
        else
            EXPECT_FLOAT_EQ(right[3], 200.0f);
        FrameDestroy(gold);
    }
}
