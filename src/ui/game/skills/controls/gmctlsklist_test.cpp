/*
 * Checks the skill list at three levels: the grouping of a single skill record, the tables behind
 * its menus and icons, and live list and button frames driven by messages. Grouping tests hand a
 * record built in memory to SkillListGroupOf and compare code, sort key and coded name. List tests
 * create the control, announce a sort method by broadcast, add sample skills by id and then read
 * groups, selection and copies back through messages. A group code has meaning only under the sort
 * method in force, so each lookup by code depends on the grouping set before it. The destroying
 * owner and the codex tests steer their callbacks through file-level variables, which outlive a
 * test and so are set before use.
 */
#include "ui/game/skills/controls/gmctlsklist.h"

#include "base/rtl/time.h"
#include "const/const.h"
#include "const/consttext.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/event.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "tests/const/const_writer.h"
#include "text/coded.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlsklistctx.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/skills/controls/gmctlsklistgroup.h"
#include "ui/root/uiart.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace gmctlsklisttest {

// The base fixture loads the sample constant tables, which the expected names need: they are
// looked up by attribute, title, chapter and profession.
class SkillListGroupingTest : public sklisttest::SkillControlTest {
  protected:
    // The neutral record: attribute 51 with title 48 lands in the group for neither (code 51, key
    // 2), and the fields not set here are zero. A test then changes just the fields its sort
    // method reads.
    static ConstSkillData Skill() {
        ConstSkillData s = {};
        s.id = 1;
        s.attribute = 51;
        s.title = 48;
        s.energyIndex = 0; // no energy
        return s;
    }
    // Code and key start as 0xDEAD, so a field the grouping leaves unwritten shows up as a
    // mismatch. The check is an EXPECT because a gtest ASSERT returns without a value and cannot
    // stand in a function that returns one.
    static SkillListGrouping Of(uint32_t method, const ConstSkillData& s,
                                SkillListViewer v = {false, 0, 0}) {
        SkillListGrouping g{0xDEAD, 0xDEAD, nullptr};
        EXPECT_TRUE(SkillListGroupOf(method, s, v, &g));
        return g;
    }
};

} // namespace gmctlsklisttest
} // namespace

using namespace gmctlsklisttest;

// Sort keys put attributes first (0), then titles (1), then skills with neither (2). Title 2 has
// code 54 while attribute 2 has code 2, so the same index in the two tables does not end in one
// group.
TEST_F(SkillListGroupingTest, AttributeTitleOrNeither) {
    ConstSkillData s = Skill();
    s.attribute = 2;
    SkillListGrouping g = Of(0, s);
    EXPECT_EQ(g.code, 2u);
    EXPECT_EQ(g.sortKey, 0u);
    // Both sides become strings so that the coded text is compared; comparing the char16_t
    // pointers would only compare addresses.
    EXPECT_EQ(std::u16string(g.name), std::u16string(TextEncodeId(ConstAttribGetName(2))));
    s.attribute = 51;
    s.title = 2;
    g = Of(0, s);
    EXPECT_EQ(g.code, 54u);
    EXPECT_EQ(g.sortKey, 1u);
    EXPECT_EQ(std::u16string(g.name), std::u16string(TextEncodeId(ConstTitleGet(2)->name)));
    s.title = 48;
    g = Of(0, s);
    EXPECT_EQ(g.code, 51u);
    EXPECT_EQ(g.sortKey, 2u);
    EXPECT_EQ(std::u16string(g.name), std::u16string(TextEncodeId(886)));
}

// The code holds the kind of cost in its upper half and the amount in its lower half: 0x10000 for
// adrenaline, 0x20000 for energy. Adrenaline 100 gives 4 and 101 gives 5, as rounding up in steps
// of 25 does. A skill with both costs is grouped by energy: index 11 with adrenaline 100 gives
// 0x2000F.
TEST_F(SkillListGroupingTest, CostPutsNoCostFirstAndEnergyAfterAdrenaline) {
    struct Case {
        // An index, not the cost itself: index 11 stands for 15 energy, index 1 for 1 and index 0
        // for none.
        uint8_t energyIndex;
        uint16_t adrenaline;
        uint32_t code;
        std::u16string name;
    } cases[] = {
        {0, 0, 0, TextEncodeId(892)},
        {0, 101, 0x10005, TextEncode(58915, TEXT_PARAM_NUM1, 5u, 0)},
        {0, 100, 0x10004, TextEncode(58915, TEXT_PARAM_NUM1, 4u, 0)},
        {11, 100, 0x2000F, TextEncode(58916, TEXT_PARAM_NUM1, 15u, 0)},
        {1, 0, 0x20001, TextEncode(58916, TEXT_PARAM_NUM1, 1u, 0)},
    };
    for (const Case& c : cases) {
        ConstSkillData s = Skill();
        s.energyIndex = c.energyIndex;
        s.adrenaline = c.adrenaline;
        const SkillListGrouping g = Of(2, s);
        EXPECT_EQ(g.code, c.code) << int(c.energyIndex) << " " << c.adrenaline;
        // Key and code are the same number here, which yields the order no cost, adrenaline,
        // energy, each by rising amount.
        EXPECT_EQ(g.sortKey, c.code);
        EXPECT_EQ(std::u16string(g.name), c.name);
    }
}

// Bit 0x4 of the flags marks an elite skill. Elite has code 0 and the rest key 1, so the lower
// number stands first.
TEST_F(SkillListGroupingTest, EliteFirst) {
    ConstSkillData s = Skill();
    s.flags = 0x4;
    EXPECT_EQ(Of(3, s).code, 0u);
    EXPECT_EQ(std::u16string(Of(3, s).name), std::u16string(TextEncodeId(59869)));
    s.flags = 0;
    EXPECT_EQ(Of(3, s).sortKey, 1u);
    EXPECT_EQ(std::u16string(Of(3, s).name), std::u16string(TextEncodeId(59870)));
}

// With a user agent the keys rank no profession 0, the primary 1, the secondary 2 and another
// profession 3. The two cases with profession 3 differ only in hasAgent, and the key moves from 3
// to 4. The code stays the profession number whatever the viewer is.
TEST_F(SkillListGroupingTest, ProfessionKeysFollowThePointOfView) {
    struct Case {
        uint8_t profession;
        SkillListViewer viewer;
        uint32_t key, text;
    } cases[] = {
        {0, {true, 1, 2}, 0, 57818}, {1, {true, 1, 2}, 1, 57820},  {2, {true, 1, 2}, 2, 57822},
        {3, {true, 1, 2}, 3, 57819}, {3, {false, 1, 2}, 4, 57821}, {0, {false, 0, 0}, 0, 57818},
    };
    for (const Case& c : cases) {
        ConstSkillData s = Skill();
        s.profession = c.profession;
        const SkillListGrouping g = Of(4, s, c.viewer);
        EXPECT_EQ(g.code, c.profession);
        EXPECT_EQ(g.sortKey, c.key) << int(c.profession) << " " << c.viewer.hasAgent;
        // The header is a text chosen by how the profession relates to the viewer, with the
        // profession's own name nested in it as a coded parameter.
        EXPECT_EQ(
            std::u16string(g.name),
            std::u16string(TextEncode(c.text, TEXT_PARAM_CODED1,
                                      TextEncodeId(ConstCharGetProfessionName(c.profession)), 0)));
    }
}

TEST_F(SkillListGroupingTest, ChapterRechargeTypeAndActivation) {
    ConstSkillData s = Skill();
    s.chapter = 3;
    EXPECT_EQ(Of(1, s).code, 3u);
    EXPECT_EQ(std::u16string(Of(1, s).name), std::u16string(TextEncodeId(ConstChapterGetLabel(3))));
    // Chapter 0 has a fixed text of its own instead of a label from the chapter table.
    s.chapter = 0;
    EXPECT_EQ(std::u16string(Of(1, s).name), std::u16string(TextEncodeId(888)));
    s.chapter = 9; // out of range: the "none" chapter
    EXPECT_EQ(Of(1, s).code, 0u);

    // The code is the recharge value unchanged. 0x7FFFFFFF and 0 each have their own text with
    // parameter 0, while another value such as 20 is passed into the text as its number.
    struct Recharge {
        uint32_t r;
        std::u16string name;
    } recharges[] = {{0x7FFFFFFF, TextEncode(58918, TEXT_PARAM_NUM1, 0u, 0)},
                     {0, TextEncode(58917, TEXT_PARAM_NUM1, 0u, 0)},
                     {20, TextEncode(58919, TEXT_PARAM_NUM1, 20u, 0)}};
    for (const Recharge& r : recharges) {
        s.recharge = r.r;
        EXPECT_EQ(Of(5, s).code, r.r);
        EXPECT_EQ(std::u16string(Of(5, s).name), r.name);
    }

    // The expected code packs several fields. The low byte is the profession, with 11 standing for
    // profession 0. Above it come the type, steps of 256 for flag 0x800000 or for attackCompat,
    // and from bit 20 the combo state, where state 0 is stored as 4. Type 3 with all else zero
    // gives (0x400003 << 8) | 11 = 0x4000030B. Type 16 is stored as type 10, so the two share a
    // group.
    struct Type {
        uint32_t type, flags;
        uint8_t combo, profession;
        uint32_t attackCompat, code;
    } types[] = {
        {3, 0, 0, 0, 0, ((3u + (4u << 20)) << 8) | 11},
        {16, 0, 0, 0, 0, ((10u + (4u << 20)) << 8) | 11},
        {6, 0x800000, 0, 0, 0, ((6u + (4u << 20) + 256) << 8) | 11},
        {14, 0, 2, 0, 3, ((14u + (2u << 20) + 3 * 256) << 8) | 11},
        {22, 0, 0, 5, 0, ((22u + (4u << 20)) << 8) | 5},
    };
    for (const Type& t : types) {
        ConstSkillData k = Skill();
        k.type = t.type;
        k.flags = t.flags;
        k.comboState = t.combo;
        k.profession = t.profession;
        k.attackCompat = t.attackCompat;
        EXPECT_EQ(Of(6, k).code, t.code) << t.type;
        // All type groups have key 0, which leaves their order to the header text, the second
        // criterion of the group order.
        EXPECT_EQ(Of(6, k).sortKey, 0u);
    }

    // The code is the activation in thousandths: 0.75 gives 750, while 0.0004 comes to 0.4, drops
    // to 0 and lands in the group of skills without activation time.
    s.activation = 0.75f;
    EXPECT_EQ(Of(7, s).code, 750u);
    s.activation = 0.0004f;
    EXPECT_EQ(Of(7, s).code, 0u);
    EXPECT_EQ(std::u16string(Of(7, s).name), std::u16string(TextEncodeId(58920)));
}

TEST_F(SkillListGroupingTest, SortMethodOutOfRangeGivesNoGroup) {
    SkillListGrouping g{1, 2, nullptr};
    EXPECT_FALSE(SkillListGroupOf(8, Skill(), SkillListViewer{false, 0, 0}, &g));
    // A refused sort method leaves the output as it was: the code is still the 1 set above.
    EXPECT_EQ(g.code, 1u);
}

namespace {
namespace gmctlsklisttest {

class SkillListTest : public SkillListGroupingTest {
  protected:
    // Layout runs before the id is returned because the card's visibility depends on the list's
    // height, and tests read it straight away.
    uint32_t List(uint32_t styles, float h = 400) {
        const uint32_t id = Ctl(SkillListProc, styles, 0, 0, 300, h, nullptr, 4);
        FrameLayoutRun();
        return id;
    }
    // The groups are items of a frame list, which is the page inside the scrolling view, so group
    // lookups have to go through the view first.
    static uint32_t Page(uint32_t list) {
        return CtlViewGetPage(FrameGetChild(list, SKILL_LIST_CHILD_GROUPS));
    }
    // Gives 0 when no group has this code, which is how tests see that a group is gone.
    static uint32_t Group(uint32_t list, uint32_t code) {
        return CtlFrameListGetItemFrameId(Page(list), code);
    }
    // Copy 0 is passed each time, even for a skill already in the list; adding skill 1 twice still
    // counts as two copies. The entry lives on the stack and lasts only for the call.
    static void Add(uint32_t list, uint32_t skill) {
        SkillListEntry e{skill, 0};
        FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
    }
    // Works for group frames as well as lists, since it only sends a message and hands back what
    // was written to p2. A result of 0xDEAD means that nothing answered.
    static uint32_t Out(uint32_t list, uint32_t msg, uint32_t p1 = 0) {
        uint32_t v = 0xDEAD;
        FrameSendMsg(list, msg, reinterpret_cast<void*>(uintptr_t(p1)), &v);
        return v;
    }
    // Announces the change by broadcast and does not call PrefSetValue. Existing lists regroup on
    // this message.
    static void SetPref(uint32_t pref, uint32_t value) {
        PrefChangeMsg m{pref, value};
        FrameBroadcastMsg(UI_MSG_PREF_VALUE_CHANGED, &m, nullptr);
    }
};

} // namespace gmctlsklisttest
} // namespace

// Nothing is selected by message here, yet group 0 holds the selection once skills are added.
// Skill 3 is the only entry of that group, so removing it removes the group, while the two copies
// of skill 1 keep the list from being empty.
TEST_F(SkillListTest, FirstGroupTakesTheSelectionAndEmptyGroupsGo) {
    const uint32_t list = List(0);
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    EXPECT_EQ(Out(list, SKILL_LIST_MSG_IS_EMPTY), 1u);
    Add(list, 3); // elite: group 0
    Add(list, 1); // not elite: group 1
    Add(list, 1);
    ASSERT_NE(Group(list, 0), 0u);
    ASSERT_NE(Group(list, 1), 0u);
    // Starts at 9, a code no group has here, so the 0 expected below must have been written by the
    // call.
    uint32_t code = 9;
    ASSERT_TRUE(CtlFrameListGetSelection(Page(list), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Out(list, SKILL_LIST_MSG_GET_COPIES, 1), 2u);
    FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_EQ(Group(list, 0), 0u);
    EXPECT_EQ(Out(list, SKILL_LIST_MSG_IS_EMPTY), 0u);
    // Entries without a skill or a record are refused; removing what is not there is harmless.
    Add(list, 0);
    Add(list, SKILLS);
    FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Out(list, SKILL_LIST_MSG_IS_EMPTY), 1u);
}

TEST_F(SkillListTest, ChangingTheGroupingRegroupsAndKeepsTheSelection) {
    const uint32_t list = List(0);
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    for (uint32_t skill : {1u, 2u, 3u, 4u})
        Add(list, skill);
    // Skill 4 ends in group 1 after the regrouping, whereas the first group holds skill 2. A list
    // that merely fell back to its first group would therefore not report skill 4 below.
    FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    SkillListEntry selected{0, 0};
    FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected.skillId, 4u);
    // By profession without a user agent: professions 0, 1 and 2 of the sample skills.
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_PROFESSION);
    // The copies are asked of each group frame and not of the list, which shows where a skill went
    // and not just that it is still present.
    EXPECT_EQ(Out(Group(list, 0), SKILL_LIST_GROUP_MSG_GET_COPIES, 2), 1u);
    EXPECT_EQ(Out(Group(list, 1), SKILL_LIST_GROUP_MSG_GET_COPIES, 1), 1u);
    EXPECT_EQ(Out(Group(list, 1), SKILL_LIST_GROUP_MSG_GET_COPIES, 4), 1u);
    EXPECT_EQ(Out(Group(list, 2), SKILL_LIST_GROUP_MSG_GET_COPIES, 3), 1u);
    FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected.skillId, 4u);
    // Groups stand in order of their sort keys: no profession first.
    uint32_t frame = 0, code = 9;
    CtlFrameListGetRelatedItem(Page(list), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(SkillListTest, GroupStateBroadcastsReachTheMatchingList) {
    const uint32_t list = List(0);
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    Add(list, 1);
    const uint32_t entries = FrameGetChild(Group(list, 1), SKILL_LIST_GROUP_CHILD_ENTRIES);
    EXPECT_TRUE(FrameIsShown(entries)); // no owner: expanded
    // Differs from the matching message below only in its second field, 2 against
    // SKILL_LIST_PREF_NONE, so that field alone decides whether this list obeys. The closing 0
    // asks for a collapsed group.
    SkillListGroupStateMsg other{0, 2, SKILL_LIST_SORT_BY_ELITE, 1, 0};
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_GROUP_STATE, &other, nullptr);
    EXPECT_TRUE(FrameIsShown(entries));
    SkillListGroupStateMsg mine{0, SKILL_LIST_PREF_NONE, SKILL_LIST_SORT_BY_ELITE, 1, 0};
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_GROUP_STATE, &mine, nullptr);
    EXPECT_FALSE(FrameIsShown(entries));
}

// The card needs 145 and the groups at least 60, together 205. A list 200 high cannot hold both
// and hides the card, and one 400 high shows it. With the style, the card child is not created at
// all.
TEST_F(SkillListTest, CardOnlyWithoutTheStyleAndWithRoomForTheGroups) {
    EXPECT_EQ(FrameGetChild(List(SKILL_LIST_STYLE_NO_CARD), SKILL_LIST_CHILD_CARD), 0u);
    const uint32_t tall = List(0, 400);
    ASSERT_NE(FrameGetChild(tall, SKILL_LIST_CHILD_CARD), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tall, SKILL_LIST_CHILD_CARD)));
    const uint32_t low = List(0, 200);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(low, SKILL_LIST_CHILD_CARD)));
}

TEST_F(SkillListTest, TheGroupViewDrawsThePanelArt) {
    const uint32_t view = FrameGetChild(List(0), SKILL_LIST_CHILD_GROUPS);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameHasClass(view, UiArtPanelProc));
}

TEST_F(SkillListTest, AWheelNotchScrollsTheGroupsBy64) {
    // A height of 80 and no card leave so little room that four skills in three groups overflow
    // and a scroll bar appears.
    const uint32_t list = List(SKILL_LIST_STYLE_NO_CARD, 80);
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_PROFESSION);
    for (uint32_t skill : {1u, 2u, 3u, 4u})
        Add(list, skill);
    FrameLayoutRun();
    const uint32_t view = FrameGetChild(list, SKILL_LIST_CHILD_GROUPS);
    const uint32_t bar = FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL);
    ASSERT_NE(bar, 0u) << "the groups must not fit";
    const CtlViewScrollData before = CtlViewGetVertScrollData(view);
    // At least 64 must be left to scroll, or the end of the range would cut the step short and the
    // final position would say nothing about the wheel distance.
    ASSERT_GE(before.rangeMax - int32_t(before.size), 64);
    ASSERT_EQ(before.pos, 0);
    FrameMsgMouse wheel{uint32_t(-120), 0, 10, 10, 1, 0, 0}; // one notch down
    IFrameSend(IFrameFromId(view), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    // The whole smooth scroll in one step, so that no step rounds.
    FrameMsgUpdate u{0.25f, 0.25f};
    IFrameSend(IFrameFromId(bar), FRAME_MSG_UPDATE, &u, nullptr);
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 64);
}

TEST_F(SkillListTest, HeaderClickOfAListWithoutOwnerTogglesTheGroupItself) {
    const uint32_t list = List(0);
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    Add(list, 1);
    const uint32_t group = Group(list, 1);
    const uint32_t entries = FrameGetChild(group, SKILL_LIST_GROUP_CHILD_ENTRIES);
    // The group starts expanded, so the first notification hides the entries and the second shows
    // them again.
    for (bool shown : {false, true}) {
        FrameNotifyParent(group, SKILL_LIST_GROUP_NOTIFY_TOGGLE, nullptr, nullptr);
        EXPECT_EQ(FrameIsShown(entries), shown);
    }
}

TEST(SkillListMenu, ItemsInMenuOrderAndTheirValues) {
    uint32_t count = 0;
    const SkillListMenuItem* sort = SkillListMenuItems(SKILL_LIST_MENU_SORT, &count);
    ASSERT_EQ(count, 8u);
    // Menu order differs from value order; every sort method appears once.
    const uint32_t order[] = {0, 4, 6, 2, 7, 5, 3, 1};
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(sort[i].value, order[i]) << i;
    SkillListMenuItem item{};
    // Value 3 stands at menu position 6, while position 3 holds value 2, so this passes only if
    // the lookup goes by value and not by position.
    ASSERT_TRUE(SkillListMenuItemOf(SKILL_LIST_MENU_SORT, 3, &item));
    EXPECT_EQ(item.icon, 2u);
    EXPECT_EQ(item.text, 59867u);
    EXPECT_EQ(item.tooltip, 59868u);
    ASSERT_TRUE(SkillListMenuItemOf(SKILL_LIST_MENU_VIEW, 0, &item));
    EXPECT_EQ(item.icon, 12u);
    ASSERT_TRUE(SkillListMenuItemOf(SKILL_LIST_MENU_CODEX, 1, &item));
    EXPECT_EQ(item.text, 89070u);
    // Values outside a mode, and unknown modes, give nothing.
    EXPECT_FALSE(SkillListMenuItemOf(SKILL_LIST_MENU_SORT, 8, &item));
    EXPECT_FALSE(SkillListMenuItemOf(SKILL_LIST_MENU_VIEW, 3, &item));
    EXPECT_FALSE(SkillListMenuItemOf(SKILL_LIST_MENU_CODEX, 2, &item));
    // count still holds 8 from the sort menu, so the 0 checked next shows that an unknown mode
    // resets it.
    EXPECT_EQ(SkillListMenuItems(6, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

// The button face has image 2 or 1 by kind when enabled and 0 when disabled, and the highlight
// ignores the icon index. Icon images follow no single offset: for kind 5, icon 0 gives 16 and
// icon 16 gives 32, but icon 9 gives 26. Icon 17 and kind 6 draw nothing.
TEST(SkillListMenu, IconImagesByElementKindAndState) {
    struct Case {
        uint32_t kind, icon;
        bool enabled, drawn;
        uint32_t list, image;
    } cases[] = {
        {1, 0, true, true, SKILL_LIST_ART_BACKGROUND, 2},
        {2, 0, true, true, SKILL_LIST_ART_BACKGROUND, 1},
        {1, 0, false, true, SKILL_LIST_ART_BACKGROUND, 0},
        {3, 7, true, true, SKILL_LIST_ART_HIGHLIGHT, 0},
        {5, 0, true, true, SKILL_LIST_ART_ICONS, 16},
        {4, 0, true, true, SKILL_LIST_ART_ICONS, 17},
        {5, 16, true, true, SKILL_LIST_ART_ICONS, 32},
        {5, 2, false, true, SKILL_LIST_ART_ICONS, 11},
        {4, 4, false, true, SKILL_LIST_ART_ICONS, 6},
        {5, 9, false, true, SKILL_LIST_ART_ICONS, 26}, // no disabled image: kept
        {5, 17, true, false, 0, 0},
        {6, 0, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SkillListIconImage img{99, 99};
        EXPECT_EQ(SkillListIconImageOf(c.kind, c.icon, c.enabled, &img), c.drawn)
            << c.kind << " " << c.icon;
        // List and image are compared only for elements that are drawn; for the others the return
        // value is the whole result.
        if (c.drawn) {
            EXPECT_EQ(img.list, c.list) << c.kind << " " << c.icon;
            EXPECT_EQ(img.image, c.image) << c.kind << " " << c.icon;
        }
    }
}

TEST_F(SkillListTest, MenuButtonOffersItsModesItemsAndReportsTheChoice) {
    const uint32_t b = Ctl(SkillListMenuButtonProc, 0, 0, 0, 23, 23, nullptr, 6);
    const uint32_t drop = FrameGetChild(b, SKILL_LIST_BUTTON_CHILD_DROP);
    ASSERT_NE(drop, 0u);
    // The mode message must come before a choice: it decides which values the button accepts and
    // which notification it sends.
    FrameSendMsg(b, SKILL_LIST_BUTTON_MSG_SORT, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    uint32_t button = 0;
    FrameSendMsg(drop, UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    ASSERT_NE(button, 0u);
    EXPECT_TRUE(FrameHasTooltip(button));
    // A chosen item is reported to the owner: sort choices as 8, others as 9.
    ctltest::s_ctlNotes.clear();
    // Poses as the drop menu's own notification, so the choice can be tested without opening a
    // menu. The same struct is reused with new values further down.
    FrameNotify chosen{drop, SKILL_LIST_BUTTON_CHILD_DROP, UI_DROPMENU_NOTIFY_CHOSEN,
                       reinterpret_cast<void*>(uintptr_t(6)), nullptr};
    IFrameSend(IFrameFromId(b), FRAME_MSG_NOTIFY, &chosen, nullptr);
    FrameSendMsg(b, SKILL_LIST_BUTTON_MSG_VIEW, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    chosen.param1 = reinterpret_cast<void*>(uintptr_t(2));
    IFrameSend(IFrameFromId(b), FRAME_MSG_NOTIFY, &chosen, nullptr);
    // A value the mode does not offer is refused.
    chosen.param1 = reinterpret_cast<void*>(uintptr_t(7));
    IFrameSend(IFrameFromId(b), FRAME_MSG_NOTIFY, &chosen, nullptr);
    // The leading 6 of each note is the code the button was created under. The 6 in third place is
    // the chosen sort method, and the refused 7 leaves no note.
    EXPECT_EQ(ctltest::s_ctlNotes,
              (std::vector<ctltest::CtlNote>{{6, SKILL_LIST_BUTTON_NOTIFY_SORT, 6, 0},
                                             {6, SKILL_LIST_BUTTON_NOTIFY_CHOICE, 2, 0}}));
}

namespace {
namespace gmctlsklisttest {

// An owner that destroys its list when told of a selected skill, while it is armed.
bool s_destroyOnSelection = false;
int DestroyingOwnerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && s_destroyOnSelection) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        const auto* entry = static_cast<const SkillListEntry*>(n.param1);
        // The notification id is tested before the entry is read, because param1 is an entry only
        // for this notification. A null entry or skill 0 means that nothing is selected, and the
        // list is then left alone.
        if (n.notifyId == SKILL_LIST_NOTIFY_SELECTION && entry && entry->skillId)
            FrameDestroy(n.frameId);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmctlsklisttest
} // namespace

TEST_F(SkillListTest, OwnerDestroyingTheListOnASelectionIsSafe) {
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ELITE);
    const uint32_t owner = Ctl(DestroyingOwnerProc, 0, 0, 0, 300, 400, nullptr, 7);
    // Runs the selection once with a card below the groups and once without, as the list has
    // different work to do in the two cases.
    for (uint32_t styles : {0u, uint32_t(SKILL_LIST_STYLE_NO_CARD)}) {
        // Disarmed while the list is filled: the first group takes the selection by itself, which
        // could destroy the list before the step under test.
        s_destroyOnSelection = false;
        const uint32_t list = FrameCreate(owner, styles, 1, SkillListProc, nullptr, nullptr);
        FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 400});
        FrameLayoutRun();
        Add(list, 3); // elite: the first group, selected
        Add(list, 1); // not elite
        s_destroyOnSelection = true;
        FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, reinterpret_cast<void*>(uintptr_t(1)),
                     nullptr);
        // Passes if the id is no longer valid or if the frame is still there but already being
        // destroyed, so it does not matter when the frame is finally freed.
        EXPECT_FALSE(FrameIsValid(list) && !FrameIsDestroying(list)) << styles;
    }
    // A regrouping selects the first group again: the list goes in the middle of it.
    s_destroyOnSelection = false;
    const uint32_t list = FrameCreate(owner, 0, 1, SkillListProc, nullptr, nullptr);
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 400});
    FrameLayoutRun();
    for (uint32_t skill : {1u, 2u, 3u, 4u})
        Add(list, skill);
    s_destroyOnSelection = true;
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_PROFESSION);
    EXPECT_FALSE(FrameIsValid(list) && !FrameIsDestroying(list));
    // Disarmed again because the flag is a file-level variable and would carry over into later
    // tests.
    s_destroyOnSelection = false;
}

namespace {
namespace gmctlsklisttest {

bool s_codexMap = false;
// The lambda reads the variable on each call, so a test can switch the kind of map without
// installing the table again.
const SkillListProcs s_codexProcs = {.codexMap = [] { return s_codexMap; }};
std::vector<SkillListCodexChoice> s_codexHeard;
// Registers for the broadcast when created, then stores a copy of each choice, so that the tests
// need not rely on the sender's struct after the call.
int CodexListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_SKILL_LIST_CODEX_CHOICE);
    if (hdr->msgId == UI_MSG_SKILL_LIST_CODEX_CHOICE && p1)
        s_codexHeard.push_back(*static_cast<const SkillListCodexChoice*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmctlsklisttest
} // namespace

TEST_F(SkillListTest, CodexButtonOnlyOnCodexMapsAndItsChoiceCarriesTheDeck) {
    // The destructor puts the default services back even when a failed ASSERT leaves the test
    // early.
    struct Installed {
        Installed() { SkillListInstall(&s_codexProcs); }
        ~Installed() { SkillListInstall(nullptr); }
    } installed;
    s_codexMap = false;
    EXPECT_EQ(FrameGetChild(List(0), SKILL_LIST_CHILD_CODEX_BUTTON), 0u);
    s_codexMap = true;
    const uint32_t list = List(0);
    const uint32_t codex = FrameGetChild(list, SKILL_LIST_CHILD_CODEX_BUTTON);
    ASSERT_NE(codex, 0u);
    // It stands in the top bar left of the sort button, which stands left of the view button.
    Coord2f codexPos{}, sortPos{}, size{}, parent{};
    FrameGetRect(codex, &codexPos, &size, &parent, nullptr);
    FrameGetRect(FrameGetChild(list, SKILL_LIST_CHILD_SORT_BUTTON), &sortPos, &size, &parent,
                 nullptr);
    EXPECT_LT(codexPos.x, sortPos.x);

    // Stored with PrefSetValue instead of the broadcast helper, because the deck in the codex
    // message is read from the preferences when a choice is made. Seed, count and flags must thus
    // be in place before the notification below.
    PrefSetValue(SKILL_LIST_PREF_VALUE_SEALED_SEED, 0x1234);
    PrefSetValue(SKILL_LIST_PREF_VALUE_SEALED_COUNT, 30);
    // An uneven pattern, so that a shifted or reversed chapter order would show: only flags 74 and
    // 77 are set.
    const uint32_t chapters[] = {0, 1, 0, 0, 1};
    for (uint32_t i = 0; i < 5; ++i)
        PrefSetFlag(SKILL_LIST_PREF_FLAG_SEALED_C0 + i, chapters[i]);
    Ctl(CodexListenerProc, 0, 0, 0, 1, 1, nullptr, 8);
    s_codexHeard.clear();
    const uint32_t drop = FrameGetChild(codex, SKILL_LIST_BUTTON_CHILD_DROP);
    ASSERT_NE(drop, 0u);
    FrameNotify chosen{drop, SKILL_LIST_BUTTON_CHILD_DROP, UI_DROPMENU_NOTIFY_CHOSEN,
                       reinterpret_cast<void*>(uintptr_t(1)), nullptr};
    IFrameSend(IFrameFromId(codex), FRAME_MSG_NOTIFY, &chosen, nullptr);
    // A value the codex menu does not offer is refused by the button.
    chosen.param1 = reinterpret_cast<void*>(uintptr_t(2));
    IFrameSend(IFrameFromId(codex), FRAME_MSG_NOTIFY, &chosen, nullptr);
    // Exactly one broadcast: choice 1 went out and the refused 2 did not. It is an ASSERT because
    // the next line reads element 0.
    ASSERT_EQ(s_codexHeard.size(), 1u);
    const SkillListCodexChoice& c = s_codexHeard[0];
    EXPECT_EQ(c.seed, 0x1234u);
    EXPECT_EQ(c.count, 30u);
    EXPECT_EQ(std::vector<uint32_t>(c.chapters, c.chapters + 5),
              (std::vector<uint32_t>{0, 1, 0, 0, 1}));
    EXPECT_EQ(c.choice, 1u);
}
