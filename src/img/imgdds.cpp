/*
 * Translates between DDS headers and the engine's format numbers, while the level bytes are copied
 * unchanged. A caller probes with ImgDdsRead, which checks the header and measures how many levels
 * the data holds, then allocates storage and passes the probed values to ImgDdsReadBits or, for a
 * cube map, ImgDdsReadCube. These two take nothing from the header but its size, so they rely on a
 * successful probe. ImgDdsWrite describes a format by the same channel masks that MapPixelFormat
 * searches for when reading.
 */
#include "img/imgdds.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <cstring>

namespace {

constexpr uint32_t DDS_HEADER_BYTES = 128;
constexpr uint32_t DDSD_REQUIRED = 0x1007; // caps, height, width, pixel format
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// The order must follow the format numbers from GR_FORMAT_DXT1 on: the reader adds the index to
// that format and the writer subtracts it.
constexpr char s_codes[8][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

uint32_t U32(const uint8_t* data, uint32_t offset) {
    return ByteLoadLe32(data + offset);
}

// Returns GR_FORMATS when nothing matches. Without a four-character code the search goes by class,
// bit count and masks: 32 bits with red 0xFF0000, green 0xFF00, blue 0xFF and no alpha flag is
// XRGB 8888.
uint32_t MapPixelFormat(const uint8_t* data) {
    const uint32_t flags = U32(data, 80), code = U32(data, 84), bits = U32(data, 88);
    const uint32_t red = U32(data, 92), green = U32(data, 96), blue = U32(data, 100),
                   alpha = U32(data, 104);
    if (flags & DDPF_FOURCC) {
        for (uint32_t i = 0; i < 8; ++i)
            if (std::memcmp(data + 84, s_codes[i], 4) == 0)
                return GR_FORMAT_DXT1 + i;
        return GR_FORMATS;
    }
    (void)code;
    if (flags & DDPF_BUMPDUDV)
        return (bits == 16 && red == 0xFF && green == 0xFF00) ? GR_FORMAT_VU88 : GR_FORMATS;
    ImgChannelMasks want;
    if (flags & (DDPF_ALPHA | DDPF_LUMINANCE)) {
        // The engine's masks run blue, green, red, alpha; luminance uses the red slot, as it does
        // in the header.
        want.mask[0] = want.mask[1] = 0;
        want.mask[2] = (flags & DDPF_ALPHA) ? 0 : red;
    } else {
        want.mask[0] = blue;
        want.mask[1] = green;
        want.mask[2] = red;
    }
    // The alpha field counts only when a flag vouches for it, so a stray value there can't spoil
    // the match of a format without alpha.
    want.mask[3] = (flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? alpha : 0;
    const uint32_t cls = (flags & DDPF_LUMINANCE) ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        if (!(ImgFmtClassify(f) & cls) || ImgFmtGetBitCount(f) != bits)
            continue;
        ImgChannelMasks m;
        ImgFmtGetMasks(f, &m);
        if (std::memcmp(&m, &want, sizeof(m)) == 0)
            return f;
    }
    return GR_FORMATS;
}

// Summed in 64 bits, so that large sides from a header can be compared with the file length
// without wrapping.
uint64_t ChainBytes(uint32_t format, Coord2u dims, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i)
        total += ImgCalcLevelSize64(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, i);
    return total;
}

} // namespace

bool ImgDdsRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount, uint32_t* kind) {
    // Demanding 128 bytes covers the fixed offsets read below, also for a 120-byte header, whose
    // data starts four bytes earlier.
    if (!data || length < DDS_HEADER_BYTES || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    const uint32_t headerSize = U32(data, 4);
    if (headerSize < 124 && headerSize != 120)
        return false;
    const uint32_t flags = U32(data, 8);
    if ((flags & 0x1006) != 0x1006)
        return false;
    if (U32(data, 76) != 32)
        return false;
    const uint32_t pfFlags = U32(data, 80);
    if (bool(pfFlags & DDPF_FOURCC) != (U32(data, 84) != 0))
        return false;
    const uint32_t caps2 = U32(data, 112);
    uint32_t k = DDS_KIND_2D;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        // ImgDdsReadCube copies six chains, so a cube map with a face left out is refused.
        if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES)
            return false;
        k = DDS_KIND_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        k = DDS_KIND_VOLUME;
    }
    const uint32_t f = MapPixelFormat(data);
    if (f == GR_FORMATS)
        return false;
    const Coord2u d = {U32(data, 16), U32(data, 12)};
    if (!d.x || !d.y || !ImgMemFits(f, d, 0))
        return false;
    // A cube map is decoded into six whole chains.
    if (k == DDS_KIND_CUBE && !ImgMemFitsCube(f, d, 0))
        return false;
    uint32_t n = 1;
    if (flags & DDSD_MIPMAPCOUNT) {
        n = U32(data, 28);
        if (!n)
            return false;
    }
    const uint32_t chain = ImgCalcLevelCount(d);
    if (n > chain)
        n = chain;
    // The level data starts after the header; the headers accepted above are 120 bytes (data
    // at 124) or at least 124 bytes, measured as the file states.
    const uint64_t start = uint64_t(headerSize) + 4;
    // Drops the smallest levels until the rest fits. A 16x16 image of 32 bits with room for 1024 +
    // 256 + 64 bytes and 3 spare reports three levels. For a cube map this measures the first
    // chain alone; ImgDdsCubeDataFits tests all six.
    while (n && start + ChainBytes(f, d, n) > length)
        --n;
    if (!n)
        return false;
    *format = f;
    *dims = d;
    *levelCount = n;
    *kind = k;
    return true;
}

void ImgDdsReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette) {
    ASSERT(!palette);
    // The stated size leaves out the four magic bytes: 124 puts the data at 128.
    uint64_t offset = uint64_t(U32(data, 4)) + 4;
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint32_t size = ImgFmtCalcLevelSize(format, dims, i);
        if (offset + size > length)
            break; // the probe has measured the chain; nothing is read past the data
        MemCopy(levels[i], data + offset, size);
        offset += size;
    }
}

bool ImgDdsCubeDataFits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                        uint32_t levelCount) {
    const uint64_t start = uint64_t(U32(data, 4)) + 4;
    return start + 6 * ChainBytes(format, dims, levelCount) <= length;
}

bool ImgDdsReadCube(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* const* faces) {
    // Testing all six chains first means that a short file leaves the faces untouched and the loop
    // needs no checks of its own.
    if (!ImgDdsCubeDataFits(data, length, format, dims, levelCount))
        return false;
    const uint64_t start = uint64_t(U32(data, 4)) + 4;
    uint64_t offset = start;
    for (int f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < levelCount; ++i) {
            const uint32_t size = ImgFmtCalcLevelSize(format, dims, i);
            MemCopy(faces[f][i], data + offset, size);
            offset += size;
        }
    return true;
}

bool ImgDdsWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output) {
    (void)palette;
    // The file written here carries no palette, so paletted formats are refused; output is still
    // untouched at this point.
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED) || !levelCount ||
        !dims.x || !dims.y)
        return false;
    const uint64_t total = DDS_HEADER_BYTES + ChainBytes(format, dims, levelCount);
    if (total >= MAX_ALLOC)
        return false;
    output->SetCount(uint32_t(total));
    uint8_t* p = output->Ptr();
    // Fields not stored below stay zero. The probe needs that for the code at 84, which must be
    // zero without the FourCC flag.
    std::memset(p, 0, DDS_HEADER_BYTES);
    const uint32_t cls = ImgFmtClassify(format);
    const bool compressed = cls & IMG_FMT_COMPRESSED;
    auto put = [&](uint32_t offset, uint32_t v) { ByteStoreLe32(p + offset, v); };
    std::memcpy(p, "DDS ", 4);
    put(4, 124);
    put(8, DDSD_REQUIRED | (compressed ? DDSD_LINEARSIZE : DDSD_PITCH) |
               (levelCount > 1 ? DDSD_MIPMAPCOUNT : 0));
    put(12, dims.y);
    put(16, dims.x);
    // Compressed formats give the bytes of level 0, others those of a row: 8 texels of 24 bits
    // make 24.
    put(20, compressed ? ImgFmtCalcLevelSize(format, dims, 0)
                       : uint32_t(uint64_t(dims.x) * ImgFmtGetBitCount(format) / 8));
    put(28, levelCount > 1 ? levelCount : 0);
    put(76, 32);
    uint32_t pf;
    if (compressed) {
        pf = DDPF_FOURCC;
        std::memcpy(p + 84, s_codes[format - GR_FORMAT_DXT1], 4);
    } else if (format == GR_FORMAT_VU88) {
        pf = DDPF_BUMPDUDV;
    } else if ((cls & IMG_FMT_ALPHA) && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE))) {
        pf = DDPF_ALPHA;
    } else {
        pf = ((cls & IMG_FMT_COLOR) ? DDPF_RGB : 0) |
             ((cls & IMG_FMT_ALPHA) ? DDPF_ALPHAPIXELS : 0) |
             ((cls & IMG_FMT_LUMINANCE) ? DDPF_LUMINANCE : 0);
    }
    put(80, pf);
    if (!compressed) {
        // The reverse of the mapping in MapPixelFormat: slot 2 is red, slot 0 blue.
        ImgChannelMasks m;
        ImgFmtGetMasks(format, &m);
        put(88, ImgFmtGetBitCount(format));
        put(92, m.mask[2]);
        put(96, m.mask[1]);
        put(100, m.mask[0]);
        put(104, m.mask[3]);
    }
    put(108, 0x1000 | (levelCount > 1 ? 0x400008 : 0));
    size_t offset = DDS_HEADER_BYTES;
    // These sizes must add up to what ChainBytes summed, as the array ends exactly there.
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint32_t size = ImgFmtCalcLevelSize(format, dims, i);
        MemCopy(p + offset, levels[i], size);
        offset += size;
    }
    return true;
}
