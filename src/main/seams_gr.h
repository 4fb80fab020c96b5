// What start-up calls of the renderer core.
#pragma once

#include <cstdint>

struct MainGrProcs {
    // The device's display mode; 0 is the mode that follows application activation.
    uint32_t (*GrDeviceGetMode)();
};

const MainGrProcs& MainGr();
void MainSetGrProcs(const MainGrProcs* procs);
const MainGrProcs& MainGrDefaults();
