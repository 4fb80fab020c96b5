// Fixture of the queued notices' tests: a real frame queue on a screen-sized parent, every
// opacity fade recorded as {frame, from, to, seconds}.
#pragma once

#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/root/uiframequeue.h"

#include <algorithm>
#include <vector>

namespace gmqueueitemtest {

struct QueueFade {
    uint32_t frame;
    float source, target, seconds;
    bool operator==(const QueueFade&) const = default;
};
// Lives at namespace scope because the recorder installed in SetUp is a captureless lambda, turned
// into a plain function pointer, and so cannot reach the fixture object.
inline std::vector<QueueFade> s_queueFades;

class GmQueueItemTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        UiFrameQueueResetForTest();
        s_queueFades.clear();
        FrameSeams& seams = FrameSeamsGet();
        // The earlier hook is kept so TearDown can put it back; otherwise later tests would go on
        // recording into this list.
        m_hostFade = seams.contentFade;
        seams.contentFade = [](Frame* f, float source, float target, float seconds, uint32_t) {
            s_queueFades.push_back(QueueFade{IFrameGetId(f), source, target, seconds});
        };
        m_screen = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 800, 600, nullptr, 50);
        const uint32_t priority = 0;
        m_queue = FrameCreate(m_screen, 0, 96, UiFrameQueueProc, const_cast<uint32_t*>(&priority),
                              nullptr);
        FrameSetRect(m_queue, Coord2f{100, 100}, Coord2f{400, 200});
    }
    void TearDown() override {
        // The screen goes first, while the recorder is still installed, so fades raised during
        // destruction do not reach the restored hook.
        FrameDestroy(m_screen);
        UiFrameQueueResetForTest();
        FrameSeamsGet().contentFade = m_hostFade;
        UiCtlTextTest::TearDown();
    }
    // Returns the id the queue writes to child, or 0 if it writes none. Layout runs before the
    // return, so tests see the item already placed.
    uint32_t Enqueue(FrameProc proc, const void* record, uint32_t code = 0) {
        UiPlacementItem item = {0, code, proc, const_cast<void*>(record)};
        uint32_t child = 0;
        FrameSendMsg(m_queue, FRAMEQUEUE_MSG_ENQUEUE, &item, &child);
        FrameLayoutRun();
        return child;
    }
    // Compares floats exactly and searches the whole list, which is emptied only in SetUp, so the
    // order and age of a fade do not matter.
    static bool Faded(const QueueFade& f) {
        return std::find(s_queueFades.begin(), s_queueFades.end(), f) != s_queueFades.end();
    }
    // The first fade-in of the frame, or none.
    static bool FadedIn(uint32_t frame) { return Faded({frame, 0, 1, 1}); }
    // Matches only a full fade from 1 to 0 over 1 second; one that starts at 0.5 does not count.
    static bool FadedOut(uint32_t frame) { return Faded({frame, 1, 0, 1}); }
    uint32_t m_screen = 0;
    uint32_t m_queue = 0;
    void (*m_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;
};

} // namespace gmqueueitemtest
