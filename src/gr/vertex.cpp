/*
 * Works on vertices whose layout is described by a bit mask, one bit per component, with
 * components packed in bit order. The size function adds up table entries, and the other functions
 * use it for the stride and for the offset of a component. They then step through the vertex
 * bytes, transforming texture coordinates in place or measuring distances to planes.
 */
#include "gr/vertex.h"

#include "base/rtl/err.h"

#include <cstring>

namespace {

// Bytes of each nibble's components, so that a size is four look-ups and three additions.
constexpr uint8_t FVF_SIZE_BITS_0_3[16] = {0, 12, 4, 16, 12, 24, 16, 28,
                                           4, 16, 8, 20, 16, 28, 20, 32};
constexpr uint8_t FVF_SIZE_BITS_4_6[8] = {0, 12, 12, 24, 12, 24, 24, 36};
// Used for both groups of four texture coordinate bits. Index 5 has two bits set, so it gives 16
// bytes.
constexpr uint8_t FVF_SIZE_TEXCOORDS[16] = {0, 8,  8,  16, 8,  16, 16, 24,
                                            8, 16, 16, 24, 16, 24, 24, 32};

// The tables agree with the component widths.
constexpr bool TablesMatchWidths() {
    // The order must follow the mask bits from 0 to 6, as each width is found by its bit number.
    const uint32_t widths[7] = {GR_FVF_POSITION_BYTES,     GR_FVF_GROUP_BYTES,
                                GR_FVF_NORMAL_BYTES,       GR_FVF_DIFFUSE_BYTES,
                                GR_FVF_TANGENT_BYTES,      GR_FVF_BITANGENT_BYTES,
                                GR_FVF_TANGENT_FRAME_BYTES};
    for (unsigned i = 0; i < 16; ++i) {
        uint32_t low = 0, sets = 0;
        for (unsigned b = 0; b < 4; ++b) {
            low += (i >> b & 1) ? widths[b] : 0;
            sets += (i >> b & 1) ? GR_FVF_TEXCOORD_BYTES : 0;
        }
        if (FVF_SIZE_BITS_0_3[i] != low || FVF_SIZE_TEXCOORDS[i] != sets)
            return false;
    }
    for (unsigned i = 0; i < 8; ++i) {
        uint32_t high = 0;
        for (unsigned b = 0; b < 3; ++b)
            high += (i >> b & 1) ? widths[4 + b] : 0;
        if (FVF_SIZE_BITS_4_6[i] != high)
            return false;
    }
    return true;
}
// Changing a component width without its tables stops the build here.
static_assert(TablesMatchWidths());

// Vertex arrays are byte streams; components are read and written without alignment demands.
inline float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}
inline void StoreFloat(uint8_t* p, float f) {
    std::memcpy(p, &f, sizeof f);
}

} // namespace

// For 0x105 (position, normal, one texture coordinate set) the sum is 24 + 0 + 8 + 0 = 32. Bit 7
// is ignored.
uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return uint32_t(FVF_SIZE_BITS_0_3[fvf & 0xF]) + FVF_SIZE_BITS_4_6[(fvf >> 4) & 0x7] +
           FVF_SIZE_TEXCOORDS[(fvf >> 8) & 0xF] + FVF_SIZE_TEXCOORDS[(fvf >> 12) & 0xF];
}

void GrFvfMake(uint32_t withNormal, unsigned texCoordCount, unsigned groupCount, uint32_t* fvf,
               uint32_t* vertexSize) {
    ASSERT(texCoordCount <= GR_FVF_TEXCOORD_SETS);
    uint32_t format = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount);
    if (withNormal)
        format |= GR_FVF_NORMAL;
    // A single group needs no index in the vertex: readers take group 0 when the component is
    // absent.
    if (groupCount > 1)
        format |= GR_FVF_GROUP;
    *fvf = format;
    *vertexSize = GrFvfGetVertexSize(format);
}

void GrFvfTransformTexCoords(void* vertices, unsigned firstVertex, uint32_t fvf, unsigned texCoord,
                             unsigned count, const GrMatrix& matrix) {
    const uint32_t destFvf = fvf;
    ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf),
              "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    const uint32_t kind = matrix.flags;
    // Each pair is treated as the point (u, v, 0, 1), so the third column plays no part.
    const float m00 = matrix.m[0][0], m01 = matrix.m[0][1], m03 = matrix.m[0][3];
    const float m10 = matrix.m[1][0], m11 = matrix.m[1][1], m13 = matrix.m[1][3];
    // Zero flags mean a pure translation; with no offset either, nothing would change.
    if (kind == 0 && m03 == 0 && m13 == 0)
        return;
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    if (!count || !stride)
        return;
    // The mask 0x7F keeps everything stored before the texture coordinates. For 0x305 and set 1
    // this gives 24 + 8 = 32 within a stride of 40.
    const uint32_t offset = GrFvfGetVertexSize(fvf & 0x7F) + GR_FVF_TEXCOORD_BYTES * texCoord;
    uint8_t* p = static_cast<uint8_t*>(vertices) + size_t(firstVertex) * stride + offset;
    for (unsigned i = 0; i < count; ++i, p += stride) {
        // Both values are read before either is written, since each result may need both.
        const float u = LoadFloat(p), v = LoadFloat(p + 4);
        float nu, nv;
        if (kind == 0) {
            nu = u + m03;
            nv = v + m13;
        } else if (kind == GR_MATRIX_SCALE) {
            nu = m00 * u + m03;
            nv = m11 * v + m13;
        } else {
            nu = m00 * u + m01 * v + m03;
            nv = m10 * u + m11 * v + m13;
        }
        StoreFloat(p, nu);
        StoreFloat(p + 4, nv);
    }
}

void GrFvfPlaneDistances(float* out, const void* vertices, uint32_t fvf, unsigned count,
                         const Coord4f* planes) {
    ASSERT(fvf & GR_FVF_POSITION);
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    const uint8_t* p = static_cast<const uint8_t*>(vertices);
    const bool grouped = (fvf & GR_FVF_GROUP) != 0;
    for (unsigned i = 0; i < count; ++i, p += stride) {
        uint32_t group = 0;
        if (grouped)
            std::memcpy(&group, p + GR_FVF_POSITION_BYTES, sizeof group);
        // The index comes straight from the vertex and is not checked, so `planes` must reach the
        // highest group used, or hold one entry when there is no group component.
        const Coord4f& plane = planes[group];
        out[i] = plane.x * LoadFloat(p) + plane.y * LoadFloat(p + 4) + plane.z * LoadFloat(p + 8) +
                 plane.w;
    }
}
