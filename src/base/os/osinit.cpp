#include "base/os/osinit.h"

#include "base/os/clock.h"
#include "base/os/errdump/errdump.h"
#include "base/os/memerr.h"
#include "base/rtl/mem.h"
#include "base/rtl/time.h"

void OsInstallTimeSources() {
    TimeSetOsClockProcs(TimeGetMs, TimeGetFileTime);
}

void OsInitCore() {
    ErrInit();
    MemSetOutOfMemoryProc(MemOutOfMemoryReport);
    OsInstallTimeSources();
}
