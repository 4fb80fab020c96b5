// What start-up calls of the model layer.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_model.cpp`, calls the real
// services.
struct MainModelProcs {
    void (*ModelSetLoadOption)(uint32_t option);
    // Counted switches: 1 adds one, 0 removes one.
    void (*ModelDisableImpostors)(uint32_t flag);
    void (*ModelSetForceFullLod)(uint32_t flag);
    void (*ModelShutdown)();
};

const MainModelProcs& MainModel();
void MainSetModelProcs(const MainModelProcs* procs);
const MainModelProcs& MainModelDefaults();
