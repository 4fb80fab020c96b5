/*
 * Checks unlock pricing, the reward points display and the summary of held credits against a
 * pretend account. The account is a few static variables read by an installed table of procedures;
 * the fixture zeroes them before each test, and a test changes the account by assigning to them.
 * Expected texts are built with the coded text functions and compared as strings. The last test
 * goes through real frames, sending messages and broadcasting statistic changes.
 */
#include "ui/game/items/vendor/vnrewardpoints.h"

#include "base/rtl/array.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/vendor/vnaccountfeaturessummary.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace vnrewardpointstest {

// Static because the procedures in the table are plain function pointers and can capture nothing.
uint32_t s_rpPoints;
uint32_t s_rpHeld[VN_ACCOUNT_UNLOCK_TYPES];
// Type 4 has the id for no name, so the summary's substitute text gets tested too.
constexpr uint32_t RP_NAMES[VN_ACCOUNT_UNLOCK_TYPES] = {2076, 78987, 2077, 2074, 100298};

// Types outside the array answer with no credits and no name instead of reading past its end.
const VnUnlockProcs s_rpProcs = {
    .rewardPoints = [] { return s_rpPoints; },
    .creditsHeld = [](uint32_t t) { return t < VN_ACCOUNT_UNLOCK_TYPES ? s_rpHeld[t] : 0u; },
    .creditName = [](uint32_t t) { return t < VN_ACCOUNT_UNLOCK_TYPES ? RP_NAMES[t] : 100298u; },
};

class VnUnlockCostTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Clears what the test before left behind; the statics outlive the fixture.
        s_rpPoints = 0;
        for (uint32_t& h : s_rpHeld)
            h = 0;
        VnUnlockInstall(&s_rpProcs);
    }
    void TearDown() override {
        // Puts the defaults back, so that later tests do not read this account.
        VnUnlockInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
};

// The expected summary line of one type: its count and name, with text 3 standing in for a missing
// name. The highlighted form puts the colour tags around the line as coded literals, since plain
// characters cannot be joined to coded text.
std::u16string RpHeld(uint32_t type, bool highlighted) {
    const uint32_t name = RP_NAMES[type] == 100298 ? 3 : RP_NAMES[type];
    const std::u16string n = TextEncodeId(name);
    std::u16string t = TextEncode(1065, TEXT_PARAM_NUM1, s_rpHeld[type], TEXT_PARAM_CODED1, n.c_str(), 0);
    if (highlighted) {
        const std::u16string open = TextEncode(8, TEXT_PARAM_LITERAL1, u"<c=@Quest>", 0);
        const std::u16string close = TextEncode(8, TEXT_PARAM_LITERAL1, u"</c>", 0);
        t = TextConcatCoded(TextConcatCoded(open.c_str(), t.c_str()), close.c_str());
    }
    return t;
}
// The id depends on the place in the list: 1067 joins a list of exactly two, 1068 puts an entry
// before a longer rest, and 1069 joins the last two of a longer list.
std::u16string RpJoin(uint32_t id, const std::u16string& a, const std::u16string& b) {
    return TextEncode(id, TEXT_PARAM_CODED1, a.c_str(), TEXT_PARAM_CODED1 + 1, b.c_str(), 0);
}
std::u16string RpSummary(const std::u16string& list) {
    return TextEncode(1066, TEXT_PARAM_CODED1, list.c_str(), 0);
}

} // namespace vnrewardpointstest
} // namespace

using namespace vnrewardpointstest;

TEST_F(VnUnlockCostTest, CreditTypeFollowsWhatTheAccountHolds) {
    // The two skill kinds keep types 3 and 4 whatever is held, and the unknown kind 77 ends like
    // no selection.
    struct Case {
        uint32_t kind, held0, held2, type;
    } cases[] = {
        {VN_UNLOCK_COST_COMPONENT, 0, 0, 1},        {VN_UNLOCK_COST_COMPONENT, 2, 0, 0},
        {VN_UNLOCK_COST_WEAPON_COMPONENT, 0, 0, 1}, {VN_UNLOCK_COST_WEAPON_COMPONENT, 0, 1, 2},
        {VN_UNLOCK_COST_SKILL, 1, 1, 3},            {VN_UNLOCK_COST_ELITE_SKILL, 0, 0, 4},
        {VN_UNLOCK_COST_NONE, 1, 1, 5},             {77, 1, 1, 5},
    };
    for (const Case& c : cases) {
        s_rpHeld[0] = c.held0;
        s_rpHeld[2] = c.held2;
        EXPECT_EQ(VnUnlockKindToType(c.kind), c.type) << c.kind << " " << c.held0 << c.held2;
    }
}

TEST_F(VnUnlockCostTest, ACreditPaysWhateverThePointPrice) {
    // Type 0 is not held, so the component cost falls back to this credit.
    s_rpHeld[1] = 1;
    EXPECT_TRUE(VnUnlockAffordable(VN_UNLOCK_COST_COMPONENT, 5000)) << "with 0 points";
    EXPECT_EQ(VnRewardPointsText(false, VN_UNLOCK_COST_COMPONENT, 5000),
              std::u16string(TextEncode(1074, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_CODED1,
                                        std::u16string(TextEncodeId(78987)).c_str(), 0)));
    // Type 1 is highlighted because it is the credit this cost would take.
    EXPECT_EQ(VnAccountFeaturesSummaryText(VN_UNLOCK_COST_COMPONENT), RpSummary(RpHeld(1, true)));

    // Without credits the points decide.
    EXPECT_FALSE(VnUnlockAffordable(VN_UNLOCK_COST_SKILL, 3));
    s_rpPoints = 3;
    EXPECT_TRUE(VnUnlockAffordable(VN_UNLOCK_COST_SKILL, 3));
    EXPECT_FALSE(VnUnlockAffordable(VN_UNLOCK_COST_ELITE_SKILL, 4));
    // The 3 points would cover a price of 0, so the refusal comes from the kind alone.
    EXPECT_FALSE(VnUnlockAffordable(VN_UNLOCK_COST_NONE, 0)) << "nothing selected";
    EXPECT_EQ(VnRewardPointsText(false, VN_UNLOCK_COST_ELITE_SKILL, 4),
              std::u16string(TextEncode(1081, TEXT_PARAM_NUM1, 4u, 0)));
    EXPECT_EQ(VnRewardPointsText(false, VN_UNLOCK_COST_NONE, 4), std::u16string(TextEncodeId(3)));
    // The price of 4 is passed but the 3 points are shown, as a balance ignores the price.
    EXPECT_EQ(VnRewardPointsText(true, VN_UNLOCK_COST_NONE, 4),
              std::u16string(TextEncode(1070, TEXT_PARAM_NUM1, 3u, 0)));
}

TEST_F(VnUnlockCostTest, OnlyTheMarkingStyleTurnsTheDisplayRed) {
    constexpr uint32_t OK = VN_REWARD_POINTS_COLOR, RED = VN_REWARD_POINTS_COLOR_UNAFFORDABLE;
    EXPECT_EQ(VnRewardPointsColor(false, true, VN_UNLOCK_COST_NONE, 0), OK) << "zero balance";
    EXPECT_EQ(VnRewardPointsColor(true, true, VN_UNLOCK_COST_NONE, 0), RED);
    EXPECT_EQ(VnRewardPointsColor(false, false, VN_UNLOCK_COST_SKILL, 9), OK);
    EXPECT_EQ(VnRewardPointsColor(true, false, VN_UNLOCK_COST_SKILL, 9), RED);
    // Exactly the price: 9 points for a cost of 9 are enough.
    s_rpPoints = 9;
    EXPECT_EQ(VnRewardPointsColor(true, true, VN_UNLOCK_COST_NONE, 0), OK);
    EXPECT_EQ(VnRewardPointsColor(true, false, VN_UNLOCK_COST_SKILL, 9), OK);
}

TEST_F(VnUnlockCostTest, SummaryJoinsTheHeldTypesFromTheLast) {
    EXPECT_TRUE(VnAccountFeaturesDepleted());
    EXPECT_EQ(VnAccountFeaturesSummaryText(VN_UNLOCK_COST_SKILL), RpSummary(TextEncodeId(3)));
    s_rpHeld[0] = 2;
    s_rpHeld[3] = 1;
    EXPECT_FALSE(VnAccountFeaturesDepleted());
    EXPECT_EQ(VnAccountFeaturesSummaryText(VN_UNLOCK_COST_SKILL),
              RpSummary(RpJoin(1067, RpHeld(3, true), RpHeld(0, false))));
    // With three types held the list nests from the right: 1068 sets type 4 before the pair that
    // 1069 makes of types 3 and 0.
    s_rpHeld[4] = 5; // a type without a name reads as the empty text
    EXPECT_EQ(VnAccountFeaturesSummaryText(VN_UNLOCK_COST_NONE),
              RpSummary(RpJoin(1068, RpHeld(4, false), RpJoin(1069, RpHeld(3, false), RpHeld(0, false)))));
    // A fourth type adds one more 1068 level, and the weapon kind moves the highlight to type 2.
    s_rpHeld[2] = 1;
    EXPECT_EQ(VnAccountFeaturesSummaryText(VN_UNLOCK_COST_WEAPON_COMPONENT),
              RpSummary(RpJoin(1068, RpHeld(4, false),
                           RpJoin(1068, RpHeld(3, false), RpJoin(1069, RpHeld(2, true), RpHeld(0, false))))));
}

TEST_F(VnUnlockCostTest, ControlsFollowTheirMessagesAndNotices) {
    const uint32_t price = Ctl(VnRewardPointsProc, REWARD_POINTS_STYLE_MARK_UNAFFORDABLE, 0, 0, 100, 20);
    const uint32_t balance = Ctl(VnRewardPointsProc, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL, 0, 30, 100, 20,
                                 nullptr, 2);
    auto text = [](uint32_t ctl) {
        CArray<char16_t> coded(16);
        CtlTextGetCodedText(FrameGetChild(ctl, VN_REWARD_POINTS_CHILD_TEXT), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    };
    auto affordable = [](uint32_t ctl) {
        // Starts at neither 0 nor 1, so a control that leaves the answer unwritten fails the test.
        uint32_t yes = 7;
        FrameSendMsg(ctl, VN_REWARD_POINTS_MSG_CAN_AFFORD, nullptr, &yes);
        return yes;
    };
    EXPECT_EQ(text(price), std::u16string(TextEncodeId(3)));
    EXPECT_EQ(affordable(price), 0u);
    FrameSendMsg(price, VN_REWARD_POINTS_MSG_SET_KIND,
                 reinterpret_cast<void*>(uintptr_t(VN_UNLOCK_COST_SKILL)), nullptr);
    FrameSendMsg(price, VN_REWARD_POINTS_MSG_SET_PRICE, reinterpret_cast<void*>(uintptr_t(6)),
                 nullptr);
    EXPECT_EQ(text(price), std::u16string(TextEncode(1081, TEXT_PARAM_NUM1, 6u, 0)));
    EXPECT_EQ(affordable(price), 0u);
    // No notice is broadcast here: whether the price can be paid is worked out when asked, from
    // the points held then.
    s_rpPoints = 6;
    EXPECT_EQ(affordable(price), 1u);

    // The balance follows its statistic only.
    EXPECT_EQ(text(balance), std::u16string(TextEncode(1070, TEXT_PARAM_NUM1, 0u, 0)));
    // The points are already 6, but a notice for statistic 12 leaves the old 0 on display until
    // statistic 11 is announced.
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(12)), nullptr);
    EXPECT_EQ(text(balance), std::u16string(TextEncode(1070, TEXT_PARAM_NUM1, 0u, 0)));
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(VN_REWARD_POINTS_STAT)), nullptr);
    EXPECT_EQ(text(balance), std::u16string(TextEncode(1070, TEXT_PARAM_NUM1, 6u, 0)));
    EXPECT_EQ(affordable(balance), 0u) << "the balance prices nothing";

    const uint32_t summary = Ctl(VnAccountFeaturesSummaryProc,
                                 ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL, 0, 60, 100, 20, nullptr, 3);
    auto depleted = [&] {
        uint32_t yes = 7;
        FrameSendMsg(summary, VN_FEATURES_SUMMARY_MSG_DEPLETED, nullptr, &yes);
        return yes;
    };
    EXPECT_EQ(depleted(), 1u);
    // Changed without a notice as well; the next question already sees the credits.
    s_rpHeld[3] = 2;
    EXPECT_EQ(depleted(), 0u);
}
