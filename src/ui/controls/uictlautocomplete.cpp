#include "ui/controls/uictlautocomplete.h"

#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlscroll.h"

namespace {
namespace uictlautocomplete {

constexpr uint32_t ART_BOX = 142998;
constexpr FrameInsets INSETS{4, 4, 4, 2}; // left, bottom, right, top

// Screen y grows upward: the list hangs above its edit when its centre is higher.
bool OpensUpward(uint32_t frameId) {
    const uint32_t parent = FrameGetParent(frameId);
    if (!parent)
        return false;
    const Rect2f list = FrameGetOuterRect(frameId);
    const Rect2f edit = FrameGetOuterRect(parent);
    return list.y0 + list.y1 > edit.y0 + edit.y1;
}

// Upside down, the box is built mirrored below the x axis and the model turned over onto the
// rect, which flips its art top to bottom.
void DrawBox(uint32_t frameId, const Rect2f& rect, unsigned layer, bool upsideDown) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_BOX, path);
    if (!upsideDown) {
        FrameSetLayerArtGridThirds(frameId, rect, path, Coord2u{32, 32}, UI_ART_TEX.op,
                                   UI_ART_TEX.flags, layer, nullptr);
        return;
    }
    static constexpr float FLIP_Y[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
    FrameModel* model = nullptr;
    FrameSetLayerArtGridThirds(frameId, Rect2f{rect.x0, -rect.y1, rect.x1, -rect.y0}, path,
                               Coord2u{32, 32}, UI_ART_TEX.op, UI_ART_TEX.flags, layer, &model);
    if (model) {
        FrameRendererGet().modelSetWorldMatrix(model, FLIP_Y);
        FrameRendererGet().modelRelease(model);
    }
}

} // namespace uictlautocomplete
} // namespace

int UiCtlAutoListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlautocomplete;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlViewProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        if (e.element != 0 || e.value != 0)
            break;
        DrawBox(frameId, e.rect, e.layer, OpensUpward(frameId));
        return 1;
    }
    case FRAME_MSG_GET_INSETS: {
        FrameInsets in = INSETS;
        if (OpensUpward(frameId)) {
            in.bottom = INSETS.top;
            in.top = INSETS.bottom;
        }
        *static_cast<FrameInsets*>(p2) = in;
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
