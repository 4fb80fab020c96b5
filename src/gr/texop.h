// Texture ops, texture flags and texture stages. Callers describe layers, each combined with
// the value so far by a texture op; the back end draws passes of texture stages ending with a
// buffer stage that blends into the frame buffer. The stage compiler splits a layer list into
// passes that fit the device's stage limit, reordering commutative layers and reversing the
// load layer's op where that saves a pass. Also the named shader constants.
#pragma once

#include <climits>
#include <cstdint>

enum GrTexOp : uint32_t {
    GR_TEXOP_LOAD = 0,
    GR_TEXOP_LOAD_ALPHA_TEST = 1,
    GR_TEXOP_LOAD_ALPHA_TEST_INV = 2,
    GR_TEXOP_ADD = 3,
    GR_TEXOP_ADD_ALPHA = 4,
    GR_TEXOP_ADD_MODULATE_ALPHA = 5,
    GR_TEXOP_ADD_SMOOTH = 6,
    GR_TEXOP_BLEND_ALPHA = 7,
    GR_TEXOP_BLEND_ALPHA_INV = 8,
    GR_TEXOP_BLEND_COLOR = 9,
    GR_TEXOP_BLEND_COLOR_INV = 10,
    GR_TEXOP_BLEND_PREMULTIPLIED = 11,
    GR_TEXOP_ADD_ALPHA_INV = 12,
    GR_TEXOP_MODULATE = 13,
    GR_TEXOP_MODULATE_2X = 14,
    GR_TEXOP_MODULATE_INV = 15,
    GR_TEXOP_KEEP = 16,
    GR_TEXOP_REV_LOAD_ALPHA_TEST_INV = 17,
    GR_TEXOP_REV_LOAD_ALPHA_TEST = 18,
    GR_TEXOP_REV_ADD_MODULATE_ALPHA = 19,
    GR_TEXOP_REV_ADD_ALPHA = 20,
    GR_TEXOP_REV_BLEND_ALPHA_INV = 21,
    GR_TEXOP_REV_BLEND_ALPHA = 22,
    GR_TEXOP_BUMP = 23,
};
constexpr uint32_t GR_TEXOPS = 24;
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16;

enum : uint32_t {
    GR_TEXFLAG_ADD_ARG = 0x1,
    GR_TEXFLAG_MODULATE_ARG = 0x2,
    GR_TEXFLAG_MODULATE_2X_ARG = 0x4,
    GR_TEXFLAG_OP_ARG_MASK = 0x7,
    GR_TEXFLAG_CONSTANT_COLOR = 0x8,
    GR_TEXFLAG_CONSTANT_ALPHA = 0x10,
    GR_TEXFLAG_LIT_COLOR = 0x20,
    GR_TEXFLAG_LIT_ALPHA = 0x40,
    GR_TEXFLAG_ARG_COLOR_MASK = 0x28,
    GR_TEXFLAG_ARG_ALPHA_MASK = 0x50,
    GR_TEXFLAG_CLAMP_U = 0x80,
    GR_TEXFLAG_CLAMP_V = 0x100,
    GR_TEXFLAG_TRANSFORM = 0x800,
    GR_TEXFLAG_PROJECTED = 0x1000,
    GR_TEXFLAG_ANISOTROPIC = 0x2000,
    GR_TEXFLAG_LOD_BIAS_UP = 0x4000,
    GR_TEXFLAG_LOD_BIAS_DOWN = 0x8000,
    GR_TEXFLAG_MIP_POINT = 0x10000,
    GR_TEXFLAG_MIP_LINEAR = 0x20000,
    GR_TEXFLAG_ALPHA_TEST = 0x40000,
    GR_TEXFLAG_PASS_MARK = 0x80000,
    GR_TEXFLAG_DXTL = 0x100000,
    GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000,
    GR_TEXFLAG_WIREFRAME = 0x400000,
    GR_TEXFLAG_BUMP = 0x800000,
    DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000,
};

// Argument bits of a stage.
enum : uint32_t {
    GR_TEXARG_COLOR_TEXTURE = 0x1,
    GR_TEXARG_ALPHA_TEXTURE = 0x2,
    GR_TEXARG_COLOR_CONSTANT = 0x4,
    GR_TEXARG_ALPHA_CONSTANT = 0x8,
    GR_TEXARG_COLOR_LIT = 0x10,
    GR_TEXARG_ALPHA_LIT = 0x20,
    GR_TEXARG_COLOR_COMPLEMENT = 0x40,
    GR_TEXARG_ALPHA_COMPLEMENT = 0x80,
    GR_TEXARG_COLOR_CONSTANT2 = 0x100,
    GR_TEXARG_ALPHA_CONSTANT2 = 0x200,
    GR_TEXARG_COLOR_LIT2 = 0x400,
    GR_TEXARG_ALPHA_LIT2 = 0x800,
    GR_TEXARG_COLOR_COMPLEMENT2 = 0x1000,
    GR_TEXARG_ALPHA_COMPLEMENT2 = 0x2000,
};

constexpr int32_t GR_TEXARRAY_NONE = -1;
constexpr int32_t GR_TEXARRAY_NO_TEXTURE = INT_MAX;

struct GrTexStage {
    uint32_t args;
    uint32_t colorOp;
    uint32_t alphaOp; // GR_TEXOPS marks the buffer stage
    uint32_t texFlags;
    int32_t texLayer;
    int32_t texArray;
    int32_t texTransform;
    uint32_t pixelProgram;  // DDI id, or 0xFFFFFFFF
    uint32_t vertexProgram; // DDI id, or 0xFFFFFFFF
};
static_assert(sizeof(GrTexStage) == 36);

// Op properties.
uint32_t GrTexOpReversed(uint32_t op);
bool GrTexOpCanStage(uint32_t op); // false for the ops that exist only as buffer blends
bool GrTexOpIsCommutative(uint32_t op);
bool GrTexOpIsAssociative(uint32_t op);
bool GrTexOpNeedsAlpha(uint32_t op);
bool CheckLoadOp(uint32_t op);
// The op a layer's argument combines with (3, 13, 14; 7 for DXTL), GR_TEXOPS for none.
uint32_t GrTexFlagsArgOp(uint32_t flags);

// Asserts the rules on a caller's layer flags.
// The first rule the layers' flags break, or null; Validate makes it fatal.
const char* IGrTexFlagsFault(unsigned layerCount, const uint32_t* texFlags);
void IGrTexFlagsValidate(unsigned layerCount, const uint32_t* texFlags);

// "GRSN" layers to ops and flags.
uint32_t GrTexOpFromFile(uint32_t fileOp);
uint32_t IGrTexFlagsFromFile(uint32_t fileFlags);

// Builds pass `pass` into `stages`: stageCount[pass] holds its capacity on entry and its
// record count on return; stageCount[p] for p < pass hold the counts of the earlier passes.
// Writes colorOp, alphaOp, texFlags and texLayer (the layer index) and -1 in pixelProgram.
void GrStageCompile(unsigned layerCount, const uint32_t* ops, const uint32_t* texFlags,
                    unsigned pass, uint32_t* stageCount, GrTexStage* stages, bool* isLast);

// Fills the arguments and texture words of a compiled pass of a layer shader: texArray and
// texTransform per layer.
void GrStageCompleteLayers(GrTexStage* stages, uint32_t count, const int32_t* texArray,
                           const int32_t* texTransform);

// The buffer-stage blend of a pass's frame op: the reversed load and blend ops 17-22 blend as
// the ops they reverse (1, 2, 4, 5, 7, 8).
uint32_t GrTexOpBufferBlend(uint32_t op);

// Builds one pass of explicit stages: stageCount stage records then the buffer stage blending
// with bufferOp, into stageCount + 1 records. texLayer[i] is stage i's texture position in the
// collage, or -1. Missing flag, array or transform arrays read as 0, 0 and -1. A stage's pass
// mark and wireframe bits carry to the later stages of the pass and to its buffer stage.
void GrStageBuildPass(uint32_t stageCount, const uint32_t* stageArgs, const int32_t* texLayer,
                      const uint32_t* colorOp, const uint32_t* alphaOp, const uint32_t* texFlags,
                      const int32_t* texArray, const int32_t* texTransform, uint32_t bufferOp,
                      GrTexStage* out);

// Named shader constants.
uint32_t GrMaterialConstFind(const char* name, uint32_t registers);
uint32_t GrMaterialConstFindVec(const char* name);
const char* GrMaterialConstGetName(uint32_t id);
uint32_t GrMaterialConstGetRegisters(uint32_t id);

void IGrTexOpInstall();
