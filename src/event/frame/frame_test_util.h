// Test fixture of the frame core: recording class procedures and a started frame system on
// a stand-in device. Every proc appends "<class> <msg> <frame>" to the log and then runs the
// test's hook, which may do anything a window may do from inside a message.
#pragma once

#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace frametest {

inline std::vector<std::string> s_log;
inline std::function<int(char cls, const FrameMsgHdr* hdr, void* p1, void* p2)> s_hook;
// Messages left out of the log (layout traffic in the lifecycle tests).
inline std::vector<uint32_t> s_quiet;

inline int Record(char cls, const FrameMsgHdr* hdr, void* p1, void* p2) {
    bool quiet = false;
    for (uint32_t m : s_quiet)
        quiet |= m == hdr->msgId;
    if (!quiet)
        s_log.push_back(std::string(1, cls) + " " + std::to_string(hdr->msgId) + " " +
                        std::to_string(hdr->frameId));
    return s_hook ? s_hook(cls, hdr, p1, p2) : 0;
}

int ProcB(const FrameMsgHdr* hdr, void* p1, void* p2);
int ProcC(const FrameMsgHdr* hdr, void* p1, void* p2);

// A derives from B, B from C.
inline int ProcA(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = ProcB;
    return Record('A', hdr, p1, p2);
}
inline int ProcB(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = ProcC;
    return Record('B', hdr, p1, p2);
}
inline int ProcC(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return Record('C', hdr, p1, p2);
}
// Plain classes with no base.
inline int ProcP(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return Record('P', hdr, p1, p2);
}
inline int ProcQ(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return Record('Q', hdr, p1, p2);
}

class TestDevice : public CRefObject {};

class FrameTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        s_log.clear();
        s_hook = nullptr;
        s_quiet.clear();
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
    }
    void TearDown() override {
        s_hook = nullptr;
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
    }
    // Only the lifecycle messages, for order tables.
    void QuietLayout() {
        s_quiet = {FRAME_MSG_GET_INSETS, FRAME_MSG_MEASURE, FRAME_MSG_RECT_CHANGED, FRAME_MSG_MOVED,
                   FRAME_MSG_ACTIVATE};
    }
    // Any message to the frame's top class, as the frame system delivers it.
    static int Deliver(uint32_t frameId, uint32_t msgId, void* p1, void* p2) {
        return IFrameSend(IFrameFromId(frameId), msgId, p1, p2);
    }
    static std::string Msg(char cls, uint32_t msg, uint32_t frame) {
        return std::string(1, cls) + " " + std::to_string(msg) + " " + std::to_string(frame);
    }
    HANDLE m_device = nullptr;
};

} // namespace frametest
