#include "base/os/osinit.h"

#include "base/os/clock.h"
#include "base/os/errdump/errdump.h"
#include "base/os/memerr.h"
#include "base/rtl/mem.h"

void OsInstallTimeSources() {
    // The base library's time module has no registration seam yet; until it does, its users
    // read TimeGetMs and TimeGetFileTime from base/os/clock.h.
}

void OsInitCore() {
    ErrInit();
    MemSetOutOfMemoryProc(MemOutOfMemoryReport);
    OsInstallTimeSources();
}
