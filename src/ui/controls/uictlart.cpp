/*
 * Turns an archive file id into a path and hands it, with the art's size and texture settings, to
 * the frame layer calls. The plain form is the part form with the whole art as its part. The
 * tinted form builds the same grid as the untinted one, then colours the model it gets back.
 */
#include "ui/controls/uictlart.h"

#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"

namespace {

// The path lives in the object itself, so ArtPath(fileId).path is good until the end of the call
// it is passed to; the pointer must not be kept longer.
struct ArtPath {
    char16_t path[FILE_ID_PATH_CHARS];
    explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
};

} // namespace

void UiCtlArtGrid(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  UiArtTex tex, unsigned layer) {
    FrameSetLayerArtGridThirds(frameId, rect, ArtPath(fileId).path, artDims, tex.op, tex.flags,
                               layer, nullptr);
}

void UiCtlArtPlain(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                   UiArtTex tex, unsigned layer) {
    UiCtlArtPart(frameId, rect, fileId, artDims, Coord2u{0, 0}, artDims, tex, layer);
}

void UiCtlArtPart(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  Coord2u offset, Coord2u size, UiArtTex tex, unsigned layer) {
    FrameSetLayerArt(frameId, rect, ArtPath(fileId).path, artDims, offset, size, tex.op, tex.flags,
                     layer, nullptr);
}

void UiCtlArtGridTinted(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                        UiArtTex tex, unsigned layer, uint32_t color) {
    FrameModel* model = nullptr;
    FrameSetLayerArtGridThirds(frameId, rect, ArtPath(fileId).path, artDims, tex.op, tex.flags,
                               layer, &model);
    // Without a model there is nothing to tint or release.
    if (!model)
        return;
    FrameRendererGet().modelSetColor(model, color);
    // The model was asked for here, so it is released here, after its last use.
    FrameRendererGet().modelRelease(model);
}

HANDLE UiCtlArtImageList(uint32_t format, uint32_t texOp, uint32_t flags, Coord2u imageDims,
                         Coord2u artDims, uint32_t fileId, uint32_t imageCount) {
    return FrameImageListCreate(format, texOp, flags, imageDims, artDims, ArtPath(fileId).path,
                                imageCount);
}
