#include "mapdraw/terraindraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/grdevice.h"
#include "gr/idmgr.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/mapgr.h"
#include "map/terrain/terrain.h"
#include "mapdraw/scenedraw.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

HANDLE TerrainDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t TerrainDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The terrain's buffers are its own: the renderer always copies them.
uintptr_t TerrainDrawGeoset(uint32_t count, uint32_t fvf, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t) {
    return TerrainDrawWord(GrGeosetCreate(count, fvf, vertices, indexCount, indices, 0));
}
void TerrainDrawSetIndices(uintptr_t geoset, uint32_t count, const uint16_t* indices,
                           uint32_t verticesUsed) {
    GrGeosetSetIndices(TerrainDrawHandle(geoset), count, indices, verticesUsed, 0);
}
uintptr_t TerrainDrawMaterial(uint32_t color) {
    return TerrainDrawWord(GrMaterialCreateSolidColor(&color));
}
uintptr_t TerrainDrawModel(uint32_t count, const uintptr_t* geosets, const uintptr_t* materials) {
    HANDLE g[8];
    HGrMaterial m[8];
    if (count > 8)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        g[i] = TerrainDrawHandle(geosets[i]);
        m[i] = static_cast<HGrMaterial>(TerrainDrawHandle(materials[i]));
    }
    return TerrainDrawWord(GrModelCreate(count, g, m, nullptr, nullptr));
}
void TerrainDrawSetGeoset(uintptr_t model, uint32_t i, uintptr_t geoset) {
    GrModelSetGeoset(static_cast<HGrModel>(TerrainDrawHandle(model)), i, TerrainDrawHandle(geoset));
}
void TerrainDrawSetMaterial(uintptr_t model, uint32_t i, uintptr_t material) {
    GrModelSetMaterial(static_cast<HGrModel>(TerrainDrawHandle(model)), i,
                       static_cast<HGrMaterial>(TerrainDrawHandle(material)));
}
void TerrainDrawPlace(uintptr_t model, uint32_t layer) {
    HGrModel m = static_cast<HGrModel>(TerrainDrawHandle(model));
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(m, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    GrModelSetLayer(m, layer);
}
void TerrainDrawTexture(uintptr_t model, const float translate[2], const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{translate[0], translate[1], 0});
    GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale[0], scale[1], 0});
    GrModelSetTextureTransform(static_cast<HGrModel>(TerrainDrawHandle(model)), 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}
void TerrainDrawClose(uintptr_t h) {
    HandleClose(TerrainDrawHandle(h));
}

// The terrain's images are whole chains of square block-compressed levels; 0 when the bits
// hold fewer bytes than the chain.
uintptr_t TerrainDrawTextureCreate(uint32_t format, uint32_t width, uint32_t height,
                                   uint32_t levels, const uint8_t* bits, size_t bytes) {
    if (!bits || !width || !height || !levels || levels > 16 || format >= GR_FORMATS)
        return 0;
    uint8_t* level[16];
    size_t offset = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        level[l] = const_cast<uint8_t*>(bits) + offset;
        offset += ImgFmtCalcLevelSize(format, Coord2u{width, height}, l);
    }
    if (offset > bytes)
        return 0;
    return TerrainDrawWord(GrTextureCreate(level, format, Coord2u{width, height}, levels, 0));
}
uintptr_t TerrainDrawMaterialCreate(uint32_t layers, const uintptr_t* textures, const uint32_t* ops,
                                    const uint32_t* samplerFlags, const int32_t* coordSets) {
    HGrTexture t[8];
    if (!layers || layers > 8)
        return 0;
    // A layer without its texture (one the renderer refused) is refused here: the renderer
    // asserts on it.
    for (uint32_t i = 0; i < layers; ++i) {
        if (!textures[i])
            return 0;
        t[i] = static_cast<HGrTexture>(TerrainDrawHandle(textures[i]));
    }
    return TerrainDrawWord(
        GrMaterialCreate(layers, t, ops, samplerFlags, coordSets, nullptr, 0, 1));
}

uintptr_t TerrainDrawTextureFromFile(const char16_t* name) {
    if (!name || !ExtractArchiveFileId(name, nullptr))
        return 0;
    return TerrainDrawWord(GrTextureCreateFromFile(name, 0));
}

// The device's answer for each kind of program material, asked once while the drawing runs:
// bit 0 asks on the next use, bit 1 records that it passed.
constexpr uint8_t TERRAIN_DRAW_CHECK_ASK = 1, TERRAIN_DRAW_CHECK_PASSED = 2;
uint8_t s_terrainDrawChecks[TERRAIN_PROGRAM_KINDS] = {1, 1, 1, 1, 1, 1, 1};

// The programs live as long as the material that holds them.
uintptr_t TerrainDrawMakeProgramMaterial(const MapGrPrograms& layout, const MapGrProgram* pixel,
                                         const MapGrProgram* vertex) {
    if (!layout.passes || layout.passes > MAP_GR_PROGRAM_PASSES || !pixel)
        return 0;
    MapGrPrograms m = layout;
    bool made = true;
    for (uint32_t p = 0; p < m.passes; ++p) {
        m.pixel[p] = MapGrDrawProgram(pixel[p]);
        m.vertex[p] = vertex && vertex[p].words ? MapGrDrawProgram(vertex[p]) : 0;
        made = made && m.pixel[p] && (!vertex || !vertex[p].words || m.vertex[p]);
    }
    const uintptr_t material = made ? MapGrDrawPrograms(m) : 0;
    for (uint32_t p = 0; p < m.passes; ++p) {
        if (m.pixel[p])
            TerrainDrawClose(m.pixel[p]);
        if (m.vertex[p])
            TerrainDrawClose(m.vertex[p]);
    }
    return material;
}

} // namespace

// A kind the device refused is not made again; the first one made of each kind is shown to the
// device.
uintptr_t TerrainDrawProgramMaterial(TerrainProgramKind kind, const MapGrPrograms& layout,
                                     const MapGrProgram* pixel, const MapGrProgram* vertex) {
    if (kind >= TERRAIN_PROGRAM_KINDS)
        return 0;
    uint8_t& check = s_terrainDrawChecks[kind];
    if (!(check & (TERRAIN_DRAW_CHECK_ASK | TERRAIN_DRAW_CHECK_PASSED)))
        return 0;
    const uintptr_t material = TerrainDrawMakeProgramMaterial(layout, pixel, vertex);
    if (!material || !(check & TERRAIN_DRAW_CHECK_ASK))
        return material;
    check &= uint8_t(~TERRAIN_DRAW_CHECK_ASK);
    if (MapGrDrawValidateMaterial(material)) {
        check |= TERRAIN_DRAW_CHECK_PASSED;
        return material;
    }
    check &= uint8_t(~TERRAIN_DRAW_CHECK_PASSED);
    TerrainDrawClose(material);
    LogMsg(LOG_INFO, "Terrain: the device cannot draw program material %u", unsigned(kind));
    return 0;
}

namespace {

// Chunk materials take the renderer's default creation flags.
uintptr_t TerrainDrawFromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures) {
    return MapGrDrawFromData(bytes, data, count, textures, 0);
}

} // namespace

// The debug ridges' model of each chunk that showed them, with the stamp of the ground it
// was made from; and per chunk with a render model, the model, its geoset and its material
// with the stamps of what they were made from, and whether the model took its texture
// transform; and the textures the materials name by role: the environment made from the file
// the terrain names (tried once per stamp), the solid stand-ins for high and low detail, the
// atlas with the stamp it was composed at, the solid texture, and per chunk the light map and
// colour texture made from each of its plans, by the plan's stamp (each tried once: a refused
// one leaves the plan's chunk undrawn until a later plan).
struct TerrainDrawing {
    struct Ridges {
        uint64_t stamp;
        uintptr_t model;
    };
    std::unordered_map<uint64_t, Ridges> chunks;
    struct Model {
        uint64_t modelStamp = 0, vertexStamp = 0, indexStamp = 0, materialStamp = 0;
        uintptr_t model = 0, geoset = 0, material = 0;
        bool textured = false;
    };
    std::unordered_map<uint64_t, Model> models;
    uint64_t environmentStamp = 0;
    bool environmentTried = false;
    uintptr_t environment = 0;
    uintptr_t environmentSolid[2] = {0, 0};
    uint64_t atlasStamp = 0;
    uintptr_t atlas = 0, solid = 0;
    struct PlanTextures {
        uint64_t stamp = 0;
        uintptr_t textures[TERRAIN_IMAGES] = {};
        bool tried[TERRAIN_IMAGES] = {};
    };
    struct ChunkTextures {
        PlanTextures plans[2]; // a chunk has an installed plan and one waiting at most
    };
    std::unordered_map<uint64_t, ChunkTextures> planTextures;
};

namespace {

// The environment texture the terrain names, made once per stamp (the one made from the setting
// before goes), else the solid stand-in of the detail, made once: opaque blue for high
// detail, 0xFF8080FF for low, as one DXT1 block.
uintptr_t TerrainDrawEnvironment(MapTerrain* terrain, TerrainDrawing* drawing, bool high) {
    uint64_t stamp = 0;
    const char16_t* name = TerrainGetEnvironment(terrain, &stamp);
    if (!drawing->environmentTried || drawing->environmentStamp != stamp) {
        if (drawing->environment)
            TerrainDrawClose(drawing->environment);
        drawing->environment = *name ? TerrainDrawTextureFromFile(name) : 0;
        drawing->environmentStamp = stamp;
        drawing->environmentTried = true;
    }
    if (drawing->environment)
        return drawing->environment;
    uintptr_t& solid = drawing->environmentSolid[high ? 0 : 1];
    if (!solid) {
        const uint16_t c = high ? 0x001F : 0x841F;
        const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0,
                                  0};
        solid = TerrainDrawTextureCreate(15, 4, 4, 1, block, sizeof block);
    }
    return solid;
}

// The atlas, composed and made again when its stamp moved on; a refused one is asked for again
// at the next material.
uintptr_t TerrainDrawAtlas(MapTerrain* terrain, TerrainDrawing* drawing) {
    const uint64_t stamp = TerrainAtlasStamp(terrain);
    if (drawing->atlas && drawing->atlasStamp == stamp)
        return drawing->atlas;
    if (drawing->atlas)
        TerrainDrawClose(drawing->atlas);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    CArray<uint8_t> bits;
    TerrainComposeAtlas(terrain, &format, &dims, &levels, &bits);
    drawing->atlas =
        TerrainDrawTextureCreate(format, dims.x, dims.y, levels, bits.Ptr(), bits.Count());
    drawing->atlasStamp = stamp;
    return drawing->atlas;
}

// Transparent black, made when the unlit display mode first needs it.
uintptr_t TerrainDrawSolid(TerrainDrawing* drawing) {
    static const uint8_t clearBlock[16] = {};
    if (!drawing->solid)
        drawing->solid = TerrainDrawTextureCreate(17, 4, 4, 1, clearBlock, sizeof clearBlock);
    return drawing->solid;
}

uint64_t TerrainDrawChunkKey(Coord2u at) {
    return uint64_t(at.y) << 32 | at.x;
}

void TerrainDrawDropPlan(TerrainDrawing::PlanTextures* plan) {
    for (uintptr_t texture : plan->textures)
        if (texture)
            TerrainDrawClose(texture);
    *plan = TerrainDrawing::PlanTextures{};
}

// What was made from plans the chunk no longer has goes; true when nothing is left.
bool TerrainDrawPrunePlans(const MapTerrain* terrain, Coord2u at,
                           TerrainDrawing::ChunkTextures* chunk) {
    uint64_t live[2] = {};
    TerrainChunkImages images;
    for (const uint32_t which : {TERRAIN_PLAN_CURRENT, TERRAIN_PLAN_PENDING})
        if (TerrainGetChunkImages(terrain, at, which, &images))
            live[which] = images.stamp;
    bool empty = true;
    for (TerrainDrawing::PlanTextures& plan : chunk->plans) {
        if (plan.stamp && plan.stamp != live[0] && plan.stamp != live[1])
            TerrainDrawDropPlan(&plan);
        empty = empty && !plan.stamp;
    }
    return empty;
}

// The texture of an image of a chunk's plan, made at the first ask from the plan's bits, which
// the plan then drops: the drawing keeps the texture for as long as the plan lives. 0 when the
// plan has no such image or the renderer refused it.
uintptr_t TerrainDrawPlanTexture(MapTerrain* terrain, TerrainDrawing* drawing, Coord2u at,
                                 uint32_t which, uint32_t image) {
    TerrainChunkImages images;
    if (!TerrainGetChunkImages(terrain, at, which, &images))
        return 0;
    TerrainDrawing::ChunkTextures& chunk = drawing->planTextures[TerrainDrawChunkKey(at)];
    TerrainDrawing::PlanTextures* plan = nullptr;
    for (TerrainDrawing::PlanTextures& p : chunk.plans)
        if (p.stamp == images.stamp)
            plan = &p;
    if (!plan) {
        TerrainDrawPrunePlans(terrain, at, &chunk);
        plan = chunk.plans[0].stamp ? &chunk.plans[1] : &chunk.plans[0];
        TerrainDrawDropPlan(plan);
        plan->stamp = images.stamp;
    }
    uintptr_t& texture = plan->textures[image];
    const TerrainImage& source = images.images[image];
    if (!source.side) {
        // The plan has none, or lost it to a later plan without a light map.
        if (texture)
            TerrainDrawClose(texture);
        texture = 0;
        return 0;
    }
    if (texture || plan->tried[image])
        return texture;
    plan->tried[image] = true;
    texture = TerrainDrawTextureCreate(source.format, source.side, source.side, source.levels,
                                       source.bits, source.bytes);
    if (texture)
        TerrainDropChunkImage(terrain, at, images.stamp, image);
    return texture;
}

// Fills in the textures the material of the chunk at `at` names by role; false when one could not
// be made.
bool TerrainDrawRoles(MapTerrain* terrain, TerrainDrawing* drawing, Coord2u at, uint32_t count,
                      const uint8_t* roles, uintptr_t* textures) {
    bool made = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (roles[i] == TERRAIN_TEXTURE_GIVEN)
            continue;
        switch (roles[i]) {
        case TERRAIN_TEXTURE_ENVIRONMENT_HIGH:
        case TERRAIN_TEXTURE_ENVIRONMENT_LOW:
            textures[i] = TerrainDrawEnvironment(terrain, drawing,
                                                 roles[i] == TERRAIN_TEXTURE_ENVIRONMENT_HIGH);
            break;
        case TERRAIN_TEXTURE_ATLAS:
            textures[i] = TerrainDrawAtlas(terrain, drawing);
            break;
        case TERRAIN_TEXTURE_SOLID:
            textures[i] = TerrainDrawSolid(drawing);
            break;
        case TERRAIN_TEXTURE_COLOUR:
        case TERRAIN_TEXTURE_LIGHT:
            textures[i] = TerrainDrawPlanTexture(
                terrain, drawing, at, TERRAIN_PLAN_CURRENT,
                roles[i] == TERRAIN_TEXTURE_LIGHT ? TERRAIN_IMAGE_LIGHT : TERRAIN_IMAGE_COLOUR);
            break;
        default:
            textures[i] = 0;
        }
        made = made && textures[i];
    }
    return made;
}

// A chunk's material from its installed plan: the first of the device's choices the renderer
// makes (passing over one whose textures could not be made), else the layered stand-in; 0 when
// the renderer refused that too.
uintptr_t TerrainDrawChunkMaterial(MapTerrain* terrain, TerrainDrawing* drawing, Coord2u at) {
    uint32_t count = 0;
    static TerrainMaterialChoice s_choices[TERRAIN_MATERIAL_CHOICES];
    if (!TerrainGetChunkMaterial(terrain, at, MapGrDrawCaps(), &count, s_choices))
        return 0;
    uintptr_t material = 0;
    for (uint32_t i = 0; i < count && !material; ++i) {
        TerrainMaterialChoice& c = s_choices[i];
        if (c.programs) {
            if (TerrainDrawRoles(terrain, drawing, at, MAP_GR_PROGRAM_TEXTURES, c.roles,
                                 c.layout.textures))
                material = TerrainDrawProgramMaterial(c.kind, c.layout, c.pixel,
                                                      c.hasVertex ? c.vertex : nullptr);
        } else if (c.textureCount <= 6 &&
                   TerrainDrawRoles(terrain, drawing, at, c.textureCount, c.roles, c.textures)) {
            material =
                TerrainDrawFromData(c.bytes.Count(), c.bytes.Ptr(), c.textureCount, c.textures);
        }
    }
    if (material)
        return material;
    TerrainLayeredMaterial layered;
    if (!TerrainGetChunkLayeredMaterial(terrain, at, &layered) ||
        layered.count > TERRAIN_LAYERED_MAX)
        return 0;
    // A layer whose texture could not be made leaves the material refused below.
    TerrainDrawRoles(terrain, drawing, at, layered.count, layered.roles, layered.textures);
    return TerrainDrawMaterialCreate(layered.count, layered.textures, layered.ops,
                                     layered.samplerFlags, layered.coordSets);
}

} // namespace

// Without a render device there is nothing to set.
namespace {

// The renderer's id of each of the terrain's constants, by place in the terrain's list: an id
// never changes once made, so a name is looked up again only when another one takes its place.
struct TerrainDrawConstantId {
    std::string name;
    uint32_t id = 0;
};
TerrainDrawConstantId s_terrainDrawConstantIds[TERRAIN_SHADER_CONSTANTS];

uint32_t TerrainDrawConstantIdAt(uint32_t index, const char* name) {
    if (index >= TERRAIN_SHADER_CONSTANTS)
        return GrMaterialConstFindVec(name);
    TerrainDrawConstantId& known = s_terrainDrawConstantIds[index];
    if (known.name.empty() || known.name != name) {
        known.id = GrMaterialConstFindVec(name);
        known.name = name;
    }
    return known.id;
}

} // namespace

void TerrainDrawConstants(const MapTerrain* terrain) {
    if (!terrain || terrain->type != TERRAIN_TYPE_CLIENT ||
        IGrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    uint32_t count = 0;
    const TerrainShaderConstant* constants = TerrainGetShaderConstants(terrain, &count);
    for (uint32_t i = 0; i < count; ++i)
        GrDeviceSetShaderConstant(nullptr, TerrainDrawConstantIdAt(i, constants[i].name),
                                  constants[i].values);
}

namespace {

TerrainDrawing* TerrainDrawingOf(MapTerrain* terrain) {
    if (!terrain->drawing)
        terrain->drawing = new TerrainDrawing();
    return terrain->drawing;
}

} // namespace

uintptr_t TerrainGetLightMap(MapTerrain* terrain, uint32_t x, uint32_t y, uint32_t* level) {
    *level = 0;
    if (!terrain || terrain->type != TERRAIN_TYPE_CLIENT || x > terrain->dims.x ||
        y > terrain->dims.y || !terrain->chunkDims.x || !terrain->chunkDims.y)
        return 0;
    const Coord2u at{x / 32 < terrain->chunkDims.x ? x / 32 : terrain->chunkDims.x - 1,
                     y / 32 < terrain->chunkDims.y ? y / 32 : terrain->chunkDims.y - 1};
    TerrainChunkImages images;
    if (!TerrainGetChunkImages(terrain, at, TERRAIN_PLAN_LIGHT, &images))
        return 0;
    const uintptr_t light = TerrainDrawPlanTexture(terrain, TerrainDrawingOf(terrain), at,
                                                   TERRAIN_PLAN_LIGHT, TERRAIN_IMAGE_LIGHT);
    if (light)
        *level = images.level;
    return light;
}

uintptr_t MapGetTerrainLightTexture(uint32_t x, uint32_t y, uint32_t* level) {
    *level = 0;
    MapData* map = MapGetCurrent();
    return map && map->terrain ? TerrainGetLightMap(map->terrain, x, y, level) : 0;
}

// The renderer's copy of the light map is read, waiting for its data.
bool TerrainIsPointLit(MapTerrain* terrain, float x, float y) {
    TerrainLightSample sample;
    if (!TerrainGetLightSample(terrain, x, y, &sample))
        return false;
    const uintptr_t light = TerrainDrawPlanTexture(terrain, TerrainDrawingOf(terrain), sample.chunk,
                                                   TERRAIN_PLAN_LIGHT, TERRAIN_IMAGE_LIGHT);
    if (!light)
        return false;
    const uint32_t alpha = GrTextureSampleAlpha(static_cast<HGrTexture>(TerrainDrawHandle(light)),
                                                Coord2f{sample.u, sample.v}, sample.level);
    return alpha == 255;
}

namespace {

constexpr uint32_t TERRAIN_DRAW_SHAPE_MAX_VERTICES = 16 * 1024;

// The triangles of the last shape asked for, kept between calls.
CArray<Coord3f> s_terrainDrawShape{3 * 64};
bool s_terrainDrawShapeWarned = false;

// The key of a shape's triangles: eight bytes a step in two lanes, folded to 32 bits. The
// moving overlays ask for theirs every frame, and a byte-at-a-time hash cost more than the
// query itself.
uint32_t TerrainDrawShapeKey(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t a = 0x9E3779B97F4A7C15ull ^ bytes, b = 0xC2B2AE3D27D4EB4Full;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, p + i + 8, 8);
        a = (a ^ x) * 0xFF51AFD7ED558CCDull;
        a ^= a >> 32;
        b = (b ^ y) * 0xC4CEB9FE1A85EC53ull;
        b ^= b >> 29;
    }
    for (; i < bytes; ++i)
        a = (a ^ p[i]) * 0x100000001B3ull;
    uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return uint32_t(h) ^ uint32_t(h >> 32);
}

// Hands the collected triangles to the caller's geoset, re-made only when its content changed;
// true when it changed.
bool TerrainDrawShapeGeoset(const CArray<Coord3f>& v, uintptr_t* geoset, uint32_t* key) {
    uint32_t count = v.Count();
    if (count >= TERRAIN_DRAW_SHAPE_MAX_VERTICES) {
        // An overlay larger than one geoset can index gets none rather than a cut one.
        if (!s_terrainDrawShapeWarned)
            LogMsg(LOG_ERROR, "Terrain: %u overlay vertices exceed one geoset; none made.", count);
        s_terrainDrawShapeWarned = true;
        count = 0;
    }
    if (!count) {
        if (*geoset)
            HandleClose(TerrainDrawHandle(*geoset));
        *geoset = 0;
        return true;
    }
    const uint32_t k = TerrainDrawShapeKey(v.Ptr(), v.Bytes());
    if (*geoset && k == *key)
        return false;
    *key = k;
    if (*geoset)
        HandleClose(TerrainDrawHandle(*geoset));
    CArray<uint16_t> indices;
    indices.SetCount(count + (count & 1));
    for (uint32_t i = 0; i < indices.Count(); ++i)
        indices[i] = uint16_t(i);
    *geoset = TerrainDrawWord(GrGeosetCreate(count, 1, v.Ptr(), count, indices.Ptr(), 0));
    return true;
}

} // namespace

bool TerrainDrawCircleGeometry(MapTerrain* terrain, TerrainCircle circle, uintptr_t* geoset,
                               uint32_t* key) {
    TerrainQueryCircleTriangles(terrain, circle, &s_terrainDrawShape);
    return TerrainDrawShapeGeoset(s_terrainDrawShape, geoset, key);
}

bool TerrainDrawQuadGeometry(MapTerrain* terrain, const Coord2f quad[4], uintptr_t* geoset,
                             uint32_t* key) {
    TerrainQueryQuadTriangles(terrain, quad, &s_terrainDrawShape);
    return TerrainDrawShapeGeoset(s_terrainDrawShape, geoset, key);
}

namespace {

void TerrainDrawDropModel(TerrainDrawing::Model* m) {
    if (m->model)
        TerrainDrawClose(m->model);
    if (m->geoset)
        TerrainDrawClose(m->geoset);
    if (m->material)
        TerrainDrawClose(m->material);
    m->model = m->geoset = m->material = 0;
}

void TerrainDrawDropRidges(TerrainDrawing* drawing) {
    for (auto& [key, ridges] : drawing->chunks)
        if (ridges.model)
            TerrainDrawClose(ridges.model);
    drawing->chunks.clear();
}

// One model of a submodel per ridge, each in its solid colour on the terrain's layer; 0 when
// a part could not be made (tried again at the next draw).
uintptr_t TerrainDrawRidgesModel(const MapTerrain* terrain, Coord2u at) {
    static TerrainDebugRidge s_ridges[4];
    const uint32_t n = TerrainGetDebugRidges(terrain, at, s_ridges);
    uintptr_t geosets[4], materials[4];
    bool ok = n > 0;
    for (uint32_t i = 0; i < n; ++i) {
        geosets[i] = TerrainDrawGeoset(TERRAIN_RIDGE_SEGMENTS * 6, 0x1, s_ridges[i].vertices,
                                       TERRAIN_RIDGE_SEGMENTS * 12, s_ridges[i].indices, 0);
        materials[i] = TerrainDrawMaterial(s_ridges[i].colour);
        ok = ok && geosets[i] && materials[i];
    }
    uintptr_t model = 0;
    if (ok) {
        model = TerrainDrawModel(n, geosets, materials);
        if (model)
            TerrainDrawPlace(model, TERRAIN_RENDER_LAYER);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (geosets[i])
            TerrainDrawClose(geosets[i]);
        if (materials[i])
            TerrainDrawClose(materials[i]);
    }
    return model;
}

} // namespace

namespace {

// A geoset of the chunk's ground as the terrain keeps it: a low-detail one is made without
// indices and takes its triangulation's, a high-detail one draws its fixed quads.
uintptr_t TerrainDrawChunkGeoset(const TerrainChunkGeometry& g) {
    if (g.fvf == TERRAIN_FVF_HIGH)
        return TerrainDrawGeoset(g.vertexCount, g.fvf, g.vertices, g.indexCount, g.indices, 0);
    const uintptr_t geoset = TerrainDrawGeoset(g.vertexCount, g.fvf, g.vertices, 0, nullptr, 0);
    if (geoset && g.indexCount)
        TerrainDrawSetIndices(geoset, g.indexCount, g.indices, g.verticesUsed);
    return geoset;
}

// A chunk's model is made from its ground and material when its model stamp is new, placed on
// the terrain's layer, follows the parts that change in place and takes its texture transform
// once; 0 when the terrain keeps no ground for it or the renderer refused a part.
uintptr_t TerrainDrawChunkModel(MapTerrain* terrain, TerrainDrawing* drawing,
                                const TerrainChunkDrawn& c) {
    auto [it, added] = drawing->models.try_emplace(TerrainDrawChunkKey(c.coord));
    TerrainDrawing::Model& m = it->second;
    // A chunk whose model could not be made tries again when a part of it moves on.
    const bool newModel =
        added || m.modelStamp != c.modelStamp ||
        (!m.model && (m.vertexStamp != c.vertexStamp || m.indexStamp != c.indexStamp ||
                      m.materialStamp != c.materialStamp));
    const bool newVertices = newModel || m.vertexStamp != c.vertexStamp;
    const bool newIndices = m.indexStamp != c.indexStamp;
    TerrainChunkGeometry g;
    if ((newVertices || newIndices) && !TerrainGetChunkGeometry(terrain, c.coord, &g)) {
        TerrainDrawDropModel(&m);
        m = TerrainDrawing::Model{c.modelStamp, c.vertexStamp, c.indexStamp, c.materialStamp};
        return 0;
    }
    if (newModel) {
        TerrainDrawDropModel(&m);
        m = TerrainDrawing::Model{c.modelStamp, c.vertexStamp, c.indexStamp, c.materialStamp};
        m.geoset = TerrainDrawChunkGeoset(g);
        if (m.geoset)
            m.material = TerrainDrawChunkMaterial(terrain, drawing, c.coord);
        if (m.geoset && m.material)
            m.model = TerrainDrawModel(1, &m.geoset, &m.material);
        if (m.model)
            TerrainDrawPlace(m.model, TERRAIN_RENDER_LAYER);
    } else if (m.model) {
        if (newVertices) {
            const uintptr_t geoset = TerrainDrawChunkGeoset(g);
            if (geoset)
                TerrainDrawSetGeoset(m.model, 0, geoset);
            if (m.geoset)
                TerrainDrawClose(m.geoset);
            m.geoset = geoset;
        } else if (newIndices && m.geoset) {
            TerrainDrawSetIndices(m.geoset, g.indexCount, g.indices, g.verticesUsed);
        }
        // Where the renderer refuses the new material the model keeps the one it has.
        if (m.materialStamp != c.materialStamp)
            if (const uintptr_t material = TerrainDrawChunkMaterial(terrain, drawing, c.coord)) {
                TerrainDrawSetMaterial(m.model, 0, material);
                TerrainDrawClose(m.material);
                m.material = material;
            }
    }
    m.vertexStamp = c.vertexStamp;
    m.indexStamp = c.indexStamp;
    m.materialStamp = c.materialStamp;
    if (m.model && c.textured && !m.textured) {
        TerrainDrawTexture(m.model, c.translate, c.scale);
        m.textured = true;
    }
    return m.model;
}

// What was made for chunks that have gone, or have another model now, goes.
void TerrainDrawPruneModels(const MapTerrain* terrain, TerrainDrawing* drawing) {
    for (auto it = drawing->models.begin(); it != drawing->models.end();) {
        const Coord2u at{uint32_t(it->first), uint32_t(it->first >> 32)};
        if (TerrainChunkModelStamp(terrain, at) == it->second.modelStamp) {
            ++it;
            continue;
        }
        TerrainDrawDropModel(&it->second);
        it = drawing->models.erase(it);
    }
}

// The textures of plans that have gone, go.
void TerrainDrawPruneTextures(const MapTerrain* terrain, TerrainDrawing* drawing) {
    for (auto it = drawing->planTextures.begin(); it != drawing->planTextures.end();) {
        const Coord2u at{uint32_t(it->first), uint32_t(it->first >> 32)};
        if (TerrainDrawPrunePlans(terrain, at, &it->second))
            it = drawing->planTextures.erase(it);
        else
            ++it;
    }
}

// The ridges of chunks that left the window, or whose ground changed, go: the map keeps at
// most one ridges' model per built chunk, shown or not.
void TerrainDrawPruneRidges(MapTerrain* terrain, TerrainDrawing* drawing) {
    if (drawing->chunks.empty())
        return;
    CArray<TerrainChunkDrawn> built;
    TerrainCollectChunks(terrain, nullptr, &built);
    std::unordered_map<uint64_t, uint64_t> stamps;
    for (const TerrainChunkDrawn& c : built)
        stamps.emplace(TerrainDrawChunkKey(c.coord), c.stamp);
    for (auto it = drawing->chunks.begin(); it != drawing->chunks.end();) {
        const auto found = stamps.find(it->first);
        if (found != stamps.end() && found->second == it->second.stamp) {
            ++it;
            continue;
        }
        if (it->second.model)
            TerrainDrawClose(it->second.model);
        it = drawing->chunks.erase(it);
    }
}

} // namespace

void TerrainDrawCollect(MapTerrain* terrain, const uint32_t* visibleRows,
                        CArray<uintptr_t>* models) {
    TerrainDrawingOf(terrain);
    if (terrain->debug)
        TerrainDrawPruneRidges(terrain, terrain->drawing);
    else
        TerrainDrawDropRidges(terrain->drawing);
    TerrainDrawPruneModels(terrain, terrain->drawing);
    TerrainDrawPruneTextures(terrain, terrain->drawing);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(terrain, visibleRows, &chunks);
    for (const TerrainChunkDrawn& c : chunks) {
        if (c.hasModel)
            if (const uintptr_t model = TerrainDrawChunkModel(terrain, terrain->drawing, c))
                models->Add(model);
        if (!terrain->debug)
            continue;
        auto [it, added] =
            terrain->drawing->chunks.try_emplace(TerrainDrawChunkKey(c.coord), TerrainDrawing::Ridges{c.stamp, 0});
        TerrainDrawing::Ridges& ridges = it->second;
        if (!added && ridges.stamp != c.stamp) {
            // A chunk whose ridges could not be made holds none.
            if (ridges.model)
                TerrainDrawClose(ridges.model);
            ridges = {c.stamp, 0};
        }
        if (!ridges.model)
            ridges.model = TerrainDrawRidgesModel(terrain, c.coord);
        if (ridges.model)
            models->Add(ridges.model);
    }
}

void TerrainDrawRelease(TerrainDrawing* drawing) {
    if (!drawing)
        return;
    TerrainDrawDropRidges(drawing);
    for (auto& [key, model] : drawing->models)
        TerrainDrawDropModel(&model);
    for (auto& [key, chunk] : drawing->planTextures)
        for (TerrainDrawing::PlanTextures& plan : chunk.plans)
            TerrainDrawDropPlan(&plan);
    for (uintptr_t texture : {drawing->environment, drawing->environmentSolid[0],
                              drawing->environmentSolid[1], drawing->atlas, drawing->solid})
        if (texture)
            TerrainDrawClose(texture);
    delete drawing;
}

bool TerrainDrawRoleTextures(MapTerrain* terrain, Coord2u chunk, uint32_t count,
                             const uint8_t* roles, uintptr_t* textures) {
    return TerrainDrawRoles(terrain, TerrainDrawingOf(terrain), chunk, count, roles, textures);
}

void TerrainDrawResetMaterialChecks() {
    for (uint8_t& c : s_terrainDrawChecks)
        c = TERRAIN_DRAW_CHECK_ASK;
}

uint8_t TerrainDrawMaterialCheck(TerrainProgramKind kind) {
    return kind < TERRAIN_PROGRAM_KINDS ? s_terrainDrawChecks[kind] : 0;
}
