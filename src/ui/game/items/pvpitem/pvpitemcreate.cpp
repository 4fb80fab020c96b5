/*
 * Runs the window in which a player picks a PvP item, its upgrades and a dye on one of several
 * pages and sends a creation request. Pages report changes to the window by notify; the window
 * passes agent, refresh and colour down to them by message. No choice is stored here: it is read
 * from the lists and the picker when it is needed. Creation waits until both the unlock data and
 * the agent's equipment list are there, in whichever order they arrive, and a change of agent
 * clears that list again.
 */
#include "ui/game/items/pvpitem/pvpitemcreate.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "game/account/acctcli.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlpage.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/agents/gmposseroster.h"
#include "ui/game/items/pvpitem/pvpitemint.h"
#include "ui/game/items/pvpitem/pvpitemlist.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace pvpitemcreate {

constexpr uint32_t ROSTER_STYLES = 768;
constexpr uint32_t CREATE_STYLES = 0x20100, EQUIP_STYLES = 0x8100;
constexpr uint32_t CONFIRM_STYLES = 0x254030, NOTICE_STYLES = 0x288030;
constexpr uint32_t TEXT_NO = 26, TEXT_OK = 23;
constexpr int32_t LAYER_ABOVE = 1;
constexpr float CREATE_WIDTH = 120;
constexpr uint32_t PROFESSION_NO_HEADGEAR_DYE_A = 6, PROFESSION_NO_HEADGEAR_DYE_B = 9;
constexpr uint32_t HEADGEAR_PAGE = 3;

// Indexed by page. Pages 0 and 1 share slot 0, and page 3, the headgear page, stands for slot 4,
// so a page number must not be used as a slot.
constexpr uint32_t s_slots[PVP_PAGES] = {0, 0, 1, 4, 2, 6, 3, 5};
constexpr uint32_t s_tabTexts[PVP_PAGES] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};
// Turns the picker's index into the colour value of a request: index 0 is colour 9 and index 1 is
// colour 2.
constexpr uint32_t s_colors[PVP_PAGE_COLORS] = {9, 2, 3, 4, 5, 6, 7, 8};

// The upgrade lists in the order of the selection record.
struct UpgradeList {
    uint32_t child;
    uint32_t mask;
};
constexpr UpgradeList s_upgradeLists[ITEM_UPGRADE_SLOTS] = {
    {PVP_PAGE_CHILD_UPGRADES_A, 0x10000},
    {PVP_PAGE_CHILD_UPGRADES_B, 0x100000},
    {PVP_PAGE_CHILD_UPGRADES_C, 0x4000000},
};

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// Keeps the low 32 bits, which is enough for the ids and indices that travel in message
// parameters.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Gives 0 for no agent, no inventory, a slot out of range or an empty slot, so callers need only
// one test. The service is not asked about a slot out of range.
uint32_t Equipped(uint32_t agent, uint32_t slot) {
    const uint32_t inventory = agent ? GmAgentGetInventory(agent) : 0;
    return inventory && slot < ITEM_EQUIP_SLOTS ? PvpItem().equippedItem(inventory, slot) : 0;
}

// ---- Pages ----

struct Page final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // A copy of FrameId() for the free functions below, which look up the children through it.
    uint32_t frame = 0;
    uint32_t page = PVP_PAGE_NONE;
    uint32_t agent = 0;
};

uint32_t PageProfession(const Page& p) {
    return PvpAgentGetProfession(p.agent);
}

// The filter is a local passed by address, so it is valid only while the message is being handled.
void PageFilter(const Page& p, uint32_t child, uint32_t itemType, uint32_t profession,
                uint32_t slot) {
    if (const uint32_t list = FrameGetChild(p.frame, child)) {
        PvpItemListFilter f = {p.agent, p.page, itemType, profession, slot};
        FrameSendMsg(list, PVP_LIST_MSG_SET_FILTER, &f, nullptr);
    }
}

// Sets the upgrade lists to match an equipment record. Per list the order is show, filter, select
// and then hide if nothing is left.
void PagePreselect(const Page& p, uint32_t itemType, uint32_t profession,
                   const ItemEquipSpecEntry& record) {
    for (const UpgradeList& u : s_upgradeLists) {
        const uint32_t list = FrameGetChild(p.frame, u.child);
        ASSERTMSG(list, "list");
        // An earlier refresh may have hidden the list, so it is shown again before its entries are
        // judged anew.
        FrameShow(list, true);
        PageFilter(p, u.child, itemType, profession, record.equipSlot);
        uint32_t unlock = 0;
        const bool matched = PvpEquipUpgradeOfKind(record, u.mask, &unlock);
        if (matched)
            FrameSendMsg(list, PVP_LIST_MSG_SELECT, W(unlock), nullptr);
        // Without a match a selection that survived the filter stays. Only when there is none,
        // reported as -1, is the entry 0 selected.
        if (!matched && FrameSendMsg(list, PVP_LIST_MSG_GET_SELECTED, nullptr, nullptr) == -1)
            FrameSendMsg(list, PVP_LIST_MSG_SELECT, W(0), nullptr);
        // Hiding an empty list also takes it out of the result: PageSelection skips hidden lists
        // and PageArrange gives them no room.
        if (!FrameSendMsg(list, PVP_LIST_MSG_HAS_ENTRIES, nullptr, nullptr))
            FrameShow(list, false);
    }
    FrameInvalidateLayout(p.frame);
}

// The output may be used only when the result is true; without an agent, an inventory or an
// equipment list there is no record.
bool PageSpecRecord(const Page& p, uint32_t slot, ItemEquipSpecEntry* out) {
    const uint32_t inventory = p.agent ? GmAgentGetInventory(p.agent) : 0;
    ItemEquipSpecBlock spec{};
    return inventory && PvpItem().equipSpec(inventory, &spec) &&
           PvpEquipFindRecord(spec, p.page, slot, out);
}

// Brings the lists in line with the agent's equipment list. With no profession known there is
// nothing to filter by, so the page stays as it is.
void PageRefresh(const Page& p) {
    const uint32_t profession = PageProfession(p);
    if (profession == PVP_PROFESSION_NONE)
        return;
    if (p.page >= PVP_PAGES)
        ErrAssertFail("0", __FILE__, __LINE__);
    const uint32_t slot = PvpPageEquipSlot(p.page);
    // The base list is filtered by slot and profession for any item type, while the upgrade lists
    // below need the type of the base item.
    PageFilter(p, PVP_PAGE_CHILD_BASE, PVP_ITEM_TYPE_ANY, profession, slot);
    ItemEquipSpecEntry record{};
    const bool found = PageSpecRecord(p, slot, &record);
    if (found) {
        const ConstItemPvpItem* r =
            record.pvpItemIndex ? PvpItem().item(record.pvpItemIndex) : nullptr;
        // A record without a known PvP item still needs a type for its upgrades, so the slot
        // supplies it: slot 4, for example, gives type 16.
        const uint32_t itemType = r ? r->itemType : PvpSlotDefaultItemType(record.equipSlot);
        PagePreselect(p, itemType, profession, record);
    }
    const bool keep = PvpItemKeepsCurrent(Equipped(p.agent, slot));
    // Key 0 stands for no new item. It is used when the slot has no record and also when the worn
    // item is one to keep, even if a record was found.
    const uint32_t key = found && !keep ? record.pvpItemIndex : 0;
    if (const uint32_t base = FrameGetChild(p.frame, PVP_PAGE_CHILD_BASE))
        FrameSendMsg(base, PVP_LIST_MSG_SELECT, W(key), nullptr);
}

bool PageShown(const Page& p, uint32_t child) {
    const uint32_t f = FrameGetChild(p.frame, child);
    return f && FrameIsShown(f);
}

// A list without a selection stands for none: an index the service would refuse never leaves.
uint32_t PageKey(const Page& p, uint32_t child) {
    const uint32_t list = FrameGetChild(p.frame, child);
    const int32_t key = list ? FrameSendMsg(list, PVP_LIST_MSG_GET_SELECTED, nullptr, nullptr) : -1;
    // Both -1, nothing selected, and 0, the none entry, come out as 0.
    return key > 0 ? uint32_t(key) : 0;
}

// Starts from an all-zero record, so hidden lists and a hidden picker contribute 0 even if they
// still hold a selection.
void PageSelection(const Page& p, PvpItemPageSelection* out) {
    *out = PvpItemPageSelection{};
    out->pvpItem = PageKey(p, PVP_PAGE_CHILD_BASE);
    for (uint32_t i = 0; i < ITEM_UPGRADE_SLOTS; ++i)
        if (PageShown(p, s_upgradeLists[i].child))
            out->upgrades[i] = PageKey(p, s_upgradeLists[i].child);
    if (PageShown(p, PVP_PAGE_CHILD_COLORS)) {
        const int index = FrameSendMsg(FrameGetChild(p.frame, PVP_PAGE_CHILD_COLORS),
                                       GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr);
        // A negative or too large picker index becomes colour 0 instead of reading past the table.
        out->color = index >= 0 && uint32_t(index) < PVP_PAGE_COLORS ? s_colors[index] : 0;
    }
}

void PageSetAgent(Page* p, uint32_t agent) {
    // The agent is stored even if its profession is not known. In that case the picker just keeps
    // its visibility.
    p->agent = agent;
    const uint32_t profession = PageProfession(*p);
    if (profession == PVP_PROFESSION_NONE)
        return;
    // Weapon pages offer the dye for any agent, the other pages only for the controlled one. The
    // headgear page drops it as well for professions 6 and 9.
    bool show = agent == GmItem().controlledAgent() || p->page < PVP_WEAPON_PAGES;
    if (p->page == HEADGEAR_PAGE &&
        (profession == PROFESSION_NO_HEADGEAR_DYE_A || profession == PROFESSION_NO_HEADGEAR_DYE_B))
        show = false;
    if (const uint32_t picker = FrameGetChild(p->frame, PVP_PAGE_CHILD_COLORS))
        FrameShow(picker, show);
    FrameInvalidateLayout(p->frame);
}

void Page::OnCreate(void* const* record) {
    const auto* c = record ? static_cast<const PvpItemPageCreate*>(record[0]) : nullptr;
    ASSERTMSG(c, "createParam");
    Page* p = this;
    p->frame = FrameId();
    p->page = c->page;
    // The picker is created before PageSetAgent runs below, which looks it up to show or hide it.
    GmCtlColorPickCreate colors = {s_colors, 0, 0, PVP_PAGE_COLORS, 1, 0};
    FrameCreate(p->frame, 0, PVP_PAGE_CHILD_COLORS, GmCtlColorPickProc, &colors, nullptr);
    if (const uint32_t label =
            FrameCreate(p->frame, 0, PVP_PAGE_CHILD_LABEL, CtlTextProc, nullptr, nullptr))
        CtlTextSetCodedText(label, TextEncodeId(PVP_CREATE_TEXT_LABEL));
    // The base list takes all mask bits, while each upgrade list below gets just its own bit. The
    // last member tells the two kinds apart, 0 for base and 1 for upgrades.
    PvpItemListCreate base = {c->agent, 0xFFFFFFFF, 0};
    if (const uint32_t list =
            FrameCreate(p->frame, 0, PVP_PAGE_CHILD_BASE, PvpItemListProc, &base, nullptr))
        FrameSetLayer(list, LAYER_ABOVE);
    for (const UpgradeList& u : s_upgradeLists) {
        PvpItemListCreate upgrade = {c->agent, u.mask, 1};
        FrameCreate(p->frame, 0, u.child, PvpItemListProc, &upgrade, nullptr);
    }
    PageSetAgent(p, c->agent);
}

void PageOnNotify(Page* p, const FrameNotify& n) {
    if (n.code == PVP_PAGE_CHILD_COLORS && n.notifyId == GM_CTL_COLOR_PICK_NOTIFY_PICKED) {
        // Two notifies go up: the first carries the colour so that the window can copy it to the
        // other pages, the second makes it update its buttons.
        FrameNotifyParent(p->frame, PVP_PAGE_NOTIFY_COLOR, n.param1, nullptr);
        FrameNotifyParent(p->frame, PVP_PAGE_NOTIFY_CHANGED, nullptr, nullptr);
        return;
    }
    if (n.notifyId != PVP_LIST_NOTIFY_SELECTED)
        return;
    // The cast through a signed pointer-sized type keeps a key of -1 negative, so the test below
    // rejects it.
    const int32_t key = int32_t(intptr_t(n.param1));
    // A new base item changes which upgrades fit, so the three lists are filtered by its type. Key
    // 0 leaves their filters as they are.
    if (n.code == PVP_PAGE_CHILD_BASE && key > 0) {
        // The range is tested before the service is asked, so an index past the table counts as no
        // record.
        const ConstItemPvpItem* r =
            uint32_t(key) < ITEM_PVP_ITEM_COUNT ? PvpItem().item(uint32_t(key)) : nullptr;
        const uint32_t profession = PageProfession(*p);
        if (r && profession != PVP_PROFESSION_NONE)
            for (const UpgradeList& u : s_upgradeLists)
                PageFilter(*p, u.child, r->itemType, profession,
                           GmItem().typeEquipSlot(r->itemType));
    }
    // Sent for upgrade lists and for a cleared selection too, because each of them changes what
    // the button would create.
    FrameNotifyParent(p->frame, PVP_PAGE_NOTIFY_CHANGED, nullptr, nullptr);
}

// Takes corners, not a size. A frame of 0 is ignored and crossed corners give a size of 0, so
// callers need no checks in small windows.
void Place(uint32_t frame, const Rect2f& r) {
    if (frame)
        FrameSetRect(frame, Coord2f{r.x0, r.y0},
                     Coord2f{std::max(0.0f, r.x1 - r.x0), std::max(0.0f, r.y1 - r.y0)});
}

// Label at the top; base items in the left column, the shown upgrade lists in the right column
// and, with three, the lower left quadrant; the dye picker at the bottom left.
void PageArrange(const Page& p, Coord2f size) {
    const float line = FrameGetTextHeight(p.frame), half = line / 2;
    float top = size.y;
    if (const uint32_t label = FrameGetChild(p.frame, PVP_PAGE_CHILD_LABEL)) {
        const float h = FrameMeasure(label, Coord2f{size.x, 0}).y;
        Place(label, Rect2f{0, top - h, size.x, top});
        top -= h + line;
    }
    top = std::max(0.0f, top);
    // Columns and quadrants leave one text line between them. For a size of 420x300, a line of 20
    // and a label of 30, top is 250, column 200, quadrant 115 and rightX 220.
    const float column = size.x / 2 - half, quadrant = top / 2 - half;
    const float rightX = size.x - column;
    // Visible lists are packed to the front, so if only the second one is shown it is shown[0] and
    // fills the right column.
    uint32_t shown[ITEM_UPGRADE_SLOTS] = {};
    uint32_t count = 0;
    for (const UpgradeList& u : s_upgradeLists)
        if (PageShown(p, u.child))
            shown[count++] = FrameGetChild(p.frame, u.child);
    const bool picker = PageShown(p, PVP_PAGE_CHILD_COLORS);
    const float pickerH = quadrant / 10;
    const float leftBottom = picker ? pickerH + half : 0;
    Place(FrameGetChild(p.frame, PVP_PAGE_CHILD_COLORS), Rect2f{0, 0, column, pickerH});
    const uint32_t base = FrameGetChild(p.frame, PVP_PAGE_CHILD_BASE);
    // With three lists the third needs the lower left quadrant, so the base list is cut to the
    // upper one. Otherwise it reaches down to the picker or the bottom edge.
    if (count == ITEM_UPGRADE_SLOTS)
        Place(base, Rect2f{0, top - quadrant, column, top});
    else
        Place(base, Rect2f{0, leftBottom, column, top});
    if (count == 1) {
        Place(shown[0], Rect2f{rightX, 0, size.x, top});
    } else if (count >= 2) {
        // The first list goes above the second, since y grows upwards; the gap between them is top
        // minus two quadrants, which is one line.
        Place(shown[0], Rect2f{rightX, top - quadrant, size.x, top});
        Place(shown[1], Rect2f{rightX, 0, size.x, quadrant});
    }
    if (count == 3)
        Place(shown[2], Rect2f{0, leftBottom, column, quadrant});
}

void Page::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        PageArrange(*this, m->clientSize);
}

int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Until the object exists the shared dispatcher takes the message, which is how the page gets
    // created.
    Page* p = GmCtlFind<Page>(hdr);
    if (!p)
        return UiCtlProc<Page>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            PageOnNotify(p, *static_cast<const FrameNotify*>(p1));
        return 0;
    case PVP_PAGE_MSG_REFRESH:
        PageRefresh(*p);
        return 0;
    case PVP_PAGE_MSG_GET_SELECTION:
        if (p2)
            PageSelection(*p, static_cast<PvpItemPageSelection*>(p2));
        return 0;
    case PVP_PAGE_MSG_SET_AGENT:
        PageSetAgent(p, Word(p1));
        return 0;
    case PVP_PAGE_MSG_SET_COLOR:
        if (const uint32_t picker = FrameGetChild(p->frame, PVP_PAGE_CHILD_COLORS);
            picker && Word(p1) < PVP_PAGE_COLORS)
            FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SELECT, p1, nullptr);
        return 0;
    default:
        break;
    }
    return UiCtlProc<Page>(hdr, p1, p2);
}

// ---- The window ----

struct Window final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    // Once set it stays set; from then on only the equipment list of the current agent can hold up
    // creation.
    bool unlockReady = false;
};

// The roster has the last word on the agent. If it is missing or answers 0, the controlled agent
// is used.
uint32_t WinAgent(const Window& w) {
    uint32_t agent = 0;
    if (const uint32_t roster = FrameGetChild(w.frame, PVP_CREATE_CHILD_ROSTER))
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_AGENT, &agent, nullptr);
    return agent ? agent : GmItem().controlledAgent();
}

uint32_t WinInventory(const Window& w) {
    const uint32_t agent = WinAgent(w);
    return agent ? GmAgentGetInventory(agent) : 0;
}

uint32_t WinPages(const Window& w) {
    return FrameGetChild(w.frame, PVP_CREATE_CHILD_PAGES);
}

uint32_t WinPage(const Window& w, uint32_t page) {
    const uint32_t pages = WinPages(w);
    return pages ? CtlPageGetPageFrame(pages, int32_t(page)) : 0;
}

// The result is -1 when there are no pages, which callers must test before using it as an index.
int32_t WinCurrentPage(const Window& w) {
    int32_t current = -1;
    if (const uint32_t pages = WinPages(w))
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
    return current;
}

// The same parameter goes to every existing page, including those that are not in front.
void WinToPages(const Window& w, uint32_t msg, void* p1) {
    for (uint32_t i = 0; i < PVP_PAGES; ++i)
        if (const uint32_t page = WinPage(w, i))
            FrameSendMsg(page, msg, p1, nullptr);
}

// The output is cleared before any early return, so WinUpdateEquip can ignore the result and
// simply see no item.
bool WinCurrentSelection(const Window& w, PvpItemPageSelection* out) {
    *out = PvpItemPageSelection{};
    const int32_t current = WinCurrentPage(w);
    const uint32_t page = current >= 0 ? WinPage(w, uint32_t(current)) : 0;
    if (!page)
        return false;
    FrameSendMsg(page, PVP_PAGE_MSG_GET_SELECTION, nullptr, out);
    return true;
}

void WinUpdateCreate(const Window& w) {
    const uint32_t inventory = WinInventory(w);
    if (const uint32_t button = FrameGetChild(w.frame, PVP_CREATE_CHILD_CREATE))
        FrameEnable(button, w.unlockReady && inventory && PvpItem().hasEquipSpec(inventory));
}

void WinUpdateEquip(const Window& w) {
    PvpItemPageSelection s{};
    WinCurrentSelection(w, &s);
    // Equipping is a choice only for the controlled agent and only with a new item picked.
    // Otherwise the text takes the place of the check box, so just one of the two is shown.
    const bool equipChoice = WinAgent(w) == GmItem().controlledAgent() && s.pvpItem != 0;
    if (const uint32_t box = FrameGetChild(w.frame, PVP_CREATE_CHILD_EQUIP))
        FrameShow(box, equipChoice);
    if (const uint32_t text = FrameGetChild(w.frame, PVP_CREATE_CHILD_NO_EQUIP))
        FrameShow(text, !equipChoice);
    FrameInvalidateLayout(w.frame);
}

void WinSelectStartPage(const Window& w) {
    const uint32_t agent = WinAgent(w);
    // Slot 0 decides the start page and slot 1 stands in when it is empty. With neither, the type
    // is left open and PvpStartPage picks the page.
    uint32_t item = Equipped(agent, 0);
    if (!item)
        item = Equipped(agent, 1);
    const ItemData* d = item ? GmItem().data(item) : nullptr;
    if (const uint32_t pages = WinPages(w))
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, W(PvpStartPage(d ? d->type : PVP_ITEM_TYPE_ANY)),
                     nullptr);
}

void WinUnlockReady(Window* w) {
    w->unlockReady = true;
    const uint32_t inventory = WinInventory(*w);
    // The equipment list may have come first, in which case WinSpecArrived ignored it; this check
    // makes up for that.
    if (inventory && PvpItem().hasEquipSpec(inventory)) {
        WinToPages(*w, PVP_PAGE_MSG_REFRESH, nullptr);
        WinUpdateCreate(*w);
    }
}

void WinSpecArrived(const Window& w) {
    // Too early for the lists to be filled. WinUnlockReady looks for the equipment list itself
    // once the unlock data is in.
    if (!w.unlockReady)
        return;
    WinToPages(w, PVP_PAGE_MSG_REFRESH, nullptr);
    WinUpdateCreate(w);
    WinUpdateEquip(w);
}

// Called with false by the button and with true by the yes of the question it may raise. The
// selection is read afresh each time, so it is the one at the moment of the answer.
void WinCreate(Window* w, bool confirmed) {
    PvpItemPageSelection s{};
    const int32_t current = WinCurrentPage(*w);
    if (current < 0 || !WinCurrentSelection(*w, &s))
        return;
    const uint32_t agent = WinAgent(*w);
    const uint32_t inventory = agent ? GmAgentGetInventory(agent) : 0;
    if (!inventory) {
        LogMsg(LOG_ERROR, "PvP items: agent %u has no inventory; nothing created", agent);
        return;
    }
    const uint32_t box = FrameGetChild(w->frame, PVP_CREATE_CHILD_EQUIP);
    uint32_t checked = 0;
    if (box && FrameIsShown(box))
        FrameSendMsg(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    // A hidden check box means equip, since WinUpdateEquip hides it exactly when there is no
    // choice. Only a visible, unchecked box sends the item to the inventory with no slot.
    const bool equip = !box || !FrameIsShown(box) || checked;
    uint32_t slot = PVP_EQUIP_SLOT_NONE, placement = PVP_CREATE_PLACE_INVENTORY;
    if (equip) {
        slot = PvpPageEquipSlot(uint32_t(current));
        placement = PVP_CREATE_PLACE_EQUIP;
        // After a yes the worn item counts as 0, so neither of the two checks below stops the
        // request again.
        const uint32_t item = confirmed ? 0 : PvpItem().equippedItem(inventory, slot);
        const uint32_t flags = PvpItemFlags(item);
        // The slot holds an item that is not a PvP item, so the player is asked first. Nothing is
        // sent now; a yes comes back through WinOnNotify.
        if (item && !(flags & PVP_ITEM_FLAG_PVP)) {
            DlgMsgButtonAsk(w->frame, CONFIRM_STYLES, PVP_CREATE_CHILD_CONFIRM,
                            TextEncodeId(PVP_CREATE_TEXT_CONFIRM), PVP_CREATE_TEXT_CREATE, TEXT_NO);
            return;
        }
        // A worn PvP item with the custom flag blocks a new item with a notice and no request.
        // With item 0 picked the request goes on.
        if (item && (flags & PVP_ITEM_FLAG_CUSTOM) && s.pvpItem) {
            if (const uint32_t d =
                    DlgMsgButtonCreate(w->frame, NOTICE_STYLES, PVP_CREATE_CHILD_NOTICE,
                                       TextEncodeId(PVP_CREATE_TEXT_NOTICE)))
                FrameSendMsg(d, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)),
                             nullptr);
            return;
        }
    }
    uint32_t upgrades[ITEM_UPGRADE_SLOTS] = {};
    uint32_t count = 0;
    // Zeros are dropped and the order is kept: upgrades 0, 41 and 42 are sent as 41 and 42 with a
    // count of 2.
    for (uint32_t u : s.upgrades)
        if (u)
            upgrades[count++] = u;
    PvpItem().setPvpItem(inventory, s.pvpItem, count, upgrades, s.color, slot, placement);
    // Keeps a second click from repeating the request. The button comes back with the next
    // WinUpdateCreate, for instance after a new selection or an equipment list.
    if (const uint32_t button = FrameGetChild(w->frame, PVP_CREATE_CHILD_CREATE))
        FrameEnable(button, false);
}

void WinAgentChanged(const Window& w, uint32_t agent) {
    // The new agent's list is cleared before the pages switch, so the final WinUpdateCreate sees
    // no list and keeps the button off until one arrives.
    if (const uint32_t inventory = agent ? GmAgentGetInventory(agent) : 0)
        PvpItem().clearEquipSpec(inventory);
    WinToPages(w, PVP_PAGE_MSG_SET_AGENT, W(agent));
    WinUpdateEquip(w);
    WinSelectStartPage(w);
    WinUpdateCreate(w);
}

void WinOnPage(const Window& w, const CtlPageNotify& n) {
    if (n.notifyId == PVP_PAGE_NOTIFY_COLOR) {
        // Only the page in front may spread its colour. A page that reports the colour it has just
        // been given is dropped here, so no round of messages starts.
        if (n.code != WinCurrentPage(w))
            return;
        for (uint32_t i = 0; i < PVP_PAGES; ++i)
            if (const uint32_t page = WinPage(w, i); page && int32_t(i) != n.code)
                FrameSendMsg(page, PVP_PAGE_MSG_SET_COLOR, n.param1, nullptr);
    } else if (n.notifyId == PVP_PAGE_NOTIFY_CHANGED) {
        WinUpdateEquip(w);
        WinUpdateCreate(w);
    }
}

void WinOnNotify(Window* w, const FrameNotify& n) {
    switch (n.code) {
    case PVP_CREATE_CHILD_ROSTER:
        if (n.notifyId == POSSE_ROSTER_NOTIFY_AGENT)
            WinAgentChanged(*w, Word(n.param1));
        break;
    case PVP_CREATE_CHILD_CREATE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            WinCreate(w, false);
        break;
    case PVP_CREATE_CHILD_EQUIP:
        // The click does not change the conditions, but it turns the button on again if a request
        // had switched it off.
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            WinUpdateCreate(*w);
        break;
    case PVP_CREATE_CHILD_PAGES:
        if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            WinUpdateEquip(*w);
            WinUpdateCreate(*w);
        } else if (n.notifyId == CTL_PAGE_NOTIFY_PAGE && n.param1) {
            WinOnPage(*w, *static_cast<const CtlPageNotify*>(n.param1));
        }
        break;
    case PVP_CREATE_CHILD_CONFIRM:
        if (n.notifyId == DLG_MSG_NOTIFY_YES)
            WinCreate(w, true);
        break;
    case PVP_CREATE_CHILD_NOTICE:
        if (n.notifyId == DLG_MSG_NOTIFY_OK)
            WinUpdateCreate(*w);
        break;
    default:
        break;
    }
}

void WinBuild(Window* w) {
    // For other characters the window stays empty and registers for no messages; the helpers cope
    // with the missing children.
    if (!PvpItem().isPvpCharacter())
        return;
    const uint32_t f = w->frame;
    // The roster comes first because WinAgent below asks it for the agent all pages start with.
    if (const FrameProc rosterProc = PvpItem().roster)
        if (const uint32_t roster = FrameCreate(f, ROSTER_STYLES, PVP_CREATE_CHILD_ROSTER,
                                                rosterProc, nullptr, nullptr))
            FrameSetLayer(roster, LAYER_ABOVE);
    const uint32_t agent = WinAgent(*w);
    if (const uint32_t inventory = agent ? GmAgentGetInventory(agent) : 0)
        PvpItem().clearEquipSpec(inventory);
    if (const uint32_t pages =
            FrameCreate(f, 0, PVP_CREATE_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr))
        for (uint32_t i = 0; i < PVP_PAGES; ++i) {
            // The page number serves twice, as the page's own number and as its code in the tab
            // control, which lets WinOnPage compare codes with the current page.
            PvpItemPageCreate c = {agent, i};
            CtlPageAddPage(pages, TextEncodeId(s_tabTexts[i]), 0, int32_t(i), PvpItemCreatePageProc,
                           &c);
        }
    // Starts disabled and is turned on by WinUpdateCreate once its conditions hold.
    if (const uint32_t button =
            FrameCreate(f, CREATE_STYLES, PVP_CREATE_CHILD_CREATE, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(PVP_CREATE_TEXT_CREATE)), nullptr))
        FrameEnable(button, false);
    if (const uint32_t box =
            FrameCreate(f, EQUIP_STYLES, PVP_CREATE_CHILD_EQUIP, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(PVP_CREATE_TEXT_EQUIP)), nullptr)) {
        // Equipping is the default. For an agent other than the controlled one the box is also
        // disabled.
        FrameSendMsg(box, CTLBTN_MSG_SET_CHECKED, W(1), nullptr);
        FrameEnable(box, agent == GmItem().controlledAgent());
    }
    if (const uint32_t text =
            FrameCreate(f, 0, PVP_CREATE_CHILD_NO_EQUIP, CtlTextProc, nullptr, nullptr)) {
        CtlTextSetCodedText(text, TextEncodeId(PVP_CREATE_TEXT_NO_EQUIP));
        FrameShow(text, false);
    }
    // Both messages are registered before the data is tested, so an arrival after the test is
    // still noticed.
    FrameRegisterMsg(f, UI_MSG_ACCOUNT_UNLOCKS_LOADED);
    FrameRegisterMsg(f, UI_MSG_ITEM_EQUIP_SPEC);
    // Data that is already there is handled at once, without waiting for its message.
    if (PvpItem().unlockDataLoaded())
        WinUnlockReady(w);
    WinSelectStartPage(*w);
}

// Roster along the top, the button and the check box (or its text) along the bottom, the pages
// in between.
void WinArrange(const Window& w, Coord2f size) {
    const float line = FrameGetTextHeight(w.frame), half = line / 2;
    float top = size.y;
    if (const uint32_t roster = FrameGetChild(w.frame, PVP_CREATE_CHILD_ROSTER)) {
        const float h = FrameMeasure(roster, Coord2f{size.x, 0}).y;
        Place(roster, Rect2f{0, top - h, size.x, top});
        top -= h + half;
    }
    float bottom = 0;
    if (const uint32_t button = FrameGetChild(w.frame, PVP_CREATE_CHILD_CREATE)) {
        const float h = FrameMeasure(button, Coord2f{CREATE_WIDTH, 0}).y;
        Place(button, Rect2f{size.x - CREATE_WIDTH, 0, size.x, h});
        bottom = h;
    }
    for (uint32_t code : {PVP_CREATE_CHILD_EQUIP, PVP_CREATE_CHILD_NO_EQUIP})
        if (const uint32_t c = FrameGetChild(w.frame, code)) {
            // Leaves half a line free on both sides: with a width of 500 and a line of 20 the
            // width is 360, from 10 to 370, and the button starts at 380.
            const float width = std::max(0.0f, size.x - CREATE_WIDTH - line);
            const float h = FrameMeasure(c, Coord2f{width, 0}).y;
            // Check box and text get the same place, which works because only one of them is
            // visible at a time.
            Place(c, Rect2f{half, 0, half + width, h});
            bottom = std::max(bottom, h);
        }
    // The pages take what is left, above the taller of the bottom controls plus half a line.
    Place(WinPages(w), Rect2f{0, bottom + half, size.x, top});
}

} // namespace pvpitemcreate
using namespace pvpitemcreate;

// A page out of range has no slot and gives PVP_EQUIP_SLOT_NONE.
uint32_t PvpPageEquipSlot(uint32_t page) {
    return page < PVP_PAGES ? pvpitemcreate::s_slots[page] : PVP_EQUIP_SLOT_NONE;
}

// Slots 2 to 6 each have one type, so the type follows from the slot. Slots 0 and 1 do not, and
// leave it open.
uint32_t PvpSlotDefaultItemType(uint32_t slot) {
    switch (slot) {
    case 2:
        return 7;
    case 3:
        return 19;
    case 4:
        return 16;
    case 5:
        return 4;
    case 6:
        return 13;
    default:
        return PVP_ITEM_TYPE_ANY;
    }
}

// Returns the first weapon page that holds the type; a type that none of them holds leads to the
// headgear page.
uint32_t PvpStartPage(uint32_t itemType) {
    for (uint32_t page = 0; page < PVP_WEAPON_PAGES; ++page)
        if (PvpPageHasItemType(page, itemType))
            return page;
    return HEADGEAR_PAGE;
}

int PvpItemCreatePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageProc(hdr, p1, p2);
}

void Window::OnCreate(void* const*) {
    // Must be set before WinBuild, which creates and finds the children through it.
    frame = FrameId();
    WinBuild(this);
}

void Window::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        WinArrange(*this, m->clientSize);
}

int PvpItemCreateProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Window* w = GmCtlFind<Window>(hdr);
    if (!w)
        return UiCtlProc<Window>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            WinOnNotify(w, *static_cast<const FrameNotify*>(p1));
        return 0;
    // This message and the next arrive only after WinBuild has registered the frame for them.
    case UI_MSG_ACCOUNT_UNLOCKS_LOADED:
        WinUnlockReady(w);
        return 0;
    case UI_MSG_ITEM_EQUIP_SPEC:
        WinSpecArrived(*w);
        return 0;
    default:
        break;
    }
    return UiCtlProc<Window>(hdr, p1, p2);
}
