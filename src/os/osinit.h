// Start-up of the OS layer's core: installs its procedures behind the base library's seams.
#pragma once

// Installs the assertion report, the crash handlers with the calling thread's signal stack, the
// OS disk files under the file layer, and the OS layer's record of
// base procedures. Safe to call more than once.
void OsInitCore();

// Installs the OS layer's record of base procedures (base/rtl/osprocs.h): its clocks (TimeGetMs
// and the file time), the out-of-memory report, the path splitting and joining and the
// program's file; the archive keeps its own requests, notes and paths.
void OsInstallBaseProcs();
// The same with the worker pool for archive requests, the crash-report notes and absolute paths
// (OsInstallArchiveIo installs it with the disk files).
void OsInstallBaseProcsWithArchive();
