/*
 * Checks the mask against a fixed answer and the encryption against an independent decryptor. The
 * fixture has a Python script make a fresh RSA key in a temporary directory, encrypts under its
 * public half, and lets the script decrypt with the stored key file. The built-in key has no
 * private half here, so for it the tests check the size and range of the result.
 */
#include "net/pncencrypt/pncencrypt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "net/pncencrypt/gmentropy.h"
#include "tests/net/net_test_util.h"

namespace {

using nettest::Bytes;
using nettest::FromHex;
using nettest::Hex;

TEST(PncMaskTest, MaskIsMgf1OverSha1) {
    // 45 bytes take the digests of counters 0, 1 and the first 5 bytes of counter 2's.
    const char seed[] = "seed bytes";
    // Zero data leaves the bare mask after the XOR, which can be compared directly.
    Bytes data(45, 0);
    MsgMaskXor(seed, 10, data.data(), 45);
    EXPECT_EQ(Hex(data), "009df9d7495e6f1b9016b2902bb66cc6551fedf653142bfb14fa0e898d29c4f3c7a372"
                         "a8b3ed3eca2e5d6c3a80");
    // XOR: a second pass restores the data.
    MsgMaskXor(seed, 10, data.data(), 45);
    EXPECT_EQ(data, Bytes(45, 0));
}

class PncEncryptTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char dir[] = "/tmp/pnctestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_pem = m_dir + "/key.pem";
        std::string modulus;
        ASSERT_TRUE(nettest::RunPython("msgcrypto.py", {"rsagen", m_pem}, &modulus));
        Bytes n = FromHex(modulus);
        ASSERT_EQ(n.size(), 256u);
        // Copied without reversal, so the script's hex has to list the least significant byte
        // first, as the key stores it.
        memcpy(m_key.modulus, n.data(), 256);
        // 65537, whose three bytes read the same in either order.
        const uint8_t e[3] = {0x01, 0x00, 0x01};
        memcpy(m_key.exponent, e, 3);
    }
    void TearDown() override {
        // rmdir takes just an empty directory, so the key file goes first.
        unlink(m_pem.c_str());
        rmdir(m_dir.c_str());
    }
    // Returns the plaintext as hex digits, which is why callers compare it with Hex of the
    // expected text.
    std::string Decrypt(const uint8_t* c) {
        std::string plain;
        EXPECT_TRUE(nettest::RunPython("msgcrypto.py", {"rsadec", m_pem, Hex(c, 256)}, &plain));
        return plain;
    }

    std::string m_dir, m_pem;
    PncPublicKey m_key;
};

TEST_F(PncEncryptTest, StandardDecryptorReadsTheTexts) {
    struct Row {
        std::u16string a, b;
        std::string utf8;
    } rows[] = {
        {u"4111111111111111", u"123", "4111111111111111:123"},
        {u"", u"", ":"},
        {u"caf\u00e9", u"\u20ac5",
         "caf\xc3\xa9:\xe2\x82\xac"
         "5"},
        // 214 bytes with the colon: the longest the padding takes.
        {std::u16string(200, u'x'), std::u16string(13, u'y'),
         std::string(200, 'x') + ":" + std::string(13, 'y')},
    };
    for (const Row& r : rows) {
        // Larger than the result and filled with 0xEE, so a write past byte 255 would show.
        uint8_t c[300];
        memset(c, 0xEE, sizeof(c));
        EXPECT_EQ(PncEncryptWith(m_key, sizeof(c), c, r.a.c_str(), r.b.c_str()), 256u);
        EXPECT_EQ(c[256], 0xEE); // nothing past the 256 bytes
        EXPECT_EQ(Decrypt(c), Hex(reinterpret_cast<const uint8_t*>(r.utf8.data()), r.utf8.size()))
            << r.utf8;
    }
    // Fresh padding every time: the same texts never give the same bytes.
    uint8_t c1[256], c2[256];
    PncEncryptWith(m_key, 256, c1, u"a", u"b");
    PncEncryptWith(m_key, 256, c2, u"a", u"b");
    EXPECT_NE(memcmp(c1, c2, 256), 0);
}

TEST_F(PncEncryptTest, TooLongTextOrSmallDestinationIsFatal) {
    uint8_t c[256];
    std::u16string a(200, u'x'), b(14, u'y'); // 215 bytes
    EXPECT_DEATH(PncEncryptWith(m_key, 256, c, a.c_str(), b.c_str()),
                 "srcBytes <= destBytes - 2 \\* HASH_LEN - 2");
    EXPECT_DEATH(PncEncryptWith(m_key, 255, c, u"a", u"b"), "dstBytes >= outBytes");
    // The built-in key: 256 bytes, below its modulus.
    EXPECT_EQ(PncEncrypt(256, c, u"a", u"b"), 256u);
    const uint8_t* n = PncGetPublicKey()->modulus;
    // The modulus is stored least significant byte first, so byte 255 is its top; the set high bit
    // means a full 2048 bits.
    EXPECT_EQ(n[255] & 0x80, 0x80);
    int cmp = 0;
    // Compares from the most significant end, c forwards and n backwards, until the first
    // difference decides.
    for (int i = 0; i < 256 && !cmp; ++i)
        cmp = int(c[i]) - int(n[255 - i]);
    EXPECT_LT(cmp, 0);
}

} // namespace
