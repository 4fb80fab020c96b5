/*
 * Shows a letter as a fixed 400 by 500 sheet with a close button and one page of text. The outer
 * frame creates both children, tells the page to show page 1 on open or reload, and reports a
 * click on the close button to its parent. The page paints the paper as its own content and fills
 * its text view from the page info it looks up. The Book window loads the book context before it
 * sends the open message, so the lookup finds the new letter.
 */
#include <algorithm>

#include "base/rtl/handle.h"
#include "controls/ctlbutton.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"
#include "ui/game/book/bkcollect.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkmain.h"
#include "ui/game/book/bkpagectl.h"

namespace bkletter {

constexpr Coord2f LETTER_SIZE = {400, 500}, CLOSE_POS = {391, 450};
constexpr uint32_t VIEW_STYLES = 0x20100, LETTER_PAGE = 1;
constexpr int32_t LAYER_CLOSE = 0, LAYER_PAGE = 1;
constexpr unsigned LAYER_ART = 0;
constexpr float MARGIN_Y = 80, MARGIN_X = 30;

// The material handle belongs to this function once it is obtained, so the path that draws must
// also close it.
void DrawPaper(uint32_t page, const FrameUpdateContentParams* p) {
    HANDLE material = BookArtGetMaterial(BOOK_ART_LETTER);
    if (!p || !material)
        return;
    const Coord2u dims = BookArtGetDims(BOOK_ART_LETTER);
    // The scale is the fraction of the texture that the letter covers, taken from its top left
    // corner. A 512 by 512 texture would give 0.78125 by 0.9765625.
    FrameSetLayerModel(page, p->clientRect, material,
                       Coord2f{LETTER_SIZE.x / float(dims.x), LETTER_SIZE.y / float(dims.y)},
                       Coord2f{0, 0}, LAYER_ART, nullptr);
    HandleClose(material);
}

// Takes the margins off both sides: a 400 by 500 page leaves a view of 340 by 340. The clamp keeps
// the size from going negative while the page is narrower than 60 or lower than 160.
Coord2f ViewSize(Coord2f size) {
    return Coord2f{std::max(size.x - 2 * MARGIN_X, 0.0f), std::max(size.y - 2 * MARGIN_Y, 0.0f)};
}

} // namespace bkletter

int BookLetterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t letter = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BookArtInit(BOOK_ART_SET_LETTER);
        BookChild(letter, BOOK_BUTTON_STYLE_CLOSE, BOOK_LETTER_CHILD_CLOSE, BookButtonProc, nullptr,
                  bkletter::LAYER_CLOSE);
        BookChild(letter, 0, BOOK_LETTER_CHILD_PAGE, BookLetterPageProc, nullptr,
                  bkletter::LAYER_PAGE);
        break;
    case BOOK_MSG_OPEN:
    case BOOK_MSG_RELOAD:
        // The page number travels as the pointer value itself. Reload sends the same number again
        // so that the page fetches its text anew.
        if (const uint32_t page = FrameGetChild(letter, BOOK_LETTER_CHILD_PAGE))
            FrameSendMsg(page, BOOK_PAGE_MSG_SET, BookWord(bkletter::LETTER_PAGE), nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        // The code names the child that sent the notification, so clicks from the page child are
        // ignored here.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == BOOK_LETTER_CHILD_CLOSE && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(letter, BOOK_NOTIFY_CLOSE, nullptr, nullptr);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* m = static_cast<const FrameMsgRectChanged*>(p1)) {
            if (const uint32_t page = FrameGetChild(letter, BOOK_LETTER_CHILD_PAGE))
                FrameSetRect(page, Coord2f{0, 0}, m->clientSize);
            if (const uint32_t close = FrameGetChild(letter, BOOK_LETTER_CHILD_CLOSE))
                FrameSetRect(close, bkletter::CLOSE_POS,
                             Coord2f{BOOK_BUTTON_WIDTH, BOOK_BUTTON_HEIGHT});
        }
        break;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, bkletter::LETTER_SIZE);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int BookLetterPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The struct is a local, so the pointer given to FrameCreate is valid only until this
        // block ends.
        const CtlViewContent body = {0, BookBodyTextProc, nullptr};
        FrameCreate(page, bkletter::VIEW_STYLES, BOOK_LETTER_PAGE_CHILD_VIEW, BookTextViewProc,
                    const_cast<CtlViewContent*>(&body), nullptr);
        break;
    }
    case BOOK_PAGE_MSG_SET: {
        BookPageInfo info;
        BookGetPageInfo(uint32_t(BookWordOf(p1)), &info);
        // A letter without body text hides the whole view, which leaves the bare paper.
        BookSetBodyOrHide(page, BOOK_LETTER_PAGE_CHILD_VIEW, info.bodyText);
        return 0;
    }
    case FRAME_MSG_UPDATE_CONTENT:
        bkletter::DrawPaper(page, static_cast<const FrameUpdateContentParams*>(p1));
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* m = static_cast<const FrameMsgRectChanged*>(p1))
            if (const uint32_t view = FrameGetChild(page, BOOK_LETTER_PAGE_CHILD_VIEW))
                FrameSetRect(view, Coord2f{bkletter::MARGIN_X, bkletter::MARGIN_Y},
                             bkletter::ViewSize(m->clientSize));
        break;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, bkletter::LETTER_SIZE);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
