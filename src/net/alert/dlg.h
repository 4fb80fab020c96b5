// Software-drawn dialogs: the windows shown before the 3-D device and the frame system exist.
// A dialog is a plain window of the OS layer with a list of controls that draw themselves
// into its 24-bit back buffer. Two copies share the controls: the alert copy and the
// download copy, which differ in their button and link flags, the link's look and the
// device-arrival slot.
#pragma once

#include "os/dialog.h"
#include "base/rtl/array.h"

#include <cstdint>
#include <initializer_list>

enum EDlgCopy : uint32_t {
    DLG_COPY_ALERT = 0,
    DLG_COPY_DOWNLOAD = 1,
};

// Control flags.
enum : uint32_t {
    DLG_CTRL_ACTIVATABLE = 0x01,
    DLG_CTRL_DEFAULT = 0x04,
    DLG_CTRL_HOVERABLE = 0x08,
    DLG_CTRL_TABSTOP = 0x10,
    DLG_CTRL_DRAW_DEFAULT = 0x20,
    DLG_CTRL_PRESSED = 0x40,
    DLG_CTRL_FOCUS = 0x80,
    DLG_CTRL_HOVER = 0x100,
};

// Text style word.
enum : uint32_t {
    DLG_STYLE_CENTRE = 0x1,
    DLG_STYLE_RIGHT = 0x2,
    DLG_STYLE_MIDDLE = 0x4,
    DLG_STYLE_BOTTOM = 0x8,
    DLG_STYLE_LINES = 0x10,
    DLG_STYLE_BOLD = 0x20,
    DLG_STYLE_UNDERLINE = 0x40,
    DLG_STYLE_18 = 0x80,
    DLG_STYLE_22 = 0x100,
};

enum EDlgKind : uint32_t {
    DLG_KIND_BUTTON,
    DLG_KIND_FILL,
    DLG_KIND_FRAME,
    DLG_KIND_TEXT,
    DLG_KIND_LINK_ALERT,
    DLG_KIND_LINK_DOWNLOAD,
    DLG_KIND_VALUE_BAR,
    DLG_KIND_PERCENT_BAR,
    DLG_KIND_PICTURE,
    DLG_KIND_PICTURE_MASK,
    DLG_KIND_PATTERN,
    DLG_KIND_SWEEP,
};

constexpr uint32_t DLG_VALUE_BAR_MAX = 4096;
constexpr uint32_t DLG_HOVER_MS = 500;

// A picture kept in the executable: BC1 blocks compressed with CmpCompress.
struct DlgPicture {
    uint32_t width;
    uint32_t height;
    uint32_t compressedBytes;
    const uint8_t* data;
    uint32_t outputBytes; // width x height / 2
};

struct DlgRect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

struct DlgControl {
    uint32_t kind;
    uint32_t flags;
    uint32_t id;
    DlgRect rect;
    int32_t width;
    int32_t height;
    uint32_t word[3]; // colours, a style
    uint8_t* data;    // owned: zero-terminated text, a value, colours or BC1 blocks
    uint32_t bytes;
    uint32_t picWidth; // pictures
    uint32_t picHeight;

    // flags = (value AND mask) OR (flags AND NOT mask)
    void ControlSetState(uint32_t value, uint32_t mask) {
        flags = (value & mask) | (flags & ~mask);
    }
    const char* Text() const { return reinterpret_cast<const char*>(data); }
};

// Creation; texts are 8-bit strings of the executable and are copied.
DlgControl* DlgCreateButton(EDlgCopy copy, uint32_t id, const DlgRect& rect, uint32_t face,
                            uint32_t textColour, uint32_t extraFlags, const char* text);
DlgControl* DlgCreateFill(uint32_t id, const DlgRect& rect, uint32_t colour);
DlgControl* DlgCreateFrame(uint32_t id, const DlgRect& rect, uint32_t colour);
DlgControl* DlgCreateText(uint32_t id, const DlgRect& rect, uint32_t colour, uint32_t style,
                          const char* text);
DlgControl* DlgCreateLinkAlert(uint32_t id, const DlgRect& rect, uint32_t colour,
                               uint32_t hoverColour, uint32_t style, const char* text);
DlgControl* DlgCreateLinkDownload(uint32_t id, const DlgRect& rect, uint32_t colour,
                                  uint32_t focusColour, uint32_t style, uint32_t extraFlags,
                                  const char* text);
DlgControl* DlgCreateValueBar(uint32_t id, const DlgRect& rect, uint32_t colour, uint32_t value);
DlgControl* DlgCreatePercentBar(uint32_t id, const DlgRect& rect, uint32_t barColour,
                                uint32_t textColour, uint32_t value);
// Null when the picture's data does not decompress to its block size.
DlgControl* DlgCreatePicture(uint32_t id, const DlgRect& rect, const DlgPicture& picture);
DlgControl* DlgCreatePictureMask(uint32_t id, const DlgRect& rect, const DlgPicture& picture);
DlgControl* DlgCreatePattern(uint32_t id, const DlgRect& rect, const uint32_t* colours,
                             uint32_t count);
DlgControl* DlgCreateSweep(uint32_t id, const DlgRect& rect, uint32_t bright, uint32_t low,
                           uint32_t high, uint32_t position);
void DlgControlDestroy(DlgControl* control);

// A rectangle of the given size centred in the area, moved and clipped to (0, 0)-limit.
void DlgCentreRect(DlgRect* out, const DlgRect& area, int32_t width, int32_t height, int32_t limitX,
                   int32_t limitY);

// Decodes BC1 blocks into 0xAARRGGBB pixels (alpha 0 for the transparent colour).
void DlgDecodeBc1(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* pixels);

// The back buffer during painting.
struct DlgCanvas {
    uint8_t* bits;
    uint32_t width;
    uint32_t height;
};

// Primitives: colours 0xAARRGGBB, blended channel by channel.
void DlgBlendPixel(uint8_t* pixel, uint32_t colour);
void DlgFillRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour);
void DlgFrameRect(const DlgCanvas& canvas, const DlgRect& rect, int32_t thickness, uint32_t colour);
void DlgBevelRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t face, bool sunken);
void DlgDottedRect(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour);

class DlgBase : public OsDialogWindow {
  public:
    DlgBase(EDlgCopy copy, const char* title, int32_t width, int32_t height, int closable);
    ~DlgBase() override;

    // Slot 0: repaints when dirty.
    void OnIdle() override;
    // Slot 1: one OS input record.
    void OnInput(const OsInputRecord* record) override;
    // Slot 2: every control draws itself, in list order.
    void OnPaint(uint8_t* pixels, uint32_t width) override;
    // The command of an activated control with a nonzero id.
    virtual void OnCommand(uint32_t id) { (void)id; }
    // Download copy: a new drive or disc arrived.
    virtual void OnDeviceArrival() {}

    // Appends the controls in order (the first is drawn first) and sets the initial focus.
    void DlgAddControls(std::initializer_list<DlgControl*> controls);
    void DlgClearControls();
    // Replace the data of the first control with the id (download copy) and mark dirty.
    void DlgSetControlData(uint32_t id, const void* data, uint32_t bytes);
    void DlgSetControlText(uint32_t id, const char* text);

    DlgControl* DlgFindByFlags(uint32_t mask) const;
    DlgControl* DlgFindAt(int32_t x, int32_t y) const;
    DlgControl* DlgFindById(uint32_t id) const;
    void DlgFocusNext(DlgControl* current, bool backwards);

    // Text primitives, valid while painting.
    void DlgDrawText(const DlgCanvas& canvas, const DlgRect& rect, uint32_t colour, uint32_t style,
                     const char* text);
    int32_t DlgTextWidth(uint32_t style, const char* text);
    int32_t DlgFontHeight(uint32_t style) const;

    unsigned DlgControlCount() const { return m_controls.Count(); }
    DlgControl* DlgControlAt(unsigned index) const { return m_controls[index]; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }
    EDlgCopy Copy() const { return m_copy; }

  private:
    uint32_t FontFor(uint32_t style) const;
    void Press(DlgControl* control);
    void Activate(DlgControl* control);
    void DrawControl(const DlgCanvas& canvas, DlgControl* control);

    EDlgCopy m_copy;
    uint32_t m_fonts[9];
    CArray<DlgControl*> m_controls;
    DlgControl* m_hovered = nullptr;
    bool m_dirty = true;
};
