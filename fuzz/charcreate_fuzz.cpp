// The created-character notice as the mission service posts it: a name that may lack its
// terminator, a summary byte count that may say anything up to the 1024 bytes the service can
// deliver, and missing pointers. A notice that is taken must hold a terminated name and at
// most NET_CHARACTER_SUMMARY_MAX summary bytes. The same trailing bytes then go in as the
// payload of the selection result (application message 35), at every length they have.
#include "fuzz_input.h"
#include "ui/char/create/charcreate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input input(data, size);
    const uint32_t steer = input.U8();
    UiMsgMissionSrv18E notice{};
    for (uintptr_t& word : notice.key)
        word = input.U32();
    char16_t name[CHARCREATE_NAME_CHARS];
    for (char16_t& c : name)
        c = char16_t(input.U16());
    notice.name = (steer & 1) ? nullptr : name;
    notice.value = input.U32();
    notice.summaryBytes = (steer & 2) ? input.U32() : input.U8();
    // The service hands over as many bytes as the count says, up to 1024.
    static uint8_t summary[1024];
    size_t got = 0;
    const uint8_t* rest = input.Rest(&got);
    std::memset(summary, 0, sizeof summary);
    std::memcpy(summary, rest, got < sizeof summary ? got : sizeof summary);
    notice.summary = (steer & 4) ? nullptr : summary;
    // A copy of exactly the bytes given, so that a read past them is seen.
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(got ? got : 1));
    if (got)
        std::memcpy(payload, rest, got);
    uint32_t result = 0;
    if (CharCreateDecodeSelection(payload, uint32_t(got), &result) != (got >= sizeof result))
        std::abort();
    std::free(payload);
    CharCreateCreated out{};
    if (CharCreateDecodeCreated((steer & 8) ? nullptr : &notice, &out)) {
        if (out.summaryBytes > NET_CHARACTER_SUMMARY_MAX)
            std::abort();
        bool terminated = false;
        for (char16_t c : out.name)
            terminated = terminated || c == 0;
        if (!terminated)
            std::abort();
    }
    return 0;
}
