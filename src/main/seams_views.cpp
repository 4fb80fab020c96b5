/*
 * Binds the character, cinematic and gadget clients and the world map to the agent views and the
 * current map through tables of function pointers. For each of the three clients a Make function
 * copies a base table and overwrites selected entries with direct calls or small adapters, and an
 * accessor keeps the result in a function-local static. The Install functions pass a table's
 * address to its client, so the table has to outlive the installation; the Reset functions pass
 * null instead. The adapters turn the clients' plain words into the arguments the views and the
 * map take, and several first check that a view or a map exists.
 */
#include "main/seams_views.h"

#include "base/rtl/log.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/mapquery.h"
#include "map/terrain/terrain.h"
#include "agentview/avapi.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharentry.h"
#include "agentview/avcharframe.h"
#include "agentview/avcharview.h"
#include "agentview/avfootprint.h"
#include "agentview/avgadget.h"
#include "agentview/avselect.h"
#include "game/char/chcliview.h"
#include "game/cinematic/cicliapi.h"
#include "const/constchar.h"
#include "game/gadget/gdcliapi.h"
#include "game/mission/msnteam.h"
#include "ui/game/map/gmmapview.h"

namespace seamsviews {

// ---- The character client ----

// The numbered actions the character client queues, each with the words its entry takes.
void ViewsQueueAction(uint32_t action, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    // The number alone decides which words go on; the rest are ignored. Action 13 with a = 7
    // forwards 7 and drops b and c, while action 5 forwards all three. A new case has to match the
    // word order of its queue entry, since the words are untyped and a swap would still compile.
    switch (action) {
    case 0:
        AvQueueAction0(agent);
        break;
    case 1:
        AvQueueAction1(agent);
        break;
    case 2:
        AvQueueAction2(agent);
        break;
    case 3:
        AvQueueAction3(agent, a, b);
        break;
    case 5:
        AvQueueAction5(agent, a, b, c);
        break;
    case 6:
        AvQueueAction6(agent, a, b);
        break;
    case 7:
        AvQueueAction7(agent, a, b);
        break;
    case 8:
        AvQueueAction8(agent, a, b);
        break;
    case 9:
        AvQueueAction9(agent, a, b);
        break;
    case 12:
        AvQueueAction12(agent, a, b);
        break;
    case 13:
        AvQueueAction13(agent, a);
        break;
    case 15:
        AvQueueAction15(agent);
        break;
    case 17:
        AvQueueAction17(agent);
        break;
    case 18:
        AvQueueAction18(agent);
        break;
    case 19:
        AvQueueAction19(agent);
        break;
    case 21:
        AvQueueAction21(agent, a, b);
        break;
    case 22:
        AvQueueAction22(agent);
        break;
    case 23:
        AvQueueAction23(agent);
        break;
    case 25:
        AvQueueAction25(agent, a, b);
        break;
    case 27:
        AvQueueAction27(agent, a);
        break;
    default:
        // Numbers with no case, such as 4, end here and queue nothing. So do 11 and 24 when sent
        // this way: their entries take a point or a float and are reached through ViewsLaunch and
        // ViewsQueueActionFloat.
        LogMsg(LOG_ERROR, "Character views: action %u for agent %u has no entry, dropped",
               unsigned(action), unsigned(agent));
        break;
    }
}
// A separate path because the value must stay a float: passed as a uint32_t word, 2.5 would be
// converted to 2. Action 24 is the one number accepted; any other is logged and dropped.
void ViewsQueueActionFloat(uint32_t action, uint32_t agent, float value) {
    if (action == 24) {
        AvQueueAction24(agent, value);
        return;
    }
    LogMsg(LOG_ERROR, "Character views: action %u with a value for agent %u has no entry, dropped",
           unsigned(action), unsigned(agent));
}
// A projectile launch: the target point, the flight time, the effect and the projectile.
void ViewsLaunch(uint32_t agent, const AgentPoint& point, float flightTime, uint32_t effect,
                 uint32_t projectile, uint32_t) {
    // The point is taken apart into x, y and plane. The unnamed last word exists to fit the
    // table's signature and is ignored.
    AvQueueAction11(agent, point.x, point.y, point.plane, flightTime, effect, projectile);
}
// Same signature as ViewsLaunch, but the gadget trigger takes the point whole. The last word is
// ignored here too.
void ViewsGadgetLaunch(uint32_t agent, const AgentPoint& point, float flightTime, uint32_t effect,
                       uint32_t projectile, uint32_t) {
    AvGadgetTrigger15(agent, point, flightTime, effect, projectile);
}
// The attack timing comes from the server; the view refuses zeros with a log line.
void ViewsSetAttack(uint32_t agent, float base, float modifier) {
    // The view is looked up on every call and not kept, so a view destroyed between two calls is
    // found missing here instead of being used through an old pointer.
    IAgentView::CCharView* view = AvGetCharView(agent);
    if (!view) {
        LogMsg(LOG_ERROR, "Character views: attack timing for agent %u without a view, dropped",
               unsigned(agent));
        return;
    }
    AvCharSetAttack(view, base, modifier);
}

// Starting from the views' own table means that entries not assigned below, testDebugFlags for
// one, keep the views' functions. The lambdas capture nothing, which is what lets them convert to
// plain function pointers; they cannot carry state.
CharCliViewProcs MakeViewsRecord() {
    CharCliViewProcs v = AvCharCliViews();
    v.createNpcView = [](uint32_t agent, uint32_t classId) { AvCreateNpcView(agent, classId); };
    v.createPlayerView = [](uint32_t agent, uint32_t classId, uint32_t player) {
        AvCreatePlayerView(agent, classId, player);
    };
    v.destroyAgent = AvDestroyAgent;
    v.queueAction = ViewsQueueAction;
    v.queueActionFloat = ViewsQueueActionFloat;
    v.queuePointAction = ViewsLaunch;
    v.gadgetTrigger14 = AvGadgetTrigger14;
    v.gadgetTrigger15 = ViewsGadgetLaunch;
    v.setBaseAndModifier = ViewsSetAttack;
    // The client sends a word, the view takes a bool: any nonzero value shows the agent.
    v.setVisible = [](uint32_t agent, uint32_t shown) { AvSetVisible(agent, shown != 0); };
    v.setModelClass = [](uint32_t agent, uint32_t classId) { AvSetModelClass(agent, classId); };
    v.refreshComposite = [](uint32_t agent) { AvRefreshComposite(agent); };
    v.updateComposite = [](uint32_t agent) { AvUpdateComposite(agent); };
    v.runDeferred = AvRunDeferred;
    v.setTarget = AvSetTarget;
    v.getManualTarget = AvSelectGetManualTarget;
    return v;
}
const CharCliViewProcs& CharViewsRecord() {
    // Built once, on first use, and at the same address from then on. The installed table and the
    // one MainCharCliViews returns are therefore the same object, and a later change to what
    // AvCharCliViews returns is not picked up.
    static const CharCliViewProcs s_record = MakeViewsRecord();
    return s_record;
}

// ---- The cinematic client ----

bool ViewsPosition(uint32_t agent, float out[3]) {
    Coord3f p;
    const bool known = AvGetPosition(&p, agent);
    // The three floats are written even when the lookup fails, so a caller has to go by the return
    // value, not by the coordinates.
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    return known;
}
// The camera lifts itself by the character's height.
float ViewsHeight(uint32_t agent) {
    return AvGetHeight(agent);
}
void ViewsEquipOrUnequip(uint32_t agent, uint32_t unequip) {
    // A word of 1 asks for unequipping, 0 for equipping.
    AvQueueAction9Or27(agent, unequip != 0);
}
// The scripted animations: the sequence with the script's variant (0 lets the view choose).
void ViewsStartAnim(uint32_t agent, uint32_t sequence, uint32_t loop, uint32_t variant) {
    // An agent without a view is skipped silently, unlike the attack timing, which logs it. A
    // nonzero loop selects the repeating animation, 0 the one played once.
    if (IAgentView::CCharView* view = AvGetCharView(agent))
        AvCharPlayScripted(view, sequence, loop != 0, variant);
}
void ViewsEndAnim(uint32_t agent) {
    if (IAgentView::CCharView* view = AvGetCharView(agent))
        AvCharEndScripted(view);
}
void ViewsPlaySequence(uint32_t agent, uint32_t sequence, uint32_t hold) {
    AvPlaySequence(agent, sequence, hold != 0);
}
void ViewsStopSequence(uint32_t agent, uint32_t sequence) {
    AvStopSequence(agent, sequence);
}
void ViewsSetTracked(uint32_t agent, float opacity, uint32_t ms) {
    AvSetTrackedValue(agent, opacity, ms);
}
void ViewsSetLipSync(uint32_t agent, HSound sound) {
    AvSetLipSyncSound(agent, sound);
}
void ViewsStopLipSync(uint32_t agent) {
    AvStopLipSyncSound(agent);
}
// A script's point on the ground: the terrain alone, none off it or without a map.
bool ViewsTerrainAltitude(float x, float y, float* altitude) {
    *altitude = 0;
    // The map, then its terrain, are tested before the query, so no null terrain reaches it.
    // Without either the result is false and the altitude stays at the 0 written above.
    const MapData* map = MapGetCurrent();
    return map && map->terrain && TerrainQueryAltitude(map->terrain, {x, y, 0}, altitude, nullptr);
}
void ViewsTerrainUpdates(uint32_t on) {
    MapSetTerrainUpdates(on != 0);
}

// The copy starts from the null table, so an entry not assigned here keeps the null behaviour.
// Copying leaves the shared null table itself unchanged.
CinematicCliWorldProcs MakeCinematicRecord() {
    CinematicCliWorldProcs p = *CinematicCliWorldNull();
    p.enterCinematic = AvEnterCinematic;
    p.rebuildCharViews = AvRebuildCharViews;
    p.validate = AvValidate;
    p.getPosition = ViewsPosition;
    // Despite its name this entry delivers the character's height, not an angle.
    p.getRotation = ViewsHeight;
    p.setLipSyncSound = ViewsSetLipSync;
    p.stopLipSyncSound = ViewsStopLipSync;
    p.setTrackedValue = ViewsSetTracked;
    p.queueAction9Or27 = ViewsEquipOrUnequip;
    p.startAnim = ViewsStartAnim;
    p.endAnim = ViewsEndAnim;
    p.playSequence = ViewsPlaySequence;
    p.stopSequence = ViewsStopSequence;
    p.playSequenceIndex = [](uint32_t agent, uint32_t index, float rate) {
        AvPlaySequenceIndex(agent, index, rate);
    };
    p.terrainAltitude = ViewsTerrainAltitude;
    p.setTerrainUpdates = ViewsTerrainUpdates;
    return p;
}
const CinematicCliWorldProcs& CinematicRecord() {
    static const CinematicCliWorldProcs s_record = MakeCinematicRecord();
    return s_record;
}

// ---- The gadget client ----

// The props of the gadgets belong to the current map; the server may name them before a map
// is loaded, when there is nothing to change.
void ViewsPropPlay(uint32_t prop, uint32_t sequence, uint32_t mode) {
    if (MapIsCreated())
        MapPropPlaySequence(prop, sequence, mode);
}
bool ViewsPropTeamColour(uint32_t prop, uint32_t colour) {
    const ColorAdjust a = ConstColorGetTeamRecord(colour);
    // The values go by position, so their order is the contract with the map: offset, scale, hue,
    // saturation, lightness.
    const float values[5] = {a.offset, a.scale, a.hue, a.saturation, a.lightness};
    if (MapIsCreated())
        MapPropSetColorAdjust(prop, values);
    // True even without a map, so the result does not tell the caller that a prop was changed.
    return true;
}
void ViewsPropRestore(uint32_t prop, uint32_t blitTexture) {
    if (MapIsCreated())
        MapPropRestoreBlitTexture(prop, blitTexture);
}
void ViewsPropPathable(uint32_t prop, uint32_t part, uint32_t enabled) {
    if (MapIsCreated())
        MapSetPropPathable(prop, part, enabled != 0);
}
// The team token is the painter's data; without one the prop loses its painter.
void ViewsPropPaint(uint32_t prop, uint32_t team) {
    // Team 0 means no team: the painter argument is then null. Team 2 passes the painter with 2 as
    // its token.
    if (MapIsCreated())
        MapPropPaintTexture(prop, team, team ? AvGadgetPaintPropTexture : nullptr);
}
void ViewsPropSight(uint32_t prop, uint32_t mode) {
    // The mode goes on as a whole word, whereas the pathable flag above is reduced to a bool.
    if (MapIsCreated())
        MapSetSightEnabled(prop, mode);
}

// Entries not assigned here stay with the gadget views; those for props get the adapters above,
// which do nothing to the map while none is created.
GadgetCliWorldProcs MakeGadgetRecord() {
    GadgetCliWorldProcs p = AvGadgetCliViews();
    p.propPlaySequence = ViewsPropPlay;
    p.propSetTeamColor = ViewsPropTeamColour;
    p.propRestoreBlitTexture = ViewsPropRestore;
    p.propPaint = ViewsPropPaint;
    p.setPropPathable = ViewsPropPathable;
    p.setSightEnabled = ViewsPropSight;
    p.validateTeam = [](uint32_t team) { return MissionCliValidateTeam(team) != 0; };
    return p;
}
const GadgetCliWorldProcs& GadgetRecord() {
    static const GadgetCliWorldProcs s_record = MakeGadgetRecord();
    return s_record;
}

// ---- The world map ----

bool ViewsFootprintGrid(GmMapFootprintGrid* grid) {
    uint32_t size[2];
    // The cells are not copied: the grid points at the memory the views returned. The count is
    // width times height, so 4 by 3 gives 12, but 0 when there are no cells, which keeps a reader
    // bounded by it from touching the null pointer.
    const uint16_t* cells = AvGetFootprintGrid(size);
    *grid = {size[0], size[1], cells, cells ? size[0] * size[1] : 0};
    return cells != nullptr;
}
// The map keeps its own chunk cache, shading and frontier lines.
constexpr GmMapViewProcs MAP_VIEW_RECORD = {
    .ChunkCacheInit = nullptr,
    .ChunkCacheShutdown = nullptr,
    .ChunkCacheUpdate = nullptr,
    .ChunkCacheRequest = nullptr,
    .ChunkCacheEvict = nullptr,
    .ChunkCacheGet = nullptr,
    .UpdateSatellite = nullptr,
    .UpdateExplored = nullptr,
    .FrontierInit = nullptr,
    .FrontierShutdown = nullptr,
    .FrontierRefresh = nullptr,
    .FrontierBuildModels = nullptr,
    .AvGetFootprintGrid = ViewsFootprintGrid,
};

} // namespace seamsviews
using namespace seamsviews;

void InstallMapViewServices() {
    GmMapViewInstall(&MAP_VIEW_RECORD);
}
void ResetMapViewServices() {
    // Null withdraws the table from the map view. The table is a constant, so it can be installed
    // again later.
    GmMapViewInstall(nullptr);
}

void InstallCharViewServices() {
    CharCliViewInstall(&CharViewsRecord());
}
void ResetCharViewServices() {
    CharCliViewInstall(nullptr);
}
// Hands out the table without installing it; never null, and still owned by this code.
const CharCliViewProcs* MainCharCliViews() {
    return &CharViewsRecord();
}

void InstallCinematicViewServices() {
    // The first call here or to MainCinematicWorld builds the table; later calls pass the same
    // address again.
    CinematicCliWorldInstall(&CinematicRecord());
}
void ResetCinematicViewServices() {
    CinematicCliWorldInstall(nullptr);
}
const CinematicCliWorldProcs* MainCinematicWorld() {
    return &CinematicRecord();
}

void InstallGadgetViewServices() {
    GadgetCliWorldInstall(&GadgetRecord());
}
void ResetGadgetViewServices() {
    GadgetCliWorldInstall(nullptr);
}
// Usable whether or not the table is installed, since the accessor builds it on demand.
const GadgetCliWorldProcs* MainGadgetWorld() {
    return &GadgetRecord();
}
