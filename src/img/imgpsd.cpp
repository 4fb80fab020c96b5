/*
 * Converts 8-bit Photoshop images to and from interleaved pixels, and dumps unpaletted levels as
 * bare bytes. The probe and the decoder share one header check: the probe reports format and
 * dimensions, and the decoder runs the check again and stops if the result differs from what its
 * caller passes. Samples in the file are big-endian planes, one whole channel after another, while
 * a level keeps the bytes of each pixel together with blue first. The writer stores uncompressed
 * planes only, though the reader also takes run-length coded ones.
 */
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <cstring>

namespace {

constexpr uint32_t PSD_COMP_RAW = 0;
constexpr uint32_t PSD_COMP_RLE = 1;

// The caller must have checked that two bytes are there; nothing is tested here. Bytes 0x01 0x2C
// give 300.
uint32_t Be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

// The channel count is the file's own and may exceed four. It is kept as it stands because the row
// table of run-length files covers the unread channels too.
struct PsdInfo {
    uint32_t channels, format;
    Coord2u dims;
};

// Whether the file holds the pixel data its header announces: raw channels in full, or run
// lengths that can fill every row (a two-byte packet repeats a byte at most 129 times). The
// header is not trusted further than the bytes behind it, so nothing is allocated for a short
// file.
bool PixelDataFits(const uint8_t* data, uint32_t length, const PsdInfo& info) {
    // The fixed header takes 26 bytes. Three sections follow, each a four-byte length and that
    // many bytes. The position is 64 bits wide, so a section length near 4 GiB pushes it past the
    // end instead of wrapping back into the file.
    uint64_t pos = 26;
    for (int section = 0; section < 3; ++section) {
        if (pos + 4 > length)
            return false;
        pos += 4 + uint64_t(Be32(data + pos));
    }
    if (pos + 2 > length)
        return false;
    const uint32_t compression = Be16(data + pos);
    pos += 2;
    // At most four channels are decoded, so bytes missing from a fifth or later one do not make
    // the file fail.
    const uint64_t read = info.channels < 4 ? info.channels : 4;
    const uint64_t w = info.dims.x, h = info.dims.y;
    // A run-length row of 300 pixels needs at least (300 + 128) / 129 = 3 packets, so 6 bytes. The
    // table of row lengths adds two bytes for each row of every channel, read or not.
    uint64_t need;
    if (compression == PSD_COMP_RAW)
        need = read * w * h;
    else if (compression == PSD_COMP_RLE)
        need = 2 * uint64_t(info.channels) * h + read * h * 2 * ((w + 128) / 129);
    else
        return false;
    return pos + need <= length;
}

bool Parse(const uint8_t* data, uint32_t length, PsdInfo* info) {
    // The length test must come first: the last header field read below ends at byte 25.
    if (!data || length <= 25 || std::memcmp(data, "8BPS", 4) != 0 || Be16(data + 4) != 1)
        return false;
    if (Be16(data + 22) != 8)
        return false;
    // Mode 1 is greyscale, 2 is indexed and 3 is RGB. An RGB file with more than four channels is
    // still taken as ARGB, its fourth channel serving as alpha.
    const uint32_t channels = Be16(data + 12), mode = Be16(data + 24);
    uint32_t format;
    if (mode == 1)
        format = GR_FORMAT_L8;
    else if (mode == 2 && channels == 1)
        format = GR_FORMAT_P8;
    else if (mode == 3 && channels == 3)
        format = GR_FORMAT_RGB888;
    else if (mode == 3 && channels >= 4)
        format = GR_FORMAT_ARGB8888;
    else
        return false;
    // Greyscale files of more than one channel are refused: the reader's stride would not fit
    // the one-byte pixels.
    if (format == GR_FORMAT_L8 && channels != 1)
        return false;
    info->channels = channels;
    info->format = format;
    // The file stores the height before the width, so the later field becomes x.
    info->dims = {Be32(data + 18), Be32(data + 14)};
    // The decoder allocates the whole chain.
    return info->dims.x && info->dims.y && ImgMemFits(format, info->dims, 0) &&
           PixelDataFits(data, length, *info);
}

} // namespace

// The outputs are written only on success. A Photoshop file yields a single level.
bool ImgPsdRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount) {
    PsdInfo info;
    if (!Parse(data, length, &info))
        return false;
    *format = info.format;
    *dims = info.dims;
    *levelCount = 1;
    return true;
}

// Level 0 must have room for width times height pixels of the given format, since all of it is
// cleared before any decoding. The palette may be null, in which case the colour table is passed
// over. There is no return value: damaged data ends the decoding early and leaves what was written
// so far.
void ImgPsdReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    (void)levelCount;
    PsdInfo info;
    if (!Parse(data, length, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y)
        return; // not the data the probe accepted
    const uint32_t bpp = ImgFmtGetBitCount(format) / 8;
    const uint64_t pixels = uint64_t(dims.x) * dims.y;
    std::memset(levels[0], 0, size_t(pixels) * bpp);
    uint64_t pos = 26;
    // Sections that run past the end leave the image as it stands (zeros).
    auto skip = [&](bool keepPalette) -> bool {
        if (pos + 4 > length)
            return false;
        const uint32_t size = Be32(data + pos);
        pos += 4;
        if (pos + size > length)
            return false;
        if (keepPalette && palette && format == GR_FORMAT_P8) {
            // The colour table holds 256 reds, then 256 greens, then 256 blues. Any other size
            // ends the decoding with the pixels still zero. Entries get full alpha because the
            // table has none.
            if (size != 768)
                return false;
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | uint32_t(data[pos + i]) << 16 |
                             uint32_t(data[pos + 256 + i]) << 8 | data[pos + 512 + i];
        }
        pos += size;
        return true;
    };
    if (!skip(true) || !skip(false) || !skip(false) || pos + 2 > length)
        return;
    const uint32_t compression = Be16(data + pos);
    pos += 2;
    const uint32_t read = info.channels < 4 ? info.channels : 4;
    // Channel c goes to byte 2 - c (red, green, blue) or 3 (alpha) of a 3- or 4-byte pixel.
    auto target = [&](uint32_t c) { return bpp == 1 ? 0u : c < 3 ? 2 - c : 3u; };
    if (compression == PSD_COMP_RAW) {
        // Each plane is spread over the level with a step of one pixel. Planes lie back to back,
        // so the position moves on by exactly one byte per pixel.
        for (uint32_t c = 0; c < read; ++c) {
            if (pos + pixels > length)
                return;
            uint8_t* out = levels[0] + target(c);
            for (uint64_t i = 0; i < pixels; ++i)
                out[i * bpp] = data[pos + i];
            pos += pixels;
        }
        return;
    }
    if (compression != PSD_COMP_RLE)
        return;
    // The row lengths of all channels stand together before the first packed row. With 5 channels
    // and 10 rows the table takes 100 bytes, even though only 4 channels are decoded.
    const uint64_t rows = uint64_t(info.channels) * dims.y;
    const uint64_t table = pos;
    if (table + 2 * rows > length)
        return;
    pos += 2 * rows;
    for (uint32_t c = 0; c < read; ++c) {
        uint8_t* out = levels[0] + target(c);
        for (uint32_t y = 0; y < dims.y; ++y) {
            // Rows are numbered through the channels: row 3 of channel 2 in a 10-row image is
            // table entry 23.
            const uint32_t count = Be16(data + table + 2 * (uint64_t(c) * dims.y + y));
            if (pos + count > length)
                return;
            const uint8_t* p = data + pos;
            uint32_t used = 0, x = 0;
            // Each row must use exactly its byte count and hold no more than its pixels.
            while (used < count) {
                const uint32_t n = p[used++];
                // A head below 128 is followed by one more literal byte than its value. Both
                // limits are tested before copying, so a packet can neither read past its row's
                // bytes nor write into the next row.
                if (n < 128) {
                    if (used + n + 1 > count || x + n + 1 > dims.x)
                        return;
                    for (uint32_t i = 0; i <= n; ++i)
                        out[(uint64_t(y) * dims.x + x++) * bpp] = p[used++];
                } else {
                    // Heads 128 to 255 repeat one byte: 255 gives 2 copies and 128 gives 129.
                    const uint32_t repeat = 257 - n;
                    if (used + 1 > count || x + repeat > dims.x)
                        return;
                    const uint8_t v = p[used++];
                    for (uint32_t i = 0; i < repeat; ++i)
                        out[(uint64_t(y) * dims.x + x++) * bpp] = v;
                }
            }
            // The next row starts where the table says, not where the packets stopped.
            pos += count;
        }
    }
}

// Every refusal comes before the output is resized, so a failed call leaves the array as it was.
// Indexed images need a palette of 256 entries, whose alpha is dropped.
bool ImgPsdWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    if (levelCount != 1 || !dims.x || !dims.y)
        return false;
    uint32_t channels, mode;
    switch (format) {
    case GR_FORMAT_ARGB8888:
        channels = 4;
        mode = 3;
        break;
    case GR_FORMAT_RGB888:
        channels = 3;
        mode = 3;
        break;
    case GR_FORMAT_L8:
        channels = 1;
        mode = 1;
        break;
    case GR_FORMAT_P8:
        if (!palette)
            return false;
        channels = 1;
        mode = 2;
        break;
    default:
        return false;
    }
    const uint32_t mapBytes = format == GR_FORMAT_P8 ? 768 : 0;
    const uint64_t pixels = uint64_t(dims.x) * dims.y;
    // The 40 fixed bytes are the 26-byte header, three section lengths of 4 bytes and the 2-byte
    // compression code. A 2 by 2 RGB image takes 40 + 12 = 52 bytes.
    const uint64_t total = 40 + mapBytes + pixels * channels;
    if (total >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(total));
    uint8_t* p = output->Ptr();
    // The clearing also supplies the reserved header bytes and the zero lengths of the two empty
    // sections, which are not written later.
    std::memset(p, 0, 40 + mapBytes);
    std::memcpy(p, "8BPS", 4);
    PutBe16(p + 4, 1);
    PutBe16(p + 12, channels);
    PutBe32(p + 14, dims.y);
    PutBe32(p + 18, dims.x);
    PutBe16(p + 22, 8);
    PutBe16(p + 24, mode);
    PutBe32(p + 26, mapBytes);
    uint8_t* q = p + 30;
    // Without a colour table the loop ends before its first pass, so a null palette is not touched
    // for the other formats.
    for (uint32_t i = 0; i < 256 && mapBytes; ++i) {
        q[i] = uint8_t(palette[i] >> 16);
        q[256 + i] = uint8_t(palette[i] >> 8);
        q[512 + i] = uint8_t(palette[i]);
    }
    q += mapBytes;
    q += 4 + 4; // empty image resources and layer sections
    PutBe16(q, PSD_COMP_RAW);
    q += 2;
    const uint32_t bpp = channels;
    for (uint32_t c = 0; c < channels; ++c) {
        // Same channel order as in the reader: red comes from byte 2, green from 1, blue from 0
        // and alpha from 3.
        const uint32_t byte = bpp == 1 ? 0 : c < 3 ? 2 - c : 3;
        for (uint64_t i = 0; i < pixels; ++i)
            *q++ = levels[0][i * bpp + byte];
    }
    return true;
}

// Writes no header, so format and dimensions must be known to whoever loads the result. Paletted
// formats are refused because the output would have no place for their colours.
bool ImgRawWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    (void)palette;
    if (levelCount != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    // Bits are multiplied out before the division by 8, so formats of less than a byte per pixel
    // come out right: 4 by 4 pixels at 4 bits make 8 bytes.
    const uint64_t bytes = uint64_t(dims.x) * dims.y * ImgFmtGetBitCount(format) / 8;
    if (bytes >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(bytes));
    MemCopy(output->Ptr(), levels[0], size_t(bytes));
    return true;
}
