/*
 * Edits the three colours of a tabard design: radio buttons choose the part, a slider its
 * brightness and a grid of sixteen swatches its hue. The colours live in m_colors, and m_current
 * says which of them the slider and the grid show and change. A slider or grid change goes into
 * m_colors first and is then announced to the parent, which can ask for the words with the write
 * message. Choosing another part, randomizing or reading a design refreshes the controls without
 * such a notice.
 */
#include "controls/ctlbutton.h"
#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/constchar.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnguildtabard.h"
#include "ui/game/items/vendor/vnguildtabardpicker.h"

#include <algorithm>
#include <cstdint>

namespace {
namespace vnguildtabardcolor {

// The first button's style is the radio bit 0x40000 plus 0x80000; the other two have the radio bit
// alone.
constexpr uint32_t FIRST_RADIO_STYLES = 0xC0000, RADIO_STYLES = 0x40000;
constexpr uint32_t TEXT_EMBLEM = 1029, TEXT_BACKGROUND = 1030, TEXT_PATTERN = 1031;
constexpr uint32_t DEFAULT_BRIGHTNESS = 8, MAX_BRIGHTNESS = 15, GRID_ROWS = 4;
constexpr float GAP = 4;

// The design word of each part: background, emblem, pattern.
constexpr uint32_t s_partWord[VN_TABARD_COLOR_PARTS] = {
    GUILD_TABARD_BACKGROUND_COLOR, GUILD_TABARD_EMBLEM_COLOR, GUILD_TABARD_PATTERN_COLOR};

// The control behind the colour picker. A part's index in m_colors is also the child code of its
// radio button (0, 1, 2), so a click's code can be used as an index directly.
class CTabardColorPicker : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* current = record ? static_cast<const GuildTabard*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        if (const uint32_t b = VnPageCreateButton(frame, FIRST_RADIO_STYLES,
                                                  VN_TABARD_COLOR_CHILD_EMBLEM, TEXT_EMBLEM,
                                                  u"BtnEmblem"))
            FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t(1)),
                         nullptr);
        VnPageCreateButton(frame, RADIO_STYLES, VN_TABARD_COLOR_CHILD_BACKGROUND, TEXT_BACKGROUND,
                           u"BtnBackground");
        VnPageCreateButton(frame, RADIO_STYLES, VN_TABARD_COLOR_CHILD_PATTERN, TEXT_PATTERN,
                           u"BtnPattern");
        m_current = VN_TABARD_COLOR_CHILD_EMBLEM;
        uint32_t colors[VN_TABARD_COLOR_HUES];
        // The grid is created before the colours are known, so it starts with default swatches;
        // RefreshGrid at the end replaces them with those of the current part.
        Swatches(DEFAULT_BRIGHTNESS, colors);
        GmCtlColorPickCreate grid = {colors, 1, 0, VN_TABARD_COLOR_HUES, GRID_ROWS, -1};
        FrameCreate(frame, 0, VN_TABARD_COLOR_CHILD_GRID, GmCtlColorPickProc, &grid,
                    u"ColorPick");
        if (const uint32_t slider = FrameCreate(frame, 0, VN_TABARD_COLOR_CHILD_BRIGHTNESS,
                                                UiCtlSliderProc, nullptr, u"Brightness"))
            CtlSliderSetRange(slider, 0, int32_t(MAX_BRIGHTNESS));
        // Without a guild tabard all three parts begin as hue 0 at brightness 8. Either way
        // m_colors must be filled before ShowBrightness and RefreshGrid, which read it.
        if (current)
            Unpack(*current);
        else
            for (ConstGuildColor& c : m_colors)
                c = {0, DEFAULT_BRIGHTNESS};
        ShowBrightness();
        RefreshGrid();
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_TABARD_COLOR_CHILD_BACKGROUND:
        case VN_TABARD_COLOR_CHILD_EMBLEM:
        case VN_TABARD_COLOR_CHILD_PATTERN:
            if (n->notifyId != CTLBTN_NOTIFY_CLICK)
                return;
            // Only the view moves to another part. The design is unchanged, so the parent is not
            // notified.
            m_current = n->code;
            ShowBrightness();
            RefreshGrid();
            return;
        case VN_TABARD_COLOR_CHILD_BRIGHTNESS: {
            if (n->notifyId != CTL_SLIDER_NOTIFY_CHANGED &&
                n->notifyId != CTL_SLIDER_NOTIFY_RELEASED)
                return;
            const int32_t v = CtlSliderGetValue(n->frameId);
            // Clamped while still signed: -1 becomes 0, where a cast first would make it a huge
            // number. Staying within 0 to 15 keeps the brightness in the slider's range.
            m_colors[m_current].brightness = uint32_t(std::clamp(v, 0, int32_t(MAX_BRIGHTNESS)));
            RefreshGrid();
            FrameNotifyParent(FrameId(), VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
            return;
        }
        case VN_TABARD_COLOR_CHILD_GRID: {
            if (n->notifyId != GM_CTL_COLOR_PICK_NOTIFY_PICKED)
                return;
            const uintptr_t hue = reinterpret_cast<uintptr_t>(n->param1);
            // Compared at full pointer width, before the cast to 32 bits could wrap a large value
            // into range. Hue 15 is the last accepted; 16 is dropped without a notice.
            if (hue >= VN_TABARD_COLOR_HUES)
                return;
            m_colors[m_current].colorId = uint32_t(hue);
            FrameNotifyParent(FrameId(), VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
            return;
        }
        default:
            return;
        }
    }

    void Randomize() {
        auto& random = *VnGuildTabardGetProcs().random;
        for (ConstGuildColor& c : m_colors) {
            // Masking is enough because both ranges are 0 to 15: a draw of 0x23 gives 3.
            // Brightness is drawn before hue, part by part, and the tests script their draws in
            // that order.
            c.brightness = random() & MAX_BRIGHTNESS;
            c.colorId = random() & (VN_TABARD_COLOR_HUES - 1);
        }
        RefreshGrid(); // the slider keeps its position
    }

    // Touches just the three colour words, so several pickers can fill one design in turn.
    void Write(GuildTabard* t) const {
        for (uint32_t part = 0; part < VN_TABARD_COLOR_PARTS; ++part)
            t->values[s_partWord[part]] = ConstColorGuildPack(m_colors[part]);
    }

    // Takes the low byte of each word and leaves the controls alone, so a caller refreshes them
    // afterwards.
    void Unpack(const GuildTabard& t) {
        for (uint32_t part = 0; part < VN_TABARD_COLOR_PARTS; ++part)
            m_colors[part] = ConstColorGuildUnpack(uint8_t(t.values[s_partWord[part]] & 0xFF));
    }
    void Read(const GuildTabard& t) {
        Unpack(t);
        ShowBrightness();
        RefreshGrid();
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        // The buttons share row, which is used up from the left, while r keeps the full width for
        // the slider and the grid below.
        Rect2f row = r;
        float tallest = 0;
        for (uint32_t code : {VN_TABARD_COLOR_CHILD_EMBLEM, VN_TABARD_COLOR_CHILD_BACKGROUND,
                              VN_TABARD_COLOR_CHILD_PATTERN}) {
            if (const uint32_t b = FrameGetChild(frame, code)) {
                FrameMarginsParams params = {};
                FrameLayoutInMargins(b, 0x114, &row, &params);
                tallest = std::max(tallest, params.outDims.y);
                FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &row);
            }
        }
        // The tallest button sets the height of the row: with one 20 high, 24 is taken off the
        // top.
        FrameMarginsShrink(tallest + GAP, FRAME_MARGINS_TOP, &r);
        if (const uint32_t slider = FrameGetChild(frame, VN_TABARD_COLOR_CHILD_BRIGHTNESS))
            FrameLayoutInMargins(slider, 0x130, &r, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_TOP, &r);
        // The grid gets what is left, and is not laid out when the buttons and slider have used up
        // the height.
        if (const uint32_t grid = FrameGetChild(frame, VN_TABARD_COLOR_CHILD_GRID))
            if (r.y1 > r.y0)
                FrameLayoutInMargins(grid, 0x60, &r, nullptr);
    }

  private:
    // Fills the swatches so that the index is the hue; that is why the grid's picked value can be
    // stored as colorId.
    static void Swatches(uint32_t brightness, uint32_t (&colors)[VN_TABARD_COLOR_HUES]) {
        for (uint32_t i = 0; i < VN_TABARD_COLOR_HUES; ++i)
            colors[i] = ConstColorGuildPack(ConstGuildColor{i, brightness});
    }

    void ShowBrightness() {
        if (const uint32_t s = FrameGetChild(FrameId(), VN_TABARD_COLOR_CHILD_BRIGHTNESS))
            CtlSliderSetValue(s, int32_t(m_colors[m_current].brightness));
    }

    // The array is a local, so its pointer is good only while the message is being handled.
    void RefreshGrid() {
        uint32_t colors[VN_TABARD_COLOR_HUES];
        Swatches(m_colors[m_current].brightness, colors);
        GmCtlColorPickColors set = {colors, int32_t(m_colors[m_current].colorId)};
        if (const uint32_t grid = FrameGetChild(FrameId(), VN_TABARD_COLOR_CHILD_GRID))
            FrameSendMsg(grid, GM_CTL_COLOR_PICK_MSG_SET_COLORS, &set, nullptr);
    }

    // Indexed by part, not by design word: the emblem is part 1 but word 2, the pattern part 2 but
    // word 1. s_partWord translates.
    ConstGuildColor m_colors[VN_TABARD_COLOR_PARTS] = {};
    // Changes only on a radio click, to one of the three part codes, so it is a valid index into
    // m_colors.
    uint32_t m_current = VN_TABARD_COLOR_CHILD_EMBLEM;
};

} // namespace vnguildtabardcolor
} // namespace

int TabardColorPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnTabardPickerProc<vnguildtabardcolor::CTabardColorPicker>(hdr, p1, p2);
}
