// Archive set-up and the start-up download against a recording file client, with a real
// archive in a temporary folder.
#include "qv/download/dnstartup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/input.h"
#include "base/os/install/patch.h"
#include "base/os/winsys.h"
#include "base/rtl/handle.h"
#include "base/services/exefile.h"
#include "qv/download/dnarchive.h"
#include "qv/download/download.h"
#include "platform/window/window.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t OUR_PROGRAM = 0x5000;
constexpr uint32_t NEW_PROGRAM = 0x5001;
const uint32_t MANIFEST[] = {0x3001, 0x3002};

// Holds both what the fakes answer and what they record. A test sets the answers before a call and
// reads the records after it.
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
};
// The tables below take plain function pointers, so their lambdas can't capture anything and reach
// the current test's record through this global.
Fake* s_fake;

// Entries are matched to DownloadFcProcs by position, so the order matters. Requests finish at
// once and deliver no data: a test that needs a file's content must put it in the archive itself.
const DownloadFcProcs FC = {
    [](HandleRec*, uint32_t) {},
    [] {},
    [](const uint32_t* ids, uint32_t count, uint32_t options) {
        // Ids are written in decimal, so the manifest 0x3001, 0x3002 with options 2 is recorded as
        // "12289 12290 opt 2".
        std::string s;
        for (uint32_t i = 0; i < count; ++i)
            s += std::to_string(ids[i]) + " ";
        s_fake->requests.push_back(s + "opt " + std::to_string(options));
        return 7u;
    },
    [] {
        ++s_fake->programRequests;
        return 8u;
    },
    [](uint32_t) {},
    [](uint32_t) { return FILECLI_STATE_DONE; },
    [](uint32_t* id) {
        *id = s_fake->serverProgram;
        return FILECLI_STATE_DONE;
    },
    [](FcProgress* p) {
        *p = FcProgress{};
        return FILECLI_STATE_CONNECTED;
    },
    [](uint32_t) {},
    [] { return 0u; },
};
// The null text makes DnGetText fall back to the built-in English texts, which the tests search
// for. Only kind 0 has files; other kinds report a count of 0, so the returned pointer isn't read
// for them.
const DownloadConstProcs CONSTS = {
    [](uint32_t) -> const char* { return nullptr; },
    [](uint32_t kind, uint32_t* count) -> const uint32_t* {
        *count = kind == 0 ? 2 : 0;
        return MANIFEST;
    },
    [] { return OUR_PROGRAM; },
};
// Also matched by position. Sleeps and error texts are recorded, so the retry test takes no real
// time and opens no window.
const DnArchiveProcs ARCHIVE = {
    [](uint32_t ms) { s_fake->sleeps.push_back(ms); },
    [] { return s_fake->admin; },
    [](const char* text) { s_fake->errors.push_back(text); },
    [](uint32_t disc) {
        // The first prompt with a prepared description writes it and answers true. With none left
        // the answer is false, so a caller that keeps asking comes to an end.
        s_fake->prompts.push_back(disc);
        if (s_fake->fixIni.empty())
            return false;
        std::ofstream(s_fake->iniPath) << s_fake->fixIni;
        s_fake->fixIni.clear();
        return true;
    },
    [](char16_t* out, unsigned chars) {
        const std::string& p = s_fake->discPath;
        size_t i = 0;
        // Stops one short of the buffer to leave room for the terminator. Widening byte by byte is
        // right for ASCII paths only.
        for (; i + 1 < chars && i < p.size(); ++i)
            out[i] = char16_t(p[i]);
        out[i] = 0;
    },
    [](uint32_t chapter) { s_fake->chapters.push_back(chapter); },
};

bool Accept(const void*, size_t) {
    return true;
}
constexpr OsPatchProcs s_dnStartupAccept = {Accept};
// Records the path and reports success without starting a process, so the test can check what
// would have run.
bool RecordSpawn(const char* path, const char* const*) {
    s_fake->spawned.push_back(path);
    return true;
}

// The smallest image the patch accepts as a program for this machine.
Bytes ElfImage() {
    // The filler keeps the length at 128 bytes; only the identification at the start and the two
    // 16-bit fields at offsets 16 and 18 are set.
    Bytes b(128, 0xAB);
    const uint8_t head[] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    std::copy(std::begin(head), std::end(head), b.begin());
    b[16] = 2, b[17] = 0, b[18] = 62, b[19] = 0;
    return b;
}

// Each test gets a headless window system, a scratch folder and fresh fakes. The modules under
// test keep global state, so TearDown has to undo what SetUp installed or the next test would
// inherit it.
class DnStartupTest : public testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qv-dnstart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Set before the tables go in, since every recording entry dereferences it.
        s_fake = &m_fake;
        DnArchiveSetProcsForTest(&ARCHIVE);
        DownloadSetFcProcsForTest(&FC);
        DownloadConstInstall(&CONSTS);
        DownloadResetForTest();
        DownloadEnable(1);
        m_program = m_dir + "/qv";
        // Known content, so a test can tell an untouched program from a replaced one.
        std::ofstream(m_program) << "old program";
        DnStartupSetProgramPathForTest(U16(m_program).c_str());
        // Counts the passes of the start-up loop, which shows whether the work was finished in the
        // first one.
        DnStartupSetPassHookForTest([](DlgBase*, uint32_t, void*) { ++s_fake->passes; }, nullptr);
    }
    void TearDown() override {
        DnSplashClose();
        // A test may end with references held, by design or after a failed assertion. Releasing
        // them all closes the archive before its folder is deleted.
        while (DnArchiveRefCountForTest())
            DnArchiveRelease();
        DnStartupSetPassHookForTest(nullptr, nullptr);
        DnStartupSetProgramPathForTest(nullptr);
        DnArchiveSetPathForTest(nullptr);
        DnArchiveSetProcsForTest(nullptr);
        DownloadSetFcProcsForTest(nullptr);
        DownloadConstInstall(nullptr);
        DownloadResetForTest();
        // Cleared only after the fake tables are out of use, so no entry can run with a null
        // record.
        s_fake = nullptr;
        EXPECT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        WndShutdown();
    }
    static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // Points the archive at a file in the scratch folder first, so a test never touches the user's
    // own. A failed assertion here ends only this helper, not the test.
    void OpenArchive() {
        DnArchiveSetPathForTest(U16(m_dir + "/Qv.dat").c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
    }
    // Stores a file directly, as if it had been downloaded. The write and the close share the
    // opened value, so they belong together. OpenArchive must have succeeded, because DnArchiveGet
    // asserts otherwise.
    void Put(uint32_t fileId, const Bytes& data) {
        auto* arc = static_cast<CExeArchive*>(FileGetImpl(DnArchiveGet()));
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveCloseFile(arc, fileId, 0, &opened);
    }
    std::string ReadProgram() {
        // Binary mode and a range copy keep zero bytes, which the fake program image contains.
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
    // Ten tries with a wait before each but the first leave nine sleeps of 500 ms.
    EXPECT_EQ(m_fake.sleeps, std::vector<uint32_t>(9, 500));
    ASSERT_EQ(m_fake.errors.size(), 1u);
    EXPECT_NE(m_fake.errors[0].find("Unable To Open Archive File"), std::string::npos);
    EXPECT_NE(m_fake.errors[0].find(m_dir), std::string::npos);
    // The failed open still took a reference, so it must be released before the next case.
    EXPECT_EQ(DnArchiveRefCountForTest(), 1u);
    DnArchiveRelease();

    // A user without administrator rights gets no message and no retries.
    m_fake = Fake{};
    // The assignment before this resets the record in place, so s_fake still points to it and only
    // the administrator answer differs.
    m_fake.admin = 0;
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_TRUE(m_fake.sleeps.empty());
    EXPECT_TRUE(m_fake.errors.empty());
    DnArchiveRelease();

    // Opened: references are shared and the last release closes it.
    OpenArchive();
    // Finds the archive open and only adds a reference: the count goes from 1 to 2.
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnArchiveRefCountForTest(), 2u);
    DnArchiveRelease();
    // DnArchiveGet asserts that an archive is open, so this shows that the first release did not
    // close it.
    EXPECT_NE(DnArchiveGet(), nullptr);
}

TEST_F(DnStartupTest, AnUpToDateProgramRequestsTheStartUpFilesInTheFirstPass) {
    OpenArchive();
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 1u);
    EXPECT_EQ(m_fake.passes, 1u);
    // The server names the program already running, so no new image is asked for.
    EXPECT_EQ(m_fake.programRequests, 0u);
    EXPECT_EQ(m_fake.requests, (std::vector<std::string>{"12289 12290 opt 2"}));
    // Filling the whole archive ends the run.
    m_fake.requests.clear();
    EXPECT_EQ(DnStartupRun(0, 1, 0, 0), 0u);
    // The same files are asked for with different options: 66 instead of 2, which is 64 more.
    EXPECT_EQ(m_fake.requests, (std::vector<std::string>{"12289 12290 opt 66"}));
}

TEST_F(DnStartupTest, ANewProgramImageIsInstalledOnlyWhenItsVerificationAcceptsIt) {
    // The lock goes to the scratch folder, and the spawn procedure and arguments are replaced
    // before any run, so that no real program is started.
    OsPatchSetLockPathForTest((m_dir + "/patch.lock").c_str());
    OsPatchSetSpawnProcForTest(RecordSpawn);
    const char* args[] = {"qv", "-x"};
    OsPatchSetArgsForTest(args, 2);
    OpenArchive();
    const Bytes image = ElfImage();
    // The fake client reports the download as done without storing anything, so the image has to
    // be in the archive beforehand.
    Put(NEW_PROGRAM, image);
    m_fake.serverProgram = NEW_PROGRAM;

    // No verification installed: the image is refused, nothing is written or started.
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 0u);
    EXPECT_EQ(m_fake.programRequests, 1u);
    // The refusal has to come before the file is touched: the old content must be intact, not just
    // restored in part.
    EXPECT_EQ(ReadProgram(), "old program");
    EXPECT_TRUE(m_fake.spawned.empty());
    ASSERT_EQ(m_fake.errors.size(), 1u);
    EXPECT_NE(m_fake.errors[0].find("Unable To Install"), std::string::npos);

    // A verification that accepts it: the image replaces the program, which is started.
    OsPatchInstall(&s_dnStartupAccept);
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 0u);
    EXPECT_EQ(ReadProgram(), std::string(image.begin(), image.end()));
    EXPECT_EQ(m_fake.spawned, (std::vector<std::string>{m_program}));
    // Still the one error from the refused run; the accepted one adds none.
    EXPECT_EQ(m_fake.errors.size(), 1u);

    // TearDown doesn't know about these patch settings, so the test puts them back itself.
    OsPatchUnlock();
    OsPatchInstall(nullptr);
    OsPatchSetSpawnProcForTest(nullptr);
    OsPatchSetArgsForTest(nullptr, 0);
}

TEST_F(DnStartupTest, TheDataArchiveIsCopiedFromTheRightDisc) {
    OpenArchive();
    // Nothing recorded: nothing to install.
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);

    const std::string disc = m_dir + "/set/disc";
    // Creates both levels at once: the description file is placed in "set", one level above the
    // "disc" folder that holds the archive.
    ASSERT_EQ(std::system(("mkdir -p '" + disc + "'").c_str()), 0);
    const std::string source = disc + "/Qv.dat";
    HArchive archive = ArchiveOpen(U16(source).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr,
                                   nullptr);
    ASSERT_NE(archive, nullptr);
    const Bytes content(3000, 0x5A);
    uintptr_t opened = 0;
    auto* arc = static_cast<CExeArchive*>(FileGetImpl(archive));
    ExeArchiveWriteFile(arc, 0x7777, 0, content.data(), uint32_t(content.size()), 0, &opened);
    ExeArchiveCloseFile(arc, 0x7777, 0, &opened);
    HandleClose(archive);

    // The first description says it is the second disc: disc 1 is asked for again.
    m_fake.discPath = disc;
    m_fake.iniPath = m_dir + "/set/CDROM.ini";
    std::ofstream(m_fake.iniPath) << "[CDROM]\nBytes=100,100\nDisc=2,1\nChapter=3\n";
    m_fake.fixIni = "[CDROM]\nBytes=100,100\nDisc=1,1\nChapter=3\n";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{1});
    EXPECT_EQ(m_fake.chapters, std::vector<uint32_t>{3});
    HFile file = FileOpenById(DnArchiveGet(), 0x7777, 0, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes), content);
    FileUnlock(file, data);
    HandleClose(file);

    // A missing disc that the user gives up on cancels the install.
    m_fake.prompts.clear();
    m_fake.discPath = m_dir + "/nowhere";
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    EXPECT_EQ(m_fake.prompts, std::vector<uint32_t>{1});
}

} // namespace
