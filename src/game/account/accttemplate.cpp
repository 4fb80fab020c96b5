/*
 * Turns skill and equipment templates into text codes and back. Encoding packs the fields into
 * bytes through a bit writer, then spells every 6 bits as a letter; decoding gathers the letters
 * into bytes, then reads header and body. Variable field widths are stored ahead of the fields
 * they govern, so writer and reader must keep exactly the same order. Writers assert their input,
 * while readers report bad input through their return value.
 */
#include "game/account/accttemplate.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/util/bitstream.h"
#include "game/account/acctconst.h"

#include <cstring>

namespace {

constexpr char TEMPLATE_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t TEMPLATE_VERSION = 0;

// Values of each letter, 0xFF for characters outside the alphabet.
struct TemplateLetterTable {
    uint8_t value[128];
    constexpr TemplateLetterTable() : value() {
        for (uint8_t& v : value)
            v = 0xFF;
        // Stops at 64 so that the terminating null of the string gets no value. Real values end at
        // 63, so 0xFF cannot clash with one.
        for (uint32_t i = 0; i < 64; ++i)
            value[uint8_t(TEMPLATE_ALPHABET[i])] = uint8_t(i);
    }
};
constexpr TemplateLetterTable s_letters;

uint32_t TemplateLetterValue(uint32_t ch) {
    return ch < 128 ? s_letters.value[ch] : 0xFF;
}

// Bits needed to write value (at least 1 for 0).
uint32_t TemplateBitsNeeded(uint32_t value) {
    uint32_t bits = 0;
    // The bound is tested first because shifting a 32-bit value by 32 is undefined. The value 5
    // gives 3 bits and 0 gives 0, so callers whose value can be 0 pass 1 instead.
    while (bits < 32 && (value >> bits))
        ++bits;
    return bits;
}

// Gives the bits needed beyond base, and the reader adds the same base back. With base 8 a largest
// value of 300 needs 9 bits and yields 1; up to 255 it yields 0.
uint32_t TemplateWidthCode(uint32_t largest, uint32_t base) {
    const uint32_t bits = TemplateBitsNeeded(largest ? largest : 1);
    return bits > base ? bits - base : 0;
}

// The body of a skill template; every field is read even once the body is invalid.
bool TemplateReadSkillBody(AccountTemplateDataSkill* data, CBitReader* reader) {
    std::memset(data, 0, sizeof(*data));
    bool valid = true;

    const uint32_t profBits = 2 * reader->Read(2) + 4;
    data->profPrimary = reader->Read(profBits);
    data->profSecondary = reader->Read(profBits);
    if (data->profPrimary < 1 || data->profPrimary >= CHAR_PROFESSIONS ||
        data->profSecondary >= CHAR_PROFESSIONS)
        valid = false;

    const uint32_t attribCount = reader->Read(4);
    if (attribCount >= ACCT_TEMPLATE_ATTRIBS)
        valid = false;
    // The 4-bit field can say up to 15, so the count is clamped to keep the loop inside the arrays
    // even though such a body is already invalid.
    data->attribCount = attribCount < ACCT_TEMPLATE_ATTRIBS ? attribCount : ACCT_TEMPLATE_ATTRIBS;

    const uint32_t attribBits = reader->Read(4) + 4;
    for (uint32_t index = 0; index < data->attribCount; ++index) {
        const uint32_t attrib = reader->Read(attribBits);
        const uint32_t level = reader->Read(4);
        data->attrib[index] = attrib;
        data->attribValue[index] = level;
        if (!valid)
            continue;
        // Tested before the lookup, which takes only attributes below CHAR_ATTRIBS.
        if (level >= 13 || attrib >= CHAR_ATTRIBS) {
            valid = false;
            continue;
        }
        const uint32_t prof = AcctConstAttribProfession(attrib);
        // A primary attribute is open to the primary profession alone. With the test table,
        // primary 1 and secondary 2, attribute 6 passes (6 / 5 + 1 = 2), but attribute 5, also of
        // profession 2, is that profession's primary attribute and is refused.
        if (prof == CHAR_PROFESSIONS ||
            (prof != data->profPrimary && prof != data->profSecondary) ||
            (AcctConstAttribIsPrimary(attrib) && prof != data->profPrimary))
            valid = false;
    }

    const uint32_t skillBits = reader->Read(4) + 8;
    for (uint32_t index = 0; index < ACCT_TEMPLATE_SKILLS; ++index) {
        const uint32_t skill = reader->Read(skillBits);
        data->skill[index] = skill;
        // 0 is an empty slot. It still took its full width, so the later slots stay in step.
        if (!skill)
            continue;
        if (skill >= SKILLS || !AcctConstSkillIsListed(skill)) {
            valid = false;
            continue;
        }
        const uint32_t prof = AcctConstSkillProfession(skill);
        // Skills of profession 0 fit every template. With the test table and professions 1 and 2,
        // skill 13 passes (13 % 11 = 2), skill 14 belongs to 3 and is refused, and skill 22
        // belongs to 0 and passes.
        if (prof && prof != data->profPrimary && prof != data->profSecondary)
            valid = false;
    }
    // A failed read is noticed only here, so the loops above must end whatever the reads return.
    return valid && !reader->Failed();
}

// The code names its own item and unlock widths, used as they stand with no base added. The field
// sizes bound the loops: 3 bits give at most 7 items and 2 bits at most 3 unlocks, so the arrays
// must hold that many.
bool TemplateReadEquipBody(AccountTemplateDataEquip* data, CBitReader* reader) {
    std::memset(data, 0, sizeof(*data));
    bool valid = true;
    const uint32_t itemBits = reader->Read(4);
    const uint32_t unlockBits = reader->Read(4);
    data->count = reader->Read(3);
    for (uint32_t index = 0; index < data->count; ++index) {
        AccountTemplateItem& item = data->items[index];
        item.slot = reader->Read(3);
        item.pvpItem = reader->Read(itemBits);
        item.unlockCount = reader->Read(2);
        item.color = reader->Read(4);
        if (item.pvpItem >= ITEM_PVP_ITEM_COUNT || item.unlockCount > ACCT_TEMPLATE_UNLOCKS ||
            item.color > 13 || item.color == 1)
            valid = false;
        for (uint32_t unlock = 0; unlock < item.unlockCount; ++unlock) {
            item.unlocks[unlock] = reader->Read(unlockBits);
            if (item.unlocks[unlock] >= ITEM_PVP_UNLOCK_COUNT)
                valid = false;
        }
    }
    return valid && !reader->Failed();
}

void TemplateBytesFromCode(CArray<uint8_t>* bytes, const char16_t* wide, const char* narrow,
                           uint32_t chars) {
    bytes->Clear();
    CBitWriter writer;
    writer.SetTarget(bytes);
    for (uint32_t index = 0; index < chars; ++index) {
        const uint32_t ch = wide ? uint32_t(wide[index]) : uint8_t(narrow[index]);
        const uint32_t value = TemplateLetterValue(ch);
        // The first character outside the alphabet ends the code without an error, so a trailing
        // line break does no harm; letters after it are ignored as well.
        if (value == 0xFF)
            break;
        writer.Write(6, value);
    }
    writer.Flush();
}

} // namespace

void AcctTemplateWriteSkill(CBitWriter* writer, const AccountTemplateDataSkill& data) {
    writer->Write(4, ACCT_TEMPLATE_CODE_SKILL);
    writer->Write(4, TEMPLATE_VERSION);

    ASSERTMSG(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERTMSG(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    const uint32_t largestProf =
        data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    const uint32_t profWidth = TemplateBitsNeeded(largestProf ? largestProf : 1);
    // Rounds the width up to 4, 6, 8 or 10 bits: 4 gives 0, 5 gives (5 - 3) / 2 = 1 for 6 bits,
    // and 7 gives 2 for 8. Both professions share the width, so the larger one decides.
    const uint32_t bitCountEncoding = profWidth < 5 ? 0 : (profWidth - 3) / 2;
    ASSERTMSG(bitCountEncoding < 4, "bitCountEncoding < 4");
    writer->Write(2, bitCountEncoding);
    writer->Write(2 * bitCountEncoding + 4, data.profPrimary);
    writer->Write(2 * bitCountEncoding + 4, data.profSecondary);

    ASSERTMSG(data.attribCount < ACCT_TEMPLATE_ATTRIBS, "data.attribCount < arrsize(data.attrib)");
    writer->Write(4, data.attribCount);
    uint32_t largestAttrib = 0;
    for (uint32_t index = 0; index < data.attribCount; ++index) {
        ASSERTMSG(data.attrib[index] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERTMSG(data.attribValue[index] <= 12, "data.attribValue[index] <= 12");
        if (data.attrib[index] > largestAttrib)
            largestAttrib = data.attrib[index];
    }
    // For attributes 3 and 20 the larger needs 5 bits, so the code is 1 and both take 5 bits. With
    // no attributes the code is 0.
    const uint32_t attribCode = TemplateWidthCode(largestAttrib, 4);
    writer->Write(4, attribCode);
    for (uint32_t index = 0; index < data.attribCount; ++index) {
        writer->Write(attribCode + 4, data.attrib[index]);
        writer->Write(4, data.attribValue[index]);
    }

    uint32_t largestSkill = 0;
    for (uint32_t skill : data.skill) {
        ASSERTMSG(skill < SKILLS, "data.skill[index] < SKILLS");
        if (skill > largestSkill)
            largestSkill = skill;
    }
    const uint32_t skillCode = TemplateWidthCode(largestSkill, 8);
    ASSERTMSG(skillCode < 16, "bitCountEncoding < 16");
    writer->Write(4, skillCode);
    // Empty slots are written too, since no skill count is stored and the reader takes a fixed
    // number.
    for (uint32_t skill : data.skill)
        writer->Write(skillCode + 8, skill);
}

void AcctTemplateWriteEquip(CBitWriter* writer, const AccountTemplateDataEquip& data) {
    writer->Write(4, ACCT_TEMPLATE_CODE_EQUIP);
    writer->Write(4, TEMPLATE_VERSION);
    const uint32_t bitCountPvpItemIndex = TemplateBitsNeeded(ITEM_PVP_ITEM_COUNT + 1);
    const uint32_t bitCountUnlockId = TemplateBitsNeeded(ITEM_PVP_UNLOCK_COUNT + 1);
    ASSERTMSG(bitCountPvpItemIndex < 16, "bitCountPvpItemIndex < 16");
    ASSERTMSG(bitCountUnlockId < 16, "bitCountUnlockId < 16");
    writer->Write(4, bitCountPvpItemIndex);
    writer->Write(4, bitCountUnlockId);
    ASSERTMSG(data.count <= ACCT_TEMPLATE_ITEMS, "data.count <= arrsize(data.items)");
    writer->Write(3, data.count);
    for (uint32_t index = 0; index < data.count; ++index) {
        const AccountTemplateItem& item = data.items[index];
        ASSERTMSG(item.slot < 8, "item.slot < 8");
        ASSERTMSG(item.pvpItem < ITEM_PVP_ITEM_COUNT, "item.pvpItem < ITEM_PVP_ITEM_COUNT");
        ASSERTMSG(item.unlockCount <= ACCT_TEMPLATE_UNLOCKS, "item.unlockCount <= 3");
        ASSERTMSG(item.color <= 13 && item.color != 1, "item.color");
        writer->Write(3, item.slot);
        writer->Write(bitCountPvpItemIndex, item.pvpItem);
        writer->Write(2, item.unlockCount);
        writer->Write(4, item.color);
        for (uint32_t unlock = 0; unlock < item.unlockCount; ++unlock) {
            ASSERTMSG(item.unlocks[unlock] < ITEM_PVP_UNLOCK_COUNT,
                      "item.unlocks[unlock] < ITEM_PVP_UNLOCK_COUNT");
            writer->Write(bitCountUnlockId, item.unlocks[unlock]);
        }
    }
}

// A leading value of neither kind is taken as a skill code without a version: the body starts
// right after the 4 bits. A wrong version or an equipment code fails before data is touched.
bool AcctTemplateReadSkillHeader(AccountTemplateDataSkill* data, CBitReader* reader) {
    const uint32_t type = reader->Read(4);
    if (type == ACCT_TEMPLATE_CODE_SKILL) {
        if (reader->Read(4) != TEMPLATE_VERSION)
            return false;
    } else if (type == ACCT_TEMPLATE_CODE_EQUIP) {
        return false;
    }
    return TemplateReadSkillBody(data, reader);
}

bool AcctTemplateReadEquipHeader(AccountTemplateDataEquip* data, CBitReader* reader) {
    const uint32_t type = reader->Read(4);
    if (type == ACCT_TEMPLATE_CODE_EQUIP) {
        if (reader->Read(4) != TEMPLATE_VERSION)
            return false;
    } else if (type == ACCT_TEMPLATE_CODE_SKILL) {
        return false;
    }
    return TemplateReadEquipBody(data, reader);
}

// Fills only the struct of the kind it detects. An invalid body can leave partial fields there, so
// the returned kind has to be checked before either struct is used.
uint32_t AcctTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skill,
                             AccountTemplateDataEquip* equip) {
    const uint32_t type = reader->Read(4);
    if (type == ACCT_TEMPLATE_CODE_SKILL || type == ACCT_TEMPLATE_CODE_EQUIP) {
        const uint32_t version = reader->Read(4);
        if (version != TEMPLATE_VERSION)
            return ACCT_TEMPLATE_KIND_INVALID;
        if (type == ACCT_TEMPLATE_CODE_EQUIP)
            return TemplateReadEquipBody(equip, reader) ? ACCT_TEMPLATE_KIND_EQUIP
                                                        : ACCT_TEMPLATE_KIND_INVALID;
        return TemplateReadSkillBody(skill, reader) ? ACCT_TEMPLATE_KIND_SKILL
                                                    : ACCT_TEMPLATE_KIND_INVALID;
    }
    // Codes without a version: 1 means equipment and the rest mean skills.
    // AcctTemplateReadSkillHeader does not make this distinction and reads a leading 1 as a skill
    // code.
    if (type == 1)
        return TemplateReadEquipBody(equip, reader) ? ACCT_TEMPLATE_KIND_EQUIP
                                                    : ACCT_TEMPLATE_KIND_INVALID;
    return TemplateReadSkillBody(skill, reader) ? ACCT_TEMPLATE_KIND_SKILL
                                                : ACCT_TEMPLATE_KIND_INVALID;
}

void AcctTemplateCodeToBits(CArray<uint8_t>* bytes, const char16_t* code) {
    ASSERTMSG(code, "code");
    uint32_t chars = 0;
    while (code[chars])
        ++chars;
    TemplateBytesFromCode(bytes, code, nullptr, chars);
}

void AcctTemplateCodeToBitsN(CArray<uint8_t>* bytes, const char* code, uint32_t chars) {
    TemplateBytesFromCode(bytes, nullptr, code, chars);
}

void AcctTemplateBitsToCode(CArray<char16_t>* code, const CArray<uint8_t>& bytes) {
    // Rounds up so that no bit is lost: 12 bytes are 96 bits and 16 letters, 1 byte takes 2
    // letters. The array also counts the terminating null, so empty input still gives a count of
    // 1.
    const uint32_t letters = (bytes.Count() * 8 + 5) / 6;
    code->SetCount(letters + 1);
    CBitReader reader;
    reader.SetSource(bytes);
    for (uint32_t index = 0; index < letters; ++index)
        (*code)[index] = char16_t(TEMPLATE_ALPHABET[reader.Read(6)]);
    (*code)[letters] = 0;
}

void AcctTemplateSkillToCode(const AccountTemplateDataSkill& data, CArray<char16_t>* code) {
    ASSERTMSG(code, "code");
    CArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    AcctTemplateWriteSkill(&writer, data);
    // Must come before the conversion: the 94 bits of a small skill template end 6 bits into their
    // last byte.
    writer.Flush();
    AcctTemplateBitsToCode(code, bytes);
}

void AcctTemplateEquipToCode(const AccountTemplateDataEquip& data, CArray<char16_t>* code) {
    ASSERTMSG(code, "code");
    CArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    AcctTemplateWriteEquip(&writer, data);
    writer.Flush();
    AcctTemplateBitsToCode(code, bytes);
}

bool AcctTemplateSkillFromCode(const char16_t* code, AccountTemplateDataSkill* data,
                               uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "skillData");
    ASSERTMSG(error, "error");
    *error = ACCT_TEMPLATE_ERROR_NONE;
    CArray<uint8_t> bytes;
    AcctTemplateCodeToBits(&bytes, code);
    CBitReader reader;
    reader.SetSource(bytes);
    if (AcctTemplateReadSkillHeader(data, &reader))
        return true;
    *error = ACCT_TEMPLATE_ERROR_DATA;
    // A failed read can leave partial fields, so they are cleared: the caller gets either a full
    // template or zeros.
    std::memset(data, 0, sizeof(*data));
    return false;
}

bool AcctTemplateEquipFromCode(const char16_t* code, AccountTemplateDataEquip* data,
                               uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "equipData");
    ASSERTMSG(error, "error");
    *error = ACCT_TEMPLATE_ERROR_NONE;
    CArray<uint8_t> bytes;
    AcctTemplateCodeToBits(&bytes, code);
    CBitReader reader;
    reader.SetSource(bytes);
    if (AcctTemplateReadEquipHeader(data, &reader))
        return true;
    *error = ACCT_TEMPLATE_ERROR_DATA;
    // Cleared for the same reason as in AcctTemplateSkillFromCode. A skill code ends up here too,
    // refused by its type with the same data error as a damaged code.
    std::memset(data, 0, sizeof(*data));
    return false;
}

bool AcctTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    if (!data.profSecondary)
        return false;
    // The data need not have come from a reader, so the count is limited and each value is
    // range-checked before its lookup. Levels are not looked at: an attribute at level 0 still
    // counts as use.
    const uint32_t attribCount =
        data.attribCount < ACCT_TEMPLATE_ATTRIBS ? data.attribCount : ACCT_TEMPLATE_ATTRIBS;
    for (uint32_t index = attribCount; index-- > 0;) {
        const uint32_t attrib = data.attrib[index];
        if (attrib < CHAR_ATTRIBS && AcctConstAttribProfession(attrib) == data.profSecondary)
            return true;
    }
    for (uint32_t index = ACCT_TEMPLATE_SKILLS; index-- > 0;) {
        const uint32_t skill = data.skill[index];
        if (skill < SKILLS && AcctConstSkillProfession(skill) == data.profSecondary)
            return true;
    }
    return false;
}

void AcctTemplateSkillNormalize(AccountTemplateDataSkill* data) {
    ASSERTMSG(data, "data");
    // Clears the secondary only when no attribute or skill belongs to it, so templates that differ
    // in nothing but an unused secondary get the same code. Running it twice changes nothing more.
    if (data->profSecondary && !AcctTemplateSkillUsesSecondary(*data))
        data->profSecondary = 0;
}
