/*
 * Draws the UI's shared pieces of art into frame layers and builds picture materials and textured
 * quads for other code. The message procedures redraw when an update names their layer and then
 * pass the message to the base class; queries that they answer in full, such as insets, stop here.
 * Graphics objects are built in a chain of texture, material and model, and each step drops its
 * own reference once the next object holds one. The toggle buttons share one image list, which
 * lives from class set-up to class end.
 */
#include "ui/root/uiart.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framemodel.h"
#include "gr/geoset.h"
#include "gr/vertex.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "ui/controls/uictlart.h"

#include <cmath>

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

namespace uiart {

constexpr uint32_t ART_LOADING_BAR = 205455;
constexpr uint32_t LOADING_BAR_TEX_FLAGS = 32;
constexpr uint32_t LOADING_BAR_BLEND = 7;
constexpr uint32_t LOADING_BAR_STAGE_OP = 18;
constexpr uint32_t LOADING_BAR_MATERIAL_FLAGS = 992;
constexpr float LOADING_BAR_HEIGHT = 128;
constexpr float LOADING_BAR_CAP = 384; // the cap's width in art pixels
constexpr float LOADING_BAR_CAP_U = 0.75f;

constexpr uint32_t ART_TOGGLE = 151338;
constexpr Coord2f TOGGLE_SIZE = {32, 16};
enum : uint32_t { TOGGLE_IMAGE_OFF = 0, TOGGLE_IMAGE_ON = 1, TOGGLE_IMAGE_DISABLED = 2 };
HANDLE s_toggleImages = nullptr; // shared by every toggle button, made with the class

// The value starts at 0, so a frame that does not answer the message counts as not pushed and not
// checked.
uint32_t AskButton(uint32_t frameId, uint32_t msg) {
    uint32_t value = 0;
    FrameSendMsg(frameId, msg, nullptr, &value);
    return value;
}

// Disabled comes first and hides every other state. Mouse over, pushed and checked share one
// picture, so an unchecked button looks switched on while the mouse is over it.
uint32_t ToggleImage(uint32_t frameId) {
    if (!FrameIsEnabled(frameId))
        return TOGGLE_IMAGE_DISABLED;
    if (FrameIsMouseOver(frameId) || AskButton(frameId, CTLBTN_MSG_GET_PUSHED) ||
        AskButton(frameId, CTLBTN_MSG_GET_CHECKED))
        return TOGGLE_IMAGE_ON;
    return TOGGLE_IMAGE_OFF;
}

} // namespace uiart
using namespace uiart;

// Two triangles for each of the three pieces of the bar. Vertices come in pairs, one pair per
// column, so the first piece uses 0 to 3, the middle 2 to 5 and the last 4 to 7.
const uint16_t UI_ART_LOADING_BAR_INDEX_LIST[UI_ART_LOADING_BAR_INDICES] = {
    0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};

void UiArtSetSelectionFrame(uint32_t frameId, const Rect2f& rect, unsigned layer, bool selected,
                            bool highlighted, FrameModel** outModel) {
    // Cleared before the early return, so a caller that asked for the model reads null when
    // nothing is drawn.
    if (outModel)
        *outModel = nullptr;
    if (!selected && !highlighted)
        return;
    uint32_t art = ART_HIGHLIGHTED;
    if (selected)
        art = highlighted ? ART_SELECTED_HIGHLIGHTED : ART_SELECTED;
    // The frame lies outside the rectangle by the margin on every side: 10 to 50 becomes 8 to 52.
    const Rect2f grown{rect.x0 - SELECTION_MARGIN, rect.y0 - SELECTION_MARGIN,
                       rect.x1 + SELECTION_MARGIN, rect.y1 + SELECTION_MARGIN};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameSetLayerArtGridThirds(frameId, grown, path, Coord2u{16, 16}, TEX_OP, 0, layer, outModel);
}

// Only the width varies. The height stays at the art's 64, so the picture is stretched sideways
// but not upwards.
void UiArtSetBanner(uint32_t frameId, float width, unsigned layer) {
    UiCtlArtPlain(frameId, Rect2f{0, 0, width, BANNER_HEIGHT}, ART_BANNER, Coord2u{256, 64},
                  UiArtTex{TEX_OP, BANNER_TEX_FLAGS}, layer);
}

int UiArtPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // An update may be for other layers alone; the art is then left as it is, and the base
        // class still gets the message.
        if (p->layerMask & LAYER_MASK_ART)
            UiCtlArtGrid(hdr->frameId, p->outerRect, ART_PANEL, Coord2u{128, 128}, UI_ART_TEX,
                         LAYER_ART);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // The base classes never see the query: the panel's insets are the whole answer.
        *static_cast<FrameInsets*>(p2) = PANEL_INSETS;
        return 0;
    // The result is always 0, and the base class is not asked, since its answer could replace this
    // one.
    case FRAME_MSG_HIT_TEST:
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
            // Placed against the right edge and across y0: for x1 = 100 and y0 = 50 the marker
            // covers x from 84 to 100 and y from 38 to 54.
            const Rect2f at{r.x1 - MARKER_SIZE, r.y0 - (MARKER_SIZE - MARKER_DROP), r.x1,
                            r.y0 + MARKER_DROP};
            UiCtlArtPlain(hdr->frameId, at, ART_MARKER, Coord2u{16, 16},
                          UiArtTex{TEX_OP, MARKER_TEX_FLAGS}, LAYER_ART);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Returns null when the texture cannot be loaded, so callers have to expect a picture without a
// material. The colour change must come before the material is made and works on the loaded
// texture itself.
HANDLE UiArtPictureMaterial(uint32_t fileId, uint32_t textureFlags, bool grey, uint32_t texOp,
                            uint32_t materialFlags, uint32_t stageFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    if (!texture)
        return nullptr;
    if (grey) // the locked look: desaturated and lighter
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    // The stage flags are the layer's: a picture material has no sort order of its own (a
    // value like 384 taken for one is past the sort orders there are).
    HANDLE material =
        GrMaterialCreate(1, &texture, &texOp, &stageFlags, nullptr, nullptr, materialFlags, 0);
    // Closed whether or not the material was made; a null material goes back to the caller as it
    // is.
    HandleClose(texture);
    return material;
}

// Fills four columns of two vertices in the order that UI_ART_LOADING_BAR_INDEX_LIST expects. A
// bar 1000 wide has its columns at 0, 384, 616 and 1000: two caps of fixed width and a middle that
// takes up the rest.
void UiArtLoadingBarVertices(Coord2f size, FrameModelVertex out[UI_ART_LOADING_BAR_VERTICES]) {
    const float w = size.x, h = size.y;
    float cap = LOADING_BAR_CAP, capU = LOADING_BAR_CAP_U;
    // True below a width of 768, where two full caps would overlap. At exactly 768 the middle
    // piece has no width.
    if (w - LOADING_BAR_CAP < LOADING_BAR_CAP) { // too narrow for a middle: two half caps
        cap = w / 2;
        capU = cap / LOADING_BAR_CAP;
    }
    const float x[4] = {FrameRoundUpToPixel(0), cap, w - cap, FrameRoundUpToPixel(w)};
    // Both inner columns have the same u, so the middle piece repeats a single column of the art
    // at any width. The last column runs back to 0, which makes the right cap the mirror image of
    // the left.
    const float u[4] = {1.0f / 1024, capU, capU, 0};
    // The strip is 128 high whatever the size: for a height of 100 it runs from -28 to 100, past
    // the rectangle.
    const float bottom = FrameRoundUpToPixel(h), top = FrameRoundUpToPixel(h - LOADING_BAR_HEIGHT);
    for (unsigned c = 0; c < 4; ++c) {
        out[2 * c] = FrameModelVertex{x[c], bottom, 0, u[c], 1.0f / 256};
        out[2 * c + 1] = FrameModelVertex{x[c], top, 0, u[c], 255.0f / 256};
    }
}

void UiArtSetLoadingBar(uint32_t frameId, Coord2f size, unsigned layer) {
    // Also turns away NaN and infinity, which would otherwise end up in the vertices. A size of
    // zero is let through.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || size.x < 0 || size.y < 0) {
        LogMsg(LOG_ERROR, "UI art: no loading bar for a %g x %g rect", double(size.x),
               double(size.y));
        return;
    }
    const FrameRendererProcs& gr = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_LOADING_BAR, path);
    HANDLE texture = gr.grTextureLoad(path, LOADING_BAR_TEX_FLAGS);
    if (!texture) {
        LogMsg(LOG_ERROR, "UI art: the loading bar's art cannot be loaded");
        return;
    }
    HANDLE material = gr.grMaterialCreate(texture, LOADING_BAR_BLEND, LOADING_BAR_STAGE_OP,
                                          LOADING_BAR_MATERIAL_FLAGS, 0);
    // Released before the material is checked, so the failure path does not leak the texture.
    gr.grTextureRelease(texture);
    if (!material)
        return;
    FrameModelVertex v[UI_ART_LOADING_BAR_VERTICES];
    UiArtLoadingBarVertices(size, v);
    FrameModel* model =
        gr.grModelCreate(v, UI_ART_LOADING_BAR_VERTICES, UI_ART_LOADING_BAR_INDEX_LIST,
                         UI_ART_LOADING_BAR_INDICES, material, FRAME_MODEL_RENDER_LAYER,
                         FRAME_MODEL_DEBUG_ID);
    gr.grMaterialRelease(material); // the model holds its own reference
    if (!model)
        return;
    FrameSetLayerModels(frameId, 1, &model, layer);
    // The layer has been given the model by now; this drops the reference that came with its
    // creation.
    gr.modelRelease(model);
}

// Makes a quad with 1 to GR_FVF_TEXCOORD_SETS sets of texture coordinates, each with its own
// offset and size. An offset of 0.25 and a size of 0.5 run from 0.25 to 0.75. Null comes back for
// a bad count or missing arrays.
HANDLE UiArtMakeQuad(Coord2f size, unsigned count, const Coord2f* uvOffsets,
                     const Coord2f* uvSizes) {
    if (count == 0 || count > GR_FVF_TEXCOORD_SETS || !uvOffsets || !uvSizes) {
        LogMsg(LOG_ERROR, "UI art: no quad with %u texture coordinate sets", count);
        return nullptr;
    }
    constexpr unsigned FLOATS_MAX = 3 + 2 * GR_FVF_TEXCOORD_SETS;
    const unsigned stride = 3 + 2 * count;
    // Room for the largest vertex, but filled without gaps at the real stride: with two sets a
    // vertex has 7 floats and the four start at 0, 7, 14 and 21.
    float v[4 * FLOATS_MAX] = {};
    const Coord2f corners[4] = {{0, size.y}, {size.x, size.y}, {0, 0}, {size.x, 0}};
    for (unsigned i = 0; i < 4; ++i) {
        float* p = v + i * stride;
        p[0] = corners[i].x;
        p[1] = corners[i].y;
        p[2] = 0;
        // Bit 0 of the corner number means the right side and bit 1 the side at y = 0, matching
        // the order of corners. A change to one needs the same change in the other.
        const float du = (i & 1) ? 1.0f : 0.0f, dv = (i & 2) ? 1.0f : 0.0f;
        for (unsigned k = 0; k < count; ++k) {
            p[3 + 2 * k] = uvOffsets[k].x + du * uvSizes[k].x;
            p[4 + 2 * k] = uvOffsets[k].y + dv * uvSizes[k].y;
        }
    }
    // The triangles share the diagonal from corner 1 to corner 2 and turn the same way, so both
    // face the same side.
    static constexpr uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), v, 6, QUAD_INDICES, 0);
}

int UiArtToggleButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Makes the list only if there is none, so a repeated class set-up does not lose the first
        // handle. The three images are in the order of the TOGGLE_IMAGE numbers.
        if (!s_toggleImages)
            s_toggleImages = UiCtlArtImageList(0, 7, 19, Coord2u{32, 16}, Coord2u{64, 32},
                                               ART_TOGGLE, 3);
        break;
    case FRAME_MSG_CLASS_TERM:
        if (s_toggleImages)
            HandleClose(s_toggleImages);
        // Set to null so that a later class set-up makes the list again and no update uses the
        // closed handle.
        s_toggleImages = nullptr;
        break;
    // The size is fixed by the art, so the base class is not asked; a query without a place for
    // the result is ignored.
    case FRAME_MSG_MEASURE:
        if (p1) {
            Coord2f* result = static_cast<const FrameMsgMeasure*>(p1)->result;
            if (result)
                *result = TOGGLE_SIZE;
        }
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // The button's state is read at the time of the update. Without an image list the button
        // goes undrawn, but the base class still gets the message.
        if ((p->layerMask & LAYER_MASK_ART) && s_toggleImages)
            FrameSetLayerImage(hdr->frameId, p->outerRect, s_toggleImages,
                               ToggleImage(hdr->frameId), LAYER_ART, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
