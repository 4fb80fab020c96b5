/*
 * Rewrites vertex arrays from one format into another. Each format word becomes a table of byte
 * offsets, and one inlined routine compares two tables to copy, transform, pack or zero a vertex's
 * components. ConvertFvf block-copies equal formats, settles whether transforms apply, then looks
 * the triple up in a hash table and runs the descriptor it finds or, failing that, the generic
 * loop. Descriptors are template instances of the same per-vertex routine with constant tables.
 * The static objects at the end enter themselves in the shared table as they are constructed, so
 * conversions that count on them must come later.
 */
#include "gr/vertexconv.h"

#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

#include <atomic>
#include <cstring>

namespace {

// Byte offsets of a format's components inside a vertex, -1 where absent. Built at compile
// time for the fast paths, so that their loops run with the offsets fixed.
struct FvfLayout {
    int32_t position, group, normal, diffuse, tangent, bitangent, frame;
    int32_t texCoord[GR_FVF_TEXCOORD_SETS];
    uint32_t size;
};

// Hands out offsets from a running total. For 0x305 this gives position 0, normal 12, set 0 at 24,
// set 1 at 32 and size 40, with -1 for the rest.
constexpr FvfLayout FvfLayoutOf(uint32_t fvf) {
    FvfLayout l{};
    int32_t at = 0;
    // An absent component yields -1 and leaves the total alone, so the next one present moves down
    // into its place.
    auto take = [&](uint32_t bit, uint32_t bytes) {
        if (!(fvf & bit))
            return -1;
        const int32_t offset = at;
        at += int32_t(bytes);
        return offset;
    };
    // The order of these calls is the memory layout. Swapping two of them would misread every
    // format that holds both components.
    l.position = take(GR_FVF_POSITION, GR_FVF_POSITION_BYTES);
    l.group = take(GR_FVF_GROUP, GR_FVF_GROUP_BYTES);
    l.normal = take(GR_FVF_NORMAL, GR_FVF_NORMAL_BYTES);
    l.diffuse = take(GR_FVF_DIFFUSE, GR_FVF_DIFFUSE_BYTES);
    l.tangent = take(GR_FVF_TANGENT, GR_FVF_TANGENT_BYTES);
    l.bitangent = take(GR_FVF_BITANGENT, GR_FVF_BITANGENT_BYTES);
    l.frame = take(GR_FVF_TANGENT_FRAME, GR_FVF_TANGENT_FRAME_BYTES);
    for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k)
        l.texCoord[k] = take(GR_FVF_TEXCOORD0 << k, GR_FVF_TEXCOORD_BYTES);
    // Must equal GrFvfGetVertexSize for the same word, because ConvertFvf places the start and end
    // of the output with that function while the loops step by this size.
    l.size = uint32_t(at);
    return l;
}

// Copying through memcpy lets p be any byte address, with no demand on alignment or on the type
// stored there.
inline Coord3f LoadVec(const uint8_t* p) {
    Coord3f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreVec(uint8_t* p, const Coord3f& v) {
    std::memcpy(p, &v, sizeof v);
}

// A direction: copied, or moved by M's 3 x 3 part; zero when the source lacks it.
[[gnu::always_inline]] inline void ConvertDirection(uint8_t* dst, const uint8_t* src,
                                                    int32_t dOffset, int32_t sOffset,
                                                    const GrMatrix* m) {
    if (dOffset < 0)
        return;
    if (sOffset < 0) {
        std::memset(dst + dOffset, 0, sizeof(Coord3f));
    } else if (m) {
        // The result is not brought back to unit length: a matrix that scales by 2 turns (0, 1, 0)
        // into (0, 2, 0).
        Coord3f v;
        m->TransformVector(&v, LoadVec(src + sOffset));
        StoreVec(dst + dOffset, v);
    } else {
        std::memcpy(dst + dOffset, src + sOffset, sizeof(Coord3f));
    }
}

// One vertex, component by component in layout order. The generic path calls this with
// layouts computed at run time, each fast path with constant ones.
[[gnu::always_inline]] inline void ConvertVertex(const FvfLayout& d, const FvfLayout& s,
                                                 bool transform, uint8_t* dst, const uint8_t* src,
                                                 const GrMatrix* transforms) {
    // From here on a null m means copy; the flag itself is not consulted again.
    const GrMatrix* m = nullptr;
    if (transform) {
        // Stays 0 when the source has no group word, so transforms[0] then moves every vertex.
        uint32_t group = 0;
        if (s.group >= 0)
            std::memcpy(&group, src + s.group, sizeof group);
        // Only the low byte is an index: group word 0x101 selects transforms[1]. The array must
        // reach the highest low byte that occurs in the data.
        m = &transforms[group & 0xFF];
    }
    if (d.position >= 0) {
        // A position the source lacks is zero even under a transform; it does not become the
        // matrix's translation.
        if (s.position < 0) {
            std::memset(dst + d.position, 0, sizeof(Coord3f));
        } else if (m) {
            Coord3f p;
            m->TransformPoint(&p, LoadVec(src + s.position));
            StoreVec(dst + d.position, p);
        } else {
            std::memcpy(dst + d.position, src + s.position, sizeof(Coord3f));
        }
    }
    if (d.group >= 0) {
        // ConvertFvf refuses a transforming conversion into a format with groups.
        if (s.group >= 0)
            std::memcpy(dst + d.group, src + s.group, GR_FVF_GROUP_BYTES);
        else
            std::memset(dst + d.group, 0, GR_FVF_GROUP_BYTES);
    }
    ConvertDirection(dst, src, d.normal, s.normal, m);
    if (d.diffuse >= 0) {
        if (s.diffuse >= 0)
            std::memcpy(dst + d.diffuse, src + s.diffuse, GR_FVF_DIFFUSE_BYTES);
        else
            std::memset(dst + d.diffuse, 0, GR_FVF_DIFFUSE_BYTES);
    }
    ConvertDirection(dst, src, d.tangent, s.tangent, m);
    ConvertDirection(dst, src, d.bitangent, s.bitangent, m);
    // A packed frame in the source wins over its separate vectors. Without one, all three vectors
    // are needed, and a source with only some of them gives a zero frame.
    if (d.frame >= 0) {
        if (s.frame >= 0) {
            // Packed frames are never transformed.
            std::memcpy(dst + d.frame, src + s.frame, GR_FVF_TANGENT_FRAME_BYTES);
        } else if (s.normal >= 0 && s.tangent >= 0 && s.bitangent >= 0) {
            // Read from the source and not from the output, since the destination may hold the
            // frame without the separate vectors, as 0x141 does.
            Coord3f n = LoadVec(src + s.normal);
            Coord3f t = LoadVec(src + s.tangent);
            Coord3f b = LoadVec(src + s.bitangent);
            // Transforming comes before packing. The packed bytes are meaningful only for
            // components within [-1, 1], so the matrix must not stretch the vectors beyond that.
            if (m) {
                m->TransformVector(&n, n);
                m->TransformVector(&t, t);
                m->TransformVector(&b, b);
            }
            const uint32_t words[3] = {GrFvfPackUnitVector(n), GrFvfPackUnitVector(t),
                                       GrFvfPackUnitVector(b)};
            std::memcpy(dst + d.frame, words, sizeof words);
        } else {
            std::memset(dst + d.frame, 0, GR_FVF_TANGENT_FRAME_BYTES);
        }
    }
    // Set k is filled from set k, with no renumbering: 0x105 into 0x705 copies set 0 and zeroes
    // sets 1 and 2.
    for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k) {
        if (d.texCoord[k] < 0)
            continue;
        if (s.texCoord[k] >= 0)
            std::memcpy(dst + d.texCoord[k], src + s.texCoord[k], GR_FVF_TEXCOORD_BYTES);
        else
            std::memset(dst + d.texCoord[k], 0, GR_FVF_TEXCOORD_BYTES);
    }
}

// The registry is built on first use, so descriptors in any translation unit may register; it
// outlives them because it finishes construction before the first of them does.
struct FastPathRegistry {
    // The table reaches each descriptor's link through this offset, so it has to be set before the
    // first Add.
    FastPathRegistry() { table.Initialize(LINK_OFFSET(CFvfFastPath, m_hashLink)); }
    CHashTable<CFvfFastPath> table;
};

FastPathRegistry& Registry() {
    static FastPathRegistry s_fvfFastPaths;
    return s_fvfFastPaths;
}

// Atomic because the hook may be replaced while conversions run on other threads. Null means no
// tracing.
std::atomic<ConvertFvfTraceProc> s_traceProc{nullptr};

template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
class CFvfFastPathT final : public CFvfFastPath {
  public:
    CFvfFastPathT() : CFvfFastPath(DEST, SOURCE, TRANSFORM) {}

    void Convert(uint8_t* dest, const uint8_t* destEnd, const uint8_t* source, unsigned count,
                 const GrMatrix* transforms) const override {
        // With constant tables the compiler can settle every presence test in ConvertVertex and
        // drop the branches for absent components.
        static constexpr FvfLayout d = FvfLayoutOf(DEST);
        static constexpr FvfLayout s = FvfLayoutOf(SOURCE);
        for (unsigned i = 0; i < count; ++i, dest += d.size, source += s.size)
            ConvertVertex(d, s, TRANSFORM != 0, dest, source, transforms);
        const uint8_t* destTerm = destEnd;
        // The loop advanced by the table's size while destEnd came from GrFvfGetVertexSize, so
        // this catches any disagreement between the two.
        ASSERTMSG(dest == destTerm, "dest == destTerm");
    }
};

} // namespace

CFvfFastPath::CFvfFastPath(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform) {
    // Rejects a triple that ConvertFvf would never look up. For 0x103 into 0x101 it turns the
    // transform on, so a descriptor with transform 0 could not be reached.
    ASSERTMSG(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
              "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
    Registry().table.Add(this, HashKey(destFvf, sourceFvf, transform));
}

const CFvfFastPath* IConvertFvfFindFastPath(uint32_t destFvf, uint32_t sourceFvf,
                                            uint32_t transform) {
    // The comparison is needed because different triples share a key: (0x005, 0x001, 0) and
    // (0x004, 0x001, 1) both hash to 7.
    return Registry().table.FindByHash(
        CFvfFastPath::HashKey(destFvf, sourceFvf, transform), [&](const CFvfFastPath* path) {
            return path->m_destFvf == destFvf && path->m_sourceFvf == sourceFvf &&
                   path->m_transform == transform;
        });
}

unsigned IConvertFvfFastPathCount() {
    unsigned count = 0;
    const CHashTable<CFvfFastPath>& table = Registry().table;
    for (const CFvfFastPath* path = table.Head(); path; path = table.Next(path))
        ++count;
    return count;
}

// Takes the flag as given and does not apply the rule about groups, so the caller must already
// have worked out the effective value.
void IConvertFvfGeneric(uint8_t* dest, uint32_t destFvf, const uint8_t* source, uint32_t sourceFvf,
                        unsigned count, const GrMatrix* transforms, bool transform) {
    const FvfLayout d = FvfLayoutOf(destFvf);
    const FvfLayout s = FvfLayoutOf(sourceFvf);
    for (unsigned i = 0; i < count; ++i, dest += d.size, source += s.size)
        ConvertVertex(d, s, transform, dest, source, transforms);
}

void ConvertFvfSetTraceProc(ConvertFvfTraceProc proc) {
    // Release pairs with the acquire load in ConvertFvf, so whatever was written before installing
    // the hook is visible to it when called.
    s_traceProc.store(proc, std::memory_order_release);
}

void ConvertFvf(void* destBase, unsigned destFirst, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, unsigned count, const GrMatrix* transforms, bool transform) {
    const uint32_t vertexSize = GrFvfGetVertexSize(destFvf);
    // Widening before the multiplication keeps large arrays from wrapping at 32 bits: vertex
    // 200,000,000 of a 40-byte format starts at byte 8,000,000,000.
    uint8_t* start = static_cast<uint8_t*>(destBase) + size_t(destFirst) * vertexSize;
    const uint8_t* destEnd = start + size_t(count) * vertexSize;
    const uint8_t* src = static_cast<const uint8_t*>(source);

    // Equal formats keep any group words and every bit of the data. The ranges must not overlap,
    // and the count test keeps memcpy from seeing null pointers when there is nothing to copy.
    if (!transform && destFvf == sourceFvf) {
        if (count)
            std::memcpy(start, src, size_t(count) * vertexSize);
        return;
    }

    // Groups are always consumed by applying them.
    transform = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    ASSERTMSG(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
    // Checked after the flag is settled, so a source whose groups are dropped needs the array even
    // if the caller passed false. With no vertices, null is accepted.
    ASSERTMSG(!transform || !count || transforms, "transforms");

    // The bool becomes 0 or 1 here, so descriptors must be registered with exactly those values to
    // be found.
    if (const CFvfFastPath* path = IConvertFvfFindFastPath(destFvf, sourceFvf, transform)) {
        path->Convert(start, destEnd, src, count, transforms);
        return;
    }

    // Loaded once, so the pointer tested is the one called even if the hook is cleared in between.
    if (ConvertFvfTraceProc proc = s_traceProc.load(std::memory_order_acquire)) {
        // The longest message takes 88 bytes with its terminator. The buffer dies with this block,
        // so a hook that keeps the text must copy it.
        char text[128];
        StrPrintf(text, sizeof text,
                  "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
                  sourceFvf, destFvf, transform ? "true" : "false");
        proc(text);
    }
    IConvertFvfGeneric(start, destFvf, src, sourceFvf, count, transforms, transform);
}

// Passing false does not rule out a transform: a source with groups going to a format without them
// still needs the array.
void ConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* transforms) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, transforms, false);
}

// The conversions that occur most: merged models, dynamic sets and the back end's buffers.
#define GR_FVF_FAST_PATH(dest, source, transform)                                                  \
    const CFvfFastPathT<dest, source, transform> s_fvfFastPath_##dest##_##source##_##transform

namespace {
// The macro pastes its arguments into the object's name, so repeating a line fails to compile. The
// table and the count in the test must change along with this list.
GR_FVF_FAST_PATH(0x001, 0x005, 0);
GR_FVF_FAST_PATH(0x005, 0x001, 0);
GR_FVF_FAST_PATH(0x005, 0x007, 1);

GR_FVF_FAST_PATH(0x101, 0x105, 0);
GR_FVF_FAST_PATH(0x301, 0x305, 0);
GR_FVF_FAST_PATH(0x701, 0x705, 0);
GR_FVF_FAST_PATH(0xF01, 0xF05, 0);

GR_FVF_FAST_PATH(0x105, 0x101, 0);
GR_FVF_FAST_PATH(0x305, 0x301, 0);
GR_FVF_FAST_PATH(0x705, 0x701, 0);
GR_FVF_FAST_PATH(0xF05, 0xF01, 0);

// Equal formats appear with transform 1 only, since ConvertFvf copies the other case before any
// lookup.
GR_FVF_FAST_PATH(0x105, 0x105, 1);
GR_FVF_FAST_PATH(0x305, 0x305, 1);
GR_FVF_FAST_PATH(0x705, 0x705, 1);
GR_FVF_FAST_PATH(0xF05, 0xF05, 1);

GR_FVF_FAST_PATH(0x105, 0x107, 1);
GR_FVF_FAST_PATH(0x305, 0x307, 1);
GR_FVF_FAST_PATH(0x705, 0x707, 1);
GR_FVF_FAST_PATH(0xF05, 0xF07, 1);

GR_FVF_FAST_PATH(0x101, 0x103, 1);

GR_FVF_FAST_PATH(0x005, 0x105, 0);
GR_FVF_FAST_PATH(0x005, 0x305, 0);
GR_FVF_FAST_PATH(0x005, 0x705, 0);
GR_FVF_FAST_PATH(0x005, 0xF05, 0);

GR_FVF_FAST_PATH(0x005, 0x107, 1);
GR_FVF_FAST_PATH(0x005, 0x307, 1);
GR_FVF_FAST_PATH(0x005, 0x707, 1);
GR_FVF_FAST_PATH(0x005, 0xF07, 1);

GR_FVF_FAST_PATH(0x705, 0x105, 0);
GR_FVF_FAST_PATH(0x705, 0x305, 0);
GR_FVF_FAST_PATH(0x105, 0x305, 0);

GR_FVF_FAST_PATH(0x705, 0x105, 1);
GR_FVF_FAST_PATH(0x705, 0x305, 1);
GR_FVF_FAST_PATH(0x105, 0x305, 1);

// Three 12-byte vectors shrink to three packed words, taking a vertex from 56 bytes to 32 with one
// set.
GR_FVF_FAST_PATH(0x141, 0x135, 0);
GR_FVF_FAST_PATH(0x341, 0x335, 0);
GR_FVF_FAST_PATH(0x741, 0x735, 0);
GR_FVF_FAST_PATH(0xF41, 0xF35, 0);

// Both formats carry the group word, so it is copied and the vectors are packed untransformed.
GR_FVF_FAST_PATH(0x343, 0x337, 0);
GR_FVF_FAST_PATH(0x743, 0x737, 0);
GR_FVF_FAST_PATH(0xF43, 0xF37, 0);

// Here the group word is used up: its matrix moves the position and the three vectors, which are
// packed afterwards.
GR_FVF_FAST_PATH(0x341, 0x337, 1);
GR_FVF_FAST_PATH(0x741, 0x737, 1);
GR_FVF_FAST_PATH(0xF41, 0xF37, 1);
} // namespace
