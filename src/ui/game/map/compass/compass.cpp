/*
 * Runs the compass frame: CompassFrameProc turns frame messages into flag choices, drops, pen
 * events, marker tooltips and view updates. Per-frame state sits in CCompass, while flags, markers
 * and drawing are reached through the table s_parts, shared by all compasses, whose entries may be
 * empty. A draw-begin message runs Update, which moves the centre and rotation and hands a
 * CompassView to the parts; this waits for the first content rebuild, which lays out the disc. The
 * mode is the flag being placed: a click or hotkey sets it and requests a drag, the next Update
 * starts that drag, and OnDrop places the flag or ends the choice.
 */
#include "ui/game/map/compass/compass.h"
#include "ui/game/map/compass/compassaicontrol.h"
#include "ui/game/map/compass/compasscanvas.h"
#include "ui/game/map/compass/compassint.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/game/map/compass/compassparts.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <cmath>

namespace compassframe {

// Registered UI messages: the party changes that may add or remove flag buttons.
constexpr uint32_t UI_MSG_PARTY_CHANGES[] = {0x10000119, 0x1000011a, 0x1000011c, 0x1000011d,
                                             0x10000120};
// Registered UI messages about flags, pings and drawings.
constexpr uint32_t UI_MSG_FLAG_CHANGES[] = {0x1000009c, 0x1000009d, 0x1000009e, 0x1000009f,
                                            0x10000113};
// The compass is a square disc area plus a strip a tenth of its width high; a width of 200 needs a
// height of 220.
constexpr float HEIGHT_PER_WIDTH = 1.1f;
constexpr float TOOLTIP_GAP = 12;
constexpr uint32_t TOOLTIP_ANCHOR_LOWER_LEFT = 3;
// Squared length of the camera direction on the ground plane, so about 0.032 unsquared. Below it
// the camera looks almost straight up or down and gives no usable heading.
constexpr float MIN_FACING_SQ = 0.001f;
constexpr uint32_t DRAG_ENDS_ON_PRESS = 1; // drag mode
constexpr uint32_t DRAG_VALUE_FLAG = 0;    // the value that marks a compass flag
// The art sheets of the frame's image lists.
constexpr uint32_t BUTTON_ART = 256681, BUTTON_IMAGES = 27;
constexpr uint32_t FLAG_ART = 256682, FLAG_IMAGES = 8;

// State of one compass frame. A flag choice passes through three fields: pendingFlag while a
// hotkey waits for its timer, mode once it is chosen, and dragRequest until Update has started the
// drag.
struct CCompass final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    uint32_t mode = COMPASS_FLAG_NONE;
    Coord2f size{0, 0};
    // Unit vector on the ground plane, kept from the last usable camera direction.
    Coord2f facing{0, 1};
    // Set by input handlers and consumed by the next Update, which drops it if the mode has been
    // cancelled in between.
    bool dragRequest = false;
    uint32_t pendingFlag = COMPASS_FLAG_NONE;
    uint32_t frameId = 0;
    // Latched: a rebuild can set it but nothing clears it again.
    bool buttons = false; // the flag buttons exist
    // Marker found by the last drag-over; the tooltip is rebuilt when this changes, not on every
    // move.
    uint32_t hoverMarker = 0;
    bool hasView = false; // the disc has been laid out
    Rect2f disc{0, 0, 0, 0};
    // Last finite target, kept when the part has none to give.
    Coord2f target{0, 0};
    // World direction that points up on the compass; (0, 1) leaves the world axes unturned.
    Coord2f rotation{0, 1};
    // Its value is the view centre for everyone, but the spring moves it just for observers;
    // otherwise Update writes it directly.
    SpringDamper2 centre;
    // Owned by this frame and closed in OnDestroy.
    CompassImages images{nullptr, nullptr};
};

// ---- Entries a record leaves empty: logged once each, and nothing is done ----

enum Miss : unsigned {
    MISS_BUTTONS,
    MISS_BUTTON_AT,
    MISS_AVAILABLE,
    MISS_PARTY_FLAG,
    MISS_REMOVE,
    MISS_AT_SCREEN,
    MISS_AT_POINT,
    MISS_PATH,
    MISS_MARKERS,
    MISS_UPDATE,
    MISS_TARGET,
    MISS_DIRECTION,
    MISS_OBSERVER,
    MISS_PREF,
    MISS_PEN,
    MISS_NOTIFY,
    MISS_RELEASE,
    MISS_COUNT
};
// One marker per kind of entry for the whole process, not per compass, so several compasses still
// log a gap once.
std::atomic<bool> s_missed[MISS_COUNT];
// Indexed by Miss, so the order must follow the enum. A value added there without a name here
// would leave a null pointer for the log call.
constexpr const char* MISS_NAMES[MISS_COUNT] = {
    "flag buttons",   "flag button hit test", "flag availability", "party flag point",
    "flag removal",   "flag placement",       "flag placement",    "path line",
    "map markers",    "compass drawing",      "compass centre",    "camera direction",
    "observer state", "preferences",          "drawings",          "flags and pings",
    "flag parts",
};
void Missing(Miss m) {
    if (UpcallFirstMiss(&s_missed[m]))
        LogMissingService("Compass: no %s; nothing is done", MISS_NAMES[m]);
}

// The services that are built are called from the start.
bool DefaultViewDirection(Coord3f* out) {
    GmCamGetViewDirection(out, false);
    return true;
}
bool DefaultIsObserver() {
    return MissionCliIsObserver() != 0;
}
bool DefaultPrefFlag(uint32_t pref) {
    return PrefGetFlag(pref) != 0;
}
// The compass whose content is being rebuilt (0: none); its parts then ask for no rebuild.
uint32_t s_rebuilding = 0;

// One call per part that follows the view.
void DefaultUpdate(uint32_t frameId, const CompassView& view, float dt) {
    CompassMinimapUpdate(frameId, view, dt);
    CompassMarkersUpdate(frameId, view, dt);
    CompassAgentsUpdate(frameId, view, dt);
    // The last argument is true while this frame's UpdateContent is running. It draws straight
    // after the update, so a further rebuild request would be redundant.
    CompassFlagsUpdate(frameId, view, s_rebuilding == frameId);
    CompassButtonsUpdate(frameId, view);
}
// Flag buttons, markers, canvas, rose, minimap, agents: markers sit on a layer of their own.
void DefaultDraw(uint32_t frameId) {
    CompassFlagsDraw(frameId);
    CompassPartsDraw(frameId);
}
void DefaultRelease(uint32_t frameId) {
    CompassPartsRelease(frameId);
    CompassFlagsRelease(frameId);
}
// Fields are assigned by name on a zeroed table, so the order of the struct's members does not
// matter and anything not set here stays null.
constexpr CompassPartsProcs DefaultParts() {
    CompassPartsProcs p{};
    p.buttonsWanted = CompassButtonsWanted;
    p.buttonAt = CompassButtonAt;
    p.flagAvailable = CompassFlagAvailable;
    p.partyFlagPlaced = CompassPartyFlagPlaced;
    p.removeFlag = CompassRemoveFlags;
    p.placeFlagAtScreen = CompassPlaceFlagAtScreen;
    p.placeFlagAtPoint = CompassPlaceFlagAtPoint;
    p.setPath = CompassCanvasSetPath;
    p.markerAt = CompassMarkerAt;
    p.markerTip = CompassMarkerTip;
    p.update = DefaultUpdate;
    p.targetPoint = CompassTargetPoint;
    p.draw = DefaultDraw;
    p.release = DefaultRelease;
    p.uiMessage = CompassPartsUiMessage;
    p.pen = CompassFlagsPen;
    p.notify = CompassFlagsNotify;
    p.viewDirection = DefaultViewDirection;
    p.isObserver = DefaultIsObserver;
    p.prefFlag = DefaultPrefFlag;
    return p;
}
constexpr CompassPartsProcs s_partsDefault = DefaultParts();
// Never null: CompassSetProcs falls back to the default table, so callers test just the entry they
// need.
const CompassPartsProcs* s_parts = &s_partsDefault;

bool ButtonsWanted() {
    if (s_parts->buttonsWanted)
        return s_parts->buttonsWanted();
    Missing(MISS_BUTTONS);
    return false;
}
// Both outputs are cleared before the part is asked, so with no hit test the caller sees no
// button, no clear-all and nothing unavailable.
uint32_t ButtonAt(Coord2f point, bool* clearAll, bool* unavailable) {
    *clearAll = false;
    *unavailable = false;
    if (s_parts->buttonAt)
        return s_parts->buttonAt(point, clearAll, unavailable);
    Missing(MISS_BUTTON_AT);
    return COMPASS_FLAG_NONE;
}
bool FlagAvailable(uint32_t flag) {
    if (s_parts->flagAvailable)
        return s_parts->flagAvailable(flag);
    Missing(MISS_AVAILABLE);
    return false;
}
// Passing COMPASS_FLAG_NONE means every flag, as the clear-all button and the cancel message do.
void RemoveFlag(uint32_t flag) {
    if (s_parts->removeFlag)
        s_parts->removeFlag(flag);
    else
        Missing(MISS_REMOVE);
}
bool IsObserver() {
    if (s_parts->isObserver)
        return s_parts->isObserver();
    Missing(MISS_OBSERVER);
    return false;
}
bool PrefFlag(uint32_t pref) {
    if (s_parts->prefFlag)
        return s_parts->prefFlag(pref);
    Missing(MISS_PREF);
    return false;
}

void Pen(uint32_t frameId, uint32_t event, Coord2f point) {
    if (s_parts->pen)
        s_parts->pen(frameId, event, point);
    else
        Missing(MISS_PEN);
}

bool Finite(Coord2f p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The party flag is asked of its part; the others belong to heroes, with flag 1 at hero index 0. A
// hero whose point is infinite in both coordinates has no flag placed, and an index without a hero
// counts as not placed.
bool FlagPlaced(uint32_t flag) {
    if (flag == COMPASS_FLAG_PARTY) {
        if (s_parts->partyFlagPlaced)
            return s_parts->partyFlagPlaced();
        Missing(MISS_PARTY_FLAG);
        return false;
    }
    if (flag >= COMPASS_FLAG_NONE)
        return false;
    const CharCliActiveHero* hero = CharCliHeroEnum(flag - 1);
    return hero && !(hero->point.x == INFINITY && hero->point.y == INFINITY);
}

CompassView ViewOf(const CCompass& c) {
    return CompassView{c.disc, Coord2f{c.centre.value[0], c.centre.value[1]}, c.rotation, c.facing};
}

// The rebuild lets the drawn content follow the new mode.
void SetMode(CCompass* c, uint32_t mode) {
    c->mode = mode;
    FrameInvalidateContent(c->frameId);
}

// Back to no flag, dropping the flag that follows the mouse.
void CancelMode(CCompass* c) {
    SetMode(c, COMPASS_FLAG_NONE);
    if (FrameIsDragging())
        FrameDragCancel();
}

// Called with the elapsed time on draw-begin and with 0 from UpdateContent. The drag request is
// handled before the layout check, so it is used up even when there is no disc yet.
void Update(CCompass* c, float dt) {
    // A choice cancelled before this frame leaves no flag to pick up.
    if (c->dragRequest && c->mode != COMPASS_FLAG_NONE) {
        FrameDragStart(c->frameId, FRAME_MOUSE_BUTTON_LEFT, DRAG_ENDS_ON_PRESS, DRAG_VALUE_FLAG,
                       nullptr, 0);
        FrameInvalidateContent(c->frameId);
    }
    c->dragRequest = false;
    if (!c->hasView)
        return;
    Coord2f target{0, 0};
    if (s_parts->targetPoint) {
        // A failed or non-finite answer keeps the previous target, so the map does not jump to the
        // origin.
        if (s_parts->targetPoint(&target) && Finite(target))
            c->target = target;
    } else {
        Missing(MISS_TARGET);
    }
    c->centre.target[0] = c->target.x;
    c->centre.target[1] = c->target.y;
    // An observer's view glides to a new target through the spring. Otherwise the centre snaps to
    // it, and the velocity is zeroed so that a later switch to observing starts from rest.
    if (IsObserver()) {
        c->centre.Update(dt);
        // A bad step (a negative or endless dt) must not leave the centre undefined.
        if (!std::isfinite(c->centre.value[0]) || !std::isfinite(c->centre.value[1]))
            c->centre = SpringDamper2{COMPASS_CENTRE_SMOOTH, {c->target.x, c->target.y}};
    } else {
        c->centre.value[0] = c->target.x;
        c->centre.value[1] = c->target.y;
        c->centre.velocity[0] = c->centre.velocity[1] = 0;
    }
    Coord3f dir{0, 0, 0};
    if (s_parts->viewDirection) {
        if (s_parts->viewDirection(&dir)) {
            // Only the ground part counts. A direction of (0.6, 0, -0.8) gives 0.36, length 0.6
            // and facing (1, 0); (0.01, 0.02, -1) gives 0.0005, which is below the limit, and the
            // old facing stays.
            const float sq = dir.x * dir.x + dir.y * dir.y;
            if (std::isfinite(sq) && sq > MIN_FACING_SQ) {
                const float len = std::sqrt(sq);
                c->facing = Coord2f{dir.x / len, dir.y / len};
            }
        }
    } else {
        Missing(MISS_DIRECTION);
    }
    // North-up fixes the rotation but not the facing, which still goes to the parts in the view.
    c->rotation = PrefFlag(COMPASS_PREF_NORTH_UP) ? Coord2f{0, 1} : c->facing;
    if (s_parts->update)
        s_parts->update(c->frameId, ViewOf(*c), dt);
    else
        Missing(MISS_UPDATE);
}

void UpdateContent(CCompass* c, const FrameUpdateContentParams& p) {
    const float w = p.size.x, h = p.size.y;
    c->size = p.size;
    // The disc and hasView must be set before Update runs, which returns early without a view and
    // passes the disc on to the parts.
    c->disc = CompassDiscRect(w, h);
    c->hasView = true;
    if (ButtonsWanted())
        c->buttons = true;
    // Saved and restored rather than cleared, so a rebuild nested inside another one does not end
    // the outer one's mark.
    const uint32_t outer = s_rebuilding;
    s_rebuilding = c->frameId;
    Update(c, 0);
    if (s_parts->draw)
        s_parts->draw(c->frameId);
    s_rebuilding = outer;
}

// A click overrides a hotkey still waiting for its timer, so the pending flag goes first, even
// when there are no buttons.
void OnMouseUp(CCompass* c, Coord2f point) {
    c->pendingFlag = COMPASS_FLAG_NONE;
    FrameKillTimer(c->frameId, COMPASS_TIMER_HOTKEY);
    if (!c->buttons)
        return;
    bool clearAll = false, unavailable = false;
    // COMPASS_FLAG_NONE is the top of the range, so anything greater is folded into it and cannot
    // become a mode.
    uint32_t result = ButtonAt(point, &clearAll, &unavailable);
    if (result > COMPASS_FLAG_NONE)
        result = COMPASS_FLAG_NONE;
    if (unavailable) {
        result = COMPASS_FLAG_NONE;
    } else if (clearAll) {
        RemoveFlag(COMPASS_FLAG_NONE);
    } else if (result == COMPASS_FLAG_NONE) {
        // A click beside the buttons puts back the flag that follows the mouse.
        if (FrameIsDragging())
            FrameDragCancel();
    } else if (c->mode == COMPASS_FLAG_NONE) {
        // A drag is requested only when no flag was chosen. Going from flag 2 to flag 3 changes
        // the mode alone and keeps the drag already under way.
        c->dragRequest = true;
    }
    SetMode(c, result);
}

// The radius is a fraction of the disc's width, measured from its middle, and the rim counts as
// inside. Before the first layout no point is inside.
bool InsideDisc(const CCompass& c, Coord2f p) {
    const float side = c.disc.x1 - c.disc.x0;
    const float cx = (c.disc.x0 + c.disc.x1) * 0.5f, cy = (c.disc.y0 + c.disc.y1) * 0.5f;
    const float r = side * COMPASS_DISC_RADIUS;
    const float dx = p.x - cx, dy = p.y - cy;
    return c.hasView && side > 0 && dx * dx + dy * dy <= r * r;
}

void PlaceAtPoint(CCompass* c, Coord2f world) {
    if (s_parts->placeFlagAtPoint)
        s_parts->placeFlagAtPoint(c->mode, world);
    else
        Missing(MISS_AT_POINT);
}

// The tests run in order of precedence: unavailable button, modifier, clear-all, flag button, then
// the map. With the modifier bit set, a drop on a button removes that button's flag instead of
// picking it up.
void OnDrop(CCompass* c, const FrameMsgDrag& d) {
    const Coord2f point{d.x, d.y};
    bool clearAll = false, unavailable = false;
    uint32_t button = c->buttons ? ButtonAt(point, &clearAll, &unavailable) : COMPASS_FLAG_NONE;
    if (button > COMPASS_FLAG_NONE)
        button = COMPASS_FLAG_NONE;
    if (unavailable) {
        SetMode(c, COMPASS_FLAG_NONE);
    } else if (d.modifiers & 1) {
        RemoveFlag(button);
        SetMode(c, COMPASS_FLAG_NONE);
    } else if (clearAll) {
        RemoveFlag(COMPASS_FLAG_NONE);
        SetMode(c, COMPASS_FLAG_NONE);
    } else if (button != COMPASS_FLAG_NONE) {
        // Dropping a flag on its own button puts it back. Another button swaps flags: this drop
        // ended the old drag, so a new one is requested for the next Update.
        if (button == c->mode) {
            SetMode(c, COMPASS_FLAG_NONE);
        } else {
            c->dragRequest = true;
            SetMode(c, button);
        }
    } else {
        // Placement reads c->mode, so it has to come before the reset below. A drop outside the
        // disc places nothing.
        if (c->mode != COMPASS_FLAG_NONE && Finite(point) && InsideDisc(*c, point))
            PlaceAtPoint(c, CompassFrameToWorld(ViewOf(*c), point));
        SetMode(c, COMPASS_FLAG_NONE);
    }
}

uint32_t MarkerAt(Coord2f point) {
    if (s_parts->markerAt)
        return s_parts->markerAt(point);
    Missing(MISS_MARKERS);
    return 0;
}

// Shows the hovered marker's name beside it, growing toward the screen centre.
void ShowMarkerTip(CCompass* c, uint32_t marker) {
    const uint32_t id = c->frameId;
    // Cleared first, so every early return below leaves no stale tip behind.
    FrameClearTooltip(id);
    const char16_t* name = nullptr;
    Coord2f pos{0, 0};
    // The tests short-circuit: marker 0 means none, and name and position are examined only after
    // the part has filled them.
    if (!marker || !s_parts->markerTip || !s_parts->markerTip(marker, &name, &pos) ||
        !TextValidateCoded(name) || !Finite(pos))
        return;
    CArray<char16_t> text(32);
    TextBufferAppendCoded(&text, name);
    // The size is passed in bytes, hence the factor for 16-bit characters.
    FrameSetTooltip(id, 0, UiTipTextProc, text.Ptr(), text.Count() * uint32_t(sizeof(char16_t)));
    // The compass's middle in screen space decides which way the tip grows, whatever the marker's
    // own position.
    const Coord2f centre = FrameConvertPoint(id, Coord2f{c->size.x * 0.5f, c->size.y * 0.5f}, 0);
    Coord2f offset{0, 0};
    const uint32_t corner = CompassTooltipCorner(centre, FrameGetScreenSize(), &offset);
    FrameSetTooltipPlacement(id, TOOLTIP_ANCHOR_LOWER_LEFT, corner,
                             Coord2f{pos.x + offset.x, pos.y + offset.y});
}

// A key press does not choose at once but waits for the timer, so a second press can mean removal.
// Press 2 and wait, and OnHotkeyTimer takes up flag 2; press 2 twice quickly, and flag 2 is
// removed if placed, otherwise nothing happens.
void SelectFlag(CCompass* c, uint32_t flag) {
    if (flag == COMPASS_FLAG_NONE) {
        FrameKillTimer(c->frameId, COMPASS_TIMER_HOTKEY);
        if (c->mode != COMPASS_FLAG_NONE) {
            CancelMode(c);
            c->pendingFlag = COMPASS_FLAG_NONE;
        }
        return;
    }
    // A key index from outside: anything but a flag is ignored.
    if (flag > COMPASS_FLAG_NONE || !FlagAvailable(flag))
        return;
    // Restarting the wait here means that pressing another flag's key replaces the pending one and
    // gets the full time.
    FrameKillTimer(c->frameId, COMPASS_TIMER_HOTKEY);
    if (flag == c->pendingFlag) {
        if (FlagPlaced(flag)) {
            RemoveFlag(flag);
            CancelMode(c);
        }
        c->pendingFlag = COMPASS_FLAG_NONE;
        return;
    }
    FrameSetTimer(c->frameId, COMPASS_TIMER_HOTKEY, COMPASS_HOTKEY_SECONDS);
    c->pendingFlag = flag;
}

// The wait ended without a second press. The flag already in hand is put back, so the key works as
// a toggle; any other flag becomes the mode, with a new drag only if none was chosen before.
void OnHotkeyTimer(CCompass* c) {
    if (c->pendingFlag == COMPASS_FLAG_NONE)
        return;
    if (c->mode == c->pendingFlag) {
        CancelMode(c);
    } else {
        if (c->mode == COMPASS_FLAG_NONE)
            c->dragRequest = true;
        SetMode(c, c->pendingFlag);
    }
    c->pendingFlag = COMPASS_FLAG_NONE;
}

// A null output is ignored, so senders may leave out an answer they do not need.
void SetInt(void* out, int value) {
    if (out)
        *static_cast<int*>(out) = value;
}

// Returns 1 for the compass's own control messages and 0 for the rest, which tells
// CompassFrameProc to keep looking. The placing state is read on entry, so answers describe the
// time before a placement resets the mode.
int OnControl(CCompass* c, uint32_t msg, void* p1, void* p2) {
    const bool placing = c->mode != COMPASS_FLAG_NONE;
    switch (msg) {
    case COMPASS_MSG_FLAG_AT_SCREEN:
        SetInt(p2, placing);
        if (placing && p1) {
            const Coord2f screen = *static_cast<const Coord2f*>(p1);
            if (!Finite(screen)) {
                // nothing under an undefined point; the flag stays selected
            } else if (s_parts->placeFlagAtScreen) {
                s_parts->placeFlagAtScreen(c->mode, screen);
            } else {
                Missing(MISS_AT_SCREEN);
            }
            c->mode = COMPASS_FLAG_NONE;
        }
        return 1;
    case COMPASS_MSG_FLAG_AT_POINT:
        if (placing && p1) {
            const Coord2f world = *static_cast<const Coord2f*>(p1);
            if (Finite(world))
                PlaceAtPoint(c, world);
            c->mode = COMPASS_FLAG_NONE;
        }
        return 1;
    case COMPASS_MSG_IS_PLACING:
        SetInt(p2, placing);
        return 1;
    case COMPASS_MSG_SET_PATH: {
        // The count travels in the pointer parameter. A count without points is ignored, but a
        // count of 0 is passed on even when the points are null.
        const auto count = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p1));
        if (count && !p2)
            return 1;
        if (s_parts->setPath)
            s_parts->setPath(count, static_cast<const Coord2f*>(p2));
        else
            Missing(MISS_PATH);
        return 1;
    }
    case COMPASS_MSG_SELECT_FLAG:
        if (c->buttons)
            SelectFlag(c, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    case COMPASS_MSG_CANCEL_FLAGS:
        RemoveFlag(COMPASS_FLAG_NONE);
        CancelMode(c);
        return 1;
    case COMPASS_MSG_GET_MODE:
        SetInt(p2, static_cast<int>(c->mode));
        return 1;
    case COMPASS_MSG_IS_FLAG_PLACED: {
        const auto flag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p1));
        SetInt(p2, FlagPlaced(flag));
        return 1;
    }
    // Hands out the compass's own handles, not copies; CompassImagesOf duplicates them for callers
    // that keep them.
    case COMPASS_MSG_GET_IMAGES:
        if (p2)
            *static_cast<CompassImages*>(p2) = c->images;
        return 1;
    default:
        return 0;
    }
}

} // namespace compassframe

using namespace compassframe;

// The duplicates belong to the caller, who must close them, and stay valid after the compass
// closes its own. An invalid frame, or one that does not answer, yields nulls.
CompassImages CompassImagesOf(uint32_t frameId) {
    CompassImages lists{nullptr, nullptr};
    if (frameId && FrameIsValid(frameId))
        FrameSendMsg(frameId, COMPASS_MSG_GET_IMAGES, nullptr, &lists);
    return CompassImages{lists.buttons ? HandleDuplicate(lists.buttons) : nullptr,
                         lists.flags ? HandleDuplicate(lists.flags) : nullptr};
}

// Scales the offset from the centre, turns it so that the rotation vector points to larger y, and
// maps it to the disc rectangle. With rotation (1, 0) a point further along world x gives u = 0
// and w = e, so it appears straight above the middle. A point COMPASS_RANGE away lands
// COMPASS_DISC_RADIUS of the side from the middle.
Coord2f CompassWorldToFrame(const CompassView& v, Coord2f world) {
    const float scale = COMPASS_DISC_RADIUS / COMPASS_RANGE;
    const float e = (world.x - v.centre.x) * scale, f = (world.y - v.centre.y) * scale;
    const float u = e * v.rotation.y - f * v.rotation.x;
    const float w = e * v.rotation.x + f * v.rotation.y;
    return Coord2f{v.disc.x0 + (u + 0.5f) * (v.disc.x1 - v.disc.x0),
                   v.disc.y0 + (w + 0.5f) * (v.disc.y1 - v.disc.y0)};
}

// Inverse of CompassWorldToFrame, applying the transposed rotation, which undoes the turn only
// while the rotation has unit length. The middle of the disc gives e = f = 0 and so the view's
// centre.
Coord2f CompassFrameToWorld(const CompassView& v, Coord2f point) {
    const float wide = v.disc.x1 - v.disc.x0, high = v.disc.y1 - v.disc.y0;
    // Written as negated comparisons so that NaN sizes are caught too, along with empty ones that
    // would divide by zero.
    if (!(wide > 0) || !(high > 0))
        return v.centre;
    const float e = (point.x - v.disc.x0) / wide - 0.5f;
    const float f = (point.y - v.disc.y0) / high - 0.5f;
    const float scale = COMPASS_RANGE / COMPASS_DISC_RADIUS;
    const Coord2f r = v.rotation;
    return Coord2f{v.centre.x + scale * (r.y * e + r.x * f),
                   v.centre.y + scale * (r.y * f - r.x * e)};
}

uint32_t CompassCursorFile(uint32_t mode) {
    switch (mode) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
        return 265538;
    case 2:
        return 265540;
    case 3:
        return 265542;
    default:
        return 265536;
    }
}

// Picks the corner and a 12 unit offset on both axes that lead toward the screen centre. On a 1000
// by 800 screen, a compass centred at (900, 700) gets offset (-12, -12) and corner 12. Exactly
// half way counts as left and lower.
uint32_t CompassTooltipCorner(Coord2f centre, Coord2f screen, Coord2f* offset) {
    const bool right = centre.x > screen.x * 0.5f;
    const bool upper = centre.y > screen.y * 0.5f;
    *offset = Coord2f{right ? -TOOLTIP_GAP : TOOLTIP_GAP, upper ? -TOOLTIP_GAP : TOOLTIP_GAP};
    if (upper)
        return right ? 12 : 10;
    return right ? 5 : 3;
}

// Shrinks the offered area to the largest one with the fixed ratio. 300 by 220 is limited by its
// height and becomes 200 by 220; 200 by 300 is limited by its width and also becomes 200 by 220.
Coord2f CompassMeasure(float w, float h) {
    if (h < HEIGHT_PER_WIDTH * w)
        return Coord2f{h / HEIGHT_PER_WIDTH, h};
    if (w < h / HEIGHT_PER_WIDTH)
        return Coord2f{w, HEIGHT_PER_WIDTH * w};
    return Coord2f{w, h};
}

// The disc touches the top of the frame, where y is largest, and leaves the strip below it: 300 by
// 220 gives x from 0 to 200 and y from 20 to 220. When the ratio matches exactly, w is used as it
// is, free of division rounding.
Rect2f CompassDiscRect(float w, float h) {
    const float side = std::fmin(h / HEIGHT_PER_WIDTH, w);
    const float wide = w * HEIGHT_PER_WIDTH == h ? w : h / HEIGHT_PER_WIDTH;
    return Rect2f{0, h - side, wide, h};
}

// Stores the pointer, not a copy, so the table must outlive its use. Null brings back the
// defaults, and the change applies to all compasses at once.
void CompassSetProcs(const CompassPartsProcs* procs) {
    s_parts = procs ? procs : &s_partsDefault;
}

void CCompass::OnCreate(void* const*) {
    const uint32_t id = FrameId();
    frameId = id;
    centre.smoothTime = COMPASS_CENTRE_SMOOTH;
    // This message drives Update; without it the view would move only on content rebuilds.
    FrameRegisterMsg(id, FRAME_MSG_DRAW_BEGIN);
    for (uint32_t msg : UI_MSG_PARTY_CHANGES)
        FrameRegisterMsg(id, msg);
    for (unsigned i = 0; i < COMPASS_PARTS_UI_MSG_COUNT; ++i)
        FrameRegisterMsg(id, COMPASS_PARTS_UI_MSGS[i]);
    for (uint32_t msg : UI_MSG_FLAG_CHANGES)
        FrameRegisterMsg(id, msg);
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(BUTTON_ART, path);
    images.buttons =
        FrameImageListCreate(2, 7, 18, Coord2u{64, 64}, Coord2u{256, 512}, path, BUTTON_IMAGES);
    FileIdToPath(FLAG_ART, path);
    images.flags =
        FrameImageListCreate(17, 7, 18, Coord2u{32, 32}, Coord2u{128, 64}, path, FLAG_IMAGES);
}

// The parts are released by frame id before the image lists are closed.
void CCompass::OnDestroy() {
    if (s_parts->release)
        s_parts->release(FrameId());
    else
        Missing(MISS_RELEASE);
    for (HANDLE list : {images.buttons, images.flags})
        if (list)
            HandleClose(list);
    // Nulled so that a later query cannot hand out closed handles.
    images = CompassImages{nullptr, nullptr};
}

// With no CCompass for the frame yet, the message goes straight to UiCtlProc. Cases that break
// still reach UiCtlProc at the end, while those that return 1 keep the message to themselves.
int CompassFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t id = hdr->frameId;
    CCompass* c = GmCtlFind<CCompass>(hdr);
    if (!c)
        return UiCtlProc<CCompass>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1)
            UpdateContent(c, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (m.result)
                *m.result = CompassMeasure(m.w, m.h);
        }
        return 1;
    case FRAME_MSG_HIT_TEST_CLIENT:
        if (p1) {
            const auto& hit = *static_cast<const FrameMsgHitTest*>(p1);
            bool clearAll = false, unavailable = false;
            // The buttons count as part of the compass even outside the disc; the remaining
            // corners let the mouse through.
            const bool onButton =
                c->buttons &&
                (ButtonAt(hit.point, &clearAll, &unavailable) != COMPASS_FLAG_NONE || clearAll);
            if (hit.result)
                *hit.result = onButton || InsideDisc(*c, hit.point);
        }
        return 1;
    case FRAME_MSG_MOUSE_DOWN:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMouse*>(p1);
            const Coord2f point{m.x, m.y};
            bool clearAll = false, unavailable = false;
            // A press on a button must not start a drawing, so the pen goes down only beside the
            // buttons.
            if (m.button == FRAME_MOUSE_BUTTON_LEFT && Finite(point) &&
                !(c->buttons &&
                  (ButtonAt(point, &clearAll, &unavailable) != COMPASS_FLAG_NONE || clearAll)))
                Pen(id, COMPASS_PEN_DOWN, point);
        }
        break;
    case FRAME_MSG_MOUSE_OVER:
        // A null parameter means the mouse has left.
        if (!p1)
            Pen(id, COMPASS_PEN_LEAVE, Coord2f{0, 0});
        break;
    case FRAME_MSG_MOUSE_MOVE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMouse*>(p1);
            if (Finite(Coord2f{m.x, m.y}))
                Pen(id, COMPASS_PEN_MOVE, Coord2f{m.x, m.y});
        }
        break;
    case FRAME_MSG_MOUSE_UP:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMouse*>(p1);
            if (Finite(Coord2f{m.x, m.y})) {
                OnMouseUp(c, Coord2f{m.x, m.y});
                Pen(id, COMPASS_PEN_UP, Coord2f{m.x, m.y});
            }
        }
        break;
    case FRAME_MSG_DRAG_FINISH:
        if (p1) {
            const auto& d = *static_cast<const FrameMsgDrag*>(p1);
            // Drags with another value do not belong to the flags and must not touch the cursor or
            // the mode.
            if (d.dragFlags != DRAG_VALUE_FLAG)
                break;
            FrameClearCursor(id);
            FrameClearTooltip(id);
            c->hoverMarker = 0;
            // A drag nobody accepted gives up the flag. After an accepted one the mode is left
            // alone, because OnDrop has settled it and may already have picked the next flag.
            if (d.accepted <= 0)
                SetMode(c, COMPASS_FLAG_NONE);
        }
        break;
    case FRAME_MSG_DRAG_MOVE:
        if (p1) {
            const auto& d = *static_cast<const FrameMsgDrag*>(p1);
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(d.accepted > 0 ? CompassCursorFile(c->mode) : COMPASS_CURSOR_NO_DROP,
                         path);
            FrameSetCursorEx(id, path, Coord2i{0, 0});
        }
        break;
    case FRAME_MSG_DRAG_TARGET:
        if (!p1) { // the drag left the compass
            c->hoverMarker = 0;
            FrameClearTooltip(id);
        }
        break;
    case FRAME_MSG_DROP:
        if (p1)
            OnDrop(c, *static_cast<const FrameMsgDrag*>(p1));
        break;
    case FRAME_MSG_DRAG_OVER:
        if (p1) {
            const auto& d = *static_cast<const FrameMsgDrag*>(p1);
            // Writing 1 here makes the compass a valid target for flag drags.
            if (d.dragFlags == DRAG_VALUE_FLAG && d.acceptedOut)
                *d.acceptedOut = 1;
            const Coord2f point{d.x, d.y};
            if (Finite(point))
                Pen(id, COMPASS_PEN_OVER, point);
            const uint32_t marker = Finite(point) ? MarkerAt(point) : 0;
            // Rebuilds the tip only when the marker changes, including the change to 0, which
            // clears it.
            if (marker != c->hoverMarker) {
                c->hoverMarker = marker;
                ShowMarkerTip(c, marker);
            }
        }
        break;
    case FRAME_MSG_TIMER:
        if (p1 && static_cast<const FrameMsgTimer*>(p1)->code == COMPASS_TIMER_HOTKEY)
            OnHotkeyTimer(c);
        break;
    case FRAME_MSG_DRAW_BEGIN:
        if (p1)
            Update(c, *static_cast<const float*>(p1));
        break;
    default:
        // Control messages come first, then the parts. A message the parts take skips the checks
        // below but still goes on to UiCtlProc.
        if (OnControl(c, hdr->msgId, p1, p2))
            return 1;
        if (s_parts->uiMessage && s_parts->uiMessage(id, hdr->msgId, p1))
            break;
        // The rebuild asks again whether flag buttons are wanted, which is how they appear after a
        // party change.
        for (uint32_t msg : UI_MSG_PARTY_CHANGES)
            if (hdr->msgId == msg)
                FrameInvalidateContent(id);
        for (uint32_t msg : UI_MSG_FLAG_CHANGES) {
            if (hdr->msgId != msg)
                continue;
            if (s_parts->notify)
                s_parts->notify(id, msg, p1);
            else
                Missing(MISS_NOTIFY);
        }
        break;
    }
    return UiCtlProc<CCompass>(hdr, p1, p2);
}
