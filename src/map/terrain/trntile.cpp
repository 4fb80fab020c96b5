// Tile texture files. A tile ships as a plain HTTX image of 256 x 256 DXT3 texels; the first
// time it is used its file is expanded in place into the image with all its levels, followed by
// a container (type 7) holding the low-detail patches (chunk 1, a DDS image) and the average
// colour (chunk 2), and a 12-byte trailer {container offset, 0, 'HTTX'}.
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "map/terrain/trn_local.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t TRN_TILE_RIFF_TYPE = 7;
constexpr uint32_t TRN_TILE_CHUNK_LOW = 1;
constexpr uint32_t TRN_TILE_CHUNK_AVERAGE = 2;
constexpr uint32_t TRN_TILE_TRAILER_BYTES = 12;
constexpr uint32_t TRN_TILE_HIGH_SIDE = 256, TRN_TILE_HIGH_LEVELS = 9;
constexpr uint32_t TRN_TILE_LOW_SIDE = 128, TRN_TILE_LOW_LEVELS = 4;
// The 64 x 64 level of the high-detail image that the patches are cut from.
constexpr uint32_t TRN_TILE_PATCH_LEVEL = 2;

// The low-detail patches: base and overlay quadrant of each corner mask, 4 + k for quadrant k of
// the rotated copy, -1 for no overlay.
constexpr int8_t TRN_TILE_PATCHES[16][2] = {
    {4, 0},  {7, -1}, {1, -1}, {4, -1}, {5, -1}, {2, -1}, {5, 1}, {2, 1},
    {3, -1}, {7, 3},  {6, -1}, {4, 3},  {0, -1}, {0, 7},  {0, 1}, {6, 2},
};

// ---- The default image services: none ----

std::atomic<bool> s_trnTileNoImagesLogged{false};

bool TrnTileNoImages() {
    if (UpcallFirstMiss(&s_trnTileNoImagesLogged))
        LogMissingService("Terrain: no image library installed, tile textures are not read");
    return false;
}
bool TrnTileNullDecode(uint32_t, const void*, uint32_t*, Coord2u*, uint32_t*, CArray<uint8_t>*) {
    return TrnTileNoImages();
}
bool TrnTileNullEncode(const char16_t*, uint32_t, Coord2u, uint32_t, const uint8_t*,
                       CArray<uint8_t>*) {
    return TrnTileNoImages();
}
bool TrnTileNullMips(uint32_t, Coord2u, uint32_t, uint8_t*) {
    return TrnTileNoImages();
}
bool TrnTileNullBlend(uint32_t, Coord2u, uint8_t*, Coord2u, Coord2u, const uint8_t*, Rect2u,
                      uint32_t) {
    return TrnTileNoImages();
}
constexpr TerrainImageServices TRN_TILE_NULL_IMAGES = {.decode = TrnTileNullDecode,
                                                       .encode = TrnTileNullEncode,
                                                       .generateMips = TrnTileNullMips,
                                                       .blend = TrnTileNullBlend};
CUpcall<TerrainImageServices> s_trnTileImages{&TRN_TILE_NULL_IMAGES};

// ---- The default tile files: archive references of the data archive ----

// The archive stream a name refers to; null for any other name.
HFile TrnTileArchiveOpen(const char16_t* name, uint32_t flags) {
    uint8_t stream = 0;
    const uint32_t fileId = name ? ExtractArchiveFileId(name, &stream) : 0;
    return fileId ? FileOpenById(nullptr, fileId, stream, flags, nullptr) : nullptr;
}

bool TrnTileArchiveRead(const char16_t* name, CArray<uint8_t>* data) {
    HFile file = TrnTileArchiveOpen(name, FILE_OPEN_READ);
    if (!file)
        return false;
    uint32_t bytes = 0;
    void* contents = FileLock(file, &bytes);
    if (contents) {
        data->Assign(static_cast<const uint8_t*>(contents), bytes);
        FileUnlock(file, contents);
    }
    HandleClose(file);
    return contents && bytes;
}

bool TrnTileArchiveWrite(const char16_t* name, const uint8_t* data, uint32_t bytes) {
    HFile file = TrnTileArchiveOpen(name, FILE_OPEN_WRITE);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(file);
    return true;
}

constexpr TerrainTileFiles TRN_TILE_ARCHIVE = {.read = TrnTileArchiveRead,
                                               .write = TrnTileArchiveWrite};
std::atomic<const TerrainTileFiles*> s_trnTileFiles{&TRN_TILE_ARCHIVE};

const TerrainImageServices& TrnTileImages() {
    return s_trnTileImages.Get();
}

// "%#08x" of an archive reference, else the name itself.
void TrnTileRefName(const char16_t* name, char* out, unsigned chars) {
    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    if (fileId)
        StrPrintf(out, chars, "%#08x", fileId);
    else
        StrToUtf8(out, name, chars);
}

// ---- Blocks ----

// A DXT3 block turned by 180 degrees: its sixteen alpha values and colour indices reversed.
void TrnTileRotateBlock(const uint8_t in[16], uint8_t out[16]) {
    uint64_t alpha = 0, turned = 0;
    for (uint32_t i = 0; i < 8; ++i)
        alpha |= uint64_t(in[i]) << (8 * i);
    for (uint32_t i = 0; i < 16; ++i)
        turned |= ((alpha >> (4 * i)) & 15) << (4 * (15 - i));
    for (uint32_t i = 0; i < 8; ++i)
        out[i] = uint8_t(turned >> (8 * i));
    std::memcpy(out + 8, in + 8, 4);
    const uint32_t indices = ByteLoadLe32(in + 12);
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < 16; ++i)
        reversed |= ((indices >> (2 * i)) & 3) << (2 * (15 - i));
    ByteStoreLe32(out + 12, reversed);
}

// Each quadrant of a square level turned in place: block (x, y) of a quadrant moves to
// (q - 1 - x, q - 1 - y) within it.
void TrnTileRotateQuadrants(const uint8_t* level, uint32_t sideBlocks, uint8_t* out) {
    const uint32_t q = sideBlocks / 2;
    for (uint32_t y = 0; y < sideBlocks; ++y)
        for (uint32_t x = 0; x < sideBlocks; ++x) {
            const uint32_t qx = x / q * q, qy = y / q * q;
            const uint32_t tx = qx + (q - 1 - (x - qx)), ty = qy + (q - 1 - (y - qy));
            TrnTileRotateBlock(level + 16 * (y * sideBlocks + x),
                               out + 16 * (ty * sideBlocks + tx));
        }
}

uint32_t TrnTileChannel8(uint32_t value, uint32_t bits) {
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

bool TrnTileDecode(uint32_t bytes, const void* data, uint32_t side, uint32_t minLevels,
                   TrnImage* out) {
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    CArray<uint8_t> bits;
    if (!TrnTileImages().decode(bytes, data, &format, &dims, &levels, &bits))
        return false;
    if (format != TRN_FORMAT_DXT3 || dims.x != side || dims.y != side || levels < minLevels)
        return false;
    TrnImageCreate(out, TRN_FORMAT_DXT3, side, minLevels);
    if (bits.Count() < out->bits.Count()) {
        out->Clear();
        return false;
    }
    std::memcpy(out->bits.Ptr(), bits.Ptr(), out->bits.Count());
    return true;
}

enum TrnTileParse { TRN_TILE_LOADED, TRN_TILE_PLAIN, TRN_TILE_BAD };

// An expanded tile file into the tile's two images; a file without the trailer is plain.
TrnTileParse TrnTileParseFile(const uint8_t* p, uint32_t n, TrnTile* tile) {
    if (n < TRN_TILE_TRAILER_BYTES)
        return TRN_TILE_PLAIN;
    const uint8_t* trailer = p + n - TRN_TILE_TRAILER_BYTES;
    if (ByteLoadLe32(trailer + 4) != 0 || ByteLoadLe32(trailer + 8) != TERRAIN_TILE_TRAILER_TAG)
        return TRN_TILE_PLAIN;
    // The container lies between the image and the trailer.
    const uint32_t offset = ByteLoadLe32(trailer);
    const uint32_t end = n - TRN_TILE_TRAILER_BYTES;
    if (!offset || offset >= end || end - offset < RIFF_HEADER_BYTES ||
        RiffGetType(end - offset, p + offset) != TRN_TILE_RIFF_TYPE)
        return TRN_TILE_BAD;
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, end - offset, p + offset);
    if (!riff)
        return TRN_TILE_BAD;
    bool ok = false;
    uint32_t lowBytes = 0, averageBytes = 0;
    const void* low = RiffChunkLock(riff, TRN_TILE_CHUNK_LOW, &lowBytes);
    const void* average = RiffChunkLock(riff, TRN_TILE_CHUNK_AVERAGE, &averageBytes);
    if (low && average && averageBytes == 2 &&
        TrnTileDecode(lowBytes, low, TRN_TILE_LOW_SIDE, TRN_TILE_LOW_LEVELS, &tile->low) &&
        TrnTileDecode(offset, p, TRN_TILE_HIGH_SIDE, TRN_TILE_HIGH_LEVELS, &tile->high)) {
        tile->average = uint16_t(static_cast<const uint8_t*>(average)[0] |
                                 static_cast<const uint8_t*>(average)[1] << 8);
        ok = true;
    }
    if (low)
        RiffChunkUnlock(riff, TRN_TILE_CHUNK_LOW);
    if (average)
        RiffChunkUnlock(riff, TRN_TILE_CHUNK_AVERAGE);
    HandleClose(riff);
    return ok ? TRN_TILE_LOADED : TRN_TILE_BAD;
}

} // namespace

void TerrainSetImageServices(const TerrainImageServices* services) {
    s_trnTileImages.Install(services);
}

void TerrainSetTileFiles(const TerrainTileFiles* files) {
    s_trnTileFiles.store(files ? files : &TRN_TILE_ARCHIVE);
}

void TrnTileMakeSolid(TrnTile* tile) {
    // Opaque white: every alpha 15, colours 0xFFFF and 0, indices 0.
    static const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    TrnImageCreate(&tile->low, TRN_FORMAT_DXT3, TRN_TILE_LOW_SIDE, TRN_TILE_LOW_LEVELS);
    TrnImageCreate(&tile->high, TRN_FORMAT_DXT3, TRN_TILE_HIGH_SIDE, TRN_TILE_HIGH_LEVELS);
    for (TrnImage* image : {&tile->low, &tile->high})
        for (uint32_t at = 0; at + 16 <= image->bits.Count(); at += 16)
            std::memcpy(image->bits.Ptr() + at, white, 16);
    tile->average = 0xFFFF;
}

uint16_t TrnTileAverage(const TrnImage& high) {
    const uint8_t* block = high.bits.Ptr() + TrnImageLevelOffset(high, high.levels - 1);
    const uint32_t c[2] = {ByteLoadLe16(block + 8), ByteLoadLe16(block + 10)};
    uint32_t palette[4][3];
    for (uint32_t k = 0; k < 2; ++k) {
        palette[k][0] = TrnTileChannel8(c[k] >> 11, 5);
        palette[k][1] = TrnTileChannel8((c[k] >> 5) & 63, 6);
        palette[k][2] = TrnTileChannel8(c[k] & 31, 5);
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
        palette[2][ch] = (2 * palette[0][ch] + palette[1][ch] + 1) / 3;
        palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch] + 1) / 3;
    }
    const uint32_t* v = palette[block[12] & 3];
    const uint32_t r = (v[0] - v[0] / 32 + 4) / 8, g = (v[1] - v[1] / 64 + 2) / 4,
                   b = (v[2] - v[2] / 32 + 4) / 8;
    return uint16_t(r << 11 | g << 5 | b);
}

bool TrnTileMakeLow(const TrnImage& high, TrnImage* low) {
    const TerrainImageServices& img = TrnTileImages();
    // The 64 x 64 level and its three smaller levels, and the quadrant-turned copy of them.
    const uint32_t side = TRN_TILE_HIGH_SIDE >> TRN_TILE_PATCH_LEVEL, sideBlocks = side / 4;
    TrnImage plain;
    TrnImageCreate(&plain, TRN_FORMAT_DXT3, side, TRN_TILE_LOW_LEVELS);
    std::memcpy(plain.bits.Ptr(), high.bits.Ptr() + TrnImageLevelOffset(high, TRN_TILE_PATCH_LEVEL),
                plain.bits.Count());
    TrnImage turned;
    TrnImageCreate(&turned, TRN_FORMAT_DXT3, side, TRN_TILE_LOW_LEVELS);
    TrnTileRotateQuadrants(plain.bits.Ptr(), sideBlocks, turned.bits.Ptr());
    if (!img.generateMips(TRN_FORMAT_DXT3, Coord2u{side, side}, turned.levels, turned.bits.Ptr()))
        return false;
    // Compose in ordinary block order: the base quadrant copied, the overlay blended over it.
    TrnImage composed;
    TrnImageCreate(&composed, TRN_FORMAT_DXT3, TRN_TILE_LOW_SIDE, TRN_TILE_LOW_LEVELS);
    for (uint32_t m = 0; m < 16; ++m) {
        const uint32_t base = uint32_t(TRN_TILE_PATCHES[m][0]);
        const TrnImage& from = base >= 4 ? turned : plain;
        const uint32_t k = base & 3;
        for (uint32_t l = 0; l < TRN_TILE_LOW_LEVELS; ++l) {
            const uint32_t q = (sideBlocks / 2) >> l; // blocks of a quadrant and of a patch
            const uint32_t fromRow = sideBlocks >> l, toRow = fromRow * 2;
            const uint8_t* src = from.bits.Ptr() + TrnImageLevelOffset(from, l);
            uint8_t* dst = composed.bits.Ptr() + TrnImageLevelOffset(composed, l);
            for (uint32_t y = 0; y < q; ++y)
                std::memcpy(dst + 16 * ((m / 4 * q + y) * toRow + m % 4 * q),
                            src + 16 * (((k >> 1) * q + y) * fromRow + (k & 1) * q), 16 * q);
        }
    }
    for (uint32_t m = 0; m < 16; ++m) {
        if (TRN_TILE_PATCHES[m][1] < 0)
            continue;
        const uint32_t over = uint32_t(TRN_TILE_PATCHES[m][1]);
        const TrnImage& from = over >= 4 ? turned : plain;
        const uint32_t k = over & 3, half = side / 2;
        const Rect2u rect = {(k & 1) * half, (k >> 1) * half, (k & 1) * half + half,
                             (k >> 1) * half + half};
        if (!img.blend(TRN_FORMAT_DXT3, Coord2u{TRN_TILE_LOW_SIDE, TRN_TILE_LOW_SIDE},
                       composed.bits.Ptr(), Coord2u{m % 4 * half, m / 4 * half},
                       Coord2u{side, side}, from.bits.Ptr(), rect, TRN_TILE_LOW_LEVELS))
            return false;
    }
    // Blocks patch by patch: patch 0's blocks row by row, then patch 1's, up to patch 15.
    TrnImageCreate(low, TRN_FORMAT_DXT3, TRN_TILE_LOW_SIDE, TRN_TILE_LOW_LEVELS);
    for (uint32_t l = 0; l < TRN_TILE_LOW_LEVELS; ++l) {
        const uint32_t q = (sideBlocks / 2) >> l, row = 4 * q;
        const uint8_t* src = composed.bits.Ptr() + TrnImageLevelOffset(composed, l);
        uint8_t* dst = low->bits.Ptr() + TrnImageLevelOffset(*low, l);
        for (uint32_t m = 0; m < 16; ++m)
            for (uint32_t y = 0; y < q; ++y, dst += 16 * q)
                std::memcpy(dst, src + 16 * ((m / 4 * q + y) * row + m % 4 * q), 16 * q);
    }
    return true;
}

bool TerrainExpandTile(uint32_t bytes, const void* data, CArray<uint8_t>* out) {
    out->Clear();
    TrnImage high;
    if (!data || !TrnTileDecode(bytes, data, TRN_TILE_HIGH_SIDE, 1, &high))
        return false;
    // The levels are made again from the first, whatever the source carried.
    TrnImage full;
    TrnImageCreate(&full, TRN_FORMAT_DXT3, TRN_TILE_HIGH_SIDE, TRN_TILE_HIGH_LEVELS);
    std::memcpy(full.bits.Ptr(), high.bits.Ptr(), high.bits.Count());
    const TerrainImageServices& img = TrnTileImages();
    const Coord2u dims = {TRN_TILE_HIGH_SIDE, TRN_TILE_HIGH_SIDE};
    TrnImage low;
    CArray<uint8_t> dds;
    bool ok = img.generateMips(TRN_FORMAT_DXT3, dims, full.levels, full.bits.Ptr()) &&
              img.encode(u"httx", TRN_FORMAT_DXT3, dims, full.levels, full.bits.Ptr(), out) &&
              TrnTileMakeLow(full, &low) &&
              img.encode(u"dds", TRN_FORMAT_DXT3, Coord2u{low.side, low.side}, low.levels,
                         low.bits.Ptr(), &dds);
    HRiff riff = ok ? RiffCreate(TRN_TILE_RIFF_TYPE) : nullptr;
    if (!riff) {
        out->Clear();
        return false;
    }
    const uint32_t offset = out->Count();
    CArray<uint8_t>* chunk = RiffChunkLockWrite(riff, TRN_TILE_CHUNK_LOW);
    chunk->Assign(dds.Ptr(), dds.Count());
    RiffChunkUnlockWrite(riff, TRN_TILE_CHUNK_LOW);
    chunk = RiffChunkLockWrite(riff, TRN_TILE_CHUNK_AVERAGE);
    const uint16_t average = TrnTileAverage(full);
    const uint8_t averageBytes[2] = {uint8_t(average), uint8_t(average >> 8)};
    chunk->Assign(averageBytes, 2);
    RiffChunkUnlockWrite(riff, TRN_TILE_CHUNK_AVERAGE);
    RiffSave(riff, out);
    HandleClose(riff);
    uint8_t trailer[TRN_TILE_TRAILER_BYTES];
    ByteStoreLe32(trailer, offset);
    ByteStoreLe32(trailer + 4, 0);
    ByteStoreLe32(trailer + 8, TERRAIN_TILE_TRAILER_TAG);
    out->AddArray(trailer, TRN_TILE_TRAILER_BYTES);
    return true;
}

bool TrnTileLoad(TrnTile* tile) {
    const TerrainTileFiles* files = s_trnTileFiles.load();
    CArray<uint8_t> data;
    if (!files->read(tile->name, &data))
        return false;
    // A plain tile is expanded and read again once; a file that is still plain then (a store
    // that does not keep what was written) is refused rather than expanded for ever.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        TrnTile loaded;
        const TrnTileParse parsed = TrnTileParseFile(data.Ptr(), data.Count(), &loaded);
        if (parsed == TRN_TILE_LOADED) {
            tile->low.format = loaded.low.format;
            tile->low.side = loaded.low.side;
            tile->low.levels = loaded.low.levels;
            tile->low.bits.Assign(loaded.low.bits.Ptr(), loaded.low.bits.Count());
            tile->high.format = loaded.high.format;
            tile->high.side = loaded.high.side;
            tile->high.levels = loaded.high.levels;
            tile->high.bits.Assign(loaded.high.bits.Ptr(), loaded.high.bits.Count());
            tile->average = loaded.average;
            return true;
        }
        if (parsed == TRN_TILE_BAD || pass)
            return false;
        char ref[128];
        TrnTileRefName(tile->name, ref, sizeof ref);
        LogMsg(LOG_INFO, "Bloating terrain texture: '%s'", ref);
        CArray<uint8_t> expanded;
        if (!TerrainExpandTile(data.Count(), data.Ptr(), &expanded))
            return false;
        if (!files->write(tile->name, expanded.Ptr(), expanded.Count()) ||
            !files->read(tile->name, &data))
            data.Assign(expanded.Ptr(), expanded.Count());
    }
    return false;
}
