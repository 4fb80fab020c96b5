/*
 * Expands a compact geometry block into a larger one with plain vertices, wider fields and
 * optional reduced index lists. MdlDecompExpandGeometry copies the header, reserves zeroed space
 * behind it and hands over to ExpandSections, which walks the flagged sections in a fixed order
 * with one reader. Most sections are checked and copied as they are; geosets and cloths are
 * rebuilt by their own functions. The sections append to one output array, and their counts are
 * patched back into the reserved header space. A failure can leave partial output behind, so the
 * result must be checked before the output is used.
 */
#include "model/mdlgeomx.h"

#include "base/rtl/err.h"
#include "gr/vertex.h"
#include "model/mdlcloth.h"
#include "model/mdlfvf.h"
#include "model/mdlread.h"
#include "model/meshreduce/meshreduce.h"
#include "model/meshreduce/meshreduceadj.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

void Append(CArray<uint8_t>* out, const void* data, size_t bytes) {
    // With nothing to copy, the array is not extended and memcpy never sees a null source.
    if (bytes)
        std::memcpy(out->Extend(unsigned(bytes)), data, bytes);
}
void Append16(CArray<uint8_t>* out, uint32_t v) {
    MdlStore16(out->Extend(2), uint16_t(v));
}
void Append32(CArray<uint8_t>* out, uint32_t v) {
    MdlStore32(out->Extend(4), v);
}

} // namespace

// Each vector takes four bytes: 16 bits for x, 15 for y and the top bit for the sign of z. The
// length of z follows from x and y. On failure, the vectors before the bad one have already been
// written to out.
bool MdlDecompDecodeUnitVectors(unsigned count, const uint8_t* packed, Coord3f* out) {
    const float fa = 2.0f / 65535.0f, fb = 2.0f / 32767.0f;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t a = MdlLoad16(packed + 4 * i), b = MdlLoad16(packed + 4 * i + 2);
        const float x = float(a) * fa - 1.0f;
        const float y = float(b & 0x7FFF) * fb - 1.0f;
        const float s = x * x + y * y;
        // Rounding can push x and y slightly outside the unit circle; the clamp then gives z = 0
        // instead of the root of a negative number.
        float z = std::sqrt(1.0f - (s < 1.0f ? s : 1.0f));
        if (b & 0x8000)
            z = -z;
        const float magXyzSq = x * x + y * y + z * z;
        // This matters when the clamp was used. x = 1 with y near 0 passes, but x = y = 1 has a
        // squared length of 2 and is refused. Accepted vectors are not normalised again.
        if (!(std::fabs(magXyzSq - 1.0f) < 0.14f))
            return false;
        out[i] = {x, y, z};
    }
    return true;
}

// Both counts start at the full index count, and a level replaces its count only if its reduction
// saves more than a tenth. The lists may hold a rejected reduction, so callers must go by the
// counts and not by whether a list is empty. A target of 0 skips that level.
bool MdlDecompBuildDetailLevels(float level1Target, float level2Target, unsigned vertexCount,
                                uint32_t grFvf, uint32_t stride, const void* vertices,
                                unsigned indexCount, const uint16_t* indices,
                                CArray<uint16_t>* level1, CArray<uint16_t>* level2,
                                unsigned* level1Count, unsigned* level2Count, unsigned seamCount,
                                const uint8_t* seams) {
    *level1Count = *level2Count = indexCount;
    level1->Clear();
    level2->Clear();
    if (level1Target == 0 && level2Target == 0)
        return true;
    // MeshReduceToError is given the format but no stride, so the vertices must be packed without
    // padding.
    ASSERT(stride == GrFvfGetVertexSize(grFvf));
    std::vector<uint16_t> locked;
    for (unsigned i = 0; i < seamCount; ++i) {
        // The low 16 bits of each 12-byte seam record name a vertex, which is passed to the
        // reductions as locked.
        const uint32_t v = MdlLoad32(seams + 12 * i) & 0xFFFF;
        if (v >= vertexCount)
            return false;
        locked.push_back(uint16_t(v));
    }
    // Both reductions start from the full index list and use this one adjacency; level 2 is not
    // derived from level 1.
    MeshAdjacency adj;
    MeshBuildAdjacency(stride, vertexCount, vertices, indexCount, indices, 0.1f, &adj);
    // For 300 indices the limit is 270: a list of 267 is taken, one of 270 is not.
    const double limit = 0.9 * double(indexCount);
    if (level1Target != 0) {
        MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices,
                          unsigned(locked.size()), locked.data(), adj, level1Target, 100, 100,
                          level1);
        // Reduced lists keep 16-bit indices, so their length stays below the limit.
        if (!(level1->Count() < MDLEXP_GEOSET_MAX_TRIS))
            return false;
        if (double(level1->Count()) < limit)
            *level1Count = level1->Count();
    }
    *level2Count = *level1Count;
    if (level2Target != 0) {
        MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices,
                          unsigned(locked.size()), locked.data(), adj, level2Target, 100, 100,
                          level2);
        if (!(level2->Count() < MDLEXP_GEOSET_MAX_TRIS))
            return false;
        if (double(level2->Count()) < limit)
            *level2Count = level2->Count();
    }
    return true;
}

// Validates and decodes a whole geoset before appending anything, so a geoset that returns 0
// leaves both the output and the caller's cursor unchanged. On success it returns 1 and moves the
// cursor past the geoset.
int MdlDecompExpandGeoset(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                          uint32_t sectionFlagBit0, float level1Target, float level2Target) {
    MdlReader r(*cursor, end);
    const uint8_t* h = r.Take(32);
    if (!h)
        return 0;
    const uint32_t flags = MdlLoad32(h), material = MdlLoad32(h + 4) & 0xFFFF;
    const uint32_t ic = MdlLoad32(h + 8), v = MdlLoad32(h + 12), t = MdlLoad32(h + 16);
    const uint32_t g = MdlLoad32(h + 20), b = MdlLoad32(h + 24), rc = MdlLoad32(h + 28);
    // Indices are 16-bit, so a geoset holds at most 65536 vertices.
    if (!ic || !v || v > 65536 || t > 8)
        return 0;
    // The reads follow the order of the streams in the file. Each depends on the one before, so a
    // single failure carries down the chain and one null test at the end catches it.
    const uint8_t* idx = r.Take(ic, 2);
    const uint8_t* pos = idx ? r.Take(v, 12) : nullptr;
    const uint8_t* nrm = pos ? r.Take(v, 4) : nullptr;
    // Null can mean absent or cut short; the flags are checked again below to tell the two apart.
    const uint8_t* tan = nrm && (flags & 0x8) ? r.Take(v, 4) : nullptr;
    const uint8_t* bit = nrm && (flags & 0x10) ? r.Take(v, 4) : nullptr;
    uint16_t pu = 0, qv = 0;
    if (!nrm || ((flags & 0x8) && !tan) || ((flags & 0x10) && !bit) || !r.U16(&pu) || !r.U16(&qv))
        return 0;
    const uint8_t* ulen = r.Take(pu, 2);
    const uint8_t* vlen = ulen ? r.Take(qv, 2) : nullptr;
    const uint8_t* ubase = vlen ? r.Take(pu, 2) : nullptr;
    const uint8_t* vbase = ubase ? r.Take(qv, 2) : nullptr;
    const uint8_t* coords = vbase ? r.Take(uint64_t(v) * t, 4) : nullptr;
    const uint8_t* groupCounts = coords ? r.Take(g, 2) : nullptr;
    const uint8_t* groupValues = groupCounts ? r.Take(g, 1) : nullptr;
    const uint8_t* bones = groupValues ? r.Take(b, 1) : nullptr;
    const uint8_t* seams = bones ? r.Take(rc, 12) : nullptr;
    if (!seams)
        return 0;
    std::vector<uint16_t> indices(ic);
    // Later steps use these indices to reach vertices, so each is checked here first.
    for (uint32_t i = 0; i < ic; ++i) {
        indices[i] = MdlLoad16(idx + 2 * i);
        if (indices[i] >= v)
            return 0;
    }

    uint32_t fileFvf, stride;
    // Normals are always present. One texture set and one unforced group without tangents gives 12
    // + 12 + 8 = 32 bytes.
    MdlFvfBuild(true, (flags & 0x8) != 0, (flags & 0x10) != 0, sectionFlagBit0 != 0, t, g, &fileFvf,
                &stride);
    const uint32_t grFvf = MdlFvfToGrFvf(fileFvf);
    ASSERTMSG(stride == GrFvfGetVertexSize(grFvf), "mdlVertexStride==grVertexStride");

    std::vector<Coord3f> positions(v), normals(v), tangents, bitangents;
    std::memcpy(positions.data(), pos, size_t(v) * 12);
    if (!MdlDecompDecodeUnitVectors(v, nrm, normals.data()))
        return 0;
    if (tan) {
        tangents.resize(v);
        if (!MdlDecompDecodeUnitVectors(v, tan, tangents.data()))
            return 0;
    }
    if (bit) {
        bitangents.resize(v);
        if (!MdlDecompDecodeUnitVectors(v, bit, bitangents.data()))
            return 0;
    }
    // Texture coordinates: fractions over runs of shared integer bases.
    std::vector<Coord2f> texCoords(size_t(v) * t);
    // u and v have separate runs, each with its own length and base, and both carry on across
    // texture sets. With u lengths 2 and 3, pairs 0-1 use the first u base and pairs 2-4 the
    // second, wherever the v runs change.
    uint32_t uRun = 0, vRun = 0, uDone = 0, vDone = 0;
    const float frac = 1.0f / 65535.0f;
    for (size_t i = 0; i < texCoords.size(); ++i) {
        if (uRun >= pu || vRun >= qv)
            return 0; // more pairs than the runs cover
        const uint16_t fu = MdlLoad16(coords + 4 * i), fv = MdlLoad16(coords + 4 * i + 2);
        // The base is signed and the fraction is added to it: base 3 with 32768 gives about 3.5,
        // and base -2 with 65535 gives about -1.
        texCoords[i].x =
            float(double(fu) * double(frac) + double(int16_t(MdlLoad16(ubase + 2 * uRun))));
        texCoords[i].y =
            float(double(fv) * double(frac) + double(int16_t(MdlLoad16(vbase + 2 * vRun))));
        if (++uDone == MdlLoad16(ulen + 2 * uRun)) {
            ++uRun;
            uDone = 0;
        }
        if (++vDone == MdlLoad16(vlen + 2 * vRun)) {
            ++vRun;
            vDone = 0;
        }
    }
    const Coord2f* sets[8] = {};
    // Each set holds v consecutive pairs. Entries from t on stay null and are not read, because
    // the format has no bit for them.
    for (uint32_t s = 0; s < t; ++s)
        sets[s] = texCoords.data() + size_t(s) * v;
    std::vector<uint32_t> runs(g);
    for (uint32_t i = 0; i < g; ++i)
        runs[i] = MdlLoad16(groupCounts + 2 * i);
    // Zero filling gives group 0 to vertices that the group runs do not reach.
    std::vector<uint8_t> vertices(size_t(v) * stride, 0);
    MdlFvfInterleave(vertices.data(), grFvf, stride, v, positions.data(), normals.data(),
                     tangents.empty() ? nullptr : tangents.data(),
                     bitangents.empty() ? nullptr : bitangents.data(), sets, g, runs.data());

    CArray<uint16_t> level1, level2;
    unsigned count1, count2;
    const bool reduce =
        (level1Target != 0 && !(flags & 0x2)) || (level2Target != 0 && !(flags & 0x4));
    if (reduce && ic % 3)
        return 0; // only whole triangles can be reduced
    // A flag bit switches its level off by passing a target of 0.
    if (!MdlDecompBuildDetailLevels((flags & 0x2) ? 0.0f : level1Target,
                                    (flags & 0x4) ? 0.0f : level2Target, v, grFvf, stride,
                                    vertices.data(), ic, indices.data(), &level1, &level2, &count1,
                                    &count2, rc, seams))
        return 0;

    // The expanded geoset header takes 36 bytes. It stores the file format word, not the
    // renderer's, and the index counts of both levels so that a reader can tell which lists
    // follow.
    Append16(output, material);
    Append16(output, (flags & 0x20) ? 1 : 0);
    Append32(output, ic);
    Append32(output, count1);
    Append32(output, count2);
    Append32(output, v);
    Append32(output, fileFvf);
    Append32(output, g);
    Append32(output, b);
    Append32(output, rc);
    Append(output, idx, size_t(ic) * 2);
    // A list is written only when its count differs from the level before. With counts 300, 150
    // and 150, one reduced list follows and level 2 shares it.
    if (count1 != ic)
        for (uint16_t x : level1)
            Append16(output, x);
    if (count2 != count1) {
        for (uint16_t x : level2)
            Append16(output, x);
    }
    Append(output, vertices.data(), vertices.size());
    // Group values and bones grow from one byte each to 32-bit words.
    for (uint32_t i = 0; i < g; ++i)
        Append32(output, groupValues[i]);
    for (uint32_t i = 0; i < b; ++i)
        Append32(output, bones[i]);
    Append(output, seams, size_t(rc) * 12);
    *cursor = r.cur;
    return 1;
}

namespace {

// Copies a run of records whose sizes follow from their own words.
bool CopyVisibility(MdlReader* r, uint32_t n, CArray<uint8_t>* out) {
    // The start is kept so that the records can be copied in one piece once the reader has passed
    // them all.
    const uint8_t* start = r->cur;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k;
        // A record is its count word followed by that many 8-byte items.
        if (!r->U32(&k) || !r->Skip(k, 8))
            return false;
    }
    Append(out, start, size_t(r->cur - start));
    return true;
}

// Each record holds an optional leading word, two non-zero counts, 16-bit indices and 12-byte
// vertices. Indices are checked against the record's own vertex count, and nothing is appended
// until the last record has passed.
bool CopyCollisions(MdlReader* r, uint32_t n, bool leadingWord, CArray<uint8_t>* out) {
    const uint8_t* start = r->cur;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t lead, ic, vc;
        if ((leadingWord && !r->U32(&lead)) || !r->U32(&ic) || !r->U32(&vc) || !ic || !vc)
            return false;
        const uint8_t* idx = r->Take(ic, 2);
        if (!idx || !r->Skip(vc, 12))
            return false;
        for (uint32_t k = 0; k < ic; ++k)
            if (MdlLoad16(idx + 2 * k) >= vc)
                return false;
    }
    Append(out, start, size_t(r->cur - start));
    return true;
}

// Sections are read in file order, which is not the order of their flag bits, so these blocks must
// not be rearranged. hdr is where this block's header starts in the output, and a section that is
// absent leaves its header fields zero.
bool ExpandSections(MdlReader& r, const uint8_t* h, CArray<uint8_t>* out, unsigned hdr) {
    const uint32_t sf = MdlLoad32(h + 8);
    const uint32_t layered = h[24], binary = h[25], consts = MdlLoad16(h + 26);
    const uint32_t stages = h[28], refs = h[29], anims = MdlLoad16(h + 30);
    const uint32_t level = MdlLoad32(h + 32);
    const float target1 = MdlLoadF32(h + 40), target2 = MdlLoadF32(h + 44);
    if (layered == 255 || binary == 255 || consts >= 256 || stages >= 128 || anims >= 256 ||
        level >= 8)
        return false;
    // The header is addressed by offset and Ptr() is fetched for each write, so no pointer into
    // the growing array is held across appends.
    auto hdr8 = [&](unsigned at, uint32_t v) { out->Ptr()[hdr + at] = uint8_t(v); };
    auto hdr16 = [&](unsigned at, uint32_t v) { MdlStore16(out->Ptr() + hdr + at, uint16_t(v)); };
    auto hdr32 = [&](unsigned at, uint32_t v) { MdlStore32(out->Ptr() + hdr + at, v); };
    // Takes a 64-bit size, so that multiplying a 32-bit count by the record size cannot wrap
    // around to a small number.
    auto copy = [&](uint64_t bytes) {
        const uint8_t* p = r.Take(bytes);
        if (p)
            Append(out, p, size_t(bytes));
        return p != nullptr;
    };
    uint32_t n;
    if (sf & 0x2) {
        if (!r.U32(&n) || n > 4 || !copy(uint64_t(n) * 28))
            return false;
        hdr8(48, n);
    }
    if (sf & 0x40) {
        if (!r.U32(&n) || n > 0xFFFF)
            return false;
        const uint8_t* start = r.cur;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* head = r.Take(24);
            if (!head)
                return false;
            // The size of a record's tail comes from four counts in its head: the first counts
            // 7-byte items, the others 8-byte ones. Counts 2, 1, 0 and 3 give 14 + 32 = 46 bytes.
            const uint64_t keys =
                uint64_t(MdlLoad32(head + 8)) * 7 +
                (uint64_t(MdlLoad32(head + 12)) + MdlLoad32(head + 16) + MdlLoad32(head + 20)) * 8;
            if (!r.Skip(keys))
                return false;
        }
        Append(out, start, size_t(r.cur - start));
        hdr16(80, n);
    }
    // A non-zero level adds one byte per stage. With 2 layered entries and 3 stages that is 3 + 16
    // + 27 = 46 bytes, or 43 at level 0.
    if (layered && !copy((level ? stages : 0) + 8ull * layered + 9ull * stages))
        return false;
    if (binary) {
        const uint8_t* start = r.cur;
        // Here a non-zero level widens each ref from 3 to 4 bytes. One binary entry, 2 refs and 1
        // const at level 0 take 9 + 6 + 8 = 23 bytes.
        if (!r.Skip(9ull * binary + (3ull + (level ? 1 : 0)) * refs + 8ull * consts))
            return false;
        // One zero-terminated string follows for each const. No length is stored, so it has to be
        // scanned for its end.
        for (uint32_t i = 0; i < consts; ++i) {
            uint8_t ch;
            do {
                if (!r.U8(&ch))
                    return false;
            } while (ch);
        }
        if (!r.Skip(8ull * anims))
            return false;
        Append(out, start, size_t(r.cur - start));
    }
    if (sf & 0x20) {
        uint32_t x, count;
        if (!r.U32(&x) || !r.U32(&count) || !count)
            return false;
        const uint8_t* cloths = r.Take(x);
        if (!cloths)
            return false;
        // The expanded size is not known yet, so a zero word holds its place. It is filled in
        // after the cloths, less the 8 bytes of the size and count words.
        const unsigned head = out->Count();
        Append32(out, 0);
        Append32(out, count);
        if (!MdlDecompExpandCloths(cloths, x, count, out))
            return false;
        MdlStore32(out->Ptr() + head, out->Count() - head - 8);
    }
    if (sf & 0x80) {
        uint32_t a, b, c;
        if (!r.U32(&a) || !r.U32(&b) || !r.U32(&c) || !a || !b || !c || a > 0xFFFF ||
            !copy(48ull * a + 24ull * b + 16ull * c))
            return false;
        hdr16(82, a);
    }
    if (sf & 0x8) {
        if (!r.U32(&n) || n > 254)
            return false;
        // Each geoset starts where the last one ended, because a successful call moves r.cur. Bit
        // 0 of the section flags forces a group field into the vertices.
        for (uint32_t i = 0; i < n; ++i)
            if (!MdlDecompExpandGeoset(&r.cur, r.end, out, sf & 1, target1, target2))
                return false;
        hdr32(68, n);
    }
    if (sf & 0x10) {
        if (!r.U32(&n) || n > 0xFFFF || !CopyCollisions(&r, n, false, out))
            return false;
        hdr16(76, n);
    }
    // Same records as the section before, but each begins with one extra word.
    if (sf & 0x400) {
        if (!r.U32(&n) || n > 0xFFFF || !CopyCollisions(&r, n, true, out))
            return false;
        hdr16(78, n);
    }
    if (sf & 0x200) {
        uint32_t a, b;
        // The upper bounds also keep both counts within their one-byte header fields.
        if (!r.U32(&a) || !r.U32(&b) || a < 1 || a > 32 || b < 1 || b > 255 ||
            !copy(16ull * a + 84ull * b))
            return false;
        hdr8(49, a);
        hdr8(50, b);
    }
    if (sf & 0x100) {
        if (!r.U32(&n) || !CopyVisibility(&r, n, out))
            return false;
        hdr32(72, n);
    }
    if (sf & 0x4) {
        uint32_t s, clouds, emitters, kinds;
        // The byte size and the first two counts are followed by a third that, unlike those two,
        // may be zero.
        if (!r.U32(&s) || !r.U32(&clouds) || !r.U32(&emitters) || !r.U32(&kinds) || !clouds ||
            !emitters || !copy(s))
            return false;
        hdr32(52, s);
        hdr32(56, clouds);
        hdr32(60, emitters);
        hdr32(64, kinds);
    }
    // Bytes left over after the last section make the expansion fail.
    return r.AtEnd();
}

} // namespace

// Fewer than 5 bytes count as no geometry: the result is 1, with nothing appended and class flags
// of 0. From there up to a full header the result is 0. Otherwise the class flags are set before
// the sections are expanded, so they are filled in even when a section fails.
int MdlDecompExpandGeometry(const uint8_t* bytes, const uint8_t* end, CArray<uint8_t>* output,
                            uint32_t* classFlags) {
    *classFlags = 0;
    const size_t size = size_t(end - bytes);
    if (size < 5)
        return 1;
    if (size < MDL_COMPACT_GEOMETRY_HEADER_BYTES)
        return 0;
    *classFlags = MdlLoad32(bytes + 36);
    // The output may already hold data, so header offsets are counted from here and not from 0.
    const unsigned hdr = output->Count();
    Append(output, bytes, MDL_COMPACT_GEOMETRY_HEADER_BYTES);
    // Reserves the space that ExpandSections patches with section counts and sizes, zeroed so that
    // absent sections read as empty.
    std::memset(output->Extend(36), 0, 36);
    MdlReader r(bytes + MDL_COMPACT_GEOMETRY_HEADER_BYTES, end);
    return ExpandSections(r, bytes, output, hdr) ? 1 : 0;
}
