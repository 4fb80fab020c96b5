/*
 * Links extra models to a character's body and creates the ghosts that a view asks for. A link
 * request preloads its file, takes a record from a shared pool, puts it in the view's own list and
 * links one or two models; removal frees the record at once or marks it fading and leaves a
 * trigger to finish the work. Ghost requests whose file is still loading wait in one list shared
 * by all views, and only repeated calls of AvCharPollPendingGhosts turn them into ghosts. A
 * waiting request holds an agent id, not a view pointer, so the view is looked up again when the
 * file is ready. The pools are dropped whole at shutdown, so links have to be removed from their
 * views before that.
 */
#include "agentview/avcharlink.h"

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "agent/agent.h"
#include "model/mdlload.h"
#include "model/mdlpreload.h"
#include "model/mdlsubmodels.h"
#include "agentview/avanimset.h"
#include "agentview/avcharview.h"
#include "agentview/avchartrigger.h"
#include "agentview/aveffect.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/consttext.h"

#include <cmath>
#include <new>

using IAgentView::CCharView;
using IAgentView::LinkObject;

namespace avcharlink {

// The fallback point: used when a model has no link id of its own, or when the view's animation
// set lacks the point that was chosen.
constexpr uint32_t LkPOINT_DEFAULT = 0x8EBF;
constexpr uint32_t LkPOINT_MAIN_HAND = 0x5F19EA9B;
constexpr uint32_t LkPOINT_OFF_HAND = 0x932B878;
constexpr uint32_t LkPOINT_TEAM_MARKER = 0x9A20;
constexpr uint32_t LkPOINT_CARRIED_OFF = 0x2AE38F;
// A ghost model with this link id is shown twice, once at LkPOINT_MAIN_HAND and once at
// LkPOINT_OFF_HAND.
constexpr uint32_t LkLINK_ID_BOTH_HANDS = 0x1D0CF4FE;
constexpr uint32_t LkLINK_CREATE_FLAGS = 2;
constexpr uint32_t LkRENDER_MODE = 2;
constexpr uint32_t LkMODEL_LINK_FLAGS = 2;
constexpr uint32_t LkGHOST_LINK_FLAGS = 3;
constexpr uint32_t LkMODEL_FLAG_BEAM = 0x200;
constexpr uint32_t LkGEOMETRY_FOLLOW = 0x10;
constexpr uint32_t LkGEOMETRY_FACE_TARGET = 0x20;
constexpr uint32_t LkGHOST_MODEL_FLAGS_OWN = 8;
constexpr uint32_t LkKIND_NPC_MARKER = 3;
constexpr uint32_t LkCLASS_MARKER_A = 0x40;
constexpr uint32_t LkCLASS_MARKER_B = 0x80;
constexpr uint32_t LkSKILL_NO_EFFECT = 2077;
// A view whose pick radius is 14 gives scale 1, one of 28 gives scale 2.
constexpr float LkPICK_RADIUS_SCALE = 0.071428575f; // 1 / 14

// A ghost request waiting for its file. It keeps the file id and not the path, because callers
// build the path in a local buffer; the poll rebuilds it from the id.
struct LkPendingRecord {
    AvPendingGhost ghost;
    uint32_t fileId;
    CLink link;
};

// Entries are kept sorted by agent with at most one per agent, which LkDancerIndex relies on for
// its search.
struct LkDancer {
    uint32_t agent;
    CGhost* ghost;
};

// State shared by all character views: linkPool backs the link records in every view's list,
// pendingPool backs the records in pending.
struct LkLinkState {
    CBlockAlloc linkPool;
    CBlockAlloc pendingPool;
    CList<LkPendingRecord> pending{LINK_OFFSET(LkPendingRecord, link)};
    CArray<LkDancer> dancers;
};
LkLinkState s_charLinks;

// The view's list does not know the node offset of LinkObject until it is set here on first use.
// Code that walks or changes the list has to come through this function, directly or by LkFirst,
// before it touches m_linkList.
CListCore& LkLinks(CCharView* view) {
    if (view->m_linkList.LinkOffset() != LINK_OFFSET(LinkObject, link))
        view->m_linkList.SetLinkOffset(LINK_OFFSET(LinkObject, link));
    return view->m_linkList;
}

LinkObject* LkFirst(CCharView* view) {
    return static_cast<LinkObject*>(LkLinks(view).Head());
}

// Reads the list without checking its offset, so LkFirst must have run before.
LinkObject* LkNext(CCharView* view, LinkObject* link) {
    return static_cast<LinkObject*>(view->m_linkList.Next(link));
}

// Kinds 4, 5 and 7 carry a model at two points. The result must not exceed 2, the size of the
// arrays in LinkObject, and has to agree with the kinds for which AvCharGetLinkPoint looks at its
// last argument.
unsigned LkModelCount(uint32_t kind) {
    return kind == 4 || kind == 5 || kind == 7 ? 2 : 1;
}

// Gives 0 when there is no model or no geometry, so the callers' flag tests simply fail.
uint32_t LkGeometryFlags(HModel model) {
    CModel* m = ModelGet(model);
    return m && m->m_geom ? m->m_geom->m_geometryFlags : 0;
}

// Unlinks the models from the body, releases them and frees the record.
void LkFree(CCharView* view, LinkObject* link) {
    // Looks at both slots whatever the kind: a slot is null for a kind with one model and also
    // where a model could not be created.
    for (unsigned i = 0; i < 2; ++i) {
        HModel model = link->models[i];
        if (!model)
            continue;
        // Without a body there is nothing to unlink from, but the record's own handle still has to
        // be closed.
        if (view->m_model)
            ModelUnlink(view->m_model, link->points[i], model);
        HandleClose(model);
    }
    view->m_linkList.Unlink(link);
    // The record was built by placement new in pool memory, so its destructor is called by hand
    // before the block goes back.
    link->~LinkObject();
    s_charLinks.linkPool.Free(link);
}

// The longer of the two models' particle times, so that a pair fades until the last particle is
// done; 0 when neither has any.
float LkParticleTime(const LinkObject* link) {
    float d = 0;
    for (HModel model : link->models)
        if (model)
            d = std::fmax(d, ModelGetParticleDuration(model, true));
    return d;
}

// Removes the link now, or lets it fade while its particles finish.
void LkRemoveOrFade(CCharView* view, LinkObject* link, bool immediate) {
    const float d = immediate ? 0 : LkParticleTime(link);
    if (!(d > 0)) {
        LkFree(view, link);
        return;
    }
    // The trigger carries kind and key rather than the record's address, so the record may be
    // removed earlier, by an immediate removal, without leaving the trigger a dangling pointer.
    link->fading = 1;
    AvCharAddTrigger(view, d, AV_CHAR_TRIGGER_LINK_FADED, link->kind, link->key);
}

// Agent 0 stands for the agentless view, which is asked for only while the character views are
// initialised. The result can be null, and callers then drop the request.
CCharView* LkViewOf(uint32_t agent) {
    if (!agent)
        return AvCharIsInitialised() ? AvCharGetAgentless() : nullptr;
    IAgentView::CAgentView* view = ManagerFindCharAgent(agent);
    return static_cast<CCharView*>(view);
}

// Ends in one of two ways: the model is linked to the body, or it becomes a ghost. The local
// handle is closed on both. A linked model gets no LinkObject record, so AvCharRemoveLink cannot
// reach it, and the request's lifetime, scale, colour and target play no part.
void LkCreateGhostNow(CCharView* view, const AvPendingGhost& p, const char16_t* path) {
    ASSERTMSG(path, "pending.filename");
    // 10 is 8 | 2: shared creation keeps the usual flag 2 and adds 8.
    const uint32_t createFlags =
        p.modelFlags | ((p.ghostFlags & GHOST_FLAG_CREATE_SHARED) ? 10u : LkLINK_CREATE_FLAGS);
    HModel m = ModelCreate(path, p.point, createFlags, nullptr);
    if (!m) {
        LogMsg(LOG_ERROR, "Character view %u: a ghost's model cannot be made",
               unsigned(view->m_agentId));
        return;
    }
    ModelSetRenderMode(m, LkRENDER_MODE);
    const uint32_t id = ModelGetLinkId(m);
    const bool beam = (ModelGetFlags(m) & LkMODEL_FLAG_BEAM) != 0;
    HModel body = view->m_model;
    // All four conditions are needed to link. A request for linking whose model has no link id,
    // for example, falls through and becomes a ghost on the agent; so does a beam, which may have
    // to reach to a target.
    if ((p.placement & AV_GHOST_PLACE_LINK) && id && !beam && body) {
        uint32_t point = id;
        if (id == LkLINK_ID_BOTH_HANDS) {
            // The extra copy takes the main hand and the first model the off hand. If the copy
            // cannot be made, the first is still linked.
            if (HModel second = ModelCreate(path, {0, 0, 0}, p.modelFlags, nullptr)) {
                ModelLink(body, LkPOINT_MAIN_HAND, second, LkGHOST_LINK_FLAGS);
                ModelSetRenderMode(second, LkRENDER_MODE);
                HandleClose(second);
            }
            point = LkPOINT_OFF_HAND;
        }
        ModelLink(body, point, m, LkGHOST_LINK_FLAGS);
        HandleClose(m);
        return;
    }
    // Callers get here only when the preload has succeeded or the path is not an archive file, so
    // the ghost has nothing left to wait for.
    const uint32_t flags = p.ghostFlags | GHOST_FLAG_NO_PRELOAD_WAIT;
    const bool atPoint = (p.placement & AV_GHOST_PLACE_AT_POINT) != 0;
    CGhost* ghost = atPoint ? AvGhostCreateFromModel(m, p.sequence, p.lifetime, p.point, flags)
                            : AvGhostCreateOnAgent(m, p.sequence, p.lifetime, p.agent, flags);
    ASSERTMSG(ghost, "ghost");
    if (!atPoint) {
        const uint32_t geometry = LkGeometryFlags(m);
        // Any one of four things makes the ghost follow its agent: the request, the geometry,
        // being a water effect or being a beam. Otherwise it stays where it was created.
        if ((p.placement & AV_GHOST_PLACE_FOLLOW) || (geometry & LkGEOMETRY_FOLLOW) ||
            (p.ghostFlags & GHOST_FLAG_WATER_EFFECT) || beam)
            AvGhostAttach(ghost, p.agent);
        // The target may have gone while the request waited for its file, hence the check here and
        // not at the request.
        if (p.target && AgentIsValid(p.target)) {
            if (beam)
                AvGhostLinkTo(ghost, p.target);
            else if (geometry & LkGEOMETRY_FACE_TARGET)
                AvGhostFaceAgent(ghost, p.target);
        }
    }
    if (p.teamColour)
        AvGhostSetTeamColour(ghost, p.teamColour);
    if (p.placement & AV_GHOST_PLACE_SCALE)
        AvGhostSetScale(ghost, view->PickRadius() * LkPICK_RADIUS_SCALE);
    // Set after the pick radius scale, so an explicit scale has the last word. Zero, negative,
    // infinite and NaN values leave the scale as it is.
    if (p.scale > 0 && std::isfinite(p.scale))
        AvGhostSetScale(ghost, p.scale);
    HandleClose(m);
}

// The record is gone afterwards, so loops over the list read its successor before calling this.
void LkFreePending(LkPendingRecord* r) {
    s_charLinks.pending.Unlink(r);
    r->~LkPendingRecord();
    s_charLinks.pendingPool.Free(r);
}

// Where the agent's dancer is, or would be inserted.
unsigned LkDancerIndex(uint32_t agent, bool* found) {
    // Lower bound search in the half-open range [lo, hi). With agents 3, 5 and 9 and a search for
    // 6, mid is 1 and then 2, and the result is index 2 with found false: just where 6 has to be
    // inserted to keep the order.
    unsigned lo = 0;
    unsigned hi = s_charLinks.dancers.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (s_charLinks.dancers[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_charLinks.dancers.Count() && s_charLinks.dancers[lo].agent == agent;
    return lo;
}

} // namespace avcharlink

using namespace avcharlink;

// A live and a fading record may share kind and key, so the caller says which it wants. New
// records go to the tail, so among several matches the oldest is returned.
LinkObject* AvCharFindLink(CCharView* view, uint32_t kind, uint32_t key, bool fading) {
    for (LinkObject* l = LkFirst(view); l; l = LkNext(view, l))
        if (l->kind == kind && l->key == key && (l->fading != 0) == fading)
            return l;
    return nullptr;
}

// Fading records are counted too, until they are freed.
unsigned AvCharLinkCount(CCharView* view) {
    return ListCountNodes(LkLinks(view));
}

// Chooses by kind first and then checks the choice, falling back to the default point. The last
// argument matters only for the kinds with two models, whose model 0 goes to the off hand and
// model 1 to the main hand.
uint32_t AvCharGetLinkPoint(CCharView* view, uint32_t kind, HModel model, unsigned which) {
    uint32_t point;
    switch (kind) {
    case 0:
    case 9:
        point = LkPOINT_MAIN_HAND;
        break;
    case 2:
        point = LkPOINT_TEAM_MARKER;
        break;
    case 3:
        point = LkPOINT_DEFAULT;
        break;
    case 4:
    case 5:
    case 7:
        point = which ? LkPOINT_MAIN_HAND : LkPOINT_OFF_HAND;
        break;
    case 8:
        point = LkPOINT_OFF_HAND;
        break;
    case 10:
        point = LkPOINT_CARRIED_OFF;
        break;
    default:
        // The remaining kinds, such as 1 or 6, let the model say where it belongs; an id of 0 ends
        // at the default point below.
        point = ModelGetLinkId(model);
    }
    if (!point)
        point = LkPOINT_DEFAULT;
    // A view without an animation set keeps the chosen point unchecked.
    if (IAgentView::CAnimSet* set = view->GetAnimSet(); set && !AnimSetHasLinkPoint(set, point))
        point = LkPOINT_DEFAULT;
    return point;
}

bool AvCharAddLink(CCharView* view, uint32_t kind, uint32_t key, const char16_t* path,
                   float scale, uint32_t linkFlags) {
    if (view->IsDead() || !path)
        return false;
    // A false result here means that the file is not ready; the caller has to ask again later.
    // With AV_LINK_NO_WAIT the preload is not even tried.
    if (!(linkFlags & AV_LINK_NO_WAIT) && !ModelPreload(path))
        return false;
    if ((linkFlags & AV_LINK_ONCE) && AvCharFindLink(view, kind, key, false))
        return true;
    HModel body = view->m_model;
    if (!body)
        return false;
    // The body's geometry scale replaces the caller's scale and is not multiplied with it: a
    // caller's 2 on a body of 0.5 gives 0.5. The caller's value counts only when the body's is
    // exactly 1.
    const float geometryScale = ModelGetGeometryScale(body);
    if (geometryScale != 1)
        scale = geometryScale;
    // The record starts with null models and zero points, so LkFree can deal with it even if a
    // model below cannot be created.
    auto* link = new (s_charLinks.linkPool.Alloc(sizeof(LinkObject), "IAgentView::LinkObject"))
        LinkObject{kind, key, 0, {nullptr, nullptr}, {0, 0}, {}};
    LkLinks(view).LinkTail(link);
    for (unsigned i = 0; i < LkModelCount(kind); ++i) {
        HModel model = ModelCreate(path, {0, 0, 0}, LkLINK_CREATE_FLAGS, nullptr);
        if (!model)
            continue;
        // 0 and 1 both leave the new model's scale alone.
        if (scale != 0 && scale != 1)
            ModelSetScale(model, scale);
        ModelSetRenderMode(model, LkRENDER_MODE);
        // The point is stored because asking again at removal could give another answer, for
        // instance after the view's animation set has changed, and the model would then be
        // unlinked from the wrong place.
        link->points[i] = AvCharGetLinkPoint(view, kind, model, i);
        ModelLink(body, link->points[i], model, LkMODEL_LINK_FLAGS);
        link->models[i] = model;
    }
    return true;
}

void AvCharRemoveLink(CCharView* view, uint32_t kind, uint32_t key) {
    for (LinkObject* l = LkFirst(view); l;) {
        // The successor is read first, since the removal may free the current record. The other
        // removal loops do the same.
        LinkObject* next = LkNext(view, l);
        if (l->kind == kind && l->key == key && !l->fading)
            LkRemoveOrFade(view, l, false);
        l = next;
    }
}

// A kept kind of 0xFFFFFFFF, which no link here uses, keeps nothing. Triggers of fading links
// removed early find no matching record later, which does no harm.
void AvCharRemoveLinksExcept(CCharView* view, bool immediate, uint32_t keptKind) {
    for (LinkObject* l = LkFirst(view); l;) {
        LinkObject* next = LkNext(view, l);
        // A link already fading goes with its own trigger unless everything goes now.
        if (l->kind != keptKind && (immediate || !l->fading))
            LkRemoveOrFade(view, l, immediate);
        l = next;
    }
}

void AvCharRemoveLinkKinds(CCharView* view, uint32_t kinds) {
    // The loop below passes over fading links and kinds from 32 up, so the full mask takes the
    // other way, which includes both.
    if (kinds == 0xFFFFFFFFu) {
        AvCharRemoveLinksExcept(view, true, 0xFFFFFFFFu);
        return;
    }
    for (LinkObject* l = LkFirst(view); l;) {
        LinkObject* next = LkNext(view, l);
        // The range check comes before the shift, because shifting a 32-bit value by 32 or more is
        // undefined. A mask of 0x200 takes kind 9 alone.
        if (l->kind < 32 && (kinds & (1u << l->kind)) && !l->fading)
            LkRemoveOrFade(view, l, false);
        l = next;
    }
}

// Takes all fading records of the pair and leaves live ones, so a link added again during the fade
// survives the old one's trigger.
void AvCharRemoveFadedLinks(CCharView* view, uint32_t kind, uint32_t key) {
    for (LinkObject* l = LkFirst(view); l;) {
        LinkObject* next = LkNext(view, l);
        if (l->kind == kind && l->key == key && l->fading)
            LkFree(view, l);
        l = next;
    }
}

// File id 0 means no model and does nothing. The outcome is not reported; AvCharLinkObject is the
// variant for callers who need it.
void AvCharAddLinkFile(CCharView* view, uint32_t kind, uint32_t key, uint32_t file, float scale,
                       uint32_t linkFlags) {
    if (!file)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    AvCharAddLink(view, kind, key, path, scale, linkFlags);
}

// The key is fixed at 0, so there is one live prop per kind. Asking for another file while it is
// there changes nothing: the old link has to be removed first.
void AvCharLinkProp(CCharView* view, uint32_t kind, uint32_t file) {
    AvCharAddLinkFile(view, kind, 0, file, 1.0f, AV_LINK_ONCE | AV_LINK_NO_WAIT);
}

// Waits for the file, unlike AvCharLinkProp, so a caller that gets false can repeat the call until
// the link is there.
bool AvCharLinkObject(CCharView* view, uint32_t kind, uint32_t key, uint32_t file, float scale) {
    if (!file)
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    return AvCharAddLink(view, kind, key, path, scale, AV_LINK_ONCE);
}

void AvCharSetNpcMarker(CCharView* view, uint32_t marker) {
    const ConstNpcBangData* r = ConstNpcBangGet(marker);
    if (!r) {
        LogMsg(LOG_ERROR, "Character view %u: no NPC marker %u", unsigned(view->m_agentId),
               unsigned(marker));
        return;
    }
    const CharCliClassRecord* c = CharCliCharacterGetData(view->m_classId);
    const uint32_t classFlags = c ? c->flags : 0;
    // The first flag wins when both are set: class flags of 0xC0 give value[0]. With neither flag,
    // or no class record at all, the record's id is itself the file.
    const uint32_t file = (classFlags & LkCLASS_MARKER_A)   ? r->value[0]
                          : (classFlags & LkCLASS_MARKER_B) ? r->value[1]
                                                            : r->id;
    for (LinkObject* l = LkFirst(view); l;) {
        LinkObject* next = LkNext(view, l);
        // A live marker with the same key stays, and AV_LINK_ONCE below then keeps it from being
        // linked twice.
        if (l->kind == LkKIND_NPC_MARKER && l->key != marker && !l->fading)
            LkRemoveOrFade(view, l, false);
        l = next;
    }
    AvCharAddLinkFile(view, LkKIND_NPC_MARKER, marker, file, 1.0f,
                      AV_LINK_ONCE | AV_LINK_NO_WAIT);
    // The flag changes before the refresh, so that the highlight is worked out from the new state.
    view->m_charFlags |= AV_CHAR_NPC_MARKER;
    ManagerRefreshHighlight(view);
}

void AvCharClearNpcMarker(CCharView* view) {
    for (LinkObject* l = LkFirst(view); l;) {
        LinkObject* next = LkNext(view, l);
        if (l->kind == LkKIND_NPC_MARKER && !l->fading)
            LkRemoveOrFade(view, l, false);
        l = next;
    }
    view->m_charFlags &= ~AV_CHAR_NPC_MARKER;
    ManagerRefreshHighlight(view);
}

// ---- pending ghosts ----

uint32_t AvCharGhostModelFlags(const CCharView* view) {
    return (view->m_charFlags & AV_CHAR_CONTROLLED) ? LkGHOST_MODEL_FLAGS_OWN : 0;
}

AvPendingGhost AvCharNewPendingGhost(CCharView* view, uint32_t sequence, float lifetime,
                                     uint32_t placement) {
    AvPendingGhost p = {};
    p.agent = view->m_agentId;
    p.sequence = sequence;
    p.lifetime = lifetime;
    p.placement = placement;
    return p;
}

void AvCharRequestGhost(const AvPendingGhost& pending, const char16_t* path) {
    if (!path)
        return;
    // 0 means that the path names no archive file. There is then no load to wait for and the ghost
    // is made at once.
    const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    if (fileId && !ModelPreload(path)) {
        // The request is copied into the record, so the caller's own may go out of scope while the
        // file loads.
        auto* r = new (s_charLinks.pendingPool.Alloc(sizeof(LkPendingRecord), "IAgentView::PendingGhost"))
            LkPendingRecord{pending, fileId, {}};
        s_charLinks.pending.LinkTail(r);
        return;
    }
    if (CCharView* view = LkViewOf(pending.agent))
        LkCreateGhostNow(view, pending, path);
}

// Makes one pass and leaves the records whose files are still loading for the next call. Requests
// can therefore overtake each other when a later file is ready first.
void AvCharPollPendingGhosts() {
    for (LkPendingRecord* r = s_charLinks.pending.Head(); r;) {
        LkPendingRecord* next = s_charLinks.pending.Next(r);
        ASSERTMSG(r->fileId, "curr->fileId");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(r->fileId, path);
        if (ModelPreload(path)) {
            // The view that asked may have gone meanwhile; its ghost goes with it.
            if (CCharView* view = LkViewOf(r->ghost.agent))
                LkCreateGhostNow(view, r->ghost, path);
            LkFreePending(r);
        }
        r = next;
    }
}

unsigned AvCharPendingGhostCount() {
    return ListCountNodes(s_charLinks.pending);
}

// Asks for linking, but a model without a link id becomes a ghost on the agent instead. The target
// matters only in that case.
void AvCharSpawnGhostFile(CCharView* view, uint32_t file, uint32_t target) {
    if (!file)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    AvPendingGhost p = AvCharNewPendingGhost(view, 0, 0, AV_GHOST_PLACE_LINK);
    p.modelFlags = AvCharGhostModelFlags(view);
    p.target = target;
    AvCharRequestGhost(p, path);
}

void AvCharSpawnGhostAt(CCharView* view, uint32_t file, const Coord3f& point) {
    AvCharGhost g = {};
    g.file = file;
    g.atPoint = true;
    g.point = point;
    g.plane = view->m_plane;
    AvCharSpawnEffectGhost(view, g);
}

void AvCharSpawnEffectGhost(CCharView* view, const AvCharGhost& g) {
    if (!g.file)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(g.file, path);
    // A ghost at a point never asks for linking, so it stays at the point even if its model has a
    // link id.
    AvPendingGhost p = AvCharNewPendingGhost(
        view, 0, 0, g.atPoint ? AV_GHOST_PLACE_AT_POINT : AV_GHOST_PLACE_LINK);
    p.modelFlags = AvCharGhostModelFlags(view);
    p.ghostFlags = g.flags;
    p.point = g.point;
    p.target = g.target;
    p.teamColour = g.colour;
    p.scale = g.scale;
    AvCharRequestGhost(p, path);
}

void AvCharPreloadSkillEffects(uint32_t skill) {
    const ConstSkillData* s = ConstSkillGet(skill);
    if (!s)
        return;
    uint32_t files[5] = {s->effects[1], s->effects[2], s->effects[3], s->effects[4], 0};
    // The sixth entry goes through AvCharEffectModelFile to get a file, while the four before it
    // are used as files directly. The slot stays 0, and is skipped, for the value that stands for
    // no effect.
    if (s->effects[5] != LkSKILL_NO_EFFECT)
        files[4] = AvCharEffectModelFile(s->effects[5]);
    for (uint32_t file : files) {
        if (!file)
            continue;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        // The result is ignored: the call is made only to start the load.
        ModelPreload(path);
    }
}

// ---- dancers ----

void AvCharSpawnDancer(CCharView* view, uint32_t file, uint32_t sequence) {
    if (!file)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    // The new ghost is made before the old one is touched, so a failure leaves the agent's present
    // dancer in place.
    CGhost* ghost =
        AvGhostCreateAtPoint(path, sequence, INFINITY, view->m_position, GHOST_FLAG_NO_PRELOAD_WAIT);
    if (!ghost) {
        LogMsg(LOG_ERROR, "Character view %u: the dancer cannot be made",
               unsigned(view->m_agentId));
        return;
    }
    AvGhostSetDirection(ghost, view->m_direction);
    bool found = false;
    const unsigned i = LkDancerIndex(view->m_agentId, &found);
    if (found) {
        // The recorded ghost may already have ended by other means, so it is destroyed only while
        // still active.
        if (AvGhostIsActive(s_charLinks.dancers[i].ghost))
            AvGhostDestroy(s_charLinks.dancers[i].ghost);
        s_charLinks.dancers[i].ghost = ghost;
    } else {
        s_charLinks.dancers.InsertAt(i, {view->m_agentId, ghost});
    }
}

void AvCharRemoveDancer(uint32_t agent) {
    bool found = false;
    const unsigned i = LkDancerIndex(agent, &found);
    if (!found)
        return;
    if (AvGhostIsActive(s_charLinks.dancers[i].ghost))
        AvGhostDestroy(s_charLinks.dancers[i].ghost);
    s_charLinks.dancers.RemoveAt(i);
}

// The ghost returned may no longer be active; the record stays until AvCharRemoveDancer or
// shutdown.
CGhost* AvCharFindDancer(uint32_t agent) {
    bool found = false;
    const unsigned i = LkDancerIndex(agent, &found);
    return found ? s_charLinks.dancers[i].ghost : nullptr;
}

// ---- water ----

void AvCharEnterWater(CCharView* view, uint32_t splashFile, uint32_t rippleFile,
                      uint32_t rippleSequence) {
    // Splash and ripple are independent, and either file may be 0.
    AvCharSpawnGhostFile(view, splashFile, 0);
    if (!rippleFile)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(rippleFile, path);
    // The lifetime is endless, so the ripple lasts until AvCharLeaveWater or AvCharLinkViewGone
    // ends it through the water effect flag set below.
    AvPendingGhost p = AvCharNewPendingGhost(view, rippleSequence, INFINITY, AV_GHOST_PLACE_FOLLOW);
    p.ghostFlags = GHOST_FLAG_WATER_EFFECT;
    p.modelFlags = AvCharGhostModelFlags(view);
    AvCharRequestGhost(p, path);
}

void AvCharLeaveWater(CCharView* view) {
    // A ripple still waiting for its file would otherwise appear after the character left.
    for (LkPendingRecord* r = s_charLinks.pending.Head(); r;) {
        LkPendingRecord* next = s_charLinks.pending.Next(r);
        if (r->ghost.agent == view->m_agentId && (r->ghost.ghostFlags & GHOST_FLAG_WATER_EFFECT))
            LkFreePending(r);
        r = next;
    }
    // Covers the other case, a ripple that already exists; the loop above handled only those still
    // waiting.
    if (CGhost* ghost = AvGhostFindWater(view->m_agentId))
        AvGhostFadeOut(ghost, 0);
}

// Changes only a ripple that exists. One still waiting for its file starts with the sequence it
// was requested with.
void AvCharSetRippleSequence(CCharView* view, uint32_t sequence) {
    if (CGhost* ghost = AvGhostFindWater(view->m_agentId))
        AvGhostPlaySequence(ghost, sequence);
}

void AvCharLinkViewGone(CCharView* view) {
    const uint32_t agent = view->m_agentId;
    for (LkPendingRecord* r = s_charLinks.pending.Head(); r;) {
        LkPendingRecord* next = s_charLinks.pending.Next(r);
        // A target of 0 means none. Without the test of agent, the agentless view's going would
        // drop every waiting request that has no target, whoever made it.
        if (r->ghost.agent == agent || (agent && r->ghost.target == agent))
            LkFreePending(r);
        r = next;
    }
    if (CGhost* ghost = AvGhostFindWater(agent))
        AvGhostFadeOut(ghost, 0);
}

void AvCharLinkShutdown() {
    for (const LkDancer& d : s_charLinks.dancers)
        if (AvGhostIsActive(d.ghost))
            AvGhostDestroy(d.ghost);
    s_charLinks.dancers.Reallocate(0, 0);
    // Freed one by one, so that each record's destructor runs and the list is empty before its
    // memory goes.
    while (LkPendingRecord* r = s_charLinks.pending.Head())
        LkFreePending(r);
    s_charLinks.pendingPool.FreeAll();
    // Releases the memory without closing model handles or unlinking anything, so a view that
    // still had links would be left with pointers into freed blocks.
    s_charLinks.linkPool.FreeAll();
}
