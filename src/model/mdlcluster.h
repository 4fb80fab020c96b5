// Model clusters: ground cover drawn as many copies of one simple geoset with one texture.
// Each model file given yields its renderer geoset, the index of its texture in a shared list
// and two flags, when it is simple enough to be drawn that way. No model is created.
#pragma once

#include "gr/geoset.h"
#include "gr/texture.h"

#include <cstdint>

enum : uint32_t {
    MODEL_CLUSTER_FLAG_FILE_0x1000 = 0x1,
    MODEL_CLUSTER_FLAG_VERTEX_EXTRA = 0x2,
};

// Outputs per file i: geosets[i] (or null), textureIndices[i], clusterFlags[i]; textures has
// fileNameCount slots, the distinct textures first and the rest null.
void ModelCreateCluster(unsigned fileNameCount, const char16_t* const* fileNames,
                        HGrGeoset* geosets, uint32_t* textureIndices, HGrTexture* textures,
                        uint32_t* clusterFlags, uint32_t* textureCount);
