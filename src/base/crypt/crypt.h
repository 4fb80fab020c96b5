// Digests and the stream cipher behind one small interface selected by an algorithm number:
// SHA-1 and SHA-256 for message and file digests, RC4 for the ciphered text strings. Keys
// are objects that wipe their state when destroyed; this module stores no key material.
#pragma once

#include <cstdint>

enum : uint32_t {
    CRYPT_ALGORITHM_SHA1 = 0,
    CRYPT_ALGORITHM_SHA256 = 1,
    CRYPT_ALGORITHM_RC4 = 2,
};

constexpr uint32_t CRYPT_SHA1_BYTES = 20;
constexpr uint32_t CRYPT_SHA256_BYTES = 32;
constexpr uint32_t CRYPT_KEY_BLOCK_BYTES = 20;

// The digest of one buffer. SHA-1 writes 20 bytes: the five chaining words each stored least
// significant byte first, so every group of 4 bytes is the reverse of the standard digest's
// (stored digests rely on it). SHA-256 writes the standard 32 bytes.
void CryptDigest(uint32_t algorithm, uint8_t* digest, uint32_t bytes, const void* data);
// The digest of the concatenation of `count` pieces.
void CryptDigestPieces(uint32_t algorithm, uint8_t* digest, uint32_t count, const uint32_t sizes[],
                       const void* const pointers[]);

// A stream cipher key: successive Process calls continue one keystream. One key serves one
// stream on one thread at a time.
class CCryptKey {
  public:
    virtual ~CCryptKey() = default;
    // out = input XOR keystream; out may be input, but the two must not overlap otherwise.
    virtual void Process(uint8_t* out, uint32_t bytes, const uint8_t* input) = 0;
};

class CCryptKeyRc4 final : public CCryptKey {
  public:
    CCryptKeyRc4(uint32_t bytes, const uint8_t* key);
    ~CCryptKeyRc4() override; // wipes the state
    void Process(uint8_t* out, uint32_t bytes, const uint8_t* input) override;

  private:
    uint32_t m_i = 0;
    uint32_t m_j = 0;
    uint32_t m_s[256]; // byte values, held in words: no byte merges in the inner loop
};

// A new key of the algorithm (only RC4) from `bytes` >= 1 key bytes; CryptKeyDestroy frees it.
CCryptKey* CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data);
void CryptKeyDestroy(CCryptKey* key);
// Writes `bytes` bytes of input XOR keystream to out; deciphering is the same call.
void CryptKeyProcess(CCryptKey* key, uint8_t* out, uint32_t bytes, const void* input);

// The 20-byte RC4 key block made from key data of any length >= 1 (see crypt.cpp).
void CryptMakeKeyBlock(uint32_t algorithm, uint32_t ignored, uint32_t bytes, const void* data,
                       uint8_t block[CRYPT_KEY_BLOCK_BYTES]);
