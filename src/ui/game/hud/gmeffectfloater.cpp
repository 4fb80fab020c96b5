/*
 * Plays back key-framed opacity, position and scale for a control and tells the parent when the
 * longest track ends. The creator's keys carry durations; SetKeys turns them into running start
 * times once, and Eval then searches those for the requested time. FRAME_MSG_UPDATE advances one
 * clock shared by the three tracks, and GmEffectFloaterGetState samples them at that clock,
 * reaching the control through FRAME_MSG_EX. The update registration made in OnCreate is dropped
 * either when playback ends or in OnDestroy, and done tells which.
 */
#include "ui/game/hud/gmeffectfloater.h"

#include "event/frame/frameapi.h"
#include "ui/game/screen/gmctlbase.h"

#include <cmath>

namespace gmeffectfloater {

constexpr float DEFAULT_OPACITY = 1.0f;
constexpr float DEFAULT_SCALE = 1.0f;
constexpr float DEFAULT_POSITION = 0.0f;

struct Floater final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    HANDLE model = nullptr;
    float rect[4] = {};
    float width = 0, height = 0;
    GmFloaterTrack opacity, position, scale;
    float time = 0, length = 0;
    // Set when the clock reaches length; the update registration is gone from then on, so
    // OnDestroy must not drop it again.
    bool done = false;
};

// Keys with durations turn into keys with running start times; the first starts at 0 and
// holds its value.
template <class K, class F>
void SetKeys(GmFloaterTrack* track, const K* source, uint32_t count, F&& values) {
    track->keys.Clear();
    track->total = 0;
    // A null source leaves the track empty whatever count says, and Eval then answers with its
    // fallback.
    if (!source)
        return;
    float start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GmFloaterTrack::Key* key = track->keys.New();
        // Negative, infinite and NaN durations count as zero, which keeps the start times
        // ascending as the binary search in Eval requires.
        const float duration = std::isfinite(source[i].duration) && source[i].duration > 0
                                   ? source[i].duration
                                   : 0.0f; // a key never runs backwards
        // Durations 5, 1, 1 give starts 0, 1, 2: the first key's own duration is ignored.
        start = i ? start + duration : 0.0f;
        key->start = start;
        key->interpolation = i ? source[i].interpolation : GM_FLOATER_INTERP_HOLD;
        values(source[i], key->value);
    }
    track->total = start;
}

float Shape(uint32_t interpolation, float f) {
    switch (interpolation) {
    case GM_FLOATER_INTERP_LINEAR:
        return f;
    case GM_FLOATER_INTERP_CUBE:
        return f * f * f;
    case GM_FLOATER_INTERP_CUBE_ROOT:
        return std::cbrt(f);
    default:
        return 0.0f; // the previous value holds
    }
}

} // namespace gmeffectfloater

using namespace gmeffectfloater;

void GmFloaterTrack::Set(const GmFloaterKey1* source, uint32_t count) {
    SetKeys(this, source, count, [](const GmFloaterKey1& k, float* out) {
        out[0] = k.value;
        out[1] = 0;
    });
}

void GmFloaterTrack::Set(const GmFloaterKey2* source, uint32_t count) {
    SetKeys(this, source, count, [](const GmFloaterKey2& k, float* out) {
        out[0] = k.x;
        out[1] = k.y;
    });
}

void GmFloaterTrack::Eval(float t, float fallback, float out[2]) const {
    const uint32_t count = keys.Count();
    if (!count) {
        out[0] = out[1] = fallback;
        return;
    }
    // The last key that has started.
    uint32_t lo = 0, hi = count;
    // With equal starts the later key wins, so a key of zero duration takes effect at once. For
    // starts 0, 1, 2 and t = 1.5, lo moves to 1, hi drops to 2 and the search ends on key 1.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keys[mid].start <= t)
            lo = mid;
        else
            hi = mid;
    }
    const Key& a = keys[lo];
    // After the last key its value stays, and before time 0 the first key's value applies.
    if (lo + 1 >= count || t < a.start) {
        out[0] = a.value[0];
        out[1] = a.value[1];
        return;
    }
    const Key& b = keys[lo + 1];
    const float span = b.start - a.start;
    const float f = span > 0 ? (t - a.start) / span : 1.0f;
    // The curve belongs to the key being approached, b. Going from 1 to 0 by cube at f = 0.5 gives
    // 1 - 0.125 = 0.875.
    const float s = Shape(b.interpolation, f);
    for (int i = 0; i < 2; ++i)
        out[i] = a.value[i] + (b.value[i] - a.value[i]) * s;
}

bool GmEffectFloaterGetState(uint32_t frameId, GmEffectFloaterState* state) {
    if (!FrameHasClass(frameId, GmEffectFloaterProc))
        return false;
    Floater* f = nullptr;
    FrameSendMsg(frameId, FRAME_MSG_EX, &f, nullptr);
    if (!f)
        return false;
    float opacity[2], position[2], scale[2];
    f->opacity.Eval(f->time, DEFAULT_OPACITY, opacity);
    f->position.Eval(f->time, DEFAULT_POSITION, position);
    f->scale.Eval(f->time, DEFAULT_SCALE, scale);
    *state = {f->time, f->length, opacity[0], position[0], position[1], scale[0], f->done};
    return true;
}

void Floater::OnCreate(void* const* record) {
    Floater* f = this;
    const auto* c = record ? static_cast<const GmEffectFloaterCreate*>(record[0]) : nullptr;
    if (c) {
        f->model = c->model ? HandleDuplicate(c->model) : nullptr;
        f->rect[0] = c->x0, f->rect[1] = c->y0, f->rect[2] = c->x1, f->rect[3] = c->y1;
        f->width = c->width, f->height = c->height;
        f->opacity.Set(c->opacityKeys, c->opacityKeyCount);
        f->position.Set(c->positionKeys, c->positionKeyCount);
        f->scale.Set(c->scaleKeys, c->scaleKeyCount);
    }
    // The longest track sets the length; without any keys it is 0 and the first update ends
    // playback.
    f->length = f->opacity.total;
    if (f->position.total > f->length)
        f->length = f->position.total;
    if (f->scale.total > f->length)
        f->length = f->scale.total;
    FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
}

void Floater::OnDestroy() {
    if (!done)
        FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE);
    HandleCloseSafe(model);
}

int GmEffectFloaterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Floater* f = GmCtlFind<Floater>(hdr);
    if (!f)
        return UiCtlProc<Floater>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_EX:
        if (p1)
            *static_cast<Floater**>(p1) = f;
        return 0;
    case FRAME_MSG_UPDATE: {
        const auto* u = static_cast<const FrameMsgUpdate*>(p1);
        if (f->done || !u)
            break;
        // An unusable elapsed time leaves the clock where it stands, but the end check below still
        // runs.
        if (std::isfinite(u->elapsed) && u->elapsed > 0)
            f->time += u->elapsed;
        FrameInvalidateContent(hdr->frameId);
        if (f->time >= f->length) {
            // A step from 0.75 to 1.25 with length 1 stops at 1, so later samples show the final
            // values.
            f->time = f->length;
            // All state changes come before the notice, because f may no longer exist after it;
            // the direct return also keeps UiCtlProc from running on a destroyed frame.
            f->done = true;
            FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
            // The parent may destroy the floater here.
            FrameNotifyParent(hdr->frameId, GM_FLOATER_NOTIFY_DONE, nullptr, nullptr);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return UiCtlProc<Floater>(hdr, p1, p2);
}
