// Fixture of the character dialogs' tests: the game control fixture with texts, a host frame
// that keeps a copy of what the dialogs tell it, and helpers that type and click.
#pragma once

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/char/chardelete.h"
#include "ui/char/charrename.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace chardlgtest {

struct Told {
    uint32_t id;
    std::u16string first, second; // delete: the name; renames: old and new name
    bool operator==(const Told&) const = default;
};
inline std::vector<Told> s_told;
inline bool s_toldRenamed = false;
// The host destroys the dialog while it handles the dialog's answer.
inline bool s_destroyOnAnswer = false;

inline int HostProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            Told told{n->notifyId, {}, {}};
            if (n->notifyId == UICH_DLG_NOTIFY_DONE && n->param1) {
                if (s_toldRenamed) {
                    const auto* r = static_cast<const UiChRenamed*>(n->param1);
                    told.first = r->oldName;
                    told.second = r->newName;
                } else {
                    told.first = static_cast<const char16_t*>(n->param1);
                }
            }
            s_told.push_back(told);
            if (s_destroyOnAnswer)
                FrameDestroy(n->frameId);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CharDlgTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_told.clear();
        s_toldRenamed = false;
        s_destroyOnAnswer = false;
        m_host = Ctl(HostProc, 0, 0, 0, 800, 600, nullptr, 40);
    }
    // A dialog of the host for the character name.
    uint32_t Open(FrameProc proc, const char16_t* name) {
        m_name = name;
        m_record = m_name.c_str();
        m_dlg = FrameCreate(m_host, 0, 1, proc, &m_record, nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{450, 500});
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    static bool Alive(uint32_t frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }
    // What the player types into an edit box, as the box tells its parent.
    static void TypeInto(uint32_t edit, const char16_t* text) {
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    void Click(uint32_t code) { FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr); }
    // A child's rectangle in the dialog (y grows upward).
    Rect2f Box(uint32_t code) const {
        Coord2f pos{0, 0}, size{0, 0}, parent{0, 0};
        uint32_t anchors = 0;
        FrameGetRect(Child(code), &pos, &size, &parent, &anchors);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static std::u16string CodedText(uint32_t frame) {
        CArray<char16_t> out;
        CtlTextGetCodedText(frame, &out);
        return out.Ptr() ? std::u16string(out.Ptr()) : std::u16string();
    }

    uint32_t m_host = 0;
    uint32_t m_dlg = 0;
    std::u16string m_name;
    const char16_t* m_record = nullptr;
};

} // namespace chardlgtest
