// The data archive and standalone files over the OS layer's disk files: opens, reads and
// writes go to IoFile, and the archive's asynchronous requests run on the worker pool, their
// failures reported back to the archive.
#pragma once

struct ExeIoRequest;

// Installs the disk procedures of the file layer, and the OS layer's record of base procedures
// (osinit.h) with the request submission, the absolute-path procedure and the crash-report
// note. Safe to call more than once.
void OsInstallArchiveIo();
// Puts back the file layer's own POSIX procedures, requests, notes and paths (tests).
void OsRemoveArchiveIo();
// Runs an archive request on the worker pool, in order with the earlier ones of its file.
void OsArchiveIoSubmit(ExeIoRequest* request);
// Waits until every request submitted through the worker pool has completed and let go of its
// OS file, so that a closed archive can be opened again at once.
void OsArchiveIoWaitIdle();
