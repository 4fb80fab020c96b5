/*
 * Agrees on a shared number with the server and enciphers connection bytes with RC4.
 * MsgKeyExchange yields the shared number and the public value to send; the caller derives key
 * bytes and passes them to MsgCipherInit, which must come before MsgCipherProcess or a copy from
 * that cipher. The RC4 object is built inside the cipher's own storage, and m_key is null whenever
 * none lives there.
 */
#include "net/msg/msgcrypt.h"

#include <cstring>
#include <new>
#include <string.h>

#include "base/crypt/bignum.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"

namespace {

constexpr uint32_t MSG_KEY_PARAMS_VERSION = 1;

// The server's group and public value.
const MsgKeyParams s_keyParams = {
    MSG_KEY_PARAMS_VERSION,
    2,
    {
        0x07, 0xCB, 0x73, 0xA7, 0x62, 0xB4, 0x02, 0xBD, 0x63, 0xD1, 0x58, 0xA8, 0xFE,
        0xEF, 0x2D, 0xD4, 0x93, 0x32, 0x94, 0x95, 0x51, 0xAA, 0x7B, 0xF6, 0xF4, 0x41,
        0x06, 0xF6, 0x6E, 0x03, 0x33, 0x84, 0x57, 0x0F, 0xAC, 0xB6, 0x61, 0x46, 0x2B,
        0x29, 0x58, 0x87, 0x67, 0xE2, 0xCF, 0x27, 0x80, 0x55, 0x75, 0xA4, 0x6B, 0xCB,
        0x70, 0x34, 0x98, 0xCE, 0xB4, 0x4E, 0xD8, 0xF4, 0xA3, 0xE8, 0x9C, 0xE3,
    },
    {
        0x77, 0x0D, 0x26, 0x23, 0x8D, 0xB9, 0x9C, 0xD2, 0x46, 0x01, 0xA2, 0x34, 0xC6,
        0xDC, 0xE0, 0xC6, 0xBB, 0x76, 0x49, 0x2F, 0x9E, 0x5F, 0xA7, 0x76, 0xF3, 0x06,
        0xCF, 0x5E, 0x60, 0x42, 0x9F, 0x3D, 0xCE, 0xD6, 0xFE, 0x67, 0x1A, 0xB5, 0x3C,
        0x03, 0xED, 0xA3, 0x79, 0x45, 0x77, 0xCA, 0x56, 0x5B, 0xA6, 0x21, 0x91, 0xB4,
        0x67, 0x43, 0x5A, 0xB2, 0xCE, 0xF0, 0x8B, 0xE4, 0x54, 0x2F, 0xB0, 0x0D,
    },
};

} // namespace

MsgCipher::~MsgCipher() {
    MsgCipherClear(this);
}

const MsgKeyParams* MsgGetKeyParams(uint32_t* bytes) {
    ASSERT(bytes);
    *bytes = sizeof(s_keyParams);
    return &s_keyParams;
}

void MsgKeyExchange(uint32_t paramBytes, const void* params, uint32_t seedBytes,
                    const uint8_t* seed, CBigNum* shared, CBigNum* publicValue) {
    ASSERT(shared && publicValue);
    ASSERT(seed || !seedBytes);
    shared->Clear();
    publicValue->Clear();
    // Both results are already cleared, so a caller recognises a rejected block by empty numbers;
    // nothing else reports it.
    if (paramBytes != sizeof(MsgKeyParams) || !params)
        return;
    MsgKeyParams block;
    // A copy spares the caller any alignment requirement on params.
    memcpy(&block, params, sizeof(block));
    if (block.version != MSG_KEY_PARAMS_VERSION)
        return;
    CBigNum prime(sizeof(block.prime), block.prime);
    CBigNum serverPublic(sizeof(block.serverPublic), block.serverPublic);
    CBigNum generator(block.generator);
    CBigNum seedNum(seedBytes, seed);
    CBigNum x;
    // The seed number feeds the draw, so equal seeds give equal private values.
    x.Random(512, &seedNum);
    shared->PowMod(serverPublic, x, prime);
    publicValue->PowMod(generator, x, prime);
    // x and the seed number wipe their words when they go.
}

void MsgCipherInit(MsgCipher* cipher, uint32_t keyBytes, const uint8_t* key) {
    ASSERT(cipher);
    ASSERT(key || !keyBytes);
    if (keyBytes > MSG_KEY_BYTES) {
        ASSERTMSG(false, "init");
        keyBytes = MSG_KEY_BYTES;
    }
    // A short key is filled up with zeros: 5 key bytes are followed by 15 zero bytes.
    uint8_t padded[MSG_KEY_BYTES] = {};
    memcpy(padded, key, keyBytes);
    // The mix is the first SHA-1 steps over the five words of the block.
    uint8_t block[CRYPT_KEY_BLOCK_BYTES];
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, sizeof(padded), padded, block);
    // Ends the old RC4 object before its storage is reused; building over it would skip the wipe.
    MsgCipherClear(cipher);
    cipher->m_key = new (cipher->m_storage) CCryptKeyRc4(sizeof(block), block);
    // Unlike a plain memset, this is not dropped by the optimizer although the buffers are not
    // read again.
    explicit_bzero(padded, sizeof(padded));
    explicit_bzero(block, sizeof(block));
}

// Each call moves the keystream on by the bytes given, so 10 bytes and then 6 give the same result
// as 16 at once.
void MsgCipherProcess(MsgCipher* cipher, uint32_t bytes, const void* input, void* output) {
    ASSERT(cipher && cipher->m_key);
    ASSERT((input && output) || !bytes);
    if (bytes)
        cipher->m_key->Process(static_cast<uint8_t*>(output), bytes,
                               static_cast<const uint8_t*>(input));
}

void MsgCipherCopy(MsgCipher* dst, const MsgCipher& src) {
    // With dst equal to src, the clear below would destroy the state about to be copied.
    ASSERT(dst && src.m_key && dst != &src);
    MsgCipherClear(dst);
    dst->m_key = new (dst->m_storage) CCryptKeyRc4(*src.m_key);
}

void MsgCipherClear(MsgCipher* cipher) {
    ASSERT(cipher);
    // The null check makes a second clear, or the destructor after a clear, do nothing.
    if (cipher->m_key) {
        cipher->m_key->~CCryptKeyRc4(); // wipes the state
        cipher->m_key = nullptr;
    }
}
