// The model views' services: model files from the model layer, lights, transforms and drawing
// from the renderer on the frame system's device.
#pragma once

struct CtlModelViewProcs;

// The procedures the assembly installs with CtlModelViewInstall.
const CtlModelViewProcs* MainModelViewProcs();
