// The map drawing library: the map's terrain chunk models, water surface, zone and prop
// models, scene objects (fireworks, sky, clouds), the shore, visibility culling, lights, cube
// maps, environment output, passes and overlays, over the renderer and the models.
// MapDrawInit installs the renderer and the models behind the map's records of its drawing;
// MapDrawShutdown puts the defaults back.
#pragma once

void MapDrawInit();
void MapDrawShutdown();
