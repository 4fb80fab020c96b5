/*
 * Shows the player's equipment and five carried bags as one scrolling list, with a heading and a
 * group of entries per bag, and a row of buttons that show or hide bags. The buttons' ticks are
 * the record of which bags are shown; the pane asks for them by message and keeps no copy. Item
 * notices add, remove or refilter entries. The pane keeps a single selection, moves it when its
 * entry goes away, and reports it to the parent. Game data and preferences are reached through a
 * replaceable table.
 */
#include "ui/game/items/vendor/vninventory.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/root/uitip.h"

#include <cstdint>
#include <string>

namespace {
namespace vninventory {

// Order on screen and in the search for a new selection, equipment first. VN_EQUIPPED_BAG has to
// lie outside 0 to 4, because IsCarried() tells the two kinds apart by range.
constexpr uint32_t ORDER[VN_INVENTORY_BAGS] = {VN_EQUIPPED_BAG, 0, 1, 2, 3, 4};
constexpr uint32_t CARRIED_BAGS = 5;
constexpr uint32_t EQUIP_SLOTS = 9;
constexpr uint32_t ITEM_TYPE_UNLISTED = 6;
constexpr uint32_t MAX_BAG_ITEMS = ITEM_INV_MAX_BAG_SLOTS;
constexpr uint32_t BAG_NAME_FLAGS = 2;

constexpr uint32_t GOLD_STYLES = 0xc000, LIST_VIEW_STYLES = 0x20000, GOLD_LABEL_STYLES = 0x10000;
constexpr uint32_t BAG_BUTTON_STYLES = CTLBTN_STYLE_CHECKBOX;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
// Serves both registration and dispatch through IsPaneMessage(), so the two cannot drift apart.
constexpr uint32_t PANE_MESSAGES[] = {
    UI_MSG_ITEM_ADDED_TO_BAG, UI_MSG_ITEM_SLOT_STATE, UI_MSG_ITEM_REMOVED_FROM_BAG,
    UI_MSG_ITEM_UNEQUIPPED,   UI_MSG_ITEM_CHANGED,
};
constexpr uint32_t HEADING_STYLES = 0xA4000;
constexpr uint32_t FILE_BAG_ART = 116978;
constexpr float BAG_CELL = 32;
constexpr uint32_t BAG_ART_W = 256, BAG_ART_H = 128;
// 256 / 32 times 128 / 32 is 8 x 4 = 32 cells. The highest index in use is 16 + 3 = 19.
constexpr uint32_t BAG_ART_IMAGES = (BAG_ART_W / 32) * (BAG_ART_H / 32);
constexpr uint32_t BAG_TIP_PLACEMENT = 10, BAG_TIP_VALUE = 3;
constexpr uint32_t TEXT_EMPTY_BAG = 1041, TEXT_EQUIPPED = 1042, TEXT_GOLD = 1043;

// Missing item data yields type 0, which differs from ITEM_TYPE_UNLISTED, so such an item still
// gets an entry.
uint32_t DataType(uint32_t itemId) {
    const ItemData* d = ItemCliGetData(itemId);
    return d ? d->type : 0;
}
uint32_t EquippedItem(uint32_t inventoryId, uint32_t slot) {
    return ItemCliGetEquippedItem(inventoryId, slot, nullptr);
}
const VnInventoryProcs s_defaults = {
    .playerInventory = ItemCliGetPlayerInventory,
    .equippedItem = EquippedItem,
    .bagItems = ItemCliGetBagInfo,
    .bagItem = ItemCliGetBagItem,
    .itemType = DataType,
    .itemName = ItemCliGetName,
    .prefGetFlag = PrefGetFlag,
    .prefSetFlag = PrefSetFlag,
};
const VnInventoryProcs* s_procs = &s_defaults;

void* InvWord(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t InvWordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Takes the full pointer-wide word, so a value too large for 32 bits is refused before a caller
// narrows it.
bool IsCarried(uintptr_t bag) {
    return bag < CARRIED_BAGS;
}
bool IsPaneBag(uintptr_t bag) {
    return IsCarried(bag) || bag == VN_EQUIPPED_BAG;
}
// Headings use codes 0 to 5 and groups 7 to 12, so both kinds can be children of one list without
// clashing. Bag 2 has heading 3 and group 10.
uint32_t HeaderCode(uint32_t bag) {
    return bag == VN_EQUIPPED_BAG ? 0 : bag + 1;
}
uint32_t GroupCode(uint32_t bag) {
    return bag == VN_EQUIPPED_BAG ? 7 : bag + 8;
}
// A bag that is not in ORDER counts as position 0.
uint32_t OrderIndex(uint32_t bag) {
    for (uint32_t i = 0; i < VN_INVENTORY_BAGS; ++i)
        if (ORDER[i] == bag)
            return i;
    return 0;
}
// A UI notice of the item service about the local player's inventory, else null.
template <class Notice> const Notice* ForPlayer(const void* payload) {
    // The caller picks the record type by the message id, since the payload carries no type of its
    // own.
    const auto* n = static_cast<const Notice*>(payload);
    return n && n->inventory == s_procs->playerInventory() ? n : nullptr;
}

// ---- Bag buttons ----

HANDLE s_bagImages;
uint32_t s_bagButtons; // live buttons sharing the art
// Messages sent while choosing the image come back through BagButtonProc, which could call
// UpdateBagImage() again without end. The flag stops that nested call.
bool s_bagImageUpdating;

// Each base starts a run of four images, one per state from VnBagButtonImageState(). Bag 2, ticked
// and at rest, shows 8 + 2 = 10.
uint32_t BagImageBase(uint32_t bag) {
    switch (bag) {
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 12;
    case VN_EQUIPPED_BAG:
        return 16;
    default:
        return 0; // bags 0 and 4 share their art
    }
}

// Reads the state afresh from the button and sends an index only when it differs from the last
// one. Storing it plus one lets index 0 be told from a user data of 0.
void UpdateBagImage(uint32_t button) {
    if (s_bagImageUpdating || !FrameIsValid(button) || FrameIsDestroying(button))
        return;
    s_bagImageUpdating = true;
    uint32_t ticked = 0, pushed = 0;
    FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &ticked);
    FrameSendMsg(button, CTLBTN_MSG_GET_PUSHED, nullptr, &pushed);
    const uint32_t state = VnBagButtonImageState(FrameIsEnabled(button), pushed != 0, ticked != 0);
    const uint32_t index = BagImageBase(FrameGetCode(button)) + state;
    // The user data keeps the index shown, plus one.
    if (FrameGetUserData(button) != index + 1) {
        FrameSetUserData(button, index + 1);
        FrameSendMsg(button, CTLBTN_MSG_SET_IMAGE_INDEX, InvWord(index), nullptr);
    }
    s_bagImageUpdating = false;
}

// Wraps the plain button with bag art. The button's child code is its bag number, which picks the
// art and answers VN_BAG_BUTTON_MSG_GET_BAG.
int BagButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base handles creation first, so the messages below reach a finished button.
        const int r = FrameCallBaseProc(hdr, p1, p2);
        // The first live button loads the art. If that fails, later buttons do not try again until
        // the count has gone back to 0.
        if (!s_bagButtons++ && !s_bagImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_BAG_ART, path);
            s_bagImages = FrameImageListCreate(0, 0, 0, Coord2u{32, 32},
                                               Coord2u{BAG_ART_W, BAG_ART_H}, path, BAG_ART_IMAGES);
        }
        if (s_bagImages)
            FrameSendMsg(hdr->frameId, CTLBTN_MSG_SET_IMAGE_LIST, s_bagImages, nullptr);
        UpdateBagImage(hdr->frameId);
        return r;
    }
    case FRAME_MSG_DESTROY: {
        // The base goes first, so the button is done with the image list before the last one
        // closes it.
        const int r = FrameCallBaseProc(hdr, p1, p2);
        if (s_bagButtons && !--s_bagButtons)
            s_bagImages = HandleCloseSafe(s_bagImages);
        return r;
    }
    case VN_BAG_BUTTON_MSG_GET_BAG:
        if (p2)
            *static_cast<uint32_t*>(p2) = FrameGetCode(hdr->frameId);
        return 1;
    case CTLBTN_MSG_MARK_METRICS:
        if (p2) {
            auto* m = static_cast<CtlBtnMarkMetrics*>(p2);
            m->width = BAG_CELL;
            m->height = BAG_CELL;
            m->gap = 0;
        }
        return 1;
    default: {
        const int r = FrameCallBaseProc(hdr, p1, p2);
        // A message beyond the class messages may have changed the button's state, so the picture
        // is checked again afterwards.
        if (hdr->msgId > FRAME_MSG_CLASS_TERM)
            UpdateBagImage(hdr->frameId);
        return r;
    }
    }
}

// Null or empty text removes the tooltip, which covers slots without a bag, where BagName() gives
// null. The size passed is in bytes and includes the terminator: 3 characters give (3 + 1) * 2 =
// 8.
void SetBagTip(uint32_t button, const char16_t* coded) {
    if (!coded || !coded[0]) {
        FrameClearTooltip(button);
        return;
    }
    const std::u16string text(coded);
    FrameSetTooltip(button, 0, UiTipTextProc, text.c_str(),
                    uint32_t((text.size() + 1) * sizeof(char16_t)));
    FrameSetTooltipPlacement(button, BAG_TIP_PLACEMENT, BAG_TIP_VALUE, Coord2f{0, 0});
}

const char16_t* BagName(uint32_t bag) {
    const uint32_t item = s_procs->bagItem(int32_t(bag));
    return item ? s_procs->itemName(item, BAG_NAME_FLAGS, 0) : nullptr;
}

// ---- Bag selector ----

class CBagSelect : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        // Ticks set here are not the player's doing. With the flag on, OnNotify() neither writes
        // preferences nor tells the parent.
        m_setting = true;
        for (uint32_t bag : ORDER) {
            const uint32_t b =
                FrameCreate(frame, BAG_BUTTON_STYLES, bag, BagButtonProc, nullptr, nullptr);
            if (!b)
                continue;
            // Equipment has no preference: its tick starts from the frame's style, and later
            // clicks on it are not saved.
            if (bag == VN_EQUIPPED_BAG) {
                SetBagTip(b, TextEncodeId(TEXT_EQUIPPED));
                Tick(b, FrameTestStyles(frame, VN_BAG_SELECT_STYLE_EQUIPPED) != 0);
                continue;
            }
            SetBagTip(b, BagName(bag));
            const bool present = s_procs->bagItem(int32_t(bag)) != 0;
            FrameEnable(b, present);
            // An empty slot stays unticked whatever its preference says, and the preference itself
            // is left alone.
            Tick(b, present && s_procs->prefGetFlag(VnBagPref(bag)) != 0);
        }
        m_setting = false;
        FrameRegisterMsg(frame, UI_MSG_ITEM_BAG_SLOT);
        FrameRegisterMsg(frame, UI_MSG_ITEM_BAG_REMOVED);
    }

    // Takes ticks made by the player; those made through Tick() are filtered out by m_setting. The
    // parent gets the bag number as the pointer word in param1.
    void OnNotify(const FrameNotify* n) override {
        if (!n || m_setting || !IsPaneBag(n->code))
            return;
        const bool shown = n->notifyId == CTLBTN_NOTIFY_CHECKED;
        if (!shown && n->notifyId != CTLBTN_NOTIFY_UNCHECKED)
            return;
        if (IsCarried(n->code))
            s_procs->prefSetFlag(VnBagPref(n->code), shown);
        FrameNotifyParent(FrameId(),
                          shown ? VN_BAG_SELECT_NOTIFY_SHOWN : VN_BAG_SELECT_NOTIFY_HIDDEN,
                          InvWord(n->code), nullptr);
    }

    // A bag put into a slot is ticked and announced as shown even if its preference says hidden,
    // and the preference stays as it was. A removed bag is announced as hidden only if it was
    // ticked.
    void OnBagMessage(uint32_t msg, const void* payload) {
        // Both notices start {inventory, bag slot}; each is read through its own record.
        const uintptr_t* slot = nullptr;
        if (msg == UI_MSG_ITEM_BAG_SLOT) {
            if (const auto* n = ForPlayer<UiMsgItemBagSlot>(payload))
                slot = &n->bagSlot;
        } else if (const auto* n = ForPlayer<UiMsgItemBag>(payload)) {
            slot = &n->bagSlot;
        }
        if (!slot || !IsCarried(*slot))
            return;
        const uint32_t bag = uint32_t(*slot);
        const uint32_t b = FrameGetChild(FrameId(), bag);
        if (!b)
            return;
        if (msg == UI_MSG_ITEM_BAG_SLOT) {
            SetBagTip(b, BagName(bag));
            FrameEnable(b, true);
            // The tick comes before the notice, since the pane reacts by asking this selector
            // which bags are shown.
            Tick(b, true);
            FrameNotifyParent(FrameId(), VN_BAG_SELECT_NOTIFY_SHOWN, InvWord(bag), nullptr);
            return;
        }
        FrameEnable(b, false);
        if (Ticked(b)) {
            Tick(b, false);
            FrameNotifyParent(FrameId(), VN_BAG_SELECT_NOTIFY_HIDDEN, InvWord(bag), nullptr);
        }
    }

    // The buttons stand in a row of 32 x 32 cells along the upper edge.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        float x = 0;
        for (uint32_t bag : ORDER)
            if (const uint32_t b = FrameGetChild(FrameId(), bag)) {
                // The y counts upward, so the row starts one cell below the top of the client
                // area. A missing button leaves no hole, because x advances only past buttons that
                // exist.
                FrameSetRect(b, Coord2f{x, m->clientSize.y - BAG_CELL},
                             Coord2f{BAG_CELL, BAG_CELL});
                x += BAG_CELL;
            }
    }

    static bool Ticked(uint32_t button) {
        uint32_t checked = 0;
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }

  private:
    // Restores the earlier flag instead of clearing it, so a call from OnCreate() does not end the
    // silence there too soon.
    void Tick(uint32_t button, bool on) {
        const bool was = m_setting;
        m_setting = true;
        FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, InvWord(on), nullptr);
        m_setting = was;
    }

    bool m_setting = false;
};

// ---- Pane ----

class CInventoryPane : public CUiCtl {
  public:
    // The order matters: the selector comes before ShowBag(), which depends on its ticks, and the
    // groups come before AddItem(), which puts entries into them. Equipment is added before bags 0
    // to 4, so the first entry that is shown in a ticked bag becomes the selection, and the parent
    // hears of it during creation.
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        for (uint32_t msg : PANE_MESSAGES)
            FrameRegisterMsg(frame, msg);
        if (const auto* c =
                record ? static_cast<const VnPlayerInventoryCreate*>(record[0]) : nullptr)
            m_create = *c;
        else
            LogMsg(LOG_ERROR, "Vendor inventory: made without its settings; plain entries");
        // Covers both missing settings and settings that name no entry class.
        if (!m_create.itemProc)
            m_create.itemProc = VnItemProc;

        if (const uint32_t t = FrameCreate(frame, GOLD_LABEL_STYLES, VN_INVENTORY_CHILD_GOLD_LABEL,
                                           CtlTextProc, nullptr, u"TxtGold")) {
            CtlTextSetCodedText(t, TextEncodeId(TEXT_GOLD));
            CtlTextSetColor(t, &LABEL_COLOR);
        }
        FrameCreate(frame, GOLD_STYLES, VN_INVENTORY_CHILD_GOLD, GmGoldProc, nullptr, u"GoldInv");
        FrameCreate(frame, m_create.selectStyle, VN_INVENTORY_CHILD_BAG_SELECT, VnBagSelectProc,
                    nullptr, u"BagSelect");
        CtlViewContent view = {0, CtlFrameListProc, nullptr};
        if (const uint32_t listView = FrameCreate(frame, LIST_VIEW_STYLES, VN_INVENTORY_CHILD_LIST,
                                                  UiCtlViewProc, &view, u"ListItems"))
            FrameAddClass(listView, UiCtlBorderProc, 0);
        const uint32_t list = List();
        for (uint32_t bag : ORDER) {
            if (!list)
                break;
            CtlFrameListAddItem(list, HEADING_STYLES, HeaderCode(bag), UiCtlLabelProc, nullptr);
            CtlFrameListAddItem(list, 0, GroupCode(bag), CtlFrameListProc, nullptr);
        }
        for (uint32_t bag : ORDER)
            ShowBag(bag, BagShown(bag));
        const uint32_t inventory = s_procs->playerInventory();
        for (uint32_t slot = 0; slot < EQUIP_SLOTS; ++slot)
            if (const uint32_t item = s_procs->equippedItem(inventory, slot))
                AddItem(VN_EQUIPPED_BAG, item);
        uint32_t ids[MAX_BAG_ITEMS];
        for (uint32_t bag = 0; bag < CARRIED_BAGS; ++bag) {
            // A count above the array's size is cut back, or the loop would read past ids. Ids of
            // 0 are skipped.
            uint32_t count = s_procs->bagItems(int32_t(bag), ids, MAX_BAG_ITEMS);
            if (count > MAX_BAG_ITEMS)
                count = MAX_BAG_ITEMS;
            for (uint32_t i = 0; i < count; ++i)
                if (ids[i])
                    AddItem(bag, ids[i]);
        }
        FrameApplyForm(frame, u"VnPlayerInventory");
    }

    // Visibility is changed before the selection, because the search skips hidden bags. A newly
    // shown bag provides a selection if there is none, and hiding the selected item's bag moves
    // the selection elsewhere. Entry notices count only while the entry is still in its group.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == VN_INVENTORY_CHILD_BAG_SELECT) {
            const uintptr_t bag = reinterpret_cast<uintptr_t>(n->param1);
            if (!IsPaneBag(bag))
                return;
            if (n->notifyId == VN_BAG_SELECT_NOTIFY_SHOWN) {
                ShowBag(uint32_t(bag), true);
                if (!m_selItem)
                    SelectNeighbour();
            } else if (n->notifyId == VN_BAG_SELECT_NOTIFY_HIDDEN) {
                ShowBag(uint32_t(bag), false);
                if (m_selItem && m_selBag == int32_t(bag))
                    SelectNeighbour();
            }
            return;
        }
        if (n->code != VN_INVENTORY_CHILD_LIST || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
            return;
        // The list wraps the group's notification, which wraps the entry's.
        const auto* group = static_cast<const FrameNotify*>(n->param1);
        if (!group || group->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !group->param1)
            return;
        const auto* entry = static_cast<const FrameNotify*>(group->param1);
        // A heading's code belongs to no group and gives -1, so its notices stop here.
        const int32_t bag = BagOfGroup(group->code);
        if (bag < 0 || !Entry(uint32_t(bag), entry->code))
            return;
        if (entry->notifyId == VN_ITEM_NOTIFY_CLICK)
            Select(bag, entry->code);
        else if (entry->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
            FrameNotifyParent(FrameId(), VN_INVENTORY_NOTIFY_DOUBLE_CLICK, InvWord(entry->code),
                              nullptr);
    }

    // The player's equipment: what is worn shows in the equipped bag.
    void OnEquipMessage(uint32_t msg, const void* payload) {
        const uint32_t inventory = s_procs->playerInventory();
        if (msg == UI_MSG_ITEM_SLOT_STATE) {
            const auto* m = static_cast<const UiMsgItemSlotState*>(payload);
            // The id arrives in a wider word. One that does not fit 32 bits is ignored rather than
            // cut down to some other item's id.
            if (m && m->inventory == inventory && m->item && m->item <= UINT32_MAX)
                AddItem(VN_EQUIPPED_BAG, uint32_t(m->item));
            return;
        }
        const auto* m = static_cast<const UiMsgItemUnequipped*>(payload);
        if (m && m->inventory == inventory && m->item && m->item <= UINT32_MAX &&
            Entry(VN_EQUIPPED_BAG, uint32_t(m->item)))
            RemoveItem(VN_EQUIPPED_BAG, uint32_t(m->item));
    }

    // The payload differs by message: a changed item comes as the id itself in the pointer word,
    // while the others point at records. Added and removed notices count only for the player's own
    // inventory and for bags 0 to 4.
    void OnItemMessage(uint32_t msg, const void* payload) {
        if (msg == UI_MSG_ITEM_CHANGED) {
            const uint32_t item = InvWordOf(payload);
            for (uint32_t bag = 0; item && bag < CARRIED_BAGS; ++bag)
                if (Entry(bag, item))
                    Refilter(bag, item);
            return;
        }
        if (msg == UI_MSG_ITEM_SLOT_STATE || msg == UI_MSG_ITEM_UNEQUIPPED) {
            OnEquipMessage(msg, payload);
            return;
        }
        const auto* n = ForPlayer<UiMsgItemInBag>(payload);
        if (!n || !n->item || n->item > UINT32_MAX)
            return;
        const uint32_t item = uint32_t(n->item);
        switch (msg) {
        case UI_MSG_ITEM_ADDED_TO_BAG:
            if (IsCarried(n->bagSlot))
                AddItem(uint32_t(n->bagSlot), item);
            return;
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
            if (IsCarried(n->bagSlot))
                RemoveItem(uint32_t(n->bagSlot), item);
            return;
        default:
            return;
        }
    }

    // The first match in ORDER wins, so an equipped entry is found before a carried one.
    uint32_t EntryOf(uint32_t item) const {
        for (uint32_t bag : ORDER)
            if (const uint32_t e = Entry(bag, item))
                return e;
        return 0;
    }
    // Asks the entry's own group about the entry. Whether the bag is ticked is a separate
    // question, which BagShown() answers.
    bool IsShown(uint32_t item) const {
        for (uint32_t bag : ORDER)
            if (Entry(bag, item))
                return CtlFrameListIsItemShown(Group(bag), item);
        return false;
    }

  private:
    uint32_t List() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_INVENTORY_CHILD_LIST));
    }
    uint32_t Group(uint32_t bag) const {
        const uint32_t list = List();
        return list ? FrameGetChild(list, GroupCode(bag)) : 0;
    }
    // Entries use the item id as their child code. Id 0 means no item and gives 0 here, so callers
    // may pass it.
    uint32_t Entry(uint32_t bag, uint32_t item) const {
        const uint32_t group = Group(bag);
        return group && item ? FrameGetChild(group, item) : 0;
    }
    static int32_t BagOfGroup(uint32_t code) {
        for (uint32_t bag : ORDER)
            if (GroupCode(bag) == code)
                return int32_t(bag);
        return -1;
    }
    // Without a selector the answer stays at its initial 0, so the bag counts as hidden.
    bool BagShown(uint32_t bag) const {
        uint32_t shown = 0;
        if (const uint32_t sel = FrameGetChild(FrameId(), VN_INVENTORY_CHILD_BAG_SELECT))
            FrameSendMsg(sel, VN_BAG_SELECT_MSG_IS_SHOWN, InvWord(bag), &shown);
        return shown != 0;
    }
    bool EntryShown(uint32_t bag, uint32_t item) const {
        return Entry(bag, item) && CtlFrameListIsItemShown(Group(bag), item);
    }
    // The filter returns true for an item to hide; without a filter no item is hidden.
    bool Filtered(uint32_t item) const {
        return m_create.filter && m_create.filter(item, m_create.filterData);
    }

    // Switches the heading and the group as a whole and does not touch the filter state of the
    // entries inside.
    void ShowBag(uint32_t bag, bool show) {
        const uint32_t list = List();
        if (!list)
            return;
        CtlFrameListShowItem(list, HeaderCode(bag), show);
        CtlFrameListShowItem(list, GroupCode(bag), show);
        if (show)
            UpdateHeader(bag);
    }

    // A bag whose entries are all filtered out has no first shown entry, so it reads as empty too,
    // with its name placed inside the empty text. A slot without a bag keeps the heading it had.
    void UpdateHeader(uint32_t bag) {
        const uint32_t list = List();
        const uint32_t header = list ? FrameGetChild(list, HeaderCode(bag)) : 0;
        if (!header)
            return;
        const char16_t* name;
        if (bag == VN_EQUIPPED_BAG) {
            name = TextEncodeId(TEXT_EQUIPPED);
        } else {
            const uint32_t bagItem = s_procs->bagItem(int32_t(bag));
            name = bagItem ? s_procs->itemName(bagItem, BAG_NAME_FLAGS, 0) : nullptr;
            if (!name)
                return;
        }
        uint32_t first = 0;
        if (const uint32_t group = Group(bag))
            CtlFrameListGetRelatedShownItem(group, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
        CtlTextSetCodedText(header,
                            first ? name : TextEncode(TEXT_EMPTY_BAG, TEXT_PARAM_CODED1, name, 0));
    }

    // Adding an item that is already listed rebuilds its entry. If it was selected, the selection
    // is dropped before the old frame goes and can be taken up again by the new entry, so the
    // parent may hear of both changes.
    void AddItem(uint32_t bag, uint32_t item) {
        const uint32_t group = Group(bag);
        if (!group || s_procs->itemType(item) == ITEM_TYPE_UNLISTED)
            return;
        if (Entry(bag, item)) {
            if (m_selItem == item && m_selBag == int32_t(bag))
                SelectNone();
            FrameSendMsg(group, CTL_FRAMELIST_MSG_REMOVE_ITEM, InvWord(item), nullptr);
        }
        // Passed by address and gone when this function returns, so the entry's proc has to read
        // the id while it is being created.
        uint32_t id = item;
        if (!CtlFrameListAddItem(group, 0, item, m_create.itemProc, &id))
            return;
        // Hidden before the heading is updated, which looks for shown entries, and before the
        // entry could be selected.
        if (Filtered(item))
            CtlFrameListShowItem(group, item, false);
        UpdateHeader(bag);
        if (!m_selItem && BagShown(bag) && EntryShown(bag, item))
            Select(int32_t(bag), item);
        FrameNotifyParent(FrameId(), VN_INVENTORY_NOTIFY_ADDED, InvWord(item), nullptr);
    }

    void RemoveItem(uint32_t bag, uint32_t item) {
        if (!Entry(bag, item))
            return;
        // The selection moves while the entry still exists, because Related() looks for neighbours
        // from it and gives 0 once it has left the group.
        if (m_selItem == item && m_selBag == int32_t(bag))
            SelectNeighbour();
        // The neighbour pass may find nothing but the item itself.
        if (m_selItem == item && m_selBag == int32_t(bag))
            SelectNone();
        FrameSendMsg(Group(bag), CTL_FRAMELIST_MSG_REMOVE_ITEM, InvWord(item), nullptr);
        UpdateHeader(bag);
    }

    // Does nothing if the entry already has the wanted state. Otherwise a selected entry passes
    // the selection on before it is hidden, and the heading comes last because the group may have
    // become empty or stopped being so.
    void Refilter(uint32_t bag, uint32_t item) {
        const bool hide = Filtered(item);
        if (hide == !CtlFrameListIsItemShown(Group(bag), item))
            return;
        if (hide && m_selItem == item && m_selBag == int32_t(bag)) {
            SelectNeighbour();
            if (m_selItem == item)
                SelectNone();
        }
        CtlFrameListShowItem(Group(bag), item, !hide);
        UpdateHeader(bag);
    }

    // The fields change before the new entry and the parent are told, so a query made from there
    // sees the new selection. The parent gets a pointer to m_selItem, whose value follows later
    // selections; SelectNone() sends null instead.
    void Select(int32_t bag, uint32_t item) {
        if (m_selItem == item && m_selBag == bag)
            return;
        if (const uint32_t old = m_selItem ? Entry(uint32_t(m_selBag), m_selItem) : 0)
            FrameSendMsg(old, VN_ITEM_MSG_UNSELECTED, nullptr, nullptr);
        m_selBag = bag;
        m_selItem = item;
        if (const uint32_t e = Entry(uint32_t(bag), item))
            FrameSendMsg(e, VN_ITEM_MSG_SELECTED, nullptr, nullptr);
        FrameNotifyParent(FrameId(), VN_INVENTORY_NOTIFY_SELECTION, &m_selItem, nullptr);
    }

    void SelectNone() {
        if (const uint32_t old = m_selItem ? Entry(uint32_t(m_selBag), m_selItem) : 0)
            FrameSendMsg(old, VN_ITEM_MSG_UNSELECTED, nullptr, nullptr);
        m_selBag = -1;
        m_selItem = 0;
        FrameNotifyParent(FrameId(), VN_INVENTORY_NOTIFY_SELECTION, nullptr, nullptr);
    }

    // The shown entry next to (forward) or before the selected one in its group, or the first
    // or last shown entry of a group; 0 when none.
    uint32_t Related(uint32_t bag, uint32_t relation, uint32_t sibling) const {
        const uint32_t group = Group(bag);
        if (!group || (sibling && !FrameGetChild(group, sibling)))
            return 0;
        uint32_t code = 0, frame = 0;
        CtlFrameListGetRelatedShownItem(group, relation, sibling, &frame, &code);
        return frame ? code : 0;
    }

    // Searches forward first: the next shown entry in the selected item's bag, then the first
    // shown entry of each later ticked bag. Failing that, it searches backward. With no selection
    // it starts at the first bag and changes nothing if none turns up; otherwise a fruitless
    // search ends in SelectNone().
    void SelectNeighbour() {
        const bool had = m_selItem != 0;
        const uint32_t start = had ? OrderIndex(uint32_t(m_selBag)) : 0;
        for (uint32_t i = start; i < VN_INVENTORY_BAGS; ++i) {
            const uint32_t bag = ORDER[i];
            if (!BagShown(bag))
                continue;
            const uint32_t found = had && i == start
                                       ? Related(bag, CTL_FRAMELIST_REL_NEXT, m_selItem)
                                       : Related(bag, CTL_FRAMELIST_REL_FIRST, 0);
            if (found) {
                Select(int32_t(bag), found);
                return;
            }
        }
        if (!had)
            return;
        for (uint32_t k = 0; k < VN_INVENTORY_BAGS; ++k) {
            // Adding VN_INVENTORY_BAGS keeps the unsigned difference from falling below 0. From
            // position 2 of 6 the walk visits 2, 1, 0, 5, 4, 3. The last three already gave
            // nothing in the forward pass, so they cannot change the result.
            const uint32_t bag = ORDER[(start + VN_INVENTORY_BAGS - k) % VN_INVENTORY_BAGS];
            if (!BagShown(bag))
                continue;
            const uint32_t found = k == 0 ? Related(bag, CTL_FRAMELIST_REL_PREV, m_selItem)
                                          : Related(bag, CTL_FRAMELIST_REL_LAST, 0);
            if (found) {
                Select(int32_t(bag), found);
                return;
            }
        }
        SelectNone();
    }

    VnPlayerInventoryCreate m_create = {};
    // Here -1 goes with 0 in m_selItem and means no selection. Select() and SelectNone() change
    // both fields together.
    int32_t m_selBag = -1;
    uint32_t m_selItem = 0;
};

bool IsPaneMessage(uint32_t msg) {
    for (uint32_t m : PANE_MESSAGES)
        if (m == msg)
            return true;
    return false;
}

} // namespace vninventory
} // namespace

// Disabled wins over the other states and shares image 1 with an unticked button being pushed. An
// enabled button gives 0 at rest, 2 when ticked and 3 when pushed while ticked.
uint32_t VnBagButtonImageState(bool enabled, bool pushed, bool ticked) {
    if (!enabled)
        return 1;
    return pushed ? (ticked ? 3 : 1) : (ticked ? 2 : 0);
}

// Uses a table because the last value does not continue the run of the first four. A bag outside 0
// to 4 gives PREF_FLAGS.
uint32_t VnBagPref(uint32_t bag) {
    static constexpr uint32_t s_prefs[vninventory::CARRIED_BAGS] = {61, 62, 63, 64, 79};
    return bag < vninventory::CARRIED_BAGS ? s_prefs[bag] : PREF_FLAGS;
}

// Walks from the view to its clip frame and on to the child with code 0. A missing frame on the
// way gives 0, so callers can test the end result alone.
uint32_t VnViewContent(uint32_t viewFrame) {
    const uint32_t clip = viewFrame ? FrameGetChild(viewFrame, CTL_VIEW_CODE_CLIP) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}

// Keeps the pointer without copying the table, which therefore has to stay alive while installed.
// Null brings back the built-in one.
void VnInventoryInstall(const VnInventoryProcs* procs) {
    vninventory::s_procs = procs ? procs : &vninventory::s_defaults;
}

// Creation goes straight to UiCtlProc, since the code below needs an existing instance. The two
// queries take the item id in p1 and write their answer to p2; a null p2 returns 0.
int VnPlayerInventoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vninventory;
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* pane = static_cast<CInventoryPane*>(CUiCtl::GetInstance(hdr));
        if (IsPaneMessage(hdr->msgId)) {
            pane->OnItemMessage(hdr->msgId, p1);
            return 0;
        }
        if (hdr->msgId == VN_INVENTORY_MSG_GET_ENTRY || hdr->msgId == VN_INVENTORY_MSG_IS_SHOWN) {
            if (!p2)
                return 0;
            const uint32_t item = InvWordOf(p1);
            *static_cast<uint32_t*>(p2) = hdr->msgId == VN_INVENTORY_MSG_GET_ENTRY
                                              ? pane->EntryOf(item)
                                              : uint32_t(pane->IsShown(item));
            return 1;
        }
    }
    return UiCtlProc<CInventoryPane>(hdr, p1, p2);
}

// The instance is used only after creation, as in the pane's proc. A bag number the pane does not
// know, or one without a button, is reported as not shown, and the query returns 1 even when there
// is no p2 to fill.
int VnBagSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vninventory;
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* sel = static_cast<CBagSelect*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId == UI_MSG_ITEM_BAG_SLOT || hdr->msgId == UI_MSG_ITEM_BAG_REMOVED) {
            sel->OnBagMessage(hdr->msgId, p1);
            return 0;
        }
        if (hdr->msgId == VN_BAG_SELECT_MSG_IS_SHOWN) {
            const uintptr_t bag = reinterpret_cast<uintptr_t>(p1);
            const uint32_t b = IsPaneBag(bag) ? FrameGetChild(hdr->frameId, uint32_t(bag)) : 0;
            if (p2)
                *static_cast<uint32_t*>(p2) = b && CBagSelect::Ticked(b);
            return 1;
        }
    }
    return UiCtlProc<CBagSelect>(hdr, p1, p2);
}
