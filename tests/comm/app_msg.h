// Delivers an application message (event 35) to a handler as the event context does: the
// header, then {code, post-in-playback flag, bytes} and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "event/event.h"

namespace commtest {

inline void DeliverApp(EventHandler handler, uint32_t code, const void* body, uint32_t bytes) {
    std::vector<uint8_t> data(sizeof(EventAppMsgPayload) + bytes);
    const EventAppMsgPayload head{code, 0, bytes};
    std::memcpy(data.data(), &head, sizeof(head));
    if (bytes)
        std::memcpy(data.data() + sizeof(head), body, bytes);
    EventHdr hdr{};
    hdr.id = EVENT_APP_MSG;
    hdr.bytes = uint32_t(data.size());
    handler(&hdr, data.data());
}

} // namespace commtest
