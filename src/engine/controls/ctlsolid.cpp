/*
 * Makes the quad through the frame seams and hands it to the frame's content layer; its own
 * reference then goes to the caller or is released.
 */
#include "engine/controls/ctlsolid.h"

#include "engine/frame/frame_seams.h"

bool CtlBuildSolidQuad(uint32_t frameId, const Rect2f& rect, unsigned layer, uint32_t color,
                       FrameModel** outModel) {
    // Cleared first, so the caller reads null after a failure.
    if (outModel)
        *outModel = nullptr;
    FrameSeams& seams = FrameSeamsGet();
    FrameModel* model =
        seams.modelQuad(FrameSnapRect(rect), nullptr, Coord2f{0, 0}, Coord2f{1, 1}, color);
    if (!model)
        return false;
    seams.contentAddModels(FrameGetPointer(frameId), layer, 1, &model);
    if (outModel)
        *outModel = model;
    else
        FrameRendererGet().modelRelease(model);
    return true;
}
