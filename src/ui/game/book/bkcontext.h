// The open book: the one context that every book frame reads, built from the book item that
// the server asked to show and from the book's constant definition, and the page queries
// over it. The item and the definition come from outside (the server and the game's data
// files): a book id, a type, a page count or a page mask that does not fit is refused and
// logged, and the book is not opened.
#pragma once

#include <cstdint>

struct ConstItemBook;

constexpr uint32_t BOOK_TYPES = 4;     // page-turning, model, collection, letter
constexpr uint32_t BOOK_TYPE_NONE = 4; // no book open
constexpr uint32_t BOOK_PAGE_INDEX_TOC = 0;
constexpr uint32_t BOOK_PAGE_DEF_WORDS = 4; // item, index, flags, file id
constexpr uint32_t BOOK_MAX_PAGES = 32;     // one filled bit per defined page in the mask
constexpr uint32_t BOOK_NO_ITEM = 0xFFFFFFFFu;
constexpr int32_t BOOK_NO_BAG_SLOT = -1;
constexpr uint32_t BOOK_TEXT_NONE = 100298;
constexpr uint32_t BOOK_TEXT_TOC_CAPTION = 71972;
constexpr uint32_t BOOK_FLAG_ACTION_BUTTON = 0x2;

enum : uint32_t {
    BOOK_PAGE_FLAG_UI_TEXTURE = 0x1,
    BOOK_PAGE_FLAG_ICON = 0x2,
    BOOK_PAGE_FLAG_ACTION = 0x4,
};

struct BookPageDef {
    uint32_t item; // BOOK_NO_ITEM for pages that take none
    uint32_t index;
    uint32_t flags;
    uint32_t fileId;
};

struct BookContext {
    uint32_t itemId = 0;
    uint32_t book = 0;
    uint32_t flags = 0;
    uint32_t pictureFileId = 0;
    uint32_t blurbText = 0;
    uint32_t bookType = BOOK_TYPE_NONE;
    uint32_t pageCount = 0; // defined pages + 1 for the contents spread
    uint32_t pageMask = 0;  // bit n: page n + 1 is filled
    BookPageDef pages[BOOK_MAX_PAGES] = {};
};

struct BookPageInfo {
    uint32_t page = 0;
    uint32_t fillItem = 0;
    uint32_t filled = 0;
    const char16_t* captionText = nullptr;
    const char16_t* emptyCaptionText = nullptr;
    const char16_t* bodyText = nullptr;
    const char16_t* detailText = nullptr;
    const BookPageDef* pageDef = nullptr;
};

// What the book asks of the item service, the game constants and the agent views.
// Only tests install their own. The default, `s_defaults` in `bkcontext.cpp`, calls the real
// services.
struct BookProcs {
    uint32_t (*GetBookIndex)(uint32_t itemId); // ITEM_BOOKS when the item is no book
    uint32_t (*GetPageMask)(uint32_t itemId);
    const ConstItemBook* (*GetBook)(uint32_t book);
    bool (*GetItemDef)(uint32_t itemId, uint32_t* def);
    uint32_t (*EnumInventoryItems)(uint32_t definition, uint32_t prevItemId);
    bool (*GetPageText)(uint32_t itemId, uint32_t column, const char16_t* texts[4]);
    const char16_t* (*GetItemName)(uint32_t itemId);
    bool (*SendBookAction)(uint32_t bookItemId);
    bool (*SendFillPage)(uint32_t bookItemId, uint32_t fillItemId, uint32_t page);
    bool (*SendPageAction)(uint32_t bookItemId, uint32_t page, int32_t bagSlot, uint32_t value);
    // Plays a speech file with lip-sync on the agent that the player controls.
    void (*PlaySpeech)(uint32_t fileId);
};
// Null puts the defaults back.
void BookInstall(const BookProcs* procs);
const BookProcs& BookP();

// The context exists while the Book window does.
bool BookContextCreate();
void BookContextFree();
bool BookContextExists();
const BookContext& BookGetContext();

enum BookOpenResult : uint32_t {
    BOOK_OPEN_LOADED,  // the context holds the book
    BOOK_OPEN_TOGGLED, // the open book was asked for again: the window closes
    BOOK_OPEN_REFUSED, // the item or its definition does not fit; the context is unchanged
};
// Loads the item's book into the context (steps of an open or a reload; the speech and the
// frames are the window's).
BookOpenResult BookContextLoad(uint32_t itemId, bool opening);

// Page queries; a page outside the book gives an empty answer (page 0 is the contents).
bool BookGetPageInfo(uint32_t page, BookPageInfo* info);
uint32_t BookGetPageFillItem(uint32_t page);
// The coded caption of a page.
const char16_t* BookGetPageCaption(const BookPageInfo& info);
const char16_t* BookGetItemName();
uint32_t BookGetDefinedPageCount();
// The page (index + 1) that takes the item, or -1.
int32_t BookFindPageForItem(uint32_t itemId);

// The requests of a book frame; a page outside 1 .. pageCount - 1 sends nothing.
bool BookSendAction();
bool BookSendPageAction(uint32_t page);
bool BookSendFillPage(uint32_t page);
