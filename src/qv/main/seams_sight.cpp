/*
 * Connects the sight builder to the model library. Four adapters turn the builder's untyped file
 * values into HFile handles and back, and pass the orientation request through. Installing copies
 * the constant table into a mutable static, completes it from the builder's defaults and hands
 * over the copy's address; resetting hands over null.
 */
#include "qv/main/seams_sight.h"

#include "base/rtl/handle.h"
#include "engine/map/sight/sightbuild.h"
#include "engine/model/mdlcollide.h"
#include "engine/model/mdlplace.h"

namespace {

uintptr_t SightSeamOpen(const char16_t* fileName) {
    uint32_t error = 0;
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

// The zone population does not hand out its placements yet: the default's failure stands.
const SightBuildServices s_sightSeam = {SightSeamOpen, SightSeamPlanes, SightSeamClose,
                                        SightSeamOrientation, nullptr};
SightBuildServices s_sightInstalled;

} // namespace

void InstallSightBuildServices() {
    s_sightInstalled = s_sightSeam;
    // The copied table holds null here, so this entry must be filled before the address is handed
    // over.
    s_sightInstalled.zonePlacements = SightBuildDefaults().zonePlacements;
    SightSetBuildServices(&s_sightInstalled);
}
void ResetSightBuildServices() {
    SightSetBuildServices(nullptr);
}
