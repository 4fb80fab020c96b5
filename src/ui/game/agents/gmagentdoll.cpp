/*
 * Shows one agent as a drawn doll and keeps it in step with the game. Choosing an agent empties
 * the equipment slots of an inner doll frame and then sends it look, tabard, visibility flags and
 * worn items; later UI messages resend just the piece that changed. Game state is read through a
 * replaceable table of functions behind Svc(). Mouse notices of the inner doll go on to the parent
 * under this control's own ids, and drags are judged against the agent's inventory. Hover and
 * selection art is drawn by a second frame class, created when first needed.
 */
#include "ui/game/agents/gmagentdoll.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "composite/compapi.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace gmagentdoll {

constexpr uint32_t DOLL_STYLES =
    uint32_t(DOLL_STYLE_FIT_HEIGHT) | uint32_t(FRAME_STYLE_FILL_PARENT);
constexpr uint32_t MOUSE_FLAG_DROP = 0x8;
constexpr uint32_t ART_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr int32_t ART_LAYER = 1;
// Bounds the loop over part indices 0 to 4 in SendLook.
constexpr uint32_t COMPOSITE_PARTS = 5;
constexpr uint32_t MISSION_FLAG_COSTUMES_OFF = 0x40000;
constexpr uint32_t MISSION_FLAG_COSTUMES_ALLOWED = 0x40000000;
constexpr uint32_t SELECTION_ART = 257163, HOVER_ART = 265544;
constexpr uint32_t ART_TEX_OP_SELECTED = 7, ART_TEX_OP_HOVER = 14, ART_TEX_FLAGS = 26;
// Added on each side, so a client area 100 wide gets art 108 wide.
constexpr float ART_GROW = 4.0f;
// These also serve as bit positions in the layer mask of a content update: layer 0 is bit 0x1 and
// layer 5 is bit 0x20.
constexpr unsigned SELECTION_LAYER = 0, HOVER_LAYER = 5;
constexpr uint32_t TIP_PLACEMENT = 4, TIP_PLACEMENT_VALUE = 2;

// Create registers the frame for each of these and OnUiMessage has a case for each. A new message
// needs both, or it either never arrives or is dropped.
const uint32_t s_messages[] = {
    UI_MSG_AGENT_CHAR_CREATED, UI_MSG_CHAR_HERO_VALUE, UI_MSG_GUILD_INFO,
    UI_MSG_GUILD_RESET,        UI_MSG_GUILD_SRV137,    UI_MSG_CHAR_STATS_VIS,
    UI_MSG_ITEM_SLOT_STATE,    UI_MSG_ITEM_UNEQUIPPED,
};

// Shared by all dolls, so the misdirected-message error is logged once for the process, not once
// for each doll.
std::atomic<bool> s_innerMsgLogged{false};

// State of the outer control. The inner doll's look is not cached here; it is sent anew from the
// services whenever it may have changed.
struct GmAgentDoll final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t m_frameId = 0;
    // 0 means that no agent is shown; the doll is then hidden and UI messages are ignored.
    uint32_t m_agent = 0;
    // An owned copy of a tabard to show in place of the guild's, null when there is none. Its mere
    // presence also changes the visibility flags, see SendFlags.
    std::unique_ptr<GuildTabard> m_tabardOverride;
};

// State of the art drawn around the doll for hover and selection. It is fed by the two overlay
// messages and painted in OnUpdateContent.
struct GmAgentDollOverlay final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnUpdateContent(const FrameUpdateContentParams* p) override;

    uint32_t frame = 0;
    // The hover and selected bits, mirrored in the frame's user data so that
    // GmAgentDollOverlayBits can read them without this object.
    uint32_t bits = 0;
};

// ---- The services ----

uint32_t SysEquippedItem(uint32_t inventory, uint32_t slot, uint32_t* state) {
    return ItemCliGetEquippedItem(inventory, slot, state);
}
// Succeeds just when the agent belongs to an active hero whose data is present too. On failure the
// outputs stay untouched, and the caller goes on to the next source.
bool SysHeroLook(uint32_t agent, uint32_t* hero, uint32_t words[2]) {
    const CharCliActiveHero* active = CharCliHeroFindByAgent(agent);
    const CharCliHeroData* data = active ? CharCliHeroGetData(active->hero) : nullptr;
    if (!data)
        return false;
    *hero = active->hero;
    CharCliHeroGetModelWords(*data, words);
    return true;
}
bool SysIsHero(uint32_t agent) {
    return CharCliHeroFindByAgent(agent) != nullptr;
}
bool SysPetLook(uint32_t agent, uint32_t words[2]) {
    const CharCliPetData* pet = CharCliPetGet(agent);
    if (!pet)
        return false;
    words[0] = pet->value1;
    words[1] = pet->value2;
    return true;
}
HComposite SysCreateMonster(uint32_t word1, uint32_t word2) {
    return CompositeCreateMonster(word1, word2, Coord3f{0, 0, 0}, nullptr, nullptr);
}
// A fresh copy of the body the agent's view shows; the doll keeps the composite, whose own model
// it draws.
HComposite SysViewComposite(uint32_t agent) {
    // The call hands out two handles. The model is closed here, while the composite passes to the
    // caller, which must close it; SendComposite does so.
    HANDLE model = nullptr, composite = nullptr;
    AvGetModelAndFrame(agent, &model, &composite);
    HandleCloseSafe(model);
    return composite;
}
const GuildTabard* SysOwnTabard() {
    return GuildCliGetTabard(GuildCliGetOwnGuildId());
}

// Designated initialisers must follow the order in which the fields are declared, so a new service
// goes at the same place here as in the struct.
const GmAgentDollProcs s_defaults = {
    .ControlledAgent = CharCliAgentGetControlled,
    .AgentInventory = GmAgentGetInventory,
    .EquippedItem = SysEquippedItem,
    .AgentComposite = CharCliAgentGetComposite,
    .AgentCompositePart = CharCliAgentGetCompositePart,
    .AgentCompositeColor = CharCliAgentGetCompositeColor,
    .HeroLook = SysHeroLook,
    .IsHero = SysIsHero,
    .PetLook = SysPetLook,
    .CreateMonster = SysCreateMonster,
    .ViewComposite = SysViewComposite,
    .HandleClose = HandleClose,
    .PlayerAppearance = GmDollPlayerAppearance,
    .OwnGuildTabard = SysOwnTabard,
    .VisMask = CharCliGetStatsVisMask,
    .MapKind = MissionCliGetMap,
    .MissionFlags = MissionCliGetMissionFlags,
    .AgentName = CharCliAgentGetName,
    .ItemCanUse = ItemCliCanUse,
    .ItemUseKind = ItemCliGetUseKind,
    .GoldMaxWithdraw = GmGoldMaxWithdraw,
};
// Never null: GmAgentDollInstall puts the defaults back when given null, so Svc() can dereference
// without a test.
const GmAgentDollProcs* s_procs = &s_defaults;
const GmAgentDollProcs& Svc() {
    return *s_procs;
}

// ---- The doll ----

uint32_t Doll(const GmAgentDoll* a) {
    // Looked up by child id at each use instead of being stored, so a doll that was not created
    // gives 0 and messages to it are dropped.
    return FrameGetChild(a->m_frameId, AGENT_DOLL_CHILD_DOLL);
}
void ToDoll(const GmAgentDoll* a, uint32_t msg, const void* p1) {
    if (const uint32_t doll = Doll(a))
        FrameSendMsg(doll, msg, const_cast<void*>(p1), nullptr);
}
// Sends a plain number in the pointer argument itself; the receiver must not dereference it.
void ToDollValue(const GmAgentDoll* a, uint32_t msg, uint32_t value) {
    ToDoll(a, msg, reinterpret_cast<void*>(uintptr_t(value)));
}
// Takes over the composite handle and closes it after sending, even when there is no doll to
// receive it. The message carries the address of the handle, which is valid just during the send.
void SendComposite(const GmAgentDoll* a, HComposite composite, bool tight) {
    // Nothing to show: the doll is not told, so it keeps the look it had.
    if (!composite)
        return;
    ToDoll(a, tight ? DOLL_MSG_SET_COMPOSITE_TIGHT : DOLL_MSG_SET_COMPOSITE, &composite);
    // The doll keeps its own reference.
    Svc().HandleClose(composite);
}

// Tries the sources from the most specific to the most general and stops at the first that
// answers: the controlled agent, a composite look, a hero, a pet and at last the body shown in the
// world.
void SendLook(const GmAgentDoll* a) {
    const uint32_t agent = a->m_agent;
    if (!agent)
        return;
    if (agent == Svc().ControlledAgent()) {
        // The null composite goes first, so that a body sent for an earlier agent does not stay in
        // place of the appearance that follows.
        ToDoll(a, DOLL_MSG_SET_COMPOSITE, nullptr);
        ToDollValue(a, DOLL_MSG_SET_APPEARANCE, Svc().PlayerAppearance());
        return;
    }
    if (const uint32_t look = Svc().AgentComposite(agent)) {
        ToDoll(a, DOLL_MSG_SET_COMPOSITE, nullptr);
        ToDollValue(a, DOLL_MSG_SET_APPEARANCE, look);
        for (uint32_t part = 0; part < COMPOSITE_PARTS; ++part) {
            const uint32_t word = Svc().AgentCompositePart(agent, part);
            // The low 16 bits name the part and 0 there means none. 0x00020011 is sent as 0x11 and
            // 2, while 0x00030000 is skipped despite its high half.
            if (!(word & 0xFFFF))
                continue;
            const GmDollComponentParam p{word & 0xFFFF, word >> 16,
                                         Svc().AgentCompositeColor(agent, part)};
            ToDoll(a, DOLL_MSG_SET_COMPONENT, &p);
        }
        return;
    }
    uint32_t hero = 0, words[2] = {};
    if (Svc().HeroLook(agent, &hero, words)) {
        SendComposite(a, Svc().CreateMonster(words[0], words[1]), hero == AGENT_DOLL_TIGHT_HERO);
        return;
    }
    if (Svc().PetLook(agent, words)) {
        SendComposite(a, Svc().CreateMonster(words[0], words[1]), false);
        return;
    }
    // With no character view either, the composite is null and SendComposite does nothing.
    SendComposite(a, Svc().ViewComposite(agent), false);
}

// An override wins whoever the agent is. Otherwise the own guild's tabard goes to the controlled
// agent and null to anyone else, which is sent as well so that an earlier tabard does not remain.
void SendTabard(const GmAgentDoll* a) {
    const GuildTabard* tabard = a->m_tabardOverride.get();
    if (!tabard && a->m_agent && a->m_agent == Svc().ControlledAgent())
        tabard = Svc().OwnGuildTabard();
    ToDoll(a, DOLL_MSG_SET_TABARD, tabard);
}

void SendFlags(const GmAgentDoll* a) {
    uint32_t flags = 0;
    // The visibility settings belong to the player's own character; another agent starts from 0,
    // with nothing hidden.
    if (a->m_agent && a->m_agent == Svc().ControlledAgent())
        flags = GmAgentDollVisFlags(Svc().VisMask(), Svc().MapKind(), Svc().MissionFlags());
    if (a->m_tabardOverride) {
        // The tabard page shows the cape and no costume.
        flags &= ~DOLL_FLAG_HIDE_CAPE;
        // For example, hidden cape and helm turn into hidden helm and both costumes.
        flags |= DOLL_FLAG_HIDE_COSTUME1 | DOLL_FLAG_HIDE_COSTUME2;
    }
    const GmDollFlagsParam p{0xFFFFFFFF, flags};
    ToDoll(a, DOLL_MSG_SET_FLAGS, &p);
}

// Item 0 empties the slot.
void SendSlot(const GmAgentDoll* a, uint32_t item, uint32_t slot) {
    const GmDollEquipParam p{item, slot, 0};
    ToDoll(a, DOLL_MSG_SET_EQUIP_SLOT, &p);
}

void SetAgent(GmAgentDoll* a, uint32_t agent) {
    // Setting the same agent again refreshes nothing; later changes come in through OnUiMessage.
    if (agent == a->m_agent)
        return;
    // Must be stored before the sends below, since they read the agent from here.
    a->m_agent = agent;
    const uint32_t doll = Doll(a);
    if (!doll)
        return;
    FrameShow(doll, agent != 0);
    if (!agent) {
        FrameClearTooltip(doll);
        return;
    }
    // Empties every slot before the new look goes in. The loop at the end may fill just two slots,
    // so armour of the previous agent would otherwise stay on.
    for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
        SendSlot(a, 0, slot);
    SendLook(a);
    SendTabard(a);
    SendFlags(a);
    const uint32_t inventory = Svc().AgentInventory(agent);
    // A look of its own already wears its armour: only the weapons come from the inventory.
    const uint32_t slots = Svc().AgentComposite(agent) ? 2 : DOLL_EQUIP_SLOTS;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint32_t state = 0;
        const uint32_t item = inventory ? Svc().EquippedItem(inventory, slot, &state) : 0;
        // A slot whose state is 0 is sent as empty even if an item was returned for it.
        SendSlot(a, state ? item : 0, slot);
    }
    if (FrameTestStyles(a->m_frameId, AGENT_DOLL_STYLE_NAME_TIP)) {
        if (const char16_t* name = Svc().AgentName(agent)) {
            // The size is in bytes and includes the terminator: a name of five characters gives
            // 12.
            const size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t);
            FrameSetTooltip(doll, 0, UiTipTextProc, name, uint32_t(bytes));
            FrameSetTooltipPlacement(doll, TIP_PLACEMENT, TIP_PLACEMENT_VALUE, Coord2f{0, 0});
        }
    }
}

// Finds the overlay or makes it at the first hover or selection message, so a doll that is never
// marked has no such frame.
uint32_t Overlay(GmAgentDoll* a) {
    if (const uint32_t overlay = FrameGetChild(a->m_frameId, AGENT_DOLL_CHILD_OVERLAY))
        return overlay;
    const uint32_t overlay =
        FrameCreate(a->m_frameId, FRAME_STYLE_FILL_PARENT, AGENT_DOLL_CHILD_OVERLAY,
                    GmAgentDollOverlayProc, nullptr, nullptr);
    if (overlay)
        FrameSetLayer(overlay, 2);
    return overlay;
}

void OnUiMessage(GmAgentDoll* a, uint32_t msg, void* p1) {
    if (!a->m_agent)
        return;
    switch (msg) {
    case UI_MSG_AGENT_CHAR_CREATED:
        // Here the pointer argument is the agent number itself, whereas the hero message below
        // passes a pointer to the hero's data.
        if (reinterpret_cast<uintptr_t>(p1) == a->m_agent)
            SendLook(a);
        break;
    case UI_MSG_CHAR_HERO_VALUE:
        if (p1 && static_cast<const CharCliHeroData*>(p1)->agent == a->m_agent)
            SendLook(a);
        break;
    case UI_MSG_GUILD_INFO:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_SRV137:
        // The message is not checked for whose guild it concerns; SendTabard works out the right
        // tabard again each time.
        SendTabard(a);
        break;
    case UI_MSG_CHAR_STATS_VIS:
        if (a->m_agent == Svc().ControlledAgent())
            SendFlags(a);
        break;
    case UI_MSG_ITEM_SLOT_STATE: {
        const auto* m = static_cast<const UiMsgItemSlotState*>(p1);
        // Skips changes in other inventories and slots the doll does not have.
        if (!m || m->inventory != Svc().AgentInventory(a->m_agent) || m->slot >= DOLL_EQUIP_SLOTS)
            break;
        SendSlot(a, m->state ? uint32_t(m->item) : 0, uint32_t(m->slot));
        break;
    }
    case UI_MSG_ITEM_UNEQUIPPED: {
        const auto* m = static_cast<const UiMsgItemUnequipped*>(p1);
        if (!m || m->inventory != Svc().AgentInventory(a->m_agent) || m->slot >= DOLL_EQUIP_SLOTS)
            break;
        SendSlot(a, 0, uint32_t(m->slot));
        break;
    }
    default:
        break;
    }
}

// Gives 0 unless both the drag flags and the dragged data say it is an item. The flags are tested
// first and the pointer next, before the kind is read.
uint32_t DraggedItem(const FrameMsgDrag* d) {
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    if (d->dragFlags != INV_DRAG_ITEM || !drag || drag->kind != INV_DRAG_ITEM)
        return 0;
    return drag->itemId;
}

// Answers what a drop here would do, without doing it. Gold from storage opens a window, but just
// for the controlled agent and when some can be withdrawn; a usable item is used; the rest is
// refused.
int JudgeDrag(const GmAgentDoll* a, const FrameMsgDrag* d) {
    if (d->dragFlags == INV_DRAG_STORAGE_GOLD)
        return a->m_agent && a->m_agent == Svc().ControlledAgent() && Svc().GoldMaxWithdraw()
                   ? INV_ANSWER_WINDOW
                   : INV_ANSWER_REFUSE;
    const uint32_t item = DraggedItem(d);
    if (!item || !a->m_agent || !Svc().AgentInventory(a->m_agent) || !Svc().ItemCanUse(item))
        return INV_ANSWER_REFUSE;
    // Heroes do not take armour from the player's hands.
    if (GmEquipMaskHasArmor(Svc().ItemUseKind(item)) && Svc().IsHero(a->m_agent))
        return INV_ANSWER_REFUSE;
    return INV_ANSWER_USE;
}

void Create(GmAgentDoll* a, uint32_t frameId, uint32_t styles) {
    a->m_frameId = frameId;
    if (styles & AGENT_DOLL_STYLE_FRAME_ART) {
        // The frame drawn over the doll; it takes no input.
        if (const uint32_t art = FrameCreate(frameId, ART_STYLES, AGENT_DOLL_CHILD_ART,
                                             UiCtlBorderProc, nullptr, nullptr)) {
            FrameSetClassFlags(art, UiCtlBorderProc, UI_BORDER_OVERLAY, 0);
            FrameSetLayer(art, ART_LAYER);
            FrameSetMouseFlags(art, 0, ~0u);
        }
    }
    uint32_t dollStyles = DOLL_STYLES;
    if (styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND)
        dollStyles |= DOLL_STYLE_BACKGROUND;
    const uint32_t doll =
        FrameCreate(frameId, dollStyles, AGENT_DOLL_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    if (doll) {
        // Stays hidden until SetAgent is given a non-zero agent.
        FrameSetLayer(doll, 0);
        FrameShow(doll, false);
    }
    // Drag and drop messages are handled by this outer frame, so the drop flag is set here and not
    // on the doll.
    FrameSetMouseFlags(frameId, MOUSE_FLAG_DROP, 0);
    for (uint32_t msg : s_messages)
        FrameRegisterMsg(frameId, msg);
}

void GmAgentDoll::OnCreate(void* const*) {
    // The mask of all ones reads back every style bit, which Create then tests one by one.
    Create(this, FrameId(), FrameTestStyles(FrameId(), ~0u));
}

// Returns 0 or more when the message is dealt with and -1 when it should still go to UiCtlProc.
int Handle(GmAgentDoll* a, const FrameMsgHdr* hdr, void* p1) {
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case AGENT_DOLL_MSG_SET_AGENT:
        SetAgent(a, word);
        return 0;
    case AGENT_DOLL_MSG_SET_BACKGROUND_COLOR:
        ASSERTMSG(FrameTestStyles(a->m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND),
                  "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
        // Tests the style again, so that the message has no effect where execution goes on after
        // the assert.
        if (!p1 || !FrameTestStyles(a->m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND))
            return 0;
        ToDoll(a, DOLL_MSG_SET_BACKGROUND_COLOR, p1);
        if (!a->m_agent) {
            // Only the backdrop shows.
            ToDollValue(a, DOLL_MSG_SET_APPEARANCE,
                        CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, 1));
            ToDollValue(a, DOLL_MSG_SET_HIDDEN_PARTS, DOLL_HIDE_ALL_PARTS);
        }
        return 0;
    case AGENT_DOLL_MSG_SET_HOVER:
    case AGENT_DOLL_MSG_SET_SELECTED:
        // The argument passes through unchanged: the overlay reads null as off and anything else
        // as on.
        if (const uint32_t overlay = Overlay(a))
            FrameSendMsg(overlay,
                         hdr->msgId == AGENT_DOLL_MSG_SET_HOVER ? AGENT_DOLL_OVERLAY_MSG_HOVER
                                                                : AGENT_DOLL_OVERLAY_MSG_SELECTED,
                         p1, nullptr);
        return 0;
    case AGENT_DOLL_MSG_SET_CONTROL:
        if (p1)
            ToDoll(a, DOLL_MSG_SET_CONTROL, p1);
        return 0;
    case AGENT_DOLL_MSG_SET_TABARD:
        // Copied, because the sender's tabard need not outlive the message; null drops the
        // override.
        a->m_tabardOverride =
            p1 ? std::make_unique<GuildTabard>(*static_cast<const GuildTabard*>(p1)) : nullptr;
        SendTabard(a);
        // The flags depend on whether an override exists, so they have to be sent again along with
        // the tabard.
        SendFlags(a);
        return 0;
    case AGENT_DOLL_MSG_SET_FRAMING: {
        if (!p1)
            return 0;
        const auto* f = static_cast<const GmDollFramingParam*>(p1);
        ToDoll(a, DOLL_MSG_SET_FRAMING, f);
        const bool portrait = f->kind == DOLL_FRAMING_PORTRAIT && f->immediate;
        // Sent for every framing: one that is not an immediate portrait sends 0, which brings back
        // the parts a portrait had hidden.
        ToDollValue(a, DOLL_MSG_SET_HIDDEN_PARTS, portrait ? AGENT_DOLL_PORTRAIT_HIDDEN : 0);
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        // Translates two notices of the inner doll into this control's own ids, so the parent need
        // not know about the child. Other notices fall through to the base handling.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == AGENT_DOLL_CHILD_DOLL &&
            (n->notifyId == DOLL_NOTIFY_MOUSE_DOWN || n->notifyId == DOLL_NOTIFY_MOUSE_OVER)) {
            FrameNotifyParent(a->m_frameId,
                              n->notifyId == DOLL_NOTIFY_MOUSE_DOWN ? AGENT_DOLL_NOTIFY_MOUSE_DOWN
                                                                    : AGENT_DOLL_NOTIFY_MOUSE_OVER,
                              n->param1, nullptr);
            return 0;
        }
        break;
    case FRAME_MSG_DRAG_OVER:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut)
            *d->acceptedOut = JudgeDrag(a, d);
        return 0;
    case FRAME_MSG_DROP:
        // Judged afresh at the drop, since the agent or its inventory may have changed since the
        // last drag-over. Storage gold fails the flag test, so nothing is broadcast for it.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1);
            d && d->dragFlags == INV_DRAG_ITEM && JudgeDrag(a, d) == INV_ANSWER_USE) {
            InvItemUseMsg use = {DraggedItem(d), a->m_agent};
            FrameBroadcastMsg(UI_MSG_INV_ITEM_USE, &use, nullptr);
        }
        return 0;
    default:
        // Registered UI messages start at this id. They still return -1 afterwards, so the base
        // control sees them too.
        if (hdr->msgId >= 0x10000000)
            OnUiMessage(a, hdr->msgId, p1);
        break;
    }
    return -1;
}

void OverlayContent(GmAgentDollOverlay* o, const FrameUpdateContentParams* p) {
    const Rect2f& r = p->clientRect;
    // A client area from 0 to 100 becomes -4 to 104, so the art frames the doll from outside.
    const Rect2f grown{r.x0 - ART_GROW, r.y0 - ART_GROW, r.x1 + ART_GROW, r.y1 + ART_GROW};
    char16_t path[FILE_ID_PATH_CHARS];
    // Paints a layer just when the update asks for it and its bit is set. The two layers are
    // independent, so a doll can be both selected and hovered.
    if (p->layerMask & (1u << SELECTION_LAYER) && o->bits & AGENT_DOLL_OVERLAY_SELECTED) {
        FileIdToPath(SELECTION_ART, path);
        FrameSetLayerArtGridThirds(o->frame, grown, path, Coord2u{32, 32}, ART_TEX_OP_SELECTED,
                                   ART_TEX_FLAGS, SELECTION_LAYER, nullptr);
    }
    if (p->layerMask & (1u << HOVER_LAYER) && o->bits & AGENT_DOLL_OVERLAY_HOVER) {
        FileIdToPath(HOVER_ART, path);
        FrameSetLayerArtGridThirds(o->frame, grown, path, Coord2u{32, 32}, ART_TEX_OP_HOVER,
                                   ART_TEX_FLAGS, HOVER_LAYER, nullptr);
    }
}

void GmAgentDollOverlay::OnCreate(void* const*) {
    frame = FrameId();
    // Clears all mouse flags, so the overlay does not take clicks and hovers meant for the doll
    // beneath.
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
}

void GmAgentDollOverlay::OnUpdateContent(const FrameUpdateContentParams* p) {
    if (p)
        OverlayContent(this, p);
}

} // namespace gmagentdoll
using namespace gmagentdoll;

// Creation and destruction go straight to UiCtlProc, which manages the control object. Other
// messages are offered to Handle first and reach UiCtlProc if it returns -1 or no object is found.
int GmAgentDollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        break;
    default:
        // Ids in this range are swallowed before Handle runs, so a message of this control must
        // have an id outside it.
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < DOLL_MSG_EX) {
            // The inner doll's messages are not ours to take: a sender that uses them (the
            // party tags do) is told once in the log and changes nothing.
            if (UpcallFirstMiss(&s_innerMsgLogged))
                LogMsg(LOG_ERROR, "GmAgentDoll: message %u belongs to the inner doll; ignored",
                       hdr->msgId);
            return 0;
        }
        if (GmAgentDoll* a = GmCtlFind<GmAgentDoll>(hdr)) {
            const int result = Handle(a, hdr, p1);
            if (result >= 0)
                return result;
        }
        break;
    }
    return UiCtlProc<GmAgentDoll>(hdr, p1, p2);
}

int GmAgentDollOverlayProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    GmAgentDollOverlay* o = GmCtlFind<GmAgentDollOverlay>(hdr);
    switch (hdr->msgId) {
    case AGENT_DOLL_OVERLAY_MSG_HOVER:
    case AGENT_DOLL_OVERLAY_MSG_SELECTED:
        // Without an object the message is still answered with 0 and changes nothing.
        if (o) {
            const uint32_t bit = hdr->msgId == AGENT_DOLL_OVERLAY_MSG_HOVER
                                     ? AGENT_DOLL_OVERLAY_HOVER
                                     : AGENT_DOLL_OVERLAY_SELECTED;
            const uint32_t bits = p1 ? (o->bits | bit) : (o->bits & ~bit);
            // Repaints just on a real change, so repeated hover messages cost nothing.
            if (bits != o->bits) {
                o->bits = bits;
                FrameSetUserData(o->frame, bits);
                FrameInvalidateContent(o->frame);
            }
        }
        return 0;
    default:
        break;
    }
    return UiCtlProc<GmAgentDollOverlay>(hdr, p1, p2);
}

uint32_t GmAgentDollOverlayBits(uint32_t overlayFrameId) {
    // User data means something else in another frame class, so the class is checked before the
    // value is read; a wrong or dead frame gives 0.
    if (!FrameIsValid(overlayFrameId) || !FrameHasClass(overlayFrameId, GmAgentDollOverlayProc))
        return 0;
    return uint32_t(FrameGetUserData(overlayFrameId));
}

// Turns the player's visibility mask into hide flags. Each item has one bit for outposts and one
// for game maps, and a clear bit hides it. In an outpost, 0x22 shows the cape and the first
// costume and hides the helm and the second costume.
uint32_t GmAgentDollVisFlags(uint32_t v, uint32_t mapKind, uint32_t missionFlags) {
    struct Row {
        uint32_t flag, outpostBit, gameBit;
    };
    static const Row rows[] = {
        {DOLL_FLAG_HIDE_CAPE, 0x2, 0x1},
        {DOLL_FLAG_HIDE_HELM, 0x8, 0x4},
        {DOLL_FLAG_HIDE_COSTUME1, 0x20, 0x10},
        {DOLL_FLAG_HIDE_COSTUME2, 0x80, 0x40},
    };
    // On any other kind of map nothing is hidden, whatever the mask says.
    if (mapKind != MISSION_MAP_OUTPOST && mapKind != MISSION_MAP_GAME)
        return 0;
    uint32_t flags = 0;
    for (const Row& row : rows)
        if (!(v & (mapKind == MISSION_MAP_OUTPOST ? row.outpostBit : row.gameBit)))
            flags |= row.flag;
    // On a game map the mission can hide both costumes over the player's choice: flags of 0x40000
    // do so, 0x40040000 do not because the second bit lifts it.
    if (mapKind == MISSION_MAP_GAME && missionFlags & MISSION_FLAG_COSTUMES_OFF &&
        !(missionFlags & MISSION_FLAG_COSTUMES_ALLOWED))
        flags |= DOLL_FLAG_HIDE_COSTUME1 | DOLL_FLAG_HIDE_COSTUME2;
    return flags;
}

// Keeps the pointer and not a copy, so the table must live as long as it is installed. Dolls
// already shown are not redrawn.
void GmAgentDollInstall(const GmAgentDollProcs* procs) {
    s_procs = procs ? procs : &s_defaults;
}

const GmAgentDollProcs& GmAgentDollDefaults() {
    return s_defaults;
}
