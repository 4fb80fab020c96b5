// Helpers shared by the attributes window's files.
#pragma once

#include <cstdint>

// A number passed where a frame message takes a pointer-sized word.
inline void* AttribWord(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
