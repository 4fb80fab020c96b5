/*
 * Checks the rules behind the quest log against expected results: how quests are grouped, how tags
 * become list codes, how groups and entries sort, what is selected first, when abandoning is
 * possible and how task text is cut into lines. The tests share no state, so each can run alone.
 * Task text goes through the Split helper, which makes segments comparable; the other tests call
 * the quest tag functions directly.
 */
#include "ui/game/quest/questtag.h"

#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace questtagtest {

// The table fixes which flag wins: current map beats fixed group, which beats region group, giving
// sort codes 0, 1 and 2. A quest with none of the three gets 3.
TEST(QuestTag, GroupsBySortCodeFlagsAndRegion) {
    const QuestTag quest = {QUEST_TYPE_CHALLENGE, 7};
    const char16_t* north = u"\x8101\x0102";
    const char16_t* south = u"\x8101\x0103";
    const struct {
        QuestTag tag;
        uint32_t flags;
        const char16_t* region;
        uint32_t sort, text;
        // True where the group is named after its region: the group code is then a hash of the
        // region text and a title parameter must exist. Otherwise the sort code doubles as the
        // group code.
        bool regionCode;
    } cases[] = {
        {QUEST_TAG_MISSION, 0x60, north, 0, 1123, false},
        {quest, QUEST_FLAG_CURRENT_MAP | QUEST_FLAG_FIXED_GROUP, north, 0, 1123, false},
        {quest, QUEST_FLAG_FIXED_GROUP | QUEST_FLAG_REGION_GROUP, north, 1, 1124, false},
        {quest, QUEST_FLAG_REGION_GROUP, north, 2, 71288, true},
        {quest, 0, south, 3, 1125, true},
        {quest, QUEST_FLAG_GUIDE, nullptr, 3, 1125, true},
    };
    for (const auto& c : cases) {
        const QuestGroup g = QuestGroupOf(c.tag, c.flags, c.region);
        EXPECT_EQ(g.sortCode, c.sort);
        EXPECT_EQ(g.titleText, c.text);
        if (c.regionCode) {
            EXPECT_EQ(g.groupCode, StrHash(c.region ? c.region : u""));
            ASSERT_TRUE(g.titleParam);
        } else {
            EXPECT_EQ(g.groupCode, c.sort);
            EXPECT_EQ(g.titleParam, nullptr);
        }
    }
    // The same region text shares a group; different texts of one sort code do not.
    EXPECT_EQ(QuestGroupOf(quest, 0, north).groupCode, QuestGroupOf(quest, 0, north).groupCode);
    EXPECT_NE(QuestGroupOf(quest, 0, north).groupCode, QuestGroupOf(quest, 0, south).groupCode);
}

TEST(QuestTag, EntryCodesFlipTheTopBitAndRefuseWhatTheListCannotHold) {
    // Starts at a value that no expected result uses, so a call that returns true without writing
    // is caught.
    uint32_t code = 99;
    EXPECT_TRUE(QuestEntryCode(QUEST_TAG_MISSION, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(QuestEntryCode({QUEST_TYPE_CHALLENGE, 5}, &code));
    // A quest code gets its top bit set, so 5 becomes 0x80000005 and cannot meet the mission's 0.
    EXPECT_EQ(code, 0x80000005u);
    EXPECT_TRUE(QuestEntryCode({QUEST_TYPE_CHALLENGE, 0x7ffffffe}, &code));
    EXPECT_EQ(code, 0xfffffffeu);
    // Flipping this code would give 0xffffffff, which is refused; 0x7ffffffe just above is the
    // highest that fits.
    EXPECT_FALSE(QuestEntryCode({QUEST_TYPE_CHALLENGE, 0x7fffffff}, &code));
    EXPECT_FALSE(QuestEntryCode({QUEST_TYPE_CHALLENGE, -1}, &code));
    EXPECT_FALSE(QuestEntryCode(QUEST_TAG_NONE, &code));
    EXPECT_FALSE(QuestEntryCode({9, 1}, &code));
    EXPECT_FALSE(QuestTagValid({9, -1}));
    EXPECT_FALSE(QuestTagValid({QUEST_TYPE_MISSION, 3}));
    EXPECT_TRUE(QuestTagValid({QUEST_TYPE_CHALLENGE, 3}));
}

TEST(QuestTag, GroupsSortByCodeThenTitleAndEntriesPutGuidesLast) {
    EXPECT_TRUE(QuestGroupAfter(1, u"a", 0, u"z"));
    EXPECT_FALSE(QuestGroupAfter(0, u"z", 1, u"a"));
    EXPECT_TRUE(QuestGroupAfter(3, u"b", 3, u"a"));
    EXPECT_FALSE(QuestGroupAfter(3, u"a", 3, u"b"));
    // Equal groups must give false, as a strict order needs.
    EXPECT_FALSE(QuestGroupAfter(3, u"a", 3, u"a"));
    EXPECT_TRUE(QuestGroupAfter(3, u"a", 3, nullptr));
    // Exact compare: upper case sorts before lower case.
    EXPECT_TRUE(QuestGroupAfter(3, u"a", 3, u"B"));
    // The guide flag outweighs the title: a guide named a still follows a plain quest named z.
    EXPECT_TRUE(QuestEntryAfter(true, u"a", false, u"z"));
    EXPECT_FALSE(QuestEntryAfter(false, u"z", true, u"a"));
    EXPECT_TRUE(QuestEntryAfter(false, u"b", false, u"a"));
    EXPECT_FALSE(QuestEntryAfter(true, u"a", true, u"b"));
}

// With quest 4 active, a marker selects it; without a marker the mission comes first and the quest
// is the fallback. Without an active quest the code 4 is ignored.
TEST(QuestTag, FirstSelectionPrefersAMarkedActiveQuestOverTheMission) {
    const struct {
        bool active;
        bool marker, mission;
        QuestTag expected;
    } cases[] = {
        {true, true, true, {QUEST_TYPE_CHALLENGE, 4}},
        {true, false, true, QUEST_TAG_MISSION},
        {true, false, false, {QUEST_TYPE_CHALLENGE, 4}},
        {false, false, true, QUEST_TAG_MISSION},
        {false, false, false, QUEST_TAG_NONE},
    };
    for (const auto& c : cases) {
        const QuestTag t = QuestFirstSelection(c.active, 4, c.marker, c.mission);
        EXPECT_TRUE(QuestTagEqual(t, c.expected)) << c.active << c.marker << c.mission;
    }
}

// The no-abandon flag is weighed before the place, so its tooltip 73947 appears in town and
// outside alike. Current map quests, the mission and the empty tag have no button at all.
TEST(QuestTag, AbandonButtonByQuestFlagsAndPlace) {
    const QuestTag quest = {QUEST_TYPE_CHALLENGE, 3};
    const struct {
        QuestTag tag;
        uint32_t flags;
        bool town;
        QuestAbandonState expected;
    } cases[] = {
        {quest, 0, true, {true, true, 0}},
        {quest, 0, false, {true, false, 1119}},
        {quest, QUEST_FLAG_NO_ABANDON, true, {true, false, 73947}},
        {quest, QUEST_FLAG_NO_ABANDON, false, {true, false, 73947}},
        {quest, QUEST_FLAG_CURRENT_MAP, true, {false, false, 0}},
        {QUEST_TAG_MISSION, 0, true, {false, false, 0}},
        {QUEST_TAG_NONE, 0, true, {false, false, 0}},
    };
    for (const auto& c : cases) {
        const QuestAbandonState s = QuestAbandonButtonState(c.tag, c.flags, c.town);
        EXPECT_EQ(s.shown, c.expected.shown);
        EXPECT_EQ(s.enabled, c.expected.enabled);
        EXPECT_EQ(s.tooltip, c.expected.tooltip);
    }
}

// Segments hold only a start and a length into the text, so they are copied out as strings here. A
// null text must yield no segments, because the loop would otherwise offset a null pointer.
std::vector<std::pair<std::u16string, bool>> Split(const char16_t* text) {
    CArray<QuestTaskSegment> segments;
    QuestSplitTasks(text, &segments);
    std::vector<std::pair<std::u16string, bool>> out;
    for (const QuestTaskSegment& s : segments)
        out.push_back({std::u16string(text + s.start, s.length), s.completed});
    return out;
}

TEST(QuestTag, TaskTextSplitsAtItsMarkers) {
    using Lines = std::vector<std::pair<std::u16string, bool>>;
    const struct {
        const char16_t* text;
        Lines lines;
    } cases[] = {
        {u"{s}Find the key{sc}Open the door", {{u"Find the key", false}, {u"Open the door", true}}},
        {u"Talk to the guard", {{u"Talk to the guard", false}}},
        {u"{S}one{SC}two", {{u"one", false}, {u"two", true}}},
        {u"{x}odd", {{u"{x}odd", false}}},
        {u"lead{s}next", {{u"lead", false}, {u"next", false}}},
        // A marker with nothing after it gives no line and does not swallow the next one.
        {u"{s}{sc}done", {{u"done", true}}},
        {u"{s}", {}},
        {u"{sc", {{u"{sc", false}}},
        {u"{", {{u"{", false}}},
        {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text), c.lines);
    EXPECT_TRUE(Split(nullptr).empty());
}

} // namespace questtagtest
} // namespace
