/*
 * Runs the store's category page and its promotion page, each a frame procedure backed by a
 * control object. On the first, a new category picks an item through StoreCategoryFeatured, and
 * the item goes into whichever of two views is not current. Handlers set spring targets and start
 * fades, while the draw-begin handler moves the frames. Items and categories arrive as broadcasts,
 * so the page also hears the item broadcasts it sends itself. The promotion page draws its art and
 * lays out texts from a table.
 */
#include "ui/store/storecategory.h"

#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"
#include "ui/store/storedetails.h"
#include "ui/store/storeform.h"

#include <algorithm>
#include <cstdint>

namespace storecategory {

using storeform::Child;
using storeform::Word;
using storeform::WordOf;

constexpr float FADE_SECONDS = 0.25f;
constexpr float SLIDE_SMOOTH = 0.25f, PANEL_SMOOTH = 0.125f;
constexpr uint32_t VIEW_STYLES = 0x20300, FLY_STYLES = 0x20, FLY_LAYER = 3;

constexpr uint32_t CATEGORY0_ITEMS[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32,
                                        33, 34, 35, 36, 0, 1, 2, 3,  4,  5,  67, 63};
constexpr uint32_t CATEGORY1_ITEMS[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76,
                                        74, 75, 79, 77, 78, 73, 71, 72, 70, 68, 69, 61, 58, 59,
                                        60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};

class CCategoryPage : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t list =
                FrameCreate(f, 0, STORE_CATEGORY_LIST, StoreCategoryListProc, nullptr, nullptr))
            FrameAddClass(list, StorePanelProc, 0);
        for (uint32_t code : {STORE_CATEGORY_VIEW1, STORE_CATEGORY_VIEW2}) {
            const uint32_t view =
                FrameCreate(f, VIEW_STYLES, code, UiCtlViewProc, nullptr, nullptr);
            if (!view)
                continue;
            const CtlViewContent content{0, StoreDetailsProc, nullptr};
            CtlViewSetContent(view, &content);
            FrameAddClass(view, StorePanelProc, 0);
            // Both views start transparent. This has to come before Apply below, which may already
            // fade one of them in.
            FrameFadeOpacity(view, 0, 0, 0, 0);
        }
        m_slide[0].smoothTime = m_slide[1].smoothTime = SLIDE_SMOOTH;
        m_panel.smoothTime = PANEL_SMOOTH;
        uint32_t category = STORE_CATEGORY_NONE;
        FrameBroadcastMsg(STORE_MSG_GET_CATEGORY, nullptr, &category);
        Apply(category);
        FrameRegisterMsg(f, FRAME_MSG_DRAW_BEGIN);
        // Registered after Apply, so an item broadcast sent by Apply during creation does not come
        // back to this page.
        FrameRegisterMsg(f, STORE_MSG_SHOW_ITEM);
        FrameRegisterMsg(f, STORE_MSG_CATEGORY_SHOWN);
    }
    void OnDestroy() override {
        FrameUnregisterMsg(FrameId(), STORE_MSG_SHOW_ITEM);
        FrameUnregisterMsg(FrameId(), STORE_MSG_CATEGORY_SHOWN);
    }

    // Forgetting the category lets the same one apply again later. m_shown is kept, so if that
    // category features the item already shown, the list slides back in but the views do not swap.
    void Reset() {
        if (m_category != STORE_CATEGORY_NONE) {
            m_panel.target[0] = 0;
            m_category = STORE_CATEGORY_NONE;
        }
        FrameBroadcastMsg(STORE_MSG_STORE_RESET, nullptr, nullptr);
    }
    // A category with nothing to feature is still remembered, but it just sends the list out to
    // the left; the views keep the last item.
    void Apply(uint32_t category) {
        if (category == m_category)
            return;
        m_category = category;
        const uint32_t item = StoreCategoryFeatured(category);
        if (item == STORE_NO_ITEM) {
            m_panel.target[0] = 0;
            return;
        }
        m_panel.target[0] = 1;
        Show(item);
    }
    void Show(uint32_t item) {
        if (item == m_shown)
            return;
        // Must be set before the broadcast at the end: the page receives its own
        // STORE_MSG_SHOW_ITEM, and this value makes that nested call return at once instead of
        // swapping the views again.
        m_shown = item;
        const uint32_t f = FrameId();
        const uint32_t old = m_view;
        // The views alternate: from the initial 2, the first item lands in view 1 and the next in
        // view 2.
        m_view = m_view == 2 ? 1 : 2;
        m_slide[0].target[0] = m_view == 1 ? 1.0f : 0.0f;
        m_slide[1].target[0] = m_view == 2 ? 1.0f : 0.0f;
        if (const uint32_t v = Child(f, old))
            FrameFadeOpacity(v, 1, 0, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        const uint32_t view = Child(f, m_view);
        if (view)
            FrameFadeOpacity(view, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        // Clearing the item still cross-fades the views, but the incoming one gets no new details
        // and no broadcast goes out.
        if (item == STORE_NO_ITEM)
            return;
        if (view)
            if (const uint32_t details = CtlViewGetPage(view))
                FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, Word(item), nullptr);
        FrameBroadcastMsg(STORE_MSG_SHOW_ITEM, Word(item), nullptr);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != 6 || !n->param1 ||
            (n->code != STORE_CATEGORY_VIEW1 && n->code != STORE_CATEGORY_VIEW2))
            return;
        const uint32_t f = FrameId();
        const auto* fly = static_cast<const StoreFlyRecord*>(n->param1);
        StoreFlyToCartRecord r{};
        r.fileId = fly->fileId;
        // The record's position is relative to the view that sent the notice, while the flying
        // picture is a child of the page.
        r.startPos = FrameConvertPoint(Child(f, n->code), fly->pos, f);
        r.startSize = fly->size;
        Rect2f cart{};
        // The parent fills in the cart's rectangle. For x 100 to 200 and y 10 to 50 the flight
        // ends at (150, 10) with size 40; if it stays unfilled, the end is (0, 0) with size 0.
        FrameNotifyParent(f, STORE_CATEGORY_NOTIFY_CART_RECT, nullptr, &cart);
        r.endPos = Coord2f{(cart.x0 + cart.x1) / 2, cart.y0};
        r.endSize = cart.y1 - cart.y0;
        if (const uint32_t old = Child(f, STORE_CATEGORY_FLY))
            FrameDestroy(old);
        if (const uint32_t c =
                FrameCreate(f, FLY_STYLES, STORE_CATEGORY_FLY, StoreFlyToCartProc, &r, nullptr))
            FrameSetLayer(c, FLY_LAYER);
    }

    // Does the page's layout anew from the springs' current values, so a resize is picked up at
    // the next draw. Without an elapsed time the springs advance by 0.
    void OnDrawBegin(const float* elapsed) override {
        const float dt = elapsed ? *elapsed : 0;
        m_slide[0].Update(dt);
        m_slide[1].Update(dt);
        m_panel.Update(dt);
        const uint32_t f = FrameId();
        Coord2f size{0, 0};
        FrameGetRect(f, nullptr, &size, nullptr, nullptr);
        // At panel value 0 the list lies at x -340 and, being 290 wide, ends 50 left of the page;
        // at 1 it stands at x -10. y grows upward, so size.y - 66 puts its top on the page's top
        // edge.
        if (const uint32_t list = Child(f, STORE_CATEGORY_LIST))
            FrameSetRect(list, Coord2f{330 * m_panel.value[0] - 340, size.y - 66},
                         Coord2f{290, 66});
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t view = Child(f, STORE_CATEGORY_VIEW1 + i);
            if (!view)
                continue;
            // The measured height sets y so that the view's top stays 25 below the page's top. On
            // a page 1000 wide, slide value 1 gives x 315, 0.5 gives 815 and 0 gives 1315, past
            // the right edge.
            const Coord2f v = FrameMeasure(view, Coord2f{size.x - 340, size.y - 185});
            FrameSetRect(view, Coord2f{(1 - m_slide[i].value[0]) * size.x + 315, size.y - v.y - 25},
                         v);
        }
    }

  private:
    uint32_t m_view = 2;
    uint32_t m_category = 0xFFFFFFFFu; // the first category always applies
    // Slide 0 drives view 1 and slide 1 view 2, so the two view codes must stay consecutive.
    SpringDamper1 m_slide[2];
    uint32_t m_shown = STORE_NO_ITEM;
    SpringDamper1 m_panel;
};

// ---------------------------------------------------------------------------------------------
// Promotion page

constexpr uint32_t PROMO_ART = 327193, PROMO_SMALL_ART = 327191;
constexpr uint32_t BAND_ART = 341300, STRIP_ART = 296979, FRAME_ART = 327189, GLOW_ART = 200548;
constexpr uint32_t WHITE = 0xffffffff, SHADOW = 16;
constexpr float ART_WIDTH = 1024, STRIP_HEIGHT = 24;
constexpr unsigned GLOW_LAYER = 5;

// One text's frame styles, text style and one text id per currency. The row number plus
// STORE_PROMO_FIRST_TEXT is the child code, so moving a row also moves its text on the page.
struct PromoText {
    uint32_t styles, style;
    uint32_t ids[4];
};
constexpr PromoText PROMO_TEXTS[STORE_PROMO_TEXTS] = {
    {0x24000, 8, {63737, 63737, 63737, 63737}}, {0x4000, 9, {75236, 75236, 75236, 75236}},
    {0x4000, 7, {75240, 75240, 75241, 75242}},  {0, 0, {63494, 63494, 63494, 63494}},
    {0, 0, {63611, 63611, 63611, 63611}},       {0, 0, {63728, 63728, 63728, 63728}},
    {0, 0, {63729, 63729, 63729, 63729}},       {0, 7, {63438, 63438, 63438, 63438}},
    {0, 0, {63731, 63731, 63732, 63733}},       {0, 7, {63730, 63730, 63730, 63730}},
    {0, 0, {63736, 63736, 63736, 63736}},       {0, 7, {63735, 63735, 63735, 63735}},
};
constexpr uint32_t MAIN_TEXT = STORE_PROMO_FIRST_TEXT;

uint32_t Currency() {
    const StoreCart* cart = StoreGetCart();
    return cart ? cart->Currency() : 0;
}

class CPromo : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        StoreSetImageArt(FrameCreate(f, 0, 0, CtlImgProc, nullptr, nullptr), PROMO_ART, 256, 256);
        for (uint32_t code = 1; code <= 4; ++code)
            StoreSetImageArt(FrameCreate(f, 0, code, CtlImgProc, nullptr, nullptr), PROMO_SMALL_ART,
                             32, 32);
        for (uint32_t i = 0; i < STORE_PROMO_TEXTS; ++i) {
            const uint32_t t = FrameCreate(f, PROMO_TEXTS[i].styles, STORE_PROMO_FIRST_TEXT + i,
                                           CtlTextProc, nullptr, nullptr);
            if (!t)
                continue;
            FrameSetTextStyle(t, PROMO_TEXTS[i].style);
            const uint32_t color = WHITE;
            CtlTextSetColor(t, &color);
            CtlTextSetEffects(t, SHADOW);
        }
        if (const uint32_t main = Child(f, MAIN_TEXT))
            FrameAddClass(main, StoreHoverProc, 0);
        FrameAddClass(f, StorePanelProc, 0);
        for (uint32_t code : {14u, 16u})
            if (const uint32_t t = Child(f, code))
                FrameAddClass(t, StorePromoGlowProc, 0);
        // Marks that no text is set yet, so the first Refresh sets them all rather than just the
        // changed ones.
        m_currency = 0xFFFFFFFFu;
        Refresh();
    }
    void OnShow(bool shown) override {
        if (shown)
            Refresh();
    }
    // A press on the page itself; a press on one of its texts comes as that text's notice.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            StorePlaySound();
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != FRAME_NOTIFY_MOUSE_DOWN || !n->param1)
            return;
        if (static_cast<const FrameMsgMouse*>(n->param1)->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        if (n->code == MAIN_TEXT)
            FrameNotifyParent(FrameId(), STORE_PROMO_NOTIFY_LEAVE, nullptr, nullptr);
        StorePlaySound();
    }
    // The artwork lies on layer 0; a rebuild of other layers leaves it be.
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        if (!c || !(c->layerMask & 0x1))
            return;
        const Rect2f r = c->clientRect;
        const float s = (r.x1 - r.x0) / ART_WIDTH;
        // The art scales with the width alone: at 512 wide, s is 0.5, the band is 128 tall and the
        // strip below it 12.
        const float band = (r.x1 - r.x0) / 4;
        StoreDrawArt(FrameId(), Rect2f{r.x0, r.y1 - band, r.x1, r.y1}, BAND_ART, Coord2u{1024, 256},
                     0);
        StoreDrawArt(FrameId(), Rect2f{r.x0, r.y1 - band - STRIP_HEIGHT * s, r.x1, r.y1 - band},
                     STRIP_ART, Coord2u{1024, 32}, 0);
        StoreDrawArt(FrameId(), r, FRAME_ART, Coord2u{128, 128}, 0);
    }

  private:
    // Texts follow the cart's currency; only the texts whose id changes are set again.
    void Refresh() {
        const uint32_t currency = Currency();
        if (currency == m_currency)
            return;
        const uint32_t f = FrameId();
        for (uint32_t i = 0; i < STORE_PROMO_TEXTS; ++i) {
            // Going from currency 1 to 2 changes rows 2 and 8, for example 75240 to 75241; going
            // from 0 to 1 changes none, though m_currency is still updated.
            const uint32_t id = StorePromoTextId(i, currency);
            if (m_currency != 0xFFFFFFFFu && id == StorePromoTextId(i, m_currency))
                continue;
            if (const uint32_t t = Child(f, STORE_PROMO_FIRST_TEXT + i))
                CtlTextSetCodedText(t, TextEncodeId(id));
        }
        m_currency = currency;
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        if (measured)
            return;
        const uint32_t f = FrameId();
        const float w = m->x1 - m->x0, s = w / ART_WIDTH;
        const float top = m->y1;
        // x and fromTop count from the top left corner, but FrameSetRect takes the bottom left
        // one, so the height is subtracted too. Height 0 means measure at the given width. At page
        // width 2048, s is 2 and the main text is 440 by 68, its bottom 358 + 68 = 426 below the
        // top.
        auto at = [&](uint32_t code, float width, float x, float fromTop, float height) {
            const uint32_t c = Child(f, code);
            if (!c)
                return;
            const Coord2f size =
                height > 0 ? Coord2f{width, height} : FrameMeasure(c, Coord2f{width, 0});
            FrameSetRect(c, Coord2f{m->x0 + x, top - fromTop - size.y}, size);
        };
        at(6, 364 * s, 28 * s, 150 * s, 0);
        at(7, 319 * s, 675 * s, 40 * s, 0);
        at(MAIN_TEXT, 220 * s, 720 * s, 179 * s, 34 * s);
        const float h = FrameGetTextHeight(f);
        // Keeps the flowing texts below the band and strip that OnUpdateContent draws, plus one
        // text line: 256 + 24 + h at width 1024. Both places must change together.
        FrameMarginsShrink(w / 4 + STRIP_HEIGHT * s + h, FRAME_MARGINS_TOP, m);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, m);
        FrameMarginsShrink(h, FRAME_MARGINS_LEFT, m);
        // Each stack consumes its own copy, so texts placed from the top do not shift those placed
        // from the bottom.
        Rect2f upper = *m, lower = *m;
        for (uint32_t code = 8; code <= 12; ++code)
            if (const uint32_t c = Child(f, code))
                FrameLayoutInMargins(
                    c, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                    &upper, nullptr);
        // Counts down because each text goes above the one before: 16 ends lowest and 13 highest,
        // which keeps code order from top to bottom.
        for (uint32_t code = 16; code >= 13; --code)
            if (const uint32_t c = Child(f, code))
                FrameLayoutInMargins(
                    c, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                    &lower, nullptr);
    }

    uint32_t m_currency = 0xFFFFFFFFu;
};

template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

} // namespace storecategory

uint32_t StoreCategoryFeatured(uint32_t category) {
    using namespace storecategory;
    const uint32_t* items = nullptr;
    uint32_t count = 0;
    if (category == 0) {
        items = CATEGORY0_ITEMS;
        count = sizeof CATEGORY0_ITEMS / sizeof CATEGORY0_ITEMS[0];
    } else if (category == 1) {
        items = CATEGORY1_ITEMS;
        count = sizeof CATEGORY1_ITEMS / sizeof CATEGORY1_ITEMS[0];
    }
    for (uint32_t i = 0; i < count; ++i)
        if (StoreCart::IsListed(items[i]))
            return items[i];
    return STORE_NO_ITEM;
}

uint32_t StorePromoTextId(uint32_t text, uint32_t currency) {
    if (text >= STORE_PROMO_TEXTS)
        return 0;
    // A currency out of range reads column 0, so text 8 in currency 99 gives 63731. NET_SHOP_CURS
    // must not exceed the four columns of ids.
    return storecategory::PROMO_TEXTS[text].ids[currency < NET_SHOP_CURS ? currency : 0];
}

// The page's own messages end here with 0 even when no instance exists; the rest, creation
// included, goes to UiCtlProc.
int StoreCategoryPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storecategory;
    CCategoryPage* page = Instance<CCategoryPage>(hdr);
    switch (hdr->msgId) {
    case STORE_CATEGORY_MSG_RESET:
        if (page)
            page->Reset();
        return 0;
    case STORE_MSG_CATEGORY_SHOWN:
        if (page)
            page->Apply(uint32_t(WordOf(p1)));
        return 0;
    case STORE_MSG_SHOW_ITEM:
        if (page)
            page->Show(uint32_t(WordOf(p1)));
        return 0;
    default:
        return UiCtlProc<CCategoryPage>(hdr, p1, p2);
    }
}

int StorePromoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storecategory::CPromo>(hdr, p1, p2);
}

// Added on top of a text's own procedure, so it passes each message on, the drawn one too, to keep
// the text working. Its layer bit is 1 << 5, or 0x20; updates of other layers draw no glow.
int StorePromoGlowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && c &&
        (c->layerMask & (1u << storecategory::GLOW_LAYER))) {
        const Rect2f r = c->clientRect;
        // Mirrored: the art drawn from its right edge to its left.
        StoreDrawArt(hdr->frameId, Rect2f{r.x1, r.y0, r.x0, r.y1}, storecategory::GLOW_ART,
                     Coord2u{64, 64}, storecategory::GLOW_LAYER);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
