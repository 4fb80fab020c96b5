/*
 * Posts UI messages to a live game screen built over stubbed services and checks what each one
 * causes. The static React members both feed the stubs (mission, target, agent positions) and
 * collect the outcome as call strings, float values and log lines. The fixture installs its
 * tables, makes a root frame, and Create opens the screen under it and discards what the opening
 * itself recorded. A test then posts a value, an array of words or a sender's record, and compares
 * the calls, the child frames and the screen's flags. Since the recorded state and the installed
 * tables outlive a test, SetUp resets the state and TearDown takes the tables out again.
 */
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/screen/gmreact.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "const/const.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "game/char/chcli_local.h"
#include "game/char/chclinote.h"
#include "game/friend/friend.h"
#include "game/guild/gucliapi.h"
#include "game/party/pycliparty.h"
#include "game/trade/trdcliapi.h"
#include "pref/pref.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/hud/gmunlockblurb.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/party/ptformation.h"
#include "ui/game/party/ptteamagent.h"
#include "ui/game/screen/gmcoreaction.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/party/ptbattleguide.h"
#include "ui/game/social/gmperson.h"
#include "ui/game/screen/gmreactwin.h"
#include "ui/game/agents/gmpetcommander.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/screen/gmview_test_util.h"
#include "ui/ui_local.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uiplacement.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace gmreacttest {

// The world the game screen sees and what its reactions asked of it.
struct React {
    // Copied out anew on each GetMission call, so a test can change the flags between two posts
    // and the next reaction sees them.
    static inline GmViewMission mission;
    static inline uint32_t observer = 0;
    // Window preferences by preference id. The PrefGetWindow stub answers a visible window for an
    // id that is not listed, so a test enters just the windows it wants hidden.
    static inline std::map<uint32_t, PrefWindow> windows;
    // Doubles as the list of valid agents: the stubs AgentIsValid and AgentGetPosition both look
    // here, so an agent without an entry is unknown to the reactions.
    static inline std::map<uint32_t, Coord3f> positions;
    static inline bool postProc = true;
    static inline bool gameMaster = false;
    static inline uint32_t target = 0;
    // In the order the calls were made. Tests that compare the whole vector therefore check the
    // order and the absence of other recorded calls, while Called just looks for one entry.
    static inline std::vector<std::string> calls;
    // Float arguments are kept apart from the call strings because N casts its arguments to
    // uint32_t and would lose the fraction. The list has no marks between calls, so its layout
    // follows from the order of the calls.
    static inline std::vector<float> floats;
    static inline std::vector<std::u16string> logs;

    // The members are static and keep their values from one test to the next, so SetUp runs this
    // before a screen exists. The starting world is a game map with no observer, no game master
    // and no target, and with the screen effects initialised.
    static void Reset() {
        mission = {};
        mission.missionId = 55;
        mission.mapKind = MISSION_MAP_GAME;
        observer = 0;
        windows.clear();
        positions.clear();
        postProc = true;
        gameMaster = false;
        target = 0;
        calls.clear();
        floats.clear();
        logs.clear();
    }
    static void Call(const std::string& what) { calls.push_back(what); }
    static void Log(uint32_t, const char16_t* text) { logs.push_back(text); }
};
// Builds the text by which calls are recorded and expected, for example "Chat(10)". Every argument
// is cut to 32 bits first, so a pointer or a wide word loses its upper half; a test that cares
// about those bits has to check them before calling this.
template <class... A> std::string N(const char* name, A... a) {
    return UiRec::N(name, uint32_t(a)...);
}

// Stands in for the window and panel classes the tests don't examine. It records the creation
// under the new frame's code and leaves the rest to the base procedure, so the frame is a real
// child that can be found, counted and destroyed.
int RecordingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        React::Call(N("Create", FrameGetCode(hdr->frameId)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// The create record of the last speech balloon made.
GmViewMonologue s_said;
// At creation p1 points to the create parameter, not to the record itself, hence the two steps to
// reach it. The record is copied, but its text member remains the sender's pointer, which lets the
// test compare it with the pointer it posted. A null parameter leaves s_said as it was.
int SaidProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        if (const void* record = *static_cast<void* const*>(p1))
            s_said = *static_cast<const GmViewMonologue*>(record);
    return RecordingProc(hdr, p1, p2);
}

// A frame queue that keeps what it is asked to queue.
struct Queued {
    // The frame code of the queue that got the item, which tells the screen's queues apart: the
    // tests expect 93 for dialogue lines and 94 for blurbs.
    uint32_t queue;
    UiPlacementItem item;
};
std::vector<Queued> s_queued;
// Does no more than the base procedure; what counts is its address. QueueProc compares an item's
// proc with it to recognise unlock entries among the other things that are queued.
int UnlockEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// A named pointer at namespace scope, so that the captureless LabelShow stub can reach it and
// compare by address: the caption must arrive as the same pointer, not as an equal text.
const char16_t* const s_captionText = u"caption";
// The unlock entries' create records, copied while they are valid.
std::vector<GmUnlockRecord> s_unlocks;
// Message 75 brings an item to queue and message 74 the code of an entry to take out, passed as
// the pointer value itself. Both are noted and then handed on to RecordingProc, so the base
// procedure still sees them. Items are copied into s_queued, but their createParam pointers still
// refer to the sender's record.
int QueueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 75 && p1)
        s_queued.push_back({FrameGetCode(hdr->frameId), *static_cast<UiPlacementItem*>(p1)});
    // The proc is matched before createParam is read, because the type behind that pointer depends
    // on the class of the entry: an unlock entry carries a GmUnlockRecord, while a dialogue line
    // carries the posted UiMsgCharAgentSay.
    if (hdr->msgId == 75 && p1 && static_cast<UiPlacementItem*>(p1)->proc == UnlockEntryProc)
        s_unlocks.push_back(
            *static_cast<const GmUnlockRecord*>(static_cast<UiPlacementItem*>(p1)->createParam));
    if (hdr->msgId == 74)
        React::Call(N("Dequeue", FrameGetCode(hdr->frameId), reinterpret_cast<uintptr_t>(p1)));
    return RecordingProc(hdr, p1, p2);
}
// A window that keeps the first two words of its create parameter.
std::vector<uintptr_t> s_createWords;
// Reads two pointer-sized words without knowing how long the parameter is, so it may only stand in
// for a window whose create parameter has at least two. A window made with a null parameter leaves
// s_createWords alone.
int WordsWindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        if (const auto* w = *static_cast<const uintptr_t* const*>(p1))
            s_createWords.assign(w, w + 2);
    return FrameCallBaseProc(hdr, p1, p2);
}
int BlurbItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
int DialogueLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// Starts from the table in force, so entries not replaced here keep their present functions. The
// stubs are lambdas without captures because the entries are plain function pointers; that is why
// the world they consult is static.
GmViewSvcProcs MakeSvc() {
    GmViewSvcProcs s = GmViewSvc();
    s.GetMission = [](GmViewMission* out) { *out = React::mission; };
    s.IsObserver = [] { return React::observer; };
    s.PrefGetFlag = [](uint32_t) { return 0u; };
    s.PrefGetWindow = [](uint32_t p, PrefWindow* w) {
        *w = React::windows.count(p) ? React::windows[p]
                                     : PrefWindow{PREF_WINDOW_VISIBLE, 0, 0, 0, 0};
    };
    s.PrefSetFlag = [](uint32_t p, uint32_t v) { React::Call(N("PrefSetFlag", p, v)); };
    // Agent 42 is the player's own agent throughout. The shake test gives it a position, since the
    // distance to the source of a shake is measured from there.
    s.ControlledAgent = [] { return 42u; };
    s.GmCamUpdate = [](float, Coord3f*, Coord3f*, float*) { return false; };
    s.GmCamSetMode = [](uint32_t mode, bool on) { React::Call(N("CamMode", mode, on)); };
    s.GmCamSetAgent = [](uint32_t) {};
    s.HasParty = [](bool) { return false; };
    s.AvSuspendViews = [] { React::Call("Suspend"); };
    s.AvSetHover = [](uint32_t agent) { React::Call(N("Hover", agent)); };
    s.SndPlay = [](uint32_t file, uint32_t) { React::Call(N("Snd", file)); };
    s.GmMatchShow = [](uint32_t) { React::Call("Match"); };
    s.GmMapLabelShow = [](uint32_t) { React::Call("MapLabel"); };
    s.MissionCliEnumTeams = [] { return 2u; };
    s.CommCliDisplayCoded = [](uint32_t, const char16_t*) {};
    s.HelpSetMission = [](uint32_t, uint32_t) {};
    s.GuildCliGetAllianceValue = [](uint32_t) { return 0u; };
    s.GmStartMenuIsItemAvailable = [](uint32_t) { return false; };
    s.ModelAdvanceTime = [](float) {};
    s.ModelViewSet = [](const Coord3f&, const Coord3f&) {};
    return s;
}

// Same scheme as MakeSvc: a copy of the table in force with the entries the tests watch replaced.
// Entries left alone, such as ItemGetName and HeroAttributeNotice, keep what they had, and a test
// that needs them controlled sets them in m_react itself.
GmReactProcs MakeReact() {
    GmReactProcs r = GmReactSvc();
    for (FrameProc& proc : r.frames)
        proc = RecordingProc;
    r.IsGameMaster = [] { return React::gameMaster; };
    r.LocalPlayer = [] { return 7u; };
    r.DisplayCoded = [](uint32_t channel, const char16_t*) { React::Call(N("Chat", channel)); };
    // Narrows the text to char, which is enough for the plain commands tested, and joins the
    // target after an @: the text "/.examine 77" sent to 77 is recorded as "/.examine 77@77".
    r.SendChat = [](const char16_t* text, uint32_t target) {
        std::string s;
        for (const char16_t* c = text; *c; ++c)
            s += char(*c);
        React::Call(s + "@" + std::to_string(target));
    };
    r.AgentIsValid = [](uint32_t agent) { return React::positions.count(agent) > 0; };
    // Every agent gets the same coded name here. Tests in which it matters whose name is used
    // replace this entry with one that depends on the agent.
    r.AgentGetName = [](uint32_t) { return TextEncodeId(1); };
    r.AgentGetPosition = [](uint32_t agent, Coord3f* out) {
        if (!React::positions.count(agent))
            return false;
        *out = React::positions[agent];
        return true;
    };
    // Player and agent ids are tied by an offset of 100, and AgentGetPlayer undoes it: player 20
    // has agent 120, agent 120 belongs to player 20, and an agent below 100 belongs to no player.
    r.PlayerGetAgent = [](uint32_t player) { return player + 100; };
    r.GetTarget = [] { return React::target; };
    r.AvResumeViews = [] { React::Call("Resume"); };
    r.CamShake = [](float a, float b) {
        React::Call("Shake");
        // Replaces the list, whereas the screen-effect stubs append to it. After a shake,
        // floats[0] is therefore the amplitude and floats[1] the duration, whatever was recorded
        // before.
        React::floats = {a, b};
    };
    r.PostProcIsInitialized = [] { return React::postProc; };
    r.PostProcSetPair = [](float a, float b) {
        React::Call("Pair");
        React::floats.insert(React::floats.end(), {a, b});
    };
    r.PostProcSetTint = [](float a, uint32_t color, float s) {
        React::Call(N("Tint", color));
        React::floats.insert(React::floats.end(), {a, s});
    };
    r.PostProcSetRange = [](float a, float b, float c) {
        React::Call("Range");
        React::floats.insert(React::floats.end(), {a, b, c});
    };
    r.PostProcFadeIn = [](float) { React::Call("FadeIn"); };
    r.PostProcFadeOut = [](float) { React::Call("FadeOut"); };
    r.PlaySound = [](uint32_t file) { React::Call(N("Sound", file)); };
    r.WalkCancelAutoRun = [] { React::Call("CancelAutoRun"); };
    r.LabelRemove = [](uint32_t) { React::Call("LabelRemove"); };
    r.HeroCommanderRefresh = [] { React::Call("HeroRefresh"); };
    r.AddFriendOfPlayer = [](uint32_t player, uint32_t category) {
        React::Call(N("Friend", player, category));
    };
    r.ItemSendMsg = [](uint32_t msg, uint32_t a, uint32_t b) { React::Call(N("Item", msg, a, b)); };
    // The item id times ten, so that a request carrying the inventory can't be mistaken for one
    // carrying the item: item 5 must be sent with inventory 50.
    r.ItemGetInventory = [](uint32_t item) { return item * 10; };
    r.ItemGetType = [](uint32_t, uint32_t*) { return false; };
    r.AgentGetPlayer = [](uint32_t agent) { return agent >= 100 ? agent - 100 : 0; };
    r.HeroGetAgent = [](uint32_t) { return 0u; };
    r.HeroFindByAgent = [](uint32_t) { return 0u; };
    r.GetStat = [](uint32_t) { return 0u; };
    r.ChallengeGetText = [](uint32_t) -> const char16_t* { return u"c"; };
    r.PartySearchGetName = [](uint32_t) -> const char16_t* { return nullptr; };
    r.PartyTestStateBit = [](uint32_t) { return true; };
    r.PartyPlayerCount = [](uint32_t) { return 2u; };
    // The party has two players: index 0 is player 20 and index 1 is player 7, the local player. A
    // reaction that walks the party has to tell the two apart.
    r.PartyPlayerId = [](uint32_t, uint32_t i) { return i ? 7u : 20u; };
    r.CamForgetAgent = [](uint32_t) {};
    r.CamFollowMarker = [](uint32_t) {};
    r.CamBuffRemoved = [](uint32_t) {};
    r.CamBuffAdded = [](uint32_t, uint32_t) {};
    r.CamShakeSmooth = [](float, float, float) {};
    r.CamStopLookAt = [] { React::Call("StopLook"); };
    r.WalkSetPlayer = [](uint32_t) {};
    r.WalkSuspend = [] {};
    r.IconFree = [](uint32_t) {};
    r.IconRelease = [](uint32_t) {};
    r.TradeSendMsg01 = [] {};
    r.SendTargetAction = [](uint32_t agent) { React::Call(N("TargetAction", agent)); };
    r.ErrorBox = [](uint32_t, const char16_t*, bool) { React::Call("ErrorBox"); };
    r.StartMenuRebuildIcons = [](uint32_t) {};
    return r;
}

// Fills each window entry with RecordingProc, so a request to open a window makes a real child
// under the window's code. Tests that must look inside a window swap its entry in m_windows.
GmFloatProcs AllWindows() {
    GmFloatProcs p = {};
    for (FrameProc& proc : p.procs)
        proc = RecordingProc;
    return p;
}
// The queue and the blurb item get procedures of their own: the queue to keep what it is given,
// the blurb item to be recognisable by its address in the items queued.
GmViewPanelProcs AllPanels() {
    GmViewPanelProcs p = {};
    for (FrameProc& proc : p.procs)
        proc = RecordingProc;
    p.procs[GMVIEW_PANEL_FRAME_QUEUE] = QueueProc;
    p.procs[GMVIEW_PANEL_BLURB_ITEM] = BlurbItemProc;
    return p;
}

// Puts a float's bit pattern into the low 32 bits of a word, the form in which the word payloads
// carry floats: 1.0f becomes 0x3f800000. A plain cast would convert the number instead and give 1.
uintptr_t FloatWord(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class GmReactTest : public UiInteractiveTest {
  protected:
    // The tables are installed before any frame is made, so the screen already meets the stubs
    // while it opens. They live in the fixture because the installers are given their addresses,
    // and several tests change a member afterwards and expect it to take effect without installing
    // again.
    void SetUp() override {
        UiInteractiveTest::SetUp();
        React::Reset();
        s_queued.clear();
        m_svc = MakeSvc();
        GmViewSvcInstall(&m_svc);
        m_react = MakeReact();
        GmReactInstall(&m_react);
        m_panels = AllPanels();
        GmViewPanelsInstall(&m_panels);
        m_windows = AllWindows();
        GmFloatProcsInstall(&m_windows);
        LogAddHandler(React::Log);
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    }
    // The frame tree goes first, while the stubs are still installed, so whatever the screen calls
    // as it closes reaches the recorder and not the real services. The tables are then taken out
    // before the fixture's members end. The pending items are reset separately because they are
    // kept outside the frame and would carry over to the next test.
    void TearDown() override {
        if (FrameIsValid(m_root)) {
            gmviewtest::ShowAllControls(m_root);
            FrameDestroy(m_root);
        }
        LogRemoveHandler(React::Log);
        GmFloatProcsInstall(nullptr);
        GmViewPanelsInstall(nullptr);
        GmReactInstall(nullptr);
        GmViewSvcInstall(nullptr);
        GmViewResetPendingItems();
        UiInteractiveTest::TearDown();
    }
    // The connect value is handed to the screen as its create parameter; 1 opens it inside a
    // cinematic. Calls and logs made while opening are dropped so that a test sees its own effects
    // alone. The queued items are kept on purpose, because one test checks what the opening puts
    // in the blurb queue.
    void Create(uintptr_t connect = 0) {
        m_view = FrameCreate(m_root, 0x80, UI_GAME_CHILD_GAME_VIEW, GmViewProc,
                             reinterpret_cast<void*>(connect), u"GmView");
        React::calls.clear();
        React::logs.clear();
    }
    // For payloads made of pointer-sized words. An array argument selects this overload and not
    // the template below, since a non-template function wins when both match equally well. The
    // message travels as a frame broadcast, so the test also depends on the screen having
    // registered for it.
    static void Post(uint32_t msg, const uintptr_t* words) {
        FrameBroadcastMsg(msg, const_cast<uintptr_t*>(words), nullptr);
    }
    // A message in its sender's record.
    template <class Record> static void Post(uint32_t msg, const Record& record) {
        FrameBroadcastMsg(msg, const_cast<Record*>(&record), nullptr);
    }
    // Here the payload pointer is itself the value, as for messages that carry a single id; the
    // reaction must not dereference it.
    static void PostValue(uint32_t msg, uintptr_t value) {
        FrameBroadcastMsg(msg, reinterpret_cast<void*>(value), nullptr);
    }
    // Several children may share one code, as the floating texts of an agent do, so looking one up
    // by its code would not tell one from three. The walk covers direct children of the screen and
    // no deeper frames.
    uint32_t CountChildren(uint32_t code) {
        uint32_t n = 0;
        for (uint32_t c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(m_view, FRAME_REL_NEXT_CHILD, c))
            n += FrameGetCode(c) == code;
        return n;
    }
    bool Called(const std::string& what) {
        return std::find(React::calls.begin(), React::calls.end(), what) != React::calls.end();
    }

    GmViewSvcProcs m_svc;
    GmReactProcs m_react;
    GmViewPanelProcs m_panels;
    GmFloatProcs m_windows;
    uint32_t m_root = 0, m_view = 0;
};

// The texts over an agent are children with code 0x1000000 plus the agent id, so agent 5 uses
// 0x1000005. Text, number and model notices all share that code, which is how a single remove
// message can clear all three.
TEST_F(GmReactTest, FloatingTextsStackPerAgentAndGoTogether) {
    Create();
    // Each notice in its sender's record, whole: the text frames read every word of it.
    const UiMsgAgentFloatText text = {.agent = 5};
    const UiMsgAgentFloatNumber number = {.agent = 5};
    const UiMsgAgentFloatModel model = {.agent = 5};
    Post(0x1000000d, text);
    Post(0x1000000f, number);
    Post(0x10000011, model);
    EXPECT_EQ(CountChildren(0x1000005), 3u);
    PostValue(0x10000010, 5); // any of the three remove messages removes every frame of the id
    EXPECT_EQ(CountChildren(0x1000005), 0u);
    // An id outside the range names no child: it is logged and ignored.
    const UiMsgAgentFloatText bad = {.agent = 0x1000000};
    Post(0x1000000d, bad);
    PostValue(0x1000000e, 0xffffffff);
    // Agent 0x1000000 would give code 0x2000000, where the codes of the speech bubbles begin. The
    // range check keeps the two groups of children apart, so a bad id can't touch another agent's
    // bubble.
    EXPECT_EQ(CountChildren(0x2000000), 0u);
    // One line for the notice with the bad id and one for the removal with 0xffffffff: both
    // directions check the id.
    EXPECT_EQ(React::logs.size(), 2u);
}

TEST_F(GmReactTest, MonologuesReplaceTheSpeakersBubbleAndFollowTheChannel) {
    // Set after SetUp has installed m_react and not installed again, so this relies on the
    // reactions reading the table through the installed pointer.
    m_react.frames[GMREACT_FRAME_MONOLOGUE] = SaidProc;
    Create();
    const UiMsgCharAgentText say = {.agent = 9, .text = u"hi", .milliseconds = 4000, .kind = 1};
    Post(0x10000017, say);
    // Emptied between two equal notices, so the values checked below must come from the balloon
    // made by the second one. Together with the count of 1 this shows that the old bubble was
    // replaced, not merely kept.
    s_said = {};
    Post(0x10000017, say);
    EXPECT_EQ(CountChildren(0x2000009), 1u);
    // The balloon is made of what was said: how long it shows and whether it is shortened.
    EXPECT_EQ(s_said.speaker, 9u);
    EXPECT_EQ(s_said.text, say.text);
    EXPECT_EQ(s_said.milliseconds, 4000u);
    EXPECT_EQ(s_said.kind, 1u);
    PostValue(0x10000018, 9);
    EXPECT_EQ(CountChildren(0x2000009), 0u);
    struct Case {
        uint32_t channel, hidden, mapFlags;
        bool bubble;
    };
    // The last three rows each differ in one point from a line that gets a bubble: channel 3
    // instead of 1, the hidden word set, or map flag 0x40000 set. A failing row thus points at the
    // condition that broke.
    const Case cases[] = {{1, 0, 0, true},
                          {11, 0, 0, true},
                          {3, 0, 0, false},
                          {1, 1, 0, false},
                          {1, 0, 0x40000, false}};
    for (const Case& c : cases) {
        React::mission.flags = c.mapFlags;
        const uintptr_t chat[] = {c.channel, reinterpret_cast<uintptr_t>(u"x"), 0, 12, c.hidden};
        Post(0x1000007f, chat);
        EXPECT_EQ(CountChildren(0x200000c), c.bubble ? 1u : 0u) << c.channel << " " << c.hidden;
        // Takes the bubble away again, so the next row starts from none; otherwise a row that
        // expects no bubble would find the one left by the row before.
        PostValue(0x10000018, 12);
    }
    // A player's line becomes a bubble over the player's agent, also on channel 3.
    React::mission.flags = 0;
    // These words are channel, text and player, with a player id where the message above has an
    // agent id further on. Player 20 is mapped to agent 120 by the stub, and the bubble's code is
    // built from that agent.
    const uintptr_t player[] = {3, reinterpret_cast<uintptr_t>(u"x"), 20};
    Post(0x10000081, player);
    EXPECT_EQ(CountChildren(0x2000000 + 120), 1u);
}

TEST_F(GmReactTest, ADialogueLineWhoseQueueThePlayerHidComesBackAsABubble) {
    React::windows[1] = {0, 0, 0, 0, 0}; // the queue of speaker kind 0, hidden
    Create();
    const UiMsgCharAgentSay line{31, u"n", u"t", 0, 0};
    Post(UI_MSG_CHAR_AGENT_SAY, line);
    EXPECT_EQ(CountChildren(0x2000000 + 31), 1u);
    // The other queue is shown: the line is queued there, no bubble.
    const UiMsgCharAgentSay npc{32, u"n", u"t", 0, 1};
    Post(UI_MSG_CHAR_AGENT_SAY, npc);
    EXPECT_EQ(CountChildren(0x2000000 + 32), 0u);
}

// Of the five notices posted, four give an entry: hero, item, mission and skill, in that order.
// The entries hold pointers to the posted records, so the test compares addresses; that works
// because the records are locals which outlive the comparison.
TEST_F(GmReactTest, UnlockNoticesQueueABlurbOfTheirKindOverTheNoticeItself) {
    m_react.frames[GMREACT_FRAME_UNLOCK_ENTRY] = UnlockEntryProc;
    Create();
    // The vector is global and SetUp doesn't empty it, so entries from an earlier test have to be
    // dropped here.
    s_unlocks.clear();
    const UiMsgAcctFlagSet hero = {.flag = 7, .value1 = 100, .value2 = 200, .value3 = 0};
    const UiMsgAcctUnlockAdded item = {.unlock = 3, .name = u"n", .description = 0, .fileId = 555};
    const UiMsgAcctUnlockSet mission = {.id = 40, .value = 1}, unset = {.id = 41, .value = 0};
    const UiMsgAcctSkillUnlocked skill = {.skill = 250, .zero = 0};
    Post(UI_MSG_ACCOUNT_FLAG_SET, hero);
    Post(UI_MSG_ACCOUNT_UNLOCK_ADDED, item);
    Post(UI_MSG_CHAR_MISSION_MAP_BIT, unset); // a bit cleared announces nothing
    Post(UI_MSG_CHAR_MISSION_MAP_BIT, mission);
    Post(UI_MSG_ACCOUNT_SKILL_UNLOCKED, skill);
    ASSERT_EQ(s_unlocks.size(), 4u);
    EXPECT_EQ(s_unlocks[0].type, GM_UNLOCK_HERO);
    EXPECT_EQ(s_unlocks[0].hero, &hero);
    EXPECT_EQ(s_unlocks[1].type, GM_UNLOCK_ITEM);
    EXPECT_EQ(s_unlocks[1].item, &item);
    EXPECT_EQ(s_unlocks[2].type, GM_UNLOCK_MISSION);
    EXPECT_EQ(s_unlocks[2].mission, &mission);
    EXPECT_EQ(s_unlocks[3].type, GM_UNLOCK_SKILL);
    EXPECT_EQ(s_unlocks[3].skill, &skill);
}

// A queued entry is identified by its agent's id as code, 31 here, and its class comes from the
// frames table. Its create parameter is the sender's record itself, not a copy, so the address of
// the local line is what must arrive.
TEST_F(GmReactTest, QueueEntriesCarryTheirStylesKeyAndClass) {
    m_react.frames[GMREACT_FRAME_DIALOGUE_LINE] = DialogueLineProc;
    Create();
    // The blurb queue gets its first item as the screen opens.
    ASSERT_EQ(s_queued.size(), 1u);
    EXPECT_EQ(s_queued[0].queue, 94u);
    EXPECT_EQ(s_queued[0].item.proc, BlurbItemProc);
    s_queued.clear();
    const UiMsgCharAgentSay line{31, u"n", u"t", 0, 0};
    Post(UI_MSG_CHAR_AGENT_SAY, line);
    ASSERT_EQ(s_queued.size(), 1u);
    EXPECT_EQ(s_queued[0].queue, 93u);
    EXPECT_EQ(s_queued[0].item.styles, 0x1000u); // no speaker
    EXPECT_EQ(s_queued[0].item.code, 31u);
    EXPECT_EQ(s_queued[0].item.proc, DialogueLineProc);
    EXPECT_EQ(s_queued[0].item.createParam, &line);
}

// The words are the preset and the strength as float bits. In the expected floats the first two
// come from the pair call, the next two from the tint and the last three from the range. For
// preset 2 at strength 0.5 that is 0.15 and 1.0025, then 0.25 and 1.0, then 0.0025, 2.5757 and
// 0.5. Strength 0 fades out and sets nothing, preset 9 is the first past the table, and without
// initialised effects nothing is called.
TEST_F(GmReactTest, ScreenEffectPresetsScaleByStrength) {
    Create();
    struct Case {
        uint32_t preset;
        float strength;
        bool initialised;
        std::vector<std::string> calls;
        std::vector<float> floats;
    };
    const Case cases[] = {
        {2,
         0.5f,
         true,
         {"Pair", N("Tint", 0xff439500), "Range", "FadeIn"},
         {0.15f, 1.0025f, 0.25f, 1.0f, 0.0025f, 2.5757f, 0.5f}},
        {0,
         0.5f,
         true,
         {"Pair", N("Tint", 0xff005cff), "Range", "FadeIn"},
         {0.3f, 1.005f, 0.375f, 1.0f, 0.0075f, 3.4f, 2.0f}},
        {4, 0.0f, true, {"FadeOut"}, {}},
        {9, 1.0f, true, {}, {}},
        {2, 0.5f, false, {}, {}},
    };
    for (const Case& c : cases) {
        React::postProc = c.initialised;
        React::calls.clear();
        React::floats.clear();
        const uintptr_t words[] = {c.preset, FloatWord(c.strength)};
        Post(0x10000034, words);
        EXPECT_EQ(React::calls, c.calls) << c.preset;
        ASSERT_EQ(React::floats.size(), c.floats.size()) << c.preset;
        for (size_t i = 0; i < c.floats.size(); ++i)
            EXPECT_NEAR(React::floats[i], c.floats[i], 1e-5) << c.preset << " " << i;
    }
}

// Eleven presses cover a whole round and the start of the next: presses 0 to 8 apply presets 0 to
// 8, press 9 fades out, and press 10 applies preset 0 again. Ten tints are collected, the last
// equal to the first.
TEST_F(GmReactTest, TheGameMastersKeyCyclesThePresetsThenFadesOut) {
    Create();
    GmInputProcs input = GmInputSvc();
    input.MissionIsGameMaster = [] { return 1u; };
    GmInputInstall(&input);
    GmInputClearState();
    std::vector<uint32_t> tints;
    for (unsigned press = 0; press < 11; ++press) {
        React::calls.clear();
        EXPECT_TRUE(GmViewGameMasterKey(m_view, 38, 6));
        if (press == 9) {
            EXPECT_EQ(React::calls, std::vector<std::string>{"FadeOut"});
        } else {
            ASSERT_EQ(React::calls.size(), 4u) << press;
            // The four calls are pair, tint, range and fade-in, so index 1 is the tint. The text
            // looks like "Tint(4278213887)": five characters are skipped and the conversion stops
            // at the closing bracket, which for preset 0 gives back 0xff005cff.
            tints.push_back(uint32_t(std::stoul(React::calls[1].substr(5))));
        }
    }
    // Presets 0 to 8 at full strength, then from the start again.
    EXPECT_EQ(tints,
              (std::vector<uint32_t>{0xff005cff, 0xffffffff, 0xff439500, 0xff7878fc, 0xff1cf0f8,
                                     0xffffffff, 0xff125fed, 0xff439500, 0xff7878fc, 0xff005cff}));
    GmInputClearState();
    // The input table is a local of this test, so it must not stay installed once the test
    // returns.
    GmInputInstall(nullptr);
}

TEST_F(GmReactTest, TheGameMastersActionTextsComeOnlyWhileSwitchedOn) {
    Create();
    std::vector<std::u16string> notices;
    // The listener below is a lambda used as a plain function pointer and can't capture, so it
    // reaches this test's vector through a static pointer, set again on each run.
    static std::vector<std::u16string>* s_notices;
    s_notices = &notices;
    const uint32_t listener = FrameCreate(
        m_root, 0, 900,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == 0x1000007e && p1) {
                const auto* w = static_cast<const uintptr_t*>(p1);
                // Word 0 is the chat channel and word 1 the coded text. Lines on other channels
                // are passed over, and the text is copied at once into a string, so nothing
                // depends on how long the sender's buffer lasts.
                if (w[0] == 5)
                    s_notices->push_back(reinterpret_cast<const char16_t*>(w[1]));
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        nullptr, nullptr);
    // Without this registration the broadcast would not reach the listener, and the first check
    // below, that no notice came, would pass for the wrong reason.
    FrameRegisterMsg(listener, 0x1000007e);
    // The agent's name and the skill's name are texts of their own, so a swap shows.
    React::positions[42] = {0, 0, 0};
    m_react.AgentGetName = [](uint32_t agent) { return TextEncodeId(agent == 42 ? 900 : 901); };
    GmReactInstall(&m_react);
    const consttest::Bytes file = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    struct Unload {
        // Unloads the constant data even when a failed ASSERT leaves the test early. The object is
        // declared after the file's bytes and so is destroyed before them.
        ~Unload() { ConstUnload(); }
    } unload;
    const ConstSkillData* skill = ConstSkillGet(1);
    ASSERT_NE(skill, nullptr);
    ASSERT_NE(skill->name, 900u);
    const UiMsgAgentSkillUse used = {.agent = 42, .skill = 1};
    Post(0x10000025, used);
    EXPECT_TRUE(notices.empty());
    GmViewSetActionTexts(m_view, true);
    const struct {
        uint32_t msg;
        const char16_t* verb;
    } actions[] = {{0x10000023, u" canceled "},
                   {0x10000024, u" executed "},
                   {0x10000025, u" used "},
                   {0x10000026, u" was interrupted while using "},
                   {0x10000027, u" is warming up "}};
    for (const auto& action : actions) {
        notices.clear();
        Post(action.msg, used);
        ASSERT_EQ(notices.size(), 1u) << std::hex << action.msg;
        // The expected line is built with the text buffer functions as name, literal verb, skill
        // name. Comparing the whole coded string catches swapped names and a wrong verb, and the
        // separate validation shows that the parts were joined into a well-formed text.
        CArray<char16_t> expected;
        TextBufferEncodeId(&expected, 900);
        TextBufferAppendLiteral(&expected, action.verb);
        TextBufferAppendId(&expected, skill->name);
        EXPECT_TRUE(TextValidateCoded(notices[0].c_str())) << std::hex << action.msg;
        EXPECT_EQ(notices[0], std::u16string(expected.Ptr())) << std::hex << action.msg;
    }
    GmViewSetActionTexts(m_view, false);
    Post(0x10000025, used);
    // Still the one notice left by the last round of the loop: nothing was added after switching
    // off.
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_ACTION_TEXTS, 0u);
}

// The words are amplitude, duration and source agent. Agent 50 lies 5000 away (3000 and 4000 along
// the axes) and causes no shake at all. Agent 51 lies 100 away (60 and 80), which takes 0.32 off
// the amplitude and leaves 9.68 of 10. The duration of 2 passes through unchanged.
TEST_F(GmReactTest, AShakeFadesWithTheDistanceFromItsSource) {
    Create();
    React::positions[42] = {0, 0, 0};
    React::positions[50] = {3000, 4000, 0};
    React::positions[51] = {60, 80, 0};
    const uintptr_t far[] = {FloatWord(10), FloatWord(2), 50};
    Post(0x10000072, far);
    EXPECT_FALSE(Called("Shake"));
    const uintptr_t near[] = {FloatWord(10), FloatWord(2), 51};
    Post(0x10000072, near);
    ASSERT_TRUE(Called("Shake"));
    EXPECT_NEAR(React::floats[0], 10 - 0.32f, 1e-4);
    EXPECT_EQ(React::floats[1], 2.0f);
    // From a point, only the plane counts; an unknown source shakes nothing.
    React::calls.clear();
    // A point source gives its x and y as floats in words 2 and 3. The distance is again 100, so
    // amplitude 1 becomes 0.68: the loss is the same 0.32 as for amplitude 10, a subtraction and
    // not a share of the amplitude.
    const uintptr_t point[] = {FloatWord(1), FloatWord(1), FloatWord(60), FloatWord(80)};
    Post(0x10000073, point);
    EXPECT_NEAR(React::floats[0], 1 - 0.32f, 1e-4);
    React::calls.clear();
    const uintptr_t unknown[] = {FloatWord(10), FloatWord(2), 99};
    Post(0x10000072, unknown);
    EXPECT_FALSE(Called("Shake"));
}

// Follows one cinematic from opening to end: the screen is created inside it, then told of its
// start, then of its stop. Hiding is tracked per child as one bit for each cause, so the test
// looks at the cinematic bit of the compass rather than at its visibility. The same monologue is
// posted during and after, to show that the silence ends with the cinematic.
TEST_F(GmReactTest, ACinematicHidesTheInterfaceAndSilencesMonologuesUntilItStops) {
    Create(1); // made inside a cinematic
    EXPECT_NE(GmViewGetHideMask(GMVIEW_CHILD_COMPASS) & (1u << SHOW_TYPE_CINEMATIC), 0);
    PostValue(0x10000075, 1);
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_UI_HIDDEN_CINEMATIC, 0u);
    EXPECT_TRUE(Called(N("CamMode", 0, 1)));
    EXPECT_TRUE(Called("CancelAutoRun"));
    EXPECT_TRUE(Called("LabelRemove"));
    EXPECT_NE(GmViewGetHideMask(GMVIEW_CHILD_COMPASS) & (1u << SHOW_TYPE_CINEMATIC), 0);
    const UiMsgCharAgentText say = {.agent = 9, .text = u"hi"};
    Post(0x10000017, say);
    EXPECT_EQ(CountChildren(0x2000009), 0u);
    PostValue(0x10000079, 0);
    EXPECT_EQ(GmViewGetHideMask(GMVIEW_CHILD_COMPASS) & (1u << SHOW_TYPE_CINEMATIC), 0);
    EXPECT_TRUE(Called(N("CamMode", 0, 0)));
    EXPECT_TRUE(Called("Resume"));
    EXPECT_TRUE(Called("MapLabel")); // the label waited for the cinematic's end
    Post(0x10000017, say);
    EXPECT_EQ(CountChildren(0x2000009), 1u);
}

// One party is seen by a player and by an observer. The player refreshes the heroes and lists
// player 20, who has agent 120, as a friend of category 3; the local player 7 is left out in both
// modes. An observer does neither. The screen is destroyed at the end of each round, so the next
// one opens anew under the new mode.
TEST_F(GmReactTest, ThePartyMessageFollowsTheMode) {
    for (uint32_t observer : {0u, 1u}) {
        React::observer = observer;
        Create();
        const uintptr_t party[] = {3, 0};
        Post(0x10000112, party);
        EXPECT_EQ(Called("HeroRefresh"), observer == 0) << observer;
        // Every other player of the party with an agent becomes a party friend.
        EXPECT_EQ(Called(N("Friend", 20, 3)), observer == 0) << observer;
        EXPECT_FALSE(Called(N("Friend", 7, 3)));
        FrameDestroy(m_view);
    }
}

// The request for examine mode is first sent by an ordinary player and must leave the flag off, so
// the same message succeeding later can be put down to the game master's standing. Switching on
// also writes a line to channel 10.
TEST_F(GmReactTest, ExamineModeIsForGameMastersOnly) {
    Create();
    React::target = 77;
    PostValue(0x10000192, 0);
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE, 0u);
    React::gameMaster = true;
    PostValue(0x10000192, 0);
    EXPECT_NE(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE, 0u);
    EXPECT_TRUE(Called(N("Chat", 10)));
    // In examine mode a new target is examined at once.
    const uintptr_t target[] = {77, 0, 0, 0, 0, 0};
    Post(0x10000020, target);
    EXPECT_TRUE(Called("/.examine 77@77"));
}

TEST_F(GmReactTest, TargetNoticeHoversTheNewShownTargetAndStopsLookingOnAManualChange) {
    // Words: shown, shown changed, automatic, automatic changed, manual, manual changed.
    struct Case {
        const char* what;
        uintptr_t words[6];
        bool hover, stopLook;
    } cases[] = {
        {"automatic target shown", {5, 1, 5, 1, 0, 0}, true, false},
        {"automatic change behind a manual target", {6, 0, 5, 1, 6, 0}, false, false},
        {"manual target chosen", {6, 1, 5, 0, 6, 1}, true, true},
        {"manual target cleared, automatic shown", {5, 1, 5, 0, 0, 1}, true, true},
    };
    Create();
    for (const Case& c : cases) {
        // Raised by hand before each notice, because the cleared flag is the second trace of a
        // hover; without this, a row that follows a hover would find it already cleared.
        GmViewChangeFlags(GMVIEW_FLAG_MOUSE_MOVED, 0);
        React::calls.clear();
        // The hover depends on word 1, whether the shown target changed, and the end of looking on
        // word 5, whether the manual one did. In the second row the automatic target changes
        // behind a manual one, so neither happens.
        Post(0x10000020, c.words);
        EXPECT_EQ(Called(N("Hover", c.words[0])), c.hover) << c.what;
        EXPECT_EQ((GmViewGetFlags() & GMVIEW_FLAG_MOUSE_MOVED) == 0, c.hover) << c.what;
        EXPECT_EQ(Called("StopLook"), c.stopLook) << c.what;
    }
}

// The screen is opened in an outpost because a later step opens the load window, which a game map
// does not allow. The dialog numbers in the messages are not window numbers, so each expected
// child is found through GmTemplatesDialogToWindow.
TEST_F(GmReactTest, TemplateRequestsOpenCloseAndAnswerForTheirWindow) {
    React::mission.mapKind = MISSION_MAP_OUTPOST;
    Create();
    const uint32_t manage = GMVIEW_CHILD_FLOATING_FIRST + GmTemplatesDialogToWindow(4);
    // The answer is written back into the sender's record. It starts at 9, a value that is no
    // answer, so reading 0 proves that the screen replied and did not just leave the field alone.
    TemplatesQuery query = {.dialog = 4, .open = 9};
    FrameBroadcastMsg(0x100001b5, &query, nullptr);
    EXPECT_EQ(query.open, 0u);
    TemplatesManageRequest two = {.kind = 2};
    FrameBroadcastMsg(0x100001b7, &two, nullptr);
    EXPECT_TRUE(FrameGetChild(m_view, manage));
    FrameBroadcastMsg(0x100001b5, &query, nullptr);
    EXPECT_EQ(query.open, 1u);
    TemplatesClosed close = {.dialog = 4};
    FrameBroadcastMsg(0x100001b4, &close, nullptr);
    EXPECT_FALSE(FrameGetChild(m_view, manage));
    // A kind past the table is logged and ignored.
    query = {.dialog = 7, .open = 0};
    FrameBroadcastMsg(0x100001b5, &query, nullptr);
    EXPECT_EQ(query.open, 0u);
    EXPECT_FALSE(React::logs.empty());
    // Loading a build: {1, agent} opens the equipment load window, not in a game map.
    TemplatesLoadRequest load = {.kind = 1, .agent = 42};
    FrameBroadcastMsg(0x100001b6, &load, nullptr);
    EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST + GmTemplatesDialogToWindow(2)));
    // A code {agent, template type, code, name}: the equipment type opens the equipment code
    // window whatever the agent.
    UiMsgTemplateLink code = {42, 1, u"", nullptr};
    FrameBroadcastMsg(0x100001b9, &code, nullptr);
    EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST + GmTemplatesDialogToWindow(0)));
    EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST + GmTemplatesDialogToWindow(1)));
}

// Each row gives a preference and its value, then the service call it must cause, if any, and the
// flags that must be on or off afterwards. Preferences 21 and 23 are kept inverted, with the flag
// raised at value 0. Rows build on those before them: the second row for 21 clears what the first
// one set, and likewise for 90.
TEST_F(GmReactTest, PreferenceChangesReachTheirSwitches) {
    m_svc.AvSetDebugAgent = [](uint32_t v) { React::Call(N("Debug", v)); };
    m_svc.GmCamSetPref22 = [](bool v) { React::Call(N("Invert", v)); };
    m_svc.AvSelectSetOverlayA = [](uint32_t v) { React::Call(N("OverlayA", v)); };
    m_svc.GmWalkSetDoubleTap = [](uint32_t v) { React::Call(N("DoubleTap", v)); };
    Create();
    struct Case {
        uint32_t pref, value;
        std::string call;
        uint32_t flagsOn, flagsOff;
    };
    const Case cases[] = {
        {17, 1, N("Debug", 1), 0, 0},
        {21, 0, "", GMVIEW_FLAG_PREF21_OFF, 0},
        {21, 1, "", 0, GMVIEW_FLAG_PREF21_OFF},
        {22, 1, N("Invert", 1), 0, 0},
        {23, 0, "", GMVIEW_FLAG_PREF23_OFF, 0},
        {57, 1, N("OverlayA", 1), 0, 0},
        {66, 1, N("DoubleTap", 1), 0, 0},
        {89, 1, "", GMVIEW_FLAG_HIGHLIGHT_A, 0},
        {90, 1, "", GMVIEW_FLAG_HIGHLIGHT_B, 0},
        {90, 0, "", 0, GMVIEW_FLAG_HIGHLIGHT_B},
        {5, 1, "", 0, 0}, // not one the screen follows
    };
    for (const Case& c : cases) {
        React::calls.clear();
        // The preference service's own record: two 32-bit words.
        PrefChangeMsg change = {c.pref, c.value};
        FrameBroadcastMsg(0x1000013f, &change, nullptr);
        EXPECT_EQ(React::calls,
                  c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.pref;
        // Masks out the flags the row speaks of and requires exactly the flagsOn part. A row that
        // names no flags compares 0 with 0 and so rests on the call check alone.
        EXPECT_EQ(GmViewGetFlags() & (c.flagsOn | c.flagsOff), c.flagsOn) << c.pref;
    }
}

// An activated hero's points come first; the tutorial hero is then introduced, but only in a
// mission that teaches heroes.
TEST_F(GmReactTest, TheTutorialHeroIsIntroducedOnlyInItsMission) {
    m_react.HeroAttributeNotice = [](const void*) { React::Call("Points"); };
    GmReactInstall(&m_react);
    Create();
    struct Case {
        uint32_t hero, missionFlags;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {16, 0x40000, {"Points", "Chat(10)"}},
        {16, 0, {"Points"}},
        {17, 0x40000, {"Points"}},
    };
    for (const Case& c : cases) {
        React::mission.flags = c.missionFlags;
        // Value-initialised, so every field but the hero id is zero; the rows differ only in that
        // id and in the mission flags.
        CharCliActiveHero hero = {};
        hero.hero = c.hero;
        React::calls.clear();
        FrameBroadcastMsg(0x10000038, &hero, nullptr);
        EXPECT_EQ(React::calls, c.calls) << c.hero << " " << c.missionFlags;
    }
}

// Accepted and refused payloads are put side by side for three messages. The invitations use kinds
// 0, 1 and 3, the hero modes 2 and 3, and the features 7 and 132, the latter equal to
// GMREACT_ACCOUNT_FEATURES and so the first index past the table. Each row must leave exactly one
// of two traces, a recorded call or a log line.
TEST_F(GmReactTest, NoticesGoToChatOnlyForKnownKinds) {
    Create();
    struct Case {
        const char* what;
        uint32_t msg;
        const void* payload;
        bool chat;
    };
    GuildCliInvite invites[4] = {};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        invites[kind].kind = kind;
        invites[kind].guildName[0] = u'G';
        invites[kind].inviterName[0] = u'I';
    }
    // A name that fills its field is cut at the field's end, not read past it.
    for (char16_t& c : invites[1].guildName)
        c = u'x';
    CharCliActiveHero heroes[2] = {};
    heroes[0].aiMode = 2;
    heroes[1].aiMode = 3;
    const uintptr_t feature[] = {7};
    const uintptr_t badFeature[] = {132};
    const Case cases[] = {
        {"alliance invitation", 0x100000d3, &invites[0], true},
        {"character invitation", 0x100000d3, &invites[1], true},
        {"unknown invitation", 0x100000d3, &invites[3], false},
        {"hero mode 2", 0x1000003a, &heroes[0], true},
        {"hero mode 3", 0x1000003a, &heroes[1], false},
        {"feature", 0x10000001, feature, true},
        {"feature past the table", 0x10000001, badFeature, false},
    };
    m_react.FeatureGetKind = [](uint32_t feature) { return feature; };
    m_react.FeatureGetOwned = [](uint32_t) { return 2u; };
    m_react.FeatureGetTextId = [](uint32_t) { return 1u; };
    for (const Case& c : cases) {
        React::calls.clear();
        React::logs.clear();
        FrameBroadcastMsg(c.msg, const_cast<void*>(c.payload), nullptr);
        EXPECT_EQ(!React::calls.empty(), c.chat) << c.what;
        EXPECT_EQ(React::logs.empty(), c.chat) << c.what; // what is refused is logged
    }
}

// Friend and guild member presence changes reach the online and offline notices with the
// record's names in their places, only for the status changes that mean a person came or went.
TEST_F(GmReactTest, PresenceChangesBecomePersonNotices) {
    Create();
    PersonCreateContext();
    // Destroys the person context on every way out of the test, including a failed ASSERT inside
    // the loop.
    struct Drop {
        ~Drop() { PersonDestroyContext(); }
    } drop;
    FriendRecord pal = {};
    StrCopy(pal.friendName, u"Pal", FRIEND_NAME_CHARS);
    StrCopy(pal.characterName, u"Rowan", FRIEND_NAME_CHARS);
    GuildCliMember member = {};
    StrCopy(member.memberName, u"Ro", GUILD_PERSON_CHARS);
    StrCopy(member.characterName, u"Kit", GUILD_PERSON_CHARS);
    struct Case {
        bool guild;
        uint32_t category, oldStatus, newStatus;
        int type; // -1: no notice
    } cases[] = {
        {false, 1, 0, 1, 1},  {false, 1, 0, 3, 1},  {false, 1, 1, 0, 0},  {false, 1, 4, 0, -1},
        {false, 1, 0, 0, -1}, {false, 1, 1, 2, -1}, {false, 2, 0, 1, -1}, {true, 0, 0, 1, 1},
        {true, 0, 3, 0, 0},   {true, 0, 0, 0, -1},  {true, 0, 1, 2, -1},
    };
    for (const Case& c : cases) {
        PersonClear();
        pal.category = c.category;
        pal.status = member.status = c.newStatus;
        // The record already holds the new status, and the old one comes separately in word 2; the
        // reaction needs both to see a change of presence.
        const uintptr_t words[] = {c.guild ? reinterpret_cast<uintptr_t>(&member)
                                           : reinterpret_cast<uintptr_t>(&pal),
                                   0, c.oldStatus};
        Post(c.guild ? 0x100000d8 : 0x10000089, words);
        PersonNotice n = {};
        const bool found = PersonGetNotice(0, &n);
        ASSERT_EQ(found, c.type >= 0) << c.guild << c.oldStatus << c.newStatus;
        EXPECT_EQ(PersonCountNotices(), found ? 1u : 0u);
        if (!found)
            continue;
        EXPECT_EQ(n.type, uint32_t(c.type));
        EXPECT_EQ(std::u16string(n.characterName), c.guild ? u"Kit" : u"Rowan");
        EXPECT_EQ(std::u16string(n.friendName), c.guild ? u"" : u"Pal");
        // A guild member's name goes in a field of its own and leaves the friend's name empty, and
        // the reverse holds for a friend, so the notice still tells which list the person came
        // from.
        EXPECT_EQ(std::u16string(n.guildMemberName), c.guild ? u"Ro" : u"");
    }
}

// Kind 2 uses the small layout, seen as user data 0, and kind 8 the big one, seen as 1, both under
// one window code. A repeated request of the same kind keeps the same frame. The last argument of
// the notice asks to close the others, after which a new frame with a different id stands in its
// place. Kind 6 has its own window.
TEST_F(GmReactTest, TheVendorWindowIsReusedForItsKind) {
    Create();
    const uint32_t vendor = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_VENDOR;
    const UiMsgCharTransaction small = CharTransactionNotice(2, 42, 0, 0);
    Post(0x100000b3, small);
    const uint32_t first = FrameGetChild(m_view, vendor);
    ASSERT_TRUE(first);
    EXPECT_EQ(FrameGetUserData(first), 0u);
    Post(0x100000b3, small);
    EXPECT_EQ(FrameGetChild(m_view, vendor), first);
    // A big vendor replaces the small one's layout; closing others rebuilds it.
    const UiMsgCharTransaction big = CharTransactionNotice(8, 42, 0, 0);
    Post(0x100000b3, big);
    EXPECT_EQ(FrameGetUserData(FrameGetChild(m_view, vendor)), 1u);
    const UiMsgCharTransaction closeOthers = CharTransactionNotice(2, 43, 0, 1);
    Post(0x100000b3, closeOthers);
    EXPECT_NE(FrameGetChild(m_view, vendor), first);
    EXPECT_EQ(GmViewGetNpcDialogAgent(), 43u);
    const UiMsgCharTransaction npc = CharTransactionNotice(6, 42, 0, 0);
    Post(0x100000b3, npc);
    EXPECT_TRUE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_VENDOR_NPC));
}

uintptr_t s_tomeWords[3];
// Keeps the words of the create parameter the tome window is given.
int TomeWordsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        if (const auto* w = static_cast<const uintptr_t*>(static_cast<void* const*>(p1)[0]))
            std::memcpy(s_tomeWords, w, sizeof(s_tomeWords));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Using a tome opens its window, titled with the item's name, with the tome's words as
// pointer-sized words {item, profession, elite}.
TEST_F(GmReactTest, ATomeOpensItsWindowWithTheTomesWords) {
    // Item 900 has a name and 901 has none. Without a name there is no title, and the test expects
    // that no window opens at all.
    m_react.ItemGetName = [](uint32_t item) { return item == 900 ? TextEncodeId(77) : nullptr; };
    GmReactInstall(&m_react);
    m_windows.procs[DLG_SKILL_TOME] = TomeWordsProc;
    GmFloatProcsInstall(&m_windows);
    Create();
    // A pattern that matches none of the expected words, so the checks below can pass only if the
    // window's creation really delivered them.
    std::memset(s_tomeWords, 0xAB, sizeof(s_tomeWords));
    const UiMsgItemTome unknown = {901, 3, 1};
    Post(0x10000101, unknown);
    EXPECT_FALSE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_SKILL_TOME));
    const UiMsgItemTome tome = {900, 3, 1};
    Post(0x10000101, tome);
    EXPECT_TRUE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_SKILL_TOME));
    EXPECT_EQ(s_tomeWords[0], 900u);
    EXPECT_EQ(s_tomeWords[1], 3u);
    EXPECT_EQ(s_tomeWords[2], 1u);
}

// An empty dialogue text closes the window that a text opened. The preference entries of the
// floating-window table are stubbed so that saving a window's place leaves a recorded call: the
// vendor window must save to preference 92. The root frame is not a child of the screen, so its
// move is ignored.
TEST_F(GmReactTest, NpcWindowsFollowTheirTextAndMovedWindowsSaveWhereTheyAre) {
    GmFloatSvcProcs floating = GmFloatSvc();
    floating.PrefSetWindowVisible = [](uint32_t, bool) {};
    floating.PrefGetWindow = [](uint32_t, PrefWindow* w) { *w = {}; };
    floating.PrefGetWindowForFrame = [](uint32_t, const FramePosition*, PrefWindow* w) { *w = {}; };
    floating.PrefSetWindow = [](uint32_t pref, const PrefWindow*) { React::Call(N("Save", pref)); };
    GmFloatSvcInstall(&floating);
    Create();
    const uint32_t npc = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_NPC_INTERACT;
    Post(UI_MSG_CHAR_AGENT_DIALOG,
         UiMsgCharAgentDialog{.speaker = CHAR_DIALOG_SPEAKER_CHAR, .agent = 55, .text = u"hi"});
    EXPECT_TRUE(FrameGetChild(m_view, npc));
    EXPECT_EQ(GmViewGetNpcDialogAgent(), 55u);
    Post(UI_MSG_CHAR_AGENT_DIALOG,
         UiMsgCharAgentDialog{.speaker = CHAR_DIALOG_SPEAKER_CHAR, .agent = 55, .text = u""});
    EXPECT_FALSE(FrameGetChild(m_view, npc));
    // A moved vendor window keeps its place in its own preference; a frame of another parent
    // saves nothing.
    const UiMsgCharTransaction vendor = CharTransactionNotice(2, 42, 0, 0);
    Post(0x100000b3, vendor);
    UiMsgWindowPlaced moved = {
        .frame = FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_VENDOR)};
    React::calls.clear();
    FrameBroadcastMsg(0x10000083, &moved, nullptr);
    EXPECT_EQ(React::calls, std::vector<std::string>{N("Save", 92)});
    React::calls.clear();
    UiMsgWindowPlaced root = {.frame = m_root};
    FrameBroadcastMsg(0x10000083, &root, nullptr);
    EXPECT_TRUE(React::calls.empty());
    // The table is a local of this test and must be taken out before it ends.
    GmFloatSvcInstall(nullptr);
}

// Opening a trade brings up the trade window and the inventory beside it, and lists the other
// player as a friend of category 4, where party members get 3. The frame id is kept before the
// second request, so a window closed and made again would be noticed.
TEST_F(GmReactTest, ATradeRequestOpensTheTradeWindowOnce) {
    Create();
    const uint32_t trade = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_TRADE;
    const UiMsgTradeStatus request = {.kind = TRADE_STATUS_OPENED, .player = 20};
    Post(UI_MSG_TRADE_STATUS, request);
    EXPECT_TRUE(FrameGetChild(m_view, trade));
    EXPECT_TRUE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_INVENTORY));
    EXPECT_TRUE(Called(N("Friend", 20, 4)));
    // A second request while trading is the peer's: refused, the window stays.
    const uint32_t window = FrameGetChild(m_view, trade);
    Post(UI_MSG_TRADE_STATUS, request);
    EXPECT_EQ(FrameGetChild(m_view, trade), window);
}

// A player joined in a party or met in a trade is listed by the name the player typed: the
// player's display name is a coded text and would reach the friend list and the chat's name
// completion as a string of code words.
TEST_F(GmReactTest, TheFriendListTakesThePlayersPlainName) {
    PropContext* const context = PropContextGet();
    // The character client may or may not have a context already. The test makes one only when the
    // slot is empty and destroys only what it made, so a context owned by others survives.
    const bool own = !context->slots[PROP_SLOT_CHARCLI];
    if (own)
        context->slots[PROP_SLOT_CHARCLI] = CharCliContextCreate();
    FriendClear();
    CharCliOnPlayerName(21, u"Wren Hollow [guest]");
    ASSERT_NE(CharCliPlayerGetName(21), nullptr);
    // Guards the point of the test: if the service's display name were equal to the typed one, the
    // checks below could not tell which of them reached the friend list.
    ASSERT_NE(std::u16string(CharCliPlayerGetName(21)), u"Wren Hollow [guest]");
    // Called directly because the fixture replaces the AddFriendOfPlayer entry with a recorder;
    // going through a message would never reach the real list. The bracketed part of the typed
    // name is expected to be gone from both name fields.
    GmViewAddFriendOfPlayer(21, FRIEND_CATEGORY_LOCAL_B);
    uint32_t cursor = 0;
    const FriendRecord* record = FriendEnum(&cursor);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::u16string(record->friendName), u"Wren Hollow");
    EXPECT_EQ(std::u16string(record->characterName), u"Wren Hollow");
    EXPECT_EQ(FriendEnum(&cursor), nullptr);
    // A player the service has no name for adds nothing.
    GmViewAddFriendOfPlayer(22, FRIEND_CATEGORY_LOCAL_B);
    cursor = 0;
    // Steps past the one record added before; the next call must then find the end of the list.
    FriendEnum(&cursor);
    EXPECT_EQ(FriendEnum(&cursor), nullptr);
    FriendClear();
    if (own) {
        CharCliContextDestroy(context->slots[PROP_SLOT_CHARCLI]);
        context->slots[PROP_SLOT_CHARCLI] = 0;
    }
}

// A name plate's hover record holds the agent under the pointer, 0 once the pointer left.
TEST_F(GmReactTest, ANamePlatesHoverHoldsItsAgentUntilItLeaves) {
    Create();
    Post(AT_UI_MSG_HOVER, AtMsgHover{33});
    EXPECT_TRUE(Called(N("Hover", 33)));
    EXPECT_NE(GmViewGetFlags() & GMVIEW_FLAG_HOVER_HELD, 0u);
    Post(AT_UI_MSG_HOVER, AtMsgHover{0});
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_HOVER_HELD, 0u);
}

// Two messages together make up one upgrade. The first names item 5 and component 8, which are
// stored, and asks with the item's inventory, 50 from the stub. The second brings just the value
// 9, so the 8 sent along with it can only come from the stored words. If the first were not kept,
// the second request would have no component.
TEST_F(GmReactTest, ThePendingUpgradeIsSentAndOpened) {
    Create();
    Post(UI_MSG_INV_UPGRADE, InvUpgradeMsg{0, 6, 5, 8});
    EXPECT_TRUE(Called(N("Item", 0x87, 50, 5)));
    const uintptr_t word[] = {0, 9};
    Post(0x10000106, word);
    EXPECT_TRUE(Called(N("Item", 0x86, 9, 8)));
    const GmViewPendingItems& pending = GmViewGetPendingItems();
    EXPECT_EQ(pending.upgrade[0], 5u);
    EXPECT_EQ(pending.upgrade[1], 9u);
    EXPECT_EQ(pending.upgrade[3], 8u);
    PostValue(0x10000107, 0);
    EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST + 22));
}

// Each message in the form its poster sends: a value, 32-bit words from the game screen's keys
// and windows, full words from the services, or a record of the posting service.
TEST_F(GmReactTest, MessagesAreReadInTheirPostersForms) {
    // Records the id it was asked for and returns no text, so the notice ends there and the row
    // shows just how the payload was read. The hero stub below works the same way by answering
    // agent 0.
    m_react.ChallengeGetText = [](uint32_t id) -> const char16_t* {
        React::Call(N("Challenge", id));
        return nullptr;
    };
    m_react.HeroGetAgent = [](uint32_t hero) {
        React::Call(N("Hero", hero));
        return 0u;
    };
    m_react.HeroCommandersUpdate = [](uintptr_t hero) { React::Call(N("HeroesFrom", hero)); };
    m_react.HeroFindByAgent = [](uint32_t agent) { return agent == 34 ? 12u : 0u; };
    m_react.HeroCommanderRemove = [](uint32_t hero) { React::Call(N("RemoveHero", hero)); };
    m_react.SkillListRefresh = [](const UiMsgPartyHenchmanAdded* m) {
        React::Call(N("SkillListFrom", m->henchman ? m->henchman->agent : 0));
    };
    m_react.LabelShow = [](uint32_t, const UiMsgMissionFloatText* m) {
        React::Call(N("Label", m->text == s_captionText, m->kind, m->color));
    };
    m_react.SkillListSet = [](uintptr_t agent, uintptr_t attribute) {
        // The width is checked before N cuts the value to 32 bits. If the reaction passed on the
        // pointer to the attribute entry instead of the attribute in it, the cut would hide that;
        // here it shows as "SkillList wide".
        React::Call(attribute <= UINT32_MAX ? N("SkillList", agent, attribute) : "SkillList wide");
    };
    m_windows.procs[56] = WordsWindowProc;
    Create();
    // The trade request goes to an agent, and the stubs count an agent as valid only when it has a
    // position.
    React::positions[105] = {};
    const UiMsgTradeRequest tradeTarget = {.agent = 105};
    const UiMsgHeroCommander heroKey = {.hero = 33};
    const uintptr_t challenge[] = {12, FloatWord(1), FloatWord(2), 0, 0, 3, 0};
    const uintptr_t hintGone[] = {0x2b};
    const UiMsgMissionFloatText caption = {.text = s_captionText,
                                           .text2 = nullptr,
                                           .kind = 1,
                                           .seconds = FloatWord(-1),
                                           .color = 0xFF00FF00};
    // The first three values are agent, owner and hero. Owner 7 is the local player in these tests
    // and 8 is somebody else, which decides whether the commanders hear of the hero.
    PartyHenchman ownHero = {90, 7, 16, {}, 0};
    PartyHenchman otherHero = {91, 8, 17, {}, 0};
    const UiMsgPartyHenchmanAdded heroJoined = {.party = 0, .henchman = &ownHero};
    const UiMsgPartyHenchmanAdded otherJoined = {.party = 0, .henchman = &otherHero};
    // Agent 34 is hero 12 to the stub that looks heroes up by agent, while agent 35 is no hero. A
    // removal names just the agent, so the screen has to translate it before telling the
    // commanders.
    const UiMsgPartyHenchmanRemoved heroLeft = {
        .party = 0, .agent = 34, .owner = 7, .storedOwner = 7};
    const UiMsgPartyHenchmanRemoved notAHero = {
        .party = 0, .agent = 35, .owner = 7, .storedOwner = 7};
    const UiMsgPartyHenchmanRemoved othersHeroLeft = {
        .party = 0, .agent = 34, .owner = 8, .storedOwner = 8};
    // An attribute entry {attribute, base value, value, ...}: only its first word names it.
    const uint32_t attribEntry[5] = {7, 3, 4, 1, 2};
    const uintptr_t attribChanged[] = {40, reinterpret_cast<uintptr_t>(attribEntry)};
    const uintptr_t attribRemoved[] = {40, 7};
    const uintptr_t attribWithoutEntry[] = {40, 0};
    struct Case {
        const char* what;
        uint32_t msg;
        const void* payload;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"trade button's target", 0x100001a0, &tradeTarget, {N("TargetAction", 105)}},
        {"hero commander key", 0x10000199, &heroKey, {N("Hero", 33)}},
        {"challenge notice", 0x10000149, challenge, {N("Challenge", 12)}},
        {"hint closed", 0x100000e0, hintGone, {N("Dequeue", 95, 0x2b)}},
        {"mission caption", 0x10000029, &caption, {N("Label", 1, 1, 0xFF00FF00)}},
        // The skill lists hear of every henchman, the commanders only of the player's own.
        {"own hero joined", 0x1000011c, &heroJoined, {N("SkillListFrom", 90), N("HeroesFrom", 16)}},
        {"another's hero joined", 0x1000011c, &otherJoined, {N("SkillListFrom", 91)}},
        // The commanders know a hero by its hero id, the party by its agent.
        {"own hero left", 0x1000011d, &heroLeft, {N("Hero", 12), N("RemoveHero", 12)}},
        {"own henchman left", 0x1000011d, &notAHero, {}},
        {"another's hero left", 0x1000011d, &othersHeroLeft, {}},
        {"attribute value changed", 0x10000030, attribChanged, {N("SkillList", 40, 7)}},
        {"attribute removed", 0x1000002d, attribRemoved, {N("SkillList", 40, 7)}},
        {"attribute change without an entry", 0x10000030, attribWithoutEntry, {}},
    };
    for (const Case& c : cases) {
        React::calls.clear();
        FrameBroadcastMsg(c.msg, const_cast<void*>(c.payload), nullptr);
        EXPECT_EQ(React::calls, c.calls) << c.what;
    }
    // The vote's name goes to the window as the pointer it is.
    const char16_t* name = u"voter";
    const UiMsgCharNotice6D vote = {.value = 4, .name = name};
    s_createWords.clear();
    Post(0x1000006d, vote);
    // Compared as full words: a name pointer that passed through a 32-bit field on its way to the
    // window would differ.
    EXPECT_EQ(s_createWords, (std::vector<uintptr_t>{4, reinterpret_cast<uintptr_t>(name)}));
}

// Calls the reaction directly and not by broadcast, so numbers the screen never registered for are
// tried as well. Each message is given a null payload and then an all-zero one, and the screen has
// to be alive after each round.
TEST_F(GmReactTest, EveryMessageSurvivesEmptyAndZeroPayloads) {
    Create();
    uintptr_t zeros[512] = {}; // larger than any record a poster sends
    for (uint32_t msg = 0x10000001; msg <= 0x100001ba; ++msg) {
        GmViewReact(m_view, msg, nullptr);
        if (msg == 0x1000006e) // its payload holds the answer's pointers
            continue;
        // Cleared for each message, because some reactions write an answer into their payload and
        // the next message would otherwise not start from zeros.
        memset(zeros, 0, sizeof(zeros));
        GmViewReact(m_view, msg, zeros);
        ASSERT_TRUE(FrameIsValid(m_view)) << std::hex << msg;
    }
}

} // namespace gmreacttest

namespace gmreacttest_commander {

// Knows a single pet and answers null for any other agent. The record is static because callers
// receive a pointer to it.
const CharCliPetData* OwnPet(uint32_t agent) {
    static const CharCliPetData pet = {501, 42, nullptr, 0, 0, 1, 0};
    return agent == pet.agent ? &pet : nullptr;
}

// The services a test replaces and the game-screen context it makes are put back even when the
// test stops early.
class GmReactCommanderTest : public gmreacttest::GmReactTest {
  protected:
    // Destroys the context only when the test made one, and takes out the extra tables before the
    // base class destroys the frames and restores the rest. Running here rather than at the end of
    // a test body, this also happens after a failed ASSERT.
    void TearDown() override {
        if (m_context)
            GmContextDestroy();
        GmHeroCommanderInstall(nullptr);
        GmCommanderInstall(nullptr);
        GmFloatSvcInstall(nullptr);
        GmReactTest::TearDown();
    }
    void CreateContext() {
        GmContextCreate();
        m_context = true;
    }
    bool m_context = false;
};

// The toggle asks the pet's window whether it is open through a pointer to a flag: the first
// toggle opens the window, the second closes it.
TEST_F(GmReactCommanderTest, ThePetToggleOpensThenClosesThePetsWindow) {
    GmFloatSvcProcs svc = GmFloatSvc();
    svc.CharCliPetGet = OwnPet;
    GmFloatSvcInstall(&svc);
    GmCommanderProcs commander = GmCommanderSvc();
    commander.petGet = OwnPet;
    GmCommanderInstall(&commander);
    // The real window procedure, not the recorder, because the toggle asks the window whether it
    // is open and a plain frame would not answer. The procedure finds its pet through the two
    // stubbed tables above.
    m_windows.procs[DLG_PET_COMMANDER_PLAYER] = GmPetCommanderProc;
    GmFloatProcsInstall(&m_windows);
    Create();
    const uint32_t code = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_PET_COMMANDER_PLAYER;
    const UiMsgPetCommander pet = {.pet = 501};
    Post(0x100001af, pet);
    EXPECT_TRUE(FrameGetChild(m_view, code));
    Post(0x100001af, pet);
    EXPECT_FALSE(FrameGetChild(m_view, code));
}


// Keeps the parameter of message 70 as the frame's user data, so a test can read from outside what
// the window was told to show.
int SpyCommanderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 70)
        FrameSetUserData(hdr->frameId, reinterpret_cast<uintptr_t>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// The tournament details request opens the tournament window and hands it the tournament
// itself, whichever window asked.
TEST_F(GmReactCommanderTest, TournamentDetailsOpenTheWindowOnThatTournament) {
    m_windows.procs[DLG_AUTO_TOURN] = SpyCommanderProc;
    GmFloatProcsInstall(&m_windows);
    Create();
    const uint32_t code = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_AUTO_TOURN;
    // The second round finds the window already open and must still hand it the new tournament, so
    // user data left at 7 would show that an open window is not updated.
    for (uint32_t tournament : {7u, 12u}) {
        const UiMsgTournamentDetails details = {.tournament = tournament};
        Post(UI_MSG_TOURNAMENT_DETAILS, details);
        ASSERT_TRUE(FrameGetChild(m_view, code)) << tournament;
        EXPECT_EQ(FrameGetUserData(FrameGetChild(m_view, code)), tournament);
    }
}

// The formation window's battle guide request opens the guide on a nonzero flag and closes it on
// zero; the flag is 32 bits carried in a word, so bits above them say nothing.
TEST_F(GmReactCommanderTest, TheBattleGuideFollowsItsShownFlag) {
    static_assert(sizeof(uintptr_t) == 8, "a word holds more than the flag's 32 bits");
    Create();
    const uint32_t code = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_PARTY_BATTLE;
    struct Case {
        uintptr_t shown;
        bool open;
    };
    // The order matters: the guide is opened again before the last row, so that the wide value has
    // something to close. Its low 32 bits are zero, and a test of the whole word would wrongly
    // leave the guide open.
    const Case cases[] = {
        {1, true},
        {0, false},
        {1, true},
        {uintptr_t(1) << 32, false},
    };
    for (const Case& c : cases) {
        const UiMsgBattleGuide guide = {.shown = c.shown};
        Post(UI_MSG_BATTLE_GUIDE, guide);
        EXPECT_EQ(FrameGetChild(m_view, code) != 0, c.open) << c.shown;
    }
}

// A hero's window is the one of its commander slot and is given the hero's agent; the toggle
// closes an open one, and a hero without a slot opens nothing.
TEST_F(GmReactCommanderTest, HeroCommanderWindowsFollowTheirSlot) {
    // Hero 99 has a commander slot but no agent, and the other heroes have their id plus 1000 as
    // agent.
    m_react.HeroGetAgent = [](uint32_t hero) { return hero == 99 ? 0u : hero + 1000; };
    GmReactInstall(&m_react);
    GmHeroCommanderProcs slots = {
        .localPlayer = [] { return 0u; },
        .partyHeroCount = [] { return 0u; },
        .partyHero = [](uint32_t) -> const PartyHenchman* { return nullptr; },
        .windowVisible = [](uint32_t) { return false; },
        .heroAgent = [](uint32_t hero) { return hero + 1000; },
        .heroOfAgent = [](uint32_t agent) { return agent > 1000 ? agent - 1000 : 0u; },
        .broadcast = [](uint32_t, uint32_t) {},
    };
    GmHeroCommanderInstall(&slots);
    for (uint32_t slot = 0; slot < DLG_AGENT_COMMANDERS; ++slot)
        m_windows.procs[slot] = SpyCommanderProc;
    GmFloatProcsInstall(&m_windows);
    CreateContext();
    // The order of adding decides the slots: hero 21 takes slot 0, 22 slot 1 and 99 slot 2. The
    // context has to exist before this. Hero 22 therefore opens the second commander window, and
    // its agent 1022 is what that window must be given.
    GmHeroCommanderAdd(21);
    GmHeroCommanderAdd(22);
    GmHeroCommanderAdd(99);
    Create();
    const uint32_t second = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + 1;
    const UiMsgHeroCommander hero = {.hero = 22};
    Post(0x10000198, hero);
    ASSERT_TRUE(FrameGetChild(m_view, second));
    EXPECT_EQ(FrameGetUserData(FrameGetChild(m_view, second)), 1022u);
    EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST));
    Post(0x10000199, hero);
    EXPECT_FALSE(FrameGetChild(m_view, second));
    Post(0x10000199, hero);
    EXPECT_TRUE(FrameGetChild(m_view, second));
    Post(0x10000197, hero);
    EXPECT_FALSE(FrameGetChild(m_view, second));
    // Two reasons to open nothing: hero 23 was never given a slot, and hero 99 has slot 2 but no
    // agent to show.
    const UiMsgHeroCommander unslotted = {.hero = 23}, agentless = {.hero = 99};
    Post(0x10000198, unslotted);
    Post(0x10000198, agentless);
    for (uint32_t slot = 0; slot < DLG_AGENT_COMMANDERS; ++slot)
        EXPECT_FALSE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + slot)) << slot;
}

} // namespace gmreacttest_commander

namespace gmreacttest_items {

using gmreacttest::GmReactTest;
using gmreacttest::React;

class GmReactItemTest : public GmReactTest {
  protected:
    // A member and not a local, so the item world exists before SetUp runs and lasts until after
    // TearDown has destroyed the frames.
    gmitemtest::GmItemWorld m_items;
};

// Using an item on an agent and moving a stack go to the item helpers; a record that names no
// item or place moves nothing.
TEST_F(GmReactItemTest, UseAndMoveReachTheItemHelpers) {
    // The move record ends with the flag that asks for a quantity; at 0 the whole stack moves at
    // once. TakeSent hands over the requests sent since the last call and empties the list, so
    // each check covers just the post before it.
    gmitemtest::Item(10, 2).quantity = 5;
    Create();
    Post(UI_MSG_INV_ITEM_USE, InvItemUseMsg{10, 60});
    EXPECT_EQ(gmitemtest::GmItemWorld::TakeSent(),
              (std::vector<std::string>{"sound 0", "38 60 10"}));
    Post(UI_MSG_INV_ITEM_MOVE, InvItemMoveMsg{10, 0, 3, 0});
    EXPECT_EQ(gmitemtest::GmItemWorld::TakeSent(), (std::vector<std::string>{"79 10 0 3"}));
    const InvItemMoveMsg refused[] = {
        {0, 0, 3, 1},            // no item to split
        {10, 0, 300, 1},         // a split to no such cell
        {0, 0, 3, 0},            // no item
        {10, 0, UINTPTR_MAX, 0}, // no such cell
    };
    for (const InvItemMoveMsg& record : refused) {
        Post(UI_MSG_INV_ITEM_MOVE, record);
        EXPECT_TRUE(gmitemtest::GmItemWorld::TakeSent().empty())
            << record.itemId << " " << record.askQuantity;
    }
    // A null record must send nothing, and no split dialog may be left from the refused records
    // either.
    PostValue(0x1000019e, 0);
    EXPECT_TRUE(gmitemtest::GmItemWorld::TakeSent().empty());
    EXPECT_FALSE(FrameGetChild(m_view, GM_ITEM_SPLIT_CODE_MOVE));
}

// A split move asks for the quantity and moves that many to the place of its request; a second
// request replaces the first dialog, and a stack that shrank below the count moves what is left.
TEST_F(GmReactItemTest, SplitMoveAsksForTheQuantityFirst) {
    gmitemtest::Item(10, 2).quantity = 5;
    Create();
    // Clicks a button by sending its parent the notification the button itself would send, so the
    // dialog's own handling runs without any mouse input.
    const auto press = [](uint32_t dialog, uint32_t code) {
        FrameNotifyParent(FrameGetChild(dialog, code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    };
    const InvItemMoveMsg first = {10, 1, 7, 1};
    const InvItemMoveMsg second = {10, 2, 4, 1};
    Post(UI_MSG_INV_ITEM_MOVE, first);
    Post(UI_MSG_INV_ITEM_MOVE, second);
    EXPECT_TRUE(gmitemtest::GmItemWorld::TakeSent().empty());
    EXPECT_EQ(CountChildren(GM_ITEM_SPLIT_CODE_MOVE), 1u);
    uint32_t dialog = FrameGetChild(m_view, GM_ITEM_SPLIT_CODE_MOVE);
    ASSERT_NE(dialog, 0u);
    // The maximum is the stack's 5, so confirming moves everything. The place 2, 4 in the request
    // belongs to the second record, which shows that the first dialog and its target are gone.
    press(dialog, GM_ITEM_SPLIT_CHILD_MAX);
    press(dialog, GM_ITEM_SPLIT_CHILD_OK);
    // The whole stack chosen in the dialog is the whole-stack request.
    EXPECT_EQ(gmitemtest::GmItemWorld::TakeSent(), (std::vector<std::string>{"79 10 2 4"}));
    EXPECT_FALSE(FrameGetChild(m_view, GM_ITEM_SPLIT_CODE_MOVE));

    Post(UI_MSG_INV_ITEM_MOVE, first);
    dialog = FrameGetChild(m_view, GM_ITEM_SPLIT_CODE_MOVE);
    ASSERT_NE(dialog, 0u);
    press(dialog, GM_ITEM_SPLIT_CHILD_OK);
    // Confirmed without touching the quantity, the dialog moves 1 of the 5. That takes the split
    // request 7C with its count, not the whole-stack request 79, and goes to place 1, 7 of the
    // first record.
    EXPECT_EQ(gmitemtest::GmItemWorld::TakeSent(), (std::vector<std::string>{"7C 10 1 1 7"}));
    EXPECT_FALSE(FrameGetChild(m_view, GM_ITEM_SPLIT_CODE_MOVE));
}

// A tome's title comes from the item client, which checks that it knows the item.
TEST_F(GmReactItemTest, TomeNamesComeFromTheItemClient) {
    Create();
    const uintptr_t tome[] = {901, 3, 1};
    Post(0x10000101, tome);
    EXPECT_FALSE(FrameGetChild(m_view, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_SKILL_TOME));
    bool asked = false;
    // ItemGetName is not stubbed in this test, so the default entry asks the item client. Its log
    // line about the failed check is the proof that it was asked; the missing window alone would
    // also fit a name lookup that never took place.
    for (const std::u16string& line : React::logs)
        asked |= line.find(u"ItemCli: check failed") != std::u16string::npos;
    EXPECT_TRUE(asked);
}

// An upgrade component dropped on an item slot reaches the item client as the request for the
// slot's item in its inventory: the slot's broadcast and the game screen read one record.
TEST_F(GmReactItemTest, AnUpgradeDroppedOnASlotAsksForTheSlotsItem) {
    constexpr uint32_t ARMOR = 24, TARGET = 12, UPGRADE = 31;
    GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
    gmitemtest::Item(TARGET, ARMOR).inventory = 1;
    gmitemtest::Item(UPGRADE, ITEM_TYPE_COMPONENT, 0x100000).modifier603 = 5;
    // Lists the one pair of target and component that may be combined, which the slot needs in
    // order to accept the drop.
    gmitemtest::s_combines = {{TARGET, UPGRADE}};
    Create();
    const auto word = [](uint32_t v) { return reinterpret_cast<void*>(uintptr_t(v)); };
    const uint32_t slot = FrameCreate(m_root, 0, 60, InvSlotProc, nullptr, nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, word(INV_SLOT_TAKES_ITEM), nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, word(TARGET), nullptr);

    EXPECT_EQ(gmitemtest::DragItemOnto(slot, INV_DRAG_UPGRADE, UPGRADE), INV_ANSWER_UPGRADE);
    // The test's item client answers inventory item * 10.
    EXPECT_EQ(React::calls,
              (std::vector<std::string>{gmreacttest::N("Item", 0x87, TARGET * 10, TARGET)}));
    const GmViewPendingItems& pending = GmViewGetPendingItems();
    EXPECT_EQ(pending.upgrade[0], TARGET);
    EXPECT_EQ(pending.upgrade[1], 1u); // the mode of a component with flag 0x100000
    EXPECT_EQ(pending.upgrade[3], UPGRADE);
    // The slot goes while the image procedures it was made with are still installed.
    FrameDestroy(slot);
    GmCtlItemImageInstall(nullptr);
}

} // namespace gmreacttest_items

namespace gmreacttest {

// A notice about a hero goes to the heroes' channel inside text 1643, after the hero's name.
TEST_F(GmReactTest, AHeroNoticeCarriesTheHerosNameOnTheHeroesChannel) {
    // Static because the lambda below is stored as a plain function pointer and can't capture.
    // Both are reset at the start, so a second run can't pass on old values.
    static std::u16string s_text;
    static uint32_t s_channel;
    s_text.clear();
    s_channel = 0;
    m_react.DisplayCoded = [](uint32_t channel, const char16_t* coded) {
        s_channel = channel;
        s_text = coded;
    };
    m_react.AgentGetName = [](uint32_t agent) { return TextEncodeId(agent + 100); };
    GmReactInstall(&m_react);
    CharCliActiveHero hero = {};
    hero.hero = 0xfff0; // in no hero pool: named by its agent
    hero.agent = 7;
    GmReactHeroNotice(&hero, TextEncodeId(56561));
    EXPECT_EQ(s_channel, 11u);
    // Agent 7 is named by text 107 through the stub. The name must be the first parameter and the
    // notice the second; comparing the whole coded string catches the two being exchanged.
    const std::u16string expected(TextEncode(1643, TEXT_PARAM_CODED1, TextEncodeId(107),
                                             TEXT_PARAM_CODED1 + 1, TextEncodeId(56561), 0));
    EXPECT_EQ(s_text, expected);
}

} // namespace gmreacttest

