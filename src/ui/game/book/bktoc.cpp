/*
 * Builds the contents page of a book, the entries listed on it, and the left and right pages that
 * show one book page. The procedures at the end catch the set messages, find the control object
 * and call its Set; other messages go on to the class template. OnCreate makes the children once,
 * and Set then fills, shows or hides them from the book context and page info. The layout handlers
 * place what is visible by eating into one margin rectangle, so the order of their calls decides
 * the positions. Clicks travel upwards as notifications, from entry to list to contents page to
 * its parent.
 */
#include "ui/game/book/bktoc.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "controls/ctltextbtn.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkpagectl.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace bktoc {

constexpr uint32_t LINE_STYLES = 0x1100, VIEW_STYLES = 0x20100, BLURB_STYLES = 0x24000;
constexpr uint32_t ENTRY_BUTTON_STYLES = 0x20300, ENTRY_CAPTION_STYLES = 0x300,
                   ENTRY_LEADER_STYLES = 0x80000, ENTRY_STYLES = 0x300;
constexpr uint32_t CAPTION_COLOR = 0xFF054B50, CAPTION_HOVER_COLOR = 0xFF09828B;
constexpr uint32_t ENABLED_MOUSE_FLAGS = 0x11;
constexpr const char16_t* LEADER_DOTS =
    u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";
// RESERVE_BOTTOM keeps the entry list and the body text clear of the bottom strip, where the right
// page puts its number.
constexpr float RESERVE_BOTTOM = 32, ENTRY_GAP = 2, NUMBER_PAD = 4, BUTTON_MIN_WIDTH = 100;
constexpr float EMPTY_TOP = 100, EMPTY_GAP = 20, FILL_GAP = 10;
constexpr Coord2f FRAME_IMAGE = {128, 128}, FRAME_UV = {101.0f / 128, 103.0f / 128};
constexpr uint32_t MODEL_BOOK = 1;

// The map query goes through a table so that BookTocInstall can put another function in its place.
constexpr BookTocProcs s_defaults = {.GetMapKind = MissionCliGetMap};
constinit CUpcall<BookTocProcs> s_procs(&s_defaults);

bool ModelBook() {
    return BookGetContext().bookType == MODEL_BOOK;
}

// A missing child and a hidden one both give 0, so the layouts skip either without leaving room
// for it.
uint32_t Shown(uint32_t parent, uint32_t code) {
    const uint32_t c = FrameGetChild(parent, code);
    return c && FrameIsShown(c) ? c : 0;
}

void SetCoded(uint32_t parent, uint32_t code, const char16_t* coded) {
    if (const uint32_t c = FrameGetChild(parent, code))
        CtlTextSetCodedText(c, coded);
}

// The rectangle holds edge positions, not widths: it starts as the whole client area, and each
// placed child or gap moves an edge inwards.
Rect2f Margins(Coord2f size) {
    return Rect2f{0, 0, size.x, size.y};
}

// ---- Contents page ----

class CTocPage : public CUiCtl {
  public:
    // Nonzero when the clipped range holds no page; picture and blurb may then take the place of
    // the list.
    uint32_t m_empty = 0;
    // Starts as no side, so no corner is drawn before the first Set.
    uint32_t m_side = BOOK_SIDE_NONE;

    // Picture and blurb start hidden because only Set can tell whether the range is empty. The
    // title's caption here lasts until Set replaces it with the item name.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_TOC_CHILD_TITLE, BookSmallTextProc, nullptr, nullptr))
            CtlTextSetCodedText(t, TextEncodeId(BOOK_TEXT_TOC_CAPTION));
        FrameCreate(f, LINE_STYLES, BOOK_TOC_CHILD_LINE, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_NONE)), nullptr);
        // This description lives on the stack and is gone once OnCreate returns.
        const CtlViewContent list = {0, CtlFrameListProc, nullptr};
        if (const uint32_t view = FrameCreate(f, VIEW_STYLES, BOOK_TOC_CHILD_VIEW, BookTextViewProc,
                                              const_cast<CtlViewContent*>(&list), nullptr)) {
            // The view and the list page inside it both give up the mouse; the buttons and
            // captions of the entries take the clicks.
            FrameSetMouseFlags(view, 0, ~0u);
            if (const uint32_t page = CtlViewGetPage(view))
                FrameSetMouseFlags(page, 0, ~0u);
        }
        FrameCreate(f, FRAME_STYLE_HIDDEN, BOOK_TOC_CHILD_PICTURE, BookPictureProc, nullptr,
                    nullptr);
        FrameCreate(f, BLURB_STYLES | FRAME_STYLE_HIDDEN, BOOK_TOC_CHILD_BLURB, BookTitleTextProc,
                    nullptr, nullptr);
    }
    // Lists the pages from min up to but not including max, clipped to the book. With 6 pages in
    // the book, 4..9 lists pages 4 and 5, while 8..9 becomes 6..6 and counts as empty.
    void Set(const BookTocRange* range) {
        if (!range)
            return;
        const uint32_t f = FrameId();
        uint32_t min = range->min, max = range->max;
        // An inverted range such as 7..3 is logged and turned into the empty 7..7.
        if (min > max) {
            LogMsg(LOG_ERROR, "Book: contents range %u..%u is inverted; none listed", min, max);
            max = min;
        }
        // Never list beyond the book.
        const uint32_t pages = BookGetContext().pageCount;
        max = std::min(max, pages);
        // min is clipped against the already clipped max, which keeps min <= max for the empty
        // test below.
        min = std::min(min, max);
        m_empty = min == max;
        m_side = range->side;
        // The message goes to this very frame, whose base procedure is the page background; that
        // is how the background learns its side.
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_SIDE, BookWord(m_side), nullptr);
        const BookContext& c = BookGetContext();
        // The book's picture appears only in place of a list, and a file id of 0 means there is
        // none.
        const bool picture = m_empty && c.pictureFileId;
        if (picture)
            if (const uint32_t pic = FrameGetChild(f, BOOK_TOC_CHILD_PICTURE)) {
                const BookPicture p = {BOOK_PICTURE_SOURCE_ARCHIVE, c.pictureFileId,
                                       BOOK_PICTURE_SIZE_PAGE, 0};
                FrameSendMsg(pic, BOOK_PICTURE_MSG_SET, const_cast<BookPicture*>(&p), nullptr);
            }
        // relayout gathers whether any child changed visibility. The later calls use |=, which
        // still runs them when it is already true; || would skip them and leave children in their
        // old state.
        bool relayout = BookShowChild(f, BOOK_TOC_CHILD_PICTURE, picture);
        if (const uint32_t view = FrameGetChild(f, BOOK_TOC_CHILD_VIEW)) {
            if (const uint32_t list = CtlViewGetPage(view)) {
                FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
                // Entries are keyed by page number. That key comes back as the code of their
                // notifications, which is how a click finds its page.
                for (uint32_t page = min; page < max; ++page) {
                    uint32_t entry = CtlFrameListGetItemFrameId(list, page);
                    if (!entry)
                        entry = CtlFrameListAddItem(list, ENTRY_STYLES, page, BookTocEntryProc,
                                                    nullptr);
                    if (entry)
                        FrameSendMsg(entry, BOOK_ENTRY_MSG_SET, BookWord(page), nullptr);
                }
            }
            relayout |= BookShowChild(f, BOOK_TOC_CHILD_VIEW, !m_empty);
        }
        // The blurb needs both an empty range and a text; otherwise it is hidden, which also
        // clears away one left from an earlier Set.
        if (m_empty && c.blurbText != BOOK_TEXT_NONE) {
            SetCoded(f, BOOK_TOC_CHILD_BLURB, TextEncodeId(c.blurbText));
            relayout |= BookShowChild(f, BOOK_TOC_CHILD_BLURB, true);
        } else {
            relayout |= BookShowChild(f, BOOK_TOC_CHILD_BLURB, false);
        }
        SetCoded(f, BOOK_TOC_CHILD_TITLE, BookGetItemName());
        if (relayout)
            FrameInvalidateLayout(f);
        // The content is redrawn even when the layout stays, because the corner depends on m_side,
        // which may have changed.
        FrameInvalidateContent(f);
    }
    // Passes an entry's fill or go-to click on to the parent, now with the page number as
    // parameter. Other notifications stop here.
    void OnNotify(const FrameNotify* n) override {
        uint32_t id = 0, page = 0;
        if (BookListEntryNotify(n, BOOK_TOC_CHILD_VIEW, &id, &page))
            FrameNotifyParent(FrameId(), id, BookWord(page), nullptr);
    }
    // Only a contents page on the right gets a corner, unmirrored; left and sideless ones draw
    // none.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p && m_side == BOOK_SIDE_RIGHT)
            BookDrawCorner(FrameId(), false, p->clientRect);
    }
    // Title, line and half a text line come off the top first, so whatever follows starts below
    // them.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        Rect2f r = Margins(m->clientSize);
        BookStackTop(f, BOOK_TOC_CHILD_TITLE, false, &r);
        BookStackTop(f, BOOK_TOC_CHILD_LINE, false, &r);
        FrameMarginsShrink(BookHalfLine(f), FRAME_MARGINS_TOP, &r);
        if (Shown(f, BOOK_TOC_CHILD_VIEW)) {
            // The list works on a copy, so its bottom reserve does not shorten the room for
            // picture and blurb.
            Rect2f list = r;
            FrameMarginsShrink(RESERVE_BOTTOM, FRAME_MARGINS_BOTTOM, &list);
            BookFillRest(f, BOOK_TOC_CHILD_VIEW, list);
        }
        // The picture takes its height off the top before the blurb fills the rest; in the other
        // order the two would overlap.
        if (Shown(f, BOOK_TOC_CHILD_PICTURE)) {
            BookStackTop(f, BOOK_TOC_CHILD_PICTURE, true, &r);
            FrameMarginsShrink(BookHalfLine(f), FRAME_MARGINS_TOP, &r);
        }
        if (Shown(f, BOOK_TOC_CHILD_BLURB))
            BookFillRest(f, BOOK_TOC_CHILD_BLURB, r);
    }
};

// ---- Contents entry ----

class CTocEntry : public CUiCtl {
  public:
    int32_t m_page = -1;

    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // The entry itself gives up the mouse, leaving it to the caption and to an enabled button.
        FrameSetMouseFlags(f, 0, ~0u);
        FrameCreate(f, ENTRY_BUTTON_STYLES, BOOK_ENTRY_CHILD_BUTTON, BookStateButtonProc, nullptr,
                    nullptr);
        if (const uint32_t caption = FrameCreate(f, ENTRY_CAPTION_STYLES, BOOK_ENTRY_CHILD_CAPTION,
                                                 CtlTextBtnProc, nullptr, nullptr)) {
            // The colour messages take addresses, so the values need variables of their own
            // instead of the constants.
            uint32_t color = CAPTION_COLOR, hover = CAPTION_HOVER_COLOR;
            FrameSendMsg(caption, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
            FrameSendMsg(caption, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
        }
        if (const uint32_t leader = FrameCreate(f, ENTRY_LEADER_STYLES, BOOK_ENTRY_CHILD_LEADER,
                                                BookEntryTextProc, nullptr, nullptr))
            CtlTextSetCodedText(leader,
                                TextEncode(BOOK_TEXT_LITERAL, TEXT_PARAM_LITERAL1, LEADER_DOTS, 0));
        FrameCreate(f, 0, BOOK_ENTRY_CHILD_NUMBER, BookEntryTextProc, nullptr, nullptr);
    }
    // Refreshes the entry for a page. It can be called again for the same page, since each part is
    // set or hidden anew from the current page info.
    void Set(int32_t page) {
        m_page = page;
        const uint32_t f = FrameId();
        BookPageInfo info;
        BookGetPageInfo(uint32_t(page), &info);
        // Whether the page is filled, can be filled, and what type the book is decide the button's
        // look; BookEntryButtonFor holds the rules.
        const BookEntryButton look =
            BookEntryButtonFor(info.filled != 0, info.fillItem != 0, ModelBook());
        if (const uint32_t b = FrameGetChild(f, BOOK_ENTRY_CHILD_BUTTON)) {
            FrameSendMsg(b, BOOK_STATE_BTN_MSG_KIND, BookWord(look.kind), nullptr);
            FrameSendMsg(b, BOOK_STATE_BTN_MSG_STATE, BookWord(look.state), nullptr);
            FrameEnable(b, look.enabled);
            // A disabled button lets the mouse through.
            if (look.enabled)
                FrameSetMouseFlags(b, ENABLED_MOUSE_FLAGS, 0);
            else
                FrameSetMouseFlags(b, 0, ~0u);
        }
        SetCoded(f, BOOK_ENTRY_CHILD_NUMBER,
                 TextEncode(BOOK_TEXT_PAGE_NUMBER, TEXT_PARAM_NUM1, uint32_t(page), 0));
        // A book of type MODEL_BOOK shows neither numbers nor dots. For other books the leader is
        // shown only provisionally here: Arrange decides again once it knows the room left.
        BookShowChild(f, BOOK_ENTRY_CHILD_NUMBER, !ModelBook());
        BookShowChild(f, BOOK_ENTRY_CHILD_LEADER, !ModelBook());
        const char16_t* caption = BookGetPageCaption(info);
        if (const uint32_t c = FrameGetChild(f, BOOK_ENTRY_CHILD_CAPTION)) {
            // A null or empty caption hides the control and leaves its old text in place, so
            // nothing may rely on the text of a hidden caption.
            const bool has = caption && *caption;
            if (has)
                FrameSendMsg(c, CTL_TEXTBTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(caption),
                             nullptr);
            FrameShow(c, has);
        }
        // Unconditional, because a new caption or number can change the widths while the
        // visibility stays the same.
        FrameInvalidateLayout(f);
    }
    // No page is passed along: the list wraps the notification, and the entry's own code, which is
    // its page, identifies it to BookListEntryNotify.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == BOOK_ENTRY_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), BOOK_ENTRY_NOTIFY_FILL, nullptr, nullptr);
        else if (n->code == BOOK_ENTRY_CHILD_CAPTION && n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), BOOK_ENTRY_NOTIFY_GO_TO, nullptr, nullptr);
    }
    void OnGetClientInsets(FrameInsets* in) override {
        if (in)
            *in = FrameInsets{0, 4, 0, 4};
    }
    // Places (or only measures) the children; the size they take.
    Coord2f Arrange(Coord2f size, bool place) {
        // Measuring and placing share this one path, so the measured size follows the same order
        // and gaps as the final layout. Button and number take the two ends, then the caption
        // takes its width, and the dots get what remains.
        const uint32_t f = FrameId();
        Rect2f r = Margins(size);
        Coord2f used = {0, 0};
        const float half = BookHalfLine(f), line = 2 * half;
        // Both branches work on r, so the next child sees the space left by the previous one. Only
        // measuring adds to used; when placing, Arrange returns {0, 0}, which OnLayout ignores.
        auto put = [&](uint32_t child, uint32_t flags, FrameMarginsParams* params) {
            if (place)
                FrameLayoutInMargins(child, flags, &r, params);
            else
                FrameMeasureInMargins(child, flags, &r, &used, params);
        };
        // Moves one edge inwards by a fixed amount, and when measuring counts that amount as used
        // too.
        auto gap = [&](float amount, uint32_t edge) {
            if (place)
                FrameMarginsShrink(amount, edge, &r);
            else
                FrameMarginsConsume(amount, edge, &r, &used);
        };
        // There is no visibility test here, so an entry whose button has no image still lays the
        // button out.
        if (const uint32_t b = FrameGetChild(f, BOOK_ENTRY_CHILD_BUTTON))
            put(b, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_WIDTH,
                nullptr);
        gap(ENTRY_GAP, FRAME_MARGINS_LEFT);
        const uint32_t number = Shown(f, BOOK_ENTRY_CHILD_NUMBER);
        if (number) {
            // The number is measured first so that NUMBER_PAD can widen it: a text 14 wide gets
            // 18.
            const Coord2f n = FrameMeasure(number, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
            FrameMarginsParams params = {0x1 | 0x8, Coord2f{n.x + NUMBER_PAD, n.y}, {}, {}};
            // The number is taken off the right edge before the caption is placed, so a long
            // caption cannot claim its room.
            put(number, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_WIDTH,
                &params);
            gap(half, FRAME_MARGINS_RIGHT);
        }
        if (const uint32_t caption = Shown(f, BOOK_ENTRY_CHILD_CAPTION)) {
            // The y value is twice the line height: with a text height of 16, half is 8, line is
            // 16 and 32 is passed.
            FrameMarginsParams params = {0x10, Coord2f{0, 2 * line}, {}, {}};
            put(caption, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_WIDTH,
                &params);
        }
        // Dots need a number to lead to and more than two line heights of free width, so over 32
        // for a text height of 16.
        const bool leader = number && r.x1 - r.x0 > 2 * line;
        if (const uint32_t l = FrameGetChild(f, BOOK_ENTRY_CHILD_LEADER)) {
            // This runs when measuring as well, so a measure pass can also show or hide the
            // leader.
            FrameShow(l, leader);
            if (leader) {
                gap(half, FRAME_MARGINS_LEFT);
                put(l, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CENTER, nullptr);
            }
        }
        return used;
    }
    // The client size is already settled here, so the size Arrange returns is dropped.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    // The offered width and height serve as the starting margins; nothing is written when the
    // caller gives no result pointer.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(Coord2f{m->w, m->h}, false);
    }
};

// ---- Left content page ----

class CLeftPage : public CUiCtl {
  public:
    int32_t m_page = -1;

    // The action buttons and the picture stay hidden until Set knows the page. The side never
    // changes for this class, so the background is told once here.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, 0, BOOK_LEFT_CHILD_TITLE, BookTitleTextProc, nullptr, nullptr);
        FrameCreate(f, LINE_STYLES, BOOK_LEFT_CHILD_LINE, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_NONE)), nullptr);
        FrameCreate(f, FRAME_STYLE_HIDDEN, BOOK_LEFT_CHILD_BOOK_ACTION, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_BOOK_ACTION)), nullptr);
        FrameCreate(f, FRAME_STYLE_HIDDEN, BOOK_LEFT_CHILD_PAGE_ACTION, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_PAGE_ACTION)), nullptr);
        FrameCreate(f, FRAME_STYLE_HIDDEN, BOOK_LEFT_CHILD_PICTURE, BookPictureProc, nullptr,
                    nullptr);
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_SIDE, BookWord(BOOK_SIDE_LEFT), nullptr);
    }
    // Fills the page from the page info and the book context; the layout is renewed only when a
    // child appeared or vanished.
    void Set(int32_t page) {
        m_page = page;
        const uint32_t f = FrameId();
        BookPageInfo info;
        BookGetPageInfo(uint32_t(page), &info);
        SetCoded(f, BOOK_LEFT_CHILD_TITLE, BookGetItemName());
        // A picture needs a filled page, a definition and a nonzero file id. The order matters:
        // pageDef is tested before it is read.
        const bool picture = info.filled && info.pageDef && info.pageDef->fileId;
        if (picture)
            if (const uint32_t pic = FrameGetChild(f, BOOK_LEFT_CHILD_PICTURE)) {
                // The icon flag picks the 64 x 64 size; without it the picture takes the full page
                // size.
                const BookPicture p = BookPagePicture(*info.pageDef,
                                                      info.pageDef->flags & BOOK_PAGE_FLAG_ICON
                                                          ? BOOK_PICTURE_SIZE_ICON
                                                          : BOOK_PICTURE_SIZE_PAGE,
                                                      false);
                FrameSendMsg(pic, BOOK_PICTURE_MSG_SET, const_cast<BookPicture*>(&p), nullptr);
            }
        bool relayout = BookShowChild(f, BOOK_LEFT_CHILD_PICTURE, picture);
        // The sense is inverted: the background gets 1 when there is no picture.
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_NO_PICTURE, BookWord(picture ? 0 : 1), nullptr);
        relayout |= BookShowChild(f, BOOK_LEFT_CHILD_PAGE_ACTION,
                                  info.filled && info.pageDef &&
                                      (info.pageDef->flags & BOOK_PAGE_FLAG_ACTION));
        // The book flag decides whether the button is shown, the kind of map whether it can be
        // pressed. Outside an outpost it stays visible but disabled. The map is asked only during
        // Set, so a change shows at the next one.
        const bool action = BookGetContext().flags & BOOK_FLAG_ACTION_BUTTON;
        relayout |= BookShowChild(f, BOOK_LEFT_CHILD_BOOK_ACTION, action);
        if (const uint32_t b = FrameGetChild(f, BOOK_LEFT_CHILD_BOOK_ACTION))
            FrameEnable(b, action && s_procs.Get().GetMapKind() == MISSION_MAP_OUTPOST);
        if (relayout)
            FrameInvalidateLayout(f);
    }
    // Each button has its own notification, sent without a page; clicks from other children are
    // ignored.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        if (n->code == BOOK_LEFT_CHILD_BOOK_ACTION)
            FrameNotifyParent(FrameId(), BOOK_PAGE_NOTIFY_BOOK_ACTION, nullptr, nullptr);
        else if (n->code == BOOK_LEFT_CHILD_PAGE_ACTION)
            FrameNotifyParent(FrameId(), BOOK_PAGE_NOTIFY_PAGE_ACTION, nullptr, nullptr);
    }
    // The left page draws its corner regardless of the page number, mirrored to suit its side.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p)
            BookDrawCorner(FrameId(), true, p->clientRect);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        Rect2f r = Margins(m->clientSize);
        BookStackTop(f, BOOK_LEFT_CHILD_TITLE, false, &r);
        BookStackTop(f, BOOK_LEFT_CHILD_LINE, false, &r);
        // Both buttons stack upwards from the bottom edge, so the book action, first in the list,
        // ends up lowest and the page action sits above it. A hidden one takes no height.
        for (uint32_t code : {BOOK_LEFT_CHILD_BOOK_ACTION, BOOK_LEFT_CHILD_PAGE_ACTION})
            if (const uint32_t b = Shown(f, code)) {
                FrameMarginsParams params = {0x4, Coord2f{BUTTON_MIN_WIDTH, 0}, {}, {}};
                FrameLayoutInMargins(
                    b, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_HEIGHT,
                    &r, &params);
            }
        // The picture comes last so that it is centred in the space between the line and the
        // buttons.
        if (const uint32_t pic = Shown(f, BOOK_LEFT_CHILD_PICTURE))
            FrameLayoutInMargins(pic, FRAME_MARGINS_CENTER, &r, nullptr);
    }
};

// ---- Right content page ----

class CRightPage : public CUiCtl {
  public:
    // -1 until the first Set, which keeps the corner off and makes page 0 count as a change of
    // page.
    int32_t m_page = -1;
    // Chooses between the two arrangements in OnLayout; ShowEmpty keeps it in step with the
    // visible children.
    bool m_empty = false;

    // Creates the children of both the filled and the empty look; ShowEmpty later shows the set
    // that fits.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const CtlViewContent body = {0, BookBodyTextProc, nullptr};
        FrameCreate(f, VIEW_STYLES, BOOK_RIGHT_CHILD_BODY, BookTextViewProc,
                    const_cast<CtlViewContent*>(&body), nullptr);
        FrameCreate(f, 0, BOOK_RIGHT_CHILD_CAPTION, BookTitleTextProc, nullptr, nullptr);
        FrameCreate(f, LINE_STYLES, BOOK_RIGHT_CHILD_LINE, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_NONE)), nullptr);
        if (const uint32_t image =
                FrameCreate(f, 0, BOOK_RIGHT_CHILD_FRAME, CtlImgProc, nullptr, nullptr)) {
            HANDLE material = BookArtGetMaterial(BOOK_ART_EMPTY_FRAME);
            const float natural[2] = {FRAME_IMAGE.x, FRAME_IMAGE.y},
                        uv[2] = {FRAME_UV.x, FRAME_UV.y}, pos[2] = {0, 0};
            CtlImgSetImage(image, material, natural, uv, pos);
            // This function owns the material handle and gives it up once the image has been set;
            // a null handle is not closed.
            if (material)
                HandleClose(material);
        }
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_RIGHT_CHILD_EMPTY_TEXT, BookTitleTextProc, nullptr, nullptr))
            CtlTextSetCodedText(t, TextEncodeId(BOOK_TEXT_EMPTY_PAGE));
        // Kind 4 is the one BookEntryButtonFor gives a fillable page outside a model book.
        if (const uint32_t b =
                FrameCreate(f, 0, BOOK_RIGHT_CHILD_FILL, BookStateButtonProc, nullptr, nullptr))
            FrameSendMsg(b, BOOK_STATE_BTN_MSG_KIND, BookWord(4), nullptr);
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_RIGHT_CHILD_FILL_TEXT, BookTitleTextProc, nullptr, nullptr))
            CtlTextSetCodedText(t, TextEncodeId(BOOK_TEXT_FILL));
        FrameCreate(f, 0, BOOK_RIGHT_CHILD_NUMBER, BookSmallTextProc, nullptr, nullptr);
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_SIDE, BookWord(BOOK_SIDE_RIGHT), nullptr);
    }
    // Texts go in first and ShowEmpty runs last, because it has the final say on visibility and
    // reads m_page for the fill item.
    void Set(int32_t page) {
        const uint32_t f = FrameId();
        BookPageInfo info;
        BookGetPageInfo(uint32_t(page), &info);
        BookSetBodyOrHide(f, BOOK_RIGHT_CHILD_BODY, info.bodyText);
        // Only a different page scrolls back to the top, so refreshing the same page keeps the
        // reader's place. The comparison must come before m_page is overwritten.
        if (page != m_page)
            if (const uint32_t view = FrameGetChild(f, BOOK_RIGHT_CHILD_BODY))
                CtlViewSetVertScrollPos(view, 0);
        m_page = page;
        SetCoded(f, BOOK_RIGHT_CHILD_NUMBER,
                 TextEncode(BOOK_TEXT_PAGE_NUMBER, TEXT_PARAM_NUM1, uint32_t(page), 0));
        BookSetTextOrHide(f, BOOK_RIGHT_CHILD_CAPTION, BookGetPageCaption(info));
        ShowEmpty(!info.filled, info);
        // The corner depends on the page number, so the content is redrawn for every Set.
        FrameInvalidateContent(f);
    }
    // Switches between the two looks. The flag comes from the caller rather than from info, so
    // BOOK_RIGHT_MSG_EMPTY can show a filled page as empty and later bring it back.
    void ShowEmpty(bool empty, const BookPageInfo& info) {
        const uint32_t f = FrameId();
        m_empty = empty;
        // A filled page may have no text; its body view then stays hidden.
        const bool hasBody = info.bodyText && *info.bodyText;
        const char16_t* caption = BookGetPageCaption(info);
        BookShowChild(f, BOOK_RIGHT_CHILD_BODY, !empty && hasBody);
        BookShowChild(f, BOOK_RIGHT_CHILD_CAPTION, !empty && caption && *caption);
        BookShowChild(f, BOOK_RIGHT_CHILD_LINE, !empty);
        BookShowChild(f, BOOK_RIGHT_CHILD_FRAME, empty);
        BookShowChild(f, BOOK_RIGHT_CHILD_EMPTY_TEXT, empty);
        // The fill button and its label appear together, and only when an item exists that can
        // fill the empty page.
        const bool fill = empty && BookGetPageFillItem(uint32_t(m_page)) != 0;
        BookShowChild(f, BOOK_RIGHT_CHILD_FILL, fill);
        BookShowChild(f, BOOK_RIGHT_CHILD_FILL_TEXT, fill);
        // Always needed, since m_empty selects a different arrangement in OnLayout.
        FrameInvalidateLayout(f);
    }
    // The page number goes along as parameter, so the parent need not ask which page is to be
    // filled.
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == BOOK_RIGHT_CHILD_FILL && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), BOOK_PAGE_NOTIFY_FILL, BookWord(uint32_t(m_page)),
                              nullptr);
    }
    // Page 0 and the unset -1 draw no corner either. In a book of 10 pages, 1 to 8 have one and 9
    // does not.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        // The last page of the book has no corner to turn.
        if (p && m_page > 0 && uint32_t(m_page) + 1 < BookGetContext().pageCount)
            BookDrawCorner(FrameId(), false, p->clientRect);
    }
    // A filled page stacks caption, line and body, while an empty one stacks the frame image and
    // its text, with the fill pair placed by hand.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        Rect2f r = Margins(m->clientSize);
        if (!m_empty) {
            BookStackTop(f, BOOK_RIGHT_CHILD_CAPTION, false, &r);
            BookStackTop(f, BOOK_RIGHT_CHILD_LINE, false, &r);
            FrameMarginsShrink(BookHalfLine(f), FRAME_MARGINS_TOP, &r);
            // The number is stacked in a copy, so its height does not come off r; the body clears
            // it by the fixed RESERVE_BOTTOM instead.
            Rect2f bottom = r;
            BookStackBottom(f, BOOK_RIGHT_CHILD_NUMBER, true, &bottom);
            FrameMarginsShrink(RESERVE_BOTTOM, FRAME_MARGINS_BOTTOM, &r);
            BookFillRest(f, BOOK_RIGHT_CHILD_BODY, r);
            return;
        }
        Rect2f bottom = r;
        BookStackBottom(f, BOOK_RIGHT_CHILD_NUMBER, true, &bottom);
        FrameMarginsShrink(EMPTY_TOP, FRAME_MARGINS_TOP, &r);
        // The gap follows each of the two children, so the text sits 20 below the image.
        for (uint32_t code : {BOOK_RIGHT_CHILD_FRAME, BOOK_RIGHT_CHILD_EMPTY_TEXT}) {
            BookStackTop(f, code, true, &r);
            FrameMarginsShrink(EMPTY_GAP, FRAME_MARGINS_TOP, &r);
        }
        const uint32_t button = Shown(f, BOOK_RIGHT_CHILD_FILL);
        const uint32_t text = Shown(f, BOOK_RIGHT_CHILD_FILL_TEXT);
        if (!button || !text)
            return;
        // The button and its text side by side, the pair centred across.
        const Coord2f b = FrameMeasure(button, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
        const Coord2f t = FrameMeasure(text, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
        // The pair is centred as one block. With r from 0 to 240, a button 22 wide and a text 60
        // wide, the block is 22 + 10 + 60 = 92, so x is 74 and the text starts at 106.
        const float x = r.x0 + ((r.x1 - r.x0) - (b.x + FILL_GAP + t.x)) / 2;
        const float y = r.y1 - b.y;
        FrameSetRect(button, Coord2f{x, y}, b);
        // Half the difference in height centres the text on the button: for heights 22 and 16 it
        // sits 3 lower.
        FrameSetRect(text, Coord2f{x + b.x + FILL_GAP, y + (b.y - t.y) / 2}, t);
    }
};

} // namespace bktoc

// Decides kind, state and enabled flag of an entry's button; a filled page is tested first, so a
// fill item for it no longer counts.
BookEntryButton BookEntryButtonFor(bool filled, bool hasFillItem, bool modelBook) {
    // The fixed state 0 keeps the image independent of the frame; with BOOK_STATE_AUTO it would
    // follow the disabled look.
    if (filled)
        return BookEntryButton{3, 0, false};
    // The automatic state lets the button react to mouse and pushing, with kind 2 for a model book
    // and 4 for others.
    if (hasFillItem)
        return BookEntryButton{modelBook ? 2u : 4u, BOOK_STATE_AUTO, true};
    // Neither filled nor fillable: this kind has no image, and the button is disabled so that the
    // mouse passes through.
    return BookEntryButton{BOOK_STATE_KIND_NONE, BOOK_STATE_AUTO, false};
}

// Unpacks a fill or go-to click from the list in the view with the given code. id and page must be
// valid pointers and are written only when the result is true.
bool BookListEntryNotify(const FrameNotify* n, uint32_t viewCode, uint32_t* id, uint32_t* page) {
    // The list wraps its entries' notifications in its own.
    if (!n || n->code != viewCode || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
        return false;
    const auto* entry = static_cast<const FrameNotify*>(n->param1);
    // Other entry notifications are refused here, so callers can forward the id unchecked.
    if (entry->notifyId != BOOK_ENTRY_NOTIFY_FILL && entry->notifyId != BOOK_ENTRY_NOTIFY_GO_TO)
        return false;
    *id = entry->notifyId;
    *page = entry->code;
    return true;
}

// Affects CLeftPage::Set, which asks the table on each call, so a new function counts from the
// next Set.
void BookTocInstall(const BookTocProcs* procs) {
    bktoc::s_procs.Install(procs);
}

// Places a visible child at the top edge and moves that edge down by its height. A hidden or
// missing child leaves the margins untouched, so the next one moves up.
void BookStackTop(uint32_t parent, uint32_t code, bool centred, Rect2f* margins) {
    if (const uint32_t c = bktoc::Shown(parent, code))
        FrameLayoutInMargins(c,
                             FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_HEIGHT |
                                 (centred ? FRAME_MARGINS_CENTER : FRAME_MARGINS_FILL_WIDTH),
                             margins, nullptr);
}

// The counterpart for the bottom edge: successive calls stack upwards, the first child lowest.
void BookStackBottom(uint32_t parent, uint32_t code, bool centred, Rect2f* margins) {
    if (const uint32_t c = bktoc::Shown(parent, code))
        FrameLayoutInMargins(c,
                             FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_HEIGHT |
                                 (centred ? FRAME_MARGINS_CENTER : FRAME_MARGINS_FILL_WIDTH),
                             margins, nullptr);
}

// Gives the child all the space left and consumes none, so it belongs last. Margins from (10, 40)
// to (250, 300) give position (10, 40) and size 240 x 260.
void BookFillRest(uint32_t parent, uint32_t code, const Rect2f& margins) {
    if (const uint32_t c = bktoc::Shown(parent, code))
        FrameSetRect(c, Coord2f{margins.x0, margins.y0},
                     Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
}

// Spacing follows the frame's own text height, so it grows with the font: 16 gives 8.
float BookHalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}

int BookTocPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The set message ends here and does not reach the base procedure. The range is only read
    // during the call, so the sender may keep it on its stack.
    if (hdr->msgId == BOOK_PAGE_MSG_SET) {
        if (auto* p = GmCtlFind<bktoc::CTocPage>(hdr))
            p->Set(static_cast<const BookTocRange*>(p1));
        return 0;
    }
    return BookPageClassProc<bktoc::CTocPage>(hdr, p1, p2);
}

int BookTocEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == BOOK_ENTRY_MSG_SET) {
        if (auto* e = GmCtlFind<bktoc::CTocEntry>(hdr))
            e->Set(int32_t(BookWordOf(p1)));
        return 0;
    }
    // An entry is no page, so it goes straight to the control template without the page background
    // as base.
    return UiCtlProc<bktoc::CTocEntry>(hdr, p1, p2);
}

// Unlike the contents page, which takes a range by pointer, this one takes a page number packed
// into param1.
int BookLeftPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == BOOK_PAGE_MSG_SET) {
        if (auto* p = GmCtlFind<bktoc::CLeftPage>(hdr))
            p->Set(int32_t(BookWordOf(p1)));
        return 0;
    }
    return BookPageClassProc<bktoc::CLeftPage>(hdr, p1, p2);
}

int BookRightPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Looked up ahead of the tests because two messages need it; it can be null, and the message
    // is then swallowed without effect.
    auto* p = GmCtlFind<bktoc::CRightPage>(hdr);
    if (hdr->msgId == BOOK_PAGE_MSG_SET) {
        if (p)
            p->Set(int32_t(BookWordOf(p1)));
        return 0;
    }
    // Changes only the look: the page keeps its number, from which the info is fetched anew, and
    // any nonzero param1 means empty.
    if (hdr->msgId == BOOK_RIGHT_MSG_EMPTY) {
        if (p) {
            BookPageInfo info;
            BookGetPageInfo(uint32_t(p->m_page), &info);
            p->ShowEmpty(BookWordOf(p1) != 0, info);
        }
        return 0;
    }
    return BookPageClassProc<bktoc::CRightPage>(hdr, p1, p2);
}
