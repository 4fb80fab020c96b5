// The model layer behind the sight build: collision planes of model files and placement rows.
#pragma once

void InstallSightBuildServices();
void ResetSightBuildServices();
