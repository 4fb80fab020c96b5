// Test fixture of the event layer: a fake OS layer (idle registration, main-thread release,
// sleep, a counter that advances by itself) and a fake millisecond clock, so that the
// scheduler runs on the test thread, step by step, without waiting.
#pragma once

#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "event/event_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

struct EventFakeOs {
    static inline std::atomic<int> idleAdds{0};
    static inline std::atomic<int> idleRemoves{0};
    static inline std::atomic<int> signals{0};
    static inline std::vector<uint32_t> sleeps;
    // The counter in microseconds (frequency 1,000,000); each read advances it by `perRead`,
    // each sleep by `perSleep0` (yield) or `perSleep1` a millisecond, plus the next jitter
    // value.
    static inline uint64_t counter = 100000000; // matches `ms` at first
    static inline uint64_t perRead = 1;
    static inline uint64_t perSleep0 = 100;
    static inline uint64_t perSleep1 = 1000;
    static inline std::vector<uint64_t> jitter;
    static inline size_t jitterAt = 0;
    static inline std::atomic<uint32_t> ms{100000};

    static void IdleAdd(EventIdleProc proc) {
        EXPECT_EQ(proc, &EventScheduleContexts);
        ++idleAdds;
    }
    static void IdleRemove(EventIdleProc proc) {
        EXPECT_EQ(proc, &EventScheduleContexts);
        ++idleRemoves;
    }
    static void SignalMain() { ++signals; }
    static void Sleep(uint32_t value) {
        sleeps.push_back(value);
        counter += value ? value * perSleep1 : perSleep0;
        if (!jitter.empty())
            counter += jitter[jitterAt++ % jitter.size()];
    }
    static uint64_t Counter() { return counter += perRead; }
    static uint32_t Ms() { return ms.load(); }

    static void Reset() {
        idleAdds = idleRemoves = signals = 0;
        sleeps.clear();
        counter = 100000000;
        perRead = 1;
        perSleep0 = 100;
        perSleep1 = 1000;
        jitter.clear();
        jitterAt = 0;
        ms = 100000;
    }
};

inline constexpr EventOsProcs s_eventFakeOsProcs = {
    .idleAdd = EventFakeOs::IdleAdd,
    .idleRemove = EventFakeOs::IdleRemove,
    .signalMain = EventFakeOs::SignalMain,
    .sleep = EventFakeOs::Sleep,
    .counter = EventFakeOs::Counter,
    .frequency = 1000000,
};

// Captures logged lines (ASCII only).
struct EventLogCapture {
    static inline std::vector<std::string> lines;
    static void Proc(uint32_t, const char16_t* text) {
        std::string line;
        for (; *text; ++text)
            line += char(*text);
        lines.push_back(line);
    }
};

class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EventFakeOs::Reset();
        EventLogCapture::lines.clear();
        EventRegister();
        EventOsInstall(&s_eventFakeOsProcs);
        EventHooksInstall(nullptr);
        BaseOsTestChange(&BaseOsProcs::ms, EventFakeOs::Ms);
        LogAddHandler(EventLogCapture::Proc);
    }
    void TearDown() override {
        // Ends whatever a test left running.
        if (EventContextCountForTest()) {
            EventSetTickRate(0);
            EventRequestQuit();
            for (int i = 0; i < 100 && EventContextCountForTest(); ++i) {
                // Either worker may hold it, and the clock must reach its due time.
                const uint32_t fromCounter = uint32_t(EventFakeOs::counter / 1000);
                if (int32_t(fromCounter - EventFakeOs::ms) > 0)
                    EventFakeOs::ms = fromCounter;
                EventFakeOs::ms += 1000;
                EventScheduleContexts(EventFakeOs::ms, 1 + i % 2);
            }
        }
        EXPECT_EQ(EventContextCountForTest(), 0u);
        EXPECT_EQ(PropContextGet(), nullptr);
        EventResetForTest();
        EventHooksInstall(nullptr);
        EventOsInstall(nullptr);
        BaseOsTestRestore();
        LogRemoveHandler(EventLogCapture::Proc);
    }

    // Advances the fake clock and runs one scheduler call as worker `token`.
    static uint32_t Run(uint32_t advanceMs = 0, uint32_t token = 1) {
        EventFakeOs::ms += advanceMs;
        return EventScheduleContexts(EventFakeOs::ms, token);
    }
};
