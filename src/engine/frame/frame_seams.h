// The calls that the frame core makes into the event layer, the renderer and the frame parts
// built elsewhere (focus, mouse, non-client, content, text, forms, anchors, fonts). Each is a
// procedure pointer with a neutral default, kept in this one record so that tests drive the
// core directly and the real modules install themselves at start-up.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct Frame;
struct EventMousePayload;
template <class T> class CArray;

// The parts of a frame record that other modules own, in the order they are told of state
// changes and torn down.
enum FramePart : unsigned {
    FRAME_PART_CACHE,
    FRAME_PART_CONTENT,
    FRAME_PART_CURSOR,
    FRAME_PART_KEY,
    FRAME_PART_MOUSE,
    FRAME_PART_TEXT,
    FRAME_PART_TOOLTIP,
    FRAME_PART_NONCLIENT,
    FRAME_PARTS
};

struct FramePartHooks {
    // The class stack was built (content, key and mouse are called, in that order).
    void (*onClasses)(Frame* frame);
    // The state word changed: its new value and the changed bits.
    void (*onState)(Frame* frame, uint32_t state, uint32_t changed);
    // The frame is being torn down.
    void (*teardown)(Frame* frame);
};

struct FrameSeams {
    FramePartHooks parts[FRAME_PARTS];

    // Event layer.
    void (*registerHandler)(uint32_t eventId); // a frame-system handler, priority 0
    bool (*getDisplaySize)(Coord2u* pixels);   // false when no display size is known
    bool (*isPlayback)();
    void (*preparePlaybackCapture)();
    void (*setShutdownCallback)(void (*proc)());

    // Renderer device.
    bool (*grDeviceValidate)(HANDLE device);
    void (*grSetPerspective)(float fov, float zFar, float aspect, uint32_t type);
    float (*grCalcPerspective)(float fov, float aspect);
    void (*markRenderListDirty)();

    // Content part: the layout's rect events (0 client size, 1 moved, 2 outer size, 3 same).
    void (*contentOnLayout)(Frame* frame, unsigned event);

    // Forms: the frame's control line. Each returns false when the frame has no form.
    bool (*formSize)(Frame* frame, Coord2f parentSize, Coord2f* size);
    bool (*formPlace)(Frame* frame, Coord2f parentTopLeft, Coord2f parentSize, Coord2f size,
                      Coord2f* pos);
    bool (*formDefSize)(Frame* frame, Coord2f* size);
    bool (*formMinSize)(Frame* frame, Coord2u* size);

    // Layout by anchors: lay out the anchored children; their extent.
    void (*layoutAnchoredChildren)(Frame* frame, Coord2f clientSize);
    bool (*anchoredExtent)(Frame* frame, Coord2f* size);

    // Fonts: the font scale factor of the current UI size.
    float (*fontScale)();

    // Render cache: the frames drawn this tick, bottom first.
    void (*collectDrawOrder)(CArray<Frame*>* frames);

    // Non-client area: clear the frame's highlighted elements; a mouse press (34), move (42)
    // or release (44) for the frame's non-client area with the element under the mouse.
    void (*nonclientClear)(Frame* frame);
    void (*nonclientMouse)(Frame* frame, uint32_t msgId, const EventMousePayload* record,
                           int element);

    // Frame API: turn the frame system's own mouse capture off.
    void (*mouseCaptureOff)();

    // Cursors: the mouse moved; take the cursor of the hover frame (or none); a drag ended.
    void (*cursorSetPos)(const EventMousePayload* record);
    void (*cursorFromFrame)(Frame* frame);
    void (*cursorUpdate)();

    // Tooltips: the frame under the mouse, or null.
    void (*tooltipUnderMouse)(Frame* frame);
};

// The installed seams; changes take effect at the next call.
FrameSeams& FrameSeamsGet();
// Puts every seam back to its neutral default.
void FrameSeamsReset();

// What the default renderer seams were asked, for tests and headless runs.
struct FrameGrLog {
    unsigned validateCalls;
    HANDLE lastValidated;
    bool validateResult; // what the default validation answers
    unsigned perspectiveCalls;
    float lastFov, lastZFar, lastAspect;
    uint32_t lastType;
    unsigned renderListDirty;
};
FrameGrLog& FrameGrLogGet();
