// Precompiled shader data of materials: hostile bytes as a "DX9S" chunk (its size field made
// to fit the input, as the material reader guarantees), checked as the back end checks it
// before walking it, and each shader record it could hold checked on its own.
#include "engine/gr/dx9/dx9binshader.h"
#include "engine/gr/dx9/dx9shcache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20))
        return 0;
    // An exact-size copy, so that any read past the data is caught.
    std::vector<uint8_t> chunk(data, data + size);
    const uint32_t rest = uint32_t(size - 8);
    memcpy(chunk.data() + 4, &rest, 4);
    IDxBinaryShaderValidate(chunk.data());
    IDxShaderRecordCheck(chunk.data(), chunk.size());
    return 0;
}
