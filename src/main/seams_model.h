// What start-up calls of the model layer.
#pragma once

#include <cstdint>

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
