/*
 * Checks that skill and equipment templates survive the trip to code text and back, and that text
 * which is no valid template is refused. Fixed templates are compared with known strings, random
 * ones go through encoder and decoder, and handwritten or random text goes straight to the
 * decoders. Results are compared by memory, which works because both structs are plain 32-bit
 * words, and which also demands that entries beyond the counts come back as 0. Every test shares
 * one fixture that swaps the constant tables for a fake, so whether a skill or attribute fits a
 * profession follows from simple arithmetic.
 */
#include "game/account/accttemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/rtl/array.h"
#include "base/util/bitstream.h"
#include "game/account/acctconst.h"
#include "game/account/acctconst_test_util.h"

namespace {

// Widens byte by byte. The step through uint8_t stops a negative char from being sign-extended:
// byte 0xE9 becomes 0x00E9 and not 0xFFE9.
std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(uint8_t(*text));
    return out;
}

// Leaves out the terminator, which the encoder counts as an element: a code of 16 letters has
// Count() 17. The bound is written as i + 1 < Count() because Count() - 1 would wrap round on an
// empty array.
std::string SkillCode(const AccountTemplateDataSkill& data) {
    CArray<char16_t> code;
    AcctTemplateSkillToCode(data, &code);
    std::string out;
    for (unsigned i = 0; i + 1 < code.Count(); ++i)
        out += char(code[i]);
    EXPECT_EQ(code[code.Count() - 1], 0);
    return out;
}

std::string EquipCode(const AccountTemplateDataEquip& data) {
    CArray<char16_t> code;
    AcctTemplateEquipToCode(data, &code);
    std::string out;
    for (unsigned i = 0; i + 1 < code.Count(); ++i)
        out += char(code[i]);
    return out;
}

// The skill decoder looks up professions of skills and attributes through replaceable procs. SetUp
// installs the fake before each test, so a template built outside this fixture may get another
// verdict.
class AcctTemplateTest : public ::testing::Test {
  protected:
    void SetUp() override { AcctConstSetProcsForTest(&ACCT_CONST_FAKE); }
    void TearDown() override { AcctConstSetProcsForTest(nullptr); }
};

// Fits the fake table: attributes 12 and 10 belong to profession 3 (12 / 5 + 1), 22 to profession
// 5, skills 2095 and 500 leave 5 when divided by 11, and 3432 and 11 leave 0. The empty slots
// between the skills show that positions are kept.
AccountTemplateDataSkill KnownSkill() {
    AccountTemplateDataSkill data{};
    data.profPrimary = 3;
    data.profSecondary = 5;
    data.attribCount = 3;
    const uint32_t attrib[] = {12, 22, 10}, level[] = {10, 2, 8};
    std::memcpy(data.attrib, attrib, sizeof(attrib));
    std::memcpy(data.attribValue, level, sizeof(level));
    const uint32_t skill[] = {2095, 0, 500, 3432, 0, 0, 11, 0};
    std::memcpy(data.skill, skill, sizeof(skill));
    return data;
}

// The counts decide what is stored, not the contents: the third item is all zero and still one of
// the three, and the 0 between unlocks 389 and 12 has to come back in its place.
AccountTemplateDataEquip KnownEquip() {
    AccountTemplateDataEquip data{};
    data.count = 3;
    data.items[0] = {2, 5, 1, {7, 0, 0}, 3};
    data.items[1] = {7, 339, 3, {389, 0, 12}, 13};
    data.items[2] = {0, 0, 0, {0, 0, 0}, 0};
    return data;
}

// Codes computed by an independent bit packer.
TEST_F(AcctTemplateTest, KnownCodes) {
    AccountTemplateDataSkill empty{};
    empty.profPrimary = 1;
    EXPECT_EQ(SkillCode(empty), "OQAAAAAAAAAAAAAA");
    // Field widths follow the largest value: attribute 22 needs 5 bits and skill 3432 needs 12.
    // With 30 bits of fixed fields that makes 30 + 3 * (5 + 4) + 8 * 12 = 153 bits, so 20 bytes
    // and 27 letters.
    EXPECT_EQ(SkillCode(KnownSkill()), "OwUTwUroQ6FEAg+AtGAAAYBAAAA");
    EXPECT_EQ(EquipCode(KnownEquip()), "Pk5UBaOwn6dhBADAAAA");
    EXPECT_EQ(EquipCode(AccountTemplateDataEquip{}), "PkJA");

    // Left uninitialised on purpose of the comparison below: memcmp passes only if the decoder
    // writes the whole struct, unused attribute entries included.
    AccountTemplateDataSkill skill;
    uint32_t error = 0;
    ASSERT_TRUE(AcctTemplateSkillFromCode(u"OwUTwUroQ6FEAg+AtGAAAYBAAAA", &skill, &error));
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_NONE);
    const AccountTemplateDataSkill known = KnownSkill();
    EXPECT_EQ(std::memcmp(&skill, &known, sizeof(known)), 0);

    AccountTemplateDataEquip equip;
    ASSERT_TRUE(AcctTemplateEquipFromCode(u"Pk5UBaOwn6dhBADAAAA", &equip, &error));
    const AccountTemplateDataEquip knownEquip = KnownEquip();
    EXPECT_EQ(std::memcmp(&equip, &knownEquip, sizeof(knownEquip)), 0);
}

TEST_F(AcctTemplateTest, ExampleCodeDecodesAndEncodesToTheSameText) {
    AccountTemplateDataSkill data;
    uint32_t error = 0;
    ASSERT_TRUE(AcctTemplateSkillFromCode(u"OQAAAAAAAAAAAAAA", &data, &error));
    EXPECT_EQ(data.profPrimary, 1u);
    EXPECT_EQ(data.profSecondary, 0u);
    EXPECT_EQ(data.attribCount, 0u);
    EXPECT_EQ(SkillCode(data), "OQAAAAAAAAAAAAAA");

    // 94 bits in 12 bytes.
    CArray<uint8_t> bytes;
    AcctTemplateCodeToBits(&bytes, u"OQAAAAAAAAAAAAAA");
    EXPECT_EQ(bytes.Count(), 12u);
    // Letters fill the bytes from the low bit up. O is 14 and Q is 16 in the Base64 alphabet, so
    // the first two give 14 | 16 << 6 = 0x040E, stored low byte first.
    EXPECT_EQ(bytes[0], 0x0E);
    EXPECT_EQ(bytes[1], 0x04);
}

// One text with the answer expected from each of the three ways to read it. In these rows a kind
// goes with exactly one accepting decoder, and an invalid kind with none.
struct CodeCase {
    const char* code;
    uint32_t kind; // AcctTemplateReadAny's answer
    bool skill;    // AcctTemplateSkillFromCode accepts it
    bool equip;    // AcctTemplateEquipFromCode accepts it
    const char* why;
};

// Two rows traced: e is 30, which keeps type 14 in the low four bits but puts a 1 into the version
// bits after it. The row two letters short holds 14 * 6 = 84 bits, while the example needs 94.
const CodeCase CODE_CASES[] = {
    {"OQAAAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_SKILL, true, false, "the example"},
    {"OQAAAAAAAAAAAAAA=", ACCT_TEMPLATE_KIND_SKILL, true, false, "a trailing = does no harm"},
    {"OQAAAAAAAAAAAAAA\n%&garbage", ACCT_TEMPLATE_KIND_SKILL, true, false, "text after the code"},
    {"OQAAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_SKILL, true, false, "the last letter held only padding"},
    {"OQAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_INVALID, false, false, "two letters short"},
    {"", ACCT_TEMPLATE_KIND_INVALID, false, false, "empty"},
    {"=OQAAAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_INVALID, false, false, "nothing before the ="},
    {"eQAAAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_INVALID, false, false, "version 1"},
    {"OAAAAAAAAAAAAAAA", ACCT_TEMPLATE_KIND_INVALID, false, false, "primary profession 0"},
    {"Pk5UBaOwn6dhBADAAAA", ACCT_TEMPLATE_KIND_EQUIP, false, true, "equipment"},
    {"PkJA", ACCT_TEMPLATE_KIND_EQUIP, false, true, "no items"},
    {"PkZUBKOA", ACCT_TEMPLATE_KIND_INVALID, false, false, "colour 1"},
    {"Pk5UBaOwn6dhBAD", ACCT_TEMPLATE_KIND_INVALID, false, false, "equipment cut short"},
    {"/////////////////////////", ACCT_TEMPLATE_KIND_INVALID, false, false, "all ones"},
};

TEST_F(AcctTemplateTest, CodesAreReadOrRefused) {
    for (const CodeCase& c : CODE_CASES) {
        SCOPED_TRACE(c.why);
        const std::u16string code = Wide(c.code);
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        // 77 is none of the error values, so the check after the call proves that the decoder sets
        // error on success as well as on refusal.
        uint32_t error = 77;
        EXPECT_EQ(AcctTemplateSkillFromCode(code.c_str(), &skill, &error), c.skill);
        EXPECT_EQ(error, c.skill ? ACCT_TEMPLATE_ERROR_NONE : ACCT_TEMPLATE_ERROR_DATA);
        if (!c.skill) {
            EXPECT_EQ(skill.profPrimary | skill.attribCount | skill.skill[0], 0u);
        }
        EXPECT_EQ(AcctTemplateEquipFromCode(code.c_str(), &equip, &error), c.equip);
        if (!c.equip) {
            EXPECT_EQ(equip.count, 0u);
        }

        // AcctTemplateReadAny works on bits, so the text step is done by hand here; the two
        // decoders above take the text itself.
        CArray<uint8_t> bytes;
        AcctTemplateCodeToBits(&bytes, code.c_str());
        CBitReader reader;
        reader.SetSource(bytes);
        EXPECT_EQ(AcctTemplateReadAny(&reader, &skill, &equip), c.kind);
    }
}

// A code whose first four bits are 0 has no type field: each reader takes the body as its own
// kind.
TEST_F(AcctTemplateTest, CodeWithoutTypeFieldIsReadAsTheReadersKind) {
    CArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    // Write takes the width first and the value second. No version field follows the four zero
    // bits: the body starts at once.
    writer.Write(4, 0);
    // As a skill body: d 0, professions 1 and 0, no attributes, width codes 0, 8 empty slots.
    writer.Write(2, 0);
    writer.Write(4, 1);
    writer.Write(4, 0);
    writer.Write(12, 0);
    for (int i = 0; i < 8; ++i)
        writer.Write(8, 0);
    // The stream is 4 + 2 + 4 + 4 + 12 + 8 * 8 = 90 bits, which ends inside the twelfth byte. The
    // writer has to be flushed before the bytes are turned into letters.
    writer.Flush();
    CArray<char16_t> code;
    AcctTemplateBitsToCode(&code, bytes);

    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    uint32_t error;
    EXPECT_TRUE(AcctTemplateSkillFromCode(code.Ptr(), &skill, &error));
    EXPECT_EQ(skill.profPrimary, 1u);
    // Read as equipment: widths 4 and 1, count 0.
    EXPECT_TRUE(AcctTemplateEquipFromCode(code.Ptr(), &equip, &error));
    EXPECT_EQ(equip.count, 0u);
    CBitReader reader;
    reader.SetSource(bytes);
    // Both decoders accept this stream, so the order of preference shows: AcctTemplateReadAny
    // settles on the skill kind.
    EXPECT_EQ(AcctTemplateReadAny(&reader, &skill, &equip), ACCT_TEMPLATE_KIND_SKILL);
}

// The fake constant table: skill s belongs to profession s % 11, skills divisible by 97 are not
// listed; attribute a < 50 belongs to profession a / 5 + 1, attribute 50 to none; a % 5 == 0
// marks the primary attribute.
TEST_F(AcctTemplateTest, SkillBodyFollowsTheConstantTables) {
    // One attribute and one skill per case, so a refusal has one cause. Skill 97 * 3 = 291 leaves
    // 5 when divided by 11 and would suit the secondary; being unlisted is all that refuses it.
    // Attribute 20 belongs to profession 20 / 5 + 1 = 5 as its primary attribute, 21 to the same
    // profession as an ordinary one.
    struct Case {
        uint32_t primary, secondary, attrib, skill;
        bool valid;
        const char* why;
    } cases[] = {
        {3, 0, 12, 11, true, "secondary none and a skill of no profession"},
        {3, 0, 12, 4, false, "a skill of a third profession"},
        {3, 5, 12, 5, true, "a skill of the secondary"},
        {3, 5, 12, 97 * 3, false, "an unlisted skill"},
        {3, 5, 20, 3, false, "the secondary's primary attribute"},
        {3, 5, 21, 3, true, "another attribute of the secondary"},
        {3, 5, 50, 3, false, "an attribute of no profession"},
        {3, 5, 31, 3, false, "an attribute of a third profession"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AccountTemplateDataSkill data{};
        data.profPrimary = c.primary;
        data.profSecondary = c.secondary;
        data.attribCount = 1;
        data.attrib[0] = c.attrib;
        data.attribValue[0] = 12;
        data.skill[7] = c.skill;
        CArray<char16_t> code;
        // The encoder has to take the invalid combinations too, since the verdict under test is
        // the decoder's.
        AcctTemplateSkillToCode(data, &code);
        AccountTemplateDataSkill read;
        uint32_t error;
        EXPECT_EQ(AcctTemplateSkillFromCode(code.Ptr(), &read, &error), c.valid);
    }
}

TEST_F(AcctTemplateTest, RandomTemplatesRoundTrip) {
    std::mt19937 rng(1234);
    auto below = [&rng](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 500; ++round) {
        AccountTemplateDataSkill data{};
        data.profPrimary = 1 + below(10);
        data.profSecondary = below(11);
        if (data.profSecondary == data.profPrimary)
            data.profSecondary = 0;
        // Non-primary attributes of either profession, distinct.
        data.attribCount = below(8);
        for (uint32_t i = 0; i < data.attribCount; ++i) {
            const uint32_t prof =
                i % 2 && data.profSecondary ? data.profSecondary : data.profPrimary;
            // The offset in the profession's block of five runs from 1 to 4 and so misses the
            // primary attribute at 0, which a secondary may not use. For profession 5 and i = 3
            // this gives 20 + 1 + 1 = 22.
            data.attrib[i] = (prof - 1) * 5 + 1 + i / 2 % 4;
            data.attribValue[i] = below(13);
        }
        for (uint32_t& skill : data.skill) {
            const uint32_t prof = below(3) == 0 ? 0
                                  : below(2)    ? data.profPrimary
                                                : data.profSecondary;
            // A listed skill of that profession below SKILLS.
            uint32_t s = 11 * (1 + below(300)) + prof;
            // Adding 11 leaves the profession as it is and moves off the multiple of 97: 291
            // becomes 302, and both leave 5 when divided by 11.
            if (s % 97 == 0)
                s += 11;
            skill = below(4) == 0 ? 0 : s;
        }
        CArray<char16_t> code;
        AcctTemplateSkillToCode(data, &code);
        AccountTemplateDataSkill read;
        uint32_t error;
        ASSERT_TRUE(AcctTemplateSkillFromCode(code.Ptr(), &read, &error)) << round;
        ASSERT_EQ(std::memcmp(&read, &data, sizeof(data)), 0) << round;

        AccountTemplateDataEquip equip{};
        equip.count = below(8);
        for (uint32_t i = 0; i < equip.count; ++i) {
            AccountTemplateItem& item = equip.items[i];
            item.slot = below(8);
            item.pvpItem = below(ITEM_PVP_ITEM_COUNT);
            item.unlockCount = below(4);
            for (uint32_t u = 0; u < item.unlockCount; ++u)
                item.unlocks[u] = below(ITEM_PVP_UNLOCK_COUNT);
            // Draws 0..12 and turns the forbidden 1 into 13, so each permitted colour can occur.
            item.color = below(13);
            if (item.color == 1)
                item.color = 13;
        }
        // The array still holds the skill code; the encoder replaces it.
        AcctTemplateEquipToCode(equip, &code);
        AccountTemplateDataEquip readEquip;
        ASSERT_TRUE(AcctTemplateEquipFromCode(code.Ptr(), &readEquip, &error)) << round;
        ASSERT_EQ(std::memcmp(&readEquip, &equip, sizeof(equip)), 0) << round;
    }
}

TEST_F(AcctTemplateTest, NormalizeDropsAnUnusedSecondary) {
    AccountTemplateDataSkill data{};
    data.profPrimary = 3;
    data.profSecondary = 5;
    data.attribCount = 1;
    // Attribute 11 and skill 3 both belong to profession 3, so at first nothing needs the
    // secondary. Skill 5 and attribute 21 then each bring profession 5 into use on their own.
    data.attrib[0] = 11;
    data.skill[0] = 3;
    EXPECT_FALSE(AcctTemplateSkillUsesSecondary(data));
    data.skill[6] = 5;
    EXPECT_TRUE(AcctTemplateSkillUsesSecondary(data));
    AcctTemplateSkillNormalize(&data);
    EXPECT_EQ(data.profSecondary, 5u);
    data.skill[6] = 0;
    data.attribCount = 2;
    data.attrib[1] = 21;
    EXPECT_TRUE(AcctTemplateSkillUsesSecondary(data));
    // attrib[1] still holds 21, but lies beyond the count. The secondary is dropped all the same,
    // so entries past attribCount must not be looked at.
    data.attribCount = 1;
    AcctTemplateSkillNormalize(&data);
    EXPECT_EQ(data.profSecondary, 0u);
}

TEST_F(AcctTemplateTest, ArbitraryTextNeverReadsPastTheCode) {
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        std::u16string code;
        const uint32_t length = rng() % 40;
        // About two characters in three are code letters, which lets some texts get past the
        // header. The rest can be any 16-bit value, including a 0 that ends the text early.
        for (uint32_t i = 0; i < length; ++i)
            code += char16_t(
                rng() % 3
                    ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64]
                    : rng() % 0x10000);
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        uint32_t error;
        if (AcctTemplateSkillFromCode(code.c_str(), &skill, &error)) {
            // Whatever is accepted encodes to a code that decodes to the same data.
            CArray<char16_t> again;
            AcctTemplateSkillToCode(skill, &again);
            AccountTemplateDataSkill read;
            ASSERT_TRUE(AcctTemplateSkillFromCode(again.Ptr(), &read, &error));
            // The data is compared and not the text, because the input may go on after the code
            // with characters the decoder did not use.
            ASSERT_EQ(std::memcmp(&read, &skill, sizeof(skill)), 0);
        }
        if (AcctTemplateEquipFromCode(code.c_str(), &equip, &error)) {
            CArray<char16_t> again;
            AcctTemplateEquipToCode(equip, &again);
            AccountTemplateDataEquip read;
            ASSERT_TRUE(AcctTemplateEquipFromCode(again.Ptr(), &read, &error));
            ASSERT_EQ(std::memcmp(&read, &equip, sizeof(equip)), 0);
        }
    }
}

} // namespace
