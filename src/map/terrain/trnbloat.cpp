/*
 * Expands the stripped form of a map's terrain data into the bloated form, and computes the vertex
 * brightness that the stripped form leaves out. TerrainBloat runs eleven stages in a fixed order
 * over one shared state, whose cursor moves through the input while records are appended to the
 * output. The header stage sets the dimensions that later stages size their reads by, and the
 * intensity stage reads back the heights an earlier stage put in the output. The first stage to
 * fail ends the run.
 */
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/terrain.h"
#include "map/terrain/trncodec.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct V3 {
    float x, y, z;
};

// The cross product of the edges p1-p2 and p1-p0, so the order of the points decides which way it
// faces. Points on one line give the zero vector instead of a division by zero.
V3 Normal(V3 p0, V3 p1, V3 p2) {
    const V3 a{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const V3 b{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    V3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    const float inv = len2 > 0 ? 1.0f / std::sqrt(len2) : 0;
    return V3{n.x * inv, n.y * inv, n.z * inv};
}

} // namespace

uint8_t TerrainVertexIntensity(float hc, float hu, float hl, float hr, float hd,
                               const float lightDir[3]) {
    const V3 u{0, -96, hu}, l{-96, 0, hl}, r{96, 0, hr}, d{0, 96, hd}, c{0, 0, hc};
    // The four triangles around the centre are wound alike, so flat ground gives (0, 0, 1) for
    // each and their sum points up.
    const V3 n1 = Normal(u, c, l), n2 = Normal(u, r, c), n3 = Normal(l, c, d), n4 = Normal(c, r, d);
    V3 n{n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z};
    const float inv = MathRecipSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = V3{n.x * inv, n.y * inv, n.z * inv};
    // The y term is left out: the light is taken to lie in the x-z plane, as StageIntensity builds
    // it.
    float dot = n.z * lightDir[2] + n.x * lightDir[0];
    // Heights from outside data may be NaN: such a vertex is dark, not undefined.
    dot = dot > 0 ? (dot > 1 ? 1 : dot) : 0;
    // The fourth power lifts the middle tones: a dot of 0.5 gives s = 0.0625 and an intensity of
    // 239, not 128.
    float s = (1 - dot) * (1 - dot);
    s = s * s;
    return uint8_t(std::lround(255.0f * (1 - s)));
}

void TerrainComputeIntensity(TerrainDims dims, const float lightDir[3], const float* h,
                             uint8_t* out) {
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const float hc = h[size_t(y) * dims.x + x];
            // A neighbour past the edge of the grid takes the centre's own height, so the ground
            // counts as level on that side.
            const float hu = y > 0 ? h[size_t(y - 1) * dims.x + x] : hc;
            const float hl = x > 0 ? h[size_t(y) * dims.x + x - 1] : hc;
            const float hr = x + 1 < dims.x ? h[size_t(y) * dims.x + x + 1] : hc;
            const float hd = y + 1 < dims.y ? h[size_t(y + 1) * dims.x + x] : hc;
            out[size_t(y) * dims.x + x] = TerrainVertexIntensity(hc, hu, hl, hr, hd, lightDir);
        }
}

namespace {

struct Bloat {
    const uint8_t* p;
    const uint8_t* end;
    CArray<uint8_t>* out;
    TerrainRect rect;
    TerrainDims dims{};
    float elevation = 0;
    // Where the decoded heights start in out. It is an offset, not a pointer, because out keeps
    // growing after they are written.
    uint32_t heightsAt = 0;
};

bool Strip(Bloat* b, uint32_t tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, &b->p, b->end, tag, nullptr);
}

// Writes the tag with a length of 0 and returns the place that End needs to patch the real length
// in, once the payload is written.
uint32_t Begin(Bloat* b, uint32_t tag) {
    uint32_t at;
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, 0, &at, b->out);
    return at;
}

void End(Bloat* b, uint32_t at) {
    MsChunkPatchLength(MAP_STAGE_BLOATED, at, b->out);
}

bool StageHead(Bloat* b) {
    uint32_t signature, version;
    if (!MsReadU32(&b->p, b->end, &signature) || !MsReadU32(&b->p, b->end, &version) ||
        signature != TERRAIN_SIGNATURE || version != TERRAIN_VERSION)
        return false;
    MsWriteU32(b->out, TERRAIN_SIGNATURE);
    MsWriteU32(b->out, TERRAIN_VERSION);
    return true;
}

bool StageHeader(Bloat* b) {
    if (!Strip(b, TERRAIN_TAG_HEADER) || b->end - b->p < 9)
        return false;
    const uint8_t* h = b->p;
    b->p += 9;
    // The two top bits of the first byte must be 10; its lower six bits are a value of their own,
    // used below.
    if ((h[0] & 0xC0) != 0x80 || h[1] != 96)
        return false;
    // The bytes hold chunk counts less one, y before x: h[3] = 3 gives 128 across. The largest
    // bytes would give 8192 x 8192, which the area limit below refuses.
    b->dims = TerrainDims{(uint32_t(h[3]) + 1) * 32, (uint32_t(h[2]) + 1) * 32};
    const float width = b->rect.x1 - b->rect.x0, height = b->rect.y1 - b->rect.y0;
    if (float(b->dims.x) * XY_DIST != width || float(b->dims.y) * XY_DIST != height ||
        uint64_t(b->dims.x) * b->dims.y > 16777216u)
        return false;
    // An angle in radians, as StageIntensity feeds it to cos and sin: a byte of 127 gives about
    // 0.785.
    b->elevation = float(double(h[4]) * 282.74334716796875 / 45720.0);
    const uint32_t at = Begin(b, TERRAIN_TAG_HEADER);
    MsWriteU32(b->out, b->dims.x);
    MsWriteU32(b->out, b->dims.y);
    MsWriteF32(b->out, float(h[0] & 0x3F) * 3072.0f);
    MsWriteF32(b->out, b->elevation);
    MsWriteU16(b->out, uint16_t(h[5] | h[6] << 8));
    MsWriteF32(b->out, 2.0f * h[7] / 255.0f);
    MsWriteF32(b->out, 2.0f * h[8] / 255.0f);
    End(b, at);
    return true;
}

bool StageHeights(Bloat* b) {
    if (!Strip(b, TERRAIN_TAG_HEIGHTS))
        return false;
    const uint32_t at = Begin(b, TERRAIN_TAG_HEIGHTS);
    // Taken after Begin, so it points past the tag and length at the first height.
    b->heightsAt = b->out->Count();
    if (!TerrainDecodeHeights(TrnDims{b->dims.x, b->dims.y}, &b->p, b->end, b->out))
        return false;
    End(b, at);
    return true;
}

bool StageCopy(Bloat* b, uint32_t tag, uint32_t bytes) {
    if (!Strip(b, tag) || uint32_t(b->end - b->p) < bytes)
        return false;
    const uint32_t at = Begin(b, tag);
    b->out->AddArray(b->p, bytes);
    b->p += bytes;
    End(b, at);
    return true;
}

bool StageList(Bloat* b, uint32_t tag) {
    if (!Strip(b, tag) || b->p >= b->end)
        return false;
    // A count of zero is a lone byte with no width after it, and no record is written for it.
    if (*b->p == 0) {
        ++b->p;
        return true;
    }
    CTrnBitReader r(b->p, uint32_t(b->end - b->p));
    const uint32_t n = r.Read(8);
    const uint32_t w = r.Read(3);
    // The 8-bit count, 3-bit width and n values are rounded up to whole bytes: 5 values of 4 bits
    // take 31 bits, so 4 bytes.
    if (w == 0 || (11 + n * w + 7) / 8 > uint32_t(b->end - b->p))
        return false;
    const uint32_t at = Begin(b, tag);
    MsWriteU8(b->out, uint8_t(n));
    for (uint32_t i = 0; i < n; ++i)
        MsWriteU8(b->out, uint8_t(r.Read(w)));
    End(b, at);
    b->p += (11 + n * w + 7) / 8;
    return true;
}

// Takes nothing from the input. Slopes cross chunk borders, so the heights are first put in rows
// over the whole map: with 64 across, row 1 of chunk (1, 0) starts at height 1056 of the source
// and goes to grid index 96.
bool StageIntensity(Bloat* b) {
    const TerrainDims d = b->dims;
    // The decoded heights in chunk order, laid out as one row-major grid.
    std::vector<float> grid(size_t(d.x) * d.y);
    const uint8_t* src = b->out->Ptr() + b->heightsAt;
    size_t at = 0;
    for (uint32_t cy = 0; cy < d.y / 32; ++cy)
        for (uint32_t cx = 0; cx < d.x / 32; ++cx)
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x, at += 4)
                    std::memcpy(&grid[size_t(32 * cy + y) * d.x + 32 * cx + x], src + at, 4);
    std::vector<uint8_t> intensity(grid.size());
    const float light[3] = {std::cos(b->elevation), 0, std::sin(b->elevation)};
    TerrainComputeIntensity(d, light, grid.data(), intensity.data());
    // Begin may move the storage of out, so src must not be used from here on.
    const uint32_t rec = Begin(b, TERRAIN_TAG_INTENSITY);
    for (uint32_t cy = 0; cy < d.y / 32; ++cy)
        for (uint32_t cx = 0; cx < d.x / 32; ++cx)
            for (uint32_t y = 0; y < 32; ++y)
                b->out->AddArray(&intensity[size_t(32 * cy + y) * d.x + 32 * cx], 32);
    End(b, rec);
    return true;
}

bool StageShadows(Bloat* b) {
    uint8_t tag;
    if (!MsReadU8(&b->p, b->end, &tag))
        return false;
    const uint32_t chunks = (b->dims.x / 32) * (b->dims.y / 32);
    const uint32_t at = Begin(b, TERRAIN_TAG_SHADOWS);
    if (tag != TERRAIN_TAG_SHADOWS) {
        // Without shadow data the record is still written, with a zero length and 128 zero bytes
        // for each chunk.
        for (uint32_t c = 0; c < chunks; ++c) {
            MsWriteU32(b->out, 0);
            std::memset(b->out->Extend(128), 0, 128);
        }
    } else {
        for (uint32_t c = 0; c < chunks; ++c) {
            uint32_t bytes;
            // The length is compared with the remaining bytes before it is subtracted from them,
            // so neither that subtraction nor bytes + 128 below can wrap.
            if (!MsReadU32(&b->p, b->end, &bytes) || uint32_t(b->end - b->p) < bytes ||
                uint32_t(b->end - b->p) - bytes < 128)
                return false;
            MsWriteU32(b->out, bytes);
            b->out->AddArray(b->p, bytes + 128);
            b->p += bytes + 128;
        }
    }
    End(b, at);
    return true;
}

bool StageShading(Bloat* b) {
    // This record is optional, so its tag is only peeked at and stays for the next stage. Stage 6
    // uses the same tag; position alone tells the two apart.
    if (b->p >= b->end || *b->p != TERRAIN_TAG_VARIATIONS)
        return true;
    return StageCopy(b, TERRAIN_TAG_VARIATIONS, 17);
}

bool StageEnd(Bloat* b) {
    if (!Strip(b, TERRAIN_TAG_END))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TERRAIN_TAG_END, 0, nullptr, b->out);
    return true;
}

} // namespace

// On false, out still holds what the stages before the failure wrote, so its contents are not a
// usable result.
bool TerrainBloat(const TerrainRect& mapRect, uint32_t bytes, const void* data,
                  CMsProgress* progress, CArray<uint8_t>* out) {
    ASSERTMSG(out, "buffer");
    if (!data)
        return false;
    Bloat b{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes, out,
            mapRect};
    const float costs[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};
    for (uint32_t stage = 0; stage < 11; ++stage) {
        if (progress)
            progress->PushTask(costs[stage]);
        bool ok;
        switch (stage) {
        case 0:
            ok = StageHead(&b);
            break;
        case 1:
            ok = StageHeader(&b);
            break;
        case 2:
            ok = StageHeights(&b);
            break;
        case 3:
            // The dimensions are read when this case runs, after stage 1 has set them; before that
            // they are zero.
            ok = StageCopy(&b, TERRAIN_TAG_TILE_IDS, b.dims.x * b.dims.y);
            break;
        case 4:
            ok = StageList(&b, TERRAIN_TAG_TILE_TYPES);
            break;
        case 5:
            ok = StageList(&b, TERRAIN_TAG_SURFACES);
            break;
        case 6:
            ok = StageCopy(&b, TERRAIN_TAG_VARIATIONS, b.dims.x * b.dims.y / 4);
            break;
        case 7:
            ok = StageIntensity(&b);
            break;
        case 8:
            ok = StageShadows(&b);
            break;
        case 9:
            ok = StageShading(&b);
            break;
        default:
            ok = StageEnd(&b);
            break;
        }
        if (!ok)
            return false;
        if (progress)
            progress->PopTask();
    }
    return true;
}
