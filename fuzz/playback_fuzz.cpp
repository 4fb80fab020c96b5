// Event-log playback: a hostile recording (behind a valid header) opened by a playback context
// and replayed into it step by step, as the program replays a log: every record dispatched to
// handlers of every id, requests completed when the replay waits on them, until the log ends.
#include "base/rtl/osprocs.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "event/event_local.h"
#include "event/recording.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int MAX_STEPS = 400;

uint64_t s_counter = 100000000;
uint32_t s_ms = 100000;
EventContext* s_context;

void IdleAdd(EventIdleProc) {}
void IdleRemove(EventIdleProc) {}
void SignalMain() {}
void Sleep(uint32_t value) {
    s_counter += value ? value * 1000 : 100;
}
uint64_t Counter() {
    return ++s_counter;
}
uint32_t Ms() {
    return s_ms;
}
constexpr EventOsProcs s_osProcs = {
    .idleAdd = IdleAdd,
    .idleRemove = IdleRemove,
    .signalMain = SignalMain,
    .sleep = Sleep,
    .counter = Counter,
    .frequency = 1000000,
};

// Reads the whole payload the layer hands over, and answers a render.
void Note(const EventHdr* hdr, const void* data) {
    volatile uint8_t sum = 0;
    if (data)
        for (uint32_t i = 0; i < hdr->bytes; ++i)
            sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
    if (hdr->id == EVENT_RENDER && hdr->result)
        static_cast<uint32_t*>(hdr->result)[0] = 11;
}
void Create(const EventHdr* hdr, const void* data) {
    Note(hdr, data);
    s_context = EventContextGetActive();
    for (uint32_t id = 0; id < EVENTS; ++id)
        if (id != EVENT_CONTEXT_CREATE && id != EVENT_TIMER)
            EventRegisterHandler(id, Note, 0);
}

void Schedule(uint32_t advanceMs, uint32_t token) {
    const uint32_t fromCounter = uint32_t(s_counter / 1000);
    if (int32_t(fromCounter - s_ms) > 0)
        s_ms = fromCounter;
    s_ms += advanceMs;
    EventScheduleContexts(s_ms, token);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string s_path = "/tmp/qv_playback_fuzz_" + std::to_string(getpid()) + ".rtve";
    FILE* file = std::fopen(s_path.c_str(), "wb");
    if (!file)
        return 0;
    uint8_t header[EVENT_LOG_HEADER_BYTES];
    const uint32_t words[2] = {EVENT_LOG_MAGIC, GetBuildId()};
    for (int i = 0; i < 8; ++i)
        header[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    std::fwrite(header, 1, sizeof header, file);
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    s_counter = 100000000;
    s_ms = 100000;
    s_context = nullptr;
    EventRegister();
    EventOsInstall(&s_osProcs);
    static const BaseOsProcs s_clock = [] {
        BaseOsProcs procs = {};
        procs.ms = Ms;
        return procs;
    }();
    BaseOsInstall(&s_clock);
    static const EventHooks s_hooks = [] {
        EventHooks hooks = {};
        EventRecordingFillHooks(&hooks);
        return hooks;
    }();
    EventHooksInstall(&s_hooks);

    const std::u16string wide(s_path.begin(), s_path.end());
    EventContextCreatePlayback(Create, wide.c_str());
    for (int i = 0; i < MAX_STEPS && EventContextCountForTest(); ++i) {
        // A replay waiting on a request gets it completed, as the live run saw it complete.
        if (s_context && s_context->awaitedId)
            EventContextSignal(s_context, s_context->awaitedId);
        Schedule(uint32_t(i % 3) * 16, 1 + i % 2);
    }
    // Whatever is still running is asked to end.
    if (EventContextCountForTest()) {
        EventSetTickRate(0);
        EventRequestQuit();
        for (int i = 0; i < 100 && EventContextCountForTest(); ++i)
            Schedule(1000, 1 + i % 2);
    }
    EventResetForTest();
    EventHooksInstall(nullptr);
    EventOsInstall(nullptr);
    BaseOsInstall(nullptr);
    return 0;
}
