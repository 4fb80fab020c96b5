/*
 * Joins the compass frame to its two flag parts, the button control and the canvas, and holds the
 * table of services behind CompassInt(). Update, draw, pen, notify and release calls carry a frame
 * id, by which that frame's parts are found. Flag placement and removal go out through
 * CompassSendFlag instead, with no frame id. The button control is requested into being in
 * CompassButtonsUpdate, while drawing and pen input merely look it up and skip it when there is
 * none.
 */
#include "ui/game/map/compass/compassint.h"

#include "base/rtl/time.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "gr/xform.h"
#include "map/mapquery.h"
#include "agentview/avapi.h"
#include "agentview/avflag.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/game/map/compass/compass.h"
#include "ui/game/map/compass/compassaicontrol.h"
#include "ui/game/map/compass/compasscanvas.h"
#include "ui/game/map/compass/compassparts.h"
#include "ui/root/uiutil.h"

#include <cmath>

namespace compassint {

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}
bool PartyStateBit7() {
    return PartyCliTestStateBit7() != 0;
}
bool PartyHasHelpers() {
    if (!PartyStateBit7())
        return false;
    const uint32_t party = PartyCliGetOwnPartyId();
    return PartyCliGetHeroCount(party) > 0 || PartyCliGetHenchmanCount(party) > 0;
}
// Past the last hero it returns false and leaves both outputs untouched.
bool Hero(uint32_t index, uint32_t* agent, AgentPoint* flag) {
    const CharCliActiveHero* hero = CharCliHeroEnum(index);
    if (!hero)
        return false;
    *agent = hero->agent;
    *flag = hero->point;
    return true;
}
// Rejects a zero id and validates the agent before asking for its position; out is written on
// success alone, and the height is dropped.
bool AgentPosition(uint32_t agent, Coord2f* out) {
    Coord3f pos{0, 0, 0};
    if (!agent || !AvValidate(agent) || !AvGetPosition(&pos, agent))
        return false;
    *out = Coord2f{pos.x, pos.y};
    return true;
}
// Casts a ray from the screen point's near world position towards its far one and reports where it
// meets the map, along with the plane it hit.
bool GroundUnderScreen(Coord2f screen, AgentPoint* out) {
    const Coord3f nearPt = GrTransformScreenToWorld(screen.x, screen.y, false);
    const Coord3f farPt = GrTransformScreenToWorld(screen.x, screen.y, true);
    Coord3f dir{farPt.x - nearPt.x, farPt.y - nearPt.y, farPt.z - nearPt.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Written as !(len > 0) so that NaN fails too. Together with the finite check this keeps the
    // division below from producing an unusable direction.
    if (!(len > 0) || !std::isfinite(len))
        return false;
    dir = Coord3f{dir.x / len, dir.y / len, dir.z / len};
    Coord3f hit{0, 0, 0};
    uint32_t plane = 0;
    if (!MapIntersectRay(nearPt, dir, &hit, &plane))
        return false;
    *out = AgentPoint{hit.x, hit.y, plane, 0};
    return true;
}

// Designated initializers must follow the member order of CompassIntProcs. An entry left out would
// be a null pointer, and callers such as CompassPlaceFlagAtScreen call through the table without
// checking.
constexpr CompassIntProcs s_default = {
    .clockMs = TimeGetClockMs,
    .inOutpost = InOutpost,
    .partyHasHelpers = PartyHasHelpers,
    .partyStateBit7 = PartyStateBit7,
    .heroCount = CharCliHeroGetCount,
    .hero = Hero,
    .agentName = CharCliAgentGetName,
    .partyFlagPoint = CharCliGetCompassData,
    .sendHeroFlag = CharCliCompassSendPing,
    .sendPartyFlag = CharCliCompassSendPingPoint,
    .sendDrawing = CharCliCompassSendDrawing,
    .agentPosition = AgentPosition,
    .groundUnderScreen = GroundUnderScreen,
    .flagGhostShow = AvFlagShow,
    .flagGhostRemove = [](uint32_t flag) { AvFlagHide(flag); },
    .playSound = UiPlaySoundFile,
    .frameVisible = FrameIsVisible,
    .invalidate = FrameInvalidateContent,
};
// Never null, since CompassIntSetProcs swaps null for the defaults. The table is pointed to and
// not copied, so an installed one must outlive its use.
const CompassIntProcs* s_procs = &s_default;

} // namespace compassint

void CompassIntSetProcs(const CompassIntProcs* procs) {
    compassint::s_procs = procs ? procs : &compassint::s_default;
}

const CompassIntProcs& CompassInt() {
    return *compassint::s_procs;
}

// No frame id comes in, so the first control answers. Both outputs are cleared up front because
// without a control nothing else would set them.
uint32_t CompassButtonAt(Coord2f point, bool* clearAll, bool* unavailable) {
    *clearAll = *unavailable = false;
    const CCompassAiControl* control = CompassAiControlFirst();
    return control ? control->Resolve(point, clearAll, unavailable) : COMPASS_FLAG_NONE;
}

bool CompassPartyFlagPlaced() {
    return CompassFlagPlaced(COMPASS_FLAG_PARTY);
}

// The infinite point is what marks a removal. COMPASS_FLAG_NONE serves both as the loop's bound
// and as the request for all flags, and flags that are not placed are skipped so that no needless
// command goes out.
void CompassRemoveFlags(uint32_t flag) {
    const AgentPoint none{INFINITY, INFINITY, 0, 0};
    for (uint32_t n = 0; n < COMPASS_FLAG_NONE; ++n)
        if ((flag == COMPASS_FLAG_NONE || flag == n) && CompassFlagPlaced(n))
            CompassSendFlag(n, none);
}

void CompassPlaceFlagAtScreen(uint32_t flag, Coord2f screen) {
    AgentPoint hit{};
    // The range test runs first, so COMPASS_FLAG_NONE casts no ray; a ray that misses the ground
    // sends nothing.
    if (flag < COMPASS_FLAG_NONE && CompassInt().groundUnderScreen(screen, &hit))
        CompassSendFlag(flag, hit);
}

void CompassPlaceFlagAtPoint(uint32_t flag, Coord2f world) {
    // A 2D point carries no plane, so 0 is sent, where the screen variant sends the plane its ray
    // met.
    CompassSendFlag(flag, AgentPoint{world.x, world.y, 0, 0});
}

void CompassFlagsUpdate(uint32_t frameId, const CompassView& view, bool rebuilding) {
    CompassCanvasUpdate(frameId, view, rebuilding);
}

// Looks the control up without creating it, and creates it only once buttons are wanted. A control
// that already exists is resized even if they no longer are.
void CompassButtonsUpdate(uint32_t frameId, const CompassView& view) {
    CCompassAiControl* control = CompassAiControlOf(frameId, false);
    if (!control) {
        if (!CompassButtonsWanted())
            return;
        control = CompassAiControlOf(frameId, true);
    }
    // The disc's height is the size passed on: a disc from y0 = 10 to y1 = 210 gives 200.
    control->Resize(view.disc.y1 - view.disc.y0);
}

void CompassFlagsDraw(uint32_t frameId) {
    if (CCompassAiControl* control = CompassAiControlOf(frameId, false)) {
        // Preset so that the control draws with no flag mode if the frame leaves the message
        // unanswered.
        int mode = COMPASS_FLAG_NONE;
        FrameSendMsg(frameId, COMPASS_MSG_GET_MODE, nullptr, &mode);
        control->Draw(frameId, static_cast<uint32_t>(mode));
    }
    CompassCanvasDraw(frameId);
}

// Routes one pen event to the parts that exist. Down, move and up drive the canvas's drawing;
// move, over and leave drive the control's hover state.
void CompassFlagsPen(uint32_t frameId, uint32_t event, Coord2f point) {
    CCompassAiControl* control = CompassAiControlOf(frameId, false);
    CCompassCanvas* canvas = CompassCanvasOf(frameId, false);
    bool changed = false;
    switch (event) {
    case COMPASS_PEN_DOWN:
        if (canvas)
            canvas->BeginDrawing(point);
        break;
    case COMPASS_PEN_MOVE:
    case COMPASS_PEN_OVER:
        changed = control && control->Hover(point);
        // Both events update the hover, but an over event must not extend a drawing.
        if (canvas && event == COMPASS_PEN_MOVE)
            canvas->ContinueDrawing(point);
        break;
    case COMPASS_PEN_UP:
        if (canvas)
            canvas->EndDrawing(point);
        break;
    case COMPASS_PEN_LEAVE:
        changed = control && control->MouseLeft();
        break;
    default:
        break;
    }
    // Set by the control's hover results alone, so strokes on the canvas request no content
    // rebuild from here.
    if (changed)
        CompassInt().invalidate(frameId);
}

void CompassFlagsNotify(uint32_t frameId, uint32_t msg, const void* payload) {
    // Whether a flag stands on a map marker is for the markers to say.
    CompassCanvasNotify(frameId, msg, payload,
                        [](Coord2f world) { return CompassMarkerAtWorld(world) != 0; });
}

// Drops both parts of the frame. Later draw and pen calls look parts up without creating them, so
// they do not bring the button control back.
void CompassFlagsRelease(uint32_t frameId) {
    CompassCanvasRelease(frameId);
    CompassAiControlRelease(frameId);
}
