/*
 * Keeps the parts of up to four compasses in a fixed table keyed by frame id and passes the
 * compass's calls on to them. The update functions claim a slot and make a part the first time it
 * is needed; drawing, messages and the accessors just look the slot up and do nothing without one.
 * CompassPartsRelease deletes the parts and frees the slot. Hit tests and tips come without a
 * frame id, so they go to whichever compass PartsAnyMarkers picks.
 */
#include "ui/game/map/compass/compassparts.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "game/char/chclinote.h"
#include "ui/game/map/compass/compassmap.h"
#include "ui/game/map/compass/compassmarker.h"
#include "ui/game/map/compass/compasstarget.h"

#include <cmath>

namespace compassparts {

// The record owns its parts through plain pointers, so clearing or overwriting a slot without
// CompassPartsRelease leaks them. A pointer stays null until the matching update has run.
struct CompassPartsRec {
    uint32_t frameId;
    CCompassMap* minimap;
    CCompassModel* rose;
    CCompassMarkers* markers;
    CCompassTarget* target;
};
// Normally one compass (the game screen makes it again on every map); a frame id of 0 marks
// a free slot.
constexpr unsigned PARTS_MAX_COMPASSES = 4;
CompassPartsRec s_parts[PARTS_MAX_COMPASSES];

// The frameId test keeps an id of 0 from matching a free slot.
CompassPartsRec* PartsFind(uint32_t frameId) {
    for (CompassPartsRec& p : s_parts)
        if (frameId && p.frameId == frameId)
            return &p;
    return nullptr;
}

// Null (logged) when every slot is taken.
CompassPartsRec* PartsGet(uint32_t frameId) {
    if (CompassPartsRec* p = PartsFind(frameId))
        return p;
    // Takes the first free slot, which may be a gap left by a released compass. The lookup above
    // has already run, so a frame cannot get two slots.
    for (CompassPartsRec& p : s_parts) {
        if (!p.frameId) {
            p = CompassPartsRec{frameId, nullptr, nullptr, nullptr, nullptr};
            return &p;
        }
    }
    LogMsg(LOG_ERROR, "Compass: more than %u compasses; frame %u draws nothing",
           PARTS_MAX_COMPASSES, frameId);
    return nullptr;
}

// The markers that answer hit tests which carry no frame (there is normally one compass).
CCompassMarkers* PartsAnyMarkers() {
    // Testing before the decrement walks 3, 2, 1, 0 without the unsigned index wrapping. With
    // markers in slots 0 and 1, slot 1 answers.
    for (unsigned i = PARTS_MAX_COMPASSES; i-- > 0;)
        if (s_parts[i].frameId && s_parts[i].markers)
            return s_parts[i].markers;
    return nullptr;
}

} // namespace compassparts

using namespace compassparts;

const uint32_t COMPASS_PARTS_UI_MSGS[] = {0x1000008e,
                                          0x1000008f,
                                          UI_MSG_CHAR_CHALLENGE_ADDED,
                                          UI_MSG_CHAR_CHALLENGE_ABANDONED,
                                          UI_MSG_CHAR_CHALLENGE_MARKER,
                                          UI_MSG_CHAR_CHALLENGE_REMOVED,
                                          UI_MSG_CHAR_CHALLENGE_ACTIVE,
                                          UI_MSG_CHAR_CHALLENGE_MAP};
const unsigned COMPASS_PARTS_UI_MSG_COUNT =
    sizeof(COMPASS_PARTS_UI_MSGS) / sizeof(COMPASS_PARTS_UI_MSGS[0]);

// SetRect on later calls carries a moved or resized disc over to parts that already exist.
void CompassMinimapUpdate(uint32_t frameId, const CompassView& view, float) {
    CompassPartsRec* p = PartsGet(frameId);
    if (!p)
        return;
    if (!p->rose)
        p->rose = new CCompassModel(view.disc);
    else
        p->rose->SetRect(view.disc);
    if (!p->minimap)
        p->minimap = new CCompassMap(view.disc);
    else
        p->minimap->SetRect(view.disc);
    p->rose->Update(view.rotation);
    p->minimap->Update(view);
}

void CompassMarkersUpdate(uint32_t frameId, const CompassView& view, float) {
    CompassPartsRec* p = PartsGet(frameId);
    if (!p)
        return;
    if (!p->markers)
        p->markers = new CCompassMarkers(view.disc);
    // A marker is hovered only under a dragged flag; once the drag is over it fades again.
    if (!FrameIsDragging())
        p->markers->SetHovered(0);
    // Has to follow the hover reset, since Update works out the alpha from the hovered marker; the
    // other way round the marker would stay bright a frame longer.
    p->markers->Update(view);
}

void CompassAgentsUpdate(uint32_t frameId, const CompassView& view, float dt) {
    CompassPartsRec* p = PartsGet(frameId);
    if (!p)
        return;
    if (!p->target)
        p->target = new CCompassTarget(frameId, view.disc);
    p->target->Update(view, dt);
}

void CompassPartsDraw(uint32_t frameId) {
    CompassPartsRec* p = PartsFind(frameId);
    if (!p)
        return;
    if (p->markers)
        p->markers->Draw(frameId);
    if (p->rose)
        p->rose->Draw(frameId);
    if (p->minimap)
        p->minimap->Draw(frameId);
    if (p->target)
        p->target->Draw(frameId);
}

// Parts that were not made are null, which delete accepts. Zeroing the frame id frees the slot,
// and a second release finds nothing to do.
void CompassPartsRelease(uint32_t frameId) {
    CompassPartsRec* p = PartsFind(frameId);
    if (!p)
        return;
    delete p->rose;
    delete p->minimap;
    delete p->target;
    delete p->markers;
    *p = CompassPartsRec{0, nullptr, nullptr, nullptr, nullptr};
}

// The markers get the message first, and one they accept does not reach the target. It counts as
// handled even if nothing needs redrawing; the frame is invalidated just when NeedsDraw says so.
bool CompassPartsUiMessage(uint32_t frameId, uint32_t msg, void* p1) {
    CompassPartsRec* p = PartsFind(frameId);
    if (!p)
        return false;
    if (p->markers && p->markers->OnUiMessage(msg, p1)) {
        if (p->markers->NeedsDraw())
            FrameInvalidateContent(frameId);
        return true;
    }
    return p->target && p->target->OnUiMessage(msg, p1);
}

// Asking also sets the hover: a hit lights that marker, and a miss returns 0 and clears the one
// before.
uint32_t CompassMarkerAt(Coord2f point) {
    CCompassMarkers* markers = PartsAnyMarkers();
    if (!markers)
        return 0;
    const uint32_t marker = markers->MarkerAtFrame(point, nullptr);
    markers->SetHovered(marker);
    return marker;
}

uint32_t CompassMarkerAtWorld(Coord2f point) {
    CCompassMarkers* markers = PartsAnyMarkers();
    return markers ? markers->MarkerAtWorld(point) : 0;
}

// On failure name is null and pos is left alone. A marker without an entry, unknown to the service
// or with an empty name has no tip. The position is the one stored in the entry, and the name is
// handed out as the service's pointer, not a copy.
bool CompassMarkerTip(uint32_t marker, const char16_t** name, Coord2f* pos) {
    *name = nullptr;
    CCompassMarkers* markers = PartsAnyMarkers();
    const CompassMarkerEntry* e = markers ? markers->Entry(marker) : nullptr;
    CharCliMarker m{};
    if (!e || !CompassMapServices().markerGet(marker, &m) || !m.name || !*m.name)
        return false;
    *name = m.name;
    *pos = Coord2f{e->x, e->y};
    return true;
}

// An agent that is missing, invalid or without a position falls through to the marker instead of
// failing. When neither gives a point, out is not written.
bool CompassTargetPoint(Coord2f* out) {
    const uint32_t agent = AvGetControlledAgent();
    Coord3f pos{0, 0, 0};
    if (agent && AvValidate(agent) && AvGetPosition(&pos, agent)) {
        *out = Coord2f{pos.x, pos.y};
        return true;
    }
    CharCliMarker m{};
    if (const uint32_t marker = AvGetMarker()) {
        if (CompassMapServices().markerGet(marker, &m)) {
            *out = Coord2f{m.point.x, m.point.y};
            return true;
        }
    }
    return false;
}

namespace compassparts {

// The pointer to member picks the part and also fixes T, so four accessors share one lookup. Null
// means either an unknown frame or a part not made yet.
template <class T> T* PartOf(uint32_t frameId, T* CompassPartsRec::*part) {
    CompassPartsRec* p = PartsFind(frameId);
    return p ? p->*part : nullptr;
}

} // namespace compassparts

CCompassMap* CompassPartsMinimap(uint32_t frameId) {
    return PartOf(frameId, &CompassPartsRec::minimap);
}
CCompassModel* CompassPartsRose(uint32_t frameId) {
    return PartOf(frameId, &CompassPartsRec::rose);
}
CCompassMarkers* CompassPartsMarkers(uint32_t frameId) {
    return PartOf(frameId, &CompassPartsRec::markers);
}
CCompassTarget* CompassPartsTarget(uint32_t frameId) {
    return PartOf(frameId, &CompassPartsRec::target);
}
