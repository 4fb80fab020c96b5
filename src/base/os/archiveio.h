// The data archive and standalone files over the OS layer's disk files: opens, reads and
// writes go to IoFile, and the archive's asynchronous requests run on the worker pool, their
// failures reported back to the archive.
#pragma once

// Installs the disk procedures, the request submission, the absolute-path procedure and the
// crash-report note of the file layer. Safe to call more than once.
void OsInstallArchiveIo();
// Puts back the file layer's own POSIX procedures (tests).
void OsRemoveArchiveIo();
// Waits until every request submitted through the worker pool has completed and let go of its
// OS file, so that a closed archive can be opened again at once.
void OsArchiveIoWaitIdle();
