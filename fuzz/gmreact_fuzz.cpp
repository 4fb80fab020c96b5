// The game screen's reactions to UI messages: hostile payload words (as a peer's values arrive
// after the services decode them) for every code the game screen handles, several messages per
// run, to one game screen made for the run. Words that the posters fill with their own
// pointers point to fuzzed, terminated buffers here.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "fuzz_input.h"
#include "tests/sweep/gmnotices.h"
#include "pref/pref.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/screen/gmview.h"
#include "ui/root/uistate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Adds nothing to CRefObject; it exists so that HandleCreate has an object to wrap for the device
// handle that FrameInit takes.
class GmReactFuzzDevice : public CRefObject {};

// Filled in by the first run and shared by the later ones; GmReactFuzzShutdown gives back both the
// handle and the context when the process exits.
HANDLE s_gmReactFuzzDevice;
PropContext* s_gmReactFuzzContext;

// Takes the place of the child frame procedures in the reaction, panel and floating-window tables.
// It hands each message on to the base procedure, so children can exist and receive messages
// without running panel code of their own.
int GmReactFuzzChild(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// Clears the whole record before setting two fields, so the handlers read zero, not stack garbage,
// in the others.
void Mission(GmViewMission* out) {
    *out = {};
    out->missionId = 55;
    out->mapKind = 1;
}

// Services that answer "nothing" and never reach a server, the camera or the renderer.
GmViewSvcProcs ViewProcs() {
    // Works on a copy of the table GmViewSvc returns: an entry that is not replaced below keeps
    // the function it had there. A service newly added to the table therefore needs its own stub
    // here if it would reach a server, the camera or the renderer.
    GmViewSvcProcs s = GmViewSvc();
    s.GetMission = Mission;
    s.IsObserver = [] { return 0u; };
    s.PrefGetFlag = [](uint32_t) { return 1u; };
    s.PrefGetWindow = [](uint32_t, PrefWindow* w) { *w = {PREF_WINDOW_VISIBLE, 0, 0, 0, 0}; };
    s.PrefSetFlag = [](uint32_t, uint32_t) {};
    s.ParamGetFlag = [](uint32_t) { return 0u; };
    s.IsUiShown = [] { return true; };
    s.DeviceIsWindowed = [] { return true; };
    s.CinematicIsPlaying = [] { return false; };
    s.HasParty = [](bool) { return true; };
    s.ControlledAgent = [] { return 42u; };
    s.AvSetHighlightMode = [](uint32_t) {};
    s.AvSetHighlightMode2 = [](uint32_t) {};
    s.AvSelectSetOverlayA = [](uint32_t) {};
    s.AvSelectSetOverlayB = [](uint32_t) {};
    s.AvSetDebugAgent = [](uint32_t) {};
    s.AvSuspendViews = [] {};
    s.GmCamSetAgent = [](uint32_t) {};
    s.GmCamReset = [] {};
    s.GmCamSetMode = [](uint32_t, bool) {};
    s.GmCamSetPref22 = [](bool) {};
    s.GmWalkReset = [] {};
    s.GmWalkSetDoubleTap = [](uint32_t) {};
    s.SkillListRefresh = [] {};
    s.UiIconCreateSkillOverlays = [] {};
    s.UiIconShutdown = [] {};
    s.AgentTextInit = [] {};
    s.AgentTextAvoidUpdate = [] {};
    s.AgentTextShutdown = [] {};
    s.ChatEditBeginUpdate = [] {};
    s.ChatEditEndUpdate = [] {};
    s.CharCliSendObserveFlag = [](uint32_t) {};
    s.GmStartMenuIsItemAvailable = [](uint32_t) { return false; };
    s.GmStartMenuIsIconPlaced = [](uint32_t) { return false; };
    s.MissionCliEnumTeams = [] { return 2u; };
    s.SndPlay = [](uint32_t, uint32_t) {};
    s.AvEnumAgents = [](uint32_t, CArray<uint32_t>*) {};
    // Answers that depend on the id let the input choose the branch: agent 3 has a view, agent 4
    // has none.
    s.AvAgentHasView = [](uint32_t agent) { return agent % 3 == 0; };
    s.PlayerGetAgent = [](uint32_t player) { return player; };
    s.PlayerGetLink = [](uint32_t, uint32_t*, uint32_t*) { return false; };
    s.AvSetHover = [](uint32_t) {};
    s.AvGetHover = [] { return 0u; };
    s.AvGetViewType = [](uint32_t) { return 0u; };
    s.AvGetAllegiance = [](uint32_t agent) { return agent % 4; };
    s.GmMatchShow = [](uint32_t) {};
    s.GmMapLabelShow = [](uint32_t) {};
    s.GuildCliGetAllianceValue = [](uint32_t) { return 0u; };
    s.CommCliDisplayCoded = [](uint32_t, const char16_t*) {};
    s.HelpSetMission = [](uint32_t, uint32_t) {};
    return s;
}

GmReactProcs ReactProcs() {
    GmReactProcs r = GmReactSvc();
    // Replaces every child procedure in the copied table, whatever its length, so a frame added to
    // the table is covered without a change here.
    for (FrameProc& proc : r.frames)
        proc = GmReactFuzzChild;
    r.IsGameMaster = [] { return true; };
    r.LocalPlayer = [] { return 7u; };
    r.DisplayCoded = [](uint32_t, const char16_t*) {};
    r.SendChat = [](const char16_t*, uint32_t) {};
    // Kinds run from 0 to 6, and the two entries below carry them on: feature 9 gives kind 2,
    // which is owned as 2 and has text id 3. The added one keeps the text id of kind 0 from being
    // 0.
    r.FeatureGetKind = [](uint32_t feature) { return feature % 7; };
    r.FeatureGetOwned = [](uint32_t kind) { return kind; };
    r.FeatureGetTextId = [](uint32_t kind) { return kind + 1; };
    // Validity and position are decided separately, so handlers meet mixed cases: agent 4 is valid
    // and has a position, agent 10 is valid but has none, and agent 7 has a position though it is
    // not valid.
    r.AgentIsValid = [](uint32_t agent) { return agent % 2 == 0; };
    r.AgentGetName = [](uint32_t) { return TextEncodeId(1); };
    r.AgentGetPosition = [](uint32_t agent, Coord3f* out) {
        *out = {float(agent), 0, 0};
        return agent % 5 != 0;
    };
    // Undoes PlayerGetAgent below: player 7 has agent 14, and agent 14 leads back to player 7.
    // Agent 15 also gives player 7, so the mapping from agent to player is not one to one.
    r.AgentGetPlayer = [](uint32_t agent) { return agent / 2; };
    r.PlayerGetAgent = [](uint32_t player) { return player * 2; };
    r.GetTarget = [] { return 4u; };
    r.AvResumeViews = [] {};
    r.CamForgetAgent = [](uint32_t) {};
    r.CamFollowMarker = [](uint32_t) {};
    r.CamStopLookAt = [] {};
    r.CamShake = [](float, float) {};
    r.CamShakeSmooth = [](float, float, float) {};
    r.CamGetView = [](Coord3f* p, Coord3f* t, float* fov) {
        *p = *t = {0, 0, 0};
        *fov = 1;
    };
    r.CamBuffAdded = [](uint32_t, uint32_t) {};
    r.CamBuffRemoved = [](uint32_t) {};
    r.WalkSetPlayer = [](uint32_t) {};
    r.WalkSuspend = [] {};
    r.WalkCancelAutoRun = [] {};
    r.PostProcIsInitialized = [] { return true; };
    r.PostProcSetPair = [](float, float) {};
    r.PostProcSetTint = [](float, uint32_t, float) {};
    r.PostProcSetRange = [](float, float, float) {};
    r.PostProcFadeIn = [](float) {};
    r.PostProcFadeOut = [](float) {};
    r.PlaySound = [](uint32_t) {};
    r.SkillListSet = [](uintptr_t, uintptr_t) {};
    r.SkillListRefresh = [](const UiMsgPartyHenchmanAdded*) {};
    r.HeroAttributeNotice = [](const void*) {};
    r.HeroCommandersUpdate = [](uintptr_t) {};
    r.HeroCommanderRefresh = [] {};
    r.HeroCommanderRemove = [](uint32_t) {};
    // Unlike the player pair above, this and the next entry are not inverses: hero 6 has agent 6,
    // but looking up agent 6 finds hero 3.
    r.HeroGetAgent = [](uint32_t hero) { return hero; };
    r.HeroFindByAgent = [](uint32_t agent) { return agent / 2; };
    r.PersonAddFriendName = [](const void*) {};
    r.PersonSetFriendName = [](const void*) {};
    r.PersonAddGuildMemberName = [](const void*) {};
    r.PersonSetGuildMemberName = [](const void*) {};
    r.AddFriendOfPlayer = [](uint32_t, uint32_t) {};
    r.IconFree = [](uint32_t) {};
    r.IconRelease = [](uint32_t) {};
    r.ItemUseOnAgent = [](uint32_t, uint32_t) {};
    r.MoveItem = [](uint32_t, const InvItemMoveMsg*) {};
    r.ItemSendMsg = [](uint32_t, uint32_t, uint32_t) {};
    r.ItemGetInventory = [](uint32_t item) { return item; };
    // Even items have no name at all (null), so the callers' null path runs as well.
    // ChallengeGetText below answers an empty text instead, which is a different case for its
    // callers.
    r.ItemGetName = [](uint32_t item) -> const char16_t* { return item % 2 ? u"item" : nullptr; };
    r.ItemGetType = [](uint32_t item, uint32_t* type) {
        *type = item % 32;
        return true;
    };
    r.GetStat = [](uint32_t stat) { return stat % 3; };
    r.ChallengeGetText = [](uint32_t c) -> const char16_t* { return c % 2 ? u"c" : u""; };
    r.PartySearchGetName = [](uint32_t k) -> const char16_t* { return k % 2 ? u"p" : nullptr; };
    r.PartyTestStateBit = [](uint32_t) { return true; };
    // A party has 0 to 8 players with consecutive ids: party 12 has three, with ids 12, 13 and 14,
    // while party 9 is empty.
    r.PartyPlayerCount = [](uint32_t party) { return party % 9; };
    r.PartyPlayerId = [](uint32_t party, uint32_t i) { return party + i; };
    r.TradeSendMsg01 = [] {};
    r.SendTargetAction = [](uint32_t) {};
    r.ErrorBox = [](uint32_t, const char16_t*, bool) {};
    r.LabelShow = [](uint32_t, const UiMsgMissionFloatText*) {};
    r.LabelRemove = [](uint32_t) {};
    r.StartMenuRebuildIcons = [](uint32_t) {};
    return r;
}

GmFloatSvcProcs FloatProcs() {
    GmFloatSvcProcs f = GmFloatSvc();
    f.PrefGetWindowVisible = [](uint32_t) { return false; };
    f.PrefSetWindowVisible = [](uint32_t, bool) {};
    f.PrefGetWindow = [](uint32_t, PrefWindow* w) { *w = {}; };
    f.PrefGetWindowForFrame = [](uint32_t, const FramePosition*, PrefWindow* out) { *out = {}; };
    f.PrefSetWindow = [](uint32_t, const PrefWindow*) {};
    f.FrameEnumOsKeys = [](uint32_t, unsigned*, uint32_t*) { return false; };
    f.ConstKeyGetText = [](uint32_t) { return u""; };
    f.CharCliPetGet = [](uint32_t) -> const CharCliPetData* { return nullptr; };
    // The slot, 0 to 8, is written even when the answer is false: agent 11 stores slot 2 and still
    // reports no commander.
    f.HeroCommanderSlot = [](uint32_t agent, uint32_t* slot) {
        *slot = agent % 9;
        return agent % 2 == 0;
    };
    return f;
}

GmApiProcs ApiProcs() {
    GmApiProcs a = GmApi();
    // These answers repeat those of the other tables (not an observer, player 7, controlled agent
    // 42, player id as half the agent id), so code that asks through different tables gets one
    // consistent picture. Change them together.
    a.MissionCliIsObserver = [] { return 0u; };
    a.MissionCliGetPlayerId = [] { return 7u; };
    a.CharCliAgentGetControlled = [] { return 42u; };
    a.PartyCliGetOwnPartyId = [] { return 1u; };
    a.PartyCliHasPlayer = [](uint32_t, uint32_t) { return false; };
    a.PartyCliHasHero = [](uint32_t, uint32_t) { return false; };
    a.PartyCliHasHenchman = [](uint32_t, uint32_t) { return false; };
    a.AvGetAgentFlags = [](uint32_t) { return 0u; };
    a.AvGetPlayerId = [](uint32_t agent) { return agent / 2; };
    return a;
}

// Runs once at exit and takes the setup down from the outside in: the service tables first, then
// the context, which is detached before it is destroyed so that no freed context stays current,
// then the frame system, and the device handle only after the code that was given it has shut
// down.
void GmReactFuzzShutdown() {
    GmReactInstall(nullptr);
    GmViewSvcInstall(nullptr);
    GmViewPanelsInstall(nullptr);
    GmFloatProcsInstall(nullptr);
    GmFloatSvcInstall(nullptr);
    GmApiInstall(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(s_gmReactFuzzContext);
    FrameShutdown();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(s_gmReactFuzzDevice);
    FrameSeamsResetHost();
}

constexpr unsigned GMREACT_FUZZ_WORDS = 512; // larger than any record a poster sends
// Counted in UTF-16 units; each buffer is twice this in bytes, 2048.
constexpr unsigned GMREACT_FUZZ_TEXT = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer of a function-local static runs on the first input only, so later runs reuse
    // the frame system, the preferences and the installed tables. The tables are static too, which
    // keeps their addresses good for as long as runs continue.
    static const bool s_ready = [] {
        FrameSeamsResetHost();
        FrameSystemInstall();
        s_gmReactFuzzDevice = HandleCreate(new GmReactFuzzDevice, "HGrDevice",
                                           HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(s_gmReactFuzzDevice);
        TextRegister();
        s_gmReactFuzzContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_gmReactFuzzContext);
        // The window class reads preferences: a store that keeps nothing on disk.
        static PrefStoreProcs store = *PrefDefaultStoreProcs();
        // The store starts as a copy of the default one, and only the loading and saving entries
        // are emptied. It is installed before PrefInit so that whatever PrefInit loads or saves
        // through these entries touches nothing.
        store.loadLocal = [] {};
        store.saveLocal = [] {};
        store.saveBlob = [](uint32_t) {};
        PrefStoreProcsInstall(&store);
        PrefServicesInstall(PrefNullServices());
        PrefInit();
        static const GmViewSvcProcs view = ViewProcs();
        GmViewSvcInstall(&view);
        static const GmReactProcs react = ReactProcs();
        GmReactInstall(&react);
        static const GmFloatSvcProcs floating = FloatProcs();
        GmFloatSvcInstall(&floating);
        static const GmApiProcs api = ApiProcs();
        GmApiInstall(&api);
        static GmViewPanelProcs panels = {};
        for (FrameProc& proc : panels.procs)
            proc = GmReactFuzzChild;
        GmViewPanelsInstall(&panels);
        static GmFloatProcs windows = {};
        for (FrameProc& proc : windows.procs)
            proc = GmReactFuzzChild;
        GmFloatProcsInstall(&windows);
        std::atexit(GmReactFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input in(data, size);
    // A new screen for each input keeps one run's screen state out of the next. The low bit of the
    // first byte becomes the creation parameter, 0 or 1, passed as a pointer-sized value and not
    // as an address.
    const uint32_t screen = FrameCreate(0, 0x80, 6, GmViewProc,
                                        reinterpret_cast<void*>(uintptr_t(in.U8() & 1)), u"GmView");
    if (screen)
        GmViewSetActionTexts(screen, true);
    constexpr unsigned codes = sizeof(gmnotices::CODES) / sizeof(gmnotices::CODES[0]);
    // At most eight messages, fewer if the input runs out. A message that begins with one byte
    // left is still sent: its lengths, count and words then read as zero.
    for (unsigned n = 0; n < 8 && in.Left() > 0; ++n) {
        const gmnotices::Code& code = gmnotices::CODES[in.U8() % codes];
        // Cleared for each message, so no text from the one before shows through, and aligned for
        // a pointer because a receiver may read a buffer as a record and not as text.
        alignas(uintptr_t) uint8_t buffers[3][GMREACT_FUZZ_TEXT * 2] = {};
        for (auto& buffer : buffers) {
            size_t got = 0;
            // The length byte comes first, then that many bytes, or fewer at the end of the input,
            // which is why the copy uses the count Take returns. A byte is at most 255, below the
            // 2046 limit here. An odd length such as 5 gives two full units and a third whose high
            // byte is zero.
            const uint8_t* bytes = in.Take(in.U8() % (sizeof(buffer) - 2), &got);
            memcpy(buffer, bytes, got); // the last two bytes stay 0: a terminated text
        }
        uintptr_t words[GMREACT_FUZZ_WORDS] = {};
        // Up to seven words come from the input, 32 bits each; the rest of the record stays zero.
        const unsigned count = in.U8() % 8;
        for (unsigned i = 0; i < count; ++i)
            words[i] = in.U32();
        // Pointers go in after the numbers so that they overwrite any fuzzed value in the same
        // place, which a handler would otherwise follow as an address. With pointerWords 0x102,
        // word 1 gets the first buffer, word 8 the second, and the third is unused.
        unsigned next = 0;
        // Pointer words lie anywhere in the first 32 (a plate's description is word 8).
        for (unsigned i = 0; i < 32 && next < 3; ++i)
            if (code.pointerWords & (1u << i))
                words[i] = reinterpret_cast<uintptr_t>(buffers[next++]);
        // Some codes carry their value in the payload pointer itself, so word 0 is passed as the
        // pointer; the others get the address of the record. Words and buffers last only for this
        // iteration, so a receiver must not keep pointers to them.
        void* payload = code.value ? reinterpret_cast<void*>(words[0]) : words;
        FrameBroadcastMsg(code.msg, payload, nullptr);
    }
    // Checked again because a message may have led to the screen's destruction during the loop,
    // and its id must not then be destroyed twice.
    if (screen && FrameIsValid(screen))
        FrameDestroy(screen);
    // The context outlives the run, so text buffers must be released here or they would pile up
    // from one input to the next. It comes after the screen is gone, when its frames can no longer
    // be using them.
    TextReleaseBuffers();
    return 0;
}
