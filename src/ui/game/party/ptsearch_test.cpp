/*
 * Opens the party search window against a fake party and a fake search service and checks what it
 * shows, sends and broadcasts. The fixture sets the fakes' state, opens the window and presses its
 * children; the fake service writes requests into s_search.calls as short texts, which the tests
 * compare. News of the game is played by changing the fake first and then broadcasting the
 * message, because the window reads the service again when it hears one.
 */
#include "ui/game/party/ptsearch.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "pref/pref.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/party/ptsearch_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace ptsearchtest {

using pssearchtest::Listing;
using pssearchtest::s_search;
using pttest::s_party;

class PtSearchWindowTest : public pssearchtest::SearchTest {
  protected:
    // The base SetUp runs first; mission type 0 then allows the parties tab, and 8 is the maximum
    // the room test counts against.
    void SetUp() override {
        SearchTest::SetUp();
        s_party.missionType = 0;
        s_party.maxSize = 8;
    }
    uint32_t Open() {
        m_window = Ctl(PtSearchProc, 0, 0, 0, 800, 600);
        return m_window;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_window, code); }
    bool Shown(uint32_t code) const { return FrameIsShown(Child(code)); }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    // Does not ask whether the button is shown or enabled, so a test can also use it to prove that
    // a disabled button does nothing.
    void Click(uint32_t code) const {
        FrameSendMsg(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    int32_t CurrentTab() const {
        // -1 is no page, so a tab control that does not answer cannot pass for tab 0.
        int32_t code = -1;
        FrameSendMsg(Child(PT_SEARCH_CHILD_TABS), CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
        return code;
    }
    // Player ids run from 18 up: five players are 18 to 22. The window is not told; a test that
    // changes the count while it is open broadcasts a message itself.
    static void Players(uint32_t count) {
        s_party.players.clear();
        for (uint32_t i = 0; i < count; ++i)
            s_party.players.push_back(PartyPlayer{18 + i, 0, 1});
    }
    uint32_t m_window = 0;
};

// A listener of the window's closing announcement that asks whether a search window is open
// and measures the closing window, as a neighbour laying itself out would.
struct ClosingListener {
    uint32_t window = 0;
    int heard = 0;
    uint32_t answer = 0;
    // -1 until the listener has measured, so the later test for at least 0 also proves that
    // measuring took place.
    float height = -1;
};
ClosingListener s_closing;

// Works while the window is going down: the query must find nobody answering, and measuring the
// closing frame must still give a height. This one message ends here with 0; the others go to the
// base.
int ClosingListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != PT_SEARCH_MSG_DESTROYED)
        return FrameCallBaseProc(hdr, p1, p2);
    ++s_closing.heard;
    FrameBroadcastMsg(PT_SEARCH_MSG_QUERY, &s_closing.answer, nullptr);
    s_closing.height = FrameMeasure(s_closing.window, Coord2f{800, 0}).y;
    return 0;
}

TEST_F(PtSearchWindowTest, ClosingWindowStopsAnsweringBeforeItAnnouncesItsEnd) {
    s_closing = ClosingListener{};
    const uint32_t listener = Ctl(ClosingListenerProc, 0, 0, 0, 1, 1, nullptr, 2);
    FrameRegisterMsg(listener, PT_SEARCH_MSG_DESTROYED);
    s_closing.window = Open();
    FrameDestroy(m_window);
    // Heard once; the closing window no longer claims to be open, and being measured while it
    // goes is answered rather than fatal.
    EXPECT_EQ(s_closing.heard, 1);
    EXPECT_EQ(s_closing.answer, 0u);
    EXPECT_GE(s_closing.height, 0.0f);
    EXPECT_FALSE(FrameIsValid(m_window));
    FrameUnregisterMsg(listener, PT_SEARCH_MSG_DESTROYED);
}

// The close button ends the window from inside its own child's notification: the window goes
// at once, announces it once, and nothing of it is touched afterwards.
TEST_F(PtSearchWindowTest, CloseButtonEndsTheWindowFromItsOwnNotification) {
    s_closing = ClosingListener{};
    const uint32_t listener = Ctl(ClosingListenerProc, 0, 0, 0, 1, 1, nullptr, 2);
    FrameRegisterMsg(listener, PT_SEARCH_MSG_DESTROYED);
    s_closing.window = Open();
    Click(PT_SEARCH_CHILD_CLOSE);
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_EQ(s_closing.heard, 1);
    uint32_t answer = 0;
    FrameBroadcastMsg(PT_SEARCH_MSG_QUERY, &answer, nullptr);
    EXPECT_EQ(answer, 0u);
    FrameUnregisterMsg(listener, PT_SEARCH_MSG_DESTROYED);
}

// Measured with no height on offer, the window answers its rows and its tabs below them, not
// the unbounded height.
TEST_F(PtSearchWindowTest, MeasureCountsTheRowsAboveTheTabs) {
    Open();
    const float tabs = FrameMeasure(Child(PT_SEARCH_CHILD_TABS), Coord2f{800, 0}).y;
    const float header = FrameMeasure(Child(PT_SEARCH_CHILD_HEADER), Coord2f{800, 0}).y;
    const float close = FrameMeasure(Child(PT_SEARCH_CHILD_CLOSE), Coord2f{100, 0}).y;
    const float window = FrameMeasure(m_window, Coord2f{800, 0}).y;
    EXPECT_GT(tabs, 0.0f);
    // The rows stack, so the window must be at least as high as header, close button and tabs
    // together; gaps and other rows may add to it. The upper bound catches an answer taken from
    // the unbounded height.
    EXPECT_GE(window, header + close + tabs);
    EXPECT_LT(window, 10000.0f);
}

TEST_F(PtSearchWindowTest, OpensOnTheNextEnabledTabAndAnnouncesItself) {
    s_party.missionType = 4; // no parties here
    s_search.pool = {pssearchtest::Hero(5)};
    // The remembered tab is the disabled parties tab, so the window has to move on to heroes and
    // write 1 back to the context.
    GmContextGet()->partySearchTab = 0;
    Open();
    EXPECT_EQ(CurrentTab(), 1);
    EXPECT_EQ(GmContextGet()->partySearchTab, 1u);
    uint32_t answer = 0;
    FrameBroadcastMsg(PT_SEARCH_MSG_QUERY, &answer, nullptr);
    EXPECT_EQ(answer, 1u);

    // Henchmen appearing enable their tab; the shown tab stays.
    s_search.henchmen = {40};
    // The fake gained its henchman before this message goes out; the window asks the service
    // whether there is one and does not read the agent from the message.
    uintptr_t agent[] = {40};
    FrameBroadcastMsg(PT_SEARCH_MSG_HENCHMAN_ADDED, agent, nullptr);
    EXPECT_TRUE(CtlPageIsPageEnabled(Child(PT_SEARCH_CHILD_TABS), 2));
    EXPECT_EQ(CurrentTab(), 1);
}

TEST_F(PtSearchWindowTest, LeaderAnswersARequestWhenThereIsRoom) {
    s_party.leads = true;
    Players(5);
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1);
    s_search.listings[5] = Listing(5, 0, 0, /*members*/ 4);
    // Bit A on listing 5 makes the window offer Accept and Decline in place of Ask and Cancel. No
    // test step selects 5: the page fills the selection as the window opens.
    s_search.bitA.insert(5);
    Open();
    ASSERT_EQ(CurrentTab(), 0);
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_ACCEPT));
    EXPECT_FALSE(Enabled(PT_SEARCH_CHILD_ACCEPT)); // 5 + 4 > 8
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_DECLINE));
    EXPECT_TRUE(Enabled(PT_SEARCH_CHILD_DECLINE));
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_ASK));
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_CANCEL));
    Click(PT_SEARCH_CHILD_ACCEPT);
    EXPECT_TRUE(s_search.calls.empty());

    // A member leaves: now there is room.
    Players(4);
    // Player 22 is the fifth of 18 to 22, and party 0 is the own one. The window recounts: 4 + 4
    // does not exceed 8, so Accept becomes enabled.
    UiMsgPartyMemberLeft removed = {0, 22};
    FrameBroadcastMsg(PT_MSG_PLAYER_REMOVED, &removed, nullptr);
    EXPECT_TRUE(Enabled(PT_SEARCH_CHILD_ACCEPT));
    Click(PT_SEARCH_CHILD_ACCEPT);
    Click(PT_SEARCH_CHILD_DECLINE);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"askOrAccept 5", "declineOrCancel 5"}));

    // The request is withdrawn: asking replaces accepting.
    s_search.bitA.clear();
    Broadcast(PT_SEARCH_MSG_BITS_CLEARED, {5});
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_ACCEPT));
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_ASK));
}

TEST_F(PtSearchWindowTest, AskingWithoutAnOwnListingPostsOneThatNamesTheOther) {
    s_party.leads = true;
    Players(1);
    s_search.listings[5] = Listing(5, 0);
    Open();
    ASSERT_TRUE(Shown(PT_SEARCH_CHILD_ASK));
    Click(PT_SEARCH_CHILD_ASK);
    // Category 1 and an empty text come from the untouched description control; the 5 at the end
    // is the reference to the listing asked.
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"post 1 '' 5"}));
    s_search.calls.clear();
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1);
    Click(PT_SEARCH_CHILD_ASK);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"askOrAccept 5"}));
}

TEST_F(PtSearchWindowTest, PostingSendsOnlyWhatChanged) {
    s_party.leads = true;
    Players(1);
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1, 0, 1, 0, u"hi");
    Open();
    const uint32_t description = Child(PT_SEARCH_CHILD_DESCRIPTION);
    ASSERT_TRUE(FrameIsShown(description));
    ASSERT_TRUE(Shown(PT_SEARCH_CHILD_OWN_LISTING));
    const uint32_t drop = FrameGetChild(description, PT_SEARCH_DESC_CHILD_CATEGORY);
    const uint32_t edit = FrameGetChild(description, PT_SEARCH_DESC_CHILD_EDIT);
    CtlEditSetText(edit, u"hi");
    CtlDropListSetSelection(drop, PtSearchCategoryPosition(1));

    // The controls hold what the listing already says, category 1 and 'hi', so the plan finds
    // nothing to send. The next step differs in category alone, the last in the text too.
    FrameNotifyParent(description, PT_SEARCH_DESC_NOTIFY_CATEGORY, nullptr, nullptr);
    EXPECT_TRUE(s_search.calls.empty());
    CtlDropListSetSelection(drop, PtSearchCategoryPosition(3));
    FrameNotifyParent(description, PT_SEARCH_DESC_NOTIFY_CATEGORY, nullptr, nullptr);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"setCategory 3"}));

    s_search.calls.clear();
    CtlEditSetText(edit, u"new words");
    FrameNotifyParent(description, PT_SEARCH_DESC_NOTIFY_ENTER, nullptr, nullptr);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"post 3 'new words' 0"}));

    // Switching the listing off removes it.
    s_search.calls.clear();
    // The check is on because an own listing exists, so this click switches it off.
    Click(PT_SEARCH_CHILD_OWN_LISTING);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"removeOwn"}));
}

TEST_F(PtSearchWindowTest, MemberSeesWhisperAndReportOnly) {
    s_party.leads = false;
    Players(2);
    s_search.listings[5] = Listing(5, 0);
    s_search.listings[6] = Listing(6, 0);
    s_search.listings[6].a = 7; // another district
    Open();
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_OWN_LISTING));
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_DESCRIPTION));
    for (uint32_t code : {PT_SEARCH_CHILD_ACCEPT, PT_SEARCH_CHILD_DECLINE, PT_SEARCH_CHILD_ASK,
                          PT_SEARCH_CHILD_CANCEL, PT_SEARCH_CHILD_ADD_HERO,
                          PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_REMOVE})
        EXPECT_FALSE(Shown(code)) << code;
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_WHISPER));
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_REPORT));
    EXPECT_TRUE(Enabled(PT_SEARCH_CHILD_REPORT));

    // A listing of another district cannot be reported from here.
    const uint32_t page = CtlPageGetPageFrame(Child(PT_SEARCH_CHILD_TABS), 0);
    // Plays the page's report of a new selection, which the window stores before it refreshes the
    // buttons.
    FrameNotifyParent(page, PT_SEARCH_PAGE_NOTIFY_SELECT, reinterpret_cast<void*>(6), nullptr);
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_REPORT));
    EXPECT_FALSE(Enabled(PT_SEARCH_CHILD_REPORT));
}

// Hears the whisper and report requests the window broadcasts, with the names they carry.
std::vector<std::pair<uint32_t, std::u16string>> s_heard;
// Copies the names at once, since the report that carries one lasts only for the broadcast, and
// passes each message on to the base.
int HearProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_START_WHISPER && p1)
        s_heard.push_back({hdr->msgId, static_cast<const char16_t*>(p1)});
    if (hdr->msgId == PT_SEARCH_MSG_REPORT && p1) {
        const auto* report = static_cast<const UiMsgCharNotice6D*>(p1);
        EXPECT_EQ(report->value, 0u);
        s_heard.push_back({hdr->msgId, report->name});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(PtSearchWindowTest, WhisperAndReportNameTheListingsOwner) {
    s_heard.clear();
    s_search.listings[5] = Listing(5, 0);
    // Only the second and third characters are set; the helper's name already begins with A, as
    // the expected Ali shows.
    s_search.listings[5].name2[1] = u'l';
    s_search.listings[5].name2[2] = u'i';
    const uint32_t ear = Ctl(HearProc, 0, 0, 0, 1, 1, nullptr, 2);
    FrameRegisterMsg(ear, UI_MSG_START_WHISPER);
    FrameRegisterMsg(ear, PT_SEARCH_MSG_REPORT);
    Open();
    Click(PT_SEARCH_CHILD_WHISPER);
    Click(PT_SEARCH_CHILD_REPORT);
    using Heard = std::pair<uint32_t, std::u16string>;
    EXPECT_EQ(s_heard,
              (std::vector<Heard>{{UI_MSG_START_WHISPER, u"Ali"}, {PT_SEARCH_MSG_REPORT, u"Ali"}}));
    FrameUnregisterMsg(ear, UI_MSG_START_WHISPER);
    FrameUnregisterMsg(ear, PT_SEARCH_MSG_REPORT);
}

TEST_F(PtSearchWindowTest, StaleOrMissingSelectionsDoNothing) {
    s_party.leads = true;
    Players(1);
    s_search.listings[5] = Listing(5, 0);
    Open();
    // The listing went without word: the buttons show nothing for it and act on nothing.
    s_search.listings.clear();
    // The message is what makes the window look at 5 again; reading the listing now fails, so both
    // masks stay 0 and the buttons are hidden.
    Broadcast(PT_SEARCH_MSG_BITS_CLEARED, {5});
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_WHISPER));
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_ASK));
    // Notifies the window directly, past the buttons, to reach its own guard against clicks on
    // hidden ones. Close is left out because it would end the window.
    for (uint32_t code = PT_SEARCH_CHILD_ACCEPT; code <= PT_SEARCH_CHILD_REPORT; ++code)
        if (code != PT_SEARCH_CHILD_CLOSE)
            FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_TRUE(s_search.calls.empty());
    // A page notification from no page is dropped.
    CtlPageNotify bad{7, PT_SEARCH_PAGE_NOTIFY_SELECT, reinterpret_cast<void*>(9)};
    FrameNotifyParent(Child(PT_SEARCH_CHILD_TABS), CTL_PAGE_NOTIFY_PAGE, &bad, nullptr);
    FrameBroadcastMsg(PT_SEARCH_MSG_CHANGED, nullptr, nullptr);
    FrameBroadcastMsg(PT_SEARCH_MSG_REFUSAL, nullptr, nullptr);
    EXPECT_TRUE(s_search.calls.empty());
}

TEST_F(PtSearchWindowTest, HeroTabAddsOrRemovesBySelectedHeroState) {
    s_party.missionType = 4;
    // Hero 5 is idle and hero 6 is active, so the first can only be added and the second only
    // removed.
    s_search.pool = {pssearchtest::Hero(5, 1), pssearchtest::Hero(6, 2, /*active*/ 77)};
    Open();
    ASSERT_EQ(CurrentTab(), 1);
    const uint32_t page = CtlPageGetPageFrame(Child(PT_SEARCH_CHILD_TABS), 1);
    FrameNotifyParent(page, PT_SEARCH_PAGE_NOTIFY_SELECT, reinterpret_cast<void*>(5), nullptr);
    EXPECT_TRUE(Enabled(PT_SEARCH_CHILD_ADD_HERO));
    EXPECT_FALSE(Enabled(PT_SEARCH_CHILD_REMOVE));
    Click(PT_SEARCH_CHILD_ADD_HERO);
    FrameNotifyParent(page, PT_SEARCH_PAGE_NOTIFY_SELECT, reinterpret_cast<void*>(6), nullptr);
    EXPECT_FALSE(Enabled(PT_SEARCH_CHILD_ADD_HERO));
    EXPECT_TRUE(Enabled(PT_SEARCH_CHILD_REMOVE));
    Click(PT_SEARCH_CHILD_REMOVE);
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"addHero 5", "removeHero 6"}));
    // A hero without data shows nothing.
    FrameNotifyParent(page, PT_SEARCH_PAGE_NOTIFY_SELECT, reinterpret_cast<void*>(99), nullptr);
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_ADD_HERO));
    EXPECT_FALSE(Shown(PT_SEARCH_CHILD_REMOVE));
}

TEST_F(PtSearchWindowTest, HeroTabNeedsHeroesAndAMissionThatAllowsThem) {
    s_party.missionType = 4;
    // This flag rules out heroes. Parties are excluded by the mission type, so only henchmen
    // remain and tab 2 opens.
    s_party.missionFlags = 0x4000000;
    s_search.pool = {pssearchtest::Hero(5)};
    s_search.henchmen = {40};
    Open();
    EXPECT_EQ(CurrentTab(), 2);
    EXPECT_FALSE(CtlPageIsPageEnabled(Child(PT_SEARCH_CHILD_TABS), 1));
    // Hero data arriving makes the window check the heroes tab again; the flag still stands, so a
    // filled pool alone does not enable it.
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_DATA_ADDED, &s_search.pool[0], nullptr);
    EXPECT_FALSE(CtlPageIsPageEnabled(Child(PT_SEARCH_CHILD_TABS), 1));
    // The last henchman leaves: the shown tab is disabled and no other is enabled.
    s_search.henchmen.clear();
    uintptr_t agent[] = {40};
    FrameBroadcastMsg(PT_SEARCH_MSG_HENCHMAN_REMOVED, agent, nullptr);
    EXPECT_FALSE(CtlPageIsPageEnabled(Child(PT_SEARCH_CHILD_TABS), 2));
}

TEST_F(PtSearchWindowTest, ListingRefusalsResyncTheOwnListingCheck) {
    s_party.leads = true;
    Players(1);
    Open();
    const auto checked = [&] {
        uint32_t value = 0;
        FrameSendMsg(Child(PT_SEARCH_CHILD_OWN_LISTING), CTLBTN_MSG_GET_CHECKED, nullptr, &value);
        return value != 0;
    };
    EXPECT_FALSE(checked());
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1);
    // Code 5 is no listing refusal, so the check stays off although an own listing now exists; 62
    // makes the window look and turns it on, and 72 turns it off once the listing is gone.
    Broadcast(PT_SEARCH_MSG_REFUSAL, {5});
    EXPECT_FALSE(checked());
    Broadcast(PT_SEARCH_MSG_REFUSAL, {62});
    EXPECT_TRUE(checked());
    s_search.own = 0;
    Broadcast(PT_SEARCH_MSG_REFUSAL, {72});
    EXPECT_FALSE(checked());
}

// The entry of a listing or hero on a page of the window; 0 when there is none.
uint32_t PageEntry(uint32_t window, uint32_t list, uint32_t id) {
    const uint32_t page = CtlPageGetPageFrame(FrameGetChild(window, PT_SEARCH_CHILD_TABS), list);
    const uint32_t view = FrameGetChild(
        page, list == PT_SEARCH_LIST_PARTIES ? uint32_t(PT_SEARCH_LIST_CHILD_VIEW) : 0u);
    const uint32_t items = PtSearchViewList(view);
    if (list != PT_SEARCH_LIST_PARTIES)
        return items ? CtlFrameListGetItemFrameId(items, id) : 0;
    const PartySearchEntry* listing = pssearchtest::s_fakeSearchSvc.listing(id);
    const uint32_t category = items && listing ? CtlFrameListGetItemFrameId(items, listing->e) : 0;
    const uint32_t entries = category ? FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_LIST) : 0;
    return entries ? CtlFrameListGetItemFrameId(entries, id) : 0;
}

TEST_F(PtSearchWindowTest, DoubleClickPressesTheTabsDefaultButton) {
    // Each row states the tab, the entry hit and the one request expected; bitA decides whether
    // listing 6 offers Ask or Accept.
    const struct {
        bool bitA;
        uint32_t tab, id;
        const char* call;
    } cases[] = {
        {false, PT_SEARCH_LIST_PARTIES, 6, "post 1 '' 6"},  // ask, without an own listing
        {true, PT_SEARCH_LIST_PARTIES, 6, "askOrAccept 6"}, // no ask: accept
        {false, PT_SEARCH_LIST_HEROES, 7, "addHero 7"},
        {false, PT_SEARCH_LIST_HEROES, 8, "removeHero 8"}, // active: no add, remove
    };
    for (const auto& c : cases) {
        s_party.leads = true;
        Players(1);
        // A fresh fake per case clears the calls, bits and listings of the one before, so each
        // comparison sees just its own request.
        s_search = pssearchtest::FakeSearch{};
        s_search.listings[5] = Listing(5, 0);
        s_search.listings[6] = Listing(6, 1);
        if (c.bitA)
            s_search.bitA.insert(6);
        s_search.pool = {pssearchtest::Hero(7, 1), pssearchtest::Hero(8, 2, /*active*/ 80)};
        GmContextGet()->partySearchTab = c.tab;
        Open();
        ASSERT_EQ(CurrentTab(), int32_t(c.tab));
        const uint32_t entry = PageEntry(m_window, c.tab, c.id);
        ASSERT_NE(entry, 0u) << c.call;
        // The entry's notification reaches the window through its page as an activation, which
        // presses the tab's default button.
        FrameNotifyParent(entry, 8, nullptr, nullptr); // the entry's double click
        EXPECT_EQ(s_search.calls, (std::vector<std::string>{c.call}));
        FrameDestroy(m_window);
    }
}

TEST_F(PtSearchWindowTest, ShowAllFollowsItsPreference) {
    // Territory 2 is the filtered one, where the check is shown.
    s_search.territory = 2;
    Open();
    EXPECT_TRUE(Shown(PT_SEARCH_CHILD_SHOW_ALL));
    Click(PT_SEARCH_CHILD_SHOW_ALL);
    // 43 is the preference's number and the last digit its new value.
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"pref 43 1"}));
    Click(PT_SEARCH_CHILD_SHOW_ALL);
    EXPECT_EQ(s_search.calls.back(), "pref 43 0");
}

TEST_F(PtSearchWindowTest, ShowAllFollowsNewsOfItsPreferenceEitherWay) {
    s_search.territory = 2;
    Open();
    auto checked = [&] {
        // Starts at 7, neither on nor off, so a check that does not answer is noticed.
        uint32_t on = 7;
        FrameSendMsg(Child(PT_SEARCH_CHILD_SHOW_ALL), CTLBTN_MSG_GET_CHECKED, nullptr, &on);
        return on;
    };
    ASSERT_EQ(checked(), 0u);
    // The preference is changed elsewhere; the window hears of it as {preference, value}.
    const struct {
        uint32_t pref, value, checked;
    } cases[] = {{PT_SEARCH_PREF_SHOW_ALL, 1, 1},
                 {PT_SEARCH_PREF_SHOW_ALL + 1, 0, 1},
                 {PT_SEARCH_PREF_SHOW_ALL, 0, 0},
                 {PT_SEARCH_PREF_SHOW_ALL, 1, 1}};
    for (const auto& c : cases) {
        // The fake's preference changes before the broadcast because the window reads the value
        // from the service, not from the message. The second case is news of a different
        // preference: nothing is changed for it, and the check keeps its 1 although the message
        // says 0.
        if (c.pref == PT_SEARCH_PREF_SHOW_ALL && c.value)
            s_search.prefs.insert(c.pref);
        else if (c.pref == PT_SEARCH_PREF_SHOW_ALL)
            s_search.prefs.erase(c.pref);
        PrefChangeMsg change = {c.pref, c.value};
        FrameBroadcastMsg(PT_SEARCH_MSG_PREF_FLAG, &change, nullptr);
        EXPECT_EQ(checked(), c.checked) << c.pref << " " << c.value;
    }
}

} // namespace ptsearchtest
} // namespace
