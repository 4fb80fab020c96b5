/*
 * Draws art files, given by numeric id, on frame layers, or loads them into an image list. Each
 * function turns the id into a path and passes it to the engine. The part and tinted variants also
 * work on renderer objects directly and release what they obtained before returning.
 */
#include "qv/ui/controls/uictlart.h"

#include "base/services/file.h"
#include "engine/frame/frame_seams.h"
#include "engine/frame/frameapi.h"
#include "engine/frame/frameimagelist.h"

namespace {

// A temporary of this type lasts until the end of the full expression, so its path can be passed
// straight to a call but must not be kept in a pointer for later.
struct ArtPath {
    char16_t path[FILE_ID_PATH_CHARS];
    explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
};

} // namespace

void UiCtlArtGrid(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  unsigned layer) {
    FrameSetLayerArtGridThirds(frameId, rect, ArtPath(fileId).path, artDims, layer, nullptr);
}

void UiCtlArtPlain(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                   unsigned layer) {
    FrameSetLayerArt(frameId, rect, ArtPath(fileId).path, artDims, layer, nullptr);
}

void UiCtlArtPart(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  Coord2u offset, Coord2u size, unsigned layer) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureLoad(ArtPath(fileId).path, 0);
    if (!texture)
        return;
    HANDLE material = gr.grMaterialCreate(texture, 7, 0, 0, 0);
    // Released before the material is checked, so the failure return below holds no texture.
    gr.grTextureRelease(texture);
    if (!material)
        return;
    // Texture coordinates are fractions of the whole art, so artDims must not be 0. A 16 by 16
    // part at (16, 0) of 64 by 32 art gives origin (0.25, 0) and size (0.25, 0.5).
    const Coord2f uvOrigin{float(offset.x) / float(artDims.x), float(offset.y) / float(artDims.y)};
    const Coord2f uvSize{float(size.x) / float(artDims.x), float(size.y) / float(artDims.y)};
    FrameSetLayerModel(frameId, rect, material, uvSize, uvOrigin, layer, nullptr);
    gr.grMaterialRelease(material);
}

void UiCtlArtGridTinted(uint32_t frameId, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                        unsigned layer, uint32_t color) {
    FrameModel* model = nullptr;
    FrameSetLayerArtGridThirds(frameId, rect, ArtPath(fileId).path, artDims, layer, &model);
    // Without a model there is nothing to tint or release.
    if (!model)
        return;
    FrameRendererGet().modelSetColor(model, color);
    FrameRendererGet().modelRelease(model);
}

HANDLE UiCtlArtImageList(uint32_t format, uint32_t texOp, uint32_t flags, Coord2u imageDims,
                         Coord2u artDims, uint32_t fileId, uint32_t imageCount) {
    return FrameImageListCreate(format, texOp, flags, imageDims, artDims, ArtPath(fileId).path,
                                imageCount);
}
