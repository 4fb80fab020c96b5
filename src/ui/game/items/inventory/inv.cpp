/*
 * Runs the inventory window: a roster, a header, the equipment and the bag bar, with the pane of
 * the open bag after them. Hotkeys, the bag bar, the host's messages and the stored preference all
 * lead to OpenBag or SelectBag, which replace the pane and keep the bar, the layout and the
 * preference in step with it. The open bag's slot is the state they share, and it doubles as the
 * pane's child code. Measuring and layout run through the same stacking routine, so both see the
 * children in the same order.
 */
#include "ui/game/items/inventory/inv.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/agents/gmposseroster.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invbags.h"
#include "ui/game/items/inventory/invequipment.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

#include <atomic>

namespace inv {

constexpr uint32_t CHILD_STYLES = FRAME_STYLE_LAYOUT_PARENT | FRAME_STYLE_SIZE_PARENT; // 0x300
constexpr uint32_t MOUSE_FLAG_SET = 8;
constexpr uint32_t HOTKEY_FLAGS = 4;
// The preference stores the slot plus one, so slot 3 is kept as 4 and 0 stays free to mean no bag.
constexpr uint32_t PREF_NONE_LOW = 0, PREF_NONE_HIGH = ITEM_BAG_SLOTS + 1; // 0 and 22: no bag
constexpr uint32_t BAG_AGGREGATE = INV_BAG_SLOT_LAST_CARRIED; // shown beside the all-bags window
// The stack, from the roster on.
constexpr uint32_t PLACE_ROSTER = 0x112;
constexpr uint32_t PLACE_STACKED = 0x130;
constexpr uint32_t PLACE_PANE = 0x112;
constexpr uint32_t MEASURE_PANE = 0x114;
constexpr uint32_t GAP_EDGE = FRAME_MARGINS_TOP;
constexpr float GAP_ROSTER = 2, GAP_BAR = 5, GAP_PANE = 8;

struct InvWindow : CUiCtl {
    // The slot whose pane is shown, or INV_BAG_NONE. It can name a bag for a moment before its
    // pane is created, so users look the pane up and check it.
    uint32_t openBag = INV_BAG_NONE;
    // Set first in OnCreate; the helpers reach the window and its children through it.
    uint32_t frameId = 0;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* r) override;
};

// One flag for each optional control, so a missing one is logged once and not for every window
// created.
std::atomic<bool> s_missRoster, s_missHeader;
const InvWindowProcs s_defaults = {.roster = GmPosseRosterProc,
                                   .header = InvHeaderProc,
                                   .prefGet = PrefGetValue,
                                   .prefSet = PrefSetValue,
                                   .agentName = CharCliAgentGetName};
// Initialised at compile time, so the services can be read even while other globals are still
// being constructed.
constinit CUpcall<InvWindowProcs> s_procs(&s_defaults);

const InvWindowProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t Child(const InvWindow* w, uint32_t code) {
    return FrameGetChild(w->frameId, code);
}

// Only the carried bags have panes: their codes must never meet the fixed children.
bool HasBag(uint32_t bagSlot) {
    // The range test comes first, so the bag service is not asked about a slot beyond the carried
    // ones.
    return bagSlot <= INV_BAG_SLOT_LAST_CARRIED && InvBagSvc().bagItem(int32_t(bagSlot)) != 0;
}

// Whether the host's all-bags window is open, which blocks the bag changes that ask.
bool HostBusy(const InvWindow* w) {
    // Starts at 0, so a host that does not answer counts as having the window closed.
    uint32_t answer = 0;
    FrameNotifyParent(w->frameId, INV_NOTIFY_AGGREGATE, &answer, nullptr);
    return answer != 0;
}

// Opening or closing a pane changes both where the children go and how large the window wants to
// be, hence the two calls.
void Relayout(const InvWindow* w) {
    FrameInvalidateLayout(w->frameId);
    FrameUpdateSize(w->frameId);
}

void HighlightBag(const InvWindow* w) {
    if (const uint32_t bar = Child(w, INV_CHILD_BAGS))
        FrameSendMsg(bar, INV_BAGS_MSG_SET_OPEN, W(w->openBag), nullptr);
}

// Opens bag b, or closes the open bag when b is the open one or holds no bag.
void SelectBag(InvWindow* w, uint32_t b) {
    // Only logs. Such a slot fails HasBag below and ends in the closing branch.
    if (b > INV_BAG_SLOT_LAST_CARRIED && b != INV_BAG_NONE)
        LogMsg(LOG_ERROR, "Inventory: bag slot %u has no pane; the open bag closes", b);
    // The old pane goes in either case, whether another bag replaces it or it is just being
    // closed.
    if (w->openBag != INV_BAG_NONE)
        if (const uint32_t pane = Child(w, w->openBag))
            FrameDestroy(pane);
    // With bag 2 open, selecting 2 ends here with none open, while selecting 3 goes on to show bag
    // 3. This branch leaves the preference alone, so the bag opened last is still remembered.
    if (b == w->openBag || !HasBag(b)) {
        w->openBag = INV_BAG_NONE;
        HighlightBag(w);
        Relayout(w);
        return;
    }
    w->openBag = b;
    HighlightBag(w);
    Relayout(w);
    // A pane hidden by SpringOpen may still exist under this code. It is shown again instead of
    // creating a second child with the same code.
    if (const uint32_t pane = Child(w, b))
        FrameShow(pane, true);
    else
        FrameCreate(w->frameId, CHILD_STYLES, b, InvBagProc, W(b), nullptr);
    FrameNotifyParent(w->frameId, INV_NOTIFY_BAG_OPENED, W(b), nullptr);
    P().prefSet(PREF_VALUE_INVENTORY_BAG, b + 1);
}

// SelectBag would close a bag that is already open; this guard makes a repeated request harmless.
// A slot without a bag still closes whichever bag is open.
void OpenBag(InvWindow* w, uint32_t b) {
    if (b != w->openBag)
        SelectBag(w, b);
}

// Points the equipment pane and the title at an agent. Agent 0, or an agent with no usable name,
// gives the plain title.
void SetAgent(const InvWindow* w, uint32_t agent) {
    if (const uint32_t pane = Child(w, INV_CHILD_EQUIPMENT))
        FrameSendMsg(pane, INV_EQUIP_MSG_SET_AGENT, W(agent), nullptr);
    const char16_t* name = agent ? P().agentName(agent) : nullptr;
    // A name comes from the server: one that is not a coded text cannot be nested.
    if (name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "Inventory: agent %u has a malformed name; the title shows none", agent);
        name = nullptr;
    }
    // The plain title and the name are nested as two coded parameters, which is why the name had
    // to pass validation above.
    FrameSetTitle(w->frameId,
                  name ? TextEncode(INV_TEXT_TITLE_NAMED, TEXT_PARAM_CODED1,
                                    TextEncodeId(INV_TEXT_TITLE), TEXT_PARAM_CODED1 + 1, name, 0)
                       : TextEncodeId(INV_TEXT_TITLE));
}

// Gives 0 when the service has no such control, and the caller must be ready for that.
uint32_t CreateOther(const InvWindow* w, FrameProc proc, uint32_t code, std::atomic<bool>* miss,
                     const char* what) {
    if (!proc) {
        if (UpcallFirstMiss(miss))
            LogMissingService("Inventory: no %s control; the window has none", what);
        return 0;
    }
    return FrameCreate(w->frameId, CHILD_STYLES, code, proc, nullptr, nullptr);
}

void Build(InvWindow* w) {
    FrameValidate(w->frameId);
    FrameSetMouseFlags(w->frameId, MOUSE_FLAG_SET, 0);
    FrameCreate(w->frameId, CHILD_STYLES, INV_CHILD_BAGS, InvBagsProc, nullptr, nullptr);
    FrameCreate(w->frameId, CHILD_STYLES, INV_CHILD_EQUIPMENT, InvEquipmentProc, nullptr, nullptr);
    CreateOther(w, P().header, INV_CHILD_HEADER, &s_missHeader, "header");
    const uint32_t roster = CreateOther(w, P().roster, INV_CHILD_ROSTER, &s_missRoster, "roster");

    // A stored 4 opens slot 3. If the host's all-bags window is open, the stored bag is passed
    // over and the slot meant to stand beside that window is opened instead.
    const uint32_t v = P().prefGet(PREF_VALUE_INVENTORY_BAG);
    if (v != PREF_NONE_LOW && v != PREF_NONE_HIGH && !HostBusy(w))
        OpenBag(w, v - 1);
    else if (HostBusy(w) && w->openBag != BAG_AGGREGATE)
        OpenBag(w, BAG_AGGREGATE);

    // Without a roster the window shows the player's own character.
    uint32_t agent = GmItem().controlledAgent();
    // The roster may replace the agent through the pointer; if it leaves it alone, the controlled
    // character stays.
    if (roster)
        FrameSendMsg(roster, INV_ROSTER_MSG_GET_AGENT, &agent, nullptr);
    SetAgent(w, agent);

    // One hotkey for each bag slot; OnKey turns a key back into a slot by its distance from the
    // first.
    for (uint32_t key = INV_ACTION_BAG_FIRST; key <= INV_ACTION_BAG_LAST; ++key)
        FrameRegisterHotkey(w->frameId, key, HOTKEY_FLAGS);
    FrameRegisterMsg(w->frameId, UI_MSG_ITEM_BAGS_SWAPPED);
    FrameRegisterMsg(w->frameId, UI_MSG_ITEM_BAG_REMOVED);
}

void OnKey(InvWindow* w, const FrameMsgKey* k) {
    if (!k || k->key < INV_ACTION_BAG_FIRST || k->key > INV_ACTION_BAG_LAST)
        return;
    const uint32_t b = k->key - INV_ACTION_BAG_FIRST;
    // Without this test, the key of an empty slot would reach SelectBag and close the open bag.
    if (!HasBag(b))
        return;
    FrameNotifyParent(w->frameId, INV_NOTIFY_BAG_CHOSEN, nullptr, nullptr);
    OpenBag(w, b); // a hotkey never closes the open bag
}

// Changes the shown bag in the middle of a drag. An empty slot or an open all-bags window leaves
// everything as it is.
void SpringOpen(InvWindow* w, uint32_t b) {
    if (b == w->openBag || !HasBag(b) || HostBusy(w))
        return;
    // The pane stays alive hidden: it may be the source of the running drag.
    if (w->openBag != INV_BAG_NONE)
        if (const uint32_t pane = Child(w, w->openBag))
            FrameShow(pane, false);
    // Cleared before OpenBag, because SelectBag destroys the pane of the bag that openBag names,
    // and that would be the one just hidden.
    w->openBag = INV_BAG_NONE;
    Relayout(w);
    OpenBag(w, b);
}

void OnNotify(InvWindow* w, const FrameNotify& n) {
    const uint32_t p1 = uint32_t(reinterpret_cast<uintptr_t>(n.param1));
    // Codes up to the last carried slot are bag panes; the fixed children are handled in the
    // switch below.
    if (n.code <= INV_BAG_SLOT_LAST_CARRIED) {
        if (n.notifyId == INV_BAG_NOTIFY_DRAG_DONE) {
            // Removes the panes that SpringOpen kept alive for the drag. A drag from bag 0 that
            // springs open 1 and then 2 leaves 0 and 1 hidden, and both go here while 2 stays.
            for (uint32_t code = 0; code <= INV_BAG_SLOT_LAST_CARRIED; ++code)
                if (code != w->openBag)
                    if (const uint32_t pane = Child(w, code))
                        FrameDestroy(pane);
        } else if (n.notifyId == INV_BAG_NOTIFY_RESIZED) {
            FrameUpdateSize(w->frameId);
        }
        return;
    }
    switch (n.code) {
    case INV_CHILD_BAGS:
        if (n.notifyId == INV_BAGS_NOTIFY_OPEN) {
            // Opening the slot that goes with the all-bags window is not reported to the host as a
            // choice of bag.
            if (p1 != BAG_AGGREGATE)
                FrameNotifyParent(w->frameId, INV_NOTIFY_BAG_CHOSEN, nullptr, nullptr);
            OpenBag(w, p1);
        } else if (n.notifyId == INV_BAGS_NOTIFY_SPRING) {
            SpringOpen(w, p1);
        }
        break;
    case INV_CHILD_EQUIPMENT:
        if (n.notifyId == INV_EQUIP_NOTIFY_EQUIP_SETS)
            FrameNotifyParent(w->frameId, INV_NOTIFY_EQUIP_SETS, nullptr, nullptr);
        else if (n.notifyId == INV_EQUIP_NOTIFY_PVP_ITEM)
            FrameNotifyParent(w->frameId, INV_NOTIFY_PVP_ITEM, nullptr, nullptr);
        break;
    case INV_CHILD_ROSTER:
        if (n.notifyId == INV_ROSTER_NOTIFY_AGENT)
            SetAgent(w, p1);
        break;
    default:
        break;
    }
}

// Closes the open bag when the player's own inventory swaps or removes it. With bag 1 open, a swap
// of 1 and 3 closes it and a swap of 2 and 3 does not.
void OnBagNotice(InvWindow* w, uint32_t msg, const void* p1) {
    if (!p1 || w->openBag == INV_BAG_NONE)
        return;
    bool mine = false;
    if (msg == UI_MSG_ITEM_BAGS_SWAPPED) {
        const auto* n = static_cast<const UiMsgItemBagsSwapped*>(p1);
        mine = n->inventory == GmItem().playerInventory() &&
               (n->bagSlot1 == w->openBag || n->bagSlot2 == w->openBag);
    } else {
        const auto* n = static_cast<const UiMsgItemBag*>(p1);
        mine = n->inventory == GmItem().playerInventory() && n->bagSlot == w->openBag;
    }
    if (mine)
        SelectBag(w, w->openBag); // closes it
}

// Lays the children out in the margins (measure: occupied is set) from the roster up.
void Stack(const InvWindow* w, Coord2f size, Coord2f* occupied) {
    // The widest of the bag bar, equipment and header can push the width past the given size: with
    // 200 given and a child measuring 240, the whole stack works with 240. The roster and the open
    // pane do not widen it.
    float width = size.x;
    for (uint32_t code : {INV_CHILD_BAGS, INV_CHILD_EQUIPMENT, INV_CHILD_HEADER})
        if (const uint32_t child = Child(w, code)) {
            const Coord2f m = FrameMeasure(child, Coord2f{0, 0});
            width = m.x > width ? m.x : width;
        }
    Rect2f margins{0, 0, width, size.y};
    // Both forms take space from the margins; measuring also adds it to the occupied size.
    auto gap = [&](float amount) {
        if (occupied)
            FrameMarginsConsume(amount, GAP_EDGE, &margins, occupied);
        else
            FrameMarginsShrink(amount, GAP_EDGE, &margins);
    };
    // A missing child takes no space, but the gaps around it are still applied.
    auto place = [&](uint32_t code, uint32_t flags) {
        const uint32_t child = Child(w, code);
        if (!child)
            return;
        if (occupied)
            FrameMeasureInMargins(child, flags, &margins, occupied, nullptr);
        else
            FrameLayoutInMargins(child, flags, &margins, nullptr);
    };
    place(INV_CHILD_ROSTER, PLACE_ROSTER);
    gap(GAP_ROSTER);
    place(INV_CHILD_HEADER, PLACE_STACKED);
    place(INV_CHILD_EQUIPMENT, PLACE_STACKED);
    gap(GAP_BAR);
    place(INV_CHILD_BAGS, PLACE_STACKED);
    // Both tests are needed: SelectBag asks for a new layout after setting openBag and before
    // creating the pane.
    if (w->openBag != INV_BAG_NONE && Child(w, w->openBag)) {
        gap(GAP_PANE);
        place(w->openBag, occupied ? MEASURE_PANE : PLACE_PANE);
    }
}

void InvWindowInstallImpl(const InvWindowProcs* procs) {
    s_procs.Install(procs);
}

void InvWindow::OnCreate(void* const*) {
    // Has to come before Build, whose calls all use frameId.
    frameId = FrameId();
    Build(this);
}
void InvWindow::OnLayout(const FrameMsgRectChanged* r) {
    if (r)
        Stack(this, r->clientSize, nullptr);
}

int InvWindowProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // With no control object for the frame, the message goes straight to UiCtlProc. Messages the
    // switch does not handle end up there as well.
    InvWindow* w = GmCtlFind<InvWindow>(hdr);
    if (!w)
        return UiCtlProc<InvWindow>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        OnKey(w, static_cast<const FrameMsgKey*>(p1));
        return 0;
    case FRAME_MSG_DRAG_OVER:
        // Stored gold may be dropped here; the coin that started the drag acts on the answer.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1);
            d && d->acceptedOut && d->dragFlags == INV_DRAG_STORAGE_GOLD)
            *d->acceptedOut = INV_ANSWER_WINDOW;
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(w, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            // Starts from nothing, and Stack adds each child and gap to it.
            Coord2f occupied{0, 0};
            Stack(w, Coord2f{m->w, m->h}, &occupied);
            *m->result = occupied;
        }
        return 1;
    case INV_MSG_AGGREGATE_OPENED:
        // Moves an open bag to the slot that goes with the all-bags window; a window with no bag
        // open stays that way.
        if (w->openBag != INV_BAG_NONE && w->openBag != BAG_AGGREGATE)
            OpenBag(w, BAG_AGGREGATE);
        return 0;
    case INV_MSG_AGGREGATE_CLOSED: {
        const uint32_t v = P().prefGet(PREF_VALUE_INVENTORY_BAG);
        // The test for 0 comes before the subtraction, which would otherwise wrap to 0xFFFFFFFF.
        if (v != PREF_NONE_LOW && v <= ITEM_BAG_SLOTS && v - 1 != w->openBag)
            OpenBag(w, v - 1);
        return 0;
    }
    case INV_MSG_OPEN_BAG:
    case INV_MSG_SELECT_BAG: {
        const uint32_t b = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // While the host's all-bags window is open, both requests are dropped. Otherwise they
        // differ only for the bag already open: opening keeps it and selecting closes it.
        if (HostBusy(w))
            return 0;
        if (hdr->msgId == INV_MSG_OPEN_BAG)
            OpenBag(w, b);
        else
            SelectBag(w, b);
        return 0;
    }
    case UI_MSG_ITEM_BAGS_SWAPPED:
    case UI_MSG_ITEM_BAG_REMOVED:
        OnBagNotice(w, hdr->msgId, p1);
        return 0;
    default:
        break;
    }
    return UiCtlProc<InvWindow>(hdr, p1, p2);
}

} // namespace inv

int InvHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        // A width of 0 keeps the header from widening the stack; only its height counts.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = Coord2f{0, INV_HEADER_HEIGHT};
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        // The banner is set again only when layer bit 0 is being updated, at the full outer width,
        // and the base procedure still gets the message afterwards.
        if (const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
            c && (c->layerMask & 1))
            UiArtSetBanner(hdr->frameId, c->outerRect.x1 - c->outerRect.x0, 0);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void InvWindowInstall(const InvWindowProcs* procs) {
    inv::InvWindowInstallImpl(procs);
}

int InvWindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return inv::InvWindowProcImpl(hdr, p1, p2);
}
