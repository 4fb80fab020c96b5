// Recording stand-ins for every subsystem that start-up calls: each call appends its name
// (with the arguments that matter) to one list, so that tests check the order across
// subsystems; answers come from the recorder's fields.
#pragma once

#include "main/client.h"
#include "main/seams_agent.h"
#include "main/seams_base.h"
#include "main/seams_composite.h"
#include "main/seams_const.h"
#include "main/seams_event.h"
#include "main/seams_gr.h"
#include "main/seams_install.h"
#include "main/seams_model.h"
#include "main/seams_net.h"
#include "main/seams_os.h"
#include "main/seams_snd.h"
#include "main/seams_text.h"
#include "main/seams_ui.h"

#include "event/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct MainRecorder {
    std::vector<std::string> calls;

    // Answers.
    bool downloadStartup = true;
    // The true answers here let start-up go through; a test turns one off to follow the path of
    // that failure. The call is recorded either way.
    bool downloadStart = true;
    bool gcInitialize = true;
    bool uiStartup = true;
    bool isPlayback = false;
    int32_t territory = 3;
    uint32_t grMode = 0;
    // Indexed by key number; a key of 3 or more reads as not pressed.
    bool keysDown[3] = {false, false, false};
    std::u16string dataPath = u"/tmp/qv-data/";
    // Indexed by preference number; a preference of 3 or more reads as an empty string.
    std::u16string prefStrings[3];
    // The numbers of the preferences whose flag is on; one not listed reads as 0.
    std::vector<uint32_t> prefFlagsOn;
    // The recorded installation and the location dialog's answer.
    std::u16string installedPath;
    std::u16string programPath = u"/nonexistent-qv-program/qv";
    int userAdmin = 1;
    uint32_t splashChoice = 3;
    // Run inside the parse stand-in (the tests' command line).
    void (*onParse)() = nullptr;

    // What the calls received.
    std::vector<std::pair<uint32_t, MainEventHandler>> handlers;
    // A copy of the bytes, so tests can look at them after the caller's buffer is gone.
    std::vector<uint8_t> createData;
    std::u16string recordName;
    // Tells a null record name from an empty one, since both leave recordName empty.
    bool createHasRecordName = false;
    ClientStartParams uiParams = {};
    uint32_t tickRate = 0;
    // Holds the pointers as passed, not copies, so the texts must live as long as a test looks at
    // them. Texts from EmbText do.
    const char* dialogTexts[10] = {};
    std::vector<std::string> installStrings;

    void Add(std::string call) { calls.push_back(std::move(call)); }
    // The calls from the first one named `from` on.
    std::vector<std::string> From(const std::string& from) const;
    bool Called(const std::string& call) const;

    // Installs the recording stand-ins of every subsystem; Uninstall restores the defaults.
    void Install();
    static void Uninstall();
};

// Declared ahead, because the lambdas in the tables below use both before they are defined.
inline MainRecorder& MainRec();
inline std::string MainNarrow(const char16_t* text);

namespace main_test {

// An inline variable, so all source files that include this header share one pointer. It is null
// unless a recorder is installed.
inline MainRecorder* s_rec = nullptr;

inline std::string Num(int64_t value) {
    return std::to_string(value);
}

// The embedded texts, each naming its own id.
inline const char* EmbText(uint32_t id) {
    // Static, so the returned pointers stay valid until the program ends. The array bounds the
    // ids: 0 to 71.
    static std::string texts[72];
    // Filled on first use and not changed after that: id 5 gives "T5" each time, at the same
    // address.
    if (texts[id].empty())
        texts[id] = "T" + Num(id);
    return texts[id].c_str();
}

// Only the language call is replaced. FileIdToPath stays the default one, so code under test
// builds its paths as it does outside the tests.
inline const MainBaseProcs s_base = {
    .UrlSetLanguage =
        [](int32_t language) {
            MainRec().Add("UrlSetLanguage(" + Num(language) + ")");
            return language;
        },
    .FileIdToPath = MainBaseDefaults().FileIdToPath,
};

// Enum and value preferences answer with a number made from the preference's own, so a test can
// tell which one ended up in a field: preference 2 gives -102 as an enum and 21 as a value. These
// preference reads, and those of flags and strings, are not recorded.
inline const MainOsProcs s_os = {
    .ExeEnsureInit = [] { MainRec().Add("ExeEnsureInit"); },
    .OsRunMain = [] { MainRec().Add("OsRunMain"); },
    .OsSetCurrentDirToProgram =
        [] {
            MainRec().Add("OsSetCurrentDirToProgram");
            return true;
        },
    .ErrSetDialogText =
        [](uint32_t index, const char* text) {
            MainRec().Add("ErrSetDialogText(" + Num(index) + "," + text + ")");
            // Every index is recorded, but only the first ten texts are kept.
            if (index < 10)
                MainRec().dialogTexts[index] = text;
        },
    .WatchdogSetFlags =
        [](uint32_t set, uint32_t clear) {
            MainRec().Add("WatchdogSetFlags(" + Num(set) + "," + Num(clear) + ")");
        },
    .ParamParseCommandLine =
        [] {
            // Recorded before onParse runs, so whatever the hook causes comes later in the list.
            MainRec().Add("ParamParseCommandLine");
            if (MainRec().onParse)
                MainRec().onParse();
        },
    .OsSetLogFolder =
        [](const char* path) { MainRec().Add(std::string("OsSetLogFolder(") + path + ")"); },
    .OsIsKeyDownAsync = [](uint32_t key) -> int32_t {
        MainRec().Add("OsIsKeyDownAsync(" + Num(key) + ")");
        // The bound is tested first, so a larger key number does not read past the array.
        return key < 3 && MainRec().keysDown[key];
    },
    .OsGetUserLanguage = []() -> int32_t {
        MainRec().Add("OsGetUserLanguage");
        return 3;
    },
    .OsReturnToMediaCenter = [] { MainRec().Add("OsReturnToMediaCenter"); },
    .InstallSetStrings =
        [](const char* const* strings, const uint8_t* gameId) {
            MainRec().Add("InstallSetStrings");
            // Copies exactly MAIN_INSTALL_STRINGS strings, so the caller's array must have that
            // many, none of them null.
            MainRec().installStrings.assign(strings, strings + MAIN_INSTALL_STRINGS);
            EXPECT_NE(gameId, nullptr);
        },
    .InstallGetUserDataPath =
        [](char16_t* path, unsigned chars) {
            MainRec().Add("InstallGetUserDataPath");
            const std::u16string& data = MainRec().dataPath;
            // Strictly less leaves room for the terminator. On failure the assertion returns at
            // once and the path stays unwritten.
            ASSERT_LT(data.size(), chars);
            std::copy(data.begin(), data.end(), path);
            path[data.size()] = 0;
        },
    .InstallGetTerritory = []() -> int32_t {
        MainRec().Add("InstallGetTerritory");
        return MainRec().territory;
    },
    .InstallWriteTerritory =
        [](int32_t territory) { MainRec().Add("InstallWriteTerritory(" + Num(territory) + ")"); },
    .InstallRunElevated = [] { MainRec().Add("InstallRunElevated"); },
    .PrefInit = [] { MainRec().Add("PrefInit"); },
    .PrefFlushLocalOnQuit = [] { MainRec().Add("PrefFlushLocalOnQuit"); },
    .PrefGetFlag = [](uint32_t pref) -> uint32_t {
        const auto& on = MainRec().prefFlagsOn;
        // The "on" answer is 7 and not 1, so code that compares the flag with 1 instead of testing
        // for nonzero shows up.
        return std::find(on.begin(), on.end(), pref) != on.end() ? 7 : 0;
    },
    .PrefGetEnum = [](uint32_t pref) -> int32_t { return -int32_t(pref) - 100; },
    .PrefGetValue = [](uint32_t pref) -> uint32_t { return pref * 10 + 1; },
    .PrefGetString = [](uint32_t pref) -> const char16_t* {
        // The pointer leads into the recorder's own string and holds until a test changes that
        // string.
        return pref < 3 ? MainRec().prefStrings[pref].c_str() : u"";
    },
};

inline const MainEventProcs s_event = {
    .EventContextCreate =
        [](MainEventHandler handler, uint32_t bytes, const void* data, const char16_t* record) {
            // The list gets only the size; the contents go to createData, where a test can compare
            // them byte by byte.
            MainRec().Add("EventContextCreate(" + Num(bytes) + ")");
            EXPECT_EQ(handler, &ClientOnCreate);
            const auto* bytesPtr = static_cast<const uint8_t*>(data);
            MainRec().createData.assign(bytesPtr, bytesPtr + bytes);
            MainRec().createHasRecordName = record != nullptr;
            MainRec().recordName = record ? record : u"";
        },
    .EventContextCreatePlayback =
        [](MainEventHandler handler, const char16_t* record) {
            // Playback passes no creation data, so createData and recordName keep what they held.
            MainRec().Add("EventContextCreatePlayback(" + MainNarrow(record) + ")");
            EXPECT_EQ(handler, &ClientOnCreate);
        },
    .EventRequestQuit = [] { MainRec().Add("EventRequestQuit"); },
    .EventRegisterHandler =
        [](uint32_t id, MainEventHandler handler, int32_t priority) {
            MainRec().Add("EventRegisterHandler(" + Num(id) + "," + Num(priority) + ")");
            // The list shows only id and priority; the function is kept here, so that a test can
            // find it by id and call it.
            MainRec().handlers.emplace_back(id, handler);
        },
    .EventSetTickRate =
        [](uint32_t rate) {
            MainRec().Add("EventSetTickRate(" + Num(rate) + ")");
            MainRec().tickRate = rate;
        },
    .EventIsPlayback =
        [] {
            MainRec().Add("EventIsPlayback");
            return MainRec().isPlayback;
        },
};

// The answers for a failed start come from the recorder, while the log file's name and the file
// server port are fixed values that a test can look for in later calls.
inline const MainNetProcs s_net = {
    .GcSetAuthServer =
        [](const char16_t* address) {
            MainRec().Add("GcSetAuthServer(" + MainNarrow(address) + ")");
        },
    .GcInitialize =
        [](uint32_t port) {
            MainRec().Add("GcInitialize(" + Num(port) + ")");
            // Read after the call is recorded, so a refused initialisation still appears in the
            // list.
            return MainRec().gcInitialize;
        },
    .GcShutdown = [] { MainRec().Add("GcShutdown"); },
    .DiagGetLogFileName = []() -> const char16_t* {
        MainRec().Add("DiagGetLogFileName");
        return u"NetworkDiag.log";
    },
    .DiagRunDialog =
        [](const char16_t* path) { MainRec().Add("DiagRunDialog(" + MainNarrow(path) + ")"); },
    .DownloadEnable = [](uint32_t enable) { MainRec().Add("DownloadEnable(" + Num(enable) + ")"); },
    .DownloadStartup =
        [] {
            MainRec().Add("DownloadStartup");
            return MainRec().downloadStartup;
        },
    .DownloadStart =
        [](uint32_t mode, uint32_t image, uint32_t update, uint32_t zero, uint32_t fqdn) {
            // The arguments stand in the order of the call, so a test's expected text must list
            // all five.
            MainRec().Add("DownloadStart(" + Num(mode) + "," + Num(image) + "," + Num(update) +
                          "," + Num(zero) + "," + Num(fqdn) + ")");
            return MainRec().downloadStart;
        },
    .DownloadCloseWindow = [] { MainRec().Add("DownloadCloseWindow"); },
    .DownloadShutdown = [] { MainRec().Add("DownloadShutdown"); },
    .FcGetServerPort = []() -> uint32_t {
        MainRec().Add("FcGetServerPort");
        return 7131;
    },
    .DownloadUpdate = [] { MainRec().Add("DownloadUpdate"); },
};

inline const MainGrProcs s_gr = {
    .GrDeviceGetMode = []() -> uint32_t {
        MainRec().Add("GrDeviceGetMode");
        return MainRec().grMode;
    },
};

// Only the count is recorded; the table of strings is not looked at.
inline const MainTextProcs s_text = {
    .TextSetEncryptedStrings =
        [](uint32_t count, const void*) {
            MainRec().Add("TextSetEncryptedStrings(" + Num(count) + ")");
        },
};

inline const MainModelProcs s_model = {
    .ModelSetLoadOption =
        [](uint32_t option) { MainRec().Add("ModelSetLoadOption(" + Num(option) + ")"); },
    .ModelDisableImpostors =
        [](uint32_t flag) { MainRec().Add("ModelDisableImpostors(" + Num(flag) + ")"); },
    .ModelSetForceFullLod =
        [](uint32_t flag) { MainRec().Add("ModelSetForceFullLod(" + Num(flag) + ")"); },
    .ModelShutdown = [] { MainRec().Add("ModelShutdown"); },
};

inline const MainAgentProcs s_agent = {
    .AgentClearContext =
        [](uint32_t finalUpdate) { MainRec().Add("AgentClearContext(" + Num(finalUpdate) + ")"); },
};

// Writes a path as the decimal values of its units, so that units with no printable form can still
// be compared: "ab" gives "97,98".
inline std::string PathText(const char16_t* path) {
    std::string text;
    // path[1] can be read because path[0] is not the terminator; when path[1] is zero, no comma
    // follows the last number.
    for (; *path; ++path)
        text += Num(*path) + (path[1] ? "," : "");
    return text;
}

inline const MainSndProcs s_snd = {
    .SndLoadCategories =
        [](const char16_t* path) { MainRec().Add("SndLoadCategories(" + PathText(path) + ")"); },
    .SndLoadReverbPresets =
        [](const char16_t* path) { MainRec().Add("SndLoadReverbPresets(" + PathText(path) + ")"); },
    .SndSetDeviceKind = [](uint32_t kind) { MainRec().Add("SndSetDeviceKind(" + Num(kind) + ")"); },
    .SndSetVariable =
        [](uint32_t key, int32_t value) {
            char text[48];
            // The longest text, with a key of 0xffffffff and a value of -2147483648, takes 38
            // characters and fits. The key is in hexadecimal, but a key of 0 prints as plain 0,
            // because %#x gives zero no prefix.
            snprintf(text, sizeof text, "SndSetVariable(%#x,%d)", key, value);
            MainRec().Add(text);
        },
    .SndInitialize = [](uint32_t zero) { MainRec().Add("SndInitialize(" + Num(zero) + ")"); },
    .SndSetMusicMode = [](uint32_t mode) { MainRec().Add("SndSetMusicMode(" + Num(mode) + ")"); },
    .SndCacheFlush = [] { MainRec().Add("SndCacheFlush"); },
};

// Reading a text or the default group leaves no entry in the list; only the load from the archive
// does.
inline const MainConstProcs s_const = {
    .ConstTxtEmbGetText = [](uint32_t id) { return EmbText(id); },
    .ConstTextGetDefaultGroup = []() -> const void* { return "protected"; },
    .ConstLoadFromArchive =
        [] {
            MainRec().Add("ConstLoadFromArchive");
            return true;
        },
};

inline const MainCompositeProcs s_composite = {
    .CompositePreloadData = [] { MainRec().Add("CompositePreloadData"); },
    .CompositeTerm = [] { MainRec().Add("CompositeTerm"); },
};

// PathGetProgramFile is the one entry here that leaves no trace in the list, so expected sequences
// must not name it.
inline const MainInstallProcs s_install = {
    .OsWindowStart = []() -> uint32_t {
        MainRec().Add("OsWindowStart");
        return 1;
    },
    .OsWindowStop = [] { MainRec().Add("OsWindowStop"); },
    .InstallGetPath = [](unsigned chars, char16_t* out) -> int {
        MainRec().Add("InstallGetPath");
        const std::u16string& path = MainRec().installedPath;
        // A path needs one unit more than its length. When it does not fit, the answer is 0 and
        // the buffer is left alone.
        if (!chars || path.size() >= chars)
            return 0;
        std::copy(path.begin(), path.end(), out);
        out[path.size()] = 0;
        // With no installation recorded, the buffer gets an empty string and the answer is 0, the
        // same answer as for a buffer that is too small.
        return path.empty() ? 0 : 1;
    },
    .PathGetProgramFile =
        [](char16_t* dest, unsigned chars) {
            const std::u16string& path = MainRec().programPath;
            if (!chars || path.size() >= chars)
                return false;
            std::copy(path.begin(), path.end(), dest);
            dest[path.size()] = 0;
            // An empty programPath makes the call fail, for tests of a program that cannot find
            // its own file.
            return !path.empty();
        },
    .InstallIsUserAdmin = []() -> int {
        MainRec().Add("InstallIsUserAdmin");
        return MainRec().userAdmin;
    },
    .InstallUninstall = [] { MainRec().Add("InstallUninstall"); },
    .OsStartProgram =
        [](const char16_t* path, uint32_t withImage) {
            MainRec().Add("OsStartProgram(" + MainNarrow(path) + "," + Num(withImage) + ")");
            return true;
        },
    .DownloadRunSplash = [](const char16_t* path, uint32_t uninstall,
                            uint32_t patchFlag) -> uint32_t {
        MainRec().Add("DownloadRunSplash(" + MainNarrow(path) + "," + Num(uninstall) + "," +
                      Num(patchFlag) + ")");
        // The answer is whatever the test has set, so no dialog has to run.
        return MainRec().splashChoice;
    },
};

inline const MainUiProcs s_ui = {
    .UiStartup =
        [](LogReader** reader, const ClientStartParams* params) {
            MainRec().Add("UiStartup");
            EXPECT_NE(reader, nullptr);
            // Copied, so that tests can check the parameters after the caller's structure has
            // gone.
            MainRec().uiParams = *params;
            return MainRec().uiStartup;
        },
    .UiShutdown = [] { MainRec().Add("UiShutdown"); },
    .UiApplyFrameRateLimit =
        [](uint32_t fps) { MainRec().Add("UiApplyFrameRateLimit(" + Num(fps) + ")"); },
    .UiCreateRoot = [] { MainRec().Add("UiCreateRoot"); },
};

} // namespace main_test

// The recorder the stand-ins write to while installed.
inline MainRecorder& MainRec() {
    // Valid only between Install and Uninstall; outside them the pointer is null.
    return *main_test::s_rec;
}

inline std::string MainNarrow(const char16_t* text) {
    std::string narrow;
    for (; text && *text; ++text)
        narrow += *text < 0x80 ? char(*text) : '?';
    return narrow;
}

inline std::vector<std::string> MainRecorder::From(const std::string& from) const {
    // The whole entry must match, arguments included: "GcInitialize" does not find
    // "GcInitialize(0)". With no match the result is an empty list, so a comparison fails rather
    // than reading past the end.
    auto at = std::find(calls.begin(), calls.end(), from);
    return std::vector<std::string>(at, calls.end());
}

// Compares whole entries, as From does, so the arguments belong in `call`.
inline bool MainRecorder::Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

inline void MainRecorder::Install() {
    main_test::s_rec = this;
    MainSetBaseProcs(&main_test::s_base);
    MainSetOsProcs(&main_test::s_os);
    MainSetEventProcs(&main_test::s_event);
    MainSetNetProcs(&main_test::s_net);
    MainSetGrProcs(&main_test::s_gr);
    MainSetTextProcs(&main_test::s_text);
    MainSetModelProcs(&main_test::s_model);
    MainSetAgentProcs(&main_test::s_agent);
    MainSetSndProcs(&main_test::s_snd);
    MainSetConstProcs(&main_test::s_const);
    MainSetCompositeProcs(&main_test::s_composite);
    MainSetUiProcs(&main_test::s_ui);
    MainSetInstallProcs(&main_test::s_install);
}

// Static, because it puts back the defaults whichever recorder is active; a test can call it
// without having the object at hand.
inline void MainRecorder::Uninstall() {
    MainSetBaseProcs(nullptr);
    MainSetOsProcs(nullptr);
    MainSetEventProcs(nullptr);
    MainSetNetProcs(nullptr);
    MainSetGrProcs(nullptr);
    MainSetTextProcs(nullptr);
    MainSetModelProcs(nullptr);
    MainSetAgentProcs(nullptr);
    MainSetSndProcs(nullptr);
    MainSetConstProcs(nullptr);
    MainSetCompositeProcs(nullptr);
    MainSetUiProcs(nullptr);
    MainSetInstallProcs(nullptr);
    main_test::s_rec = nullptr;
}
