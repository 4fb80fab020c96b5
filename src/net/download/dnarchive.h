// The download layer's hold on the data archive: opened once at start-up (with retries, and a
// window while the archive repairs itself), shared by reference count, and the plain error
// window of the download layer. Main thread or interactive context.
#pragma once

#include "base/util/file.h"

#include <cstdint>

// Adds a reference; with open 0 (or an archive already open) nothing more. Otherwise opens
// "<user data folder>/<product code>.dat" (beside the program when there is no data
// folder); 1 on success.
uint32_t DnArchiveOpen(uint32_t open);
void DnArchiveRelease();
void DnArchiveSetAutoFlush(uint32_t on);
// Whether the archive is open and held (what DnArchiveSetAutoFlush and DnArchiveGet need).
bool DnArchiveIsOpen();
HArchive DnArchiveGet();
// 1 unless the user cancelled: copies the data archive from a disc set whose path an installer
// recorded ("CD"); "CDROM.ini" in the folder above it describes each disc. Without a disc path
// there is nothing to install.
uint32_t DnArchiveInstallFromDisc();
// The modal error window with an OK button.
void DnErrorShow(const char* text);

// What the archive set-up needs of the layers around it; tests replace it.
// Only tests install their own.
struct DnArchiveProcs {
    void (*sleepMs)(uint32_t ms);
    int (*isUserAdmin)();
    void (*errorShow)(const char* text);
    // Asks for disc n; true to look again, false when the user gave up.
    bool (*discPrompt)(uint32_t disc);
    void (*discPath)(char16_t* out, unsigned chars);
    void (*writeChapter)(uint32_t chapter);
};
void DnArchiveSetProcsForTest(const DnArchiveProcs* procs);
// Null: the user's data folder and the product code.
void DnArchiveSetPathForTest(const char16_t* path);
uint32_t DnArchiveRefCountForTest();
// The installing window of a running disc install, or null.
class DlgBase;
DlgBase* DnArchiveInstallWindowForTest();
