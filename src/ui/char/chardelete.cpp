/*
 * Runs a dialog that confirms an action by having the player type a name, and provides the placer
 * that lays out such dialogs. Each edit change compares the typed text with the stored name and
 * enables or disables the confirming button; a click on either button notifies the parent and then
 * closes the dialog. Layout and measuring share one routine: the placer positions children when it
 * has no `used` result, and otherwise only adds up the room they need.
 */
#include "ui/char/chardelete.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"

namespace {
namespace chardelete {

constexpr uint32_t TEXT_MESSAGE = 469;
constexpr uint32_t TEXT_NAME_CONFIRM = 93646;
constexpr uint32_t TEXT_DELETE = 448;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_STYLE = 8;
constexpr uint32_t MESSAGE_STYLES = 0x300;
constexpr uint32_t EDIT_STYLES = 0x2C300;
constexpr uint32_t DELETE_STYLES = 0x24300;
constexpr uint32_t CANCEL_STYLES = 0x22300;
constexpr uint32_t PLACE_MESSAGE = 276;
constexpr uint32_t PLACE_EDIT = 304;
constexpr uint32_t PLACE_BUTTONS = 137;
constexpr float BUTTON_MIN_WIDTH = 120.0f;
// Measuring offers this width whatever width the request names.
constexpr float MEASURE_WIDTH = 300.0f;
// FrameMarginsParams: the width given is a minimum.
constexpr uint32_t MARGINS_MIN_WIDTH = 0x4;

// A frame can still be valid while its destruction is under way, and it must not be destroyed a
// second time then.
bool Alive(uint32_t frame) {
    return FrameIsValid(frame) && !FrameIsDestroying(frame);
}
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

// The confirm-by-name routine: the edit enables the confirming button while it holds the name.
void ConfirmByNameNotify(uint32_t dialog, const char16_t* name, const FrameNotify* n) {
    const bool edited = n->notifyId == CTL_EDIT_NOTIFY_CHANGE;
    const bool clicked = n->notifyId == CTLBTN_NOTIFY_CLICK;
    switch (n->code) {
    case UICH_DELETE_CHILD_EDIT:
        if (!edited)
            break;
        // The button is looked up at each change, and a dialog whose button could not be made
        // simply skips this.
        if (const uint32_t button = FrameGetChild(dialog, UICH_DELETE_CHILD_DELETE))
            FrameEnable(button, UiChEditMatchesName(n->frameId, name));
        break;
    // The parent receives the dialog's own copy of the name, which OnDestroy frees, so a parent
    // that keeps it must copy it while handling the notification. The text is not compared again
    // here; the button's enabled state carries that result.
    case UICH_DELETE_CHILD_DELETE:
        if (!clicked)
            break;
        // The parent may destroy the dialog while it handles the notification.
        FrameNotifyParent(dialog, UICH_DLG_NOTIFY_DONE, const_cast<char16_t*>(name), nullptr);
        if (Alive(dialog))
            FrameDestroy(dialog);
        break;
    case UICH_DELETE_CHILD_CANCEL:
        if (!clicked)
            break;
        FrameNotifyParent(dialog, UICH_DLG_NOTIFY_CANCEL, nullptr, nullptr);
        if (Alive(dialog))
            FrameDestroy(dialog);
        break;
    default:
        break;
    }
}

class CDeleteDlg : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        ASSERTMSG(record[0], "msg.createParam");
        // The creation parameter is the address of a pointer to the name, not the name itself,
        // hence the two steps.
        const char16_t* name = *static_cast<const char16_t* const*>(record[0]);
        ASSERTMSG(name, "name");
        // A private copy, because the name is needed for every later edit change, long after the
        // creation call.
        m_name = StrDup(name);
        const uint32_t frame = FrameId();
        FrameSetTextStyle(frame, TEXT_STYLE);
        FrameCreate(frame, MESSAGE_STYLES, UICH_DELETE_CHILD_MESSAGE, CtlTextProc,
                    Coded(TextEncode(MessageText(), TEXT_PARAM_LITERAL1, m_name, 0)), nullptr);
        const uint32_t edit =
            FrameCreate(frame, EDIT_STYLES, UICH_DELETE_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        // Starts disabled because the edit starts empty; ConfirmByNameNotify enables it at the
        // first match.
        if (const uint32_t button = FrameCreate(frame, DELETE_STYLES, UICH_DELETE_CHILD_DELETE,
                                                UiCtlBtnProc, Coded(TextEncodeId(TEXT_DELETE)),
                                                nullptr))
            FrameEnable(button, false);
        FrameCreate(frame, CANCEL_STYLES, UICH_DELETE_CHILD_CANCEL, UiCtlBtnProc,
                    Coded(TextEncodeId(TEXT_CANCEL)), nullptr);
        if (edit)
            FrameSetFocus(edit);
    }
    void OnDestroy() override {
        MemFree(m_name);
        m_name = nullptr;
    }
    void OnNotify(const FrameNotify* n) override { ConfirmByNameNotify(FrameId(), m_name, n); }
    void OnLayout(const FrameMsgRectChanged* r) override { Place(r->clientSize, nullptr); }
    void OnMeasure(const FrameMsgMeasure* m) override {
        Coord2f used{0, 0};
        Place(Coord2f{MEASURE_WIDTH, m->h}, &used);
        *m->result = used;
    }

  protected:
    // The one point where the two dialogs differ: OnCreate asks for the text through this call, so
    // a derived class need only override it.
    virtual uint32_t MessageText() const { return TEXT_MESSAGE; }

  private:
    // The order decides who gets the room: the button row takes the bottom first, then the
    // message, a blank line and the edit share what is left.
    void Place(Coord2f size, Coord2f* used) {
        CUiChPlacer placer(FrameId(), size, used);
        const uint32_t buttons[] = {UICH_DELETE_CHILD_DELETE, UICH_DELETE_CHILD_CANCEL};
        placer.BottomRow(buttons, 2, PLACE_BUTTONS, BUTTON_MIN_WIDTH);
        placer.Place(UICH_DELETE_CHILD_MESSAGE, PLACE_MESSAGE);
        placer.Lines(1);
        placer.Place(UICH_DELETE_CHILD_EDIT, PLACE_EDIT);
    }

    char16_t* m_name = nullptr;
};

// The same dialog confirming a name for something other than a character's deletion.
class CNameConfirmDlg : public CDeleteDlg {
  protected:
    uint32_t MessageText() const override { return TEXT_NAME_CONFIRM; }
};

} // namespace chardelete
} // namespace

// The name must already have its spaces collapsed, because only the typed text is put through that
// step before the comparison.
bool UiChEditMatchesName(uint32_t edit, const char16_t* name) {
    if (!edit || !name)
        return false;
    const uint32_t length = CtlEditGetTextLength(edit);
    // The length leaves out the terminator: 5 characters need room for 6, which is 12 bytes.
    auto* text = static_cast<char16_t*>(MemAlloc((length + 1) * sizeof(char16_t), 0, MEM_HERE));
    text[0] = 0;
    CtlEditGetText(edit, length + 1, text);
    text[length] = 0;
    GmNameCollapseSpaces(text);
    const bool match = StrCmp(text, name) == 0;
    MemFree(text);
    return match;
}

// Negative sizes become 0, so the remaining rectangle never starts inverted. A null `used` selects
// layout for the placer's whole life.
CUiChPlacer::CUiChPlacer(uint32_t frame, Coord2f size, Coord2f* used)
    : m_frame(frame), m_rect{0, 0, MathMax(size.x, 0.0f), MathMax(size.y, 0.0f)}, m_used(used),
      m_line(FrameGetTextHeight(frame)) {}

void CUiChPlacer::In(Rect2f* rect, Coord2f* used, uint32_t code, uint32_t flags, float minWidth,
                     Coord2f* dims) {
    using namespace chardelete;
    *dims = Coord2f{0, 0};
    const uint32_t child = FrameGetChild(m_frame, code);
    if (!child)
        return;
    // A minimum of 0 sets no flag, which leaves the child's width unconstrained by this parameter.
    FrameMarginsParams params{minWidth > 0 ? MARGINS_MIN_WIDTH : 0, Coord2f{minWidth, 0}, {}, {}};
    if (used)
        FrameMeasureInMargins(child, flags, rect, used, &params);
    else
        FrameLayoutInMargins(child, flags, rect, &params);
    *dims = params.outDims;
}

void CUiChPlacer::Place(uint32_t code, uint32_t flags, float minWidth) {
    Coord2f dims;
    In(&m_rect, m_used, code, flags, minWidth, &dims);
}

// With a text height of 14, 1.5 lines take 21 off the top; when measuring, the same amount is also
// added to the used size.
void CUiChPlacer::Lines(float lines) {
    if (m_used)
        FrameMarginsConsume(lines * m_line, FRAME_MARGINS_TOP, &m_rect, m_used);
    else
        FrameMarginsShrink(lines * m_line, FRAME_MARGINS_TOP, &m_rect);
}

// Mark and text are each placed in their own copy of the remaining rectangle, so both start at the
// same top, and the real one shrinks once, by the taller. With indent 20, text 100 by 30 and mark
// 16 by 16, the pair needs a width of 120 and a height of 30.
void CUiChPlacer::Beside(uint32_t mark, uint32_t text, float indent) {
    Rect2f indented = m_rect;
    FrameMarginsShrink(indent, FRAME_MARGINS_LEFT, &indented);
    Rect2f plain = m_rect;
    Coord2f textUsed{0, 0}, markUsed{0, 0};
    Coord2f textDims, markDims;
    In(&indented, m_used ? &textUsed : nullptr, text, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
       0, &textDims);
    In(&plain, m_used ? &markUsed : nullptr, mark, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, 0,
       &markDims);
    const float height = MathMax(textDims.y, markDims.y);
    if (m_used) {
        // The text was measured inside the indented copy, so the indent has to be added back to
        // its width.
        m_used->x = MathMax(m_used->x, MathMax(indent + textDims.x, markDims.x));
        FrameMarginsConsume(height, FRAME_MARGINS_TOP, &m_rect, m_used);
    } else {
        FrameMarginsShrink(height, FRAME_MARGINS_TOP, &m_rect);
    }
}

void CUiChPlacer::BottomRow(const uint32_t* codes, uint32_t count, uint32_t flags,
                            float minWidth) {
    // The children use up this copy one after another, while m_rect keeps its full height until
    // the row is complete.
    Rect2f row = m_rect;
    Coord2f rowUsed{0, 0};
    float tallest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Coord2f dims;
        // The row is measured into its own total, since feeding m_used directly would mix each
        // button's height into the dialog's.
        In(&row, m_used ? &rowUsed : nullptr, codes[i], flags, minWidth, &dims);
        tallest = MathMax(tallest, dims.y);
    }
    if (m_used) {
        m_used->x = MathMax(m_used->x, rowUsed.x);
        // Buttons 24 and 28 high take 28 from the bottom once, not 52.
        FrameMarginsConsume(tallest, FRAME_MARGINS_BOTTOM, &m_rect, m_used);
    } else {
        FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &m_rect);
    }
}

int UiChDeleteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The base class query is answered here, before the control object is involved; all other
    // messages go to the dialog class.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<chardelete::CDeleteDlg>(hdr, p1, p2);
}

int UiChNameConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Shares the deletion dialog's behaviour through inheritance; only the class named here, and
    // with it the message text, differs.
    return UiCtlProc<chardelete::CNameConfirmDlg>(hdr, p1, p2);
}
