/*
 * Checks the art manager against fake materials whose handles are simply file ids. The fake procs
 * count references per id, so a test can tell which files a set loaded, what was handed out and
 * whether all of it was let go. The fixture installs the fakes before each test and frees the art
 * before taking them away.
 */
#include "ui/game/book/bkart.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Materials are counted handles: one per file id, with its open references.
std::map<uintptr_t, int> s_refs;
std::vector<uint32_t> s_made;
// The file whose load fails; 0 fails none, as no row of the art table has id 0.
uint32_t s_failFile = 0;

const BookArtProcs s_fakeArt = {
    .MaterialFromFile = [](uint32_t fileId, bool) -> HANDLE {
        // Fails before recording, so `s_made` lists only materials that were made.
        if (fileId == s_failFile)
            return nullptr;
        s_made.push_back(fileId);
        ++s_refs[fileId];
        return reinterpret_cast<HANDLE>(uintptr_t(fileId));
    },
    .Duplicate =
        [](HANDLE h) {
            // The same handle comes back with one more reference, so each duplicate needs its own
            // Close.
            ++s_refs[reinterpret_cast<uintptr_t>(h)];
            return h;
        },
    .Close = [](HANDLE h) { --s_refs[reinterpret_cast<uintptr_t>(h)]; },
    .MaterialFromUi = nullptr,
};

class BookArtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_refs.clear();
        s_made.clear();
        s_failFile = 0;
        BookArtInstall(&s_fakeArt);
    }
    void TearDown() override {
        // Must come before the defaults return: the real Close would otherwise be given file ids
        // as handles.
        BookArtFree();
        BookArtInstall(nullptr);
    }
    // Closed files stay in the map with a count of 0, which adds nothing to the sum.
    static int OpenRefs() {
        int n = 0;
        for (const auto& [file, refs] : s_refs)
            n += refs;
        return n;
    }
};

TEST_F(BookArtTest, EachSetLoadsItsOwnFiles) {
    struct Case {
        uint32_t set;
        std::vector<uint32_t> files;
    } cases[] = {
        {BOOK_ART_SET_PAGES, {329742, 329744, 329765, 329746, 332766, 332768, 332770}},
        {BOOK_ART_SET_MODEL, {332762, 329763, 335309, 329746}},
        {BOOK_ART_SET_COLLECTION, {}},
        {BOOK_ART_SET_LETTER, {329768}},
    };
    for (const Case& c : cases) {
        s_made.clear();
        EXPECT_TRUE(BookArtInit(c.set));
        // The order matters too: files are expected in table order, as BookArtInit walks it.
        EXPECT_EQ(s_made, c.files) << "set " << c.set;
        // The previous set's materials are all let go.
        EXPECT_EQ(OpenRefs(), int(c.files.size())) << "set " << c.set;
    }
}

TEST_F(BookArtTest, MaterialsAreHandedOutOnlyForTheCurrentSet) {
    ASSERT_TRUE(BookArtInit(BOOK_ART_SET_PAGES));
    HANDLE corner = BookArtGetMaterial(BOOK_ART_CORNER);
    EXPECT_EQ(corner, reinterpret_cast<HANDLE>(uintptr_t(332770)));
    // One reference is the manager's and one is the caller's.
    EXPECT_EQ(s_refs[332770], 2);
    s_fakeArt.Close(corner);
    EXPECT_EQ(BookArtGetMaterial(BOOK_ART_LETTER), nullptr);
    EXPECT_EQ(BookArtGetMaterial(BOOK_ART_FILES), nullptr);
    // A letter after a page-turning book: only the letter's art remains.
    ASSERT_TRUE(BookArtInit(BOOK_ART_SET_LETTER));
    EXPECT_EQ(BookArtGetMaterial(BOOK_ART_CORNER), nullptr);
    HANDLE letter = BookArtGetMaterial(BOOK_ART_LETTER);
    EXPECT_NE(letter, nullptr);
    s_fakeArt.Close(letter);
    BookArtFree();
    // Zero needs both the caller's Close and BookArtFree, as each gives up one of the letter's two
    // references.
    EXPECT_EQ(OpenRefs(), 0);
    EXPECT_EQ(BookArtGetMaterial(BOOK_ART_LETTER), nullptr);
}

TEST_F(BookArtTest, MissingArtIsReportedAndTheRestKept) {
    s_failFile = 332766;
    EXPECT_FALSE(BookArtInit(BOOK_ART_SET_PAGES));
    // The failed file's slot stays null, while the row after it is still loaded.
    EXPECT_EQ(BookArtGetMaterial(BOOK_ART_SHADE_A), nullptr);
    HANDLE b = BookArtGetMaterial(BOOK_ART_SHADE_B);
    EXPECT_NE(b, nullptr);
    s_fakeArt.Close(b);
}

// No BookArtInit is needed, because sizes come from the constant table and not from loaded art.
TEST_F(BookArtTest, DimsFollowTheTable) {
    EXPECT_EQ(BookArtGetDims(BOOK_ART_LETTER).x, 512u);
    EXPECT_EQ(BookArtGetDims(BOOK_ART_MODEL_SIDE).x, 128u);
    EXPECT_EQ(BookArtGetDims(BOOK_ART_CORNER).y, 64u);
    EXPECT_EQ(BookArtGetDims(BOOK_ART_FILES).x, 0u);
}

} // namespace
