// Checks on expanded terrain tile files.
#pragma once

#include "base/rtl/bytes.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The byte offset of the container in an expanded tile file, after checking its trailer
// {offset, 0, 'HTTX'} (the tag's letters reversed on disk); 0 when the trailer is wrong.
inline uint32_t TileFileContainerOffset(const uint8_t* file, size_t bytes) {
    EXPECT_GT(bytes, 12u);
    if (bytes <= 12)
        return 0;
    const uint8_t* trailer = file + bytes - 12;
    const uint32_t offset = ByteLoadLe32(trailer);
    const bool ok = ByteLoadLe32(trailer + 4) == 0 &&
                    std::string(trailer + 8, trailer + 12) == "XTTH" && offset &&
                    offset < bytes - 12;
    EXPECT_TRUE(ok) << "trailer {" << offset << ", " << ByteLoadLe32(trailer + 4) << ", "
                    << std::string(trailer + 8, trailer + 12) << "}";
    return ok ? offset : 0;
}

// The image file held in memory, which must be DXT3 of side x side texels with `levels`
// levels; null (with a test failure) otherwise. GrImageFree releases it.
inline uint8_t** DecodeDxt3Image(uint32_t bytes, const void* data, uint32_t side, uint32_t levels) {
    uint8_t** bits = nullptr;
    uint32_t format = 0, count = 0;
    Coord2u dims{};
    const bool decoded = GrImageDecode(bytes, data, &bits, nullptr, &format, &dims, &count);
    const bool ok = decoded && format == uint32_t(GR_FORMAT_DXT3) && dims.x == side &&
                    dims.y == side && count == levels;
    EXPECT_TRUE(ok) << "decoded " << decoded << ", format " << format << ", " << dims.x << " x "
                    << dims.y << ", " << count << " levels";
    if (!ok && bits) {
        GrImageFree(bits);
        bits = nullptr;
    }
    return bits;
}
