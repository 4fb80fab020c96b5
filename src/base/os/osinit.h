// Start-up of the OS layer's core: installs its procedures behind the base library's seams.
#pragma once

// Installs the assertion report, the out-of-memory report, the crash handlers with the
// calling thread's signal stack, the log's lines for reports, the OS clocks, and the OS disk
// files and worker pool under the file layer (with its report note), and the path splitting
// and joining and the program's file under the path strings. Safe to call more than once.
void OsInitCore();

// Hands the base library's time module the OS clocks (TimeGetMs and the file time).
void OsInstallTimeSources();
