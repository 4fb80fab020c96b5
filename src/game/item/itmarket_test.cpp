/*
 * Drives the market lists and the item file table through the item client's operation table and
 * checks the notices, log lines and download calls that result. A fake download layer writes each
 * call down as text and holds the idle callback, so a test decides when the downloads finish by
 * calling it. The fixture installs that fake for each test and restores the defaults afterwards.
 * The fake's records are static, because the installed table consists of plain function pointers,
 * and so they have to be cleared before every test.
 */
#include "game/item/itmarket.h"

#include <string>
#include <vector>

#include "game/item/itinv_test_util.h"

namespace {

using svckit::NoticeRecorder;

// 2026-01-01 00:00 UTC, the kit's clock, in seconds since 1970.
constexpr uint32_t MARKET_KIT_UNIX = 1767225600;

// Returns the payloads of one message in posting order, so a comparison checks the number of
// notices and their order together.
std::vector<uintptr_t> MarketValues(uint32_t msg) {
    std::vector<uintptr_t> out;
    for (const svckit::Notice& n : NoticeRecorder::notices)
        if (n.id == msg)
            out.push_back(n.value);
    return out;
}

// The download layer as the file table sees it: requests written down, the idle callback
// held until the test runs it.
struct MarketDownloads {
    static inline std::vector<std::string> calls;
    static inline ItemFileIdleProc idle = nullptr;
    static uint32_t Request(uint32_t count, const uint32_t* ids, uint32_t flags) {
        std::string line = "request";
        for (uint32_t i = 0; i < count; ++i)
            line += " " + std::to_string(ids[i]);
        // Flags are written in decimal: ITEM_FILE_REQUEST_FLAGS, 0x14, reads as 20 and
        // ITEM_FILE_COMPOSITE_FLAGS, 0x10, as 16 in the expected lines.
        calls.push_back(line + " flags " + std::to_string(flags));
        return count;
    }
    static void RunWhenIdle(ItemFileIdleProc proc, uint32_t list) {
        calls.push_back("idle " + std::to_string(list));
        idle = proc;
    }
    static void Cancel(ItemFileIdleProc proc) {
        calls.push_back("cancel");
        // The held callback is dropped only for the same procedure. A null idle after a reset
        // therefore shows that the table cancelled with the callback it had queued.
        if (proc == idle)
            idle = nullptr;
    }
    static uint32_t CompositeFiles(uint32_t fileId, uint32_t max, uint32_t* ids) {
        // File 42 is the one composite this fake knows. Zero files for another id stands for a
        // composite that is not built.
        if (fileId != 42 || max < 3)
            return 0;
        ids[0] = 420;
        ids[1] = 421;
        ids[2] = 422;
        return 3;
    }
};
constexpr ItemFileProcs MARKET_DOWNLOADS = {
    .requestFiles = MarketDownloads::Request,
    .runWhenIdle = MarketDownloads::RunWhenIdle,
    .cancelByProc = MarketDownloads::Cancel,
};

void MarketNoView(uint32_t) {}
void MarketNoView2(uint32_t, uint32_t) {}
// Only the manifest callback matters to these tests. The others do nothing, so the table holds no
// null pointer should the item client call one of them.
constexpr ItemCliViewProcs MARKET_COMPOSITE_FILES = {
    .itemViewRefresh = MarketNoView,
    .itemViewRemoveAll = MarketNoView2,
    .itemViewCreate = MarketNoView2,
    .itemViewSetValue = MarketNoView2,
    .itemViewRemove = MarketNoView,
    .itemExpectAppearance = MarketNoView2,
    .compositeForgetItem = MarketNoView,
    .compositeGetManifestFiles = MarketDownloads::CompositeFiles,
};

class ItemMarketTest : public itemtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        ui.Watch(UI_MSG_ITEM_MARKET);
        ui.Watch(UI_MSG_ITEM_MARKET_FILE);
        // The statics outlive a test, so leftovers would otherwise show up in the next one's
        // expectations.
        MarketDownloads::calls.clear();
        MarketDownloads::idle = nullptr;
        ItemFileInstall(&MARKET_DOWNLOADS);
    }
    void TearDown() override {
        // Passing null restores the default calls, which keeps the fakes from reaching tests
        // outside this fixture.
        ItemFileInstall(nullptr);
        ItemCliSetViewProcs(nullptr);
        ItemFixture::TearDown();
    }
    // Copies the list, so the result stays valid after later commits. A list that was never sent
    // and one that is empty both come back empty, but `value` is written only for a list that was
    // sent.
    std::vector<ItemMarketEntry> List(uint32_t list, uint32_t* value = nullptr) {
        const ItemMarketEntry* entries = nullptr;
        uint32_t count = 0, v = 0;
        if (!ctx->market->GetList(list, &entries, &count, &v))
            return {};
        if (value)
            *value = v;
        return std::vector<ItemMarketEntry>(entries, entries + count);
    }
    static std::vector<uint32_t> Ids(const std::vector<ItemMarketEntry>& entries) {
        std::vector<uint32_t> ids;
        for (const ItemMarketEntry& e : entries)
            ids.push_back(e.itemId);
        return ids;
    }
    ItemClient::CFileTable& Files() { return *ctx->fileTable; }
};

TEST_F(ItemMarketTest, ABatchBecomesAListAndIsAnnounced) {
    const ItemCliOps& ops = ItemCliGetOps();
    // The first entry is 30 seconds old and the others are fresh, which separates the age
    // arithmetic from the plain clock value in the time checks below.
    ops.marketAddPending(*ctx, 10, 1, 2, 30);
    ops.marketAddPending(*ctx, 11, 3, 4, 0);
    ops.marketAddPending(*ctx, 12, 5, 6, 0);
    ops.marketCommit(*ctx, 2, 77);
    uint32_t value = 0;
    const std::vector<ItemMarketEntry> list = List(2, &value);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(list[0].value1, 1u);
    EXPECT_EQ(list[0].value2, 2u);
    EXPECT_EQ(list[0].time, MARKET_KIT_UNIX - 30);
    EXPECT_EQ(list[1].time, MARKET_KIT_UNIX);
    EXPECT_EQ(ctx->market->PendingCount(), 0u);
    EXPECT_EQ(MarketValues(UI_MSG_ITEM_MARKET), (std::vector<uintptr_t>{2}));

    // A commit without pending entries empties the list and sets its value.
    ops.marketCommit(*ctx, 2, 5);
    EXPECT_TRUE(List(2, &value).empty());
    // The value 5 also proves that the emptied list still counts as sent, since List leaves
    // `value` alone when GetList fails.
    EXPECT_EQ(value, 5u);
    // Calling the operation directly skips the message handler's own range check, so this reaches
    // the one in Commit. The index 6 is the first past the end, and the notices stay at the two
    // posted for list 2.
    ops.marketCommit(*ctx, 6, 1);
    EXPECT_TRUE(svckit::LogCapture::Has("market list 6"));
    EXPECT_EQ(MarketValues(UI_MSG_ITEM_MARKET), (std::vector<uintptr_t>{2, 2}));
}

TEST_F(ItemMarketTest, AReplacedItemLeavesEveryListThatHoldsIt) {
    const ItemCliOps& ops = ItemCliGetOps();
    // Item 11 appears twice in list 0, so the test can tell removal of the first match from
    // removal of every match. List 4 holds nothing but 11, and list 5 does not hold it at all.
    for (uint32_t id : {10u, 11u, 12u, 11u})
        ops.marketAddPending(*ctx, id, 0, 0, 0);
    ops.marketCommit(*ctx, 0, 0);
    ops.marketAddPending(*ctx, 11, 0, 0, 0);
    ops.marketCommit(*ctx, 4, 0);
    ops.marketAddPending(*ctx, 13, 0, 0, 0);
    ops.marketCommit(*ctx, 5, 0);
    NoticeRecorder::notices.clear();
    ops.marketRemoveItem(*ctx, 11);
    // The first match goes, the last entry takes its place.
    EXPECT_EQ(Ids(List(0)), (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_TRUE(List(4).empty());
    EXPECT_EQ(Ids(List(5)), (std::vector<uint32_t>{13}));
    // One notice comes from each list that lost an entry. List 5 was searched but not changed, so
    // it stays silent.
    EXPECT_EQ(MarketValues(UI_MSG_ITEM_MARKET), (std::vector<uintptr_t>{0, 4}));

    NoticeRecorder::notices.clear();
    // A pending entry is left behind on purpose, to show that the reset discards the unfinished
    // batch as well.
    ops.marketAddPending(*ctx, 14, 0, 0, 0);
    ItemCliReset();
    // List 4 is empty by now but has been sent, so it is announced too. Lists 1 to 3 never were,
    // and post nothing.
    EXPECT_EQ(MarketValues(UI_MSG_ITEM_MARKET), (std::vector<uintptr_t>{0, 4, 5}));
    EXPECT_EQ(ctx->market->PendingCount(), 0u);
    const ItemMarketEntry* entries = nullptr;
    uint32_t count = 0, value = 0;
    EXPECT_FALSE(ctx->market->GetList(0, &entries, &count, &value));
}

TEST_F(ItemMarketTest, EachFileIsRequestedOnceAndTrackedItemsAreAnnouncedWhenIdle) {
    const ItemCliOps& ops = ItemCliGetOps();
    const uint32_t first[] = {100, 101};
    // Item 1 asks while tracking is off. That is why it is missing from the announcements further
    // down, although its files still end up marked as loaded.
    ops.fileTableAdd(*ctx, 1, 2, first);
    // Tracking is off: requested, nobody waits.
    EXPECT_EQ(MarketDownloads::calls, (std::vector<std::string>{"request 100 101 flags 20"}));
    ops.fileTableAdd(*ctx, 1, 2, first);
    EXPECT_EQ(MarketDownloads::calls.size(), 1u) << "all known: nothing requested";

    ItemCliEnableFileTracking();
    const uint32_t second[] = {101, 102};
    const uint32_t third[] = {103};
    // File 101 is known and 102 is new, so the request goes out with both. This call also queues
    // the idle callback, and the next call finds it queued already, hence the single "idle 1"
    // line.
    ops.fileTableAdd(*ctx, 2, 2, second);
    ops.fileTableAdd(*ctx, 3, 1, third);
    EXPECT_EQ(MarketDownloads::calls,
              (std::vector<std::string>{"request 100 101 flags 20", "request 101 102 flags 20",
                                        "idle 1", "request 103 flags 20"}));
    EXPECT_EQ(Files().FileState(102), 0);
    ASSERT_NE(MarketDownloads::idle, nullptr);
    // Stands for the download layer running dry. The callback has to find this fixture's table by
    // itself, as it takes no argument.
    MarketDownloads::idle();
    EXPECT_EQ(MarketValues(UI_MSG_ITEM_MARKET_FILE), (std::vector<uintptr_t>{2, 3}));
    // File 100 was requested before tracking was enabled, which shows that idle marks the whole
    // table and not just the files of waiting items.
    EXPECT_EQ(Files().FileState(100), 1);
    EXPECT_EQ(Files().FileState(103), 1);
    EXPECT_EQ(Files().FileState(104), -1);
    EXPECT_FALSE(Files().IsIdleQueued());

    // The reset withdraws a queued callback and forgets every file.
    const uint32_t fourth[] = {104};
    // Tracking survives the idle callback, so this file queues a new one and gives the reset
    // something to cancel.
    ops.fileTableAdd(*ctx, 4, 1, fourth);
    ItemCliReset();
    EXPECT_EQ(MarketDownloads::calls.back(), "cancel");
    EXPECT_EQ(MarketDownloads::idle, nullptr);
    EXPECT_FALSE(Files().IsTracking());
    EXPECT_EQ(Files().FileCount(), 0u);
}

// Counts lines and not just their presence, so a limit that logged on every dropped entry would be
// noticed.
size_t MarketLogLines(const std::string& part) {
    size_t n = 0;
    for (const std::string& line : svckit::LogCapture::lines)
        n += line.find(part) != std::string::npos;
    return n;
}

// The server decides how many entries come before a commit and how many items wait for their
// files: past the limits the rest are dropped with one log line, and the stores work on.
TEST_F(ItemMarketTest, PendingEntriesStopAtTheirLimitsWithOneLogLine) {
    const ItemCliOps& ops = ItemCliGetOps();
    // Ids 0 to 4098 are offered and 4096 fit, so 4096, 4097 and 4098 are dropped and the last kept
    // id is 4095.
    for (uint32_t id = 0; id < ITEM_MARKET_PENDING_MAX + 3; ++id)
        ops.marketAddPending(*ctx, id, 0, 0, 0);
    EXPECT_EQ(ctx->market->PendingCount(), ITEM_MARKET_PENDING_MAX);
    EXPECT_EQ(MarketLogLines("market entries in one batch"), 1u);
    ops.marketCommit(*ctx, 1, 0);
    const std::vector<ItemMarketEntry> list = List(1);
    ASSERT_EQ(list.size(), size_t(ITEM_MARKET_PENDING_MAX));
    EXPECT_EQ(list.back().itemId, ITEM_MARKET_PENDING_MAX - 1) << "the first entries are kept";
    // The next batch starts afresh.
    ops.marketAddPending(*ctx, 7, 0, 0, 0);
    EXPECT_EQ(ctx->market->PendingCount(), 1u);

    ItemCliEnableFileTracking();
    // Each item brings a file of its own, 1000 upward, because a known file would cause neither a
    // request nor a waiting item.
    for (uint32_t item = 0; item < ITEM_FILE_PENDING_MAX + 2; ++item) {
        const uint32_t file = 1000 + item;
        ops.fileTableAdd(*ctx, item, 1, &file);
    }
    // Every file is still asked for; only the announcements stop.
    EXPECT_EQ(MarketDownloads::calls.size(), size_t(ITEM_FILE_PENDING_MAX + 2 + 1));
    EXPECT_EQ(Files().PendingItemCount(), ITEM_FILE_PENDING_MAX);
    EXPECT_EQ(MarketLogLines("items wait for their files"), 1u);
    ASSERT_NE(MarketDownloads::idle, nullptr);
    MarketDownloads::idle();
    const std::vector<uintptr_t> announced = MarketValues(UI_MSG_ITEM_MARKET_FILE);
    ASSERT_EQ(announced.size(), size_t(ITEM_FILE_PENDING_MAX));
    EXPECT_EQ(announced.back(), ITEM_FILE_PENDING_MAX - 1);
    // The loop used files 1000 to 5097, so 99999 is new. Its item is accepted because the idle
    // callback emptied the queue.
    const uint32_t later = 99999;
    ops.fileTableAdd(*ctx, 5, 1, &later);
    EXPECT_EQ(Files().PendingItemCount(), 1u);
}

TEST_F(ItemMarketTest, ANewItemsMarkedFileAndACompositesFilesAreRequested) {
    bool existed = true;
    // The file id carries the top bit, and the request expected below is for 555 without it. The
    // second item is marked the same way but has the composite flag, so its file 556 is not
    // requested on its own.
    ItemGeneral general{9, 0x80000000u | 555, 2, 0, 0, 0, 0, 0, 1};
    ASSERT_NE(ItemUpdate(*ctx, general, &existed), nullptr);
    ItemGeneral composite{10, 0x80000000u | 556, 2, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE, 1};
    ASSERT_NE(ItemUpdate(*ctx, composite, &existed), nullptr);
    EXPECT_EQ(MarketDownloads::calls, (std::vector<std::string>{"request 555 flags 20"}));

    ItemCliGetOps().fileTableRequestComposite(*ctx, 41);
    EXPECT_EQ(MarketDownloads::calls.size(), 1u) << "the composite is not built: no files";
    // Until here the default view calls were in place and reported no files. With the fake
    // installed, composite 42 yields three files, requested with the composite flags.
    ItemCliSetViewProcs(&MARKET_COMPOSITE_FILES);
    ItemCliGetOps().fileTableRequestComposite(*ctx, 42);
    EXPECT_EQ(MarketDownloads::calls.back(), "request 420 421 422 flags 16");
}

} // namespace
