/*
 * Exercises the file cache against a fake archive whose files the tests move from missing to
 * loading to ready. Archive installs its callbacks on construction and records downloads, opens,
 * open handles and announcements; on destruction it discards the cache before putting the defaults
 * back, so each test starts with an empty cache. Tests that go through categories also build a
 * StoreWorld first, and some replace parts of the cart services to shape the category runs.
 */
#include "ui/store/storefile.h"

#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {
namespace storefiletest {

using storetest::StoreWorld;

// An archive whose files are missing, present but still loading, or readable.
struct Archive {
    enum State { MISSING, LOADING, READY };
    std::map<uint32_t, State> files;
    std::vector<uint32_t> downloads;
    std::vector<uint32_t> announced;
    std::set<uint32_t> open; // file ids with an open handle
    uint32_t opens = 0;

    // The callbacks are captureless lambdas, since StoreFileProcs holds plain function pointers,
    // so they reach the archive through this static pointer. Only one Archive may exist at a time.
    static Archive*& Current() {
        static Archive* s_archive;
        return s_archive;
    }
    Archive() {
        Current() = this;
        static constexpr StoreFileProcs PROCS{
            .RequestDownload =
                [](uint32_t id, uint32_t flags) {
                    EXPECT_EQ(flags, STORE_FILE_DOWNLOAD_FLAGS);
                    Current()->downloads.push_back(id);
                },
            .Open = [](uint32_t id) -> HANDLE {
                Archive* a = Current();
                const auto it = a->files.find(id);
                // A file not in the map counts as missing; find is used so that asking does not
                // add it.
                if (it == a->files.end() || it->second == MISSING)
                    return nullptr;
                ++a->opens;
                a->open.insert(id);
                // The id itself serves as the handle, so IsReadDone and Close can turn it back; id
                // 0 would read as a failed open.
                return reinterpret_cast<HANDLE>(uintptr_t(id));
            },
            .IsReadDone =
                [](HANDLE h) { return Current()->files[uint32_t(uintptr_t(h))] == READY; },
            .Close = [](HANDLE h) { EXPECT_EQ(Current()->open.erase(uint32_t(uintptr_t(h))), 1u); },
            .Broadcast =
                [](uint32_t msg, void* p1) {
                    EXPECT_EQ(msg, STORE_MSG_FILE_READY);
                    Current()->announced.push_back(uint32_t(uintptr_t(p1)));
                },
        };
        StoreFileInstall(&PROCS);
    }
    ~Archive() {
        // Discard while the fake Close is still installed: the fake handles must not reach the
        // real one, and the fake checks that each was open.
        StoreFileDiscardAll();
        EXPECT_TRUE(open.empty()); // every handle closed by the discard
        StoreFileInstall(nullptr);
        Current() = nullptr;
    }
};

TEST(StoreFile, IdsThatNameNoFileRequestNothing) {
    Archive archive;
    EXPECT_EQ(StoreFileRequest(0, true), 0u);
    // Beyond FILE_MAX_ENCODED_ID, so it is refused like 0, before any entry or download.
    EXPECT_EQ(StoreFileRequest(0xFFFFFFFF, true), 0u);
    EXPECT_TRUE(archive.downloads.empty());
    EXPECT_EQ(StoreFileCount(), 0u);
}

TEST(StoreFile, MissingFileIsDownloadedOnceAndAnnouncedOnceWhenReadable) {
    Archive archive;
    archive.files[500] = Archive::MISSING;
    // Two requests, one download: the first makes the entry, and the second finds it and only
    // retries the open, which returns null without counting.
    EXPECT_EQ(StoreFileRequest(500, true), 0u);
    EXPECT_EQ(StoreFileRequest(500, true), 0u);
    EXPECT_EQ(archive.downloads, std::vector<uint32_t>{500});
    EXPECT_EQ(archive.opens, 0u);

    archive.files[500] = Archive::LOADING; // arrived, still being read
    EXPECT_EQ(StoreFileRequest(500, true), 0u);
    EXPECT_EQ(StoreFileRequest(500, true), 0u);
    EXPECT_EQ(archive.opens, 1u) << "an open handle is polled, not opened again";
    EXPECT_TRUE(archive.announced.empty());

    archive.files[500] = Archive::READY;
    EXPECT_EQ(StoreFileRequest(500, true), 1u);
    EXPECT_EQ(StoreFileRequest(500, true), 1u);
    EXPECT_EQ(archive.announced, std::vector<uint32_t>{500});
    EXPECT_TRUE(archive.open.empty()) << "closed once announced";
    EXPECT_EQ(archive.downloads.size(), 1u);
}

TEST(StoreFile, PrefetchKeepsHandlesOpenAndSkipsOtherEditionsAndEmptyIds) {
    StoreWorld world; // category 0 holds every record, edition 1
    Archive archive;
    world.records[3].file[0] = 700;
    world.records[3].file[2] = 701; // file[1] is 0: nothing for it
    world.records[4].file[0] = 702;
    world.records[4].value0 = 3; // another edition
    world.records[5].file[3] = 703;
    world.records[5].value0 = 0; // every edition
    for (uint32_t id : {700u, 701u, 702u, 703u})
        archive.files[id] = Archive::READY;

    StorePrefetchCategory(0);
    // The order follows the walk over positions and then file slots: 700 and 701 from record 3,
    // 703 from record 5. 702 belongs to edition 3 and is passed over.
    EXPECT_EQ(archive.downloads, (std::vector<uint32_t>{700, 701, 703}));
    EXPECT_EQ(archive.announced, (std::vector<uint32_t>{700, 701, 703}));
    EXPECT_EQ(archive.open, (std::set<uint32_t>{700, 701, 703}));

    // A page asking later gets the file at once, announced no second time.
    EXPECT_EQ(StoreFileRequest(700, true), 1u);
    EXPECT_EQ(archive.announced.size(), 3u);
}

TEST(StoreFile, ReopeningTheStoreAnnouncesEveryPictureAgain) {
    Archive archive;
    archive.files[800] = Archive::READY;
    EXPECT_EQ(StoreFileRequest(800, false), 1u);
    EXPECT_EQ(archive.open, std::set<uint32_t>{800});
    StoreFileDiscardAll();
    EXPECT_TRUE(archive.open.empty());
    EXPECT_EQ(StoreFileCount(), 0u);
    // The discard dropped the entry along with its announced flag, so the same id goes through
    // download, open and broadcast again.
    EXPECT_EQ(StoreFileRequest(800, true), 1u);
    EXPECT_EQ(archive.announced, (std::vector<uint32_t>{800, 800}));
    EXPECT_EQ(archive.downloads, (std::vector<uint32_t>{800, 800}));
}

TEST(StoreFile, DrawnFramePrefetchesTheCategoriesTheStateShows) {
    StoreWorld world;
    Archive archive;
    // Category 0 is the whole table of the test world; category 1 has no run there.
    world.records[0].file[0] = 900;
    archive.files[900] = Archive::LOADING;
    struct Case {
        uint32_t state;
        bool requests;
    };
    for (const Case c : {Case{STORE_STATE_CHECKOUT, false}, Case{STORE_STATE_PROMO, false},
                         Case{STORE_STATE_STORE_LAST, false}, Case{STORE_STATE_START, true},
                         Case{STORE_STATE_STORE_START, true}}) {
        // Each case needs an empty cache, or file 900 would already be known and the second state
        // that asks would request no download.
        StoreFileDiscardAll();
        archive.downloads.clear();
        StoreOnDrawBegin(c.state);
        EXPECT_EQ(archive.downloads.size(), c.requests ? 1u : 0u) << "state " << c.state;
    }
}

TEST(StoreFile, LaterFramesAnnounceNothingAgainAndTheStartShowsBothCategories) {
    StoreWorld world;
    Archive archive;
    StoreCartProcs procs = StoreCartSvc();
    // Category 0 becomes records 0 to 49 and category 1 records 50 to 99, so record 1 falls in the
    // first and record 60 in the second.
    procs.ConstStoreGetCategory = [](uint32_t category, uint32_t* first, uint32_t* end) {
        *first = category * 50; // two categories of 50 records
        *end = category < 2 ? *first + 50 : *first;
        return category < 2;
    };
    StoreCartInstall(&procs);
    world.records[1].file[0] = 910;
    world.records[60].file[1] = 911;
    archive.files[910] = Archive::READY;
    archive.files[911] = Archive::LOADING;
    for (int frame = 0; frame < 3; ++frame)
        StoreOnDrawBegin(STORE_STATE_START);
    EXPECT_EQ(archive.downloads, (std::vector<uint32_t>{910, 911}));
    // 911 is opened in the first frame but still loading, so three polls leave it unannounced.
    EXPECT_EQ(archive.announced, std::vector<uint32_t>{910});
    EXPECT_EQ(archive.opens, 2u) << "each file is opened once, then polled";

    archive.files[911] = Archive::READY;
    for (int frame = 0; frame < 2; ++frame)
        StoreOnDrawBegin(STORE_STATE_STORE_LAST); // category 1 alone
    EXPECT_EQ(archive.announced, (std::vector<uint32_t>{910, 911}));
    EXPECT_EQ(archive.open, (std::set<uint32_t>{910, 911})) << "prefetched handles stay open";
}

TEST(StoreFile, OverlongCategoryRunIsCut) {
    StoreWorld world;
    Archive archive;
    // A run claiming far more records than the store has ends at the table's size.
    StoreCartProcs procs = StoreCartSvc();
    procs.ConstStoreGetCategory = [](uint32_t, uint32_t* first, uint32_t* end) {
        *first = 0;
        *end = 0xFFFFFFFF;
        return true;
    };
    static uint32_t s_calls;
    s_calls = 0;
    procs.ConstStoreGetSorted = [](uint32_t) -> const ConstStoreItem* {
        ++s_calls;
        return nullptr;
    };
    StoreCartInstall(&procs);
    StorePrefetchCategory(0);
    // The claimed end of 0xFFFFFFFF is cut to STORE_ITEMS, so the walk makes that many lookups and
    // skips the null records.
    EXPECT_EQ(s_calls, STORE_ITEMS);
    procs.ConstStoreGetCategory = [](uint32_t, uint32_t* first, uint32_t* end) {
        *first = 10;
        *end = 5;
        return true;
    };
    s_calls = 0;
    StoreCartInstall(&procs);
    StorePrefetchCategory(0);
    // A run whose start lies past its end holds nothing: no record is looked up.
    EXPECT_EQ(s_calls, 0u);
}

} // namespace storefiletest
} // namespace
