/*
 * Shows one picture in a frame, either a material with its own texture rectangle or an indexed
 * entry of an image list. Each frame procedure allocates a record on creation, keeps it in the
 * frame's parameter and frees it on destruction. Setting an image only stores it and invalidates
 * the content; the drawing itself happens in the next content update. For materials that update
 * also records where the image lies, and the point conversion messages depend on it. The functions
 * at the end wrap the messages.
 */
#include "controls/ctlimage.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"

#include <new>

namespace {

constexpr unsigned CTLIMG_LAYER = 5;
constexpr uint32_t CTLIMG_LAYER_MASK = 1u << CTLIMG_LAYER;
// Stands for no image: a record with this index draws nothing and measures as zero, even if it
// holds a list.
constexpr uint32_t CTLIMG_NO_INDEX = 0xFFFFFFFFu;

struct CtlImgRec {
    Coord2f naturalSize;
    // Where the whole image lies in frame coordinates, set by the last build. In the cover modes
    // it reaches beyond the frame. It is zero until the first build.
    Rect2f drawnRect;
    // A duplicate owned by the record, closed on replacement and on destruction. Null means there
    // is nothing to draw.
    HANDLE material;
    Coord2f uvSize;
    Coord2f uvPos;
    CArray<CtlImgTransform> transforms{4};
};

struct CtlImageListRec {
    uint32_t frameId;
    HANDLE imageList;
    uint32_t index;
};

// Mouse events become notifications to the parent: how icon buttons and drag sources hear of
// clicks.
bool CtlImgForwardMouse(const FrameMsgHdr* hdr, void* p1) {
    // True means the event was passed on to the parent. The material procedure then stops, while
    // the image list procedure still calls its base.
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_MOUSE_DOWN, p1, nullptr);
        return true;
    case FRAME_MSG_MOUSE_OVER:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_MOUSE_OVER, p1, nullptr);
        return true;
    case FRAME_MSG_DRAG_FINISH:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_DRAG_END, p1, nullptr);
        return true;
    default:
        return false;
    }
}

void CtlImgApply(uint32_t frameId, CtlImgRec* r, const CtlImgImage& image) {
    // Duplicated before the old handle is closed, so that setting the handle already held does not
    // release the material in between. A null material empties the frame.
    HANDLE material = image.material ? HandleDuplicate(image.material) : nullptr;
    HandleCloseSafe(r->material);
    r->material = material;
    r->uvSize = image.uvSize;
    r->uvPos = image.uvPos;
    r->naturalSize = image.naturalSize;
    FrameInvalidateContent(frameId);
    // The natural size feeds the measure, so a new image can change the size the frame asks for.
    FrameUpdateSize(frameId);
}

// Places the image by style. Cover fills the frame and cuts off the excess through the texture
// coordinates, fit shrinks the quad to show the whole image, and otherwise the image is stretched.
// If several styles are set, cover wins over fit.
void CtlImgBuild(uint32_t frameId, CtlImgRec* r, const FrameUpdateContentParams& p) {
    if (!r->material || !(p.layerMask & CTLIMG_LAYER_MASK))
        return;
    FrameUpdateSize(frameId);
    const float w = p.size.x, h = p.size.y;
    const Coord2f n = r->naturalSize;
    Rect2f quad{0, 0, w, h};
    Coord2f uvPos = r->uvPos, uvSize = r->uvSize;
    r->drawnRect = quad;
    // A frame or image without area cannot keep an aspect ratio: it is stretched.
    const bool aspect = w > 0 && h > 0 && n.x > 0 && n.y > 0;
    const float fa = aspect ? w / h : 1, ia = aspect ? n.x / n.y : 1;
    const uint32_t styles = FrameTestStyles(frameId, 0xE000);
    if (aspect && (styles & (CTL_IMG_STYLE_COVER | CTL_IMG_STYLE_COVER_ORIGIN))) {
        // kx and ky are the visible shares of the image in the opposite axis. A square image in a
        // 200 by 100 frame gives kx = 0.5 and ky = 1, so the whole image would be 200 by 200 and
        // half of its texture height is used.
        const float kx = ia < fa ? ia / fa : 1, ky = ia < fa ? 1 : fa / ia;
        const float cw = w / ky, ch = h / kx;
        uvSize = Coord2f{r->uvSize.x * ky, r->uvSize.y * kx};
        if (styles & CTL_IMG_STYLE_COVER_ORIGIN) {
            // The image starts at the frame's origin, so only the texture size is cut and its
            // position stays.
            r->drawnRect = Rect2f{0, 0, cw, ch};
        } else {
            // Centred: in the example the image spans y from -50 to 150, and the texture starts a
            // quarter of its height further on. The quad itself remains the full frame.
            const float x0 = -(cw - w) / 2, y0 = -(ch - h) / 2;
            r->drawnRect = Rect2f{x0, y0, x0 + cw, y0 + ch};
            uvPos = Coord2f{r->uvPos.x + r->uvSize.x * (1 - ky) / 2,
                            r->uvPos.y + r->uvSize.y * (1 - kx) / 2};
        }
    } else if (aspect && (styles & CTL_IMG_STYLE_FIT)) {
        // A square image in a 200 by 100 frame gives sx = 0.5, so the quad runs from x = 50 to 150
        // at full height.
        const float sx = fa > ia ? ia / fa : 1, sy = fa > ia ? 1 : fa / ia;
        const float x0 = w * (1 - sx) / 2, y0 = h * (1 - sy) / 2;
        r->drawnRect = Rect2f{x0, y0, x0 + w * sx, y0 + h * sy};
        quad = r->drawnRect;
    }
    FrameModel* model = nullptr;
    FrameSetLayerModel(frameId, quad, r->material, uvSize, uvPos, CTLIMG_LAYER, &model);
    if (!model)
        return;
    // The transforms belong to the model, which is set up anew here, so they are applied on each
    // build.
    for (const CtlImgTransform& t : r->transforms)
        FrameRendererGet().modelSetTextureTransform(model, t.slot, t.matrix);
    FrameRendererGet().modelRelease(model);
}

// Shrinks the natural size to the offered space at a constant ratio and never enlarges it; a bound
// of 0 sets no limit. For 400 by 200 in 100 by 40, the width step gives 100 by 50 and the height
// step 80 by 40.
void CtlImgMeasure(const CtlImgRec& r, const FrameMsgMeasure& m) {
    Coord2f size = r.naturalSize;
    if (m.w > 0 && size.x > m.w && size.x > 0) {
        size.y *= m.w / size.x;
        size.x = m.w;
    }
    if (m.h > 0 && size.y > m.h && size.y > 0) {
        size.x *= m.h / size.y;
        size.y = m.h;
    }
    *m.result = size;
}

// Callers assert that the list is not null. The index is stored without a check against the list.
void CtlImageListApply(uint32_t frameId, CtlImageListRec* r, const CtlImageListImage& image) {
    HANDLE list = HandleDuplicate(image.imageList);
    HandleCloseSafe(r->imageList);
    r->imageList = list;
    r->index = image.index;
    FrameInvalidateContentLayers(frameId, CTLIMG_LAYER_MASK);
}

} // namespace

int CtlImgProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Built with placement new because the transform array needs its constructor; the destroy
        // case therefore runs the destructor before freeing the memory.
        auto* r = new (MemAlloc(sizeof(CtlImgRec), MEM_FLAG_ZERO, MEM_HERE)) CtlImgRec{};
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        if (const auto* image = static_cast<const CtlImgImage*>(*static_cast<void**>(p1)))
            CtlImgApply(hdr->frameId, r, *image);
        return 0;
    }
    auto* r = hdr->param ? reinterpret_cast<CtlImgRec*>(*hdr->param) : nullptr;
    // Setting an image on a frame without a record is a fatal error, while other messages to such
    // a frame are ignored.
    if (hdr->msgId == CTL_IMG_MSG_SET_IMAGE)
        ASSERTMSG(r, "prop");
    if (!r)
        return 0;
    if (CtlImgForwardMouse(hdr, p1))
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        HandleCloseSafe(r->material);
        r->~CtlImgRec();
        MemFree(r);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        CtlImgBuild(hdr->frameId, r, *static_cast<const FrameUpdateContentParams*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        CtlImgMeasure(*r, *static_cast<const FrameMsgMeasure*>(p1));
        return 0;
    // Image points run from 0 to 1 with y downwards, frame points have y upwards, hence the 1 - y.
    // With the image drawn from (50, 0) to (150, 100), the point (0.25, 0.25) becomes (75, 75).
    case CTL_IMG_MSG_IMAGE_TO_FRAME: {
        const auto& q = *static_cast<const CtlImgPointQuery*>(p1);
        const Rect2f& d = r->drawnRect;
        *q.out = Coord2f{d.x0 + q.in.x * (d.x1 - d.x0), d.y0 + (1 - q.in.y) * (d.y1 - d.y0)};
        return 1;
    }
    case CTL_IMG_MSG_FRAME_TO_IMAGE: {
        const auto& q = *static_cast<const CtlImgPointQuery*>(p1);
        const Rect2f& d = r->drawnRect;
        // The inverse divides by the drawn size, which is zero before the first build; the answer
        // is then (0, 0). Points beside the image give values outside 0 to 1, as nothing is
        // clamped.
        const float dw = d.x1 - d.x0, dh = d.y1 - d.y0;
        *q.out = (dw == 0 || dh == 0) ? Coord2f{0, 0}
                                      : Coord2f{(q.in.x - d.x0) / dw, 1 - (q.in.y - d.y0) / dh};
        return 1;
    }
    case CTL_IMG_MSG_SET_IMAGE:
        CtlImgApply(hdr->frameId, r, *static_cast<const CtlImgImage*>(p1));
        return 1;
    case CTL_IMG_MSG_SET_TRANSFORMS: {
        const auto& t = *static_cast<const CtlImgTransforms*>(p1);
        // The new set replaces the old one as a whole, so a count of 0 removes the transforms.
        r->transforms.Clear();
        if (t.count)
            r->transforms.AddArray(t.records, t.count);
        FrameInvalidateContent(hdr->frameId);
        return 1;
    }
    default:
        return 0;
    }
}

int CtlImageListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!obj");
        // A plain struct, assigned whole, so it needs no constructor call and the destroy case
        // frees it directly.
        auto* r = static_cast<CtlImageListRec*>(MemAlloc(sizeof(CtlImageListRec), 0, MEM_HERE));
        *r = CtlImageListRec{hdr->frameId, nullptr, CTLIMG_NO_INDEX};
        *hdr->param = reinterpret_cast<uintptr_t>(r);
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        // The creation image is optional, but one that is given must name a list.
        if (const auto* image = static_cast<const CtlImageListImage*>(*static_cast<void**>(p1))) {
            ASSERTMSG(image->imageList, "image.imageList");
            CtlImageListApply(hdr->frameId, r, *image);
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
    auto* r = hdr->param ? reinterpret_cast<CtlImageListRec*>(*hdr->param) : nullptr;
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERTMSG(r, "obj");
        HandleCloseSafe(r->imageList);
        MemFree(r);
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (!r || CtlImgForwardMouse(hdr, p1))
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        if (r->imageList && r->index != CTLIMG_NO_INDEX && (p.layerMask & CTLIMG_LAYER_MASK))
            FrameSetLayerImage(hdr->frameId, Rect2f{0, 0, p.size.x, p.size.y}, r->imageList,
                               r->index, CTLIMG_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The size comes from the list alone and is the same for each valid index.
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = (r->imageList && r->index != CTLIMG_NO_INDEX)
                        ? FrameImageListGetImageDims(r->imageList)
                        : Coord2f{0, 0};
        break;
    }
    case CTL_IMAGELIST_MSG_GET_IMAGE: {
        auto* out = static_cast<CtlImageListImage*>(p2);
        // The receiver gets its own duplicate and has to close it.
        out->imageList = r->imageList ? HandleDuplicate(r->imageList) : nullptr;
        out->index = r->index;
        return 1;
    }
    case CTL_IMAGELIST_MSG_GET_INDEX:
        ASSERTMSG(p2, "imageIndex");
        *static_cast<uint32_t*>(p2) = r->index;
        return 1;
    case CTL_IMAGELIST_MSG_SET_INDEX:
        // An index means nothing without a list, so the list must be set first.
        ASSERTMSG(r->imageList, "m_imageList");
        r->index = uint32_t(reinterpret_cast<uintptr_t>(p1));
        FrameInvalidateContentLayers(hdr->frameId, CTLIMG_LAYER_MASK);
        return 1;
    case CTL_IMAGELIST_MSG_SET_IMAGE: {
        const auto& image = *static_cast<const CtlImageListImage*>(p1);
        ASSERTMSG(image.imageList, "image.imageList");
        CtlImageListApply(hdr->frameId, r, image);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlImgSetImage(uint32_t frameId, HANDLE material, const float naturalSize[2],
                    const float uvSize[2], const float uvPos[2]) {
    // The struct takes the texture size and position before the natural size, unlike the
    // parameters. The procedure duplicates the handle, so the caller keeps its own.
    CtlImgImage image{material, Coord2f{uvSize[0], uvSize[1]}, Coord2f{uvPos[0], uvPos[1]},
                      Coord2f{naturalSize[0], naturalSize[1]}};
    FrameSendMsg(frameId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
}

void CtlImageListGetImage(uint32_t frameId, HANDLE* imageList, uint32_t* index) {
    // These defaults are what the caller sees if the frame does not answer the message.
    CtlImageListImage out{nullptr, CTLIMG_NO_INDEX};
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &out);
    // The handle received is a duplicate: it passes to the caller, or is closed here when the
    // caller does not want it.
    if (imageList)
        *imageList = out.imageList;
    else
        HandleCloseSafe(out.imageList);
    if (index)
        *index = out.index;
}

uint32_t CtlImageListGetImageIndex(uint32_t frameId) {
    uint32_t index = CTLIMG_NO_INDEX;
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &index);
    return index;
}

void CtlImageListSetImage(uint32_t frameId, HANDLE imageList, uint32_t index) {
    CtlImageListImage image{imageList, index};
    FrameSendMsg(frameId, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
}
