// What start-up calls of the event layer.
#pragma once

#include <cstdint>

struct EventHdr;
using MainEventHandler = void (*)(const EventHdr* hdr, const void* data);

// Only tests install their own. The default, `s_defaults` in `seams_event.cpp`, calls the real
// services.
struct MainEventProcs {
    void (*EventContextCreate)(MainEventHandler createHandler, uint32_t bytes, const void* data,
                               const char16_t* recordFilename);
    void (*EventContextCreatePlayback)(MainEventHandler createHandler,
                                       const char16_t* recordFilename);
    void (*EventRequestQuit)();
    void (*EventRegisterHandler)(uint32_t id, MainEventHandler handler, int32_t priority);
    void (*EventSetTickRate)(uint32_t rate);
    bool (*EventIsPlayback)();
};

const MainEventProcs& MainEvent();
void MainSetEventProcs(const MainEventProcs* procs);
const MainEventProcs& MainEventDefaults();
