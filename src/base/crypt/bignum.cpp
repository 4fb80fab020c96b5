/*
 * Unsigned integers of variable length, held as 32-bit words with the least significant word
 * first, with arithmetic up to modular exponentiation, a seeded pseudo-random generator and
 * seeding from the operating system. Arithmetic results go through Trim, which drops leading zero
 * words, and operands are asserted to be in that form because lengths and top words steer the
 * algorithms. Temporaries borrow stack arrays through the external-storage constructor, and
 * SetCount moves them to the heap when they must grow. Divide shifts its operands until the
 * divisor's top bit is set and hands them to DivideNormalised, while Mod expects a divisor already
 * in that form. PowMod takes a Montgomery path for odd moduli and a path of repeated Mod calls for
 * even ones.
 */
#include "base/crypt/bignum.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string.h>
#include <sys/random.h>

namespace {

using Val = CBigNum::Val;
using u64 = uint64_t;
using u128 = unsigned __int128;

// Stack words for temporaries: enough for the products of 2048-bit numbers; larger numbers
// move their temporaries to the heap.
constexpr uint32_t BIGNUM_TEMP_WORDS = 136;

// Any fixed nonzero value; mixed into each seed word on the first pass over the seed.
constexpr uint32_t BIGNUM_RANDOM_MIX = 0x5BD1E995;

// v must not be zero, for which __builtin_clz is undefined; callers pass the top word of a trimmed
// nonzero number. For example, 0x50 gives 6.
uint32_t HighBitPos(Val v) {
    return 31 - uint32_t(__builtin_clz(v));
}

// The minimal standard generator's step in 32-bit unsigned arithmetic.
uint32_t RandomStep(uint32_t c) {
    // The product may wrap at 32 bits without harm, since only the low 31 bits are kept. Zero maps
    // to zero, so a zero state would never leave it by this step alone.
    return (c * 48271u + c / 44488u) & 0x7FFFFFFFu;
}

// True when the n+1 word window w is at least the n word number b.
bool WindowAtLeast(const Val* w, const Val* b, uint32_t n) {
    // A nonzero extra word puts w at 2^(32n) or more, above any n word number.
    if (w[n])
        return true;
    for (uint32_t k = n; k-- > 0;) {
        if (w[k] != b[k])
            return w[k] > b[k];
    }
    // Equality counts as "at least", so the caller subtracts once more and ends with a remainder
    // of 0 rather than b.
    return true;
}

// Needs w >= b. The borrow left after n words comes out of the window's extra word w[n].
void WindowSubtract(Val* w, const Val* b, uint32_t n) {
    u64 borrow = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // A negative difference wraps in 64 bits and leaves bit 32 set, which is the borrow. 0 - 1
        // stores 0xFFFFFFFF and borrows 1.
        u64 d = u64(w[k]) - b[k] - borrow;
        w[k] = Val(d);
        borrow = (d >> 32) & 1;
    }
    ASSERTMSG(w[n] >= borrow, "!borrow");
    w[n] -= Val(borrow);
}

// Long division of r (rn words) by the normalised b (n words): r becomes the remainder and,
// when q is given, q[0 .. rn - n - 1] the quotient. r[rn - 1] must be below b's top word + 1.
void DivideNormalised(Val* r, uint32_t rn, const Val* b, uint32_t n, Val* q) {
    // With the top bit of b set, rounding its top word up by one changes the divisor very little,
    // so the estimates stay close and the correction loop below stays short.
    ASSERTMSG(HighBitPos(b[n - 1]) == 8 * sizeof(Val) - 1,
              "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    // The estimate divides by one more than b's top word, so it is never too large and only
    // upward corrections occur.
    const u64 t = u64(b[n - 1]) + 1;
    // Quotient words come out from the top down. Each round leaves its window below b, so w[n]
    // ends as 0 and the next window's high word, the current w[n - 1], is at most b's top word;
    // that keeps high < t true from round to round.
    for (uint32_t i = rn - n; i-- > 0;) {
        Val* w = r + i;
        const u64 high = w[n];
        ASSERTMSG(high < t, "high < t");
        // As high < t, the estimate fits in 32 bits, and est * b[k] + carry below can't overflow
        // 64 bits. t itself may be 2^32, hence its 64-bit type.
        u64 est = ((high << 32) | w[n - 1]) / t;
        if (est) {
            u64 carry = 0;
            u64 borrow = 0;
            for (uint32_t k = 0; k < n; ++k) {
                // Multiplies and subtracts in one pass: carry holds the high half of the product,
                // borrow that of the subtraction, and both are settled against w[n] after the
                // loop.
                u64 p = est * b[k] + carry;
                carry = p >> 32;
                u64 d = u64(w[k]) - Val(p) - borrow;
                w[k] = Val(d);
                borrow = (d >> 32) & 1;
            }
            ASSERTMSG(u64(w[n]) >= carry + borrow, "!carry");
            w[n] -= Val(carry + borrow);
        }
        // Makes up for an estimate that is too low. With the one word b = 0x80000000 and a window
        // worth 2^32, est is 2^32 / 0x80000001 = 1; the subtraction leaves 0x80000000, still not
        // below b, so one correction gives quotient 2 and remainder 0.
        while (WindowAtLeast(w, b, n)) {
            WindowSubtract(w, b, n);
            ++est;
        }
        if (q)
            q[i] = Val(est);
    }
}

// explicit_bzero is used because a plain memset just before a free may be dropped by the compiler
// as a dead store.
void Wipe(void* p, size_t bytes) {
    if (p && bytes)
        explicit_bzero(p, bytes);
}

// ---- Montgomery arithmetic over 64-bit limbs, for odd moduli ----

// The last step of a reduction: r = v mod N for v < 2N, given as n limbs plus `over`, set when
// v has a bit above them.
void MontFinalSubtract(u64* r, const u64* v, bool over, const u64* N, uint32_t n) {
    // A set overflow bit means v is at least 2^(64n) and so above N, with no comparison needed.
    // The subtraction's last borrow then cancels that bit and can be dropped.
    bool geq = over;
    if (!geq) {
        geq = true;
        for (uint32_t k = n; k-- > 0;) {
            if (v[k] != N[k]) {
                geq = v[k] > N[k];
                break;
            }
        }
    }
    if (geq) {
        u64 borrow = 0;
        for (uint32_t k = 0; k < n; ++k) {
            u128 d = u128(v[k]) - N[k] - borrow;
            r[k] = u64(d);
            borrow = u64(d >> 64) & 1;
        }
    } else {
        std::memcpy(r, v, sizeof(u64) * n);
    }
}

// r = a * b / 2^(64 n) mod N, for a, b < N. t is scratch of n + 2 limbs. r may be a or b.
void MontMul(u64* r, const u64* a, const u64* b, const u64* N, u64 inv, uint32_t n, u64* t) {
    // Products gather in t and r is written only by the final step, which is why r may share
    // storage with a or b.
    std::memset(t, 0, sizeof(u64) * (n + 2));
    for (uint32_t i = 0; i < n; ++i) {
        const u64 bi = b[i];
        u64 carry = 0;
        for (uint32_t j = 0; j < n; ++j) {
            u128 p = u128(a[j]) * bi + t[j] + carry;
            t[j] = u64(p);
            carry = u64(p >> 64);
        }
        u128 s = u128(t[n]) + carry;
        t[n] = u64(s);
        t[n + 1] = u64(s >> 64);
        // inv is -1/N[0] modulo 2^64, so adding m * N makes the lowest limb zero. With N[0] = 1
        // and t[0] = 5, m is 2^64 - 5 and the sum is 2^64: low limb 0, carry 1.
        const u64 m = t[0] * inv;
        u128 p = u128(m) * N[0] + t[0];
        carry = u64(p >> 64);
        // The limb just cleared is dropped by storing each result one place lower, which divides
        // by 2^64 in each round.
        for (uint32_t j = 1; j < n; ++j) {
            p = u128(m) * N[j] + t[j] + carry;
            t[j - 1] = u64(p);
            carry = u64(p >> 64);
        }
        s = u128(t[n]) + carry;
        t[n - 1] = u64(s);
        t[n] = t[n + 1] + u64(s >> 64);
    }
    // t < 2N: subtract N once when t >= N.
    MontFinalSubtract(r, t, t[n] != 0, N, n);
}

// r = a^2 / 2^(64 n) mod N: the cross products once and doubled, then a separate reduction.
// t is scratch of 2 n + 1 limbs.
void MontSqr(u64* r, const u64* a, const u64* N, u64 inv, uint32_t n, u64* t) {
    std::memset(t, 0, sizeof(u64) * (2 * n + 1));
    for (uint32_t i = 0; i < n; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            u128 p = u128(ai) * a[j] + t[i + j] + carry;
            t[i + j] = u64(p);
            carry = u64(p >> 64);
        }
        // Earlier rows reach only as far as t[i + n - 1], so this limb is still empty and the
        // carry can be stored without adding.
        t[i + n] = carry;
    }
    // Double the cross products and add the squares.
    u64 top = 0;
    // The cross products sum to less than half of a^2, so doubling them can't carry out of 2n
    // limbs.
    for (uint32_t k = 0; k < 2 * n; ++k) {
        u64 v = t[k];
        t[k] = (v << 1) | top;
        top = v >> 63;
    }
    u64 carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        u128 sq = u128(a[i]) * a[i];
        u128 s = u128(t[2 * i]) + u64(sq) + carry;
        t[2 * i] = u64(s);
        s = u128(t[2 * i + 1]) + u64(sq >> 64) + u64(s >> 64);
        t[2 * i + 1] = u64(s);
        carry = u64(s >> 64);
    }
    t[2 * n] = 0;
    // Reduce: n rounds, each clearing the lowest remaining limb.
    u64 extra = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const u64 m = t[i] * inv;
        u64 c = 0;
        for (uint32_t j = 0; j < n; ++j) {
            u128 p = u128(m) * N[j] + t[i + j] + c;
            t[i + j] = u64(p);
            c = u64(p >> 64);
        }
        // extra is the carry out of limb i + n. It belongs to limb i + n + 1, which is the one the
        // next round finishes, so it is added there.
        u128 s = u128(t[i + n]) + c + extra;
        t[i + n] = u64(s);
        extra = u64(s >> 64);
    }
    // The low n limbs are now zero; taking the upper half is the division by 2^(64n).
    MontFinalSubtract(r, t + n, extra != 0, N, n);
}

// Copies the words of x into n limbs, zero-padded.
void ToLimbs(u64* out, uint32_t n, const CBigNum& x) {
    // x must have at most 2n words. An odd word count leaves the upper half of its last limb zero.
    std::memset(out, 0, sizeof(u64) * n);
    uint32_t bytes = 0;
    const Val* w = x.GetData(&bytes);
    if (bytes)                      // a zero without storage has no words to copy
        std::memcpy(out, w, bytes); // little-endian words pair up into limbs
}

// Bits [pos, pos + width) of the number's words (width <= 8).
uint32_t ExponentBits(const CBigNum& e, uint32_t pos, uint32_t width) {
    // Bits beyond the last word read as 0, so a window may reach past the top of the exponent. pos
    // 30 with width 4 takes bits 30 and 31 of word 0 and bits 0 and 1 of word 1.
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k) {
        uint32_t bit = pos + k;
        uint32_t word = bit / 32;
        if (word < e.Count())
            v |= ((e[word] >> (bit % 32)) & 1u) << k;
    }
    return v;
}

} // namespace

CBigNum::CBigNum() = default;

CBigNum::CBigNum(uint32_t value) {
    SetU32(value);
}

CBigNum::CBigNum(uint32_t bytes, const void* data) {
    SetBytes(bytes, data);
}

// The storage stays the caller's: it is wiped but not freed here, and must outlive the object
// because the destructor still writes to it.
CBigNum::CBigNum(Val* storage, uint32_t alloc)
    : m_data(storage), m_alloc(alloc), m_count(0), m_external(true) {}

CBigNum::~CBigNum() {
    Clear();
}

void CBigNum::Clear() {
    // Wipes the full allocation rather than m_count words, since trimmed words can still hold old
    // values.
    Wipe(m_data, sizeof(Val) * m_alloc);
    if (!m_external) {
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = 0;
    }
    m_count = 0;
}

// Keeps the existing words when it grows, but doesn't set the added ones, so callers must fill
// them. Growing may move the storage, which makes pointers taken earlier stale.
void CBigNum::SetCount(uint32_t count) {
    if (count > m_alloc) {
        u64 alloc = (u64(count) + m_chunkSize - 1) / m_chunkSize * m_chunkSize;
        auto* data = static_cast<Val*>(MemAlloc(size_t(alloc) * sizeof(Val), 0, MEM_HERE));
        if (m_count)
            std::memcpy(data, m_data, sizeof(Val) * m_count);
        Wipe(m_data, sizeof(Val) * m_alloc);
        if (!m_external)
            MemFree(m_data);
        m_data = data;
        m_alloc = uint32_t(alloc);
        // After growth the words live on the heap and belong to this object, even if it started on
        // borrowed storage; the borrowed array has been wiped and goes unused.
        m_external = false;
    }
    m_count = count;
}

// Restores the form the other methods rely on: the top word is nonzero, and zero is a count of 0.
void CBigNum::Trim(uint32_t count) {
    ASSERTMSG(count <= Count(), "count <= Count()");
    while (count && !m_data[count - 1])
        --count;
    m_count = count;
}

void CBigNum::CheckTrimmed() const {
    const uint32_t thisCount = m_count;
    ASSERTMSG(!thisCount || m_data[thisCount - 1], "!thisCount || (*this)[thisCount - 1]");
}

CBigNum::Val CBigNum::operator[](uint32_t index) const {
    ASSERTMSG(index < m_count, "index < m_count");
    return m_data[index];
}

// Reads data as little-endian: the bytes 01 02 03 04 05 become the words 0x04030201 and
// 0x00000005. data must not overlap this number's own storage, as each word is cleared before its
// bytes are read.
void CBigNum::SetBytes(uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    const uint32_t words = uint32_t((u64(bytes) + 3) / 4);
    SetCount(words);
    if (words) {
        m_data[words - 1] = 0;
        const auto* src = static_cast<const uint8_t*>(data);
        for (uint32_t k = 0; k < bytes; ++k) {
            if (k % 4 == 0)
                m_data[k / 4] = 0;
            m_data[k / 4] |= Val(src[k]) << (8 * (k % 4));
        }
    }
    Trim(words);
}

const CBigNum::Val* CBigNum::GetData(uint32_t* bytes) const {
    *bytes = m_count * uint32_t(sizeof(Val));
    return m_data;
}

// Returns 1, 0 or -1. Deciding by length first is valid only because both numbers are trimmed.
int CBigNum::Compare(const CBigNum& a) const {
    CheckTrimmed();
    const uint32_t thisCount = m_count;
    const uint32_t compCount = a.m_count;
    ASSERTMSG(!compCount || a.m_data[compCount - 1], "!compCount || a[compCount - 1]");
    if (thisCount != compCount)
        return thisCount > compCount ? 1 : -1;
    for (uint32_t k = thisCount; k-- > 0;) {
        if (m_data[k] != a.m_data[k])
            return m_data[k] > a.m_data[k] ? 1 : -1;
    }
    return 0;
}

void CBigNum::Copy(const CBigNum& source) {
    if (&source == this)
        return;
    source.CheckTrimmed();
    SetCount(source.m_count);
    if (m_count)
        std::memcpy(m_data, source.m_data, sizeof(Val) * m_count);
}

void CBigNum::SetU32(uint32_t value) {
    SetCount(1);
    m_data[0] = value;
    Trim(1);
}

// Sets the value to n one bits starting at bit start. For start 30 and n 4, end is 34 and two
// words are used: bits 30 to 31 give 0xC0000000 and bits 0 to 1 give 3. With n = 1 it makes a
// power of two, as PowMod uses it.
void CBigNum::SetOnes(uint32_t start, uint32_t n) {
    if (!n) {
        SetCount(0);
        return;
    }
    const u64 end = u64(start) + n; // one past the top bit
    const uint32_t words = uint32_t((end + 31) / 32);
    SetCount(words);
    if (words)
        std::memset(m_data, 0, sizeof(Val) * words);
    for (uint32_t w = start / 32; w < words; ++w) {
        const u64 lo = std::max<u64>(start, u64(w) * 32) - u64(w) * 32;
        const u64 hi = std::min<u64>(end, u64(w) * 32 + 32) - u64(w) * 32;
        // hi can be 32, so the masks are built in 64 bits, where that shift is defined.
        const u64 bits = ((u64(1) << hi) - 1) & ~((u64(1) << lo) - 1);
        m_data[w] = Val(bits);
    }
    Trim(words);
}

void CBigNum::ShiftLeft(const CBigNum& source, uint32_t b) {
    ASSERTMSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    source.CheckTrimmed();
    // Zero is handled apart because the loop would otherwise shift a 32-bit word by 32, which is
    // undefined.
    if (!b) {
        Copy(source);
        return;
    }
    const uint32_t n = source.m_count;
    if (!n) {
        SetCount(0);
        return;
    }
    // Top down, so that source may be this (SetCount keeps the words).
    SetCount(n + 1);
    // Chosen after SetCount, which may have moved this number's words.
    const Val* src = (&source == this) ? m_data : source.m_data;
    m_data[n] = src[n - 1] >> (32 - b);
    for (uint32_t k = n - 1; k > 0; --k)
        m_data[k] = src[k] << b | src[k - 1] >> (32 - b);
    m_data[0] = src[0] << b;
    Trim(n + 1);
}

void CBigNum::ShiftRight(const CBigNum& source, uint32_t b) {
    ASSERTMSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    source.CheckTrimmed();
    if (!b) {
        Copy(source);
        return;
    }
    const uint32_t n = source.m_count;
    SetCount(n);
    const Val* src = (&source == this) ? m_data : source.m_data;
    // Runs upward: word k needs only words k and k + 1 of the source, not yet overwritten, so
    // source may be this.
    for (uint32_t k = 0; k < n; ++k)
        m_data[k] = src[k] >> b | (k + 1 < n ? src[k + 1] << (32 - b) : 0);
    Trim(n);
}

void CBigNum::Multiply(const CBigNum& a, const CBigNum& b) {
    a.CheckTrimmed();
    b.CheckTrimmed();
    const uint32_t an = a.m_count;
    const uint32_t bn = b.m_count;
    Val buf[BIGNUM_TEMP_WORDS];
    CBigNum temp(buf, BIGNUM_TEMP_WORDS);
    // The output is zeroed before the operands are read, so a result that shares an operand's
    // storage is built in temp and copied back.
    CBigNum* out = (&a == this || &b == this) ? &temp : this;
    out->SetCount(an + bn);
    Val* r = out->m_data;
    // A zero operand with no storage yet: no call with a null pointer, even for 0 bytes.
    if (an + bn)
        std::memset(r, 0, sizeof(Val) * (an + bn));
    for (uint32_t i = 0; i < an; ++i) {
        u64 carry = 0;
        const u64 ai = a.m_data[i];
        for (uint32_t j = 0; j < bn; ++j) {
            // Can't overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            u64 p = ai * b.m_data[j] + r[i + j] + carry;
            r[i + j] = Val(p);
            carry = p >> 32;
        }
        r[i + bn] = Val(carry);
    }
    out->Trim(an + bn);
    if (out != this)
        Copy(temp);
}

// Computes each product of two different words once, doubles the sum, then adds the squares, for
// about half the multiplications of Multiply. For the words {3, 2}, the cross product 6 doubles to
// 12 and the squares 9 and 4 join it: {9, 12, 4, 0}.
void CBigNum::Square(const CBigNum& a) {
    a.CheckTrimmed();
    const uint32_t n = a.m_count;
    Val buf[BIGNUM_TEMP_WORDS];
    CBigNum temp(buf, BIGNUM_TEMP_WORDS);
    CBigNum* out = (&a == this) ? &temp : this;
    out->SetCount(2 * n);
    Val* r = out->m_data;
    if (n)
        std::memset(r, 0, sizeof(Val) * 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        u64 carry = 0;
        const u64 ai = a.m_data[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            u64 p = ai * a.m_data[j] + r[i + j] + carry;
            r[i + j] = Val(p);
            carry = p >> 32;
        }
        r[i + n] = Val(carry);
    }
    Val top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        Val v = r[k];
        r[k] = (v << 1) | top;
        top = v >> 31;
    }
    u64 carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        u64 sq = u64(a.m_data[i]) * a.m_data[i];
        u64 s = u64(r[2 * i]) + Val(sq) + carry;
        r[2 * i] = Val(s);
        s = u64(r[2 * i + 1]) + (sq >> 32) + (s >> 32);
        r[2 * i + 1] = Val(s);
        carry = s >> 32;
    }
    out->Trim(2 * n);
    if (out != this)
        Copy(temp);
}

// Either output may be null, but they must not be the same object. An output may be a or b, since
// the work is done on copies and the outputs are written last.
void CBigNum::Divide(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient) {
    CBigNum* instance = quotient;
    ASSERTMSG(!instance || instance != remainder, "instance != remainder");
    ASSERTMSG(b.Count() && b[b.Count() - 1], "b.Count() && b[b.Count() - 1]");
    a.CheckTrimmed();
    const uint32_t n = b.m_count;
    const uint32_t m = a.m_count;
    if (m < n) {
        // The remainder is copied before the quotient is cleared, as quotient may be a.
        if (remainder)
            remainder->Copy(a);
        if (quotient)
            quotient->SetCount(0);
        return;
    }
    // Scaling a and b by 2^s keeps the quotient and multiplies the remainder by 2^s, undone at the
    // end. For 7 / 2, s is 30: 7 * 2^30 over 0x80000000 gives quotient 3 and remainder 2^30, which
    // shifts back to 1.
    const uint32_t s = 31 - HighBitPos(b.m_data[n - 1]);

    Val abuf[BIGNUM_TEMP_WORDS];
    CBigNum an(abuf, BIGNUM_TEMP_WORDS);
    Val bbuf[BIGNUM_TEMP_WORDS];
    CBigNum bn(bbuf, BIGNUM_TEMP_WORDS);
    const Val* bw = b.m_data;
    if (s) {
        an.ShiftLeft(a, s);
        an.SetCount(m + 1); // the top word may have been trimmed away
        an.m_data[m] = a.m_data[m - 1] >> (32 - s);
        bn.ShiftLeft(b, s);
        bw = bn.m_data;
    } else {
        an.SetCount(m + 1);
        if (m)
            std::memcpy(an.m_data, a.m_data, sizeof(Val) * m);
        an.m_data[m] = 0;
    }

    Val qbuf[BIGNUM_TEMP_WORDS];
    CBigNum q(qbuf, BIGNUM_TEMP_WORDS);
    if (quotient)
        q.SetCount(m - n + 1);
    DivideNormalised(an.m_data, m + 1, bw, n, quotient ? q.m_data : nullptr);

    if (quotient) {
        q.Trim(m - n + 1);
        quotient->Copy(q);
    }
    if (remainder) {
        // The remainder fills only the low n words; the words above it have been reduced to zero.
        an.Trim(n);
        remainder->ShiftRight(an, s);
    }
}

// m must have its top bit set, as no scaling happens here and DivideNormalised asserts it. The
// work is done on a copy, so a may be this.
void CBigNum::Mod(const CBigNum& a, const CBigNum& m) {
    a.CheckTrimmed();
    m.CheckTrimmed();
    ASSERTMSG(m.Count(), "b.Count() && b[b.Count() - 1]");
    const uint32_t n = m.m_count;
    const uint32_t an = a.m_count;
    if (an < n) {
        Copy(a);
        return;
    }
    Val buf[BIGNUM_TEMP_WORDS];
    CBigNum r(buf, BIGNUM_TEMP_WORDS);
    r.SetCount(an + 1);
    if (an)
        std::memcpy(r.m_data, a.m_data, sizeof(Val) * an);
    // The added zero word gives the first window a high word of 0, which meets DivideNormalised's
    // precondition.
    r.m_data[an] = 0;
    DivideNormalised(r.m_data, an + 1, m.m_data, n, nullptr);
    r.Trim(n);
    Copy(r);
}

// base and exponent may be this, because the result is stored only once both have been used. A
// zero exponent gives 1, except for modulus 1.
void CBigNum::PowMod(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    ASSERTMSG(&modulus != this, "&modulus != this");
    ASSERTMSG(modulus.Count() && modulus[modulus.Count() - 1], "modulus.Count()");
    base.CheckTrimmed();
    exponent.CheckTrimmed();

    // 1 mod 1 is 0: every result modulo 1 is zero.
    if (modulus.m_count == 1 && modulus.m_data[0] == 1) {
        SetCount(0);
        return;
    }

    uint32_t expBits = 0;
    if (exponent.m_count)
        expBits =
            32 * (exponent.m_count - 1) + HighBitPos(exponent.m_data[exponent.m_count - 1]) + 1;

    if (modulus.m_data[0] & 1) {
        // Odd modulus: Montgomery multiplication over 64-bit limbs with a fixed window.
        const uint32_t n = (modulus.m_count + 1) / 2;
        // A wider window costs more table entries but saves multiplications, which pays off only
        // for long exponents. A 17-bit exponent uses width 2 and 4 entries, a 2048-bit one width 5
        // and 32 entries.
        const uint32_t width = expBits > 768 ? 5 : expBits > 192 ? 4 : expBits > 48 ? 3 : 2;
        const uint32_t entries = 1u << width;
        // N, one, R^2, accumulator, scratch (2n + 2), then the table.
        const size_t limbs = size_t(n) * (4 + entries) + 2 * n + 2;
        auto* mem = static_cast<u64*>(MemAlloc(limbs * sizeof(u64), 0, MEM_HERE));
        u64* N = mem;
        u64* one = N + n;
        u64* r2 = one + n;
        u64* acc = r2 + n;
        u64* scratch = acc + n;
        u64* table = scratch + 2 * n + 2;

        ToLimbs(N, n, modulus);
        // An odd N[0] is its own inverse modulo 8, so x starts with 3 correct bits. Each step
        // doubles them: 6, 12, 24, 48, then past 64. An even N[0] would have no inverse, hence the
        // separate path below.
        u64 x = N[0]; // inverse of N[0] modulo 2^64 by Newton's iteration
        for (int k = 0; k < 6; ++k)
            x *= 2 - N[0] * x;
        const u64 inv = u64(0) - x;

        std::memset(one, 0, sizeof(u64) * n);
        one[0] = 1;
        {
            CBigNum t;
            // With R = 2^(64n), this is R^2 = 2^(128n), reduced next. Multiplying by it in MontMul
            // brings a number into Montgomery form.
            t.SetOnes(128 * n, 1);
            Divide(t, modulus, &t, nullptr);
            ToLimbs(r2, n, t);
            // MontMul requires operands below N, so a larger base is reduced first.
            if (base.Compare(modulus) >= 0) {
                Divide(base, modulus, &t, nullptr);
                ToLimbs(acc, n, t);
            } else {
                ToLimbs(acc, n, base);
            }
        }
        // table[k] = base^k in Montgomery form.
        MontMul(table, r2, one, N, inv, n, scratch);
        MontMul(table + n, acc, r2, N, inv, n, scratch);
        for (uint32_t k = 2; k < entries; ++k)
            MontMul(table + size_t(k) * n, table + size_t(k - 1) * n, table + n, N, inv, n,
                    scratch);

        // table[0] is 1 in Montgomery form, the right result when the exponent has no bits.
        std::memcpy(acc, table, sizeof(u64) * n);
        if (expBits) {
            // Start of the top window, aligned down to a multiple of width so that the last window
            // ends at bit 0. For 17 bits and width 2, pos starts at 16 and then runs 14, 12, down
            // to 0.
            uint32_t pos = (expBits - 1) / width * width;
            std::memcpy(acc, table + size_t(ExponentBits(exponent, pos, width)) * n,
                        sizeof(u64) * n);
            while (pos) {
                pos -= width;
                // width squarings shift the exponent gathered so far left by width bits, making
                // room for the next digit.
                for (uint32_t k = 0; k < width; ++k)
                    MontSqr(acc, acc, N, inv, n, scratch);
                const uint32_t g = ExponentBits(exponent, pos, width);
                if (g)
                    MontMul(acc, acc, table + size_t(g) * n, N, inv, n, scratch);
            }
        }
        // Multiplying by a plain 1 divides by R once more, which takes the result out of
        // Montgomery form.
        MontMul(acc, acc, one, N, inv, n, scratch);

        SetCount(2 * n);
        std::memcpy(m_data, acc, sizeof(u64) * n);
        Trim(2 * n);
        Wipe(mem, limbs * sizeof(u64));
        MemFree(mem);
        return;
    }

    // Even modulus: a 2-bit window with reductions by the normalised modulus. Intermediate
    // results stay multiplied by 2^s so that every reduction divides by M.
    CBigNum p[4];
    // Powers 1 to 3 of base, indexed by the 2-bit digit. p[0] stays empty because digit 0 needs no
    // multiplication.
    p[1].Copy(base);
    p[2].Multiply(base, base);
    Divide(p[2], modulus, &p[2], nullptr);
    p[3].Multiply(p[2], base);
    Divide(p[3], modulus, &p[3], nullptr);

    const uint32_t s = 31 - HighBitPos(modulus.m_data[modulus.m_count - 1]);
    CBigNum M;
    M.ShiftLeft(modulus, s);
    CBigNum R;
    // 2^s stands for 1 in the scaled form: R holds x * 2^s, and reducing it by M = modulus * 2^s
    // yields (x mod modulus) * 2^s.
    R.SetOnes(s, 1);
    CBigNum t;
    bool started = false;
    // Takes digits from the top. For exponent 13, binary 11 01, digit 3 gives base^3, two
    // squarings make base^12, and digit 1 makes base^13. Until the first nonzero digit, started
    // skips the pointless squarings of 1.
    for (uint32_t w = exponent.m_count; w-- > 0;) {
        const Val word = exponent.m_data[w];
        for (int shift = 30; shift >= 0; shift -= 2) {
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    t.Square(R);
                    // Squaring x * 2^s doubles the scale to 2^(2s); the shift brings it back to
                    // 2^s and loses nothing, as the low s bits are zero.
                    t.ShiftRight(t, s);
                    R.Mod(t, M);
                }
            }
            const uint32_t g = (word >> shift) & 3;
            if (g) {
                t.Multiply(R, p[g]);
                R.Mod(t, M);
                started = true;
            }
        }
    }
    ShiftRight(R, s);
}

// Fills the number with up to bits pseudo-random bits and advances seed, which is the generator's
// state: equal seeds give equal numbers, and later calls go on from where this one stopped.
void CBigNum::Random(uint32_t bits, CBigNum* seed) {
    ASSERTMSG(seed != this, "seed != this");
    const uint32_t n = uint32_t((u64(bits) + 31) / 32);
    if (!seed->m_count) {
        seed->SetCount(1);
        seed->m_data[0] = 0;
    }
    const uint32_t seedCount = seed->m_count;
    SetCount(n);
    uint32_t i = 0;
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t c = seed->m_data[i];
        // j equals i only until i first wraps, so each seed word is mixed at most once per call.
        if (j == i)
            c ^= BIGNUM_RANDOM_MIX;
        c = RandomStep(c);
        // Each output word takes two steps, one for each 16-bit half, and the state after the
        // second goes back into the seed.
        const uint32_t low = c & 0xFFFF;
        c = RandomStep(c);
        m_data[j] = low | (c & 0xFFFF) << 16;
        seed->m_data[i] = c;
        if (++i == seedCount)
            i = 0;
    }
    // Clears the bits above the requested length. For bits = 70, n is 3 and the top word keeps 70
    // % 32 = 6 bits, mask 0x3F.
    if (bits % 32)
        m_data[n - 1] &= (Val(1) << (bits % 32)) - 1;
    Trim(n);
    // Moves the next seed word due to the front, where the next call starts. Three output words
    // from a two-word seed leave i at 1, so the words swap places.
    if (i)
        std::rotate(seed->m_data, seed->m_data + i, seed->m_data + seedCount);
}

void BigNumSeedFromOs(CBigNum* seed, uint32_t words) {
    ASSERT(words);
    auto* buf = static_cast<uint8_t*>(MemAlloc(size_t(words) * 4, 0, MEM_HERE));
    for (;;) {
        size_t got = 0;
        while (got < size_t(words) * 4) {
            // getrandom may return fewer bytes than asked for, or fail with EINTR when a signal
            // arrives; the loop goes on from got in both cases.
            ssize_t r = getrandom(buf + got, size_t(words) * 4 - got, 0);
            if (r < 0) {
                ASSERTMSG(errno == EINTR, "getrandom");
                continue;
            }
            got += size_t(r);
        }
        seed->SetBytes(words * 4, buf);
        // SetBytes trims, so a zero top word would leave the seed shorter than asked for. In that
        // case a whole new buffer is drawn.
        if (seed->Count() == words)
            break;
    }
    Wipe(buf, size_t(words) * 4);
    MemFree(buf);
}
