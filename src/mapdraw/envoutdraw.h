// The renderer's fog and haze, the screen effect and the models' wind behind the map
// environment's per-frame results.
#pragma once

void InstallEnvOutputServices();
void ResetEnvOutputServices();
