/*
 * Fills a scrolling list with the base items or upgrades that match a filter, and keeps at most
 * one entry selected. An entry's key is its index in the item or unlock table; 0 stands for the
 * worn item or for no upgrade, and -1 for no selection. The list is created empty, and ListFill
 * builds its entries when a filter arrives. Entries notify the list of clicks and decoded texts
 * and ask it for the agent, while the list sends messages down to select or refresh them. Once
 * enough entries report their texts decoded, a short timer scrolls the selected entry to the top.
 */
#include "ui/game/items/pvpitem/pvpitemlist.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/pvpitem/pvpitemint.h"
#include "ui/root/uiart.h"

#include <algorithm>
#include <cmath>

namespace pvpitemlist {

constexpr uint32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t NAME_STYLES = 0x20300, DESCRIPTION_STYLES = 0x40300;
constexpr uint32_t IMAGE_STYLE = 2, IMAGE_STYLE_LOCKED = 0x202;
constexpr uint32_t UNLOCK_HIDDEN = 0x1;
constexpr uint32_t EQUIPPED_NAME_FLAGS = 256;
constexpr uint32_t DECODED_NAME = 1, DECODED_DESCRIPTION = 2;
// The decode ids double as bit numbers, so the full set is (1 << 1) | (1 << 2) = 6.
constexpr uint32_t DECODED_BOTH = (1u << DECODED_NAME) | (1u << DECODED_DESCRIPTION);
constexpr uint32_t SCROLL_TIMER = 0;
constexpr float SCROLL_DELAY = 0.25f;
constexpr unsigned SELECTION_LAYER = 0;
constexpr uint32_t SELECTION_CONTENT_MASK = 1;
constexpr Coord2f IMAGE_UPGRADE = {26, 32}, IMAGE_BASE = {52, 64};

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
float HalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}

// ---- Entries ----

struct Entry : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnMouseOver(bool) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // The last result of EntryBelow. EntryTexts picks the description colour from it, and
    // EntryRefresh compares against it to see whether the texts need redoing.
    bool below = false;
    uint32_t frame = 0;
    int32_t key = -1;
    // Non-zero only on the base list's key 0 entry, because ListFill passes 0 for the others. The
    // removal messages rely on this to pass over table entries.
    uint32_t itemId = 0;
    // Bits of the texts decoded since EntryTexts last ran, which sets it back to 0.
    uint32_t decoded = 0;
    uint32_t selected = 0;
    uint32_t slot = PVP_EQUIP_SLOT_NONE;
    uint32_t mode = 0;
    // The agent at creation. EntryAgent falls back on it when the parent gives no answer.
    uint32_t agent = 0;

  protected:
    // Protected, so an entry cannot be deleted through an Entry pointer; the complete object is a
    // ModeEntry.
    ~Entry() = default;
};

// One class per mode (0 base items, 1 upgrades): the mode is known before the entry is built.
template <uint32_t M> struct ModeEntry final : Entry {
    // OnCreate reads the mode to choose the image kind and the messages to register, so it has to
    // be set in the constructor.
    ModeEntry() { mode = M; }
};

// Only upgrades can be locked here. Base items and the key 0 entry never are, whatever the account
// has unlocked.
bool EntryLocked(const Entry& e) {
    return e.mode == 1 && e.key > 0 && PvpUnlockIsLocked(uint32_t(e.key));
}

// Asks the list, whose ListOnEntry writes its own agent through the pointer. The variable starts
// as the entry's agent, so an unanswered question still gives a usable value.
uint32_t EntryAgent(const Entry& e) {
    uint32_t agent = e.agent;
    FrameNotifyParent(e.frame, PVP_ENTRY_NOTIFY_GET_AGENT, nullptr, &agent);
    return agent;
}

// Whether the agent falls short of the base item's attribute requirement.
bool EntryBelow(const Entry& e, uint32_t agent) {
    // Key 0 and upgrades have no requirement to check, and the upper bound keeps the index inside
    // the range the item service accepts.
    if (e.mode != 0 || e.key <= 0 || uint32_t(e.key) >= ITEM_PVP_ITEM_COUNT)
        return false;
    uint32_t attribute = 0, level = 0;
    if (!PvpItem().itemLimits(uint32_t(e.key), &attribute, &level))
        return false;
    // Meeting the level exactly is enough: with a requirement of 9, an agent at 8 falls short and
    // one at 9 does not.
    return PvpItem().attribLevel(agent, attribute) < level;
}

// A null text is shown as an empty one, so a label never keeps the words of an earlier item.
void EntrySetText(uint32_t child, const char16_t* coded, uint32_t color) {
    if (!child)
        return;
    CtlTextSetCodedText(child, coded ? coded : u"");
    CtlTextSetColor(child, &color);
}

// Picks the text source by mode and key, fills both labels and starts decoding again. A failed
// lookup leaves both texts null, which blanks the labels and starts no decode.
void EntryTexts(Entry* e) {
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    if (e->mode == 1 && e->key > 0) {
        uintptr_t value = 0;
        if (PvpItem().unlockText(uint32_t(e->key), 0, &name, &value))
            description = reinterpret_cast<const char16_t*>(value);
        else
            name = nullptr;
    } else if (e->key > 0) {
        if (!PvpItem().itemText(uint32_t(e->key), 0, &name, &description))
            name = description = nullptr;
    } else if (e->mode == 1 || !e->itemId) {
        // This case has a name but no description, so such an entry never reaches DECODED_BOTH and
        // never reports itself decoded.
        name = TextEncodeId(PVP_LIST_TEXT_NONE);
    } else if (!PvpItem().equippedText(e->itemId, EQUIPPED_NAME_FLAGS, 0, &name, &description)) {
        name = description = nullptr;
    }
    const bool locked = EntryLocked(*e);
    const uint32_t nameColor = locked ? PVP_ENTRY_COLOR_NAME_LOCKED : PVP_ENTRY_COLOR_NAME;
    const uint32_t textColor = locked     ? PVP_ENTRY_COLOR_TEXT_LOCKED
                               : e->below ? PVP_ENTRY_COLOR_TEXT_BELOW
                                          : PVP_ENTRY_COLOR_TEXT;
    EntrySetText(FrameGetChild(e->frame, PVP_ENTRY_CHILD_NAME), name, nameColor);
    EntrySetText(FrameGetChild(e->frame, PVP_ENTRY_CHILD_DESCRIPTION), description, textColor);
    // Cleared before the new decodes are asked for; otherwise bits from the previous texts could
    // complete the set too early.
    e->decoded = 0;
    if (name)
        FrameTextDecode(e->frame, name, DECODED_NAME);
    if (description)
        FrameTextDecode(e->frame, description, DECODED_DESCRIPTION);
    // The enabled state follows the lock, so running this again after an unlock makes the entry
    // usable.
    FrameEnable(e->frame, !locked);
}

void EntryImageStyle(const Entry& e) {
    if (const uint32_t image = FrameGetChild(e.frame, PVP_ENTRY_CHILD_IMAGE))
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE,
                     W(EntryLocked(e) ? IMAGE_STYLE_LOCKED : IMAGE_STYLE), nullptr);
}

void EntrySetImageItem(const Entry& e, uint32_t itemId) {
    if (const uint32_t image = FrameGetChild(e.frame, PVP_ENTRY_CHILD_IMAGE)) {
        GmCtlItemImageItem item = {0, itemId, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_ITEM, &item, nullptr);
    }
}

// The requirement is checked first because EntryTexts takes its colour from the result. The
// image's item is not touched here; a caller that changes the item sets it with EntrySetImageItem.
void EntryUpdate(Entry* e) {
    e->below = EntryBelow(*e, e->agent);
    EntryTexts(e);
    EntryImageStyle(*e);
}

void Entry::OnCreate(void* const* record) {
    Entry* e = this;
    e->frame = FrameId();
    const auto* c = record ? static_cast<const PvpItemListEntryCreate*>(record[0]) : nullptr;
    ASSERTMSG(c, "createParam");
    e->agent = c->agent;
    e->key = c->key;
    e->itemId = c->itemId;
    e->slot = c->slot;
    // Key 0 on the base list shows a real item by its id. Other entries show a table record by its
    // index, from the item or the unlock table according to mode.
    const bool item = mode == 0 && e->key == 0;
    GmCtlItemImageCreate image = {IMAGE_STYLE, 0, item ? e->itemId : uint32_t(e->key),
                                  item        ? GM_CTL_ITEM_TYPE_ITEM
                                  : mode == 0 ? GM_CTL_ITEM_TYPE_PVP_ITEM
                                              : GM_CTL_ITEM_TYPE_PVP_UNLOCK};
    if (const uint32_t i =
            FrameCreate(e->frame, 0, PVP_ENTRY_CHILD_IMAGE, GmCtlItemImageProc, &image, nullptr))
        FrameSetMouseFlags(i, 0, ~0u);
    FrameCreate(e->frame, NAME_STYLES, PVP_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    FrameCreate(e->frame, DESCRIPTION_STYLES, PVP_ENTRY_CHILD_DESCRIPTION, CtlTextProc, nullptr,
                nullptr);
    FrameRegisterMsg(e->frame, UI_MSG_ACCOUNT_UNLOCK_ADDED);
    // Only the base list has an entry that follows worn equipment, so upgrades do not register for
    // the item messages.
    if (mode == 0) {
        FrameRegisterMsg(e->frame, UI_MSG_ITEM_SLOT_STATE);
        FrameRegisterMsg(e->frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameRegisterMsg(e->frame, UI_MSG_ITEM_UNEQUIPPED);
    }
    // Comes after the children are created, since the texts and the image style are sent to them
    // by child code.
    EntryUpdate(e);
}

// Redoes the texts only when the requirement result flips, which avoids decoding them again for
// each attribute change. The image style is sent every time.
void EntryRefresh(Entry* e) {
    const bool below = EntryBelow(*e, EntryAgent(*e));
    if (below != e->below) {
        e->below = below;
        EntryTexts(e);
    }
    EntryImageStyle(*e);
}

// The entry does not select itself: it reports its key, and the list answers a single click with
// PVP_ENTRY_MSG_SET_SELECTED. The key is widened as a signed value so that a negative one survives
// the trip through a pointer.
void EntryClick(const Entry& e, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    GmItem().playSound(PVP_LIST_CLICK_SOUND);
    FrameNotifyParent(e.frame,
                      (m->doubleClick & 1) ? PVP_ENTRY_NOTIFY_DOUBLE_CLICK : PVP_ENTRY_NOTIFY_CLICK,
                      W(uintptr_t(intptr_t(e.key))), nullptr);
}

// Keeps the key 0 entry in step with what is worn. Changes in another inventory or slot are
// ignored, and so is every change while the agent is unknown.
void EntryOnSlotState(Entry* e, const UiMsgItemSlotState* m) {
    if (!m || e->key != 0)
        return;
    const uint32_t agent = EntryAgent(*e);
    if (!agent || uint32_t(m->inventory) != GmAgentGetInventory(agent) ||
        uint32_t(m->slot) != e->slot)
        return;
    e->itemId = uint32_t(m->item);
    EntrySetImageItem(*e, e->itemId);
    EntryUpdate(e);
}

Coord2f EntryImageSize(const Entry& e) {
    return e.mode == 1 ? IMAGE_UPGRADE : IMAGE_BASE;
}

// Image at the left, a quarter line above and below it, half a line before the texts.
void EntryArrange(const Entry& e, Coord2f size) {
    // Y grows upwards, so placing starts at size.y and works down. For a base entry 300 wide and
    // 72 high with a text height of 16, half is 8 and quarter 4: the image sits at y = 4 and the
    // texts start at x = 60, 240 wide. A 16 high name then goes to y = 52, and a 32 high
    // description below it to y = 20.
    const float half = HalfLine(e.frame), quarter = half / 2;
    const Coord2f image = EntryImageSize(e);
    if (const uint32_t i = FrameGetChild(e.frame, PVP_ENTRY_CHILD_IMAGE))
        FrameSetRect(i, Coord2f{0, size.y - quarter - image.y}, image);
    const float left = image.x + half, width = std::max(0.0f, size.x - left);
    float top = size.y - quarter;
    for (uint32_t code : {PVP_ENTRY_CHILD_NAME, PVP_ENTRY_CHILD_DESCRIPTION}) {
        const uint32_t text = FrameGetChild(e.frame, code);
        if (!text)
            continue;
        const float h = FrameMeasure(text, Coord2f{width, 0}).y;
        FrameSetRect(text, Coord2f{left, top - h}, Coord2f{width, h});
        top -= h;
    }
}

// Has to use the same text width as EntryArrange, or the wrapped texts would not fit the height
// given here. With a text height of 16 and texts of 16 and 32, a base entry is max(64, 48) + 8 =
// 72 high; the extra half line is the two quarter lines around the content.
Coord2f EntryMeasure(const Entry& e, float width) {
    const float half = HalfLine(e.frame);
    const Coord2f image = EntryImageSize(e);
    const float textWidth = std::max(0.0f, width - image.x - half);
    float texts = 0;
    for (uint32_t code : {PVP_ENTRY_CHILD_NAME, PVP_ENTRY_CHILD_DESCRIPTION})
        if (const uint32_t text = FrameGetChild(e.frame, code))
            texts += FrameMeasure(text, Coord2f{textWidth, 0}).y;
    return Coord2f{width, std::max(image.y, texts) + half};
}

// The selection frame is drawn differently under the mouse, so entering and leaving both need a
// redraw.
void Entry::OnMouseOver(bool) {
    FrameInvalidateContent(frame);
}

void Entry::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        EntryArrange(*this, m->clientSize);
}

// Handles messages for an entry that already exists. Until GmCtlFind finds one, everything goes to
// UiCtlProc with the concrete ModeEntry type, and so do the messages the switch does not take.
template <uint32_t M> int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Entry* e = GmCtlFind<Entry>(hdr);
    if (!e)
        return UiCtlProc<ModeEntry<M>>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT:
        if (const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
            u && (u->layerMask & SELECTION_CONTENT_MASK))
            UiArtSetSelectionFrame(e->frame, u->clientRect, SELECTION_LAYER, e->selected != 0,
                                   FrameIsMouseOver(e->frame), nullptr);
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
        EntryClick(*e, static_cast<const FrameMsgMouse*>(p1));
        return 1;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = EntryMeasure(*e, m->w);
        return 1;
    case FRAME_MSG_TEXT_DECODED:
        if (const auto* d = static_cast<const FrameMsgTextDecoded*>(p1);
            d && (d->value == DECODED_NAME || d->value == DECODED_DESCRIPTION)) {
            const uint32_t before = e->decoded;
            e->decoded |= 1u << d->value;
            // Notifies only on the step from incomplete to complete, so a repeated decode message
            // is not counted twice by the list.
            if (before != DECODED_BOTH && e->decoded == DECODED_BOTH)
                FrameNotifyParent(e->frame, PVP_ENTRY_NOTIFY_DECODED, nullptr, nullptr);
        }
        return 0;
    case PVP_ENTRY_MSG_GET_KEY:
        // Gives two answers: the key is the return value and, when p2 is set, the agent is written
        // there. SortMeets uses the second one.
        if (p2)
            *static_cast<uint32_t*>(p2) = EntryAgent(*e);
        return e->key;
    case PVP_ENTRY_MSG_SET_SELECTED:
        // A locked entry refuses the message and returns 0; otherwise the new state is stored and
        // only the selection layer is redrawn.
        if (EntryLocked(*e))
            return 0;
        e->selected = Word(p1);
        FrameInvalidateContentLayers(e->frame, SELECTION_CONTENT_MASK);
        return 1;
    case PVP_ENTRY_MSG_REFRESH:
        EntryRefresh(e);
        return 0;
    // The lock decides the colours, the image style and the enabled state, so all of them are
    // worked out again.
    case UI_MSG_ACCOUNT_UNLOCK_ADDED:
        EntryUpdate(e);
        return 0;
    case UI_MSG_ITEM_SLOT_STATE:
        EntryOnSlotState(e, static_cast<const UiMsgItemSlotState*>(p1));
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        // Only the image is emptied. The item id and the texts stay until a slot state message
        // brings the new content.
        if (const auto* n = static_cast<const UiMsgItemInBag*>(p1);
            n && e->itemId && uint32_t(n->item) == e->itemId)
            EntrySetImageItem(*e, 0);
        return 0;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (const auto* m = static_cast<const UiMsgItemUnequipped*>(p1);
            m && e->itemId && uint32_t(m->item) == e->itemId)
            EntrySetImageItem(*e, 0);
        return 0;
    default:
        break;
    }
    return UiCtlProc<ModeEntry<M>>(hdr, p1, p2);
}

// ---- The list ----

struct List final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t agent = 0;
    uint32_t page = PVP_PAGE_NONE;
    uint32_t mask = 0;
    uint32_t frame = 0;
    uint32_t itemType = PVP_ITEM_TYPE_ANY;
    // How many decoded reports to wait for before scrolling to the selection; 0 means that no
    // scroll is pending.
    uint32_t expected = 0;
    uint32_t profession = PVP_PROFESSION_NONE;
    // Reports received since the last fill. An entry whose texts are redone can report again, so
    // this may pass the number of entries.
    uint32_t decoded = 0;
    int32_t selected = -1;
    uint32_t upgradeMode = 0;
    // Until the first filter arrives there is no slot, and ListSpecialVisibility does nothing in
    // that state.
    uint32_t slot = PVP_EQUIP_SLOT_NONE;
};

// The frame list is the page inside the view, not a direct child of this control. The result is 0
// when either is absent, which callers have to check.
uint32_t ListEntries(const List& l) {
    const uint32_t view = FrameGetChild(l.frame, PVP_LIST_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Works because ListAdd uses the key as the item's code. The sign test keeps -1 from turning into
// a huge code.
uint32_t ListEntry(const List& l, int32_t key) {
    const uint32_t list = ListEntries(l);
    return list && key >= 0 ? CtlFrameListGetItemFrameId(list, uint32_t(key)) : 0;
}

int32_t EntryKey(uint32_t entry) {
    return FrameSendMsg(entry, PVP_ENTRY_MSG_GET_KEY, nullptr, nullptr);
}

// Selects the first shown entry in list order; -1 when none is shown.
int32_t ListTakeFirstShown(const List& l) {
    // Marks the entry but does not store the key, so the caller has to put the returned value in
    // selected.
    uint32_t first = 0, code = 0;
    if (const uint32_t list = ListEntries(l))
        CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
    if (!first)
        return -1;
    FrameSendMsg(first, PVP_ENTRY_MSG_SET_SELECTED, W(1), nullptr);
    return int32_t(code);
}

void ListNotifySelected(const List& l) {
    FrameNotifyParent(l.frame, PVP_LIST_NOTIFY_SELECTED, W(uintptr_t(intptr_t(l.selected))),
                      nullptr);
}

// Moves the mark from the old entry to the new one. Asking for the current key does nothing and
// sends no notification; -1 only clears the mark. If the asked key is hidden or absent, selected
// may end up as a different key, or as -1 when nothing is shown.
void ListSelect(List* l, int32_t key, bool notify) {
    if (key == l->selected)
        return;
    if (const uint32_t old = ListEntry(*l, l->selected))
        FrameSendMsg(old, PVP_ENTRY_MSG_SET_SELECTED, W(0), nullptr);
    if (key != -1) {
        const uint32_t entry = ListEntry(*l, key);
        if (!entry || !FrameIsShown(entry)) {
            // The asked key is gone: the first shown entry stands in, and the parent hears.
            key = ListTakeFirstShown(*l);
            notify = true;
        } else {
            FrameSendMsg(entry, PVP_ENTRY_MSG_SET_SELECTED, W(1), nullptr);
        }
    }
    l->selected = key;
    if (notify)
        ListNotifySelected(*l);
}

bool ListArmourPage(const List& l) {
    return l.page >= PVP_WEAPON_PAGES;
}

uint32_t ListInventory(const List& l) {
    return l.agent ? GmAgentGetInventory(l.agent) : 0;
}

uint32_t ListEquipped(const List& l) {
    const uint32_t inventory = ListInventory(l);
    return inventory && l.slot < ITEM_EQUIP_SLOTS ? PvpItem().equippedItem(inventory, l.slot) : 0;
}

// Decides whether the worn item is offered as key 0. It is when the item has both flag bits, or
// when an agent other than the controlled one is on an armour page. If the entry is hidden while
// selected, the selection moves to the first shown entry and the parent is told.
void ListSpecialVisibility(List* l) {
    const uint32_t list = ListEntries(*l);
    if (l->slot == PVP_EQUIP_SLOT_NONE || !list || !CtlFrameListGetItemFrameId(list, 0))
        return;
    const uint32_t item = ListEquipped(*l);
    const bool show = item && (PvpItemKeepsCurrent(item) ||
                               (l->agent != GmItem().controlledAgent() && ListArmourPage(*l)));
    CtlFrameListShowItem(list, 0, show);
    if (!show && l->selected == 0) {
        if (const uint32_t old = CtlFrameListGetItemFrameId(list, 0))
            FrameSendMsg(old, PVP_ENTRY_MSG_SET_SELECTED, W(0), nullptr);
        l->selected = ListTakeFirstShown(*l);
        ListNotifySelected(*l);
    }
}

// The key is also the item code in the frame list, so it must be unique there. The agent and slot
// are copied from the list and have to be set before entries are added.
void ListAdd(const List& l, uint32_t list, int32_t key, uint32_t itemId) {
    PvpItemListEntryCreate c = {l.agent, key, itemId, l.slot};
    CtlFrameListAddItem(list, 0, uint32_t(key),
                        l.upgradeMode ? PvpItemListUpgradeEntryProc : PvpItemListBaseEntryProc, &c);
}

// Takes a record that has a file, shares a flag with the mask, is for this profession or for none
// in particular, and belongs to both the slot and the page.
bool ListTakesItem(const List& l, uint32_t index) {
    const ConstItemPvpItem* r = PvpItem().item(index);
    if (!r || !r->file || !(r->flags & l.mask))
        return false;
    if (r->profession != PVP_PROFESSION_NONE && r->profession != l.profession)
        return false;
    return GmItem().typeEquipSlot(r->itemType) == l.slot && PvpPageHasItemType(l.page, r->itemType);
}

// Unlike base items, upgrades are not matched by slot or page but by the base item type they have
// to fit. Locked ones are still taken; they appear disabled.
bool ListTakesUpgrade(const List& l, uint32_t index) {
    const ConstItemPvpUnlock* r = PvpItem().unlock(index);
    if (!r || !r->file || (r->listing & UNLOCK_HIDDEN) || !(r->flags & l.mask))
        return false;
    if (r->profession != PVP_PROFESSION_NONE && r->profession != l.profession)
        return false;
    return PvpUpgradeFitsType(l.itemType, r->itemType);
}

uint32_t ListCount(uint32_t list) {
    uint32_t count = 0;
    for (uint32_t item = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); item;
         item = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, item))
        ++count;
    return count;
}

void ListHeader(const List& l) {
    const uint32_t header = FrameGetChild(l.frame, PVP_LIST_CHILD_HEADER);
    if (!header)
        return;
    if (!l.upgradeMode) {
        CtlTextSetCodedText(header, TextEncodeId(PVP_LIST_TEXT_BASE_ITEMS));
        FrameShow(header, true);
        return;
    }
    // The type's name is nested as a coded parameter inside the header text. A type without a name
    // hides the header, and ListArrange then gives its room to the view.
    const uint32_t typeText = PvpItem().typeTextId(l.itemType, l.mask);
    if (typeText == GM_TEXT_NONE) {
        FrameShow(header, false);
        return;
    }
    CtlTextSetCodedText(header, TextEncode(PVP_LIST_TEXT_UPGRADE_HEADER, TEXT_PARAM_CODED1,
                                           TextEncodeId(typeText), 0));
    FrameShow(header, true);
}

// Rebuilds the whole list for a new filter. A filter with bad values is logged and leaves the
// present content alone.
void ListFill(List* l, const PvpItemListFilter& f) {
    // Slots and professions come from item types and hero records: out of range is bad data.
    if (f.slot >= ITEM_EQUIP_SLOTS || f.profession >= CHAR_PROFESSIONS || f.page > PVP_PAGE_NONE) {
        LogMsg(LOG_ERROR, "PvP item list: filter slot %u, profession %u, page %u out of range",
               f.slot, f.profession, f.page);
        return;
    }
    // An unchanged filter keeps the entries and the selection. The item type counts only for
    // upgrades, because ListTakesItem does not read it.
    if (f.slot == l->slot && f.profession == l->profession && f.agent == l->agent &&
        (!l->upgradeMode || f.itemType == l->itemType))
        return;
    l->agent = f.agent;
    l->page = f.page;
    l->itemType = f.itemType;
    l->profession = f.profession;
    l->slot = f.slot;
    ListHeader(*l);
    // While expected is 0, reports that arrive during the fill are counted but cannot start the
    // timer on a half-built list.
    l->expected = 0;
    l->decoded = 0;
    // Done while the old entries still exist, and without a notification. It also keeps an old key
    // from carrying over to the new entries.
    ListSelect(l, -1, false);
    const uint32_t list = ListEntries(*l);
    if (!list)
        return;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!l->upgradeMode) {
        // Key 0 has to be added before its visibility is set, since ListSpecialVisibility looks
        // the entry up.
        ListAdd(*l, list, 0, ListEquipped(*l));
        ListSpecialVisibility(l);
    }
    // For an agent other than the controlled one, armour pages offer no table items; the worn
    // piece is the only entry.
    const bool heroArmour =
        !l->upgradeMode && ListArmourPage(*l) && l->agent != GmItem().controlledAgent();
    if (!heroArmour) {
        const uint32_t count = l->upgradeMode ? ITEM_PVP_UNLOCK_COUNT : ITEM_PVP_ITEM_COUNT;
        // Starts at 1 because key 0 is reserved for the worn item or for no upgrade.
        for (uint32_t i = 1; i < count; ++i)
            if (l->upgradeMode ? ListTakesUpgrade(*l, i) : ListTakesItem(*l, i))
                ListAdd(*l, list, int32_t(i), 0);
        l->expected = ListCount(list);
    }
    // The entry for no upgrade is added only when some upgrade fits, so an empty result stays
    // empty for PVP_LIST_MSG_HAS_ENTRIES. It comes after the count because it has no description
    // and never reports itself decoded.
    if (l->upgradeMode && l->expected)
        ListAdd(*l, list, 0, 0);
    // The layout pass places the entries and also runs ListScrollCheck, which catches reports that
    // came in before expected was set.
    FrameInvalidateLayout(l->frame);
}

// Starts the timer once per fill. With 12 expected, the twelfth report starts it and sets expected
// to 0, so later reports from redone texts do not scroll the list again.
void ListScrollCheck(List* l) {
    if (l->expected && l->decoded >= l->expected) {
        FrameSetTimer(l->frame, SCROLL_TIMER, SCROLL_DELAY);
        l->expected = 0;
    }
}

// Brings the selected entry's top to the top of the view.
void ListScroll(const List& l) {
    const uint32_t view = FrameGetChild(l.frame, PVP_LIST_CHILD_VIEW);
    const uint32_t entry = ListEntry(l, l.selected);
    if (!view || !entry)
        return;
    // Y grows upwards, so an entry lower in the view gives a positive distance. With the view's
    // top at 400 and the entry's at 250, the position moves on by 150.
    const float below = FrameGetClientRect(view).y1 - FrameGetOuterRect(entry).y1;
    CtlViewSetVertScrollPos(view, CtlViewGetVertScrollData(view).pos + int32_t(below));
}

// Sort handlers: non-zero puts a after b.
bool SortMeets(uint32_t entry, int32_t key) {
    uint32_t attribute = 0, level = 0;
    if (key <= 0 || uint32_t(key) >= ITEM_PVP_ITEM_COUNT ||
        !PvpItem().itemLimits(uint32_t(key), &attribute, &level))
        return false;
    // The agent comes from the entry because a sort handler is given only the two frames, not the
    // list.
    uint32_t agent = 0;
    FrameSendMsg(entry, PVP_ENTRY_MSG_GET_KEY, nullptr, &agent);
    return PvpItem().attribLevel(agent, attribute) >= level;
}

// Puts key 0 first, then items whose requirement the agent meets, then the rest, each group by
// rising key. If the agent meets the requirement of 9 but not of 5, the keys 5, 9 and 0 end up as
// 0, 9, 5.
int SortBase(uint32_t a, uint32_t b) {
    const int32_t ka = EntryKey(a), kb = EntryKey(b);
    if (ka == 0 || kb == 0)
        return kb == 0 && ka != 0;
    const bool ma = SortMeets(a, ka), mb = SortMeets(b, kb);
    if (ma != mb)
        return mb;
    return ka > kb;
}

// A key outside the table, or one without a record, sorts as 0.
uint32_t SortKeyOf(int32_t key) {
    const ConstItemPvpUnlock* r = key >= 0 && uint32_t(key) < ITEM_PVP_UNLOCK_COUNT
                                      ? PvpItem().unlock(uint32_t(key))
                                      : nullptr;
    return r ? r->sortKey : 0;
}

// Unlocked upgrades come before locked ones, and each group follows the rising sort key of its
// records. Key 0 never counts as locked, so it stays in the first group.
int SortUpgrades(uint32_t a, uint32_t b) {
    const int32_t ka = EntryKey(a), kb = EntryKey(b);
    const bool la = ka > 0 && PvpUnlockIsLocked(uint32_t(ka));
    const bool lb = kb > 0 && PvpUnlockIsLocked(uint32_t(kb));
    if (la != lb)
        return la;
    return SortKeyOf(ka) > SortKeyOf(kb);
}

void ListResort(const List& l) {
    if (const uint32_t list = ListEntries(l))
        CtlFrameListSort(list);
}

void ListRefreshEntries(const List& l) {
    const uint32_t list = ListEntries(l);
    if (!list)
        return;
    for (uint32_t item = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); item;
         item = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, item))
        FrameSendMsg(item, PVP_ENTRY_MSG_REFRESH, nullptr, nullptr);
}

// Handles the notification an entry sent, already unwrapped by PvpItemListProc. A double click is
// not acted on here.
void ListOnEntry(List* l, const FrameNotify& item) {
    switch (item.notifyId) {
    case PVP_ENTRY_NOTIFY_CLICK:
        ListSelect(l, int32_t(intptr_t(item.param1)), true);
        break;
    case PVP_ENTRY_NOTIFY_DECODED:
        ++l->decoded;
        ListScrollCheck(l);
        break;
    case PVP_ENTRY_NOTIFY_GET_AGENT:
        if (item.param2)
            *static_cast<uint32_t*>(item.param2) = l->agent;
        break;
    default:
        break;
    }
}

void List::OnCreate(void* const* record) {
    const auto* c = record ? static_cast<const PvpItemListCreate*>(record[0]) : nullptr;
    ASSERTMSG(c, "msg.createParam");
    List* l = this;
    l->frame = FrameId();
    l->agent = c->agent;
    l->mask = c->mask;
    l->upgradeMode = c->upgradeMode ? 1 : 0;
    if (const uint32_t header =
            FrameCreate(l->frame, 0, PVP_LIST_CHILD_HEADER, CtlTextProc, nullptr, nullptr))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    CtlViewContent content{0, CtlFrameListProc, nullptr};
    FrameCreate(l->frame, VIEW_STYLES, PVP_LIST_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
    // The frame list exists only once the view has been created with it as content, so the sort
    // handler is set after that.
    if (const uint32_t list = ListEntries(*l))
        CtlFrameListSetSortHandler(list, l->upgradeMode ? SortUpgrades : SortBase);
    FrameRegisterMsg(l->frame, UI_MSG_CHAR_ATTRIB_ENTRY);
    FrameRegisterMsg(l->frame, UI_MSG_ACCOUNT_UNLOCK_ADDED);
    if (!l->upgradeMode) {
        FrameRegisterMsg(l->frame, UI_MSG_ITEM_SLOT_STATE);
        FrameRegisterMsg(l->frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameRegisterMsg(l->frame, UI_MSG_ITEM_UNEQUIPPED);
    }
}

// The header at the top with a line below it; the view takes the rest.
void ListArrange(List* l, Coord2f size) {
    // Places from the top down with y growing upwards. In 200 by 500 with a 16 high header and a
    // text height of 16, the header goes to y = 484 and the view gets 500 - 32 = 468. A hidden
    // header takes no room.
    float top = size.y;
    const uint32_t header = FrameGetChild(l->frame, PVP_LIST_CHILD_HEADER);
    if (header && FrameIsShown(header)) {
        const float h = FrameMeasure(header, Coord2f{size.x, 0}).y;
        FrameSetRect(header, Coord2f{0, top - h}, Coord2f{size.x, h});
        top -= h + FrameGetTextHeight(l->frame);
    }
    if (const uint32_t view = FrameGetChild(l->frame, PVP_LIST_CHILD_VIEW))
        FrameSetRect(view, Coord2f{0, 0}, Coord2f{size.x, std::max(0.0f, top)});
    ListScrollCheck(l);
}

void List::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        ListArrange(this, m->clientSize);
}

} // namespace pvpitemlist
using namespace pvpitemlist;

int PvpItemListBaseEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EntryProc<0>(hdr, p1, p2);
}

int PvpItemListUpgradeEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EntryProc<1>(hdr, p1, p2);
}

int PvpItemListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before the list object is looked up, because it concerns the class and needs no
    // instance.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiArtPanelProc;
        return 0;
    }
    List* l = GmCtlFind<List>(hdr);
    if (!l)
        return UiCtlProc<List>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        // Entry notifications arrive wrapped: the outer one comes from the view, and its param1
        // points to the entry's own notification.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == PVP_LIST_CHILD_VIEW && n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM &&
            n->param1)
            ListOnEntry(l, *static_cast<const FrameNotify*>(n->param1));
        return 0;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1); t && t->code == SCROLL_TIMER) {
            // The timer is stopped at its first message, so each start gives a single scroll.
            FrameKillTimer(l->frame, SCROLL_TIMER);
            ListScroll(*l);
        }
        return 0;
    case PVP_LIST_MSG_GET_SELECTED:
        return l->selected;
    case PVP_LIST_MSG_HAS_ENTRIES: {
        const uint32_t list = ListEntries(*l);
        return list && !CtlFrameListIsEmpty(list) ? 1 : 0;
    }
    // The parent hears nothing back from its own request unless ListSelect had to put another
    // entry in place of the asked one.
    case PVP_LIST_MSG_SELECT:
        ListSelect(l, int32_t(intptr_t(p1)), false);
        return 0;
    case PVP_LIST_MSG_SET_FILTER:
        if (p1)
            ListFill(l, *static_cast<const PvpItemListFilter*>(p1));
        return 0;
    case PVP_LIST_MSG_REFRESH:
        ListRefreshEntries(*l);
        return 0;
    // Attributes affect only base items: their colours are refreshed, then the order is redone
    // because SortBase groups by met requirements.
    case UI_MSG_CHAR_ATTRIB_ENTRY:
        if (!l->upgradeMode) {
            ListRefreshEntries(*l);
            ListResort(*l);
        }
        return 0;
    // Each entry updates its own look on this message; the list only has to move newly unlocked
    // upgrades ahead of the locked ones.
    case UI_MSG_ACCOUNT_UNLOCK_ADDED:
        ListResort(*l);
        return 0;
    case UI_MSG_ITEM_SLOT_STATE:
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
    case UI_MSG_ITEM_UNEQUIPPED:
        ListSpecialVisibility(l);
        return 0;
    default:
        break;
    }
    return UiCtlProc<List>(hdr, p1, p2);
}
