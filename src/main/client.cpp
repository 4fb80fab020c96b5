#include "main/client.h"
#include "main/eventlogvars.h"
#include "main/loopback.h"

#include "os/errdump/errdump.h"
#include "os/install/desktop.h"
#include "os/netaddr.h"
#include "os/path.h"
#include "os/watchdog.h"
#include "base/rtl/cmd.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "event/event.h"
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
#include "os/param/param.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Parameters without a command-line option that start-up still honours.
constexpr uint32_t PARAM_FLAG_START_0 = 16;
constexpr uint32_t PARAM_FLAG_LOOPBACK = 11;
constexpr uint32_t PARAM_FLAG_DOWNLOAD_OFF = 17;
constexpr uint32_t PARAM_FLAG_START_1 = 24;
constexpr uint32_t PARAM_STRING_47 = 47; // no option sets it, and nothing defines what it starts

// Preferences the start record reads.
enum : uint32_t {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_NO_LOD = 84,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOL_MASTER = 39,
};

// Embedded texts: the crash dialog's ten and the installation layer's fifteen.
constexpr uint32_t TEXT_CRASH_DIALOG_FIRST = 42;
constexpr uint32_t TEXT_INSTALL_FIRST = 27;

constexpr int32_t TERRITORY_MAX = 6;

// The program's game identifier, handed to the installation layer.
constexpr uint8_t MAIN_GAME_ID[MAIN_GAME_ID_BYTES] = {
    0x51, 0x76, 0x61, 0x6E, 0x2D, 0x7B, 0x4C, 0x31, 0x9E, 0x03, 0xA7, 0x5D, 0xC2, 0x18, 0x64, 0xF0};

struct ClientState {
    LogReader* startLogReader;
    bool downloadStarted;
    // The create handler started the download layer's verification: the context's steps run
    // its archive writer from then on.
    bool downloadRunning;
    bool windowsStarted;
    bool inPlace;
    bool focused;
    int exitCode;
    int argc;
    char** argv;
    // The password goes to the first context beside its create data, never inside it, so that
    // no event record (and no recording file) ever holds it.
    bool passwordPending;
    char16_t pendingPassword[256];
};
ClientState s_client;

uint32_t Bool(uint32_t word) {
    return word ? 1 : 0;
}

uint32_t HashWord(uint32_t word) {
    uint8_t bytes[4];
    for (unsigned i = 0; i < 4; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
    HashRecord record;
    return HashBytes(&record, bytes, sizeof bytes);
}

// The parameter's text, or the preference's when the parameter is empty.
const char16_t* ParamOrPref(uint32_t param, uint32_t pref) {
    const char16_t* text = ParamGetString(param);
    if (!text || !text[0])
        text = MainOs().PrefGetString(pref);
    return text;
}

// Steps 7 to 16 of start-up; false when it ends the program (a quit request follows).
bool StartupSteps() {
    const MainOsProcs& os = MainOs();
    const MainNetProcs& net = MainNet();
    const MainEventProcs& event = MainEvent();

    if (ParamGetFlag(PARAM_FLAG_EXIT))
        return false;

    ClientSetInstallTexts();

    char16_t dataPath[PATH_MAX_CHARS];
    os.InstallGetUserDataPath(dataPath, PATH_MAX_CHARS);
    if (dataPath[0]) {
        char native[PATH_NATIVE_BYTES];
        if (OsPathToNative(native, dataPath, sizeof native))
            os.OsSetLogFolder(native);
    }
    // Settle the report folder now, so that one that cannot be written is said at start.
    char logFolder[PATH_NATIVE_BYTES];
    OsGetLogFolder(sizeof logFolder, logFolder);

    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        char16_t logPath[PATH_MAX_CHARS];
        if (PathMake(logPath, PATH_MAX_CHARS, dataPath, net.DiagGetLogFileName(), nullptr))
            net.DiagRunDialog(logPath);
        else
            LogMsg(LOG_ERROR, "Network diagnostic log path too long");
        return false;
    }

    // From here on start-up may show windows (the install-location dialog, the download
    // layer's error and start-up windows): the window system starts before the first of them
    // and stays up for the game, whose UI takes it over, until the shutdown hook. Without a
    // display it runs headless, where no window waits for a press.
    MainInstall().OsWindowStart();
    s_client.windowsStarted = true;

    if (!MainCheckInstallLocation(0))
        return false;

    const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
    if (authServer[0]) {
        // Only a numeric address (with an optional port) names the server; anything else,
        // a host name among them, leaves the default in place.
        NetAddr addr;
        if (NetAddrParse(&addr, authServer, MAIN_DEFAULT_SERVER_PORT)) {
            LogMsg(LOG_INFO, "AuthSrv (%S)", authServer);
            net.GcSetAuthServer(authServer);
        } else {
            LogMsg(LOG_ERROR, "AuthSrv (%S) is not a numeric address; ignored", authServer);
        }
    }

    s_client.downloadStarted = true;
    net.DownloadEnable(ParamGetFlag(PARAM_FLAG_DOWNLOAD_OFF) ? 0 : 1);
    if (!net.DownloadStartup()) {
        // The program did not start: say so to whoever started it.
        s_client.exitCode = 1;
        return false;
    }

    const char16_t* playback = ParamGetString(PARAM_STRING_PLAYBACK);
    if (playback[0]) {
        // The replayed screens read the preferences as the live run did (its start-up loaded
        // them before its context): without a store the first of them stops the program. A
        // replay never writes them back.
        os.PrefInit();
        // The run ends when the replayed context has ended.
        event.EventContextCreatePlayback(ClientOnCreate, playback);
        return true;
    }
    // Nothing defines what this parameter starts; end rather than wait for nothing.
    if (ParamGetString(PARAM_STRING_47)[0])
        return false;
    os.PrefInit();

    ClientStartParams params;
    ClientFillStartParams(&params);
    ParamWipePassword();
    StrCopy(s_client.pendingPassword, params.password, 256);
    s_client.passwordPending = true;
    explicit_bzero(params.password, sizeof params.password);

    const char16_t* record = ParamGetString(PARAM_STRING_RECORD);
    event.EventContextCreate(ClientOnCreate, sizeof params, &params, record[0] ? record : nullptr);
    explicit_bzero(&params, sizeof params);
    return true;
}

// The create data after the create payload; zeros where a replayed record is short.
void ReadStartParams(const EventHdr* hdr, const void* data, ClientStartParams* params) {
    std::memset(params, 0, sizeof *params);
    EventCreatePayload payload;
    if (!data || hdr->bytes < sizeof payload)
        return;
    std::memcpy(&payload, data, sizeof payload);
    const uint32_t have = hdr->bytes - uint32_t(sizeof payload);
    uint32_t bytes = payload.bytes < have ? payload.bytes : have;
    if (bytes > sizeof *params)
        bytes = sizeof *params;
    std::memcpy(params, static_cast<const uint8_t*>(data) + sizeof payload, bytes);
    // Replayed data comes from a file: its strings end where the fields end.
    params->email[255] = 0;
    params->password[255] = 0;
    params->securityCharacterName[19] = 0;
}

void ChooseSoundDevice() {
    const MainSndProcs& snd = MainSnd();
    if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
        snd.SndSetDeviceKind(4);
    } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
        snd.SndSetDeviceKind(3);
    } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
        snd.SndSetDeviceKind(2);
    } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        snd.SndSetVariable(CLIENT_SND_VAR_ASIO, 1);
        snd.SndSetDeviceKind(1);
    } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        snd.SndSetVariable(CLIENT_SND_VAR_WINMM, 1);
        snd.SndSetDeviceKind(1);
    } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        snd.SndSetVariable(CLIENT_SND_VAR_FASTBUF, 1);
    }
}

// Steps 1 to 14 of the create handler; false on a failure that asks to quit.
bool CreateSteps(ClientStartParams* params) {
    const MainEventProcs& event = MainEvent();
    const MainModelProcs& model = MainModel();
    const MainNetProcs& net = MainNet();
    const MainOsProcs& os = MainOs();

    event.EventRegisterHandler(EVENT_CLOSE, ClientOnClose, 0);
    event.EventRegisterHandler(EVENT_ACTIVATE_APP, ClientOnActivateApp, 0);
    event.EventRegisterHandler(EVENT_FOCUS_GAINED, ClientOnFocusGained, 0);
    event.EventRegisterHandler(EVENT_FOCUS_LOST, ClientOnFocusLost, 0);
    event.EventRegisterHandler(EVENT_UPDATE, ClientOnUpdate, 0);
    event.EventSetTickRate(CLIENT_TICK_RATE);

    uint32_t seed1, seed2;
    ClientMakeSeeds(TimeGetClockFileTime(), &seed1, &seed2);
    RandomSetSeed(seed1, seed2);

    // The constant tables come from the archive, which start-up has opened by now; without
    // them every table is empty and no text is protected.
    MainConst().ConstLoadFromArchive();
    MainText().TextSetEncryptedStrings(CLIENT_CODED_STRINGS,
                                       MainConst().ConstTextGetDefaultGroup());

    model.ModelSetLoadOption(1);
    if (event.EventIsPlayback())
        model.ModelDisableImpostors(1);

    const int32_t territory = os.InstallGetTerritory();
    if (territory < 0 || territory > TERRITORY_MAX)
        os.InstallWriteTerritory(int32_t(os.PrefGetValue(PREF_VALUE_TERRITORY)));

    const uint32_t updateOrRepair =
        ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR) ? 1 : 0;
    if (!net.DownloadStart(MainIsInstalledInPlace() ? 0 : 1, Bool(ParamGetFlag(PARAM_FLAG_IMAGE)),
                           updateOrRepair, 0, Bool(ParamGetFlag(PARAM_FLAG_FQDN))))
        return false;
    s_client.downloadRunning = true;

    MainComposite().CompositePreloadData();

    if (!net.GcInitialize(net.FcGetServerPort()))
        return false;
    // The mission client's handler of the travel and connection results is registered by the
    // game frame (MissionCliGameInit): a second one here would start every travel twice.

    // A failed UI start has closed the context itself; its close handler ends the program.
    if (!MainUi().UiStartup(&s_client.startLogReader, params))
        return true;

    ChooseSoundDevice();
    const MainSndProcs& snd = MainSnd();
    char16_t path[3];
    MainBase().FileIdToPath(CLIENT_FILE_SOUND_CATEGORIES, path);
    snd.SndLoadCategories(path);
    MainBase().FileIdToPath(CLIENT_FILE_SOUND_REVERB, path);
    snd.SndLoadReverbPresets(path);
    snd.SndInitialize(0);

    MainUi().UiCreateRoot();
    if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
        model.ModelSetForceFullLod(1);
        model.ModelDisableImpostors(1);
    }

    // The start-up download's window stays up until the game's own windows exist.
    net.DownloadCloseWindow();
    return true;
}

void RequestFrameRate() {
    MainUi().UiApplyFrameRateLimit(s_client.focused ? 0 : CLIENT_UNFOCUSED_FPS);
}

} // namespace

void ClientMakeSeeds(uint64_t fileTime, uint32_t* seed1, uint32_t* seed2) {
    const uint32_t lo = uint32_t(fileTime);
    const uint32_t hi = uint32_t(fileTime >> 32);
    const uint32_t a = uint32_t(fileTime >> 10) ^ ~lo;
    const uint32_t b = ~hi ^ lo;
    *seed1 = HashWord(a);
    *seed2 = HashWord(b);
}

void ClientSetArgs(int argc, char** argv) {
    s_client.argc = argc;
    s_client.argv = argv;
}

unsigned ClientWipePasswordArgs(int argc, char** argv) {
    static constexpr char NAME[] = "password";
    constexpr size_t NAME_CHARS = sizeof NAME - 1;
    unsigned changed = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        char* token = argv[i];
        if (token[0] != '-' && token[0] != '/')
            continue;
        // Combined switches may put the name after others: find it anywhere in the token.
        char* name = nullptr;
        for (char* p = token + 1; *p && *p != '=' && *p != ':'; ++p)
            if (!strncasecmp(p, NAME, NAME_CHARS)) {
                name = p;
                break;
            }
        if (!name)
            continue;
        char* value = name + NAME_CHARS;
        if (*value == '=' || *value == ':')
            ++value;
        // The whole token goes (and the next one when it holds the value), so that the
        // visible arguments do not even give the password's length.
        if (*value) {
            explicit_bzero(token, std::strlen(token));
            ++changed;
        } else if (i + 1 < argc && argv[i + 1]) {
            explicit_bzero(argv[i + 1], std::strlen(argv[i + 1]));
            explicit_bzero(token, std::strlen(token));
            ++changed;
            ++i;
        }
    }
    return changed;
}

void AppStartup() {
    ClientStartup();
}

void ClientStartup() {
    const MainOsProcs& os = MainOs();
    // "@file" options name files from where the user started the program.
    CmdKeepResponseFolder();
    os.OsSetCurrentDirToProgram();
    MainBase().UrlSetLanguage(os.OsGetUserLanguage());
    for (uint32_t i = 0; i < ERR_DIALOG_TEXTS; ++i)
        os.ErrSetDialogText(i, MainConst().ConstTxtEmbGetText(TEXT_CRASH_DIALOG_FIRST + i));
    s_client.startLogReader = LogOpen(0);
    os.WatchdogSetFlags(WATCHDOG_FLAG_KEYS, 0);

    os.ParamParseCommandLine();
    // Other local users can read a process's arguments: the password leaves them now.
    ClientWipePasswordArgs(s_client.argc, s_client.argv);
    if (ParamGetFlag(PARAM_FLAG_LOOPBACK)) {
        ParamSetString(PARAM_STRING_AUTHSRV, u"127.0.0.1");
        ParamSetString(PARAM_STRING_PORTAL, u"127.0.0.1");
    }
    // Servers of this machine's loopback world, when QV_LOOPBACK names their settings.
    MainLoopbackApply();
    // A session recorded into, or replayed from, the event logs these variables name.
    MainEventLogVarsApply();

    const bool running = StartupSteps();
    // Whatever the path, the parameters keep no password past start-up.
    ParamWipePassword();
    if (!running)
        MainEvent().EventRequestQuit();
}

void ClientFillStartParams(ClientStartParams* params) {
    const MainOsProcs& os = MainOs();
    std::memset(params, 0, sizeof *params);
    params->flags = (ParamGetFlag(PARAM_FLAG_START_0) ? CLIENT_START_FLAG_0 : 0) |
                    (ParamGetFlag(PARAM_FLAG_START_1) ? CLIENT_START_FLAG_1 : 0);
    params->SoundEax = Bool(os.PrefGetFlag(PREF_FLAG_SOUND_EAX));
    params->SoundOptimizeStereo = Bool(os.PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO));

    const char16_t* email = ParamOrPref(PARAM_STRING_EMAIL, PREF_STRING_EMAIL);
    ASSERTMSG(email, "email");
    StrCopy(params->email, email, 256);

    // Alt, Ctrl and Shift, stopping at the first key that is up.
    params->modifiersHeld = 1;
    for (uint32_t key = 0; key < 3; ++key)
        if (!os.OsIsKeyDownAsync(key)) {
            params->modifiersHeld = 0;
            break;
        }

    params->PostProcess = Bool(os.PrefGetFlag(PREF_FLAG_POST_PROCESS));
    params->SoundGlobalFocus = Bool(os.PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS));
    params->SoundHardware3d = Bool(os.PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D));
    StrCopy(params->password, ParamGetString(PARAM_STRING_PASSWORD), 256);

    const char16_t* character =
        ParamOrPref(PARAM_STRING_CHARACTER, PREF_STRING_SECURITY_CHARACTER_NAME);
    ASSERTMSG(character, "securityCharacterName");
    StrCopy(params->securityCharacterName, character, 20);

    params->Reflections = os.PrefGetEnum(PREF_ENUM_REFLECTIONS);
    params->ShadowQuality = os.PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    params->TerrainQuality = os.PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    params->TextureLod = os.PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    params->NoLod = Bool(os.PrefGetFlag(PREF_FLAG_NO_LOD));
    params->VolMaster = os.PrefGetValue(PREF_VALUE_VOL_MASTER);
    params->VolMusic = os.PrefGetValue(PREF_VALUE_VOL_MUSIC);
    params->VolBackground = os.PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    params->VolDialog = os.PrefGetValue(PREF_VALUE_VOL_DIALOG);
    params->VolEffect = os.PrefGetValue(PREF_VALUE_VOL_EFFECT);
    params->VolUi = os.PrefGetValue(PREF_VALUE_VOL_UI);
    params->SoundQuality = os.PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

void ClientSetInstallTexts() {
    const char* texts[MAIN_INSTALL_STRINGS];
    for (uint32_t i = 0; i < MAIN_INSTALL_STRINGS; ++i)
        texts[i] = MainConst().ConstTxtEmbGetText(TEXT_INSTALL_FIRST + i);
    MainOs().InstallSetStrings(texts, MAIN_GAME_ID);
}

namespace {

// The desktop entry is the one thing an installation leaves outside its folder.
uint32_t UninstallDesktopEntry() {
    char entry[PATH_NATIVE_BYTES], icon[PATH_NATIVE_BYTES];
    const bool known = InstallDesktopPaths(entry, icon, sizeof entry);
    if (InstallRemoveDesktopEntry() && known)
        std::fprintf(stderr, "qv: removed the desktop entry '%s' and its icon.\n", entry);
    LogMsg(LOG_INFO, "Nothing else to uninstall: the program runs from its folder");
    std::fputs("qv: nothing else to uninstall: the program runs from its folder.\n", stderr);
    return 0;
}

// A copy with its own data archive beside it runs where it is.
bool ArchiveBeside(const char16_t* program) {
    char16_t folder[PATH_MAX_CHARS], path[PATH_MAX_CHARS];
    if (!PathSplit(program, folder, PATH_MAX_CHARS, nullptr, 0, nullptr, 0))
        return false;
    return PathMake(path, PATH_MAX_CHARS, folder, PropGetProductCode(), u".dat") &&
           OsFileExists(path);
}

} // namespace

uint32_t MainCheckInstallLocation(uint32_t splashArg) {
    const MainInstallProcs& install = MainInstall();
    char16_t installed[PATH_MAX_CHARS] = {};
    install.InstallGetPath(PATH_MAX_CHARS, installed);
    const bool uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL) != 0;
    // Nothing installs the program here unless it installed itself: with no installation
    // recorded the folder that holds it is its place.
    if (!installed[0]) {
        if (uninstall)
            return UninstallDesktopEntry();
        s_client.inPlace = true;
        return 1;
    }
    char16_t program[PATH_MAX_CHARS];
    if (!install.PathGetProgramFile(program, PATH_MAX_CHARS))
        program[0] = 0;
    // File names differ by case here: the paths must match exactly.
    if (!uninstall && program[0] && (!StrCmp(program, installed) || ArchiveBeside(program))) {
        s_client.inPlace = true;
        return 1;
    }
    if (!install.InstallIsUserAdmin())
        return 0;
    const uint32_t choice = install.DownloadRunSplash(installed, uninstall ? 1 : 0, splashArg);
    switch (choice) {
    case 0:
        // Run the installed copy; when it is gone, this one runs where it is.
        if (OsFileExists(installed)) {
            install.OsStartProgram(installed, splashArg);
            return 0;
        }
        return 1;
    case 1:
        s_client.inPlace = false;
        return 1;
    case 2:
        install.InstallUninstall();
        return 0;
    case 3:
        // Closed, or no window could ask: nothing is decided.
        LogMsg(LOG_INFO, "Installed at %S; this copy does not run", installed);
        std::fputs(uninstall ? "qv: uninstalling asks in a window; start the program with a "
                               "display to choose.\n"
                             : "qv: another copy of the program is installed; start that one, "
                               "or start this one with a display to choose.\n",
                   stderr);
        return 0;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'inst'");
        return 0;
    }
}

int ClientExitCode() {
    return s_client.exitCode;
}

bool MainIsInstalledInPlace() {
    return s_client.inPlace;
}

void ClientOnCreate(const EventHdr* hdr, const void* data) {
    ClientStartParams params;
    ReadStartParams(hdr, data, &params);
    if (s_client.passwordPending) {
        StrCopy(params.password, s_client.pendingPassword, 256);
        explicit_bzero(s_client.pendingPassword, sizeof s_client.pendingPassword);
        s_client.passwordPending = false;
    }
    const bool ok = CreateSteps(&params);
    explicit_bzero(&params, sizeof params);
    if (!ok)
        MainEvent().EventRequestQuit();
}

void ClientOnClose(const EventHdr*, const void*) {
    MainOs().PrefFlushLocalOnQuit();
    MainUi().UiShutdown();
    MainAgent().AgentClearContext(1);
    MainNet().GcShutdown();
    MainComposite().CompositeTerm();
    MainModel().ModelShutdown();
    MainSnd().SndCacheFlush();
}

void ClientOnActivateApp(const EventHdr* hdr, const void* data) {
    uint32_t active = 0;
    if (data && hdr->bytes >= sizeof active)
        std::memcpy(&active, data, sizeof active);
    if (MainGr().GrDeviceGetMode() == 0)
        ClientSetFocused(active != 0);
}

void ClientOnFocusGained(const EventHdr*, const void*) {
    if (s_client.focused)
        return;
    s_client.focused = true;
    MainSnd().SndSetMusicMode(1);
    MainUi().UiApplyFrameRateLimit(0);
}

void ClientOnFocusLost(const EventHdr*, const void*) {
    if (!s_client.focused)
        return;
    s_client.focused = false;
    MainSnd().SndSetMusicMode(0);
    MainUi().UiApplyFrameRateLimit(CLIENT_UNFOCUSED_FPS);
}

void ClientSetFocused(bool focused) {
    if (focused == s_client.focused)
        return;
    s_client.focused = focused;
    MainSnd().SndSetMusicMode(focused ? 1 : 0);
    RequestFrameRate();
}

void ClientOnUpdate(const EventHdr*, const void*) {
    RequestFrameRate();
    MainNet().DownloadUpdate();
}

void ClientWhileReplayWaits() {
    // A download the replay waits for is written by the steps' archive writer, as it was live.
    if (s_client.downloadRunning)
        MainNet().DownloadUpdate();
}

void AppShutdown() {
    s_client.downloadRunning = false;
    if (s_client.downloadStarted) {
        s_client.downloadStarted = false;
        MainNet().DownloadShutdown();
    }
    // After the download layer, whose windows it held.
    if (s_client.windowsStarted) {
        s_client.windowsStarted = false;
        MainInstall().OsWindowStop();
    }
    if (s_client.startLogReader) {
        LogClose(s_client.startLogReader);
        s_client.startLogReader = nullptr;
    }
    // A context that never ran its create handler leaves the password behind.
    explicit_bzero(s_client.pendingPassword, sizeof s_client.pendingPassword);
    s_client.passwordPending = false;
    if (ParamGetFlag(PARAM_FLAG_MCE))
        MainOs().OsReturnToMediaCenter();
    MainOs().InstallRunElevated();
}

void ClientResetForTest() {
    if (s_client.startLogReader)
        LogClose(s_client.startLogReader);
    explicit_bzero(&s_client, sizeof s_client);
}

bool ClientDownloadStartedForTest() {
    return s_client.downloadStarted;
}

bool ClientHasStartLogReaderForTest() {
    return s_client.startLogReader != nullptr;
}
