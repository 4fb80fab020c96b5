// The connection layer's messages as a replay reads them from a recording: hostile
// application messages of codes 4 to 9 (connected records of any protocol, id and seed, data,
// errors and closes of any connection, messages cut short or longer than they say) handed to
// the connection layer's handler while the context replays. Both protocols' procedures read
// what they are given, keep or refuse connections, and own a block per kept connection, so a
// connection closed twice or never closed shows.
#include "event/event.h"
#include "fuzz_input.h"
#include "net/cli/gcconn.h"
#include "net/cli/gctrans.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool s_keep;

bool Post(uint32_t, const void*, uint32_t) {
    return true;
}
bool Replaying() {
    return true;
}
constexpr GcConnEventProcs s_replay = {
    .post = Post,
    .postActive = Post,
    .isPlayback = Replaying,
};

int Notify(uint32_t code, CIoSocket*, uint32_t bytes, const void* data, uintptr_t* slot) {
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
    switch (code) {
    case GC_NOTIFY_CONNECTED:
        if (!s_keep)
            return 0;
        if (*slot)
            std::abort(); // a new connection starts with an empty slot
        *slot = reinterpret_cast<uintptr_t>(std::malloc(16));
        return 1;
    case GC_NOTIFY_CLOSED:
        std::free(reinterpret_cast<void*>(*slot));
        *slot = 0;
        return 0;
    case GC_NOTIFY_DATA:
        return s_keep ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GcConnResetForTest();
    GcConnEventInstall(&s_replay);
    GcConnSetNotifyProc(GC_PROTOCOL_AUTH, Notify);
    GcConnSetNotifyProc(GC_PROTOCOL_GAME, Notify);

    qvfuzz::Input in(data, size);
    std::vector<uint8_t> payload;
    while (in.Left()) {
        // Each message: its code, its data's size (255: a whole connected record), the size
        // it declares (0: the true one), whether its procedure keeps it, then the data.
        const uint32_t code = in.U8();
        uint32_t bytes = in.U8();
        if (bytes == 255)
            bytes = sizeof(GcConnectedRecord);
        const uint32_t declared = in.U8();
        s_keep = (in.U8() & 1) != 0;
        size_t got = 0;
        const uint8_t* body = in.Take(bytes, &got);
        EventAppMsgPayload msg = {code, 1, declared ? declared - 1 : uint32_t(got)};
        payload.resize(sizeof(msg) + got);
        std::memcpy(payload.data(), &msg, sizeof(msg));
        if (got)
            std::memcpy(payload.data() + sizeof(msg), body, got);
        int stop = 0;
        const EventHdr hdr = {1, EVENT_APP_MSG, uint32_t(payload.size()), &stop, nullptr};
        GcConnAppMessage(&hdr, payload.data());
    }

    // The shutdown closes what is still open.
    GcConnDisconnectAll();
    GcConnShutdown();
    GcConnShutdownDispatch();
    GcConnWaitIdle();
    GcConnSetNotifyProc(GC_PROTOCOL_AUTH, nullptr);
    GcConnSetNotifyProc(GC_PROTOCOL_GAME, nullptr);
    GcConnEventInstall(nullptr);
    GcConnResetForTest();
    return 0;
}
