/*
 * Computes SHA-1 and SHA-256 digests, runs the RC4 stream cipher, and folds a key of any length
 * into a fixed block. A digest call selects a block function by processor, feeds the pieces
 * through a 64-byte buffer in DigestState, pads the end and writes out the chaining words. The
 * portable and the SHA-instruction block functions take the same state layout and may replace each
 * other. SHA-1 digests are written with the bytes of each word reversed from the standard order,
 * so they do not match other tools byte for byte. An RC4 key keeps its place in the keystream
 * between calls, so data must be processed in the order of the stream.
 */
#include "base/crypt/crypt.h"

#include "base/crypt/crypt_local.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <string.h>

namespace {

#define NO_VALID_ALGORITHM "No valid case for switch variable 'algorithm'"

// n must lie between 1 and 31: with 0 the second shift would be by 32, which is undefined. The
// calls here pass constants in that range.
uint32_t Rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}
uint32_t Rotr(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}

// Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
// would run into the sign bit. The bytes 12 34 56 78 give 0x12345678 on any machine.
uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Takes the bit of y where x is 1 and the bit of z where x is 0: with x = 1 the two z terms cancel
// and y remains.
uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
// A result bit is 1 when at least two of the three inputs have it set.
uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (z & (x | y));
}

const uint32_t SHA1_INIT[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
const uint32_t SHA256_INIT[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// The aligned load in CryptSha256BlocksShaExt faults if this table is not on a 16-byte boundary.
alignas(16) const uint32_t SHA256_K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// Streaming state of either digest.
struct DigestState {
    // SHA-1 uses only the first five words; the other three are then neither set nor read.
    uint32_t h[8];
    uint64_t bytes; // message length so far
    // Between calls this is 0 to 63, because a full block is processed at once. DigestFinish
    // relies on that room for its 0x80 byte.
    uint32_t used;  // bytes waiting in block
    uint8_t block[64];
    CryptBlockProc blocks;
};

// Tops up a waiting partial block first, then hands whole blocks straight from the caller's buffer
// to the block function, and keeps the rest. With 60 bytes waiting and 200 new ones, 4 complete
// the block, 192 go through as three blocks and 4 wait.
void DigestUpdate(DigestState* s, const uint8_t* p, size_t n) {
    // Also keeps a null pointer with a size of 0 away from memcpy.
    if (!n)
        return;
    s->bytes += n;
    if (s->used) {
        size_t take = 64 - s->used < n ? 64 - s->used : n;
        std::memcpy(s->block + s->used, p, take);
        s->used += uint32_t(take);
        p += take;
        n -= take;
        // Still not full means that the input is used up, so there is nothing left for the steps
        // below.
        if (s->used < 64)
            return;
        s->blocks(s->h, s->block, 1);
        s->used = 0;
    }
    if (n >= 64) {
        s->blocks(s->h, p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    if (n) {
        std::memcpy(s->block, p, n);
        s->used = uint32_t(n);
    }
}

// Padding: 0x80, zeros, the 64-bit big-endian bit length.
void DigestFinish(DigestState* s) {
    const uint64_t bits = s->bytes * 8;
    s->block[s->used++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte tail becomes 56 with the 0x80 and
    // still fits; a 56-byte tail becomes 57, so this block is filled with zeros and the length
    // goes into another one.
    if (s->used > 56) {
        std::memset(s->block + s->used, 0, 64 - s->used);
        s->blocks(s->h, s->block, 1);
        s->used = 0;
    }
    std::memset(s->block + s->used, 0, 56 - s->used);
    StoreBe32(s->block + 56, uint32_t(bits >> 32));
    StoreBe32(s->block + 60, uint32_t(bits));
    s->blocks(s->h, s->block, 1);
}

CryptBlockProc ChooseSha1() {
    return CryptHasShaExtensions() ? CryptSha1BlocksShaExt : CryptSha1BlocksPortable;
}
CryptBlockProc ChooseSha256() {
    return CryptHasShaExtensions() ? CryptSha256BlocksShaExt : CryptSha256BlocksPortable;
}

} // namespace

// The state is read and written back for each block, so every block continues from the one before.
// With zero blocks it stays as it was.
void CryptSha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
    uint32_t w[80];
    for (; blocks--; data += 64) {
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(data + 4 * t);
        // Each later word depends on words 3 to 16 places back, so the schedule has to be filled
        // in ascending order.
        for (int t = 16; t < 80; ++t)
            w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // Four loops of 20 steps, so that each has one round function.
#define SHA1_STEPS(first, f, k)                                                                    \
    _Pragma("GCC unroll 20") for (int t = first; t < first + 20; ++t) {                            \
        const uint32_t temp = Rotl(a, 5) + (f) + e + k + w[t];                                     \
        e = d;                                                                                     \
        d = c;                                                                                     \
        c = Rotl(b, 30);                                                                           \
        b = a;                                                                                     \
        a = temp;                                                                                  \
    }
        SHA1_STEPS(0, Ch(b, c, d), 0x5A827999)
        SHA1_STEPS(20, b ^ c ^ d, 0x6ED9EBA1)
        SHA1_STEPS(40, Maj(b, c, d), 0x8F1BBCDC)
        SHA1_STEPS(60, b ^ c ^ d, 0xCA62C1D6)
#undef SHA1_STEPS
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // The schedule holds the message and words derived from it. A plain memset on an array about
    // to go out of scope may be optimised away; explicit_bzero is not.
    explicit_bzero(w, sizeof w);
}

void CryptSha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
    uint32_t w[64];
    for (; blocks--; data += 64) {
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(data + 4 * t);
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            // The additions are meant to wrap at 32 bits, which unsigned arithmetic guarantees.
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        for (int t = 0; t < 64; ++t) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + Ch(e, f, g) + SHA256_K[t] + w[t];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + Maj(a, b, c);
            // The variables move along from h down to a, so each one takes its neighbour's old
            // value. In another order, e would for instance pick up a d that had already been
            // replaced.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    explicit_bzero(w, sizeof w);
}

// Asks the processor once; the static makes the first call do the work, even with several threads,
// and later calls return the stored answer. A processor that does not offer one of the queried
// leaves counts as having no extensions.
bool CryptHasShaExtensions() {
    static const bool s_has = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d))
            return false;
        // Bits 9 and 19 of ecx are SSSE3 and SSE4.1, which the SHA code needs for its shuffles,
        // blends and extracts. They are read before the second query overwrites c.
        const bool ssse3 = c & (1u << 9);
        const bool sse41 = c & (1u << 19);
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        // Bit 29 of ebx in leaf 7 announces the SHA instructions.
        return ssse3 && sse41 && (b & (1u << 29));
    }();
    return s_has;
}

// The attribute enables these instructions for this function alone, so the file still builds for a
// plain x86-64 target. Calling it where CryptHasShaExtensions is false ends in an illegal
// instruction.
__attribute__((target("sha,ssse3,sse4.1"))) void
CryptSha1BlocksShaExt(uint32_t* state, const uint8_t* data, size_t blocks) {
    // Reverses all 16 bytes, which turns the words from big-endian and also puts the first word in
    // the top lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // The instructions take E in the top lane, and the a of abcd likewise.
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks--; data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i m[4];
        __m128i e[2] = {e0, e0};
#pragma GCC unroll 20
        // Each pass does four of the 80 steps. m is a ring of four vectors holding the latest 16
        // schedule words.
        for (int g = 0; g < 20; ++g) {
            if (g < 4)
                m[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), mask);
            // The two slots of e alternate. One supplies E for this group, while the other saves
            // abcd before it changes, because sha1nexte gets the next E by rotating the old a. The
            // first group has a real E already, so it is added without that rotation.
            __m128i& cur = e[g & 1];
            if (g == 0)
                cur = _mm_add_epi32(cur, m[0]);
            else
                cur = _mm_sha1nexte_epu32(cur, m[g & 3]);
            e[(g + 1) & 1] = abcd;
            // A new schedule vector takes three operations over three passes, in a fixed order.
            // The one for group 4 sits in slot 0: msg1 at g = 1, the xor at g = 2 and msg2 here at
            // g = 3. The range limits end each operation once the vector for group 19 is served.
            if (g >= 3 && g <= 18)
                m[(g + 1) & 3] = _mm_sha1msg2_epu32(m[(g + 1) & 3], m[g & 3]);
            // The round function is an immediate operand and must be a constant, hence a switch.
            // Five groups of four steps share one function.
            switch (g / 5) {
            case 0:
                abcd = _mm_sha1rnds4_epu32(abcd, cur, 0);
                break;
            case 1:
                abcd = _mm_sha1rnds4_epu32(abcd, cur, 1);
                break;
            case 2:
                abcd = _mm_sha1rnds4_epu32(abcd, cur, 2);
                break;
            default:
                abcd = _mm_sha1rnds4_epu32(abcd, cur, 3);
                break;
            }
            if (g >= 1 && g <= 16)
                m[(g + 3) & 3] = _mm_sha1msg1_epu32(m[(g + 3) & 3], m[g & 3]);
            if (g >= 2 && g <= 17)
                m[(g + 2) & 3] = _mm_xor_si128(m[(g + 2) & 3], m[g & 3]);
        }
        // The last pass left the earlier abcd in e[0]; its a, rotated, is the final E, and the
        // instruction adds the saved E in the same step.
        e0 = _mm_sha1nexte_epu32(e[0], eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

__attribute__((target("sha,ssse3,sse4.1"))) void
CryptSha256BlocksShaExt(uint32_t* state, const uint8_t* data, size_t blocks) {
    // Reverses the bytes within each word but keeps the word order, unlike the SHA-1 mask.
    const __m128i mask = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));    // DCBA
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)); // HGFE
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                                        // CDAB
    s1 = _mm_shuffle_epi32(s1, 0x1B);                                          // EFGH
    // The round instruction wants the state split as ABEF and CDGH, not in memory order.
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);                                  // ABEF
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);                                       // CDGH
    for (; blocks--; data += 64) {
        const __m128i s0Save = s0;
        const __m128i s1Save = s1;
        __m128i m[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                m[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), mask);
            __m128i& cur = m[g & 3];
            __m128i msg = _mm_add_epi32(
                cur, _mm_load_si128(reinterpret_cast<const __m128i*>(SHA256_K + 4 * g)));
            // Does two rounds with the low two words of msg. The result is the new ABEF, and the
            // old ABEF serves as the new CDGH, so s0 and s1 swap roles and are back in place after
            // the second call.
            s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
            if (g >= 3 && g <= 14) {
                __m128i& next = m[(g + 1) & 3];
                // Adds the words 7 places back, which straddle two vectors. For words 16 to 19
                // these are 9 to 12: three from the previous vector and one from cur. The msg1
                // step for this slot ran two passes earlier, and msg2 must come last.
                next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(g + 3) & 3], 4));
                next = _mm_sha256msg2_epu32(next, cur);
            }
            // Moves the upper two words down, since the instruction reads only the low half.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
            if (g >= 1 && g <= 12)
                m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], cur);
        }
        s0 = _mm_add_epi32(s0, s0Save);
        s1 = _mm_add_epi32(s1, s1Save);
    }
    tmp = _mm_shuffle_epi32(s0, 0x1B);   // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);    // DCHG
    s0 = _mm_blend_epi16(tmp, s1, 0xF0); // DCBA
    s1 = _mm_alignr_epi8(s1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

// Hashes the pieces as one continuous message, so where the data is split does not change the
// digest. blocks must be a function for the same algorithm, because the initial state and the
// output form follow from algorithm alone. digest receives 20 bytes for SHA-1 and 32 for SHA-256.
void CryptDigestWith(uint32_t algorithm, CryptBlockProc blocks, uint8_t* digest, uint32_t count,
                     const uint32_t sizes[], const void* const pointers[]) {
    DigestState state;
    DigestState* shsInfo = &state;
    ASSERTMSG(shsInfo, "shsInfo");
    ASSERTMSG(digest, "digest");
    switch (algorithm) {
    case CRYPT_ALGORITHM_SHA1:
        std::memcpy(state.h, SHA1_INIT, sizeof SHA1_INIT);
        break;
    case CRYPT_ALGORITHM_SHA256:
        std::memcpy(state.h, SHA256_INIT, sizeof SHA256_INIT);
        break;
    default:
        ErrAssertFail(NO_VALID_ALGORITHM, __FILE__, __LINE__);
    }
    state.bytes = 0;
    state.used = 0;
    state.blocks = blocks;
    for (uint32_t k = 0; k < count; ++k) {
        const void* buffer = pointers[k];
        const uint32_t bytes = sizes[k];
        // A null piece is accepted as long as its size is 0.
        ASSERTMSG(buffer || !bytes, "buffer || !bytes");
        DigestUpdate(&state, static_cast<const uint8_t*>(buffer), bytes);
    }
    DigestFinish(&state);
    if (algorithm == CRYPT_ALGORITHM_SHA1) {
        // Each chaining word least significant byte first.
        for (int k = 0; k < 5; ++k)
            ByteStoreLe32(digest + 4 * k, state.h[k]);
    } else {
        for (int k = 0; k < 8; ++k)
            StoreBe32(digest + 4 * k, state.h[k]);
    }
    // The state still holds the tail of the message and the chaining words.
    explicit_bzero(&state, sizeof state);
}

void CryptDigestPieces(uint32_t algorithm, uint8_t* digest, uint32_t count, const uint32_t sizes[],
                       const void* const pointers[]) {
    static const CryptBlockProc s_sha1 = ChooseSha1();
    static const CryptBlockProc s_sha256 = ChooseSha256();
    // Any value other than SHA-1 gets the SHA-256 function here; an unknown one is caught by the
    // switch in CryptDigestWith.
    CryptDigestWith(algorithm, algorithm == CRYPT_ALGORITHM_SHA1 ? s_sha1 : s_sha256, digest, count,
                    sizes, pointers);
}

void CryptDigest(uint32_t algorithm, uint8_t* digest, uint32_t bytes, const void* data) {
    CryptDigestPieces(algorithm, digest, 1, &bytes, &data);
}

// Starts from the identity table and shuffles it with the key, which repeats when shorter than 256
// bytes; bytes past the 256th have no effect. With the key 01 02 03, j becomes 1 and entries 0 and
// 1 swap; then j becomes 1 + 0 + 2 = 3 and entries 1 and 3 swap.
CCryptKeyRc4::CCryptKeyRc4(uint32_t bytes, const uint8_t* key) {
    ASSERTMSG(bytes, "bytes");
    ASSERTMSG(key, "data");
    for (uint32_t i = 0; i < 256; ++i)
        m_s[i] = uint8_t(i);
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t index1 = i % bytes;
        ASSERTMSG(index1 < bytes, "index1 < bytes");
        j = (j + m_s[i] + key[index1]) & 0xFF;
        const uint32_t t = m_s[i];
        m_s[i] = m_s[j];
        m_s[j] = t;
    }
}

// The table and the two indices are enough to continue the keystream, so all three are wiped.
CCryptKeyRc4::~CCryptKeyRc4() {
    explicit_bzero(m_s, sizeof m_s);
    explicit_bzero(&m_i, sizeof m_i);
    explicit_bzero(&m_j, sizeof m_j);
}

// XORs the input with the keystream, so the same call encrypts and decrypts. Working in place is
// fine, but a partial overlap is refused: writing eight bytes at a time would change input not yet
// read.
void CCryptKeyRc4::Process(uint8_t* out, uint32_t bytes, const uint8_t* input) {
    ASSERTMSG(out == input || out + bytes <= input || input + bytes <= out,
              "out == input || !overlap");
    uint32_t i = m_i;
    uint32_t j = m_j;
    uint32_t* s = m_s;
    // Advances the table by one swap and returns one keystream byte. It returns 64 bits so that
    // the caller can shift it by up to 56.
    auto next = [&]() -> uint64_t {
        i = (i + 1) & 0xFF;
        const uint32_t si = s[i];
        j = (j + si) & 0xFF;
        const uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(si + sj) & 0xFF];
    };
    uint32_t k = 0;
    // Eight keystream bytes at a time, applied as one little-endian word.
    for (; k + 8 <= bytes; k += 8) {
        uint64_t stream = 0;
        // The first keystream byte goes into the lowest bits, so it meets input[k] just as in the
        // single-byte loop below. Thirteen bytes are done as one word and five single bytes.
        for (int b = 0; b < 8; ++b)
            stream |= next() << (8 * b);
        ByteStoreLe64(out + k, ByteLoadLe64(input + k) ^ stream);
    }
    for (; k < bytes; ++k)
        out[k] = uint8_t(input[k] ^ next());
    // Saves the position, so that two calls of 10 bytes give the same output as one of 20.
    m_i = i;
    m_j = j;
}

CCryptKey* CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data) {
    if (algorithm != CRYPT_ALGORITHM_RC4)
        ErrAssertFail(NO_VALID_ALGORITHM, __FILE__, __LINE__);
    void* mem = MemAlloc(sizeof(CCryptKeyRc4), 0, MEM_HERE);
    // Built in memory from MemAlloc, so the key has to be released with CryptKeyDestroy and not
    // with delete.
    return new (mem) CCryptKeyRc4(bytes, static_cast<const uint8_t*>(data));
}

void CryptKeyDestroy(CCryptKey* key) {
    if (!key)
        return;
    // Placement new leaves the destructor call to this function, and it must come before the
    // memory is given back.
    key->~CCryptKey();
    MemFree(key);
}

void CryptKeyProcess(CCryptKey* key, uint8_t* out, uint32_t bytes, const void* input) {
    ASSERTMSG(key, "key");
    ASSERTMSG((out && input) || !bytes, "buffer || !bytes");
    // With no bytes the buffers may be null and the keystream does not move.
    if (bytes)
        key->Process(out, bytes, static_cast<const uint8_t*>(input));
}

void CryptMakeKeyBlock(uint32_t algorithm, uint32_t ignored, uint32_t bytes, const void* data,
                       uint8_t block[CRYPT_KEY_BLOCK_BYTES]) {
    (void)ignored;
    if (algorithm != CRYPT_ALGORITHM_RC4)
        ErrAssertFail(NO_VALID_ALGORITHM, __FILE__, __LINE__);
    ASSERTMSG(bytes, "bytes");
    ASSERTMSG(data, "data");
    const auto* src = static_cast<const uint8_t*>(data);
    uint8_t buf[CRYPT_KEY_BLOCK_BYTES];
    // A short key is repeated to fill the block; a 3-byte key gives bytes 0, 1, 2, 0, 1, 2 and so
    // on. The five word loads below read 20 bytes of it.
    for (uint32_t k = 0; k < CRYPT_KEY_BLOCK_BYTES; ++k)
        buf[k] = src[k % bytes];
    // The bytes of a longer key are XORed over the block from its start again, so each of them
    // affects the result.
    for (uint32_t k = CRYPT_KEY_BLOCK_BYTES; k < bytes; ++k)
        buf[k % CRYPT_KEY_BLOCK_BYTES] ^= src[k];
    uint32_t w[5];
    for (int k = 0; k < 5; ++k)
        w[k] = ByteLoadLe32(buf + 4 * k);
    // The first five steps of the SHA-1 compression from its initial value.
    uint32_t a = SHA1_INIT[0], b = SHA1_INIT[1], c = SHA1_INIT[2], d = SHA1_INIT[3],
             e = SHA1_INIT[4];
    for (int t = 0; t < 5; ++t) {
        const uint32_t temp = Rotl(a, 5) + Ch(b, c, d) + e + 0x5A827999 + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    // The result is added to the key words themselves, not to the initial state as in SHA-1
    // proper, so the block depends on the key both directly and through the mixing.
    w[0] += a;
    w[1] += b;
    w[2] += c;
    w[3] += d;
    w[4] += e;
    for (int k = 0; k < 5; ++k)
        ByteStoreLe32(block + 4 * k, w[k]);
    // Both arrays hold key material, the plain folded key among it.
    explicit_bzero(buf, sizeof buf);
    explicit_bzero(w, sizeof w);
}
