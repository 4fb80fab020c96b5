/*
 * Turns one batch command into Direct3D 9 draw calls in two stages. Parse checks the record stream
 * and builds s_drawList, gathering entries of like vertex format within each sequence group
 * through a few chains. Walk then goes over each run of one shader once per pass, and DrawEntry
 * binds textures, shaders, states, constants and buffers before it draws. Values already sent are
 * kept in context->selected, so an unchanged one costs no render state call. List entries point
 * into the command's own memory, which must stay in place until IDxDrawBatch returns.
 */
#include "dx9/dx9draw.h"

#include "os/clock.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9tex.h"
#include "dx9/dx9vsgen.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/perf.h"
#include "gr/xform.h"

#include <cstring>

namespace {

// These are Direct3D comparison function values, passed to the device as they are.
constexpr uint32_t ZFUNC_EQUAL = 3;
constexpr uint32_t ZFUNC_LESSEQUAL = 4;
constexpr uint32_t ZFUNC_ALWAYS = 8;
constexpr uint32_t CHAINS = 4;

void CoreTextureSetIds(uint32_t setId, uint32_t* count, const uint32_t** ids) {
    IGrCollageGetTextures(setId, count, ids);
}
void CoreTransformMatrices(uint32_t transformId, float view[4][4], float projection[4][4],
                           float camera[3]) {
    Coord3f eye;
    DdiTransformGetMatrices(transformId, view, projection, &eye);
    camera[0] = eye.x;
    camera[1] = eye.y;
    camera[2] = eye.z;
}
const float* CoreGroupMatrices(uint32_t modelId, uint32_t submodel, unsigned* count) {
    return DdiModelGetGroupMatrices3x4(modelId, submodel, count);
}
constexpr DxDrawServices s_coreDrawServices = {
    .textureSetIds = CoreTextureSetIds,
    .transformMatrices = CoreTransformMatrices,
    .groupMatrices = CoreGroupMatrices,
    .fileTime = TimeGetFileTime,
    .textureMatrices = DdiModelGetTextureMatrices,
    .perturbations = DdiModelGetPerturbationMatrices,
};
DxDrawServices s_drawServices = s_coreDrawServices;

// The draw list lives from batch to batch; one batch uses it at a time (the DDI thread).
CArray<DxDrawEntry> s_drawList{256};
// One initializer stands here for each chain, so a change to CHAINS must be matched in this list.
CArray<DxDrawEntry> s_drawChain[CHAINS] = {CArray<DxDrawEntry>{256}, CArray<DxDrawEntry>{256},
                                           CArray<DxDrawEntry>{256}, CArray<DxDrawEntry>{256}};
// An entry here has meaning only while the chain of the same index holds something; AddToChain
// overwrites it when it starts an empty chain.
uint32_t s_drawChainFvf[CHAINS];

// Appends the chains in index order and empties them, which closes a sequence group: nothing added
// later can move ahead of what is already in s_drawList.
void Flush() {
    for (CArray<DxDrawEntry>& chain : s_drawChain) {
        if (chain.Count())
            s_drawList.AddArray(chain.Ptr(), chain.Count());
        chain.SetCount(0);
    }
}

// Picks the first chain that is empty or already has this vertex format. Formats A, B, A, C land
// as A A, B and C, and Flush lists them as A A B C. The last chain takes whatever is left over, so
// from the fourth format on entries may mix there in arrival order; that costs format changes but
// loses no entry.
void AddToChain(const DxDrawEntry& entry, uint32_t fvf) {
    for (uint32_t i = 0; i < CHAINS; ++i) {
        if (i == CHAINS - 1 || !s_drawChain[i].Count() || s_drawChainFvf[i] == fvf) {
            if (!s_drawChain[i].Count())
                s_drawChainFvf[i] = fvf;
            s_drawChain[i].Add(entry);
            return;
        }
    }
}

// The records come from the renderer's queue: every size is checked before it is read.
bool Parse(DxDeviceContext* context, const DdiCmdDrawBatch* cmd) {
    // Emptied first because a parse that fails returns midway and leaves its entries behind in
    // these lists.
    s_drawList.SetCount(0);
    for (CArray<DxDrawEntry>& chain : s_drawChain)
        chain.SetCount(0);
    const auto* base = reinterpret_cast<const uint8_t*>(cmd);
    // Offsets count from the start of the command, header included, so batchBytes covers the
    // header as well as the records.
    uint32_t at = sizeof *cmd;
    const DdiCmdSetProgram* shader = nullptr;
    const DdiCmdSetMaterial* textures = nullptr;
    uint32_t group = 0;
    bool first = true;
    while (at < cmd->batchBytes) {
        const uint32_t left = cmd->batchBytes - at;
        const auto* head = reinterpret_cast<const DdiCmdHead*>(base + at);
        // The test of left comes first so that head->bytes is not read past the end of the batch.
        // The minimum size also rules out zero, which would keep the loop at the same offset
        // forever, and the multiple of four keeps the next record aligned.
        if (left < sizeof(DdiCmdHead) || head->bytes < sizeof(DdiCmdHead) || head->bytes > left ||
            (head->bytes & 3)) {
            LogMsg(LOG_ERROR, "Draw batch: a record of %u bytes at offset %u of %u",
                   left < sizeof(DdiCmdHead) ? left : head->bytes, at, cmd->batchBytes);
            return false;
        }
        const uint32_t type = head->type;
        // A record type not listed below keeps a need of 0 and is stepped over by its own size.
        uint32_t need = 0;
        if (type == DDI_CMD_SET_PROGRAM)
            need = sizeof(DdiCmdSetProgram);
        else if (type == DDI_CMD_SET_MATERIAL)
            need = sizeof(DdiCmdSetMaterial);
        else if (type == DDI_CMD_DRAW_DYNAMIC || type == DDI_CMD_DRAW_GEOSET)
            need = sizeof(DdiCmdDraw);
        if (head->bytes < need) {
            LogMsg(LOG_ERROR, "Draw batch: record type %u of %u bytes, %u needed", type,
                   head->bytes, need);
            return false;
        }
        // A program or material record affects just the draws after it, so one that ends the batch
        // marks the batch as malformed.
        const bool last = head->bytes == left;
        if (type == DDI_CMD_SET_PROGRAM || type == DDI_CMD_SET_MATERIAL) {
            if (last) {
                LogMsg(LOG_ERROR, "Draw batch ends with a record of type %u", type);
                return false;
            }
            if (type == DDI_CMD_SET_PROGRAM)
                shader = reinterpret_cast<const DdiCmdSetProgram*>(head);
            else
                textures = reinterpret_cast<const DdiCmdSetMaterial*>(head);
        } else if (need) {
            const auto* item = reinterpret_cast<const DdiCmdDraw*>(head);
            if (!shader || !textures) {
                LogMsg(LOG_ERROR, "Draw batch: a draw item before its shader and textures");
                return false;
            }
            if (item->constantCount && !item->constants) {
                LogMsg(LOG_ERROR, "Draw batch: %u model constants without a list",
                       item->constantCount);
                return false;
            }
            // Regrouping by format must not cross a change of sequence, so the finished group is
            // flushed before this item joins a chain.
            if (first || item->sequence != group)
                Flush();
            first = false;
            group = item->sequence;
            // The current program and material records are stored by address. Items that follow
            // the same record share its pointer, and Walk and DrawEntry compare those pointers to
            // detect a change.
            DxDrawEntry entry = {item, textures, shader, 0, nullptr, nullptr, 0, -1};
            uint32_t fvf = 0;
            if (type == DDI_CMD_DRAW_DYNAMIC) {
                bool transformed = false;
                // When the geometry cannot be had, the entry stays in the list with null vertices
                // and Walk passes over it, so one bad item does not reject the batch.
                if (!DxBufferBuildDynaset(context, item->geometryId, item->modelId, item->submodel,
                                          item->frustumId, item->materialFlags, &transformed, &fvf,
                                          &entry.vertices, &entry.indices, &entry.vertexCount))
                    entry.vertices = entry.indices = nullptr;
                entry.worldSpace = transformed;
            } else {
                bool software = false;
                if (!DxBufferGetGeoset(context, shader->programFlags, item->geometryId,
                                       item->modelId, item->submodel, item->frustumId,
                                       item->materialFlags, &software, &fvf, &entry.vertices,
                                       &entry.indices, &entry.vertexCount))
                    entry.vertices = entry.indices = nullptr;
                entry.worldSpace = software;
            }
            AddToChain(entry, fvf);
        }
        at += head->bytes;
    }
    // The last group has no following item to trigger its flush.
    Flush();
    // Links are set once the order is final: three entries get 1, 2 and -1.
    for (unsigned i = 0; i < s_drawList.Count(); ++i)
        s_drawList[i].next = i + 1 < s_drawList.Count() ? int32_t(i + 1) : -1;
    return true;
}

// Sends a render state only when it differs from the cached value. This holds as long as the cache
// matches the device, so code that sets one of these states directly must update the cache too.
void SetState(DxDeviceContext* context, uint32_t* cached, uint32_t state, uint32_t value) {
    if (*cached == value)
        return;
    DX_CHECK(context->device->SetRenderState(state, value));
    *cached = value;
}

// Works out depth function, write, test and bias for the current pass from the shader, item and
// pass flags. With depth disabled on the context, the test stays on but accepts every pixel and
// writes nothing.
void SetDepthStates(DxDeviceContext* context, DxBatchState* s, uint32_t passFlags) {
    const uint32_t shaderFlags = s->shader->programFlags;
    const uint32_t itemFlags = s->item->materialFlags;
    uint32_t func = ZFUNC_ALWAYS;
    uint32_t write = 0;
    uint32_t enable = 1;
    if (!context->depthDisabled) {
        // Pass 0 lays down depth with less-or-equal. Later passes redraw the same geometry, so by
        // default they test for equal depth and touch just the pixels that pass 0 left visible.
        func = (s->pass == 0 || (passFlags & DX_PASS_LATER_LESSEQUAL) ||
                (itemFlags & DX_ITEM_LATER_LESSEQUAL))
                   ? ZFUNC_LESSEQUAL
                   : ZFUNC_EQUAL;
        // Any bit of 0x3800000 stops depth writes. Bit 0x4000000 stops them too, unless 0x400000
        // is set and the item has none of 0xE0000: shader flags 0x4400000 write with item flags 0,
        // but not with 0x20000.
        write =
            !((shaderFlags & 0x3800000) ||
              ((shaderFlags & 0x4000000) && (!(shaderFlags & 0x400000) || (itemFlags & 0xE0000))));
        if ((shaderFlags & DX_SHADER_NO_DEPTH_WRITE) || (passFlags & DX_PASS_NO_DEPTH_WRITE))
            write = 0;
        if ((shaderFlags & DX_SHADER_NO_DEPTH_TEST) || (passFlags & DX_PASS_NO_DEPTH_TEST))
            enable = 0;
        // Comes after the pass rule so that the item's flag wins, even in pass 0.
        if (itemFlags & DX_ITEM_DEPTH_EQUAL)
            func = ZFUNC_EQUAL;
    }
    SetState(context, &s->zFunc, D9_RS_ZFUNC, func);
    SetState(context, &s->zWrite, D9_RS_ZWRITEENABLE, write);
    SetState(context, &s->zEnable, D9_RS_ZENABLE, enable);
    float bias = 0;
    // The bias grows with the pass number and is negative, which pulls later passes towards the
    // viewer: pass 2 gets -2/65535, about -0.00003.
    if (s->pass && (shaderFlags & DX_SHADER_DEPTH_BIAS))
        bias = -float(s->pass) / 65535.0f;
    uint32_t bits;
    // SetRenderState takes a 32-bit integer, so the float is handed over as its bit pattern; a
    // numeric conversion would turn these small biases into 0.
    memcpy(&bits, &bias, sizeof bits);
    SetState(context, &s->depthBias, D9_RS_DEPTHBIAS, bits);
}

void SetItemStates(DxDeviceContext* context, DxBatchState* s, uint32_t passFlags) {
    const uint32_t shaderFlags = s->shader->programFlags;
    const DdiCmdDraw* item = s->item;
    // The mask 15 writes all four channels and 8 writes alpha alone. DX_PASS_NO_COLOR wins when
    // both flags are set.
    const uint32_t colorWrite = (passFlags & DX_PASS_NO_COLOR)     ? 0
                                : (passFlags & DX_PASS_ALPHA_ONLY) ? 8
                                                                   : 15;
    SetState(context, &s->colorWrite, D9_RS_COLORWRITEENABLE, colorWrite);
    // With neither flag set, the texture factor keeps what an earlier item sent.
    if (shaderFlags & DX_SHADER_TEXFACTOR_ZERO)
        SetState(context, &s->textureFactor, D9_RS_TEXTUREFACTOR, 0);
    else if (shaderFlags & DX_SHADER_TEXFACTOR_COLOR)
        SetState(context, &s->textureFactor, D9_RS_TEXTUREFACTOR, item->color);
    uint32_t flags = item->materialFlags & (DX_ITEM_NO_FOG | DX_ITEM_NO_MULTISAMPLE);
    // Fog switched off on the context is folded into the item's flag, so one comparison covers
    // both causes.
    if (!context->fogEnabled)
        flags |= DX_ITEM_NO_FOG;
    // The exclusive-or leaves the bits that differ from the last item. Going from 0x100 to 0x200
    // gives 0x300, so fog is turned on and multisampling off.
    const uint32_t changed = flags ^ s->itemFlags;
    if (changed & DX_ITEM_NO_FOG)
        DX_CHECK(
            context->device->SetRenderState(D9_RS_FOGENABLE, (flags & DX_ITEM_NO_FOG) ? 0 : 1));
    if ((changed & DX_ITEM_NO_MULTISAMPLE) && context->backBufferMultiSample)
        DX_CHECK(context->device->SetRenderState(D9_RS_MULTISAMPLEANTIALIAS,
                                                 (flags & DX_ITEM_NO_MULTISAMPLE) ? 0 : 1));
    s->itemFlags = flags;
}

// Totals for one batch. Two items sharing a material under a two-pass shader count 4 draws, 2
// bindings and 1 first binding, because each pass binds again.
struct Counters {
    uint32_t draws, bindings, firstBindings;
};

// Binds the entry's textures; false when a stage names a layer the set does not have.
bool BindTextures(DxDeviceContext* context, DxBatchState* s, const DxDrawEntry& entry,
                  const DxPassOutputs& out, Counters* counters) {
    s->textures = entry.textures;
    uint32_t layerCount = 0;
    const uint32_t* ids = nullptr;
    s_drawServices.textureSetIds(entry.textures->materialId, &layerCount, &ids);
    int32_t stageIds[SHADER_MAX_STAGES];
    // Capped to the size of stageIds, whatever count the pass reports.
    const uint32_t stages = out.stageCount < SHADER_MAX_STAGES ? out.stageCount : SHADER_MAX_STAGES;
    for (uint32_t i = 0; i < stages; ++i) {
        // A negative layer leaves its stage at -1. Layers 2, -1, 0 over ids 10, 11, 12 give the
        // stages 12, -1, 10.
        const int32_t layer = out.layers ? out.layers[i] : -1;
        stageIds[i] = -1;
        if (layer < 0)
            continue;
        if (uint32_t(layer) >= layerCount || !ids) {
            LogMsg(LOG_ERROR, "Texture set %u: layer %d of %u", entry.textures->materialId, layer,
                   layerCount);
            return false;
        }
        stageIds[i] = int32_t(ids[layer]);
    }
    s->stageCount = stages;
    IDxTextureSetSamplers(context, stages, stageIds, entry.textures->nearestDepth);
    ++counters->bindings;
    if (s->pass == 0)
        ++counters->firstBindings;
    return true;
}

// Draws one entry in the current pass. Each early return gives up this entry alone, and Walk goes
// on with the next. The order matters: light selection supplies the counts for the vertex shader,
// and the constants that follow are placed through s->regMap.
void DrawEntry(DxDeviceContext* context, DxBatchState* s, const DxDrawEntry& entry,
               const DxPassOutputs& out, bool samePass, Counters* counters) {
    const DdiCmdDraw* item = entry.item;
    const uint32_t shaderFlags = s->shader->programFlags;
    // A new pass can map other layers to the stages, so textures are bound again even when the
    // material record is the same.
    if (!samePass || entry.textures != s->textures) {
        if (!BindTextures(context, s, entry, out, counters)) {
            // BindTextures has already stored this material as current; clearing it forces the
            // next entry to bind instead of trusting a failed attempt.
            s->textures = nullptr;
            return;
        }
    }
    const uint32_t fvf = DxBufferGetFvf(entry.vertices);
    IDxLightSelect(context, shaderFlags, item->materialFlags, fvf, item->lightMask, &s->lights);
    DxVertexPassInfo vsInfo = {};
    DxShader* shader = IDxShaderGet(context, s->shader->programId);
    if (!shader)
        return;
    shader->GetPassInfo(s->pass, &vsInfo.vertexShaderId, &vsInfo.lightFlags, &vsInfo.texGenCount,
                        &vsInfo.texGen);
    s->texCoordCount = vsInfo.texGenCount;
    const auto* consts = static_cast<const DxModelConst*>(item->constants);
    // Keep this ahead of every constant upload: the code below looks up registers in the s->regMap
    // passed here.
    if (!IDxShaderSetVertexShader(context, &vsInfo, item->materialFlags, fvf, s->lights.dirCount,
                                  s->lights.omniCount, consts, item->constantCount, s->regMap))
        return;
    if (shaderFlags & DX_ITEM_LIT)
        IDxLightSetConstants(context, &s->lights, s->regMap);
    SetItemStates(context, s, out.passFlags);
    SetDepthStates(context, s, out.passFlags);

    DxItemTransforms transforms = {};
    transforms.transformId = item->frustumId;
    // Matrices are fetched only when the id differs from the cached one; otherwise those fields of
    // transforms stay zero. IDxDrawBatch clears the cached id after each batch, so an id is
    // assumed to keep its matrices just within one.
    if (item->frustumId != s->matrices.transformId)
        s_drawServices.transformMatrices(item->frustumId, transforms.view, transforms.projection,
                                         transforms.camera);
    transforms.worldSpace = entry.worldSpace != 0;
    if (!transforms.worldSpace) {
        unsigned groups = 0;
        transforms.groups = s_drawServices.groupMatrices(item->modelId, item->submodel, &groups);
        transforms.groupCount = groups;
        if (!transforms.groups || !groups) {
            LogMsg(LOG_ERROR, "Model %u submodel %u has no transforms to draw with", item->modelId,
                   item->submodel);
            return;
        }
        // The upper 16 bits hold the room in registers, and each 3x4 matrix takes three. Room for
        // 75 registers fits 25 matrices; 26 would need 78 and the entry is not drawn.
        if (s->regMap[DX_CONST_BONES] != DX_REG_NONE &&
            3 * groups > (s->regMap[DX_CONST_BONES] >> 16)) {
            LogMsg(LOG_ERROR, "Model %u submodel %u: %u transforms, room for %u", item->modelId,
                   item->submodel, groups, (s->regMap[DX_CONST_BONES] >> 16) / 3);
            return;
        }
    }
    // The clock is read only for a shader that takes the time.
    const uint64_t now = s->regMap[DX_CONST_TIME] != DX_REG_NONE ? s_drawServices.fileTime() : 0;
    IDxDrawSetItemConstants(context, s->regMap, item->color, now);
    IDxDrawSetMatrices(context, &s->matrices, &transforms, s->regMap);
    // The local arrays below have DX_TEXGEN_MAX rows, so the count is capped before it is used as
    // a loop bound or passed on.
    const uint32_t coords = s->texCoordCount < DX_TEXGEN_MAX ? s->texCoordCount : DX_TEXGEN_MAX;
    if (coords && out.transforms) {
        const auto* words = reinterpret_cast<const uint32_t*>(out.transforms);
        if ((out.passFlags & DX_PASS_TEX_TRANSFORMS) && s_drawServices.textureMatrices) {
            // One bit per coordinate set, spread into one word each for the service: a mask of 5
            // with three sets gives 1, 0, 1.
            const uint32_t mask = out.texGen ? DxTexTransforms3d(coords, out.texGen) : 0;
            uint32_t projected[DX_TEXGEN_MAX];
            float matrices[DX_TEXGEN_MAX][16] = {};
            for (uint32_t i = 0; i < coords; ++i)
                projected[i] = (mask >> i) & 1;
            s_drawServices.textureMatrices(item->modelId, coords, words, projected, matrices);
            IDxDrawSetTexTransforms(context, s->regMap, coords, words,
                                    reinterpret_cast<const float(*)[4][4]>(matrices));
        }
        if ((out.passFlags & DX_PASS_PERTURBATION) && s_drawServices.perturbations) {
            float matrices[DX_TEXGEN_MAX][4];
            memset(matrices, 0xFF, sizeof matrices); // untouched entries are refused
            s_drawServices.perturbations(item->modelId, coords, words, matrices);
            IDxDrawSetPerturbation(context, coords, words,
                                   reinterpret_cast<const float(*)[2][2]>(matrices));
        }
    }
    if (out.psBindings)
        IDxDrawSetPixelConstants(context, static_cast<const CArray<uint32_t>*>(out.psBindings),
                                 &s->lights, item->materialFlags, item->color, consts,
                                 item->constantCount);

    DxBufferBindVertices(context, &context->drawState, entry.vertices);
    uint32_t first = 0, count = 0;
    DxBufferGetRange(entry.vertices, &first, &count);
    D9Result result;
    if (entry.indices) {
        DxBufferBindIndices(context, &context->drawState, entry.indices);
        uint32_t firstIndex = 0, indexCount = 0;
        DxBufferGetRange(entry.indices, &firstIndex, &indexCount);
        // Indices count from the allocation's own first vertex, so its offset goes in as the base
        // vertex. A range of 36 indices draws 12 triangles.
        result = context->device->DrawIndexedPrimitive(
            D9_PT_TRIANGLELIST, int32_t(first), 0, entry.vertexCount, firstIndex, indexCount / 3);
    } else {
        result = context->device->DrawPrimitive(D9_PT_TRIANGLELIST, first, entry.vertexCount / 3);
    }
    // This driver error asks for a new device, and Walk stops after this entry. Other failures of
    // the draw call are passed over, and the draw is counted either way.
    if (result == D9Result(D9_ERR_DRIVERINTERNALERROR))
        context->recreateRequested = 1;
    ++counters->draws;
}

// Visits the list run by run, rewinding to the start of a run until its shader reports the last
// pass. For entries A A B with a two-pass A, the order is A A, A A again in pass 1, then B. It
// relies on s->shader being null at entry, so that the first entry starts a run.
void Walk(DxDeviceContext* context, DxBatchState* s, Counters* counters) {
    int32_t curr = s_drawList.Count() ? 0 : -1;
    int32_t runStart = curr;
    bool lastPass = true;
    DxPassOutputs out = {};
    bool samePass = false;
    while (true) {
        if (!context->devLost)
            s->item = curr >= 0 ? s_drawList[unsigned(curr)].item : nullptr;
        // A run ends at the end of the list or at another shader record. The comparison is by
        // address, so two records naming the same program still make two runs.
        if (curr < 0 || s_drawList[unsigned(curr)].shader != s->shader) {
            if (lastPass) {
                if (curr < 0)
                    break;
                s->shader = s_drawList[unsigned(curr)].shader;
                s->pass = 0;
                runStart = curr;
            } else {
                ++s->pass;
                curr = runStart;
                // At this point s->item is the entry that ended the run, or null at the end of the
                // list, so it is set back to the run's first entry.
                if (!context->devLost)
                    s->item = s_drawList[unsigned(curr)].item;
            }
            out = {};
            samePass = false;
            if (!IDxShaderSelectPass(context, s->shader->programId, s->pass, &out, &lastPass)) {
                lastPass = true;
                // With the shader cleared, the next entry fails the comparison above and selects a
                // pass of its own, rather than drawing with the outputs of the failed selection.
                s->shader = nullptr;
                curr = s_drawList[unsigned(curr)].next;
                continue;
            }
        }
        const DxDrawEntry& entry = s_drawList[unsigned(curr)];
        if (entry.vertices) {
            DrawEntry(context, s, entry, out, samePass, counters);
            // Null textures mean the binding failed, so the next entry must bind again even within
            // this pass.
            samePass = s->textures != nullptr;
        }
        curr = entry.next;
        if (context->recreateRequested)
            break;
    }
}

} // namespace

// The table is copied, so the caller need not keep it after the call.
void DxDrawSetServices(const DxDrawServices* services) {
    s_drawServices = services ? *services : s_coreDrawServices;
}

void IDxDrawResetState(DxDeviceContext* context) {
    DxBatchState& s = context->selected;
    memset(&s, 0, sizeof s);
    s.ready = 1;
    // These caches must agree with the device, since SetState sends nothing on a match. All bits
    // set equals none of the colour masks used here, so the first item sends its mask.
    s.colorWrite = 0xFFFFFFFFu;
    s.textureFactor = 0xFFFFFFFFu;
    s.depthBias = 0;
    s.zFunc = ZFUNC_LESSEQUAL;
    s.zWrite = 1;
    s.zEnable = 1;
    s.matrices.transformId = 0xFFFFFFFFu;
    s.matrices.camera[3] = 1;
    for (uint32_t& word : s.regMap)
        word = DX_REG_NONE;
}

void IDxDrawForgetFormat(DxDeviceContext* context) {
    context->curFvf = 0;
}

uint32_t IDxDrawBatch(DxDeviceContext* context, const DdiCmdDrawBatch* cmd) {
    if (!context->device) {
        LogMsg(LOG_ERROR, "Draw batch without a device");
        return DDI_ERR_NO_DEVICE;
    }
    if (!context->inScene) {
        const uint32_t opened = DxDeviceBeginScene(context);
        if (opened)
            return opened;
    }
    if (context->devLost)
        return DDI_ERR_DEVICE_LOST;
    DxBatchState* s = &context->selected;
    if (!s->ready)
        IDxDrawResetState(context);
    // The separate flag is needed because a reset zeroes the cached colour, and a first ambient of
    // 0 would look as if it had been sent.
    if (!s->ambientSent || s->ambient != cmd->ambient) {
        DX_CHECK(context->device->SetRenderState(D9_RS_AMBIENT, cmd->ambient));
        s->ambient = cmd->ambient;
        s->ambientSent = 1;
    }
    if (!Parse(context, cmd))
        return DDI_ERR_UNSUPPORTED;
    if (!s_drawList.Count())
        return DDI_OK;
    // Tested after parsing, which can itself call the buffer code, and before any draw is issued.
    if (context->recreateRequested)
        return uint32_t(DX_RESULT_RECREATE);
    context->drawInBatch = 1;
    Counters counters = {};
    Walk(context, s, &counters);
    // Buffers are unbound on the device and in drawState together; if the cached pointers stayed,
    // they would name buffers the device no longer has bound.
    DX_CHECK(context->device->SetStreamSource(0, nullptr, 0, 0));
    DX_CHECK(context->device->SetIndices(nullptr));
    context->drawState.vertexBuffer = nullptr;
    context->drawState.indexBuffer = nullptr;
    context->drawInBatch = 0;
    IDxTextureClearSamplers(context);
    IDxShaderSetPixelShader(context, nullptr);
    if (context->curVertexShader) {
        DX_CHECK(context->device->SetVertexShader(nullptr));
        context->curVertexShader = nullptr;
    }
    // These pointers lead into the command's memory. A later batch may sit at the same address,
    // and a stale pointer would then match and skip a needed binding or pass selection.
    s->textures = nullptr;
    s->matrices.transformId = 0xFFFFFFFFu;
    s->item = nullptr;
    s->shader = nullptr;
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, counters.draws);
    GrPerfAddCounter(GR_COUNTER_MATERIALS, counters.firstBindings);
    GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, counters.bindings);
    return context->recreateRequested ? uint32_t(DX_RESULT_RECREATE) : uint32_t(DDI_OK);
}
