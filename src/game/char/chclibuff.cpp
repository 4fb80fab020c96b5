// Buff sources and targets, and the heroes and pets of the party: per-agent tables kept sorted
// and filled by server messages. Inconsistent messages are logged and ignored.
#include <cmath>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "game/char/chcli_local.h"
#include "game/char/chclipeer.h"
#include "const/constchar.h"

namespace {

// Finds the agent's buff state and, if create is set, inserts an empty one at its sorted place.
// Null means there is none, or that the agent id was refused. The pointer leads into the array, so
// another insert or removal in buffStates makes it stale.
CharCliBuffState* BuffStateOf(CharCliContext* context, uint32_t agent, bool create) {
    unsigned index = 0;
    if (CharCliBuffState* state =
            CharCliSortedFind(context->buffStates, agent, &CharCliBuffState::agent, &index))
        return state;
    if (!create || !CharCliAgentIdOk(agent, "Buff state"))
        return nullptr;
    CharCliBuffState fresh;
    fresh.agent = agent;
    context->buffStates.InsertAt(index, fresh);
    return &context->buffStates[index];
}

// Ends the state's lifetime in place, so the caller must drop the slot right after.
void FreeBuffState(CharCliBuffState* state) {
    state->~CharCliBuffState();
}

// The name is the one thing a pet record owns. It has to be freed before the slot is removed or
// overwritten.
void FreePet(CharCliPetData* pet) {
    CharCliTextFree(&pet->name);
}

// Active heroes are sorted by agent and the pool by hero, so going from an agent to its pool
// record takes both lookups. In all three finders index may be null; otherwise a miss leaves the
// insertion place in it.
CharCliActiveHero* ActiveOf(CharCliContext* context, uint32_t agent, unsigned* index) {
    return CharCliSortedFind(context->activeHeroes, agent, &CharCliActiveHero::agent, index);
}

CharCliHeroData* PoolOf(CharCliContext* context, uint32_t hero, unsigned* index) {
    return CharCliSortedFind(context->heroPool, hero, &CharCliHeroData::hero, index);
}

CharCliPetData* PetOf(CharCliContext* context, uint32_t agent, unsigned* index) {
    return CharCliSortedFind(context->pets, agent, &CharCliPetData::agent, index);
}

// Undoes HeroActivate: the pool record stays and only loses its agent. With logAbsent false, an
// agent that is no active hero is passed over silently, which CharCliHeroPetForget needs because
// it is called for agents of other kinds too.
void Deactivate(CharCliContext* context, uint32_t agent, bool logAbsent) {
    unsigned index = 0;
    CharCliActiveHero* active = ActiveOf(context, agent, &index);
    if (!active) {
        if (logAbsent)
            LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", int(agent));
        return;
    }
    // A missing pool record is logged, but the activation is still removed.
    if (CharCliHeroData* pool = PoolOf(context, active->hero, nullptr))
        pool->agent = 0;
    else
        LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): hero %u not in the pool", int(agent),
               unsigned(active->hero));
    // RemoveAt overwrites or drops the slot, so the record is copied for the notice that follows.
    // The copy lives only until this function returns.
    const CharCliActiveHero copy = *active;
    context->activeHeroes.RemoveAt(index);
    CharCliPostValue(UI_MSG_CHAR_HERO_DEACTIVATE, reinterpret_cast<uintptr_t>(&copy));
}

} // namespace

// Buff states and pets own memory and are released one by one before their counts drop. The two
// hero tables own nothing.
void CharCliBuffStateReset(CharCliContext* context) {
    for (CharCliBuffState& state : context->buffStates)
        FreeBuffState(&state);
    context->buffStates.SetCount(0);
    for (CharCliPetData& pet : context->pets)
        FreePet(&pet);
    context->pets.SetCount(0);
    context->activeHeroes.SetCount(0);
    context->heroPool.SetCount(0);
}

// Buffs.

void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // The buff is filed under the agent it comes from, with the target stored in the record.
    // BuffTargetAdd keeps the other half under the target.
    CharCliBuffState* state = BuffStateOf(context, source, true);
    if (!state)
        return;
    unsigned index = 0;
    // A buff id has to be unique among the sources of one agent only. The search also yields the
    // place that keeps the list sorted by id.
    if (CharCliSortedFind(state->sources, buffId, &CharCliBuffSource::buffId, &index)) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already",
               int(source), int(skill));
        return;
    }
    state->sources.InsertAt(index, CharCliBuffSource{skill, value, buffId, target});
    CharCliPost(UI_MSG_CHAR_BUFF_SOURCE_ADD,
                {source, reinterpret_cast<uintptr_t>(&state->sources[index])});
}

void BuffSourceRemove(uint32_t agent, uint32_t buffId) {
    CharCliContext* context = CharCliCtx();
    // Passing false matters: a removal for an unknown agent must not leave an empty state behind.
    CharCliBuffState* state = context ? BuffStateOf(context, agent, false) : nullptr;
    if (!state) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent",
               int(agent), int(buffId));
        return;
    }
    unsigned index = 0;
    if (!CharCliSortedFind(state->sources, buffId, &CharCliBuffSource::buffId, &index)) {
        LogMsg(LOG_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent",
               int(agent), int(buffId));
        return;
    }
    // The state stays even when its last buff goes; CharCliBuffRemoveAgent or the reset drops it.
    state->sources.RemoveAt(index);
    CharCliPost(UI_MSG_CHAR_BUFF_SOURCE_REMOVE, {agent, buffId});
}

// Shared by bound and timed buffs. A bound one has duration and start 0, a timed one has source 0,
// and BuffTargetExtendTimed tells them apart by the source.
static void TargetAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value,
                      uint32_t buffId, float duration, uint32_t start) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliBuffState* state = BuffStateOf(context, target, true);
    if (!state)
        return;
    unsigned index = 0;
    if (CharCliSortedFind(state->targets, buffId, &CharCliBuffTarget::buffId, &index)) {
        LogMsg(LOG_ERROR,
               "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               int(target), int(skill), int(buffId));
        return;
    }
    state->targets.InsertAt(index,
                            CharCliBuffTarget{skill, value, buffId, source, duration, start});
    // The address is taken after the insert, since inserting can move the elements.
    const UiMsgBuffTargetAdd notice = {target, &state->targets[index]};
    SvcPostUiRecord(UI_MSG_CHAR_BUFF_TARGET_ADD, notice);
}

void BuffTargetAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
    TargetAdd(target, source, skill, value, buffId, 0.0f, 0);
}

void BuffTargetAddTimed(uint32_t target, uint32_t skill, uint32_t value, uint32_t buffId,
                        float duration) {
    // The start is the client's clock at the time the message is handled.
    TargetAdd(target, 0, skill, value, buffId, duration, TimeGetClockMs());
}

// Restarts the buff rather than adding to it: if 2.0 of a duration of 10.0 is left, a call with
// 5.0 leaves 5.0 and not 7.0.
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration) {
    CharCliContext* context = CharCliCtx();
    CharCliBuffState* state = context ? BuffStateOf(context, agent, false) : nullptr;
    if (!state) {
        LogMsg(LOG_ERROR,
               "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent",
               int(agent), int(buffId));
        return;
    }
    CharCliBuffTarget* buff =
        CharCliSortedFind(state->targets, buffId, &CharCliBuffTarget::buffId, nullptr);
    if (!buff) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent",
               int(agent), int(buffId));
        return;
    }
    // A bound buff has no time to extend.
    if (buff->sourceAgent) {
        LogMsg(LOG_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): the buff is not timed",
               int(agent), int(buffId));
        return;
    }
    buff->duration = duration;
    // Duration and start belong together. Setting only one would make the buff end at the wrong
    // time.
    buff->startTime = TimeGetClockMs();
    CharCliPost(UI_MSG_CHAR_BUFF_TARGET_EXTEND, {buffId, value, CharCliFloatWord(duration)});
}

void BuffTargetRemove(uint32_t agent, uint32_t buffId) {
    CharCliContext* context = CharCliCtx();
    CharCliBuffState* state = context ? BuffStateOf(context, agent, false) : nullptr;
    if (!state) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent",
               int(agent), int(buffId));
        return;
    }
    unsigned index = 0;
    if (!CharCliSortedFind(state->targets, buffId, &CharCliBuffTarget::buffId, &index)) {
        LogMsg(LOG_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent",
               int(agent), int(buffId));
        return;
    }
    state->targets.RemoveAt(index);
    CharCliPostValue(UI_MSG_CHAR_BUFF_TARGET_REMOVE, buffId);
}

// Drops all sources and targets of the agent at once, without a removal notice for each buff.
// Halves filed under other agents are not touched.
void CharCliBuffRemoveAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    unsigned index = 0;
    if (!context)
        return;
    if (CharCliBuffState* state =
            CharCliSortedFind(context->buffStates, agent, &CharCliBuffState::agent, &index)) {
        FreeBuffState(state);
        context->buffStates.RemoveAt(index);
    }
}

// The caller starts with *index at 0 and calls until null comes back. Buffs come in order of their
// ids, and removing one during the walk shifts the later ones, so the next would be skipped.
const CharCliBuffSource* CharCliBuffEnumSource(uint32_t agent, uint32_t* index) {
    CharCliContext* context = CharCliCtx();
    CharCliBuffState* state = context ? BuffStateOf(context, agent, false) : nullptr;
    if (!state || *index >= state->sources.Count())
        return nullptr;
    return &state->sources[(*index)++];
}

const CharCliBuffTarget* CharCliBuffEnumTarget(uint32_t agent, uint32_t* index) {
    CharCliContext* context = CharCliCtx();
    CharCliBuffState* state = context ? BuffStateOf(context, agent, false) : nullptr;
    if (!state || *index >= state->targets.Count())
        return nullptr;
    return &state->targets[(*index)++];
}

// Heroes.

void HeroDataAdd(const CharCliHeroData& record) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    // Hero 0 is refused with the same log text as a duplicate. For a valid new hero the lookup
    // leaves the insertion place in index.
    if (!record.hero || PoolOf(context, record.hero, &index)) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", int(record.hero),
               int(record.level));
        return;
    }
    context->heroPool.InsertAt(index, record);
    CharCliPostValue(UI_MSG_CHAR_HERO_DATA_ADD,
                     reinterpret_cast<uintptr_t>(&context->heroPool[index]));
}

// Checks everything before it changes anything: the agent id, that the agent is not active yet,
// and that the hero is in the pool. A refused message therefore leaves both tables as they were.
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    if (!CharCliAgentIdOk(agent, "HeroActivate"))
        return;
    if (ActiveOf(context, agent, &index)) {
        LogMsg(LOG_ERROR,
               "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already "
               "activated",
               int(hero), int(agent), int(inventoryId), int(aiMode));
        return;
    }
    // Looked up without an index, because index still holds the insertion place in activeHeroes.
    CharCliHeroData* pool = PoolOf(context, hero, nullptr);
    if (!pool) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d): hero not in the pool, dropped",
               int(hero), int(agent));
        return;
    }
    // Links the two tables: the pool record names the agent and the active record names the hero.
    // Deactivate sets this back to 0.
    pool->agent = agent;
    // The point starts at infinity, which no real position equals, until CommandMoveToPoint stores
    // one.
    context->activeHeroes.InsertAt(index,
                                   CharCliActiveHero{hero, agent, inventoryId, aiMode,
                                                     AgentPoint{INFINITY, INFINITY, 0, 0}, 0});
    CharCliPostValue(UI_MSG_CHAR_HERO_ACTIVATE,
                     reinterpret_cast<uintptr_t>(&context->activeHeroes[index]));
}

void HeroDeactivate(uint32_t agent) {
    if (CharCliContext* context = CharCliCtx())
        Deactivate(context, agent, true);
}

// Bit 0 of flags means disabled; the other bits are kept. The notice is posted even if the bit
// already had that value.
static void HeroFlag(uint32_t hero, bool disable) {
    CharCliContext* context = CharCliCtx();
    CharCliHeroData* pool = context ? PoolOf(context, hero, nullptr) : nullptr;
    if (!pool) {
        LogMsg(LOG_ERROR,
               disable ? "HeroDisable (hero %d): Hero not in hero pool"
                       : "HeroEnable (hero %d): Hero not in hero pool",
               int(hero));
        return;
    }
    if (disable)
        pool->flags |= 1;
    else
        pool->flags &= ~1u;
    CharCliPostValue(disable ? UI_MSG_CHAR_HERO_DISABLE : UI_MSG_CHAR_HERO_ENABLE,
                     reinterpret_cast<uintptr_t>(pool));
}

void HeroDisable(uint32_t hero) {
    HeroFlag(hero, true);
}

void HeroEnable(uint32_t hero) {
    HeroFlag(hero, false);
}

void HeroSetValue(uint32_t hero, uint32_t value) {
    CharCliContext* context = CharCliCtx();
    CharCliHeroData* pool = context ? PoolOf(context, hero, nullptr) : nullptr;
    if (!pool) {
        LogMsg(LOG_ERROR, "HeroSetValue (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    // CharCliHeroGetModelWords hands this value out as its second word.
    pool->value4 = value;
    CharCliPostValue(UI_MSG_CHAR_HERO_VALUE, reinterpret_cast<uintptr_t>(pool));
}

// The level is kept in the pool record, so it is still there after the hero is deactivated. An
// agent that is not an active hero is ignored without a log entry.
void CharCliHeroSetLevel(uint32_t agent, uint32_t level) {
    CharCliContext* context = CharCliCtx();
    const CharCliActiveHero* active = context ? ActiveOf(context, agent, nullptr) : nullptr;
    if (!active)
        return;
    if (CharCliHeroData* pool = PoolOf(context, active->hero, nullptr))
        pool->level = level;
}

void CommandMoveToPoint(uint32_t agent, const AgentPoint& point) {
    CharCliContext* context = CharCliCtx();
    CharCliActiveHero* active = context ? ActiveOf(context, agent, nullptr) : nullptr;
    if (!active) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated",
               int(agent), double(point.x), double(point.y));
        return;
    }
    active->point = point;
    // The caller's extra word is dropped, and the notice carries 0 for it as well.
    active->point.extra = 0;
    const UiMsgHeroMoveToPoint notice = {.agent = agent,
                                         .x = CharCliFloatWord(active->point.x),
                                         .y = CharCliFloatWord(active->point.y),
                                         .plane = active->point.plane,
                                         .extra = 0};
    SvcPostUiRecord(UI_MSG_CHAR_HERO_MOVE_TO_POINT, notice);
}

// One message serves heroes and pets, so both tables are tried and each match posts its own kind
// of notice. An agent in neither table is ignored silently.
void HeroPetSetAiMode(uint32_t agent, uint32_t aiMode) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (CharCliActiveHero* active = ActiveOf(context, agent, nullptr)) {
        active->aiMode = aiMode;
        CharCliPostValue(UI_MSG_CHAR_HERO_AI_MODE, reinterpret_cast<uintptr_t>(active));
    }
    if (CharCliPetData* pet = PetOf(context, agent, nullptr)) {
        pet->aiMode = aiMode;
        CharCliPost(UI_MSG_CHAR_PET_AI_MODE, {agent, aiMode});
    }
}

void HeroPetSetTarget(uint32_t agent, uint32_t target) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (CharCliActiveHero* active = ActiveOf(context, agent, nullptr)) {
        active->target = target;
        CharCliPostValue(UI_MSG_CHAR_HERO_TARGET, reinterpret_cast<uintptr_t>(active));
    }
    // Checked independently of the hero above; the pet notice carries plain values where the hero
    // notice carries the record's address.
    if (CharCliPetData* pet = PetOf(context, agent, nullptr)) {
        pet->target = target;
        CharCliPost(UI_MSG_CHAR_PET_TARGET, {agent, target});
    }
}

// Pets.

void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2,
            uint32_t aiMode) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    if (!CharCliAgentIdOk(agent, "PetAdd"))
        return;
    // Runs before the name is duplicated, so a refused pet allocates nothing.
    if (PetOf(context, agent, &index)) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", int(agent),
               int(aiMode));
        return;
    }
    // The record gets its own copy of the name, to be released through FreePet. The target starts
    // at 0.
    context->pets.InsertAt(
        index, CharCliPetData{agent, owner, CharCliTextDup(name), value1, value2, aiMode, 0});
    const UiMsgPetAdd added = {.agent = agent, .aiMode = aiMode};
    SvcPostUiRecord(UI_MSG_CHAR_PET_ADD, added);
}

void PetRemove(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    unsigned index = 0;
    CharCliPetData* pet = context ? PetOf(context, agent, &index) : nullptr;
    if (!pet) {
        LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", int(agent));
        return;
    }
    // Has to come before RemoveAt, after which pet would no longer address this record.
    FreePet(pet);
    context->pets.RemoveAt(index);
    CharCliPostValue(UI_MSG_CHAR_PET_REMOVE, agent);
}

void PetRename(uint32_t agent, const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    CharCliPetData* pet = context ? PetOf(context, agent, nullptr) : nullptr;
    if (!pet) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", int(agent));
        return;
    }
    // The old name goes first, so the name passed in must not be the pet's own stored text.
    CharCliTextFree(&pet->name);
    pet->name = CharCliTextDup(name);
    CharCliPostValue(UI_MSG_CHAR_PET_RENAME, agent);
}

// Meant for an agent that may be a hero, a pet or neither, and an agent that is neither leaves no
// log entry.
void CharCliHeroPetForget(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    Deactivate(context, agent, false);
    // PetRemove logs an unknown agent, hence the check first.
    if (PetOf(context, agent, nullptr))
        PetRemove(agent);
}

// False for an unknown pet as well as for a pet of another owner.
bool CharCliPetOwnedBy(uint32_t pet, uint32_t owner) {
    CharCliContext* context = CharCliCtx();
    const CharCliPetData* data = context ? PetOf(context, pet, nullptr) : nullptr;
    return data && data->owner == owner;
}

// Readers.

const CharCliHeroData* CharCliHeroGetData(uint32_t hero) {
    CharCliContext* context = CharCliCtx();
    return context ? PoolOf(context, hero, nullptr) : nullptr;
}

void CharCliHeroGetModelWords(const CharCliHeroData& record, uint32_t words[2]) {
    words[0] = record.value3;
    words[1] = record.value4;
}

const CharCliActiveHero* CharCliHeroFindByAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context ? ActiveOf(context, agent, nullptr) : nullptr;
}

// Counts activated heroes only; the whole pool is counted by CharCliHeroGetPoolCount.
uint32_t CharCliHeroGetCount() {
    CharCliContext* context = CharCliCtx();
    return context ? context->activeHeroes.Count() : 0;
}

uint32_t CharCliHeroGetPoolCount() {
    CharCliContext* context = CharCliCtx();
    return context ? context->heroPool.Count() : 0;
}

// Positions follow the order of agent ids and shift when a hero is activated or deactivated. Null
// past the end lets a caller count up until it stops.
const CharCliActiveHero* CharCliHeroEnum(uint32_t index) {
    CharCliContext* context = CharCliCtx();
    return context && index < context->activeHeroes.Count() ? &context->activeHeroes[index]
                                                            : nullptr;
}

// Here the order is that of the hero ids, so an index from CharCliHeroEnum does not fit.
const CharCliHeroData* CharCliHeroFindEntry(uint32_t index) {
    CharCliContext* context = CharCliCtx();
    return context && index < context->heroPool.Count() ? &context->heroPool[index] : nullptr;
}

const CharCliActiveHero* CharCliHeroGetRecord(uint32_t hero) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return nullptr;
    // The table is sorted by agent, so looking for a hero means going through all of it.
    for (const CharCliActiveHero& active : context->activeHeroes)
        if (active.hero == hero)
            return &active;
    return nullptr;
}

const CharCliPetData* CharCliPetGet(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context ? PetOf(context, agent, nullptr) : nullptr;
}

const CharCliPetData* CharCliPetEnum(uint32_t index) {
    CharCliContext* context = CharCliCtx();
    return context && index < context->pets.Count() ? &context->pets[index] : nullptr;
}

// Mercenaries: a hero that shows one of the account's characters.

namespace {

constexpr uint32_t MERCENARY_FIRST_ARMOUR_SLOT = 2;
constexpr uint32_t MERCENARY_BODY_COSTUME_SLOT = 7;
constexpr uint32_t MERCENARY_HAT_COSTUME_SLOT = 8;
constexpr uint32_t MERCENARY_SHOWS_BODY_COSTUME = 0x10; // bits of the stats visibility mask
constexpr uint32_t MERCENARY_SHOWS_HAT_COSTUME = 0x40;

// Packs both into one word with the variant in the upper half: file 0x1234 with variant 2 gives
// 0x00021234. The file id has to fit in 16 bits, or it would run into the variant.
uint32_t CharCliMercenaryPart(uint32_t fileId, uint32_t variant) {
    return variant << 16 | fileId;
}

// The five parts as the local player wears them: the armour of equipment slots 2 to 6, then a
// shown body costume over all but the head and a shown hat costume over the head. Without an
// inventory the appearance is left as it was.
void CharCliMercenaryDress(CharCliHeroData* pool) {
    CharCliWornItem worn;
    // Part i comes from slot 2 + i, so part 2, the head, is slot 4.
    for (uint32_t i = 0; i < 5; ++i) {
        if (!CharCliPeers().itemGetPlayerWorn(MERCENARY_FIRST_ARMOUR_SLOT + i, &worn))
            return;
        // An empty slot clears part and colour, so nothing from an earlier dressing remains.
        pool->parts[i] = worn.item ? CharCliMercenaryPart(worn.fileId, worn.variant) : 0;
        pool->colors[i] = worn.item ? worn.dye : 0;
    }
    // The costume tables count professions from 0, so profession 1 becomes 0. A stored 0 wraps to
    // the largest unsigned value and is refused below, with the armour already in place.
    const uint32_t profession = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()) - 1;
    if (profession >= COSTUME_PROFESSIONS) {
        LogMsg(LOG_ERROR, "HeroSetMercenary: no profession for the costumes (index %u)",
               unsigned(profession));
        return;
    }
    const uint32_t mask = CharCliGetStatsVisMask();
    // Costumes come after the armour because they overwrite it. The visibility bit is tested
    // first, so a hidden costume is not even looked up.
    if ((mask & MERCENARY_SHOWS_BODY_COSTUME) &&
        CharCliPeers().itemGetPlayerWorn(MERCENARY_BODY_COSTUME_SLOT, &worn) && worn.item) {
        // A set of 0 means the worn item belongs to no known costume, and the armour stays
        // visible.
        if (const uint32_t set = ConstCostumeFindBodySet(worn.fileId, 0)) {
            // Parts 0, 1, 3 and 4 take the set's slots 3, 1, 0 and 2.
            const uint32_t parts[4] = {0, 1, 3, 4}, slots[4] = {3, 1, 0, 2};
            for (uint32_t k = 0; k < 4; ++k) {
                pool->parts[parts[k]] = CharCliMercenaryPart(
                    ConstCostumeGetBodyPart(set, slots[k], profession), worn.variant);
                // The costume is a single item, so its one dye and variant go to all four parts.
                pool->colors[parts[k]] = worn.dye;
            }
        }
    }
    if ((mask & MERCENARY_SHOWS_HAT_COSTUME) &&
        CharCliPeers().itemGetPlayerWorn(MERCENARY_HAT_COSTUME_SLOT, &worn) && worn.item) {
        if (const uint32_t set = ConstCostumeFindHatSet(worn.fileId, 0)) {
            // Part 2 is the one the body costume leaves out, so the two costumes never overwrite
            // each other.
            pool->parts[2] =
                CharCliMercenaryPart(ConstCostumeGetHat(set, profession), worn.variant);
            pool->colors[2] = worn.dye;
        }
    }
}

} // namespace

void CharCliHeroSetMercenary(uint32_t hero, uint32_t mercenary) {
    CharCliContext* context = CharCliCtx();
    CharCliHeroData* pool = context ? PoolOf(context, hero, nullptr) : nullptr;
    if (!pool) {
        LogMsg(LOG_ERROR, "HeroSetMercenary (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    pool->mercenary = mercenary;
    // 0 ends the disguise: the appearance is cleared and nothing is read from the player.
    if (!mercenary) {
        for (uint32_t i = 0; i < 5; ++i)
            pool->parts[i] = pool->colors[i] = 0;
        return;
    }
    CharCliMercenaryDress(pool);
    const char16_t* name = CharCliPlayerGetCharName(CharCliOwnPlayerId());
    uint32_t i = 0;
    // Copies at most one character less than the array holds, so the terminator below has room and
    // longer names are cut. A null name skips the loop and leaves an empty string.
    for (; name && name[i] && i + 1 < std::size(pool->name); ++i)
        pool->name[i] = name[i];
    pool->name[i] = 0;
}

// Sets the same bit as HeroDisable, but posts no notice and does not log an unknown hero.
void CharCliHeroDisableLocally(uint32_t hero) {
    CharCliContext* context = CharCliCtx();
    if (CharCliHeroData* pool = context ? PoolOf(context, hero, nullptr) : nullptr)
        pool->flags |= 1;
}
