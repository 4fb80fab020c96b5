// One running copy per user. The first copy holds a lock in the user's private runtime folder
// for as long as it runs; a later copy asks it, over a socket beside the lock, to bring its
// window to the front, and exits.
#pragma once

#include <cstdint>

// 0: this is the only instance (the lock is now this process's until it ends). 1: another
// instance runs, or the check failed; `timedOut` is set when the wait ran out or no lock could
// be had, and left false when the other instance brought its window forward.
uint32_t OsSingleInstance(const char* name, bool* timedOut);

// The same check, with what happened told apart so that the caller can say it.
enum OsInstanceOutcome : uint32_t {
    INSTANCE_ONLY,      // this is the only instance; the lock is now this process's
    INSTANCE_FRONT,     // another instance runs and brought its window forward
    INSTANCE_TIMED_OUT, // another instance ran through the whole wait
    INSTANCE_NO_LOCK,   // the lock folder or file could not be made or used
    INSTANCE_CANCELLED, // OsSingleInstanceCancel ended the wait
};
struct OsInstanceCheck {
    // Called once, before the wait for another instance begins; may be null.
    void (*waiting)(void* param, uint32_t totalMs);
    void* param;
    // With INSTANCE_NO_LOCK: the folder or file and the system's reason.
    char problem[512];
};
OsInstanceOutcome OsSingleInstanceCheck(const char* name, OsInstanceCheck* check);

// Ends a wait of OsSingleInstance at once, now or when it begins (a quit request). Safe from
// any thread; there is no way back.
void OsSingleInstanceCancel();

// The first instance's answer to a later one, a service of the window layer above: `front`
// returns true when its window, the one titled with the name the first instance checked with,
// was found; that window then comes to the front. Runs on the instance listener's thread.
// Until one is installed the answer is no (the window was not found), and the first such
// answer logs that nothing serves it. Null puts that back.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullInstanceProcs` in `instance.cpp`, fails each call and logs once.
struct OsInstanceProcs {
    bool (*front)(const char* name);
};
void OsInstanceInstall(const OsInstanceProcs* procs);

// Tests: the lock folder in place of the user's runtime folder, and shorter waits.
void OsInstanceSetFolderForTest(const char* folder);
void OsInstanceSetWaitForTest(uint32_t stepMs, uint32_t totalMs);
void OsInstanceResetCancelForTest();
