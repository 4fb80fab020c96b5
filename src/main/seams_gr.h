// What start-up calls of the renderer core.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_gr.cpp`, calls the real
// services.
struct MainGrProcs {
    // The device's display mode; 0 is the mode that follows application activation.
    uint32_t (*GrDeviceGetMode)();
};

const MainGrProcs& MainGr();
void MainSetGrProcs(const MainGrProcs* procs);
const MainGrProcs& MainGrDefaults();
