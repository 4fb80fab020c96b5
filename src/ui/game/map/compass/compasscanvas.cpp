/*
 * Keeps and draws what lies on the compass disc: hand-drawn lines, pings and flag icons. Pointer
 * input and decoded messages change the stored drawings, pings and flag slots; Update then ages
 * them, maps their world points onto the disc, sends queued knots in batches and refills the line
 * model, while Draw puts the models on the frame's content. Pointer positions are read against
 * m_view, the view of the last Update. CompassCanvasUpdate makes a frame's canvas when there is
 * none, and CompassCanvasNotify ignores messages until one exists.
 */
#include "ui/game/map/compass/compasscanvas.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/party/pycliparty.h"
#include "game/svc/svc.h"
#include "ui/game/map/compass/compassgr.h"
#include "ui/game/map/compass/compassint.h"

#include <cmath>

namespace compasscanvas {

constexpr uint32_t UI_MSG_PARTY_LIST = UI_MSG_PARTY_JOIN_ORDER;
// The squared radius for HitTest, as a fraction of the rectangle's side, which spares it a square
// root.
constexpr float TWO_KNOTS_RADIUS_SQ = COMPASS_DISC_RADIUS * COMPASS_DISC_RADIUS;
constexpr float MARK_SCALE = 19.2f;
constexpr float FLAG_PIXELS = 32.0f; // of the 256 the disc is drawn at
constexpr uint32_t MAX_VERTICES = FRAME_DYNASET_MAX_VERTICES; // 16-bit indices
constexpr uint32_t LINE_ART = 50465, MARK_ART = 50468, WAVE_ART = 49225;
constexpr unsigned WAVE_RINGS = 16;
constexpr unsigned LINE_LAYER = 4, PING_LAYER = 8, FLAG_LAYER = 8;
// Two triangles over MakeIcon's corners: upper left, upper right, lower right, then upper left,
// lower right, lower left.
constexpr uint16_t ICON_INDICES[6] = {0, 2, 3, 0, 3, 1};
// Every line fits a box this size: the lines' bounds when there are any.
constexpr float LINE_BOUND = 256;

// Both coordinates must be +infinity. A NaN, a negative infinity or a single infinite coordinate
// does not count as unset.
bool Unset(const AgentPoint& p) {
    return p.x == INFINITY && p.y == INFINITY;
}

// Scales the top byte and keeps the lower three. Alpha 0x80 at scale 0.5 becomes 0x40; a negative
// scale gives 0, and results above 255 are held at 255, so they can't spill out of the byte.
uint32_t WithAlpha(uint32_t colour, float scale) {
    const float a = std::floor(float(colour >> 24) * (scale < 0 ? 0 : scale));
    return (colour & 0x00FFFFFF) | (uint32_t(a > 255 ? 255 : a) << 24);
}

// World point to normalised disc coordinates (centre 0, rim 0.40625), kept inside `radius`.
Coord2f DiscUv(const CompassView& v, float x, float y, float radius) {
    // One COMPASS_RANGE of distance equals the disc's radius. With rotation (0, 1) the offset is
    // kept as it is. A point two ranges away has length 0.8125 and, for a radius of 0.40625, is
    // halved: it keeps its direction and sits on the rim.
    const float scale = COMPASS_DISC_RADIUS / COMPASS_RANGE;
    const float e = (x - v.centre.x) * scale, f = (y - v.centre.y) * scale;
    float u = e * v.rotation.y - f * v.rotation.x;
    float w = e * v.rotation.x + f * v.rotation.y;
    const float sq = u * u + w * w;
    if (sq > radius * radius) {
        const float k = radius / std::sqrt(sq);
        u *= k;
        w *= k;
    }
    return Coord2f{u, w};
}
// The same relative to the rectangle's lower-left corner.
Coord2f DiscPoint(const CompassView& v, float x, float y, float radius) {
    // The half moves the origin from the disc's centre to the corner. In a rectangle of 200 by 200
    // the centre lands at (100, 100) and the right end of the rim at x = 181.25.
    const Coord2f uv = DiscUv(v, x, y, radius);
    return Coord2f{(uv.x + 0.5f) * (v.disc.x1 - v.disc.x0), (uv.y + 0.5f) * (v.disc.y1 - v.disc.y0)};
}

CCompassPerFrame<CCompassCanvas> s_canvases;

// A zero vector comes back as zero instead of dividing by zero. BuildGeometry meets this when
// neighbouring knots coincide, as the first two of a new drawing do.
Coord2f Normalised(Coord2f t) {
    const float len = std::sqrt(t.x * t.x + t.y * t.y);
    return len > 0 ? Coord2f{t.x / len, t.y / len} : Coord2f{0, 0};
}

} // namespace compasscanvas

using namespace compasscanvas;

// Copies the message into fixed arrays and refuses it as a whole on the first bad knot. On false,
// *out may be partly filled and must not be used.
bool CompassDrawingDecode(const UiMsgCharCompassDrawing* drawing, CompassDrawingMsg* out) {
    if (!drawing)
        return false;
    out->sender = static_cast<uint32_t>(drawing->agent);
    out->id = static_cast<uint32_t>(drawing->id);
    // An oversized count becomes COMPASS_DRAWING_KNOTS_MAX + 1, which the check below refuses
    // before the arrays are touched. The log therefore shows this capped number, not the one
    // received.
    out->count = drawing->knotCount <= COMPASS_DRAWING_KNOTS_MAX
                     ? static_cast<uint32_t>(drawing->knotCount)
                     : COMPASS_DRAWING_KNOTS_MAX + 1;
    const int32_t* knots = drawing->knots;
    if (out->count > COMPASS_DRAWING_KNOTS_MAX || (out->count && !knots)) {
        LogMsg(LOG_ERROR, "Compass: a drawing of %u knots, dropped", unsigned(out->count));
        return false;
    }
    for (uint32_t i = 0; i < out->count; ++i) {
        const int32_t x = knots[2 * i], y = knots[2 * i + 1];
        // A grid coordinate must survive the trip through 16 bits, so -32768 to 32767 passes and
        // 32768 is refused.
        if (x != int16_t(x) || y != int16_t(y)) {
            LogMsg(LOG_ERROR, "Compass: drawing knot %u off the grid, dropped", unsigned(i));
            return false;
        }
        out->x[i] = x;
        out->y[i] = y;
    }
    return true;
}

// The first word packs both grid coordinates, the second is the colour. Grid steps are multiplied
// up to world units, the reverse of CompassGridOf.
bool CompassPingDecode(const uintptr_t* words, Coord2f* world, uint32_t* colour) {
    if (!words)
        return false;
    int32_t x = 0, y = 0;
    CharCliCompassUnpackKnot(static_cast<uint32_t>(words[0]), &x, &y);
    *world = Coord2f{float(x) * COMPASS_GRID, float(y) * COMPASS_GRID};
    *colour = static_cast<uint32_t>(words[1]);
    return true;
}

int32_t CompassGridOf(float world) {
    const float g = std::round(world / COMPASS_GRID);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, is caught
    // here too and never reaches the integer conversion.
    if (!(g >= -32768.0f))
        return -32768;
    return g > 32767.0f ? 32767 : int32_t(g);
}

// Flags 0 to 3 have pictures of their own and higher ones share picture 1; the marker variants
// follow four places later. Flag 2 on a marker gives 6, flag 6 on a marker gives 5.
uint32_t CompassFlagImage(uint32_t flag, bool onMarker) {
    return (flag < 4 ? flag : 1) + (onMarker ? 4 : 0);
}

// The party flag is handled first because heroes are looked up at flag - 1, which would wrap for
// flag 0.
bool CompassFlagPlaced(uint32_t flag) {
    const CompassIntProcs& s = CompassInt();
    if (flag == COMPASS_FLAG_PARTY)
        return !Unset(s.partyFlagPoint());
    uint32_t agent = 0;
    AgentPoint point{INFINITY, INFINITY, 0, 0};
    return flag < COMPASS_FLAG_NONE && s.hero(flag - 1, &agent, &point) && !Unset(point);
}

// The party flag goes out without an agent, while a hero's flag number must first be turned into
// the hero's agent.
void CompassSendFlag(uint32_t flag, const AgentPoint& point) {
    const CompassIntProcs& s = CompassInt();
    if (flag == COMPASS_FLAG_PARTY) {
        s.sendPartyFlag(point);
        return;
    }
    uint32_t agent = 0;
    AgentPoint old{};
    // Flags are chosen only while available; one that went meanwhile sends nothing.
    if (flag < COMPASS_FLAG_NONE && s.hero(flag - 1, &agent, &old))
        s.sendHeroFlag(agent, point);
}

CCompassCanvas::CCompassCanvas(uint32_t frameId) : m_frameId(frameId) {
    // Fills the pool with 7 down to 0. BeginDrawing takes from the front and Free adds at the
    // back, so the ids go round and a released one rests as long as possible before it is used
    // again.
    for (uint32_t id = 8; id-- > 0;)
        m_freeIds.Add(id);
    HANDLE line = CompassMaterial(LINE_ART, 16, 4, 482, 992, 4);
    m_lineModel = CompassDynamicModel(line);
    CompassReleaseMaterial(&line);
    // The compass frame's flag icons.
    const CompassImages lists = CompassImagesOf(frameId);
    // The lookup hands over handles to both lists. The canvas has no use for the buttons' list and
    // closes it at once; the flags' list is kept for MakeIcon until the destructor.
    if (lists.buttons)
        HandleClose(lists.buttons);
    m_flagImages = lists.flags;
    // Flags that stand already get their icons.
    const CompassIntProcs& s = CompassInt();
    // Reads the standing flags straight from the game, as no message announces them to a new
    // canvas. Their scale stays 0 until UpdateFlags gives them a place.
    const AgentPoint party = s.partyFlagPoint();
    if (!Unset(party)) {
        const uint32_t image = CompassFlagImage(0, false);
        m_flags[0] = CompassFlagSlot{true, image, party.x, party.y, {}, 0, MakeIcon(image)};
    }
    for (uint32_t n = 1; n < COMPASS_FLAG_NONE; ++n) {
        uint32_t agent = 0;
        AgentPoint point{};
        if (s.hero(n - 1, &agent, &point) && !Unset(point)) {
            const uint32_t image = CompassFlagImage(n, false);
            m_flags[n] = CompassFlagSlot{true, image, point.x, point.y, {}, 0, MakeIcon(image)};
        }
    }
}

CCompassCanvas::~CCompassCanvas() {
    for (CompassPing& p : m_pings)
        ClosePing(&p);
    for (CompassFlagSlot& slot : m_flags)
        CloseFlag(&slot);
    CompassReleaseModel(&m_lineModel);
    if (m_flagImages)
        HandleClose(m_flagImages);
    for (CompassDrawing* d : m_drawings)
        delete d;
}

// Builds a square of side 1 around the origin, so that UpdateFlags can place and size it with a
// transform alone. Returns null when there is no image list or no such picture.
FrameModel* CCompassCanvas::MakeIcon(uint32_t image) {
    if (!m_flagImages)
        return nullptr;
    Coord2f dims{0, 0}, pos{0, 0};
    HANDLE material = FrameImageListGetImage(m_flagImages, image, &dims, &pos);
    if (!material)
        return nullptr;
    // The picture is a part of a larger texture: pos is its corner and dims its extent, both in
    // texture coordinates.
    const float uL = pos.x, vT = pos.y, uR = pos.x + dims.x, vB = pos.y + dims.y;
    const FrameModelVertex v[4] = {{-0.5f, 0.5f, 0, uL, vT},
                                   {-0.5f, -0.5f, 0, uL, vB},
                                   {0.5f, 0.5f, 0, uR, vT},
                                   {0.5f, -0.5f, 0, uR, vB}};
    FrameModel* icon = CompassListModel(v, 4, ICON_INDICES, 6, material);
    // The list hands out a handle of its own; the model keeps what it needs.
    HandleClose(material);
    return icon;
}

// Clearing the slot also drops its shown mark, so the next ShowFlag for this flag builds a fresh
// icon.
void CCompassCanvas::CloseFlag(CompassFlagSlot* slot) {
    CompassShow(slot->icon, false);
    CompassReleaseModel(&slot->icon);
    *slot = CompassFlagSlot{};
}

// Gives the ping its two models; the ping owns them until ClosePing. The mark is a unit square
// that UpdatePings moves and scales.
void CCompassCanvas::MakePingModels(CompassPing* p) {
    HANDLE mark = CompassMaterial(MARK_ART, 32, 4, 410, 992, 0);
    p->markModel = CompassQuadModel(Rect2f{-0.5f, -0.5f, 0.5f, 0.5f}, Coord2f{0, 0},
                                    Coord2f{1, 1}, mark);
    CompassReleaseMaterial(&mark);
    const Rect2f& r = m_view.disc;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    HANDLE wave = CompassMaterial(WAVE_ART, 32, 4, 2458, 992, 0);
    // The wave covers the whole disc and its shape is fixed here from the current rectangle.
    // UpdatePings later moves and grows the ring through the texture transform, not through the
    // vertices.
    p->waveModel = CompassDiscModel(Coord3f{w / 2, h / 2, 0},
                                    COMPASS_DISC_RADIUS * std::fmin(w, h), WAVE_RINGS, wave);
    CompassReleaseMaterial(&wave);
    CompassSetWorld(p->waveModel, CompassXform().Translate(0, r.y0, 0));
}

// The content keeps its own references until it is rebuilt; hidden, they show nothing now.
void CCompassCanvas::ClosePing(CompassPing* p) {
    CompassShow(p->markModel, false);
    CompassShow(p->waveModel, false);
    CompassReleaseModel(&p->markModel);
    CompassReleaseModel(&p->waveModel);
}

void CCompassCanvas::Invalidate() {
    CompassInt().invalidate(m_frameId);
}

// Takes a point in frame coordinates and tests it against the round disc, not the rectangle around
// it. The rim itself is outside.
bool CCompassCanvas::HitTest(Coord2f p) const {
    const float w = m_view.disc.x1 - m_view.disc.x0, h = m_view.disc.y1 - m_view.disc.y0;
    // Before a view with a real size has arrived nothing is hit; the negated form refuses NaN
    // sizes as well and keeps the divisions below from a zero side.
    if (!(w > 0) || !(h > 0))
        return false;
    const float a = p.x / w - 0.5f, b = (p.y - m_view.disc.y0) / h - 0.5f;
    return a * a + b * b < TWO_KNOTS_RADIUS_SQ;
}

void CCompassCanvas::ShowFlag(uint32_t heroAgent, const AgentPoint& point, bool onMarker) {
    // The point comes from the server: infinities are meaningful, a NaN is not.
    if (std::isnan(point.x) || std::isnan(point.y)) {
        LogMsg(LOG_ERROR, "Compass: a flag at no number, dropped");
        return;
    }
    const CompassIntProcs& s = CompassInt();
    uint32_t flag = COMPASS_FLAG_PARTY;
    // Agent 0 stands for the party. For a hero the agent is searched in the hero list and the slot
    // is the list index plus one; an agent that isn't listed is ignored, since there is no slot
    // for it.
    if (heroAgent) {
        flag = COMPASS_FLAG_NONE;
        for (uint32_t i = 0; i + 1 < COMPASS_FLAG_NONE; ++i) {
            uint32_t agent = 0;
            AgentPoint old{};
            if (!s.hero(i, &agent, &old))
                break;
            if (agent == heroAgent) {
                flag = i + 1;
                break;
            }
        }
        if (flag == COMPASS_FLAG_NONE)
            return;
    }
    CompassFlagSlot& slot = m_flags[flag];
    // Only (+inf, +inf) on the ground plane takes a flag away.
    if (!(Unset(point) && point.plane == 0)) {
        // An icon is made only when the flag first appears. A flag that is already shown keeps its
        // icon and just moves, so moving it needs no new model.
        if (!slot.shown) {
            const uint32_t image = CompassFlagImage(flag, onMarker);
            slot = CompassFlagSlot{true, image, 0, 0, {}, 0, MakeIcon(image)};
        }
        s.playSound(COMPASS_FLAG_SOUND);
        slot.x = point.x;
        slot.y = point.y;
        s.flagGhostShow(flag, point);
    } else {
        // Removal takes the flag out of both places it is shown, the world and the disc.
        s.flagGhostRemove(flag);
        CloseFlag(&slot);
    }
    Invalidate();
}

// Drops the ping without a word when the list is full or the point isn't finite. The checks come
// before MakePingModels, so a refused ping leaves no models behind.
void CCompassCanvas::AddPing(Coord2f world, uint32_t colour) {
    if (m_pings.Count() >= COMPASS_PINGS_MAX || !std::isfinite(world.x) ||
        !std::isfinite(world.y))
        return;
    CompassPing ping{0, 0, colour, world.x, world.y, COMPASS_PING_POINT, colour, 1, {}, {},
                     colour, nullptr, nullptr};
    MakePingModels(&ping);
    // The list entry takes over the model pointers of the local copy, and UpdatePings or the
    // destructor releases them.
    m_pings.Add(ping);
    if (CompassInt().frameVisible(m_frameId))
        CompassInt().playSound(COMPASS_PING_SOUND);
    Invalidate();
}

void CCompassCanvas::AddAgentPing(uint32_t agent) {
    if (!agent || m_pings.Count() >= COMPASS_PINGS_MAX)
        return;
    // The zero position is only a start value: UpdatePings asks for the agent's position on every
    // update and writes it here, so the ping follows the agent.
    CompassPing ping{0, agent, COMPASS_RED, 0, 0, COMPASS_PING_AGENT, COMPASS_RED, 1, {}, {},
                     COMPASS_RED, nullptr, nullptr};
    MakePingModels(&ping);
    m_pings.Add(ping);
    if (CompassInt().frameVisible(m_frameId))
        CompassInt().playSound(COMPASS_PING_SOUND);
    Invalidate();
}

void CCompassCanvas::UpdatePings(float dt, bool rebuilding) {
    bool removed = false;
    for (unsigned i = 0; i < m_pings.Count();) {
        CompassPing& p = m_pings[i];
        p.age += dt;
        Coord2f pos{p.x, p.y};
        // A ping ends when its time is up, or earlier when its agent no longer has a position to
        // show.
        if (p.age > COMPASS_PING_SECONDS ||
            (p.kind == COMPASS_PING_AGENT && !CompassInt().agentPosition(p.agent, &pos))) {
            ClosePing(&p);
            // Another ping may take over this index, so the loop goes on without advancing i.
            m_pings.RemoveAtUnordered(i);
            removed = true;
            continue;
        }
        p.x = pos.x;
        p.y = pos.y;
        // The factor 2 in the texture scale draws an agent's ring at half the size of a point's.
        const float k = p.kind == COMPASS_PING_AGENT ? 2.0f : 1.0f;
        // The fraction of the current second drives the pulse, so the wave starts again each
        // second. Halfway through, its alpha is 1 - 0.25 = 0.75 of the colour's.
        const float f = std::fmod(p.age, 1.0f);
        p.waveColour = WithAlpha(p.colour, 1 - f * f);
        // The first ring grows to full size, later ones to 0.4 of it. The texture scale is the
        // inverse: a point ping has scale 2 at 0.5 seconds and 1 / 0.2 = 5 at 1.5 seconds. The
        // floor of 0.001 avoids dividing by zero at the start of a pulse.
        float w = p.age <= 1 ? f : 0.4f * f;
        if (w < 0.001f)
            w = 0.001f;
        p.waveScale = k / w;
        const Coord2f r = m_view.rotation;
        // The same turn as in DiscUv, but with x negated, as the texture is shifted rather than
        // the shape, and without the limit to the rim, so a distant ping's ring can lie partly off
        // the disc.
        const float X = (p.x - m_view.centre.x) / COMPASS_RANGE;
        const float Y = (p.y - m_view.centre.y) / COMPASS_RANGE;
        p.waveShift = Coord2f{(Y * r.x - X * r.y) * 0.5f, (X * r.x + Y * r.y) * 0.5f};
        // Unlike the wave, the mark is held inside COMPASS_MARK_RADIUS, so a distant ping still
        // shows its direction.
        const Coord2f mark = DiscPoint(m_view, p.x, p.y, COMPASS_MARK_RADIUS);
        p.mark = Coord2f{mark.x, m_view.disc.y0 + mark.y};
        // The mark stays solid for two seconds and then fades with the same pulse as the wave.
        p.markColour = WithAlpha(p.colour, p.age > 2 ? 1 - f * f : 1);
        CompassSetColor(p.waveModel, p.waveColour);
        // The translations by 0.5 make the scale work about the centre of the picture instead of
        // its corner.
        CompassSetTexXform(p.waveModel, 0,
                           CompassXform()
                               .Translate(0.5f, 0.5f, 0)
                               .Scale(p.waveScale)
                               .Translate(-0.5f, -0.5f, 0)
                               .Translate(p.waveShift.x, p.waveShift.y, 0));
        CompassSetWorld(p.markModel,
                        CompassXform().Translate(p.mark.x, p.mark.y, 0).Scale(MARK_SCALE));
        CompassSetColor(p.markModel, p.markColour);
        ++i;
    }
    // The gone ping's models leave the content at its next rebuild; the one under way draws the
    // pings that are left.
    if (removed && !rebuilding)
        Invalidate();
}

void CCompassCanvas::UpdateFlags() {
    const float side = std::fmin(m_view.disc.x1 - m_view.disc.x0, m_view.disc.y1 - m_view.disc.y0);
    for (CompassFlagSlot& slot : m_flags) {
        if (!slot.shown)
            continue;
        // A flag without a finite point (the server may say (+inf, +inf) on a plane) has no
        // place on the disc: it stays but is drawn at no size.
        if (!std::isfinite(slot.x) || !std::isfinite(slot.y)) {
            slot.scale = 0;
            continue;
        }
        // A flag out of range stays on the rim in its direction.
        const Coord2f p = DiscPoint(m_view, slot.x, slot.y, COMPASS_DISC_RADIUS);
        slot.pos = Coord2f{p.x, m_view.disc.y0 + p.y};
        // The icon grows with the disc: 32 units at a side of 256, 16 at a side of 128.
        slot.scale = side / 256 * FLAG_PIXELS;
        CompassSetWorld(slot.icon,
                        CompassXform().Translate(slot.pos.x, slot.pos.y, 0).Scale(slot.scale));
    }
}

// A drawing is known by sender and id together, since different senders may use the same id.
// Returns Count() when there is none, which callers must check before indexing.
unsigned CCompassCanvas::IndexOf(uint32_t sender, uint32_t id) const {
    for (unsigned i = 0; i < m_drawings.Count(); ++i)
        if (m_drawings[i]->sender == sender && m_drawings[i]->id == id)
            return i;
    return m_drawings.Count();
}

const CompassDrawing* CCompassCanvas::Find(uint32_t sender, uint32_t id) const {
    const unsigned i = IndexOf(sender, id);
    return i < m_drawings.Count() ? m_drawings[i] : nullptr;
}

CompassDrawing* CCompassCanvas::Add(uint32_t sender, uint32_t id, uint32_t colour) {
    auto* d = new CompassDrawing;
    d->sender = sender;
    d->id = id;
    d->colour = colour;
    m_drawings.Add(d);
    return d;
}

// Removes the drawing and closes the gap, so later indices move down by one and pointers to this
// drawing end here.
void CCompassCanvas::Free(unsigned index) {
    CompassDrawing* d = m_drawings[index];
    // Only ids this client handed out go back to the pool; the ids of other drawings belong to
    // their senders.
    if (d->sender == COMPASS_SENDER_LOCAL)
        m_freeIds.Add(d->id);
    m_drawings.RemoveAt(index);
    delete d;
}

void CCompassCanvas::Queue(float x, float y) {
    m_sendBuffer.Add(GridKnot{CompassGridOf(x), CompassGridOf(y)});
}

// Starts a line at the press point. The position is checked before an id is taken, so a refused
// press costs none.
void CCompassCanvas::BeginDrawing(Coord2f point) {
    // Flush sends the waiting knots under m_currentId. A new drawing before that would change the
    // id and attach the old knots to the new line.
    if (m_sendBuffer.Count())
        return;
    const Coord2f p = CompassFrameToWorld(m_view, point);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    uint32_t id = m_nextId;
    if (m_freeIds.Count()) {
        id = m_freeIds[0];
        m_freeIds.RemoveAt(0);
    } else {
        ++m_nextId;
    }
    // A press while the previous drawing is still alive under this id starts it afresh.
    const unsigned old = IndexOf(COMPASS_SENDER_LOCAL, id);
    if (old < m_drawings.Count()) {
        // Deleted directly and not through Free, which would put the id back into the pool while
        // the new drawing uses it.
        delete m_drawings[old];
        m_drawings.RemoveAt(old);
    }
    m_currentId = id;
    CompassDrawing* d = Add(COMPASS_SENDER_LOCAL, id, COMPASS_LINE_COLOUR);
    // Two knots at the same place: the first holds the press point, the second follows the pointer
    // in ContinueDrawing.
    d->knots.Add(CompassKnot{0, 0, p.x, p.y});
    d->knots.Add(CompassKnot{0, 0, p.x, p.y});
    m_lastKnotTime = CompassInt().clockMs();
    m_drawing = true;
}

// Extends the line as the pointer moves. The drawing is looked up again each time because
// UpdateLines frees it once its last knot has expired; one that is found still has a knot, so
// Top() is valid.
void CCompassCanvas::ContinueDrawing(Coord2f point) {
    const unsigned index = IndexOf(COMPASS_SENDER_LOCAL, m_currentId);
    if (!m_drawing || index >= m_drawings.Count())
        return;
    const Coord2f p = CompassFrameToWorld(m_view, point);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    CompassDrawing* d = m_drawings[index];
    const uint32_t now = CompassInt().clockMs();
    // After COMPASS_KNOT_MS a new knot is fixed and queued; until then the last knot just moves
    // along. This limits the number of knots sent however often the pointer moves. The unsigned
    // difference stays right when the clock wraps.
    if (now - m_lastKnotTime > COMPASS_KNOT_MS) {
        m_lastKnotTime = now;
        // The press point is queued only now, with the first real step, so that a plain click
        // queues just the single knot of EndDrawing.
        if (!m_sendBuffer.Count() && d->knots.Count() == 2)
            Queue(d->knots[0].x, d->knots[0].y);
        d->knots.Add(CompassKnot{0, 0, p.x, p.y});
        Queue(p.x, p.y);
    } else {
        *d->knots.Top() = CompassKnot{0, 0, p.x, p.y};
    }
}

// Ends the line at the release point, or at the last knot if that point isn't finite, and queues
// it. What is queued goes out with a later Flush.
void CCompassCanvas::EndDrawing(Coord2f point) {
    const unsigned index = IndexOf(COMPASS_SENDER_LOCAL, m_currentId);
    if (!m_drawing || index >= m_drawings.Count())
        return;
    m_drawing = false;
    Coord2f p = CompassFrameToWorld(m_view, point);
    CompassDrawing* d = m_drawings[index];
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        p = Coord2f{d->knots.Top()->x, d->knots.Top()->y};
    *d->knots.Top() = CompassKnot{0, 0, p.x, p.y};
    Queue(p.x, p.y);
    // A click without a step is a ping.
    if (d->knots.Count() <= 2 && m_sendBuffer.Count() == 1) {
        // A drag released before its first timed step also ends up here. The queued knot is still
        // sent, and ReceiveDrawing turns a lone knot into a ping on the other side.
        AddPing(p, COMPASS_RED);
        // The id returns to the pool, but m_currentId keeps its value for the waiting Flush, and
        // BeginDrawing refuses to start until that has happened.
        Free(index);
    }
}

// Appends a batch to the sender's drawing, or starts one. The count is checked again because the
// message's arrays are of fixed size.
void CCompassCanvas::ReceiveDrawing(const CompassDrawingMsg& msg) {
    // Sender 0 and the path's key are this client's own; a peer never holds them.
    if (msg.sender == COMPASS_SENDER_LOCAL || msg.sender == COMPASS_SENDER_PATH ||
        msg.count > COMPASS_DRAWING_KNOTS_MAX) {
        LogMsg(LOG_ERROR, "Compass: a drawing from sender %u, dropped", unsigned(msg.sender));
        return;
    }
    const unsigned index = IndexOf(msg.sender, msg.id);
    CompassDrawing* d = index < m_drawings.Count() ? m_drawings[index] : nullptr;
    if (!d) {
        // A single knot is a ping only when no drawing has this key. For a known drawing it is the
        // next piece of the line, such as the 17th knot that Flush sends on its own.
        if (msg.count == 1) {
            AddPing(Coord2f{float(msg.x[0]) * COMPASS_GRID, float(msg.y[0]) * COMPASS_GRID},
                    COMPASS_RED);
            return;
        }
        d = Add(msg.sender, msg.id, COMPASS_LINE_COLOUR);
    }
    // The knots of a batch arrive together but appear one after another, COMPASS_KNOT_MS apart, so
    // the line grows as it was drawn.
    uint32_t t = CompassInt().clockMs() + COMPASS_KNOT_MS;
    for (uint32_t i = 0; i < msg.count; ++i, t += COMPASS_KNOT_MS)
        d->knots.Add(CompassKnot{t, 0, float(msg.x[i]) * COMPASS_GRID,
                                 float(msg.y[i]) * COMPASS_GRID});
}

// Replaces the path on the disc. Sender and id are both COMPASS_SENDER_PATH, so at most one path
// exists. The knots start at the same age and expire together; points that aren't finite are left
// out, and an empty path is removed by the next UpdateLines.
void CCompassCanvas::SetPath(uint32_t count, const Coord2f* points) {
    const unsigned index = IndexOf(COMPASS_SENDER_PATH, COMPASS_SENDER_PATH);
    if (index < m_drawings.Count())
        Free(index);
    CompassDrawing* d = Add(COMPASS_SENDER_PATH, COMPASS_SENDER_PATH, COMPASS_PATH_COLOUR);
    const uint32_t now = CompassInt().clockMs();
    for (uint32_t i = 0; points && i < count; ++i)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            d->knots.Add(CompassKnot{now, 0, points[i].x, points[i].y});
}

void CCompassCanvas::Flush() {
    // A batch holds at most 16 knots; a longer wait goes out in several under the same id.
    int32_t xs[COMPASS_DRAWING_KNOTS_MAX], ys[COMPASS_DRAWING_KNOTS_MAX];
    for (unsigned first = 0; first < m_sendBuffer.Count(); first += COMPASS_DRAWING_KNOTS_MAX) {
        unsigned n = m_sendBuffer.Count() - first;
        if (n > COMPASS_DRAWING_KNOTS_MAX)
            n = COMPASS_DRAWING_KNOTS_MAX;
        for (unsigned i = 0; i < n; ++i) {
            xs[i] = m_sendBuffer[first + i].x;
            ys[i] = m_sendBuffer[first + i].y;
        }
        // Receivers join batches by sender and id: 20 waiting knots go out as 16 and then 4 under
        // m_currentId and form one line there.
        CompassInt().sendDrawing(m_currentId, n, xs, ys);
    }
    // Emptying the buffer also lets BeginDrawing accept a new press.
    m_sendBuffer.Clear();
}

// Ages the knots, drops expired ones and lists the rest for BuildGeometry. Points and intensities
// lie in one run for all lines, and the knot counts tell where each line ends, so these lists must
// stay in step.
void CCompassCanvas::UpdateLines(uint32_t now, float dt) {
    m_points.Clear();
    m_intensities.Clear();
    m_lineColours.Clear();
    m_knotCounts.Clear();
    for (unsigned di = 0; di < m_drawings.Count();) {
        CompassDrawing* d = m_drawings[di];
        unsigned visible = 0;
        for (unsigned k = 0; k < d->knots.Count();) {
            CompassKnot& knot = d->knots[k];
            knot.age += dt;
            if (knot.age > COMPASS_KNOT_SECONDS) {
                d->knots.RemoveAt(k);
                continue;
            }
            m_points.Add(DiscPoint(m_view, knot.x, knot.y, COMPASS_MARK_RADIUS));
            // The signed difference is positive while the knot still waits for its turn, even if
            // the clock wraps in between.
            const int32_t due = int32_t(knot.showTime - now);
            float intensity = 0;
            // A waiting knot fades in during the last COMPASS_KNOT_MS before its time: half a step
            // early gives 0.5, and more than a step early goes below 0 and is cut to 0. Local
            // knots carry no show time, so they skip this and simply fade with age.
            if (due > 0 && d->sender != COMPASS_SENDER_LOCAL) {
                intensity = 1 - float(due) / float(COMPASS_KNOT_MS);
            } else {
                const float a = knot.age / COMPASS_KNOT_SECONDS;
                intensity = 1 - a * a;
            }
            m_intensities.Add(intensity < 0 ? 0 : intensity);
            ++visible;
            ++k;
        }
        // A single knot makes no line, so its point and intensity are taken back; left in, they
        // would shift the knots of the lines after it.
        if (visible == 1) {
            m_points.Pop();
            m_intensities.Pop();
        } else if (visible >= 2) {
            m_lineColours.Add(d->colour);
            m_knotCounts.Add(visible);
        }
        // Free moves the next drawing to this index, so di stays.
        if (!d->knots.Count()) {
            Free(di);
            continue;
        }
        ++di;
    }
}

// Turns each line into a ribbon along a Catmull-Rom curve through its knots. A knot or curve point
// becomes a pair of vertices, one on either side, and neighbouring pairs are joined by two
// triangles.
void CCompassCanvas::BuildGeometry() {
    ASSERTMSG(m_intensities.Count() == m_points.Count(),
              "m_intensities.Count() == m_points.Count()");
    m_vertices.Clear();
    m_indices.Clear();
    const float w = m_view.disc.x1 - m_view.disc.x0, h = m_view.disc.y1 - m_view.disc.y0;
    const Coord2f mid{w / 2, h / 2};
    const float rim = COMPASS_MARK_RADIUS * w;
    unsigned first = 0;
    // The step adds the line's knot count even when the body skips the line, so first keeps
    // pointing at the right knots.
    for (unsigned line = 0; line < m_knotCounts.Count(); first += m_knotCounts[line++]) {
        // A line of n knots has n pairs plus three in each of the n - 1 gaps, so 4n - 3 pairs: two
        // knots give 5 pairs and 10 vertices.
        const unsigned n = m_knotCounts[line];
        // Indices are 16 bits: a line that would not fit is left out.
        if (m_vertices.Count() + 2 * (4 * n - 3) > MAX_VERTICES)
            continue;
        const Coord2f* p = m_points.Ptr() + first;
        const float* intensity = m_intensities.Ptr() + first;
        Coord2f prev{0, 0};
        auto pair = [&](Coord2f at, Coord2f tangent, uint32_t colour, float v) {
            Coord2f t = Normalised(tangent);
            // A tangent that points against the previous one is turned round, which keeps the left
            // and right vertices on their sides; otherwise the ribbon would cross over itself at a
            // sharp bend.
            if (t.x * prev.x + t.y * prev.y < 0)
                t = Coord2f{-t.x, -t.y};
            prev = t;
            const Coord2f o{-t.y * COMPASS_LINE_HALF_WIDTH, t.x * COMPASS_LINE_HALF_WIDTH};
            const auto b = uint16_t(m_vertices.Count());
            m_vertices.Add(FrameDynasetVertex{at.x - o.x, at.y - o.y, 0, colour, 0, v});
            m_vertices.Add(FrameDynasetVertex{at.x + o.x, at.y + o.y, 0, colour, 0.5f, v});
            return b;
        };
        for (unsigned j = 0; j < n; ++j) {
            const uint32_t colour = WithAlpha(m_lineColours[line] | 0xFF000000u, intensity[j]);
            const Coord2f P0 = p[j ? j - 1 : j], P1 = p[j];
            // At the ends the missing neighbours are replaced by the nearest knot, so a line of
            // two knots works as well.
            const Coord2f P2 = p[j + 1 < n ? j + 1 : j];
            const Coord2f P3 = j + 2 < n ? p[j + 2] : P2;
            // A, B and C are the cubic, square and linear terms of the curve from P1 to P2. At t =
            // 0 it gives P1 and at t = 1 it gives P2, so the pieces meet in the knots.
            const Coord2f A{(-P0.x + 3 * P1.x - 3 * P2.x + P3.x) / 2,
                            (-P0.y + 3 * P1.y - 3 * P2.y + P3.y) / 2};
            const Coord2f B{(2 * P0.x - 5 * P1.x + 4 * P2.x - P3.x) / 2,
                            (2 * P0.y - 5 * P1.y + 4 * P2.y - P3.y) / 2};
            const Coord2f C{(P2.x - P0.x) / 2, (P2.y - P0.y) / 2};
            // The texture's ends are kept for the first and last knot, and everything between uses
            // its middle at 0.25, so the line can be of any length without stretching its ends.
            const float v = j == 0 ? 0.0f : j == n - 1 ? 0.5f : 0.25f;
            const uint16_t at = pair(P1, C, colour, v);
            // Joins this pair to the one before. The first knot has none, and reaching back from
            // it would tie two separate lines together.
            if (j > 0)
                for (uint16_t i : {0, 2, 1, 1, 2, 3})
                    m_indices.Add(uint16_t(at - 2 + i));
            if (j + 1 == n)
                break;
            // The curve points take the colour of the knot they start from.
            for (float t : {0.25f, 0.5f, 0.75f}) {
                Coord2f c{((A.x * t + B.x) * t + C.x) * t + P1.x, ((A.y * t + B.y) * t + C.y) * t + P1.y};
                const float dx = c.x - mid.x, dy = c.y - mid.y, sq = dx * dx + dy * dy;
                // The curve can swing outside its knots, so its points are pulled back to the rim
                // one by one.
                if (sq > rim * rim) {
                    const float k = rim / std::sqrt(sq);
                    c = Coord2f{mid.x + dx * k, mid.y + dy * k};
                }
                const Coord2f tangent{(3 * A.x * t + 2 * B.x) * t + C.x, (3 * A.y * t + 2 * B.y) * t + C.y};
                const uint16_t b = pair(c, tangent, colour, 0.25f);
                for (uint16_t i : {0, 2, 1, 1, 2, 3})
                    m_indices.Add(uint16_t(b - 2 + i));
            }
        }
    }
}

// The view is stored first because the steps below place things with it. Pings and flags change
// the transforms of their models, while the lines are rebuilt from scratch each time.
void CCompassCanvas::Update(const CompassView& view, bool rebuilding) {
    m_view = view;
    // The lines are drawn relative to the rectangle the canvas first lays out in.
    if (!m_placed) {
        m_placed = true;
        CompassSetWorld(m_lineModel, CompassXform().Translate(0, view.disc.y0, 0));
    }
    const uint32_t now = CompassInt().clockMs();
    // The first update has no previous one: nothing has aged yet.
    const uint32_t dtMs = m_lastUpdate ? now - m_lastUpdate : 0;
    const float dt = float(dtMs) / 1000.0f;
    UpdatePings(dt, rebuilding);
    UpdateFlags();
    if (m_sendCountdown > dtMs) {
        m_sendCountdown -= dtMs;
    } else {
        m_sendCountdown = COMPASS_SEND_MS - m_sendCountdown;
        // With nothing waiting no message goes out.
        if (m_sendBuffer.Count())
            Flush();
    }
    // Zero means that there was no update yet, so a clock reading of 0 is stored as 1.
    m_lastUpdate = now ? now : 1;
    UpdateLines(now, dt);
    BuildGeometry();
    // Refilled in place: a line drawn by this update shows in this frame, with no rebuild.
    const bool any = m_vertices.Count() > 0;
    // With no line the bounds shrink to a point.
    const Coord3f hi = any ? Coord3f{LINE_BOUND, LINE_BOUND, LINE_BOUND} : Coord3f{0, 0, 0};
    CompassFillModel(m_lineModel, m_vertices.Ptr(), m_vertices.Count(), m_indices.Ptr(),
                     m_indices.Count(), Coord3f{0, 0, 0}, hi);
}

void CCompassCanvas::Draw(uint32_t frameId) {
    // The line model is put on the content even when it is empty, so that Update can fill it later
    // without a rebuild.
    CompassDrawModel(frameId, m_lineModel, LINE_LAYER);
    for (const CompassPing& p : m_pings) {
        CompassDrawModel(frameId, p.waveModel, PING_LAYER);
        CompassDrawModel(frameId, p.markModel, PING_LAYER);
    }
    for (const CompassFlagSlot& slot : m_flags)
        if (slot.shown)
            CompassDrawModel(frameId, slot.icon, FLAG_LAYER);
}

namespace {
bool CanvasFlagOnMarker(bool (*onMarker)(Coord2f), const AgentPoint& point) {
    return onMarker && onMarker(Coord2f{point.x, point.y});
}
} // namespace

// Returns the frame's canvas; with create false the result may be null and must be checked.
CCompassCanvas* CompassCanvasOf(uint32_t frameId, bool create) {
    return s_canvases.Of(frameId, create);
}

void CompassCanvasRelease(uint32_t frameId) {
    s_canvases.Release(frameId);
}

void CompassCanvasUpdate(uint32_t frameId, const CompassView& view, bool rebuilding) {
    CompassCanvasOf(frameId, true)->Update(view, rebuilding);
}

// Draws nothing for a frame without a canvas and doesn't make one.
void CompassCanvasDraw(uint32_t frameId) {
    if (CCompassCanvas* canvas = CompassCanvasOf(frameId, false))
        canvas->Draw(frameId);
}

// Hands a message to the frame's canvas. The payload is read as the type that belongs to msg, so
// the two must match. The onMarker test may be null, in which case flags get their plain picture.
void CompassCanvasNotify(uint32_t frameId, uint32_t msg, const void* payload,
                         bool (*onMarker)(Coord2f world)) {
    CCompassCanvas* canvas = CompassCanvasOf(frameId, false);
    if (!canvas || !payload)
        return;
    switch (msg) {
    case UI_MSG_CHAR_COMPASS_DRAWING: {
        CompassDrawingMsg drawing{};
        if (CompassDrawingDecode(static_cast<const UiMsgCharCompassDrawing*>(payload), &drawing))
            canvas->ReceiveDrawing(drawing);
        break;
    }
    case UI_MSG_CHAR_COMPASS_PING: {
        Coord2f world{0, 0};
        uint32_t colour = 0;
        if (CompassPingDecode(static_cast<const uintptr_t*>(payload), &world, &colour))
            canvas->AddPing(world, colour);
        break;
    }
    case UI_MSG_CHAR_HERO_MOVE_TO_POINT: {
        const auto* flag = static_cast<const UiMsgHeroMoveToPoint*>(payload);
        const AgentPoint point{SvcWordFloat(flag->x), SvcWordFloat(flag->y),
                               static_cast<uint32_t>(flag->plane), 0};
        canvas->ShowFlag(static_cast<uint32_t>(flag->agent), point,
                         CanvasFlagOnMarker(onMarker, point));
        break;
    }
    case UI_MSG_CHAR_COMPASS_POINT: {
        const auto* flag = static_cast<const UiMsgCompassPoint*>(payload);
        const AgentPoint point{SvcWordFloat(flag->x), SvcWordFloat(flag->y),
                               static_cast<uint32_t>(flag->plane), 0};
        // Agent 0 makes ShowFlag treat this as the party's flag.
        canvas->ShowFlag(0, point, CanvasFlagOnMarker(onMarker, point));
        break;
    }
    // The target may be 0, which AddAgentPing ignores.
    case UI_MSG_PARTY_LIST:
        canvas->AddAgentPing(
            static_cast<uint32_t>(static_cast<const UiMsgPartyCalledTarget*>(payload)->target));
        break;
    default:
        break;
    }
}

// Reaches the canvases that exist now; one made later starts without the path.
void CompassCanvasSetPath(uint32_t count, const Coord2f* points) {
    s_canvases.ForEach([&](CCompassCanvas* canvas) { canvas->SetPath(count, points); });
}
