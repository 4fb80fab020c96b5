// Test support for the map's drawing: a renderer view whose frustum covers the whole ground, so
// that the visibility grid sees every column and water shows as it would on a device.
#pragma once

#include "base/rtl/array.h"
#include "gr/gridcull.h"
#include "model/mdlfile.h"
#include "model/mdlmodel.h"
#include "tests/model/mdl_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mapdrawtest {

// Every side faces up: no side bounds the footprint, which is the box of the far corners.
inline bool SeeAllFrustum(const Coord4f** planes, const Coord3f** points) {
    static const Coord4f s_planes[GR_CULL_FRUSTUM_PLANES] = {
        {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}};
    static const Coord3f s_points[GR_CULL_FRUSTUM_POINTS] = {
        {0, 0, 0}, {-1e7f, -1e7f, 0}, {1e7f, -1e7f, 0}, {1e7f, 1e7f, 0}, {-1e7f, 1e7f, 0}};
    *planes = s_planes;
    *points = s_points;
    return true;
}

// Installs the view for a test's lifetime; the renderer's own comes back with its next start.
struct SeeAllView {
    SeeAllView() { GrCullSetFrustumProc(SeeAllFrustum); }
    ~SeeAllView() { GrCullSetFrustumProc(nullptr); }
};

// A model file of one geoset, one bone and one sequence in the temporary directory for a test's
// lifetime: props of a model data entry of its name get real models.
struct PropModelFile {
    PropModelFile() {
        using namespace mdltest;
        const Buf file = Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                                       {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                       {MODEL_CHUNK_SKELETON, MinimalSkeleton()}});
        path = std::filesystem::temp_directory_path() /
               ("qv_mapdraw_prop_" + std::to_string(getpid()) + ".mdl");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.b.data()), std::streamsize(file.b.size()));
        const std::string narrow = path.string(); // ASCII: a temporary directory and our name
        name.assign(narrow.begin(), narrow.end());
    }
    ~PropModelFile() { std::filesystem::remove(path); }
    PropModelFile(const PropModelFile&) = delete;
    PropModelFile& operator=(const PropModelFile&) = delete;
    std::filesystem::path path;
    std::u16string name;
};

// The render models a model gives in a pass of the flags, without moving its animation on.
inline std::vector<uintptr_t> RenderModelsOf(uintptr_t model, uint32_t flags) {
    CArray<HGrModel> list;
    ModelPrepareRender(static_cast<HModel>(reinterpret_cast<HANDLE>(model)), 0, &list, flags);
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < list.Count(); ++i)
        out.push_back(reinterpret_cast<uintptr_t>(list[i]));
    return out;
}

} // namespace mapdrawtest
