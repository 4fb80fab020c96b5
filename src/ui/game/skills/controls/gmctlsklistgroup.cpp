/*
 * Keeps the entries of one group in a child frame list, its title in an optional header child, and
 * answers the messages sent to the group's frame. SkillListGroupProc finds the frame's GrpGroup
 * and passes the work to the Grp helpers, while notifications from the two children go through
 * GrpOnNotify, which translates them for the parent. Entries are addressed by a code made of skill
 * and copy number, and adding, removing and counting all rely on the copies of a skill having no
 * gaps. Measuring and layout do the same header, indent and list arithmetic, so they have to
 * change together.
 */
#include "ui/game/skills/controls/gmctlsklistgroup.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace gmctlsklistgroup {

constexpr uint32_t GRP_STYLES_HEADER = 0x300;
constexpr uint32_t GRP_STYLES_ENTRIES = 0x8300;
// GrpCopies of one skill never reach this: codes stay unique and below 2^32.
constexpr uint32_t GRP_COPY_LIMIT = SKILL_LIST_SKILL_LIMIT;

// Agent and view mode are stored here as well as sent to the entries, because GrpAdd has to give
// them to entries that arrive later.
struct GrpGroup : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
    // An own copy of the coded name: the header text is rebuilt from it after adds and removals,
    // long after the create parameter was passed.
    std::u16string name;
    // Raised only after an entry frame was made and lowered only by GrpRemove; it feeds both the
    // header text and the IS_EMPTY answer.
    uint32_t entryCount = 0;
    // 1 expanded, 0 collapsed. A new group is collapsed until SKILL_LIST_GROUP_MSG_SET_STATE
    // arrives.
    uint32_t state = 0;
    uint32_t sortKey = 0;
    // Starts as "not set", and entries added before the first SET_VIEW are given that value.
    uint32_t viewMode = SKILL_LIST_VIEW_MODES;
};

void* GRP_W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t GrpList(const GrpGroup& g) {
    return FrameGetChild(g.frameId, SKILL_LIST_GROUP_CHILD_ENTRIES);
}
uint32_t GrpHeader(const GrpGroup& g) {
    return FrameGetChild(g.frameId, SKILL_LIST_GROUP_CHILD_HEADER);
}
// The copy number fills the upper 16 bits: copies 0, 1 and 2 of skill 2 get codes 2, 65538 and
// 131074. With both parts below 65536 the largest code is 65535 + 65535 * 65536 = 4294967295,
// which still fits. Copy 0 has the skill id itself as its code.
uint32_t GrpCode(uint32_t skill, uint32_t copy) {
    return skill + (copy << SKILL_LIST_COPY_SHIFT);
}
// Logs as well as refuses, so it belongs to requests that change the group. GrpCopies and
// GrpSelectSkill test the same range silently.
bool GrpSkillValid(uint32_t skill) {
    if (skill && skill < SKILL_LIST_SKILL_LIMIT)
        return true;
    LogMsg(LOG_ERROR, "Skill list group: skill %u out of range", skill);
    return false;
}

// Counts by probing copy 0, 1, 2 and so on up to the first code without a frame, so a gap would
// hide the copies above it. The range test matters for the result too: skill 65538 would otherwise
// be read as copy 1 of skill 2.
uint32_t GrpCopies(const GrpGroup& g, uint32_t skill) {
    const uint32_t list = GrpList(g);
    if (!list || !skill || skill >= SKILL_LIST_SKILL_LIMIT)
        return 0;
    uint32_t n = 0;
    while (n < GRP_COPY_LIMIT && CtlFrameListGetItemFrameId(list, GrpCode(skill, n)))
        ++n;
    return n;
}

void GrpSetHeaderText(const GrpGroup& g) {
    if (const uint32_t header = GrpHeader(g))
        FrameSendMsg(
            header, UI_GROUP_HEADER_MSG_SET_NAME,
            const_cast<char16_t*>(TextEncode(SKILL_LIST_TEXT_GROUP_HEADER, TEXT_PARAM_CODED1,
                                             g.name.c_str(), TEXT_PARAM_NUM1, g.entryCount, 0)),
            nullptr);
}

// The list is set in only when it stands under a header. GrpLayout and GrpMeasure both take the
// value from here, so the list is measured at the width it is given.
float GrpIndent(const GrpGroup& g) {
    return GrpHeader(g) ? SKILL_LIST_GROUP_INDENT : 0.0f;
}

// ---- The grid of the icon modes ----

Coord2f GrpFirstSize(const CArray<uint32_t>& items, float width) {
    // The first entry's size serves as the cell size for the whole grid. An empty list gives 0 x
    // 0, which SkillListGridLayout accepts.
    return items.Count() ? FrameMeasure(items[0], Coord2f{width, 0}) : Coord2f{0, 0};
}
// Places entries from left to right and from the top row down; y points up, so a row's bottom edge
// is counted back from size.y. In a 150 x 132 area with seven 44 x 44 entries there are 3 per row
// and left is 9, so entry 4 (row 1, column 1) stands at x = 9 + 44 = 53, y = 132 - 88 = 44.
void GrpGridArrange(const CArray<uint32_t>& items, Coord2f size) {
    const Coord2f e = GrpFirstSize(items, size.x);
    const SkillListGrid grid = SkillListGridLayout(size.x, e, items.Count());
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const uint32_t row = i / grid.perRow, column = i % grid.perRow;
        FrameSetRect(items[i],
                     Coord2f{grid.left + float(column) * e.x, size.y - float(row + 1) * e.y}, e);
    }
}
// Uses the same grid calculation as GrpGridArrange, so the measured height has room for exactly
// the rows placed there. The reported width is that of the full columns, 132 for the example of
// 150; GrpLayout reads only the height.
void GrpGridMeasure(const CArray<uint32_t>& items, FrameMsgMeasure* m) {
    *m->result = SkillListGridLayout(m->w, GrpFirstSize(items, m->w), items.Count()).size;
}

// ---- Entries ----

void GrpForEachEntry(const GrpGroup& g, uint32_t msg, void* p1) {
    const uint32_t list = GrpList(g);
    if (!list)
        return;
    // The walk steps from the code of the current entry, so the message sent must leave that entry
    // in the list.
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        FrameSendMsg(frame, msg, p1, nullptr);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
    }
}

// The number of copies present is also the lowest free copy number, so the new entry goes directly
// behind the existing ones: with codes 2 and 65538 taken, another skill 2 becomes 131074.
void GrpAdd(GrpGroup* g, const SkillListEntry* entry) {
    const uint32_t list = GrpList(*g);
    if (!list || !entry || !GrpSkillValid(entry->skillId))
        return;
    const uint32_t copy = GrpCopies(*g, entry->skillId);
    if (copy >= GRP_COPY_LIMIT) {
        LogMsg(LOG_ERROR, "Skill list group: skill %u has too many copies", entry->skillId);
        return;
    }
    // A local copy passed as the create parameter; the pointer is valid only until this function
    // returns.
    SkillListEntry param = *entry;
    const uint32_t styles = FrameTestStyles(g->frameId, SKILL_LIST_GROUP_STYLE_NO_SELECTION)
                                ? uint32_t(SKILL_LIST_ENTRY_STYLE_NO_SELECTION)
                                : 0u;
    const uint32_t item = CtlFrameListAddItem(list, styles, GrpCode(entry->skillId, copy),
                                              SkillListEntryProc, &param);
    // Without an entry frame the count and the header text stay as they were.
    if (!item)
        return;
    // The create parameter carries only skill and flags, so agent and view mode have to follow as
    // messages.
    FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_AGENT, GRP_W(g->agent), nullptr);
    FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_VIEW, GRP_W(g->viewMode), nullptr);
    ++g->entryCount;
    GrpSetHeaderText(*g);
}

// Takes the highest copy to keep the codes free of gaps. If copy 0 went first, GrpCopies would
// report 0 while other copies were still listed.
void GrpRemove(GrpGroup* g, uint32_t skill) {
    const uint32_t copies = GrpCopies(*g, skill);
    // Also catches ids out of range, for which GrpCopies returns 0, and keeps entryCount from
    // wrapping below zero.
    if (!copies || !g->entryCount) {
        LogMsg(LOG_ERROR, "Skill list group: no copy of skill %u to remove", skill);
        return;
    }
    FrameSendMsg(GrpList(*g), CTL_FRAMELIST_MSG_REMOVE_ITEM, GRP_W(GrpCode(skill, copies - 1)),
                 nullptr);
    --g->entryCount;
    GrpSetHeaderText(*g);
}

// Clears the result before looking, so a caller that ignores the return value, as the GET_SELECTED
// message does, reads a zero entry when nothing is selected.
bool GrpSelected(const GrpGroup& g, SkillListEntry* out) {
    *out = SkillListEntry{0, 0};
    const uint32_t list = GrpList(g);
    uint32_t code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code))
        return false;
    const uint32_t item = CtlFrameListGetItemFrameId(list, code);
    if (!item)
        return false;
    FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, out);
    return true;
}

// Leaves an existing selection alone, so repeated calls cause no further notifications. The first
// entry is the first in the list's own order, not the one added first.
void GrpSelectFirst(const GrpGroup& g) {
    const uint32_t list = GrpList(g);
    uint32_t code = 0;
    if (!list || CtlFrameListGetSelection(list, &code))
        return;
    uint32_t frame = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    if (frame)
        CtlFrameListSetSelection(list, code);
}

// Passes the skill id as the code, which selects copy 0. As copies have no gaps, a missing copy 0
// means that the group does not hold the skill.
void GrpSelectSkill(const GrpGroup& g, uint32_t skill) {
    // The selection reaches the list's owner, which may destroy the group and this object.
    const uint32_t id = g.frameId;
    const uint32_t list = GrpList(g);
    if (!list || !skill || skill >= SKILL_LIST_SKILL_LIMIT ||
        !CtlFrameListGetItemFrameId(list, skill))
        return;
    CtlFrameListSetSelection(list, skill);
    // Only the saved id may be used from here on, since g can be gone. The parent is told even if
    // this copy was selected already.
    if (FrameIsValid(id) && !FrameIsDestroying(id))
        FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
}

// Mode 3, "not set", is accepted as well; only values above it are refused. The mode is stored
// first so that later entries get it too.
void GrpSetView(GrpGroup* g, uint32_t mode) {
    if (mode > SKILL_LIST_VIEW_MODES) {
        LogMsg(LOG_ERROR, "Skill list group: view mode %u out of range", mode);
        return;
    }
    g->viewMode = mode;
    GrpForEachEntry(*g, SKILL_LIST_ENTRY_MSG_SET_VIEW, GRP_W(mode));
    if (const uint32_t list = GrpList(*g)) {
        const bool grid = mode == SKILL_LIST_VIEW_LARGE || mode == SKILL_LIST_VIEW_SMALL;
        // The arrange and measure handlers switch together: a height measured for one arrangement
        // would not fit the other. Rows and "not set" clear both.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                     reinterpret_cast<void*>(grid ? GrpGridArrange : nullptr), nullptr);
        CtlFrameListSetMeasureHandler(list, grid ? GrpGridMeasure : nullptr);
    }
    FrameUpdateSize(g->frameId);
    FrameInvalidateLayout(g->frameId);
}

// The one place where the state changes. A click on the header only sends a toggle notification,
// and the parent has to answer with SET_STATE for the group to open or close.
void GrpSetState(GrpGroup* g, uint32_t state) {
    g->state = state ? 1 : 0;
    if (const uint32_t header = GrpHeader(*g))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, GRP_W(g->state), nullptr);
    // Collapsing hides the list but keeps its entries, so counting, collecting and selecting still
    // find them.
    if (const uint32_t list = GrpList(*g))
        FrameShow(list, g->state != 0);
    FrameUpdateSize(g->frameId);
    FrameInvalidateLayout(g->frameId);
}

// Works down from the top edge with y pointing up. For a 300 x 300 group with a 20 high header and
// a 78 high list, the header goes to y = 280 and the list to x = 10, y = 202 with a width of 290.
void GrpLayout(const GrpGroup& g, Coord2f size) {
    if (size.x <= 0 || size.y <= 0)
        return;
    float top = size.y;
    if (const uint32_t header = GrpHeader(g)) {
        const float h = FrameMeasure(header, Coord2f{size.x, 0}).y;
        top -= h;
        FrameSetRect(header, Coord2f{0, top}, Coord2f{size.x, h});
    }
    if (const uint32_t list = GrpList(g); list && g.state) {
        const float indent = GrpIndent(g);
        // A group narrower than the indent gives the list width 0 instead of a negative one.
        const float w = std::max(0.0f, size.x - indent);
        const float h = FrameMeasure(list, Coord2f{w, 0}).y;
        FrameSetRect(list, Coord2f{indent, top - h}, Coord2f{w, h});
    }
}

// Adds the heights GrpLayout will use: a 20 high header and a 78 high list make 98, and a
// collapsed group takes only the header's 20.
Coord2f GrpMeasure(const GrpGroup& g, float width) {
    Coord2f out{width, 0};
    if (const uint32_t header = GrpHeader(g))
        out.y += FrameMeasure(header, Coord2f{width, 0}).y;
    if (const uint32_t list = GrpList(g); list && g.state)
        out.y += FrameMeasure(list, Coord2f{std::max(0.0f, width - GrpIndent(g)), 0}).y;
    return out;
}

void GrpOnNotify(GrpGroup* g, const FrameNotify& n) {
    // Copied because the parent may destroy the group while it handles a notification.
    const uint32_t id = g->frameId;
    if (n.code == SKILL_LIST_GROUP_CHILD_HEADER) {
        if (n.notifyId == UI_GROUP_HEADER_NOTIFY_OPEN)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_TOGGLE, nullptr, nullptr);
        else if (n.notifyId == UI_GROUP_HEADER_NOTIFY_NAME_DECODED && !n.param1)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_RESORT, nullptr, nullptr);
        return;
    }
    if (n.code != SKILL_LIST_GROUP_CHILD_ENTRIES)
        return;
    switch (n.notifyId) {
    case CTL_FRAMELIST_NOTIFY_ITEM: {
        // An entry's own notification arrives wrapped in the list's, with inner->code as the
        // entry's code. The drag questions pass the entry's pointer on, so the parent's answer is
        // written straight into the entry's variable. A decoded entry name is settled here by
        // re-sorting that item and does not reach the parent.
        const auto* inner = static_cast<const FrameNotify*>(n.param1);
        if (!inner)
            return;
        if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE, nullptr,
                              static_cast<Coord2f*>(inner->param2));
        else if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_PERMIT)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT, nullptr,
                              static_cast<uint32_t*>(inner->param2));
        else if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_RESORT)
            FrameSendMsg(n.frameId, CTL_FRAMELIST_MSG_RESORT_ITEM, GRP_W(inner->code), nullptr);
        return;
    }
    case CTL_FRAMELIST_NOTIFY_DESELECTED:
        FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_DESELECTED, nullptr, nullptr);
        return;
    case CTL_FRAMELIST_NOTIFY_SELECTED: {
        const uint32_t item = CtlFrameListGetItemFrameId(n.frameId, uint32_t(uintptr_t(n.param1)));
        // The entry is copied out before the parent hears of the selection, because its frame may
        // no longer exist when SELECTED is sent.
        SkillListEntry entry{0, 0};
        if (item)
            FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
        FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
        if (FrameIsValid(id) && !FrameIsDestroying(id))
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECTED, &entry, nullptr);
        return;
    }
    default:
        return;
    }
}

// Without a create parameter the group gets sort key 0, no header and no sort handler.
void GrpCreate(GrpGroup* g, void* const* record) {
    const auto* create = record ? static_cast<const SkillListGroupCreate*>(record[0]) : nullptr;
    CtlFrameListSortHandler compare = nullptr;
    if (create) {
        g->sortKey = create->sortKey;
        if (create->name)
            g->name = create->name;
        compare = create->compare;
    }
    if (!g->name.empty()) {
        if (const uint32_t header =
                FrameCreate(g->frameId, GRP_STYLES_HEADER, SKILL_LIST_GROUP_CHILD_HEADER,
                            UiCtlGroupHeaderProc, const_cast<char16_t*>(g->name.c_str()), nullptr))
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, GRP_W(g->state), nullptr);
    }
    if (const uint32_t list =
            FrameCreate(g->frameId, GRP_STYLES_ENTRIES, SKILL_LIST_GROUP_CHILD_ENTRIES,
                        CtlFrameListSelectProc, nullptr, nullptr)) {
        // Set while the list is still empty, so the order applies from the first entry on.
        if (compare)
            CtlFrameListSetSortHandler(list, compare);
        FrameShow(list, g->state != 0);
    }
    // Replaces the bare name the header was created with by the text that includes the count, here
    // 0.
    GrpSetHeaderText(*g);
}

void GrpGroup::OnCreate(void* const* record) {
    // Must come before GrpCreate, which makes the children under this id.
    frameId = FrameId();
    GrpCreate(this, record);
}
void GrpGroup::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        GrpLayout(*this, m->clientSize);
}

} // namespace gmctlsklistgroup
using namespace gmctlsklistgroup;

SkillListGrid SkillListGridLayout(float availableWidth, Coord2f entrySize, uint32_t count) {
    // perRow starts at 1 and never drops to 0, because GrpGridArrange divides by it.
    SkillListGrid grid{1, 0, Coord2f{0, 0}, 0};
    // Rounds down to whole entries but keeps at least one: 150 / 44 gives 3, while 30 / 44 gives 0
    // and is raised to 1.
    if (entrySize.x > 0 && availableWidth > 0)
        grid.perRow = std::max(1u, uint32_t(std::floor(availableWidth / entrySize.x)));
    if (!count)
        return grid;
    // Rounds up so that a partly filled last row counts: 7 entries at 3 per row give (7 + 2) / 3 =
    // 3 rows.
    grid.rows = (count + grid.perRow - 1) / grid.perRow;
    grid.size = Coord2f{float(grid.perRow) * entrySize.x, float(grid.rows) * entrySize.y};
    // Centres the full columns: (150 - 132) / 2 = 9. It is negative when one entry is wider than
    // the space, -7 for 44 in 30, so the entry sticks out equally on both sides.
    grid.left = (availableWidth - grid.size.x) / 2;
    return grid;
}

int SkillListGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // While the frame has no GrpGroup yet, messages go to UiCtlProc.
    GrpGroup* g = GmCtlFind<GrpGroup>(hdr);
    if (!g)
        return UiCtlProc<GrpGroup>(hdr, p1, p2);
    auto out32 = [p2](uint32_t v) {
        if (p2)
            *static_cast<uint32_t*>(p2) = v;
    };
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = GrpMeasure(*g, m.w);
        }
        return 1;
    case FRAME_MSG_NOTIFY:
        if (p1)
            GrpOnNotify(g, *static_cast<const FrameNotify*>(p1));
        return 0;
    case SKILL_LIST_GROUP_MSG_CLEAR_SELECTION:
        if (const uint32_t list = GrpList(*g))
            CtlFrameListClearSelection(list);
        return 0;
    case SKILL_LIST_GROUP_MSG_SELECT:
        GrpSelectFirst(*g);
        return 0;
    case SKILL_LIST_GROUP_MSG_ADD:
        GrpAdd(g, static_cast<const SkillListEntry*>(p1));
        return 0;
    case SKILL_LIST_GROUP_MSG_REMOVE:
        GrpRemove(g, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_GROUP_MSG_IS_EMPTY:
        out32(g->entryCount == 0);
        return 0;
    case SKILL_LIST_GROUP_MSG_GET_TEXT:
        if (auto* text = static_cast<std::u16string*>(p2)) {
            text->clear();
            if (const uint32_t header = GrpHeader(*g)) {
                CArray<char16_t> decoded(32);
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &decoded);
                text->assign(decoded.Ptr(), decoded.Count());
                // The array's count can include terminating zeros; they are cut so that the
                // string's length is that of the visible text.
                while (!text->empty() && text->back() == u'\0')
                    text->pop_back();
            }
        }
        return 0;
    case SKILL_LIST_GROUP_MSG_GET_SELECTED:
        if (p2)
            GrpSelected(*g, static_cast<SkillListEntry*>(p2));
        return 0;
    case SKILL_LIST_GROUP_MSG_GET_COPIES:
        out32(GrpCopies(*g, uint32_t(uintptr_t(p1))));
        return 0;
    case SKILL_LIST_GROUP_MSG_COLLECT:
        // Appends in list order without clearing, so a caller can gather several groups into one
        // vector.
        if (auto* all = static_cast<std::vector<SkillListEntry>*>(p2)) {
            const uint32_t list = GrpList(*g);
            uint32_t frame = 0, code = 0;
            if (list)
                CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
            while (frame) {
                SkillListEntry e{0, 0};
                FrameSendMsg(frame, SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &e);
                all->push_back(e);
                CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
            }
        }
        return 0;
    case SKILL_LIST_GROUP_MSG_GET_SORT_KEY:
        out32(g->sortKey);
        return 0;
    case SKILL_LIST_GROUP_MSG_SELECT_SKILL:
        GrpSelectSkill(*g, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_GROUP_MSG_SET_AGENT:
        // Stored for entries added later, then sent to the present ones.
        g->agent = uint32_t(uintptr_t(p1));
        GrpForEachEntry(*g, SKILL_LIST_ENTRY_MSG_SET_AGENT, p1);
        return 0;
    case SKILL_LIST_GROUP_MSG_SET_VIEW:
        GrpSetView(g, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_GROUP_MSG_SET_STATE:
        GrpSetState(g, uint32_t(uintptr_t(p1)));
        return 0;
    default:
        break;
    }
    return UiCtlProc<GrpGroup>(hdr, p1, p2);
}
