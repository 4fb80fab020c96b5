/*
 * Lets the player show, hide and reposition the game screen's windows. On creation the page
 * broadcasts a query, and the reply drives everything after it: the recorded windows, a list of
 * visibility switches inside a view, and one placement control per window on the game screen
 * itself. The window preferences are the shared state. Clicks write to them, and change messages
 * bring the switches and the Undo and Defaults buttons back in line.
 */
#include "ui/dialog/dlgoptcustom.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/dialog/uictlplace.h"

#include <algorithm>
#include <atomic>

namespace {
namespace dlgoptcustom {

enum : uint32_t {
    TEXT_HEADER = 38704,
    TEXT_LABEL_1 = 758,
    TEXT_LABEL_2 = 760,
    TEXT_DEFAULTS = 41930,
    TEXT_UNDO = 41982,
    BUTTON_STYLE = 0x20100,
    SWITCH_STYLE = 0x8300,
    VIEW_STYLE = 0x20000,
    PLACE_STYLE = 1,
};
constexpr float COLUMN_WIDTH = 210.0f;
constexpr float BUTTON_WIDTH = 140.0f;
constexpr uint32_t TEXT_LITERAL = 8; // "%str1%" as literal text

std::atomic<bool> s_noAnswerLogged;

// One window the page manages. atOpen is taken once in Build and not updated afterwards, so Undo
// always returns to the state at opening.
struct Window {
    uint32_t code;
    uint32_t pref;
    PrefWindow atOpen;
};

struct Customize : CUiCtl {
    int32_t firstPlaceCode = -1;
    CArray<Window> windows;
    uint32_t frame = 0;
    // Filled in place by whoever answers the broadcast. The switch list is handed its address, so
    // it is a member and not a local of Build.
    DlgCustomizeQuery query{};

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// A reply entry the page can use: one with arrays to read and a window preference that exists.
bool Usable(const DlgCustomizeQuery& q, uint32_t i) {
    return q.codes && q.prefs && q.prefs[i] < PREF_WINDOWS;
}

// Defaults is enabled while some window differs from its default, Undo while some window differs
// from its state at opening. A window moved in an earlier session and untouched since gives
// Defaults on and Undo off. Both flags are needed, so the loop does not stop at the first hit.
void UpdateButtons(const Customize& c) {
    bool changed = false, moved = false;
    for (const Window& w : c.windows) {
        changed = changed || !PrefIsWindowDefault(w.pref);
        PrefWindow now{};
        PrefGetWindow(w.pref, &now);
        moved = moved || !PrefWindowEqual(now, w.atOpen);
    }
    FrameEnable(FrameGetChild(c.frame, DLG_CUSTOMIZE_DEFAULTS), changed);
    FrameEnable(FrameGetChild(c.frame, DLG_CUSTOMIZE_UNDO), moved);
}

void Build(Customize* c) {
    const uint32_t frame = c->frame;
    // The game screen reads a UI message's record from its first parameter, as it does for
    // every other; the second carries it too.
    FrameBroadcastMsg(DLG_CUSTOMIZE_MSG_QUERY, &c->query, &c->query);
    const DlgCustomizeQuery& q = c->query;
    // With no answer the query keeps its zeros: the page is still built, but with a count of 0 it
    // has no switches or placement controls, and both buttons end up disabled.
    if (!q.parentFrame && UpcallFirstMiss(&s_noAnswerLogged))
        LogMsg(LOG_ERROR, "UI: no game screen answered; the customisation page lists no window");

    DlgOptLabel(frame, DLG_CUSTOMIZE_HEADER, TEXT_HEADER, nullptr, true);
    DlgOptLabel(frame, DLG_CUSTOMIZE_LABEL_1, TEXT_LABEL_1, nullptr, false);
    DlgOptLabel(frame, DLG_CUSTOMIZE_LABEL_2, TEXT_LABEL_2, nullptr, false);
    FrameCreate(frame, BUTTON_STYLE, DLG_CUSTOMIZE_DEFAULTS, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_DEFAULTS)), nullptr);
    FrameCreate(frame, BUTTON_STYLE, DLG_CUSTOMIZE_UNDO, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_UNDO)), nullptr);
    FrameEnable(FrameGetChild(frame, DLG_CUSTOMIZE_UNDO), false);
    // The last member reaches DlgCustomizeListProc as its creation parameter, which is how the
    // list gets the same reply without a second broadcast.
    CtlViewContent content{0, DlgCustomizeListProc, &c->query};
    if (const uint32_t view = FrameCreate(frame, VIEW_STYLE, DLG_CUSTOMIZE_SWITCHES, UiCtlViewProc,
                                          &content, nullptr))
        FrameAddClass(view, UiCtlBorderProc, 0);

    c->firstPlaceCode = int32_t(q.firstFreeCode);
    // Records the starting state before any placement control exists, so nothing done through
    // those controls can slip into atOpen. Entries flagged as having no switch are kept, since
    // they can still be moved.
    for (uint32_t i = 0; i < q.count; ++i) {
        if (!Usable(q, i))
            continue;
        Window w{q.codes[i], q.prefs[i], {}};
        PrefGetWindow(w.pref, &w.atOpen);
        c->windows.Add(w);
    }
    for (unsigned j = 0; j < c->windows.Count(); ++j) {
        // The code counts kept windows, not reply entries, so the codes have no gaps: with
        // firstFreeCode 50 and only entries 0 and 2 usable, the controls get 50 and 51. Their
        // parent is the game screen's frame, not this page.
        UiCtlPlaceCreate place{c->windows[j].code, c->windows[j].pref};
        FrameCreate(q.parentFrame, PLACE_STYLE, q.firstFreeCode + j, UiCtlPlaceProc, &place,
                    nullptr);
    }
    // Needs the filled window list and both buttons, so it comes after them.
    UpdateButtons(*c);
    FrameRegisterMsg(frame, UI_MSG_PREF_WINDOW_CHANGED);
}

// Puts the header across the top, then splits the rest into a right-hand column for labels and
// buttons and a switch list in what remains on the left. At a width of 600 the column starts at
// 390 and the list is 390 wide; at 210 or less the column takes the full width and leaves the list
// none.
void Place(const Customize& c, Coord2f size) {
    const uint32_t frame = c.frame;
    const float half = FrameGetTextStyleHeight(FrameGetTextStyle(frame)) / 2.0f;
    float top = 0;
    const uint32_t header = FrameGetChild(frame, DLG_CUSTOMIZE_HEADER);
    const float headerH = DlgOptMeasureHeight(header, size.x);
    DlgOptPlaceFromTop(header, size.y, 0, top, size.x, headerH);
    top += headerH + half;
    const float colW = std::min(size.x, COLUMN_WIDTH);
    const float colX = size.x - colW;
    float colTop = top;
    for (uint32_t code : {uint32_t(DLG_CUSTOMIZE_LABEL_1), uint32_t(DLG_CUSTOMIZE_LABEL_2),
                          uint32_t(DLG_CUSTOMIZE_DEFAULTS), uint32_t(DLG_CUSTOMIZE_UNDO)}) {
        const uint32_t child = FrameGetChild(frame, code);
        const bool button = code == DLG_CUSTOMIZE_DEFAULTS || code == DLG_CUSTOMIZE_UNDO;
        // Buttons are capped at 140 while labels use the full column. The height is then measured
        // at this same width, since a narrower text can need more lines.
        const float w = button ? std::min(colW, BUTTON_WIDTH) : colW;
        const float h = DlgOptMeasureHeight(child, w);
        DlgOptPlaceFromTop(child, size.y, colX, colTop, w, h);
        colTop += h;
    }
    DlgOptPlaceFromTop(FrameGetChild(frame, DLG_CUSTOMIZE_SWITCHES), size.y, 0, top, colX,
                       size.y - top);
}

void Customize::OnCreate(void* const*) {
    frame = FrameId();
    Build(this);
}
void Customize::OnDestroy() {
    // The placement controls belong to the game screen's frame, so destroying this page does not
    // take them along as children. This broadcast announces that they are no longer wanted.
    FrameBroadcastMsg(UI_MSG_PLACEMENT_DESTROY, nullptr, nullptr);
}
void Customize::OnNotify(const FrameNotify* n) {
    if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK)
        return;
    if (n->code == DLG_CUSTOMIZE_UNDO) {
        // Hands back each complete PrefWindow recorded at opening, so one click reverts every
        // change made since then, including an earlier press of Defaults.
        for (const Window& w : windows)
            PrefSetWindow(w.pref, &w.atOpen);
        FrameEnable(FrameGetChild(frame, DLG_CUSTOMIZE_UNDO), false);
    } else if (n->code == DLG_CUSTOMIZE_DEFAULTS) {
        for (unsigned j = windows.Count(); j-- > 0;)
            PrefResetWindow(windows[j].pref);
        // Only the pressed button is set here. The other one follows through UpdateButtons when a
        // change message arrives.
        FrameEnable(FrameGetChild(frame, DLG_CUSTOMIZE_DEFAULTS), false);
    }
}
void Customize::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Place(*this, m->clientSize);
}

// UpdateButtons reads the preferences again and ignores the message's contents, so the new value
// must already be stored when the message is sent. It covers all windows at once, so one match is
// enough even if two entries share a preference.
void PrefWindowChanged(const Customize& c, const PrefWindowChangeMsg& m) {
    for (const Window& w : c.windows)
        if (w.pref == m.pref) {
            UpdateButtons(c);
            break;
        }
}

} // namespace dlgoptcustom
} // namespace

int DlgCustomizeProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgoptcustom;
    // Handled here because Customize has no method for this message. The instance slot is tested
    // first, as the message is of no use while no page object is attached. The message then takes
    // the normal path as well.
    if (hdr->msgId == UI_MSG_PREF_WINDOW_CHANGED && param1)
        if (hdr->param && *hdr->param)
            PrefWindowChanged(*static_cast<const Customize*>(CUiCtl::GetInstance(hdr)),
                              *static_cast<const PrefWindowChangeMsg*>(param1));
    return UiCtlProc<Customize>(hdr, param1, param2);
}

// The list of visibility switches. A switch's child code is its preference number, and that one
// rule links the cases: a notification's code names the preference to write, a change message
// finds its switch directly, and layout and measuring walk the preference numbers. Switches
// therefore appear in preference order, not in reply order.
int DlgCustomizeListProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgoptcustom;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The parameter points to a slot that holds the query's address, hence the extra
        // dereference. A null parameter leaves the list empty.
        const auto* q =
            param1 ? static_cast<const DlgCustomizeQuery*>(*static_cast<void* const*>(param1))
                   : nullptr;
        for (uint32_t i = 0; q && i < q->count; ++i) {
            if (!Usable(*q, i) || (q->flags && (q->flags[i] & DLG_CUSTOMIZE_WINDOW_NO_SWITCH)))
                continue;
            // The label comes from the live window's title, so an entry whose window does not
            // exist on the game screen gets no switch, although Build still gives it a placement
            // control.
            const uint32_t window = q->parentFrame ? FrameGetChild(q->parentFrame, q->codes[i]) : 0;
            if (!window || FrameGetChild(frame, q->prefs[i])) // a second entry for one pref
                continue;
            // The title is display text; the switch's label is a coded text that shows it.
            const char16_t* title = FrameGetTitle(window);
            CArray<char16_t> label;
            TextBufferEncode(&label, TEXT_LITERAL, TEXT_PARAM_LITERAL1, title ? title : u"", 0);
            const uint32_t sw = FrameCreate(frame, SWITCH_STYLE, q->prefs[i], UiCtlBtnProc,
                                            const_cast<char16_t*>(label.Ptr()), nullptr);
            DlgOptSetChecked(sw, PrefGetWindowVisible(q->prefs[i]));
        }
        // Needed for changes that do not start at a switch, such as Undo or Defaults, so that the
        // ticks follow them.
        FrameRegisterMsg(frame, UI_MSG_PREF_WINDOW_CHANGED);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(param1);
        // Other notifications are ignored, and the range check keeps a foreign child code from
        // being used as a preference number.
        if (n && n->code < PREF_WINDOWS &&
            (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED))
            PrefSetWindowVisible(n->code, n->notifyId == CTLBTN_NOTIFY_CHECKED);
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED:
        // Takes the visibility from the message itself rather than reading the preference. Windows
        // without a switch are passed over.
        if (const auto* m = static_cast<const PrefWindowChangeMsg*>(param1))
            if (m->pref < PREF_WINDOWS && m->window)
                if (const uint32_t sw = FrameGetChild(frame, m->pref))
                    DlgOptSetChecked(sw, (m->window->flags & PREF_WINDOW_VISIBLE) != 0);
        break;
    case FRAME_MSG_RECT_CHANGED: {
        const float w = static_cast<const FrameMsgRectChanged*>(param1)->clientSize.x;
        const float height = static_cast<const FrameMsgRectChanged*>(param1)->clientSize.y;
        float top = 0;
        // Stacks the switches that exist without gaps: three of height 20 land at 0, 20 and 40.
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            if (const uint32_t sw = FrameGetChild(frame, pref)) {
                const float h = FrameMeasure(sw, Coord2f{w, 0}).y;
                DlgOptPlaceFromTop(sw, height, 0, top, w, h);
                top += h;
            }
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The base procedure runs first and its result is then replaced. The early return matters,
        // because the call at the end of the function would run the base again and could overwrite
        // the size.
        const int r = FrameCallBaseProc(hdr, param1, param2);
        const auto& m = *static_cast<const FrameMsgMeasure*>(param1);
        Coord2f size{0, 0};
        // The widest switch gives the width and the sum of heights gives the height, matching the
        // stacking used for layout: 120 by 20 and 150 by 20 give 150 by 40. An empty list measures
        // 0 by 0.
        for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
            if (const uint32_t sw = FrameGetChild(frame, pref)) {
                const Coord2f s = FrameMeasure(sw, Coord2f{m.w, 0});
                size.x = std::max(size.x, s.x);
                size.y += s.y;
            }
        *m.result = size;
        return r;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
