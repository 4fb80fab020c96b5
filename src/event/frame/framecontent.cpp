/*
 * Keeps the layers of models that each frame draws, and runs their rebuilds, opacity, fades, focus
 * blinking and the dimmers of modal frames. Invalidating a frame sets layer bits and queues it;
 * IFrameContentTick takes it off the queue, releases those layers and sends messages whose
 * handlers supply new models through IFrameContentSetModels. The queues, the focused content and
 * the dimmers' material are shared in s_content. Handlers may destroy frames, so code that sends
 * messages checks the frame's id again before touching it. FrameContentInstall connects all this
 * to the frame seams.
 */
#include "event/frame/framecontent.h"

#include "base/rtl/log.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <cmath>
#include <new>

namespace {

constexpr float BLINK_SECONDS = 0.5f;
// DimmerUpdate multiplies by 4, the inverse of this value, so the two must change together.
constexpr float DIMMER_RISE_SECONDS = 0.25f;

// The lists run through links inside the objects. FrameContent has a separate link for each of its
// three lists, so one frame can wait for a rebuild and fade at the same time.
struct ContentState {
    CList<FrameContent> rebuild{LINK_OFFSET(FrameContent, rebuildLink)};
    CList<FrameContent> fades{LINK_OFFSET(FrameContent, fadeLink)};
    CList<FrameContent> destroys{LINK_OFFSET(FrameContent, destroyLink)};
    // Holds only dimmers that are still rising; a finished one leaves the list but lives on with
    // its frame.
    CList<FrameDimmer> dimmers{LINK_OFFSET(FrameDimmer, link)};
    // The layers being rebuilt right now, zero outside Rebuild. IFrameContentSetModels accepts
    // models only for these.
    uint32_t layerInvalid = 0;
    FrameContent* focused = nullptr;
    bool blinkOn = true;
    float blinkTime = 0;
    // Counts the dimmers that exist, including finished ones; the shared material lives while this
    // is above zero.
    int dimmerCount = 0;
    HANDLE material = nullptr;
    uint32_t tick = 0;
};
ContentState s_content;

// Clamps to 0..1, then rounds to the nearest step: 0.5 gives 127.5 and so 128, while 0.001 gives 0
// and counts as fully transparent.
uint32_t Alpha(float value) {
    return uint32_t(std::lround(MathMin(MathMax(value, 0), 1) * 255.0f));
}

// Creates the content on first use. It is built in place in MemAlloc memory, so IFrameContentFree
// has to run the destructor itself before MemFree.
FrameContent* Content(Frame* frame) {
    if (!frame->content) {
        frame->content = new (MemAlloc(sizeof(FrameContent), 0, MEM_HERE)) FrameContent();
        frame->content->frame = frame;
    }
    return frame->content;
}

// Layers are made up to the one asked for: a first request for layer 3 creates 0 to 3, the lower
// ones empty.
CArray<FrameModel*>* Layer(FrameContent* c, unsigned layer) {
    while (c->layers.Count() <= layer)
        new (c->layers.New()) CArray<FrameModel*>(16);
    return &c->layers[layer];
}

void ReleaseLayer(CArray<FrameModel*>& models) {
    while (models.Count())
        FrameRendererGet().modelRelease(models.Pop());
}

void ReleaseLayers(FrameContent* c, uint32_t mask) {
    // Looks first for a model to release, so that a call with nothing to do does not throw away
    // the cached commands.
    bool any = false;
    for (unsigned i = 0; i < c->layers.Count(); ++i)
        any |= (mask & (1u << i)) && c->layers[i].Count();
    if (!any)
        return;
    FrameSeamsGet().cacheDropCommands();
    for (unsigned i = 0; i < c->layers.Count(); ++i) {
        if (mask & (1u << i))
            ReleaseLayer(c->layers[i]);
    }
}

Rect2f Snapped(const Rect2f& r) {
    return FrameSnapRect(r);
}

Rect2f ScreenRect() {
    const Coord2f s = FrameGetScreenSize();
    return Rect2f{0, 0, s.x, s.y};
}

// The frame viewport: the parent's visible client rect, or the screen for the root, a popup
// or an overlay. The client viewport: the frame's own visible client rect.
} // namespace

Rect2f IFrameFrameViewport(const Frame* frame) {
    const Frame* parent = IFrameParent(frame);
    if (!parent || (frame->styles & FRAME_STYLE_TOP_LEVEL_MASK))
        return Snapped(ScreenRect());
    return Snapped(parent->rect.m_clip);
}

Rect2f IFrameClientViewport(const Frame* frame) {
    Rect2f r = frame->rect.m_client;
    const Rect2f& clip = frame->rect.m_clip;
    // Intersects the client rect with the clip: the larger low edge and the smaller high edge win.
    // Client x 10 to 200 with clip x 0 to 150 gives 10 to 150.
    r.x0 = MathMax(r.x0, clip.x0);
    r.y0 = MathMax(r.y0, clip.y0);
    r.x1 = MathMin(r.x1, clip.x1);
    r.y1 = MathMin(r.y1, clip.y1);
    return Snapped(r);
}

namespace {

// Gives the models of the masked layers their viewport and origin. This is enough when a frame
// only moved; after a rebuild it must run again for the rebuilt layers, as their models are new.
void BindTransforms(Frame* frame, uint32_t mask) {
    FrameContent* c = frame->content;
    if (!c)
        return;
    // Content is laid out in client coordinates: the view moves them by the client origin,
    // on a whole pixel.
    const Coord2f origin =
        FrameSnapPoint(Coord2f{frame->rect.m_client.x0, frame->rect.m_client.y0});
    const Rect2f frameView = IFrameFrameViewport(frame), clientView = IFrameClientViewport(frame);
    for (unsigned i = 0; i < c->layers.Count(); ++i) {
        if (!(mask & (1u << i)))
            continue;
        const Rect2f& view = (FRAME_LAYERS_CLIENT_VIEWPORT & (1u << i)) ? clientView : frameView;
        for (FrameModel* model : c->layers[i])
            FrameRendererGet().modelBindViewport(model, view, origin);
    }
}

bool FocusLayerShown(const FrameContent* c) {
    return c == s_content.focused && s_content.blinkOn;
}

void ShowFocusLayer(FrameContent* c, bool show) {
    // The tick passes the focused content, which may be null, and the focus layer does not exist
    // until a layer numbered that high has been filled.
    if (!c || c->layers.Count() <= FRAME_FOCUS_LAYER)
        return;
    for (FrameModel* model : c->layers[FRAME_FOCUS_LAYER])
        FrameRendererGet().modelShow(model, show);
}

void DimmerUpdate(FrameDimmer* dimmer) {
    if (!dimmer->model)
        return;
    // Rises fast and then eases out. At phase 0 c is 1 and alpha 0; at 0.125 c is 0.5 and alpha
    // 255 * 0.15, rounded to 38; from 0.25 on c is 0 and alpha stays at 51.
    const float c = MathMax(0, (DIMMER_RISE_SECONDS - dimmer->phase) * 4);
    FrameRendererGet().modelSetAlpha(dimmer->model,
                                     uint32_t(std::lround(255 * (0.2f - 0.2f * c * c))));
}

void DimmerRebuild(FrameDimmer* dimmer) {
    FrameSeams& seams = FrameSeamsGet();
    if (dimmer->model)
        FrameRendererGet().modelRelease(dimmer->model);
    const Frame* root = IFrameRoot();
    const Rect2f rect = root ? root->rect.m_outer : ScreenRect();
    dimmer->model =
        seams.modelQuad(rect, s_content.material, Coord2f{0, 0}, Coord2f{1, 1}, 0xFFFFFFFFu);
    FrameRendererGet().modelBindViewport(dimmer->model, Snapped(ScreenRect()), Coord2f{0, 0});
    // The new quad is created with full alpha. A dimmer that has finished rising is no longer
    // updated by the tick, so its alpha must be set here.
    DimmerUpdate(dimmer);
}

// Takes the effective opacity, with the ancestors already multiplied in, and passes it down the
// tree. The state change and the opacity message can both destroy the frame, hence the id checks
// after them.
void ApplyOpacity(Frame* frame, float value) {
    const uint32_t id = frame->msg.m_id;
    const uint32_t a = Alpha(value);
    // The state is touched only when it disagrees with the rounded alpha, so a fade does not
    // change it on every step.
    if ((a == 0) != frame->TestState(FRAME_STATE_TRANSPARENT)) {
        FrameStateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
        if (!FrameIdValid(id))
            return;
    }
    if (frame->TestState(FRAME_STATE_OWN_OPACITY)) {
        // The handler gets the address of a copy; whatever it writes there does not alter the
        // value the children are given.
        float v = value;
        IFrameSend(frame, FRAME_MSG_OPACITY, &v, nullptr);
        if (!FrameIdValid(id))
            return;
    } else if (FrameContent* c = frame->content) {
        for (CArray<FrameModel*>& layer : c->layers)
            for (FrameModel* model : layer)
                FrameRendererGet().modelSetAlpha(model, a);
    }
    // Children may go while they are told: walk by id.
    CArray<uint32_t> children(16);
    for (FrameRelation* r = frame->relation.m_childList.Head(); r;
         r = frame->relation.m_childList.Next(r)) {
        // Top-level children are left out because their effective opacity starts afresh at
        // themselves.
        if (r->m_frame && !(r->m_frame->styles & FRAME_STYLE_TOP_LEVEL_MASK))
            children.Add(r->m_frame->msg.m_id);
    }
    for (uint32_t childId : children) {
        // A child at 0.5 under an effective 0.5 gets 0.25.
        if (Frame* child = FrameFromIdOrNull(childId))
            ApplyOpacity(child, value * IFrameContentGetOpacity(child));
    }
}

// Finds the time at which the linear fade would have the current opacity: from 0 to 1 over 2
// seconds, opacity 0.25 gives 0.5. An opacity on the far side of the source gives a negative time,
// so the fade still continues from where it stands. Zero duration or equal ends would divide by
// zero; they return the duration, which ends the fade at the next tick.
float FadeElapsed(const FrameContent* c) {
    if (c->fadeDuration > 0 && c->fadeTarget != c->fadeSource)
        return c->fadeDuration * (c->opacity - c->fadeSource) / (c->fadeTarget - c->fadeSource);
    return c->fadeDuration;
}

// Replaces the models of the invalid layers. The order matters: old models go first, then
// layerInvalid lets new ones in, then the handlers run, and last the new models get their
// viewports.
void Rebuild(Frame* frame) {
    FrameContent* c = Content(frame);
    const uint32_t id = frame->msg.m_id;
    const Rect2f& client = frame->rect.m_client;
    const Rect2f& outer = frame->rect.m_outer;
    FrameUpdateContentParams params;
    params.layerMask = c->invalid;
    params.size = Coord2f{client.x1 - client.x0, client.y1 - client.y0};
    params.clientRect = Rect2f{0, 0, params.size.x, params.size.y};
    // Relative to the client origin: an outer x of 10 to 110 around a client x of 15 to 105
    // becomes -5 to 95.
    params.outerRect = Rect2f{outer.x0 - client.x0, outer.y0 - client.y0, outer.x1 - client.x0,
                              outer.y1 - client.y0};
    const Rect2f& o = params.outerRect;
    // A hidden or empty frame gives up all its models but keeps its invalid bits. The next
    // invalidation queues it again, and those layers are then built along with the new ones.
    if (!IFrameIsVisible(frame) || o.x0 >= o.x1 || o.y0 >= o.y1) {
        ReleaseLayers(c, 0xFFFFFFFFu);
        return;
    }
    const uint32_t mask = c->invalid;
    ReleaseLayers(c, mask);
    s_content.layerInvalid = mask;
    // Cleared before the handlers run, so bits found set afterwards were raised by the handlers
    // themselves; that is what the cycle check below relies on.
    c->invalid = 0;
    if (mask & 1) {
        if (c->dimmer)
            DimmerRebuild(c->dimmer);
        FrameMsgBuildElement element{0, 0, params.outerRect, 0, nullptr};
        IFrameSend(frame, FRAME_MSG_BUILD_ELEMENT, &element, nullptr);
    }
    // The build message may have destroyed the frame, and its content with it.
    if (FrameIdValid(id))
        IFrameSend(frame, FRAME_MSG_UPDATE_CONTENT, &params, nullptr);
    if (FrameIdValid(id)) {
        BindTransforms(frame, mask);
        if (const uint32_t again = c->invalid & mask)
            LogMsg(LOG_INFO, "Frame: Cyclical model invalidation detected (layers:%u)", again);
    }
    s_content.layerInvalid = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------

void IFrameContentInit(Frame* frame) {
    FrameContent* c = Content(frame);
    c->invalid = 0xFFFFFFFFu;
    c->opacity = 1;
    s_content.rebuild.LinkTail(c);
}

void IFrameDimmerCreate(Frame* frame) {
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    FrameContent* c = Content(frame);
    if (c->dimmer)
        return;
    // The first dimmer creates the material that the others share; IFrameContentFree releases it
    // with the last one.
    if (!s_content.dimmerCount++) {
        HANDLE black = FrameRendererGet().grTextureCreateSolid(0xFF000000u);
        s_content.material = FrameRendererGet().grMaterialCreate(black, 7, 18, 0x3E0, 10);
        if (black)
            FrameRendererGet().grTextureRelease(black);
    }
    // The dimmer has no model yet; DimmerRebuild makes it when layer 0 is rebuilt. Its phase
    // advances in the tick even before that.
    c->dimmer = new (MemAlloc(sizeof(FrameDimmer), 0, MEM_HERE)) FrameDimmer();
    c->dimmer->frame = frame;
    s_content.dimmers.LinkTail(c->dimmer);
}

void IFrameContentFree(Frame* frame) {
    FrameContent* c = frame->content;
    if (!c)
        return;
    // The arrays hold plain pointers, so the models must be released before the arrays go.
    ReleaseLayers(c, 0xFFFFFFFFu);
    // The outer array frees only its own block.
    for (CArray<FrameModel*>& layer : c->layers)
        layer.~CArray();
    c->layers.Clear();
    if (FrameDimmer* dimmer = c->dimmer) {
        if (dimmer->model)
            FrameRendererGet().modelRelease(dimmer->model);
        dimmer->~FrameDimmer();
        MemFree(dimmer);
        if (!--s_content.dimmerCount) {
            FrameRendererGet().grMaterialRelease(s_content.material);
            s_content.material = nullptr;
        }
    }
    // The tick reaches the focus layer through this pointer, so it must not outlive the content.
    if (s_content.focused == c)
        s_content.focused = nullptr;
    c->~FrameContent();
    MemFree(c);
    frame->content = nullptr;
}

void IFrameContentSetModels(Frame* frame, unsigned modelCount, FrameModel* const* models,
                            unsigned layer, bool owned) {
    ASSERTMSG(modelCount, "modelCount");
    ASSERTMSG(models, "models");
    // Models can be set only from a handler that Rebuild is calling, and only for a layer in that
    // rebuild's mask.
    ASSERTMSG(layer < 32 && (s_content.layerInvalid & 1u << layer), "s_layerInvalid & 1 << layer");
    FrameContent* c = Content(frame);
    FrameSeams& seams = FrameSeamsGet();
    CArray<FrameModel*>* target = Layer(c, layer);
    // Frames with their own opacity are told the value by message instead, so their models are
    // left alone here.
    const bool setAlpha = !frame->TestState(FRAME_STATE_OWN_OPACITY);
    const uint32_t alpha = Alpha(IFrameGetEffectiveOpacity(frame));
    for (unsigned i = 0; i < modelCount; ++i) {
        FrameModel* model = models[i];
        // The layer later releases one reference per model. With owned set the caller hands over
        // its own; otherwise one is added here.
        if (!owned)
            FrameRendererGet().modelAddRef(model);
        target->Add(model);
        if (setAlpha && alpha != 255)
            FrameRendererGet().modelSetAlpha(model, alpha);
        // New models must match the current blink phase, or a rebuild during the off phase would
        // show them early.
        if (layer == FRAME_FOCUS_LAYER && !FocusLayerShown(c))
            FrameRendererGet().modelShow(model, false);
    }
    seams.cacheDropCommands();
}

// Elements 0 and 2 rebuild all layers, 1 and 3 only rebind the viewports of existing models, and 4
// rebuilds the layers given. Only 4 reads layerFlags, which must then not be zero.
void IFrameContentChanged(Frame* frame, unsigned element, uint32_t layerFlags) {
    switch (element) {
    case 0:
    case 2:
        IFrameContentInvalidate(frame, 0xFFFFFFFFu);
        break;
    case 1:
    case 3:
        BindTransforms(frame, 0xFFFFFFFFu);
        break;
    case 4:
        IFrameContentInvalidate(frame, layerFlags);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'element'");
    }
}

void IFrameContentInvalidate(Frame* frame, uint32_t layerFlags) {
    ASSERTMSG(layerFlags, "layerFlags");
    FrameContent* c = Content(frame);
    // Bits add up until the rebuild, so several invalidations between ticks cost one rebuild.
    c->invalid |= layerFlags;
    s_content.rebuild.LinkTail(c);
}

// Unlike ApplyOpacity this includes top-level children.
void IFrameContentInvalidateTree(Frame* frame) {
    IFrameContentInvalidate(frame, 0xFFFFFFFFu);
    for (FrameRelation* r = frame->relation.m_childList.Head(); r;
         r = frame->relation.m_childList.Next(r)) {
        if (r->m_frame)
            IFrameContentInvalidateTree(r->m_frame);
    }
}

void IFrameContentStartFade(Frame* frame, float sourceOpacity, float targetOpacity, float seconds,
                            uint32_t flags) {
    ASSERTMSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERTMSG(sourceOpacity >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERTMSG(sourceOpacity <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERTMSG(targetOpacity >= 0.0f, "targetOpacity >= 0.0f");
    ASSERTMSG(targetOpacity <= 1.0f, "targetOpacity <= 1.0f");
    FrameContent* c = Content(frame);
    // Without this flag the fade picks up from the current opacity: at 0.4, a fade from 0 to 1
    // over one second has 0.6 seconds left.
    if (flags & FRAME_FADE_FROM_SOURCE)
        c->opacity = sourceOpacity;
    c->fadeDuration = seconds;
    c->fadeFlags = flags;
    c->fadeSource = sourceOpacity;
    c->fadeTarget = targetOpacity;
    // Must follow the assignments above, since FadeElapsed reads them. The models get their new
    // alpha only at the next tick.
    c->fadeElapsed = FadeElapsed(c);
    s_content.fades.LinkTail(c);
}

void IFrameContentSetOpacity(Frame* frame, float opacity) {
    ASSERTMSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERTMSG(opacity <= 1.0f, "opacity <= 1.0f");
    FrameContent* c = Content(frame);
    if (opacity == c->opacity)
        return;
    c->opacity = opacity;
    // A running fade is not stopped but moved to the matching point in time: set to 0.75 in a fade
    // from 0 to 1 over 2 seconds, it goes on from 1.5.
    if (c->fadeLink.IsLinked())
        c->fadeElapsed = FadeElapsed(c);
    ApplyOpacity(frame, IFrameGetEffectiveOpacity(frame));
}

float IFrameContentGetOpacity(Frame* frame) {
    return frame->content ? frame->content->opacity : 1.0f;
}

// Multiplies opacities from the frame up to and including the nearest top-level frame: 0.5 inside
// 0.8 gives 0.4. Frames without content count as opaque.
float IFrameGetEffectiveOpacity(const Frame* frame) {
    float value = 1;
    for (const Frame* f = frame; f; f = IFrameParent(f)) {
        value *= f->content ? f->content->opacity : 1.0f;
        if (f->styles & FRAME_STYLE_TOP_LEVEL_MASK)
            break;
    }
    return MathMin(MathMax(value, 0), 1);
}

bool IFrameContentCollect(Frame* frame, unsigned layer, CArray<FrameModel*>* buffer) {
    ASSERTMSG(buffer, "buffer");
    FrameContent* c = frame->content;
    // The dimmer goes into the buffer ahead of the frame's own layer 0 models. No references are
    // taken; the pointers hold only while the layers and the dimmer keep their models.
    if (layer == 0 && c && c->dimmer && c->dimmer->model)
        buffer->Add(c->dimmer->model);
    // The result says whether the layer exists, not whether something was added: an empty layer
    // returns true.
    if (!c || layer >= c->layers.Count())
        return false;
    for (FrameModel* model : c->layers[layer])
        buffer->Add(model);
    return true;
}

void IFrameContentOnState(Frame* frame, uint32_t state, uint32_t changed) {
    if (changed & FRAME_STATE_FOCUSED) {
        FrameContent* c = Content(frame);
        const bool focused = state & FRAME_STATE_FOCUSED;
        if (focused)
            s_content.focused = c;
        else if (s_content.focused == c)
            s_content.focused = nullptr;
        // Restarting the blink makes the focus layer visible for a full period after the focus
        // moves.
        s_content.blinkOn = true;
        s_content.blinkTime = 0;
        ShowFocusLayer(c, focused);
    }
    if (FrameVisibilityChanged(state, changed))
        IFrameContentInvalidateTree(frame);
}

void IFrameContentTick(float renderElapsed) {
    const uint32_t tick = ++s_content.tick;
    // A frame whose classes invalidate it on every rebuild waits for the next tick.
    while (FrameContent* c = s_content.rebuild.Head()) {
        // Stopping here, rather than skipping, also leaves whatever is queued behind this frame
        // for the next tick, and it ends the loop.
        if (c->rebuiltTick == tick)
            break;
        // Unlinked before the rebuild so that a handler can queue the frame again. Rebuild may
        // free c, so it is not used afterwards.
        s_content.rebuild.Unlink(c);
        c->rebuiltTick = tick;
        Rebuild(c->frame);
    }

    // Runs before the fades, so a frame whose fade ends in this tick is destroyed in the next one.
    while (FrameContent* c = s_content.destroys.Head()) {
        s_content.destroys.Unlink(c);
        IFrameDestroy(c->frame);
    }

    s_content.blinkTime += renderElapsed;
    if (s_content.blinkTime > BLINK_SECONDS) {
        s_content.blinkOn = !s_content.blinkOn;
        ShowFocusLayer(s_content.focused, s_content.blinkOn);
        // Starts from zero without carrying the excess over, so one long tick flips the blink
        // once.
        s_content.blinkTime = 0;
    }

    // Fades run handlers (opacity messages, focus): walk by frame id.
    CArray<uint32_t> fading(16);
    for (FrameContent* c = s_content.fades.Head(); c; c = s_content.fades.Next(c))
        fading.Add(c->frame->msg.m_id);
    for (uint32_t id : fading) {
        Frame* frame = FrameFromIdOrNull(id);
        // A handler run for an earlier id may have destroyed this frame or ended its fade.
        if (!frame || !frame->content || !frame->content->fadeLink.IsLinked())
            continue;
        FrameContent* c = frame->content;
        c->fadeElapsed += renderElapsed;
        // The clamp stops a late tick from overshooting the target: 1.2 seconds into a one-second
        // fade counts as 1. A zero duration goes straight to the target.
        c->opacity = c->fadeDuration > 0
                         ? c->fadeSource + MathMin(c->fadeElapsed / c->fadeDuration, 1) *
                                               (c->fadeTarget - c->fadeSource)
                         : c->fadeTarget;
        ApplyOpacity(frame, IFrameGetEffectiveOpacity(frame));
        // The id is tested first because c is freed together with its frame.
        if (!FrameIdValid(id) || c->fadeElapsed < c->fadeDuration)
            continue;
        if (c->fadeFlags & FRAME_FADE_FOCUS) {
            FrameSetFocus(id);
            if (!FrameIdValid(id))
                continue;
        }
        s_content.fades.Unlink(c);
        if (c->fadeFlags & FRAME_FADE_DESTROY)
            s_content.destroys.LinkTail(c);
    }

    for (FrameDimmer* d = s_content.dimmers.Head(); d;) {
        // Fetched before the unlink below, which would lose the way to the next dimmer.
        FrameDimmer* next = s_content.dimmers.Next(d);
        d->phase += renderElapsed;
        DimmerUpdate(d);
        // The update above has already set the final alpha, so the dimmer can leave the list.
        if (d->phase >= DIMMER_RISE_SECONDS)
            s_content.dimmers.Unlink(d);
        d = next;
    }
}

uint32_t IFrameContentLayersInvalid() {
    return s_content.layerInvalid;
}

// A frame without content has nothing to rebuild and reports 0.
uint32_t IFrameContentInvalidMask(const Frame* frame) {
    return frame->content ? frame->content->invalid : 0;
}

bool IFrameContentBlinkOn() {
    return s_content.blinkOn;
}

int IFrameDimmerCount() {
    return s_content.dimmerCount;
}

void FrameContentInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_CONTENT] = {
        .onClasses =
            [](Frame* frame) {
                IFrameContentInit(frame);
                IFrameDimmerCreate(frame);
            },
        .onState = IFrameContentOnState,
        .teardown = IFrameContentFree,
    };
    // Passes no layer flags, so only events 0 to 3 fit this path.
    seams.contentOnLayout = [](Frame* frame, unsigned event) {
        IFrameContentChanged(frame, event, 0);
    };
    seams.contentAddModels = [](Frame* frame, unsigned layer, unsigned count,
                                FrameModel* const* models) {
        // An empty set is dropped here because IFrameContentSetModels asserts a count. The models
        // are passed as not owned, so the caller keeps its references.
        if (count)
            IFrameContentSetModels(frame, count, models, layer, false);
    };
    seams.contentInvalidate = [](Frame* frame, uint32_t mask) {
        IFrameContentChanged(frame, 4, mask);
    };
    seams.contentFade = IFrameContentStartFade;
    seams.contentSetOpacity = IFrameContentSetOpacity;
    seams.contentGetOpacity = IFrameContentGetOpacity;
    seams.contentAdvance = IFrameContentTick;
}
