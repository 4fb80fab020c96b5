// Precompiled material shaders: a material's "DX9S" data holds techniques for quality tiers
// and shader versions, each a list of passes with render states, sampler states, a pixel
// shader and optionally a vertex shader. The shader object checks the data, picks one
// technique, puts the pass shaders into the shader cache and applies a pass when drawn.
#pragma once

#include "base/rtl/array.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9shconst.h"

#include <cstdint>

struct DxDeviceContext;

enum : uint32_t {
    DX_BINSHADER_MAX_STAGES = SHADER_MAX_STAGES, // what the state caches hold
    DX_BINSHADER_MAX_TEXCOORDS = 7,
    DX_MATERIAL_CULL_CCW = 0x4, // material flags forcing the cull mode of every pass
    DX_MATERIAL_CULL_CW = 0x8,
    DX_MATERIAL_CULL_NONE = 0x10,
    DX_MATERIAL_HALF_SCALE = 0x1000,
};

// True when the data (chunk header first, size + 8 bytes) is safe to walk: every table,
// record, list and name it points at lies inside it, stage and shader indices name existing
// entries of the right kind, and lists hold the values their masks announce.
bool IDxBinaryShaderValidate(const uint8_t* data);

// The sampler-state lists of a pass, compiled: word 0 the stage count n, words 1..n where each
// stage's list starts, then the lists. With an anisotropy level, stages that filter linearly
// (not point, no MAXANISOTROPY above the level) are made anisotropic.
void DxCompileSamplerStates(const uint32_t* const* lists, uint32_t stageCount, uint32_t anisotropy,
                            CArray<uint32_t>* out);
// The anisotropy level the device settings ask of precompiled shaders: 0, 4, 8 or 16.
uint32_t DxBinaryShaderAnisotropy(DxDeviceContext* context);

// Enters itself in the context's shader table at the material id; destroying it empties the
// slot again.
class DxBinaryShader final : public DxShader {
  public:
    // data: the material's DX9S chunk or null; materialFlags and the slot table come with it.
    DxBinaryShader(DxDeviceContext* context, uint32_t materialId, const uint8_t* data,
                   uint32_t materialFlags, uint32_t slotCount, const uint32_t* slotTable);
    ~DxBinaryShader() override;
    DxBinaryShader(const DxBinaryShader&) = delete;
    DxBinaryShader& operator=(const DxBinaryShader&) = delete;

    // Sets the pass's states and pixel shader; false past the last pass. The outputs' layer
    // words are the stage values and its transform words the slot words; the pixel-constant
    // bindings are a const CArray<uint32_t>*.
    bool ApplyPass(uint32_t index, DxPassOutputs* out) override;
    uint32_t GetPassCount() override { return m_passCount; }
    void GetPassInfo(uint32_t index, uint32_t* vertexProgramId, uint32_t* lightFlags,
                     uint32_t* texGenCount, const uint32_t** texGen) override;
    void GetPassInfo(uint32_t index, DxVertexPassInfo* info) const;
    bool IsValid() override { return m_technique != 0xFFFFFFFFu; }
    uint32_t Technique() const { return m_technique; }

  private:
    struct Pass;
    bool LoadPasses(const uint8_t* technique, uint32_t materialFlags, uint32_t slotCount,
                    const uint32_t* slotTable);
    void ReleasePasses();

    DxDeviceContext* m_context;
    const uint8_t* m_data;
    uint32_t m_materialId;
    Pass* m_passes = nullptr;
    uint32_t m_passCount = 0;
    uint32_t m_technique = 0xFFFFFFFFu;
};

// The shader object of a material whose shader carries precompiled data, its data fetched from
// the renderer core. The caller builds a stage shader instead when it is not valid.
DxBinaryShader* IDxBinaryShaderCreate(DxDeviceContext* context, uint32_t materialId);
