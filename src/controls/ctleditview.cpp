/*
 * Lays out and draws the edit's text, and turns layout into caret moves, scrolling and hit tests.
 * Each content build lays out the display text anew, draws it and leaves its results in the
 * CtlEditObj: scrollX for a single line; textRect, the displayed range and the ranges one line or
 * page away for several lines. The wheel, scroll bar and multi-line key handlers choose among
 * those stored ranges and ask for a redraw, so they work with the state of the last build. y grows
 * upwards, so the first line has the largest y. Indices count characters of the display text.
 */
#include "os/osinput.h"
#include "base/rtl/err.h"
#include "base/rtl/str.h"
#include "controls/ctledit_local.h"
#include "controls/ctlime.h"
#include "controls/ctlscroll.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <cmath>

namespace {

// A single line scrolls sideways in whole steps of this size, so typing at the edge doesn't shift
// the text with every character.
constexpr float CTL_EDIT_SCROLL_STEP = 80;
constexpr float CTL_EDIT_FAR = 1e9f; // stands for an unbounded extent in text layout
constexpr uint32_t CTL_EDIT_ROOT = 1;

enum : uint32_t {
    CTL_EDIT_ELEMENT_BACKGROUND = 0,
    CTL_EDIT_ELEMENT_CARET = 1,
    CTL_EDIT_ELEMENT_INDICATOR = 12,
    CTL_EDIT_ELEMENT_SELECTION = 13,
};
enum : unsigned {
    CTL_EDIT_LAYER_RUNS = 4,
    CTL_EDIT_LAYER_BLINK = 7,
    CTL_EDIT_LAYER_SELECTION = 8,
    CTL_EDIT_LAYER_INDICATOR = 9,
};

// A laid-out line: its characters [start, start + count) of the display text and its rect.
struct CtlEditLine {
    // Relative to the text pointer given to CtlEditLines, which need not be the start of the
    // display text.
    uint32_t start, count;
    Rect2f rect;
    uint32_t End() const { return start + count; }
};

float CtlEditWidth(uint32_t frameId, const char16_t* text, uint32_t n) {
    if (!n)
        return 0;
    const float th = FrameGetTextHeight(frameId);
    return CtlTextMeasureText(frameId, text, n, Rect2f{0, 0, CTL_EDIT_FAR, th},
                              FRAME_TEXT_SINGLE_LINE, CTL_TEXT_STYLE_FRAME, 0, nullptr)
        .x;
}

// How many of the n characters fit in a width, on one line.
uint32_t CtlEditFit(uint32_t frameId, const char16_t* text, uint32_t n, float width) {
    if (!n || width <= 0)
        return 0;
    uint32_t chars = 0;
    const FrameTextParams params{FRAME_TEXT_FILL_CHARS, nullptr, &chars, nullptr, nullptr};
    CtlTextMeasureText(frameId, text, n, Rect2f{0, 0, width, CTL_EDIT_FAR}, FRAME_TEXT_SINGLE_LINE,
                       CTL_TEXT_STYLE_FRAME, 0, &params);
    // Capped so that callers can add the result to an index without leaving the measured text.
    return MathMin(chars, n);
}

void CtlEditLines(uint32_t frameId, const char16_t* text, uint32_t n, const Rect2f& rect,
                  CArray<CtlEditLine>* out) {
    out->Clear();
    // Empty text has no lines at all, a case each user of the result has to handle.
    if (!n)
        return;
    CArray<FrameTextLine> lines(32);
    const FrameTextParams params{FRAME_TEXT_FILL_LINES, nullptr, nullptr, &lines, nullptr};
    CtlTextMeasureText(frameId, text, n, rect, 0, CTL_TEXT_STYLE_FRAME, 0, &params);
    for (const FrameTextLine& l : lines)
        out->Add(CtlEditLine{uint32_t(l.text - text), l.advance, Rect2f{l.x0, l.y0, l.x1, l.y1}});
}

Coord2f CtlEditClientSize(uint32_t frameId) {
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(frameId, &pos, &size, nullptr, nullptr);
    const FrameInsets in = FrameGetClientInsets(frameId);
    // A 200 by 24 frame with insets of 4 gives 192 by 16; insets larger than the frame give 0.
    return Coord2f{MathMax(size.x - in.left - in.right, 0.0f),
                   MathMax(size.y - in.bottom - in.top, 0.0f)};
}

bool CtlEditPromptShown(const CtlEditObj& e) {
    return !CtlEditLength(e) && !e.composing && CtlEditHasDecodedPrompt(e);
}

void CtlEditElement(uint32_t frameId, uint32_t element, const Rect2f& rect, unsigned layer) {
    FrameBuildElement(frameId, element, 0, rect, layer, nullptr);
}

// Highlights, composition runs and multi-line selections over the given lines.
void CtlEditRun(uint32_t frameId, const char16_t* text, const CArray<CtlEditLine>& lines,
                uint32_t first, uint32_t term, float scrollX, float shiftY, uint32_t a, uint32_t b,
                uint32_t element, unsigned layer, const Rect2f& offsets) {
    if (first >= term || a >= b)
        return;
    // Skips the line loop when the range lies wholly before or after the displayed lines.
    if (b <= lines[first].start || a >= lines[term - 1].End())
        return;
    for (uint32_t i = first; i < term; ++i) {
        const CtlEditLine& l = lines[i];
        if (b <= l.start || a >= l.End())
            continue;
        // Only the real ends of the range are measured; in between it runs to the line's edge. For
        // characters 3 to 12 over the lines [0, 8) and [8, 20), the first piece starts after 3
        // characters and runs to the right edge, the second starts at the left edge and ends after
        // 4.
        const bool startsHere = a >= l.start, endsHere = b <= l.End();
        const float x0 =
            startsHere ? l.rect.x0 + CtlEditWidth(frameId, text + l.start, a - l.start) : l.rect.x0;
        const float x1 =
            endsHere ? l.rect.x0 + CtlEditWidth(frameId, text + l.start, b - l.start) : l.rect.x1;
        // The vertical offsets widen every piece, the horizontal ones only the true start and end,
        // so a wrapped range shows no gap at a line break.
        Rect2f r{x0 + scrollX, l.rect.y0 + shiftY + offsets.y0, x1 + scrollX,
                 l.rect.y1 + shiftY + offsets.y1};
        if (startsHere)
            r.x0 += offsets.x0;
        if (endsHere)
            r.x1 += offsets.x1;
        CtlEditElement(frameId, element, r, layer);
    }
}

void CtlEditDrawRuns(const CtlEditObj& e, const char16_t* text, uint32_t n,
                     const CArray<CtlEditLine>& lines, uint32_t first, uint32_t term,
                     float scrollX) {
    if (first >= term)
        return;
    // Brings the first drawn line's top to the top of the client area, wherever the layout put it.
    const float shiftY = CtlEditClientSize(e.frameId).y - lines[first].rect.y1;
    // There may be more highlight values than displayed characters; the surplus is ignored.
    const uint32_t count = MathMin(e.highlights.Count(), n);
    // Neighbours with equal values become one element: the values 0, 2, 2, 2, 0 give a single run
    // over [1, 4) drawn as element 4. Zero means no highlight.
    for (uint32_t i = 0; i < count;) {
        const uint32_t v = e.highlights[i];
        uint32_t j = i + 1;
        while (j < count && e.highlights[j] == v)
            ++j;
        if (v)
            CtlEditRun(e.frameId, text, lines, first, term, scrollX, shiftY, i, j, v + 2,
                       CTL_EDIT_LAYER_RUNS, Rect2f{0, -1, 0, 1});
        i = j;
    }
    // Each run is drawn one unit narrower at both ends, which keeps neighbouring runs apart.
    for (const CtlEditCompositionRun& run : e.runs)
        CtlEditRun(e.frameId, text, lines, first, term, scrollX, shiftY, run.start,
                   MathMin(run.end, n), run.attribute + 5, CTL_EDIT_LAYER_RUNS,
                   Rect2f{1, -1, -1, 1});
}

void CtlEditIndicator(CtlEditObj* e, const FrameUpdateContentParams& p, float th, bool multi) {
    if (!e->imeLanguage)
        return;
    // The square is as high as the text but never below 16 scaled units.
    const float c = MathMax(16 * FrameGetScale(), th);
    const Rect2f& client = p.clientRect;
    const Rect2f& frame = p.outerRect;
    if (multi) {
        CtlEditElement(e->frameId, CTL_EDIT_ELEMENT_INDICATOR,
                       Rect2f{client.x0, frame.y1 - c, client.x0 + c, frame.y1},
                       CTL_EDIT_LAYER_INDICATOR);
    } else {
        const float m = (frame.y1 - frame.y0) / 2;
        CtlEditElement(e->frameId, CTL_EDIT_ELEMENT_INDICATOR,
                       Rect2f{client.x0 + 1, m - c / 2, client.x0 + 1 + c, m + c / 2},
                       CTL_EDIT_LAYER_INDICATOR);
    }
}

// Measures the positions that matter, picks a scroll offset that keeps them in view, then draws
// the text, selection, caret, IME parts and runs with that one offset.
void CtlEditBuildSingle(CtlEditObj* e, const FrameUpdateContentParams& p) {
    const uint32_t frameId = e->frameId;
    CArray<char16_t> disp(64);
    CtlEditDisplayText(*e, &disp);
    const uint32_t n = disp.Count() - 1;
    const CtlEditFocusIndices fi = CtlEditGetFocusIndices(*e, n);
    const float w = p.size.x, h = p.size.y;
    const float th = FrameGetTextHeight(frameId);
    // Space kept free on the left for the IME indicator, 0 without an IME language.
    const float iw = e->imeLanguage ? 1.2f * th : 0;
    const char16_t* t = disp.Ptr();
    const float tw = CtlEditWidth(frameId, t, n);
    const float xp = CtlEditWidth(frameId, t, MathMin(fi.primary, n));
    const float xs = CtlEditWidth(frameId, t, MathMin(fi.secondary, n));
    const float xc = CtlEditWidth(frameId, t, MathMin(fi.cursorIndex, n));
    const float xsel = CtlEditWidth(frameId, t, MathMin(fi.selectionIndex, n));
    float sx = e->scrollX;
    // Text that fits is not scrolled and starts right after the indicator space.
    if (tw < w - iw) {
        sx = iw;
    } else {
        // Scrolls by the fewest whole steps that bring the position inside: with a width of 200,
        // an offset of 0 and a position of 250 it is 50 over, so one step gives -80 and the
        // position shows at 170.
        if (sx + xs - w > 0)
            sx -= std::ceil((sx + xs - w) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        else if (iw - (sx + xs) > 0)
            sx += std::floor((iw - (sx + xs)) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        // The primary index is handled after the secondary one, so it wins when both can't be in
        // view.
        if (sx + xp - w > 0)
            sx -= std::ceil((sx + xp - w) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        else if (iw - (sx + xp) > 0)
            sx += std::ceil((iw - (sx + xp)) / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        // Stops the text's end from being pulled inside the right edge: 260 of text in a width of
        // 200 scrolls to -60 at most. The second limit keeps the start from moving right of the
        // indicator space.
        sx = MathMax(sx, w - tw);
        if (sx >= iw)
            sx = iw;
    }
    // Kept as the starting point of the next build and for CtlEditHitTest, which has to undo the
    // same offset.
    e->scrollX = sx;
    FrameSendMsgText(frameId, CTL_EDIT_MSG_DRAW_TEXT, t, CTL_TEXT_LENGTH_ALL, Rect2f{sx, 0, w, h},
                     FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER, 0, 0, nullptr, 0);
    if (fi.cursorIndex != fi.selectionIndex) {
        // Cut to the text area, since either end may be scrolled out: with an offset of -80 and a
        // width of 200, ends at 20 and 250 give 0 to 170.
        const Rect2f r{MathMax(sx + MathMin(xc, xsel), 0.0f), 0, MathMin(sx + MathMax(xc, xsel), w),
                       h};
        CtlEditElement(frameId, CTL_EDIT_ELEMENT_SELECTION, r,
                       fi.blinkSelection ? CTL_EDIT_LAYER_BLINK : CTL_EDIT_LAYER_SELECTION);
    }
    if (fi.showCaret) {
        const float s = FrameGetScale();
        // It steps inside only where it would leave the frame, not the text area.
        Rect2f r{sx + xc - s, 0, sx + xc + s, h};
        if (r.x0 < p.outerRect.x0) {
            r.x0 += s;
            r.x1 += s;
        } else if (r.x1 > p.outerRect.x1) {
            r.x0 -= s;
            r.x1 -= s;
        }
        CtlEditElement(frameId, CTL_EDIT_ELEMENT_CARET, r, CTL_EDIT_LAYER_BLINK);
    }
    if (e->imeLanguage) {
        CtlEditIndicator(e, p, th, false);
        // Set before the call below, which places the IME windows from it.
        e->compPoint = Coord2f{sx + xc, 0};
        CtlEditPlaceImeWindows(e);
    }
    CArray<CtlEditLine> lines(1);
    // The whole text as one line, so highlights and composition runs share the multi-line drawing
    // code.
    lines.Add(CtlEditLine{0, n, Rect2f{0, 0, tw, h}});
    CtlEditDrawRuns(*e, t, n, lines, 0, 1, sx);
}

// The line of the text that holds a character index: start <= index < end; count when none.
uint32_t CtlEditLineOf(const CArray<CtlEditLine>& lines, uint32_t index) {
    for (uint32_t i = 0; i < lines.Count(); ++i)
        if (lines[i].start <= index && index < lines[i].End())
            return i;
    return lines.Count();
}

void CtlEditScrollSet(uint32_t bar, uint32_t msg, uintptr_t value) {
    FrameSendMsg(bar, msg, reinterpret_cast<void*>(value), nullptr);
}

// Lays out the entire text, settles the first displayed line f and the end term, then stores the
// ranges the scroll and key handlers will use before it draws. Those ranges are worked out here
// because only a build has all the lines at hand.
void CtlEditBuildMulti(CtlEditObj* e, const FrameUpdateContentParams& p) {
    const uint32_t frameId = e->frameId;
    CArray<char16_t> disp(64);
    CtlEditDisplayText(*e, &disp);
    const char16_t* t = disp.Ptr();
    // C includes the terminator and n doesn't. C serves as the end of the last range, so the caret
    // index n behind the last character still lies inside it.
    const uint32_t C = disp.Count(), n = C - 1;
    const CtlEditFocusIndices fi = CtlEditGetFocusIndices(*e, n);
    const float w = p.size.x, h = p.size.y;
    const float th = FrameGetTextHeight(frameId);
    const float iw = e->imeLanguage ? 1.2f * th : 0;
    const uint32_t bar = FrameGetChild(frameId, CTL_EDIT_CHILD_SCROLL);
    // CtlEditCreated makes the bar for every multi-line edit, even when the style hides it.
    ASSERTMSG(bar, "scrollFrameId");
    Rect2f tr{MathMin(iw, w), 0, w, h};
    if (FrameIsShown(bar)) {
        tr.x1 = MathMax(w - FrameMeasure(bar, Coord2f{w, h}).x, tr.x0);
        // Leaves a quarter of the text height between text and bar: a width of 200 with a bar of
        // 16 and text of height 16 ends at 180.
        tr.x1 = MathMax(tr.x1 - th / 4, tr.x0);
    }
    e->textRect = tr;
    const float H = tr.y1 - tr.y0;
    CArray<CtlEditLine> lines(32);
    // The area is unbounded downwards from 0, so lines that are out of view are laid out too. The
    // y values are negative and only their differences are used.
    CtlEditLines(frameId, t, n, Rect2f{tr.x0, -CTL_EDIT_FAR, tr.x1, 0}, &lines);
    const uint32_t N = lines.Count();
    const auto top = [&](uint32_t i) { return lines[i].rect.y1; };
    const auto bottom = [&](uint32_t i) { return lines[i].rect.y0; };
    // Defined for i == N as well, so term can be passed without a check.
    const auto start = [&](uint32_t i) { return i < N ? lines[i].start : C; };
    const float T = N ? top(0) - bottom(N - 1) : 0;
    uint32_t f = 0, term = N;
    // Everything fits. All ranges become the same one, and the scroll handlers take a range equal
    // to the displayed one as nothing to do.
    if (T <= H) {
        CtlEditScrollSet(bar, CTL_SCROLL_MSG_SET_SIZE, N);
        CtlScrollRange range{0, int32_t(MathMax(N, 1u) - 1)};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        e->displayed = e->lineUp = e->lineDown = e->pageUp = e->pageDown = e->caretRange =
            CtlEditRange{0, C};
    } else {
        uint32_t k = N - 1;
        while (k > 0 && top(k - 1) - top(N - 1) < H)
            --k;
        const uint32_t F = MathMin(k + 1, N - 1);
        const uint32_t sLast = k == N - 1 ? C : start(k + 1);
        CtlEditScrollSet(bar, CTL_SCROLL_MSG_SET_SIZE, 1);
        CtlScrollRange range{0, int32_t(F)};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        uint32_t s = 0;
        // A line asked for by the scroll bar is used once; otherwise the line holding the old
        // first character stays first, even if wrapping has changed.
        if (e->wantedLine >= 0) {
            f = MathMin(uint32_t(e->wantedLine), N);
            e->wantedLine = -1;
        } else {
            f = CtlEditLineOf(lines, e->displayed.min);
        }
        // Snaps to the start of the line, so displayed.min may point at a character inside it.
        s = MathMin(start(f), C);
        // Don't scroll past the last page, for instance after text was deleted and the old
        // position is no longer in any line.
        if (sLast < s) {
            s = sLast;
            f = F;
        }
        e->displayed.min = s;
        CtlEditScrollSet(bar, CTL_SCROLL_MSG_SET_POS, f);
        term = f;
        while (term < N && top(f) - bottom(term) <= H)
            ++term;
        // An edit lower than one line still shows (clipped) the line it starts with.
        if (term == f && f < N)
            ++term;
        ASSERTMSG(term > f || f == N, "displayedLinesTerm");
        e->displayed.max = start(term);
        // At the first line lineUp, and at the last lineDown, equal the displayed range, which
        // tells the handlers that there is no further step.
        e->lineUp = f == 0 ? e->displayed : CtlEditRange{start(f - 1) + 1, start(term - 1)};
        e->lineDown = term == N ? e->displayed : CtlEditRange{start(f + 1) + 1, lines[term].End()};
        if (f == 0 || f == N) {
            e->pageUp = e->displayed;
        } else {
            uint32_t from = s + 1;
            for (uint32_t j = f; j-- > 0 && bottom(j) - bottom(f) <= H;)
                from -= MathMin(lines[j].count, from);
            e->pageUp = CtlEditRange{from, s};
        }
        e->pageDown = term + 1 >= N ? e->displayed
                                    : CtlEditRange{start(term) + lines[term + 1].count + 1,
                                                   lines[term + 1].End()};
        const uint32_t c = CtlEditLineOf(lines, e->cursorIndex);
        if (c < N) {
            // Grows a window around the caret line by one line on both sides while it fits. Lines
            // of 16 in a height of 50 give three lines, in a height of 40 only the caret line. It
            // is displayed when a move ends out of view.
            uint32_t k2 = 1;
            CtlEditRange r{start(c), lines[c].End()};
            while (c >= k2 && c + k2 < N && top(c - k2) - bottom(c + k2) <= H) {
                r = CtlEditRange{start(c - k2), lines[c + k2].End()};
                ++k2;
            }
            e->caretRange = r;
        }
    }
    ASSERTMSG(e->displayed.min <= C, "m_displayedChars.min <= displayText.Count()");
    ASSERTMSG(e->displayed.max <= C, "m_displayedChars.max <= displayText.Count()");
    // The caret line, among the displayed ones.
    uint32_t cl = N;
    for (uint32_t i = f; i < term; ++i)
        if (lines[i].start <= e->cursorIndex && e->cursorIndex < lines[i].End())
            cl = i;
    // A caret behind the last character or scrolled out of view is in no displayed line; the last
    // displayed one stands in for it.
    if (cl == N && term > f)
        cl = term - 1;
    // Without lines these defaults put a caret of one text height at the top left of the text
    // area.
    float caretX = 0, caretBottom = tr.y1 - th, caretTop = tr.y1;
    if (cl < N) {
        const CtlEditLine& L = lines[cl];
        e->caretLine = CtlEditRange{L.start, L.End()};
        // On the first line prevLine equals caretLine, which the KEY_UP case tests for.
        e->prevLine = cl ? CtlEditRange{lines[cl - 1].start, L.start - 1} : e->caretLine;
        e->nextLine = cl + 1 < N ? CtlEditRange{L.End(), lines[cl + 1].End()} : e->caretLine;
        if (e->cursorIndex > L.start)
            caretX = CtlEditWidth(frameId, t + L.start, MathMin(e->cursorIndex, n) - L.start);
        // Measured down from the first displayed line: with lines of 16, a height of 40 and the
        // caret one line below the first, the caret spans 8 to 24.
        caretBottom = tr.y1 - (top(f) - bottom(cl));
        caretTop = tr.y1 - (top(f) - top(cl));
    }
    // displayed.max can be C, so it is cut to n to keep the terminator out of the drawn text.
    const uint32_t mn = e->displayed.min, mx = MathMin(e->displayed.max, n);
    if (mn < mx)
        FrameSendMsgText(frameId, CTL_EDIT_MSG_DRAW_TEXT, t + mn, mx - mn, tr, 0, 0, 0, nullptr, 0);
    if (fi.cursorIndex != fi.selectionIndex) {
        const float shiftY = CtlEditClientSize(frameId).y - (f < N ? top(f) : 0);
        CtlEditRun(frameId, t, lines, f, term, 0, shiftY,
                   MathMin(fi.cursorIndex, fi.selectionIndex),
                   MathMax(fi.cursorIndex, fi.selectionIndex), CTL_EDIT_ELEMENT_SELECTION,
                   fi.blinkSelection ? CTL_EDIT_LAYER_BLINK : CTL_EDIT_LAYER_SELECTION,
                   Rect2f{0, 0, 0, 0});
    }
    if (fi.showCaret && e->displayed.min <= e->cursorIndex && e->cursorIndex <= e->displayed.max)
        CtlEditElement(frameId, CTL_EDIT_ELEMENT_CARET,
                       Rect2f{tr.x0 + caretX - 1, caretBottom, tr.x0 + caretX + 1, caretTop},
                       CTL_EDIT_LAYER_BLINK);
    if (e->imeLanguage) {
        CtlEditIndicator(e, p, th, true);
        // With the caret scrolled out, the IME windows are placed at the bottom of the text area.
        const bool outside = e->cursorIndex < mn || e->cursorIndex > mx;
        e->compPoint = Coord2f{tr.x0 + caretX, outside ? tr.y0 : caretTop - th + tr.y0};
        CtlEditPlaceImeWindows(e);
    }
    CtlEditDrawRuns(*e, t, n, lines, f, term, 0);
    // The column is stored only on request. Up and Down don't ask for it, so passing through a
    // short line doesn't lose the wider column.
    if (e->rememberColumn) {
        e->column = caretX;
        e->rememberColumn = false;
    }
}

bool CtlEditHolds(const CtlEditRange& r, uint32_t index) {
    // Both ends count, so a caret just behind the last displayed character is still in view.
    return r.min <= index && index <= r.max;
}

void CtlEditFollow(CtlEditObj* e, uint32_t modifiers) {
    // Without Shift the selection collapses onto the caret; with Shift its other end stays where
    // it was.
    if (!(modifiers & CTL_EDIT_MOD_SHIFT))
        e->selectionIndex = e->cursorIndex;
    CtlEditRedraw(*e);
    CtlEditImeSelectionUpdate(*e);
}

// Up and Down: the characters of the target line that fit up to the remembered column.
void CtlEditMoveToColumn(CtlEditObj* e, CtlEditRange target, bool up) {
    CArray<char16_t> disp(64);
    CtlEditDisplayText(*e, &disp);
    const uint32_t n = disp.Count() - 1;
    // The ranges date from the last build and the text may have shrunk since: {8, 12} on a text of
    // 5 becomes {5, 5}. Cutting max first keeps min from ending up above it.
    target.max = MathMin(target.max, n);
    target.min = MathMin(target.min, target.max);
    // The line feed that ends a line is no place for the caret to land on.
    if (target.max > target.min && disp[target.max - 1] == u'\n')
        --target.max;
    // A line shorter than the column takes the caret at its end.
    const uint32_t b =
        CtlEditFit(e->frameId, disp.Ptr() + target.min, target.max - target.min, e->column);
    e->cursorIndex = target.min + b;
    if (CtlEditHolds(e->displayed, e->cursorIndex))
        return;
    // Scrolls by one line if that brings the caret into view, else jumps to the window around the
    // caret line of the last build.
    const CtlEditRange& step = up ? e->lineUp : e->lineDown;
    e->displayed = CtlEditHolds(step, e->cursorIndex) ? step : e->caretRange;
}

} // namespace

// Gives the prompt, one asterisk per character, or the text itself. The terminator is included in
// each case, and callers take Count() - 1 as the length. Asterisks keep indices equal to those of
// the real text; the prompt doesn't, so callers treat it separately.
void CtlEditDisplayText(const CtlEditObj& e, CArray<char16_t>* out) {
    out->Clear();
    if (CtlEditPromptShown(e)) {
        const char16_t* prompt = CtlEditDecodedPrompt(e);
        out->AddArray(prompt, StrLen(prompt) + 1);
    } else if (FrameTestStyles(e.frameId, CTL_EDIT_STYLE_PASSWORD)) {
        for (uint32_t i = 0; i < CtlEditLength(e); ++i)
            out->Add(u'*');
        out->Add(0);
    } else {
        out->AddArray(e.text.Ptr(), e.text.Count());
    }
}

// Derives what to keep in view and what to mark as selected, without changing the edit. Outside a
// composition this is the plain cursor and selection.
CtlEditFocusIndices CtlEditGetFocusIndices(const CtlEditObj& e, uint32_t n) {
    CtlEditFocusIndices fi{e.cursorIndex, e.cursorIndex,
                           e.cursorIndex, e.selectionIndex,
                           false,         !e.readOnly && e.cursorIndex == e.selectionIndex};
    if (!e.composing) {
        // A focused edit draws its whole prompt as selected while the view stays at its start,
        // because the real cursor has no place in the prompt.
        if (CtlEditPromptShown(e) && FrameGetFocus() == e.frameId) {
            fi.primary = fi.secondary = 0;
            fi.cursorIndex = n;
            fi.selectionIndex = 0;
        }
        return fi;
    }
    // The two ends are swapped and shown as a blinking selection in place of the caret.
    if (e.reversed) {
        fi.cursorIndex = e.selectionIndex;
        fi.selectionIndex = e.cursorIndex;
        fi.primary = fi.cursorIndex;
        fi.secondary = fi.selectionIndex;
        fi.blinkSelection = true;
        fi.showCaret = false;
        return fi;
    }
    // Spans from the first run with attribute 1 or 3 to the last one, with anything between
    // included. Runs 0-2, 2-4, 4-6 and 6-8 with attributes 0, 1, 2, 3 select 2 to 8. Without such
    // a run the plain cursor stays.
    for (uint32_t i = 0; i < e.runs.Count(); ++i) {
        if (e.runs[i].attribute != 1 && e.runs[i].attribute != 3)
            continue;
        fi.cursorIndex = e.runs[i].start;
        fi.selectionIndex = e.runs[i].end;
        for (uint32_t j = i + 1; j < e.runs.Count(); ++j)
            if (e.runs[j].attribute == 1 || e.runs[j].attribute == 3)
                fi.selectionIndex = e.runs[j].end;
        fi.primary = fi.cursorIndex;
        fi.secondary = fi.selectionIndex;
        break;
    }
    return fi;
}

void CtlEditBuildContent(CtlEditObj* e, const FrameUpdateContentParams& p) {
    if (e->multi)
        CtlEditBuildMulti(e, p);
    else
        CtlEditBuildSingle(e, p);
}

// Fills in the default look: one solid colour per element. A return of 0 means that nothing was
// built.
int CtlEditBuildElement(uint32_t frameId, const FrameMsgBuildElement& add) {
    static const uint32_t COMPOSITION[7] = {0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8,
                                            0x80FA3232, 0x4032C8C8, 0x40C8C832};
    Rect2f rect = add.rect;
    uint32_t color = 0;
    switch (add.element) {
    case CTL_EDIT_ELEMENT_BACKGROUND:
        color = (FrameHasFocus(frameId) && !CtlEditIsReadOnly(frameId)) ? 0xFF555555 : 0xFF464646;
        rect = Rect2f{rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
        break;
    case CTL_EDIT_ELEMENT_CARET:
        color = 0xFFF0F0F0;
        break;
    // A highlight of value 1, as CtlEditDrawRuns adds 2 to the value.
    case 3:
        color = 0x80FA3232;
        break;
    case CTL_EDIT_ELEMENT_SELECTION:
        color = 0x60A096DC;
        break;
    default:
        // The bounds match the seven entries of the table; composition runs arrive here as their
        // attribute plus 5.
        if (add.element >= 5 && add.element <= 11) {
            color = COMPOSITION[add.element - 5];
            break;
        }
        return 0; // left to a class above
    }
    return CtlBuildSolidQuad(frameId, rect, add.layer, color, add.outModel) ? 1 : 0;
}

void CtlEditMeasure(const CtlEditObj& e, const FrameMsgMeasure& m) {
    CArray<char16_t> disp(64);
    CtlEditDisplayText(e, &disp);
    const float th = FrameGetTextHeight(e.frameId);
    // Only the terminator: a square of one text height keeps an empty edit from measuring as
    // nothing.
    if (disp.Count() <= 1) {
        *m.result = Coord2f{th, th};
        return;
    }
    *m.result =
        CtlTextMeasureText(e.frameId, disp.Ptr(), CTL_TEXT_LENGTH_ALL, Rect2f{0, 0, m.w, m.h},
                           FRAME_TEXT_SINGLE_LINE, CTL_TEXT_STYLE_FRAME, 0, nullptr);
}

// Moves the cursor to the character boundary nearest to the point and leaves the selection's other
// end and the redraw to the caller.
int CtlEditHitTest(CtlEditObj* e, Coord2f point) {
    CArray<char16_t> disp(64);
    CtlEditDisplayText(*e, &disp);
    const char16_t* t = disp.Ptr();
    const uint32_t count = disp.Count(), n = count - 1;
    const uint32_t frameId = e->frameId;
    if (!e->multi) {
        // Takes the sideways scroll of the last build out again, to get a position within the
        // text.
        const float x = point.x - e->scrollX;
        uint32_t b = 0;
        if (x <= 0) {
            b = 0;
        } else if (CtlEditClientSize(frameId).x < point.x) {
            b = n;
        } else {
            b = CtlEditFit(frameId, t, n, x);
            ASSERTMSG(b < count, "charCount < displayText.Count()");
            // Rounds to the nearer boundary: between 20 and 30, a point at 26 goes to 30 and one
            // at 24 stays at 20.
            if (b + 1 < count &&
                x - CtlEditWidth(frameId, t, b) > CtlEditWidth(frameId, t, b + 1) - x)
                ++b;
        }
        // The prompt is not text, so a click on it puts the cursor at 0.
        e->cursorIndex = CtlEditPromptShown(*e) ? 0 : b;
        return 1;
    }
    const CtlEditRange& d = e->displayed;
    ASSERTMSG(d.min <= d.max, "m_displayedChars.min <= m_displayedChars.max");
    const uint32_t mn = MathMin(d.min, n), mx = MathMin(d.max, n);
    CArray<CtlEditLine> lines(32);
    // Lays out just the displayed characters in the area of the last build, so line starts count
    // from mn, which is added back below.
    CtlEditLines(frameId, t + mn, mx - mn, e->textRect, &lines);
    for (const CtlEditLine& l : lines) {
        // Lines run from top to bottom, and the first whose lower edge is not above the point is
        // taken. A point over the text therefore picks the first line, and one below the last line
        // leaves the cursor alone.
        if (l.rect.y0 > point.y)
            continue;
        const uint32_t b = CtlEditFit(frameId, t + mn + l.start, l.count, point.x - l.rect.x0);
        uint32_t dIndex = mn + l.start + b;
        const float x = point.x - l.rect.x0;
        // The test against l.count stops the rounding from carrying the cursor into the next line.
        if (dIndex + 1 < count && b < l.count &&
            x - CtlEditWidth(frameId, t + mn + l.start, b) >
                CtlEditWidth(frameId, t + mn + l.start, b + 1) - x)
            ++dIndex;
        e->cursorIndex = CtlEditPromptShown(*e) ? 0 : dIndex;
        // The next build stores the clicked x as the column for Up and Down.
        e->rememberColumn = true;
        return 1;
    }
    return 1;
}

void CtlEditCreated(CtlEditObj* e) {
    const uint32_t frameId = e->frameId;
    // Only a multi-line edit gets a scroll bar. Its class is preset and then offered by message,
    // so a class above can replace it.
    if (e->multi) {
        CtlEditChildClasses classes{
            .candidateProc = CtlImeCandProc,
            .readingProc = CtlImeReadingProc,
            .scrollProc = CtlScrollProc,
        };
        FrameSendMsg(frameId, CTL_EDIT_MSG_GET_CHILD_CLASSES, nullptr, &classes);
        const uint32_t bar =
            FrameCreate(frameId, 0, CTL_EDIT_CHILD_SCROLL, classes.scrollProc, nullptr, nullptr);
        // Hidden rather than left out, because CtlEditBuildMulti insists on the child.
        if (bar && FrameTestStyles(frameId, CTL_EDIT_STYLE_HIDE_SCROLL))
            FrameShow(bar, false);
        if (bar)
            FrameAddAnchor(frameId, CTL_EDIT_CHILD_SCROLL, 0xA00, 0xFFFFFFFFu);
        FrameSetMouseFlags(frameId, FRAME_MOUSE_WHEEL, 0);
    }
    FrameSetScrollOffset(frameId, Coord2f{0, 0});
}

// Drops everything the handlers would read from an earlier layout; the ranges stay empty until the
// next build. A wantedLine of -1 means that no line was asked for.
void CtlEditResetLayout(CtlEditObj* e) {
    e->displayed = e->lineUp = e->lineDown = e->pageUp = e->pageDown = e->caretRange =
        CtlEditRange{0, 0};
    e->caretLine = e->prevLine = e->nextLine = CtlEditRange{0, 0};
    e->wantedLine = -1;
    e->column = 0;
}

void CtlEditMouseWheel(CtlEditObj* e, int32_t delta) {
    const CtlEditRange next = delta < 0 ? e->lineDown : e->lineUp;
    // At the top or bottom the next range is the displayed one, and no redraw is needed.
    if (next == e->displayed)
        return;
    e->displayed = next;
    CtlEditRedraw(*e);
}

void CtlEditChildNotify(CtlEditObj* e, const FrameNotify& n) {
    if (n.code != CTL_EDIT_CHILD_SCROLL)
        return;
    CtlEditRange next = e->displayed;
    switch (n.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_INC:
        next = e->lineDown;
        break;
    case CTL_SCROLL_NOTIFY_LINE_DEC:
        next = e->lineUp;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_INC:
        next = e->pageDown;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_DEC:
        next = e->pageUp;
        break;
    case CTL_SCROLL_NOTIFY_POSITION: {
        const intptr_t line = reinterpret_cast<intptr_t>(n.param1);
        ASSERTMSG(0 <= int32_t(line), "0<=(int)msg.notifyData");
        // Only a build can turn a line number into characters, so the request is stored, and this
        // case returns before the shared code below.
        e->wantedLine = int32_t(line);
        CtlEditRedraw(*e);
        return;
    }
    default:
        return;
    }
    if (next == e->displayed)
        return;
    e->displayed = next;
    CtlEditRedraw(*e);
}

// Returns true when the key was used up. alive is written only in the Enter case, where the edit
// can be destroyed; after false there, e must not be touched.
bool CtlEditMultiKey(CtlEditObj* e, uint32_t key, uint32_t modifiers, bool* alive) {
    const bool ctrl = (modifiers & CTL_EDIT_MOD_CTRL) != 0;
    switch (key) {
    case KEY_ENTER:
    case KEY_PAD_ENTER: {
        // Copied because e can't be read for its id once the edit has gone.
        const uint32_t frameId = e->frameId;
        if (!CtlEditTypeChar(e, u'\n')) {
            *alive = false;
            return true;
        }
        // The parent may destroy the edit in response, so the frame is checked again before the
        // redraw.
        FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
        *alive = FrameIsValid(frameId);
        if (*alive)
            CtlEditRedraw(*e);
        return true;
    }
    case KEY_END:
    case KEY_HOME:
        // Up and Down then aim at the far end of a line or its start, with Ctrl too.
        e->column = key == KEY_END ? e->textRect.x1 - e->textRect.x0 : 0;
        // With Ctrl the column is set, but the move itself is left to the caller.
        if (ctrl)
            return false;
        if (key == KEY_END) {
            uint32_t end = e->caretLine.max;
            // A line that ends in a line feed keeps the caret before it.
            if (end > e->caretLine.min && end <= CtlEditLength(*e) && e->text[end - 1] == u'\n')
                --end;
            e->cursorIndex = MathMin(end, CtlEditLength(*e));
        } else {
            // The caret line is the last layout's; the text may have been cut since.
            e->cursorIndex = MathMin(e->caretLine.min, CtlEditLength(*e));
        }
        CtlEditFollow(e, modifiers);
        return true;
    case KEY_PAGE_DOWN:
        // The caret goes to the start of the new page. The cut is needed because the range can
        // reach past the end of the text.
        e->cursorIndex = MathMin(e->pageDown.min, CtlEditLength(*e));
        e->displayed = e->pageDown;
        CtlEditFollow(e, modifiers);
        return true;
    case KEY_PAGE_UP:
        if (e->cursorIndex) {
            e->cursorIndex = MathMin(e->pageUp.min, CtlEditLength(*e));
            e->displayed = e->pageUp;
            CtlEditFollow(e, modifiers);
        }
        return true;
    case KEY_DOWN:
        CtlEditMoveToColumn(e, e->nextLine, false);
        CtlEditFollow(e, modifiers);
        return true;
    case KEY_UP: {
        // Already at the very start: the caret can't move, but a selection still collapses unless
        // Shift is held.
        if (e->prevLine == e->caretLine && e->cursorIndex == 0) {
            CtlEditFollow(e, modifiers);
            return true;
        }
        // The previous line's range stops before its last character.
        CtlEditMoveToColumn(e, e->prevLine, true);
        CtlEditFollow(e, modifiers);
        return true;
    }
    default:
        return false;
    }
}

// Picks the displayed range after the cursor was moved. A caret still in view only needs its
// column remembered; else one line down is tried, then the window around the caret line.
void CtlEditMultiFollow(CtlEditObj* e) {
    if (CtlEditHolds(e->displayed, e->cursorIndex)) {
        e->rememberColumn = true;
        return;
    }
    e->displayed = CtlEditHolds(e->lineDown, e->cursorIndex) ? e->lineDown : e->caretRange;
}

// Places the reading and candidate children side by side below the composition point, then tells
// the OS where its composition window belongs.
void CtlEditPlaceImeWindows(CtlEditObj* e) {
    const uint32_t frameId = e->frameId;
    const float clientW = CtlEditClientSize(frameId).x;
    float x = e->compPoint.x;
    for (uint32_t code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child)
            continue;
        const Coord2f size = FrameMeasure(child, Coord2f{0, 0});
        // Pushed left to stay inside: with a client width of 192, a child of 40 wanted at 180 goes
        // to 152. If it is wider than the client area it starts at 0.
        x = MathMax(MathMin(x, clientW - size.x), 0.0f);
        FrameSetRect(child, Coord2f{x, e->compPoint.y - size.y}, size);
        x += size.x;
    }
    // The OS has one composition window, so only the focused edit with the IME style may move it.
    if (!CtlEditIsFocusEdit(*e) || !FrameTestStyles(frameId, CTL_EDIT_STYLE_ENABLE_IME))
        return;
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(frameId, &pos, &size, nullptr, nullptr);
    const Coord2f a =
        FrameConvertPoint(frameId, Coord2f{e->compPoint.x, pos.y + size.y}, CTL_EDIT_ROOT);
    const Coord2f b =
        FrameConvertPoint(frameId, Coord2f{pos.x + size.x, e->compPoint.y}, CTL_EDIT_ROOT);
    const float s = FrameGetScale();
    const float r = FrameGetScreenSize().y;
    // The scale is a divisor below.
    if (s <= 0)
        return;
    // Turns y around, as the OS counts from the top of the screen, and removes the scale: with a
    // screen height of 600, a scale of 1 and a.y at 310 the top is 290.
    OsImeSetCompositionWindow(int32_t(a.x / s), int32_t((r - a.y) / s), int32_t(b.x / s),
                              int32_t((r - b.y) / s + 0.5f));
}
