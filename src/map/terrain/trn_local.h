// Private state of the terrain's chunk pipeline: the static box and triangle tables, the chunk
// grid with its chunk records and box trees, the task queues and the update state.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/util/file.h"
#include "map/mapgr.h"
#include "map/terrain/terrain.h"

#include <cstdint>
#include <vector>

constexpr uint32_t TRN_BOXES = 1365;       // levels 0..5, sides 32..1
constexpr uint32_t TRN_SPLIT_BOXES = 341;  // boxes of side 2 and above
constexpr uint32_t TRN_TRIANGLES = 4094;   // bintree depths 0..10
constexpr uint32_t TRN_SIDE_SAMPLES = 33;  // samples along a chunk side
constexpr uint32_t TRN_VERTICES = 33 * 33; // low-detail vertices
constexpr uint32_t TRN_HIGH_VERTICES = 4096;
constexpr uint32_t TRN_HIGH_INDICES = 6144;
constexpr float TRN_CHUNK_EXTENT = 3072.0f;
constexpr uint32_t TRN_DIRECTIONS = 4; // x - 1, x + 1, y - 1, y + 1

enum : uint32_t {
    TRN_LEFT = 0,
    TRN_RIGHT = 1,
    TRN_TOP = 2,
    TRN_BOTTOM = 3,
};

enum : uint32_t {
    CHUNK_FLAG_DETAIL_PENDING = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2,
    CHUNK_FLAG_AWAITING_MODELING = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL = 0x8,
    CHUNK_FLAG_BUILT = 0x10,
    CHUNK_FLAG_AWAITING_GEOSET = 0x20,
    CHUNK_FLAG_LIGHTING = 0x40,
    CHUNK_FLAG_TEXTURING = 0x80,
    CHUNK_FLAG_DESTROYED = 0x100,
    CHUNK_FLAG_NEEDS_GEOMETRY = 0x200,
    CHUNK_FLAG_MODEL_HIGH = 0x400,
    CHUNK_FLAG_UNTRIANGULATED = 0x800,
    CHUNK_FLAG_NEW_GEOSET = 0x1000,
    CHUNK_FLAG_HIGH_DETAIL = 0x2000,
    CHUNK_FLAG_FULL_DETAIL = 0x4000,
    CHUNK_FLAG_GEOSET_HIGH = 0x8000,
    CHUNK_FLAG_MATERIAL_HIGH = 0x10000,
    CHUNK_FLAG_BUILD_QUEUED = 0x20000,
    CHUNK_FLAG_LIGHT_QUEUED = 0x40000,
    CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000,
    CHUNK_FLAG_TEXTURE_QUEUED = 0x100000,
};
constexpr uint32_t CHUNK_FLAGS_INITIAL = CHUNK_FLAG_NEEDS_GEOMETRY | CHUNK_FLAG_UNTRIANGULATED;
constexpr uint32_t CHUNK_FLAGS_REBUILD =
    CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
static_assert(CHUNK_FLAGS_INITIAL == 0xA00 && CHUNK_FLAGS_REBUILD == 0x1A0000);

// ---- Static tables ----

struct TrnBoxInfo {
    uint8_t side, x, y, level;
    uint16_t neighbour[4]; // left, right, top, bottom; mirrored across the chunk border
    uint8_t borderMask;    // bit per side lying on the chunk border
    uint8_t entry;         // child number at which the next level's path enters
    uint16_t successor;    // next box of the same level along the level's closed path
    uint16_t morton;       // byte offset of the first sample in a Morton-ordered 32 x 32 array
    uint16_t triangle[2];  // the two bintree triangles covering the box, left one first
};

struct TrnTriangleInfo {
    uint16_t vertex[3]; // right angle first, then the hypotenuse
    uint16_t neighbour; // across the hypotenuse; mirrored in the adjacent chunk on the border
    uint8_t side, orientation, border, depth;
    uint8_t originX, originY; // origin of the box the triangle belongs to
};

struct TrnTables {
    TrnBoxInfo box[TRN_BOXES];
    TrnTriangleInfo triangle[TRN_TRIANGLES];
    uint8_t vertexX[TRN_VERTICES], vertexY[TRN_VERTICES];
    uint16_t vertexAt[TRN_VERTICES]; // by sample y * 33 + x
    float lightmap[TRN_SIDE_SAMPLES];
    bool built;
};
const TrnTables& TrnGetTables();

constexpr uint32_t TrnTriangleParent(uint32_t t) {
    return t / 2 - 1;
}
// The direction whose chunk side holds an axis-aligned border hypotenuse of the triangle, or 4.
uint32_t TrnTriangleBorderSide(uint32_t triangle);

// ---- Chain elements and box trees ----

struct TrnChainElement {
    uint16_t next;
    uint16_t values[16];
};

struct TrnChainBuffer {
    CArray<TrnChainElement> elements{1024};
    uint16_t freeHead = 0;
};
void TrnChainInit(TrnChainBuffer* buffer);
// Places n values in ceil(n / 16) elements; returns the head (0 for none).
uint16_t TrnChainStore(TrnChainBuffer* buffer, const uint16_t* values, uint32_t count);
void TrnChainRelease(TrnChainBuffer* buffer, uint16_t head);

constexpr uint32_t TRN_BOX_MAP_BYTES = 684;
constexpr uint32_t TRN_TRIANGLE_MAP_AT = 172; // the triangulation's split bits follow the boxes

struct TrnBoxTree {
    uint32_t count;     // 1 for a lone root; each split adds 3
    uint32_t leafCount; // length of the leaf list
    uint16_t first[4];
    uint16_t chain;
    uint32_t signature;
    uint8_t map[TRN_BOX_MAP_BYTES];
};

void TrnBoxTreeReset(TrnBoxTree* tree, TrnChainBuffer* buffer);
void TrnBoxTreeSetFull(TrnBoxTree* tree);
bool TrnBoxTreeHas(const TrnBoxTree* tree, uint32_t box);
bool TrnBoxTreeIsSplit(const TrnBoxTree* tree, uint32_t box);
void TrnBoxTreeSplit(TrnBoxTree* tree, uint32_t box);
uint32_t TrnBoxTreeFindLeaf(const TrnBoxTree* tree, uint32_t box);
void TrnBoxTreeBuildLeafList(TrnBoxTree* tree, TrnChainBuffer* buffer);
// The leaf list in path order.
void TrnBoxTreeGetLeaves(const TrnBoxTree* tree, const TrnChainBuffer* buffer,
                         CArray<uint16_t>* out);
// Copies count, map and signature and moves the leaf list (the source keeps none).
void TrnBoxTreeCopy(TrnBoxTree* to, TrnBoxTree* from, TrnChainBuffer* buffer);
inline bool TrnTriangleIsSplit(const TrnBoxTree* tree, uint32_t t) {
    return (tree->map[TRN_TRIANGLE_MAP_AT + t / 8] >> (t % 8)) & 1;
}
inline bool TrnTriangleIsPresent(const TrnBoxTree* tree, uint32_t t) {
    return t < 2 || TrnTriangleIsSplit(tree, TrnTriangleParent(t));
}

// ---- Chunks ----

// The plan of the installed material and of the one waiting for installation (null for
// none): the map's drawing makes the material from the installed one. Each owns the light map
// and low-detail colour images it names, so that what a material is made of stays until the
// plan is replaced. The newest light map is the pending plan's when there is one
// (TrnNewestLightPlan).
struct TrnChunkMaterialPlan;
enum : uint32_t {
    TRN_PLAN_CURRENT = TERRAIN_PLAN_CURRENT,
    TRN_PLAN_PENDING = TERRAIN_PLAN_PENDING,
    TRN_PLANS
};

// The vertices and indices of one of a chunk's geosets as the map built them. A high-detail
// geoset draws the fixed quads (TrnQuadIndices) and keeps no indices of its own.
struct TrnGeometry {
    uint32_t fvf = 0, vertexCount = 0, verticesUsed = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};
enum : uint32_t { TRN_GEOMETRY_CURRENT, TRN_GEOMETRY_PENDING, TRN_GEOMETRIES };

struct TrnChunk {
    Coord2u coord;
    float x0, top;   // world position of the first sample
    float corner[4]; // top-left, top-right, bottom-left, bottom-right heights
    TrnChunk* neighbour[TRN_DIRECTIONS];
    uint16_t* peak; // per box 0..340: vertex of the lowest sample
    uint8_t* error; // per box 0..340
    float heightMin, heightMax;
    TrnBoxTree tree[2]; // current and previous split sets
    uint32_t current;   // index of the current tree
    uint32_t active;    // index of the tree that the triangulation follows
    uint32_t flags;
    int32_t texLevel, wantLevel;
    float detailDistance;
    CArray<uint16_t> side[TRN_DIRECTIONS]; // triangles the neighbour must split, its numbering
    uint8_t edge, splitsToBeSent;
    TrnChunkMaterialPlan* plan[TRN_PLANS];
    // The ground the model draws and the ground waiting for installation (none when its
    // vertexCount is 0).
    TrnGeometry geometry[TRN_GEOMETRIES];
    bool hasModel; // the chunk's ground and material are installed as its render model
    // Stamps are 64-bit so that they never come round to a value the drawing still holds.
    uint64_t ridgeStamp; // moves on when the chunk is made again or shows a new geoset
    uint64_t modelStamp; // moves on with each render model made for the chunk
    // Move on when the model's vertices, its indices or its material change in place.
    uint64_t vertexStamp, indexStamp, materialStamp;
    bool modelTextured; // the model takes the chunk's place in the whole map's texture
    uint16_t* indices;
    uint32_t indexCount, verticesUsed, triangleCount;
    TrnChunk* nextReleased;

    bool Test(uint32_t f) const { return (flags & f) != 0; }
    bool IsBuilt() const { return Test(CHUNK_FLAG_BUILT); }
    TrnBoxTree& Current() { return tree[current]; }
    TrnBoxTree& Previous() { return tree[current ^ 1]; }
};

struct TrnChunkGrid {
    TrnChainBuffer chain;
    TrnChunk** slots = nullptr;
    Coord2u dims{};
    TrnChunk* released = nullptr;
    uint64_t ridgeStamps = 0; // the last stamp given to a chunk's ground
    uint64_t modelStamps = 0; // the last stamp given to a chunk's render model
    uint64_t partStamps = 0;  // the last stamp given to a part of a chunk's model
};

void TrnGridInit(TrnChunkGrid* grid, TerrainDims dims);
void TrnGridDestroy(TrnChunkGrid* grid);
TrnChunk* TrnGridGet(const TrnChunkGrid* grid, Coord2u coord); // null outside or absent
TrnChunk* TerrainGetOrCreateChunk(MapTerrain* terrain, Coord2u coord);
void TerrainRemoveChunk(MapTerrain* terrain, Coord2u coord);
// The pending geometry, filled by the caller, takes the chunk's detail.
void TrnChunkSetPendingGeometry(TrnChunk* chunk);
// The pending geometry becomes the model's.
void TrnChunkTakePendingGeometry(TrnChunk* chunk);
// The plan, with its light map and colour images, becomes the pending one; its detail follows
// the chunk's. Without a light map the chunk has none: the installed plan's goes too.
void TrnChunkSetMaterial(TrnChunk* chunk, TrnChunkMaterialPlan* plan);
// The pending plan becomes the model's.
void TrnChunkTakePendingMaterial(TrnChunk* chunk);
// The plan whose light map was made last, what samples of the chunk's light read:
// TRN_PLAN_PENDING or TRN_PLAN_CURRENT, TRN_PLANS for none.
uint32_t TrnNewestLightPlan(const TrnChunk* chunk);
// Entry i of the fixed high-detail index list: 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3.
const uint16_t* TrnQuadIndices();

// ---- Tasks ----

enum : uint32_t {
    TASK_BUILD = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE = 2,
    TASK_LIGHT = 3,
    TASK_TEXTURE = 4,
    TASK_NONE = 5,
    TASKS = 5,
};

struct TrnTask {
    uint32_t generation;
    Coord2u coord;
    uint32_t phase, step;
};

struct TrnTaskQueue {
    CArray<TrnTask> tasks{64};
    uint32_t head = 0; // index of the first live task
    uint32_t Count() const { return tasks.Count() - head; }
};

struct TrnTaskManager {
    TrnTaskQueue queue[TASKS];
    uint32_t generation = 0;
    uint32_t active = TASK_NONE;
    uint32_t total = 0;
};

void TrnTasksQueue(TrnTaskManager* m, uint32_t type, uint32_t generation, Coord2u coord);
void TrnTasksQueueDecimate(TrnTaskManager* m, uint32_t type, uint32_t generation);
void TrnTasksRemoveHead(TrnTaskManager* m, uint32_t type);
void TrnTasksRemoveChunk(TrnTaskManager* m, uint32_t type, Coord2u coord);
uint32_t TrnTasksSelectIfIdle(TrnTaskManager* m);
TrnTask* TrnTasksActive(TrnTaskManager* m); // head of the active queue, or null
uint32_t TrnTasksHeadGeneration(const TrnTaskManager* m, uint32_t type);
void TrnTasksClear(TrnTaskManager* m);

// ---- Update state ----

struct TrnEdge {
    uint32_t x, y, direction;
};

struct TrnVertex {
    float position[3], normal[3], uv[2];
};
static_assert(sizeof(TrnVertex) == 32);
struct TrnHighVertex {
    float position[3], normal[3], uv[4][2];
};
static_assert(sizeof(TrnHighVertex) == 56);

constexpr float TERRAIN_JUMP_DIST_SQ = 2359296.0f;
constexpr uint32_t TERRAIN_WINDOW_MAX_RADIUS = 12;

enum : uint32_t {
    TRN_UPDATE_NEAR = 1,
    TRN_UPDATE_SUSPENDED = 2,
    TRN_UPDATE_CAMERA_MOVED = 4,
    TRN_UPDATE_HOLD = 8,
};

struct TrnUpdateState {
    int32_t lastGeneration = 0;
    Rect2u window{};
    uint32_t generation = 0;
    uint32_t stepBudget = 3;
    uint32_t budget = 3;
    float camera[3] = {-50000.0f, 50000.0f, 0.0f};
    int32_t chunkCell[2] = {INT32_MIN, INT32_MIN};
    int32_t halfCell[2] = {INT32_MIN, INT32_MIN};
    uint32_t flags = 0;
    uint32_t modelIndex = 0, edgeIndex = 0, triangulationIndex = 0;
    CArray<Coord2u> install{32};
    CArray<Coord2u> modelling{32};
    CArray<TrnEdge> edges{21};
    CArray<Coord2u> triangulation{32};
    TrnVertex scratch[TRN_VERTICES];
    bool scratchValid = false;
    Coord2u scratchCoord{};
    TrnHighVertex* high = nullptr; // owned until the chunk's pending geometry takes a copy
    uint32_t radius = 8;
    int64_t lastAllowance = 0, lastSpent = 0; // of the last update, in cost units
};

// Inside or on the triangle's edges in 2-D, either winding; cross products within the slack
// count as on the edge.
bool TrnPointInTriangle(const Coord2f v[3], Coord2f p, float slack);

// ---- Texture state: the stage buffers of the chunk at the head of the texture queue ----

constexpr uint32_t TRN_FORMAT_DXT1 = 15;
constexpr uint32_t TRN_FORMAT_DXT3 = 17;
constexpr uint32_t TRN_FORMAT_DXT5 = 19;

// An image of square levels from `side` down, each level's 4 x 4 blocks row by row. A plan's
// image keeps its description when its bits were dropped (the drawing holds its texture).
struct TrnImage {
    uint32_t format = 0, side = 0, levels = 0;
    CArray<uint8_t> bits;
    bool Empty() const { return !side; }
    void Clear() {
        side = levels = 0;
        bits.Clear();
    }
};
uint32_t TrnImageLevelOffset(const TrnImage& image, uint32_t level);
// The image and its block go to `to` (whatever `to` held is freed); `from` is left empty.
void TrnImageMove(TrnImage* from, TrnImage* to);
void TrnImageCreate(TrnImage* image, uint32_t format, uint32_t side, uint32_t levels);

struct TrnTile {
    char16_t* name = nullptr;
    TrnImage low;  // 128 x 128 DXT3, 4 levels, blocks patch by patch
    TrnImage high; // 256 x 256 DXT3, 9 levels
    uint16_t average = 0xFFFF;
    float atlas[2] = {0, 0}; // origin of the tile's atlas slot
};

// Tile texture files: the opaque white substitute, the load (false leaves the tile as it
// was), and the patches of the low-detail image cut from a high-detail one.
void TrnTileMakeSolid(TrnTile* tile);
bool TrnTileLoad(TrnTile* tile);
bool TrnTileMakeLow(const TrnImage& high, TrnImage* low);
uint16_t TrnTileAverage(const TrnImage& high);

struct TrnTexState {
    uint8_t shadow[TERRAIN_SHADOW_BYTES];
    uint8_t work[256 * 256]; // light values of the light map being built
    TrnImage lightMap;       // DXT5
    TrnImage loRes;          // DXT1 colour of a low-detail chunk
    CArray<TrnTile*> tiles;
    CArray<uint16_t> tileAttributes;
    uintptr_t overlayTexture = 0; // a base handle the terrain holds a reference of
    uint64_t atlasStamp = 1; // moves on when the tiles are placed anew
    uint32_t atlasSlots[2] = {1, 1};
    uint8_t tileOrder[32 * 32];
    Coord2u tileOrderChunk{};
    bool tileOrderValid = false;
    CRandom random;
    bool variant = false;
    // Shiny ground; strength 0 is none.
    float shinyNormalScale = 1.0f, shinyHeight = 0, shinyScale = 0, shinyStrength = 0;
    // The environment texture's archive reference (empty for none) and the stamp that moves on
    // with each setting; the map's drawing makes the texture, or its stand-in.
    char16_t environment[FILE_ID_STREAM_PATH_CHARS] = {};
    uint64_t environmentStamp = 0;
    TerrainShaderConstant constants[TERRAIN_SHADER_CONSTANTS] = {};
    uint32_t constantCount = 0;
};
// Whether the chunk's ground shines: a strength, and the chunk reaching above the height.
bool TrnShinyChunk(const MapTerrain* t, const TrnChunk* chunk);
// The role by which the shiny materials name the environment texture (the one given, else a
// solid stand-in for the chunk's detail), which the map's drawing makes.
inline uint8_t TrnEnvironmentRole(bool high) {
    return high ? TERRAIN_TEXTURE_ENVIRONMENT_HIGH : TERRAIN_TEXTURE_ENVIRONMENT_LOW;
}
void TrnTexStateDestroy(TerrainRuntime* rt);

using TrnMaterialCandidate = TerrainMaterialChoice;
constexpr uint32_t TRN_MATERIAL_CANDIDATES = TERRAIN_MATERIAL_CHOICES;
// A chunk's material as its textures and the display mode chose it when the chunk was
// textured: the display mode (0 lit, 1 the overlay, 3 unlit, 4 the light map alone), whether
// the ground is high detail and shines, the texture quality and material variant, and the
// colour and light-map images, which the plan owns; the drawing makes their textures and knows
// them by the plan's stamp, unique per plan. In the lit modes the device's choices are listed
// from it (TrnMaterialCandidates); the layered material stands in when the device refused them
// all, in mode 0 for modes 0 and 4.
struct TrnChunkMaterialPlan {
    TrnChunkMaterialPlan();
    uint32_t mode = 0;
    bool high = false, shiny = false;
    uint32_t quality = 0;
    bool variant = false;
    TrnImage colour, light;
    uint64_t stamp;
};
void TrnPlanChunkMaterial(MapTerrain* t, const TrnChunk* chunk, TrnChunkMaterialPlan* plan);
// The chunk's materials for the plan's lit mode in the order the device's capability word
// prefers them (the stored mode-4 one alone for mode 4; none in the overlay and unlit modes);
// none when the chunk lacks its colour image or its light map. Nothing is made: the atlas, the
// environment texture or its stand-in, the colour texture and the light map are named by role.
uint32_t TrnMaterialCandidates(MapTerrain* t, const TrnChunk* chunk,
                               const TrnChunkMaterialPlan& plan, uint32_t caps,
                               TrnMaterialCandidate out[TRN_MATERIAL_CANDIDATES]);
// The light map and the colour image of a chunk's plan (TRN_PLAN_CURRENT or
// TRN_PLAN_PENDING), null for none.
inline const TrnImage* TrnPlanLight(const TrnChunk* chunk, uint32_t which) {
    const TrnChunkMaterialPlan* plan = chunk->plan[which];
    return plan && !plan->light.Empty() ? &plan->light : nullptr;
}
inline const TrnImage* TrnPlanColour(const TrnChunk* chunk, uint32_t which) {
    const TrnChunkMaterialPlan* plan = chunk->plan[which];
    return plan && !plan->colour.Empty() ? &plan->colour : nullptr;
}
// The layered material's layers: per layer a texture, the renderer's texture operation and
// sampler flags, and the vertex coordinate pair it reads; every texture but the overlay is
// named by role.
constexpr uint32_t TRN_LAYERED_MAX = TERRAIN_LAYERED_MAX;
using TrnLayeredMaterial = TerrainLayeredMaterial;
void TrnLayeredChunkMaterial(MapTerrain* t, const TrnChunkMaterialPlan& plan,
                             TrnLayeredMaterial* out);
// The reflection pass's vertex programs and the constants they read (c0 up).
constexpr uint32_t TRN_VS_CONSTANT_COUNT = 12, TRN_VS_SHINY_WORDS = 91,
                   TRN_VS_SHINY_LITE_WORDS = 33;
extern const char* const TRN_VS_CONSTANTS[TRN_VS_CONSTANT_COUNT];
extern const uint32_t TRN_VS_SHINY[TRN_VS_SHINY_WORDS];
extern const uint32_t TRN_VS_SHINY_LITE[TRN_VS_SHINY_LITE_WORDS];

// One layer of a cell: the base (a tile and its variation) or an overlay (a tile and the mask
// of the corners it covers).
struct TrnLayer {
    uint32_t tile, variation;
    bool base;
    uint32_t mask = 0;
};
uint32_t TrnCellLayers(const MapTerrain* t, uint32_t x, uint32_t y, uint8_t code, uint32_t random,
                       TrnLayer out[3]);
// The three tile layers' atlas coordinates of a cell's four corners.
void TrnCellCoords(const MapTerrain* t, const TrnLayer* layers, uint32_t count, float uv[4][3][2]);
// Up to three DXT3 blocks (absent ones null) mixed into one DXT1 block.
void TrnDxtMix(const uint8_t* const layers[3], uint8_t out[8]);
void TerrainComputeTileOrder(MapTerrain* t, Coord2u chunk);
bool TerrainBlendLowStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainBlendLowMips(MapTerrain* t, TrnTask* task, int64_t* allowance);

// The DXT5 block of 16 light values (darkness in alpha) over the 5:6:5 shadow colour.
void TrnLightMapEncodeBlock(const uint8_t values[16], uint16_t shadowColor, uint8_t out[16]);
// Drops the stage images of a texture task whose chunk goes away.
void TerrainFreeStageImages(MapTerrain* t);
bool TerrainShadowStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainLightMapStep(MapTerrain* t, TrnTask* task, int64_t* allowance);

// What a terrain owns besides its sample grids.
struct TerrainRuntime {
    TrnTexState tex;
    TrnChunkGrid grid;
    TrnTaskManager tasks;
    TrnUpdateState update;
    uint32_t texQuality = 2;
    uint32_t displayMode = 0;
    CArray<Coord2u> forced{64}; // triangles still to force during a triangulation
};

TerrainRuntime* TrnRuntimeCreate(MapTerrain* terrain);
void TrnRuntimeDestroy(MapTerrain* terrain);

// ---- Pipeline steps (each returns false when its cost does not fit the allowance) ----

bool TerrainBuildStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainGeosetStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainPredecimateStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainLightStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainDecimateStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
bool TerrainTextureStep(MapTerrain* t, TrnTask* task, int64_t* allowance);
void TerrainInstallChunk(MapTerrain* t, TrnChunk* chunk);
void TerrainQueueWindow(MapTerrain* terrain, uint32_t flags);
void TerrainRetextureWindow(MapTerrain* terrain, uint32_t flags);
uint32_t TerrainClassifyChunk(MapTerrain* t, TrnChunk* chunk);
void TrnAddToList(TrnChunk* chunk, uint32_t flag, CArray<Coord2u>* list);

// ---- Geometry and level of detail ----

void TerrainComputeBoxErrors(const MapTerrain* t, TrnChunk* chunk);
void TerrainComputePeaks(const MapTerrain* t, TrnChunk* chunk);
void TerrainBuildVertices(MapTerrain* t, Coord2u coord);
void TerrainBuildDetailVertices(MapTerrain* t, Coord2u coord);
void TerrainVertexNormal(const MapTerrain* t, uint32_t x, uint32_t y, float out[3]);

struct TrnSplitResult {
    uint32_t edgeMask;
    bool changed;
};
TrnSplitResult TerrainComputeSplits(TrnChunk* chunk, const float camera[3]);
void TerrainPredecimateChunk(MapTerrain* t, TrnChunk* chunk, const float camera[3]);
void TerrainTriangulateChunk(MapTerrain* t, TrnChunk* chunk);
void TerrainSendSplits(MapTerrain* t, TrnChunk* sender, uint32_t direction);
void TerrainModelChunk(TrnChunk* chunk);
float TrnDetailReciprocal();
