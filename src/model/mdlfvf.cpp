/*
 * Builds and converts vertex format words, then uses them to lay out, fill and compare vertices.
 * Offsets after the position come from GrFvfGetVertexSize on the renderer word masked to the bits
 * stored before the field, so the bit order of that word is the byte order of the vertex. The
 * usual path is to build a file word, convert it, and pass the converted word with its stride to
 * MdlFvfInterleave. The area and distance functions are independent of this, and nothing here
 * keeps state between calls.
 */
#include "model/mdlfvf.h"

#include "base/rtl/err.h"
#include "gr/vertex.h"

#include <cmath>
#include <cstring>

uint32_t MdlFvfToGrFvf(uint32_t fileFvf) {
    // Texture bits 4-11 move up to 8-15, tangent bits 12-13 move down to 4-5, the low four stay,
    // and bits from 14 up are dropped. For 0x3037 the parts 0x300, 0x30 and 0x7 join to 0x337.
    return ((fileFvf & 0xFF0) << 4) | ((fileFvf >> 8) & 0x30) | (fileFvf & 0xF);
}

uint32_t MdlFvfBuild(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroup,
                     unsigned texCoordCount, unsigned groupCount, uint32_t* outFileFvf,
                     uint32_t* outVertexSize) {
    ASSERT(texCoordCount <= 8);
    // A count of n becomes n one-bits: 2 sets give 3, shifted to 0x30.
    uint32_t fvf = ((1u << texCoordCount) - 1) << 4 | MDL_FVF_POSITION;
    if (hasNormal)
        fvf |= MDL_FVF_NORMAL;
    if (hasTangent)
        fvf |= MDL_FVF_TANGENT;
    if (hasBitangent)
        fvf |= MDL_FVF_BITANGENT;
    // With one group or none, the field is left out to save four bytes per vertex, unless forced.
    if (forceGroup || groupCount > 1)
        fvf |= MDL_FVF_GROUP;
    // The size function reads renderer bits, so the file word must be converted first.
    const uint32_t size = GrFvfGetVertexSize(MdlFvfToGrFvf(fvf));
    *outFileFvf = fvf;
    *outVertexSize = size;
    return size;
}

static void CopyField(uint8_t* dest, uint32_t stride, uint32_t destOffset, const void* source,
                      uint32_t sourceSize, unsigned count) {
    // Checked before the first write: a field running past the stride would spill into the next
    // vertex.
    ASSERTMSG(destOffset + sourceSize <= stride, "destOffset + sourceSize <= destStride");
    ASSERT(source);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(dest + size_t(i) * stride + destOffset, src + size_t(i) * sourceSize,
                    sourceSize);
}

void MdlFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, unsigned vertexCount,
                      const Coord3f* positions, const Coord3f* normals, const Coord3f* tangents,
                      const Coord3f* bitangents, const Coord2f* const* texCoordStreams,
                      unsigned groupRunCount, const uint32_t* groupRunLengths) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    if (grFvf & GR_FVF_POSITION)
        CopyField(out, stride, 0, positions, 12, vertexCount);
    // Mask 0x3 keeps position and group, so the normal starts at 12, or at 16 when a group is
    // stored.
    if (grFvf & GR_FVF_NORMAL)
        CopyField(out, stride, GrFvfGetVertexSize(grFvf & 0x3), normals, 12, vertexCount);
    const uint32_t texBase = GrFvfGetVertexSize(grFvf & 0xFF);
    // Stops at the first missing set, so sets must be numbered from 0 without gaps.
    for (unsigned i = 0; i < 8 && (grFvf & (0x100u << i)); ++i)
        CopyField(out, stride, texBase + 8 * i, texCoordStreams[i], 8, vertexCount);
    if (grFvf & GR_FVF_TANGENT)
        CopyField(out, stride, GrFvfGetVertexSize(grFvf & 0xF), tangents, 12, vertexCount);
    if (grFvf & GR_FVF_BITANGENT)
        CopyField(out, stride, GrFvfGetVertexSize(grFvf & 0x1F), bitangents, 12, vertexCount);
    if (grFvf & GR_FVF_GROUP) {
        const uint32_t offset = GrFvfGetVertexSize(grFvf & 0x1);
        ASSERTMSG(offset + 4 <= stride, "destOffset + sourceSize <= destStride");
        unsigned index = 0;
        // Runs are cut off at vertexCount. If they end sooner, the remaining vertices keep the
        // group bytes dest already held.
        for (unsigned run = 0; run < groupRunCount && index < vertexCount; ++run) {
            for (uint32_t k = 0; k < groupRunLengths[run] && index < vertexCount; ++k, ++index) {
                ASSERTMSG(index < vertexCount, "index < vertexCount");
                const uint32_t group = run;
                std::memcpy(out + size_t(index) * stride + offset, &group, 4);
            }
        }
    }
}

bool MdlFvfTexCoordsMatch(uint32_t grFvf, uint32_t stride, const void* vertexA,
                          const void* vertexB) {
    ASSERTMSG(GR_FVF_TEXCOORDS(8) & grFvf, "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint8_t* a = static_cast<const uint8_t*>(vertexA);
    const uint8_t* b = static_cast<const uint8_t*>(vertexB);
    // Pairs are read up to the stride itself, so trailing padding would be compared as
    // coordinates.
    for (uint32_t offset = GrFvfGetVertexSize(grFvf & 0xFF); offset + 8 <= stride; offset += 8) {
        float ta[2], tb[2];
        std::memcpy(ta, a + offset, 8);
        std::memcpy(tb, b + offset, 8);
        // Written as a negated <= so that a NaN difference counts as a mismatch.
        if (!(std::fabs(ta[0] - tb[0]) <= 0.00390625f) ||
            !(std::fabs(ta[1] - tb[1]) <= 0.00390625f))
            return false;
    }
    return true;
}

float MdlTriangleArea(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    const float ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
    const float fx = c.x - a.x, fy = c.y - a.y, fz = c.z - a.z;
    const float cx = ey * fz - ez * fy;
    const float cy = ez * fx - ex * fz;
    const float cz = ex * fy - ey * fx;
    const float sq = cx * cx + cy * cy + cz * cz;
    return std::sqrt(sq) * 0.5f;
}

float MdlCalcDefaultDistance(float radius, float top) {
    const float size = 2.0f * radius > top ? 2.0f * radius : top;
    float distance = size * 5.208333492279053f / 0.7673270106315613f;
    // The negated test also turns NaN into 3000. The factor is about 6.79, so a size of 1000 gives
    // about 6788, while sizes under about 442 end up here.
    if (!(distance >= 3000.0f))
        distance = 3000.0f;
    if (distance > 16000.0f)
        distance = 16000.0f;
    return distance;
}
