// What start-up calls of the localised-text system.
#pragma once

#include <cstdint>

struct MainTextProcs {
    void (*TextSetEncryptedStrings)(uint32_t count, const void* protectedTable);
};

const MainTextProcs& MainText();
void MainSetTextProcs(const MainTextProcs* procs);
const MainTextProcs& MainTextDefaults();
