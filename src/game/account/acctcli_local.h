// The account client's record in property-context slot 10.
#pragma once

#include "base/rtl/array.h"
#include "game/account/acctcli.h"

struct AccountFeature {
    uint32_t featureId;
    uint32_t total;
    uint32_t used;
};

struct AccountUnlockEntry {
    uint32_t unlock;
    uint32_t first; // start of its run in the values
    uint32_t count;
};

// A folder or template of the store; the path is relative to the type's folder, with
// backslashes between its parts.
struct AccountTemplateRecord {
    uint32_t id;
    uint32_t store;
    uint32_t type;
    char16_t path[ACCOUNT_TEMPLATE_NAME_CHARS];
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data;
};

// Ids index the record array; id 0 is never used and freed ids are reused last freed first.
struct AccountTemplateIds {
    CArray<AccountTemplateRecord*> records;
    CArray<uint32_t> freeIds;
};

struct AccountTemplateStore {
    uint32_t m_state[ACCOUNT_TEMPLATE_TYPES];
    AccountTemplateIds m_templateDirIdManager;
    AccountTemplateIds m_templateIdManager;
};

struct AccountCliContext {
    CArray<AccountFeature> features{21};
    AccountTemplateStore templates;
    CBitArray flagSet{64};
    CArray<uint32_t> unlockValues{64};
    CArray<AccountUnlockEntry> unlockEntries{21};
    CBitArray unlockBits{64};
    CArray<uint32_t> pendingValues{64};
    CArray<AccountUnlockEntry> pendingEntries{21};
    CBitArray pendingBits{64};
    CBitArray skillBits{64};
    uint32_t state = 0;
};

// The context of the calling thread; null (logged) when the thread has none.
AccountCliContext* AccountCliGetContext();
void AccountCliTemplateStoreInit(AccountTemplateStore* store);
void AccountCliTemplateStoreClear(AccountTemplateStore* store);
