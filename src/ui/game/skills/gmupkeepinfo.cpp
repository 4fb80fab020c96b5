/*
 * Builds and arranges the three lines of the upkeep tooltip inside the shared tooltip frame. On
 * create, the record's skill and agent are turned into coded texts through a replaceable table of
 * services, with stand-by texts where a name is missing, and each becomes a text child. Measuring
 * and layout walk those children by code through one helper, so the measured size and the final
 * placement follow the same rules. Other messages go to the base tooltip procedure.
 */
#include "ui/game/skills/gmupkeepinfo.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctltext.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "ui/controls/uictltip.h"
#include "ui/game/screen/gmapi.h"

#include <atomic>

namespace gmupkeepinfo {

constexpr uint32_t BASE_FLAGS = 0x20;
constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t PLACEMENT = 276;
constexpr uint32_t VIEW_CHARACTER = 219;
constexpr uint32_t TEXT_EMPTY = 1;
constexpr uint32_t TEXT_UNKNOWN_CASTER = 704;
constexpr uint32_t TEXT_UPKEEP = 1114;

std::atomic<bool> s_missCreate;

// Gives 0 for a skill without a record; CreateTexts then shows TEXT_EMPTY in place of the name.
uint32_t SkillNameText(uint32_t skillId) {
    const ConstSkillData* skill = ConstSkillGet(skillId);
    return skill ? skill->name : 0;
}
const GmUpkeepInfoProcs s_upkeepDefaults = {
    .viewType = GmAgentViewType,
    .agentName = CharCliAgentGetName,
    .skillNameText = SkillNameText,
};
// This is never null, because the setter swaps null for the defaults, and so calls through it are
// unchecked. The pointer is kept, not the table, so an installed table must outlive its use.
const GmUpkeepInfoProcs* s_upkeepProcs = &s_upkeepDefaults;

void AddText(uint32_t frameId, uint32_t code, const char16_t* coded, uint32_t color) {
    CArray<char16_t> text(64);
    // Null or malformed coded text is replaced before it reaches the buffer, so the child is still
    // created and keeps its place in the stack.
    TextBufferAppendCoded(&text, TextValidateCoded(coded) ? coded : TextEncodeId(TEXT_EMPTY));
    const uint32_t id = FrameCreate(frameId, TEXT_STYLES, code, CtlTextProc, text.Ptr(), nullptr);
    if (id)
        CtlTextSetColor(id, &color);
}

void CreateTexts(uint32_t frameId, const GmUpkeepInfoCreate* c) {
    const uint32_t nameText = s_upkeepProcs->skillNameText(c->skillId);
    CArray<char16_t> skill(64);
    TextBufferEncodeId(&skill, nameText ? nameText : TEXT_EMPTY);
    AddText(frameId, GM_UPKEEP_CHILD_SKILL, skill.Ptr(), GM_UPKEEP_SKILL_COLOR);
    // The name is asked for only when the agent has a character view. Otherwise null goes on to
    // the validation below, which picks the unknown-caster text, as it does for a malformed name.
    const char16_t* caster = s_upkeepProcs->viewType(c->agentId) == VIEW_CHARACTER
                                 ? s_upkeepProcs->agentName(c->agentId)
                                 : nullptr;
    CArray<char16_t> casterText(64);
    if (TextValidateCoded(caster))
        TextBufferAppendCoded(&casterText, caster);
    else
        TextBufferEncodeId(&casterText, TEXT_UNKNOWN_CASTER);
    AddText(frameId, GM_UPKEEP_CHILD_CASTER, casterText.Ptr(), GM_UPKEEP_TEXT_COLOR);
    CArray<char16_t> notice(16);
    TextBufferEncodeId(&notice, TEXT_UPKEEP);
    AddText(frameId, GM_UPKEEP_CHILD_NOTICE, notice.Ptr(), GM_UPKEEP_TEXT_COLOR);
}

// Lays out (or, with occupied, measures) the three texts from the top down.
void Stack(uint32_t frameId, Coord2f size, Coord2f* occupied) {
    Rect2f m{0, 0, size.x, size.y};
    for (uint32_t code = GM_UPKEEP_CHILD_SKILL; code <= GM_UPKEEP_CHILD_NOTICE; ++code) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child)
            continue;
        if (occupied)
            FrameMeasureInMargins(child, PLACEMENT, &m, occupied, nullptr);
        else
            FrameLayoutInMargins(child, PLACEMENT, &m, nullptr);
    }
}

} // namespace gmupkeepinfo

using namespace gmupkeepinfo;

void GmUpkeepInfoSetProcs(const GmUpkeepInfoProcs* procs) {
    s_upkeepProcs = procs ? procs : &s_upkeepDefaults;
}

int GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlTipProc;
        q->baseFlags = BASE_FLAGS;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The parameter points to a slot that holds the record's address, so either the parameter
        // or the slot can be null.
        const auto* c = p1 ? *static_cast<const GmUpkeepInfoCreate* const*>(p1) : nullptr;
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        if (c)
            CreateTexts(hdr->frameId, c);
        else if (UpcallFirstMiss(&s_missCreate))
            LogMsg(LOG_ERROR, "Upkeep tooltip: made without its skill and agent; it stays empty");
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            Stack(hdr->frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize, nullptr);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            // Starts at zero and is extended by the children; with no children the tooltip reports
            // a size of 0 by 0.
            Coord2f occupied{0, 0};
            Stack(hdr->frameId, Coord2f{m.w, m.h}, &occupied);
            *m.result = occupied;
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
