/*
 * Draws and runs the small controls the store pages are built from: panels, buttons, price texts,
 * the totals table, badges, hover borders and the picture that flies to the cart. Controls with
 * state are CUiCtl objects reached through UiCtlProc; the others answer a few messages directly
 * and leave the rest to FrameCallBaseProc. Look, colour, flight path and table rows are worked out
 * by plain functions that touch no frame, and the classes apply their results when drawing and
 * laying out. Animated controls register for FRAME_MSG_DRAW_BEGIN while they move and unregister
 * when they stop.
 */
#include "ui/store/storectl.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/store/storeexchange.h"
#include "ui/root/uiutil.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace storectl {

// StorePanelProc takes the second picture when bit 0x1 of the header's flags is set.
constexpr uint32_t PANEL_ART = 200552, PANEL_ART_ALT = 200554;
constexpr Coord2u ART_128{128, 128};
constexpr float PANEL_INSET = 5;
constexpr uint32_t HOVER_ART = 296963;
constexpr uint32_t BADGE_ART = 366331;
// Indexed by the badge's create parameter: zero or none takes the first text, anything else the
// second.
constexpr uint32_t BADGE_TEXTS[2] = {88096, 80522};
// Indexed by the result of StoreButtonLook, 0 to 4, so the order must match the look numbers.
constexpr uint32_t BUTTON_ARTS[5] = {200541, 200542, 200543, 200544, 200547};
constexpr uint32_t STYLE_LOOK_0 = 0x1000, STYLE_LOOK_1 = 0x2000, STYLE_LOOK_2 = 0x4000;
constexpr uint32_t STYLE_LOOK_3 = 0x8000, STYLE_LOOK_4 = 0x10000;
constexpr uint32_t DISABLED_TINT = 0x8F8F8F8F;
// Cell numbers in a button picture of 128 x 128, which holds two 64 x 64 cells in a row; DrawCell
// turns them into positions.
constexpr uint32_t IMAGE_NORMAL = 0, IMAGE_HOVER = 1, IMAGE_SELECTED = 2, IMAGE_GLOW = 3;
// Entry i is the text of child STORE_TOTALS_ROWS + i, whose price is child i. This is child order,
// not the order in which the rows are laid out.
constexpr uint32_t TOTALS_TEXTS[STORE_TOTALS_ROWS] = {34893, 34885, 34880, 34883, 34881};
constexpr float FLY_FADE_SECONDS = 0.25f;

// Create parameters are passed as plain void*, so the const has to be cast away here.
void* CtlCoded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
void ArtPath(uint32_t fileId, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}
// These looks have their picture on the left and the label after it; looks 1, 2 and 3 have the
// label first and the picture on the right.
bool Wide(uint32_t styles) {
    return styles & (STYLE_LOOK_0 | STYLE_LOOK_4);
}

// ---------------------------------------------------------------------------------------------
// Store button

class CStoreButton : public CUiCtl {
  public:
    // The first entry of the record is the create parameter, here the coded label. The label
    // becomes child 0, which colouring, layout and measuring look up again.
    void OnCreate(void* const* record) override {
        const auto* label = record ? static_cast<const char16_t*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        // Read once with all bits asked for; style bits changed after creation have no effect on
        // drawing or layout.
        m_styles = FrameTestStyles(frame, 0xFFFFFFFFu);
        m_pulse.smoothTime = 0.5f;
        m_pulse.target[0] = 1;
        const uint32_t text = FrameCreate(frame, 0, 0, CtlTextProc, CtlCoded(label), nullptr);
        if (text && Wide(m_styles))
            FrameSetTextStyle(text, 7);
        SetLabelColor();
    }
    void OnDestroy() override { ReleaseGlow(); }
    void OnEnable(bool) override { SetLabelColor(); }
    // Both the label colour and the picture cell depend on the mouse, so the content is redrawn as
    // well.
    void OnMouseOver(bool) override {
        SetLabelColor();
        FrameInvalidateContent(FrameId());
    }
    // The button acts when the left mouse button goes down; it does not wait for the release.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            Press();
    }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        // Everything is drawn when layer 0 is asked for, including the glow, which itself goes to
        // layer 1.
        if (!c || !(c->layerMask & 0x1))
            return;
        const uint32_t frame = FrameId();
        const uint32_t look = StoreButtonLook(m_styles);
        const Rect2f square = StoreButtonSquare(look, c->clientRect);
        const uint32_t image =
            StoreButtonImage(m_styles, FrameIsEnabled(frame), FrameIsMouseOver(frame), m_selected);
        // DrawCell hands out a reference to the model it made. It is needed only for the grey tint
        // of a disabled button and is released right after; null means there was no model.
        FrameModel* face = nullptr;
        DrawCell(square, look, image, 0, &face);
        if (face) {
            if (!FrameIsEnabled(frame))
                FrameRendererGet().modelSetColor(face, DISABLED_TINT);
            FrameRendererGet().modelRelease(face);
        }
        // The last redraw's glow has to be released before DrawCell writes a new pointer into
        // m_glow, or its reference would be lost. When the button no longer pulses, this just lets
        // go of it.
        ReleaseGlow();
        if (m_pulsing) {
            DrawCell(square, look, IMAGE_GLOW, 1, &m_glow);
            if (m_glow)
                FrameRendererGet().modelSetAlpha(m_glow, GlowAlpha());
        }
    }
    void OnDrawBegin(const float* elapsed) override {
        if (!m_pulsing || !elapsed)
            return;
        m_pulse.Update(*elapsed);
        // The damper slows down as it nears its target, so it is turned round at 0.9 and 0.1
        // instead of waiting for 1 and 0. Comparing the target exactly is fine, because it is only
        // ever set to the literals 0 and 1.
        if (m_pulse.value[0] > 0.9f && m_pulse.target[0] == 1)
            m_pulse.target[0] = 0;
        else if (m_pulse.value[0] < 0.1f && m_pulse.target[0] == 0)
            m_pulse.target[0] = 1;
        // Right after Pulse(true) there is no glow model yet; it appears with the next content
        // update.
        if (m_glow)
            FrameRendererGet().modelSetAlpha(m_glow, GlowAlpha());
    }
    // Gives the label the width the square picture leaves free and centres it in height. For 200 x
    // 40 the label gets 160; a wide look puts it at x 40, the others at 0. With a text height of
    // 20 its y is 10.
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const uint32_t label = FrameGetChild(FrameId(), 0);
        if (!label)
            return;
        const float w = r->clientSize.x, h = r->clientSize.y;
        // A frame no wider than it is high leaves no room for the label, and the width must not go
        // negative.
        const float rest = w > h ? w - h : 0;
        const Coord2f measured = FrameMeasure(label, Coord2f{rest, h});
        const float lh = measured.y < h ? measured.y : h;
        const float x = Wide(m_styles) ? w - rest : 0;
        FrameSetRect(label, Coord2f{x, (h - lh) / 2}, Coord2f{rest, lh});
    }
    // Keeps the offered width and only grows in height. Offered 200 x 40 with a label that needs
    // 52 at width 160, the answer is 200 x 52.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t label = FrameGetChild(FrameId(), 0);
        const float rest = m->w > m->h ? m->w - m->h : 0;
        const Coord2f measured = label ? FrameMeasure(label, Coord2f{rest, m->h}) : Coord2f{};
        m->result->x = m->w;
        m->result->y = measured.y > m->h ? measured.y : m->h;
    }

    // Shared by the mouse and STORE_BUTTON_MSG_PRESS, so a press sent by message also notifies the
    // parent and plays the sound.
    void Press() {
        // Set before the notice, so that a parent which answers with STORE_BUTTON_MSG_SELECT has
        // the last word.
        m_selected = true;
        FrameNotifyParent(FrameId(), 6, nullptr, nullptr);
        FrameInvalidateContent(FrameId());
        StorePlaySound();
    }
    void Pulse(bool on) {
        // A repeated call with the same state must not register or unregister the draw message
        // twice, nor start the pulse again.
        if (on == m_pulsing)
            return;
        m_pulsing = on;
        if (on) {
            // Value, target and speed are all reset, so each pulse starts dark and rising,
            // wherever the last one stopped.
            m_pulse.value[0] = 0;
            m_pulse.target[0] = 1;
            m_pulse.velocity[0] = 0;
            FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
        } else {
            FrameUnregisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
            ReleaseGlow();
        }
        FrameInvalidateContent(FrameId());
    }
    // Sets the mark without a notice or a sound. It shows only on an enabled wide button without
    // the mouse over it, as StoreButtonImage decides.
    void Select(bool selected) {
        m_selected = selected;
        FrameInvalidateContent(FrameId());
    }
    // The glow's alpha: the low byte of the pulse value x 255.
    uint8_t GlowAlpha() const {
        const float a = m_pulse.value[0] * 255.0f;
        // Converting a float outside the int32_t range is undefined, so such values give 0; NaN
        // fails both comparisons and gives 0 too. A pulse value of 0.5 makes 127.5 and so alpha
        // 127.
        return a > -2147483648.0f && a < 2147483647.0f ? uint8_t(int32_t(a)) : 0;
    }

  private:
    void SetLabelColor() {
        if (const uint32_t label = FrameGetChild(FrameId(), 0)) {
            const uint32_t color =
                StoreButtonLabelColor(FrameIsEnabled(FrameId()), FrameIsMouseOver(FrameId()));
            CtlTextSetColor(label, &color);
        }
    }
    // Draws one cell of the look's picture into the square. A non-null `out` receives a model
    // reference that the caller must release.
    void DrawCell(const Rect2f& square, uint32_t look, uint32_t image, unsigned layer,
                  FrameModel** out) {
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(BUTTON_ARTS[look], path);
        // Column from the lowest bit, row from the next: cell 1 is at (64, 0), cell 2 at (0, 64)
        // and cell 3 at (64, 64).
        const Coord2u pos{(image % 2) * 64, (image / 2) * 64};
        FrameSetLayerArt(FrameId(), square, path, ART_128, pos, Coord2u{64, 64}, 7, 0, layer, out);
    }
    // The layer keeps its own reference; this one only lets the pulse set the glow's alpha.
    void ReleaseGlow() {
        if (m_glow)
            FrameRendererGet().modelRelease(m_glow);
        // Cleared so that the next call finds nothing to release; redraws, Pulse and OnDestroy
        // call this whether or not a glow is held.
        m_glow = nullptr;
    }

    uint32_t m_styles = 0;
    // Held only while pulsing: taken in OnUpdateContent and given back at the next redraw, at the
    // end of the pulse or on destruction.
    FrameModel* m_glow = nullptr;
    SpringDamper1 m_pulse;
    bool m_pulsing = false;
    bool m_selected = false;
};

// ---------------------------------------------------------------------------------------------
// Fly-to-cart

class CFlyToCart : public CUiCtl {
  public:
    // Copies the caller's record, since the flight goes on long after creation. Without a record
    // all fields stay zero, which also means no picture.
    void OnCreate(void* const* record) override {
        const auto* r = record ? static_cast<const StoreFlyToCartRecord*>(record[0]) : nullptr;
        if (r)
            m_record = *r;
        else
            LogMsg(LOG_ERROR, "Store: a flying picture without its record");
        m_progress.smoothTime = 0.25f;
        m_progress.target[0] = 1;
        // The picture's id comes from the store table: one that names no archive file still
        // flies, showing nothing.
        if (m_record.fileId && m_record.fileId <= FILE_MAX_ENCODED_ID)
            FileIdToPath(m_record.fileId, m_path);
        else
            LogMsg(LOG_ERROR, "Store: no picture %u to fly", unsigned(m_record.fileId));
        FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
        // Puts the frame at its start rectangle now, without waiting for the first draw message.
        Place(0);
    }
    void OnDrawBegin(const float* elapsed) override {
        if (m_done || !elapsed)
            return;
        m_progress.Update(*elapsed);
        const float a = m_progress.value[0];
        Place(a);
        // The damper only creeps up on 1, so the flight counts as over once it passes
        // STORE_FLIGHT_DONE. m_done keeps a further draw message from starting the fade again.
        if (a > STORE_FLIGHT_DONE) {
            m_done = true;
            FrameUnregisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
            // The frame removes itself: the fade destroys it at its end, so whoever created the
            // picture need not clean it up.
            FrameFadeOpacity(FrameId(), 1, 0, FLY_FADE_SECONDS, FRAME_FADE_DESTROY);
        }
    }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        if (c && (c->layerMask & 0x1) && m_path[0])
            FrameSetLayerArt(FrameId(), c->clientRect, m_path, Coord2u{256, 256}, Coord2u{0, 0},
                             Coord2u{256, 256}, 7, 0, 0, nullptr);
    }

  private:
    void Place(float a) {
        Coord2f pos, size;
        StoreFlightAt(m_record, a, &pos, &size);
        FrameSetRect(FrameId(), pos, size);
    }
    StoreFlyToCartRecord m_record{};
    SpringDamper1 m_progress;
    char16_t m_path[FILE_ID_PATH_CHARS] = {};
    bool m_done = false;
};

// ---------------------------------------------------------------------------------------------
// Totals table

class CTotals : public CUiCtl {
  public:
    // Prices become the children from 0 and labels those from STORE_TOTALS_ROWS, so a label's
    // child number is its price's plus 5. Prices start empty and get their text in Show.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        for (uint32_t i = 0; i < STORE_TOTALS_ROWS; ++i)
            FrameCreate(frame, 0, i, StorePriceTextProc, nullptr, nullptr);
        for (uint32_t i = 0; i < STORE_TOTALS_ROWS; ++i)
            FrameCreate(frame, 0x8300, STORE_TOTALS_ROWS + i, CtlTextProc,
                        CtlCoded(TextEncodeId(TOTALS_TEXTS[i])), nullptr);
    }
    // Fills and shows or hides the rows according to StoreTotalsRows. Label and price of a row are
    // switched together, because layout and measuring test only the label.
    void Show(const StorePurchaseResult& r) {
        StoreTotalsRow rows[STORE_TOTALS_ROWS];
        StoreTotalsRows(r, rows);
        const uint32_t frame = FrameId();
        for (const StoreTotalsRow& row : rows) {
            const uint32_t label = FrameGetChild(frame, row.labelChild);
            const uint32_t price = FrameGetChild(frame, row.priceChild);
            if (label)
                FrameShow(label, row.shown);
            if (price) {
                FrameShow(price, row.shown);
                StorePrice p{};
                // The currency is an index into p.price, so a value out of range falls back to 0
                // before it is used. Only that one entry is filled.
                p.currency = r.currency < NET_SHOP_CURS ? r.currency : 0;
                p.price[p.currency] = row.amount;
                FrameSendMsg(price, STORE_PRICE_MSG_SET, &p, nullptr);
            }
        }
        // Hidden rows take no space, so a change in what is shown moves the others.
        FrameInvalidateLayout(frame);
    }
    // Places the shown rows from the client height downwards in y, each price directly after its
    // own label. With a height of 100, a half line of 8 and rows 16 high, the first row lies from
    // 84 to 100 and the next one ends at 76.
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const uint32_t frame = FrameId();
        const float t = HalfLine();
        const float widest = WidestPrice();
        float top = r->clientSize.y;
        for (const Row& row : Rows()) {
            if (!row.label || !row.price || !FrameIsShown(row.label))
                continue;
            // Keeps room for the widest price plus a half line, so a long label wraps before it
            // pushes a price out. In a width of 300 with a widest price of 60 and a half line of
            // 8, a label may take 232.
            const float labelMax = r->clientSize.x - widest - t;
            const Coord2f ls = FrameMeasure(row.label, Coord2f{labelMax > 0 ? labelMax : 0, top});
            const float priceX = ls.x + t;
            const float priceW = r->clientSize.x > priceX ? r->clientSize.x - priceX : 0;
            const Coord2f ps = FrameMeasure(row.price, Coord2f{priceW, top});
            FrameSetRect(row.label, Coord2f{0, top - ls.y}, ls);
            FrameSetRect(row.price, Coord2f{priceX, top - ps.y}, Coord2f{priceW, ps.y});
            top -= (ls.y > ps.y ? ls.y : ps.y) + t;
        }
        (void)frame;
    }
    // Adds a half line before the first row and after each one: two rows of 16 with a half line of
    // 8 need 8 + 24 + 24 = 56.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const float t = HalfLine();
        float width = 0, height = t;
        for (const Row& row : Rows()) {
            if (!row.label || !row.price || !FrameIsShown(row.label))
                continue;
            const Coord2f ls = FrameMeasure(row.label, Coord2f{m->w, m->h});
            const Coord2f ps = FrameMeasure(row.price, Coord2f{m->w, m->h});
            if (ls.x + ps.x > width)
                width = ls.x + ps.x;
            height += (ls.y > ps.y ? ls.y : ps.y) + t;
        }
        // The width is that of the widest label and price pair plus three half lines; layout uses
        // one of them as the gap between the two.
        m->result->x = width + 3 * t;
        m->result->y = height;
    }

  private:
    struct Row {
        uint32_t label, price;
    };
    // Wraps the array so that it can be returned by value and used directly in a range-based for,
    // which keeps the temporary alive for the whole loop.
    struct RowSet {
        Row rows[STORE_TOTALS_ROWS];
        const Row* begin() const { return rows; }
        const Row* end() const { return rows + STORE_TOTALS_ROWS; }
    };
    RowSet Rows() const {
        // Top to bottom: amount 1, amount 2, discount, amount 4, amount 5.
        static constexpr uint32_t LABELS[STORE_TOTALS_ROWS] = {7, 6, 5, 8, 9};
        // Paired with LABELS by index. StoreTotalsRows names the same pairs, so a change of child
        // numbers has to be made in both places.
        static constexpr uint32_t PRICES[STORE_TOTALS_ROWS] = {2, 1, 0, 3, 4};
        RowSet set{};
        for (uint32_t i = 0; i < STORE_TOTALS_ROWS; ++i)
            set.rows[i] = {FrameGetChild(FrameId(), LABELS[i]),
                           FrameGetChild(FrameId(), PRICES[i])};
        return set;
    }
    float HalfLine() const { return FrameGetTextHeight(FrameId()) / 2; }
    float WidestPrice() const {
        float widest = 0;
        for (const Row& row : Rows()) {
            if (!row.price || !FrameIsShown(row.price))
                continue;
            // The huge limits let the price take its natural width without wrapping.
            const Coord2f s = FrameMeasure(row.price, Coord2f{1e6f, 1e6f});
            if (s.x > widest)
                widest = s.x;
        }
        return widest;
    }
};

} // namespace storectl
using namespace storectl;

// ---------------------------------------------------------------------------------------------
// Routines

void StorePlaySound() {
    UiPlaySoundFile(STORE_SOUND_FILE_ID);
}

// Passes artDims both as the picture's size and as the size of the part to draw, so the whole
// picture fills the rectangle.
void StoreDrawArt(uint32_t frame, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  unsigned layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetLayerArt(frame, rect, path, artDims, Coord2u{0, 0}, artDims, 7, 0, layer, nullptr);
}

// Returns a new material that the caller must close, or null if there is no path or a creation
// fails. Only the dimmed form has its colours adjusted, and this happens on the texture before the
// material is built.
HANDLE StoreArtMaterial(const char16_t* path, bool dimmed) {
    if (!path)
        return nullptr;
    HANDLE texture = GrTextureCreateFromFile(path, dimmed ? 0x70 : 0x30);
    if (!texture)
        return nullptr;
    if (dimmed)
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    const uint32_t op = 7, flags = 0x12;
    HANDLE material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 11);
    // Closes this function's own handle whether or not the material was made; a finished material
    // has to hold the texture by itself.
    HandleClose(texture);
    return material;
}

// Returns false and leaves the image as it was when there is no frame, no usable file id or no
// material. The id is checked before it is turned into a path. w and h are the size the picture is
// given as its natural one.
bool StoreSetImageArt(uint32_t image, uint32_t fileId, float w, float h) {
    if (!image || !fileId || fileId > FILE_MAX_ENCODED_ID)
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HANDLE material = StoreArtMaterial(path, false);
    if (!material)
        return false;
    // Size 1 x 1 from position 0, 0 covers the whole texture.
    const float natural[2] = {w, h}, uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
    CtlImgSetImage(image, material, natural, uvSize, uvPos);
    HandleClose(material);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rules

uint32_t StoreButtonLook(uint32_t styles) {
    // The order of the tests decides when several look bits are set: 0, then 4, 2, 1 and 3. Styles
    // 0x14000 hold the bits of looks 2 and 4 and give 4. With no look bit the result is 0.
    if (styles & STYLE_LOOK_0)
        return 0;
    if (styles & STYLE_LOOK_4)
        return 4;
    if (styles & STYLE_LOOK_2)
        return 2;
    if (styles & STYLE_LOOK_1)
        return 1;
    if (styles & STYLE_LOOK_3)
        return 3;
    return 0;
}

// The mouse wins over the selection, and a disabled button shows the normal cell whatever else is
// set. The glow cell is never returned, as it is drawn separately on top.
uint32_t StoreButtonImage(uint32_t styles, bool enabled, bool hover, bool selected) {
    if (enabled && hover)
        return IMAGE_HOVER;
    if (enabled && selected && Wide(styles))
        return IMAGE_SELECTED;
    return IMAGE_NORMAL;
}

uint32_t StoreButtonLabelColor(bool enabled, bool hover) {
    if (!enabled)
        return 0xFF808080;
    return hover ? 0xFFFFFFFF : 0xFFDCDCDC;
}

// The largest square that fits, set against y1 and against the left or right edge. In a rectangle
// from (0, 0) to (200, 40), look 0 gives x 0 to 40 and look 1 gives 160 to 200.
Rect2f StoreButtonSquare(uint32_t look, const Rect2f& rect) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const float side = w < h ? w : h;
    const bool left = look == 0 || look == 4;
    const float x0 = left ? rect.x0 : rect.x1 - side;
    return Rect2f{x0, rect.y1 - side, x0 + side, rect.y1};
}

// Blends position and size linearly from start to end and adds one turn of a loop, sized by the
// starting picture. endSize is one number used for both sides, so the picture ends as a square.
void StoreFlightAt(const StoreFlyToCartRecord& r, float a, Coord2f* pos, Coord2f* size) {
    constexpr float PI = std::numbers::pi_v<float>;
    size->x = r.startSize.x + (r.endSize - r.startSize.x) * a;
    size->y = r.startSize.y + (r.endSize - r.startSize.y) * a;
    // The loop adds nothing at a = 0 and a = 1, so the flight starts and ends exactly on its two
    // points. At a = 0.25 the cosine is -1 and the sine 1: the picture is half its start width to
    // the left and half its start height further in y.
    pos->x = r.startPos.x + (r.endPos.x - r.startPos.x) * a +
             std::cos(2 * PI * a + PI / 2) * r.startSize.x / 2;
    pos->y =
        r.startPos.y + (r.endPos.y - r.startPos.y) * a + std::sin(2 * PI * a) * r.startSize.y / 2;
}

// Each row is label child, price child, amount and whether it is shown. The first and last rows
// always show; the three between them only with an amount above 0, so a discount of 0 hides its
// row.
void StoreTotalsRows(const StorePurchaseResult& r, StoreTotalsRow out[STORE_TOTALS_ROWS]) {
    // Negative amounts become 0, and so does NaN, because the comparison fails for it.
    const auto amount = [](float v) { return v > 0 ? v : 0.0f; };
    out[0] = {7, 2, amount(r.amount1), true};
    out[1] = {6, 1, amount(r.amount2), r.amount2 > 0};
    out[2] = {5, 0, amount(r.discount), r.discount > 0};
    out[3] = {8, 3, amount(r.amount4), r.amount4 > 0};
    out[4] = {9, 4, amount(r.amount5), true};
}

// ---------------------------------------------------------------------------------------------
// Frame classes

int StorePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
        // Draws only when layers 0 and 1 are both asked for. The art reaches past the client area:
        // for (0, 0) to (100, 50) it covers (-13, -16) to (111, 76). The base procedure still runs
        // afterwards.
        if ((c->layerMask & 0x3) == 0x3) {
            const Rect2f& r = c->clientRect;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath((hdr->flags & 0x1) ? PANEL_ART_ALT : PANEL_ART, path);
            FrameSetLayerArtGridThirds(hdr->frameId,
                                       Rect2f{r.x0 - 13, r.y0 - 16, r.x1 + 11, r.y1 + 26}, path,
                                       ART_128, 7, 0, 1, nullptr);
        }
    } else if (hdr->msgId == FRAME_MSG_GET_INSETS && p2) {
        *static_cast<FrameInsets*>(p2) =
            FrameInsets{PANEL_INSET, PANEL_INSET, PANEL_INSET, PANEL_INSET};
        // Answered here without the base procedure, so these insets are final.
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int StoreButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The object pointer is set only between creation and destruction. Outside that time the
    // button's own messages go on to UiCtlProc instead of reaching a null object.
    if (hdr->param && *hdr->param) {
        auto* b = static_cast<CStoreButton*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case STORE_BUTTON_MSG_PRESS:
            b->Press();
            return 0;
        case STORE_BUTTON_MSG_PULSE:
            // The pointer itself is the flag: any non-null value means on. STORE_BUTTON_MSG_SELECT
            // is read the same way.
            b->Pulse(p1 != nullptr);
            return 0;
        case STORE_BUTTON_MSG_SELECT:
            b->Select(p1 != nullptr);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CStoreButton>(hdr, p1, p2);
}

// Makes a multi-line text control that takes a StorePrice instead of a string, both at creation
// and through STORE_PRICE_MSG_SET.
int StorePriceTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1) {
            auto* q = static_cast<FrameBaseQuery*>(p1);
            q->baseProc = CtlTextMlProc;
            const auto* price = static_cast<const StorePrice*>(q->createParam);
            // Swaps the creator's price for its coded text, so the base class gets the kind of
            // parameter it expects. The totals table passes none and fills the price later.
            q->baseCreateParam = price ? CtlCoded(StorePriceText(*price)) : nullptr;
        }
        return 0;
    case STORE_PRICE_MSG_SET:
        if (p1)
            CtlTextMlSetCodedText(hdr->frameId,
                                  StorePriceText(*static_cast<const StorePrice*>(p1)));
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

int StoreInputFilterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Returning 0 without calling the base drops the typed character before the control below sees
    // it. Only character messages are tested; the rest passes through unchanged.
    if (hdr->msgId == FRAME_MSG_CHAR && p1) {
        const char16_t c = static_cast<const FrameMsgChar*>(p1)->character;
        if (c == u'<' || c == u'>')
            return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int StoreHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
        // Bit 0x20 stands for layer 5, the layer the border is drawn in. The border reaches 4
        // units past the client area on each side.
        if ((c->layerMask & 0x20) && FrameIsMouseOver(hdr->frameId)) {
            const Rect2f& r = c->clientRect;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(HOVER_ART, path);
            FrameSetLayerArtGridThirds(hdr->frameId, Rect2f{r.x0 - 4, r.y0 - 4, r.x1 + 4, r.y1 + 4},
                                       path, Coord2u{32, 32}, 7, 0, 5, nullptr);
        }
    } else if (hdr->msgId == FRAME_MSG_MOUSE_OVER) {
        // The border is drawn only while the mouse is over the frame, so a change has to cause a
        // redraw; the message then goes on to the base.
        FrameInvalidateContent(hdr->frameId);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int StoreBadgeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The first create entry is used as a number, not as a pointer to read from.
        const uintptr_t which = p1 ? reinterpret_cast<uintptr_t>(*static_cast<void**>(p1)) : 0;
        const uint32_t text = BADGE_TEXTS[which ? 1 : 0];
        FrameSetSize(hdr->frameId, Coord2f{128, 128});
        const uint32_t label = FrameCreate(hdr->frameId, 0x24000, 0, CtlTextProc,
                                           CtlCoded(TextEncodeId(text)), nullptr);
        if (label) {
            CtlTextSetEffects(label, 8);
            // Leaves 5 units free on every side of the 128 badge: 128 - 2 x 5 = 118.
            FrameSetRect(label, Coord2f{5, 5}, Coord2f{118, 118});
        }
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1 && (static_cast<const FrameUpdateContentParams*>(p1)->layerMask & 0x1))
            StoreDrawArt(hdr->frameId, Rect2f{0, 0, 128, 128}, BADGE_ART, ART_128, 0);
        break;
    case FRAME_MSG_MEASURE:
        // The badge has a fixed size, whatever space is offered.
        if (p1 && static_cast<const FrameMsgMeasure*>(p1)->result) {
            *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{128, 128};
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int StoreFlyToCartProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The picture never takes the mouse.
    if (hdr->msgId == FRAME_MSG_HIT_TEST) {
        if (p1)
            *static_cast<const FrameMsgHitTest*>(p1)->result = 0;
        return 0;
    }
    return UiCtlProc<CFlyToCart>(hdr, p1, p2);
}

int StoreTotalsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == STORE_TOTALS_MSG_SHOW) {
        // Without an object or a result there is nothing to show, and the message still counts as
        // handled.
        if (hdr->param && *hdr->param && p1)
            static_cast<CTotals*>(CUiCtl::GetInstance(hdr))
                ->Show(*static_cast<const StorePurchaseResult*>(p1));
        return 0;
    }
    return UiCtlProc<CTotals>(hdr, p1, p2);
}
