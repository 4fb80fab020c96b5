// The renderer behind the map's visibility grid (view culling and its debug display), the
// map's lights and its cube maps.
#pragma once

void InstallMapVisServices();
void ResetMapVisServices();
