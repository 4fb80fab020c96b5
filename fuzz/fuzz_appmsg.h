// An application message event as the event context delivers it, built from fuzz input: the
// payload follows the head, and the head's claimed length is the sender's, which may say more
// or less than was delivered (steer bit 0x40 adds the low six bits).
#pragma once

#include "engine/event/event.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvfuzz {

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
};

} // namespace qvfuzz
