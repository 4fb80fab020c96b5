// The account client: the client's copy of what the game server says about the player's
// account (feature amounts, account flags, PvP unlocks with their values, unlocked skills), the
// local template store and the template-code entry points. Its record lives in property-context
// slot 10; everything runs on the thread that owns that context.
#pragma once

#include <cstdint>

#include "game/account/accttemplate.h"

class CBitArray;

// UI messages.
enum : uint32_t {
    UI_MSG_ACCOUNT_FEATURE = 0x10000001,          // {feature id, total, used}
    UI_MSG_ACCOUNT_TEMPLATE_ADDED = 0x10000002,   // template id
    UI_MSG_ACCOUNT_TEMPLATE_REMOVED = 0x10000003, // template id
    UI_MSG_ACCOUNT_TEMPLATES_LOADED = 0x10000004, // type
    UI_MSG_ACCOUNT_TEMPLATE_CHANGED = 0x10000005, // template id
    UI_MSG_ACCOUNT_FLAG_CLEARED = 0x100000a5,     // {flag}
    UI_MSG_ACCOUNT_UNLOCK_REMOVED = 0x100000a6,   // {unlock}
    UI_MSG_ACCOUNT_SKILL_LOCKED = 0x100000a7,     // {skill}
    UI_MSG_ACCOUNT_FLAG_SET = 0x100000bc,         // UiMsgAcctFlagSet
    UI_MSG_ACCOUNT_FLAGS_RESET = 0x100000bd,      // none
    UI_MSG_ACCOUNT_UNLOCK_ADDED = 0x100000be,     // UiMsgAcctUnlockAdded
    UI_MSG_ACCOUNT_SKILL_UNLOCKED = 0x100000c1,   // UiMsgAcctSkillUnlocked
    UI_MSG_ACCOUNT_SKILLS_RESET = 0x100000c2,     // none
    UI_MSG_ACCOUNT_TEXT = 0x100000c4,             // the message's wide text
    UI_MSG_ACCOUNT_UNLOCKS_LOADED = 0x100000fa,   // none
};
// The words of the notices that announce an unlock, as the account client posts them and the
// unlock blurb and the windows read them. An account flag that was set: the unlock blurb takes
// the flag for a hero and the first two values for its model.
struct UiMsgAcctFlagSet {
    uintptr_t flag;
    uintptr_t value1, value2, value3;
};
static_assert(sizeof(UiMsgAcctFlagSet) == 4 * sizeof(uintptr_t));
// A PvP unlock was added; its texts are the item client's, valid during the broadcast.
struct UiMsgAcctUnlockAdded {
    uintptr_t unlock;
    const char16_t* name;  // coded, may be null
    uintptr_t description; // the composed value: a coded text, 0 for none
    uintptr_t fileId;      // the constant unlock record's picture
};
static_assert(sizeof(UiMsgAcctUnlockAdded) == 4 * sizeof(uintptr_t));
struct UiMsgAcctSkillUnlocked {
    uintptr_t skill;
    uintptr_t zero; // always 0
};
static_assert(sizeof(UiMsgAcctSkillUnlocked) == 2 * sizeof(uintptr_t));

// Account flags and skills the client keeps bits for.
constexpr uint32_t ACCOUNT_FLAGS = 256;
constexpr uint32_t ACCOUNT_SKILL_BITS = 128 * 32;
constexpr uint32_t ACCOUNT_UNLOCK_MAX_VALUES = 64;

// Context create and destroy procedures of slot 10.
uintptr_t AccountCliContextCreate();
void AccountCliContextDestroy(uintptr_t context);
void AccountCliContextRegister();
// Installs the handlers of the account server messages (null removes them).
void AccountCliRegister();
void AccountCliUnregister();

uint32_t AccountCliFeatureGetCount(uint32_t featureId);
uint32_t AccountCliFeatureGetAvailable(uint32_t featureId);
// The unlock's name and value through the item client's composer, with the account's own
// values when it owns the unlock, else the unlock's defaults.
bool AccountCliUnlockGet(uint32_t unlock, uint32_t flag, const char16_t** name, uintptr_t* value);
const CBitArray* AccountCliGetPvpUnlockData();
const CBitArray* AccountCliGetSkillUnlockData();
bool AccountCliIsFlagSet();
bool AccountCliHasAccountFlag(uint32_t flag);
void AccountCliReset();

// What the account client needs of the item client: the unlock's composed name and value.
// Installed by the assembly (`main/seams_clients.cpp`); tests install their own. The default,
// `ACCT_NULL_ITEM_PROCS` in `acctcli.cpp`, fails (no name) and logs once.
struct AccountCliItemProcs {
    bool (*getPvpUnlockName)(uint32_t unlock, uint32_t flags, uint32_t valueCount,
                             const uint32_t* values, const char16_t** name, uintptr_t* value);
};
void AccountCliSetItemProcs(const AccountCliItemProcs* procs);
const AccountCliItemProcs& AccountCliGetItemProcs();

// ---------------------------------------------------------------------------------------------
// Template store: skill and equipment templates as text files under the user's data folder.

enum : uint32_t {
    ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
    ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
    ACCOUNT_TEMPLATE_TYPES = 2,
};
enum : uint32_t {
    ACCOUNT_TEMPLATE_STORE_LOCAL = 0,
    ACCOUNT_TEMPLATE_STORES = 1,
};
constexpr unsigned ACCOUNT_TEMPLATE_NAME_CHARS = 260;

void AccountCliTemplateLoadStore(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
void AccountCliTemplateUnload(uint32_t type);
bool AccountCliTemplateNextDir(uint32_t type, const char16_t* filterPath, uint32_t* dirId);
bool AccountCliTemplateNextInFolder(uint32_t type, const char16_t* filterPath,
                                    uint32_t* templateId);
const char16_t* AccountCliTemplateGetDirName(uint32_t dirId);
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
void AccountCliTemplateGetDirectoryPath(uint32_t type, char16_t* path, unsigned chars);
bool AccountCliTemplateLoad(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
bool AccountCliTemplateLoadData(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error);
bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error);
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error);
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateRemove(uint32_t templateId, uint32_t* error);
uint32_t AccountCliTemplateGetCodeType(const char16_t* templateCode);
// The name made safe to be a file name under the template folder: false when nothing is left.
bool AccountCliTemplateCleanName(char16_t* dest, unsigned destChars, const char16_t* name);

// The template codes, unchanged.
inline void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill& data,
                                          CArray<char16_t>* code) {
    AcctTemplateSkillToCode(data, code);
}
inline bool AccountCliTemplateSkillFromCode(const char16_t* code, AccountTemplateDataSkill* data,
                                            uint32_t* error) {
    return AcctTemplateSkillFromCode(code, data, error);
}
inline void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip& data,
                                          CArray<char16_t>* code) {
    AcctTemplateEquipToCode(data, code);
}
inline bool AccountCliTemplateEquipFromCode(const char16_t* code, AccountTemplateDataEquip* data,
                                            uint32_t* error) {
    return AcctTemplateEquipFromCode(code, data, error);
}
inline void AccountCliTemplateSkillNormalize(AccountTemplateDataSkill* data) {
    AcctTemplateSkillNormalize(data);
}
inline bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    return AcctTemplateSkillUsesSecondary(data);
}
