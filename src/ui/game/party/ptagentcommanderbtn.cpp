/*
 * Builds a fixed-size, numbered check box on top of the library button. It keeps no state of its
 * own: the checked flag lives in the base button, and the set and get functions reach it by
 * message. The window procedure names CtlBtnProc as its base and answers the measure message;
 * everything else goes down to that base. The public functions at the end only forward into the
 * namespace.
 */
#include "ui/game/party/ptagentcommanderbtn.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"

namespace ptagentcommanderbtn {

constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t COLOR_MOUSE_OVER = 0xFFFFFF00;
constexpr uint32_t COLOR_NORMAL = 0xFFFFFFFF;

// Message parameters are pointers, so the flag travels as the pointer value 1 or 0; false arrives
// as null.
void* Flag(bool on) {
    return reinterpret_cast<void*>(uintptr_t(on ? 1 : 0));
}


uint32_t CommanderButtonCreateImpl(uint32_t parent, uint32_t styles, uint32_t code) {
    // The check box style is added to whatever the caller passes, because the checked messages
    // below depend on it.
    return FrameCreate(parent, styles | CTLBTN_STYLE_CHECKBOX, code, PtCommanderButtonProc,
                       nullptr, nullptr);
}

void CommanderButtonSetNumberImpl(uint32_t buttonId, uint32_t number) {
    if (buttonId)
        CtlBtnSetCodedText(buttonId, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, number, 0));
}

void CommanderButtonSetCheckedImpl(uint32_t buttonId, bool checked) {
    if (buttonId)
        FrameSendMsg(buttonId, CTLBTN_MSG_SET_CHECKED, Flag(checked), nullptr);
}

bool CommanderButtonIsCheckedImpl(uint32_t buttonId) {
    // Starts at 0, so a missing button reads as unchecked.
    uint32_t checked = 0;
    if (buttonId)
        FrameSendMsg(buttonId, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

// Disabled wins over the mouse: a disabled button under the mouse still gets the disabled colour.
uint32_t CommanderCaptionColorImpl(bool enabled, bool mouseOver) {
    if (!enabled)
        return COLOR_DISABLED;
    return mouseOver ? COLOR_MOUSE_OVER : COLOR_NORMAL;
}

uint32_t CommanderImageImpl(bool checked) {
    return checked ? 1 : 0;
}

int CommanderButtonProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_MEASURE:
        // Without a measure record there is nowhere to write the size, so the message falls
        // through to the base.
        if (p1) {
            *static_cast<const FrameMsgMeasure*>(p1)->result =
                Coord2f{PT_COMMANDER_BUTTON_SIZE, PT_COMMANDER_BUTTON_SIZE};
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ptagentcommanderbtn

uint32_t PtCommanderButtonCreate(uint32_t parent, uint32_t styles, uint32_t code) {
    return ptagentcommanderbtn::CommanderButtonCreateImpl(parent, styles, code);
}

void PtCommanderButtonSetNumber(uint32_t buttonId, uint32_t number) {
    return ptagentcommanderbtn::CommanderButtonSetNumberImpl(buttonId, number);
}

void PtCommanderButtonSetChecked(uint32_t buttonId, bool checked) {
    return ptagentcommanderbtn::CommanderButtonSetCheckedImpl(buttonId, checked);
}

bool PtCommanderButtonIsChecked(uint32_t buttonId) {
    return ptagentcommanderbtn::CommanderButtonIsCheckedImpl(buttonId);
}

uint32_t PtCommanderCaptionColor(bool enabled, bool mouseOver) {
    return ptagentcommanderbtn::CommanderCaptionColorImpl(enabled, mouseOver);
}

uint32_t PtCommanderImage(bool checked) {
    return ptagentcommanderbtn::CommanderImageImpl(checked);
}

int PtCommanderButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptagentcommanderbtn::CommanderButtonProcImpl(hdr, p1, p2);
}
