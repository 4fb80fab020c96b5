/*
 * Runs the equipment pane, which shows what one character wears and turns drops on its slots into
 * use requests. InvEquipmentProc receives every message; the frame's InvEquipment object is made
 * through UiCtlProc, and OnCreate then builds the children. SetAgent picks the character and its
 * inventory, and each slot is drawn from that inventory by RefreshSlot, which also remembers the
 * item in m_equipped. Item messages and drops are compared with that memory. Guild state, equipped
 * items and the backdrop are reached through a replaceable table of functions, while other
 * services are called directly.
 */
#include "ui/game/items/inventory/invequipment.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invvisibilitystatus.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <iterator>

namespace invequipment {

// Background cell of each equip slot while it is empty, indexed by equip slot: slot 0 shows cell 6
// and slot 4 shows cell 0. Cell 0 is therefore a real cell and can't stand for "no cell".
constexpr uint32_t EMPTY_CELLS[ITEM_EQUIP_SLOTS] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
// Frame names by equip slot, in the same order as EMPTY_CELLS. Build uses one index for the child
// code, the name and the use mask, so an entry moved here would put a name on the wrong slot.
constexpr const char16_t* SLOT_NAMES[ITEM_EQUIP_SLOTS] = {
    u"PrimaryHand", u"SecondaryHand", u"ChestArmor", u"LegArmor", u"Helm",
    u"Boots",       u"Gloves",        u"Costume1",   u"Costume2"};
// The index is also the toggle's create parameter and its offset from INV_EQUIP_CHILD_VIS_FIRST.
// The cape must stay first, because RefreshCape and SetAgent treat the first toggle as the cape's.
constexpr const char16_t* VIS_NAMES[INV_VIS_TOGGLES] = {u"VisCape", u"VisHelm", u"VisCostume1",
                                                        u"VisCostume2"};
// Children only the player's own character has: heroes have no gold, cape, costumes,
// visibility toggles or equipment sets.
constexpr uint32_t OWN_ONLY[] = {
    INV_EQUIP_CHILD_EQUIP_SETS, INV_EQUIP_CHILD_GOLD,          INV_EQUIP_CHILD_CAPE,
    INV_EQUIP_CHILD_VIS_FIRST,  INV_EQUIP_CHILD_VIS_FIRST + 1, INV_EQUIP_CHILD_SLOT + 7,
    INV_EQUIP_CHILD_SLOT + 8,   INV_EQUIP_CHILD_VIS_FIRST + 2, INV_EQUIP_CHILD_VIS_FIRST + 3};
constexpr uint32_t BUTTON_STYLES = UI_BTN_STYLE_FRAMED;
constexpr uint32_t GOLD_STYLES = GM_GOLD_SHOW_LTR | GM_GOLD_SHOW_CARRIED;
constexpr uint32_t TEXT_EQUIP_SETS = 1160;
constexpr uint32_t TEXT_PVP_ITEM = 50515;
constexpr uint32_t TEXT_SAVE_LOAD_TIP = 54245;
constexpr uint32_t TEXT_CAPE_GUILD = 804;
constexpr uint32_t TEXT_CAPE_NONE = 805;
constexpr uint32_t TIP_PLACEMENT = 10, TIP_PLACEMENT_VALUE = 5;
constexpr uint32_t EQUIP_KIND = 1; // equipment templates
constexpr uint32_t FLAG_INACTIVE = INV_SLOT_INACTIVE;
constexpr uint32_t FLAG_WEAPON = INV_SLOT_MARK_C;
constexpr uint32_t FLAG_LOCKED = INV_SLOT_LOCKED;
// Word indexes of the equip notices {inventory, item, equip slot, ...}.

enum : int32_t {
    // Create passes one of these to FrameSetLayer for each child, so the doll and the slots get
    // different layers from the backdrop.
    LAYER_BACKGROUND = 0,
    LAYER_DOLL = 1,
    LAYER_SLOT = 2,
    LAYER_MENU = 3,
    LAYER_BUTTON = 4,
    LAYER_GOLD = 5,
};

// State of one pane. Agent 0 means that no character is shown; m_inventory is then 0 as well and
// the slots read as empty.
struct InvEquipment final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    // Written only by SetAgent, together with m_inventory, so that the two describe the same
    // character.
    uint32_t selectedAgentId = 0;
    uint32_t m_inventory = 0;
    // The item last drawn in each slot, 0 for none. OnItem needs it to find the slot an item has
    // just left, and OnNotify to ignore an item dropped back on its own slot.
    uint32_t m_equipped[ITEM_EQUIP_SLOTS] = {};
};

// The pane's backdrop: one picture behind the player's own character, one behind a hero.
constexpr uint32_t OWN_BACKGROUND_ART = 151863;
constexpr uint32_t HERO_BACKGROUND_ART = 151864;
constexpr uint32_t BACKGROUND_TEX_FLAGS = 0x20, BACKGROUND_TEX_OP = 7, BACKGROUND_FLAGS = 18,
                   BACKGROUND_MATERIAL_FLAGS = 992;
// Returns a material that the caller must close, as SetAgent does, or null when the texture
// doesn't load. The texture handle is released here once the material has been requested, so only
// the material is left to the caller.
HANDLE Background(bool own) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(own ? OWN_BACKGROUND_ART : HERO_BACKGROUND_ART, path);
    const FrameRendererProcs& r = FrameRendererGet();
    HANDLE texture = r.grTextureLoad(path, BACKGROUND_TEX_FLAGS);
    if (!texture)
        return nullptr;
    HANDLE material = r.grMaterialCreate(texture, BACKGROUND_TEX_OP, BACKGROUND_FLAGS,
                                         BACKGROUND_MATERIAL_FLAGS, 0);
    r.grTextureRelease(texture);
    return material;
}
uint32_t OwnGuildState() {
    return GuildCliGetGuildState(0);
}
bool CharIsPvp() {
    return CharCliIsPvpCharacter() != 0;
}
bool OnOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}
// The real services. Three entries are small wrappers because the table wants a bool or a call
// without arguments where the service offers something else.
constexpr InvEquipmentProcs s_defaults = {
    .equippedItem = ItemCliGetEquippedItem,
    .guildState = OwnGuildState,
    .ownGuild = GuildCliGetOwnGuildId,
    .isPvpCharacter = CharIsPvp,
    .onOutpost = OnOutpost,
    .background = Background,
};
constinit CUpcall<InvEquipmentProcs> s_procs(&s_defaults);

// Code asks for the table at each use instead of keeping a reference, so a table installed later
// is seen by the next call.
const InvEquipmentProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t Child(const InvEquipment* e, uint32_t code) {
    return FrameGetChild(e->m_frame, code);
}

// False when no agent is set. An empty pane is therefore not treated as a hero's, and its armour
// slots don't get FLAG_LOCKED.
bool IsHero(const InvEquipment* e) {
    return e->selectedAgentId && e->selectedAgentId != GmItem().controlledAgent();
}

// Reads the live item of a slot, not the remembered one. Without an inventory the result is 0. An
// item id that fails validation is logged and reported as an empty slot with state 0, so callers
// see either a valid item or 0.
uint32_t CurrentItem(const InvEquipment* e, uint32_t slot, uint32_t* state) {
    *state = 0;
    const uint32_t item = e->m_inventory ? P().equippedItem(e->m_inventory, slot, state) : 0;
    if (item && !GmItem().validate(item)) {
        LogMsg(LOG_ERROR, "Equipment pane: unknown item %u in equip slot %u not shown", item, slot);
        *state = 0;
        return 0;
    }
    return item;
}

// Brings one slot up to date from the inventory: item, flags and background cell are sent
// together, since all three depend on whether the slot is filled. An empty slot 2, for example,
// gets item 0 and cell 1.
void RefreshSlot(InvEquipment* e, uint32_t slot) {
    const uint32_t frame = Child(e, INV_EQUIP_CHILD_SLOT + slot);
    uint32_t state = 0;
    const uint32_t item = CurrentItem(e, slot, &state);
    // Stored before the frame check, so the memory stays right even if the slot's child could not
    // be created.
    e->m_equipped[slot] = item;
    if (!frame)
        return;
    FrameSendMsg(frame, INV_SLOT_MSG_SET_ITEM, W(item), nullptr);
    FrameSendMsg(frame, INV_SLOT_MSG_SET_FLAGS, W(InvEquipSlotFlags(slot, item, state, IsHero(e))),
                 nullptr);
    FrameSendMsg(frame, INV_SLOT_MSG_SET_CELL,
                 W(item ? INV_EQUIP_CELL_OCCUPIED : InvEquipEmptyCell(slot)), nullptr);
}

void RefreshAllSlots(InvEquipment* e) {
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        RefreshSlot(e, slot);
}

void SetTip(uint32_t frame, uint32_t text) {
    const char16_t* coded = TextEncodeId(text);
    FrameSetTooltip(frame, 0, UiTipTextProc, coded, StrBytes(coded));
    FrameSetTooltipPlacement(frame, TIP_PLACEMENT, TIP_PLACEMENT_VALUE, Coord2f{0, 0});
}

// One test of the guild state decides the toggle's visibility, the cape's cell and its tip, so
// that they change together. It runs at the end of Build and again on guild messages.
void RefreshCape(const InvEquipment* e) {
    const bool guild = P().guildState() >= INV_EQUIP_GUILD_CAPE_STATE;
    if (const uint32_t vis = Child(e, INV_EQUIP_CHILD_VIS_FIRST))
        FrameShow(vis, guild);
    if (const uint32_t cape = Child(e, INV_EQUIP_CHILD_CAPE)) {
        FrameSendMsg(cape, INV_SLOT_MSG_SET_CELL,
                     W(guild ? INV_EQUIP_CELL_CAPE_GUILD : INV_EQUIP_CELL_CAPE), nullptr);
        SetTip(cape, guild ? TEXT_CAPE_GUILD : TEXT_CAPE_NONE);
    }
}

// Creates a child of the pane and puts it on its layer. Returns 0 when creation fails, so callers
// test the result before sending anything to the child.
uint32_t Create(const InvEquipment* e, uint32_t code, uint32_t styles, FrameProc proc, void* param,
                const char16_t* name, int32_t layer) {
    const uint32_t frame = FrameCreate(e->m_frame, styles, code, proc, param, name);
    if (frame)
        FrameSetLayer(frame, layer);
    return frame;
}

void CreateButton(const InvEquipment* e, uint32_t code, uint32_t text, const char16_t* name,
                  int32_t layer) {
    const uint32_t button = Create(e, code, BUTTON_STYLES, UiCtlBtnProc,
                                   const_cast<char16_t*>(TextEncodeId(text)), name, layer);
    if (button)
        FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_FLAT, 0);
}

// Creates the children once, from OnCreate. No agent is known yet, so the pane starts out empty
// until INV_EQUIP_MSG_SET_AGENT arrives.
void Build(InvEquipment* e) {
    FrameSetMouseFlags(e->m_frame, 0, ~0u);
    // Each message registered here has its own case in InvEquipmentProcImpl; keep the two lists in
    // step when adding one.
    for (uint32_t msg : {uint32_t(UI_MSG_INV_TARGET_AGENT), uint32_t(UI_MSG_GUILD_INFO),
                         uint32_t(UI_MSG_GUILD_RESET), uint32_t(UI_MSG_GUILD_SRV129),
                         uint32_t(UI_MSG_ITEM_CHANGED), uint32_t(UI_MSG_ITEM_SLOT_STATE),
                         uint32_t(UI_MSG_ITEM_UNEQUIPPED)})
        FrameRegisterMsg(e->m_frame, msg);

    Create(e, INV_EQUIP_CHILD_BACKGROUND, 0, CtlImgProc, nullptr, u"Background", LAYER_BACKGROUND);
    CreateButton(e, INV_EQUIP_CHILD_EQUIP_SETS, TEXT_EQUIP_SETS, u"ConfigEquipSets", LAYER_BUTTON);
    Create(e, INV_EQUIP_CHILD_DOLL, 0, GmAgentDollProc, nullptr, u"Doll", LAYER_DOLL);
    // The mask has one bit for the slot's own position: slot 0 gets 1, slot 3 gets 8.
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        if (const uint32_t frame = Create(e, INV_EQUIP_CHILD_SLOT + slot, 0, InvSlotProc, nullptr,
                                          SLOT_NAMES[slot], LAYER_SLOT))
            FrameSendMsg(frame, INV_SLOT_MSG_SET_USE_MASK, W(1u << slot), nullptr);
    if (const uint32_t gold =
            Create(e, INV_EQUIP_CHILD_GOLD, GOLD_STYLES, GmGoldProc, nullptr, u"Gold", LAYER_GOLD))
        FrameAddClass(gold, UiCtlBorderProc, 0);
    if (const uint32_t cape =
            Create(e, INV_EQUIP_CHILD_CAPE, 0, InvSlotProc, nullptr, u"Cape", LAYER_SLOT))
        FrameSetTooltipPlacement(cape, TIP_PLACEMENT, TIP_PLACEMENT_VALUE, Coord2f{0, 0});
    for (uint32_t i = 0; i < INV_VIS_TOGGLES; ++i)
        Create(e, INV_EQUIP_CHILD_VIS_FIRST + i, 0, InvVisibilityStatusProc, W(i), VIS_NAMES[i],
               LAYER_MENU);
    // Read once for both the template menu and the item button. The menu is created in either case
    // and only hidden for other characters, while the button exists only for such a character in
    // an outpost.
    const bool pvp = P().isPvpCharacter();
    // The equipment templates are offered to player-versus-player characters only.
    if (const uint32_t menu =
            Create(e, INV_EQUIP_CHILD_SAVE_LOAD, pvp ? 0u : uint32_t(FRAME_STYLE_HIDDEN),
                   TemplatesStorageMenuProc, nullptr, u"SaveLoad", LAYER_MENU)) {
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_KIND, W(EQUIP_KIND), nullptr);
        SetTip(menu, TEXT_SAVE_LOAD_TIP);
    }
    if (pvp && P().onOutpost())
        CreateButton(e, INV_EQUIP_CHILD_PVP_ITEM, TEXT_PVP_ITEM, u"PvpItem", LAYER_MENU);
    // Must follow the loop that creates the slots. With m_inventory still 0, this gives each slot
    // its empty cell and clears its item.
    RefreshAllSlots(e);
    FrameApplyForm(e->m_frame, u"Inventory-Equipment");
    RefreshCape(e);
}

// Switches the pane to another character, or to none with agent 0. Setting the same agent again
// does nothing, so it can't be used to force a redraw.
void SetAgent(InvEquipment* e, uint32_t agent) {
    if (agent == e->selectedAgentId)
        return;
    e->selectedAgentId = agent;
    e->m_inventory = agent ? GmAgentGetInventory(agent) : 0;
    // Agent 0 is never the player's own, even if the controlled agent is 0 too. An empty pane thus
    // gets the hero backdrop and hides the children in OWN_ONLY.
    const bool own = agent && agent == GmItem().controlledAgent();
    if (const uint32_t background = Child(e, INV_EQUIP_CHILD_BACKGROUND)) {
        // When no material can be made, the previous picture simply stays.
        if (HANDLE material = P().background(own)) {
            const float natural[2] = {0, 0}, uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
            CtlImgSetImage(background, material, natural, uvSize, uvPos);
            // The handle returned by Background belongs to this function and is closed once the
            // image has been set.
            HandleClose(material);
        }
    }
    // The cape's toggle needs a guild cape as well.
    const bool cape = P().guildState() >= INV_EQUIP_GUILD_CAPE_STATE;
    for (uint32_t code : OWN_ONLY)
        if (const uint32_t child = Child(e, code))
            FrameShow(child, own && (code != INV_EQUIP_CHILD_VIS_FIRST || cape));
    // Has to come after selectedAgentId and m_inventory are set: CurrentItem reads the inventory,
    // and the lock flag depends on IsHero.
    RefreshAllSlots(e);
    if (const uint32_t doll = Child(e, INV_EQUIP_CHILD_DOLL))
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, W(agent), nullptr);
    if (const uint32_t menu = Child(e, INV_EQUIP_CHILD_SAVE_LOAD))
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_AGENT, W(agent), nullptr);
}

// Handles what the children report. Clicks on the two buttons are passed to the parent as the
// pane's own notifications; a use notification from an equip slot becomes a broadcast request.
void OnNotify(const InvEquipment* e, const FrameNotify& n) {
    switch (n.code) {
    case INV_EQUIP_CHILD_EQUIP_SETS:
    case INV_EQUIP_CHILD_PVP_ITEM:
        if (n.notifyId == FRAME_NOTIFY_EX)
            FrameNotifyParent(e->m_frame,
                              n.code == INV_EQUIP_CHILD_EQUIP_SETS ? INV_EQUIP_NOTIFY_EQUIP_SETS
                                                                   : INV_EQUIP_NOTIFY_PVP_ITEM,
                              nullptr, nullptr);
        return;
    default:
        break;
    }
    // Past this test, n.code minus INV_EQUIP_CHILD_SLOT is a valid index into m_equipped.
    if (n.code < INV_EQUIP_CHILD_SLOT || n.code >= INV_EQUIP_CHILD_SLOT + ITEM_EQUIP_SLOTS ||
        n.notifyId != INV_SLOT_NOTIFY_USE)
        return;
    const uint32_t item = uint32_t(reinterpret_cast<uintptr_t>(n.param1));
    // Nothing to do without an item, or when the item is already the one drawn in this slot.
    if (!item || item == e->m_equipped[n.code - INV_EQUIP_CHILD_SLOT])
        return;
    if (!e->selectedAgentId) {
        LogMsg(LOG_ERROR, "Equipment pane: item %u dropped with no character shown", item);
        return;
    }
    // The request names the item and the character but not the slot. m_equipped is left alone
    // here, because it changes only when RefreshSlot reads the inventory again.
    InvItemUseMsg use = {item, e->selectedAgentId};
    FrameBroadcastMsg(UI_MSG_INV_ITEM_USE, &use, nullptr);
}

// Equip slots whose remembered or current item is the item.
void OnItem(InvEquipment* e, uint32_t item) {
    if (!item)
        return;
    // Both tests are needed. If an item moves from slot 0 to slot 1, slot 0 still remembers it and
    // slot 1 now holds it, so both are redrawn. An item that has left the inventory is found by
    // memory alone.
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        uint32_t state = 0;
        if (e->m_equipped[slot] == item || CurrentItem(e, slot, &state) == item)
            RefreshSlot(e, slot);
    }
}

// A slot number out of range gives INV_SLOT_CELL_NONE instead of reading past the table.
uint32_t InvEquipEmptyCellImpl(uint32_t equipSlot) {
    return equipSlot < ITEM_EQUIP_SLOTS ? EMPTY_CELLS[equipSlot] : INV_SLOT_CELL_NONE;
}

// Works from its arguments alone. Slot 0 with an item in state 0 gives FLAG_INACTIVE and
// FLAG_WEAPON; the same slot empty gives only FLAG_WEAPON, since state 0 counts only when there is
// an item.
uint32_t InvEquipSlotFlagsImpl(uint32_t equipSlot, uint32_t item, uint32_t state, bool hero) {
    if (equipSlot >= ITEM_EQUIP_SLOTS)
        return 0;
    uint32_t flags = item && state == 0 ? FLAG_INACTIVE : 0;
    // Slots 0 and 1 are the two hands. They carry the flag whether filled or empty.
    if (equipSlot <= 1)
        flags |= FLAG_WEAPON;
    // A hero's armour can be neither dragged out nor used on.
    if (hero && GmEquipMaskHasArmor(1u << equipSlot))
        flags |= FLAG_LOCKED;
    return flags;
}

void InvEquipmentInstallImpl(const InvEquipmentProcs* procs) {
    s_procs.Install(procs);
}

// m_frame must be set before Build, which creates the children under it and looks them up through
// it.
void InvEquipment::OnCreate(void* const*) {
    m_frame = FrameId();
    Build(this);
}

// Until the frame has its object, messages go to UiCtlProc, as do those without a case here later
// on. Handled messages return 0.
int InvEquipmentProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    InvEquipment* e = GmCtlFind<InvEquipment>(hdr);
    if (!e)
        return UiCtlProc<InvEquipment>(hdr, p1, p2);
    switch (hdr->msgId) {
    case INV_EQUIP_MSG_SET_AGENT:
        SetAgent(e, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(e, *static_cast<const FrameNotify*>(p1));
        return 0;
    case UI_MSG_INV_TARGET_AGENT:
        // The asker presets its own character; a pane that shows none leaves it.
        if (p2 && e->selectedAgentId)
            static_cast<UiMsgInvTargetAgent*>(p2)->agent = e->selectedAgentId;
        return 0;
    case UI_MSG_ITEM_SLOT_STATE:
        if (const auto* m = static_cast<const UiMsgItemSlotState*>(p1))
            OnItem(e, uint32_t(m->item));
        return 0;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (const auto* m = static_cast<const UiMsgItemUnequipped*>(p1))
            OnItem(e, uint32_t(m->item));
        return 0;
    case UI_MSG_ITEM_CHANGED:
        // Here the item id is p1 itself, whereas the two cases above receive a pointer to a
        // structure.
        OnItem(e, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case UI_MSG_GUILD_INFO:
    case UI_MSG_GUILD_RESET:
        RefreshCape(e);
        return 0;
    case UI_MSG_GUILD_SRV129:
        // This message names a guild, so only news about the player's own guild refreshes the
        // cape.
        if (const auto* m = static_cast<const UiMsgGuildState*>(p1);
            m && m->guild == P().ownGuild())
            RefreshCape(e);
        return 0;
    default:
        return UiCtlProc<InvEquipment>(hdr, p1, p2);
    }
}

} // namespace invequipment

// The public functions only forward into the namespace. RefreshSlot also calls this one and
// InvEquipSlotFlags, so the pane and outside callers get the same answers.
uint32_t InvEquipEmptyCell(uint32_t equipSlot) {
    return invequipment::InvEquipEmptyCellImpl(equipSlot);
}

uint32_t InvEquipSlotFlags(uint32_t equipSlot, uint32_t item, uint32_t state, bool hero) {
    return invequipment::InvEquipSlotFlagsImpl(equipSlot, item, state, hero);
}

void InvEquipmentInstall(const InvEquipmentProcs* procs) {
    invequipment::InvEquipmentInstallImpl(procs);
}

int InvEquipmentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invequipment::InvEquipmentProcImpl(hdr, p1, p2);
}
