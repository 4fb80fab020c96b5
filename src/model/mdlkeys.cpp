/*
 * Expands coded animation tracks into plain arrays. The two section functions read a table of
 * fixed-size records, reserve output from the 16-bit counts in each record, and then run through
 * the code streams behind the table in one pass. Times go through the unsigned decoder, rotation
 * angles through the signed one and a matrix into quaternions, and other key values are copied as
 * bytes. One cursor is threaded through these calls, so their order is the order of the data.
 */
#include "model/mdlkeys.h"

#include "base/rtl/log.h"
#include "model/mdlread.h"

#include <cmath>
#include <cstring>

// Bit 7 of a byte means another follows, and bit 6 of the first means subtract; the magnitude
// grows from the low end by 6, 7 and 3 bits. The bytes 81 01 give 1 + (1 << 6) = 65. The sum wraps
// in 16 bits, and neither *cursor nor *out changes on failure.
int ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                               uint16_t base) {
    const uint8_t* p = *cursor;
    // A value of 0 or more names the step at which the code broke off, for the log; -1 marks a
    // finished code.
    int level = 0;
    if (p < end) {
        const uint8_t b0 = *p++;
        uint32_t magnitude = b0 & 0x3F;
        level = -1;
        if (b0 & 0x80) {
            level = 1;
            if (p < end) {
                const uint8_t b1 = *p++;
                magnitude |= uint32_t(b1 & 0x7F) << 6;
                level = -1;
                if (b1 & 0x80) {
                    level = 2;
                    if (p < end) {
                        const uint8_t b2 = *p++;
                        // Two bytes fill 13 bits, so only 3 bits of a third fit a 16-bit
                        // magnitude.
                        level = b2 > 7 ? 3 : -1;
                        magnitude |= uint32_t(b2) << 13;
                    }
                }
            }
        }
        if (level < 0) {
            *out = uint16_t((b0 & 0x40) ? base - magnitude : base + magnitude);
            *cursor = p;
            return 1;
        }
    }
    LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return 0;
}

// Each value is predicted by repeating the last step, and the code holds the distance from that
// prediction. Bit 6 means add here, the reverse of the signed code: 4A 02 gives 0 + 10 = 10, then
// 20 - 2 = 18. On failure some values may already be written, but *out and *cursor stay as they
// were.
int ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** out, const uint8_t** cursor, const uint8_t* end,
                                       unsigned count) {
    const uint8_t* p = *cursor;
    uint8_t* dest = *out;
    uint32_t last1 = 0, last2 = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (p >= end)
            return 0;
        const uint8_t b0 = *p++;
        uint32_t magnitude = b0 & 0x3F;
        int level = -1;
        if (b0 & 0x80) {
            unsigned shift = 6;
            uint8_t b = b0;
            for (int k = 1; k <= 3 && (b & 0x80); ++k, shift += 7) {
                if (p >= end) {
                    level = k - 1;
                    break;
                }
                b = *p++;
                magnitude |= uint32_t(b & 0x7F) << shift;
            }
            // A continuation bit still set after four bytes (27 bits) asks for a fifth, which
            // supplies the top 5 of 32 bits, hence the limit of 31.
            if (level < 0 && (b & 0x80)) {
                if (p >= end) {
                    level = 3;
                } else {
                    const uint8_t b4 = *p++;
                    if (b4 > 31)
                        level = 4;
                    else
                        magnitude |= uint32_t(b4) << 27;
                }
            }
        }
        if (level >= 0) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
            return 0;
        }
        const uint32_t predicted = last1 + (last1 - last2);
        const uint32_t value = (b0 & 0x40) ? predicted + magnitude : predicted - magnitude;
        if (value < last1) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u",
                   value, last1, last2, magnitude);
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
            return 0;
        }
        MdlStore32(dest, value);
        dest += 4;
        last2 = last1;
        last1 = value;
    }
    *cursor = p;
    *out = dest;
    return 1;
}

namespace {

float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// 0 is -pi and 65535 is +pi, with the step and pi rounded to single precision.
float AngleOf(uint16_t value) {
    const float s = BitsToFloat(0x38C910A4);
    const float pi = BitsToFloat(0x40490FDB);
    return float(double(value) * double(s) - double(pi));
}

} // namespace

int MdlDecompExpandRotationKeys(uint8_t** out, const uint8_t** cursor, const uint8_t* end,
                                unsigned count) {
    // A local pointer moves past the times, so that *out is set only when all keys are done.
    // *cursor is moved directly and may have advanced when the function fails.
    uint8_t* dest = *out;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&dest, cursor, end, count))
        return 0;
    // Each axis has its own running value, and the first key is coded against 0.
    uint16_t prev[3] = {0, 0, 0};
    float last[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < count; ++i) {
        uint16_t a[3];
        for (int k = 0; k < 3; ++k) {
            if (!ExpandSignedDeltaVLEToWord(cursor, end, &a[k], prev[k]))
                return 0;
            prev[k] = a[k];
        }
        float c[3], s[3];
        for (int k = 0; k < 3; ++k) {
            const float angle = AngleOf(a[k]);
            c[k] = std::cos(angle);
            s[k] = std::sin(angle);
        }
        const float X[3][3] = {{1, 0, 0}, {0, c[0], s[0]}, {0, -s[0], c[0]}};
        const float Y[3][3] = {{c[1], 0, -s[1]}, {0, 1, 0}, {s[1], 0, c[1]}};
        const float Z[3][3] = {{c[2], s[2], 0}, {-s[2], c[2], 0}, {0, 0, 1}};
        float xy[3][3], m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                xy[r][col] = X[r][0] * Y[0][col] + X[r][1] * Y[1][col] + X[r][2] * Y[2][col];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                m[r][col] = xy[r][0] * Z[0][col] + xy[r][1] * Z[1][col] + xy[r][2] * Z[2][col];
        float q[4]; // x, y, z, w
        // For a rotation matrix the trace is 4w^2 - 1, so sqrt(trace + 1) is 2w. When the trace is
        // not positive, w can be near zero, and the branches below start from the largest diagonal
        // element instead to keep the divisor large.
        const float trace = m[0][0] + m[1][1] + m[2][2];
        if (trace > 0) {
            const float sq = std::sqrt(trace + 1.0f);
            const float k = 0.5f / sq;
            q[3] = sq / 2;
            q[0] = k * (m[1][2] - m[2][1]);
            q[1] = k * (m[2][0] - m[0][2]);
            q[2] = k * (m[0][1] - m[1][0]);
        } else if (m[1][1] < m[0][0] && m[0][0] > m[2][2]) {
            const float sq = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
            const float k = sq != 0 ? 0.5f / sq : 0.0f;
            q[0] = sq / 2;
            q[3] = k * (m[1][2] - m[2][1]);
            q[1] = k * (m[1][0] + m[0][1]);
            q[2] = k * (m[2][0] + m[0][2]);
        } else if (m[1][1] > m[2][2]) {
            const float sq = std::sqrt(m[1][1] - (m[0][0] + m[2][2]) + 1.0f);
            const float k = sq != 0 ? 0.5f / sq : 0.0f;
            q[1] = sq / 2;
            q[3] = k * (m[2][0] - m[0][2]);
            q[2] = k * (m[2][1] + m[1][2]);
            q[0] = k * (m[1][0] + m[0][1]);
        } else {
            const float sq = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
            const float k = sq != 0 ? 0.5f / sq : 0.0f;
            q[2] = sq / 2;
            q[3] = k * (m[0][1] - m[1][0]);
            q[0] = k * (m[2][0] + m[0][2]);
            q[1] = k * (m[2][1] + m[1][2]);
        }
        const float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        ASSERTMSG(std::fabs(1.0f - magSq) <= 0.1f, "fabs(1.0f-magSq) <= 0.1f");
        // q and -q are the same rotation. The first key takes the sign with w not negative, later
        // keys the sign nearer to the key stored before, so that blending neighbours takes the
        // short way round.
        const bool flip =
            i == 0 ? q[3] < 0
                   : q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3] < 0;
        for (int k = 0; k < 4; ++k) {
            if (flip)
                q[k] = -q[k];
            last[k] = q[k];
            MdlStoreF32(dest + 16 * i + 4 * k, q[k]);
        }
    }
    *out = dest + 16 * count;
    return 1;
}

namespace {

bool CopyBytes(uint8_t** out, const uint8_t** cursor, const uint8_t* end, uint64_t bytes) {
    if (bytes > uint64_t(end - *cursor))
        return false;
    std::memcpy(*out, *cursor, size_t(bytes));
    *out += bytes;
    *cursor += bytes;
    return true;
}

void StoreHeader32(CArray<uint8_t>* header, unsigned offset, uint32_t value) {
    ASSERT(offset + 4 <= header->Count());
    MdlStore32(header->Ptr() + offset, value);
}

} // namespace

// Output gets n 16-byte heads, then for each bone its three counts and its keys: 2 positions, 1
// rotation and no scales take 6 + 32 + 20 = 58 bytes. The header words and *cursor are set only
// after the last bone succeeds; on failure output keeps what was appended.
int MdlDecompExpandBones(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                         CArray<uint8_t>* header, unsigned headerOffset) {
    MdlReader r(*cursor, end);
    uint32_t n, root;
    // Each bone needs its 22-byte record, so the count is checked against the data before
    // anything is reserved for it.
    if (!r.U32(&n) || !r.U32(&root) || !r.Has(n, 22))
        return 0;
    const uint8_t* records = r.Take(n, 22);
    const unsigned headsAt = output->Count();
    output->Extend(n * 16);
    const uint8_t* p = r.cur;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* rec = records + 22 * i;
        std::memcpy(output->Ptr() + headsAt + 16 * i, rec, 16);
        const uint32_t pos = MdlLoad16(rec + 16), rot = MdlLoad16(rec + 18),
                       scl = MdlLoad16(rec + 20);
        const unsigned at = output->Count();
        output->Extend(6 + 16 * pos + 20 * rot + 16 * scl);
        uint8_t* dest = output->Ptr() + at;
        MdlStore16(dest, uint16_t(pos));
        MdlStore16(dest + 2, uint16_t(rot));
        MdlStore16(dest + 4, uint16_t(scl));
        dest += 6;
        // The calls follow the stream order: position times, positions, rotation keys, scale
        // times, scales. Together they fill exactly the space reserved above, 4 + 12 bytes per
        // position or scale and 4 + 16 per rotation.
        if (!ExpandUnsignedDeltaDeltaVLEToDword(&dest, &p, end, pos) ||
            !CopyBytes(&dest, &p, end, 12ull * pos) ||
            !MdlDecompExpandRotationKeys(&dest, &p, end, rot) ||
            !ExpandUnsignedDeltaDeltaVLEToDword(&dest, &p, end, scl) ||
            !CopyBytes(&dest, &p, end, 12ull * scl))
            return 0;
    }
    StoreHeader32(header, headerOffset, n);
    StoreHeader32(header, headerOffset + 4, root);
    *cursor = p;
    return 1;
}

// Same scheme as the bones with 24-byte records: 20 bytes are copied as the head and two 16-bit
// counts follow. Both tracks hold their times and then 12-byte values, so one key in each takes 4
// + 16 + 16 = 36 bytes behind the heads.
int MdlDecompExpandPointTracks(const uint8_t** cursor, const uint8_t* end, CArray<uint8_t>* output,
                               CArray<uint8_t>* header) {
    MdlReader r(*cursor, end);
    uint32_t n, w;
    if (!r.U32(&n) || !r.U32(&w) || !r.Has(n, 24))
        return 0;
    const uint8_t* records = r.Take(n, 24);
    const unsigned headsAt = output->Count();
    output->Extend(n * 20);
    const uint8_t* p = r.cur;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* rec = records + 24 * i;
        std::memcpy(output->Ptr() + headsAt + 20 * i, rec, 20);
        const uint32_t c0 = MdlLoad16(rec + 20), c1 = MdlLoad16(rec + 22);
        const unsigned at = output->Count();
        output->Extend(4 + 16 * c0 + 16 * c1);
        uint8_t* dest = output->Ptr() + at;
        MdlStore16(dest, uint16_t(c0));
        MdlStore16(dest + 2, uint16_t(c1));
        dest += 4;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(&dest, &p, end, c0) ||
            !CopyBytes(&dest, &p, end, 12ull * c0) ||
            !ExpandUnsignedDeltaDeltaVLEToDword(&dest, &p, end, c1) ||
            !CopyBytes(&dest, &p, end, 12ull * c1))
            return 0;
    }
    StoreHeader32(header, 72, n);
    StoreHeader32(header, 76, w);
    *cursor = p;
    return 1;
}
