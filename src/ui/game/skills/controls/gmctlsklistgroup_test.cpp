/*
 * Drives a skill list group through its messages and checks the entries, selection, notifications
 * and drags that result; the grid, row and entry size calculations are checked from tables without
 * the group fixture. The fixture puts the group under a frame run by ListProc, which plays the
 * owner: it records notifications in s_notes and answers the drag permission from s_permit.
 * Started drags end up in s_drags. These records are shared by the whole program, so SetUp resets
 * them before each fixture test.
 */
#include "ui/game/skills/controls/gmctlsklistgroup.h"

#include "base/rtl/array.h"
#include "base/rtl/time.h"
#include "const/const.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctltext.h"
#include "event/event.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "pref/pref.h"
#include "tests/const/const_writer.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskcard.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace gmctlsklistgrouptest {

// One recorded notification. The entry stays {0, 0} except for SELECTED, the one notification
// whose entry is read.
struct Note {
    uint32_t id;
    SkillListEntry entry;
};
std::vector<Note> s_notes;
std::vector<SkillListEntry> s_drags;
// The answer ListProc writes to a drag permission question: 0 refuses, 1 allows.
uint32_t s_permit = 0;
const GmSkillDragProcs s_dragProcs = {
    .CreateDragFrame = [](Coord2f, Coord2f) -> uint32_t { return 0; },
    .Start =
        [](uint32_t, uint32_t skill, uint32_t agent) {
            // Reuses SkillListEntry as a pair: the agent id is stored in the flags field, so {6,
            // 77} means skill 6 dragged for agent 77.
            s_drags.push_back({skill, agent});
        },
    .Close = [] {},
};

// The list standing over a group: records the group's notifications and answers its drag
// questions.
int ListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // The frame system's own and the header's re-sort request are not what these tests
        // follow.
        if (n.notifyId < SKILL_LIST_GROUP_NOTIFY_SELECT_ME ||
            n.notifyId == SKILL_LIST_GROUP_NOTIFY_RESORT)
            return 0;
        // Copied by value, because the group passes a pointer to a local variable that is gone
        // once the notification returns.
        SkillListEntry e{0, 0};
        if (n.notifyId == SKILL_LIST_GROUP_NOTIFY_SELECTED && n.param1)
            e = *static_cast<const SkillListEntry*>(n.param1);
        // Only the permission is answered. The size question is recorded but its value is left as
        // the entry proposed it.
        if (n.notifyId == SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT && n.param2)
            *static_cast<uint32_t*>(n.param2) = s_permit;
        s_notes.push_back(Note{n.notifyId, e});
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Gives each test a parent frame of 400 x 400 and helpers that speak to a group only by messages
// and child lookups, the way an owner would.
class SkillListGroupTest : public sklisttest::SkillControlTest {
  protected:
    void SetUp() override {
        SkillControlTest::SetUp();
        s_notes.clear();
        s_drags.clear();
        s_permit = 0;
        // Installed before a test can click an entry, so that starting a drag calls the recording
        // functions above.
        GmSkillDragInstall(&s_dragProcs);
        m_list = Ctl(ListProc, 0, 0, 0, 400, 400, nullptr, 7);
    }
    void TearDown() override {
        // Taken out before the base class cleans up, so the recording functions do not stay
        // installed for other tests.
        GmSkillDragInstall(nullptr);
        SkillControlTest::TearDown();
    }
    // Makes a 300 x 300 group with sort key 5, ordered by decoded name. A null name gives a group
    // without a header.
    uint32_t Group(const char16_t* name, uint32_t state, uint32_t styles = 0) {
        SkillListGroupCreate create = {5, name, SkillListEntryCompare};
        const uint32_t g = FrameCreate(m_list, styles, 3, SkillListGroupProc, &create, nullptr);
        FrameSetRect(g, Coord2f{0, 0}, Coord2f{300, 300});
        // A new group is collapsed, so an expanded one needs this message before the layout runs.
        FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SET_STATE, W(state), nullptr);
        FrameLayoutRun();
        return g;
    }
    static void Add(uint32_t g, uint32_t skill, uint32_t flags = 0) {
        SkillListEntry e{skill, flags};
        FrameSendMsg(g, SKILL_LIST_GROUP_MSG_ADD, &e, nullptr);
    }
    static uint32_t Out(uint32_t g, uint32_t msg, uint32_t p1 = 0) {
        // A start value that no test expects: a message that fails to write its result shows up as
        // a wrong number and not as a believable 0.
        uint32_t v = 0xDEAD;
        FrameSendMsg(g, msg, W(p1), &v);
        return v;
    }
    // Returns the entries in list order, which the sorting test depends on.
    static std::vector<SkillListEntry> Entries(uint32_t g) {
        std::vector<SkillListEntry> all;
        FrameSendMsg(g, SKILL_LIST_GROUP_MSG_COLLECT, nullptr, &all);
        return all;
    }
    // Takes an entry code, not just a skill: 2 is copy 0 of skill 2 and 2 + 65536 is copy 1. The
    // result is 0 if there is no such entry.
    static uint32_t Item(uint32_t g, uint32_t code) {
        return CtlFrameListGetItemFrameId(FrameGetChild(g, SKILL_LIST_GROUP_CHILD_ENTRIES), code);
    }
    // Keeps only the ids in order of arrival, so a test can compare the exact sequence and notice
    // extra notifications.
    std::vector<uint32_t> NoteIds() const {
        std::vector<uint32_t> ids;
        for (const Note& n : s_notes)
            ids.push_back(n.id);
        return ids;
    }
    uint32_t m_list = 0;
};

} // namespace gmctlsklistgrouptest
} // namespace

using namespace gmctlsklistgrouptest;

// The last row in numbers: 300 / 84 rounds down to 3 per row, three entries fill 1 row of 252 x
// 84, and (300 - 252) / 2 leaves 24 on the left. The row with count 0 shows that perRow is still
// worked out while the size stays 0 x 0.
TEST(SkillListGrid, EntriesPerRowRowsAndCentring) {
    struct Case {
        float width;
        Coord2f entry;
        uint32_t count, perRow, rows;
        Coord2f size;
        float left;
    } cases[] = {
        {150, {44, 44}, 7, 3, 3, {132, 132}, 9},
        {150, {44, 44}, 0, 3, 0, {0, 0}, 0},
        {30, {44, 44}, 2, 1, 2, {44, 88}, -7}, // at least one per row
        {300, {84, 84}, 3, 3, 1, {252, 84}, 24},
    };
    for (const Case& c : cases) {
        const SkillListGrid g = SkillListGridLayout(c.width, c.entry, c.count);
        EXPECT_EQ(g.perRow, c.perRow) << c.width << " " << c.count;
        EXPECT_EQ(g.rows, c.rows) << c.width << " " << c.count;
        EXPECT_EQ(g.size, c.size) << c.width << " " << c.count;
        EXPECT_EQ(g.left, c.left) << c.width << " " << c.count;
    }
}

// Columns are 35 wide and counted from the right edge at 300: recharge starts at 265, activation
// at 230, cost at 195 and the extra figure at 160. The name ends 5 before the leftmost reserved
// column, at 190 without the extra figure and 155 with it. A recharge 50 wide moves the others
// left, so the name ends at 300 - 50 - 35 - 35 - 5 = 175. A tag 40 wide replaces the figures and
// starts at 260.
TEST(SkillListRow, FigureColumnsLineUpAndTheNameEndsBeforeThem) {
    struct Case {
        const char* what;
        float widths[4];
        float tagWidth;
        float nameEnd;
        Rect2f recharge, extra, tag;
    } cases[] = {
        {"all four", {35, 35, 35, 35}, -1, 155, {265, 0, 300, 26}, {160, 0, 195, 26}, {}},
        {"none keeps three columns", {-1, -1, -1, -1}, -1, 190, {}, {}, {}},
        {"only the extra figure", {-1, -1, -1, 20}, -1, 155, {}, {160, 0, 195, 26}, {}},
        {"a wide recharge", {35, 35, 50, -1}, -1, 175, {250, 0, 300, 26}, {}, {}},
        {"tag instead of figures", {35, 35, 35, 35}, 40, 255, {}, {}, {260, 8, 300, 18}},
    };
    for (const Case& c : cases) {
        // The row is 300 x 26, the tag 10 high and the name 12 high in each case; only the widths
        // vary. The tag's expected 8 to 18 is its height centred in the row: (26 - 10) / 2 = 8.
        SkillListRowInput in{300,        26, {c.widths[0], c.widths[1], c.widths[2], c.widths[3]},
                             c.tagWidth, 10, 12};
        const SkillListRowLayout l = SkillListRowArrange(in);
        EXPECT_EQ(l.highlight, (Rect2f{0, 1, 300, 26})) << c.what;
        EXPECT_EQ(l.icon, (Rect2f{1, 1.5f, 24, 24.5f})) << c.what;
        EXPECT_EQ(l.name, (Rect2f{27, 6, c.nameEnd, 18})) << c.what;
        EXPECT_EQ(l.figures[2], c.recharge) << c.what;
        EXPECT_EQ(l.figures[3], c.extra) << c.what;
        EXPECT_EQ(l.tag, c.tag) << c.what;
    }
}

// Icon sizes ignore the available width, rows take all of it, and the "not set" mode measures 0 x
// 0.
TEST(SkillListEntrySize, ByViewMode) {
    EXPECT_EQ(SkillListEntrySize(SKILL_LIST_VIEW_LARGE, 200), (Coord2f{84, 84}));
    EXPECT_EQ(SkillListEntrySize(SKILL_LIST_VIEW_SMALL, 200), (Coord2f{44, 44}));
    EXPECT_EQ(SkillListEntrySize(SKILL_LIST_VIEW_ROWS, 200), (Coord2f{200, 26}));
    EXPECT_EQ(SkillListEntrySize(SKILL_LIST_VIEW_MODES, 200), (Coord2f{0, 0}));
}

// Three copies of skill 2 get codes 2, 65538 and 131074. Each removal names only the skill and
// must take the highest code left, so the rest still count from 0 without a gap.
TEST_F(SkillListGroupTest, CopiesGetConsecutiveCodesAndTheLastGoesFirst) {
    const uint32_t g = Group(TextEncodeId(886), 1);
    for (int i = 0; i < 3; ++i)
        Add(g, 2);
    EXPECT_NE(Item(g, 2), 0u);
    EXPECT_NE(Item(g, 2 + 65536), 0u);
    EXPECT_NE(Item(g, 2 + 131072), 0u);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_GET_COPIES, 2), 3u);
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_REMOVE, W(2), nullptr);
    EXPECT_EQ(Item(g, 2 + 131072), 0u);
    EXPECT_NE(Item(g, 2 + 65536), 0u);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_GET_COPIES, 2), 2u);
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_REMOVE, W(2), nullptr);
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_REMOVE, W(2), nullptr);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_IS_EMPTY), 1u);
    // Removing what is not there, and adding what cannot be, changes nothing.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_REMOVE, W(2), nullptr);
    // 70000 lies above the 65535 limit; taken as an entry code it would mean copy 1 of skill 4464,
    // so it must be refused as a skill id.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_REMOVE, W(70000), nullptr);
    Add(g, 0);
    Add(g, 65536);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_IS_EMPTY), 1u);
    EXPECT_TRUE(Entries(g).empty());
}

// Collapsing only hides the list: the emptiness, copy count and collect messages must answer as
// they do for an open group.
TEST_F(SkillListGroupTest, CollapsedGroupStillCountsItsEntries) {
    const uint32_t g = Group(TextEncodeId(886), 0);
    Add(g, 1, 2);
    Add(g, 3);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(g, SKILL_LIST_GROUP_CHILD_ENTRIES)));
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_IS_EMPTY), 0u);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_GET_COPIES, 3), 1u);
    EXPECT_EQ(Out(g, SKILL_LIST_GROUP_MSG_GET_SORT_KEY), 5u);
    std::vector<SkillListEntry> all = Entries(g);
    ASSERT_EQ(all.size(), 2u);
    // The sum 1 + 3 = 4 holds in either order, so this check does not depend on sorting.
    EXPECT_EQ(all[0].skillId + all[1].skillId, 4u);
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SET_STATE, W(1), nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(g, SKILL_LIST_GROUP_CHILD_ENTRIES)));
}

TEST_F(SkillListGroupTest, HeaderOnlyWithAName) {
    // The header is made with the group's name itself: every text the group asks to show is a
    // whole coded string, the name among them.
    static std::vector<std::u16string> s_asked;
    // The vector is static because a lambda used as a plain function pointer cannot capture, and
    // so it has to be emptied in case the test runs more than once.
    s_asked.clear();
    FrameFontTextProcs& fontText = frametest::TestFontText();
    // Keeps the functions from before the replacement: the new decoder forwards to them, so texts
    // are still decoded, and they are put back afterwards.
    static const FrameFontTextProcs s_kept = fontText;
    fontText.textDecode = [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*),
                             uintptr_t param) {
        s_asked.emplace_back(coded);
        s_kept.textDecode(coded, done, param);
    };
    const std::u16string name = TextEncodeId(886);
    EXPECT_NE(FrameGetChild(Group(name.c_str(), 1), SKILL_LIST_GROUP_CHILD_HEADER), 0u);
    // The table lives outside this test, so the recording decoder has to be removed again before
    // the test ends.
    fontText.textDecode = s_kept.textDecode;
    EXPECT_NE(std::find(s_asked.begin(), s_asked.end(), name), s_asked.end());
    for (const std::u16string& coded : s_asked)
        EXPECT_TRUE(TextValidateCoded(coded.c_str()));
    const uint32_t bare = Group(nullptr, 1);
    EXPECT_EQ(FrameGetChild(bare, SKILL_LIST_GROUP_CHILD_HEADER), 0u);
    // Starts non-empty, so an empty result proves that GET_TEXT clears the string even without a
    // header.
    std::u16string text = u"x";
    FrameSendMsg(bare, SKILL_LIST_GROUP_MSG_GET_TEXT, nullptr, &text);
    EXPECT_TRUE(text.empty());
}

// Two copies of skill 4 are added so that selecting by skill id has a choice to make; the code
// read back must be 4, not 4 + 65536.
TEST_F(SkillListGroupTest, SelectionIsReportedWithTheEntry) {
    const uint32_t g = Group(TextEncodeId(886), 1);
    Add(g, 4, 1);
    Add(g, 4, 1);
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SELECT_SKILL, W(4), nullptr);
    SkillListEntry selected{0, 0};
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, (SkillListEntry{4, 1}));
    // At least two and not exactly two: after the pair caused by the list's selection,
    // SELECT_SKILL sends one more SELECT_ME of its own.
    ASSERT_GE(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[0].id, SKILL_LIST_GROUP_NOTIFY_SELECT_ME);
    EXPECT_EQ(s_notes[1].id, SKILL_LIST_GROUP_NOTIFY_SELECTED);
    EXPECT_EQ(s_notes[1].entry, (SkillListEntry{4, 1}));
    uint32_t code = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(FrameGetChild(g, SKILL_LIST_GROUP_CHILD_ENTRIES), &code));
    EXPECT_EQ(code, 4u); // copy 0

    s_notes.clear();
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_CLEAR_SELECTION, nullptr, nullptr);
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{SKILL_LIST_GROUP_NOTIFY_DESELECTED}));
    // The variable still holds {4, 1} from the earlier query, so reading {0, 0} shows that the
    // message clears it when nothing is selected.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, (SkillListEntry{0, 0}));

    // Message 71 selects the first entry only when none is selected.
    s_notes.clear();
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SELECT, nullptr, nullptr);
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{SKILL_LIST_GROUP_NOTIFY_SELECT_ME,
                                                SKILL_LIST_GROUP_NOTIFY_SELECTED}));
    s_notes.clear();
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SELECT, nullptr, nullptr);
    EXPECT_TRUE(s_notes.empty());
    // A skill the group does not hold is not selected.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SELECT_SKILL, W(9), nullptr);
    EXPECT_TRUE(s_notes.empty());
}

// The three entries cover the ways a tag can show: none, joined to the name, or in a column of its
// own that replaces the figures.
TEST_F(SkillListGroupTest, EntryChildrenFollowViewModeAndTags) {
    const uint32_t g = Group(TextEncodeId(886), 1);
    Add(g, 1);    // energy, activation, recharge
    Add(g, 3, 2); // tag 903 appended to the name, figures kept
    Add(g, 5, 3); // tag 903 in its own column, no figures
    // Lists the child codes present from highlight 0 up to and including the tag, 7, in rising
    // order to match the tables.
    auto children = [](uint32_t entry) {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code <= SKILL_LIST_ENTRY_CHILD_TAG; ++code)
            if (FrameGetChild(entry, code))
                codes.push_back(code);
        return codes;
    };
    struct Case {
        uint32_t mode, skill;
        std::vector<uint32_t> codes;
    } cases[] = {
        {SKILL_LIST_VIEW_ROWS, 1, {0, 1, 2, 3, 4, 6}},
        {SKILL_LIST_VIEW_ROWS, 3, {0, 1, 2, 3, 4, 6}},
        {SKILL_LIST_VIEW_ROWS, 5, {0, 1, 6, 7}},
        {SKILL_LIST_VIEW_LARGE, 5, {1}},
        {SKILL_LIST_VIEW_SMALL, 1, {1}},
        {SKILL_LIST_VIEW_MODES, 1, {}},
    };
    // The same entries go through all the modes, so children left over from an earlier mode would
    // show up as extra codes. The measured size must agree with SkillListEntrySize at width 200,
    // down to 0 x 0 for the last case.
    for (const Case& c : cases) {
        FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SET_VIEW, W(c.mode), nullptr);
        const uint32_t entry = Item(g, c.skill);
        EXPECT_EQ(children(entry), c.codes) << c.mode << " " << c.skill;
        EXPECT_EQ(FrameMeasure(entry, Coord2f{200, 0}), SkillListEntrySize(c.mode, 200));
    }
    // The last case left the entries without children, and the text checks below need the name and
    // tag children of row mode.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SET_VIEW, W(SKILL_LIST_VIEW_ROWS), nullptr);
    CArray<char16_t> text(32);
    // Without bit 0 the tag follows the name in the row's text.
    std::u16string name;
    // The expected text is built from the name the entry reports, so the test does not depend on
    // what the skill's name decodes to.
    FrameSendMsg(Item(g, 3), SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &name);
    CtlTextGetCodedText(FrameGetChild(Item(g, 3), SKILL_LIST_ENTRY_CHILD_NAME), &text);
    ASSERT_NE(text.Count(), 0u);
    EXPECT_EQ(
        std::u16string(text.Ptr()),
        std::u16string(TextEncode(SKILL_LIST_TEXT_NAME_WITH_TAG, TEXT_PARAM_LITERAL1, name.c_str(),
                                  TEXT_PARAM_CODED1 + 1, TextEncodeId(903), 0)));
    CtlTextGetCodedText(FrameGetChild(Item(g, 5), SKILL_LIST_ENTRY_CHILD_TAG), &text);
    ASSERT_NE(text.Count(), 0u);
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(903)));
}

TEST_F(SkillListGroupTest, EntriesSortByDecodedName) {
    const uint32_t g = Group(TextEncodeId(886), 1);
    Add(g, 1);
    Add(g, 2);
    Add(g, 3);
    // Given to skills 1, 2 and 3 in this order. Sorted they are Aegis, Mend, Zeal, so the entries
    // must come out as 2, 1, 3, which differs from the order they were added in.
    const char16_t* names[] = {u"Mend", u"Aegis", u"Zeal"};
    for (uint32_t skill = 1; skill <= 3; ++skill) {
        FrameMsgTextDecoded d{0, names[skill - 1]};
        // Delivers the name directly to the entry. The entry then asks for a re-sort, which the
        // group passes to its list for that one item.
        IFrameSend(IFrameFromId(Item(g, skill)), FRAME_MSG_TEXT_DECODED, &d, nullptr);
    }
    std::vector<SkillListEntry> all = Entries(g);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].skillId, 2u);
    EXPECT_EQ(all[1].skillId, 1u);
    EXPECT_EQ(all[2].skillId, 3u);
    // Equal names keep their order.
    EXPECT_EQ(SkillListEntryCompare(Item(g, 1), Item(g, 1)), 0);
    // Nonzero means that the second entry belongs before the first: Aegis (skill 2) before Mend
    // (skill 1). The swapped call must give 0.
    EXPECT_NE(SkillListEntryCompare(Item(g, 1), Item(g, 2)), 0);
    EXPECT_EQ(SkillListEntryCompare(Item(g, 2), Item(g, 1)), 0);
}

TEST_F(SkillListGroupTest, ClickSelectsAndDragsWhenTheListAllows) {
    const uint32_t g = Group(TextEncodeId(886), 1);
    // The agent is set while the group is empty, so the drag can carry 77 only if the group hands
    // its stored agent to entries added later.
    FrameSendMsg(g, SKILL_LIST_GROUP_MSG_SET_AGENT, W(77), nullptr);
    Add(g, 6);
    FrameMsgMouse m{};
    IFrameSend(IFrameFromId(Item(g, 6)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    // The first click selects and then asks for permission. With s_permit at 0 the sequence ends
    // there: no size question and no drag.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{SKILL_LIST_GROUP_NOTIFY_SELECT_ME,
                                                SKILL_LIST_GROUP_NOTIFY_SELECTED,
                                                SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT}));
    EXPECT_TRUE(gmctlsklistgrouptest::s_drags.empty());
    gmctlsklistgrouptest::s_permit = 1;
    s_notes.clear();
    IFrameSend(IFrameFromId(Item(g, 6)), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    // The entry is selected already, so the second click brings no selection notifications. Once
    // permission is given, the size question follows and the drag starts.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT,
                                                SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE}));
    EXPECT_EQ(gmctlsklistgrouptest::s_drags, (std::vector<SkillListEntry>{{6, 77}}));
}
