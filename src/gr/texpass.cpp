/*
 * Lays out one pass from explicit per-stage arrays, closing it with a buffer stage whose blend
 * comes from GrTexOpBufferBlend. The stages are filled in order because the pass mark and
 * wireframe bits gather on the way and end up in the buffer stage.
 */
#include "gr/texop.h"

#include "base/rtl/err.h"

// The add pair crosses over: 19 becomes 4 and 20 becomes 5. Ops outside 17-22 pass through
// unchanged.
uint32_t GrTexOpBufferBlend(uint32_t op) {
    switch (op) {
    case GR_TEXOP_REV_LOAD_ALPHA_TEST_INV:
        return GR_TEXOP_LOAD_ALPHA_TEST;
    case GR_TEXOP_REV_LOAD_ALPHA_TEST:
        return GR_TEXOP_LOAD_ALPHA_TEST_INV;
    case GR_TEXOP_REV_ADD_MODULATE_ALPHA:
        return GR_TEXOP_ADD_ALPHA;
    case GR_TEXOP_REV_ADD_ALPHA:
        return GR_TEXOP_ADD_MODULATE_ALPHA;
    case GR_TEXOP_REV_BLEND_ALPHA_INV:
        return GR_TEXOP_BLEND_ALPHA;
    case GR_TEXOP_REV_BLEND_ALPHA:
        return GR_TEXOP_BLEND_ALPHA_INV;
    default:
        return op;
    }
}

void GrStageBuildPass(uint32_t stageCount, const uint32_t* stageArgs, const int32_t* texLayer,
                      const uint32_t* colorOp, const uint32_t* alphaOp, const uint32_t* texFlags,
                      const int32_t* texArray, const int32_t* texTransform, uint32_t bufferOp,
                      GrTexStage* out) {
    uint32_t carried = 0;
    for (uint32_t i = 0; i < stageCount; ++i) {
        ASSERTMSG(colorOp[i] < GR_TEXOPS && alphaOp[i] < GR_TEXOPS,
                  "texColorOp < GR_TEXOPS && texAlphaOp < GR_TEXOPS");
        GrTexStage& s = out[i];
        uint32_t f = (texFlags ? texFlags[i] : 0) | carried;
        const int32_t array = texArray ? texArray[i] : 0;
        // A negative array marks the stage procedural and leaves its projected bit alone;
        // otherwise that bit is cleared. A missing array list reads as 0 and so takes the second
        // path.
        if (array < 0)
            f |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            f &= ~uint32_t(GR_TEXFLAG_PROJECTED);
        if (colorOp[i] == GR_TEXOP_BUMP || alphaOp[i] == GR_TEXOP_BUMP)
            f |= GR_TEXFLAG_BUMP;
        s.args = stageArgs[i];
        s.colorOp = colorOp[i];
        s.alphaOp = alphaOp[i];
        s.texFlags = f;
        s.texLayer = texLayer[i];
        s.texArray = array;
        s.texTransform = (f & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[i] : -1;
        s.pixelProgram = 0xFFFFFFFF;
        s.vertexProgram = 0xFFFFFFFF;
        // Since f already includes the carried bits, a mark on stage 0 and wireframe on stage 1
        // both reach stage 2.
        carried |= f & (GR_TEXFLAG_PASS_MARK | GR_TEXFLAG_WIREFRAME);
    }
    // With no stages this is the only record, at out[0].
    GrTexStage& b = out[stageCount];
    b.args = INT_MAX;
    b.colorOp = GrTexOpBufferBlend(bufferOp);
    b.alphaOp = GR_TEXOPS;
    b.texFlags = carried;
    b.texLayer = -1;
    b.texArray = GR_TEXARRAY_NO_TEXTURE;
    b.texTransform = INT_MAX;
    b.pixelProgram = 0xFFFFFFFF;
    b.vertexProgram = 0xFFFFFFFF;
}
