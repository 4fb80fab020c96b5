/*
 * Drives the trainer page through its frame messages, with game state, gold and sound replaced by
 * test tables. The page reads s_trainer and vnpagetest::s_world through the installed services,
 * while choices, sounds and parent notifications are recorded for the checks. SetUp resets this
 * shared state and TearDown puts the default services back. Values the page reads only at
 * creation, such as the PvP rule and professions, must be set before Page is called; later changes
 * need a selection or a broadcast to be noticed.
 */
#include "ui/game/items/vendor/vnlearnskill.h"

#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/consttext.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnpage_test_util.h"
#include "ui/root/uiutil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace vnlearnskilltest {

constexpr uint32_t AGENT = 12;

// Sample skills: 1 plain with the PvP variant 9, 2 repeatable, 3 elite, 7 and 8 plain.
struct Trainer {
    std::map<uint32_t, uint32_t> stats;
    // Holds ids as the trainer offers them, since the page asks for the unlock state before it
    // maps an id to its PvP variant.
    std::vector<uint32_t> unlocked;
    uint32_t primary = 3, secondary = 0;
    bool pvp = false;
    // Records the whole value sent, including the bits that mark it as a learn choice.
    std::vector<uint32_t> choices;
};
Trainer s_trainer;
std::vector<std::u16string> s_sounds;

// Plays nothing and only notes the path, so a test can check both which sound was asked for and
// how often.
HANDLE RecordSound(const char16_t* path, uint32_t) {
    s_sounds.emplace_back(path);
    return nullptr;
}
// Only the sound call is replaced; the other members keep what value-initialisation gives them.
UiUtilProcs UtilTest() {
    UiUtilProcs p{};
    p.SndPlay = RecordSound;
    return p;
}
const UiUtilProcs s_util = UtilTest();

// Professions are given only for AGENT, so a page asking about another agent would get 0 and fail
// the caption checks. A statistic that was not set reads as 0. Each call looks at s_trainer
// afresh, so a test can change values while a page is open.
const VnLearnSkillProcs s_procs = {
    .controlledAgent = [] { return AGENT; },
    .primary = [](uint32_t agent) { return agent == AGENT ? s_trainer.primary : 0u; },
    .secondary = [](uint32_t agent) { return agent == AGENT ? s_trainer.secondary : 0u; },
    .stat = [](uint32_t stat) { return s_trainer.stats.count(stat) ? s_trainer.stats[stat] : 0u; },
    .unlockState =
        [](uint32_t skill) {
            for (uint32_t s : s_trainer.unlocked)
                if (s == skill)
                    return 1u;
            return 0u;
        },
    .pvpRules = [] { return s_trainer.pvp; },
    .sendChoice = [](uint32_t v) { s_trainer.choices.push_back(v); },
};

class VnLearnSkillTest : public sklisttest::SkillControlTest {
  protected:
    // The recorders are globals that outlive a test, so they are reset here; otherwise one test's
    // choices or sounds would show up in the next.
    void SetUp() override {
        SkillControlTest::SetUp();
        s_trainer = Trainer{};
        vnpagetest::s_world = vnpagetest::World{};
        ctltest::s_ctlNotes.clear();
        VnMerchantInstall(&vnpagetest::s_merchantProcs);
        VnLearnSkillInstall(&s_procs);
        s_sounds.clear();
        UiUtilInstall(&s_util);
    }
    // Undoes SetUp in reverse order, so the defaults are back before the base fixture is torn
    // down.
    void TearDown() override {
        UiUtilInstall(nullptr);
        VnLearnSkillInstall(nullptr);
        VnMerchantInstall(nullptr);
        SkillControlTest::TearDown();
    }
    // A trainer's page offering the pairs {skill, tag}.
    uint32_t Page(std::vector<uint32_t> pairs, uintptr_t service = CHAR_TRANSACTION_LEARN_SKILL) {
        // The descriptor points into this vector, so the pairs are stored in a member before their
        // address is taken. The count is half the number of words: twelve words make six pairs.
        m_pairs = std::move(pairs);
        m_desc = CharTransactionNotice(service, 44, 0, 1);
        m_desc.skills = {m_pairs.size() / 2, m_pairs.data()};
        // Set for every service, so a page for another service differs from a trainer's only in
        // the service itself.
        m_desc.fields = CHAR_TRANSACTION_FIELDS_SKILLS;
        return Ctl(VnLearnSkillPageProc, 0, 0, 0, 700, 600, &m_desc, 7);
    }
    static uint32_t Child(uint32_t page, uint32_t code) { return FrameGetChild(page, code); }
    static bool Enabled(uint32_t page, uint32_t code) {
        const uint32_t c = Child(page, code);
        return c && FrameIsEnabled(c);
    }
    // Hands the click straight to the page without passing through the button, so it arrives even
    // when the button is disabled.
    static void Click(uint32_t page, uint32_t code) {
        FrameNotify n{Child(page, code), code, CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    static uint32_t Copies(uint32_t page, uint32_t skill) {
        uint32_t n = 0;
        FrameSendMsg(Child(page, VN_LEARN_SKILL_CHILD_LIST), SKILL_LIST_MSG_GET_COPIES,
                     reinterpret_cast<void*>(uintptr_t(skill)), &n);
        return n;
    }
    // Selects the skill and reports the selection as the list does; the entry selected.
    static SkillListEntry Select(uint32_t page, uint32_t skill) {
        const uint32_t list = Child(page, VN_LEARN_SKILL_CHILD_LIST);
        FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t(skill)),
                     nullptr);
        SkillListEntry e{};
        FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
        // The page answers this with UpdateCost, so a test can change points or gold first and
        // then select to have the button worked out again.
        FrameNotify n{list, VN_LEARN_SKILL_CHILD_LIST, SKILL_LIST_NOTIFY_SELECTION, &e, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
        return e;
    }
    // The words stand for the message's fields in order, and the page receives their address. The
    // first word is the agent, the skill or the transaction, depending on the message.
    static void Broadcast(uint32_t msg, std::vector<uintptr_t> w) {
        FrameBroadcastMsg(msg, w.data(), nullptr);
    }
    // Needs its own helper because this message carries the statistic's number in place of an
    // address.
    static void StatChanged(uint32_t stat) {
        FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(stat)),
                          nullptr);
    }
    static std::u16string CostText(uint32_t page) {
        CArray<char16_t> coded(64);
        FrameSendMsg(Child(page, VN_LEARN_SKILL_CHILD_COST), CTL_TEXTML_MSG_GET_CODED_TEXT,
                     nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // The caption is a child of the list control, not of the page, hence the two lookups.
    static std::u16string Caption(uint32_t page) {
        CArray<char16_t> coded(64);
        CtlTextGetCodedText(FrameGetChild(Child(page, VN_LEARN_SKILL_CHILD_LIST),
                                          SKILL_LIST_CHILD_CAPTION),
                            &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Changes the figures only; the page hears nothing of it until a selection or a broadcast
    // follows.
    void Points(uint32_t unspent, uint32_t total) {
        s_trainer.stats[VN_LEARN_SKILL_STAT_POINTS] = unspent;
        s_trainer.stats[VN_LEARN_SKILL_STAT_POINTS_TOTAL] = total;
    }
    std::vector<uint32_t> m_pairs;
    VendorServiceDesc m_desc{};
};

} // namespace vnlearnskilltest
} // namespace

using namespace vnlearnskilltest;

TEST_F(VnLearnSkillTest, TheOfferIsListedWithWhatTheCharacterKnowsAndBadSkillsAreSkipped) {
    s_trainer.unlocked = {1, 2, 8};
    // Six pairs, of which 5000 and 0 are not skills and must be skipped. Skill 8 is unlocked and
    // tagged, giving 3 + 4 = 7; skill 2 is unlocked too but repeatable, so only its tag 4 remains.
    // Skill 9 must be absent because the PvP rule is off and skill 1 keeps its own id.
    const uint32_t page = Page({1, 0, 2, 1, 7, 0, 5000, 0, 0, 1, 8, 1});
    ASSERT_TRUE(page);
    struct Case {
        uint32_t skill, copies, flags;
    };
    // Known skills are greyed unless repeatable; the trainer's tag adds bit 2.
    const Case cases[] = {{1, 1, 3}, {2, 1, 4}, {7, 1, 0}, {8, 1, 7}, {9, 0, 0}, {5000, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Copies(page, c.skill), c.copies) << c.skill;
        if (c.copies) {
            EXPECT_EQ(Select(page, c.skill).flags, c.flags) << c.skill;
        }
    }
    // One profession names the list with text 58901, two with 58900.
    const std::u16string mesmer = TextEncodeId(ConstCharGetProfessionName(3));
    EXPECT_EQ(Caption(page), TextEncode(58901, TEXT_PARAM_CODED1, mesmer.c_str(), 0u));
    FrameDestroy(page);
    // The caption is made when the page is created, so a second profession needs a new page to
    // show.
    s_trainer.secondary = 5;
    const uint32_t two = Page({7, 0});
    const std::u16string second = TextEncodeId(ConstCharGetProfessionName(5));
    EXPECT_EQ(Caption(two), TextEncode(58900, TEXT_PARAM_CODED1, mesmer.c_str(),
                                       TEXT_PARAM_CODED1 + 1, second.c_str(), 0u));
}

TEST_F(VnLearnSkillTest, AnOfferWithoutAListOrForAnotherServiceListsNothing) {
    // Built by hand because Page takes its count from the pairs it is given; here three skills are
    // claimed with no pairs behind them.
    m_desc = CharTransactionNotice(CHAR_TRANSACTION_LEARN_SKILL, 44, 0, 1);
    m_desc.skills = {3, nullptr};
    m_desc.fields = CHAR_TRANSACTION_FIELDS_SKILLS;
    const uint32_t page = Ctl(VnLearnSkillPageProc, 0, 0, 0, 700, 600, &m_desc, 7);
    uint32_t empty = 0;
    FrameSendMsg(Child(page, VN_LEARN_SKILL_CHILD_LIST), SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_TRUE(empty);
    // The layout and the pair are both good, so only the service can keep skill 7 out of the list.
    const uint32_t other = Page({7, 0}, CHAR_TRANSACTION_UNLOCK_SKILL);
    EXPECT_EQ(Copies(other, 7), 0u);
    EXPECT_FALSE(Enabled(other, VN_LEARN_SKILL_CHILD_ACCEPT));
}

TEST_F(VnLearnSkillTest, AcceptFollowsTheSelectionPointsAndGold) {
    s_trainer.unlocked = {8};
    const uint32_t page = Page({7, 0, 8, 0});
    // Two points spent: the third skill costs 70 gold.
    struct Case {
        uint32_t skill, unspent, total, gold;
        bool enabled;
    };
    // The first two rows lie on either side of the price: 3 - 1 = 2 points spent costs 70, and 69
    // gold is one short. The third has plenty of gold but no point to spend.
    const Case cases[] = {
        {7, 1, 3, 70, true},  {7, 1, 3, 69, false}, {7, 0, 2, 500, false},
        {8, 1, 3, 500, false}, // known already
        {7, 3, 1, 50, true},   // more unspent than earned counts as none spent: 50
    };
    for (const Case& c : cases) {
        // Points and gold are set before the selection, since selecting is what makes the page
        // look at them.
        Points(c.unspent, c.total);
        vnpagetest::s_world.gold = c.gold;
        Select(page, c.skill);
        EXPECT_EQ(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT), c.enabled) << c.skill << " " << c.gold;
    }
    // Gold and point changes are followed without a new selection; other statistics are not.
    Points(1, 3);
    vnpagetest::s_world.gold = 0;
    Select(page, 7);
    vnpagetest::s_world.gold = 70;
    // The page does not read the amount in the message but asks the merchant services, which is
    // why the gold of the test world is raised first.
    Broadcast(UI_MSG_ITEM_GOLD, {5, 70});
    EXPECT_TRUE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    // The last point is gone, yet the button must stay enabled after statistic 11 changes and turn
    // off only when the points statistic itself is reported.
    Points(0, 3);
    StatChanged(11);
    EXPECT_TRUE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    StatChanged(VN_LEARN_SKILL_STAT_POINTS);
    EXPECT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
}

TEST_F(VnLearnSkillTest, TheCostTextWarnsAboutWhatCannotBePaid) {
    struct Case {
        uint32_t unspent, gold;
        bool pointsWarn, goldWarn;
    };
    // Covers the four combinations of enough and too little, against a price of 60 gold and 1
    // point.
    const Case cases[] = {{1, 100, false, false}, {0, 100, true, false}, {1, 10, false, true},
                          {0, 0, true, true}};
    for (const Case& c : cases) {
        Points(c.unspent, 2);
        vnpagetest::s_world.gold = c.gold;
        CArray<char16_t> expected(64);
        // Wraps one part in the warning markup, or leaves it bare. The separator is appended
        // outside it, so it must stay uncoloured in every row.
        auto part = [&](bool warn, auto append) {
            if (warn)
                TextBufferAppend(&expected, 8, TEXT_PARAM_LITERAL1, u"<c=@Warning>", 0u);
            append();
            if (warn)
                TextBufferAppend(&expected, 8, TEXT_PARAM_LITERAL1, u"</c>", 0u);
        };
        part(c.pointsWarn, [&] { TextBufferAppend(&expected, 2507, TEXT_PARAM_NUM1, 1u, 0u); });
        TextBufferAppendId(&expected, 9);
        part(c.goldWarn, [&] { TextBufferAppendCoded(&expected, ItemCliFormatGold(60, 1)); });
        CArray<char16_t> text(64);
        EXPECT_EQ(VnSkillCostText(&text, 60, 1, true), !c.pointsWarn && !c.goldWarn);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(expected.Ptr())) << c.unspent;
        // Without warnings the same parts are written uncoloured.
        CArray<char16_t> plain(64);
        VnSkillCostText(&plain, 60, 1, false);
        EXPECT_EQ(std::u16string(plain.Ptr()).find(u"Warning"), std::u16string::npos);
    }
    // A cost of no points writes the gold alone.
    CArray<char16_t> goldOnly(64), expected(64);
    vnpagetest::s_world.gold = 100;
    // The last row left no unspent points, so a true result also shows that a cost of zero points
    // asks for none.
    EXPECT_TRUE(VnSkillCostText(&goldOnly, 60, 0, true));
    TextBufferAppendCoded(&expected, ItemCliFormatGold(60, 1));
    EXPECT_EQ(std::u16string(goldOnly.Ptr()), std::u16string(expected.Ptr()));
    // The page shows text 1047 around it.
    Points(1, 2);
    // One of two points is spent, which makes the page's own price 60 and lets its text be
    // compared with the one built here.
    const uint32_t page = Page({7, 0});
    CArray<char16_t> cost(64);
    VnSkillCostText(&cost, 60, 1, true);
    EXPECT_EQ(CostText(page), std::u16string(TextEncode(1047, TEXT_PARAM_CODED1, cost.Ptr(), 0u)));
}

TEST_F(VnLearnSkillTest, LearningWaitsForTheSkillAndPvpVariantsAreSentAsTheOriginal) {
    // Must come before the page is created, as the rule is read once at that time.
    s_trainer.pvp = true;
    Points(2, 2);
    vnpagetest::s_world.gold = 1000;
    const uint32_t page = Page({1, 0, 7, 0});
    EXPECT_EQ(Copies(page, 9), 1u); // listed as its variant
    EXPECT_EQ(Copies(page, 1), 0u);
    Select(page, 9);
    ASSERT_TRUE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    Click(page, VN_LEARN_SKILL_CHILD_ACCEPT);
    // Entry 9 was selected, but the choice carries its original, skill 1, in the low bits.
    ASSERT_EQ(s_trainer.choices, std::vector<uint32_t>{0x0A000001u});
    EXPECT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    // The click reaches the page although the button is off, so this checks the pending test in
    // Learn rather than the button.
    Click(page, VN_LEARN_SKILL_CHILD_ACCEPT); // nothing more while waiting
    EXPECT_EQ(s_trainer.choices.size(), 1u);

    // Another skill arriving leaves it waiting; the asked one marks its entry known.
    Broadcast(UI_MSG_CHAR_SKILL_COPY_ADDED, {7, 0, 8});
    EXPECT_EQ(Select(page, 7).flags, 3u);
    EXPECT_TRUE(s_sounds.empty());
    // Entry 9 is not known yet and can be paid for, so only the pending request can be holding the
    // button back.
    Select(page, 9);
    EXPECT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    // The server names the original, so the page must match 1 with its request and also find the
    // entry listed as 9.
    Broadcast(UI_MSG_CHAR_SKILL_COPY_ADDED, {1, 0, 8});
    // The asked skill's arrival is heard once.
    char16_t done[FILE_ID_PATH_CHARS];
    FileIdToPath(144759, done);
    EXPECT_EQ(s_sounds, std::vector<std::u16string>{done});
    EXPECT_EQ(Copies(page, 9), 1u);
    EXPECT_EQ(Select(page, 9).flags, 3u);
    EXPECT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT)); // known now

    // Skill 3 and skills outside the table never touch the list.
    Broadcast(UI_MSG_CHAR_SKILL_COPY_ADDED, {3, 0, 8});
    Broadcast(UI_MSG_CHAR_SKILL_COPY_ADDED, {70000, 0, 8});
    EXPECT_EQ(Copies(page, 3), 0u);
}

TEST_F(VnLearnSkillTest, RefusalsAreShownAndFreeTheButtonAndAProfessionChangeCloses) {
    Points(1, 1);
    vnpagetest::s_world.gold = 1000;
    const uint32_t page = Page({7, 0});
    // A refusal while nothing was asked for is still shown.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_LEARN_SKILL, 5});
    EXPECT_TRUE(Child(page, VN_LEARN_SKILL_CHILD_MSGBOX));
    Select(page, 7);
    Click(page, VN_LEARN_SKILL_CHILD_ACCEPT);
    ASSERT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    // A notice for another transaction must not end the wait.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_CUSTOMIZE, 5});
    EXPECT_FALSE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_LEARN_SKILL, 11});
    // Points, gold and selection are unchanged since the click, so an enabled button shows that
    // the refusal ended the wait.
    EXPECT_TRUE(Enabled(page, VN_LEARN_SKILL_CHILD_ACCEPT));
    EXPECT_TRUE(Child(page, VN_LEARN_SKILL_CHILD_MSGBOX));

    // Earlier notifications are dropped so that the count below covers only requests to leave.
    ctltest::s_ctlNotes.clear();
    Broadcast(UI_MSG_CHAR_PROFESSIONS, {AGENT + 1, 1, 2});
    EXPECT_TRUE(ctltest::s_ctlNotes.empty());
    Broadcast(UI_MSG_CHAR_PROFESSIONS, {AGENT, 1, 2});
    // The profession change only notified the parent and did not destroy the page, so cancel still
    // works and adds the second request.
    Click(page, VN_LEARN_SKILL_CHILD_CANCEL);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 2u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
    EXPECT_EQ(ctltest::s_ctlNotes[1].id, VENDOR_PAGE_NOTIFY_EXIT);
}
