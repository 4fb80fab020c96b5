// Checks on expanded terrain tile files.
#pragma once

#include "base/rtl/bytes.h"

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
