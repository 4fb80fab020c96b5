/*
 * Opens and shares the program's data archive and fills it from a set of discs. Holders are
 * counted in s_dn: DnArchiveOpen adds one and opens the file when asked to, and the
 * DnArchiveRelease that drops the last one closes it. DnArchiveInstallFromDisc needs the archive
 * open already; it copies disc after disc into it, while a progress callback updates the
 * installing window and a prompt takes over that window when a disc is missing. Sleeping,
 * prompting, error display and install records go through a replaceable table of functions. The
 * state has no lock, and long work pumps window messages from inside its callbacks.
 */
#include "net/download/dnarchive.h"

#include "os/clock.h"
#include "os/dialog.h"
#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"
#include "base/util/profile.h"
#include "net/download/dnpage.h"

#include <time.h>

namespace {

// Ten attempts with a pause before each but the first make nine pauses, 4.5 seconds in all on top
// of the time the opens take.
constexpr uint32_t OPEN_ATTEMPTS = 10;
constexpr uint32_t OPEN_RETRY_MS = 500;
constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t BAR_ID = 1;
// Shares its value with BAR_ID without a clash, because the bar is only in the check window and
// the button only in an ErrorWindow.
constexpr uint32_t OK_ID = 1;
constexpr uint32_t PERCENT_ID = 2;
constexpr uint32_t COPY_UPDATE_MS = 500;
// Numbers handed to DnGetText. The text for TEXT_INSERT_DISC is used as a format string that
// receives the disc number.
enum : uint32_t {
    TEXT_INSTALLING = 24,
    TEXT_INSERT_DISC = 25,
    TEXT_VIRUS_SCANNER = 26,
};

void SleepMs(uint32_t ms) {
    // Split because the nanosecond part must stay below one second: 1500 ms becomes 1 s and
    // 500,000,000 ns. A sleep broken by a signal is not resumed.
    const timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Declared ahead because DEFAULTS needs their addresses and s_dn needs DEFAULTS, while their
// bodies use s_dn.
void RunErrorWindow(const char* text);
bool RunDiscPrompt(uint32_t disc);
void RecordedDiscPath(char16_t* out, unsigned chars) {
    InstallGetCdPath(out, chars);
}
const DnArchiveProcs DEFAULTS = {
    .sleepMs = SleepMs,
    .isUserAdmin = InstallIsUserAdmin,
    .errorShow = RunErrorWindow,
    .discPrompt = RunDiscPrompt,
    .discPath = RecordedDiscPath,
    .writeChapter = InstallWriteChapter,
};

struct DnArchiveState {
    HArchive archive;
    // Counts calls of DnArchiveOpen, including those that did not ask for the file to be opened,
    // so it can be above zero while archive is null.
    uint32_t refCount;
    DnDialog* checkWindow;
    const DnArchiveProcs* procs;
    // An empty string means no override.
    char16_t pathOverride[PATH_CHARS];
    DnDialog* installWindow; // while the data archive is installed from discs
    uint32_t lastCopyUpdate;
};
DnArchiveState s_dn = {nullptr, 0, nullptr, &DEFAULTS, {}, nullptr, 0};

// The archive lives in the user's data folder (a program's own folder is shared by every
// user and often not writable), else beside the program.
bool ArchivePath(char16_t* path, unsigned chars) {
    if (s_dn.pathOverride[0]) {
        StrCopy(path, s_dn.pathOverride, chars);
        return true;
    }
    unsigned folder = PathGetUserFolder(PATH_FOLDER_DATA, path, chars);
    if (!folder && PathGetProgramFile(path, chars)) {
        // Leaves folder just past the last slash, so the program's file name gets overwritten:
        // "/opt/game/run" gives 10, the length of "/opt/game/".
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
    // The window is made at the first unfinished report, so a check that reports only its end
    // never shows one.
    if (done != total && !s_dn.checkWindow && DnCanShowWindows()) {
        s_dn.checkWindow = new DnDialog;
        DnAddStandardPage(s_dn.checkWindow);
        s_dn.checkWindow->DlgAddControls(
            {DlgCreateText(0, {80, 298, 404, 326}, DN_COLOR_GREY, 256,
                           DnGetText(DN_TEXT_REPAIRING)),
             DlgCreateValueBar(BAR_ID, {80, 330, 404, 334}, DN_COLOR_GREY, 0)});
    }
    if (!s_dn.checkWindow)
        return;
    // The product is taken in 64 bits because done times the bar's maximum may not fit in 32. A
    // total of zero shows a full bar instead of dividing by it.
    const uint32_t value =
        done == total || !total ? DLG_VALUE_BAR_MAX : uint32_t(uint64_t(done) * DLG_VALUE_BAR_MAX / total);
    s_dn.checkWindow->DlgSetControlData(BAR_ID, &value, sizeof(value));
    s_dn.checkWindow->Paint();
    // The archive open is still running on this thread, so the window gets its messages only here.
    // The result is ignored: closing the window does not stop the check.
    OsDialogPumpMessages(0);
    if (done == total) {
        delete s_dn.checkWindow;
        s_dn.checkWindow = nullptr;
    }
}

// The error window, the disc prompt and the installing window: OK, or a disc arriving, ends
// the wait.
class ErrorWindow final : public DnDialog {
  public:
    // Only raises a flag. The loops in RunErrorWindow and RunDiscPrompt look at it after each pump
    // and do the leaving themselves.
    void OnCommand(uint32_t id) override {
        if (id == OK_ID)
            m_done = true;
    }
    void OnDeviceArrival() override { m_arrived = true; }
    bool m_done = false;
    bool m_arrived = false;
};

// Clears the window first, so it serves both the first showing and the return from a disc prompt.
// The bar starts at 0 again until the next copy report.
void ShowInstallingPage(DlgBase* window) {
    window->DlgClearControls();
    DnAddStandardPage(window);
    window->DlgAddControls(
        {DlgCreateText(0, {28, 234, 484, 254}, DN_COLOR_LIGHT, 32, DnGetText(TEXT_INSTALLING)),
         DlgCreatePercentBar(PERCENT_ID, {28, 254, 484, 278}, DN_COLOR_GREY, DN_COLOR_LIGHT, 0),
         DlgCreateText(0, {56, 310, 484, 350}, DN_COLOR_LIGHT, 48, DnGetText(TEXT_VIRUS_SCANNER))});
    window->Paint();
}

} // namespace

// With open at zero this only takes a reference and returns 1, whether or not the archive is open.
uint32_t DnArchiveOpen(uint32_t open) {
    ++s_dn.refCount;
    if (s_dn.archive || !open)
        return 1;
    char16_t path[PATH_CHARS];
    if (!ArchivePath(path, PATH_CHARS)) {
        LogMsg(LOG_ERROR, "Archive path unknown: no data folder and no program folder");
        return 0;
    }
    for (uint32_t attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (attempt)
            s_dn.procs->sleepMs(OPEN_RETRY_MS);
        uint32_t error = 0;
        s_dn.archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, OnOpenProgress);
        if (s_dn.archive)
            break;
        LogMsg(LOG_ERROR, "Unable to open archive %S (error %u, attempt %u)", path, error,
               attempt + 1);
        // Without administrator rights the first failure is final, and no error window is shown.
        // Otherwise the remaining attempts follow.
        if (!attempt && !s_dn.procs->isUserAdmin())
            return 0;
    }
    if (!s_dn.archive) {
        char text[1024];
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
    if (--s_dn.refCount || !s_dn.archive)
        return;
    // Undoes a DnArchiveSetAutoFlush(0) that a caller may have left in force before the handle is
    // closed.
    ArchiveSetAutoFlush(s_dn.archive, 1);
    HandleClose(s_dn.archive);
    s_dn.archive = nullptr;
}

void DnArchiveSetAutoFlush(uint32_t on) {
    ASSERTMSG(s_dn.archive, "s_archive");
    ASSERTMSG(s_dn.refCount, "s_archiveRefCount");
    ArchiveSetAutoFlush(s_dn.archive, on);
}

bool DnArchiveIsOpen() {
    return s_dn.archive && s_dn.refCount;
}

// The handle stays owned by s_dn: callers must not close it, and it is good only until the last
// release.
HArchive DnArchiveGet() {
    ASSERTMSG(s_dn.archive, "s_archiveInterface");
    ASSERTMSG(s_dn.refCount, "s_archiveRefCount");
    return s_dn.archive;
}

namespace {

// Describes the set as a whole. It is filled from the first disc description that can be read and
// then kept, so that later discs are compared with it.
struct DiscSet {
    uint64_t totalBytes;
    uint32_t discs;
    uint32_t chapter;
    bool known;
};

// Reads the disc's description; false while it cannot be read.
bool ReadDiscIni(const char16_t* discPath, uint32_t* disc, uint64_t* bytes, DiscSet* set,
                 uint32_t* chapter) {
    char16_t path[PATH_CHARS];
    // The description sits one folder above the data: for "/cd/data" this is
    // "/cd/data/../CDROM.ini".
    StrPrintf(path, PATH_CHARS, u"%s/../CDROM.ini", discPath);
    HProfile ini = ProfileCreate();
    const bool read = ProfileAddFile(ini, path);
    if (read) {
        *bytes = ProfileGetUnsigned(ini, u"CDROM", u"Bytes", 1, 0);
        *disc = ProfileGetUnsigned(ini, u"CDROM", u"Disc", 1, 0);
        *chapter = ProfileGetUnsigned(ini, u"CDROM", u"Chapter", 0, 0);
        // The last argument picks a value within the key: 0 is this disc's own, 1 the one for the
        // whole set.
        if (!set->known) {
            set->totalBytes = ProfileGetUnsigned(ini, u"CDROM", u"Bytes", 1, 1);
            set->discs = ProfileGetUnsigned(ini, u"CDROM", u"Disc", 1, 1);
            set->chapter = *chapter;
            set->known = true;
        }
    }
    HandleClose(ini);
    return read;
}

struct CopyProgress {
    uint64_t discBytes;
    uint64_t sectionStart;
    uint64_t setBytes;
};

// Shows how far the copy got (a disc's end always shows) and lets the window breathe; a
// closed window stops the copy.
uint32_t OnCopyProgress(void* value, uint64_t done, uint64_t total) {
    const auto* p = static_cast<const CopyProgress*>(value);
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond counter wraps around.
    if (now - s_dn.lastCopyUpdate >= COPY_UPDATE_MS || done == total) {
        s_dn.lastCopyUpdate = now;
        // The disc's own fraction is scaled to its share of the set and added to the discs before
        // it. Halfway through a 600 byte disc that starts at 600 of 1200, this is (0.5 * 600 /
        // 1200 + 600 / 1200) * 100 = 75. InstallFromDiscs has already ruled out a setBytes of
        // zero.
        const float percent = ((total ? float(done) / float(total) : 1.0f) * float(p->discBytes) /
                                   float(p->setBytes) +
                               float(p->sectionStart) / float(p->setBytes)) *
                              100.0f;
        const uint32_t shown = percent > 100.0f ? 100u : uint32_t(percent);
        LogMsg(LOG_DEBUG, "Installing data archive: %u%%", shown);
        if (s_dn.installWindow) {
            s_dn.installWindow->DlgSetControlData(PERCENT_ID, &shown, sizeof shown);
            s_dn.installWindow->Paint();
        }
    }
    if (!s_dn.installWindow)
        return 1;
    return OsDialogPumpMessages(0) ? 1 : 0;
}

uint32_t InstallFromDiscs(const char16_t* disc);

} // namespace

uint32_t DnArchiveInstallFromDisc() {
    char16_t disc[PATH_CHARS] = {};
    s_dn.procs->discPath(disc, PATH_CHARS);
    // No recorded disc path means there is nothing to install, which counts as success.
    if (!disc[0])
        return 1;
    ASSERTMSG(s_dn.archive, "s_archive");
    if (DnCanShowWindows()) {
        // Must be an ErrorWindow, since RunDiscPrompt casts the pointer back to that type.
        s_dn.installWindow = new ErrorWindow;
        ShowInstallingPage(s_dn.installWindow);
    }
    // Set back by a full interval so that the first progress report is shown at once.
    s_dn.lastCopyUpdate = TimeGetMs() - COPY_UPDATE_MS;
    const uint32_t result = InstallFromDiscs(disc);
    delete s_dn.installWindow;
    // OnCopyProgress and RunDiscPrompt take a null pointer to mean that there is no window, so it
    // must not outlive the delete.
    s_dn.installWindow = nullptr;
    return result;
}

namespace {
uint32_t InstallFromDiscs(const char16_t* disc) {
    DiscSet set{};
    uint64_t sectionStart = 0;
    for (uint32_t i = 1;; ++i) {
        uint32_t number = 0, chapter = 0;
        uint64_t bytes = 0;
        // The right disc of the right set, asked for until it is there or the user gives up.
        while (!ReadDiscIni(disc, &number, &bytes, &set, &chapter) || number != i ||
               chapter != set.chapter) {
            if (!s_dn.procs->discPrompt(i))
                return 0;
        }
        char16_t path[PATH_CHARS];
        // The first disc's archive has no number in its name, later ones do: for a code "Ab" they
        // are "Ab.dat", "Ab2.dat", "Ab3.dat".
        if (i > 1)
            StrPrintf(path, PATH_CHARS, u"%s/%s%u.dat", disc, PropGetProductCode(), i);
        else
            StrPrintf(path, PATH_CHARS, u"%s/%s.dat", disc, PropGetProductCode());
        HArchive source = nullptr;
        while (!(source = ArchiveOpen(path, FILE_OPEN_READ, nullptr, nullptr))) {
            if (!s_dn.procs->discPrompt(i))
                return 0;
        }
        // Also catches a set size of zero, since the first disc starts at 0. With a total of 1000
        // and a first disc claiming all 1000, the second disc is refused here.
        if (!(sectionStart < set.totalBytes)) {
            // A description that does not add up is bad data from the disc, not a crash.
            LogMsg(LOG_ERROR, "Disc %u of %u starts past the set's %llu bytes", i, set.discs,
                   static_cast<unsigned long long>(set.totalBytes));
            HandleClose(source);
            return 0;
        }
        auto* from = static_cast<CExeArchive*>(FileGetImpl(source));
        auto* to = static_cast<CExeArchive*>(FileGetImpl(s_dn.archive));
        CArray<ArchiveFileRecord> files;
        ExeArchiveGetFiles(from, &files);
        CopyProgress progress = {bytes, sectionStart, set.totalBytes};
        bool cancelled = false;
        ExeArchiveCopyFiles(from, to, &files, OnCopyProgress, &progress, &cancelled);
        // Closed before cancelled is looked at, so that both outcomes release the disc's archive.
        HandleClose(source);
        if (cancelled)
            return 0;
        if (i >= set.discs) {
            // Recorded only after the last disc, so an install that is given up midway does not
            // write the chapter.
            s_dn.procs->writeChapter(set.chapter);
            return 1;
        }
        sectionStart += bytes;
    }
}
} // namespace

namespace {
void RunErrorWindow(const char* text) {
    // Logged first, so the message is kept even when no window can be shown. It goes through "%s"
    // because it may itself hold percent signs.
    LogMsg(LOG_ERROR, "%s", text);
    if (!DnCanShowWindows())
        return;
    ErrorWindow window;
    DnAddStandardPage(&window);
    window.DlgAddControls(
        {DlgCreateFill(0, {32, 158, 480, 294}, DN_COLOR_ERROR_FILL),
         DlgCreateFrame(0, {32, 158, 480, 294}, DN_COLOR_BLACK),
         DlgCreateText(0, {36, 162, 476, 290}, DN_COLOR_WHITE, 48, text),
         DlgCreateButton(DLG_COPY_DOWNLOAD, OK_ID, {388, 258, 468, 282}, DN_COLOR_FACE,
                         DN_COLOR_BLACK, 0, DnGetText(DN_TEXT_OK))});
    while (!window.m_done && OsDialogPumpMessages(0))
        s_dn.procs->sleepMs(10);
}

} // namespace

namespace {
// The installing window asks for the disc in place of its page; OK or an arriving disc looks
// again, a closed window gives up. Without a window the disc cannot be asked for.
bool RunDiscPrompt(uint32_t disc) {
    char text[64];
    StrPrintf(text, sizeof text, DnGetText(TEXT_INSERT_DISC), disc);
    LogMsg(LOG_INFO, "%s", text);
    auto* window = static_cast<ErrorWindow*>(s_dn.installWindow);
    // With no window this answers as if the user had given up, which ends the install instead of
    // asking forever.
    if (!window)
        return false;
    window->DlgClearControls();
    DnAddStandardPage(window);
    // The strip goes under the prompt so that the text and the button stay visible.
    window->DlgAddControls(
        {DnCreateStripes({0, 230, 512, 360}),
         DlgCreateText(0, {28, 250, 484, 300}, DN_COLOR_LIGHT, 272, text),
         DlgCreateButton(DLG_COPY_DOWNLOAD, OK_ID, {350, 308, 484, 332}, DN_COLOR_GREY,
                         DN_COLOR_LIGHT, DLG_CTRL_DEFAULT, DnGetText(DN_TEXT_OK))});
    window->Paint();
    // The window is reused for every prompt, so a press or arrival from an earlier one would
    // otherwise end this wait at once.
    window->m_done = window->m_arrived = false;
    while (!window->m_done && !window->m_arrived) {
        if (!OsDialogPumpMessages(0))
            return false;
        s_dn.procs->sleepMs(10);
    }
    // Brings the percent bar back, which OnCopyProgress writes to by its id.
    ShowInstallingPage(window);
    return true;
}
} // namespace

void DnErrorShow(const char* text) {
    s_dn.procs->errorShow(text);
}

void DnArchiveSetProcsForTest(const DnArchiveProcs* procs) {
    // Only the pointer is kept, so a test's table must live until it is replaced. Null brings the
    // defaults back.
    s_dn.procs = procs ? procs : &DEFAULTS;
}

void DnArchiveSetPathForTest(const char16_t* path) {
    // Null and an empty string both end the override, because ArchivePath looks only at the first
    // character.
    StrCopy(s_dn.pathOverride, path ? path : u"", PATH_CHARS);
}

DlgBase* DnArchiveInstallWindowForTest() {
    return s_dn.installWindow;
}

uint32_t DnArchiveRefCountForTest() {
    return s_dn.refCount;
}
