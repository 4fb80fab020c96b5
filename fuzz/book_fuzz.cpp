// Book items as the server and the book table describe them: any book id, kind, page list
// and filled-pages mask. A book that does not fit is refused; one that is loaded answers
// every page query inside its own pages, and the turning never leaves the book.
#include "fuzz_input.h"
#include "const/const.h"
#include "ui/game/book/bkcollect.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bktoccipher.h"
#include "ui/game/book/bkturn.h"

#include <cstdlib>
#include <vector>

namespace {

struct World {
    uint32_t book = 0, mask = 0, def = 0, fill = 0;
    ConstItemBook row{};
    std::vector<uint32_t> words;
};
World* s_world = nullptr;

const BookProcs s_procs = {
    .GetBookIndex = [](uint32_t) { return s_world->book; },
    .GetPageMask = [](uint32_t) { return s_world->mask; },
    .GetBook = [](uint32_t book) -> const ConstItemBook* {
        return book < ITEM_BOOKS && book % 5 ? &s_world->row : nullptr;
    },
    .GetItemDef =
        [](uint32_t, uint32_t* def) {
            *def = s_world->def;
            return (s_world->def & 1) != 0;
        },
    .EnumInventoryItems = [](uint32_t, uint32_t) { return s_world->fill; },
    .GetPageText =
        [](uint32_t, uint32_t, const char16_t* texts[4]) {
            for (int i = 0; i < 4; ++i)
                texts[i] = u"t";
            return true;
        },
    .GetItemName = [](uint32_t) -> const char16_t* { return nullptr; },
    .SendBookAction = [](uint32_t) { return true; },
    .SendFillPage = [](uint32_t, uint32_t, uint32_t) { return true; },
    .SendPageAction = [](uint32_t, uint32_t, int32_t, uint32_t) { return true; },
    .PlaySpeech = [](uint32_t) {},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    qvfuzz::Input in(data, size);
    World world;
    world.book = in.U8();
    world.mask = in.U32();
    world.def = in.U32();
    world.fill = in.U32();
    world.row.value[0] = in.U8();
    world.row.value[1] = in.U32();
    world.row.listCount = in.U8();
    while (in.Left() >= 4 && world.words.size() < world.row.listCount)
        world.words.push_back(in.U32());
    // A count past the words given comes with no list, as a broken table would have it.
    world.row.list = world.words.size() == world.row.listCount && !world.words.empty()
                         ? world.words.data()
                         : nullptr;
    s_world = &world;
    BookInstall(&s_procs);
    BookContextCreate();
    const BookOpenResult result = BookContextLoad(1, true);
    const BookContext& c = BookGetContext();
    if (result == BOOK_OPEN_LOADED) {
        if (c.pageCount == 0 || c.pageCount > BOOK_MAX_PAGES + 1 || c.bookType >= BOOK_TYPES)
            abort();
        for (uint32_t page = 0; page < 40; ++page) {
            BookPageInfo info;
            const bool inside = BookGetPageInfo(page, &info);
            if (inside != (page < c.pageCount) || (page && inside && !info.pageDef))
                abort();
            if (page) // the contents caption is a text id; the fuzz run has no texts
                BookGetPageCaption(info);
            BookSendFillPage(page);
            BookSendPageAction(page);
        }
        const int32_t found = BookFindPageForItem(2);
        if (found == 0 || found >= int32_t(c.pageCount))
            abort();
        // The page a model book opens on, and the grid of a collection, stay inside the book
        // whatever the server's mask holds.
        const uint32_t shown = BookModelShownPage(c.pageMask, c.pageCount);
        if (shown >= c.pageCount || (shown && !((c.pageMask >> (shown - 1)) & 1)) ||
            (uint64_t(BookFilledMask(c.pageMask, c.pageCount)) >> (c.pageCount - 1)) != 0)
            abort();
        if (BookGridRows(c.pageCount - 1) * BOOK_GRID_COLUMNS < c.pageCount - 1)
            abort();
        BookTurn turn;
        turn.m_pageCount = c.pageCount;
        BookTurnGoTo(&turn, 0, true);
        while (in.Left()) {
            const uint32_t op = in.U8();
            const float x = float(int32_t(in.U16()) - 100), y = float(in.U16() % 600);
            if (op % 4 == 0)
                BookTurnToPage(&turn, int32_t(op / 4) - 8);
            else if (op % 4 == 1)
                BookTurnPress(&turn, x, y, op);
            else if (op % 4 == 2)
                BookTurnRelease(&turn, x, y, op * 7);
            else
                BookTurnStep(&turn, float(op) / 60);
            if (turn.m_pageFront < 0 || uint32_t(turn.m_pageFront) >= c.pageCount ||
                turn.m_pageTarget < 0 || uint32_t(turn.m_pageTarget) >= c.pageCount)
                abort();
        }
    } else if (c.book != ITEM_BOOKS) {
        abort();
    }
    BookContextFree();
    BookInstall(nullptr);
    s_world = nullptr;
    return 0;
}
