/*
 * Shows a book as a grid of slots, one for each page after page 0, over a background image.
 * Opening, reloading and refreshing all end in the same refill: the grid clears its frame list,
 * adds a slot per page and tells each slot its number, from which the slot looks up its picture,
 * opacity and tooltip. Layout runs through two handlers given to the list, one to arrange the
 * slots and one to measure them. Items dropped on the book become fill notices to the parent, and
 * filled pages that have an action can be dragged out.
 */
#include "ui/game/book/bkcollect.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkmain.h"
#include "ui/game/book/bkpagectl.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/root/uitip.h"

namespace bkcollect {

constexpr Coord2f BOOK_SIZE = {256, 256}, SLOT_SIZE = {64, 64}, DRAG_HOT = {32, 32};
constexpr uint32_t CHILD_STYLES = 0x300, DIALOG_FLAGS = 0x41, MOUSE_FLAG_DROP = 0x8;
constexpr uint32_t BACKGROUND_FILE = 332773, SLOT_FILE = 332775;
// A v extent of 0.5 takes half of the image's height: half of 512 is 256, the height of BOOK_SIZE.
constexpr Coord2f BACKGROUND_IMAGE = {256, 512}, BACKGROUND_UV = {1, 0.5f};
constexpr int32_t LAYER_SLOT_FRAME = 0, LAYER_SLOT_PICTURE = 1;
constexpr float DIMMED_OPACITY = 0.5f;
constexpr uint32_t DRAG_MODE_HELD = 0, ITEM_TIP_FLAGS = 0xFF;

// An image control showing an archive texture.
uint32_t ArchiveImage(uint32_t parent, uint32_t code, uint32_t fileId, Coord2f size, Coord2f uv) {
    const uint32_t image = FrameCreate(parent, CHILD_STYLES, code, CtlImgProc, nullptr, nullptr);
    if (!image)
        return 0;
    HANDLE material = BookArtMaterialFromFile(fileId, false);
    const float natural[2] = {size.x, size.y}, uvSize[2] = {uv.x, uv.y}, uvPos[2] = {0, 0};
    CtlImgSetImage(image, material, natural, uvSize, uvPos);
    // The handle opened here is closed once the control has been given the material. If the
    // material could not be made, the image frame is still returned, so callers can lay it out as
    // usual.
    if (material)
        HandleClose(material);
    return image;
}

// ---- The book ----

class CCollection : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        BookArtInit(BOOK_ART_SET_COLLECTION);
        FrameCreate(frame, CHILD_STYLES, BOOK_COLLECT_CHILD_GRID, BookCollectGridProc, nullptr,
                    nullptr);
        ArchiveImage(frame, BOOK_COLLECT_CHILD_BACKGROUND, BACKGROUND_FILE, BACKGROUND_IMAGE,
                     BACKGROUND_UV);
        FrameAddClass(frame, UiCtlDlgProc, DIALOG_FLAGS);
        // Drops on the book are handled in BookCollectionProc, which needs this frame to take part
        // in them.
        FrameSetMouseFlags(frame, MOUSE_FLAG_DROP, 0);
    }
    void OnClose(int* cancel) override {
        // The Book window closes, not this frame.
        if (cancel)
            *cancel = 1;
        FrameNotifyParent(FrameId(), BOOK_NOTIFY_CLOSE, nullptr, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t frame = FrameId();
        if (const uint32_t bg = FrameGetChild(frame, BOOK_COLLECT_CHILD_BACKGROUND))
            FrameSetRect(bg, Coord2f{0, 0}, m->clientSize);
        if (const uint32_t grid = FrameGetChild(frame, BOOK_COLLECT_CHILD_GRID)) {
            // The grid gets the size it asks for and is centred: with a client width of 256 and a
            // grid 200 wide, it starts at x = 28.
            const Coord2f size = FrameMeasure(grid, m->clientSize);
            FrameSetRect(grid,
                         Coord2f{(m->clientSize.x - size.x) / 2, (m->clientSize.y - size.y) / 2},
                         size);
        }
    }
    void OnMeasure(const FrameMsgMeasure* m) override { BookMeasureAs(m, BOOK_SIZE); }
};

// Enables the grid and has it rebuild its slots from the current context.
void Refill(uint32_t frame) {
    if (const uint32_t grid = FrameGetChild(frame, BOOK_COLLECT_CHILD_GRID)) {
        FrameEnable(grid, true);
        FrameSendMsg(grid, BOOK_GRID_MSG_FILL, nullptr, nullptr);
    }
}

// Finds the page by the dragged item, not by the slot under the cursor, so an item may be dropped
// anywhere on the book. A drag that carries no item gives -1.
int32_t DroppedPage(const FrameMsgDrag* m) {
    uint32_t item = 0;
    return BookDragItem(m, &item) ? BookFindPageForItem(item) : -1;
}

// ---- The grid ----

void Arrange(const CArray<uint32_t>& items, Coord2f size) {
    if (!items.Count())
        return;
    const Coord2f slot = FrameMeasure(items[0], Coord2f{0, 0});
    for (uint32_t i = 0; i < items.Count(); ++i)
        FrameSetRect(items[i], BookGridSlotPos(i, slot, size.y), slot);
}

// Asks for the full column count in width even if the last or only row is partly filled, so the
// grid does not shift sideways as pages are added. An empty list leaves the result as it was.
void Measure(const CArray<uint32_t>& items, FrameMsgMeasure* m) {
    if (!m || !m->result || !items.Count())
        return;
    const Coord2f slot = FrameMeasure(items[0], Coord2f{0, 0});
    *m->result =
        Coord2f{float(BOOK_GRID_COLUMNS) * slot.x, float(BookGridRows(items.Count())) * slot.y};
}

// Rebuilds the list from nothing, so slots of a previous book cannot remain.
void Fill(uint32_t grid) {
    const uint32_t list = FrameGetChild(grid, BOOK_GRID_CHILD_LIST);
    if (!list)
        return;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    const uint32_t pages = BookGetContext().pageCount;
    // Starts at 1 because page 0 gets no slot. A count of 4 gives pages 1, 2 and 3 at grid
    // positions 0, 1 and 2, and a count of 0 or 1 gives none.
    for (uint32_t page = 1; page < pages; ++page)
        if (const uint32_t slot =
                CtlFrameListAddItem(list, CHILD_STYLES, page, BookCollectSlotProc, nullptr))
            FrameSendMsg(slot, BOOK_SLOT_MSG_SET, BookWord(page), nullptr);
    // The number of rows may have changed, and with it the size that Measure reports.
    FrameInvalidateLayout(grid);
}

// ---- A slot ----

class CSlot : public CBookDragSource {
  public:
    int32_t m_page = -1;

    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t image =
                ArchiveImage(frame, BOOK_SLOT_CHILD_FRAME, SLOT_FILE, SLOT_SIZE, Coord2f{1, 1})) {
            FrameSetLayer(image, LAYER_SLOT_FRAME);
            // Clears the mouse flags of the image, and below those of the picture, so that
            // hovering and dragging reach the slot, which owns the tooltip and the drag.
            FrameSetMouseFlags(image, 0, ~0u);
        }
        if (const uint32_t pic = BookChild(frame, CHILD_STYLES, BOOK_SLOT_CHILD_PICTURE,
                                           BookPictureProc, nullptr, LAYER_SLOT_PICTURE))
            FrameSetMouseFlags(pic, 0, ~0u);
    }
    // Shows a page in the slot. A filled page is drawn at full opacity and an unfilled one dimmed.
    // A page without information or a definition loses both its picture and its tooltip, which
    // clears whatever an earlier call had set.
    void Set(int32_t page) {
        m_page = page;
        const uint32_t frame = FrameId();
        BookPageInfo info;
        if (!BookGetPageInfo(uint32_t(page), &info) || !info.pageDef) {
            BookShowChild(frame, BOOK_SLOT_CHILD_PICTURE, false);
            FrameClearTooltip(frame);
            return;
        }
        if (const uint32_t pic = FrameGetChild(frame, BOOK_SLOT_CHILD_PICTURE)) {
            const BookPicture p =
                BookPagePicture(*info.pageDef, BOOK_PICTURE_SIZE_ICON, !info.filled);
            FrameSendMsg(pic, BOOK_PICTURE_MSG_SET, const_cast<BookPicture*>(&p), nullptr);
            FrameSetOpacity(pic, info.filled ? 1.0f : DIMMED_OPACITY);
            FrameShow(pic, true);
        }
        // A filled page prefers its caption, an unfilled one the name of the item that fills it.
        // If that text is missing or empty, the full item tip takes its place when an item is
        // known, and otherwise there is no tooltip.
        const char16_t* text = nullptr;
        if (info.filled)
            text = info.captionText;
        else if (info.fillItem)
            text = BookP().GetItemName(info.fillItem);
        // The size is in bytes and includes the terminator: a text of 3 characters passes (3 + 1)
        // * 2 = 8.
        if (text && *text) {
            FrameSetTooltip(frame, 0, UiTipTextProc, text,
                            (StrLen(text) + 1) * uint32_t(sizeof(char16_t)));
        } else if (info.fillItem) {
            const GmTipItemCreate tip = {info.fillItem, ITEM_TIP_FLAGS};
            FrameSetTooltip(frame, 0, GmTipItemProc, &tip, sizeof(tip));
        } else {
            FrameClearTooltip(frame);
        }
    }
    // Tests m_page before the cast, as the initial -1 would become a huge unsigned page number.
    // The page must be filled and its definition must carry the action flag.
    bool Draggable() const {
        BookPageInfo info;
        return m_page > 0 && BookGetPageInfo(uint32_t(m_page), &info) && info.filled &&
               info.pageDef && (info.pageDef->flags & BOOK_PAGE_FLAG_ACTION);
    }
    bool CanDrag() override { return Draggable(); }
    // Must run only for a slot that Draggable accepts, because the page's definition is used
    // directly. The drag begins even if no picture frame could be made for the cursor.
    void StartDrag() override {
        BookPageInfo info;
        BookGetPageInfo(uint32_t(m_page), &info);
        if (const uint32_t drag =
                FrameDragFrameCreate(0, BookPictureProc, nullptr, SLOT_SIZE, DRAG_HOT)) {
            const BookPicture p = BookPagePicture(*info.pageDef, BOOK_PICTURE_SIZE_ICON, false);
            FrameSendMsg(drag, BOOK_PICTURE_MSG_SET, const_cast<BookPicture*>(&p), nullptr);
        }
        // The drag counts pages from 0 without the contents, so the slot of page 3 sends 2.
        const BookPageDrag data = {BookGetContext().itemId, uint32_t(m_page) - 1};
        FrameDragStart(FrameId(), FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_HELD, BOOK_DRAG_PAGE, &data,
                       sizeof(data));
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t frame = FrameId();
        if (const uint32_t image = FrameGetChild(frame, BOOK_SLOT_CHILD_FRAME))
            FrameSetRect(image, Coord2f{0, 0}, m->clientSize);
        // The slot frame image fills the slot, while the picture keeps its own measured size in
        // the middle.
        if (const uint32_t pic = FrameGetChild(frame, BOOK_SLOT_CHILD_PICTURE)) {
            const Coord2f size = FrameMeasure(pic, m->clientSize);
            FrameSetRect(
                pic, Coord2f{(m->clientSize.x - size.x) / 2, (m->clientSize.y - size.y) / 2}, size);
        }
    }
    void OnMeasure(const FrameMsgMeasure* m) override { BookMeasureAs(m, SLOT_SIZE); }
};

} // namespace bkcollect

// Fills rows from the left, with the first row at the highest y. In a list 256 high with slots of
// 64, row 0 sits at 256 - 64 = 192 and row 3 at 0.
Coord2f BookGridSlotPos(uint32_t slot, Coord2f slotSize, float listHeight) {
    const uint32_t column = slot % BOOK_GRID_COLUMNS, row = slot / BOOK_GRID_COLUMNS;
    return Coord2f{float(column) * slotSize.x, listHeight - float(row + 1) * slotSize.y};
}

// Rounds up, so one slot beyond a full row adds a row, and 0 slots need none. Measure and
// BookGridSlotPos must agree on the column count, or slots would fall outside the measured area.
uint32_t BookGridRows(uint32_t slots) {
    return slots / BOOK_GRID_COLUMNS + (slots % BOOK_GRID_COLUMNS ? 1 : 0);
}

// Takes the book's own messages and the drag messages here and leaves the rest to the control.
int BookCollectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bkcollect::CCollection;
    switch (hdr->msgId) {
    case BOOK_MSG_OPEN:
        // Opening also sets the title, since the book may now be another item; a reload or refresh
        // keeps it.
        FrameSetTitle(hdr->frameId, BookGetItemName());
        bkcollect::Refill(hdr->frameId);
        return 0;
    case BOOK_MSG_RELOAD:
    case BOOK_MSG_REFRESH:
        bkcollect::Refill(hdr->frameId);
        return 0;
    case FRAME_MSG_DROP:
        // A result of 0 or less means no page takes the item, and the drop is consumed without a
        // notice.
        if (const int32_t page = bkcollect::DroppedPage(static_cast<const FrameMsgDrag*>(p1));
            page > 0)
            FrameNotifyParent(hdr->frameId, BOOK_NOTIFY_FILL_PAGE, BookWord(uint32_t(page)),
                              nullptr);
        return 0;
    case FRAME_MSG_DRAG_OVER: {
        const auto* m = static_cast<const FrameMsgDrag*>(p1);
        BookPageInfo info;
        // The drag is accepted while hovering only if the item's page is still unfilled.
        if (const int32_t page = bkcollect::DroppedPage(m);
            page > 0 && BookGetPageInfo(uint32_t(page), &info) && !info.filled)
            BookDragAccept(m);
        return 0;
    }
    default:
        return UiCtlProc<CCollection>(hdr, p1, p2);
    }
}

// A thin frame around the list: it passes its size down to the list and the list's measured size
// up to the collection, which uses it to centre the grid.
int BookCollectGridProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t grid = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (const uint32_t list = FrameCreate(grid, bkcollect::CHILD_STYLES, BOOK_GRID_CHILD_LIST,
                                              CtlFrameListProc, nullptr, nullptr)) {
            // The cast to void* drops the function's type, so the compiler will not notice if
            // Arrange's signature stops matching what the list calls.
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                         reinterpret_cast<void*>(bkcollect::Arrange), nullptr);
            CtlFrameListSetMeasureHandler(list, bkcollect::Measure);
        }
        break;
    case BOOK_GRID_MSG_FILL:
        bkcollect::Fill(grid);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* m = static_cast<const FrameMsgRectChanged*>(p1))
            if (const uint32_t list = FrameGetChild(grid, BOOK_GRID_CHILD_LIST))
                FrameSetRect(list, Coord2f{0, 0}, m->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        // The result is written only when the list exists, so a failed creation leaves the
        // caller's value alone.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            if (const uint32_t list = FrameGetChild(grid, BOOK_GRID_CHILD_LIST))
                *m->result = FrameMeasure(list, Coord2f{m->w, m->h});
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Drag handling sees each message before the control does and may consume it, which needs the
// control's m_dragging and so waits until the control exists. A page sent before then is ignored.
int BookCollectSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bkcollect::CSlot;
    CSlot* s = GmCtlFind<CSlot>(hdr);
    bool dropped = false;
    if (s && BookDragOutMsg(hdr, p1, BOOK_DRAG_PAGE, &s->m_dragging, &dropped))
        return 0;
    if (hdr->msgId == BOOK_SLOT_MSG_SET) {
        if (s)
            s->Set(int32_t(BookWordOf(p1)));
        return 0;
    }
    return UiCtlProc<CSlot>(hdr, p1, p2);
}
