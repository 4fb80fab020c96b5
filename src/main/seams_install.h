// What start-up calls to show its first windows and to check where the program is installed:
// the window system, the recorded installation and the install-location dialog.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_install.cpp`, calls the real
// services.
struct MainInstallProcs {
    // The window system: started before the first window start-up may show, stopped at the
    // end. Returns the back end (0: none).
    uint32_t (*OsWindowStart)();
    void (*OsWindowStop)();
    // The installed program's path; 0 and an empty path when no installation is recorded.
    int (*InstallGetPath)(unsigned chars, char16_t* out);
    // The running program's file; false when the system cannot tell.
    bool (*PathGetProgramFile)(char16_t* dest, unsigned destChars);
    int (*InstallIsUserAdmin)();
    void (*InstallUninstall)();
    // Starts the program at `path` with this process's arguments (plus "-image" when asked).
    bool (*OsStartProgram)(const char16_t* path, uint32_t withImage);
    // The install-location dialog: 0 run, 1 reinstall here, 2 uninstall, 3 closed.
    uint32_t (*DownloadRunSplash)(const char16_t* installedPath, uint32_t uninstall,
                                  uint32_t patchFlag);
};

const MainInstallProcs& MainInstall();
void MainSetInstallProcs(const MainInstallProcs* procs);
const MainInstallProcs& MainInstallDefaults();
