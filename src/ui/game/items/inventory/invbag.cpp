/*
 * Runs one bag pane, a grid of slot frames that mirrors one bag of the player's inventory.
 * OnCreate reads the bag into m_slotItem and makes one cell per entry; game notices then change
 * single entries, refill the cells, rebuild the pane or destroy it. User actions go the other way:
 * a cell notifies the pane, which broadcasts a request or calls the service, and the content
 * changes when a notice comes back. InvBagMeasure and InvBagCellPos do the grid arithmetic for
 * both measuring and layout. Bag services are reached through s_bagProcs, which InvBagInstall can
 * replace.
 */
#include "ui/game/items/inventory/invbag.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "const/constchar.h"
#include "const/constkey.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "game/trade/trdcliapi.h"
#include "gr/texjob.h"
#include "pref/pref.h"
#include "ui/controls/uictlart.h"
#include "ui/game/character/uictlstat.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <iterator>
#include <vector>

namespace invbag {

constexpr float CELL_W = 39.0f;
constexpr float CELL_H = 48.0f;
// Steps are two more than the cell, which leaves the space between cells. InvBagMeasure counts
// rows and columns by the steps and InvBagCellPos places by them, so both follow a change here;
// invaux.cpp has its own copy of the numbers.
constexpr float CELL_STEP_X = 41.0f;
constexpr float CELL_STEP_Y = 50.0f;
constexpr float PANE_PAD = 6.0f;
constexpr float PANE_LEFT = 4.0f;
constexpr uint32_t MIN_COLUMNS = 5;
constexpr uint32_t CELL_FLAGS = INV_SLOT_FOREGROUND | INV_SLOT_NO_EQUIPPED | INV_SLOT_TAKES_ITEM |
                                INV_SLOT_TAKES_EMPTY_BAG; // 0xA05
constexpr Coord2u PANE_ART_DIMS = {32, 32};
constexpr unsigned LAYER_PANE = 0;
constexpr uint32_t NAME_FLAGS_TITLE = ITEM_NAME_FLAG_WITH_QUANTITY;

// Item data flag of an item picked up before it is used on another.
constexpr uint32_t FLAG_PICKED_UP = 0x1000000;
// Item types and tool kinds of the pick-up.
enum : uint32_t {
    TYPE_UPGRADE = 8,
    TYPE_DYE = 10,
    TYPE_DYE_LIKE = 21,
    TYPE_TOOL = 29,
};
enum : uint32_t {
    TOOL_FIRST = 1,
    TOOL_SALVAGE_A = 2,
    TOOL_SALVAGE_B = 3,
    TOOL_SALVAGE_C = 6,
    TOOL_DIRECT = 7,
};

// Entry j of m_slotItem belongs to child INV_BAG_CELL_CODE + j, and the vector's length is also
// the record of how many cells exist. Code that changes the length has to destroy the old cells
// first, or those past the new end can no longer be found.
struct InvBag final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* r) override;

    uint32_t m_bagSlot = INV_BAG_NONE;
    uint32_t m_frame = 0;
    std::vector<uint32_t> m_slotItem; // one item id per cell, 0 = empty
};

std::atomic<bool> s_missPicture;

uint32_t BagItem(int32_t bagSlot) {
    return ItemCliGetBagItem(bagSlot);
}
void TradeOffer(uint32_t* count, const TradeItem** items) {
    uint32_t gold = 0;
    TradeCliGetOffer(&gold, count, items);
}
// The bag controls' pictures and sounds in the archive.
constexpr uint32_t UPGRADE_PICTURE = 151854;
constexpr uint32_t DYE_PICTURE = 151855;
constexpr uint32_t TOOL_PICTURE = 151856;
constexpr uint32_t CURSOR_PICTURE_FILES[] = {UPGRADE_PICTURE, DYE_PICTURE, TOOL_PICTURE};
constexpr uint32_t PICKUP_SOUND_DYE = 151857, PICKUP_SOUND_TOOL = 151858;
constexpr uint32_t PANE_ART = 151859;
constexpr uint32_t TRASH_ART = 151860;
constexpr uint32_t ART_FILES[] = {PANE_ART, TRASH_ART};
constexpr uint32_t DYE_COLOR_CLASS = 0x20000000;

// The picture of a pick-up; a dye's takes the dye's colour on a copy of its own.
HANDLE CursorPicture(uint32_t picture, uint32_t dyeItemId) {
    if (picture >= std::size(CURSOR_PICTURE_FILES)) {
        if (UpcallFirstMiss(&s_missPicture))
            LogMsg(LOG_ERROR, "Bag pane: no cursor picture %u", picture);
        return nullptr;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CURSOR_PICTURE_FILES[picture], path);
    const FrameRendererProcs& r = FrameRendererGet();
    HANDLE texture = r.grTextureLoad(path, FRAME_CURSOR_TEXTURE_FLAGS);
    const ItemData* dye = dyeItemId ? GmItem().data(dyeItemId) : nullptr;
    ColorAdjust a{};
    if (!texture || !dye || ConstItemColorIsIdentity(dye->dye, DYE_COLOR_CLASS) ||
        !ConstItemColorUnpack(dye->dye, DYE_COLOR_CLASS, 0, &a))
        return texture;
    // The loaded reference is given up whether or not the clone worked. If cloning fails the
    // result is null, and the drag goes on without a picture.
    HANDLE tinted = r.grTextureClone(texture);
    r.grTextureRelease(texture);
    if (tinted)
        GrTextureAdjustColor(static_cast<HGrTexture>(tinted), a.offset, a.scale, a.hue,
                             a.saturation, a.lightness);
    return tinted;
}
void PickupSound(bool dye) {
    UiPlaySoundFile(dye ? PICKUP_SOUND_DYE : PICKUP_SOUND_TOOL);
}
uint32_t ArtFile(uint32_t art) {
    return art < std::size(ART_FILES) ? ART_FILES[art] : 0;
}
const char16_t* ItemName(uint32_t itemId, uint32_t flags) {
    return ItemCliGetName(itemId, flags, 0);
}

const InvBagProcs s_bagDefaults = {
    .bagItem = BagItem,
    .bagCellCount = ItemCliGetBagSlotCount,
    .bagCells = ItemCliGetBagInfo,
    .itemMark = ItemCliGetItemByte78,
    .putBagInUse = ItemCliPutBagInUse,
    .swapBags = ItemCliSendMsg7B,
    .useOnPage = ItemCliUseItemOnPage,
    .directUse = ItemCliSendMsg85,
    .destroy = ItemCliSendMsg70,
    .itemName = ItemName,
    .tradeOffer = TradeOffer,
    .keyRemap = FrameGetKeyRemapTable,
    .enumOsKeys = FrameEnumOsKeys,
    .keyText = ConstKeyGetText,
    .cursorPicture = CursorPicture,
    .pickupSound = PickupSound,
    .artFile = ArtFile,
};
// Never null: InvBagInstall turns null into the defaults, so callers use it unchecked. The table
// is not copied and has to outlive its use.
const InvBagProcs* s_bagProcs = &s_bagDefaults;

// Message parameters are pointers; ids, flags and booleans travel in them by value, and BagWordOf
// takes an id out again.
void* BagWord(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t BagWordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

uint32_t CellFrame(const InvBag* b, uint32_t cell) {
    return FrameGetChild(b->m_frame, INV_BAG_CELL_CODE + cell);
}

// The bag's content from the service; a count beyond what a bag can have is cut (logged).
void ReadContent(InvBag* b) {
    // Cleared before the slot is checked, so a pane without a valid bag has no cells rather than
    // old ones.
    b->m_slotItem.clear();
    if (b->m_bagSlot >= ITEM_BAG_SLOTS)
        return;
    uint32_t count = s_bagProcs->bagCellCount(int32_t(b->m_bagSlot));
    if (count > ITEM_INV_MAX_BAG_SLOTS) {
        LogMsg(LOG_ERROR, "Bag pane: bag %u claims %u cells; %u shown", b->m_bagSlot, count,
               ITEM_INV_MAX_BAG_SLOTS);
        count = ITEM_INV_MAX_BAG_SLOTS;
    }
    // Zero filled, so a cell the service does not write shows as empty. The length stays at the
    // reported count, because empty places at the end of a bag are cells too.
    b->m_slotItem.assign(count, 0);
    if (count)
        s_bagProcs->bagCells(int32_t(b->m_bagSlot), b->m_slotItem.data(), count);
    for (uint32_t& item : b->m_slotItem)
        if (item && !GmItem().validate(item)) {
            LogMsg(LOG_ERROR, "Bag pane: unknown item %u in bag %u skipped", item, b->m_bagSlot);
            // The entry is emptied, not removed: removing it would shift the later items to the
            // wrong cells.
            item = 0;
        }
}

// Brings the slot frame in line with its entry in m_slotItem, so callers change the entry first.
// Item 0 empties the slot, and no mark is looked up for it.
void ConfigureCell(const InvBag* b, uint32_t cell) {
    const uint32_t frame = CellFrame(b, cell);
    if (!frame || cell >= b->m_slotItem.size())
        return;
    const uint32_t item = b->m_slotItem[cell];
    FrameSendMsg(frame, INV_SLOT_MSG_SET_ITEM, BagWord(item), nullptr);
    const bool marked = item && s_bagProcs->itemMark(item);
    FrameSendMsg(frame, INV_SLOT_MSG_SET_FLAGS,
                 BagWord(marked ? CELL_FLAGS | INV_SLOT_MARK_A : CELL_FLAGS), nullptr);
}

void ConfigureAll(const InvBag* b) {
    for (uint32_t j = 0; j < b->m_slotItem.size(); ++j)
        ConfigureCell(b, j);
}

void CreateCells(const InvBag* b) {
    for (uint32_t j = 0; j < b->m_slotItem.size(); ++j) {
        FrameCreate(b->m_frame, 0, INV_BAG_CELL_CODE + j, InvSlotProc, nullptr, nullptr);
        ConfigureCell(b, j);
    }
}

void DestroyCells(const InvBag* b) {
    for (uint32_t j = 0; j < b->m_slotItem.size(); ++j)
        if (const uint32_t frame = CellFrame(b, j))
            FrameDestroy(frame);
}

// Title and hotkey label of a carried bag.
void LabelPane(const InvBag* b) {
    if (b->m_bagSlot > INV_BAG_SLOT_LAST_CARRIED)
        return;
    const uint32_t bagItem = s_bagProcs->bagItem(int32_t(b->m_bagSlot));
    const char16_t* title = bagItem ? s_bagProcs->itemName(bagItem, NAME_FLAGS_TITLE) : nullptr;
    if (title)
        FrameSetTitle(b->m_frame, title);
    // Only bag slots 0 to 3 have a bag key; the action after them belongs to something else.
    const uint32_t action = INV_ACTION_BAG_FIRST + b->m_bagSlot;
    // The key list is asked once, from index 0, so one key at most gets on the label even when
    // several are bound.
    unsigned index = 0;
    uint32_t osKey = 0;
    const char16_t* key = nullptr;
    if (action <= INV_ACTION_BAG_LAST && s_bagProcs->enumOsKeys(action, &index, &osKey))
        key = s_bagProcs->keyText(osKey);
    if (key)
        FrameSetHotkeyLabel(b->m_frame, key);
}

// Item 0 is turned away because it would match each empty cell. The search goes on after a match,
// as an id may stand in more than one cell.
void MarkOffered(const InvBag* b, uint32_t itemId, bool offered) {
    if (!itemId)
        return;
    for (uint32_t j = 0; j < b->m_slotItem.size(); ++j)
        if (b->m_slotItem[j] == itemId)
            if (const uint32_t frame = CellFrame(b, j))
                FrameSendMsg(frame, INV_SLOT_MSG_SET_OFFERED, BagWord(offered), nullptr);
}

void MarkTradeOffer(const InvBag* b) {
    uint32_t count = 0;
    const TradeItem* items = nullptr;
    s_bagProcs->tradeOffer(&count, &items);
    for (uint32_t i = 0; items && i < count; ++i)
        MarkOffered(b, items[i].itemId, true);
}

void InvBag::OnCreate(void* const* record) {
    InvBag* b = this;
    void* createParam = record ? record[0] : nullptr;
    b->m_frame = FrameId();
    FrameSetMouseFlags(b->m_frame, 0, ~0u);
    // The parameter is the slot number itself, not an address. It is compared at full pointer
    // width before it is narrowed, so a large value cannot wrap to a valid slot.
    const uintptr_t bagSlot = reinterpret_cast<uintptr_t>(createParam);
    if (bagSlot >= ITEM_BAG_SLOTS)
        LogMsg(LOG_ERROR, "Bag pane: bag slot %u refused; the pane stays empty", uint32_t(bagSlot));
    else
        b->m_bagSlot = uint32_t(bagSlot);
    ReadContent(b);
    CreateCells(b);
    LabelPane(b);
    if (!FrameTestStyles(b->m_frame, INV_BAG_STYLE_NO_HEADER))
        FrameAddClass(b->m_frame, UiCtlTitlePanelProc, 0);
    FrameRegisterMsg(b->m_frame, FRAME_MSG_KEY_REMAP);
    const uint32_t msgs[] = {UI_MSG_ITEM_BAG_COMPACTED,  UI_MSG_ITEM_BAGS_SWAPPED,
                             UI_MSG_ITEM_BAG_REMOVED,    UI_MSG_ITEM_BAG_SIZE,
                             UI_MSG_ITEM_ADDED_TO_BAG,   UI_MSG_ITEM_REMOVED_FROM_BAG,
                             UI_MSG_ITEM_CHANGED,        UI_MSG_TRADE_OFFER_ADDED,
                             UI_MSG_TRADE_OFFER_REMOVED, UI_MSG_PREF_FLAG_CHANGED,
                             UI_MSG_ITEM_EQUIP_SET_SLOT};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(b->m_frame, msg);
    // Catches up with an offer made before the pane existed; it needs the cells, so it comes after
    // CreateCells.
    MarkTradeOffer(b);
}

uint32_t CellsBefore(const InvBag* b) {
    uint32_t sum = 0;
    for (uint32_t slot = 0; slot < b->m_bagSlot && slot < ITEM_BAG_SLOTS; ++slot) {
        const uint32_t n = s_bagProcs->bagCellCount(int32_t(slot));
        // The same limit as in ReadContent, so the sum matches the cells the earlier panes show.
        sum += n < ITEM_INV_MAX_BAG_SLOTS ? n : ITEM_INV_MAX_BAG_SLOTS;
    }
    return sum;
}

void ArrangePane(const InvBag* b, uint32_t styles, Coord2f size) {
    const InvBagGrid grid =
        InvBagMeasure(styles, size.x, uint32_t(b->m_slotItem.size()), CellsBefore(b));
    for (uint32_t j = 0; j < b->m_slotItem.size(); ++j)
        if (const uint32_t frame = CellFrame(b, j))
            FrameSetRect(frame, InvBagCellPos(styles, grid, size.y, j), Coord2f{CELL_W, CELL_H});
}

// Whether a bag notice is for this pane's bag of the player's inventory.
template <class Notice> bool ForThisBag(const InvBag* b, const void* p1) {
    const auto* n = static_cast<const Notice*>(p1);
    return n && n->inventory == GmItem().playerInventory() && n->bagSlot == b->m_bagSlot;
}

void OnItemPlaced(InvBag* b, const void* p1, bool entered) {
    const auto* n = static_cast<const UiMsgItemInBag*>(p1);
    if (!n || n->inventory != GmItem().playerInventory() || n->bagSlot != b->m_bagSlot)
        return;
    const uintptr_t cell = n->slot;
    if (cell >= b->m_slotItem.size()) {
        LogMsg(LOG_ERROR, "Bag pane: item %u at cell %u of bag %u with %u cells skipped",
               uint32_t(n->item), uint32_t(cell), b->m_bagSlot, uint32_t(b->m_slotItem.size()));
        return;
    }
    const uint32_t item = uint32_t(n->item);
    // Only an entering item is checked: on leaving, the cell is set to 0 whatever the id was, so
    // an unknown one can leave too.
    if (entered && (!item || !GmItem().validate(item))) {
        LogMsg(LOG_ERROR, "Bag pane: unknown item %u entering bag %u skipped", item, b->m_bagSlot);
        return;
    }
    b->m_slotItem[cell] = entered ? item : 0;
    ConfigureCell(b, uint32_t(cell));
}

void RebuildPane(InvBag* b) {
    // The order matters. The old cells go while m_slotItem still has their number, the new ones
    // need the new content, and the parent is told last, when the pane can already be measured at
    // its new size.
    DestroyCells(b);
    ReadContent(b);
    CreateCells(b);
    FrameUpdateSize(b->m_frame);
    FrameInvalidateLayout(b->m_frame);
    FrameNotifyParent(b->m_frame, INV_BAG_NOTIFY_RESIZED, nullptr, nullptr);
}

void OnBagReset(InvBag* b) {
    const size_t cells = b->m_slotItem.size();
    ReadContent(b);
    if (b->m_slotItem.size() != cells) { // the reset came with another size
        // ReadContent has already put in the new length, but the old number of cells still exists.
        // Going from 10 cells to 5, DestroyCells would miss cells 5 to 9 without this; RebuildPane
        // reads the content again afterwards.
        b->m_slotItem.resize(cells);
        RebuildPane(b);
        return;
    }
    ConfigureAll(b);
}

// Returns the drag kind. A picture of UINT32_MAX means a drag without a picture, and a true direct
// means the item is used at once, in which case the kind is 0 and PickUpItem ignores it. A
// modifier with no case of its own becomes a tool drag with the upgrade picture.
uint32_t ToolKind(uint32_t itemId, uint32_t* picture, bool* direct) {
    const uint32_t tool = GmItem().modifier606(itemId);
    *direct = false;
    *picture = INV_CURSOR_PICTURE_UPGRADE;
    switch (tool) {
    case TOOL_FIRST:
        *picture = INV_CURSOR_PICTURE_TOOL;
        return INV_DRAG_TOOL;
    case TOOL_SALVAGE_A:
    case TOOL_SALVAGE_B:
    case TOOL_SALVAGE_C:
        *picture = UINT32_MAX;
        return INV_DRAG_SALVAGE_KIT;
    case TOOL_DIRECT:
        *direct = true;
        return 0;
    default:
        return INV_DRAG_TOOL;
    }
}

void PickUpItem(InvBag* b, uint32_t itemId, const ItemData& data) {
    // Searches from the end with an index one too high, so that 0 can mean not found. If an id
    // stands in several cells, the last one starts the drag: for {11, 12, 11} and item 11 it is
    // cell 2.
    uint32_t cell = uint32_t(b->m_slotItem.size());
    while (cell && b->m_slotItem[cell - 1] != itemId)
        --cell;
    if (!cell)
        return;
    const uint32_t frame = CellFrame(b, cell - 1);
    uint32_t kind = 0, picture = UINT32_MAX, dyeItem = 0;
    bool sound = false, dye = false;
    switch (data.type) {
    case TYPE_UPGRADE:
        kind = INV_DRAG_UPGRADE;
        picture = INV_CURSOR_PICTURE_UPGRADE;
        break;
    case 9: // the types used at once, without a target
    case 31:
    case 33:
    case 34:
    case 43:
        s_bagProcs->directUse(itemId);
        return;
    case TYPE_DYE:
        kind = INV_DRAG_DYE;
        picture = INV_CURSOR_PICTURE_DYE;
        dyeItem = itemId;
        sound = dye = true;
        break;
    // Shares the dye picture but leaves dyeItem at 0, so the picture keeps its own colours, and no
    // sound is played.
    case TYPE_DYE_LIKE:
        kind = INV_DRAG_TYPE21;
        picture = INV_CURSOR_PICTURE_DYE;
        break;
    case TYPE_TOOL: {
        if (GmItem().modifier606(itemId) == INV_TOOL_NONE) {
            LogMsg(LOG_ERROR, "Bag pane: tool item %u has no tool kind; not picked up", itemId);
            return;
        }
        bool direct = false;
        kind = ToolKind(itemId, &picture, &direct);
        if (direct) {
            s_bagProcs->directUse(itemId);
            return;
        }
        sound = true;
        break;
    }
    default:
        return;
    }
    HANDLE texture = picture == UINT32_MAX ? nullptr : s_bagProcs->cursorPicture(picture, dyeItem);
    // A local on the stack: the receiver can read it during the call but must not keep its
    // address.
    const InvSlotToolDrag drag = {kind, texture};
    if (frame)
        FrameSendMsg(frame, INV_SLOT_MSG_TOOL_DRAG, const_cast<InvSlotToolDrag*>(&drag), nullptr);
    if (texture)
        HandleClose(texture); // the cell keeps its own reference
    if (sound)
        s_bagProcs->pickupSound(dye);
}

void UseCellItem(InvBag* b, uint32_t itemId) {
    const ItemData* data = itemId ? GmItem().data(itemId) : nullptr;
    if (!data) {
        if (itemId)
            LogMsg(LOG_ERROR, "Bag pane: item %u is unknown; not used", itemId);
        return;
    }
    // The order decides: an item that waits for a target is picked up even if canUse would accept
    // it, and a bag is put in use only if canUse refuses it.
    if (data->flags & FLAG_PICKED_UP) {
        PickUpItem(b, itemId, *data);
    } else if (GmItem().canUse(itemId)) {
        // Passed as the result parameter, so a listener can put in another agent before the use
        // message is sent; otherwise the controlled agent stays.
        UiMsgInvTargetAgent target = {.agent = GmItem().controlledAgent()};
        FrameBroadcastMsg(UI_MSG_INV_TARGET_AGENT, nullptr, &target);
        InvItemUseMsg use = {itemId, target.agent};
        FrameBroadcastMsg(UI_MSG_INV_ITEM_USE, &use, nullptr);
    } else if (data->type == ITEM_TYPE_BAG) {
        s_bagProcs->putBagInUse(itemId, -1);
    }
}

void OnCellNotify(InvBag* b, const FrameNotify* n) {
    // The first test keeps the subtraction from wrapping below zero; together they let through the
    // codes of existing cells only.
    if (n->code < INV_BAG_CELL_CODE || n->code - INV_BAG_CELL_CODE >= b->m_slotItem.size())
        return;
    const uint32_t cell = n->code - INV_BAG_CELL_CODE;
    switch (n->notifyId) {
    case INV_SLOT_NOTIFY_BOOK_PAGE: {
        const auto* page = static_cast<const uint32_t*>(n->param1); // {item, page}
        if (page)
            s_bagProcs->useOnPage(page[0], page[1], int32_t(b->m_bagSlot), cell);
        break;
    }
    case INV_SLOT_NOTIFY_DOUBLE_CLICK:
        UseCellItem(b, b->m_slotItem[cell]);
        break;
    case INV_SLOT_NOTIFY_MOVE:
        // This cell is the target and the message names the item. m_slotItem is not touched here;
        // it follows when the placement notices arrive.
        if (const auto* m = static_cast<const InvSlotMove*>(n->param1))
            InvBagRequestMove(m->itemId, b->m_bagSlot, cell, m->askQuantity != 0);
        break;
    case INV_SLOT_NOTIFY_DRAG_DONE:
        FrameNotifyParent(b->m_frame, INV_BAG_NOTIFY_DRAG_DONE, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// Returns true when the pane destroyed itself.
bool OnUiMsg(InvBag* b, uint32_t msg, void* p1) {
    switch (msg) {
    case UI_MSG_ITEM_BAG_COMPACTED:
        if (ForThisBag<UiMsgItemBag>(b, p1))
            OnBagReset(b);
        return false;
    case UI_MSG_ITEM_BAGS_SWAPPED: {
        const auto* n = static_cast<const UiMsgItemBagsSwapped*>(p1);
        if (n && n->inventory == GmItem().playerInventory() &&
            (n->bagSlot1 == b->m_bagSlot || n->bagSlot2 == b->m_bagSlot)) {
            // Both bags of a swap lose their panes; in the all-bags window, Rebuild makes new ones
            // on the same notice. The pane object must not be used after this.
            FrameDestroy(b->m_frame);
            return true;
        }
        return false;
    }
    case UI_MSG_ITEM_BAG_REMOVED:
        if (ForThisBag<UiMsgItemBag>(b, p1)) {
            FrameDestroy(b->m_frame);
            return true;
        }
        return false;
    case UI_MSG_ITEM_BAG_SIZE:
        if (ForThisBag<UiMsgItemBagSize>(b, p1))
            RebuildPane(b);
        return false;
    case UI_MSG_ITEM_ADDED_TO_BAG:
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        OnItemPlaced(b, p1, msg == UI_MSG_ITEM_ADDED_TO_BAG);
        return false;
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ITEM_EQUIP_SET_SLOT: { // the mark is the item's equip-set membership
        const auto* joined = static_cast<const UiMsgItemEquipSetSlot*>(p1);
        // The two messages carry the item differently: a changed item's id is the parameter
        // itself, while the equip-set notice points to a record. joined is therefore read only for
        // the latter; for the former it is no address.
        const uint32_t item = msg == UI_MSG_ITEM_CHANGED ? BagWordOf(p1)
                              : joined                   ? uint32_t(joined->item)
                                                         : 0;
        for (uint32_t j = 0; item && j < b->m_slotItem.size(); ++j)
            if (b->m_slotItem[j] == item)
                ConfigureCell(b, j);
        return false;
    }
    case UI_MSG_TRADE_OFFER_ADDED:
    case UI_MSG_TRADE_OFFER_REMOVED:
        MarkOffered(b, BagWordOf(p1), msg == UI_MSG_TRADE_OFFER_ADDED);
        return false;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto* change = static_cast<const PrefChangeMsg*>(p1);
        if (change && change->pref == INV_PREF_FLAG_CELL_LOOK)
            for (uint32_t j = 0; j < b->m_slotItem.size(); ++j)
                if (const uint32_t frame = CellFrame(b, j))
                    FrameInvalidateContent(frame);
        return false;
    }
    default:
        return false;
    }
}

} // namespace invbag

using namespace invbag;

void InvBagInstall(const InvBagProcs* procs) {
    s_bagProcs = procs ? procs : &s_bagDefaults;
}

const InvBagProcs& InvBagSvc() {
    return *s_bagProcs;
}

InvBagGrid InvBagMeasure(uint32_t styles, float width, uint32_t cells, uint32_t cellsBefore) {
    InvBagGrid g{};
    g.columns = MIN_COLUMNS;
    if ((styles & INV_BAG_STYLE_FIT_WIDTH) && width > 0) {
        const float fit = width / CELL_STEP_X;
        // A width of 300 gives 300 / 41 = 7.3, so 7 columns. The upper limit is applied before the
        // conversion, since a float too large for uint32_t has no defined result.
        if (fit > float(MIN_COLUMNS))
            g.columns =
                fit >= float(ITEM_INV_MAX_BAG_SLOTS) ? ITEM_INV_MAX_BAG_SLOTS : uint32_t(fit);
    }
    const bool continuous = styles & INV_BAG_STYLE_CONTINUOUS;
    // Columns of the first row that earlier bags have filled. With 7 cells before and 5 columns
    // the offset is 2 and 3 places are open; a bag of 8 puts 3 cells there and needs one row of
    // its own for the other 5, while a bag of 3 needs none.
    g.offset = continuous ? cellsBefore % g.columns : 0;
    const uint32_t continued = g.offset ? g.columns - g.offset : 0;
    const uint32_t rest = cells > continued ? cells - continued : 0;
    const uint32_t rows = (rest + g.columns - 1) / g.columns;
    g.size.x = float(g.columns) * CELL_STEP_X + PANE_PAD;
    // Two rows are 106 high as a separate pane and 100 as a continuous one. Without rows the
    // height is 1, which StackHeight in invaggregate.cpp takes as no height for a continuous pane.
    g.size.y = rows ? float(rows) * CELL_STEP_Y + (continuous ? 0.0f : PANE_PAD) : 1.0f;
    return g;
}

Coord2f InvBagCellPos(uint32_t styles, const InvBagGrid& grid, float height, uint32_t cell) {
    const bool continuous = styles & INV_BAG_STYLE_CONTINUOUS;
    const float gap = !continuous ? 4.0f : grid.offset ? 0.0f : 2.0f;
    // y is the cell's lower edge, counted upward. With an offset, the first row lies above the
    // pane's upper edge, in the last row of the pane before. At height 50, offset 2 and five
    // columns, cell 0 gets x 4 + 82 = 86 and y 50, and cell 3 gets x 4 and y 0.
    const float firstY = grid.offset ? height - gap : height - gap - CELL_H;
    const uint32_t place = cell + grid.offset;
    const uint32_t columns = grid.columns ? grid.columns : MIN_COLUMNS;
    return Coord2f{PANE_LEFT + CELL_STEP_X * float(place % columns),
                   firstY - CELL_STEP_Y * float(place / columns)};
}

void InvBagRequestMove(uint32_t itemId, uint32_t bagSlot, uint32_t cell, bool askQuantity) {
    // INV_CELL_ANY itself is allowed; INV_BAG_MSG_MOVE_HERE passes it, as it names a bag but no
    // cell.
    if (!itemId || bagSlot >= ITEM_BAG_SLOTS || cell > INV_CELL_ANY) {
        LogMsg(LOG_ERROR, "Bag controls: move of item %u to bag %u cell %u refused", itemId,
               bagSlot, cell);
        return;
    }
    const bool ask = askQuantity && GmItem().quantity(itemId) >= 2;
    InvItemMoveMsg move = {itemId, bagSlot, cell, ask ? 1u : 0u};
    FrameBroadcastMsg(UI_MSG_INV_ITEM_MOVE, &move, nullptr);
}

void InvBag::OnLayout(const FrameMsgRectChanged* r) {
    if (r)
        ArrangePane(this, FrameTestStyles(m_frame, ~0u), r->clientSize);
}

int InvBagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    InvBag* b = GmCtlFind<InvBag>(hdr);
    if (!b)
        return UiCtlProc<InvBag>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        // Drawn after the base content. Continuous panes get no art, so that the rows of different
        // bags look like one grid.
        if (u && (u->layerMask & (1u << LAYER_PANE)) && !(hdr->styles & INV_BAG_STYLE_CONTINUOUS)) {
            if (const uint32_t art = s_bagProcs->artFile(INV_ART_PANE))
                UiCtlArtGrid(b->m_frame, u->clientRect, art, PANE_ART_DIMS, UI_ART_TEX, LAYER_PANE);
        }
        return result;
    }
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
            const InvBagGrid grid =
                InvBagMeasure(hdr->styles, m->w, uint32_t(b->m_slotItem.size()), CellsBefore(b));
            if (m->result)
                *m->result = grid.size;
            return 1;
        }
        break;
    case FRAME_MSG_KEY_REMAP:
        LabelPane(b);
        return 0;
    case INV_BAG_MSG_MOVE_HERE:
        if (const auto* m = static_cast<const InvSlotMove*>(p1))
            InvBagRequestMove(m->itemId, b->m_bagSlot, INV_CELL_ANY, m->askQuantity != 0);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnCellNotify(b, static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        // The result of OnUiMsg is not needed: the pane may be destroyed, and returning at once
        // keeps its object from being used.
        if (hdr->msgId > FRAME_MSG_EX && hdr->msgId >= UI_MSG_ITEM_BAG_SLOT) {
            OnUiMsg(b, hdr->msgId, p1);
            return 0;
        }
        break;
    }
    return UiCtlProc<InvBag>(hdr, p1, p2);
}
