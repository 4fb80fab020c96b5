// The file client's archive writer: answers whether a file is in the data archive in its
// current version, keeps one record per file on its way, rebuilds each received file (from a
// difference and the old version when the server sent one), checks it, expands it when its
// stored form needs that, writes it and retires the old version. Records are worked in
// priority order on a background timer; those whose expansion needs the interactive context
// wait for FcArchivePump there. Data that cannot be worked now is parked in stream 255.
#pragma once

#include "base/rtl/array.h"
#include "base/util/file.h"

#include <cstdint>

struct PropContext;

constexpr uint32_t FILECLI_NUM_PRIORITY = 3;
constexpr uint32_t FC_OLD_ID = 0x80000000; // the namespace of versions kept as delta bases
constexpr uint8_t FC_STREAM_SAVED = 255;
constexpr uint32_t FC_SAVED_TRAILER_BYTES = 12;

// File types of downloaded data, and what their expansion needs.
enum : uint32_t {
    FC_FILE_PLAIN = 0,
    FC_FILE_TEXTURE = 1,
    FC_FILE_SERVER_MAP = 2,
    FC_FILE_MAP = 3,
    FC_FILE_MODEL = 4,
    FC_FILE_MODEL2 = 5,
    FC_FILE_TERRAIN_TEXTURE = 6,
    FC_FILE_CONTAINER = 7,
    FC_FILE_INVALID = 8, // a container type that must never be downloaded
};
enum : uint32_t {
    FC_BLOAT_INTERACTIVE = 0x1, // expansion needs the interactive context
    FC_BLOAT_DEFERRABLE = 0x2,  // expansion may wait while deferring is on
    FC_BLOAT_UNKNOWN = 0x80000000,
};

// The file type of downloaded data, from its chunk-container type or its magic.
uint32_t FcArchiveGetFileType(uint32_t bytes, const void* data);

// Expansion of stored forms, installed by the layers that own them (textures, maps, models).
// `state` is null for an expansion in one go; otherwise it points at the step-by-step state,
// which stays non-null while the expansion is in progress. An empty `newData` means the data
// is written as it is.
// Installed by the assembly (`main/assembly.cpp`; the record in `main/bloat.cpp`); tests install
// their own. The default, `s_defaultBloat` in `fcarchive.cpp`, calls the real services.
struct FcBloatProcs {
    uint32_t (*getFlags)(uint32_t bytes, const void* data);
    void (*bloat)(uint32_t fileId, uint32_t bytes, const void* data, bool* failed,
                  CArray<uint8_t>* newData, void** state);
};
// Null restores the default: plain files and containers are written as they are; every other
// type fails (re-requested as a bad download): server maps and invalid containers must not
// arrive, and the rest have no owner to expand them (logged once).
void FcArchiveSetBloatProcs(const FcBloatProcs* procs);

// The check value of a rebuilt file: CRC-32 over its bytes and then its file id.
uint32_t FcArchiveCheckValue(uint32_t fileId, const void* data, uint32_t bytes);

void FcArchiveRegisterContext();
void FcArchiveStartup(HArchive archive, PropContext* context);
void FcArchiveShutdown();
// 1 when the file is present as (base id, file id); else the delta base to ask for and
// whether the writer already holds its data.
uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaBase,
                        uint32_t* pending);
// Hands a received file to its record; false (the data freed) when no record waits for it.
bool FcArchiveQueue(uint32_t fileId, uint32_t deltaBase, uint32_t checkValue, uint32_t outputBytes,
                    uint32_t compressedBytes, void* data);
void FcArchiveLowerAll();
void FcArchiveSetMode(uint32_t minPriority, bool defer);
void FcArchiveRetireOld();
// Interactive work; 1 when a record was finished.
uint32_t FcArchivePump();

// Tests: runs the background pass on the calling thread until it has nothing to do, and
// whether any record is waiting.
void FcArchiveRunForTest();
uint32_t FcArchivePendingCountForTest();
// Tests: called on the writer's thread once a step that gave up a bad copy has asked for the
// file again, before the step ends; null: none.
void FcArchiveSetAskedAgainHookForTest(void (*hook)(uint32_t fileId));
