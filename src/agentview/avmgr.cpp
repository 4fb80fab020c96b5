/*
 * Keeps at most one view per agent id and drives the views through each frame. Adding a view files
 * it in the table, in one of two update lists and in the spatial index; removing it undoes all
 * three and deletes it. ManagerUpdate steps the views and refiles them where they have moved to.
 * ManagerCollectModels marks the cells the camera sees, animates the views and builds a list of
 * models whose handles belong to the manager until the next collection. The state sits in one
 * static record, and many calls to neighbouring modules go through a replaceable set of functions.
 */
#include "agentview/avmgr.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "agentview/avanimmon.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/xform.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "map/mapvis.h"
#include "spatial/partition.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avitem.h"
#include "agentview/avpick.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"

#include <cmath>
#include <limits>
#include <memory>

using IAgentView::CAgentView;

namespace {

// ---- the calls into the modules the views sit on ----

bool DefaultVisBit(uint32_t visType, uint32_t level, uint32_t column, uint32_t row) {
    // The grid's bits outlive the map they were traced for.
    return MapIsCreated() && visType < MAP_VIS_TYPES && level < MAP_VIS_LEVELS &&
           MapVisIsVisible(visType, level, column, row);
}

// Despite its name this record holds the real calls, and it is the one in use from the start.
constexpr AvMgrProcs NULL_PROCS = {
    .selectRemoveAgent = AvSelectRemoveAgent,
    .selectSuspend = AvSelectSuspend,
    .selectArtCreate = AvSelectArtCreate,
    .charIsCongested = AvCharIsCongested,
    .charFlushAgentless = AvCharFlushAgentless,
    .charPreDraw = AvCharPreDraw,
    .resetRenderTarget =
        [] {
            if (GrDeviceIsCreated())
                GrDeviceSetRenderTarget(nullptr, nullptr, true);
        },
    // Only character views carry the character view type.
    .charSetControlled =
        [](CAgentView* view, bool on) {
            // The cast is unchecked, so the view passed in must come from ManagerFindCharAgent.
            static_cast<IAgentView::CCharView*>(view)->SetControlled(on);
        },
    .itemRefreshNotForMe = AvItemRefreshNotForMeAll,
    .itemCollectMannequins = AvMannequinCollect,
    // The ray starts as zeros and every AvSetCameraRay overwrites it: there is always an eye.
    .cameraEye =
        [](Coord3f* eye) {
            *eye = *AvGetCameraEye();
            // The default never answers false, but an installed record may. Then no view is marked
            // as in range and distances to the camera come out infinite.
            return true;
        },
    .visBit = DefaultVisBit,
};

// Initialised at compile time, so the record is already usable while static objects of other
// modules are being built.
constinit CUpcall<AvMgrProcs> s_mgrProcs(&NULL_PROCS);

// ---- the manager ----

constexpr uint32_t CELL_FIRST_RANGE = 0x1;
constexpr uint32_t CELL_SECOND_RANGE = 0x2;

// The table is indexed by agent id and has null gaps, but its last entry is never null once a
// removal has trimmed it. Both lists use the same link in the view, so a view can be in only one
// of them.
struct Manager {
    CArray<CAgentView*> table{64};
    CList<CAgentView> charList{LINK_OFFSET(CAgentView, m_updateLink)};
    CList<CAgentView> otherList{LINK_OFFSET(CAgentView, m_updateLink)};
    std::unique_ptr<CPartition> partition;
    uint32_t viewRadius = 0; // cells around the eye that the model collection looks at
    uint32_t visLevel = 0;
    // These handles are owned here: each is either a duplicate or one carried over from the
    // previous frame.
    CArray<HANDLE> frameModels{64};
    // The previous collection's duplicates while the next collection takes them over.
    CArray<HANDLE> keptModels{64};
    uint32_t mannequinFirst = 0, mannequinCount = 0; // their range in the previous list
    CArray<HANDLE> deferredClose{16};
    CArray<CAgentView*> cursorNear{16};
    CArray<CAgentView*> reusableAgentArray{64};
    uint32_t controlledAgent = 0;
    uint32_t followedMarker = 0;
    Coord3f referencePoint = {0, 0, 0};
    uint32_t highlightA = 0;
    uint32_t highlightB = 0;
    int32_t refCountAlert = 0;
    uint32_t flags = 0;
    // Below 0 it counts the suspends still open. Above 0 it counts resumes that came too early,
    // each of which cancels one later suspend.
    int32_t suspension = 0;
    uint32_t debugAgent = 0;
    bool created = false;
};

Manager& M() {
    static Manager s_manager;
    return s_manager;
}

// TakeOver leaves nulls in the kept list where it has moved a handle out, so the close call used
// here has to accept them.
void CloseAll(CArray<HANDLE>* handles) {
    for (unsigned i = 0; i < handles->Count(); ++i)
        HandleCloseSafe((*handles)[i]);
    handles->Clear();
}

void FreeArray(auto* array) {
    array->Reallocate(0, 0);
}

// Files the view at its present place and runs again after each update. A position or radius that
// is not finite takes the view out of the index, and so out of the camera's range, until a later
// update finds good values. Height is not checked, as the index is flat.
void PartitionInsert(CAgentView* view) {
    Manager& m = M();
    if (!m.partition)
        return;
    const float r = view->PickRadius();
    if (!std::isfinite(view->m_position.x) || !std::isfinite(view->m_position.y) ||
        !std::isfinite(r)) {
        m.partition->Remove(&view->m_partitionEntry);
        return;
    }
    m.partition->InsertCircle(&view->m_partitionEntry, {view->m_position.x, view->m_position.y},
                              std::fmax(r, 0.0f));
}

CAgentView* ViewOfTag(const IPartition::Tag* tag) {
    // A tag's owner is the partition entry inside the view, not the view itself, so one more step
    // is needed.
    return static_cast<CAgentView::PartitionEntry*>(tag->owner)->view;
}

// Answers null for a view of another type as well, which is what lets callers cast the result.
CAgentView* FindTyped(uint32_t agent, uint32_t type) {
    CAgentView* view = ManagerFindAgent(agent);
    return view && view->Type() == type ? view : nullptr;
}

// Walks by index in order of agent id and reads the count anew at each turn, so the table may
// shrink during the walk.
void ForEachView(auto&& fn) {
    Manager& m = M();
    for (unsigned i = 0; i < m.table.Count(); ++i)
        if (CAgentView* view = m.table[i])
            fn(view);
}

// Setting the mask that is already stored does nothing, so a change in what a view matches needs
// ManagerRefreshHighlight. A mask of 0 clears the flag everywhere without asking the views.
void SetHighlight(uint32_t* stored, uint32_t mask, uint32_t flag) {
    if (*stored == mask)
        return;
    ForEachView([&](CAgentView* view) {
        float weight = 0;
        view->SetFlag(flag, mask != 0 && view->MatchFlags(mask, &weight));
    });
    *stored = mask;
}

void RefreshHighlightOf(uint32_t agent) {
    if (CAgentView* view = agent ? ManagerFindAgent(agent) : nullptr)
        ManagerRefreshHighlight(view);
}

// Starts the loads of the memory the view's model animation will read: the animation of one
// view is mostly waiting on memory the frame has not touched since the last one.
void Prefetch(const CAgentView* view) {
    // The ranges were noted at the last collection and may be out of date. That costs only time,
    // since a prefetch does not fault on a bad address. A range of 130 bytes takes three steps, at
    // 0, 64 and 128.
    for (unsigned i = 0; i < view->m_hotCount; ++i) {
        const char* at = static_cast<const char*>(view->m_hot[i].at);
        for (uint32_t offset = 0; offset < view->m_hot[i].bytes; offset += 64)
            __builtin_prefetch(at + offset);
    }
}

// The view's first lines: what its update reads first.
void PrefetchHead(const CAgentView* view) {
    const char* at = reinterpret_cast<const char*>(view);
    for (unsigned offset = 0; offset < 512; offset += 64)
        __builtin_prefetch(at + offset);
}

// The views' handles appended at `first` become the manager's own: the duplicate kept from the
// previous frame at the same place of the range the drawer had then, when it is a handle on the
// same object (a crowd draws the same models frame after frame, and a record made and freed per
// model per frame cost more than the rest of its collection), else a new duplicate.
void TakeOver(unsigned first, unsigned count, unsigned keptFirst, unsigned keptCount) {
    Manager& m = M();
    for (unsigned k = 0; k < count; ++k) {
        HANDLE& own = m.frameModels[first + k];
        if (!own)
            continue;
        // The comparison goes by position within the drawer's range. If a view had three models at
        // 10 and now adds four at 7, entries 7 to 9 are compared with kept entries 10 to 12, and
        // the fourth is duplicated.
        const unsigned at = keptFirst + k;
        if (k < keptCount && at < m.keptModels.Count() &&
            HandleSameTarget(m.keptModels[at], own)) {
            own = m.keptModels[at];
            // The handle has moved to the new list. Without the null it would be closed with the
            // leftovers of the old frame while still in use.
            m.keptModels[at] = nullptr;
        } else {
            // The view keeps its own handle; the extra reference lets the model outlive the view
            // while the list is in use.
            own = HandleDuplicate(own);
        }
    }
}

// Animates the views of one list in order and records which part of the frame list each filled.
// Views out of range are called too, with culling asked for. Animate must not unlink its view,
// because the loop reads the link afterwards.
void AnimatePass(CList<CAgentView>& list, float dt, uint32_t stamp) {
    Manager& m = M();
    for (CAgentView* view = list.Head(); view; view = list.Next(view)) {
        if (CAgentView* next = list.Next(view)) {
            Prefetch(next);
            // The view after it, so that its list link and ranges are there in turn.
            if (const CAgentView* after = list.Next(next)) {
                __builtin_prefetch(after);
                __builtin_prefetch(after->m_hot);
                __builtin_prefetch(reinterpret_cast<const char*>(after->m_hot) + 64);
                __builtin_prefetch(reinterpret_cast<const char*>(after->m_hot) + 128);
            }
        }
        const unsigned first = m.frameModels.Count();
        // Read before the fields are overwritten below: this is the view's range in the previous
        // list.
        const unsigned keptFirst = view->m_drawFirst, keptCount = view->m_drawCount;
        const bool inRange = view->InRange(stamp);
        const bool any = view->Animate(!inRange, dt, &m.frameModels);
        // Asked after the animation and used at the next collection. A view out of range reports
        // nothing, so no memory is loaded for it.
        view->m_hotCount = inRange ? view->HotRanges(view->m_hot, CAgentView::HOT_RANGES) : 0;
        const unsigned added = m.frameModels.Count() - first;
        // Runs even when Animate answers false, since whatever was appended will be closed with
        // the list and must be the manager's own by then.
        TakeOver(first, added, keptFirst, keptCount);
        // The counts are 16-bit; a view that adds more is recorded as adding none.
        if (any && added <= 0xFFFF && first <= 0xFFFF) {
            view->m_drawCount = uint16_t(added);
            view->m_drawFirst = uint16_t(first);
        } else {
            view->m_drawCount = 0;
            view->m_drawFirst = 0;
        }
    }
}

// A cell's place in the visibility grid, whose chunk 12 holds the eye's chunk.
Coord2u VisCoord(uint32_t column, uint32_t row, const Coord2i& eyeChunk, uint32_t level) {
    Rect2u grid;
    // The conversion works on rectangles, so the cell goes in as one that is a single cell wide
    // and high, and the low corner of the result is its place.
    CPartition::PointToCell({column, row, column + 1, row + 1}, eyeChunk, level, &grid);
    return {grid.x0, grid.y0};
}

// Stamps the views in the cells around the eye that the camera sees (first range) or sees
// water on (second range).
uint32_t MarkRange(const Coord3f& eye, bool haveEye) {
    Manager& m = M();
    CPartition* part = m.partition.get();
    // A fresh stamp that no view carries puts everything out of range. Returning the old one would
    // leave the marks of the last frame in force.
    if (!haveEye || !std::isfinite(eye.x) || !std::isfinite(eye.y))
        return ++part->m_queryStamp;
    // The eye is held inside the world; its tile counts rows down from the top edge.
    const Rect2f& world = part->World();
    // Staying one unit short of the far edges keeps an eye on or beyond the border from giving a
    // tile outside the map.
    const float x = std::max(std::min(eye.x, world.x1 - 1), world.x0);
    const float y = std::max(std::min(eye.y, world.y1 - 1), world.y0);
    const uint32_t tileX = MathFloorToUnsigned((x - world.x0) / PARTITION_TILE_SIZE);
    const uint32_t tileY = MathFloorToUnsigned((world.y1 - y) / PARTITION_TILE_SIZE);
    const uint32_t cellX = tileX / AV_MGR_CELL_TILES, cellY = tileY / AV_MGR_CELL_TILES;
    const Coord2i chunk = {int32_t(tileX / MAP_CHUNK_SIZE), int32_t(tileY / MAP_CHUNK_SIZE)};
    const Coord2u dims = part->Dims();
    const uint32_t r = m.viewRadius;
    // The test comes before the subtraction because these are unsigned: cell 2 with radius 5 must
    // start at 0 and not wrap. The upper ends are exclusive, here 8 or the edge of the index.
    const uint32_t x0 = cellX > r ? cellX - r : 0, y0 = cellY > r ? cellY - r : 0;
    const uint32_t x1 = std::min(cellX + r + 1, dims.x), y1 = std::min(cellY + r + 1, dims.y);
    // A new number voids all earlier marks at once, without visiting the views to clear them.
    const uint32_t stamp = ++part->m_queryStamp;
    for (uint32_t row = y0; row < y1; ++row)
        for (uint32_t col = x0; col < x1; ++col) {
            IPartition::Cell* cell = part->CellAt(col, row);
            // Empty cells are skipped before the two visibility lookups are paid for.
            if (!cell->tags.Head())
                continue;
            const Coord2u at = VisCoord(col, row, chunk, m.visLevel);
            const uint32_t bits =
                (AvMgr().visBit(MAP_VIS_BLOCK, m.visLevel, at.x, at.y) ? CELL_FIRST_RANGE : 0) |
                (AvMgr().visBit(MAP_VIS_WATER, m.visLevel, at.x, at.y) ? CELL_SECOND_RANGE : 0);
            // A view that spans several cells is met in each of them, and one visible cell is
            // enough to put it in range.
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                CAgentView* view = ViewOfTag(tag);
                if (bits & CELL_FIRST_RANGE)
                    view->m_rangeStamp[0] = int32_t(stamp);
                if (bits & CELL_SECOND_RANGE)
                    view->m_rangeStamp[1] = int32_t(stamp);
            }
        }
    return stamp;
}

} // namespace

void AvMgrInstall(const AvMgrProcs* procs) {
    s_mgrProcs.Install(procs);
}
const AvMgrProcs& AvMgr() {
    return s_mgrProcs.Get();
}

// Starts from a clean state: a manager that still exists is destroyed first, together with its
// views.
void ManagerCreate() {
    Manager& m = M();
    if (m.created)
        ManagerDestroy();
    m.created = true;
    // Without a map the rectangle stays empty, so the width and height in cells are 0 and no index
    // is made.
    float rect[4] = {0, 0, 0, 0};
    if (MapIsCreated())
        MapGetRect(rect);
    const Rect2f world = {rect[0], rect[1], rect[2], rect[3]};
    const float cell = float(AV_MGR_CELL_TILES) * PARTITION_TILE_SIZE;
    const float w = (world.x1 - world.x0) / cell, h = (world.y1 - world.y0) / cell;
    // A map whose rectangle the index cannot cover gets no index: views are then updated but
    // never in the camera's range.
    if (w >= 1 && h >= 1 && w < 255.5f && h < 255.5f) {
        m.partition = std::make_unique<CPartition>();
        // Tells the index where a tag finds its owner inside the entry; ViewOfTag depends on it.
        m.partition->SetOwnerOffset(offsetof(CAgentView::PartitionEntry, owner));
        m.partition->Create(world, AV_MGR_CELL_TILES);
        m.partition->m_queryStamp = 0;
        // Rounded up so that the whole range is covered: 2.5 cells become 3.
        m.viewRadius = MathCeilToUnsigned(AV_MGR_VIEW_RANGE / m.partition->CellSize());
        // The difference between the two powers of two picks the level at which one grid bit
        // covers one cell. A cell eight times as wide as a bit gives level 3.
        m.visLevel = MathHighBitPos(AV_MGR_CELL_TILES) - MathHighBitPos(MAP_VIS_TILES_PER_BIT_XY);
    } else {
        LogMsg(LOG_ERROR, "Agent views: map rectangle (%g,%g,%g,%g) has no spatial index",
               double(world.x0), double(world.y0), double(world.x1), double(world.y1));
    }
    m.referencePoint = {0, 0, 0};
    m.controlledAgent = m.followedMarker = 0;
    m.highlightA = m.highlightB = 0;
    m.refCountAlert = 0;
    m.flags = 0;
    m.suspension = 0;
    m.debugAgent = 0;
}

// The views go first, because their removal still uses the index, the cursor list and the table.
void ManagerDestroy() {
    Manager& m = M();
    for (unsigned i = 0; i < m.table.Count(); ++i)
        if (CAgentView* view = m.table[i])
            ManagerRemoveAgent(view);
    // Closed after the views, so that a handle deferred while a view was going is released as
    // well.
    CloseAll(&m.deferredClose);
    CloseAll(&m.frameModels);
    CloseAll(&m.keptModels);
    m.mannequinFirst = m.mannequinCount = 0;
    FreeArray(&m.table);
    FreeArray(&m.cursorNear);
    FreeArray(&m.deferredClose);
    FreeArray(&m.frameModels);
    FreeArray(&m.keptModels);
    if (m.partition) {
        m.partition->Destroy();
        m.partition.reset();
    }
    m.viewRadius = m.visLevel = 0;
    m.created = false;
}

bool ManagerIsCreated() {
    return M().created;
}

// On success the manager owns the view and deletes it on removal. On false nothing has changed and
// the view is still the caller's.
bool ManagerAddAgent(CAgentView* view) {
    Manager& m = M();
    const uint32_t agent = view->AgentId();
    if (!m.created || agent >= AGENT_MAX_ID || ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agent views: view of agent %u not registered", agent);
        return false;
    }
    // The new entries are nulled by hand: adding agent 40 to a table of 10 makes it 41 long and
    // fills 10 to 40.
    if (agent >= m.table.Count()) {
        const unsigned old = m.table.Count();
        m.table.SetCount(agent + 1);
        for (unsigned i = old; i <= agent; ++i)
            m.table[i] = nullptr;
    }
    m.table[agent] = view;
    (view->Type() == IAgentView::AV_VIEW_TYPE_CHAR ? m.charList : m.otherList).LinkTail(view);
    PartitionInsert(view);
    // Highlight masks set before this view existed are applied to it now.
    ManagerRefreshHighlight(view);
    return true;
}

// Deletes the view, so the caller's pointer is dead afterwards. The pointer is compared with the
// table, so a view that was never registered cannot throw out the one that is.
void ManagerRemoveAgent(CAgentView* view) {
    Manager& m = M();
    const uint32_t agent = view->AgentId();
    if (agent >= m.table.Count() || m.table[agent] != view) {
        LogMsg(LOG_ERROR, "Agent views: removing a view of agent %u that is not registered", agent);
        return;
    }
    if (view->m_selectLink.IsLinked())
        ManagerCycleForget(view);
    // The flag says whether the view is in the list, which saves the search for the others.
    if (view->Flags() & IAgentView::AV_VIEW_CURSOR_NEAR)
        for (unsigned i = 0; i < m.cursorNear.Count(); ++i)
            if (m.cursorNear[i] == view) {
                m.cursorNear.RemoveAtUnordered(i);
                break;
            }
    // The selection is told and the queues are run while the view can still be found by its agent
    // id.
    AvMgr().selectRemoveAgent(agent, view->Type() == IAgentView::AV_VIEW_TYPE_CHAR);
    view->ProcessQueues();
    view->m_updateLink.Unlink();
    m.table[agent] = nullptr;
    unsigned count = m.table.Count();
    // Trims trailing gaps: when agent 9 goes and 7 and 8 are empty, the count falls from 10 to 7.
    while (count > 0 && !m.table[count - 1])
        --count;
    m.table.SetCount(count);
    // The index points into the view, so the entry has to leave before the delete.
    if (m.partition)
        m.partition->Remove(&view->m_partitionEntry);
    delete view;
}

CAgentView* ManagerFindAgent(uint32_t agent) {
    Manager& m = M();
    return agent < m.table.Count() ? m.table[agent] : nullptr;
}
CAgentView* ManagerFindCharAgent(uint32_t agent) {
    return FindTyped(agent, IAgentView::AV_VIEW_TYPE_CHAR);
}
CAgentView* ManagerFindGadgetAgent(uint32_t agent) {
    return FindTyped(agent, IAgentView::AV_VIEW_TYPE_GADGET);
}
CAgentView* ManagerFindItemAgent(uint32_t agent) {
    return FindTyped(agent, IAgentView::AV_VIEW_TYPE_ITEM);
}
// One more than the highest registered id once trimmed, not the number of views.
uint32_t ManagerGetTableCount() {
    return M().table.Count();
}

void ManagerUpdate(float dt) {
    Manager& m = M();
    // Handles deferred since the last update are released here, before any view runs.
    CloseAll(&m.deferredClose);
    AvCharStepData(dt);
    // On congestion the queues are drained at once, first the entries without an agent and then
    // those of each character view, ahead of the normal update.
    if (AvMgr().charIsCongested()) {
        LogMsg(LOG_ERROR, "Sequence queue congestion");
        AvMgr().charFlushAgentless();
        ForEachView([](CAgentView* view) {
            if (view->Type() == IAgentView::AV_VIEW_TYPE_CHAR)
                view->ProcessQueues();
        });
    }
    for (unsigned i = 0; i < m.table.Count(); ++i) {
        CAgentView* view = m.table[i];
        if (!view)
            continue;
        // The next view loads while this one updates.
        for (unsigned k = i + 1; k < m.table.Count() && k <= i + 4; ++k)
            if (const CAgentView* next = m.table[k]) {
                PrefetchHead(next);
                break;
            }
        // The view is used again on the next line, so its own update must not remove it from the
        // manager.
        view->Update(dt);
        PartitionInsert(view);
    }
}

// Appends plain copies of the handles. The manager keeps the ownership, so the caller must not
// close them, and they last until the next collection or until the manager is destroyed.
unsigned ManagerCollectModels(float dt, CArray<HANDLE>* out) {
    Manager& m = M();
    AvMgr().charPreDraw(dt);
    // The previous frame's references are released once this frame's list has taken over those
    // that it draws again.
    m.keptModels.Swap(m.frameModels);
    CloseAll(&m.frameModels);
    Coord3f eye = {0, 0, 0};
    const bool haveEye = AvMgr().cameraEye(&eye);
    // Without an index nothing is ever in range: a stamp no view carries.
    const uint32_t stamp = m.partition ? MarkRange(eye, haveEye) : 0xFFFFFFFFu - 1;
    if (m.charList.Head()) {
        // Both transforms are saved around the character pass and restored in reverse order, so
        // that changes made there do not reach what is drawn later.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        AnimatePass(m.charList, dt, stamp);
        // This entry may be null in an installed record, and the reset is then left out.
        if (AvMgr().resetRenderTarget)
            AvMgr().resetRenderTarget();
        GrTransformPop(GR_TRANSFORM_PROJECTION);
        GrTransformPop(GR_TRANSFORM_VIEW);
    }
    AnimatePass(m.otherList, dt, stamp);
    const unsigned mannequins = m.frameModels.Count();
    AvMgr().itemCollectMannequins(eye, dt, &m.frameModels);
    // Mannequins have no view to remember their range, so the manager keeps it for them.
    TakeOver(mannequins, m.frameModels.Count() - mannequins, m.mannequinFirst, m.mannequinCount);
    m.mannequinFirst = mannequins;
    m.mannequinCount = m.frameModels.Count() - mannequins;
    // What is left are the models that this frame did not draw again.
    CloseAll(&m.keptModels);
    out->AddArray(m.frameModels.Ptr(), m.frameModels.Count());
    return m.frameModels.Count();
}

void ManagerEnumAgents(uint32_t query, CArray<uint32_t>* out) {
    ForEachView([&](CAgentView* view) {
        float weight = 0;
        if (view->MatchFlags(query, &weight))
            out->Add(view->AgentId());
    });
}

// Works by cells and does no exact test against the rectangle, so agents a little outside it can
// be among the results. They are appended to the list, which is not cleared first.
void ManagerEnumAgentsInRect(const Rect2f& rect, uint32_t query, CArray<uint32_t>* out) {
    Manager& m = M();
    if (!m.partition)
        return;
    // The scratch array is empty between calls; a call made from inside a view's MatchFlags
    // would find it in use and answers nothing.
    if (m.reusableAgentArray.Count()) {
        LogMsg(LOG_ERROR, "Agent views: nested area query");
        return;
    }
    if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) ||
        !std::isfinite(rect.y1))
        return;
    Rect2u cells;
    m.partition->WorldToCellRect(&cells, rect);
    const Coord2u dims = m.partition->Dims();
    // Held to the index before the query; a rectangle wholly outside leaves nothing and ends
    // below.
    cells.x1 = std::min(cells.x1, dims.x);
    cells.y1 = std::min(cells.y1, dims.y);
    if (cells.x0 >= cells.x1 || cells.y0 >= cells.y1)
        return;
    m.partition->Query(cells);
    // The stamp removes duplicates: a view whose circle touches four cells is met four times and
    // added once.
    const uint32_t stamp = ++m.partition->m_queryStamp;
    const CArray<IPartition::Cell*>& found = m.partition->Results();
    for (unsigned i = 0; i < found.Count(); ++i) {
        CList<IPartition::Tag>& tags = found[i]->tags;
        for (IPartition::Tag* tag = tags.Head(); tag; tag = tags.Next(tag)) {
            CAgentView* view = ViewOfTag(tag);
            if (uint32_t(view->m_rangeStamp[0]) == stamp)
                continue;
            view->m_rangeStamp[0] = int32_t(stamp);
            m.reusableAgentArray.Add(view);
        }
    }
    // The views are asked only after the walk over the cells is finished, so no view code runs in
    // the middle of the tag lists.
    for (unsigned i = 0; i < m.reusableAgentArray.Count(); ++i) {
        float weight = 0;
        CAgentView* view = m.reusableAgentArray[i];
        if (view->MatchFlags(query, &weight))
            out->Add(view->AgentId());
    }
    // Has to be emptied before returning, or each later area query would be refused as nested.
    m.reusableAgentArray.Clear();
}

void ManagerSetControlledAgent(uint32_t agent) {
    Manager& m = M();
    const uint32_t previous = m.controlledAgent;
    // The old view is switched off before the new one is switched on, so naming the same agent
    // again ends with it switched on.
    if (CAgentView* view = previous ? ManagerFindCharAgent(previous) : nullptr)
        AvMgr().charSetControlled(view, false);
    if (CAgentView* view = ManagerFindCharAgent(agent))
        AvMgr().charSetControlled(view, true);
    // Stored before the refreshes below, since the item views decide by the controlled agent
    // whether an item is theirs.
    m.controlledAgent = agent;
    m.followedMarker = 0;
    const uint32_t own = CharCliPlayerGetAgent(MissionCliGetPlayerId());
    if (agent == own)
        m.flags &= ~AV_MGR_SPECTATING;
    else
        m.flags |= AV_MGR_SPECTATING;
    AvMgr().itemRefreshNotForMe();
    RefreshHighlightOf(previous);
    if (agent != previous)
        RefreshHighlightOf(agent);
}

bool ManagerFollowMarker(uint32_t marker) {
    Manager& m = M();
    // The marker is looked up before anything changes, so a failure leaves the controlled agent
    // and the flags as they were.
    CharCliMarker record = {};
    if (!CharCliMarkerGet(marker, &record)) {
        LogMsg(LOG_ERROR, "Agent views: marker %u to follow does not exist", marker);
        return false;
    }
    const uint32_t previous = m.controlledAgent;
    if (CAgentView* view = previous ? ManagerFindCharAgent(previous) : nullptr)
        AvMgr().charSetControlled(view, false);
    m.flags |= AV_MGR_SPECTATING;
    m.controlledAgent = 0;
    m.followedMarker = marker;
    const AgentPoint at = {record.point.x, record.point.y, record.point.plane, 0};
    const float z = MapIsCreated() ? MapGetAltitude(at, 0) : 0;
    // With no agent to follow, the reference point is the marker's place at ground height.
    m.referencePoint = {record.point.x, record.point.y, z};
    AvMgr().itemRefreshNotForMe();
    RefreshHighlightOf(previous);
    return true;
}

uint32_t ManagerGetControlledAgent() {
    const uint32_t agent = M().controlledAgent;
    // The stored id may belong to an agent that has no view; it then reads as 0, while the id
    // itself is kept.
    return ManagerFindAgent(agent) ? agent : 0;
}
uint32_t ManagerGetFollowedMarker() {
    return M().followedMarker;
}
const Coord3f* ManagerGetReferencePoint() {
    return &M().referencePoint;
}
void ManagerSetReferencePoint(const Coord3f& point) {
    M().referencePoint = point;
}

// Calls nest: two suspends take the count to -1 and -2, and one resume brings it back to -1, still
// suspended. Only the outermost pair touches the views and the selection.
void ManagerSuspend() {
    Manager& m = M();
    if (m.suspension != 0) {
        --m.suspension;
        return;
    }
    AvMgr().selectSuspend(true);
    ForEachView([](CAgentView* view) { view->SetFlag(IAgentView::AV_VIEW_SUSPENDED, true); });
    m.suspension = -1;
}

void ManagerResume() {
    Manager& m = M();
    if (++m.suspension != 0)
        return;
    // Undone in the reverse order of ManagerSuspend: the views first, then the selection.
    ForEachView([](CAgentView* view) { view->SetFlag(IAgentView::AV_VIEW_SUSPENDED, false); });
    AvMgr().selectSuspend(false);
}

bool ManagerIsActive() {
    return M().suspension >= 0;
}
void ManagerSetFlags(uint32_t mask) {
    M().flags |= mask;
}
void ManagerClearFlags(uint32_t mask) {
    M().flags &= ~mask;
}
uint32_t ManagerTestFlags(uint32_t mask) {
    return M().flags & mask;
}
bool ManagerIsSpectating() {
    return MissionCliIsObserver() != 0 || (M().flags & AV_MGR_SPECTATING);
}

void ManagerSetHighlightA(uint32_t mask) {
    SetHighlight(&M().highlightA, mask, IAgentView::AV_VIEW_HIGHLIGHT_A);
}
void ManagerSetHighlightB(uint32_t mask) {
    SetHighlight(&M().highlightB, mask, IAgentView::AV_VIEW_HIGHLIGHT_B);
}

void ManagerRefreshHighlight(CAgentView* view) {
    Manager& m = M();
    float weight = 0;
    view->SetFlag(IAgentView::AV_VIEW_HIGHLIGHT_A,
                  m.highlightA != 0 && view->MatchFlags(m.highlightA, &weight));
    view->SetFlag(IAgentView::AV_VIEW_HIGHLIGHT_B,
                  m.highlightB != 0 && view->MatchFlags(m.highlightB, &weight));
}

void ManagerAlertAdd() {
    ++M().refCountAlert;
}
void ManagerAlertRelease() {
    Manager& m = M();
    // Without this check a surplus release would take the count below 0, and the alert would read
    // as on.
    if (m.refCountAlert == 0) {
        LogMsg(LOG_ERROR, "Agent views: alert released more often than added");
        return;
    }
    --m.refCountAlert;
}
bool ManagerIsAlert() {
    return M().refCountAlert != 0;
}

// Takes over the handle, which stays open until the next update or until the manager is destroyed.
// Null is ignored.
void ManagerDeferClose(HANDLE handle) {
    if (handle)
        M().deferredClose.Add(handle);
}

void ManagerSetDebugAgent(uint32_t agent) {
    M().debugAgent = agent;
    // The monitor's rows follow the switch.
    if (!agent)
        AvAnimMonitorStop();
}
uint32_t ManagerGetDebugAgent() {
    return M().debugAgent;
}

// The flag doubles as the test for membership, so it is set together with the insertion. Nothing
// is added while the manager is suspended.
void ManagerAddCursorNear(CAgentView* view) {
    if (!ManagerIsActive() || (view->Flags() & IAgentView::AV_VIEW_CURSOR_NEAR))
        return;
    view->SetFlag(IAgentView::AV_VIEW_CURSOR_NEAR, true);
    M().cursorNear.Add(view);
}

CArray<CAgentView*>* ManagerCursorNearList() {
    // Handed out writable. A caller that takes a view out must clear its AV_VIEW_CURSOR_NEAR flag
    // too, or the view cannot be added again.
    return &M().cursorNear;
}
const CArray<HANDLE>& ManagerFrameModels() {
    return M().frameModels;
}
uint32_t ManagerRangeStamp() {
    Manager& m = M();
    // Without an index no view is in range: the stamp the model collection then uses.
    return m.partition ? m.partition->m_queryStamp : 0xFFFFFFFFu - 1;
}

float AvViewDistanceToCamera(const Coord3f& point) {
    Coord3f eye;
    if (!AvMgr().cameraEye(&eye))
        return std::numeric_limits<float>::infinity();
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
