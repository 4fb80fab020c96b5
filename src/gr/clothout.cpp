/*
 * Turns a cloth's simulated state into vertices and indices for one draw. OutputVertices blends
 * the last two steps, carries the result from the anchor to the transform being drawn, puts locked
 * vertices straight on their slots and collects positions and normals in scratch arrays. A writer
 * found by texture count and side then interleaves these with the texture coordinates, so
 * IGrClothInstall has to run before the first draw.
 */
#include "gr/cloth_local.h"

#include "gr/convreg.h"
#include "gr/effectmath.h"
#include "gr/vertex.h"

#include "base/rtl/err.h"

#include <cstring>

using namespace fx;

namespace {

using WriterProc = void (*)(void* dest, const Coord3f* positions, const Coord3f* normals,
                            const float* texCoords, uint32_t count);

// Position, normal (negated on the back side), then the vertex's texture-coordinate pairs.
template <uint32_t TEX, bool BACK>
void Write(void* dest, const Coord3f* positions, const Coord3f* normals, const float* texCoords,
           uint32_t count) {
    // A vertex takes 6 + 2 * TEX floats, so 8 for one texture set. The size of m_fvf has to match
    // this stride, since it decides where the back side starts.
    auto* out = static_cast<float*>(dest);
    for (uint32_t i = 0; i < count; ++i) {
        const Coord3f& p = positions[i];
        const Coord3f n = BACK ? Mul(normals[i], -1) : normals[i];
        const float head[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        std::memcpy(out, head, sizeof head);
        std::memcpy(out + 6, texCoords + size_t(i) * 2 * TEX, sizeof(float) * 2 * TEX);
        out += 6 + 2 * TEX;
    }
}

WriterProc FindWriter(uint32_t texCount, uint32_t backSide) {
    const CConvReg* reg = ConvFind(CONV_REG_CLOTH, ConvKey{{texCount, backSide, 0}});
    return reg ? reinterpret_cast<WriterProc>(reg->m_proc) : nullptr;
}

// Scratch arrays shared by every cloth; output runs one object at a time.
struct Scratch {
    CArray<Coord3f> positions{256}, normals{256};
};
Scratch& S() {
    static Scratch s_scratch;
    return s_scratch;
}

Coord3f Lerp(const Coord3f& a, const Coord3f& b, float t) {
    return Add(a, Mul(Sub(b, a), t));
}

} // namespace

void IGrClothInstall() {
#define QV_CLOTH_WRITER(tex, back)                                                                 \
    static const CConvReg s_writer##tex##back(CONV_REG_CLOTH, ConvKey{{tex, back, 0}},             \
                                              reinterpret_cast<ConvProc>(Write<tex, back != 0>))
    // Function-local statics are built on the first call only, so calling this again registers
    // nothing twice.
    QV_CLOTH_WRITER(1, 0);
    QV_CLOTH_WRITER(2, 0);
    QV_CLOTH_WRITER(3, 0);
    QV_CLOTH_WRITER(4, 0);
    QV_CLOTH_WRITER(1, 1);
    QV_CLOTH_WRITER(2, 1);
    QV_CLOTH_WRITER(3, 1);
    QV_CLOTH_WRITER(4, 1);
#undef QV_CLOTH_WRITER
}

void CIGrCloth::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                               uint32_t indexCount, uint16_t* destIndices,
                               const GrMatrix* transforms, const GrMatrix*, bool* transformed,
                               void*) {
    const IGrClothLevel& l = m_cps[m_lodLevel];
    ASSERTMSG(destFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERTMSG(indexCount == l.ib.Count(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERTMSG(vertexCount == GetVertexCount(), "vertexCount");
    *transformed = true;
    const uint32_t verts = l.count;
    ASSERTMSG(verts <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERTMSG(verts == m_normals.Count() && verts == m_normalsPrev.Count(),
              "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    // Weight of the newer step: with 0.0133 in the accumulator b is 1 - 0.4 = 0.6, and with 0 the
    // newest step shows unblended.
    const float b = 1 - m_accumulator / GR_CLOTH_STEP;
    GrMatrix blend;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            blend.m[r][c] = m_anchorPrev.m[r][c] + b * (m_anchor.m[r][c] - m_anchorPrev.m[r][c]);
    blend.flags = m_anchorPrev.flags | m_anchor.flags;
    // Undoing the blended anchor and applying transforms[0] makes the simulated points follow the
    // model as it is drawn now, not as it stood at the last step.
    blend.Invert();
    GrMatrix m;
    m.Multiply(transforms[0], blend);

    Scratch& s = S();
    // The arrays only grow and may be longer than this cloth needs, so the loops below run to
    // verts, not to Count().
    if (s.positions.Count() < verts) {
        s.positions.SetCount(verts);
        s.normals.SetCount(verts);
    }
    const uint32_t locked = m_numLockedVerts < verts ? m_numLockedVerts : verts;
    ASSERTMSG(m_vertGroups.Count() >= locked, "m_vertGroups.Count() >= m_numLockedVerts");
    // Locked vertices skip the step blending, so they sit exactly on the model between steps too.
    for (uint32_t i = 0; i < locked; ++i)
        transforms[m_vertGroups[i]].TransformPoint(&s.positions[i], m_restPositions[i]);
    // The weights are sized for level 0 but also fit level 1, whose vertices are level 0's leading
    // ones. On a size mismatch the simulated position is used alone.
    const bool soft = (m_flags & GR_CLOTH_SOFT_LOCK) && m_vertGroups.Count() >= verts &&
                      m_softLock.Count() == m_cps[0].count - m_numLockedVerts;
    for (uint32_t i = locked; i < verts; ++i) {
        Coord3f simulated;
        m.TransformPoint(&simulated, Lerp(l.previous[i], l.current[i], b));
        if (soft) {
            Coord3f skinned;
            transforms[m_vertGroups[i]].TransformPoint(&skinned, m_restPositions[i]);
            // With weight 0.25, a simulated 4 and a skinned 8 give 5.
            simulated = Add(simulated, Mul(Sub(skinned, simulated), m_softLock[i - locked]));
        }
        s.positions[i] = simulated;
    }
    for (uint32_t i = 0; i < verts; ++i) {
        const Coord3f n = m_lodLevel == 0 ? Lerp(m_normalsPrev[i], m_normals[i], b) : m_normals[i];
        m.TransformVector(&s.normals[i], n);
    }
    WriterProc front = FindWriter(m_texCount, 0);
    ASSERTMSG(front, "output");
    if (!front)
        return;
    front(destVertices, s.positions.Ptr(), s.normals.Ptr(), m_texCoords.Ptr(), verts);
    // Back vertices form a second block, so vertex i has its back at i + verts, as the indices
    // expect. The same arrays serve both sides because the writer negates the normals.
    if (m_doubleSided) {
        WriterProc back = FindWriter(m_texCount, 1);
        ASSERTMSG(back, "output");
        if (back)
            back(static_cast<uint8_t*>(destVertices) + size_t(verts) * GrFvfGetVertexSize(m_fvf),
                 s.positions.Ptr(), s.normals.Ptr(), m_texCoords.Ptr(), verts);
    }
    if (indexCount)
        std::memcpy(destIndices, l.ib.Ptr(), sizeof(uint16_t) * indexCount);
}
