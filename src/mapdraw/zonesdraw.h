// The drawing of the zones: the placed props' models, and the ground cover's atlas of textures,
// their geometry and one renderer model per cluster. The numbers come from the zones (zones.h);
// this side makes a prop's model at the first draw after its cell was filled (and lets it go at
// the first draw after the cell was cleared), the atlas at the zones' first draw (again when the
// zones prepare their cover anew) and a cluster's model when it is first drawn (again when its
// stamp has moved on), and keeps them with the zones until they go. It also installs the model
// files' and the light map's readers the zones use.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"

#include <array>
#include <cstdint>
#include <vector>

struct MapZones;
struct ZoneCluster;
struct ZonesModelServices;

void InstallZonesServices();
void ResetZonesServices();
// The table InstallZonesServices installs, for tests that wrap it.
const ZonesModelServices* ZonesDrawModels();

// A ground-cover model's place in the atlas: its geometry and the rows mapping its own texture
// coordinates into the atlas ({scale, 0, offset} and {0, scale, offset}).
struct ZoneCoverModel {
    HANDLE geoset = nullptr;
    float u[3] = {1, 0, 0};
    float v[3] = {0, 1, 0};
    uint32_t flags = 0; // bit 0: needs the alpha program
};

// One ground-cover prop of a cluster: its geometry, its world rows (x, y, z rows of a 3 x 4
// matrix) and its texture rows.
struct ZoneClusterInstance {
    HANDLE geoset;
    float world[3][4];
    float u[3];
    float v[3];
};

// A cluster's model, made for the cluster's stamp, with the flags of its material and the
// alpha its colour has.
struct ZoneClusterModel {
    uint32_t stamp = 0;
    HANDLE model = nullptr;
    uint32_t flags = 0;
    uint8_t alpha = 255;
};

// A placed prop's model, made for the prop's stamp.
struct ZonePropModel {
    uint32_t stamp = 0;
    HANDLE model = nullptr;
};

struct ZonesDrawing {
    // By pool and place in the pool, as the zones keep their props (pool 0 unused).
    uint32_t propChanges = 0;
    std::vector<ZonePropModel> props[6]; // ZONE_SLOTS_PER_CHUNK + 1
    uint32_t coverChanges = 0;
    // Entries 1..n by cluster index (0 unused).
    std::vector<ZoneCoverModel> coverModels;
    HANDLE atlas = nullptr;
    uint32_t atlasSize[2] = {0, 0};
    uint32_t shaderState = 1;               // ZONE_SHADER_ASK
    std::vector<ZoneClusterModel> clusters; // by cluster record index
};

// What the model layer loaded of each ground-cover name: whether its geometry loaded, its
// texture's index and flags; and the number of distinct textures it loaded.
struct ZoneCoverLoad {
    std::vector<bool> geometry;
    std::vector<uint32_t> textureOf;
    std::vector<uint32_t> flags;
    uint32_t textureCount = 0;
};
// The atlas of a load: per name the texture it reads, whether it is drawn as the white quad
// and its rows; per texture its size, its place and, for a white stand-in, the name whose size
// it takes (-1 for a loaded texture).
struct ZoneCoverPlan {
    std::vector<uint32_t> textureOf;
    std::vector<bool> quad;
    std::vector<ZoneCoverModel> rows;
    std::vector<int32_t> standInOf;
    std::vector<std::array<uint32_t, 2>> sizes, positions;
    uint32_t atlas[2] = {0, 0};
};
// A name whose geometry failed is drawn as the white quad over a white texture of its size;
// geometry without a texture of its own reads a white texture. A texture takes the size of the
// last name that uses it.
void ZonesCoverPlan(const std::vector<uint8_t>& sizeCodes, const ZoneCoverLoad& load,
                    ZoneCoverPlan* plan);
// The instances of the block's props over the cover models (props whose model has no geometry
// are left out); the flags of the models met, or'ed.
uint32_t ZonesClusterInstances(MapZones* zones, const ZoneCluster& cluster,
                               const std::vector<ZoneCoverModel>& cover,
                               std::vector<ZoneClusterInstance>* out);

// The drawing of the zones, made and brought up to date with the zones' cover and clusters.
ZonesDrawing* ZonesDrawPrepare(MapZones* zones);
// Appends a view's visible props (ZonesPrepareRender) and clusters, making the clusters'
// models as they are first drawn, fading them and setting the wind.
void ZonesDrawCollect(MapZones* zones, uint32_t view, float seconds, float windStrength,
                      uint32_t frameStamp, CArray<uintptr_t>* models);
void ZonesDrawRelease(ZonesDrawing* drawing);
