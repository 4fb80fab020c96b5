// The terrain of a map: a grid of height samples 96 units apart in chunks of 32 x 32, with per
// sample tile ids, variations and light intensities, per tile types and surface kinds, and per
// chunk shadow data; created flat or imported from the expanded Terrain chunk, and asked for
// the altitude under a disc.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/chunk/mschunk.h"
#include "map/mapgr.h"

#include <cstdint>

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;
constexpr uint32_t TERRAIN_SIGNATURE = 0x87821134;
constexpr uint32_t TERRAIN_VERSION = 17;
constexpr uint32_t TERRAIN_CHUNK_SIZE = 32;
constexpr float XY_DIST = 96.0f;
constexpr uint32_t TERRAIN_MAX_DIMS = 4096;
constexpr uint32_t TERRAIN_MAX_TILES = 63; // tile textures of one terrain

enum : uint32_t {
    TERRAIN_TAG_HEADER = 0,
    TERRAIN_TAG_HEIGHTS = 1,
    TERRAIN_TAG_TILE_IDS = 2,
    TERRAIN_TAG_VARIATIONS = 3,
    TERRAIN_TAG_TILE_TYPES = 4,
    TERRAIN_TAG_SURFACES = 5,
    TERRAIN_TAG_SHADOWS = 7,
    TERRAIN_TAG_INTENSITY = 9,
    TERRAIN_TAG_END = 255,
};

struct TerrainDims {
    uint32_t x, y;
};

struct TerrainRect {
    float x0, y0, x1, y1;
};

struct TerrainShadowRecord {
    uint32_t bytes;
    uint32_t offset; // into shadowData
};

struct TerrainRuntime;
struct TerrainDrawing;

struct MapTerrain {
    uint32_t type = TERRAIN_TYPE_CLIENT;
    TerrainDims dims{};
    TerrainDims chunkDims{};
    uint32_t flags = 0;
    TerrainRect rect{};
    uint32_t debug = 0; // the debug ridges along chunk edges are shown
    // Sample grids of (dims.x + 1) x (dims.y + 1), row-major from the top row.
    CArray<float> heights;
    CArray<uint8_t> tileIds;
    CArray<uint8_t> intensity;
    CArray<uint8_t> variations; // dims.x / 4 bytes per row, 2 bits per sample
    CArray<uint8_t> tileTypes;
    CArray<uint32_t> surfaceKinds;
    CArray<TerrainShadowRecord> shadows;
    CArray<uint8_t> shadowData;
    CArray<uint8_t> cellMasks; // 128 bytes per chunk
    // Light and shading.
    float viewDistance = 0;
    float elevation = 0.6981317f;
    uint16_t shadowColor = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    float shading[4] = {};
    bool hasShading = false;

    // Chunk grid, build tasks and update state of the drawn terrain.
    TerrainRuntime* runtime = nullptr;
    // What the map's drawing made for the terrain (the chunks' models, geosets, materials and
    // textures, the debug ridges' models); it goes back through the map's drawing record when
    // the terrain goes.
    TerrainDrawing* drawing = nullptr;
    CArray<float> chunkBounds; // {min, max} per chunk, row-major

    float Height(uint32_t x, uint32_t y) const { return heights[y * (dims.x + 1) + x]; }
};

bool TerrainCalcDims(const TerrainRect& mapRect, TerrainDims* dims, TerrainRect* rect);
MapTerrain* TerrainCreate(const TerrainRect& mapRect, uint32_t mapFlags);
// Null (logged) when the expanded chunk is malformed.
MapTerrain* TerrainImport(const TerrainRect& mapRect, uint32_t mapFlags, uint32_t bytes,
                          const void* data, const char16_t* deps, CMsProgress* progress);
void TerrainDestroy(MapTerrain* terrain);

struct TerrainCircle {
    float x, y, radius;
};
// The highest ground (smallest z) under the circle on the full-resolution surface; false with
// altitude 0 when the circle misses the terrain.
bool TerrainQueryAltitude(const MapTerrain* terrain, TerrainCircle circle, float* altitude,
                          float normal[3]);

// The same on the surface as drawn: chunks are brought to a triangulation first, and boxes
// wholly inside the circle answer from their highest sample; tiles of chunks not drawn count
// at full resolution.
bool TerrainQueryLodAltitude(MapTerrain* terrain, TerrainCircle circle, float* altitude);

// ---- Ground shape queries ----

// The ground normal under a point (its full-resolution triangle), and under a disc: the
// weighted mean of the sample normals within it, or the point normal below a radius of 96.
void TerrainPointNormal(const MapTerrain* terrain, float x, float y, float normal[3]);
void TerrainQueryNormal(const MapTerrain* terrain, TerrainCircle circle, float normal[3]);
// The drawn triangles under a disc or a convex quad, three positions each, in place of what
// the array held (empty when nothing lies under the shape).
void TerrainQueryCircleTriangles(MapTerrain* terrain, TerrainCircle circle,
                                 CArray<Coord3f>* triangles);
void TerrainQueryQuadTriangles(MapTerrain* terrain, const Coord2f quad[4],
                               CArray<Coord3f>* triangles);
// The first crossing of a segment with the full-resolution ground from above (and with the
// plane z = 0 when the clamp flag is set), as a parameter t >= tMin along it.
bool TerrainSegmentHit(const MapTerrain* terrain, const Coord3f& a, const Coord3f& b, float tMin,
                       float* t);
bool TerrainQuerySegment(const MapTerrain* terrain, const Coord3f& a, const Coord3f& b, float* t);
// At most 40000 units; a hit shortens the length to the hit.
bool TerrainQueryRay(const MapTerrain* terrain, const Coord3f& origin, const Coord3f& direction,
                     float* length);
// The drawn surface between two points as a polyline: the start and each point where the line
// leaves a drawn triangle. A line that misses the terrain or crosses no built chunk gives the
// two points at z = 0 (false when it missed).
bool TerrainQueryLine(MapTerrain* terrain, const Coord3f& a, const Coord3f& b,
                      CArray<Coord3f>* lineVertices);

// Vertex intensities (255 fully lit) of a dims.x x dims.y row-major height grid under the
// light direction (cos e, 0, sin e).
void TerrainComputeIntensity(TerrainDims dims, const float lightDir[3], const float* heights,
                             uint8_t* out);
// One vertex from its height and those of its up, left, right and down neighbours.
uint8_t TerrainVertexIntensity(float hc, float hu, float hl, float hr, float hd,
                               const float lightDir[3]);
// Recomputes the intensities of the vertex rectangle [x0, x1) x [y0, y1) from the heights.
void TerrainLightRect(MapTerrain* terrain, const Rect2u& rect);
// Expands a stored Terrain chunk into the expanded form, appended to `out`.
bool TerrainBloat(const TerrainRect& mapRect, uint32_t bytes, const void* data,
                  CMsProgress* progress, CArray<uint8_t>* out);

struct TerrainVertexRectOut {
    int32_t x0, y0, x1, y1;
};
void TerrainInitVertexRect(TerrainVertexRectOut* rect, const MapTerrain* terrain);
void TerrainElementSize(float size[2], uint32_t element);
// The sample nearest to a world point; false when the point lies more than half a tile outside.
bool TerrainWorldToSample(const MapTerrain* terrain, float x, float y, int32_t sample[2]);
// The vertex rectangle under a world rectangle snapped to the sample grid; false when empty.
bool TerrainVertexRect(const MapTerrain* terrain, const TerrainRect& world, uint32_t alignment,
                       TerrainVertexRectOut* rect, int32_t origin[2], int32_t size[2]);

// ---- Drawing: the chunk window around the camera, built under a per-frame allowance ----

// The kinds of program material the drawing asks the device about, once each per device.
enum TerrainProgramKind : uint32_t {
    TERRAIN_PROGRAM_HIGH,
    TERRAIN_PROGRAM_HIGH_PASSES,
    TERRAIN_PROGRAM_LOW,
    TERRAIN_PROGRAM_HIGH_SHINY,
    TERRAIN_PROGRAM_HIGH_SHINY_LITE,
    TERRAIN_PROGRAM_LOW_SHINY,
    TERRAIN_PROGRAM_LOW_SHINY_LITE,
    TERRAIN_PROGRAM_KINDS
};

// Where shiny chunks find the cube texture nearest to a point (not duplicated; 0 for none),
// installed by the map's drawing; null restores the default, which finds none and logs once.
using TerrainCubeLookup = uintptr_t (*)(const float point[3]);
void TerrainSetCubeLookup(TerrainCubeLookup lookup);

// The image library's calls the terrain makes for its tile files. Images are whole chains of
// levels from dims down, laid one after the other, each level's 4 x 4 blocks row by row. The
// default has no image library: every call fails and logs once, so tiles show the solid
// substitute.
// Installed by `MapDrawInit` (`mapdraw/terraintiledraw.cpp`); tests install their own. The
// default is `TRN_TILE_NULL_IMAGES` in `trntile.cpp`.
struct TerrainImageServices {
    // An image file held in memory.
    bool (*decode)(uint32_t bytes, const void* data, uint32_t* format, Coord2u* dims,
                   uint32_t* levels, CArray<uint8_t>* bits);
    // The file bytes of the type the extension names ("httx", "dds").
    bool (*encode)(const char16_t* extension, uint32_t format, Coord2u dims, uint32_t levels,
                   const uint8_t* bits, CArray<uint8_t>* out);
    // Fills levels 1 .. levels - 1 from level 0.
    bool (*generateMips)(uint32_t format, Coord2u dims, uint32_t levels, uint8_t* bits);
    // Draws a rectangle of the source over the destination at destPos, blending by the
    // source's alpha, on `levels` levels of both.
    bool (*blend)(uint32_t format, Coord2u destDims, uint8_t* dest, Coord2u destPos,
                  Coord2u sourceDims, const uint8_t* source, Rect2u sourceRect, uint32_t levels);
};
void TerrainSetImageServices(const TerrainImageServices* services); // null restores the default

// Where tile files are read and rewritten. The default serves archive references of the data
// archive only: tile names come from map files, so an ordinary path is never opened.
struct TerrainTileFiles {
    bool (*read)(const char16_t* name, CArray<uint8_t>* data);
    bool (*write)(const char16_t* name, const uint8_t* data, uint32_t bytes);
};
void TerrainSetTileFiles(const TerrainTileFiles* files); // null restores the default

constexpr uint32_t TERRAIN_TILE_TRAILER_TAG = 0x48545458; // 'HTTX' as one multi-character word
// A plain 256 x 256 DXT3 tile image expanded into the file that also carries the low-detail
// patches and the average colour; false (output emptied) for any other image.
bool TerrainExpandTile(uint32_t bytes, const void* data, CArray<uint8_t>* out);

constexpr uint32_t TERRAIN_FVF_LOW = 0x105;  // position, normal, one coordinate pair
constexpr uint32_t TERRAIN_FVF_HIGH = 0xF05; // position, normal, four coordinate pairs
constexpr uint32_t TERRAIN_RENDER_LAYER = 5;
constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;

// Fills the static box and triangle tables; once at start-up, before any terrain is drawn.
void TerrainInit();

void TerrainUpdateCamera(MapTerrain* terrain, const float camera[3], uint32_t run);
// allowance in thousands of cost units; 0 takes the larger of the budget setting and the
// step budget.
void TerrainUpdate(MapTerrain* terrain, uint32_t allowance);
void TerrainFlush(MapTerrain* terrain);
void TerrainSetBudget(MapTerrain* terrain, uint32_t budget);
uint32_t TerrainSetUpdates(MapTerrain* terrain, bool on);
void TerrainSetRadiusFactor(uint32_t factor);
void TerrainSetViewDistance(MapTerrain* terrain, float distance);
void TerrainSetDetailFactor(MapTerrain* terrain, float factor);
// A built chunk of the window as the map's drawing sees it: whether it has a render model,
// where it is, and a stamp that moves on when its ground changes (the chunk made again, new
// vertices). The drawing makes the model of one submodel from the chunk's ground
// (TerrainGetChunkGeometry) and its material (TerrainGetChunkMaterial, else
// TerrainGetChunkLayeredMaterial), again when modelStamp moves on, and places it
// on the terrain's layer with an identity world transform; vertexStamp, indexStamp and
// materialStamp move on when that part of the model changes in place. A textured model takes,
// in texture transform slot 0, the identity, then translate and then scale: the chunk's place
// in one texture over the map.
struct TerrainChunkDrawn {
    bool hasModel;
    Coord2u coord;
    uint64_t stamp;
    uint64_t modelStamp = 0;
    uint64_t vertexStamp = 0, indexStamp = 0, materialStamp = 0;
    bool textured = false;
    float translate[2] = {};
    float scale[2] = {};
};
// How a material names each of its textures: by the handle given (the overlay texture, the cube
// texture), or by a role whose texture the map's drawing makes and keeps. The environment is
// the file TerrainGetEnvironment names, else a solid stand-in for high or low detail: opaque
// blue (one DXT1 block of 0x001F), or 0x841F. The atlas is the image TerrainComposeAtlas gives;
// the solid texture is transparent black (one zero DXT3 block). The colour texture and the
// light map are the images of the chunk's installed plan (TerrainGetChunkImages).
enum TerrainTextureRole : uint8_t {
    TERRAIN_TEXTURE_GIVEN,
    TERRAIN_TEXTURE_ENVIRONMENT_HIGH,
    TERRAIN_TEXTURE_ENVIRONMENT_LOW,
    TERRAIN_TEXTURE_ATLAS,
    TERRAIN_TEXTURE_SOLID,
    TERRAIN_TEXTURE_COLOUR,
    TERRAIN_TEXTURE_LIGHT,
};
// A chunk's material plans: the installed one, the one waiting for installation, and the
// newest with a light map (the waiting one's, else the installed one's), which the chunk's
// light samples read.
enum : uint32_t { TERRAIN_PLAN_CURRENT, TERRAIN_PLAN_PENDING, TERRAIN_PLAN_LIGHT };
// The images of a plan: the light map (DXT5) and, for a low-detail chunk, its colour (DXT1).
enum : uint32_t { TERRAIN_IMAGE_LIGHT, TERRAIN_IMAGE_COLOUR, TERRAIN_IMAGES };
// Square levels from `side` down, each level's 4 x 4 blocks row by row; side 0 for none, bits
// null once dropped.
struct TerrainImage {
    uint32_t format = 0, side = 0, levels = 0;
    const uint8_t* bits = nullptr;
    uint32_t bytes = 0;
};
// A plan's images with its stamp (unique per plan: a texture made from an image stays right for
// as long as the stamp is the plan's) and the chunk's texture level.
struct TerrainChunkImages {
    uint64_t stamp = 0;
    uint32_t level = 0;
    TerrainImage images[TERRAIN_IMAGES];
};
// False (nothing) for a chunk not built, without that plan, or on a server terrain. The bits
// stay valid until the terrain's next update or until the image is dropped.
bool TerrainGetChunkImages(const MapTerrain* terrain, Coord2u chunk, uint32_t which,
                           TerrainChunkImages* out);
// The drawing made the texture of an image of the plan of that stamp and keeps it for as long as
// the plan lives: the plan lets the bits go and keeps the image's description.
void TerrainDropChunkImage(MapTerrain* terrain, Coord2u chunk, uint64_t stamp, uint32_t image);
// The atlas of the high-detail ground: the tiles' high-detail images in a grid of 256-texel
// slots behind one grey slot, `levels` levels of `format` from dims down, composed into `bits`
// on each call. Its stamp moves on when the tiles are placed anew.
uint64_t TerrainAtlasStamp(const MapTerrain* terrain);
void TerrainComposeAtlas(const MapTerrain* terrain, uint32_t* format, Coord2u* dims,
                         uint32_t* levels, CArray<uint8_t>* bits);
// The shiny materials' environment texture: its archive reference (empty for none), and a stamp
// that moves on with each setting, when a texture made from the one before goes.
const char16_t* TerrainGetEnvironment(const MapTerrain* terrain, uint64_t* stamp);
// One material the device may take for a chunk: a program material of a kind (each pass's
// pixel program, and its vertex program when hasVertex, made with the material and let go
// with it), or the bytes of a stored material with the textures it names by index. `roles`
// names the textures of the layout (programs) or of `textures` (stored); the drawing passes
// over a choice whose role's texture it could not make.
struct TerrainMaterialChoice {
    bool programs = false;
    TerrainProgramKind kind = TERRAIN_PROGRAM_KINDS;
    MapGrPrograms layout{};
    MapGrProgram pixel[MAP_GR_PROGRAM_PASSES] = {}, vertex[MAP_GR_PROGRAM_PASSES] = {};
    bool hasVertex = false;
    CArray<uint8_t> bytes{256};
    uint32_t textureCount = 0;
    uintptr_t textures[6] = {};
    uint8_t roles[MAP_GR_PROGRAM_TEXTURES] = {};
};
constexpr uint32_t TERRAIN_MATERIAL_CHOICES = 4;
// The installed material's choices of a built chunk under the device's capability word, in
// the order they are tried; false (none) for a chunk without an installed material, and none
// in the overlay and unlit modes or while a texture the material reads is missing.
bool TerrainGetChunkMaterial(MapTerrain* terrain, Coord2u chunk, uint32_t caps, uint32_t* count,
                             TerrainMaterialChoice out[TERRAIN_MATERIAL_CHOICES]);
// The layered material that stands in for the installed one when the device refused every
// choice: per layer a texture, the renderer's texture operation and sampler flags, and the
// vertex coordinate pair it reads; false (no layers) for a chunk without an installed material.
constexpr uint32_t TERRAIN_LAYERED_MAX = 5;
struct TerrainLayeredMaterial {
    uint32_t count = 0;
    uintptr_t textures[TERRAIN_LAYERED_MAX];
    uint8_t roles[TERRAIN_LAYERED_MAX]; // as a choice's
    uint32_t ops[TERRAIN_LAYERED_MAX], samplerFlags[TERRAIN_LAYERED_MAX];
    int32_t coordSets[TERRAIN_LAYERED_MAX];
};
bool TerrainGetChunkLayeredMaterial(MapTerrain* terrain, Coord2u chunk,
                                    TerrainLayeredMaterial* out);
// The window's built chunks, row by row. visibleRows, when given, holds 25 rows of 32-bit
// masks centred on the camera chunk (bit 12 of row 12 is the camera chunk): only chunks seen
// there are given.
void TerrainCollectChunks(MapTerrain* terrain, const uint32_t* visibleRows,
                          CArray<TerrainChunkDrawn>* chunks);
// A built chunk's ground as its render model draws it: the vertices (TERRAIN_FVF_LOW or
// TERRAIN_FVF_HIGH layout, `stride` bytes each, position first) and the triangle list's
// indices into them. The terrain keeps them until the chunk's next geoset is installed.
struct TerrainChunkGeometry {
    uint32_t fvf = 0, vertexCount = 0, stride = 0;
    const void* vertices = nullptr;
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t verticesUsed = 0;
};
// The model stamp of the chunk at `chunk` while it has a render model, else 0: the drawing lets
// go of what it made for a chunk whose stamp is no longer this.
uint64_t TerrainChunkModelStamp(const MapTerrain* terrain, Coord2u chunk);
// False when the chunk is not built, has no installed ground, or on a server terrain.
bool TerrainGetChunkGeometry(const MapTerrain* terrain, Coord2u chunk, TerrainChunkGeometry* out);
// The debug ridges of a chunk: a raised wedge of 32 segments along its top and left edges, and
// along its middle where the chunk is next to the outermost ring.
constexpr uint32_t TERRAIN_RIDGE_SEGMENTS = 32;
struct TerrainDebugRidge {
    Coord3f vertices[TERRAIN_RIDGE_SEGMENTS * 6];
    uint16_t indices[TERRAIN_RIDGE_SEGMENTS * 12];
    uint32_t colour;
};
// The ridges of the built chunk at `chunk` (up to 4); 0 when there is none or on a server
// terrain.
uint32_t TerrainGetDebugRidges(const MapTerrain* terrain, Coord2u chunk,
                               TerrainDebugRidge ridges[4]);
// Runs the update until the chunk holding the sample is triangulated.
void TerrainEnsureChunk(MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY, uint32_t allowance);
uint32_t TerrainQueuedTasks(const MapTerrain* terrain);

// ---- Preferences and access ----

enum : uint32_t {
    TERRAIN_PREF_REFLECTIONS = 1,
    TERRAIN_PREF_TEX_QUALITY = 2,
};
uint32_t TerrainGetPref(uint32_t kind);
void TerrainSetPref(uint32_t kind, uint32_t value);
void TerrainApplyPrefs(MapTerrain* terrain);
uint32_t TerrainGetTextureQuality(const MapTerrain* terrain);
// The ground tiles by name, in tile-id order; none gives one solid white tile.
void TerrainSetTileTextures(MapTerrain* terrain, uint32_t count, const char16_t* const* names);
// Display modes: 0 normal, 1 the overlay texture added over the ground, 2 normal ground but
// shiny ground unlit, 3 the ground without its light, 4 as 0. Each change retextures the window.
void TerrainSetDisplayMode(MapTerrain* terrain, uint32_t mode);
// The terrain keeps a duplicate of the texture's base handle (0 for none) and closes the one
// before; the caller keeps its own.
void TerrainSetOverlayTexture(MapTerrain* terrain, uintptr_t texture);
// The light parameters; each change relights and retextures the window.
void TerrainSetAmbientLevel(MapTerrain* terrain, float value);
void TerrainSetDiffuseLevel(MapTerrain* terrain, float value);
void TerrainSetLightElevation(MapTerrain* terrain, float angle);
void TerrainSetShadowColour565(MapTerrain* terrain, uint16_t value);
// From 0xAARRGGBB, darkened to at most 15% grey, as RGB 5:6:5.
uint16_t TerrainShadowColour565(uint32_t colour);
void TerrainSetShadowColour(MapTerrain* terrain, uint32_t colour);
// The 16-bit attribute (average colour, RGB 5:6:5) of each tile slot.
const uint16_t* TerrainGetTileAttributes(const MapTerrain* terrain, uint32_t* count);
// The second of the two material variants (maps whose flags have 0x20); a change retextures.
void TerrainSetTextureVariant(MapTerrain* terrain, bool variant);
// Shiny ground: the environment texture (an archive reference, or none), its strength (0: no
// shiny ground), scale, the normal scale and the height above which ground shines; keeps the
// shader constants the shiny materials read.
void TerrainSetShiny(MapTerrain* terrain, const char16_t* environment, float strength, float scale,
                     float normalScale, float height);
// Once a frame: the light constants of the terrain materials from 0xAARRGGBB colours.
void TerrainSetLightConstants(MapTerrain* terrain, uint32_t diffuse, float diffuseScale,
                              uint32_t ambient, float ambientScale, const float direction[3]);
// The device-wide shader constants the terrain's materials read, as last set (each name once,
// in the order first set; none before the first setting). The map's drawing gives them to the
// device each frame it draws the map.
struct TerrainShaderConstant {
    const char* name;
    float values[4];
};
constexpr uint32_t TERRAIN_SHADER_CONSTANTS = 8;
const TerrainShaderConstant* TerrainGetShaderConstants(const MapTerrain* terrain, uint32_t* count);
// Where the light map of the chunk under a world point is read to tell whether the point is
// lit (alpha 255 there): the chunk, whose newest plan's light map (TERRAIN_PLAN_LIGHT) is read,
// the point within it (0..1 from the chunk's top-left corner) and the level. False off the
// terrain (NaN too), without a light map and on a server terrain.
struct TerrainLightSample {
    Coord2u chunk;
    float u, v;
    uint32_t level;
};
bool TerrainGetLightSample(MapTerrain* terrain, float x, float y, TerrainLightSample* sample);

// Walks a rectangle of samples [x0, x1) x [y0, y1) row by row.
struct TerrainCursor {
    const uint8_t* base;
    uint32_t cellBytes, stride;
    uint32_t x0, y0, x1, y1;
    uint32_t x, y;
    bool Done() const { return y >= y1 || x0 >= x1; }
    void Next() {
        if (++x >= x1) {
            x = x0;
            ++y;
        }
    }
    const void* Cell() const { return base + (size_t(y) * stride + x) * cellBytes; }
    float Height() const { return *static_cast<const float*>(Cell()); }
    uint8_t Byte() const { return *static_cast<const uint8_t*>(Cell()); }
};
void TerrainIterHeights(TerrainCursor* cursor, const MapTerrain* terrain, const Rect2u& rect);
void TerrainIterTileIds(TerrainCursor* cursor, const MapTerrain* terrain, const Rect2u& rect);
// 0 (logged once) for a sample whose tile id lies past the tile table.
uint32_t TerrainGetSurfaceKind(const MapTerrain* terrain, uint32_t x, uint32_t y);
const uint32_t* TerrainGetTileTable(const MapTerrain* terrain, uint32_t* count);
void TerrainCopyHeights(const MapTerrain* terrain, TerrainDims* dims, CArray<float>* out);
struct TerrainBox {
    float x0, y0, x1, y1, zMin, zMax;
};
TerrainBox TerrainGetChunkBox(const MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY);
constexpr uint32_t TERRAIN_SHADOW_BYTES = 272 * 34; // 272 rows of 272 bits
// A chunk's shadow bitmap; false when its stored data do not decode.
bool TerrainDecodeChunkShadow(const MapTerrain* terrain, uint32_t chunkX, uint32_t chunkY,
                              uint8_t out[TERRAIN_SHADOW_BYTES]);
// Per chunk, row-major: u32 length, the encoded shadow bitmap, the 128-byte cell masks.
void TerrainWriteShadowData(const MapTerrain* terrain, CArray<uint8_t>* out);
// Min and max of each chunk's 33 x 33 samples, for all chunks.
void TerrainComputeChunkBounds(MapTerrain* terrain);
