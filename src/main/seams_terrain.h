// The image library behind the terrain's tile files.
#pragma once

void InstallTerrainImageServices();
void ResetTerrainImageServices();
