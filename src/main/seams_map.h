// The renderer and the model layer behind the map front's drawing calls.
#pragma once

struct MapGrProcs;

void InstallMapRenderer();
// The table InstallMapRenderer installs, for tests that wrap it.
const MapGrProcs* MapSeamRenderer();
void ResetMapRenderer();
