/*
 * Decides what the player can do to a target agent, carries it out and offers it in a drop menu.
 * The target kind names the default action and `GmCoreActionAvailable` gives the allowed ones as
 * bits; the list builder turns both into menu codes, and a chosen code goes back through
 * `GmCoreActionChoose` to be performed. Game state and outgoing calls go through the replaceable
 * table behind `P()`. The menu window keeps one target and fills its list when the drop menu asks.
 * The logic lives in the namespace, and the global functions at the end forward to it.
 */
#include "ui/game/screen/gmcoreaction.h"

#include "agent/agent.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "agentview/avview.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "gr/texop.h"
#include "map/mappoint.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/screen/gmwalk.h"

#include <cstring>

namespace gmcoreaction {

constexpr uint32_t VIEW_CHAR = IAgentView::AV_VIEW_TYPE_CHAR;
constexpr uint32_t VIEW_GADGET = IAgentView::AV_VIEW_TYPE_GADGET;
constexpr uint32_t VIEW_ITEM = IAgentView::AV_VIEW_TYPE_ITEM;
constexpr uint32_t STATE_DEAD = 0x10;
constexpr uint32_t ITEM_FLAG_WEAPON_READY = 0x2000000;
constexpr uint32_t EQUIP_SLOT_WEAPON = 0;
constexpr uint32_t CALL_DEAD = 0;
constexpr uint32_t CALL_TARGET = 10;
constexpr uint32_t CALL_WALK = 3;
// Action numbers in the order the menu shows them, after the default action, which the list
// builder pulls to the front.
constexpr uint32_t DISPLAY_ORDER[GM_CORE_WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// Indexed by action. Slot 4 is 0 because `GmCoreActionPerform` broadcasts a trade request for that
// action and does not read its slot.
constexpr uint32_t WORLD_MSG[GM_CORE_WORLD_ACTIONS] = {0x2d, 0x3a, 0x40, 0x46, 0, 0x58};
constexpr uint32_t WORLD_TEXT[GM_CORE_WORLD_ACTIONS] = {
    GM_CORE_TEXT_WORLD_0, GM_CORE_TEXT_WORLD_1_CHAR, GM_CORE_TEXT_WORLD_2,
    GM_CORE_TEXT_WORLD_3, GM_CORE_TEXT_WORLD_4,      GM_CORE_TEXT_WORLD_5};
// Indexed by button element, with the alpha in the top byte. Entry 0 only keeps the index aligned:
// the button leaves element 0 to its base class.
constexpr uint32_t BUTTON_COLORS[] = {0, 0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF,
                                      0x8080FF80};
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x3E0;

// The action must be below 32 for the shift to be defined, so a kind that may be
// `GM_CORE_WORLD_NONE` needs a range check first.
uint32_t Bit(uint32_t action) {
    return 1u << action;
}

// ---- Defaults ----

uint32_t DefViewType(uint32_t agent) {
    // The agent is validated before its type is read. 0 stands for an agent without a view, and
    // the list builder offers nothing for it.
    return agent && AvValidate(agent) ? AvGetViewType(agent) : 0;
}
uint32_t DefAllegiance(uint32_t agent) {
    return AvGetAllegiance(agent);
}
uint32_t DefAgentState(uint32_t agent) {
    // No agent reads as no flags, and so counts as not dead.
    return agent ? AvGetAgentFlags(agent) : 0;
}
bool DefInGameMap() {
    return MissionCliGetMap() != MISSION_MAP_OUTPOST;
}
bool DefObserving() {
    return MissionCliIsObserver() != 0;
}
// True only when the player has an inventory, an item sits in the weapon slot, its data is found
// and the flag is set; a gap anywhere along that path gives false.
bool DefWeaponReady() {
    if (!ItemCliHasPlayerInventory())
        return false;
    uint32_t state = 0;
    const uint32_t item =
        ItemCliGetEquippedItem(ItemCliGetPlayerInventory(), EQUIP_SLOT_WEAPON, &state);
    const ItemData* data = item ? ItemCliGetData(item) : nullptr;
    return data && (data->flags & ITEM_FLAG_WEAPON_READY);
}

// Maps the numbers of `WORLD_MSG` to the character client's calls. The call for 0x3a has no
// announce argument, which is why `GmCoreActionPerform` announces that action by a separate agent
// call.
void DefSendWorldAction(uint32_t msg, uint32_t agent, uint32_t announce) {
    switch (msg) {
    case 0x2d:
        CharCliSendCoreAction0(agent, announce);
        break;
    case 0x3a:
        CharCliSendCoreAction1(agent);
        break;
    case 0x40:
        CharCliSendCoreAction2(agent, announce);
        break;
    case 0x46:
        CharCliSendCoreAction3(agent, announce);
        break;
    case 0x58:
        CharCliSendCoreAction5(agent, announce);
        break;
    default:
        LogMsg(LOG_ERROR, "Core actions: no world-action message 0x%x", msg);
        break;
    }
}
void DefWalkToAgent(uint32_t agent) {
    // The position is read once, so the walk goes to where the agent stood at this moment.
    AgentPoint point{};
    AgentGetPosition(&point, agent);
    GmWalkToPoint(point);
}
void DefBroadcast(uint32_t msg, void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}

constexpr GmCoreActionProcs s_defaults = {
    .viewType = DefViewType,
    .allegiance = DefAllegiance,
    .agentState = DefAgentState,
    .charFlag10 = AvTestCharFlag10,
    .playerOf = AvGetPlayerId,
    .controlledAgent = AvGetControlledAgent,
    .inGameMap = DefInGameMap,
    .observing = DefObserving,
    .weaponReady = DefWeaponReady,
    .pendingCommand = CharCliAgentGetCarriedBundle,
    .manualTarget = AvSelectGetManualTarget,
    .autoTarget = AvSelectGetAutoTarget,
    .setManualTarget = AvSetTarget,
    .announceKeyDown = GmChatIsAnnounceKeyDown,
    .sendAgentCall = CharCliSendAgentCall,
    .sendWorldAction = DefSendWorldAction,
    .walkToAgent = DefWalkToAgent,
    .broadcast = DefBroadcast,
};
constinit CUpcall<GmCoreActionProcs> s_procs(&s_defaults);

// Fetches the table anew on each call, so a newly installed table takes effect without any caching
// to undo.
const GmCoreActionProcs& P() {
    return s_procs.Get();
}

bool IsDead(uint32_t agent) {
    return (P().agentState(agent) & STATE_DEAD) != 0;
}

bool IsLivingChar(uint32_t agent) {
    return P().viewType(agent) == VIEW_CHAR && !IsDead(agent);
}

// Both must hold: a ready weapon, and no pending command on the controlled agent, which by default
// means no carried bundle.
bool WeaponTest() {
    return P().weaponReady() && !P().pendingCommand(P().controlledAgent());
}

// The flag counts only outside a game map; inside one the answer is false whatever the flag says.
bool FlaggedOutsideGameMap(uint32_t agent) {
    return !P().inGameMap() && P().charFlag10(agent);
}

// ---- Menu ----

struct Menu {
    // At most one of agent, name, player and other is set, because each setter message starts from
    // an empty `Menu` and fills a single field.
    uint32_t agent = 0;
    char16_t name[GM_CORE_MENU_NAME_CHARS] = {};
    uint32_t player = 0;
    uint32_t other = 0;
};

// Shared by all buttons of the class: made at class init and closed at class term. Entry 0 stays
// null.
HANDLE s_buttonMaterials[std::size(BUTTON_COLORS)] = {};

uint32_t DropOf(uint32_t frame) {
    return FrameGetChild(frame, GM_CORE_MENU_CODE_DROP);
}

void Fill(uint32_t frame, const Menu& m) {
    const uint32_t drop = DropOf(frame);
    if (!drop)
        return;
    // Room for each world action plus the call entry, so the list is not cut short.
    uint32_t codes[GM_CORE_WORLD_ACTIONS + 1];
    const uint32_t count = GmCoreActionBuildList(m.agent, codes, std::size(codes));
    for (uint32_t i = 0; i < count; ++i) {
        UiDropMenuEntryRecord entry = {
            .userData = codes[i],
            .create = {.entryProc = nullptr,
                       .iconProc = nullptr,
                       .iconParam = nullptr,
                       .text = TextEncodeId(GmCoreActionEntryText(codes[i], m.agent))}};
        FrameSendMsg(drop, UI_DROPMENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
    // An empty list still shows one line, disabled so that it cannot be chosen.
    if (!count) {
        UiDropMenuEntryRecord entry = {.userData = CORE_ACTION_NONE,
                                       .create = {.entryProc = nullptr,
                                                  .iconProc = nullptr,
                                                  .iconParam = nullptr,
                                                  .text = TextEncodeId(GM_CORE_TEXT_EMPTY)}};
        FrameSendMsg(drop, UI_DROPMENU_MSG_ADD_ENTRY_DISABLED, &entry, nullptr);
    }
}

// Sets one target field and clears the others; rebuilds an open list on a change.
void SetTarget(uint32_t frame, Menu* m, const Menu& next) {
    // The name is compared over its whole buffer. This works because a new `Menu` zeroes it: stale
    // characters behind the terminator would otherwise look like a change and refill the list for
    // nothing.
    if (m->agent == next.agent && m->player == next.player && m->other == next.other &&
        std::memcmp(m->name, next.name, sizeof m->name) == 0)
        return;
    *m = next;
    if (const uint32_t drop = DropOf(frame))
        FrameSendMsg(drop, UI_DROPMENU_MSG_REFILL, nullptr, nullptr);
}

// The entry points, kept in the namespace so that batched builds see no clash.

void GmCoreActionInstall(const GmCoreActionProcs* procs) {
    s_procs.Install(procs);
}

const GmCoreActionProcs& GmCoreActionDefaults() {
    return s_defaults;
}

uint32_t GmCoreActionManualTarget() {
    return P().manualTarget();
}

uint32_t GmCoreActionAutoTarget() {
    return P().autoTarget();
}

void GmCoreActionSetManualTarget(uint32_t agent) {
    P().setManualTarget(agent);
}

// Returns the number of the default action for the agent, or `GM_CORE_WORLD_NONE`. A gadget gives
// 5, an item 3 and a dead character 1. A living character of allegiance 2 or 3 gives 0 when the
// weapon test passes and 1 when it fails.
uint32_t GmCoreActionGetTargetKind(uint32_t agent) {
    const uint32_t type = P().viewType(agent);
    if (type != VIEW_CHAR)
        return type == VIEW_GADGET ? 5u : type == VIEW_ITEM ? 3u : uint32_t(GM_CORE_WORLD_NONE);
    if (IsDead(agent))
        return 1;
    const uint32_t a = P().allegiance(agent);
    // Past this check and the two below, only allegiances 1, 4 and 5 are left for the last line.
    if (a < 1 || a > 6)
        return GM_CORE_WORLD_NONE;
    if (a == 2 || a == 3)
        return WeaponTest() ? 0 : 1;
    if (a == 6)
        return 2;
    return FlaggedOutsideGameMap(agent) ? 2 : 1;
}

// Follows the same cases as `GmCoreActionGetTargetKind`, and the two must change together: a
// default action whose bit is missing here is not put first. Action 1 is in each result, even
// where the kind is none. A gadget gives bits 1 and 5, which is 0x22. Action 4 is not decided
// here; the list builder adds it.
uint32_t GmCoreActionAvailable(uint32_t agent) {
    const uint32_t type = P().viewType(agent);
    if (type == VIEW_GADGET)
        return Bit(1) | Bit(5);
    if (type == VIEW_ITEM)
        return Bit(1) | Bit(3);
    if (type != VIEW_CHAR)
        return Bit(1);
    const uint32_t a = P().allegiance(agent);
    if (IsDead(agent) || a < 1 || a > 6)
        return Bit(1);
    if (a == 2 || a == 3)
        return WeaponTest() ? Bit(0) | Bit(1) : Bit(1);
    if (a == 6)
        return Bit(1) | Bit(2);
    return FlaggedOutsideGameMap(agent) ? Bit(1) | Bit(2) : Bit(1);
}

void GmCoreActionPerform(uint32_t action, uint32_t agent, uint32_t singleClick) {
    const GmCoreActionProcs& p = P();
    // The range check also protects the lookup in `WORLD_MSG` further down.
    if (!agent || action >= GM_CORE_WORLD_ACTIONS) {
        LogMsg(LOG_ERROR, "Core actions: no world action %u on agent %u", action, agent);
        return;
    }
    // Announced only while the key is held and the request did not come from a single click.
    const uint32_t announce = p.announceKeyDown() && !singleClick ? 1 : 0;
    switch (action) {
    case 0:
        if (!p.inGameMap())
            return;
        p.sendWorldAction(WORLD_MSG[0], agent, announce);
        // Acting on the automatic target makes it the manual one. An agent that is neither target
        // leaves the selection alone.
        if (p.manualTarget() != agent && p.autoTarget() == agent)
            p.setManualTarget(agent);
        return;
    case 1:
        // Only a living character gets the message; for a dead one, a gadget or an item the player
        // just walks there.
        if (IsLivingChar(agent))
            p.sendWorldAction(WORLD_MSG[1], agent, 0);
        else
            p.walkToAgent(agent);
        // The message above carries no announcement, so it goes out as a call of its own, for the
        // walk as well.
        if (announce)
            p.sendAgentCall(CALL_WALK, agent);
        return;
    case 4: {
        // Lives on the stack, so receivers may use the pointer only during the broadcast.
        UiMsgTradeRequest trade = {.agent = agent};
        p.broadcast(UI_MSG_TRADE_REQUEST, &trade);
        return;
    }
    default:
        // Actions 2, 3 and 5 arrive here; each has a nonzero message number.
        p.sendWorldAction(WORLD_MSG[action], agent, announce);
        return;
    }
}

// Writes the menu codes for the agent and returns their count. For a living player character of
// allegiance 6 the set is 1, 2 and 4 with default 2, which gives actions 2, 1, 4 and then the
// call.
uint32_t GmCoreActionBuildList(uint32_t agent, uint32_t* codes, uint32_t maxCodes) {
    const GmCoreActionProcs& p = P();
    uint32_t count = 0;
    auto add = [&](uint32_t code) {
        // Codes beyond the caller's array are dropped, so the count never exceeds `maxCodes`.
        if (count < maxCodes)
            codes[count++] = code;
    };
    if (!agent || !p.viewType(agent) || p.observing())
        return 0;
    const uint32_t controlled = p.controlledAgent();
    // On the player's own agent, or while the controlled agent is dead, only the call entry is
    // offered.
    if (agent != controlled && !IsDead(controlled)) {
        uint32_t set = GmCoreActionAvailable(agent);
        // Trade is offered on agents that belong to a player, except those of allegiance 3.
        if (p.playerOf(agent) && p.allegiance(agent) != 3)
            set |= Bit(4);
        const uint32_t first = GmCoreActionGetTargetKind(agent);
        // The range check comes first because `GM_CORE_WORLD_NONE` must not reach the shift in
        // `Bit`. Clearing the bit afterwards keeps the default action from being listed twice.
        if (first < GM_CORE_WORLD_ACTIONS && (set & Bit(first))) {
            add(CORE_ACTION_WORLD_FIRST + first);
            set &= ~Bit(first);
        }
        for (uint32_t action : DISPLAY_ORDER)
            if (set & Bit(action))
                add(CORE_ACTION_WORLD_FIRST + action);
    }
    add(CORE_ACTION_CALL);
    return count;
}

uint32_t GmCoreActionEntryText(uint32_t code, uint32_t agent) {
    if (code == CORE_ACTION_CALL)
        return GM_CORE_TEXT_CALL;
    if (code < CORE_ACTION_WORLD_FIRST || code >= CORE_ACTION_WORLD_TERM)
        return GM_CORE_TEXT_EMPTY;
    const uint32_t action = code - CORE_ACTION_WORLD_FIRST;
    // Action 1 has two texts, split by the same test that makes `GmCoreActionPerform` either send
    // the message or walk.
    if (action == 1 && !IsLivingChar(agent))
        return GM_CORE_TEXT_WORLD_1_OTHER;
    return WORLD_TEXT[action];
}

// The result tells whether the code was understood, not whether something was sent: action 0
// outside a game map returns true and does nothing.
bool GmCoreActionChoose(uint32_t code, uint32_t agent) {
    const GmCoreActionProcs& p = P();
    if (!agent) {
        // Only a target agent can be called or acted on; a name or player target has no entry.
        LogMsg(LOG_ERROR, "Core actions: menu code %u without a target agent", code);
        return false;
    }
    if (code == CORE_ACTION_CALL) {
        // The view type is checked first, so an agent without a view is called as an ordinary
        // target and not as a dead one.
        const bool dead = p.viewType(agent) && IsDead(agent);
        p.sendAgentCall(dead ? CALL_DEAD : CALL_TARGET, agent);
        return true;
    }
    if (code >= CORE_ACTION_WORLD_FIRST && code < CORE_ACTION_WORLD_TERM) {
        // Passed as no single click, so the announce key counts for menu choices.
        GmCoreActionPerform(code - CORE_ACTION_WORLD_FIRST, agent, 0);
        return true;
    }
    LogMsg(LOG_ERROR, "Core actions: menu code %u is no action", code);
    return false;
}

uint32_t GmCoreActionButtonColor(uint32_t element) {
    return element < std::size(BUTTON_COLORS) ? BUTTON_COLORS[element] : 0;
}

// A material of one colour, made through the frame system's renderer.
HANDLE SolidMaterial(uint32_t color) {
    const FrameRendererProcs& r = FrameRendererGet();
    HANDLE texture = r.grTextureCreateSolid(color);
    if (!texture)
        return nullptr;
    // An alpha of 0xFF needs no blending, so 0xFF404040 is loaded as it is, while 0x80FFFFFF is
    // blended over what lies beneath.
    const uint32_t op = (color >> 24) == 0xFF ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_ALPHA;
    HANDLE material = r.grMaterialCreate(texture, op, 0, SOLID_MATERIAL_FLAGS, 0);
    // The local texture handle is given back whether or not the material could be made.
    r.grTextureRelease(texture);
    return material;
}

int GmCoreActionButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // The drop menu opens on its button's "on" notice and closes on "off": a toggle.
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlToggleProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // Only missing materials are made, so one that failed earlier gets another try at the next
        // class init.
        for (size_t i = 1; i < std::size(BUTTON_COLORS); ++i)
            if (!s_buttonMaterials[i])
                s_buttonMaterials[i] = SolidMaterial(BUTTON_COLORS[i]);
        break;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& material : s_buttonMaterials)
            material = HandleCloseSafe(material);
        break;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Elements without a colour of their own are drawn by the base class.
        if (e.element == 0 || e.element >= std::size(BUTTON_COLORS))
            break;
        // Cleared first, so the caller reads null when there is no material to build from.
        if (e.outModel)
            *e.outModel = nullptr;
        if (HANDLE material = s_buttonMaterials[e.element])
            FrameSetLayerModel(hdr->frameId, e.rect, material, Coord2f{1, 1}, Coord2f{0, 0},
                               e.layer, e.outModel);
        // Reported as handled even without a material, so the base class does not draw its own
        // look for this element.
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The menu's window: its target, and the drop menu that offers the actions on it.
struct MenuWindow final : CUiCtl {
    // Creates the drop menu under the code by which `DropOf` finds it again; no handle is stored.
    void OnCreate(void* const*) override {
        UiDropMenuCreate create = {GmCoreActionButtonProc, nullptr};
        FrameCreate(FrameId(), 0, GM_CORE_MENU_CODE_DROP, UiCtlDropMenuProc, &create, nullptr);
    }

    Menu target;
};

int GmCoreActionMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    MenuWindow* w = GmCtlFind<MenuWindow>(hdr);
    Menu* m = w ? &w->target : nullptr;
    // Without a window object there is no target to work on, so the message goes straight to the
    // base handling.
    if (!m)
        return UiCtlProc<MenuWindow>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_CORE_MENU_MSG_SET_AGENT: {
        Menu next;
        // The id travels in the pointer value itself; 0 clears the target.
        next.agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        SetTarget(hdr->frameId, m, next);
        return 0;
    }
    case GM_CORE_MENU_MSG_SET_NAME: {
        Menu next;
        // A null name is allowed and clears the target, because `next` then stays empty.
        if (const auto* name = static_cast<const char16_t*>(p1)) {
            size_t n = 0;
            while (n < GM_CORE_MENU_NAME_CHARS && name[n])
                ++n;
            // A name that fills the buffer would leave no room for its terminator, so the longest
            // one kept has `GM_CORE_MENU_NAME_CHARS` - 1 characters. A longer one is refused whole
            // and the old target stays.
            if (n >= GM_CORE_MENU_NAME_CHARS) {
                LogMsg(LOG_ERROR, "Core actions: target name too long; not kept");
                return 0;
            }
            // Copies no terminator; the zeroed buffer already provides it.
            std::memcpy(next.name, name, n * sizeof(char16_t));
        }
        SetTarget(hdr->frameId, m, next);
        return 0;
    }
    case GM_CORE_MENU_MSG_SET_PLAYER: {
        Menu next;
        next.player = uint32_t(reinterpret_cast<uintptr_t>(p1));
        SetTarget(hdr->frameId, m, next);
        return 0;
    }
    case GM_CORE_MENU_MSG_SET_OTHER: {
        Menu next;
        next.other = uint32_t(reinterpret_cast<uintptr_t>(p1));
        SetTarget(hdr->frameId, m, next);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.code != GM_CORE_MENU_CODE_DROP)
            break;
        // The drop menu asks for its entries when it needs them, so the list reflects the game
        // state at that moment and not at the time the target was set.
        if (n.notifyId == UI_DROPMENU_NOTIFY_FILL)
            Fill(hdr->frameId, *m);
        else if (n.notifyId == UI_DROPMENU_NOTIFY_CHOSEN)
            GmCoreActionChoose(UiDropMenuChosenData(n.param1), m->agent);
        return 0;
    }
    case FRAME_MSG_MEASURE:
        if (const uint32_t drop = DropOf(hdr->frameId)) {
            // The window has no size of its own and passes on what the drop menu measures for the
            // offered space.
            const auto& meas = *static_cast<const FrameMsgMeasure*>(p1);
            *meas.result = FrameMeasure(drop, Coord2f{meas.w, meas.h});
            return 1;
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        // The drop menu fills the whole client area. The message then continues to the base
        // handling, unlike the measure above.
        if (const uint32_t drop = DropOf(hdr->frameId))
            FrameSetRect(drop, Coord2f{0, 0},
                         static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return UiCtlProc<MenuWindow>(hdr, p1, p2);
}

} // namespace gmcoreaction

// The namespace must be spelled out in this and the following functions: an unqualified call would
// find the global function itself and recurse without end.
void GmCoreActionInstall(const GmCoreActionProcs* procs) {
    gmcoreaction::GmCoreActionInstall(procs);
}

const GmCoreActionProcs& GmCoreActionDefaults() {
    return gmcoreaction::GmCoreActionDefaults();
}

uint32_t GmCoreActionManualTarget() {
    return gmcoreaction::GmCoreActionManualTarget();
}

uint32_t GmCoreActionAutoTarget() {
    return gmcoreaction::GmCoreActionAutoTarget();
}

void GmCoreActionSetManualTarget(uint32_t agent) {
    gmcoreaction::GmCoreActionSetManualTarget(agent);
}

uint32_t GmCoreActionGetTargetKind(uint32_t agent) {
    return gmcoreaction::GmCoreActionGetTargetKind(agent);
}

uint32_t GmCoreActionAvailable(uint32_t agent) {
    return gmcoreaction::GmCoreActionAvailable(agent);
}

void GmCoreActionPerform(uint32_t action, uint32_t agent, uint32_t singleClick) {
    gmcoreaction::GmCoreActionPerform(action, agent, singleClick);
}

uint32_t GmCoreActionBuildList(uint32_t agent, uint32_t* codes, uint32_t maxCodes) {
    return gmcoreaction::GmCoreActionBuildList(agent, codes, maxCodes);
}

uint32_t GmCoreActionEntryText(uint32_t code, uint32_t agent) {
    return gmcoreaction::GmCoreActionEntryText(code, agent);
}

bool GmCoreActionChoose(uint32_t code, uint32_t agent) {
    return gmcoreaction::GmCoreActionChoose(code, agent);
}

uint32_t GmCoreActionButtonColor(uint32_t element) {
    return gmcoreaction::GmCoreActionButtonColor(element);
}

int GmCoreActionButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmcoreaction::GmCoreActionButtonProc(hdr, p1, p2);
}

int GmCoreActionMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmcoreaction::GmCoreActionMenuProc(hdr, p1, p2);
}
