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

class GmReactFuzzDevice : public CRefObject {};

HANDLE s_gmReactFuzzDevice;
PropContext* s_gmReactFuzzContext;

int GmReactFuzzChild(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

void Mission(GmViewMission* out) {
    *out = {};
    out->missionId = 55;
    out->mapKind = 1;
}

// Services that answer "nothing" and never reach a server, the camera or the renderer.
GmViewSvcProcs ViewProcs() {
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
    for (FrameProc& proc : r.frames)
        proc = GmReactFuzzChild;
    r.IsGameMaster = [] { return true; };
    r.LocalPlayer = [] { return 7u; };
    r.DisplayCoded = [](uint32_t, const char16_t*) {};
    r.SendChat = [](const char16_t*, uint32_t) {};
    r.FeatureGetKind = [](uint32_t feature) { return feature % 7; };
    r.FeatureGetOwned = [](uint32_t kind) { return kind; };
    r.FeatureGetTextId = [](uint32_t kind) { return kind + 1; };
    r.AgentIsValid = [](uint32_t agent) { return agent % 2 == 0; };
    r.AgentGetName = [](uint32_t) { return TextEncodeId(1); };
    r.AgentGetPosition = [](uint32_t agent, Coord3f* out) {
        *out = {float(agent), 0, 0};
        return agent % 5 != 0;
    };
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
    r.SkillListRefresh = [](const void*) {};
    r.HeroAttributeNotice = [](const void*) {};
    r.HeroCommandersUpdate = [](uintptr_t) {};
    r.HeroCommanderRefresh = [] {};
    r.HeroCommanderRemove = [](uint32_t) {};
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
    r.ItemGetName = [](uint32_t item) -> const char16_t* { return item % 2 ? u"item" : nullptr; };
    r.ItemGetType = [](uint32_t item, uint32_t* type) {
        *type = item % 32;
        return true;
    };
    r.GetStat = [](uint32_t stat) { return stat % 3; };
    r.ChallengeGetText = [](uint32_t c) -> const char16_t* { return c % 2 ? u"c" : u""; };
    r.PartySearchGetName = [](uint32_t k) -> const char16_t* { return k % 2 ? u"p" : nullptr; };
    r.PartyTestStateBit = [](uint32_t) { return true; };
    r.PartyPlayerCount = [](uint32_t party) { return party % 9; };
    r.PartyPlayerId = [](uint32_t party, uint32_t i) { return party + i; };
    r.TradeSendMsg01 = [] {};
    r.SendTargetAction = [](uint32_t) {};
    r.ErrorBox = [](uint32_t, const char16_t*, bool) {};
    r.LabelShow = [](uint32_t, const void*) {};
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
    f.HeroCommanderSlot = [](uint32_t agent, uint32_t* slot) {
        *slot = agent % 9;
        return agent % 2 == 0;
    };
    return f;
}

GmApiProcs ApiProcs() {
    GmApiProcs a = GmApi();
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

// The codes the game screen handles, with the payload words the posters fill with pointers of
// their own. Codes that hand the payload straight to the input module (selection, item use,
// hotkeys) are fuzzed there.
struct FuzzCode {
    uint32_t msg;
    uint32_t pointerWords; // bit n: word n points to a buffer
    bool value;            // the payload is a value, not words
};
constexpr FuzzCode GMREACT_FUZZ_CODES[] = {
    {0x10000001, 0, false},   {0x10000007, 0, true},    {0x10000008, 0, false},
    {0x10000009, 0, false},   {0x1000000c, 0x6, false}, {0x1000000d, 0, false},
    {0x1000000e, 0, true},    {0x1000000f, 0, false},   {0x10000010, 0, true},
    {0x10000011, 0, false},   {0x10000012, 0, true},    {0x10000017, 0x2, false},
    {0x10000018, 0, true},    {0x10000019, 0, false},   {0x1000001a, 0, true},
    {0x1000001b, 0, false},   {0x1000001f, 0, false},   {0x10000020, 0, false},
    {0x10000023, 0, false},   {0x10000025, 0, false},   {0x10000027, 0, false},
    {0x10000021, 0, true},    {0x10000022, 0, false},   {0x10000028, 0, false},
    {0x10000029, 0, false},   {0x1000002d, 0, false},   {0x10000030, 0x2, false},
    {0x10000034, 0, false},   {0x10000038, 0, false},   {0x1000003a, 0, false},
    {0x10000040, 0, false},   {0x10000041, 0, false},   {0x10000042, 0, false},
    {0x10000043, 0, true},    {0x10000044, 0, true},    {0x10000045, 0, true},
    {0x10000048, 0, true},    {0x1000004f, 0, true},    {0x10000052, 0, false},
    {0x10000055, 0x2, false}, {0x10000057, 0, true},    {0x10000066, 0, true},
    {0x1000006d, 0x2, false}, {0x1000006e, 0x7, false}, {0x1000006f, 0, false},
    {0x10000070, 0, false},   {0x10000071, 0, false},   {0x10000072, 0, false},
    {0x10000073, 0, false},   {0x10000075, 0, true},    {0x10000079, 0, true},
    {0x10000083, 0, false},   {0x1000007f, 0x6, false}, {0x1000007e, 0x2, false},
    {0x10000081, 0x2, false}, {0x10000089, 0x1, false}, {0x1000008b, 0, true},
    {0x1000008c, 0, true},    {0x10000090, 0, false},   {0x10000097, 0, false},
    {0x100000a0, 0x1, false}, {0x100000a3, 0, false},   {0x100000a4, 0x4, false},
    {0x100000b3, 0, false},   {0x100000bc, 0, false},   {0x100000be, 0x2, false},
    {0x100000c0, 0, false},   {0x100000c1, 0, false},   {0x100000c3, 0, true},
    {0x100000c9, 0, true},    {0x100000d3, 0, false},   {0x100000d8, 0x1, false},
    {0x100000df, 0, false},   {0x100000e0, 0, false},   {0x100000e1, 0, false},
    {0x100000ef, 0, false},   {0x100000f2, 0, false},   {0x100000f4, 0, false},
    {0x100000f7, 0, true},    {0x100000fc, 0, true},    {0x100000fe, 0, true},
    {0x10000100, 0, false},   {0x10000101, 0, false},   {0x10000104, 0, true},
    {0x10000106, 0, false},   {0x10000107, 0, true},    {0x10000108, 0, true},
    {0x10000112, 0, false},   {0x10000116, 0, false},   {0x10000117, 0x2, false},
    {0x1000011c, 0x2, false}, {0x1000011d, 0, false},   {0x10000121, 0x2, false},
    {0x10000128, 0, false},   {0x1000012d, 0, true},    {0x1000012e, 0, false},
    {0x10000135, 0, false},   {0x10000138, 0x4, false}, {0x1000013f, 0, false},
    {0x10000141, 0, false},   {0x10000149, 0, false},   {0x10000150, 0, false},
    {0x10000158, 0, false},   {0x10000160, 0, false},   {0x10000169, 0, false},
    {0x1000016a, 0, true},    {0x1000016b, 0, true},    {0x10000185, 0, false},
    {0x10000187, 0, false},   {0x1000018d, 0, true},    {0x10000190, 0, false},
    {0x10000191, 0, true},    {0x10000192, 0, true},    {0x10000196, 0, true},
    {0x10000197, 0, false},   {0x10000198, 0, false},   {0x10000199, 0, false},
    {0x1000019b, 0, false},   {0x1000019d, 0, false},   {0x1000019e, 0, false},
    {0x100001a0, 0, false},   {0x100001a1, 0, false},   {0x100001a3, 0, false},
    {0x100001a8, 0, true},    {0x100001aa, 0, false},   {0x100001ad, 0, false},
    {0x100001af, 0, false},   {0x100001b4, 0, false},   {0x100001b5, 0, false},
    {0x100001b6, 0, false},   {0x100001b7, 0, false},   {0x100001b8, 0, false},
    {0x100001b9, 0x2, false},
};
constexpr unsigned GMREACT_FUZZ_WORDS = 512; // larger than any record a poster sends
constexpr unsigned GMREACT_FUZZ_TEXT = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    const uint32_t screen = FrameCreate(0, 0x80, 6, GmViewProc,
                                        reinterpret_cast<void*>(uintptr_t(in.U8() & 1)), u"GmView");
    if (screen)
        GmViewSetActionTexts(screen, true);
    constexpr unsigned codes = sizeof(GMREACT_FUZZ_CODES) / sizeof(GMREACT_FUZZ_CODES[0]);
    for (unsigned n = 0; n < 8 && in.Left() > 0; ++n) {
        const FuzzCode& code = GMREACT_FUZZ_CODES[in.U8() % codes];
        alignas(uintptr_t) uint8_t buffers[3][GMREACT_FUZZ_TEXT * 2] = {};
        for (auto& buffer : buffers) {
            size_t got = 0;
            const uint8_t* bytes = in.Take(in.U8() % (sizeof(buffer) - 2), &got);
            memcpy(buffer, bytes, got); // the last two bytes stay 0: a terminated text
        }
        uintptr_t words[GMREACT_FUZZ_WORDS] = {};
        const unsigned count = in.U8() % 8;
        for (unsigned i = 0; i < count; ++i)
            words[i] = in.U32();
        unsigned next = 0;
        for (unsigned i = 0; i < 3; ++i)
            if (code.pointerWords & (1u << i))
                words[i] = reinterpret_cast<uintptr_t>(buffers[next++]);
        void* payload = code.value ? reinterpret_cast<void*>(words[0]) : words;
        FrameBroadcastMsg(code.msg, payload, nullptr);
    }
    if (screen && FrameIsValid(screen))
        FrameDestroy(screen);
    TextReleaseBuffers();
    return 0;
}
