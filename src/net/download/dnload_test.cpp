// The start-up download through the real file client and archive writer against the loopback
// file server: a thousand small files and one large one, with one copy that fails its check.
#include "net/download/dnstartup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/exe/lookup.h"
#include "os/exe/socket.h"
#include "os/osinput.h"
#include "os/winsys.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/url.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/fcsrv.h"
#include "platform/window/window.h"
#include "net/download/dnarchive.h"
#include "net/download/dnpage.h"
#include "net/download/download.h"
#include "net/alert/dlg.h"
#include "tests/filecli/fileserver_files.h"

namespace {

using namespace fspeer;

constexpr uint32_t TABLE_ID = SERVER_TABLE_ID;
constexpr uint32_t PROGRAM_ID = SERVER_PROGRAM_ID;
// Indexes 0 to 999 are small files and index 1000 is the large one, so loops over the files run to
// SMALL_FILES inclusive.
constexpr uint32_t SMALL_FILES = 1000;
constexpr uint32_t BIG_BYTES = 50u << 20;
constexpr uint32_t FIRST_BASE = 0x20000;
constexpr uint32_t FIRST_FILE = 0x40000;
// Index 7, a small file of 207 bytes.
constexpr uint32_t BAD_ONCE = FIRST_FILE + 7;

// Gives the content for a file id, both to the server and to the final comparison, so nothing has
// to be stored. Small sizes run from 200 to 499 bytes: index 500 gives 200 + 500 % 300 = 400.
Bytes File(uint32_t fileId) {
    const uint32_t index = fileId - FIRST_FILE;
    return SeededContent(fileId, index == SMALL_FILES ? BIG_BYTES : 200 + index % 300);
}

// At namespace scope because the table below holds plain function pointers, whose lambdas cannot
// capture the fixture.
std::vector<uint32_t> s_manifest;

// Only kind 0 lists files; other kinds report a count of 0, so their returned pointer must not be
// read.
const DownloadConstProcs CONSTS = {
    .getText = [](uint32_t) -> const char* { return nullptr; },
    .manifestGet = [](uint32_t kind, uint32_t* count) -> const uint32_t* {
        *count = kind == 0 ? uint32_t(s_manifest.size()) : 0;
        return s_manifest.data();
    },
    .programFileId = [] { return PROGRAM_ID; },
};

// The real file client, without the interactive pump: plain files need no interactive work.
const DownloadFcProcs FC = {
    .startup = FcStartup,
    .shutdown = FcShutdown,
    .request = FcRequest,
    .requestProgramFile = FcRequestProgramFile,
    .cancel = FcCancel,
    .getTaskState = FcGetTaskState,
    .getProgramFileId = FcGetProgramFileId,
    .getProgress = FcGetProgress,
    .setMode = FcSetMode,
    .archivePump = [] { return 0u; },
};

class DnLoadTest : public testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        DnSetHeadlessWindowsForTest(true);
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        char pattern[] = "/tmp/qv-dnload-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const std::string path = m_dir + "/Qv.dat";
        // Must be set before the archive is opened, or the open would go to the user's own data
        // folder.
        DnArchiveSetPathForTest(std::u16string(path.begin(), path.end()).c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        // Borrowed from the open archive, not owned; it is good only while the archive stays open.
        m_arc = static_cast<CExeArchive*>(FileGetImpl(DnArchiveGet()));

        // The dependency table: base i is file i, and nothing depends on anything.
        Bytes table;
        // After this leading word each entry is three words: file id, base id and a zero for no
        // dependencies. Entry 7 is 0x40007, 0x20007, 0.
        Put32(&table, 0);
        s_manifest.clear();
        for (uint32_t i = 0; i <= SMALL_FILES; ++i) {
            Put32(&table, FIRST_FILE + i);
            Put32(&table, FIRST_BASE + i);
            Put32(&table, 0);
            s_manifest.push_back(FIRST_BASE + i);
        }
        uintptr_t opened = 0;
        ExeArchiveWriteFile(m_arc, TABLE_ID, 0, table.data(), uint32_t(table.size()), 0, &opened);
        ExeArchiveCloseFile(m_arc, TABLE_ID, 0, &opened);
        // The table is in the archive and linked before the client starts in the test body.
        ASSERT_TRUE(ExeArchiveLinkFile(m_arc, FC_BASE_ID_TABLE, TABLE_ID));

        ASSERT_TRUE(DnsSetBaseName(0, "files.test"));
        // Sends the lookup of the made-up host name to the test's own server, and the port set
        // below completes the route.
        LookupSetResolver(ResolveFileServer1);
        ASSERT_TRUE(m_peer.Bound());
        FcSrvSetPortsForTest(m_peer.Port(), 0);
        DownloadSetFcProcsForTest(&FC);
        DownloadConstInstall(&CONSTS);
        DownloadResetForTest();
        DownloadEnable(1);
    }
    void TearDown() override {
        DnSplashClose();
        FcShutdown();
        // The client's side is closed: the server thread ends, and only then is its
        // connection closed here.
        if (m_server.joinable())
            m_server.join();
        m_peer.Close();
        EXPECT_TRUE(WaitFor([] { return SocketObjectCount() == 0; }));
        LookupSetResolver(nullptr);
        UrlResetForTest();
        FcSrvSetPortsForTest(0, 0);
        m_arc = nullptr;
        // Drops whatever references remain, the fixture's own among them, so the archive is closed
        // before its folder is deleted.
        while (DnArchiveRefCountForTest())
            DnArchiveRelease();
        DnArchiveSetPathForTest(nullptr);
        DownloadSetFcProcsForTest(nullptr);
        DownloadConstInstall(nullptr);
        DownloadResetForTest();
        EXPECT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        DnSetHeadlessWindowsForTest(false);
        WndShutdown();
    }
    // Polls for up to 20 seconds and returns false on timeout, so a condition that never comes
    // true fails the test instead of hanging it.
    template <class F> static bool WaitFor(F condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Reads a whole file by its base id; a file that cannot be opened gives an empty result, which
    // then fails the comparison.
    Bytes Get(uint32_t id) {
        uintptr_t opened = 0;
        if (!ExeArchiveOpenFile(m_arc, id, 0, EXE_OPEN_READ, &opened))
            return Bytes{};
        uint32_t bytes = 0;
        void* data = ExeArchiveLockFile(m_arc, id, 0, &bytes);
        // Copied while the file is locked, because the pointer is given back on the next line.
        Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
        ExeFileUnlock(data);
        ExeArchiveCloseFile(m_arc, id, 0, &opened);
        return out;
    }

    std::string m_dir;
    CExeArchive* m_arc = nullptr;
    Peer m_peer{1};
    std::thread m_server;
    // Counted on the server thread and read on the test thread, hence atomic.
    std::atomic<uint32_t> m_served{0};
};

TEST_F(DnLoadTest, TheStartUpFilesArriveWholeAndTheBadCopyIsFetchedAgain) {
    // The first copy of one file carries a wrong check value.
    m_server = std::thread([this] {
        // Lives on the server thread's stack for as long as ServeFiles runs, and only that call's
        // callback uses it.
        bool lied = false;
        ServeFiles(
            &m_peer, File,
            [&lied](uint32_t fileId, uint32_t check) {
                if (fileId != BAD_ONCE || lied)
                    return check;
                lied = true;
                // Flipping one bit guarantees a wrong value. Later requests for the file get the
                // true one, so the second fetch can succeed.
                return check ^ 1;
            },
            &m_served);
    });
    std::string lastText;
    // Runs during the start-up passes and keeps the latest splash text; a window without that
    // control leaves the earlier text in place.
    DnStartupSetPassHookForTest(
        [](DlgBase* window, uint32_t, void* context) {
            if (DlgControl* text = window->DlgFindById(DN_SPLASH_ID_TEXT))
                *static_cast<std::string*>(context) = text->Text();
        },
        &lastText);
    // The client needs the open archive, and it must be running before the start-up run requests
    // files.
    DownloadFc().startup(DnArchiveGet(), 0);
    DownloadSetMode(0);
    // EXPECT lets the test go on after a failure, so the hook is still removed while lastText
    // exists.
    EXPECT_EQ(DnStartupRun(0, 0, 0, 0), 1u);
    DnStartupSetPassHookForTest(nullptr, nullptr);

    // Every file once, the refused one twice.
    EXPECT_EQ(m_served.load(), SMALL_FILES + 2);
    // Samples the first file, the one refused once, a middle one and the last small one.
    for (uint32_t i : {0u, 7u, 500u, SMALL_FILES - 1})
        EXPECT_EQ(Get(FIRST_BASE + i), File(FIRST_FILE + i)) << i;
    const Bytes big = Get(FIRST_BASE + SMALL_FILES);
    EXPECT_EQ(big.size(), size_t(BIG_BYTES));
    EXPECT_TRUE(big == File(FIRST_FILE + SMALL_FILES));
    FcProgress progress{};
    FcGetProgress(&progress);
    // The client's own count must have reached its total, with the repeated fetch not leaving it
    // short.
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    EXPECT_FALSE(lastText.empty());
}

} // namespace
