/*
 * Runs a monitor window that lists agents and the animation each is reported to play, one row per
 * agent. GmViewAnimReport creates the window on the first report and hands that report over; from
 * then on the window takes the report and removal messages it registered for. The monitor finds or
 * adds the row by agent number and forwards the report to it, and the row writes it into its four
 * cells. Headings and cells share the same column fractions, so they line up at any width. Closing
 * hides the window and keeps its rows.
 */
#include "ui/game/screen/gmanim.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace gmanim {

constexpr uint32_t HEADING_STYLES = 0x80300, VIEW_STYLES = 0x20300, ROW_STYLES = 0x300;
constexpr uint32_t SEPARATOR_STYLES = 0x300;
constexpr uint32_t HEADING_COLOR = 0xFF80FFFF, ROW_COLOR = 0xFFFFFFFF;
constexpr uint32_t ROW_EFFECTS = 8;
constexpr uint32_t DLG_FLAGS = UI_DLG_CLOSE | UI_DLG_SIZE_X | UI_DLG_SIZE_Y;
constexpr uint32_t TEXT_LITERAL = 8, TEXT_NUMBER = 4;
// Private message from the monitor to a row; its first parameter points to a GmAnimReport.
constexpr uint32_t MSG_ROW_SET = 70;
constexpr uint32_t COLUMN_NAME = 1; // a markup text
constexpr const char16_t* HEADINGS[GM_ANIM_COLUMNS] = {u"Agent", u"Name", u"Sequence",
                                                       u"Animation"};
constexpr float COLUMN_X[GM_ANIM_COLUMNS] = {0.0f, 0.1f, 0.45f, 0.625f};
constexpr float COLUMN_W[GM_ANIM_COLUMNS] = {0.085f, 0.335f, 0.16f, 0.39f};

// The list is the page inside the view, looked up on each call instead of stored. Callers must
// expect 0 when the view does not exist.
uint32_t List(uint32_t window) {
    const uint32_t view = FrameGetChild(window, GM_ANIM_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

class CAnimMonitor final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameSetTitle(f, TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"Animation Monitor", 0u));
        for (uint32_t i = 0; i < GM_ANIM_COLUMNS; ++i)
            if (const uint32_t h = FrameCreate(f, HEADING_STYLES, GM_ANIM_CHILD_HEADING_FIRST + i,
                                               CtlTextProc, nullptr, nullptr)) {
                CtlTextSetText(h, HEADINGS[i]);
                CtlTextSetColor(h, &HEADING_COLOR);
            }
        FrameCreate(f, SEPARATOR_STYLES, GM_ANIM_CHILD_SEPARATOR, UiCtlDividerProc, nullptr,
                    nullptr);
        // Tells the view which control to create as its page; List returns that page afterwards.
        const CtlViewContent content = {0, CtlFrameListProc, nullptr};
        FrameCreate(f, VIEW_STYLES, GM_ANIM_CHILD_VIEW, UiCtlViewProc,
                    const_cast<CtlViewContent*>(&content), nullptr);
        if (const uint32_t list = List(f))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameRegisterMsg(f, UI_MSG_ANIM_MONITOR_REPORT);
        FrameRegisterMsg(f, UI_MSG_ANIM_MONITOR_REMOVED);
    }

    // A close only hides the window: the rows stay for the next report.
    void OnClose(int* cancel) override {
        FrameShow(FrameId(), false);
        if (cancel)
            *cancel = 1;
    }

    // Works down from the highest y: headings, then separator, and the view gets everything from 0
    // up to what remains. With a height of 300, a line of 16 and a separator of 4, the headings
    // sit at 284, the separator at 280 and the view is 280 high. The clamps to 0 keep a very low
    // window from giving the view a negative height.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        const float line = FrameGetTextHeight(FrameId());
        for (uint32_t i = 0; i < GM_ANIM_COLUMNS; ++i)
            if (const uint32_t h = FrameGetChild(FrameId(), GM_ANIM_CHILD_HEADING_FIRST + i)) {
                const float x = COLUMN_X[i] * size.x;
                // A heading reaches to the start of the next column, the last one to the window
                // edge. At width 800 the name heading runs from 80 to 360, while the cells below
                // it are 268 wide.
                const float end = i + 1 < GM_ANIM_COLUMNS ? COLUMN_X[i + 1] * size.x : size.x;
                FrameSetRect(h, Coord2f{x, size.y - line}, Coord2f{end - x, line});
            }
        float top = size.y - line;
        if (const uint32_t sep = FrameGetChild(FrameId(), GM_ANIM_CHILD_SEPARATOR)) {
            const float h = FrameMeasure(sep, Coord2f{size.x, 0}).y;
            top -= h;
            FrameSetRect(sep, Coord2f{0, std::max(top, 0.0f)}, Coord2f{size.x, h});
        }
        if (const uint32_t view = FrameGetChild(FrameId(), GM_ANIM_CHILD_VIEW))
            FrameSetRect(view, Coord2f{0, 0}, Coord2f{size.x, std::max(top, 0.0f)});
    }

    // The agent number is the item code, so repeated reports update one row. Only a newly added
    // row shows the window: after a close, further reports on listed agents leave it hidden.
    void OnReport(const GmAnimReport* report) {
        const uint32_t list = List(FrameId());
        if (!report || !list)
            return;
        uint32_t row = CtlFrameListGetItemFrameId(list, report->agent);
        if (!row) {
            row = CtlFrameListAddItem(list, ROW_STYLES, report->agent, GmAnimRowProc, nullptr);
            FrameShow(FrameId(), true);
        }
        if (row)
            FrameSendMsg(row, MSG_ROW_SET, const_cast<GmAnimReport*>(report), nullptr);
    }

    void OnRemoved(uint32_t agent) {
        const uint32_t list = List(FrameId());
        // A removal for an agent without a row must not reach the visibility change below.
        if (!list || !CtlFrameListGetItemFrameId(list, agent))
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
        // Hides the window when the last row has gone.
        FrameShow(FrameId(), !CtlFrameListIsEmpty(list));
    }
};

class CAnimRow final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameSetMouseFlags(f, 0, ~0u);
        for (uint32_t i = 0; i < GM_ANIM_COLUMNS; ++i) {
            const bool markup = i == COLUMN_NAME;
            // The column index is also the child code, which Set, layout and measuring use to find
            // the cell again. The name cell is a markup control and takes its colour and effects
            // as messages, so it is skipped in this loop and set up after it.
            const uint32_t t =
                FrameCreate(f, 0, i, markup ? CtlTextMlProc : CtlTextProc, nullptr, nullptr);
            if (!t || markup)
                continue;
            CtlTextSetColor(t, &ROW_COLOR);
            CtlTextSetEffects(t, ROW_EFFECTS);
        }
        if (const uint32_t name = FrameGetChild(f, COLUMN_NAME)) {
            FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&ROW_COLOR),
                         nullptr);
            FrameSendMsg(name, CTL_TEXTML_MSG_SET_EFFECTS,
                         reinterpret_cast<void*>(uintptr_t(ROW_EFFECTS)), nullptr);
        }
    }

    // The agent number has to be encoded first, because the cells take coded text; the other three
    // fields are passed on as they come.
    void Set(const GmAnimReport& r) {
        SetText(0, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, r.agent, 0u));
        SetText(1, r.name);
        SetText(2, r.sequence);
        SetText(3, r.animation);
        // A new text can need more height, so the row has to be measured again.
        FrameInvalidateLayout(FrameId());
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        for (uint32_t i = 0; i < GM_ANIM_COLUMNS; ++i)
            if (const uint32_t t = FrameGetChild(FrameId(), i))
                FrameSetRect(t, Coord2f{COLUMN_X[i] * size.x, 0},
                             Coord2f{Width(i, size.x), size.y});
    }

    // The row is as high as its tallest cell, each measured at its own column width, since a
    // narrow column may wrap. If the cells need 16, then 32, then 16 again, the row reports 16, 32
    // and 32.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        float h = 0;
        for (uint32_t i = 0; i < GM_ANIM_COLUMNS; ++i)
            if (const uint32_t t = FrameGetChild(FrameId(), i))
                h = std::max(h, FrameMeasure(t, Coord2f{Width(i, m->w), 0}).y);
        // A row never shrinks, so that the list does not jump as texts change.
        m_maxHeight = std::max(m_maxHeight, h);
        *m->result = Coord2f{m->w, m_maxHeight};
    }

  private:
    static float Width(uint32_t column, float w) { return std::max(COLUMN_W[column] * w, 0.0f); }
    // The name cell is a different control type from the rest and needs its own setter. A null
    // text empties the cell, so nothing remains from an earlier report.
    void SetText(uint32_t code, const char16_t* coded) {
        const uint32_t t = FrameGetChild(FrameId(), code);
        if (!t)
            return;
        if (code == COLUMN_NAME)
            CtlTextMlSetCodedText(t, coded ? coded : u"");
        else
            CtlTextSetCodedText(t, coded ? coded : u"");
    }

    // Greatest height measured so far; it lasts as long as the row does.
    float m_maxHeight = 0;
};

} // namespace gmanim

uint32_t GmAnimMonitorList(uint32_t window) {
    return gmanim::List(window);
}

int GmAnimMonitorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmanim::CAnimMonitor;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED: {
        // Adding a class moves the frame's class records: the header is not used after it.
        const uint32_t frame = hdr->frameId;
        // The monitor class handles the creation first, and the dialog class is added on top
        // afterwards.
        const int result = UiCtlProc<CAnimMonitor>(hdr, p1, p2);
        FrameAddClass(frame, UiCtlDlgProc, gmanim::DLG_FLAGS);
        return result;
    }
    case UI_MSG_ANIM_MONITOR_REPORT:
        if (CAnimMonitor* w = GmCtlFind<CAnimMonitor>(hdr))
            w->OnReport(static_cast<const GmAnimReport*>(p1));
        return 0;
    case UI_MSG_ANIM_MONITOR_REMOVED:
        // The agent number is the pointer value itself here, whereas a report message carries a
        // real pointer.
        if (CAnimMonitor* w = GmCtlFind<CAnimMonitor>(hdr))
            w->OnRemoved(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    default:
        break;
    }
    return UiCtlProc<CAnimMonitor>(hdr, p1, p2);
}

int GmAnimRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmanim::CAnimRow;
    // Handled before the common handler; a null report or a row without its object is ignored.
    if (hdr->msgId == gmanim::MSG_ROW_SET) {
        if (CAnimRow* r = GmCtlFind<CAnimRow>(hdr); r && p1)
            r->Set(*static_cast<const GmAnimReport*>(p1));
        return 0;
    }
    return UiCtlProc<CAnimRow>(hdr, p1, p2);
}

// Needed only until the window exists. A closed window is merely hidden and still counts as
// existing, so no second one is made; it has registered for the report message itself.
void GmViewAnimReport(uint32_t gameView, const GmAnimReport* report) {
    if (!report || FrameGetChild(gameView, GM_ANIM_MONITOR_CODE))
        return;
    // The first report is sent straight to the new window, which would otherwise start without a
    // row for it.
    if (const uint32_t window = FrameCreate(gameView, 0, GM_ANIM_MONITOR_CODE, GmAnimMonitorProc,
                                            nullptr, u"AnimMonitor"))
        FrameSendMsg(window, UI_MSG_ANIM_MONITOR_REPORT, const_cast<GmAnimReport*>(report),
                     nullptr);
}
