// What start-up calls of the localised-text system.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_text.cpp`, calls the real
// services.
struct MainTextProcs {
    void (*TextSetEncryptedStrings)(uint32_t count, const void* protectedTable);
};

const MainTextProcs& MainText();
void MainSetTextProcs(const MainTextProcs* procs);
const MainTextProcs& MainTextDefaults();
