/*
 * Implements a vendor page for unlocking item components, with its type buttons, groups and item
 * entries. A type button sends a choice; the item list that arrives later is sorted into groups
 * inside a frame list, and each group holds a list of entries of its own. Selection travels upward
 * as notifications from entry to group to page, which shows the item with its price and sets the
 * state of the unlock button. When the page needs the selected item it asks back down through the
 * lists, keeping no copy. An unlock request sets a pending flag that blocks further ones, and the
 * handlers of the answers are handed that flag.
 */
#include "ui/game/items/vendor/vnunlockitem.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/item/itcli.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/game/items/vendor/vnprofessionbutton.h"
#include "ui/game/items/vendor/vnrewardpoints.h"
#include "ui/game/items/vendor/vnunlockpage.h"

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace vnunlockitem {

constexpr uint32_t TEXT_PART = 54505, TEXT_PARTS = 54506, TEXT_NO_NAME = 100298;
constexpr uint32_t NAME_FLAGS_FIRST = 0x10000, NAME_FLAGS_SECOND = 0x100000;
constexpr uint32_t IMAGE_OTHER = 24;

// Held as a pointer so that VnUnlockItemTypeInstall can replace the lookup.
uint32_t (*s_typeName)(uint32_t, uint32_t) = GmItemTypeGetTextId;

// Wraps one type name in the text for a single part. The inner string is a local because
// TextEncode is given a raw pointer into it.
std::u16string Part(uint32_t nameId) {
    const std::u16string name = TextEncodeId(nameId);
    return TextEncode(TEXT_PART, TEXT_PARAM_CODED1, name.c_str(), 0);
}

uint32_t Index(uint32_t itemType) {
    return VnUnlockItemTypeImageIndex(itemType);
}
std::u16string Tip(uint32_t itemType) {
    return VnUnlockItemTypeTip(itemType);
}
// What the shared VnImageButtonProc needs to know about a type button. The value begins as
// VN_UNLOCK_ITEM_TYPE_NONE; the page sends the real type right after it creates the button.
const VnImageButtonKind s_itemType = {
    .backgroundArt = 152635,
    .backgroundImages = 24,
    .checkArt = 152641,
    .highlightArt = 152636,
    .initialValue = VN_UNLOCK_ITEM_TYPE_NONE,
    .imageIndex = Index,
    .tip = Tip,
};

} // namespace vnunlockitem
} // namespace

// Finds the image by linear search: type 15 gives 6, and a type without a row gives IMAGE_OTHER.
// The rows hold the same twelve types as the page's s_types but in another order, so a row's
// position must not be taken for a button's index.
uint32_t VnUnlockItemTypeImageIndex(uint32_t itemType) {
    struct Row {
        uint32_t type, index;
    };
    static constexpr Row s_rows[] = {
        {0, 0},   {27, 2},  {2, 4},   {15, 6},  {5, 8},   {26, 10},
        {32, 12}, {35, 14}, {36, 16}, {40, 18}, {12, 20}, {22, 22},
    };
    for (const Row& r : s_rows)
        if (r.type == itemType)
            return r.index;
    return vnunlockitem::IMAGE_OTHER;
}

// Collects up to two name ids and joins them. Types 40 and 12 have fixed ids and are tested first;
// other types below VN_UNLOCK_ITEM_TYPES ask s_typeName twice, with different flags. A type
// outside that range gives an empty text.
std::u16string VnUnlockItemTypeTip(uint32_t itemType) {
    using namespace vnunlockitem;
    std::vector<uint32_t> names;
    if (itemType == 40) {
        names = {39906};
    } else if (itemType == 12) {
        names = {39659, 39661};
    } else if (itemType < VN_UNLOCK_ITEM_TYPES) {
        uint32_t first = s_typeName(itemType, NAME_FLAGS_FIRST);
        uint32_t second = s_typeName(itemType, NAME_FLAGS_SECOND);
        // Type 0 alone shows its two names in the opposite order.
        if (itemType == 0)
            std::swap(first, second);
        // TEXT_NO_NAME marks a name that does not exist. When one is dropped, the other is shown
        // without the joining text; when both are, the tip is empty.
        for (uint32_t id : {first, second})
            if (id != TEXT_NO_NAME)
                names.push_back(id);
    }
    if (names.empty())
        return {};
    if (names.size() == 1)
        return Part(names[0]);
    // Both parts must stay alive until the joined text is made, as only pointers to them are
    // passed.
    const std::u16string a = Part(names[0]), b = Part(names[1]);
    return TextEncode(TEXT_PARTS, TEXT_PARAM_CODED1, a.c_str(), TEXT_PARAM_CODED1 + 1, b.c_str(), 0);
}

// A null argument puts the standard lookup back.
void VnUnlockItemTypeInstall(uint32_t (*typeName)(uint32_t itemType, uint32_t nameFlags)) {
    vnunlockitem::s_typeName = typeName ? typeName : GmItemTypeGetTextId;
}

int VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnImageButtonProc(vnunlockitem::s_itemType, hdr, p1, p2);
}

// ---- Unlock item page ----

namespace {
namespace vnunlockitempage {

// The bit of the page's m_flags that is set while an unlock request is waiting for its answer.
constexpr uint32_t FLAG_PENDING = 0x1;
constexpr uint32_t DONE_SOUND = 144759;
constexpr uint32_t DETAIL_STYLES = 0x1100, VIEW_STYLES = 0x20100, LIST_STYLES = 0x100;
constexpr uint32_t GROUP_STYLES = 0x300, GROUP_LIST_STYLES = 0x300, ENTRY_STYLES = 0;
constexpr uint32_t FIRST_TYPE_STYLES = 0xC0000, TYPE_STYLES = 0x40000, TAG_STYLES = 0x100;
constexpr uint32_t TEXT_UNLOCK = 1072, TEXT_HEADING = 1073, TEXT_UNLOCKED = 1076;
constexpr uint32_t TEXT_NO_PROFESSION = 61766;
constexpr uint32_t CHOICE_LIST = 0x0F000000;
constexpr uint32_t TIP_PARTS = 95, NAME_FLAG_PRICE = 0x1;
constexpr float ROW_GAP = 4, SUMMARY_GAP = 2, DETAIL_GAP = 8, MIN_LIST_H = 60, DETAIL_H = 104;

// Position i belongs to the button with child code VN_UNLOCK_ITEM_CHILD_TYPE + i. CreateButton and
// VnUnlockItemTypeOf both index this table, so a change of order here changes the buttons and the
// decoding of their codes together.
constexpr uint32_t s_types[VN_UNLOCK_ITEM_TYPE_BUTTONS] = {0,  27, 2,  15, 5,  26,
                                                           32, 35, 36, 12, 22, 40};
// Tells the shared VnUnlockPage helpers which child codes this page uses. The values are
// positional: the last two are the code of the first type button and the number of such buttons.
constexpr VnUnlockPageCodes s_codes = {
    VN_UNLOCK_ITEM_CHILD_SUMMARY, VN_UNLOCK_ITEM_CHILD_UNLOCK, VN_UNLOCK_ITEM_CHILD_CLOSE,
    VN_UNLOCK_ITEM_CHILD_BALANCE, VN_UNLOCK_ITEM_CHILD_PRICE,  VN_UNLOCK_ITEM_CHILD_TEXT,
    VN_UNLOCK_ITEM_CHILD_TYPE,    VN_UNLOCK_ITEM_TYPE_BUTTONS,
};

uint32_t ControlledPrimary() {
    return CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
}
const VnUnlockItemProcs s_defaults = {
    .price = ItemCliGetModifierColor614,
    .targetType = ItemCliGetModifier603,
    .category = ItemCliGetItemCategory,
    .controlledPrimary = ControlledPrimary,
    .sendChoice = CharCliNpcSendChoice,
};
// A replacement table has to keep the meaning of a price of 0: the entries and the page both treat
// such an item as having nothing left to unlock.
const VnUnlockItemProcs* s_procs = &s_defaults;

void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
// Keeps the low 32 bits of a parameter, which undoes W for the values W has packed.
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// An item with no data counts as no component, so Fill skips it and Show gives it no cost.
bool IsComponent(uint32_t itemId) {
    const ItemData* d = VnMerchantGetProcs().itemData(itemId);
    return d && d->type == ITEM_TYPE_COMPONENT;
}

// ---- Entry ----

class CUnlockItemEntry : public CVnItem {
  public:
    void OnCreate(void* const* record) override {
        // The tag exists before the base shows the first item.
        if (const uint32_t tag = FrameCreate(FrameId(), TAG_STYLES, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG,
                                             CtlTextProc, nullptr, u"TxtTag")) {
            // Filled once and hidden; Refresh decides for each new item whether it is seen.
            CtlTextSetCodedText(tag, TextEncodeId(TEXT_UNLOCKED));
            FrameShow(tag, false);
        }
        CVnItem::OnCreate(record);
    }
    // Only the price bit is taken away for an unlocked item: flags 0x3 become 0x2, and the base
    // class does not print a price of 0.
    uint32_t GetShowFlags(uint32_t flags) override {
        return Unlocked() ? flags & ~NAME_FLAG_PRICE : flags;
    }
    // The tag and the form depend only on the item, so they are redone just when it changed. The
    // form is picked from four by two questions: is the item unlocked, and is this the detail
    // view. The base refresh runs in either case, after the form is applied.
    void Refresh(bool changed) override {
        if (changed) {
            const bool unlocked = Unlocked();
            if (const uint32_t tag = FrameGetChild(FrameId(), VN_UNLOCK_ITEM_ENTRY_CHILD_TAG))
                FrameShow(tag, unlocked);
            const bool detail = IsDetail();
            FrameApplyForm(FrameId(), unlocked ? (detail ? u"VnUnlockItem-Item-Unlocked-Detail"
                                                         : u"VnUnlockItem-Item-Unlocked")
                                               : (detail ? u"VnUnlockItem-Item-Detail"
                                                         : u"VnUnlockItem-Item"));
        }
        CVnItem::Refresh(changed);
    }
    // An entry without an item must drop its tooltip, or the one of the previous item would stay.
    void SetTooltip() override {
        if (!m_itemId) {
            FrameClearTooltip(FrameId());
            return;
        }
        const GmTipItemCreate tip = {m_itemId, TIP_PARTS};
        FrameSetTooltip(FrameId(), 0, GmTipItemProc, &tip, sizeof(tip));
    }

  private:
    // An empty entry is never unlocked; without the test of m_itemId the price lookup would be
    // asked about item 0.
    bool Unlocked() const { return m_itemId && !s_procs->price(m_itemId); }
};

// ---- Group ----

class CUnlockItemGroup : public CUiCtl {
  public:
    // The create parameter points to a profession, and null means VN_PROFESSION_NONE. A profession
    // outside the valid range gives a group without a header, which therefore starts open and has
    // nothing to close it with.
    void OnCreate(void* const* record) override {
        const auto* p = record ? static_cast<const uint32_t*>(record[0]) : nullptr;
        const uint32_t profession = p ? *p : VN_PROFESSION_NONE;
        const uint32_t frame = FrameId();
        bool open = true;
        if (profession < CHAR_PROFESSIONS) {
            // Profession 0 has its own text and does not use the name table.
            const std::u16string name = TextEncodeId(
                profession ? ConstCharGetProfessionName(profession) : TEXT_NO_PROFESSION);
            const uint32_t header =
                FrameCreate(frame, 0, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                            const_cast<char16_t*>(name.c_str()), nullptr);
            // With a controlled character of primary profession 3, groups 0 and 3 start open and
            // the others closed. The header is told the same state the list is given, so the two
            // agree from the start.
            open = profession == 0 || profession == s_procs->controlledPrimary();
            if (header)
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, W(open), nullptr);
        }
        if (const uint32_t list = FrameCreate(frame, GROUP_LIST_STYLES, VN_UNLOCK_ITEM_GROUP_CHILD_LIST,
                                              CtlFrameListSelectProc, nullptr, nullptr))
            FrameShow(list, open);
        // Lets the group hear when one of its items is replaced by another; GroupProc turns that
        // message into Replace.
        FrameRegisterMsg(frame, UI_MSG_CHAR_UNLOCK_ITEM_VALUE);
    }
    // A closed list counts as no height: a header of 20 with a list of 100 measures 120 open and
    // 20 closed.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t header = Header(), list = List();
        const float hh = header ? FrameMeasure(header, Coord2f{m->w, m->h}).y : 0;
        const float lh = list && FrameIsShown(list) ? FrameMeasure(list, Coord2f{m->w, m->h}).y : 0;
        *m->result = Coord2f{m->w, hh + lh};
    }
    // The header sits at the upper edge, since y counts from the bottom, and the list fills the
    // space below. The header's height is limited to the client height so that the list's cannot
    // become negative.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f s = m->clientSize;
        const uint32_t header = Header();
        const float hh = header ? std::min(s.y, FrameMeasure(header, s).y) : 0;
        VnUnlockPagePlace(FrameId(), VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, {0, s.y - hh}, {s.x, hh});
        VnUnlockPagePlace(FrameId(), VN_UNLOCK_ITEM_GROUP_CHILD_LIST, {0, 0}, {s.x, s.y - hh});
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        if (n->code == VN_UNLOCK_ITEM_GROUP_CHILD_HEADER) {
            if (n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
                // Visibility is the group's only record of being open. It has to change before
                // FrameUpdateSize, because OnMeasure reads it to work out the new height.
                if (const uint32_t list = List())
                    FrameShow(list, WordOf(n->param1) == 1);
                FrameUpdateSize(frame);
            }
            return;
        }
        if (n->code != VN_UNLOCK_ITEM_GROUP_CHILD_LIST)
            return;
        // The list wraps an entry's notification in one of its own, so the double click has to be
        // looked for one level down in param1.
        if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            const auto* inner = static_cast<const FrameNotify*>(n->param1);
            if (inner && inner->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
                FrameNotifyParent(frame, VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
        } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
            FrameNotifyParent(frame, VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED, nullptr, nullptr);
        } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            const uint32_t item = WordOf(n->param1);
            // The frame is tested after the first notification because a handler further up may
            // have destroyed the group; the item id was read beforehand for the same reason. The
            // page answers SELECTED by asking the outer list for its selected group, so that
            // selection has to be settled by then.
            FrameNotifyParent(frame, VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECT, nullptr, nullptr);
            if (FrameIsValid(frame))
                FrameNotifyParent(frame, VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED, W(item), nullptr);
        }
    }

    // The item id serves as the list code, so 0 and ids already listed are ignored. The entry gets
    // the address of the parameter, which is valid only during this call.
    void Add(uint32_t item) {
        const uint32_t list = List();
        if (list && item && !CtlFrameListGetItemFrameId(list, item))
            CtlFrameListAddItem(list, ENTRY_STYLES, item, VnUnlockItemEntryProc, &item);
    }
    // Gives 0 when nothing is selected or the list does not exist.
    uint32_t Selected() const {
        uint32_t code = 0;
        const uint32_t list = List();
        return list && CtlFrameListGetSelection(list, &code) ? code : 0;
    }
    void ClearSelection() {
        if (const uint32_t list = List())
            CtlFrameListClearSelection(list);
    }
    // The server replaced a component (e.g. once it is unlocked): the new one takes the old
    // one's place and selection.
    void Replace(uint32_t oldItem, uint32_t newItem) {
        const uint32_t list = List();
        if (!list || !oldItem || !CtlFrameListGetItemFrameId(list, oldItem))
            return;
        // The neighbours and the selection are noted before the removal, because afterwards the
        // old item has no place to ask about. With 10, 20, 30 listed and 20 replaced by 25, the
        // neighbours are 10 and 30; 25 is added and moved behind 10, giving 10, 25, 30.
        uint32_t prevFrame = 0, prev = 0, nextFrame = 0, next = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_PREV, oldItem, &prevFrame, &prev);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, oldItem, &nextFrame, &next);
        const bool selected = Selected() == oldItem;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, W(oldItem), nullptr);
        // A new id the group already lists keeps its own place.
        if (!FrameIsValid(list) || !newItem || CtlFrameListGetItemFrameId(list, newItem))
            return;
        Add(newItem);
        // The neighbours are looked up again, as the removal may have set off further changes. The
        // previous item is preferred; the next one serves when the old item was first. With
        // neither, the new item stays where it was added.
        if (prevFrame && CtlFrameListGetItemFrameId(list, prev))
            CtlFrameListMoveItem(list, newItem, CTL_FRAMELIST_REL_NEXT, prev);
        else if (nextFrame && CtlFrameListGetItemFrameId(list, next))
            CtlFrameListMoveItem(list, newItem, CTL_FRAMELIST_REL_PREV, next);
        // Selecting the new item tells the page about it through the usual notifications, so the
        // detail and the price follow.
        if (selected)
            CtlFrameListSetSelection(list, newItem);
    }

  private:
    uint32_t Header() const { return FrameGetChild(FrameId(), VN_UNLOCK_ITEM_GROUP_CHILD_HEADER); }
    uint32_t List() const { return FrameGetChild(FrameId(), VN_UNLOCK_ITEM_GROUP_CHILD_LIST); }
};

// Messages for the group's own object are taken here once it exists; the create message and the
// rest go to UiCtlProc.
int GroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* g = static_cast<CUnlockItemGroup*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case VN_UNLOCK_ITEM_GROUP_MSG_CLEAR_SELECTION:
            g->ClearSelection();
            return 0;
        case VN_UNLOCK_ITEM_GROUP_MSG_ADD:
            g->Add(WordOf(p1));
            return 0;
        case VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTED:
            if (p2)
                *static_cast<uint32_t*>(p2) = g->Selected();
            return 0;
        case UI_MSG_CHAR_UNLOCK_ITEM_VALUE: {
            const auto* w = static_cast<const uintptr_t*>(p1);
            // The words are the transaction, the old item and the new item. Ids beyond 32 bits are
            // refused before they are narrowed. Each group registers for this message, and Replace
            // does nothing in those that do not list the old item.
            if (w && w[0] == CHAR_TRANSACTION_UNLOCK_ITEM && w[1] <= UINT32_MAX && w[2] <= UINT32_MAX)
                g->Replace(uint32_t(w[1]), uint32_t(w[2]));
            return 0;
        }
        default:
            break;
        }
    }
    return UiCtlProc<CUnlockItemGroup>(hdr, p1, p2);
}

// ---- Page ----

class CUnlockItemPage : public CUiCtl {
  public:
    // A wrong or missing offer is only logged; the page is built all the same.
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_UNLOCK_ITEM)
            LogMsg(LOG_ERROR, "Vendor unlock item page: not an item unlock offer");
        const uint32_t frame = FrameId();
        VnUnlockPageCreate(frame, s_codes, TEXT_UNLOCK, TEXT_HEADING);
        // The detail is the same kind of entry as the list rows, so it shares their tag and price
        // rules. It stays hidden until an item is selected.
        if (const uint32_t detail = FrameCreate(frame, DETAIL_STYLES, VN_UNLOCK_ITEM_CHILD_DETAIL,
                                                VnUnlockItemEntryProc, nullptr, nullptr))
            FrameShow(detail, false);
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t list = FrameCreate(frame, VIEW_STYLES, VN_UNLOCK_ITEM_CHILD_LIST,
                                              UiCtlViewProc, &view, nullptr))
            FrameAddClass(list, UiCtlBorderProc, 0);
        // The last button leads the radio group, so it is made first.
        const uint32_t last = VN_UNLOCK_ITEM_TYPE_BUTTONS - 1;
        CreateButton(last, FIRST_TYPE_STYLES);
        for (uint32_t i = 0; i < last; ++i)
            CreateButton(i, TYPE_STYLES);
        if (const uint32_t b = FrameGetChild(frame, VN_UNLOCK_ITEM_CHILD_TYPE))
            FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED, W(1), nullptr);
        // Nothing is selected yet, so this leaves the unlock button disabled.
        UpdateButton();
        VnPageRegisterResults(frame);
        FrameRegisterMsg(frame, UI_MSG_ACCOUNT_FEATURE);
        FrameRegisterMsg(frame, UI_MSG_CHAR_STAT_CHANGED);
        FrameRegisterMsg(frame, UI_MSG_CHAR_UNLOCK_ITEM_LIST);
    }

    // Places the shared parts at the top and bottom, then divides what lies between. With top 300,
    // base 60, a summary of 80 and a detail of 112, the list would keep 48, less than MIN_LIST_H,
    // so the summary is hidden and the list gets 128. With top 220 the detail would leave only 48,
    // so it is hidden too and the list gets 160.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        const Coord2f s = m->clientSize;
        const float top = VnUnlockPageLayoutTop(frame, s_codes, s, ROW_GAP);
        const float base = VnUnlockPageLayoutBottom(frame, s_codes, s);
        const bool credits = VnUnlockPageHasCredits(frame, s_codes);
        const float sh = credits ? VnUnlockPageSummaryHeight(frame, s_codes, s) + SUMMARY_GAP : 0;
        const uint32_t detail = FrameGetChild(frame, VN_UNLOCK_ITEM_CHILD_DETAIL);
        // A detail without an item takes no room, even though its frame exists.
        const bool hasDetail = detail && VnItemGetItemId(detail);
        float dh = 0;
        if (hasDetail) {
            dh = FrameMeasure(detail, s).y;
            // DETAIL_H stands in when the entry measures no height. The gap is part of dh from
            // here on and is subtracted again when the frame is placed.
            dh = (dh > 0 ? dh : DETAIL_H) + DETAIL_GAP;
        }
        // The credit summary gives way first, then the detail, before the list gets too short.
        bool summary = credits, showDetail = hasDetail;
        // Both tests use the full height of the detail, so the summary is not brought back when
        // the detail is hidden as well.
        if (top - (base + sh + dh) < MIN_LIST_H)
            summary = false;
        if (top - (base + dh) < MIN_LIST_H)
            showDetail = false;
        float bottom = base;
        VnPageShow(frame, VN_UNLOCK_ITEM_CHILD_SUMMARY, summary);
        if (summary) {
            VnUnlockPagePlace(frame, VN_UNLOCK_ITEM_CHILD_SUMMARY, {0, bottom}, {s.x, sh - SUMMARY_GAP});
            bottom += sh;
        }
        if (detail)
            FrameShow(detail, showDetail);
        if (showDetail) {
            VnUnlockPagePlace(frame, VN_UNLOCK_ITEM_CHILD_DETAIL, {0, bottom}, {s.x, dh - DETAIL_GAP});
            bottom += dh;
        }
        VnUnlockPagePlace(frame, VN_UNLOCK_ITEM_CHILD_LIST, {0, bottom}, {s.x, top - bottom});
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        if (n->code == VN_UNLOCK_ITEM_CHILD_UNLOCK) {
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Unlock();
        } else if (n->code == VN_UNLOCK_ITEM_CHILD_CLOSE) {
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
        } else if (n->code == VN_UNLOCK_ITEM_CHILD_LIST) {
            const auto* inner = static_cast<const FrameNotify*>(n->param1);
            // Notifications of the list that do not wrap one from a group are ignored here; the
            // groups report every selection the page acts on.
            if (n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !inner)
                return;
            // Show or Reset must run before UpdateButton, which reads the m_priced they set.
            if (inner->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED) {
                Show(WordOf(inner->param1));
                UpdateButton();
            } else if (inner->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED) {
                Reset();
                UpdateButton();
            } else if (inner->notifyId == VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK) {
                if (const uint32_t b = FrameGetChild(frame, VN_UNLOCK_ITEM_CHILD_UNLOCK))
                    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
        } else if (VnUnlockItemTypeOf(n->code) != VN_UNLOCK_ITEM_TYPE_NONE) {
            // Only the button that becomes checked counts, so the one losing its check does not
            // cause a second request.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED)
                Choose(FrameGetChild(frame, n->code));
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        const uint32_t frame = FrameId();
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // The helpers for failure and success get the address of m_flags with the pending bit;
            // when they report true, the button is worked out again.
            if (VnPageOnTransactionFailed(frame, CHAR_TRANSACTION_UNLOCK_ITEM,
                                          VN_UNLOCK_ITEM_CHILD_BOX, &m_flags, FLAG_PENDING, p1))
                UpdateButton();
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (VnPageOnTransactionDone(CHAR_TRANSACTION_UNLOCK_ITEM, &m_flags, FLAG_PENDING,
                                        DONE_SOUND, p1))
                UpdateButton();
            return;
        case UI_MSG_CHAR_UNLOCK_ITEM_LIST:
            // The message names the kind of offer it belongs to, and a list for another kind is
            // left alone.
            if (const auto* list = static_cast<const UiMsgCharUnlockItemList*>(p1);
                list && list->kind == CHAR_TRANSACTION_UNLOCK_ITEM)
                Fill(list->count, list->items);
            return;
        case UI_MSG_CHAR_STAT_CHANGED:
            // A new balance can make the selected item affordable or too dear.
            if (uintptr_t(p1) == VN_REWARD_POINTS_STAT)
                UpdateButton();
            return;
        case UI_MSG_ACCOUNT_FEATURE:
            // OnLayout asks anew whether the page has credits to show, so a changed account
            // feature needs no more than a new layout.
            FrameInvalidateLayout(frame);
            return;
        default:
            return;
        }
    }

  private:
    uint32_t List() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_UNLOCK_ITEM_CHILD_LIST));
    }

    // The child code and the item type come from the same index, which lets VnUnlockItemTypeOf get
    // from a button's code back to its type.
    void CreateButton(uint32_t index, uint32_t styles) {
        if (const uint32_t b = FrameCreate(FrameId(), styles, VN_UNLOCK_ITEM_CHILD_TYPE + index,
                                           VnUnlockItemTypeButtonProc, nullptr, nullptr))
            FrameSendMsg(b, VN_IMAGE_BUTTON_MSG_SET_VALUE, W(s_types[index]), nullptr);
    }

    // Empties the page before asking for the new type, so items of the previous type cannot be
    // unlocked while the answer is awaited. Fill puts the new items in when their list arrives.
    void Choose(uint32_t button) {
        uint32_t type = 0;
        if (button)
            FrameSendMsg(button, VN_IMAGE_BUTTON_MSG_GET_VALUE, nullptr, &type);
        if (const uint32_t list = List())
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        Reset();
        UpdateButton();
        // The type goes in the low 24 bits and the request code in the top byte: type 15 is sent
        // as 0x0F00000F.
        s_procs->sendChoice((type & 0xFFFFFF) | CHOICE_LIST);
    }

    // The ids replace the whole contents. A null array counts as an empty list whatever the count
    // says, and items that are not components are logged and skipped without stopping the rest.
    void Fill(uintptr_t count, const uint32_t* ids) {
        const uint32_t list = List();
        if (!list)
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        for (uintptr_t i = 0; ids && i < count; ++i) {
            const uint32_t id = ids[i];
            if (!id || !IsComponent(id)) {
                LogMsg(LOG_ERROR, "Vendor unlock item page: item %u is not a component, skipped",
                       unsigned(id));
                continue;
            }
            const uint32_t target = s_procs->targetType(id);
            // An item with target type 0 goes to the group of its category, so category 4 gives
            // code 4. Other target types share code 0. A group is created by the first item that
            // needs it, and its header is settled at that moment.
            const uint32_t code = VnUnlockItemGroupOf(target, s_procs->category(id));
            uint32_t group = CtlFrameListGetItemFrameId(list, code);
            if (!group) {
                // Items with a target type are not sorted by profession, so their group is created
                // with VN_PROFESSION_NONE. The group reads this local while it is being created
                // and keeps no pointer to it.
                uint32_t profession = target ? VN_PROFESSION_NONE : code;
                group = CtlFrameListAddItem(list, GROUP_STYLES, code, VnUnlockItemGroupProc,
                                            &profession);
            }
            if (group)
                FrameSendMsg(group, VN_UNLOCK_ITEM_GROUP_MSG_ADD, W(id), nullptr);
        }
        UpdateButton();
    }

    // An item with price 0 is shown without a cost and cannot be bought. A price whose kind is
    // unknown is logged and treated in the same way, so m_priced is true only when both the amount
    // and the currency are known.
    void Show(uint32_t item) {
        const uint32_t frame = FrameId();
        const uint32_t price = item ? s_procs->price(item) : 0;
        uint32_t kind = VN_UNLOCK_COST_NONE;
        m_priced = false;
        if (price) {
            if (VnUnlockItemCostKind(IsComponent(item), s_procs->targetType(item), &kind))
                m_priced = kind != VN_UNLOCK_COST_NONE;
            else
                LogMsg(LOG_ERROR, "Vendor unlock item page: item %u has no price kind",
                       unsigned(item));
        }
        VnUnlockPageSetPrice(frame, s_codes, m_priced ? kind : VN_UNLOCK_COST_NONE, price);
        if (const uint32_t detail = FrameGetChild(frame, VN_UNLOCK_ITEM_CHILD_DETAIL)) {
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &item, nullptr);
            // This does not settle visibility: the layout requested below hides the detail again
            // if the list would get too short.
            FrameShow(detail, true);
        }
        FrameInvalidateLayout(frame);
    }

    // Undoes Show. The detail has to forget its item as well as be hidden, because OnLayout shows
    // it again whenever it still holds one and there is room.
    void Reset() {
        const uint32_t frame = FrameId();
        m_priced = false;
        VnUnlockPageSetPrice(frame, s_codes, VN_UNLOCK_COST_NONE, 0);
        if (const uint32_t detail = FrameGetChild(frame, VN_UNLOCK_ITEM_CHILD_DETAIL)) {
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, nullptr, nullptr);
            FrameShow(detail, false);
        }
        FrameInvalidateLayout(frame);
    }

    // Goes down two levels: the outer list names the selected group, and the group names its
    // selected item. The result stays 0 if either has none.
    uint32_t SelectedItem() const {
        const uint32_t list = List();
        uint32_t code = 0, item = 0;
        if (!list || !CtlFrameListGetSelection(list, &code))
            return 0;
        if (const uint32_t group = CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(group, VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTED, nullptr, &item);
        return item;
    }

    // The unlock button is enabled only with no request pending, an item selected, a known kind of
    // cost and enough balance. The price is asked for again because it may have dropped to 0 since
    // Show set m_priced.
    void UpdateButton() {
        const uint32_t frame = FrameId();
        const uint32_t item = SelectedItem();
        VnPageEnable(frame, VN_UNLOCK_ITEM_CHILD_UNLOCK,
                     !(m_flags & FLAG_PENDING) && item && m_priced && s_procs->price(item) &&
                         VnUnlockPageAffordable(frame, s_codes));
    }

    void Unlock() {
        // The button is disabled while a request is out; a click that slips through is dropped.
        if (m_flags & FLAG_PENDING)
            return;
        uint32_t item = SelectedItem();
        if (!item)
            return;
        uint32_t quantity = 1;
        // Item and quantity are passed as arrays with one element each, hence the addresses and
        // the count of 1.
        VnMerchantGetProcs().transact(CHAR_TRANSACTION_UNLOCK_ITEM, 0, 0, nullptr, nullptr, 0, 1,
                                      &item, &quantity);
        // Set so that UpdateButton disables the button and a second call to Unlock returns at its
        // first test.
        m_flags |= FLAG_PENDING;
        UpdateButton();
    }

    uint32_t m_flags = 0;
    // True only while the shown item has both a price and a known kind of cost; Show sets it and
    // Reset clears it.
    bool m_priced = false;
};

int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_CHAR_UNLOCK_ITEM_LIST:
        case UI_MSG_CHAR_STAT_CHANGED:
        case UI_MSG_ACCOUNT_FEATURE:
            // The messages listed here must match the cases of OnMsg, and those registered in
            // OnCreate; a message missing from this switch goes to UiCtlProc instead.
            static_cast<CUnlockItemPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CUnlockItemPage>(hdr, p1, p2);
}

} // namespace vnunlockitempage
} // namespace

// Turns a button's child code into its type: VN_UNLOCK_ITEM_CHILD_TYPE + 3 gives 15. Codes outside
// the buttons give VN_UNLOCK_ITEM_TYPE_NONE, by which OnNotify tells them from the other children.
uint32_t VnUnlockItemTypeOf(uint32_t code) {
    if (code < VN_UNLOCK_ITEM_CHILD_TYPE || code >= VN_UNLOCK_ITEM_CHILD_TYPE + VN_UNLOCK_ITEM_TYPE_BUTTONS)
        return VN_UNLOCK_ITEM_TYPE_NONE;
    return vnunlockitempage::s_types[code - VN_UNLOCK_ITEM_CHILD_TYPE];
}

// The kind is written on each path. False is returned only for a component whose target type is
// not listed; an item that is no component succeeds with no cost.
bool VnUnlockItemCostKind(bool component, uint32_t targetType, uint32_t* costKind) {
    if (!component) {
        *costKind = VN_UNLOCK_COST_NONE;
        return true;
    }
    switch (targetType) {
    case 0:
        *costKind = VN_UNLOCK_COST_COMPONENT;
        return true;
    // This list is wider than the page's buttons: 24, 37, 38, 39 and 41 have a cost kind but no
    // button of their own.
    case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32:
    case 35: case 36: case 37: case 38: case 39: case 40: case 41:
        *costKind = VN_UNLOCK_COST_WEAPON_COMPONENT;
        return true;
    default:
        *costKind = VN_UNLOCK_COST_NONE;
        return false;
    }
}

// A category counts only for target type 0 and within the professions; everything else falls into
// group 0.
uint32_t VnUnlockItemGroupOf(uint32_t targetType, uint32_t category) {
    if (targetType != 0 || category >= CHAR_PROFESSIONS)
        return 0;
    return category;
}

// Only the pointer is kept, so the table has to outlive its use; null puts the defaults back.
void VnUnlockItemInstall(const VnUnlockItemProcs* procs) {
    vnunlockitempage::s_procs = procs ? procs : &vnunlockitempage::s_defaults;
}

int VnUnlockItemPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockitempage::PageProc(hdr, p1, p2);
}

int VnUnlockItemGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockitempage::GroupProc(hdr, p1, p2);
}

int VnUnlockItemEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnItemProcOf<vnunlockitempage::CUnlockItemEntry>(hdr, p1, p2);
}
