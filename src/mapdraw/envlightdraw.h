// The renderer behind the map environment's lights: its sun, second sun and camera light and
// their light zones.
#pragma once

struct EnvLightServices;

void InstallEnvLightServices();
// The record InstallEnvLightServices installs, for tests that call it directly.
const EnvLightServices* EnvLightDrawServices();
void ResetEnvLightServices();
