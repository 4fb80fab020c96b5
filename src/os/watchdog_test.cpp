#include "os/watchdog.h"

#include "os/errdump/errdump.h"
#include "os/os_test_util.h"
#include "os/osinit.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Parked {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
};

uint32_t ParkedProc(ThreadRecord* thread) {
    auto* parked = reinterpret_cast<Parked*>(ThreadGetData(thread));
    std::unique_lock<std::mutex> guard(parked->lock);
    ++parked->started;
    parked->changed.notify_all();
    parked->changed.wait(guard, [parked] { return parked->release; });
    return 0;
}

} // namespace

TEST(WatchdogTest, ReportNamesEveryNamedThreadAndTheProgramGoesOn) {
    OsTempFolder folder;
    OsInitCore();
    ErrResetForTest();
    OsSetLogFolder(folder.Path().c_str());

    Parked parked;
    const HThread a = ThreadCreate(ParkedProc, uintptr_t(&parked), u"W9xWorker");
    const HThread b = ThreadCreate(ParkedProc, uintptr_t(&parked), u"ExeLookup");
    {
        std::unique_lock<std::mutex> guard(parked.lock);
        parked.changed.wait(guard, [&] { return parked.started == 2; });
    }

    WatchdogSetFlags(WATCHDOG_FLAG_KEYS, 0);
    EXPECT_EQ(WatchdogGetFlags(), WATCHDOG_FLAG_KEYS);
    const uint32_t before = WatchdogReportCount();
    WatchdogRequestReport();
    ASSERT_TRUE(WatchdogWaitReports(before + 1, 60000));

    const std::string log = OsReadFile(folder.File("Halcyra.log"));
    EXPECT_NE(log.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: qv_os_tests\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(OsCount(log, "*--> W9xWorkerThread 0x"), 1u) << log;
    EXPECT_EQ(OsCount(log, "*--> ExeLookupThread 0x"), 1u) << log;
    // Both were sampled: registers, code and stack for each.
    EXPECT_EQ(OsCount(log, "rip="), 2u) << log;
    EXPECT_EQ(OsCount(log, "*--> Stack <--*"), 2u) << log;
    EXPECT_EQ(log.find("registers unavailable"), std::string::npos);
    // A deadlock check carries no error logs and no notes.
    EXPECT_EQ(log.find("Error Logs"), std::string::npos);

    {
        std::lock_guard<std::mutex> guard(parked.lock);
        parked.release = true;
        parked.changed.notify_all();
    }
    ThreadWaitAndClose(a);
    ThreadWaitAndClose(b);

    // With every named thread ended, the shutdown check adds nothing.
    WatchdogStop(10000);
    WatchdogSetFlags(0, WATCHDOG_FLAG_KEYS);
    EXPECT_EQ(OsReadFile(folder.File("Halcyra.log")), log);
    ErrResetForTest();
}

namespace {

// Keys held for the watchdog's looks, and how many keys it has asked about.
struct ChordKeys {
    static inline std::atomic<uint32_t> missing{0}; // a key of the chord that is up, or 0
    static inline std::atomic<uint32_t> asked{0};
    static uint32_t State(uint32_t vk) {
        asked.fetch_add(1);
        static const uint32_t chord[] = {'D', 'L', 0x12, 0x10, 0x11};
        for (uint32_t key : chord)
            if (key == vk)
                return vk == missing.load() ? 0 : 0x8000;
        return 0;
    }
};

} // namespace

TEST(WatchdogTest, HoldingTheWholeKeyChordWritesAReport) {
    OsTempFolder folder;
    OsInitCore();
    ErrResetForTest();
    OsSetLogFolder(folder.Path().c_str());

    ChordKeys::missing = 'L';
    WatchdogSetKeyStateForTest(ChordKeys::State, 5);
    WatchdogSetFlags(WATCHDOG_FLAG_KEYS, 0);
    // One report on request, so that the thread has looped and waits the short time now.
    uint32_t reports = WatchdogReportCount();
    WatchdogRequestReport();
    ASSERT_TRUE(WatchdogWaitReports(++reports, 60000));

    // A chord short of one key asks for nothing, however often the keys are looked at.
    const uint32_t asked = ChordKeys::asked.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ChordKeys::asked.load() < asked + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(ChordKeys::asked.load(), asked + 20) << "the watchdog never looked at the keys";
    EXPECT_EQ(WatchdogReportCount(), reports);

    ChordKeys::missing = 0;
    EXPECT_TRUE(WatchdogWaitReports(reports + 1, 60000));
    const std::string log = OsReadFile(folder.File("Halcyra.log"));
    EXPECT_NE(log.find("Check Deadlock"), std::string::npos) << log;

    WatchdogSetFlags(0, WATCHDOG_FLAG_KEYS);
    WatchdogSetKeyStateForTest(nullptr, 0);
    WatchdogStop(10000);
    ErrResetForTest();
}
