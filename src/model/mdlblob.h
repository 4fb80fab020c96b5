// The built-in material descriptions that model code embeds (impostor views, the
// post-processing passes, the shader forms of layered materials), written in the material
// file format: a header chunk and the layer list, from one small table each.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// One layer as the material file stores it (file ops and file flags).
struct ModelBlobLayer {
    uint32_t op;
    int32_t texArray;     // texture-coordinate set, or -1..-3 for generated ones
    int32_t texTransform; // index into the caller's transform words, -1 none
    uint32_t flags;
    uint32_t texIndex; // which of the material's textures
};

struct ModelBlobDesc {
    uint8_t textureCount;
    uint8_t texTransformRange;
    uint8_t sortClass;
    uint16_t flags; // header flag bits
    unsigned layerCount;
    const ModelBlobLayer* layers;
};

// The file's bytes; the same description always gives the same bytes, so that the renderer
// shares the material by content.
void ModelBlobBuild(const ModelBlobDesc& desc, CArray<uint8_t>* out);
