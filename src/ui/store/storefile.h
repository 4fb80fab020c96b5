// The store's pictures: ordinary files of the data archive that a player may not have yet. The
// store asks the download layer for each one once, polls the archive until it can be read and
// then announces it with STORE_MSG_FILE_READY {file id}, so that the pages waiting for it draw
// it. The cache lives as long as the store frame: a file is announced at most once while it
// exists, and again after the store has been closed and opened.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

// Flag of the store's download requests.
constexpr uint32_t STORE_FILE_DOWNLOAD_FLAGS = 0x10;

// 1 when the file is ready (announced now or before), 0 otherwise, also for file id 0 and for
// ids that name no archive file. closeWhenRead closes the handle once the file is announced.
uint32_t StoreFileRequest(uint32_t fileId, bool closeWhenRead);
// Requests the pictures of every record of a category shown in the current edition; their
// handles stay open.
void StorePrefetchCategory(uint32_t category);
// The store frame's drawn-frame hook: prefetches the categories the state shows.
void StoreOnDrawBegin(uint32_t state);
// Closes and forgets every file; the store frame calls it when it is destroyed.
void StoreFileDiscardAll();
// Files requested so far (tests).
uint32_t StoreFileCount();

// What the cache calls; the defaults are the download layer, the default archive and the
// frame system. Null puts them back.
// Only tests install their own. The default, `FILE_DEFAULTS` in `storefile.cpp`, calls the real
// services.
struct StoreFileProcs {
    void (*RequestDownload)(uint32_t fileId, uint32_t flags);
    HANDLE (*Open)(uint32_t fileId); // null when it cannot be opened yet
    bool (*IsReadDone)(HANDLE file);
    void (*Close)(HANDLE file);
    void (*Broadcast)(uint32_t msg, void* p1);
};
void StoreFileInstall(const StoreFileProcs* procs);
