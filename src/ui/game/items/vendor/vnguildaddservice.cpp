/*
 * Shows the vendor page on which a guild buys services for gold: a list of the offered services, a
 * detail form for the selected one, and buttons to add and to leave. One entry class serves as
 * list row and as detail form, told apart by a style. A purchase goes from the list selection
 * through Add, which marks the service as pending and sends the request; a vendor value message
 * then makes it owned, while a vendor notice drops it. Only one request is out at a time. The
 * procs at the end pass frame messages to the objects.
 */
#include "ui/game/items/vendor/vnguildaddservice.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/comm/commcli.h"
#include "const/consttext.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace vnguildaddservice {

constexpr uint32_t HELP_STYLES = 0x100, BUTTON_STYLES = 0x20100, VIEW_STYLES = 0x20000;
constexpr uint32_t LIST_STYLES = 0x18000, DETAIL_STYLES = 0x1100;
constexpr uint32_t NAME_STYLES = 0x20000, OWNED_STYLES = 0xA0100, GOLD_STYLES = 0x20100;
constexpr uint32_t NAME_EFFECTS = 64, DETAIL_NAME_TEXT_STYLE = 7, OWNED_TEXT_STYLE = 4;
constexpr uint32_t TEXT_HELP = 985, TEXT_ADD = 982, TEXT_LEAVE = 967, TEXT_OWNED = 981;
constexpr uint32_t TEXT_NOT_ENOUGH_GOLD = 983, TEXT_ALREADY_OWNED = 984, TEXT_ADDED = 1834;
constexpr uint32_t CHAT_CHANNEL = 10;
constexpr uint32_t COLOR_NAME = 0xFFF0F0F0, COLOR_NAME_SELECTED = 0xFFFFEAB8;
constexpr uint32_t TIP_PLACEMENT = 8, TIP_VALUE = 1;
constexpr float BUTTON_MIN_WIDTH = 120;
constexpr float DETAIL_HEIGHT = 150, ITEM_MIN_HEIGHT = 24, ITEM_EXTRA = 4, ICON_SMALL = 24;
constexpr float ICON_LARGE = 64, INSET_X = 4, INSET_Y = 2, GAP = 4, ICON_RIGHT_GAP = 10;

// The service table refers to the 14 images as 0 to 13; an icon of -1 there means that the service
// has none.
constexpr uint32_t ICON_ART = 175137, ICON_IMAGES = 14;
constexpr uint32_t ICON_FORMAT = 17, ICON_TEX_OP = 7, ICON_FLAGS = 18;
// Shared by the list rows and the detail form: made when the entry class is set up and closed when
// the class ends.
HANDLE s_iconImageList = nullptr;

// clang-format off
constexpr VnGuildServiceRow s_services[GUILD_SERVICES] = {
    {100298, 100298, -1}, {986, 987, 0},   {988, 989, 1},     {990, 991, 2},     {992, 993, 3},
    {994, 995, 4},        {996, 997, 5},   {998, 999, 6},     {1000, 1001, 7},   {1002, 1003, 8},
    {1004, 1005, 9},      {1006, 1007, 10}, {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};
// clang-format on

// The request carries the gold in its 32-bit field and the service in its byte field: a
// price of 1,000 or more does not fit a byte.
void SendAddService(uint32_t service, uint32_t price) {
    // The order turns round here: this call takes the price first and the service second.
    CharCliGuildSendAddService(price, service, 0, nullptr);
}
const VnGuildServiceProcs s_defaults = {
    .sendAddService = SendAddService,
    .displayCoded = CommCliDisplayCoded,
    .formatGold = ItemCliFormatGold,
};
// Never null, as VnGuildServiceInstall replaces a null argument with the defaults.
const VnGuildServiceProcs* s_procs = &s_defaults;

// A service whose lookup fails costs 0, which any amount of carried gold covers.
uint32_t Price(uint32_t service) {
    uint32_t cost = 0, flag = 0;
    return ConstGuildGetService(service, &cost, &flag) ? cost : 0;
}

// Packs a number into a message's pointer parameter. A 0 becomes null, which the entry proc reads
// as false for the owned state.
void* Word(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// ---- Service entry ----

class CGuildServiceEntry : public CUiCtl {
  public:
    // The children are made first and the service is filled in last, because SetOwned and
    // SetService reach the children by their codes. The detail form is created without a record
    // and stays blank until the page sends it a service.
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        m_detail = FrameTestStyles(frame, VN_GUILD_SERVICE_ENTRY_STYLE_DETAIL) != 0;
        CtlImageListImage icon = {s_iconImageList, 0xFFFFFFFF};
        if (const uint32_t i = FrameCreate(frame, 0, VN_GUILD_ENTRY_CHILD_ICON, CtlImageListProc,
                                           &icon, nullptr))
            FrameShow(i, false);
        if (const uint32_t t = FrameCreate(frame, NAME_STYLES, VN_GUILD_ENTRY_CHILD_NAME,
                                           CtlTextProc, nullptr, nullptr)) {
            CtlTextSetEffects(t, NAME_EFFECTS);
            if (m_detail)
                FrameSetTextStyle(t, DETAIL_NAME_TEXT_STYLE);
            SetNameColor(COLOR_NAME);
        }
        if (const uint32_t t = FrameCreate(frame, OWNED_STYLES, VN_GUILD_ENTRY_CHILD_OWNED,
                                           CtlTextProc, nullptr, nullptr)) {
            CtlTextSetCodedText(t, TextEncodeId(TEXT_OWNED));
            FrameSetTextStyle(t, OWNED_TEXT_STYLE);
            // Hidden to match m_owned, which starts false: SetOwned does nothing when the value is
            // unchanged, so the first state has to be right already.
            FrameShow(t, false);
        }
        if (const uint32_t g = FrameCreate(frame, GOLD_STYLES, VN_GUILD_ENTRY_CHILD_GOLD,
                                           GmGoldProc, nullptr, nullptr))
            FrameSetMouseFlags(g, 0, ~0u);
        // The description exists only in the detail form and the highlight only in list rows, so
        // code using either must expect a child lookup to give 0.
        if (m_detail) {
            CtlViewContent content = {0, CtlTextProc, nullptr};
            FrameCreate(frame, 0, VN_GUILD_ENTRY_CHILD_DESCRIPTION, UiCtlViewProc, &content,
                        nullptr);
        } else if (const uint32_t h = FrameCreate(frame, 0, VN_GUILD_ENTRY_CHILD_HIGHLIGHT,
                                                  SelectionHighlightProc, nullptr, nullptr)) {
            FrameSetLayer(h, -1);
        }
        if (const auto* p = record ? static_cast<const GuildServiceEntryParam*>(record[0])
                                   : nullptr) {
            SetOwned(p->owned != 0);
            SetService(p->service);
        }
    }

    // The owned mark and the price take turns, so one of them is shown at a time. The layout is
    // redone because the name gets the width that the shown one leaves.
    void SetOwned(bool owned) {
        if (owned == m_owned)
            return;
        m_owned = owned;
        VnPageShow(FrameId(), VN_GUILD_ENTRY_CHILD_OWNED, owned);
        VnPageShow(FrameId(), VN_GUILD_ENTRY_CHILD_GOLD, !owned);
        FrameInvalidateLayout(FrameId());
    }

    void SetService(uint32_t service) {
        VnGuildServiceRow row{};
        // m_service starts as GUILD_SERVICES, which no valid service equals, so the first valid
        // one is always applied. An unknown service leaves the entry as it was.
        if (service == m_service || !VnGuildServiceGet(service, &row))
            return;
        m_service = service;
        const uint32_t frame = FrameId();
        if (const uint32_t icon = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_ICON)) {
            // Service 0 has icon -1. The test keeps that from turning into a huge image index in
            // the cast, and the icon is hidden instead.
            if (row.icon >= 0)
                CtlImageListSetImage(icon, s_iconImageList, uint32_t(row.icon));
            FrameShow(icon, row.icon >= 0);
        }
        if (const uint32_t name = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_NAME)) {
            CtlTextSetCodedText(name, TextEncodeId(row.name));
            FrameSetUserData(name, service);
        }
        VnShowGold(FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_GOLD), Price(service));
        if (m_detail)
            if (const uint32_t text = VnViewContent(
                    FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_DESCRIPTION)))
                CtlTextSetCodedText(text, TextEncodeId(row.description));
        FrameInvalidateLayout(frame);
    }

    // The name changes color along with the highlight, and does so even where there is no
    // highlight child.
    void Select(bool on) {
        if (const uint32_t h = FrameGetChild(FrameId(), VN_GUILD_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, Word(on), nullptr);
        SetNameColor(on ? COLOR_NAME_SELECTED : COLOR_NAME);
    }

    // Only a left press over the entry counts. Bit 0 of doubleClick decides between the two
    // notifications, so a double click sends its own code in place of the click code.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->over)
            return;
        FrameNotifyParent(FrameId(),
                          (m->doubleClick & 1) ? VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK
                                               : VN_GUILD_ENTRY_NOTIFY_CLICK,
                          nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t h = FrameGetChild(FrameId(), VN_GUILD_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over), nullptr);
    }

    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets && !m_detail)
            *insets = FrameInsets{0, INSET_Y, 0, INSET_Y};
    }

    // The detail form has a fixed height. A list row has room for two lines of the name: at a text
    // height of 10 that is 24 + 4 = 28, as the minimum wins, and at 16 it is 32 + 4 = 36.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        if (m_detail) {
            *m->result = Coord2f{m->w, DETAIL_HEIGHT};
            return;
        }
        *m->result = Coord2f{m->w, MathMax(ITEM_MIN_HEIGHT, 2 * NameHeight()) + ITEM_EXTRA};
    }

    // Places the children from the outside in: icon, then price or owned mark, then the name in
    // what is left of the band. Too small a rectangle ends the layout early.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t h = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_HIGHLIGHT))
            FrameSetRect(h, Coord2f{0, 0}, m->clientSize);
        FrameMarginsShrink(INSET_X, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &r);
        FrameMarginsShrink(INSET_Y, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &r);
        if (!MathRectIsValid(r))
            return;
        // y1 is the upper edge. In a detail form 150 high, the insets leave 2 to 148, the band
        // takes 84 to 148 and the description gets what is below 84. In a list row the band is the
        // whole inset area.
        Rect2f band = r;
        if (m_detail) {
            // A band along the top for the large icon and the name; the description below.
            band.y0 = MathMax(r.y0, r.y1 - ICON_LARGE);
            FrameMarginsShrink(ICON_LARGE, FRAME_MARGINS_TOP, &r);
        }
        const float icon = m_detail ? ICON_LARGE : ICON_SMALL;
        if (const uint32_t i = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_ICON)) {
            FrameMarginsParams params = {};
            params.inputMask = 0x3;
            params.inputDims = Coord2f{icon, icon};
            FrameLayoutInMargins(i, 0x86, &band, &params);
            FrameMarginsShrink(m_detail ? ICON_RIGHT_GAP : GAP, FRAME_MARGINS_LEFT, &band);
        }
        for (uint32_t code : {VN_GUILD_ENTRY_CHILD_GOLD, VN_GUILD_ENTRY_CHILD_OWNED}) {
            const uint32_t c = FrameGetChild(frame, code);
            // A hidden child must not use up width, or the name would be cut short by a price that
            // is not on view.
            if (!c || !FrameIsShown(c))
                continue;
            FrameLayoutInMargins(c, 0x8A, &band, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_RIGHT, &band);
        }
        if (const uint32_t name = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_NAME))
            if (MathRectIsValid(band))
                FrameLayoutInMargins(name, 0x22, &band, nullptr);
        if (m_detail) {
            // Keeps one line of text free at the bottom, below the description.
            FrameMarginsShrink(FrameGetTextHeight(frame), FRAME_MARGINS_BOTTOM, &r);
            if (const uint32_t d = FrameGetChild(frame, VN_GUILD_ENTRY_CHILD_DESCRIPTION))
                if (MathRectIsValid(r))
                    FrameLayoutInMargins(d, 0x60, &r, nullptr);
        }
    }

  private:
    float NameHeight() const {
        const uint32_t name = FrameGetChild(FrameId(), VN_GUILD_ENTRY_CHILD_NAME);
        // Without a name child the height is 0, and OnMeasure falls back on the minimum row
        // height.
        return name ? FrameGetTextHeight(name) : 0;
    }
    void SetNameColor(uint32_t color) {
        if (const uint32_t t = FrameGetChild(FrameId(), VN_GUILD_ENTRY_CHILD_NAME))
            CtlTextSetColor(t, &color);
    }

    bool m_detail = false;
    bool m_owned = false;
    // GUILD_SERVICES is one past the last service and stands for "none", here as in the page's
    // selection and pending request.
    uint32_t m_service = GUILD_SERVICES;
};

// ---- Page ----

class CGuildAddServicePage : public CUiCtl {
  public:
    // A wrong or unusable announcement does not stop the page from being built. It comes up with
    // an empty list and nothing owned, and the player can still leave it.
    void OnCreate(void* const* record) override {
        // Behind the header, a pair: the services offered and those the guild owns, one bit
        // per service.
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_GUILD_ADD_SERVICE) {
            LogMsg(LOG_ERROR, "Vendor guild service page: made for another service");
            d = nullptr;
        } else if (d->fields != CHAR_TRANSACTION_FIELDS_PAIR) {
            // Another layout holds other values where the masks would be: nothing is offered.
            LogMsg(LOG_ERROR, "Vendor guild service page: the announcement holds no services");
            d = nullptr;
        }
        // Only the services that exist count; other bits of the announcement are dropped.
        constexpr uintptr_t known = (uintptr_t(1) << GUILD_SERVICES) - 1;
        const uintptr_t offered = d ? d->pair.a & known : 0;
        m_owned = d ? uint32_t(d->pair.b & known) : 0;
        const uint32_t frame = FrameId();
        VnPageCreateText(frame, HELP_STYLES, VN_GUILD_SERVICE_CHILD_HELP, TEXT_HELP, nullptr);
        if (const uint32_t add = VnPageCreateButton(frame, BUTTON_STYLES,
                                                    VN_GUILD_SERVICE_CHILD_ADD, TEXT_ADD, nullptr))
            FrameSetTooltipPlacement(add, TIP_PLACEMENT, TIP_VALUE, Coord2f{0, 0});
        VnPageCreateButton(frame, BUTTON_STYLES, VN_GUILD_SERVICE_CHILD_LEAVE, TEXT_LEAVE,
                           nullptr);
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t listView = FrameCreate(frame, VIEW_STYLES, VN_GUILD_SERVICE_CHILD_LIST,
                                                  UiCtlViewProc, &view, nullptr))
            FrameAddClass(listView, UiCtlBorderProc, 0);
        FrameCreate(frame, DETAIL_STYLES, VN_GUILD_SERVICE_CHILD_DETAIL, GuildServiceEntryProc,
                    nullptr, nullptr);
        // The service number is also the item's code in the list, so Selection can use the
        // selected code as the service directly. An offered mask of 5 lists services 0 and 2.
        // Owned services are listed too when offered, with their mark.
        if (const uint32_t list = List())
            for (uint32_t s = 0; s < GUILD_SERVICES; ++s) {
                if (!(offered & (uintptr_t(1) << s)))
                    continue;
                GuildServiceEntryParam p = {s, Owns(s) ? 1u : 0u};
                CtlFrameListAddItem(list, 0, s, GuildServiceEntryProc, &p);
            }
        // Both updates read the list's selection, so they come after the list is filled.
        UpdateAdd();
        UpdateDetail();
        VnPageRegisterResults(frame);
        // The add button depends on the carried gold, so the page has to hear of every change to
        // it.
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_GUILD_SERVICE_CHILD_ADD:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Add();
            return;
        case VN_GUILD_SERVICE_CHILD_LEAVE:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_GUILD_SERVICE_CHILD_LIST:
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                UpdateAdd();
                UpdateDetail();
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1 &&
                       static_cast<const FrameNotify*>(n->param1)->notifyId ==
                           VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK) {
                // A double click presses the add button instead of calling Add, so it takes the
                // same path as a single click on the button.
                if (const uint32_t add = FrameGetChild(frame, VN_GUILD_SERVICE_CHILD_ADD))
                    FrameSendMsg(add, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
            return;
        default:
            return;
        }
    }

    // An answer counts only when it is for this service type and a request is pending. Anything
    // else is dropped, so an answer to another vendor page cannot mark a service as owned.
    void OnUiMsg(uint32_t msg, const void* payload) {
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            if (const auto* m = static_cast<const UiMsgVendorNotice*>(payload);
                !m || m->transaction != CHAR_TRANSACTION_GUILD_ADD_SERVICE ||
                m_pending == GUILD_SERVICES)
                return;
            // Cleared before UpdateAdd, which would keep the button disabled while a request is
            // pending.
            m_pending = GUILD_SERVICES;
            UpdateAdd();
            VnPageShowRefusal(FrameId(), CHAR_TRANSACTION_GUILD_ADD_SERVICE,
                              VN_GUILD_SERVICE_CHILD_MSGBOX, payload);
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (const auto* m = static_cast<const UiMsgVendorValue*>(payload);
                !m || m->transaction != CHAR_TRANSACTION_GUILD_ADD_SERVICE ||
                m_pending == GUILD_SERVICES)
                return;
            Added();
            return;
        case UI_MSG_ITEM_GOLD:
            UpdateAdd();
            return;
        default:
            return;
        }
    }

    // Takes space off one rectangle step by step: the help text at the top, the buttons at the
    // bottom, then the detail form, and the list gets the rest. The order therefore decides who
    // gives way when the page is small.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t help = FrameGetChild(frame, VN_GUILD_SERVICE_CHILD_HELP)) {
            FrameLayoutInMargins(help, 0x130, &r, nullptr);
            FrameMarginsShrink(FrameGetTextHeight(frame), FRAME_MARGINS_TOP, &r);
        }
        // The buttons are laid out in a copy, so the remaining area keeps its full width and loses
        // only the height of the taller button.
        Rect2f row = r;
        float tallest = 0;
        for (uint32_t code : {VN_GUILD_SERVICE_CHILD_LEAVE, VN_GUILD_SERVICE_CHILD_ADD}) {
            const uint32_t button = FrameGetChild(frame, code);
            if (!button)
                continue;
            FrameMarginsParams params = {};
            params.inputMask = 0x4; // at least the minimum width
            params.inputDims = Coord2f{BUTTON_MIN_WIDTH, 0};
            FrameLayoutInMargins(button, 0x89, &row, &params);
            tallest = MathMax(tallest, params.outDims.y);
        }
        FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &r);
        if (!MathRectIsValid(r))
            return;
        // The detail only when it takes at most half of what is left.
        if (const uint32_t detail = FrameGetChild(frame, VN_GUILD_SERVICE_CHILD_DETAIL)) {
            const float h = FrameMeasure(detail, Coord2f{r.x1 - r.x0, r.y1 - r.y0}).y;
            // With a detail height of 150, a remaining height of 300 still shows it; at 299 it is
            // hidden and the list takes the whole area.
            const bool fits = h <= (r.y1 - r.y0) / 2;
            FrameShow(detail, fits);
            if (fits) {
                FrameMarginsParams params = {};
                params.inputMask = 0x2;
                params.inputDims = Coord2f{0, h};
                FrameLayoutInMargins(detail, 0x121, &r, &params);
            }
        }
        if (const uint32_t list = FrameGetChild(frame, VN_GUILD_SERVICE_CHILD_LIST))
            if (MathRectIsValid(r))
                FrameLayoutInMargins(list, 0x60, &r, nullptr);
    }

  private:
    uint32_t List() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_GUILD_SERVICE_CHILD_LIST));
    }
    bool Owns(uint32_t service) const {
        // The range test comes first, so the "none" value gives false and the shift stays within
        // the known services.
        return service < GUILD_SERVICES && (m_owned & (1u << service));
    }
    // A missing list, no selection and a code out of range all come back as GUILD_SERVICES, so
    // callers have one value to test.
    uint32_t Selection() const {
        uint32_t code = GUILD_SERVICES;
        const uint32_t list = List();
        if (!list || !CtlFrameListGetSelection(list, &code) || code >= GUILD_SERVICES)
            return GUILD_SERVICES;
        return code;
    }

    // Has to be called after any change to the selection, the gold, the owned services or the
    // pending request, since the button's state is worked out from all four.
    void UpdateAdd() {
        const uint32_t add = FrameGetChild(FrameId(), VN_GUILD_SERVICE_CHILD_ADD);
        if (!add)
            return;
        const uint32_t s = Selection();
        // Cleared up front, so that no reason from an earlier state stays on the button, not even
        // on the early return below.
        FrameClearTooltip(add);
        if (m_pending != GUILD_SERVICES || s == GUILD_SERVICES) {
            FrameEnable(add, false);
            return;
        }
        VnGuildServiceRow row{};
        VnGuildServiceGet(s, &row);
        const uint32_t price = Price(s);
        const uint32_t gold = VnMerchantGetProcs().carriedGold();
        CArray<char16_t> tip;
        // Ownership is tested before gold, so an owned service is never reported as too expensive.
        // The gold text names what is missing: at a price of 1000 and 400 carried it says 600, and
        // the subtraction cannot wrap because gold is below the price there.
        if (Owns(s))
            TextBufferEncode(&tip, TEXT_ALREADY_OWNED, TEXT_PARAM_CODED1, TextEncodeId(row.name),
                             0);
        else if (gold < price)
            TextBufferEncode(&tip, TEXT_NOT_ENOUGH_GOLD, TEXT_PARAM_CODED1,
                             TextEncodeId(row.name), TEXT_PARAM_CODED1 + 1,
                             s_procs->formatGold(price - gold, 0), 0);
        // The tip doubles as the verdict: it holds text only when there is a reason against
        // adding, so an empty tip means the button is enabled.
        FrameEnable(add, tip.Count() == 0);
        if (tip.Count())
            FrameSetTooltip(add, 0, UiTipTextProc, tip.Ptr(),
                            tip.Count() * uint32_t(sizeof(char16_t)));
    }

    // Without a selection the detail form keeps showing the last service.
    void UpdateDetail() {
        const uint32_t s = Selection();
        const uint32_t detail = FrameGetChild(FrameId(), VN_GUILD_SERVICE_CHILD_DETAIL);
        if (!detail || s == GUILD_SERVICES)
            return;
        FrameSendMsg(detail, VN_GUILD_ENTRY_MSG_SET_SERVICE, Word(s), nullptr);
        FrameSendMsg(detail, VN_GUILD_ENTRY_MSG_SET_OWNED, Word(Owns(s)), nullptr);
    }

    void Add() {
        // A click may reach a button whose state is stale; the rule is checked again.
        const uint32_t s = Selection();
        if (m_pending != GUILD_SERVICES || s == GUILD_SERVICES || Owns(s))
            return;
        const uint32_t price = Price(s);
        if (VnMerchantGetProcs().carriedGold() < price)
            return;
        // Set before the request goes out, because OnUiMsg drops answers while nothing is pending.
        // UpdateAdd then disables the button until the answer comes.
        m_pending = s;
        UpdateAdd();
        s_procs->sendAddService(s, price);
    }

    // Finishes a purchase after its answer: marks the list row, reports in chat, then records the
    // ownership. It relies on m_pending being a real service, which OnUiMsg has checked.
    void Added() {
        const uint32_t s = m_pending;
        if (const uint32_t item = List() ? CtlFrameListGetItemFrameId(List(), s) : 0)
            FrameSendMsg(item, VN_GUILD_ENTRY_MSG_SET_OWNED, Word(1), nullptr);
        VnGuildServiceRow row{};
        VnGuildServiceGet(s, &row);
        s_procs->displayCoded(CHAT_CHANNEL,
                              TextEncode(TEXT_ADDED, TEXT_PARAM_CODED1, TextEncodeId(row.name), 0));
        // The owned bit is set and the pending mark cleared before the updates below, as both of
        // those states feed them. The local s still holds the service after the clearing.
        m_owned |= 1u << s;
        m_pending = GUILD_SERVICES;
        // The player may have selected another service while waiting; the detail form then shows
        // that one and needs no change.
        if (Selection() == s)
            UpdateDetail();
        UpdateAdd();
    }

    // One bit per service, filled from the announcement and extended by each successful purchase.
    uint32_t m_owned = 0;
    uint32_t m_pending = GUILD_SERVICES;
};

} // namespace vnguildaddservice
} // namespace

// On false the row is left untouched, so callers that skip the result start from an empty row. row
// must not be null for a valid service.
bool VnGuildServiceGet(uint32_t service, VnGuildServiceRow* row) {
    if (service >= GUILD_SERVICES)
        return false;
    *row = vnguildaddservice::s_services[service];
    return true;
}

void VnGuildServiceInstall(const VnGuildServiceProcs* procs) {
    vnguildaddservice::s_procs = procs ? procs : &vnguildaddservice::s_defaults;
}
const VnGuildServiceProcs& VnGuildServiceSvc() {
    return *vnguildaddservice::s_procs;
}

int GuildAddServicePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildaddservice;
    switch (hdr->msgId) {
    case UI_MSG_CHAR_VENDOR_NOTICE:
    case UI_MSG_CHAR_VENDOR_VALUE:
    case UI_MSG_ITEM_GOLD:
        // These messages go straight to the page object; one that arrives while the frame has no
        // object is ignored.
        if (hdr->param && *hdr->param)
            static_cast<CGuildAddServicePage*>(CUiCtl::GetInstance(hdr))->OnUiMsg(hdr->msgId, p1);
        return 0;
    default:
        return UiCtlProc<CGuildAddServicePage>(hdr, p1, p2);
    }
}

int GuildServiceEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildaddservice;
    // Class messages can come without an entry object, so self may be null and each handler tests
    // it.
    auto* self = hdr->param && *hdr->param
                     ? static_cast<CGuildServiceEntry*>(CUiCtl::GetInstance(hdr))
                     : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Created once and kept for later entries; the test stops a second set-up from replacing a
        // handle still in use.
        if (!s_iconImageList) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ICON_ART, path);
            s_iconImageList = FrameImageListCreate(ICON_FORMAT, ICON_TEX_OP, ICON_FLAGS,
                                                   Coord2u{64, 64}, Coord2u{256, 256}, path,
                                                   ICON_IMAGES);
        }
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_iconImageList = HandleCloseSafe(s_iconImageList);
        return 0;
    case VN_GUILD_ENTRY_MSG_DESELECT:
    case VN_GUILD_ENTRY_MSG_SELECT:
        if (self)
            self->Select(hdr->msgId == VN_GUILD_ENTRY_MSG_SELECT);
        return 1;
    case VN_GUILD_ENTRY_MSG_SET_OWNED:
        if (self)
            self->SetOwned(p1 != nullptr);
        return 1;
    case VN_GUILD_ENTRY_MSG_SET_SERVICE:
        if (self)
            self->SetService(uint32_t(reinterpret_cast<uintptr_t>(p1) & 0xFFFFFFFF));
        return 1;
    default:
        return UiCtlProc<CGuildServiceEntry>(hdr, p1, p2);
    }
}
