// What start-up calls of the base library: the URL table and the archive path of a file id.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_base.cpp`, calls the real
// services.
struct MainBaseProcs {
    // Sets the language of built URLs (0..10; any other value counts as 0); returns it.
    int32_t (*UrlSetLanguage)(int32_t language);
    // The encoded archive path of a file id (not 0), stream 0, into 3 characters.
    void (*FileIdToPath)(uint32_t fileId, char16_t path[3]);
};

const MainBaseProcs& MainBase();
void MainSetBaseProcs(const MainBaseProcs* procs);
const MainBaseProcs& MainBaseDefaults();
