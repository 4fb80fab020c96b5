/*
 * Checks the big-number arithmetic against GMP, and the seeded generator against a second
 * implementation written out here. Operands, random or hand-picked, are loaded into CBigNum and
 * copied into GMP integers; both libraries then do the same operation and ExpectEqual compares the
 * results. The random tests start from fixed seeds, so a failing round comes back with the same
 * operands on the next run. Other tests pin down storage rules: outputs that are also inputs,
 * zeros without storage, and wiping of words. The last test matches assertion texts, so rewording
 * an assertion means changing its pattern here.
 */
#include "base/crypt/bignum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// GMP is the oracle: conversions go through the byte form, least significant byte first.
struct Mpz {
    mpz_t z;
    Mpz() { mpz_init(z); }
    ~Mpz() { mpz_clear(z); }
    // A copied mpz_t would share its limbs with the original, and both destructors would then free
    // them.
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

// The words go in least significant first (-1), four bytes each, in the machine's own byte order
// (0) and with no unused bits. A zero number has a count of 0, so GMP reads no word and gets zero.
void ToMpz(const CBigNum& x, Mpz* out) {
    uint32_t bytes = 0;
    const CBigNum::Val* words = x.GetData(&bytes);
    mpz_import(out->z, bytes / 4, -1, 4, 0, 0, words);
}

void FromMpz(const Mpz& x, CBigNum* out) {
    // The bit count rounded up to bytes, plus one spare. For 2^32 that is 33 bits and 6 bytes, of
    // which the export fills 5. GMP reports one bit for zero, so the buffer is never empty; the
    // export then sets count to 0 and the result loads as zero.
    std::vector<uint8_t> bytes((mpz_sizeinbase(x.z, 2) + 7) / 8 + 1);
    size_t count = 0;
    mpz_export(bytes.data(), &count, -1, 1, 0, 0, x.z);
    out->SetBytes(uint32_t(count), bytes.data());
}

std::string Hex(const CBigNum& x) {
    Mpz m;
    ToMpz(x, &m);
    char* s = mpz_get_str(nullptr, 16, m.z);
    std::string r(s);
    // With a null buffer GMP allocates the string itself, by default with malloc, so it has to be
    // released with free.
    free(s);
    return r;
}

// Compares by value and also insists on a nonzero top word. The second check is needed because GMP
// ignores high zero words on import, so an untrimmed result would still compare equal. A failure
// here returns only from this helper and the calling test runs on, which is why the long loops ask
// HasFailure themselves.
void ExpectEqual(const CBigNum& ours, const Mpz& want, const char* what) {
    Mpz got;
    ToMpz(ours, &got);
    uint32_t bytes = 0;
    const CBigNum::Val* w = ours.GetData(&bytes);
    ASSERT_TRUE(bytes == 0 || w[bytes / 4 - 1] != 0) << what << ": untrimmed";
    if (mpz_cmp(got.z, want.z) != 0) {
        char* s = mpz_get_str(nullptr, 16, want.z);
        ADD_FAILURE() << what << ": got " << Hex(ours) << " want " << s;
        free(s);
    }
}

// Operands of 1 to `maxBits` bits in shapes that stress carries and the division's
// estimate: uniform bits, all ones, a single high bit, long runs of ones and zeros.
void RandomOperand(std::mt19937_64& rng, uint32_t maxBits, CBigNum* out) {
    // At least one bit, and the top bit is set below, so an operand is never zero and can serve as
    // a divisor or a modulus.
    const uint32_t bits = 1 + uint32_t(rng() % maxBits);
    std::vector<uint8_t> bytes((bits + 7) / 8);
    // Six shapes for five branches: values 4 and 5 both fall to the default, so a third of the
    // operands are uniform.
    const int shape = int(rng() % 6);
    for (size_t k = 0; k < bytes.size(); ++k) {
        switch (shape) {
        case 0:
            bytes[k] = 0xFF;
            break;
        case 1:
            // Together with the masking below this makes exactly 2^(bits-1): when the length is
            // not a multiple of 8 the mask clears the 0x80, and the last step sets the right bit
            // instead.
            bytes[k] = k + 1 == bytes.size() ? 0x80 : 0;
            break;
        case 2:
            // Runs of seven bytes, random then ones. Seven is not a multiple of the word size, so
            // the run edges fall at changing places within the words.
            bytes[k] = (k / 7) % 2 ? 0xFF : uint8_t(rng());
            break;
        case 3:
            bytes[k] = (k / 5) % 2 ? 0x00 : uint8_t(rng());
            break;
        default:
            bytes[k] = uint8_t(rng());
            break;
        }
    }
    // Cuts the last byte down to the wanted length. For 13 bits there are two bytes, the mask is
    // 0x1F and the bit set next is 0x10, so the number is exactly 13 bits long.
    if (bits % 8)
        bytes.back() &= uint8_t((1u << (bits % 8)) - 1);
    bytes.back() |= uint8_t(1u << ((bits - 1) % 8));
    out->SetBytes(uint32_t(bytes.size()), bytes.data());
}

} // namespace

TEST(BigNumTest, BytesLoadLittleEndianAndDropHighZeroWords) {
    // Five bytes make one full word and a partial one holding only 02, which must load as 2 and
    // not pick up bytes past the end.
    const uint8_t five[] = {0x01, 0x00, 0x00, 0x00, 0x02};
    CBigNum a(sizeof five, five);
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 2u);
    uint32_t bytes = 0;
    a.GetData(&bytes);
    EXPECT_EQ(bytes, 8u);

    const uint8_t zeros[] = {0, 0, 0, 0};
    CBigNum z(sizeof zeros, zeros);
    EXPECT_EQ(z.Count(), 0u);
    // Nine bytes span three words, the upper two zero, so just one word may remain.
    const uint8_t highZeros[] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0};
    CBigNum h(sizeof highZeros, highZeros);
    ASSERT_EQ(h.Count(), 1u);
    EXPECT_EQ(h[0], 0x12345678u);
    CBigNum e(0, nullptr);
    EXPECT_EQ(e.Count(), 0u);
}

TEST(BigNumTest, PowModKnownAnswers) {
    struct Case {
        uint32_t base, exponent, modulus, want;
    } cases[] = {
        {4, 13, 497, 445},    {2, 0, 7, 1},
        {1000, 3, 7, 6},      {0, 5, 9, 0},
        {3, 1, 1, 0},         {3, 0, 1, 0},
        {6, 117, 1 << 20, 0}, {7, 5, 0xFFFFFFFF, 16807},
        {10, 9, 12, 4},       {0xFFFFFFFF, 2, 0x80000000, 1},
    };
    // The cases cover what a general loop can miss: exponent 0, base 0, modulus 1 (where even x^0
    // is 0) and even moduli. In the last one 0xFFFFFFFF is -1 modulo 2^31, so its square is 1.
    for (const Case& c : cases) {
        CBigNum b(c.base), e(c.exponent), m(c.modulus), r;
        r.PowMod(b, e, m);
        // A zero result has no words, so r[0] may be read only when the count is nonzero.
        EXPECT_EQ(r.Count() ? r[0] : 0, c.want)
            << c.base << "^" << c.exponent << " mod " << c.modulus;
        EXPECT_LE(r.Count(), 1u);
    }
}

TEST(BigNumTest, ArithmeticMatchesGmpOnRandomOperands) {
    std::mt19937_64 rng(0x5EED0001);
    for (int iter = 0; iter < 400; ++iter) {
        CBigNum a, b, r, q;
        RandomOperand(rng, 2048, &a);
        // Every fourth round keeps b to 64 bits, which gives one- and two-word divisors under long
        // dividends; equally long random operands would seldom do so.
        RandomOperand(rng, iter % 4 ? 2048 : 64, &b);
        Mpz ma, mb, want, wantR;
        ToMpz(a, &ma);
        ToMpz(b, &mb);

        // GMP promises only the sign of its comparison, while Compare must return exactly -1, 0 or
        // 1.
        EXPECT_EQ(a.Compare(b), mpz_cmp(ma.z, mb.z) > 0 ? 1 : mpz_cmp(ma.z, mb.z) < 0 ? -1 : 0);
        EXPECT_EQ(a.Compare(a), 0);

        r.Multiply(a, b);
        mpz_mul(want.z, ma.z, mb.z);
        ExpectEqual(r, want, "Multiply");
        r.Square(a);
        mpz_mul(want.z, ma.z, ma.z);
        ExpectEqual(r, want, "Square");

        CBigNum::Divide(a, b, &r, &q);
        // Floor division equals truncating division here, because both operands are non-negative.
        mpz_fdiv_qr(want.z, wantR.z, ma.z, mb.z);
        ExpectEqual(q, want, "quotient");
        ExpectEqual(r, wantR, "remainder");

        // Covers the whole permitted range, 0 to 31. Zero belongs in it because shifting a 32-bit
        // word by its full width is undefined in C++, so code that combines neighbouring words has
        // to treat it separately.
        const uint32_t s = uint32_t(rng() % 32);
        r.ShiftLeft(a, s);
        mpz_mul_2exp(want.z, ma.z, s);
        ExpectEqual(r, want, "ShiftLeft");
        r.ShiftRight(a, s);
        mpz_fdiv_q_2exp(want.z, ma.z, s);
        ExpectEqual(r, want, "ShiftRight");
        // Stops at the first bad round and prints its operands, instead of repeating the failure
        // for the rounds that follow.
        if (HasFailure())
            FAIL() << "a=" << Hex(a) << " b=" << Hex(b) << " s=" << s;
    }
}

TEST(BigNumTest, OutputsMayBeTheInputs) {
    std::mt19937_64 rng(0x5EED0002);
    for (int iter = 0; iter < 50; ++iter) {
        CBigNum a, b;
        RandomOperand(rng, 700, &a);
        RandomOperand(rng, 300, &b);
        Mpz ma, mb, want, wantR;
        ToMpz(a, &ma);
        ToMpz(b, &mb);

        // x is overwritten by each operation and reloaded from a, while ma and mb keep the
        // original values for GMP.
        CBigNum x;
        x.Copy(a);
        x.Multiply(x, b);
        mpz_mul(want.z, ma.z, mb.z);
        ExpectEqual(x, want, "x = x * b");
        x.Copy(a);
        x.Square(x);
        mpz_mul(want.z, ma.z, ma.z);
        ExpectEqual(x, want, "x = x^2");
        x.Copy(a);
        x.ShiftLeft(x, 13);
        mpz_mul_2exp(want.z, ma.z, 13);
        ExpectEqual(x, want, "x <<= 13");
        // Undoes the shift just checked. A left shift grows the number and loses no bits, so the
        // original value must return, again trimmed.
        x.ShiftRight(x, 13);
        ExpectEqual(x, ma, "x >>= 13");

        CBigNum y;
        x.Copy(a);
        y.Copy(b);
        CBigNum::Divide(x, y, &y, &x); // remainder into the divisor, quotient into the dividend
        mpz_fdiv_qr(want.z, wantR.z, ma.z, mb.z);
        ExpectEqual(x, want, "aliased quotient");
        ExpectEqual(y, wantR, "aliased remainder");

        CBigNum e, m;
        RandomOperand(rng, 200, &e);
        RandomOperand(rng, 500, &m);
        Mpz me, mm;
        ToMpz(e, &me);
        ToMpz(m, &mm);
        mpz_powm(want.z, ma.z, me.z, mm.z);
        x.Copy(a);
        x.PowMod(x, e, m);
        ExpectEqual(x, want, "x = x^e mod m");
        // The exponent is now the output. Its bits are needed until the last step, so writing an
        // intermediate result into x too early would spoil the power.
        x.Copy(e);
        x.PowMod(a, x, m);
        ExpectEqual(x, want, "x = a^x mod m");
    }
}

TEST(BigNumTest, DivisionEdgeShapes) {
    // Divisors whose top word is already normalised (no shift), all ones (the estimate
    // divides by 2^32), single words, and dividends just below and at multiples.
    const char* divisors[] = {"80000000",
                              "ffffffff",
                              "1",
                              "3",
                              "ffffffffffffffffffffffff",
                              "800000000000000000000001",
                              "100000000",
                              "ffffffff00000000ffffffff"};
    // Zero is below each divisor and must give an empty quotient. The long values of ones and
    // zeros push the quotient estimate to its limits, where a corrected digit or a carry into the
    // next word is likely.
    const char* dividends[] = {"0",
                               "1",
                               "ffffffffffffffffffffffffffffffffffffffff",
                               "7fffffffffffffff800000000000000000000000",
                               "fffffffffffffffffffffffe00000000000000000000000000000001",
                               "123456789abcdef0123456789abcdef0123456789abcdef"};
    for (const char* ds : divisors) {
        for (const char* as : dividends) {
            Mpz ma, mb, q, r;
            mpz_set_str(ma.z, as, 16);
            mpz_set_str(mb.z, ds, 16);
            CBigNum a, b, oq, orr;
            FromMpz(ma, &a);
            FromMpz(mb, &b);
            CBigNum::Divide(a, b, &orr, &oq);
            mpz_fdiv_qr(q.z, r.z, ma.z, mb.z);
            ExpectEqual(oq, q, "quotient");
            ExpectEqual(orr, r, "remainder");
            // Each output is asked for alone as well. oq and orr still hold the previous result,
            // so the call must replace old contents, not merely fill an empty number.
            CBigNum::Divide(a, b, nullptr, &oq);
            ExpectEqual(oq, q, "quotient alone");
            CBigNum::Divide(a, b, &orr, nullptr);
            ExpectEqual(orr, r, "remainder alone");
        }
    }
}

TEST(BigNumTest, PowModMatchesGmpFrom32To2048Bits) {
    std::mt19937_64 rng(0x5EED0003);
    const uint32_t sizes[] = {32, 33, 64, 96, 127, 160, 256, 512, 521, 768, 1024, 1536, 2048};
    for (uint32_t bits : sizes) {
        for (int iter = 0; iter < 6; ++iter) {
            CBigNum b, e, m, r;
            RandomOperand(rng, bits + 64, &b); // sometimes larger than the modulus
            RandomOperand(rng, bits, &e);
            RandomOperand(rng, bits, &m);
            // Rounds 2 and 5 take a modulus of all ones. Bit 0 is then cleared in round 2, giving
            // 2^bits - 2, and stays set in round 5.
            if (iter % 3 == 2)
                m.SetOnes(0, bits);
            Mpz mb, me, mm, want;
            ToMpz(b, &mb);
            ToMpz(e, &me);
            ToMpz(m, &mm);
            // Odd and even moduli take different paths.
            if (iter % 2)
                mpz_setbit(mm.z, 0);
            else
                mpz_clrbit(mm.z, 0);
            // Clearing bit 0 of a modulus of 1 leaves 0, which GMP would treat as a division by
            // zero.
            if (mpz_sgn(mm.z) == 0)
                mpz_set_ui(mm.z, 2);
            // The parity was changed in the GMP copy only, so it is written back; otherwise the
            // two libraries would work with different moduli.
            FromMpz(mm, &m);
            mpz_powm(want.z, mb.z, me.z, mm.z);
            r.PowMod(b, e, m);
            ExpectEqual(r, want, "PowMod");
            if (HasFailure())
                FAIL() << bits << " bits: " << Hex(b) << " ^ " << Hex(e) << " mod " << Hex(m);
        }
    }
}

TEST(BigNumTest, PowModOfZeroExponentIsOneAndOfLargeExponentsMatches) {
    Mpz mm, mb, me, want;
    mpz_set_str(mm.z,
                "d3b2b5f1a4e6c2f0e1d2c3b4a5968778695a4b3c2d1e0f1e2d3c4b5a69788796a5b4c3d2e1f0f1e2"
                "d3c4b5a6978897a6b5c4d3e2f1",
                16);
    mpz_set_ui(mb.z, 2);
    CBigNum m, b, e, r;
    FromMpz(mm, &m);
    FromMpz(mb, &b);
    // e has been default-constructed and never set, so this is an exponent of zero with no words
    // at all.
    r.PowMod(b, e, m);
    ASSERT_EQ(r.Count(), 1u);
    EXPECT_EQ(r[0], 1u);
    // An exponent much longer than the modulus.
    mpz_ui_pow_ui(me.z, 3, 2000);
    // 3^2000 has 3170 bits against 424 in the modulus, so the loop over exponent bits cannot take
    // its length from the modulus.
    FromMpz(me, &e);
    mpz_powm(want.z, mb.z, me.z, mm.z);
    r.PowMod(b, e, m);
    ExpectEqual(r, want, "long exponent");
}

// Zero operands that never had storage, into a result without storage: no byte call on a null
// pointer (the sanitizer build stops at one), and the right zeros.
TEST(BigNumTest, ZeroOperandsWithoutStorage) {
    const CBigNum zero;
    CBigNum seven(7);
    {
        // A fresh result for each case; reusing one could hand it storage from the case before and
        // hide a null pointer.
        CBigNum r;
        r.Multiply(zero, zero);
        EXPECT_EQ(r.Count(), 0u);
    }
    {
        CBigNum r;
        r.Multiply(seven, zero);
        EXPECT_EQ(r.Count(), 0u);
    }
    {
        CBigNum r;
        r.Square(zero);
        EXPECT_EQ(r.Count(), 0u);
    }
    Mpz mm;
    mpz_set_str(mm.z, "f1e2d3c4b5a6978879695a4b3c2d1e0f0e1d2c3b4a5968778695a4b3c2d1e0f1", 16);
    CBigNum m;
    FromMpz(mm, &m);
    const uint32_t exponents[] = {0, 1, 5, 0xFFFFFFFF};
    for (uint32_t x : exponents) {
        CBigNum e(x), r;
        r.PowMod(zero, e, m);
        // 0^0 counts as 1, and any other power of zero is 0.
        EXPECT_EQ(r.Count() ? r[0] : 0, x == 0 ? 1u : 0u) << x;
        EXPECT_LE(r.Count(), 1u) << x;
    }
}

TEST(BigNumTest, SetOnesAndSetU32) {
    struct Case {
        uint32_t start, n;
    } cases[] = {{0, 0}, {5, 0}, {0, 1}, {31, 1}, {32, 1}, {0, 32}, {3, 61}, {64, 64}, {7, 200}};
    for (const Case& c : cases) {
        CBigNum x;
        x.SetOnes(c.start, c.n);
        Mpz want;
        // Builds (2^n - 1) << start with GMP. For start 3 and n 61 that is bits 3 to 63, ending
        // exactly at a word boundary; with n 0 it is zero whatever the start.
        mpz_set_ui(want.z, 1);
        mpz_mul_2exp(want.z, want.z, c.n);
        mpz_sub_ui(want.z, want.z, 1);
        mpz_mul_2exp(want.z, want.z, c.start);
        ExpectEqual(x, want, "SetOnes");
    }
    CBigNum x;
    x.SetU32(0);
    EXPECT_EQ(x.Count(), 0u);
    x.SetU32(0xCAFEF00D);
    ASSERT_EQ(x.Count(), 1u);
    EXPECT_EQ(x[0], 0xCAFEF00Du);
}

namespace {

// The generator written out directly from its definition, as an independent reference.
std::vector<uint32_t> ReferenceRandom(uint32_t bits, std::vector<uint32_t>* seed) {
    const uint32_t mix = 0x5BD1E995;
    // An empty seed behaves as one zero word, so the generator always has a word to advance.
    if (seed->empty())
        seed->push_back(0);
    // The product wraps at 32 bits, and the sum is then cut to 31 bits.
    auto step = [](uint32_t c) { return uint32_t(c * 48271u + c / 44488u) % 0x80000000u; };
    std::vector<uint32_t> out;
    size_t i = 0;
    for (uint32_t j = 0; j < (bits + 31) / 32; ++j) {
        // The constant is mixed in only while j is below the seed's length, that is, on the first
        // use of each seed word within a call. When a long number comes round to a word again, the
        // word is used as it was left.
        uint32_t c = (*seed)[i] ^ (j < seed->size() ? mix : 0);
        const uint32_t c1 = step(c);
        const uint32_t c2 = step(c1);
        // Two steps make one output word: the low half from the first, the high half from the
        // second. The second value also goes back into the seed.
        out.push_back((c1 & 0xFFFF) | (c2 & 0xFFFF) << 16);
        (*seed)[i] = c2;
        i = (i + 1) % seed->size();
    }
    // For 40 bits two words are drawn and the upper one is masked to 0xFF.
    if (bits % 32)
        out.back() &= (1u << (bits % 32)) - 1;
    while (!out.empty() && !out.back())
        out.pop_back();
    // Rotates the seed so that the next call begins at the word after the last one used. With
    // three seed words and 160 bits, five words are drawn, i ends at 2, and the order becomes 2,
    // 0, 1.
    std::vector<uint32_t> rotated(seed->begin() + long(i), seed->end());
    rotated.insert(rotated.end(), seed->begin(), seed->begin() + long(i));
    *seed = rotated;
    return out;
}

std::vector<uint32_t> Words(const CBigNum& x) {
    std::vector<uint32_t> w;
    for (uint32_t k = 0; k < x.Count(); ++k)
        w.push_back(x[k]);
    return w;
}

} // namespace

TEST(BigNumTest, RandomFollowsTheSeedGeneratorAndAdvancesIt) {
    struct Case {
        std::vector<uint32_t> seed;
        std::vector<uint32_t> bits;
    } cases[] = {
        {{}, {40, 40}},
        {{0x12345678}, {40, 40, 1, 32}},
        {{0x11111111, 0x22222222, 0x33333333}, {64, 64, 160, 7}},
        {{0xDEADBEEF, 0x01020304, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF}, {512, 96, 33}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> refSeed = c.seed;
        CBigNum seed;
        seed.SetBytes(uint32_t(4 * c.seed.size()), c.seed.data());
        // SetBytes trims; the reference starts from the same words.
        refSeed.resize(seed.Count());
        // The seed is not reset between sizes, so each draw also checks the state left by the one
        // before.
        for (uint32_t bits : c.bits) {
            CBigNum r;
            const std::vector<uint32_t> before = Words(seed);
            r.Random(bits, &seed);
            const std::vector<uint32_t> want = ReferenceRandom(bits, &refSeed);
            EXPECT_EQ(Words(r), want) << bits;
            EXPECT_EQ(Words(seed), refSeed) << bits;
            EXPECT_NE(Words(seed), before);
            if (r.Count()) {
                // The bit length of the result: 32 for each full word below the top, plus the used
                // bits of the top one. A top word of 0xFF above one other gives 32 + 8 = 40. The
                // count check comes first because __builtin_clz is undefined for zero, and a
                // trimmed number has a nonzero top word.
                EXPECT_LE(32 * (r.Count() - 1) + (32 - __builtin_clz(r[r.Count() - 1])), bits);
            }
        }
    }
    // The same seed gives the same number.
    CBigNum s1(0xABCDEF01u), s2(0xABCDEF01u), r1, r2;
    r1.Random(40, &s1);
    r2.Random(40, &s2);
    EXPECT_EQ(r1.Compare(r2), 0);
    EXPECT_EQ(s1.Compare(s2), 0);
}

TEST(BigNumTest, SeedFromOsFillsEveryWordAndDiffers) {
    CBigNum a, b;
    BigNumSeedFromOs(&a, 8);
    BigNumSeedFromOs(&b, 8);
    EXPECT_EQ(a.Count(), 8u);
    EXPECT_EQ(b.Count(), 8u);
    // Two draws of 256 random bits agree by chance so rarely that equality means the source is not
    // random.
    EXPECT_NE(a.Compare(b), 0);
}

TEST(BigNumTest, ClearWipesTheWords) {
    // The storage lives outside the number, so the test can still read the words after the number
    // is gone.
    CBigNum::Val storage[8] = {};
    {
        CBigNum x(storage, 8);
        x.SetU32(0x5EC2E7);
        EXPECT_EQ(storage[0], 0x5EC2E7u);
        x.Clear();
        EXPECT_EQ(storage[0], 0u);
        // Puts a value back so that the destructor has something to wipe.
        x.SetU32(0x5EC2E7);
    }
    EXPECT_EQ(storage[0], 0u); // destroying wipes too
    // Outgrowing external storage moves to the heap and wipes what it left.
    CBigNum y(storage, 1);
    // Forty ones need two words, one more than the storage holds.
    y.SetOnes(0, 40);
    EXPECT_EQ(storage[0], 0u);
    EXPECT_EQ(y.Count(), 2u);
}

TEST(BigNumDeathTest, BrokenPreconditionsAssert) {
    CBigNum a(7u), zero, r;
    // Each statement runs in a child process that must exit with code 1, so a and r stay unchanged
    // here. The pattern is a regular expression over the error output, hence the escaped brackets.
    EXPECT_EXIT(CBigNum::Divide(a, zero, &r, nullptr), testing::ExitedWithCode(1),
                "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(CBigNum::Divide(a, a, &r, &r), testing::ExitedWithCode(1), "instance != remainder");
    EXPECT_EXIT(r.Random(32, &r), testing::ExitedWithCode(1), "seed != this");
    EXPECT_EXIT(r.ShiftLeft(a, 32), testing::ExitedWithCode(1), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_EXIT(r.PowMod(a, a, zero), testing::ExitedWithCode(1), "modulus");
    EXPECT_EXIT(r.SetBytes(4, nullptr), testing::ExitedWithCode(1), "data \\|\\| !bytes");
}
