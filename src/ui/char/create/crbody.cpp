/*
 * Ties a vertical slider to the signed height inside the creation context's packed appearance
 * word. A slider move reaches OnNotify, which writes the context; the context's broadcasts return
 * through CrBodyScaleProc to SyncSlider, so the slider follows changes made elsewhere too. Each
 * drawn frame asks the scene for the character's screen range, then shows, moves or hides the
 * controls. The slider builds its track model and hands the page its own reference, which the page
 * scrolls and releases on destruction. The free functions hold the arithmetic and touch no frames.
 */
#include "ui/char/create/crbody.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/char/create/crcontext.h"
#include "ui/root/uipregame.h"
#include "ui/root/uiutil.h"

#include <cmath>

namespace {
namespace crbody {

constexpr const char16_t* FORM = u"CharCreate-AppearanceBodyScale";
constexpr uint32_t LABEL_STYLES = 0x24000;
constexpr uint32_t TEXT_LABEL = 418;
constexpr uint32_t LABEL_TEXT_STYLE = 8;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t LABEL_EFFECTS = 16;
constexpr uint32_t SOUND_SLIDER = 175332;
constexpr float FADE_SECONDS = 1.0f;
constexpr float MOVE_SHARE = 0.1f; // of the cached low end, before the slider is placed again
constexpr uint32_t HEIGHT_BITS = 4;
constexpr uint32_t ART_MARKER = 164463, ART_EDGE = 164461;
constexpr Coord2u MARKER_DIMS{32, 32}, EDGE_DIMS{64, 64};
constexpr float EDGE_WIDTH = 16;
constexpr FrameInsets MARKER_INSETS = {1, 3, 1, 3};
constexpr uint32_t LAYER_MASK_ART = 0x1;
constexpr uint32_t ART_TRACK = 164459;
constexpr uint32_t TRACK_TEX_OP = 7, TRACK_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t TRACK_RENDER_LAYER = 0;
constexpr float TRACK_END = 87;        // the track's last stretch keeps its art unscaled
// 425/512: the last 87 units of the strip cover the last 87/512 of the art.
constexpr float TRACK_END_U = 0.8300781f;
constexpr float TRACK_V0 = 1.0f / 64, TRACK_V1 = 63.0f / 64;
constexpr float TRACK_THICKNESS = 16, THUMB_HEIGHT = 32;
constexpr float SCROLL_SCALE = 0.011021f, SCROLL_RATE = 5.737337f;
// Vertices are numbered by column, even on top and odd below. The first six indices make the
// stretched left quad, the last six the fixed right end.
constexpr uint16_t TRACK_INDICES[12] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};

// The track model over the element's rect; null when it cannot be made.
FrameModel* MakeTrack(const Rect2f& rect, float thickness) {
    // The geometry comes first, so a rect without length returns before any renderer object
    // exists. The model returned carries one reference, which the caller must release or pass on.
    FrameModelVertex v[CR_BODY_TRACK_VERTICES];
    if (!CrBodyTrackStrip(rect, thickness, v))
        return nullptr;
    const FrameRendererProcs& gr = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_TRACK, path);
    HANDLE texture = gr.grTextureLoad(path, 0);
    if (!texture) {
        LogMsg(LOG_ERROR, "UI: the body page's track art %u cannot be loaded", ART_TRACK);
        return nullptr;
    }
    HANDLE material = gr.grMaterialCreate(texture, TRACK_TEX_OP, 0, TRACK_MATERIAL_FLAGS, 0);
    // Dropped before the material is checked, so the failing path gives the texture back as well.
    gr.grTextureRelease(texture);
    if (!material)
        return nullptr;
    FrameModel* model = gr.grModelCreate(v, CR_BODY_TRACK_VERTICES, TRACK_INDICES,
                                         sizeof(TRACK_INDICES) / sizeof(TRACK_INDICES[0]),
                                         material, TRACK_RENDER_LAYER, 0);
    gr.grMaterialRelease(material);
    return model;
}

// The page's slider: its thumb element is the track strip, which the page scrolls.
int SliderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlSliderProc;
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        auto& e = *static_cast<FrameMsgBuildElement*>(p1);
        if (e.element != CTL_SLIDER_ELEMENT_THUMB)
            break;
        // Cleared at once, so the early return below leaves a null model and not a stale pointer.
        if (e.outModel)
            *e.outModel = nullptr;
        CtlSliderMetrics m{0, 0, 0};
        // Sent to this same frame, so the answer comes from the metrics case below: a track 16
        // thick.
        FrameSendMsg(hdr->frameId, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
        FrameModel* model = MakeTrack(e.rect, m.trackThickness);
        // Still reports the element as handled; the base slider does not build its own thumb
        // instead.
        if (!model)
            return 1;
        // The slider's own content layers are cleared and rebound with each rebuild: the strip
        // stays on the layer the slider asked for, so a rebuild never leaves an old one behind.
        FrameSetLayerModels(hdr->frameId, 1, &model, e.layer);
        const FrameRendererProcs& gr = FrameRendererGet();
        // Two owners need two references. MakeTrack's goes to outModel, or is released when nobody
        // asked for it; this added one travels with the message and ends in SetTrack.
        gr.modelAddRef(model);
        FrameSendMsg(FrameGetParent(hdr->frameId), CR_BODY_MSG_TRACK_MODEL, model, nullptr);
        if (e.outModel)
            *e.outModel = model;
        else
            gr.modelRelease(model);
        return 1;
    }
    case CTL_SLIDER_MSG_GET_METRICS:
        if (p1)
            *static_cast<CtlSliderMetrics*>(p1) = CrBodySliderMetrics(FrameGetScreenSize().x);
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The marker beside the slider: its art on a three-by-three grid.
int MarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // Rebuilds the grid only when the art layer is among those asked for; other layers pass
        // without work.
        if (p && (p->layerMask & LAYER_MASK_ART))
            UiCtlArtGrid(hdr->frameId, p->outerRect, ART_MARKER, MARKER_DIMS, UI_ART_TEX, 0);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = MARKER_INSETS;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CBody : public CUiCtl {
  public:
    // Builds the three children, then lets the form lay them out. Each child id is tested before
    // use, so a child that could not be made costs only its own setup.
    void OnCreate(void* const* record) override {
        m_context = static_cast<CCharCreateContext*>(record[0]);
        // Only logged: the page is still built, and the later methods test m_context before using
        // it.
        if (!m_context)
            LogMsg(LOG_ERROR, "UI: the body page made without its context");
        const uint32_t frame = FrameId();
        if (const uint32_t label =
                FrameCreate(frame, LABEL_STYLES, CR_BODY_CHILD_LABEL, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), u"Label")) {
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &LABEL_COLOR);
            CtlTextSetEffects(label, LABEL_EFFECTS);
            FrameSetMouseFlags(label, 0, ~0u);
        }
        if (const uint32_t slider =
                FrameCreate(frame, CTL_SLIDER_STYLE_VERTICAL, CR_BODY_CHILD_SLIDER, SliderProc,
                            nullptr, u"ScaleSlider"))
            CtlSliderSetRange(slider, CR_HEIGHT_MIN, CR_HEIGHT_MAX);
        if (const uint32_t marker =
                FrameCreate(frame, 0, CR_BODY_CHILD_MARKER, MarkerProc, nullptr, u"SliderMarker"))
            FrameSetMouseFlags(marker, 0, ~0u);
        // Comes after the range is set, so the stored height is applied to a slider that already
        // runs from -8 to 7.
        SyncSlider();
        FrameApplyForm(frame, FORM);
        // Draw ticks and the context's changes are broadcasts, and the page signs up for each one
        // it handles.
        for (uint32_t msg : {uint32_t(FRAME_MSG_DRAW_BEGIN), uint32_t(CR_MSG_APPEARANCE),
                             uint32_t(CR_MSG_SEX), uint32_t(CR_MSG_PROFESSION)})
            FrameRegisterMsg(frame, msg);
    }
    // A strip down the page's right edge.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p && (p->layerMask & LAYER_MASK_ART))
            UiCtlArtPlain(FrameId(), Rect2f{p->size.x - EDGE_WIDTH, 0, p->size.x, p->size.y},
                          ART_EDGE, EDGE_DIMS, UI_ART_TEX, 0);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != CR_BODY_CHILD_SLIDER || !m_context ||
            (n->notifyId != CTL_SLIDER_NOTIFY_CHANGED && n->notifyId != CTL_SLIDER_NOTIFY_RELEASED))
            return;
        const int32_t value = CtlSliderGetValue(Child(CR_BODY_CHILD_SLIDER));
        // A negative height travels as its two's-complement pattern: -3 becomes 0xFFFFFFFD, whose
        // low four bits are 13, and CrHeightFromField reads 13 back as -3. If the word changes,
        // the context broadcasts and SyncSlider writes the same value to the slider.
        m_context->SetProperty(CHAR_APPEARANCE_HEIGHT, uint32_t(value));
        UiPlaySoundFile(SOUND_SLIDER);
    }
    void OnShow(bool shown) override {
        if (!shown)
            return;
        FrameFadeOpacity(FrameId(), 0, 1, FADE_SECONDS, 0);
        SyncSlider();
    }
    void OnDestroy() override { SetTrack(nullptr); }
    // Takes over the reference given.
    void SetTrack(FrameModel* model) {
        // The old reference goes first. The same model may come in again, because the incoming
        // reference is separate and keeps it alive.
        if (m_track)
            FrameRendererGet().modelRelease(m_track);
        m_track = model;
    }
    void OnDrawBegin(const float* elapsed) override {
        // One NaN added here would stay in m_time for good, so only finite positive steps count.
        if (elapsed && std::isfinite(*elapsed) && *elapsed > 0)
            m_time += *elapsed;
        if (m_track) {
            // Three rows of four: an identity whose fourth entry shifts the texture along u.
            const float m[12] = {1, 0, 0, CrBodyTrackScroll(m_time), 0, 1, 0, 0, 0, 0, 1, 0};
            FrameRendererGet().modelSetTextureTransform(m_track, 0, m);
        }
        if (!m_context)
            return;
        // Stays {0, 0} without a scene or an answer, which CrBodyExtentShown reads as hidden.
        float extent[2] = {0, 0};
        if (const uint32_t scene = m_context->GetSceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_GET_CREATE_SCREEN_RANGE, nullptr, extent);
        const uint32_t slider = Child(CR_BODY_CHILD_SLIDER);
        if (!slider)
            return;
        if (!CrBodyExtentShown(extent)) {
            // Fades only on the first hidden frame. Starting from the present opacity lets an
            // unfinished fade turn round without a jump.
            if (m_placed)
                FrameFadeOpacity(slider, FrameGetOpacity(slider), 0, FADE_SECONDS, 0);
            m_placed = false;
            m_extent[0] = m_extent[1] = 0;
            return;
        }
        // Small sways are ignored: with a cached low end of -0.5, a move of up to 0.05 leaves
        // everything in place. Only the low end is compared.
        if (m_placed && std::fabs(extent[0] - m_extent[0]) <= std::fabs(m_extent[0]) * MOVE_SHARE)
            return;
        if (!m_placed)
            FrameFadeOpacity(slider, FrameGetOpacity(slider), 1, FADE_SECONDS, 0);
        m_placed = true;
        m_extent[0] = extent[0];
        m_extent[1] = extent[1];
        const uint32_t frame = FrameId();
        // The ends are mapped high first, but CrBodyPlaceFor sorts them, so the direction of the
        // page's y axis does not matter.
        const float y0 = FrameMapNormalizedPoint(frame, Coord2f{0, extent[1]}).y;
        const float y1 = FrameMapNormalizedPoint(frame, Coord2f{0, extent[0]}).y;
        Coord2f pos, size, parent;
        FrameGetRect(frame, &pos, &size, &parent, nullptr);
        const CrBodyPlace place = CrBodyPlaceFor(y0, y1, size.x);
        FrameSetRect(slider, place.sliderPos, place.sliderSize);
        if (const uint32_t marker = Child(CR_BODY_CHILD_MARKER))
            FrameSetRect(marker, place.markerPos, place.markerSize);
        if (const uint32_t label = Child(CR_BODY_CHILD_LABEL))
            FrameSetRect(label, place.labelPos, FrameMeasure(label, size));
    }
    // Pulls the height of the current word into the slider. Needs both the context and the child,
    // and does nothing without either.
    void SyncSlider() {
        if (!m_context)
            return;
        if (const uint32_t slider = Child(CR_BODY_CHILD_SLIDER))
            CtlSliderSetValue(slider,
                              CrHeightFromField(m_context->GetProperty(CHAR_APPEARANCE_HEIGHT)));
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    // Borrowed from the create record; the page never frees it.
    CCharCreateContext* m_context = nullptr;
    // Holds one reference, released when replaced or when the page is destroyed.
    FrameModel* m_track = nullptr;
    float m_time = 0;
    // The extent at the last placement, not at the last frame, so a slow drift adds up until it
    // passes the threshold.
    float m_extent[2] = {0, 0};
    bool m_placed = false;
};

} // namespace crbody
} // namespace

// Sign-extends the low four bits and ignores the rest. 5 stays 5; 13 has bit 3 set, so it gives 13
// - 16 = -3.
int32_t CrHeightFromField(uint32_t field) {
    const uint32_t bits = field & ((1u << crbody::HEIGHT_BITS) - 1);
    return bits & (1u << (crbody::HEIGHT_BITS - 1)) ? int32_t(bits) - (1 << crbody::HEIGHT_BITS)
                                                    : int32_t(bits);
}

bool CrBodyExtentShown(const float extent[2]) {
    if (extent[0] == 0 && extent[1] == 0)
        return false;
    // Both limits are inclusive. The finite tests turn away NaN and infinities before they can
    // reach the layout.
    return std::isfinite(extent[0]) && std::isfinite(extent[1]) && extent[0] >= -1 &&
           extent[1] <= 1;
}

// The ends may come in either order. For 100, 300 and a width of 400 the slider starts at 100 - 48
// = 52 and is 200 + 32 = 232 high.
CrBodyPlace CrBodyPlaceFor(float y0, float y1, float halfWidth) {
    const float low = y0 < y1 ? y0 : y1, high = y0 < y1 ? y1 : y0;
    CrBodyPlace p{};
    p.sliderPos = Coord2f{0, low - 48};
    p.sliderSize = Coord2f{halfWidth, high - low + 32};
    p.markerPos = Coord2f{halfWidth - 32, low - 32};
    p.markerSize = Coord2f{32, high - low};
    p.labelPos = Coord2f{halfWidth - 144, low + 82};
    return p;
}

CtlSliderMetrics CrBodySliderMetrics(float screenWidth) {
    return CtlSliderMetrics{crbody::TRACK_THICKNESS, crbody::THUMB_HEIGHT, screenWidth / 2};
}

bool CrBodyTrackStrip(const Rect2f& rect, float thickness,
                      FrameModelVertex out[CR_BODY_TRACK_VERTICES]) {
    using namespace crbody;
    const float length = rect.x1 - rect.x0;
    // Written as a negation so that a NaN length fails too, along with zero and reversed rects.
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(thickness))
        return false;
    const float middle = (rect.y0 + rect.y1) / 2;
    const float top = middle - thickness / 2, bottom = middle + thickness / 2;
    const float xs[3] = {rect.x0, rect.x1 - TRACK_END, rect.x1};
    // The outer columns sit half a unit inside the art, 0.5/800 for a strip 800 long.
    const float us[3] = {0.5f / length, TRACK_END_U, 1 - 0.5f / length};
    for (unsigned i = 0; i < 3; ++i) {
        out[2 * i] = FrameModelVertex{xs[i], top, 0, us[i], TRACK_V0};
        out[2 * i + 1] = FrameModelVertex{xs[i], bottom, 0, us[i], TRACK_V1};
    }
    return true;
}

// The arctangent starts fast and levels off: about 0.0154 after one second, with a limit near
// 0.0173, so the offset stays bounded however long the page lives.
float CrBodyTrackScroll(float seconds) {
    return crbody::SCROLL_SCALE * std::atan(crbody::SCROLL_RATE * seconds);
}

int CrBodyScaleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crbody::CBody;
    switch (hdr->msgId) {
    case CR_BODY_MSG_TRACK_MODEL:
        // The message can come while no instance is attached. The reference it carries must then
        // be released here, or nobody would.
        if (hdr->param && *hdr->param)
            static_cast<CBody*>(CUiCtl::GetInstance(hdr))->SetTrack(static_cast<FrameModel*>(p1));
        else if (p1)
            FrameRendererGet().modelRelease(static_cast<FrameModel*>(p1));
        return 0;
    case CR_MSG_APPEARANCE:
    case CR_MSG_SEX:
    case CR_MSG_PROFESSION:
        if (hdr->param && *hdr->param)
            static_cast<CBody*>(CUiCtl::GetInstance(hdr))->SyncSlider();
        return 0;
    default:
        return UiCtlProc<CBody>(hdr, p1, p2);
    }
}
