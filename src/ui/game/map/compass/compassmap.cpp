/*
 * Keeps the ground under the compass in a ring of DXT1 blocks and turns it, with the rose above,
 * through texture matrices. Update works out the texel window a centre needs, fills just the
 * blocks the held window lacks, builds a new texture from the ring and then sets the disc's
 * texture matrix, which also happens when nothing was filled. Fill takes each block from the
 * mission picture, a world chunk or the fill pattern. Map and mission data are read once, on the
 * first Update, so another map needs another CCompassMap. Placement on screen is separate and goes
 * through SetRect.
 */
#include "ui/game/map/compass/compassmap.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/game/map/compass/compassmarker.h"

#include <cmath>
#include <cstring>

namespace compassmap {

constexpr float RING_UNITS_PER_TEXEL = 96.0f;
constexpr float RING_UNITS = COMPASS_RING_TEXELS * RING_UNITS_PER_TEXEL; // 12288
constexpr int32_t RING_ALIGN = 32;
constexpr unsigned DXT1_BLOCK_BYTES = 8;
constexpr unsigned RING_DISC_SEGMENTS = 64;
const uint8_t RING_WHITE_BLOCK[DXT1_BLOCK_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Remainder in 0..m-1 for negative v too, where % alone would give a negative index: -4 with m =
// 128 gives 124.
int32_t RingMod(int32_t v, int32_t m) {
    const int32_t r = v % m;
    return r < 0 ? r + m : r;
}

bool FillPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// A texel offset that stays far inside int32 whatever the centre; non-finite gives 0.
int32_t RingTexelFloor(float v) {
    if (!std::isfinite(v))
        return 0;
    // Limiting comes before the cast because converting a float outside int32 is undefined. It
    // also leaves room for the RING_ALIGN - 1 that NeededWindow adds.
    return int32_t(std::fmax(std::fmin(std::floor(v), 1.0e9f), -1.0e9f));
}
int32_t RingTexelCeil(float v) {
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::fmax(std::fmin(std::ceil(v), 1.0e9f), -1.0e9f));
}

// Block (bx, by) of DXT1 bits of dims texels.
const uint8_t* DxtBlockOf(const CArray<uint8_t>& bits, Coord2u dims, uint32_t tx, uint32_t ty) {
    const uint32_t across = dims.x / 4;
    // Blocks are stored row by row, and a texel inside a block rounds down to that block. In an 8
    // x 8 picture texel (4, 4) is block 1 * 2 + 1 = 3, at byte 24. A block past the end of bits
    // gives null.
    const size_t at = (size_t(ty / 4) * across + tx / 4) * DXT1_BLOCK_BYTES;
    return at + DXT1_BLOCK_BYTES <= bits.Count() ? bits.Ptr() + at : nullptr;
}

// Whether bits hold every block of a picture of dims texels (whole 4 x 4 blocks only).
bool DxtCovers(const CArray<uint8_t>& bits, Coord2u dims) {
    if (!dims.x || !dims.y || dims.x % 4 || dims.y % 4)
        return false;
    // The product is taken in 64 bits so that huge sides cannot wrap to a small number and pass.
    // An 8 x 8 picture needs 32 bytes.
    return uint64_t(dims.x / 4) * (dims.y / 4) * DXT1_BLOCK_BYTES <= bits.Count();
}

// Rectangles that do not meet give x1 <= x0 or y1 <= y0 here, which TexelsEmpty reports as empty.
void TexelsIntersect(const CompassTexels& a, const CompassTexels& b, CompassTexels* out) {
    *out = CompassTexels{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0,
                         a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1};
}

bool TexelsEmpty(const CompassTexels& r) {
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

int32_t RingClamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// A fan around a centre vertex. The texture coordinates are the plain unit circle, so the matrix
// set in Update alone decides how much ground the rim reaches.
FrameModel* RingBuildDisc(HANDLE material) {
    FrameModelVertex v[RING_DISC_SEGMENTS + 1];
    uint16_t idx[RING_DISC_SEGMENTS * 3];
    v[0] = FrameModelVertex{0, 0, 0, 0, 0};
    for (unsigned i = 0; i < RING_DISC_SEGMENTS; ++i) {
        const float a = 6.2831853f * float(i) / RING_DISC_SEGMENTS;
        const float c = std::cos(a), s = std::sin(a);
        v[i + 1] = FrameModelVertex{COMPASS_DISC_RADIUS * c, COMPASS_DISC_RADIUS * s, 0, c, s};
        idx[i * 3] = 0;
        idx[i * 3 + 1] = uint16_t(i + 1);
        // The last triangle closes the circle by going back to rim vertex 1: for i = 63 it is (0,
        // 64, 1).
        idx[i * 3 + 2] = uint16_t(i + 1 == RING_DISC_SEGMENTS ? 1 : i + 2);
    }
    return CompassListModel(v, RING_DISC_SEGMENTS + 1, idx, RING_DISC_SEGMENTS * 3, material);
}

// Every update lays the disc and the rose out again, mostly where they were: a model is placed
// only when its rect moved.
bool SameRect(const Rect2f& a, const Rect2f& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

} // namespace compassmap

using namespace compassmap;

// On failure blocks is empty and dims is 0 x 0. On success blocks holds the top level only, and
// the loaded image is freed on each way out.
bool CompassLoadDxt1(uint32_t fileId, CArray<uint8_t>* blocks, Coord2u* dims) {
    blocks->SetCount(0);
    *dims = Coord2u{0, 0};
    if (!fileId)
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u size{0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &size, &levels) || !bits)
        return false;
    // Blocks cover whole 4 x 4 texel squares; anything else is not a usable map picture.
    if (!size.x || !size.y || size.x % 4 || size.y % 4 || size.x > 8192 || size.y > 8192) {
        GrImageFree(bits);
        return false;
    }
    uint8_t** converted = nullptr;
    if (format != GR_FORMAT_DXT1) {
        LogMsg(LOG_INFO, "Converting world minimap texture to DXT1.\n");
        // The converted image has one level, since only bits[0] is copied below. The source must
        // live until the blit is done; after that bits names the converted image, so the single
        // free at the end fits both cases.
        converted = GrImageAlloc(GR_FORMAT_DXT1, size, 1, nullptr);
        if (!converted) {
            GrImageFree(bits);
            return false;
        }
        GrImageBlt(converted, nullptr, GR_FORMAT_DXT1, bits, nullptr, format, size, 1, 0);
        GrImageFree(bits);
        bits = converted;
    }
    // The 8192 limit on the sides keeps this at 33554432 bytes or less, so the narrowing to
    // uint32_t loses nothing.
    const size_t bytes = size_t(size.x / 4) * (size.y / 4) * DXT1_BLOCK_BYTES;
    blocks->SetCount(uint32_t(bytes));
    std::memcpy(blocks->Ptr(), bits[0], bytes);
    GrImageFree(bits);
    *dims = size;
    return true;
}

// Returns null when the texture cannot be made. The caller owns the material and must release it,
// as MakeTexture does; the texture handle is given up here.
HANDLE CompassRingMaterial(const uint8_t* bits, Coord2u dims) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreate(GR_FORMAT_DXT1, dims.x, dims.y, 16, bits);
    if (!texture)
        return nullptr;
    HANDLE material = gr.grMaterialCreate(texture, 0, 0xE00, 992, 0);
    gr.grTextureRelease(texture);
    return material;
}

// The disc starts with a solid black material, so it has one before the first Update puts the ring
// on it.
CCompassMap::CCompassMap(const Rect2f& rect) : m_rect(rect) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE black = gr.grTextureCreateSolid(0xFF000000u);
    HANDLE material = black ? gr.grMaterialCreate(black, 0, 0xE00, 992, 0) : nullptr;
    CompassReleaseTexture(&black);
    m_disc = RingBuildDisc(material);
    CompassReleaseMaterial(&material);
    SetRect(rect);
    // The fill pattern: its art as DXT1 when its sides are powers of two, else one white block.
    Coord2u dims{0, 0};
    if (CompassMapServices().loadDxt1(COMPASS_FILL_ART, &m_fill, &dims) && FillPowerOfTwo(dims.x) &&
        FillPowerOfTwo(dims.y) && DxtCovers(m_fill, dims)) {
        m_fillDims = dims;
    } else {
        // A rejected picture may have left blocks behind, so they are dropped before the single 4
        // x 4 block is added. Either way m_fill covers m_fillDims, which FillPattern relies on.
        m_fill.SetCount(0);
        for (uint8_t b : RING_WHITE_BLOCK)
            m_fill.Add(b);
        m_fillDims = Coord2u{4, 4};
    }
}

CCompassMap::~CCompassMap() {
    CompassReleaseModel(&m_disc);
}

void CCompassMap::SetRect(const Rect2f& rect) {
    m_rect = rect;
    // m_placed makes the first call count even when the rect equals the zeros m_placedRect starts
    // with.
    if (m_placed && SameRect(rect, m_placedRect))
        return;
    m_placed = true;
    m_placedRect = rect;
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // The disc is modelled around its own centre, so it moves to the middle of the rect, and the
    // shorter side sets the scale to keep it round. {10, 20, 138, 148} gives centre (74, 84) and
    // scale 128.
    CompassSetWorld(m_disc, CompassXform()
                                .Translate(rect.x0 + w / 2, rect.y0 + h / 2, 0)
                                .Scale(std::fmin(w, h)));
}

void CCompassMap::Draw(uint32_t frameId) {
    CompassDrawModel(frameId, m_disc, 4);
}

CompassTexels CCompassMap::NeededWindow(Coord2f c, const Rect2f& map) {
    const float range = COMPASS_RANGE;
    const int32_t x0 = RingTexelFloor((c.x - map.x0 - range) / RING_UNITS_PER_TEXEL) & ~(RING_ALIGN - 1);
    const int32_t y0 = RingTexelFloor((map.y1 - c.y - range) / RING_UNITS_PER_TEXEL) & ~(RING_ALIGN - 1);
    const int32_t x1 = (RingTexelCeil((c.x - map.x0 + range) / RING_UNITS_PER_TEXEL) + RING_ALIGN - 1) &
                       ~(RING_ALIGN - 1);
    const int32_t y1 = (RingTexelCeil((map.y1 - c.y + range) / RING_UNITS_PER_TEXEL) + RING_ALIGN - 1) &
                       ~(RING_ALIGN - 1);
    return CompassTexels{x0, y0, x1, y1};
}

// Runs once, from Update. Without mission data the image file stays 0 and the mission rectangle
// empty, so Fill uses the pattern everywhere.
void CCompassMap::FirstUpdate() {
    const CompassMapProcs& p = CompassMapServices();
    m_ring.SetCount(COMPASS_RING_BYTES);
    std::memset(m_ring.Ptr(), 0, COMPASS_RING_BYTES);
    float r[4] = {0, 0, 0, 0};
    p.mapRect(r);
    m_mapRect = Rect2f{r[0], r[1], r[2], r[3]};
    const float w = std::round((m_mapRect.x1 - m_mapRect.x0) / RING_UNITS_PER_TEXEL);
    const float h = std::round((m_mapRect.y1 - m_mapRect.y0) / RING_UNITS_PER_TEXEL);
    // A NaN, negative or huge size fails these tests and becomes 0, which puts every texel off the
    // map. A map 24576 units wide gives 256.
    m_mapW = w > 0 && w < 1.0e9f ? int32_t(w) : 0;
    m_mapH = h > 0 && h < 1.0e9f ? int32_t(h) : 0;
    m_world = p.world();
    if (const ConstMissionClientData* m = p.mission()) {
        m_imageFile = m->compassMapFile;
        m_missionRect = CompassMissionRect(*m, p.mapKind());
    }
    m_started = true;
}

// A map texel's place in the ring is its coordinate modulo 128, so blocks still in view stay put
// when the window moves. Texel 200 goes to ring texel 72, block 18. A null block is replaced by
// the constant one.
void CCompassMap::FillBlock(int32_t tx, int32_t ty, const uint8_t* block) {
    const uint32_t bx = uint32_t(RingMod(tx, COMPASS_RING_TEXELS)) / 4;
    const uint32_t by = uint32_t(RingMod(ty, COMPASS_RING_TEXELS)) / 4;
    std::memcpy(m_ring.Ptr() + (by * (COMPASS_RING_TEXELS / 4) + bx) * DXT1_BLOCK_BYTES,
                block ? block : RING_WHITE_BLOCK, DXT1_BLOCK_BYTES);
}

// Null while the ring lacks its full size, which FirstUpdate gives it. A texel outside the current
// window returns whatever block shares its slot.
const uint8_t* CCompassMap::RingBlock(int32_t tx, int32_t ty) const {
    if (m_ring.Count() < COMPASS_RING_BYTES)
        return nullptr;
    const uint32_t bx = uint32_t(RingMod(tx, COMPASS_RING_TEXELS)) / 4;
    const uint32_t by = uint32_t(RingMod(ty, COMPASS_RING_TEXELS)) / 4;
    return m_ring.Ptr() + (by * (COMPASS_RING_TEXELS / 4) + bx) * DXT1_BLOCK_BYTES;
}

const uint8_t* CCompassMap::FillPattern(int32_t tx, int32_t ty) const {
    return DxtBlockOf(m_fill, m_fillDims, uint32_t(RingMod(tx, int32_t(m_fillDims.x))),
                   uint32_t(RingMod(ty, int32_t(m_fillDims.y))));
}

// The first call loads the picture, and m_image remembers success or failure so the file is tried
// only once. The picture repeats over the map: with 8 x 8 texels, texel 72 shows the same block as
// 64. Using chunk slot 0 causes no clash, because with an image file set Fill never calls
// WorldBlock.
const uint8_t* CCompassMap::ImageBlock(int32_t tx, int32_t ty) {
    Chunk& slot = m_chunks[0];
    if (!m_image) {
        Coord2u dims{0, 0};
        // A picture whose blocks do not cover its size cannot be used.
        m_image = CompassMapServices().loadDxt1(m_imageFile, &slot.bits, &dims) &&
                          DxtCovers(slot.bits, dims)
                      ? 1
                      : -1;
        if (m_image > 0)
            m_imageDims = dims;
    }
    if (m_image < 0)
        return FillPattern(tx, ty);
    return DxtBlockOf(slot.bits, m_imageDims, uint32_t(RingMod(tx, int32_t(m_imageDims.x))),
                   uint32_t(RingMod(ty, int32_t(m_imageDims.y))));
}

// A small cache: a window of up to 128 texels touches at most 2 x 2 chunks of 512, which the four
// slots can hold. A failed load keeps its slot with loaded false, so it is not retried for each
// block. The pointer is good until a later call reuses the slot.
CCompassMap::Chunk* CCompassMap::ChunkAt(int32_t cx, int32_t cy) {
    Chunk* oldest = &m_chunks[0];
    for (Chunk& c : m_chunks) {
        if (c.x == cx && c.y == cy)
            return &c;
        // Stamps are set on loading and not on a hit, so the slot loaded longest ago is reused. On
        // a tie the earlier slot wins.
        if (c.stamp < oldest->stamp)
            oldest = &c;
    }
    oldest->x = cx;
    oldest->y = cy;
    oldest->stamp = m_updates;
    oldest->loaded = false;
    oldest->bits.SetCount(0);
    const CompassMapProcs& p = CompassMapServices();
    const uint32_t file = p.chunkFile(m_world, uint32_t(cx), uint32_t(cy));
    Coord2u dims{0, 0};
    oldest->loaded = file && p.loadDxt1(file, &oldest->bits, &dims) &&
                     dims.x == COMPASS_CHUNK_TEXELS && dims.y == COMPASS_CHUNK_TEXELS &&
                     DxtCovers(oldest->bits, dims);
    if (oldest->loaded)
        m_imageDims = dims;
    return oldest;
}

// Moves a map texel to world map pixels by adding the mission rectangle's corner, in 64 bits so
// the sum cannot overflow. With the corner at (1000, 2000), texel (0, 0) lies in chunk (1, 3) at
// (488, 464). Negative pixels are refused before the division, so the -1 of an unused slot never
// matches.
const uint8_t* CCompassMap::WorldBlock(int32_t tx, int32_t ty) {
    const int64_t px = int64_t(tx) + m_missionRect.x0, py = int64_t(ty) + m_missionRect.y0;
    if (px < 0 || py < 0 || px > INT32_MAX || py > INT32_MAX)
        return FillPattern(tx, ty);
    const auto cx = int32_t(px / COMPASS_CHUNK_TEXELS), cy = int32_t(py / COMPASS_CHUNK_TEXELS);
    Chunk* chunk = ChunkAt(cx, cy);
    if (!chunk->loaded)
        return FillPattern(tx, ty);
    return DxtBlockOf(chunk->bits, Coord2u{COMPASS_CHUNK_TEXELS, COMPASS_CHUNK_TEXELS},
                   uint32_t(px % COMPASS_CHUNK_TEXELS), uint32_t(py % COMPASS_CHUNK_TEXELS));
}

// Works in whole blocks, so r must start on multiples of 4; the 32-texel alignment of the windows
// ensures it. A block counts as on the map when its top-left texel is.
void CCompassMap::Fill(const CompassTexels& r) {
    if (TexelsEmpty(r))
        return;
    CompassTexels c{0, 0, 0, 0};
    TexelsIntersect(r, CompassTexels{0, 0, m_mapW, m_mapH}, &c);
    for (int32_t ty = r.y0; ty < r.y1; ty += 4) {
        for (int32_t tx = r.x0; tx < r.x1; tx += 4) {
            const bool onMap = !TexelsEmpty(c) && tx >= c.x0 && tx < c.x1 && ty >= c.y0 && ty < c.y1;
            const uint8_t* block = nullptr;
            if (!onMap)
                block = FillPattern(tx, ty);
            else if (m_imageFile)
                block = ImageBlock(tx, ty);
            else if (m_missionRect.x0 == m_missionRect.x1)
                block = FillPattern(tx, ty);
            else
                block = WorldBlock(tx, ty);
            FillBlock(tx, ty, block);
        }
    }
}

// Uploads the whole ring, even after a narrow strip was filled. If no material can be made, the
// disc keeps the one it had.
void CCompassMap::MakeTexture() {
    HANDLE material =
        CompassMapServices().ringMaterial(m_ring.Ptr(), Coord2u{COMPASS_RING_TEXELS,
                                                               COMPASS_RING_TEXELS});
    if (material && m_disc)
        FrameRendererGet().modelSetMaterial(m_disc, 0, material);
    CompassReleaseMaterial(&material);
}

void CCompassMap::Update(const CompassView& view) {
    if (!m_started)
        FirstUpdate();
    // A centre that is not finite leaves the window, ring and matrix as they were.
    if (!std::isfinite(view.centre.x) || !std::isfinite(view.centre.y))
        return;
    m_rect = view.disc;
    const CompassTexels need = NeededWindow(view.centre, m_mapRect);
    // This is a reference to m_window, so m_window may be assigned only after the strips below are
    // worked out and filled.
    const CompassTexels& held = m_window;
    const bool inside = need.x0 >= held.x0 && need.y0 >= held.y0 && need.x1 <= held.x1 &&
                        need.y1 <= held.y1;
    if (!inside) {
        // Raised before filling, because ChunkAt stamps the chunks it loads with this number.
        ++m_updates;
        // top..bottom and left..right are the part of the needed window already held, clamped so
        // that without overlap they collapse to nothing. Going from x 64..192 to 96..224 with the
        // same rows gives left 96 and right 192, so only columns 192..224 are filled.
        const int32_t top = RingClamp(held.y0 > need.y0 ? held.y0 : need.y0, need.y0, need.y1);
        const int32_t bottom = RingClamp(held.y1 < need.y1 ? held.y1 : need.y1, need.y0, need.y1);
        const int32_t left = RingClamp(held.x0 > need.x0 ? held.x0 : need.x0, need.x0, need.x1);
        const int32_t right = RingClamp(held.x1 < need.x1 ? held.x1 : need.x1, need.x0, need.x1);
        Fill(CompassTexels{need.x0, need.y0, need.x1, top});
        // When no rows are shared, this strip starts at top and, with the one above, covers the
        // whole window. The side strips are then skipped.
        Fill(CompassTexels{need.x0, bottom > top ? bottom : top, need.x1, need.y1});
        if (bottom > top) {
            Fill(CompassTexels{need.x0, top, left, bottom});
            Fill(CompassTexels{right, top, need.x1, bottom});
        }
        m_window = need;
        MakeTexture();
    }
    const Coord2f r = view.rotation;
    // Turns the disc's unit circle by the rotation and moves it to the centre, measured in ring
    // widths. The offsets are not reduced to 0..1 and count on the texture repeating: 12288 units
    // from the left edge gives 1.0, the same column as 0. The second row's signs flip y, as texels
    // run downwards.
    const float rows[12] = {r.y, r.x, 0, (view.centre.x - m_mapRect.x0) / RING_UNITS,
                            r.x, -r.y, 0, (m_mapRect.y1 - view.centre.y) / RING_UNITS,
                            0,   0,    1, 0};
    m_texXform = CompassXform();
    // Scales the incoming coordinates and not the offsets, so the rim lies COMPASS_RANGE from the
    // centre.
    m_texXform.Rows(rows).Scale(COMPASS_RANGE / RING_UNITS);
    CompassSetTexXform(m_disc, 0, m_texXform);
}

// ---- The rose ----

CCompassModel::CCompassModel(const Rect2f& rect) : m_rect(rect) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE textures[3] = {CompassTexture(143016, 16), CompassTexture(143015, 16),
                          CompassTexture(143017, 16)};
    const uint32_t ops[3] = {7, 7, 14};
    const uint32_t flags[3] = {0x980, 0x980, 0x100980};
    // All three textures are needed; if one is missing the quad is built with a null material. The
    // handles are released either way.
    HANDLE material = textures[0] && textures[1] && textures[2]
                          ? gr.grMaterialCreateLayers(3, textures, ops, flags, 992, 15)
                          : nullptr;
    for (HANDLE& t : textures)
        CompassReleaseTexture(&t);
    m_model = CompassQuadModel(Rect2f{0, 0, 1, 1}, Coord2f{-1, 1}, Coord2f{1, -1}, material);
    CompassReleaseMaterial(&material);
    // Maps the quad's -1..1 coordinates to 0..1 with y flipped: (-1, 1) becomes (0, 0) and (1, -1)
    // becomes (1, 1). Slot 1 is set only here, while Update sets slot 0.
    const float fixed[12] = {1, 0, 0, 0.5f, 0, -1, 0, 0.5f, 0, 0, 1, 0};
    CompassSetTexXform(m_model, 1, CompassXform().Rows(fixed).Scale(0.5f));
    SetRect(rect);
    Update(Coord2f{0, 1});
}

CCompassModel::~CCompassModel() {
    CompassReleaseModel(&m_model);
}

void CCompassModel::SetRect(const Rect2f& rect) {
    // m_rect already equals rect when the constructor calls this, so without m_placed the first
    // placement would be skipped.
    if (m_placed && SameRect(rect, m_rect))
        return;
    m_placed = true;
    m_rect = rect;
    // The quad spans 0..1 from its corner, so it moves to the rect's corner. The width scales both
    // axes, which takes the rect as square.
    CompassSetWorld(m_model,
                    CompassXform().Translate(rect.x0, rect.y0, 0).Scale(rect.x1 - rect.x0));
}

void CCompassModel::Update(Coord2f r) {
    // Same mapping as the fixed layer, but turned about the texture's middle (0.5, 0.5). Rotation
    // {0, 1} means no turn; {0.6, 0.8} gives 0.4 and 0.3 in the first row after the scale of 0.5.
    // The vector needs length 1, or the layer changes size too.
    const float rows[12] = {r.y, r.x, 0, 0.5f, r.x, -r.y, 0, 0.5f, 0, 0, 1, 0};
    m_turn = CompassXform();
    m_turn.Rows(rows).Scale(0.5f);
    CompassSetTexXform(m_model, 0, m_turn);
}

void CCompassModel::Draw(uint32_t frameId) {
    CompassDrawModel(frameId, m_model, 5);
}
