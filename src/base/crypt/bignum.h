// Unsigned integers of any size for the public-key step of the encrypted connection:
// numbers load from byte strings, a number is drawn from a seed, numbers are raised to
// powers modulo a modulus and written back as bytes. No signed values, no add or subtract.
#pragma once

#include <cstdint>

class CBigNum {
  public:
    using Val = uint32_t;

    CBigNum();
    explicit CBigNum(uint32_t value);
    CBigNum(uint32_t bytes, const void* data);
    // External storage of `alloc` words owned by the caller; Clear does not free it. A
    // number that outgrows it moves to the heap.
    CBigNum(Val* storage, uint32_t alloc);
    ~CBigNum();
    CBigNum(const CBigNum&) = delete;
    CBigNum& operator=(const CBigNum&) = delete;

    // Wipes and frees the words (unless external) and makes the number zero. The words may
    // hold key material, so they are always wiped.
    void Clear();
    // Little-endian bytes; a last partial word is zero-extended, high zero words dropped.
    void SetBytes(uint32_t bytes, const void* data);
    // The words, least significant first; *bytes = Count() * 4.
    const Val* GetData(uint32_t* bytes) const;

    // this = base ^ exponent mod modulus. this may be base or exponent, not the modulus.
    void PowMod(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);
    // this = a number of at most `bits` bits drawn from `seed`, which advances so that the
    // next call continues the sequence. The same seed gives the same number.
    void Random(uint32_t bits, CBigNum* seed);

    // -1, 0 or 1.
    int Compare(const CBigNum& other) const;
    void Copy(const CBigNum& source);
    void SetU32(uint32_t value);
    // this = (2^n - 1) << start.
    void SetOnes(uint32_t start, uint32_t n);
    // this = source shifted by b < 32 bits.
    void ShiftLeft(const CBigNum& source, uint32_t b);
    void ShiftRight(const CBigNum& source, uint32_t b);
    void Multiply(const CBigNum& a, const CBigNum& b);
    void Square(const CBigNum& a);
    // remainder = a mod b, quotient = a / b; either may be null, they must differ. Outputs
    // may be the same objects as the inputs.
    static void Divide(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient);
    // this = a mod m, where m's top word has bit 31 set.
    void Mod(const CBigNum& a, const CBigNum& m);
    // Lowers the count to `count` and drops high zero words.
    void Trim(uint32_t count);

    uint32_t Count() const { return m_count; }
    Val operator[](uint32_t index) const;

  private:
    // Sets the count, growing the block (contents kept) when needed; new words are
    // uninitialised.
    void SetCount(uint32_t count);
    void CheckTrimmed() const;

    Val* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_chunkSize = 64;
    bool m_external = false;
};

// Fills `seed` with `words` words from the operating system's random generator, the top word
// nonzero, for CBigNum::Random. Key-exchange secrets must be drawn from a seed made here.
void BigNumSeedFromOs(CBigNum* seed, uint32_t words);
