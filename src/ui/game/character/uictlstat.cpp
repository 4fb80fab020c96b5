/*
 * Frame procedures that answer the messages of a few small controls and leave the rest to a base
 * class. The statistic keeps no state of its own: its procedure creates two text children, finds
 * them again by child code for each message, and uses one placing routine for both measuring and
 * layout. The value child is a text control whose procedure pushes the border class onto the frame
 * when it is created. The remaining procedures adjust a text control, a panel and a game button by
 * changing base class, insets, drawing or measured width.
 */
#include "ui/game/character/uictlstat.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"

namespace {
namespace uictlstat {

constexpr uint32_t NAME_STYLES = 0x80300;
constexpr uint32_t VALUE_STYLES = 0x300;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t VALUE_BASE_STYLES = 0xA4000;
constexpr uint32_t VALUE_COLOR = 0xFFF0F0F0;
constexpr uint32_t VALUE_EFFECTS = 64;
constexpr float VALUE_BORDER_BOTTOM_TRIM = 2;
// The value takes its width off the right edge first, so the name placed afterwards with
// PLACE_NAME gets what is left.
constexpr uint32_t PLACE_VALUE =
    FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER; // 0x8A
constexpr uint32_t PLACE_NAME =
    FRAME_MARGINS_CONSUME_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER; // 0x86
constexpr float NAME_GAP = 5;
constexpr FrameInsets STAT_INSETS{0, 2, 0, 2};

constexpr uint32_t SMALL_TEXT_STYLE = 3;

constexpr uint32_t ART_TITLE_STRIP = 134732;
constexpr Coord2u TITLE_STRIP_DIMS{128, 32};
constexpr uint32_t MASK_STRIP = 0x1;
constexpr uint32_t MASK_TITLE = 0x8;
constexpr unsigned LAYER_STRIP = 0;
constexpr unsigned LAYER_TITLE = 3;
constexpr uint32_t TITLE_LAYOUT = 1;
constexpr uint32_t TITLE_STYLE = 20;
constexpr uint32_t TITLE_EFFECTS = 64;
constexpr uint32_t TITLE_COLOR = 0xFFDCDCDC;
// The last field is the top inset. Its 20 matches the 20-high band in which DrawTitlePanel writes
// the title, so content starts below the title; change both together.
constexpr FrameInsets PANEL_INSETS{0, 0, 0, 20};

constexpr uint32_t PLUS_STYLES = UI_BTN_STYLE_FRAMED;
constexpr uint32_t PLUS_BTN_FLAGS = UI_BTN_WIDE;
constexpr float PLUS_EXTRA_WIDTH = 16;
// Coded text, not a plain string. It has static storage, so the pointer given out as a button's
// create parameter stays valid.
constexpr char16_t s_plus[] = {CONCAT_LITERAL, u'+', TERM_INTERMEDIATE, TERM_FINAL};

// Either creation may fail and return 0. The statistic then lives on without that child, because
// PlaceStat and SetChildText look children up by code and skip a missing one. Only the name is
// coloured here; the value sets its own colour in UiCtlStatValueProc.
void CreateStat(uint32_t frame) {
    const uint32_t name =
        FrameCreate(frame, NAME_STYLES, UI_STAT_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    const uint32_t value =
        FrameCreate(frame, VALUE_STYLES, UI_STAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
    if (name) {
        const uint32_t color = NAME_COLOR;
        CtlTextSetColor(name, &color);
        // Flags 0 under a full mask clear every mouse flag of the child.
        FrameSetMouseFlags(name, 0, ~0u);
    }
    if (value)
        FrameSetMouseFlags(value, 0, ~0u);
}

// Lays the children out in (w, h), or measures them into used when it is given.
void PlaceStat(uint32_t frame, Coord2f size, Coord2f* used) {
    // The space still free. The placing calls below shrink it, so the value must come before the
    // name.
    Rect2f m{0, 0, size.x, size.y};
    if (const uint32_t value = FrameGetChild(frame, UI_STAT_CHILD_VALUE)) {
        if (used)
            FrameMeasureInMargins(value, PLACE_VALUE, &m, used, nullptr);
        else
            FrameLayoutInMargins(value, PLACE_VALUE, &m, nullptr);
    }
    // The gap counts only towards the measured size. In layout the name sits at the left of the
    // remaining space, and the gap appears as slack once the control has its measured width.
    if (used)
        FrameMarginsConsume(NAME_GAP, FRAME_MARGINS_RIGHT, &m, used);
    if (const uint32_t name = FrameGetChild(frame, UI_STAT_CHILD_NAME)) {
        if (used)
            FrameMeasureInMargins(name, PLACE_NAME, &m, used, nullptr);
        else
            FrameLayoutInMargins(name, PLACE_NAME, &m, nullptr);
    }
}

// A null text is logged under the word in what and leaves the child's present text alone; a
// missing child is skipped silently.
void SetChildText(uint32_t frame, uint32_t code, const char16_t* coded, const char* what) {
    if (!coded) {
        LogMsg(LOG_ERROR, "UI: a statistic was given no %s", what);
        return;
    }
    if (const uint32_t child = FrameGetChild(frame, code))
        CtlTextSetCodedText(child, coded);
}

// The text's parameter carries no sign, so the sign selects the text instead: -12 becomes text 5
// with 12, while 0 and 7 use text 4.
void SetNumber(uint32_t frame, int32_t n) {
    // The magnitude as unsigned, so that the smallest number has one too.
    const uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    const uint32_t id = n < 0 ? UI_STAT_TEXT_NEGATIVE : UI_STAT_TEXT_NUMBER;
    SetChildText(frame, UI_STAT_CHILD_VALUE, TextEncode(id, TEXT_PARAM_NUM1, magnitude, 0),
                 "number");
}

// Each mask bit is 1 shifted by its layer number (0x1 for layer 0, 0x8 for layer 3), so a layer is
// redrawn only when the update asks for it.
void DrawTitlePanel(uint32_t frame, const FrameUpdateContentParams& u) {
    const Rect2f& a = u.outerRect;
    if (u.layerMask & MASK_STRIP) {
        // y grows upwards, so y1 is the top. An outer rect of 200 by 100 gives r = {-3, -5, 203,
        // 112} and a strip of {5, 80, 195, 112}, which stands 12 above the frame.
        const Rect2f r{a.x0 - 3, a.y0 - 5, a.x1 + 3, a.y1 + 12};
        UiCtlArtGrid(frame, Rect2f{r.x0 + 8, r.y1 - 32, r.x1 - 8, r.y1}, ART_TITLE_STRIP,
                     TITLE_STRIP_DIMS, UI_ART_TEX, LAYER_STRIP);
    }
    if (u.layerMask & MASK_TITLE) {
        const char16_t* title = FrameGetTitle(frame);
        if (title && *title)
            CtlTextLayerText(frame, title, StrLen(title),
                             Rect2f{a.x0 + 32, a.y1 - 20, a.x1 - 32, a.y1}, TITLE_LAYOUT,
                             TITLE_STYLE, TITLE_EFFECTS, TITLE_COLOR, nullptr, nullptr,
                             LAYER_TITLE);
    }
}

} // namespace uictlstat
} // namespace

int UiCtlStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        CreateStat(frame);
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (!p2) {
            LogMsg(LOG_ERROR, "UI: a statistic was asked for insets without a record");
            return 0;
        }
        *static_cast<FrameInsets*>(p2) = STAT_INSETS;
        return 0;
    // Layout uses the client size, already reduced by STAT_INSETS, and the message still goes on
    // to the base.
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            PlaceStat(frame, static_cast<const FrameMsgRectChanged*>(p1)->clientSize, nullptr);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (m.result)
                PlaceStat(frame, Coord2f{m.w, m.h}, m.result);
            return 0;
        }
        break;
    case UI_STAT_MSG_SET_NAME:
        SetChildText(frame, UI_STAT_CHILD_NAME, static_cast<const char16_t*>(p1), "name");
        return 0;
    case UI_STAT_MSG_SET_TEXT:
        SetChildText(frame, UI_STAT_CHILD_VALUE, static_cast<const char16_t*>(p1), "text");
        return 0;
    case UI_STAT_MSG_SET_NUMBER:
        // The number travels in the pointer value itself. Narrowing to 32 bits first drops the
        // sign extension, so a 64-bit ...FFF4 comes back as -12.
        SetNumber(frame, int32_t(uint32_t(reinterpret_cast<uintptr_t>(p1))));
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlStatValueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        // Styles are added with OR, so those the creator passed remain.
        q->baseProc = CtlTextProc;
        *q->styles |= VALUE_BASE_STYLES;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const uint32_t color = VALUE_COLOR;
        CtlTextSetColor(hdr->frameId, &color);
        CtlTextSetEffects(hdr->frameId, VALUE_EFFECTS);
        FrameAddClass(hdr->frameId, UiCtlStatValueBorderProc, 0);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The base must measure first, since the minimum is applied to its result: a text 9 wide
        // becomes 23, one 60 wide stays 60.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            if (Coord2f* size = static_cast<const FrameMsgMeasure*>(p1)->result)
                size->x = MathMax(size->x, UI_STAT_VALUE_MIN_WIDTH);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The panel border's look and insets, called directly: a class pushed onto a frame brings no
// base of its own.
int UiCtlStatValueBorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    // The border has to write its insets before the trim can be taken off: a bottom of 4 becomes
    // 2.
    const int result = UiCtlBorderProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_GET_INSETS && p2)
        static_cast<FrameInsets*>(p2)->bottom -= VALUE_BORDER_BOTTOM_TRIM;
    return result;
}

int UiCtlSmallTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameSetTextStyle(hdr->frameId, SMALL_TEXT_STYLE);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTitlePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1)
            DrawTitlePanel(hdr->frameId, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    // Answered without the base, so the panel's insets are exactly PANEL_INSETS.
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = PANEL_INSETS;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlPlusButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlstat;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlBtnProc;
        q->baseFlags |= PLUS_BTN_FLAGS;
        *q->styles |= PLUS_STYLES;
        // The default text is supplied only when the creator gave none; otherwise the creator's
        // parameter is left in place.
        if (!q->createParam)
            q->baseCreateParam = const_cast<char16_t*>(s_plus);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The extra width is added to what the game button measured, so it follows the text's
        // length; the height is unchanged.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            if (Coord2f* size = static_cast<const FrameMsgMeasure*>(p1)->result)
                size->x += PLUS_EXTRA_WIDTH;
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
