// The renderer objects a model target builds, installed once, over the in-memory disk.
#pragma once

#include "base/util/exefile.h"
#include "gr/geoset.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/xform.h"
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
