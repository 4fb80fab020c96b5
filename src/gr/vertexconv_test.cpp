/*
 * Checks vertex conversion against a second converter and against answers worked by hand. Random
 * source vertices go through Reference, which parses each into a record, transforms it and writes
 * the destination from it; the library's output must then match byte for byte, so both sides have
 * to round alike. FAST_PATHS repeats the registered triples and must change with them. The
 * remaining tests pin down copying, groups, missing components, packed frames, output bounds, the
 * trace hook and refused arguments. The hook is process-wide state, so the test that installs it
 * also clears it.
 */
#include "gr/vertexconv.h"

#include "gr/geom_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference converter: each vertex is parsed into a record of every component, then the
// destination is written from the record. Written apart from the library's code on purpose.
struct Parsed {
    // Indexed by format bit number, so has[2] stands for the normal and has[8 + k] for texture set
    // k.
    bool has[16] = {};
    // The zero initialisers matter: Parse writes only what the format holds.
    float pos[3] = {}, normal[3] = {}, tangent[3] = {}, bitangent[3] = {}, tex[8][2] = {};
    uint32_t group = 0, diffuse = 0, frame[3] = {};
};

// Visits bits from lowest to highest, which is also the order of components in memory, and returns
// the start of the next vertex. It has no end to check against, so the buffer must hold whole
// vertices.
const uint8_t* Parse(const uint8_t* p, uint32_t fvf, Parsed* out) {
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (!(fvf >> bit & 1))
            continue;
        out->has[bit] = true;
        switch (bit) {
        case 0:
            std::memcpy(out->pos, p, 12);
            p += 12;
            break;
        case 1:
            std::memcpy(&out->group, p, 4);
            p += 4;
            break;
        case 2:
            std::memcpy(out->normal, p, 12);
            p += 12;
            break;
        case 3:
            std::memcpy(&out->diffuse, p, 4);
            p += 4;
            break;
        case 4:
            std::memcpy(out->tangent, p, 12);
            p += 12;
            break;
        case 5:
            std::memcpy(out->bitangent, p, 12);
            p += 12;
            break;
        case 6:
            std::memcpy(out->frame, p, 12);
            p += 12;
            break;
        // No component belongs to this bit, so it takes up no bytes.
        case 7:
            break;
        default:
            // Bits 8 to 15 are sets 0 to 7, two floats each.
            std::memcpy(out->tex[bit - 8], p, 8);
            p += 8;
            break;
        }
    }
    return p;
}

// Applies the matrix's whole 3 x 3 part, scale included, and adds the translation only for
// positions.
void Rotate(const GrMatrix& m, float v[3], bool withTranslation) {
    // Results collect here because each row needs all three old values of v.
    float r[3];
    for (int i = 0; i < 3; ++i) {
        // The order of the sums matters, since results are compared as bytes and another order
        // could round differently.
        r[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2];
        if (withTranslation)
            r[i] = r[i] + m.m[i][3];
    }
    std::memcpy(v, r, sizeof r);
}

// For c in [-1, 1] the sum lies in [1, 2), where the exponent is fixed and the top eight mantissa
// bits are the fraction times 256. Zero gives 1.5, whose bits 0x3FC00000 shifted by 15 are 0x7F80,
// and the cast keeps 0x80. A factor of exactly 0.5 would take c = 1 to 2.0 and wrap the byte to 0.
uint8_t PackByte(float c) {
    const float f = c * 0.4999995231628418f + 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return uint8_t(bits >> 15);
}

std::vector<uint8_t> Reference(uint32_t destFvf, const std::vector<uint8_t>& source,
                               uint32_t sourceFvf, unsigned count, const GrMatrix* transforms,
                               bool transform) {
    std::vector<uint8_t> out;
    const uint8_t* p = source.data();
    for (unsigned i = 0; i < count; ++i) {
        Parsed v;
        p = Parse(p, sourceFvf, &v);
        // Taken from the source format alone; what the destination holds has no bearing on whether
        // a frame can be packed.
        const bool packFromVectors = v.has[2] && v.has[4] && v.has[5];
        if (transform) {
            // Expects the effective flag, as the generic path does. Sources without groups use the
            // first matrix.
            const GrMatrix& m = transforms[v.has[1] ? (v.group & 0xFF) : 0];
            // Absent components go through the matrix as well, and an absent position picks up the
            // translation. That is harmless, because put writes zeros whenever the has flag is
            // false.
            Rotate(m, v.pos, true);
            Rotate(m, v.normal, false);
            Rotate(m, v.tangent, false);
            Rotate(m, v.bitangent, false);
        }
        // Runs after the rotations so that the frame describes the moved vectors. A frame read
        // from the source is left as it was.
        if (!v.has[6] && packFromVectors) {
            float* vecs[3] = {v.normal, v.tangent, v.bitangent};
            for (int k = 0; k < 3; ++k)
                v.frame[k] = uint32_t(PackByte(vecs[k][0])) << 16 |
                             uint32_t(PackByte(vecs[k][1])) << 8 | PackByte(vecs[k][2]);
        }
        // Grows the output by zero bytes first and overwrites them only if the component was
        // present, which is how missing components come out as zero.
        auto put = [&](const void* data, size_t bytes, bool present) {
            const size_t at = out.size();
            out.resize(at + bytes, 0);
            if (present)
                std::memcpy(out.data() + at, data, bytes);
        };
        for (unsigned bit = 0; bit < 16; ++bit) {
            if (!(destFvf >> bit & 1))
                continue;
            switch (bit) {
            case 0:
                put(v.pos, 12, v.has[0]);
                break;
            case 1:
                put(&v.group, 4, v.has[1]);
                break;
            case 2:
                put(v.normal, 12, v.has[2]);
                break;
            case 3:
                put(&v.diffuse, 4, v.has[3]);
                break;
            case 4:
                put(v.tangent, 12, v.has[4]);
                break;
            case 5:
                put(v.bitangent, 12, v.has[5]);
                break;
            case 6:
                // A frame counts as present whether it was read from the source or packed just
                // above.
                put(v.frame, 12, v.has[6] || packFromVectors);
                break;
            case 7:
                break;
            default:
                put(v.tex[bit - 8], 8, v.has[bit]);
                break;
            }
        }
    }
    return out;
}

// Random vertices of a format: group words select among four transforms (with high bits set
// that only the low byte may read), vectors are within the unit ball.
std::vector<uint8_t> RandomVertices(uint32_t fvf, unsigned count, std::mt19937& gen) {
    std::uniform_real_distribution<float> unit(-1, 1), wide(-100, 100);
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned bit = 0; bit < 16; ++bit) {
            if (!(fvf >> bit & 1) || bit == 7)
                continue;
            // Appends raw bytes, so components follow one another without padding, as the formats
            // require.
            auto push = [&](const void* data, size_t bytes) {
                const uint8_t* b = static_cast<const uint8_t*>(data);
                out.insert(out.end(), b, b + bytes);
            };
            if (bit == 1) {
                // About half the words carry 0x300 as well: 0x302 must still select matrix 2.
                const uint32_t group = (gen() % 4) | (gen() % 2 ? 0x300 : 0);
                push(&group, 4);
            } else if (bit == 3 || bit == 6) {
                uint32_t words[3] = {uint32_t(gen()), uint32_t(gen()), uint32_t(gen())};
                push(words, bit == 3 ? 4 : 12);
            } else if (bit == 0 || bit >= 8) {
                // Three values are drawn even for a texture set, which stores only the first two.
                float f[3] = {wide(gen), wide(gen), wide(gen)};
                push(f, bit == 0 ? 12 : 8);
            } else {
                // With each component at most 0.57 in size, the length stays below 0.57 x 1.7321,
                // about 0.987, so no rotation can push a component outside [-1, 1].
                float f[3] = {unit(gen) * 0.57f, unit(gen) * 0.57f, unit(gen) * 0.57f};
                push(f, 12);
            }
        }
    }
    return out;
}

// Rotations and uniform scales so that packed vectors stay within [-1, 1].
std::vector<GrMatrix> Transforms() {
    std::vector<GrMatrix> t(4);
    // The third matrix is a true rotation because 0.6 squared plus 0.8 squared is 1. The fourth
    // halves every vector, which also keeps it within the packable range.
    const float rows[4][3][4] = {
        {{1, 0, 0, 5}, {0, 1, 0, -3}, {0, 0, 1, 2}},
        {{0, -1, 0, 10}, {1, 0, 0, 0}, {0, 0, 1, -1}},
        {{0.6f, 0, -0.8f, 1}, {0, 1, 0, 2}, {0.8f, 0, 0.6f, 3}},
        {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 7}},
    };
    for (int i = 0; i < 4; ++i)
        t[i].SetRows(rows[i][0], rows[i][1], rows[i][2]);
    return t;
}

// Fields stand in the order of the CFvfFastPath constructor's arguments, destination first.
struct Triple {
    uint32_t dest, source, transform;
};

// The registered fast paths.
const Triple FAST_PATHS[] = {
    {0x001, 0x005, 0}, {0x005, 0x001, 0}, {0x005, 0x007, 1}, {0x101, 0x105, 0}, {0x301, 0x305, 0},
    {0x701, 0x705, 0}, {0xF01, 0xF05, 0}, {0x105, 0x101, 0}, {0x305, 0x301, 0}, {0x705, 0x701, 0},
    {0xF05, 0xF01, 0}, {0x105, 0x105, 1}, {0x305, 0x305, 1}, {0x705, 0x705, 1}, {0xF05, 0xF05, 1},
    {0x105, 0x107, 1}, {0x305, 0x307, 1}, {0x705, 0x707, 1}, {0xF05, 0xF07, 1}, {0x101, 0x103, 1},
    {0x005, 0x105, 0}, {0x005, 0x305, 0}, {0x005, 0x705, 0}, {0x005, 0xF05, 0}, {0x005, 0x107, 1},
    {0x005, 0x307, 1}, {0x005, 0x707, 1}, {0x005, 0xF07, 1}, {0x705, 0x105, 0}, {0x705, 0x305, 0},
    {0x105, 0x305, 0}, {0x705, 0x105, 1}, {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0},
    {0x341, 0x335, 0}, {0x741, 0x735, 0}, {0xF41, 0xF35, 0}, {0x343, 0x337, 0}, {0x743, 0x737, 0},
    {0xF43, 0xF37, 0}, {0x341, 0x337, 1}, {0x741, 0x737, 1}, {0xF41, 0xF37, 1},
};

// The count catches a path registered but not listed in the table, and the loop catches one listed
// but not registered.
TEST(ConvertFvfTest, RegistryHoldsEveryFastPath) {
    EXPECT_EQ(IConvertFvfFastPathCount(), 44u);
    for (const Triple& t : FAST_PATHS) {
        const CFvfFastPath* path = IConvertFvfFindFastPath(t.dest, t.source, t.transform);
        ASSERT_NE(path, nullptr) << std::hex << t.dest << " " << t.source << " " << t.transform;
        EXPECT_EQ(path->m_destFvf, t.dest);
        EXPECT_EQ(path->m_sourceFvf, t.source);
        EXPECT_EQ(path->m_transform, t.transform);
    }
    // Neighbours of registered triples are not found.
    EXPECT_EQ(IConvertFvfFindFastPath(0x001, 0x005, 1), nullptr);
    // This pair without a transform needs no descriptor, since ConvertFvf copies equal formats as
    // one block.
    EXPECT_EQ(IConvertFvfFindFastPath(0x105, 0x105, 0), nullptr);
    // Later tests rely on this triple being unregistered when they want the generic path.
    EXPECT_EQ(IConvertFvfFindFastPath(0x10D, 0x001, 0), nullptr);
}

TEST(ConvertFvfTest, FastPathsMatchTheReference) {
    std::mt19937 gen(42);
    const std::vector<GrMatrix> transforms = Transforms();
    for (const Triple& t : FAST_PATHS) {
        const unsigned count = 13;
        const std::vector<uint8_t> src = RandomVertices(t.source, count, gen);
        const std::vector<uint8_t> want =
            Reference(t.dest, src, t.source, count, transforms.data(), t.transform != 0);
        // Filled with a marker value so that bytes the converter fails to write show up as a
        // mismatch.
        std::vector<uint8_t> got(want.size(), 0xCD);
        // Every triple here is registered, so this call runs the fast path.
        ConvertFvf(got.data(), 0, t.dest, src.data(), t.source, count, transforms.data(),
                   t.transform != 0);
        EXPECT_EQ(got, want) << std::hex << t.dest << " <- " << t.source << " " << t.transform;

        std::vector<uint8_t> generic(want.size(), 0xCD);
        // The same input through the generic loop, which upholds the rule that a fast path writes
        // exactly what the generic one does.
        IConvertFvfGeneric(generic.data(), t.dest, src.data(), t.source, count, transforms.data(),
                           t.transform != 0);
        EXPECT_EQ(generic, want) << std::hex << t.dest << " <- " << t.source;
    }
}

TEST(ConvertFvfTest, GenericPathMatchesTheReference) {
    std::mt19937 gen(7);
    const std::vector<GrMatrix> transforms = Transforms();
    unsigned checked = 0;
    while (checked < 400) {
        // The mask clears bit 7 only, so formats with gaps between their texture sets are tried
        // too.
        const uint32_t dest = gen() & 0xFF7F, source = gen() & 0xFF7F;
        // Repeats ConvertFvf's own rule about groups, because Reference must be given the
        // effective flag.
        const bool transform = (gen() & 1) || ((source & GR_FVF_GROUP) && !(dest & GR_FVF_GROUP));
        // ConvertFvf refuses this combination. Skipped draws do not count towards the 400.
        if (transform && (dest & GR_FVF_GROUP))
            continue;
        const unsigned count = 1 + gen() % 5;
        const std::vector<uint8_t> src = RandomVertices(source, count, gen);
        const std::vector<uint8_t> want =
            Reference(dest, src, source, count, transforms.data(), transform);
        // Eight spare bytes lie behind the last vertex to reveal writes past the end.
        std::vector<uint8_t> got(want.size() + 8, 0xCD);
        ConvertFvf(got.data(), 0, dest, src.data(), source, count, transforms.data(), transform);
        ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + want.size()), want)
            << std::hex << dest << " <- " << source << " " << transform;
        // Nothing past the last vertex.
        for (size_t i = want.size(); i < got.size(); ++i)
            ASSERT_EQ(got[i], 0xCD);
        ++checked;
    }
}

// Known answers ------------------------------------------------------------------------------

struct V105 {
    float pos[3], normal[3], uv[2];
};
// The group word sits between position and normal, as in format 0x107.
struct V107 {
    float pos[3];
    uint32_t group;
    float normal[3], uv[2];
};
static_assert(sizeof(V105) == 32 && sizeof(V107) == 36);

TEST(ConvertFvfTest, SameFormatCopiesOrTransforms) {
    // A NaN payload survives the copy: the bytes move unchanged.
    V105 src[2] = {{{1, 2, 3}, {0, 1, 0}, {0.5f, 0.25f}}, {{4, 5, 6}, {1, 0, 0}, {0, 1}}};
    const uint32_t nan = 0x7FC01234;
    std::memcpy(&src[1].uv[1], &nan, 4);
    V105 dst[2];
    ConvertFvf(dst, 0x105, src, 0x105, 2, nullptr);
    EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);

    // With the transform: a rotation of 90 degrees about z and a translation.
    GrMatrix m;
    const float r0[4] = {0, -1, 0, 10}, r1[4] = {1, 0, 0, 20}, r2[4] = {0, 0, 1, 30};
    m.SetRows(r0, r1, r2);
    // The flag keeps equal formats from being copied as a block. Only the first vertex is
    // converted.
    ConvertFvf(dst, 0, 0x105, src, 0x105, 1, &m, true);
    // The position (1, 2, 3) becomes (-2 + 10, 1 + 20, 3 + 30). The normal (0, 1, 0) turns to (-1,
    // 0, 0) without the translation, and the texture coordinates stay.
    const V105 want = {{8, 21, 33}, {-1, 0, 0}, {0.5f, 0.25f}};
    EXPECT_EQ(std::memcmp(&dst[0], &want, sizeof want), 0);
}

TEST(ConvertFvfTest, GroupsAreAlwaysConsumed) {
    GrMatrix t[2];
    t[0].SetIdentity();
    const float r0[4] = {2, 0, 0, 10}, r1[4] = {0, 2, 0, 0}, r2[4] = {0, 0, 2, 0};
    t[1].SetRows(r0, r1, r2);
    // Group word 0x101: the low byte selects transform 1.
    const V107 src = {{1, 2, 3}, 0x101, {0, 1, 0}, {7, 8}};
    V105 dst;
    // No transform is requested here, yet dropping the group word applies one.
    ConvertFvf(&dst, 0x105, &src, 0x107, 1, t);
    // Doubling and then adding 10 to x takes (1, 2, 3) to (12, 4, 6). The normal comes out with
    // length 2, as nothing normalises it.
    const V105 want = {{12, 4, 6}, {0, 2, 0}, {7, 8}};
    EXPECT_EQ(std::memcmp(&dst, &want, sizeof want), 0);
}

TEST(ConvertFvfTest, MissingComponentsBecomeZero) {
    const float src[3] = {1, 2, 3};
    struct {
        float pos[3], normal[3];
        uint32_t diffuse;
        float uv[2];
    } dst;
    // Without this fill, zeros already in memory could pass for zeros written by the conversion.
    std::memset(&dst, 0xCD, sizeof dst);
    ConvertFvf(&dst, 0x10D, src, 0x001, 1, nullptr);
    EXPECT_EQ(dst.pos[0], 1.0f);
    EXPECT_EQ(dst.pos[2], 3.0f);
    for (float f : dst.normal)
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(dst.diffuse, 0u);
    EXPECT_EQ(dst.uv[0], 0.0f);
    EXPECT_EQ(dst.uv[1], 0.0f);
}

TEST(ConvertFvfTest, TangentFrameIsPackedOrCopied) {
    // 0x135 (position, normal, tangent, bitangent, one set) into 0x175: the vectors are
    // copied and also packed.
    const float src[14] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 0, -1, 0, 0.5f, 0.75f};
    // Format 0x175 takes 48 bytes for the position and three vectors, 12 for the frame and 8 for
    // the set.
    uint8_t dst[68];
    ConvertFvf(dst, 0x175, src, 0x135, 1, nullptr);
    EXPECT_EQ(std::memcmp(dst, src, 48), 0);
    uint32_t frame[3];
    std::memcpy(frame, dst + 48, 12);
    // The normal (0, 0, 1) packs to bytes 80, 80, FF: zero gives 0x80 and one gives 0xFF. In the
    // bitangent, -1 gives 0x00.
    EXPECT_EQ(frame[0], 0x008080FFu);
    EXPECT_EQ(frame[1], 0x00FF8080u);
    EXPECT_EQ(frame[2], 0x00800080u);
    // The set moves from byte 48 of the source, which is float 12, to byte 60, behind the frame.
    EXPECT_EQ(std::memcmp(dst + 60, src + 12, 8), 0);

    // 0x141 to 0x141 with a transform: the position moves, the packed frame does not.
    struct {
        float pos[3];
        uint32_t frame[3];
        float uv[2];
    } in = {{1, 1, 1}, {0x11223344, 0x55667788, 0x0099AABB}, {3, 4}}, out;
    GrMatrix m;
    const float r0[4] = {0, -1, 0, 0}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 1, 5};
    m.SetRows(r0, r1, r2);
    ConvertFvf(&out, 0, 0x141, &in, 0x141, 1, &m, true);
    // The point (1, 1, 1) turns to (-1, 1, 1), and the translation then lifts z to 6.
    EXPECT_EQ(out.pos[0], -1.0f);
    EXPECT_EQ(out.pos[1], 1.0f);
    EXPECT_EQ(out.pos[2], 6.0f);
    // The first two frame words have a non-zero top byte, which packing never produces, so
    // equality shows the words were copied.
    EXPECT_EQ(std::memcmp(out.frame, in.frame, 12), 0);
    EXPECT_EQ(out.uv[1], 4.0f);
}

TEST(ConvertFvfTest, DestFirstAndZeroCount) {
    V105 src[2] = {{{1, 2, 3}, {0, 1, 0}, {5, 6}}, {{4, 5, 6}, {1, 0, 0}, {7, 8}}};
    uint8_t dst[5 * 20];
    std::memset(dst, 0xCD, sizeof dst);
    // 0x101 is 20 bytes: vertices 2 and 3 of the array, nothing else.
    ConvertFvf(dst, 2, 0x101, src, 0x105, 2, nullptr, false);
    // Bytes 0 to 39 are vertices 0 and 1, and the loop below covers vertex 4 from byte 80 on.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(dst[i], 0xCD);
    for (int i = 80; i < 100; ++i)
        ASSERT_EQ(dst[i], 0xCD);
    EXPECT_EQ(std::memcmp(dst + 40, src[0].pos, 12), 0);
    // The normal is dropped, so the set follows the position directly, at 40 + 12.
    EXPECT_EQ(std::memcmp(dst + 52, src[0].uv, 8), 0);
    EXPECT_EQ(std::memcmp(dst + 60, src[1].pos, 12), 0);

    uint8_t untouched[64];
    std::memset(untouched, 0xCD, sizeof untouched);
    // The three empty calls take different routes: a fast path, the generic loop, and a source
    // with groups where both the source and the matrices are null.
    ConvertFvf(untouched, 0x105, src, 0x101, 0, nullptr);
    ConvertFvf(untouched, 0x10D, src, 0x001, 0, nullptr);
    ConvertFvf(untouched, 0, 0x105, nullptr, 0x107, 0, nullptr, false);
    for (uint8_t b : untouched)
        ASSERT_EQ(b, 0xCD);
}

std::vector<std::string> s_traced;
// Stores a copy, since the text lives in a local buffer of ConvertFvf and is gone once the call
// returns.
void RecordTrace(const char* text) {
    s_traced.emplace_back(text);
}

TEST(ConvertFvfTest, TraceHookHearsOfTheGenericPath) {
    s_traced.clear();
    ConvertFvfSetTraceProc(RecordTrace);
    const float src[3] = {1, 2, 3};
    uint8_t dst[64];
    ConvertFvf(dst, 0x10D, src, 0x001, 1, nullptr);
    ConvertFvf(dst, 0x005, src, 0x001, 1, nullptr); // a fast path: no trace
    // Clearing the hook keeps it from affecting other tests, and the conversion after it shows
    // that tracing has stopped: one entry remains, not two.
    ConvertFvfSetTraceProc(nullptr);
    ConvertFvf(dst, 0x10D, src, 0x001, 1, nullptr);
    ASSERT_EQ(s_traced.size(), 1u);
    EXPECT_EQ(s_traced[0],
              "ConvertFvf(): No fast path for conversion from 0x1 to 0x10d transform false");
}

// Drops the group word without transforming, which the base constructor's assertion rejects before
// the object reaches the registry.
class BadFastPath final : public CFvfFastPath {
  public:
    BadFastPath() : CFvfFastPath(0x101, 0x103, 0) {}
    void Convert(uint8_t*, const uint8_t*, const uint8_t*, unsigned,
                 const GrMatrix*) const override {}
};

// Each death test statement runs in a child process, so a failed assertion ends that process and
// not the test run.
TEST(ConvertFvfDeathTest, Refusals) {
    const V107 src = {{1, 2, 3}, 0, {0, 1, 0}, {7, 8}};
    V107 dst;
    GrMatrix m;
    m.SetIdentity();
    // Refused because a transforming conversion may not keep the group words.
    EXPECT_DEATH(ConvertFvf(&dst, 0, 0x107, &src, 0x107, 1, &m, true),
                 GeomTestRegex("!transform || !(destFvf & GR_FVF_GROUP)"));
    // The short overload passes false, but losing the groups turns the transform on, so the null
    // array is caught.
    EXPECT_DEATH(ConvertFvf(&dst, 0x105, &src, 0x107, 1, nullptr), "transforms");
    EXPECT_DEATH(
        { BadFastPath bad; },
        GeomTestRegex("transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)"));
}

} // namespace
