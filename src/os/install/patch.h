// Self-patching and relaunch. A new program image is checked, written beside the target under
// a temporary name, synced and renamed over it in one step (a running program's file can be
// replaced that way), and the program is started again with its own arguments through an
// argument vector, never a shell. A lock file serialises the steps between processes.
#pragma once

#include <cstddef>
#include <cstdint>

// Checks an image before it may be written as a program: the download layer's verification
// (its signature or digest), true when the image may run. Until one is installed no image is
// accepted, and the first refusal logs that nothing verifies. Null puts that back.
using OsPatchVerifyProc = bool (*)(const void* data, size_t size);
// Only tests install their own. The default, `s_nullPatchProcs` in `patch.cpp`, fails each call and
// logs once.
struct OsPatchProcs {
    OsPatchVerifyProc verify;
};
void OsPatchInstall(const OsPatchProcs* procs);
// True when the bytes are an executable for this machine (a 64-bit x86-64 ELF file) that the
// installed verification accepts.
bool OsPatchCheckImage(const void* data, size_t size);

// Writes the checked image over the target (an existing file, else the program's own file) and
// starts it with this process's arguments, plus "-image" when asked; with size 0 the target
// is only started. The lock stays held; the caller ends the process. Returns false, with a log
// line, when the image is refused. Failing to write or start is fatal ("Unable to write patch
// file '%S'", "Unable to execute patch file '%S'").
bool OsPatchRun(const void* data, size_t size, const char16_t* targetPath, bool withImage);
// At start-up: clears what earlier patches left beside the program (the ".tmp" file and the
// ".000" to ".099" files) under the lock. Returns 1: start-up continues.
int OsPatchApply();
// Writes a whole file atomically (a temporary file beside it, synced, renamed over it), with
// the mode of the file it replaces or 0755 for a new one; `waitMs` is how long a busy
// target is retried. True when every byte was written.
bool OsPatch(const char16_t* path, const void* data, size_t size, uint32_t waitMs);
// Starts a program with this process's arguments (plus "-image"); 1 when it started.
int OsRunProgram(const char16_t* path, bool withImage);
// The serialising lock, held until the process ends or OsPatchUnlock.
void OsPatchLock();
void OsPatchUnlock();
// No media-centre shell here: nothing to return to.
void OsReturnToMediaCenter();

// Tests: the lock file, the arguments passed on (null: /proc/self/cmdline) and the process
// starter (records instead of starting; returns whether it "started").
void OsPatchSetLockPathForTest(const char* path);
void OsPatchSetArgsForTest(const char* const* args, unsigned count);
using OsPatchSpawnProc = bool (*)(const char* path, const char* const* argv);
void OsPatchSetSpawnProcForTest(OsPatchSpawnProc proc);
