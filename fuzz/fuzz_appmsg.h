// For targets fed application messages (engine event 35): the frame system on a device of no
// kind with an interactive property context, and the event as the event context delivers it.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/frame/eventgr.h"
#include "engine/frame/frame.h"
#include "engine/frame/frame_seams.h"
#include "engine/text/coded.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvfuzz {

class AppMsgDevice : public CRefObject {};

struct AppMsgHost {
    HANDLE device = nullptr;
    PropContext* context = nullptr;

    void Start() {
        FrameSeamsResetHost();
        device = HandleCreate(new AppMsgDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                              nullptr, nullptr);
        FrameInit(device);
        EventRegister();
        TextRegister();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void Stop() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(device);
        FrameSeamsResetHost();
    }
};

// The event record {code, 0, claimed} + data, and its header. The claimed length is the
// peer's: it may say more or less than was delivered.
inline std::vector<uint8_t> AppMsgEvent(uint32_t code, uint32_t claimed, const uint8_t* data,
                                        size_t bytes, EventHdr* hdr) {
    std::vector<uint8_t> event(sizeof(EventAppMsgPayload) + bytes);
    if (bytes)
        std::memcpy(event.data() + sizeof(EventAppMsgPayload), data, bytes);
    const EventAppMsgPayload head{code, 0, claimed};
    std::memcpy(event.data(), &head, sizeof(head));
    *hdr = EventHdr{};
    hdr->id = EVENT_APP_MSG;
    hdr->bytes = uint32_t(event.size());
    return event;
}

} // namespace qvfuzz
