// Event recordings: a hostile log's header checked and every record it holds parsed, as the
// playback reads a log before it queues the records into its context.
#include "event/recording.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* pos = data;
    const uint8_t* term = data + size;
    uint32_t buildId = 0;
    if (!EventLogCheckHeader(&pos, term, &buildId))
        pos = data; // the records alone, as a fed chunk holds them
    uint32_t id = 0, bytes = 0;
    bool source = false;
    while (pos < term && EventLogParseRecord(&pos, term, &id, &bytes, &source)) {
    }
    return 0;
}
