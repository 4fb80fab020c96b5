// Precompiled shader data of materials: hostile bytes as a "DX9S" chunk (its size field made
// to fit the input, as the material reader guarantees), checked as the back end checks it
// before walking it, and each shader record it could hold checked on its own; the constant
// names of a record that passes are looked up as the bindings look them up, and so is the
// whole input as one name.
#include "dx9/dx9binshader.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9shconst.h"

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
    if (IDxShaderRecordCheck(chunk.data(), chunk.size())) {
        auto word = [&chunk](size_t at) {
            uint32_t v;
            memcpy(&v, chunk.data() + at, 4);
            return v;
        };
        // Offsets are self-relative and may point backwards; the check keeps them inside.
        const uint32_t count = word(16);
        const int64_t names = 24 + int64_t(int32_t(word(24)));
        for (uint32_t i = 0; i < count; i++) {
            const int64_t field = names + 4 * int64_t(i);
            const int64_t at = field + int64_t(int32_t(word(size_t(field))));
            IDxShaderFindConstant(reinterpret_cast<const char*>(chunk.data()) + at);
        }
    }
    std::vector<char> name(data, data + size);
    name.push_back(0);
    IDxShaderFindConstant(name.data());
    return 0;
}
