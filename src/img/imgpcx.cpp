/*
 * Reads and writes PCX images, and DCX containers whose pages are PCX images used as mip levels.
 * Reading takes two steps: a probe validates the data and reports format, dims and level count,
 * then the ReadBits call decodes into level buffers supplied by the caller. Both PCX steps go
 * through Parse, so they accept the same data. The DCX functions handle the page table and pass
 * each page to their PCX counterparts. Pixel rows are tightly packed in memory, while PCX stores
 * each line as separate colour planes.
 */
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <cstring>

namespace {

constexpr uint32_t PCX_HEADER_BYTES = 128;
constexpr uint32_t PCX_PALETTE_BYTES = 769; // the signature byte and 256 entries
constexpr uint8_t SIGNATURE2 = 12;
constexpr uint32_t DCX_MAGIC = 0x3ADE68B1;
// Bounds the scan of the page table; a table of this many pages has no zero entry at its end.
constexpr uint32_t DCX_MAX_PAGES = 1024;

uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// planes is also the number of bytes per pixel in memory, 3 for RGB 888 and 1 otherwise.
struct PcxInfo {
    uint32_t format, planes;
    Coord2u dims;
};

// Fills info only on success. Callers can rely on the dims being non-zero and on a P 8 file having
// its 769-byte palette block at the end.
bool Parse(const uint8_t* data, uint32_t length, PcxInfo* info) {
    if (!data || length <= 127)
        return false;
    if (data[0] != 10 || data[1] < 5 || data[2] != 1 || data[3] != 8 || data[64] != 0)
        return false;
    const uint32_t x0 = U16(data + 4), y0 = U16(data + 6), x1 = U16(data + 8), y1 = U16(data + 10);
    if (x1 < x0 || y1 < y0)
        return false;
    // The corners are inclusive: 0 and 639 make a width of 640.
    const Coord2u dims = {x1 - x0 + 1, y1 - y0 + 1};
    const uint32_t planes = data[65], kind = U16(data + 68);
    // The stored bytes per line must equal the width, so files with padded lines are refused.
    if ((planes != 1 && planes != 3) || U16(data + 66) != dims.x || (kind != 1 && kind != 2))
        return false;
    uint32_t format;
    if (planes == 3)
        format = GR_FORMAT_RGB888;
    else if (kind == 1)
        format = GR_FORMAT_P8;
    else
        format = GR_FORMAT_L8;
    // The length test comes first, so the index from the end cannot drop below zero; 897 is the
    // header plus the palette block.
    if (format == GR_FORMAT_P8 && (length < 897 || data[length - PCX_PALETTE_BYTES] != SIGNATURE2))
        return false;
    // Runs stop at the end of each plane's line: a pair of bytes gives at most 63 pixels, and a
    // last lone pixel takes one byte.
    const uint64_t tail = dims.x % 63;
    // The fewest bytes a line can take: 64 pixels need one pair and one lone byte, 3 in all.
    // Checking against it stops a short file from declaring a huge image.
    const uint64_t lineBytes = 2 * uint64_t(dims.x / 63) + (tail == 0 ? 0 : tail == 1 ? 1 : 2);
    uint64_t need = PCX_HEADER_BYTES + uint64_t(planes) * dims.y * lineBytes;
    if (format == GR_FORMAT_P8)
        need += PCX_PALETTE_BYTES;
    if (length < need || !ImgMemFits(format, dims, 0))
        return false;
    info->format = format;
    info->planes = planes;
    info->dims = dims;
    return true;
}

// Codes one scan line of `count` bytes taken every `stride` bytes.
void CodeLine(CArray<uint8_t>* out, const uint8_t* line, uint32_t count, uint32_t stride) {
    for (uint32_t x = 0; x < count;) {
        const uint8_t v = line[size_t(x) * stride];
        uint32_t run = 1;
        // A run stops at 63 because the count has six bits: 192 + 63 = 255.
        while (run < 63 && x + run < count && line[size_t(x + run) * stride] == v)
            ++run;
        if (run > 1 || v >= 192) {
            const uint8_t pair[2] = {uint8_t(192 + run), v};
            out->AddArray(pair, 2);
        } else {
            out->Add(v);
        }
        x += run;
    }
}

} // namespace

bool ImgPcxRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount) {
    PcxInfo info;
    if (!Parse(data, length, &info))
        return false;
    *format = info.format;
    *dims = info.dims;
    *levelCount = 1;
    return true;
}

// Parses the data again and leaves the levels untouched if the result differs from the given
// format and dims. Each plane's line is decoded on its own into every bpp-th byte of the packed
// row. Truncated data yields zeros, not an error.
void ImgPcxReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    (void)levelCount;
    PcxInfo info;
    if (!Parse(data, length, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y)
        return; // not the data the probe accepted
    // Stops before the palette block, so pixel runs cannot consume it.
    const uint32_t end = format == GR_FORMAT_P8 ? length - PCX_PALETTE_BYTES : length;
    uint32_t pos = PCX_HEADER_BYTES;
    // Past the end it returns 0 but still advances pos, which lets the decoding loop notice how
    // far it has overrun.
    auto byte = [&]() -> uint8_t { return pos < end ? data[pos++] : (++pos, uint8_t(0)); };
    const uint32_t bpp = info.planes;
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = levels[0] + size_t(y) * dims.x * bpp;
        for (uint32_t plane = 0; plane < info.planes; ++plane) {
            // Plane 0 is red: byte 2 of an RGB 888 pixel.
            uint8_t* out = row + (info.planes == 3 ? 2 - plane : 0);
            // Starts afresh for each plane's line, so a run longer than the rest of the line is
            // cut off there.
            uint32_t pending = 0;
            uint8_t value = 0;
            for (uint32_t x = 0; x < dims.x; ++x) {
                // A loop, not a single test, because a count byte of 192 is a run of length zero
                // and produces no pixel.
                while (!pending) {
                    const uint8_t b = byte();
                    if (b >= 192) {
                        pending = b & 0x3F;
                        value = byte();
                    } else {
                        pending = 1;
                        value = b;
                    }
                    if (pos > end + 2u * dims.x + 4) { // data used up: zeros from here on
                        pending = dims.x;
                        value = 0;
                    }
                }
                out[size_t(x) * bpp] = value;
                --pending;
            }
        }
    }
    if (palette && format == GR_FORMAT_P8) {
        // Skips the signature byte. The file stores no alpha, so the entries become opaque.
        const uint8_t* e = data + length - 768;
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] =
                0xFF000000u | uint32_t(e[3 * i]) << 16 | uint32_t(e[3 * i + 1]) << 8 | e[3 * i + 2];
    }
}

// The checks that can fail come before output is touched, so a false return leaves it as it was.
// On success its former content is replaced.
bool ImgPcxWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    if (levelCount != 1 || !dims.x || !dims.y || dims.x > 0xFFFF || dims.y > 0xFFFF)
        return false;
    if (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8)
        return false;
    if (format == GR_FORMAT_P8 && !palette)
        return false;
    const uint32_t planes = format == GR_FORMAT_RGB888 ? 3 : 1;
    // At worst each byte becomes a pair. The product is taken in 64 bits, since 65535 x 65535
    // pixels of 3 bytes would overflow 32.
    const uint64_t worst = PCX_HEADER_BYTES + uint64_t(dims.x) * dims.y * planes * 2 +
                           (planes == 1 ? PCX_PALETTE_BYTES : 0);
    if (worst >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(worst));
    output->SetCount(PCX_HEADER_BYTES);
    uint8_t* h = output->Ptr();
    // The zeros also serve as the upper left corner and as byte 64, which Parse requires to be 0.
    std::memset(h, 0, PCX_HEADER_BYTES);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The corner is inclusive, hence the minus one; dims were checked to be at least 1.
    Put16(h + 8, dims.x - 1);
    Put16(h + 10, dims.y - 1);
    Put16(h + 12, 72);
    Put16(h + 14, 72);
    h[65] = uint8_t(planes);
    Put16(h + 66, dims.x);
    Put16(h + 68, format == GR_FORMAT_L8 ? 2 : 1);
    // L 8 gets a grey ramp as its palette, so entry 240 is 0xF0F0F0.
    auto entry = [&](uint32_t i) { return format == GR_FORMAT_P8 ? palette[i] : i * 0x010101u; };
    if (planes == 1)
        for (uint32_t i = 0; i < 16; ++i) {
            // The header has room for 16 colours and receives the last 16 entries of the palette.
            const uint32_t c = entry(240 + i);
            h[16 + 3 * i] = uint8_t(c >> 16);
            h[17 + 3 * i] = uint8_t(c >> 8);
            h[18 + 3 * i] = uint8_t(c);
        }
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = levels[0] + size_t(y) * dims.x * planes;
        // Lines are coded one plane at a time, red first from byte 2 of the pixel, and no run
        // crosses a line end, as the reader expects.
        for (uint32_t plane = 0; plane < planes; ++plane)
            CodeLine(output, row + (planes == 3 ? 2 - plane : 0), dims.x, planes);
    }
    if (planes == 1) {
        output->Add(SIGNATURE2);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t c = entry(i);
            const uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            output->AddArray(rgb, 3);
        }
    }
    return true;
}

// Accepts a container only if its pages form a mip chain of one format, and sets the outputs only
// then. The smallest table is 12 bytes: magic, one offset and the closing zero.
bool ImgDcxRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount) {
    if (!data || length <= 11 || ByteLoadLe32(data) != DCX_MAGIC)
        return false;
    uint32_t pages = 0;
    while (pages < DCX_MAX_PAGES) {
        if (4 + 4 * uint64_t(pages) + 4 > length)
            return false; // the table runs into the end of the data
        if (!ByteLoadLe32(data + 4 + 4 * pages))
            break;
        ++pages;
    }
    if (!pages)
        return false;
    Coord2u first = {0, 0};
    uint32_t firstFormat = GR_FORMATS;
    for (uint32_t k = 0; k < pages; ++k) {
        const uint32_t start = ByteLoadLe32(data + 4 + 4 * k);
        // A page runs up to the start of the next one, or to the end of the data. The exact end
        // matters because a P 8 page's palette is found by counting back from it.
        const uint32_t end = k + 1 < pages ? ByteLoadLe32(data + 8 + 4 * k) : length;
        // Offsets must lie beyond the table and rise strictly, so pages cannot overlap.
        if (start < 4 + 4 * pages || end <= start || end > length)
            return false;
        uint32_t f, count;
        Coord2u d;
        if (!ImgPcxRead(data + start, end - start, &f, &d, &count) || count != 1)
            return false;
        if (k == 0) {
            first = d;
            firstFormat = f;
        } else {
            // Halves the first page's size k times, never below 1: with 16x4 first, page 3 must be
            // 2x1. Shifting a 32-bit value by 32 or more is undefined, hence the test on k.
            Coord2u want = {k < 32 ? first.x >> k : 0, k < 32 ? first.y >> k : 0};
            if (!want.x)
                want.x = 1;
            if (!want.y)
                want.y = 1;
            if (f != firstFormat || d.x != want.x || d.y != want.y)
                return false;
        }
    }
    // Pages beyond the chain of the first page's dims would have no level to go to.
    if (pages > ImgCalcLevelCount(first) || !ImgMemFits(firstFormat, first, 0))
        return false;
    *format = firstFormat;
    *dims = first;
    *levelCount = pages;
    return true;
}

// Expects format, dims and levelCount as ImgDcxRead reported them, but checks the offsets again
// before use. A bad offset ends the loop, leaving the levels from there on unwritten.
void ImgDcxReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    for (uint32_t k = 0; k < levelCount && k < DCX_MAX_PAGES; ++k) {
        if (8 + 4 * uint64_t(k) > length)
            return;
        const uint32_t start = ByteLoadLe32(data + 4 + 4 * k);
        const uint32_t next = k + 1 < levelCount && 12 + 4 * uint64_t(k) <= length
                                  ? ByteLoadLe32(data + 8 + 4 * k)
                                  : length;
        if (start >= next || next > length)
            return;
        Coord2u d = {dims.x >> k, dims.y >> k};
        if (!d.x)
            d.x = 1;
        if (!d.y)
            d.y = 1;
        uint8_t* level[1] = {levels[k]};
        // Each P 8 page writes the same palette array, so the last page's colours remain.
        ImgPcxReadBits(data + start, next - start, format, d, 1, level, palette);
    }
}

// Reserves the page table first and fills in each offset as its page is appended. A false return
// from inside the page loop leaves a partial file in output.
bool ImgDcxWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    if (!levelCount || levelCount > DCX_MAX_PAGES)
        return false;
    // Adds a closing zero entry unless the table is full, matching the scan in ImgDcxRead. Three
    // pages take 16 bytes, so the first page starts at offset 20.
    const uint32_t tableBytes = 4 * levelCount + (levelCount < DCX_MAX_PAGES ? 4 : 0);
    output->SetCount(4 + tableBytes);
    std::memset(output->Ptr(), 0, 4 + tableBytes);
    ByteStoreLe32(output->Ptr(), DCX_MAGIC);
    // Pages are coded into a buffer of their own because ImgPcxWrite replaces the content of its
    // output.
    CArray<uint8_t> page;
    for (uint32_t k = 0; k < levelCount; ++k) {
        Coord2u d = {k < 32 ? dims.x >> k : 0, k < 32 ? dims.y >> k : 0};
        if (!d.x)
            d.x = 1;
        if (!d.y)
            d.y = 1;
        // The current size is where the next page will start, so the offset must be stored before
        // the page is added.
        ByteStoreLe32(output->Ptr() + 4 + 4 * k, output->Count());
        page.SetCount(0);
        const uint8_t* level[1] = {levels[k]};
        if (!ImgPcxWrite(level, palette, format, d, 1, &page))
            return false;
        // Summed in 64 bits, so the limit test cannot wrap around.
        if (uint64_t(output->Count()) + page.Count() >= MAX_ALLOC)
            return false;
        output->AddArray(page.Ptr(), page.Count());
    }
    return true;
}
