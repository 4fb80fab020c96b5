/*
 * Runs one entry of a skill list, drawn as a square icon or as a row with a name and either
 * figures or a tag. Creation stores the skill, requests its name and sets the tooltip but makes no
 * children; a SET_VIEW message builds them and rebuilds them when the mode changes. The name
 * arrives later in FRAME_MSG_TEXT_DECODED, which fills the row text and may ask the parent to sort
 * again. Layout measures the children, lets SkillListRowArrange compute the rectangles and then
 * places them. A click notifies the parent first and starts a drag only if the frame survives
 * that.
 */
#include "ui/game/skills/controls/gmctlsklistentry.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskcard.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmtipskill.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace gmctlsklistentry {

// Text id used as the name of a skill without a record.
constexpr uint32_t ENT_TEXT_MISSING = 3;
constexpr uint32_t ENT_SKILL_FLAG_PURPLE = 0x2000000;
constexpr uint32_t ENT_SKILL_FLAG_ELITE = 0x4;
constexpr float ENT_LARGE = 84.0f, ENT_SMALL = 44.0f;
constexpr uint32_t ENT_STYLES_NAME = 0x80100;
constexpr uint32_t ENT_STYLES_TAG = 0x88100;
constexpr uint32_t ENT_TEXT_STYLE_NAME = 0;
constexpr uint32_t ENT_TEXT_STYLE_TAG = 2;
constexpr int32_t ENT_LAYER_HIGHLIGHT = -1;
// Row geometry.
constexpr float ENT_ROW_BOTTOM_MARGIN = 1.0f;
constexpr float ENT_ICON_LEFT = 1.0f;
constexpr float ENT_ICON_SHRINK = 3.0f;
constexpr float ENT_NAME_GAP_LEFT = 3.0f;
constexpr float ENT_NAME_GAP_RIGHT = 5.0f;
constexpr float ENT_TEXT_DROP = 8.0f;
// Tooltip placements of rows (by the side of the screen) and of icons.
constexpr uint32_t ENT_TIP_ROW_RIGHT = 3, ENT_TIP_ROW_RIGHT_VALUE = 12;
constexpr uint32_t ENT_TIP_ROW_LEFT = 5, ENT_TIP_ROW_LEFT_VALUE = 10;
constexpr uint32_t ENT_TIP_ICON = 12, ENT_TIP_ICON_VALUE = 3;

// The position here is the figure's index everywhere: 0 cost, 1 activation, 2 recharge, 3 extra.
// The stats array in EntMakeRow and the widths and rectangles of the row layout use the same order
// and must change with it.
constexpr uint32_t ENT_FIGURE_CODES[4] = {
    SKILL_LIST_ENTRY_CHILD_COST, SKILL_LIST_ENTRY_CHILD_ACTIVATION, SKILL_LIST_ENTRY_CHILD_RECHARGE,
    SKILL_LIST_ENTRY_CHILD_EXTRA};

struct EntEntry : CUiCtl {
    uint32_t frameId = 0;
    uint32_t skill = 0;
    uint32_t flags = 0;
    uint32_t agent = 0;
    // With this start value the entry has no children and measures 0 by 0, and the first real view
    // mode differs from it and so gets built.
    uint32_t viewMode = SKILL_LIST_VIEW_MODES;
    std::u16string name;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMoved(const FrameMsgMoved*) override;
    void OnMouseOver(bool over) override;
};

// Carries a number or bool in a message's pointer parameter; the receiver casts it back and must
// not dereference it.
void* ENT_W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Null for skill 0 and for ids from SKILLS up, so callers must test the result.
const ConstSkillData* EntRecord(uint32_t skill) {
    return skill && skill < SKILLS ? ConstSkillGet(skill) : nullptr;
}

bool EntTagged(const EntEntry& e) {
    return GmSkillEntryTagText(e.flags) != 0;
}
// A tag in its own column (and no figures) only for desaturated entries.
bool EntTagColumn(const EntEntry& e) {
    // Three cases follow. A tag text with the flag gets its own column, a tag text without it is
    // joined to the name by EntSetRowText, and without a tag text the row shows only name and
    // figures.
    return EntTagged(e) && (e.flags & GM_SKILL_ENTRY_FLAG_TAGGED);
}

// The agent is part of the tip's data, so this has to run again when the agent changes. The third
// field is 1 only while there is no agent.
void EntSetTooltip(const EntEntry& e) {
    const TipSkillMsgCreate tip = {e.skill, 0, e.agent ? 0u : 1u, e.agent, 0};
    FrameSetTooltip(e.frameId, 0, GmTipSkillProc, &tip, sizeof tip);
}

// The text is picked up in FRAME_MSG_TEXT_DECODED. A value of 0, as creation passes, makes that
// handler ask for a new sort.
void EntDecodeName(const EntEntry& e, uint32_t value) {
    const ConstSkillData* s = EntRecord(e.skill);
    FrameTextDecode(e.frameId, s ? TextEncodeId(s->name) : TextEncodeId(ENT_TEXT_MISSING), value);
}

// Called both when a row is built and when a name arrives, because either can come first. The icon
// views have no name child and return here.
void EntSetRowText(const EntEntry& e) {
    const uint32_t text = FrameGetChild(e.frameId, SKILL_LIST_ENTRY_CHILD_NAME);
    if (!text)
        return;
    if (EntTagged(e) && !EntTagColumn(e))
        CtlTextSetCodedText(text, TextEncode(SKILL_LIST_TEXT_NAME_WITH_TAG, TEXT_PARAM_LITERAL1,
                                             e.name.c_str(), TEXT_PARAM_CODED1 + 1,
                                             TextEncodeId(GmSkillEntryTagText(e.flags)), 0));
    else
        CtlTextSetText(text, e.name.c_str());
}

void EntMakeIcon(const EntEntry& e) {
    const uint32_t icon =
        FrameCreate(e.frameId, 0, SKILL_LIST_ENTRY_CHILD_ICON, SkillImageProc, nullptr, nullptr);
    if (!icon)
        return;
    // The icon and the figures get the same mouse flags; presses and hovering are handled by the
    // entry's own frame, in EntClick and EntHighlight.
    FrameSetMouseFlags(icon, 0, ~0u);
    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE,
                 ENT_W(e.skill && !GmSkillIsAvailable(e.skill)), nullptr);
    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED,
                 ENT_W((e.flags & GM_SKILL_ENTRY_FLAG_TAGGED) != 0), nullptr);
    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ENT_W(e.skill), nullptr);
}

void EntMakeRow(const EntEntry& e) {
    if (const uint32_t h = FrameCreate(e.frameId, 0, SKILL_LIST_ENTRY_CHILD_HIGHLIGHT,
                                       SelectionHighlightProc, nullptr, nullptr))
        FrameSetLayer(h, ENT_LAYER_HIGHLIGHT);
    EntMakeIcon(e);
    const ConstSkillData* s = EntRecord(e.skill);
    if (const uint32_t name = FrameCreate(e.frameId, ENT_STYLES_NAME, SKILL_LIST_ENTRY_CHILD_NAME,
                                          CtlTextProc, nullptr, nullptr)) {
        FrameSetTextStyle(name, ENT_TEXT_STYLE_NAME);
        uint32_t color = 0;
        // Purple wins when a skill has both flags. With neither, the colour stays 0 and the text
        // keeps the one it has.
        if (s && (s->flags & ENT_SKILL_FLAG_PURPLE))
            color = SKILL_LIST_NAME_COLOR_PURPLE;
        else if (s && (s->flags & ENT_SKILL_FLAG_ELITE))
            color = SKILL_LIST_NAME_COLOR_ELITE;
        if (color)
            CtlTextSetColor(name, &color);
    }
    if (EntTagColumn(e)) {
        if (const uint32_t tag = FrameCreate(e.frameId, ENT_STYLES_TAG, SKILL_LIST_ENTRY_CHILD_TAG,
                                             CtlTextProc, nullptr, nullptr)) {
            FrameSetTextStyle(tag, ENT_TEXT_STYLE_TAG);
            CtlTextSetCodedText(tag, TextEncodeId(GmSkillEntryTagText(e.flags)));
        }
    } else if (s) {
        // Figures are made only when there is no tag column, as both would claim the right end of
        // the row.
        const GmSkillFigures f = GmSkillGetFigures(*s);
        const uint32_t stats[4] = {f.cost, f.activation, f.recharge, f.extra};
        for (uint32_t i = 0; i < 4; ++i) {
            // A figure without a value gets no child, which the layout later sees as width -1.
            if (stats[i] == GM_CTL_SKILL_STAT_NONE)
                continue;
            GmCtlSkillStatCreate create = {e.skill, stats[i]};
            if (const uint32_t fig =
                    FrameCreate(e.frameId, 0, ENT_FIGURE_CODES[i], SkillStatProc, &create, nullptr))
                FrameSetMouseFlags(fig, 0, ~0u);
        }
    }
    // Comes last because it needs the name child; the name may still be empty at this point.
    EntSetRowText(e);
}

void EntSetViewMode(EntEntry* e, uint32_t mode) {
    if (mode > SKILL_LIST_VIEW_MODES) {
        LogMsg(LOG_ERROR, "Skill list entry: view mode %u out of range", mode);
        return;
    }
    // Repeating the current mode must not rebuild the children, which would lose the selection
    // shown on them.
    if (mode == e->viewMode)
        return;
    e->viewMode = mode;
    // The old children go first, since the new ones reuse their child codes.
    FrameDestroyChildren(e->frameId);
    if (mode == SKILL_LIST_VIEW_LARGE || mode == SKILL_LIST_VIEW_SMALL)
        EntMakeIcon(*e);
    else if (mode == SKILL_LIST_VIEW_ROWS)
        EntMakeRow(*e);
    // The measured size depends on the mode, and the new children have no rectangles yet, so both
    // size and layout are asked for again.
    FrameUpdateSize(e->frameId);
    FrameInvalidateLayout(e->frameId);
}

// Width -1 marks an absent child, which keeps it apart from one that is present but has no width.
Coord2f EntMeasured(uint32_t child, Coord2f available) {
    return child ? FrameMeasure(child, available) : Coord2f{-1, 0};
}

void EntPlace(uint32_t child, const Rect2f& r) {
    if (child)
        FrameSetRect(child, Coord2f{r.x0, r.y0}, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
}

void EntArrange(const EntEntry& e, Coord2f size) {
    const uint32_t id = e.frameId;
    if (e.viewMode != SKILL_LIST_VIEW_ROWS) {
        EntPlace(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_ICON), Rect2f{0, 0, size.x, size.y});
        return;
    }
    SkillListRowInput in{};
    in.w = size.x;
    in.h = size.y;
    // All children are measured before any is placed, because the room left for the name depends
    // on the widths of the figures or the tag.
    for (uint32_t i = 0; i < 4; ++i)
        in.figureWidths[i] = EntMeasured(FrameGetChild(id, ENT_FIGURE_CODES[i]), size).x;
    const Coord2f tag = EntMeasured(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_TAG), size);
    in.tagWidth = tag.x;
    in.tagHeight = tag.y;
    in.nameHeight = EntMeasured(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_NAME), size).y;
    const SkillListRowLayout l = SkillListRowArrange(in);
    EntPlace(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_HIGHLIGHT), l.highlight);
    EntPlace(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_ICON), l.icon);
    EntPlace(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_NAME), l.name);
    EntPlace(FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_TAG), l.tag);
    for (uint32_t i = 0; i < 4; ++i)
        EntPlace(FrameGetChild(id, ENT_FIGURE_CODES[i]), l.figures[i]);
}

void EntClick(EntEntry* e, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    const uint32_t id = e->frameId;
    // Copied while the entry is known to exist; the drag below must not read them through e.
    const uint32_t skill = e->skill, agent = e->agent;
    // The same two states, in the same order, that EntMakeIcon sends to the icon: unavailable,
    // then desaturated.
    const bool iconFlags[2] = {skill && !GmSkillIsAvailable(skill),
                               (e->flags & GM_SKILL_ENTRY_FLAG_TAGGED) != 0};
    // Selecting may rebuild the list: the entry is looked at again only through its frame id.
    FrameNotifyParent(id, SKILL_LIST_ENTRY_NOTIFY_SELECT, nullptr, nullptr);
    // An entry with skill 0 can be selected but not dragged.
    if (!FrameIsValid(id) || FrameIsDestroying(id) || !skill)
        return;
    GmSkillDragBegin(id, skill, agent, SKILL_LIST_ENTRY_NOTIFY_DRAG_PERMIT,
                     SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, iconFlags);
}

// With select set this changes the selection mark, otherwise the hover mark. Icon views show
// selection through the image's drop-target look, rows through the highlight child. Before a view
// is set there is nothing to mark.
void EntHighlight(const EntEntry& e, bool select, bool on) {
    if (e.viewMode == SKILL_LIST_VIEW_LARGE || e.viewMode == SKILL_LIST_VIEW_SMALL) {
        if (const uint32_t icon = FrameGetChild(e.frameId, SKILL_LIST_ENTRY_CHILD_ICON))
            FrameSendMsg(icon,
                         select ? GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET
                                : GM_CTL_SKILL_IMAGE_MSG_SET_HOVER,
                         ENT_W(on), nullptr);
    } else if (e.viewMode == SKILL_LIST_VIEW_ROWS) {
        if (const uint32_t h = FrameGetChild(e.frameId, SKILL_LIST_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(h,
                         select ? GM_SELECTION_MSG_SET_SELECTED : GM_SELECTION_MSG_SET_HIGHLIGHTED,
                         ENT_W(on), nullptr);
    }
}

// Compares the middle of the row with the middle of the screen: a row from 900 to 1100 on a screen
// 1600 wide has its middle at 1000, past 800, and uses the right-hand placement. It runs on each
// move because the row may change sides.
void EntPlaceTooltip(const EntEntry& e) {
    if (e.viewMode == SKILL_LIST_VIEW_ROWS) {
        const Rect2f r = FrameGetOuterRect(e.frameId);
        const bool right = (r.x0 + r.x1) / 2 > FrameGetScreenSize().x / 2;
        FrameSetTooltipPlacement(e.frameId, right ? ENT_TIP_ROW_RIGHT : ENT_TIP_ROW_LEFT,
                                 right ? ENT_TIP_ROW_RIGHT_VALUE : ENT_TIP_ROW_LEFT_VALUE,
                                 Coord2f{0, 0});
    } else {
        FrameSetTooltipPlacement(e.frameId, ENT_TIP_ICON, ENT_TIP_ICON_VALUE, Coord2f{0, 0});
    }
}

void EntCreate(EntEntry* e, void* const* record) {
    // The first word of the creation record points to the list's entry. Without it the skill stays
    // 0, which is logged below, and the entry goes on with the fallback name.
    const auto* entry = record ? static_cast<const SkillListEntry*>(record[0]) : nullptr;
    if (entry) {
        e->skill = entry->skillId;
        e->flags = entry->flags;
    }
    if (!e->skill || !EntRecord(e->skill))
        LogMsg(LOG_ERROR, "Skill list entry %u: skill %u has no record", e->frameId, e->skill);
    EntDecodeName(*e, 0);
    EntSetTooltip(*e);
    FrameRegisterMsg(e->frameId, FRAME_MSG_LANGUAGE);
}

void EntEntry::OnCreate(void* const* record) {
    // Must come before EntCreate, whose calls all address the frame through this field.
    frameId = FrameId();
    EntCreate(this, record);
}
void EntEntry::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        EntArrange(*this, m->clientSize);
}
void EntEntry::OnMoved(const FrameMsgMoved*) {
    EntPlaceTooltip(*this);
}
void EntEntry::OnMouseOver(bool over) {
    EntHighlight(*this, false, over);
}

} // namespace gmctlsklistentry
using namespace gmctlsklistentry;

Coord2f SkillListEntrySize(uint32_t viewMode, float availableWidth) {
    switch (viewMode) {
    case SKILL_LIST_VIEW_LARGE:
        return Coord2f{ENT_LARGE, ENT_LARGE};
    case SKILL_LIST_VIEW_SMALL:
        return Coord2f{ENT_SMALL, ENT_SMALL};
    case SKILL_LIST_VIEW_ROWS:
        return Coord2f{availableWidth, SKILL_LIST_ROW_HEIGHT};
    default:
        return Coord2f{0, 0};
    }
}

// Computes rectangles from sizes alone, without touching frames. For w 300, h 23 and a tag 60 wide
// and 10 high, the icon side is 20 and its x runs from 1 to 21; text ends at y 15, the tag covers
// x 240 to 300 and y 5 to 15, and the name runs from x 24 to 235. Negative widths mean absent.
SkillListRowLayout SkillListRowArrange(const SkillListRowInput& in) {
    SkillListRowLayout l{};
    const float w = in.w, h = in.h;
    l.highlight = Rect2f{0, ENT_ROW_BOTTOM_MARGIN, w, h};
    // Keeps the side from going negative in rows lower than 3.
    const float side = std::max(0.0f, h - ENT_ICON_SHRINK);
    const float iconY = (h - side) / 2;
    l.icon = Rect2f{ENT_ICON_LEFT, iconY, ENT_ICON_LEFT + side, iconY + side};
    // From the right: recharge, activation, cost, then the extra figure. The first three keep
    // their column when absent so that the rows line up.
    float right = w;
    const float textTop = h - ENT_TEXT_DROP;
    if (in.tagWidth >= 0) {
        l.tag = Rect2f{w - in.tagWidth, textTop - in.tagHeight, w, textTop};
        right = w - in.tagWidth;
    } else {
        constexpr uint32_t order[4] = {2, 1, 0, 3};
        for (uint32_t i : order) {
            const float fw = in.figureWidths[i];
            // Only the extra figure gives up its column when absent, which leaves that room to the
            // name.
            if (fw < 0 && i == 3)
                continue;
            // An absent figure has width -1, so this yields the standard column. A wider figure
            // widens its own column and pushes those to its left.
            const float col = std::max(SKILL_LIST_FIGURE_COLUMN, fw);
            if (fw >= 0)
                l.figures[i] = Rect2f{right - col, 0, right, h};
            right -= col;
        }
    }
    const float nameX = l.icon.x1 + ENT_NAME_GAP_LEFT;
    // When the columns leave no room, the right edge is held at nameX and the name gets width 0:
    // with nameX 24 and right at 20 it would otherwise end at 15.
    l.name = Rect2f{nameX, textTop - in.nameHeight, std::max(nameX, right - ENT_NAME_GAP_RIGHT),
                    textTop};
    return l;
}

// Returns 1 when b's name sorts before a's and 0 otherwise, equal names included, so it is not a
// three-way result. Names still being decoded compare as empty, which is why their arrival
// triggers a new sort.
int SkillListEntryCompare(uint32_t a, uint32_t b) {
    std::u16string na, nb;
    FrameSendMsg(a, SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &na);
    FrameSendMsg(b, SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &nb);
    return StrCmp(nb.c_str(), na.c_str()) < 0;
}

int SkillListEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    EntEntry* e = GmCtlFind<EntEntry>(hdr);
    // Without an EntEntry for the frame, the general control procedure takes the message, as it
    // does for those not handled below.
    if (!e)
        return UiCtlProc<EntEntry>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_LANGUAGE:
        // The message's first parameter is passed on as the decode value, so it decides whether
        // the new name also leads to a sort.
        EntDecodeName(*e, uint32_t(uintptr_t(p1)));
        return 0;
    case FRAME_MSG_TEXT_DECODED:
        if (const auto* d = static_cast<const FrameMsgTextDecoded*>(p1)) {
            e->name = d->text ? d->text : u"";
            EntSetRowText(*e);
            // The name is stored before the parent is told, since sorting reads it back through
            // GET_NAME.
            if (d->value == 0)
                FrameNotifyParent(hdr->frameId, SKILL_LIST_ENTRY_NOTIFY_RESORT, nullptr, nullptr);
        }
        return 0;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = SkillListEntrySize(e->viewMode, m.w);
        }
        return 1;
    case FRAME_MSG_MOUSE_DOWN:
        EntClick(e, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_DRAG_FINISH:
        GmSkillDragEnd();
        return 0;
    case SKILL_LIST_ENTRY_MSG_DESELECT:
        EntHighlight(*e, true, false);
        return 0;
    case SKILL_LIST_ENTRY_MSG_SELECT:
        // The style blocks only the selected mark; the parent is still notified of clicks, and
        // deselecting is not blocked.
        if (!FrameTestStyles(hdr->frameId, SKILL_LIST_ENTRY_STYLE_NO_SELECTION))
            EntHighlight(*e, true, true);
        return 0;
    case SKILL_LIST_ENTRY_MSG_GET_NAME:
        if (p2)
            *static_cast<std::u16string*>(p2) = e->name;
        return 0;
    case SKILL_LIST_ENTRY_MSG_GET_ENTRY:
        if (p2)
            *static_cast<SkillListEntry*>(p2) = SkillListEntry{e->skill, e->flags};
        return 0;
    case SKILL_LIST_ENTRY_MSG_SET_AGENT:
        e->agent = uint32_t(uintptr_t(p1));
        // The tooltip set earlier was built with the former agent. A drag needs no update, as
        // EntClick reads the agent at the press.
        EntSetTooltip(*e);
        return 0;
    case SKILL_LIST_ENTRY_MSG_SET_VIEW:
        EntSetViewMode(e, uint32_t(uintptr_t(p1)));
        return 0;
    default:
        return UiCtlProc<EntEntry>(hdr, p1, p2);
    }
}
