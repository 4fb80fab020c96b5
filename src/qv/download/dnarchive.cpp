/*
 * Opens the program's data archive once, shares it by reference count and tells the user when it
 * can't be opened. DnArchiveOpen finds the path, retries, and makes the result the default
 * archive; OnOpenProgress shows a bar while the archive checks itself. Each DnArchiveOpen call
 * needs a matching DnArchiveRelease, and the last release closes the handle. Everything works on
 * the single state s_dn, whose procedure table lets tests replace the waiting, the administrator
 * check and the error window.
 */
#include "qv/download/dnarchive.h"

#include "base/os/dialog.h"
#include "base/os/install/install.h"
#include "base/os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "qv/download/dnpage.h"

#include <time.h>

namespace {

constexpr uint32_t OPEN_ATTEMPTS = 10;
constexpr uint32_t OPEN_RETRY_MS = 500;
constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t BAR_ID = 1;
constexpr uint32_t OK_ID = 1;

void SleepMs(uint32_t ms) {
    // Splits the time because the nanosecond part must stay below one second: 1500 ms becomes 1 s
    // and 500,000,000 ns.
    const timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Declared early because the default table needs its address, while the body uses the window class
// defined further down.
void RunErrorWindow(const char* text);
const DnArchiveProcs DEFAULTS = {SleepMs, InstallIsUserAdmin, RunErrorWindow};

// The count can be above zero while the archive is null, after a failed open or a call that didn't
// ask for one.
struct DnArchiveState {
    HArchive archive;
    uint32_t refCount;
    DnDialog* checkWindow;
    const DnArchiveProcs* procs;
    char16_t pathOverride[PATH_CHARS];
};
DnArchiveState s_dn = {nullptr, 0, nullptr, &DEFAULTS, {}};

// The archive lives in the user's data folder (a program's own folder is shared by every
// user and often not writable), else beside the program.
bool ArchivePath(char16_t* path, unsigned chars) {
    // An override is a full file path, so no folder or product code is added to it.
    if (s_dn.pathOverride[0]) {
        StrCopy(path, s_dn.pathOverride, chars);
        return true;
    }
    // From here on, folder is the offset where the file name starts, and 0 means no folder was
    // found. In the fallback the loop ends just past the last slash: "/opt/qv/qv" gives 8, and the
    // program's name is overwritten by the archive's.
    unsigned folder = PathGetUserFolder(PATH_FOLDER_DATA, path, chars);
    if (!folder && PathGetProgramFile(path, chars)) {
        for (unsigned i = 0; path[i]; ++i)
            if (path[i] == u'/')
                folder = i + 1;
    }
    if (!folder)
        return false;
    StrPrintf(path + folder, chars - folder, u"%s.dat", PropGetProductCode());
    return true;
}

// The archive checks itself on open; a long check gets a window with a bar.
void OnOpenProgress(uint32_t done, uint32_t total) {
    // The window is made at the first unfinished report, so an archive that reports only
    // completion never shows one.
    if (done != total && !s_dn.checkWindow && DnCanShowWindows()) {
        s_dn.checkWindow = new DnDialog;
        DnAddStandardPage(s_dn.checkWindow);
        s_dn.checkWindow->DlgAddControls(
            {DlgCreateText(0, {80, 298, 404, 326}, 0xff464646u, 256, DnGetText(DN_TEXT_REPAIRING)),
             DlgCreateValueBar(BAR_ID, {80, 330, 404, 334}, 0xff464646u, 0)});
    }
    if (!s_dn.checkWindow)
        return;
    // The product is formed in 64 bits because done times the bar's maximum could overflow 32 bits
    // for a large archive. Testing total first avoids a division by zero.
    const uint32_t value =
        done == total || !total ? DLG_VALUE_BAR_MAX : uint32_t(uint64_t(done) * DLG_VALUE_BAR_MAX / total);
    s_dn.checkWindow->DlgSetControlData(BAR_ID, &value, sizeof(value));
    s_dn.checkWindow->Paint();
    // The open blocks its caller, so the window gets its messages handled only here, between
    // reports.
    OsDialogPumpMessages(0);
    if (done == total) {
        delete s_dn.checkWindow;
        s_dn.checkWindow = nullptr;
    }
}

class ErrorWindow final : public DnDialog {
  public:
    void OnCommand(uint32_t id) override {
        if (id == OK_ID)
            m_done = true;
    }
    bool m_done = false;
};

} // namespace

uint32_t DnArchiveOpen(uint32_t open) {
    // Counted before anything can fail, so a caller owes one release whatever the result, even
    // when open is 0.
    ++s_dn.refCount;
    if (s_dn.archive || !open)
        return 1;
    char16_t path[PATH_CHARS];
    if (!ArchivePath(path, PATH_CHARS)) {
        LogMsg(LOG_ERROR, "Archive path unknown: no data folder and no program folder");
        return 0;
    }
    for (uint32_t attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        // No wait before the first try: ten failed tries sleep nine times, 4.5 seconds in all.
        if (attempt)
            s_dn.procs->sleepMs(OPEN_RETRY_MS);
        uint32_t error = 0;
        s_dn.archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, OnOpenProgress);
        if (s_dn.archive)
            break;
        LogMsg(LOG_ERROR, "Unable to open archive %S (error %u, attempt %u)", path, error,
               attempt + 1);
        // Checked after the first failure only. Without administrator rights the call gives up at
        // once, with a log line but no message to the user.
        if (!attempt && !s_dn.procs->isUserAdmin())
            return 0;
    }
    if (!s_dn.archive) {
        char text[1024];
        // The text is used as a format and must take exactly one wide string, the path.
        StrPrintf(text, sizeof(text), DnGetText(DN_TEXT_UNABLE_TO_OPEN_ARCHIVE), path);
        DnErrorShow(text);
        return 0;
    }
    // The archive keeps the permissions a new file gets: it is never opened to every user.
    FileSetDefaultArchive(s_dn.archive);
    return 1;
}

void DnArchiveRelease() {
    ASSERTMSG(s_dn.refCount, "s_archiveRefCount");
    // The count drops first, so the archive stays open while others hold it. With no archive there
    // is nothing left to close.
    if (--s_dn.refCount || !s_dn.archive)
        return;
    ArchiveSetAutoFlush(s_dn.archive, 1);
    HandleClose(s_dn.archive);
    s_dn.archive = nullptr;
}

void DnArchiveSetAutoFlush(uint32_t on) {
    ASSERTMSG(s_dn.archive, "s_archive");
    ASSERTMSG(s_dn.refCount, "s_archiveRefCount");
    ArchiveSetAutoFlush(s_dn.archive, on);
}

HArchive DnArchiveGet() {
    ASSERTMSG(s_dn.archive, "s_archiveInterface");
    ASSERTMSG(s_dn.refCount, "s_archiveRefCount");
    return s_dn.archive;
}

uint32_t DnArchiveInstallFromDisc() {
    // Zeroed so that the test below reads an empty path if the call writes nothing.
    char16_t disc[PATH_CHARS] = {};
    InstallGetCdPath(disc, PATH_CHARS);
    if (disc[0])
        LogMsg(LOG_INFO, "Installing from discs is not offered here; %S is left alone", disc);
    return 1;
}

namespace {
void RunErrorWindow(const char* text) {
    LogMsg(LOG_ERROR, "%s", text);
    if (!DnCanShowWindows())
        return;
    ErrorWindow window;
    DnAddStandardPage(&window);
    window.DlgAddControls(
        {DlgCreateFill(0, {32, 158, 480, 294}, 0xF0804040u),
         DlgCreateFrame(0, {32, 158, 480, 294}, 0xff000000u),
         DlgCreateText(0, {36, 162, 476, 290}, 0xffffffffu, 48, text),
         DlgCreateButton(DLG_COPY_DOWNLOAD, OK_ID, {388, 258, 468, 282}, 0xffd4d0c8u, 0xff000000u,
                         0, DnGetText(DN_TEXT_OK))});
    // Ends on the OK button or when the message pump returns false. The short sleep keeps the loop
    // from using a whole processor, and it goes through the table like the retry wait.
    while (!window.m_done && OsDialogPumpMessages(0))
        s_dn.procs->sleepMs(10);
}

} // namespace

// Going through the table lets a test collect the message instead of opening a window that waits
// for a click.
void DnErrorShow(const char* text) {
    s_dn.procs->errorShow(text);
}

// Only the pointer is kept, so the table must outlive its use; null brings the defaults back.
void DnArchiveSetProcsForTest(const DnArchiveProcs* procs) {
    s_dn.procs = procs ? procs : &DEFAULTS;
}

void DnArchiveSetPathForTest(const char16_t* path) {
    StrCopy(s_dn.pathOverride, path ? path : u"", PATH_CHARS);
}

uint32_t DnArchiveRefCountForTest() {
    return s_dn.refCount;
}
