// The frame tree: children in creation order and in drawing order, lookups by (parent, child
// code) and (parent, name), and the popup and overlay tables with popup activation.
#include "event/frame/frame_local.h"

#include "base/rtl/str.h"

#include <new>

namespace {

// Popups and overlays: the list order is the stacking order (last = topmost popup); each
// frame points at its own node, so finding a frame's node takes no search.
struct FramePopupNode {
    Frame* frame;
    CLink link;
};

// The single set of tables shared by the functions below. The hash tables and lists thread through
// links inside their entries, so an entry must be taken out before its memory goes away.
struct FrameRelState {
    CHashTable<FrameRelation> m_codeTable;
    CHashTable<FrameRelation> m_nameTable;
    // While this is false the lookups return null without touching the hash tables, which have not
    // been given their link offsets yet.
    bool m_ready = false;
    CList<FramePopupNode> m_popups{LINK_OFFSET(FramePopupNode, link)};
    CList<FramePopupNode> m_overlays{LINK_OFFSET(FramePopupNode, link)};
    CArray<FramePopupNode*> m_popupOf{64}; // by frame id; null when the frame has no node

    void Ready() {
        if (m_ready)
            return;
        m_codeTable.Initialize(LINK_OFFSET(FrameRelation, m_codeHashLink));
        m_nameTable.Initialize(LINK_OFFSET(FrameRelation, m_nameHashLink));
        m_ready = true;
    }
    // Returns a reference to the slot so that callers can read or set it. An id past the end grows
    // the array and nulls the new slots: with a count of 70, id 72 makes it 73 and clears 70 to
    // 72. Do not keep the reference across a call with another id, since growing may move the
    // array.
    FramePopupNode*& NodeOf(const Frame* frame) {
        const uint32_t id = frame->msg.m_id;
        if (id >= m_popupOf.Count()) {
            const unsigned old = m_popupOf.Count();
            m_popupOf.SetCount(id + 1);
            for (unsigned i = old; i <= id; ++i)
                m_popupOf[i] = nullptr;
        }
        return m_popupOf[id];
    }
};
FrameRelState s_rel;

// The (parent, key) pair hashed by the parent's frame id: ids are stable for a frame's life
// and take four bytes whatever the pointer width.
uint32_t PairHash(const FrameRelation* parent, uint32_t key) {
    // A frame without a parent is hashed with 0 in place of the parent id. Different pairs can
    // share a hash, so the lookups also compare the real parent and key.
    uint32_t pair[2] = {parent ? parent->m_frame->msg.m_id : 0, key};
    return HashKey64(pair);
}

// The root has no parent either, but IFrameRelationInit puts only frames with a parent into a
// child or depth list, so within those lists the test is exact.
bool IsMarker(const FrameRelation* relation) {
    return !relation->m_keyCode.m_parent;
}

bool IsDepthRelation(uint32_t relation) {
    return relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_NEXT_DEPTH ||
           relation == FRAME_REL_PREV_DEPTH || relation == FRAME_REL_LAST_DEPTH;
}

bool IsForwardRelation(uint32_t relation) {
    return relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_FIRST_CHILD ||
           relation == FRAME_REL_NEXT_DEPTH || relation == FRAME_REL_NEXT_CHILD;
}

// The first non-marker entry of the walk, or null.
FrameRelation* RelationWalk(FrameRelation* parent, uint32_t relation, FrameRelation* reference) {
    ASSERTMSG(relation <= FRAME_REL_LAST_DEPTH, "No valid case for switch variable 'relation'");
    CList<FrameRelation>& list =
        IsDepthRelation(relation) ? parent->m_depthList : parent->m_childList;
    const bool forward = IsForwardRelation(relation);
    FrameRelation* entry;
    switch (relation) {
    case FRAME_REL_FIRST_DEPTH:
    case FRAME_REL_FIRST_CHILD:
        entry = list.Head();
        break;
    case FRAME_REL_LAST_CHILD:
    case FRAME_REL_LAST_DEPTH:
        entry = list.Tail();
        break;
    // The next and previous relations. Without a reference they start at the matching end, so next
    // acts as first and previous as last.
    default:
        if (!reference)
            entry = forward ? list.Head() : list.Tail();
        else
            entry = forward ? list.Next(reference) : list.Prev(reference);
        break;
    }
    // Markers of walks in progress sit in the same lists and carry a null frame, so they are
    // stepped over in the direction of the walk.
    while (entry && IsMarker(entry))
        entry = forward ? list.Next(entry) : list.Prev(entry);
    return entry;
}

// Keeps the list in ascending layer order, with a newcomer behind the frames already on its layer:
// layer 0 put into 0, 0, 5 becomes the third entry. Markers are passed over because their layer of
// 0 says nothing about where they stand.
void DepthInsert(FrameRelation* parent, FrameRelation* relation) {
    CList<FrameRelation>& list = parent->m_depthList;
    for (FrameRelation* entry = list.Head(); entry; entry = list.Next(entry)) {
        if (!IsMarker(entry) && entry->m_layer > relation->m_layer) {
            list.Link(relation, LIST_LINK_BEFORE, entry);
            return;
        }
    }
    list.LinkTail(relation);
}

bool IsSpecialRootChild(const Frame* frame, uint32_t code) {
    Frame* root = IFrameRoot();
    return root && frame->relation.GetParent() == &root->relation && frame->msg.m_childCode == code;
}

// Activates a popup node (or none): the old top popup hears ACTIVATE 0, the node moves to
// the top of the ordinary popups (the tooltip stays above all, the drag frame under it) and
// hears ACTIVATE 1.
void ActivatePopup(FramePopupNode* node) {
    CList<FramePopupNode>& list = s_rel.m_popups;
    // The id is read before the first message because its handler may free the node. The check
    // after the send goes by this id and only compares the node's address, and the node is not
    // read until that has passed.
    const uint32_t nodeId = node ? node->frame->msg.m_id : 0;
    if (FramePopupNode* top = list.Tail())
        IFrameSend(top->frame, FRAME_MSG_ACTIVATE, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
    // The handler may have destroyed the frame being activated.
    if (!node || !FrameIdValid(nodeId) || s_rel.NodeOf(FrameFromIdOrNull(nodeId)) != node)
        return;
    ASSERTMSG(list.Head(), "testNode");
    bool moved = false;
    Frame* frame = node->frame;
    if (IsSpecialRootChild(frame, FRAME_CODE_TOOLTIP)) {
        if (list.Tail() != node) {
            list.LinkTail(node);
            moved = true;
        }
    } else if (IsSpecialRootChild(frame, FRAME_CODE_DRAG)) {
        FramePopupNode* below = list.Prev(list.Tail());
        if (below && below != node) {
            list.LinkTail(below);
            moved = true;
        }
    } else {
        // Looks from the top for the highest other ordinary popup and puts the node right above
        // it. With A, B, C, tooltip and A being activated, the walk skips the tooltip, stops at C
        // and gives B, C, A, tooltip. If the node already follows that entry, the order is left
        // alone.
        for (FramePopupNode* entry = list.Tail(); entry; entry = list.Prev(entry)) {
            if (entry == node || IsSpecialRootChild(entry->frame, FRAME_CODE_TOOLTIP) ||
                IsSpecialRootChild(entry->frame, FRAME_CODE_DRAG))
                continue;
            if (list.Next(entry) != node) {
                list.Link(node, LIST_LINK_AFTER, entry);
                moved = true;
            }
            break;
        }
    }
    // Sent even when the order did not change. Neither the frame nor the node is read after this
    // call, as the handler may destroy them.
    IFrameSend(frame, FRAME_MSG_ACTIVATE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    if (moved)
        FrameSeamsGet().markRenderListDirty();
}

} // namespace

// Each list is told where in a child's relation its link lies: a parent's m_childList runs through
// the m_childLink of its children, and m_depthList through their m_depthLink.
FrameRelation::FrameRelation()
    : m_childList(LINK_OFFSET(FrameRelation, m_childLink)),
      m_depthList(LINK_OFFSET(FrameRelation, m_depthLink)) {}

// The root is the first relation in the code table, which IFrameRelationInit enforces by accepting
// a frame without a parent only while the table is empty. If the root were removed before its
// descendants, this would return one of them.
Frame* IFrameRoot() {
    if (!s_rel.m_ready)
        return nullptr;
    FrameRelation* first = s_rel.m_codeTable.Head();
    return first ? first->m_frame : nullptr;
}

Frame* IFrameParent(const Frame* frame) {
    FrameRelation* parent = frame->relation.GetParent();
    return parent ? parent->m_frame : nullptr;
}

// Links a new frame into both of its parent's lists and into the lookup tables. The parent must
// already be registered, because the hash uses its frame id.
void IFrameRelationInit(Frame* frame, Frame* parent, uint32_t code, const char16_t* name) {
    s_rel.Ready();
    FrameRelation& relation = frame->relation;
    relation.m_frame = frame;
    relation.m_keyCode = {parent ? &parent->relation : nullptr, code};
    ASSERTMSG(relation.m_keyCode.m_parent || !s_rel.m_codeTable.Head(),
              "m_keyCode.m_parent || !s_codeTable.Head()");
    relation.m_nameHash = name ? StrHashI(name, 0xFFFFFFFF) : 0;
    if (parent) {
        // Adding at the tail keeps the child list in creation order, while the depth list is
        // ordered by layer.
        parent->relation.m_childList.LinkTail(&relation);
        DepthInsert(&parent->relation, &relation);
    }
    s_rel.m_codeTable.Add(&relation, PairHash(relation.GetParent(), code));
    // The first child with a given name keeps it. A later sibling with the same name hash stays
    // out of the table with m_hasName not set here, and it does not take over the name when the
    // first one goes.
    if (name && !FrameFindByName(parent, relation.m_nameHash)) {
        s_rel.m_nameTable.Add(&relation, PairHash(relation.GetParent(), relation.m_nameHash));
        relation.m_hasName = true;
    }
}

// Undoes IFrameRelationInit. IFramePopupRemove must have run before, since a remaining node would
// keep pointing at the frame. The frame's own children are not touched here.
void IFrameRelationTeardown(Frame* frame) {
    FrameRelation& relation = frame->relation;
    FrameRelation* parent = relation.GetParent();
    ASSERTMSG(!parent || relation.m_childLink.IsLinked(),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERTMSG(!parent || relation.m_depthLink.IsLinked(),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERTMSG(!s_rel.NodeOf(frame) || !(frame->styles & FRAME_STYLE_OVERLAY),
              "!s_overlayTable.Find(this)");
    ASSERTMSG(!s_rel.NodeOf(frame), "!s_popupTable.Find(this)");
    relation.m_childLink.Unlink();
    relation.m_depthLink.Unlink();
    s_rel.m_codeTable.Remove(&relation);
    // A frame that lost its name to an earlier sibling was not put into the name table, so there
    // is nothing to remove for it.
    if (relation.m_hasName) {
        s_rel.m_nameTable.Remove(&relation);
        relation.m_hasName = false;
    }
}

void IFrameRelationReset() {
    if (s_rel.m_ready) {
        s_rel.m_codeTable.Clear();
        s_rel.m_nameTable.Clear();
        // The next IFrameRelationInit initializes the hash tables again.
        s_rel.m_ready = false;
    }
    // Frame ids index this array, so old slots must not survive into the next tree. NodeOf grows
    // it again and fills it with null.
    s_rel.m_popupOf.Reallocate(0, 0);
}

// A null parent searches for a frame without a parent, which is the root.
Frame* FrameFindByCode(Frame* parent, uint32_t code) {
    if (!s_rel.m_ready)
        return nullptr;
    FrameRelation* parentRel = parent ? &parent->relation : nullptr;
    FrameRelation* found =
        s_rel.m_codeTable.FindByHash(PairHash(parentRel, code), [&](const FrameRelation* r) {
            return r->m_keyCode.m_parent == parentRel && r->m_keyCode.code == code;
        });
    return found ? found->m_frame : nullptr;
}

// Works on the hash and does not compare text, so two names with the same hash under one parent
// count as the same name.
Frame* FrameFindByName(Frame* parent, uint32_t nameHash) {
    if (!s_rel.m_ready)
        return nullptr;
    FrameRelation* parentRel = parent ? &parent->relation : nullptr;
    FrameRelation* found =
        s_rel.m_nameTable.FindByHash(PairHash(parentRel, nameHash), [&](const FrameRelation* r) {
            return r->m_keyCode.m_parent == parentRel && r->m_nameHash == nameHash;
        });
    return found ? found->m_frame : nullptr;
}

Frame* FrameRelationGetFrame(Frame* frame, uint32_t relation, Frame* reference) {
    FrameRelation* found =
        RelationWalk(&frame->relation, relation, reference ? &reference->relation : nullptr);
    return found ? found->m_frame : nullptr;
}

Frame* FrameRelationGetLayered(Frame* frame, uint32_t relation, Frame* sibling,
                               bool* layerChanged) {
    ASSERTMSG(sibling, "sibling");
    ASSERTMSG(layerChanged, "layerChanged");
    Frame* found = FrameRelationGetFrame(frame, relation, sibling);
    *layerChanged = found && found->relation.m_layer != sibling->relation.m_layer;
    return found;
}

int32_t FrameRelationLayer(Frame* frame) {
    return frame->relation.m_layer;
}

// Clearing the parent is what makes the relation count as a marker. Calling this again also takes
// a used marker out of its list.
void FrameMarkerInit(FrameRelation* marker) {
    ASSERTMSG(marker, "marker");
    marker->m_childLink.Unlink();
    marker->m_depthLink.Unlink();
    marker->m_keyCode = {nullptr, 0};
    marker->m_nameHash = 0;
    marker->m_hasName = false;
    marker->m_layer = 0;
    marker->m_frame = nullptr;
}

// Returns the next frame and parks the marker just past it, so the walk can go on even if that
// frame is destroyed in between. In the list A, B the first relation returns A and leaves A,
// marker, B; the next one returns B and leaves A, B, marker. Begin with a first or last relation,
// which ignores where the marker stands.
Frame* FrameMarkerStep(Frame* frame, uint32_t relation, FrameRelation* marker) {
    ASSERTMSG(marker, "marker");
    FrameRelation* found = RelationWalk(&frame->relation, relation, marker);
    // At the end of a walk the marker stays linked where it was, so it has to be unlinked before
    // its memory is released.
    if (!found)
        return nullptr;
    CList<FrameRelation>& list =
        IsDepthRelation(relation) ? frame->relation.m_depthList : frame->relation.m_childList;
    list.Link(marker, IsForwardRelation(relation) ? LIST_LINK_AFTER : LIST_LINK_BEFORE, found);
    return found->m_frame;
}

// Appends from the bottom popup to the topmost one and does not clear the array first.
void FrameCollectPopups(CArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    for (FramePopupNode* n = s_rel.m_popups.Head(); n; n = s_rel.m_popups.Next(n))
        array->Add(n->frame);
}

void FrameCollectOverlays(CArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    for (FramePopupNode* n = s_rel.m_overlays.Head(); n; n = s_rel.m_overlays.Next(n))
        array->Add(n->frame);
}

void IFramePopupAdd(Frame* frame) {
    const uint32_t styles = frame->styles;
    ASSERTMSG((styles & FRAME_STYLE_TOP_LEVEL_MASK) != FRAME_STYLE_TOP_LEVEL_MASK,
              "A frame cannot be both a popup and an overlay.");
    if (!(styles & FRAME_STYLE_TOP_LEVEL_MASK))
        return;
    FramePopupNode* node = new (MemAlloc(sizeof(FramePopupNode), 0, MEM_HERE)) FramePopupNode();
    node->frame = frame;
    // The slot must be set before ActivatePopup runs, because that function gives up when the
    // frame's slot does not hold the node.
    s_rel.NodeOf(frame) = node;
    if (styles & FRAME_STYLE_POPUP) {
        s_rel.m_popups.LinkTail(node);
        ActivatePopup(node);
    } else {
        s_rel.m_overlays.LinkTail(node);
    }
}

void IFramePopupRemove(Frame* frame) {
    FramePopupNode* node = s_rel.NodeOf(frame);
    if (!node)
        return;
    // Only the topmost popup hands activation on. This happens while the node is still linked: its
    // predecessor can be found, and the leaving frame, still last in the list, is the one that
    // hears ACTIVATE 0. With no predecessor only that message is sent.
    if ((frame->styles & FRAME_STYLE_POPUP) && s_rel.m_popups.Tail() == node)
        ActivatePopup(s_rel.m_popups.Prev(node));
    s_rel.NodeOf(frame) = nullptr;
    // The node was built with placement new in memory from MemAlloc, so its destructor is called
    // by hand before MemFree. No list call is made here; leaving the list is up to the node's
    // link.
    node->~FramePopupNode();
    MemFree(node);
}

// Climbs to the nearest popup at or above the frame and activates it. If the climb ends at the
// root or at null, ActivatePopup gets null, which only tells the current top popup that it is no
// longer active.
void FrameTopOfPopup(Frame* frame) {
    Frame* root = IFrameRoot();
    while (frame && frame != root && !(frame->styles & FRAME_STYLE_POPUP))
        frame = IFrameParent(frame);
    ActivatePopup(frame && frame != root ? s_rel.NodeOf(frame) : nullptr);
}

void FrameActivate(uint32_t frameId) {
    FrameTopOfPopup(IFrameFromNonZeroId(frameId));
}

// ---------------------------------------------------------------------------------------

uint32_t FrameGetChild(uint32_t frameId, uint32_t code) {
    Frame* child = FrameFindByCode(IFrameFromIdOrRoot(frameId), code);
    return child ? child->msg.m_id : 0;
}

uint32_t FrameGetParent(uint32_t frameId) {
    Frame* parent = IFrameParent(IFrameFromNonZeroId(frameId));
    return parent ? parent->msg.m_id : 0;
}

uint32_t FrameGetCode(uint32_t frameId) {
    return IFrameFromNonZeroId(frameId)->msg.m_childCode;
}

uint32_t FrameGetRelative(uint32_t frameId, uint32_t relation, uint32_t refFrameId) {
    Frame* frame = IFrameFromIdOrRoot(frameId);
    Frame* reference = refFrameId ? IFrameFromId(refFrameId) : nullptr;
    // The walk follows the reference's own links, so a frame from another parent would lead it
    // through the wrong list.
    ASSERTMSG(!reference || reference->relation.GetParent() == &frame->relation,
              "!reference || reference->relation.GetParent() == &frame->relation");
    Frame* found = FrameRelationGetFrame(frame, relation, reference);
    return found ? found->msg.m_id : 0;
}

// frameId is the possible ancestor and otherId the frame the climb starts from. A frame counts as
// its own descendant, and an otherId of 0 gives false.
bool FrameIsDescendant(uint32_t frameId, uint32_t otherId) {
    if (!otherId)
        return false;
    const Frame* frame = IFrameFromIdOrRoot(frameId);
    for (const Frame* f = IFrameFromId(otherId); f; f = IFrameParent(f)) {
        if (f == frame)
            return true;
    }
    return false;
}

// Moves a frame in its parent's child list; the depth list keeps its order. With where 0 it goes
// right after the sibling, or to the front without one. With where 1 it goes right before the
// sibling, or to the end. For A, B, C, moving C with where 0 and sibling A gives A, C, B. Other
// values of where change nothing.
void FrameReorder(uint32_t frameId, uint32_t where, uint32_t siblingId) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FrameRelation* parent = frame->relation.GetParent();
    ASSERTMSG(parent, "parent");
    Frame* sibling = siblingId ? IFrameFromId(siblingId) : nullptr;
    ASSERTMSG(!sibling || sibling->relation.GetParent() == parent,
              "!sibling || sibling->relation.GetParent() == parent");
    // A frame cannot be linked next to itself, so naming it as its own sibling leaves the order as
    // it is.
    if (sibling == frame)
        return;
    CList<FrameRelation>& list = parent->m_childList;
    if (where == 0) {
        if (sibling)
            list.Link(&frame->relation, LIST_LINK_AFTER, &sibling->relation);
        else
            list.LinkHead(&frame->relation);
    } else if (where == 1) {
        if (sibling)
            list.Link(&frame->relation, LIST_LINK_BEFORE, &sibling->relation);
        else
            list.LinkTail(&frame->relation);
    }
}

void FrameSetLayer(uint32_t frameId, int32_t layer) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FrameRelation& relation = frame->relation;
    // Returning here also keeps the frame's place among its equals, because inserting it again
    // would put it behind the others on the layer.
    if (relation.m_layer == layer)
        return;
    relation.m_layer = layer;
    if (FrameRelation* parent = relation.GetParent()) {
        // The depth list is sorted by layer, so the frame is taken out and inserted by its new
        // value. In layers 0, 1, 1, 3, raising the first to 1 puts it third, just before 3.
        relation.m_depthLink.Unlink();
        DepthInsert(parent, &relation);
    }
    FrameSeamsGet().markRenderListDirty();
}

// A frame is visible only if neither it nor an ancestor has an invisible bit. A null frame gives
// true.
bool IFrameIsVisible(const Frame* frame) {
    for (; frame; frame = IFrameParent(frame)) {
        if (frame->state & FRAME_STATE_INVISIBLE_MASK)
            return false;
    }
    return true;
}

bool FrameIsVisible(uint32_t frameId) {
    return IFrameIsVisible(IFrameFromIdOrRoot(frameId));
}

// The climb ends at the nearest popup, overlay or the root, after testing that frame's own
// disabled bit. A popup under a disabled parent therefore still counts as enabled, while a
// disabled popup disables the frames inside it.
bool FrameIsEnabledTree(uint32_t frameId) {
    const Frame* root = IFrameRoot();
    for (const Frame* f = IFrameFromIdOrRoot(frameId); f; f = IFrameParent(f)) {
        if (f->state & FRAME_STATE_DISABLED)
            return false;
        if ((f->styles & FRAME_STYLE_TOP_LEVEL_MASK) || f == root)
            return true;
    }
    return true;
}

bool FrameVisibilityChanged(uint32_t state, uint32_t changed) {
    // changed holds the flipped bits, so the xor restores the earlier state. The comparison is
    // between hidden and shown as a whole: with a mask of 0x3, state 0x3 and changed 0x1 give old
    // 0x2, hidden before and after, so the result is false.
    const uint32_t old = state ^ changed;
    return !(old & FRAME_STATE_INVISIBLE_MASK) != !(state & FRAME_STATE_INVISIBLE_MASK);
}
