// Shader objects and state blocks: each material gets, per device, an object that knows its
// passes and the render, sampler and texture-stage states of each; every state goes through
// a cache so that only changes reach the device and states a block leaves out return to
// fixed defaults.
#pragma once

#include "base/rtl/list.h"

#include <cstdint>

struct DxDeviceContext;
class ID9PixelShader;
struct DxShaderCache;

constexpr uint32_t SHADER_RS_COUNT = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT = 32;
constexpr uint32_t SHADER_MAX_STAGES = 7;
constexpr uint32_t SHADER_MAX_PASSES = 8;
constexpr uint32_t SHADER_VS_CONSTANTS = 53;
constexpr uint32_t SHADER_PS_CONSTANTS = 8;
constexpr uint32_t NODEF = 0xFFFFFFFF;

// The device states as last set, per context.
struct DxStateCache {
    uint32_t rsMask[2];
    uint32_t rs[SHADER_RS_COUNT];
    uint32_t samplerMask[SHADER_MAX_STAGES];
    uint32_t sampler[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    uint32_t tssMask[SHADER_MAX_STAGES];
    uint32_t tss[SHADER_MAX_STAGES][SHADER_TSS_COUNT];
};

// What a pass hands the draw code.
struct DxPassOutputs {
    const void* psBindings;    // pixel-constant bindings, null for none
    uint32_t stageCount;       // texture stages
    const int32_t* layers;     // material layer per stage, -1 none
    uint32_t texGenCount;      // texture-coordinate words
    const uint32_t* texGen;    // the generated vertex shader's coordinate instructions
    const int32_t* transforms; // texture transform per stage, -1 none
    uint32_t passFlags;
};

class DxShader {
  public:
    virtual ~DxShader() = default;
    virtual bool ApplyPass(uint32_t pass, DxPassOutputs* out) = 0;
    virtual uint32_t GetPassCount() = 0;
    virtual void GetPassInfo(uint32_t pass, uint32_t* vertexProgramId, uint32_t* lightFlags,
                             uint32_t* texGenCount, const uint32_t** texGen) = 0;
    virtual bool IsValid() = 0;

    CLink m_link; // in the context's shader list
};

// One block each; blocks are masks followed by the values of the set bits.
void IDxShaderApplyRenderStates(DxDeviceContext* context, uint32_t count, const uint32_t* block);
void IDxShaderApplySamplerStates(DxDeviceContext* context, uint32_t stage, uint32_t count,
                                 const uint32_t* block);
void IDxShaderApplyTextureStageStates(DxDeviceContext* context, uint32_t stage, uint32_t count,
                                      const uint32_t* block);
void IDxShaderSetRenderState(DxDeviceContext* context, uint32_t state, uint32_t value);
void IDxShaderSetPixelShader(DxDeviceContext* context, ID9PixelShader* shader);
// FOGCOLOR is cached apart from the masks: the render-state blocks never name it, so a block
// must not return it to its default.
void IDxShaderSetFogColor(DxDeviceContext* context, uint32_t colour);
uint32_t IDxShaderGetRsDefault(uint32_t state);
uint32_t IDxShaderGetSamplerDefault(uint32_t stage, uint32_t state);
uint32_t IDxShaderGetTssDefault(uint32_t stage, uint32_t state);
// Bit s set: state 32 * word + s (render states) or s (sampler states) has a default.
uint32_t IDxShaderRsDefaultMask(uint32_t word);
uint32_t IDxShaderSamplerDefaultMask();

void IDxShaderResetStates(DxDeviceContext* context);
void IDxShaderSetOverlayStates(DxDeviceContext* context);

DxShader* IDxShaderGet(DxDeviceContext* context, uint32_t materialId);
void IDxShaderRegister(DxDeviceContext* context, uint32_t materialId, DxShader* shader);
// Empties the material's slot (a shader object's destruction).
void IDxShaderUnregister(DxDeviceContext* context, uint32_t materialId);
// False when the material draws nothing.
bool IDxShaderSelectPass(DxDeviceContext* context, uint32_t materialId, uint32_t pass,
                         DxPassOutputs* out, bool* isLast);
uint32_t IDxShaderValidate(DxDeviceContext* context, uint32_t materialId);
void IDxShaderDestroy(DxDeviceContext* context, uint32_t materialId);
void IDxShaderDestroyAll(DxDeviceContext* context);
// Frees the shader table itself (the context's end).
void IDxShaderFreeTable(DxDeviceContext* context);

// The material's shader object without making one (null when none).
DxShader* IDxShaderPeek(DxDeviceContext* context, uint32_t materialId);
// A material's compiled passes, as words (tests read them).
const uint32_t* IDxStageShaderWords(DxShader* shader, uint32_t pass, uint32_t* count,
                                    uint32_t* stageCount);
