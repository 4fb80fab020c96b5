/*
 * Checks that binding a device duplicates and validates it once, that the captured shutdown
 * callback drops the last reference, and that misuse ends the process.
 */
#include "event/frame/eventgr.h"
#include "event/frame/frame_seams.h"

#include <gtest/gtest.h>

namespace {

class CountedDevice : public CRefObject {
  public:
    explicit CountedDevice(int* destroyed) : m_destroyed(destroyed) {}
    // Writes through the fixture's counter, so the fixture must outlive the last handle.
    ~CountedDevice() override { ++*m_destroyed; }
    int* m_destroyed;
};

void (*s_callback)() = nullptr;

class EventGrTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        s_callback = nullptr;
        // Captures the callback so that the test can run it by hand.
        FrameSeamsGet().setShutdownCallback = [](void (*proc)()) { s_callback = proc; };
        m_device = HandleCreate(new CountedDevice(&m_destroyed), "HGrDevice",
                                HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
    }
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        FrameSeamsResetHost();
    }
    HANDLE m_device = nullptr;
    int m_destroyed = 0;
};

} // namespace

TEST_F(EventGrTest, TheBoundDuplicateIsClosedOnceAtShutdown) {
    EventGrSetDevice(m_device);
    EXPECT_NE(EventGrGetDevice(), m_device);
    EXPECT_EQ(FrameGrLogGet().validateCalls, 1u);
    EXPECT_EQ(FrameGrLogGet().lastValidated, EventGrGetDevice());
    ASSERT_EQ(s_callback, &EventGrRelease);
    HandleClose(m_device);
    // Keeps TearDown from closing the handle a second time.
    m_device = nullptr;
    EXPECT_EQ(m_destroyed, 0); // the event layer still holds it
    s_callback();
    EXPECT_EQ(EventGrGetDevice(), nullptr);
    EXPECT_EQ(m_destroyed, 1);
}

using EventGrDeathTest = EventGrTest;

TEST_F(EventGrDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(EventGrSetDevice(nullptr), "device");
    EXPECT_DEATH(EventGrRelease(), "s_grDevice");
    // Each death statement runs in a child process, so neither the false validateResult nor the
    // device bound there reaches the next check.
    EXPECT_DEATH(
        {
            FrameGrLogGet().validateResult = false;
            EventGrSetDevice(m_device);
        },
        "Failed to validate Gr device");
    EXPECT_DEATH(
        {
            EventGrSetDevice(m_device);
            EventGrSetDevice(m_device);
        },
        "!s_grDevice");
}
