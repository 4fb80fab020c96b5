/*
 * Brings the status a character view shows into line with a new status word and plays out what
 * each changed bit means. AvCharApplyStatus works through the bits in a fixed order and sends a
 * change of the dead bit to Die or Resurrect. Death has two stages: Die empties the bars, lets go
 * of links and items and marks the view as dying; AvCharCarryOutDeath later marks it dead and
 * starts the death animation. A separate array pairs items with the agent they come from, and Die
 * releases the pairs of the agent that died.
 */
#include "agentview/avchardeath.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "model/mdlmodel.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avcharframe.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avviews.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

using IAgentView::CCharView;

namespace avchardeath {

constexpr uint32_t MATERIAL_VARIANT_HIT_FLASH = 8;
constexpr uint32_t ANIM_DEATH = 62;
constexpr uint32_t ANIM_GET_UP = 34;
constexpr uint32_t LINK_AURA = 1;
constexpr uint8_t ALLEGIANCE_OWN_SIDE = 1;
constexpr uint32_t SLOT_MAIN = 0;
constexpr uint32_t SLOT_OFF = 1;
// These number the properties asked of the character service, while the slots above number places
// on the body; the values agree, but the two are not the same index.
constexpr uint32_t PROP_MAIN_HAND = 0;
constexpr uint32_t PROP_OFF_HAND = 1;
// Mission types whose players wear the team marker.
constexpr uint32_t MISSION_TYPE_TEAM_A = 3;
constexpr uint32_t MISSION_TYPE_TEAM_B = 19;

// The status bits that start an animation when set and another when cleared, in the order they
// play (the last one played stays current).
struct StatusAnimation {
    uint32_t bit;
    uint32_t on;
    uint32_t off;
};
constexpr StatusAnimation STATUS_ANIMATIONS[] = {
    {AV_CHAR_STATUS_SPECIAL_ANIMATION, 14, 16},
    {AV_CHAR_STATUS_ANIMATIONS_10_11, 10, 11},
    {AV_CHAR_STATUS_ANIMATIONS_8_9, 8, 9},
};

// The source is an agent id: Die releases the pairs whose source is the dying character.
struct ItemPair {
    uint32_t item;
    uint32_t source;
};
CArray<ItemPair> s_pairs{16};

// Takes over only the masked bits. With 0x9000 shown, mask 0x1000 and status 0x8004, the result is
// 0x8000: the masked bit is cleared and 0x4 is not yet taken.
void SetStatusBits(CCharView* view, uint32_t mask, uint32_t status) {
    uint32_t& shown = view->m_dataVisible.m_status;
    shown = (shown & ~mask) | (status & mask);
}

void MaterialVariant(CCharView* view, uint32_t variant, bool on) {
    HANDLE model = view->Model();
    if (!model)
        return;
    if (on)
        ModelAddMaterialVariant(model, variant);
    else
        ModelRemoveMaterialVariant(model, variant);
}

// The hand slot of both composites.
void SetBodySlot(CCharView* view, uint32_t slot, uint32_t item) {
    if (view->m_composite)
        CompositeSetSlotItem(view->m_composite, slot, item, 0);
    if (view->m_transformComposite)
        CompositeSetSlotItem(view->m_transformComposite, slot, item, 0);
}

bool Carrying(const CCharView* view) {
    return (view->m_dataVisible.m_status & AV_CHAR_STATUS_CARRIED) != 0;
}

// Both callers change the dying and dead flags first, so that the plate and the selection are
// refreshed for the new state.
void RepostAndReselect(CCharView* view) {
    const uint32_t flags = view->Flags();
    view->RepostPlate(flags, flags, true);
    AvViews().selectRefreshAgent(view->AgentId());
}

// An NPC lets go of what it holds, main hand first; a carried model may stay in view.
void DropHeldItems(CCharView* view) {
    const AvCharProcs& procs = AvChar();
    // Each hand is emptied by a call of its own that passes the other hand's item on unchanged.
    if (view->m_mainItem) {
        procs.setHeldItems(view, 0, view->m_offItem);
        if (Carrying(view))
            procs.applyCarried(view);
        else if (view->m_dataVisible.m_status & AV_CHAR_STATUS_WEAPON_AWAY)
            procs.applyWeaponAway(view);
        // The field is read again because the procedures above are given the view and can set it;
        // the body slot is emptied only if the hand is still empty.
        if (!view->m_mainItem)
            SetBodySlot(view, SLOT_MAIN, 0);
    }
    if (view->m_offItem) {
        procs.setHeldItems(view, view->m_mainItem, 0);
        if (Carrying(view))
            procs.applyCarried(view);
        // The off hand's model stays only if an item is held there again and the character is
        // carrying.
        if (!view->m_offItem || !Carrying(view))
            SetBodySlot(view, SLOT_OFF, 0);
    }
}

// An NPC takes its items again as the character service reports them.
void TakeHeldItems(CCharView* view) {
    const AvCharProcs& procs = AvChar();
    const uint32_t agent = view->AgentId();
    const uint32_t main = CharCliAgentGetProp(agent, PROP_MAIN_HAND);
    const uint32_t off = CharCliAgentGetProp(agent, PROP_OFF_HAND);
    // The main hand comes first, so that the call for the off hand below passes on the main item
    // the view holds after equipping.
    if (main)
        procs.equip(view, SLOT_MAIN, main);
    if (!off)
        return;
    // An off-hand item the item client does not know is logged and left out; the main hand stays
    // as equipped above.
    if (!ItemCliValidate(off)) {
        AvLogAgentF(LOG_ERROR, view->GetName(), u"(AgentId=%d) equipped unreported item #%d",
                    int(agent), int(off));
        return;
    }
    procs.setHeldItems(view, view->m_mainItem, off);
    if (Carrying(view))
        procs.applyCarried(view);
    else
        SetBodySlot(view, SLOT_OFF, off);
}

// The mission type exists only while a map is loaded; asking without one logs.
uint32_t CurrentMissionType() {
    // The 0 given outside a game or outpost map matches neither of the team mission types.
    const uint32_t map = MissionCliGetMap();
    return map == MISSION_MAP_GAME || map == MISSION_MAP_OUTPOST ? MissionCliGetMissionType() : 0;
}

// First stage of death. It sets only the dying flag; the dead flag and the animation wait for
// AvCharCarryOutDeath.
void Die(CCharView* view) {
    const AvCharProcs& procs = AvChar();
    for (uint32_t bar : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH}) {
        view->m_dataVisible.m_bars[bar].value2 = 0;
        view->m_dataVisible.m_bars[bar].rate2 = 0;
    }
    if (view->m_allegiance != ALLEGIANCE_OWN_SIDE)
        AvMgr().selectRemoveAgent(view->AgentId(), false);
    // The mask has one bit for each kind of link, so the inverted bit removes every kind but the
    // aura.
    procs.removeLinks(view, ~(1u << LINK_AURA));
    view->m_charFlags &= ~AV_CHAR_HIT_FLASH;
    MaterialVariant(view, MATERIAL_VARIANT_HIT_FLASH, false);
    // Players keep their items in hand. For the others, TakeHeldItems undoes this when they get
    // up.
    if (!view->IsPlayer())
        DropHeldItems(view);
    AvCharReleasePairedItems(view->AgentId());
    view->m_state &= ~AV_CHAR_STATE_WAITING;
    view->m_charFlags |= AV_CHAR_DYING;
    // Only a character in water has a water ghost to end.
    if (view->m_charFlags & AV_CHAR_IN_WATER)
        procs.leaveWater(view);
    procs.applyCarried(view);
}

void Resurrect(CCharView* view) {
    const AvCharProcs& procs = AvChar();
    // Only logged: the character gets up all the same.
    if (view->GetHealthFraction() != 0)
        AvLogAgentF(LOG_ERROR, view->GetName(), u"Health non-zero on resurrect");
    if (!view->IsPlayer())
        TakeHeldItems(view);
    else if (const uint32_t type = CurrentMissionType();
             type == MISSION_TYPE_TEAM_A || type == MISSION_TYPE_TEAM_B)
        procs.addLink(view, AV_CHAR_LINK_TEAM_MARKER, 0, AV_CHAR_TEAM_MARKER_FILE, 1.0f,
                      AV_CHAR_LINK_FLAGS_FIXED);
    // Both flags are cleared because the character may be revived while still dying, before the
    // second stage has run.
    view->m_charFlags &= ~(AV_CHAR_DEAD | AV_CHAR_DYING);
    view->SetAlignToGround(false);
    ManagerRefreshHighlight(view);
    AvCharColourOverhead(view);
    if (view->m_shadow)
        AvShadowFadeOut(view->m_shadow, 0);
    procs.playAnimation(view, ANIM_GET_UP);
    if (view->m_charFlags & AV_CHAR_CONTROLLED)
        SvcPostUiValue(UI_MSG_AGENT_PLAYER_DEATH, 0);
    RepostAndReselect(view);
    procs.applyCarried(view);
}

void ApplyDeadStatus(CCharView* view, uint32_t status) {
    // The caller must have found that the dead bit differs. Running Die twice, or Resurrect on the
    // living, would repeat effects meant for the moment of change.
    ASSERTMSG((status & CHAR_STATUS_DEAD) != (view->m_dataVisible.m_status & CHAR_STATUS_DEAD),
              "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    // Stored before the branch, so that whatever Die or Resurrect calls already sees the new dead
    // bit in the shown status.
    SetStatusBits(view, CHAR_STATUS_DEAD, status);
    if (status & CHAR_STATUS_DEAD)
        Die(view);
    else
        Resurrect(view);
}

} // namespace avchardeath

using namespace avchardeath;

void AvCharApplyStatus(CCharView* view, uint32_t status) {
    const AvCharProcs& procs = AvChar();
    // A copy, not a reference: the steps below write to the shown word bit by bit, and the set of
    // changed bits must not shrink as they do.
    const uint32_t shown = view->m_dataVisible.m_status;
    if (status == shown)
        return;
    const uint32_t changed = status ^ shown;
    const uint32_t reported = changed & AV_CHAR_STATUS_UI_MASK;
    if (changed & AV_CHAR_STATUS_MATERIAL_VARIANT)
        MaterialVariant(view, AV_CHAR_MATERIAL_VARIANT_STATUS,
                        (status & AV_CHAR_STATUS_MATERIAL_VARIANT) != 0);
    // Runs before the carried and weapon-away bits are taken over, so an NPC dropping its items
    // goes by those bits as they were shown before this change.
    if (changed & CHAR_STATUS_DEAD)
        ApplyDeadStatus(view, status);
    // If 0x1000 is cleared and 0x2000 set in one change, animation 16 plays first and then 10,
    // which stays current. Clearing the special animation's bit plays nothing when
    // AV_CHAR_SPECIAL_STARTED is set.
    for (const StatusAnimation& a : STATUS_ANIMATIONS) {
        if (!(changed & a.bit))
            continue;
        SetStatusBits(view, a.bit, status);
        if (status & a.bit)
            procs.playAnimation(view, a.on);
        else if (!(a.bit == AV_CHAR_STATUS_SPECIAL_ANIMATION &&
                   (view->m_charFlags & AV_CHAR_SPECIAL_STARTED)))
            procs.playAnimation(view, a.off);
    }
    // The weapon is applied again because carrying has changed. If the weapon-away bit changed
    // too, that happens once more below, with the new bit.
    if (changed & AV_CHAR_STATUS_CARRIED) {
        SetStatusBits(view, AV_CHAR_STATUS_CARRIED, status);
        procs.applyCarried(view);
        procs.applyWeaponAway(view);
    }
    if (changed & AV_CHAR_STATUS_WEAPON_AWAY) {
        SetStatusBits(view, AV_CHAR_STATUS_WEAPON_AWAY, status);
        procs.applyWeaponAway(view);
    }
    if (changed & AV_CHAR_STATUS_STATUS_MODEL) {
        if (status & AV_CHAR_STATUS_STATUS_MODEL)
            AvCharLinkStatusModel(view);
        else
            procs.removeLinks(view, 1u << AV_CHAR_LINK_STATUS_MODEL);
    }
    // Takes over the bits that have no step of their own above, such as 0x4, whose step changes
    // the model but not the word.
    view->m_dataVisible.m_status = status;
    // Posted only when a masked bit changed, and after the word is complete. Going from 0 to
    // 0x8004 reports 0x8000 both as status and as change, since 0x4 is outside the mask.
    if (reported) {
        const UiMsgAgentStateFlags notice = {view->AgentId(), status & AV_CHAR_STATUS_UI_MASK,
                                             reported};
        SvcPostUiRecord(UI_MSG_AGENT_STATE_FLAGS, notice);
    }
}

// Second stage of death: dying gives way to dead. The flags are settled before the highlight, the
// plate and the selection are refreshed.
void AvCharCarryOutDeath(CCharView* view) {
    const AvCharProcs& procs = AvChar();
    view->m_state &= ~AV_CHAR_STATE_WAITING;
    view->m_charFlags &= ~AV_CHAR_DYING;
    procs.leaveAlert(view, false);
    view->m_charFlags |= AV_CHAR_DEAD;
    ManagerRefreshHighlight(view);
    AvCharQueueFlush(view);
    view->SetAlignToGround(true);
    procs.playAnimation(view, ANIM_DEATH);
    RepostAndReselect(view);
}

void AvCharLinkStatusModel(CCharView* view) {
    AvChar().addLink(view, AV_CHAR_LINK_STATUS_MODEL, 0, AV_CHAR_STATUS_MODEL_FILE, 1.0f,
                     AV_CHAR_LINK_FLAGS_FIXED);
}

void AvCharPairItem(uint32_t item, uint32_t source) {
    // An item comes out of one source: a repeated pairing replaces the earlier one, so the array
    // holds at most one pair per item however often the server repeats itself, and the item
    // appears once.
    for (unsigned i = 0; i < s_pairs.Count(); ++i) {
        if (s_pairs[i].item == item) {
            s_pairs[i].source = source;
            return;
        }
    }
    s_pairs.Add({item, source});
}

void AvCharReleasePairedItems(uint32_t source) {
    // Removal can put another pair into the freed place, so the index moves on only past a pair
    // that stays. The count is read afresh each round for the same reason.
    unsigned i = 0;
    while (i < s_pairs.Count()) {
        if (s_pairs[i].source != source) {
            ++i;
            continue;
        }
        // Copied out first, because the removal below overwrites or drops the entry.
        const uint32_t item = s_pairs[i].item;
        // Gone from the array before the item shows, so that nothing it does meets the pair.
        s_pairs.RemoveAtUnordered(i);
        // An item without a view has nothing to show; its pair is gone all the same.
        if (IAgentView::CAgentView* itemView = ManagerFindItemAgent(item))
            AvViews().itemAppear(itemView);
    }
}

unsigned AvCharPairCount() {
    return s_pairs.Count();
}

void AvCharPairShutdown() {
    s_pairs.Reallocate(0, 0);
}
