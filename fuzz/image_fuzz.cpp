// The image readers on hostile files: the decoder by probe (with and without the palette, and
// asked for the dims alone), the cube-map decoder and the compressed-texture re-encoder, one
// step at a time. The first byte chooses the entry; the rest is the file.
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "img/imghtex.h"
#include "gr/teximage.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t entry = in.U8();
    size_t bytes = 0;
    const uint8_t* file = in.Rest(&bytes);
    if (!bytes)
        return 0;
    switch (entry % 5) {
    case 0:
    case 1: {
        uint8_t** bits = nullptr;
        uint32_t* palette = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims = {0, 0};
        if (GrImageDecode(uint32_t(bytes), file, &bits, entry % 4 ? &palette : nullptr, &format,
                          &dims, &levels))
            GrImageFree(bits);
        break;
    }
    case 4: {
        Coord2u dims = {0, 0};
        uint32_t levels = 0;
        GrImageDecode(uint32_t(bytes), file, nullptr, nullptr, nullptr, &dims, &levels);
        break;
    }
    case 2: {
        uint8_t*** faces = nullptr;
        if (GrImageDecodeCube(uint32_t(bytes), file, &faces, nullptr, nullptr, nullptr))
            MemFree(faces);
        break;
    }
    default: {
        CArray<uint8_t> output;
        ImgHtexJob* job = nullptr;
        // Each step is a separate call, as the frame's budget takes them.
        uint32_t steps = 0;
        do {
            ImgHtexBloat(uint32_t(bytes), file, &output, &job);
            if (++steps > 100)
                std::abort(); // a job must end: one decode, one conversion, two per level, one encode
        } while (job);
        break;
    }
    }
    return 0;
}
