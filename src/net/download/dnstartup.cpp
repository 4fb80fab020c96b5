/*
 * Brings the program and its archive up to date by polling. DownloadStart starts the file client
 * and calls DnStartupRun, whose loop asks the client for its state, moves through the phases,
 * updates a window if one can be shown, and sleeps briefly. A differing program image goes to
 * DnApplyPatch, otherwise the disc and start-up file phases follow. The window, the install flag
 * and the test settings live in s_start, which outlasts a run, so a window left up by a successful
 * run stays until DnSplashClose.
 */
#include "net/download/dnstartup.h"

#include "os/clock.h"
#include "os/dialog.h"
#include "os/install/install.h"
#include "os/install/patch.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "net/download/dnarchive.h"
#include "net/download/dninstall.h"
#include "net/download/dnpage.h"
#include "net/download/dntrack.h"
#include "net/download/download.h"

#include <time.h>
#include <vector>

namespace {

// Counts the terminator, so a path can have at most 259 characters.
constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t TEXT_THROTTLE_MS = 200;

// A current program goes from PROGRAM_ID through DISCS and FILES to DONE. A new image goes through
// PROGRAM_FILE to PATCH, which ends the run whether or not the image is accepted.
enum : uint32_t {
    PHASE_PROGRAM_ID = 0,
    PHASE_PROGRAM_FILE = 1,
    PHASE_PATCH = 2,
    PHASE_DISCS = 3,
    PHASE_FILES = 4,
    PHASE_DONE = 5,
    PHASE_FAILED = 6,
};

// The progress window.
class SplashWindow final : public DnSplashBase {
  public:
    // Returns 0 when the run should end. The first call builds the page and falls through to show
    // progress at once; a failure adds its box a single time, because the state then leaves
    // DN_SPLASH_PROGRESS.
    uint32_t Update(EFileCliState state, const FcProgress& progress) override {
        if (m_state == DN_SPLASH_NEW) {
            DnAddStandardPage(this);
            DlgAddControls(
                {DlgCreateText(DN_SPLASH_ID_TEXT, {28, 234, 484, 254}, DN_COLOR_LIGHT, 32,
                               DnGetText(DN_TEXT_CONNECTING)),
                 DlgCreateText(DN_SPLASH_ID_FILES, {28, 234, 484, 254}, DN_COLOR_LIGHT, 34, ""),
                 DlgCreatePercentBar(DN_SPLASH_ID_BAR, {28, 254, 484, 278}, DN_COLOR_GREY,
                                     DN_COLOR_LIGHT, 0)});
            Paint();
            m_state = DN_SPLASH_PROGRESS;
        }
        if (m_state == DN_SPLASH_PROGRESS) {
            ShowProgress(state, progress);
            // Relies on the order of EFileCliState: values above DONE are failures.
            if (state > FILECLI_STATE_DONE) {
                ASSERTMSG(state == FILECLI_STATE_CONNECT_FAILURE,
                          "state == FILECLI_STATE_CONNECT_FAILURE");
                DlgAddControls(
                    {DlgCreateFill(0, {20, 180, 492, 340}, 0xc0c02040u),
                     DlgCreateFrame(0, {20, 180, 492, 340}, 0xffc02040u),
                     DlgCreateText(0, {24, 184, 470, 334}, 0xffffffe0u, 48,
                                   DnGetText(DN_TEXT_UNABLE_TO_CONNECT)),
                     DlgCreateButton(DLG_COPY_DOWNLOAD, DN_SPLASH_ID_OK, {400, 308, 484, 332},
                                     0xe0e0e0c0u, 0x20202020u, DLG_CTRL_DEFAULT,
                                     DnGetText(DN_TEXT_OK))});
                m_state = DN_SPLASH_FAILURE;
            }
        }
        // OnCommand merely records the press; the next Update to reach this check turns it into
        // the end of the run.
        if (m_state == DN_SPLASH_DISMISSED)
            return 0;
        return uint32_t(OsDialogPumpMessages(0));
    }
    void OnCommand(uint32_t id) override {
        if (id == DN_SPLASH_ID_OK)
            m_state = DN_SPLASH_DISMISSED;
    }
    // Keeps a window that shows the failure box from letting a patch start behind it.
    bool IsReadyToPatch() const override { return m_state == DN_SPLASH_PROGRESS; }

  private:
    void ShowProgress(EFileCliState state, const FcProgress& progress) {
        const DnTrackStatus status = DnTrackGetStatus(state, progress);
        const uint32_t now = TimeGetMs();
        // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x50 is 96 ms, still
        // under 200. A status of 100 percent skips the wait, so the full bar is not held back. A
        // throttled change leaves the signature as it was and is shown by a later pass.
        if ((now - m_lastText < TEXT_THROTTLE_MS && status.percent != 100) ||
            status.signature == m_lastSignature)
            return;
        m_lastSignature = status.signature;
        m_lastText = now;
        DlgSetControlData(DN_SPLASH_ID_BAR, &status.percent, sizeof(status.percent));
        char phase[65], files[65];
        DnTrackFormat(status, phase, files);
        DlgSetControlText(DN_SPLASH_ID_TEXT, phase);
        DlgSetControlText(DN_SPLASH_ID_FILES, files);
        Paint();
    }

    uint32_t m_lastSignature = 0xFFFFFFFF;
    uint32_t m_lastText = 0;
};

// Static and so zero at first: no window, no hook and an empty path. It owns dlg, which DestroyDlg
// deletes.
struct StartupState {
    uint32_t install;
    DnSplashBase* dlg;
    char16_t programPath[PATH_CHARS];
    DnPassHook hook;
    void* hookContext;
};
StartupState s_start;

// An empty programPath means the running program's own file; a test can put another in its place.
bool ProgramPath(char16_t* path) {
    if (s_start.programPath[0]) {
        StrCopy(path, s_start.programPath, PATH_CHARS);
        return true;
    }
    return PathGetProgramFile(path, PATH_CHARS);
}

void SleepMs(uint32_t ms) {
    // The wait goes wholly into the nanoseconds, which must stay below one second, so ms must be
    // under 1000. Waking early on a signal does no harm, as the callers just poll again.
    const timespec t = {0, long(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

// Whether a new program file could be written beside this one. Tries ".tmp", then ".000" to
// ".099"; a denied write outside administrator rights ends the start-up (false).
bool WriteTest() {
    char16_t program[PATH_CHARS];
    // An unknown path does not block the start-up here; DnApplyPatch looks the path up again and
    // gives up if it is still missing.
    if (!ProgramPath(program))
        return true;
    // Makes 101 attempts: 0 is ".tmp", 1 is ".000" and 100 is ".099". The 8 spare characters in
    // the buffer leave room for these endings after a path of full length.
    for (uint32_t attempt = 0; attempt <= DN_WRITE_TEST_NAMES; ++attempt) {
        char16_t path[PATH_CHARS + 8];
        if (!attempt)
            StrPrintf(path, PATH_CHARS + 8, u"%s.tmp", program);
        else
            StrPrintf(path, PATH_CHARS + 8, u"%s.%03u", program, attempt - 1);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        if (file) {
            // The test file keeps the permissions a new file gets.
            HandleClose(file);
            return true;
        }
        // Other errors, and a denial met by an administrator, move on to the next name. If no name
        // works the run still goes on, and a failing patch reports itself later.
        if (error == FILE_ERROR_ACCESS && !InstallIsUserAdmin())
            return false;
    }
    LogMsg(LOG_ERROR, "No file can be written beside %S", program);
    return true;
}

// FcArchivePump, then the query; asked once more when the progress has moved past it.
template <typename Query>
EFileCliState Ask(Query query, FcProgress* progress, EFileCliState* progressState) {
    // The pump comes first so that the query sees fresh results. The client can advance between
    // the query and getProgress, which would pair an old state with newer progress. The query may
    // therefore run twice in a pass and must be a plain read, not a request that starts a task.
    DownloadFc().archivePump();
    EFileCliState state = query();
    *progressState = DownloadFc().getProgress(progress);
    if (*progressState > FILECLI_STATE_CONNECTED && state < FILECLI_STATE_DONE)
        state = query();
    return state;
}

void DestroyDlg() {
    delete s_start.dlg;
    // Clearing the pointer makes a second call harmless and lets the loop create a new window on a
    // later pass.
    s_start.dlg = nullptr;
}

} // namespace

// Reads the whole image from the archive, then either installs it into the chosen folder or
// replaces the running program's file. A result of 0 means this program is still the one in
// charge.
uint32_t DnApplyPatch(uint32_t programFileId, uint32_t patchArg) {
    HFile file = FileOpenById(programFileId, FILE_OPEN_READ, nullptr);
    if (!file) {
        LogMsg(LOG_ERROR, "The new program file %u is not in the archive", programFileId);
        return 0;
    }
    uint32_t bytes = 0;
    void* locked = FileLock(file, &bytes);
    // The copy lets the file be unlocked and closed before the patch begins.
    std::vector<uint8_t> image(static_cast<uint8_t*>(locked), static_cast<uint8_t*>(locked) + bytes);
    FileUnlock(file, locked);
    HandleClose(file);

    char16_t target[PATH_CHARS];
    if (!ProgramPath(target))
        return 0;
    // OsPatchRun and InstallApply write nothing that the patch verification refuses.
    if (s_start.install) {
        // An install keeps the program's file name: folder /opt/qv and program /tmp/setup/qv give
        // /opt/qv/qv. A result that would not fit is refused rather than cut short.
        char16_t installed[PATH_CHARS];
        if (!DnInstallTarget(DnInstallFolder(), target, installed, PATH_CHARS)) {
            LogMsg(LOG_ERROR, "No install folder that the program's path fits in");
            return 0;
        }
        return uint32_t(InstallApply(image.data(), image.size(), installed, patchArg != 0));
    }
    return OsPatchRun(image.data(), image.size(), target, patchArg != 0) ? 1 : 0;
}

// Returns 1 when the program may carry on, and 0 when it should stop: after a hand-over, a
// failure, a dismissed window or an allFiles run.
uint32_t DnStartupRun(uint32_t install, uint32_t allFiles, uint32_t checkArchive, uint32_t patchArg) {
    s_start.install = install;
    if (install && !InstallIsUserAdmin())
        return 0;
    // Only an install has a folder to go to.
    if (install)
        DnInstallFolderFetch();
    uint32_t phase = PHASE_PROGRAM_ID;
    uint32_t task = 0;
    uint32_t programFileId = 0;
    // Wider than the enum so that -1 can mean that no phase has reported yet. The first pass
    // starts in PHASE_PROGRAM_ID, which sets it before the assertion below.
    int64_t lastState = -1;
    for (;;) {
        FcProgress progress{};
        EFileCliState progressState = FILECLI_STATE_LOOKUP;
        EFileCliState state = FILECLI_STATE_LOOKUP;
        // The phases are separate tests in order, not an else chain, so one pass can cross
        // several. With a current program and finished tasks, the first pass runs from here to
        // PHASE_DONE.
        if (phase == PHASE_PROGRAM_ID) {
            state = Ask([&] { return DownloadFc().getProgramFileId(&programFileId); }, &progress,
                        &progressState);
            if (state >= FILECLI_STATE_CONNECT_FAILURE) {
                phase = PHASE_FAILED;
            } else if (state == FILECLI_STATE_DONE) {
                const uint32_t ours = DownloadConst().programFileId();
                // An unknown build id (0) never replaces the program.
                const bool same = !ours || programFileId == ours;
                // Tested before the download, so a program that cannot be replaced is not fetched
                // for nothing.
                if (!same && !WriteTest())
                    return 0;
                // An install fetches the program even when the ids match, since the image has to
                // be written to the chosen folder.
                phase = !install && same ? PHASE_DISCS : PHASE_PROGRAM_FILE;
            }
            lastState = state;
        }
        if (phase == PHASE_PROGRAM_FILE) {
            // Requested once, then polled under the same number. Going back to 0 at the end
            // matters because PHASE_FILES uses the same variable to tell whether it has asked yet.
            if (!task)
                task = DownloadFc().requestProgramFile();
            state = Ask([&] { return DownloadFc().getTaskState(task); }, &progress, &progressState);
            lastState = state;
            if (state >= FILECLI_STATE_CONNECT_FAILURE)
                phase = PHASE_FAILED, task = 0;
            else if (state == FILECLI_STATE_DONE)
                phase = PHASE_PATCH, task = 0;
        }
        if (phase == PHASE_DISCS) {
            if (checkArchive) {
                // The disc install runs to its end inside this call, so the progress window goes
                // first; the code below creates a new one afterwards.
                DestroyDlg();
                if (!DnArchiveInstallFromDisc())
                    return 0;
            }
            phase = PHASE_FILES;
        }
        if (phase == PHASE_FILES) {
            if (!task) {
                uint32_t count = 0;
                const uint32_t* ids = DownloadConst().manifestGet(0, &count);
                // Filling the whole archive needs a request even when the manifest is empty.
                task = count || allFiles
                           ? DownloadFc().request(ids, count, 2u | (allFiles ? uint32_t(FC_REQUEST_ALL) : 0u))
                           : 0;
            }
            // No start-up files to fetch: the task is done at once.
            state = task ? Ask([&] { return DownloadFc().getTaskState(task); }, &progress,
                               &progressState)
                         : FILECLI_STATE_DONE;
            lastState = state;
            if (state >= FILECLI_STATE_CONNECT_FAILURE)
                phase = PHASE_FAILED, task = 0;
            else if (state == FILECLI_STATE_DONE)
                phase = PHASE_DONE, task = 0;
        }
        // These phases can be reached after the last progress reading, and on later passes no
        // query runs at all. Without this the window would be given the initial LOOKUP value.
        if (phase == PHASE_PATCH || phase == PHASE_DONE || phase == PHASE_FAILED)
            progressState = DownloadFc().getProgress(&progress);

        ASSERTMSG(lastState != -1, "state != (EFileCliState)-1");
        if (!s_start.dlg && DnCanShowWindows())
            s_start.dlg = install ? DnInstallWindowCreate() : new SplashWindow;
        if (s_start.dlg) {
            // A failed phase shows the failure page even when the progress says otherwise.
            const EFileCliState shown =
                phase == PHASE_FAILED ? FILECLI_STATE_CONNECT_FAILURE : progressState;
            // Called before Update, so the hook sees the state in which the pass begins and can
            // press buttons that Update then acts on.
            if (s_start.hook)
                s_start.hook(s_start.dlg, s_start.dlg->State(), s_start.hookContext);
            // A failed run with a window also ends here: the loop keeps passing in PHASE_FAILED
            // until the window is dismissed.
            if (!s_start.dlg->Update(shown, progress)) {
                DestroyDlg();
                return 0;
            }
        } else if (phase == PHASE_FAILED) {
            // Nobody to dismiss a window: the failure is in the log.
            LogMsg(LOG_ERROR, "%s", DnGetText(DN_TEXT_UNABLE_TO_CONNECT));
            return 0;
        }
        // The install window may still be on its folder pages when the image is ready, so the
        // phase waits over as many passes as that takes.
        if (phase == PHASE_PATCH && (!s_start.dlg || s_start.dlg->IsReadyToPatch())) {
            const uint32_t handedOver = DnApplyPatch(programFileId, patchArg);
            if (handedOver)
                return 0;
            if (install && s_start.dlg) {
                // The install window says so and waits to be dismissed.
                s_start.dlg->ShowInstallFailed();
                phase = PHASE_FAILED;
                SleepMs(10);
                // Skips the sleep at the end of the loop, hence the one just before.
                continue;
            }
            // The new image was refused or could not be written: say so and stop here rather
            // than run an out-of-date program or quit without a word.
            LogMsg(LOG_ERROR, "The new program image was not installed");
            DestroyDlg();
            DnErrorShow(DnGetText(DN_TEXT_UNABLE_TO_INSTALL));
            return 0;
        }
        // The window is painted a last time and left up for DnSplashClose to remove, so the screen
        // is not bare in between.
        if (phase == PHASE_DONE) {
            if (s_start.dlg)
                s_start.dlg->Paint();
            return allFiles ? 0 : 1;
        }
        SleepMs(10);
    }
}

void DnSplashClose() {
    DestroyDlg();
}

// A result of 1 lets the caller go on, also when downloads are disabled or there is nothing to
// check. The file client must be started before DnStartupRun, which polls it from its first pass.
uint32_t DownloadStart(uint32_t install, uint32_t allFiles, uint32_t checkArchive, uint32_t patchArg,
                       uint32_t hostFlags) {
    ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    if (!DownloadIsEnabled())
        return 1;
    // Without this build's program file id and a start-up manifest (the constant tables are
    // not installed) there is nothing to check or fetch, and no one to ask for content: the
    // file client is not started.
    uint32_t count = 0;
    DownloadConst().manifestGet(0, &count);
    if (!count && !DownloadConst().programFileId()) {
        LogMsg(LOG_INFO, "Start-up download: no program id and no start-up files; file client "
                         "not started");
        return 1;
    }
    DownloadFcStart(DnArchiveGet(), hostFlags);
    // The file client's timers and connection live on this context: they stop as it closes
    // (after the file client's own close work), so that the context can end.
    EventRegisterHandler(EVENT_CLOSE, [](const EventHdr*, const void*) { DownloadFcStop(); }, 0);
    DownloadFlushBatch();
    DownloadSetMode(0);
    return DnStartupRun(install, allFiles, checkArchive, patchArg) ? 1 : 0;
}

void DnStartupSetProgramPathForTest(const char16_t* path) {
    // Null stores an empty path, which puts ProgramPath back on the program's own file.
    StrCopy(s_start.programPath, path ? path : u"", PATH_CHARS);
}

void DnStartupSetPassHookForTest(DnPassHook hook, void* context) {
    s_start.hook = hook;
    s_start.hookContext = context;
}
