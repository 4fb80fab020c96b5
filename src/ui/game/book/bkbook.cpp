/*
 * Runs the open book as one frame that owns the turn state, with two sheet frames under it that
 * draw the spreads. Mouse input, the contents button and contents entries change the turn; each
 * update steps it, assigns spreads to the sheets, and sends a sheet its page first and its place
 * second. A sheet keeps nothing but child frames: the page number decides which holders exist, and
 * the place moves them and the fold shades. Notices climb the other way, from holder to sheet to
 * book, with their ids translated on the way, until the book acts on them or tells its parent.
 */
#include "ui/game/book/bkbook.h"

#include "os/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkmain.h"
#include "ui/game/book/bktoc.h"
#include "ui/game/book/bkturn.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <new>
#include <utility>

namespace bkbook {

constexpr uint32_t CURSOR_FILE = 134684;
constexpr Coord2i CURSOR_HOTSPOT = {7, 14};
constexpr uint32_t STYLES_CLOSE = BOOK_BUTTON_STYLE_CLOSE, STYLES_CONTENTS = 0x1000000;
// The resting sheet lies lowest so that the turning one covers it, and the buttons stay above
// both. LAYER_SHADES orders frames inside a sheet, so sharing the value 1 with LAYER_BUTTONS
// causes no clash.
constexpr int32_t LAYER_RESTING = -1, LAYER_TURNING = 0, LAYER_BUTTONS = 1, LAYER_SHADES = 1;
// The negative x puts the contents button outside the book's left edge.
constexpr Coord2f CLOSE_POS = {506, 380}, CONTENTS_POS = {-58, 380};
// Half-open bounds: the left contents page takes 1 to 9 and the right one 10 to 18, before SetPage
// clamps them to the page count. Page 0 is the contents itself and is not listed.
constexpr uint32_t TOC_LEFT_FIRST = 1, TOC_RIGHT_FIRST = 10, TOC_RIGHT_END = 19;

// Notifications that reach the sheet from its page holders, and those it raises to the book.
enum : uint32_t {
    // An id means something only together with its sender: 7 is a book action from a content page
    // but a jump from a contents page. Handlers therefore look at the child code before the id.
    PAGE_NOTIFY_FILL = 6,
    PAGE_NOTIFY_ACTION = 7,
    PAGE_NOTIFY_PAGE_ACTION = 8,
    TOC_NOTIFY_FILL = 6,
    TOC_NOTIFY_GO_TO = 7,
    SHEET_NOTIFY_BOOK_ACTION = 6,
    SHEET_NOTIFY_FILL = 9,
    SHEET_NOTIFY_PAGE_ACTION = 10,
    SHEET_NOTIFY_TOC_FILL = 12,
    SHEET_NOTIFY_GO_TO = 13,
};

void DefPlaySound(uint32_t fileId) {
    UiPlaySoundFile(fileId);
}
constexpr BookPagesProcs s_defaults = {
    .PlaySound = DefPlaySound,
    .NowMs = TimeGetMs,
    .contentsPage = BookTocPageProc,
    .leftPage = BookLeftPageProc,
    .rightPage = BookRightPageProc,
};
// constinit demands constant initialization, so the defaults are in place before any dynamic
// initializer can ask for them.
constinit CUpcall<BookPagesProcs> s_procs(&s_defaults);
const BookPagesProcs& PagesP() {
    return s_procs.Get();
}

// Takes the result of a turn function directly; 0 means there is nothing to play.
void Play(uint32_t sound) {
    if (sound)
        PagesP().PlaySound(sound);
}

// A page travels in a notice's word, -1 for none.
void* PageParam(int32_t page) {
    // Widening through intptr_t keeps the sign, so -1 survives the trip to a 64-bit pointer and
    // back through PageOf.
    return reinterpret_cast<void*>(intptr_t(page));
}
int32_t PageOf(const void* param) {
    return int32_t(reinterpret_cast<intptr_t>(param));
}

// The book frame's control. sheets[i] belongs to the child with code BOOK_PAGES_CHILD_SHEET_0 + i,
// so the array index, the child code and the code in a sheet's notice are the same number.
struct BookPages : CUiCtl {
    BookTurn turn;
    BookSheet sheets[BOOK_SHEETS] = {{1, -1}, {0, -1}};

    void OnCreate(void* const* record) override;
    void OnUpdate(const FrameMsgUpdate* u) override;
    void OnMouseDown(const FrameMsgMouse* m) override;
    void OnMouseMove(const FrameMsgMouse* m) override;
    void OnMouseUp(const FrameMsgMouse* m) override;
    void OnLayout(const FrameMsgRectChanged*) override;
};

// Sends both sheets their page even if it has not changed, which makes the pages take in new data
// behind the same number. Update, by contrast, sends a page only on a change.
void SendSheetPages(uint32_t book, const BookPages& b) {
    for (uint32_t i = 0; i < BOOK_SHEETS; ++i)
        if (const uint32_t sheet = FrameGetChild(book, BOOK_PAGES_CHILD_SHEET_0 + i))
            FrameSendMsg(sheet, BOOK_SHEET_MSG_SET_PAGE, PageParam(b.sheets[i].page), nullptr);
}

// Advances the turn by dt and brings both sheets in line with it. When the spreads cannot be
// assigned, it logs and leaves before any sheet message, so the frames keep the pages and places
// they had.
void Update(uint32_t book, BookPages* b, float dt) {
    if (BookGetContext().book == ITEM_BOOKS)
        return;
    Play(BookTurnStep(&b->turn, dt));
    bool changed[BOOK_SHEETS] = {};
    if (!BookTurnAssignSheets(b->turn, b->sheets, changed)) {
        LogMsg(LOG_ERROR, "Book: spread %d would show on both sheets", b->turn.m_pageFront);
        return;
    }
    for (uint32_t i = 0; i < BOOK_SHEETS; ++i) {
        const uint32_t sheet = FrameGetChild(book, BOOK_PAGES_CHILD_SHEET_0 + i);
        if (!sheet)
            continue;
        // The page must go out before the place: SetPage creates the holders that Place looks up,
        // and Place gives up when they are missing.
        if (changed[i])
            FrameSendMsg(sheet, BOOK_SHEET_MSG_SET_PAGE, PageParam(b->sheets[i].page), nullptr);
        // The sheets swap roles as turns start and end, so the layer is set again on each update
        // rather than fixed at creation.
        FrameSetLayer(sheet, b->sheets[i].resting ? LAYER_RESTING : LAYER_TURNING);
        BookSheetPlace place = {b->turn.position, b->sheets[i].resting, b->turn.direction};
        FrameSendMsg(sheet, BOOK_SHEET_MSG_PLACE, &place, nullptr);
    }
}

// The page count is stored before the jump so that the turn works with the current book. A page of
// -1 leaves the turn where it is and only resends the sheets' pages.
void Open(uint32_t book, BookPages* b, int32_t page) {
    b->turn.m_pageCount = BookGetContext().pageCount;
    if (page != -1) {
        BookTurnGoTo(&b->turn, page, true);
        // A step of zero time assigns and places the sheets at once instead of waiting for the
        // next update message.
        Update(book, b, 0);
    }
    // Needed even after Update, which skips a sheet whose page number stayed the same although the
    // book behind it may be another one.
    SendSheetPages(book, *b);
}

void Create(uint32_t book) {
    BookArtInit(BOOK_ART_SET_PAGES);
    FrameCreate(book, 0, BOOK_PAGES_CHILD_SHEET_0, BookSheetProc, nullptr, nullptr);
    if (const uint32_t sheet =
            FrameCreate(book, 0, BOOK_PAGES_CHILD_SHEET_1, BookSheetProc, nullptr, nullptr))
        FrameSetLayer(sheet, LAYER_RESTING);
    if (const uint32_t close = FrameCreate(book, STYLES_CLOSE, BOOK_PAGES_CHILD_CLOSE,
                                           BookButtonProc, nullptr, nullptr))
        FrameSetLayer(close, LAYER_BUTTONS);
    if (const uint32_t contents = FrameCreate(book, STYLES_CONTENTS, BOOK_PAGES_CHILD_CONTENTS,
                                              BookButtonProc, nullptr, nullptr))
        FrameSetLayer(contents, LAYER_BUTTONS);
    // Asks for the update messages that reach Update through OnUpdate; the turn advances on them.
    FrameRegisterMsg(book, FRAME_MSG_UPDATE);
    char16_t cursor[FILE_ID_PATH_CHARS];
    FileIdToPath(CURSOR_FILE, cursor);
    FrameSetCursorEx(book, cursor, CURSOR_HOTSPOT);
}

void Layout(uint32_t book) {
    for (uint32_t code : {BOOK_PAGES_CHILD_SHEET_0, BOOK_PAGES_CHILD_SHEET_1})
        if (const uint32_t sheet = FrameGetChild(book, code))
            FrameSetRect(sheet, Coord2f{0, 0}, Coord2f{BOOK_WIDTH, BOOK_HEIGHT});
    const Coord2f button = {BOOK_BUTTON_WIDTH, BOOK_BUTTON_HEIGHT};
    if (const uint32_t close = FrameGetChild(book, BOOK_PAGES_CHILD_CLOSE))
        FrameSetRect(close, CLOSE_POS, button);
    if (const uint32_t contents = FrameGetChild(book, BOOK_PAGES_CHILD_CONTENTS))
        FrameSetRect(contents, CONTENTS_POS, button);
}

// Sorts notices by the child that sent them: the two buttons first, then the sheets. Jumps are
// handled here because the book owns the turn, while fills, actions and closing go on to the
// parent.
void OnNotify(uint32_t book, BookPages* b, const FrameNotify* n) {
    if (!n)
        return;
    const int32_t page = PageOf(n->param1);
    if (n->code == BOOK_PAGES_CHILD_CLOSE) {
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(book, BOOK_NOTIFY_CLOSE, nullptr, nullptr);
        return;
    }
    if (n->code == BOOK_PAGES_CHILD_CONTENTS) {
        // Page 0 is the contents, and the book turns back to it from the current spread rather
        // than being reopened.
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            Play(BookTurnToPage(&b->turn, 0));
        return;
    }
    // Sheet codes start at 0, so this check also keeps the sheets[n->code] lookup below within the
    // array.
    if (n->code >= BOOK_SHEETS)
        return;
    switch (n->notifyId) {
    case SHEET_NOTIFY_BOOK_ACTION:
        FrameNotifyParent(book, BOOK_NOTIFY_ACTION, nullptr, nullptr);
        break;
    case SHEET_NOTIFY_FILL:
    case SHEET_NOTIFY_TOC_FILL:
        FrameNotifyParent(book, BOOK_NOTIFY_FILL_PAGE, PageParam(page), nullptr);
        break;
    case SHEET_NOTIFY_PAGE_ACTION:
        // The sheet sends this notice without a page, which would decode as 0, so the number comes
        // from the book's own record of what that sheet shows.
        FrameNotifyParent(book, BOOK_NOTIFY_PAGE_ACTION, PageParam(b->sheets[n->code].page),
                          nullptr);
        break;
    case SHEET_NOTIFY_GO_TO:
        Play(BookTurnToPage(&b->turn, page));
        break;
    default:
        break;
    }
}

// Feeds left-button input to the turn. A press or release names its button in a field, while a
// move has to be tested against the mask of buttons held down. The press and the release also
// carry the time, and the release may yield a sound.
void OnMouse(BookPages* b, uint32_t msg, const FrameMsgMouse* m) {
    if (!m)
        return;
    switch (msg) {
    case FRAME_MSG_MOUSE_DOWN:
        if (m->button == FRAME_MOUSE_BUTTON_LEFT)
            BookTurnPress(&b->turn, m->x, m->y, PagesP().NowMs());
        break;
    case FRAME_MSG_MOUSE_MOVE:
        if (m->buttonState & FRAME_MOUSE_LEFT)
            BookTurnMove(&b->turn, m->x);
        break;
    case FRAME_MSG_MOUSE_UP:
        if (m->button == FRAME_MOUSE_BUTTON_LEFT)
            Play(BookTurnRelease(&b->turn, m->x, m->y, PagesP().NowMs()));
        break;
    default:
        break;
    }
}

// ---- Sheets ----

void Destroy(uint32_t sheet, uint32_t code) {
    if (const uint32_t c = FrameGetChild(sheet, code))
        FrameDestroy(c);
}

// Finds or creates a page holder. Content is set only on a new holder, so one that already exists
// keeps its content frame, and a null content proc still gives a usable, empty holder.
uint32_t Holder(uint32_t sheet, uint32_t code, FrameProc content) {
    uint32_t h = FrameGetChild(sheet, code);
    if (h)
        return h;
    h = FrameCreate(sheet, 0, code, BookPageHolderProc, nullptr, nullptr);
    if (h && content) {
        const BookHolderContent c = {0, content, nullptr};
        FrameSendMsg(h, BOOK_HOLDER_MSG_SET_CONTENT, const_cast<BookHolderContent*>(&c), nullptr);
    }
    return h;
}

// Rebuilds a sheet for a page: negative removes all four holders, 0 gives the contents pair, and a
// positive number gives the page pair. The other pair is destroyed first, so a sheet never has
// both kinds, which Place relies on when it picks the frames to move.
void SetPage(uint32_t sheet, int32_t page) {
    if (page < 0) {
        for (uint32_t code : {BOOK_SHEET_CHILD_LEFT, BOOK_SHEET_CHILD_RIGHT,
                              BOOK_SHEET_CHILD_TOC_LEFT, BOOK_SHEET_CHILD_TOC_RIGHT})
            Destroy(sheet, code);
        return;
    }
    const BookPagesProcs& p = PagesP();
    if (page == 0) {
        Destroy(sheet, BOOK_SHEET_CHILD_LEFT);
        Destroy(sheet, BOOK_SHEET_CHILD_RIGHT);
        const uint32_t left = Holder(sheet, BOOK_SHEET_CHILD_TOC_LEFT, p.contentsPage);
        const uint32_t right = Holder(sheet, BOOK_SHEET_CHILD_TOC_RIGHT, p.contentsPage);
        FrameInvalidateLayout(sheet);
        // At most nine entries a side.
        const uint32_t count = BookGetContext().pageCount;
        // Clamping to the count leaves an empty range when there is nothing to list. With a count
        // of 12 the left side gets 1 to 9 and the right side 10 and 11; with 4 the left gets 1 to
        // 3 and the right gets min 4, max 4.
        BookTocRange l = {std::min(TOC_LEFT_FIRST, count), std::min(TOC_RIGHT_FIRST, count), 0};
        BookTocRange r = {std::min(TOC_RIGHT_FIRST, count), std::min(TOC_RIGHT_END, count), 1};
        if (left)
            FrameSendMsg(left, BOOK_PAGE_MSG_SET, &l, nullptr);
        if (right)
            FrameSendMsg(right, BOOK_PAGE_MSG_SET, &r, nullptr);
        return;
    }
    Destroy(sheet, BOOK_SHEET_CHILD_TOC_LEFT);
    Destroy(sheet, BOOK_SHEET_CHILD_TOC_RIGHT);
    const uint32_t left = Holder(sheet, BOOK_SHEET_CHILD_LEFT, p.leftPage);
    const uint32_t right = Holder(sheet, BOOK_SHEET_CHILD_RIGHT, p.rightPage);
    FrameInvalidateLayout(sheet);
    // Both halves receive the same spread number; which half to draw follows from the content proc
    // each holder was given.
    for (uint32_t h : {left, right})
        if (h)
            FrameSendMsg(h, BOOK_PAGE_MSG_SET, PageParam(page), nullptr);
}

// A hidden frame keeps its old rectangle and scroll offset, since nothing of it can be seen until
// a later call shows it and sets them anew.
void PlaceRect(uint32_t frame, const BookFoldRect& r) {
    if (!frame)
        return;
    FrameShow(frame, r.shown);
    if (!r.shown)
        return;
    FrameSetRect(frame, Coord2f{r.x, r.y}, Coord2f{r.w, r.h});
    FrameSetScrollOffset(frame, Coord2f{r.scrollX, 0});
}

// Applies the fold computed from the turn position to the sheet's two pages and two shades.
void Place(uint32_t sheet, const BookSheetPlace* place) {
    if (!place)
        return;
    uint32_t left = FrameGetChild(sheet, BOOK_SHEET_CHILD_LEFT);
    uint32_t right = FrameGetChild(sheet, BOOK_SHEET_CHILD_RIGHT);
    // The contents holders stand in for the page holders on spread 0. A sheet with no spread has
    // neither and leaves below.
    if (!left)
        left = FrameGetChild(sheet, BOOK_SHEET_CHILD_TOC_LEFT);
    if (!right)
        right = FrameGetChild(sheet, BOOK_SHEET_CHILD_TOC_RIGHT);
    if (!left || !right)
        return;
    const BookFold f = BookTurnFold(place->position, place->resting != 0, place->direction);
    PlaceRect(left, f.left);
    PlaceRect(right, f.right);
    const uint32_t shadeA = FrameGetChild(sheet, BOOK_SHEET_CHILD_SHADE_A);
    const uint32_t shadeB = FrameGetChild(sheet, BOOK_SHEET_CHILD_SHADE_B);
    const bool anyShade = f.shadeA.shown || f.shadeB.shown;
    for (const auto& [shade, rect] : {std::pair{shadeA, f.shadeA}, std::pair{shadeB, f.shadeB}}) {
        if (!shade)
            continue;
        // Both shades learn the mirroring as soon as either is shown, and before they are placed
        // and redrawn.
        if (anyShade)
            FrameSendMsg(shade, BOOK_SHADE_MSG_MIRROR, reinterpret_cast<void*>(uintptr_t(f.mirror)),
                         nullptr);
        PlaceRect(shade, rect);
        if (rect.shown) {
            FrameInvalidateContent(shade);
            FrameSetOpacity(shade, f.opacity);
        }
    }
}

// Turns a holder's notice into one of the sheet's own ids, which the book can tell apart without
// knowing which half sent it. Ids that are not listed are dropped.
void SheetNotify(uint32_t sheet, const FrameNotify* n) {
    if (!n)
        return;
    const bool content = n->code == BOOK_SHEET_CHILD_LEFT || n->code == BOOK_SHEET_CHILD_RIGHT;
    const bool toc = n->code == BOOK_SHEET_CHILD_TOC_LEFT || n->code == BOOK_SHEET_CHILD_TOC_RIGHT;
    const int32_t page = PageOf(n->param1);
    if (content) {
        if (n->notifyId == PAGE_NOTIFY_FILL)
            FrameNotifyParent(sheet, SHEET_NOTIFY_FILL, PageParam(page), nullptr);
        else if (n->notifyId == PAGE_NOTIFY_ACTION)
            FrameNotifyParent(sheet, SHEET_NOTIFY_BOOK_ACTION, nullptr, nullptr);
        else if (n->notifyId == PAGE_NOTIFY_PAGE_ACTION)
            FrameNotifyParent(sheet, SHEET_NOTIFY_PAGE_ACTION, nullptr, nullptr);
    } else if (toc) {
        if (n->notifyId == TOC_NOTIFY_FILL)
            FrameNotifyParent(sheet, SHEET_NOTIFY_TOC_FILL, PageParam(page), nullptr);
        else if (n->notifyId == TOC_NOTIFY_GO_TO)
            FrameNotifyParent(sheet, SHEET_NOTIFY_GO_TO, PageParam(page), nullptr);
    }
}

void BookPages::OnCreate(void* const*) {
    Create(FrameId());
}
void BookPages::OnUpdate(const FrameMsgUpdate* u) {
    if (u)
        Update(FrameId(), this, u->elapsed);
}
void BookPages::OnMouseDown(const FrameMsgMouse* m) {
    OnMouse(this, FRAME_MSG_MOUSE_DOWN, m);
}
void BookPages::OnMouseMove(const FrameMsgMouse* m) {
    OnMouse(this, FRAME_MSG_MOUSE_MOVE, m);
}
void BookPages::OnMouseUp(const FrameMsgMouse* m) {
    OnMouse(this, FRAME_MSG_MOUSE_UP, m);
}
void BookPages::OnLayout(const FrameMsgRectChanged*) {
    Layout(FrameId());
}

} // namespace bkbook

// Swaps the services and page procs. Holders that already exist keep the content they were created
// with, because Holder sets it only once.
void BookPagesInstall(const BookPagesProcs* procs) {
    bkbook::s_procs.Install(procs);
}

int BookPagesProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t book = hdr->frameId;
    bkbook::BookPages* b = GmCtlFind<bkbook::BookPages>(hdr);
    // Until the control exists, messages go to UiCtlProc, including those that set it up.
    if (!b)
        return UiCtlProc<bkbook::BookPages>(hdr, p1, p2);
    switch (hdr->msgId) {
    case BOOK_MSG_OPEN:
        bkbook::Open(book, b, 0);
        return 0;
    case BOOK_MSG_RELOAD:
        // Valid pages run from 0 to the count less one, so a front of 3 with a new count of 3 is
        // already past the end. The target is checked as well, because a turn under way may be
        // heading for a spread that is gone. The casts keep the comparison signed, so -1 does not
        // count as past the end.
        b->turn.m_pageCount = BookGetContext().pageCount;
        // A definition with fewer spreads than the one on show: back to the contents.
        if (b->turn.m_pageFront >= int32_t(b->turn.m_pageCount) ||
            b->turn.m_pageTarget >= int32_t(b->turn.m_pageCount))
            bkbook::Open(book, b, 0);
        else
            bkbook::SendSheetPages(book, *b);
        return 0;
    // Same pages, same turn: the resend just makes the page frames load their data again.
    case BOOK_MSG_REFRESH:
        bkbook::SendSheetPages(book, *b);
        return 0;
    case FRAME_MSG_NOTIFY:
        bkbook::OnNotify(book, b, static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, Coord2f{BOOK_WIDTH, BOOK_HEIGHT});
        return 0;
    default:
        return UiCtlProc<bkbook::BookPages>(hdr, p1, p2);
    }
}

// Works without a control object: what it needs arrives in the messages or is read from its child
// frames. Creation goes on to the base proc after the shades are made.
int BookSheetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t sheet = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The shades start hidden and appear when Place gets a fold that shows them.
        for (uint32_t code : {BOOK_SHEET_CHILD_SHADE_A, BOOK_SHEET_CHILD_SHADE_B})
            if (const uint32_t shade =
                    FrameCreate(sheet, FRAME_STYLE_HIDDEN, code,
                                code == BOOK_SHEET_CHILD_SHADE_A ? BookShadeAProc : BookShadeBProc,
                                nullptr, nullptr))
                FrameSetLayer(shade, bkbook::LAYER_SHADES);
        break;
    case BOOK_SHEET_MSG_PLACE:
        bkbook::Place(sheet, static_cast<const BookSheetPlace*>(p1));
        return 0;
    case BOOK_SHEET_MSG_SET_PAGE:
        bkbook::SetPage(sheet, int32_t(reinterpret_cast<intptr_t>(p1)));
        return 0;
    case FRAME_MSG_NOTIFY:
        bkbook::SheetNotify(sheet, static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, Coord2f{BOOK_WIDTH, BOOK_HEIGHT});
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
