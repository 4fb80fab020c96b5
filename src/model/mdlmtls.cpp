/*
 * Builds, shares and retires the material sets of model geometries. ModelMtlsAcquire looks through
 * the geometry's sets for one with the same type, key flags and blit textures, or has MtlsCreate
 * build it, and puts it in the caller's slot. A set whose last reference is released stays in its
 * geometry's list and also joins a global unused list. From there a later acquire can take it back
 * until ModelMtlsPurge finds it too old. A set must therefore leave the unused list before its
 * count rises again. Materials that cannot be built are replaced by a built-in fallback.
 */
#include "model/mdlmtls.h"

#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "model/mdleffects.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlpath.h"
#include "model/mdlread.h"
#include "model/mdltex.h"

#include <new>

namespace {

// clock adds up the ticks given to ModelMtlsPurge, and release times are read from it. forceReady
// is a nesting count rather than a flag.
struct MtlsState {
    CArray<ModelMtls*> unused{16}; // oldest release first
    int32_t clock = 0;
    int32_t forceReady = 0;
};

MtlsState s_mtls;

void MtlsUnlinkUnused(ModelMtls* set) {
    CArray<ModelMtls*>& u = s_mtls.unused;
    for (unsigned i = 0; i < u.Count(); ++i)
        if (u[i] == set) {
            u.RemoveAt(i);
            return;
        }
}

void MtlsMoveToTail(CArray<ModelMtls*>* list, ModelMtls* set) {
    for (unsigned i = 0; i < list->Count(); ++i)
        if ((*list)[i] == set) {
            list->RemoveAt(i);
            list->Add(set);
            return;
        }
}

bool MtlsInList(const CArray<ModelMtls*>& list, const ModelMtls* set) {
    for (const ModelMtls* s : list)
        if (s == set)
            return true;
    return false;
}

// The result is part of the key a set is found by and is also ORed into the render flags of its
// materials, so models that differ in it do not share a set. Model flags 0xC0 with nothing forced
// give 2, 0x1000 and 0x100, together 0x1102; with 0x20 set as well they give 0x1100.
uint32_t MtlsKeyFlags(uint32_t modelFlags) {
    uint32_t k = 0;
    if (!(modelFlags & 0x20) && !s_mtls.forceReady)
        k = 2;
    if (modelFlags & 0x40)
        k |= 0x1000;
    if (modelFlags & 0x80)
        k |= 0x100;
    if (modelFlags & 0x100)
        k |= 0x800;
    return k;
}

// The texture of a layer or texture reference: the missing texture past the names, a blit
// texture when its slot is set, else the geometry's texture of that name.
HGrTexture MtlsTexture(ModelGeometry* geom, uint8_t texRef, uint8_t slot, const HGrTexture* blit) {
    // The low seven bits are the index and the top bit goes to the loader: 0x83 is texture 3 with
    // 0x80 passed on. The range test comes first, so a reference past the list shows the missing
    // texture even when its blit slot is filled.
    const unsigned p = texRef & 0x7F;
    if (p >= geom->m_baseTexs.Count())
        return ModelBuiltinTexture(MODEL_TEX_MISSING);
    if (slot <= 5 && blit[slot])
        return blit[slot];
    if (!geom->m_baseTexs[p]) {
        // A slot left empty by its model leaves its name unloaded: load it now.
        char16_t name[MODEL_PATH_CHARS];
        MdlNameListGet(geom->m_textureNames, p, name, MODEL_PATH_CHARS);
        geom->m_baseTexs[p] = ModelLoadTexture(geom->m_name, name, texRef & 0x80, 0);
    }
    // The built-in is returned but not stored in the slot, because the geometry closes whatever
    // its list holds. An empty slot is tried again on the next use.
    return geom->m_baseTexs[p] ? geom->m_baseTexs[p] : ModelBuiltinTexture(MODEL_TEX_MISSING);
}

HGrTexture MtlsMipTexture(ModelGeometry* geom, uint8_t texRef) {
    const unsigned p = texRef & 0x7F;
    if (p >= geom->m_mipTexs.Count() || !geom->m_mipTexs[p])
        return ModelBuiltinTexture(MODEL_TEX_MISSING);
    return geom->m_mipTexs[p];
}

// A filled list means the work is done. Each name adds an entry, even a null one, so that the
// index in a texture reference fits this list too.
void MtlsBuildMipTextures(ModelGeometry* geom) {
    if (geom->m_mipTexs.Count() || !geom->m_textureNames.Count())
        return;
    for (unsigned p = 0; p < geom->m_textureNames.Count(); ++p) {
        char16_t name[MODEL_PATH_CHARS];
        MdlNameListGet(geom->m_textureNames, p, name, MODEL_PATH_CHARS);
        geom->m_mipTexs.Add(ModelLoadMipTexture(geom->m_name, name));
    }
}

void MtlsLayersOf(ModelGeometry* geom, const MdlLayeredMtl& m, const HGrTexture* blit, bool mip,
                  ModelLayers* out) {
    // Uses at most 15 of the 16 places, so that the impostor case can append a layer at index n.
    const unsigned n = m.stageCount < 16 ? m.stageCount : 15;
    out->count = n;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned at = m.firstStage + i;
        const MdlStage& st = geom->m_file.stages[at];
        out->textures[i] =
            mip ? MtlsMipTexture(geom, st.texRef) : MtlsTexture(geom, st.texRef, st.blitSlot, blit);
        out->ops[i] = st.blendOp;
        // The geometry's own list wins over the file's flags as far as it reaches. It is indexed
        // by the stage's place in the whole file, not within the material.
        out->flags[i] = at < geom->m_stageFlags.Count() ? geom->m_stageFlags[at] : st.texFlags;
        if (mip)
            out->flags[i] |= 0x10000;
        out->coords[i] = st.texCoordSource;
        out->transforms[i] = at < geom->m_stageXforms.Count() ? geom->m_stageXforms[at] : 0;
    }
}

const ModelEffectsTable* MtlsTableOf(const ModelGeometry* geom) {
    return ModelEffectsGetTable((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_FROM_PATH) ? 2 : 1);
}

// Appends the effect of the key to the layers; false (logged) when the table lacks it.
bool MtlsAppendEffect(const ModelEffectsTable* table, uint32_t key, uint32_t texTransformBase,
                      ModelLayers* l, uint32_t* setFlags) {
    // The lookup works on a copy and only layers past the old count are copied back, so the
    // material's own layers stay as they are and a failed lookup leaves l untouched.
    ModelEffectLayers e;
    e.count = l->count;
    for (unsigned i = 0; i < l->count; ++i) {
        e.textures[i] = l->textures[i];
        e.ops[i] = l->ops[i];
        e.flags[i] = l->flags[i];
        e.coords[i] = l->coords[i];
        e.transforms[i] = uint32_t(l->transforms[i]);
    }
    if (!table->data || !ModelEffectFind(table, key, &e, texTransformBase, setFlags)) {
        LogMsg(LOG_INFO, "no effect found for 0x%x", key);
        return false;
    }
    for (unsigned i = l->count; i < e.count; ++i) {
        l->textures[i] = e.textures[i];
        l->ops[i] = e.ops[i];
        l->flags[i] = e.flags[i];
        l->coords[i] = e.coords[i];
        l->transforms[i] = int32_t(e.transforms[i]);
    }
    l->count = e.count;
    return true;
}

HGrMaterial MtlsLayeredPlain(const MdlLayeredMtl& m, const ModelLayers& l, uint32_t flags) {
    if (m.pixelShader == 1 || m.pixelShader == 2)
        if (HGrMaterial s = ModelCreateShaderMaterial(l, flags, m.shaderKind, false, false))
            return s;
    return ModelCreateLayerMaterial(l, true, flags, m.shaderKind);
}

// The named types each have their own form; any other nonzero type serves as the key of an effect
// whose layers are appended. The returned reference belongs to the set. Null is allowed, since
// MtlsCreate replaces it with the fallback.
HGrMaterial MtlsBuildLayered(ModelGeometry* geom, const MdlLayeredMtl& m, int32_t type,
                             const HGrTexture* blit, uint32_t keyFlags, uint32_t texTransformBase,
                             ModelMtls* set) {
    ModelLayers l;
    const uint32_t flags = m.renderFlags | keyFlags;
    switch (type) {
    case MODEL_MTLS_TYPE_TRANSLUCENT: {
        // The forms are tried in turn and the first one accepted wins. The builders do not change
        // l, so each starts from the same layers.
        MtlsLayersOf(geom, m, blit, false, &l);
        if (m.pixelShader == 1 || m.pixelShader == 2)
            if (HGrMaterial s = ModelCreateShaderMaterial(l, flags, 15, true, false))
                return s;
        if (HGrMaterial s = ModelCreateOnePassCombination(l, flags, m.shaderKind))
            return s;
        // The one-pass form takes only ops 13 and 14 above the first layer, so op 5 over op 0 is
        // handled here, as two stages in reverse order with layer 1 first. The mask 0xFFFFFF84
        // removes the bits 0x7B: flags of 0x62 become 0.
        if (l.count == 2 && l.ops[0] == 0 && l.ops[1] == 5 && (l.flags[1] & 0x22) == 0x22) {
            const uint32_t blend[1] = {7}, counts[1] = {2}, args[2] = {0xC03, 9},
                           colour[2] = {ModelMtlGetModeValue() ? 14u : 13u, 0x13},
                           alpha[2] = {0, 0},
                           lf[2] = {l.flags[1] & 0xFFFFFF84, l.flags[0] & 0xFFFFFF84};
            const HGrTexture tex[2] = {l.textures[1], l.textures[0]};
            const int32_t coords[2] = {l.coords[1], l.coords[0]},
                          xf[2] = {l.transforms[1], l.transforms[0]};
            if (HGrMaterial s =
                    ModelCreatePassMaterial(1, blend, counts, 2, args, tex, colour, alpha, lf,
                                            coords, xf, flags, m.shaderKind == 11 ? 15 : 11))
                return s;
        }
        if (HGrMaterial s = ModelCreateAllOp3Rewrite(l, flags, m.shaderKind))
            return s;
        return MtlsLayeredPlain(m, l, flags);
    }
    case MODEL_MTLS_TYPE_IMPOSTOR: {
        MtlsLayersOf(geom, m, blit, false, &l);
        const unsigned n = l.count;
        // Goes on top of the material's own layers, in the place MtlsLayersOf keeps free.
        l.textures[n] = ModelBuiltinTexture(MODEL_TEX_TRANSPARENT_BLACK);
        l.ops[n] = 1;
        l.flags[n] = 0;
        l.coords[n] = -1;
        l.transforms[n] = 0;
        l.count = n + 1;
        const uint32_t f = flags | 0x10;
        if (m.pixelShader == 1 || m.pixelShader == 2)
            if (HGrMaterial s = ModelCreateShaderMaterial(l, f, m.shaderKind, false, false))
                return s;
        if (n && l.ops[0])
            return ModelCreateLayerMaterial(l, true, f, 0);
        // Reached when the first op is 0 or there are no layers. One white layer takes over the
        // first layer's flags, coordinates and transform but not its texture.
        ModelLayers w;
        w.count = 1;
        w.textures[0] = ModelBuiltinTexture(MODEL_TEX_WHITE);
        w.ops[0] = n ? l.ops[0] : 0;
        w.flags[0] = n ? l.flags[0] : 0;
        w.coords[0] = n ? l.coords[0] : 0;
        w.transforms[0] = n ? l.transforms[0] : 0;
        return ModelCreateLayerMaterial(w, true, f, 0);
    }
    case MODEL_MTLS_TYPE_MIP_VIEW:
        MtlsLayersOf(geom, m, blit, true, &l);
        // Only the file's render flags are used; the key flags still separate the sets but do not
        // change this material.
        return ModelCreateLayerMaterial(l, true, m.renderFlags, m.shaderKind);
    case MODEL_MTLS_TYPE_FLAT:
        return ModelBuiltinMaterialRef(MODEL_MTL_FLAT);
    default:
        break;
    }
    MtlsLayersOf(geom, m, blit, false, &l);
    // Type 0, shader kind 11 and materials whose first op is 3 go on without an effect. For the
    // rest, an effect that is not found replaces the whole material with the fallback.
    if (type != 0 && m.shaderKind != 11 && !(l.count && l.ops[0] == 3)) {
        if (!MtlsAppendEffect(MtlsTableOf(geom), uint32_t(type), texTransformBase, &l,
                              &set->modelFlags))
            return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    }
    return MtlsLayeredPlain(m, l, flags);
}

// The textures of an effect entry: the table's own (kind 1) or the model's texture references
// after the material's first (kind 2). False (logged) for a kind or a reference the entry may
// not name.
bool MtlsEntryTextures(ModelGeometry* geom, const MdlBinaryMtl& m, const ModelEffectsTable* table,
                       const ModelEffectEntry& e, const HGrTexture* blit, HGrTexture* out) {
    const MdlGeometryFile& f = geom->m_file;
    for (uint32_t i = 0; i < e.texCount; ++i) {
        const uint32_t kind = MdlLoad32(e.texKinds + 4 * i),
                       index = MdlLoad32(e.texIndices + 4 * i);
        if (kind == MODEL_EFFECT_TEX_TEXTURE) {
            // A table texture is borrowed from the table; nothing here takes a reference to it.
            out[i] = table->textures[index];
        } else if (kind == MODEL_EFFECT_TEX_MODEL && index < m.texCount) {
            // Indices count from the material's first reference: with firstTex 10, index 2 reads
            // binaryTexs[12]. The test against texCount keeps an entry from reaching the
            // references of the next material.
            const MdlBinaryTex& t = f.binaryTexs[m.firstTex + index];
            out[i] = MtlsTexture(geom, t.texRef, t.blitSlot, blit);
        } else {
            LogMsg(LOG_ERROR, u"Model %s: an effect entry names texture kind %u index %u",
                   geom->m_name, kind, index);
            return false;
        }
    }
    return true;
}

// A binary material's name as an effects table keys it: joined to the model file's folder,
// made a full path, taken relative to the art root and lower case. False when the path does
// not lie under the art root.
bool MtlsArtRelative(const char16_t* modelFile, const char16_t* name,
                     char16_t out[MODEL_PATH_CHARS]) {
    char16_t full[MODEL_PATH_CHARS], folder[MODEL_PATH_CHARS];
    if (PathIsRelative(name) && PathGetDir(folder, modelFile, MODEL_PATH_CHARS) && folder[0]) {
        if (!PathJoin(full, folder, name, MODEL_PATH_CHARS))
            return false;
    } else {
        StrCopy(full, name, MODEL_PATH_CHARS);
    }
    if (!PathFromString(full, full, MODEL_PATH_CHARS))
        return false;
    const char16_t* root = ModelGetArtRoot();
    // The first n characters are compared without case and the key is what follows them. An empty
    // root is refused, as it would match every path.
    const unsigned n = StrLen(root);
    if (!n || StrCmpI(full, root, n) != 0)
        return false;
    StrCopy(out, full + n, MODEL_PATH_CHARS);
    StrLower(out, MODEL_PATH_CHARS);
    return true;
}

// The effect entry of a binary material for key k: keyed by the material file's archive id, or
// by its name made relative to the art root. Null (logged) when there is none.
const uint8_t* MtlsFindEntry(ModelGeometry* geom, const ModelEffectsTable* table, uint32_t k,
                             const char16_t* name) {
    const uint8_t* entry = nullptr;
    uint32_t effectFlags = 0;
    // Asked only to learn whether the table has the key; the flags it returns are not used here.
    if (!ModelEffectKeyFlags(table, k, &effectFlags)) {
        LogMsg(LOG_ERROR, "no effect found for 0x%x", k);
        return nullptr;
    }
    // The table's data decides the kind of key: an archive id with no name, or a name with id 0.
    if (ModelEffectsUseFileIds(table->data)) {
        const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
        entry = ModelEffectFindMaterial(table, k, fileId, nullptr);
        if (!entry)
            LogMsg(LOG_INFO, "binary material 0x%x lacks effect entry for for 0x%x", fileId, k);
        return entry;
    }
    char16_t key[MODEL_PATH_CHARS];
    if (!MtlsArtRelative(geom->m_name, name, key)) {
        LogMsg(LOG_INFO, u"unable to create effect key for model %s", geom->m_name);
        return nullptr;
    }
    entry = ModelEffectFindMaterial(table, k, 0, key);
    if (!entry)
        LogMsg(LOG_INFO, u"binary material '%s' lacks effect entry for 0x%x", key, k);
    return entry;
}

// Uses the model's own material file, or the file and textures of the effect entry when the type
// is an effect key. The animated values come from the model in both cases, and failures give a
// reference to the fallback.
HGrMaterial MtlsBuildBinary(ModelGeometry* geom, const MdlBinaryMtl& m, int32_t type,
                            const HGrTexture* blit, uint32_t keyFlags, uint32_t* extraAt,
                            const uint8_t** effect) {
    const MdlGeometryFile& f = geom->m_file;
    *effect = nullptr;
    // The value list is shared by all binary materials, so the position moves on before any early
    // return; otherwise the next material would read this one's values. With counts of 3 and 2 the
    // materials start at 0 and 3.
    const uint32_t first = *extraAt;
    *extraAt += m.uvAnimCount;
    char16_t name[MODEL_PATH_CHARS];
    if (MdlNameListGet(geom->m_effectNames, m.fileIndex, name, MODEL_PATH_CHARS) == 0 ||
        first + m.uvAnimCount > f.binaryAnimValues.Count()) {
        LogMsg(LOG_ERROR, u"Model %s: binary material %u names no material file", geom->m_name,
               unsigned(m.fileIndex));
        return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    }
    HGrTexture textures[256];
    const bool mip = type == MODEL_MTLS_TYPE_MIP_VIEW;
    for (unsigned i = 0; i < m.texCount; ++i) {
        const MdlBinaryTex& t = f.binaryTexs[m.firstTex + i];
        textures[i] =
            mip ? MtlsMipTexture(geom, t.texRef) : MtlsTexture(geom, t.texRef, t.blitSlot, blit);
    }
    int32_t values[256];
    for (unsigned i = 0; i < m.uvAnimCount; ++i)
        values[i] = int32_t(f.binaryAnimValues[first + i]);
    const uint32_t k = uint32_t(type);
    const ModelEffectsTable* table = MtlsTableOf(geom);
    // On this path *effect stays null, which tells MtlsCreate that no entry limits the animated
    // constants.
    if (mip || !k || !table->data) {
        HGrMaterial mtl =
            ModelCreateMaterialFromFile(geom->m_name, name, m.texCount, textures, m.uvAnimCount,
                                        values, mip ? m.renderFlags : m.renderFlags | keyFlags);
        return mtl ? mtl : ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    }
    const uint8_t* entry = MtlsFindEntry(geom, table, k, name);
    if (!entry)
        return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    *effect = entry;
    ModelEffectEntry e;
    ModelEffectReadEntry(table->data, entry, &e);
    HGrTexture entryTextures[256];
    // Has to precede MtlsEntryTextures, which writes one handle per entry texture into the 256
    // places.
    if (e.texCount > 256) {
        LogMsg(LOG_ERROR, u"Model %s: an effect entry names %u textures", geom->m_name, e.texCount);
        return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    }
    if (!MtlsEntryTextures(geom, m, table, e, blit, entryTextures))
        return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    char16_t path[MODEL_PATH_CHARS];
    if (e.fileId)
        FileIdToPath(e.fileId, path);
    else if (!PathJoin(path, ModelGetArtRoot(), e.name, MODEL_PATH_CHARS))
        return ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
    // The path is complete by now, so no model file is given and the name is not joined to the
    // model's folder.
    HGrMaterial mtl = ModelCreateMaterialFromFile(nullptr, path, e.texCount, entryTextures,
                                                  m.uvAnimCount, values, m.renderFlags | keyFlags);
    return mtl ? mtl : ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE);
}

// The constants of a binary material that its effect entry animates: its material-constant
// parameters, counted from the material's first constant. Past the geometry's constants they
// are dropped, or kept as constant 0 when keepPast.
void MtlsEntryAnimated(const ModelMtls* set, const uint8_t* entry, const MdlBinaryMtl& m,
                       uint32_t constCount, bool keepPast, CArray<uint32_t>* out) {
    ModelEffectEntry e;
    ModelEffectReadEntry(set->effectData, entry, &e);
    for (uint32_t i = 0; i < e.paramCount; ++i) {
        if (MdlLoad32(e.paramKinds + 4 * i) != MODEL_EFFECT_PARAM_MATERIAL_CONSTANT)
            continue;
        // Added in 64 bits so that a large parameter value cannot wrap round to a valid index.
        // With firstConst 4, a value of 2 means constant 6.
        const uint64_t index = uint64_t(MdlLoad32(e.paramValues + 4 * i)) + m.firstConst;
        if (index < constCount)
            out->Add(uint32_t(index));
        else if (keepPast)
            out->Add(0);
    }
}

// mtls holds the layered materials first and the binary ones after them, while effects, animFirst
// and animEnd have one entry per binary material. With 3 layered materials, binary material 0 is
// mtls[3] but effects[0].
ModelMtls* MtlsCreate(ModelGeometry* geom, int32_t type, const HGrTexture* blit, uint32_t keyFlags,
                      uint32_t texTransformBase) {
    auto* set = new ModelMtls;
    set->geom = geom;
    set->type = type;
    for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        set->blitTexs[i] = blit[i];
    set->keyFlags = keyFlags;
    const ModelEffectsTable* table = MtlsTableOf(geom);
    set->effectData = table->data;
    // Must come before the loops below, whose materials take their textures from the list this
    // fills.
    if (type == MODEL_MTLS_TYPE_MIP_VIEW)
        MtlsBuildMipTextures(geom);
    const MdlGeometryFile& f = geom->m_file;
    for (const MdlLayeredMtl& m : f.layered) {
        HGrMaterial mtl = MtlsBuildLayered(geom, m, type, blit, keyFlags, texTransformBase, set);
        // A material the renderer refused shows as the fallback, so every submodel has one.
        set->mtls.Add(mtl ? mtl : ModelBuiltinMaterialRef(MODEL_MTL_FALLBACK_WHITE));
    }
    uint32_t extraAt = 0;
    const uint32_t constCount = f.binaryConsts.Count();
    for (const MdlBinaryMtl& m : f.binary) {
        const uint8_t* entry = nullptr;
        set->mtls.Add(type == MODEL_MTLS_TYPE_FLAT
                          ? ModelBuiltinMaterialRef(MODEL_MTL_FLAT)
                          : MtlsBuildBinary(geom, m, type, blit, keyFlags, &extraAt, &entry));
        set->effects.Add(entry);
        // animFirst and animEnd enclose this material's part of animIndices, with the end
        // excluded; equal values mean that nothing is animated.
        set->animFirst.Add(set->animIndices.Count());
        // Translucent sets list only what an entry names and drop indices past the constants.
        // Impostor and flat sets list nothing.
        if (type == MODEL_MTLS_TYPE_TRANSLUCENT) {
            if (entry)
                MtlsEntryAnimated(set, entry, m, constCount, false, &set->animIndices);
        } else if (type != MODEL_MTLS_TYPE_IMPOSTOR && type != MODEL_MTLS_TYPE_FLAT) {
            if (entry) {
                MtlsEntryAnimated(set, entry, m, constCount, true, &set->animIndices);
            } else {
                // Without an effect entry every constant of the material is animated.
                for (uint32_t c = m.firstConst; c < m.firstConst + m.constCount && c < constCount;
                     ++c)
                    set->animIndices.Add(c);
            }
            uint32_t effectFlags = 0;
            // Bit 0 of the effect's flags turns into MODEL_FLAG_COLOR on the set, which MtlsStore
            // then passes to the model.
            if (type != MODEL_MTLS_TYPE_MIP_VIEW &&
                ModelEffectKeyFlags(table, uint32_t(type), &effectFlags) && (effectFlags & 0x1))
                set->modelFlags |= MODEL_FLAG_COLOR;
        }
        set->animEnd.Add(set->animIndices.Count());
    }
    set->mtlCount = set->mtls.Count();
    if (type == MODEL_MTLS_TYPE_TRANSLUCENT)
        set->modelFlags |= MODEL_FLAG_COLORS_DIRTY;
    return set;
}

// The flags the old set gave the model are taken back before the new set's are added, so a flag
// both share ends up set. The slot takes over a reference that must already be counted.
void MtlsStore(ModelMtls* set, ModelMtls** slot, uint32_t* modelFlags) {
    if (*slot) {
        *modelFlags &= ~(*slot)->modelFlags;
        ModelMtlsRelease((*slot)->geom, *slot);
    }
    *slot = set;
    *modelFlags |= set->modelFlags;
}

} // namespace

// modelFlags goes in to form the key and comes out with the stored set's flags. A set already in
// the slot is released, so the slot must hold a valid set or null.
void ModelMtlsAcquire(ModelGeometry* geom, int32_t type, const HGrTexture* blitTexs,
                      uint32_t texTransformBase, ModelMtls** slot, uint32_t* modelFlags) {
    ASSERTMSG(blitTexs, "blitTexs");
    if (!ModelTexIsInitialized())
        ModelTexInitialize();
    const uint32_t keyFlags = MtlsKeyFlags(*modelFlags);
    for (ModelMtls* set : geom->m_lMtls) {
        if (set->type != type || set->keyFlags != keyFlags)
            continue;
        bool same = true;
        for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS && same; ++i)
            same = set->blitTexs[i] == blitTexs[i];
        if (!same)
            continue;
        // A set at count zero is in the unused list; left there, it would be destroyed by a later
        // purge while in use.
        if (!set->refCount)
            MtlsUnlinkUnused(set);
        // Raised before MtlsStore releases the old set. If the slot already holds this very set, a
        // count of 1 goes to 2 and back to 1 instead of passing through zero.
        ++set->refCount;
        MtlsStore(set, slot, modelFlags);
        // The walk has to end here, because the release inside MtlsStore may have reordered the
        // list.
        return;
    }
    ModelMtls* set = MtlsCreate(geom, type, blitTexs, keyFlags, texTransformBase);
    geom->m_lMtls.Add(set);
    MtlsStore(set, slot, modelFlags);
}

// Reaching zero does not destroy the set: it keeps its materials and stays in the geometry's list,
// where an acquire with the same key can find it.
void ModelMtlsRelease(ModelGeometry* geom, ModelMtls* set) {
    ASSERTMSG(set->refCount, "mtl->refCount");
    ASSERTMSG(MtlsInList(geom->m_lMtls, set), "m_lMtls.IsLinked(mtl)");
    --set->refCount;
    MtlsMoveToTail(&geom->m_lMtls, set);
    if (!set->refCount) {
        set->releaseTime = s_mtls.clock;
        // Adding at the end keeps the list in release order, which ModelMtlsPurge relies on.
        s_mtls.unused.Add(set);
    }
}

// Closes the material references the set owns and takes it out of both lists before deleting it.
// Its blit textures are not closed, and the pointer is dead afterwards.
void ModelMtlsDestroy(ModelMtls* set) {
    ASSERTMSG(!set->refCount, "!refCount");
    for (HGrMaterial m : set->mtls)
        HandleCloseSafe(m);
    MtlsUnlinkUnused(set);
    CArray<ModelMtls*>& list = set->geom->m_lMtls;
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list[i] == set) {
            list.RemoveAt(i);
            break;
        }
    delete set;
}

void ModelMtlsPurge(int32_t ticks) {
    // Summed in 64 bits, so INT32_MAX plus 1 is seen as out of range instead of overflowing.
    const int64_t sum = int64_t(s_mtls.clock) + ticks;
    if (sum < 0 || sum > INT32_MAX) {
        // A clock that runs out of range starts again; the sets it timed go at once.
        s_mtls.clock = 0;
        ModelMtlsPurgeAll();
        return;
    }
    s_mtls.clock = int32_t(sum);
    while (s_mtls.unused.Count()) {
        ModelMtls* oldest = s_mtls.unused[0];
        // The first set that is still young ends the search, as those behind it were released
        // later. A set released at clock 100 goes once the clock reaches 100 +
        // MODEL_MTLS_UNUSED_TICKS.
        if (s_mtls.clock - oldest->releaseTime < MODEL_MTLS_UNUSED_TICKS)
            break;
        ModelMtlsDestroy(oldest);
    }
}

// Ends because each destroy removes the entry at index 0. Sets in use are not in this list and
// survive.
void ModelMtlsPurgeAll() {
    while (s_mtls.unused.Count())
        ModelMtlsDestroy(s_mtls.unused[0]);
}

unsigned ModelMtlsUnusedCount() {
    return s_mtls.unused.Count();
}

int32_t ModelMtlsClock() {
    return s_mtls.clock;
}

void ModelMtlsReset() {
    ModelMtlsPurgeAll();
    s_mtls.clock = 0;
    s_mtls.forceReady = 0;
    ModelMtlSetModeValue(0);
}

// Calls nest, so each call with true needs its own call with false. The count feeds MtlsKeyFlags
// and so affects which sets later acquires can share.
void ModelForceTexturesReady(bool on) {
    s_mtls.forceReady += on ? 1 : -1;
}

bool ModelTexturesForcedReady() {
    return s_mtls.forceReady > 0;
}

// Unused sets hold materials built for the old mode, so they are destroyed rather than handed out
// again. Setting the same value keeps them.
void ModelSetMaterialMode(int32_t mode) {
    if (mode != ModelMtlGetModeValue()) {
        ModelMtlSetModeValue(mode);
        ModelMtlsPurgeAll();
    }
}

int32_t ModelGetMaterialMode() {
    return ModelMtlGetModeValue();
}

// Sets are destroyed here even while referenced, so a slot that still points to one must not be
// used or released afterwards.
void ModelGeometryReleaseRender(ModelGeometry* geom) {
    while (geom->m_lMtls.Count()) {
        ModelMtls* set = geom->m_lMtls[0];
        // Set to zero to meet the check in ModelMtlsDestroy, which also takes the set out of
        // m_lMtls and so lets the loop end.
        set->refCount = 0;
        ModelMtlsDestroy(set);
    }
    for (HANDLE& t : geom->m_baseTexs)
        HandleCloseSafe(t);
    geom->m_baseTexs.SetCount(0);
    for (HANDLE& t : geom->m_mipTexs)
        HandleCloseSafe(t);
    geom->m_mipTexs.SetCount(0);
    for (unsigned i = 0; i < 6; ++i) {
        HandleCloseSafe(geom->m_blitBaseTexs[i]);
        HandleCloseSafe(geom->m_blitAltTexs[i]);
        // These arrays have a fixed size, so closed handles are nulled instead of being dropped
        // with SetCount, and a second release does not close them again.
        geom->m_blitBaseTexs[i] = geom->m_blitAltTexs[i] = nullptr;
    }
    for (HANDLE& g : geom->m_grGeosets)
        HandleCloseSafe(g);
    geom->m_grGeosets.SetCount(0);
    for (HANDLE& g : geom->m_collisionGeosets)
        HandleCloseSafe(g);
    geom->m_collisionGeosets.SetCount(0);
    geom->m_stageXforms.SetCount(0);
    geom->m_stageFlags.SetCount(0);
    geom->m_renderBuilt = false;
}
