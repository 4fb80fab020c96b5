/*
 * Runs start-up, the create handler, the event handlers and the shutdown hook against a recorder
 * that notes calls into other layers as strings, then compares those strings with the expected
 * order. The fixture clears the parameters and the client's module state around a test, and table
 * tests repeat that by hand for each case. Start-up tests check which path a parameter selects and
 * where it ends. Create tests hand the handler a hand-built record and read back what reached the
 * UI start. The install-location tests use files on disk, one of them the real dialog and window
 * system as well, and the argument tests need no fixture.
 */
#include "main/client.h"


#include "os/os_test_util.h"
#include "os/path.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "event/event.h"
#include "main/main_test_util.h"
#include "main/program.h"
#include "platform/window/window.h"
#include "net/download/dninstall.h"
#include "net/download/dnpage.h"
#include "os/param/param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The offsets follow from the field sizes. Three 4-byte words put email at 12, its 256 UTF-16
// units take 512 bytes and end at 524, and four words lead to the password at 540. Another 512
// bytes give 1052, the 20-unit character name ends at 1092, and eleven words later SoundQuality at
// 1136 closes the record at 1140 bytes. A field moved or resized changes what a recorded session's
// create data means.
static_assert(offsetof(ClientStartParams, email) == 12);
static_assert(offsetof(ClientStartParams, modifiersHeld) == 524);
static_assert(offsetof(ClientStartParams, password) == 540);
static_assert(offsetof(ClientStartParams, securityCharacterName) == 1052);
static_assert(offsetof(ClientStartParams, Reflections) == 1092);
static_assert(offsetof(ClientStartParams, SoundQuality) == 1136);

// Fixture for tests that touch the client's module state. That state and the parameters are global
// to the process, so both are cleared before and after a test; otherwise a flag, a pending
// password or an open log reader would leak into the next one.
class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ParamResetForTest();
        ClientResetForTest();
        // A fresh recorder replaces the old one before it is installed, so calls and settings from
        // an earlier round are gone when a table test calls SetUp again.
        m_rec = MainRecorder();
        m_rec.Install();
    }
    void TearDown() override {
        MainRecorder::Uninstall();
        ClientResetForTest();
        ParamResetForTest();
    }

    // Runs the create handler on a create record carrying `params`.
    void RunCreate(const ClientStartParams& params) {
        // The record is laid out as the handler reads it: the create payload first, the start
        // parameters directly behind it. The payload's last word gives the size of what follows,
        // 1140 bytes here.
        std::vector<uint8_t> data(sizeof(EventCreatePayload) + sizeof params);
        const EventCreatePayload payload = {0x01D0000000000000ull, 1000, uint32_t(sizeof params)};
        std::memcpy(data.data(), &payload, sizeof payload);
        std::memcpy(data.data() + sizeof payload, &params, sizeof params);
        RunCreateData(data);
    }
    void RunCreateData(const std::vector<uint8_t>& data) {
        int stop = 0;
        // The header's size covers payload and parameters together. The handler subtracts the
        // payload from it to learn how much parameter data is really there, so a test can make the
        // two sizes disagree.
        const EventHdr hdr = {0, EVENT_CONTEXT_CREATE, uint32_t(data.size()), &stop, nullptr};
        ClientOnCreate(&hdr, data.data());
    }
    // The calls from `first` up to and including `last`.
    Calls Slice(const std::string& first, const std::string& last) const {
        Calls out;
        // Once the first call is found the flag stays set, so later calls are kept whatever they
        // are. If the last call never comes, the slice runs to the end of the record and the
        // comparison fails with the full tail visible.
        bool in = false;
        for (const std::string& call : m_rec.calls) {
            in = in || call == first;
            if (!in)
                continue;
            out.push_back(call);
            if (call == last)
                break;
        }
        return out;
    }

    MainRecorder m_rec;
};

// Compares the complete call list of a plain start, so an added, missing or moved call fails. Only
// key 0 is asked for because the recorder reports it up and the modifier loop stops there.
TEST_F(ClientTest, StartupRunsItsStepsInOrderAndCreatesTheContext) {
    ClientStartup();
    Calls expected = {"OsSetCurrentDirToProgram", "OsGetUserLanguage", "UrlSetLanguage(3)"};
    // The crash dialog's ten texts are embedded texts 42 to 51, and the recorder names text n
    // "Tn": dialog text 3 is therefore T45.
    for (int i = 0; i < 10; ++i)
        expected.push_back("ErrSetDialogText(" + std::to_string(i) + ",T" + std::to_string(42 + i) +
                           ")");
    const Calls rest = {"WatchdogSetFlags(1,0)",
                        "ParamParseCommandLine",
                        "InstallSetStrings",
                        "InstallGetUserDataPath",
                        "OsSetLogFolder(/tmp/qv-data/)",
                        "OsWindowStart",
                        "InstallGetPath",
                        "DownloadEnable(1)",
                        "DownloadStartup",
                        "PrefInit",
                        "OsIsKeyDownAsync(0)",
                        "EventContextCreate(1140)"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(m_rec.calls, expected);
    // With no installation recorded, start-up treats the copy as installed in place and goes on to
    // create the context. The log reader opened at the beginning must still be held at that point.
    EXPECT_TRUE(ClientHasStartLogReaderForTest());
    EXPECT_TRUE(ClientDownloadStartedForTest());
    EXPECT_TRUE(MainIsInstalledInPlace());
    EXPECT_FALSE(m_rec.createHasRecordName);
    // Fifteen texts starting at 27 end at 27 + 14 = 41, so checking both ends and the count fixes
    // the whole range.
    ASSERT_EQ(m_rec.installStrings.size(), 15u);
    EXPECT_EQ(m_rec.installStrings.front(), "T27");
    EXPECT_EQ(m_rec.installStrings.back(), "T41");
}

// One way through start-up. The setup runs on clean state just before ClientStartup, and the
// expected calls begin at the command-line parse, because the calls before it do not depend on
// parameters.
struct StartupCase {
    const char* name;
    void (*setup)(MainRecorder& rec);
    Calls fromParse;
    // True as soon as start-up reaches the download layer, even when that layer then refuses to
    // start. The flag is set before the attempt so that the shutdown hook still stops it.
    bool downloadStarted;
};

// Shared beginning of the paths that get past the exit flag and have a user data folder. The case
// without such a folder spells out its own list, since no log folder is set there.
const Calls AFTER_PARSE = {"ParamParseCommandLine", "InstallSetStrings", "InstallGetUserDataPath",
                           "OsSetLogFolder(/tmp/qv-data/)"};

Calls AfterParse(const Calls& more) {
    Calls calls = AFTER_PARSE;
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}
// After the parse, once the window system runs and the install location was checked.
Calls Placed(const Calls& more) {
    // The window system must come before the location check, since that check may open a dialog.
    Calls calls = AfterParse({"OsWindowStart", "InstallGetPath"});
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// The cases that end early must show a quit request as their last call, and the others a context
// creation. Without the quit request nothing would release the main thread after a start-up that
// created no context.
TEST_F(ClientTest, StartupPathsEndOrGoOnAsTheParametersSay) {
    const StartupCase cases[] = {
        {"exit",
         [](MainRecorder&) { ParamSetFlag(PARAM_FLAG_EXIT, 1); },
         {"ParamParseCommandLine", "EventRequestQuit"},
         false},
        {"diag", [](MainRecorder&) { ParamSetFlag(PARAM_FLAG_DIAG, 1); },
         AfterParse({"DiagGetLogFileName", "DiagRunDialog(/tmp/qv-data/NetworkDiag.log)",
                     "EventRequestQuit"}),
         false},
        {"uninstall", [](MainRecorder&) { ParamSetFlag(PARAM_FLAG_UNINSTALL, 1); },
         Placed({"EventRequestQuit"}), false},
        {"second instance", [](MainRecorder& rec) { rec.downloadStartup = false; },
         Placed({"DownloadEnable(1)", "DownloadStartup", "EventRequestQuit"}), true},
        {"playback", [](MainRecorder&) { ParamSetString(PARAM_STRING_PLAYBACK, u"replay.rtve"); },
         Placed(
             {"DownloadEnable(1)", "DownloadStartup", "PrefInit",
              "EventContextCreatePlayback(replay.rtve)"}),
         true},
        {"string 47", [](MainRecorder&) { ParamSetString(47, u"x"); },
         Placed({"DownloadEnable(1)", "DownloadStartup", "EventRequestQuit"}), true},
        {"authsrv", [](MainRecorder&) { ParamSetString(PARAM_STRING_AUTHSRV, u"10.0.0.1:7000"); },
         Placed({"GcSetAuthServer(10.0.0.1:7000)", "DownloadEnable(1)", "DownloadStartup",
                     "PrefInit", "OsIsKeyDownAsync(0)", "EventContextCreate(1140)"}),
         true},
        {"loopback",
         [](MainRecorder&) {
             // The address set here must lose. The loopback flag is applied after the parse and
             // overwrites it before the start-up steps read it, so the transaction layer is given
             // 127.0.0.1.
             ParamSetString(PARAM_STRING_AUTHSRV, u"10.0.0.1");
             // Flags 11, 17 and string 47 are written as numbers because their constants are
             // private to the client's source file.
             ParamSetFlag(11, 1);
         },
         Placed({"GcSetAuthServer(127.0.0.1)", "DownloadEnable(1)", "DownloadStartup",
                     "PrefInit", "OsIsKeyDownAsync(0)", "EventContextCreate(1140)"}),
         true},
        {"download off", [](MainRecorder&) { ParamSetFlag(17, 1); },
         Placed({"DownloadEnable(0)", "DownloadStartup", "PrefInit", "OsIsKeyDownAsync(0)",
                     "EventContextCreate(1140)"}),
         true},
        {"no data folder",
         [](MainRecorder& rec) { rec.dataPath.clear(); },
         {"ParamParseCommandLine", "InstallSetStrings", "InstallGetUserDataPath",
          "OsWindowStart", "InstallGetPath", "DownloadEnable(1)", "DownloadStartup", "PrefInit", "OsIsKeyDownAsync(0)",
          "EventContextCreate(1140)"},
         true},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's hooks run once per test, not once per case, so the loop runs them itself.
        // The setup must follow SetUp, which would otherwise clear the parameters and recorder
        // settings it makes.
        TearDown();
        SetUp();
        c.setup(m_rec);
        ClientStartup();
        EXPECT_EQ(m_rec.From("ParamParseCommandLine"), c.fromParse);
        EXPECT_EQ(ClientDownloadStartedForTest(), c.downloadStarted);
        // Preferences are loaded only on paths that go on to a context. A path with both calls
        // would have loaded them and then given up.
        EXPECT_FALSE(m_rec.Called("PrefInit") && m_rec.Called("EventRequestQuit"));
    }
}

// The messages about the authentication server that start-up logged, with their severity.
Calls AuthSrvLines(LogReader* reader) {
    // Reads the log through a reader the caller opened before start-up, and stops when there is no
    // further message. A line is returned as "severity text", for example "1 AuthSrv (10.1)".
    Calls lines;
    uint32_t severity = 0;
    while (const char16_t* text = LogReadNext(reader, &severity))
        if (MainNarrow(text).starts_with("AuthSrv"))
            lines.push_back(std::to_string(severity) + " " + MainNarrow(text));
    return lines;
}

TEST_F(ClientTest, OnlyANumericAuthServerAddressReachesTheTransactionLayer) {
    const struct {
        const char16_t* text;
        bool taken;
    } cases[] = {
        {u"10.0.0.1:7000", true}, {u"10.1", true},        {u"auth.example.com", false},
        {u"0.0.0.0", false},      {u"10.0.0.1:0", false}, {u"10.0.0.1:70000", false},
        {u"256.0.0.1", false},    {u"10.0.0.1:x", false}, {u"1.2.3.4.5", false},
    };
    for (const auto& c : cases) {
        const std::string text = MainNarrow(c.text);
        SCOPED_TRACE(text);
        TearDown();
        SetUp();
        ParamSetString(PARAM_STRING_AUTHSRV, c.text);
        // Opened before start-up so that its messages lie ahead of this reader. It is separate
        // from the reader start-up opens for itself.
        LogReader* reader = LogOpen(0);
        ClientStartup();
        const Calls lines = AuthSrvLines(reader);
        LogClose(reader);
        EXPECT_EQ(m_rec.Called("GcSetAuthServer(" + text + ")"), c.taken);
        // Start-up goes on either way.
        EXPECT_TRUE(m_rec.Called("EventContextCreate(1140)"));
        EXPECT_FALSE(m_rec.Called("EventRequestQuit"));
        const std::string expected =
            c.taken ? "1 AuthSrv (" + text + ")"
                    : "2 AuthSrv (" + text + ") is not a numeric address; ignored";
        // Compared as a whole list: exactly one message about the server, with the right severity,
        // and not both the accepted and the ignored form.
        EXPECT_EQ(lines, Calls{expected});
    }
}

// The start-up cases see only the authentication server in the recorded calls. The portal address
// is merely stored as a parameter, so it has to be read back here.
TEST_F(ClientTest, LoopbackFlagPointsThePortalAtLoopbackToo) {
    ParamSetFlag(11, 1);
    ClientStartup();
    EXPECT_EQ(MainNarrow(ParamGetString(PARAM_STRING_PORTAL)), "127.0.0.1");
    EXPECT_EQ(MainNarrow(ParamGetString(PARAM_STRING_AUTHSRV)), "127.0.0.1");
}

// The recording name travels as a separate argument of the context creation and is null when the
// parameter is empty, which the plain start-up test checks.
TEST_F(ClientTest, RecordParameterNamesTheRecordingFile) {
    ParamSetString(PARAM_STRING_RECORD, u"events.rtve");
    ClientStartup();
    EXPECT_TRUE(m_rec.createHasRecordName);
    EXPECT_EQ(MainNarrow(m_rec.recordName.c_str()), "events.rtve");
}

// Gives both sources different values to see which one wins. The e-mail comes from the parameter
// although a preference exists, while the character name has no parameter and falls back to its
// preference.
TEST_F(ClientTest, StartRecordTakesParametersThenPreferences) {
    m_rec.prefFlagsOn = {44, 54, 55, 56, 78, 84};
    m_rec.prefStrings[0] = u"pref@example.com";
    m_rec.prefStrings[2] = u"PreferredCharacterName1234";
    m_rec.keysDown[0] = m_rec.keysDown[1] = m_rec.keysDown[2] = true;
    // The value 9 shows that a non-zero parameter flag turns into the single record bit 0x1 and is
    // not copied. Flag 24 stays clear, so the second bit must be absent.
    ParamSetFlag(16, 9);
    ParamSetString(PARAM_STRING_EMAIL, u"param@example.com");
    ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");

    ClientStartParams p;
    // Fills the record with junk first, so the zero checks at the end prove that the fill clears
    // the record and not that the stack happened to be zero.
    std::memset(&p, 0xCC, sizeof p);
    ClientFillStartParams(&p);
    // With all three keys down the loop asks for each of them and reports the modifiers as held.
    // Preference reads leave no entry in the recorder's list.
    EXPECT_EQ(m_rec.calls,
              Calls({"OsIsKeyDownAsync(0)", "OsIsKeyDownAsync(1)", "OsIsKeyDownAsync(2)"}));
    EXPECT_EQ(p.flags, CLIENT_START_FLAG_0);
    EXPECT_EQ(p.SoundEax, 1u);
    EXPECT_EQ(p.SoundOptimizeStereo, 1u);
    EXPECT_EQ(MainNarrow(p.email), "param@example.com");
    EXPECT_EQ(p.modifiersHeld, 1u);
    EXPECT_EQ(p.PostProcess, 1u);
    EXPECT_EQ(p.SoundGlobalFocus, 1u);
    EXPECT_EQ(p.SoundHardware3d, 1u);
    EXPECT_EQ(MainNarrow(p.password), "hunter2");
    // Cut to the field and terminated.
    EXPECT_EQ(MainNarrow(p.securityCharacterName), "PreferredCharacterN");
    // The recorder derives its answers from the preference number: enum 2 gives -102 and value 22
    // gives 221. Two fields with swapped preferences would therefore show different numbers.
    EXPECT_EQ(p.Reflections, -102);
    EXPECT_EQ(p.ShadowQuality, -104);
    EXPECT_EQ(p.TerrainQuality, -105);
    EXPECT_EQ(p.TextureLod, 221u);
    EXPECT_EQ(p.NoLod, 1u);
    EXPECT_EQ(p.VolMaster, 391u);
    EXPECT_EQ(p.VolMusic, 271u);
    EXPECT_EQ(p.VolBackground, 241u);
    EXPECT_EQ(p.VolDialog, 251u);
    EXPECT_EQ(p.VolEffect, 261u);
    EXPECT_EQ(p.VolUi, 281u);
    EXPECT_EQ(p.SoundQuality, 191u);
    // The unused tail of each string is zero, not left-over bytes.
    EXPECT_EQ(p.email[255], 0);
    EXPECT_EQ(p.password[200], 0);
}

// Keys 0 and 2 are down but key 1 is up. The loop must stop at key 1 without asking for key 2, and
// the modifiers count as not held.
TEST_F(ClientTest, StartRecordFallsBackAndStopsAtTheFirstKeyUp) {
    m_rec.prefStrings[0] = u"pref@example.com";
    m_rec.keysDown[0] = true;
    m_rec.keysDown[2] = true;
    ParamSetFlag(24, 1);
    ParamSetString(PARAM_STRING_CHARACTER, u"Hero");
    ClientStartParams p;
    ClientFillStartParams(&p);
    EXPECT_EQ(m_rec.calls, Calls({"OsIsKeyDownAsync(0)", "OsIsKeyDownAsync(1)"}));
    EXPECT_EQ(p.modifiersHeld, 0u);
    EXPECT_EQ(p.flags, CLIENT_START_FLAG_1);
    EXPECT_EQ(MainNarrow(p.email), "pref@example.com");
    EXPECT_EQ(MainNarrow(p.securityCharacterName), "Hero");
    EXPECT_EQ(p.SoundEax, 0u);

    // With neither a parameter nor a preference the field ends up empty. Filling the same record
    // again also shows that the earlier address does not survive.
    m_rec.prefStrings[0].clear();
    ClientFillStartParams(&p);
    EXPECT_EQ(p.email[0], 0);
}

// The password leaves the parameters during start-up, waits in the module state and joins the
// record inside the create handler. The create data itself, which may be written to a recording
// file, must carry zeros in that field.
TEST_F(ClientTest, PasswordTravelsBesideTheCreateDataAndIsWipedEverywhere) {
    ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");
    ClientStartup();
    ASSERT_EQ(m_rec.createData.size(), sizeof(ClientStartParams));
    ClientStartParams created;
    std::memcpy(&created, m_rec.createData.data(), sizeof created);
    const char16_t zeros[256] = {};
    // Compares all 512 bytes of the field, not just its first unit, so a leftover behind a
    // terminator would be noticed.
    EXPECT_EQ(std::memcmp(created.password, zeros, sizeof zeros), 0);
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);

    // Feeds the recorded create data back, as the event layer would. The handler puts the waiting
    // password into its own copy before it starts the UI.
    RunCreate(created);
    EXPECT_EQ(MainNarrow(m_rec.uiParams.password), "hunter2");
    // Handed over once.
    RunCreate(created);
    // The first handler run wiped the waiting copy and cleared its flag, so a second context gets
    // only what its record holds, which is an empty password.
    EXPECT_EQ(m_rec.uiParams.password[0], 0);
}

// While the start-up reader is open the log keeps messages for later reports. The test therefore
// looks for two things: a message written after start-up is present, and no kept line contains the
// password.
TEST_F(ClientTest, StartLogReaderKeepsLaterMessagesForReports) {
    ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");
    ClientStartup();
    ASSERT_TRUE(ClientHasStartLogReaderForTest());
    LogMsg(LOG_ERROR, "after start-up %d", 42);
    std::vector<std::string> kept;
    LogVisitKept(
        [](void* context, uint32_t, const char16_t* text) {
            static_cast<std::vector<std::string>*>(context)->push_back(MainNarrow(text));
        },
        &kept, false);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "after start-up 42"), kept.end());
    for (const std::string& line : kept)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    AppShutdown();
    EXPECT_FALSE(ClientHasStartLogReaderForTest());
}

// The exit flag ends start-up before the step that moves the password into the start record. The
// wipe has to come from ClientStartup itself, which does it after the steps whatever their result.
TEST_F(ClientTest, EarlyEndsWipeTheParameterPasswordToo) {
    ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    ClientStartup();
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);
}

// Calls of a successful create run, in order. The handlers come first, and the constant tables
// load before the coded strings that use their default group. A sound file appears as the two
// units of its archive path: file 175192 as 44887,258 and file 175191 as 44886,258.
const Calls CREATE_CALLS = {
    "EventRegisterHandler(6,0)",
    "EventRegisterHandler(0,0)",
    "EventRegisterHandler(36,0)",
    "EventRegisterHandler(27,0)",
    "EventRegisterHandler(1,0)",
    "EventSetTickRate(60)",
    "ConstLoadFromArchive",
    "TextSetEncryptedStrings(100298)",
    "ModelSetLoadOption(1)",
    "EventIsPlayback",
    "InstallGetTerritory",
    "DownloadStart(0,0,0,0,0)",
    "CompositePreloadData",
    "FcGetServerPort",
    "GcInitialize(7131)",
    // No application-message handler of the mission client: the game frame registers it.
    "UiStartup",
    "SndLoadCategories(44887,258)",
    "SndLoadReverbPresets(44886,258)",
    "SndInitialize(0)",
    "UiCreateRoot",
    "DownloadCloseWindow",
};

TEST_F(ClientTest, CreateHandlerRegistersItsHandlersAndStartsTheServicesInOrder) {
    // Marks the copy as installed in place, which makes the first argument of DownloadStart 0.
    // Tests that skip this step see 1 there. The calls of the check itself are then dropped from
    // the record.
    ASSERT_EQ(MainCheckInstallLocation(0), 1u);
    m_rec.calls.clear();
    ClientStartParams params = {};
    // A marker value, read back at the end to show that the record reached the UI start and not a
    // cleared copy.
    params.VolMaster = 77;
    RunCreate(params);
    EXPECT_EQ(m_rec.calls, CREATE_CALLS);
    using Handlers = std::vector<std::pair<uint32_t, MainEventHandler>>;
    // The call strings hold only event numbers, so the function registered for each event is
    // compared separately.
    EXPECT_EQ(m_rec.handlers, Handlers({{EVENT_CLOSE, ClientOnClose},
                                        {EVENT_ACTIVATE_APP, ClientOnActivateApp},
                                        {EVENT_FOCUS_GAINED, ClientOnFocusGained},
                                        {EVENT_FOCUS_LOST, ClientOnFocusLost},
                                        {EVENT_UPDATE, ClientOnUpdate}}));
    EXPECT_EQ(m_rec.uiParams.VolMaster, 77u);
}

// A variation of the create run. Only the stretch starting at the named call is compared, up to
// the length of the expected list, so a case need not repeat the calls that follow.
struct CreateCase {
    const char* name;
    void (*setup)(MainRecorder& rec);
    // The calls from `from` to the end.
    const char* from;
    Calls tail;
};

// Covers the branches of the create steps. A failed download or transaction start asks to quit; a
// failed UI start does not, since the context is already closing. A territory outside 0 to 6 is
// replaced by preference 21, which the recorder answers with 211.
TEST_F(ClientTest, CreateHandlerVariantsAndFailures) {
    const CreateCase cases[] = {
        {"download start fails",
         [](MainRecorder& rec) { rec.downloadStart = false; },
         "DownloadStart(1,0,0,0,0)",
         {"DownloadStart(1,0,0,0,0)", "EventRequestQuit"}},
        {"transaction layer fails",
         [](MainRecorder& rec) { rec.gcInitialize = false; },
         "GcInitialize(7131)",
         {"GcInitialize(7131)", "EventRequestQuit"}},
        // The UI start closed the context itself: no sound, no quit request of our own.
        {"UI start fails",
         [](MainRecorder& rec) { rec.uiStartup = false; },
         "UiStartup",
         {"UiStartup"}},
        {"playback",
         [](MainRecorder& rec) { rec.isPlayback = true; },
         "EventIsPlayback",
         {"EventIsPlayback", "ModelDisableImpostors(1)", "InstallGetTerritory",
          "DownloadStart(1,0,0,0,0)"}},
        {"lodfull",
         [](MainRecorder&) { ParamSetFlag(PARAM_FLAG_LODFULL, 1); },
         "UiCreateRoot",
         {"UiCreateRoot", "ModelSetForceFullLod(1)", "ModelDisableImpostors(1)",
          "DownloadCloseWindow"}},
        {"territory above 6",
         [](MainRecorder& rec) { rec.territory = 7; },
         "InstallGetTerritory",
         {"InstallGetTerritory", "InstallWriteTerritory(211)", "DownloadStart(1,0,0,0,0)"}},
        {"no territory",
         [](MainRecorder& rec) { rec.territory = -1; },
         "InstallGetTerritory",
         {"InstallGetTerritory", "InstallWriteTerritory(211)", "DownloadStart(1,0,0,0,0)"}},
        {"download flags",
         [](MainRecorder&) {
             // The values 5 and 3 must arrive as plain 1s. The third argument is 1 when either the
             // update or the repair flag is set.
             ParamSetFlag(PARAM_FLAG_IMAGE, 5);
             ParamSetFlag(PARAM_FLAG_REPAIR, 1);
             ParamSetFlag(PARAM_FLAG_FQDN, 3);
         },
         "DownloadStart(1,1,1,0,1)",
         {"DownloadStart(1,1,1,0,1)", "CompositePreloadData"}},
        {"update",
         [](MainRecorder&) { ParamSetFlag(PARAM_FLAG_UPDATE, 1); },
         "DownloadStart(1,0,1,0,0)",
         {"DownloadStart(1,0,1,0,0)", "CompositePreloadData"}},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.setup(m_rec);
        RunCreate(ClientStartParams{});
        Calls tail = m_rec.From(c.from);
        // Cuts the recorded calls to the expected length. A shorter record is left alone and fails
        // the comparison.
        if (tail.size() > c.tail.size())
            tail.resize(c.tail.size());
        EXPECT_EQ(tail, c.tail);
        // The cut would hide calls made after a failure, so cases ending in a quit request or in
        // the UI start must also match the very last recorded call.
        if (c.tail.back() == "EventRequestQuit" || c.tail.back() == "UiStartup") {
            EXPECT_EQ(m_rec.calls.back(), c.tail.back());
        }
    }
}

// The sound flags form a chain in which the first one set wins: no sound, mute, DSOUND, ASIO,
// WINMM, then the fast buffer. The last only sets its variable and leaves the device kind alone.
// With no flag nothing is called.
TEST_F(ClientTest, SoundDeviceFollowsTheFirstFlagSet) {
    struct SoundCase {
        std::vector<uint32_t> flags;
        Calls calls;
    };
    const SoundCase cases[] = {
        {{}, {}},
        {{PARAM_FLAG_NOSOUND, PARAM_FLAG_MUTE, PARAM_FLAG_SNDASIO}, {"SndSetDeviceKind(4)"}},
        {{PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND}, {"SndSetDeviceKind(3)"}},
        {{PARAM_FLAG_DSOUND, PARAM_FLAG_SNDWINMM}, {"SndSetDeviceKind(2)"}},
        {{PARAM_FLAG_SNDASIO, PARAM_FLAG_SNDWINMM},
         {"SndSetVariable(0x30027bea,1)", "SndSetDeviceKind(1)"}},
        {{PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF},
         {"SndSetVariable(0x30311cd0,1)", "SndSetDeviceKind(1)"}},
        {{PARAM_FLAG_SNDFASTBUF}, {"SndSetVariable(0x636fff0f,1)"}},
    };
    for (const SoundCase& c : cases) {
        TearDown();
        SetUp();
        for (uint32_t flag : c.flags)
            ParamSetFlag(flag, 1);
        RunCreate(ClientStartParams{});
        // The device is chosen after the UI start and before the categories load, so any device
        // call must fall between those two entries.
        Calls between = Slice("UiStartup", "SndLoadCategories(44887,258)");
        Calls expected = {"UiStartup"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("SndLoadCategories(44887,258)");
        EXPECT_EQ(between, expected) << c.flags.size();
    }
}

TEST_F(ClientTest, SeedsHashTheClockWords) {
    // t = 0x0123456789ABCDEF: a = low word of (t >> 10) ^ ~lo, b = ~hi ^ lo.
    uint32_t seed1 = 0, seed2 = 0;
    ClientMakeSeeds(0x0123456789ABCDEFull, &seed1, &seed2);
    // Traced: lo is 0x89ABCDEF and hi 0x01234567. The low word of t >> 10 is 0x59E26AF3, and XOR
    // with ~lo, 0x76543210, gives 0x2FB658E3. For the second, ~hi is 0xFEDCBA98, and XOR with lo
    // gives 0x77777777. Both are hashed as little-endian bytes, lowest first.
    const uint8_t a[4] = {0xE3, 0x58, 0xB6, 0x2F};
    const uint8_t b[4] = {0x77, 0x77, 0x77, 0x77};
    HashRecord record;
    EXPECT_EQ(seed1, HashBytes(&record, a, 4));
    EXPECT_EQ(seed2, HashBytes(&record, b, 4));
}

TEST_F(ClientTest, CreateHandlerSeedsTheContextGeneratorFromTheClock) {
    // Pins the clock so that the seeds can be predicted, and restores it right after the run so
    // that later tests read the real time.
    BaseOsTestChange(&BaseOsProcs::fileTime, [] { return uint64_t(0x0123456789ABCDEFull); });
    RunCreate(ClientStartParams{});
    BaseOsTestRestore();
    uint32_t seed1, seed2;
    ClientMakeSeeds(0x0123456789ABCDEFull, &seed1, &seed2);
    const auto* random =
        reinterpret_cast<const RandomContext*>(PropContextGetSlot(PROP_SLOT_RANDOM));
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->seed1, seed1);
    EXPECT_EQ(random->seed2, seed2);
    // The generator's state belongs to the property context, not to the fixture, so it is set back
    // by hand.
    RandomSetSeed(0, 0);
}

TEST_F(ClientTest, CreateHandlerReadsShortOrOverlongReplayedDataSafely) {
    // A replayed record claims more data than it holds, or holds no payload at all.
    std::vector<uint8_t> data(sizeof(EventCreatePayload) + 20, 0x41);
    const EventCreatePayload payload = {1, 2, 100000};
    std::memcpy(data.data(), &payload, sizeof payload);
    RunCreateData(data);
    EXPECT_EQ(m_rec.uiParams.flags, 0x41414141u);
    EXPECT_EQ(m_rec.uiParams.VolMaster, 0u);
    EXPECT_EQ(m_rec.uiParams.email[255], 0);

    // Three bytes cannot hold even the payload, so nothing is read from the data and the UI start
    // gets an all-zero record.
    RunCreateData(std::vector<uint8_t>(3, 0xFF));
    EXPECT_EQ(m_rec.uiParams.flags, 0u);
}

TEST_F(ClientTest, CloseHandlerTearsDownInOrder) {
    // Null arguments are fine here because the close handler uses neither of them.
    ClientOnClose(nullptr, nullptr);
    EXPECT_EQ(m_rec.calls,
              Calls({"PrefFlushLocalOnQuit", "UiShutdown", "AgentClearContext(1)", "GcShutdown",
                     "CompositeTerm", "ModelShutdown", "SndCacheFlush"}));
}

// Focus starts as lost, so the first loss does nothing, and a repeated gain or loss is ignored as
// well. The update handler differs: it repeats the frame-rate request at every step, 0 (no limit
// of its own) with focus and 60 without.
TEST_F(ClientTest, FocusChangesApplyOnceEachWay) {
    ClientOnFocusLost(nullptr, nullptr);
    ClientOnFocusGained(nullptr, nullptr);
    ClientOnFocusGained(nullptr, nullptr);
    ClientOnUpdate(nullptr, nullptr);
    ClientOnFocusLost(nullptr, nullptr);
    ClientOnFocusLost(nullptr, nullptr);
    ClientOnUpdate(nullptr, nullptr);
    EXPECT_EQ(m_rec.calls, Calls({"SndSetMusicMode(1)", "UiApplyFrameRateLimit(0)",
                                  "UiApplyFrameRateLimit(0)", "DownloadUpdate", "SndSetMusicMode(0)",
                                  "UiApplyFrameRateLimit(60)", "UiApplyFrameRateLimit(60)",
                                  "DownloadUpdate"}));
}

// A replay waiting for a download runs the archive writer as the steps' update does, once the
// create handler has started the download layer, and not before.
TEST_F(ClientTest, AWaitingReplayRunsTheArchiveWriterOnceTheDownloadRuns) {
    m_rec.calls.clear();
    // Before the create handler has run there is no running download layer to update, so the call
    // must do nothing.
    ClientWhileReplayWaits();
    EXPECT_EQ(m_rec.calls, Calls({}));
    RunCreate(ClientStartParams{});
    m_rec.calls.clear();
    ClientWhileReplayWaits();
    EXPECT_EQ(m_rec.calls, Calls({"DownloadUpdate"}));
}

TEST_F(ClientTest, ActivationFollowsOnlyInDisplayModeZero) {
    int stop = 0;
    const uint32_t active = 1;
    // The size of 4 matters: the handler takes the activation word only when the record holds all
    // of it, and otherwise treats the application as inactive.
    const EventHdr hdr = {0, EVENT_ACTIVATE_APP, 4, &stop, nullptr};
    m_rec.grMode = 1;
    ClientOnActivateApp(&hdr, &active);
    EXPECT_EQ(m_rec.calls, Calls({"GrDeviceGetMode"}));
    m_rec.grMode = 0;
    ClientOnActivateApp(&hdr, &active);
    ClientOnActivateApp(&hdr, &active);
    const uint32_t inactive = 0;
    ClientOnActivateApp(&hdr, &inactive);
    // Four activations read the mode four times, but only two change anything. The first is in
    // mode 1 and is dropped, the second gains focus, the third repeats the same state, and the
    // fourth loses focus.
    EXPECT_EQ(m_rec.calls, Calls({"GrDeviceGetMode", "GrDeviceGetMode", "SndSetMusicMode(1)",
                                  "UiApplyFrameRateLimit(0)", "GrDeviceGetMode", "GrDeviceGetMode",
                                  "SndSetMusicMode(0)", "UiApplyFrameRateLimit(60)"}));
}

// Shutdown undoes only what start-up reached, and clears each flag as it does so. A second call
// therefore finds nothing left to stop and makes just the unconditional InstallRunElevated call.
TEST_F(ClientTest, ShutdownStopsTheDownloadLayerOnlyWhenStartUpReachedIt) {
    ClientStartup();
    m_rec.calls.clear();
    AppShutdown();
    // The window system goes after the download layer, whose windows it held.
    EXPECT_EQ(m_rec.calls, Calls({"DownloadShutdown", "OsWindowStop", "InstallRunElevated"}));
    EXPECT_FALSE(ClientHasStartLogReaderForTest());
    EXPECT_FALSE(ClientDownloadStartedForTest());
    m_rec.calls.clear();
    AppShutdown();
    EXPECT_EQ(m_rec.calls, Calls({"InstallRunElevated"}));

    TearDown();
    SetUp();
    // Start-up ends before windows or downloads begin, so neither may be stopped. The other flag
    // adds the return to the media center, which must precede InstallRunElevated.
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    ParamSetFlag(PARAM_FLAG_MCE, 1);
    ClientStartup();
    m_rec.calls.clear();
    AppShutdown();
    EXPECT_EQ(m_rec.calls, Calls({"OsReturnToMediaCenter", "InstallRunElevated"}));
}

TEST_F(ClientTest, ProgramMainRunsStartUpParksAndShutsDown) {
    char arg0[] = "qv";
    char* argv[] = {arg0, nullptr};
    // Sets the flag from inside the recorded parse, at the moment a real command line would set
    // it.
    m_rec.onParse = [] { ParamSetFlag(PARAM_FLAG_EXIT, 1); };
    EXPECT_EQ(OsProgramMain(1, argv, nullptr), 0);
    // OsRunMain is reached even though start-up has already asked to quit: the main program does
    // not skip it, and the shutdown hook still follows.
    EXPECT_EQ(
        m_rec.From("ParamParseCommandLine"),
        Calls({"ParamParseCommandLine", "EventRequestQuit", "OsRunMain", "InstallRunElevated"}));

    TearDown();
    SetUp();
    EXPECT_EQ(OsProgramMain(1, argv, nullptr), 0);
    EXPECT_EQ(
        m_rec.From("EventContextCreate(1140)"),
        Calls({"EventContextCreate(1140)", "OsRunMain", "DownloadShutdown", "OsWindowStop",
               "InstallRunElevated"}));
    EXPECT_FALSE(m_rec.Called("EventRequestQuit"));
}

// Walks through the location check with a recorded path, a dialog answer and the user's rights.
// Answer 0 starts the installed copy, 1 goes on as a reinstall, 2 uninstalls and 3 means the
// dialog was closed. The argument 1 must reach both the dialog and the started program.
TEST_F(ClientTest, InstallLocationRunsInPlaceOrAsksWhereToRun) {
    OsTempFolder folder;
    // This copy's path does not exist on disk, so no data archive can lie beside it and the
    // in-place cases depend on the recorded path alone.
    const char16_t* own = u"/nonexistent-qv-program/qv";
    const std::string installedFile = folder.File("qv");
    // A real file is needed because the check asks the file system whether the installed copy
    // still exists before starting it. For the missing copy the same answer makes this one run
    // instead.
    ASSERT_TRUE(OsWriteTextFile(installedFile, "installed copy"));
    const std::u16string installed(installedFile.begin(), installedFile.end());
    const std::u16string gone = u"/nonexistent-qv-install/qv";
    struct LocationCase {
        const char* name;
        std::u16string recorded;
        bool uninstall;
        int admin;
        uint32_t choice;
        // The result is what the check returns, 1 to go on. It is separate from the in-place
        // state: a reinstall, or a run after the installed copy vanished, goes on without being in
        // place.
        uint32_t result;
        bool inPlace;
        Calls calls;
    };
    const std::string installedText = MainNarrow(installed.c_str());
    const LocationCase cases[] = {
        {"nothing recorded", u"", false, 1, 3, 1, true, {"InstallGetPath"}},
        {"this copy is the installed one", own, false, 1, 3, 1, true, {"InstallGetPath"}},
        {"run the installed copy", installed, false, 1, 0, 0, false,
         {"InstallGetPath", "InstallIsUserAdmin", "DownloadRunSplash(" + installedText + ",0,1)",
          "OsStartProgram(" + installedText + ",1)"}},
        {"installed copy gone: run here", gone, false, 1, 0, 1, false,
         {"InstallGetPath", "InstallIsUserAdmin",
          "DownloadRunSplash(/nonexistent-qv-install/qv,0,1)"}},
        {"reinstall here", installed, false, 1, 1, 1, false,
         {"InstallGetPath", "InstallIsUserAdmin", "DownloadRunSplash(" + installedText + ",0,1)"}},
        {"uninstall", own, true, 1, 2, 0, false,
         {"InstallGetPath", "InstallIsUserAdmin",
          "DownloadRunSplash(" + MainNarrow(own) + ",1,1)", "InstallUninstall"}},
        {"closed", installed, false, 1, 3, 0, false,
         {"InstallGetPath", "InstallIsUserAdmin", "DownloadRunSplash(" + installedText + ",0,1)"}},
        {"no right to install", installed, false, 0, 0, 0, false,
         {"InstallGetPath", "InstallIsUserAdmin"}},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_rec.programPath = own;
        m_rec.installedPath = c.recorded;
        m_rec.userAdmin = c.admin;
        m_rec.splashChoice = c.choice;
        ParamSetFlag(PARAM_FLAG_UNINSTALL, c.uninstall ? 1 : 0);
        EXPECT_EQ(MainCheckInstallLocation(1), c.result);
        EXPECT_EQ(MainIsInstalledInPlace(), c.inPlace);
        EXPECT_EQ(m_rec.calls, c.calls);
    }
}

// A copy with its own data archive runs where it is, even though an installation elsewhere is
// recorded. The archive's name is the product code with ".dat" added, in the program's folder.
TEST_F(ClientTest, ACopyWithItsOwnArchiveBesideItRunsInPlace) {
    OsTempFolder folder;
    const std::string program = folder.File("qv");
    m_rec.programPath.assign(program.begin(), program.end());
    m_rec.installedPath = u"/nonexistent-qv-install/qv";
    // Only a file counts as the archive.
    ASSERT_EQ(mkdir(folder.File("Qv.dat").c_str(), 0700), 0);
    EXPECT_EQ(MainCheckInstallLocation(0), 0u);
    EXPECT_TRUE(m_rec.Called("DownloadRunSplash(/nonexistent-qv-install/qv,0,0)"));
    ASSERT_EQ(rmdir(folder.File("Qv.dat").c_str()), 0);

    m_rec.calls.clear();
    // An empty file is enough: only its existence is checked, not its content.
    ASSERT_TRUE(OsWriteTextFile(folder.File("Qv.dat"), ""));
    EXPECT_EQ(MainCheckInstallLocation(0), 1u);
    EXPECT_TRUE(MainIsInstalledInPlace());
    EXPECT_EQ(m_rec.calls, Calls({"InstallGetPath"}));
}

TEST_F(ClientTest, TheLocationDialogShowsOnTheWindowSystemThatStartUpStarted) {
    // The real window system (headless, as a display would) and the real dialog, whose one
    // round of the message loop presses "Reinstall".
    OsEnvVar headless("QV_HEADLESS", "1");
    DnSetHeadlessWindowsForTest(true);
    // Static because the procedures below are plain function pointers, and a lambda that captures
    // a local cannot be converted to one.
    static uint32_t s_backendSeen;
    static constexpr DnInstallProcs press = {
        .now = [] { return 0u; },
        .getFolder = [](unsigned, char16_t* out) { out[0] = 0; },
        .getPath =
            [](unsigned, char16_t* out) {
                out[0] = 0;
                return 0;
            },
        .checkFolder = [](unsigned, char16_t*) { return 0; },
        .browseFolder = [](unsigned, char16_t*) { return 0; },
        .pump =
            [](int) {
                // Notes the window backend from inside the dialog's message loop. This proves that
                // the window system was already running when the dialog appeared.
                s_backendSeen = WndGetBackend();
                if (DlgBase* dialog = DnLocationDialogForTest())
                    dialog->OnCommand(2);
                return 1;
            },
    };
    DnInstallSetProcsForTest(&press);
    // Starts from the recorder's table and puts back only the real window start, window stop and
    // dialog. The recorded path and the user's rights still come from the recorder.
    MainInstallProcs install = main_test::s_install;
    install.OsWindowStart = MainInstallDefaults().OsWindowStart;
    install.OsWindowStop = MainInstallDefaults().OsWindowStop;
    install.DownloadRunSplash = MainInstallDefaults().DownloadRunSplash;
    MainSetInstallProcs(&install);
    m_rec.installedPath = u"/nonexistent-qv-install/qv";
    s_backendSeen = WND_BACKEND_NONE;

    ClientStartup();
    EXPECT_EQ(s_backendSeen, uint32_t(WND_BACKEND_HEADLESS));
    // "Reinstall" lets start-up go on but not in place, which later makes the first argument of
    // DownloadStart 1.
    EXPECT_FALSE(MainIsInstalledInPlace());
    EXPECT_TRUE(m_rec.Called("EventContextCreate(1140)"));
    // The context's start-up download then runs as the installer.
    RunCreate(ClientStartParams{});
    EXPECT_TRUE(m_rec.Called("DownloadStart(1,0,0,0,0)"));
    AppShutdown();
    EXPECT_EQ(WndGetBackend(), uint32_t(WND_BACKEND_NONE));

    // Without a display the dialog cannot ask: start-up ends at once, waiting for nobody.
    TearDown();
    SetUp();
    DnSetHeadlessWindowsForTest(false);
    // SetUp has installed the recorder again, so the mixed table has to be set once more for the
    // second half.
    MainSetInstallProcs(&install);
    m_rec.installedPath = u"/nonexistent-qv-install/qv";
    s_backendSeen = WND_BACKEND_NONE;
    ClientStartup();
    // The value set before start-up is unchanged, so no round of the message loop saw a running
    // backend. Start-up then ends with a quit request and does not reach the download layer.
    EXPECT_EQ(s_backendSeen, uint32_t(WND_BACKEND_NONE));
    EXPECT_EQ(m_rec.calls.back(), "EventRequestQuit");
    EXPECT_FALSE(m_rec.Called("DownloadStartup"));
    AppShutdown();
    EXPECT_EQ(WndGetBackend(), uint32_t(WND_BACKEND_NONE));
    // The replaced dialog procedures are not part of the fixture's reset and would stay in force
    // for later tests.
    DnInstallSetProcsForTest(nullptr);
}

// The whole area of the option is cleared, so that not even the password's length shows.
TEST(ClientArgsTest, PasswordOptionsAreClearedInPlace) {
    struct ArgsCase {
        std::vector<std::string> in;
        std::vector<std::string> out;
        // Counts options, not tokens: a bare "-password" and the token holding its value are both
        // cleared but count as one.
        unsigned changed;
    };
    // Clearing in place does not shorten a string, so the expected result is as many zero bytes as
    // the token had characters: "-password=hunter2" becomes 17 of them.
    auto cleared = [](size_t bytes) { return std::string(bytes, '\0'); };
    // Covers both switch signs, both separators, upper case, a value glued to the name and the
    // name behind another switch. A bare switch with nothing after it stays, as there is no value
    // to hide. The name after an "=" or in a token without a switch sign does not count.
    const ArgsCase cases[] = {
        {{"qv", "-password=hunter2", "-mute"}, {"qv", cleared(17), "-mute"}, 1},
        {{"qv", "/PASSWORD:pw"}, {"qv", cleared(12)}, 1},
        {{"qv", "-passwordpw"}, {"qv", cleared(11)}, 1},
        {{"qv", "-password", "secret", "-exit"}, {"qv", cleared(9), cleared(6), "-exit"}, 1},
        {{"qv", "-mutepassword=ab"}, {"qv", cleared(16)}, 1},
        {{"qv", "-password"}, {"qv", "-password"}, 0},
        {{"qv", "-email=password@example.com", "password=x"},
         {"qv", "-email=password@example.com", "password=x"},
         0},
        {{"qv", "-password=a", "-password=b"}, {"qv", cleared(11), cleared(11)}, 2},
    };
    for (const ArgsCase& c : cases) {
        // A writable copy, since the function overwrites the characters. The pointers aim into
        // these strings, so the vector must not grow after they are taken.
        std::vector<std::string> storage = c.in;
        std::vector<char*> argv;
        for (std::string& arg : storage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(ClientWipePasswordArgs(int(storage.size()), argv.data()), c.changed) << c.in[1];
        // Strings compare by their stored length, so the embedded zeros count and a token cleared
        // only in part would differ.
        EXPECT_EQ(storage, c.out);
    }
}

} // namespace
