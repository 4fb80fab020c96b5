/*
 * Holds a client copy of the account state that a server sends: feature counts, flag and skill
 * bits, and PvP unlocks with their values. AccountCliRegister ties message ids to handlers, which
 * change the context found in a property slot and post UI messages about it. A whole unlock list
 * is gathered in the pending arrays and then replaces the current ones in one install step, while
 * single additions and removals work on the current arrays directly. Features and unlocks are
 * found by bisection, so their arrays must stay sorted by id. The getters read the same context
 * and give empty answers when there is none.
 */
#include "game/account/acctcli.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "net/proto/protoaccount.h"
#include "game/account/acctcli_local.h"
#include "game/account/acctconst.h"
#include "game/svc/svc.h"

#include <cstring>

namespace {

// Message records: the id, then one 32-bit slot per field.
uint32_t AcctRecordWord(const void* record, uint32_t index) {
    // Slot 0 is the id, so index 2 reads bytes 8 to 11. Copying the bytes keeps the read valid
    // whatever the record's alignment.
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return value;
}

void AcctBroadcast(uint32_t msg, const uintptr_t* payload) {
    SvcPostUi(msg, payload);
}

// The item client's composer is not built yet.
bool AcctNullUnlockName(uint32_t, uint32_t, uint32_t, const uint32_t*, const char16_t** name,
                        uintptr_t* value) {
    static bool s_logged;
    if (!s_logged) {
        s_logged = true;
        LogMissingService("AccountCliUnlockGet: no item client to name unlocks");
    }
    *name = nullptr;
    *value = 0;
    return false;
}
constexpr AccountCliItemProcs ACCT_NULL_ITEM_PROCS = {.getPvpUnlockName = AcctNullUnlockName};
// Never null, as AccountCliSetItemProcs puts the default table back for a null argument;
// AccountCliUnlockGet therefore calls through it without a check.
const AccountCliItemProcs* s_acctItemProcs = &ACCT_NULL_ITEM_PROCS;

// Finds the first entry whose id is not below featureId. With ids 3, 7 and 9, a search for 7
// returns entry 1, and a search for 8 returns null with insertAt 2, the place that keeps the
// order. The result points into the array, so use it before the array changes.
AccountFeature* AcctFeatureFind(AccountCliContext* context, uint32_t featureId,
                                unsigned* insertAt) {
    unsigned lo = 0, hi = context->features.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (context->features[mid].featureId < featureId)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertAt)
        *insertAt = lo;
    if (lo < context->features.Count() && context->features[lo].featureId == featureId)
        return &context->features[lo];
    return nullptr;
}

// The same bisection as AcctFeatureFind, keyed by unlock. On a hit insertAt is the entry's own
// index, which AcctOnUnlockRemoved uses to delete it. In an unsorted array an entry can be missed
// although it is present.
AccountUnlockEntry* AcctUnlockFind(CArray<AccountUnlockEntry>& entries, uint32_t unlock,
                                   unsigned* insertAt) {
    unsigned lo = 0, hi = entries.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (entries[mid].unlock < unlock)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertAt)
        *insertAt = lo;
    if (lo < entries.Count() && entries[lo].unlock == unlock)
        return &entries[lo];
    return nullptr;
}

// Indexes a server names are checked before they grow a table or reach the constants.
bool AcctCheckUnlock(const char* what, uint32_t unlock) {
    if (unlock < ITEM_PVP_UNLOCK_COUNT)
        return true;
    LogMsg(LOG_ERROR, "%s: unlock %u out of range", what, unlock);
    return false;
}
bool AcctCheckSkill(const char* what, uint32_t skill) {
    if (skill < ACCOUNT_SKILL_BITS)
        return true;
    LogMsg(LOG_ERROR, "%s: skill %u out of range", what, skill);
    return false;
}

// An excessive count is logged and cut, not refused: 10 with a limit of 8 becomes 8, and the
// caller goes on with the first 8 items.
uint32_t AcctClampCount(const char* what, uint32_t count, uint32_t max) {
    if (count <= max)
        return count;
    LogMsg(LOG_ERROR, "%s: count %u above %u", what, count, max);
    return max;
}

// Slots 1 to 3 carry the feature id, the total and the used count. The new numbers replace the old
// ones instead of adding to them. Like the other handlers here, it returns true even when it has
// no context to change.
bool AcctOnFeature(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    const uint32_t featureId = AcctRecordWord(record, 1);
    unsigned insertAt = 0;
    AccountFeature* feature = AcctFeatureFind(context, featureId, &insertAt);
    if (!feature) {
        context->features.InsertAt(insertAt, AccountFeature{featureId, 0, 0});
        // Looked up by index after the insertion, because growing the array may move its entries.
        feature = &context->features[insertAt];
    }
    feature->total = AcctRecordWord(record, 2);
    feature->used = AcctRecordWord(record, 3);
    const uintptr_t payload[] = {featureId, feature->total, feature->used};
    AcctBroadcast(UI_MSG_ACCOUNT_FEATURE, payload);
    return true;
}

bool AcctOnFlagCleared(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    // Keeps the index within 0 to 255, the same 256 flags that the 8 words of AcctOnFlagsReset can
    // carry; 0x105 becomes 5.
    const uint32_t flag = AcctRecordWord(record, 1) & 0xFF;
    context->flagSet.ClearBit(flag);
    const uintptr_t payload[] = {flag};
    AcctBroadcast(UI_MSG_ACCOUNT_FLAG_CLEARED, payload);
    return true;
}

bool AcctOnUnlockRemoved(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    const uint32_t unlock = AcctRecordWord(record, 1);
    // An unlock that is not owned is passed over in silence, with no log line and no UI message.
    if (!context || !context->unlockBits.TestBit(unlock))
        return true;
    context->unlockBits.ClearBit(unlock);
    unsigned index = 0;
    // The bit and the entry go together, as AccountCliUnlockGet expects an entry behind each set
    // bit. The entry's values stay in unlockValues, unreferenced, until a pack or an install drops
    // them.
    if (AcctUnlockFind(context->unlockEntries, unlock, &index))
        context->unlockEntries.RemoveAt(index);
    else
        LogMsg(LOG_ERROR, "AccountCli: removed unlock %u has no entry", unlock);
    const uintptr_t payload[] = {unlock};
    AcctBroadcast(UI_MSG_ACCOUNT_UNLOCK_REMOVED, payload);
    return true;
}

bool AcctOnSkillLocked(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    const uint32_t skill = AcctRecordWord(record, 1);
    if (!context)
        return true;
    context->skillBits.ClearBit(skill);
    const uintptr_t payload[] = {skill};
    AcctBroadcast(UI_MSG_ACCOUNT_SKILL_LOCKED, payload);
    return true;
}

bool AcctOnText(const void* record, uintptr_t) {
    constexpr unsigned TEXT_CHARS = 122;
    char16_t text[TEXT_CHARS + 1];
    std::memcpy(text, static_cast<const uint8_t*>(record) + 4, TEXT_CHARS * sizeof(char16_t));
    // The copy above takes 122 units whatever the text's length, so this extra unit ends a text
    // that fills them all.
    text[TEXT_CHARS] = 0;
    SvcPostUiValue(UI_MSG_ACCOUNT_TEXT, reinterpret_cast<uintptr_t>(text));
    return true;
}

bool AcctOnFlagSet(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    const uint32_t flag = AcctRecordWord(record, 1) & 0xFF;
    context->flagSet.SetBit(flag);
    // A nonzero slot 5 suppresses only the notice; the flag is set either way.
    if (!AcctRecordWord(record, 5)) {
        const UiMsgAcctFlagSet notice = {.flag = flag,
                                         .value1 = AcctRecordWord(record, 2),
                                         .value2 = AcctRecordWord(record, 3),
                                         .value3 = AcctRecordWord(record, 4)};
        SvcPostUiRecord(UI_MSG_ACCOUNT_FLAG_SET, notice);
    }
    return true;
}

bool AcctOnFlagsReset(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    const uint32_t count = AcctClampCount("AccountCli flags", AcctRecordWord(record, 1), 8);
    // The record may hold fewer than 8 words, so the old flags are dropped first and those it does
    // not mention end up clear.
    context->flagSet.Clear();
    context->flagSet.SetBytes(static_cast<const uint8_t*>(record) + 8, count * 4);
    SvcPostUiValue(UI_MSG_ACCOUNT_FLAGS_RESET, 0);
    return true;
}

// Runs replaced by a run of another length stay behind unreferenced; a server that keeps
// changing lengths would grow the values without end, so they are packed past a bound.
constexpr uint32_t ACCT_UNLOCK_VALUES_BOUND = ITEM_PVP_UNLOCK_COUNT * ACCOUNT_UNLOCK_MAX_VALUES;
// One entry per unlock, each with the largest count, just fits the bound, so such a table passes
// it only through stale runs. Copying the live runs one after another then brings it back within
// the bound.
void AcctPackUnlockValues(AccountCliContext* context) {
    if (context->unlockValues.Count() <= ACCT_UNLOCK_VALUES_BOUND)
        return;
    CArray<uint32_t> packed(64);
    // Runs are laid down in entry order and each first is rewritten to match: entries with first
    // 4, count 2 and first 9, count 3 end up with first 0 and first 2.
    for (AccountUnlockEntry& entry : context->unlockEntries) {
        const uint32_t first = packed.Count();
        // An empty run may have its first at the very end of the values, where there is no element
        // to take the address of.
        if (entry.count)
            packed.AddArray(&context->unlockValues[entry.first], entry.count);
        entry.first = first;
    }
    // Replaces the values only after the loop, which still reads the old runs; from here on the
    // rewritten entries are right.
    context->unlockValues.Assign(packed.Ptr(), packed.Count());
}

// Slots 1 to 3 are the unlock, the quiet mark and the value count, and the values start at byte
// 16. An unlock already owned gets its values replaced, so a repeated message adds no second
// entry.
bool AcctOnUnlockAdded(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    const uint32_t unlock = AcctRecordWord(record, 1);
    if (!context || !AcctCheckUnlock("AccountCli add", unlock))
        return true;
    const uint32_t quiet = AcctRecordWord(record, 2);
    const uint32_t count =
        AcctClampCount("AccountCli unlock", AcctRecordWord(record, 3), ACCOUNT_UNLOCK_MAX_VALUES);
    const uint32_t* values =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(record) + 16);

    context->unlockBits.SetBit(unlock);
    unsigned insertAt = 0;
    AccountUnlockEntry* entry = AcctUnlockFind(context->unlockEntries, unlock, &insertAt);
    // A run of the same length is overwritten in place, which leaves first valid and the array no
    // longer.
    if (entry && entry->count == count) {
        if (count)
            std::memcpy(&context->unlockValues[entry->first], values, count * 4);
    } else {
        // A new length gets a new run at the end. With 10 values stored, an entry with first 4 and
        // count 2 that now needs 3 gets first 10, the array grows to 13, and elements 4 and 5 are
        // left unused.
        const uint32_t first = context->unlockValues.Count();
        if (entry) {
            entry->first = first;
            entry->count = count;
        } else {
            context->unlockEntries.InsertAt(insertAt, AccountUnlockEntry{unlock, first, count});
        }
        context->unlockValues.AddArray(values, count);
        // Must follow the append, since the entry already refers to the new run and packing copies
        // it.
        AcctPackUnlockValues(context);
    }
    if (!quiet) {
        const ConstItemPvpUnlock* record = ConstItemPvpGetUnlock(unlock);
        const char16_t* name = nullptr;
        uintptr_t value = 0;
        // Asked only after the bit, entry and values are stored, because AccountCliUnlockGet reads
        // them back from the context to name the unlock.
        AccountCliUnlockGet(unlock, 1, &name, &value);
        const UiMsgAcctUnlockAdded notice = {.unlock = unlock,
                                             .name = name,
                                             .description = value,
                                             .fileId = record ? record->file : 0};
        SvcPostUiRecord(UI_MSG_ACCOUNT_UNLOCK_ADDED, notice);
    }
    return true;
}

// Gathers one unlock of a full list without touching the current ones or telling the UI. Entries
// are appended as they arrive, not sorted, so the later bisection relies on the server sending
// them in ascending order.
bool AcctOnUnlockPending(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    const uint32_t unlock = AcctRecordWord(record, 1);
    if (!context || !AcctCheckUnlock("AccountCli pending", unlock))
        return true;
    // A list longer than the unlock table is a server that repeats itself.
    if (context->pendingEntries.Count() >= ITEM_PVP_UNLOCK_COUNT) {
        LogMsg(LOG_ERROR, "AccountCli: pending unlock list full, unlock %u dropped", unlock);
        return true;
    }
    const uint32_t count =
        AcctClampCount("AccountCli pending", AcctRecordWord(record, 2), ACCOUNT_UNLOCK_MAX_VALUES);
    context->pendingBits.SetBit(unlock);
    // The count of values is read before they are appended, so it is the start of this run: with 5
    // stored and 3 arriving, first is 5 and the array then grows to 8.
    context->pendingEntries.Add(AccountUnlockEntry{unlock, context->pendingValues.Count(), count});
    context->pendingValues.AddArray(
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(record) + 12), count);
    return true;
}

template <class T> void AcctMoveArray(CArray<T>* to, CArray<T>* from) {
    // The target must be empty before the append, because the moved entries index their values
    // from 0.
    to->Clear();
    to->AddArray(from->Ptr(), from->Count());
    from->Reallocate(0, 0);
}

// Replaces the whole owned set, so an unlock absent from the pending list is no longer owned, and
// an install with nothing pending leaves none. Values, entries and bits move together, as the
// entries index the values and the bits promise entries.
bool AcctOnUnlocksInstalled(const void*, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    AcctMoveArray(&context->unlockValues, &context->pendingValues);
    AcctMoveArray(&context->unlockEntries, &context->pendingEntries);
    AcctMoveArray<uint32_t>(&context->unlockBits, &context->pendingBits);
    // Bit 0 records that a list has been installed; AccountCliIsFlagSet reports it. It is set
    // before the UI message, so a listener that asks finds the new state.
    context->state |= 1;
    SvcPostUiValue(UI_MSG_ACCOUNT_UNLOCKS_LOADED, 0);
    return true;
}

bool AcctOnSkillUnlocked(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    const uint32_t skill = AcctRecordWord(record, 1);
    if (!context || !AcctCheckSkill("AccountCli unlock skill", skill))
        return true;
    context->skillBits.SetBit(skill);
    // A nonzero slot 2 sets the skill without a notice, as the quiet mark does for an added
    // unlock.
    if (!AcctRecordWord(record, 2)) {
        const UiMsgAcctSkillUnlocked notice = {.skill = skill, .zero = 0};
        SvcPostUiRecord(UI_MSG_ACCOUNT_SKILL_UNLOCKED, notice);
    }
    return true;
}

bool AcctOnSkillsReset(const void* record, uintptr_t) {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return true;
    // At most 128 words, or 512 bytes, are taken, enough for 4096 skill bits. As with the flags,
    // the old bits are cleared before the copy.
    const uint32_t count = AcctClampCount("AccountCli skills", AcctRecordWord(record, 1), 128);
    context->skillBits.Clear();
    context->skillBits.SetBytes(static_cast<const uint8_t*>(record) + 8, count * 4);
    SvcPostUiValue(UI_MSG_ACCOUNT_SKILLS_RESET, 0);
    return true;
}

struct AcctHandler {
    uint32_t id;
    MsgDispatchProc proc;
};
// Registering and unregistering both walk this table, so a row added here is covered by both.
constexpr AcctHandler ACCT_HANDLERS[] = {
    {0x10, AcctOnFeature},          {0x11, AcctOnFlagCleared},   {0x12, AcctOnUnlockRemoved},
    {0x13, AcctOnSkillLocked},      {0x17, AcctOnText},          {0x18, AcctOnFlagSet},
    {0x19, AcctOnFlagsReset},       {0x1a, AcctOnUnlockAdded},   {0x1b, AcctOnUnlockPending},
    {0x1c, AcctOnUnlocksInstalled}, {0x1d, AcctOnSkillUnlocked}, {0x1e, AcctOnSkillsReset},
};

} // namespace

// Returns null when the slot is empty, and callers must check for that. The error is logged once,
// not on each call, as the getters may ask often.
AccountCliContext* AccountCliGetContext() {
    auto* context = reinterpret_cast<AccountCliContext*>(PropContextGetSlot(PROP_SLOT_ACCOUNTCLI));
    if (!context) {
        static bool s_logged;
        if (!s_logged) {
            s_logged = true;
            LogMsg(LOG_ERROR, "AccountCli: no account context on this thread");
        }
    }
    return context;
}

uintptr_t AccountCliContextCreate() {
    auto* context = new AccountCliContext;
    AccountCliTemplateStoreInit(&context->templates);
    return reinterpret_cast<uintptr_t>(context);
}

// Takes the value made by AccountCliContextCreate and accepts 0. The template store is cleared
// while the context that holds it still exists.
void AccountCliContextDestroy(uintptr_t value) {
    auto* context = reinterpret_cast<AccountCliContext*>(value);
    if (!context)
        return;
    AccountCliTemplateStoreClear(&context->templates);
    delete context;
}

// Hands the create and destroy functions to the service layer together, so that the slot's value
// is made and released by a matching pair.
void AccountCliContextRegister() {
    SvcRegisterSlot(PROP_SLOT_ACCOUNTCLI, AccountCliContextCreate, AccountCliContextDestroy);
}

void AccountCliRegister() {
    for (const AcctHandler& handler : ACCT_HANDLERS)
        ProtoAccountSetHandler(handler.id, handler.proc);
}

void AccountCliUnregister() {
    for (const AcctHandler& handler : ACCT_HANDLERS)
        ProtoAccountSetHandler(handler.id, nullptr);
}

void AccountCliSetItemProcs(const AccountCliItemProcs* procs) {
    // Only the pointer is kept, so the caller's table must outlive its use here.
    s_acctItemProcs = procs ? procs : &ACCT_NULL_ITEM_PROCS;
}

const AccountCliItemProcs& AccountCliGetItemProcs() {
    return *s_acctItemProcs;
}

// Gives the total, used ones included; a feature the server has not named counts as 0.
uint32_t AccountCliFeatureGetCount(uint32_t featureId) {
    AccountCliContext* context = AccountCliGetContext();
    const AccountFeature* feature =
        context ? AcctFeatureFind(context, featureId, nullptr) : nullptr;
    return feature ? feature->total : 0;
}

uint32_t AccountCliFeatureGetAvailable(uint32_t featureId) {
    AccountCliContext* context = AccountCliGetContext();
    const AccountFeature* feature =
        context ? AcctFeatureFind(context, featureId, nullptr) : nullptr;
    // Also guards the unsigned subtraction: a total of 2 with 3 used gives 0 instead of wrapping
    // to 4294967295.
    if (!feature || feature->used >= feature->total)
        return 0;
    return feature->total - feature->used;
}

// Names an unlock from the values the server sent if it is owned, else from those in the
// constants. Both outputs are reset first, so an early false return leaves them null and 0.
bool AccountCliUnlockGet(uint32_t unlock, uint32_t flag, const char16_t** name, uintptr_t* value) {
    *name = nullptr;
    *value = 0;
    AccountCliContext* context = AccountCliGetContext();
    if (!context || !AcctCheckUnlock("AccountCliUnlockGet", unlock))
        return false;
    const uint32_t* values = nullptr;
    uint32_t count = 0;
    const AccountUnlockEntry* entry = nullptr;
    if (context->unlockBits.TestBit(unlock)) {
        entry = AcctUnlockFind(context->unlockEntries, unlock, nullptr);
        // The server sent its list out of order: its values cannot be found by bisection.
        if (!entry)
            LogMsg(LOG_ERROR, "AccountCliUnlockGet: owned unlock %u has no entry", unlock);
    }
    if (entry) {
        count = entry->count;
        // An empty run passes null, as its first may lie past the last value.
        values = count ? &context->unlockValues[entry->first] : nullptr;
    } else {
        // Reached for unlocks not owned and also for an owned one whose entry was not found, so
        // that one is named from the constants too.
        const ConstItemPvpUnlock* record = ConstItemPvpGetUnlock(unlock);
        count = record ? record->valueCount : 0;
        values = record ? record->values : nullptr;
    }
    return s_acctItemProcs->getPvpUnlockName(unlock, flag, count, values, name, value);
}

// Points at the context's own bits, so later messages show through it, and it must not be kept
// past the context's destruction.
const CBitArray* AccountCliGetPvpUnlockData() {
    AccountCliContext* context = AccountCliGetContext();
    return context ? &context->unlockBits : nullptr;
}

const CBitArray* AccountCliGetSkillUnlockData() {
    AccountCliContext* context = AccountCliGetContext();
    return context ? &context->skillBits : nullptr;
}

// True once an unlock list has been installed; it has nothing to do with the account flags in
// flagSet.
bool AccountCliIsFlagSet() {
    AccountCliContext* context = AccountCliGetContext();
    return context && (context->state & 1);
}

bool AccountCliHasAccountFlag(uint32_t flag) {
    AccountCliContext* context = AccountCliGetContext();
    return context && context->flagSet.TestBit(flag);
}

// Drops the features and any half-gathered unlock list. The current unlocks, flags, skills and the
// installed bit stay as they are.
void AccountCliReset() {
    AccountCliContext* context = AccountCliGetContext();
    if (!context)
        return;
    context->features.Reallocate(0, 0);
    // The three pending arrays are emptied together, so the next list starts with its runs at 0
    // and no bits left over.
    context->pendingValues.Reallocate(0, 0);
    context->pendingEntries.Reallocate(0, 0);
    context->pendingBits.Reallocate(0, 0);
}
