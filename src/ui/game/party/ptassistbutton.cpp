/*
 * Extends the library button with two flags, current and right side, and a caption that follows
 * the key mapping. The flags live in an Assist object bound to the frame; other code changes them
 * by message, and a real change makes the frame redraw. PtAssistFlags reads them back through a
 * private message, and PtAssistImage turns them into an image number.
 */
#include "ui/game/party/ptassistbutton.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiutil.h"

namespace ptassistbutton {

constexpr uint32_t TEXT_NO_KEY = 1;
constexpr uint32_t MSG_GET_FLAGS = FRAME_MSG_EX + 100;

struct Assist : CUiCtl {
    uint32_t flags = 0;

    void OnCreate(void* const* record) override;
    void OnKeyRemap() override;
};

// The caption: the first key mapped to the assist command.
void RefreshCaption(uint32_t frame) {
    // Both a null and an empty key text mean that no key is mapped, and then the fixed text is
    // shown instead.
    const char16_t* text = UiControlKeyText(PT_ASSIST_KEY, false);
    if (text && *text)
        CtlBtnSetCodedText(frame, text);
    else
        CtlBtnSetCodedText(frame, TextEncodeId(TEXT_NO_KEY));
}

void SetFlag(uint32_t frame, Assist* a, uint32_t flag, bool on) {
    const uint32_t flags = on ? a->flags | flag : a->flags & ~flag;
    // Setting a flag to the value it already has ends here, so repeated messages cost no redraw.
    if (flags == a->flags)
        return;
    a->flags = flags;
    FrameInvalidateContent(frame);
}

uint32_t AssistImageImpl(uint32_t flags) {
    // Flag 0x1 weighs 2 and flag 0x2 weighs 1, so the bits swap: flags 1 give image 2, flags 2
    // give image 1, and 3 stays 3.
    return 2 * (flags & ASSIST_FLAG_CURRENT) + ((flags & ASSIST_FLAG_RIGHT) ? 1 : 0);
}

uint32_t AssistFlagsImpl(uint32_t buttonId) {
    // The message number has its meaning only in this class, so a frame of another class is
    // answered with 0 and not asked.
    if (!buttonId || !FrameHasClass(buttonId, PtAssistButtonProc))
        return 0;
    return uint32_t(FrameSendMsg(buttonId, MSG_GET_FLAGS, nullptr, nullptr));
}

void Assist::OnCreate(void* const*) {
    RefreshCaption(FrameId());
}
void Assist::OnKeyRemap() {
    RefreshCaption(FrameId());
}

int AssistButtonProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    }
    // While the frame has no Assist object, messages go straight to UiCtlProc, since the cases
    // below all use the object.
    Assist* a = GmCtlFind<Assist>(hdr);
    if (!a)
        return UiCtlProc<Assist>(hdr, p1, p2);
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case ASSIST_MSG_GET_RIGHT:
        if (!p1)
            return 0;
        *static_cast<uint32_t*>(p1) = (a->flags & ASSIST_FLAG_RIGHT) ? 1 : 0;
        return 1;
    case ASSIST_MSG_SET_RIGHT:
        SetFlag(frame, a, ASSIST_FLAG_RIGHT, p1 != nullptr);
        return 1;
    case ASSIST_MSG_SET_CURRENT:
        SetFlag(frame, a, ASSIST_FLAG_CURRENT, p1 != nullptr);
        return 1;
    case MSG_GET_FLAGS:
        return int(a->flags);
    case FRAME_MSG_MEASURE:
        if (p1) {
            *static_cast<const FrameMsgMeasure*>(p1)->result =
                Coord2f{PT_ASSIST_WIDTH, PT_ASSIST_HEIGHT};
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Assist>(hdr, p1, p2);
}

} // namespace ptassistbutton

uint32_t PtAssistImage(uint32_t flags) {
    return ptassistbutton::AssistImageImpl(flags);
}

uint32_t PtAssistFlags(uint32_t buttonId) {
    return ptassistbutton::AssistFlagsImpl(buttonId);
}

int PtAssistButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptassistbutton::AssistButtonProcImpl(hdr, p1, p2);
}
