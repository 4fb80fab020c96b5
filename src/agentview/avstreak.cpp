/*
 * Draws a fading ribbon behind a moving model by laying textured quads between successive
 * positions of two points on it. AvStreakCreate builds a streak with its own geometry and render
 * model and links it into one list, which AvStreakUpdateAll walks. For each streak, Update fades
 * the existing quads, notes the slots that became transparent, then lets Grow lay the segments now
 * due, reusing those slots before enlarging the vertex buffer. The free-slot array is shared
 * scratch, valid only within one streak's update. A streak that finishes or fails is unlinked and
 * destroyed.
 */
#include "agentview/avstreak.h"

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/util/file.h"
#include "gr/dynset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "agentview/avseq.h"
#include "const/constchar.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

struct StreakClass {
    uint32_t segmentLimit;
    // Seconds in which the starting alpha falls to 0; class 1 loses 32 in 0.1 s, a rate of 320 per
    // second.
    float fadeTime;
    uint32_t texture; // file id; 0 = solid colour
    int8_t hue;
    int8_t saturation;
    int8_t value;
    uint8_t alpha;
};

// Row 0 is refused by AvStreakCreate, which also keeps its zero fadeTime out of the fade rate
// division.
constexpr StreakClass s_classes[STREAK_CLASSES] = {
    {0, 0.0f, 0, 0, 0, 0, 0},
    {128, 0.1f, 0, 0, -100, 100, 32},
    {128, 0.1f, 0, 0, -100, 100, 64},
    {128, 0.3f, 0, 19, 0, -10, 128},
    {128, 0.3f, 0, 6, 50, 10, 128},
    {128, 0.2f, 9192, 35, 10, 30, 192},
    {128, 0.2f, 9192, 0, 0, 0, 192},
    {128, 0.2f, 85014, 91, 4, -7, 192},
    {128, 0.2f, 85014, 39, 98, 0, 192},
    {128, 1.5f, 9192, -120, -120, -120, 200},
    {128, 0.5f, 0, 46, 20, 125, 100},
    {128, 1.0f, 9192, -2, 120, 120, 128},
};

constexpr uint32_t STREAK_FVF = 0x109;
constexpr uint32_t STREAK_POINTS_KEY = 0x5D820664;
constexpr uint32_t STREAK_SOLID_COLOUR = 0xFFC04040;
constexpr uint32_t STREAK_TEXTURE_FLAGS = 64;
constexpr uint32_t STREAK_TEX_OP = 7;
constexpr uint32_t STREAK_LAYER_FLAGS = 0x42;
constexpr uint32_t STREAK_MATERIAL_FLAGS = 0xC2;
constexpr uint32_t STREAK_RENDER_LAYER = 2;
constexpr uint32_t STREAK_TRANSFORM_KIND = 2;
constexpr float STREAK_DURATION_MAX = 60.0f;
constexpr float STREAK_U_STEP = 0.1f;
constexpr uint32_t STREAK_LOG_SEVERITY = 2;
constexpr float INF = std::numeric_limits<float>::infinity();

struct CStreak {
    float m_age = 0.0f;
    const StreakClass* m_class = nullptr;
    uint8_t m_alpha = 0;
    float m_createRate = 0.0f;
    HGrDynaset m_geometry = nullptr;
    float m_fadeRate = 0.0f;
    HGrModel m_model = nullptr;
    // Edges read at the last two growth steps. Grow curves new segments through them, and the
    // newer one also starts a segment when m_lastSegment is -1.
    Coord3f m_prevEdge[2]{};
    Coord3f m_olderEdge[2]{};
    // A slot index, not a segment number; -1 before the first segment and once that slot has faded
    // out.
    int32_t m_lastSegment = -1;
    Coord3f m_min{INF, INF, INF};
    Coord3f m_max{-INF, -INF, -INF};
    // Segments laid over the whole life, which sets both what is still due and the texture u.
    uint32_t m_laid = 0;
    uint32_t m_slots = 0;
    HModel m_source = nullptr;
    CLink m_link;
};

CList<CStreak> s_streaks(LINK_OFFSET(CStreak, m_link));
CArray<uint32_t> s_freeSlots;

void Destroy(CStreak* streak) {
    HandleCloseSafe(streak->m_source);
    HandleCloseSafe(streak->m_geometry);
    HandleCloseSafe(streak->m_model);
    delete streak;
}

void SetAlpha(AvStreakVertex* vertex, uint32_t alpha) {
    vertex->colour = (vertex->colour & 0x00FFFFFF) | (alpha << 24);
}

uint32_t Alpha(const AvStreakVertex& vertex) {
    return vertex.colour >> 24;
}

void Enlarge(CStreak* streak, const Coord3f& p) {
    streak->m_min = {std::fmin(streak->m_min.x, p.x), std::fmin(streak->m_min.y, p.y),
                     std::fmin(streak->m_min.z, p.z)};
    streak->m_max = {std::fmax(streak->m_max.x, p.x), std::fmax(streak->m_max.y, p.y),
                     std::fmax(streak->m_max.z, p.z)};
}

// An infinite coordinate would stay in the bounds for the rest of the streak's life, because
// Enlarge only widens them.
bool PointFinite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The streak points; false when the model lacks them or they left the world.
bool ReadPoints(HModel model, Coord3f points[2]) {
    return AvGetActionPoints(model, STREAK_POINTS_KEY, 2, points) && PointFinite(points[0]) &&
           PointFinite(points[1]);
}

// On failure the handles made so far stay in the streak, and AvStreakCreate passes it to Destroy,
// which closes them.
bool MakeRenderer(CStreak* streak) {
    const StreakClass& c = *streak->m_class;
    streak->m_geometry = GrDynasetCreate(STREAK_FVF, 0);
    if (!streak->m_geometry)
        return false;
    HGrTexture texture;
    if (c.texture) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(c.texture, path);
        texture = GrTextureCreateFromFile(path, STREAK_TEXTURE_FLAGS);
    } else {
        texture = GrTextureCreateSolidColorEx(&STREAK_SOLID_COLOUR, STREAK_TEXTURE_FLAGS);
    }
    if (!texture)
        return false;
    float scales[3];
    ConstDecodeRotationScale(c.hue, c.saturation, c.value, scales);
    GrTextureAdjustColor(texture, 0.0f, 1.0f, scales[0], scales[1], scales[2]);
    HGrMaterial material = GrMaterialCreate(1, &texture, &STREAK_TEX_OP, &STREAK_LAYER_FLAGS,
                                            nullptr, nullptr, STREAK_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    if (!material)
        return false;
    HANDLE geometry = streak->m_geometry;
    streak->m_model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(material);
    if (!streak->m_model)
        return false;
    GrTransformIdentity(STREAK_TRANSFORM_KIND);
    GrModelSetWorldTransform(streak->m_model, 0);
    GrModelSetLayer(streak->m_model, STREAK_RENDER_LAYER);
    return true;
}

uint32_t RoundAlpha(float alpha) {
    return alpha <= 0.0f ? 0 : alpha >= 255.0f ? 255 : uint32_t(std::lround(alpha));
}

// Lays the segments due this frame; false when the model lost its streak points (the streak
// ends). vertices is the locked geometry or null.
bool Grow(CStreak* streak, uint32_t due, AvStreakVertex** vertices) {
    Coord3f points[2];
    if (!ReadPoints(streak->m_source, points))
        return false;
    if (streak->m_laid == 0) {
        Enlarge(streak, points[0]);
        Enlarge(streak, points[1]);
    }
    // At least 1, because Update calls only when fewer than due are laid, so the division below is
    // defined. With 3 laid and 6 due the segments end at f = 1/3, 2/3 and 1.
    const uint32_t steps = due - streak->m_laid;
    const float step = 1.0f / float(steps);
    for (uint32_t i = 1; i <= steps; ++i) {
        const bool last = i == steps;
        const float f = last ? 1.0f : step * float(i);
        uint32_t slot;
        // The free list holds slots that the fade has just found transparent. m_lastSegment cannot
        // be among them, so the edge read below is not overwritten first.
        if (s_freeSlots.Count()) {
            slot = *s_freeSlots.Top();
            s_freeSlots.Truncate(s_freeSlots.Count() - 1);
        } else {
            slot = streak->m_slots++;
            // The buffer is unlocked before being locked again at the larger size. The new pointer
            // goes back through vertices, because Update unlocks only when it is non-null.
            if (*vertices)
                GrDynasetUnlockVertices(streak->m_geometry, streak->m_min, streak->m_max);
            *vertices = static_cast<AvStreakVertex*>(
                GrDynasetLockVertices(streak->m_geometry, streak->m_slots * STREAK_SLOT_VERTICES));
            if (!*vertices) {
                streak->m_slots--;
                return false;
            }
        }
        // Side 0 is A, side 1 is B.
        Coord3f prev[2];
        uint32_t prevAlpha[2];
        if (streak->m_lastSegment >= 0) {
            // Vertices 4 and 5 are the new edge of the last segment, sides A and B. Starting from
            // them joins the segments without a gap and carries over the alpha they have faded to.
            const AvStreakVertex* old =
                *vertices + uint32_t(streak->m_lastSegment) * STREAK_SLOT_VERTICES;
            prev[0] = old[4].position;
            prevAlpha[0] = Alpha(old[4]);
            prev[1] = old[5].position;
            prevAlpha[1] = Alpha(old[5]);
        } else {
            prev[0] = streak->m_prevEdge[0];
            prev[1] = streak->m_prevEdge[1];
            prevAlpha[0] = prevAlpha[1] = streak->m_alpha;
        }
        Coord3f next[2];
        uint32_t nextAlpha[2];
        for (unsigned side = 0; side < 2; ++side) {
            if (last) {
                next[side] = points[side];
                nextAlpha[side] = streak->m_alpha;
            } else {
                MathVec3Blend3(&next[side], streak->m_olderEdge[side], streak->m_prevEdge[side],
                               points[side], f);
                // prevAlpha comes from the segment just before, so the blend works on the
                // remaining difference. For a class alpha of 32, an old edge at 16 and three
                // steps, the edges get 21, 28 and then 32.
                nextAlpha[side] = RoundAlpha(
                    f * (float(streak->m_alpha) - float(prevAlpha[side])) + float(prevAlpha[side]));
            }
        }
        AvStreakWriteSegment(*vertices + slot * STREAK_SLOT_VERTICES, prev, prevAlpha, next,
                             nextAlpha, streak->m_laid);
        Enlarge(streak, next[0]);
        Enlarge(streak, next[1]);
        streak->m_laid++;
        streak->m_lastSegment = int32_t(slot);
    }
    for (unsigned side = 0; side < 2; ++side) {
        streak->m_olderEdge[side] = streak->m_prevEdge[side];
        streak->m_prevEdge[side] = points[side];
    }
    return true;
}

// One frame of the streak; true when it is finished.
bool Update(CStreak* streak, float dt) {
    bool done = true;
    // The dead slots of the streak updated before belong to another buffer and must not be reused
    // here.
    s_freeSlots.Clear();
    AvStreakVertex* vertices = nullptr;
    if (streak->m_slots) {
        vertices = static_cast<AvStreakVertex*>(
            GrDynasetLockVertices(streak->m_geometry, streak->m_slots * STREAK_SLOT_VERTICES));
        if (!vertices)
            return true;
        // Fading comes before growth so that segments laid this frame are not dimmed in the same
        // frame, and so that slots dying now can be reused at once.
        if (AvStreakFadeSlots(vertices, streak->m_slots, AvStreakFadeStep(dt, streak->m_fadeRate),
                              &s_freeSlots, &streak->m_lastSegment))
            done = false;
    }
    // With nothing laid yet there is nothing alive either, and the streak would end before its
    // first segment.
    if (streak->m_laid == 0)
        done = false;
    streak->m_age += dt;
    // Whole segments only: class 1 over 1 s has 128 a second, so frames of 0.025 s bring 3.2 and
    // then 6.4, giving 3 and then 3 more.
    const float due = std::floor(
        std::fmin(streak->m_age * streak->m_createRate, float(streak->m_class->segmentLimit)));
    if (float(streak->m_laid) < due) {
        if (Grow(streak, uint32_t(due), &vertices))
            done = false;
        else
            done = true;
    }
    if (vertices)
        GrDynasetUnlockVertices(streak->m_geometry, streak->m_min, streak->m_max);
    return done;
}

} // namespace

void AvStreakWriteSegment(AvStreakVertex* v, const Coord3f prev[2], const uint32_t prevAlpha[2],
                          const Coord3f next[2], const uint32_t nextAlpha[2], uint32_t laid) {
    const float u0 = STREAK_U_STEP * float(laid);
    const float u1 = u0 + STREAK_U_STEP;
    // Two triangles over one quad: vertices 3 and 4 repeat 0 and 2, which AvStreakFadeSlots relies
    // on. The colours here only carry alpha, and the copy below leaves each vertex's other colour
    // bits alone.
    const AvStreakVertex quad[STREAK_SLOT_VERTICES] = {
        {prev[1], prevAlpha[1] << 24, u0, 0.0f}, {prev[0], prevAlpha[0] << 24, u0, 1.0f},
        {next[0], nextAlpha[0] << 24, u1, 1.0f}, {prev[1], prevAlpha[1] << 24, u0, 0.0f},
        {next[0], nextAlpha[0] << 24, u1, 1.0f}, {next[1], nextAlpha[1] << 24, u1, 0.0f},
    };
    for (unsigned k = 0; k < STREAK_SLOT_VERTICES; ++k) {
        v[k].position = quad[k].position;
        SetAlpha(&v[k], Alpha(quad[k]));
        v[k].u = quad[k].u;
        v[k].v = quad[k].v;
    }
}

uint32_t AvStreakFadeStep(float dt, float fadeRate) {
    float fade = dt * fadeRate;
    // Written so that NaN fails the test too and gives 0.
    if (!(fade > 0.0f))
        return 0;
    return RoundAlpha(fade);
}

bool AvStreakFadeSlots(AvStreakVertex* vertices, unsigned slots, uint32_t fade,
                       CArray<uint32_t>* deadSlots, int32_t* lastSegment) {
    bool live = false;
    for (unsigned slot = 0; slot < slots; ++slot) {
        AvStreakVertex* v = vertices + slot * STREAK_SLOT_VERTICES;
        // Only the four distinct corners are faded; the two repeats are copied, so both triangles
        // stay equal along the shared diagonal.
        for (unsigned k : {0u, 1u, 2u, 5u}) {
            uint32_t alpha = Alpha(v[k]);
            SetAlpha(&v[k], alpha > fade ? alpha - fade : 0);
        }
        SetAlpha(&v[3], Alpha(v[0]));
        SetAlpha(&v[4], Alpha(v[2]));
        // The new edge decides, being normally the brighter one. A slot with alphas 10 and 40 and
        // a fade of 20 becomes 0 and 20 and lives.
        if (Alpha(v[2]) == 0 && Alpha(v[5]) == 0) {
            deadSlots->Add(slot);
            if (*lastSegment == int32_t(slot))
                *lastSegment = -1;
        } else {
            live = true;
        }
    }
    return live;
}

bool AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags) {
    (void)flags; // every caller leaves the streak to the list
    // The negated comparison also refuses NaN.
    if (streakClass == 0 || streakClass >= STREAK_CLASSES || !(duration < STREAK_DURATION_MAX)) {
        AvLogF(STREAK_LOG_SEVERITY, u"Streak class %u, duration %g refused", streakClass,
               double(duration));
        return false;
    }
    Coord3f points[2];
    if (!model || !(duration > 0.0f) || !ReadPoints(model, points))
        return false;
    CStreak* streak = new (std::nothrow) CStreak;
    if (!streak)
        return false;
    streak->m_class = &s_classes[streakClass];
    streak->m_alpha = streak->m_class->alpha;
    streak->m_createRate = float(streak->m_class->segmentLimit) / duration;
    streak->m_fadeRate = float(streak->m_alpha) / streak->m_class->fadeTime;
    streak->m_source = HandleDuplicate(model);
    for (unsigned side = 0; side < 2; ++side)
        streak->m_olderEdge[side] = streak->m_prevEdge[side] = points[side];
    if (!streak->m_source || !MakeRenderer(streak)) {
        Destroy(streak);
        return false;
    }
    s_streaks.LinkTail(streak);
    return true;
}

bool AvStreakUpdateAll(float dt, CArray<HGrModel>* renderList) {
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    const unsigned first = renderList->Count();
    CStreak* next;
    for (CStreak* streak = s_streaks.Head(); streak; streak = next) {
        // Fetched first, because the streak may be deleted below.
        next = s_streaks.Next(streak);
        if (Update(streak, dt)) {
            s_streaks.Unlink(streak);
            Destroy(streak);
        } else {
            renderList->Add(streak->m_model);
        }
    }
    const unsigned added = renderList->Count() - first;
    if (added)
        GrModelSetTransformRefs(added, renderList->Ptr() + first);
    return added != 0;
}

void AvStreakShutdown() {
    while (CStreak* streak = s_streaks.Head()) {
        s_streaks.Unlink(streak);
        Destroy(streak);
    }
    s_freeSlots.Reallocate(0, 0);
}

unsigned AvStreakCount() {
    return ListCountNodes(s_streaks);
}

unsigned AvStreakSlotCount() {
    // Counts the slots held, dead ones included, so it shows how well reuse keeps the buffers
    // small.
    unsigned count = 0;
    for (CStreak* s = s_streaks.Head(); s; s = s_streaks.Next(s))
        count += s->m_slots;
    return count;
}
