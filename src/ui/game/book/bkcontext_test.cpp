/*
 * Tests the book context without any book window, against fake services that record the requests
 * sent. The fixture installs the fakes and creates an empty context. Each test then loads item 70,
 * a book of three defined pages, and checks what the load copied, what the page queries answer or
 * which requests went out.
 */
#include "ui/game/book/bkcontext.h"

#include "ui/game/book/bk_test_util.h"

#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace booktest;

// The procs are plain function pointers and carry no state, so the fake is also published through
// s_fake, before the table is installed. TearDown frees the context and puts the defaults back
// before it clears that pointer.
class BookContextTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_fake = &m_fake;
        FillFake(&m_fake);
        BookInstall(&s_fakeProcs);
        ASSERT_TRUE(BookContextCreate());
    }
    void TearDown() override {
        BookContextFree();
        BookInstall(nullptr);
        s_fake = nullptr;
        UiCtlTextTest::TearDown();
    }
    Fake m_fake;
};

TEST_F(BookContextTest, LoadCopiesTheDefinitionAndTogglesOnReopen) {
    EXPECT_EQ(BookGetContext().book, ITEM_BOOKS);
    EXPECT_EQ(BookGetContext().bookType, BOOK_TYPE_NONE);
    ASSERT_EQ(BookContextLoad(70, true), BOOK_OPEN_LOADED);
    const BookContext& c = BookGetContext();
    EXPECT_EQ(c.itemId, 70u);
    EXPECT_EQ(c.book, 20u);
    EXPECT_EQ(c.flags, 3u);
    EXPECT_EQ(c.blurbText, 77031u);
    EXPECT_EQ(c.pictureFileId, 339651u);
    EXPECT_EQ(c.bookType, 0u);
    // Three defined pages and the contents page.
    EXPECT_EQ(c.pageCount, 4u);
    // Bit 2 is set, which marks page 3 as filled.
    EXPECT_EQ(c.pageMask, 0x4u);
    EXPECT_EQ(BookGetDefinedPageCount(), 3u);
    EXPECT_EQ(BookContextLoad(70, true), BOOK_OPEN_TOGGLED);
    // A reload of the open book is no toggle; another item of the same book replaces it.
    EXPECT_EQ(BookContextLoad(70, false), BOOK_OPEN_LOADED);
    EXPECT_EQ(BookContextLoad(71, true), BOOK_OPEN_LOADED);
    EXPECT_EQ(BookGetContext().itemId, 71u);
}

TEST_F(BookContextTest, BadItemsAndDefinitionsAreRefusedAndKeepTheOpenBook) {
    ASSERT_EQ(BookContextLoad(70, true), BOOK_OPEN_LOADED);
    struct Case {
        uint32_t item;
        const char* why;
    } cases[] = {
        {99, "no book id"},    {72, "type out of range"},           {73, "list not whole pages"},
        {74, "no definition"}, {75, "more filled bits than pages"},
    };
    // Loading each bad item over the open book 70 shows that a refusal writes nothing, not even
    // part of a new context.
    for (const Case& c : cases) {
        EXPECT_EQ(BookContextLoad(c.item, true), BOOK_OPEN_REFUSED) << c.why;
        EXPECT_EQ(BookGetContext().itemId, 70u) << c.why;
        EXPECT_EQ(BookGetContext().pageCount, 4u) << c.why;
    }
}

TEST_F(BookContextTest, PageInfoReadsDefinitionMaskInventoryAndTexts) {
    ASSERT_EQ(BookContextLoad(70, true), BOOK_OPEN_LOADED);
    BookPageInfo info;
    ASSERT_TRUE(BookGetPageInfo(0, &info));
    // On the contents page, filled is the page count.
    EXPECT_EQ(info.filled, 4u);
    EXPECT_EQ(info.pageDef, nullptr);
    EXPECT_EQ(info.fillItem, 0u);
    EXPECT_EQ(std::u16string(BookGetPageCaption(info)),
              std::u16string(TextEncodeId(BOOK_TEXT_TOC_CAPTION)));

    ASSERT_TRUE(BookGetPageInfo(3, &info));
    EXPECT_EQ(info.filled, 1u);
    EXPECT_EQ(info.fillItem, 88u);
    ASSERT_NE(info.pageDef, nullptr);
    EXPECT_EQ(info.pageDef->fileId, 9003u);
    EXPECT_EQ(std::u16string(BookGetPageCaption(info)), u"caption");
    // The caption depends on the info passed in, so changing this copy is enough to see the
    // caption of an unfilled page.
    info.filled = 0;
    EXPECT_EQ(std::u16string(BookGetPageCaption(info)), u"empty");

    ASSERT_TRUE(BookGetPageInfo(2, &info)); // takes no item, service has no texts
    EXPECT_EQ(info.filled, 0u);
    EXPECT_EQ(info.fillItem, 0u);
    EXPECT_EQ(std::u16string(BookGetPageCaption(info)), u"");

    // With 4 pages, page 4 is the first one outside. The failed call must also clear the pageDef
    // that the query for page 2 left in info.
    EXPECT_FALSE(BookGetPageInfo(4, &info));
    EXPECT_EQ(info.pageDef, nullptr);
    EXPECT_EQ(BookGetPageFillItem(4), 0u);

    EXPECT_EQ(BookFindPageForItem(600), 3);
    EXPECT_EQ(BookFindPageForItem(601), -1);
    EXPECT_EQ(BookFindPageForItem(602), -1);
    EXPECT_EQ(std::u16string(BookGetItemName()), u"name");
}

TEST_F(BookContextTest, RequestsCarryTheBookAndZeroBasedPages) {
    // The context exists already, but it is empty, and that alone has to stop the request.
    EXPECT_FALSE(BookSendAction()); // no book open
    ASSERT_EQ(BookContextLoad(70, true), BOOK_OPEN_LOADED);
    EXPECT_TRUE(BookSendAction());
    EXPECT_TRUE(BookSendPageAction(3));
    EXPECT_TRUE(BookSendFillPage(3));
    EXPECT_FALSE(BookSendFillPage(1)); // nothing in the inventory fills it
    // The contents page, the first page past the end and the largest number, which a plain page -
    // 1 would not stop.
    for (uint32_t page : {0u, 4u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(BookSendPageAction(page)) << page;
        EXPECT_FALSE(BookSendFillPage(page)) << page;
    }
    // The refused calls leave no entry. Page 3 is recorded as 2, and the missing bag slot, -1,
    // shows up as 0xFFFFFFFF in the unsigned record.
    const std::vector<std::vector<uint32_t>> expected = {
        {0x6C, 70}, {0x6E, 70, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0x6D, 70, 88, 2}};
    EXPECT_EQ(m_fake.sent, expected);
}

} // namespace
