/*
 * Checks the two decoders against hand-made bytes and the rotation and section functions against
 * data built with a writer buffer. Signed and Dwords wrap one decoder call each; PutSigned and
 * PutTimes encode the inputs of the larger tests. Log messages are collected in the shared s_log
 * while a LogCapture is alive, so that a test can tell which error level was hit. The section
 * tests then cut or damage the bytes they have just expanded.
 */
#include "model/mdlkeys.h"

#include "base/rtl/log.h"
#include "model/mdlread.h"
#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using mdltest::Buf;

namespace {

std::vector<std::u16string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    s_log.push_back(text);
}

// Starts with an empty s_log and listens for its own scope only. Use one instance at a time,
// because they would share the list.
struct LogCapture {
    LogCapture() {
        s_log.clear();
        LogAddHandler(CaptureLog);
    }
    ~LogCapture() { LogRemoveHandler(CaptureLog); }
    bool Has(const char16_t* text) const {
        for (const auto& line : s_log)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
};

int Signed(std::vector<uint8_t> bytes, uint16_t base, uint16_t* out) {
    const uint8_t* p = bytes.data();
    return ExpandSignedDeltaVLEToWord(&p, p + bytes.size(), out, base);
}

// Four spare bytes keep the buffer non-empty when count is 0. The values are read back even after
// a failure, when they may hold the 0xCC fill; only a successful call is expected to move dest.
int Dwords(std::vector<uint8_t> bytes, unsigned count, std::vector<uint32_t>* values) {
    std::vector<uint8_t> out(4 * count + 4, 0xCC);
    uint8_t* dest = out.data();
    const uint8_t* p = bytes.data();
    const int ok = ExpandUnsignedDeltaDeltaVLEToDword(&dest, &p, p + bytes.size(), count);
    values->clear();
    for (unsigned i = 0; i < count; ++i)
        values->push_back(MdlLoad32(out.data() + 4 * i));
    if (ok) {
        EXPECT_EQ(dest, out.data() + 4 * count);
    }
    return ok;
}

// Inverse of the signed code, for round trips.
void PutSigned(Buf* out, int delta) {
    const uint32_t m = uint32_t(delta < 0 ? -delta : delta);
    const uint8_t sign = delta < 0 ? 0x40 : 0;
    // The limits follow the decoder's split into 6, 7 and 3 bits. Below 2^13 the value m >> 6
    // stays under 128, which leaves the continuation bit clear. 32768 becomes 80 80 04.
    if (m < 64) {
        out->U8(sign | m);
    } else if (m < (1u << 13)) {
        out->U8(0x80 | sign | (m & 0x3F)).U8(m >> 6);
    } else {
        out->U8(0x80 | sign | (m & 0x3F)).U8(0x80 | ((m >> 6) & 0x7F)).U8(m >> 13);
    }
}

// Times as second differences of at most 13 magnitude bits.
void PutTimes(Buf* out, const std::vector<uint32_t>& times) {
    int64_t last1 = 0, last2 = 0;
    for (uint32_t t : times) {
        // Same prediction as in the decoder, but in 64 bits so that the difference keeps its sign.
        // For {0, 50} the codes are 40 and 72, the second adding 50.
        const int64_t d = int64_t(t) - (last1 + (last1 - last2));
        const uint32_t m = uint32_t(std::llabs(d));
        ASSERT_LT(m, 1u << 13);
        const uint8_t sign = d >= 0 ? 0x40 : 0;
        if (m < 64)
            out->U8(sign | m);
        else
            out->U8(0x80 | sign | (m & 0x3F)).U8(m >> 6);
        last2 = last1;
        last1 = t;
    }
}

} // namespace

// Covers the one-, two- and three-byte forms, both signs and the error levels. C1 01 subtracts 65
// from 0 and gives 65471; BF FF 07 sets all 16 magnitude bits.
TEST(MdlKeysTest, SignedCodeKnownAnswers) {
    LogCapture log;
    uint16_t v;
    ASSERT_TRUE(Signed({0x05}, 100, &v));
    EXPECT_EQ(v, 105);
    ASSERT_TRUE(Signed({0x45}, 100, &v));
    EXPECT_EQ(v, 95);
    ASSERT_TRUE(Signed({0x81, 0x01}, 0, &v));
    EXPECT_EQ(v, 65);
    ASSERT_TRUE(Signed({0xC1, 0x01}, 0, &v)); // wraps in 16 bits
    EXPECT_EQ(v, uint16_t(-65));
    ASSERT_TRUE(Signed({0xBF, 0xFF, 0x07}, 0, &v));
    EXPECT_EQ(v, 0xFFFF);
    const struct {
        std::vector<uint8_t> bytes;
        const char16_t* message;
    } errors[] = {
        {{}, u"ExpandSignedDeltaVLEToWord() parse error lvl(0)"},
        {{0x80}, u"ExpandSignedDeltaVLEToWord() parse error lvl(1)"},
        {{0x80, 0x80}, u"ExpandSignedDeltaVLEToWord() parse error lvl(2)"},
        {{0x80, 0x80, 0x08}, u"ExpandSignedDeltaVLEToWord() parse error lvl(3)"},
    };
    for (const auto& e : errors) {
        // Cleared so that a message from an earlier case cannot satisfy this one.
        s_log.clear();
        EXPECT_FALSE(Signed(e.bytes, 0, &v));
        EXPECT_TRUE(log.Has(e.message)) << e.bytes.size();
    }
}

TEST(MdlKeysTest, DeltaOfDeltaKnownAnswers) {
    LogCapture log;
    std::vector<uint32_t> v;
    ASSERT_TRUE(Dwords({0x4A, 0x00, 0x00}, 3, &v));
    EXPECT_EQ(v, (std::vector<uint32_t>{10, 20, 30}));
    ASSERT_TRUE(Dwords({0x4A, 0x02}, 2, &v));
    EXPECT_EQ(v, (std::vector<uint32_t>{10, 18}));
    // The prediction is 20 and the code subtracts 21, which wraps to the largest 32-bit value;
    // that is not below 10, so it passes.
    ASSERT_TRUE(Dwords({0x4A, 0x15}, 2, &v));
    EXPECT_EQ(v[1], 0xFFFFFFFFu);
    ASSERT_TRUE(Dwords({0x05}, 1, &v)); // a first value coded as a subtraction wraps
    EXPECT_EQ(v[0], uint32_t(-5));
    ASSERT_TRUE(Dwords({}, 0, &v));
    // Five bytes: all 32 magnitude bits.
    ASSERT_TRUE(Dwords({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 1, &v));
    EXPECT_EQ(v[0], 0xFFFFFFFFu);

    // 20 - 11 = 9 is less than the 10 before it. The log names the value, the two previous ones
    // and the magnitude.
    EXPECT_FALSE(Dwords({0x4A, 0x0B}, 2, &v));
    EXPECT_TRUE(log.Has(u"ExpandUnsignedDeltaDeltaVLEToDword() decomp error 9 10 0 11"));
    EXPECT_TRUE(log.Has(u"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)"));
    const struct {
        std::vector<uint8_t> bytes;
        int level;
    } errors[] = {
        {{0x80}, 0},
        {{0x80, 0x80}, 1},
        {{0x80, 0x80, 0x80}, 2},
        {{0x80, 0x80, 0x80, 0x80}, 3},
        {{0x80, 0x80, 0x80, 0x80, 0x20}, 4},
    };
    for (const auto& e : errors) {
        s_log.clear();
        EXPECT_FALSE(Dwords(e.bytes, 1, &v));
        const std::u16string text = u"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(" +
                                    std::u16string(1, char16_t(u'0' + e.level)) + u")";
        EXPECT_TRUE(log.Has(text.c_str())) << e.level;
    }
    s_log.clear();
    EXPECT_FALSE(Dwords({}, 1, &v)); // no byte at all fails without a message
    EXPECT_TRUE(s_log.empty());
}

TEST(MdlKeysTest, RotationKeysAnglesAndSigns) {
    // Angles 32768: about 0.0000479 radians each, a quaternion near identity.
    Buf b;
    PutTimes(&b, {0, 100});
    for (int k = 0; k < 3; ++k)
        PutSigned(&b, 32768);
    // Zero deltas repeat the angles of the first key, since each axis is coded against its
    // previous key.
    for (int k = 0; k < 3; ++k)
        PutSigned(&b, 0);
    std::vector<uint8_t> out(40);
    uint8_t* dest = out.data();
    const uint8_t* p = b.data();
    ASSERT_TRUE(MdlDecompExpandRotationKeys(&dest, &p, p + b.size(), 2));
    EXPECT_EQ(dest, out.data() + 40);
    EXPECT_EQ(p, b.data() + b.size());
    EXPECT_EQ(MdlLoad32(out.data() + 4), 100u);
    const float want[4] = {0, 0, 0, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(MdlLoadF32(out.data() + 8 + 4 * k), want[k], 0.0001f);

    // Angle x = 0 (-pi), y = z = 32768 (about 0): the rotation by pi about x. Then the same
    // key again from a base of -pi+ and +pi: a quaternion that would flip sign is kept.
    Buf c;
    PutTimes(&c, {0, 1});
    PutSigned(&c, 0);
    PutSigned(&c, 32768);
    PutSigned(&c, 32768);
    // The delta 65535 takes x from one end of the angle range to the other, while y and z stay.
    PutSigned(&c, 65535);
    PutSigned(&c, 0);
    PutSigned(&c, 0);
    dest = out.data();
    p = c.data();
    ASSERT_TRUE(MdlDecompExpandRotationKeys(&dest, &p, p + c.size(), 2));
    float q0[4], q1[4];
    for (int k = 0; k < 4; ++k) {
        q0[k] = MdlLoadF32(out.data() + 8 + 4 * k);
        q1[k] = MdlLoadF32(out.data() + 24 + 4 * k);
    }
    // Only the size of x is tested: with w close to 0 its sign depends on rounding.
    EXPECT_NEAR(std::fabs(q0[0]), 1.0f, 0.0001f);
    EXPECT_GE(q0[3], 0.0f);
    EXPECT_GT(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3], 0.99f);
}

TEST(MdlKeysTest, BoneSectionExpands) {
    Buf b;
    b.U32(2).U32(0xFFFFFFFF);
    b.U32(1).U32(2).U32(3).U32(4).U16(2).U16(1).U16(0); // bone 0: 2 positions, 1 rotation
    b.U32(5).U32(6).U32(7).U32(8).U16(0).U16(0).U16(1); // bone 1: 1 scale
    PutTimes(&b, {0, 50});
    b.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
    PutTimes(&b, {7});
    for (int k = 0; k < 3; ++k)
        PutSigned(&b, 32768);
    PutTimes(&b, {9});
    b.F32(2).F32(2).F32(2);
    CArray<uint8_t> out, header;
    header.SetCount(88);
    std::memset(header.Ptr(), 0, 88);
    const uint8_t* p = b.data();
    ASSERT_TRUE(MdlDecompExpandBones(&p, p + b.size(), &out, &header, 44));
    EXPECT_EQ(p, b.data() + b.size());
    EXPECT_EQ(MdlLoad32(header.Ptr() + 44), 2u);
    EXPECT_EQ(MdlLoad32(header.Ptr() + 48), 0xFFFFFFFFu);
    // Two heads of 16, then 6 + 2 x 16 + 20 for bone 0 and 6 + 16 for bone 1, 112 bytes in all.
    ASSERT_EQ(out.Count(), 32u + 6 + 32 + 20 + 6 + 16);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 16 + 12), 8u);
    const uint8_t* bone0 = out.Ptr() + 32;
    EXPECT_EQ(MdlLoad16(bone0), 2);
    EXPECT_EQ(MdlLoad32(bone0 + 6 + 4), 50u);
    // Skips the counts, two times and the first position, so this is x of the second position.
    EXPECT_EQ(MdlLoadF32(bone0 + 6 + 8 + 12), 4.0f);
    EXPECT_EQ(MdlLoad32(bone0 + 6 + 32), 7u);
    const uint8_t* bone1 = bone0 + 6 + 32 + 20;
    EXPECT_EQ(MdlLoad16(bone1 + 4), 1);
    EXPECT_EQ(MdlLoad32(bone1 + 6), 9u);
    EXPECT_EQ(MdlLoadF32(bone1 + 10), 2.0f);

    // Every cut of the section fails cleanly; an empty section writes only the header words.
    LogCapture quiet;
    for (size_t len = 0; len < b.size(); ++len) {
        // The cut bytes get a vector of their own, so that a memory checker can see a read past
        // the cut.
        std::vector<uint8_t> cut(b.b.begin(), b.b.begin() + len);
        CArray<uint8_t> o;
        p = cut.data();
        EXPECT_FALSE(MdlDecompExpandBones(&p, p + len, &o, &header, 44)) << len;
    }
    Buf empty;
    empty.U32(0).U32(3);
    CArray<uint8_t> o;
    p = empty.data();
    ASSERT_TRUE(MdlDecompExpandBones(&p, p + 8, &o, &header, 44));
    EXPECT_EQ(o.Count(), 0u);
    EXPECT_EQ(MdlLoad32(header.Ptr() + 48), 3u);
    // A hostile bone count is refused before anything is reserved for it.
    Buf huge;
    huge.U32(0xFFFFFFFF).U32(0).Zero(22);
    p = huge.data();
    EXPECT_FALSE(MdlDecompExpandBones(&p, p + huge.size(), &o, &header, 44));
}

TEST(MdlKeysTest, PointTracksExpandAndSurviveCorruption) {
    Buf b;
    b.U32(1).U32(77);
    b.U32(1).U32(2).U32(3).U32(4).U32(5).U16(1).U16(1);
    PutTimes(&b, {3});
    b.F32(1).F32(1).F32(1);
    PutTimes(&b, {4});
    b.F32(2).F32(2).F32(2);
    CArray<uint8_t> out, header;
    header.SetCount(88);
    const uint8_t* p = b.data();
    ASSERT_TRUE(MdlDecompExpandPointTracks(&p, p + b.size(), &out, &header));
    EXPECT_EQ(MdlLoad32(header.Ptr() + 72), 1u);
    EXPECT_EQ(MdlLoad32(header.Ptr() + 76), 77u);
    // 20 head bytes, 4 of counts, then 16 for the single key of each track; the times thus lie at
    // 24 and 40.
    ASSERT_EQ(out.Count(), 20u + 4 + 16 + 16);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 24), 3u);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 40), 4u);

    LogCapture quiet;
    // The fixed seed makes a failing round repeatable. A round overwrites one byte and keeps a
    // random length, from nothing to the whole section.
    std::mt19937 rng(77);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad(b.b);
        bad[rng() % bad.size()] = uint8_t(rng());
        bad.resize(rng() % (bad.size() + 1));
        // Shrinking can leave spare capacity in bad; the copy is made from the remaining bytes
        // alone.
        std::vector<uint8_t> heap(bad);
        CArray<uint8_t> o;
        p = heap.data();
        // The result is not tested, because some changes leave a valid section; a round passes if
        // the call returns.
        MdlDecompExpandPointTracks(&p, p + heap.size(), &o, &header);
    }
}
