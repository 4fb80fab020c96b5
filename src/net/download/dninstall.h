// The start-up windows: their common face (the start-up download drives one per pass), the
// install window that the program shows when it runs as its own installer, the install folder
// it installs into, and the install-location dialog. Interactive thread (or the main thread
// for the location dialog).
#pragma once

#include "net/filecli/filecli.h"
#include "net/download/dnpage.h"

#include <cstdint>

// A start-up window: creating one starts progress tracking, destroying one stops it.
class DnSplashBase : public DnDialog {
  public:
    DnSplashBase();
    ~DnSplashBase() override;
    // Nonzero to go on; 0 when the user closed or dismissed the window.
    virtual uint32_t Update(EFileCliState state, const FcProgress& progress) = 0;
    virtual bool IsReadyToPatch() const = 0;
    // The new program could not be installed: the window says so until dismissed.
    virtual void ShowInstallFailed() {}
    uint32_t State() const { return m_state; }

  protected:
    uint32_t m_state = 0;
};

// Window states of the install window.
enum : uint32_t {
    DN_INSTALL_NEW = 0,
    DN_INSTALL_CONNECTING = 1,
    DN_INSTALL_FOLDER = 2,
    DN_INSTALL_CHECKING = 3,
    DN_INSTALL_DOWNLOADING = 4,
    DN_INSTALL_CONNECT_FAILED = 5,
    DN_INSTALL_FAILED = 6,
    DN_INSTALL_DISMISSED = 7,
};
// Commands of the install window.
enum : uint32_t {
    DN_INSTALL_CMD_CHANGE = 2,
    DN_INSTALL_CMD_OK = 3,
    DN_INSTALL_CMD_DISMISS = 4,
};
constexpr uint32_t DN_INSTALL_ID_BAR = 5;

DnSplashBase* DnInstallWindowCreate();
// The bar's step while the install window waits for the file server: the first steps come at
// once, later ones slower and slower, full after about a minute.
uint32_t DnInstallAnimationStep(uint32_t elapsedMs);

// The folder that the install goes to: fetched when the start-up download begins, changed by
// the install window's folder page.
void DnInstallFolderFetch();
const char16_t* DnInstallFolder();
// Where the install puts the program: the folder joined with the program's own file name;
// false when the folder is empty or the whole path does not fit in chars.
bool DnInstallTarget(const char16_t* folder, const char16_t* programPath, char16_t* out,
                     unsigned chars);

// The install-location dialog: 0 run (or patch), 1 reinstall, 2 uninstall, 3 closed.
uint32_t DownloadRunSplash(const char16_t* installedPath, uint32_t uninstallOption,
                           uint32_t patchFlag);

// What the install windows need of the layers around them; tests replace it.
// Only tests install their own. The default, `DEFAULTS` in `dninstall.cpp`, calls the real
// services.
struct DnInstallProcs {
    uint32_t (*now)();
    void (*getFolder)(unsigned chars, char16_t* out);
    int (*getPath)(unsigned chars, char16_t* out);
    int (*checkFolder)(unsigned chars, char16_t* path);
    int (*browseFolder)(unsigned chars, char16_t* path);
    // One round of the windows' message loop; 0 when no window is left.
    int (*pump)(int wait);
};
void DnInstallSetProcsForTest(const DnInstallProcs* procs);
// The open location dialog, or null.
DlgBase* DnLocationDialogForTest();
