// Agent entries, agent values and pools: the stream of small per-agent messages turned into
// table updates, agent-view calls and character-object calls.
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "game/char/chcli_local.h"
#include "game/char/chclipeer.h"
#include "game/char/chcliview.h"
#include "const/constchar.h"
#include "const/consttext.h"

namespace {

// Server equipment slot -> composite (visual) slot, and back.
constexpr uint32_t EQUIP_TO_VISUAL[CHAR_EQUIP_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
// The exact inverse of EQUIP_TO_VISUAL: equipment slot 3 maps to visual 5, and visual 5 maps back
// to 3. A change to one table needs the matching change in the other, or CharCliAgentGetProp would
// read another slot than the one announced to the view.
constexpr uint32_t VISUAL_TO_EQUIP[CHAR_EQUIP_SLOTS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};

// Kinds run from 0 to 66. CharCliOnAgentValue applies this bound to the view dispatch; the
// character object is handed higher kinds as well.
constexpr uint32_t AGENT_VALUE_KINDS = 67;

uint32_t AgentNow() {
    return AgentGetTime();
}

// The aura of the costume an item in a costume slot (7 body, 8 hat) wears, none otherwise.
uint32_t CharCostumeAura(uint32_t slot, uint32_t item) {
    constexpr uint32_t BODY_SLOT = 7, HAT_SLOT = 8;
    if (slot != BODY_SLOT && slot != HAT_SLOT)
        return COSTUME_AURA_NONE;
    const uint32_t fileId = CharCliPeers().itemGetFileId(item);
    if (!fileId)
        return COSTUME_AURA_NONE;
    const uint32_t set = slot == BODY_SLOT ? ConstCostumeFindBodySet(fileId, 0)
                                           : ConstCostumeFindHatSet(fileId, 0);
    if (!set)
        return COSTUME_AURA_NONE;
    return slot == BODY_SLOT ? ConstCostumeGetBodyAura(set) : ConstCostumeGetHatAura(set);
}

bool ItemIsBundle(uint32_t item) {
    uint32_t type = 0;
    return item && CharCliPeers().itemGetType(item, &type) && type == CHAR_ITEM_TYPE_BUNDLE;
}

// The pool-flag rule: a dead agent's maximum changes without moving its value.
bool PoolShift(const CharCliPoolRecord* record) {
    return !(record->flags & CHAR_STATUS_DEAD);
}

// Uses up the words that kinds 23 to 27 left in staging[0] to staging[4] and queues one action for
// them. The first nonzero word in the order 3, 4, 2 picks the action; with none of these set,
// words 1 and 0 go out together as action 5. If kind 26 brought 40 and kind 22 then brings 9, the
// call is queueAction(7, agent, 9, 40, 0).
void StagedAction(CharCliContext* context, uint32_t agent, uint32_t value) {
    const CharCliViewProcs& views = CharCliViews();
    uint32_t* w = context->staging; // kinds 23 .. 27
    if (w[3])
        views.queueAction(7, agent, value, w[3], 0);
    else if (w[4])
        views.queueAction(8, agent, value, w[4], 0);
    else if (w[2])
        views.queueAction(6, agent, value, w[2], 0);
    else
        views.queueAction(5, agent, value, w[1], w[0]);
    // All five words are cleared, including those the chosen action did not carry, so a leftover
    // cannot pick the next action. The staging words belong to the context and not to an agent:
    // they apply to whichever agent the next kind 22 or 28 names.
    for (uint32_t& word : context->staging)
        word = 0;
}

void AgentValueView(CharCliContext* context, uint32_t kind, uint32_t agent, uint32_t source,
                    uint32_t v) {
    const CharCliViewProcs& views = CharCliViews();
    switch (kind) {
    case 0:
        if (CharCliGrowAgents(context, agent, "Agent value 0")) {
            context->agents[agent].compositeBase = v;
            views.updateComposite(agent);
        }
        break;
    case 1:
    case 2:
    case 3:
        views.queueAction(kind - 1, agent, 0, 0, 0);
        break;
    case 4:
        views.queueAction(3, agent, source, 0, 0);
        break;
    case 6:
    case 7:
        views.queueEffect(0, agent, v, kind == 6 ? 1 : 0);
        break;
    case 9:
        views.queueEffect(1, agent, 0, 0);
        break;
    case 11:
        views.setCharData(CHAR_VIEW_DATA_VALUE, agent, v);
        break;
    case 12:
        views.setCharData(CHAR_VIEW_DATA_CLEAR_LINKS, agent, 0);
        break;
    case 13:
        views.queueAction(15, agent, 0, 0, 0);
        break;
    case 14:
    case 15:
        // For these two kinds source is a part index and not an agent. It is checked first because
        // it indexes the parts and colors arrays directly.
        if (source >= CHAR_COMPOSITE_PARTS) {
            LogMsg(LOG_ERROR, "Agent value %u: composite part %u of agent %u out of range, dropped",
                   unsigned(kind), unsigned(source), unsigned(agent));
            break;
        }
        if (CharCliGrowAgents(context, agent, "Agent composite part")) {
            CharCliAgentEntry* entry = &context->agents[agent];
            (kind == 14 ? entry->parts : entry->colors)[source] = v;
            views.updateComposite(agent);
        }
        break;
    case 19:
        views.setCharData(CHAR_VIEW_DATA_MARK_CHANGED, agent, 0);
        break;
    case 20:
        views.queueEffect(9, agent, source, v);
        break;
    case 21:
        views.queueEffect(9, agent, agent, v);
        break;
    case 22:
        StagedAction(context, agent, v);
        break;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        // Kind 23 fills word 0 and kind 27 word 4. Nothing reaches the view yet: the words wait
        // for kind 22 or 28, so these messages have to come first.
        context->staging[kind - 23] = v;
        break;
    case 28:
        // Queues action 5 directly, without the word priority of StagedAction, and adds bit 0x10
        // to word 0: a staged 3 goes out as 0x13. Words 2 to 4 are ignored, yet cleared with the
        // rest.
        views.queueAction(5, agent, v, context->staging[1], context->staging[0] | 0x10);
        for (uint32_t& word : context->staging)
            word = 0;
        break;
    case 29:
        views.setCharData(CHAR_VIEW_DATA_GLOW, agent, v);
        break;
    case 30:
        views.setCharData(CHAR_VIEW_DATA_WORD0, agent, v);
        break;
    case 31:
        views.setCharData(CHAR_VIEW_DATA_WORD0_AND_PLAY, agent, v);
        break;
    case 32:
        views.setBarRate(agent, 1, 0.0f);
        views.setBarValue(agent, 1, 1.0f);
        break;
    case 35:
        views.queueEffectFloat(19, agent, 0.4f);
        break;
    case 36:
    case 37:
        if (CharCliGrowAgents(context, agent, "Agent level")) {
            // Kind 37 differs from 36 in that it also hands the level to the hero data and passes
            // true to the view. A stored 0 makes CharCliAgentGetLevel fall back to the class
            // default.
            context->agents[agent].level = v;
            if (kind == 37)
                CharCliHeroSetLevel(agent, v);
            views.setLevel(agent, v, kind == 37);
        }
        break;
    case 38:
        views.queueEffect(7, agent, source, v);
        break;
    case 39:
        views.queueAction(13, agent, v, 0, 0);
        break;
    case 41:
    case 42:
        views.setBarFlagValue(agent, kind == 41 ? 0 : 1, v);
        break;
    case 46:
        views.queueAction(17, agent, 0, 0, 0);
        break;
    case 47:
        views.queueAction(18, agent, 0, 0, 0);
        break;
    case 49:
        views.queueAction(19, agent, 0, 0, 0);
        break;
    case 48: {
        SvcPostUiRecord(UI_MSG_CHAR_SKILL_MONITOR, UiMsgAgentSkillUse{.agent = agent, .skill = v});
        break;
    }
    case 50:
        views.queueAction(21, agent, source, v, 0);
        break;
    case 54:
        views.queueEffect(13, agent, 0, v);
        break;
    case 58:
        views.queueAction(22, agent, 0, 0, 0);
        break;
    case 59:
        views.queueAction(23, agent, 0, 0, 0);
        break;
    case 60:
        views.queueAction(25, agent, source, v, 0);
        break;
    case 65:
        views.setCharData(CHAR_VIEW_DATA_BYTE5, agent, v);
        break;
    case 66:
        views.setCharData(CHAR_VIEW_DATA_BYTE7, agent, v);
        break;
    default:
        break;
    }
}

} // namespace

// Applies one integer value in a fixed order: pools, then the character object, then the words
// kept in the context, then the view. An early return drops the message for the stages after it.
// With CHAR_CLIENT_FLAG_SYNTH set, the first three stages still run and the view dispatch is
// skipped.
void CharCliOnAgentValue(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // The record is fetched even for kinds that touch no pool. It doubles as the id check: an
    // agent past the limit gets null, and the message ends here before anything has changed.
    CharCliPoolRecord* record = CharCliPoolRecordGet(context, agent);
    if (!record)
        return;
    const uint32_t now = AgentNow();
    if (kind == 32) {
        CharPoolSetFraction(&record->pools[CHAR_POOL_C], now, 1.0f);
        CharPoolSetRate(&record->pools[CHAR_POOL_C], now, 0.0f);
    } else if (kind == 41 || kind == 42) {
        // A zero maximum is refused as a whole, so the character object and the bars do not learn
        // of it either. The float kinds scale by the maximum, and zero would turn their amounts
        // into zero.
        if (!value) {
            LogMsg(LOG_ERROR, "Agent value %u: zero maximum for agent %u, dropped", unsigned(kind),
                   unsigned(agent));
            return;
        }
        const bool shift = PoolShift(record);
        if (kind == 41) {
            CharPoolSetMax(&record->pools[CHAR_POOL_A], now, value, shift);
            CharPoolSetMax(&record->pools[CHAR_POOL_B], now, value, shift);
        } else {
            CharPoolSetMax(&record->pools[CHAR_POOL_C], now, value, shift);
        }
    }
    CharClient::CChar* character = CharCliCharFind(agent);
    if (character) {
        character->OnAgentValue(kind, source, value);
        // For kinds 4, 50 and 60 the source is an agent to turn towards. Source 0 leaves the
        // facing as it is.
        if ((kind == 4 || kind == 50 || kind == 60) && source)
            CharCliFaceAgent(character, source);
    }
    // Kind 10 carries an extra word for a later float value. CharCliOnAgentFloatValue passes it to
    // the view with kinds 16 to 18, 55 and 56 and then clears it, so the kind 10 message has to
    // arrive ahead of its float partner.
    if (kind == 10)
        context->pendingFloatSource = value;
    else if (kind == 64)
        context->charCreateAgent = agent;
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || kind >= AGENT_VALUE_KINDS)
        return;
    AgentValueView(context, kind, agent, source, value);
}

// Handles the float kinds in two switches: the first changes the pools, the second informs the
// view, and the character object gets the raw value between them. A kind may stand in one switch
// alone: 17, 18, 53, 56, 61 and 63 reach the view and change no pool.
void CharCliOnAgentFloatValue(uint32_t kind, uint32_t agent, uint32_t source, float v) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // +infinity is meaningful only as the cast time of no skill (kind 61); elsewhere an
    // infinity would leave a pool or a bar no number.
    if (std::isnan(v) || (std::isinf(v) && !(kind == 61 && v > 0))) {
        LogMsg(LOG_ERROR, "Float agent value %u: not a number or infinite for agent %u, dropped",
               unsigned(kind), unsigned(agent));
        return;
    }
    CharCliPoolRecord* record = CharCliPoolRecordGet(context, agent);
    if (!record)
        return;
    const uint32_t now = AgentNow();
    CharPool* a = &record->pools[CHAR_POOL_A];
    CharPool* b = &record->pools[CHAR_POOL_B];
    CharPool* c = &record->pools[CHAR_POOL_C];
    if ((kind == 33 || kind == 34) && v > 1.0f) {
        LogMsg(LOG_ERROR, "Float agent value %u: fraction %g above 1 for agent %u, dropped",
               unsigned(kind), double(v), unsigned(agent));
        return;
    }
    switch (kind) {
    case 16:
    case 55:
        // v is a share of the maximum: with a maximum of 80 and v of -0.25 the amount is -20. The
        // base is the value read at now, since a pool with a rate changes over time.
        CharPoolAddValue(c, now, CharPoolGetValue(c, now), v * c->max, true);
        break;
    case 33:
        CharPoolSetFraction(a, now, v);
        break;
    case 34:
        CharPoolSetFraction(c, now, v);
        break;
    case 43:
        // The rate comes as a share of the maximum too: 0.02 on a maximum of 500 becomes 10. The
        // bar call further down gets the unscaled 0.02.
        CharPoolSetRate(a, now, v * a->max);
        break;
    case 44:
        CharPoolSetRate(c, now, v * c->max);
        break;
    case 52:
    case 62: {
        // The change starts from the lower of the two values. With A at 300, B at 250, a maximum
        // of 400 and v of 0.1, the base is 250 and the amount 40; B itself is not written.
        const float va = CharPoolGetValue(a, now);
        const float vb = CharPoolGetValue(b, now);
        CharPoolAddValue(a, now, va < vb ? va : vb, v * a->max, true);
        break;
    }
    default:
        break;
    }
    if (CharClient::CChar* character = CharCliCharFind(agent))
        character->OnAgentFloatValue(kind, v);
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    const CharCliViewProcs& views = CharCliViews();
    switch (kind) {
    case 16:
    case 17:
    case 18:
        // Kinds 16, 17 and 18 share one call and are told apart by 0, 1 and 2. The word left by
        // kind 10 goes along and is then cleared, so the next float does not inherit it.
        views.setFloatStat(agent, source, v, context->pendingFloatSource, kind - 16);
        context->pendingFloatSource = 0;
        break;
    case 33:
    case 34:
        views.setBarValue(agent, kind - 33, v);
        break;
    case 43:
    case 44:
        views.setBarRate(agent, kind - 43, v);
        break;
    case 52:
    case 53:
        views.setBarTarget(agent, source, 0, v, 0, kind - 52);
        break;
    case 55:
    case 56:
        views.setBarTarget(agent, source, 1, v, context->pendingFloatSource, kind - 55);
        context->pendingFloatSource = 0;
        break;
    case 61:
        views.queueActionFloat(24, agent, v);
        break;
    case 62:
        views.setEnergy(agent, 0, v);
        break;
    case 63:
        views.queueEffectFloat(19, agent, v);
        break;
    default:
        break;
    }
}

void CharCliOnAgentPoolScale(uint32_t agent, float a, float b) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliPoolRecord* record = CharCliPoolRecordGet(context, agent);
    if (!record)
        return;
    const uint32_t now = AgentNow();
    CharPool* pool = &record->pools[CHAR_POOL_B];
    CharPoolSetValue(pool, now, a * pool->max);
    CharPoolSetRate(pool, now, b * pool->max);
    CharCliViews().setBarRange(agent, 0, a, b);
}

// Shared by both state receivers; update is just passed on to the view. The flags are stored
// first, because PoolShift reads the dead bit from this record when a later message changes a
// maximum.
static void StateFlags(uint32_t agent, uint32_t flags, bool update) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliPoolRecord* record = CharCliPoolRecordGet(context, agent);
    if (!record)
        return;
    record->flags = flags;
    if (flags & CHAR_STATUS_DEAD) {
        const uint32_t now = AgentNow();
        // Death empties the three pools and also stops their rates. With the value alone set to
        // zero, a positive rate still running would fill the pool again.
        for (uint32_t pool : {CHAR_POOL_C, CHAR_POOL_A, CHAR_POOL_B}) {
            CharPoolSetFraction(&record->pools[pool], now, 0.0f);
            CharPoolSetRate(&record->pools[pool], now, 0.0f);
        }
    }
    CharCliViews().setStateFlags(agent, flags, update);
    if (CharClient::CChar* character = CharCliCharFind(agent))
        character->SetStatus(flags);
}

void CharCliOnAgentStateFlags(uint32_t agent, uint32_t flags) {
    StateFlags(agent, flags, false);
}

void CharCliOnAgentStateFlagsUpdate(uint32_t agent, uint32_t flags) {
    StateFlags(agent, flags, true);
}

void CharCliOnAgentScaleTint(uint32_t agent, uint32_t word) {
    CharCliContext* context = CharCliCtx();
    if (context && CharCliGrowAgents(context, agent, "CharCliOnAgentScaleTint"))
        context->agents[agent].scaleTint = word;
}

void CharCliOnAgentName(uint32_t agent, const char16_t* name) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliGrowAgents(context, agent, "CharCliOnAgentName"))
        return;
    CharCliAgentEntry* entry = &context->agents[agent];
    // The comparison has to come before the free, which destroys the old name. An agent without a
    // stored name counts as changed.
    const bool changed = !entry->name || StrCmp(entry->name, name);
    CharCliTextFree(&entry->name);
    entry->name = CharCliTextDup(name);
    if (changed && CharCliNpcDisplayFind(context, agent, nullptr)) {
        SvcPostUiRecord(UI_MSG_CHAR_AGENT_NAME,
                        UiMsgAgentName{.agent = agent, .name = entry->name});
    }
}

void CharCliOnAgentPointEffect(uint32_t agent, const AgentPoint& point, float value, uint32_t a,
                               uint32_t b, uint32_t c) {
    uint32_t def = 0;
    uintptr_t data = 0;
    if (!AgentGetDefAndData(agent, &def, &data)) {
        LogMsg(LOG_ERROR, "CharCliOnAgentPointEffect: agent %u unknown, dropped", unsigned(agent));
        return;
    }
    if (def == QV_AGENTDEF_CHAR)
        CharCliViews().queuePointAction(agent, point, value, a, b, c);
    else if (def == QV_AGENTDEF_GADGET)
        CharCliViews().gadgetTrigger15(agent, point, value, a, b, c);
}

void CharCliOnAgentAction(uint32_t agent, uint32_t a, uint32_t b) {
    uint32_t def = 0;
    uintptr_t data = 0;
    if (!AgentGetDefAndData(agent, &def, &data))
        return;
    if (def == QV_AGENTDEF_CHAR)
        CharCliViews().queueAction(12, agent, a, b, 0);
    else if (def == QV_AGENTDEF_GADGET)
        CharCliViews().gadgetTrigger14(agent, a, b);
}

void CharCliOnNpcDisplay(uint32_t agent, uint32_t team, uint32_t classId) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    // A failed search leaves in index the place that keeps npcDisplays sorted by agent, and
    // InsertAt uses it below. An agent already listed keeps its first team and class: a second
    // message is ignored whole.
    if (CharCliNpcDisplayFind(context, agent, &index) ||
        !CharCliAgentIdOk(agent, "CharCliOnNpcDisplay"))
        return;
    context->npcDisplays.InsertAt(index, CharCliNpcDisplay{agent, team, classId});
    if (CharCliInGameMap()) {
        const CharCliPeerProcs& peers = CharCliPeers();
        // A party list from the server is bounded; so is this walk.
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t party = peers.missionGetTeamParty(team, i);
            if (!party)
                break;
            peers.partyAddAlly(party, agent);
        }
    }
}

// Sets or lifts the class an agent is shown as. Index 0 lifts the override, so it cannot name NPC
// class 0. The class must already be in the table, which means its message has to come before this
// one. m_classId is left alone, and CharCliAgentGetName still goes by it.
void CharCliOnAgentModel(uint32_t agent, uint32_t npcIndex) {
    CharClient::CChar* character = CharCliCharFind(agent);
    if (!character) {
        LogMsg(LOG_ERROR, "CharCliOnAgentModel: agent %u is no character, dropped",
               unsigned(agent));
        return;
    }
    if (npcIndex) {
        CharCliContext* context = CharCliCtx();
        if (!context || npcIndex >= context->npcClasses.Count()) {
            LogMsg(LOG_ERROR, "CharCliOnAgentModel: NPC class %u unknown, dropped",
                   unsigned(npcIndex));
            return;
        }
        character->m_overrideClassId = CHAR_CLASS_MONSTER_BASE + npcIndex;
        CharCliViews().setModelClass(agent, character->m_overrideClassId);
    } else {
        character->m_overrideClassId = 0;
        CharCliViews().refreshComposite(agent);
    }
}

void CharCliOnAgentCompositeRefresh(uint32_t agent) {
    if (!agent)
        return;
    CharCliViews().updateComposite(agent);
    if (agent == CharCliAgentGetControlled())
        CharCliPostValue(UI_MSG_AGENT_CHAR_CREATED, agent);
}

// agent is just the gate; the reset applies to target. The zero test is needed because
// CharCliAgentGetControlled answers 0 when nothing is controlled, and agent 0 would then match.
void CharCliOnControlledStatusReset(uint32_t agent, uint32_t target, uint32_t value) {
    if (agent && agent == CharCliAgentGetControlled())
        CharCliViews().resetStatus(target, value);
}

void CharCliOnAgentSpeech(uint32_t agent, uint32_t fileId) {
    // Usable ids run from 1 to FILE_MAX_ENCODED_ID. The test comes before FileIdToPath, which
    // writes into a buffer of fixed length.
    if (!fileId || fileId > FILE_MAX_ENCODED_ID) {
        LogMsg(LOG_ERROR, "CharCliOnAgentSpeech: agent %u speaks file %u, dropped", unsigned(agent),
               unsigned(fileId));
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    CharCliViews().playLipSyncSound(agent, path, 4);
}

// Undoes what earlier messages built up for an agent, and each step copes with the agent being
// absent from its table. The agent entry is blanked in place and not taken out, because the table
// is indexed by agent id.
void CharCliOnAgentRemove(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    unsigned index = 0;
    if (const CharCliNpcDisplay* display = CharCliNpcDisplayFind(context, agent, &index)) {
        if (CharCliInGameMap()) {
            const CharCliPeerProcs& peers = CharCliPeers();
            // Repeats the walk of CharCliOnNpcDisplay with the team stored back then. It has to
            // run before RemoveAt, since display points into that array.
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t party = peers.missionGetTeamParty(display->teamToken, i);
                if (!party)
                    break;
                peers.partyRemoveAlly(party, agent);
            }
        }
        context->npcDisplays.RemoveAt(index);
    }
    CharCliViews().resetCharData(agent);
    if (CharCliAgentEntry* entry = CharCliAgentEntryFind(context, agent)) {
        CharCliTextFree(&entry->name);
        *entry = CharCliAgentEntry{};
    }
    for (unsigned i = 0; i < context->henchmen.Count(); ++i) {
        if (context->henchmen[i] == agent) {
            context->henchmen.RemoveAt(i);
            CharCliPost(UI_MSG_CHAR_HENCHMAN_REMOVED, {agent});
            break;
        }
    }
}

void CharCliOnAgentEquipSlot(uint32_t agent, uint32_t slot, uint32_t item) {
    if (slot >= CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "CharCliOnAgentEquipSlot: slot %u of agent %u out of range, dropped",
               unsigned(slot), unsigned(agent));
        return;
    }
    CharClient::CChar* character = CharCliCharFind(agent);
    if (!character) {
        LogMsg(LOG_ERROR, "CharCliOnAgentEquipSlot: agent %u is no character, dropped",
               unsigned(agent));
        return;
    }
    // SetEquipment replaces the slot's item, so what the notices and the old aura need is saved
    // here.
    const uint32_t oldSlot0 = character->m_equipment[0];
    const uint32_t oldItem = character->m_equipment[slot];
    character->SetEquipment(slot, item);
    // Bundles are held in slot 0. Swapping one bundle for another sends the equipped notice alone;
    // the dropped notice is sent when something else, or nothing, takes the place of a bundle. The
    // same item sent again sends neither.
    if (slot == 0 && item != oldItem) {
        if (ItemIsBundle(item)) {
            SvcPostUiRecord(UI_MSG_CHAR_BUNDLE_EQUIPPED,
                            UiMsgBundleEquipped{.agent = agent, .item = item});
        } else if (ItemIsBundle(oldSlot0)) {
            SvcPostUiRecord(UI_MSG_CHAR_BUNDLE_DROPPED, UiMsgBundleDropped{.agent = agent});
        }
    }
    const uint32_t visual = EQUIP_TO_VISUAL[slot];
    // The old aura is switched off before the new one is switched on. If both items share an aura,
    // the opposite order would leave it off.
    if (oldItem) {
        const uint32_t aura = CharCostumeAura(slot, oldItem);
        if (aura != COSTUME_AURA_NONE)
            CharCliViews().queueEffect(0, agent, aura, 0);
    }
    if (item) {
        const uint32_t aura = CharCostumeAura(slot, item);
        if (aura != COSTUME_AURA_NONE) {
            // The aura's model is requested ahead of the effect that shows it. An aura without a
            // constant record still gets its effect queued.
            if (const ConstAuraData* record = ConstAuraGet(aura))
                CharCliPreloadModel(record->file);
            CharCliViews().queueEffect(0, agent, aura, 1);
        }
    }
    if (item)
        CharCliViews().queueAction(9, agent, visual, item, 0);
    else
        CharCliViews().queueAction(27, agent, visual, 0, 0);
}

void CharCliOnAgentEquipment(uint32_t agent, uint32_t count, const uint32_t* items) {
    // Slots at or past count keep what they had, and items past the last slot are ignored. A 0 in
    // the list does empty its slot.
    for (uint32_t slot = 0; slot < count && slot < CHAR_EQUIP_SLOTS; ++slot)
        CharCliOnAgentEquipSlot(agent, slot, items[slot]);
}

// Queries.

uint32_t CharCliAgentGetComposite(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    const CharCliAgentEntry* entry = context ? CharCliAgentEntryFind(context, agent) : nullptr;
    return entry ? entry->compositeBase : 0;
}

uint32_t CharCliAgentGetCompositePart(uint32_t agent, uint32_t id) {
    ASSERTMSG(id < CHAR_COMPOSITE_PARTS, "id < 5");
    CharCliContext* context = CharCliCtx();
    const CharCliAgentEntry* entry = context ? CharCliAgentEntryFind(context, agent) : nullptr;
    return entry ? entry->parts[id] : 0;
}

uint32_t CharCliAgentGetCompositeColor(uint32_t agent, uint32_t id) {
    ASSERTMSG(id < CHAR_COMPOSITE_PARTS, "id < 5");
    CharCliContext* context = CharCliCtx();
    const CharCliAgentEntry* entry = context ? CharCliAgentEntryFind(context, agent) : nullptr;
    return entry ? entry->colors[id] : 0;
}

uint32_t CharCliAgentGetLevel(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    const CharCliAgentEntry* entry = context ? CharCliAgentEntryFind(context, agent) : nullptr;
    // Level 0 means that no level is known. The fallback can be dereferenced without a test,
    // because CharCliAgentGetCharacterData answers with an all-zero record when it finds none.
    if (entry && entry->level)
        return entry->level;
    return CharCliAgentGetCharacterData(agent)->defaultLevel;
}

uint32_t CharCliAgentGetCarriedBundle(uint32_t agent) {
    const CharClient::CChar* character = CharCliCharFind(agent);
    if (!character || character->m_weaponKind != CHAR_ITEM_TYPE_BUNDLE)
        return 0;
    return character->m_equipment[0];
}

uint32_t CharCliAgentGetProp(uint32_t agent, uint32_t visualSlot) {
    ASSERTMSG(visualSlot < CHAR_EQUIP_SLOTS, "No valid case for switch variable 'prop'");
    const CharClient::CChar* character = CharCliCharFind(agent);
    // The caller counts in visual slots: visual 3 reads m_equipment[4].
    return character ? character->m_equipment[VISUAL_TO_EQUIP[visualSlot]] : 0;
}

uint32_t CharCliAgentUpdateView(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return CHAR_ALLEGIANCE_ENEMY;
    CharCliGrowAgents(context, agent, "CharCliAgentUpdateView");
    const uint32_t token = AgentGetTeamToken(agent);
    if (token != context->playerTeamToken) {
        if (token == CHAR_TEAM_TOKEN_SPECIAL)
            return CHAR_ALLEGIANCE_SPECIAL;
        return CharCliTestNonTag(token) ? CHAR_ALLEGIANCE_NEUTRAL_B : CHAR_ALLEGIANCE_ENEMY;
    }
    const CharClient::CChar* character = CharCliCharFind(agent);
    if (!character || character->IsPlayer())
        return CHAR_ALLEGIANCE_SAME_SIDE;
    const CharCliClassRecord* record = CharCliClassFind(context, character->m_classId);
    const uint32_t flags = record ? record->flags : 0;
    // The tests rank the flags: 0x10 or 0x20 win over 0x200, and 0x200 over 0x100. A class with
    // 0x300 gives NEUTRAL_B, one with 0x310 gives SAME_SIDE. A missing record counts as no flags
    // and ends in NEUTRAL.
    if (flags & (0x10 | 0x20))
        return CHAR_ALLEGIANCE_SAME_SIDE;
    if (flags & 0x200)
        return CHAR_ALLEGIANCE_NEUTRAL_B;
    if (flags & 0x100)
        return CHAR_ALLEGIANCE_NEUTRAL_A;
    return CHAR_ALLEGIANCE_NEUTRAL;
}

bool CharCliAllegianceIsFriendly(uint32_t code) {
    return code == 1 || code == 2 || code == 4 || code == 5 || code == 6;
}

bool CharCliNpcHasDisplay(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    return context && CharCliNpcDisplayFind(context, agent, nullptr);
}

// The base is tested before the lookup because CharCliClassFind also resolves player class ids,
// and would hand out a player's record as an NPC's.
const CharCliClassRecord* CharCliNpcGetDisplay(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    const CharCliNpcDisplay* display =
        context ? CharCliNpcDisplayFind(context, agent, nullptr) : nullptr;
    if (!display)
        return nullptr;
    // The class id came with the server's display message: it may name no NPC class.
    const CharCliClassRecord* record =
        (display->classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE
            ? CharCliClassFind(context, display->classId)
            : nullptr;
    if (!record)
        LogMsg(LOG_ERROR, "CharCliNpcGetDisplay: agent %u shows class %#x, no NPC class",
               unsigned(agent), unsigned(display->classId));
    return record;
}

float CharCliAgentGetPoolValue(uint32_t agent, uint32_t pool) {
    CharCliContext* context = CharCliCtx();
    // Reading does not grow the table, unlike CharCliPoolRecordGet in the receivers: an agent
    // without a record reads as 0.
    if (!context || pool >= CHAR_POOLS || agent >= context->poolRecords.Count())
        return 0.0f;
    return CharPoolGetValue(&context->poolRecords[agent].pools[pool], AgentNow());
}

uint32_t CharCliAgentGetPoolFlags(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context || agent >= context->poolRecords.Count())
        return 0;
    return context->poolRecords[agent].flags;
}

uint32_t CharCliCharCreateGetData() {
    CharCliContext* context = CharCliCtx();
    return context ? context->charCreateAgent : 0;
}

bool CharCliIsHenchmanAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return false;
    for (uint32_t a : context->henchmen)
        if (a == agent)
            return true;
    return false;
}

// Drops the agent from the per-feature tables, which keep their own entries by agent.
// CharCliOnAgentRemove makes none of these calls itself.
void CharCliOnAgentForget(uint32_t agent) {
    CharCliAttribRemoveAgent(agent);
    CharCliBuffRemoveAgent(agent);
    CharCliHeroPetForget(agent);
    CharCliProfessionRemoveAgent(agent);
    CharCliSkillBarRemoveAgent(agent);
    CharCliNotesRemoveAgent(agent);
}
