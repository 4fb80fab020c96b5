/*
 * Keeps the state of the one open book and answers page queries over it. BookContextCreate makes
 * an empty context, BookContextLoad checks an item and its definition before overwriting that
 * context, and BookContextFree drops it. Item data, texts and requests go through the table that
 * BookP returns. Page numbers count the contents as page 0, while the page definitions, the filled
 * mask and the requests start at the first real page, so the code shifts by 1 wherever the two
 * meet.
 */
#include "ui/game/book/bkcontext.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avcharframe.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"

#include <atomic>
#include <memory>

namespace bkcontext {

const char16_t* DefItemName(uint32_t itemId) {
    return ItemCliGetName(itemId, 0, 0);
}
bool DefPageAction(uint32_t bookItemId, uint32_t page, int32_t bagSlot, uint32_t value) {
    return ItemCliUseItemOnPage(bookItemId, page, bagSlot, value);
}
constexpr uint32_t SPEECH_FLAGS = 4;
// Without a controlled character view the book stays silent.
void DefPlaySpeech(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    AvPlayLipSyncSound(AvGetControlledAgent(), path, SPEECH_FLAGS);
}

// Callers use the entries without a null check, so a new member of BookProcs needs a default here
// as well.
constexpr BookProcs s_defaults = {
    .GetBookIndex = ItemCliGetBookIndex,
    .GetPageMask = ItemCliGetModifier648,
    .GetBook = ConstItemGetBook,
    .GetItemDef = ItemCliGetItemDef,
    .EnumInventoryItems = ItemCliEnumInventoryItems,
    .GetPageText = ItemCliGetBookPageText,
    .GetItemName = DefItemName,
    .SendBookAction = ItemCliSendMsg6C,
    .SendFillPage = ItemCliSendMsg6D,
    .SendPageAction = DefPageAction,
    .PlaySpeech = DefPlaySpeech,
};
// constinit guarantees initialization at compile time, so the table does not depend on the order
// in which other static objects are constructed.
constinit CUpcall<BookProcs> s_procs(&s_defaults);

std::unique_ptr<BookContext> s_context;
// Handed out while no context exists, so readers get a valid reference with no pages and
// BOOK_TYPE_NONE instead of a null.
const BookContext s_closed{};

// ITEM_BOOKS marks "no book", because 0 is a valid book index and the default of the member could
// not tell the two apart.
void Empty(BookContext* ctx) {
    *ctx = BookContext{};
    ctx->book = ITEM_BOOKS;
}

// True for pages that have a definition: with pageCount 4 these are 1 to 3. Callers rely on it
// before they compute page - 1. In an empty context pageCount is 0, so no page passes.
bool ContentPage(uint32_t page) {
    return s_context && page != BOOK_PAGE_INDEX_TOC && page < s_context->pageCount;
}

} // namespace bkcontext

void BookInstall(const BookProcs* procs) {
    bkcontext::s_procs.Install(procs);
}

const BookProcs& BookP() {
    return bkcontext::s_procs.Get();
}

bool BookContextCreate() {
    ASSERTMSG(!bkcontext::s_context, "!bkcontext::s_context");
    if (bkcontext::s_context)
        return false;
    bkcontext::s_context = std::make_unique<BookContext>();
    bkcontext::Empty(bkcontext::s_context.get());
    return true;
}

void BookContextFree() {
    bkcontext::s_context.reset();
}

bool BookContextExists() {
    return bkcontext::s_context != nullptr;
}

// The reference is to the live context: a later load rewrites it in place, and BookContextFree
// ends its life.
const BookContext& BookGetContext() {
    return bkcontext::s_context ? *bkcontext::s_context : bkcontext::s_closed;
}

// The checks all come before the first write, so a refused item leaves the book that was open
// untouched.
BookOpenResult BookContextLoad(uint32_t itemId, bool opening) {
    if (!bkcontext::s_context)
        return BOOK_OPEN_REFUSED;
    const BookProcs& p = BookP();
    const uint32_t book = p.GetBookIndex(itemId);
    // Catches both the "no book" answer ITEM_BOOKS and an index beyond the table.
    if (book >= ITEM_BOOKS) {
        LogMsg(LOG_ERROR, "Book: item %u names no book (%u)", itemId, book);
        return BOOK_OPEN_REFUSED;
    }
    // A reload of the same item must go on to load, so only an opening call can toggle. An empty
    // context has item id 0, and the test of its book keeps that from counting as an open item.
    if (opening && bkcontext::s_context->book != ITEM_BOOKS &&
        bkcontext::s_context->itemId == itemId)
        return BOOK_OPEN_TOGGLED;
    const ConstItemBook* def = p.GetBook(book);
    if (!def) {
        LogMsg(LOG_ERROR, "Book: book %u has no definition", book);
        return BOOK_OPEN_REFUSED;
    }
    const uint32_t bookType = def->value[0];
    if (bookType >= BOOK_TYPES) {
        LogMsg(LOG_ERROR, "Book: book %u has type %u; not shown", book, bookType);
        return BOOK_OPEN_REFUSED;
    }
    // The page definitions are four words each in the definition's word list.
    if (def->listCount % BOOK_PAGE_DEF_WORDS || (def->listCount && !def->list)) {
        LogMsg(LOG_ERROR, "Book: book %u has a page list of %u words; not shown", book,
               def->listCount);
        return BOOK_OPEN_REFUSED;
    }
    const uint32_t defined = def->listCount / BOOK_PAGE_DEF_WORDS;
    // The pages array and the 32-bit mask both end at 32 pages, so a longer list has to stop here,
    // before the copy loop.
    if (defined > BOOK_MAX_PAGES) {
        LogMsg(LOG_ERROR, "Book: book %u defines %u pages; not shown", book, defined);
        return BOOK_OPEN_REFUSED;
    }
    const uint32_t mask = p.GetPageMask(itemId);
    if (MathBitCount(mask) > defined + 1) {
        LogMsg(LOG_ERROR, "Book: item %u fills more pages than book %u has", itemId, book);
        return BOOK_OPEN_REFUSED;
    }
    BookContext& c = *bkcontext::s_context;
    // Clearing first keeps definitions of a longer previous book from staying behind the end of a
    // shorter one.
    bkcontext::Empty(&c);
    c.itemId = itemId;
    c.book = book;
    c.flags = def->value[1];
    c.blurbText = def->text;
    c.pictureFileId = def->file;
    c.bookType = bookType;
    c.pageCount = defined + 1;
    c.pageMask = mask;
    for (uint32_t i = 0; i < defined; ++i) {
        // Four words a page: the definition for i = 2, which is page 3, starts at word 8.
        const uint32_t* w = def->list + size_t(i) * BOOK_PAGE_DEF_WORDS;
        c.pages[i] = {w[0], w[1], w[2], w[3]};
    }
    return BOOK_OPEN_LOADED;
}

// Gives the first inventory item with the page's definition, by enumerating from previous item 0.
// The answer 0 stands alike for a page without a definition, a page that takes no item and an item
// that the player does not hold.
uint32_t BookGetPageFillItem(uint32_t page) {
    if (!bkcontext::ContentPage(page))
        return 0;
    const uint32_t item = bkcontext::s_context->pages[page - 1].item;
    if (item == BOOK_NO_ITEM)
        return 0;
    return BookP().EnumInventoryItems(item, 0);
}

// The result is reset before the range check, so a failed call leaves no pointers from an earlier
// page, just the number asked for.
bool BookGetPageInfo(uint32_t page, BookPageInfo* info) {
    if (!info)
        return false;
    *info = BookPageInfo{};
    info->page = page;
    if (!bkcontext::s_context || page >= bkcontext::s_context->pageCount)
        return false;
    if (page == BOOK_PAGE_INDEX_TOC) {
        // For the contents page this field holds the page count instead of a 0 or 1 flag.
        info->filled = bkcontext::s_context->pageCount;
        return true;
    }
    info->fillItem = BookGetPageFillItem(page);
    // The page is at most 32 here, so the shift is at most 31 and stays within the mask.
    info->filled = (bkcontext::s_context->pageMask >> (page - 1)) & 1u;
    // Points into the context, so it must not be kept across a load or a free.
    info->pageDef = &bkcontext::s_context->pages[page - 1];
    const char16_t* texts[4] = {};
    if (BookP().GetPageText(bkcontext::s_context->itemId, page - 1, texts)) {
        info->captionText = texts[0];
        info->emptyCaptionText = texts[1];
        info->bodyText = texts[2];
        info->detailText = texts[3];
    }
    return true;
}

const char16_t* BookGetPageCaption(const BookPageInfo& info) {
    if (info.page == BOOK_PAGE_INDEX_TOC)
        return TextEncodeId(BOOK_TEXT_TOC_CAPTION);
    // The empty caption is used for an unfilled page that has one; otherwise the normal caption
    // serves for both states.
    if (!info.filled && info.emptyCaptionText && *info.emptyCaptionText)
        return info.emptyCaptionText;
    return info.captionText ? info.captionText : u"";
}

const char16_t* BookGetItemName() {
    if (!bkcontext::s_context || bkcontext::s_context->book == ITEM_BOOKS)
        return u"";
    const char16_t* name = BookP().GetItemName(bkcontext::s_context->itemId);
    return name ? name : u"";
}

// Before a load pageCount is 0, and subtracting 1 would wrap to a huge count.
uint32_t BookGetDefinedPageCount() {
    return bkcontext::s_context && bkcontext::s_context->pageCount
               ? bkcontext::s_context->pageCount - 1
               : 0;
}

// Compares item definitions, not item ids, so any item of the right kind matches. If two pages
// take the same definition, the lower page wins.
int32_t BookFindPageForItem(uint32_t itemId) {
    uint32_t def = 0;
    if (!bkcontext::s_context || !BookP().GetItemDef(itemId, &def))
        return -1;
    for (uint32_t i = 0; i < BookGetDefinedPageCount(); ++i)
        if (bkcontext::s_context->pages[i].item != BOOK_NO_ITEM &&
            bkcontext::s_context->pages[i].item == def)
            return int32_t(i + 1);
    return -1;
}

bool BookSendAction() {
    if (!bkcontext::s_context || bkcontext::s_context->book == ITEM_BOOKS)
        return false;
    return BookP().SendBookAction(bkcontext::s_context->itemId);
}

bool BookSendPageAction(uint32_t page) {
    if (!bkcontext::ContentPage(page))
        return false;
    // No bag: the message carries bag id 0.
    return BookP().SendPageAction(bkcontext::s_context->itemId, page - 1, BOOK_NO_BAG_SLOT,
                                  BOOK_NO_ITEM);
}

// The inventory is searched at the moment of sending, and without a matching item nothing goes
// out. Whether the page is already filled is not checked here.
bool BookSendFillPage(uint32_t page) {
    if (!bkcontext::ContentPage(page))
        return false;
    const uint32_t fill = BookGetPageFillItem(page);
    if (!fill)
        return false;
    return BookP().SendFillPage(bkcontext::s_context->itemId, fill, page - 1);
}
