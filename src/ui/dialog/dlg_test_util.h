// Fixture of the dialog tests: the UI fixture with a parent frame that records the
// notifications its children raise, and a spy class that records the texts a dialog is given.
#pragma once

#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DlgTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        s_notices.clear();
        s_texts.clear();
        m_parent = FrameCreate(0, 0, 0, Parent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {800, 600});
    }
    void TearDown() override {
        if (FrameIsValid(m_parent))
            FrameDestroy(m_parent);
        UiInteractiveTest::TearDown();
    }
    struct Notice {
        uint32_t code, notifyId;
        bool operator==(const Notice&) const = default;
    };
    static int Parent(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // The frame system's own notices (created, destroying) are not the dialogs' answers.
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            const auto* n = static_cast<const FrameNotify*>(p1);
            if (n->notifyId >= FRAME_NOTIFY_EX)
                s_notices.push_back({n->code, n->notifyId});
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // Put on top of a dialog: records every message text it is given.
    static int TextSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == DLG_MSG_SET_TEXT && p1)
            s_texts.emplace_back(static_cast<const char16_t*>(p1));
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // Any message to the frame's top class, as the frame system delivers it.
    static int Deliver(uint32_t frameId, uint32_t msgId, void* p1, void* p2) {
        return IFrameSend(IFrameFromId(frameId), msgId, p1, p2);
    }
    static bool Alive(uint32_t frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }
    static inline std::vector<Notice> s_notices;
    static inline std::vector<std::u16string> s_texts;
    uint32_t m_parent = 0;
};
