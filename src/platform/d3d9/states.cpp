// What every device behind the interface shares: Direct3D's default states and mipmap chains.
#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <cstring>

namespace {

// The bit pattern of a float, for state slots that hold 32-bit integers: 1.0f gives 0x3F800000.
uint32_t D9FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// The caller provides D9_RS_LIMIT render states and at least samplerCount and stageCount rows;
// their earlier contents are overwritten.
void D9DefaultStates(bool autoDepthStencil, uint32_t renderStates[D9_RS_LIMIT],
                     uint32_t (*samplers)[D9_SAMP_LIMIT], uint32_t samplerCount,
                     uint32_t (*stages)[D9_TSS_LIMIT], uint32_t stageCount) {
    uint32_t* rs = renderStates;
    // Zero goes in first, so a state not named below defaults to 0.
    memset(rs, 0, sizeof(uint32_t) * D9_RS_LIMIT);
    rs[D9_RS_ZENABLE] = autoDepthStencil ? 1 : 0;
    rs[D9_RS_FILLMODE] = 3;
    rs[9] = 2; // shade mode gouraud
    rs[D9_RS_ZWRITEENABLE] = 1;
    rs[16] = 1; // last pixel
    rs[D9_RS_SRCBLEND] = 2;
    rs[D9_RS_DESTBLEND] = 1;
    rs[D9_RS_CULLMODE] = 3;
    rs[D9_RS_ZFUNC] = 4;
    rs[D9_RS_ALPHAFUNC] = 8;
    rs[37] = D9FloatBits(1.0f); // fog end
    rs[38] = D9FloatBits(1.0f); // fog density
    rs[D9_RS_STENCILPASS] = 1;
    rs[53] = 1;
    rs[54] = 1;
    rs[D9_RS_STENCILFUNC] = 8;
    rs[58] = 0xFFFFFFFFu;
    rs[59] = 0xFFFFFFFFu;
    rs[D9_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[136] = 1; // clipping
    rs[137] = 1; // lighting
    rs[141] = 1; // colour vertex
    rs[D9_RS_LOCALVIEWER] = 1;
    rs[145] = 1; // diffuse material source: colour 1
    rs[146] = 2;
    rs[D9_RS_MULTISAMPLEANTIALIAS] = 1;
    rs[162] = 0xFFFFFFFFu;
    rs[D9_RS_COLORWRITEENABLE] = 0xF;
    rs[171] = 1; // blend op add
    rs[190] = rs[191] = rs[192] = 0xF;
    rs[193] = 0xFFFFFFFFu;
    rs[207] = 2; // separate alpha blend: one, zero, add
    rs[208] = 1;
    rs[209] = 1;
    for (uint32_t s = 0; s < samplerCount; s++) {
        // samplers[s] is a whole row of D9_SAMP_LIMIT values, not a pointer, so sizeof covers the
        // full row.
        memset(samplers[s], 0, sizeof(samplers[s]));
        samplers[s][D9_SAMP_ADDRESSU] = samplers[s][D9_SAMP_ADDRESSV] = samplers[s][3] = 1;
        samplers[s][D9_SAMP_MAGFILTER] = D9_TEXF_POINT;
        samplers[s][D9_SAMP_MINFILTER] = D9_TEXF_POINT;
        samplers[s][D9_SAMP_MAXANISOTROPY] = 1;
    }
    for (uint32_t t = 0; t < stageCount; t++) {
        memset(stages[t], 0, sizeof(stages[t]));
        // Only stage 0 starts active; the later ones are disabled for both colour and alpha.
        stages[t][D9_TSS_COLOROP] = t == 0 ? D9_TOP_MODULATE : D9_TOP_DISABLE;
        stages[t][D9_TSS_COLORARG1] = 2;
        stages[t][D9_TSS_COLORARG2] = 1;
        stages[t][D9_TSS_ALPHAOP] = t == 0 ? D9_TOP_SELECTARG1 : D9_TOP_DISABLE;
        stages[t][D9_TSS_ALPHAARG1] = 2;
        stages[t][D9_TSS_ALPHAARG2] = 1;
        // Each stage starts with the coordinate set of its own number.
        stages[t][D9_TSS_TEXCOORDINDEX] = t;
        stages[t][26] = stages[t][27] = stages[t][28] = 1; // arguments 0 and result: current
    }
}

// Counts the levels from the full size down to 1x1. Halves round down and stop at 1, so 5x3 goes
// to 2x1 and then 1x1, giving 3; a side that reaches 1 stays there while the other shrinks. A 0x0
// size gives 1.
uint32_t D9FullChain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width >> 1);
        height = std::max(1u, height >> 1);
        levels++;
    }
    return levels;
}
