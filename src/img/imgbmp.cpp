/*
 * Probes, decodes and writes BMP images of one level, uncompressed, with channel masks or RLE8
 * coded. ImgBmpRead reports format and size, the caller provides buffers, and ImgBmpReadBits
 * parses the same data again, so no state is kept between the two calls. Both rely on Parse to
 * accept the header before pixels are read. ImgBmpWrite sizes the file for uncompressed rows and
 * switches to run lengths when these come out smaller. Files hold the bottom row first and image
 * buffers the top row first, so the row loops flip the order.
 */
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <cstring>

namespace {

constexpr uint32_t RGB_ALIGNMENT = 4;
constexpr uint32_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_INFO_HEADER = 40;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_BITFIELDS = 3;

uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t U32(const uint8_t* p) {
    return ByteLoadLe32(p);
}

// Filled in by Parse and complete once that has returned true; after a failure some fields may be
// unset.
struct BmpInfo {
    uint32_t headerSize, dataOffset, bitCount, compression, imageSize, colorsUsed, maskBytes;
    Coord2u dims;
    uint32_t format;
    uint64_t rowBytes; // padded file row
};

bool Parse(const uint8_t* data, uint32_t length, BmpInfo* b) {
    // 30 bytes reach to the end of the bit count at offset 28, the last field read without a
    // further length check.
    if (!data || length < 30 || data[0] != 0x42 || data[1] != 0x4D)
        return false;
    if (U32(data + 2) != length || U32(data + 6) != 0)
        return false;
    b->dataOffset = U32(data + 10);
    b->headerSize = U32(data + 14);
    // The sum is formed in 64 bits, since a header size near the 32-bit limit would wrap around
    // and pass.
    if (b->headerSize < 16 || b->headerSize > length ||
        uint64_t(b->dataOffset) < uint64_t(BMP_FILE_HEADER) + b->headerSize)
        return false;
    b->dims = {U32(data + 18), U32(data + 22)};
    if (U16(data + 26) != 1)
        return false;
    b->bitCount = U16(data + 28);
    if (b->bitCount != 8 && b->bitCount != 16 && b->bitCount != 24 && b->bitCount != 32)
        return false;
    const bool infoHeader = b->headerSize >= BMP_INFO_HEADER;
    b->compression = infoHeader ? U32(data + 30) : BI_RGB;
    if (b->compression != BI_RGB && b->compression != BI_BITFIELDS &&
        !(b->compression == BI_RLE8 && b->bitCount == 8))
        return false;
    b->imageSize = infoHeader ? U32(data + 34) : 0;
    b->colorsUsed = infoHeader && length >= 50 ? U32(data + 46) : 0;
    // With a 40-byte header the three masks follow it and push the colour table back by 12 bytes;
    // longer headers contain them.
    b->maskBytes = b->compression == BI_BITFIELDS && b->headerSize == BMP_INFO_HEADER ? 12 : 0;
    b->format = GR_FORMATS;
    if (b->compression == BI_BITFIELDS && infoHeader && length >= 66) {
        // The file stores red, green and blue masks in that order, while ImgChannelMasks has blue
        // at index 0 and red at 2. Alpha at offset 66 counts when the header is at least 56 bytes.
        ImgChannelMasks m = {{U32(data + 62), U32(data + 58), U32(data + 54), 0}};
        if (b->headerSize >= 56 && length >= 70)
            m.mask[3] = U32(data + 66);
        if (b->bitCount == 8 && b->colorsUsed && !m.mask[0] && !m.mask[1] && !m.mask[2] &&
            !m.mask[3]) {
            b->format = GR_FORMAT_P8;
        } else {
            b->format = ImgFmtFindByMasks(m, false);
            // A format narrower than the file's pixel is fine, as ImgBmpReadBits drops the extra
            // bytes. A wider one is refused, because each pixel would then be read past its end.
            if (b->format == GR_FORMATS || ImgFmtGetBitCount(b->format) > b->bitCount)
                return false;
        }
    } else if (b->compression == BI_BITFIELDS) {
        return false; // masks the data cannot hold
    } else {
        // Without masks, 32-bit pixels are also taken as RGB 888 and their fourth byte is ignored.
        b->format = b->bitCount == 8    ? GR_FORMAT_P8
                    : b->bitCount == 16 ? GR_FORMAT_RGB555
                                        : GR_FORMAT_RGB888;
    }
    if (b->format == GR_FORMAT_P8) {
        if (!infoHeader)
            return false;
        const uint64_t tableStart = uint64_t(BMP_FILE_HEADER) + b->headerSize + b->maskBytes;
        // The first comparison keeps the unsigned subtraction from wrapping. The table must then
        // fit before the pixels: 256 colours need 1024 bytes.
        if (b->dataOffset < tableStart || b->dataOffset - tableStart < 4 * uint64_t(b->colorsUsed))
            return false;
    }
    if (uint64_t(b->dataOffset) + b->imageSize > length)
        return false;
    // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and occupy 12.
    b->rowBytes = ((uint64_t(b->bitCount) * b->dims.x / 8) + 3) & ~uint64_t(3);
    if (b->compression != BI_RLE8) {
        const uint64_t rows = b->rowBytes * b->dims.y;
        if (b->imageSize && rows > b->imageSize)
            return false;
        // Rows that the data does not hold are refused too.
        if (uint64_t(b->dataOffset) + rows > length)
            return false;
    } else if (uint64_t(b->dims.x) * b->dims.y > 128 * (uint64_t(length) - b->dataOffset)) {
        // A run codes at most 255 pixels in two bytes, so the data bounds the pixels it can
        // describe; the skipping escapes, which the program's own files never use, aside.
        return false;
    }
    // Zero dims (and negative heights, read as huge ones) are refused, and so are dims whose
    // whole chain, which the decoder allocates, would not fit.
    return b->dims.x && b->dims.y && ImgMemFits(b->format, b->dims, 0);
}

} // namespace

// The outputs are written on success alone. ImgBmpReadBits expects the format and dims reported
// here.
bool ImgBmpRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount) {
    BmpInfo b;
    if (!Parse(data, length, &b))
        return false;
    *format = b.format;
    *dims = b.dims;
    *levelCount = 1;
    return true;
}

// Decodes into w * h bytes at bits. r and c follow the file's order, and at() turns row 0 into the
// last row of the buffer. Pixels without a code become 255 after an end code and 0 when a delta
// skips them.
void ImgBmpDecodeRle8(uint8_t* bits, Coord2u dims, const uint8_t* data, uint32_t length) {
    const uint64_t w = dims.x, h = dims.y, total = w * h;
    uint64_t pos = 0;
    // Past the end this returns 0 and still advances, so cut-off data reads as pairs of 0, 0,
    // which are end-of-line codes, and the loop moves on.
    auto byte = [&]() -> uint32_t { return pos < length ? data[pos++] : (++pos, 0u); };
    uint64_t r = 0, c = 0; // file row (bottom first) and column; c == w: waiting for end of line
    auto at = [&](uint64_t row, uint64_t col) -> uint8_t& { return bits[(h - 1 - row) * w + col]; };
    auto fillFrom = [&](uint64_t linear, uint64_t end, uint8_t v) {
        for (uint64_t i = linear; i < end && i < total; ++i)
            at(i / w, i % w) = v;
    };
    while (r < h) {
        if (pos > uint64_t(length) + 2 * total + 4)
            break; // past the data the rows fill themselves through end-of-line codes
        const uint32_t count = byte(), value = byte();
        if (count) {
            // A run does not wrap into the next row: pixels beyond the width all land in that
            // row's first column, without moving r or c, and may be overwritten when the row is
            // decoded.
            for (uint32_t i = 0; i < count; ++i) {
                if (c < w)
                    at(r, c++) = uint8_t(value);
                else if (r + 1 < h)
                    at(r + 1, 0) = uint8_t(value);
            }
            if (r == h - 1 && c == w)
                break;
            continue;
        }
        if (value == 0) { // end of line
            if (c < w)
                fillFrom(r * w + c, (r + 1) * w, 255);
            ++r;
            c = 0;
        } else if (value == 1) { // end of bitmap
            fillFrom(r * w + c, total, 255);
            break;
        } else if (value == 2) { // delta
            // The skip counts in linear pixels, so dx can carry into the next row. With w = 10,
            // from row 0, column 8, dx = 4 and dy = 1 lead to 8 + 10 + 4 = 22, row 2, column 2.
            const uint32_t dx = byte(), dy = byte();
            const uint64_t from = r * w + c, to = from + uint64_t(dy) * w + dx;
            fillFrom(from, to, 0);
            if (to >= total)
                break;
            r = to / w;
            c = to % w;
        } else { // absolute run
            // Pixels beyond the row's end are read but dropped, so that pos stays in step. Odd
            // runs are followed by a padding byte.
            for (uint32_t i = 0; i < value; ++i) {
                const uint32_t v = byte();
                if (c < w)
                    at(r, c++) = uint8_t(v);
            }
            if (value & 1)
                byte();
            if (r == h - 1 && c == w)
                break;
        }
    }
}

void ImgBmpReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    (void)levelCount;
    BmpInfo b;
    if (!Parse(data, length, &b) || b.format != format || b.dims.x != dims.x || b.dims.y != dims.y)
        return; // not the data the probe accepted
    if (palette) {
        const uint64_t tableStart = uint64_t(BMP_FILE_HEADER) + b.headerSize + b.maskBytes;
        // The entry count comes from the room between table and pixels, not from colorsUsed.
        // Entries past it become opaque black, and the file's fourth byte is ignored in favour of
        // alpha 0xFF.
        uint64_t entries = b.dataOffset > tableStart ? (b.dataOffset - tableStart) / 4 : 0;
        if (entries > 256)
            entries = 256;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* e = data + tableStart + 4 * i;
            palette[i] = i < entries
                             ? 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]
                             : 0xFF000000u;
        }
    }
    uint8_t* out = levels[0];
    if (b.compression == BI_RLE8) {
        ImgBmpDecodeRle8(out, dims, data + b.dataOffset, length - b.dataOffset);
        return;
    }
    // Parse ensures that fileBpp is at least bpp. For 32-bit files read as RGB 888, the first
    // three of each four bytes are kept.
    const uint32_t fileBpp = b.bitCount / 8, bpp = ImgFmtGetBitCount(format) / 8;
    for (uint32_t row = 0; row < dims.y; ++row) {
        const uint8_t* src = data + b.dataOffset + row * b.rowBytes;
        uint8_t* dst = out + size_t(dims.y - 1 - row) * dims.x * bpp;
        if (fileBpp == bpp) {
            MemCopy(dst, src, size_t(dims.x) * bpp);
        } else {
            for (uint32_t x = 0; x < dims.x; ++x)
                MemCopy(dst + size_t(x) * bpp, src + size_t(x) * fileBpp, bpp);
        }
    }
}

// Returns the bytes used, or 0 if destBytes is too small. A last row of 5 5 5 5 5 7 8 9 becomes
// the run 5, 5, the literals 0, 3, 7, 8, 9, 0 and the end code 0, 1, ten bytes in total.
uint32_t ImgBmpEncodeRle8(uint8_t* dest, uint32_t destBytes, const uint8_t* bits, Coord2u dims) {
    uint32_t used = 0;
    bool fits = true;
    auto put = [&](uint32_t v) {
        if (used < destBytes)
            dest[used++] = uint8_t(v);
        else
            fits = false;
    };
    for (uint32_t row = 0; row < dims.y && fits; ++row) {
        const uint8_t* line = bits + size_t(dims.y - 1 - row) * dims.x;
        uint32_t litStart = 0, litCount = 0;
        auto flush = [&] {
            // After a 0 byte, counts 1 and 2 would mean end of bitmap and delta, so one or two
            // literals are written as runs of length 1.
            if (litCount >= 3) {
                put(0);
                put(litCount);
                for (uint32_t i = 0; i < litCount; ++i)
                    put(line[litStart + i]);
                if (litCount & 1)
                    put(0);
            } else {
                for (uint32_t i = 0; i < litCount; ++i) {
                    put(1);
                    put(line[litStart + i]);
                }
            }
            litCount = 0;
        };
        for (uint32_t x = 0; x < dims.x;) {
            uint32_t run = 1;
            while (run < 255 && x + run < dims.x && line[x + run] == line[x])
                ++run;
            if (run >= 4) {
                flush();
                put(run);
                put(line[x]);
                x += run;
                continue;
            }
            if (!litCount)
                litStart = x;
            ++litCount;
            ++x;
            // 254 is the largest even count that fits in a byte, so a full stretch needs no
            // padding.
            if (litCount == 254)
                flush();
        }
        flush();
        put(0);
        put(row + 1 == dims.y ? 1 : 0);
    }
    return fits ? used : 0;
}

bool ImgBmpWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, bool runLength, CArray<uint8_t>* output) {
    if (levelCount != 1 || format >= GR_FORMATS || !dims.x || !dims.y)
        return false;
    const uint32_t cls = ImgFmtClassify(format);
    const bool paletted = cls & IMG_FMT_PALETTED;
    if (!paletted && (!(cls & IMG_FMT_PACKED_COLOR) || (cls & IMG_FMT_ALPHA)))
        return false;
    if (paletted && !palette)
        return false;
    const uint32_t bitCount = ImgFmtGetBitCount(format), bpp = bitCount / 8;
    const bool bitFields = !paletted && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555;
    // Gives 54, 66 with masks or 1078 with a colour table; rounding up to four makes the pixel
    // offset 56, 68 or 1080.
    const uint32_t headerEnd = 54 + (bitFields ? 12 : 0) + (bitCount == 8 ? 1024 : 0);
    const uint32_t roundedOffset = (headerEnd + 3) & ~3u;
    const uint64_t rowBytes = (uint64_t(dims.x) * bpp + RGB_ALIGNMENT - 1) & ~uint64_t(3);
    const uint64_t fileBytes = roundedOffset + rowBytes * dims.y;
    if (fileBytes >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(fileBytes));
    uint8_t* p = output->Ptr();
    std::memset(p, 0, roundedOffset);
    p[0] = 0x42;
    p[1] = 0x4D;
    ByteStoreLe32(p + 14, BMP_INFO_HEADER);
    ByteStoreLe32(p + 18, dims.x);
    ByteStoreLe32(p + 22, dims.y);
    p[26] = 1;
    p[28] = uint8_t(bitCount);
    if (bitFields) {
        ImgChannelMasks m;
        ImgFmtGetMasks(format, &m);
        // Red goes first in the file, the reverse of the array order and the same offsets that
        // Parse reads.
        ByteStoreLe32(p + 54, m.mask[2]);
        ByteStoreLe32(p + 58, m.mask[1]);
        ByteStoreLe32(p + 62, m.mask[0]);
    }
    if (paletted) {
        ByteStoreLe32(p + 46, 256);
        ByteStoreLe32(p + 50, 256);
        for (uint32_t i = 0; i < 256; ++i) {
            p[54 + 4 * i] = uint8_t(palette[i]);
            p[55 + 4 * i] = uint8_t(palette[i] >> 8);
            p[56 + 4 * i] = uint8_t(palette[i] >> 16);
        }
    }
    uint32_t compression = bitFields ? BI_BITFIELDS : BI_RGB;
    uint32_t dataOffset = roundedOffset, size = uint32_t(fileBytes);
    bool coded = false;
    if (runLength && bitCount == 8) {
        const uint32_t room = uint32_t(fileBytes - headerEnd);
        const uint32_t used = ImgBmpEncodeRle8(p + headerEnd, room, levels[0], dims);
        // The coded form is used when it makes the file strictly smaller. Its data starts at
        // headerEnd without rounding, so the comparison starts there as well.
        if (used && uint64_t(headerEnd) + used < fileBytes) {
            coded = true;
            compression = BI_RLE8;
            dataOffset = headerEnd;
            size = headerEnd + used;
        }
    }
    if (!coded) {
        // A discarded coding attempt has already written from headerEnd on, so the gap before the
        // pixels has to be cleared again.
        std::memset(p + headerEnd, 0, roundedOffset - headerEnd);
        for (uint32_t row = 0; row < dims.y; ++row) {
            uint8_t* dst = p + roundedOffset + row * rowBytes;
            std::memcpy(dst, levels[0] + size_t(dims.y - 1 - row) * dims.x * bpp,
                        size_t(dims.x) * bpp);
            std::memset(dst + size_t(dims.x) * bpp, 0, rowBytes - size_t(dims.x) * bpp);
        }
    }
    // Parse compares this field with the data length, so it must hold the final size, equal to the
    // count set below.
    ByteStoreLe32(p + 2, size);
    ByteStoreLe32(p + 10, dataOffset);
    ByteStoreLe32(p + 30, compression);
    ByteStoreLe32(p + 34, size - dataOffset);
    output->SetCount(size);
    return true;
}
