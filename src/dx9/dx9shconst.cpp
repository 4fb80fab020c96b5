/*
 * Resolves shader constant names to ids, picks the vertex shader of a draw and sends the constants
 * the bound shaders read. IDxShaderSetVertexShader must run before the vertex setters: it fills
 * regMap, which holds a register word for each built-in constant and matrix row the shader reads
 * and DX_REG_NONE for the rest, and the setters skip what is not there. The light counts in its
 * key must match the selection given to IDxLightSetConstants, or the shader would read lights that
 * were not sent. The context mirrors the lower registers so that unchanged values are not sent
 * again; code that writes those registers directly would leave the mirror stale.
 */
#include "dx9/dx9shconst.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9frame.h"
#include "dx9/dx9fvf.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9vsgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One built-in name and its id. The longest name, grLightDirDiffuse0, takes 19 of the 20 bytes
// with its terminator. A longer one would be cut by snprintf and not be found.
struct NamedConstant {
    char name[20];
    uint32_t id;
};

// The built-in names sorted for bisection, made once.
const NamedConstant* SortedNames() {
    // A function-local static, so the table is built on the first call and is only read
    // afterwards.
    static const struct Table {
        NamedConstant entries[DX_CONST_BUILTIN_COUNT];
        Table() {
            // The order of the names is the order of the ids: grProjection gets 0 and
            // grLightAmbient 6. It has to agree with the DX_CONST_ values, so a new name needs its
            // place in both.
            static const char* const s_fixed[] = {"grProjection",  "grView",      "grViewProj",
                                                  "grWorld",       "grWorldView", "grWorldViewProj",
                                                  "grLightAmbient"};
            uint32_t id = 0;
            // Does not check for room. The lists put 7 + 5 x 8 + 7 = 54 names, and
            // DX_CONST_BUILTIN_COUNT has to be that number: a smaller one would let this write
            // past the entries.
            auto put = [this, &id](const char* name) {
                snprintf(entries[id].name, sizeof(entries[id].name), "%s", name);
                entries[id].id = id;
                id++;
            };
            for (const char* name : s_fixed)
                put(name);
            // The eight names of a stem get consecutive ids, which lets other code reach light or
            // texture i by adding i to the first id.
            for (const char* stem : {"grLightDirDiffuse", "grLightDirDir", "grLightPtDiffuse",
                                     "grLightPtPos", "grTexTrans"}) {
                for (int i = 0; i < 8; i++) {
                    char name[20];
                    snprintf(name, sizeof(name), "%s%d", stem, i);
                    put(name);
                }
            }
            for (const char* name : {"grCameraPosition", "grModelColor", "grTime", "grHazeColor",
                                     "grHazeHeight", "grHazeParams", "grBones"})
                put(name);
            // Ids are already stored in the entries, so sorting does not change them. The order
            // must come from StrCmp, since the bisection in DxShConstFindBuiltin compares with it.
            std::sort(entries, entries + DX_CONST_BUILTIN_COUNT,
                      [](const NamedConstant& a, const NamedConstant& b) {
                          return StrCmp(a.name, b.name) < 0;
                      });
        }
    } s_table;
    return s_table.entries;
}

// The item colour's bytes (0xAARRGGBB) as red, green, blue, alpha in 0..1.
void ColorToFloats(uint32_t color, float out[4]) {
    const float scale = 1.0f / 255.0f;
    // For example 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255, about 0.502.
    out[0] = float((color >> 16) & 0xFF) * scale;
    out[1] = float((color >> 8) & 0xFF) * scale;
    out[2] = float(color & 0xFF) * scale;
    out[3] = float(color >> 24) * scale;
}

// A material constant's value: the model's (its list sorted by id), else the device's, else
// none.
const float* UserConstant(DxDeviceContext* context, uint32_t user, const DxModelConst* list,
                          uint32_t count) {
    // The bisection needs the list sorted by id; in an unsorted list it can miss an entry that is
    // there. The pointer returned leads into the list or the device's values, so it must not
    // outlive them.
    const DxModelConst* found = std::lower_bound(
        list, list + count, user, [](const DxModelConst& c, uint32_t want) { return c.id < want; });
    if (found != list + count && found->id == user)
        return found->value;
    unsigned deviceCount = 0;
    const float* deviceValues = nullptr;
    IGrDeviceGetShaderConstants(context->ddiId, &deviceCount, &deviceValues);
    // The device's values are indexed by id, four floats each: id 3 starts at float 12. Ids past
    // the end have no value.
    return user < deviceCount ? deviceValues + 4 * size_t(user) : nullptr;
}

// Compares bits, not numbers: a NaN equals the same NaN and is not sent again, while 0 and -0
// differ.
bool SameWords(const float* a, const float* b, size_t floats) {
    return memcmp(a, b, floats * sizeof(float)) == 0;
}

} // namespace

namespace {

// Bisects the half-open range from lo to hi. DX_CONST_BUILTIN_COUNT, one past the last id, means
// the name is not built in.
uint32_t DxShConstFindBuiltin(const char* name) {
    const NamedConstant* table = SortedNames();
    size_t lo = 0, hi = DX_CONST_BUILTIN_COUNT;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int cmp = StrCmp(table[mid].name, name);
        if (cmp == 0)
            return table[mid].id;
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return DX_CONST_BUILTIN_COUNT;
}

} // namespace

// Gives the number of rows of a matrix that can be bound singly, and its first slot in the packed
// row numbering. View starts at 0, view-projection at 3, world at 7, world-view at 10,
// world-view-projection at 13 and texture transform i at 17 + 3i. An id without rows, projection
// among them, gives 0 rows and slot 0.
uint32_t DxConstRowCount(uint32_t id, uint32_t* firstSlot) {
    // The rows the draw code fills: as many as the generator asks for of each matrix.
    static constexpr struct {
        uint32_t id, rows;
    } s_rowed[] = {{DX_CONST_VIEW, 3},
                   {DX_CONST_VIEW_PROJ, 4},
                   {DX_CONST_WORLD, 3},
                   {DX_CONST_WORLD_VIEW, 3},
                   {DX_CONST_WORLD_VIEW_PROJ, 4}};
    uint32_t slot = 0;
    // The slot of a matrix is the sum of the rows before it, so reordering the table renumbers the
    // slots. After the loop it stands at 17, where the texture transforms begin.
    for (const auto& r : s_rowed) {
        if (r.id == id) {
            *firstSlot = slot;
            return r.rows;
        }
        slot += r.rows;
    }
    if (id >= DX_CONST_TEX_TRANS0 && id < DX_CONST_TEX_TRANS0 + 8) {
        *firstSlot = slot + 3 * (id - DX_CONST_TEX_TRANS0);
        return 3;
    }
    *firstSlot = 0;
    return 0;
}
// Ties the slot numbering to the room regMap has for rows; a change to the table above must show
// up here.
static_assert(3 + 4 + 3 + 3 + 4 + 8 * 3 == DX_CONST_ROWS);

// Accepts a whole built-in name or one row of a matrix, and answers DX_CONST_BUILTIN_COUNT for
// anything else, null included. For example grWorldViewT2 is row 2 of grWorldView, whose rows
// start at slot 10, so its id is DX_CONST_ROW_FIRST + 12. grViewT3 is refused because grView has
// rows 0 to 2 only.
uint32_t IDxShaderFindConstant(const char* name) {
    if (!name || name[0] != 'g' || name[1] != 'r')
        return DX_CONST_BUILTIN_COUNT;
    const uint32_t id = DxShConstFindBuiltin(name);
    if (id != DX_CONST_BUILTIN_COUNT)
        return id;
    // A row: the built-in's name, "T" and one digit.
    const size_t length = strlen(name);
    NamedConstant stem;
    // The length is tested first, as the unsigned subtraction of 2 would wrap for shorter names.
    // The second test leaves room for the terminator in stem.
    if (length < 4 || length - 2 >= sizeof(stem.name) || name[length - 2] != 'T' ||
        name[length - 1] < '0' || name[length - 1] > '9')
        return DX_CONST_BUILTIN_COUNT;
    memcpy(stem.name, name, length - 2);
    stem.name[length - 2] = 0;
    const uint32_t matrix = DxShConstFindBuiltin(stem.name);
    const uint32_t row = uint32_t(name[length - 1] - '0');
    uint32_t first = 0;
    // A built-in without rows has a row count of 0, so every digit after its name is refused. The
    // call also sets first, which the next line needs.
    if (matrix == DX_CONST_BUILTIN_COUNT || row >= DxConstRowCount(matrix, &first))
        return DX_CONST_BUILTIN_COUNT;
    return DX_CONST_ROW_FIRST + first + row;
}

// Sends one register, whatever count the upper half of the word holds, and drops the call if the
// mirror already has the value.
void IDxSetVertexConstant(DxDeviceContext* context, uint32_t registerWord, const float value[4]) {
    const uint32_t reg = registerWord & 0xFFFF;
    if (reg < DX_VS_CONST_CACHED) {
        if (SameWords(context->vsConstCache[reg], value, 4))
            return;
        memcpy(context->vsConstCache[reg], value, 4 * sizeof(float));
    }
    context->device->SetVertexShaderConstantF(reg, value, 1);
}

// Sends as many registers as the upper half of the word says, so values must hold four floats for
// each of them.
void IDxSetVertexConstants(DxDeviceContext* context, uint32_t registerWord, const float* values) {
    const uint32_t first = registerWord & 0xFFFF;
    const uint32_t count = registerWord >> 16;
    if (!count)
        return;
    if (first < DX_VS_CONST_CACHED) {
        // The part of the run that the mirror covers. A run of 5 starting 2 registers below the
        // limit has 2 cached: 8 floats are copied to the mirror and all 5 registers are sent.
        const uint32_t cached = std::min(count, DX_VS_CONST_CACHED - first);
        // A run reaching past the cached registers is always sent: its uncached registers
        // may have changed even when the cached ones did not.
        if (cached == count && SameWords(context->vsConstCache[first], values, 4 * size_t(count)))
            return;
        memcpy(context->vsConstCache[first], values, 4 * sizeof(float) * cached);
    }
    context->device->SetVertexShaderConstantF(first, values, count);
}

void IDxSetPixelConstant(DxDeviceContext* context, uint32_t reg, const float value[4]) {
    if (reg < DX_PS_CONST_CACHED) {
        float* cached = context->psConstCache[reg];
        // Compared as numbers here, so a NaN never matches and is sent on each call.
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] &&
            cached[3] == value[3])
            return;
        memcpy(cached, value, 4 * sizeof(float));
    }
    context->device->SetPixelShaderConstantF(reg, value, 1);
}

// Builds the lighting key, binds the shader and vertex format if they changed, and fills regMap
// from the shader's bindings. Material constants are sent right here, while built-in ones wait for
// the setters that know their values. When there is no shader it returns false with regMap
// untouched, so the caller must not go on to the setters.
bool IDxShaderSetVertexShader(DxDeviceContext* context, const DxVertexPassInfo* pass,
                              uint32_t itemFlags, uint32_t fvf, uint32_t dirCount,
                              uint32_t omniCount, const DxModelConst* modelConsts,
                              uint32_t modelConstCount, uint32_t regMap[DX_REG_MAP_WORDS]) {
    uint32_t lightFlags = pass->lightFlags;
    // A flag the pass already has must not carry into the next one.
    if (itemFlags & DX_ITEM_HALF_LAMBERT)
        lightFlags |= DX_LIGHTKEY_HALF_LAMBERT >> 8;
    // Haze is left out of the key when fog is off or the item opts out, so such items share
    // programs that compute none.
    uint32_t haze = DX_HAZE_NONE;
    if (context->fogEnabled && !(itemFlags & DX_ITEM_NO_HAZE))
        haze = context->hazeEnabled ? DX_HAZE_HEIGHT : DX_HAZE_DISTANCE;
    // Each count has three bits in the key. An 8 would carry into the field above and ask for
    // another program.
    ASSERT(dirCount <= DX_LIGHTS_PER_KIND && omniCount <= DX_LIGHTS_PER_KIND);
    ASSERTMSG(context->shaderCache, "context->shaderCache");
    // Directional count in bits 0 to 2, point count in bits 3 to 5, haze in bits 6 and 7, light
    // flags from bit 8 on. With flags 1, a haze value of 2, three point lights and two
    // directional, ((1 * 4 + 2) * 8 + 3) * 8 + 2 is 0x19A.
    const uint32_t key = ((lightFlags * 4 + haze) * 8 + omniCount) * 8 + dirCount;
    const CArray<uint32_t>* bindings = nullptr;
    ID9VertexShader* shader = IDxShaderCacheGetVertexShader(
        context->shaderCache, &bindings, pass->vertexShaderId, key, fvf, pass->texGenCount,
        pass->texGen, context->boneMatrixCount);
    if (!shader) {
        LogMsg(LOG_ERROR, "No vertex shader for key 0x%x, format 0x%x, program %u.", key, fvf,
               pass->vertexShaderId);
        return false;
    }
    // The context remembers the bound shader and format to save repeated device calls, so code
    // that binds others must update these fields as well.
    if (shader != context->curVertexShader) {
        DX_CHECK(context->device->SetVertexShader(shader));
        context->curVertexShader = shader;
    }
    if (fvf != context->curFvf) {
        DxFvfSet(context, fvf);
        context->curFvf = fvf;
    }
    // Every word is reset, since one left from the previous shader would send a constant into a
    // register this shader uses for something else.
    for (uint32_t i = 0; i < DX_REG_MAP_WORDS; i++)
        regMap[i] = DX_REG_NONE;
    for (unsigned i = 0; i + 1 < bindings->Count(); i += 2) {
        const uint32_t id = (*bindings)[i];
        const uint32_t word = (*bindings)[i + 1];
        // Ids come in three ranges: built-ins, then material constants, then matrix rows from
        // DX_CONST_ROW_FIRST on. The tests depend on that order.
        if (id < DX_CONST_BUILTIN_COUNT) {
            regMap[id] = word;
            continue;
        }
        if (id >= DX_CONST_ROW_FIRST) {
            // Row words lie behind the built-in ones in regMap. The bound keeps an id past the
            // last row from writing outside the map.
            if (id - DX_CONST_ROW_FIRST < DX_CONST_ROWS)
                regMap[DX_CONST_BUILTIN_COUNT + (id - DX_CONST_ROW_FIRST)] = word;
            continue;
        }
        const float* value =
            UserConstant(context, id - DX_CONST_BUILTIN_COUNT, modelConsts, modelConstCount);
        // Neither the model nor the device has a value, so nothing is sent and the register keeps
        // its contents.
        if (!value)
            continue;
        const uint32_t reg = word & 0xFFFF;
        if (reg < DX_VS_CONST_CACHED) {
            float* cached = context->vsConstCache[reg];
            if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] &&
                cached[3] == value[3])
                continue;
            memcpy(cached, value, 4 * sizeof(float));
        }
        context->device->SetVertexShaderConstantF(reg, value, 1);
    }
    return true;
}

// --- Matrices -----------------------------------------------------------------------------

void DxMatrixMultiply(float result[4][4], const float a[4][4], const float b[4][4]) {
    // The product is built aside, so result may be the same matrix as a or b. With row vectors, as
    // used here, a is applied first and then b.
    float r[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    memcpy(result, r, sizeof(r));
}

void DxMatrixTranspose(float m[4][4]) {
    // Visits only the elements above the diagonal; visiting all of them would swap each pair twice
    // and change nothing.
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            std::swap(m[i][j], m[j][i]);
}

void DxMatrixInverse(float m[4][4]) {
    // Cofactors by the 2x2 minors of the upper and lower row pairs.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // The determinant by Laplace expansion: each minor of the upper two rows times the matching
    // one of the lower two.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The negated comparison also catches a NaN determinant. The matrix then becomes all zeros,
    // which is the only sign of failure callers get. A uniform scale of 0.01 has determinant 1e-6
    // and is inverted; one of 0.001 has 1e-9 and gives zeros.
    if (!(det > 1e-8f)) {
        memset(m, 0, 16 * sizeof(float));
        return;
    }
    const float d = 1.0f / det;
    // Kept apart until the end, because each element is computed from the original values of m.
    float r[4][4];
    r[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * d;
    r[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * d;
    r[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * d;
    r[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * d;
    r[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * d;
    r[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * d;
    r[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * d;
    r[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * d;
    r[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * d;
    r[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * d;
    r[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * d;
    r[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * d;
    r[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * d;
    r[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * d;
    r[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * d;
    r[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * d;
    memcpy(m, r, sizeof(r));
}

namespace {

// Leaves m as it is, which is needed for the matrices kept in DxDrawMatrices. The two must not
// overlap.
void Transposed(float out[4][4], const float m[4][4]) {
    memcpy(out, m, 16 * sizeof(float));
    DxMatrixTranspose(out);
}

// Whether the shader reads matrix `id`, whole or by rows.
bool Wanted(const uint32_t regMap[DX_REG_MAP_WORDS], uint32_t id) {
    uint32_t first = 0;
    const uint32_t rowCount = DxConstRowCount(id, &first);
    // regMap holds one word per built-in id, followed by one word per matrix row slot.
    const uint32_t* rowWords = regMap + DX_CONST_BUILTIN_COUNT + first;
    bool any = regMap[id] != DX_REG_NONE;
    for (uint32_t r = 0; r < rowCount; r++)
        any = any || rowWords[r] != DX_REG_NONE;
    return any;
}

// Sends a matrix to the registers the shader reads it from, as a whole, by single rows, or both.
// It is transposed first, so each register holds one column and a dot product with a row vector
// gives one component of the result. Three registers are enough for an affine matrix, whose last
// column is 0, 0, 0, 1.
void SetRun(DxDeviceContext* context, const uint32_t regMap[DX_REG_MAP_WORDS], uint32_t id,
            const float m[4][4]) {
    if (!Wanted(regMap, id))
        return;
    uint32_t first = 0;
    const uint32_t rowCount = DxConstRowCount(id, &first);
    const uint32_t* rowWords = regMap + DX_CONST_BUILTIN_COUNT + first;
    float t[4][4];
    Transposed(t, m);
    // A shader asks for as many rows as it reads: three or four. A stored shader's record may
    // ask for more, which the matrix does not have.
    if (regMap[id] != DX_REG_NONE) {
        // A word of 0x50008 asks for five registers from 8 on; four are sent.
        const uint32_t rows = std::min(regMap[id] >> 16, 4u);
        IDxSetVertexConstants(context, rows << 16 | (regMap[id] & 0xFFFF), &t[0][0]);
    }
    // Rows read one by one get what the whole matrix would give in those registers; through
    // the register cache like any run, so a changed matrix reaches them too.
    for (uint32_t r = 0; r < rowCount; r++) {
        if (rowWords[r] == DX_REG_NONE)
            continue;
        // A row's word may cover the rows after it, but not past the matrix: row 2 of a three-row
        // matrix sends one register at most.
        const uint32_t rows = std::min(rowWords[r] >> 16, rowCount - r);
        IDxSetVertexConstants(context, rows << 16 | (rowWords[r] & 0xFFFF), t[r]);
    }
}

} // namespace

// Updates the view-dependent matrices when the transform id changes, then sends those the shader
// reads along with the item's world matrix. Items that share an id must share view, projection,
// camera and clip plane, since state is not rebuilt between them. On first use state needs an id
// that no item has.
void IDxDrawSetMatrices(DxDeviceContext* context, DxDrawMatrices* state,
                        const DxItemTransforms* item, const uint32_t regMap[DX_REG_MAP_WORDS]) {
    if (item->transformId != state->transformId) {
        state->transformId = item->transformId;
        float projection[4][4];
        memcpy(projection, item->projection, sizeof(projection));
        // This flag has the clip plane built into the projection; without it the device's own
        // planes are used further down.
        if (context->clipPlanes && (context->desc.compatFlags & 0x1)) {
            ASSERTMSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            // The plane becomes the near plane: taken to clip space by the inverse transpose
            // of view x projection, it replaces the projection's third column.
            float m[4][4];
            // Uses the item's own projection: the plane has to be expressed in the clip space that
            // exists before the projection is changed.
            DxMatrixMultiply(m, item->view, item->projection);
            DxMatrixInverse(m);
            DxMatrixTranspose(m);
            const float* plane = context->clipPlaneData;
            float clip[4];
            for (int j = 0; j < 4; j++)
                clip[j] = plane[0] * m[0][j] + plane[1] * m[1][j] + plane[2] * m[2][j] +
                          plane[3] * m[3][j];
            // An identity whose third column is the plane. Multiplying by it keeps x, y and w and
            // makes z the point's dot product with the plane, so points behind the plane get a
            // negative z, which Direct3D clips.
            float c[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            for (int i = 0; i < 4; i++)
                c[i][2] = clip[i];
            DxMatrixMultiply(projection, item->projection, c);
        }
        memcpy(state->view, item->view, sizeof(state->view));
        memcpy(state->projection, projection, sizeof(state->projection));
        // Made from the projection that may hold the clip plane, so that every product sent agrees
        // on depth.
        DxMatrixMultiply(state->viewProj, item->view, projection);
        state->camera[0] = item->camera[0];
        state->camera[1] = item->camera[1];
        state->camera[2] = item->camera[2];
        state->camera[3] = 1;
    }
    // The device clips with its own planes: they are given in the item's clip space.
    if (context->clipPlanes && !(context->desc.compatFlags & 0x1) &&
        context->clipFrustum != state->transformId) {
        // Planes transform by the inverse transpose of the matrix that transforms points. This is
        // skipped while context->clipFrustum already names the current transform.
        float m[4][4];
        memcpy(m, state->viewProj, sizeof(m));
        DxMatrixInverse(m);
        DxMatrixTranspose(m);
        IDxDeviceSetClipFrustum(context, &m[0][0], state->transformId);
    }
    // Done for every item even when the transform is the same, because another shader may read the
    // matrices from other registers. The mirror drops what is already there.
    SetRun(context, regMap, DX_CONST_VIEW, state->view);
    SetRun(context, regMap, DX_CONST_PROJECTION, state->projection);
    SetRun(context, regMap, DX_CONST_VIEW_PROJ, state->viewProj);

    // Stays the identity for items whose vertices are already in world space; they need no groups.
    float world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (!item->worldSpace) {
        ASSERTMSG(item->groupCount, "groupCount");
        // Each group is three registers of four floats, so 2 groups send 6 registers. They are
        // already stored in the form registers take and are not transposed.
        if (regMap[DX_CONST_BONES] != DX_REG_NONE)
            IDxSetVertexConstants(context,
                                  (3 * item->groupCount) << 16 | (regMap[DX_CONST_BONES] & 0xFFFF),
                                  item->groups);
        // Row i of the world matrix is column i of the first group's 3x4 matrix.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 3; j++)
                world[i][j] = item->groups[4 * j + i];
    }
    if (regMap[DX_CONST_CAMERA_POSITION] != DX_REG_NONE)
        IDxSetVertexConstant(context, regMap[DX_CONST_CAMERA_POSITION], state->camera);
    SetRun(context, regMap, DX_CONST_WORLD, world);
    // A skinned shader reads neither product: they are made only for a shader that does.
    const bool worldViewProjWanted = Wanted(regMap, DX_CONST_WORLD_VIEW_PROJ);
    // Leaves before the multiplications. Anything added below runs only for shaders that read one
    // of the two products.
    if (!worldViewProjWanted && !Wanted(regMap, DX_CONST_WORLD_VIEW))
        return;
    float worldView[4][4], worldViewProj[4][4];
    DxMatrixMultiply(worldView, world, state->view);
    SetRun(context, regMap, DX_CONST_WORLD_VIEW, worldView);
    if (worldViewProjWanted) {
        // Starts from worldView, which is therefore made even when the shader reads only this
        // product.
        DxMatrixMultiply(worldViewProj, worldView, state->projection);
        SetRun(context, regMap, DX_CONST_WORLD_VIEW_PROJ, worldViewProj);
    }
}

// Sends the constants that depend on the item or the fog state, each only if the shader reads it.
void IDxDrawSetItemConstants(DxDeviceContext* context, const uint32_t regMap[DX_REG_MAP_WORDS],
                             uint32_t itemColor, uint64_t fileTime) {
    auto set = [context, regMap](uint32_t id, const float value[4]) {
        if (regMap[id] != DX_REG_NONE)
            IDxSetVertexConstant(context, regMap[id], value);
    };
    const float scale = 1.0f / 255.0f;
    const float colour[4] = {float((itemColor >> 16) & 0xFF) * scale,
                             float((itemColor >> 8) & 0xFF) * scale,
                             float(itemColor & 0xFF) * scale, float(itemColor >> 24) * scale};
    set(DX_CONST_MODEL_COLOR, colour);
    set(DX_CONST_HAZE_COLOR, context->fogColor);
    set(DX_CONST_HAZE_HEIGHT, context->fogConst);
    set(DX_CONST_HAZE_PARAMS, context->hazeConst);
    // The time counts 100-nanosecond units, and 288000000000 of them are 8 hours. The remainder is
    // taken in integers, so no precision is lost before the division. Seconds stay below 28800,
    // where a float still resolves about 0.002; the value jumps back to 0 at each wrap.
    const float seconds = float(double(fileTime % 288000000000ull) / 10000000.0);
    const float time[4] = {seconds, seconds, seconds, seconds};
    set(DX_CONST_TIME, time);
}

// --- Lights -------------------------------------------------------------------------------

uint32_t IDxLightSet(DxDeviceContext* context, const DdiCmdLight* cmd) {
    ASSERTMSG(cmd->slot < DX_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
    DxLight& light = context->lights[cmd->slot];
    light.type = cmd->type;
    memcpy(light.vector, cmd->position, sizeof(light.vector));
    // The record carries blue, green, red.
    for (int i = 0; i < 3; i++) {
        light.color[i] = cmd->color[2 - i];
        light.color2[i] = cmd->secondColor[2 - i];
    }
    light.color[3] = 0;
    light.color2[3] = 0;
    // A far distance of 64 gives 0.5, and IDxLightSetConstants sends the reciprocal, 2, which is
    // the distance divided by 32.
    light.invRange = 32.0f / cmd->farDistance;
    // The cap turns an infinite distance into a finite one whose square still fits a float.
    light.range = std::min(cmd->farDistance, 1e19f);
    return DDI_OK;
}

void IDxLightSelect(DxDeviceContext* context, uint32_t shaderFlags, uint32_t itemFlags,
                    uint32_t fvf, uint32_t lightMask, DxLightSelection* selection) {
    // Unlit items and vertices with their own colour use no lights. selection->ambient is not
    // written on this path and keeps what the caller had there.
    if (!(shaderFlags & DX_ITEM_LIT) || (fvf & D9_FVF_DIFFUSE)) {
        selection->dirCount = 0;
        selection->omniCount = 0;
        return;
    }
    selection->dirCount = 0;
    selection->omniCount = 0;
    memset(selection->ambient, 0, sizeof(selection->ambient));
    // Runs from the highest slot down: mask 0xB gives slots 3, 1, 0. When a kind has more lights
    // than fit, the lowest slots are left out.
    for (int slot = DX_LIGHT_SLOTS - 1; slot >= 0; slot--) {
        if (!(lightMask & (1u << slot)))
            continue;
        const DxLight& light = context->lights[slot];
        ASSERTMSG(light.type == GR_LIGHT_DIRECTIONAL || light.type == GR_LIGHT_OMNI,
                  "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (selection->dirCount < DX_LIGHTS_PER_KIND && !(itemFlags & DX_ITEM_NO_DIR_LIGHTS))
                selection->dir[selection->dirCount++] = uint32_t(slot);
        } else if (selection->omniCount < DX_LIGHTS_PER_KIND) {
            selection->omni[selection->omniCount++] = uint32_t(slot);
        }
        // The second colour is added for every light in the mask, even one left out of the lists
        // by the limit or by the item's flag.
        for (int i = 0; i < 3; i++)
            selection->ambient[i] += light.color2[i];
    }
}

// Sends the selected lights in list order, so light i of the selection is light i of the shader.
void IDxLightSetConstants(DxDeviceContext* context, const DxLightSelection* selection,
                          const uint32_t regMap[DX_REG_MAP_WORDS]) {
    auto set = [context, regMap](uint32_t id, const float value[4]) {
        if (regMap[id] != 0xFFFFFFFFu)
            IDxSetVertexConstant(context, regMap[id], value);
    };
    const float ambient[4] = {selection->ambient[0], selection->ambient[1], selection->ambient[2],
                              0};
    set(DX_CONST_LIGHT_AMBIENT, ambient);
    for (uint32_t i = 0; i < selection->dirCount; i++) {
        const uint32_t slot = selection->dir[i];
        ASSERTMSG(slot < DX_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
        const DxLight& light = context->lights[slot];
        const float dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0};
        set(DX_CONST_LIGHT_DIR_DIR0 + i, dir);
        set(DX_CONST_LIGHT_DIR_DIFFUSE0 + i, light.color);
    }
    for (uint32_t i = 0; i < selection->omniCount; i++) {
        const uint32_t slot = selection->omni[i];
        ASSERTMSG(slot < DX_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
        const DxLight& light = context->lights[slot];
        // The fourth component carries the far distance divided by 32, while the colour's carries
        // the capped range.
        const float pos[4] = {light.vector[0], light.vector[1], light.vector[2],
                              1.0f / light.invRange};
        const float colour[4] = {light.color[0], light.color[1], light.color[2], light.range};
        set(DX_CONST_LIGHT_PT_POS0 + i, pos);
        set(DX_CONST_LIGHT_PT_DIFFUSE0 + i, colour);
    }
    // A shader that reads the first directional light regardless of the count gets black instead
    // of the light of an earlier draw.
    if (!selection->dirCount) {
        const float zero[4] = {0, 0, 0, 0};
        set(DX_CONST_LIGHT_DIR_DIR0, zero);
        set(DX_CONST_LIGHT_DIR_DIFFUSE0, zero);
    }
}

// --- Texture transforms, perturbation and pixel constants ---------------------------------

uint32_t DxTexTransforms3d(uint32_t count, const uint32_t* texGen) {
    uint32_t flags = 0;
    // Bit i stands for texture coordinate i, so the flag in words 0 and 2 gives 5. Unused words
    // are ruled out first, as their bits are not flags.
    for (uint32_t i = 0; i < count; i++)
        if (texGen[i] != DX_TEXGEN_NONE && (texGen[i] & DX_TEXGEN_TRANSFORM_3D))
            flags |= 1u << i;
    return flags;
}

void IDxDrawSetTexTransforms(DxDeviceContext* context, const uint32_t regMap[DX_REG_MAP_WORDS],
                             uint32_t count, const uint32_t* transformWords,
                             const float (*matrices)[4][4]) {
    ASSERTMSG(count <= DX_TEXGEN_MAX, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    for (uint32_t i = 0; i < count; i++) {
        // The matrix of a coordinate without a transform is not read, so the caller may leave it
        // unset.
        if (transformWords[i] != 0xFFFFFFFFu)
            SetRun(context, regMap, DX_CONST_TEX_TRANS0 + i, matrices[i]);
    }
}

void IDxDrawSetPerturbation(DxDeviceContext* context, uint32_t count,
                            const uint32_t* transformWords, const float (*matrices)[2][2]) {
    // In the order of the matrix's floats in memory, row by row, so that k below indexes both.
    static const uint32_t s_states[4] = {D9_TSS_BUMPENVMAT00, D9_TSS_BUMPENVMAT01,
                                         D9_TSS_BUMPENVMAT10, D9_TSS_BUMPENVMAT11};
    for (uint32_t i = 0; i < count; i++) {
        // The first test is needed because a word of all ones would pass the second.
        if (transformWords[i] == 0xFFFFFFFFu || !(transformWords[i] & 0x100))
            continue;
        const float* m = &matrices[i][0][0];
        uint32_t first;
        memcpy(&first, m, 4);
        // Animation data: a matrix out of range is refused, not drawn.
        bool good = first != 0xFFFFFFFFu;
        // A NaN fails this comparison too, so it is refused like a value beyond 1. The stage then
        // keeps its former matrix.
        for (int k = 0; k < 4; k++)
            good = good && std::fabs(m[k]) <= 1.0f;
        if (!good) {
            LogMsg(LOG_ERROR, "Perturbation matrix of stage %u out of range.", i);
            continue;
        }
        for (int k = 0; k < 4; k++) {
            // The device takes the float's bits in an integer: 0.5 goes as 0x3F000000. Converting
            // the number instead would pass 0.
            uint32_t bits;
            memcpy(&bits, &m[k], 4);
            DX_CHECK(context->device->SetTextureStageState(i, s_states[k], bits));
        }
    }
}

// Walks the pixel shader's bindings and sends one register for each. Unlike the vertex side it
// needs no regMap, because each value is chosen by id on the spot.
void IDxDrawSetPixelConstants(DxDeviceContext* context, const CArray<uint32_t>* bindings,
                              const DxLightSelection* selection, uint32_t itemFlags,
                              uint32_t itemColor, const DxModelConst* modelConsts,
                              uint32_t modelConstCount) {
    const float zero[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i + 1 < bindings->Count(); i += 2) {
        const uint32_t id = (*bindings)[i];
        const uint32_t reg = (*bindings)[i + 1] & 0xFFFF;
        // Stays null for built-ins that have no pixel value here, and those registers are left
        // alone.
        const float* value = nullptr;
        // Declared outside the branches because value may point to it until the register is set at
        // the end of the pass.
        float local[4];
        if (id >= DX_CONST_ROW_FIRST) {
            // Matrix rows, like the matrices, are not pixel constants.
        } else if (id >= DX_CONST_BUILTIN_COUNT) {
            value =
                UserConstant(context, id - DX_CONST_BUILTIN_COUNT, modelConsts, modelConstCount);
            if (!value)
                value = zero; // set by no one: drawn with zero
        } else if (id == DX_CONST_LIGHT_AMBIENT) {
            value = selection->ambient;
        } else if (id == DX_CONST_LIGHT_DIR_DIFFUSE0) {
            value = zero;
            // Pixel shaders get one directional light, the first selected, which is the one in the
            // highest slot.
            if (selection->dirCount && !(itemFlags & DX_ITEM_NO_DIR_LIGHTS))
                value = context->lights[selection->dir[0]].color;
        } else if (id == DX_CONST_LIGHT_DIR_DIR0) {
            value = zero;
            if (selection->dirCount) {
                const float* v = context->lights[selection->dir[0]].vector;
                local[0] = v[0];
                local[1] = v[1];
                local[2] = v[2];
                local[3] = 0;
                value = local;
            }
        } else if (id == DX_CONST_MODEL_COLOR) {
            ColorToFloats(itemColor, local);
            value = local;
        } else if (id == DX_CONST_HAZE_COLOR) {
            value = context->fogColor;
        }
        if (value)
            IDxSetPixelConstant(context, reg, value);
    }
}
