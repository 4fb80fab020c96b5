/*
 * Connects the sight build to the model layer and the zones through a table of function pointers.
 * An open collision file travels as a plain integer: opening casts the handle to it, and reading
 * planes and closing cast it back. The sight build gets this table only once
 * InstallSightBuildServices has run.
 */
#include "main/seams_sight.h"

#include "base/rtl/handle.h"
#include "agent/sight/sightbuild.h"
#include "map/zones/zones.h"
#include "model/mdlcollide.h"
#include "model/mdlplace.h"

namespace {

uintptr_t SightSeamOpen(const char16_t* fileName) {
    uint32_t error = 0;
    // The error code stays here, so the caller has only the returned value to judge by.
    return reinterpret_cast<uintptr_t>(ModelLoadCollisionData(fileName, &error));
}
bool SightSeamPlanes(uintptr_t file, CArray<uint32_t>* flags, CArray<uint32_t>* counts,
                     CArray<float>* planes) {
    return ModelReadPlanes(reinterpret_cast<HFile>(file), flags, counts, planes);
}
void SightSeamClose(uintptr_t file) {
    HandleClose(reinterpret_cast<HFile>(file));
}
bool SightSeamOrientation(const Coord3f& p, const Coord3f& f, const Coord3f& u, float s,
                          float rows[3][4]) {
    ModelMakeOrientationMatrix(p, f, u, s, rows);
    return true;
}

// The zones' placements from level 1 up, skipping those of no size; they carry no key.
bool SightSeamZonePlacements(MapZones* zones, std::vector<SightSourcePlacement>* out) {
    CArray<ZonePlacement> placements;
    if (!ZonesGetPlacements(zones, 1, true, &placements))
        return false;
    // Rows are appended only after the lookup succeeded, so a failure leaves out as it was.
    for (const ZonePlacement& p : placements)
        out->push_back({p.fileName, p.position, p.forward, p.up, p.scale, 0xFFFFFFFFu});
    return true;
}

const SightBuildServices s_sightSeam = {.openCollision = SightSeamOpen,
                                        .readPlanes = SightSeamPlanes,
                                        .closeCollision = SightSeamClose,
                                        .orientation = SightSeamOrientation,
                                        .zonePlacements = SightSeamZonePlacements};
SightBuildServices s_sightInstalled;

} // namespace

void InstallSightBuildServices() {
    // The pointer handed over outlives this call because the copy is static.
    s_sightInstalled = s_sightSeam;
    SightSetBuildServices(&s_sightInstalled);
}
void ResetSightBuildServices() {
    SightSetBuildServices(nullptr);
}
