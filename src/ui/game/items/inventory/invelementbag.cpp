/*
 * Shows the material storage as a pane of small cells, one for each material that has a storage
 * slot. ElementBag keeps the item id of each material and pushes it to the ElementSlot child for
 * that material, which draws the icon, count and tooltip and runs the mouse and drag handling.
 * Drops on a cell go up to the pane as notifications and end, like drops on the pane itself, in
 * MoveHere, which only requests the move; the stored ids change when bag notices arrive. The cells
 * share one reference-counted set of icon lists, and item data is looked up through a replaceable
 * table of procs.
 */
#include "ui/game/items/inventory/invelementbag.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "gr/texjob.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/game/character/uictlstat.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"

#include <atomic>

namespace invelementbag {

constexpr uint32_t ELEMENT_FLAG_NO_CELL = 0x2;
constexpr uint32_t MOUSE_FLAG_DROP = 8;
constexpr uint32_t TEXT_COUNT = 4;
constexpr uint32_t COUNT_STYLES = 0x28000;
constexpr uint32_t COLUMNS = 3;
// The numbers depend on one another: a 16-high cell in a 20-high row leaves a gap of 4, and the
// last column ends at 144 + 60 = 204, which with PAD gives the WIDTH of 208.
constexpr float WIDTH = 208, ROW = 20, PAD = 4, CELL_W = 60, CELL_H = 16;
constexpr float COLUMN_X[COLUMNS] = {4, 74, 144};
// One past the last material, used as "none". InvElementBagCellOf answers it with no cell, so it
// can be passed to CellFrame and Highlight without a separate test.
constexpr uint32_t NO_MATERIAL = ITEM_ELEMENTS;
// The cells' drags, as the item slot's.
constexpr float DRAG_START_DISTANCE_SQ = 9.0f;
constexpr Coord2f DRAG_FRAME_SIZE = {39.0f, 48.0f};
// Half of DRAG_FRAME_SIZE on both axes, so a change of one needs a change of the other.
constexpr Coord2f DRAG_FRAME_HOLD = {19.5f, 24.0f};
constexpr uint32_t DRAG_FRAME_DISPLAY = 0x2A;
constexpr uint32_t DRAG_MODE_HELD = 0;
constexpr uint32_t SLOT_MOUSE_FLAGS = FRAME_MOUSE_LEFT | FRAME_MOUSE_DROP | FRAME_MOUSE_HOVER;
// Bits of ElementSlot::mouseState. MOUSE_DRAGGING is added to MOUSE_PRESSED, so a press that has
// not become a drag is the state with MOUSE_PRESSED alone.
enum : uint32_t { MOUSE_PRESSED = 0x1, MOUSE_DRAGGING = 0x2 };
// The material icons: one list in normal colours, one dimmed, one highlighted.
constexpr Coord2u ICON_DIMS = {16, 16}, ICON_ART_DIMS = {128, 128};
// Page format 19, blended by their alpha, no layer flags (as the item cells).
constexpr uint32_t ICONS = 38, ICON_LIST_FORMAT = 19, ICON_LIST_TEX_OP = 7, ICON_LIST_FLAGS = 0;
constexpr unsigned LAYER_ICON = 0;
// These index both s_iconLists and ICON_ADJUST, so the order of the rows below must follow them.
enum : uint32_t { ICONS_NORMAL, ICONS_DIMMED, ICONS_HIGHLIGHTED, ICON_LISTS };
// Saturation and luminance for each list. The first row is neutral and is not applied, because
// AcquireIcons skips the normal list.
constexpr float ICON_ADJUST[ICON_LISTS][2] = {{1, 1}, {0.3f, 0.8f}, {1, 1.25f}};
constexpr uint32_t TIP_ITEM_FLAGS = 255;
constexpr uint32_t TIP_PLACE_HIGHLIGHT = 10, TIP_VALUE_HIGHLIGHT = 5;
constexpr uint32_t TIP_PLACE = 12, TIP_VALUE = 3;
// The page's background: the bag pane's nine-part art, on layer 5.
constexpr Coord2u BACKGROUND_ART_DIMS = {32, 32};
constexpr unsigned LAYER_BACKGROUND = 5;

// Dims a page of the icons (saturation and luminance).
void AdjustIcons(HANDLE texture, float saturation, float luminance) {
    GrTextureAdjustColor(static_cast<HGrTexture>(texture), 0, 1, 0, saturation, luminance);
}

// Lookups used until others are installed. adjustIcons is the one entry tested for null before its
// call; the others are called directly.
const InvElementBagProcs s_defaults = {
    .material = ItemCliGetModifier592,
    .element = ConstItemGetElement,
    .bagCells = ItemCliGetBagInfo,
    .quantity = [](uint32_t item) { return GmItem().quantity(item); },
    .adjustIcons = AdjustIcons,
};
constinit CUpcall<InvElementBagProcs> s_procs(&s_defaults);
std::atomic<bool> s_badCell;

const InvElementBagProcs& P() {
    return s_procs.Get();
}
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// State of the pane. slotItem is indexed by material, which is also the slot number within the
// bag, and not by the cell position on screen; CellFrame converts between the two.
struct ElementBag : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* r) override;

    uint32_t frameId = 0;
    uint32_t bagSlot = 0;
    uint32_t slotItem[ITEM_ELEMENTS] = {}; // by material
    // Number of cell frames Build created, from which the pane's height is measured. Materials
    // without a cell are not counted.
    uint32_t cells = 0;
    // The material whose cell is highlighted during a drag, NO_MATERIAL for none. At most one is
    // recorded at a time.
    uint32_t hover = NO_MATERIAL;
};

// State of one cell. The material is fixed at creation, while item and highlight arrive by message
// from the pane; an item of 0 means that nothing is stored and the cell shows its material dimmed.
struct ElementSlot : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frameId = 0;
    uint32_t cell = INV_SLOT_CELL_NONE; // background cell, kept as the item slot keeps it
    uint32_t material = NO_MATERIAL;
    uint32_t item = 0;
    bool highlight = false;
    Coord2f downPoint = {0, 0};
    uint32_t mouseState = 0;
    // Set from StartDrag until the drag finishes. It tells OnDestroy that the drag frame still has
    // to be closed if the cell goes away in the middle of a drag.
    bool lifted = false;
};

HFrameImageList s_iconLists[ICON_LISTS] = {};
// Number of living cells that hold the lists. It is a plain counter without a lock, so cells have
// to be created and destroyed on one thread.
uint32_t s_iconUsers = 0;
std::atomic<bool> s_missIcons;

// The first cell creates the three lists from the same art, and later cells only raise the count.
// A list that fails stays null, is skipped by DrawIcon, and is tried again only after the count
// has fallen back to 0.
void AcquireIcons() {
    if (s_iconUsers++)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(INV_ELEMENT_ICON_ART, path);
    for (uint32_t list = 0; list < ICON_LISTS; ++list) {
        s_iconLists[list] =
            FrameImageListCreate(ICON_LIST_FORMAT, ICON_LIST_TEX_OP, ICON_LIST_FLAGS, ICON_DIMS,
                                 ICON_ART_DIMS, path, ICONS);
        if (!s_iconLists[list]) {
            if (UpcallFirstMiss(&s_missIcons))
                LogMsg(LOG_ERROR, "Material storage: no material icons");
            continue;
        }
        if (list == ICONS_NORMAL || !P().adjustIcons)
            continue;
        // One page is enough to adjust: the 128 by 128 art has room for 8 * 8 = 64 icons of 16 by
        // 16, and 38 are used.
        if (HANDLE page = IFrameImageListPage(s_iconLists[list], 0, 0))
            P().adjustIcons(page, ICON_ADJUST[list][0], ICON_ADJUST[list][1]);
    }
}

// Closes the lists when the last cell goes. The test for 0 keeps an unmatched call from wrapping
// the unsigned counter, and the handles are set to null so that a closed list is not drawn or
// closed again.
void ReleaseIcons() {
    if (!s_iconUsers || --s_iconUsers)
        return;
    for (HFrameImageList& list : s_iconLists) {
        if (list)
            HandleClose(list);
        list = nullptr;
    }
}

// Finds the child frame for a material, or 0 if it has none. Child ids are the cell number plus
// one, so a material with storage slot 7 is child 8; Build and OnLayout rely on the same offset.
uint32_t CellFrame(const ElementBag* b, uint32_t material) {
    const uint32_t cell = InvElementBagCellOf(material);
    return cell < ITEM_ELEMENTS ? FrameGetChild(b->frameId, cell + 1) : 0;
}

void GiveItem(const ElementBag* b, uint32_t material) {
    if (const uint32_t cell = CellFrame(b, material))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_ITEM, W(b->slotItem[material]), nullptr);
}

// Reloads the whole pane from the bag. The position in the returned list is the material, and
// entries past the returned count are cleared to 0, so items that have left the bag do not linger.
// The ids are then sent to the cells, empty ones included.
void ReadBag(ElementBag* b) {
    uint32_t ids[ITEM_ELEMENTS] = {};
    const uint32_t count = P().bagCells(int32_t(b->bagSlot), ids, ITEM_ELEMENTS);
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
        b->slotItem[m] = m < count ? ids[m] : 0;
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
        GiveItem(b, m);
}

// Moves the highlight from one cell to another. The early return spares the cells a rebuild of
// count and tooltip when a drag stays over the pane with the same item. The old cell must be
// switched off before hover is overwritten, as hover is the only record of it.
void Highlight(ElementBag* b, uint32_t material) {
    if (material == b->hover)
        return;
    if (const uint32_t old = CellFrame(b, b->hover))
        FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, W(0), nullptr);
    b->hover = material;
    if (const uint32_t cell = CellFrame(b, material))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, W(1), nullptr);
}

// Creates the cells, fills them and then registers for bag notices. ReadBag has to follow the
// loop, since GiveItem reaches the cells through their frames. The material number is passed to
// the new cell as its creation parameter.
void Build(ElementBag* b, uint32_t bagSlot) {
    b->bagSlot = bagSlot;
    FrameSetMouseFlags(b->frameId, MOUSE_FLAG_DROP, 0);
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m) {
        const uint32_t cell = InvElementBagCellOf(m);
        if (cell >= ITEM_ELEMENTS)
            continue;
        // The first material to claim a cell creates its frame, so cells counts a shared position
        // once.
        if (FrameGetChild(b->frameId, cell + 1)) {
            if (UpcallFirstMiss(&s_badCell))
                LogMsg(LOG_ERROR, "Material storage: two materials share cell %u", cell);
            continue;
        }
        FrameCreate(b->frameId, 0, cell + 1, InvElementSlotProc, W(m), nullptr);
        ++b->cells;
    }
    ReadBag(b);
    if (!FrameTestStyles(b->frameId, INV_BAG_STYLE_NO_HEADER))
        FrameAddClass(b->frameId, UiCtlTitlePanelProc, 0);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_BAG_COMPACTED);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_ADDED_TO_BAG);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_REMOVED_FROM_BAG);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_CHANGED);
}

// Returns the payload if it concerns this bag in the player's inventory, else null. Notice can be
// any type with inventory and bagSlot members; the caller must pick the one that belongs to the
// message, because the cast is unchecked.
template <class Notice> const Notice* MineNotice(const ElementBag* b, const void* p1) {
    const auto* n = static_cast<const Notice*>(p1);
    return n && n->inventory == GmItem().playerInventory() && n->bagSlot == b->bagSlot ? n
                                                                                       : nullptr;
}

// A compacted bag may have changed anywhere, so it is read again in full. An added or removed item
// touches a single entry, whose slot number is the material.
void OnBagNotice(ElementBag* b, uint32_t msg, const void* p1) {
    switch (msg) {
    case UI_MSG_ITEM_BAG_COMPACTED:
        if (MineNotice<UiMsgItemBag>(b, p1))
            ReadBag(b);
        break;
    case UI_MSG_ITEM_ADDED_TO_BAG:
    case UI_MSG_ITEM_REMOVED_FROM_BAG: {
        const auto* n = MineNotice<UiMsgItemInBag>(b, p1);
        if (!n)
            break;
        // The slot comes from the message and indexes slotItem, so it is bounded first.
        if (n->slot >= ITEM_ELEMENTS) {
            LogMsg(LOG_ERROR, "Material storage: notice for cell %u ignored", unsigned(n->slot));
            break;
        }
        b->slotItem[n->slot] = msg == UI_MSG_ITEM_ADDED_TO_BAG ? uint32_t(n->item) : 0;
        GiveItem(b, uint32_t(n->slot));
        break;
    }
    default:
        break;
    }
}

// Common end of the three ways an item can arrive: a drop on the pane, a drop on a cell, and
// INV_BAG_MSG_MOVE_HERE. The highlight is cleared before the checks, so it goes away even if
// nothing is moved. The destination is the item's own material slot, whichever cell it was dropped
// on.
void MoveHere(ElementBag* b, const InvSlotMove* move) {
    Highlight(b, NO_MATERIAL);
    if (!move || !move->itemId)
        return;
    const uint32_t m = InvElementBagMaterial(move->itemId);
    if (m >= ITEM_ELEMENTS) {
        LogMsg(LOG_ERROR, "Material storage: item %u has no material; not moved", move->itemId);
        return;
    }
    InvBagRequestMove(move->itemId, b->bagSlot, m, move->askQuantity != 0);
}

void ElementBag::OnCreate(void* const* record) {
    frameId = FrameId();
    Build(this, uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr)));
}
// Places the cells row by row, measuring y back from the full client height. With a height of 264,
// cell 4 falls in column 1 of the second row: x = 74 and y = 264 - 20 * 2 = 224. Positions follow
// the cell number, so a missing cell leaves a gap and the others do not move up.
void ElementBag::OnLayout(const FrameMsgRectChanged* r) {
    if (!r)
        return;
    for (uint32_t cell = 0; cell < ITEM_ELEMENTS; ++cell)
        if (const uint32_t c = FrameGetChild(frameId, cell + 1)) {
            const float x = COLUMN_X[cell % COLUMNS];
            const float y = r->clientSize.y - ROW * float(cell / COLUMNS + 1);
            FrameSetRect(c, Coord2f{x, y}, Coord2f{x + CELL_W, y + CELL_H});
        }
}

int BagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ElementBag* b = GmCtlFind<ElementBag>(hdr);
    if (!b)
        return UiCtlProc<ElementBag>(hdr, p1, p2);
    switch (hdr->msgId) {
    // Sending the same id again makes the cell read its quantity anew. Empty entries are skipped,
    // so an id of 0 matches nothing.
    case UI_MSG_ITEM_CHANGED: // p1: the item
        for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
            if (b->slotItem[m] && b->slotItem[m] == uint32_t(reinterpret_cast<uintptr_t>(p1)))
                GiveItem(b, m);
        return 0;
    case UI_MSG_ITEM_BAG_COMPACTED:
    case UI_MSG_ITEM_ADDED_TO_BAG:
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        OnBagNotice(b, hdr->msgId, p1);
        return 0;
    case FRAME_MSG_DRAG_OVER:
        // The answer depends on the item alone and not on the cell under the pointer. InvDropMove
        // gives item 0 for drags of another kind, which leads to a refusal and also clears the
        // highlight.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut) {
            const uint32_t item = InvDropMove(d).itemId;
            const uint32_t m = item ? InvElementBagMaterial(item) : NO_MATERIAL;
            *d->acceptedOut = m < ITEM_ELEMENTS ? INV_ANSWER_MOVE : INV_ANSWER_REFUSE;
            Highlight(b, m);
        }
        return 0;
    case FRAME_MSG_DRAG_TARGET:
        if (!p1)
            Highlight(b, NO_MATERIAL);
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            const InvSlotMove move = InvDropMove(d);
            MoveHere(b, &move);
        }
        return 0;
    case INV_BAG_MSG_MOVE_HERE:
        MoveHere(b, static_cast<const InvSlotMove*>(p1));
        return 0;
    case FRAME_MSG_NOTIFY:
        // A drop on a cell reaches the pane as a notification and is treated like one on the pane
        // itself. The end of a drag is passed on to the pane's parent.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->notifyId == INV_ELEMENT_SLOT_NOTIFY_DROP)
            MoveHere(b, static_cast<const InvSlotMove*>(n->param1));
        else if (n && n->notifyId == INV_ELEMENT_SLOT_NOTIFY_DRAG_DONE)
            FrameNotifyParent(b->frameId, INV_ELEMENT_BAG_NOTIFY_DRAG_DONE, nullptr, nullptr);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = InvElementBagMeasure(b->cells);
            return 1;
        }
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base class handles the update first and its result is kept as the answer. The
        // background is then set only if its layer was asked for and the art file id is not 0.
        const int result = UiCtlProc<ElementBag>(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (u && (u->layerMask & (1u << LAYER_BACKGROUND)))
            if (const uint32_t art = InvBagSvc().artFile(INV_ART_PANE))
                UiCtlArtGrid(b->frameId, u->clientRect, art, BACKGROUND_ART_DIMS, UI_ART_TEX,
                             LAYER_BACKGROUND);
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<ElementBag>(hdr, p1, p2);
}

// Writes the count and its colour. An empty cell shows 0 without a quantity lookup, and the
// highlight colour takes precedence over stored and empty.
void ShowCount(const ElementSlot* s) {
    const uint32_t text = FrameGetChild(s->frameId, INV_ELEMENT_SLOT_CHILD_COUNT);
    if (!text)
        return;
    const uint32_t count = s->item ? P().quantity(s->item) : 0;
    CtlTextSetCodedText(text, TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, count, 0));
    const uint32_t color = s->highlight ? INV_ELEMENT_COLOR_HIGHLIGHT
                           : s->item    ? INV_ELEMENT_COLOR_STORED
                                        : INV_ELEMENT_COLOR_EMPTY;
    CtlTextSetColor(text, &color);
}

// The tooltip: the item's while the cell holds one, else the material's own.
void ShowTip(const ElementSlot* s) {
    if (s->item) {
        const GmTipItemCreate tip = {s->item, TIP_ITEM_FLAGS};
        FrameSetTooltip(s->frameId, 0, GmTipItemProc, &tip, sizeof(tip));
    } else {
        // The material number itself travels in the pointer argument, hence the size of 0.
        FrameSetTooltip(s->frameId, 0, GmTipItemElementProc,
                        reinterpret_cast<const void*>(uintptr_t(s->material)), 0);
    }
    // Placement depends on the highlight, so a change of highlight has to run this again even
    // though the tooltip's subject stays the same.
    if (s->highlight)
        FrameSetTooltipPlacement(s->frameId, TIP_PLACE_HIGHLIGHT, TIP_VALUE_HIGHLIGHT,
                                 Coord2f{0, 0});
    else
        FrameSetTooltipPlacement(s->frameId, TIP_PLACE, TIP_VALUE, Coord2f{0, 0});
}

void ResetCursor(const ElementSlot* s) {
    InvSlotShowCursor(s->frameId, s->item ? INV_CURSOR_ITEM : INV_CURSOR_NONE);
}

// The text child must exist before ShowCount looks for it. AcquireIcons is paired with
// ReleaseIcons in OnDestroy. Without a creation record the material is 0, which is a valid
// material and not "none".
void ElementSlot::OnCreate(void* const* record) {
    frameId = FrameId();
    material = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr));
    FrameCreate(frameId, COUNT_STYLES, INV_ELEMENT_SLOT_CHILD_COUNT, CtlTextProc, nullptr, nullptr);
    FrameSetMouseFlags(frameId, SLOT_MOUSE_FLAGS, 0);
    AcquireIcons();
    ShowCount(this);
    ShowTip(this);
}

void ElementSlot::OnDestroy() {
    if (lifted)
        FrameDragFrameClose();
    ReleaseIcons();
}

// Begins dragging the stored item. The picture under the pointer is optional: if its frame cannot
// be created, the drag still starts. The kind is given both as the drag flags and inside the
// payload, and InvDropMove checks the two. mouseState and lifted are set before FrameDragStart, so
// a message handled during that call would already find them.
void StartDrag(ElementSlot* s) {
    const ItemData* data = GmItem().data(s->item);
    if (!data) {
        LogMsg(LOG_ERROR, "Material storage: item %u is unknown; no drag", s->item);
        return;
    }
    if (const uint32_t shown = FrameDragFrameCreate(0, GmCtlItemImageProc, nullptr, DRAG_FRAME_SIZE,
                                                    DRAG_FRAME_HOLD)) {
        const GmCtlItemImageItem item = {0, s->item, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(shown, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemImageItem*>(&item),
                     nullptr);
        FrameSendMsg(shown, GM_CTL_ITEM_MSG_SET_STYLE, W(DRAG_FRAME_DISPLAY), nullptr);
    }
    const uint32_t kind = data->type == ITEM_TYPE_BAG ? INV_DRAG_BAG_ITEM : INV_DRAG_ITEM;
    const InvItemDrag drag = {kind, s->item};
    s->mouseState |= MOUSE_DRAGGING;
    s->lifted = true;
    FrameDragStart(s->frameId, FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_HELD, kind, &drag, sizeof(drag));
}

// Tells a click from a drag. A left press records its point, a move far enough from there starts
// the drag, and a release without a drag is reported as a click. A double click's press is not
// recorded, so its release reports no second click.
void OnMouse(ElementSlot* s, uint32_t msg, const FrameMsgMouse* m) {
    if (!m)
        return;
    switch (msg) {
    case FRAME_MSG_MOUSE_DOWN:
        if (m->button == FRAME_MOUSE_BUTTON_LEFT && !m->doubleClick) {
            s->downPoint = Coord2f{m->x, m->y};
            s->mouseState |= MOUSE_PRESSED;
        }
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        if ((s->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) != MOUSE_PRESSED || !s->item)
            break;
        const float dx = m->x - s->downPoint.x, dy = m->y - s->downPoint.y;
        // Compares squares to avoid a root: the limit of 9 is a distance of 3. A move by (2, 2)
        // gives 8 and does nothing, while (3, 0) gives 9 and starts the drag.
        if (dx * dx + dy * dy >= DRAG_START_DISTANCE_SQ)
            StartDrag(s);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        if (m->button != FRAME_MOUSE_BUTTON_LEFT)
            break;
        // Has to be read before mouseState is cleared. A release away from the cell still ends the
        // press but is no click.
        const bool click = (s->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) == MOUSE_PRESSED;
        s->mouseState = 0;
        if (click && m->over)
            FrameNotifyParent(s->frameId, INV_ELEMENT_SLOT_NOTIFY_CLICK, nullptr, nullptr);
        break;
    }
    default:
        break;
    }
}

// Chooses the list by state, with highlight first, then stored, then empty, and uses the material
// as the icon index. Materials from 38 up have no icon. The icon keeps its 16 by 16 size at the
// x0, y0 corner of the client area and does not stretch with it.
void DrawIcon(const ElementSlot* s, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & (1u << LAYER_ICON)) || s->material >= ICONS)
        return;
    const uint32_t list = s->highlight ? ICONS_HIGHLIGHTED : s->item ? ICONS_NORMAL : ICONS_DIMMED;
    if (!s_iconLists[list])
        return;
    const Rect2f r = {p.clientRect.x0, p.clientRect.y0, p.clientRect.x0 + float(ICON_DIMS.x),
                      p.clientRect.y0 + float(ICON_DIMS.y)};
    FrameSetLayerImage(s->frameId, r, s_iconLists[list], s->material, LAYER_ICON, nullptr);
}

int SlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ElementSlot* s = GmCtlFind<ElementSlot>(hdr);
    if (!s)
        return UiCtlProc<ElementSlot>(hdr, p1, p2);
    switch (hdr->msgId) {
    case INV_ELEMENT_SLOT_MSG_SET_CELL:
        s->cell = uint32_t(reinterpret_cast<uintptr_t>(p1));
        return 0;
    case INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT:
        // Any non-null p1 switches the highlight on. Count colour, tooltip placement and icon list
        // all depend on it, so all three are refreshed.
        s->highlight = p1 != nullptr;
        ShowCount(s);
        ShowTip(s);
        FrameInvalidateContent(s->frameId);
        return 0;
    case INV_ELEMENT_SLOT_MSG_SET_ITEM:
        // There is deliberately no shortcut for an unchanged id: the pane sends the same id again
        // when an item has changed, and ShowCount must then fetch the new quantity.
        s->item = uint32_t(reinterpret_cast<uintptr_t>(p1));
        ShowCount(s);
        ShowTip(s);
        ResetCursor(s);
        FrameInvalidateContent(s->frameId);
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP:
        OnMouse(s, hdr->msgId, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_DRAG_MOVE:
        // Only the two item drags that StartDrag can begin change the cursor.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1);
            d && (d->dragFlags == INV_DRAG_ITEM || d->dragFlags == INV_DRAG_BAG_ITEM))
            InvSlotShowCursor(s->frameId, InvSlotCursorFor(d->dragFlags, d->accepted));
        return 0;
    case FRAME_MSG_DRAG_FINISH:
        // Undoes what StartDrag set up. lifted is cleared after the close, so OnDestroy does not
        // close the drag frame a second time.
        s->mouseState = 0;
        if (s->lifted)
            FrameDragFrameClose();
        s->lifted = false;
        ResetCursor(s);
        FrameNotifyParent(s->frameId, INV_ELEMENT_SLOT_NOTIFY_DRAG_DONE, nullptr, nullptr);
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            // The move is a local, so the parent must use it during the notification, as MoveHere
            // does. It is sent even when it names no item, which lets the pane clear its
            // highlight.
            const InvSlotMove move = InvDropMove(d);
            FrameNotifyParent(s->frameId, INV_ELEMENT_SLOT_NOTIFY_DROP,
                              const_cast<InvSlotMove*>(&move), nullptr);
        }
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = UiCtlProc<ElementSlot>(hdr, p1, p2);
        if (p1)
            DrawIcon(s, *static_cast<const FrameUpdateContentParams*>(p1));
        return result;
    }
    default:
        return UiCtlProc<ElementSlot>(hdr, p1, p2);
    }
}

} // namespace invelementbag

// The procs are fetched through P() at each use and nothing is rebuilt here, so panes already open
// keep the cells they were built with.
void InvElementBagInstall(const InvElementBagProcs* procs) {
    invelementbag::s_procs.Install(procs);
}

// Turns drag data into a move, with item 0 for anything that is not a plain item drag. Both the
// flags and the kind in the payload must be INV_DRAG_ITEM, so a bag item dragged out of a cell
// yields no move. The flags are checked before the payload is cast, because they tell what type it
// has.
InvSlotMove InvDropMove(const FrameMsgDrag* d) {
    InvSlotMove move = {0, 0};
    if (!d || d->dragFlags != INV_DRAG_ITEM || !d->data)
        return move;
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    move.itemId = drag->kind == INV_DRAG_ITEM ? drag->itemId : 0;
    move.askQuantity = (d->modifiers & INV_SLOT_MODIFIER_ASK_QUANTITY) ? 1u : 0u;
    return move;
}

// Gives the screen cell of a material, or ITEM_ELEMENTS if it has none: the material is out of
// range, has no data, is flagged as having no cell, or names a slot past the end. A result below
// ITEM_ELEMENTS is therefore usable as an index.
uint32_t InvElementBagCellOf(uint32_t material) {
    if (material >= ITEM_ELEMENTS)
        return ITEM_ELEMENTS;
    const ConstItemElement* e = invelementbag::P().element(material);
    if (!e || (e->flags & invelementbag::ELEMENT_FLAG_NO_CELL) || e->storageSlot >= ITEM_ELEMENTS)
        return ITEM_ELEMENTS;
    return e->storageSlot;
}

// Returns the item's material only if that material has a cell, so an item that could not be shown
// here is refused as well. Item 0 is answered without a lookup.
uint32_t InvElementBagMaterial(uint32_t itemId) {
    const uint32_t m = itemId ? invelementbag::P().material(itemId) : ITEM_ELEMENTS;
    return InvElementBagCellOf(m) < ITEM_ELEMENTS ? m : ITEM_ELEMENTS;
}

// Rounds up to whole rows: 38 cells give (38 + 2) / 3 = 13 rows and a height of 20 * 13 + 4 = 264,
// while no cells leave just the padding of 4. The height matches OnLayout as long as the cell
// numbers run from 0 without gaps.
Coord2f InvElementBagMeasure(uint32_t cells) {
    using namespace invelementbag;
    const uint32_t rows = (cells + COLUMNS - 1) / COLUMNS;
    return Coord2f{WIDTH, ROW * float(rows) + PAD};
}

int InvElementBagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invelementbag::BagProc(hdr, p1, p2);
}

int InvElementSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invelementbag::SlotProc(hdr, p1, p2);
}
