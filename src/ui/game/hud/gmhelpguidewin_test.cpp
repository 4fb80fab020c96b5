/*
 * Tests the help guide window against a scripted game instead of the real one. Each fixture test
 * fills s_game and then opens a window, whose lists are built from the lambdas in FakeSvc. Later
 * changes to s_game reach an open window once the matching message is broadcast. Results come back
 * on two paths: clicked entries send UI_MSG_OPEN_URL, which UrlListener collects in s_opened,
 * while the search row calls launchUrl, which fills s_game.launched. Expected addresses are made
 * with the same URL builders, so the tests compare which page is meant, not how an address is
 * spelled.
 */
#include "ui/game/hud/gmhelpguide.h"

#include "base/util/url.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctltextbtn.h"
#include "controls/ctlview.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictllink.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/quest/questlog.h"
#include "ui/root/uiroot.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmhelpguidewintest {

// The game as the guide sees it.
struct FakeGame {
    std::map<uint32_t, std::u16string> quests; // id -> coded name
    uint32_t objectives = 0;
    uint32_t missionId = 0, missionMap = 0;
    std::vector<std::u16string> allianceNames;
    std::vector<std::u16string> memberNames;
    uint32_t agent = 0;
    uint32_t primary = 0, secondary = 0;
    // Skill id per slot; 0 is an empty slot, for which skillBarSlot returns false.
    uint32_t bar[8] = {};
    std::vector<std::string> launched;
};
FakeGame s_game;
// Backing store for guildEnumAlliance, which hands out pointers into it; it has to outlive each
// call because the caller passes the last pointer back.
std::vector<GuildCliAllianceEntry> s_alliance;
std::vector<std::string> s_opened; // pages the entries asked the root to open

// Records the address as a string copy, so it stays valid after the message ends, and still passes
// every message on to the base procedure.
int UrlListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_OPEN_URL && p1)
        s_opened.push_back(static_cast<const UiMsgUrl*>(p1)->url);
    return FrameCallBaseProc(hdr, p1, p2);
}

// The lambdas capture nothing and read s_game at call time. A test can therefore change the game
// after SetUp without installing the table again.
HelpGuideSvcProcs FakeSvc() {
    HelpGuideSvcProcs p{};
    p.challengeEnum = [](uint32_t* cursor) -> int32_t {
        // The cursor is the lowest id still to be looked at, not an index. With quests 12, 40 and
        // 41, cursor 0 yields 12 and becomes 13, the next call yields 40 and leaves 41, and once
        // the cursor is 42 the answer is -1.
        auto it = s_game.quests.lower_bound(*cursor);
        if (it == s_game.quests.end())
            return -1;
        *cursor = it->first + 1;
        return int32_t(it->first);
    };
    p.challengeGetInfo = [](uint32_t id, CharCliChallengeInfo* out) {
        *out = {};
        auto it = s_game.quests.find(id);
        if (it == s_game.quests.end())
            return false;
        // The name points into the map's own string, so it is valid until that quest is erased or
        // its name is reassigned.
        out->name = it->second.c_str();
        return true;
    };
    p.objectiveEnum = [](uint32_t* cursor) -> int32_t {
        return *cursor < s_game.objectives ? int32_t((*cursor)++) : -1;
    };
    p.missionGetId = [] { return s_game.missionId; };
    p.missionGetMap = [] { return s_game.missionMap; };
    p.guildEnumAlliance = [](const GuildCliAllianceEntry* prev) -> const GuildCliAllianceEntry* {
        // Resized on every call to follow allianceNames. While the count stays the same, the
        // resize moves nothing and prev still points into the vector, so a test must not change
        // the number of names in the middle of a walk.
        s_alliance.resize(s_game.allianceNames.size());
        for (uint32_t i = 0; i < s_alliance.size(); ++i)
            s_alliance[i].guildIndex = i;
        // The position is recovered from the pointer itself: null starts at entry 0, and a pointer
        // to entry 1 leads to entry 2, or to null if there are just two entries.
        const size_t next = prev ? size_t(prev - s_alliance.data()) + 1 : 0;
        return next < s_alliance.size() ? &s_alliance[next] : nullptr;
    };
    p.guildGetName = [](uint32_t guild) -> const char16_t* {
        return guild < s_game.allianceNames.size() ? s_game.allianceNames[guild].c_str() : nullptr;
    };
    p.guildNextMember = [](uint32_t* cursor) -> const char16_t* {
        return *cursor < s_game.memberNames.size() ? s_game.memberNames[(*cursor)++].c_str()
                                                   : nullptr;
    };
    p.agentGetControlled = [] { return s_game.agent; };
    p.agentGetPrimary = [](uint32_t) { return s_game.primary; };
    p.agentGetSecondary = [](uint32_t) { return s_game.secondary; };
    p.skillBarSlot = [](uint32_t agent, uint32_t slot, uint32_t* skill) {
        // Fails the test if the guide asks for the bar of an agent other than the controlled one.
        EXPECT_EQ(agent, s_game.agent);
        *skill = slot < 8 ? s_game.bar[slot] : 0;
        return *skill != 0;
    };
    // Skills and professions get text ids in separate ranges, so skill 2 (50002) and profession 2
    // (60002) cannot be confused in a caption.
    p.skillName = [](uint32_t skill) { return 50000 + skill; };
    p.professionName = [](uint32_t profession) { return 60000 + profession; };
    p.missionType = [](uint32_t, uint32_t* name) {
        *name = 40000;
        return 0u;
    };
    p.launchUrl = [](const char* url) { s_game.launched.push_back(url); };
    return p;
}

// The buffer has the size used for opened addresses, so an expected address is built under the
// same length limit. The page argument is the wiki page name, prefix included.
std::string Wiki(const std::string& page) {
    char url[URL_OPEN_CHARS];
    UrlBuild(URL_ID_WIKI_SEARCH, page.c_str(), sizeof url, url);
    return url;
}
std::string Default(uint32_t urlId) {
    char url[URL_OPEN_CHARS];
    UrlBuildDefault(urlId, sizeof url, url);
    return url;
}

// Item codes of the groups: the links group is item 0 of the first list, the others follow
// in the second list.
enum : uint32_t {
    CODE_LINKS = 0,
    CODE_QUESTS = 1,
    CODE_OWN = 2,
    CODE_SKILLS = 3,
    CODE_MAPS = 4,
    CODE_GUILD = 5,
};

// Fixture with a fresh game, a fresh guide context and one listening frame per test. Its helpers
// reach entries through child codes: in the window, 0 is the search button, 1 the edit, 2 the
// divider and 3 the view; in a group, 0 is the header and 1 the entry list.
class HelpGuideWindowTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        UrlSetLanguage(0);
        s_game = FakeGame{};
        s_opened.clear();
        m_svc = FakeSvc();
        // The services go in before the context is made, so nothing in its creation can reach the
        // real game. Destroying the context first drops what an earlier test may have left, such
        // as recent skills and collapsed groups.
        HelpGuideSvcInstall(&m_svc);
        HelpGuideDestroyContext();
        HelpGuideCreateContext();
        m_listener = FrameCreate(0, 0, 77, UrlListener, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        HelpGuideDestroyContext();
        HelpGuideSvcInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Each call uses a new child code, so a test can open a second window after destroying the
    // first without reusing its code. The 400 by 600 size is what the layout test counts on.
    uint32_t Window() { return Ctl(GmHelpGuideProc, 0, 0, 0, 400, 600, nullptr, ++m_code); }
    // The groups live in two lists inside the scrolled page of the view, picked by which (0 or 1).
    // A missing view or page gives 0 instead of a lookup on a frame that does not exist.
    static uint32_t List(uint32_t window, uint32_t which) {
        const uint32_t view = FrameGetChild(window, 3);
        const uint32_t content = view ? CtlViewGetPage(view) : 0;
        return content ? FrameGetChild(content, which) : 0;
    }
    static uint32_t ListOf(uint32_t code) { return code == CODE_LINKS ? 0 : 1; }
    static uint32_t Group(uint32_t window, uint32_t code) {
        return CtlFrameListGetItemFrameId(List(window, ListOf(code)), code);
    }
    // Differs from testing Group for 0: a hidden group still has its frame and header, so
    // existence and visibility are checked separately.
    static bool GroupShown(uint32_t window, uint32_t code) {
        return CtlFrameListIsItemShown(List(window, ListOf(code)), code);
    }
    // The page each shown entry of a group opens, in list order.
    static std::vector<std::string> Pages(uint32_t window, uint32_t code) {
        // A missing group and a group without entries both give an empty result. Tests that care
        // about the difference check Group or GroupShown as well.
        const uint32_t group = Group(window, code);
        const uint32_t list = group ? FrameGetChild(group, 1) : 0;
        std::vector<std::string> pages;
        if (!list)
            return pages;
        uint32_t item = 0, itemCode = 0;
        CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &itemCode);
        while (item) {
            // Cleared before each click so that the count below belongs to this entry alone. An
            // entry that sends no message, or more than one, shows up as "?" and fails the
            // comparison. Any earlier content of s_opened is lost.
            s_opened.clear();
            FrameSendMsg(FrameGetChild(item, 0), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
            pages.push_back(s_opened.size() == 1 ? s_opened[0] : "?");
            // The walk goes on from the code of the current item and overwrites both item and
            // code; item 0 after the last shown entry ends the loop.
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_NEXT, itemCode, &item,
                                            &itemCode);
        }
        return pages;
    }
    // Sends the word as the first of three, the place where the skill bar test puts the agent id.
    // The array lives on the stack, so it is valid just for the duration of the broadcast.
    static void Broadcast(uint32_t msg, uintptr_t word = 0) {
        const uintptr_t words[] = {word, 0, 0};
        FrameBroadcastMsg(msg, const_cast<uintptr_t*>(words), nullptr);
    }
    static std::vector<std::string> Skills(std::initializer_list<uint32_t> ids) {
        std::vector<std::string> out;
        for (uint32_t id : ids)
            out.push_back(Wiki("Ref:Skill_" + std::to_string(id)));
        return out;
    }

    HelpGuideSvcProcs m_svc{};
    uint32_t m_listener = 0;
    uint32_t m_code = 0;
};

} // namespace gmhelpguidewintest
} // namespace

using namespace gmhelpguidewintest;

// Walks pairs of mission type and map value, including gaps in the table, an unknown type and the
// map value 2. Text 3 is the fallback, and log tells whether the gap is to be reported; type 20
// with map 1 gives the fallback without a report.
TEST(HelpMissionTypeText, FollowsTheTableAndLogsGaps) {
    struct Case {
        uint32_t type, map, text;
        bool log;
    };
    const Case cases[] = {
        {0, 0, 70144, false},  {0, 1, 70143, false},
        {1, 0, 70151, false},  {12, 1, 70150, false},
        {2, 0, 3, true},       {2, 1, 70145, false},
        {3, 1, 70146, false},  {4, 0, 70147, false},
        {4, 1, 3, true},       {5, 0, 70149, false},
        {9, 1, 70148, false},  {10, 0, 70152, false},
        {11, 0, 70154, false}, {11, 1, 70153, false},
        {13, 0, 70155, false}, {14, 0, 3, true},
        {15, 0, 70142, false}, {16, 0, 70141, false},
        {16, 1, 70140, false}, {17, 1, 3, true},
        {18, 0, 3, true},      {18, 1, 71286, false},
        {19, 0, 77604, false}, {19, 1, 3, true},
        {20, 0, 3, true},      {20, 1, 3, false},
        {21, 0, 3, true},      {HELP_MISSION_TYPE_UNKNOWN, 1, 3, true},
        {0, 2, 3, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves log untouched fails
        // the row.
        bool log = !c.log;
        EXPECT_EQ(HelpMissionTypeText(c.type, c.map, &log), c.text) << c.type << "/" << c.map;
        EXPECT_EQ(log, c.log) << c.type << "/" << c.map;
    }
}

// With an empty game just the five fixed links remain, and their order counts. The other groups
// must exist with their headers while hidden, so that they can appear later without being made
// anew.
TEST_F(HelpGuideWindowTest, FixedLinksAreAlwaysShownAndEmptyGroupsHidden) {
    const uint32_t w = Window();
    EXPECT_TRUE(GroupShown(w, CODE_LINKS));
    EXPECT_EQ(Pages(w, CODE_LINKS), (std::vector<std::string>{Default(4), Default(5), Default(19),
                                                              Default(3), Default(39)}));
    // The links group has no header; the others do.
    ASSERT_NE(Group(w, CODE_LINKS), 0u);
    EXPECT_EQ(FrameGetChild(Group(w, CODE_LINKS), 0), 0u);
    for (uint32_t code : {CODE_QUESTS, CODE_OWN, CODE_SKILLS, CODE_MAPS, CODE_GUILD}) {
        EXPECT_NE(Group(w, code), 0u) << code;
        EXPECT_TRUE(FrameHasClass(FrameGetChild(Group(w, code), 0), UiCtlGroupHeaderProc)) << code;
        EXPECT_FALSE(GroupShown(w, code)) << code;
    }
}

// Asks each header for its coded name and compares it with the encoded text id, which needs no
// decoded text.
TEST_F(HelpGuideWindowTest, GroupHeadersShowTheirTypesNames) {
    const uint32_t w = Window();
    const struct {
        uint32_t code, text;
    } headers[] = {{CODE_QUESTS, 69095},
                   {CODE_GUILD, 70159},
                   {CODE_MAPS, 70160},
                   {CODE_SKILLS, 70161},
                   {CODE_OWN, 70162}};
    for (const auto& h : headers) {
        CArray<char16_t> name;
        FrameSendMsg(FrameGetChild(Group(w, h.code), 0), UI_GROUP_HEADER_MSG_GET_NAME, nullptr,
                     &name);
        EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(TextEncodeId(h.text))) << h.code;
    }
}

// Covers the link between two groups: a skill on the controlled agent's bar is listed under the
// character and left out of the recent skills.
TEST_F(HelpGuideWindowTest, RecentSkillsSkipTheSkillBarAndStopAtTen) {
    for (uint32_t id = 1; id <= 14; ++id)
        GmHelpGuideFindSkill(id); // most recent first: 14 .. 1
    s_game.agent = 9;
    s_game.primary = 2;
    // Skills 13 and 11 are both recent and on the bar, so the ten places go to 14, 12 and 10 down
    // to 3. Skill 200 was never looked up and appears in the character group alone, which lists
    // the profession first and then the filled slots in order.
    s_game.bar[0] = 13;
    s_game.bar[3] = 11;
    s_game.bar[7] = 200;
    const uint32_t w = Window();
    EXPECT_TRUE(GroupShown(w, CODE_SKILLS));
    EXPECT_EQ(Pages(w, CODE_SKILLS), Skills({14, 12, 10, 9, 8, 7, 6, 5, 4, 3}));
    std::vector<std::string> own{Wiki("Ref:Skills_for_profession_2")};
    for (const std::string& s : Skills({13, 11, 200}))
        own.push_back(s);
    EXPECT_EQ(Pages(w, CODE_OWN), own);

    // Another agent's bar changes nothing; the controlled agent's bar refreshes both groups.
    s_game.bar[0] = 0;
    // Both changes are made before either message. The reset for agent 8 must leave the old
    // entries in place, which shows that the group compares the agent and does not reread on any
    // reset.
    s_game.secondary = 5;
    Broadcast(UI_MSG_CHAR_SKILLBAR_RESET, 8);
    EXPECT_EQ(Pages(w, CODE_OWN), own);
    Broadcast(UI_MSG_CHAR_SKILLBAR_RESET, 9);
    // With slot 0 empty, 13 returns to the recent skills and pushes 3 off the end; 11 is still on
    // the bar and stays out. The secondary profession now adds its page after the primary one.
    EXPECT_EQ(Pages(w, CODE_SKILLS), Skills({14, 13, 12, 10, 9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(Pages(w, CODE_OWN),
              (std::vector<std::string>{Wiki("Ref:Skills_for_profession_2"),
                                        Wiki("Ref:Skills_for_profession_5"), Wiki("Ref:Skill_11"),
                                        Wiki("Ref:Skill_200")}));

    // Without a controlled agent nothing is skipped and the character group empties.
    s_game.agent = 0;
    GmHelpGuideFindSkill(15);
    Broadcast(UI_MSG_CHAR_PROFESSIONS, 0);
    // Fifteen skills are recent and none is skipped, so 15 down to 6 fill the ten places.
    EXPECT_EQ(Pages(w, CODE_SKILLS), Skills({15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
    EXPECT_EQ(Pages(w, CODE_OWN).size(), 4u); // its agent message came for no controlled agent
}

// Recent missions come latest first, and the map kind chooses between the mission and the outpost
// page.
TEST_F(HelpGuideWindowTest, GroupDisappearsWhenItsLastEntryGoes) {
    GmHelpGuideFindMission(30, MISSION_MAP_OUTPOST);
    GmHelpGuideFindMission(29, MISSION_MAP_GAME);
    const uint32_t w = Window();
    EXPECT_TRUE(GroupShown(w, CODE_MAPS));
    EXPECT_EQ(Pages(w, CODE_MAPS),
              (std::vector<std::string>{Wiki("Ref:Mission_29"), Wiki("Ref:Outpost_30")}));
    // Looking up 30 again moves it to the front and does not add a second entry: the order 29, 30
    // becomes 30, 29.
    GmHelpGuideFindMission(30, MISSION_MAP_OUTPOST); // broadcast: the group follows the list
    EXPECT_EQ(Pages(w, CODE_MAPS),
              (std::vector<std::string>{Wiki("Ref:Outpost_30"), Wiki("Ref:Mission_29")}));
    HelpGuideResetContext();
    // Makes the open window reread the list that the reset has just emptied, so hiding is tested
    // on a live group and not just at creation.
    Broadcast(UI_MSG_HELP_RECENT_MISSIONS);
    EXPECT_FALSE(GroupShown(w, CODE_MAPS));
    EXPECT_TRUE(Pages(w, CODE_MAPS).empty());
}

// The page of the current mission joins the quests while there is at least one objective; a
// mission id and map alone are not enough.
TEST_F(HelpGuideWindowTest, QuestsListTheCurrentMapOnlyWithObjectives) {
    s_game.quests[12] = TextEncodeId(1000);
    s_game.quests[40] = TextEncodeId(1001);
    s_game.quests[41] = u""; // no name: left out
    s_game.missionId = 77;
    s_game.missionMap = MISSION_MAP_GAME;
    const uint32_t w = Window();
    EXPECT_EQ(Pages(w, CODE_QUESTS).size(), 2u);
    s_game.objectives = 1;
    Broadcast(QUEST_UI_MSG_OBJECTIVE_ADDED);
    const std::vector<std::string> pages = Pages(w, CODE_QUESTS);
    EXPECT_EQ(pages.size(), 3u);
    // Looks for the pages anywhere in the list, so this test does not depend on how captions are
    // sorted.
    EXPECT_NE(std::find(pages.begin(), pages.end(), Wiki("Ref:Mission_77")), pages.end());
    EXPECT_NE(std::find(pages.begin(), pages.end(), Wiki("Ref:Quest_40")), pages.end());
    // Quests and objectives are both cleared, because either one would keep an entry in the group
    // and the group on show.
    s_game.quests.clear();
    s_game.objectives = 0;
    Broadcast(QUEST_UI_MSG_REMOVED);
    EXPECT_FALSE(GroupShown(w, CODE_QUESTS));
}

// Alliance and member names feed one list. The seven names given here, with one empty and three
// repeated, come down to three entries.
TEST_F(HelpGuideWindowTest, GuildNamesAppearOnceAndEmptyNamesAreSkipped) {
    s_game.allianceNames = {u"Lanterns", u"", u"Bo"};
    s_game.memberNames = {u"Bo", u"Cy", u"Lanterns", u"Cy"};
    const uint32_t w = Window();
    std::vector<std::string> pages = Pages(w, CODE_GUILD);
    // Sorted here because this test is about which names appear; the order in the list has its own
    // test.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{Wiki("Guild:Bo"), Wiki("Guild:Cy"),
                                               Wiki("Guild:Lanterns")}));
    s_game.allianceNames.clear();
    s_game.memberNames = {u"Dee"};
    // The reset must drop the old names as well as add the new one, so Dee is left alone in the
    // list.
    Broadcast(UI_MSG_GUILD_RESET);
    EXPECT_EQ(Pages(w, CODE_GUILD), (std::vector<std::string>{Wiki("Guild:Dee")}));
}

// An empty edit launches the default page; a filled one launches a search for its text. The button
// and the Enter key must lead to the same action.
TEST_F(HelpGuideWindowTest, SearchOpensTheSearchPageOrTheWikiStart) {
    const uint32_t w = Window();
    const uint32_t button = FrameGetChild(w, 0), edit = FrameGetChild(w, 1);
    ASSERT_NE(button, 0u);
    ASSERT_NE(edit, 0u);
    auto searchUrl = [](const char16_t* text) {
        char url[URL_OPEN_CHARS];
        UrlBuildSearch(text, sizeof url, url);
        return std::string(url);
    };
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_game.launched, (std::vector<std::string>{Default(20)}));

    CtlEditSetText(edit, u"Fire & Ice?");
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    // Asserts and does not merely expect, because the next lines index the second element.
    ASSERT_EQ(s_game.launched.size(), 2u);
    EXPECT_EQ(s_game.launched[1], searchUrl(u"Fire & Ice?"));
    EXPECT_EQ(s_game.launched[1].find(" "), std::string::npos);
    EXPECT_EQ(s_game.launched[1].find("&I"), std::string::npos); // escaped, no new parameter

    // A long text is cut to the search limit, never past the buffer.
    const std::u16string longText(1000, u'x');
    CtlEditSetText(edit, longText.c_str());
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_game.launched.size(), 3u);
    // One character of HELP_SEARCH_CHARS goes to the terminating null, so 1000 characters come
    // down to HELP_SEARCH_CHARS - 1.
    EXPECT_EQ(s_game.launched[2], searchUrl(std::u16string(HELP_SEARCH_CHARS - 1, u'x').c_str()));
}

// The open state must outlive the window that set it and is kept per group: closing the character
// group leaves the skills list shown.
TEST_F(HelpGuideWindowTest, CollapsedGroupStaysCollapsedInTheNextWindow) {
    s_game.agent = 9;
    s_game.primary = 1;
    uint32_t w = Window();
    const uint32_t header = FrameGetChild(Group(w, CODE_OWN), 0);
    ASSERT_NE(header, 0u);
    // The first message parameter carries the new state: null closes the group, and the 1 sent at
    // the end opens it again.
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(w, CODE_OWN), 1)));
    FrameDestroy(w);

    w = Window();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Group(w, CODE_OWN), 1)));
    // Starts at 1 so that the 0 expected below has to come from the header's answer.
    uint32_t open = 1;
    FrameSendMsg(FrameGetChild(Group(w, CODE_OWN), 0), UI_GROUP_HEADER_MSG_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Group(w, CODE_SKILLS), 1)));

    FrameNotifyParent(FrameGetChild(Group(w, CODE_OWN), 0), UI_GROUP_HEADER_NOTIFY_OPEN,
                      reinterpret_cast<void*>(1), nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Group(w, CODE_OWN), 1)));
}

// Ids and names from the services are checked: nothing out of range reaches a link.
TEST_F(HelpGuideWindowTest, OutOfRangeValuesFromTheGameMakeNoEntries) {
    s_game.agent = 9;
    // Each of these counts is used as an id, the first value past the valid range, which catches a
    // check written with the wrong comparison.
    s_game.primary = CHAR_PROFESSIONS;
    s_game.bar[0] = SKILLS;
    s_game.objectives = 1;
    s_game.missionId = MISSIONS;
    s_game.missionMap = MISSION_MAP_GAME;
    const uint32_t w = Window();
    EXPECT_TRUE(Pages(w, CODE_OWN).empty());
    EXPECT_TRUE(Pages(w, CODE_QUESTS).empty());
    EXPECT_FALSE(GroupShown(w, CODE_OWN));
    // A group made with a bad type stays empty instead of asserting.
    const uint32_t bad = Ctl(GmHelpGuideGroupProc, 0x1000, 0, 0, 100, 100,
                             reinterpret_cast<void*>(uintptr_t(HELP_ENTRY_GROUP_TYPES)), 90);
    // Preset to 1 so that the 0 must be written by the group. The second call passes no result
    // pointer, which the group has to accept.
    uint32_t pages = 1;
    FrameSendMsg(bad, HELP_GROUP_MSG_HAS_PAGES, &pages, nullptr);
    EXPECT_EQ(pages, 0u);
    EXPECT_EQ(FrameSendMsg(bad, HELP_GROUP_MSG_HAS_PAGES, nullptr, nullptr), 0);
}

// Guild names sort by their shown captions, runs of digits as numbers.
TEST_F(HelpGuideWindowTest, GuildEntriesSortInNaturalOrder) {
    s_game.memberNames = {u"G10", u"Alpha", u"G2", u"Beta"};
    const uint32_t w = Window();
    EXPECT_EQ(Pages(w, CODE_GUILD),
              (std::vector<std::string>{Wiki("Guild:Alpha"), Wiki("Guild:Beta"), Wiki("Guild:G2"),
                                        Wiki("Guild:G10")}));
}

// Checks the layout in a window 400 wide and 600 high, with y growing downwards. The button sits
// at the top right, the edit takes the rest of the row less a gap of 3, and the view fills what is
// left below the divider.
TEST_F(HelpGuideWindowTest, SearchRowSitsAboveTheDividerAndTheView) {
    const uint32_t w = Window();
    // Turns position and size into edges, so that neighbouring frames can be compared edge to
    // edge.
    auto rect = [w](uint32_t code) {
        Coord2f pos{}, size{};
        FrameGetRect(FrameGetChild(w, code), &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    const Rect2f button = rect(0), edit = rect(1), divider = rect(2), view = rect(3);
    EXPECT_EQ(button.x1, 400.0f);
    EXPECT_GE(button.x1 - button.x0, 100.0f);
    EXPECT_EQ(button.y0, 0.0f);
    EXPECT_EQ(edit.x0, 0.0f);
    EXPECT_EQ(edit.x1, button.x0 - 3);
    EXPECT_EQ((edit.y0 + edit.y1) / 2, (button.y0 + button.y1) / 2); // centred on the button
    EXPECT_EQ(divider.y0, button.y1);
    EXPECT_EQ(divider.x1 - divider.x0, 400.0f);
    EXPECT_EQ(view.y0, divider.y1);
    EXPECT_EQ(view.y1, 600.0f);
}
