#include "ui/game/screen/gmview.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "gr/xform.h"
#include "net/cli/gcaccount.h"
#include "sound/snd_local.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "game/cinematic/cicliapi.h"
#include "game/mission/mscliclock.h"
#include "game/chat/chat.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/items/gmbundle.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/party/gmselectmission.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptobserve.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmview_test_util.h"
#include "ui/game/skills/uiicon.h"
#include "ui/ui_local.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The world and services the game screen sees, and what it told them.
struct View {
    static inline GmViewMission mission;
    static inline uint32_t observer = 0;
    static inline std::map<uint32_t, uint32_t> flags;     // flag preferences
    static inline std::map<uint32_t, PrefWindow> windows; // window preferences
    static inline std::set<uint32_t> params;              // command-line flags
    static inline std::set<uint32_t> startMenuItems;
    static inline std::set<uint32_t> pinnedIcons;
    static inline bool hasParty = true;
    static inline bool auxiliaryBag = false;
    static inline uint32_t teams = 0;
    static inline bool camera = true;
    static inline std::vector<uint32_t> highlight, highlight2;
    static inline std::vector<std::string> calls;
    static inline std::vector<std::u16string> logs;

    static void Reset() {
        mission = {};
        mission.missionId = 55;
        mission.mapKind = MISSION_MAP_GAME;
        mission.territory = 2;
        mission.language = 1;
        observer = 0;
        flags.clear();
        windows.clear();
        params.clear();
        startMenuItems.clear();
        pinnedIcons.clear();
        hasParty = true;
        auxiliaryBag = false;
        teams = 0;
        camera = true;
        highlight.clear();
        highlight2.clear();
        calls.clear();
        logs.clear();
    }
    static void Log(uint32_t, const char16_t* text) { logs.push_back(text); }
};

GmViewSvcProcs MakeSvc() {
    GmViewSvcProcs s = GmViewSvc();
    s.GetMission = [](GmViewMission* out) { *out = View::mission; };
    s.IsObserver = [] { return View::observer; };
    s.PrefGetFlag = [](uint32_t p) { return View::flags.count(p) ? View::flags[p] : 0u; };
    s.PrefGetWindow = [](uint32_t p, PrefWindow* w) {
        *w = View::windows.count(p) ? View::windows[p] : PrefWindow{PREF_WINDOW_VISIBLE, 0, 0, 0, 0};
    };
    s.PrefSetFlag = [](uint32_t p, uint32_t v) { View::flags[p] = v; };
    s.ParamGetFlag = [](uint32_t f) { return uint32_t(View::params.count(f)); };
    s.HasParty = [](bool) { return View::hasParty; };
    s.HasAuxiliaryBag = [] { return View::auxiliaryBag; };
    s.ControlledAgent = [] { return 42u; };
    s.AvSetHighlightMode = [](uint32_t m) { View::highlight.push_back(m); };
    s.AvSetHighlightMode2 = [](uint32_t m) { View::highlight2.push_back(m); };
    s.GmCamUpdate = [](float, Coord3f* eye, Coord3f* target, float* fov) {
        if (!View::camera)
            return false;
        *eye = {100, 0, -100};
        *target = {0, 0, 0};
        *fov = 1.0f;
        return true;
    };
    s.SndSetListener = [](const Coord3f&, const Coord3f&) { View::calls.push_back("Listener"); };
    s.AvSetCameraRay = [](const Coord3f& eye, const Coord3f& target) {
        View::calls.push_back(UiRec::N("Ray", uint32_t(eye.x), uint32_t(-eye.z), uint32_t(target.x)));
    };
    s.RandomUnsigned = [] { return 0xabcdu; };
    s.GmStartMenuIsItemAvailable = [](uint32_t i) { return View::startMenuItems.count(i) > 0; };
    s.GmStartMenuIsIconPlaced = [](uint32_t i) { return View::pinnedIcons.count(i) > 0; };
    s.SndPlay = [](uint32_t file, uint32_t) { View::calls.push_back(UiRec::N("SndPlay", file)); };
    s.PostProcApply = [](const CArray<HANDLE>&, bool, uint32_t) {
        View::calls.push_back("PostProc");
    };
    s.GmMatchShow = [](uint32_t) { View::calls.push_back("MatchShow"); };
    s.GmMapLabelShow = [](uint32_t) { View::calls.push_back("MapLabel"); };
    s.GuildCliGetAllianceValue = [](uint32_t which) { return 10 + which; };
    s.CommCliDisplayCoded = [](uint32_t channel, const char16_t*) {
        View::calls.push_back(UiRec::N("Chat", channel));
    };
    s.HelpSetMission = [](uint32_t m, uint32_t k) { View::calls.push_back(UiRec::N("Help", m, k)); };
    s.MissionCliEnumTeams = [] { return View::teams; };
    s.MissionCliGetTeamCount = [] { return View::teams; };
    s.ModelAdvanceTime = [](float) {};
    s.ModelViewSet = [](const Coord3f&, const Coord3f&) {};
    return s;
}

int PanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        View::calls.push_back(UiRec::N("Create", FrameGetCode(hdr->frameId)));
    return FrameCallBaseProc(hdr, p1, p2);
}

GmViewPanelProcs AllPanels() {
    GmViewPanelProcs p = {};
    for (FrameProc& proc : p.procs)
        proc = PanelProc;
    return p;
}

class GmViewTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        View::Reset();
        m_svc = MakeSvc();
        GmViewSvcInstall(&m_svc);
        m_panels = AllPanels();
        GmViewPanelsInstall(&m_panels);
        LogAddHandler(View::Log);
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    }
    void TearDown() override {
        if (FrameIsValid(m_root)) {
            gmviewtest::ShowAllControls(m_root);
            FrameDestroy(m_root);
        }
        LogRemoveHandler(View::Log);
        GmViewPanelsInstall(nullptr);
        GmViewSvcInstall(nullptr);
        UiInteractiveTest::TearDown();
    }
    uint32_t Create(uintptr_t connect = 0) {
        m_view = FrameCreate(m_root, 0x80, UI_GAME_CHILD_GAME_VIEW, GmViewProc,
                             reinterpret_cast<void*>(connect), u"GmView");
        return m_view;
    }
    std::set<uint32_t> Children(uint32_t first = 0, uint32_t last = CONTROL_DIRECTLY_MAPPED_TERM) {
        std::set<uint32_t> codes;
        for (uint32_t code = first; code < last; ++code)
            if (FrameGetChild(m_view, code))
                codes.insert(code);
        return codes;
    }
    void Send(uint32_t msg, void* p1) { IFrameSend(IFrameFromId(m_view), msg, p1, nullptr); }
    bool Shown(uint32_t code) { return FrameIsShown(FrameGetChild(m_view, code)); }
    uint32_t WorldMap() { return FrameGetChild(m_view, GMVIEW_CHILD_WORLD_MAP); }

    GmViewSvcProcs m_svc;
    GmViewPanelProcs m_panels;
    uint32_t m_root = 0, m_view = 0;
};

TEST_F(GmViewTest, TheUiStateMachineMakesThisScreen) {
    EXPECT_EQ(UiScreens().gameView, GmViewProc);
}

TEST_F(GmViewTest, HeadsUpPanelsFollowTheModeAndTheMap) {
    const std::set<uint32_t> always = {94, 12, 14, 77, 15, 85, 96, 102, 110, 111, 1};
    const std::set<uint32_t> playing = {92, 93, 11, 13, 75, 95, 79, 84, 101, 104, 103, 108, 109,
                                        112};
    struct Case {
        const char* what;
        uint32_t observer, mapKind, type;
        int32_t district;
        bool perf;
        std::set<uint32_t> extra, missing;
    };
    const Case cases[] = {
        {"game map", 0, MISSION_MAP_GAME, 2, 0, false, {113}, {}},
        {"game map of kind 5", 0, MISSION_MAP_GAME, 5, 0, false, {}, {}},
        {"outpost of kind 5 with a district", 0, MISSION_MAP_OUTPOST, 5, 3, false, {113, 76}, {}},
        {"game map with a district", 0, MISSION_MAP_GAME, 2, 3, true, {113, 7}, {}},
        {"observing", 1, MISSION_MAP_GAME, 2, 0, false, {86, 88}, playing},
    };
    for (const Case& c : cases) {
        View::mission.mapKind = c.mapKind;
        View::mission.type = c.type;
        View::mission.district = c.district;
        View::observer = c.observer;
        View::params.clear();
        if (c.perf)
            View::params.insert(22);
        Create();
        std::set<uint32_t> want = always;
        want.insert(c.extra.begin(), c.extra.end());
        if (!c.observer)
            want.insert(playing.begin(), playing.end());
        EXPECT_EQ(Children(), want) << c.what;
        GmViewCustomization custom;
        GmViewGetCustomization(m_view, &custom);
        EXPECT_EQ(custom.codeCount, c.observer ? 9u : 26u) << c.what;
        EXPECT_EQ(custom.firstFreeCode, 135u);
        FrameDestroy(m_view);
    }
}

// Items handed over wait in the auxiliary bag: its window opens in an outpost only.
TEST_F(GmViewTest, TheAuxiliaryBagOpensInAnOutpost) {
    const uint32_t window = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_INV_AUXILIARY;
    const struct {
        uint32_t mapKind;
        bool bag, shown;
    } cases[] = {{MISSION_MAP_OUTPOST, true, true},
                 {MISSION_MAP_OUTPOST, false, false},
                 {MISSION_MAP_GAME, true, false}};
    for (const auto& c : cases) {
        View::mission.mapKind = c.mapKind;
        View::auxiliaryBag = c.bag;
        Create();
        EXPECT_EQ(FrameGetChild(m_view, window) != 0, c.shown) << c.mapKind << " " << c.bag;
        FrameDestroy(m_view);
    }
}

// The screen is made on entering a map, before the game gives the player an inventory: then
// there is no auxiliary bag, and the item client is not asked for one.
TEST_F(GmViewTest, NoAuxiliaryBagBeforeThePlayerHasAnInventory) {
    GmViewSvcInstall(nullptr);
    View::logs.clear();
    EXPECT_FALSE(GmViewSvc().HasAuxiliaryBag());
    for (const std::u16string& line : View::logs)
        ADD_FAILURE() << std::string(line.begin(), line.end());
    GmViewSvcInstall(&m_svc);
}

// The party window asks for the select-mission dialog; while observing, closing the party
// window hides it by its own bit, and once no party window or frame is shown the preference
// to show them is cleared.
TEST_F(GmViewTest, ThePartyWindowsNotifiesReachTheScreen) {
    Create();
    GmViewShowPartyWindow(m_view, true);
    const uint32_t party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
    ASSERT_NE(party, 0u);
    PartyInfo list = {};
    UiMsgPartyInfo create = {&list};
    FrameNotify n = {party, CONTROL_PARTY_MAIN, 8, &create, nullptr};
    Send(FRAME_MSG_NOTIFY, &n);
    EXPECT_NE(FrameGetChild(m_view, GMVIEW_CHILD_SELECT_MISSION), 0u);
    n.notifyId = 6; // playing: a close is the window's own business
    Send(FRAME_MSG_NOTIFY, &n);
    EXPECT_TRUE(Shown(CONTROL_PARTY_MAIN));
    FrameDestroy(m_view);

    View::observer = 1;
    View::flags[36] = 1;
    Create();
    GmViewShowPartyWindow(m_view, true);
    const uint32_t watched = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
    ASSERT_NE(watched, 0u);
    const uint32_t spawned =
        FrameCreate(m_view, 0, CONTROL_PARTY_SPAWNED, PanelProc, nullptr, nullptr);
    FrameNotify closed = {watched, CONTROL_PARTY_MAIN, 6, nullptr, nullptr};
    Send(FRAME_MSG_NOTIFY, &closed);
    EXPECT_FALSE(Shown(CONTROL_PARTY_MAIN));
    EXPECT_EQ(View::flags[36], 1u) << "a party frame is still shown";
    closed = {spawned, CONTROL_PARTY_SPAWNED, 6, nullptr, nullptr};
    Send(FRAME_MSG_NOTIFY, &closed);
    EXPECT_EQ(View::flags[36], 0u);
    // The hide bit keeps a party window made again hidden.
    GmViewShowPartyWindow(m_view, false);
    GmViewShowPartyWindow(m_view, true);
    EXPECT_FALSE(Shown(CONTROL_PARTY_MAIN));
    FrameDestroy(m_view);
}

// The party windows' stand-in: records the party each is asked to show.
int SelectRecordingPartyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == PARTY_WINDOW_MSG_SELECT_PARTY)
        View::calls.push_back(UiRec::N("Select", FrameGetCode(hdr->frameId),
                                       uint32_t(reinterpret_cast<uintptr_t>(p1))));
    return PanelProc(hdr, p1, p2);
}

// An observer's party window asks for more party frames with its menu button: one per team at
// most, opened on the selected party, standing on the button; a closed frame makes room again.
TEST_F(GmViewTest, AnObserverSpawnsOnePartyFramePerTeam) {
    m_panels.procs[GMVIEW_PANEL_PARTY_WINDOW] = SelectRecordingPartyProc;
    GmViewPanelsInstall(&m_panels);
    const auto spawnedFrames = [&] {
        std::vector<uint32_t> out;
        for (uint32_t c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(m_view, FRAME_REL_NEXT_CHILD, c))
            if (FrameGetCode(c) == CONTROL_PARTY_SPAWNED)
                out.push_back(c);
        return out;
    };
    const auto selects = [] {
        std::vector<std::string> out;
        for (const std::string& c : View::calls)
            if (c.rfind("Select", 0) == 0)
                out.push_back(c);
        return out;
    };
    View::teams = 2;

    // Playing: the notify means nothing.
    Create();
    GmViewShowPartyWindow(m_view, true);
    uint32_t party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
    ASSERT_NE(party, 0u);
    PtObserveMenuRect menu = {10, 20, 30, 40, 42};
    FrameNotify n = {party, CONTROL_PARTY_MAIN, 7, &menu, nullptr};
    Send(FRAME_MSG_NOTIFY, &n);
    EXPECT_TRUE(spawnedFrames().empty());
    FrameDestroy(m_view);

    View::observer = 1;
    View::calls.clear();
    Create();
    GmViewShowPartyWindow(m_view, true);
    party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
    ASSERT_NE(party, 0u);
    n.frameId = party;
    FrameNotify none = {party, CONTROL_PARTY_MAIN, 7, nullptr, nullptr};
    Send(FRAME_MSG_NOTIFY, &none);
    EXPECT_TRUE(spawnedFrames().empty()) << "no menu record";
    for (int i = 0; i < 3; ++i)
        Send(FRAME_MSG_NOTIFY, &n);
    std::vector<uint32_t> spawned = spawnedFrames();
    ASSERT_EQ(spawned.size(), 2u) << "two teams";
    EXPECT_EQ(selects(), (std::vector<std::string>{"Select(134,42)", "Select(134,42)"}));
    // Its bottom centre stands on the button's centre, in the screen's coordinates.
    const Coord2f centre = FrameConvertPoint(party, Coord2f{20, 30}, m_view);
    FramePosition pos = {};
    FrameGetPosition(spawned[0], &pos);
    EXPECT_EQ(pos.anchorFlags, uint32_t(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM));
    EXPECT_FLOAT_EQ((pos.left + pos.right) * 0.5f, centre.x);
    EXPECT_FLOAT_EQ(pos.bottom, centre.y);

    // A spawned frame asks for nothing; a closed one leaves room for another.
    FrameNotify fromSpawned = {spawned[0], CONTROL_PARTY_SPAWNED, 7, &menu, nullptr};
    Send(FRAME_MSG_NOTIFY, &fromSpawned);
    EXPECT_EQ(spawnedFrames().size(), 2u);
    FrameNotify closed = {spawned[0], CONTROL_PARTY_SPAWNED, 6, nullptr, nullptr};
    Send(FRAME_MSG_NOTIFY, &closed);
    FrameDestroy(spawned[0]);
    Send(FRAME_MSG_NOTIFY, &n);
    EXPECT_EQ(spawnedFrames().size(), 2u);
    FrameDestroy(m_view);
}

TEST_F(GmViewTest, StartMenuIconsAndTheTradeButton) {
    // An icon needs both: an item this mode allows, and one the player pinned.
    View::startMenuItems = {0, 5, 9, 16};
    View::pinnedIcons = {0, 3, 5, 16};
    Create();
    EXPECT_EQ(Children(114, 131), (std::set<uint32_t>{114, 119, 130}));
    // Made from the last item down.
    const auto first = std::find(View::calls.begin(), View::calls.end(), "Create(130)");
    const auto last = std::find(View::calls.begin(), View::calls.end(), "Create(114)");
    EXPECT_LT(first, last);
    // The trade button waits hidden for a trade partner.
    EXPECT_FALSE(Shown(112));
    EXPECT_EQ(GmViewGetHideMask(112), 1u);
    GmViewSetControlHidden(m_view, 112, true, SHOW_TYPE_SINGLE);
    EXPECT_TRUE(Shown(112));
}

TEST_F(GmViewTest, AControlIsShownOnlyWhenNoShowTypeHidesIt) {
    Create();
    struct Step {
        uint32_t showType;
        bool shown;
        uint8_t mask;
    };
    const Step steps[] = {
        {SHOW_TYPE_CINEMATIC, false, 0x2}, {SHOW_TYPE_CUSTOMIZE, false, 0xa},
        {SHOW_TYPE_CINEMATIC, true, 0x8},  {SHOW_TYPE_CINEMATIC, true, 0x8},
        {SHOW_TYPE_CUSTOMIZE, true, 0x0},  {SHOW_TYPE_SINGLE, false, 0x1},
    };
    for (const Step& s : steps) {
        GmViewSetControlHidden(m_view, GMVIEW_CHILD_COMPASS, s.shown, s.showType);
        EXPECT_EQ(GmViewGetHideMask(GMVIEW_CHILD_COMPASS), s.mask);
        EXPECT_EQ(Shown(GMVIEW_CHILD_COMPASS), s.mask == 0);
    }
    // A code without a child keeps its mask for the child made later.
    GmViewSetControlHidden(m_view, 50, false, SHOW_TYPE_WORLD_MAP);
    EXPECT_EQ(GmViewGetHideMask(50), 0x4);
}

TEST_F(GmViewTest, CustomisationPlacesPanelsAndHidesThoseThePlayerHid) {
    View::windows[7] = {PREF_WINDOW_FORM | PREF_WINDOW_RIGHT, 10, 20, 30, 40}; // compass, hidden
    View::windows[3] = {0, 0, 0, 0, 0};                                         // bundle: always
    Create();
    EXPECT_FALSE(Shown(GMVIEW_CHILD_COMPASS));
    EXPECT_EQ(GmViewGetHideMask(GMVIEW_CHILD_COMPASS), 1u << SHOW_TYPE_CUSTOMIZE);
    EXPECT_TRUE(Shown(GMVIEW_CHILD_BUNDLE));
    FramePosition pos;
    FrameGetPosition(FrameGetChild(m_view, GMVIEW_CHILD_COMPASS), &pos);
    EXPECT_EQ(pos.anchorFlags, 0x1u | 0x8u);
    // Each edge keeps its own value: the bottom stays the bottom, the top the top.
    EXPECT_EQ(pos.left, 10);
    EXPECT_EQ(pos.bottom, 20);
    EXPECT_EQ(pos.right, 30);
    EXPECT_EQ(pos.top, 40);
    // And it is where the stored preference puts any other window.
    FramePosition expected = {};
    PrefGetWindowPosition(&View::windows[7], &expected);
    EXPECT_EQ(std::memcmp(&pos, &expected, sizeof(pos)), 0);
    View::windows[7].flags |= PREF_WINDOW_VISIBLE;
    GmViewApplyCustomization(m_view, 2);
    EXPECT_TRUE(Shown(GMVIEW_CHILD_COMPASS));
}

TEST_F(GmViewTest, EnteringIntoACinematicHidesTheInterface) {
    struct Case {
        uintptr_t connect;
        uint32_t flagsSet, flagsClear;
        bool chatShown, cinematicShown;
    };
    const Case cases[] = {
        {0, 0, 0x40020, true, true},
        {1, 0x40020, 0, false, true},
    };
    for (const Case& c : cases) {
        Create(c.connect);
        EXPECT_EQ(GmViewGetFlags() & (c.flagsSet | c.flagsClear), c.flagsSet);
        EXPECT_EQ(Shown(12), c.chatShown);
        EXPECT_EQ(Shown(GMVIEW_CHILD_CINEMATIC), c.cinematicShown);
        EXPECT_EQ(FrameTestStyles(FrameGetChild(m_view, GMVIEW_CHILD_CINEMATIC), 0x1000),
                  c.connect ? 0x1000u : 0u);
        FrameDestroy(m_view);
    }
}

// What the screen announces as it opens, by map.
TEST_F(GmViewTest, OpeningAnnouncesTheMapTeamsAndAlliances) {
    struct Case {
        const char* what;
        uintptr_t connect;
        uint32_t mapKind, type, guildWord, teams;
        bool label, match;
        int alliances;
        bool help;
    };
    const Case cases[] = {
        {"team match", 0, MISSION_MAP_GAME, 3, 0, 2, true, true, 0, true},
        {"one team", 0, MISSION_MAP_GAME, 12, 0, 1, true, false, 0, true},
        {"into a cinematic", 1, MISSION_MAP_GAME, 16, 0, 2, false, false, 0, true},
        {"guild hall", 0, MISSION_MAP_OUTPOST, 4, 0, 0, false, false, 3, true},
        {"guild word", 0, MISSION_MAP_OUTPOST, 2, 7, 0, false, false, 3, true},
        {"outpost", 0, MISSION_MAP_OUTPOST, 3, 0, 2, true, false, 3, true},
        {"no help", 0, MISSION_MAP_GAME, 14, 0, 0, true, false, 0, false},
    };
    for (const Case& c : cases) {
        View::calls.clear();
        View::mission.mapKind = c.mapKind;
        View::mission.type = c.type;
        View::mission.guildWord = c.guildWord;
        View::teams = c.teams;
        Create(c.connect);
        EXPECT_EQ(std::count(View::calls.begin(), View::calls.end(), "MapLabel"), c.label)
            << c.what;
        EXPECT_EQ(std::count(View::calls.begin(), View::calls.end(), "MatchShow"), c.match)
            << c.what;
        EXPECT_EQ(std::count(View::calls.begin(), View::calls.end(),
                             UiRec::N("Help", 55, c.mapKind)),
                  c.help)
            << c.what;
        EXPECT_EQ(std::count(View::calls.begin(), View::calls.end(), "Chat(10)"), c.alliances)
            << c.what;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, HighlightsFollowThePreferencesAndTheMap) {
    struct Case {
        uint32_t mapKind, observer, prefA, prefB, prefView, missionFlags;
        uint32_t mode, mode2;
    };
    const Case cases[] = {
        {MISSION_MAP_GAME, 0, 0, 0, 0, 0, 0x404, 0},
        {MISSION_MAP_GAME, 0, 1, 0, 0, 0, 0x404, 0xa000693},
        {MISSION_MAP_GAME, 1, 1, 1, 0, 0, 0x404, 0x800269b},
        {MISSION_MAP_OUTPOST, 0, 1, 1, 0, 0, 0x404, 0x20006a1},
        {MISSION_MAP_GAME, 0, 0, 1, 1, 0x40000, 0xa00249f, 0x2008},
        {MISSION_MAP_GAME, 1, 0, 0, 1, 0x40000, 0x800249f, 0},
        {MISSION_MAP_OUTPOST, 0, 0, 0, 1, 0x40000, 0x404, 0},
        {MISSION_MAP_GAME, 0, 0, 0, 1, 0, 0x404, 0},
    };
    for (const Case& c : cases) {
        View::mission.mapKind = c.mapKind;
        View::mission.flags = c.missionFlags;
        View::observer = c.observer;
        View::flags = {{89, c.prefA}, {90, c.prefB}, {59, c.prefView}};
        View::highlight.clear();
        View::highlight2.clear();
        Create();
        ASSERT_FALSE(View::highlight.empty());
        ASSERT_FALSE(View::highlight2.empty());
        EXPECT_EQ(View::highlight.back(), c.mode) << &c - cases;
        EXPECT_EQ(View::highlight2.back(), c.mode2) << &c - cases;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, WorldMapOpensFadesInAndHidesThePanelsOnlyWhenFullyShown) {
    Create();
    GmViewToggleWorldMap(m_view);
    ASSERT_TRUE(WorldMap());
    EXPECT_EQ(FrameGetUserData(WorldMap()), GMVIEW_WORLD_MAP_OPENING);
    EXPECT_TRUE(Shown(12));
    // Closing while it opens stops the timer and never hides the interface.
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(WorldMap()), GMVIEW_WORLD_MAP_CLOSING);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(FrameGetUserData(WorldMap()), GMVIEW_WORLD_MAP_CLOSING);
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_WORLD_MAP_SHOWN, 0u);
    EXPECT_TRUE(Shown(12));
    // Opening again reuses the frame; the timer marks it fully shown.
    const uint32_t map = WorldMap();
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(WorldMap(), map);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(FrameGetUserData(map), GMVIEW_WORLD_MAP_SHOWN);
    EXPECT_NE(GmViewGetFlags() & GMVIEW_FLAG_WORLD_MAP_SHOWN, 0u);
    EXPECT_FALSE(Shown(12));
    EXPECT_TRUE(Shown(GMVIEW_CHILD_CINEMATIC)); // code 1 is outside the group
    // Showing a shown map changes nothing; hiding it gives the panels back.
    GmViewShowWorldMap(m_view, true);
    EXPECT_EQ(FrameGetUserData(map), GMVIEW_WORLD_MAP_SHOWN);
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(map), GMVIEW_WORLD_MAP_CLOSING);
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_WORLD_MAP_SHOWN, 0u);
    EXPECT_TRUE(Shown(12));
}

// The screen's post-processing is skipped while a cinematic hides the interface and while the
// world map covers the screen.
TEST_F(GmViewTest, PostProcessingRunsOnlyOverTheVisibleWorld) {
    auto render = [&] {
        View::calls.clear();
        Send(FRAME_MSG_RENDER, nullptr);
        return std::count(View::calls.begin(), View::calls.end(), "PostProc");
    };
    Create();
    EXPECT_EQ(render(), 1);
    GmViewShowWorldMap(m_view, true);
    EXPECT_EQ(render(), 1); // still fading in
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(render(), 0);
    GmViewSetControlHidden(m_view, GMVIEW_CHILD_WORLD_MAP, false, SHOW_TYPE_CINEMATIC);
    EXPECT_EQ(render(), 1); // the map is hidden: the world shows again
    FrameDestroy(m_view);
    Create(1);
    EXPECT_EQ(render(), 0);
}

TEST_F(GmViewTest, TheBuiltOwnersMakeThePanelsAndLogOnce) {
    GmViewPanelsInstall(nullptr);
    // The built chat window keeps its typed text in the chat service and asks the mission
    // service, which has no mission here, about the map.
    ChatInit();
    static const GmChatProcs chat = {
        .isObserver = [] { return false; },
        .getMap = [] { return uint32_t(MISSION_MAP_GAME); },
        .testChatRule = [] { return true; },
        .territory = [] { return 0u; },
        .getFlag = PrefGetFlag,
        .setFlag = PrefSetFlag,
        .getValue = PrefGetValue,
        .setValue = PrefSetValue,
        .sendChat = [](const char16_t*, uint32_t) {},
        .displayCoded = [](uint32_t, const char16_t*) {},
        .manualTarget = [] { return 0u; },
        .target = [] { return 0u; },
    };
    GmChatSetProcs(&chat);
    Create();
    // The chat, bundle indicator, compass, damage monitor, effect panels, mission panels,
    // cinematic overlay, start-menu bar, skill bar, skill monitor and warm-up, the player's
    // bars, the experience bar, the frame queues, the target frame, the trade button, the
    // weapon set bar, the clock and the download indicator.
    EXPECT_EQ(Children(), (std::set<uint32_t>{1, 11, 12, 13, 14, 15, 75, 77, 79, 84, 85, 92, 93,
                                              94, 95, 96, 101, 102, 103, 104, 108, 109, 110, 111,
                                              112, 113}));
    // The trade button is the game button, captioned and waiting hidden for a partner.
    const uint32_t trade = FrameGetChild(m_view, 112);
    EXPECT_TRUE(FrameHasClass(trade, UiCtlBtnProc));
    EXPECT_FALSE(FrameIsShown(trade));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, 11), GmBundleProc));
    GmViewShowPartyWindow(m_view, true);
    FrameDestroy(m_view);
    const size_t logged = View::logs.size();
    Create();
    EXPECT_EQ(View::logs.size(), logged);
    // The world map's owner is built: it is made even without a mission.
    GmViewToggleWorldMap(m_view);
    EXPECT_TRUE(WorldMap());
    FrameDestroy(m_view);
    GmChatSetProcs(nullptr);
    ChatTerm();
}

TEST_F(GmViewTest, PartyWindowNeedsAPartyAndTogglesByMode) {
    struct Case {
        const char* what;
        uint32_t observer, mapKind;
        bool hasParty;
        bool afterToggle, afterSecondToggle;
    };
    const Case cases[] = {
        {"game map", 0, MISSION_MAP_GAME, true, true, false},
        {"game map, no party", 0, MISSION_MAP_GAME, false, false, false},
        {"outpost only raises it", 0, MISSION_MAP_OUTPOST, true, false, false},
        {"observing", 1, MISSION_MAP_GAME, true, true, true},
    };
    for (const Case& c : cases) {
        View::observer = c.observer;
        View::mission.mapKind = c.mapKind;
        View::hasParty = c.hasParty;
        View::flags.clear();
        Create();
        if (c.observer) // the observer's party window starts hidden by its own bit
            GmViewSetControlHidden(m_view, CONTROL_PARTY_MAIN, false, SHOW_TYPE_SINGLE);
        GmViewTogglePartyWindow(m_view);
        EXPECT_EQ(FrameGetChild(m_view, CONTROL_PARTY_MAIN) != 0, c.afterToggle) << c.what;
        GmViewTogglePartyWindow(m_view);
        EXPECT_EQ(FrameGetChild(m_view, CONTROL_PARTY_MAIN) != 0, c.afterSecondToggle) << c.what;
        if (c.observer) {
            EXPECT_FALSE(Shown(CONTROL_PARTY_MAIN)) << c.what;
            EXPECT_EQ(View::flags[36], 0u);
            // Frames spawned from the party window follow it.
            const uint32_t spawned[] = {
                FrameCreate(m_view, 0, CONTROL_PARTY_SPAWNED, PanelProc, nullptr, nullptr),
                FrameCreate(m_view, 0, CONTROL_PARTY_SPAWNED, PanelProc, nullptr, nullptr)};
            GmViewTogglePartyWindow(m_view);
            EXPECT_EQ(View::flags[36], 1u);
            EXPECT_TRUE(Shown(CONTROL_PARTY_MAIN));
            for (uint32_t f : spawned)
                EXPECT_TRUE(FrameIsShown(f));
            GmViewTogglePartyWindow(m_view);
            for (uint32_t f : spawned)
                EXPECT_FALSE(FrameIsShown(f));
        }
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, TheLayoutFormFollowsTheDeviceMode) {
    // The layout picks the windowed or the full-screen form from the graphics device.
    const struct {
        bool created;
        uint32_t mode;
        bool windowed;
    } cases[] = {{true, Ui::MODE_WINDOWED, true}, {true, Ui::MODE_FULLSCREEN, false},
                 {false, Ui::MODE_WINDOWED, false}};
    for (const auto& c : cases) {
        UiRec::deviceCreated = c.created;
        UiRec::mode = c.mode;
        EXPECT_EQ(GmViewSvc().DeviceIsWindowed(), c.windowed) << &c - cases;
    }
}

TEST(GmViewDefaults, BuiltOwnersAreCalledNotSkipped) {
    // The chat's whisper tracking runs while a game screen exists, and the icon caches are
    // emptied when it goes: both owners are built, so the defaults reach them.
    const GmViewSvcProcs& svc = GmViewSvc();
    EXPECT_EQ(svc.ChatEditBeginUpdate, &ChatEditBeginUpdate);
    EXPECT_EQ(svc.ChatEditEndUpdate, &ChatEditEndUpdate);
    EXPECT_EQ(svc.UiIconShutdown, &UiIconShutdown);
}

TEST_F(GmViewTest, RenderTickProjectsTheCameraViewAndDestructionForgetsTheSize) {
    Create();
    FrameMsgRectChanged rect = {{800, 600}, {}};
    Send(FRAME_MSG_RECT_CHANGED, &rect);
    float size[2];
    GmViewGetScreenSize(size);
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 600);

    uint32_t words[2] = {1, 1};
    FrameMsgRenderTick tick = {0.016f, 0.016f, words};
    View::camera = false;
    View::calls.clear();
    Send(FRAME_MSG_RENDER_TICK, &tick);
    EXPECT_EQ(View::calls, std::vector<std::string>{});
    View::camera = true;
    Send(FRAME_MSG_RENDER_TICK, &tick);
    // The views learn the eye they are culled around before the tick's draw.
    EXPECT_EQ(View::calls, (std::vector<std::string>{"Ray(100,100,0)", "Listener"}));
    EXPECT_EQ(words[0], 0xabcdu);
    EXPECT_EQ(words[1], 0u);
    // The camera looks from (100, 0, -100) at the origin: the origin lies straight ahead.
    Coord3f origin = {0, 0, 0};
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &origin);
    EXPECT_NEAR(origin.x, 0.0f, 0.01f);
    EXPECT_NEAR(origin.y, 0.0f, 0.01f);
    EXPECT_NEAR(std::abs(origin.z), 141.42f, 0.01f);

    FrameDestroy(m_view);
    GmViewGetScreenSize(size);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_EQ(std::count(View::calls.begin(), View::calls.end(), "SndPlay(265626)"), 1);
}

// Two heroes: the first has a skill in its last-checked slot but no weapon, the second (the
// tutorial hero) a weapon but no skill.
struct Heroes {
    static inline CharCliActiveHero list[2] = {};
    static inline std::vector<std::string> notices;
    static void Install(GmViewSvcProcs* s) {
        list[0] = {};
        list[0].hero = 5;
        list[0].agent = 50;
        list[0].inventoryId = 500;
        list[1] = {};
        list[1].hero = 16;
        list[1].agent = 60;
        list[1].inventoryId = 600;
        notices.clear();
        s->HeroEnum = [](uint32_t i) -> const CharCliActiveHero* {
            return i < 2 ? &list[i] : nullptr;
        };
        s->HeroAttributeNotice = [](const CharCliActiveHero* h) {
            notices.push_back(UiRec::N("Points", h->agent));
        };
        s->HeroSkillBarSkill = [](uint32_t agent, uint32_t slot) {
            return agent == 50 && slot == 0 ? 7u : 0u;
        };
        s->HeroEquippedItem = [](uint32_t inventory, uint32_t slot) {
            return inventory == 600 && slot == 0 ? 9u : 0u;
        };
        s->ControlKeyText = [](uint32_t key) { return TextEncodeId(key + 1000); };
        s->HeroNotice = [](const CharCliActiveHero* h, const char16_t* coded) {
            const std::u16string text = coded;
            const char* kind =
                text == TextEncode(56560, TEXT_PARAM_CODED1, TextEncodeId(1143), 0)   ? "NoSkills"
                : text == TextEncode(56561, TEXT_PARAM_CODED1, TextEncodeId(1139), 0) ? "NoWeapon"
                                                                                       : "Other";
            notices.push_back(UiRec::N(kind, h->agent));
        };
        s->HeroTutorialNotice = [](const CharCliActiveHero* h) {
            notices.push_back(UiRec::N("Tutorial", h->agent));
        };
    }
};

TEST_F(GmViewTest, CreationRemindsOfWhatEachHeroLacks) {
    Heroes::Install(&m_svc);
    // Each hero's notices in turn, the tutorial hero's introduction last (it decides itself
    // whether the mission teaches heroes).
    const struct {
        const char* name;
        uint32_t mapKind;
        std::vector<std::string> notices;
    } cases[] = {
        {"game map",
         MISSION_MAP_GAME,
         {"Points(50)", "NoWeapon(50)", "Tutorial(50)", "Points(60)", "NoSkills(60)",
          "Tutorial(60)"}},
        {"outpost: the points only",
         MISSION_MAP_OUTPOST,
         {"Points(50)", "Tutorial(50)", "Points(60)", "Tutorial(60)"}},
    };
    for (const auto& c : cases) {
        View::mission.mapKind = c.mapKind;
        Heroes::notices.clear();
        Create();
        EXPECT_EQ(Heroes::notices, c.notices) << c.name;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, AnInvalidFrustumIsLoggedAndTheViewReset) {
    Create();
    GmViewSetProjection(m_view, {3e38f, 0, 0}, {0, 0, 0}, 1.0f);
    EXPECT_NE(std::find(View::logs.begin(), View::logs.end(), u"Invalid frustum:"),
              View::logs.end());
    Coord3f p = {5, 6, 7};
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.z, 7);
}

// Agents 1000 + n belong to player n; player 4 is the local one, player 2's agent has no view,
// player 3's link record belongs to another player, and player 1 is linked (value 1).
struct Markers {
    static inline std::vector<uint32_t> agents = {1001, 1002, 1003, 1004, 1005, 77};
};
constexpr GmApiProcs s_markerApi = {
    .MissionCliIsObserver = [] { return 0u; },
    .MissionCliGetPlayerId = [] { return 4u; },
    .CharCliAgentGetControlled = [] { return 1004u; },
    .PartyCliGetOwnPartyId = [] { return 0u; },
    .PartyCliHasPlayer = [](uint32_t, uint32_t) { return false; },
    .PartyCliHasHero = [](uint32_t, uint32_t) { return false; },
    .PartyCliHasHenchman = [](uint32_t, uint32_t) { return false; },
    .AvGetAgentFlags = [](uint32_t) { return 0u; },
    .AvGetPlayerId = [](uint32_t a) { return a >= 1000 ? a - 1000 : 0u; },
};

TEST_F(GmViewTest, PartyMarkersStandOverOtherLinkedPlayersInOutposts) {
    GmApiInstall(&s_markerApi);
    m_svc.AvEnumAgents = [](uint32_t, CArray<uint32_t>* out) {
        for (uint32_t a : Markers::agents)
            out->Add(a);
    };
    m_svc.AvAgentHasView = [](uint32_t a) { return a != 1002; };
    m_svc.PlayerGetAgent = [](uint32_t p) { return p == 6 ? 0x1000000u : 1000 + p; };
    m_svc.PlayerGetLink = [](uint32_t p, uint32_t* owner, uint32_t* value) {
        *owner = p == 3 ? 9 : p;
        *value = p == 1 ? 1 : 0;
        return p != 5;
    };
    struct Case {
        const char* what;
        uint32_t mapKind, world, type, flags;
        bool markers;
    };
    const Case cases[] = {
        {"outpost", MISSION_MAP_OUTPOST, 2, 0, 0, true},
        {"game map", MISSION_MAP_GAME, 2, 0, 0, false},
        {"world 1", MISSION_MAP_OUTPOST, 1, 0, 0, false},
        {"type 19", MISSION_MAP_OUTPOST, 2, 19, 0, false},
        {"type 13", MISSION_MAP_OUTPOST, 2, 13, 0, false},
        {"flag 0x10", MISSION_MAP_OUTPOST, 2, 0, 0x10, false},
        {"flag 0x80000", MISSION_MAP_OUTPOST, 2, 0, 0x80000, false},
    };
    for (const Case& c : cases) {
        View::mission.mapKind = c.mapKind;
        View::mission.world = c.world;
        View::mission.type = c.type;
        View::mission.flags = c.flags;
        Create();
        std::set<uint32_t> markers;
        for (uint32_t a = 1000; a < 1010; ++a)
            if (FrameGetChild(m_view, GMVIEW_RANGE_PARTY_MARKER + a))
                markers.insert(a);
        EXPECT_EQ(markers, c.markers ? std::set<uint32_t>{1001} : std::set<uint32_t>{}) << c.what;
        if (c.markers) {
            // Asking again replaces the marker; an agent id out of range makes none.
            GmViewAddPartyMarker(m_view, 1);
            GmViewAddPartyMarker(m_view, 6);
            EXPECT_EQ(Children(0, 0), (std::set<uint32_t>{}));
            uint32_t count = 0;
            for (uint32_t child = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); child;
                 child = FrameGetRelative(m_view, FRAME_REL_NEXT_CHILD, child))
                count += FrameGetCode(child) == GMVIEW_RANGE_PARTY_MARKER + 1001 &&
                         !FrameIsDestroying(child);
            EXPECT_EQ(count, 1u);
        }
        FrameDestroy(m_view);
    }
    GmApiInstall(nullptr);
}

// Agents under the mouse: 5 is an enemy character, 6 a friendly one, 7 a gadget.
struct Hover {
    static inline std::u16string cursor; // the cursor file the screen set, empty when cleared
    static inline uint32_t under = 0, hover = 0, lastCriteria = 0;
    static inline bool button = false;
    static inline int finds = 0;
};

TEST_F(GmViewTest, EveryFourthDrawPicksTheHoverAgentAndItsCursor) {
    Hover::under = Hover::hover = Hover::lastCriteria = 0;
    Hover::button = false;
    Hover::finds = 0;
    m_svc.AvFindAgentOfType = [](uint32_t, Coord2f, uint32_t criteria) {
        ++Hover::finds;
        Hover::lastCriteria = criteria;
        return Hover::under;
    };
    m_svc.AvSetHover = [](uint32_t a) { Hover::hover = a; };
    m_svc.AvGetHover = [] { return Hover::hover; };
    m_svc.AvGetViewType = [](uint32_t a) { return a == 7 ? 512u : a ? 219u : 0u; };
    m_svc.AvGetAllegiance = [](uint32_t a) { return a == 5 ? 3u : 1u; };
    m_svc.IsMouseButtonDown = [](uint32_t) { return Hover::button; };
    m_svc.RenderMap = [](float, bool models, CArray<HANDLE>*, uint32_t*) { return models; };
    View::mission.flags = 0x20000; // agent models go to the map renderer
    FrameSeams& seams = FrameSeamsGet();
    const FrameSeams saved = seams;
    seams.cursorSetFile = [](Frame*, const char16_t* file, const Coord2i*) {
        Hover::cursor = file;
    };
    seams.cursorClear = [](Frame*) { Hover::cursor.clear(); };
    Create();
    float seconds = 0.02f;
    auto draw = [&] { Send(FRAME_MSG_DRAW_BEGIN, &seconds); };
    GmViewChangeFlags(GMVIEW_FLAG_MOUSE_OVER_WORLD | GMVIEW_FLAG_MOUSE_MOVED, 0);
    struct Step {
        uint32_t under;
        bool button, held;
        uint32_t hover;
        const char* cursor; // file id of the cursor art, "" for none
    };
    const Step steps[] = {
        {5, false, false, 5, "9077"}, // an enemy character
        {6, false, false, 6, "9075"}, // a friend
        {7, false, false, 7, "9075"}, // a gadget keeps the agent cursor
        {0, true, false, 7, "9075"},  // a button held keeps the hover agent
        {0, false, true, 7, "9075"},  // so does an agent held by a message
        {0, false, false, 0, ""},     // nothing under the mouse
    };
    for (const Step& st : steps) {
        Hover::under = st.under;
        Hover::button = st.button;
        const uint32_t held = GMVIEW_FLAG_HOVER_HELD;
        GmViewChangeFlags(st.held ? held : 0u, st.held ? 0u : held);
        const int before = Hover::finds;
        for (int i = 0; i < 4; ++i)
            draw();
        EXPECT_EQ(Hover::finds - before, 1) << "only one draw in four searches";
        EXPECT_EQ(Hover::hover, st.hover) << st.under;
        EXPECT_EQ(Hover::lastCriteria, 0x40026dbu | 0x2000000u);
        const std::u16string& file = Hover::cursor;
        EXPECT_EQ(file.empty(), std::string(st.cursor).empty()) << st.under;
        if (!file.empty()) {
            char16_t want[FILE_ID_PATH_CHARS];
            FileIdToPath(uint32_t(std::stoul(st.cursor)), want);
            EXPECT_EQ(file, std::u16string(want)) << st.under;
        }
    }
    EXPECT_NE(GmViewGetFlags() & GMVIEW_FLAG_MAP_STATE, 0u);
    // A pending drag searches with its own criteria.
    GmViewChangeFlags(GMVIEW_FLAG_DRAG_PENDING, 0);
    for (int i = 0; i < 4; ++i)
        draw();
    EXPECT_EQ(Hover::lastCriteria, 0x200u | 0x2000000u);
    seams = saved;
}

// What a drawn frame handed on: the draw's calls in order and the scene the pass received.
struct Drawn {
    static inline std::vector<std::string> calls;
    static inline std::vector<uintptr_t> scene;
    static inline bool clear = false, hasMap = true;
    static inline uint32_t colour = 0;
    static inline unsigned first = 0, count = 0;

    static std::string List(const HANDLE* models, uint32_t n) {
        std::string s;
        for (uint32_t i = 0; i < n; ++i)
            s += (i ? "," : "") + std::to_string(reinterpret_cast<uintptr_t>(models[i]));
        return s;
    }
    static HANDLE Model(uintptr_t word) { return reinterpret_cast<HANDLE>(word); }
};

// Overlays 11, 12 and 13 (the views' are those the overlays name), then the map's 21 and 22:
// one list, drawn in the camera light's zone for the views, cleared to the map's colour.
TEST_F(GmViewTest, ADrawnFrameHandsTheScenePassTheOverlaysThenTheMap) {
    m_svc.SetLightZone = [](uint32_t zone) {
        Drawn::calls.push_back("zone " + std::to_string(zone));
    };
    m_svc.DrawOverlays = [](float, CArray<HANDLE>* models, unsigned* first, unsigned* count) {
        Drawn::calls.push_back("overlays " + std::to_string(models->Count()));
        for (uintptr_t m : {11, 12, 13})
            models->Add(Drawn::Model(m));
        *first = Drawn::first;
        *count = Drawn::count;
    };
    m_svc.SetActiveLightZone = [](uint32_t n, const HANDLE* models) {
        Drawn::calls.push_back("active " + Drawn::List(models, n));
    };
    m_svc.RenderMap = [](float, bool withModels, CArray<HANDLE>* models, uint32_t* colour) {
        Drawn::calls.push_back(withModels ? "map with " + Drawn::List(models->Ptr(), models->Count())
                                          : "map");
        if (!Drawn::hasMap)
            return false;
        models->Add(Drawn::Model(21));
        models->Add(Drawn::Model(22));
        *colour = 0xff102030;
        return true;
    };
    m_svc.PostProcApply = [](const CArray<HANDLE>& scene, bool clear, uint32_t colour) {
        Drawn::scene.clear();
        for (HANDLE h : scene)
            Drawn::scene.push_back(reinterpret_cast<uintptr_t>(h));
        Drawn::clear = clear;
        Drawn::colour = colour;
    };
    m_svc.AvGetHover = [] { return 0u; };
    struct Case {
        const char* what;
        uint32_t missionFlags;
        bool hasMap;
        unsigned first, count;
        const char* active; // nullptr: no zone given
        const char* map;
        std::vector<uintptr_t> scene;
        bool clear;
        uint32_t colour;
    };
    const Case cases[] = {
        {"plain", 0, true, 1, 2, "active 12,13", "map", {11, 12, 13, 21, 22}, true, 0xff102030},
        {"views reflected", 0x20000, true, 0, 3, "active 11,12,13", "map with 11,12,13",
         {11, 12, 13, 21, 22}, true, 0xff102030},
        // The map is being replaced: the views alone, and nothing asks for a colour clear.
        {"no map", 0, false, 1, 2, "active 12,13", "map", {11, 12, 13}, false, 0xff000000},
        {"no views", 0, true, 3, 0, "active ", "map", {11, 12, 13, 21, 22}, true, 0xff102030},
        // A range past the list is not handed to the renderer.
        {"range past the list", 0, true, 2, 5, nullptr, "map", {11, 12, 13, 21, 22}, true,
         0xff102030},
    };
    GmViewSvcInstall(&m_svc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View::mission.flags = c.missionFlags;
        Drawn::hasMap = c.hasMap;
        Drawn::first = c.first;
        Drawn::count = c.count;
        Create();
        float seconds = 0.02f;
        // Every draw starts a new list: the second frame hands on the same scene.
        for (int frame = 0; frame < 2; ++frame) {
            Drawn::calls.clear();
            Drawn::scene.clear();
            Send(FRAME_MSG_DRAW_BEGIN, &seconds);
            Send(FRAME_MSG_RENDER, nullptr);
            std::vector<std::string> calls = {"zone 1", "overlays 0"};
            if (c.active)
                calls.push_back(c.active);
            calls.push_back("zone 0");
            calls.push_back(c.map);
            EXPECT_EQ(Drawn::calls, calls);
            EXPECT_EQ(Drawn::scene, c.scene);
            EXPECT_EQ(Drawn::clear, c.clear);
            EXPECT_EQ(Drawn::colour, c.colour);
        }
        FrameDestroy(m_view);
    }
}

TEST(GmViewCodes, RangesTakeIdsBelowTheirSize) {
    EXPECT_EQ(GmViewChildCode(GMVIEW_RANGE_PARTY_MARKER, 5), 0x4000005u);
    EXPECT_EQ(GmViewChildCode(GMVIEW_RANGE_AGENT_TEXT, 0xffffff), 0x1ffffffu);
    EXPECT_DEATH(GmViewChildCode(GMVIEW_RANGE_MONOLOGUE, 0x1000000), "rangeBegin");
    EXPECT_DEATH(GmViewSetControlHidden(0, 134, true, 0), "controlCode");
    EXPECT_DEATH(GmViewSetControlHidden(0, 10, true, 4), "showType");
    EXPECT_DEATH(GmViewSetControlsHidden(0, 3, true), "No valid case");
}

} // namespace

// The built owners stand behind the defaults: the agent views and the mission's progress bars
// advance with the screen, the cinematic client answers whether one plays, the team list comes
// from the mission client and the sound listener follows the camera.
TEST_F(GmViewTest, DefaultsReachTheBuiltOwners) {
    GmViewSvcInstall(nullptr);
    const GmViewSvcProcs& svc = GmViewSvc();
    EXPECT_EQ(svc.AvUpdateFrame, &AvUpdateFrame);
    EXPECT_EQ(svc.MissionCliAdvanceClock, &MissionCliAdvanceProgress);
    EXPECT_EQ(svc.CinematicIsPlaying, &CinematicCliIsRunning);
    EXPECT_EQ(svc.DrawOverlays, &AvCollectModels);
    // Nothing is under the mouse while the views are stopped, nor outside a real frame.
    EXPECT_EQ(svc.AvFindAgentOfType(0, {0, 0}, 0x40026db), 0u);

    // Outside a game map the mission client refuses the team list by name.
    EXPECT_EQ(svc.MissionCliEnumTeams(), 0u);
    bool asked = false;
    for (const std::u16string& line : View::logs)
        asked |= line.find(u"MissionCliEnumTeams") != std::u16string::npos;
    EXPECT_TRUE(asked);

    // The district chooser is told the territory the player is in.
    const uint32_t territory = GcGetTerritory();
    GcSetTerritory(3);
    GmViewMission mission{};
    svc.GetMission(&mission);
    EXPECT_EQ(mission.territory, 3);
    GcSetTerritory(territory);

    svc.SndSetListener({1000, 2000, 3000}, {1000, 2000, 2000});
    EXPECT_EQ(SndListenerPosition().x, 1000.0f);
    EXPECT_EQ(SndListenerPosition().y, 2000.0f);
    EXPECT_EQ(SndListenerPosition().z, 3000.0f);
    // A camera without a direction leaves the listener where it was.
    svc.SndSetListener({-5000, 0, 0}, {-5000, 0, 0});
    EXPECT_EQ(SndListenerPosition().x, 1000.0f);
}

// The update gives the agent views the smoothed time and the mission's clock the raw time.
TEST_F(GmViewTest, UpdateAdvancesViewsAndClockWithTheirTimes) {
    static float s_views, s_clock;
    s_views = s_clock = -1;
    m_svc.AvUpdateFrame = [](float seconds) { s_views = seconds; };
    m_svc.MissionCliAdvanceClock = [](float seconds) { s_clock = seconds; };
    GmViewSvcInstall(&m_svc);
    Create();
    FrameMsgUpdate update = {0.25f, 0.5f};
    Send(FRAME_MSG_UPDATE, &update);
    EXPECT_EQ(s_views, 0.25f);
    EXPECT_EQ(s_clock, 0.5f);
}

// Five interactions in a row earn the hint; the counter decays with the smoothed time, so
// interactions spread out never do.
// Input asks the game screen whether the hint panel is hidden: only the player's customisation
// hides it from hints, not a cinematic or a single-window show.
TEST_F(GmViewTest, InputsHintPanelQueryReadsTheCustomisation) {
    Create();
    GmInputInstall(nullptr);
    bool (*const hidden)() = GmInputSvc().HintHidden;
    EXPECT_FALSE(hidden());
    GmViewSetControlHidden(m_view, GMVIEW_CHILD_HINT, false, SHOW_TYPE_CINEMATIC);
    EXPECT_FALSE(hidden());
    GmViewSetControlHidden(m_view, GMVIEW_CHILD_HINT, false, SHOW_TYPE_CUSTOMIZE);
    EXPECT_TRUE(hidden());
    GmViewSetControlHidden(m_view, GMVIEW_CHILD_HINT, true, SHOW_TYPE_CUSTOMIZE);
    EXPECT_FALSE(hidden());
}

TEST_F(GmViewTest, InteractionCounterDecaysWithTheUpdate) {
    Create();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(GmViewNoteInteraction()) << i;
    EXPECT_TRUE(GmViewNoteInteraction());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(GmViewNoteInteraction()) << i;
    FrameMsgUpdate update = {1.5f, 0.1f};
    Send(FRAME_MSG_UPDATE, &update);
    EXPECT_FALSE(GmViewNoteInteraction()); // 2.5 + 1
    EXPECT_FALSE(GmViewNoteInteraction());
    EXPECT_TRUE(GmViewNoteInteraction());
    // A long pause never goes below zero: five more are needed.
    FrameMsgUpdate pause = {100.0f, 100.0f};
    Send(FRAME_MSG_UPDATE, &pause);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(GmViewNoteInteraction()) << i;
    EXPECT_TRUE(GmViewNoteInteraction());
    GmViewClearInteractions();
}
