/*
 * Runs the install window as a state machine and the location dialog as a blocking loop. Each
 * Update call shows or advances the page for m_state and then pumps messages; commands change
 * m_state, and a later pass acts on it. The usual path is connecting, the folder page when no path
 * is recorded, checking, then downloading, which is the state that counts as ready to patch. The
 * window and the folder functions share s_folder, so it has to be fetched before a page shows or
 * checks it. Outside services are reached through s_procs.
 */
#include "net/download/dninstall.h"

#include "os/clock.h"
#include "os/dialog.h"
#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/str.h"
#include "net/download/dntrack.h"

namespace dninstall {

constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t CONNECTED_HOLD_MS = 750;
constexpr uint32_t SWEEP_MS = 500;
constexpr uint32_t SWEEP_ID = 1;
constexpr DlgRect EMBLEM_RECT = {415, 292, 495, 356};

enum : uint32_t {
    TEXT_CHANGE = 12,
    TEXT_CONNECTING_DOTS = 15,
    TEXT_DOWNLOADING_DOTS = 16,
};

int CheckFolder(unsigned chars, char16_t* path) {
    return InstallCheckFolder(0, chars, path);
}
const DnInstallProcs DEFAULTS = {
    .now = TimeGetMs,
    .getFolder = InstallGetFolder,
    .getPath = InstallGetPath,
    .checkFolder = CheckFolder,
    .browseFolder = InstallBrowseFolder,
    .pump = OsDialogPumpMessages,
};
// Held by pointer, not copied: a table set by a test must outlive its use and fill each entry that
// gets called, as no call checks for null.
const DnInstallProcs* s_procs = &DEFAULTS;
// Empty until DnInstallFolderFetch runs. Browsing replaces it, and the folder check receives it
// writable.
char16_t s_folder[PATH_CHARS];
DlgBase* s_location;

// The dialogs draw 8-bit text: a path keeps what fits, the rest shows as '?'.
void Narrow(const char16_t* text, char* out, unsigned bytes) {
    unsigned n = 0;
    for (; text[n] && n + 1 < bytes; ++n)
        out[n] = text[n] < 0x100 ? char(text[n]) : '?';
    out[n] = 0;
}

// Makes a new control per call, since each page is built from its own controls.
DlgControl* Emblem() {
    return DlgCreatePicture(0, EMBLEM_RECT, DnGetPicture(DN_PICTURE_EMBLEM));
}

class InstallWindow final : public DnSplashBase {
  public:
    uint32_t Update(EFileCliState state, const FcProgress& progress) override {
        // No else here: a new window shows the connecting page and handles that state in the same
        // pass.
        if (m_state == DN_INSTALL_NEW)
            ShowConnecting();
        if (m_state == DN_INSTALL_CONNECTING) {
            // Tested before the connected state, so a failure never reaches Animate.
            if (state >= FILECLI_STATE_CONNECT_FAILURE) {
                ShowFailed(DN_INSTALL_CONNECT_FAILED);
            } else if (Animate(state >= FILECLI_STATE_CONNECTED)) {
                // The result of getPath is ignored; a buffer left at zero reads as "no path
                // recorded". The recorded path only decides whether the folder page is skipped:
                // the folder checked next is s_folder.
                char16_t recorded[PATH_CHARS] = {};
                s_procs->getPath(PATH_CHARS, recorded);
                if (recorded[0])
                    ShowDownloading();
                else
                    ShowFolder();
            }
        } else if (m_state == DN_INSTALL_CHECKING) {
            // The checking page is already the downloading page.
            if (s_procs->checkFolder(PATH_CHARS, s_folder)) {
                m_state = DN_INSTALL_DOWNLOADING;
            } else {
                // A refused folder brings the user back to the folder page. OK there leads through
                // checking again, so no folder reaches the downloading state unchecked.
                ShowFolder();
            }
        } else if (m_state == DN_INSTALL_DOWNLOADING) {
            // The client state is not looked at during the folder page or the check, so a failure
            // from that time shows up here.
            if (state >= FILECLI_STATE_CONNECT_FAILURE)
                ShowFailed(DN_INSTALL_CONNECT_FAILED);
            else
                ShowStep(DnTrackGetStatus(state, progress).step);
        } else if (m_state == DN_INSTALL_DISMISSED) {
            // The two failed states have no branch in this chain: their page stays, whatever the
            // client reports, until it is dismissed or the pump returns 0.
            return 0;
        }
        // Only the folder page has nothing to show until the user acts.
        return uint32_t(s_procs->pump(m_state == DN_INSTALL_FOLDER));
    }
    bool IsReadyToPatch() const override { return m_state == DN_INSTALL_DOWNLOADING; }
    void ShowInstallFailed() override { ShowFailed(DN_INSTALL_FAILED); }

    void OnCommand(uint32_t id) override {
        if (id == DN_INSTALL_CMD_CHANGE) {
            // Browsing works on a copy, so a cancelled choice leaves s_folder as it was.
            char16_t chosen[PATH_CHARS];
            StrCopy(chosen, s_folder, PATH_CHARS);
            if (s_procs->browseFolder(PATH_CHARS, chosen)) {
                StrCopy(s_folder, chosen, PATH_CHARS);
                ShowFolder();
            }
        } else if (id == DN_INSTALL_CMD_OK) {
            // Only enters the checking state; the folder check waits for the next Update, after
            // this page has been painted.
            ShowDownloading();
        } else if (id == DN_INSTALL_CMD_DISMISS) {
            m_state = DN_INSTALL_DISMISSED;
        }
    }

  private:
    // Replaces the whole page. The new controls already exist when the old ones are cleared,
    // because arguments are evaluated before the call; clearing must still come before adding, or
    // it would remove the new page too.
    void Page(uint32_t state, std::initializer_list<DlgControl*> controls) {
        DlgClearControls();
        DnAddStandardPage(this);
        DlgAddControls(controls);
        m_state = state;
        Paint();
    }
    void ShowConnecting() {
        m_lastStep = 0;
        // Makes the next Animate call take a new start time and add the sweep again when its turn
        // comes.
        m_animating = m_sweeping = false;
        Page(DN_INSTALL_CONNECTING,
             {DlgCreateText(0, {60, 298, 502, 326}, DN_COLOR_GREY, 256,
                            DnGetText(TEXT_CONNECTING_DOTS)),
              DlgCreateValueBar(DN_INSTALL_ID_BAR, {80, 330, 404, 334}, DN_COLOR_GREY, 0)});
    }
    void ShowFolder() {
        char folder[PATH_CHARS * 3];
        Narrow(s_folder, folder, sizeof folder);
        Page(DN_INSTALL_FOLDER,
             {Emblem(),
              DlgCreatePictureMask(0, {0, 214, 512, 298}, DnGetPicture(DN_PICTURE_BANNER)),
              DlgCreateFill(0, {15, 230, 404, 254}, DN_COLOR_FACE),
              DlgCreateFrame(0, {15, 230, 404, 254}, DN_COLOR_EDGE),
              DlgCreatePicture(0, {22, 234, 38, 252}, DnGetPicture(DN_PICTURE_ICON)),
              DlgCreateText(0, {42, 234, 402, 252}, DN_COLOR_BLACK, 0, folder),
              DlgCreateButton(DLG_COPY_DOWNLOAD, DN_INSTALL_CMD_OK, {417, 258, 496, 282},
                              DN_COLOR_FACE, DN_COLOR_BLACK, DLG_CTRL_DEFAULT,
                              DnGetText(DN_TEXT_OK)),
              DlgCreateButton(DLG_COPY_DOWNLOAD, DN_INSTALL_CMD_CHANGE, {417, 230, 496, 254},
                              DN_COLOR_FACE, DN_COLOR_BLACK, 0, DnGetText(TEXT_CHANGE))});
    }
    void ShowDownloading() {
        // The connecting bar ended at DLG_VALUE_BAR_MAX. The new page has a new bar, so the
        // remembered step must not suppress its first update.
        m_lastStep = 0;
        Page(DN_INSTALL_CHECKING,
             {Emblem(),
              DlgCreateText(0, {60, 298, 502, 326}, DN_COLOR_GREY, 256,
                            DnGetText(TEXT_DOWNLOADING_DOTS)),
              DlgCreateValueBar(DN_INSTALL_ID_BAR, {80, 330, 404, 334}, DN_COLOR_GREY, 0)});
    }
    void ShowFailed(uint32_t state) {
        const uint32_t text =
            state == DN_INSTALL_FAILED ? DN_TEXT_UNABLE_TO_INSTALL : DN_TEXT_UNABLE_TO_CONNECT;
        // Built once and handed to exactly one of the two Page calls below.
        DlgControl* failure[] = {
            DlgCreateFill(0, {32, 158, 480, 294}, DN_COLOR_ERROR_FILL),
            DlgCreateFrame(0, {32, 158, 480, 294}, DN_COLOR_BLACK),
            DlgCreateText(0, {36, 162, 458, 290}, DN_COLOR_WHITE, 48, DnGetText(text)),
            DlgCreateButton(DLG_COPY_DOWNLOAD, DN_INSTALL_CMD_DISMISS, {388, 258, 468, 282},
                            DN_COLOR_FACE, DN_COLOR_BLACK, 0, DnGetText(DN_TEXT_OK))};
        if (state == DN_INSTALL_FAILED)
            Page(state, {Emblem(), failure[0], failure[1], failure[2], failure[3]});
        else
            Page(state, {failure[0], failure[1], failure[2], failure[3]});
    }
    void ShowStep(uint32_t step) {
        // An unchanged step neither updates the bar nor repaints.
        if (step == m_lastStep)
            return;
        m_lastStep = step;
        DlgSetControlData(DN_INSTALL_ID_BAR, &step, sizeof step);
        Paint();
    }
    // The bar creeps while the file server is sought; once it answered for a moment a light
    // sweeps over the emblem and the animation is done.
    bool Animate(bool connected) {
        const uint32_t now = s_procs->now();
        if (!m_animating) {
            m_animating = true;
            m_animationStart = now;
        }
        bool done = false;
        uint32_t step;
        // The hold counts from the start of the animation, not from the connection: connected
        // after 200 ms, the bar creeps on until 750 ms; connected after 5 s, the sweep starts at
        // once.
        if (!connected || now - m_animationStart < CONNECTED_HOLD_MS) {
            step = DnInstallAnimationStep(now - m_animationStart);
        } else {
            // Runs once per connecting page, or every pass would stack another emblem and sweep.
            // The connecting page itself has no emblem, so it is added here beneath the light.
            if (!m_sweeping) {
                m_sweeping = true;
                m_sweepStart = now;
                DlgAddControls({Emblem(), DlgCreateSweep(SWEEP_ID, EMBLEM_RECT, DN_COLOR_LIGHT,
                                                         DN_COLOR_EDGE, 0xff6a6a6au, 0)});
            }
            // Half the elapsed time: 0 on the first pass, 250 when SWEEP_MS is reached. Unsigned
            // subtraction stays right when the clock wraps.
            const uint32_t position = (now - m_sweepStart) / 2;
            DlgSetControlData(SWEEP_ID, &position, sizeof position);
            step = DLG_VALUE_BAR_MAX;
            // ShowStep below does nothing once the bar is full, so the moving sweep needs its own
            // repaint.
            Paint();
            done = now - m_sweepStart >= SWEEP_MS;
        }
        ShowStep(step);
        return done;
    }

    uint32_t m_lastStep = 0;
    bool m_animating = false;
    bool m_sweeping = false;
    uint32_t m_animationStart = 0;
    uint32_t m_sweepStart = 0;
};

// Turns link ids 1, 2 and 3 into results 0, 1 and 2 and ignores other ids; -1 means nothing chosen
// yet, which keeps the loop in DownloadRunSplash running.
class LocationDialog final : public DnDialog {
  public:
    void OnCommand(uint32_t id) override {
        if (id >= 1 && id <= 3)
            m_result = int32_t(id) - 1;
    }
    int32_t m_result = -1;
};

} // namespace dninstall
using namespace dninstall;

DnSplashBase::DnSplashBase() {
    DnTrackStart(0, 0);
}

DnSplashBase::~DnSplashBase() {
    DnTrackStop();
}

// The caller owns the window and must delete it, which also stops progress tracking.
DnSplashBase* DnInstallWindowCreate() {
    return new InstallWindow;
}

uint32_t DnInstallAnimationStep(uint32_t elapsedMs) {
    // 64-bit: a search that lasts longer than 17 minutes keeps a full bar.
    uint64_t e = elapsedMs;
    // The price of one step in 1/4096 ms, growing by about a thousandth per step. At 1 ms elapsed,
    // 32 steps cost less than a whole millisecond and subtract 0, the next subtracts 1, and the
    // result is 33.
    uint64_t cost = 4000;
    uint32_t step = 0;
    if (e * 4096 < 4000)
        return 0;
    // The loop repeats only while e covers the next price, so the subtraction cannot go below
    // zero; the cap ends it at step 4096.
    do {
        if (step > 4095)
            break;
        ++step;
        e -= cost / 4096;
        cost += cost / 1024;
    } while (e * 4096 / cost);
    return step;
}

void DnInstallFolderFetch() {
    s_procs->getFolder(PATH_CHARS, s_folder);
}

// Points at the live buffer: a later fetch or browse changes the text under the caller, who must
// copy it to keep it.
const char16_t* DnInstallFolder() {
    return s_folder;
}

bool DnInstallTarget(const char16_t* folder, const char16_t* programPath, char16_t* out,
                     unsigned chars) {
    const char16_t* name = PathGetFileName(programPath);
    // Refused before anything is written to out.
    if (!folder[0] || !name[0] || !chars)
        return false;
    // A cut path would put the program somewhere nobody chose.
    return PathMake(out, chars, folder, name, nullptr);
}

uint32_t DownloadRunSplash(const char16_t* installedPath, uint32_t uninstallOption,
                           uint32_t patchFlag) {
    // Nobody can choose in a window that cannot show: as if it were closed.
    if (!DnCanShowWindows())
        return 3;
    constexpr uint32_t LINK = DLG_STYLE_18, FOCUS = DN_COLOR_LIGHT;
    char path[PATH_CHARS * 3];
    Narrow(installedPath ? installedPath : u"", path, sizeof path);
    LocationDialog dialog;
    DnAddStandardPage(&dialog);
    dialog.DlgAddControls(
        {DlgCreateFill(0, {54, 204, 466, 228}, 0xff949088u),
         DlgCreateFrame(0, {54, 204, 466, 228}, DN_COLOR_EDGE),
         DlgCreatePicture(0, {61, 208, 77, 224}, DnGetPicture(DN_PICTURE_ICON)),
         DlgCreateText(0, {81, 208, 464, 226}, DN_COLOR_BLACK, 0, path),
         DlgCreateText(0, {54, 180, 502, 204}, DN_COLOR_GREY, LINK, DnGetText(0))});
    // With uninstallOption the first link is left out, so result 0 cannot be chosen. Otherwise
    // patchFlag changes only the texts and a colour: the link keeps id 1, and the caller must know
    // whether 0 means run or patch.
    if (uninstallOption) {
        dialog.DlgAddControls(
            {DlgCreateText(0, {54, 264, 502, 288}, DN_COLOR_GREY, LINK, DnGetText(1))});
    } else {
        dialog.DlgAddControls(
            {patchFlag ? DlgCreateText(0, {54, 240, 502, 264}, 0xffcf0000u, LINK, DnGetText(2))
                       : DlgCreateText(0, {54, 240, 502, 264}, DN_COLOR_GREY, LINK, DnGetText(1)),
             DlgCreateLinkDownload(1, {54, 264, 502, 288}, DN_COLOR_GREY, FOCUS, LINK, 0,
                                   DnGetText(patchFlag ? 6 : 3))});
    }
    dialog.DlgAddControls(
        {DlgCreateLinkDownload(2, {54, 288, 502, 312}, DN_COLOR_GREY, FOCUS, LINK, 0, DnGetText(4)),
         DlgCreateLinkDownload(3, {54, 312, 502, 336}, DN_COLOR_GREY, FOCUS, LINK, 0,
                               DnGetText(5))});
    dialog.Paint();
    s_location = &dialog;
    uint32_t result = 3;
    // The choice is tested before pumping again and read once more after the loop, so a choice
    // made in the round where the pump returns 0 still counts.
    while (dialog.m_result < 0 && s_procs->pump(1))
        ;
    if (dialog.m_result >= 0)
        result = uint32_t(dialog.m_result);
    // The dialog is a local object; the pointer must not outlive it.
    s_location = nullptr;
    return result;
}

void DnInstallSetProcsForTest(const DnInstallProcs* procs) {
    // Null puts the real services back.
    s_procs = procs ? procs : &DEFAULTS;
}

DlgBase* DnLocationDialogForTest() {
    return s_location;
}
