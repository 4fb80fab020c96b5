// The map drawing library: the map's passes and overlays over the renderer and the models.
// MapDrawInit installs the renderer behind them and the map's record of its drawing
// (MapDrawProcs); MapDrawShutdown puts the defaults back.
#pragma once

void MapDrawInit();
void MapDrawShutdown();
