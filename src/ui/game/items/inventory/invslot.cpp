/*
 * Runs one inventory slot: it shows an item over a background cell, starts drags from it and
 * judges and receives what is dragged onto it. InvSlotProc finds the frame's InvSlot and hands
 * each message to a helper, which changes the state and lets Redraw derive the display word and
 * pass it to the item image. A drag begins in StartItemDrag or StartToolDrag, is answered by the
 * slot under the mouse through DragOver and InvSlotJudge, acted on by Drop, and undone in the
 * starting slot by EndLift. Slots do not move items between each other; they notify their parent,
 * broadcast a message or call the item services. The background images are shared by the slots and
 * counted from creation to destruction.
 */
#include "ui/game/items/inventory/invslot.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/uiicon.h"

#include <atomic>
#include <iterator>

namespace invslot {

// Compared with a squared distance, so the threshold is 3 units: a move of (2, 2) gives 8 and is
// still a click, while (3, 0) gives 9 and starts the drag.
constexpr float DRAG_START_DISTANCE_SQ = 9.0f;
constexpr Coord2f DRAG_FRAME_SIZE = {39.0f, 48.0f};
// Half of DRAG_FRAME_SIZE on both axes, so the picture hangs centred on the mouse; change both
// together.
constexpr Coord2f DRAG_FRAME_HOLD = {19.5f, 24.0f};
constexpr uint32_t DRAG_FRAME_DISPLAY = 0x2A;
constexpr uint32_t DRAG_MODE_HELD = 0;
constexpr uint32_t DRAG_MODE_ENDS_ON_PRESS = 1; // a tool follows the mouse until the next press
constexpr uint32_t TIMER_SPRING = 0;
// How long a drag has to stay on a slot before the slot asks its parent to spring open.
constexpr float SPRING_SECONDS = 0.5f;
constexpr uint32_t SLOT_MOUSE_FLAGS = FRAME_MOUSE_LEFT | FRAME_MOUSE_DROP | FRAME_MOUSE_HOVER;
constexpr unsigned LAYER_CELL = 0;
constexpr uint32_t LAYER_MASK_CELL = 1u << LAYER_CELL;

// The shared background cells: 20 images of 52 by 64 cut from art of 260 by 256.
constexpr Coord2u CELL_DIMS = {52, 64};
// Five columns (260 / 52) by four rows (256 / 64) make the 20 images, so the three constants
// depend on each other.
constexpr Coord2u CELL_ART_DIMS = {260, 256};
constexpr uint32_t CELL_IMAGES = 20;
// The cells' list: page format 19, blended by their alpha (op 7), no layer flags.
constexpr uint32_t CELL_LIST_FORMAT = 19;
constexpr uint32_t CELL_LIST_TEX_OP = 7;
constexpr uint32_t CELL_LIST_FLAGS = 0;
// These two cells are painted even behind an item; the others show while the slot is empty.
constexpr uint32_t CELL_ALWAYS_A = 13;
constexpr uint32_t CELL_ALWAYS_B = 16;
constexpr uint32_t APPEARANCE_SLOT_ART = 6;

// Cursor pictures of the archive, by INV_CURSOR_*.
struct CursorFile {
    // 0 means no picture of its own, for which InvSlotShowCursor clears the cursor.
    uint32_t fileId;
    Coord2i hot;
};
constexpr CursorFile CURSOR_FILES[] = {
    {0, {0, 0}},       // INV_CURSOR_NONE
    {9075, {0, 0}},    // INV_CURSOR_ACCEPTED
    {8957, {0, 0}},    // INV_CURSOR_REFUSED
    {0, {0, 0}},       // INV_CURSOR_TOOL: the tool's own picture
    {122693, {0, 0}},  // INV_CURSOR_SALVAGE
    {89821, {0, 0}},   // INV_CURSOR_SALVAGE_ALT
    {134684, {7, 14}}, // INV_CURSOR_ITEM
};
// The table is indexed by cursor code, so a new code needs its row. The check covers the number of
// rows but not their order.
static_assert(std::size(CURSOR_FILES) == INV_CURSOR_ITEM + 1);

// Display word bits of the item image.
enum : uint32_t {
    // The first three are values of the low three bits and overlap (3 contains 1, and 3 and 6
    // share bit 2), so InvSlotDisplayWord sets at most one of them. The rest are independent bits.
    DISPLAY_CELL = 1,
    DISPLAY_CELL_ALWAYS = 3,
    DISPLAY_INACTIVE = 6,
    DISPLAY_FOREGROUND = 0x20,
    DISPLAY_MARK_A = 0x40,
    DISPLAY_MARK_B = 0x80,
    DISPLAY_MARK_C = 0x100,
    DISPLAY_HIGHLIGHT = 0x800,
    DISPLAY_LIFTED = 0x1000,
};

// PRESSED without DRAGGING is a click that may still become a drag. Once DRAGGING is set, further
// moves start nothing and the release is no click.
enum : uint32_t {
    MOUSE_PRESSED = 0x1,
    MOUSE_DRAGGING = 0x2,
};

// Item data the drag rules read.
enum : uint32_t {
    FLAG_UPGRADE_A = 0x10000,
    FLAG_UPGRADE_B = 0x100000,
    FLAG_UPGRADE_C = 0x4000000,
    FLAG_TAKES_UPGRADE_C = 0x8000000,
    FLAG_NO_SALVAGE = 0x10000000,
    FLAG_SALVAGE_RARE = 0x800000,
    // The union of the three upgrade flags: 0x10000 + 0x100000 + 0x4000000 = 0x4110000.
    FLAG_SALVAGE_ANY = 0x4110000,
    FLAG_SALVAGE_PLAIN = 0x420000,
    FLAG_SALVAGE_NO_FORMULA = 0x1100,
};
constexpr uint32_t MODIFIER_NONE = 46; // modifier 603 of an item that is no upgrade
constexpr uint32_t TOOL_KIND_NO_MATERIALS = 6;
constexpr uint32_t TOOL_KIND_EXPERT = 3;
// A bag worn in this bag slot is guarded: InvSlotJudge refuses, and SpringOpen does not open for,
// an item that canUse turns down.
constexpr uint32_t BAG_SLOT_SPRING_GUARD = INV_BAG_SLOT_LAST_CARRIED;

// State of one slot frame. The display word is derived from the other fields, so code that changes
// flags, item, cell, highlight or offer has to call Redraw afterwards.
struct InvSlot final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    uint32_t m_cell = INV_SLOT_CELL_NONE;
    // Where the left button went down, relative to the slot as the mouse messages give it.
    Coord2f m_downPoint = {0, 0};
    // The slot's own handle to the tool's picture, closed by ReleaseOverlay. While it is set, no
    // second tool drag starts.
    HANDLE m_dragOverlayTexture = nullptr;
    // Kinds of use the slot accepts, matched bit by bit against useKind; 0 accepts none.
    uint32_t m_useMask = 0;
    uint32_t m_frame = 0;
    uint32_t m_item = 0;
    // INV_SLOT_* bits chosen by the parent, except INV_SLOT_LIFTED, which belongs to the drag code
    // here.
    uint32_t m_flags = 0;
    uint32_t m_mouseState = 0;
    bool m_dropHighlight = false;
    // Shows the slot as lifted without a drag; cleared when the item changes.
    bool m_offered = false;
    // The item last held over the slot that its flags would take, kept for SpringOpen because the
    // timer message carries no drag.
    uint32_t m_hoverItem = 0;
    // The word last sent to the item image, by which Redraw recognises that nothing changed.
    uint32_t m_display = 0;
    uint32_t m_cursor = INV_CURSOR_NONE;
};

HFrameImageList s_backgroundImageList = nullptr;
// Number of live slots that share the image list; the last one to go closes it.
uint32_t s_slots = 0;
// Set at the first report of each problem, so that many slots or repeated drags do not flood the
// log.
std::atomic<bool> s_missArt, s_badDrag;

uint32_t BackgroundFile(bool second) {
    return second ? INV_SLOT_BACKGROUND_ART_ALT : INV_SLOT_BACKGROUND_ART;
}
// Without a summary the appearance is not looked up and the first art is used.
bool UseSecondArt() {
    uint32_t summary[COMPOSITE_SUMMARY_WORDS] = {};
    return CompositeGetSummary(nullptr, summary) &&
           CharCliAppearanceGet(APPEARANCE_SLOT_ART, summary[0]) != 0;
}
const InvSlotProcs s_slotDefaults = {.backgroundFile = BackgroundFile,
                                     .useSecondArt = UseSecondArt};
const InvSlotProcs* s_slotProcs = &s_slotDefaults;

// Message parameters are pointers; a 32-bit value travels in the pointer itself and is read back
// by WordOf, so the result must not be dereferenced.
void* Word(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}


void AcquireBackground() {
    // The count goes up before either test can return, which keeps it paired with
    // ReleaseBackground. If the first slot finds no art, later slots do not try again until the
    // count has been back at 0.
    if (s_slots++ || s_backgroundImageList)
        return;
    const uint32_t file = s_slotProcs->backgroundFile(s_slotProcs->useSecondArt());
    if (!file) {
        if (UpcallFirstMiss(&s_missArt))
            LogMsg(LOG_ERROR, "Item slot: no background art; slots show no cell");
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    s_backgroundImageList =
        FrameImageListCreate(CELL_LIST_FORMAT, CELL_LIST_TEX_OP, CELL_LIST_FLAGS, CELL_DIMS,
                             CELL_ART_DIMS, path, CELL_IMAGES);
}

void ReleaseBackground() {
    // The test for 0 comes before the decrement, so an unmatched release cannot wrap the count.
    if (!s_slots || --s_slots)
        return;
    if (s_backgroundImageList)
        HandleClose(s_backgroundImageList);
    s_backgroundImageList = nullptr;
}

// Tells whether the item is a bag in a bag slot, and how much it holds. The outputs are preset, so
// item 0 reads as no bag; the comparison relies on INV_BAG_NONE being above the real bag slots.
bool BagInUse(uint32_t itemId, uint32_t* bagSlot, uint32_t* held) {
    *bagSlot = INV_BAG_NONE;
    *held = 0;
    if (itemId)
        GmItem().bagItemSlot(itemId, bagSlot, held);
    return *bagSlot < INV_BAG_NONE;
}

// Sends the display word when it differs from the last one. Force is for changes the word cannot
// show: going from cell 4 to cell 5 on an empty slot gives 1 both times although the picture
// differs, and a new slot's image needs its first style even when the word is 0.
void Redraw(InvSlot* s, bool force) {
    const uint32_t display =
        InvSlotDisplayWord(s->m_flags, s->m_cell, !s->m_item, s->m_dropHighlight, s->m_offered);
    if (!force && display == s->m_display)
        return;
    s->m_display = display;
    FrameSendMsg(s->m_frame, GM_CTL_ITEM_MSG_SET_STYLE, Word(display), nullptr);
    FrameInvalidateContent(s->m_frame);
}

void SetDropHighlight(InvSlot* s, bool on) {
    if (s->m_dropHighlight == on)
        return;
    s->m_dropHighlight = on;
    Redraw(s, false);
}

// A tool without a texture falls through to the table, whose row for INV_CURSOR_TOOL has no file,
// so the cursor is cleared.
void ShowCursor(InvSlot* s, uint32_t cursor) {
    s->m_cursor = cursor;
    if (cursor == INV_CURSOR_TOOL && s->m_dragOverlayTexture)
        FrameSetCursorTexture(s->m_frame, s->m_dragOverlayTexture);
    else
        InvSlotShowCursor(s->m_frame, cursor);
}

// The item cursor while the slot shows an item; none otherwise.
void ResetCursor(InvSlot* s) {
    ShowCursor(s, s->m_item ? INV_CURSOR_ITEM : INV_CURSOR_NONE);
}

void ReleaseOverlay(InvSlot* s) {
    if (s->m_dragOverlayTexture)
        HandleClose(s->m_dragOverlayTexture);
    // Cleared so that a repeated release does nothing and StartToolDrag accepts the next tool.
    s->m_dragOverlayTexture = nullptr;
}

// The end of the lift, at every end of a drag started here.
void EndLift(InvSlot* s) {
    // The flag has to go before Redraw, which would otherwise derive the lifted look again.
    s->m_flags &= ~INV_SLOT_LIFTED;
    s->m_mouseState = 0;
    Redraw(s, false);
    ReleaseOverlay(s);
    FrameDragFrameClose();
    ResetCursor(s);
}

// Starts a drag of the slot's item with its picture hanging from the mouse. Failing to create the
// picture does not stop the drag; an item without data does, since its type decides the drag kind.
void StartItemDrag(InvSlot* s) {
    const ItemData* data = GmItem().data(s->m_item);
    if (!data) {
        LogMsg(LOG_ERROR, "Item slot: item %u is unknown; no drag", s->m_item);
        return;
    }
    const uint32_t shown =
        FrameDragFrameCreate(0, GmCtlItemImageProc, nullptr, DRAG_FRAME_SIZE, DRAG_FRAME_HOLD);
    if (shown) {
        const GmCtlItemImageItem item = {0, s->m_item, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(shown, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemImageItem*>(&item),
                     nullptr);
        FrameSendMsg(shown, GM_CTL_ITEM_MSG_SET_STYLE, Word(DRAG_FRAME_DISPLAY), nullptr);
    }
    // Bags travel under a kind of their own, because targets accept them by whether they are empty
    // or hold something.
    const uint32_t kind = data->type == ITEM_TYPE_BAG ? INV_DRAG_BAG_ITEM : INV_DRAG_ITEM;
    const InvItemDrag drag = {kind, s->m_item};
    // Marked before the drag starts, so that drag messages find a state which EndLift can undo.
    s->m_mouseState |= MOUSE_DRAGGING;
    s->m_flags |= INV_SLOT_LIFTED;
    Redraw(s, false);
    FrameDragStart(s->m_frame, FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_HELD, kind, &drag, sizeof(drag));
}

// Starts a drag in which the slot's item is a tool to be applied to another item. The tool is
// shown as the cursor instead of a drag frame, and the range check relies on the tool kinds being
// numbered from INV_DRAG_UPGRADE to INV_DRAG_TYPE21.
void StartToolDrag(InvSlot* s, const InvSlotToolDrag* tool) {
    // One drag at a time: a slot whose item is lifted starts none.
    if (!tool || tool->kind < INV_DRAG_UPGRADE || tool->kind > INV_DRAG_TYPE21 || !s->m_item ||
        s->m_dragOverlayTexture || (s->m_flags & INV_SLOT_LIFTED)) {
        LogMsg(LOG_ERROR, "Item slot: tool drag of kind %u with item %u refused",
               tool ? tool->kind : 0, s->m_item);
        return;
    }
    // Duplicated so that the slot can close its handle at the end of the drag independently of the
    // caller's.
    if (tool->texture)
        s->m_dragOverlayTexture = HandleDuplicate(tool->texture);
    s->m_flags |= INV_SLOT_LIFTED;
    Redraw(s, false);
    // Targets read this record in ReadDrag, which demands the same kind here as in the drag's
    // flags.
    const InvItemDrag drag = {tool->kind, s->m_item};
    FrameDragStart(s->m_frame, FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_ENDS_ON_PRESS, tool->kind, &drag,
                   sizeof(drag));
}

// The kind and item of a drag; false (logged once) for an item drag without its record.
bool ReadDrag(const FrameMsgDrag* d, uint32_t* kind, uint32_t* itemId) {
    *kind = d->dragFlags;
    *itemId = 0;
    // A book page carries other data, so it passes with item 0 and its data is left to the parent.
    if (*kind == INV_DRAG_BOOK_PAGE)
        return true;
    // A kind that is not for slots is turned down without a log line, because such a drag is no
    // error.
    if (*kind < INV_DRAG_ITEM || *kind > INV_DRAG_TYPE21)
        return false;
    // The record is believed if it repeats the drag's kind and names an item that the services
    // still know.
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    if (!drag || drag->kind != *kind || !drag->itemId || !GmItem().validate(drag->itemId)) {
        if (UpcallFirstMiss(&s_badDrag))
            LogMsg(LOG_ERROR, "Item slot: item drag of kind %u without a known item refused",
                   *kind);
        return false;
    }
    *itemId = drag->itemId;
    return true;
}

// The item must be usable, of a kind in the slot's mask, and the slot must not be locked. A mask
// of 0 therefore rules out use.
bool UsableHere(uint32_t flags, uint32_t useMask, uint32_t itemId) {
    return GmItem().canUse(itemId) && (GmItem().useKind(itemId) & useMask) &&
           !(flags & INV_SLOT_LOCKED);
}

void PlayUpgrade(uint32_t upgradeItemId) {
    const ItemData* u = GmItem().data(upgradeItemId);
    // An upgrade without data counts as having no flags, which gives the general upgrade sound.
    GmItemPlaySound(InvSlotUpgradeSound(GmItem().modifier603(upgradeItemId), u ? u->flags : 0));
}

// Carries out a drop by its kind. Uses, moves and pages become notifications to the parent;
// upgrades, salvage and some dyes become broadcasts, while tools and other dyes go straight to the
// item services.
void Drop(InvSlot* s, const FrameMsgDrag* d) {
    uint32_t kind = 0, itemId = 0;
    if (d->accepted == INV_ANSWER_IGNORED || !ReadDrag(d, &kind, &itemId))
        return;
    // Tools need another item to work on, so a drop on an empty slot or on the tool itself does
    // nothing.
    const bool different = itemId && s->m_item && itemId != s->m_item;
    switch (kind) {
    case INV_DRAG_BOOK_PAGE:
        FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_BOOK_PAGE, d->data, nullptr);
        break;
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG_ITEM: {
        // Use is tried before a move, in the same order as in InvSlotJudge, so the drop does what
        // the answer announced.
        if (kind == INV_DRAG_ITEM && UsableHere(s->m_flags, s->m_useMask, itemId)) {
            FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_USE, Word(itemId), nullptr);
            break;
        }
        // Bags skip this test because InvSlotJudge admits them by two flags of their own.
        if (kind == INV_DRAG_ITEM && !(s->m_flags & INV_SLOT_TAKES_ITEM))
            break;
        InvSlotMove move = {itemId, (d->modifiers & INV_SLOT_MODIFIER_ASK_QUANTITY) ? 1u : 0u};
        FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_MOVE, &move, nullptr);
        break;
    }
    case INV_DRAG_UPGRADE:
        if (different) {
            const ItemData* u = GmItem().data(itemId);
            const uint32_t flags = u ? u->flags : 0;
            PlayUpgrade(itemId);
            InvUpgradeMsg m = {0, InvSlotUpgradeMode(flags), s->m_item, itemId};
            FrameBroadcastMsg(UI_MSG_INV_UPGRADE, &m, nullptr);
        }
        break;
    case INV_DRAG_DYE:
        if (different) {
            const ItemData* t = GmItem().data(s->m_item);
            // A target whose type has no equip slot is mixed with the dye at once. Otherwise, and
            // also when the target has no data, the broadcast passes both items on.
            if (t && GmItem().typeEquipSlot(t->type) == INV_EQUIP_NONE) {
                GmItem().mixDye(s->m_item, 1, &itemId);
                GmItemPlaySound(GM_ITEM_SOUND_DYE_MIX);
            } else {
                InvDyeMsg m = {itemId, s->m_item};
                FrameBroadcastMsg(UI_MSG_INV_DYE, &m, nullptr);
            }
        }
        break;
    case INV_DRAG_TOOL:
        if (different) {
            GmItem().applyItem(itemId, s->m_item);
            GmItemPlaySound(GM_ITEM_SOUND_APPLY);
        }
        break;
    case INV_DRAG_SALVAGE_KIT:
        if (different) {
            InvSalvageMsg m = {s->m_item, itemId};
            FrameBroadcastMsg(UI_MSG_INV_SALVAGE, &m, nullptr);
            GmItem().moveToInventory(itemId, GmItem().itemInventory(s->m_item), s->m_item);
            GmItemPlaySound(GM_ITEM_SOUND_APPLY);
        }
        break;
    default:
        break;
    }
}

// Answers a drag above the slot and shows the highlight to match. The hover item is cleared first,
// so a drag that cannot be read leaves nothing behind for SpringOpen.
void DragOver(InvSlot* s, const FrameMsgDrag* d) {
    uint32_t kind = 0, itemId = 0;
    int answer = INV_ANSWER_REFUSE;
    s->m_hoverItem = 0;
    if (ReadDrag(d, &kind, &itemId))
        answer = InvSlotJudge(InvSlotView{s->m_item, s->m_flags, s->m_useMask}, kind, itemId,
                              &s->m_hoverItem);
    if (d->acceptedOut)
        *d->acceptedOut = answer;
    SetDropHighlight(s, answer != INV_ANSWER_REFUSE);
}

// Runs when the spring timer ends. The guarded bag stays shut for an item the player cannot use,
// since InvSlotJudge would refuse that item there anyway.
void SpringOpen(InvSlot* s) {
    uint32_t bagSlot = 0, held = 0;
    if (BagInUse(s->m_item, &bagSlot, &held) && bagSlot == BAG_SLOT_SPRING_GUARD &&
        s->m_hoverItem && !GmItem().canUse(s->m_hoverItem))
        return;
    FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_SPRING_OPEN, Word(s->m_item), nullptr);
}

// Ends the drag when the lifted item itself leaves its bag. Slots hear of removals of other items
// too, hence the comparison of ids.
void OnItemLeft(InvSlot* s, const void* p1) {
    const auto* n = static_cast<const UiMsgItemInBag*>(p1);
    if (!n || !s->m_item || n->item != s->m_item || !(s->m_flags & INV_SLOT_LIFTED))
        return;
    EndLift(s);
    if (FrameIsDragging())
        FrameDragCancel();
}

void SetItem(InvSlot* s, uint32_t itemId) {
    if (itemId == s->m_item)
        return;
    s->m_item = itemId;
    const GmCtlItemImageItem item = {0, itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(s->m_frame, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemImageItem*>(&item),
                 nullptr);
    // The offer concerned the previous item.
    s->m_offered = false;
    Redraw(s, false);
    // Needed beside Redraw: replacing one item by another usually leaves the display word the
    // same, and then Redraw paints nothing.
    FrameInvalidateContent(s->m_frame);
    ResetCursor(s);
}

// Remembers where the press began, for a later move or release. A double click returns before
// PRESSED is set, so the release that follows it is not reported as another click.
void OnMouseDown(InvSlot* s, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    if (m->doubleClick) {
        if (s->m_item) {
            Coord2f point = {m->x, m->y};
            FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_DOUBLE_CLICK, &point, nullptr);
        }
        return;
    }
    s->m_downPoint = Coord2f{m->x, m->y};
    s->m_mouseState |= MOUSE_PRESSED;
}

// Turns a press into a drag once the mouse has gone far enough. An empty or locked slot starts
// none, but its press can still end as a click.
void OnMouseMove(InvSlot* s, const FrameMsgMouse* m) {
    if (!m || (s->m_mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) != MOUSE_PRESSED)
        return;
    const float dx = m->x - s->m_downPoint.x, dy = m->y - s->m_downPoint.y;
    if (dx * dx + dy * dy < DRAG_START_DISTANCE_SQ || !s->m_item || (s->m_flags & INV_SLOT_LOCKED))
        return;
    StartItemDrag(s);
}

void OnMouseUp(InvSlot* s, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    // Read before the bits are cleared in the next step, which would hide whether a drag had taken
    // place.
    const bool click = (s->m_mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) == MOUSE_PRESSED;
    s->m_mouseState &= ~(MOUSE_PRESSED | MOUSE_DRAGGING);
    if (!click || !m->over)
        return;
    Coord2f pos = {0, 0};
    FrameGetRect(s->m_frame, &pos, nullptr, nullptr, nullptr);
    // The message is relative to the slot while the parent gets the point in the coordinates of
    // the slot's rectangle: a slot at (100, 200) clicked at (5, 6) reports (105, 206).
    Coord2f point = {pos.x + m->x, pos.y + m->y};
    FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_CLICK, &point, nullptr);
}

// Sets the cell image for the layer being refreshed. Lifted, offered and inactive slots get none,
// and an item hides the cell unless it is cell 13 or 16; InvSlotDisplayWord follows the same
// cases.
void UpdateContent(const InvSlot* s, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & LAYER_MASK_CELL) || !s_backgroundImageList)
        return;
    const bool always = s->m_cell == CELL_ALWAYS_A || s->m_cell == CELL_ALWAYS_B;
    if ((s->m_flags & INV_SLOT_LIFTED) || s->m_offered || (s->m_flags & INV_SLOT_INACTIVE) ||
        s->m_cell == INV_SLOT_CELL_NONE || (!always && s->m_item))
        return;
    FrameSetLayerImage(s->m_frame, p.clientRect, s_backgroundImageList, s->m_cell, LAYER_CELL,
                       nullptr);
}

void InvSlot::OnCreate(void* const*) {
    // Set first, because the helpers address the frame through this field.
    m_frame = FrameId();
    AcquireBackground();
    FrameSetMouseFlags(m_frame, SLOT_MOUSE_FLAGS, 0);
    FrameRegisterMsg(m_frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
    FrameRegisterMsg(m_frame, UI_MSG_ICON_RELEASED);
    // The item image goes above this class; the frame's class records move.
    FrameAddClass(m_frame, GmCtlItemImageProc, 0);
    // Comes after the item image class is added, as that class receives the style; forced because
    // the default word equals the initial 0.
    Redraw(this, true);
}

// Also covers a slot destroyed in the middle of its drag: the drag frame and the tool's texture go
// with it. The background is released once, matching OnCreate.
void InvSlot::OnDestroy() {
    if (m_flags & INV_SLOT_LIFTED)
        FrameDragFrameClose();
    ReleaseOverlay(this);
    ReleaseBackground();
}

} // namespace invslot

using namespace invslot;

// Builds the display word from the given state alone. Cell 5 gives 1 when empty and 0 with an
// item, cell 13 gives 3 either way, and an empty cell 5 under a drop highlight gives 0x801.
uint32_t InvSlotDisplayWord(uint32_t flags, uint32_t cell, bool empty, bool dropHighlight,
                            bool offered) {
    uint32_t d = 0;
    if (flags & INV_SLOT_FOREGROUND)
        d |= DISPLAY_FOREGROUND;
    if (flags & INV_SLOT_MARK_A)
        d |= DISPLAY_MARK_A;
    if (flags & INV_SLOT_MARK_B)
        d |= DISPLAY_MARK_B;
    if (flags & INV_SLOT_MARK_C)
        d |= DISPLAY_MARK_C;
    if (dropHighlight || (flags & INV_SLOT_HIGHLIGHT))
        d |= DISPLAY_HIGHLIGHT;
    if ((flags & INV_SLOT_LIFTED) || offered)
        d |= DISPLAY_LIFTED;
    // A lifted or offered slot carries no cell value: with a highlight it is 0x1800. Among the
    // rest, inactive outranks the cells.
    if (!(d & DISPLAY_LIFTED)) {
        if (flags & INV_SLOT_INACTIVE)
            d |= DISPLAY_INACTIVE;
        else if (cell == CELL_ALWAYS_A || cell == CELL_ALWAYS_B)
            d |= DISPLAY_CELL_ALWAYS;
        else if (empty && cell != INV_SLOT_CELL_NONE)
            d |= DISPLAY_CELL;
    }
    return d;
}

// Decides what a drag would do on a slot without changing anything, so it can be asked on each
// move. The hover item is filled for items and bags that the slot's flags admit.
int InvSlotJudge(const InvSlotView& slot, uint32_t kind, uint32_t itemId, uint32_t* hoverItem) {
    *hoverItem = 0;
    const uint32_t m = slot.itemId;
    uint32_t slotBag = INV_BAG_NONE, slotHeld = 0;
    const bool inUseBag = BagInUse(m, &slotBag, &slotHeld);
    const bool holdsBag4 = inUseBag && slotBag == BAG_SLOT_SPRING_GUARD;
    const bool different = itemId && m && itemId != m;
    int answer = INV_ANSWER_REFUSE;
    // Over a bag in use, a drag that fits nothing is ignored instead of refused, and Drop leaves
    // at once on that answer.
    if (kind != INV_DRAG_BOOK_PAGE && inUseBag)
        answer = INV_ANSWER_IGNORED;
    switch (kind) {
    // A page can go on an empty slot and nowhere else.
    case INV_DRAG_BOOK_PAGE:
        return m ? INV_ANSWER_REFUSE : INV_ANSWER_MOVE;
    case INV_DRAG_ITEM: {
        if (UsableHere(slot.flags, slot.useMask, itemId))
            return INV_ANSWER_USE;
        // Such a slot refuses an item that has an equip slot while it already holds one; when
        // empty it still takes it.
        const bool equippedRefused = m && (slot.flags & INV_SLOT_NO_EQUIPPED) &&
                                     GmItem().equipSlot(itemId) != INV_EQUIP_NONE;
        if ((slot.flags & INV_SLOT_TAKES_ITEM) && itemId != m && !equippedRefused) {
            *hoverItem = itemId;
            // The hover item is recorded even if the guard refuses here, because SpringOpen needs
            // it to apply the same guard.
            answer = holdsBag4 && !GmItem().canUse(itemId) ? INV_ANSWER_REFUSE : INV_ANSWER_MOVE;
        }
        return answer;
    }
    case INV_DRAG_BAG_ITEM: {
        uint32_t bag = INV_BAG_NONE, held = 0;
        BagInUse(itemId, &bag, &held);
        // What the dragged bag holds selects the flag that must be set, so a slot can take empty
        // bags, full bags, both or neither. A bag over its own slot is no move.
        if (itemId != m && (((slot.flags & INV_SLOT_TAKES_EMPTY_BAG) && !held) ||
                            ((slot.flags & INV_SLOT_TAKES_FULL_BAG) && held))) {
            *hoverItem = itemId;
            answer = holdsBag4 && !GmItem().canUse(itemId) ? INV_ANSWER_REFUSE : INV_ANSWER_MOVE;
        }
        return answer;
    }
    case INV_DRAG_UPGRADE:
        if (different && GmItem().canCombine(m, itemId)) {
            const ItemData* u = GmItem().data(itemId);
            const ItemData* t = GmItem().data(m);
            // A base whose data is missing cannot show that it takes such a component.
            const bool unfit =
                u && (u->flags & FLAG_UPGRADE_C) && !(t && (t->flags & FLAG_TAKES_UPGRADE_C));
            if (!unfit)
                answer = INV_ANSWER_UPGRADE;
        }
        return answer;
    case INV_DRAG_DYE:
        return GmDyeCanDye(m) ? INV_ANSWER_DYE : answer;
    case INV_DRAG_TOOL:
        return different ? INV_ANSWER_TOOL : answer;
    case INV_DRAG_SALVAGE_KIT: {
        // Target data is fetched just for another item, so an empty slot, the kit itself and an
        // unknown item all leave by the next test.
        const ItemData* d = different ? GmItem().data(m) : nullptr;
        if (!d || (d->flags & FLAG_NO_SALVAGE))
            return answer;
        switch (d->type) {
        case 3:
        case 9:
        case 18:
        case 29:
        case 31:
            return answer;
        default:
            break;
        }
        if (GmItem().modifier603(m) != MODIFIER_NONE)
            return answer;
        const uint32_t tool = GmItem().modifier606(itemId);
        // True when materials can be gained: the target has a formula, the kit is not of kind 6,
        // and neither bit of 0x1100 is set.
        const bool s = GmItem().formula(m) != ITEM_FORMULAS && tool != TOOL_KIND_NO_MATERIALS &&
                       !(d->flags & FLAG_SALVAGE_NO_FORMULA);
        if ((d->flags & FLAG_SALVAGE_RARE) && !s)
            return answer;
        // Without a component flag and without materials there is nothing to extract.
        if (!(d->flags & FLAG_SALVAGE_ANY) && !s)
            return answer;
        // With a kit of kind 0 and a valid formula, a target with flags 0 yields materials alone
        // and gets the alternative answer, while flags 0x10000 or 0x20000 give the normal one. A
        // kit of kind 3 gets the alternative for whatever passed the tests above.
        if (tool == TOOL_KIND_EXPERT ||
            (s && !(d->flags & FLAG_SALVAGE_ANY) && !(d->flags & FLAG_SALVAGE_PLAIN)))
            return INV_ANSWER_SALVAGE_ALT;
        return INV_ANSWER_SALVAGE;
    }
    default:
        return INV_ANSWER_REFUSE;
    }
}

// Picks the cursor for a drag kind and the answer it got. For items, bags and tools any nonzero
// answer counts as accepted; a kind unknown here shows no cursor.
uint32_t InvSlotCursorFor(uint32_t kind, int answer) {
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG_ITEM:
        return answer ? INV_CURSOR_ACCEPTED : INV_CURSOR_REFUSED;
    case INV_DRAG_UPGRADE:
    case INV_DRAG_DYE:
    case INV_DRAG_TOOL:
    case INV_DRAG_TYPE21:
        return answer ? INV_CURSOR_TOOL : INV_CURSOR_REFUSED;
    case INV_DRAG_SALVAGE_KIT:
        if (answer == INV_ANSWER_SALVAGE)
            return INV_CURSOR_SALVAGE_ALT;
        if (answer == INV_ANSWER_IGNORED || answer == INV_ANSWER_SALVAGE_ALT)
            return INV_CURSOR_SALVAGE;
        return INV_CURSOR_REFUSED;
    default:
        return INV_CURSOR_NONE;
    }
}

uint32_t InvSlotUpgradeSound(uint32_t modifier603, uint32_t flags) {
    // {modifier, sound with flag A, sound with flag B}
    static const uint32_t table[][3] = {
        {2, 1, 2},  {5, 3, 4},  {15, 5, 6}, {26, 10, 9},
        {27, 7, 8}, {32, 7, 8}, {35, 9, 9}, {36, 9, 9},
    };
    // Flag A wins if both are set; without either the table is not used.
    const int column = (flags & FLAG_UPGRADE_A) ? 1 : (flags & FLAG_UPGRADE_B) ? 2 : 0;
    // Sounds in the table count from 1, hence the subtraction. Modifier 26 with flag A finds 10
    // and plays the ninth sound after GM_ITEM_SOUND_UPGRADE_1; with flag B it finds 9. A modifier
    // without a row falls back to the general sound.
    if (column)
        for (const auto& row : table)
            if (row[0] == modifier603)
                return GM_ITEM_SOUND_UPGRADE_1 + row[column] - 1;
    return GM_ITEM_SOUND_UPGRADE;
}

// The first flag found decides, so 0x110000, which has both A and B, gives 0; an item with none of
// the three gives 3.
uint32_t InvSlotUpgradeMode(uint32_t flags) {
    if (flags & FLAG_UPGRADE_A)
        return 0;
    if (flags & FLAG_UPGRADE_B)
        return 1;
    if (flags & FLAG_UPGRADE_C)
        return 2;
    return 3;
}

void InvSlotShowCursor(uint32_t frameId, uint32_t cursor) {
    // A code beyond the table uses row 0, which has no file, so the cursor is cleared instead of
    // reading past the end.
    const CursorFile& file = CURSOR_FILES[cursor < std::size(CURSOR_FILES) ? cursor : 0];
    if (!file.fileId) {
        FrameClearCursor(frameId);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file.fileId, path);
    FrameSetCursorEx(frameId, path, file.hot);
}

// Keeps the pointer and not a copy, so the table must live until it is replaced. The art functions
// run when the first slot acquires the background; an image list already loaded is unaffected.
void InvSlotInstall(const InvSlotProcs* procs) {
    s_slotProcs = procs ? procs : &s_slotDefaults;
}

// Until the frame has its InvSlot there is no state to work on, so those messages, creation among
// them, go to UiCtlProc. Afterwards the slot's own messages end here, and what is not handled, or
// breaks out of the switch, goes on to it.
int InvSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    InvSlot* s = GmCtlFind<InvSlot>(hdr);
    if (!s)
        return UiCtlProc<InvSlot>(hdr, p1, p2);
    switch (hdr->msgId) {
    case INV_SLOT_MSG_TOOL_DRAG:
        StartToolDrag(s, static_cast<const InvSlotToolDrag*>(p1));
        return 0;
    case INV_SLOT_MSG_SET_CELL:
        if (!s_backgroundImageList)
            LogMsg(LOG_ERROR, "Item slot: cell %u set without background art", WordOf(p1));
        s->m_cell = WordOf(p1);
        // Forced, since two cells can share a display word.
        Redraw(s, true);
        return 0;
    case INV_SLOT_MSG_GET_STATE:
        if (p2)
            *static_cast<InvSlotState*>(p2) = InvSlotState{s->m_flags, s->m_display, s->m_cursor};
        return 0;
    case INV_SLOT_MSG_SET_USE_MASK:
        s->m_useMask = WordOf(p1);
        return 0;
    case INV_SLOT_MSG_SET_FLAGS: {
        // The lift belongs to the slot's own drag.
        const uint32_t flags = (WordOf(p1) & ~INV_SLOT_LIFTED) | (s->m_flags & INV_SLOT_LIFTED);
        if (flags != s->m_flags) {
            s->m_flags = flags;
            Redraw(s, false);
        }
        return 0;
    }
    case INV_SLOT_MSG_SET_HOTKEY:
        FrameSendMsg(s->m_frame, GM_CTL_ITEM_MSG_SET_HOTKEY, p1, nullptr);
        FrameInvalidateContent(s->m_frame);
        return 0;
    case INV_SLOT_MSG_SET_ITEM:
        SetItem(s, WordOf(p1));
        return 0;
    case INV_SLOT_MSG_SET_OFFERED:
        if (s->m_offered != (p1 != nullptr)) {
            s->m_offered = p1 != nullptr;
            Redraw(s, false);
        }
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        OnItemLeft(s, p1);
        return 0;
    // The icon of an item has been released; a slot that shows this item has to paint again.
    case UI_MSG_ICON_RELEASED:
        if (s->m_item && WordOf(p1) == s->m_item)
            FrameInvalidateContent(s->m_frame);
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
        OnMouseDown(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_MOUSE_MOVE:
        OnMouseMove(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_MOUSE_UP:
        OnMouseUp(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    // Matches the cursor to the answer the drag has received so far.
    case FRAME_MSG_DRAG_MOVE: {
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        if (d)
            ShowCursor(s, InvSlotCursorFor(d->dragFlags, d->accepted));
        return 0;
    }
    case FRAME_MSG_DRAG_FINISH:
        EndLift(s);
        FrameNotifyParent(s->m_frame, INV_SLOT_NOTIFY_DRAG_DONE, nullptr, nullptr);
        return 0;
    case FRAME_MSG_DRAG_TARGET:
        if (p1) {
            // One spring-open per hover, however often the drag enters.
            FrameKillTimer(s->m_frame, TIMER_SPRING);
            FrameSetTimer(s->m_frame, TIMER_SPRING, SPRING_SECONDS);
        } else {
            // The drag has left: the pending opening and the highlight both belong to the hover.
            FrameKillTimer(s->m_frame, TIMER_SPRING);
            SetDropHighlight(s, false);
        }
        break;
    case FRAME_MSG_TIMER: {
        const auto* t = static_cast<const FrameMsgTimer*>(p1);
        if (t && t->code == TIMER_SPRING) {
            SpringOpen(s);
            return 0;
        }
        break;
    }
    case FRAME_MSG_DRAG_OVER:
        if (p1)
            DragOver(s, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    case FRAME_MSG_DROP:
        if (p1)
            Drop(s, static_cast<const FrameMsgDrag*>(p1));
        // Cleared whatever Drop did, even when the message came without data.
        SetDropHighlight(s, false);
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base fills its content before the cell is set, and its result is what the caller
        // gets.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            UpdateContent(s, *static_cast<const FrameUpdateContentParams*>(p1));
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<InvSlot>(hdr, p1, p2);
}

// The state starts zeroed, so a frame that does not answer the message reads as having no flags.
// The two functions below work the same way.
uint32_t InvSlotGetFlags(uint32_t slotId) {
    InvSlotState state{};
    FrameSendMsg(slotId, INV_SLOT_MSG_GET_STATE, nullptr, &state);
    return state.flags;
}
uint32_t InvSlotGetDisplay(uint32_t slotId) {
    InvSlotState state{};
    FrameSendMsg(slotId, INV_SLOT_MSG_GET_STATE, nullptr, &state);
    return state.display;
}
uint32_t InvSlotGetCursor(uint32_t slotId) {
    InvSlotState state{};
    FrameSendMsg(slotId, INV_SLOT_MSG_GET_STATE, nullptr, &state);
    return state.cursor;
}
