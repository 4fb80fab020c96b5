// The vertex and pixel programs of the post-processing passes, as shader tokens (vs_1_1 and
// ps_1_1). Each program names the constants it reads; their registers follow the name order.
#pragma once

#include "model/postproc/postproc.h"

#include <cstdint>

struct PostProcProgram {
    const uint32_t* tokens;
    uint32_t bytes;
    const char* const* names;
    uint32_t nameCount;
};

PostProcProgram PostProcVertexProgram(PostProcPass pass);
PostProcProgram PostProcPixelProgram(PostProcPass pass);
// Textures the pixel program samples: one per stage, so a pass that reads one target several
// times binds it to as many stages.
uint32_t PostProcProgramStages(PostProcPass pass);
