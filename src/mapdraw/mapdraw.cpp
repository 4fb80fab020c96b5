#include "mapdraw/mapdraw.h"

#include "map/mapdrawing.h"
#include "mapdraw/mapoverlay.h"
#include "mapdraw/maprender.h"

void MapDrawInit() {
    MapGrInstall(&MapGrRenderer());
    MapOverlaySetGrServices(&MapOverlayRenderer());
    MapDrawInstall(&MapRenderDrawing());
}

void MapDrawShutdown() {
    MapDrawInstall(nullptr);
    MapOverlaySetGrServices(nullptr);
    MapGrInstall(nullptr);
}
