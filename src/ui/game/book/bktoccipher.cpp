/*
 * Runs the model book, a folding book that shows either a contents page or a single filled page.
 * CModelBook holds the shared state: the tracked item, the page to show and the fold, which a
 * spring moves on every update. The contents page lists the pages that the tracked item fits, and
 * it learns that item by a notification whose parameter points to the answer; its picture slot
 * asks the same way through the contents page. Filling a page or using its action folds the book
 * and tells the parent, and the book unfolds only when the page mask agrees with what is to be
 * shown. Both page holders start hidden until BOOK_MSG_OPEN picks one.
 */
#include "ui/game/book/bktoccipher.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmodelview.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkmain.h"
#include "ui/game/book/bkpagectl.h"
#include "ui/game/book/bktoc.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/inventory/invtypes.h"

#include <algorithm>

namespace bktoccipher {

constexpr Coord2f BOOK_SIZE = {512, 490}, SIDE_POS = {128, 20};
// 450 is the height of the pages, BOOK_SIZE.y less the 40 that BookModelGeometry takes off, so
// only that part of the 512-high image is used.
constexpr Coord2f SIDE_IMAGE = {128, 512}, SIDE_UV = {128.0f / 128, 450.0f / 512};
constexpr uint32_t MODEL_STYLES = 0x140, MOUSE_FLAG_DROP = 0x8;
constexpr int32_t LAYER_MODEL = 3, LAYER_SIDE = 1, LAYER_CLOSE = 2, LAYER_HOLDERS = 0;
constexpr Coord3f MODEL_EYE = {0, 39.5f, 0}, LIGHT_DIRECTION = {1, -1, -1};
constexpr uint8_t LIGHT_WHITE[3] = {0xFF, 0xFF, 0xFF};
constexpr float LIGHT_INTENSITY = 0.75f, LIGHT_SECOND_INTENSITY = 0.1f;
constexpr uint32_t MODEL_FILE = 329762, FOLD_SEQUENCE = 0x30502BC2, FOLD_SEQUENCE_MODE = 4;
// The fold value runs between 0 (folded) and 1 (open). LATCH_VALUE is both the limit under which
// the book counts as folded and the value it unfolds from.
constexpr float FADE_SECONDS = 0.5f, SMOOTH_TIME = 1.0f, LATCH_VALUE = 0.1f;
// CItemPage::Set cuts this range to the pages the book defines, so a book of three pages lists 1
// to 3 at most.
constexpr uint32_t TOC_FIRST = 1, TOC_LAST = 9;
constexpr uint32_t TEXT_NO_ITEM = 72194, TEXT_HINT = 77603;
constexpr float SLOT_SIZE = 64, DIMMED_OPACITY = 0.5f;
// The dragged image is three quarters of the slot picture (52 * 0.75 = 39, 64 * 0.75 = 48) and is
// held by its centre.
constexpr Coord2f SLOT_PICTURE = {52, 64}, DRAG_SIZE = {39, 48}, DRAG_HOT = {19.5f, 24};
constexpr uint32_t DRAG_IMAGE_STYLE = 10, DRAG_MODE_HELD = 0;
constexpr float ITEM_PAGE_RESERVE = 32, ITEM_PAGE_LEFT = 20, ITEM_PAGE_RIGHT = 10;
constexpr uint32_t LINE_STYLES = 0x1100, VIEW_STYLES = 0x20100, ENTRY_STYLES = 0x300;
// The inventory holds few items of one kind; a service that never ends its list is cut off.
constexpr uint32_t MAX_ENUMERATED = 4096;

// Asks the parent for the tracked item (BOOK_NO_TRACKED_ITEM none, 0 no filter).
int32_t AskTracked(uint32_t frame, uint32_t notifyId) {
    // The answer is a local variable, so the parent has to write it before FrameNotifyParent
    // returns. If nobody writes, 0 remains, which CItemPage::Set takes as no filter and lists the
    // whole range.
    int32_t answer = 0;
    FrameNotifyParent(frame, notifyId, &answer, nullptr);
    return answer;
}

// The asker passes the address of its answer in param1. Null means there is nowhere to write, so
// callers test the result first.
int32_t* Answer(const FrameNotify* n) {
    return n ? static_cast<int32_t*>(n->param1) : nullptr;
}

// ---- The book ----

class CModelBook : public CUiCtl {
  public:
    // 0 from Action until OnUpdate starts the unfolding, otherwise 1.
    uint32_t m_opened = 1;
    int32_t m_trackedItem = BOOK_NO_TRACKED_ITEM;
    // 0 stands for the contents. Pages count from 1 and must stay below the context's pageCount.
    uint32_t m_shownPage = 0;
    // The spring's state between updates. Velocity is kept as well as value, or the motion would
    // start from rest at every update.
    float m_smoothTime = SMOOTH_TIME, m_openValue = 1, m_openTarget = 1, m_openVelocity = 0;

    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // Comes first because the side image below takes its material from this art set.
        BookArtInit(BOOK_ART_SET_MODEL);
        if (const uint32_t model = BookChild(f, MODEL_STYLES, BOOK_MODEL_CHILD_MODEL,
                                             Ctl3dModelProc, nullptr, LAYER_MODEL)) {
            Ctl3dModelSetEye(model, MODEL_EYE);
            Ctl3dModelSetLight(model, LIGHT_DIRECTION, LIGHT_WHITE, LIGHT_INTENSITY, LIGHT_WHITE,
                               LIGHT_SECOND_INTENSITY);
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(MODEL_FILE, path);
            Ctl3dModelLoad(model, path);
        }
        if (const uint32_t side =
                BookChild(f, 0, BOOK_MODEL_CHILD_SIDE, CtlImgProc, nullptr, LAYER_SIDE)) {
            HANDLE material = BookArtGetMaterial(BOOK_ART_MODEL_SIDE);
            const float natural[2] = {SIDE_IMAGE.x, SIDE_IMAGE.y}, uv[2] = {SIDE_UV.x, SIDE_UV.y},
                        pos[2] = {0, 0};
            CtlImgSetImage(side, material, natural, uv, pos);
            // The handle belongs to this function and is closed once the image is set.
            if (material)
                HandleClose(material);
        }
        BookChild(f, BOOK_BUTTON_STYLE_CLOSE, BOOK_MODEL_CHILD_CLOSE, BookButtonProc, nullptr,
                  LAYER_CLOSE);
        // Both holders are made up front and stay; opening and unfolding only change which one is
        // shown.
        Holder(BOOK_MODEL_CHILD_CONTENTS, BookItemPageProc);
        Holder(BOOK_MODEL_CHILD_PAGE, BookSinglePageProc);
        // The update message drives the fold, and the bag message lets the book drop a tracked
        // item that has left the bag.
        FrameRegisterMsg(f, FRAME_MSG_UPDATE);
        FrameRegisterMsg(f, UI_MSG_ITEM_REMOVED_FROM_BAG);
        FrameSetMouseFlags(f, MOUSE_FLAG_DROP, 0);
        FrameFadeOpacity(f, 0, 1, FADE_SECONDS, 0);
    }
    void Holder(uint32_t code, FrameProc content) {
        const uint32_t h = BookChild(FrameId(), FRAME_STYLE_HIDDEN, code, BookPageHolderProc,
                                     nullptr, LAYER_HOLDERS);
        if (!h)
            return;
        const BookHolderContent c = {0, content, nullptr};
        FrameSendMsg(h, BOOK_HOLDER_MSG_SET_CONTENT, const_cast<BookHolderContent*>(&c), nullptr);
    }
    // Bit 0 is page 1. The mask is taken from the context at each call, so a change there takes
    // effect at the next use without a reload.
    uint32_t Mask() const {
        return BookFilledMask(BookGetContext().pageMask, BookGetContext().pageCount);
    }
    // The range is the same each time. The list differs because the page asks back for
    // m_trackedItem while it handles the message, so callers change m_trackedItem first.
    void ListContents() {
        if (const uint32_t h = FrameGetChild(FrameId(), BOOK_MODEL_CHILD_CONTENTS)) {
            BookTocRange range = {TOC_FIRST, TOC_LAST, BOOK_SIDE_RIGHT};
            FrameSendMsg(h, BOOK_PAGE_MSG_SET, &range, nullptr);
        }
    }
    // Sets the content only. Which holder is visible is decided by the mask, in Open and in
    // OnUpdate.
    void ShowPage(uint32_t page) {
        m_shownPage = page;
        if (!page) {
            ListContents();
            return;
        }
        if (const uint32_t h = FrameGetChild(FrameId(), BOOK_MODEL_CHILD_PAGE))
            FrameSendMsg(h, BOOK_PAGE_MSG_SET, BookWord(page), nullptr);
    }
    void Open() {
        // The page is chosen before Reload, which sends it to its holder. With nothing filled the
        // choice is left out, as Reload then goes back to 0 and the contents.
        if (Mask())
            m_shownPage = BookModelShownPage(BookGetContext().pageMask, BookGetContext().pageCount);
        Reload();
        BookShowChild(FrameId(), BOOK_MODEL_CHILD_PAGE, Mask() != 0);
        BookShowChild(FrameId(), BOOK_MODEL_CHILD_CONTENTS, Mask() == 0);
    }
    void Reload() {
        // A page kept from a longer book of the same kind is no page of this one.
        if (m_shownPage >= BookGetContext().pageCount)
            m_shownPage = 0;
        if (Mask()) {
            // Page 0 is allowed here and makes ShowPage list the contents.
            ShowPage(m_shownPage);
        } else {
            // A reload while the mask is still empty also ends the wait for a requested page: with
            // 0 to show and nothing filled, OnUpdate may unfold to the contents.
            m_shownPage = 0;
            ListContents();
        }
    }
    // Starts the fold. The entries and the page's button are disabled until OnUpdate unfolds the
    // book, so a second click can't send another request meanwhile.
    void Action() {
        const uint32_t f = FrameId();
        if (const uint32_t model = FrameGetChild(f, BOOK_MODEL_CHILD_MODEL))
            Ctl3dModelPlaySequence(model, FOLD_SEQUENCE, FOLD_SEQUENCE_MODE);
        // Only the target moves; the value follows over the next updates.
        m_openTarget = 0;
        m_opened = 0;
        if (const uint32_t h = FrameGetChild(f, BOOK_MODEL_CHILD_PAGE))
            FrameSendMsg(h, BOOK_MODEL_PAGE_MSG_ENABLE, BookWord(0), nullptr);
        if (const uint32_t h = FrameGetChild(f, BOOK_MODEL_CHILD_CONTENTS))
            FrameEnable(h, false);
    }
    // The item must belong to a page and must not be tracked already. Pages count from 1, so 0 or
    // less means that no page takes it. The page is written even when the answer is false.
    bool Droppable(uint32_t item, int32_t* page) const {
        *page = BookFindPageForItem(item);
        return int32_t(item) != m_trackedItem && *page > 0;
    }
    void OnDrop(const FrameMsgDrag* m) {
        uint32_t item = 0;
        int32_t page = 0;
        if (!BookDragItem(m, &item) || !Droppable(item, &page))
            return;
        // Set before listing, since the contents page asks for it during ListContents. Nothing is
        // filled yet; that takes a click on the entry.
        m_trackedItem = int32_t(item);
        ListContents();
    }
    // A drag is accepted only while no page of the book is filled and the item's own page exists
    // and is empty.
    void OnDragOver(const FrameMsgDrag* m) const {
        uint32_t item = 0;
        int32_t page = 0;
        BookPageInfo info;
        if (BookDragItem(m, &item) && !Mask() && Droppable(item, &page) &&
            BookGetPageInfo(uint32_t(page), &info) && !info.filled)
            BookDragAccept(m);
    }
    void OnRemoved(const void* p1) {
        if (!p1)
            return;
        const uint32_t item = uint32_t(static_cast<const UiMsgItemInBag*>(p1)->item);
        // The sentinel is tested first, so an item id that happens to equal it when cast can't
        // match an untracked state.
        if (m_trackedItem == BOOK_NO_TRACKED_ITEM || int32_t(item) != m_trackedItem)
            return;
        m_trackedItem = BOOK_NO_TRACKED_ITEM;
        ListContents();
    }
    // The child's code is looked at before the notification id, because BOOK_MODEL_NOTIFY_TRACKED
    // is a question when it comes from the contents and a button click when it comes from the
    // page.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t f = FrameId();
        if (n->code == BOOK_MODEL_CHILD_CLOSE) {
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(f, BOOK_NOTIFY_CLOSE, nullptr, nullptr);
            return;
        }
        if (n->code == BOOK_MODEL_CHILD_CONTENTS) {
            switch (n->notifyId) {
            case BOOK_ENTRY_NOTIFY_FILL:
            case BOOK_ENTRY_NOTIFY_GO_TO: {
                // An entry's button and its caption do the same here: both ask to fill the page.
                // With page 3, m_shownPage becomes 3 while the mask may still be 0, and that
                // difference holds the book folded until the mask changes.
                const uint32_t page = uint32_t(BookWordOf(n->param1));
                Action();
                FrameNotifyParent(f, BOOK_NOTIFY_FILL_PAGE, BookWord(page), nullptr);
                ShowPage(page);
                break;
            }
            case BOOK_MODEL_NOTIFY_TRACKED:
                // Reaches the slot and the contents page as the return value of AskTracked.
                if (int32_t* out = Answer(n))
                    *out = m_trackedItem;
                break;
            case BOOK_MODEL_NOTIFY_FORGET:
                m_trackedItem = BOOK_NO_TRACKED_ITEM;
                break;
            default:
                break;
            }
            return;
        }
        if (n->code == BOOK_MODEL_CHILD_PAGE && n->notifyId == BOOK_MODEL_NOTIFY_TRACKED) {
            Action();
            // The parent gets the page number before m_shownPage is cleared. From then on 0 is to
            // be shown, so the book stays folded until the mask is empty.
            FrameNotifyParent(f, BOOK_NOTIFY_PAGE_ACTION, BookWord(m_shownPage), nullptr);
            m_trackedItem = BOOK_NO_TRACKED_ITEM;
            m_shownPage = 0;
            ListContents();
        }
    }
    void OnUpdate(const FrameMsgUpdate* u) override {
        // With ITEM_BOOKS in the context the spring and the layout are left as they are.
        if (!u || BookGetContext().book == ITEM_BOOKS)
            return;
        SpringDamper1 spring;
        // The spring is built anew each time from the members, and only value and velocity are
        // written back; the target changes in Action and below.
        spring.smoothTime = m_smoothTime;
        spring.value[0] = m_openValue;
        spring.target[0] = m_openTarget;
        spring.velocity[0] = m_openVelocity;
        spring.Update(u->elapsed);
        m_openValue = spring.value[0];
        m_openVelocity = spring.velocity[0];
        const uint32_t f = FrameId();
        // Unfold once what is to be shown agrees with the server's mask.
        if (!m_opened && m_openValue < LATCH_VALUE && (m_shownPage != 0) == (Mask() != 0)) {
            // Reached when the fold value has dropped under 0.1 and both sides agree, either a
            // page to show and a filled mask or neither. If the mask changes early, the fold still
            // runs down first; if it never changes, the book stays folded.
            m_openTarget = 1;
            m_openValue = LATCH_VALUE;
            m_opened = 1;
            // The holders are swapped here, while the book is folded, so the change of page is not
            // seen on an open book.
            BookShowChild(f, BOOK_MODEL_CHILD_CONTENTS, Mask() == 0);
            BookShowChild(f, BOOK_MODEL_CHILD_PAGE, Mask() != 0);
            if (const uint32_t h = FrameGetChild(f, BOOK_MODEL_CHILD_PAGE))
                FrameSendMsg(h, BOOK_MODEL_PAGE_MSG_ENABLE, BookWord(1), nullptr);
            if (const uint32_t h = FrameGetChild(f, BOOK_MODEL_CHILD_CONTENTS))
                FrameEnable(h, true);
        }
        Place();
    }
    // Turns the fold value into rectangles. Runs after every spring step and after a layout, so
    // the two can't disagree.
    void Place() {
        const uint32_t f = FrameId();
        const BookModelFold g = BookModelGeometry(m_openValue, FrameGetDesiredSize(f));
        if (const uint32_t side = FrameGetChild(f, BOOK_MODEL_CHILD_SIDE)) {
            FrameShow(side, g.sideShown);
            if (g.sideShown) {
                FrameSetRect(side, SIDE_POS, g.sideSize);
                FrameSetScrollOffset(side, Coord2f{g.sideScrollX, 0});
            }
        }
        // Only the visible holder is placed: the contents if shown, otherwise the page. The hidden
        // one gets its rectangle at the first Place after it is shown.
        uint32_t page = FrameGetChild(f, BOOK_MODEL_CHILD_CONTENTS);
        if (!page || !FrameIsShown(page))
            page = FrameGetChild(f, BOOK_MODEL_CHILD_PAGE);
        if (page) {
            FrameSetRect(page, g.pagePos, g.pageSize);
            FrameSetScrollOffset(page, Coord2f{g.pageScrollX, 0});
        }
        if (const uint32_t close = FrameGetChild(f, BOOK_MODEL_CHILD_CLOSE))
            FrameSetRect(close, g.closePos, Coord2f{BOOK_BUTTON_WIDTH, BOOK_BUTTON_HEIGHT});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        // The model takes the left half of the client area at full height.
        if (const uint32_t model = FrameGetChild(f, BOOK_MODEL_CHILD_MODEL))
            FrameSetRect(model, Coord2f{0, 0}, Coord2f{m->clientSize.x / 2, m->clientSize.y});
        // Place positions the side strip only while it is shown, so its position is set here in
        // any case.
        if (const uint32_t side = FrameGetChild(f, BOOK_MODEL_CHILD_SIDE))
            FrameSetPos(side, SIDE_POS);
        Place();
    }
    void OnMeasure(const FrameMsgMeasure* m) override { BookMeasureAs(m, BOOK_SIZE); }
};

// ---- The item-page contents page ----

bool ItemFitsPage(uint32_t tracked, uint32_t page) {
    // A page that has no definition, or takes no item, fits nothing.
    BookPageInfo info;
    if (!BookGetPageInfo(page, &info) || !info.pageDef || info.pageDef->item == BOOK_NO_ITEM)
        return false;
    uint32_t item = 0;
    // The service walks the items of one kind: it takes the previous id, starting from 0, and
    // returns the next. The walk ends at 0 or when an id repeats, so a service stuck on one item
    // can't loop on. With items 88 and 90 in the bag, tracked 90 is found at the second step.
    for (uint32_t i = 0; i < MAX_ENUMERATED; ++i) {
        const uint32_t prev = item;
        item = BookP().EnumInventoryItems(info.pageDef->item, prev);
        if (!item || item == prev)
            return false;
        if (item == tracked)
            return true;
    }
    return false;
}

class CItemPage : public CUiCtl {
  public:
    int32_t m_side = BOOK_SIDE_NONE;

    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // The page, its view and the list inside clear their mouse flags, while the book frame is
        // the one that sets MOUSE_FLAG_DROP.
        FrameSetMouseFlags(f, 0, ~0u);
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_ITEM_PAGE_CHILD_TITLE, BookSmallTextProc, nullptr, nullptr))
            CtlTextSetCodedText(t, TextEncodeId(BOOK_TEXT_TOC_CAPTION));
        FrameCreate(f, LINE_STYLES, BOOK_ITEM_PAGE_CHILD_LINE, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_NONE)), nullptr);
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_ITEM_PAGE_CHILD_HINT, BookBodyTextProc, nullptr, nullptr))
            CtlTextMlSetCodedTextSafe(t, TextEncodeId(TEXT_HINT));
        if (const uint32_t t =
                FrameCreate(f, 0, BOOK_ITEM_PAGE_CHILD_BODY, BookBodyTextProc, nullptr, nullptr))
            CtlTextMlSetCodedTextSafe(t, TextEncodeId(TEXT_NO_ITEM));
        FrameCreate(f, 0, BOOK_ITEM_PAGE_CHILD_SLOT, BookItemSlotProc, nullptr, nullptr);
        const CtlViewContent list = {0, CtlFrameListProc, nullptr};
        if (const uint32_t view =
                FrameCreate(f, VIEW_STYLES, BOOK_ITEM_PAGE_CHILD_VIEW, BookTextViewProc,
                            const_cast<CtlViewContent*>(&list), nullptr)) {
            FrameSetMouseFlags(view, 0, ~0u);
            if (const uint32_t page = CtlViewGetPage(view))
                FrameSetMouseFlags(page, 0, ~0u);
        }
    }
    static void CtlTextMlSetCodedTextSafe(uint32_t frame, const char16_t* coded);
    // Rebuilds the page from the range and the tracked item. The list is filled first because the
    // slot and the text below it depend on the last page listed.
    void Set(const BookTocRange* range) {
        if (!range)
            return;
        const uint32_t f = FrameId();
        m_side = int32_t(range->side);
        const int32_t tracked = AskTracked(f, BOOK_MODEL_NOTIFY_TRACKED);
        const uint32_t last = BookGetDefinedPageCount();
        // Unlike the loop's start, min may be 0 after the cut. With no defined pages both are 0
        // and the loop, which starts at 1, lists nothing. The cut end is included: {1, 9} in a
        // book of three lists up to 3.
        const uint32_t min = std::min(range->min, last), max = std::min(range->max, last);
        uint32_t shown = 0;
        if (const uint32_t view = FrameGetChild(f, BOOK_ITEM_PAGE_CHILD_VIEW))
            if (const uint32_t list = CtlViewGetPage(view)) {
                FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
                for (uint32_t page = std::max(min, 1u); page <= max; ++page) {
                    // Three cases: 0 lists each page in range, BOOK_NO_TRACKED_ITEM lists none,
                    // and an item id lists the pages it fits.
                    const bool listed = tracked == 0 || (tracked != BOOK_NO_TRACKED_ITEM &&
                                                         ItemFitsPage(uint32_t(tracked), page));
                    if (!listed)
                        continue;
                    uint32_t entry = CtlFrameListGetItemFrameId(list, page);
                    if (!entry)
                        entry = CtlFrameListAddItem(list, ENTRY_STYLES, page, BookTocEntryProc,
                                                    nullptr);
                    // The entry learns its page by message, and the same number is its code in the
                    // list, from which clicks are traced back.
                    if (entry)
                        FrameSendMsg(entry, BOOK_ENTRY_MSG_SET, BookWord(page), nullptr);
                    shown = page;
                }
            }
        // The slot shows the last page listed, or the first of the range when nothing is listed.
        // If pages 2 and 3 are listed, it shows 3.
        const uint32_t slotPage = shown ? shown : min;
        if (const uint32_t slot = FrameGetChild(f, BOOK_ITEM_PAGE_CHILD_SLOT))
            FrameSendMsg(slot, BOOK_MODEL_SLOT_MSG_SET, BookWord(slotPage), nullptr);
        const uint32_t body = FrameGetChild(f, BOOK_ITEM_PAGE_CHILD_BODY);
        // Without a tracked item the body asks for one and the hint is hidden. Otherwise the body
        // describes the slot's page.
        if (tracked == BOOK_NO_TRACKED_ITEM) {
            if (body)
                CtlTextMlSetCodedTextSafe(body, TextEncodeId(TEXT_NO_ITEM));
            BookShowChild(f, BOOK_ITEM_PAGE_CHILD_HINT, false);
        } else {
            BookPageInfo info;
            BookGetPageInfo(slotPage, &info);
            if (body)
                CtlTextMlSetCodedTextSafe(body, info.detailText);
            BookShowChild(f, BOOK_ITEM_PAGE_CHILD_HINT, true);
        }
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_SIDE, BookWord(uint32_t(m_side)), nullptr);
        if (const uint32_t t = FrameGetChild(f, BOOK_ITEM_PAGE_CHILD_TITLE))
            CtlTextSetCodedText(t, BookGetItemName());
        // The texts and the hint's visibility decide how much height the list gets, so the page
        // must be laid out again.
        FrameInvalidateLayout(f);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t f = FrameId();
        if (n->code == BOOK_ITEM_PAGE_CHILD_SLOT) {
            if (n->notifyId == BOOK_MODEL_SLOT_NOTIFY_TRACKED) {
                // Passes the slot's question on to the book and writes the book's reply into the
                // slot's variable.
                if (int32_t* out = Answer(n))
                    *out = AskTracked(f, BOOK_MODEL_NOTIFY_TRACKED);
            } else if (n->notifyId == BOOK_MODEL_NOTIFY_PICTURE_DROPPED) {
                // The picture was dragged out and dropped, which gives up the tracked item.
                FrameNotifyParent(f, BOOK_MODEL_NOTIFY_FORGET, nullptr, nullptr);
            }
            return;
        }
        uint32_t id = 0, page = 0;
        // Entry clicks inside the view go up with their id unchanged and the page number as
        // parameter.
        if (BookListEntryNotify(n, BOOK_ITEM_PAGE_CHILD_VIEW, &id, &page))
            FrameNotifyParent(f, id, BookWord(page), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        const float half = BookHalfLine(f);
        // The margins shrink as children are placed, so the order of the calls is the order on the
        // page from top to bottom.
        Rect2f r = {0, 0, m->clientSize.x, m->clientSize.y};
        BookStackTop(f, BOOK_ITEM_PAGE_CHILD_TITLE, false, &r);
        BookStackTop(f, BOOK_ITEM_PAGE_CHILD_LINE, false, &r);
        FrameMarginsShrink(half, FRAME_MARGINS_TOP, &r);
        BookStackTop(f, BOOK_ITEM_PAGE_CHILD_SLOT, true, &r);
        FrameMarginsShrink(half, FRAME_MARGINS_TOP, &r);
        // The side indents come after title, line and slot, so they narrow only the texts and the
        // list. A client 300 wide leaves them 270.
        FrameMarginsShrink(ITEM_PAGE_RESERVE, FRAME_MARGINS_BOTTOM, &r);
        FrameMarginsShrink(ITEM_PAGE_LEFT, FRAME_MARGINS_LEFT, &r);
        FrameMarginsShrink(ITEM_PAGE_RIGHT, FRAME_MARGINS_RIGHT, &r);
        BookStackTop(f, BOOK_ITEM_PAGE_CHILD_BODY, false, &r);
        FrameMarginsShrink(half, FRAME_MARGINS_TOP, &r);
        // A hidden hint takes no height, so the list moves up into its place.
        if (const uint32_t hint = FrameGetChild(f, BOOK_ITEM_PAGE_CHILD_HINT);
            hint && FrameIsShown(hint))
            FrameLayoutInMargins(
                hint, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT, &r,
                nullptr);
        FrameMarginsShrink(half, FRAME_MARGINS_TOP, &r);
        BookFillRest(f, BOOK_ITEM_PAGE_CHILD_VIEW, r);
    }
};

void CItemPage::CtlTextMlSetCodedTextSafe(uint32_t frame, const char16_t* coded) {
    // Null and empty text both end as an empty literal, so a page without a detail text clears
    // what was shown before.
    CtlTextMlSetCodedText(frame, coded && *coded ? coded : u"");
}

// ---- The picture slot ----

class CItemSlot : public CBookDragSource {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), 0, 0, BookPictureProc, nullptr, nullptr);
    }
    void Set(uint32_t page) {
        const uint32_t f = FrameId();
        const uint32_t pic = FrameGetChild(f, 0);
        BookPageInfo info;
        if (!pic)
            return;
        if (!BookGetPageInfo(page, &info) || !info.pageDef || !info.pageDef->fileId) {
            // A page without a picture leaves the slot empty.
            FrameShow(pic, false);
            return;
        }
        // The picture is dimmed only for an empty page with no item tracked. A filled page or a
        // tracked item shows it at full opacity.
        const int32_t tracked = AskTracked(f, BOOK_MODEL_SLOT_NOTIFY_TRACKED);
        const bool dimmed = !info.filled && tracked == BOOK_NO_TRACKED_ITEM;
        const BookPicture p = BookPagePicture(*info.pageDef, BOOK_PICTURE_SIZE_ICON, dimmed);
        FrameSendMsg(pic, BOOK_PICTURE_MSG_SET, const_cast<BookPicture*>(&p), nullptr);
        FrameSetOpacity(pic, dimmed ? DIMMED_OPACITY : 1.0f);
        FrameShow(pic, true);
    }
    // Only a real item id can be dragged; the untracked value and 0, which means no filter, name
    // no item.
    bool CanDrag() override {
        const int32_t item = AskTracked(FrameId(), BOOK_MODEL_SLOT_NOTIFY_TRACKED);
        return item != BOOK_NO_TRACKED_ITEM && item != 0;
    }
    void StartDrag() override {
        // Asked again here, as the slot keeps no copy of the item. It relies on CanDrag having
        // ruled out the values that are not ids.
        const uint32_t item = uint32_t(AskTracked(FrameId(), BOOK_MODEL_SLOT_NOTIFY_TRACKED));
        const GmCtlItemImageCreate create = {DRAG_IMAGE_STYLE, 0, item, 0};
        FrameDragFrameCreate(0, GmCtlItemImageProc, const_cast<GmCtlItemImageCreate*>(&create),
                             DRAG_SIZE, DRAG_HOT);
        // The drag carries the item id under the kind INV_DRAG_ITEM, the same kind
        // BookItemSlotProc watches for the end of the drag.
        const InvItemDrag drag = {INV_DRAG_ITEM, item};
        FrameDragStart(FrameId(), FRAME_MOUSE_BUTTON_LEFT, DRAG_MODE_HELD, INV_DRAG_ITEM, &drag,
                       sizeof(drag));
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        HANDLE material = BookArtGetMaterial(BOOK_ART_ITEM_BACKGROUND);
        if (!p || !material)
            return;
        FrameSetLayerModel(FrameId(), p->clientRect, material, Coord2f{1, 1}, Coord2f{0, 0}, 0,
                           nullptr);
        HandleClose(material);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        // Centres the picture: in a slot of 64 x 64 its offset is (64 - 52) / 2 = 6 across and 0
        // down.
        if (const uint32_t pic = FrameGetChild(FrameId(), 0))
            FrameSetRect(pic,
                         Coord2f{(m->clientSize.x - SLOT_PICTURE.x) / 2,
                                 (m->clientSize.y - SLOT_PICTURE.y) / 2},
                         SLOT_PICTURE);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        BookMeasureAs(m, Coord2f{SLOT_SIZE, SLOT_SIZE});
    }
};

// ---- The single page ----

class CSinglePage : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // The body text sits inside a view, so a long text can scroll between the caption and the
        // button.
        const CtlViewContent body = {0, BookBodyTextProc, nullptr};
        FrameCreate(f, VIEW_STYLES, BOOK_SINGLE_CHILD_BODY, BookTextViewProc,
                    const_cast<CtlViewContent*>(&body), nullptr);
        FrameCreate(f, 0, BOOK_SINGLE_CHILD_CAPTION, BookTitleTextProc, nullptr, nullptr);
        FrameCreate(f, LINE_STYLES, BOOK_SINGLE_CHILD_LINE, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_NONE)), nullptr);
        FrameCreate(f, 0, BOOK_SINGLE_CHILD_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(BOOK_TEXT_PAGE_ACTION)), nullptr);
        FrameSendMsg(f, BOOK_PAGE_BG_MSG_SIDE, BookWord(BOOK_SIDE_RIGHT), nullptr);
    }
    void Set(uint32_t page) {
        const uint32_t f = FrameId();
        BookPageInfo info;
        // The result is not tested; a page without a definition is caught below, where it yields a
        // null caption.
        BookGetPageInfo(page, &info);
        BookSetBodyOrHide(f, BOOK_SINGLE_CHILD_BODY, info.bodyText);
        BookSetTextOrHide(f, BOOK_SINGLE_CHILD_CAPTION,
                          info.pageDef ? BookGetPageCaption(info) : nullptr);
        FrameInvalidateLayout(f);
    }
    void OnNotify(const FrameNotify* n) override {
        // Sent with no answer pointer. The book knows it as the button click because it comes from
        // the page child and not from the contents.
        if (n && n->code == BOOK_SINGLE_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), BOOK_MODEL_NOTIFY_TRACKED, nullptr, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        Rect2f r = {0, 0, m->clientSize.x, m->clientSize.y};
        BookStackTop(f, BOOK_SINGLE_CHILD_CAPTION, false, &r);
        BookStackTop(f, BOOK_SINGLE_CHILD_LINE, false, &r);
        FrameMarginsShrink(BookHalfLine(f), FRAME_MARGINS_TOP, &r);
        // The button takes its height from the bottom before the body is placed, as the body then
        // fills all that is left.
        BookStackBottom(f, BOOK_SINGLE_CHILD_BUTTON, true, &r);
        BookFillRest(f, BOOK_SINGLE_CHILD_BODY, r);
    }
};

} // namespace bktoccipher

// Clears bits that belong to no page. pageCount is one more than the number of pages, so 4 keeps
// three bits: 0xF becomes 0x7. A count of 0 gives an empty mask. From 32 pages up the mask is
// returned whole, because shifting a 32-bit value by 32 is undefined.
uint32_t BookFilledMask(uint32_t mask, uint32_t pageCount) {
    const uint32_t defined = pageCount ? pageCount - 1 : 0;
    return defined >= 32 ? mask : mask & ((1u << defined) - 1);
}

// The highest filled page, or 0 when none is. Later bits overwrite earlier ones: mask 5 in a book
// with pageCount 4 has pages 1 and 3 filled and gives 3. The result is always below pageCount, as
// CModelBook::Reload requires.
uint32_t BookModelShownPage(uint32_t mask, uint32_t pageCount) {
    const uint32_t filled = BookFilledMask(mask, pageCount);
    uint32_t page = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (filled & (1u << bit))
            page = bit + 1;
    return page;
}

BookModelFold BookModelGeometry(float v, Coord2f size) {
    BookModelFold g{};
    const float quarter = 0.25f * size.x;
    // t covers the last quarter of the opening: 0 up to v = 0.75, 0.6 at v = 0.9 and 1 at v = 1.
    // The side strip is hidden while t is under 0.1, so until v is about 0.775.
    const float t = std::max((v - 0.75f) * 4, 0.0f);
    g.sideShown = t >= 0.1f;
    g.sideSize = Coord2f{quarter * t, size.y - 40};
    g.sideScrollX = -(1 - v) * quarter;
    // The page widens first and is at full width from v = 0.75 on, after which the growing strip
    // pushes it to the right. At v = 0.5 in a 512 x 490 book, s is about 0.667: the page is 256
    // wide at x = 127.5 and scrolled by -128.
    const float s = v <= 0.75f ? v * 1.3333334f : 1;
    g.pagePos = Coord2f{quarter + quarter * t - 0.5f, 20};
    g.pageSize = Coord2f{s * 0.75f * size.x, size.y - 40};
    g.pageScrollX = -0.75f * size.x * (1 - s);
    // The close button hangs on the page's right edge and moves with the fold: in the example
    // above at 127.5 + 256 - 139 = 244.5.
    g.closePos = Coord2f{g.pagePos.x + g.pageSize.x - 139, 400};
    return g;
}

int BookModelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bktoccipher::CModelBook;
    // May be null when the frame has no book object; the messages handled here are then swallowed
    // and do nothing.
    CModelBook* b = GmCtlFind<CModelBook>(hdr);
    switch (hdr->msgId) {
    case BOOK_MSG_OPEN:
        if (b)
            b->Open();
        return 0;
    case BOOK_MSG_RELOAD:
        if (b)
            b->Reload();
        return 0;
    // Lists the contents again but keeps the shown page and the holders as they are, unlike open
    // and reload.
    case BOOK_MSG_REFRESH:
        if (b)
            b->ListContents();
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        if (b)
            b->OnRemoved(p1);
        return 0;
    case FRAME_MSG_DROP:
        if (b)
            b->OnDrop(static_cast<const FrameMsgDrag*>(p1));
        return 0;
    case FRAME_MSG_DRAG_OVER:
        if (b)
            b->OnDragOver(static_cast<const FrameMsgDrag*>(p1));
        return 0;
    default:
        return UiCtlProc<CModelBook>(hdr, p1, p2);
    }
}

int BookItemPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The parameter is a pointer to a range here, while BookSinglePageProc gets a packed page
    // number in the same message.
    if (hdr->msgId == BOOK_PAGE_MSG_SET) {
        if (auto* p = GmCtlFind<bktoccipher::CItemPage>(hdr))
            p->Set(static_cast<const BookTocRange*>(p1));
        return 0;
    }
    return BookPageClassProc<bktoccipher::CItemPage>(hdr, p1, p2);
}

int BookItemSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bktoccipher::CItemSlot;
    CItemSlot* s = GmCtlFind<CItemSlot>(hdr);
    bool dropped = false;
    // Drag messages are offered to the drag helper before the class sees them, and m_dragging
    // carries the state from one message to the next.
    if (s && BookDragOutMsg(hdr, p1, INV_DRAG_ITEM, &s->m_dragging, &dropped)) {
        // The notice goes to the contents page, which asks the book to forget the tracked item.
        if (dropped)
            FrameNotifyParent(hdr->frameId, BOOK_MODEL_NOTIFY_PICTURE_DROPPED, nullptr, nullptr);
        return 0;
    }
    if (hdr->msgId == BOOK_MODEL_SLOT_MSG_SET) {
        if (s)
            s->Set(uint32_t(BookWordOf(p1)));
        return 0;
    }
    return UiCtlProc<CItemSlot>(hdr, p1, p2);
}

int BookSinglePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bktoccipher::CSinglePage;
    switch (hdr->msgId) {
    case BOOK_PAGE_MSG_SET:
        if (auto* p = GmCtlFind<CSinglePage>(hdr))
            p->Set(uint32_t(BookWordOf(p1)));
        return 0;
    case BOOK_MODEL_PAGE_MSG_ENABLE:
        // Works on the button alone, so the body text is not disabled while the book folds. It
        // needs no page object, only the child frame.
        if (const uint32_t b = FrameGetChild(hdr->frameId, BOOK_SINGLE_CHILD_BUTTON))
            FrameEnable(b, BookWordOf(p1) != 0);
        return 0;
    default:
        return BookPageClassProc<CSinglePage>(hdr, p1, p2);
    }
}
