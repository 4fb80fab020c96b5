// The current map: one map record per property context (slot PROP_SLOT_MAP), created from a
// map file in the data archive (expanding its stored form again when the expanded one does not
// load, or falling back to the default map), updated each frame and destroyed.
#pragma once

#include "map/mapdata.h"

#include <cstdint>
#include <string>

constexpr uint8_t MAP_STREAM_STORED = 0;
constexpr uint8_t MAP_STREAM_BLOATED = 1;

enum : uint32_t {
    MAP_PREF_VIS_DEBUG = 0,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TEX_QUALITY = 2,
    MAP_PREF_HIGH_DETAIL = 3,
};
constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;

// Where map files are read and written: streams of archive files. The default store is the
// default data archive; tests install their own.
struct MapFileStore {
    // The whole stream, or false when it does not open or is empty. `release` frees it.
    bool (*read)(uint32_t fileId, uint8_t stream, const uint8_t** data, uint32_t* bytes,
                 uintptr_t* token);
    void (*release)(uintptr_t token, const uint8_t* data);
    // Replaces the stream's contents; false when the file does not open for writing.
    bool (*write)(uint32_t fileId, uint8_t stream, const uint8_t* data, uint32_t bytes);
};
void MapSetFileStore(const MapFileStore* store);

// fileName is an archive path encoding a file id, or "(null)" for an empty map. Ordinary paths
// are not opened: a map name may come from the servers, and map files live in the archive.
bool MapCreate(const char16_t* fileName, MsProgressProc callback, uintptr_t user);
void MapDestroy();
bool MapIsCreated();
MapData* MapGetCurrent();
MapData* MapLoadFile(const char16_t* fileName, uint32_t type, CMsProgress* progress);
bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MsProgressProc callback,
                  uintptr_t user);
bool MapBloatToArchive(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data,
                       CArray<uint8_t>* out, CMsProgress* progress);
// A downloaded terrain tile (a 256 x 256 DXT3 image) into its expanded tile file: the image
// with all its levels, the container of the low-detail patches and average colour, and the
// trailer. False and an empty output for any other image. Touches no current map, so the file
// client may call it on the thread that stores its downloads.
bool MapBloatTerrainTexture(uint32_t bytes, const void* data, CArray<uint8_t>* out);

void MapSetId(uint32_t mapId);
float MapGetWaterAltitude();
uint32_t MapGetId();
void MapGetRect(float rect[4]);
void MapUpdate(float seconds, const float eye[3], const float target[3], const float up[3],
               float viewDir[3]);
// Where the sound listener stands for a camera: at the eye in cinematic mode, otherwise behind
// the target along the view direction by the view's length, at most 360 units.
void MapListenerPosition(bool cinematic, const float eye[3], const float target[3],
                         const float viewDir[3], float distance, float out[3]);
void MapBeginCinematic();
void MapEndCinematic();
void MapSetTerrainBudget(uint32_t budget);
void MapSetTerrainUpdates(bool on);
void MapApplyTerrainPrefs();
void MapSetPref(uint32_t pref, uint32_t value);
uint32_t MapGetPref(uint32_t pref);
// Writes the current map's record (number, type, rectangle, counts and preferences) to the log.
void MapLogInfo();
void MapGetMissionStartInfo(float eye[3], float target[3]);
const MapStartPoint* MapGetMissionStartPoint(uint32_t type, uint32_t index);
uint32_t MapGetMissionStartCount(uint32_t type);
// A fireworks show over the current map: four particle textures, the night sky's texture, the
// sound (may be empty) and the colour mode 0 or 1. Nothing without a map or its environment.
void MapEnvStartFireworks(const std::u16string textures[4], const std::u16string& skyTexture,
                          const std::u16string& sound, uint32_t mode);
void MapEnvStopFireworks();
// Copies the settings of the environment tagged B over the one tagged A (the base when A is
// unknown); the new settings apply from the next update, whatever the duration.
void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds);
// The light group of the current (0) or base (1) environment; false (logged) for another type
// or without a map.
struct EnvLightRecord;
bool MapEnvGetLightParams(uint32_t type, EnvLightRecord* out);
// The water kind of the current environment; 0 without a map.
uint32_t MapEnvGetKind();
