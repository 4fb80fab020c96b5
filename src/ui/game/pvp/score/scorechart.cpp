/*
 * Runs the score chart window: a drop list of columns, a history chart and a scroll bar, which do
 * not know each other and are tied together by the notifications they send to this window. A
 * chosen row becomes a column message to the chart, a scroll step becomes a scroll message, and a
 * growing extent reported by the chart widens the bar's range. The scroll position is kept by the
 * bar and read back when needed. The last chosen column is kept outside the windows, so a new one
 * opens on it.
 */
#include "ui/game/pvp/score/scorechart.h"

#include "base/rtl/log.h"
#include "controls/ctldropdown.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/pvp/score/scorehistory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

namespace scorechart {

constexpr uint32_t SCROLL_STYLES = 0x2000;
constexpr int32_t LINE = 32, PAGE = 128;
constexpr uint32_t FIRST_COLUMN = 2;

// Drop-list rows: the text naming a column, and the column.
struct ColumnRow {
    uint32_t textId;
    uint32_t column;
};
// Display order differs from column numbers, so a row index must not be used as a column: row 0 is
// column 2.
constexpr ColumnRow s_columnRows[] = {{53736, 2}, {53227, 0}, {53228, 1}};

uint32_t s_lastScoreType = FIRST_COLUMN;

uint32_t Child(uint32_t window, uint32_t code) {
    return FrameGetChild(window, code);
}

int32_t ScrollPos(uint32_t bar) {
    // Stays 0 if the bar does not fill in the answer.
    int32_t pos = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return pos;
}

CtlScrollRange ScrollRange(uint32_t bar) {
    CtlScrollRange range{0, 0};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    return range;
}

void SetScrollPos(uint32_t bar, int32_t pos) {
    // The position travels in the pointer value itself, while a range is passed by address.
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(intptr_t(pos)), nullptr);
}

void SetScrollRange(uint32_t bar, int32_t max) {
    CtlScrollRange range{0, max};
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

void ScrollChart(uint32_t window, uint32_t pos) {
    if (const uint32_t chart = Child(window, SCORE_CHART_CHILD_HISTORY))
        FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t(pos)),
                     nullptr);
}

// Keeps the newest samples in view while the player has not scrolled back.
void FollowLiveEnd(uint32_t window, uint32_t extent) {
    const uint32_t bar = Child(window, SCORE_CHART_CHILD_SCROLL);
    if (!bar)
        return;
    // The scroll bar's positions are signed: an extent past them is held at the largest.
    const int64_t m = std::min<int64_t>(int64_t(extent) + LINE, INT32_MAX - LINE);
    // Read before the range is replaced, because the old maximum tells whether the view was at the
    // end.
    const CtlScrollRange old = ScrollRange(bar);
    if (m == old.max)
        return;
    SetScrollRange(bar, int32_t(m));
    const int64_t p = ScrollPos(bar);
    // More than one line short of the old end counts as scrolled back. If the extent goes from 400
    // to 500, the maximum goes from 432 to 532: a position of 410 is not below 400 and follows,
    // while 390 stays put.
    if (p < int64_t(old.max) - LINE)
        return;
    // The new end is within a line of the position, or before it, so there is nothing to follow.
    if (m <= p + LINE)
        return;
    SetScrollPos(bar, int32_t(m + LINE));
    ScrollChart(window, uint32_t(m + LINE));
}

void OnColumnChosen(uint32_t window, int32_t row) {
    const uint32_t list = Child(window, SCORE_CHART_CHILD_COLUMNS);
    // The sign is tested before the cast to unsigned; a negative row, as with no selection,
    // changes nothing.
    if (!list || row < 0 || uint32_t(row) >= CtlDropListGetCount(list))
        return;
    const uint32_t column = CtlDropListGetItemData(list, row);
    if (column >= SCORE_COLUMNS)
        return;
    // Remembered even when the chart child does not exist.
    s_lastScoreType = column;
    if (const uint32_t chart = Child(window, SCORE_CHART_CHILD_HISTORY))
        FrameSendMsg(chart, SCORE_HISTORY_MSG_COLUMN, reinterpret_cast<void*>(uintptr_t(column)),
                     nullptr);
}

void OnScroll(uint32_t window, uint32_t notify, void* p1) {
    const uint32_t bar = Child(window, SCORE_CHART_CHILD_SCROLL);
    if (!bar)
        return;
    // Held in 64 bits so that a step near either end of the 32-bit range cannot overflow before
    // the clamp.
    int64_t pos = ScrollPos(bar);
    switch (notify) {
    case CTL_SCROLL_NOTIFY_LINE_INC:
        pos += LINE;
        break;
    case CTL_SCROLL_NOTIFY_LINE_DEC:
        pos -= LINE;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_INC:
        pos += PAGE;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_DEC:
        pos -= PAGE;
        break;
    case CTL_SCROLL_NOTIFY_POSITION:
        pos = int32_t(reinterpret_cast<intptr_t>(p1));
        break;
    // Other notifications leave both the bar and the chart alone.
    default:
        return;
    }
    SetScrollPos(bar, int32_t(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX)));
    // The bar clamps the position to its range.
    const int32_t now = ScrollPos(bar);
    ScrollChart(window, now > 0 ? uint32_t(now) : 0);
}

void Create(uint32_t window) {
    const uint32_t list = FrameCreate(window, 0, SCORE_CHART_CHILD_COLUMNS, UiCtlDropListProc,
                                      nullptr, u"ScoreDroplist");
    int32_t selected = 0;
    if (list) {
        for (uint32_t row = 0; row < std::size(s_columnRows); ++row) {
            CtlDropListAddItem(list, TextEncodeId(s_columnRows[row].textId),
                               s_columnRows[row].column);
            // Turns the remembered column back into a row: column 1 selects row 2. Row 0 stands if
            // none matches.
            if (s_columnRows[row].column == s_lastScoreType)
                selected = int32_t(row);
        }
    }
    // The chart starts on the remembered column through its create parameter, without waiting for
    // a selection.
    FrameCreate(window, 0, SCORE_CHART_CHILD_HISTORY, ScoreHistoryProc,
                reinterpret_cast<void*>(uintptr_t(s_lastScoreType)), u"History");
    if (const uint32_t bar = FrameCreate(window, SCROLL_STYLES, SCORE_CHART_CHILD_SCROLL,
                                         UiCtlScrollProc, nullptr, u"Scrollbar")) {
        SetScrollRange(bar, 0);
        SetScrollPos(bar, 0);
    }
    // Comes after the chart is created, so a selection notification handled from here on can find
    // it.
    if (list)
        CtlDropListSetSelection(list, selected);
    FrameApplyForm(window, u"ScoreChart");
}

} // namespace scorechart

uint32_t ScoreChartLastColumn() {
    return scorechart::s_lastScoreType;
}

void ScoreChartResetLastColumn() {
    scorechart::s_lastScoreType = scorechart::FIRST_COLUMN;
}

int ScoreChartProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Children are made first, then the create message goes on to the base proc.
        scorechart::Create(window);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (!n)
            break;
        if (n->code == SCORE_CHART_CHILD_COLUMNS && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
            scorechart::OnColumnChosen(window, CtlDropListSelectionOf(n->param1));
        else if (n->code == SCORE_CHART_CHILD_SCROLL)
            scorechart::OnScroll(window, n->notifyId, n->param1);
        else if (n->code == SCORE_CHART_CHILD_HISTORY && n->notifyId == SCORE_HISTORY_NOTIFY_EXTENT)
            scorechart::FollowLiveEnd(window, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
        // Child notifications end here, recognised or not; one without a payload goes to the base
        // proc instead.
        return 0;
    }
    case SCORE_CHART_MSG_ENABLE:
        if (p1)
            if (const uint32_t chart = scorechart::Child(window, SCORE_CHART_CHILD_HISTORY)) {
                // Two words are copied out, so the chart is handed a local array and not the
                // sender's memory.
                uint32_t words[2] = {static_cast<const uint32_t*>(p1)[0],
                                     static_cast<const uint32_t*>(p1)[1]};
                FrameSendMsg(chart, SCORE_HISTORY_MSG_ENABLE, words, nullptr);
            }
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
