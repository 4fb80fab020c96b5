// The model layer and the renderer behind the zones' placed models and ground-cover clusters.
#pragma once

struct ZonesModelServices;
struct ZonesCoverServices;

void InstallZonesServices();
void ResetZonesServices();
// The tables InstallZonesServices installs, for tests that wrap them.
const ZonesModelServices* ZonesDrawModels();
const ZonesCoverServices* ZonesDrawCover();
