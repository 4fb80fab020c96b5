/*
 * Drives the district chooser and its selection dialog through hand-made notifications, messages
 * and server answers, and checks the drop lists, the waits and what the owner frame is told. The
 * fake procs read file-level state that the tests change between steps, while the fake counts
 * service and the owner append to vectors that the tests compare. SetUp clears this state and
 * installs the fakes before it creates the counts and the owner. A counts query is merely
 * recorded, so a test must call Answer itself to end a wait for counts.
 */
#include "ui/controls/uictldistrict.h"

#include "base/rtl/prop.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/dialog/dlgmsg.h"
#include "event/event.h"
#include "text/coded.h"
#include "net/cli/gcrequest.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/root/uidistrictcounts.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate.h"

#include <cstring>
#include <map>
#include <vector>

namespace {
namespace uidistricttest {

// What the game answers the chooser.
struct Game {
    // Together with the text language this picks the other places on offer: home 2 with text
    // language 4 adds entry (2, 4) to a list that shows (2, 3).
    int32_t home = 0;
    int32_t territory = 0;
    uint32_t textLanguage = 0;
    // Given for whatever mission id is asked about. With 19 the chooser is expected to treat the
    // mission as international and to offer no other place.
    uint32_t missionType = 2;
    uint32_t prefTerritory = 0, prefLanguage = 0;
    // Where the player is now, as the three MissionCli procs report it. It matches the district
    // the travel test sets, so the list can return to it after an attempt.
    UiDistrict here = {100, 0, 0, 1};
};
Game s_game;
// The clock of the counts service in milliseconds. It stands still unless a test moves it, so the
// age of an answer is exact.
uint32_t s_now = 0;
// One {type, mission, territory} per query that reaches the game, including those from a test's
// own DistrictCountsRequest calls. Expected sizes must count both sources.
std::vector<std::array<uint32_t, 3>> s_queries;
std::vector<UiDistrict> s_chosen, s_travel;
std::vector<std::pair<uint32_t, UiDistrict>> s_dialogNotes; // {notify id, district}

// The lambdas capture nothing, so they convert to plain function pointers. They read s_game at the
// time of the call, so a test can change an answer after the install.
constexpr UiDistrictProcs s_procs = {
    .GcGetHomeTerritory = [] { return s_game.home; },
    .GcGetTerritory = [] { return s_game.territory; },
    .UiLanguageGetText = [] { return s_game.textLanguage; },
    .ConstMissionType = [](uint32_t) { return s_game.missionType; },
    .PrefGetValue =
        [](uint32_t pref) { return pref == 6 ? s_game.prefTerritory : s_game.prefLanguage; },
    .MissionCliGetMissionId = [] { return s_game.here.mission; },
    .MissionCliGetLanguage = [] { return s_game.here.language; },
    .MissionCliGetDistrict = [] { return int32_t(s_game.here.instance); },
    .LangGetNameTextId = [](uint32_t language) { return 2563 + language; },
};
// The query proc records its arguments and returns without an answer, which leaves the chooser
// waiting until the test delivers one. The character counts as logged in, so a query needs no
// login first.
constexpr DistrictCountsProcs s_countProcs = {
    .TimeGetClockMs = [] { return s_now; },
    .GcIsCharacterLoggedIn = [] { return true; },
    .GcLogin = [] {},
    .MissionCliGetGameType = [](uint32_t, uint32_t) { return 0u; },
    .GcQueryDistrictCounts =
        [](uint32_t type, uint32_t mission, uint32_t territory) {
            s_queries.push_back({type, mission, territory});
        },
};

// The owner of the chooser: keeps the districts it is told about.
int OwnerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Code 1 is the child number that Chooser gives the control. The district is copied out of the
    // pointer here, so the vector does not depend on how long the sender keeps it.
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == UI_DISTRICT_NOTIFY_CHOSEN && n.code == 1)
            s_chosen.push_back(*static_cast<const UiDistrict*>(n.param1));
        if (n.code == 2 && n.notifyId >= UI_DISTRICT_DLG_NOTIFY_CONFIRMED)
            s_dialogNotes.push_back(
                {n.notifyId, n.param1 ? *static_cast<const UiDistrict*>(n.param1) : UiDistrict{}});
    }
    // The travel message has its own struct, so its fields are converted to a UiDistrict. That
    // lets the tests compare travels with the same equality as choices.
    if (hdr->msgId == UI_MSG_TRAVEL_DISTRICT) {
        const auto& m = *static_cast<const UiMsgTravelDistrict*>(p1);
        s_travel.push_back(
            {uint32_t(m.mission), int32_t(m.territory), int32_t(m.language), uint32_t(m.district)});
    }
    // Handled messages go on to the base proc too; recording them does not consume them.
    return FrameCallBaseProc(hdr, p1, p2);
}

// Keeps the expected lists short. Number 0 is the default because language entries carry no
// district number.
uint32_t E(int32_t t, int32_t l, uint32_t kind, uint32_t n = 0) {
    return UiDistrictEntryData(t, l, kind, n);
}
constexpr uint32_t L = UI_DISTRICT_ENTRY_LANGUAGE, N = UI_DISTRICT_ENTRY_NUMBER;
// The dialog entry names no place, so it uses the none values 7 and 18. With the packing checked
// at the end of the file this gives 0x07122000: 07, then 12 for 18, then kind 2, then number 000.
const uint32_t MORE = UiDistrictEntryData(7, 18, UI_DISTRICT_ENTRY_DIALOG, 0);

// Builds the bytes of a counts message: the payload header, then 16 words with the error in word
// 0, the mission in word 2, the territory in word 3 and the counts from word 5 on, by language. A
// count for language 3 lands in word 8. The language must be 10 or less, or the write runs past
// the array.
std::vector<uint8_t> CountsAnswer(uint32_t mission, int32_t territory, uint32_t language,
                                  uint32_t count, uint32_t error) {
    uint32_t words[16] = {error, 0, mission, uint32_t(territory)};
    words[5 + language] = count;
    // The size given in the header covers the 16 words alone, not the header itself.
    const EventAppMsgPayload app{GC_APP_MSG_DISTRICT_COUNTS, 0, sizeof(words)};
    std::vector<uint8_t> bytes(sizeof(app) + sizeof(words));
    memcpy(bytes.data(), &app, sizeof(app));
    memcpy(bytes.data() + sizeof(app), words, sizeof(words));
    return bytes;
}

// The base fixture brings the parent frame. This one adds an owner below it, so that notifications
// from the chooser arrive at OwnerProc.
class UiCtlDistrictTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_game = Game{};
        s_now = 1000;
        s_queries.clear();
        s_chosen.clear();
        s_travel.clear();
        s_dialogNotes.clear();
        m_sys = UiSysDefaults();
        // Event registration is stubbed out; Answer hands its message straight to
        // DistrictCountsOnAppMsg instead. m_sys is a member, so the table outlives the install and
        // lasts until TearDown puts the defaults back.
        m_sys.EventRegisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
        m_sys.EventUnregisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
        UiSysInstall(&m_sys);
        UiCtlDistrictInstall(&s_procs);
        DistrictCountsInstall(&s_countProcs);
        // Must follow both installs, so that the counts service starts with the fake clock and
        // queries in place.
        DistrictCountsCreate();
        m_owner = FrameCreate(m_parent, 0, 50, OwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, Coord2f{0, 0}, Coord2f{400, 300});
        // The travel request is a registered message rather than a notification, so the owner
        // signs up for it here to have it reach OwnerProc.
        FrameRegisterMsg(m_owner, UI_MSG_TRAVEL_DISTRICT);
    }
    void TearDown() override {
        // The owner goes first, while the counts service and the fake procs are still there for
        // the frames being closed. The null installs then put the real services back for later
        // tests.
        FrameDestroy(m_owner);
        DistrictCountsDestroy();
        DistrictCountsInstall(nullptr);
        UiCtlDistrictInstall(nullptr);
        UiSysInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Counts that a test wants in the first list must be answered before this call, because the
    // set message fills the list. The child number is fixed at 1, so a test that needs several
    // choosers destroys one before making the next.
    uint32_t Chooser(uint32_t styles, const UiDistrict& current) {
        const uint32_t id = FrameCreate(m_owner, styles, 1, UiCtlDistrictProc, nullptr, nullptr);
        FrameSetRect(id, Coord2f{0, 0}, Coord2f{200, 30});
        UiDistrict d = current;
        FrameSendMsg(id, UI_DISTRICT_MSG_SET, &d, nullptr);
        FrameLayoutRun();
        return id;
    }
    static uint32_t List(uint32_t chooser) {
        return FrameGetChild(chooser, UI_DISTRICT_CHILD_LIST);
    }
    // Keeps the list's own order, so comparing the result checks the order of the entries as well
    // as their presence.
    static std::vector<uint32_t> Entries(uint32_t list) {
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            data.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return data;
    }
    static uint32_t Selected(uint32_t list) {
        return CtlDropListGetItemData(list, CtlDropListGetSelection(list));
    }
    // The player picks the entry with the data from the chooser's list.
    static void Pick(uint32_t chooser, uint32_t data) {
        // Looks up the position of the data and sends it as the selection notification does,
        // without touching the list's own selection. What the list shows afterwards is therefore
        // the chooser's doing. A missing entry fails the test but returns from this helper alone;
        // the test itself goes on.
        const uint32_t list = List(chooser);
        const std::vector<uint32_t> entries = Entries(list);
        const auto it = std::find(entries.begin(), entries.end(), data);
        ASSERT_NE(it, entries.end()) << std::hex << data;
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION,
                          reinterpret_cast<void*>(intptr_t(it - entries.begin())), nullptr);
    }
    static void Answer(uint32_t mission, int32_t territory, uint32_t language, uint32_t count,
                       uint32_t error = 0) {
        // The handler is called directly, so the chooser's reaction can be checked on the next
        // line. A nonzero error stands for a query that failed, whatever count comes with it.
        const std::vector<uint8_t> bytes = CountsAnswer(mission, territory, language, count, error);
        int stop = 0;
        const EventHdr hdr{0, EVENT_APP_MSG, uint32_t(bytes.size()), &stop, nullptr};
        DistrictCountsOnAppMsg(&hdr, bytes.data());
    }
    static void Broadcast(uint32_t msg, uintptr_t word) {
        // Receivers get a pointer to an array of words, not the value itself, hence the
        // one-element array.
        uintptr_t words[] = {word};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    UiSysProcs m_sys{};
    uint32_t m_owner = 0;
};

TEST_F(UiCtlDistrictTest, ListOffersTheDistrictsLanguagesAndOtherChoices) {
    struct Case {
        const char* name;
        Game game;
        UiDistrict current;
        uint32_t countLanguage, count; // a count of 0 is not answered
        std::vector<uint32_t> entries;
        uint32_t selected;
    };
    Game home2{};
    home2.home = 2;
    home2.textLanguage = 4;
    Game home5{};
    home5.home = 5;
    Game lastVisited{};
    lastVisited.prefTerritory = 2;
    lastVisited.prefLanguage = 3;
    // Same home and text language as home2, but territory 5 was visited last. That is not offered
    // from here, so the expected entry falls back to home: (2, 4).
    Game lastInvalid = home2;
    lastInvalid.prefTerritory = 5;
    Game international{};
    international.missionType = 19;
    // Expected order: the current territory and language, its numbers, other languages, other
    // places, then the dialog entry. With a count of 3 and current district 5 the numbers are 1,
    // 2, 3 and 5; 4 is left out. An unknown count gives district 1. In the last case the count of
    // 4 belongs to language 0, so the list for language 15 still has just district 1.
    const Case cases[] = {
        {"no counts known: district 1 only",
         {},
         {100, 0, 0, 1},
         0,
         0,
         {E(0, 0, L), E(0, 0, N, 1), E(-2, 0, L), MORE},
         E(0, 0, N, 1)},
        {"any district selects the language entry",
         {},
         {100, 0, 0, 0},
         0,
         0,
         {E(0, 0, L), E(0, 0, N, 1), E(-2, 0, L), MORE},
         E(0, 0, L)},
        {"no district number",
         {},
         {100, 0, 0, UI_DISTRICT_INSTANCE_NONE},
         0,
         0,
         {E(0, 0, L), E(0, 0, N, 1), E(-2, 0, L), MORE},
         E(0, 0, L)},
        {"a number above the count is still listed",
         {},
         {100, 0, 0, 5},
         0,
         3,
         {E(0, 0, L), E(0, 0, N, 1), E(0, 0, N, 2), E(0, 0, N, 3), E(0, 0, N, 5), E(-2, 0, L),
          MORE},
         E(0, 0, N, 5)},
        {"other district languages: English and the text language",
         home2,
         {100, 2, 3, 1},
         0,
         0,
         {E(2, 3, L), E(2, 3, N, 1), E(2, 0, L), E(2, 4, L), E(-2, 0, L), MORE},
         E(2, 3, N, 1)},
        {"home territory 5 at home: nothing else",
         home5,
         {100, 5, 0, 1},
         0,
         0,
         {E(5, 0, L), E(5, 0, N, 1)},
         E(5, 0, N, 1)},
        {"international: the last visited territory",
         lastVisited,
         {100, -2, 0, 1},
         0,
         0,
         {E(-2, 0, L), E(-2, 0, N, 1), E(2, 3, L), MORE},
         E(-2, 0, N, 1)},
        {"international: home with the text language",
         lastInvalid,
         {100, -2, 0, 1},
         0,
         0,
         {E(-2, 0, L), E(-2, 0, N, 1), E(2, 4, L), MORE},
         E(-2, 0, N, 1)},
        {"an international mission offers no other place",
         international,
         {100, -2, 0, 1},
         0,
         0,
         {E(-2, 0, L), E(-2, 0, N, 1)},
         E(-2, 0, N, 1)},
        {"a language without counts",
         {},
         {100, 0, 15, 1},
         0,
         4,
         {E(0, 15, L), E(0, 15, N, 1), E(0, 0, L), E(-2, 0, L), MORE},
         E(0, 15, N, 1)},
    };
    for (const Case& c : cases) {
        s_game = c.game;
        // Drops the counts of the case before, which would otherwise add numbers to a case that
        // expects none, as these cases share mission 100.
        DistrictCountsClear();
        if (c.count) {
            DistrictCountsRequest(c.current.mission, c.current.territory);
            Answer(c.current.mission, c.current.territory, c.countLanguage, c.count);
        }
        const uint32_t id = Chooser(0, c.current);
        EXPECT_EQ(Entries(List(id)), c.entries) << c.name;
        EXPECT_EQ(Selected(List(id)), c.selected) << c.name;
        EXPECT_TRUE(FrameIsEnabled(List(id))) << c.name;
        FrameDestroy(id);
    }
}

// A form line without a height takes the measured one: it must hold the list's skin and a
// line of text, or the list's text has no room.
TEST_F(UiCtlDistrictTest, MeasuresToShowItsListsLine) {
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one from 0u and the enum values.
    for (uint32_t styles : {0u, uint32_t(UI_DISTRICT_STYLE_FULL_WIDTH),
                            uint32_t(UI_DISTRICT_STYLE_TRAVEL)}) {
        const uint32_t id = Chooser(styles, {100, 0, 0, 1});
        const Coord2f size = FrameMeasure(id, Coord2f{300, 200});
        // A line between the list skin's top and bottom insets (9 and 11), not all there is.
        EXPECT_EQ(size.y, FrameGetTextHeight(List(id)) + 20) << styles;
        if (styles & UI_DISTRICT_STYLE_FULL_WIDTH)
            EXPECT_EQ(size.x, 300) << styles;
        else
            EXPECT_GT(size.x, 0) << styles;
        // Gives the control exactly what it asked for. Layout has to run before the client
        // rectangle is read, as that depends on the new size.
        FrameSetRect(id, Coord2f{0, 0}, size);
        FrameLayoutRun();
        const Rect2f client = FrameGetClientRect(List(id));
        EXPECT_GE(client.y1 - client.y0, FrameGetTextHeight(List(id))) << styles;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlDistrictTest, ChoosingTellsTheOwnerWithoutTheTravelStyle) {
    // Without a count of 2 the list would stop at district 1 and the first Pick would find no
    // entry for number 2.
    DistrictCountsRequest(100, 0);
    Answer(100, 0, 0, 2);
    const uint32_t id = Chooser(0, {100, 0, 0, 1});
    Pick(id, E(0, 0, N, 2));
    Pick(id, E(-2, 0, L));
    // A language entry is reported with number 0, any district, and the mission stays the one that
    // was set.
    EXPECT_EQ(s_chosen, (std::vector<UiDistrict>{{100, 0, 0, 2}, {100, -2, 0, 0}}));
    // The choice stays shown until the owner says otherwise.
    EXPECT_EQ(Selected(List(id)), E(-2, 0, L));
    EXPECT_TRUE(s_travel.empty());
}

TEST_F(UiCtlDistrictTest, TravelAsksFirstAndWaitsForTheOutcome) {
    const uint32_t id = Chooser(UI_DISTRICT_STYLE_TRAVEL, {100, 0, 0, 1});
    // The district the player is in: nothing happens.
    Pick(id, E(0, 0, N, 1));
    EXPECT_EQ(FrameGetChild(id, UI_DISTRICT_CHILD_CONFIRMATION), 0u);
    // Another one: a confirmation, and the list waits.
    Pick(id, E(-2, 0, L));
    const uint32_t confirm = FrameGetChild(id, UI_DISTRICT_CHILD_CONFIRMATION);
    ASSERT_NE(confirm, 0u);
    // The game's message box: its buttons wear the game's look.
    EXPECT_TRUE(FrameHasClass(FrameGetChild(confirm, DLG_MSG_CHILD_YES), UiCtlBtnProc));
    EXPECT_FALSE(FrameIsEnabled(List(id)));
    // Notification 11 accepts the confirmation; 9, further down, declines it. Accepting sends the
    // travel request, but the list stays disabled because the wait for the travel takes over from
    // the wait for the confirmation.
    FrameNotifyParent(confirm, 11, nullptr, nullptr);
    EXPECT_EQ(s_travel, (std::vector<UiDistrict>{{100, -2, 0, 0}}));
    EXPECT_FALSE(FrameIsEnabled(List(id)));
    // Only the end of a travel attempt gives the list back, with the current district.
    struct Step {
        uint32_t msg;
        uintptr_t word;
        bool enabled;
    };
    // The same message reports both the start and the end of an attempt: word 1 keeps the list
    // waiting, word 0 releases it.
    const Step steps[] = {
        {0x1000012E, 1, false},
        {0x1000012E, 0, true},
    };
    for (const Step& s : steps) {
        Broadcast(s.msg, s.word);
        EXPECT_EQ(FrameIsEnabled(List(id)), s.enabled) << std::hex << s.msg << " " << s.word;
    }
    EXPECT_EQ(Selected(List(id)), E(0, 0, N, 1));
    // Declining the confirmation shows the current district again.
    for (uint32_t ended : {0x10000171u, 0x10000117u}) {
        Pick(id, E(-2, 0, L));
        FrameNotifyParent(FrameGetChild(id, UI_DISTRICT_CHILD_CONFIRMATION), 11, nullptr, nullptr);
        Broadcast(ended, 5);
        EXPECT_TRUE(FrameIsEnabled(List(id))) << std::hex << ended;
    }
    Pick(id, E(-2, 0, L));
    FrameNotifyParent(FrameGetChild(id, UI_DISTRICT_CHILD_CONFIRMATION), 9, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(List(id)));
    EXPECT_EQ(Selected(List(id)), E(0, 0, N, 1));
    // One travel from the first confirmation and two from the loop. The declined one adds none.
    EXPECT_EQ(s_travel.size(), 3u);
}

TEST_F(UiCtlDistrictTest, OpeningAsksForCountsThatAreMissingOrStale) {
    const uint32_t id = Chooser(0, {100, 0, 0, 1});
    const uint32_t list = List(id);
    // The list reports that it opened, but its counts are missing, so the chooser asks for them,
    // closes the list and disables it until the answer comes.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_EQ(s_queries.size(), 1u);
    EXPECT_FALSE(FrameIsEnabled(list));
    EXPECT_FALSE(CtlDropListIsOpen(list));
    // Counts for another map change nothing.
    DistrictCountsRequest(101, 0);
    Answer(101, 0, 0, 3);
    EXPECT_FALSE(FrameIsEnabled(list));
    Answer(100, 0, 0, 3);
    EXPECT_TRUE(FrameIsEnabled(list));
    // The chooser opens the list again by itself once the answer is in, so the player does not
    // have to click twice.
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(Entries(list).size(), 6u); // language entry, three numbers, international, more
    CtlDropListClose(list);
    // Fresh counts: opened at once without asking.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(s_queries.size(), 2u);
    CtlDropListClose(list);
    // After 31 seconds they are asked for again before the list opens.
    s_now += 31000;
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_EQ(s_queries.size(), 3u);
    EXPECT_FALSE(CtlDropListIsOpen(list));
}

TEST_F(UiCtlDistrictTest, AFailedCountsQueryOpensTheListAndIsAskedAgainNextTime) {
    const uint32_t id = Chooser(0, {100, 0, 0, 1});
    const uint32_t list = List(id);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    ASSERT_EQ(s_queries.size(), 1u);
    // The count of 3 comes with an error and must be ignored: the list falls back to district 1.
    // It still opens, so a failed query does not leave the player with a disabled list.
    Answer(100, 0, 0, 3, 1); // the server could not answer
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(Entries(list).size(), 4u); // language entry, district 1, international, more
    CtlDropListClose(list);
    // The next opening asks again instead of trusting an answer that never came.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_EQ(s_queries.size(), 2u);
    EXPECT_FALSE(CtlDropListIsOpen(list));
    Answer(100, 0, 0, 3);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(Entries(list).size(), 6u);
}

TEST_F(UiCtlDistrictTest, DialogFillsItsListsAndReportsTheSelection) {
    s_game.home = 2;
    s_game.textLanguage = 4;
    const uint32_t id = Chooser(0, {100, 2, 3, 1});
    Pick(id, MORE);
    const uint32_t dlg = FrameGetChild(id, UI_DISTRICT_CHILD_SELECTION_DIALOG);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(FrameTestStyles(dlg, 0x20)); // asked for by the dialog as its base's style
    EXPECT_FALSE(FrameIsEnabled(List(id)));
    const uint32_t regions = FrameGetChild(dlg, UI_DISTRICT_DLG_CHILD_REGIONS);
    const uint32_t languages = FrameGetChild(dlg, UI_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t districts = FrameGetChild(dlg, UI_DISTRICT_DLG_CHILD_DISTRICTS);
    // Regions 1 and 2, of territories 6 and 5, are left out for a player whose home is 2. The
    // selected region 4 is the one of territory 2.
    EXPECT_EQ(Entries(regions), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(Selected(regions), 4u);
    EXPECT_EQ(Entries(languages), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(Selected(languages), 3u);
    // No counts are known, so the choices are 0 for any district and 1. The dialog starts at 0
    // even though the chooser was set to number 1.
    EXPECT_EQ(Entries(districts), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Selected(districts), 0u);
    // The region of territories 1, 3 and 4 offers their languages; a change is previewed.
    CtlDropListSetSelection(regions, 2);
    FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(Entries(languages), (std::vector<uint32_t>{1, 6, 8}));
    EXPECT_EQ(Selected(List(id)), E(1, 0, L));
    // International: one language entry, hidden.
    CtlDropListSetSelection(regions, 3);
    FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(3), nullptr);
    EXPECT_EQ(Entries(languages), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(FrameIsShown(languages));
    EXPECT_FALSE(FrameIsEnabled(languages)); // a single entry
    // Confirming tells the owner and closes the dialog.
    FrameNotifyParent(FrameGetChild(dlg, UI_DISTRICT_DLG_CHILD_CONFIRM), CTLBTN_NOTIFY_CLICK,
                      nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(id, UI_DISTRICT_CHILD_SELECTION_DIALOG), 0u);
    // A single entry: the earlier region changes were previewed in the chooser's list but not
    // reported to the owner.
    EXPECT_EQ(s_chosen, (std::vector<UiDistrict>{{100, -2, 0, 0}}));
    EXPECT_TRUE(FrameIsEnabled(List(id)));
}

TEST_F(UiCtlDistrictTest, RegionsAndTerritoriesMapBothWays) {
    struct Case {
        int32_t territory;
        uint32_t region;
        int32_t language; // the language that leads back to the territory
        int32_t shown;    // the territory's label language for district language 9
    };
    // Region 3 holds three territories, so the language decides: 1 gives territory 1, 6 gives 3
    // and 8 gives 4. In the last column territories 0, 2 and -2 keep the district language 9,
    // while the others replace it with their own.
    const Case cases[] = {
        {0, 0, 0, 9}, {6, 1, 7, 7}, {5, 2, 7, 7}, {1, 3, 1, 1},
        {3, 3, 6, 6}, {4, 3, 8, 8}, {2, 4, 9, 9}, {-2, 5, 0, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiDistrictRegionOf(c.territory), c.region) << c.territory;
        EXPECT_EQ(UiDistrictTerritoryOf(c.region, c.language), c.territory) << c.territory;
        EXPECT_EQ(UiDistrictTerritoryLanguage(c.territory, 9), c.shown) << c.territory;
    }
    EXPECT_EQ(UiDistrictRegionOf(7), UI_DISTRICT_REGION_NONE);
    // Region 3 exists, but no territory in it uses language 0. Both parts must fit, and a missing
    // region or language gives none as well.
    EXPECT_EQ(UiDistrictTerritoryOf(3, 0), UI_DISTRICT_TERRITORY_NONE);
    EXPECT_EQ(UiDistrictTerritoryOf(UI_DISTRICT_REGION_NONE, 0), UI_DISTRICT_TERRITORY_NONE);
    EXPECT_EQ(UiDistrictTerritoryOf(0, UI_DISTRICT_LANGUAGE_NONE), UI_DISTRICT_TERRITORY_NONE);
    // The packed word from the top: -2 as byte FE, 18 as byte 12, kind 3 as one hex digit and the
    // low twelve bits of the number, 345. The higher digits of 0x12345 are cut off and do not
    // spill into the kind or the language.
    EXPECT_EQ(UiDistrictEntryData(-2, 18, 3, 0x12345), 0xFE123345u);
}

} // namespace uidistricttest
} // namespace
