/*
 * Draws shared window decorations by turning archive file ids into art on a frame's content
 * layers. The two frame procedures draw their art when a content update asks for its layer and
 * then pass the message to the base procedure; the panel also answers the inset and hit-test
 * queries itself. The setters draw at once on the layer the caller names, while
 * UiArtPictureMaterial draws nothing and hands back a material.
 */
#include "qv/ui/uiart.h"

#include "base/services/file.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameapi.h"
#include "engine/frame/framecontent.h"
#include "engine/gr/material.h"
#include "engine/gr/texjob.h"
#include "engine/gr/texture.h"
#include "engine/gr/texturefile.h"
#include "qv/ui/controls/uictlart.h"

namespace {

constexpr uint32_t ART_SELECTED = 122681;
constexpr uint32_t ART_SELECTED_HIGHLIGHTED = 122683;
constexpr uint32_t ART_HIGHLIGHTED = 122679;
constexpr uint32_t ART_BANNER = 164426;
constexpr uint32_t ART_PANEL = 164437;
constexpr uint32_t ART_MARKER = 192402;

constexpr uint32_t TEX_OP = 7;
constexpr uint32_t BANNER_TEX_FLAGS = 18;
constexpr uint32_t MARKER_TEX_FLAGS = 4;
constexpr float SELECTION_MARGIN = 2;
constexpr float BANNER_HEIGHT = 64;
constexpr float MARKER_SIZE = 16;
constexpr float MARKER_DROP = 4; // below the frame's bottom edge
constexpr uint32_t LAYER_MASK_ART = 0x1;
constexpr unsigned LAYER_ART = 0;
constexpr FrameInsets PANEL_INSETS = {8, 10, 16, 14}; // left, bottom, right, top

} // namespace

void UiArtSetSelectionFrame(uint32_t frameId, const Rect2f& rect, unsigned layer, bool selected,
                            bool highlighted, FrameModel** outModel) {
    // Cleared before the early return, so the caller never reads a stale model when nothing is
    // drawn.
    if (outModel)
        *outModel = nullptr;
    if (!selected && !highlighted)
        return;
    uint32_t art = ART_HIGHLIGHTED;
    // Selected decides first: both flags give 122683, selected alone 122681 and highlighted alone
    // 122679.
    if (selected)
        art = highlighted ? ART_SELECTED_HIGHLIGHTED : ART_SELECTED;
    // Grows the rect by 2 on each side: {10, 20, 50, 40} becomes {8, 18, 52, 42}.
    const Rect2f grown{rect.x0 - SELECTION_MARGIN, rect.y0 - SELECTION_MARGIN,
                       rect.x1 + SELECTION_MARGIN, rect.y1 + SELECTION_MARGIN};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameSetLayerArtGridThirds(frameId, grown, path, Coord2u{16, 16}, TEX_OP, 0, layer, outModel);
}

void UiArtSetBanner(uint32_t frameId, float width, unsigned layer) {
    UiCtlArtPlain(frameId, Rect2f{0, 0, width, BANNER_HEIGHT}, ART_BANNER, Coord2u{256, 64},
                  UiArtTex{TEX_OP, BANNER_TEX_FLAGS}, layer);
}

int UiArtPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // Bit 0 of the mask stands for layer 0, so an update of other layers only draws nothing
        // here.
        if (p->layerMask & LAYER_MASK_ART)
            UiCtlArtGrid(hdr->frameId, p->outerRect, ART_PANEL, Coord2u{128, 128}, UI_ART_TEX,
                         LAYER_ART);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // The base classes never see the query: the panel's insets are the whole answer.
        *static_cast<FrameInsets*>(p2) = PANEL_INSETS;
        return 0;
    case FRAME_MSG_HIT_TEST:
        // Writing 0 through result means the panel takes no mouse hits; the message may come
        // without parameters.
        if (p1)
            *static_cast<const FrameMsgHitTest*>(p1)->result = 0;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiArtMarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        if (p->layerMask & LAYER_MASK_ART) {
            const Rect2f& r = p->outerRect;
            // A 16 by 16 square at the right edge that reaches outside the rect: for {0, 0, 200,
            // 100} it is {184, -12, 200, 4}.
            const Rect2f at{r.x1 - MARKER_SIZE, r.y0 - (MARKER_SIZE - MARKER_DROP), r.x1,
                            r.y0 + MARKER_DROP};
            UiCtlArtPlain(hdr->frameId, at, ART_MARKER, Coord2u{16, 16},
                          UiArtTex{TEX_OP, MARKER_TEX_FLAGS}, LAYER_ART);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

HANDLE UiArtPictureMaterial(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t texOp,
                            uint32_t materialFlags, uint32_t sort) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    if (!texture)
        return nullptr;
    if (grey) // the locked look: desaturated and lighter
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    const uint32_t layerFlags = 0;
    HANDLE material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, materialFlags, sort);
    // The texture handle is only needed to build the material, so it is closed whether or not that
    // worked, and the caller is left with just the returned material.
    HandleClose(texture);
    return material;
}
