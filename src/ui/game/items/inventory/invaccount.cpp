/*
 * Builds the storage window: a page control with a page for each storage bag and perhaps one for
 * materials, the stored gold, and the deposit and withdraw buttons. AccountProc updates the
 * buttons on gold notices and passes child notifications to OnNotify; a click leads to AskGold,
 * and the amount accepted there to MoveGold, which sends the new sums. Gold dragged in or out
 * presses the same buttons, so it takes the same path. The page control's tabs run TabProc, which
 * draws icons from one image list shared by all tabs, opens a page when a drag rests on its tab,
 * and hands drops to that page.
 */
#include "ui/game/items/inventory/invaccount.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmgoldsplit.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invelementbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <tuple>

// Tooltip text by page code, in the same order as TAB_ICONS; both are indexed by the page a tab
// stands for.
const uint32_t g_invAccountTabTip[INV_ACCOUNT_TIP_PAGES] = {
    47760, 47761,  47762,  47763,  87534,  87535,  87536, 87537,
    87538, 100282, 100283, 100284, 100285, 100279, 18435,
};

namespace invaccount {

constexpr uint32_t PAGES_STYLES = 0x22300;
constexpr uint32_t GOLD_STYLES = GM_GOLD_SHOW_STORAGE | 0x300;
constexpr uint32_t BUTTON_STYLES = 0x20300;
constexpr uint32_t MOUSE_FLAG_DROP = 8;
constexpr uint32_t TEXT_SINGLE_TITLE = 18434;
constexpr uint32_t TEXT_DEPOSIT = 796, TEXT_DEPOSIT_PROMPT = 798, TEXT_DEPOSIT_ACCEPT = 797;
constexpr uint32_t TEXT_WITHDRAW = 799, TEXT_WITHDRAW_PROMPT = 801, TEXT_WITHDRAW_ACCEPT = 800;
constexpr uint32_t TAB_TIMER = 0;
// How long a drag has to rest on a tab before its page opens.
constexpr float TAB_TIMER_SECONDS = 0.5f;
constexpr uint32_t TIP_PLACE_FLAGS = 10, TIP_PLACE_VALUE = 5;
constexpr float TAB_WIDTH = 43, TAB_HEIGHT = 32;
// The tabs' icons: 18 of 32 by 32 cut from art of 256 by 256, by page.
constexpr Coord2u TAB_ICON_DIMS = {32, 32}, TAB_ICON_ART_DIMS = {256, 256};
// Page format 19, blended by their alpha, no layer flags (as the item cells).
constexpr uint32_t TAB_ICON_COUNT = 18, TAB_ICON_FORMAT = 19, TAB_ICON_TEX_OP = 7,
                   TAB_ICON_FLAGS = 0;
// The icon's place in the art by page code, which is not the page's own number: page 4 uses icon
// 8. Each value must stay below TAB_ICON_COUNT.
constexpr uint32_t TAB_ICONS[INV_ACCOUNT_TIP_PAGES] = {0, 1, 2, 3, 8,  9,  10, 11,
                                                       4, 5, 6, 7, 12, 16, 17};
constexpr Coord2f TAB_ICON_OFFSET = {10, -4};
constexpr unsigned TAB_ICON_LAYER = 5;

// The state of one storage window. Children are not kept here but looked up by code under frameId,
// so a dialog that has been closed leaves no stale id behind.
struct Account : CUiCtl {
    uint32_t frameId = 0;
    bool materials = false;

    void OnCreate(void* const* record) override;
};

// Makes the missing bag count be logged once rather than at each opening.
std::atomic<bool> s_missBagCount;
// The storage bags are the inventory's bags of the kind that lives in bag slots 7 to 20.
uint32_t AttachedStorageBags() {
    // Without a player inventory there is no count to read, and the window then has no bag pages.
    return ItemCliHasPlayerInventory() ? ItemCliGetInventoryWord24() : 0;
}
// bagItem asks the bag panes' service at each call, so it follows whichever bag procedures are
// installed at that moment.
const InvAccountProcs s_defaults = {
    .storageBagCount = AttachedStorageBags,
    .bagItem = [](int32_t slot) { return InvBagSvc().bagItem(slot); },
    .prefGet = PrefGetValue,
    .prefSet = PrefSetValue,
    .carriedGold = ItemCliGetGold,
    .storageGold = ItemCliGetStorageGold,
    .sendGold = ItemCliSendMsg83,
};
// Initialised at compile time, so the defaults are in place before any start-up code can ask for
// them.
constinit CUpcall<InvAccountProcs> s_procs(&s_defaults);

const InvAccountProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The result never exceeds INV_ACCOUNT_BAG_PAGES, because AddPages uses it to index an array of
// that size. A missing service counts as no bags.
uint32_t StorageBagCount() {
    if (!P().storageBagCount) {
        if (UpcallFirstMiss(&s_missBagCount))
            LogMissingService("Storage: the storage bag count is not known; no bag pages");
        return 0;
    }
    const uint32_t count = P().storageBagCount();
    if (count > INV_ACCOUNT_BAG_PAGES) {
        LogMsg(LOG_ERROR, "Storage: %u storage bags reported; %u shown", count,
               INV_ACCOUNT_BAG_PAGES);
        return INV_ACCOUNT_BAG_PAGES;
    }
    return count;
}

uint32_t Child(const Account* a, uint32_t code) {
    return FrameGetChild(a->frameId, code);
}

// Runs at the end of Build and on each gold notice. A button that could not be created is skipped.
void UpdateButtons(const Account* a) {
    const uint32_t g = P().carriedGold(), s = P().storageGold();
    if (const uint32_t b = Child(a, INV_ACCOUNT_CHILD_DEPOSIT))
        FrameEnable(b, InvAccountCanDeposit(g, s));
    if (const uint32_t b = Child(a, INV_ACCOUNT_CHILD_WITHDRAW))
        FrameEnable(b, InvAccountCanWithdraw(g, s));
}

// Clicks a button from code, so that a drag ends in the same notification, and so in the same
// AskGold, as a click by the player.
void Press(const Account* a, uint32_t code) {
    if (const uint32_t b = Child(a, code))
        FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
}

// Moves amount from carried to stored gold (deposit) or back; an amount the money at hand
// cannot cover is refused, so neither sum ever wraps.
void MoveGold(bool deposit, uint32_t amount) {
    // The sums are read afresh: they may have changed while the dialog was open, so the limit
    // shown there cannot be relied on.
    const uint32_t g = P().carriedGold(), s = P().storageGold();
    const uint32_t limit = deposit ? GmGoldDepositLimit(g, s) : GmGoldWithdrawLimit(g, s);
    if (amount == 0 || amount > limit) {
        LogMsg(LOG_ERROR, "Storage: %s of %u gold refused (at most %u)",
               deposit ? "deposit" : "withdrawal", amount, limit);
        return;
    }
    // Both new totals are sent, not the difference: with 500 carried and 100 stored, a deposit of
    // 200 sends 300 and 300.
    if (deposit)
        P().sendGold(g - amount, s + amount);
    else
        P().sendGold(g + amount, s - amount);
}

void AskGold(const Account* a, bool deposit) {
    const uint32_t g = P().carriedGold(), s = P().storageGold();
    const uint32_t m = deposit ? GmGoldDepositLimit(g, s) : GmGoldWithdrawLimit(g, s);
    if (m == 0)
        return; // the button was pressed before its state followed the gold
    // With a single coin to move there is nothing to ask, so no dialog opens.
    if (m == 1) {
        MoveGold(deposit, 1);
        return;
    }
    const uint32_t code = deposit ? INV_ACCOUNT_CHILD_DEPOSIT_DLG : INV_ACCOUNT_CHILD_WITHDRAW_DLG;
    // Deposit and withdrawal have a dialog code each. An older dialog of the same kind is removed
    // first, so that only one holds the code.
    if (const uint32_t old = Child(a, code))
        FrameDestroy(old);
    const GmGoldSplitCreate create = {
        TextEncodeId(deposit ? TEXT_DEPOSIT_PROMPT : TEXT_WITHDRAW_PROMPT),
        TextEncodeId(deposit ? TEXT_DEPOSIT_ACCEPT : TEXT_WITHDRAW_ACCEPT)};
    if (const uint32_t dialog =
            FrameCreate(a->frameId, deposit ? GM_GOLD_STYLE_DEPOSIT : GM_GOLD_STYLE_WITHDRAW, code,
                        GmGoldSplitProc, const_cast<GmGoldSplitCreate*>(&create), nullptr))
        FrameAddClass(dialog, UiCtlDlgProc, 0);
}

// Finds out which bags exist before adding any page, because the style of the first page already
// depends on how many there will be.
void AddPages(const Account* a, uint32_t pages) {
    uint32_t bagPages = 0;
    bool bags[INV_ACCOUNT_BAG_PAGES] = {};
    const uint32_t count = StorageBagCount();
    // An empty slot is skipped but keeps its number: bags at 0 and 2 become pages 0 and 2, not 0
    // and 1. Page codes thus stay tied to slots, which the remembered page, tooltips and icons
    // need.
    for (uint32_t i = 0; i < count; ++i)
        if (P().bagItem(int32_t(INV_ACCOUNT_BAG_SLOT_FIRST + i)) != 0) {
            bags[i] = true;
            ++bagPages;
        }
    // A lone bag page keeps its header and gets a title; as soon as there are several pages, the
    // headers are left off.
    const bool single = bagPages == 1 && !a->materials;
    const uint32_t styles = single ? 0u : uint32_t(INV_BAG_STYLE_NO_HEADER);
    for (uint32_t i = 0; i < INV_ACCOUNT_BAG_PAGES; ++i)
        if (bags[i]) {
            const uint32_t page = CtlPageAddPage(pages, nullptr, styles, int32_t(i), InvBagProc,
                                                 W(INV_ACCOUNT_BAG_SLOT_FIRST + i));
            if (single && page)
                FrameSetTitle(page, TextEncodeId(TEXT_SINGLE_TITLE));
        }
    if (a->materials)
        CtlPageAddPage(pages, nullptr, INV_BAG_STYLE_NO_HEADER, int32_t(INV_ACCOUNT_PAGE_MATERIALS),
                       InvElementBagProc, W(INV_BAG_SLOT_STORAGE_MATERIALS));
    // Read once the pages exist, since only a page that is there can be selected. A remembered
    // page whose bag is gone, or a value out of range, is ignored.
    const uint32_t remembered = P().prefGet(PREF_VALUE_STORAGE_BAG_PAGE);
    if (remembered <= INV_ACCOUNT_PAGE_MATERIALS && FrameGetChild(pages, remembered))
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, W(remembered), nullptr);
}

// Stacked on the page control: its tabs get the storage tab class.
int PagesSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        // The base class fills in the metrics first, and only the tab class and its sizes are then
        // replaced.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p2) {
            auto* m = static_cast<CtlPageMetrics*>(p2);
            m->tabClass = InvAccountTabProc;
            m->tabHeight = TAB_HEIGHT;
            m->minTabWidth = TAB_WIDTH;
        }
        return result;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void Build(Account* a, const UiMsgCharStorageOpened* opened) {
    // Without an opening message there is no materials page.
    a->materials = opened && (opened->materials & INV_ACCOUNT_FLAG_MATERIALS) != 0;
    const uint32_t frame = a->frameId;
    if (const uint32_t pages = FrameCreate(frame, PAGES_STYLES, INV_ACCOUNT_CHILD_PAGES,
                                           CtlPageProc, nullptr, u"Pages")) {
        // Stacked before the pages are added, so that their tabs are already made with the storage
        // tab class.
        FrameAddClass(pages, PagesSkinProc, 0);
        AddPages(a, pages);
    }
    if (const uint32_t gold =
            FrameCreate(frame, GOLD_STYLES, INV_ACCOUNT_CHILD_GOLD, GmGoldProc, nullptr, u"Gold"))
        FrameAddClass(gold, UiCtlBorderProc, 0);
    for (const auto& [code, text, name] :
         {std::tuple{INV_ACCOUNT_CHILD_DEPOSIT, TEXT_DEPOSIT, u"BtnDeposit"},
          std::tuple{INV_ACCOUNT_CHILD_WITHDRAW, TEXT_WITHDRAW, u"BtnWithdraw"}})
        if (const uint32_t button = FrameCreate(frame, BUTTON_STYLES, code, UiCtlBtnProc,
                                                const_cast<char16_t*>(TextEncodeId(text)), name))
            FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_FLAT, 0);
    FrameSetMouseFlags(frame, MOUSE_FLAG_DROP, 0);
    // Either sum can change what may be moved, so both notices lead to UpdateButtons.
    FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
    FrameRegisterMsg(frame, UI_MSG_ITEM_STORAGE_GOLD);
    UpdateButtons(a);
}

void OnNotify(Account* a, const FrameNotify& n) {
    // The parameter's meaning depends on the sender: a page code from the page control, an amount
    // from the dialogs.
    const uintptr_t p1 = reinterpret_cast<uintptr_t>(n.param1);
    switch (n.code) {
    case INV_ACCOUNT_CHILD_PAGES:
        // The range check keeps anything but a page code out of the preference.
        if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED && p1 <= INV_ACCOUNT_PAGE_MATERIALS)
            P().prefSet(PREF_VALUE_STORAGE_BAG_PAGE, uint32_t(p1));
        break;
    case INV_ACCOUNT_CHILD_GOLD:
        // Stored gold dragged onto a window that takes it: the amount is asked here.
        if (n.notifyId == GM_GOLD_SHOW_NOTIFY_DRAG_DONE && n.param1 &&
            static_cast<const FrameMsgDrag*>(n.param1)->accepted != 0)
            Press(a, INV_ACCOUNT_CHILD_WITHDRAW);
        break;
    case INV_ACCOUNT_CHILD_DEPOSIT:
    case INV_ACCOUNT_CHILD_WITHDRAW:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            AskGold(a, n.code == INV_ACCOUNT_CHILD_DEPOSIT);
        break;
    case INV_ACCOUNT_CHILD_DEPOSIT_DLG:
    case INV_ACCOUNT_CHILD_WITHDRAW_DLG:
        // The dialog's code tells the direction, and MoveGold checks the amount again before it
        // sends.
        if (n.notifyId == GM_GOLD_SPLIT_NOTIFY_ACCEPT)
            MoveGold(n.code == INV_ACCOUNT_CHILD_DEPOSIT_DLG, uint32_t(p1));
        break;
    default:
        break;
    }
}

bool IsCarriedGold(const FrameMsgDrag* d) {
    return d && d->dragFlags == INV_DRAG_GOLD;
}

void Account::OnCreate(void* const* record) {
    frameId = FrameId();
    // The record's first entry is the opening message; either may be null, and Build copes with
    // that.
    Build(this, record ? static_cast<const UiMsgCharStorageOpened*>(record[0]) : nullptr);
}

int AccountProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Until the Account exists, as during creation, messages go to UiCtlProc.
    Account* a = GmCtlFind<Account>(hdr);
    if (!a)
        return UiCtlProc<Account>(hdr, p1, p2);
    switch (hdr->msgId) {
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        UpdateButtons(a);
        return 0;
    case FRAME_MSG_DRAG_OVER:
        // Carried gold is accepted only while at least one coin can be deposited; other drags are
        // refused outright.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut)
            *d->acceptedOut =
                IsCarriedGold(d) && GmGoldDepositLimit(P().carriedGold(), P().storageGold()) != 0
                    ? INV_ANSWER_WINDOW
                    : INV_ANSWER_REFUSE;
        return 0;
    case FRAME_MSG_DROP:
        if (IsCarriedGold(static_cast<const FrameMsgDrag*>(p1)))
            Press(a, INV_ACCOUNT_CHILD_DEPOSIT);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(a, *static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        return UiCtlProc<Account>(hdr, p1, p2);
    }
}

// The tab's page code, and that page when the tab belongs to a page control.
int32_t TabPage(uint32_t tab) {
    // A tab's code is the bitwise complement of its page: 0xFFFFFFFF is page 0 and 0xFFFFFFFC page
    // 3. An ordinary code such as 2 gives -3, and callers take a negative result as no page.
    return ~int32_t(FrameGetCode(tab));
}
uint32_t TabPageFrame(uint32_t tab) {
    const int32_t page = TabPage(tab);
    return page >= 0 ? FrameGetChild(FrameGetParent(tab), uint32_t(page)) : 0;
}

int TabDragAnswer(uint32_t tab, const FrameMsgDrag* d) {
    const uint32_t item = InvDropMove(d).itemId;
    if (!item)
        return INV_ANSWER_REFUSE;
    // The materials page takes only items that are one of its materials; an index of ITEM_ELEMENTS
    // or more means none.
    if (TabPage(tab) == int32_t(INV_ACCOUNT_PAGE_MATERIALS) &&
        InvElementBagMaterial(item) >= ITEM_ELEMENTS)
        return INV_ANSWER_REFUSE;
    return INV_ANSWER_WINDOW;
}

void TabDrop(uint32_t tab, const FrameMsgDrag* d) {
    // A timer still running from the hover would otherwise click the tab after the drop.
    FrameKillTimer(tab, TAB_TIMER);
    if (TabDragAnswer(tab, d) == INV_ANSWER_REFUSE)
        return;
    InvSlotMove move = InvDropMove(d);
    // Opens the page before a move that has to ask for a quantity, so that the question comes with
    // its page in view.
    if (move.askQuantity)
        FrameSendMsg(tab, CTLBTN_MSG_CLICK, nullptr, nullptr);
    if (const uint32_t page = TabPageFrame(tab)) {
        FrameSendMsg(page, INV_BAG_MSG_MOVE_HERE, &move, nullptr);
    }
}

HFrameImageList s_tabIcons = nullptr;
uint32_t s_tabIconUsers = 0;

void AcquireTabIcons() {
    // Only the first tab loads the art. The count rises for each caller, so a failed load is not
    // tried again until all tabs are gone.
    if (s_tabIconUsers++ || s_tabIcons)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(INV_STORAGE_TAB_ICON_ART, path);
    s_tabIcons = FrameImageListCreate(TAB_ICON_FORMAT, TAB_ICON_TEX_OP, TAB_ICON_FLAGS,
                                      TAB_ICON_DIMS, TAB_ICON_ART_DIMS, path, TAB_ICON_COUNT);
}
void ReleaseTabIcons() {
    // The test for zero keeps an unmatched release from wrapping the count; the list is closed
    // with the last tab.
    if (!s_tabIconUsers || --s_tabIconUsers)
        return;
    if (s_tabIcons)
        HandleClose(s_tabIcons);
    s_tabIcons = nullptr;
}

// The tab's icon in a square as large as the content allows, set in from its corner.
void DrawTabIcon(uint32_t tab, const FrameUpdateContentParams& p) {
    // Nothing is drawn unless the update covers the icon's layer, the art is loaded and the tab
    // stands for a known page.
    const int32_t page = TabPage(tab);
    if (!s_tabIcons || !(p.layerMask & (1u << TAB_ICON_LAYER)) || page < 0 ||
        uint32_t(page) >= INV_ACCOUNT_TIP_PAGES)
        return;
    const Rect2f& r = p.clientRect;
    // The shorter side makes the square: a 43 by 32 area at the origin gives 32, and the offset
    // puts the icon from (10, -4) to (42, 28).
    const float side = MathMin(r.x1 - r.x0, r.y1 - r.y0);
    const float x = r.x0 + TAB_ICON_OFFSET.x, y = r.y0 + TAB_ICON_OFFSET.y;
    FrameSetLayerImage(tab, Rect2f{x, y, x + side, y + side}, s_tabIcons, TAB_ICONS[page],
                       TAB_ICON_LAYER, nullptr);
}

int TabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t tab = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        ReleaseTabIcons();
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            DrawTabIcon(tab, *static_cast<const FrameUpdateContentParams*>(p1));
        return result;
    }
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // Paired with the release on FRAME_MSG_DESTROY; each tab holds one use of the shared icons
        // for its lifetime.
        AcquireTabIcons();
        const int32_t page = TabPage(tab);
        if (page >= 0 && uint32_t(page) < INV_ACCOUNT_TIP_PAGES) {
            const char16_t* coded = TextEncodeId(g_invAccountTabTip[page]);
            FrameSetTooltip(tab, 0, UiTipTextProc, coded, StrBytes(coded));
            FrameSetTooltipPlacement(tab, TIP_PLACE_FLAGS, TIP_PLACE_VALUE, Coord2f{0, 0});
        }
        FrameSetMouseFlags(tab, MOUSE_FLAG_DROP, 0);
        return result;
    }
    case FRAME_MSG_DRAG_OVER:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut)
            *d->acceptedOut = TabDragAnswer(tab, d);
        return 0;
    case FRAME_MSG_DRAG_TARGET:
        // A parameter means a drag has come over the tab, none that it has left; leaving stops the
        // timer, so brushing past a tab does not open it.
        if (p1)
            FrameSetTimer(tab, TAB_TIMER, TAB_TIMER_SECONDS);
        else
            FrameKillTimer(tab, TAB_TIMER);
        return 0;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1); t && t->code == TAB_TIMER) {
            // The drag has rested long enough, so the tab is clicked as if by the player and its
            // page opens under the drag.
            FrameSendMsg(tab, CTLBTN_MSG_CLICK, nullptr, nullptr);
            return 0;
        }
        break;
    case FRAME_MSG_DROP:
        if (p1)
            TabDrop(tab, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = Coord2f{TAB_WIDTH, TAB_HEIGHT};
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace invaccount

// Says only whether any deposit is possible, which is enough to enable the button; how much fits
// is worked out by GmGoldDepositLimit.
bool InvAccountCanDeposit(uint32_t carried, uint32_t stored) {
    return carried > 0 && stored < GM_GOLD_STORAGE_MAX;
}

// The mirror case: a full purse blocks a withdrawal even when gold is stored.
bool InvAccountCanWithdraw(uint32_t carried, uint32_t stored) {
    return stored > 0 && carried < GM_GOLD_CARRY_MAX;
}

void InvAccountInstall(const InvAccountProcs* procs) {
    invaccount::s_procs.Install(procs);
}

const InvAccountProcs& InvAccountGetProcs() {
    return invaccount::P();
}

int InvAccountProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invaccount::AccountProc(hdr, p1, p2);
}

int InvAccountTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invaccount::TabProc(hdr, p1, p2);
}
