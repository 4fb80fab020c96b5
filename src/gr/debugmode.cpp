/*
 * Replaces what a draw would normally use with one of a few solid-colour materials, so that a
 * debug mode can recolour a whole scene. GrDebugCreate builds the materials of a mode in a fixed
 * order, and Select relies on that order when it turns a draw's flags into an index. FilterClear
 * changes clears for the overdraw modes. IGrDebugInstall puts the factory into the device hooks,
 * so it must run before a device builds a set through them.
 */
#include "gr/debugmode.h"

#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texture_local.h"

#include "base/rtl/handle.h"

namespace {

constexpr uint32_t s_culled = 0x100;
constexpr uint32_t s_twoSided = s_culled | GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t s_lit = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_LIT_COLOR;

struct Layer {
    uint32_t rgb;
    uint32_t op;
    uint32_t flags;
};

// A 4x4 DXT1 texture of one level whose block is the opaque colour; the texture owns its bits.
HGrTexture SolidTexture(uint32_t rgb) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, Coord2u{4, 4}, 1, nullptr);
    ImgDxtEncodeSolidColor(bits[0], 0xFF000000 | rgb, true);
    return GrTextureCreate(bits, GR_FORMAT_DXT1, Coord2u{4, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Appends one material of the layers to the set.
void AddMaterial(CIGrDebugMaterials* set, const Layer* layers, uint32_t count,
                 uint32_t creationFlags) {
    // These arrays hold two layers, so count must not exceed 2.
    HGrTexture handles[2];
    CIGrIdObject* textures[2];
    uint32_t ops[2], flags[2];
    const int32_t arrays[2] = {-1, -1};
    for (uint32_t i = 0; i < count; ++i) {
        handles[i] = SolidTexture(layers[i].rgb);
        textures[i] = IGrTextureFromHandle(handles[i]);
        ops[i] = layers[i].op;
        flags[i] = layers[i].flags;
    }
    // Nothing checks the bound here: a set takes at most GR_DEBUG_MATERIALS_MAX entries, which the
    // material-kinds mode fills exactly.
    CIGrDebugMaterials::Entry& e = set->m_materials[set->m_count++];
    e.material = IGrMaterialCreate(count, textures, ops, flags, arrays, nullptr, creationFlags, 0);
    // The draw info is kept beside the material so that Select only has to copy fields for each
    // draw.
    IGrMaterialGetDrawInfo(e.material, &e.info);
    for (uint32_t i = 0; i < count; ++i)
        HandleClose(handles[i]);
}

IGrDebugSet* CreateForDevice(uint32_t mode) {
    return GrDebugCreate(mode);
}

} // namespace

CIGrDebugMaterials::~CIGrDebugMaterials() {
    for (uint32_t i = 0; i < m_count; ++i)
        m_materials[i].material->Release();
}

void CIGrDebugMaterials::FilterClear(uint32_t* flags, uint32_t* color) {
    if (!m_overdraw)
        return;
    *flags |= 0x1;
    *color = GR_DEBUG_OVERDRAW_CLEAR_COLOR;
}

// The two flag arguments are read as the draw's own values and then overwritten. In the kinds mode
// a draw with a sort bit and culling disabled gets 4 + 1 = 5; in the other modes only culling
// counts, giving 0 or 1.
void CIGrDebugMaterials::Select(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                                uint32_t* creationFlags) {
    if (!m_count)
        return;
    const bool twoSided = *creationFlags & GR_MATERIAL_DISABLE_CULLING;
    uint32_t index;
    if (m_mode == GR_DEBUG_MATERIAL_KINDS) {
        // Sort bits are tested first, so a translucent draw that has them gets index 4, not 2.
        if (*creationFlags & GR_MATERIAL_SORT_MASK)
            index = 4;
        else if (*shaderFlags & GR_SHADER_TRANSLUCENT)
            index = 2;
        else
            index = 0;
        index += twoSided ? 1 : 0;
    } else {
        index = twoSided ? 1 : 0;
    }
    if (index >= m_count)
        index = m_count - 1;
    const GrMaterialDrawInfo& info = m_materials[index].info;
    *shaderId = info.shaderId;
    *shaderFlags = info.shaderFlags;
    *collageId = info.collageId;
    *creationFlags = info.materialFlags;
}

CIGrDebugMaterials* GrDebugCreate(uint32_t mode) {
    // Queued before the mode is checked, because modes without materials must switch the overlay
    // too.
    IGrDebugQueuePerfHud(mode);
    if (mode < GR_DEBUG_OVERDRAW || mode > GR_DEBUG_MATERIAL_KINDS)
        return nullptr;
    auto* set = new CIGrDebugMaterials;
    set->AddRef();
    set->m_mode = mode;
    set->m_overdraw = mode == GR_DEBUG_OVERDRAW || mode == GR_DEBUG_OVERDRAW_WIREFRAME;
    if (mode == GR_DEBUG_MATERIAL_KINDS) {
        constexpr uint32_t colors[GR_DEBUG_MATERIALS_MAX] = {0xE0E0E0, 0x00A0FF, 0xFF0000,
                                                             0xFF0000, 0xE000E0, 0xE000E0};
        for (uint32_t i = 0; i < GR_DEBUG_MATERIALS_MAX; ++i) {
            const Layer layer{colors[i], GR_TEXOP_LOAD, s_lit};
            // Odd entries are two-sided, matching the 1 that Select adds for a draw with culling
            // disabled.
            AddMaterial(set, &layer, 1, i & 1 ? s_twoSided : s_culled);
        }
        return set;
    }
    Layer layers[2];
    uint32_t count = 2;
    if (mode == GR_DEBUG_OVERDRAW) {
        layers[0] = Layer{0x202020, GR_TEXOP_ADD, 0};
        count = 1;
    } else if (mode == GR_DEBUG_OVERDRAW_WIREFRAME) {
        layers[0] = Layer{0x202020, GR_TEXOP_ADD, 0};
        layers[1] = Layer{0x202020, GR_TEXOP_ADD, GR_TEXFLAG_WIREFRAME};
    } else {
        layers[0] = Layer{0xE0E0FF, GR_TEXOP_LOAD, s_lit};
        layers[1] = Layer{0x303040, GR_TEXOP_LOAD, GR_TEXFLAG_WIREFRAME};
    }
    // The culled material must come first: Select takes index 0 for one-sided and 1 for two-sided
    // draws.
    AddMaterial(set, layers, count, s_culled);
    AddMaterial(set, layers, count, s_twoSided);
    return set;
}

void GrDebugSelect(CIGrDebugMaterials* set, uint32_t* shaderId, uint32_t* shaderFlags,
                   uint32_t* collageId, uint32_t* creationFlags) {
    set->Select(shaderId, shaderFlags, collageId, creationFlags);
}

void GrDebugAdjustClear(CIGrDebugMaterials* set, uint32_t* clearFlags, uint32_t* clearColor) {
    set->FilterClear(clearFlags, clearColor);
}

void IGrDebugInstall() {
    GrDeviceHooksGet().debugSetCreate = CreateForDevice;
}
