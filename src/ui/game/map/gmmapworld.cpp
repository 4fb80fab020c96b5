/*
 * Runs the world map window: one world's picture that can be dragged and, when the world is large
 * enough, zoomed between an overview and a detail view of one map unit per pixel, with location
 * tags, the player's icon, a quest marker and an inset map placed over it. Messages enter at
 * GmMapWorldProc and go to free functions that work on the frame's CGmMapWorld; its state and
 * phase decide what input does and how the tags look. Frames are placed through CGmMapWorldView,
 * whose visible rectangle is cached, so a change of centre, size or blend must drop the cache
 * first. A travel request is broadcast and followed by a delayed close.
 */
#include "ui/game/map/gmmapworld.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/map/gmmapctllocationtag.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/map/gmmapinfo.h"
#include "ui/game/map/gmmapview.h"
#include "ui/game/map/gmmapwindow.h"
#include "ui/game/map/gmmapwinlayers.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace gmmapworld {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t MOUSE_FLAGS_SHOWN = 21;
constexpr uint32_t BUTTON_LEFT = FRAME_MOUSE_LEFT, BUTTON_RIGHT = FRAME_MOUSE_RIGHT; // held
constexpr uint32_t MOD_CTRL = 2, MOD_SHIFT = 4;
constexpr uint32_t KEY_T = 84, KEY_INSET = 182;
constexpr uint32_t HOTKEY_TELEPORT = 0x29, HOTKEY_INSET = 4;
constexpr uint32_t TIMER_CLOSE = 0, TIMER_ZOOM_OUT = 1;
// A zoom runs t from 0 to 1 over ZOOM_SECONDS, so t = 0.4 is 0.16 s. The fade lengths in ZoomIn,
// ZoomOut and ZoomStep are fitted to this; a change here without them lets the tags switch their
// look while they can still be seen.
constexpr float HOLD_SECONDS = 0.2f, CLOSE_SECONDS = 0.5f, ZOOM_SECONDS = 0.4f;
// Squared pixels, so the test needs no square root: a move of (2, 2) gives 8 and is still a click,
// while (3, 0) gives 9 and starts a drag.
constexpr float DRAG_START_SQ = 9.0f;
// Half the side of the square redrawn after exploring, in map units: 5000 game units at 96 to the
// unit, about 52.08.
constexpr float EXPLORED_HALF = 5000.0f / 96.0f;
constexpr uint32_t CURSOR_DETAIL = 52795, CURSOR_OVERVIEW = 52793;
constexpr int32_t CURSOR_HOTSPOT = 11;
// The position icon: its art is loaded with texture flags 16 and drawn by op 7 with layer flags
// 1225 (a material of these layer flags 16 would be refused).
constexpr uint32_t ICON_FILE = 23867, ICON_TEX_FLAGS = 16, ICON_OP = 7, ICON_LAYER_FLAGS = 1225;
constexpr uint32_t ICON_MATERIAL_FLAGS = 0;
constexpr float ICON_SIZE = 32;
constexpr uint32_t TEXT_CLOSE = 40, TEXT_RETURN = 512, TEXT_INSET = 699, TEXT_TITLE = 688,
                   TEXT_TITLE_OBSERVING = 689, TEXT_LINE = 2, TEXT_HINT = 698;
constexpr uint32_t TITLE_STYLES = 0x4100, TITLE_TEXT_STYLE = 8;
constexpr uint32_t INSET_STYLES = 0x1300, INSET_DLG_FLAGS = 7;
constexpr uint32_t MISSION_TYPE_RETURN = 4;
constexpr uint32_t KIND_GUILD_HALL = 4, WORLD_HALLS_ONLY = 3;
constexpr uint32_t PREF_INSET_OPEN = 70;
constexpr float PANEL_GAP = 28, BUTTON_WIDTH = 120, BUTTON_MARGIN = 4;
constexpr uint32_t BUTTON_PLACEMENT = 137;
// Frame pixels added on each side of the visible part when tags are filtered, so that a tag whose
// point lies just outside is made before it scrolls into view.
constexpr float TAG_AREA_X = 200, TAG_AREA_Y = 100;
constexpr uint32_t MSG_QUERY = 71; // p1: uint32_t* state, p2: Rect2f* visible rectangle
constexpr uint32_t MSG_QUERY_QUEST = 72; // p1: int32_t* marker id, p2: Coord2f* its map point
constexpr uint32_t NOTIFY_CLICK = 6, NOTIFY_DIALOG_MISSION = 11,
                   NOTIFY_CLOSED = 1;

enum : uint32_t {
    UI_MSG_MAP_EXPLORED = 0x1000008e,
    UI_MSG_GUILD_A = 0x100000c9,
    UI_MSG_GUILD_B = 0x100000ca,
    UI_MSG_FRONTIER = 0x100000cb,
    UI_MSG_GUILD_C = 0x100000d9,
};
// SetUp registers the frame for exactly these messages, so a new case in OnUiMessage also needs
// its entry here.
constexpr uint32_t UI_MSGS[] = {UI_MSG_MAP_EXPLORED,
                                UI_MSG_GUILD_A,
                                UI_MSG_GUILD_B,
                                UI_MSG_GUILD_C,
                                UI_MSG_FRONTIER,
                                UI_MSG_CHAR_CHALLENGE_ADDED,
                                UI_MSG_CHAR_CHALLENGE_ABANDONED,
                                UI_MSG_CHAR_CHALLENGE_MARKER,
                                UI_MSG_CHAR_CHALLENGE_ACTIVE,
                                UI_MSG_CHAR_CHALLENGE_REMOVED};

bool DefaultGameMaster() {
    return MissionCliIsGameMaster() != 0;
}
// The ground part of the camera's view direction, not normalised. A camera looking straight down
// leaves almost nothing of it, which PlaceIcon has to cope with.
bool DefaultHeading(Coord2f* dir) {
    Coord3f d{};
    GmCamGetViewDirection(&d, false);
    *dir = {d.x, d.y};
    return true;
}
constexpr GmMapWorldProcs s_default = {
    .isGameMaster = DefaultGameMaster,
    .missionType = MissionCliGetMissionType,
    .guildHallMission = GuildCliGetHallMission,
    .ownGuildKey = GuildCliGetOwnGuildGuid,
    .prefGetFlag = PrefGetFlag,
    .prefSetFlag = PrefSetFlag,
    .preferredDistrict = UiGetPreferredDistrict,
    .cameraHeading = DefaultHeading,
};
const GmMapWorldProcs* s_procs = &s_default;

// The last known player point, kept for the whole run.
Coord2f s_lastPlayer = {0, 0};

bool Finite(const Coord2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
// Also true for a rectangle collapsed to a point, which IsZero does not report unless the point is
// the origin. SetUp relies on the difference: a home made from a mission's icon is a usable place
// but still counts as empty here, so the player's icon stays hidden.
bool RectEmpty(const Rect2u& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}
bool IsZero(const Rect2u& r) {
    return !r.x0 && !r.y0 && !r.x1 && !r.y1;
}
bool IsNonZeroArea(const uint32_t a[4]) {
    return a[0] || a[1] || a[2] || a[3];
}

// The state of one world map window. Infinite points stand for "not known yet" and are tested with
// Finite before use.
struct CGmMapWorld final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override { map.Shutdown(); }

    uint32_t frameId = 0;
    uint32_t world = 0;
    bool zoomable = false;
    // Where the left button went down, in frame pixels; MouseMove measures the start of a drag
    // from here.
    Coord2f press = {INF, INF};
    CGmMapWorldView view{Rect2u{0, 0, 0, 0}}; // the world's, from the create parameter
    // The pointer at the last mouse move, in frame pixels. Teleport aims at it, and a drag takes
    // its step from it.
    Coord2f lastPointer = {INF, INF};
    CGmMapView map;
    // The current map lies wholly beyond the high y edge of this world's rectangle; the player is
    // then shown at the current mission's own point.
    bool outside = false;
    bool insetOffered = false;
    // Decides which input is taken. Set it before UpdateTagState or UpdateLocationTags, since both
    // derive the tags' look and enabling from state and phase.
    uint32_t state = GM_MAP_WORLD_CREATED;
    // How far the running zoom has come, 0 to 1; ZoomIn and ZoomOut start it at 0.
    float t = 1.0f;
    // The current mission's rectangle on the world map, in map units. It stays zero while
    // observing, which hides the player's icon.
    Rect2u home = {0, 0, 0, 0};
    // The step of a zoom's tag fade: it counts 2, 1, 0 while zooming in and 0, 1, 2 while zooming
    // out. The middle step is the time the tags are faded out.
    uint32_t phase = 3;
    // The id of the quest whose marker is set, or -1 for none; a removal message is compared with
    // it.
    int32_t questMarker = -1;
    std::vector<uint32_t> tags; // missions with a tag
};

uint32_t Child(const CGmMapWorld* w, uint32_t code) {
    return FrameGetChild(w->frameId, code);
}

const ConstMissionClientData* Mission(uint32_t m) {
    return GmMapQuery().ConstMissionGet(m);
}

uint32_t CurrentMission() {
    return GmMapWindowServices().missionId();
}

// An icon at (0, 0) means the mission has none, and the middle of its rectangle is used instead.
// One coordinate other than zero is enough to count as an icon.
Coord2f MissionPoint(uint32_t m) {
    const ConstMissionClientData* r = Mission(m);
    if (r && (r->iconX || r->iconY))
        return {float(r->iconX), float(r->iconY)};
    const Rect2u rect = GmMapGetMissionRect(m);
    return {(float(rect.x0) + float(rect.x1)) / 2, (float(rect.y0) + float(rect.y1)) / 2};
}

// Gives (0, 0) while observing, which SetUp reads as an unknown place. When the position cannot be
// read, the last good point is returned, so the icon stays where it was instead of jumping.
Coord2f PlayerPoint(const CGmMapWorld* w) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    if (p.isObserver())
        return {0, 0};
    if (w->outside)
        return MissionPoint(CurrentMission());
    Coord2f game{};
    if (p.controlledPosition(&game) && Finite(game))
        s_lastPlayer = GmMapWorldToMap(w->home, game);
    return s_lastPlayer;
}

void SetCursor(uint32_t id, uint32_t file) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    FrameSetCursorEx(id, path, Coord2i{CURSOR_HOTSPOT, CURSOR_HOTSPOT});
}

// The scale is map units per pixel across the frame, capped at 1. If 400 units fill a frame 800
// pixels wide, the markers are drawn at half size; in the detail view the ratio is 1.
void SetMarkerScale(CGmMapWorld* w) {
    const Rect2f& r = w->view.GetVisibleRect();
    const float fw = w->view.Size().x;
    w->map.SetMarkerScale(fw > 0 ? std::min(1.0f, (r.x1 - r.x0) / fw) : 1.0f);
}

// Passes the rectangle the detail view covers around the centre, one unit per pixel, whatever the
// blend is now. The part visible at this moment goes through SetRenderRect instead.
void SetViewRect(CGmMapWorld* w) {
    const Coord2f c = w->view.Centre(), s = w->view.Size();
    w->map.SetViewRect({c.x - s.x / 2, c.y - s.y / 2, c.x + s.x / 2, c.y + s.y / 2});
}

// Centres each tag on its mission's point. The tag is measured again each time because its size
// may differ between the overview and detail looks.
void PlaceTags(CGmMapWorld* w) {
    for (uint32_t m : w->tags) {
        const uint32_t tag = Child(w, GM_MAP_WORLD_CHILD_TAG_FIRST + m);
        if (!tag)
            continue;
        const Coord2f c = w->view.WorldToFrame(MissionPoint(m));
        const Coord2f size = FrameMeasure(tag, Coord2f{INF, INF});
        FrameSetRect(tag, Coord2f{c.x - size.x / 2, c.y - size.y / 2}, size);
    }
}

// Tells every tag the overview flag and enables them as the state says.
void UpdateTagState(CGmMapWorld* w) {
    const uintptr_t overview = GmMapWorldOverviewFlag(w->state, w->phase) ? 1 : 0;
    const bool enabled = GmMapWorldTagsEnabled(w->state);
    for (uint32_t m : w->tags)
        if (const uint32_t tag = Child(w, GM_MAP_WORLD_CHILD_TAG_FIRST + m)) {
            FrameSendMsg(tag, GM_MAP_TAG_MSG_SET_STATE, reinterpret_cast<void*>(overview), nullptr);
            FrameEnable(tag, enabled);
        }
}

void FadeTags(CGmMapWorld* w, float from, float to, float seconds) {
    for (uint32_t m : w->tags)
        if (const uint32_t tag = Child(w, GM_MAP_WORLD_CHILD_TAG_FIRST + m))
            FrameFadeOpacity(tag, from, to, seconds, 0);
}

// Brings the tag frames in line with what should show: it gathers the missions of this world that
// pass GmMapWorldShowsTag, destroys tags that dropped out, makes the missing ones and leaves the
// rest alone. With filter set, only missions near the visible part count. Without a frame size or
// a valid world it changes nothing.
void UpdateLocationTags(CGmMapWorld* w, bool filter) {
    const Coord2f size = w->view.Size();
    if (!(size.x > 0) || !(size.y > 0) || w->world >= WORLDS)
        return;
    const Rect2f& v = w->view.GetVisibleRect();
    // Turns the pixel margin into map units at the present zoom. With 800 pixels showing 1600
    // units, 200 pixels become 400 units; in the detail view they stay 200.
    const float gx = TAG_AREA_X / size.x * (v.x1 - v.x0), gy = TAG_AREA_Y / size.y * (v.y1 - v.y0);
    const Rect2f area = {v.x0 - gx, v.y0 - gy, v.x1 + gx, v.y1 + gy};
    const uint32_t hall = s_procs->guildHallMission();
    CArray<uint32_t> ports{16};
    GmMapGetPortList(w->world, &ports);
    const bool hasPorts = ports.Count() != 0;
    const bool hallsOnly =
        w->world == WORLD_HALLS_ONLY && !GmMapQuery().CharCliIsPvpCharacter() && !hasPorts;
    const uint32_t overview = GmMapWorldOverviewFlag(w->state, w->phase) ? 1 : 0;
    std::vector<uint32_t> shown;
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const ConstMissionClientData* r = Mission(m);
        if (!r || r->world != w->world)
            continue;
        GmMapWorldTagFacts f{};
        f.hasPosition = r->iconX || r->iconY || IsNonZeroArea(r->outpostArea) ||
                        IsNonZeroArea(r->gameArea);
        f.portListOnly = (r->missionFlags & GM_MISSION_FLAG_ALWAYS_KNOWN) != 0;
        f.hasPorts = hasPorts;
        f.hallsOnly = hallsOnly;
        f.guildHall = r->mapType == KIND_GUILD_HALL;
        f.ownGuildHall = m == hall;
        f.locationFlags = GmMapGetLocationFlags(m);
        const Coord2f p = MissionPoint(m);
        f.inArea = !filter ||
                   (p.x >= area.x0 && p.x < area.x1 && p.y >= area.y0 && p.y < area.y1);
        if (GmMapWorldShowsTag(f))
            shown.push_back(m);
    }
    // Runs while w->tags still holds the old list, since that list is the record of which tag
    // frames exist.
    for (uint32_t m : w->tags)
        if (std::find(shown.begin(), shown.end(), m) == shown.end())
            if (const uint32_t tag = Child(w, GM_MAP_WORLD_CHILD_TAG_FIRST + m))
                FrameDestroy(tag);
    std::vector<uint32_t> kept;
    for (uint32_t m : shown) {
        uint32_t tag = Child(w, GM_MAP_WORLD_CHILD_TAG_FIRST + m);
        if (!tag) {
            // A new tag missed the earlier state messages, so it gets the present look and
            // enabling here. One that cannot be made is left out of the list and tried again at
            // the next call.
            uint32_t mission = m;
            tag = FrameCreate(w->frameId, 256, GM_MAP_WORLD_CHILD_TAG_FIRST + m,
                              GmMapLocationTagProc, &mission, nullptr);
            if (!tag)
                continue;
            FrameSetLayer(tag, 0);
            FrameSendMsg(tag, GM_MAP_TAG_MSG_SET_STATE,
                         reinterpret_cast<void*>(uintptr_t(overview)), nullptr);
            FrameEnable(tag, GmMapWorldTagsEnabled(w->state));
        }
        kept.push_back(m);
    }
    w->tags = std::move(kept);
    PlaceTags(w);
}

// The inset's rectangle in map units, sized like the current map, with the mission's icon as its
// anchor. A map rectangle that is reversed or not finite gives a size of zero.
Rect2f InsetRect(const CGmMapWorld* w, Coord2f* anchor) {
    float r[4] = {0, 0, 0, 0};
    GmMapWindowServices().mapRect(r);
    const ConstMissionClientData* m = Mission(CurrentMission());
    const Coord2f p = m ? Coord2f{float(m->iconX), float(m->iconY)} : Coord2f{0, 0};
    *anchor = p;
    const Coord2f units{std::max(0.0f, (r[2] - r[0]) / GM_MAP_GAME_UNITS_PER_UNIT),
                        std::max(0.0f, (r[3] - r[1]) / GM_MAP_GAME_UNITS_PER_UNIT)};
    return GmMapWorldInsetRect(p, Finite(units) ? units : Coord2f{0, 0}, w->view.World());
}

void PlaceInset(CGmMapWorld* w) {
    const uint32_t inset = Child(w, GM_MAP_WORLD_CHILD_INSET);
    if (!inset)
        return;
    Coord2f p{};
    const Rect2f r = InsetRect(w, &p);
    Coord2f anchor = w->view.WorldToFrame(p);
    FrameSendMsg(inset, GM_MAP_WINDOW_MSG_ANCHOR, &anchor, nullptr);
    // Frame y runs against map y, so the corner with the low x and the high y becomes the frame
    // rectangle's origin. Taking y0 for it would make the height negative, and the clamp would
    // flatten the inset to nothing.
    const Coord2f a = w->view.WorldToFrame({r.x0, r.y1}), b = w->view.WorldToFrame({r.x1, r.y0});
    FrameSetRect(inset, a, Coord2f{std::max(0.0f, b.x - a.x), std::max(0.0f, b.y - a.y)});
    FrameInvalidateContent(inset);
}

void OpenInset(CGmMapWorld* w) {
    if (const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON))
        FrameShow(icon, false);
    const uint32_t inset = FrameCreate(w->frameId, INSET_STYLES, GM_MAP_WORLD_CHILD_INSET,
                                       MapWindow, nullptr, nullptr);
    if (!inset) {
        LogMsg(LOG_ERROR, "World map: the inset map could not be made");
        return;
    }
    FrameAddClass(inset, UiCtlDlgProc, INSET_DLG_FLAGS);
    FrameSetLayer(inset, 1);
    PlaceInset(w);
    // Remembered as a preference, so SetUp opens the inset again the next time it is offered.
    s_procs->prefSetFlag(PREF_INSET_OPEN, 1);
    Coord2f p{};
    const Rect2f r = InsetRect(w, &p);
    const Coord2f c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    const Rect2f& v = w->view.GetVisibleRect();
    const bool inside = c.x >= v.x0 && c.x < v.x1 && c.y >= v.y0 && c.y < v.y1;
    const Coord2f centre = w->view.Centre();
    // When the inset's middle is out of view, only the target moves; Clamp(false) keeps the
    // current centre, so the view glides there over the next updates instead of jumping.
    if (!inside && (c.x != centre.x || c.y != centre.y)) {
        w->view.SetTarget(c);
        w->view.Clamp(false);
    }
}

void ToggleInset(CGmMapWorld* w) {
    if (const uint32_t inset = Child(w, GM_MAP_WORLD_CHILD_INSET)) {
        FrameDestroy(inset);
        if (const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON))
            FrameShow(icon, !RectEmpty(w->home));
        s_procs->prefSetFlag(PREF_INSET_OPEN, 0);
        return;
    }
    OpenInset(w);
}

// Moves the player's icon to the player's point and turns it to the camera's heading. The map is
// told the position first, before the early returns, so it has it even when there is no icon to
// place.
void PlaceIcon(CGmMapWorld* w) {
    const Coord2f p = PlayerPoint(w);
    w->map.SetPlayerPosition(p);
    if (RectEmpty(w->home))
        return;
    const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON);
    if (!icon)
        return;
    const Coord2f f = w->view.WorldToFrame(p);
    if (Finite(f))
        FrameSetPos(icon, Coord2f{f.x - ICON_SIZE / 2, f.y - ICON_SIZE / 2});
    Coord2f d{0, 1};
    // A heading of zero length or one that is not finite falls back to (0, 1), which leaves the
    // art unturned and keeps the division by the length below valid.
    if (!s_procs->cameraHeading(&d) || !Finite(d) || !(d.x * d.x + d.y * d.y > 0))
        d = {0, 1};
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    const float nx = d.x / len, ny = d.y / len;
    // A rotation about the middle of the picture: the last column moves (0.5, 0.5) back onto
    // itself. Heading (0, 1) gives the identity; heading (1, 0) gives u' = v and v' = 1 - u, a
    // quarter turn.
    CtlImgTransform tr{0,
                       {ny, nx, 0, (1 - ny - nx) / 2, -nx, ny, 0, (1 + nx - ny) / 2, 0, 0, 1, 0}};
    CtlImgTransforms set{1, &tr};
    FrameSendMsg(icon, CTL_IMG_MSG_SET_TRANSFORMS, &set, nullptr);
}

// Takes the quest's position in game units; an infinite x means it has none and is passed on
// unconverted. For a quest on the current map, or with no map named (MISSIONS), the second point
// is that position and the first stays infinite. For a quest elsewhere the second point is its
// mission's and the first the converted position.
void SetQuestMarker(CGmMapWorld* w, uint32_t quest, uint32_t mission, const Coord2f& pos) {
    Coord2f a{INF, INF}, b{INF, INF};
    const Coord2f converted = std::isinf(pos.x) ? pos : GmMapWorldToMap(w->home, pos);
    if (mission >= MISSIONS || mission == CurrentMission()) {
        b = converted;
    } else {
        b = GmMapGetMissionPoint(w->home, mission);
        a = converted;
    }
    w->questMarker = int32_t(quest);
    w->map.SetMarkers(int32_t(quest), a, b);
    UpdateLocationTags(w, false);
}

// Broadcasts the travel request; the window itself moves nobody. Refused missions return before
// the timer is set, so the map stays open for them.
void RequestTravel(CGmMapWorld* w, uint32_t m, int32_t territory, int32_t language,
                   uint32_t district) {
    const ConstMissionClientData* r = Mission(m);
    if (!r) {
        LogMsg(LOG_ERROR, "World map: travel to mission %u refused: it has no record", m);
        return;
    }
    if (r->missionFlags & GM_MISSION_FLAG_ALWAYS_KNOWN)
        return;
    // A guild hall is reached by the guild's key instead of a mission and district, so the
    // territory, language and district given are not used.
    if (r->mapType == KIND_GUILD_HALL) {
        const uint8_t* key = s_procs->ownGuildKey();
        if (!key) {
            LogMsg(LOG_ERROR, "World map: travel to a guild hall without a guild");
            return;
        }
        UiMsgTravelKey travel;
        std::memcpy(travel.key, key, sizeof(travel.key));
        FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, &travel, nullptr);
    } else {
        // Widened through the signed type so that a territory or language of -1 keeps its sign
        // when the receiver reads the pointer-sized word.
        UiMsgTravelDistrict d{m, uintptr_t(intptr_t(territory)), uintptr_t(intptr_t(language)),
                              district};
        FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, &d, nullptr);
    }
    // When it runs out, the window's procedure clicks the close button, so the delayed close takes
    // the same path as the player's own.
    FrameSetTimer(w->frameId, TIMER_CLOSE, CLOSE_SECONDS);
}

uint32_t TagMission(uint32_t tag) {
    // Starts out of range, so a tag that does not answer yields an id that the callers refuse.
    uint32_t m = MISSIONS;
    FrameSendMsg(tag, GM_MAP_TAG_MSG_GET_MISSION, &m, nullptr);
    return m;
}

// Opens the travel panel for a tag whose location can be travelled to, replacing a panel already
// open: both use the same child code. The panel is made before it is placed, since its size has to
// be measured first.
void OpenTravelPanel(CGmMapWorld* w, uint32_t tag) {
    const uint32_t m = TagMission(tag);
    if (m >= MISSIONS || !(GmMapGetLocationFlags(m) & GM_MAP_LOCATION_TRAVEL))
        return;
    if (const uint32_t old = Child(w, GM_MAP_WORLD_CHILD_INFO))
        FrameDestroy(old);
    const ConstMissionClientData* r = Mission(m);
    const Coord2f p =
        w->view.WorldToFrame(Coord2f{float(r ? r->iconX : 0), float(r ? r->iconY : 0)});
    GmMapInfoCreate c{m, p.x, p.y};
    const uint32_t panel =
        FrameCreate(w->frameId, 0, GM_MAP_WORLD_CHILD_INFO, GmMapInfoProc, &c, nullptr);
    if (!panel)
        return;
    FrameSetLayer(panel, 3);
    const Coord2f size = FrameMeasure(panel, Coord2f{INF, INF});
    FrameSetRect(panel, GmMapWorldPanelPos(p, size, w->view.Size()), size);
}

void Refresh(CGmMapWorld* w) {
    SetViewRect(w);
    w->map.SetRenderRect(w->view.GetVisibleRect());
    UpdateLocationTags(w, true);
}

// Starts the zoom from the overview towards the clicked pixel. The pixel must be converted before
// the centre changes. Moving the centre at once causes no jump, because at blend 0 the visible
// rectangle depends on the world's centre alone.
void ZoomIn(CGmMapWorld* w, const Coord2f& pixel) {
    w->state = GM_MAP_WORLD_ZOOM_IN;
    w->t = 0;
    w->phase = 2;
    UpdateTagState(w);
    const Coord2f p = w->view.FrameToWorld(pixel);
    const Coord2f c = w->view.Centre();
    if (Finite(p) && (p.x != c.x || p.y != c.y)) {
        w->view.SetCentre(p);
        w->view.SetTarget(p);
        w->view.Invalidate();
        w->view.Clamp(true);
    }
    // The map learns the final detail rectangle now, at the start of the zoom, rather than when
    // the zoom ends.
    SetViewRect(w);
    // Lasts 0.16 s, which is t = 0.4, the moment ZoomStep switches the tags to their detail look.
    FadeTags(w, 1, 0, 0.16f);
}

// Starts the zoom back to the overview. The spring's centre is left alone; only the blend carries
// the view out to the whole world.
void ZoomOut(CGmMapWorld* w) {
    w->state = GM_MAP_WORLD_ZOOM_OUT;
    for (uint32_t code : {GM_MAP_WORLD_CHILD_INSET, GM_MAP_WORLD_CHILD_INSET_BUTTON})
        if (const uint32_t c = Child(w, code))
            FrameShow(c, false);
    // Phase 0 must be set before the tags are updated: it keeps the detail look for tags made
    // here, matching those already on screen, until the fade has finished.
    w->phase = 0;
    w->t = 0;
    // Unfiltered, because the overview shows places far outside the present part, and their tags
    // must exist before the later fade-in.
    UpdateLocationTags(w, false);
    UpdateTagState(w);
    FadeTags(w, 1, 0, 0.08f);
    if (const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON))
        FrameFadeOpacity(icon, 1, 0, 0.08f, 0);
    if (const uint32_t info = Child(w, GM_MAP_WORLD_CHILD_INFO)) {
        FrameFadeOpacity(info, 1, 0, 0.08f, 0);
        FrameEnable(info, false);
    }
}

// Advances a zoom by dt seconds. The phase tests follow one another without else, so a long frame
// passes through all of them: a dt of 0.4 s zooming in takes t from 0 to 1 and the phase from 2 to
// 0 in one call, and no look or fade is skipped.
void ZoomStep(CGmMapWorld* w, float dt) {
    w->t += dt / ZOOM_SECONDS;
    const float before = w->view.Blend();
    float blend;
    if (w->state == GM_MAP_WORLD_ZOOM_IN) {
        // By now the tags have faded out, so the change to the detail look is not seen.
        if (w->phase == 2 && w->t >= 0.4f) {
            w->phase = 1;
            UpdateTagState(w);
        }
        // t = 0.8 leaves 0.08 s of the zoom, just the length of the fade-in.
        if (w->phase == 1 && w->t >= 0.8f) {
            FadeTags(w, 0, 1, 0.08f);
            if (const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON))
                FrameFadeOpacity(icon, 0, 1, 0.08f, 0);
            w->phase = 0;
            UpdateTagState(w);
        }
        if (w->t >= 1) {
            w->state = GM_MAP_WORLD_DETAIL;
            for (uint32_t code : {GM_MAP_WORLD_CHILD_INSET, GM_MAP_WORLD_CHILD_INSET_BUTTON})
                if (const uint32_t c = Child(w, code))
                    FrameShow(c, true);
            UpdateLocationTags(w, true);
            UpdateTagState(w);
            SetCursor(w->frameId, CURSOR_DETAIL);
            blend = 1;
        } else {
            blend = GmMapWorldEase(w->t);
        }
    } else {
        // t = 0.2 is 0.08 s, the length of ZoomOut's fade, so the overview look is taken on while
        // the tags cannot be seen.
        if (w->phase == 0 && w->t >= 0.2f) {
            w->phase = 1;
            UpdateTagState(w);
        }
        // t = 0.6 leaves 0.16 s, the length of this fade-in.
        if (w->phase == 1 && w->t >= 0.6f) {
            FadeTags(w, 0, 1, 0.16f);
            w->phase = 2;
            UpdateTagState(w);
        }
        if (w->t >= 1) {
            w->state = GM_MAP_WORLD_OVERVIEW;
            UpdateTagState(w);
            SetCursor(w->frameId, CURSOR_OVERVIEW);
            blend = 0;
        } else {
            blend = GmMapWorldEase(1 - w->t);
        }
    }
    // The blend has to be set and the cached rectangle dropped before the calls below, since the
    // marker scale, tags, icon and inset are placed from the visible rectangle.
    if (blend != before) {
        w->view.SetBlend(blend);
        w->view.Invalidate();
    }
    w->map.SetDetailAmount(blend);
    SetMarkerScale(w);
    PlaceTags(w);
    PlaceIcon(w);
    PlaceInset(w);
    w->map.SetRenderRect(w->view.GetVisibleRect());
}

// Lays out the buttons along the right margin, then the title, then the inset button in the
// corner. The title goes after the buttons because it needs the space they left.
void Layout(CGmMapWorld* w, const Coord2f& size) {
    Rect2f margins{0, 0, size.x, size.y};
    FrameMarginsShrink(BUTTON_MARGIN, FRAME_MARGINS_RIGHT, &margins);
    float reserve = 0;
    for (uint32_t code : {GM_MAP_WORLD_CHILD_CLOSE, GM_MAP_WORLD_CHILD_RETURN}) {
        const uint32_t b = Child(w, code);
        if (!b || !MathRectIsValid(margins))
            continue;
        FrameMarginsParams params{0x1, Coord2f{BUTTON_WIDTH, 0}, {}, {}};
        FrameLayoutInMargins(b, BUTTON_PLACEMENT, &margins, &params);
        reserve = std::max(reserve, params.outDims.y);
    }
    if (const uint32_t title = Child(w, GM_MAP_WORLD_CHILD_TITLE)) {
        const Coord2f t = FrameMeasure(title, size);
        const float x = (size.x - t.x) / 2;
        // The title is centred on the whole frame. If its right edge would run into the buttons,
        // it is moved by the height of the tallest one: 500 pixels wide in a frame of 800 it ends
        // at 650, so it moves when the free margin ends at 600.
        FrameSetRect(title, Coord2f{x, x + t.x > margins.x1 ? reserve : 0}, t);
    }
    if (const uint32_t b = Child(w, GM_MAP_WORLD_CHILD_INSET_BUTTON)) {
        Coord2f s = FrameMeasure(b, size);
        s.x = std::max(s.x, BUTTON_WIDTH);
        FrameSetRect(b, Coord2f{BUTTON_MARGIN, BUTTON_MARGIN}, s);
    }
}

// Sizes that are zero or not finite are ignored and the old layout stays.
void Resize(CGmMapWorld* w, const Coord2f& size) {
    if (!Finite(size) || !(size.x > 0) || !(size.y > 0))
        return;
    const Coord2f old = w->view.Size();
    w->view.SetSize(size);
    // Only a real change clamps with a snap, so a repeat of the same size does not cut short a
    // glide towards the target.
    if (old.x != size.x || old.y != size.y) {
        w->view.Invalidate();
        w->view.Clamp(true);
    }
    w->map.SetRenderRect(w->view.GetVisibleRect());
    SetMarkerScale(w);
    if (w->state <= GM_MAP_WORLD_DETAIL) {
        SetViewRect(w);
        UpdateLocationTags(w, true);
    } else {
        UpdateLocationTags(w, false);
    }
    Layout(w, size);
}

// Returns null when the texture loader or the texture is missing, and the icon then has no
// picture. The caller owns the material and releases it after handing it to the image control.
HANDLE IconMaterial() {
    const FrameRendererProcs& gr = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ICON_FILE, path);
    HANDLE texture = gr.grTextureLoad ? gr.grTextureLoad(path, ICON_TEX_FLAGS) : nullptr;
    if (!texture)
        return nullptr;
    HANDLE material =
        gr.grMaterialCreate(texture, ICON_OP, ICON_LAYER_FLAGS, ICON_MATERIAL_FLAGS, 0);
    gr.grTextureRelease(texture);
    return material;
}

// Fills the window once: places it on the map, picks the first view, then makes the child frames
// and registers messages. It needs the view, the frame id and the world already set by OnCreate.
void SetUp(CGmMapWorld* w) {
    const uint32_t id = w->frameId;
    const GmMapWindowProcs& p = GmMapWindowServices();
    FrameSetHideWithUi(id, false);
    const bool observing = p.isObserver();
    const uint32_t current = CurrentMission();
    const ConstMissionClientData* cur = Mission(current);
    uint32_t title = TEXT_TITLE_OBSERVING;
    bool footprints = false;
    if (!observing) {
        title = TEXT_TITLE;
        w->home = GmMapGetMissionRect(current);
        // A mission without a rectangle shrinks to its icon's point, which still gives the
        // conversions between game and map units an origin.
        if (cur && IsZero(w->home))
            w->home = {cur->iconX, cur->iconY, cur->iconX, cur->iconY};
        footprints = cur && GmMapShowsFootprints(p.mapKind(), cur->missionFlags);
        w->outside = w->view.World().y1 < w->home.y0;
        w->insetOffered = w->outside && cur && (cur->iconX || cur->iconY);
    }
    const Rect2u& world = w->view.World();
    // The lower bound is limited to the upper one because the values are unsigned: for x0 = 10 and
    // x1 = 5 the plain difference would wrap to 4294967291 and make an empty world zoomable.
    w->zoomable = world.x1 - std::min(world.x0, world.x1) > GM_MAP_WORLD_ZOOMABLE_UNITS ||
                  world.y1 - std::min(world.y0, world.y1) > GM_MAP_WORLD_ZOOMABLE_UNITS;
    const Coord2f pp = PlayerPoint(w);
    const bool known = std::fabs(pp.x) >= 0.0001f && std::fabs(pp.y) >= 0.0001f;
    // A world too small to zoom starts in detail whether or not the player's point is known,
    // centred on the world if it is not. A large one starts in detail at the player, or in the
    // overview when either coordinate is about zero, as it is while observing.
    if (!w->zoomable || known) {
        w->state = GM_MAP_WORLD_DETAIL;
        w->view.SetBlend(1);
        w->map.SetDetailAmount(1);
        const Coord2f c = known ? pp : w->view.WorldCentre();
        w->view.SetCentre(c);
        w->view.SetTarget(c);
        w->view.Invalidate();
        w->view.Clamp(true);
        SetMarkerScale(w);
        if (w->zoomable)
            SetCursor(id, CURSOR_DETAIL);
    } else {
        w->state = GM_MAP_WORLD_OVERVIEW;
        w->view.SetBlend(0);
        w->map.SetDetailAmount(0);
        w->view.Invalidate();
        SetMarkerScale(w);
        SetCursor(id, CURSOR_OVERVIEW);
    }
    w->map.SetCurrentMapRect(w->home);
    w->map.ShowFootprints(footprints);
    uint32_t quest = 0, questMap = MISSIONS;
    AgentPoint marker{INF, INF, 0, 0};
    if (GmMapQuery().CharCliChallengeGetActive(&quest, &marker, &questMap))
        SetQuestMarker(w, quest, questMap, Coord2f{marker.x, marker.y});

    // Made even when home is empty, and hidden in that case; the inset code later shows and hides
    // this same frame.
    if (const uint32_t icon = FrameCreate(id, 0, GM_MAP_WORLD_CHILD_ICON, CtlImgProc, nullptr,
                                          nullptr)) {
        FrameSetLayer(icon, 1);
        if (HANDLE material = IconMaterial()) {
            CtlImgImage image{material, Coord2f{1, 1}, Coord2f{0, 0}, Coord2f{ICON_SIZE, ICON_SIZE}};
            FrameSendMsg(icon, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
            FrameRendererGet().grMaterialRelease(material);
        }
        FrameSetRect(icon, Coord2f{0, 0}, Coord2f{ICON_SIZE, ICON_SIZE});
        PlaceIcon(w);
        FrameShow(icon, !RectEmpty(w->home));
    }
    if (const uint32_t text = FrameCreate(id, TITLE_STYLES, GM_MAP_WORLD_CHILD_TITLE, CtlTextProc,
                                          nullptr, nullptr)) {
        FrameSetLayer(text, 2);
        FrameSetTextStyle(text, TITLE_TEXT_STYLE);
        std::u16string first = TextEncodeId(title);
        // The current area's name is put into the title as a coded parameter. Observers, and
        // missions without a name, get the bare title.
        if (!observing && cur && cur->name) {
            const std::u16string area = TextEncodeId(cur->name);
            first = TextEncode(title, uint32_t(TEXT_PARAM_CODED1), area.c_str(), 0u);
        }
        const char16_t* coded = TextEncodeAppendId(first.c_str(), TEXT_LINE);
        coded = TextEncodeAppendId(coded, TEXT_HINT);
        CtlTextSetCodedText(text, coded);
    }
    if (const uint32_t b = FrameCreate(id, 0x22100, GM_MAP_WORLD_CHILD_CLOSE, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_CLOSE)), nullptr))
        FrameSetLayer(b, 2);
    if (s_procs->missionType() == MISSION_TYPE_RETURN)
        FrameCreate(id, 0x20100, GM_MAP_WORLD_CHILD_RETURN, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_RETURN)), nullptr);
    if (s_procs->isGameMaster())
        FrameRegisterHotkey(id, KEY_T, HOTKEY_TELEPORT);
    FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    for (uint32_t msg : UI_MSGS)
        FrameRegisterMsg(id, msg);
    if (w->insetOffered) {
        FrameRegisterHotkey(id, KEY_INSET, HOTKEY_INSET);
        FrameCreate(id, 0x20100, GM_MAP_WORLD_CHILD_INSET_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_INSET)), nullptr);
        if (s_procs->prefGetFlag(PREF_INSET_OPEN))
            OpenInset(w);
    }
}

// Sends the map point under the pointer, converted to game units. The offset from the mission's
// rectangle is scaled and added to the map's game rectangle; y is taken down from the top edge,
// map[3], because map y and game y run opposite ways.
void Teleport(CGmMapWorld* w) {
    const GmMapWindowProcs& p = GmMapWindowServices();
    if (p.isObserver())
        return; // the key is ignored rather than trusted while observing
    if (!Finite(w->lastPointer))
        return;
    const Coord2f m = w->view.FrameToWorld(w->lastPointer);
    const Rect2u r = GmMapGetMissionRect(CurrentMission());
    float map[4] = {0, 0, 0, 0};
    p.mapRect(map);
    const float x = (m.x - float(r.x0)) * GM_MAP_GAME_UNITS_PER_UNIT + map[0];
    const float y = map[3] - (m.y - float(r.y0)) * GM_MAP_GAME_UNITS_PER_UNIT;
    if (std::isfinite(x) && std::isfinite(y))
        p.sendMapPoint(AgentPoint{x, y, 0, 0});
}

// Mouse positions run from -1 to 1 across the frame: in a frame 800 wide, -1 is pixel 0, 0 is 400
// and 0.5 is 600.
Coord2f Pixels(const CGmMapWorld* w, const FrameMsgMouse& m) {
    const Coord2f s = w->view.Size();
    return {(m.x + 1) / 2 * s.x, (m.y + 1) / 2 * s.y};
}

// In the overview a left press zooms in on the spot. In detail a right press drags at once, while
// a left press waits: it becomes a drag if the pointer moves far enough, or a zoom out if it is
// held until the timer ends.
void MouseDown(CGmMapWorld* w, const FrameMsgMouse& m) {
    const Coord2f pixel = Pixels(w, m);
    if (!Finite(pixel))
        return;
    if (w->state == GM_MAP_WORLD_OVERVIEW && m.button == FRAME_MOUSE_BUTTON_LEFT) {
        ZoomIn(w, pixel);
    } else if (w->state == GM_MAP_WORLD_DETAIL) {
        if (m.button == FRAME_MOUSE_BUTTON_RIGHT) {
            w->state = GM_MAP_WORLD_DRAGGING;
            UpdateTagState(w);
        } else if (m.button == FRAME_MOUSE_BUTTON_LEFT && w->zoomable) {
            FrameSetTimer(w->frameId, TIMER_ZOOM_OUT, HOLD_SECONDS);
            w->press = pixel;
        }
    }
}

void MouseMove(CGmMapWorld* w, const FrameMsgMouse& m) {
    const Coord2f pixel = Pixels(w, m);
    if (!Finite(pixel))
        return;
    // The first move has no earlier pointer to compare with; starting both points here keeps the
    // first drag step at zero.
    if (!Finite(w->lastPointer))
        w->press = w->lastPointer = pixel;
    if (w->state == GM_MAP_WORLD_DETAIL && (m.buttonState & BUTTON_LEFT) && Finite(w->press)) {
        const float dx = pixel.x - w->press.x, dy = pixel.y - w->press.y;
        if (dx * dx + dy * dy >= DRAG_START_SQ) {
            // Without this the hold timer would still be running when the drag begins, and a drag
            // finished within the hold time could be followed by a zoom out.
            FrameKillTimer(w->frameId, TIMER_ZOOM_OUT);
            w->state = GM_MAP_WORLD_DRAGGING;
            UpdateTagState(w);
        }
    }
    if (w->state == GM_MAP_WORLD_DRAGGING) {
        const Coord2f a = w->view.FrameToWorld(w->lastPointer), b = w->view.FrameToWorld(pixel);
        if (Finite(a) && Finite(b) && (a.x != b.x || a.y != b.y)) {
            const Coord2f c = w->view.Centre(), t = w->view.Target();
            // Moves the view by the map distance the pointer covered, so the point under the
            // cursor stays under it: from 100 to 110 the centre goes back by 10. Centre and target
            // move together, and Clamp then stops both at the world's edge with no speed left.
            w->view.SetCentre({c.x + a.x - b.x, c.y + a.y - b.y});
            w->view.SetTarget({t.x + a.x - b.x, t.y + a.y - b.y});
            w->view.Invalidate();
            w->view.Clamp(true);
        }
        Refresh(w);
        PlaceIcon(w);
        PlaceInset(w);
    }
    w->lastPointer = pixel;
}

void MouseUp(CGmMapWorld* w, const FrameMsgMouse& m) {
    // Only a press still held when the hold time ends zooms out: a click does not.
    if (w->state == GM_MAP_WORLD_DETAIL && !(m.buttonState & BUTTON_LEFT))
        FrameKillTimer(w->frameId, TIMER_ZOOM_OUT);
    // A drag goes on until both buttons are up; letting go of one while the other is held does not
    // end it.
    if (w->state > 1 || (m.buttonState & (BUTTON_LEFT | BUTTON_RIGHT)))
        return;
    w->state = GM_MAP_WORLD_DETAIL;
    UpdateTagState(w);
    if (w->zoomable)
        SetCursor(w->frameId, CURSOR_DETAIL);
    else
        FrameClearCursor(w->frameId);
}

// Tag codes are TAG_FIRST plus the mission, so they are tested as a range before the fixed
// children. A click opens the travel panel; a double click travels straight away with the
// preferred district.
void OnNotify(CGmMapWorld* w, const FrameNotify& n) {
    if (n.code >= GM_MAP_WORLD_CHILD_TAG_FIRST) {
        if (n.notifyId == GM_MAP_TAG_NOTIFY_CLICK) {
            OpenTravelPanel(w, n.frameId);
        } else if (n.notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK) {
            const uint32_t m = TagMission(n.frameId);
            uint32_t target = MISSIONS;
            if (m < MISSIONS && (GmMapGetLocationFlags(m) & GM_MAP_LOCATION_TRAVEL) &&
                GmMapWorldTravelMission(m, &target)) {
                int32_t territory = 0;
                uint32_t language = 0;
                // The district preference and the travel flag are read for the tag's own mission,
                // while the request goes to the target, which may be its successor.
                s_procs->preferredDistrict(m, &territory, &language);
                RequestTravel(w, target, territory, int32_t(language), 0);
            }
        }
        return;
    }
    switch (n.code) {
    case GM_MAP_WORLD_CHILD_CLOSE:
        if (n.notifyId == NOTIFY_CLICK)
            FrameNotifyParent(w->frameId, GM_MAP_WORLD_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    case GM_MAP_WORLD_CHILD_RETURN:
        if (n.notifyId == NOTIFY_CLICK)
            FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
        break;
    case GM_MAP_WORLD_CHILD_INSET_BUTTON:
        if (n.notifyId == NOTIFY_CLICK)
            ToggleInset(w);
        break;
    case GM_MAP_WORLD_CHILD_MISSION_DIALOG:
        if (n.notifyId == NOTIFY_DIALOG_MISSION) {
            // Filled by the dialog as mission, territory, language and district. The mission
            // starts out of range, so an unanswered request is caught below.
            uint32_t chosen[4] = {MISSIONS, 0, 0, 0};
            FrameSendMsg(n.frameId, GM_MAP_WORLD_MSG_GET_MISSION, chosen, nullptr);
            if (chosen[0] >= MISSIONS) {
                LogMsg(LOG_ERROR, "World map: the mission dialog chose no mission");
                break;
            }
            RequestTravel(w, chosen[0], int32_t(chosen[1]), int32_t(chosen[2]), chosen[3]);
        }
        break;
    case GM_MAP_WORLD_CHILD_INFO:
        if (n.notifyId == GM_MAP_INFO_NOTIFY_TRAVEL) {
            GmMapTravelDestination d{-1, -1, int32_t(MISSIONS), -1};
            FrameSendMsg(n.frameId, GM_MAP_INFO_MSG_GET_DESTINATION, &d, nullptr);
            uint32_t target = MISSIONS;
            if (d.mission >= 0 && GmMapWorldTravelMission(uint32_t(d.mission), &target))
                RequestTravel(w, target, d.territory, d.language, uint32_t(d.district));
            else
                LogMsg(LOG_ERROR, "World map: the travel panel named no mission (%d)", d.mission);
            if (FrameIsValid(w->frameId))
                if (const uint32_t info = Child(w, GM_MAP_WORLD_CHILD_INFO))
                    FrameDestroy(info);
        }
        break;
    case GM_MAP_WORLD_CHILD_INSET:
        // The inset closed itself, so only what follows from that is done here: the player's icon
        // comes back and the preference is cleared, as ToggleInset does when it destroys the
        // inset.
        if (n.notifyId == NOTIFY_CLOSED) {
            if (const uint32_t icon = Child(w, GM_MAP_WORLD_CHILD_ICON))
                FrameShow(icon, !RectEmpty(w->home));
            s_procs->prefSetFlag(PREF_INSET_OPEN, 0);
        }
        break;
    default:
        break;
    }
}

// Moves the view's spring and whatever depends on it. A drag needs no placing here, because
// MouseMove has already done it.
void OnUpdate(CGmMapWorld* w, float dt) {
    // A negative or invalid time step counts as none, which keeps it out of the spring and the
    // zoom progress.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    const Coord2f c = w->view.Centre(), t = w->view.Target();
    // Taken before the spring moves, so the step that reaches the target still refreshes the tags
    // and the map's rectangles.
    const bool moving = c.x != t.x || c.y != t.y;
    if (moving)
        w->view.Invalidate();
    w->view.Update(dt);
    if (moving) {
        Refresh(w);
    }
    if (w->state == GM_MAP_WORLD_DETAIL) {
        PlaceIcon(w);
        PlaceInset(w);
    } else if (w->state == GM_MAP_WORLD_ZOOM_IN || w->state == GM_MAP_WORLD_ZOOM_OUT) {
        ZoomStep(w, dt);
    }
    w->map.Update(dt);
    w->map.SetTransparency(std::clamp(FrameGetOpacity(w->frameId), 0.0f, 1.0f));
}

void OnUiMessage(CGmMapWorld* w, uint32_t msg, const void* data) {
    switch (msg) {
    case UI_MSG_GUILD_A:
    case UI_MSG_GUILD_B:
    case UI_MSG_GUILD_C:
        UpdateLocationTags(w, false);
        break;
    case UI_MSG_FRONTIER:
        w->map.RebuildFrontier();
        break;
    case UI_MSG_CHAR_CHALLENGE_ADDED:
    case UI_MSG_CHAR_CHALLENGE_MARKER:
    case UI_MSG_CHAR_CHALLENGE_ACTIVE: {
        if (!data)
            break;
        const auto* quest = static_cast<const UiMsgChallenge*>(data);
        const auto id = uint32_t(quest->id);
        uint32_t active = 0, map = MISSIONS;
        AgentPoint ignored{INF, INF, 0, 0};
        // News of a quest moves the marker when that quest is the active one or when none is
        // active; other quests are ignored. The map is limited to MISSIONS before it is narrowed,
        // or a word such as 0x100000005 would turn into mission 5.
        if (!GmMapQuery().CharCliChallengeGetActive(&active, &ignored, &map) || active == id)
            SetQuestMarker(w, id, uint32_t(std::min<uintptr_t>(quest->map, MISSIONS)),
                           Coord2f{SvcWordFloat(quest->x), SvcWordFloat(quest->y)});
        break;
    }
    case UI_MSG_CHAR_CHALLENGE_ABANDONED:
        w->map.ClearMarkers();
        w->questMarker = -1;
        break;
    case UI_MSG_CHAR_CHALLENGE_REMOVED:
        if (const auto* removed = static_cast<const UiMsgChallengeRemoved*>(data);
            removed && int32_t(uint32_t(removed->id)) == w->questMarker) {
            w->map.ClearMarkers();
            w->questMarker = -1;
        }
        break;
    case UI_MSG_MAP_EXPLORED: {
        const Coord2f p = PlayerPoint(w);
        if (!Finite(p))
            break;
        // The square is cut at zero because the map takes unsigned units. A player at (30, 200)
        // gives x 0 to 82 and y 147 to 252.
        const float x0 = std::max(0.0f, p.x - EXPLORED_HALF), y0 = std::max(0.0f, p.y - EXPLORED_HALF);
        const float x1 = std::max(0.0f, p.x + EXPLORED_HALF), y1 = std::max(0.0f, p.y + EXPLORED_HALF);
        // A float beyond the range of uint32_t has no defined conversion, so points that far out
        // are dropped.
        if (x1 < 4.0e9f && y1 < 4.0e9f)
            w->map.UpdateExplored({uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)});
        break;
    }
    default:
        break;
    }
}

// The window's procedure answers only when both pointers are given, so two locals are sent and
// copied out; callers may leave out either. A frame that is not valid gives the created state and
// an empty rectangle.
void Query(uint32_t frameId, uint32_t* state, Rect2f* rect) {
    uint32_t s = GM_MAP_WORLD_CREATED;
    Rect2f r{0, 0, 0, 0};
    if (frameId && FrameIsValid(frameId))
        FrameSendMsg(frameId, MSG_QUERY, &s, &r);
    if (state)
        *state = s;
    if (rect)
        *rect = r;
}

} // namespace gmmapworld

CGmMapWorldView::CGmMapWorldView(const Rect2u& world) : m_world(world) {
    using namespace gmmapworld;
    m_spring.smoothTime = 0.25f;
}

Coord2f CGmMapWorldView::WorldCentre() const {
    return {(float(m_world.x0) + float(m_world.x1)) / 2, (float(m_world.y0) + float(m_world.y1)) / 2};
}

// Leaves the cached rectangle as it is: callers must follow with Invalidate or Clamp, or the old
// view stays in use.
void CGmMapWorldView::SetCentre(const Coord2f& p) {
    using namespace gmmapworld;
    m_spring.value[0] = p.x;
    m_spring.value[1] = p.y;
}

void CGmMapWorldView::SetTarget(const Coord2f& p) {
    using namespace gmmapworld;
    m_spring.target[0] = p.x;
    m_spring.target[1] = p.y;
}

// Blends between the overview (0) and the detail view (1). The overview scale s fits the world
// along the frame's shorter side. For a frame of 800 by 400 and a world of 1600 by 1200, s is 1200
// / 400 = 3: blend 0 shows 2400 by 1200 units, blend 0.5 shows 1600 by 800 and blend 1 shows 800
// by 400.
const Rect2f& CGmMapWorldView::GetVisibleRect() {
    using namespace gmmapworld;
    if (m_valid)
        return m_visible;
    const float b = m_blend, c = 1 - b;
    const float ww = float(m_world.x1) - float(m_world.x0);
    const float wh = float(m_world.y1) - float(m_world.y0);
    const float w = m_size.x, h = m_size.y;
    const float s = w < h ? (w > 0 ? ww / w : 0) : (h > 0 ? wh / h : 0);
    const Coord2f wc = WorldCentre();
    const Coord2f centre{m_spring.value[0] * b + wc.x * c, m_spring.value[1] * b + wc.y * c};
    const float k = s * c + b;
    const Coord2f half{w * k / 2, h * k / 2};
    m_visible = {centre.x - half.x, centre.y - half.y, centre.x + half.x, centre.y + half.y};
    m_valid = true;
    return m_visible;
}

// Keeps the target where a detail view stays inside the world: with x from 0 to 1000 and a frame
// 400 wide, between 200 and 800. Along an axis where the frame is as large as the world, the
// middle is used, which also keeps std::clamp's lower bound below its upper one. With snap the
// centre follows at once and the speed is cleared; otherwise the spring glides there.
void CGmMapWorldView::Clamp(bool snap) {
    using namespace gmmapworld;
    const float x0 = float(m_world.x0), x1 = float(m_world.x1);
    const float y0 = float(m_world.y0), y1 = float(m_world.y1);
    float x = m_spring.target[0], y = m_spring.target[1];
    x = m_size.x < x1 - x0 ? std::clamp(x, x0 + m_size.x / 2, x1 - m_size.x / 2) : (x0 + x1) / 2;
    y = m_size.y < y1 - y0 ? std::clamp(y, y0 + m_size.y / 2, y1 - m_size.y / 2) : (y0 + y1) / 2;
    SetTarget({x, y});
    if (snap) {
        SetCentre({x, y});
        m_spring.velocity[0] = m_spring.velocity[1] = 0;
    }
    m_valid = false;
}

// Gives infinity when nothing is visible, so callers test the result with Finite or must know that
// the frame has a size. The y axis is turned over on the way.
Coord2f CGmMapWorldView::WorldToFrame(const Coord2f& p) {
    using namespace gmmapworld;
    const Rect2f& r = GetVisibleRect();
    const float rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    if (!(rw != 0) || !(rh != 0))
        return {INF, INF};
    const float u = (p.x - r.x0) / rw, v = 1 - (p.y - r.y0) / rh;
    return {u * m_size.x, v * m_size.y};
}

// The inverse of WorldToFrame for the same visible rectangle. Pixels outside the frame are
// extrapolated, not clamped.
Coord2f CGmMapWorldView::FrameToWorld(const Coord2f& pixel) {
    using namespace gmmapworld;
    const Rect2f& r = GetVisibleRect();
    if (!(m_size.x > 0) || !(m_size.y > 0))
        return {INF, INF};
    const float u = pixel.x / m_size.x, v = pixel.y / m_size.y;
    return {r.x0 + u * (r.x1 - r.x0), r.y0 + (1 - v) * (r.y1 - r.y0)};
}

// Starts and ends with no speed: 0.25 gives 0.156, 0.5 gives 0.5. Zooming out passes 1 - t and so
// runs the same curve backwards.
float GmMapWorldEase(float t) {
    using namespace gmmapworld;
    t = std::clamp(t, 0.0f, 1.0f);
    return 3 * t * t - 2 * t * t * t;
}

// True while the tags wear their overview look. In both zoom directions the value changes at the
// middle phase, when the tags are faded out.
bool GmMapWorldOverviewFlag(uint32_t state, uint32_t phase) {
    using namespace gmmapworld;
    return state == GM_MAP_WORLD_OVERVIEW || (state == GM_MAP_WORLD_ZOOM_IN && phase == 2) ||
           (state == GM_MAP_WORLD_ZOOM_OUT && (phase == 1 || phase == 2));
}

// Tags take no input during a drag or a zoom, so those gestures cannot end in a click on a tag.
bool GmMapWorldTagsEnabled(uint32_t state) {
    using namespace gmmapworld;
    return state == GM_MAP_WORLD_DETAIL || state == GM_MAP_WORLD_OVERVIEW ||
           state == GM_MAP_WORLD_CREATED;
}

// Each condition can only hide a tag. Guild halls other than the player's own are hidden
// everywhere, and where hallsOnly holds, that one hall is all that can show. The location must
// also have an icon or a name to show.
bool GmMapWorldShowsTag(const GmMapWorldTagFacts& f) {
    using namespace gmmapworld;
    return f.hasPosition && (!f.portListOnly || f.hasPorts) && (!f.hallsOnly || f.guildHall) &&
           (!f.guildHall || f.ownGuildHall) &&
           (f.locationFlags & (GM_MAP_LOCATION_ICON | GM_MAP_LOCATION_NAME)) && f.inArea;
}

// Puts the inset on the side of the point that faces the middle, PANEL_GAP away. In a world from 0
// to 1000 with an inset 300 wide, a point at 200 gives 228 to 528 and a point at 800 gives 472 to
// 772.
Rect2f GmMapWorldInsetRect(const Coord2f& p, const Coord2f& units, const Rect2u& world) {
    using namespace gmmapworld;
    const float ww = float(world.x1) - float(world.x0), wh = float(world.y1) - float(world.y0);
    const float x0 = ww / 2 > p.x ? p.x + PANEL_GAP : p.x - units.x - PANEL_GAP;
    const float y0 = wh / 2 > p.y ? p.y + PANEL_GAP : p.y - units.y - PANEL_GAP;
    return {x0, y0, x0 + units.x, y0 + units.y};
}

// The same choice in frame pixels: in a frame 1000 wide, a point at 300 puts the panel at 328, and
// a point at 800 with a panel 250 wide puts it at 522.
Coord2f GmMapWorldPanelPos(const Coord2f& p, const Coord2f& panel, const Coord2f& frame) {
    using namespace gmmapworld;
    const float x = p.x < frame.x / 2 ? p.x + PANEL_GAP : p.x - PANEL_GAP - panel.x;
    const float y = p.y < frame.y / 2 ? p.y + PANEL_GAP : p.y - PANEL_GAP - panel.y;
    return {x, y};
}

// Finds the mission to travel to in place of m. One step is followed: the successor's own
// successor flag is not looked at. On failure *out is left untouched, so callers preset it.
bool GmMapWorldTravelMission(uint32_t m, uint32_t* out) {
    using namespace gmmapworld;
    const ConstMissionClientData* r = m < MISSIONS ? Mission(m) : nullptr;
    if (!r)
        return false;
    if (!(r->missionFlags & GM_MISSION_FLAG_SUCCESSOR)) {
        *out = m;
        return true;
    }
    // The successor comes from the tables: a broken one refuses the travel.
    if (r->linkedMission >= MISSIONS || !Mission(r->linkedMission)) {
        LogMsg(LOG_ERROR, "World map: mission %u names no valid successor (%u)", m,
               r->linkedMission);
        return false;
    }
    *out = r->linkedMission;
    return true;
}

// Keeps the pointer, not a copy, so the record must live until another is installed or null
// restores the default.
void GmMapWorldInstall(const GmMapWorldProcs* procs) {
    using namespace gmmapworld;
    s_procs = procs ? procs : &s_default;
}

Coord2f GmMapWorldLastPlayerPoint() {
    using namespace gmmapworld;
    return s_lastPlayer;
}

void GmMapWorldResetPlayerPoint() {
    using namespace gmmapworld;
    s_lastPlayer = {0, 0};
}

uint32_t GmMapWorldGetState(uint32_t frameId) {
    using namespace gmmapworld;
    uint32_t state = GM_MAP_WORLD_CREATED;
    Query(frameId, &state, nullptr);
    return state;
}

Rect2f GmMapWorldGetVisibleRect(uint32_t frameId) {
    using namespace gmmapworld;
    Rect2f rect{0, 0, 0, 0};
    Query(frameId, nullptr, &rect);
    return rect;
}

// Gives -1 and an infinite point when the frame is not valid.
int32_t GmMapWorldGetQuestMarker(uint32_t frameId, Coord2f* point) {
    int32_t id = -1;
    Coord2f at{gmmapworld::INF, gmmapworld::INF};
    if (frameId && FrameIsValid(frameId))
        FrameSendMsg(frameId, gmmapworld::MSG_QUERY_QUEST, &id, &at);
    if (point)
        *point = at;
    return id;
}

namespace gmmapworld {

// Reads the world's id from the create parameter. Without a valid one the window still opens, but
// world becomes WORLDS, which makes UpdateLocationTags return early, and the map is not
// initialised.
void CGmMapWorld::OnCreate(void* const* record) {
    const void* create = record ? record[0] : nullptr;
    const uint32_t w = create ? *static_cast<const uint32_t*>(create) : WORLDS;
    const ConstWorldData* wd = w < WORLDS ? GmMapWindowServices().world(w) : nullptr;
    if (!wd)
        LogMsg(LOG_ERROR, "World map: world %u has no record; the map is empty", w);
    // The upper corner is raised to the lower one if the record has them reversed, so the view's
    // unsigned rectangle has no negative extent.
    const Rect2u rect = wd ? Rect2u{wd->x0, wd->y0, std::max(wd->x0, wd->x1),
                                    std::max(wd->y0, wd->y1)}
                           : Rect2u{0, 0, 0, 0};
    view = CGmMapWorldView(rect);
    frameId = FrameId();
    world = wd ? w : WORLDS; // no world: no locations
    if (wd)
        map.Init(w, GM_MAP_VIEW_DRIFT);
    SetUp(this);
}

} // namespace gmmapworld

// The window's procedure. The base-class query is answered without an object; until one exists the
// other messages go straight to UiCtlProc. Cases that break are passed on to UiCtlProc as well,
// and those that return end here.
int GmMapWorldProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmmapworld;
    const uint32_t id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // Drawn in its render message, which only a clipping frame gets (see MapWindow).
        if (auto* q = static_cast<FrameBaseQuery*>(p1); q && q->styles)
            *q->styles |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    }
    CGmMapWorld* w = GmCtlFind<CGmMapWorld>(hdr);
    if (!w)
        return UiCtlProc<CGmMapWorld>(hdr, p1, p2);
    // This whole range goes to OnUiMessage and stops there, so the messages the frame registered
    // for do not reach the base control.
    if (hdr->msgId >= 0x10000000 && hdr->msgId < 0x20000000) {
        OnUiMessage(w, hdr->msgId, p1);
        return 0;
    }
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        if (p1) {
            const auto& k = *static_cast<const FrameMsgKey*>(p1);
            // The game master check is made again here, although the hotkey was registered under
            // it, because the right may have changed since and key messages can arrive without the
            // hotkey.
            if (k.key == KEY_T && (k.modifiers & MOD_CTRL) && (k.modifiers & MOD_SHIFT) &&
                s_procs->isGameMaster() && !GmMapWindowServices().isObserver())
                Teleport(w);
            else if (k.key == KEY_INSET && w->state == GM_MAP_WORLD_DETAIL && w->insetOffered)
                ToggleInset(w);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (p1)
            MouseDown(w, *static_cast<const FrameMsgMouse*>(p1));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        if (p1)
            MouseMove(w, *static_cast<const FrameMsgMouse*>(p1));
        break;
    case FRAME_MSG_MOUSE_UP:
        if (p1)
            MouseUp(w, *static_cast<const FrameMsgMouse*>(p1));
        break;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(w, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_RENDER:
        w->map.Render();
        w->map.RenderMarker();
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            Resize(w, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    // Asks for all the space offered, so the map fills its parent.
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto* m = static_cast<const FrameMsgMeasure*>(p1);
            if (m->result)
                *m->result = Coord2f{m->w, m->h};
        }
        return 0;
    case FRAME_MSG_TIMER:
        if (p1) {
            const uint32_t code = static_cast<const FrameMsgTimer*>(p1)->code;
            if (code == TIMER_CLOSE) {
                if (const uint32_t b = Child(w, GM_MAP_WORLD_CHILD_CLOSE))
                    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (code == TIMER_ZOOM_OUT && w->state == GM_MAP_WORLD_DETAIL && w->zoomable) {
                ZoomOut(w);
            }
        }
        break;
    case FRAME_MSG_UPDATE:
        if (p1)
            OnUpdate(w, static_cast<const FrameMsgUpdate*>(p1)->elapsed);
        break;
    case MSG_QUERY:
        if (p1 && p2) {
            *static_cast<uint32_t*>(p1) = w->state;
            *static_cast<Rect2f*>(p2) = w->view.GetVisibleRect();
        }
        return 1;
    case MSG_QUERY_QUEST:
        if (p1 && p2) {
            *static_cast<int32_t*>(p1) = w->questMarker;
            *static_cast<Coord2f*>(p2) = w->map.State().Marker(1).point;
        }
        return 1;
    case GM_MAP_WORLD_MSG_SHOWN:
        FrameSetMouseFlags(id, p1 ? MOUSE_FLAGS_SHOWN : 0, p1 ? 0 : MOUSE_FLAGS_SHOWN);
        return 1;
    default:
        break;
    }
    return UiCtlProc<CGmMapWorld>(hdr, p1, p2);
}
