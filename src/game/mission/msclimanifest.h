// Manifest downloads and the mission mask: the server names the data files a map needs (a
// manifest), the client asks the download layer for them; for missions the client keeps a
// mask of the missions whose data it holds, with one value each, in archive file 5, and
// trades it with the server on entering an outpost.
#pragma once

#include <cstdint>

#include "const/const.h" // MISSIONS

template <class T> class CArray;

constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MANIFEST_TYPES = 4; // also the none type
constexpr uint32_t MISSION_MASK_BYTES = 112;
constexpr uint32_t MISSION_MASK_FILE_ID = 5;
constexpr uint32_t MISSION_MASK_FILE_TYPE = 4;
// A mask older than a day is cleared when loaded (100-ns units).
constexpr uint64_t MISSION_MASK_MAX_AGE = 864000000000ull;

enum : uint32_t {
    UI_MSG_MISSION_MANIFEST = 0x10000111, // UiMsgMissionManifest
};
// The skill icons a downloaded manifest names: file ids, living during the broadcast.
struct UiMsgMissionManifest {
    uintptr_t count;
    const uint32_t* icons;
};

// One row of the manifest types.
struct ManifestType {
    uint32_t downloadFlags;
    uint32_t priority;
    bool waitUntilIdle;
    uint32_t idleList;
};
const ManifestType& ManifestGetType(uint32_t type); // type < MANIFEST_TYPES

// The download layer as the manifests use it; tests put a recording one in its place.
// Only tests install their own. The default, `s_manifestRealDownload` in `msclimanifest.cpp`, calls
// the real services.
struct MissionCliDownloadProcs {
    uint32_t (*requestFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    void (*runWhenIdle)(void (*proc)(), uint32_t list);
    void (*cancelByProc)(void (*proc)());
    void (*cancelAll)();
    bool (*isLoadingScreenActive)();
};
void MissionCliDownloadInstall(const MissionCliDownloadProcs* procs); // null: the real layer

// What the manifests need of the composite characters. Until the assembly installs them, each
// call logs once and appends nothing.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_manifestNullComposite` in `msclimanifest.cpp`, fails each call and logs once.
struct MissionCliCompositeProcs {
    // Appends the data files listed by the composite data file.
    void (*getDataFiles)(CArray<uint32_t>* out);
    // Appends the data files of the listed item composites.
    void (*getManifestFiles)(uint32_t count, const uint32_t* composites, CArray<uint32_t>* out);
};
void MissionCliCompositeInstall(const MissionCliCompositeProcs* procs); // null: the failing one

// The completion procedure the download layer runs when a manifest's files are in.
void ManifestOnDownloaded();
// The end of a game connection: cancels a running manifest, saves and forgets the mask.
void ManifestReset();

// The text and audio language changed: tell the server while connected and clear the mask.
// Languages above 10 are ignored.
void MissionCliSendMsg9C(uint32_t language);
void MissionCliSendMsg9D(uint32_t language);

// The mask, loaded from its file on first use.
bool MissionMaskTestBit(uint32_t mission);
uint32_t MissionMaskGetValue(uint32_t mission);
