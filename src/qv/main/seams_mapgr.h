// The renderer behind the map's scene objects: shore strips and fireworks.
#pragma once

struct MapGrServices;

void InstallMapGrServices();
// The table InstallMapGrServices installs, for tests that wrap it.
const MapGrServices* MapGrSeamServices();
void ResetMapGrServices();
