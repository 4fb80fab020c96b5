// The renderer behind the terrain's chunk models.
#pragma once

struct TerrainGrServices;

void InstallTerrainServices();
// The table InstallTerrainServices installs, for tests that wrap it.
const TerrainGrServices* TerrainDrawServices();
void ResetTerrainServices();
