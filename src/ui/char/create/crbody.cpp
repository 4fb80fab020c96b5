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

// The marker beside the slider: its art on a three-by-three grid.
int MarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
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
    void OnCreate(void* const* record) override {
        m_context = static_cast<CCharCreateContext*>(record[0]);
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
                FrameCreate(frame, CTL_SLIDER_STYLE_VERTICAL, CR_BODY_CHILD_SLIDER, CtlSliderProc,
                            nullptr, u"ScaleSlider"))
            CtlSliderSetRange(slider, CR_HEIGHT_MIN, CR_HEIGHT_MAX);
        if (const uint32_t marker =
                FrameCreate(frame, 0, CR_BODY_CHILD_MARKER, MarkerProc, nullptr, u"SliderMarker"))
            FrameSetMouseFlags(marker, 0, ~0u);
        SyncSlider();
        FrameApplyForm(frame, FORM);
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
        m_context->SetProperty(CHAR_APPEARANCE_HEIGHT, uint32_t(value));
        UiPlaySoundFile(SOUND_SLIDER);
    }
    void OnShow(bool shown) override {
        if (!shown)
            return;
        FrameFadeOpacity(FrameId(), 0, 1, FADE_SECONDS, 0);
        SyncSlider();
    }
    void OnDrawBegin(const float*) override {
        if (!m_context)
            return;
        float extent[2] = {0, 0};
        if (const uint32_t scene = m_context->GetSceneFrame())
            FrameSendMsg(scene, PREGAME_MSG_GET_CREATE_SCREEN_RANGE, nullptr, extent);
        const uint32_t slider = Child(CR_BODY_CHILD_SLIDER);
        if (!slider)
            return;
        if (!CrBodyExtentShown(extent)) {
            if (m_placed)
                FrameFadeOpacity(slider, FrameGetOpacity(slider), 0, FADE_SECONDS, 0);
            m_placed = false;
            m_extent[0] = m_extent[1] = 0;
            return;
        }
        if (m_placed && std::fabs(extent[0] - m_extent[0]) <= std::fabs(m_extent[0]) * MOVE_SHARE)
            return;
        if (!m_placed)
            FrameFadeOpacity(slider, FrameGetOpacity(slider), 1, FADE_SECONDS, 0);
        m_placed = true;
        m_extent[0] = extent[0];
        m_extent[1] = extent[1];
        const uint32_t frame = FrameId();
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
    void SyncSlider() {
        if (!m_context)
            return;
        if (const uint32_t slider = Child(CR_BODY_CHILD_SLIDER))
            CtlSliderSetValue(slider,
                              CrHeightFromField(m_context->GetProperty(CHAR_APPEARANCE_HEIGHT)));
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    CCharCreateContext* m_context = nullptr;
    float m_extent[2] = {0, 0};
    bool m_placed = false;
};

} // namespace crbody
} // namespace

int32_t CrHeightFromField(uint32_t field) {
    const uint32_t bits = field & ((1u << crbody::HEIGHT_BITS) - 1);
    return bits & (1u << (crbody::HEIGHT_BITS - 1)) ? int32_t(bits) - (1 << crbody::HEIGHT_BITS)
                                                    : int32_t(bits);
}

bool CrBodyExtentShown(const float extent[2]) {
    if (extent[0] == 0 && extent[1] == 0)
        return false;
    return std::isfinite(extent[0]) && std::isfinite(extent[1]) && extent[0] >= -1 &&
           extent[1] <= 1;
}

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

int CrBodyScaleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crbody::CBody;
    switch (hdr->msgId) {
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
