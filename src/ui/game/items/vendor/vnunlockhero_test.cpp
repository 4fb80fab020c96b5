/*
 * Drives the unlock hero page through real frames, with stubs for balance, hero data, model
 * creation and the outgoing choice. Tests open the page, broadcast hero lists and vendor answers
 * as messages, then select or click through the controls, so notifications travel the same path as
 * in use. Results are read back from child texts, enabled and shown states, and the values the
 * stubs recorded. Those recordings are file-level variables shared by the tests, so the fixture
 * resets them before each of its tests.
 */
#include "ui/game/items/vendor/vnunlockhero.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmdoll_test_util.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnrewardpoints.h"
#include "ui/game/items/vendor/vnunlockheroentry.h"
#include "ui/game/items/vendor/vnunlockherolist.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace vnunlockherotest {

// Heroes 3 (1000 points) and 5 (2000); hero 0 has an empty record, as in the constant table;
// any other id is unknown.
constexpr uint32_t CHEAP = 3, DEAR = 5, UNKNOWN = 30;
// Balance returned by the rewardPoints stub.
uint32_t s_points = 0;
// Values passed to sendChoice, in order; the size shows how many requests went out.
std::vector<uint32_t> s_choices;
// Argument pairs passed to createMonster, in order.
std::vector<std::pair<uint32_t, uint32_t>> s_monsters;
uint32_t s_closed = 0;

// The balance is read again at each call, so a test can change s_points while the page is open.
const VnUnlockProcs s_costProcs = {
    .rewardPoints = [] { return s_points; },
    .creditsHeld = [](uint32_t) { return 0u; },
    .creditName = [](uint32_t) { return 100298u; },
};
// Names are 500 plus the hero id and profession names 700 plus the profession, so an expected text
// id shows where it came from: 505 is hero 5's name.
const VnUnlockHeroProcs s_heroProcs = {
    .heroInfo =
        [](uint32_t hero, VnHeroInfo* out) {
            // The lookup succeeds but yields an empty record, so success alone does not prove that
            // a hero exists.
            if (hero == 0) {
                *out = {0, 0, 0};
                return true;
            }
            if (hero != CHEAP && hero != DEAR)
                return false;
            *out = {hero == CHEAP ? 1000u : 2000u, 500 + hero, 600 + hero};
            return true;
        },
    .professionName = [](uint32_t profession) { return 700 + profession; },
    .sendChoice = [](uint32_t value) { s_choices.push_back(value); },
    .createMonster =
        [](uint32_t a, uint32_t b) {
            s_monsters.push_back({a, b});
            return dolltest::NewHandle(0);
        },
    .closeHandle = [](HANDLE) { ++s_closed; },
};

// Builds a record as the server message would carry it. Record(5, true) has profession 2, model
// words 9005 and 9105, and flag value 2, which the page takes as unlocked.
CharCliHeroData Record(uint32_t hero, bool unlocked) {
    CharCliHeroData r{};
    r.hero = hero;
    r.value1 = 2;           // profession
    r.value3 = 9000 + hero; // model words
    r.value4 = 9100 + hero;
    r.flags = unlocked ? 2 : 0;
    return r;
}

// Installs the stubs around each test and offers shortcuts to the page's nested frames. The
// descriptor is a member because the page is given its address.
class VnUnlockHeroTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // The recorder is set before the doll stubs that use it are installed.
        dolltest::s_rec = &m_rec;
        GmDollSysInstall(&dolltest::Recording());
        VnUnlockInstall(&s_costProcs);
        VnUnlockHeroInstall(&s_heroProcs);
        // The default balance lies between the two prices, so hero 3 is affordable and hero 5 is
        // not.
        s_points = 1500;
        s_choices.clear();
        s_monsters.clear();
        s_closed = 0;
        m_desc = CharTransactionNotice(CHAR_TRANSACTION_UNLOCK_HERO, 44, 0, 1);
    }
    void TearDown() override {
        // Frames are destroyed while the stubs are still installed, so a call made during teardown
        // still reaches them.
        FrameDestroy(m_parent);
        VnUnlockHeroInstall(nullptr);
        VnUnlockInstall(nullptr);
        GmDollSysInstall(nullptr);
        dolltest::s_rec = nullptr;
        UiCtlTextSkinTest::TearDown();
    }
    uint32_t Open(float h = 600) {
        m_page = Ctl(VnUnlockHeroPageProc, 0, 0, 0, 600, h, &m_desc, 7);
        return m_page;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    uint32_t HeroList() const { return Child(VN_UNLOCK_HERO_CHILD_LIST); }
    // The entries sit two levels below the list control: its view child, then that view's page.
    uint32_t Items() const {
        return CtlViewGetPage(FrameGetChild(HeroList(), VN_HERO_LIST_CHILD_VIEW));
    }
    // Entries are keyed by hero id in the frame list.
    uint32_t Entry(uint32_t hero) const { return CtlFrameListGetItemFrameId(Items(), hero); }
    // The message points into a local vector, so a receiver must not keep the pointers after the
    // broadcast returns.
    static void Heroes(std::vector<CharCliHeroData> records) {
        UiMsgCharHeroUnlockList list = {
            .count = records.size(), .value = 77, .heroes = records.data()};
        FrameBroadcastMsg(UI_MSG_CHAR_HERO_UNLOCK_LIST, &list, nullptr);
    }
    // Sends an answer as two words, the service first; the page compares that word with its own
    // transaction.
    static void Answer(uint32_t msg, uintptr_t service, uintptr_t code = 0) {
        const uintptr_t w[] = {service, code};
        FrameBroadcastMsg(msg, const_cast<uintptr_t*>(w), nullptr);
    }
    static std::u16string Text(uint32_t frame) {
        CArray<char16_t> text;
        CtlTextGetCodedText(frame, &text);
        // An empty array gives an empty string here instead of building one from its pointer.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    static std::u16string Number(uint32_t id, uint32_t n) {
        return TextEncode(id, TEXT_PARAM_NUM1, n, 0);
    }
    std::u16string Price() const { return Text(Child(VN_UNLOCK_HERO_CHILD_PRICE)); }
    std::u16string EntryPrice(uint32_t hero) const {
        return Text(FrameGetChild(Entry(hero), VN_HERO_ENTRY_CHILD_PRICE));
    }
    bool CanUnlock() const { return FrameIsEnabled(Child(VN_UNLOCK_HERO_CHILD_UNLOCK)); }
    // Selects in the frame list, not on the page, so the page has to learn of it through the
    // list's notification.
    void Select(uint32_t hero) { CtlFrameListSetSelection(Items(), hero); }
    void Click(uint32_t code) { FrameSendMsg(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr); }

    dolltest::Rec m_rec;
    VendorServiceDesc m_desc{};
    uint32_t m_page = 0;
};

// Uses no fixture, so it installs and removes the cost stub itself. A balance of 999 against a
// price of 1000 is short, while exactly 1000 is enough.
TEST(VnUnlockHeroPrice, GreyOnceUnlockedRedWhileTheBalanceFallsShort) {
    VnUnlockInstall(&s_costProcs);
    s_points = 999;
    EXPECT_EQ(VnUnlockHeroPriceColor(false, 1000), 0xFFFC423Bu);
    EXPECT_EQ(VnUnlockHeroPriceColor(true, 1000), 0xFFA0A0A0u);
    s_points = 1000;
    EXPECT_EQ(VnUnlockHeroPriceColor(false, 1000), 0xFFF0F0F0u);
    VnUnlockInstall(nullptr);
}

TEST_F(VnUnlockHeroTest, ListsKnownHeroesOnceWithTheirPrices) {
    Open();
    EXPECT_EQ(Text(Child(VN_UNLOCK_HERO_CHILD_BALANCE)), Number(1070, 1500));
    EXPECT_FALSE(FrameIsShown(Child(VN_UNLOCK_HERO_CHILD_PRICE)));
    EXPECT_FALSE(CanUnlock());
    CharCliHeroData beyond = Record(UNKNOWN, true);
    beyond.hero = 0xFFFFFFFF; // an id far past any hero sizes nothing
    // Five records go in and two entries come out: the two unknown ids are left out and the
    // repeated hero 5 is listed once.
    Heroes({Record(CHEAP, true), Record(DEAR, false), Record(UNKNOWN, false), beyond,
            Record(DEAR, false)});
    EXPECT_EQ(ctltest::FrameListCodes(Items()), (std::vector<uint32_t>{CHEAP, DEAR}));
    // An unlocked hero's entry shows a fixed text in place of its price.
    EXPECT_EQ(EntryPrice(CHEAP), Coded(1076));
    EXPECT_EQ(EntryPrice(DEAR), Number(4, 2000));
    VnHeroDef def{};
    // The definition joins both sources: profession and model words from the record, the price
    // from the heroInfo stub.
    FrameSendMsg(Entry(DEAR), VN_HERO_ENTRY_MSG_GET_DEF, &def, nullptr);
    EXPECT_EQ(def.hero, DEAR);
    EXPECT_EQ(def.profession, 2u);
    EXPECT_EQ(def.appearance1, 9000 + DEAR);
    EXPECT_EQ(def.appearance2, 9100 + DEAR);
    EXPECT_EQ(def.price, 2000u);
    // A list too long for any vendor is dropped whole.
    std::vector<CharCliHeroData> many(VN_UNLOCK_HERO_LIST_MAX + 1, Record(CHEAP, false));
    Heroes(many);
    EXPECT_EQ(ctltest::FrameListCodes(Items()).size(), 2u);
}

// Needed because hero 0 passes the lookup, so a check for a failed lookup would not keep it out.
TEST_F(VnUnlockHeroTest, HeroZeroIsNoHeroAndIsNotListed) {
    Open();
    Heroes({Record(0, false), Record(CHEAP, false)});
    EXPECT_EQ(ctltest::FrameListCodes(Items()), (std::vector<uint32_t>{CHEAP}));
}

TEST_F(VnUnlockHeroTest, TheButtonFollowsSelectionOwnershipAndBalance) {
    Open();
    Heroes({Record(CHEAP, true), Record(DEAR, false)});
    Select(CHEAP);
    EXPECT_TRUE(FrameIsShown(Child(VN_UNLOCK_HERO_CHILD_PRICE)));
    // An owned hero shows its name in the owned text, here id 503, and the button stays off
    // although 1500 points would cover the price of 1000.
    EXPECT_EQ(Price(), TextEncode(54559, TEXT_PARAM_CODED1, Coded(500 + CHEAP).c_str(), 0));
    EXPECT_FALSE(CanUnlock());
    // A press on an entry selects it.
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    Deliver(Entry(DEAR), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(Price(), Number(54516, 2000));
    // Hero 5 costs 2000 against a balance of 1500.
    EXPECT_FALSE(CanUnlock());
    // Points arrive: the button follows without reselecting.
    s_points = 2000;
    // The stat id 11 is carried in the pointer value; the page refreshes only when it equals its
    // reward points stat.
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(11)), nullptr);
    EXPECT_TRUE(CanUnlock());
    EXPECT_EQ(Text(Child(VN_UNLOCK_HERO_CHILD_BALANCE)), Number(1070, 2000));
    CtlFrameListClearSelection(Items());
    EXPECT_FALSE(FrameIsShown(Child(VN_UNLOCK_HERO_CHILD_PRICE)));
    EXPECT_FALSE(CanUnlock());
}

// Covers one request from click to answer, then a second one to show that the pending state was
// released.
TEST_F(VnUnlockHeroTest, AnUnlockIsSentOnceAndItsAnswerMarksTheHero) {
    s_points = 5000;
    Open();
    Heroes({Record(CHEAP, false), Record(DEAR, false)});
    Select(DEAR);
    Click(VN_UNLOCK_HERO_CHILD_UNLOCK);
    // The choice code is written out as a number, so a change to the header's constant makes this
    // fail.
    EXPECT_EQ(s_choices, std::vector<uint32_t>{0x0E000000u | DEAR});
    EXPECT_FALSE(CanUnlock());
    // A double click while the request is out sends nothing more.
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    m.doubleClick = 1;
    Deliver(Entry(DEAR), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(s_choices.size(), 1u);
    // An answer for another service must leave the pending hero unmarked, so its entry still shows
    // the price.
    Answer(UI_MSG_CHAR_VENDOR_VALUE, CHAR_TRANSACTION_UNLOCK_SKILL);
    EXPECT_EQ(EntryPrice(DEAR), Number(4, 2000));
    Answer(UI_MSG_CHAR_VENDOR_VALUE, CHAR_TRANSACTION_UNLOCK_HERO);
    EXPECT_EQ(EntryPrice(DEAR), Coded(1076));
    // The owned text appears without a new selection, because the answer itself refreshes the
    // page.
    EXPECT_EQ(Price(), TextEncode(54559, TEXT_PARAM_CODED1, Coded(500 + DEAR).c_str(), 0));
    EXPECT_FALSE(CanUnlock());
    // A double click on an affordable hero unlocks it.
    Select(CHEAP);
    Deliver(Entry(CHEAP), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    // The stub never deducts points, so the balance is still 5000 and hero 3 stays affordable.
    EXPECT_EQ(s_choices.back(), 0x0E000000u | CHEAP);
}

TEST_F(VnUnlockHeroTest, ARefusalShowsOneBoxAndFreesTheButton) {
    s_points = 5000;
    Open();
    Heroes({Record(DEAR, false)});
    Select(DEAR);
    // With no request out, a refusal must not open a box.
    Answer(UI_MSG_CHAR_VENDOR_NOTICE, CHAR_TRANSACTION_UNLOCK_HERO, 3); // nothing pending
    EXPECT_EQ(Child(VN_UNLOCK_HERO_CHILD_BOX), 0u);
    Click(VN_UNLOCK_HERO_CHILD_UNLOCK);
    Answer(UI_MSG_CHAR_VENDOR_NOTICE, CHAR_TRANSACTION_UNLOCK_HERO, 3);
    EXPECT_NE(Child(VN_UNLOCK_HERO_CHILD_BOX), 0u);
    // The refusal ended the request; hero 5 is still selected and 5000 points cover its 2000, so
    // the player can try again.
    EXPECT_TRUE(CanUnlock());
    EXPECT_EQ(EntryPrice(DEAR), Number(4, 2000));
    // The close button closes the vendor window.
    ctltest::s_ctlNotes.clear();
    Click(VN_UNLOCK_HERO_CHILD_CLOSE);
    ASSERT_FALSE(ctltest::s_ctlNotes.empty());
    EXPECT_EQ(ctltest::s_ctlNotes.back().id, uint32_t(VENDOR_PAGE_NOTIFY_EXIT));
}

// Checks the details pane beside its own contents: clearing the selection hides the name but not
// the pane, while lack of height hides the pane.
TEST_F(VnUnlockHeroTest, TheDetailsFollowTheSelectionWhileThereIsRoom) {
    Open();
    Heroes({Record(CHEAP, false), Record(DEAR, false)});
    const uint32_t pane = FrameGetChild(HeroList(), VN_HERO_LIST_CHILD_PANE);
    const uint32_t name = FrameGetChild(pane, VN_HERO_PANE_CHILD_NAME);
    EXPECT_FALSE(FrameIsShown(name));
    Select(DEAR);
    EXPECT_TRUE(FrameIsShown(name));
    EXPECT_EQ(Text(name), Coded(500 + DEAR));
    // Text 702 is 700 plus the record's profession 2.
    EXPECT_EQ(Text(FrameGetChild(pane, VN_HERO_PANE_CHILD_PROFESSION)), Coded(702));
    // One selection creates one model, from the record's two words 9005 and 9105.
    EXPECT_EQ(s_monsters, (std::vector<std::pair<uint32_t, uint32_t>>{{9000 + DEAR, 9100 + DEAR}}));
    EXPECT_EQ(s_closed, 1u);
    CtlFrameListClearSelection(Items());
    EXPECT_FALSE(FrameIsShown(name));
    EXPECT_TRUE(FrameIsShown(pane));
    // A short list gives the panel up.
    FrameSetRect(m_page, Coord2f{0, 0}, Coord2f{600, 200});
    // Runs the layout now, so the visibility check sees the effect of the new height of 200.
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsShown(pane));
}

TEST_F(VnUnlockHeroTest, TheNameIsAPaddedHeadingAndTheListIsFramed) {
    Open();
    const uint32_t pane = FrameGetChild(HeroList(), VN_HERO_LIST_CHILD_PANE);
    const uint32_t name = FrameGetChild(pane, VN_HERO_PANE_CHILD_NAME);
    ASSERT_TRUE(FrameHasClass(name, UiCtlLabelProc));
    const FrameInsets pad = FrameGetClientInsets(name);
    // Half a text height is expected above and below the name. The check for more than zero
    // matters because equal insets of 0 would satisfy the comparison of the two sides.
    EXPECT_EQ(pad.top, FrameGetTextHeight(name) / 2);
    EXPECT_EQ(pad.bottom, pad.top);
    EXPECT_GT(pad.top, 0.0f);
    const uint32_t view = FrameGetChild(HeroList(), VN_HERO_LIST_CHILD_VIEW);
    EXPECT_TRUE(FrameHasClass(view, UiCtlBorderProc));
    EXPECT_GT(FrameGetClientInsets(view).left, 0.0f);
}

} // namespace vnunlockherotest
} // namespace
