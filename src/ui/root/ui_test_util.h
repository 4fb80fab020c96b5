// Test fixture of the UI root: the preferences and an initialised frame system (the pref
// records' fixture), recording records of the UI's services and of its placeholders, and a
// command line the tests choose.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/cmd.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "os/param/param.h"
#include "pref/pref_test_util.h"
#include "ui/root/uiapi.h"
#include "ui/root/uicontext.h"
#include "ui/root/uilang.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate_test_util.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What the recording records answer and what they saw.
struct UiRec {
    // Entries look like "SetMode(2)" and are compared as whole strings, so a changed argument
    // counts as a different call.
    static inline std::vector<std::string> calls;
    static inline std::vector<std::array<uint32_t, 4>> modes; // width, height, depth, refresh
    static inline std::vector<bool> validate;                 // answers in turn; then true
    // A metric without an entry reads as 0, so a test sets just those it cares about.
    static inline std::map<uint32_t, uint32_t> metrics;       // GrDeviceGetMetric answers
    // Keyed by mode, then metric. Tests may fill it beforehand, and SetModeMetric writes to it
    // too, so code that saves and restores a value works as with a real device.
    static inline std::map<std::pair<uint32_t, uint32_t>, uint32_t> modeMetrics;
    // False makes GrDeviceCreate return null. It does not affect deviceCreated, which answers a
    // different question and has to be set separately.
    static inline bool createDevice = true;
    static inline bool deviceCreated = true;
    static inline int choice = 1;
    static inline uint32_t mode = 2;
    // An unlikely start value, so a test can tell that the rate was never set. Changes are kept
    // here and not in calls.
    static inline uint32_t tickRate = 12345;
    static inline bool openUrl = true;
    static inline std::vector<std::string> urls;
    // The answer of GetState; none of the recorders changes it, so a test sets the state it wants
    // to play.
    static inline uint32_t uiState = 10;
    // The id of the options frame made last; 0 while there is none.
    static inline uint32_t optionsCreated = 0;
    // What the language module is told about the player and the installation.
    static inline int32_t installTerritory = -1;
    static inline uint32_t homeTerritory = 0;
    static inline bool gameMaster = false;
    static inline uint32_t userLanguage = 0;
    static inline std::map<uint32_t, std::vector<uint32_t>> textFileIds; // by language
    static inline std::map<uint32_t, std::vector<std::u16string>> textFiles;
    // Event handlers registered now, by event id.
    static inline std::map<uint32_t, void (*)(const EventHdr*, const void*)> handlers;

    // Static members outlive a test, so a member added above must also be put back here, or one
    // test's answers would leak into the next.
    static void Reset() {
        calls.clear();
        modes.clear();
        validate.clear();
        metrics.clear();
        modeMetrics.clear();
        createDevice = deviceCreated = true;
        choice = 1;
        mode = 2;
        tickRate = 12345;
        openUrl = true;
        urls.clear();
        uiState = 10;
        optionsCreated = 0;
        installTerritory = -1;
        homeTerritory = 0;
        gameMaster = false;
        userLanguage = 0;
        textFileIds.clear();
        textFiles.clear();
        handlers.clear();
    }
    static void Call(std::string name) { calls.push_back(std::move(name)); }
    static bool Called(const std::string& name) {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
    static int Count(const std::string& name) {
        return int(std::count(calls.begin(), calls.end(), name));
    }
    // Meant for checking order. The position is that of the first match, and a missing call gives
    // -1, which is smaller than a real position: an order check alone would accept it as early.
    static long Index(const std::string& name) {
        auto it = std::find(calls.begin(), calls.end(), name);
        return it == calls.end() ? -1 : long(it - calls.begin());
    }
    static std::string N(const char* name, uint32_t a) {
        return std::string(name) + "(" + std::to_string(a) + ")";
    }
    static std::string N(const char* name, uint32_t a, uint32_t b) {
        return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
    }
    static std::string N(const char* name, uint32_t a, uint32_t b, uint32_t c) {
        return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
               std::to_string(c) + ")";
    }

    // A made-up value that only has to differ from null. The recorders ignore it, and it must
    // never reach code that uses the device behind it.
    static HGrDevice Device() { return reinterpret_cast<HGrDevice>(uintptr_t(0xDE71CE)); }

    // ---- UiSysProcs ----
    static HGrDevice GrDeviceCreate() {
        // Noted before the answer, so a failed attempt shows up as well.
        Call("GrDeviceCreate");
        return createDevice ? Device() : nullptr;
    }
    static bool EnumModes(uint32_t index, uint32_t* w, uint32_t* h, uint32_t* d, uint32_t* r) {
        // Past the end the outputs stay untouched and the answer is false, which ends the caller's
        // count. With two modes listed, indexes 0 and 1 succeed and 2 stops.
        if (index >= modes.size())
            return false;
        *w = modes[index][0], *h = modes[index][1], *d = modes[index][2], *r = modes[index][3];
        return true;
    }
    static void SetModeMetric(HGrDevice, uint32_t mode, uint32_t metric, uint32_t value) {
        modeMetrics[{mode, metric}] = value;
        Call(N("SetModeMetric", mode, metric, value));
    }
    static uint32_t GetModeMetric(HGrDevice, uint32_t mode, uint32_t metric) {
        // Looks the entry up with find, because the index operator would add an empty entry on a
        // mere read.
        auto it = modeMetrics.find({mode, metric});
        return it == modeMetrics.end() ? 0 : it->second;
    }
    static uint32_t GetMetric(HGrDevice, uint32_t metric) {
        auto it = metrics.find(metric);
        return it == metrics.end() ? 0 : it->second;
    }
    static void SetMode(HGrDevice, uint32_t m) {
        // Also kept as the current mode, so a later GetMode agrees with what was set.
        mode = m;
        Call(N("SetMode", m));
    }
    static uint32_t GetMode(HGrDevice) { return mode; }
    static bool Validate(HGrDevice) {
        Call("Validate");
        // Prepared answers are used up one per call. With {false, true} the first call fails, the
        // second succeeds, and later ones succeed because the list is empty.
        if (validate.empty())
            return true;
        const bool ok = validate.front();
        validate.erase(validate.begin());
        return ok;
    }
    static void SetTitle(HGrDevice, const char16_t*) { Call("SetTitle"); }
    static void SetDefault(HGrDevice) { Call("SetDefault"); }
    static bool IsCreated() { return deviceCreated; }
    static void SetDisabledCaps(HGrDevice, uint32_t mask) { Call(N("SetDisabledCaps", mask)); }
    static void SetDebugMode(HGrDevice, uint32_t m) { Call(N("SetDebugMode", m)); }
    static uintptr_t GetWindow(HGrDevice) { return 77; }
    // Notes the call and closes nothing, since the handles given out here have no object behind
    // them.
    static void HandleClose(HANDLE) { Call("HandleClose"); }
    static void AlertRunModal(const char*, unsigned style) { Call(N("Alert", style)); }
    static int AlertRunModalChoice(const char*, const char*, unsigned style) {
        // Returns the prepared choice at once where a real dialogue would wait for the user; the
        // texts are dropped and only the style is noted.
        Call(N("AlertChoice", style));
        return choice;
    }
    static void Minimize(uintptr_t) { Call("Minimize"); }
    static void Restore(uintptr_t) { Call("Restore"); }
    static void SetAppTitle(const char16_t*, uint32_t) { Call("SetAppTitle"); }
    static bool OpenUrl(const char* url) {
        // Kept before the answer, so the list also holds addresses whose opening is reported as
        // failed.
        urls.push_back(url);
        return openUrl;
    }
    static void ContextClose() { Call("EventContextClose"); }
    // Only a note: the program goes on, and the test can look at what follows the request.
    static void RequestQuit() { Call("EventRequestQuit"); }
    static void SetTickRate(uint32_t rate) { tickRate = rate; }
    static void RegisterHandler(uint32_t id, void (*handler)(const EventHdr*, const void*)) {
        // One handler per id; a second registration replaces the first. A test can take the
        // function from the map and call it to play the event.
        handlers[id] = handler;
        Call(N("RegisterHandler", id));
    }
    static void UnregisterHandler(uint32_t id, void (*handler)(const EventHdr*, const void*)) {
        // Removes the handler only if it is the one registered, so taking away a stranger leaves
        // the entry alone. The count comes first because the index operator would create an empty
        // entry. The call is noted in either case.
        if (handlers.count(id) && handlers[id] == handler)
            handlers.erase(id);
        Call(N("UnregisterHandler", id));
    }
    static void SetTimer(float, void (*)(const EventHdr*, const void*), uint32_t) {
        // No timer ever runs; a test that needs the callback has to call it itself.
        Call("EventSetTimer");
    }
    static void KillTimer(void (*)(const EventHdr*, const void*), uint32_t) {
        Call("EventKillTimer");
    }
    static HANDLE PerfGraphCreate(const char16_t*, unsigned count, const char16_t* const*,
                                  const uint32_t*, float, float) {
        Call(N("PerfGraphCreate", count));
        // Another made-up handle, different from null, so the caller takes the graph as created.
        return reinterpret_cast<HANDLE>(uintptr_t(0x6AF));
    }
    static void PerfGraphSetValues(HANDLE, const float*) { Call("PerfGraphSetValues"); }
    // As the preferences do, a value outside the preference's range is a fault of the caller.
    static void SetValue(uint32_t pref, uint32_t value) {
        // A failed check does not stop the method: the value is still stored and noted, and the
        // test goes on and is marked as failed.
        EXPECT_EQ(PrefClampValue(pref, value), value) << "pref " << pref;
        // Really stored, so code that reads the preference back afterwards sees the new value.
        PrefStoreValue(pref, value, false);
        Call(N("PrefSetValue", pref, value));
    }
    // Stored but not noted in calls; a test has to read the flag itself.
    static void SetFlag(uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }
    static void ChatLogClear() { Call("ChatLogClear"); }
    static void ChatLogTerm() { Call("ChatLogTerm"); }
    // A note and nothing more, as the fixture has already prepared the frame system.
    static void FrameInit(HGrDevice) { Call("FrameInit"); }
    static void FrameShutdown() { Call("FrameShutdown"); }
    // The recorded window is 77, so handing it on correctly gives "SndSetWindow(77)".
    static void SndSetWindow(uintptr_t w) { Call(N("SndSetWindow", uint32_t(w))); }
    static void SndSetMasterVolume(float v) {
        // Volumes are noted as whole percentages. Adding one half rounds to the nearest, so a
        // float just under 0.8 still reads as 80 and not 79.
        Call(N("SndSetMasterVolume", uint32_t(v * 100 + 0.5f)));
    }
    static void SndSetVolume(uint32_t c, float v) {
        Call(N("SndSetVolume", c, uint32_t(v * 100 + 0.5f)));
    }
    static void SndSetQuality(uint32_t q) { Call(N("SndSetQuality", q)); }
    // The flag is converted to a number, so the entry ends in (0) or (1).
    static void SndSetOptimizeStereo(bool on) { Call(N("SndSetOptimizeStereo", on)); }
    static void SndSetHardware3d(bool on) { Call(N("SndSetHardware3d", on)); }
    static void SndSetEax(bool on) { Call(N("SndSetEax", on)); }
    static void SndSetGlobalFocus(bool on) { Call(N("SndSetGlobalFocus", on)); }
    static void MapSetPref(uint32_t p, uint32_t v) { Call(N("MapSetPref", p, v)); }
    static void MapApplyTerrainPrefs() { Call("MapApplyTerrainPrefs"); }
    static void PostProcInitCaps() { Call("PostProcInitCaps"); }
    static void PostProcRelease() { Call("PostProcRelease"); }
    static void ImpostorsCreate() { Call("ModelImpostorsCreate"); }
    static void ImpostorsRelease() { Call("ModelImpostorsRelease"); }
    static void InitEffects(uint32_t file) { Call(N("ModelInitEffects", file)); }

    // ---- UiPeerProcs ----
    static void AvSuspend() { Call("AvSuspendViews"); }
    static void AvResume() { Call("AvResumeViews"); }
    static void AvPrefSet(uint32_t p, uint32_t v) { Call(N("AvPrefSet", p, v)); }
    static void CountsCreate() { Call("DistrictCountsCreate"); }
    static void CountsDestroy() { Call("DistrictCountsDestroy"); }
    static void CountsReset() { Call("DistrictCountsReset"); }
    static void GmCreate() { Call("GmContextCreate"); }
    static void GmDestroy() { Call("GmContextDestroy"); }
    static void GmReset() { Call("GmContextReset"); }
    // Cut down to whole degrees without rounding: 75.9 is noted as 75.
    static void CamFov(float d) { Call(N("GmCamSetFovDegrees", uint32_t(d))); }
    // Noted in thousandths, rounded to the nearest: 0.25 becomes 250.
    static void CamSpeed(float s) { Call(N("GmCamSetRotationSpeed", uint32_t(s * 1000 + 0.5f))); }
    static void ShotArm(bool keep) { Call(N("UiScreenshotArm", keep)); }
    static void ShotTake() { Call("UiScreenshotTake"); }
    static uint32_t GetState() { return uiState; }
    static uint32_t OptionsCreate(uint32_t parent, uint32_t styles) {
        // Only the styles are noted. Unlike most recorders, this one also makes a real frame under
        // the given parent, so callers can find, show and destroy it like the real options.
        Call(N("UiOptionsCreate", styles));
        optionsCreated =
            FrameCreate(parent, styles, UI_ROOT_CHILD_OPTIONS, OptionsProc, nullptr, u"Options");
        return optionsCreated;
    }
    static int OptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // Leaves every message to the base handling, so the frame has no behaviour of its own.
        return FrameCallBaseProc(hdr, p1, p2);
    }
    static void ResetChapterAccess() { Call("MissionCliResetChapterAccess"); }

    // ---- UiLangProcs ----
    static void TextSetLanguage(uint32_t l) { Call(N("TextSetLanguage", l)); }
    static void GcSetLanguage(uint32_t l) { Call(N("GcSetLanguage", l)); }
    static void UrlSetLanguage(uint32_t l) { Call(N("UrlSetLanguage", l)); }
    static void SendMsg9C(uint32_t l) { Call(N("MissionCliSendMsg9C", l)); }
    static void SendMsg9D(uint32_t l) { Call(N("MissionCliSendMsg9D", l)); }
    static void FrameSetLanguage(uint32_t l, uint32_t f) { Call(N("FrameSetLanguage", l, f)); }
    static int32_t InstallGetTerritory() { return installTerritory; }
    static uint32_t GetHomeTerritory() { return homeTerritory; }
    static bool IsGameMaster() { return gameMaster; }
    static uint32_t GetUserLanguage() { return userLanguage; }
    static void SetDownloadFunc(uint32_t (*)(uint32_t), uint32_t perFile) {
        // The function itself is dropped and never called; only the number passed with it can be
        // checked.
        Call(N("TextSetDownloadFunc", perFile));
    }
    static void SetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* paths) {
        // The count is noted and the paths are copied into strings, so the caller's array may go
        // afterwards. A second call for the same language adds to its list and does not replace
        // it.
        Call(N("TextSetLanguageFiles", language, count));
        for (uint32_t i = 0; i < count; ++i)
            textFiles[language].push_back(paths[i]);
    }
    static const uint32_t* GetFileIds(uint32_t language) {
        auto it = textFileIds.find(language);
        // A bare pointer without a length, into the vector held by the map. It stays good only
        // while a test leaves that vector alone; a language without an entry gives null.
        return it == textFileIds.end() ? nullptr : it->second.data();
    }
};

inline const UiSysProcs* UiRecSys() {
    // A service added to UiSysProcs needs a recorder and a line here, in the order of its
    // declaration, as named initialisers require. The table is static, so the pointer stays good
    // after the install.
    static const UiSysProcs s_procs = {
        .GrDeviceCreate = UiRec::GrDeviceCreate,
        .GrDeviceEnumDisplayModes = UiRec::EnumModes,
        .GrDeviceSetModeMetric = UiRec::SetModeMetric,
        .GrDeviceGetModeMetric = UiRec::GetModeMetric,
        .GrDeviceGetMetric = UiRec::GetMetric,
        .GrDeviceSetMode = UiRec::SetMode,
        .GrDeviceGetMode = UiRec::GetMode,
        .GrDeviceValidate = UiRec::Validate,
        .GrDeviceSetTitle = UiRec::SetTitle,
        .GrDeviceSetDefault = UiRec::SetDefault,
        .GrDeviceIsCreated = UiRec::IsCreated,
        .GrDeviceSetDisabledCaps = UiRec::SetDisabledCaps,
        .GrDeviceSetDebugMode = UiRec::SetDebugMode,
        .GrDeviceGetWindow = UiRec::GetWindow,
        .HandleClose = UiRec::HandleClose,
        .AlertRunModal = UiRec::AlertRunModal,
        .AlertRunModalChoice = UiRec::AlertRunModalChoice,
        .OsWindowMinimize = UiRec::Minimize,
        .OsWindowRestore = UiRec::Restore,
        .OsSetAppTitle = UiRec::SetAppTitle,
        .OsOpenUrl = UiRec::OpenUrl,
        .EventContextClose = UiRec::ContextClose,
        .EventRequestQuit = UiRec::RequestQuit,
        .EventSetTickRate = UiRec::SetTickRate,
        .EventRegisterHandler = UiRec::RegisterHandler,
        .EventUnregisterHandler = UiRec::UnregisterHandler,
        .EventSetTimer = UiRec::SetTimer,
        .EventKillTimer = UiRec::KillTimer,
        .GrPerfGraphCreate = UiRec::PerfGraphCreate,
        .GrPerfGraphSetValues = UiRec::PerfGraphSetValues,
        .PrefSetValue = UiRec::SetValue,
        .PrefSetFlag = UiRec::SetFlag,
        .ChatLogClear = UiRec::ChatLogClear,
        .ChatLogTerm = UiRec::ChatLogTerm,
        .FrameInit = UiRec::FrameInit,
        .FrameShutdown = UiRec::FrameShutdown,
        .SndSetWindow = UiRec::SndSetWindow,
        .SndSetMasterVolume = UiRec::SndSetMasterVolume,
        .SndSetVolume = UiRec::SndSetVolume,
        .SndSetQuality = UiRec::SndSetQuality,
        .SndSetOptimizeStereo = UiRec::SndSetOptimizeStereo,
        .SndSetHardware3d = UiRec::SndSetHardware3d,
        .SndSetEax = UiRec::SndSetEax,
        .SndSetGlobalFocus = UiRec::SndSetGlobalFocus,
        .MapSetPref = UiRec::MapSetPref,
        .MapApplyTerrainPrefs = UiRec::MapApplyTerrainPrefs,
        .PostProcInitCaps = UiRec::PostProcInitCaps,
        .PostProcRelease = UiRec::PostProcRelease,
        .ModelImpostorsCreate = UiRec::ImpostorsCreate,
        .ModelImpostorsRelease = UiRec::ImpostorsRelease,
        .ModelInitEffects = UiRec::InitEffects,
    };
    return &s_procs;
}

inline const UiLangProcs* UiRecLang() {
    static const UiLangProcs s_procs = {
        .TextSetLanguage = UiRec::TextSetLanguage,
        .GcSetLanguage = UiRec::GcSetLanguage,
        .UrlSetLanguage = UiRec::UrlSetLanguage,
        .MissionCliSendMsg9C = UiRec::SendMsg9C,
        .MissionCliSendMsg9D = UiRec::SendMsg9D,
        .FrameSetLanguage = UiRec::FrameSetLanguage,
        .InstallGetTerritory = UiRec::InstallGetTerritory,
        .GcGetHomeTerritory = UiRec::GetHomeTerritory,
        .MissionCliIsGameMaster = UiRec::IsGameMaster,
        .OsGetUserLanguage = UiRec::GetUserLanguage,
        .TextSetDownloadFunc = UiRec::SetDownloadFunc,
        .TextSetLanguageFiles = UiRec::SetLanguageFiles,
        .ConstTextGetFileIds = UiRec::GetFileIds,
    };
    return &s_procs;
}

inline const UiPeerProcs* UiRecPeer() {
    // Nearly all of these just leave a note. GetState answers from uiState, and OptionsCreate
    // makes a frame.
    static const UiPeerProcs s_procs = {
        .AvSuspendViews = UiRec::AvSuspend,
        .AvResumeViews = UiRec::AvResume,
        .AvPrefSet = UiRec::AvPrefSet,
        .DistrictCountsCreate = UiRec::CountsCreate,
        .DistrictCountsDestroy = UiRec::CountsDestroy,
        .DistrictCountsReset = UiRec::CountsReset,
        .GmContextCreate = UiRec::GmCreate,
        .GmContextDestroy = UiRec::GmDestroy,
        .GmContextReset = UiRec::GmReset,
        .GmCamSetFovDegrees = UiRec::CamFov,
        .GmCamSetRotationSpeed = UiRec::CamSpeed,
        .UiScreenshotArm = UiRec::ShotArm,
        .UiScreenshotTake = UiRec::ShotTake,
        .UiGetState = UiRec::GetState,
        .UiOptionsCreate = UiRec::OptionsCreate,
        .MissionCliResetChapterAccess = UiRec::ResetChapterAccess,
    };
    return &s_procs;
}

class UiTest : public PrefRecordTest {
  protected:
    void SetUp() override {
        PrefRecordTest::SetUp();
        FrameInputInstall();
        // Done before the tables go in, so the first call through them starts from known answers
        // and an empty list.
        UiRec::Reset();
        UiSysInstall(UiRecSys());
        UiPeerInstall(UiRecPeer());
        UiGameRec::Reset();
        UiGameSvcInstall(UiRecGameSvc());
        UiLangInstall(UiRecLang());
        UiLanguageResetForTest();
        ParamResetForTest();
        // From here on the parameter code reads its words from Args and not from the test
        // program's own command line.
        CmdSetProcessArgsProc(&Args);
        // Every language is known, so that stored ones stay as they are.
        static PrefServices s_services;
        // Copied afresh for each test, then changed in two places. It is static because the
        // services are used through the installed pointer after this method ends.
        s_services = *PrefNullServices();
        s_services.langIsSupported = [](uint32_t) { return true; };
        s_services.langIsAudioLanguage = [](uint32_t) { return true; };
        // Comes before PrefInit so that the language checks already say yes while the preferences
        // are set up.
        PrefServicesInstall(&s_services);
        PrefInit();
        PrefStoreFlag(46, 0, false); // Windowed: full screen first
        UiApiResetForTest();
        UiRootResetForTest();
    }
    void TearDown() override {
        // A context left by the test is destroyed while the recorders are in place, so whatever it
        // calls on its way out cannot reach the real services.
        if (UiContextExists())
            UiContextDestroy();
        UiRootResetForTest();
        UiApiResetForTest();
        CmdSetProcessArgsProc(nullptr);
        ParamResetForTest();
        UiSysInstall(nullptr);
        UiPeerInstall(nullptr);
        UiGameSvcInstall(nullptr);
        UiLanguageResetForTest();
        UiLangInstall(nullptr);
        // The base goes last, in the reverse of SetUp, because the steps above still rest on what
        // it prepared.
        PrefRecordTest::TearDown();
    }
    // The program's own command line, after its path.
    static void CommandLine(std::vector<std::u16string> args) {
        // Each call starts over, with the program's path as the first word as on a real command
        // line. Call it after SetUp, which puts Args in place.
        s_args = {u"/opt/qv/qv"};
        s_args.insert(s_args.end(), args.begin(), args.end());
        // What was parsed before is forgotten first, so words from an earlier command line do not
        // remain in force.
        ParamResetForTest();
        ParamParseCommandLine();
    }
    static unsigned Args(CArray<char16_t>* args) {
        for (const std::u16string& a : s_args)
            args->AddArray(a.c_str(), unsigned(a.size() + 1));
        return unsigned(s_args.size());
    }
    // Static because Args is passed as a plain function pointer and has no object to read from.
    static inline std::vector<std::u16string> s_args;
};

// With the texts registered and an interactive context (whose text slot encodes the dialogs'
// texts) at a fixed time.
class UiInteractiveTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Comes before the context is made, since that context's text slot relies on the
        // registered texts.
        TextRegister();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSet(130000000000000000ull, 1000);
    }
    void TearDown() override {
        // No longer current before it is destroyed, so nothing can reach a dead context through
        // the current one. A derived fixture must destroy its frames before it calls this.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        UiTest::TearDown();
    }
    PropContext* m_context = nullptr;
};
