// The server-to-client half of the character message layer: one handler per message id that
// unpacks the decoded record and makes its one call into the character client. Records hold
// every field in a 32-bit slot (vectors in two or three, strings and lists at their full
// declared size), in wire order after the message id.
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "net/proto/protochar.h"
#include "game/char/charmsg.h"
#include "game/char/charmsg_local.h"
#include "game/char/chcli_local.h"
#include "game/char/chclipeer.h"
#include "game/char/chcliview.h"

namespace {

// 0x31 .. 0x33: the account name.
bool OnAccountNameCreate(const void* record, uintptr_t) {
    // r is a cursor over the record: each U32, F32, Str or list read takes the next field. The
    // reads must therefore stand in wire order, and none can be left out.
    CharMsgRec r(record);
    const char16_t* name = nullptr;
    // The number must equal the declared length of the field. A string fills its full size in the
    // record, so a wrong number would shift the six values behind it.
    r.Str(32, &name);
    uint32_t values[6];
    for (uint32_t& v : values)
        v = r.U32();
    // Asked once, after the last read and before name is used. A malformed record is dropped, and
    // the handler returns true as it does for a good one.
    if (!r.Bad())
        CharCliOnAccountNameCreate(name, values);
    return true;
}

bool OnAccountNameSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        CharCliOnAccountNameSet(name);
    return true;
}

// Only plain words are read, so Bad() is not asked. The handlers here that read nothing but words
// and floats follow the same pattern; those that take a string or a list ask it before using the
// pointer.
bool OnAccountNameValues(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t values[6];
    for (uint32_t& v : values)
        v = r.U32();
    CharCliOnAccountNameValues(values);
    return true;
}

bool OnPartyPlayerValue(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t player = r.U32();
    // The player is read into a local first because C++ does not fix the order in which call
    // arguments are evaluated. Two reads in one call could swap the fields, so at most the last
    // read of a record stands in the call itself.
    CharCliPeers().partySetPlayerValue(player, r.U32());
    return true;
}

bool OnBaseAndModifier(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const float base = r.F32();
    CharCliViews().setBaseAndModifier(agent, base, r.F32());
    return true;
}

bool OnAgentRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnAgentRemove(r.U32());
    return true;
}

bool OnSetVisible(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliViews().setVisible(agent, r.U32());
    return true;
}

// 0x56: five words, then the primary profession and the default level bytes.
bool OnNpcClass(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t index = r.U32();
    // Declared without = {}, unlike in OnPlayerData, so the fields are assigned one by one. That
    // includes secondary, for which this message has no word.
    CharCliClassRecord cls;
    cls.modelFile = r.U32();
    cls.value = r.U32();
    cls.scaleTint = r.U32();
    cls.appearance = r.U32();
    cls.flags = r.U32();
    cls.primary = r.U32();
    cls.secondary = 0;
    cls.defaultLevel = r.U32();
    const char16_t* name = nullptr;
    r.Str(8, &name);
    if (!r.Bad())
        CharCliOnNpcClass(index, cls, name);
    return true;
}

// The list capacity plays the same part as a string length: it has to agree with the declared size
// of the field. Count and pointer are passed on only after Bad() has been asked.
bool OnNpcClassComposite(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t index = r.U32();
    uint32_t count = 0;
    const uint32_t* ids = r.List32(MONSTER_COMPOSITE_MAX_DWORDS, &count);
    if (!r.Bad())
        CharCliOnNpcClassComposite(index, count, ids);
    return true;
}

bool OnPlayerName(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t player = r.U32();
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        CharCliOnPlayerName(player, name);
    return true;
}

// 0x59: the player class record is three zero words, the appearance, value 2, the primary
// profession from the appearance, the secondary byte and a zero word.
bool OnPlayerData(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t player = r.U32();
    const uint32_t agent = r.U32();
    // The zero initialisation matters: modelFile, value, scaleTint and defaultLevel get no value
    // from this message and reach the client as 0.
    CharCliClassRecord cls = {};
    cls.appearance = r.U32();
    const uint32_t secondary = r.U32();
    cls.flags = r.U32();
    // The read has to stay although its result is dropped. Without it the name would be taken from
    // one word too early.
    r.U32(); // not used
    // The message sends the secondary profession as a word of its own, but not the primary, which
    // is taken out of the appearance word.
    cls.primary = CharCliAppearanceGet(3, cls.appearance);
    cls.secondary = secondary;
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        CharCliOnPlayerData(player, agent, cls, name);
    return true;
}

bool OnPlayerRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnPlayerRemove(r.U32());
    return true;
}

bool OnClientFlags(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnClientFlags(r.U32());
    return true;
}

bool OnControlledStatusReset(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t target = r.U32();
    CharCliOnControlledStatusReset(agent, target, r.U32());
    return true;
}

// Addresses one hotKey of the agent's bar. OnSkillBarDisabledMask has no hotKey and hands over a
// single word for the agent.
bool OnSkillBarDisabled(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t hotKey = r.U32();
    CharCliSkillBarSetDisabled(agent, hotKey, r.U32());
    return true;
}

bool OnSkillBarDisabledMask(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliSkillBarSetDisabledMask(agent, r.U32());
    return true;
}

bool OnSkillBarActivate(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillBarActivate(agent, skill, r.U32());
    return true;
}

bool OnSkillBarDeactivate(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliSkillBarDeactivate(r.U32());
    return true;
}

// A short form of OnAgentEquipment: it makes the same client call with two items in place of the
// full set. The count passed must match the array, as the callee gets only a pointer.
bool OnAgentWeapons(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    uint32_t items[2];
    for (uint32_t& item : items)
        item = r.U32();
    CharCliOnAgentEquipment(agent, 2, items);
    return true;
}

bool OnAgentEquipment(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    // The constant sets the size of the array and also the number of words read, so it is bound to
    // the layout of the message.
    uint32_t items[CHAR_EQUIP_SLOTS];
    for (uint32_t& item : items)
        item = r.U32();
    CharCliOnAgentEquipment(agent, CHAR_EQUIP_SLOTS, items);
    return true;
}

bool OnAgentEquipSlot(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t slot = r.U32();
    CharCliOnAgentEquipSlot(agent, slot, r.U32());
    return true;
}

// 0x87: room for five parts; a larger count is malformed.
bool OnMannequinBuild(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t slot = r.U32();
    const uint32_t appearance = r.U32();
    uint32_t count = r.U32();
    // The three arrays have a fixed place in the record: after slot, appearance and count come
    // words 3..7, 8..12 and 13..17. Five words of each are read whatever the count is; with count
    // 2, reading just two parts would make values start at the third part.
    uint32_t parts[5], values[5], bytes[5];
    for (uint32_t& v : parts)
        v = r.U32();
    for (uint32_t& v : values)
        v = r.U32();
    for (uint32_t& v : bytes)
        v = r.U32();
    // This has to come before the call, because count goes along with pointers to arrays of five.
    // A count of 5 passes; 6 is logged and dropped, and the handler still returns true.
    if (count > 5) {
        LogMsg(LOG_ERROR, "Character message 0x87: %u mannequin parts, dropped", unsigned(count));
        return true;
    }
    CharCliViews().mannequinBuild(slot, appearance, count, parts, values, bytes);
    return true;
}

bool OnMannequinClear(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliViews().mannequinClear(r.U32());
    return true;
}

// Five floats in a row, three for the position and two for the facing.
bool OnMannequinSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t slot = r.U32();
    float position[3], facing[2];
    for (float& v : position)
        v = r.F32();
    for (float& v : facing)
        v = r.F32();
    CharCliViews().mannequinSet(slot, position, facing);
    return true;
}

bool OnAgentScaleTint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliOnAgentScaleTint(agent, r.U32());
    return true;
}

bool OnAgentName(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        CharCliOnAgentName(agent, name);
    return true;
}

bool OnAgentPoolScale(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const float a = r.F32();
    const float b = r.F32();
    // The id is handed over with the floats. If the check fails for either value, neither is
    // applied.
    if (CharMsgFinite(r.Id(), {a, b}))
        CharCliOnAgentPoolScale(agent, a, b);
    return true;
}

// 0xa0/0xa3 carry no source agent; 0xa1/0xa4 do.
bool OnAgentValue(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t kind = r.U32();
    const uint32_t agent = r.U32();
    // The source word exists only in 0xa1 and lies before the value. For 0xa0 the words 5, 40, 7
    // give kind 5, agent 40, source 0, value 7; for 0xa1 the words 5, 40, 12, 7 give source 12 and
    // the same value. Reading it for both ids would take the value of 0xa0 as its source.
    const uint32_t source = r.Id() == 0xa1 ? r.U32() : 0;
    CharCliOnAgentValue(kind, agent, source, r.U32());
    return true;
}

// Laid out like OnAgentValue with a float at the end. The id that carries a source is 0xa4 here,
// so the two tests cannot be shared as they stand.
bool OnAgentFloatValue(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t kind = r.U32();
    const uint32_t agent = r.U32();
    const uint32_t source = r.Id() == 0xa4 ? r.U32() : 0;
    CharCliOnAgentFloatValue(kind, agent, source, r.F32());
    return true;
}

// The point comes before the agent here, while in OnAgentPointEffect it comes after. The order of
// the reads must not be made alike.
bool OnControlledEffect(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const AgentPoint point = r.Point();
    const uint32_t agent = r.U32();
    const uint32_t a = r.U32();
    const uint32_t b = r.U32();
    const uint32_t c = r.U32();
    if (CharMsgFinite(r.Id(), {point.x, point.y}))
        CharCliViews().queueControlledEffect10(point, agent, a, b, c);
    return true;
}

bool OnAgentPointEffect(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const AgentPoint point = r.Point();
    const float value = r.F32();
    const uint32_t a = r.U32();
    const uint32_t b = r.U32();
    const uint32_t c = r.U32();
    // All fields are read before this check, and value is tested together with the point: one bad
    // float drops the whole effect.
    if (CharMsgFinite(r.Id(), {point.x, point.y, value}))
        CharCliOnAgentPointEffect(agent, point, value, a, b, c);
    return true;
}

// Goes to the views only. OnProfessions is the message that sets the professions in the character
// client and then checks the attributes again.
bool OnAgentProfessions(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t primary = r.U32();
    CharCliViews().setProfessions(agent, primary, r.U32());
    return true;
}

bool OnAgentAction(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t a = r.U32();
    CharCliOnAgentAction(agent, a, r.U32());
    return true;
}

bool OnAgentSpeech(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliOnAgentSpeech(agent, r.U32());
    return true;
}

bool OnNpcDisplay(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t team = r.U32();
    CharCliOnNpcDisplay(agent, team, r.U32());
    return true;
}

bool OnAgentModel(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliOnAgentModel(agent, r.U32());
    return true;
}

// Carries no agent or player number, in contrast to OnAgentName and OnPlayerName.
bool OnOwnName(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        CharCliOnOwnName(name);
    return true;
}

// Has the same two words as OnPlayerLink, so the message id alone decides which of the two client
// calls is made.
bool OnPlayerLinkValue(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t player = r.U32();
    CharCliOnPlayerLinkValue(player, r.U32());
    return true;
}

bool OnPlayerLink(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t player = r.U32();
    CharCliOnPlayerLink(player, r.U32());
    return true;
}

// The one list here that is read as bytes; count is therefore a number of bytes, up to 256.
bool OnPrefCharacterData(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t count = 0;
    const uint8_t* data = r.List8(256, &count);
    if (!r.Bad())
        CharCliPeers().prefLoadCharacterData(count, data);
    return true;
}

bool OnAgentCompositeRefresh(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnAgentCompositeRefresh(r.U32());
    return true;
}

bool OnSkillAdrenalineGain(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliSkillAdrenalineGain(agent, r.U32());
    return true;
}

bool OnSkillAdrenalineClear(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliSkillAdrenalineClear(r.U32());
    return true;
}

// Four words, the last of which goes straight into the call. copy travels with skill here as it
// does in the pending and recharge messages.
bool OnSkillAdrenalineSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t copy = r.U32();
    CharCliSkillAdrenalineSet(agent, skill, copy, r.U32());
    return true;
}

bool OnSkillAdrenalineSpend(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillAdrenalineSpend(agent, skill, r.U32());
    return true;
}

bool OnSkillServerBits(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t count = 0;
    // At most 128 words, which is room for 4096 bits. count is the number of words and not of
    // bits.
    const uint32_t* words = r.List32(128, &count);
    if (!r.Bad())
        CharCliSkillSetServerBits(count, words);
    return true;
}

bool OnSkillInventoryReplace(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t target = r.U32();
    const uint32_t source = r.U32();
    CharCliSkillInventoryReplace(target, source, r.U32());
    // Posted after the replacement, so that whoever reacts to it finds the new state. It names the
    // target only, and it is the only UI message that a handler in this table posts by itself.
    CharCliPostValue(UI_MSG_CHAR_SKILL_UPDATE, target);
    return true;
}

bool OnSkillBarSetSlot(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t hotKey = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillBarSetSlot(agent, hotKey, skill, r.U32());
    return true;
}

// 0xdb: both lists are read with the skill list's count; copies missing from a shorter copy
// list are taken as 0.
bool OnSkillBarLoad(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    uint32_t skillCount = 0, copyCount = 0;
    const uint32_t* skills = r.List32(CHAR_SKILL_HOTKEYS, &skillCount);
    const uint32_t* copyList = r.List32(CHAR_SKILL_HOTKEYS, &copyCount);
    // create lies behind both lists and is read before Bad() is asked, so nothing is used until
    // the whole record has been walked.
    const uint32_t create = r.U32();
    if (r.Bad())
        return true;
    // Starts at zero and is filled up to the shorter of the two counts. With 8 skills and 3
    // copies, entries 0..2 are taken over and 3..7 stay 0; with 2 skills and 5 copies, only two
    // are taken. Passing copyList on directly would let the client read entries that the message
    // did not set.
    uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    for (uint32_t i = 0; i < copyCount && i < skillCount; ++i)
        copies[i] = copyList[i];
    // Any word other than 0 counts as true.
    CharCliSkillBarLoad(agent, skillCount, skills, copies, create != 0);
    return true;
}

// Has the layout of OnSkillServerBits, but fills the skill inventory.
bool OnSkillInventoryBits(const void* record, uintptr_t) {
    CharMsgRec r(record);
    uint32_t count = 0;
    const uint32_t* words = r.List32(128, &count);
    if (!r.Bad())
        CharCliSkillInventorySetBits(count, words);
    return true;
}

bool OnSkillInventoryAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t skill = r.U32();
    CharCliSkillInventoryAdd(skill, r.U32());
    return true;
}

// Reads the same two words as OnSkillInventoryAdd. The difference lies in the client call: one
// adds, the other sets.
bool OnSkillInventorySetCopies(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t skill = r.U32();
    CharCliSkillInventorySetCopies(skill, r.U32());
    return true;
}

bool OnSkillInventoryRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliSkillInventoryRemove(r.U32());
    return true;
}

// Bound to both 0xe3 and 0xe4. The id is not looked at, so the two messages have the same effect.
bool OnSkillPendingRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillPendingRemove(agent, skill, r.U32());
    return true;
}

// The controlled character adds its own pending entries when it uses a skill.
bool OnSkillPendingAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t copy = r.U32();
    // Without this test a skill used by the controlled character would be entered twice, once by
    // the client itself and once from here. OnSkillPendingRemove has no such test: removals from
    // the server apply to the controlled character too.
    if (agent != CharCliAgentGetControlled())
        CharCliSkillPendingAdd(agent, skill, copy);
    return true;
}

bool OnSkillRechargeStart(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t copy = r.U32();
    CharCliSkillRechargeStart(agent, skill, copy, r.U32());
    return true;
}

bool OnSkillRechargeDone(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillRechargeDone(agent, skill, r.U32());
    return true;
}

bool OnSkillRechargeDisable(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    CharCliSkillRechargeDisable(agent, skill, r.U32());
    return true;
}

bool OnSkillRechargeSet(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t copy = r.U32();
    const uint32_t total = r.U32();
    // The last slot holds a float while total before it is a plain word. U32 and F32 each take one
    // slot but read it differently, so exchanging them would keep the layout intact and still give
    // wrong numbers.
    CharCliSkillRechargeSet(agent, skill, copy, total, r.F32());
    return true;
}

bool OnAgentStateFlags(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t flags = r.U32();
    // The table binds this handler to 0xf1 and 0xf2, so the else branch means 0xf2. A third id
    // bound here would be treated as an update as well.
    if (r.Id() == 0xf1)
        CharCliOnAgentStateFlags(agent, flags);
    else
        CharCliOnAgentStateFlagsUpdate(agent, flags);
    return true;
}

bool OnOwnTeamToken(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnOwnTeamToken(r.U32());
    return true;
}

// Separate from 0x3e, which has OnAgentRemove and a client call of its own.
bool OnAgentForget(const void* record, uintptr_t) {
    CharMsgRec r(record);
    CharCliOnAgentForget(r.U32());
    return true;
}

bool OnAttribModAck(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliAttribOnModAck(agent, r.U32());
    return true;
}

bool OnAttribCreateState(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t points = r.U32();
    CharCliAttribCreateState(agent, points, r.U32());
    return true;
}

// The points available and the points in total come in two messages of the same shape;
// OnAttribCreateState is the one that brings both at once.
bool OnAttribPointsAvail(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliAttribSetPointsAvail(agent, r.U32());
    return true;
}

bool OnAttribPointsTotal(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliAttribSetPointsTotal(agent, r.U32());
    return true;
}

// 0x3b: n ids, then n bases, then n values; words beyond 3n have no effect.
bool OnAttribSetAll(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    uint32_t count = 0;
    const uint32_t* words = r.List32(48, &count);
    if (r.Bad())
        return true;
    // The three groups are packed by the real number of entries, not by the capacity of 16. With
    // count 7, n is 2: ids are words 0..1, bases 2..3, values 4..5, and word 6 is ignored. A full
    // list of 48 gives n = 16. A count below 3 gives n = 0, and the call is still made.
    const uint32_t n = count / 3;
    CharCliAttribSetAll(agent, n, words, words + n, words + 2 * n);
    return true;
}

// Carries one id, base and value, the same three items that OnAttribSetAll sends in groups.
bool OnAttribSetOne(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t attrib = r.U32();
    const uint32_t base = r.U32();
    CharCliAttribSetOne(agent, attrib, base, r.U32());
    return true;
}

bool OnMorale(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliMoraleSet(agent, r.U32());
    return true;
}

bool OnProfessionBits(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    CharCliOnProfessionSecondaryBits(agent, r.U32());
    return true;
}

bool OnProfessions(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t primary = r.U32();
    const uint32_t secondary = r.U32();
    CharCliProfessionSet(agent, primary, secondary, r.U32());
    // Has to follow CharCliProfessionSet: run first, it would check the attributes against the
    // professions the agent is about to lose.
    CharCliAttribRevalidate(agent);
    return true;
}

bool OnBuffSourceAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t target = r.U32();
    const uint32_t source = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t value = r.U32();
    BuffSourceAdd(target, source, skill, value, r.U32());
    return true;
}

bool OnBuffSourceRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    BuffSourceRemove(agent, r.U32());
    return true;
}

// Reads the same five words in the same order as OnBuffSourceAdd. Only the call differs, so mixing
// up the two would still compile.
bool OnBuffTargetAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t target = r.U32();
    const uint32_t source = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t value = r.U32();
    BuffTargetAdd(target, source, skill, value, r.U32());
    return true;
}

// Unlike OnBuffTargetAdd this message has no source word: skill follows the target directly, and
// the record ends with a duration.
bool OnBuffTargetAddTimed(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t target = r.U32();
    const uint32_t skill = r.U32();
    const uint32_t value = r.U32();
    const uint32_t buffId = r.U32();
    // Read into a local because it is needed twice, for the check and for the call. A second F32()
    // would move on to the next slot.
    const float duration = r.F32();
    if (CharMsgFinite(r.Id(), {duration}))
        BuffTargetAddTimed(target, skill, value, buffId, duration);
    return true;
}

bool OnBuffTargetExtendTimed(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t value = r.U32();
    const uint32_t buffId = r.U32();
    const float duration = r.F32();
    // If the duration is refused, no extension takes place and the buff is left as it was.
    if (CharMsgFinite(r.Id(), {duration}))
        BuffTargetExtendTimed(agent, value, buffId, duration);
    return true;
}

bool OnBuffTargetRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    BuffTargetRemove(agent, r.U32());
    return true;
}

bool OnHeroPetAiMode(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    HeroPetSetAiMode(agent, r.U32());
    return true;
}

bool OnHeroPetTarget(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    HeroPetSetTarget(agent, r.U32());
    return true;
}

bool OnHeroMoveToPoint(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const AgentPoint point = r.Point();
    // Uses CharMsgPlace, which gets the whole point, where the effect messages pass single floats
    // to CharMsgFinite. A refused point gives no command at all.
    if (CharMsgPlace(r.Id(), point))
        CommandMoveToPoint(agent, point);
    return true;
}

// This message carries both a hero and an agent number. They are separate values: OnHeroValue
// works with the hero alone, OnHeroMoveToPoint with the agent.
bool OnHeroActivate(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t hero = r.U32();
    const uint32_t agent = r.U32();
    const uint32_t inventory = r.U32();
    HeroActivate(hero, agent, inventory, r.U32());
    return true;
}

// 0x73 and 0x74: the pool record; 0x74 adds the appearance and, for a mercenary, the name.
bool OnHeroDataAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    // Must start at zero. For 0x73 the mercenary word, parts, colors and name are never written
    // below, and for 0x74 the zeroed name supplies the terminator.
    CharCliHeroData hero = {};
    hero.hero = r.U32();
    hero.level = r.U32();
    hero.value1 = r.U32();
    hero.value2 = r.U32();
    hero.value3 = r.U32();
    hero.value4 = r.U32();
    hero.value5 = r.U32();
    // Any word other than 0 becomes exactly 1, so other bits of the word do not reach flags.
    hero.flags = r.U32() ? 1 : 0;
    // The first eight words are common to both messages. The rest exists only in 0x74 and must not
    // be read for 0x73.
    if (r.Id() == 0x74) {
        hero.mercenary = r.U32();
        for (uint32_t& part : hero.parts)
            part = r.U32();
        for (uint32_t& color : hero.colors)
            color = r.U32();
        const char16_t* name = nullptr;
        r.Str(32, &name);
        // Only the branch with a string asks Bad(). Returning here leaves the hero pool untouched,
        // as HeroDataAdd has not been called yet.
        if (r.Bad())
            return true;
        // The name field is read for every 0x74 record but kept only for a mercenary; for others
        // hero.name stays empty.
        if (hero.mercenary) {
            // Stops at the end of the text or with one place left in hero.name. That last place is
            // still 0 from the initialisation, so a name that is too long is cut and remains
            // terminated.
            for (uint32_t i = 0; i + 1 < std::size(hero.name) && name[i]; ++i)
                hero.name[i] = name[i];
        }
    }
    HeroDataAdd(hero);
    return true;
}

bool OnHeroDeactivate(const void* record, uintptr_t) {
    CharMsgRec r(record);
    HeroDeactivate(r.U32());
    return true;
}

bool OnHeroDisable(const void* record, uintptr_t) {
    CharMsgRec r(record);
    HeroDisable(r.U32());
    return true;
}

bool OnHeroEnable(const void* record, uintptr_t) {
    CharMsgRec r(record);
    HeroEnable(r.U32());
    return true;
}

bool OnHeroValue(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t hero = r.U32();
    HeroSetValue(hero, r.U32());
    return true;
}

bool OnPetAdd(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const uint32_t owner = r.U32();
    // The name stands in the middle of the record. Its length of 32 therefore decides where
    // value1, value2 and aiMode are found.
    const char16_t* name = nullptr;
    r.Str(32, &name);
    const uint32_t value1 = r.U32();
    const uint32_t value2 = r.U32();
    const uint32_t aiMode = r.U32();
    if (!r.Bad())
        PetAdd(agent, owner, name, value1, value2, aiMode);
    return true;
}

bool OnPetRemove(const void* record, uintptr_t) {
    CharMsgRec r(record);
    PetRemove(r.U32());
    return true;
}

bool OnPetRename(const void* record, uintptr_t) {
    CharMsgRec r(record);
    const uint32_t agent = r.U32();
    const char16_t* name = nullptr;
    r.Str(32, &name);
    if (!r.Bad())
        PetRename(agent, name);
    return true;
}

// One row per message id. CharMsgHandlerAt goes by position and not by id, so the ascending order
// helps the reader but is not needed by the code. A handler bound to two ids, such as
// OnHeroDataAdd for 0x73 and 0x74, has to tell them apart through r.Id() where their layouts
// differ. A new row is picked up by registration and by the query functions without further
// changes.
constexpr CharMsgHandler CHAR_MSG_HANDLERS[] = {
    {0x31, OnAccountNameCreate},
    {0x32, OnAccountNameSet},
    {0x33, OnAccountNameValues},
    {0x35, OnPartyPlayerValue},
    {0x36, OnBaseAndModifier},
    {0x37, OnAttribModAck},
    {0x38, OnAttribCreateState},
    {0x39, OnAttribPointsAvail},
    {0x3a, OnAttribPointsTotal},
    {0x3b, OnAttribSetAll},
    {0x3c, OnAttribSetOne},
    {0x3e, OnAgentRemove},
    {0x3f, OnBuffSourceAdd},
    {0x40, OnBuffSourceRemove},
    {0x41, OnBuffTargetAdd},
    {0x42, OnBuffTargetAddTimed},
    {0x43, OnBuffTargetExtendTimed},
    {0x44, OnBuffTargetRemove},
    {0x48, OnSetVisible},
    {0x56, OnNpcClass},
    {0x57, OnNpcClassComposite},
    {0x58, OnPlayerName},
    {0x59, OnPlayerData},
    {0x5a, OnPlayerRemove},
    {0x5b, OnClientFlags},
    {0x5c, OnControlledStatusReset},
    {0x62, OnHeroPetAiMode},
    {0x63, OnHeroPetTarget},
    {0x64, OnSkillBarDisabled},
    {0x65, OnSkillBarDisabledMask},
    {0x66, OnHeroMoveToPoint},
    {0x68, OnSkillBarActivate},
    {0x69, OnSkillBarDeactivate},
    {0x6d, OnAgentWeapons},
    {0x6e, OnAgentEquipment},
    {0x6f, OnAgentEquipSlot},
    {0x72, OnHeroActivate},
    {0x73, OnHeroDataAdd},
    {0x74, OnHeroDataAdd},
    {0x75, OnHeroDeactivate},
    {0x76, OnHeroDisable},
    {0x77, OnHeroEnable},
    {0x79, OnHeroValue},
    {0x87, OnMannequinBuild},
    {0x88, OnMannequinClear},
    {0x89, OnMannequinSet},
    {0x9b, OnAgentScaleTint},
    {0x9c, OnAgentName},
    {0x9d, OnMorale},
    {0x9e, OnAgentPoolScale},
    {0xa0, OnAgentValue},
    {0xa1, OnAgentValue},
    {0xa2, OnControlledEffect},
    {0xa3, OnAgentFloatValue},
    {0xa4, OnAgentFloatValue},
    {0xa5, OnAgentPointEffect},
    {0xa7, OnAgentProfessions},
    {0xa8, OnAgentAction},
    {0xaa, OnAgentSpeech},
    {0xab, OnNpcDisplay},
    {0xaf, OnAgentModel},
    {0xb0, OnOwnName},
    {0xb1, OnPlayerLinkValue},
    {0xb2, OnPlayerLink},
    {0xb3, OnPetAdd},
    {0xb4, OnPetRemove},
    {0xb5, OnPetRename},
    {0xb6, OnPrefCharacterData},
    {0xb7, OnProfessionBits},
    {0xb8, OnProfessions},
    {0xbf, OnAgentCompositeRefresh},
    {0xd0, OnSkillAdrenalineGain},
    {0xd1, OnSkillAdrenalineClear},
    {0xd2, OnSkillAdrenalineSet},
    {0xd3, OnSkillAdrenalineSpend},
    {0xd4, OnSkillServerBits},
    {0xd7, OnSkillInventoryReplace},
    {0xda, OnSkillBarSetSlot},
    {0xdb, OnSkillBarLoad},
    {0xdc, OnSkillInventoryBits},
    {0xdd, OnSkillInventoryAdd},
    {0xde, OnSkillInventorySetCopies},
    {0xdf, OnSkillInventoryRemove},
    {0xe3, OnSkillPendingRemove},
    {0xe4, OnSkillPendingRemove},
    {0xe5, OnSkillPendingAdd},
    {0xe6, OnSkillRechargeStart},
    {0xe7, OnSkillRechargeDone},
    {0xe8, OnSkillRechargeDisable},
    {0xe9, OnSkillRechargeSet},
    {0xf1, OnAgentStateFlags},
    {0xf2, OnAgentStateFlags},
    {0xf3, OnOwnTeamToken},
    {0xf9, OnAgentForget},
};

} // namespace

// Both tables, as one list.
static const CharMsgHandler* CharMsgHandlerAt(uint32_t index) {
    // Positions run through this table first and continue in the notes. The early return also
    // protects the subtraction below, which is unsigned and would wrap for a smaller index.
    if (index < std::size(CHAR_MSG_HANDLERS))
        return &CHAR_MSG_HANDLERS[index];
    uint32_t noteCount = 0;
    const CharMsgHandler* notes = CharMsgNoteHandlers(&noteCount);
    index -= uint32_t(std::size(CHAR_MSG_HANDLERS));
    // Null at the first position past both tables; the loops in CharMsgRegister and
    // CharMsgUnregister end on it. With three notes, the positions 0, 1 and 2 after the
    // subtraction are valid and 3 gives null.
    return index < noteCount ? &notes[index] : nullptr;
}

// The loop has no count of its own: the handler declared in the condition ends it when it is null.
// A null in the middle of the list would therefore cut off the rest.
void CharMsgRegister() {
    for (uint32_t i = 0; const CharMsgHandler* handler = CharMsgHandlerAt(i); ++i)
        ProtoCharSetHandler(handler->id, handler->proc);
}

// Walks the same list as CharMsgRegister, so each id that was given a handler has it replaced by
// null.
void CharMsgUnregister() {
    for (uint32_t i = 0; const CharMsgHandler* handler = CharMsgHandlerAt(i); ++i)
        ProtoCharSetHandler(handler->id, nullptr);
}

// Equals the number of positions for which CharMsgHandlerAt returns a row, so a caller can run an
// index from 0 up to this count through CharMsgHandledId and CharMsgHandledProc.
uint32_t CharMsgHandledCount() {
    uint32_t noteCount = 0;
    CharMsgNoteHandlers(&noteCount);
    return uint32_t(std::size(CHAR_MSG_HANDLERS)) + noteCount;
}

// Returns 0 for a position past the end. No row of the table above uses 0 as its id.
uint32_t CharMsgHandledId(uint32_t index) {
    const CharMsgHandler* handler = CharMsgHandlerAt(index);
    return handler ? handler->id : 0;
}

// Gives null past the end, matching the 0 from CharMsgHandledId for the same position.
MsgDispatchProc CharMsgHandledProc(uint32_t index) {
    const CharMsgHandler* handler = CharMsgHandlerAt(index);
    return handler ? handler->proc : nullptr;
}

// Only passes the call on; CharCliUnregister is its counterpart.
void CharCliRegister() {
    CharMsgRegister();
}

void CharCliUnregister() {
    CharMsgUnregister();
}
