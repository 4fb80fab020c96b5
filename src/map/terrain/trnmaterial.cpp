// The chunk materials the device chooses: program materials on devices with programs (the
// drawing asks the device about each kind once), stored materials on the others, and the shiny
// forms that add the reflection of the environment. Whatever the device refuses falls
// back to the next choice and at last to the layered material the caller builds.
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/mapgr.h"
#include "map/mapmtl.h"
#include "map/terrain/trn_local.h"

#include <atomic>
#include <cstring>

namespace {

// ps_1_1 over the atlas three times (t0 to t2) and the light map (t3): each atlas layer blends
// over the ones before by its alpha, then the light map's shadow colour by its darkness.
constexpr uint32_t TRN_PS_HIGH[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000042, 0xB00F0002,                                     // tex t2
    0x00000042, 0xB00F0003,                                     // tex t3
    0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0, t1.a, t1, t0
    0x00000012, 0x800F0000, 0xB0FF0002, 0xB0E40002, 0x80E40000, // lrp r0, t2.a, t2, r0
    0x00000012, 0x80070000, 0xB0FF0003, 0xB0E40003, 0x80E40000, // lrp r0.rgb, t3.a, t3, r0
    0x0000FFFF,                                                 // end
};
// ps_1_1 over the blended colour (t0) and the light map (t1).
constexpr uint32_t TRN_PS_LOW[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000012, 0x80070000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0.rgb, t1.a, t1, t0
    0x00000001, 0x80080000, 0xB0FF0000,                         // mov r0.a, t0.a
    0x0000FFFF,                                                 // end
};
// The two passes for devices that cannot sample four textures in one: the atlas three times,
// then the light map blended over the frame by its alpha.
constexpr uint32_t TRN_PS_ATLAS[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000042, 0xB00F0002,                                     // tex t2
    0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0, t1.a, t1, t0
    0x00000012, 0x800F0000, 0xB0FF0002, 0xB0E40002, 0x80E40000, // lrp r0, t2.a, t2, r0
    0x0000FFFF,                                                 // end
};
constexpr uint32_t TRN_PS_LIGHT[] = {
    0xFFFF0101,                         // ps_1_1
    0x00000042, 0xB00F0000,             // tex t0
    0x00000001, 0x800F0000, 0xB0E40000, // mov r0, t0
    0x0000FFFF,                         // end
};
// The reflection pass: the environment texture (t0) times the cube texture along the
// reflected eye ray (t1), scaled by the strength in v0; added to the frame.
constexpr uint32_t TRN_PS_SHINY[] = {
    0xFFFF0101,                                     // ps_1_1
    0x00000042, 0xB00F0000,                         // tex t0
    0x00000042, 0xB00F0001,                         // tex t1
    0x00000005, 0x800F0000, 0xB0E40001, 0xB0E40000, // mul r0, t1, t0
    0x00000005, 0x800F0000, 0x80E40000, 0x90E40000, // mul r0, r0, v0
    0x0000FFFF,                                     // end
};
// Without the cube texture: the environment texture alone.
constexpr uint32_t TRN_PS_SHINY_LITE[] = {
    0xFFFF0101,                                     // ps_1_1
    0x00000042, 0xB00F0000,                         // tex t0
    0x00000005, 0x800F0000, 0xB0E40000, 0x90E40000, // mul r0, t0, v0
    0x0000FFFF,                                     // end
};

} // namespace

// The reflection pass's constants, one register each from c0.
const char* const TRN_VS_CONSTANTS[TRN_VS_CONSTANT_COUNT] = {
    "grViewProjT0",     "grViewProjT1",     "grViewProjT2", "grViewProjT3",
    "grViewT2",         "grCameraPosition", "grHazeParams", "trnShinyHeight",
    "trnShinyStrength", "trnShinyScale",    "trnNScale",    "trnConst0",
};

// vs_1_1 of the reflection pass: the position projected; the eye ray reflected about the
// normal whose slope trnNScale scales (oT1, for the cube texture); the ground's x and y scaled
// by trnShinyScale (oT0, for the environment texture); the strength fading from full at
// z = 0 to none at the shiny height (oD0); and the haze from the view depth (oFog).
const uint32_t TRN_VS_SHINY[TRN_VS_SHINY_WORDS] = {
    0xFFFE0101,                                                 // vs_1_1
    0x0000001F, 0x80000000, 0x900F0000,                         // dcl_position v0
    0x0000001F, 0x80000003, 0x900F0001,                         // dcl_normal v1
    0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,             // m4x4 oPos, v0, c0
    0x00000002, 0x80070000, 0x90E40000, 0xA1E40005,             // add r0.xyz, v0, -c5
    0x00000008, 0x80080000, 0x80E40000, 0x80E40000,             // dp3 r0.w, r0, r0
    0x00000007, 0x80080000, 0x80FF0000,                         // rsq r0.w, r0.w
    0x00000005, 0x80070000, 0x80E40000, 0x80FF0000,             // mul r0.xyz, r0, r0.w
    0x00000005, 0x80030001, 0x90E40001, 0xA000000A,             // mul r1.xy, v1, c10.x
    0x00000001, 0x80040001, 0x90AA0001,                         // mov r1.z, v1.z
    0x00000008, 0x80080001, 0x80E40001, 0x80E40001,             // dp3 r1.w, r1, r1
    0x00000007, 0x80080001, 0x80FF0001,                         // rsq r1.w, r1.w
    0x00000005, 0x80070001, 0x80E40001, 0x80FF0001,             // mul r1.xyz, r1, r1.w
    0x00000008, 0x80010002, 0x80E40000, 0x80E40001,             // dp3 r2.x, r0, r1
    0x00000002, 0x80010002, 0x80000002, 0x80000002,             // add r2.x, r2.x, r2.x
    0x00000004, 0xE0070001, 0x80E40001, 0x81000002, 0x80E40000, // mad oT1.xyz, r1, -r2.x, r0
    0x00000005, 0xE0030000, 0x90E40000, 0xA0E40009,             // mul oT0.xy, v0, c9
    0x00000005, 0x80010003, 0x90AA0000, 0xA0000007,             // mul r3.x, v0.z, c7.x
    0x00000002, 0x80010003, 0x80000003, 0x80000003,             // add r3.x, r3.x, r3.x
    0x00000002, 0x80010003, 0xA000000B, 0x81000003,             // add r3.x, c11.x, -r3.x
    0x0000000B, 0x80010003, 0x80000003, 0xA055000B,             // max r3.x, r3.x, c11.y
    0x00000005, 0xD00F0000, 0x80000003, 0xA0E40008,             // mul oD0, r3.x, c8
    0x00000009, 0x80010004, 0x90E40000, 0xA0E40004,             // dp4 r4.x, v0, c4
    0x00000004, 0xC0010001, 0x80000004, 0xA0000006, 0xA0550006, // mad oFog, r4.x, c6.x, c6.y
    0x0000FFFF,                                                 // end
};
// The same without the reflected ray and the haze.
const uint32_t TRN_VS_SHINY_LITE[TRN_VS_SHINY_LITE_WORDS] = {
    0xFFFE0101,                                     // vs_1_1
    0x0000001F, 0x80000000, 0x900F0000,             // dcl_position v0
    0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000, // m4x4 oPos, v0, c0
    0x00000005, 0xE0030000, 0x90E40000, 0xA0E40009, // mul oT0.xy, v0, c9
    0x00000005, 0x80010003, 0x90AA0000, 0xA0000007, // mul r3.x, v0.z, c7.x
    0x00000002, 0x80010003, 0x80000003, 0x80000003, // add r3.x, r3.x, r3.x
    0x00000002, 0x80010003, 0xA000000B, 0x81000003, // add r3.x, c11.x, -r3.x
    0x0000000B, 0x80010003, 0x80000003, 0xA055000B, // max r3.x, r3.x, c11.y
    0x00000005, 0xD00F0000, 0x80000003, 0xA0E40008, // mul oD0, r3.x, c8
    0x0000FFFF,                                     // end
};

namespace {

constexpr uint32_t TRN_CAP_PROGRAMS = 0x200, TRN_CAP_PIXEL = 0x8000, TRN_CAP_FOUR = 0x400000,
                   TRN_CAP_SHINY = 0x800000;
constexpr uint32_t TRN_BLEND_NONE = 0, TRN_BLEND_ADD = 3, TRN_BLEND_ALPHA = 7;

// Which textures a chunk's materials read. The atlas, the colour texture and the light map are
// the drawing's: the programs' layouts carry these marks in their place until the choice names
// them by role.
constexpr uintptr_t TRN_MTL_ATLAS = ~uintptr_t(0), TRN_MTL_COLOUR = ~uintptr_t(1),
                    TRN_MTL_LIGHT = ~uintptr_t(2);
constexpr struct {
    uintptr_t mark;
    uint8_t role;
} TRN_MTL_MARKS[] = {
    {TRN_MTL_ATLAS, TERRAIN_TEXTURE_ATLAS},
    {TRN_MTL_COLOUR, TERRAIN_TEXTURE_COLOUR},
    {TRN_MTL_LIGHT, TERRAIN_TEXTURE_LIGHT},
};
struct TrnMtlInputs {
    bool high;
    uintptr_t atlas, colour, light, cube;
    uint32_t sampler;
};

template <size_t N> MapGrProgram TrnPixel(const uint32_t (&tokens)[N]) {
    return MapGrProgram{false, uint32_t(N), tokens, 0, nullptr};
}

// The first pass: the lit ground, from the atlas or the colour texture.
void TrnMtlGroundPass(const TrnMtlInputs& in, MapGrPrograms* m) {
    uint32_t n = 0;
    if (in.high) {
        for (int32_t set = 1; set <= 3; ++set, ++n) {
            m->textures[n] = in.atlas;
            m->coordSets[n] = set;
        }
    } else {
        m->textures[n] = in.colour;
        m->coordSets[n++] = 0;
    }
    m->textures[n] = in.light;
    m->coordSets[n++] = 0;
    for (uint32_t i = 0; i < n; ++i)
        m->samplerFlags[i] = in.sampler;
    m->textureCount[0] = n;
    m->frameBlend[0] = TRN_BLEND_NONE;
    m->passes = 1;
}

// A program candidate: the drawing makes the programs with the material and asks the device
// about each kind once.
void TrnMtlPrograms(TrnMaterialCandidate* c, TerrainProgramKind kind, const MapGrPrograms& m,
                    const MapGrProgram* pixel, const MapGrProgram* vertex) {
    c->programs = true;
    c->kind = kind;
    c->layout = m;
    std::memset(c->roles, 0, sizeof c->roles);
    for (uint32_t k = 0; k < MAP_GR_PROGRAM_TEXTURES; ++k)
        for (const auto& m : TRN_MTL_MARKS)
            if (c->layout.textures[k] == m.mark) {
                c->layout.textures[k] = 0;
                c->roles[k] = m.role;
            }
    for (uint32_t p = 0; p < MAP_GR_PROGRAM_PASSES; ++p) {
        const bool used = p < m.passes;
        c->pixel[p] = used ? pixel[p] : MapGrProgram{};
        c->vertex[p] = used && vertex ? vertex[p] : MapGrProgram{};
    }
    c->hasVertex = vertex != nullptr;
}

void TrnMtlPlainProgram(const TrnMtlInputs& in, TrnMaterialCandidate* c) {
    MapGrPrograms m{};
    TrnMtlGroundPass(in, &m);
    const MapGrProgram pixel[1] = {in.high ? TrnPixel(TRN_PS_HIGH) : TrnPixel(TRN_PS_LOW)};
    TrnMtlPrograms(c, in.high ? TERRAIN_PROGRAM_HIGH : TERRAIN_PROGRAM_LOW, m, pixel, nullptr);
}

void TrnMtlAtlasPasses(const TrnMtlInputs& in, TrnMaterialCandidate* c) {
    MapGrPrograms m{};
    m.passes = 2;
    for (uint32_t i = 0; i < 3; ++i) {
        m.textures[i] = in.atlas;
        m.coordSets[i] = int32_t(i + 1);
        m.samplerFlags[i] = in.sampler;
    }
    m.textures[3] = in.light;
    m.samplerFlags[3] = in.sampler;
    m.textureCount[0] = 3, m.textureCount[1] = 1;
    m.frameBlend[0] = TRN_BLEND_NONE, m.frameBlend[1] = TRN_BLEND_ALPHA;
    const MapGrProgram pixel[2] = {TrnPixel(TRN_PS_ATLAS), TrnPixel(TRN_PS_LIGHT)};
    TrnMtlPrograms(c, TERRAIN_PROGRAM_HIGH_PASSES, m, pixel, nullptr);
}

// The lit ground, then the reflection added: with the cube texture when `full` (none without
// one).
bool TrnMtlShinyProgram(const TrnMtlInputs& in, bool full, TrnMaterialCandidate* c) {
    if (full && !in.cube)
        return false;
    MapGrPrograms m{};
    TrnMtlGroundPass(in, &m);
    uint32_t n = m.textureCount[0];
    const uint32_t environment = n;
    m.textures[n] = 0;
    m.samplerFlags[n] = in.sampler;
    m.coordSets[n++] = 0;
    if (full) {
        m.textures[n] = in.cube;
        m.samplerFlags[n] = in.sampler;
        m.coordSets[n++] = 1;
    }
    m.textureCount[1] = n - m.textureCount[0];
    m.frameBlend[1] = TRN_BLEND_ADD;
    m.passes = 2;
    const MapGrProgram pixel[2] = {in.high ? TrnPixel(TRN_PS_HIGH) : TrnPixel(TRN_PS_LOW),
                                   full ? TrnPixel(TRN_PS_SHINY) : TrnPixel(TRN_PS_SHINY_LITE)};
    const MapGrProgram vertex[2] = {MapGrProgram{true, 0, nullptr, 0, nullptr},
                                    full ? MapGrProgram{true, TRN_VS_SHINY_WORDS, TRN_VS_SHINY,
                                                        TRN_VS_CONSTANT_COUNT, TRN_VS_CONSTANTS}
                                         : MapGrProgram{true, TRN_VS_SHINY_LITE_WORDS,
                                                        TRN_VS_SHINY_LITE, TRN_VS_CONSTANT_COUNT,
                                                        TRN_VS_CONSTANTS}};
    const TerrainProgramKind kind =
        in.high ? (full ? TERRAIN_PROGRAM_HIGH_SHINY : TERRAIN_PROGRAM_HIGH_SHINY_LITE)
                : (full ? TERRAIN_PROGRAM_LOW_SHINY : TERRAIN_PROGRAM_LOW_SHINY_LITE);
    TrnMtlPrograms(c, kind, m, pixel, vertex);
    c->roles[environment] = TrnEnvironmentRole(in.high);
    return true;
}

// The stored materials. The variant (maps of the later versions) is lit by the scene's light
// as well; mode 4 shows the light map alone over the ground it would darken.
enum TrnStored : uint32_t {
    TRN_STORED_PLAIN,
    TRN_STORED_SHINY,
    TRN_STORED_SHINY_LITE,
    TRN_STORED_MODE4
};

// None for the shiny one without a cube texture.
bool TrnMtlStored(const TrnMtlInputs& in, TrnStored which, bool variant, TrnMaterialCandidate* c) {
    if (which == TRN_STORED_SHINY && !in.cube)
        return false;
    MapMtlLayer layers[6];
    uintptr_t* textures = c->textures;
    std::memset(c->roles, 0, sizeof c->roles);
    uint32_t n = 0, t = 0;
    // Only a lit material may read the lit colour: an unlit one has no lights set for it and
    // would read whatever the last item left there.
    const uint32_t ground = variant ? in.sampler | 0x62 : in.sampler;
    if (in.high) {
        textures[t] = 0;
        c->roles[t] = TERRAIN_TEXTURE_ATLAS;
        for (int32_t set = 1; set <= 3; ++set, ++n)
            layers[n] = {n ? MAP_MTL_OP_BLEND_ALPHA : MAP_MTL_OP_LOAD, set, ground, t};
        ++t;
    } else {
        textures[t] = 0;
        c->roles[t] = TERRAIN_TEXTURE_COLOUR;
        layers[n++] = {MAP_MTL_OP_LOAD, 0, ground, t++};
    }
    textures[t] = 0;
    c->roles[t] = TERRAIN_TEXTURE_LIGHT;
    layers[n++] = {which == TRN_STORED_MODE4 ? MAP_MTL_OP_LOAD : MAP_MTL_OP_BLEND_ALPHA, 0,
                   in.sampler, t++};
    if (which == TRN_STORED_SHINY || which == TRN_STORED_SHINY_LITE) {
        textures[t] = 0;
        c->roles[t] = TrnEnvironmentRole(in.high);
        layers[n++] = {MAP_MTL_OP_ADD, 0, in.sampler, t++};
    }
    uint16_t cubes = 0;
    if (which == TRN_STORED_SHINY) {
        cubes = uint16_t(1u << t);
        textures[t] = in.cube;
        layers[n++] = {MAP_MTL_OP_MODULATE, -2, in.sampler, t++}; // the reflected eye ray
    }
    const uint16_t flags = variant ? uint16_t(MAP_MTL_LIT) : uint16_t(0);
    const MapMtlDesc desc{uint8_t(t), uint8_t(in.high ? 4 : 1), 0, flags, cubes, n, layers};
    c->programs = false;
    c->textureCount = t;
    c->bytes.Clear();
    MapMtlBuild(desc, &c->bytes);
    return true;
}

// The cube textures are the map's drawing's: without it shiny chunks reflect nothing.
std::atomic<bool> s_trnNoCubesLogged{false};
uintptr_t TrnMtlNoCube(const float*) {
    if (UpcallFirstMiss(&s_trnNoCubesLogged))
        LogMissingService("Terrain: no cube map lookup installed, shiny chunks reflect nothing");
    return 0;
}
TerrainCubeLookup s_trnCubeLookup = TrnMtlNoCube;

// The cube texture nearest to the chunk's top corner at its highest ground.
uintptr_t TrnMtlCube(const MapTerrain* t, const TrnChunk* c) {
    const float point[3] = {t->rect.x0 + float(c->coord.x) * 3072.0f,
                            t->rect.y1 - float(c->coord.y) * 3072.0f, c->heightMin};
    return s_trnCubeLookup(point);
}

} // namespace

void TerrainSetCubeLookup(TerrainCubeLookup lookup) {
    s_trnCubeLookup = lookup ? lookup : TrnMtlNoCube;
}

uint32_t TrnMaterialCandidates(MapTerrain* t, const TrnChunk* c, const TrnChunkMaterialPlan& plan,
                               uint32_t caps, TrnMaterialCandidate out[TRN_MATERIAL_CANDIDATES]) {
    if (plan.mode != 0 && plan.mode != 4)
        return 0;
    TrnMtlInputs in{};
    in.high = plan.high;
    in.atlas = in.high ? TRN_MTL_ATLAS : 0;
    in.colour = in.high ? 0 : TRN_MTL_COLOUR;
    in.light = TRN_MTL_LIGHT;
    in.sampler = plan.quality < 3 ? 384 : 8576;
    if ((!in.high && plan.colour.Empty()) || plan.light.Empty())
        return 0;
    uint32_t n = 0;
    if (plan.mode == 4) {
        TrnMtlStored(in, TRN_STORED_MODE4, plan.variant, &out[n++]);
        return n;
    }
    const bool programs = (caps & TRN_CAP_PROGRAMS) != 0;
    if (plan.shiny && (caps & (TRN_CAP_SHINY | TRN_CAP_PIXEL)) == (TRN_CAP_SHINY | TRN_CAP_PIXEL)) {
        in.cube = TrnMtlCube(t, c);
        if (programs) {
            const uint32_t quality = plan.quality;
            if ((in.high ? quality > 2 : quality >= 3) && TrnMtlShinyProgram(in, true, &out[n]))
                ++n;
            TrnMtlShinyProgram(in, false, &out[n++]);
        } else {
            if (TrnMtlStored(in, TRN_STORED_SHINY, plan.variant, &out[n]))
                ++n;
            TrnMtlStored(in, TRN_STORED_SHINY_LITE, plan.variant, &out[n++]);
        }
    }
    if (!programs) {
        TrnMtlStored(in, TRN_STORED_PLAIN, plan.variant, &out[n++]);
        return n;
    }
    if (!in.high || (caps & (TRN_CAP_PIXEL | TRN_CAP_FOUR)) == (TRN_CAP_PIXEL | TRN_CAP_FOUR))
        TrnMtlPlainProgram(in, &out[n++]);
    if (in.high)
        TrnMtlAtlasPasses(in, &out[n++]);
    return n;
}
