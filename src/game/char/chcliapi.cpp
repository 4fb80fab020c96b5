/*
 * Holds the character client's context and its tables of players, NPC classes, agents and pools,
 * together with the lookups, receivers and getters that share them. CharCliCtx finds the context
 * in a property slot and gives null while there is none. Receivers grow a table to reach the id in
 * a message, write the entry and then notify the UI or the view where needed; getters read the
 * same entries. Class ids tie the tables together: the base bits choose the player or NPC table,
 * the rest is the index. Names are owned copies and are freed before their entries are dropped.
 */
#include <cmath>
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "event/frame/frame.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"
#include "game/svc/svc.h"

namespace {

constexpr float CHCLI_INF = INFINITY;

AgentPoint NoPoint() {
    return AgentPoint{CHCLI_INF, CHCLI_INF, 0, 0};
}

// Zeroing comes first and the member array is constructed on top of it; in the other order the
// zeros would wipe out the array just built. New entries from a table growth and emptied ones from
// CharCliOnPlayerRemove both pass through here.
void PlayerEntryInit(CharCliPlayerEntry* entry) {
    MemZero(entry, sizeof(*entry));
    new (&entry->linkRecord.members) CArray<uint32_t>(64);
}

// Leaves the member array destroyed, so the entry must go through PlayerEntryInit again or leave
// the table before anyone uses it.
void PlayerEntryDestroy(CharCliPlayerEntry* entry) {
    CharCliTextFree(&entry->displayName);
    CharCliTextFree(&entry->charName);
    entry->linkRecord.members.~CArray<uint32_t>();
}

void PlayersClear(CharCliContext* context) {
    for (CharCliPlayerEntry& entry : context->players)
        PlayerEntryDestroy(&entry);
    context->players.SetCount(0);
}

void NpcClassesClear(CharCliContext* context) {
    for (CharCliNpcClassEntry& entry : context->npcClasses)
        CharCliTextFree(&entry.name);
    context->npcClasses.SetCount(0);
}

void AgentsClear(CharCliContext* context) {
    for (CharCliAgentEntry& entry : context->agents)
        CharCliTextFree(&entry.name);
    context->agents.SetCount(0);
}

// The record's name field points at the same buffer as text, so freeing text covers both and name
// must not be freed as well.
void AccountNameFree(CharCliContext* context) {
    if (!context->acctNameData)
        return;
    CharCliTextFree(&context->acctNameData->text);
    MemFree(context->acctNameData);
    context->acctNameData = nullptr;
}

// Player ids reach the getters from server messages and UI payloads: one with a class base
// set names no player, and the getters answer none for it.
bool PlayerIdValid(uint32_t playerId, const char* what) {
    if (!(playerId & CHAR_CLASS_BASE_MASK))
        return true;
    LogMsg(LOG_ERROR, "%s: %#x is no player id, none", what, unsigned(playerId));
    return false;
}

CharCliPlayerEntry* PlayerGet(CharCliContext* context, uint32_t playerId) {
    return playerId < context->players.Count() ? &context->players[playerId] : nullptr;
}

// The old copy is freed before the new one is made, so name must not point at the text in the slot
// itself.
void StoreName(char16_t** slot, const char16_t* name) {
    CharCliTextFree(slot);
    *slot = CharCliTextDup(name ? name : u"");
}

// Keeps the plain name, which CharCliPlayerFindByCharName compares, and an encoded one for
// display, which wraps the name as a literal in a text template.
void StorePlayerNames(CharCliPlayerEntry* entry, const char16_t* name) {
    StoreName(&entry->charName, name);
    StoreName(&entry->displayName, TextEncode(CHAR_NAME_TEXT_ID, TEXT_PARAM_LITERAL1, name, 0));
}

void LinkRemoveMember(CharCliPlayerLink* link, uint32_t playerId) {
    for (unsigned i = 0; i < link->members.Count(); ++i) {
        if (link->members[i] == playerId) {
            link->members.RemoveAtUnordered(i);
            return;
        }
    }
}

// Returned in place of null by the class getters, so that their callers can read fields without a
// test.
const CharCliClassRecord s_zeroClass = {};

} // namespace

// Shared helpers.

CharCliContext* CharCliCtx() {
    return reinterpret_cast<CharCliContext*>(PropContextGetSlot(PROP_SLOT_CHARCLI));
}

char16_t* CharCliTextDup(const char16_t* text) {
    return StrDup(text);
}

void CharCliTextFree(char16_t** text) {
    MemFree(*text);
    *text = nullptr;
}

// Passes the words without their count, so the list must match what the receiver of msg reads.
// CharCliSend does pass the count.
void CharCliPost(uint32_t msg, std::initializer_list<uintptr_t> words) {
    SvcPostUi(msg, words.begin());
}

void CharCliPostValue(uint32_t msg, uintptr_t value) {
    SvcPostUiValue(msg, value);
}

void CharCliSend(std::initializer_list<uintptr_t> words) {
    SvcSendWords(words.begin(), uint32_t(words.size()));
}

uintptr_t CharCliFloatWord(float value) {
    return SvcFloatWord(value);
}

void CharCliContextRegister() {
    SvcRegisterSlot(PROP_SLOT_CHARCLI, CharCliContextCreate, CharCliContextDestroy);
}

bool CharCliAgentIdOk(uint32_t agent, const char* what) {
    if (agent < CHAR_MAX_AGENT_ID)
        return true;
    LogMsg(LOG_ERROR, "%s: agent %u beyond the agent tables' limit, dropped", what,
           unsigned(agent));
    return false;
}

// On true, agents[agent] may be indexed. Growing from 10 entries for agent 14 sets the count to 15
// and zeroes the 5 new ones, so the skipped ids read as empty. The limit check comes first and
// also keeps agent + 1 from wrapping. Pointers into the table taken before the call may be stale
// after it.
bool CharCliGrowAgents(CharCliContext* context, uint32_t agent, const char* what) {
    if (!CharCliAgentIdOk(agent, what))
        return false;
    const unsigned old = context->agents.Count();
    if (agent < old)
        return true;
    context->agents.SetCount(agent + 1);
    MemZero(context->agents.Ptr() + old, (agent + 1 - old) * sizeof(CharCliAgentEntry));
    return true;
}

// Works like CharCliGrowAgents, but zeroing is not enough here: each new entry owns a member array
// that has to be constructed.
bool CharCliGrowPlayers(CharCliContext* context, uint32_t playerId, const char* what) {
    if (playerId >= CHAR_MAX_PLAYER_ID) {
        LogMsg(LOG_ERROR, "%s: player %u beyond the player table's limit, dropped", what,
               unsigned(playerId));
        return false;
    }
    const unsigned old = context->players.Count();
    if (playerId < old)
        return true;
    context->players.SetCount(playerId + 1);
    for (unsigned i = old; i <= playerId; ++i)
        PlayerEntryInit(&context->players[i]);
    return true;
}

// Gets the pools of an agent and creates the records up to it when needed, so null means just one
// thing: an id past the limit. The pointer holds until the next growth.
CharCliPoolRecord* CharCliPoolRecordGet(CharCliContext* context, uint32_t agent) {
    if (agent >= CHAR_MAX_AGENT_ID) {
        LogMsg(LOG_ERROR, "Character pools: agent %u beyond the limit, dropped", unsigned(agent));
        return nullptr;
    }
    const unsigned old = context->poolRecords.Count();
    if (agent >= old) {
        context->poolRecords.SetCount(agent + 1);
        for (unsigned i = old; i <= agent; ++i) {
            CharCliPoolRecord* record = &context->poolRecords[i];
            for (CharPool& pool : record->pools)
                CharPoolInit(&pool);
            record->flags = 0;
        }
    }
    return &context->poolRecords[agent];
}

CharCliAgentEntry* CharCliAgentEntryFind(CharCliContext* context, uint32_t agent) {
    return agent < context->agents.Count() ? &context->agents[agent] : nullptr;
}

// npcDisplays is kept sorted by agent. index receives the position of the match, or the place to
// insert one when the result is null; callers that need neither pass null.
CharCliNpcDisplay* CharCliNpcDisplayFind(CharCliContext* context, uint32_t agent, unsigned* index) {
    return CharCliSortedFind(context->npcDisplays, agent, &CharCliNpcDisplay::agent, index);
}

// The agent's data word is taken as a character object when its definition is QV_AGENTDEF_CHAR, so
// the kind is tested before the cast. Gadgets, unknown agents and id 0 give null.
CharClient::CChar* CharCliCharFind(uint32_t agent) {
    uint32_t def = 0;
    uintptr_t data = 0;
    if (!agent || !AgentGetDefAndData(agent, &def, &data) || def != QV_AGENTDEF_CHAR)
        return nullptr;
    return reinterpret_cast<CharClient::CChar*>(data);
}

// Splits the id into base bits and an index: monster base plus 12 is npcClasses[12], player base
// plus 12 is players[12].cls. The result points into the table and may go stale when the table
// grows.
const CharCliClassRecord* CharCliClassFind(CharCliContext* context, uint32_t classId) {
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    const uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_MONSTER_BASE)
        return index < context->npcClasses.Count() ? &context->npcClasses[index].cls : nullptr;
    if (base == CHAR_CLASS_PLAYER_BASE)
        return index < context->players.Count() ? &context->players[index].cls : nullptr;
    return nullptr;
}

// Context.

uintptr_t CharCliContextCreate() {
    void* block = MemAlloc(sizeof(CharCliContext), 0, MEM_HERE);
    CharCliContext* context = new (block) CharCliContext;
    context->lastReportedPosition = NoPoint();
    context->pendingGoalPoint = NoPoint();
    CharCliNotesInit(context);
    // Character agents get their objects from here on; a context without agents has none.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        CharCliRegisterAgentDef();
    return reinterpret_cast<uintptr_t>(context);
}

// The order matters: character objects are deleted while the tables still exist, then the tables
// are emptied, and the context's own destructor comes last. CharCliCharDelete has to take its
// object out of chars, or the loop would not end.
void CharCliContextDestroy(uintptr_t value) {
    CharCliContext* context = reinterpret_cast<CharCliContext*>(value);
    if (!context)
        return;
    AccountNameFree(context);
    CharCliNotesFree(context);
    // The agent layer's context goes after this one and ends its agents without notices, so
    // the objects still alive are deleted here.
    while (context->chars.Count())
        CharCliCharDelete(context->chars[0]);
    CharCliSkillStateReset(context);
    CharCliAttribStateReset(context);
    CharCliBuffStateReset(context);
    PlayersClear(context);
    NpcClassesClear(context);
    AgentsClear(context);
    CharCliTextFree(&context->ownName);
    context->~CharCliContext();
    MemFree(context);
}

CharCliContext* CharCliGetContext() {
    return CharCliCtx();
}

// Empties the context in place, so a pointer to the context itself stays good while pointers into
// its tables do not. The character objects in chars are not deleted here, unlike in
// CharCliContextDestroy.
void CharCliReset() {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    AccountNameFree(context);
    context->poolRecords.SetCount(0);
    context->npcDisplays.SetCount(0);
    context->clientFlags = 0;
    // The word of kind 25 survives a reset.
    context->staging[0] = context->staging[1] = context->staging[3] = context->staging[4] = 0;
    context->henchmen.SetCount(0);
    context->pendingFloatSource = 0;
    context->lastReportedPosition = NoPoint();
    context->pendingGoalPoint = NoPoint();
    context->ownPlayerId = 0;
    context->playerControlledChar = nullptr;
    CharCliTextFree(&context->ownName);
    context->charCreateAgent = 0;
    context->playerTeamToken = 0;
    CharCliSkillStateReset(context);
    CharCliAttribStateReset(context);
    CharCliBuffStateReset(context);
    AgentsClear(context);
    NpcClassesClear(context);
    PlayersClear(context);
    context->gameMapAgents.SetCount(0);
    CharCliNotesReset(context);
}

// Players.

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
    // Asking for a player beyond the table's end grows the table and reads a blank entry, so the
    // answer is 0 and pointers into players may have moved.
    CharCliContext* context = CharCliCtx();
    if (!PlayerIdValid(playerId, "CharCliPlayerGetAgent") || !context ||
        !CharCliGrowPlayers(context, playerId, "CharCliPlayerGetAgent"))
        return 0;
    return context->players[playerId].agent;
}

const CharCliClassRecord* CharCliPlayerGetData(uint32_t playerId) {
    CharCliContext* context = CharCliCtx();
    if (!PlayerIdValid(playerId, "CharCliPlayerGetData") || !context ||
        !CharCliGrowPlayers(context, playerId, "CharCliPlayerGetData"))
        return &s_zeroClass;
    return &context->players[playerId].cls;
}

const char16_t* CharCliPlayerGetName(uint32_t playerId) {
    CharCliContext* context = CharCliCtx();
    if (!PlayerIdValid(playerId, "CharCliPlayerGetName") || !context)
        return nullptr;
    // The own name, when known, wins over the display name in the table. The nonzero test keeps
    // player 0 from matching an own id of 0, which means none.
    if (playerId && playerId == CharCliOwnPlayerId() && context->ownName)
        return context->ownName;
    const CharCliPlayerEntry* entry = PlayerGet(context, playerId);
    return entry ? entry->displayName : nullptr;
}

const char16_t* CharCliPlayerGetCharName(uint32_t playerId) {
    CharCliContext* context = CharCliCtx();
    const CharCliPlayerEntry* entry = context && PlayerIdValid(playerId, "CharCliPlayerGetCharName")
                                          ? PlayerGet(context, playerId)
                                          : nullptr;
    return entry ? entry->charName : nullptr;
}

uint32_t CharCliPlayerFindByCharName(const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context || !name || context->players.Count() < 2)
        return 0;
    // Entry 0 is skipped, since 0 is the answer for not found. CharCliOnPlayerRemove leaves the
    // names in place, so the id found may belong to a player who has gone.
    for (unsigned id = 1; id < context->players.Count(); ++id) {
        const char16_t* charName = context->players[id].charName;
        if (charName && !StrCmp(charName, name))
            return id;
    }
    return 0;
}

uint32_t CharCliPlayerGetTitle(uint32_t playerId) {
    CharCliContext* context = CharCliCtx();
    const CharCliPlayerEntry* entry = context ? PlayerGet(context, playerId) : nullptr;
    return entry ? entry->title : 0;
}

bool CharCliPlayerGetLinkRecord(uint32_t playerId, CharCliPlayerLinkView* out) {
    CharCliContext* context = CharCliCtx();
    const CharCliPlayerEntry* entry = context ? PlayerGet(context, playerId) : nullptr;
    if (!entry)
        return false;
    // The view borrows the member list instead of copying it, and holds until that list or the
    // player table changes. out is left untouched when the player is unknown.
    out->owner = entry->linkRecord.owner;
    out->value = entry->linkRecord.value;
    out->memberCount = entry->linkRecord.members.Count();
    out->members = entry->linkRecord.members.Ptr();
    return true;
}

bool CharCliPlayerGetLinkedRecord(uint32_t playerId, CharCliPlayerLinkView* out) {
    CharCliContext* context = CharCliCtx();
    const CharCliPlayerEntry* entry = context ? PlayerGet(context, playerId) : nullptr;
    return entry && CharCliPlayerGetLinkRecord(entry->link, out);
}

uint32_t CharCliIsPvpCharacter() {
    const uint32_t own = CharCliOwnPlayerId();
    CharCliContext* context = CharCliCtx();
    const CharCliPlayerEntry* entry = own && context ? PlayerGet(context, own) : nullptr;
    // The answer is the masked flag bit and not 1: test it for nonzero.
    return entry ? (entry->cls.flags & CHAR_PLAYER_FLAG_PVP) : 0;
}

const char16_t* CharCliGetOwnName() {
    CharCliContext* context = CharCliCtx();
    return context ? context->ownName : nullptr;
}

const CharCliAccountName* CharCliGetAcctNameData() {
    CharCliContext* context = CharCliCtx();
    return context ? context->acctNameData : nullptr;
}

uint32_t CharCliGetClientFlags() {
    CharCliContext* context = CharCliCtx();
    return context ? context->clientFlags : 0;
}

uint32_t CharCliGetOwnTeamToken() {
    CharCliContext* context = CharCliCtx();
    return context ? context->playerTeamToken : 0;
}

// Classes and characters.

const CharCliClassRecord* CharCliCharacterGetData(uint32_t classId) {
    CharCliContext* context = CharCliCtx();
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) {
        LogMsg(LOG_ERROR, "CharCliCharacterGetData: class id %#x of no known kind, none",
               unsigned(classId));
        return &s_zeroClass;
    }
    const CharCliClassRecord* record = context ? CharCliClassFind(context, classId) : nullptr;
    return record ? record : &s_zeroClass;
}

const char16_t* CharCliNpcGetName(uint32_t npcIndex) {
    CharCliContext* context = CharCliCtx();
    if (!context || npcIndex >= context->npcClasses.Count())
        return nullptr;
    return context->npcClasses[npcIndex].name;
}

// The class id of an agent comes from the server's create message: a base that is neither
// players' nor NPCs' is refused here instead of reaching the assertion for callers' ids.
static const CharCliClassRecord* AgentClassDataOf(uint32_t agent, uint32_t classId) {
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) {
        LogMsg(LOG_ERROR, "Agent %u: class id %#x of no known kind", unsigned(agent),
               unsigned(classId));
        return &s_zeroClass;
    }
    return CharCliCharacterGetData(classId);
}

// An override class set by CharCliOnAgentModel takes precedence, so this describes what the agent
// is shown as. CharCliAgentGetClassData ignores the override and describes the class it was given.
const CharCliClassRecord* CharCliAgentGetCharacterData(uint32_t agent) {
    const CharClient::CChar* character = CharCliCharFind(agent);
    if (!character)
        return &s_zeroClass;
    return AgentClassDataOf(agent, character->m_overrideClassId ? character->m_overrideClassId
                                                                : character->m_classId);
}

const CharCliClassRecord* CharCliAgentGetClassData(uint32_t agent) {
    const CharClient::CChar* character = CharCliCharFind(agent);
    return character ? AgentClassDataOf(agent, character->m_classId) : &s_zeroClass;
}

uint32_t CharCliAgentGetControlled() {
    CharCliContext* context = CharCliCtx();
    const uint32_t own = CharCliOwnPlayerId();
    if (!context || !own)
        return 0;
    const CharCliPlayerEntry* entry = PlayerGet(context, own);
    return entry ? entry->agent : 0;
}

// Tries the sources in order: the own name for the controlled agent, a name sent for this agent,
// the hero's constant text, and last the name of its NPC class or player. That last step goes by
// m_classId, so an override changes the look and not the name.
const char16_t* CharCliAgentGetName(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return nullptr;
    if (agent && agent == CharCliAgentGetControlled() && context->ownName)
        return context->ownName;
    const CharCliAgentEntry* entry = CharCliAgentEntryFind(context, agent);
    if (entry && entry->name)
        return entry->name;
    if (const CharCliActiveHero* hero = CharCliHeroFindByAgent(agent)) {
        const ConstHeroClientData* data = ConstHeroGet(hero->hero);
        if (data)
            return TextEncodeId(data->text[0]);
        LogMsg(LOG_ERROR, "Agent %u: hero %u has no constant record", unsigned(agent),
               unsigned(hero->hero));
    }
    if (!AgentIsValid(agent))
        return TextEncodeId(CHAR_UNKNOWN_AGENT_TEXT_ID);
    const CharClient::CChar* character = CharCliCharFind(agent);
    if (!character)
        return TextEncodeId(CHAR_UNKNOWN_AGENT_TEXT_ID);
    const uint32_t classId = character->m_classId;
    const uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE)
        return CharCliNpcGetName(index);
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_PLAYER_BASE)
        return nullptr; // a kind of class the server should not send: no one's name
    const CharCliPlayerEntry* player = PlayerGet(context, index);
    return player ? player->displayName : nullptr;
}

uint32_t CharCliAgentGetScaleTint(uint32_t agent) {
    const CharClient::CChar* character = CharCliCharFind(agent);
    CharCliContext* context = CharCliCtx();
    if (!character || !context)
        return 0;
    const uint32_t classId =
        character->m_overrideClassId ? character->m_overrideClassId : character->m_classId;
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const CharCliAgentEntry* entry = CharCliAgentEntryFind(context, agent);
        // The agent's own word counts when its top byte is nonzero: 0x64000000 is used, while
        // 0x00ffffff falls through to the class record. Agents of a player class go straight to
        // the class record.
        if (entry && (entry->scaleTint >> 24))
            return entry->scaleTint;
    }
    const CharCliClassRecord* record = CharCliClassFind(context, classId);
    return record ? record->scaleTint : 0;
}

// An iterator driven by the caller, who sets index to 0 and calls until false. With 3 parts and a
// hidden mask of binary 010 it yields parts 0 and 2. index is moved on before the return, so the
// next call resumes after the part just given.
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* compositeId) {
    const CharClient::CChar* character = CharCliCharFind(agent);
    CharCliContext* context = CharCliCtx();
    if (!character || !context)
        return false;
    const uint32_t classId =
        character->m_overrideClassId ? character->m_overrideClassId : character->m_classId;
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return false;
    const uint32_t npc = classId & ~CHAR_CLASS_BASE_MASK;
    if (npc >= context->npcClasses.Count())
        return false;
    const CharCliNpcClassEntry& entry = context->npcClasses[npc];
    while (*index < entry.compositeCount) {
        const uint32_t i = (*index)++;
        if (!(character->m_hiddenPartMask & (1u << i))) {
            *compositeId = entry.composite[i];
            return true;
        }
    }
    return false;
}

// Receivers of the account name, classes and players.

void CharCliOnAccountNameCreate(const char16_t* name, const uint32_t values[6]) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // A second create is dropped and does not replace the record, whose address went out with the
    // first notice. Changes go through CharCliOnAccountNameSet and CharCliOnAccountNameValues.
    if (context->acctNameData) {
        LogMsg(LOG_ERROR, "CharCliOnAccountNameCreate: the account name exists already, dropped");
        return;
    }
    CharCliAccountName* record =
        static_cast<CharCliAccountName*>(MemAlloc(sizeof(CharCliAccountName), 0, MEM_HERE));
    MemZero(record, sizeof(*record));
    record->text = CharCliTextDup(name);
    record->name = record->text;
    MemCopy(record->values, values, sizeof(record->values));
    context->acctNameData = record;
    CharCliPostValue(UI_MSG_CHAR_ACCOUNT_NAME_CREATED, reinterpret_cast<uintptr_t>(record));
}

void CharCliOnAccountNameSet(const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (!context->acctNameData) {
        LogMsg(LOG_ERROR, "CharCliOnAccountNameSet: no account name yet, dropped");
        return;
    }
    StoreName(&context->acctNameData->text, name);
    // StoreName freed the buffer that name pointed at, so name has to be aimed at the new one
    // before the notice goes out.
    context->acctNameData->name = context->acctNameData->text;
    CharCliPostValue(UI_MSG_CHAR_ACCOUNT_NAME_CHANGED,
                     reinterpret_cast<uintptr_t>(context->acctNameData));
}

void CharCliOnAccountNameValues(const uint32_t values[6]) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (!context->acctNameData) {
        LogMsg(LOG_ERROR, "CharCliOnAccountNameValues: no account name yet, dropped");
        return;
    }
    // The size is taken from the destination: values is declared as an array but arrives as a
    // pointer, and its sizeof would be that of a pointer.
    MemCopy(context->acctNameData->values, values, sizeof(context->acctNameData->values));
    CharCliPostValue(UI_MSG_CHAR_ACCOUNT_VALUES,
                     reinterpret_cast<uintptr_t>(context->acctNameData));
}

void CharCliOnNpcClass(uint32_t index, const CharCliClassRecord& record, const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (index >= CHAR_MAX_NPC_CLASSES) {
        LogMsg(LOG_ERROR, "CharCliOnNpcClass: class %u beyond the limit, dropped", unsigned(index));
        return;
    }
    const unsigned old = context->npcClasses.Count();
    if (index >= old) {
        context->npcClasses.SetCount(index + 1);
        // Zeroing gives the new entries null names. StoreName frees the old name below and must
        // not meet leftover memory there.
        MemZero(context->npcClasses.Ptr() + old, (index + 1 - old) * sizeof(CharCliNpcClassEntry));
    }
    CharCliNpcClassEntry* entry = &context->npcClasses[index];
    entry->cls = record;
    StoreName(&entry->name, name);
    // The parts of the former class at this index no longer count, so the composite message has to
    // follow the class message; sent the other way round, its parts would be lost.
    entry->compositeCount = 0;
}

void CharCliOnNpcClassComposite(uint32_t index, uint32_t count, const uint32_t* ids) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (index >= context->npcClasses.Count()) {
        // Growing here would only make an empty class.
        LogMsg(LOG_ERROR, "CharCliOnNpcClassComposite: class %u unknown, dropped", unsigned(index));
        return;
    }
    if (count > MONSTER_COMPOSITE_MAX_DWORDS) {
        LogMsg(LOG_ERROR, "CharCliOnNpcClassComposite: %u composite ids, dropped", unsigned(count));
        return;
    }
    CharCliNpcClassEntry* entry = &context->npcClasses[index];
    entry->compositeCount = count;
    MemCopy(entry->composite, ids, count * sizeof(uint32_t));
}

void CharCliOnPlayerName(uint32_t playerId, const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliGrowPlayers(context, playerId, "CharCliOnPlayerName"))
        return;
    CharCliPlayerEntry* entry = &context->players[playerId];
    entry->agent = 0;
    entry->cls = CharCliClassRecord{};
    StorePlayerNames(entry, name);
}

void CharCliOnPlayerData(uint32_t playerId, uint32_t agent, const CharCliClassRecord& record,
                         const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliGrowPlayers(context, playerId, "CharCliOnPlayerData"))
        return;
    CharCliPlayerEntry* entry = &context->players[playerId];
    entry->agent = agent;
    entry->cls = record;
    // Marks the entry as filled by a data message. CharCliOnPlayerName clears the mark again
    // together with the class record.
    entry->cls.flags |= CHAR_PLAYER_FLAG_DATA;
    StorePlayerNames(entry, name);
    if (agent)
        CharCliViews().setProfessions(agent, record.primary, record.secondary);
}

void CharCliOnAgentRemove(uint32_t agent);

void CharCliOnPlayerRemove(uint32_t playerId) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliGrowPlayers(context, playerId, "CharCliOnPlayerRemove"))
        return;
    if (const uint32_t agent = context->players[playerId].agent)
        CharCliOnAgentRemove(agent);
    CharCliPlayerEntry* entry = &context->players[playerId];
    // The names stay so that chat lines naming the player still resolve.
    char16_t* displayName = entry->displayName;
    char16_t* charName = entry->charName;
    // Taken out of the entry so that PlayerEntryDestroy does not free them; they are put back once
    // the entry has been rebuilt.
    entry->displayName = entry->charName = nullptr;
    // The player leaves the member list of the player it was linked to before link is wiped, or
    // that list would keep a player who has gone.
    if (entry->link) {
        if (CharCliPlayerEntry* target = PlayerGet(context, entry->link))
            LinkRemoveMember(&target->linkRecord, playerId);
    }
    PlayerEntryDestroy(entry);
    PlayerEntryInit(entry);
    entry->displayName = displayName;
    entry->charName = charName;
}

void CharCliOnClientFlags(uint32_t flags) {
    if (CharCliContext* context = CharCliCtx())
        context->clientFlags = flags;
}

void CharCliOnOwnName(const char16_t* name) {
    if (CharCliContext* context = CharCliCtx())
        StoreName(&context->ownName, name);
}

void CharCliOnOwnTeamToken(uint32_t token) {
    if (CharCliContext* context = CharCliCtx())
        context->playerTeamToken = token;
}

void CharCliOnPlayerLinkValue(uint32_t playerId, uint32_t value) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliGrowPlayers(context, playerId, "CharCliOnPlayerLinkValue"))
        return;
    CharCliPlayerLink* link = &context->players[playerId].linkRecord;
    // The record belongs to this player, while the notices name the members: each of them sees the
    // changed value through its link.
    link->owner = playerId;
    link->value = value;
    for (unsigned i = 0; i < link->members.Count(); ++i)
        CharCliPostValue(UI_MSG_CHAR_PLAYER_LINK, link->members[i]);
}

void CharCliOnPlayerLink(uint32_t playerId, uint32_t linkTo) {
    CharCliContext* context = CharCliCtx();
    // Both entries are grown before a pointer is taken, as the second growth could move the table
    // under the first.
    if (!context || !CharCliGrowPlayers(context, playerId, "CharCliOnPlayerLink") ||
        !CharCliGrowPlayers(context, linkTo, "CharCliOnPlayerLink"))
        return;
    CharCliPlayerEntry* entry = &context->players[playerId];
    // A repeated link changes nothing and sends no notice.
    if (entry->link == linkTo)
        return;
    // Moving player 7 from 3 to 5 takes 7 off the list of entry 3, adds it to that of entry 5 and
    // then posts 7, once both lists are up to date.
    if (entry->link)
        LinkRemoveMember(&context->players[entry->link].linkRecord, playerId);
    entry->link = linkTo;
    // Entry 0 collects the players whose link was cleared.
    context->players[linkTo].linkRecord.members.Add(playerId);
    CharCliPostValue(UI_MSG_CHAR_PLAYER_LINK, playerId);
}
