/*
 * Connects the map's service slots to the renderer and model code at start and disconnects them at
 * shutdown. Both functions clear the terrain's remembered material checks, so no answer carries
 * over from one run to the next.
 */
#include "mapdraw/mapdraw.h"

#include "map/mapdrawing.h"
#include "map/terrain/terrain.h"
#include "mapdraw/cubemapdraw.h"
#include "mapdraw/mapoverlay.h"
#include "mapdraw/maprender.h"
#include "mapdraw/propsdraw.h"
#include "mapdraw/terraindraw.h"
#include "mapdraw/visdraw.h"
#include "mapdraw/zonesdraw.h"

// The device answers are about one run of the drawing: the next run may have another device.
void MapDrawInit() {
    TerrainDrawResetMaterialChecks();
    InstallTerrainImageServices();
    TerrainSetCubeLookup(MapGetNearestCubeMapTexture);
    InstallZonesServices();
    InstallPropModelServices();
    MapGrInstall(&MapGrRenderer());
    MapOverlaySetGrServices(&MapOverlayRenderer());
    MapDrawInstall(&MapRenderDrawing());
}

void MapDrawShutdown() {
    // Undoes MapDrawInit in exactly the reverse order; a service added there needs its counterpart
    // at the mirrored place here.
    MapDrawInstall(nullptr);
    MapOverlaySetGrServices(nullptr);
    MapGrInstall(static_cast<const MapGrProcs*>(nullptr));
    ResetPropModelServices();
    ResetZonesServices();
    TerrainSetCubeLookup(nullptr);
    ResetTerrainImageServices();
    TerrainDrawResetMaterialChecks();
}
