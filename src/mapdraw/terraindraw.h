// The renderer behind the terrain's chunk models, and the image library behind its tile files.
#pragma once

struct TerrainGrServices;

void InstallTerrainServices();
// The table InstallTerrainServices installs, for tests that wrap it.
const TerrainGrServices* TerrainDrawServices();
void ResetTerrainServices();
void InstallTerrainImageServices();
void ResetTerrainImageServices();
