/*
 * Turns a material's binary shader data into ready passes and sets them on the device. The data is
 * little-endian words linked by self-relative offsets: a header leads to tables of stages, shaders
 * and techniques, and a technique to its passes. The DxBinaryShader constructor validates the
 * block first, so the loading code follows the same offsets without testing them again. It then
 * picks one technique by quality level and shader versions, and LoadPasses copies its states and
 * takes shader data from the context's cache. ApplyPass sets the pixel side of a pass, while
 * GetPassInfo hands out what the vertex side needs. An object without a usable technique stays
 * registered but has no passes.
 */
#include "dx9/dx9binshader.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9vsgen.h"
#include "gr/idmgr.h"
#include "gr/material.h"
#include "platform/d3d9/d3d9.h"

#include <cstring>

namespace {

enum : uint32_t {
    TAG_DX9S = 0x53395844, // "DX9S"
    TAG_TECH = 0x48434554, // "TECH"
    TAG_PASS = 0x53534150, // "PASS"
    // The fixed size of each record, which must lie inside the data before its fields are read.
    // The last pass field, at 48, ends at 52.
    HEADER_BYTES = 32,
    STAGE_BYTES = 12,
    TECH_BYTES = 28,
    PASS_BYTES = 52,
    RECORD_BYTES = 28,
    SAMPLER_MASK_LIMIT = 1u << D9_SAMP_LIMIT,
    // Pass flag bits that replace the context's fog colour in ApplyPass.
    PASS_FOG_BLACK = 0x80,
    PASS_FOG_GREY = 0x100,
    PASS_FOG_WHITE = 0x200,
    TSS_TRANSFORM_PROJECTED = 256,
};

// Bounds-checked reads of the data, positions counted from its first byte.
class Reader {
  public:
    // The size word at offset 4 does not count the 8 bytes up to and including itself: a size of
    // 24 puts the end at 32, a bare header.
    explicit Reader(const uint8_t* data) : m_d(data), m_end(8 + uint64_t(ByteLoadLe32(data + 4))) {}
    uint64_t End() const { return m_end; }
    // U32 and U16 check nothing themselves; the position must already lie in a range that Target
    // accepted.
    uint32_t U32(uint64_t at) const { return ByteLoadLe32(m_d + at); }
    uint16_t U16(uint64_t at) const { return uint16_t(m_d[at] | m_d[at + 1] << 8); }
    // The target of the self-relative offset at `at`, when `bytes` bytes there lie inside.
    bool Target(uint64_t at, uint64_t bytes, uint64_t* target) const {
        // Offsets are signed and count from the field that holds them, so 20 stored at position 12
        // leads to 32. The 64-bit sum keeps a negative offset or a huge byte count from wrapping
        // into range.
        const int64_t t = int64_t(at) + int32_t(U32(at));
        if (t < 0 || uint64_t(t) + bytes > m_end)
            return false;
        *target = uint64_t(t);
        return true;
    }
    // The record an entry of a table of offsets names.
    bool Entry(uint64_t table, uint32_t index, uint64_t bytes, uint64_t* target) const {
        // An entry's offset counts from the entry itself, not from the start of the table.
        return Target(table + 4 * uint64_t(index), bytes, target);
    }
    const uint8_t* At(uint64_t at) const { return m_d + at; }

  private:
    const uint8_t* m_d;
    uint64_t m_end;
};

// State lists are a mask followed by one word for each set bit, so the bit count gives the number
// of values.
uint32_t Bits(uint32_t mask) {
    return uint32_t(__builtin_popcount(mask));
}

// The first token of the shader record at `record`.
uint32_t RecordVersion(const Reader& r, uint64_t record) {
    // An offset out of range gives 0, whose upper half matches neither shader kind and so fails
    // the caller's test.
    uint64_t tokens;
    return r.Target(record + 12, 4, &tokens) ? r.U32(tokens) : 0;
}

bool ValidateTables(const Reader& r, uint64_t* stageTable, uint64_t* shaderTable,
                    uint64_t* techTable) {
    // Each count is followed by the offset of its table, at 12, 20 and 28.
    const uint32_t stageCount = r.U32(8), shaderCount = r.U32(16), techCount = r.U32(24);
    if (!r.Target(12, 4 * uint64_t(stageCount), stageTable) ||
        !r.Target(28, 4 * uint64_t(techCount), techTable))
        return false;
    // With no shaders this offset is not looked at, while the other two must be in range even for
    // a count of 0.
    if (shaderCount && !r.Target(20, 4 * uint64_t(shaderCount), shaderTable))
        return false;
    for (uint32_t i = 0; i < stageCount; i++) {
        uint64_t def = 0, list = 0;
        if (!r.Entry(*stageTable, i, STAGE_BYTES, &def))
            return false;
        // The word count includes the mask. Zero means that the stage has no list at all, which
        // the loader turns into an empty mask.
        const uint32_t words = r.U32(def + 4);
        if (!words)
            continue;
        if (!r.Target(def + 8, 4 * uint64_t(words), &list))
            return false;
        // A mask of 0x60 has two bits and so needs at least 3 words; a longer list is accepted.
        const uint32_t mask = r.U32(list);
        // A state without a default could never be taken back when the next pass leaves it out.
        if (mask >= SAMPLER_MASK_LIMIT || Bits(mask) + 1 > words ||
            (mask & ~IDxShaderSamplerDefaultMask()))
            return false;
    }
    for (uint32_t i = 0; i < shaderCount; i++) {
        uint64_t record = 0;
        // The record check gets the distance to the end of the data, so that it can bound its own
        // reads.
        if (!r.Entry(*shaderTable, i, RECORD_BYTES, &record) ||
            !IDxShaderRecordCheck(r.At(record), size_t(r.End() - record)))
            return false;
    }
    return true;
}

// Needs the tables ValidateTables accepted, because the entries of both are read here by index
// alone.
bool ValidatePass(const Reader& r, uint64_t pass, uint64_t stageTable, uint64_t shaderTable) {
    const uint32_t stageDefs = r.U32(8), shaderCount = r.U32(16);
    uint64_t at = 0;
    if (r.U32(pass) != TAG_PASS)
        return false;
    // Render states start with two masks, followed by the values for both: masks of 3 and 2 bits
    // need 7 words. As with samplers, a state must have a default.
    if (const uint32_t words = r.U32(pass + 8)) {
        if (words < 2 || !r.Target(pass + 12, 4 * uint64_t(words), &at) ||
            Bits(r.U32(at)) + Bits(r.U32(at + 4)) + 2 > words ||
            (r.U32(at) & ~IDxShaderRsDefaultMask(0)) ||
            (r.U32(at + 4) & ~IDxShaderRsDefaultMask(1)))
            return false;
    }
    // The loader fills fixed arrays of this many stages, so a larger count would write past them.
    const uint32_t stages = r.U32(pass + 16);
    if (stages > DX_BINSHADER_MAX_STAGES)
        return false;
    if (stages) {
        if (!r.Target(pass + 20, 4 * uint64_t(stages), &at))
            return false;
        // The pass names its stages by index into the header's stage table.
        for (uint32_t j = 0; j < stages; j++)
            if (r.U32(at + 4 * j) >= stageDefs)
                return false;
    }
    (void)stageTable;
    // A pixel shader is required. A vertex index at or above the shader count means that the pass
    // has none, and is accepted. The upper half of the version token tells the kinds apart, 0xFFFF
    // for pixel and 0xFFFE for vertex.
    const uint32_t pixel = r.U32(pass + 24), vertex = r.U32(pass + 28);
    uint64_t record;
    if (pixel >= shaderCount || !r.Entry(shaderTable, pixel, RECORD_BYTES, &record) ||
        (RecordVersion(r, record) >> 16) != 0xFFFF)
        return false;
    if (vertex < shaderCount && (!r.Entry(shaderTable, vertex, RECORD_BYTES, &record) ||
                                 (RecordVersion(r, record) >> 16) != 0xFFFE))
        return false;
    // The count covers two parallel tables, one of generation words and one of transform slots.
    const uint32_t texCount = r.U32(pass + 32);
    if (texCount > DX_BINSHADER_MAX_TEXCOORDS)
        return false;
    if (texCount && (!r.Target(pass + 36, 4 * uint64_t(texCount), &at) ||
                     !r.Target(pass + 40, 4 * uint64_t(texCount), &at)))
        return false;
    return true;
}

} // namespace

// Works from the outside in, as each step reads positions that the one before found in range. One
// bad technique refuses the whole block, even if it would not have been chosen.
bool IDxBinaryShaderValidate(const uint8_t* data) {
    if (!data || ByteLoadLe32(data) != TAG_DX9S)
        return false;
    const Reader r(data);
    if (r.End() < HEADER_BYTES)
        return false;
    uint64_t stageTable = 0, shaderTable = 0, techTable = 0;
    if (!ValidateTables(r, &stageTable, &shaderTable, &techTable))
        return false;
    const uint32_t techCount = r.U32(24);
    for (uint32_t t = 0; t < techCount; t++) {
        uint64_t tech = 0, name = 0, passTable = 0;
        if (!r.Entry(techTable, t, TECH_BYTES, &tech) || r.U32(tech) != TAG_TECH)
            return false;
        // Asking for one byte only places the start of the name inside the data; the search then
        // makes sure that it ends there too.
        if (!r.Target(tech + 8, 1, &name) || !memchr(r.At(name), 0, size_t(r.End() - name)))
            return false;
        const uint32_t passCount = r.U32(tech + 16);
        if (passCount && !r.Target(tech + 20, 4 * uint64_t(passCount), &passTable))
            return false;
        for (uint32_t p = 0; p < passCount; p++) {
            uint64_t pass = 0;
            if (!r.Entry(passTable, p, PASS_BYTES, &pass) ||
                !ValidatePass(r, pass, stageTable, shaderTable))
                return false;
        }
    }
    return true;
}

// Packs the lists of all stages into one block: the stage count, the start index of each list,
// then the lists. With two stages whose lists take 3 and 2 words, unchanged, the block starts 2,
// 3, 6 and has 8 words. An anisotropy of 0 copies the lists as they are.
void DxCompileSamplerStates(const uint32_t* const* lists, uint32_t stageCount, uint32_t anisotropy,
                            CArray<uint32_t>* out) {
    out->Clear();
    if (!stageCount)
        return;
    const uint32_t forced =
        1u << D9_SAMP_MINFILTER | 1u << D9_SAMP_MIPFILTER | 1u << D9_SAMP_MAXANISOTROPY;
    // The values follow the order of the mask bits, so the set bits below a state give its place.
    // With mask 0x62, state 6 has two below it and its value is list[3]. The state must be in the
    // mask.
    auto value = [](const uint32_t* list, uint32_t state) {
        return list[1 + Bits(list[0] & ((1u << state) - 1))];
    };
    // Reserves for the case that every stage gets the forced states. Stages kept as given need
    // less, and the last SetCount cuts off the rest.
    unsigned words = 1 + stageCount;
    for (uint32_t j = 0; j < stageCount; j++)
        words += 1 + Bits(lists[j][0]) + (anisotropy ? Bits(forced & ~lists[j][0]) : 0);
    out->SetCount(words);
    uint32_t* w = out->Ptr();
    w[0] = stageCount;
    uint32_t at = stageCount + 1;
    for (uint32_t j = 0; j < stageCount; j++) {
        const uint32_t* list = lists[j];
        const uint32_t mask = list[0];
        w[1 + j] = at;
        // Point filtering, no mip filtering or more anisotropy than the setting stay as given.
        bool override = anisotropy != 0;
        if ((mask & 1u << D9_SAMP_MINFILTER) && value(list, D9_SAMP_MINFILTER) == D9_TEXF_POINT)
            override = false;
        // The comparison takes in point mip filtering as well as none.
        if ((mask & 1u << D9_SAMP_MIPFILTER) && value(list, D9_SAMP_MIPFILTER) <= D9_TEXF_POINT)
            override = false;
        if ((mask & 1u << D9_SAMP_MAXANISOTROPY) && value(list, D9_SAMP_MAXANISOTROPY) > anisotropy)
            override = false;
        if (!override) {
            memcpy(w + at, list, (1 + Bits(mask)) * sizeof(uint32_t));
            at += 1 + Bits(mask);
            continue;
        }
        const uint32_t newMask = mask | forced;
        w[at++] = newMask;
        // States are written in ascending order because readers find a value by counting the mask
        // bits below it. Values other than the three forced ones come from the old list, so its
        // own mask still decides their place.
        for (uint32_t s = 0; s < 32; s++) {
            if (!(newMask & 1u << s))
                continue;
            if (s == D9_SAMP_MINFILTER)
                w[at++] = D9_TEXF_ANISOTROPIC;
            else if (s == D9_SAMP_MIPFILTER)
                w[at++] = D9_TEXF_LINEAR;
            else if (s == D9_SAMP_MAXANISOTROPY)
                w[at++] = anisotropy;
            else
                w[at++] = value(list, s);
        }
    }
    out->SetCount(at);
}

// The highest capability bit wins: caps of 0x6 give 8. A result of 0, for another filter setting
// or none of the bits, leaves the sampler lists unchanged.
uint32_t DxBinaryShaderAnisotropy(DxDeviceContext* context) {
    uint32_t filter = 0, caps = 0;
    if (!IGrDeviceGetMetric(context->ddiId, GR_METRIC_TEXTURE_FILTER, &filter) || filter != 1)
        return 0;
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_CAPS, &caps);
    return (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
}

struct DxBinaryShader::Pass {
    // Written to D9_RS_CULLMODE as it is: 1 culls nothing, 2 clockwise and 3 counter-clockwise
    // faces.
    uint32_t cullMode = 1;
    uint32_t pixelShaderId = DX_SHADER_NONE;
    // Keeps DX_SHADER_NONE for a pass without a vertex shader, which ReleasePasses then skips.
    uint32_t vertexShaderId = DX_SHADER_NONE;
    uint32_t lightFlags = 0;
    uint32_t stageCount = 0;
    uint32_t stageValues[DX_BINSHADER_MAX_STAGES] = {};
    uint32_t texCoordCount = 0;
    uint32_t texGen[DX_BINSHADER_MAX_TEXCOORDS] = {};
    uint32_t slots[DX_BINSHADER_MAX_TEXCOORDS] = {};
    uint32_t passFlags = 0;
    CArray<uint32_t> renderStates;
    // The block DxCompileSamplerStates builds, with the start of stage j's list in word 1 + j.
    CArray<uint32_t> samplerStates;
};

DxBinaryShader::DxBinaryShader(DxDeviceContext* context, uint32_t materialId, const uint8_t* data,
                               uint32_t materialFlags, uint32_t slotCount,
                               const uint32_t* slotTable)
    : m_context(context), m_data(data), m_materialId(materialId) {
    ASSERTMSG(context->shaderCache, "context->shaderCache");
    // Registered before the data is looked at, so the material has an entry even when the data is
    // absent or refused.
    IDxShaderRegister(context, materialId, this);
    if (!data)
        return;
    if (!IDxBinaryShaderValidate(data)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", materialId);
        m_data = nullptr;
        return;
    }
    uint32_t quality = 3;
    IGrDeviceGetMetric(context->ddiId, GR_METRIC_SHADER_LEVEL, &quality);
    const Reader r(data);
    uint64_t techTable = 0;
    // The result is not tested because validation has already accepted this offset; a length of 0
    // merely resolves it.
    r.Target(28, 0, &techTable);
    // The lower half of a Direct3D version word holds major and minor, 0x300 for 3.0, the form in
    // which a technique states its needs.
    const uint32_t psVersion = context->desc.pixelShaderVersion & 0xFFFF;
    const uint32_t vsVersion = context->desc.vertexShaderVersion & 0xFFFF;
    uint32_t chosen = 0xFFFFFFFFu, fallback = 0xFFFFFFFFu;
    // Takes the first technique that fits both versions and whose initial the quality allows:
    // level 2 passes over 'h' and stops at 'm' or 'l'. Level 0 skips the search, and the shader
    // ends without passes.
    for (uint32_t t = 0; quality && t < r.U32(24) && chosen == 0xFFFFFFFFu; t++) {
        uint64_t tech = 0, name = 0;
        r.Entry(techTable, t, TECH_BYTES, &tech);
        if (r.U16(tech + 24) > psVersion || r.U16(tech + 26) > vsVersion)
            continue;
        // Ends as the last technique the device can run, for when the quality allows none, such as
        // level 1 with just 'h' and 'm' present.
        fallback = t;
        r.Target(tech + 8, 1, &name);
        switch (*r.At(name)) {
        case 'h':
            if (quality >= 3)
                chosen = t;
            break;
        case 'm':
            if (quality >= 2)
                chosen = t;
            break;
        case 'l':
            if (quality >= 1)
                chosen = t;
            break;
        default:
            // An unknown name is logged, yet the technique is taken and the search ends.
            LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", materialId);
            chosen = t;
            break;
        }
    }
    m_technique = chosen != 0xFFFFFFFFu ? chosen : fallback;
    if (m_technique != 0xFFFFFFFFu) {
        uint64_t tech = 0;
        r.Entry(techTable, m_technique, TECH_BYTES, &tech);
        if (!LoadPasses(r.At(tech), materialFlags, slotCount, slotTable)) {
            LogMsg(LOG_ERROR, "Invalid shader data for %u.", materialId);
            ReleasePasses();
        }
    }
    // A technique that lists no passes ends in the other branch, just like refused data.
    if (m_passCount) {
        GrIdMarkCreated(context->ddiId, DDI_ID_SHADER, materialId);
    } else {
        // Puts the object in its empty state. ApplyPass then returns false at its index test,
        // before the assertions on these two members.
        m_data = nullptr;
        m_technique = 0xFFFFFFFFu;
    }
}

DxBinaryShader::~DxBinaryShader() {
    ReleasePasses();
    // Another object may have been registered under the same material id by now; its entry must
    // stay.
    if (IDxShaderPeek(m_context, m_materialId) == this)
        IDxShaderUnregister(m_context, m_materialId);
}

// Gives back what IDxShaderCacheAddData took for each pass, so the cache must still exist when the
// shader goes.
void DxBinaryShader::ReleasePasses() {
    for (uint32_t i = 0; i < m_passCount; i++) {
        if (m_passes[i].pixelShaderId != DX_SHADER_NONE)
            IDxShaderCacheReleaseData(m_context->shaderCache, m_passes[i].pixelShaderId);
        if (m_passes[i].vertexShaderId != DX_SHADER_NONE)
            IDxShaderCacheReleaseData(m_context->shaderCache, m_passes[i].vertexShaderId);
    }
    delete[] m_passes;
    // Emptied so that the destructor finds nothing left to release after a failed load.
    m_passes = nullptr;
    m_passCount = 0;
}

// Fills the pass records of a technique the data check accepted; false when one of its shaders
// is refused by the device, so that the material falls back to its stage shader.
bool DxBinaryShader::LoadPasses(const uint8_t* technique, uint32_t materialFlags,
                                uint32_t slotCount, const uint32_t* slotTable) {
    const Reader r(m_data);
    const uint64_t tech = uint64_t(technique - m_data);
    ASSERTMSG(r.U32(tech) == TAG_TECH, "technique->id == HMAT_DATA_CHUNK_TECHNIQUE");
    const uint32_t passCount = r.U32(tech + 16);
    uint64_t passTable = 0, stageTable = 0, shaderTable = 0;
    if (passCount)
        r.Target(tech + 20, 0, &passTable);
    r.Target(12, 0, &stageTable);
    r.Target(20, 0, &shaderTable);
    const uint32_t anisotropy = DxBinaryShaderAnisotropy(m_context);
    // The count is set before the passes are filled, so that ReleasePasses can clear them all
    // after a refusal.
    m_passes = new Pass[passCount];
    m_passCount = passCount;
    DxShaderCache* cache = m_context->shaderCache;
    // A refused shader only clears this flag. The loop goes on, and the caller releases the passes
    // together.
    bool usable = true;
    for (uint32_t i = 0; i < passCount; i++) {
        Pass& out = m_passes[i];
        uint64_t pass = 0, at = 0;
        r.Entry(passTable, i, PASS_BYTES, &pass);
        ASSERTMSG(r.U32(pass) == TAG_PASS, "passData->id == HMAT_DATA_CHUNK_PASS");
        const uint32_t passFlags = r.U32(pass + 48);
        // A material flag wins over the pass, tested in the order counter-clockwise, clockwise,
        // none. Without one, bits 1 and 2 of the pass flags decide.
        if (materialFlags & DX_MATERIAL_CULL_CCW)
            out.cullMode = 3;
        else if (materialFlags & DX_MATERIAL_CULL_CW)
            out.cullMode = 2;
        else if (materialFlags & DX_MATERIAL_CULL_NONE)
            out.cullMode = 1;
        else
            out.cullMode = (passFlags & 1) ? 3 : (passFlags & 2) ? 2 : 1;
        out.passFlags = passFlags;

        // Copies: the data may sit at any alignment.
        if (const uint32_t words = r.U32(pass + 8)) {
            r.Target(pass + 12, 0, &at);
            out.renderStates.SetCount(words);
            for (uint32_t w = 0; w < words; w++)
                out.renderStates[w] = r.U32(at + 4 * w);
        }
        out.stageCount = r.U32(pass + 16);
        CArray<uint32_t> lists;
        // Kept as indexes, because adding words may move the array. Pointers are taken once the
        // lists of all stages are in.
        unsigned starts[DX_BINSHADER_MAX_STAGES];
        if (out.stageCount)
            r.Target(pass + 20, 0, &at);
        for (uint32_t j = 0; j < out.stageCount; j++) {
            uint64_t def = 0, list = 0;
            r.Entry(stageTable, r.U32(at + 4 * j), STAGE_BYTES, &def);
            out.stageValues[j] = r.U32(def);
            starts[j] = lists.Count();
            const uint32_t words = r.U32(def + 4);
            if (!words) {
                // A lone zero mask keeps the list well formed for DxCompileSamplerStates, which
                // reads a mask for each stage.
                lists.Add(0); // no states given
                continue;
            }
            r.Target(def + 8, 0, &list);
            for (uint32_t w = 0; w < words; w++)
                lists.Add(r.U32(list + 4 * w));
        }
        const uint32_t* listPtrs[DX_BINSHADER_MAX_STAGES];
        for (uint32_t j = 0; j < out.stageCount; j++)
            listPtrs[j] = lists.Ptr() + starts[j];
        DxCompileSamplerStates(listPtrs, out.stageCount, anisotropy, &out.samplerStates);

        out.texCoordCount = r.U32(pass + 32);
        if (out.texCoordCount) {
            uint64_t texGen = 0, slots = 0;
            r.Target(pass + 36, 0, &texGen);
            r.Target(pass + 40, 0, &slots);
            for (uint32_t k = 0; k < out.texCoordCount; k++) {
                out.texGen[k] = r.U32(texGen + 4 * k);
                // The low byte picks an entry of the material's slot table and bit 0x100 is
                // carried over: 0x102 gives slotTable[2] | 0x100. All ones means no transform, and
                // so does an index at or above slotCount.
                const uint32_t w = r.U32(slots + 4 * k);
                if (w == 0xFFFFFFFFu)
                    out.slots[k] = w;
                else if ((w & 0xFF) < slotCount)
                    out.slots[k] = slotTable[w & 0xFF] | (w & 0x100);
                else
                    out.slots[k] = 0xFFFFFFFFu;
            }
        }
        uint64_t record = 0;
        r.Entry(shaderTable, r.U32(pass + 24), RECORD_BYTES, &record);
        out.pixelShaderId = IDxShaderCacheAddData(cache, r.At(record));
        const uint32_t vertex = r.U32(pass + 28);
        // An index at or above the shader count leaves the id at DX_SHADER_NONE.
        if (vertex < r.U32(16)) {
            r.Entry(shaderTable, vertex, RECORD_BYTES, &record);
            out.vertexShaderId = IDxShaderCacheAddData(cache, r.At(record));
        }
        out.lightFlags = r.U32(pass + 44);
        if (materialFlags & DX_MATERIAL_HALF_SCALE)
            out.lightFlags |= DX_LIGHTKEY_HALF_SCALE >> 8;

        // Asks for the shader objects now, so that a refusal by the device shows while loading and
        // not at the first draw. The bindings are not needed here.
        const CArray<uint32_t>* bindings = nullptr;
        if (!IDxShaderCacheGetPixelShader(cache, &bindings, out.pixelShaderId))
            usable = false;
        if (out.vertexShaderId != DX_SHADER_NONE &&
            !IDxShaderCacheGetVertexShader(cache, &bindings, out.vertexShaderId, 0, 0, 0, nullptr,
                                           m_context->boneMatrixCount))
            usable = false;
    }
    return usable;
}

// Sets the render, texture stage and sampler states, the pixel shader and the fog colour. The
// outputs point into the pass itself, so they hold only while the passes exist. The vertex shader
// is left to the caller, who gets its id from GetPassInfo.
bool DxBinaryShader::ApplyPass(uint32_t index, DxPassOutputs* out) {
    if (index >= m_passCount)
        return false;
    ASSERTMSG(m_data, "m_data");
    ASSERTMSG(m_technique != 0xFFFFFFFFu, "m_technique != (unsigned)-1");
    const Pass& pass = m_passes[index];
    out->stageCount = pass.stageCount;
    out->layers = reinterpret_cast<const int32_t*>(pass.stageValues);
    out->texGenCount = pass.texCoordCount;
    out->texGen = pass.texGen;
    out->transforms = reinterpret_cast<const int32_t*>(pass.slots);
    out->passFlags = pass.passFlags;

    if (pass.renderStates.Count()) {
        // The data check lets a list run past its values; the block is the masks and values.
        const uint32_t* block = pass.renderStates.Ptr();
        IDxShaderApplyRenderStates(m_context, 2 + Bits(block[0]) + Bits(block[1]), block);
    }
    // Comes after the block, so the chosen cull mode stands even when the block sets that state
    // too.
    IDxShaderSetRenderState(m_context, D9_RS_CULLMODE, pass.cullMode);
    for (uint32_t j = 0; j < pass.stageCount; j++) {
        static const uint32_t s_projected[2] = {1u << D9_TSS_TEXTURETRANSFORMFLAGS,
                                                TSS_TRANSFORM_PROJECTED};
        // An empty mask is applied rather than nothing, so that a projection set by an earlier
        // pass goes back to its default.
        static const uint32_t s_none[1] = {0};
        // All ones also has bit 0x100 set, so that value has to be ruled out before the bit is
        // tested.
        const bool projected =
            j < pass.texCoordCount && pass.texGen[j] != 0xFFFFFFFFu && (pass.texGen[j] & 0x100);
        if (projected)
            IDxShaderApplyTextureStageStates(m_context, j, 2, s_projected);
        else
            IDxShaderApplyTextureStageStates(m_context, j, 1, s_none);
    }
    for (uint32_t j = 0; j < pass.stageCount; j++) {
        // The start index counts from the beginning of the block, header included.
        const uint32_t* list = pass.samplerStates.Ptr() + pass.samplerStates[1 + j];
        IDxShaderApplySamplerStates(m_context, j, 1 + Bits(list[0]), list);
    }

    const CArray<uint32_t>* bindings = nullptr;
    ID9PixelShader* shader =
        IDxShaderCacheGetPixelShader(m_context->shaderCache, &bindings, pass.pixelShaderId);
    IDxShaderSetPixelShader(m_context, shader);
    if (m_context->fogEnabled) {
        uint32_t colour = m_context->fogColorWord;
        // The first match wins: with the black and white bits both set, the fog is black. With
        // none of them the context's own colour is used.
        if (pass.passFlags & PASS_FOG_BLACK)
            colour = 0;
        else if (pass.passFlags & PASS_FOG_GREY)
            colour = 0xFF7F7F7F;
        else if (pass.passFlags & PASS_FOG_WHITE)
            colour = 0xFFFFFFFF;
        IDxShaderSetFogColor(m_context, colour);
    }
    out->psBindings = bindings;
    return true;
}

void DxBinaryShader::GetPassInfo(uint32_t index, uint32_t* vertexProgramId, uint32_t* lightFlags,
                                 uint32_t* texGenCount, const uint32_t** texGen) {
    DxVertexPassInfo info;
    GetPassInfo(index, &info);
    *vertexProgramId = info.vertexShaderId;
    *lightFlags = info.lightFlags;
    *texGenCount = info.texGenCount;
    *texGen = info.texGen;
}

// An index out of range asserts here, where ApplyPass would return false, so ask only for passes
// that ApplyPass accepted.
void DxBinaryShader::GetPassInfo(uint32_t index, DxVertexPassInfo* info) const {
    ASSERTMSG(index < m_passCount, "passIndex < m_passes.Count()");
    ASSERTMSG(m_technique != 0xFFFFFFFFu, "m_technique != (unsigned)-1");
    const Pass& pass = m_passes[index];
    info->vertexShaderId = pass.vertexShaderId;
    info->lightFlags = pass.lightFlags;
    info->texGenCount = pass.texCoordCount;
    info->texGen = pass.texGen;
}

// Creates an object even when the material has no data of this kind, as the constructor takes null
// and then leaves it without passes.
DxBinaryShader* IDxBinaryShaderCreate(DxDeviceContext* context, uint32_t materialId) {
    uint32_t flags = 0, slotCount = 0;
    const int32_t* slots = nullptr;
    const uint8_t* data = IGrShaderGetBinary(materialId, TAG_DX9S, &flags, &slotCount, &slots);
    return new DxBinaryShader(context, materialId, data, flags, slotCount,
                              reinterpret_cast<const uint32_t*>(slots));
}
