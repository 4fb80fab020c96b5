// Model effects files restyle model materials by variant word: per key, layers to append to
// layered materials and replacement material files for binary materials, with the textures,
// colours and constants they share. Fields point to their data by offsets relative to the
// field itself. The whole file is checked against its size once at load, so that every later
// lookup can follow its offsets without checks.
#pragma once

#include "base/rtl/array.h"
#include "gr/texture.h"

#include <cstdint>

constexpr uint32_t MODEL_EFFECTS_MAGIC = 0x54454D48; // "HMET"
constexpr uint32_t MODEL_EFFECTS_HEAD_BYTES = 76;
constexpr uint32_t MODEL_EFFECTS_ENTRY_BYTES = 32;
constexpr unsigned MODEL_MAX_LAYERS = 16;
constexpr uint32_t MODEL_EFFECTS_FILE_ID = 206255;

enum : uint32_t {
    MODEL_EFFECTS_FLAG_FILE_IDS = 0x1,
};

enum : uint32_t {
    MODEL_EFFECT_TEX_COLOR = 0,
    MODEL_EFFECT_TEX_TEXTURE = 1,
    MODEL_EFFECT_TEX_NONE = 2,
    MODEL_EFFECT_TEX_MODEL = 2, // in a per-material entry: a texture of the model
};

// Reads the file into the buffer and checks its head; 1 with *data at the buffer's start when
// the head passes, else 0 (the buffer keeps what was read).
int ModelEffectsLoadFile(const char16_t* path, CArray<uint8_t>* buffer, const uint8_t** data);
// Whether every offset, count and index of the file stays inside its bytes and every texture
// kind and coordinate word is one the format allows. Logs the first fault.
bool ModelEffectsCheck(const uint8_t* data, uint32_t bytes);
// Converts the stored operation and layer-flag codes of every layered effect, in place.
void ModelEffectsConvert(uint8_t* data);
// Check, conversion and a second check: a hostile file may lay one effect's arrays over other
// fields, which the conversion then rewrites.
bool ModelEffectsPrepare(uint8_t* data, uint32_t bytes);

struct ModelEffectsTable {
    CArray<uint8_t> buffer{4096};
    const uint8_t* data = nullptr;
    CArray<HGrTexture> textures{16};
    CArray<HGrTexture> colors{16};
};

// Table 1 is the file loaded at start-up; table 2 serves geometries loaded by path.
ModelEffectsTable* ModelEffectsGetTable(unsigned which);
void ModelInitEffects(uint32_t fileId, const char16_t* path);
bool ModelEffectsInitialize(ModelEffectsTable* table, const char16_t* path);
void ModelEffectsTableClear(ModelEffectsTable* table);

struct ModelEffectLayers {
    unsigned count = 0;
    HGrTexture textures[MODEL_MAX_LAYERS] = {};
    uint32_t ops[MODEL_MAX_LAYERS] = {};
    uint32_t flags[MODEL_MAX_LAYERS] = {};
    int32_t coords[MODEL_MAX_LAYERS] = {};
    uint32_t transforms[MODEL_MAX_LAYERS] = {};
};

// Appends the layers of the key's effect (as many as keep 16 in all) and adds the effect's
// model flags; null when the table is empty or the key is missing.
const uint8_t* ModelEffectFind(const ModelEffectsTable* table, uint32_t key,
                               ModelEffectLayers* layers, uint32_t transform, uint32_t* modelFlags);

// The 32-byte per-material entry of the key for a binary material named by file id or by
// name (without regard to ASCII case); null when absent or empty.
const uint8_t* ModelEffectFindMaterial(const ModelEffectsTable* table, uint32_t key,
                                       uint32_t fileId, const char16_t* name);
// The fields of a per-material entry; the file's check at load keeps them inside it.
struct ModelEffectEntry {
    uint32_t fileId = 0;     // files named by archive file id
    char16_t name[260] = {}; // else the material file, relative to the art root
    uint32_t texCount = 0;
    uint32_t paramCount = 0;
    const uint8_t* texKinds = nullptr; // texCount words each
    const uint8_t* texIndices = nullptr;
    const uint8_t* paramNames = nullptr; // paramCount words each
    const uint8_t* paramKinds = nullptr;
    const uint8_t* paramValues = nullptr;
};
constexpr uint32_t MODEL_EFFECT_PARAM_SHADER_CONSTANT = 3;
constexpr uint32_t MODEL_EFFECT_PARAM_MATERIAL_CONSTANT = 4;
bool ModelEffectsUseFileIds(const uint8_t* data);
void ModelEffectReadEntry(const uint8_t* data, const uint8_t* entry, ModelEffectEntry* out);
// The name of constant `index` and its four values (both checked at load).
const char* ModelEffectConstName(const uint8_t* data, uint32_t index);
void ModelEffectConstValue(const uint8_t* data, uint32_t index, float value[4]);
// The flags word of the key's layered effect; false when the table lacks the key.
bool ModelEffectKeyFlags(const ModelEffectsTable* table, uint32_t key, uint32_t* flags);

// Follows the relative offset stored at p.
inline const uint8_t* ModelEffectsRel(const uint8_t* p) {
    const int32_t r =
        int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return p + r;
}
