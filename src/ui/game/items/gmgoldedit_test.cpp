/*
 * Tests the gold editor first as plain arithmetic, through the two storage limits and
 * GmGoldAmount, then as a live frame driven by messages, typed text and spin notifications. The
 * frame tests install a money source that reads two variables, so a test sets the amounts and then
 * creates an editor or broadcasts a change. What the editor tells its parent collects in a shared
 * log, which the helpers empty so that a check sees just what came since. The last test returns to
 * the default procedures to run the game's own spin control.
 */
#include "ui/game/items/gmgoldedit.h"

#include "os/osinput.h"
#include "controls/ctledit.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmgoldedittest {

// GmGoldEditProcs takes plain function pointers, which can't capture, so the amounts they report
// live here.
uint32_t s_carried = 0, s_stored = 0;
uint32_t Carried() {
    return s_carried;
}
uint32_t Stored() {
    return s_stored;
}
// Adds nothing to the base behaviour; tests that use it raise the spin notifications themselves.
int SpinStub(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// The spin class must not be null here: the editor would leave the buttons out, and
// TypingAndSpinning looks them up.
const GmGoldEditProcs s_goldProcs = {
    .carriedGold = Carried,
    .storageGold = Stored,
    .spinProc = SpinStub,
};

// Widens the number to pointer size before the cast, as message parameters are pointers.
void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

class GmGoldEditTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_carried = s_stored = 0;
        GmGoldEditSetProcs(&s_goldProcs);
    }
    void TearDown() override {
        // Later suites must not read their money from the variables above.
        GmGoldEditSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Drops whatever the creation logged, so Notes() begins with what the test itself causes.
    uint32_t Editor(uint32_t styles) {
        const uint32_t id = Ctl(GmGoldEditProc, styles, 0, 0, 200, 40);
        ctltest::s_ctlNotes.clear();
        return id;
    }
    static uint32_t Get(uint32_t id, uint32_t msg) {
        // Starts at all ones, so an unanswered message can't pass for a genuine 0.
        uint32_t v = ~0u;
        FrameSendMsg(id, msg, nullptr, &v);
        return v;
    }
    static std::u16string Shown(uint32_t id, uint32_t code) {
        char16_t text[16];
        CtlEditGetText(FrameGetChild(id, code), 16, text);
        return text;
    }
    // Imitates typing: the new text must be in the field before the change notification reaches
    // the editor.
    static void Type(uint32_t id, uint32_t code, const char16_t* text) {
        const uint32_t edit = FrameGetChild(id, code);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // The notifications {id, p1} the parent received.
    static std::vector<std::pair<uint32_t, uintptr_t>> Notes() {
        // Reading empties the log, so tests also call this bare to discard the notifications of
        // their set-up.
        std::vector<std::pair<uint32_t, uintptr_t>> notes;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            notes.push_back({n.id, n.p1});
        ctltest::s_ctlNotes.clear();
        return notes;
    }
};

} // namespace gmgoldedittest
} // namespace

using namespace gmgoldedittest;

TEST(GmGoldLimits, DepositAndWithdraw) {
    // A deposit is bounded by the carried gold and the free storage, a withdrawal by the stored
    // gold and the free carrying room. First row: 1000000 - 999999 = 1 and 100000 - 5000 = 95000.
    // Amounts already above a limit must give 0, not a wrapped subtraction.
    struct Case {
        uint32_t carried, stored, deposit, withdraw;
    } cases[] = {
        {5000, 999999, 1, 95000},
        {5000, 1000000, 0, 95000},
        {5000, 2000000, 0, 95000}, // more stored than storage holds
        {100000, 50, 100000, 0},
        {99999, 50, 99999, 1},
        {0, 0, 0, 0},
        {70000, 400000, 70000, 30000},
        {~0u, ~0u, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmGoldDepositLimit(c.carried, c.stored), c.deposit)
            << c.carried << " " << c.stored;
        EXPECT_EQ(GmGoldWithdrawLimit(c.carried, c.stored), c.withdraw)
            << c.carried << " " << c.stored;
    }
}

TEST(GmGoldAmount, ClampTypeAndSpin) {
    GmGoldAmount a;
    a.maximum = 10000;
    EXPECT_TRUE(a.Set(1234));
    bool refused = false;
    // Each row starts from the value the one before left: 1234 with 5 platinum is 5234, 11
    // platinum is refused, 7 gold gives 5007 and 999 gold gives 5999. The last number, 2^40, would
    // be 0 if cut to 32 bits and so be accepted as 999; it must be refused at full width.
    struct TypeCase {
        bool platinum;
        uint64_t typed;
        uint32_t want;
        bool refused;
    } types[] = {
        {true, 5, 5234, false},  {true, 11, 5234, true}, // 11,234 is above the maximum
        {false, 7, 5007, false}, {false, 999, 5999, false}, {true, uint64_t(1) << 40, 5999, true},
    };
    for (const TypeCase& t : types) {
        a.Type(t.platinum, t.typed, &refused);
        EXPECT_EQ(a.value, t.want) << t.typed;
        EXPECT_EQ(refused, t.refused) << t.typed;
    }
    // Here each row sets its own value. A step down larger than the value is ignored, while a step
    // up past the maximum stops at it: 9990 + 1000 gives 10000.
    struct SpinCase {
        uint32_t value, step;
        bool up;
        uint32_t want;
    } spins[] = {
        {500, 1000, false, 500}, // no wrap
        {1500, 1000, false, 500}, {9990, 1000, true, 10000}, {0, 1, false, 0}, {5, 1, true, 6},
    };
    for (const SpinCase& s : spins) {
        a.value = s.value;
        a.Spin(s.step, s.up);
        EXPECT_EQ(a.value, s.want) << s.value << " " << s.up;
    }
    // Near the top of the range an addition gives the maximum.
    GmGoldAmount top;
    // In 32 bits 4294966795 + 1000 would wrap to 499, which is below the maximum and would look
    // valid.
    top.maximum = ~0u - 10;
    top.value = ~0u - 500;
    EXPECT_TRUE(top.Spin(1000, true));
    EXPECT_EQ(top.value, ~0u - 10);
    // The minimum wins over a lower maximum.
    GmGoldAmount low;
    low.minimum = 50;
    low.maximum = 20;
    low.Set(30);
    EXPECT_EQ(low.value, 50u);
}

TEST_F(GmGoldEditTest, MessagesClampAndNotify) {
    const uint32_t id = Editor(0);
    // Without a money style the maximum starts at 0, so it has to be raised before a value can be
    // set.
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_MAXIMUM), 0u);
    FrameSendMsg(id, GM_GOLD_MSG_SET_MAXIMUM, W(20000), nullptr);
    FrameSendMsg(id, GM_GOLD_MSG_SET_VALUE, W(12345), nullptr);
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 12345u);
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_PLAT), u"12");
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_GOLD), u"345");
    using Notes_t = std::vector<std::pair<uint32_t, uintptr_t>>;
    EXPECT_EQ(Notes(), (Notes_t{{GM_GOLD_NOTIFY_VALUE, 12345}}));
    FrameSendMsg(id, GM_GOLD_MSG_SET_VALUE, W(12345), nullptr);
    EXPECT_TRUE(Notes().empty()); // unchanged
    // The lower maximum pulls the value from 12345 to 9000. The minimum then lifts it to 9500, and
    // asking for the maximum of 9000 still gives 9500.
    FrameSendMsg(id, GM_GOLD_MSG_SET_MAXIMUM, W(9000), nullptr);
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 9000u);
    FrameSendMsg(id, GM_GOLD_MSG_SET_MINIMUM, W(9500), nullptr);
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 9500u);
    FrameSendMsg(id, GM_GOLD_MSG_SET_TO_MAXIMUM, nullptr, nullptr);
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 9500u);

    // Platinum figures of more than five digits are shown whole, up to the largest amount.
    FrameSendMsg(id, GM_GOLD_MSG_SET_MINIMUM, W(0), nullptr);
    FrameSendMsg(id, GM_GOLD_MSG_SET_MAXIMUM, W(UINT32_MAX), nullptr);
    FrameSendMsg(id, GM_GOLD_MSG_SET_VALUE, W(123456789), nullptr);
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_PLAT), u"123456");
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_GOLD), u"789");
    FrameSendMsg(id, GM_GOLD_MSG_SET_TO_MAXIMUM, nullptr, nullptr);
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_PLAT), u"4294967");
}

TEST_F(GmGoldEditTest, TypingAndSpinning) {
    const uint32_t id = Editor(0);
    FrameSendMsg(id, GM_GOLD_MSG_SET_MAXIMUM, W(6000), nullptr);
    FrameSendMsg(id, GM_GOLD_MSG_SET_VALUE, W(1234), nullptr);
    Notes();
    Type(id, GM_GOLD_CHILD_EDIT_PLAT, u"5");
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 5234u);
    // 7 platinum would make 7234, above 6000, so the value stays and no notification follows, as
    // the list below confirms.
    Type(id, GM_GOLD_CHILD_EDIT_PLAT, u"7");
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 5234u);
    EXPECT_EQ(Shown(id, GM_GOLD_CHILD_EDIT_PLAT), u"5"); // the refused number is replaced
    // An emptied field counts as 0, which leaves the 5 platinum.
    Type(id, GM_GOLD_CHILD_EDIT_GOLD, u"");
    EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), 5000u);
    using Notes_t = std::vector<std::pair<uint32_t, uintptr_t>>;
    EXPECT_EQ(Notes(), (Notes_t{{GM_GOLD_NOTIFY_VALUE, 5234}, {GM_GOLD_NOTIFY_VALUE, 5000}}));
    // The rows run on from 5000: platinum up from 5001 stops at 6000, and gold down from 5000
    // borrows from the platinum to give 4999.
    struct Case {
        uint32_t spin, notify, want;
    } cases[] = {
        {GM_GOLD_CHILD_SPIN_GOLD, GM_GOLD_SPIN_UP, 5001},
        {GM_GOLD_CHILD_SPIN_PLAT, GM_GOLD_SPIN_UP, 6000},
        {GM_GOLD_CHILD_SPIN_PLAT, GM_GOLD_SPIN_DOWN, 5000},
        {GM_GOLD_CHILD_SPIN_GOLD, GM_GOLD_SPIN_DOWN, 4999},
    };
    for (const Case& c : cases) {
        FrameNotifyParent(FrameGetChild(id, c.spin), c.notify, nullptr, nullptr);
        EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), c.want) << c.spin << " " << c.notify;
    }
}

TEST_F(GmGoldEditTest, MaximumFollowsTheMoney) {
    struct Case {
        uint32_t styles, carried, stored, maximum;
        bool storageMessage; // listens to storage changes
    } cases[] = {
        {GM_GOLD_STYLE_DEPOSIT, 5000, 999999, 1, true},
        {GM_GOLD_STYLE_WITHDRAW, 99999, 700, 1, true},
        {GM_GOLD_STYLE_CARRIED, 4321, 700, 4321, false},
    };
    for (const Case& c : cases) {
        // The amounts must be set before the editor is created, since its style takes the first
        // maximum from them.
        s_carried = c.carried;
        s_stored = c.stored;
        const uint32_t id = Editor(c.styles);
        EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_MAXIMUM), c.maximum) << c.styles;
        FrameSendMsg(id, GM_GOLD_MSG_LISTEN, W(1), nullptr);
        // Puts the minimum above the maximum of 0 that follows, which calls for the second
        // notification.
        FrameSendMsg(id, GM_GOLD_MSG_SET_MINIMUM, W(3), nullptr);
        Notes();
        s_carried = 0;
        s_stored = 0;
        // The carried gold is 0 by now as well, yet the carried style ignores a storage message,
        // so its parent hears nothing.
        FrameBroadcastMsg(UI_MSG_GOLD_STORAGE_CHANGED, nullptr, nullptr);
        using Notes_t = std::vector<std::pair<uint32_t, uintptr_t>>;
        if (c.storageMessage) {
            // The value stays at the minimum; the parent hears of the new maximum below it.
            EXPECT_EQ(Notes(),
                      (Notes_t{{GM_GOLD_NOTIFY_MAXIMUM, 0}, {GM_GOLD_NOTIFY_BELOW_MINIMUM, 0}}))
                << c.styles;
        } else {
            EXPECT_TRUE(Notes().empty());
        }
        FrameSendMsg(id, GM_GOLD_MSG_LISTEN, nullptr, nullptr);
        FrameDestroy(id);
    }
}

// The buttons are by default the game's spin control: its arrow keys step gold by one and
// platinum by a thousand, as its arrows would.
TEST_F(GmGoldEditTest, SpinButtonsAreTheGamesSpinControl) {
    // Has to come before the editor is created, so that its spin children get the default class.
    GmGoldEditSetProcs(nullptr);
    const uint32_t id = Editor(0);
    FrameSendMsg(id, GM_GOLD_MSG_SET_MAXIMUM, W(6000), nullptr);
    FrameSendMsg(id, GM_GOLD_MSG_SET_VALUE, W(1234), nullptr);
    // The rows build on one another from 1234: +1000, -1, +1, -1000.
    struct Case {
        uint32_t spin, key, want;
    } cases[] = {
        {GM_GOLD_CHILD_SPIN_PLAT, KEY_UP, 2234},
        {GM_GOLD_CHILD_SPIN_GOLD, KEY_DOWN, 2233},
        {GM_GOLD_CHILD_SPIN_GOLD, KEY_UP, 2234},
        {GM_GOLD_CHILD_SPIN_PLAT, KEY_DOWN, 1234},
    };
    for (const Case& c : cases) {
        const uint32_t spin = FrameGetChild(id, c.spin);
        ASSERT_NE(spin, 0u) << c.spin;
        EXPECT_TRUE(FrameTestStyles(spin, CTL_SCROLL_STYLE_ARROWS_ONLY));
        FrameMsgKey key{c.key, 0, 0};
        // Sent straight to the spin frame, so the test need not give it the focus.
        IFrameSend(IFrameFromId(spin), FRAME_MSG_KEY_DOWN, &key, nullptr);
        EXPECT_EQ(Get(id, GM_GOLD_MSG_GET_VALUE), c.want) << c.spin << " " << c.key;
    }
}
