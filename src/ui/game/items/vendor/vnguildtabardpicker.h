// The message handling the three tabard pickers share: a picker class with Randomize, Write
// and Read gets the picker protocol; everything else goes to its control instance.
#pragma once

#include "game/guild/gucliapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/vendor/vnguildtabard.h"

template <class T> int VnTabardPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    T* self = hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
    switch (hdr->msgId) {
    case VN_TABARD_PICKER_MSG_RANDOMIZE:
        if (self)
            self->Randomize();
        return 1;
    case VN_TABARD_PICKER_MSG_WRITE:
        if (self && p2)
            self->Write(static_cast<GuildTabard*>(p2));
        return 1;
    case VN_TABARD_PICKER_MSG_READ:
        if (self && p1)
            self->Read(*static_cast<const GuildTabard*>(p1));
        return 1;
    default:
        return UiCtlProc<T>(hdr, p1, p2);
    }
}
