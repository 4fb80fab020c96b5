// Draw batches: the renderer's sorted draw items become a draw list, regrouped within each sort
// group by vertex format, then drawn run by run (consecutive entries of one shader) and pass by
// pass, each state and constant compared with what was last sent.
#pragma once

#include "gr/grcmd.h"
#include "dx9/dx9shconst.h"

#include <cstdint>

struct DxDeviceContext;
struct DxBufferAlloc;

// Shader flags of a batch's shader record.
enum : uint32_t {
    DX_SHADER_TEXFACTOR_ZERO = 0x40000,
    DX_SHADER_TEXFACTOR_COLOR = 0x20000,
    DX_SHADER_NO_DEPTH_WRITE = 0x100,
    DX_SHADER_NO_DEPTH_TEST = 0x80,
    DX_SHADER_DEPTH_BIAS = 0x40000000,
};
// Item flags of a draw item.
enum : uint32_t {
    DX_ITEM_DEPTH_EQUAL = 0x4,
    DX_ITEM_LATER_LESSEQUAL = 0x40,
    DX_ITEM_NO_FOG = 0x100,
    DX_ITEM_NO_MULTISAMPLE = 0x200,
};
// Pass flags of a material pass.
enum : uint32_t {
    DX_PASS_NO_COLOR = 0x4,
    DX_PASS_ALPHA_ONLY = 0x8,
    DX_PASS_LATER_LESSEQUAL = 0x10,
    DX_PASS_NO_DEPTH_TEST = 0x20,
    DX_PASS_NO_DEPTH_WRITE = 0x40,
    DX_PASS_PERTURBATION = 0x400,
    DX_PASS_TEX_TRANSFORMS = 0x800,
};

// One entry of the draw list.
struct DxDrawEntry {
    const DdiCmdDraw* item;
    const DdiCmdSetMaterial* textures;
    const DdiCmdSetProgram* shader;
    uint32_t worldSpace; // the geometry is already in world space
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices; // null: a plain triangle list
    uint32_t vertexCount;
    int32_t next; // -1 at the end
};

// What a batch keeps between items (and between batches, until the device is reset).
struct DxBatchState {
    uint32_t ready; // 0: reset before the next batch
    const DdiCmdSetMaterial* textures;
    uint32_t colorWrite;
    uint32_t textureFactor;
    uint32_t depthBias; // f32 bits
    uint32_t zFunc;
    uint32_t zWrite;
    uint32_t zEnable;
    const DdiCmdDraw* item;
    DxLightSelection lights;
    uint32_t itemFlags; // the fog and multisampling flags last applied
    DxDrawMatrices matrices;
    uint32_t pass;
    const DdiCmdSetProgram* shader;
    uint32_t stageCount;
    uint32_t texCoordCount;
    uint32_t regMap[DX_REG_MAP_WORDS];
    uint32_t ambient; // D3DRS_AMBIENT as last sent
    uint32_t ambientSent;
};

// Runs a DDI_CMD_DRAW_BATCH record: 0, 2 device lost, 3 the device must be recreated, 4 no
// device, 7 a malformed batch (logged, nothing drawn), or the failure of opening the scene.
uint32_t IDxDrawBatch(DxDeviceContext* context, const DdiCmdDrawBatch* cmd);
// The caches back to their starting values (device creation and reset).
void IDxDrawResetState(DxDeviceContext* context);
// The next draw sets its vertex format again.
void IDxDrawForgetFormat(DxDeviceContext* context);

// What the draw code asks of the renderer core. The defaults call the core; tests install
// their own (a null texture or perturbation procedure sends none). Group matrices are 3x4,
// 12 floats each, row by row.
// Only tests install their own. The default, `s_coreDrawServices` in `dx9draw.cpp`, calls the real
// services.
struct DxDrawServices {
    void (*textureSetIds)(uint32_t setId, uint32_t* count, const uint32_t** ids);
    void (*transformMatrices)(uint32_t transformId, float view[4][4], float projection[4][4],
                              float camera[3]);
    const float* (*groupMatrices)(uint32_t modelId, uint32_t submodel, unsigned* count);
    uint64_t (*fileTime)();
    // Per stage: a 4x4 texture matrix (3-D where projected[i] is set) and a 2x2 perturbation
    // matrix; stages whose transform word is -1 are left alone.
    void (*textureMatrices)(uint32_t modelId, uint32_t count, const uint32_t* transforms,
                            const uint32_t* projected, float (*out)[16]);
    void (*perturbations)(uint32_t modelId, uint32_t count, const uint32_t* transforms,
                          float (*out)[4]);
};
void DxDrawSetServices(const DxDrawServices* services); // null: the core's
