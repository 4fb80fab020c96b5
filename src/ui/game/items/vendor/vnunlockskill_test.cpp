/*
 * Drives the skill unlock page from outside and reads the result back through its child frames.
 * The fixture installs two proc tables whose answers come from static variables, so a test sets
 * points and credits, opens a page, broadcasts lists or notices, and then checks selection flags,
 * button state and price. Choices the page sends land in s_skChoices, where both their number and
 * their values are checked. Since that state is static and outlives a test, SetUp resets it before
 * installing the tables, and TearDown uninstalls them before the base fixture goes down.
 */
#include "ui/game/items/vendor/vnunlockskill.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "game/account/acctcli.h"
#include "game/char/chclinote.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnrewardpoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace vnunlockskilltest {

// Sample skills: 1 plain with the flagged variant 9, 2 plain, 3 elite.
uint32_t s_skPoints, s_skCredits[VN_ACCOUNT_UNLOCK_TYPES];
// Choices in the order the page sent them. Tests compare the size as well, so an unwanted extra
// send is caught and not just a wrong value.
std::vector<uint32_t> s_skChoices;

// The lambdas capture nothing and read the statics at call time, so a test may change a balance
// while the page is open. A type outside the array yields 0 instead of reading past its end.
const VnUnlockProcs s_skCostProcs = {
    .rewardPoints = [] { return s_skPoints; },
    .creditsHeld = [](uint32_t t) { return t < VN_ACCOUNT_UNLOCK_TYPES ? s_skCredits[t] : 0u; },
    .creditName = [](uint32_t) { return 100298u; },
};
// Primary 3 makes the button with child code 10 the one checked when the page opens, as codes 8,
// 9, 10 stand for professions 1, 2, 3.
const VnUnlockSkillProcs s_skPageProcs = {
    .ownPrimary = [] { return 3u; },
    .controlledAgent = [] { return 0u; },
    .sendChoice = [](uint32_t v) { s_skChoices.push_back(v); },
};

class VnUnlockSkillTest : public sklisttest::SkillControlTest {
  protected:
    void SetUp() override {
        SkillControlTest::SetUp();
        s_skPoints = 0;
        for (uint32_t& c : s_skCredits)
            c = 0;
        // A choice left from an earlier test would upset the size checks.
        s_skChoices.clear();
        VnUnlockInstall(&s_skCostProcs);
        VnUnlockSkillInstall(&s_skPageProcs);
        m_desc = CharTransactionNotice(CHAR_TRANSACTION_UNLOCK_SKILL, 44, 0, 1);
    }
    // Undoes SetUp in reverse order, with the base fixture last because it was set up first.
    void TearDown() override {
        VnUnlockSkillInstall(nullptr);
        VnUnlockInstall(nullptr);
        SkillControlTest::TearDown();
    }
    // The page is given the address of m_desc, so the descriptor is a fixture member and not a
    // local here. The height is a parameter because the layout test needs tall and short pages.
    uint32_t Page(float h = 600) { return Ctl(VnUnlockSkillPageProc, 0, 0, 0, 700, h, &m_desc, 7); }
    static uint32_t Child(uint32_t page, uint32_t code) { return FrameGetChild(page, code); }
    // A missing child also reads as false. Tests therefore assert true beforehand where a later
    // false has to prove a change.
    static bool Enabled(uint32_t page, uint32_t code) {
        const uint32_t c = Child(page, code);
        return c && FrameIsEnabled(c);
    }
    static bool Shown(uint32_t page, uint32_t code) {
        const uint32_t c = Child(page, code);
        return c && FrameIsShown(c);
    }
    // Delivers the notification straight to the page without going through the button, so it
    // arrives even when the button is disabled. The test of a second click while waiting depends
    // on this.
    static void Click(uint32_t page, uint32_t code, uint32_t notify = CTLBTN_NOTIFY_CLICK) {
        FrameNotify n{Child(page, code), code, notify, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // The message carries pointers into the two vectors. They are taken by value and so live until
    // the broadcast returns.
    static void Lists(uintptr_t service, std::vector<uint32_t> unlocked,
                      std::vector<uint32_t> locked) {
        UiMsgCharUnlockSkillList lists = {.kind = service,
                                          .unlockedCount = unlocked.size(),
                                          .unlocked = unlocked.data(),
                                          .otherCount = locked.size(),
                                          .others = locked.data()};
        FrameBroadcastMsg(UI_MSG_CHAR_UNLOCK_SKILL_LIST, &lists, nullptr);
    }
    // The skill id travels in the pointer parameter itself. The count starts at 0, so a query
    // nobody answers reads as not listed.
    static uint32_t Copies(uint32_t page, uint32_t skill) {
        uint32_t n = 0;
        FrameSendMsg(Child(page, VN_UNLOCK_SKILL_CHILD_LIST), SKILL_LIST_MSG_GET_COPIES,
                     reinterpret_cast<void*>(uintptr_t(skill)), &n);
        return n;
    }
    // Selects and then asks the list what is selected, so the returned flags come from the list's
    // own entry and not from the request. The entry starts zeroed, which reads the same as a
    // locked skill's flags of 0.
    static SkillListEntry Select(uint32_t page, uint32_t skill) {
        const uint32_t list = Child(page, VN_UNLOCK_SKILL_CHILD_LIST);
        FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t(skill)),
                     nullptr);
        SkillListEntry e{};
        FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
        return e;
    }
    // Sends the words as a plain array; for the vendor answers used here the first word is the
    // service they belong to.
    static void Answer(uint32_t msg, std::vector<uintptr_t> w) {
        FrameBroadcastMsg(msg, w.data(), nullptr);
    }
    static void SkillUnlocked(uint32_t skill) {
        UiMsgAcctSkillUnlocked m = {.skill = skill, .zero = 0};
        FrameBroadcastMsg(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &m, nullptr);
    }
    VendorServiceDesc m_desc{};
};

} // namespace vnunlockskilltest
} // namespace

using namespace vnunlockskilltest;

TEST_F(VnUnlockSkillTest, ServerIdsMapToTheListedVariantAndBack) {
    EXPECT_EQ(VnUnlockSkillFromServer(1), 9u);
    EXPECT_EQ(VnUnlockSkillFromServer(9), 9u);
    EXPECT_EQ(VnUnlockSkillFromServer(3), 3u);
    EXPECT_EQ(VnUnlockSkillToServer(9), 1u);
    EXPECT_EQ(VnUnlockSkillToServer(1), 1u);
    // Ids that name no skill pass through unchanged in both directions; 0, 3433 and the largest
    // value cover both ends.
    for (uint32_t bad : {0u, 3433u, 0xFFFFFFFFu}) {
        EXPECT_EQ(VnUnlockSkillFromServer(bad), bad);
        EXPECT_EQ(VnUnlockSkillToServer(bad), bad);
    }
    // Child codes 8 to 17 in order. The last two are swapped against the numbering: code 16 is
    // profession 10 and code 17 is profession 9.
    const uint32_t professions[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(VnUnlockSkillProfessionOf(8 + i), professions[i]);
    // Codes 7 and 18 lie just outside the button range and give 0, no profession.
    EXPECT_EQ(VnUnlockSkillProfessionOf(7), 0u);
    EXPECT_EQ(VnUnlockSkillProfessionOf(18), 0u);
}

TEST_F(VnUnlockSkillTest, ChoosingAProfessionAsksForItsListsWhichFillTheList) {
    const uint32_t page = Page();
    ASSERT_TRUE(page);
    // The own profession (3) is checked without asking.
    uint32_t checked = 0;
    FrameSendMsg(Child(page, 10), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(s_skChoices.empty());
    Click(page, 16, CTLBTN_NOTIFY_CHECKED);
    ASSERT_EQ(s_skChoices.size(), 1u);
    // Code 16 is profession 10, or 0x0A, which sits in bits 16 to 23: 0x10000000 plus 0x000A0000.
    EXPECT_EQ(s_skChoices[0], 0x100A0000u);

    // 5000 and 0 are none of the sample skills; the valid ids beside them must still be listed.
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {1, 5000}, {3, 0, 2});
    EXPECT_EQ(Copies(page, 9), 1u); // the server's 1 is listed as its variant
    EXPECT_EQ(Copies(page, 1), 0u);
    EXPECT_EQ(Copies(page, 3), 1u);
    EXPECT_EQ(Copies(page, 2), 1u);
    EXPECT_EQ(Select(page, 9).flags, VN_UNLOCK_SKILL_STATE_UNLOCKED);
    EXPECT_EQ(Select(page, 3).flags, 0u);

    // Another service's lists leave the page alone; a new list replaces the old one.
    Lists(CHAR_TRANSACTION_UNLOCK_ITEM, {}, {});
    EXPECT_EQ(Copies(page, 3), 1u);
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {}, {2});
    EXPECT_EQ(Copies(page, 3), 0u);
    EXPECT_EQ(Copies(page, 2), 1u);
}

TEST_F(VnUnlockSkillTest, PriceAndUnlockButtonFollowTheSelectionAndTheBalance) {
    const uint32_t page = Page();
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {1}, {2, 3});
    struct Case {
        uint32_t skill, points, eliteCredits;
        bool priced, enabled;
    };
    // Skill 2 costs 1000 points and elite skill 3 costs 3000, each tested one point short and
    // exactly at the price. Being short disables the button but keeps the price visible, while an
    // unlocked skill shows no price at all.
    const Case cases[] = {
        {9, 5000, 0, false, false}, // already unlocked
        {2, 999, 0, true, false},   {2, 1000, 0, true, true},  {3, 2999, 0, true, false},
        {3, 3000, 0, true, true},   {3, 0, 1, true, true}, // a credit pays instead
    };
    for (const Case& c : cases) {
        s_skPoints = c.points;
        // The same slot is rewritten for every case, so a credit cannot carry over into the next
        // one.
        s_skCredits[VnUnlockKindToType(VN_UNLOCK_COST_ELITE_SKILL)] = c.eliteCredits;
        Select(page, c.skill);
        Answer(UI_MSG_CHAR_STAT_CHANGED, {}); // not the balance: nothing moves
        // This message takes the stat number itself as its parameter, not a pointer to words. Stat
        // 11 is the one that makes the page look at the balance again.
        FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(11)),
                          nullptr);
        EXPECT_EQ(Shown(page, VN_UNLOCK_SKILL_CHILD_PRICE), c.priced) << c.skill << " " << c.points;
        EXPECT_EQ(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK), c.enabled)
            << c.skill << " " << c.points;
    }
}

TEST_F(VnUnlockSkillTest, UnlockWaitsForTheAnswerAndTheNoticeMarksTheSkill) {
    const uint32_t page = Page();
    s_skPoints = 5000;
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {}, {9, 2});
    Select(page, 9);
    ASSERT_TRUE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    Click(page, VN_UNLOCK_SKILL_CHILD_UNLOCK);
    ASSERT_EQ(s_skChoices.size(), 1u);
    EXPECT_EQ(s_skChoices[0], 0x10000001u); // the variant is unlocked as its counterpart
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    Click(page, VN_UNLOCK_SKILL_CHILD_UNLOCK); // a second click while waiting sends nothing
    EXPECT_EQ(s_skChoices.size(), 1u);

    // Answers of another service leave it waiting; a refusal shows a box and frees the button.
    Answer(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_UNLOCK_ITEM, 5});
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    Answer(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_UNLOCK_SKILL, 5});
    EXPECT_TRUE(Child(page, VN_UNLOCK_SKILL_CHILD_BOX));
    EXPECT_TRUE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));

    // The second unlock covers the accepting answer. It too ends the wait, but the button comes
    // back enabled because the skill stays locked until the account's notice arrives.
    Click(page, VN_UNLOCK_SKILL_CHILD_UNLOCK);
    Answer(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_UNLOCK_SKILL});
    EXPECT_TRUE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    // The account's notice names the server's skill; the entry turns unlocked in place.
    SkillUnlocked(1);
    EXPECT_EQ(Copies(page, 9), 1u);
    EXPECT_EQ(Select(page, 9).flags, VN_UNLOCK_SKILL_STATE_UNLOCKED);
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    EXPECT_EQ(s_skChoices.size(), 2u); // no new list was asked for
    SkillUnlocked(4000);               // not a skill: ignored
    SkillUnlocked(3);                  // not listed: not added
    EXPECT_EQ(Copies(page, 3), 0u);

    // Drops the notes gathered so far, so that the size check counts what the close button causes
    // and nothing else.
    ctltest::s_ctlNotes.clear();
    Click(page, VN_UNLOCK_SKILL_CHILD_CLOSE);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
}

TEST_F(VnUnlockSkillTest, AShortPageHidesTheCreditSummaryBeforeSqueezingTheList) {
    s_skCredits[0] = 2;
    // One height on each side of the point where the summary gives way. The 500 used below merely
    // separates these two samples and is not the page's own limit.
    for (float h : {700.0f, 330.0f}) {
        const uint32_t page = Page(h);
        // Positions and visibility are read after a layout pass, since they depend on the page's
        // height.
        FrameLayoutRun();
        const uint32_t list = Child(page, VN_UNLOCK_SKILL_CHILD_LIST);
        Coord2f pos{}, size{}, parent{};
        FrameGetRect(list, &pos, &size, &parent, nullptr);
        if (Shown(page, VN_UNLOCK_SKILL_CHILD_SUMMARY)) {
            EXPECT_GE(size.y, 250.0f) << h;
        }
        EXPECT_EQ(Shown(page, VN_UNLOCK_SKILL_CHILD_SUMMARY), h > 500) << h;
        // Each page is destroyed before the next opens, so two pages never share the static state.
        FrameDestroy(page);
    }
    s_skCredits[0] = 0; // without credits the summary takes no room
    const uint32_t page = Page(700);
    FrameLayoutRun();
    EXPECT_FALSE(Shown(page, VN_UNLOCK_SKILL_CHILD_SUMMARY));
}

TEST_F(VnUnlockSkillTest, ASelectionTheListLosesLeavesNoPriceAndNoUnlock) {
    const uint32_t page = Page();
    s_skPoints = 5000;
    // The selected skill is unlocked elsewhere: its entry turns unlocked, nothing is for sale.
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {}, {9, 2});
    Select(page, 9);
    ASSERT_TRUE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    ASSERT_TRUE(Shown(page, VN_UNLOCK_SKILL_CHILD_PRICE));
    SkillUnlocked(1);
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    EXPECT_FALSE(Shown(page, VN_UNLOCK_SKILL_CHILD_PRICE));
    // A new list in which the selected skill is unlocked: no price stays behind.
    Select(page, 2);
    // Without this check the two expectations below could pass on a page that never offered the
    // skill.
    ASSERT_TRUE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    Lists(CHAR_TRANSACTION_UNLOCK_SKILL, {2}, {});
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_SKILL_CHILD_UNLOCK));
    EXPECT_FALSE(Shown(page, VN_UNLOCK_SKILL_CHILD_PRICE));
}
