// What start-up calls of the game constant tables.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_const.cpp`, calls the real
// services.
struct MainConstProcs {
    // The embedded text (id < 72) in the user's language; never null.
    const char* (*ConstTxtEmbGetText)(uint32_t id);
    // The table of protected coded strings handed to the text layer (null: none protected).
    const void* (*ConstTextGetDefaultGroup)();
    // Reads the constant file from the data archive; false leaves every table empty.
    bool (*ConstLoadFromArchive)();
};

const MainConstProcs& MainConst();
void MainSetConstProcs(const MainConstProcs* procs);
const MainConstProcs& MainConstDefaults();
