// The renderer behind the water surface's record of procedures.
#pragma once

struct WaterGrServices;

void InstallWaterServices();
void ResetWaterServices();
// The table InstallWaterServices installs, for tests that wrap it.
const WaterGrServices* WaterDrawServices();
