/*
 * Gives start-up a replaceable table of window-system and installation calls. MainInstall returns
 * the table the seam currently holds; the default entries are the OS and download functions
 * themselves, except OsStartProgram, which needs a small adapter around the patch runner.
 */
#include "main/seams_install.h"

#include "os/install/install.h"
#include "os/install/patch.h"
#include "os/path.h"
#include "os/winsys.h"
#include "base/rtl/upcall.h"
#include "net/download/dninstall.h"

namespace seamsinstall {

bool StartProgram(const char16_t* path, uint32_t withImage) {
    // No new bytes: the program at the path is only started.
    return OsPatchRun(nullptr, 0, path, withImage != 0);
}

constexpr MainInstallProcs s_defaults = {
    .OsWindowStart = OsWindowStart,
    .OsWindowStop = OsWindowStop,
    .InstallGetPath = InstallGetPath,
    .PathGetProgramFile = PathGetProgramFile,
    .InstallIsUserAdmin = InstallIsUserAdmin,
    .InstallUninstall = InstallUninstall,
    .OsStartProgram = StartProgram,
    .DownloadRunSplash = DownloadRunSplash,
};
// constinit makes the seam ready before dynamic initialisers run, so one of them may already call
// MainInstall.
constinit CUpcall<MainInstallProcs> s_seam(&s_defaults);

} // namespace seamsinstall

const MainInstallProcs& MainInstall() {
    return seamsinstall::s_seam.Get();
}
void MainSetInstallProcs(const MainInstallProcs* procs) {
    seamsinstall::s_seam.Install(procs);
}
const MainInstallProcs& MainInstallDefaults() {
    return seamsinstall::s_seam.Null();
}
