// Attribute state: the attribute levels and points of the agents the server reports, with the
// client's own raises and lowers applied on top until the server acknowledges them. Also the
// professions each agent has, which decide its attributes, and the agents' morale.
#include "base/rtl/log.h"
#include "game/char/chcli_local.h"
#include "const/const.h"

namespace {

// Points for the steps to levels 1 .. 12.
constexpr uint32_t ATTRIB_STEP_POINTS[12] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
// Must equal the number of entries in ATTRIB_STEP_POINTS, because both lookups below use it as the
// bound of their index.
constexpr uint32_t ATTRIB_MAX_LEVEL = 12;

// Null both when the client context is gone and when the agent has no state, so callers need one
// check only. The pointer leads into the sorted array and must not be kept across an insert or a
// removal there.
CharCliAttribState* StateOf(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context ? CharCliSortedFind(context->attribStates, agent, &CharCliAttribState::agent,
                                       nullptr)
                   : nullptr;
}

// A server message naming an agent without a state is dropped with one line.
CharCliAttribState* StateOrLog(uint32_t agent, const char* what) {
    CharCliAttribState* state = StateOf(agent);
    if (!state)
        LogMsg(LOG_ERROR, "%s: agent %u has no attribute state, dropped", what, unsigned(agent));
    return state;
}

// Ids from server messages index fixed arrays, so they pass through here first. A bad id costs one
// log line and only that attribute is skipped.
bool AttribValid(uint32_t attrib, const char* what, uint32_t agent) {
    if (attrib < CHAR_ATTRIBS)
        return true;
    LogMsg(LOG_ERROR, "%s: attribute %u of agent %u out of range, ignored", what, unsigned(attrib),
           unsigned(agent));
    return false;
}

const CharCliProfession* ProfessionOf(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context
               ? CharCliSortedFind(context->professions, agent, &CharCliProfession::agent, nullptr)
               : nullptr;
}

// Passing 0 matches an agent whose secondary profession is 0, which is why AttribAllowed rules 0
// out before it asks.
bool Has(const CharCliProfession* p, uint32_t profession) {
    return p && (p->primary == profession || p->secondary == profession);
}

// An attribute is open to an agent when it belongs to one of the agent's professions, except that
// a primary attribute needs its profession to be the primary one. With primary 1 and secondary 2,
// an ordinary attribute of profession 2 is allowed and the primary attribute of profession 2 is
// not.
bool AttribAllowed(uint32_t agent, uint32_t attrib) {
    const uint32_t profession = ConstAttribGetProfession(attrib);
    if (!profession || profession >= CHAR_PROFESSIONS)
        return false;
    const CharCliProfession* p = ProfessionOf(agent);
    if (!Has(p, profession))
        return false;
    return p->primary == profession || !ConstAttribIsPrimary(attrib);
}

// Must run after every change of baseValue: CharCliAttribRaise and CharCliAttribLower take their
// point deltas from these two fields without working them out again. At level 3 the refund is 3
// and the next step costs 4.
void UpdateCosts(uint32_t agent, CharCliAttribEntry* entry) {
    entry->refund = CharCliAttribPointsOfLevel(entry->baseValue);
    entry->nextCost = CharCliAttribPointsOfNext(entry->baseValue);
    // Overrides the table's price, so an attribute outside the agent's professions can be lowered
    // but not raised.
    if (!AttribAllowed(agent, entry->attrib))
        entry->nextCost = -1;
}

// The notice carries the address of the entry itself, not a copy of its values.
void PostEntry(uint32_t agent, const CharCliAttribEntry* entry) {
    const UiMsgAttribEntryChanged notice = {agent, entry};
    SvcPostUiRecord(UI_MSG_CHAR_ATTRIB_ENTRY, notice);
}

void PostPoints(const CharCliAttribState* state) {
    const UiMsgAttribChanged notice = {state->agent, state->pointsAvail};
    SvcPostUiRecord(UI_MSG_CHAR_ATTRIB_CHANGED, notice);
}

// Clamps the modifier against the entry and the points, then applies it.
void ApplyMod(CharCliAttribState* state, CharCliAttribMod* mod) {
    CharCliAttribEntry* entry = &state->attrib[mod->attrib];
    // The sum is taken in 64 bits because an unsigned level plus a negative delta would wrap
    // instead of going below zero. The clamped delta is written back into the modifier, so that
    // UndoMod later takes off exactly what was applied.
    if (mod->deltaLevel < 0 && int64_t(entry->baseValue) + mod->deltaLevel < 0)
        mod->deltaLevel = -int32_t(entry->baseValue);
    if (mod->deltaPoints < 0 && int64_t(state->pointsAvail) + mod->deltaPoints < 0)
        mod->deltaPoints = -int32_t(state->pointsAvail);
    // Adding a negative delta as unsigned relies on wrap-around: 5 + uint32_t(-1) gives 4.
    entry->baseValue += uint32_t(mod->deltaLevel);
    entry->value += uint32_t(mod->deltaLevel);
    state->pointsAvail += uint32_t(mod->deltaPoints);
    PostPoints(state);
}

// Subtracts a signed delta and stops at zero. A negative delta adds: FloorSub(1, -1) is 2, while
// FloorSub(0, 1) stays 0.
uint32_t FloorSub(uint32_t v, int32_t d) {
    const int64_t r = int64_t(v) - d;
    return r < 0 ? 0 : uint32_t(r);
}

// Takes a modifier off again, levels and points alike. Refund and next cost are not touched here.
void UndoMod(CharCliAttribState* state, const CharCliAttribMod& mod) {
    CharCliAttribEntry* entry = &state->attrib[mod.attrib];
    entry->baseValue = FloorSub(entry->baseValue, mod.deltaLevel);
    entry->value = FloorSub(entry->value, mod.deltaLevel);
    state->pointsAvail = FloorSub(state->pointsAvail, mod.deltaPoints);
    PostPoints(state);
}

// Stores what the server reported and replays the pending modifiers of this attribute over it,
// oldest first. A report of 3 with one raise pending shows 4. Points are not touched: those of the
// pending modifiers are already counted in pointsAvail.
void SetEntry(CharCliAttribState* state, uint32_t attrib, uint32_t base, uint32_t value) {
    CharCliAttribEntry* entry = &state->attrib[attrib];
    *entry = CharCliAttribEntry{attrib, base, value, 0, 0};
    for (CharCliAttribMod& mod : state->mods) {
        if (mod.attrib != attrib)
            continue;
        // A pending lower may no longer fit the new level. With a reported level of 0 its delta of
        // -1 becomes 0, and undoing it later will then not add a level that was never taken.
        if (mod.deltaLevel < 0 && int64_t(entry->baseValue) + mod.deltaLevel < 0)
            mod.deltaLevel = -int32_t(entry->baseValue);
        entry->baseValue += uint32_t(mod.deltaLevel);
        entry->value += uint32_t(mod.deltaLevel);
    }
    // Comes last because the costs depend on the level with the pending modifiers included.
    UpdateCosts(state->agent, entry);
}

// The list is kept in ascending order, so the scan can stop at the first id that is not smaller.
// That position is also where a missing id has to be inserted, and it is handed out through index
// even when the answer is false.
bool InList(const CharCliAttribState* state, uint32_t attrib, unsigned* index) {
    unsigned i = 0;
    while (i < state->list.Count() && state->list[i] < attrib)
        ++i;
    if (index)
        *index = i;
    return i < state->list.Count() && state->list[i] == attrib;
}

void AddToList(CharCliAttribState* state, uint32_t attrib) {
    unsigned index = 0;
    if (!InList(state, attrib, &index))
        state->list.InsertAt(index, attrib);
}

// Brings the list in line with the agent's professions in two passes: first it drops attributes
// that are no longer allowed and hold no levels, then it adds those the professions offer and the
// list lacks. Running it again without a change in between does nothing.
void Validate(CharCliAttribState* state) {
    const uint32_t agent = state->agent;
    // Runs from the end because RemoveAt shifts the later elements down, which would make a
    // forward loop skip one.
    for (unsigned i = state->list.Count(); i-- > 0;) {
        const uint32_t attrib = state->list[i];
        if (AttribAllowed(agent, attrib))
            continue;
        // An attribute that still has levels stays listed even when its profession is gone, so it
        // can still be lowered.
        const CharCliAttribEntry& entry = state->attrib[attrib];
        if (entry.baseValue || entry.value)
            continue;
        state->list.RemoveAt(i);
        const UiMsgAttribRemoved notice = {agent, attrib};
        SvcPostUiRecord(UI_MSG_CHAR_ATTRIB_REMOVED, notice);
    }
    const CharCliProfession* p = ProfessionOf(agent);
    if (!p)
        return;
    // Either slot may be 0 for no profession. If both name the same one, the second round finds
    // its attributes listed already.
    for (const uint32_t profession : {p->primary, p->secondary}) {
        if (!profession || profession >= CHAR_PROFESSIONS)
            continue;
        uint32_t cursor = 0;
        // The guard bounds the walk to CHAR_ATTRIBS steps, even if the enumeration never reports
        // its end through an id out of range.
        for (uint32_t guard = 0; guard < CHAR_ATTRIBS; ++guard) {
            const uint32_t attrib = ConstAttribNextOfProfession(profession, &cursor);
            if (attrib >= CHAR_ATTRIBS)
                break;
            if (profession != p->primary && ConstAttribIsPrimary(attrib))
                continue;
            if (InList(state, attrib, nullptr))
                continue;
            AddToList(state, attrib);
            // The server reported nothing for this attribute, so it starts from zero, with pending
            // modifiers still applied by SetEntry.
            SetEntry(state, attrib, 0, 0);
            PostEntry(agent, &state->attrib[attrib]);
        }
    }
}

// Numbers returned by an acknowledgement are handed out again, the latest returned first. A new
// one is made only when none is free, so two pending modifiers never share a number.
uint32_t TakeSequence(CharCliAttribState* state) {
    if (state->freeSequences.Count())
        return state->freeSequences.Pop();
    return state->nextSequence++;
}

// Runs the destructor in place. The slot holds no live object afterwards, so the caller has to
// drop it from the array at once.
void FreeState(CharCliAttribState* state) {
    state->~CharCliAttribState();
}

} // namespace

// Points given back for leaving this level, which is the price of the step that led to it: level 8
// gives 9. Level 0 and levels above the maximum give 0.
uint32_t CharCliAttribPointsOfLevel(uint32_t level) {
    return level && level <= ATTRIB_MAX_LEVEL ? ATTRIB_STEP_POINTS[level - 1] : 0;
}

// Price of the step up from this level: 11 from level 8, and -1 from level 12 because there is no
// further step.
int32_t CharCliAttribPointsOfNext(uint32_t level) {
    return level < ATTRIB_MAX_LEVEL ? int32_t(ATTRIB_STEP_POINTS[level]) : -1;
}

// The states own arrays and are destroyed one by one before the count drops. Professions and
// morale are plain records and are just discarded.
void CharCliAttribStateReset(CharCliContext* context) {
    for (CharCliAttribState& state : context->attribStates)
        FreeState(&state);
    context->attribStates.SetCount(0);
    context->professions.SetCount(0);
    context->morale.SetCount(0);
}

// An agent without a state is ignored silently. Its profession and morale entries are kept.
void CharCliAttribRemoveAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    unsigned index = 0;
    if (!context)
        return;
    if (CharCliAttribState* state =
            CharCliSortedFind(context->attribStates, agent, &CharCliAttribState::agent, &index)) {
        // Freed before RemoveAt, since after the removal the pointer would address the following
        // element.
        FreeState(state);
        context->attribStates.RemoveAt(index);
    }
}

// Client side.

const CharCliAttribEntry* CharCliAttribGet(uint32_t agent, uint32_t attrib) {
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    // The result shows levels with the pending modifiers included, and points into the live state.
    const CharCliAttribState* state = StateOf(agent);
    return state ? &state->attrib[attrib] : nullptr;
}

uint32_t CharCliAttribGetPointsAvail(uint32_t agent) {
    const CharCliAttribState* state = StateOf(agent);
    return state ? state->pointsAvail : 0;
}

uint32_t CharCliAttribGetPointsTotal(uint32_t agent) {
    const CharCliAttribState* state = StateOf(agent);
    return state ? state->pointsTotal : 0;
}

// Enumerates the listed attributes in ascending order. The caller starts with *index at 0 and
// calls until CHAR_ATTRIBS comes back; the index moves on only when an id is returned.
uint32_t CharCliAttribFind(uint32_t agent, uint32_t* index) {
    const CharCliAttribState* state = StateOf(agent);
    if (!state || *index >= state->list.Count())
        return CHAR_ATTRIBS;
    return state->list[(*index)++];
}

// Applies the raise at once and tells the server afterwards. The modifier stays in state->mods
// until it is acknowledged or CharCliAttribSetAll clears it.
void CharCliAttribRaise(uint32_t agent, uint32_t attrib) {
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharCliAttribState* state = StateOf(agent);
    if (!state)
        return;
    CharCliAttribEntry* entry = &state->attrib[attrib];
    // A cost of -1 means the top level or an attribute the agent may not raise. It has to be ruled
    // out before the cast to unsigned.
    if (entry->nextCost <= 0 || state->pointsAvail < uint32_t(entry->nextCost))
        return;
    CharCliAttribMod mod{TakeSequence(state), attrib, 1, -entry->nextCost};
    state->mods.Add(mod);
    // Works on the stored modifier rather than the local one, because ApplyMod may clamp it and
    // the clamped values are needed for the undo.
    ApplyMod(state, state->mods.Top());
    UpdateCosts(agent, entry);
    PostEntry(agent, entry);
    CharCliSend({0x10, agent, mod.sequence, attrib});
}

void CharCliAttribLower(uint32_t agent, uint32_t attrib) {
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharCliAttribState* state = StateOf(agent);
    if (!state)
        return;
    CharCliAttribEntry* entry = &state->attrib[attrib];
    if (!entry->baseValue)
        return;
    // The refund is read before ApplyMod lowers the level, so leaving level 2 gives back 2 points
    // and not the 1 of the new level.
    CharCliAttribMod mod{TakeSequence(state), attrib, -1, int32_t(entry->refund)};
    state->mods.Add(mod);
    ApplyMod(state, state->mods.Top());
    UpdateCosts(agent, entry);
    PostEntry(agent, entry);
    CharCliSend({0x0e, agent, mod.sequence, attrib});
}

void CharCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attribs,
                          const uint32_t* values) {
    if (!StateOf(agent))
        return;
    // At most 16 pairs are sent. The two arrays travel as addresses, each preceded by its own
    // count, so both need that many elements.
    if (count > 16)
        count = 16;
    CharCliSend({0x11, agent, count, reinterpret_cast<uintptr_t>(attribs), count,
                 reinterpret_cast<uintptr_t>(values)});
}

// Server side.

void CharCliAttribOnModAck(uint32_t agent, uint32_t sequence) {
    CharCliAttribState* state = StateOf(agent);
    if (!state)
        return;
    // Acknowledgements must come in the order the modifiers were made. One that does not match the
    // oldest changes nothing, neither the levels nor the free sequence numbers.
    if (!state->mods.Count() || state->mods[0].sequence != sequence) {
        LogMsg(LOG_ERROR, "Attribute acknowledgement %u of agent %u is not the oldest, dropped",
               unsigned(sequence), unsigned(agent));
        return;
    }
    const CharCliAttribMod mod = state->mods[0];
    // The client's share is taken off again, leaving the server's value plus whatever is still
    // pending.
    UndoMod(state, mod);
    state->mods.RemoveAt(0);
    state->freeSequences.Add(mod.sequence);
}

void CharCliAttribCreateState(uint32_t agent, uint32_t points, uint32_t total) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    if (!CharCliAgentIdOk(agent, "CharCliAttribCreateState"))
        return;
    // The failed search also leaves in index the place where the new state keeps the array sorted
    // by agent.
    if (CharCliSortedFind(context->attribStates, agent, &CharCliAttribState::agent, &index)) {
        LogMsg(LOG_ERROR, "Attribute state of agent %u exists already, dropped", unsigned(agent));
        return;
    }
    CharCliAttribState fresh;
    fresh.agent = agent;
    fresh.pointsAvail = points;
    fresh.pointsTotal = total;
    // Its arrays are empty: the copy left behind owns nothing.
    context->attribStates.InsertAt(index, fresh);
}

void CharCliAttribSetPointsAvail(uint32_t agent, uint32_t points) {
    CharCliAttribState* state = StateOrLog(agent, "CharCliAttribSetPointsAvail");
    if (!state)
        return;
    state->pointsAvail = points;
    // Pending costs and refunds are replayed over the new amount in order, as SetEntry does for
    // levels. With 0 points reported and a raise of cost 1 pending, the delta is cut to 0 and
    // undoing it gives nothing back.
    for (CharCliAttribMod& mod : state->mods) {
        if (mod.deltaPoints < 0 && int64_t(state->pointsAvail) + mod.deltaPoints < 0)
            mod.deltaPoints = -int32_t(state->pointsAvail);
        state->pointsAvail += uint32_t(mod.deltaPoints);
    }
    const UiMsgAttribChanged notice = {agent, points};
    SvcPostUiRecord(UI_MSG_CHAR_ATTRIB_CHANGED, notice);
}

void CharCliAttribSetPointsTotal(uint32_t agent, uint32_t value) {
    CharCliAttribState* state = StateOrLog(agent, "CharCliAttribSetPointsTotal");
    if (!state)
        return;
    state->pointsTotal = value;
    const UiMsgAttribChanged notice = {agent, value};
    SvcPostUiRecord(UI_MSG_CHAR_ATTRIB_POINTS_TOTAL, notice);
}

void CharCliAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attribs,
                         const uint32_t* bases, const uint32_t* values) {
    CharCliAttribState* state = StateOrLog(agent, "CharCliAttribSetAll");
    if (!state)
        return;
    // A full report replaces all pending changes. The undo matters for the points, since the
    // levels are wiped right after it, and the sequence numbers become free for reuse.
    for (const CharCliAttribMod& mod : state->mods) {
        state->freeSequences.Add(mod.sequence);
        UndoMod(state, mod);
    }
    state->mods.SetCount(0);
    for (CharCliAttribEntry& entry : state->attrib)
        entry = CharCliAttribEntry{};
    state->list.SetCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!AttribValid(attribs[i], "CharCliAttribSetAll", agent))
            continue;
        AddToList(state, attribs[i]);
        SetEntry(state, attribs[i], bases[i], values[i]);
        PostEntry(agent, &state->attrib[attribs[i]]);
    }
    // Runs once after the whole report is in, so that entries with levels are not mistaken for
    // missing ones.
    Validate(state);
}

void CharCliAttribSetOne(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value) {
    CharCliAttribState* state = StateOrLog(agent, "CharCliAttribSetOne");
    if (!state || !AttribValid(attrib, "CharCliAttribSetOne", agent))
        return;
    AddToList(state, attrib);
    SetEntry(state, attrib, base, value);
    PostEntry(agent, &state->attrib[attrib]);
    Validate(state);
}

// For use after the professions changed, because CharCliProfessionSet itself leaves the attribute
// list alone.
void CharCliAttribRevalidate(uint32_t agent) {
    if (CharCliAttribState* state = StateOf(agent))
        Validate(state);
}

// Professions and morale.

void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    CharCliProfession* p =
        CharCliSortedFind(context->professions, agent, &CharCliProfession::agent, &index);
    if (!p) {
        // The id is checked only when an entry has to be created; an agent already listed passed
        // the check then.
        if (!CharCliAgentIdOk(agent, "CharCliProfessionSet"))
            return;
        context->professions.InsertAt(index, CharCliProfession{agent, 0, 0, 0, 0});
        p = &context->professions[index];
    }
    // secondaryBits is not written here, so bits received earlier survive a change of profession.
    p->primary = primary;
    p->secondary = secondary;
    p->pvp = pvp ? 1 : 0;
    const UiMsgProfessionsSet notice = {agent, primary, secondary};
    SvcPostUiRecord(UI_MSG_CHAR_PROFESSIONS, notice);
}

void CharCliOnProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
    CharCliContext* context = CharCliCtx();
    CharCliProfession* p =
        context ? CharCliSortedFind(context->professions, agent, &CharCliProfession::agent, nullptr)
                : nullptr;
    // The bits never create an entry: the professions have to be known first.
    if (!p) {
        LogMsg(LOG_ERROR,
               "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort "
               "array",
               int(agent), int(bits));
        return;
    }
    p->secondaryBits = bits;
    const UiMsgProfessionSecondaryBits notice = {agent, bits};
    SvcPostUiRecord(UI_MSG_CHAR_PROFESSION_BITS, notice);
}

void CharCliProfessionRemoveAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    unsigned index = 0;
    if (context &&
        CharCliSortedFind(context->professions, agent, &CharCliProfession::agent, &index))
        context->professions.RemoveAt(index);
}

// CHAR_PROFESSIONS stands for an agent without an entry, which keeps it apart from a stored 0.
uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->secondary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetProfessionBits(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->secondaryBits : 0;
}

bool CharCliProfessionHas(uint32_t agent, uint32_t profession) {
    return Has(ProfessionOf(agent), profession);
}

void CharCliMoraleSet(uint32_t agent, uint32_t value) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    if (CharCliMorale* m = CharCliSortedFind(context->morale, agent, &CharCliMorale::agent, &index))
        m->value = value;
    else if (!CharCliAgentIdOk(agent, "CharCliMoraleSet"))
        return;
    else
        context->morale.InsertAt(index, CharCliMorale{agent, value});
    CharCliPost(UI_MSG_CHAR_MORALE, {agent, value});
}

// Gives 0 for an agent without an entry as well, so a stored 0 cannot be told from an unknown
// agent.
uint32_t CharCliMoraleFind(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    const CharCliMorale* m =
        context ? CharCliSortedFind(context->morale, agent, &CharCliMorale::agent, nullptr)
                : nullptr;
    return m ? m->value : 0;
}
