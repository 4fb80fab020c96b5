/*
 * Keeps the world map's detail chunks and turns the explored grid into fading for both chunks and
 * satellite picture. A requested chunk gets a table entry and an open file, waits in the load list
 * until its read is done, becomes a model, and then passes through the fade list. The table owns
 * the chunks while both lists hold raw pointers into it, so chunks must leave through Free. Chunk
 * vertices and satellite alpha blocks start from the same 3 x 3 mask and corner weights, which
 * makes the two pictures fade alike. Init must come before Request, and Request and Evict must be
 * given times from the same clock.
 */
#include "ui/game/map/gmmapviewchunks.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texjob.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "game/char/chclinote.h"
#include "const/const.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gmmapviewchunks {

constexpr uint32_t FILE_RAMP = 52024, RAMP_FLAGS = 16;
// The texture copies the decoded picture, which the loader frees itself.
constexpr uint32_t CHUNK_TEXTURE_FLAGS = GR_TEXTURE_NO_MIPS;
constexpr uint32_t DXT3_FORMAT = 17, DXT3_BLOCK_BYTES = 16, UPDATE_TEXTURE_FLAGS = 50;
constexpr uint32_t BLT_PRESERVE_DEST_RGB = 4;
constexpr float EVICT_SECONDS = 10.0f;
// Must describe GmMapShadeVertex exactly: 12 bytes of position plus two texture pairs of 8 bytes
// each make its 28.
constexpr uint32_t SHADE_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);

// Tests one bit; anything outside the grid, or past the words it holds, counts as unexplored. In a
// grid 64 wide, cell (40, 3) is bit 8 of word 3 * 2 + 1 = 7. In a grid 40 wide a row has one whole
// word, so columns 32 to 39 return false instead of reading into the next row.
bool Explored(const GmMapExploredGrid& grid, int64_t x, int64_t y) {
    if (!grid.bits || x < 0 || y < 0 || x >= int64_t(grid.dims.x) || y >= int64_t(grid.dims.y))
        return false;
    const uint64_t perRow = grid.dims.x / 32;
    if (uint64_t(x) / 32 >= perRow)
        return false; // a width that is not a whole number of words
    const uint64_t word = uint64_t(y) * perRow + uint64_t(x) / 32;
    return word < grid.words && (grid.bits[word] >> (x % 32) & 1);
}

// Rounds up, so 12 gives 16 and 16 stays 16. Zero gives 1, and the second loop condition stops the
// shift before it would overflow to 0 and never end.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// The chunk material: the chunk picture, then the ramp read with the explored weight.
HGrMaterial ChunkMaterial(HGrTexture texture, HGrTexture ramp) {
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t stageArgs[2] = {9, 0x202};
    const HGrTexture textures[2] = {texture, ramp};
    const uint32_t colorOp[2] = {0, 0}, alphaOp[2] = {16, 13};
    const uint32_t texFlags[2] = {384, 384};
    const int32_t texArray[2] = {0, 1}, texTransform[2] = {-1, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageArgs, textures, colorOp,
                                  alphaOp, texFlags, texArray, texTransform, 0x3E0, 0);
}

// y0 is the southern edge and y1 the northern one, so y0 is the larger: chunk (2, 1) gives x 1024
// to 1536, y0 1024 and y1 512.
Rect2f ChunkRect(const GmMapChunk& c) {
    const float x = float(c.x) * 512, y = float(c.y) * 512;
    return {x, y + 512, x + 512, y};
}
Coord2u ChunkOrigin(const GmMapChunk& c) {
    return {c.x * GM_MAP_CHUNK_CELLS, c.y * GM_MAP_CHUNK_CELLS};
}

} // namespace gmmapviewchunks
using namespace gmmapviewchunks;

// Coordinates are signed 64-bit so that the neighbours of cell 0 become -1 and are rejected
// instead of wrapping. Bit 4 is the cell itself.
uint32_t GmMapExploredMask(const GmMapExploredGrid& grid, int64_t x, int64_t y) {
    uint32_t mask = 0;
    for (int64_t r = 0; r < 3; ++r)
        for (int64_t c = 0; c < 3; ++c)
            if (Explored(grid, x - 1 + c, y - 1 + r))
                mask |= 1u << (3 * r + c);
    return mask;
}

// Adjacent cells average the same four grid cells at a shared corner, so the fade has no seam
// between cells or between chunks. With just the centre explored (mask 16) each corner gets 0.25.
GmMapCornerWeights GmMapCornerWeightsOf(uint32_t m) {
    auto b = [m](uint32_t k) { return float(m >> k & 1); };
    return {(b(0) + b(1) + b(3) + b(4)) / 4, (b(1) + b(2) + b(4) + b(5)) / 4,
            (b(3) + b(4) + b(6) + b(7)) / 4, (b(4) + b(5) + b(7) + b(8)) / 4};
}

// Writes four vertices and two triangles per cell: 256 cells fill exactly 1024 vertices and 1536
// indices, and the highest index, 1023, fits 16 bits. Neighbours are looked up in the whole grid,
// not just this chunk's cells, which keeps chunk borders smooth.
void GmMapChunkShadingVertices(const Rect2f& rect, const GmMapExploredGrid& grid, Coord2u origin,
                               GmMapShadeVertex vertices[GM_MAP_SHADE_VERTICES],
                               uint16_t indices[GM_MAP_SHADE_INDICES]) {
    const float dx = (rect.x1 - rect.x0) / 16, dy = (rect.y0 - rect.y1) / 16;
    uint32_t n = 0, k = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t j = 0; j < 16; ++j) {
            const GmMapCornerWeights w = GmMapCornerWeightsOf(
                GmMapExploredMask(grid, int64_t(origin.x) + j, int64_t(origin.y) + i));
            const float xa = rect.x0 + float(j) * dx, xb = rect.x0 + float(j + 1) * dx;
            // Map y grows southwards but model y grows upwards, hence the negation.
            const float ya = -(rect.y1 + float(i) * dy), yb = -(rect.y1 + float(i + 1) * dy);
            const float ua = float(j) / 16, ub = float(j + 1) / 16;
            const float va = float(i) / 16, vb = float(i + 1) / 16;
            // The explored weight goes into both coordinates of the second pair, so the ramp is
            // read along its diagonal.
            vertices[n + 0] = {xa, ya, 0, ua, va, w.tl, w.tl};
            vertices[n + 1] = {xb, ya, 0, ub, va, w.tr, w.tr};
            vertices[n + 2] = {xa, yb, 0, ua, vb, w.bl, w.bl};
            vertices[n + 3] = {xb, yb, 0, ub, vb, w.br, w.br};
            // Corners are numbered top left, top right, bottom left, bottom right; both triangles
            // wind the same way.
            const uint16_t order[6] = {0, 3, 2, 0, 1, 3};
            for (uint16_t o : order)
                indices[k++] = uint16_t(n + o);
            n += 4;
        }
    }
}

HANDLE GmMapBuildChunkShadingGeoset(const Rect2f& rect, const GmMapExploredGrid& grid,
                                    Coord2u origin) {
    std::vector<GmMapShadeVertex> vertices(GM_MAP_SHADE_VERTICES);
    std::vector<uint16_t> indices(GM_MAP_SHADE_INDICES);
    GmMapChunkShadingVertices(rect, grid, origin, vertices.data(), indices.data());
    // The geoset copies the blocks: these vectors are gone once it returns.
    return GrGeosetCreate(GM_MAP_SHADE_VERTICES, SHADE_FVF, vertices.data(),
                          GM_MAP_SHADE_INDICES, indices.data(), 0);
}

// Interpolates the corner weights over the block's 4 x 4 pixels and rounds down to 0..15. With
// mask 27 the top left weight is 1 and the top right 0.5, so the top row becomes 15, 13, 11, 9.
uint64_t GmMapExploredBlockAlpha(uint32_t mask) {
    if (!mask)
        return 0;
    const GmMapCornerWeights w = GmMapCornerWeightsOf(mask);
    uint64_t bits = 0;
    for (uint32_t pr = 0; pr < 4; ++pr) {
        const float wr = float(pr) / 4;
        const float left = w.tl * (1 - wr) + w.bl * wr, right = w.tr * (1 - wr) + w.br * wr;
        for (uint32_t pc = 0; pc < 4; ++pc) {
            // Sampling at quarters stops short of the far edge, whose weight belongs to the first
            // pixel of the next block.
            const float value = left + (right - left) * (float(pc) / 4);
            const uint64_t a = uint64_t(std::clamp(std::floor(value * 15), 0.0f, 15.0f));
            bits |= a << (4 * (4 * pr + pc));
        }
    }
    return bits;
}

// Cuts the rectangle at tile boundaries and yields at most one copy per tile. Positions and sizes
// come out as multiples of 4, which GmMapUpdateSatellite relies on when it divides them into
// blocks.
void GmMapSatelliteCopies(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Coord2u tiles,
                          uint32_t s, std::vector<GmMapSatelliteCopy>* copies) {
    copies->clear();
    // Past this test s is at least 4, which the clamp in span needs for its bounds to be in order.
    if (!s || s % GM_MAP_DXT_BLOCK)
        return;
    x0 -= x0 % GM_MAP_DXT_BLOCK;
    y0 -= y0 % GM_MAP_DXT_BLOCK;
    const uint64_t totalX = uint64_t(tiles.x) * s, totalY = uint64_t(tiles.y) * s;
    auto span = [s](uint32_t a0, uint32_t a1, uint64_t tile0, uint64_t total, uint32_t* start,
                    uint32_t* size) {
        const uint64_t begin = std::max<uint64_t>(a0, tile0);
        const uint64_t end = std::min<uint64_t>(a1, tile0 + s);
        if (begin >= end)
            return false;
        // Growing the size to a power of two can push the copy past the picture, so its start
        // moves back. With two tiles of 256, pixels 500 to 512 need 12, become 16, and start at
        // 496.
        uint32_t w = std::clamp(NextPowerOfTwo(uint32_t(end - begin)), GM_MAP_DXT_BLOCK, s);
        uint64_t at = begin;
        if (at + w > total)
            at = total - w;
        *start = uint32_t(at);
        *size = w;
        return true;
    };
    for (uint32_t r = 0; r < tiles.y; ++r) {
        for (uint32_t c = 0; c < tiles.x; ++c) {
            GmMapSatelliteCopy copy = {c, r, 0, 0, 0, 0};
            if (span(x0, x1, uint64_t(c) * s, totalX, &copy.sx, &copy.w) &&
                span(y0, y1, uint64_t(r) * s, totalY, &copy.sy, &copy.h))
                copies->push_back(copy);
        }
    }
}

// The result borrows the character's words, so callers fetch it anew for each operation. Without
// words, Explored returns false for each cell.
GmMapExploredGrid GmMapCurrentExploredGrid() {
    const CharCliMapDims dims = CharCliGetExploredMapDims();
    const uint32_t* bits = CharCliGetExploredMapBits();
    if (!bits)
        return {nullptr, {0, 0}, 0};
    return {bits, {dims.x, dims.y}, uint32_t(uint64_t(dims.x / 32) * dims.y)};
}

void GmMapUpdateSatellite(const HGrTexture* textures, Coord2u tiles, uint32_t s,
                          const Rect2u& texels) {
    const GmMapExploredGrid grid = GmMapCurrentExploredGrid();
    if (!grid.bits)
        return;
    // One grid cell corresponds to one 4 x 4 block, so a picture 4096 pixels wide needs a grid
    // 1024 cells wide.
    if (uint64_t(tiles.x) * s != uint64_t(grid.dims.x) * GM_MAP_DXT_BLOCK) {
        // The grid does not match the picture: shading would land on the wrong blocks.
        LogMsg(LOG_ERROR, "World map: explored grid %u wide does not fit a picture of %u x %u",
               grid.dims.x, tiles.x, s);
        return;
    }
    std::vector<GmMapSatelliteCopy> copies;
    GmMapSatelliteCopies(texels.x0, texels.y0, texels.x1, texels.y1, tiles, s, &copies);
    std::vector<uint8_t> image;
    for (const GmMapSatelliteCopy& copy : copies) {
        const uint32_t bw = copy.w / GM_MAP_DXT_BLOCK, bh = copy.h / GM_MAP_DXT_BLOCK;
        image.assign(size_t(bw) * bh * DXT3_BLOCK_BYTES, 0);
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx) {
                const uint64_t alpha = GmMapExploredBlockAlpha(GmMapExploredMask(
                    grid, copy.sx / GM_MAP_DXT_BLOCK + bx, copy.sy / GM_MAP_DXT_BLOCK + by));
                uint8_t* block = image.data() + (size_t(by) * bw + bx) * DXT3_BLOCK_BYTES;
                // The first 8 bytes of a DXT3 block hold its alpha, lowest byte first. The 8
                // colour bytes stay zero, and the copy flag below keeps the tile's own colours.
                for (uint32_t b = 0; b < 8; ++b)
                    block[b] = uint8_t(alpha >> (8 * b));
            }
        }
        uint8_t* level = image.data();
        HGrTexture t =
            GrTextureCreate(&level, DXT3_FORMAT, {copy.w, copy.h}, 1, UPDATE_TEXTURE_FLAGS);
        HGrTexture tile = textures[size_t(copy.row) * tiles.x + copy.column];
        // Copy positions count from the whole picture, so the tile's origin is subtracted: with
        // tiles of 256, sx 300 in column 1 lands at 44.
        if (t && tile)
            GrTextureCopy(tile, {copy.sx - copy.column * s, copy.sy - copy.row * s}, t,
                          BLT_PRESERVE_DEST_RGB);
        HandleCloseSafe(t);
    }
}

// Drops the previous world's chunks first and puts the material back to untried, so a refusal
// recorded earlier does not block the new world.
void CGmMapChunkCache::Init(uint32_t world, Coord2u chunks) {
    Shutdown();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_RAMP, path);
    m_ramp = GrTextureCreateFromFile(path, RAMP_FLAGS);
    m_world = world;
    m_chunks = chunks;
    m_materialFlags = MATERIAL_UNTRIED;
    m_initialised = true;
}

void CGmMapChunkCache::Shutdown() {
    // Free erases the entry it is given, so the loop takes the first one anew each time instead of
    // iterating.
    while (!m_table.empty())
        Free(m_table.begin()->second.get());
    m_ramp = HandleCloseSafe(m_ramp);
    m_initialised = false;
}

GmMapChunk* CGmMapChunkCache::Find(uint32_t x, uint32_t y) const {
    auto it = m_table.find(Key(x, y));
    return it == m_table.end() ? nullptr : it->second.get();
}

void CGmMapChunkCache::Request(Coord2i first, Coord2u visible, float now) {
    if (!m_initialised)
        return;
    for (uint32_t i = 0; i < visible.y; ++i) {
        for (uint32_t j = 0; j < visible.x; ++j) {
            // Widened before adding, since first may be negative and j is unsigned.
            const int64_t x = int64_t(first.x) + j, y = int64_t(first.y) + i;
            if (x < 0 || y < 0 || x >= int64_t(m_chunks.x) || y >= int64_t(m_chunks.y))
                continue;
            if (GmMapChunk* c = Find(uint32_t(x), uint32_t(y))) {
                // Renewing the time is what keeps a visible chunk from being evicted.
                c->lastUsed = now;
                continue;
            }
            if (m_materialFlags == MATERIAL_FAILED)
                continue;
            auto chunk = std::make_unique<GmMapChunk>();
            chunk->x = uint32_t(x);
            chunk->y = uint32_t(y);
            chunk->lastUsed = now;
            // A chunk without a file, or whose file does not open, still gets its table entry, so
            // the lookup and open are not repeated on each request while it stays in view.
            if (const uint32_t file = ConstWorldMapGetChunkFile(m_world, chunk->x, chunk->y)) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(file, path);
                uint32_t error = 0;
                chunk->file = FileOpen(path, FILE_OPEN_READ, &error);
                if (chunk->file)
                    m_load.push_back(chunk.get());
            }
            // The chunk object does not move when its owning pointer does or when the table
            // rehashes, so the pointer already in m_load stays valid.
            m_table.emplace(Key(chunk->x, chunk->y), std::move(chunk));
        }
    }
}

// False means the chunk must stay in the load list; true means the attempt is over, even if no
// model came of it. Callers must therefore check chunk->model.
bool CGmMapChunkCache::LoadChunk(GmMapChunk* chunk) {
    if (m_materialFlags == MATERIAL_FAILED || !chunk->file || !FileIsReadDone(chunk->file))
        return false;
    uint32_t bytes = 0;
    void* data = FileLock(chunk->file, &bytes);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {0, 0};
    const bool decoded =
        data && GrImageDecode(bytes, data, &bits, nullptr, &format, &dims, &levels) != 0;
    if (decoded) {
        HGrTexture texture = GrTextureCreate(bits, format, dims, levels, CHUNK_TEXTURE_FLAGS);
        HGrMaterial material = texture ? ChunkMaterial(texture, m_ramp) : nullptr;
        // The device is asked once per Init, with the first material built. A refusal leaves this
        // chunk without a model, makes later calls return at the top, and stops Request from
        // adding chunks.
        if (material && m_materialFlags == MATERIAL_UNTRIED) {
            if (GrDeviceValidateMaterial(nullptr, material)) {
                m_materialFlags = MATERIAL_GOOD;
            } else {
                LogMsg(LOG_ERROR, "World map: the device cannot draw detail chunks");
                m_materialFlags = MATERIAL_FAILED;
                material = HandleCloseSafe(material);
            }
        }
        if (material) {
            HANDLE geoset = GmMapBuildChunkShadingGeoset(ChunkRect(*chunk),
                                                         GmMapCurrentExploredGrid(),
                                                         ChunkOrigin(*chunk));
            if (geoset) {
                chunk->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
                if (chunk->model) {
                    // The vertices already carry map positions, so the model needs no placement of
                    // its own.
                    GrTransformIdentity(GR_TRANSFORM_WORLD);
                    GrModelSetWorldTransform(chunk->model, 0);
                }
            }
            HandleCloseSafe(geoset);
        }
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
        GrImageFree(bits);
    }
    if (data)
        FileUnlock(chunk->file, data);
    if (!decoded) {
        LogMsg(LOG_INFO, "World map: detail chunk %u,%u cannot be decoded", chunk->x,
               chunk->y);
        chunk->file = HandleCloseSafe(chunk->file);
    }
    return true;
}

// Building stops after one finished chunk to bound the work per call; unread chunks are passed
// over, so a slow file does not hold up those behind it.
void CGmMapChunkCache::Update(float seconds) {
    for (auto it = m_load.begin(); it != m_load.end(); ++it) {
        GmMapChunk* chunk = *it;
        if (!LoadChunk(chunk))
            continue;
        // Erasing invalidates the iterator, so the chunk pointer was taken beforehand and the loop
        // ends with the break.
        m_load.erase(it);
        if (chunk->model)
            m_fade.push_back(chunk);
        break;
    }
    // A chunk added above already loses this call's seconds. From 0.25 with steps of 0.1, it
    // leaves the list on the third call, with fade slightly below zero.
    for (auto it = m_fade.begin(); it != m_fade.end();) {
        (*it)->fade -= seconds;
        it = (*it)->fade <= 0 ? m_fade.erase(it) : std::next(it);
    }
}

void CGmMapChunkCache::Evict(float now) {
    // Collected first because Free erases from the table, which would break the iteration.
    std::vector<GmMapChunk*> old;
    for (const auto& [key, chunk] : m_table)
        if (now - chunk->lastUsed >= EVICT_SECONDS)
            old.push_back(chunk.get());
    for (GmMapChunk* chunk : old)
        Free(chunk);
}

// Chunks without a model are skipped, since LoadChunk reads the current grid when it builds them.
// Masks reach one cell outwards, so a newly explored cell on a chunk's edge also changes the chunk
// next to it, and the range has to include both.
void CGmMapChunkCache::RefreshShading(const Rect2u& range) {
    const GmMapExploredGrid grid = GmMapCurrentExploredGrid();
    for (const auto& [key, chunk] : m_table) {
        if (!chunk->model || chunk->x < range.x0 || chunk->x >= range.x1 ||
            chunk->y < range.y0 || chunk->y >= range.y1)
            continue;
        // If no geoset can be built, the model keeps its previous shading.
        if (HANDLE geoset =
                GmMapBuildChunkShadingGeoset(ChunkRect(*chunk), grid, ChunkOrigin(*chunk))) {
            GrModelSetGeoset(chunk->model, 0, geoset);
            HandleClose(geoset);
        }
    }
}

// Both lists must drop the pointer before the table entry goes, because erasing it destroys the
// chunk. The caller's pointer is dead afterwards.
void CGmMapChunkCache::Free(GmMapChunk* chunk) {
    m_load.remove(chunk);
    m_fade.remove(chunk);
    HandleCloseSafe(chunk->file);
    HandleCloseSafe(chunk->model);
    m_table.erase(Key(chunk->x, chunk->y));
}
