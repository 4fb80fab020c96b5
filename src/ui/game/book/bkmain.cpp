/*
 * Drives the Book window from the messages it receives. A show request and a change of the shown
 * item both go through Open, which loads the shared book context first and then keeps, replaces or
 * creates the body frame and tells it to read that context. Notifications from the body come back
 * through OnNotify and become requests or a close. Bag messages refresh the body or, when the
 * shown book itself is removed, close the window. The context is created and freed with the
 * window.
 */
#include "ui/game/book/bkmain.h"

#include "base/rtl/log.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"
#include "ui/game/book/bkcollect.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bktoccipher.h"

namespace bkmain {

// Page-turning book, model book, collection book, letter.
constexpr FrameProc s_bookProc[BOOK_TYPES] = {BookPagesProc, BookModelProc, BookCollectionProc,
                                              BookLetterProc};

// Runs at creation and again when the no-escape preference changes, because the close hotkey
// follows that preference.
void UpdateCloseKey(uint32_t window) {
    UiCtlDlgUpdateHotkey(window, UI_DLG_CLOSE);
}

void PlaySpeech(uint32_t fileId) {
    if (fileId)
        BookP().PlaySpeech(fileId);
}

// Does nothing while there is no body, as before the first book is shown.
void SendBody(uint32_t window, uint32_t msg) {
    if (const uint32_t body = FrameGetChild(window, BOOK_CHILD_BODY))
        FrameSendMsg(body, msg, nullptr, nullptr);
}

// The opening flag is true for a show request and false for a reload after the item changed. It
// goes to BookContextLoad and also selects the message that the body gets at the end.
void Open(uint32_t window, uint32_t itemId, bool opening, uint32_t speechFileId) {
    const BookOpenResult result = BookContextLoad(itemId, opening);
    // Showing the book that is already open closes it. This returns before the speech is played,
    // so closing a book this way is silent.
    if (result == BOOK_OPEN_TOGGLED) {
        FrameClose(window);
        return;
    }
    // Played before the refusal check, so a refused book still has its speech.
    PlaySpeech(speechFileId);
    if (result == BOOK_OPEN_REFUSED) {
        // Keep a book that is already shown; with none, there is nothing to show.
        if (BookGetContext().book == ITEM_BOOKS)
            FrameClose(window);
        return;
    }
    // Read after the load, so this is the kind of the new book and not of the one shown before.
    const FrameProc proc = BookKindProc(BookGetContext().bookType);
    if (!proc) {
        LogMsg(LOG_ERROR, "Book: book %u is of kind %u, which has no frame; not shown",
               BookGetContext().book, BookGetContext().bookType);
        FrameClose(window);
        return;
    }
    uint32_t body = FrameGetChild(window, BOOK_CHILD_BODY);
    // A body of the same class is kept and only told to open the new book. Another class cannot
    // show it, so that body is destroyed and the zero makes the next block create a fresh one.
    if (body && !FrameHasClass(body, proc)) {
        FrameDestroy(body);
        body = 0;
    }
    if (!body) {
        body = FrameCreate(window, BOOK_BODY_STYLES, BOOK_CHILD_BODY, proc, nullptr, nullptr);
        // The window takes its size from the body, so a new body calls for a new layout.
        FrameInvalidateLayout(window);
    }
    if (body)
        FrameSendMsg(body, opening ? BOOK_MSG_OPEN : BOOK_MSG_RELOAD, nullptr, nullptr);
}

void OnNotify(uint32_t window, const FrameNotify* n) {
    if (!n || n->code != BOOK_CHILD_BODY)
        return;
    // Unpacked for all notifications, but only the two page cases use it.
    const uint32_t page = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
    switch (n->notifyId) {
    case BOOK_NOTIFY_CLOSE:
        FrameClose(window);
        break;
    case BOOK_NOTIFY_ACTION:
        BookSendAction();
        break;
    case BOOK_NOTIFY_PAGE_ACTION:
        BookSendPageAction(page);
        break;
    case BOOK_NOTIFY_FILL_PAGE:
        BookSendFillPage(page);
        break;
    default:
        break;
    }
}

uint32_t BagItem(const void* p1) {
    return p1 ? uint32_t(static_cast<const UiMsgItemInBag*>(p1)->item) : 0;
}

} // namespace bkmain

// A type outside the table gives null, which Open logs and answers by closing the window.
FrameProc BookKindProc(uint32_t bookType) {
    return bookType < BOOK_TYPES ? bkmain::s_bookProc[bookType] : nullptr;
}

int BookWindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Must come before any show request, since Open and the item messages read the context.
        BookContextCreate();
        FrameRegisterMsg(window, UI_MSG_ITEM_ADDED_TO_BAG);
        FrameRegisterMsg(window, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameRegisterMsg(window, UI_MSG_ITEM_SRV139);
        FrameRegisterMsg(window, UI_MSG_ITEM_CHANGED);
        FrameRegisterMsg(window, UI_MSG_PREF_FLAG_CHANGED);
        bkmain::UpdateCloseKey(window);
        break;
    case FRAME_MSG_DESTROY:
        BookArtFree();
        BookContextFree();
        break;
    case FRAME_MSG_KEY_DOWN:
        if (p1 && static_cast<const FrameMsgKey*>(p1)->key == UI_KEY_ESCAPE) {
            FrameClose(window);
            return 0;
        }
        break;
    case BOOK_MSG_SHOW:
        if (const auto* show = static_cast<const UiMsgItemPair*>(p1))
            bkmain::Open(window, uint32_t(show->first), true, uint32_t(show->second));
        return 0;
    case FRAME_MSG_NOTIFY:
        bkmain::OnNotify(window, static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* m = static_cast<const FrameMsgRectChanged*>(p1))
            if (const uint32_t body = FrameGetChild(window, BOOK_CHILD_BODY))
                FrameSetRect(body, Coord2f{0, 0}, m->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        // Without a body the result is left as the caller set it.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            if (const uint32_t body = FrameGetChild(window, BOOK_CHILD_BODY))
                *m->result = FrameMeasure(body, Coord2f{m->w, m->h});
        return 0;
    case UI_MSG_ITEM_ADDED_TO_BAG:
        bkmain::SendBody(window, BOOK_MSG_REFRESH);
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        // ITEM_BOOKS in the book field means that none is loaded. Testing it first keeps a zero
        // item id, which BagItem returns for a null message, from matching an empty context.
        if (BookGetContext().book != ITEM_BOOKS && bkmain::BagItem(p1) == BookGetContext().itemId)
            FrameClose(window);
        else
            bkmain::SendBody(window, BOOK_MSG_REFRESH);
        return 0;
    case UI_MSG_ITEM_SRV139:
        // The parameter is the speech file id itself, not a pointer to one. Zero closes the window
        // without speech.
        bkmain::PlaySpeech(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        FrameClose(window);
        return 0;
    case UI_MSG_ITEM_CHANGED: {
        const uint32_t item = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Passing false for opening reloads the book in place. With true, the same item id would
        // count as a second show and close the window.
        if (BookGetContext().book != ITEM_BOOKS && item == BookGetContext().itemId)
            bkmain::Open(window, item, false, 0);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (const auto* m = static_cast<const PrefChangeMsg*>(p1);
            m && m->pref == UI_PREF_FLAG_NO_ESCAPE_CLOSE)
            bkmain::UpdateCloseKey(window);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
