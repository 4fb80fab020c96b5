/*
 * Implements a small dialog toolkit that draws its controls in software into a 24-bit pixel buffer
 * and turns input into commands. The DlgCreate functions allocate controls, DlgAddControls hands
 * them to a DlgBase, and the dialog owns them until DlgClearControls destroys them. OnInput
 * records focus, hover and press as flag bits on the controls and marks the dialog dirty; OnIdle
 * then repaints, and OnPaint draws the list through DrawControl. A press followed by a release on
 * the same control reaches OnCommand by way of Activate. Drawing runs from first to last and hit
 * testing from last to first, so a later control lies on top in both.
 */
#include "net/alert/dlg.h"

#include "base/compress/compress.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t BLACK = 0xff000000u;

// Font heights and the style bits that pick them: 15, 18, 22 pixels, each normal, bold and
// underlined.
constexpr int32_t FONT_HEIGHTS[3] = {15, 18, 22};

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// The block comes from MemAlloc and the object from placement new, so a control must be released
// through DlgControlDestroy, not delete. Width and height are copies derived from the rectangle,
// so code that changes rect has to update them as well.
DlgControl* NewControl(uint32_t kind, uint32_t id, const DlgRect& rect, uint32_t flags) {
    void* block = MemAlloc(sizeof(DlgControl), MEM_FLAG_ZERO, MEM_HERE);
    auto* c = new (block) DlgControl{};
    c->kind = kind;
    c->id = id;
    c->rect = rect;
    c->width = rect.x1 - rect.x0;
    c->height = rect.y1 - rect.y0;
    c->flags = flags;
    return c;
}

// Replaces the control's data with a copy. The old buffer is freed first, so data must not point
// into it, and pointers taken from it earlier go stale. Null data with a size gives a zeroed
// buffer of that size, which CreatePictureKind uses as room to decompress into.
void SetData(DlgControl* c, const void* data, uint32_t bytes) {
    MemFree(c->data);
    c->data = nullptr;
    c->bytes = 0;
    // One spare zero byte so that texts always end.
    c->data = static_cast<uint8_t*>(MemAlloc(size_t(bytes) + 1, MEM_FLAG_ZERO, MEM_HERE));
    if (bytes && data)
        std::memcpy(c->data, data, bytes);
    c->bytes = bytes;
}

void SetText(DlgControl* c, const char* text) {
    if (!text)
        text = "";
    // The count leaves out the terminating zero; the spare byte in SetData supplies it.
    SetData(c, text, uint32_t(std::strlen(text)));
}

// Reads the value of a bar or sweep. Data shorter than 4 bytes counts as 0, and memcpy avoids an
// aligned read from a byte buffer.
uint32_t DataU32(const DlgControl* c) {
    uint32_t value = 0;
    if (c->data && c->bytes >= 4)
        std::memcpy(&value, c->data, 4);
    return value;
}

// Shift 0 gives blue, 8 green and 16 red; the cast drops the bits above the channel.
uint8_t Channel(uint32_t colour, int shift) {
    return uint8_t(colour >> shift);
}

// Adds delta to every colour channel, clamped to 0..255.
uint32_t Shade(uint32_t colour, int32_t delta) {
    // Alpha is carried over unchanged, since the loop stops before shift 24.
    uint32_t out = colour & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t v = Max(0, Min(255, int32_t(Channel(colour, shift)) + delta));
        out |= uint32_t(v) << shift;
    }
    return out;
}

// Cuts a rectangle to the canvas. Right and bottom edges are exclusive, as in the other rectangles
// here. False means that there is nothing to draw or no pixel buffer; callers must then leave out
// alone.
bool Clip(const DlgCanvas& canvas, const DlgRect& in, DlgRect* out) {
    out->x0 = Max(in.x0, 0);
    out->y0 = Max(in.y0, 0);
    out->x1 = Min(in.x1, int32_t(canvas.width));
    out->y1 = Min(in.y1, int32_t(canvas.height));
    return canvas.bits && out->x0 < out->x1 && out->y0 < out->y1;
}

// Rows follow each other without padding, three bytes to a pixel. Coordinates are not checked
// here, so callers clip or test them first.
uint8_t* PixelAt(const DlgCanvas& canvas, int32_t x, int32_t y) {
    ASSERTMSG(canvas.bits, "m_bits");
    return canvas.bits + (size_t(y) * canvas.width + size_t(x)) * 3;
}

// Tests each pixel by itself because DlgDottedRect passes unclipped coordinates.
void PlotPixel(const DlgCanvas& canvas, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= int32_t(canvas.width) || y >= int32_t(canvas.height))
        return;
    DlgBlendPixel(PixelAt(canvas, x, y), colour);
}

// 5:6:5 to 8:8:8.
void Expand565(uint16_t c, int32_t rgb[3]) {
    // The top bits are repeated in the empty low bits so that the full range is reached: 31
    // becomes 248 | 7 = 255 and 63 becomes 252 | 3 = 255, while 0 stays 0.
    const int32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Channels are not masked, so each must already lie within 0..255 or it would spill into its
// neighbour.
uint32_t Pack(const int32_t rgb[3], uint32_t alpha) {
    return (alpha << 24) | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | uint32_t(rgb[2]);
}

// The picture's pixel at (x, y), 0xAARRGGBB.
uint32_t PicturePixel(const DlgControl* c, uint32_t x, uint32_t y) {
    // Pixels are stored in 4 by 4 blocks of 8 bytes, and a partly used block at the right edge
    // still takes a whole one. With a width of 10 there are 3 blocks to a row, so pixel (9, 5)
    // lies in block 1 * 3 + 2 = 5, at byte 40.
    const uint32_t blocksWide = (c->picWidth + 3) / 4;
    const uint8_t* block = c->data + (size_t(y / 4) * blocksWide + x / 4) * 8;
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8);
    const uint16_t c1 = uint16_t(block[2] | block[3] << 8);
    const uint32_t bits = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                          uint32_t(block[7]) << 24;
    // Two bits per pixel, row by row from the lowest bits. Pixel (9, 5) is column 1 of row 1 in
    // its block, so its index starts at bit 2 * (4 + 1) = 10.
    const uint32_t index = (bits >> (2 * ((y & 3) * 4 + (x & 3)))) & 3;
    int32_t a[3], b[3], out[3];
    Expand565(c0, a);
    Expand565(c1, b);
    if (index == 0)
        return Pack(a, 255);
    if (index == 1)
        return Pack(b, 255);
    // The order of the two raw 16-bit colours selects the mode. When the first is larger, indexes
    // 2 and 3 are blends at one and two thirds: between 255 and 0 they give 170 and 85.
    if (c0 > c1) {
        for (int i = 0; i < 3; ++i)
            out[i] = index == 2 ? (2 * a[i] + b[i] + 1) / 3 : (a[i] + 2 * b[i] + 1) / 3;
        return Pack(out, 255);
    }
    // In the other mode index 2 is the midpoint, 128 between 255 and 0, and index 3 falls through
    // to the transparent result.
    if (index == 2) {
        for (int i = 0; i < 3; ++i)
            out[i] = (a[i] + b[i] + 1) / 2;
        return Pack(out, 255);
    }
    return 0; // transparent
}

DlgControl* CreatePictureKind(uint32_t kind, uint32_t id, const DlgRect& rect,
                              const DlgPicture& picture) {
    // The product is taken in 64 bits so that it cannot wrap before the comparison. The stated
    // output size has to match the blocks exactly, because PicturePixel later computes offsets
    // from the dimensions alone: 600 by 200 pixels is 150 * 50 = 7500 blocks, or 60000 bytes. A
    // null result may go straight to DlgAddControls, which skips nulls.
    const uint64_t blocks = uint64_t((picture.width + 3) / 4) * ((picture.height + 3) / 4);
    if (!picture.width || !picture.height || !picture.data || picture.outputBytes != blocks * 8 ||
        picture.compressedBytes > picture.outputBytes)
        return nullptr;
    DlgControl* c = NewControl(kind, id, rect, 0);
    SetData(c, nullptr, picture.outputBytes);
    // On failure the half-made control goes through DlgControlDestroy, which releases its data
    // buffer too.
    if (!CmpDecompress(c->data, picture.outputBytes, picture.data, picture.compressedBytes, nullptr,
                       0)) {
        DlgControlDestroy(c);
        return nullptr;
    }
    c->picWidth = picture.width;
    c->picHeight = picture.height;
    return c;
}

} // namespace

// ---- controls ----

DlgControl* DlgCreateButton(EDlgCopy copy, uint32_t id, const DlgRect& rect, uint32_t face,
                            uint32_t textColour, uint32_t extraFlags, const char* text) {
    // The two bases differ in bit 0x08 alone. The caller's extra flags are added on top and cannot
    // take a base bit away.
    const uint32_t base = copy == DLG_COPY_ALERT ? 0x19u : 0x11u;
    DlgControl* c = NewControl(DLG_KIND_BUTTON, id, rect, extraFlags | base);
    // What a word slot means depends on the kind: DrawControl reads the slots by the same indexes
    // that the creating function fills, so both have to change together.
    c->word[0] = face;
    c->word[1] = textColour;
    SetText(c, text);
    return c;
}

DlgControl* DlgCreateFill(uint32_t id, const DlgRect& rect, uint32_t colour) {
    DlgControl* c = NewControl(DLG_KIND_FILL, id, rect, 0);
    c->word[0] = colour;
    return c;
}

DlgControl* DlgCreateFrame(uint32_t id, const DlgRect& rect, uint32_t colour) {
    DlgControl* c = NewControl(DLG_KIND_FRAME, id, rect, 0);
    c->word[0] = colour;
    return c;
}

DlgControl* DlgCreateText(uint32_t id, const DlgRect& rect, uint32_t colour, uint32_t style,
                          const char* text) {
    DlgControl* c = NewControl(DLG_KIND_TEXT, id, rect, 0);
    c->word[0] = colour;
    c->word[1] = style;
    SetText(c, text);
    return c;
}

DlgControl* DlgCreateLinkAlert(uint32_t id, const DlgRect& rect, uint32_t colour,
                               uint32_t hoverColour, uint32_t style, const char* text) {
    DlgControl* c = NewControl(DLG_KIND_LINK_ALERT, id, rect, 0x19);
    c->word[0] = colour;
    c->word[1] = hoverColour;
    c->word[2] = style;
    SetText(c, text);
    return c;
}

DlgControl* DlgCreateLinkDownload(uint32_t id, const DlgRect& rect, uint32_t colour,
                                  uint32_t focusColour, uint32_t style, uint32_t extraFlags,
                                  const char* text) {
    DlgControl* c = NewControl(DLG_KIND_LINK_DOWNLOAD, id, rect, extraFlags | 0x19);
    c->word[0] = colour;
    c->word[1] = focusColour;
    c->word[2] = style;
    SetText(c, text);
    return c;
}

DlgControl* DlgCreateValueBar(uint32_t id, const DlgRect& rect, uint32_t colour, uint32_t value) {
    DlgControl* c = NewControl(DLG_KIND_VALUE_BAR, id, rect, 0);
    c->word[0] = colour;
    // The value is kept as data rather than in a word, so DlgSetControlData can move the bar later
    // by its id.
    SetData(c, &value, 4);
    return c;
}

DlgControl* DlgCreatePercentBar(uint32_t id, const DlgRect& rect, uint32_t barColour,
                                uint32_t textColour, uint32_t value) {
    DlgControl* c = NewControl(DLG_KIND_PERCENT_BAR, id, rect, 0);
    c->word[0] = barColour;
    c->word[1] = textColour;
    SetData(c, &value, 4);
    return c;
}

DlgControl* DlgCreatePicture(uint32_t id, const DlgRect& rect, const DlgPicture& picture) {
    return CreatePictureKind(DLG_KIND_PICTURE, id, rect, picture);
}

DlgControl* DlgCreatePictureMask(uint32_t id, const DlgRect& rect, const DlgPicture& picture) {
    return CreatePictureKind(DLG_KIND_PICTURE_MASK, id, rect, picture);
}

DlgControl* DlgCreatePattern(uint32_t id, const DlgRect& rect, const uint32_t* colours,
                             uint32_t count) {
    ASSERTMSG(count && colours, "patternCount");
    DlgControl* c = NewControl(DLG_KIND_PATTERN, id, rect, 0);
    // The colours are copied, so the caller's array may go away after this call.
    SetData(c, colours, count * 4);
    return c;
}

DlgControl* DlgCreateSweep(uint32_t id, const DlgRect& rect, uint32_t bright, uint32_t low,
                           uint32_t high, uint32_t position) {
    DlgControl* c = NewControl(DLG_KIND_SWEEP, id, rect, 0);
    c->word[0] = bright;
    c->word[1] = low;
    c->word[2] = high;
    SetData(c, &position, 4);
    return c;
}

// Accepts null. The data buffer is a separate allocation and goes first, while the control that
// points to it still exists.
void DlgControlDestroy(DlgControl* control) {
    if (!control)
        return;
    MemFree(control->data);
    control->~DlgControl();
    MemFree(control);
}

void DlgCentreRect(DlgRect* out, const DlgRect& area, int32_t width, int32_t height, int32_t limitX,
                   int32_t limitY) {
    // Centres within area, then pushes the result back inside the limits. A 600 by 200 box in an
    // area of 1024 by 768, with the same limits, gets x = 424 / 2 = 212 and y = 568 / 2 = 284.
    int32_t x = area.x0 + ((area.x1 - area.x0) - width) / 2;
    int32_t y = area.y0 + ((area.y1 - area.y0) - height) / 2;
    // The outer Max decides when the box is larger than the limit: the position becomes 0 and the
    // far edge is cut off at the limit below.
    x = Max(0, Min(x, limitX - width));
    y = Max(0, Min(y, limitY - height));
    out->x0 = x;
    out->y0 = y;
    out->x1 = Min(x + width, limitX);
    out->y1 = Min(y + height, limitY);
}

// Dresses the blocks up as a picture control so that PicturePixel does the decoding. The pointer
// is borrowed and PicturePixel does not write through it, which is why the const_cast is harmless;
// pixels needs room for width * height entries.
void DlgDecodeBc1(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* pixels) {
    DlgControl c{};
    c.data = const_cast<uint8_t*>(blocks);
    c.picWidth = width;
    c.picHeight = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = PicturePixel(&c, x, y);
}

// ---- primitives ----

void DlgBlendPixel(uint8_t* pixel, uint32_t colour) {
    // Adding 128 before dividing rounds to nearest. Alpha 255 gives the colour exactly and alpha 0
    // leaves the pixel as it was; 255 over 0 at alpha 128 gives (32640 + 128) / 255 = 128.
    const uint32_t a = colour >> 24;
    // Back buffer order: blue, green, red.
    for (int i = 0; i < 3; ++i) {
        const uint32_t c = Channel(colour, 8 * i);
        pixel[i] = uint8_t((c * a + pixel[i] * (255 - a) + 128) / 255);
    }
}

// Blends rather than overwrites, so covering the same area twice with a translucent colour makes
// it denser.
void DlgFillRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour) {
    DlgRect r;
    if (!Clip(canvas, rect, &r))
        return;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            DlgBlendPixel(PixelAt(canvas, x, y), colour);
}

void DlgFrameRect(const DlgCanvas& canvas, const DlgRect& rect, int32_t thickness,
                  uint32_t colour) {
    // The thickness is held to half of the shorter side, rounded up, so a thick frame on a small
    // rectangle becomes solid: 10 on a height of 6 is cut to 7 / 2 = 3.
    const int32_t t = Min(thickness, Min((rect.x1 - rect.x0 + 1) / 2, (rect.y1 - rect.y0 + 1) / 2));
    if (t <= 0)
        return;
    DlgFillRect(canvas, {rect.x0, rect.y0, rect.x1, rect.y0 + t}, colour);
    DlgFillRect(canvas, {rect.x0, rect.y1 - t, rect.x1, rect.y1}, colour);
    // The sides stop short of the top and bottom strips, so that a translucent colour is not
    // blended twice in the corners.
    DlgFillRect(canvas, {rect.x0, rect.y0 + t, rect.x0 + t, rect.y1 - t}, colour);
    DlgFillRect(canvas, {rect.x1 - t, rect.y0 + t, rect.x1, rect.y1 - t}, colour);
}

void DlgBevelRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t face, bool sunken) {
    if (rect.x1 - rect.x0 < 2 || rect.y1 - rect.y0 < 2)
        return;
    // A face of 0xffece9d8 gets white as its light edge, because each channel plus 64 passes 255
    // and is clamped, and 0xffaca998 as its dark edge.
    const uint32_t light = Shade(face, 64), dark = Shade(face, -64);
    const uint32_t topLeft = sunken ? dark : light, bottomRight = sunken ? light : dark;
    DlgFillRect(canvas, {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1}, face);
    // The four edges and the face do not overlap. The bottom edge owns both lower corners and the
    // right edge owns the upper right one, so these take the bottomRight shade.
    DlgFillRect(canvas, {rect.x0, rect.y0, rect.x1 - 1, rect.y0 + 1}, topLeft);
    DlgFillRect(canvas, {rect.x0, rect.y0 + 1, rect.x0 + 1, rect.y1 - 1}, topLeft);
    DlgFillRect(canvas, {rect.x0, rect.y1 - 1, rect.x1, rect.y1}, bottomRight);
    DlgFillRect(canvas, {rect.x1 - 1, rect.y0, rect.x1, rect.y1 - 1}, bottomRight);
}

void DlgDottedRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour) {
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
        // Dots are counted from the rectangle's own corner, so the pattern moves with it: a width
        // of 5 has dots at offsets 0, 2 and 4.
        if (!((x - rect.x0) & 1)) {
            PlotPixel(canvas, x, rect.y0, colour);
            // When the rectangle is one pixel high, both edges are the same row, which must not be
            // blended twice.
            if (rect.y1 - 1 != rect.y0)
                PlotPixel(canvas, x, rect.y1 - 1, colour);
        }
    }
    // The first and last rows were drawn above, corners included, so the columns leave them out.
    for (int32_t y = rect.y0 + 1; y < rect.y1 - 1; ++y) {
        if (!((y - rect.y0) & 1)) {
            PlotPixel(canvas, rect.x0, y, colour);
            if (rect.x1 - 1 != rect.x0)
                PlotPixel(canvas, rect.x1 - 1, y, colour);
        }
    }
}

// ---- the dialog ----

DlgBase::DlgBase(EDlgCopy copy, const char* title, int32_t width, int32_t height, int closable)
    : OsDialogWindow(title, width, height, closable), m_copy(copy), m_fonts{}, m_controls(64) {
    // The order of creation sets the index: three faces for each height, normal, bold and
    // underlined. FontFor computes size * 3 + face from it, so the two must stay in step.
    unsigned n = 0;
    for (int32_t h : FONT_HEIGHTS) {
        m_fonts[n++] = CreateFonts(h, 0, 0);
        m_fonts[n++] = CreateFonts(h, 1, 0);
        m_fonts[n++] = CreateFonts(h, 0, 1);
    }
}

DlgBase::~DlgBase() {
    DlgClearControls();
}

// m_hovered points into the list, so it has to be reset together with it. Any DlgControl pointer
// held elsewhere is dead after this call.
void DlgBase::DlgClearControls() {
    for (unsigned i = m_controls.Count(); i-- > 0;)
        DlgControlDestroy(m_controls[i]);
    m_controls.Clear();
    m_hovered = nullptr;
    m_dirty = true;
}

// Takes ownership of the controls. Null entries are skipped, so a picture that failed to load
// simply does not appear. The focus then goes to the first tab stop if there was none, or one stop
// on from where it was.
void DlgBase::DlgAddControls(std::initializer_list<DlgControl*> controls) {
    for (DlgControl* c : controls)
        if (c)
            m_controls.Add(c);
    DlgFocusNext(nullptr, false);
    m_dirty = true;
}

// Returns the first match in list order, so an id has to be unique to be of use here; decorations
// share id 0.
DlgControl* DlgBase::DlgFindById(uint32_t id) const {
    for (DlgControl* c : m_controls)
        if (c->id == id)
            return c;
    return nullptr;
}

// Copies the new data in and asks for a repaint. For pictures the bytes are the decompressed
// blocks, not the compressed form that DlgCreatePicture takes.
void DlgBase::DlgSetControlData(uint32_t id, const void* data, uint32_t bytes) {
    DlgControl* c = DlgFindById(id);
    ASSERTMSG(c, "control");
    if (!c)
        return;
    // A picture's blocks are sized by its picture: data of another size would overrun.
    if (c->kind == DLG_KIND_PICTURE || c->kind == DLG_KIND_PICTURE_MASK) {
        ASSERTMSG(bytes == c->bytes, "bytes == c->bytes");
        if (bytes != c->bytes)
            return;
    }
    SetData(c, data, bytes);
    m_dirty = true;
}

void DlgBase::DlgSetControlText(uint32_t id, const char* text) {
    // Null text arrives as zero bytes, which SetData turns into an empty string.
    DlgSetControlData(id, text, text ? uint32_t(std::strlen(text)) : 0);
}

// A control has to carry every bit of the mask, and the first one in list order wins.
DlgControl* DlgBase::DlgFindByFlags(uint32_t mask) const {
    for (DlgControl* c : m_controls)
        if ((c->flags & mask) == mask)
            return c;
    return nullptr;
}

DlgControl* DlgBase::DlgFindAt(int32_t x, int32_t y) const {
    // Searches from the last control, the one drawn on top, so a button is found before the fill
    // behind it.
    for (unsigned i = m_controls.Count(); i-- > 0;) {
        const DlgRect& r = m_controls[i]->rect;
        if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1)
            return m_controls[i];
    }
    return nullptr;
}

// Moves the focus to the next tab stop, starting from current if given and otherwise from the
// focused control. It also decides which button wears the default frame, which Enter falls back on
// when no focused control can be activated.
void DlgBase::DlgFocusNext(DlgControl* current, bool backwards) {
    const unsigned count = m_controls.Count();
    int focused = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (current ? m_controls[i] == current : (m_controls[i]->flags & DLG_CTRL_FOCUS))
            focused = int(i);
    }
    // The bits are cleared after the search above, which still needs the old focus bit.
    for (DlgControl* c : m_controls)
        c->flags &= ~(DLG_CTRL_FOCUS | DLG_CTRL_DRAW_DEFAULT);
    DlgControl* target = nullptr;
    if (count) {
        // Walk around the list once from the focused control, wrapping.
        const int step = backwards ? -1 : 1;
        // Without a focus the start is chosen so that the first step lands on the list's end that
        // suits the direction. For a fill, two texts, Yes, No and a link, going forwards starts at
        // 5, wraps to 0 and stops at 3, which is Yes.
        int start = focused;
        if (start < 0)
            start = backwards ? 0 : int(count) - 1;
        for (unsigned n = 1; n <= count && !target; ++n) {
            // The lowest sum is 0 - count, so adding count * 2 keeps it positive before the
            // modulo. Since n runs up to count, the walk ends on the start itself, and a lone tab
            // stop keeps its focus.
            const int i = int((unsigned(start + step * int(n)) + count * 2) % count);
            if (m_controls[unsigned(i)]->flags & DLG_CTRL_TABSTOP)
                target = m_controls[unsigned(i)];
        }
    }
    if (target) {
        target->flags |= DLG_CTRL_FOCUS;
        if (target->flags & DLG_CTRL_ACTIVATABLE)
            target->flags |= DLG_CTRL_DRAW_DEFAULT;
    }
    if (!target || !(target->flags & DLG_CTRL_ACTIVATABLE)) {
        if (DlgControl* def = DlgFindByFlags(DLG_CTRL_DEFAULT))
            def->flags |= DLG_CTRL_DRAW_DEFAULT;
    }
    m_dirty = true;
}

void DlgBase::Press(DlgControl* control) {
    if (!control)
        return;
    control->flags |= DLG_CTRL_PRESSED;
    m_dirty = true;
}

// Clears the pressed state of all controls and sends the command if the given one was pressed.
// Controls with id 0 send none, and null cancels a press.
void DlgBase::Activate(DlgControl* control) {
    const bool command = control && (control->flags & DLG_CTRL_PRESSED) && control->id;
    const uint32_t id = command ? control->id : 0;
    for (DlgControl* c : m_controls)
        c->flags &= ~DLG_CTRL_PRESSED;
    m_dirty = true;
    // Last: the command may clear the controls or close the window.
    if (command)
        OnCommand(id);
}

void DlgBase::OnIdle() {
    if (!m_dirty)
        return;
    // Cleared before painting, so a change made during Paint still asks for another round.
    m_dirty = false;
    Paint();
}

void DlgBase::OnInput(const OsInputRecord* record) {
    switch (record->type) {
    case OS_INPUT_KEY_DOWN:
        switch (record->code) {
        case KEY_ENTER: {
            // Keyboard use stops the hover timer, so that a resting mouse does not take the focus
            // away a moment later.
            StopTimer();
            // The focused control comes first; the framed default is the fallback when the focus
            // is on nothing that can be activated. Space has no such fallback.
            DlgControl* c = DlgFindByFlags(DLG_CTRL_FOCUS | DLG_CTRL_ACTIVATABLE);
            if (!c)
                c = DlgFindByFlags(DLG_CTRL_DRAW_DEFAULT | DLG_CTRL_ACTIVATABLE);
            Press(c);
            break;
        }
        case KEY_SPACE:
            StopTimer();
            Press(DlgFindByFlags(DLG_CTRL_FOCUS | DLG_CTRL_ACTIVATABLE));
            break;
        case KEY_TAB:
        case KEY_DOWN:
        case KEY_LEFT:
        case KEY_RIGHT:
        case KEY_UP: {
            StopTimer();
            // The focus stays put while a control is pressed, so the frame and the pending release
            // belong to the same control.
            if (DlgFindByFlags(DLG_CTRL_PRESSED))
                break;
            const bool backwards = record->code == KEY_LEFT || record->code == KEY_UP ||
                                   (record->code == KEY_TAB && OsIsShiftDown(KEY_SHIFT));
            DlgFocusNext(nullptr, backwards);
            break;
        }
        default:
            break;
        }
        break;
    case OS_INPUT_KEY_UP:
        if (record->code == KEY_ENTER || record->code == KEY_SPACE) {
            if (DlgControl* c = DlgFindByFlags(DLG_CTRL_PRESSED | DLG_CTRL_ACTIVATABLE))
                Activate(c);
        }
        break;
    case OS_INPUT_MOUSE_DOWN:
        StopTimer();
        Press(DlgFindAt(record->x, record->y));
        break;
    case OS_INPUT_MOUSE_MOVE: {
        DlgControl* c = DlgFindAt(record->x, record->y);
        if (c && !(c->flags & DLG_CTRL_HOVERABLE))
            c = nullptr;
        // Acts only on a change, so moving within one control does not restart the timer. Entering
        // a hoverable control starts the wait after which it takes the focus.
        if (c != m_hovered) {
            if (m_hovered)
                m_hovered->flags &= ~DLG_CTRL_HOVER;
            m_hovered = c;
            m_dirty = true;
            if (c) {
                c->flags |= DLG_CTRL_HOVER;
                StartTimer(DLG_HOVER_MS);
            } else {
                StopTimer();
            }
        }
        break;
    }
    case OS_INPUT_MOUSE_UP: {
        // The command needs the release to be over the pressed control, so dragging off it before
        // letting go cancels the press.
        DlgControl* c = DlgFindAt(record->x, record->y);
        if (c && (c->flags & DLG_CTRL_PRESSED))
            Activate(c);
        else if (DlgFindByFlags(DLG_CTRL_PRESSED))
            Activate(nullptr); // released elsewhere: nothing is pressed any more
        break;
    }
    case OS_INPUT_TIMER:
        // Stopped first, so the timer fires once for each hover. The focus then moves to the
        // hovered control, with the same rule for the default frame as in DlgFocusNext.
        StopTimer();
        if (m_hovered && !(m_hovered->flags & DLG_CTRL_FOCUS)) {
            for (DlgControl* c : m_controls)
                c->flags &= ~(DLG_CTRL_FOCUS | DLG_CTRL_DRAW_DEFAULT);
            m_hovered->flags |= DLG_CTRL_FOCUS;
            if (m_hovered->flags & DLG_CTRL_ACTIVATABLE)
                m_hovered->flags |= DLG_CTRL_DRAW_DEFAULT;
            else if (DlgControl* def = DlgFindByFlags(DLG_CTRL_DEFAULT))
                def->flags |= DLG_CTRL_DRAW_DEFAULT;
            m_dirty = true;
        }
        break;
    case OS_INPUT_DEVICE_CHANGE:
        if (m_copy == DLG_COPY_DOWNLOAD && record->code == 1)
            OnDeviceArrival();
        break;
    default:
        break;
    }
}

void DlgBase::OnPaint(uint8_t* pixels, uint32_t width) {
    const DlgCanvas canvas = {pixels, width, GetHeight()};
    if (!pixels)
        return;
    for (unsigned i = 0; i < m_controls.Count(); ++i)
        DrawControl(canvas, m_controls[i]);
}

// The larger size wins when both size bits are set, and underline wins over bold. Style 18 with
// bold gives index 1 * 3 + 1 = 4.
uint32_t DlgBase::FontFor(uint32_t style) const {
    const uint32_t size = (style & DLG_STYLE_22) ? 2 : (style & DLG_STYLE_18) ? 1 : 0;
    const uint32_t face = (style & DLG_STYLE_UNDERLINE) ? 2 : (style & DLG_STYLE_BOLD) ? 1 : 0;
    return m_fonts[size * 3 + face];
}

int32_t DlgBase::DlgFontHeight(uint32_t style) const {
    return GetFontHeight(FontFor(style));
}

namespace {
// 8-bit text to UTF-16, byte by byte, into a bounded buffer.
constexpr unsigned TEXT_CHARS = 1024;
void Widen(const char* text, char16_t* out) {
    unsigned n = 0;
    // Stops at 1023 characters to leave room for the zero; null text gives an empty string. The
    // cast through uint8_t keeps bytes above 0x7F from being sign-extended.
    for (; text && text[n] && n + 1 < TEXT_CHARS; ++n)
        out[n] = char16_t(uint8_t(text[n]));
    out[n] = 0;
}
// Alpha is dropped, so a text colour's top byte has no effect.
void ToBgr(uint32_t colour, uint8_t bgr[3]) {
    bgr[0] = Channel(colour, 0);
    bgr[1] = Channel(colour, 8);
    bgr[2] = Channel(colour, 16);
}
} // namespace

int32_t DlgBase::DlgTextWidth(uint32_t style, const char* text) {
    char16_t wide[TEXT_CHARS];
    Widen(text, wide);
    return MeasureText(FontFor(style), wide);
}

void DlgBase::DlgDrawText(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour,
                          uint32_t style, const char* text) {
    (void)canvas;
    char16_t wide[TEXT_CHARS];
    Widen(text, wide);
    const uint32_t font = FontFor(style);
    uint8_t bgr[3];
    ToBgr(colour, bgr);
    // The horizontal bits apply in both modes; the vertical ones are passed on just for a single
    // block, because in line mode the loop sets y itself.
    const uint32_t align = style & (DLG_STYLE_CENTRE | DLG_STYLE_RIGHT);
    if (!(style & DLG_STYLE_LINES)) {
        const OsRect r = {rect.x0, rect.y0, rect.x1, rect.y1};
        DrawText(font, bgr, &r, align | (style & (DLG_STYLE_MIDDLE | DLG_STYLE_BOTTOM)), wide,
                 nullptr);
        return;
    }
    const int32_t advance = GetFontHeight(font) + int32_t(GetFontClass(font));
    const char16_t* line = wide;
    // The step is at least 1, so the loop ends at the bottom edge even if the font reports no
    // height.
    for (int32_t y = rect.y0; line && *line && y < rect.y1; y += Max(advance, 1)) {
        const OsRect r = {rect.x0, y, rect.x1, rect.y1};
        const char16_t* next = nullptr;
        DrawText(font, bgr, &r, align, line, &next);
        // No remainder, or one that has not moved forward, ends the drawing; otherwise the same
        // line would be repeated down the rectangle.
        if (!next || next == line)
            break;
        line = next;
    }
}

void DlgBase::DrawControl(const DlgCanvas& canvas, DlgControl* c) {
    const DlgRect& r = c->rect;
    switch (c->kind) {
    case DLG_KIND_BUTTON: {
        if (c->width < 2 || c->height < 2)
            return;
        const bool pressed = c->flags & DLG_CTRL_PRESSED;
        DlgRect bevel = r;
        // The default frame takes the outermost pixel and the bevel moves in by one, so the button
        // keeps its outer size.
        if (c->flags & DLG_CTRL_DRAW_DEFAULT) {
            DlgFrameRect(canvas, r, 1, BLACK);
            bevel = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
        }
        DlgBevelRect(canvas, bevel, c->word[0], pressed);
        // A pressed button shifts its text one pixel down and to the right, to match the sunken
        // bevel.
        DlgRect t = r;
        if (pressed)
            t = {r.x0 + 1, r.y0 + 1, r.x1 + 1, r.y1 + 1};
        DlgDrawText(canvas, t, c->word[1], DLG_STYLE_CENTRE | DLG_STYLE_MIDDLE, c->Text());
        // The dotted outline lies 4 pixels in from each edge, so it needs more than 8 pixels in
        // both directions.
        if ((c->flags & DLG_CTRL_FOCUS) && c->width > 8 && c->height > 8)
            DlgDottedRect(canvas, {r.x0 + 4, r.y0 + 4, r.x1 - 4, r.y1 - 4}, BLACK);
        return;
    }
    case DLG_KIND_FILL:
        DlgFillRect(canvas, r, c->word[0]);
        return;
    case DLG_KIND_FRAME:
        DlgFrameRect(canvas, r, 2, c->word[0]);
        return;
    case DLG_KIND_TEXT:
        DlgDrawText(canvas, r, c->word[0], c->word[1], c->Text());
        return;
    case DLG_KIND_LINK_ALERT: {
        const uint32_t style = c->word[2] | DLG_STYLE_UNDERLINE;
        const uint32_t colour = (c->flags & DLG_CTRL_HOVER) ? c->word[1] : c->word[0];
        DlgDrawText(canvas, r, colour, style, c->Text());
        if (c->flags & DLG_CTRL_FOCUS) {
            // The text's extent within the rectangle, by its alignment.
            const int32_t w = Min(DlgTextWidth(style, c->Text()), c->width);
            const int32_t h = Min(DlgFontHeight(style), c->height);
            // Without an alignment bit the text starts at the top left. Width and height were
            // measured with the underlined style, the same one the text was drawn in.
            int32_t x = r.x0, y = r.y0;
            if (style & DLG_STYLE_RIGHT)
                x = r.x1 - w;
            else if (style & DLG_STYLE_CENTRE)
                x = r.x0 + (c->width - w) / 2;
            if (style & DLG_STYLE_BOTTOM)
                y = r.y1 - h;
            else if (style & DLG_STYLE_MIDDLE)
                y = r.y0 + (c->height - h) / 2;
            DlgDottedRect(canvas, {x, y, x + w, y + h}, BLACK);
        }
        return;
    }
    case DLG_KIND_LINK_DOWNLOAD: {
        // Here the underline marks hover and the second colour marks focus, whereas the alert link
        // is underlined at all times and changes colour on hover.
        uint32_t style = c->word[2];
        if (c->flags & DLG_CTRL_HOVER)
            style |= DLG_STYLE_UNDERLINE;
        const uint32_t colour = (c->flags & DLG_CTRL_FOCUS) ? c->word[1] : c->word[0];
        DlgDrawText(canvas, r, colour, style, c->Text());
        return;
    }
    case DLG_KIND_VALUE_BAR: {
        const uint64_t v = DataU32(c) > DLG_VALUE_BAR_MAX ? DLG_VALUE_BAR_MAX : DataU32(c);
        // The product is formed in 64 bits; the clamped value keeps the bar within the control,
        // with the maximum filling its whole width.
        const int32_t w = int32_t(v * uint64_t(Max(c->width, 0)) / DLG_VALUE_BAR_MAX);
        DlgFillRect(canvas, {r.x0, r.y0, r.x0 + w, r.y1}, c->word[0]);
        return;
    }
    case DLG_KIND_PERCENT_BAR: {
        uint32_t v = DataU32(c);
        if (v > 100)
            v = 100;
        DlgFrameRect(canvas, r, 2, c->word[0]);
        // The frame takes 2 pixels on each side. A width of 200 leaves 196, and 33 percent of that
        // is (6468 + 50) / 100 = 65 pixels, rounded to nearest.
        const int32_t inner = Max(c->width - 4, 0);
        const int32_t w = Min(int32_t((uint64_t(v) * uint64_t(inner) + 50) / 100), inner);
        DlgFillRect(canvas, {r.x0 + 2, r.y0 + 2, Min(r.x0 + 2 + w, r.x1 - 2), r.y1 - 2},
                    c->word[0]);
        char text[16];
        StrPrintf(text, sizeof(text), "%u%%", v);
        DlgDrawText(canvas, r, c->word[1], 37, text);
        return;
    }
    case DLG_KIND_PICTURE:
    case DLG_KIND_PICTURE_MASK: {
        DlgRect clip;
        if (!c->picWidth || !Clip(canvas, r, &clip))
            return;
        for (int32_t y = clip.y0; y < clip.y1; ++y) {
            for (int32_t x = clip.x0; x < clip.x1; ++x) {
                // Offsets count from the control's own corner, not the clipped one, so a picture
                // cut off at the left does not slide. The modulo repeats it when the control is
                // larger.
                const uint32_t p = PicturePixel(c, uint32_t(x - r.x0) % c->picWidth,
                                                uint32_t(y - r.y0) % c->picHeight);
                uint8_t* px = PixelAt(canvas, x, y);
                if (c->kind == DLG_KIND_PICTURE) {
                    if (p >> 24)
                        DlgBlendPixel(px, p | 0xff000000u);
                } else {
                    // The mask multiplies the pixels already there: 255 keeps a channel, 0
                    // blackens it, and 128 turns 200 into 100. Transparent mask pixels have all
                    // channels 0 and so come out black.
                    for (int i = 0; i < 3; ++i)
                        px[i] = uint8_t((Channel(p, 8 * i) * px[i] + 128) / 255);
                }
            }
        }
        return;
    }
    case DLG_KIND_PATTERN: {
        const uint32_t count = c->bytes / 4;
        ASSERTMSG(count, "patternCount");
        DlgRect clip;
        if (!count || !Clip(canvas, r, &clip))
            return;
        for (int32_t y = clip.y0; y < clip.y1; ++y)
            for (int32_t x = clip.x0; x < clip.x1; ++x) {
                uint32_t colour;
                // The colour depends on the column alone, which gives vertical stripes that repeat
                // every count pixels.
                std::memcpy(&colour, c->data + (uint32_t(x - r.x0) % count) * 4, 4);
                DlgBlendPixel(PixelAt(canvas, x, y), colour);
            }
        return;
    }
    case DLG_KIND_SWEEP: {
        DlgRect clip;
        if (!Clip(canvas, r, &clip))
            return;
        // The peak trails the position by 64, in canvas coordinates. At position 0 it sits at -64,
        // so column 0 is already 64 away and nothing is lit: the light comes in from beyond the
        // left edge.
        const int32_t peak = int32_t(DataU32(c)) - 64;
        const uint32_t bright = c->word[0], low = c->word[1], high = c->word[2];
        for (int32_t y = clip.y0; y < clip.y1; ++y)
            for (int32_t x = clip.x0; x < clip.x1; ++x) {
                const int32_t d = x > peak ? x - peak : peak - x;
                if (d >= 64)
                    continue;
                uint8_t* px = PixelAt(canvas, x, y);
                // Only pixels with all three channels between low and high are lit; the rest of
                // the picture stays as it is.
                bool inside = true;
                for (int i = 0; i < 3; ++i)
                    inside =
                        inside && px[i] >= Channel(low, 8 * i) && px[i] <= Channel(high, 8 * i);
                if (!inside)
                    continue;
                for (int i = 0; i < 3; ++i) {
                    // The light is full at the peak and fades evenly over 64 columns. With bright
                    // 255 and high 191, a channel gains 64 at the peak and 32 at distance 32, so
                    // one that stood at high reaches bright exactly.
                    const int32_t top = int32_t(Channel(bright, 8 * i)) - Channel(high, 8 * i);
                    const int32_t add = top * (64 - d) / 64;
                    px[i] = uint8_t(Max(0, Min(255, px[i] + add)));
                }
            }
        return;
    }
    default:
        return;
    }
}
