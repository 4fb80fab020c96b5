// Template codes: a skill build or a PvP equipment set packed into a bit stream and written
// with the Base64 letters, so that players can paste it into chat or keep it in a text file.
// Encoders check their input by assertion; decoders never trust a code.
#pragma once

#include <cstdint>

template <class T> class CArray;
class CBitReader;
class CBitWriter;

constexpr uint32_t ACCT_TEMPLATE_ATTRIBS = 12;
constexpr uint32_t ACCT_TEMPLATE_SKILLS = 8;
constexpr uint32_t ACCT_TEMPLATE_ITEMS = 7;
constexpr uint32_t ACCT_TEMPLATE_UNLOCKS = 3;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;   // 1..10
    uint32_t profSecondary; // 0..10, 0 = none
    uint32_t attribCount;   // below 12
    uint32_t attrib[ACCT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCT_TEMPLATE_ATTRIBS]; // 0..12
    uint32_t skill[ACCT_TEMPLATE_SKILLS];        // 0 = empty slot
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateItem {
    uint32_t slot;    // 0..7
    uint32_t pvpItem; // below ITEM_PVP_ITEM_COUNT
    uint32_t unlockCount;
    uint32_t unlocks[ACCT_TEMPLATE_UNLOCKS]; // below ITEM_PVP_UNLOCK_COUNT
    uint32_t color;                          // 0..13, never 1
};

struct AccountTemplateDataEquip {
    uint32_t count; // 0..7
    AccountTemplateItem items[ACCT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

// Code header types.
constexpr uint32_t ACCT_TEMPLATE_CODE_SKILL = 14;
constexpr uint32_t ACCT_TEMPLATE_CODE_EQUIP = 15;

// Error values of the decoders and of the template store.
enum : uint32_t {
    ACCT_TEMPLATE_ERROR_DATA = 0,
    ACCT_TEMPLATE_ERROR_NAME = 1,
    ACCT_TEMPLATE_ERROR_FILE = 2,
    ACCT_TEMPLATE_ERROR_NONE = 3,
};

// AcctTemplateReadAny kinds.
enum : uint32_t {
    ACCT_TEMPLATE_KIND_SKILL = 0,
    ACCT_TEMPLATE_KIND_EQUIP = 1,
    ACCT_TEMPLATE_KIND_INVALID = 2,
};

// Code text, terminated, replaces the array's contents.
void AcctTemplateSkillToCode(const AccountTemplateDataSkill& data, CArray<char16_t>* code);
void AcctTemplateEquipToCode(const AccountTemplateDataEquip& data, CArray<char16_t>* code);
// False (data cleared, *error 0) for a code that is not a valid template of the kind.
bool AcctTemplateSkillFromCode(const char16_t* code, AccountTemplateDataSkill* data,
                               uint32_t* error);
bool AcctTemplateEquipFromCode(const char16_t* code, AccountTemplateDataEquip* data,
                               uint32_t* error);

void AcctTemplateWriteSkill(CBitWriter* writer, const AccountTemplateDataSkill& data);
void AcctTemplateWriteEquip(CBitWriter* writer, const AccountTemplateDataEquip& data);
// Header and body; a stream without the type field is read as a body of the kind.
bool AcctTemplateReadSkillHeader(AccountTemplateDataSkill* data, CBitReader* reader);
bool AcctTemplateReadEquipHeader(AccountTemplateDataEquip* data, CBitReader* reader);
uint32_t AcctTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skill,
                             AccountTemplateDataEquip* equip);

// The text step: letters to bits up to the first character that is not a code letter, and
// bytes to letters (terminated, replacing the array's contents).
void AcctTemplateCodeToBits(CArray<uint8_t>* bytes, const char16_t* code);
void AcctTemplateCodeToBitsN(CArray<uint8_t>* bytes, const char* code, uint32_t chars);
void AcctTemplateBitsToCode(CArray<char16_t>* code, const CArray<uint8_t>& bytes);

void AcctTemplateSkillNormalize(AccountTemplateDataSkill* data);
bool AcctTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
