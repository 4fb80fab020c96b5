// The scheduler on the real worker pool: the main thread parks until the last context ends.
#include "os/exe/exe.h"
#include "os/exe/exe_local.h"
#include "os/osinit.h"
#include "event/event_local.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> s_updates{0};
std::atomic<int> s_closes{0};

void QuitAfterFiveUpdates(const EventHdr*, const void*) {
    if (++s_updates == 5)
        EventRequestQuit();
}

// As the client's close handler does: a quit request asks each context to close.
void CloseOnClose(const EventHdr*, const void*) {
    ++s_closes;
    EventContextClose();
}

void CreateHandler(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_UPDATE, QuitAfterFiveUpdates, 0);
    EventRegisterHandler(EVENT_CLOSE, CloseOnClose, 0);
    EventSetTickRate(1000);
}

} // namespace

TEST(EventOsTest, ContextRunsOnTheWorkersUntilQuitReleasesTheMainThread) {
    // The workers hand the scheduler the OS clock; the contexts must read the same one.
    OsInstallBaseProcs();
    EventRegister();
    EventResetForTest();
    EventOsInstall(nullptr);
    EventContextCreate(CreateHandler, 0, nullptr, nullptr);
    OsRunMain(); // returns once the quit has ended the last context
    EXPECT_GE(s_updates.load(), 5);
    EXPECT_EQ(s_closes.load(), 1);
    ExeStopThreadsForTest();
    EventResetForTest();
}

TEST(EventOsTest, QuitWithNoContextReleasesTheMainThreadAtOnce) {
    EventResetForTest();
    EventOsInstall(nullptr);
    EventRequestQuit();
    OsRunMain();
    ExeStopThreadsForTest();
    EventResetForTest();
}
