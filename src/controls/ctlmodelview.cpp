/*
 * Shows models in frames in two ways: a drag frame hands a ready model to the frame's layers when
 * content is rebuilt, and a 3-D view draws its model itself on each render message. Both reach the
 * model and renderer services through Procs, whose fallback table logs a miss and returns null.
 * The public functions near the end mostly pack their arguments into a message, so the state stays
 * in the frame's instance. A 3-D view needs a light set before a loaded model is rendered.
 */
#include "controls/ctlmodelview.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"
#include "controls/ctlcommon.h"
#include "controls/ctlinstance.h"
#include "controls/ctllayout.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
namespace ctlmodelview {

// Lets the miss be logged once; without it a view with no service would log on every rendered
// frame.
std::atomic<bool> s_missLogged{false};
void Miss() {
    if (UpcallFirstMiss(&s_missLogged))
        LogMissingService("Model view: no model or renderer service");
}

// Fallback table: entries that return something return null, so callers have to check each handle
// they get from Procs.
constexpr CtlModelViewProcs s_null = {
    .modelCreate = [](const char16_t*, const Coord3f&, uint32_t) -> HANDLE {
        Miss();
        return nullptr;
    },
    .modelPlaySequence = [](HANDLE, uint32_t, uint32_t) { Miss(); },
    .modelPrepareRender = [](HANDLE, float, CArray<HANDLE>*, uint32_t) { Miss(); },
    .lightZoneCreate = [](uint32_t) -> HANDLE {
        Miss();
        return nullptr;
    },
    .lightCreateInZone = [](HANDLE, uint32_t, float) -> HANDLE {
        Miss();
        return nullptr;
    },
    .lightSetDirection = [](HANDLE, const Coord3f&, bool) { Miss(); },
    .lightSetSecondColor = [](HANDLE, uint32_t, float) { Miss(); },
    .lightEnable = [](HANDLE, bool) { Miss(); },
    .transformIdentity = [](uint32_t) { Miss(); },
    .transformPush = [](uint32_t) { Miss(); },
    .transformPop = [](uint32_t, uint32_t) { Miss(); },
    .transformLookAt = [](uint32_t, const Coord3f&, const Coord3f&, const Coord3f&) { Miss(); },
    .grModelSetWorldTransform = [](HANDLE, uint32_t) { Miss(); },
    .grModelSetTransformRefs = [](uint32_t, const HANDLE*) { Miss(); },
    .grModelSetLightZone = [](uint32_t, const HANDLE*, HANDLE) { Miss(); },
    .deviceClear = [](uint32_t, uint32_t) { Miss(); },
    .devicePushFog = [] { Miss(); },
    .deviceSetFog = [](uint32_t, float, float) { Miss(); },
    .deviceSetHaze = [](float, float) { Miss(); },
    .deviceRenderModels = [](uint32_t, const HANDLE*, uint32_t) { Miss(); },
    .devicePopFog = [] { Miss(); },
    .frameModelOf = [](HANDLE) -> FrameModel* {
        Miss();
        return nullptr;
    },
    .imageModel = [](HANDLE, uint32_t, Coord2f) -> HANDLE {
        Miss();
        return nullptr;
    },
};
// constinit has this set up at compile time, so it can be used whatever the order in which other
// statics are initialised.
constinit CUpcall<CtlModelViewProcs> s_procs(&s_null);

const CtlModelViewProcs& Procs() {
    return s_procs.Get();
}

// ---------------------------------------------------------------------------------------
// The drag model.

constexpr uint32_t DRAG_CONTENT_MASK = 0x20;
constexpr unsigned DRAG_CONTENT_LAYER = 4;

struct DragModel {
    HANDLE model = nullptr;
};

// Closes the old handle and keeps a duplicate of the new one, so the caller still owns its own. A
// null pointer or a null handle clears the model. The content is invalidated in both cases, so
// that an old picture goes away too.
void DragSetModel(uint32_t frameId, DragModel* d, const HANDLE* model) {
    d->model = HandleCloseSafe(d->model);
    if (model && *model)
        d->model = HandleDuplicate(*model);
    FrameInvalidateContent(frameId);
}

int DragProc(const FrameMsgHdr* hdr, void* p1, void*) {
    const uint32_t frameId = hdr->frameId;
    // Null until FRAME_MSG_CREATE stores the instance and again after FRAME_MSG_DESTROY, which is
    // why the cases below check it.
    auto* d = CtlInstance<DragModel>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!d, "!prop");
        // Built in place in MemAlloc memory, so destroy has to run the destructor and MemFree by
        // hand; a plain delete would not match.
        d = new (MemAlloc(sizeof(DragModel), MEM_FLAG_ZERO, MEM_HERE)) DragModel{};
        *hdr->param = reinterpret_cast<uintptr_t>(d);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // Two levels of pointer: p1 points to the create parameter, which in turn points to a
        // handle. A null parameter makes an empty drag frame that can be given a model later by
        // message.
        if (const auto* model = static_cast<const HANDLE*>(*static_cast<void* const*>(p1)))
            DragSetModel(frameId, d, model);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (d) {
            HandleCloseSafe(d->model);
            d->~DragModel();
            MemFree(d);
            *hdr->param = 0;
        }
        return 0;
    case CTL_DRAGMODEL_MSG_SET_MODEL:
        ASSERTMSG(d, "prop");
        DragSetModel(frameId, d, static_cast<const HANDLE*>(p1));
        return 1;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        // Does nothing unless there is a model and the update asks for this control's layer.
        if (!d || !d->model || !(c.layerMask & DRAG_CONTENT_MASK))
            return 0;
        FrameModel* model = Procs().frameModelOf(d->model);
        if (!model)
            return 0;
        // The reference got from frameModelOf is released as soon as the frame has been given the
        // model, so it is not leaked on each rebuild.
        FrameSetLayerModels(frameId, 1, &model, DRAG_CONTENT_LAYER);
        FrameRendererGet().modelRelease(model);
        return 1;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// The 3-D model.

constexpr uint32_t CREATE_FLAGS = 50;
constexpr uint32_t KIND_WORLD = 0;
constexpr uint32_t KIND_VIEW = 1;
constexpr uint32_t KIND_MODEL_WORLD = 2;
constexpr uint32_t CLEAR_DEPTH = 2;
// A sixth of pi, which is 30 degrees.
constexpr float FIELD_OF_VIEW = 3.14159265f / 6;
constexpr float FAR_DISTANCE = 1000;

// Instance of the 3-D view. It owns the model, light and zone handles and closes them in its
// destructor; the render list is only scratch space that Load and Render refill.
class C3dModel : public CtlInstanceBase {
  public:
    C3dModel() = default;
    ~C3dModel() {
        CloseLight();
        m_model = HandleCloseSafe(m_model);
    }

    // The light goes before the zone it was created in.
    void CloseLight() {
        m_light = HandleCloseSafe(m_light);
        zone = HandleCloseSafe(zone);
    }
    // Replaces the light and its zone. Two zero intensities mean that no light is wanted.
    // m_lightWanted is set before the service is asked, so Render can tell a light that could not
    // be made from one that was never requested. If a step fails, what was made so far stays until
    // the next CloseLight.
    void SetLight(const Ctl3dModelLight& l) {
        CloseLight();
        m_lightWanted = l.secondIntensity != 0 || l.intensity != 0;
        if (!m_lightWanted)
            return;
        const CtlModelViewProcs& p = Procs();
        zone = p.lightZoneCreate(1);
        if (!zone)
            return;
        m_light = p.lightCreateInZone(zone, l.color & 0xFFFFFF, l.intensity);
        if (!m_light)
            return;
        p.lightSetDirection(m_light, Coord3f{l.direction[0], l.direction[1], l.direction[2]},
                            false);
        p.lightSetSecondColor(m_light, l.secondColor & 0xFFFFFF, l.secondIntensity);
        // Left off here; Render switches it on just for its own drawing.
        p.lightEnable(m_light, false);
    }
    // Replaces the model; a null name just unloads it. After a failure m_model is null, so a view
    // holds either a model that yielded something to draw or none.
    void Load(const char16_t* fileName) {
        m_model = HandleCloseSafe(m_model);
        if (!fileName)
            return;
        const CtlModelViewProcs& p = Procs();
        m_model = p.modelCreate(fileName, Coord3f{0, 0, 0}, CREATE_FLAGS);
        if (!m_model)
            return;
        p.transformIdentity(KIND_MODEL_WORLD);
        renderList.Clear();
        // Prepared at time 0 to find out whether the file gives anything to draw; Render prepares
        // the list anew for each frame.
        p.modelPrepareRender(m_model, 0, &renderList, 0);
        if (!renderList.Count()) {
            // A file that yields nothing to draw leaves the view empty.
            LogMsg(LOG_ERROR, "Model view: %S has no renderer model", fileName);
            m_model = HandleCloseSafe(m_model);
            return;
        }
        // The empty list has been dealt with above, so the first entry exists.
        p.grModelSetWorldTransform(renderList[0], 0);
    }
    void Render(float seconds) {
        // Rendering before any light was set is the owner's mistake; a light the renderer
        // could not make is not.
        ASSERTMSG(m_light || m_lightWanted || !m_model, "m_light");
        // A light was asked for but could not be made. The flag is not reset, so a view reports
        // this once and not on each frame.
        if (m_model && !m_light) {
            if (!m_noLightLogged)
                LogMsg(LOG_ERROR, "Model view: the renderer made no light; nothing drawn");
            m_noLightLogged = true;
            return;
        }
        if (!m_model) {
            if (!m_emptyLogged)
                LogMsg(LOG_ERROR, "Model view: nothing loaded to render");
            m_emptyLogged = true;
            return;
        }
        const CtlModelViewProcs& p = Procs();
        // Emptied first, because modelPrepareRender fills the list it is given and the last
        // frame's entries must not be drawn again.
        renderList.Clear();
        p.modelPrepareRender(m_model, seconds, &renderList, 0);
        // Each kind pushed here is popped once at the end. There is no return in between, and one
        // added there would leave both transforms changed for whoever draws next.
        for (uint32_t kind : {KIND_WORLD, KIND_VIEW}) {
            p.transformPush(kind);
            p.transformIdentity(kind);
        }
        // The up vector points along negative z. Eye and target both start at the origin, which
        // gives no direction to look in, so the owner has to move at least one of them before
        // rendering.
        p.transformLookAt(KIND_VIEW, eye, target, Coord3f{0, 0, -1});
        FrameSetPerspective(FrameId(), FIELD_OF_VIEW, FAR_DISTANCE, 0);
        p.grModelSetTransformRefs(renderList.Count(), renderList.Ptr());
        p.grModelSetLightZone(renderList.Count(), renderList.Ptr(), zone);
        p.deviceClear(CLEAR_DEPTH, 0);
        // On only around this draw call, so the light does not stay enabled for what is drawn
        // after the view.
        p.lightEnable(m_light, true);
        // Fog and haze are zeroed for this model between a push and a pop, so that the surrounding
        // settings come back afterwards.
        p.devicePushFog();
        p.deviceSetFog(0, 0, 0);
        p.deviceSetHaze(0, 0);
        p.deviceRenderModels(renderList.Count(), renderList.Ptr(), 0);
        p.lightEnable(m_light, false);
        p.devicePopFog();
        p.transformPop(KIND_WORLD, 1);
        p.transformPop(KIND_VIEW, 1);
    }

    void OnCreate(void* const*) { FrameRegisterMsg(FrameId(), FRAME_MSG_RENDER); }
    void OnFrameMsg(const FrameMsgHdr* hdr, void* p1, void*) {
        switch (hdr->msgId) {
        case FRAME_MSG_RENDER:
            Render(static_cast<const FrameMsgRender*>(p1)->renderElapsed);
            break;
        case FRAME_MSG_RECT_CHANGED: {
            const auto& r = *static_cast<const FrameMsgRectChanged*>(p1);
            // The layout works in the frame's own coordinates, so the rect starts at 0, 0 and
            // takes only the client size.
            Rect2f rect{0, 0, r.clientSize.x, r.clientSize.y};
            Layout().Arrange(&rect);
            break;
        }
        case FRAME_MSG_MEASURE: {
            // After the lower classes: a layout that asks for nothing keeps their answer.
            const auto& msg = *static_cast<const FrameMsgMeasure*>(p1);
            const Coord2f size = Layout().Measure(Coord2f{msg.w, msg.h});
            // One non-zero side is enough to replace the whole answer: a layout that measures (0,
            // 20) sets the width to 0 as well.
            if (size.x != 0 || size.y != 0)
                *msg.result = size;
            break;
        }
        default:
            break;
        }
    }

    Coord3f eye{0, 0, 0};
    Coord3f target{0, 0, 0};
    HANDLE m_light = nullptr;
    HANDLE zone = nullptr;
    HANDLE m_model = nullptr;
    CArray<HANDLE> renderList{64};

  private:
    bool m_lightWanted = false;
    bool m_emptyLogged = false;
    bool m_noLightLogged = false;
};

// Messages below FRAME_MSG_EX, creation and destruction among them, go straight to the shared
// instance code. The instance is fetched only for the control's own messages, so those must be
// sent while the frame has one.
int Proc3d(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId < FRAME_MSG_EX)
        return CtlInstanceProc<C3dModel>(hdr, p1, p2);
    C3dModel* m = CtlInstanceGet<C3dModel>(hdr);
    switch (hdr->msgId) {
    case CTL_3DMODEL_MSG_SET_EYE:
        ASSERTMSG(p1, "eye");
        std::memcpy(&m->eye, p1, sizeof m->eye);
        break;
    case CTL_3DMODEL_MSG_SET_TARGET:
        ASSERTMSG(p1, "target");
        std::memcpy(&m->target, p1, sizeof m->target);
        break;
    case CTL_3DMODEL_MSG_SET_LIGHT:
        ASSERTMSG(p1, "light");
        m->SetLight(*static_cast<const Ctl3dModelLight*>(p1));
        break;
    case CTL_3DMODEL_MSG_LOAD:
        m->Load(static_cast<const char16_t*>(p1));
        break;
    case CTL_3DMODEL_MSG_PLAY_SEQUENCE: {
        ASSERTMSG(p1, "sequence");
        const auto& s = *static_cast<const Ctl3dModelSequence*>(p1);
        // With no model loaded the request is dropped and not remembered, so Load has to come
        // first.
        if (m->m_model)
            Procs().modelPlaySequence(m->m_model, s.sequenceId, s.modeFlags);
        break;
    }
    default:
        break;
    }
    return CtlInstanceProc<C3dModel>(hdr, p1, p2);
}

// The first byte ends up lowest: {0x10, 0x20, 0x30} becomes 0x302010. A null colour gives 0, and
// the top byte is always 0.
uint32_t PackColor(const uint8_t* color) {
    if (!color)
        return 0;
    return uint32_t(color[0]) | uint32_t(color[1]) << 8 | uint32_t(color[2]) << 16;
}

} // namespace ctlmodelview
} // namespace

int CtlDragModelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlmodelview::DragProc(hdr, p1, p2);
}

int Ctl3dModelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlmodelview::Proc3d(hdr, p1, p2);
}

void Ctl3dModelSetEye(uint32_t frameId, const Coord3f& position) {
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_EYE, const_cast<Coord3f*>(&position), nullptr);
}

void Ctl3dModelSetLight(uint32_t frameId, const Coord3f& direction, const uint8_t* color,
                        float intensity, const uint8_t* secondColor, float secondIntensity) {
    // Filled by position, so the order has to follow the struct, which puts the second colour and
    // its intensity first.
    Ctl3dModelLight light{ctlmodelview::PackColor(secondColor),
                          secondIntensity,
                          {direction.x, direction.y, direction.z},
                          ctlmodelview::PackColor(color),
                          intensity};
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &light, nullptr);
}

void Ctl3dModelLoad(uint32_t frameId, const char16_t* fileName) {
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_LOAD, const_cast<char16_t*>(fileName), nullptr);
}

void Ctl3dModelPlaySequence(uint32_t frameId, uint32_t sequenceId, uint32_t modeFlags) {
    // Also filled by position: the struct has the flags before the sequence id, the reverse of
    // this function's parameters.
    Ctl3dModelSequence s{modeFlags, sequenceId};
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_PLAY_SEQUENCE, &s, nullptr);
}

// Returns null for a null image list or for an installed table that leaves imageModel empty, so
// the caller has to expect it.
HANDLE CtlDragModelFromImage(HANDLE imageList, uint32_t index, Coord2f size) {
    const CtlModelViewProcs& p = ctlmodelview::Procs();
    return imageList && p.imageModel ? p.imageModel(imageList, index, size) : nullptr;
}

uint32_t CtlDragModelOpen(HANDLE model, Coord2f size, Coord2f offset) {
    // Passes the address of the local handle, which holds good only during this call; DragProc
    // duplicates the handle while it handles creation. A null handle is passed as a null parameter
    // and gives an empty frame.
    return FrameDragFrameCreate(0, CtlDragModelProc, model ? &model : nullptr, size, offset);
}

// Procs is asked afresh at each use, so a table installed here also serves views that already
// exist. Handles they got earlier are kept as they are.
void CtlModelViewInstall(const CtlModelViewProcs* procs) {
    ctlmodelview::s_procs.Install(procs);
}
