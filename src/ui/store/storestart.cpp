/*
 * Builds the store's opening page: a title, an art band, one promotional banner and a tile for
 * each of two categories. On creation the page reads the cart's promotion flags and the account's
 * access mask once; ordered rule tables turn them into the banner to show and, on a click, the
 * item it leads to. The banner notifies the page, which broadcasts category and item, while tile
 * headers broadcast their category themselves. Layout works down a shrinking rectangle with y
 * pointing up, and measuring has to follow the same steps as laying out.
 */
#include "ui/store/storestart.h"

#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictlinstance.h"
#include "ui/store/storearrange.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"
#include "ui/store/storedetails.h"

#include <algorithm>
#include <cstdint>

namespace storestart {

constexpr uint32_t WHITE = 0xFFFFFFFF, GOLD = 0xFFFFBA00;
constexpr uint32_t MARKUP_SETTING = 64;
constexpr uint32_t TITLE_TEXT = 73491, BAND_TEXT = 73493, TILE_LINK_TEXT = 73492;
constexpr uint32_t TILE_TEXTS[2] = {73494, 73495};
constexpr uint32_t BAND_ART = 296979, SIDE_ART = 296965;
constexpr Coord2u BAND_ART_DIMS{128, 128}, SIDE_ART_DIMS{64, 64};
constexpr float ART_W = 1024, ART_H = 256;
constexpr uint32_t BANNER_NOTIFY = 6, LINK_NOTIFY = 7;
constexpr uint32_t TEXT_EFFECT_SHADOW = 16;
constexpr float UNBOUNDED = 1e6f;
constexpr float TILE_GAP = 50;
constexpr float LIST_BOTTOM_EXTRA = 3;
// The banner's children.
enum : uint32_t { ART = 0, SIDE_LEFT = 2, SIDE_RIGHT = 3, BELOW = 4, MAIN = 5 };

struct FlagRule {
    uint32_t flag;
    bool needsNoUpgrade; // only when access mask B lacks the upgrade bit
    uint32_t value;
};
// Earlier rows win. 0x100 stands twice: ahead of 0x80 for accounts without the upgrade, behind it
// for the rest. Flags 0x180 thus give 10 without the upgrade and 9 with it, while 0x100 alone
// gives 10 either way. Each value here needs a row in BANNERS.
constexpr FlagRule BANNER_RULES[] = {
    {0x4, false, 1},      {0x8, false, 4},      {0x20, false, 7},    {0x40, false, 8},
    {0x40000, false, 20}, {0x100, true, 10},    {0x80, false, 9},    {0x80000, false, 21},
    {0x100, false, 10},   {0x200, false, 11},   {0x400, false, 12},  {0x4000, false, 16},
    {0x8000, false, 17},  {0x10000, false, 18}, {0x20000, false, 19},
};
// Needs a row in BANNERS: the banner falls back to it without checking that the lookup worked.
constexpr uint32_t BANNER_DEFAULT = 12;
// Here 0x100 has only the row for accounts without the upgrade; with the upgrade, 0x100 alone
// finds no item.
constexpr FlagRule ITEM_RULES[] = {
    {0x20, false, 73},   {0x8, false, 61},    {0x40, false, 76},   {0x40000, false, 95},
    {0x100, true, 17},   {0x80, false, 79},   {0x80000, false, 98}, {0x200, false, 83},
    {0x400, false, 87},  {0x20000, false, 92},
};

struct BannerRow {
    uint32_t index;
    StoreBannerLook look;
};
constexpr float NARROW_W = 0.35f, NARROW_E = 0.375f, NARROW_F = 0.5f;
// The right margins of the rows marked so are given less the block's width.
constexpr BannerRow BANNERS[] = {
    {1, {347722, 78771, 78769, false, false, 0.375f, 0.95f - 0.375f, 0.85f}},
    {4, {352364, 88095, 0, false, true, 0.6f, 0.4f, 0.6f}},
    {7, {357498, 90035, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {8, {361133, 92286, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {9, {368340, 92295, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {10, {353690, 92304, 93367, false, true, 0.75f, 0.59f - 0.75f, 0.45f}},
    {11, {365004, 93056, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {12, {369093, 94066, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {16, {369565, 94699, 94703, true, false, 0.4f, 0.425f - 0.4f, 0.47f}},
    {17, {369563, 94699, 94704, true, false, 0.4f, 0.425f - 0.4f, 0.47f}},
    {18, {369561, 94699, 94705, true, false, 0.4f, 0.425f - 0.4f, 0.47f}},
    {19, {371688, 96305, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {20, {373561, 97690, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
    {21, {375812, 97841, 0, false, false, NARROW_W, NARROW_E - NARROW_W, NARROW_F}},
};

// Walks the rules in table order and stops at the first whose flag is set, skipping rows reserved
// for accounts without the upgrade when accessB has that bit. Flags of 0, or flags no row names,
// give the fallback.
template <size_t N>
uint32_t FirstMatch(const FlagRule (&rules)[N], uint32_t flags, uint64_t accessB,
                    uint32_t fallback) {
    const bool upgraded = (accessB & STORE_ACCESS_B_UPGRADE) != 0;
    for (const FlagRule& r : rules)
        if ((flags & r.flag) && !(r.needsNoUpgrade && upgraded))
            return r.value;
    return fallback;
}

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
void* Coded(uint32_t id) {
    return const_cast<char16_t*>(TextEncodeId(id));
}
float HalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}
// Takes 0 as well, so the result of a create can be passed straight in. Used on children that only
// decorate, leaving clicks to the control that owns them.
void NoMouse(uint32_t frame) {
    if (frame)
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}
// A markup text in the store's way: its text style, colour and markup setting.
uint32_t MarkupText(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text,
                    uint32_t style) {
    const uint32_t f = FrameCreate(parent, styles, code, CtlTextMlProc, nullptr, nullptr);
    if (!f)
        return 0;
    FrameSetTextStyle(f, style);
    uint32_t color = WHITE;
    FrameSendMsg(f, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
    FrameSendMsg(f, CTL_TEXTML_MSG_SET_EFFECTS, Word(MARKUP_SETTING), nullptr);
    CtlTextMlSetCodedText(f, TextEncodeId(text));
    return f;
}

} // namespace storestart

// The banner and the item behind it come from separate tables, so this and StoreBannerItem must be
// given the same flags and mask for the click to match the picture.
uint32_t StoreBannerIndex(uint32_t promoFlags, uint64_t accessB) {
    return storestart::FirstMatch(storestart::BANNER_RULES, promoFlags, accessB,
                                  storestart::BANNER_DEFAULT);
}

uint32_t StoreBannerItem(uint32_t promoFlags, uint64_t accessB) {
    return storestart::FirstMatch(storestart::ITEM_RULES, promoFlags, accessB,
                                  STORE_NO_BANNER_ITEM);
}

// Indices have gaps (1, 4, 7 and so on), so the rows are searched rather than indexed. out may be
// null just to ask whether a banner exists, and is left untouched when there is none.
bool StoreBannerLookOf(uint32_t index, StoreBannerLook* out) {
    for (const storestart::BannerRow& row : storestart::BANNERS) {
        if (row.index == index) {
            if (out)
                *out = row.look;
            return true;
        }
    }
    return false;
}

namespace storestart {

// ---------------------------------------------------------------------------------------------
// The banner

class CBanner : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_index = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : BANNER_DEFAULT;
        if (!StoreBannerLookOf(m_index, &m_look)) {
            LogMsg(LOG_ERROR, "Store banner: no banner %u", unsigned(m_index));
            m_index = BANNER_DEFAULT;
            StoreBannerLookOf(m_index, &m_look);
        }
        const uint32_t f = FrameId();
        const uint32_t art = FrameCreate(f, 0, ART, CtlImgProc, nullptr, nullptr);
        StoreSetImageArt(art, m_look.art, ART_W, ART_H);
        NoMouse(art);
        for (uint32_t code : {SIDE_LEFT, SIDE_RIGHT}) {
            const uint32_t side = FrameCreate(f, 0, code, CtlImgProc, nullptr, nullptr);
            StoreSetImageArt(side, SIDE_ART, float(SIDE_ART_DIMS.x), float(SIDE_ART_DIMS.y));
            NoMouse(side);
            if (side)
                FrameSetLayer(side, -1);
        }
        // Text id 0 creates the frame without text, so a banner may lack the lower line and layout
        // still finds the child.
        const struct {
            uint32_t code, text, style, color;
        } lines[] = {
            {BELOW, m_look.belowText, 9, WHITE},
            {MAIN, m_look.mainText, m_look.large ? 10u : 9u, m_look.gold ? GOLD : WHITE},
        };
        for (const auto& l : lines) {
            const uint32_t t = FrameCreate(f, 0x4300, l.code, CtlTextProc,
                                           l.text ? Coded(l.text) : nullptr, nullptr);
            if (!t)
                continue;
            FrameSetLayer(t, 1);
            FrameSetTextStyle(t, l.style);
            CtlTextSetColor(t, &l.color);
            CtlTextSetEffects(t, TEXT_EFFECT_SHADOW);
            NoMouse(t);
        }
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        // The index sent along is not read by the page, which picks the item from its own stored
        // flags.
        FrameNotifyParent(FrameId(), BANNER_NOTIFY, Word(m_index), nullptr);
        StorePlaySound();
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{FrameGetScreenSize().x, ArtSize().y};
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const uint32_t f = FrameId();
        const Coord2f art = ArtSize();
        const float screen = FrameGetScreenSize().x;
        // With a 1280 wide client and screen and 1024 wide art, left is 128 and each side strip is
        // 128 wide, at 0 and 1152. Art wider than the client gives a negative left and stays
        // centred; the clamp below keeps the strips from getting a negative width.
        const float left = (r->clientSize.x - art.x) / 2;
        const float side = std::max((screen - art.x) / 2, 0.0f);
        Place(ART, left, 0, art);
        Place(SIDE_LEFT, left - side, 0, Coord2f{side, art.y});
        Place(SIDE_RIGHT, left + art.x, 0, Coord2f{side, art.y});
        // The text block is placed from the right edge of the art. Width 0.35 and margin 0.025 on
        // 1024 give g = 358.4, e = 25.6 and x = left + 640. A negative margin, as 0.59f - 0.75f
        // gives, lets the block reach beyond the art.
        const float g = m_look.width * art.x, e = m_look.rightMargin * art.x;
        const float x = left + art.x - e - g;
        // y grows upwards and a rectangle is placed by its lower edge, so top is the upper edge of
        // the main text, counted from the bottom of the art: 0.5 of 256 is 128.
        const float top = m_look.height * art.y;
        const uint32_t mainLine = FrameGetChild(f, MAIN);
        const float mh = mainLine ? FrameMeasure(mainLine, Coord2f{g, UNBOUNDED}).y : 0;
        Place(MAIN, x, top - mh, Coord2f{g, mh});
        const uint32_t below = FrameGetChild(f, BELOW);
        const float bh = below ? FrameMeasure(below, Coord2f{g, UNBOUNDED}).y : 0;
        const float belowTop = top - mh - (FrameGetTextHeight(f) - 10);
        Place(BELOW, x, belowTop - bh, Coord2f{g, bh});
    }

  private:
    // Falls back to the nominal 1024 by 256 when the image is absent or measures empty, so layout
    // has no zero size to work with.
    Coord2f ArtSize() const {
        const uint32_t art = FrameGetChild(FrameId(), ART);
        const Coord2f s = art ? FrameMeasure(art, Coord2f{UNBOUNDED, UNBOUNDED}) : Coord2f{0, 0};
        return s.x > 0 && s.y > 0 ? s : Coord2f{ART_W, ART_H};
    }
    void Place(uint32_t code, float x, float y, Coord2f size) const {
        if (const uint32_t child = FrameGetChild(FrameId(), code))
            FrameSetRect(child, Coord2f{x, y}, size);
    }
    uint32_t m_index = BANNER_DEFAULT;
    StoreBannerLook m_look{};
};

// ---------------------------------------------------------------------------------------------
// Category tiles

void OpenCategory(uint32_t category) {
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, Word(category), nullptr);
    StorePlaySound();
}

// Two clicks lead to OpenCategory: one on the header itself, and one on the link child, which
// keeps its mouse input and reports through OnNotify. The name has its mouse input turned off.
class CTileHeader : public CStoreArranged {
  public:
    void OnCreate(void* const* record) override {
        m_category = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
        const uint32_t f = FrameId();
        NoMouse(MarkupText(f, 0, 1, TILE_TEXTS[m_category ? 1 : 0], 8));
        MarkupText(f, 0x20300, 0, TILE_LINK_TEXT, 1);
    }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        if (c && (c->layerMask & 0x1))
            StoreDrawArt(FrameId(), c->clientRect, BAND_ART, BAND_ART_DIMS, 0);
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            OpenCategory(m_category);
    }
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == 0 && n->notifyId == LINK_NOTIFY)
            OpenCategory(m_category);
    }

  private:
    // Runs for measuring when measured is set and for layout when it is null. The link sits to the
    // right of the name, so both passes first need the name's rectangle.
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        FrameMarginsShrink(HalfLine(f), FRAME_MARGINS_TOP, m);
        const uint32_t name = FrameGetChild(f, 1), link = FrameGetChild(f, 0);
        Rect2f nameRect = *m;
        if (name) {
            if (measured) {
                // Nothing is placed during measuring, so the rectangle is worked out here: centred
                // across and against the top edge m->y1. The layout branch places the name and
                // reads its rectangle back.
                const Coord2f s = FrameMeasure(name, Coord2f{m->x1 - m->x0, m->y1 - m->y0});
                nameRect = Rect2f{(m->x0 + m->x1 - s.x) / 2, m->y1 - s.y, (m->x0 + m->x1 + s.x) / 2,
                                  m->y1};
                measured->x = std::max(measured->x, s.x);
                measured->y = std::max(measured->y, s.y + HalfLine(f));
            } else {
                FrameLayoutInMargins(name, FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER, m, nullptr);
                Coord2f pos, size, parent;
                FrameGetRect(name, &pos, &size, &parent, nullptr);
                nameRect = Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
            }
        }
        // In a room from 0 to 600 a name 200 wide ends at 400, so the link's room starts at 450.
        // The cap at m->x1 keeps the room from turning inside out.
        m->x0 = std::min(nameRect.x1 + TILE_GAP, m->x1);
        if (link) {
            if (measured)
                FrameMeasureInMargins(link, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, m, measured,
                                      nullptr);
            else
                FrameLayoutInMargins(link, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, m, nullptr);
        }
    }
    uint32_t m_category = 0;
};

// The tile's items side by side, each at its own unbounded width.
void RowArrange(const CArray<uint32_t>& items, Coord2f size) {
    float x = 0;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const Coord2f s = FrameMeasure(items[i], Coord2f{UNBOUNDED, UNBOUNDED});
        // size.y - s.y lines up the top edges, since y grows upwards. Nothing wraps: widths of 100
        // and 80 put the third item at 180, however narrow the list is.
        FrameSetRect(items[i], Coord2f{x, size.y - s.y}, s);
        x += s.x;
    }
}
// Has to measure items just as RowArrange does, or the list would ask for a different size than
// the row takes up: widths add up, and the tallest item sets the height.
void RowMeasure(const CArray<uint32_t>& items, FrameMsgMeasure* msg) {
    Coord2f total{0, 0};
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const Coord2f s = FrameMeasure(items[i], Coord2f{UNBOUNDED, UNBOUNDED});
        total.x += s.x;
        total.y = std::max(total.y, s.y);
    }
    if (msg && msg->result)
        *msg->result = total;
}

class CTile : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_category = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
        const uint32_t f = FrameId();
        FrameCreate(f, 0, 0, StoreTileHeaderProc, Word(m_category), nullptr);
        const uint32_t list = FrameCreate(f, 0, 1, CtlFrameListProc, nullptr, nullptr);
        if (!list)
            return;
        // The cast hides the function's type, so the compiler won't notice if RowArrange's
        // signature stops matching what the list calls.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                     reinterpret_cast<void*>(RowArrange), nullptr);
        CtlFrameListSetMeasureHandler(list, RowMeasure);
        const StoreCartProcs& svc = StoreCartSvc();
        const uint32_t wanted = StoreEditionOf(svc.GcGetHomeTerritory(), svc.TextGetLanguage());
        uint32_t first = 0, end = 0;
        if (!StoreCategoryRun(m_category, &first, &end))
            return;
        // Positions run over the sorted order, from first up to but not including end; they are
        // not item ids, which come from the record.
        for (uint32_t pos = first; pos < end; ++pos) {
            const ConstStoreItem* r = svc.ConstStoreGetSorted(pos);
            if (!r || r->id >= STORE_ITEMS)
                continue;
            // Items of edition 0 are taken whatever edition is wanted; others must match it.
            const uint32_t edition = StoreItemEdition(*r);
            if ((edition == wanted || edition == 0) && StoreCart::IsListed(r->id))
                CtlFrameListAddItem(list, 0, r->id, CtlTextProc, Coded(r->text[0]));
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        // The header takes its share of m first and the list gets what is left. OnMeasure repeats
        // this order and these flags, and the two must be changed together.
        Rect2f m{0, 0, r->clientSize.x, r->clientSize.y};
        if (const uint32_t header = FrameGetChild(FrameId(), 0))
            FrameLayoutInMargins(header, 0x130, &m, nullptr);
        if (const uint32_t list = FrameGetChild(FrameId(), 1))
            FrameLayoutInMargins(list, 0x112, &m, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        Rect2f m{0, 0, msg->w, msg->h};
        Coord2f used{0, 0};
        if (const uint32_t header = FrameGetChild(FrameId(), 0))
            FrameMeasureInMargins(header, 0x130, &m, &used, nullptr);
        if (const uint32_t list = FrameGetChild(FrameId(), 1))
            FrameMeasureInMargins(list, 0x112, &m, &used, nullptr);
        *msg->result = used;
    }

  private:
    uint32_t m_category = 0;
};

// ---------------------------------------------------------------------------------------------
// The page

class CStartPage : public CStoreArranged {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        MarkupText(f, 0, STORE_START_TITLE, TITLE_TEXT, 9);
        if (const uint32_t band = FrameCreate(f, 0, STORE_START_BAND, BandProc, nullptr, nullptr))
            if (const uint32_t text = MarkupText(band, 0, 0, BAND_TEXT, 9))
                FrameShow(text, false);
        // Without a cart the flags stay 0, which picks the default banner and no item.
        uint32_t promo = 0;
        if (const StoreCart* cart = StoreGetCart())
            promo = cart->HasPromo(0xFFFFFFFF);
        // Kept so that a later click is resolved with the same flags and mask that chose the
        // banner, even if they change in between.
        m_promo = promo;
        m_accessB = StoreCartSvc().GcGetAccountAccessB(0);
        FrameCreate(f, 0, STORE_START_BANNER, StoreBannerProc,
                    Word(StoreBannerIndex(m_promo, m_accessB)), nullptr);
        if (const uint32_t tiles =
                FrameCreate(f, 0x20300, STORE_START_TILES, CtlFrameListProc, nullptr, nullptr))
            for (uint32_t category = 0; category < 2; ++category)
                CtlFrameListAddItem(tiles, 0, category, StoreCategoryTileProc, Word(category));
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != STORE_START_BANNER || n->notifyId != BANNER_NOTIFY)
            return;
        const uint32_t item = StoreBannerItem(m_promo, m_accessB);
        const ConstStoreItem* r =
            item < STORE_ITEMS ? StoreCartSvc().ConstStoreGet(item) : nullptr;
        if (!r)
            return;
        FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, Word(StoreItemCategory(*r)), nullptr);
        FrameBroadcastMsg(STORE_MSG_SHOW_ITEM, Word(item), nullptr);
    }

  private:
    // Draws only when bit 0 of the layer mask is set, and passes every message on to the base
    // proc, drawn or not.
    static int BandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
            const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
            if (c->layerMask & 0x1)
                StoreDrawArt(hdr->frameId, c->clientRect, BAND_ART, BAND_ART_DIMS, 0);
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const float t = HalfLine(f);
        FrameMarginsShrink(t, FRAME_MARGINS_TOP, m);
        // Each call uses up part of room, so the order of the calls is the order of the page from
        // top to bottom. One lambda for both passes keeps measuring and layout alike.
        const auto step = [&](uint32_t code, uint32_t flags, Rect2f* room) {
            const uint32_t child = FrameGetChild(f, code);
            if (!child)
                return;
            if (measured)
                FrameMeasureInMargins(child, flags, room, measured, nullptr);
            else
                FrameLayoutInMargins(child, flags, room, nullptr);
        };
        // The title is indented; what it leaves keeps the full width.
        Rect2f indented = *m;
        FrameMarginsShrink(t, FRAME_MARGINS_LEFT, &indented);
        step(STORE_START_TITLE, 0x114, &indented);
        // Only the top edge is taken over: what follows starts under the title but not at its
        // indent.
        m->y1 = indented.y1;
        step(STORE_START_BAND, 0x130, m);
        step(STORE_START_BANNER, 0x112, m);
        m->y0 -= LIST_BOTTOM_EXTRA;
        step(STORE_START_TILES, 0x60, m);
    }
    uint32_t m_promo = 0;
    uint64_t m_accessB = 0;
};

} // namespace storestart

int StoreStartPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storestart::CStartPage>(hdr, p1, p2);
}
int StoreBannerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storestart::CBanner>(hdr, p1, p2);
}
// The create parameter is the category, which the tile passes on to its header.
int StoreCategoryTileProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storestart::CTile>(hdr, p1, p2);
}
int StoreTileHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<storestart::CTileHeader>(hdr, p1, p2);
}
