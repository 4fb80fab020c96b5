// For targets fed application messages (engine event 35). An application message event as the
// event context delivers it, built from fuzz input: the
// payload follows the head, and the head's claimed length is the sender's, which may say more
// or less than was delivered (steer bit 0x40 adds the low six bits).
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "event/event.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "text/coded.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvfuzz {

// The frame system on a device of no kind, with an interactive property context.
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


struct AppMsgEvent {
    EventHdr hdr{};
    std::vector<uint8_t> data;

    AppMsgEvent(uint32_t code, uint32_t steer, const uint8_t* payload, size_t bytes)
        : data(sizeof(EventAppMsgPayload) + bytes) {
        if (bytes)
            std::memcpy(data.data() + sizeof(EventAppMsgPayload), payload, bytes);
        const uint32_t claimed =
            (steer & 0x40) ? uint32_t(bytes) + (steer & 0x3F) : uint32_t(bytes);
        const EventAppMsgPayload head{code, 0, claimed};
        std::memcpy(data.data(), &head, sizeof head);
        hdr.id = EVENT_APP_MSG;
        hdr.bytes = uint32_t(data.size());
    }
    uint8_t* Payload() { return data.data() + sizeof(EventAppMsgPayload); }
    uint32_t Code() const {
        uint32_t code;
        std::memcpy(&code, data.data(), sizeof code);
        return code;
    }
    size_t PayloadBytes() const { return data.size() - sizeof(EventAppMsgPayload); }

    // The first byte steers: it picks one of the codes the handlers read, or any code below
    // 128 when its top bit is set; the rest of the input is the payload.
    static AppMsgEvent FromInput(Input& input, const uint32_t* codes, size_t count) {
        const uint32_t steer = input.U8();
        size_t bytes = 0;
        const uint8_t* rest = input.Rest(&bytes);
        const uint32_t code = (steer & 0x80) ? steer & 0x7F : codes[steer % count];
        return AppMsgEvent(code, steer, rest, bytes);
    }
};

} // namespace qvfuzz
