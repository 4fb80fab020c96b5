#include "base/os/osinit.h"

#include "base/os/archiveio.h"
#include "base/os/clock.h"
#include "base/os/errdump/errdump.h"
#include "base/os/memerr.h"
#include "base/os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/services/pathstr.h"

namespace {

// A report's error log lines are the log's kept messages; from a signal handler only the
// lock-free copy of the most recent ones.
void ReportLogLines(ErrLogEmitProc emit, void* context, bool inSignal) {
    LogVisitKept(emit, context, inSignal);
}

} // namespace
#include "base/rtl/time.h"

void OsInstallTimeSources() {
    TimeSetOsClockProcs(TimeGetMs, TimeGetFileTime);
}

void OsInitCore() {
    ErrInit();
    MemSetOutOfMemoryProc(MemOutOfMemoryReport);
    ErrSetLogLinesProc(ReportLogLines);
    OsInstallTimeSources();
    OsInstallArchiveIo();
    PathSetStringProcs(PathSplit, PathMake, PathGetProgramFile);
}
