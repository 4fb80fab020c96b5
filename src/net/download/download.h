// The download front end: the rest of the game asks for content here, never of the file client
// directly. Requests become file-client tasks (batched while a download mode is set, kept when
// they may be cancelled or paused), procedures run once what was asked for has arrived, and
// the progress figures of the loading screen and the options window come from here. It also
// holds the start-up and shutdown of the download layer. Interactive context, or the main
// thread before and after it.
#pragma once

#include "net/filecli/filecli.h"

#include <cstdint>

// Request flags.
enum : uint32_t {
    DOWNLOAD_FLAG_CANCELABLE = 0x1,
    DOWNLOAD_FLAG_TRACK = 0x2,
    DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4,
    DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,
    DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10,
    DOWNLOAD_FLAG_ALL_FILES = 0x20,
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000, // kept apart: the start-up manifests
};
constexpr uint32_t DOWNLOAD_MODES = 5;
constexpr uint32_t DOWNLOAD_NOT_SENT = 0xFFFFFFFF;

using DownloadProc = void (*)();

// Main thread, no property context: clears what an earlier self-patch left, makes sure only
// one copy runs, opens the archive. 1 to go on. `singleInstance` (null: the OS layer's check
// with the error window) answers whether this is the only copy.
uint32_t DownloadStartup();
uint32_t DownloadStartupWith(bool (*singleInstance)());
void DownloadEnable(uint32_t on);
bool DownloadIsEnabled();
// Starts the file client and runs the start-up download; 1 to go on, 0 to quit.
uint32_t DownloadStart(uint32_t install, uint32_t allFiles, uint32_t checkArchive,
                       uint32_t patchArg, uint32_t hostFlags);
void DownloadShutdown();
// Starts the file client (DownloadStart does) and stops it once; the shutdown stops it too.
void DownloadFcStart(HandleRec* archive, uint32_t hostFlags);
void DownloadFcStop();
uint32_t DownloadUpdate();
uint32_t DownloadArchiveStep();
uint32_t DownloadRequestFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags);
uint32_t DownloadQueueFiles(uint32_t count, const uint32_t* baseIds, uint32_t flags);
void DownloadFlushBatch();
void DownloadCancelAll();
void DownloadSetPaused(bool paused);
void DownloadSetMode(uint32_t mode);
bool DownloadIsBusy();
void DownloadRunWhenIdle(DownloadProc proc, uint32_t whenDone);
void DownloadCancelByProc(DownloadProc proc);
void DownloadRequestManifests();
void DownloadRequestManifestNow();
uint32_t DownloadGetProgress(uint32_t* bytes);
// What is still to come, without sending or pumping anything: the files asked for and not yet
// finished (a collected batch included), and the bytes left of the file being received (the
// sizes of the others are known only once they arrive).
uint32_t DownloadGetPendingCount();
uint32_t DownloadGetPendingBytes();
void DownloadGetStats(uint32_t* signature, uint32_t* percent, uint32_t* phase, uint32_t* bytes,
                      uint32_t* rate, uint32_t* filesLeft);
// Starts progress tracking; while the archive is not open nothing is tracked (logged).
void DownloadTrack(uint32_t waiting, uint32_t loadingScreen);
void DownloadTrackStop();
// True while a download mode collects requests into one batch (any mode but 0).
bool DownloadIsBatching();
// The download indicator's end of tracking: stops it and writes the archive's changed
// directory now (directory writes are held back while tracking).
void DownloadFlushStats();
bool DownloadIsLoadingScreenActive();
void DownloadCloseWindow();

// What the download layer needs of the game's constant tables: the embedded texts, the
// start-up manifests (kinds 0 to 2) and this build's program file id. The null
// implementation gives English texts, logs once and answers empty manifests and id 0 (not
// known: the program is then never replaced). The assembly installs the constant tables; null
// puts the null implementation back.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `s_nullConst` in `download.cpp`.
struct DownloadConstProcs {
    const char* (*getText)(uint32_t id);
    const uint32_t* (*manifestGet)(uint32_t kind, uint32_t* count);
    uint32_t (*programFileId)();
};
void DownloadConstInstall(const DownloadConstProcs* procs);
const DownloadConstProcs& DownloadConst();

// The file client as the front end calls it; tests put a recording one in its place.
// Only tests install their own. The default, `s_realFc` in `download.cpp`, calls the real services.
struct DownloadFcProcs {
    void (*startup)(HandleRec* archive, uint32_t hostFlags);
    void (*shutdown)();
    uint32_t (*request)(const uint32_t* baseIds, uint32_t count, uint32_t options);
    uint32_t (*requestProgramFile)();
    void (*cancel)(uint32_t sequence);
    EFileCliState (*getTaskState)(uint32_t sequence);
    EFileCliState (*getProgramFileId)(uint32_t* fileId);
    EFileCliState (*getProgress)(FcProgress* progress);
    void (*setMode)(uint32_t mode);
    uint32_t (*archivePump)();
};
void DownloadSetFcProcsForTest(const DownloadFcProcs* procs);
const DownloadFcProcs& DownloadFc();
// Tests: back to the state before start-up (lists, batch, sets, flags).
void DownloadResetForTest();
uint32_t DownloadListCountForTest(bool extra);
