/*
 * Shows one line of text for an agent, a profession child followed by a name child.
 * GmAgentNameProfProc routes owner messages and broadcast notices to the frame's Label, which
 * remembers an agent, a player number and a suspended flag. Choosing an agent or player resets the
 * label and then refreshes both children; later notices refresh it only when they carry the
 * label's own agent id. The owner can also write either text directly, and it stays until a later
 * refresh replaces it. Measuring and layout count shown children only.
 */
#include "ui/game/agents/gmagentnameprof.h"

#include "base/rtl/math.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avitem.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/gadget/gdcliapi.h"
#include "game/item/itname.h"
#include "ui/game/agents/gmprofessiontext.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace gmagentnameprof {

constexpr uint32_t FLAG_SUSPENDED = 0x1;
constexpr uint32_t TEXT_STYLES = 0x2300;
// Pointer-sized because the value itself travels in the message parameter, not an address.
constexpr uintptr_t TEXT_EFFECTS = 16;
constexpr uint32_t PLACEMENT = 0x86;
constexpr float GAP = 6;
constexpr float DIMMED_OPACITY = 0.5f;
constexpr uint32_t ITEM_NAME_FLAGS = 255;

// With a player set, the name comes from the player number, while agent still drives the
// professions and the matching of notices.
struct Label : CUiCtl {
    uint32_t frame = 0;
    uint32_t agent = 0;
    uint32_t player = 0;
    uint32_t flags = 0;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

bool HasStyle(uint32_t frame, uint32_t style) {
    return FrameTestStyles(frame, style) != 0;
}

void Show(uint32_t frame, uint32_t code, const char16_t* text) {
    if (const uint32_t child = FrameGetChild(frame, code))
        CtlTextMlSetCodedText(child, text);
}

void SendBoth(uint32_t frame, uint32_t msg, void* p1) {
    for (uint32_t code : {GM_NAME_PROF_CHILD_PROFESSION, GM_NAME_PROF_CHILD_NAME})
        if (const uint32_t child = FrameGetChild(frame, code))
            FrameSendMsg(child, msg, p1, nullptr);
}

// Agent ids come from the server's notices: a stale one simply has no view.
uint32_t ViewType(uint32_t agent) {
    // AvValidate is asked first, so the type is queried only for an id that still has a view; zero
    // and stale ids both give 0.
    return agent && AvValidate(agent) ? AvGetViewType(agent) : 0;
}

// A player number or the all-characters style settles the question without a view, so professions
// can be shown for an agent that has none.
bool IsCharacter(const Label& l) {
    return l.player || HasStyle(l.frame, GM_NAME_PROF_STYLE_ALL_CHARACTERS) ||
           ViewType(l.agent) == IAgentView::AV_VIEW_TYPE_CHAR;
}

// Unless suspended, this overwrites the line every time: no agent or a non-character gives the
// encoded empty text, so an earlier agent's professions cannot linger.
void RefreshProfession(const Label& l) {
    if (l.flags & FLAG_SUSPENDED)
        return;
    const char16_t* text = TextEncodeId(GM_PROFESSION_TEXT_EMPTY);
    if (l.agent && IsCharacter(l))
        text = GmFormatAgentProfessionText(l.agent,
                                           !HasStyle(l.frame, GM_NAME_PROF_STYLE_NO_LEVEL));
    Show(l.frame, GM_NAME_PROF_CHILD_PROFESSION, text);
}

// The player test comes first so that a player whose agent is 0 still has a name. Null means there
// is nothing to show, and RefreshName then leaves the child alone.
const char16_t* AgentName(const Label& l) {
    if (l.player)
        return CharCliPlayerGetName(l.player);
    if (!l.agent)
        return nullptr;
    if (IsCharacter(l))
        return CharCliAgentGetName(l.agent);
    switch (ViewType(l.agent)) {
    case IAgentView::AV_VIEW_TYPE_GADGET:
        return GadgetCliGetName(l.agent);
    case IAgentView::AV_VIEW_TYPE_ITEM: {
        const uint32_t item = AvItemViewGet(l.agent);
        return item ? ItemCliGetName(item, ITEM_NAME_FLAGS, 0) : nullptr;
    }
    default:
        return nullptr;
    }
}

void RefreshName(const Label& l) {
    if (l.flags & FLAG_SUSPENDED)
        return;
    const uint32_t child = FrameGetChild(l.frame, GM_NAME_PROF_CHILD_NAME);
    if (!child)
        return;
    // A name not known yet leaves the last one shown; the name notice brings it later.
    const char16_t* name = AgentName(l);
    if (name && *name)
        CtlTextMlSetCodedText(child, name);
}

// Clears the suspended flag too, so setting an agent or player resumes a suspended label. Both
// texts are emptied because RefreshName writes nothing for an unknown name, and the previous
// agent's name would otherwise stay.
void Reset(Label* l) {
    l->agent = l->player = l->flags = 0;
    Show(l->frame, GM_NAME_PROF_CHILD_PROFESSION, TextEncodeId(GM_PROFESSION_TEXT_EMPTY));
    Show(l->frame, GM_NAME_PROF_CHILD_NAME, TextEncodeId(GM_PROFESSION_TEXT_EMPTY));
}

// A player number must be stored before this call, since both refreshes read it to choose their
// source.
void ShowAgent(Label* l, uint32_t agent) {
    l->agent = agent;
    RefreshProfession(*l);
    RefreshName(*l);
}

uint32_t ShownChild(uint32_t frame, uint32_t code) {
    const uint32_t child = FrameGetChild(frame, code);
    return child && FrameIsShown(child) ? child : 0;
}

void Layout(uint32_t frame, Coord2f size) {
    // Shifts the box by one unit without changing its height: a height of 20 spans -1 to 19.
    Rect2f m{0, -1, size.x, size.y - 1};
    if (const uint32_t prof = ShownChild(frame, GM_NAME_PROF_CHILD_PROFESSION)) {
        FrameLayoutInMargins(prof, PLACEMENT, &m, nullptr);
        // Only the gap is deducted here; Measure, which places nothing, deducts the profession's
        // width itself.
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &m);
    }
    if (const uint32_t name = ShownChild(frame, GM_NAME_PROF_CHILD_NAME))
        FrameLayoutInMargins(name, PLACEMENT, &m, nullptr);
}

// The name is measured in what the profession and the gap leave: with 400 offered and a profession
// 50 wide it gets 344, and the total is 50 + 6 + the name's width. A hidden profession takes the
// gap with it.
Coord2f Measure(uint32_t frame, float w, float h) {
    Rect2f m{0, 0, w, h};
    Coord2f prof{0, 0}, name{0, 0};
    const uint32_t profChild = ShownChild(frame, GM_NAME_PROF_CHILD_PROFESSION);
    if (profChild) {
        Coord2f dims{0, 0};
        MathRectGetDims(&dims, m);
        prof = FrameMeasure(profChild, dims);
        FrameMarginsShrink(prof.x, FRAME_MARGINS_LEFT, &m);
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &m);
    }
    if (const uint32_t nameChild = ShownChild(frame, GM_NAME_PROF_CHILD_NAME)) {
        Coord2f dims{0, 0};
        MathRectGetDims(&dims, m);
        name = FrameMeasure(nameChild, dims);
    }
    return Coord2f{prof.x + (profChild ? GAP : 0) + name.x, std::max(prof.y, name.y)};
}

// A null payload gives 0, which matches no label because the caller also requires a nonzero agent.
uint32_t NamedAgent(const void* p1) {
    return p1 ? uint32_t(static_cast<const UiMsgAgentName*>(p1)->agent) : 0;
}

// The name notice is kept apart because a label without a name child does not listen to it.
constexpr uint32_t s_nameProfMessages[] = {UI_MSG_AGENT_CHAR_CREATED, UI_MSG_AGENT_LEVEL,
                                   UI_MSG_AGENT_PROFESSIONS};

void Label::OnCreate(void* const*) {
    frame = FrameId();
    FrameSetMouseFlags(frame, 0, ~0u);
    const bool named = !HasStyle(frame, GM_NAME_PROF_STYLE_NO_NAME);
    for (uint32_t code : {GM_NAME_PROF_CHILD_PROFESSION, GM_NAME_PROF_CHILD_NAME}) {
        if (code == GM_NAME_PROF_CHILD_NAME && !named)
            continue;
        const uint32_t child =
            FrameCreate(frame, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        // A child that could not be created is skipped; later code looks children up by code and
        // tolerates a missing one.
        if (!child)
            continue;
        FrameSendMsg(child, CTL_TEXTML_MSG_SET_EFFECTS, reinterpret_cast<void*>(TEXT_EFFECTS),
                     nullptr);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    if (HasStyle(frame, GM_NAME_PROF_STYLE_DIMMED))
        FrameSetOpacity(frame, DIMMED_OPACITY);
    for (uint32_t msg : s_nameProfMessages)
        FrameRegisterMsg(frame, msg);
    if (named)
        FrameRegisterMsg(frame, UI_MSG_CHAR_AGENT_NAME);
}
void Label::OnDestroy() {
    for (uint32_t msg : s_nameProfMessages)
        FrameUnregisterMsg(frame, msg);
    // Repeats the style test made in OnCreate, so the name notice is unregistered exactly when it
    // was registered, provided the style has not changed in between.
    if (!HasStyle(frame, GM_NAME_PROF_STYLE_NO_NAME))
        FrameUnregisterMsg(frame, UI_MSG_CHAR_AGENT_NAME);
}
void Label::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Layout(frame, m->clientSize);
}

} // namespace gmagentnameprof

using namespace gmagentnameprof;

int GmAgentNameProfProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    Label* l = GmCtlFind<Label>(hdr);
    if (!l)
        return UiCtlProc<Label>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_NAME_PROF_MSG_SET_AGENT: {
        const uint32_t agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        Reset(l);
        if (agent)
            ShowAgent(l, agent);
        return 0;
    }
    case GM_NAME_PROF_MSG_SET_COLOR:
        // Forwards the address of the third word, not its value, so p1 must point to at least
        // three words.
        if (p1)
            SendBoth(frame, CTL_TEXTML_MSG_SET_TEXT_COLOR, static_cast<uint32_t*>(p1) + 2);
        return 0;
    case GM_NAME_PROF_MSG_SET_UPDATES:
        if (p1) {
            // The flag must be cleared before the refreshes, which return at once while it is set.
            // Notices that came in meanwhile were dropped, so both lines are read afresh.
            l->flags &= ~FLAG_SUSPENDED;
            RefreshProfession(*l);
            RefreshName(*l);
        } else {
            l->flags |= FLAG_SUSPENDED;
        }
        return 0;
    case GM_NAME_PROF_MSG_SET_EFFECTS:
        SendBoth(frame, CTL_TEXTML_MSG_SET_EFFECTS, p1);
        return 0;
    case GM_NAME_PROF_MSG_SET_PLAYER: {
        const uint32_t player = uint32_t(reinterpret_cast<uintptr_t>(p1));
        Reset(l);
        if (player) {
            l->player = player;
            ShowAgent(l, CharCliPlayerGetAgent(player));
        }
        return 0;
    }
    case GM_NAME_PROF_MSG_SET_NAME:
        // Text that fails validation leaves the current name in place. Texts set by the owner go
        // straight to the child, even while the label is suspended.
        if (p1 && TextValidateCoded(static_cast<const char16_t*>(p1)))
            Show(frame, GM_NAME_PROF_CHILD_NAME, static_cast<const char16_t*>(p1));
        return 0;
    case GM_NAME_PROF_MSG_SET_PROFESSIONS:
        if (const auto* p = static_cast<const GmNameProfProfessions*>(p1))
            Show(frame, GM_NAME_PROF_CHILD_PROFESSION,
                 GmFormatProfessionText(p->primary, p->secondary, p->level));
        return 0;
    case UI_MSG_AGENT_CHAR_CREATED:
        // The created agent is posted as the payload itself.
        if (l->agent && uint32_t(reinterpret_cast<uintptr_t>(p1)) == l->agent) {
            RefreshProfession(*l);
            RefreshName(*l);
        }
        return 0;
    case UI_MSG_AGENT_LEVEL: {
        const auto* m = static_cast<const UiMsgAgentLevel*>(p1);
        if (m && l->agent && m->agent == l->agent)
            RefreshProfession(*l);
        return 0;
    }
    case UI_MSG_AGENT_PROFESSIONS: {
        const auto* m = static_cast<const UiMsgAgentProfessions*>(p1);
        if (m && l->agent && m->agent == l->agent)
            RefreshProfession(*l);
        return 0;
    }
    case UI_MSG_CHAR_AGENT_NAME:
        if (l->agent && NamedAgent(p1) == l->agent)
            RefreshName(*l);
        return 0;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (m.result)
                *m.result = Measure(frame, m.w, m.h);
        }
        return 1;
    default:
        return UiCtlProc<Label>(hdr, p1, p2);
    }
}
