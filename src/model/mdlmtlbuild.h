// Model material construction: the renderer materials that model material sets are made of
// (plain layered materials, material files resolved beside the model, and the pass-based
// forms of translucent and shader materials), and the built-in textures and materials shown
// where a texture or an effect is missing.
#pragma once

#include "gr/material.h"
#include "gr/texture.h"

#include <cstdint>

enum ModelBuiltinTex : unsigned {
    MODEL_TEX_TRANSPARENT_BLACK,
    MODEL_TEX_GREY160,
    MODEL_TEX_GREY200,
    MODEL_TEX_MISSING,
    MODEL_TEX_RED,
    MODEL_TEX_DARK_GREEN,
    MODEL_TEX_GREEN,
    MODEL_TEX_WHITE,
    MODEL_TEX_SHADOW_BLACK,
    MODEL_TEX_TRANSLUCENT_RED,
    MODEL_TEX_TRANSLUCENT_GREEN,
    MODEL_TEX_TRANSLUCENT_BLUE,
    MODEL_BUILTIN_TEXS
};

enum ModelBuiltinMtl : unsigned {
    MODEL_MTL_RED,
    MODEL_MTL_GREEN,
    MODEL_MTL_WHITE,
    MODEL_MTL_WHITE_LAYER,
    MODEL_MTL_FALLBACK_WHITE,
    MODEL_MTL_TRANSLUCENT_RED,
    MODEL_MTL_TRANSLUCENT_GREEN,
    MODEL_MTL_TRANSLUCENT_BLUE,
    MODEL_MTL_FLAT,
    MODEL_BUILTIN_MTLS
};

// Layer flags of the material that stands in for a missing effect.
constexpr uint32_t MODEL_FALLBACK_LAYER_FLAGS = 0x400062;

// The layers of one material as the builders pass them around (16 at most).
struct ModelLayers {
    unsigned count = 0;
    HGrTexture textures[16] = {};
    uint32_t ops[16] = {};
    uint32_t flags[16] = {};
    int32_t coords[16] = {};
    int32_t transforms[16] = {};
};

void ModelTexInitialize();
bool ModelTexIsInitialized();
// Releases the built-ins, clears both effects tables and destroys the unused material sets.
void ModelTexShutdown();
HGrTexture ModelBuiltinTexture(ModelBuiltinTex which);
HGrMaterial ModelBuiltinMaterial(ModelBuiltinMtl which);
// A new reference to a built-in material.
HGrMaterial ModelBuiltinMaterialRef(ModelBuiltinMtl which);

// The material mode doubles the lit colour of model materials.
void ModelMtlSetModeValue(int32_t mode);
int32_t ModelMtlGetModeValue();

// GrMaterialCreate with the material-mode rewrite of lit layers. Layers the renderer would
// reject are refused (null and a log line) instead of reaching its checks.
HGrMaterial ModelCreateLayerMaterial(const ModelLayers& layers, bool flagsGiven,
                                     uint32_t materialFlags, uint32_t sort);
// A material file named by a model: relative names resolve beside a model read from disk.
HGrMaterial ModelCreateMaterialFromFile(const char16_t* modelFile, const char16_t* name,
                                        uint32_t textureCount, const HGrTexture* textures,
                                        uint32_t valueCount, const int32_t* values,
                                        uint32_t materialFlags);
uint32_t ModelTranslucentSort(uint32_t sortClass, uint32_t firstOp);

// The shader material of a layered material whose pixel shader id is 1 or 2; null when no
// form of it is accepted. effectFlag is bit 0 of the effect entry used, if any.
HGrMaterial ModelCreateShaderMaterial(const ModelLayers& layers, uint32_t materialFlags,
                                      uint32_t sortClass, bool translucent, bool effectFlag);
// Device capability bits of the shader forms.
constexpr uint32_t MODEL_CAP_SHADER_MATERIALS = 0x8000;
constexpr uint32_t MODEL_CAP_PIXEL_PROGRAMS = 0x200;
// The built-in glow program (made with the other built-ins) and its creation.
HGrMaterialProgram ModelGlowProgram();
HGrMaterialProgram ModelGlowProgramCreate();
// The glow-program or built-in description form of a shader material; *tried is false when
// the device takes neither and the pass form is due.
HGrMaterial ModelCreateShaderForm(const ModelLayers& layers, uint32_t materialFlags,
                                  uint32_t sortClass, bool translucent, bool* tried);
void ModelShaderFormsRelease();
HGrMaterial ModelCreatePassFallback(const ModelLayers& layers, uint32_t materialFlags,
                                    uint32_t sortClass, bool translucent, bool effectFlag);
// Translucent forms of a layered material; null when the layers do not suit the form.
HGrMaterial ModelCreateOnePassCombination(const ModelLayers& layers, uint32_t materialFlags,
                                          uint32_t sortClass);
HGrMaterial ModelCreateAllOp3Rewrite(const ModelLayers& layers, uint32_t materialFlags,
                                     uint32_t sortClass);
// Passes through GrMaterialCreatePasses after the same checks as layered materials, then
// through the device's validation; null when either refuses.
HGrMaterial ModelCreatePassMaterial(uint32_t passCount, const uint32_t* blend,
                                    const uint32_t* stageCounts, uint32_t stageTotal,
                                    const uint32_t* stageArgs, const HGrTexture* textures,
                                    const uint32_t* colorOps, const uint32_t* alphaOps,
                                    const uint32_t* layerFlags, const int32_t* coords,
                                    const int32_t* transforms, uint32_t materialFlags,
                                    uint32_t sort);
// Whether the renderer takes these layer flags without a failed check.
bool ModelLayerFlagsAcceptable(unsigned count, const uint32_t* flags);
