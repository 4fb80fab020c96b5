// The texture state's switches beyond the tiles: the material variant, shiny ground with its
// environment texture and shader constants, and the per-frame light constants.
#include "base/rtl/err.h"
#include "base/util/file.h"
#include "map/terrain/trn_local.h"

#include <cstring>

namespace {

void TrnShinyRequire(const MapTerrain* t) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// Names are literals: one entry per name, kept for the map's drawing.
void TrnShinyConstant(MapTerrain* t, const char* name, float a, float b, float c, float d) {
    TrnTexState& tex = t->runtime->tex;
    uint32_t i = 0;
    // Names are compared by their text, so a name set again from another literal finds its old
    // entry and keeps its place.
    while (i < tex.constantCount && std::strcmp(tex.constants[i].name, name))
        ++i;
    // A known name stops the search at its own index, so it can still be set when the table is
    // full. Only a new name beyond the last slot fails here.
    ASSERTMSG(i < TERRAIN_SHADER_CONSTANTS, "i < TERRAIN_SHADER_CONSTANTS");
    if (i == tex.constantCount)
        tex.constantCount++;
    tex.constants[i] = TerrainShaderConstant{name, {a, b, c, d}};
}

} // namespace

void TerrainSetTextureVariant(MapTerrain* t, bool variant) {
    TrnShinyRequire(t);
    TrnTexState& tex = t->runtime->tex;
    if (tex.variant == variant)
        return;
    // Work already queued is finished under the old variant, since a texture task reads the flag
    // only in its last phase. The second flush completes the retexturing, so the new materials are
    // in place on return.
    TerrainFlush(t);
    tex.variant = variant;
    TerrainRetextureWindow(t, 1);
    TerrainFlush(t);
}

// Chunks keep their present material until they are retextured, so a caller follows this with
// TerrainRetextureWindow.
void TerrainSetShiny(MapTerrain* t, const char16_t* environment, float strength, float scale,
                     float normalScale, float height) {
    TrnShinyRequire(t);
    TrnTexState& tex = t->runtime->tex;
    // The buffer is zeroed whole, which ends the copied name and leaves an empty one when the name
    // is refused.
    std::memset(tex.environment, 0, sizeof tex.environment);
    ++tex.environmentStamp;
    tex.shinyStrength = strength;
    tex.shinyScale = scale;
    tex.shinyNormalScale = normalScale;
    tex.shinyHeight = height;
    // The name comes from map data: only a file of the data archive is opened.
    // An archive reference is at most three characters.
    if (environment && *environment && ExtractArchiveFileId(environment, nullptr))
        for (uint32_t i = 0; i + 1 < FILE_ID_STREAM_PATH_CHARS && environment[i]; ++i)
            tex.environment[i] = environment[i];
    const float s = scale != 0 ? 1.0f / scale : 0.0f;
    TrnShinyConstant(t, "trnShinyScale", s, s, s, s);
    TrnShinyConstant(t, "trnShinyStrength", strength, strength, strength, strength);
    // A height of 400 gives -1 / 800 = -0.00125.
    TrnShinyConstant(t, "trnShinyHeight", height != 0 ? -1.0f / (2.0f * height) : 0.0f, 0, 0, 0);
    TrnShinyConstant(t, "trnNScale", normalScale, 0, 0, 0);
    TrnShinyConstant(t, "trnConst0", 1, 0, 0, 0);
    TrnShinyConstant(t, "trnShinyStep", -0.472f, 17.857141f, -2, 3);
}

void TerrainSetLightConstants(MapTerrain* t, uint32_t diffuse, float diffuseScale, uint32_t ambient,
                              float ambientScale, const float direction[3]) {
    TrnShinyRequire(t);
    float a[3], d[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t shift = 16 - 8 * i; // red, green, blue of 0xAARRGGBB
        a[i] = float((ambient >> shift) & 0xFF) / 255.0f * ambientScale;
        d[i] = float((diffuse >> shift) & 0xFF) / 255.0f;
    }
    TrnShinyConstant(t, "lightAmbient", a[0], a[1], a[2], 1);
    float lit[3];
    for (uint32_t i = 0; i < 3; ++i) {
        // With ambient 0.1255, z 0.5, scale 2 and full green this is 0.1255 + 0.5 * 2 * 1 =
        // 1.1255, stored as 1.
        const float v = a[i] + direction[2] * diffuseScale * d[i];
        lit[i] = v < 1 ? v : 1;
    }
    TrnShinyConstant(t, "lightDiffusePlusAmbient", lit[0], lit[1], lit[2], 1);
}

// The array is the map's own and later settings change it in place, so it is not a snapshot.
const TerrainShaderConstant* TerrainGetShaderConstants(const MapTerrain* t, uint32_t* count) {
    TrnShinyRequire(t);
    *count = t->runtime->tex.constantCount;
    return t->runtime->tex.constants;
}

bool TrnShinyChunk(const MapTerrain* t, const TrnChunk* c) {
    const TrnTexState& tex = t->runtime->tex;
    // Up is negative z, so -heightMin is the chunk's highest ground. At heightMin -500 a shiny
    // height of 600 shines and 400 does not; an equal height still shines.
    return tex.shinyStrength != 0 && !(tex.shinyHeight < -c->heightMin);
}

const char16_t* TerrainGetEnvironment(const MapTerrain* t, uint64_t* stamp) {
    TrnShinyRequire(t);
    *stamp = t->runtime->tex.environmentStamp;
    return t->runtime->tex.environment;
}
