// The renderer behind the map's overlays.
#pragma once

void InstallOverlayServices();
void ResetOverlayServices();
