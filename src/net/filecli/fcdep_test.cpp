/*
 * Builds dependency tables as raw bytes, loads them and checks the error code, the number of
 * entries kept and the order in which an expansion lists bases. Words produces the table bytes,
 * Load and Expand pass them through the module's public functions, and BaseOrder reduces the
 * result to base ids for comparison. The module keeps a single table for the whole process, so the
 * fixture empties it around each test, and a test that loads several tables must empty it in
 * between.
 */
#include "net/filecli/fcdep.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Writes the low byte first, the order ByteLoadLe32 reads: 0x100 becomes the bytes 00 01 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

std::vector<uint32_t> BaseOrder(const CArray<FcPair>& pairs) {
    std::vector<uint32_t> out;
    for (const FcPair& p : pairs)
        out.push_back(p.baseId);
    return out;
}

class FcDepTest : public ::testing::Test {
  protected:
    // The table outlives a test, and an entry left behind would make the next load of the same
    // base fail as a duplicate.
    void SetUp() override { FcDepClear(); }
    void TearDown() override { FcDepClear(); }
    static uint32_t Load(const std::vector<uint8_t>& bytes) {
        return FcDepLoad(uint32_t(bytes.size()), bytes.data());
    }
    // The pairs go in with file id 0 because the expansion looks up the base id alone and takes
    // the file id from the table.
    static std::vector<uint32_t> Expand(std::initializer_list<uint32_t> bases, bool noDeps) {
        CArray<FcPair> pairs;
        for (uint32_t b : bases)
            pairs.Add(FcPair{0, b});
        FcDepExpand(&pairs, noDeps);
        return BaseOrder(pairs);
    }
};

struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t error;
    // A load stores entries as it reads them, so this is 1 wherever the damage lies beyond a
    // complete first entry.
    uint32_t entries; // entries added before the error
};

TEST_F(FcDepTest, LoadReportsEachKindOfDamage) {
    // With two more bytes this is 18 bytes: four whole words that form a good entry, then a
    // remainder of 2 that gives FCDEP_ERROR_SHORT after the entry is stored.
    std::vector<uint8_t> cut = Words({0, 0x100, 0x10, 0});
    cut.push_back(1);
    cut.push_back(2);
    // Leaves 15 bytes, so three whole words. The scan for the terminator runs off the end before
    // the remainder is looked at, hence UNTERMINATED and not SHORT.
    std::vector<uint8_t> cutTerminator = Words({0, 0x100, 0x10, 0});
    cutTerminator.pop_back();
    const LoadCase cases[] = {
        {"empty", {}, FCDEP_ERROR_SHORT, 0},
        {"reserved word only", Words({0}), FCDEP_OK, 0},
        {"reserved word not zero", Words({1}), FCDEP_ERROR_RESERVED, 0},
        {"ends after a file id", Words({0, 0x100}), FCDEP_ERROR_SHORT, 0},
        {"zero file id", Words({0, 0, 0x10, 0}), FCDEP_ERROR_FILE_ID, 0},
        {"zero base id", Words({0, 0x100, 0, 0}), FCDEP_ERROR_BASE_ID, 0},
        {"no terminator", Words({0, 0x100, 0x10, 0, 0x101, 0x11, 0x10}), FCDEP_ERROR_UNTERMINATED,
         1},
        {"cut inside a word after an entry", cut, FCDEP_ERROR_SHORT, 1},
        {"cut inside the terminator", cutTerminator, FCDEP_ERROR_UNTERMINATED, 0},
        {"a base listed twice", Words({0, 0x100, 0x10, 0, 0x101, 0x10, 0}), FCDEP_ERROR_DUPLICATE,
         1},
        {"a dependency not listed", Words({0, 0x100, 0x10, 0x77, 0}), FCDEP_ERROR_MISSING, 1},
        {"an old-version file id", Words({0, 0x80000100, 0x10, 0}), FCDEP_ERROR_ID_RANGE, 0},
        {"an old-version dependency", Words({0, 0x100, 0x10, 0, 0x101, 0x11, 0x80000010, 0}),
         FCDEP_ERROR_ID_RANGE, 1},
        {"two entries", Words({0, 0x100, 0x10, 0, 0x101, 0x11, 0x10, 0}), FCDEP_OK, 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed load keeps what it read, and the cases reuse base 0x10.
        FcDepClear();
        EXPECT_EQ(Load(c.bytes), c.error);
        EXPECT_EQ(FcDepCount(), c.entries);
        CArray<FcPair> pairs;
        const uint32_t parsed = FcDepParsePairs(uint32_t(c.bytes.size()), c.bytes.data(), &pairs);
        if (c.error == FCDEP_ERROR_DUPLICATE || c.error == FCDEP_ERROR_MISSING)
            EXPECT_EQ(parsed, FCDEP_OK) << "parsing alone does not look across entries";
        else
            EXPECT_EQ(parsed, c.error);
    }
}

TEST_F(FcDepTest, ExpansionPutsEveryBaseAfterWhatItNeedsAndOnce) {
    // 0x10 needs A (0x11) and B (0x12); A needs 0x13; B needs 0x14 and 0x13.
    ASSERT_EQ(Load(Words({0,    0x110, 0x10, 0x11, 0x12,  0,    0x111, 0x11,  0x13, 0, 0x112,
                          0x12, 0x14,  0x13, 0,    0x113, 0x13, 0,     0x114, 0x14, 0})),
              FCDEP_OK);
    // B's dependencies (last listed first: 0x13, then 0x14), B, then A (its 0x13 already
    // there), then the base.
    EXPECT_EQ(Expand({0x10}, false), (std::vector<uint32_t>{0x13, 0x14, 0x12, 0x11, 0x10}));
    // With noDeps the entry is pushed with its flag bit already set, so it is emitted when popped
    // and its list is not read.
    EXPECT_EQ(Expand({0x10}, true), (std::vector<uint32_t>{0x10}));
    // Unknown bases are skipped; the first pair is expanded first.
    EXPECT_EQ(Expand({0x14, 0x99, 0x11}, false), (std::vector<uint32_t>{0x14, 0x13, 0x11}));
    CArray<FcPair> pairs;
    pairs.Add(FcPair{0, 0x12});
    FcDepExpand(&pairs, true);
    ASSERT_EQ(pairs.Count(), 1u);
    EXPECT_EQ(pairs[0].fileId, 0x112u);
    EXPECT_EQ(FcDepFind(0x14), 0x114u);
    EXPECT_EQ(FcDepFind(0x15), 0u);
}

TEST_F(FcDepTest, ATableThatLoopsStillExpands) {
    // 0x10 opens and pushes 0x11, which opens and pushes 0x10 again. That second 0x10 is already
    // open and is skipped, so 0x11 is emitted first and then 0x10.
    ASSERT_EQ(Load(Words({0, 0x110, 0x10, 0x11, 0, 0x111, 0x11, 0x10, 0})), FCDEP_OK);
    EXPECT_EQ(Expand({0x10}, false), (std::vector<uint32_t>{0x11, 0x10}));
}

// A table refused for a dependency it does not list keeps the entries read before; raising a
// file of such a base still expands (the archive queue does so whatever the load gave), the
// unknown dependency skipped instead of ending the program.
TEST_F(FcDepTest, AnUnlistedDependencyOfARefusedTableIsSkipped) {
    // The missing 0x77 is noticed after the whole table is read, so the later entry for 0x11 is
    // there too.
    ASSERT_EQ(Load(Words({0, 0x100, 0x10, 0x77, 0x11, 0, 0x101, 0x11, 0})), FCDEP_ERROR_MISSING);
    EXPECT_EQ(Expand({0x10}, false), (std::vector<uint32_t>{0x11, 0x10}));
}

TEST_F(FcDepTest, CollectAllKeepsTableOrder) {
    // The bases are deliberately out of numeric order, to tell load order from sorted order.
    ASSERT_EQ(Load(Words({0, 0x130, 0x30, 0, 0x110, 0x10, 0x30, 0, 0x120, 0x20, 0})), FCDEP_OK);
    CArray<FcPair> pairs;
    FcDepCollectAll(&pairs);
    EXPECT_EQ(BaseOrder(pairs), (std::vector<uint32_t>{0x30, 0x10, 0x20}));
    EXPECT_EQ(pairs[1].fileId, 0x110u);
}

} // namespace
