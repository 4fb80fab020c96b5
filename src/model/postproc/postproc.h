// Post-processing: a frame's model list drawn through full-screen passes (scene copy, motion
// blur, a quarter-size downsample, a separable blur and a composite of bloom and level, or
// saturation and tint, or a distortion wave). Devices that fail the capability test draw the
// list directly, with the brightness level as a grey quad over the scene.
#pragma once

#include "base/rtl/array.h"
#include "gr/model.h"
#include "gr/texture.h"

#include <cstdint>

constexpr unsigned POSTPROC_TARGETS = 5; // 0 the back buffer, 1-2 quarter size, 3-4 full size
constexpr unsigned POSTPROC_SLOTS = 13;

enum PostProcConst : unsigned {
    POSTPROC_CONST_BLOOM_AMOUNT,
    POSTPROC_CONST_BLUR_PARAMS,
    POSTPROC_CONST_DISTORT_AFT,
    POSTPROC_CONST_MOTION_BLUR,
    POSTPROC_CONST_LEVELS,
    POSTPROC_CONST_SATURATION,
    POSTPROC_CONST_SCREEN_DIMS_INV,
    POSTPROC_CONST_TINT_COLOR,
    POSTPROC_CONST_TINT_COLOR_COMP,
    POSTPROC_CONST_TRANSFER_AMOUNT,
    POSTPROC_CONSTS
};

enum PostProcPass : unsigned {
    POSTPROC_PASS_BLOOM,
    POSTPROC_PASS_BLOOM_SMOOTH,
    POSTPROC_PASS_SATURATION,
    POSTPROC_PASS_TINT,
    POSTPROC_PASS_DISTORT,
    POSTPROC_PASS_BLUR_A,
    POSTPROC_PASS_BLUR_B,
    POSTPROC_PASS_COPY,
    POSTPROC_PASS_DOWNSAMPLE,
    POSTPROC_PASS_MOTION,
    POSTPROC_PASSES
};

// Device capability bits the test reads: masked with the first they must equal the second.
constexpr uint32_t POSTPROC_CAPS_MASK = 0x84200;
constexpr uint32_t POSTPROC_CAPS_NEEDED = 0x84000;
constexpr uint32_t POSTPROC_MIN_VIDEO_MEMORY = 0x2000000;

void PostProcInitCaps();
void PostProcRelease();
int32_t PostProcIsInitialized();
// The target's texture (none for 0 and for targets not made).
HGrTexture PostProcGetRenderTarget(unsigned index);
void PostProcApply(const CArray<HGrModel>& scene, const CArray<HGrModel>* overlay, bool colorClear,
                   uint32_t clearColor);

// Inspection, for tests and diagnostics.
struct PostProcInfo {
    int32_t failed;
    uint32_t width, height;
    uint32_t wanted;
    int32_t caps;
    uint32_t allowed;
    unsigned active; // the bound target, 0 the back buffer
};
PostProcInfo PostProcGetInfo();
uint32_t PostProcGetConstId(PostProcConst which);
// Whether the pass draws with its programs (else with texture layers).
bool PostProcPassUsesPrograms(PostProcPass pass);
// The pass last drawn through each slot (POSTPROC_PASSES for none).
PostProcPass PostProcSlotPass(unsigned slot);
HGrModel PostProcGetBrightnessQuad();
// The model of a pass slot (null before its first pass).
HGrModel PostProcSlotModel(unsigned slot);
