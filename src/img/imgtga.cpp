/*
 * Reads and writes Targa images, with or without run-length coding. One parser checks the header
 * and works out where pixel data starts and must end; the probe reports its result, and the
 * decoder runs it again before touching the buffers. The decoder turns any row and column order
 * into top-down, left-to-right pixels. The writer emits bottom-up rows, tries run-length coding in
 * the output buffer itself and falls back to raw pixels when that saves nothing.
 */
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgpal.h"

#include <cstring>

namespace {

constexpr uint32_t TGA_HEADER_BYTES = 18;
// Two 4-byte offsets, then 17 signature characters and a zero byte.
constexpr uint32_t TGA_FOOTER_BYTES = 26;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE."; // followed by a zero byte

uint32_t U16(const uint8_t* p) {
    return ByteLoadLe16(p);
}
uint32_t U32(const uint8_t* p) {
    return ByteLoadLe32(p);
}

// Filled by the parser. Callers start from a zeroed struct, since the map entry size in bytes is
// set only when there is a colour map.
struct TgaInfo {
    uint32_t kind, depth, alphaBits, pixelBytes;
    bool rle, colorMap;
    uint32_t mapFirst, mapLength, mapEntryBytes, mapEntrySize;
    Coord2u dims;
    uint64_t pixelStart; // after the header, the ID field and the colour map
    // The least length a file with this header can have, used to refuse short files and offsets
    // that point into the pixels.
    uint64_t minSize;
    uint64_t end; // the terminating offset
    uint32_t format;
};

bool HasFooter(const uint8_t* data, uint32_t length) {
    if (length <= TGA_FOOTER_BYTES)
        return false;
    // The signature takes the last 18 bytes of the file. Its letters are compared without regard
    // to case, but the closing zero must be there.
    const uint8_t* sig = data + length - 18;
    return sig[17] == 0 && StrCmpI(reinterpret_cast<const char*>(sig), TGA_SIGNATURE, 17) == 0;
}

bool Parse(const uint8_t* data, uint32_t length, TgaInfo* t) {
    if (!data || length < TGA_HEADER_BYTES)
        return false;
    const uint32_t idLength = data[0];
    t->colorMap = data[1] & 1;
    // The low three bits give the kind (1 colour-mapped, 2 true colour, 3 greyscale) and the next
    // bit marks run-length coding, so type 10 is kind 2 with runs.
    t->kind = data[2] & 7;
    t->rle = data[2] & 8;
    t->mapFirst = U16(data + 3);
    t->mapLength = U16(data + 5);
    t->mapEntrySize = data[7];
    t->dims = {U16(data + 12), U16(data + 14)};
    t->depth = data[16];
    t->alphaBits = data[17] & 0xF;
    switch (t->kind) {
    case 1:
        if (!t->colorMap || t->depth != 8)
            return false;
        break;
    case 2:
        if (t->depth != 8 && t->depth != 15 && t->depth != 16 && t->depth != 24 && t->depth != 32)
            return false;
        break;
    case 3:
        if (t->depth != 8)
            return false;
        break;
    default:
        return false;
    }
    if (t->alphaBits > t->depth || t->alphaBits > 8)
        return false;
    if ((t->depth == 15 || t->depth == 16 || t->depth == 24) && t->alphaBits > 1)
        return false;
    uint64_t mapBytes = 0;
    // A map may also accompany images that do not index it. Its size is counted either way,
    // because the pixels start behind it.
    if (t->colorMap) {
        // The decoder stores the map into a palette of 256 entries, starting at the first index,
        // so the end of the range must not pass 256.
        if (!t->mapLength || t->mapFirst + t->mapLength > 256)
            return false;
        if (t->mapEntrySize != 15 && t->mapEntrySize != 16 && t->mapEntrySize != 24 &&
            t->mapEntrySize != 32)
            return false;
        // Rounds up to whole bytes: 15-bit entries take 2.
        t->mapEntryBytes = (t->mapEntrySize + 7) / 8;
        mapBytes = uint64_t(t->mapLength) * t->mapEntryBytes;
    }
    t->pixelBytes = (t->depth + 7) / 8;
    t->pixelStart = TGA_HEADER_BYTES + idLength + mapBytes;
    t->minSize = t->pixelStart;
    const uint64_t pixels = uint64_t(t->dims.x) * t->dims.y;
    // Raw pixels must be there in full. For runs only a lower bound is known: 300 pixels of 3
    // bytes need at least 3 packets of 4 bytes, so 12.
    if (!t->rle)
        t->minSize += pixels * t->pixelBytes;
    else // a packet of one head and one pixel covers at most 128 pixels
        t->minSize += (pixels + 127) / 128 * (1 + t->pixelBytes);
    if (length < t->minSize)
        return false;
    t->end = length;
    if (HasFooter(data, length)) {
        if (length < t->minSize + TGA_FOOTER_BYTES)
            return false;
        // The footer starts with the offsets of the extension area and the developer directory;
        // zero means there is none. Whichever block comes first ends the pixel data, so its bytes
        // cannot be decoded as pixels.
        const uint32_t ext = U32(data + length - 26), dev = U32(data + length - 22);
        for (uint32_t off : {ext, dev}) {
            if (off > length || (off && off < t->minSize))
                return false;
            if (off && off < t->end)
                t->end = off;
        }
        // With no such blocks, the data still stops before the footer.
        if (length - TGA_FOOTER_BYTES < t->end)
            t->end = length - TGA_FOOTER_BYTES;
    }
    // The alpha bit count decides between formats of equal depth: 16 bits with one alpha bit is
    // ARGB1555, without it RGB555, and 8 bits counted wholly as alpha is A8.
    if (t->kind == 1)
        t->format = GR_FORMAT_P8;
    else if (t->depth == 32)
        t->format = GR_FORMAT_ARGB8888;
    else if (t->depth == 24)
        t->format = GR_FORMAT_RGB888;
    else if (t->depth == 16)
        t->format = t->alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
    else if (t->depth == 15)
        t->format = GR_FORMAT_RGB555;
    else
        t->format = t->alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    // Zero dims, or dims too large for the whole chain the decoder allocates, are refused.
    return t->dims.x && t->dims.y && ImgMemFits(t->format, t->dims, 0);
}

// Returns the entry as ARGB. Entries of 15 and 24 bits are opaque; in 16-bit ones the top bit
// selects full or zero alpha. The parser admits no sizes but these and 32.
uint32_t MapEntry(const uint8_t* p, uint32_t size) {
    switch (size) {
    case 15:
    case 16: {
        const uint32_t v = U16(p);
        const uint32_t alpha = size == 15 || (v & 0x8000) ? 0xFF000000u : 0;
        return alpha | ImgUp8From5((v >> 10) & 0x1F) << 16 | ImgUp8From5((v >> 5) & 0x1F) << 8 |
               ImgUp8From5(v & 0x1F);
    }
    case 24:
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    default:
        return U32(p);
    }
}

} // namespace

bool ImgTgaRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount) {
    TgaInfo t{};
    if (!Parse(data, length, &t))
        return false;
    *format = t.format;
    *dims = t.dims;
    *levelCount = 1;
    return true;
}

// Level 0 must hold all pixels of the given dimensions. The palette may be null, and the function
// returns without writing if the header does not match the format and dimensions passed in.
void ImgTgaReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    (void)levelCount;
    TgaInfo t{};
    if (!Parse(data, length, &t) || t.format != format || t.dims.x != dims.x || t.dims.y != dims.y)
        return; // not the data the probe accepted
    if (palette) {
        // Indices outside the stored part of the map come out as opaque black.
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u;
        if (t.colorMap) {
            // The first header byte is the length of the ID field, which lies between the header
            // and the map.
            const uint8_t* map = data + TGA_HEADER_BYTES + data[0];
            for (uint32_t i = 0; i < t.mapLength; ++i)
                palette[t.mapFirst + i] = MapEntry(map + i * t.mapEntryBytes, t.mapEntrySize);
        }
    }
    const uint32_t bpp = t.pixelBytes;
    const bool topDown = data[17] & 0x20, rightToLeft = data[17] & 0x10;
    uint64_t pos = t.pixelStart;
    // These counts live outside the row loop because a packet may run on from one row into the
    // next.
    uint32_t runLeft = 0, rawLeft = 0;
    uint8_t runPixel[4] = {};
    // Past the end of the data every byte reads as zero, so a truncated file still fills the
    // image. In a run-length file a zero head then means a raw packet of one pixel, which keeps
    // the loop going with zero pixels.
    auto byte = [&]() -> uint8_t { return pos < t.end ? data[pos++] : 0; };
    for (uint32_t row = 0; row < dims.y; ++row) {
        // Without the top-down flag the first row in the file is the bottom one.
        const uint32_t y = topDown ? row : dims.y - 1 - row;
        uint8_t* line = levels[0] + size_t(y) * dims.x * bpp;
        for (uint32_t col = 0; col < dims.x; ++col) {
            uint8_t* px = line + size_t(rightToLeft ? dims.x - 1 - col : col) * bpp;
            if (!t.rle) {
                for (uint32_t b = 0; b < bpp; ++b)
                    px[b] = byte();
                continue;
            }
            if (!runLeft && !rawLeft) {
                const uint8_t header = byte();
                if (header & 0x80) {
                    // The low seven bits hold the length less one: 0x83 stands for 4 pixels.
                    runLeft = (header & 0x7F) + 1u;
                    // A pixel has at most 4 bytes (the header check allows 32 bits); the
                    // bound is spelled out for the compiler's overflow check.
                    for (uint32_t b = 0; b < bpp && b < sizeof runPixel; ++b)
                        runPixel[b] = byte();
                } else {
                    rawLeft = (header & 0x7F) + 1u;
                }
            }
            if (runLeft) {
                std::memcpy(px, runPixel, bpp);
                --runLeft;
            } else {
                for (uint32_t b = 0; b < bpp; ++b)
                    px[b] = byte();
                --rawLeft;
            }
        }
    }
}

// Sides are limited to 0xFFFF because the header stores them in 16 bits. All refusals come before
// the output is resized.
bool ImgTgaWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    if (levelCount != 1 || !dims.x || !dims.y || dims.x > 0xFFFF || dims.y > 0xFFFF)
        return false;
    uint32_t type, descriptor;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_ARGB1555:
    case GR_FORMAT_RGB888:
    case GR_FORMAT_RGB555:
        type = 2;
        descriptor = ImgFmtGetAlphaBits(format);
        // The low four bits of the descriptor are the alpha bit count. The direction flags stay
        // clear, which tells readers that rows run bottom-up.
        break;
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
        type = 3;
        descriptor = ImgFmtGetAlphaBits(format);
        break;
    case GR_FORMAT_P8:
        if (!palette)
            return false;
        type = 1;
        descriptor = 8;
        break;
    default:
        return false;
    }
    const uint32_t bpp = ImgFmtGetBitCount(format) / 8;
    const bool paletted = format == GR_FORMAT_P8;
    const bool mapAlpha = paletted && ImgPalHasAlpha(palette);
    // Palette entries take a fourth byte only when the palette has alpha.
    const uint32_t mapBytes = paletted ? 256 * (mapAlpha ? 4 : 3) : 0;
    const uint64_t rawBytes = uint64_t(dims.x) * dims.y * bpp;
    const uint64_t total = TGA_HEADER_BYTES + mapBytes + rawBytes + TGA_FOOTER_BYTES;
    if (total >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(total));
    uint8_t* p = output->Ptr();
    std::memset(p, 0, TGA_HEADER_BYTES);
    p[1] = paletted ? 1 : 0;
    p[2] = uint8_t(type);
    if (paletted) {
        p[5] = 0;
        p[6] = 1; // 256 entries
        p[7] = mapAlpha ? 32 : 24;
    }
    ByteStoreLe16(p + 12, uint16_t(dims.x));
    ByteStoreLe16(p + 14, uint16_t(dims.y));
    p[16] = uint8_t(ImgFmtGetBitCount(format));
    p[17] = uint8_t(descriptor);
    uint8_t* q = p + TGA_HEADER_BYTES;
    for (uint32_t i = 0; paletted && i < 256; ++i) {
        *q++ = uint8_t(palette[i]);
        *q++ = uint8_t(palette[i] >> 8);
        *q++ = uint8_t(palette[i] >> 16);
        if (mapAlpha)
            *q++ = uint8_t(palette[i] >> 24);
    }
    // Run-length coding into the room of the raw data; kept only when strictly shorter.
    const uint64_t pixels = uint64_t(dims.x) * dims.y;
    // Finds the n-th pixel in file order, bottom row first. In a 4 by 3 image pixel 5 is column 1
    // of row 3 - 1 - 1 = 1.
    auto pixel = [&](uint64_t n) {
        const uint64_t row = dims.y - 1 - n / dims.x, col = n % dims.x;
        return levels[0] + (row * dims.x + col) * bpp;
    };
    uint8_t* coded = q;
    uint64_t used = 0;
    bool fits = true;
    // Points at the head of the raw packet still open for more pixels, or is null when there is
    // none. That head holds the packet's pixel count less one.
    uint8_t* rawHeader = nullptr;
    for (uint64_t n = 0; n < pixels && fits;) {
        uint32_t follow = 0;
        // Counts the pixels equal to this one that come directly after it. The limit of 127 makes
        // a packet of at most 128 pixels, and runs may cross row ends.
        while (follow < 127 && n + 1 + follow < pixels &&
               std::memcmp(pixel(n), pixel(n + 1 + follow), bpp) == 0)
            ++follow;
        // The bytes this step will add: a head and a pixel, or just the pixel when an open raw
        // packet has room.
        const uint32_t need = follow ? 1 + bpp : (rawHeader && *rawHeader < 127 ? bpp : 1 + bpp);
        // Tested before writing, so the coded bytes stay within the space reserved for raw pixels.
        // For 24-bit pixels A A A B, the run takes 4 bytes and the single pixel 4, and 8 is below
        // the raw 12.
        if (used + need >= rawBytes) {
            fits = false;
            break;
        }
        if (follow) {
            coded[used++] = uint8_t(0x80 | follow);
            std::memcpy(coded + used, pixel(n), bpp);
            used += bpp;
            // A run closes the raw packet before it; adding to that head later would count pixels
            // that do not follow it.
            rawHeader = nullptr;
            n += follow + 1;
        } else {
            if (!rawHeader || *rawHeader == 127) {
                rawHeader = coded + used++;
                *rawHeader = 0;
            } else {
                ++*rawHeader;
            }
            std::memcpy(coded + used, pixel(n), bpp);
            used += bpp;
            ++n;
        }
    }
    if (fits && used < rawBytes) {
        // Adding 8 sets the run-length bit in the image type, for instance 2 becomes 10.
        p[2] = uint8_t(type + 8);
        q += used;
    } else {
        // Starts again at the same place, overwriting whatever the attempt left there.
        for (uint64_t n = 0; n < pixels; ++n, q += bpp)
            std::memcpy(q, pixel(n), bpp);
    }
    // Zero offsets state that there is no extension area or developer directory.
    std::memset(q, 0, 8);
    std::memcpy(q + 8, TGA_SIGNATURE, 18); // the signature and its zero byte
    q += TGA_FOOTER_BYTES;
    // The array was sized for raw pixels, so this cuts off the room that coding saved.
    output->SetCount(uint32_t(q - p));
    return true;
}
