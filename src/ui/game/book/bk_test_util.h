// A fake item service and book table for the book's tests.
#pragma once

#include "base/rtl/time.h"
#include "const/const.h"
#include "event/frame/frameapi.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkmain.h"

#include <map>
#include <vector>

namespace booktest {

// Book 20 (page-turning, action button): pages 1 and 3 take items 500 and 502, page 2 none.
inline const uint32_t s_pageWords[] = {
    500, 0, 0, 9001, BOOK_NO_ITEM, 1, 0, 9002, 502, 2, BOOK_PAGE_FLAG_ACTION, 9003,
};
// The fifth value counts words, not pages: 12 words at four to a page make three pages.
inline const ConstItemBook s_book20 = {20, {0, 3}, 77031, 339651, 12, 0, s_pageWords};
// The type pair starts with 4, where the other books here use 0 to 3, and the page list is null
// with a length of 0.
inline const ConstItemBook s_badType = {21, {4, 0}, BOOK_TEXT_NONE, 0, 0, 0, nullptr};
inline const ConstItemBook s_letter = {1, {3, 0}, BOOK_TEXT_NONE, 0, 4, 0, s_pageWords};
// Five words are one full row of four and one left over, so the list does not divide into pages.
inline const ConstItemBook s_oddList = {22, {0, 0}, BOOK_TEXT_NONE, 0, 5, 0, s_pageWords};
inline const ConstItemBook s_collection = {2, {2, 0}, BOOK_TEXT_NONE, 0, 12, 0, s_pageWords};
inline const ConstItemBook s_model = {3, {1, 0}, BOOK_TEXT_NONE, 0, 12, 0, s_pageWords};

// The maps hold what the fake services answer; `sent` and `speech` record what they were asked to
// do, in call order, one entry per call.
struct Fake {
    std::map<uint32_t, uint32_t> bookOf, maskOf, defOf;
    std::map<uint32_t, uint32_t> inventory; // definition -> first item
    std::vector<std::vector<uint32_t>> sent;
    std::vector<uint32_t> speech;
};
// The fakes are lambdas turned into plain function pointers, which cannot capture, so they reach
// the running test's data through this pointer. It is set only between SetUp and TearDown, and a
// fake that uses it must not be called outside that span.
inline Fake* s_fake = nullptr;

inline const BookProcs s_fakeProcs = {
    .GetBookIndex =
        [](uint32_t item) {
            // An item with no entry answers ITEM_BOOKS instead of a book index.
            auto it = s_fake->bookOf.find(item);
            return it == s_fake->bookOf.end() ? ITEM_BOOKS : it->second;
        },
    .GetPageMask = [](uint32_t item) { return s_fake->maskOf[item]; },
    .GetBook = [](uint32_t book) -> const ConstItemBook* {
        // Index 5 has no branch, so item 74 has a book index but gets a null row.
        return book == 20   ? &s_book20
               : book == 21 ? &s_badType
               : book == 22 ? &s_oddList
               : book == 1  ? &s_letter
               : book == 2  ? &s_collection
               : book == 3  ? &s_model
                            : nullptr;
    },
    .GetItemDef =
        [](uint32_t item, uint32_t* def) {
            auto it = s_fake->defOf.find(item);
            if (it == s_fake->defOf.end())
                return false;
            *def = it->second;
            return true;
        },
    .EnumInventoryItems = [](uint32_t def,
                             uint32_t prev) { return prev ? 0u : s_fake->inventory[def]; },
    .GetPageText =
        [](uint32_t, uint32_t column, const char16_t* texts[4]) {
            // Only column 2, the second word of page 3's row, has texts; for the others the array
            // is left untouched.
            if (column != 2)
                return false;
            texts[0] = u"caption";
            texts[1] = u"empty";
            texts[2] = u"body";
            texts[3] = u"detail";
            return true;
        },
    .GetItemName = [](uint32_t) -> const char16_t* { return u"name"; },
    .SendBookAction =
        [](uint32_t book) {
            // The first word of a record tells the three senders apart, so they can share one list
            // and keep their order relative to each other.
            s_fake->sent.push_back({0x6C, book});
            return true;
        },
    .SendFillPage =
        [](uint32_t book, uint32_t fill, uint32_t page) {
            s_fake->sent.push_back({0x6D, book, fill, page});
            return true;
        },
    .SendPageAction =
        [](uint32_t book, uint32_t page, int32_t bag, uint32_t value) {
            // The cast keeps the bits of a negative bag: -1 is recorded as 0xFFFFFFFF.
            s_fake->sent.push_back({0x6E, book, page, uint32_t(bag), value});
            return true;
        },
    .PlaySpeech = [](uint32_t fileId) { s_fake->speech.push_back(fileId); },
};

// The fakes above, with page texts on every page but page 2.
inline BookProcs TextsOnMostPages() {
    // Works on a copy, so `s_fakeProcs` keeps its own GetPageText for other tests.
    BookProcs p = s_fakeProcs;
    p.GetPageText = [](uint32_t, uint32_t column, const char16_t* texts[4]) {
        // Column 1 is the second word of page 2's row.
        if (column == 1)
            return false;
        texts[0] = u"caption";
        texts[1] = u"";
        texts[2] = u"body";
        texts[3] = u"detail";
        return true;
    };
    return p;
}

// Items 70, 71, 75: book 20; 72: a bad type; 73: a list of no whole pages; 74: an empty
// row; 76: book 1, a letter; 77, 79: book 2, a collection; 78: book 3, a model book. Item 600
// is of definition 502, which item 88 fills.
inline void FillFake(Fake* fake) {
    fake->bookOf = {{70, 20}, {71, 20}, {72, 21}, {73, 22}, {74, 5},
                    {75, 20}, {76, 1},  {77, 2},  {78, 3},  {79, 2}};
    // Items not listed, such as 71, read as mask 0, because GetPageMask looks them up with
    // operator[]. 0x1F sets five bits although book 20 has three pages.
    fake->maskOf = {{70, 0x4}, {75, 0x1F}, {79, 0x4}};
    // Definition 777 of item 601 is on no page of `s_pageWords`.
    fake->defOf = {{600, 502}, {601, 777}, {88, 502}};
    // Agrees with `defOf`, where item 88 is of definition 502. EnumInventoryItems gives 88 for a
    // `prev` of 0 and then 0, so the enumeration ends after one item.
    fake->inventory = {{502, 88}};
}

// A Book window on a test root, with the fakes above, no art and recorded sounds.
inline std::vector<uint32_t> s_sounds;
// The clock stands still until a test writes a new time here.
inline uint32_t s_nowMs = 0;

// No art in the tests: every material is missing, and the frames draw nothing.
inline const BookArtProcs s_noArt = {
    .MaterialFromFile = [](uint32_t, bool) -> HANDLE { return nullptr; },
    .Duplicate = [](HANDLE h) { return h; },
    .Close = [](HANDLE) {},
    .MaterialFromUi = [](uint32_t, bool) -> HANDLE { return nullptr; },
};
// Not const and not reset by SetUp: a page pointer set by one test stays for the next unless it is
// put back.
inline BookPagesProcs s_pages = {
    .PlaySound = [](uint32_t fileId) { s_sounds.push_back(fileId); },
    .NowMs = [] { return s_nowMs; },
    .contentsPage = nullptr,
    .leftPage = nullptr,
    .rightPage = nullptr,
};

// Each test gets a fresh fixture, and with it an empty `m_fake` that SetUp fills. Windows made
// through Window() are destroyed by TearDown.
class BookFrameTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // The texts' own property context has a clock of its own.
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
        // Set before BookInstall, so the fakes have data from the moment they can be called.
        s_fake = &m_fake;
        FillFake(&m_fake);
        s_sounds.clear();
        s_nowMs = 0;
        BookInstall(&s_fakeProcs);
        BookArtInstall(&s_noArt);
        BookPagesInstall(&s_pages);
    }
    // Windows go first, while the fakes and `s_fake` are still in place for whatever they call as
    // they close. Those a test has already destroyed are skipped by FrameIsValid.
    void TearDown() override {
        for (uint32_t w : m_windows)
            if (FrameIsValid(w))
                FrameDestroy(w);
        BookPagesInstall(nullptr);
        BookArtInstall(nullptr);
        BookInstall(nullptr);
        s_fake = nullptr;
        PrefResetForTest();
        UiCtlTextSkinTest::TearDown();
    }
    uint32_t Window() {
        const uint32_t w = Ctl(BookWindowProc, 0, 0, 0, 512, 450, nullptr, 10);
        m_windows.push_back(w);
        return w;
    }
    static void Show(uint32_t window, uint32_t item, uint32_t speech = 0) {
        uintptr_t words[2] = {item, speech};
        FrameSendMsg(window, BOOK_MSG_SHOW, words, nullptr);
    }
    static void Bag(uint32_t msg, uint32_t item) {
        UiMsgItemInBag notice = {.inventory = 1, .item = item, .bagSlot = 0, .slot = 0};
        FrameBroadcastMsg(msg, &notice, nullptr);
    }
    static void SetNoEscapePref(uint32_t value) {
        // Stored before the broadcast, so a window that reads the preference on being notified
        // finds the new value.
        PrefStoreFlag(UI_PREF_FLAG_NO_ESCAPE_CLOSE, value, false);
        PrefChangeMsg change{UI_PREF_FLAG_NO_ESCAPE_CLOSE, value};
        FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &change, nullptr);
    }
    Fake m_fake;
    std::vector<uint32_t> m_windows;
};

} // namespace booktest
