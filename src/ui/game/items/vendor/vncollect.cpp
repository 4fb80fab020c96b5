/*
 * Runs the vendor page where the player gives a collector the trophies he asks for and takes one
 * reward. On creation the page reads the offer, resolves the trophy's definition, lists the
 * rewards and gathers the player's stacks of that definition. Item messages then keep the stacks
 * current, UpdateMissing turns them into a shortfall and an enough flag, and UpdateButton combines
 * that flag with the chosen reward. Collect divides the needed count over the stacks with
 * VnCollectHandOver and sends a single transaction, whose answer comes back as a vendor message.
 * An offer without a trophy takes the same path with a needed count of zero.
 */
#include "ui/game/items/vendor/vncollect.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnelementcache.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/root/uierror.h"
#include "ui/game/skills/uiicon.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace vncollect {

// Bits of m_flags. FLAG_ENOUGH holds the last result of UpdateMissing, FLAG_TRANSACTION_ISSUED is
// set by Collect and passed to the answer handlers, and FLAG_LOOT_DEF selects which definition
// lookup Def uses.
constexpr uint32_t FLAG_ENOUGH = 0x1, FLAG_TRANSACTION_ISSUED = 0x2, FLAG_LOOT_DEF = 0x4;
constexpr uint32_t DONE_SOUND = 144760;
constexpr uint32_t NEEDED_STYLES = 0x28100, NEEDED_TEXT_STYLE = 9;
constexpr uint32_t MISSING_STYLES = 0x18100, MISSING_TEXT_STYLE = 2;
constexpr uint32_t TEXT_STYLES = 0x100, TROPHY_STYLES = 0x100;
constexpr uint32_t LIST_VIEW_STYLES = 0x20100, LIST_STYLES = 0x18100;
constexpr uint32_t ENTRY_STYLES = VN_ITEM_STYLE_OWN_LAYOUT, DETAIL_STYLES = 0x3100;
constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t TEXT_NUMBER = 4, TEXT_MISSING = 969, TEXT_COLLECT = 970, TEXT_TAKE = 971;
constexpr uint32_t TEXT_EXIT = 967, TEXT_TOO_MANY_STACKS = 976;
// A bit of ItemData::flags, not of m_flags; TrophyDef translates it into FLAG_LOOT_DEF.
constexpr uint32_t FLAG_DATA_LOOT_DEF = 0x40;
constexpr uint32_t CARRIED_BAGS = 5;
constexpr uint32_t TROPHY_IMAGE_STYLE = 2;
// Layout sizes. The detail takes up to DETAIL_H, accepts less when space is short, and is hidden
// below DETAIL_MIN.
constexpr float TOP_H = 48, IMAGE_W = 39, BUTTON_W = 100, BUTTON_H = 24, MISSING_H = 20;
constexpr float DETAIL_H = 104, DETAIL_MIN = 90;

const VnCollectProcs s_defaults = {
    .itemDef = ItemCliGetItemDef,
    .itemDefAlt = ItemCliGetItemDefAlt,
    .playerInventory = ItemCliGetPlayerInventory,
    .listItems = ItemCliListItems,
};
const VnCollectProcs* s_procs = &s_defaults;

// Quantities, names, item data and the transaction itself go through the merchant page's
// functions, fetched on each use, so a set installed there applies here too.
const VnMerchantProcs& Items() {
    return VnMerchantGetProcs();
}
// Some messages carry a 32-bit item id in the pointer argument itself. This takes the value back
// out and must not be used on arguments that point to a structure.
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Skips a child that was not created, such as the trophy parts of an offer without one. Negative
// sizes become zero: in a page 60 wide the text beside a trophy would get 60 - 78 = -18 and is
// given 0.
void Place(uint32_t frame, uint32_t code, Coord2f pos, Coord2f size) {
    if (const uint32_t c = FrameGetChild(frame, code))
        FrameSetRect(c, pos, Coord2f{std::max(0.0f, size.x), std::max(0.0f, size.y)});
}

class CCollectPage : public CUiCtl {
  public:
    // The order matters: the trophy's definition must be known before CollectStacks compares items
    // with it, and the stacks and the missing line must exist before UpdateMissing sets the first
    // state of the button.
    void OnCreate(void* const* record) override {
        // The collector's offer: its goods are the rewards, with its words and trophy.
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_COLLECT ||
            d->fields != CHAR_TRANSACTION_FIELDS_GOODS) {
            LogMsg(LOG_ERROR, "Vendor collect page: not a collector's offer; the page stays empty");
            // From here a null d means no usable offer. The text, buttons, detail and list are
            // still created, so layout and notifications work on an empty page.
            d = nullptr;
        }
        const uint32_t frame = FrameId();
        // The offer's trophy value can be wider than an item id. One that does not fit in 32 bits
        // is treated as no trophy rather than cut down to some other item's id.
        m_trophy = d && d->goods.trophy <= UINT32_MAX ? uint32_t(d->goods.trophy) : 0;
        if (m_trophy && !TrophyDef()) {
            // Nothing can match a trophy without a definition; the page offers nothing to give.
            LogMsg(LOG_ERROR, "Vendor collect page: the trophy has no definition");
        }
        if (m_trophy) {
            // The quantity of the trophy item in the offer is the number the collector wants; the
            // count shown, the shortfall and the hand-over all start from it.
            m_needed = Items().itemQuantity(m_trophy);
            const GmCtlItemImageCreate image = {TROPHY_IMAGE_STYLE, 0, m_trophy, 0};
            FrameCreate(frame, TROPHY_STYLES, VN_COLLECT_CHILD_TROPHY, GmCtlItemImageProc,
                        const_cast<GmCtlItemImageCreate*>(&image), nullptr);
            if (const uint32_t t = FrameCreate(frame, NEEDED_STYLES, VN_COLLECT_CHILD_NEEDED,
                                               CtlTextProc, nullptr, nullptr)) {
                FrameSetTextStyle(t, NEEDED_TEXT_STYLE);
                CtlTextSetCodedText(t, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, m_needed, 0));
            }
            if (const uint32_t t = FrameCreate(frame, MISSING_STYLES, VN_COLLECT_CHILD_MISSING,
                                               CtlTextProc, nullptr, nullptr))
                FrameSetTextStyle(t, MISSING_TEXT_STYLE);
        }
        const char16_t* words = d ? d->goods.text : nullptr;
        if (const uint32_t t = FrameCreate(frame, TEXT_STYLES, VN_COLLECT_CHILD_TEXT, CtlTextMlProc,
                                           nullptr, nullptr))
            if (words)
                CtlTextMlSetCodedText(t, words);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_COLLECT_CHILD_COLLECT,
                           m_trophy ? TEXT_COLLECT : TEXT_TAKE, nullptr);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_COLLECT_CHILD_EXIT, TEXT_EXIT, nullptr);
        // Created before any reward is added, so a selection notification raised while the list
        // fills finds the detail to show it in.
        FrameCreate(frame, DETAIL_STYLES, VN_COLLECT_CHILD_DETAIL, VnItemProc, nullptr, nullptr);
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t list = FrameCreate(frame, LIST_VIEW_STYLES, VN_COLLECT_CHILD_LIST,
                                              UiCtlViewProc, &view, nullptr))
            FrameAddClass(list, UiCtlBorderProc, 0);
        if (d)
            AddRewards(d);
        if (m_trophy)
            CollectStacks();
        // Runs without a trophy too: nothing is needed, so nothing is missing and the enough flag
        // is set, leaving the choice of a reward as the one remaining condition.
        UpdateMissing();
        VnPageRegisterResults(frame);
        // Without a trophy no bag change can affect the page, so it does not listen for item
        // messages.
        if (m_trophy) {
            FrameRegisterMsg(frame, UI_MSG_ITEM_ADDED_TO_BAG);
            FrameRegisterMsg(frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
            FrameRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
            FrameRegisterMsg(frame, UI_MSG_ICON_RELEASED);
        }
    }

    // Positions count from the bottom edge: buttons at 0, text and trophy at the top, and the rest
    // stacked upward between them. For 600 by 400 with the missing line shown, top is 352 and
    // bottom goes from 24 to 44; the 104-high detail lifts it to 148, and the list gets the
    // remaining 204.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t frame = FrameId();
        const Coord2f s = m->clientSize;
        float top = s.y - TOP_H;
        float textX = 0;
        if (m_trophy) {
            Place(frame, VN_COLLECT_CHILD_NEEDED, {0, top}, {IMAGE_W, TOP_H});
            Place(frame, VN_COLLECT_CHILD_TROPHY, {IMAGE_W, top}, {IMAGE_W, TOP_H});
            textX = 2 * IMAGE_W;
        }
        Place(frame, VN_COLLECT_CHILD_TEXT, {textX, top}, {s.x - textX, TOP_H});
        Place(frame, VN_COLLECT_CHILD_COLLECT, {s.x - 2 * BUTTON_W, 0}, {BUTTON_W, BUTTON_H});
        Place(frame, VN_COLLECT_CHILD_EXIT, {s.x - BUTTON_W, 0}, {BUTTON_W, BUTTON_H});
        float bottom = BUTTON_H;
        if (const uint32_t missing = FrameGetChild(frame, VN_COLLECT_CHILD_MISSING);
            missing && FrameIsShown(missing)) {
            Place(frame, VN_COLLECT_CHILD_MISSING, {0, bottom}, {s.x, MISSING_H});
            bottom += MISSING_H;
        }
        // A client height of 170 without the missing line leaves 122 - 24 = 98, so the detail is
        // shown 98 high and the list gets 0. At 160 just 88 are left, so the detail is hidden and
        // the list takes them.
        const bool detail = top - bottom >= DETAIL_MIN;
        if (const uint32_t c = FrameGetChild(frame, VN_COLLECT_CHILD_DETAIL))
            FrameShow(c, detail);
        if (detail) {
            const float h = std::min(DETAIL_H, top - bottom);
            Place(frame, VN_COLLECT_CHILD_DETAIL, {0, bottom}, {s.x, h});
            bottom += h;
        }
        Place(frame, VN_COLLECT_CHILD_LIST, {0, bottom}, {s.x, top - bottom});
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_COLLECT_CHILD_COLLECT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Collect();
            return;
        case VN_COLLECT_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        // The detail child doubles as the record of the chosen reward: UpdateButton and Collect
        // both read the item id from it, so the selection has to be passed on before the button is
        // updated.
        case VN_COLLECT_CHILD_LIST: {
            const uint32_t detail = FrameGetChild(frame, VN_COLLECT_CHILD_DETAIL);
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                if (detail)
                    FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                uint32_t id = WordOf(n->param1);
                if (detail && id)
                    FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &id, nullptr);
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                // The list wraps a row's own notification in param1. A double click is forwarded
                // as a click on the collect button, so both ways end in Collect, which checks its
                // conditions again.
                const auto* inner = static_cast<const FrameNotify*>(n->param1);
                if (inner && inner->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
                    if (const uint32_t b = FrameGetChild(frame, VN_COLLECT_CHILD_COLLECT))
                        FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
                return;
            }
            UpdateButton();
            return;
        }
        default:
            return;
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // The helper gets the address of m_flags together with the issued bit, which ties the
            // answer to a transaction that Collect has sent.
            VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_COLLECT, VN_COLLECT_CHILD_BOX,
                                      &m_flags, FLAG_TRANSACTION_ISSUED, p1);
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            VnPageOnTransactionDone(CHAR_TRANSACTION_COLLECT, &m_flags, FLAG_TRANSACTION_ISSUED,
                                    DONE_SOUND, p1);
            return;
        case UI_MSG_ITEM_ADDED_TO_BAG:
            if (const auto* n = Carried(p1); n && Matches(uint32_t(n->item))) {
                const uint32_t item = uint32_t(n->item);
                // The vector must stay ascending, since removal and the change message look ids up
                // by binary search; inserting at the lower bound keeps it so.
                const auto it = std::lower_bound(m_stacks.begin(), m_stacks.end(), item);
                // A stack is held once, whatever the notices say.
                if (it == m_stacks.end() || *it != item)
                    m_stacks.insert(it, item);
                // An added stack can only lower the shortfall, so once there is enough nothing
                // needs to be worked out again.
                if (!(m_flags & FLAG_ENOUGH))
                    UpdateMissing();
            }
            return;
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
            if (const auto* n = Carried(p1); n && Matches(uint32_t(n->item))) {
                const uint32_t item = uint32_t(n->item);
                const auto it = std::lower_bound(m_stacks.begin(), m_stacks.end(), item);
                if (it != m_stacks.end() && *it == item)
                    m_stacks.erase(it);
                // Unlike an addition, a removal can undo a satisfied count, so the shortfall is
                // worked out whatever the flag says.
                UpdateMissing();
            }
            return;
        case UI_MSG_ITEM_CHANGED:
            // Quantities are not stored with the ids, so a change to a listed stack just needs a
            // new count. Ids outside the list cannot affect it.
            if (std::binary_search(m_stacks.begin(), m_stacks.end(), WordOf(p1)))
                UpdateMissing();
            return;
        case UI_MSG_ICON_RELEASED:
            // The trophy's image may have been drawn from the released icon, so its content is
            // invalidated to be drawn again.
            if (WordOf(p1) == m_trophy)
                if (const uint32_t image = FrameGetChild(FrameId(), VN_COLLECT_CHILD_TROPHY))
                    FrameInvalidateContent(image);
            return;
        default:
            return;
        }
    }

  private:
    uint32_t List() const { return VnViewContent(FrameGetChild(FrameId(), VN_COLLECT_CHILD_LIST)); }

    // The notice when it is of a bag the player carries, else null.
    const UiMsgItemInBag* Carried(const void* p1) const {
        const auto* n = static_cast<const UiMsgItemInBag*>(p1);
        // Bag slots 0 to 4 pass. Items in other slots, or in another inventory, must not count
        // towards the trophies.
        return n && n->inventory == s_procs->playerInventory() && n->bagSlot < CARRIED_BAGS
                   ? n
                   : nullptr;
    }

    // The trophy's definition, read the way its data flags say; false when it has none.
    bool TrophyDef() {
        const ItemData* d = Items().itemData(m_trophy);
        if (d && (d->flags & FLAG_DATA_LOOT_DEF))
            m_flags |= FLAG_LOOT_DEF;
        m_hasDef = Def(m_trophy, &m_trophyDef);
        return m_hasDef;
    }
    bool Def(uint32_t item, uint32_t* def) const {
        return item &&
               ((m_flags & FLAG_LOOT_DEF) ? s_procs->itemDefAlt(item, def) : s_procs->itemDef(item, def));
    }
    // Items match by definition and not by id, since each stack has an id of its own. Without a
    // trophy definition nothing matches, which keeps an unset m_trophyDef of 0 from matching an
    // item.
    bool Matches(uint32_t item) const {
        uint32_t def = 0;
        return m_hasDef && Def(item, &def) && def == m_trophyDef;
    }

    // Each row uses its item id as its child code, which is also how a selection names the reward.
    // So an id of 0 is skipped, and so is a repeated one: ids 7, 0, 7, 9 give the rows 7 and 9.
    void AddRewards(const VendorServiceDesc* d) {
        const uint32_t list = List();
        const uint32_t* ids = d->goods.ids;
        const uintptr_t count = ids ? d->goods.count : 0;
        for (uintptr_t i = 0; list && i < count; ++i) {
            uint32_t id = ids[i];
            if (id && !FrameGetChild(list, id))
                CtlFrameListAddItem(list, ENTRY_STYLES, id, VnItemProc, &id);
        }
    }

    // Takes the starting set of stacks, which the bag messages then keep up to date. Sorting and
    // removing duplicates establishes the order that the binary searches in OnMsg need, and keeps
    // a stack from being counted twice.
    void CollectStacks() {
        uint32_t ids[VN_ELEMENT_CACHE_MAX_ITEMS] = {};
        uint32_t count = 0;
        s_procs->listItems(s_procs->playerInventory(), VN_ELEMENT_CACHE_MAX_ITEMS, ids, &count);
        // The reported count is checked against the buffer's size as well, so a larger one cannot
        // lead the loop past the array.
        for (uint32_t i = 0; i < count && i < VN_ELEMENT_CACHE_MAX_ITEMS; ++i)
            if (Matches(ids[i]))
                m_stacks.push_back(ids[i]);
        std::sort(m_stacks.begin(), m_stacks.end());
        m_stacks.erase(std::unique(m_stacks.begin(), m_stacks.end()), m_stacks.end());
    }

    // Asks for the quantities at each call, in the order of m_stacks, so a stack that grew or
    // shrank is counted as it is now.
    std::vector<uint32_t> Quantities() const {
        std::vector<uint32_t> q;
        for (uint32_t id : m_stacks)
            q.push_back(Items().itemQuantity(id));
        return q;
    }

    // Must follow every change to the stacks that could alter the outcome. It stores the result in
    // FLAG_ENOUGH before UpdateButton reads it; the missing line exists only when the offer has a
    // trophy.
    void UpdateMissing() {
        const uint32_t missing = VnCollectMissing(m_needed, Quantities());
        m_flags = missing ? (m_flags & ~FLAG_ENOUGH) : (m_flags | FLAG_ENOUGH);
        const uint32_t frame = FrameId();
        if (const uint32_t t = FrameGetChild(frame, VN_COLLECT_CHILD_MISSING)) {
            const bool was = FrameIsShown(t);
            if (missing) {
                const char16_t* name = Items().itemName(m_trophy, 0, 1);
                const std::u16string n = name ? std::u16string(name) : std::u16string(TextEncodeId(3));
                CtlTextSetCodedText(t, TextEncode(TEXT_MISSING, TEXT_PARAM_NUM1, missing,
                                                  TEXT_PARAM_CODED1, n.c_str(), 0));
            }
            FrameShow(t, missing != 0);
            // The missing line takes 20 units from the detail and list, so a new layout is needed
            // when it appears or goes, but not when only its number changes.
            if (was != (missing != 0))
                FrameInvalidateLayout(frame);
        }
        UpdateButton();
    }

    // Both conditions change independently, the reward through the list and the enough flag
    // through the bags, so each of those paths ends here.
    void UpdateButton() {
        const uint32_t detail = FrameGetChild(FrameId(), VN_COLLECT_CHILD_DETAIL);
        VnPageEnable(FrameId(), VN_COLLECT_CHILD_COLLECT,
                     detail && VnItemGetItemId(detail) && (m_flags & FLAG_ENOUGH));
    }

    void Collect() {
        const uint32_t frame = FrameId();
        const uint32_t detail = FrameGetChild(frame, VN_COLLECT_CHILD_DETAIL);
        uint32_t reward = detail ? VnItemGetItemId(detail) : 0;
        // Checked here as well as in the button's state, because a click can also arrive from a
        // double-clicked row.
        if (!reward || !(m_flags & FLAG_ENOUGH))
            return;
        std::vector<uint32_t> ids, quantities;
        if (m_trophy) {
            std::vector<VnCollectTake> take;
            std::vector<uint32_t> stacks = m_stacks;
            // Works from the quantities at this moment, while FLAG_ENOUGH dates from the last
            // message. If the stacks no longer cover the need, nothing is sent.
            if (!VnCollectHandOver(m_needed, stacks, &take)) {
                LogMsg(LOG_ERROR, "Vendor collect page: the trophies fall short");
                return;
            }
            for (const VnCollectTake& t : take) {
                ids.push_back(t.itemId);
                quantities.push_back(t.quantity);
            }
            // One transaction carries at most 16 stacks, each count in a byte.
            const bool fits = ids.size() <= CHAR_MAX_TRANSACT_ITEM_COUNT &&
                              std::all_of(quantities.begin(), quantities.end(), [](uint32_t q) {
                                  return q <= CHAR_MAX_TRANSACT_QUANTITY;
                              });
            if (!fits) {
                // The message box has a fixed child code, so one left from an earlier attempt is
                // removed before the new one is created.
                if (const uint32_t box = FrameGetChild(frame, VN_COLLECT_CHILD_BOX))
                    FrameDestroy(box);
                UiErrorShowMessageBox(frame, VN_COLLECT_CHILD_BOX, TEXT_TOO_MANY_STACKS, false,
                                      false);
                return;
            }
        }
        // The stacks given and their counts are parallel arrays, followed by the single reward.
        // Without a trophy the given side is empty and its counts are passed as null.
        Items().transact(CHAR_TRANSACTION_COLLECT, 0, uint32_t(ids.size()), ids.data(),
                         quantities.empty() ? nullptr : quantities.data(), 0, 1, &reward, nullptr);
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    std::vector<uint32_t> m_stacks; // ascending item ids
    uint32_t m_flags = 0;
    uint32_t m_needed = 0;
    uint32_t m_trophy = 0;
    uint32_t m_trophyDef = 0;
    bool m_hasDef = false;
};

// Handles the game's messages itself and leaves creation and the frame's own messages to
// UiCtlProc. The test for an instance comes first because GetInstance's result is used directly;
// creation is excluded since the object is only being made then.
int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_ITEM_ADDED_TO_BAG:
        case UI_MSG_ITEM_REMOVED_FROM_BAG:
        case UI_MSG_ITEM_CHANGED:
        case UI_MSG_ICON_RELEASED:
            static_cast<CCollectPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CCollectPage>(hdr, p1, p2);
}

} // namespace vncollect
} // namespace

// Returns how many are still short, 0 when the stacks suffice. Subtracting no more than what is
// left avoids both wrapping below zero and overflow of a summed total: 5 needed with stacks of 3
// and 4 goes 5, 2, 0.
uint32_t VnCollectMissing(uint32_t needed, const std::vector<uint32_t>& stacks) {
    uint32_t missing = needed;
    for (uint32_t q : stacks) {
        if (!missing)
            break;
        missing -= std::min(missing, q);
    }
    return missing;
}

// Uses up the smallest stacks first and takes just the remainder from the last. For 5 needed from
// stacks A of 4, B of 1 and C of 3 it takes 1 from B, 3 from C and 1 from A. Entries are appended
// to take, and those found so far stay there when the result is false, so callers must check it
// before using them.
bool VnCollectHandOver(uint32_t needed, const std::vector<uint32_t>& stacks,
                       std::vector<VnCollectTake>* take) {
    using namespace vncollect;
    std::vector<VnCollectTake> sorted;
    for (uint32_t id : stacks)
        sorted.push_back({id, Items().itemQuantity(id)});
    // The sort is stable, so equal stacks keep the caller's order; with the page's ascending ids
    // the lower id is used first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VnCollectTake& a, const VnCollectTake& b) { return a.quantity < b.quantity; });
    uint32_t still = needed;
    for (const VnCollectTake& s : sorted) {
        if (!still)
            break;
        const uint32_t n = std::min(s.quantity, still);
        // An empty stack would add an entry with a count of 0 to the transaction and use up one of
        // its places.
        if (!n)
            continue;
        take->push_back({s.itemId, n});
        still -= n;
    }
    return still == 0;
}

// The pointer is kept, not the table's contents, so an installed table must outlive its use. Null
// restores the defaults.
void VnCollectInstall(const VnCollectProcs* procs) {
    vncollect::s_procs = procs ? procs : &vncollect::s_defaults;
}

int VnCollectPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vncollect::PageProc(hdr, p1, p2);
}
