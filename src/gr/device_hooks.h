// The calls that the device and its frames make into renderer modules and neighbours that
// are built on their own (model queue, lights, textures, materials, transforms, fonts, debug
// modes, image conversion). Each is a procedure with a neutral default, kept in one record so
// that the owning modules install themselves at start-up and tests can watch the order.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

class CIGrIdObject;

// The debug-material set of a debug mode: it replaces the material of every draw item and may
// change the flags and colour of a clear.
class IGrDebugSet : public CRefObject {
  public:
    virtual void FilterClear(uint32_t* flags, uint32_t* color) = 0;
    // A draw item's shader id and flags, collage id and creation flags become those of the
    // debug material chosen for it.
    virtual void Select(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                        uint32_t* creationFlags) = 0;
};

struct GrDeviceHooks {
    // Model render queue of a device: unpin and drop the queued models.
    void (*releaseRenderQueue)(uint32_t deviceId);
    // Lights: forget the slots bound in the sub-frame; the statistics at frame end.
    void (*lightResetSubFrame)(uint32_t deviceId);
    void (*lightFrameStats)();
    // Fonts: the end-of-frame housekeeping; the page cache trim (flag: free every page).
    void (*fontEndFrame)();
    void (*fontPageCacheTrim)(uint32_t all);
    // Textures: per-frame reset of the modification count; the 2-D and cube frame steps; the
    // dirty rectangles as texture ops before a flush; a texture made ready as a cursor image.
    void (*textureResetModificationCount)();
    void (*textureFrameUpdate)();
    void (*textureCubeFrameUpdate)();
    void (*textureFlushDirtyRects)();
    void (*texturePrepare)(CIGrIdObject* texture);
    // Materials: the per-frame work; the program id of a material handle's object, false when
    // the material cannot be used.
    void (*materialFrameUpdate)();
    bool (*materialGetProgram)(CRefObject* material, uint32_t* programId);
    // Transforms: the spare snapshots go when the last device does.
    void (*transformReleaseSpares)();
    // Debug modes: the set of a mode (null for modes 0 and 1), with one reference. The default
    // makes none and only switches the back end's performance overlay.
    IGrDebugSet* (*debugSetCreate)(uint32_t mode);
    // Image conversion of one level between formats (pitches in bytes); false when there is
    // no conversion. The default copies between equal uncompressed formats.
    bool (*imageBlt)(void* dest, uint32_t destFormat, uint32_t destPitch, const void* source,
                     uint32_t sourceFormat, uint32_t sourcePitch, uint32_t width, uint32_t height);
};

GrDeviceHooks& GrDeviceHooksGet();
// Puts every hook back to its default.
void GrDeviceHooksReset();

// Queues DDI_CMD_PERF_HUD on queue 1 of the default device: the back end's overlay shows in
// debug mode 1. Called by every debug-set creation.
void IGrDebugQueuePerfHud(uint32_t mode);
