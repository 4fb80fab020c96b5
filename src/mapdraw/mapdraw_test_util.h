// Test support for the map's drawing: a renderer view whose frustum covers the whole ground, so
// that the visibility grid sees every column and water shows as it would on a device.
#pragma once

#include "gr/gridcull.h"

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

} // namespace mapdrawtest
