// The renderer objects a model target builds, installed once, over the in-memory disk.
#pragma once

#include "base/services/exefile.h"
#include "engine/gr/geoset.h"
#include "engine/gr/light.h"
#include "engine/gr/material.h"
#include "engine/gr/model.h"
#include "engine/gr/texture.h"
#include "engine/gr/xform.h"
#include "tests/archive/archive_fixture.h"

namespace qvfuzz {

inline void ModelRendererSetUp() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    ExeDiskInstall(&archtest::MemDiskProcs());
    IGrMaterialInstall();
    IGrGeosetInstall();
    IGrTransformInstall();
    IGrLightInstall();
    IGrModelInstall();
    IGrTextureInstall();
    for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind)
        GrTransformIdentity(kind);
}

} // namespace qvfuzz
