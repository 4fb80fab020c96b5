/*
 * Checks the composite catalogue: list lookups and their fallback, the fields of records, refusal
 * of damaged data and loading from an archive. Files are built as bytes by a writer, parsed into
 * the one shared catalogue and read back through the public lookups. Captured error lines show
 * whether something was logged as well as refused. TearDown empties the catalogue, so each test
 * starts without the lists of the one before.
 */
#include "composite/data/compdata.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "composite/composite_test_util.h"
#include "tests/composite/compdata_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace comptest;

class CompositeDataTest : public testing::Test {
  protected:
    // Cleared before the handler is added, so lines from an earlier test are not counted.
    void SetUp() override {
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
    }
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        CompositeDataUnload();
        m_archive.Close();
    }

    // Copies the list out, so a result may be kept after the catalogue is replaced. The count
    // starts at 99 to show that the lookup writes it even when it finds nothing, and null has to
    // go together with count 0.
    static std::vector<uint16_t> Ids(uint32_t type, uint32_t race, uint32_t profession) {
        uint32_t count = 99;
        const uint16_t* ids = CompositeDataGetIds(type, race, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>{};
    }
    // Both halves are checked, records and races, because a refusal can come after either has been
    // partly filled.
    static bool Empty() {
        uint32_t count = 99;
        CompositeDataGetItems(&count);
        return count == 0 && CompositeDataGetRaceCount() == 0;
    }

    // Opened only by the test that loads from an archive; the others parse bytes directly.
    ScratchArchive m_archive;
};

TEST_F(CompositeDataTest, ListsByRaceProfessionAndTypeFallBackToTheHomeRace) {
    // The two calls build two equal buffers that are gone after this statement. That is enough, as
    // the parser copies the ids and records it keeps.
    ASSERT_TRUE(CompositeDataParse(SmallCompData().data(), uint32_t(SmallCompData().size())));
    EXPECT_EQ(CompositeDataGetRaceCount(), 2u);
    struct Case {
        uint32_t type, race, profession;
        std::vector<uint16_t> expected;
    } cases[] = {
        {1, 0, 1, {1}},    {3, 0, 1, {2, 3}},
        {3, 1, 1, {2, 3}},                 // race 1 has none: profession 1's home race is 0
        {3, 1, 7, {3}},    {3, 0, 7, {3}}, // race 0 has none: profession 7's home race is 1
        {3, 2, 1, {}},                     // beyond the races
        {4, 0, 1, {}},                     // none in race 0, the home race
        {4, 1, 7, {}},                     // none in race 1 nor in the home race
        {3, 0, 11, {}},                    // out of range: refused, not asserted
        {20, 0, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ids(c.type, c.race, c.profession), c.expected)
            << "type " << c.type << " race " << c.race << " profession " << c.profession;
}

TEST_F(CompositeDataTest, HomeRaceBeyondTheRacesFallsBackToRaceZero) {
    CompDataWriter w(2);
    w.Record(0, 0, 0, {});
    w.Record(3, 9, 0, {{0, 1}});
    // The writer takes race, profession, type, while Ids() takes type, race, profession: this is
    // the list that Ids(3, 0, 9) reads.
    w.List(0, 9, 3, {1});
    const Bytes file = w.Build();
    ASSERT_TRUE(CompositeDataParse(file.data(), uint32_t(file.size())));
    // Race 1 has none, and profession 9's home race (2) is beyond the two races: race 0 answers.
    EXPECT_EQ(Ids(3, 0, 9), std::vector<uint16_t>{1});
    EXPECT_EQ(Ids(3, 1, 9), std::vector<uint16_t>{1});
}

// The first two lists fill the pool with 80,000 ids, all 1, so the third starts at index 80,000.
// Cut to 16 bits that start would be 14,464, where the pool holds a 1 instead of the expected 2.
TEST_F(CompositeDataTest, ListsBeyondTheFirst65536PooledIdsAreFound) {
    CompDataWriter w(1);
    w.Record(0, 0, 0, {});
    w.Record(3, 0, 0, {});
    w.Record(3, 1, 0, {});
    w.List(0, 0, 1, std::vector<uint16_t>(40000, 1));
    w.List(0, 0, 2, std::vector<uint16_t>(40000, 1));
    w.List(0, 1, 3, {2});
    const Bytes file = w.Build();
    ASSERT_TRUE(CompositeDataParse(file.data(), uint32_t(file.size())));
    EXPECT_EQ(Ids(3, 0, 1), std::vector<uint16_t>{2});
}

TEST_F(CompositeDataTest, RecordsCarryTheirFlagsAndFileKinds) {
    const Bytes file = SmallCompData();
    ASSERT_TRUE(CompositeDataParse(file.data(), uint32_t(file.size())));
    uint32_t count = 0;
    const CompositeRecord* all = CompositeDataGetItems(&count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(all[0].bits, 0u);

    const CompositeRecord* part = CompositeDataGetItem(2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(CompositeRecordType(*part), 3u);
    EXPECT_EQ(CompositeRecordProfession(*part), 1u);
    // Indexed by file kind: geometry and sets 0 and 1 for sex 0, then from kind 5 geometry and set
    // 0 for sex 1. Kinds the record does not store read as 0.
    const uint32_t files[COMPOSITE_FILE_KINDS] = {600, 602, 604, 0, 0, 610, 612, 0, 0, 0, 0};
    for (uint32_t k = 0; k < COMPOSITE_FILE_KINDS; ++k)
        EXPECT_EQ(part->file[k], files[k]) << "kind " << k;

    const CompositeRecord* overlay = CompositeDataGetItem(3);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->bits & COMPOSITE_BIT_OVERLAY);
    EXPECT_EQ(overlay->file[4], 704u);
    const CompositeRecord* item = CompositeDataGetItem(4);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(CompositeRecordType(*item), 14u);
    EXPECT_TRUE(item->bits & COMPOSITE_BIT_DEVELOPMENT);
    EXPECT_TRUE(item->bits & COMPOSITE_BIT_TINT_SET2);
    EXPECT_EQ(item->file[COMPOSITE_FILE_MODEL], 800u);

    EXPECT_EQ(CompositeDataGetItem(0), nullptr);
    // Five records have ids 0 to 4, so 5 is the first id beyond them.
    EXPECT_EQ(CompositeDataGetItem(5), nullptr);
    EXPECT_EQ(CompositeDataGetItem(0xFFFFFFFF), nullptr);

    uint32_t flags = 0;
    for (uint32_t k = 0; k < COMPOSITE_FILE_KINDS; ++k)
        flags |= CompositeDataGetFileFlag(k) << k;
    EXPECT_EQ(flags, 0x3DEu); // kinds 1..4 and 6..9
    char16_t path[COMPOSITE_FILE_PATH_CHARS];
    CompositeDataGetFilePath(65281, path, COMPOSITE_FILE_PATH_CHARS);
    // The path is decoded back to its id, so the test does not depend on the characters used.
    EXPECT_EQ(ExtractArchiveFileId(path, nullptr), 65281u);
    EXPECT_TRUE(s_errors.empty());
}

// Up to three bytes are too few for a flag word. A fourth 0xEE would make one with file bits set,
// and the file would be refused for the ids missing after it.
TEST_F(CompositeDataTest, StrayTrailingBytesAndNoRacesStillLoad) {
    for (uint32_t stray = 0; stray <= 3; ++stray) {
        Bytes file = SmallCompData();
        file.insert(file.end(), stray, 0xEE);
        EXPECT_TRUE(CompositeDataParse(file.data(), uint32_t(file.size()))) << stray;
        uint32_t count = 0;
        CompositeDataGetItems(&count);
        EXPECT_EQ(count, 5u) << stray;
    }
    // With no races the records follow the count byte directly. The second record's flag word is
    // 0, so it has no file ids and ends after 4 bytes.
    CompDataWriter w(0);
    w.Record(0, 0, 0, {});
    w.RawRecord(0);
    const Bytes bare = w.Build();
    ASSERT_TRUE(CompositeDataParse(bare.data(), uint32_t(bare.size())));
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
    EXPECT_EQ(Ids(1, 0, 1), std::vector<uint16_t>{});
    const CompositeRecord* record = CompositeDataGetItem(1);
    ASSERT_NE(record, nullptr);
    for (uint32_t file : record->file)
        EXPECT_EQ(file, 0u);
}

// Each case damages a copy of one good file at a computed offset. The file is a race count byte,
// the lists, then the records.
TEST_F(CompositeDataTest, DamagedFilesAreRefusedWithAnEmptyCatalogue) {
    CompDataWriter writer(2);
    const Bytes good = SmallCompData(&writer);
    const size_t lists = 1, records = writer.RecordsAt();
    // The first record with files is record 1 (after record 0's one word).
    const size_t firstFile = records + 4 + 4;
    struct Damage {
        const char* name;
        Bytes file;
    };
    std::vector<Damage> damages;
    damages.push_back({"empty", {}});
    // Keeps the race count and one of the two bytes of the first list's count.
    damages.push_back({"cut inside a list count", Bytes(good.begin(), good.begin() + lists + 1)});
    // Race 0, profession 1, type 1 holds one id.
    const size_t skeletonId = lists + (1 * kTypes + 1) * 2 + 2;
    damages.push_back(
        {"cut inside a list's ids", Bytes(good.begin(), good.begin() + skeletonId + 1)});
    damages.push_back(
        {"cut inside a record's file ids", Bytes(good.begin(), good.begin() + firstFile + 2)});
    damages.push_back(
        {"cut after a record's flag word", Bytes(good.begin(), good.begin() + firstFile)});
    // Both count bytes at 0xFF promise 65,535 ids, or 131,070 bytes.
    Bytes bigCount = good;
    bigCount[lists] = 0xFF;
    bigCount[lists + 1] = 0xFF;
    damages.push_back({"list count beyond the file", bigCount});
    // Each race needs at least 220 counts of 2 bytes, so 200 races need 88,000 bytes; the parser
    // takes the records for lists until the data runs out.
    Bytes manyRaces = good;
    manyRaces[0] = 200;
    damages.push_back({"race count beyond the file", manyRaces});
    Bytes reservedId = good;
    // Ids are little-endian, so the fourth byte holds bit 31.
    reservedId[firstFile + 3] = 0x80;
    damages.push_back({"file id with the reserved bit", reservedId});
    Bytes allKinds = good;
    // Sets the low 11 bits of record 1's flag word, 0x7FF, which promises 11 file ids. The cut
    // below keeps two of them, so the third read fails.
    allKinds[records + 4] = 0xFF;
    allKinds[records + 5] = 0x07;
    damages.push_back({"presence bits promise more ids than follow",
                       Bytes(allKinds.begin(), allKinds.begin() + records + 8 + 8)});

    for (const Damage& d : damages) {
        // A good catalogue first: a refusal must not leave any of it behind.
        ASSERT_TRUE(CompositeDataParse(good.data(), uint32_t(good.size())));
        // Drops the line left by the previous case, so that exactly one is expected below.
        s_errors.clear();
        EXPECT_FALSE(CompositeDataParse(d.file.data(), uint32_t(d.file.size()))) << d.name;
        EXPECT_TRUE(Empty()) << d.name;
        EXPECT_EQ(Ids(3, 0, 1), std::vector<uint16_t>{}) << d.name;
        ASSERT_EQ(s_errors.size(), 1u) << d.name;
        EXPECT_EQ(s_errors[0].rfind("Composite data file refused: ", 0), 0u) << s_errors[0];
    }
}

TEST_F(CompositeDataTest, ListIdsWithoutARecordAreLoggedAndAnsweredWithNone) {
    CompDataWriter w(1);
    w.Record(0, 0, 0, {});
    w.Record(3, 1, 0, {{0, 5}});
    // Only records 0 and 1 exist. Entry 1 is good; 0 and 7 are the two counted in the message, yet
    // all three stay in the list.
    w.List(0, 1, 3, {1, 0, 7});
    const Bytes file = w.Build();
    ASSERT_TRUE(CompositeDataParse(file.data(), uint32_t(file.size())));
    EXPECT_EQ(s_errors,
              std::vector<std::string>{"Composite data file: 2 list entries name no record"});
    const std::vector<uint16_t> ids = Ids(3, 0, 1);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(CompositeDataGetItem(ids[0]), nullptr);
    EXPECT_EQ(CompositeDataGetItem(ids[1]), nullptr);
    EXPECT_EQ(CompositeDataGetItem(ids[2]), nullptr);
}

TEST_F(CompositeDataTest, LoadReadsTheArchiveFileAndRemovesACorruptOne) {
    m_archive.Open();
    EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_TRUE(Empty());
    ASSERT_EQ(s_errors.size(), 1u);
    // Only the start is compared, as the rest of the line carries an error number.
    EXPECT_EQ(s_errors[0].rfind("Failed to open composite data file 13290", 0), 0u) << s_errors[0];

    ScratchArchive::Write(COMPOSITE_DATA_FILE_ID, SmallCompData());
    ASSERT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_EQ(Ids(3, 1, 7), std::vector<uint16_t>{3});

    const Bytes full = SmallCompData();
    const Bytes corrupt(full.begin(), full.end() - 2); // inside the last record's file id
    ScratchArchive::Write(COMPOSITE_DATA_FILE_ID, corrupt);
    s_errors.clear();
    EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_TRUE(Empty());
    EXPECT_FALSE(ArchiveFileExists(nullptr, COMPOSITE_DATA_FILE_ID, 0));
    // The parser's reason comes first, then the line about the removal.
    ASSERT_EQ(s_errors.size(), 2u);
    EXPECT_EQ(s_errors[1], "Failed to parse composite data file 13290 (corrupt): removed");
}

} // namespace
