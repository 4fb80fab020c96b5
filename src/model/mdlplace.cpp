/*
 * Keeps the view stack and display switches shared by models, and turns placements into matrices.
 * ModelViewSet changes the top view, while push and pop save and restore it. The placement setters
 * write through one helper that also updates the model's flags. Shared state is reached through
 * G(), which makes sure the stack has a view.
 */
#include "model/mdlplace.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"

#include <cmath>

namespace {

constexpr Coord3f DEFAULT_FORWARD = {0, 1, 0};
constexpr Coord3f DEFAULT_UP = {0, 0, -1};

struct Globals {
    CArray<ModelView> views{2};
    int32_t impostorsOff = 0;
    int32_t fullLod = 0;
    bool debug = false;
    Coord3f wind = {0, 0, 0};
};

// An empty stack is seeded with a camera at the origin and identity matrices, so Top() has a view
// even before the first ModelViewSet.
Globals& G() {
    static Globals s_globals;
    if (!s_globals.views.Count()) {
        ModelView v = {};
        for (int r = 0; r < 3; ++r)
            v.billboardFull[r][r] = v.billboardUpright[r][r] = 1;
        s_globals.views.Add(v);
    }
    return s_globals;
}

float LengthSq(const Coord3f& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The squared length is tested, so lengths from about 0.995 to 1.005 pass.
bool IsUnit(const Coord3f& v) {
    return std::fabs(LengthSq(v) - 1.0f) < 0.01f;
}

// The oriented bit is cleared first, so a position-only call removes an earlier orientation. Scale
// is left alone.
void SetPlacement(ModelPlacement* p, uint32_t* flags, const Coord3f& position,
                  const Coord3f& forward, const Coord3f& up, uint32_t oriented) {
    p->position = position;
    p->forward = forward;
    p->up = up;
    *flags = (*flags & ~MODEL_FLAG_ORIENTED) | oriented | 0x4000000;
}

} // namespace

void ModelSetPositionOnly(ModelPlacement* p, uint32_t* flags, const Coord3f& position) {
    SetPlacement(p, flags, position, DEFAULT_FORWARD, DEFAULT_UP, 0);
}

// A forward that is not unit length is logged and still stored.
void ModelSetPosition(ModelPlacement* p, uint32_t* flags, const Coord3f& position,
                      const Coord3f& forward) {
    if (!IsUnit(forward))
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward.x),
               double(forward.y), double(forward.z));
    SetPlacement(p, flags, position, forward, DEFAULT_UP, MODEL_FLAG_ORIENTED);
}

// One bad vector replaces both with the defaults, so the stored pair stays perpendicular; the
// result is 0 either way.
int ModelSetPositionAndUp(ModelPlacement* p, uint32_t* flags, const Coord3f& position,
                          const Coord3f& forward, const Coord3f& up) {
    if (!IsUnit(forward) || !IsUnit(up)) {
        LogMsg(LOG_ERROR,
               "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               double(forward.x), double(forward.y), double(forward.z), double(LengthSq(forward)),
               double(up.x), double(up.y), double(up.z), double(LengthSq(up)));
        SetPlacement(p, flags, position, DEFAULT_FORWARD, DEFAULT_UP, MODEL_FLAG_ORIENTED);
        return 0;
    }
    SetPlacement(p, flags, position, forward, up, MODEL_FLAG_ORIENTED);
    return 0;
}

void ModelSetScale(ModelPlacement* p, uint32_t* flags, float scale) {
    ASSERTMSG(scale > 0, "scale>0");
    ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
    p->scale = scale;
    *flags |= 0x4000000;
}

void ModelMakeOrientationMatrix(const Coord3f& p, const Coord3f& f, const Coord3f& u, float s,
                                float rows[3][4]) {
    // c is forward cross up. The default vectors give c = (-1, 0, 0), and with the signs below the
    // rows become the identity times s. The position is not scaled.
    const Coord3f c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float m[3][3] = {{-c.x, c.y, -c.z}, {-f.x, f.y, -f.z}, {-u.x, u.y, -u.z}};
    const float t[3] = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            rows[r][k] = m[r][k] * s;
        rows[r][3] = t[r];
    }
}

void ModelViewSet(float px, float py, float pz, float dx, float dy, float dz) {
    ModelView& v = *G().views.Top();
    v.camera = {px, py, pz};
    const float e = -dx, f = -dy, g = -dz;
    // A vertical direction has no horizontal length to divide by, so the camera moves but the
    // matrices keep their last values.
    if (e == 0 && f == 0)
        return;
    const float hl = std::sqrt(f * f + e * e);
    const Coord2f h = {f / hl, -e / hl};
    const float nl = std::sqrt(e * e + f * f + g * g);
    const Coord3f n = {e / nl, f / nl, g / nl};
    // The columns are h, n and their cross product, so this matrix also tilts; b turns only about
    // z. For direction (0, -1, 0), h is (1, 0), n is (0, 1, 0) and both matrices are the identity.
    const float a[3][4] = {
        {h.x, n.x, n.z * h.y, 0}, {h.y, n.y, -h.x * n.z, 0}, {0, n.z, h.x * n.y - h.y * n.x, 0}};
    const float b[3][4] = {{h.x, -h.y, 0, 0}, {h.y, h.x, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            v.billboardFull[r][c] = a[r][c];
            v.billboardUpright[r][c] = b[r][c];
        }
}

void ModelViewPush() {
    Globals& g = G();
    // Copied out first, since Add may move the storage the top view lives in.
    const ModelView top = *g.views.Top();
    g.views.Add(top);
    ASSERTMSG(g.views.Count() < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

void ModelViewPop() {
    Globals& g = G();
    g.views.Pop();
    ASSERTMSG(g.views.Count(), "s_modelView.Count()");
}

const ModelView& ModelViewTop() {
    return *G().views.Top();
}

unsigned ModelViewCount() {
    return G().views.Count();
}

void ModelViewReset() {
    Globals& g = G();
    g.views.SetCount(0);
    g.impostorsOff = 0;
    g.fullLod = 0;
    g.debug = false;
    g.wind = {0, 0, 0};
    G();
}

// This is a counter, so each call with 1 needs one with 0. An unpaired 0 leaves -1, which also
// reads as disabled.
int ModelDisableImpostors(int on) {
    G().impostorsOff += on ? 1 : -1;
    return on ? 1 : -1;
}

bool ModelImpostorsDisabled() {
    return G().impostorsOff != 0;
}

void ModelSetForceFullLod(int on) {
    G().fullLod += on ? 1 : -1;
}

bool ModelFullLodForced() {
    return G().fullLod != 0;
}

void ModelToggleDebugDisplay() {
    G().debug = !G().debug;
}

bool ModelDebugDisplay() {
    return G().debug;
}

void ModelSetWind(const Coord3f& wind) {
    G().wind = wind;
}

const Coord3f& ModelGetWind() {
    return G().wind;
}
