/*
 * Tests the quest log by running its frames against a fake quest service and reading the results
 * back through frame messages. The fake answers from the global s_q and writes outgoing commands
 * to s_q.calls, so a test first fills s_q, then opens the log or a single pane, then clicks or
 * posts notices and compares. Changing s_q tells the log nothing by itself: a test has to open the
 * log, click an entry or broadcast a notice before the change can show. The fixture resets the
 * globals and installs the fake before a test body runs, and puts the default service back
 * afterwards.
 */
#include "ui/game/quest/questlog.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictlsmall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {
namespace questlogtest {

// The fake hands out pointers into these strings, so changing a string while a caller still holds
// its pointer would leave that pointer dangling. The default map 877 has no name in the fake's
// mapName, so a quest left as it is has no map to show.
struct FakeQuest {
    std::u16string region, name;
    uint32_t flags = 0;
    // While this is false the fake reports no description, which is what makes a detail pane send
    // a request for it.
    bool described = false;
    std::u16string description, tasks, giver;
    uint32_t map = 877;
};
struct FakeObjective {
    uint32_t id;
    std::u16string text;
    uint32_t flags;
};
// The default map is the outpost, so a test starts out in a town and sets another map, such as 3,
// to leave it.
struct FakeQuests {
    std::map<uint32_t, FakeQuest> quests;
    std::vector<FakeObjective> objectives;
    uint32_t active = 0;
    // Kept apart from active because 0 is a possible challenge code and could not stand for "no
    // active quest".
    bool hasActive = false;
    bool marker = false;
    uint32_t map = MISSION_MAP_OUTPOST;
    // Commands in the order they were sent, as a name and a number, for example "setActive 8".
    // Tests clear it before the step they want to look at.
    std::vector<std::string> calls;
};
FakeQuests s_q;
std::vector<uint32_t> s_boxes; // message dialogs made

std::u16string Coded(uint32_t id) {
    return TextEncodeId(id);
}
// Commands without an argument are logged with 0, as in "clearActive 0".
void Call(const char* what, uint32_t v) {
    s_q.calls.push_back(std::string(what) + " " + std::to_string(v));
}

// The captions the box was given, by the message that gave them.
std::map<uint32_t, std::u16string> s_boxCaptions;

// Takes the place of the message dialog: it notes its own creation and the button captions, then
// hands the message on to the base procedure so the frame still behaves as an ordinary frame.
int FakeBox(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_boxes.push_back(hdr->frameId);
    // The range test relies on the caption messages being numbered in a row from the cancel text
    // to the yes text; a message without text is not recorded.
    if (hdr->msgId >= DLG_MSG_SET_CANCEL_TEXT && hdr->msgId <= DLG_MSG_SET_YES_TEXT && p1)
        s_boxCaptions[hdr->msgId] = static_cast<const char16_t*>(p1);
    return FrameCallBaseProc(hdr, p1, p2);
}

// The service the log sees. The commands are logged and change nothing, so after "clearActive 0"
// the fake still reports the old active quest until the test itself changes s_q. The queries
// return pointers into s_q, not copies.
const QuestSvcProcs s_fake = {
    .challengeEnum = [](uint32_t* index) -> int32_t {
        auto it = s_q.quests.begin();
        // The index is held to the map's size, so an index past the last quest lands on end() and
        // gives -1 instead of walking off the map. Quests come out in ascending code order.
        std::advance(it, std::min<size_t>(*index, s_q.quests.size()));
        if (it == s_q.quests.end())
            return -1;
        ++*index;
        return int32_t(it->first);
    },
    .challengeGetInfo =
        [](uint32_t code, CharCliChallengeInfo* out) {
            auto it = s_q.quests.find(code);
            if (it == s_q.quests.end())
                return false;
            *out = {it->second.region.c_str(), it->second.name.c_str(), it->second.flags};
            return true;
        },
    .challengeGetDescription = [](uint32_t code, CharCliChallengeDesc* out) -> uint32_t {
        auto it = s_q.quests.find(code);
        // An unknown quest and one whose description has not arrived give the same answer, 0.
        if (it == s_q.quests.end() || !it->second.described)
            return 0;
        const FakeQuest& q = it->second;
        *out = {q.description.c_str(), q.tasks.c_str(), q.giver.c_str(), q.map};
        return 1;
    },
    .challengeGetActive =
        [](uint32_t* code, AgentPoint* marker, uint32_t*) {
            if (code)
                *code = s_q.active;
            // A quest without a marker reports a point at infinity, since (0, 0) would be an
            // ordinary position.
            if (marker)
                *marker =
                    s_q.marker ? AgentPoint{1, 2, 0, 0} : AgentPoint{INFINITY, INFINITY, 0, 0};
            return s_q.hasActive;
        },
    .objectiveEnum = [](uint32_t* index) -> int32_t {
        // The index moves on only when an objective is returned, so asking again at the end keeps
        // giving -1.
        return *index < s_q.objectives.size() ? int32_t(s_q.objectives[(*index)++].id) : -1;
    },
    .objectiveGetInfo =
        [](uint32_t id, const char16_t** text, uint32_t* flags) {
            // An unknown id leaves both outputs untouched and returns false; the mission test
            // relies on this with objective 40.
            for (const FakeObjective& o : s_q.objectives)
                if (o.id == id) {
                    *text = o.text.c_str();
                    *flags = o.flags;
                    return true;
                }
            return false;
        },
    .setActive = [](uint32_t code) { Call("setActive", code); },
    .clearActive = [] { Call("clearActive", 0); },
    .abandon = [](uint32_t code) { Call("abandon", code); },
    .sendRequest = [](uint32_t code) { Call("request", code); },
    .missionGetMap = [] { return s_q.map; },
    .currentMapName = [] { return 700u; },
    .mapName = [](uint32_t map) { return map == 5 ? 701u : 0u; },
    .messageBox = FakeBox,
};

class QuestLogTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The globals outlive a test, so they are emptied before the fake is installed; otherwise
        // quests and logged calls would leak into the next test.
        s_q = FakeQuests{};
        s_boxes.clear();
        s_boxCaptions.clear();
        QuestSvcInstall(&s_fake);
    }
    void TearDown() override {
        // Installing null brings the default procedures back, so nothing after the test reaches
        // the fake's data.
        QuestSvcInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Fills the fake without telling the log. The name is derived from the code, quest 7 being
    // named by text 2007, and adding a code again replaces the earlier quest with all its fields.
    static void AddQuest(uint32_t code, uint32_t region, uint32_t flags) {
        FakeQuest q;
        q.region = Coded(region);
        q.name = Coded(2000 + code);
        q.flags = flags;
        s_q.quests[code] = q;
    }
    // Makes a log 400 wide and 500 high and remembers its list page. Both ids go stale when the
    // log is destroyed, so the helpers below need a new Open() after that.
    uint32_t Open() {
        m_log = Ctl(QuestLogProc, 0, 0, 0, 400, 500);
        m_list = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST_VIEW));
        return m_log;
    }
    // The count comes back through the second parameter; a message that goes unanswered reads as
    // no groups.
    uint32_t Groups() const {
        uint32_t n = 0;
        FrameSendMsg(m_list, QUEST_LIST_MSG_GET_GROUPS, nullptr, &n);
        return n;
    }
    uint32_t Group(uint32_t index) const {
        return uint32_t(FrameSendMsg(m_list, QUEST_LIST_MSG_GET_GROUP,
                                     reinterpret_cast<void*>(uintptr_t(index)), nullptr));
    }
    static uint32_t Sort(uint32_t group) {
        // 99 is none of the sort codes, so a group that does not answer fails the comparison
        // instead of passing as sort code 0.
        uint32_t s = 99;
        FrameSendMsg(group, QUEST_GROUP_MSG_GET_SORT, nullptr, &s);
        return s;
    }
    // Lists a group's entries in display order, asking by index until the group returns 0. The
    // mission is written as -2 to set it apart from the -1 that tags use for both the mission and
    // no quest.
    static std::vector<int32_t> Codes(uint32_t group) {
        std::vector<int32_t> out;
        QuestTag t{};
        for (uintptr_t i = 0;
             FrameSendMsg(group, QUEST_GROUP_MSG_GET_ENTRY, reinterpret_cast<void*>(i), &t); ++i)
            out.push_back(t.questType == QUEST_TYPE_MISSION ? -2 : t.code);
        return out;
    }
    // The entry frame of a tag in any group.
    uint32_t Entry(QuestTag tag) const {
        // Walks the groups and, within a group, its entries until the group has no more; the
        // result is 0 when no entry carries the tag. Tests use that 0 to check that an entry is
        // gone.
        for (uint32_t g = 0; g < Groups(); ++g) {
            QuestTag t{};
            for (uintptr_t i = 0;; ++i) {
                const uint32_t e = uint32_t(FrameSendMsg(
                    Group(g), QUEST_GROUP_MSG_GET_ENTRY, reinterpret_cast<void*>(i), &t));
                if (!e)
                    break;
                if (QuestTagEqual(t, tag))
                    return e;
            }
        }
        return 0;
    }
    void Click(QuestTag tag) const {
        const uint32_t e = Entry(tag);
        // A failed assertion leaves this helper but not the test that called it, so the test's
        // later expectations still run.
        ASSERT_TRUE(e);
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.over = 1;
        // The mouse-down goes straight to the entry frame, so neither layout nor cursor position
        // matters.
        IFrameSend(IFrameFromId(e), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    QuestTag Shown() const {
        // Type 9 is not a valid tag type, so an unanswered message cannot be mistaken for the
        // mission or for no selection. Selected() starts from the same value.
        QuestTag t = {9, 9};
        FrameSendMsg(m_log, QUEST_DETAIL_MSG_GET_TAG, nullptr, &t);
        return t;
    }
    QuestTag Selected() const {
        QuestTag t = {9, 9};
        FrameSendMsg(m_list, QUEST_LIST_MSG_GET_SELECTED, nullptr, &t);
        return t;
    }
    uint32_t Detail() const {
        return CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAIL_VIEW));
    }
    // Each notice as the character service posts it, naming the quest or objective `id`.
    static void Post(uint32_t msg, uintptr_t id) {
        // The three kinds of notice carry different payloads, so the message decides which one is
        // built. The second test relies on the objective messages being numbered from
        // QUEST_UI_MSG_OBJECTIVE_ADDED upwards.
        if (msg == QUEST_UI_MSG_REMOVED) {
            UiMsgChallengeRemoved removed = {.id = id};
            FrameBroadcastMsg(msg, &removed, nullptr);
        } else if (msg >= QUEST_UI_MSG_OBJECTIVE_ADDED) {
            uintptr_t objective[] = {id, 0, 0}; // {id, flags, text}
            FrameBroadcastMsg(msg, objective, nullptr);
        } else {
            UiMsgChallenge notice = {};
            notice.id = id;
            FrameBroadcastMsg(msg, &notice, nullptr);
        }
    }
    uint32_t m_log = 0, m_list = 0;
};

TEST_F(QuestLogTest, TheListStandsUnderItsHeaderAtTheTopAndTheDetailFillsTheFoot) {
    Open();
    FrameLayoutRun();
    // Frames grow upwards: the higher a child stands, the larger its y.
    auto rect = [this](uint32_t code) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(FrameGetChild(m_log, code), &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    const Rect2f header = rect(QUEST_LOG_CHILD_HEADER_LIST);
    const Rect2f list = rect(QUEST_LOG_CHILD_LIST_VIEW);
    const Rect2f detailHeader = rect(QUEST_LOG_CHILD_HEADER_DETAIL);
    const Rect2f detail = rect(QUEST_LOG_CHILD_DETAIL_VIEW);
    // The header touches the log's top at 500 and the list lies below it. From the list's bottom
    // down, the detail header and the detail follow without a gap to 0.
    EXPECT_FLOAT_EQ(header.y1, 500);
    EXPECT_LT(list.y1, header.y0);
    EXPECT_FLOAT_EQ(detailHeader.y1, list.y0);
    EXPECT_FLOAT_EQ(detail.y1, detailHeader.y0);
    EXPECT_FLOAT_EQ(detail.y0, 0);
    EXPECT_GT(list.y1 - list.y0, 0);
}

TEST_F(QuestLogTest, QuestsFallIntoGroupsOrderedBySortCode) {
    AddQuest(1, 300, 0);                          // region 300
    AddQuest(2, 300, 0);                          // the same region
    AddQuest(3, 301, 0);                          // another region of the same sort code
    // Both flags are set to show that the current map wins over the fixed group.
    AddQuest(4, 302, 0x10 | 0x20);                // current map
    AddQuest(5, 303, 0x20);                       // the fixed group
    AddQuest(6, 304, 0x40);                       // a region group of sort code 2
    s_q.objectives = {{1, Coded(900), 1}};
    Open();
    // Five groups from six quests: the current map, the fixed group, sort code 2, and one each for
    // regions 300 and 301. The mission joins the current map's group and adds none.
    ASSERT_EQ(Groups(), 5u);
    EXPECT_EQ(Sort(Group(0)), 0u);
    EXPECT_EQ(Sort(Group(1)), 1u);
    EXPECT_EQ(Sort(Group(2)), 2u);
    EXPECT_EQ(Sort(Group(3)), 3u);
    EXPECT_EQ(Sort(Group(4)), 3u);
    // The current map's quest and the mission share a group.
    std::vector<int32_t> first = Codes(Group(0));
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int32_t>{-2, 4}));
    EXPECT_EQ(Codes(Group(1)), std::vector<int32_t>{5});
    std::vector<int32_t> regions = Codes(Group(3));
    std::vector<int32_t> other = Codes(Group(4));
    // The two region groups share sort code 3 and are ordered by title, which this test leaves
    // open, so they are told apart by size: region 300 holds two quests and region 301 one.
    if (regions.size() == 1)
        std::swap(regions, other);
    std::sort(regions.begin(), regions.end());
    EXPECT_EQ(regions, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(other, std::vector<int32_t>{3});
    // Removing the last quest of a group removes the group.
    Post(QUEST_UI_MSG_REMOVED, 5);
    EXPECT_EQ(Groups(), 4u);
    EXPECT_EQ(Entry({QUEST_TYPE_CHALLENGE, 5}), 0u);
}

// Each group's header shows the group's title: the region's name or the current map's.
TEST_F(QuestLogTest, GroupHeadersShowTheirTitles) {
    AddQuest(1, 300, 0);
    AddQuest(4, 302, 0x10 | 0x20);
    Open();
    ASSERT_EQ(Groups(), 2u);
    std::vector<std::u16string> titles;
    for (uint32_t i = 0; i < Groups(); ++i) {
        CArray<char16_t> name;
        FrameSendMsg(FrameGetChild(Group(i), QUEST_GROUP_CHILD_HEADER),
                     UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &name);
        titles.push_back(name.Ptr());
    }
    const std::u16string current =
        TextEncode(QUEST_TEXT_GROUP_CURRENT, TEXT_PARAM_CODED1, Coded(700).c_str(), 0);
    const std::u16string region =
        TextEncode(QUEST_TEXT_GROUP_REGION, TEXT_PARAM_CODED1, Coded(300).c_str(), 0);
    // The current map's group has sort code 0 and the region's has 3, so the order of the titles
    // is fixed.
    EXPECT_EQ(titles, (std::vector<std::u16string>{current, region}));
}

TEST_F(QuestLogTest, FirstSelectionFollowsTheActiveQuestAndItsMarker) {
    AddQuest(7, 300, 0);
    s_q.objectives = {{1, Coded(900), 1}};
    // The marker matters only while there is a mission: an active quest without one gives way to
    // the mission, but is still chosen when there is no mission.
    const struct {
        bool active, marker, mission;
        QuestTag expected;
    } cases[] = {
        {true, true, true, {QUEST_TYPE_CHALLENGE, 7}},
        {true, false, true, QUEST_TAG_MISSION},
        {true, false, false, {QUEST_TYPE_CHALLENGE, 7}},
        {false, false, true, QUEST_TAG_MISSION},
        {false, false, false, QUEST_TAG_NONE},
    };
    for (const auto& c : cases) {
        s_q.hasActive = c.active;
        s_q.active = c.active ? 7 : 0;
        s_q.marker = c.marker;
        s_q.objectives.clear();
        if (c.mission)
            s_q.objectives = {{1, Coded(900), 1}};
        Open();
        EXPECT_TRUE(QuestTagEqual(Shown(), c.expected)) << c.active << c.marker << c.mission;
        EXPECT_TRUE(QuestTagEqual(Selected(), c.expected));
        // The log goes before the next case, so the next Open() chooses its first selection afresh
        // from the changed service.
        FrameDestroy(m_log);
    }
    // Opening may ask for quest 7's description but must not set or clear the active quest; the
    // second half builds a list of the same length holding nothing but "request 7".
    EXPECT_TRUE(s_q.calls.empty() || s_q.calls == std::vector<std::string>(s_q.calls.size(),
                                                                           "request 7"));
}

TEST_F(QuestLogTest, ChoosingEntriesSetsOrClearsTheActiveQuestOnlyWhenItChanges) {
    AddQuest(7, 300, 0);
    AddQuest(8, 300, 0);
    s_q.objectives = {{1, Coded(900), 1}};
    s_q.hasActive = true;
    s_q.active = 7;
    s_q.marker = true;
    Open();
    // Opening on quest 7 asks for its missing description; that request is dropped so that the
    // clicks are judged alone.
    s_q.calls.clear();
    Click({QUEST_TYPE_CHALLENGE, 7});
    EXPECT_TRUE(s_q.calls.empty());
    Click(QUEST_TAG_MISSION);
    EXPECT_EQ(s_q.calls, std::vector<std::string>{"clearActive 0"});
    EXPECT_TRUE(QuestTagEqual(Shown(), QUEST_TAG_MISSION));
    EXPECT_TRUE(QuestTagEqual(Selected(), QUEST_TAG_MISSION));
    s_q.calls.clear();
    Click({QUEST_TYPE_CHALLENGE, 8});
    // Quest 8 has no description yet, so its pane requests one before the quest is made active;
    // the comparison fixes that order.
    EXPECT_EQ(s_q.calls, (std::vector<std::string>{"request 8", "setActive 8"}));
    EXPECT_TRUE(QuestTagEqual(Shown(), {QUEST_TYPE_CHALLENGE, 8}));
}

TEST_F(QuestLogTest, TheAbandonButtonFollowsTheQuestAndTheTown) {
    AddQuest(7, 300, 0);
    AddQuest(8, 300, 0x8);
    AddQuest(9, 300, 0x10);
    // Quest 7 is an ordinary quest, 8 carries the flag that forbids abandoning, and 9 belongs to
    // the current map, which hides the button altogether. Map 3 is not a town, so there quest 7's
    // button shows but is disabled.
    const struct {
        uint32_t code, map;
        bool shown, enabled;
    } cases[] = {
        {7, MISSION_MAP_OUTPOST, true, true}, {7, 3, true, false}, {8, MISSION_MAP_OUTPOST, true, false},
        {9, MISSION_MAP_OUTPOST, false, false},
    };
    for (const auto& c : cases) {
        s_q.map = c.map;
        s_q.hasActive = true;
        s_q.active = c.code;
        Open();
        const uint32_t b = FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON);
        EXPECT_EQ(FrameIsShown(b), c.shown) << c.code;
        EXPECT_EQ(FrameIsEnabled(b), c.enabled) << c.code;
        FrameDestroy(m_log);
    }
}

TEST_F(QuestLogTest, TheAbandonTooltipComesAndGoesWithTheSelection) {
    AddQuest(7, 300, 0x8);
    AddQuest(8, 300, 0);
    s_q.objectives = {{1, Coded(900), 1}};
    s_q.hasActive = true;
    s_q.active = 7;
    s_q.marker = true;
    Open();
    const uint32_t b = FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON);
    // Each step: the entry chosen, the town or not, whether the button has a tooltip.
    const struct {
        QuestTag tag;
        uint32_t map;
        bool tip;
    } steps[] = {
        {{QUEST_TYPE_CHALLENGE, 7}, MISSION_MAP_OUTPOST, true},
        {QUEST_TAG_MISSION, MISSION_MAP_OUTPOST, false},
        {{QUEST_TYPE_CHALLENGE, 8}, 3, true},
        {{QUEST_TYPE_CHALLENGE, 7}, 3, true},
        {{QUEST_TYPE_CHALLENGE, 8}, MISSION_MAP_OUTPOST, false},
    };
    EXPECT_TRUE(FrameHasTooltip(b));
    for (const auto& s : steps) {
        // The map is changed before the click, so the button is worked out for the new map along
        // with the new selection.
        s_q.map = s.map;
        Click(s.tag);
        EXPECT_EQ(FrameHasTooltip(b), s.tip) << s.tag.questType << " " << s.tag.code;
    }
}

// Without a stand-in the confirmation is the game's message dialog with its OK and cancel.
TEST_F(QuestLogTest, TheAbandonConfirmationIsTheGamesMessageDialog) {
    static QuestSvcProcs procs; // installed until the fixture's end
    procs = s_fake;
    // Everything but the message box stays fake, so the answer to the real dialog can still be
    // read from s_q.calls.
    procs.messageBox = nullptr;
    QuestSvcInstall(&procs);
    AddQuest(7, 300, 0);
    s_q.hasActive = true;
    s_q.active = 7;
    Open();
    FrameSendMsg(FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON), CTLBTN_MSG_CLICK, nullptr, nullptr);
    const uint32_t box = FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, DlgMsgButtonProc));
    EXPECT_EQ(FrameTestStyles(box, ~0xFFFu), 0x89000u); // the box adds its own low styles
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_OK));
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_CANCEL));
    s_q.calls.clear();
    // Sends the OK notice to the log as the dialog's parent, without pressing the button itself.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    EXPECT_EQ(s_q.calls, std::vector<std::string>{"abandon 7"});
}

TEST_F(QuestLogTest, AbandonAsksFirstAndTheConfirmationGoesWithItsQuest) {
    AddQuest(7, 300, 0);
    s_q.hasActive = true;
    s_q.active = 7;
    Open();
    const uint32_t b = FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON);
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_boxes.size(), 1u);
    const uint32_t box = FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM);
    // The box the log keeps as its confirmation child has to be the one frame that FakeBox saw
    // being made.
    ASSERT_EQ(box, s_boxes[0]);
    // Its two buttons, OK and cancel, read 23 and 24.
    EXPECT_EQ(FrameTestStyles(box, DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL |
                                       DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO),
              uint32_t(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL));
    EXPECT_EQ(s_boxCaptions,
              (std::map<uint32_t, std::u16string>{{DLG_MSG_SET_OK_TEXT, TextEncodeId(23)},
                                                  {DLG_MSG_SET_CANCEL_TEXT, TextEncodeId(24)}}));
    s_q.calls.clear();
    FrameNotifyParent(box, 10, nullptr, nullptr);
    EXPECT_EQ(s_q.calls, std::vector<std::string>{"abandon 7"});
    // Asked again; the quest goes away before the answer: so does the question.
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_TRUE(FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM));
    // The quest leaves the service before the notice, so the log finds nothing to select
    // afterwards: the selection becomes none and the abandon button hides.
    s_q.quests.erase(7);
    Post(QUEST_UI_MSG_REMOVED, 7);
    EXPECT_FALSE(FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM));
    EXPECT_TRUE(QuestTagEqual(Shown(), QUEST_TAG_NONE));
    EXPECT_FALSE(FrameIsShown(b));
    // Outside a town a click asks nothing.
    AddQuest(8, 300, 0);
    Post(QUEST_UI_MSG_ADDED, 8);
    s_q.map = 3;
    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    // s_boxes counts boxes made, not boxes open, so 2 stands for the two earlier clicks and shows
    // that the last one made none.
    EXPECT_EQ(s_boxes.size(), 2u);
}

TEST_F(QuestLogTest, ServerMessagesAddSelectAndRefuseBadCodes) {
    Open();
    EXPECT_EQ(Groups(), 0u);
    AddQuest(3, 300, 0);
    Post(QUEST_UI_MSG_ADDED, 3);
    EXPECT_EQ(Groups(), 1u);
    EXPECT_TRUE(QuestTagEqual(Shown(), {QUEST_TYPE_CHALLENGE, 3}));
    // A quest the service does not hold, a code the list cannot hold, no payload.
    Post(QUEST_UI_MSG_ADDED, 4);
    // 0x7fffffff is the first code that QuestEntryCode refuses as too large.
    Post(QUEST_UI_MSG_ADDED, 0x7fffffff);
    Post(QUEST_UI_MSG_SELECT, 0xffffffff);
    FrameBroadcastMsg(QUEST_UI_MSG_ADDED, nullptr, nullptr);
    FrameBroadcastMsg(QUEST_UI_MSG_REMOVED, nullptr, nullptr);
    EXPECT_EQ(Groups(), 1u);
    // The refused notices must leave the list as it was, with quest 3 as its one entry.
    EXPECT_EQ(Codes(Group(0)), std::vector<int32_t>{3});
    // The first objective adds the mission and, with a selection, keeps it.
    s_q.objectives = {{1, Coded(900), 1}};
    Post(QUEST_UI_MSG_OBJECTIVE_ADDED, 1);
    // The mission goes into the current map's group, which did not exist yet, so the count rises
    // from 1 to 2.
    EXPECT_EQ(Groups(), 2u);
    EXPECT_TRUE(QuestTagEqual(Shown(), {QUEST_TYPE_CHALLENGE, 3}));
    Post(QUEST_UI_MSG_SELECT, 3);
    EXPECT_TRUE(QuestTagEqual(Selected(), {QUEST_TYPE_CHALLENGE, 3}));
}

TEST_F(QuestLogTest, ACollapsedGroupStaysCollapsedWhenTheLogOpensAgain) {
    // The collapsed state outlives the log, so this test uses region 391, which no other test here
    // uses.
    AddQuest(7, 391, 0);
    Open();
    const uint32_t g = Group(0);
    uint32_t expanded = 0;
    FrameSendMsg(g, QUEST_GROUP_MSG_IS_EXPANDED, nullptr, &expanded);
    EXPECT_EQ(expanded, 1u);
    // The header's notice is built by hand: a null first parameter collapses the group, and the 1
    // used at the end of the test opens it.
    FrameNotify n = {FrameGetChild(g, QUEST_GROUP_CHILD_HEADER), QUEST_GROUP_CHILD_HEADER,
                     UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr};
    IFrameSend(IFrameFromId(g), FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(g, QUEST_GROUP_CHILD_LIST)));
    FrameDestroy(m_log);
    Open();
    // expanded still holds 1 from the first log, so the 0 expected below must have been written by
    // the new group.
    FrameSendMsg(Group(0), QUEST_GROUP_MSG_IS_EXPANDED, nullptr, &expanded);
    EXPECT_EQ(expanded, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(0), QUEST_GROUP_CHILD_LIST)));
    // Open it again for the other tests.
    n.frameId = FrameGetChild(Group(0), QUEST_GROUP_CHILD_HEADER);
    n.param1 = reinterpret_cast<void*>(1);
    IFrameSend(IFrameFromId(Group(0)), FRAME_MSG_NOTIFY, &n, nullptr);
}

// ---- Detail panes ----

std::vector<bool> Tasks(uint32_t list) {
    std::vector<bool> out;
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        // A line that does not answer keeps 9 and counts as not done.
        uint32_t done = 9;
        FrameSendMsg(frame, QUEST_TASK_MSG_IS_COMPLETED, nullptr, &done);
        out.push_back(done == 1);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
    }
    return out;
}

TEST_F(QuestLogTest, AQuestDetailAsksForItsDescriptionAndFillsWhenItArrives) {
    AddQuest(7, 300, 0);
    const QuestTag tag = {QUEST_TYPE_CHALLENGE, 7};
    // The pane is made on its own, without a log around it, and gets its quest from the tag passed
    // at creation.
    const uint32_t d = Ctl(QuestChallengeProc, 0, 0, 0, 300, 300, &tag);
    EXPECT_EQ(s_q.calls, std::vector<std::string>{"request 7"});
    const uint32_t list = FrameGetChild(d, QUEST_DETAIL_CHILD_TASKS);
    EXPECT_TRUE(Tasks(list).empty());
    // A reference into the fake, so the edits below are what the pane reads when the next notice
    // arrives.
    FakeQuest& q = s_q.quests[7];
    q.described = true;
    q.description = Coded(910);
    q.tasks = Coded(911);
    Post(QUEST_UI_MSG_DESCRIPTION, 8); // another quest's
    Post(QUEST_UI_MSG_DESCRIPTION, 7);
    // The decoded task text: two segments, the second done.
    FrameMsgTextDecoded decoded = {0, u"{s}Find the key{sc}Open the door"};
    IFrameSend(IFrameFromId(d), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    EXPECT_EQ(Tasks(list), (std::vector<bool>{false, true}));
    // Text without a marker is a single task, not done, and it replaces the two earlier lines
    // instead of adding to them.
    decoded.text = u"Talk to the guard";
    IFrameSend(IFrameFromId(d), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    EXPECT_EQ(Tasks(list), std::vector<bool>{false});
    // An empty description shows text 1 and the pane stays usable.
    q.description.clear();
    Post(QUEST_UI_MSG_DESCRIPTION, 7);
    CArray<char16_t> coded(16);
    CtlTextMlGetCodedText(FrameGetChild(d, QUEST_DETAIL_CHILD_DESCRIPTION), &coded);
    // The string built below reads up to a null, so one is added at the end.
    coded.Add(u'\0');
    EXPECT_EQ(std::u16string(coded.Ptr()), Coded(1));
    QuestTag out{};
    EXPECT_EQ(FrameSendMsg(d, QUEST_DETAIL_MSG_GET_TAG, nullptr, &out), 1);
    EXPECT_TRUE(QuestTagEqual(out, tag));
}

TEST_F(QuestLogTest, TheLocationLineByGiverAndMap) {
    // The line shows when there is a giver or when the map has a name. In the fake map 5 alone has
    // one, so with 877 or 6 the giver decides.
    const struct {
        bool giver;
        uint32_t map;
        bool shown;
    } cases[] = {{true, 5, true}, {false, 5, true}, {true, 877, true}, {false, 877, false},
                 {false, 6, false}};
    for (const auto& c : cases) {
        // Replaces quest 7, so the giver and map of the previous case do not carry over.
        AddQuest(7, 300, 0);
        FakeQuest& q = s_q.quests[7];
        q.described = true;
        q.description = Coded(910);
        q.giver = c.giver ? Coded(920) : u"";
        q.map = c.map;
        const QuestTag tag = {QUEST_TYPE_CHALLENGE, 7};
        const uint32_t d = Ctl(QuestChallengeProc, 0, 0, 0, 300, 300, &tag);
        EXPECT_EQ(FrameIsShown(FrameGetChild(d, QUEST_DETAIL_CHILD_LOCATION)), c.shown)
            << c.giver << " " << c.map;
        FrameDestroy(d);
    }
    // The quest is described before the pane is made, so there is nothing to request.
    EXPECT_TRUE(s_q.calls.empty());
}

// Choosing the mission entry clears the active quest through the character service in the
// program, not a stand-in.
TEST_F(QuestLogTest, TheDefaultsClearTheActiveQuestThroughTheCharacterService) {
    QuestSvcInstall(nullptr);
    EXPECT_EQ(QuestSvc().clearActive, &CharCliChallengeClearActive);
    EXPECT_EQ(QuestSvc().setActive, &CharCliChallengeSetActive);
}

TEST_F(QuestLogTest, MissionObjectivesTurnDoneInPlace) {
    // Objective 4 with flags 1 is still to be done and shows a bullet; objective 9 with flags 2 is
    // done and has none. The ids also serve as item codes in the list.
    s_q.objectives = {{4, Coded(930), 1}, {9, Coded(931), 2}};
    const uint32_t d = Ctl(QuestMissionProc, 0, 0, 0, 300, 300, &QUEST_TAG_MISSION);
    const uint32_t list = CtlViewGetPage(FrameGetChild(d, QUEST_MISSION_CHILD_VIEW));
    ASSERT_TRUE(list);
    EXPECT_EQ(Tasks(list), (std::vector<bool>{false, true}));
    const uint32_t line = CtlFrameListGetItemFrameId(list, 4);
    EXPECT_TRUE(FrameGetChild(line, QUEST_TASK_CHILD_BULLET));
    EXPECT_FALSE(FrameGetChild(CtlFrameListGetItemFrameId(list, 9), QUEST_TASK_CHILD_BULLET));
    // The fake still reports flags 1 for objective 4, so the line must turn done from the notice
    // itself.
    Post(QUEST_UI_MSG_OBJECTIVE_DONE, 4);
    EXPECT_EQ(Tasks(list), (std::vector<bool>{true, true}));
    // The same frame id shows that the line was changed in place, not removed and made again.
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 4), line);
    // New objectives are added once; unknown ones and missing payloads are ignored.
    s_q.objectives.push_back({12, Coded(932), 0});
    Post(QUEST_UI_MSG_OBJECTIVE_ADDED, 12);
    Post(QUEST_UI_MSG_OBJECTIVE_ADDED, 12);
    Post(QUEST_UI_MSG_OBJECTIVE_ADDED, 40);
    Post(QUEST_UI_MSG_OBJECTIVE_DONE, 40);
    Post(QUEST_UI_MSG_OBJECTIVE_TEXT, 12);
    FrameBroadcastMsg(QUEST_UI_MSG_OBJECTIVE_DONE, nullptr, nullptr);
    // Objective 12 is there once although announced twice, and 40, which the service does not
    // know, has left no line.
    EXPECT_EQ(Tasks(list), (std::vector<bool>{true, true, false}));
}

} // namespace questlogtest
} // namespace
