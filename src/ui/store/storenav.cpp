/*
 * Runs the store's navigation: two category tabs, and a bar with cart, checkout and leave buttons
 * over a cart panel that slides open. The cart is the state they share. A line writes the player's
 * quantity or removal into it; messages about cart changes reach the panel, which adds, updates or
 * fades out lines and notifies its parent bar, and the bar enables checkout and opens or closes
 * the panel. The Proc functions at the end take out the controls' own messages and pass the rest
 * to the common control handling.
 */
#include "ui/store/storenav.h"

#include "base/rtl/log.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/framecontent.h"
#include "event/frame/frametext.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"
#include "ui/store/storedetails.h"

#include <algorithm>
#include <cstdint>

namespace storenav {

constexpr uint32_t NOTIFY_CLICK = 6;
constexpr uint32_t CATEGORY_TEXTS[2] = {32943, 32944};
constexpr uint32_t TAB_STYLES[2] = {0x10300, 0x1300};
constexpr uint32_t TABS_ART = 200548;
constexpr Coord2u BAR_ART_DIMS{128, 128};
constexpr float TAB_GAP = 50;
constexpr uint32_t TEXT_CART = 32947, TEXT_CHECKOUT = 38536, TEXT_LEAVE = 38551, TEXT_CLOSE = 40,
                   TEXT_REMOVE = 40824, TEXT_QUANTITY = 34888, TEXT_COUNT = 4;
constexpr float PANEL_SECONDS = 0.25f, PANEL_FADE_SECONDS = 0.125f, PANEL_FADE_AT = 0.15f;
constexpr float PANEL_W = 375, PANEL_H = 370, PANEL_RIGHT = 385, PANEL_TOP = 61;
constexpr float BUTTON_H = 32;
constexpr float LINE_FADE_SECONDS = 0.25f;
constexpr float PANEL_INSET = 10;
constexpr float QUANTITY_EXTRA = 40;
constexpr uint32_t QUANTITY_EDIT_CHARS = 3; // two digits and the terminator
constexpr uint32_t QUANTITY_READ_CHARS = 3;
constexpr uint32_t COUNT_DECODE_VALUE = 1;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0, ZERO_COLOR = 0xFFFF0000;
constexpr uint32_t SEPARATOR_ART = 200559;
constexpr float UNBOUNDED = 1e6f;

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
void* Coded(uint32_t id) {
    return const_cast<char16_t*>(TextEncodeId(id));
}
uintptr_t WordOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
float LineHeight(uint32_t frame) {
    return FrameGetTextHeight(frame);
}
Coord2f Measure(uint32_t frame, Coord2f avail) {
    return frame ? FrameMeasure(frame, avail) : Coord2f{0, 0};
}
// Negative sizes become 0. The sliding panel needs this: at height 0 with a bottom strip of 42 its
// view would get 0 - 10 - 42 = -52.
void Place(uint32_t frame, float x, float y, Coord2f size) {
    if (frame)
        FrameSetRect(frame, Coord2f{x, y}, Coord2f{std::max(size.x, 0.0f), std::max(size.y, 0.0f)});
}

} // namespace storenav

// Swaps the two, so the same mapping also turns a category back into its tab: tab 0 is category 1,
// tab 1 is category 0.
uint32_t StoreTabCategory(uint32_t tab) {
    return tab == 0 ? 1 : 0;
}

// An entry of count 0 can be in the cart, and a single one blocks the purchase, whatever the
// others hold; an empty cart is not purchasable either.
bool StoreCartPurchasable(const StoreCart& cart) {
    if (!cart.EntryCount())
        return false;
    for (uint32_t i = 0; i < cart.EntryCount(); ++i)
        if (!cart.EntryAt(i).count)
            return false;
    return true;
}

StorePrice StoreLinePrice(const StoreCart& cart, uint32_t item) {
    // An item without a discount takes the plain price. A discounted one gets the half sale only
    // if it is in the fixed list: 12 does, 13 gets the regular sale, 14 the half one again.
    if (!cart.IsDiscounted(item, true))
        return StoreSalePrice(cart, item, STORE_SALE_NONE);
    const bool half = (item >= 7 && item <= 12) || item == 14 || item == 17 ||
                      (item >= 31 && item <= 36) || item == 63;
    return StoreSalePrice(cart, item, half ? STORE_SALE_HALF : STORE_SALE_REGULAR);
}

// Reads leading digits, three at most, so the result stays within 0 to 999. Parsing stops at the
// first other character, the terminator included: "12" goes 1, then 1 * 10 + 2 = 12, "4x" gives 4,
// and empty or null text gives 0.
uint32_t StoreQuantityOf(const char16_t* text) {
    uint32_t n = 0;
    for (uint32_t i = 0; text && i < storenav::QUANTITY_READ_CHARS; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            break;
        n = n * 10 + uint32_t(text[i] - u'0');
    }
    return n;
}

namespace storenav {

// ---------------------------------------------------------------------------------------------
// Category tabs

class CTabs : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        // The tab index serves as the child code, which is why OnNotify can take n->code as the
        // tab; the label comes from the mapped category.
        for (uint32_t i = 0; i < 2; ++i)
            FrameCreate(FrameId(), TAB_STYLES[i], i, StoreButtonProc,
                        Coded(CATEGORY_TEXTS[StoreTabCategory(i)]), nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code >= 2 || n->notifyId != NOTIFY_CLICK)
            return;
        StorePlaySound();
        // Both tabs are told their state on each click, so exactly one stays selected even when
        // the selected tab is clicked again.
        for (uint32_t i = 0; i < 2; ++i)
            if (const uint32_t tab = FrameGetChild(FrameId(), i))
                FrameSendMsg(tab, STORE_BUTTON_MSG_SELECT, Word(i == n->code), nullptr);
        FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, Word(StoreTabCategory(n->code)), nullptr);
    }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        if (c && (c->layerMask & 0x1))
            StoreDrawArt(FrameId(), c->clientRect, TABS_ART, BAR_ART_DIMS, 0);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        Rect2f m{0, 0, r->clientSize.x, r->clientSize.y};
        // Laid out from the right: each tab takes its width off m, with a gap of 50 before it, so
        // tab 0 ends up rightmost.
        for (uint32_t i = 0; i < 2; ++i) {
            FrameMarginsShrink(TAB_GAP, FRAME_MARGINS_RIGHT, &m);
            if (const uint32_t tab = FrameGetChild(FrameId(), i))
                FrameLayoutInMargins(tab,
                                     FRAME_MARGINS_RIGHT | FRAME_MARGINS_FILL_HEIGHT |
                                         FRAME_MARGINS_CONSUME_WIDTH,
                                     &m, nullptr);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Cart line

class CLine : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_item = record ? uint32_t(WordOf(record[0])) : STORE_ITEM_NONE;
        const uint32_t f = FrameId();
        FrameCreate(f, 0x20300, STORE_LINE_REMOVE, UiCtlBtnProc, Coded(TEXT_REMOVE), nullptr);
        FrameCreate(f, 0, STORE_LINE_NAME, CtlTextProc, nullptr, nullptr);
        UiCtlLabelEditCreate edit{CTL_EDIT_STYLE_NUMERIC,
                                  TextEncodeId(TEXT_QUANTITY)};
        if (const uint32_t q =
                FrameCreate(f, 0, STORE_LINE_QUANTITY, UiCtlLabelEditProc, &edit, nullptr)) {
            FrameSendMsg(q, CTL_EDIT_MSG_SET_MAX_CHARS, Word(QUANTITY_EDIT_CHARS), nullptr);
            if (const uint32_t inner = FrameGetChild(q, UI_LABELEDIT_CHILD_EDIT))
                FrameAddClass(inner, StoreInputFilterProc, 0);
        }
        FrameCreate(f, 0x8300, STORE_LINE_PRICE, StorePriceTextProc, nullptr, nullptr);
        StoreSetImageArt(FrameCreate(f, 0, STORE_LINE_SEPARATOR, CtlImgProc, nullptr, nullptr),
                         SEPARATOR_ART, 16, 16);
        // The price is worked out from the cart as well as the item, so each line listens for
        // changes to other items too.
        for (uint32_t msg : {STORE_MSG_ITEM_ADDED, STORE_MSG_ITEM_REMOVED, STORE_MSG_ITEM_REPLACED})
            FrameRegisterMsg(f, msg);
        SetName();
        RefreshPrice();
        if (const StoreCart* cart = StoreGetCart())
            SetCount(cart->Count(m_item));
    }
    // A line that is fading out answers with no item, so the panel's search passes it by and a
    // re-added item is found in its new line.
    uint32_t Item() const { return m_leaving ? STORE_ITEM_NONE : m_item; }
    void Leave() { m_leaving = true; }
    void SetCount(uint32_t count) {
        // The number reaches the field by way of the text system: the coded text is decoded, and
        // OnTextDecoded puts the result in the edit, told apart by COUNT_DECODE_VALUE.
        FrameTextDecode(FrameId(), TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, count, 0),
                        COUNT_DECODE_VALUE);
        ColorName(count);
    }
    void OnBroadcast(uint32_t msg, void* p1) {
        if (msg == STORE_MSG_ITEM_REPLACED) {
            // Only the line that showed the old item changes its item and name; an out-of-range
            // new item is ignored. For the other cart messages p1 is not read.
            const auto* r = static_cast<const StoreCartReplaced*>(p1);
            if (!r || r->oldItem != m_item || r->newItem >= STORE_ITEMS)
                return;
            m_item = r->newItem;
            SetName();
        }
        RefreshPrice();
    }
    void OnTextDecoded(const FrameMsgTextDecoded* msg) override {
        if (!msg || msg->value != COUNT_DECODE_VALUE || !msg->text)
            return;
        if (const uint32_t q = FrameGetChild(FrameId(), STORE_LINE_QUANTITY)) {
            // If setting the text makes the edit notify, that must not pass for the player's
            // typing. The flag makes OnNotify drop it, or the count would be written back into the
            // cart.
            m_setting = true;
            CtlEditSetText(q, msg->text);
            m_setting = false;
        }
    }
    void OnNotify(const FrameNotify* n) override {
        // A fading line ignores its controls: its item has left the cart already.
        if (!n || n->notifyId != NOTIFY_CLICK || m_leaving)
            return;
        StoreCart* cart = StoreGetCart();
        if (n->code == STORE_LINE_QUANTITY) {
            if (m_setting)
                return;
            char16_t text[QUANTITY_READ_CHARS + 1] = {};
            CtlEditGetText(n->frameId, QUANTITY_READ_CHARS + 1, text);
            const uint32_t count = StoreQuantityOf(text);
            // SetCount is called only for an item the cart still holds, so a late edit does not
            // touch an item already removed.
            if (cart && cart->Find(m_item) >= 0)
                cart->SetCount(m_item, count);
            ColorName(count);
        } else if (n->code == STORE_LINE_REMOVE) {
            // Disabled before the removal, so a second click cannot remove the item again while
            // the line fades.
            for (uint32_t code : {STORE_LINE_REMOVE, STORE_LINE_QUANTITY})
                if (const uint32_t child = FrameGetChild(FrameId(), code))
                    FrameEnable(child, false);
            if (cart)
                cart->Remove(m_item);
            StorePlaySound();
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (r)
            Arrange(r->clientSize, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        float h = 0;
        // The same arithmetic serves measuring and placing, so the line's height matches what the
        // layout will use.
        Arrange(Coord2f{m->w, UNBOUNDED}, &h);
        *m->result = Coord2f{m->w, h};
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    bool Compact() const { return FrameTestStyles(FrameId(), STORE_PANEL_STYLE_COMPACT) != 0; }
    void SetName() {
        const ConstStoreItem* r =
            m_item < STORE_ITEMS ? StoreCartSvc().ConstStoreGet(m_item) : nullptr;
        if (const uint32_t name = Child(STORE_LINE_NAME))
            CtlTextSetCodedText(name, TextEncodeId(r ? r->text[0] : 0));
    }
    void ColorName(uint32_t count) {
        const uint32_t color = count ? NAME_COLOR : ZERO_COLOR;
        if (const uint32_t name = Child(STORE_LINE_NAME))
            CtlTextSetColor(name, &color);
    }
    void RefreshPrice() {
        const StoreCart* cart = StoreGetCart();
        const uint32_t price = Child(STORE_LINE_PRICE);
        if (!cart || !price || m_item >= STORE_ITEMS)
            return;
        StorePrice p = StoreLinePrice(*cart, m_item);
        FrameSendMsg(price, STORE_PRICE_MSG_SET, &p, nullptr);
    }
    // Places the children in a line of the size; with `height` only measures.
    void Arrange(Coord2f size, float* height) {
        const float h = LineHeight(FrameId()), t = h / 2;
        const float x0 = t, x1 = std::max(size.x - t, t);
        const float w = x1 - x0;
        const Coord2f sep = Measure(Child(STORE_LINE_SEPARATOR), Coord2f{w, UNBOUNDED});
        float y = t;
        if (!height)
            Place(Child(STORE_LINE_SEPARATOR), x0, y, Coord2f{w, sep.y});
        y += sep.y;
        Coord2f label{0, 0};
        // The quantity field is as wide as its label plus t and 40 more: a label of 50 with t = 8
        // gives 98.
        if (const uint32_t q = Child(STORE_LINE_QUANTITY))
            FrameSendMsg(q, UI_LABELEDIT_MSG_GET_LABEL_SIZE, nullptr, &label);
        const float quantityW = label.x + t + QUANTITY_EXTRA;
        const Coord2f price = Measure(Child(STORE_LINE_PRICE), Coord2f{w, UNBOUNDED});
        const Coord2f remove = Measure(Child(STORE_LINE_REMOVE), Coord2f{w, UNBOUNDED});
        const Coord2f quantity =
            Measure(Child(STORE_LINE_QUANTITY), Coord2f{quantityW, UNBOUNDED});
        if (Compact()) {
            // One row: price, remove and quantity take their widths from the right edge inwards,
            // and the name gets what is left. With w = 284 and widths of 60, 30 and 98 the name
            // has 96.
            const float nameW = std::max(w - price.x - remove.x - quantityW, 0.0f);
            const Coord2f name = Measure(Child(STORE_LINE_NAME), Coord2f{nameW, UNBOUNDED});
            const float row = std::max({price.y, remove.y, quantity.y, name.y});
            if (height) {
                *height = y + row;
                return;
            }
            float right = x1;
            const auto centred = [&](uint32_t code, Coord2f s, float width) {
                right -= width;
                Place(Child(code), right, y + (row - s.y) / 2, Coord2f{width, s.y});
            };
            // The order of the calls is the order on screen, right to left; the name goes last
            // because its width runs up to the final value of right.
            centred(STORE_LINE_PRICE, price, price.x);
            centred(STORE_LINE_REMOVE, remove, remove.x);
            centred(STORE_LINE_QUANTITY, quantity, quantityW);
            Place(Child(STORE_LINE_NAME), x0, y + (row - name.y) / 2, Coord2f{right - x0, name.y});
            return;
        }
        const float lower = std::max(quantity.y, remove.y);
        const float nameW = std::max(w - price.x, 0.0f);
        const Coord2f name = Measure(Child(STORE_LINE_NAME), Coord2f{nameW, UNBOUNDED});
        const float upper = std::max(price.y, name.y);
        // The margin and separator below, then the two rows. Given exactly this height, the upper
        // row starts where the lower one ends.
        if (height) {
            *height = y + lower + upper;
            return;
        }
        // Frame y grows upwards: the lower row first, the upper row against the top edge.
        const float top = size.y;
        Place(Child(STORE_LINE_PRICE), x1 - price.x, top - price.y, price);
        Place(Child(STORE_LINE_NAME), x0, top - name.y, Coord2f{nameW, name.y});
        Place(Child(STORE_LINE_QUANTITY), x1 - quantityW, y, Coord2f{quantityW, quantity.y});
        Place(Child(STORE_LINE_REMOVE), x0 + (w - remove.x) / 2, y, remove);
    }

    uint32_t m_item = STORE_ITEM_NONE;
    bool m_setting = false;
    bool m_leaving = false;
};

// ---------------------------------------------------------------------------------------------
// Cart panel

class CPanel : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // The compact panel has no buttons of its own and skips the StorePanelProc class, so the
        // later code tests m_compact before touching them.
        m_compact = FrameTestStyles(f, STORE_PANEL_STYLE_COMPACT) != 0;
        const CtlViewContent content{0, CtlFrameListProc, nullptr};
        FrameCreate(f, m_compact ? 0x20300 : 0xa0300, STORE_PANEL_VIEW, CtlViewProc,
                    const_cast<CtlViewContent*>(&content), nullptr);
        const StoreCart* cart = StoreGetCart();
        if (!m_compact) {
            const bool empty = !cart || !cart->EntryCount();
            FrameCreate(f, empty ? 0x20302 : 0x20300, STORE_PANEL_CHECKOUT, UiCtlBtnProc,
                        Coded(TEXT_CHECKOUT), nullptr);
            FrameCreate(f, 0x20300, STORE_PANEL_CLOSE, UiCtlBtnProc, Coded(TEXT_CLOSE), nullptr);
            FrameAddClass(f, StorePanelProc, 0);
        }
        // Items put in the cart before the panel existed send it no message, so their lines are
        // made here.
        for (uint32_t i = 0; cart && i < cart->EntryCount(); ++i)
            AddLine(cart->EntryAt(i).item);
        for (uint32_t msg : {STORE_MSG_ITEM_ADDED, STORE_MSG_ITEM_REMOVED, STORE_MSG_ITEM_COUNT})
            FrameRegisterMsg(f, msg);
        UpdateCheckout();
    }
    void OnBroadcast(uint32_t msg, void* p1) {
        switch (msg) {
        case STORE_MSG_ITEM_ADDED:
            AddLine(uint32_t(WordOf(p1)));
            if (!m_compact) {
                NotifyChanged();
                UpdateCheckout();
            }
            return;
        case STORE_MSG_ITEM_REMOVED:
            RemoveLine(uint32_t(WordOf(p1)));
            NotifyChanged();
            if (!m_compact)
                UpdateCheckout();
            return;
        case STORE_MSG_ITEM_COUNT:
            if (const auto* c = static_cast<const StoreCartItemCount*>(p1))
                if (const uint32_t line = FindLine(c->item))
                    FrameSendMsg(line, STORE_LINE_MSG_SET_COUNT, Word(c->count), nullptr);
            // Runs even when no line was found: a count falling to 0 or rising from it decides
            // whether the cart is purchasable.
            UpdateCheckout();
            return;
        default:
            return;
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || m_compact || n->notifyId != NOTIFY_CLICK)
            return;
        if (n->code == STORE_PANEL_CHECKOUT || n->code == STORE_PANEL_CLOSE) {
            StorePlaySound();
            FrameNotifyParent(FrameId(),
                              n->code == STORE_PANEL_CHECKOUT ? STORE_PANEL_NOTIFY_CHECKOUT
                                                              : STORE_PANEL_NOTIFY_CLOSE,
                              nullptr, nullptr);
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const Coord2f size = r->clientSize;
        // The view starts above the button strip: buttons 32 high give bottom = 42, and a panel
        // 370 high leaves the view 370 - 10 - 42 = 318. A compact panel has no strip, so bottom
        // stays 10.
        float bottom = PANEL_INSET;
        if (!m_compact) {
            const uint32_t checkout = Child(STORE_PANEL_CHECKOUT), close = Child(STORE_PANEL_CLOSE);
            const Coord2f a = Measure(checkout, Coord2f{size.x, size.y});
            const Coord2f b = Measure(close, Coord2f{size.x, size.y});
            Place(checkout, PANEL_INSET, 0, a);
            Place(close, size.x - PANEL_INSET - b.x, 0, b);
            bottom = std::max(a.y, b.y) + PANEL_INSET;
        }
        Place(Child(STORE_PANEL_VIEW), PANEL_INSET, bottom,
              Coord2f{size.x - 2 * PANEL_INSET, size.y - PANEL_INSET - bottom});
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // The lines live in the page inside the view; 0 when there is no view, in which case adding
    // and finding lines do nothing.
    uint32_t List() const {
        const uint32_t view = Child(STORE_PANEL_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    void AddLine(uint32_t item) {
        const uint32_t list = List();
        if (!list || item >= STORE_ITEMS)
            return;
        // Codes count up and are not reused, since FindLine steps from one line to the next by
        // code and a fading line still holds its own.
        const uint32_t line =
            CtlFrameListAddItem(list, m_compact ? STORE_PANEL_STYLE_COMPACT : 0, m_nextCode++,
                                StoreCartLineProc, Word(item));
        if (line)
            FrameFadeOpacity(line, 0, 1, LINE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    }
    // The first line that shows the item, walking from the first.
    uint32_t FindLine(uint32_t item) const {
        const uint32_t list = List();
        if (!list)
            return 0;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        // guard bounds the walk at 65536 steps should the list keep giving frames.
        for (uint32_t guard = 0; frame && guard < 0x10000; ++guard) {
            // Preset, so that a frame that does not reply counts as showing no item.
            uint32_t shown = STORE_ITEM_NONE;
            FrameSendMsg(frame, STORE_LINE_MSG_GET_ITEM, &shown, nullptr);
            if (shown == item)
                return frame;
            const uint32_t at = code;
            // Cleared first, so that a call that finds no next line and leaves frame alone ends
            // the loop.
            frame = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, at, &frame, &code);
        }
        return 0;
    }
    void RemoveLine(uint32_t item) {
        if (item >= STORE_ITEMS)
            return;
        if (const uint32_t line = FindLine(item)) {
            // Marked before the fade starts, because the frame lives on until the fade destroys
            // it. If the item is added again meanwhile, FindLine must not pick the dying line.
            FrameSendMsg(line, STORE_LINE_MSG_LEAVING, nullptr, nullptr);
            FrameFadeOpacity(line, 1, 0, LINE_FADE_SECONDS, FRAME_FADE_DESTROY);
        }
    }
    void NotifyChanged() {
        const StoreCart* cart = StoreGetCart();
        const bool notEmpty = cart && cart->EntryCount() > 0;
        FrameNotifyParent(FrameId(), STORE_PANEL_NOTIFY_CHANGED, Word(notEmpty), nullptr);
    }
    void UpdateCheckout() {
        if (m_compact)
            return;
        const StoreCart* cart = StoreGetCart();
        if (const uint32_t checkout = Child(STORE_PANEL_CHECKOUT))
            FrameEnable(checkout, cart && StoreCartPurchasable(*cart));
    }

    bool m_compact = false;
    uint32_t m_nextCode = 0;
};

// ---------------------------------------------------------------------------------------------
// Navigation bar

class CNavBar : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        m_open.smoothTime = PANEL_SECONDS;
        FrameCreate(f, 0x4300, STORE_NAV_CART, StoreButtonProc, Coded(TEXT_CART), nullptr);
        if (const uint32_t checkout = FrameCreate(f, 0x8300, STORE_NAV_CHECKOUT, StoreButtonProc,
                                                  Coded(TEXT_CHECKOUT), nullptr))
            FrameEnable(checkout, false);
        FrameCreate(f, 0x2300, STORE_NAV_LEAVE, StoreButtonProc, Coded(TEXT_LEAVE), nullptr);
        if (const uint32_t panel =
                FrameCreate(f, 0, STORE_NAV_PANEL, StoreCartPanelProc, nullptr, nullptr)) {
            // Starts transparent to match m_shown = false; the first fade in comes from
            // OnDrawBegin.
            FrameSetOpacity(panel, 0);
            FrameSetLayer(panel, 2);
        }
        FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        FrameRegisterMsg(f, FRAME_MSG_DRAW_BEGIN);
        FrameRegisterMsg(f, STORE_MSG_STORE_RESET);
    }
    void CartRect(void* out) const {
        const uint32_t cart = Child(STORE_NAV_CART);
        if (!out || !cart)
            return;
        Coord2f pos, size, parent;
        // Position and size become two corners: a button at 100, 4 sized 80 by 32 gives 100, 4,
        // 180, 36.
        FrameGetRect(cart, &pos, &size, &parent, nullptr);
        *static_cast<Rect2f*>(out) = Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    void PressLeave() const {
        if (const uint32_t leave = Child(STORE_NAV_LEAVE))
            FrameSendMsg(leave, STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    }
    void Purchasable(uintptr_t on) const {
        if (const uint32_t cart = Child(STORE_NAV_CART))
            FrameSendMsg(cart, STORE_BUTTON_MSG_PULSE, Word(on ? 1 : 0), nullptr);
    }
    void Reset() {
        // Only the target is set, so the panel slides shut over the next frames rather than
        // vanishing.
        m_open.target[0] = 0;
        Purchasable(0);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case STORE_NAV_CART:
            // The bar sets the target to 0 or 1 and nothing between, so the exact comparison
            // works, and a click during the slide reverses it.
            if (n->notifyId == NOTIFY_CLICK && Child(STORE_NAV_PANEL))
                m_open.target[0] = m_open.target[0] == 1 ? 0.0f : 1.0f;
            break;
        case STORE_NAV_CHECKOUT:
            if (n->notifyId == NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
            break;
        case STORE_NAV_LEAVE:
            if (n->notifyId == NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), STORE_NAV_NOTIFY_LEAVE, nullptr, nullptr);
            break;
        case STORE_NAV_PANEL:
            if (n->notifyId == STORE_PANEL_NOTIFY_CHECKOUT) {
                FrameNotifyParent(FrameId(), STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
            } else if (n->notifyId == STORE_PANEL_NOTIFY_CLOSE) {
                m_open.target[0] = 0;
                if (const uint32_t cart = Child(STORE_NAV_CART))
                    FrameInvalidateContent(cart);
            } else if (n->notifyId == STORE_PANEL_NOTIFY_CHANGED) {
                const bool notEmpty = WordOf(n->param1) != 0;
                Purchasable(notEmpty);
                if (const uint32_t checkout = Child(STORE_NAV_CHECKOUT)) {
                    FrameEnable(checkout, notEmpty);
                    FrameInvalidateContent(checkout);
                }
                // Any change that leaves items opens the panel and an emptied cart closes it,
                // overriding what the cart button last set.
                m_open.target[0] = notEmpty ? 1.0f : 0.0f;
            }
            break;
        default:
            break;
        }
    }
    void OnDrawBegin(const float* elapsed) override {
        m_open.Update(elapsed ? *elapsed : 0);
        const uint32_t panel = Child(STORE_NAV_PANEL);
        if (!panel)
            return;
        Coord2f pos, size, parent;
        FrameGetRect(FrameId(), &pos, &size, &parent, nullptr);
        const float v = m_open.value[0];
        // The upper edge stays at -61 and the lower edge moves: at v = 0.5 the height is 185 and y
        // is -61 - 185 = -246. At v = 0 the panel has no height.
        Place(panel, size.x - PANEL_RIGHT, -PANEL_TOP - PANEL_H * v, Coord2f{PANEL_W, PANEL_H * v});
        const bool opening = m_open.target[0] == 1;
        // m_shown makes each fade start once per crossing of 0.15 instead of every frame, and the
        // target is checked so that an opening panel only fades in and a closing one only fades
        // out.
        if (!opening && v < PANEL_FADE_AT && m_shown) {
            m_shown = false;
            FrameFadeOpacity(panel, 1, 0, PANEL_FADE_SECONDS, 0);
        } else if (opening && v > PANEL_FADE_AT && !m_shown) {
            m_shown = true;
            FrameFadeOpacity(panel, 0, 1, PANEL_FADE_SECONDS, 0);
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const float gap = LineHeight(FrameId()) / 2;
        float right = r->clientSize.x;
        // Right to left: with a client width of 600, buttons 100 wide and a gap of 8, leave lands
        // at 500, cart at 392 and checkout at 284.
        for (uint32_t code : {STORE_NAV_LEAVE, STORE_NAV_CART, STORE_NAV_CHECKOUT}) {
            const uint32_t button = Child(code);
            const float w = Measure(button, Coord2f{r->clientSize.x, BUTTON_H}).x;
            right -= w;
            Place(button, right, r->clientSize.y - BUTTON_H, Coord2f{w, BUTTON_H});
            right -= gap;
        }
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // One whole text height pays for the two half-height gaps between the three buttons.
        float w = LineHeight(FrameId());
        for (uint32_t code : {STORE_NAV_LEAVE, STORE_NAV_CART, STORE_NAV_CHECKOUT})
            w += Measure(Child(code), Coord2f{m->w, BUTTON_H}).x;
        *m->result = Coord2f{w, BUTTON_H};
    }
    float Opening() const { return m_open.target[0]; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // value[0] runs from 0 for closed to 1 for open; handlers set only target[0], and OnDrawBegin
    // moves the value towards it.
    SpringDamper1 m_open;
    bool m_shown = false;
};

// Relies on the numbering of the messages: what lies between the two bounds counts, both included.
bool IsCartMsg(uint32_t msg) {
    return msg >= STORE_MSG_ITEM_ADDED && msg <= STORE_MSG_ACCOUNT_PAGE;
}

} // namespace storenav

int StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storenav::CTabs>(hdr, p1, p2);
}

int StoreNavBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storenav::CNavBar;
    const uint32_t msg = hdr->msgId;
    if (msg == STORE_NAV_MSG_CART_RECT || msg == STORE_NAV_MSG_LEAVE ||
        msg == STORE_NAV_MSG_PURCHASABLE || msg == STORE_MSG_STORE_RESET) {
        // Without an instance there is no bar to act on; the message is dropped, and the sender
        // gets 0 either way.
        if (hdr->param && *hdr->param) {
            auto* bar = static_cast<CNavBar*>(CUiCtl::GetInstance(hdr));
            // The caller may pass the rectangle in either parameter; p2 wins when both are set.
            if (msg == STORE_NAV_MSG_CART_RECT)
                bar->CartRect(p2 ? p2 : p1);
            else if (msg == STORE_NAV_MSG_LEAVE)
                bar->PressLeave();
            else if (msg == STORE_NAV_MSG_PURCHASABLE)
                bar->Purchasable(storenav::WordOf(p1));
            else
                bar->Reset();
        }
        return 0;
    }
    return UiCtlProc<CNavBar>(hdr, p1, p2);
}

int StoreCartPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return StoreFollowerProc<storenav::CPanel>(hdr, p1, p2, storenav::IsCartMsg);
}

int StoreCartLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storenav::CLine;
    const uint32_t msg = hdr->msgId;
    if (msg == STORE_LINE_MSG_GET_ITEM || msg == STORE_LINE_MSG_SET_COUNT ||
        msg == STORE_LINE_MSG_LEAVING || storenav::IsCartMsg(msg)) {
        if (hdr->param && *hdr->param) {
            auto* line = static_cast<CLine*>(CUiCtl::GetInstance(hdr));
            if (msg == STORE_LINE_MSG_GET_ITEM) {
                if (p1)
                    *static_cast<uint32_t*>(p1) = line->Item();
            } else if (msg == STORE_LINE_MSG_SET_COUNT) {
                line->SetCount(uint32_t(storenav::WordOf(p1)));
            } else if (msg == STORE_LINE_MSG_LEAVING) {
                line->Leave();
            } else {
                // Cart messages share one handler, which refreshes the price for whichever arrives
                // and reads p1 only for a replacement.
                line->OnBroadcast(msg, p1);
            }
        }
        return 0;
    }
    return UiCtlProc<CLine>(hdr, p1, p2);
}
