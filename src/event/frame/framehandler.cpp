// The frame system's event handlers on the interactive context: the update and render ticks,
// the window size, relative mouse mode, the input language, application messages posted by
// other threads, and the input events handed to the key and mouse routing.
#include "event/input.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameapi_local.h"
#include "event/frame/frameinput.h"

#include <cstring>

namespace {

// Shared by the ticks and the size handler: the update tick writes the step times, and the render
// tick reads them along with the saved time and the clear request.
FrameApiState s_api;

// memcpy reads at any alignment. Nothing here checks the length, so callers test hdr->bytes first;
// word 2 needs 12 bytes.
uint32_t Word(const void* data, unsigned index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(data) + 4 * index, sizeof word);
    return word;
}

} // namespace

FrameApiState& IFrameApi() {
    return s_api;
}

void IFrameApiReset() {
    s_api = FrameApiState{};
}

float FrameGetElapsed() {
    return s_api.smoothed;
}

float FrameGetRawElapsed() {
    return s_api.raw;
}

void FrameOnUpdate(const EventHdr* hdr, const void* data) {
    ASSERTMSG(hdr->bytes == sizeof(uint32_t) && data, "hdr.bytes == sizeof(*data)");
    const uint32_t ms = Word(data, 0);
    const float raw = float(ms) / 1000.0f;
    FrameApiState& api = s_api;
    api.raw = raw;
    // Short steps are smoothed; the carry keeps the smoothed steps summing to the raw ones.
    if (raw < 0.25f) {
        // From a zero state, 16 ms gives average 0.002, smoothed 0.002 and carry 0.014. A second
        // 16 ms gives average 0.00375, smoothed 0.0055 and carry 0.0245, so the time held back is
        // paid out in later steps.
        api.average += (raw - api.average) * 0.125f;
        api.smoothed = api.average + api.carry * 0.125f;
        api.carry += raw - api.smoothed;
    } else {
        // A long step is not smoothed and takes the whole carry with it: raw 0.5 and carry 0.014
        // give 0.514. The average keeps its old value.
        api.smoothed = raw + api.carry;
        api.carry = 0;
    }
    if (api.smoothed <= 0)
        return;
    FrameIdRecycle();
    FrameMsgUpdate msg{api.smoothed, api.raw};
    IFrameBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
}

void FrameOnRender(const EventHdr* hdr, const void*) {
    ASSERTMSG(hdr->result, "param");
    FrameApiState& api = s_api;
    // smoothed is left over from the last update tick, so a step that was not broadcast there is
    // not rendered either.
    if (api.smoothed <= 0)
        return;
    FrameMsgRenderTick tick{api.smoothed, api.raw, hdr->result};
    IFrameBroadcast(FRAME_MSG_RENDER_TICK, &tick, nullptr);
    FrameTimerAdvance(api.raw);
    // Without a usable window the tick message and the timers have already run; the time is saved
    // up, and layout and drawing are skipped.
    if (!FrameIsWindowSizeValid()) {
        api.pendingRender += api.smoothed;
        return;
    }
    float renderElapsed = api.smoothed;
    if (api.pendingRender != 0) {
        renderElapsed = api.pendingRender;
        api.pendingRender = 0;
    }
    ASSERTMSG(renderElapsed >= 0, "renderElapsed >= 0");
    // After ten seconds without a window, the contents advance by one second at most.
    if (renderElapsed > 1)
        renderElapsed = 1;

    FrameSeams& seams = FrameSeamsGet();
    // Layout and the mouse tick come before the device check, so they run even while nothing can
    // be drawn.
    FrameLayoutRun();
    FrameMouseRenderTick();
    HANDLE device = EventGrGetDevice();
    // A lost device draws nothing this tick.
    if (!device || !FrameRendererGet().grDeviceValidate(device))
        return;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &renderElapsed, nullptr);
    seams.contentAdvance(renderElapsed);
    seams.cursorAdvance(renderElapsed);
    // The request survives ticks that returned early, so the first tick that draws after a resize
    // does the clear.
    if (api.clearRequested) {
        FrameRendererGet().grClear(device, 2, 0);
        api.clearRequested = false;
    }
    seams.drawTree(renderElapsed);
    seams.cursorDraw(renderElapsed);
    seams.captureFrame();
    IFrameBroadcast(FRAME_MSG_DRAW_END, nullptr, nullptr);
    FrameRendererGet().grEndFrame(device);
}

void FrameOnWindowSize(const EventHdr* hdr, const void* data) {
    EventWindowSizePayload size;
    if (!data || hdr->bytes < sizeof size)
        return;
    std::memcpy(&size, data, sizeof size);
    // A zero width or height, as in 0 x 600, marks the window unusable, and the last screen size
    // is kept.
    const bool valid = size.width && size.height;
    if (FrameIsWindowSizeValid() && !valid)
        s_api.pendingRender = 0;
    FrameSetWindowSizeValid(valid);
    if (!valid)
        return;
    FrameSetScreenSize(size.width, size.height);
    FrameRelayoutAll();
    FrameSeamsGet().cursorRefresh();
    s_api.clearRequested = true;
}

void FrameOnMouseRelative(const EventHdr* hdr, const void* data) {
    if (!data || hdr->bytes < sizeof(uint32_t))
        return;
    FrameShowCursor(Word(data, 0));
}

void FrameOnInputLanguage(const EventHdr* hdr, const void* data) {
    if (!data || hdr->bytes < sizeof(EventImePayload))
        return;
    if (Word(data, 2) == 3 && Word(data, 0) == 0 && FrameRendererGet().grGetModeMetric(2) == 0) {
        FrameRendererGet().grSetModeMetric(2, 1);
        FrameRendererGet().grSetModeMetric(5, 0);
    }
    // The state is compared around the dispatch, so frames hear of a language event only when
    // handling it changed the state.
    const uint32_t before = FrameKeyGetImeState();
    FrameInputDispatch(hdr, data);
    const uint32_t after = FrameKeyGetImeState();
    if (after != before) {
        FrameMsgInputLanguage msg{before, after};
        IFrameBroadcast(FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
    }
}

void FrameOnAppMsg(const EventHdr* hdr, const void* data) {
    // The data that follows the three words must lie within the payload.
    if (!data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload payload;
    std::memcpy(&payload, data, sizeof payload);
    // The size test above keeps this subtraction from wrapping; adding to payload.bytes instead
    // could overflow.
    if (payload.bytes > hdr->bytes - sizeof payload)
        return;
    // The message points into the event's payload without a copy, so a frame that needs the data
    // later must copy it.
    FrameMsgAppMsg msg{payload.code, payload.postInPlayback, payload.bytes,
                       static_cast<const uint8_t*>(data) + sizeof payload};
    IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
}

void FrameOnEvent(const EventHdr* hdr, const void* data) {
    // Handlers left on a context after the frame system stopped have nothing to serve.
    if (!FrameIsInitialized())
        return;
    switch (hdr->id) {
    case EVENT_UPDATE:
        FrameOnUpdate(hdr, data);
        return;
    case EVENT_RENDER:
        FrameOnRender(hdr, data);
        return;
    case EVENT_MOUSE_RELATIVE:
        FrameOnMouseRelative(hdr, data);
        return;
    case EVENT_IME_LANGUAGE:
        FrameOnInputLanguage(hdr, data);
        return;
    case EVENT_APP_MSG:
        FrameOnAppMsg(hdr, data);
        return;
    case EVENT_WINDOW_SIZE:
        FrameOnWindowSize(hdr, data);
        return;
    default:
        FrameInputDispatch(hdr, data);
        return;
    }
}
