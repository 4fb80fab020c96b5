/*
 * Samples keyed tracks and walks a skeleton's bones in order, multiplying position, rotation,
 * billboard and scale onto the world stack. ModelRigBuild first parses the skeleton and checks key
 * counts, scales and hierarchy depth, which the walk then relies on. ModelEvaluatePose gives each
 * bone a plain sample, a blend of two sequences or a layer, and collects the slot, light, action
 * point and texture matrices. ModelEvaluatePoseIfChanged runs that walk only when an input differs
 * from its memo. The key search clamps, so times outside a track hold its first or last value.
 */
#include "model/mdlpose.h"

#include "base/rtl/log.h"
#include "gr/xform.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <cmath>
#include <cstring>

namespace {

// Pushes a bone walk may make below its start, leaving room for callers' own levels.
constexpr unsigned MAX_BONE_DEPTH = 24;

int32_t TimeAt(const uint8_t* times, unsigned i) {
    return int32_t(MdlLoad32(times + 4 * i));
}

Coord3f Vec3At(const uint8_t* values, unsigned i) {
    const uint8_t* p = values + 12 * i;
    return {MdlLoadF32(p), MdlLoadF32(p + 4), MdlLoadF32(p + 8)};
}

ModelQuat QuatAt(const uint8_t* values, unsigned i) {
    const uint8_t* p = values + 16 * i;
    return {MdlLoadF32(p), MdlLoadF32(p + 4), MdlLoadF32(p + 8), MdlLoadF32(p + 12)};
}

constexpr ModelQuat IDENTITY = {0, 0, 0, 1};

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

// A track of n keys of `width` value bytes: n times then n values.
const uint8_t* TakeTrack(MdlReader* r, unsigned n, unsigned width) {
    const uint8_t* p = r->cur;
    return r->Skip(n, 4 + width) ? p : nullptr;
}

// A track has no keys or at least two.
bool TrackOk(unsigned n) {
    // Sampling reads keys lo and lo + 1, so a lone key would have no partner.
    return n != 1;
}

// Bone scales must be positive and finite: the world stack refuses anything else.
bool ScalesOk(const uint8_t* track, unsigned n) {
    const uint8_t* values = track + 4 * n;
    for (unsigned i = 0; i < 3 * n; ++i) {
        const float v = MdlLoadF32(values + 4 * i);
        // Written as a negated test so that NaN, which fails both comparisons, is refused along
        // with zero, negative and huge values.
        if (!(v > 0 && v < 1e30f))
            return false;
    }
    return true;
}

void Multiply(const float rows[3][4]) {
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
}

// Runs after the bone's own rotation and before its scale: the accumulated rotation is dropped and
// the view's put in its place. The upright matrix wins when both flags are set; with no matrix
// supplied the bone is left without rotation.
void Billboard(uint32_t flags, const ModelPoseInput& in) {
    if (!(flags & (MODEL_BONE_BILLBOARD | MODEL_BONE_BILLBOARD_UPRIGHT)))
        return;
    const float(*m)[4] =
        (flags & MODEL_BONE_BILLBOARD_UPRIGHT) ? in.billboardUpright : in.billboardFull;
    GrTransformRemove(GR_TRANSFORM_WORLD, GR_MATRIX_COMPONENT_ROTATION);
    if (m)
        GrTransformMultiply(GR_TRANSFORM_WORLD, m[0], m[1], m[2]);
}

// Multiplies position, rotation, billboard and scale in that order, so a point of the bone is
// scaled first and moved last. An empty track must not be sampled; it leaves the base position, no
// rotation of its own or unit scale.
void EvaluateSingle(const ModelBone& b, int32_t t, const ModelPoseInput& in) {
    Coord3f pos = b.base;
    if (b.posCount)
        pos = Add(pos, KeyLerpVec3(b.pos, b.posCount, t));
    if (b.rotCount) {
        float rows[3][4];
        QuatToMatrix(KeyLerpQuat(b.rot, b.rotCount, t), pos, rows);
        Multiply(rows);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, pos);
    }
    Billboard(b.flags, in);
    if (b.scaleCount)
        GrTransformScale3(GR_TRANSFORM_WORLD, KeyLerpVec3(b.scale, b.scaleCount, t));
}

// Mixes the tracks of p and q by w, where 0 is all p and 1 all q; base position and billboard
// flags come from p alone. A missing track still weighs in as zero offset, identity or unit scale:
// with only p keyed, an offset of 4 at w = 0.25 adds 3.
void EvaluateBlended(const ModelBone& p, int32_t tp, const ModelBone& q, int32_t tq, float w,
                     const ModelPoseInput& in) {
    Coord3f pos = p.base;
    if (p.posCount)
        pos = Add(pos, Scale(KeyLerpVec3(p.pos, p.posCount, tp), 1 - w));
    if (q.posCount)
        pos = Add(pos, Scale(KeyLerpVec3(q.pos, q.posCount, tq), w));
    if (!p.rotCount && !q.rotCount) {
        GrTransformTranslate(GR_TRANSFORM_WORLD, pos);
    } else {
        const ModelQuat qp = p.rotCount ? KeyLerpQuat(p.rot, p.rotCount, tp) : IDENTITY;
        const ModelQuat qq = q.rotCount ? KeyLerpQuat(q.rot, q.rotCount, tq) : IDENTITY;
        float rows[3][4];
        QuatToMatrix(QuatNlerp(qp, qq, w), pos, rows);
        Multiply(rows);
    }
    Billboard(p.flags, in);
    if (p.scaleCount || q.scaleCount) {
        const Coord3f one = {1, 1, 1};
        const Coord3f sp = p.scaleCount ? KeyLerpVec3(p.scale, p.scaleCount, tp) : one;
        const Coord3f sq = q.scaleCount ? KeyLerpVec3(q.scale, q.scaleCount, tq) : one;
        GrTransformScale3(GR_TRANSFORM_WORLD, Add(Scale(sp, 1 - w), Scale(sq, w)));
    }
}

void TextureAnim(const ModelTexAnim& a, const ModelPoseInput& in, GrMatrix* out) {
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    bool blended = false;
    int32_t t = in.primaryTime;
    if (a.flags & MODEL_TEXANIM_CLOCK) {
        int32_t length = 0;
        // Both tracks share one length, the later of their last keys: ends at 1000 and 1500 give
        // 1500, and past 1000 the shorter track holds its last value.
        if (a.offsetCount)
            length = TimeAt(a.offset, a.offsetCount - 1u);
        if (a.scaleCount && TimeAt(a.scale, a.scaleCount - 1u) > length)
            length = TimeAt(a.scale, a.scaleCount - 1u);
        t = ModelClockTime(length);
    } else {
        blended = in.w != 0;
    }
    Coord3f offset = a.base;
    if (a.offsetCount) {
        if (blended)
            offset = Add(offset,
                         Add(Scale(KeyLerpVec3(a.offset, a.offsetCount, in.primaryTime), 1 - in.w),
                             Scale(KeyLerpVec3(a.offset, a.offsetCount, in.blendTime), in.w)));
        else
            offset = Add(offset, KeyLerpVec3(a.offset, a.offsetCount, t));
    }
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
    if (a.scaleCount) {
        const Coord3f s =
            blended ? Add(Scale(KeyLerpVec3(a.scale, a.scaleCount, in.primaryTime), 1 - in.w),
                          Scale(KeyLerpVec3(a.scale, a.scaleCount, in.blendTime), in.w))
                    : KeyLerpVec3(a.scale, a.scaleCount, t);
        GrTransformScale3(GR_TRANSFORM_TEXTURE, s);
    }
    // Applied to a coordinate before the scale and offset above, this makes the scale work about
    // the texture's centre. With base (0.5, 0.5, 0), scale 2 and no offset keys, 0.5 stays at 0.5
    // while 1 ends at 1.5.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0});
    // Ahead of the centring, coordinates in -1..1 are brought to 0..1 with v flipped: u = -1
    // becomes 0, and v = 1 becomes 0.
    if (a.flags & MODEL_TEXANIM_SIGNED) {
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
        GrTransformScale3(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
    }
    *out = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
}

} // namespace

// Finds the key pair around t by bisection and returns how far t lies between them. For times 0,
// 100, 300 and t = 150, lo is 1 and the result 50 / 200 = 0.25. At the end lo stops at count - 2
// with fraction 1, so callers can always read key lo + 1.
float KeyFindInterval(const uint8_t* times, unsigned count, int32_t t, unsigned* lo) {
    ASSERT(count >= 2);
    if (t <= TimeAt(times, 0)) {
        *lo = 0;
        return 0;
    }
    if (t >= TimeAt(times, count - 1)) {
        *lo = count - 2;
        return 1;
    }
    unsigned l = 0, h = count - 1;
    // Keeps time[l] <= t < time[h], which the two early returns established, until l and h are
    // neighbours.
    while (h - l >= 2) {
        const unsigned mid = l + (h - l) / 2;
        if (t < TimeAt(times, mid))
            h = mid;
        else
            l = mid;
    }
    *lo = l;
    // Widened to 64 bits because two int32 times can lie further apart than int32 holds. Equal
    // times give 0 instead of a division by zero.
    const int64_t span = int64_t(TimeAt(times, l + 1)) - TimeAt(times, l);
    return span > 0 ? float(int64_t(t) - TimeAt(times, l)) / float(span) : 0.0f;
}

unsigned KeyFindFloor(const uint8_t* times, unsigned count, int32_t t) {
    ASSERT(count >= 2);
    // KeyFindInterval reports count - 2 at and past the end, so the last key is answered here. For
    // times 0, 100, 300: t = 299 gives 1, t = 300 gives 2 and t = -5 gives 0.
    if (t >= TimeAt(times, count - 1))
        return count - 1;
    unsigned lo = 0;
    KeyFindInterval(times, count, t, &lo);
    return lo;
}

Coord3f KeyLerpVec3(const uint8_t* track, unsigned count, int32_t t) {
    unsigned lo;
    const float f = KeyFindInterval(track, count, t, &lo);
    const uint8_t* values = track + 4 * count;
    const Coord3f a = Vec3At(values, lo), b = Vec3At(values, lo + 1);
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

ModelQuat KeyLerpQuat(const uint8_t* track, unsigned count, int32_t t) {
    unsigned lo;
    const float f = KeyFindInterval(track, count, t, &lo);
    const uint8_t* values = track + 4 * count;
    return QuatNlerp(QuatAt(values, lo), QuatAt(values, lo + 1), f);
}

// Channels are truncated, not rounded, and keep their byte order, with alpha on top; only alpha
// takes the opacity. Opacity is not clamped, so callers must pass 0 to 1. Alphas 0 and 200 at
// fraction 0.25 and opacity 0.5 give 25.
uint32_t KeyLerpColor(const uint8_t* track, unsigned count, int32_t t, float opacity) {
    unsigned lo;
    const float f = KeyFindInterval(track, count, t, &lo);
    const uint8_t* a = track + 4 * count + 4 * lo;
    const uint8_t* b = a + 4;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(float(a[c]) + f * float(int(b[c]) - int(a[c]))) << (8 * c);
    const float alpha = opacity * (float(a[3]) + f * float(int(b[3]) - int(a[3])));
    return out | uint32_t(alpha) << 24;
}

ModelQuat QuatNlerp(const ModelQuat& a, const ModelQuat& b, float f) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so b is negated when the dot product is negative. The blend
    // then takes the shorter way, and for unit inputs with f in 0 to 1 the sum cannot shrink to
    // zero length.
    const float fs = dot >= 0 ? f : -f;
    const float g = 1 - f;
    ModelQuat r = {g * a.x + fs * b.x, g * a.y + fs * b.y, g * a.z + fs * b.z, g * a.w + fs * b.w};
    const float n = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    float k;
    if (n > 1.1f || n < 0.9f) {
        k = 1.0f / std::sqrt(n);
    } else {
        // Two steps toward 1 / sqrt(n) from 1: exact enough near unit length.
        const float m = 3 - n;
        // The first step gives m / 2, the second m * (12 - n * m * m) / 16. For n = 0.9 that is
        // 2.1 * 8.031 / 16 = 1.0541, which matches 1 / sqrt(0.9) to four places.
        k = m * (12 - n * m * m) * 0.0625f;
    }
    return {r.x * k, r.y * k, r.z * k, r.w * k};
}

// Needs a unit quaternion, since nothing here normalises it. The w terms have the opposite signs
// to the common column-vector form, although the translation sits in the last column: z = w =
// sqrt(0.5) gives m[0][1] = 1 and m[1][0] = -1.
void QuatToMatrix(const ModelQuat& q, const Coord3f& p, float m[3][4]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y + z * w);
    m[0][2] = 2 * (x * z - y * w);
    m[0][3] = p.x;
    m[1][0] = 2 * (x * y - z * w);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z + x * w);
    m[1][3] = p.y;
    m[2][0] = 2 * (x * z + y * w);
    m[2][1] = 2 * (y * z - x * w);
    m[2][2] = 1 - 2 * (x * x + y * y);
    m[2][3] = p.z;
}

void QuatNlerpToMatrix(const ModelQuat& a, const ModelQuat& b, float f, float rows[3][4]) {
    QuatToMatrix(QuatNlerp(a, b, f), {0, 0, 0}, rows);
}

// The rig's track pointers lead into the skeleton's chunk, so those bytes must stay in place for
// as long as the rig is used. A skeleton with no data or no bones returns false without a log
// line.
bool ModelRigBuild(const ModelSkeleton* s, ModelRig* rig) {
    rig->bones.SetCount(0);
    rig->texAnims.SetCount(0);
    rig->actionPoints.SetCount(0);
    rig->billboards = false;
    rig->clockTextures = false;
    const MdlSkeletonFile& f = s->m_file;
    if (!s->m_chunk.Count() || !f.boneCount)
        return false;
    const uint8_t* base = s->m_chunk.Ptr();
    const uint8_t* end = base + s->m_chunk.Count();
    char16_t display[MODEL_PATH_CHARS];
    auto fail = [&](const char16_t* what) {
        MdlDecompFileName(s->m_name, display, MODEL_PATH_CHARS);
        LogMsg(LOG_ERROR, u"Model: %s in '%s'", what, display);
        rig->bones.SetCount(0);
        return false;
    };
    const uint8_t* heads = base + f.boneHeads.offset;
    unsigned depth = 0, actions = 0;
    for (uint32_t i = 0; i < f.boneCount; ++i) {
        ModelBone b;
        const uint8_t* h = heads + 16 * i;
        b.base = {MdlLoadF32(h), MdlLoadF32(h + 4), MdlLoadF32(h + 8)};
        b.flags = MdlLoad32(h + 12);
        MdlReader r(base + f.bones[i], end);
        uint16_t p = 0, q = 0, c = 0;
        r.U16(&p);
        r.U16(&q);
        r.U16(&c);
        b.posCount = p;
        b.rotCount = q;
        b.scaleCount = c;
        b.pos = TakeTrack(&r, p, 12);
        b.rot = TakeTrack(&r, q, 16);
        b.scale = TakeTrack(&r, c, 12);
        if (!b.pos || !b.rot || !b.scale || !TrackOk(p) || !TrackOk(q) || !TrackOk(c))
            return fail(u"bad bone track");
        if (!ScalesOk(b.scale, c))
            return fail(u"bone scale not positive");
        const unsigned pop = b.flags & MODEL_BONE_POP_MASK;
        // Each bone adds one level and removes pop, so from depth 2 a pop of 3 returns to the
        // start and 4 would go below it. The pop test comes first because the unsigned subtraction
        // after it would wrap.
        if (pop > depth + 1 || depth + 1 - pop > MAX_BONE_DEPTH)
            return fail(u"bone hierarchy out of bounds");
        depth = depth + 1 - pop;
        actions += (b.flags & MODEL_BONE_ACTION_MASK) >> MODEL_BONE_ACTION_SHIFT;
        if (b.flags & (MODEL_BONE_BILLBOARD | MODEL_BONE_BILLBOARD_UPRIGHT))
            rig->billboards = true;
        rig->bones.Add(b);
    }
    if (actions > f.actionPointCount)
        return fail(u"bones name more action points than there are");
    const uint8_t* ap = base + f.actionPoints.offset;
    for (uint32_t i = 0; i < f.actionPointCount; ++i)
        rig->actionPoints.Add({MdlLoad32(ap + 24 * i),
                               {MdlLoadF32(ap + 24 * i + 4), MdlLoadF32(ap + 24 * i + 8),
                                MdlLoadF32(ap + 24 * i + 12)}});
    // Texture animations: 20-byte heads, then per record {u16 k0, u16 k1, (k0 + k1) x 16 bytes}.
    MdlReader r(base + f.pointTracks.offset, base + f.pointTracks.offset + f.pointTracks.bytes);
    // Bones are found by offset, but these records simply follow one another after the heads, so
    // each must be consumed whole for the next to line up with its head.
    const uint8_t* theads = r.Take(f.pointTrackCount, 20);
    for (uint32_t i = 0; theads && i < f.pointTrackCount; ++i) {
        ModelTexAnim a;
        const uint8_t* h = theads + 20 * i;
        a.base = {MdlLoadF32(h), MdlLoadF32(h + 4), MdlLoadF32(h + 8)};
        a.flags = MdlLoad32(h + 12);
        uint16_t k0 = 0, k1 = 0;
        r.U16(&k0);
        r.U16(&k1);
        a.offsetCount = k0;
        a.scaleCount = k1;
        a.offset = TakeTrack(&r, k0, 12);
        a.scale = TakeTrack(&r, k1, 12);
        if (!a.offset || !a.scale || !TrackOk(k0) || !TrackOk(k1))
            return fail(u"bad texture animation track");
        if (a.flags & MODEL_TEXANIM_CLOCK)
            rig->clockTextures = true;
        rig->texAnims.Add(a);
    }
    return true;
}

void ModelEvaluatePose(const ModelPoseInput& in, ModelPose* out) {
    out->worldSlots.SetCount(0);
    out->actionPositions.SetCount(0);
    out->actionUps.SetCount(0);
    out->actionKeys.SetCount(0);
    out->actionMatrices.SetCount(0);
    out->textureSlots.SetCount(0);
    out->lightMatrices.SetCount(0);
    const ModelRig& own = *in.own;
    const unsigned n = own.bones.Count();
    // Lists shorter than the model's own are not walked: the own skeleton stands in.
    const ModelRig& P = in.primary && in.primary->bones.Count() >= n ? *in.primary : own;
    float w = in.w;
    const ModelRig* B = in.blend && in.blend->bones.Count() >= n ? in.blend : nullptr;
    // A zero weight sends the bones below to EvaluateSingle, which keeps the null B from being
    // read.
    if (!B)
        w = 0;
    // A level of our own, so that bones popping back to the start leave the caller's matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    unsigned depth = 0, cursor = 0, action = 0;
    for (unsigned i = 0; i < n; ++i) {
        // The own rig decides levels, action points, lights and slots, while the primary rig
        // supplies tracks and billboard flags. The output thus keeps the model's own layout
        // whichever sequence plays.
        const uint32_t flags = own.bones[i].flags;
        const unsigned pop = flags & MODEL_BONE_POP_MASK;
        GrTransformPushPop(GR_TRANSFORM_WORLD, pop);
        depth = depth + 1 - pop;
        const ModelBone& pb = P.bones[i];
        bool layered = false;
        // One cursor serves the whole walk, so the layers must be sorted by bone; one out of order
        // would be skipped.
        while (cursor < in.layerCount && in.layers[cursor].layer->bone < i)
            ++cursor;
        while (cursor < in.layerCount && in.layers[cursor].layer->bone == i) {
            const ModelPoseLayer& l = in.layers[cursor++];
            // An applied layer takes the place of the blend state for this bone, mixing with the
            // primary pose by its own weight. A layer with a missing or too short rig is passed
            // over.
            if (l.rig && l.rig->bones.Count() > i) {
                EvaluateBlended(pb, in.primaryTime, l.rig->bones[i], l.layer->time, l.layer->weight,
                                in);
                layered = true;
            }
        }
        if (!layered) {
            if (w == 0)
                EvaluateSingle(pb, in.primaryTime, in);
            else
                EvaluateBlended(pb, in.primaryTime, B->bones[i], in.blendTime, w, in);
        }
        if (flags & MODEL_BONE_LIGHT)
            out->lightMatrices.Add(*GrTransformGetMatrix(GR_TRANSFORM_WORLD));
        const unsigned count = (flags & MODEL_BONE_ACTION_MASK) >> MODEL_BONE_ACTION_SHIFT;
        // action runs on across bones: counts of 2 and 1 give the first bone records 0 and 1 and
        // the next bone record 2.
        for (unsigned k = 0; k < count && action < own.actionPoints.Count(); ++k, ++action) {
            const ModelActionPointRec& rec = own.actionPoints[action];
            Coord3f p = rec.position, up = {0, 1, 0};
            GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &p);
            GrTransformVectors(GR_TRANSFORM_WORLD, false, 1, &up);
            out->actionPositions.Add(p);
            out->actionUps.Add(up);
            out->actionKeys.Add(rec.key);
            out->actionMatrices.New()->PostTranslate(*GrTransformGetMatrix(GR_TRANSFORM_WORLD),
                                                     rec.position);
        }
        // Cancels the base so that a bone at rest adds nothing, and child bones inherit the matrix
        // in this form. Base z 5 with a keyed offset of 1 moves by 6, then -5, a net 1. Lights and
        // action points are taken before this because they sit relative to the bone.
        GrTransformTranslate(GR_TRANSFORM_WORLD,
                             {-own.bones[i].base.x, -own.bones[i].base.y, -own.bones[i].base.z});
        // A flagged bone still moves its children but takes no slot, so slot numbers can fall
        // behind bone numbers.
        if (!(flags & MODEL_BONE_NO_SLOT))
            out->worldSlots.Add(*GrTransformGetMatrix(GR_TRANSFORM_WORLD));
    }
    GrTransformPop(GR_TRANSFORM_WORLD, depth + 1);
    for (const ModelTexAnim& a : own.texAnims)
        TextureAnim(a, in, out->textureSlots.New());
}

namespace {

template <class T> bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void CopyRows(const float (*rows)[4], float out[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = rows ? rows[r][c] : 0.0f;
}

} // namespace

// Rigs are compared by address alone, so after rebuilding one in place the caller must clear
// memo->valid. A memo belongs to one pose: on a match, out is left untouched.
bool ModelEvaluatePoseIfChanged(const ModelPoseInput& in, ModelPoseMemo* memo, ModelPose* out) {
    // Floats are compared by their bits: a NaN or a signed zero counts as the same only where
    // the walk would take it the same way.
    const GrMatrix& start = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // A billboard bone turns by the primary rig's flags (the model's own stands in for a short
    // list); either may carry them.
    float billboards[2][3][4] = {};
    if ((in.own && in.own->billboards) || (in.primary && in.primary->billboards)) {
        CopyRows(in.billboardFull, billboards[0]);
        CopyRows(in.billboardUpright, billboards[1]);
    }
    const int64_t clock = in.own && in.own->clockTextures ? ModelClockGet() : 0;
    bool same = memo->valid && memo->own == in.own && memo->primary == in.primary &&
                memo->blend == in.blend && memo->primaryTime == in.primaryTime &&
                memo->blendTime == in.blendTime && Same(memo->w, in.w) &&
                Same(memo->start, start) && Same(memo->billboards, billboards) &&
                memo->clock == clock && memo->layers.Count() == in.layerCount;
    // Equal counts, checked above, keep i within the memo. The layer's fields are compared rather
    // than its address, because its contents can change in place.
    for (unsigned i = 0; same && i < in.layerCount; ++i) {
        const ModelPoseMemo::Layer& was = memo->layers[i];
        const ModelSeqLayer& now = *in.layers[i].layer;
        same = was.rig == in.layers[i].rig && was.bone == now.bone && was.time == now.time &&
               Same(was.weight, now.weight);
    }
    if (same)
        return false;
    memo->valid = true;
    memo->own = in.own;
    memo->primary = in.primary;
    memo->blend = in.blend;
    memo->primaryTime = in.primaryTime;
    memo->blendTime = in.blendTime;
    memo->w = in.w;
    memo->start = start;
    std::memcpy(memo->billboards, billboards, sizeof billboards);
    memo->clock = clock;
    memo->layers.SetCount(0);
    for (unsigned i = 0; i < in.layerCount; ++i) {
        const ModelSeqLayer& l = *in.layers[i].layer;
        memo->layers.Add({in.layers[i].rig, l.bone, l.time, l.weight});
    }
    ModelEvaluatePose(in, out);
    return true;
}
