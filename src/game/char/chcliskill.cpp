// Skill bars (8 hot keys per agent the server reports) and the account's skill inventory.
#include <cmath>
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"

namespace {

// Taken off each occupied slot other than the one being spent, in CharCliSkillAdrenalineSpend; a
// slot holding 25 or less ends at 0.
constexpr uint32_t SKILL_ADRENALINE_SPEND = 25;
// The third word of a copy-added notice: -1 as a 32-bit value.
constexpr uintptr_t CHAR_SKILL_NO_SLOT = 0xFFFFFFFFu;
// Skill ids arrive as 16-bit fields, which bounds the inventory's bit set.
constexpr uint32_t SKILL_ID_LIMIT = 0x10000;
// A skill's copies are numbered 0 up in 16 bits (the low half of a pending key), so no more
// than this many can be held. The server's count is checked against it: removing a skill posts
// one notice per held copy.
constexpr uint32_t SKILL_COPY_LIMIT = 0x10000;

// The key of a pending (skill, copy): the skill above the copy's 16 bits. A pair from the server
// too wide for that has no key, so that it cannot stand for another pair.
bool PendingKey(uint32_t skill, uint32_t copy, uint32_t* key) {
    // Without this test copy 0x10000 of skill 2 would give 0x20000 + 0x10000 = 0x30000, which is
    // the key of skill 3 copy 0. On refusal *key is left unwritten.
    if (skill >= SKILL_ID_LIMIT || copy >= SKILL_COPY_LIMIT)
        return false;
    *key = (skill << 16) + copy;
    return true;
}

// Null means either that there is no context or that the agent has no bar, so callers need a
// single test. The pointer leads into the skillBars array, whose bars are stored by value: do not
// keep it across an insert or removal there.
CharCliHotKeyState* BarOf(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context ? CharCliSkillBarFind(context, agent, nullptr) : nullptr;
}

// Gives the lowest matching slot, or -1. It takes a bare array so that it serves both a live bar
// and the copy CharCliSkillBarLoad saves. Skill 0 with copy 0 matches the first empty slot, so a
// caller for whom that matters has to rule out skill 0 itself.
int FirstInKeys(const CharCliHotKey* keys, uint32_t skill, uint32_t copy) {
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (keys[i].skill == skill && keys[i].copy == copy)
            return int(i);
    return -1;
}

int FirstHotKey(const CharCliHotKeyState* bar, uint32_t skill, uint32_t copy) {
    return FirstInKeys(bar->hotKey, skill, copy);
}

void PostAgent(uint32_t msg, uint32_t agent) {
    CharCliPost(msg, {agent});
}

// Both times are in seconds and travel as float bits in a word: word 3 of the notice is the full
// recharge, word 4 what is left of it.
void PostRecharge(uint32_t agent, uint32_t skill, uint32_t copy, float total, float seconds) {
    CharCliPost(UI_MSG_CHAR_SKILL_RECHARGE,
                {agent, skill, copy, CharCliFloatWord(total), CharCliFloatWord(seconds)});
}

// A recharge end of 0 means ready and 0xFFFFFFFF disabled: a computed end on either is 1.
uint32_t RechargeEnd(uint32_t end) {
    // The clock is 32 bits wide and wraps: at 0xFFFFFC18 a recharge of 1000 ms would end on
    // exactly 0 and read as ready. Moving it to 1 costs a millisecond or two.
    return end == 0 || end == 0xFFFFFFFFu ? 1 : end;
}

// Adrenaline and recharge do not run together in a slot, so starting or disabling a recharge
// empties it. The shown value has to be tested before it is zeroed; a slot that showed nothing
// posts no notice.
void ClearAdrenalineOnRecharge(uint32_t agent, CharCliHotKey* key) {
    if (key->adrenalineShown)
        PostAgent(UI_MSG_CHAR_SKILL_ADRENALINE, agent);
    key->adrenaline = key->adrenalineShown = 0;
}

// Bits past the end of the array read as 0, so the set need not cover the whole id range. Skill
// 300, for example, is bit 12 of word 9.
bool BitTest(const CArray<uint32_t>& bits, uint32_t bit) {
    return bit / 32 < bits.Count() && (bits[bit / 32] >> (bit % 32) & 1);
}

void BitSet(CArray<uint32_t>* bits, uint32_t bit, bool on) {
    const unsigned word = bit / 32;
    if (word >= bits->Count()) {
        // A bit beyond the end already reads as 0, so clearing it must not grow the array.
        if (!on)
            return;
        const unsigned old = bits->Count();
        bits->SetCount(word + 1);
        // The words between the old end and the new one are zeroed here, since a stray bit in them
        // would read as a held skill. Setting skill 300 in an empty set creates words 0 to 9.
        for (unsigned i = old; i <= word; ++i)
            (*bits)[i] = 0;
    }
    if (on)
        (*bits)[word] |= 1u << (bit % 32);
    else
        (*bits)[word] &= ~(1u << (bit % 32));
}

// On a miss, index receives the place where the entry belongs in skill order, which CountSet
// relies on. Callers that only look pass null.
CharCliSkillCount* CountFind(CharCliContext* context, uint32_t skill, unsigned* index) {
    return CharCliSortedFind(context->inventoryCounts, skill, &CharCliSkillCount::skill, index);
}

// Overwrites an existing count or inserts at the place the search gave, which keeps the array
// sorted; CountFind would miss entries otherwise.
void CountSet(CharCliContext* context, uint32_t skill, uint32_t copies) {
    unsigned index = 0;
    if (CharCliSkillCount* entry = CountFind(context, skill, &index))
        entry->copies = copies;
    else
        context->inventoryCounts.InsertAt(index, CharCliSkillCount{skill, copies});
}

// Bars lie in their array as raw bytes, so the pending list each one owns is released by hand.
// Call this just before the bar is dropped from skillBars, and do not touch the bar's pending list
// afterwards.
void FreeBar(CharCliHotKeyState* bar) {
    bar->pending.~CArray<CharCliPendingSkill>();
}

// Publishes gained adrenaline for one queued agent per run. CharCliSkillAdrenalineGain queues an
// agent and asks for a run each time, so entries and runs pair up. An agent queued twice is simply
// copied and announced twice.
void SkillAdrenalineFlush() {
    CharCliContext* context = CharCliCtx();
    // The queue can be empty when a run arrives, because CharCliSkillStateReset clears it without
    // withdrawing the runs already asked for.
    if (!context || !context->skillAdrenalineUpdateArray.Count())
        return;
    const uint32_t agent = context->skillAdrenalineUpdateArray[0];
    // Taken off before the bar is looked up, so an agent whose bar has gone in the meantime still
    // uses up its entry.
    context->skillAdrenalineUpdateArray.RemoveAt(0);
    if (CharCliHotKeyState* bar = CharCliSkillBarFind(context, agent, nullptr)) {
        for (CharCliHotKey& key : bar->hotKey)
            key.adrenalineShown = key.adrenaline;
        PostAgent(UI_MSG_CHAR_SKILL_ADRENALINE, agent);
    }
}

// Agent 0 may be queried only by a client with the synthetic flag; any other id passes.
bool SkillQueryAllowed(uint32_t agent) {
    return agent || (CharCliGetClientFlags() & CHAR_CLIENT_FLAG_SYNTH);
}

// Replaces the whole set. Emptying it first means that no word of a longer old set survives behind
// a shorter new one.
void SetBits(CArray<uint32_t>* bits, uint32_t count, const uint32_t* words) {
    bits->SetCount(0);
    bits->AddArray(words, count);
}

} // namespace

// Relies on skillBars being sorted by agent. On a miss, index receives the insertion place, which
// CharCliSkillBarLoad uses to add a bar in order; it may be null when only the bar is wanted.
CharCliHotKeyState* CharCliSkillBarFind(CharCliContext* context, uint32_t agent, unsigned* index) {
    return CharCliSortedFind(context->skillBars, agent, &CharCliHotKeyState::agent, index);
}

void CharCliSkillStateReset(CharCliContext* context) {
    // The pending lists must go while the bars are still in the array: once the count is 0 nothing
    // reaches them any more.
    for (CharCliHotKeyState& bar : context->skillBars)
        FreeBar(&bar);
    context->skillBars.SetCount(0);
    context->skillAdrenalineUpdateArray.SetCount(0);
    context->inventoryCounts.SetCount(0);
    context->inventoryBits.SetCount(0);
    context->serverSkillBits.SetCount(0);
}

// Entries for this agent in the adrenaline queue stay behind; SkillAdrenalineFlush drops them when
// it finds no bar.
void CharCliSkillBarRemoveAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    unsigned index = 0;
    if (!context)
        return;
    if (CharCliHotKeyState* bar = CharCliSkillBarFind(context, agent, &index)) {
        FreeBar(bar);
        context->skillBars.RemoveAt(index);
    }
}

// Queries.

void CharCliSkillBarGetSlot(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    // The queries and client operations assert on a bad slot, as it comes from the calling code.
    // Receivers that take a slot number log it and drop the message instead.
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    // An agent without a bar reads like an empty slot: skill 0, copy 0.
    const CharCliHotKeyState* bar = BarOf(agent);
    *skill = bar ? bar->hotKey[hotKey].skill : 0;
    *copy = bar ? bar->hotKey[hotKey].copy : 0;
}

// Returns the published value rather than the running one, so a gain becomes visible here only
// after its deferred flush.
uint32_t CharCliSkillBarQueryA(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    const CharCliHotKeyState* bar = BarOf(agent);
    return bar ? bar->hotKey[hotKey].adrenalineShown : 0;
}

// Milliseconds until the recharge ends: 0 when ready, 0x7FFFFFFF while disabled, and otherwise at
// least 1.
uint32_t CharCliSkillBarQueryC(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    const CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return 0;
    const uint32_t end = bar->hotKey[hotKey].rechargeEnd;
    if (!end)
        return 0;
    if (end == 0xFFFFFFFFu)
        return 0x7FFFFFFF;
    // The signed difference stays right across a clock wrap: an end of 100 seen at clock
    // 0xFFFFFF9C, which is 100 before the wrap, leaves 200.
    const int32_t left = int32_t(end - TimeGetClockMs());
    // A recharge whose time has run out still reports 1, because readiness is shown by rechargeEnd
    // being 0 and the clock never clears it. An end 4500 ms in the past therefore gives 1.
    return left > 1 ? uint32_t(left) : 1;
}

// Reads the slot's bit in disabledMask, which is kept apart from a recharge that has been
// disabled.
bool CharCliSkillStateFind(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    const CharCliHotKeyState* bar = BarOf(agent);
    return bar && (bar->disabledMask >> hotKey & 1);
}

// Tells whether the skill in this slot is marked pending. Marks are held by skill and copy, not by
// slot, so a mark follows its skill when slots are swapped.
bool CharCliSkillBarQueryB(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    const CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return false;
    uint32_t key = 0;
    // A pair too wide for a key can have no mark, since CharCliSkillPendingAdd refuses it by the
    // same test.
    if (!PendingKey(bar->hotKey[hotKey].skill, bar->hotKey[hotKey].copy, &key))
        return false;
    for (const CharCliPendingSkill& pending : bar->pending)
        if (pending.key == key)
            return true;
    return false;
}

bool CharCliSkillStateEquals(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(SkillQueryAllowed(agent), "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    const CharCliHotKeyState* bar = BarOf(agent);
    return bar && bar->activeHotKey == hotKey;
}

bool CharCliSkillBarExists(uint32_t agent) {
    return BarOf(agent) != nullptr;
}

// The bit set decides whether a skill is held and the count array how often. The bit is tested
// first, so a count without its bit reads as 0, and a held skill without a count is a single copy.
uint32_t CharCliSkillInventoryGetCopies(uint32_t skill) {
    CharCliContext* context = CharCliCtx();
    if (!context || !BitTest(context->inventoryBits, skill))
        return 0;
    const CharCliSkillCount* entry = CountFind(context, skill, nullptr);
    return entry ? entry->copies : 1;
}

// Answers from the held copies and does not consult serverSkillBits.
uint32_t CharCliSkillGetUnlockState(uint32_t skill) {
    return CharCliSkillInventoryGetCopies(skill);
}

// Walks the held skills in rising id order. Start the cursor at 0; each hit leaves it one past the
// skill found, so with 300 and 301 held it goes 0, 301, 302. When nothing is left, the cursor and
// both outputs are not written.
bool CharCliSkillInventoryEnum(uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return false;
    const uint32_t bits = context->inventoryBits.Count() * 32;
    for (uint32_t s = *cursor; s < bits; ++s) {
        if (!BitTest(context->inventoryBits, s))
            continue;
        *skill = s;
        *copies = CharCliSkillInventoryGetCopies(s);
        *cursor = s + 1;
        return true;
    }
    return false;
}

bool CharCliSkillInventoryEnumAlt(uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
    return CharCliSkillInventoryEnum(cursor, skill, copies);
}

// Client operations.

uint32_t CharCliSkillBarUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    // Skills are used only while the map value is 1; with any other value nothing is sent and that
    // value is returned.
    const uint32_t map = CharCliMissionMap();
    if (map != 1)
        return map;
    uint32_t skill = 0, copy = 0;
    // The request names the skill and copy from the client's own bar, not the slot number, so the
    // slot has to be resolved before sending.
    if (const CharCliHotKeyState* bar = BarOf(agent)) {
        skill = bar->hotKey[hotKey].skill;
        copy = bar->hotKey[hotKey].copy;
    }
    CharCliSend({0x1f, agent, skill, copy, target});
    return 0;
}

// The same gate and slot lookup as CharCliSkillBarUseOnTarget, with a message that has no target
// field.
uint32_t CharCliSkillBarUse(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const uint32_t map = CharCliMissionMap();
    if (map != 1)
        return map;
    uint32_t skill = 0, copy = 0;
    if (const CharCliHotKeyState* bar = BarOf(agent)) {
        skill = bar->hotKey[hotKey].skill;
        copy = bar->hotKey[hotKey].copy;
    }
    CharCliSend({0x20, agent, skill, copy});
    return 0;
}

// The bar is the player's to edit in an outpost only, unless the client is synthetic.
static bool SkillBarEditRefused(uint32_t* map) {
    *map = CharCliMissionMap();
    // A refusal implies a nonzero map, so callers can return it as the failure value and keep 0
    // for success.
    return *map != 0 && !(CharCliGetClientFlags() & CHAR_CLIENT_FLAG_SYNTH);
}

// Sends the change and applies it to the local bar at once, without waiting for an answer. The
// reset notice goes out even when the agent has no bar.
uint32_t CharCliSkillBarSendSet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    uint32_t map = 0;
    if (SkillBarEditRefused(&map))
        return map;
    CharCliSend({0x63, agent, hotKey, skill, copy});
    if (CharCliHotKeyState* bar = BarOf(agent)) {
        // The three leading zeros are the slot's adrenaline, shown adrenaline and recharge: none
        // of the old skill's state may pass to the new one.
        bar->hotKey[hotKey] = CharCliHotKey{0, 0, 0, skill, copy};
        // The bit described the skill just replaced.
        bar->disabledMask &= ~(1u << hotKey);
    }
    PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, agent);
    return 0;
}

uint32_t CharCliSkillTemplateCheck(uint32_t agent, uint32_t count, const uint32_t* skills) {
    uint32_t map = 0;
    if (SkillBarEditRefused(&map))
        return map;
    // Clamped before the send because the message and the local loop share this count: of ten
    // skills, the first eight go out and onto the bar.
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    // The list is handed over as a pointer in a message word, with count as its length; eight
    // skills make 32 bytes on the wire.
    CharCliSend({0x64, agent, count, reinterpret_cast<uintptr_t>(skills)});
    if (CharCliHotKeyState* bar = BarOf(agent)) {
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            bar->hotKey[i] = CharCliHotKey{};
            if (i >= count)
                continue;
            // A skill's copy number is how many times it already occurs further left: the list 3,
            // 2, 3 gets copies 0, 0, 1. Repeats would otherwise share one (skill, copy) pair, and
            // the lookups find only the first.
            uint32_t copy = 0;
            for (uint32_t j = 0; j < i; ++j)
                copy += skills[j] == skills[i];
            bar->hotKey[i].skill = skills[i];
            bar->hotKey[i].copy = copy;
        }
        bar->disabledMask = 0;
    }
    PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, agent);
    return 0;
}

// Exchanges two slots locally and tells the server what moved. Unlike the other edits here it
// makes no map check of its own.
void CharCliSkillBarSetHotKey(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERTMSG(hotKey1 < CHAR_SKILL_HOTKEYS && hotKey2 < CHAR_SKILL_HOTKEYS,
              "hotKey < arrsize(hotKeyState->hotKey)");
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    CharCliHotKey& a = bar->hotKey[hotKey1];
    CharCliHotKey& b = bar->hotKey[hotKey2];
    // Two filled slots are sent as a swap of two skills. With one filled, the message names that
    // skill and the empty slot it moves to; with both empty there is nothing to send.
    if (a.skill && b.skill)
        CharCliSend({0x65, agent, a.skill, a.copy, b.skill, b.copy});
    else if (a.skill)
        CharCliSend({0x66, agent, a.skill, a.copy, hotKey2});
    else if (b.skill)
        CharCliSend({0x66, agent, b.skill, b.copy, hotKey1});
    // Whole slots are exchanged after the messages were built from them, so adrenaline and
    // recharge travel along with their skills.
    const CharCliHotKey swap = a;
    a = b;
    b = swap;
    const uint32_t bit1 = bar->disabledMask >> hotKey1 & 1;
    const uint32_t bit2 = bar->disabledMask >> hotKey2 & 1;
    // Both old bits were read first and are cleared before the crossed ones go in. With slots 0
    // and 1 and only slot 0 disabled, the mask goes from 01 to 00 to 10 in binary.
    bar->disabledMask &= ~((1u << hotKey1) | (1u << hotKey2));
    bar->disabledMask |= bit1 << hotKey2 | bit2 << hotKey1;
    PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, agent);
}

// Marks are counted: the first add inserts one and posts a notice, further adds only raise
// refCount, and the same number of removals is needed to clear it.
void CharCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    uint32_t key = 0;
    if (!PendingKey(skill, copy, &key)) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %u out of range, dropped", unsigned(skill),
               unsigned(copy));
        return;
    }
    // Finds the first key not below the new one, so the list stays in key order and an equal key,
    // if present, is right at this place.
    unsigned i = 0;
    while (i < bar->pending.Count() && bar->pending[i].key < key)
        ++i;
    if (i < bar->pending.Count() && bar->pending[i].key == key) {
        ++bar->pending[i].refCount;
        return;
    }
    bar->pending.InsertAt(i, CharCliPendingSkill{key, 1});
    CharCliPost(UI_MSG_CHAR_SKILL_PENDING, {agent, skill, copy, 1});
}

// Server receivers.

void CharCliSkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    uint32_t key = 0;
    if (!PendingKey(skill, copy, &key)) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %u out of range, dropped", unsigned(skill),
               unsigned(copy));
        return;
    }
    for (unsigned i = 0; i < bar->pending.Count(); ++i) {
        CharCliPendingSkill& pending = bar->pending[i];
        if (pending.key != key)
            continue;
        // Only the last reference removes the mark and posts the 0 notice; two adds and one
        // removal leave the skill pending.
        if (--pending.refCount == 0) {
            bar->pending.RemoveAt(i);
            CharCliPost(UI_MSG_CHAR_SKILL_PENDING, {agent, skill, copy, 0});
        }
        return;
    }
    LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", unsigned(skill), int(copy));
}

// Posts the notice whether or not the bit changed, unlike CharCliSkillBarSetDisabledMask.
void CharCliSkillBarSetDisabled(uint32_t agent, uint32_t hotKey, uint32_t value) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(LOG_ERROR, "Skill bar of agent %u: hot key %u out of range, dropped",
               unsigned(agent), unsigned(hotKey));
        return;
    }
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    if (value)
        bar->disabledMask |= 1u << hotKey;
    else
        bar->disabledMask &= ~(1u << hotKey);
    CharCliPost(UI_MSG_CHAR_SKILL_DISABLED, {agent, hotKey, value});
}

void CharCliSkillBarSetDisabledMask(uint32_t agent, uint32_t mask) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    // Drops bits that belong to no slot, so the stored mask covers only real ones.
    mask &= (1u << CHAR_SKILL_HOTKEYS) - 1;
    // Only slots that differ are announced: going from 0011 to 0110 in binary gives 0101, so slot
    // 0 is posted as enabled and slot 2 as disabled. The new mask is stored before the first of
    // these notices.
    const uint32_t changed = bar->disabledMask ^ mask;
    bar->disabledMask = mask;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (!(changed >> i & 1))
            continue;
        CharCliPost(UI_MSG_CHAR_SKILL_DISABLED, {agent, i, mask >> i & 1});
    }
}

// Makes the slot holding this skill and copy the active one. A pair that is not on the bar, or is
// already active, changes nothing and posts nothing.
void CharCliSkillBarActivate(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    const int index = FirstHotKey(bar, skill, copy);
    if (index < 0 || bar->activeHotKey == uint32_t(index))
        return;
    // At most one slot is active, so the previous one is announced as inactive before the new one
    // is announced.
    if (bar->activeHotKey < CHAR_SKILL_HOTKEYS) {
        const CharCliHotKey& old = bar->hotKey[bar->activeHotKey];
        CharCliPost(UI_MSG_CHAR_SKILL_ACTIVE, {agent, old.skill, old.copy, 0});
    }
    bar->activeHotKey = uint32_t(index);
    CharCliPost(UI_MSG_CHAR_SKILL_ACTIVE, {agent, skill, copy, 1});
}

// With no active slot, activeHotKey is out of the slot range and nothing is posted, so a second
// call has no effect.
void CharCliSkillBarDeactivate(uint32_t agent) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar || bar->activeHotKey >= CHAR_SKILL_HOTKEYS)
        return;
    const CharCliHotKey& key = bar->hotKey[bar->activeHotKey];
    bar->activeHotKey = CHAR_HOTKEY_NONE;
    CharCliPost(UI_MSG_CHAR_SKILL_ACTIVE, {agent, key.skill, key.copy, 0});
}

// Raises the running value at once but leaves the shown one to SkillAdrenalineFlush.
// CharCliSkillBarQueryA therefore lags behind until the deferred run.
void CharCliSkillAdrenalineGain(uint32_t agent, uint32_t amount) {
    CharCliContext* context = CharCliCtx();
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar || !context)
        return;
    bool changed = false;
    for (CharCliHotKey& key : bar->hotKey) {
        const uint32_t cost = key.skill ? CharCliSkillAdrenalineCost(key.skill) : 0;
        // A slot gains nothing while it recharges or is disabled, and an empty slot or a skill
        // without an adrenaline cost has nothing to fill.
        if (key.rechargeEnd || !cost)
            continue;
        // Summed in 64 bits so that a huge amount cannot wrap past the cap. With a cost of 100, a
        // gain of 130 from 0 stores 100.
        const uint64_t sum = uint64_t(key.adrenaline) + amount;
        const uint32_t v = sum < cost ? uint32_t(sum) : cost;
        changed |= v != key.adrenaline;
        key.adrenaline = v;
    }
    // When every slot was full or skipped, no notice, queue entry or deferred run is made.
    if (!changed)
        return;
    CharCliPost(UI_MSG_CHAR_SKILL_ADRENALINE_GAIN, {agent, CharCliFloatWord(25.0f)});
    context->skillAdrenalineUpdateArray.Add(agent);
    CharCliViews().runDeferred(SkillAdrenalineFlush);
}

void CharCliSkillAdrenalineClear(uint32_t agent) {
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    for (CharCliHotKey& key : bar->hotKey)
        key.adrenaline = key.adrenalineShown = 0;
    PostAgent(UI_MSG_CHAR_SKILL_ADRENALINE, agent);
}

// Sets the running and the shown value together, so no flush is needed, and does not cap the value
// at the skill's cost. The notice is posted even if the skill is not on the bar.
void CharCliSkillAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
    if (!skill) {
        LogMsg(LOG_ERROR, "Adrenaline of agent %u set for skill 0, dropped", unsigned(agent));
        return;
    }
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    const int index = FirstHotKey(bar, skill, copy);
    if (index >= 0)
        bar->hotKey[index].adrenaline = bar->hotKey[index].adrenalineShown = value;
    PostAgent(UI_MSG_CHAR_SKILL_ADRENALINE, agent);
}

// Empties the slot of the skill used and lowers the other filled ones, recharging or not.
void CharCliSkillAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (!skill) {
        LogMsg(LOG_ERROR, "Adrenaline of agent %u spent for skill 0, dropped", unsigned(agent));
        return;
    }
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    for (CharCliHotKey& key : bar->hotKey) {
        if (!key.skill)
            continue;
        if (key.skill == skill && key.copy == copy) {
            key.adrenaline = key.adrenalineShown = 0;
            continue;
        }
        // The two values are lowered separately because the shown one may still trail a gain. The
        // test stops the subtraction from going below 0: 25 gives 0, 26 gives 1, 30 gives 5.
        for (uint32_t* v : {&key.adrenaline, &key.adrenalineShown})
            *v = *v < SKILL_ADRENALINE_SPEND + 1 ? 0 : *v - SKILL_ADRENALINE_SPEND;
    }
    PostAgent(UI_MSG_CHAR_SKILL_ADRENALINE, agent);
}

void CharCliSkillSetServerBits(uint32_t count, const uint32_t* words) {
    if (CharCliContext* context = CharCliCtx())
        SetBits(&context->serverSkillBits, count, words);
}

// Swaps the whole held set and announces it with one notice, where single changes are announced
// per copy.
void CharCliSkillInventorySetBits(uint32_t count, const uint32_t* words) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    SetBits(&context->inventoryBits, count, words);
    CharCliPostValue(UI_MSG_CHAR_SKILL_INVENTORY, 0);
}

// Here copies is the new total, not an increment, since CountSet overwrites. The one notice names
// the highest copy number: a total of 3 is reported as copy 2.
void CharCliSkillInventoryAdd(uint32_t skill, uint32_t copies) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // The limit itself is allowed: 0x10000 copies are numbered 0 to 0xFFFF, which still fits 16
    // bits.
    if (!copies || copies > SKILL_COPY_LIMIT || skill >= SKILL_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Skill inventory: skill %u with %u copies, dropped", unsigned(skill),
               unsigned(copies));
        return;
    }
    BitSet(&context->inventoryBits, skill, true);
    CountSet(context, skill, copies);
    SvcPostUiRecord(
        UI_MSG_CHAR_SKILL_COPY_ADDED,
        UiMsgSkillCopyAdded{.skill = skill, .copy = copies - 1, .slot = CHAR_SKILL_NO_SLOT});
}

void CharCliSkillInventorySetCopies(uint32_t skill, uint32_t copies) {
    CharCliContext* context = CharCliCtx();
    if (!context || skill >= SKILL_ID_LIMIT)
        return;
    if (copies > SKILL_COPY_LIMIT) {
        LogMsg(LOG_ERROR, "Skill inventory: %u copies of skill %u set, dropped", unsigned(copies),
               unsigned(skill));
        return;
    }
    // Zero copies clears the bit. One copy keeps the bit but drops any count entry, as a held
    // skill without one already counts as 1; only totals above 1 are stored. No notice is posted
    // for any of these.
    BitSet(&context->inventoryBits, skill, copies != 0);
    unsigned index = 0;
    if (copies > 1)
        CountSet(context, skill, copies);
    else if (CountFind(context, skill, &index))
        context->inventoryCounts.RemoveAt(index);
}

void CharCliSkillInventoryRemove(uint32_t skill) {
    CharCliContext* context = CharCliCtx();
    if (!context || skill >= SKILL_ID_LIMIT)
        return;
    BitSet(&context->inventoryBits, skill, false);
    uint32_t n = 1;
    unsigned index = 0;
    if (const CharCliSkillCount* entry = CountFind(context, skill, &index)) {
        // Read before RemoveAt, because entry points into the array that is about to shift.
        n = entry->copies;
        context->inventoryCounts.RemoveAt(index);
    }
    // Counts down so that the highest copy goes first: 3 copies post 2, 1, 0. The remaining copy
    // numbers thus run from 0 without a gap after each notice.
    for (uint32_t c = n; c-- > 0;) {
        SvcPostUiRecord(UI_MSG_CHAR_SKILL_COPY_REMOVED,
                        UiMsgSkillCopyRemoved{.skill = skill, .copy = c});
    }
}

// Turns one held copy of source into copy 0 of target, in the inventory and on the controlled
// agent's bar.
void CharCliSkillInventoryReplace(uint32_t target, uint32_t source, uint32_t copy) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (target == source || target >= SKILL_ID_LIMIT || source >= SKILL_ID_LIMIT ||
        CountFind(context, target, nullptr)) {
        LogMsg(LOG_ERROR, "Skill replace %u by %u copy %u refused", unsigned(source),
               unsigned(target), unsigned(copy));
        return;
    }
    unsigned index = 0;
    CharCliSkillCount* entry = CountFind(context, source, &index);
    // A source without a count entry is taken as a single copy, so only copy 0 of it can be
    // replaced.
    const uint32_t copies = entry ? entry->copies : 1;
    if (copy >= copies) {
        LogMsg(LOG_ERROR, "Skill replace: copy %u of skill %u not held", unsigned(copy),
               unsigned(source));
        return;
    }
    BitSet(&context->inventoryBits, target, true);
    SvcPostUiRecord(UI_MSG_CHAR_SKILL_COPY_ADDED,
                    UiMsgSkillCopyAdded{.skill = target, .copy = 0, .slot = CHAR_SKILL_NO_SLOT});
    // Going from 3 copies to 2 only lowers the count. The last copy takes its count entry and the
    // bit with it. Nothing above may insert into inventoryCounts, since entry and index still
    // refer to the earlier lookup.
    if (entry && entry->copies >= 2) {
        --entry->copies;
    } else {
        if (entry)
            context->inventoryCounts.RemoveAt(index);
        BitSet(&context->inventoryBits, source, false);
    }
    SvcPostUiRecord(UI_MSG_CHAR_SKILL_COPY_REMOVED,
                    UiMsgSkillCopyRemoved{.skill = source, .copy = copy});
    const uint32_t controlled = CharCliAgentGetControlled();
    if (CharCliHotKeyState* bar = CharCliSkillBarFind(context, controlled, nullptr)) {
        // Copy numbers must stay without gaps. If copy 1 of 0, 1, 2 is replaced, its slot becomes
        // the target, the slot with copy 2 is renumbered to 1, and copy 0 keeps its number.
        for (CharCliHotKey& key : bar->hotKey) {
            if (key.skill != source)
                continue;
            if (key.copy == copy)
                key = CharCliHotKey{0, 0, 0, target, 0};
            else if (key.copy > copy)
                --key.copy;
        }
        CharCliSkillPreloadEffects(target);
        PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, controlled);
    }
}

void CharCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    CharCliHotKeyState* bar = BarOf(agent);
    const int index = bar ? FirstHotKey(bar, skill, copy) : -1;
    if (index < 0)
        return;
    CharCliHotKey* key = &bar->hotKey[index];
    ClearAdrenalineOnRecharge(agent, key);
    // Zero seconds means ready at once, and is kept apart because RechargeEnd never yields 0. With
    // the clock at 10000, 2 seconds give an end of 12000.
    key->rechargeEnd = seconds ? RechargeEnd(TimeGetClockMs() + seconds * 1000u) : 0;
    PostRecharge(agent, skill, copy, float(seconds), float(seconds));
}

// Sets the slot ready without posting any notice.
void CharCliSkillRechargeDone(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKeyState* bar = BarOf(agent);
    const int index = bar ? FirstHotKey(bar, skill, copy) : -1;
    if (index >= 0)
        bar->hotKey[index].rechargeEnd = 0;
}

// A disabled slot has no end time, so the notice carries infinity for both times, and
// CharCliSkillBarQueryC reports its maximum.
void CharCliSkillRechargeDisable(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKeyState* bar = BarOf(agent);
    const int index = bar ? FirstHotKey(bar, skill, copy) : -1;
    if (index < 0)
        return;
    CharCliHotKey* key = &bar->hotKey[index];
    ClearAdrenalineOnRecharge(agent, key);
    key->rechargeEnd = 0xFFFFFFFFu;
    PostRecharge(agent, skill, copy, INFINITY, INFINITY);
}

// Sets a recharge already under way: the end comes from the seconds left, while total only goes
// into the notice. Unlike CharCliSkillRechargeStart it leaves the adrenaline alone.
void CharCliSkillRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total,
                             float seconds) {
    CharCliHotKeyState* bar = BarOf(agent);
    const int index = bar ? FirstHotKey(bar, skill, copy) : -1;
    if (index < 0)
        return;
    // Written as a negated range because every comparison with NaN is false, so NaN is refused
    // too. The upper bound keeps the milliseconds below 4.0e9, which fits 32 bits.
    if (!(seconds >= 0.0f && seconds < 4.0e6f)) {
        LogMsg(LOG_ERROR, "Skill recharge of agent %u: %g seconds, dropped", unsigned(agent),
               double(seconds));
        return;
    }
    const uint32_t ms = uint32_t(std::lround(double(seconds) * 1000.0));
    bar->hotKey[index].rechargeEnd = seconds == 0.0f ? 0 : RechargeEnd(TimeGetClockMs() + ms);
    PostRecharge(agent, skill, copy, float(total), seconds);
}

void CharCliSkillBarSetSlot(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(LOG_ERROR, "Skill bar of agent %u: hot key %u out of range, dropped",
               unsigned(agent), unsigned(hotKey));
        return;
    }
    CharCliHotKeyState* bar = BarOf(agent);
    if (!bar)
        return;
    bar->hotKey[hotKey] = CharCliHotKey{0, 0, 0, skill, copy};
    // Effects are preloaded only while the map value is 1, the value at which skills can be used.
    if (CharCliMissionMap() == 1)
        CharCliSkillPreloadEffects(skill);
    PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, agent);
}

// Replaces the contents of a bar. With create set, a missing bar is made and each slot starts
// fresh; without it only an existing bar is reloaded, and skills that stay keep their state.
void CharCliSkillBarLoad(uint32_t agent, uint32_t count, const uint32_t* skills,
                         const uint32_t* copies, bool create) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    CharCliHotKeyState* bar = CharCliSkillBarFind(context, agent, &index);
    if (!bar) {
        if (!create || !CharCliAgentIdOk(agent, "CharCliSkillBarLoad"))
            return;
        CharCliHotKeyState fresh;
        fresh.agent = agent;
        // The array moves as raw bytes; the empty one left behind owns nothing.
        context->skillBars.InsertAt(index, fresh);
        // Taken from the array after the insert: the pointer from the search was null, and fresh
        // is only a local.
        bar = &context->skillBars[index];
    }
    // Saved before the slots are cleared, since a skill can move onto a slot whose old state is
    // still wanted. When 3, 2 becomes 2, 1, skill 2 moves from slot 1 to slot 0.
    CharCliHotKey old[CHAR_SKILL_HOTKEYS];
    MemCopy(old, bar->hotKey, sizeof(old));
    // No load carries over the active slot or the disabled bits, with create or without. The
    // pending marks are not touched.
    bar->activeHotKey = CHAR_HOTKEY_NONE;
    bar->disabledMask = 0;
    for (CharCliHotKey& key : bar->hotKey)
        key = CharCliHotKey{};
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    for (uint32_t i = 0; i < count; ++i) {
        bar->hotKey[i].skill = skills[i];
        bar->hotKey[i].copy = copies[i];
        if (!create) {
            // Matched by (skill, copy): a skill that moved keeps its adrenaline and recharge.
            const int match = FirstInKeys(old, skills[i], copies[i]);
            // An empty slot has no state to keep, so skill 0 never takes over an old slot.
            if (match >= 0 && skills[i])
                bar->hotKey[i] = old[match];
        }
        if (CharCliMissionMap() == 1)
            CharCliSkillPreloadEffects(skills[i]);
    }
    PostAgent(UI_MSG_CHAR_SKILLBAR_RESET, agent);
}
