/*
 * Checks the digests, the RC4 key objects and the key block routine against known answers, and the
 * digests and RC4 also against OpenSSL on random input. Digests are tested at two levels: through
 * the public calls, and through CryptDigestWith once for each block function this processor can
 * run. The helpers bring both sides to byte vectors, so one comparison covers length and content.
 * SHA-1 expectations are in the module's reversed byte order, whether written as hex or derived
 * from OpenSSL. The random tests use fixed seeds, so a failing case comes back on the next run.
 */
#include "base/crypt/crypt.h"
#include "base/crypt/crypt_local.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time and stops at the terminator, so a lone last digit is dropped.
// std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t k = 0; hex[k] && hex[k + 1]; k += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + k, 2), nullptr, 16)));
    return out;
}

// The standard SHA-1 digest with each group of 4 bytes reversed.
std::vector<uint8_t> OpenSslSha1Reversed(const std::vector<uint8_t>& data) {
    uint8_t d[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), d);
    std::vector<uint8_t> out(d, d + 20);
    // Swapping the outer and then the inner pair reverses a group: a9 99 3e 36 becomes 36 3e 99
    // a9.
    for (int k = 0; k < 20; k += 4) {
        std::swap(out[k], out[k + 3]);
        std::swap(out[k + 1], out[k + 2]);
    }
    return out;
}

std::vector<uint8_t> OpenSslSha256(const std::vector<uint8_t>& data) {
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), d);
    return std::vector<uint8_t>(d, d + 32);
}

// Sizes the result by algorithm, 20 bytes for SHA-1 and 32 for anything else, because CryptDigest
// gets no buffer length and writes as much as the algorithm yields.
std::vector<uint8_t> Digest(uint32_t algorithm, const std::string& text) {
    std::vector<uint8_t> d(algorithm == CRYPT_ALGORITHM_SHA1 ? 20 : 32);
    CryptDigest(algorithm, d.data(), uint32_t(text.size()), text.data());
    return d;
}

struct BlockImpl {
    const char* name;
    CryptBlockProc sha1;
    CryptBlockProc sha256;
};

// The portable pair is listed first and always. The SHA extension pair is added only after the
// processor check, since running those instructions on a processor without them would end the test
// program.
std::vector<BlockImpl> Implementations() {
    std::vector<BlockImpl> impls = {
        {"portable", CryptSha1BlocksPortable, CryptSha256BlocksPortable}};
    if (CryptHasShaExtensions())
        impls.push_back({"sha-extensions", CryptSha1BlocksShaExt, CryptSha256BlocksShaExt});
    return impls;
}

} // namespace

TEST(CryptTest, Sha1OfAbcIsTheStandardDigestWithEachWordReversed) {
    EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA1, "abc"),
              FromHex("363e99a96a81064771253eba6cc250789dd8d09c"));
    // Standard: a9993e36 4706816a ... and, for nothing, da39a3ee 5e6b4b0d ...
    EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA1, ""),
              FromHex("eea339da0d4b6b5eefbf5532901860950907d8af"));
}

TEST(CryptTest, Sha256MatchesTheStandardVectors) {
    // The lengths matter as much as the texts. The 56-byte text plus one marker byte and 8 length
    // bytes makes 65, one more than a block, so padding spills into a second block. A million
    // bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
    struct Case {
        std::string text;
        const char* hex;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Digest(CRYPT_ALGORITHM_SHA256, c.text), FromHex(c.hex)) << c.text.size();
}

TEST(CryptTest, PiecesDigestTheirConcatenation) {
    // The middle piece has size 0 and a null pointer, which must add nothing and must not be read.
    const uint32_t sizes[] = {1, 0, 2};
    const void* pointers[] = {"a", nullptr, "bc"};
    for (uint32_t alg : {CRYPT_ALGORITHM_SHA1, CRYPT_ALGORITHM_SHA256}) {
        // The buffer has room for the longer digest in both rounds. It is cut to the real length
        // before comparing, because vectors of different sizes are never equal.
        std::vector<uint8_t> d(32, 0xEE);
        CryptDigestPieces(alg, d.data(), 3, sizes, pointers);
        d.resize(alg == CRYPT_ALGORITHM_SHA1 ? 20 : 32);
        EXPECT_EQ(d, Digest(alg, "abc")) << alg;
    }
}

TEST(CryptTest, DigestsMatchOpenSslOnRandomPieces) {
    std::mt19937_64 rng(0xD16E57);
    for (const BlockImpl& impl : Implementations()) {
        // The first 200 rounds use the round number as the length, so the empty message and every
        // length up to 199 are covered. In round 0 the piece lists stay empty and the digest is
        // taken over a count of 0.
        for (int iter = 0; iter < 300; ++iter) {
            // Lengths around the block and padding boundaries, and some long ones.
            size_t len = iter < 200 ? size_t(iter) : size_t(rng() % 20000);
            std::vector<uint8_t> data(len);
            for (uint8_t& b : data)
                b = uint8_t(rng());
            std::vector<uint32_t> sizes;
            std::vector<const void*> pointers;
            size_t at = 0;
            while (at < len) {
                // A piece may come out as 0 bytes. It is still added to the lists, so empty pieces
                // are tested at random places too; the loop just draws again without moving on.
                size_t piece = std::min<size_t>(len - at, rng() % 150);
                sizes.push_back(uint32_t(piece));
                pointers.push_back(data.data() + at);
                at += piece;
            }
            uint8_t d1[20], d256[32];
            CryptDigestWith(CRYPT_ALGORITHM_SHA1, impl.sha1, d1, uint32_t(sizes.size()),
                            sizes.data(), pointers.data());
            CryptDigestWith(CRYPT_ALGORITHM_SHA256, impl.sha256, d256, uint32_t(sizes.size()),
                            sizes.data(), pointers.data());
            ASSERT_EQ(std::vector<uint8_t>(d1, d1 + 20), OpenSslSha1Reversed(data))
                << impl.name << " " << len;
            ASSERT_EQ(std::vector<uint8_t>(d256, d256 + 32), OpenSslSha256(data))
                << impl.name << " " << len;
            // CryptDigest takes no block function, so this checks the public path on the same
            // data, given as one buffer.
            uint8_t one[32];
            CryptDigest(CRYPT_ALGORITHM_SHA256, one, uint32_t(len), data.data());
            ASSERT_EQ(std::vector<uint8_t>(one, one + 32), OpenSslSha256(data));
        }
    }
}

TEST(CryptTest, Rc4KnownAnswerAndSplitCallsContinueTheKeystream) {
    const std::string key = "Key", text = "Plaintext";
    CCryptKey* k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    std::vector<uint8_t> one(9);
    CryptKeyProcess(k, one.data(), 9, text.data());
    EXPECT_EQ(one, FromHex("bbf316e8d940af0ad3"));
    CryptKeyDestroy(k);

    // A fresh key is needed because the first one has already moved 9 bytes along its keystream.
    k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    std::vector<uint8_t> two(9);
    CryptKeyProcess(k, two.data(), 4, text.data());
    // This call must go on at the fifth keystream byte. If it restarted the stream, the last five
    // bytes would differ from the single call's.
    CryptKeyProcess(k, two.data() + 4, 5, text.data() + 4);
    EXPECT_EQ(two, one);
    CryptKeyDestroy(k);

    // Deciphering is the same call, in place.
    k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    // Output and input are the same buffer here, the one overlap that Process permits.
    CryptKeyProcess(k, two.data(), 9, two.data());
    EXPECT_EQ(std::string(two.begin(), two.end()), text);
    CryptKeyDestroy(k);
}

TEST(CryptTest, Rc4MatchesOpenSslOnRandomKeysAndData) {
    std::mt19937_64 rng(0x0C4C4);
    for (int iter = 0; iter < 200; ++iter) {
        // Key lengths run from 1 to 256, the size of the RC4 state, and data lengths from 0 to
        // 4999. With no data the loop below does not run and two empty vectors are compared.
        std::vector<uint8_t> key(1 + rng() % 256), data(rng() % 5000), ours(data.size()),
            theirs(data.size());
        for (uint8_t& b : key)
            b = uint8_t(rng());
        for (uint8_t& b : data)
            b = uint8_t(rng());
        CCryptKey* k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
        size_t at = 0;
        while (at < data.size()) {
            size_t piece = std::min<size_t>(data.size() - at, rng() % 700);
            CryptKeyProcess(k, ours.data() + at, uint32_t(piece), data.data() + at);
            at += piece;
        }
        CryptKeyDestroy(k);
        // The reference handles the data in one call, while ours went in pieces of 0 to 699 bytes,
        // so a state lost between calls shows up as a mismatch.
        RC4_KEY ref;
        RC4_set_key(&ref, int(key.size()), key.data());
        RC4(&ref, data.size(), data.data(), theirs.data());
        ASSERT_EQ(ours, theirs) << "key bytes " << key.size();
    }
}

TEST(CryptTest, KeyBlockRepeatsFoldsAndMixes) {
    // Known answers computed apart from this code.
    struct Case {
        std::vector<uint8_t> key;
        const char* hex;
    } cases[] = {
        {{0x5A}, "32587f585134007efee1881ba3bc14db1d17ded8"},
        {{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
         "efd1cff00e15824af055c5201569024a423d0503"},
        {std::vector<uint8_t>{'Q', 'u', 'i', 'l', 'l', 'v', 'a', 'n', 'e', ' ', 'k', 'e',
                              'y', ' ', 'm', 'a', 't', 'e', 'r', 'i', 'a', 'l', '!'},
         "89a1067a8448b5e1a60f4eff6f4097f6ec91712c"},
    };
    for (const Case& c : cases) {
        uint8_t block[CRYPT_KEY_BLOCK_BYTES];
        CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, uint32_t(c.key.size()), c.key.data(), block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 20), FromHex(c.hex)) << c.key.size();
    }
    // A 1-byte key is the same as that byte repeated 20 times; bytes past 20 fold into the
    // start of the block.
    uint8_t a[20], b[20];
    // The same buffer serves both calls: all 20 bytes for the first, only its first byte for the
    // second.
    std::vector<uint8_t> repeated(20, 0x5A);
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, 20, repeated.data(), a);
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, 1, repeated.data(), b);
    EXPECT_EQ(0, memcmp(a, b, 20));
    std::vector<uint8_t> long25(25), folded(20);
    for (int k = 0; k < 25; ++k)
        long25[k] = uint8_t(k * 37 + 1);
    // Bytes 20 to 24 are XORed onto bytes 0 to 4 and the rest stay as they are. For k = 0 that is
    // 1 XOR 229 = 228, as 20 * 37 + 1 = 741 keeps only its low 8 bits, 229.
    for (int k = 0; k < 20; ++k)
        folded[k] = long25[k] ^ (k < 5 ? long25[k + 20] : 0);
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, 25, long25.data(), a);
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, 20, folded.data(), b);
    EXPECT_EQ(0, memcmp(a, b, 20));
}

TEST(CryptDeathTest, UnknownAlgorithmsAndEmptyKeysAssert) {
    uint8_t d[32];
    // Algorithm 2 is RC4, a valid number but not a digest. EXPECT_EXIT runs the call in a child
    // process, so the exit does not end the test program.
    EXPECT_EXIT(CryptDigest(2, d, 3, "abc"), testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALGORITHM_SHA1, 3, "abc"), testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptMakeKeyBlock(CRYPT_ALGORITHM_SHA256, 0, 3, "abc", d),
                testing::ExitedWithCode(1), "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 0, "abc"), testing::ExitedWithCode(1), "bytes");
    // The expected text is a regular expression, hence the escaped bars. The condition it quotes
    // rejects a null buffer only when the byte count is not 0.
    EXPECT_EXIT(CryptDigest(CRYPT_ALGORITHM_SHA1, d, 3, nullptr), testing::ExitedWithCode(1),
                "buffer \\|\\| !bytes");
    EXPECT_EXIT(CryptDigest(CRYPT_ALGORITHM_SHA1, nullptr, 3, "abc"), testing::ExitedWithCode(1),
                "digest");
}
