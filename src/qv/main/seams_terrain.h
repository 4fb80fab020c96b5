// The renderer behind the terrain's chunk models.
#pragma once

void InstallTerrainServices();
void ResetTerrainServices();
