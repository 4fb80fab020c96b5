#include "ui/root/uigame.h"

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "controls/dialog/dlgmsg.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/chat/chat.h"
#include "game/mission/mscliapi.h"
#include "const/const.h"
#include "game/mission/msclitravel.h"
#include "net/cli/gcaccount.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictlbtn.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uiroot.h"
#include "ui/root/uistate.h"
#include "ui/root/uistate_test_util.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// What opening a map did besides the state machine's services.
struct MapOpenRec {
    static inline std::vector<std::string> calls;
    static inline Coord3f eye{}, target{};
    static void Sound(int32_t state, int32_t argument) {
        calls.push_back("Sound " + std::to_string(state) + "," + std::to_string(argument));
    }
    static void WarmUp(const Coord3f& e, const Coord3f& t) {
        calls.push_back("WarmUp");
        eye = e;
        target = t;
    }
};
constexpr UiGameMapOpenProcs MAP_OPEN_REC = {
    .SndSetStateVariables = MapOpenRec::Sound,
    .WarmUpRender = MapOpenRec::WarmUp,
};

class UiGameTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        UiGameRec::Reset();
        UiGameResetForTest();
        UiGameSvcInstall(UiRecGameSvc());
        UiScreensInstall(UiRecScreens());
        UiGameMapOpenInstall(&MAP_OPEN_REC);
        MapOpenRec::calls.clear();
        // The real state query, not the fixture's stand-in.
        m_peer = *UiRecPeer();
        m_peer.UiGetState = UiGetState;
        UiPeerInstall(&m_peer);
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
        m_game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
        UiGameRec::calls.clear();
    }
    void TearDown() override {
        if (FrameIsValid(m_root))
            FrameDestroy(m_root);
        UiGameSvcInstall(nullptr);
        UiScreensInstall(nullptr);
        UiGameMapOpenInstall(nullptr);
        UiGameResetForTest();
        UiInteractiveTest::TearDown();
    }
    std::set<uint32_t> Children() const {
        std::set<uint32_t> codes;
        for (uint32_t code = 0; code < UI_GAME_CHILD_COUNT; ++code)
            if (const uint32_t child = FrameGetChild(m_game, code);
                child && !FrameIsDestroying(child))
                codes.insert(code);
        return codes;
    }
    void Notify(uint32_t code, uint32_t notifyId, void* param = nullptr) {
        const uint32_t child = FrameGetChild(m_game, code);
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotifyParent(child, notifyId, param, nullptr);
    }
    // The services post whole records: a connection's end is eight words (code, the server's
    // address, flag), so the words given are padded with zeros to that.
    static void Send(uint32_t msg, std::vector<uintptr_t> words) {
        if (!words.empty() && words.size() < 8)
            words.resize(8, 0);
        FrameBroadcastMsg(msg, words.empty() ? nullptr : words.data(), nullptr);
    }
    // A fresh module and recorder with only the given screens under the Game frame.
    void Restart(const std::vector<uint32_t>& screens) {
        FrameDestroyChildren(m_game);
        UiGameResetForTest();
        UiGameRec::Reset();
        for (uint32_t code : screens)
            FrameCreate(m_game, 0, code, UiGameRec::Screen, nullptr, nullptr);
        UiGameRec::calls.clear();
    }
    // One update tick of the frame system.
    static void Tick() {
        static int stop;
        const EventHdr hdr{EVENT_MODE_SOURCE, EVENT_UPDATE, 4, &stop, nullptr};
        const uint32_t ms = 16;
        FrameOnUpdate(&hdr, &ms);
    }
    // Through loading into the world.
    void EnterGame() {
        Send(UI_MSG_LOADING_START, {1, 0, 1});
        uint32_t result = 0;
        UiMsgMissionMapLoad load = {u"map", 7, 0, 0, 0, 0, 0, &result};
        FrameBroadcastMsg(UI_MSG_MAP_LOAD, &load, nullptr);
        Send(UI_MSG_GAME_VIEW_LIVE, {});
        UiGameRec::calls.clear();
    }

    UiPeerProcs m_peer{};
    uint32_t m_root = 0, m_game = 0;
};

TEST_F(UiGameTest, CreationShowsThePregameAndDestructionLeavesTheWorld) {
    FrameDestroy(m_root);
    UiGameRec::Reset();
    m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    m_game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    EXPECT_EQ(Children(), (std::set<uint32_t>{UI_GAME_CHILD_PREGAME}));
    for (const char* call : {"FriendInit", "MissionCliGameInit", "SkillImageCacheAddRef"})
        EXPECT_TRUE(UiGameRec::Called(call)) << call;
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    EnterGame();
    FrameDestroy(m_game);
    for (const char* call : {"AvFreeResources", "MapDestroy", "MissionCliGameTerm", "FriendTerm",
                             "SkillImageCacheRelease"})
        EXPECT_TRUE(UiGameRec::Called(call)) << call;
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
}

// The state is read from the screens in a fixed order, whatever else exists.
TEST_F(UiGameTest, StateFollowsTheScreensInOrder) {
    struct Case {
        std::vector<uint32_t> children;
        bool leaving;
        uint32_t sceneState;
        uint32_t state;
    };
    const Case cases[] = {
        {{3, 6, 5}, false, 1, UI_STATE_CHAR_CREATE},
        {{4, 6}, false, 1, UI_STATE_STORE},
        {{6, 0}, false, 1, UI_STATE_GAME},
        {{6, 0}, true, 1, UI_STATE_GAME_LEAVING},
        {{0, 2, 5}, false, 1, UI_STATE_LOADING},
        {{2, 5}, false, 1, UI_STATE_ACCOUNT_EDIT},
        {{5}, false, UI_STATE_PREGAME_CHAR_SELECT, UI_STATE_PREGAME_CHAR_SELECT},
        {{5}, false, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, UI_STATE_PREGAME_CHAR_CREATE_PREPARE},
        {{5}, false, 42, UI_STATE_PREGAME}, // an answer that is no scene state
        {{1, 13}, false, 1, UI_STATE_NONE},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        UiGameResetForTest();
        if (c.leaving)
            Send(UI_MSG_LEAVE_GAME, {1, 1});
        UiGameRec::sceneState = c.sceneState;
        for (uint32_t code : c.children)
            FrameCreate(m_game, 0, code, UiGameRec::Screen, nullptr, nullptr);
        EXPECT_EQ(UiGetState(), c.state) << "first child " << c.children[0];
    }
}

// Each row: the screens before, a UI message, the screens after and calls that must be made.
TEST_F(UiGameTest, UiMessagesSwitchTheScreens) {
    struct Case {
        const char* name;
        uint32_t storedKey;
        std::vector<uint32_t> before;
        uint32_t msg;
        std::vector<uintptr_t> words;
        std::set<uint32_t> after;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"loading", 0, {5}, UI_MSG_LOADING_START, {1, 0, 1}, {0}, {"UiDnStatEnable 0"}},
        {"world ready keeps the loading screen to finish",
         0,
         {0, 13},
         UI_MSG_GAME_VIEW_LIVE,
         {},
         {0, 6},
         {"msg 0:70", "UiDnStatEnable 1"}},
        {"map left returns to character select",
         0,
         {6},
         UI_MSG_MAP_LEFT,
         {0},
         {5},
         {"FriendSetMyStatus 0", "SendSummary 877"}},
        {"map left with an error", 0, {6}, UI_MSG_MAP_LEFT, {3}, {5}, {"ErrorShow 17,31,3"}},
        {"map left resumable", 1, {6}, UI_MSG_MAP_LEFT, {7}, {9}, {}},
        {"connection lost resumable", 1, {13}, UI_MSG_CONNECTION_ENDED, {5}, {9}, {}},
        {"connection closed", 0, {13, 5}, UI_MSG_CONNECTION_ENDED, {0}, {5}, {}},
        {"logged out", 0, {13, 6}, UI_MSG_CONNECTION_ENDED, {1}, {5}, {"GcLogout"}},
        {"account needs a region",
         0,
         {13, 5},
         UI_MSG_CONNECTION_ENDED,
         {106},
         {2, 5},
         {"msg 5:83", "ErrorMessageBox 14,1260", "ClearStoredKey"}},
        {"connection error",
         0,
         {13, 5},
         UI_MSG_CONNECTION_ENDED,
         {42},
         {5},
         {"ErrorShow 16,29,42"}},
        {"message box", 0, {5}, UI_MSG_MESSAGE_BOX, {1}, {5, 11}, {}},
        {"message box without text", 0, {5}, UI_MSG_MESSAGE_BOX, {0}, {5}, {}},
        {"question box", 0, {5}, UI_MSG_QUESTION_BOX, {0, 1}, {5, 12}, {}},
    };
    for (const Case& c : cases) {
        Restart(c.before);
        UiGameRec::storedKey = c.storedKey;
        Send(c.msg, c.words);
        EXPECT_EQ(Children(), c.after) << c.name;
        for (const std::string& call : c.calls)
            EXPECT_TRUE(UiGameRec::Called(call)) << c.name << ": " << call;
    }
}

TEST_F(UiGameTest, ReconnectionIsOfferedWithOrWithoutCountdown) {
    UiGameRec::storedKey = 1;
    EnterGame();
    Send(UI_MSG_MAP_LEFT, {7});
    Send(UI_MSG_CONNECTION_ENDED, {187});
    ASSERT_EQ(UiGameRec::reconnects.size(), 2u);
    EXPECT_EQ(UiGameRec::reconnects[0].countdown, 0u);
    EXPECT_EQ(UiGameRec::reconnects[0].text, 47342u);
    EXPECT_EQ(UiGameRec::reconnects[1].countdown, 1u);
    EXPECT_EQ(UiGameRec::reconnects[1].text, 47343u);
}

TEST_F(UiGameTest, MapOpensWithTheAgentViewsAndClosesWithoutThem) {
    for (bool opens : {true, false}) {
        UiGameRec::Reset();
        UiGameRec::mapOpens = opens;
        uint32_t result = 7;
        UiMsgMissionMapLoad load = {u"map", 12, 0, 0, 0, 0, 0, &result};
        FrameBroadcastMsg(UI_MSG_MAP_LOAD, &load, nullptr);
        EXPECT_EQ(result, opens ? 1u : 0u);
        EXPECT_EQ(UiGameRec::Called("AvInitArt"), opens);
        EXPECT_EQ(UiGameRec::Called("MapSetId 12"), opens);
        EXPECT_TRUE(UiGameRec::Called("DownloadSetMode 4"));
        Send(UI_MSG_MAP_LEFT, {0});
        EXPECT_EQ(UiGameRec::Called("AvFreeResources"), opens);
        EXPECT_EQ(UiGameRec::Called("MapDestroy"), opens);
    }
    // A load without its map file answers nothing and opens nothing.
    UiGameRec::Reset();
    UiMsgMissionMapLoad none = {nullptr, 12, 0, 0, 0, 0, 0, nullptr};
    FrameBroadcastMsg(UI_MSG_MAP_LOAD, &none, nullptr);
    EXPECT_FALSE(UiGameRec::Called("MapCreate"));
}

// An opened map sets the music quiet and is rendered once from the start point the server
// gave; a start point that is not a number opens the map without the warm-up.
TEST_F(UiGameTest, AnOpenedMapSetsTheMusicAndRendersOnceFromTheStart) {
    const auto word = [](float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return uintptr_t(bits);
    };
    UiGameRec::mapOpens = true;
    uint32_t result = 0;
    UiMsgMissionMapLoad load = {u"map", 12, 0, word(100), word(200), word(0.5f), 0, &result};
    FrameBroadcastMsg(UI_MSG_MAP_LOAD, &load, nullptr);
    EXPECT_EQ(MapOpenRec::calls, (std::vector<std::string>{"Sound 0,0", "WarmUp"}));
    Coord3f eye, target;
    UiCameraEyeFromPoint({100, 200}, 0.5f, &eye, &target);
    EXPECT_EQ(MapOpenRec::eye.x, eye.x);
    EXPECT_EQ(MapOpenRec::eye.z, eye.z);
    EXPECT_EQ(MapOpenRec::target.y, target.y);
    Send(UI_MSG_MAP_LEFT, {0});

    MapOpenRec::calls.clear();
    UiMsgMissionMapLoad bad = {u"map", 12, 0, word(std::nanf("")), word(200), word(0), 0, &result};
    FrameBroadcastMsg(UI_MSG_MAP_LOAD, &bad, nullptr);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(MapOpenRec::calls, std::vector<std::string>{"Sound 0,0"});
    Send(UI_MSG_MAP_LEFT, {0});
}

TEST_F(UiGameTest, DownloadModeChangesOnTheSecondTick) {
    Send(UI_MSG_LOADING_START, {1, 0, 1});
    Tick();
    EXPECT_FALSE(UiGameRec::Called("DownloadSetMode 3"));
    Tick();
    EXPECT_TRUE(UiGameRec::Called("DownloadSetMode 3"));
    UiGameRec::calls.clear();
    Tick();
    EXPECT_TRUE(UiGameRec::calls.empty());
}

TEST_F(UiGameTest, TravelGoesToThePartyOrThroughTheOverlay) {
    struct Case {
        uint32_t msg;
        std::vector<uintptr_t> words;
        uint32_t stateBit1, observer, constType;
        std::string call;
        bool overlay;
    };
    UiMsgTravelKey key = {{9, 0, 0, 0}};
    const Case cases[] = {
        {UI_MSG_TRAVEL_MISSION_549, {}, 0, 0, 0, "Redirect 0,549,-3,0,-1", true},
        {UI_MSG_TRAVEL_MISSION_549, {}, 0, 0, 14, "Redirect 1,549,-3,0,-1", true},
        {UI_MSG_TRAVEL_DISTRICT, {30, 2, 1, 4}, 0, 0, 2, "Redirect 1,30,2,4,1", true},
        {UI_MSG_TRAVEL_RETURN, {}, 0, 0, 0, "Redirect 1,0,-3,0,-1", true},
        {UI_MSG_TRAVEL_KEY, {}, 0, 0, 0, "HandleCommand 2,9", true},
        {UI_MSG_TRAVEL_HOME, {}, 0, 0, 0, "Redirect 0,33,-3,0,-1", true},
        {UI_MSG_TRAVEL_MISSION_549, {}, 1, 0, 0, "PartyToMission 549,1", false},
        {UI_MSG_TRAVEL_HOME, {}, 1, 0, 0, "PartyToMission 33,0", false},
        {UI_MSG_TRAVEL_RETURN, {}, 1, 0, 0, "PartyReturn 1", false},
        {UI_MSG_TRAVEL_KEY, {}, 1, 0, 0, "PartyByKey 9,1", false},
        {UI_MSG_TRAVEL_MISSION_549, {}, 1, 1, 0, "Redirect 0,549,-3,0,-1", true},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        UiGameRec::Reset();
        UiGameRec::stateBit1 = c.stateBit1;
        UiGameRec::observer = c.observer;
        UiGameRec::constType = c.constType;
        if (c.msg == UI_MSG_TRAVEL_KEY)
            FrameBroadcastMsg(c.msg, &key, nullptr);
        else
            Send(c.msg, c.words);
        EXPECT_TRUE(UiGameRec::Called(c.call)) << c.call;
        EXPECT_EQ(Children().count(UI_GAME_CHILD_CONNECTING), c.overlay ? 1u : 0u) << c.call;
    }
    // Cancelling the overlay leaves the game and tells the windows.
    Notify(UI_GAME_CHILD_CONNECTING, 7);
    EXPECT_TRUE(UiGameRec::Called("LeaveGame"));
    EXPECT_EQ(Children().count(UI_GAME_CHILD_CONNECTING), 0u);
}

// Character creation: the hand-over holds off loading screens until creation is ready.
TEST_F(UiGameTest, CharacterCreationRunsFromPreparationToItsEnd) {
    Notify(UI_GAME_CHILD_PREGAME, 14);
    EXPECT_EQ(UiGameFlagsForTest() & 3u, 1u);
    EXPECT_TRUE(UiGameRec::Called("BeginRedirect 0"));
    EXPECT_EQ(Children().count(UI_GAME_CHILD_CREATE_CONNECTING), 1u);
    EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME)));
    Send(UI_MSG_LOADING_START, {1, 0, 1});
    EXPECT_EQ(Children().count(UI_GAME_CHILD_LOADING), 0u);
    // Creation outside the preparation state is refused, not crashed on.
    UiGameRec::sceneState = UI_STATE_PREGAME_CHAR_SELECT;
    Send(UI_MSG_CREATE_READY, {});
    EXPECT_EQ(Children().count(UI_GAME_CHILD_CHAR_CREATE), 0u);
    UiGameRec::sceneState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    Send(UI_MSG_CREATE_READY, {});
    EXPECT_TRUE(UiGameRec::Called("msg 5:71"));
    EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
    Notify(UI_GAME_CHILD_CHAR_CREATE, 7);
    EXPECT_EQ(UiGameFlagsForTest() & 1u, 0u);
}

TEST_F(UiGameTest, LeavingTheGameSetsTheLeavingState) {
    EnterGame();
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    Send(UI_MSG_LEAVE_GAME, {0, 1});
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    Send(UI_MSG_LEAVE_GAME, {1, 0});
    EXPECT_EQ(UiGetState(), UI_STATE_GAME_LEAVING);
    // Leaving for the log-in screen logs out when the map is left.
    Send(UI_MSG_MAP_LEFT, {0});
    EXPECT_TRUE(UiGameRec::Called("GcLogout"));
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
}

TEST_F(UiGameTest, DistrictPreferencesAreKeptOnlyInOrdinaryOutposts) {
    struct Case {
        uint32_t map, type;
        int32_t language, territory;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, 2, 3, {"PrefSetValue 3,2", "PrefSetValue 4,3", "PrefSetValue 5,2"}},
        {0, 0, 2, -2, {"PrefSetValue 3,2", "PrefSetValue 4,4294967294"}},
        {0, 4, 2, 3, {}},
        {0, 19, 2, 3, {}},
        {1, 0, 2, 3, {}},
        {0, 0, 99, 3, {}}, // a language the preferences do not know
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        UiGameRec::Reset();
        UiGameRec::missionMap = c.map;
        UiGameRec::missionType = c.type;
        UiGameRec::districtLanguage = c.language;
        UiGameRec::districtTerritory = c.territory;
        Send(UI_MSG_GAME_VIEW_LIVE, {});
        std::vector<std::string> prefs;
        for (const std::string& call : UiGameRec::calls)
            if (call.rfind("PrefSetValue", 0) == 0)
                prefs.push_back(call);
        if (c.territory == -2 && !c.calls.empty())
            EXPECT_EQ(prefs.size(), 2u);
        else
            EXPECT_EQ(prefs.size(), c.calls.empty() ? 0u : 4u) << c.map << "," << c.type;
        for (const std::string& call : c.calls)
            EXPECT_TRUE(UiGameRec::Called(call)) << call;
    }
}

TEST_F(UiGameTest, MissingScreensMakeNoFrames) {
    // The library's own screens less the loading screen (it needs a started download layer)
    // and the pre-game scene (it would draw on the test device).
    UiScreensInstall(nullptr);
    static UiScreenProcs own = UiScreens();
    own.loading = nullptr;
    own.pregame = nullptr;
    UiScreensInstall(&own);
    // The built game screen's chat window keeps its typed text in the chat service.
    ChatInit();
    FrameDestroy(m_game);
    m_game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    ASSERT_NE(m_game, 0u);
    EXPECT_TRUE(Children().empty());
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
    Send(UI_MSG_LOADING_START, {1, 0, 1});
    Send(UI_MSG_GAME_VIEW_LIVE, {});
    Send(UI_MSG_CONNECTION_ENDED, {42});
    // Only the game screen and the error box, which this library makes itself.
    EXPECT_EQ(Children(),
              (std::set<uint32_t>{UI_GAME_CHILD_GAME_VIEW, UI_GAME_CHILD_ERROR_CONNECTION}));
    FrameDestroy(m_game);
    ChatTerm();
}

// The Game frame's own boxes: a question confirmed repeats the pending travel without asking
// again; one declined tells the windows.
TEST_F(UiGameTest, QuestionBoxRepeatsOrCancelsThePendingTravel) {
    UiScreensInstall(nullptr); // the real boxes
    Send(UI_MSG_TRAVEL_MISSION_549, {});
    for (uint32_t answer : {DLG_MSG_NOTIFY_YES, DLG_MSG_NOTIFY_NO}) {
        Send(UI_MSG_QUESTION_BOX, {0, reinterpret_cast<uintptr_t>(TextEncodeId(1))});
        const uint32_t box = FrameGetChild(m_game, UI_GAME_CHILD_QUESTION);
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(FrameHasClass(box, UiMsgDlgYesNoProc));
        EXPECT_TRUE(FrameHasClass(box, DlgMsgProc));
        // The game's message box: its buttons wear the game's look.
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_YES), UiCtlBtnProc));
        UiGameRec::calls.clear();
        FrameNotifyParent(box, answer, nullptr, nullptr);
        EXPECT_EQ(UiGameRec::Called("Redirect 0,549,-3,0,-1"), answer == DLG_MSG_NOTIFY_YES);
        FrameDestroy(box);
    }
    Send(UI_MSG_MESSAGE_BOX, {reinterpret_cast<uintptr_t>(TextEncodeId(2))});
    const uint32_t message = FrameGetChild(m_game, UI_GAME_CHILD_MESSAGE);
    ASSERT_NE(message, 0u);
    EXPECT_TRUE(FrameHasClass(message, UiMsgDlgOkProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(message, DLG_MSG_CHILD_OK), UiCtlBtnProc));
}

// Each row: the screens before, a child's notification, the screens after and calls made.
TEST_F(UiGameTest, NotificationsOfTheScreensSwitchThePhase) {
    struct Case {
        uint32_t child, notifyId;
        std::vector<uint32_t> before;
        std::set<uint32_t> after;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {5, 7, {5}, {2, 5}, {"msg 5:83"}},
        {5, 8, {5}, {1, 5}, {"msg 5:83"}},
        {5, 10, {5}, {4, 5}, {"DownloadCancelAll", "msg 5:83"}},
        {4, 6, {4, 5}, {4, 5}, {"msg 5:83", "msg 5:82"}},
        {1, 6, {1, 5}, {1, 5}, {"msg 5:83"}},
        {2, 7, {2, 5}, {2, 5}, {"WebPage 48"}},
        {3, 6, {3, 5}, {5}, {"ChatLogClear", "GcLogout"}},
        {15, 6, {15}, {5}, {"GcLogout"}},
        {15, 7, {15}, {5}, {"FriendSetMyStatus 0"}},
        {16, 6, {16}, {5}, {"GcLogout"}},
        {16, 7, {16, 6}, {6, 13, 16}, {"CancelRedirect"}},
        {10, 7, {10}, {}, {"ClearStoredKey"}},
        {9, 7, {9}, {5}, {"ClearStoredKey", "GcLogout"}},
        {9, 6, {9}, {5}, {"GcLogout", "ErrorMessageBox 17,47358"}},
        {5, 99, {5}, {5}, {}}, // not one of the scene's notices
    };
    for (const Case& c : cases) {
        Restart(c.before);
        Notify(c.child, c.notifyId);
        const std::string name = std::to_string(c.child) + "/" + std::to_string(c.notifyId);
        EXPECT_EQ(Children(), c.after) << name;
        for (const std::string& call : c.calls)
            EXPECT_TRUE(UiGameRec::Called(call)) << name << ": " << call;
        if (c.child == 16 && c.notifyId == 7) {
            EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(m_game, UI_GAME_CHILD_GAME_VIEW)));
        }
    }
    // The connecting overlay's end enables the screens again.
    FrameDestroy(FrameGetChild(m_game, UI_GAME_CHILD_CONNECTING));
    EXPECT_TRUE(FrameIsEnabledTree(FrameGetChild(m_game, UI_GAME_CHILD_GAME_VIEW)));
}

// In one language and two install territories the account page is a web page.
TEST_F(UiGameTest, AccountPageOpensOnTheWebForSomePlayers) {
    struct Case {
        uint32_t language;
        int32_t territory;
        bool web;
    };
    const Case cases[] = {{7, 5, true}, {7, 6, true}, {7, 4, false}, {0, 5, false}};
    for (const Case& c : cases) {
        Restart({UI_GAME_CHILD_PREGAME});
        PrefStoreValue(PREF_VALUE_LANGUAGE, c.language, false);
        UiGameRec::installTerritory = c.territory;
        Notify(UI_GAME_CHILD_PREGAME, 8);
        EXPECT_EQ(UiGameRec::Called("WebPage 26"), c.web) << c.language << "," << c.territory;
        EXPECT_EQ(Children().count(UI_GAME_CHILD_ACCOUNT_PAGE), c.web ? 0u : 1u);
    }
}

TEST_F(UiGameTest, AccountLogInLoadsItAndOffersWhatItLacks) {
    UiContextCreate();
    UiAccountLogin account = {{1, 2, 3, 4}, u"p@q", -1, {0, 0, 0, 0}};
    UiGameRec::storedKey = 1;
    Notify(UI_GAME_CHILD_PREGAME, 11, &account);
    for (const char* call :
         {"GuildCliReset", "AccountLoadPrefs", "InstallWriteTerritory -1", "msg 5:80", "SetText64"})
        EXPECT_TRUE(UiGameRec::Called(call)) << call;
    ASSERT_NE(FrameGetChild(m_game, UI_GAME_CHILD_ACCOUNT_EDIT), 0u);
    EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_game, UI_GAME_CHILD_ACCOUNT_EDIT), 0x4000));
    ASSERT_EQ(UiGameRec::reconnects.size(), 1u);
    EXPECT_EQ(UiGameRec::reconnects[0].text, 47344u);
    EXPECT_EQ(UiContextGet()->accountKey[3], 4u);
    // With a territory chosen and no game to return to, nothing more opens.
    FrameDestroyChildren(m_game);
    FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGameRec::Screen, nullptr, nullptr);
    UiGameRec::Reset();
    account.homeTerritory = 2;
    Notify(UI_GAME_CHILD_PREGAME, 11, &account);
    EXPECT_EQ(Children(), (std::set<uint32_t>{UI_GAME_CHILD_PREGAME}));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TERRITORY), 2u); // the home territory, kept locally
    // A notice without its account changes nothing.
    UiGameRec::calls.clear();
    Notify(UI_GAME_CHILD_PREGAME, 11, nullptr);
    EXPECT_TRUE(UiGameRec::calls.empty());
}

TEST_F(UiGameTest, PlayingACharacterConnectsToItsMission) {
    GcCharacter character = {};
    character.name[0] = u'A';
    struct Case {
        bool fromCreation;
        uint32_t mission, constType, status;
        std::string call, friendStatus;
    };
    const Case cases[] = {
        {false, 12, 0, 4, "Redirect 0,0,-3,0,-1", "FriendSetMyStatus 1"}, // no mission named
        {true, 12, 0, 4, "Redirect 0,12,-3,0,-1", "FriendSetMyStatus 1"},
        {true, 12, 21, 4, "Redirect 0,0,-3,0,-1", "FriendSetMyStatus 1"}, // nobody travels there
        {true, 900, 0, 4, "Redirect 0,0,-3,0,-1", "FriendSetMyStatus 1"},
        // The scene's status word is kept; creation always plays with status 4.
        {false, 12, 0, 2, "Redirect 0,0,-3,0,-1", "FriendSetMyStatus 2"},
        {true, 12, 0, 2, "Redirect 0,12,-3,0,-1", "FriendSetMyStatus 1"},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0, c.fromCreation ? 3 : 5, UiGameRec::Screen, nullptr, nullptr);
        UiGameRec::Reset();
        UiGameRec::constType = c.constType;
        UiPlayRequest play = {&character, c.mission, c.status, 0, 0};
        Notify(c.fromCreation ? 3 : 5, c.fromCreation ? 8 : 12, &play);
        EXPECT_TRUE(UiGameRec::Called(c.call)) << c.call;
        EXPECT_TRUE(UiGameRec::Called(c.friendStatus)) << c.call << " " << c.status;
        EXPECT_TRUE(UiGameRec::Called("SetName20"));
    }
}

// A character picked at character select goes back where its summary says it was: the game of
// the key it keeps, or its last outpost in the preferred district when that lies in the home
// territory's group, else the outpost itself.
TEST_F(UiGameTest, APickedCharacterTravelsToItsLastPlace) {
    GcAccountResetForTest(); // home territory 0
    struct Case {
        uint32_t mapId;
        uint32_t key0;
        int32_t districtTerritory;
        std::string call;
    };
    const Case cases[] = {
        {12, 0, 2, "Redirect 0,12,2,0,0"},   // the home territory 0's group
        {12, 0, 5, "Redirect 0,12,-3,0,-1"}, // another group: the outpost, any district
        {12, 7, 2, "HandleCommand 2,7"},     // a kept game key wins
        {0, 0, 2, "Redirect 0,0,-3,0,-1"},   // no place kept
        {900, 0, 2, "Redirect 0,0,-3,0,-1"}, // no such mission
    };
    for (const Case& c : cases) {
        UiCharSummary summary;
        UiCharSummaryInit(&summary);
        summary.mapId = c.mapId;
        summary.guildInfo[0] = c.key0;
        CArray<uint8_t> bytes;
        UiCharSummaryEncode(summary, &bytes);
        GcCharacter character = {};
        character.name[0] = u'A';
        ASSERT_LE(bytes.Count(), sizeof(character.data));
        character.dataBytes = bytes.Count();
        memcpy(character.data, bytes.Ptr(), bytes.Count());
        PrefStoreValue(UI_PREF_VALUE_DISTRICT_TERRITORY, uint32_t(c.districtTerritory), false);
        PrefStoreValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, 0, false);
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0, 5, UiGameRec::Screen, nullptr, nullptr);
        UiGameRec::Reset();
        UiPlayRequest play = {&character, MISSIONS, 4, 0, 0};
        Notify(5, 12, &play);
        EXPECT_TRUE(UiGameRec::Called(c.call)) << c.call;
    }
}

// An overlay or dialog asked for while one is up is replaced, so the end of its phase leaves
// none behind (a stale connecting overlay would keep the screens disabled).
TEST_F(UiGameTest, OverlaysAskedForTwiceEndWithTheirPhase) {
    UiContextCreate();
    UiAccountLogin account = {{1, 2, 3, 4}, u"p@q", 2, {1, 0, 0, 0}};
    struct Case {
        const char* name;
        uint32_t code;
        std::function<void()> show, end;
    };
    const Case cases[] = {
        {"travel", UI_GAME_CHILD_CONNECTING, [] { Send(UI_MSG_TRAVEL_MISSION_549, {}); },
         [] { Send(UI_MSG_CONNECTION_ENDED, {0}); }},
        {"creation hand-over", UI_GAME_CHILD_CREATE_CONNECTING,
         [this] { Notify(UI_GAME_CHILD_PREGAME, 14); },
         [] { Send(UI_MSG_CONNECTION_ENDED, {42}); }},
        {"return offer", UI_GAME_CHILD_RECONNECT_ACCOUNT,
         [&] { Notify(UI_GAME_CHILD_PREGAME, 11, &account); },
         [this] { Notify(UI_GAME_CHILD_RECONNECT_ACCOUNT, 7); }},
    };
    for (const Case& c : cases) {
        Restart({UI_GAME_CHILD_PREGAME});
        UiGameRec::storedKey = 1;
        c.show();
        c.show();
        EXPECT_EQ(Children().count(c.code), 1u) << c.name;
        c.end();
        EXPECT_EQ(Children().count(c.code), 0u) << c.name;
    }
}

// The game the player may return to is the mission client's resume record: declining the
// return deletes it, so it is not offered again at the next log-in.
TEST(UiGameServices, ForgettingTheStoredGameDeletesTheResumeRecord) {
    mdltest::MemDiskScope disk;
    HArchive archive =
        ArchiveOpen(u"/mem/uigame.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    FileWrite(file, record, sizeof(record));
    HandleClose(file);
    ASSERT_TRUE(ArchiveFileExists(nullptr, MISSION_RESUME_FILE_ID, 0));

    UiGameSvcInstall(nullptr);
    UiGameSvc().MissionCliClearStoredKey();
    EXPECT_FALSE(ArchiveFileExists(nullptr, MISSION_RESUME_FILE_ID, 0));
    // Nothing to return to: the return fails rather than pretending to travel.
    EXPECT_FALSE(UiGameSvc().MissionCliHasRedirectTarget());

    FileSetDefaultArchive(nullptr);
    HandleClose(archive);
}

} // namespace
