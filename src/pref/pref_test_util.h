// Test fixture of the stored preference records: an initialised frame system for the change
// messages and key bindings, the server seams recorded, the log captured.
#pragma once

#include "pref/pref.h"

#include "base/rtl/handle.h"
#include "event/event_test_util.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>
#include <string>
#include <vector>

// Runs preference tests against a live frame system and keeps a copy of the blobs the code sends.
// SetUp empties the static log, creates a device, starts the frames on it and resets the
// preferences before it installs a services table whose two send entries point at the recorders.
// Each send replaces the earlier bytes and raises its counter, so a test sees the last blob and
// how often one was sent. TearDown stops the frames before it closes the device handle and removes
// the table.
struct PrefServerLog {
    static inline std::vector<uint8_t> acct;
    static inline std::vector<uint8_t> chr;
    static inline int acctSends = 0;
    static inline int charSends = 0;
    static bool StoreAuthData(uint32_t bytes, const void* data) {
        const auto* p = static_cast<const uint8_t*>(data);
        acct.assign(p, p + bytes);
        ++acctSends;
        return true;
    }
    static void SendCharData(uint32_t bytes, const void* data) {
        const auto* p = static_cast<const uint8_t*>(data);
        chr.assign(p, p + bytes);
        ++charSends;
    }
};

class PrefRecordTestDevice : public CRefObject {};

class PrefRecordTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        PrefServerLog::acct.clear();
        PrefServerLog::chr.clear();
        PrefServerLog::acctSends = PrefServerLog::charSends = 0;
        FrameSeamsResetHost();
        m_device = HandleCreate(new PrefRecordTestDevice, "HGrDevice",
                                HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(m_device);
        PrefResetForTest();
        // Static, so that the pointer given to PrefServicesInstall outlives SetUp. It is refilled
        // from the null services for each test, which undoes whatever an earlier test changed in
        // it.
        static PrefServices s_services;
        s_services = *PrefNullServices();
        s_services.storeAuthData = PrefServerLog::StoreAuthData;
        s_services.sendCharData = PrefServerLog::SendCharData;
        PrefServicesInstall(&s_services);
    }
    void TearDown() override {
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
        PrefResetForTest();
        PrefServicesInstall(nullptr);
        EventTest::TearDown();
    }
    // Matches a part of a line, so a test need not repeat the whole message.
    static bool Logged(const std::string& part) {
        for (const std::string& line : EventLogCapture::lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    HANDLE m_device = nullptr;
};
