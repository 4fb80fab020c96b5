/*
 * Implements a tabbed page control in which each page is a pair of child frames: the page under a
 * code of zero or more, and its tab button under the bitwise complement of that code. Messages
 * reach the Proc, which keeps one small record per frame and hands the work to helpers that find
 * children by code. Adding a page creates both frames and selects the first one; a tab click or a
 * select message swaps the visible page. Sizes come from a metrics message sent to the control
 * itself. Creating, selecting and laying out can run code that destroys the control, so callers
 * check the frame again afterwards.
 */
#include "controls/ctlpage.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "controls/ctlbutton.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "event/frame/frameapi.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {
namespace ctlpage {

constexpr uint32_t PAGE_STYLES = 0x200;
constexpr uint32_t TAB_STYLES = 0x10100;
// Stands for no cap at all: the smaller of a width and infinity is the width.
constexpr float UNBOUNDED = std::numeric_limits<float>::infinity();

// The state of one control. The current code is -1 until a page is selected, which cannot clash
// with a page because page codes are zero or more.
struct Page {
    uint32_t frameId = 0;
    int32_t current = -1;
};

// The sign tells the two kinds of child apart. Page 3 has its tab at ~3, which is -4, and page 0
// has it at -1, so even code 0 has a distinct partner.
bool IsBtnCode(int32_t code) {
    return code < 0;
}

int32_t CodeOf(uint32_t childId) {
    return int32_t(FrameGetCode(childId));
}

uint32_t Child(uint32_t frameId, int32_t code) {
    return FrameGetChild(frameId, uint32_t(code));
}

uint32_t FirstChild(uint32_t frameId) {
    return FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0);
}
uint32_t NextChild(uint32_t frameId, uint32_t child) {
    return FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, child);
}

// True when the style is set and there are fewer than two tabs. It counts tabs that exist, not
// tabs that are shown, and stops at the second because more would not change the answer.
bool TabsHidden(uint32_t frameId) {
    if (!FrameTestStyles(frameId, CTL_PAGE_STYLE_HIDE_SINGLE_TAB))
        return false;
    unsigned tabs = 0;
    for (uint32_t c = FirstChild(frameId); c && tabs < 2; c = NextChild(frameId, c))
        tabs += IsBtnCode(CodeOf(c));
    return tabs < 2;
}

// Asks the frame by message instead of using constants, so another class on the frame can answer
// with its own sizes and classes. The record starts zeroed, and whether the tabs are hidden goes
// along as the first parameter.
CtlPageMetrics Metrics(uint32_t frameId, bool hidden) {
    CtlPageMetrics m{.pageClass = nullptr,
                     .tabClass = nullptr,
                     .leftInset = 0,
                     .tabGap = 0,
                     .pageGap = 0,
                     .tabHeight = 0,
                     .minTabWidth = 0};
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_METRICS, reinterpret_cast<void*>(uintptr_t(hidden)), &m);
    return m;
}

// Moves the selection to a page that must already exist; an unknown code is logged and changes
// nothing. Selecting the current page again does nothing and sends no notification.
void Select(Page* p, int32_t code, bool notify) {
    const uint32_t frameId = p->frameId;
    if (code == p->current)
        return;
    const uint32_t page = Child(frameId, code);
    if (!page) {
        LogMsg(LOG_ERROR, "Page control: no page %d to select", int(code));
        return;
    }
    // Skipped for the very first selection. The old page and tab are looked up afresh and may be
    // missing.
    if (p->current >= 0) {
        if (const uint32_t old = Child(frameId, p->current))
            FrameShow(old, false);
        if (const uint32_t tab = Child(frameId, ~p->current)) {
            FrameSendMsg(tab, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
            // Unselected tabs go to layer -1 and the selected one to layer 1, the same layer that
            // AddPage gives a new tab.
            FrameSetLayer(tab, -1);
        }
    }
    FrameShow(page, true);
    if (const uint32_t tab = Child(frameId, ~code)) {
        FrameSendMsg(tab, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
        FrameSetLayer(tab, 1);
    }
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
    if (FrameTestStyles(frameId,
                        CTL_PAGE_STYLE_FIT_CURRENT_HEIGHT | CTL_PAGE_STYLE_FIT_CURRENT_WIDTH))
        FrameUpdateSize(frameId);
    // Stored before activating and notifying, so a handler that asks for the current page gets the
    // new one. Nothing after this line reads the record, which matters if a handler destroys the
    // control.
    p->current = code;
    FrameActivate(page);
    if (notify)
        FrameNotifyParent(frameId, CTL_PAGE_NOTIFY_SELECTED,
                          reinterpret_cast<void*>(intptr_t(code)), nullptr);
}

// Creates the hidden page, then its tab, then gives both the classes from the metrics. The first
// page is selected silently; later ones stay hidden until chosen.
void AddPage(Page* p, const CtlPageItem& item, uint32_t* outFrame) {
    ASSERTMSG(!IsBtnCode(item.code), "!IsBtnCode(item.code)");
    const uint32_t frameId = p->frameId;
    // Read before anything is created, since the new page would itself count as a child.
    const bool hadChild = FirstChild(frameId) != 0;
    const bool hideSingle = FrameTestStyles(frameId, CTL_PAGE_STYLE_HIDE_SINGLE_TAB) != 0;
    const uint32_t page = FrameCreate(frameId, item.styles | PAGE_STYLES, uint32_t(item.code),
                                      item.proc, item.param, nullptr);
    // Creating a child runs its own procedure, which may destroy this control. In that case
    // neither the record nor the frame may be touched again.
    if (!page || !FrameIsValid(frameId))
        return;
    FrameShow(page, false);
    // Handed out before the tab is made, so the caller has the page even when creating the tab
    // fails.
    if (outFrame)
        *outFrame = page;
    const uint32_t tab = FrameCreate(frameId, TAB_STYLES, uint32_t(~item.code), CtlBtnProc,
                                     const_cast<char16_t*>(item.caption), nullptr);
    if (!tab || !FrameIsValid(frameId))
        return;
    FrameSetLayer(tab, -1);
    // Taken after the tab exists so that it is counted. With the hide style, the first page gets
    // the metrics for hidden tabs and the second those for visible ones.
    const CtlPageMetrics m = Metrics(frameId, TabsHidden(frameId));
    // The index that FrameAddClass returns is kept as user data, so the class can be replaced in
    // place later.
    FrameSetUserData(tab, FrameAddClass(tab, m.tabClass, 0));
    FrameSetUserData(page, FrameAddClass(page, m.pageClass, 0));
    if (!hadChild) {
        Select(p, item.code, false);
        if (hideSingle)
            FrameShow(tab, false);
    } else if (hideSingle) {
        // The older pages and tabs come first and take the classes of visible tabs.
        for (uint32_t c = FirstChild(frameId); c && c != page && c != tab;
             c = NextChild(frameId, c)) {
            // This runs for each page after the first, not just the second. Setting the same class
            // and showing a shown tab again changes nothing that matters.
            const unsigned index = unsigned(FrameGetUserData(c));
            if (IsBtnCode(CodeOf(c))) {
                FrameSetClass(c, index, m.tabClass, 0);
                FrameShow(c, true);
            } else {
                FrameSetClass(c, index, m.pageClass, 0);
            }
        }
    }
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

// Places the tabs along the top edge and gives every page the same rectangle below them, shown or
// not. Heights count up from the bottom: with a client height of 200 and the default metrics, the
// first row sits at 180 and the page is 180 high; a second wrapped row sits at 160 and leaves 160.
void Layout(const Page& p, Coord2f size) {
    const uint32_t frameId = p.frameId;
    const bool hidden = TabsHidden(frameId);
    const CtlPageMetrics m = Metrics(frameId, hidden);
    const bool wrap = FrameTestStyles(frameId, CTL_PAGE_STYLE_WRAP_TABS) != 0;
    float pageHeight = size.y;
    if (!hidden) {
        CArray<uint32_t> tabs(16);
        CArray<float> natural(16);
        for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
            if (IsBtnCode(CodeOf(c)) && FrameIsShown(c)) {
                tabs.Add(c);
                natural.Add(FrameMeasure(c, Coord2f{0, 0}).x);
            }
        }
        // Wrapping tabs keep their natural width and move to a new row instead. Otherwise the
        // widest ones are cut down to share the single row.
        const float cap = wrap ? UNBOUNDED
                               : CtlPageTabCap(natural.Ptr(), natural.Count(),
                                               MathMax(0.0f, size.x - m.leftInset), m.tabGap);
        float x = m.leftInset, y = size.y - m.tabHeight;
        for (unsigned i = 0; i < tabs.Count(); ++i) {
            // The minimum is applied last, so it wins over the cap when the two disagree.
            const float w = MathMax(MathMin(natural[i], cap), m.minTabWidth);
            // The gap after the tab counts towards the limit as well, so a tab must leave room for
            // it to stay on the row.
            if (wrap && x + w + m.tabGap > size.x) {
                x = m.leftInset;
                y -= m.tabHeight;
            }
            FrameSetRect(tabs[i], Coord2f{x, y}, Coord2f{w, m.tabHeight});
            x += w + m.tabGap;
        }
        pageHeight = MathMax(0.0f, y - m.pageGap);
    }
    for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
        if (IsBtnCode(CodeOf(c)))
            continue;
        FrameSetRect(c, Coord2f{0, 0}, Coord2f{size.x, pageHeight});
        // The tabs have just moved, and Measure works out the number of wrapped rows from their
        // rectangles, so the wanted size may have changed.
        if (wrap)
            FrameUpdateSize(frameId);
        if (!FrameIsValid(frameId))
            return;
    }
}

// Reports the size of the largest page, or of the current one in each direction whose fit style is
// set, plus room for the tab rows. With a fit style and nothing selected, that direction starts
// from zero.
void Measure(const Page& p, const FrameMsgMeasure& msg) {
    const uint32_t frameId = p.frameId;
    const bool hidden = TabsHidden(frameId);
    const CtlPageMetrics m = Metrics(frameId, hidden);
    const bool wrap = FrameTestStyles(frameId, CTL_PAGE_STYLE_WRAP_TABS) != 0;
    Coord2f largest{0, 0}, current{0, 0};
    int32_t lowest = 999999, highest = 0, tallest = 0;
    for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
        const int32_t code = CodeOf(c);
        if (!IsBtnCode(code)) {
            const Coord2f s = FrameMeasure(c, Coord2f{msg.w, msg.h});
            largest.x = MathMax(largest.x, s.x);
            largest.y = MathMax(largest.y, s.y);
            if (code == p.current)
                current = s;
        } else if (wrap && FrameIsShown(c)) {
            // Rows are read from where the last layout put the tabs, so the result follows that
            // layout.
            Coord2f pos{0, 0}, dims{0, 0};
            FrameGetRect(c, &pos, &dims, nullptr, nullptr);
            lowest = std::min(lowest, int32_t(pos.y));
            highest = std::max(highest, int32_t(pos.y));
            tallest = std::max(tallest, int32_t(dims.y));
        }
    }
    Coord2f out = largest;
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_CURRENT_HEIGHT))
        out.y = current.y;
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_CURRENT_WIDTH))
        out.x = current.x;
    // The first test keeps the division from dividing by zero; the second makes sure there is more
    // than one row.
    if (wrap && tallest > 0 && highest > lowest) {
        // Counts the rows beyond the first. Tabs at 180 and 160 with a height of 20 give (180 -
        // 160) / 20 = 1 extra row, and the first row is added below, making 40 in all.
        const uint32_t extra = uint32_t(highest - lowest) / uint32_t(tallest);
        out.y += float(extra) * m.tabHeight;
    }
    if (!hidden)
        out.y += m.tabHeight;
    *msg.result = out;
}

// Passes a page's notification on to the parent, wrapped with the page's code so the parent can
// tell which page spoke. The record lives on the stack, so the parent must read it during the
// call. A tab click selects its page and does notify; other tab notifications are not passed on
// here.
void OnNotify(Page* p, const FrameNotify& n) {
    const int32_t code = int32_t(n.code);
    if (!IsBtnCode(code)) {
        CtlPageNotify record{code, n.notifyId, n.param1};
        FrameNotifyParent(p->frameId, CTL_PAGE_NOTIFY_PAGE, &record, nullptr);
    } else if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
        Select(p, ~code, true);
    }
}

uint32_t& OutWord(void* p2, const char* what) {
    ASSERTMSG(p2, what);
    return *static_cast<uint32_t*>(p2);
}

// Handles messages in two steps: the first switch needs no record because it makes or frees it,
// the second runs only with one. Most cases end in the base procedure; those that may have lost
// the frame return first.
int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!obj");
        // Built in place in memory from MemAlloc, which is why destroying it calls the destructor
        // by hand and then MemFree.
        auto* p = new (MemAlloc(sizeof(Page), MEM_FLAG_ZERO, MEM_HERE)) Page{};
        p->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(p);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        auto* p = CtlInstance<Page>(hdr);
        ASSERTMSG(p, "obj");
        p->~Page();
        MemFree(p);
        *hdr->param = 0;
        return 0;
    }
    default:
        break;
    }
    auto* p = CtlInstance<Page>(hdr);
    // Messages that arrive before creation or after destruction find no record and go straight to
    // the base class.
    if (!p)
        return FrameCallBaseProc(hdr, p1, p2);
    const uint32_t frameId = hdr->frameId;
    // Several messages carry a page or tab code in the pointer itself, so it is converted back
    // here once, sign included.
    const int32_t word = int32_t(reinterpret_cast<intptr_t>(p1));
    switch (hdr->msgId) {
    case CTL_PAGE_MSG_ADD_PAGE:
        ASSERTMSG(p1, "item");
        AddPage(p, *static_cast<const CtlPageItem*>(p1), static_cast<uint32_t*>(p2));
        // If the control is gone, its record has been freed too, so even the base procedure must
        // not be called.
        if (!FrameIsValid(frameId))
            return 1;
        break;
    case CTL_PAGE_MSG_DISABLE_PAGE:
    case CTL_PAGE_MSG_ENABLE_PAGE:
        // The tab alone carries the enabled state, and the query below reads it from there. A code
        // without a tab is ignored here but asserts in the query.
        if (const uint32_t tab = Child(frameId, ~word))
            FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE_PAGE);
        break;
    case CTL_PAGE_MSG_GET_CURRENT:
        ASSERTMSG(p2, "code");
        *static_cast<int32_t*>(p2) = p->current;
        break;
    case CTL_PAGE_MSG_GET_PAGE_FRAME:
        ASSERTMSG(!IsBtnCode(word), "!IsBtnCode(pageCode)");
        OutWord(p2, "itemFrame") = Child(frameId, word);
        break;
    // Plain arithmetic on the code, -4 giving 3; it does not check that such a page exists.
    case CTL_PAGE_MSG_GET_PAGE_CODE:
        ASSERTMSG(IsBtnCode(word), "IsBtnCode(btnCode)");
        ASSERTMSG(p2, "pageCode");
        *static_cast<int32_t*>(p2) = ~word;
        break;
    case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
        ASSERTMSG(!IsBtnCode(word), "!IsBtnCode(pageCode)");
        ASSERTMSG(p2, "isEnabled");
        const uint32_t tab = Child(frameId, ~word);
        ASSERTMSG(tab, "btnFrame");
        *static_cast<uint32_t*>(p2) = FrameIsEnabled(tab);
        break;
    }
    case CTL_PAGE_MSG_SELECT:
        ASSERTMSG(!IsBtnCode(word), "!IsBtnCode(code)");
        Select(p, word, false);
        if (!FrameIsValid(frameId))
            return 1;
        break;
    // The default answer, the same whether or not the tabs are hidden. It returns at once, so the
    // base class does not see the message.
    case CTL_PAGE_MSG_GET_METRICS: {
        ASSERTMSG(p2, "metrics");
        auto& m = *static_cast<CtlPageMetrics*>(p2);
        m = CtlPageMetrics{.pageClass = nullptr,
                           .tabClass = nullptr,
                           .leftInset = 0,
                           .tabGap = 1,
                           .pageGap = 0,
                           .tabHeight = 20,
                           .minTabWidth = 0};
        return 1;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(p, *static_cast<const FrameNotify*>(p1));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_RECT_CHANGED:
        Layout(*p, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        Measure(*p, *static_cast<const FrameMsgMeasure*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctlpage
} // namespace

int CtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlpage::Proc(hdr, p1, p2);
}

// Finds the width to which the widest tabs are cut, leaving narrower ones alone. For widths 100,
// 50 and 30, no gap and 120 available, the even share is 40. The cap drops to 100, then to 50,
// where the total is 130; the next smaller width is 30, below the share, so the cap is 40 and the
// tabs take 40, 40 and 30.
float CtlPageTabCap(const float* naturalWidths, unsigned count, float available, float gap) {
    float cap = ctlpage::UNBOUNDED;
    // Each pass lowers the cap to a smaller natural width or to an even share; once it no
    // longer falls (no room at all, say) it is kept, so the loop ends after at most count + 1
    // passes.
    for (unsigned pass = 0; pass <= count + 1; ++pass) {
        float total = 0, below = 0;
        for (unsigned i = 0; i < count; ++i) {
            const float w = MathMin(naturalWidths[i], cap);
            total += w + gap;
            // Remembers the largest width still under the cap, which is the next value the cap can
            // step down to.
            if (w < cap)
                below = MathMax(below, w);
        }
        // Without tabs this returns the first, unbounded cap and keeps the division below from
        // dividing by zero.
        if (!count || total <= available)
            return cap;
        const float share = available / float(count);
        if (share > below)
            return share;
        if (!(below < cap))
            return cap;
        cap = below;
    }
    return cap;
}

// Returns the new page's frame, or 0 when the page could not be created. The item is needed only
// while the message is handled, so it can live on the stack.
uint32_t CtlPageAddPage(uint32_t frameId, const char16_t* caption, uint32_t styles, int32_t code,
                        FrameProc proc, void* param) {
    CtlPageItem item{caption, styles, code, proc, param};
    uint32_t page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD_PAGE, &item, &page);
    return page;
}

// Gives 0 when there is no page with that code. The code itself must not be negative, or the
// handler asserts.
uint32_t CtlPageGetPageFrame(uint32_t frameId, int32_t pageCode) {
    uint32_t page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_FRAME, reinterpret_cast<void*>(intptr_t(pageCode)),
                 &page);
    return page;
}

int32_t CtlPageGetPageCode(uint32_t frameId, int32_t btnCode) {
    int32_t code = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_CODE, reinterpret_cast<void*>(intptr_t(btnCode)),
                 &code);
    return code;
}

// The page must exist, because the handler asserts when it finds no tab for the code.
bool CtlPageIsPageEnabled(uint32_t frameId, int32_t pageCode) {
    uint32_t enabled = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_IS_PAGE_ENABLED, reinterpret_cast<void*>(intptr_t(pageCode)),
                 &enabled);
    return enabled != 0;
}
