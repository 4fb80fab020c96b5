// Model material sets: the renderer materials of one geometry for one key (variant word or
// material level, blit textures, flags from the model's creation), shared by every model with
// that key and kept for ten seconds of model time after the last one lets go.
#pragma once

#include "gr/material.h"
#include "gr/texture.h"
#include "model/mdlload.h"

#include <cstdint>

constexpr unsigned MODEL_NUM_TEX_BLITIDS = 6;
constexpr int32_t MODEL_MTLS_TYPE_TRANSLUCENT = 1;
constexpr int32_t MODEL_MTLS_TYPE_IMPOSTOR = 2;
constexpr int32_t MODEL_MTLS_TYPE_MIP_VIEW = -1;
constexpr int32_t MODEL_MTLS_TYPE_FLAT = -2;
constexpr int32_t MODEL_MTLS_UNUSED_TICKS = 1000000;

// Bits a set adds to the flag word of its models.
constexpr uint32_t MODEL_FLAG_SCREEN_TEX = 0x800;
constexpr uint32_t MODEL_FLAG_COLOR = 0x1000;
constexpr uint32_t MODEL_FLAG_COLORS_DIRTY = 0x20000000;

struct ModelMtls {
    ModelGeometry* geom = nullptr;
    int32_t type = 0;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {}; // part of the key, not referenced
    uint32_t keyFlags = 0;
    uint32_t modelFlags = 0;
    uint32_t mtlCount = 0; // layered, then binary
    CArray<HGrMaterial> mtls{8};
    CArray<uint32_t> animFirst{8};
    CArray<uint32_t> animEnd{8};
    CArray<uint32_t> animIndices{64}; // into the geometry's binary constants
    CArray<const uint8_t*> effects{8}; // per binary material: its effect entry, or null
    const uint8_t* effectData = nullptr;
    uint32_t refCount = 1;
    int32_t releaseTime = 0;
};

// Finds or builds the set of (type, blit textures, key flags) into *slot, releasing the set
// that was there, and moves the sets' model bits in *modelFlags.
void ModelMtlsAcquire(ModelGeometry* geom, int32_t type, const HGrTexture* blitTexs,
                      uint32_t texTransformBase, ModelMtls** slot, uint32_t* modelFlags);
void ModelMtlsRelease(ModelGeometry* geom, ModelMtls* set);
// Advances the material clock and destroys the sets unused for ten seconds.
void ModelMtlsPurge(int32_t ticks);
void ModelMtlsPurgeAll();
void ModelMtlsDestroy(ModelMtls* set);
unsigned ModelMtlsUnusedCount();
int32_t ModelMtlsClock();
// Resets the clock and the switches (tests).
void ModelMtlsReset();

void ModelForceTexturesReady(bool on);
bool ModelTexturesForcedReady();
// A change destroys every unused set.
void ModelSetMaterialMode(int32_t mode);
int32_t ModelGetMaterialMode();
