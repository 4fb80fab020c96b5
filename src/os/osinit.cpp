#include "os/osinit.h"

#include "os/archiveio.h"
#include "os/clock.h"
#include "os/errdump/errdump.h"
#include "os/memerr.h"
#include "os/path.h"
#include "base/rtl/osprocs.h"
#include "base/rtl/time.h"

namespace {

// The archive's requests, notes and absolute paths go to the OS layer only with its disk files
// beneath the file layer (OsInstallArchiveIo).
constexpr BaseOsProcs s_osBaseProcs = {
    .ms = TimeGetMs,
    .fileTime = TimeGetFileTime,
    .outOfMemory = MemOutOfMemoryReport,
    .pathSplit = PathSplit,
    .pathMake = PathMake,
    .programFile = PathGetProgramFile,
    .ioSubmit = nullptr,
    .reportNote = nullptr,
    .fullPath = nullptr,
};
constexpr BaseOsProcs s_osBaseProcsWithArchive = {
    .ms = TimeGetMs,
    .fileTime = TimeGetFileTime,
    .outOfMemory = MemOutOfMemoryReport,
    .pathSplit = PathSplit,
    .pathMake = PathMake,
    .programFile = PathGetProgramFile,
    .ioSubmit = OsArchiveIoSubmit,
    .reportNote = ErrAddReportNote,
    .fullPath = PathFromString,
};

} // namespace

void OsInstallBaseProcs() {
    BaseOsInstall(&s_osBaseProcs);
}

void OsInstallBaseProcsWithArchive() {
    BaseOsInstall(&s_osBaseProcsWithArchive);
}

void OsInitCore() {
    ErrInit();
    OsInstallArchiveIo();
}
