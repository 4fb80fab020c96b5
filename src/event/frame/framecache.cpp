/*
 * Flattens the tree of visible frames into a list sorted by draw group, turns that list into
 * viewport, render-message and batched draw commands, and replays the commands at each render. All
 * state sits in s_cache and is built on demand: an empty draw list or command list means stale, so
 * invalidating is mostly clearing. The command getter asks for the draw list first, and a rebuilt
 * draw list drops the commands made from the old one. Commands hold references on their models but
 * know their frames just by id.
 */
#include "event/frame/framecache.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <algorithm>
#include <new>

namespace {

struct CachedViewport {
    uint32_t epoch;
    bool known;  // worked out under `epoch`
    bool usable; // the frame exists and its rect is valid
    Rect2f rect; // normalised
};

struct CacheState {
    // Frames initialised and not yet freed; when it reaches zero, the model references and the
    // arrays are given up.
    unsigned count = 0;
    CArray<Frame*> drawList{64};
    // A draw command's index and count select a run of models; for the other kinds index is a slot
    // of frameRefs and count is 0.
    CArray<FrameCacheCommand> commands{64};
    CArray<FrameModel*> models{64};
    CArray<uint32_t> frameRefs{64}; // frame ids: a frame may die while the list replays
    CArray<CArray<FrameModel*>> batches{16};
    uint32_t generation = 0; // bumped whenever the commands are dropped
    // The viewport commands' rects as the last replay worked them out, by command, and the
    // rect epoch they hold for: a replay under the same epoch reads them instead.
    CArray<CachedViewport> viewports{64};
};
CacheState s_cache;

uint32_t Group(const Frame* frame) {
    return uint32_t(frame->cacheWord);
}

// Numbers the visible subtree depth first and raises *max to the highest group used. Children
// start one above their parent, and a new layer starts above all that the earlier siblings'
// subtrees used. With the parent at 0, siblings A and B in one layer get 1, A's child gets 2, and
// C in the next layer gets 3. A hidden frame ends the walk for its children too.
void Visit(Frame* frame, uint32_t group, uint32_t* max) {
    if (frame->state & FRAME_STATE_INVISIBLE_MASK)
        return;
    // Set even when the hidden UI keeps the frame out of the list, because its children are still
    // visited and numbered from it.
    frame->cacheWord = group;
    if (FrameIsUiShown() || !frame->TestState(FRAME_STATE_HIDE_WITH_UI))
        s_cache.drawList.Add(frame);
    uint32_t highest = group;
    uint32_t childGroup = group + 1;
    Frame* prev = nullptr;
    for (Frame* child = FrameRelationGetFrame(frame, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child = FrameRelationGetFrame(frame, FRAME_REL_NEXT_DEPTH, child)) {
        if (prev && child->relation.m_layer != prev->relation.m_layer)
            childGroup = highest + 1;
        // Set before top-level children are skipped, so a skipped child still counts in the layer
        // comparison.
        prev = child;
        if (child->styles & FRAME_STYLE_TOP_LEVEL_MASK)
            continue;
        Visit(child, childGroup, &highest);
    }
    *max = std::max(*max, highest);
}

void BuildDrawList() {
    s_cache.drawList.Clear();
    Frame* root = IFrameRoot();
    if (!root)
        return;
    CArray<Frame*> popups(16), overlays(16);
    FrameCollectPopups(&popups);
    FrameCollectOverlays(&overlays);
    uint32_t max = 0;
    Visit(root, 0, &max);
    // Each visible popup, and after them each overlay, starts above the highest group so far and
    // so draws over everything visited before it.
    for (Frame* popup : popups) {
        if (IFrameIsVisible(popup))
            Visit(popup, max + 1, &max);
    }
    std::stable_sort(overlays.begin(), overlays.end(), [](const Frame* a, const Frame* b) {
        return a->relation.m_layer < b->relation.m_layer;
    });
    for (Frame* overlay : overlays) {
        if (IFrameIsVisible(overlay))
            Visit(overlay, max + 1, &max);
    }
    // The walk added A(1), A's child(2), B(1); BuildCommands flushes at each group change, so
    // equal groups must be adjacent: A, B, child. A stable sort keeps the walk's order inside a
    // group.
    std::stable_sort(s_cache.drawList.begin(), s_cache.drawList.end(),
                     [](Frame* a, Frame* b) { return Group(a) < Group(b); });
}

uint32_t FrameRef(Frame* frame) {
    return s_cache.frameRefs.Add(frame->msg.m_id);
}

// Turns each filled batch into one draw command. The index is read before the models are appended:
// with 5 models stored, batches of 2 and 3 give runs {5, 2} and {7, 3}. Each appended entry takes
// a reference, which IFrameCacheDropCommands releases.
void Flush() {
    for (CArray<FrameModel*>& batch : s_cache.batches) {
        if (!batch.Count())
            continue;
        s_cache.commands.Add(
            FrameCacheCommand{FRAME_CACHE_DRAW, s_cache.models.Count(), batch.Count()});
        for (FrameModel* model : batch) {
            FrameRendererGet().modelAddRef(model);
            s_cache.models.Add(model);
        }
        batch.Clear();
    }
}

CArray<FrameModel*>& Batch(unsigned index) {
    while (s_cache.batches.Count() <= index)
        new (s_cache.batches.New()) CArray<FrameModel*>(64);
    return s_cache.batches[index];
}

// Clips to the screen and asks for a positive area, so a rect that just touches an edge is off: on
// a 1024-unit screen, x 1024..1124 clips to 1024..1024.
bool OnScreen(const Rect2f& r) {
    const Coord2f s = FrameGetScreenSize();
    const float x0 = MathMax(r.x0, 0), y0 = MathMax(r.y0, 0);
    const float x1 = MathMin(r.x1, s.x), y1 = MathMin(r.y1, s.y);
    return x1 > x0 && y1 > y0;
}

void BuildCommands() {
    struct Pass {
        unsigned first, last;
        bool client;
    };
    // Content layers 0-3 and 9 are drawn in the frame viewport, 4-8 between them in the client
    // viewport.
    static const Pass PASSES[3] = {{0, 3, false}, {4, 8, true}, {9, 9, false}};
    Rect2f last{0, 0, 0, 0};
    bool visible = false;
    bool any = false;
    uint32_t prevGroup = 0;
    CArray<FrameModel*> layer(16);
    for (Frame* frame : s_cache.drawList) {
        if (any && Group(frame) != prevGroup)
            Flush();
        any = true;
        prevGroup = Group(frame);
        // Restarts for each frame, so the nth filled layer of every frame in a group shares a
        // batch while the viewport stays the same. Two siblings filling layers 0 and 2 need two
        // draw calls, not four.
        unsigned buffer = 0;
        bool renderDue = frame->styles & FRAME_STYLE_CLIP_CHILDREN;
        bool moreLayers = true;
        for (unsigned p = 0; p < 3; ++p) {
            const Pass& pass = PASSES[p];
            // With no layers left, just the client pass still matters, and only while the render
            // message is waiting to be placed.
            if (!moreLayers && !(renderDue && pass.client))
                continue;
            const Rect2f rect =
                pass.client ? IFrameClientViewport(frame) : IFrameFrameViewport(frame);
            if (!FrameRectEqual(rect, last)) {
                last = rect;
                visible = OnScreen(rect);
                if (visible) {
                    // Pending models were batched for the earlier viewport, so their draw commands
                    // must come before the new one.
                    Flush();
                    s_cache.commands.Add(FrameCacheCommand{pass.client ? FRAME_CACHE_CLIENT_VIEWPORT
                                                                       : FRAME_CACHE_FRAME_VIEWPORT,
                                                           FrameRef(frame), 0});
                }
            }
            // The layers are not collected here, so moreLayers stays true and the next pass still
            // tests its own rect.
            if (!visible)
                continue;
            if (pass.client && renderDue) {
                s_cache.commands.Add(FrameCacheCommand{FRAME_CACHE_RENDER_MSG, FrameRef(frame), 0});
                renderDue = false;
            }
            for (unsigned l = pass.first; moreLayers && l <= pass.last; ++l) {
                layer.Clear();
                // False with nothing collected ends the search through higher layers; an empty
                // layer with a true result is merely passed over.
                if (!IFrameContentCollect(frame, l, &layer) && !layer.Count()) {
                    moreLayers = false;
                    break;
                }
                if (!layer.Count())
                    continue;
                CArray<FrameModel*>& batch = Batch(buffer++);
                for (FrameModel* model : layer)
                    batch.Add(model);
            }
        }
    }
    if (visible)
        Flush();
    // Models left in buffers of an invisible last pass are not drawn.
    for (CArray<FrameModel*>& batch : s_cache.batches)
        batch.Clear();
}

// Scales to fractions of the screen and clips to 0..1. A rect wholly off the screen comes out
// inverted: x 2000..2100 of 1024 gives x0 1.95 and x1 1, which the replay recognises and logs.
Rect2f Normalized(const Rect2f& r) {
    const Coord2f s = FrameGetScreenSize();
    return Rect2f{MathMax(r.x0 / s.x, 0), MathMax(r.y0 / s.y, 0), MathMin(r.x1 / s.x, 1),
                  MathMin(r.y1 / s.y, 1)};
}

void FreeArrays() {
    for (CArray<FrameModel*>& batch : s_cache.batches)
        batch.~CArray();
    s_cache.batches.Clear();
    s_cache.batches.Reallocate(0, 0);
    s_cache.drawList.Reallocate(0, 0);
    s_cache.commands.Reallocate(0, 0);
    s_cache.models.Reallocate(0, 0);
    s_cache.frameRefs.Reallocate(0, 0);
    s_cache.viewports.Reallocate(0, 0);
}

// A viewport command's rect under the current rect epoch: worked out again only when a rect,
// a frame, the scale or the screen changed since the last replay.
const CachedViewport& ViewportOf(unsigned i, const FrameCacheCommand& cmd) {
    const uint32_t epoch = IFrameRectEpoch();
    // Slots follow command positions, so draw and message commands ahead of this one get unknown
    // entries that are not worked out.
    while (s_cache.viewports.Count() <= i)
        s_cache.viewports.Add(CachedViewport{0, false, false, Rect2f{0, 0, 0, 0}});
    CachedViewport& v = s_cache.viewports[i];
    // A fresh slot also carries epoch 0, so the epoch alone could not tell it from a rect worked
    // out under epoch 0.
    if (v.known && v.epoch == epoch)
        return v;
    // Stored before the lookup, so a frame that is gone is also remembered as unusable for this
    // epoch.
    v = CachedViewport{epoch, true, false, Rect2f{0, 0, 0, 0}};
    ASSERTMSG(cmd.index < s_cache.frameRefs.Count(), "frame");
    const Frame* frame = FrameFromIdOrNull(s_cache.frameRefs[cmd.index]);
    if (!frame)
        return v;
    const bool client = cmd.kind == FRAME_CACHE_CLIENT_VIEWPORT;
    v.rect = Normalized(client ? IFrameClientViewport(frame) : IFrameFrameViewport(frame));
    v.usable = true;
    return v;
}

} // namespace

void IFrameCacheInit(Frame* frame) {
    frame->cacheWord = 0;
    ++s_cache.count;
    s_cache.drawList.Clear();
}

void IFrameCacheFree(Frame*) {
    ASSERTMSG(s_cache.count, "s_cacheCount");
    // The list holds raw pointers, possibly one to this frame, so it must not outlive the call.
    s_cache.drawList.Clear();
    if (!--s_cache.count) {
        IFrameCacheDropCommands();
        FreeArrays();
    }
}

// Empties the arrays together because commands index into models and frameRefs, and viewports goes
// by command position. The draw list stays, so a content change costs only BuildCommands.
void IFrameCacheDropCommands() {
    ++s_cache.generation;
    for (FrameModel* model : s_cache.models)
        FrameRendererGet().modelRelease(model);
    s_cache.models.Clear();
    s_cache.commands.Clear();
    s_cache.frameRefs.Clear();
    s_cache.viewports.Clear();
}

// The commands are left for the next IFrameCacheGetDrawList to drop; until then their generation
// is unchanged and a replay under way carries on.
void IFrameCacheDropDrawList() {
    s_cache.drawList.Clear();
    FrameMouseSetHoverDirty();
}

void IFrameCacheOnState(Frame*, uint32_t state, uint32_t changed) {
    if (FrameVisibilityChanged(state, changed))
        s_cache.drawList.Clear();
}

Frame* const* IFrameCacheGetDrawList(unsigned* count) {
    ASSERTMSG(count, "count");
    if (!s_cache.drawList.Count()) {
        BuildDrawList();
        IFrameCacheDropCommands();
    }
    *count = s_cache.drawList.Count();
    return s_cache.drawList.Ptr();
}

uint32_t IFrameCacheGetGroup(Frame* frame) {
    unsigned count;
    // Groups are assigned while the draw list is built. A frame the walk did not reach keeps its
    // earlier value.
    IFrameCacheGetDrawList(&count);
    return Group(frame);
}

const FrameCacheCommand* IFrameCacheGetCommands(unsigned* count) {
    unsigned frames;
    // Must come first: rebuilding the draw list empties the commands tested next.
    IFrameCacheGetDrawList(&frames);
    if (!s_cache.commands.Count())
        BuildCommands();
    *count = s_cache.commands.Count();
    return s_cache.commands.Ptr();
}

void IFrameCacheRender(float renderElapsed) {
    unsigned count;
    IFrameCacheGetCommands(&count);
    HANDLE device = EventGrGetDevice();
    Rect2f viewport{0, 0, 1, 1};
    // Read after the getter, which may itself raise the generation.
    const uint32_t generation = s_cache.generation;
    // Render messages may change content or destroy frames: a replay stops at the first change
    // of the command list, and frames are looked up by id.
    for (unsigned i = 0; i < s_cache.commands.Count() && generation == s_cache.generation; ++i) {
        const FrameCacheCommand cmd = s_cache.commands[i];
        if (cmd.kind == FRAME_CACHE_DRAW) {
            ASSERTMSG(cmd.count && cmd.index + cmd.count <= s_cache.models.Count(), "models");
            FrameRendererGet().grRenderModels(device, &s_cache.models[cmd.index], cmd.count, 1);
            continue;
        }
        if (cmd.kind == FRAME_CACHE_RENDER_MSG) {
            ASSERTMSG(cmd.index < s_cache.frameRefs.Count(), "frame");
            Frame* frame = FrameFromIdOrNull(s_cache.frameRefs[cmd.index]);
            if (frame && !frame->TestState(FRAME_STATE_NO_RENDER_MSG)) {
                FrameMsgRender msg{renderElapsed, viewport};
                IFrameSend(frame, FRAME_MSG_RENDER, &msg, nullptr);
            }
            continue;
        }
        const CachedViewport& v = ViewportOf(i, cmd);
        if (!v.usable)
            continue;
        const bool client = cmd.kind == FRAME_CACHE_CLIENT_VIEWPORT;
        const Rect2f r = v.rect;
        if (r.x1 < r.x0 || r.y1 < r.y0) {
            LogMsg(LOG_INFO,
                   client
                       ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                       : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                   double(r.x0), double(r.y0), double(r.x1), double(r.y1));
            continue;
        }
        viewport = r;
        FrameRendererGet().grSetViewport(device, r);
    }
    FrameRendererGet().grSetViewport(device, Rect2f{0, 0, 1, 1});
}

void FrameCacheInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.cacheInit = IFrameCacheInit;
    seams.parts[FRAME_PART_CACHE].onState = IFrameCacheOnState;
    seams.parts[FRAME_PART_CACHE].teardown = IFrameCacheFree;
    seams.cacheDropCommands = IFrameCacheDropCommands;
    seams.markRenderListDirty = IFrameCacheDropDrawList;
    seams.drawTree = IFrameCacheRender;
    seams.collectDrawOrder = [](CArray<Frame*>* frames) {
        unsigned count;
        Frame* const* list = IFrameCacheGetDrawList(&count);
        for (unsigned i = 0; i < count; ++i)
            frames->Add(list[i]);
    };
}
