// Archive set-up and the start-up download against a recording file client, with a real
// archive in a temporary folder.
#include "net/download/dnstartup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/osinput.h"
#include "os/install/patch.h"
#include "os/winsys.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "net/alert/dlg.h"
#include "net/download/dnarchive.h"
#include "net/download/dninstall.h"
#include "net/download/download.h"
#include "platform/window/window.h"
#include "tests/archive/archive_read.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t OUR_PROGRAM = 0x5000;
constexpr uint32_t NEW_PROGRAM = 0x5001;
const uint32_t MANIFEST[] = {0x3001, 0x3002};

struct Fake {
    uint32_t serverProgram = OUR_PROGRAM;
    uint32_t programRequests = 0;
    std::vector<std::string> requests;
    std::vector<uint32_t> sleeps;
    std::vector<std::string> errors;
    std::vector<std::string> spawned;
    uint32_t passes = 0;
    int admin = 1;
    std::string discPath;
    std::vector<uint32_t> prompts;
    std::string fixIni; // written over the description at the first prompt
    std::string iniPath;
    std::vector<uint32_t> chapters;
    std::vector<uint32_t> barAtPrompt; // the installing window's percent when a disc is asked for
    // Install window
    uint32_t clock = 1000;
    std::u16string recordedPath;
    std::u16string checkedFolder;
    int folderUsable = 1;
    std::u16string browseTo; // the folder the user picks with "Change..." (once)
    std::vector<uint32_t> states; // window state at each pass, without repeats
    uint32_t locationCommand = 0; // 0: the user closes the location dialog
};
Fake* s_fake;

const DownloadFcProcs FC = {
    .startup = [](HandleRec*, uint32_t) {},
    .shutdown = [] {},
    .request =
        [](const uint32_t* ids, uint32_t count, uint32_t options) {
            std::string s;
            for (uint32_t i = 0; i < count; ++i)
                s += std::to_string(ids[i]) + " ";
            s_fake->requests.push_back(s + "opt " + std::to_string(options));
            return 7u;
        },
    .requestProgramFile =
        [] {
            ++s_fake->programRequests;
            return 8u;
        },
    .cancel = [](uint32_t) {},
    .getTaskState = [](uint32_t) { return FILECLI_STATE_DONE; },
    .getProgramFileId =
        [](uint32_t* id) {
            *id = s_fake->serverProgram;
            return FILECLI_STATE_DONE;
        },
    .getProgress =
        [](FcProgress* p) {
            *p = FcProgress{};
            return FILECLI_STATE_CONNECTED;
        },
    .setMode = [](uint32_t) {},
    .archivePump = [] { return 0u; },
};
const DownloadConstProcs CONSTS = {
    .getText = [](uint32_t) -> const char* { return nullptr; },
    .manifestGet = [](uint32_t kind, uint32_t* count) -> const uint32_t* {
        *count = kind == 0 ? 2 : 0;
        return MANIFEST;
    },
    .programFileId = [] { return OUR_PROGRAM; },
};
const DnArchiveProcs ARCHIVE = {
    .sleepMs = [](uint32_t ms) { s_fake->sleeps.push_back(ms); },
    .isUserAdmin = [] { return s_fake->admin; },
    .errorShow = [](const char* text) { s_fake->errors.push_back(text); },
    .discPrompt =
        [](uint32_t disc) {
            s_fake->prompts.push_back(disc);
            if (DlgBase* window = DnArchiveInstallWindowForTest())
                s_fake->barAtPrompt.push_back(
                    *reinterpret_cast<const uint32_t*>(window->DlgFindById(2)->data));
            if (s_fake->fixIni.empty())
                return false;
            std::ofstream(s_fake->iniPath) << s_fake->fixIni;
            s_fake->fixIni.clear();
            return true;
        },
    .discPath =
        [](char16_t* out, unsigned chars) {
            const std::string& p = s_fake->discPath;
            size_t i = 0;
            for (; i + 1 < chars && i < p.size(); ++i)
                out[i] = char16_t(p[i]);
            out[i] = 0;
        },
    .writeChapter = [](uint32_t chapter) { s_fake->chapters.push_back(chapter); },
};

const DnInstallProcs INSTALL = {
    .now = [] { return s_fake->clock += 100; },
    .getFolder =
        [](unsigned chars, char16_t* out) {
            const std::u16string folder = u"/tmp/qv-install-folder";
            std::copy(folder.begin(), folder.begin() + std::min<size_t>(folder.size(), chars - 1),
                      out);
            out[std::min<size_t>(folder.size(), chars - 1)] = 0;
        },
    .getPath =
        [](unsigned chars, char16_t* out) {
            const std::u16string& p = s_fake->recordedPath;
            std::copy(p.begin(), p.begin() + std::min<size_t>(p.size(), chars - 1), out);
            out[std::min<size_t>(p.size(), chars - 1)] = 0;
            return p.empty() ? 0 : 1;
        },
    .checkFolder =
        [](unsigned, char16_t* path) {
            s_fake->checkedFolder = path;
            return s_fake->folderUsable;
        },
    .browseFolder =
        [](unsigned chars, char16_t* path) {
            const std::u16string picked = s_fake->browseTo;
            if (picked.empty() || picked.size() >= chars)
                return 0;
            std::copy(picked.c_str(), picked.c_str() + picked.size() + 1, path);
            s_fake->browseTo.clear();
            return 1;
        },
    .pump =
        [](int) {
            if (DlgBase* dialog = DnLocationDialogForTest()) {
                if (!s_fake->locationCommand)
                    return 0;
                dialog->OnCommand(s_fake->locationCommand);
            }
            return 1;
        },
};

bool Accept(const void*, size_t) {
    return true;
}
constexpr OsPatchProcs s_dnStartupAccept = {.verify = Accept};
bool RecordSpawn(const char* path, const char* const*) {
    s_fake->spawned.push_back(path);
    return true;
}

// The smallest image the patch accepts as a program for this machine.
Bytes ElfImage() {
    Bytes b(128, 0xAB);
    const uint8_t head[] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    std::copy(std::begin(head), std::end(head), b.begin());
    b[16] = 2, b[17] = 0, b[18] = 62, b[19] = 0;
    return b;
}

class DnStartupTest : public testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        DnSetHeadlessWindowsForTest(true);
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        char pattern[] = "/tmp/qv-dnstart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        s_fake = &m_fake;
        DnArchiveSetProcsForTest(&ARCHIVE);
        DownloadSetFcProcsForTest(&FC);
        DownloadConstInstall(&CONSTS);
        DownloadResetForTest();
        DownloadEnable(1);
        m_program = m_dir + "/qv";
        std::ofstream(m_program) << "old program";
        DnStartupSetProgramPathForTest(U16(m_program).c_str());
        DnInstallSetProcsForTest(&INSTALL);
        DnStartupSetPassHookForTest(
            [](DlgBase* window, uint32_t state, void*) {
                ++s_fake->passes;
                if (s_fake->states.empty() || s_fake->states.back() != state)
                    s_fake->states.push_back(state);
                // The user picks a folder when asked to, accepts it and dismisses failures.
                if (state == DN_INSTALL_FOLDER)
                    window->OnCommand(s_fake->browseTo.empty() ? DN_INSTALL_CMD_OK
                                                               : DN_INSTALL_CMD_CHANGE);
                else if (state == DN_INSTALL_CONNECT_FAILED || state == DN_INSTALL_FAILED)
                    window->OnCommand(DN_INSTALL_CMD_DISMISS);
            },
            nullptr);
    }
    void TearDown() override {
        DnSplashClose();
        while (DnArchiveRefCountForTest())
            DnArchiveRelease();
        DnStartupSetPassHookForTest(nullptr, nullptr);
        DnInstallSetProcsForTest(nullptr);
        DnStartupSetProgramPathForTest(nullptr);
        DnArchiveSetPathForTest(nullptr);
        DnArchiveSetProcsForTest(nullptr);
        DownloadSetFcProcsForTest(nullptr);
        DownloadConstInstall(nullptr);
        DownloadResetForTest();
        s_fake = nullptr;
        EXPECT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        DnSetHeadlessWindowsForTest(false);
        WndShutdown();
    }
    static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    void OpenArchive() {
        DnArchiveSetPathForTest(U16(m_dir + "/Qv.dat").c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
    }
    void Put(uint32_t fileId, const Bytes& data) {
        auto* arc = static_cast<CExeArchive*>(FileGetImpl(DnArchiveGet()));
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveCloseFile(arc, fileId, 0, &opened);
    }
    // An archive at path holding one file.
    static void MakeArchive(const std::string& path, uint32_t fileId, const Bytes& content) {
        HArchive archive =
            ArchiveOpen(U16(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        uintptr_t opened = 0;
        auto* arc = static_cast<CExeArchive*>(FileGetImpl(archive));
        ExeArchiveWriteFile(arc, fileId, 0, content.data(), uint32_t(content.size()), 0, &opened);
        ExeArchiveCloseFile(arc, fileId, 0, &opened);
        HandleClose(archive);
    }
    // An empty disc folder that the install reads, with its description file beside it.
    std::string MakeDiscFolder() {
        const std::string disc = m_dir + "/set/disc";
        EXPECT_EQ(std::system(("mkdir -p '" + disc + "'").c_str()), 0);
        m_fake.discPath = disc;
        m_fake.iniPath = m_dir + "/set/CDROM.ini";
        return disc;
    }
    std::string ReadProgram() {
        std::ifstream in(m_program, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Fake m_fake;
    std::string m_dir;
    std::string m_program;
};

TEST_F(DnStartupTest, AnArchiveThatNeverOpensIsRetriedThenReported) {
    // A folder where the archive should be cannot be opened as one.
    DnArchiveSetPathForTest(U16(m_dir).c_str());
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_EQ(m_fake.sleeps, std::vector<uint32_t>(9, 500));
    ASSERT_EQ(m_fake.errors.size(), 1u);
    EXPECT_NE(m_fake.errors[0].find("Unable To Open Archive File"), std::string::npos);
    EXPECT_NE(m_fake.errors[0].find(m_dir), std::string::npos);
    EXPECT_EQ(DnArchiveRefCountForTest(), 1u);
    DnArchiveRelease();

    // A user without administrator rights gets no message and no retries.
    m_fake = Fake{};
    m_fake.admin = 0;
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_TRUE(m_fake.sleeps.empty());
    EXPECT_TRUE(m_fake.errors.empty());
    DnArchiveRelease();

    // Opened: references are shared and the last release closes it.
    OpenArchive();
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnArchiveRefCountForTest(), 2u);
    DnArchiveRelease();
    EXPECT_NE(DnArchiveGet(), nullptr);
}

TEST_F(DnStartupTest, TheIndicatorsTrackingHoldsTheArchiveDirectoryUntilFlushed) {
    OpenArchive();
    DownloadTrack(0, 1);
    EXPECT_TRUE(DownloadIsLoadingScreenActive());
    DownloadFlushStats();
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
    // Tracking that outlives the archive stops without touching it.
    DownloadTrack(0, 1);
    while (DnArchiveRefCountForTest())
        DnArchiveRelease();
    DownloadFlushStats();
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
}

TEST_F(DnStartupTest, AnUpToDateProgramRequestsTheStartUpFilesInTheFirstPass) {
    OpenArchive();
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 1u);
    EXPECT_EQ(m_fake.passes, 1u);
    EXPECT_EQ(m_fake.programRequests, 0u);
    EXPECT_EQ(m_fake.requests, (std::vector<std::string>{"12289 12290 opt 2"}));
    // Filling the whole archive ends the run.
    m_fake.requests.clear();
    EXPECT_EQ(DnStartupRun(0, 1, 0, 0), 0u);
    EXPECT_EQ(m_fake.requests, (std::vector<std::string>{"12289 12290 opt 66"}));
}

TEST_F(DnStartupTest, ANewProgramImageIsInstalledOnlyWhenItsVerificationAcceptsIt) {
    OsPatchSetLockPathForTest((m_dir + "/patch.lock").c_str());
    OsPatchSetSpawnProcForTest(RecordSpawn);
    const char* args[] = {"qv", "-x"};
    OsPatchSetArgsForTest(args, 2);
    OpenArchive();
    const Bytes image = ElfImage();
    Put(NEW_PROGRAM, image);
    m_fake.serverProgram = NEW_PROGRAM;

    // No verification installed: the image is refused, nothing is written or started.
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 0u);
    EXPECT_EQ(m_fake.programRequests, 1u);
    EXPECT_EQ(ReadProgram(), "old program");
    EXPECT_TRUE(m_fake.spawned.empty());
    ASSERT_EQ(m_fake.errors.size(), 1u);
    EXPECT_NE(m_fake.errors[0].find("Unable To Install"), std::string::npos);

    // A verification that accepts it: the image replaces the program, which is started.
    OsPatchInstall(&s_dnStartupAccept);
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 0u);
    EXPECT_EQ(ReadProgram(), std::string(image.begin(), image.end()));
    EXPECT_EQ(m_fake.spawned, (std::vector<std::string>{m_program}));
    EXPECT_EQ(m_fake.errors.size(), 1u);

    OsPatchUnlock();
    OsPatchInstall(nullptr);
    OsPatchSetSpawnProcForTest(nullptr);
    OsPatchSetArgsForTest(nullptr, 0);
}

TEST_F(DnStartupTest, TheDataArchiveIsCopiedFromTheRightDisc) {
    OpenArchive();
    // Nothing recorded: nothing to install.
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);

    const std::string disc = MakeDiscFolder();
    const Bytes content(3000, 0x5A);
    MakeArchive(disc + "/Qv.dat", 0x7777, content);

    // The first description says it is the second disc: disc 1 is asked for again.
    std::ofstream(m_fake.iniPath) << "[CDROM]\nBytes=100,100\nDisc=2,1\nChapter=3\n";
    m_fake.fixIni = "[CDROM]\nBytes=100,100\nDisc=1,1\nChapter=3\n";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{1});
    EXPECT_EQ(m_fake.chapters, std::vector<uint32_t>{3});
    EXPECT_EQ(archtest::ReadDefaultArchiveFile(0x7777), content);

    // A missing disc that the user gives up on cancels the install.
    m_fake.prompts.clear();
    m_fake.discPath = m_dir + "/nowhere";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{1});
}

TEST_F(DnStartupTest, TwoDiscsFillTheArchiveInTurnWithTheBarAtTheFirstDiscsShare) {
    OpenArchive();
    const std::string disc = MakeDiscFolder();
    const Bytes first(2000, 0x11), second(1500, 0x22);
    MakeArchive(disc + "/Qv.dat", 0x7001, first);
    MakeArchive(disc + "/Qv2.dat", 0x7002, second);
    std::ofstream(m_fake.iniPath) << "[CDROM]\nBytes=60,100\nDisc=1,2\nChapter=5\n";
    // Disc 1 is still in when disc 2 is asked for; then disc 2 of the same chapter comes.
    m_fake.fixIni = "[CDROM]\nBytes=40\nDisc=2\nChapter=5\n";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{2});
    EXPECT_EQ(m_fake.barAtPrompt, std::vector<uint32_t>{60});
    EXPECT_EQ(m_fake.chapters, std::vector<uint32_t>{5});
    EXPECT_EQ(DnArchiveInstallWindowForTest(), nullptr);
    EXPECT_EQ(archtest::ReadDefaultArchiveFile(0x7001), first);
    EXPECT_EQ(archtest::ReadDefaultArchiveFile(0x7002), second);

    // A description whose disc starts past the set's end is refused, not trusted.
    m_fake.prompts.clear();
    std::ofstream(m_fake.iniPath) << "[CDROM]\nBytes=0,0\nDisc=1,1\nChapter=5\n";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    EXPECT_TRUE(m_fake.prompts.empty());
}

TEST_F(DnStartupTest, TheInstallWindowWalksItsPagesAndEndsOnTheFailurePages) {
    OpenArchive();
    Put(NEW_PROGRAM, ElfImage());
    m_fake.serverProgram = NEW_PROGRAM;
    struct Case {
        const char* name;
        std::u16string recorded;
        std::u16string browseTo;
        EFileCliState programState;
        std::vector<uint32_t> states;
        std::u16string checked; // the folder checked before the download
    };
    const Case cases[] = {
        // No recorded install: the folder is accepted, checked, the program fetched; this build
        // has no image verification, so the install fails and the user dismisses the page.
        {"fresh", u"", u"",
         FILECLI_STATE_DONE,
         {DN_INSTALL_NEW, DN_INSTALL_CONNECTING, DN_INSTALL_FOLDER, DN_INSTALL_FAILED},
         u"/tmp/qv-install-folder"},
        // "Change..." picks another folder, which is the one checked.
        {"changed", u"", u"/tmp/qv-elsewhere",
         FILECLI_STATE_DONE,
         {DN_INSTALL_NEW, DN_INSTALL_CONNECTING, DN_INSTALL_FOLDER, DN_INSTALL_FAILED},
         u"/tmp/qv-elsewhere"},
        // A recorded install goes straight to the folder check. The install is tried in the
        // pass that reaches the download page, so no pass starts on it.
        {"recorded", u"/tmp/qv-install-folder/qv", u"",
         FILECLI_STATE_DONE,
         {DN_INSTALL_NEW, DN_INSTALL_CONNECTING, DN_INSTALL_CHECKING, DN_INSTALL_FAILED},
         u"/tmp/qv-install-folder"},
        // No file server: the connection-failed page.
        {"no server", u"", u"",
         FILECLI_STATE_CONNECT_FAILURE,
         {DN_INSTALL_NEW, DN_INSTALL_CONNECT_FAILED},
         u""},
    };
    for (const Case& c : cases) {
        m_fake.states.clear();
        m_fake.checkedFolder.clear();
        m_fake.recordedPath = c.recorded;
        m_fake.browseTo = c.browseTo;
        DownloadFcProcs fc = FC;
        if (c.programState == FILECLI_STATE_CONNECT_FAILURE)
            fc.getProgramFileId = [](uint32_t*) { return FILECLI_STATE_CONNECT_FAILURE; };
        DownloadSetFcProcsForTest(&fc);
        EXPECT_EQ(DnStartupRun(1, 0, 0, 0), 0u) << c.name;
        EXPECT_EQ(m_fake.states, c.states) << c.name;
        EXPECT_EQ(m_fake.checkedFolder, c.checked) << c.name;
        // The install window tells of the failure itself: no second error window.
        EXPECT_TRUE(m_fake.errors.empty()) << c.name;
        EXPECT_EQ(ReadProgram(), "old program") << c.name;
        DownloadSetFcProcsForTest(&FC);
    }
}

TEST_F(DnStartupTest, WithoutADisplayNoWindowWaitsForAPress) {
    // The window system runs without a display: nobody sees a window or presses its buttons.
    DnSetHeadlessWindowsForTest(false);
    EXPECT_FALSE(DnCanShowWindows());
    // Should a window appear anyway, it is dismissed so that the run can end.
    DnStartupSetPassHookForTest(
        [](DlgBase* window, uint32_t, void*) {
            ++s_fake->passes;
            window->OnCommand(6);
            window->OnCommand(DN_INSTALL_CMD_DISMISS);
        },
        nullptr);
    OpenArchive();
    DownloadFcProcs fc = FC;
    fc.getProgramFileId = [](uint32_t*) { return FILECLI_STATE_CONNECT_FAILURE; };
    DownloadSetFcProcsForTest(&fc);
    for (const uint32_t install : {0u, 1u}) {
        m_fake.passes = 0;
        EXPECT_EQ(DnStartupRun(install, 0, 0, 0), 0u) << install;
        EXPECT_EQ(m_fake.passes, 0u) << install;
    }
    DownloadSetFcProcsForTest(&FC);

    // A disc install asks for its disc in the log only, and ends when none comes.
    MakeDiscFolder();
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{1});
    EXPECT_TRUE(m_fake.barAtPrompt.empty());

    // The install-location dialog has nobody to choose: it counts as closed.
    m_fake.locationCommand = 1;
    EXPECT_EQ(DownloadRunSplash(u"/opt/qv/qv", 0, 0), 3u);
}

TEST(DnInstallTarget, TheProgramKeepsItsNameInTheFolderOrIsNotInstalled) {
    const std::u16string longFolder = u"/" + std::u16string(250, u'f');
    struct Case {
        std::u16string folder;
        const char16_t* program;
        std::u16string target; // empty: refused
    };
    const Case cases[] = {
        {u"/opt/qv", u"/tmp/setup/qv", u"/opt/qv/qv"},
        {u"/opt/qv/", u"/tmp/setup/qv", u"/opt/qv/qv"},
        {u"/opt/qv", u"qv", u"/opt/qv/qv"},
        {u"", u"/tmp/setup/qv", u""},
        {u"/opt/qv", u"/tmp/setup/", u""},
        // 251 + "/" + 7 characters is 259: it fits; one more character would be cut.
        {longFolder, u"/x/qv-1234", longFolder + u"/qv-1234"},
        {longFolder, u"/x/qv-12345", u""},
    };
    for (const Case& c : cases) {
        char16_t out[260] = u"unchanged";
        const bool made = DnInstallTarget(c.folder.c_str(), c.program, out, 260);
        EXPECT_EQ(made, !c.target.empty()) << std::string(c.folder.begin(), c.folder.end());
        if (made) {
            EXPECT_EQ(std::u16string(out), c.target);
        }
    }
}

TEST(DnInstallAnimation, TheBarCreepsAtOnceThenSlowerUntilFull) {
    EXPECT_EQ(DnInstallAnimationStep(0), 0u);
    const uint32_t first = DnInstallAnimationStep(1);
    EXPECT_GE(first, 30u);
    EXPECT_LE(first, 40u);
    uint32_t last = 0;
    for (uint32_t ms = 0; ms <= 120000; ms += 250) {
        const uint32_t step = DnInstallAnimationStep(ms);
        EXPECT_GE(step, last) << ms;
        last = step;
    }
    EXPECT_LT(DnInstallAnimationStep(30000), 4096u);
    EXPECT_EQ(DnInstallAnimationStep(120000), 4096u);
    // A search that lasts for hours still shows a full bar.
    EXPECT_EQ(DnInstallAnimationStep(0xFFFFFFFFu), 4096u);
}

TEST_F(DnStartupTest, TheLocationDialogOffersItsChoices) {
    struct Case {
        uint32_t uninstall;
        uint32_t patch;
        uint32_t command;
        uint32_t result;
        const char* firstLink; // null: no link 1
    };
    const Case cases[] = {
        {0, 0, 1, 0, "> Run Quillvane from its current location"},
        {0, 1, 1, 0, "> Patch Quillvane"},
        {0, 0, 2, 1, "> Run Quillvane from its current location"},
        {1, 0, 3, 2, nullptr},
        {0, 0, 0, 3, "> Run Quillvane from its current location"},
    };
    for (const Case& c : cases) {
        m_fake.locationCommand = c.command;
        std::string link = "(none)";
        // The first pump sees the dialog as built.
        static std::string* s_link;
        s_link = &link;
        DnInstallProcs procs = INSTALL;
        procs.pump = [](int) {
            DlgBase* dialog = DnLocationDialogForTest();
            const DlgControl* control = dialog ? dialog->DlgFindById(1) : nullptr;
            *s_link = control ? control->Text() : "(none)";
            return INSTALL.pump(1);
        };
        DnInstallSetProcsForTest(&procs);
        EXPECT_EQ(DownloadRunSplash(u"/opt/qv/qv", c.uninstall, c.patch), c.result);
        EXPECT_EQ(link, c.firstLink ? c.firstLink : "(none)");
        EXPECT_EQ(DnLocationDialogForTest(), nullptr);
    }
}

} // namespace
