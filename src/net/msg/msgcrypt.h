// The connection cipher: an RC4 stream per direction keyed by 20 bytes that client and server
// agree on with a Diffie-Hellman exchange over a fixed 512-bit group. The key bytes are mixed
// before the RC4 key schedule; both ends mix the same way.
#pragma once

#include <cstdint>

#include "base/crypt/crypt.h"

class CBigNum;

constexpr uint32_t MSG_KEY_BYTES = 20;

// The key-exchange parameter block; numbers least significant byte first.
struct MsgKeyParams {
    uint32_t version; // 1
    uint32_t generator;
    uint8_t prime[64];
    uint8_t serverPublic[64];
};
static_assert(sizeof(MsgKeyParams) == 136);

// One direction's RC4 state. Wiped when cleared or destroyed.
class MsgCipher {
  public:
    MsgCipher() = default;
    ~MsgCipher();
    MsgCipher(const MsgCipher&) = delete;
    MsgCipher& operator=(const MsgCipher&) = delete;

    bool IsReady() const { return m_key != nullptr; }

  private:
    friend void MsgCipherInit(MsgCipher* cipher, uint32_t keyBytes, const uint8_t* key);
    friend void MsgCipherProcess(MsgCipher* cipher, uint32_t bytes, const void* input,
                                 void* output);
    friend void MsgCipherCopy(MsgCipher* dst, const MsgCipher& src);
    friend void MsgCipherClear(MsgCipher* cipher);

    alignas(CCryptKeyRc4) uint8_t m_storage[sizeof(CCryptKeyRc4)];
    CCryptKeyRc4* m_key = nullptr;
};

// The built-in parameter block and its size (136).
const MsgKeyParams* MsgGetKeyParams(uint32_t* bytes);

// Draws the private value from the seed, then shared = server public ^ x and public =
// generator ^ x modulo the prime. A block of the wrong size or version leaves both empty.
void MsgKeyExchange(uint32_t paramBytes, const void* params, uint32_t seedBytes,
                    const uint8_t* seed, CBigNum* shared, CBigNum* publicValue);

// Key schedule: up to 20 key bytes (more is fatal: "init"), zero-padded, mixed, then RC4.
void MsgCipherInit(MsgCipher* cipher, uint32_t keyBytes, const uint8_t* key);
// output = input XOR the next keystream bytes; output may be input.
void MsgCipherProcess(MsgCipher* cipher, uint32_t bytes, const void* input, void* output);
// dst continues from src's state (the send cipher starts as a copy of the receive cipher).
void MsgCipherCopy(MsgCipher* dst, const MsgCipher& src);
void MsgCipherClear(MsgCipher* cipher);
