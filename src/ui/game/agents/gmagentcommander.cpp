/*
 * Runs a window that shows one agent and lets the player command it while it is an active hero.
 * GmAgentCommanderProc takes the window's messages: creation builds the child frames, and a
 * set-agent message stores the agent, hands it to the children and broadcasts the opening. The
 * buttons keep no copy of the hero's mode or target; they read both through Svc() when they draw
 * or act, and notices just trigger a refresh. Layout measures children and passes the heights to
 * GmAgentCommanderPlace, which is pure arithmetic. Image lists are shared under a user count.
 */
#include "ui/game/agents/gmagentcommander.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/item/itname.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/hud/gmeffect.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/agents/gmprofessiontext.h"
#include "ui/game/skills/gmskillbar.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace gmagentcommander {

constexpr uint32_t FILE_MODES = 157624;   // 128 x 64: six 32 x 32 mode images
constexpr uint32_t FILE_COMMAND = 157625; // 128 x 32: four 32 x 32 command images
constexpr uint32_t FILE_HOVER = 157626;   // 32 x 32
constexpr uint32_t BUTTON_STYLES = 0x100;
constexpr uint32_t DOLL_STYLES = AGENT_DOLL_STYLE_FRAME_ART;
constexpr uint32_t EFFECT_STYLES = EFFECT_STYLE_SMALL | 0x100;
constexpr uint32_t UPKEEP_STYLES = EFFECT_STYLE_SMALL | EFFECT_STYLE_UPKEEP | 0x100;
constexpr uint32_t SKILLS_STYLES_GAME =
    GM_SKILL_BAR_STYLE_ONE_ROW | GM_SKILL_BAR_STYLE_USABLE | 0x100; // 0x14100
// Used by Build when the window is made outside the game map; it adds the deck builder button to
// the in-game style.
constexpr uint32_t SKILLS_STYLES_OTHER = SKILLS_STYLES_GAME | GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON;
constexpr uint32_t BAR_STYLES = AGENT_STATUS_STYLE_BARS_ONLY | 0x100;
constexpr uint32_t DOLL_ZOOM = 14;
constexpr uint32_t NOTIFY_CREATED = 7, NOTIFY_CLOSED = 6;
constexpr uint32_t MOUSE_CLICKABLE = 17;
constexpr uint32_t MASK_IMAGE = 0x20;
constexpr unsigned LAYER_IMAGE = 4, LAYER_HOVER = 5;
constexpr uint32_t TEXT_TITLE_HERO = 50497, TEXT_TITLE_OTHER = 44155;
// Indexed by mode, so the order must follow the mode numbers and the mode buttons' child codes.
constexpr uint32_t TEXT_MODE_TIPS[CHAR_AI_MODES] = {44156, 44157, 44158};
constexpr uint32_t TEXT_CMD_PENDING = 57912, TEXT_CMD_OUTSIDE = 56288, TEXT_CMD_RELEASE = 56286,
                   TEXT_CMD_ATTACK = 56285, TEXT_CMD_NONE = 56287;
constexpr uint32_t TEXT_NO_NAME = 704, TEXT_NONE = 100298;
constexpr uint8_t ALLEGIANCE_HOSTILE_A = 2, ALLEGIANCE_HOSTILE_B = 3;
constexpr float CMD_SIZE = 32, ROW_GAP = 2, EDGE_GAP = 3, BAR_GAP_DOLL = 4, BAR_GAP_MODES = 2,
                MODE_INSET = 4, UPKEEP_DROP = 9, EFFECTS_DROP = 3, UPKEEP_ICON_MAX = 26;

// ---- Services ----

bool DefInGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
uint32_t DefCurrentTarget() {
    // A manual target wins over the automatic one; 0 comes back when neither is set.
    const uint32_t manual = AvSelectGetManualTarget();
    return manual ? manual : AvSelectGetAutoTarget();
}
bool DefHostileCharacter(uint32_t agent) {
    // The order matters: the id is validated before its view type is read, and allegiance is read
    // just for character views. Agent 0, a stale id or another kind of view counts as not hostile.
    if (!agent || !AvValidate(agent) || AvGetViewType(agent) != IAgentView::AV_VIEW_TYPE_CHAR)
        return false;
    const uint8_t allegiance = AvGetAllegiance(agent);
    return allegiance == ALLEGIANCE_HOSTILE_A || allegiance == ALLEGIANCE_HOSTILE_B;
}
const char16_t* DefCharacterName(uint32_t agent) {
    // Null here is what makes NameOrNone fall back to the placeholder, for instance while a target
    // has no character view yet.
    if (!agent || !AvValidate(agent) || AvGetViewType(agent) != IAgentView::AV_VIEW_TYPE_CHAR)
        return nullptr;
    return CharCliAgentGetName(agent);
}
const char16_t* DefItemName(uint32_t item) {
    return ItemCliGetName(item, 0, 0);
}
const char16_t* DefProfessionText(uint32_t agent) {
    return agent ? GmFormatAgentProfessionText(agent, true) : nullptr;
}
void DefSetAiMode(uint32_t agent, uint32_t mode) {
    // A mode outside 0..2 is dropped without a message to the character service.
    if (mode < CHAR_AI_MODES)
        CharCliHeroSetAiMode(agent, mode);
}
void DefBroadcast(uint32_t msg, void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}

constexpr GmCommanderProcs s_defaults = {
    .inGameMap = DefInGameMap,
    .controlledAgent = CharCliAgentGetControlled,
    .currentTarget = DefCurrentTarget,
    .hostileCharacter = DefHostileCharacter,
    .characterName = DefCharacterName,
    .heroByAgent = CharCliHeroFindByAgent,
    .petGet = CharCliPetGet,
    .pendingCommand = CharCliAgentGetCarriedBundle,
    .itemName = DefItemName,
    .professionText = DefProfessionText,
    .setAiMode = DefSetAiMode,
    .setTarget = CharCliHeroSetTarget,
    .cancelCommand = CharCliHeroCancelCommand,
    .controlledCancelCommand = CharCliControlledDropBundle,
    .broadcast = DefBroadcast,
    .skillBarProc = SkillBarProc,
};
// Constant-initialised, so the defaults are in place before any dynamic initialiser could call
// Svc().
constinit CUpcall<GmCommanderProcs> s_procs(&s_defaults);

const GmCommanderProcs& Svc() {
    return s_procs.Get();
}

// ---- Images ----

HANDLE s_modeImages = nullptr, s_commandImages = nullptr, s_hoverImage = nullptr;
// Number of outstanding acquires. The three lists are made when it goes from 0 to 1 and closed
// when it returns to 0.
unsigned s_imageUsers = 0;

// Frame messages carry agent ids and modes inside the pointer parameter itself. This takes the low
// 32 bits and never dereferences the pointer; AsParam is the reverse.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
void* AsParam(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t(value));
}
// A null payload gives 0, the value for no agent. Callers test their own agent for non-zero first,
// so 0 never matches a window that shows nobody.
uint32_t NamedAgent(const void* payload) {
    return payload ? uint32_t(static_cast<const UiMsgAgentName*>(payload)->agent) : 0;
}
// The agent whose bundle was taken or let go.
uint32_t BundleAgent(uint32_t msg, const void* payload) {
    if (!payload)
        return 0;
    return uint32_t(msg == UI_MSG_CHAR_BUNDLE_EQUIPPED
                        ? static_cast<const UiMsgBundleEquipped*>(payload)->agent
                        : static_cast<const UiMsgBundleDropped*>(payload)->agent);
}
// The agent of a hero entry payload: its second word.
uint32_t HeroEntryAgent(const void* payload) {
    return payload ? static_cast<const CharCliActiveHero*>(payload)->agent : 0;
}

// ---- AI mode button ----

struct ModeButton final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    // The highlight is part of the drawn content, so entering or leaving the button has to ask for
    // a redraw.
    void OnMouseOver(bool) override { FrameInvalidateContent(FrameId()); }

    // 0 until the window sends its agent; the button then ignores clicks and draws as unselected.
    uint32_t agent = 0;
    // Set once from the creation parameter and kept within 0..2, because it indexes the tip texts
    // and the image list.
    uint32_t mode = 0;
};

// Null both for agent 0 and for an agent that is not an active hero, so callers use the result as
// the test for whether the agent can be commanded. The service is never asked about agent 0.
const CharCliActiveHero* ActiveHero(uint32_t agent) {
    return agent ? Svc().heroByAgent(agent) : nullptr;
}

void ModeButton::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    // Build passes the mode as the creation parameter, which arrives as the first word of the
    // record.
    mode = record ? Word(record[0]) : 0;
    if (mode >= CHAR_AI_MODES) {
        // Logged before the reset so that the message shows the rejected value. Without the reset
        // the tip lookup below would read past the end of its table.
        LogMsg(LOG_ERROR, "Hero commander: mode button %u made as mode 0", unsigned(mode));
        mode = 0;
    }
    FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
    GmCommanderSetTip(frame, TextEncodeId(TEXT_MODE_TIPS[mode]));
    FrameRegisterMsg(frame, UI_MSG_CHAR_HERO_AI_MODE);
}

void ModeButton::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_CHAR_HERO_AI_MODE);
}

// Messages go to UiCtlProc while no ModeButton object is found for the frame. After that, cases
// that break still reach UiCtlProc, while those that return are finished here.
int ModeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ModeButton* b = GmCtlFind<ModeButton>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!b)
        return UiCtlProc<ModeButton>(hdr, p1, p2);
    switch (hdr->msgId) {
    case AGENT_COMMANDER_MSG_SET_AGENT:
        b->agent = Word(p1);
        FrameInvalidateContent(frame);
        return 0;
    case UI_MSG_CHAR_HERO_AI_MODE:
        // The notice reaches the buttons of each open commander, so those showing another agent
        // ignore it. Nothing is stored: the redraw reads the new mode from the hero entry.
        if (b->agent && HeroEntryAgent(p1) == b->agent)
            FrameInvalidateContent(frame);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // The hero is looked up again at the click, since it may have left the party after the
        // button was last drawn.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && ActiveHero(b->agent))
            Svc().setAiMode(b->agent, b->mode);
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base draws first and its result is what the caller gets back; the button's image is
        // then set on top of that.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        if (p.layerMask & MASK_IMAGE) {
            const CharCliActiveHero* hero = ActiveHero(b->agent);
            const bool selected = hero && hero->aiMode == b->mode;
            // Images come in pairs per mode, plain then selected: mode 1 uses images 2 and 3, so a
            // selected mode 2 uses image 5, the last of the six.
            GmCommanderDrawButton(frame, p, s_modeImages, 2 * b->mode + (selected ? 1 : 0));
        }
        return result;
    }
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = Coord2f{CMD_SIZE, CMD_SIZE};
        return 1;
    }
    default:
        break;
    }
    return UiCtlProc<ModeButton>(hdr, p1, p2);
}

// ---- Command button ----

GmCommanderCmdState CmdState(uint32_t agent) {
    // Zeroed first, so an agent that is not an active hero has no pending item and no commanded
    // target, whatever the services would say about it.
    GmCommanderCmdState s = {};
    const GmCommanderProcs& svc = Svc();
    s.inGameMap = svc.inGameMap();
    const CharCliActiveHero* hero = ActiveHero(agent);
    s.activeHero = hero != nullptr;
    if (hero) {
        s.pending = svc.pendingCommand(agent);
        s.commanded = hero->target;
    }
    s.currentTarget = svc.currentTarget();
    // The hostility service is skipped when there is no target. An ally as the current target
    // leaves this false.
    s.currentHostile = s.currentTarget && svc.hostileCharacter(s.currentTarget);
    return s;
}

// Never passes on a null name: both agent 0 and an unnamed agent give the placeholder text, so the
// result can be appended directly.
const char16_t* NameOrNone(uint32_t agent) {
    const char16_t* name = agent ? Svc().characterName(agent) : nullptr;
    return name ? name : TextEncodeId(TEXT_NO_NAME);
}

// Brings the enabled state, the tip and the image into line with one snapshot of the hero's state.
// It must run after any change to that state or to the names shown in the tip.
void RefreshCommand(uint32_t frame, uint32_t agent) {
    const GmCommanderCmdState s = CmdState(agent);
    FrameEnable(frame, GmCommanderCmdEnabled(s));
    const uint32_t text = GmCommanderCmdTipText(s);
    // The names are held in local buffers that last until the tip is encoded and handed to the
    // tooltip.
    CArray<char16_t> hero(32), other(32);
    TextBufferAppendCoded(&hero, NameOrNone(agent));
    // Stays null for the texts that mention just the hero, which selects the one-name encoding
    // below.
    const char16_t* second = nullptr;
    if (text == TEXT_CMD_PENDING) {
        const char16_t* item = Svc().itemName(s.pending);
        second = item ? item : TextEncodeId(TEXT_NONE);
    } else if (text == TEXT_CMD_RELEASE) {
        second = NameOrNone(s.commanded);
    } else if (text == TEXT_CMD_ATTACK) {
        second = NameOrNone(s.currentTarget);
    }
    if (second)
        TextBufferAppendCoded(&other, second);
    const char16_t* tip = second ? TextEncode(text, TEXT_PARAM_CODED1, hero.Ptr(),
                                              TEXT_PARAM_CODED1 + 1, other.Ptr(), 0)
                                 : TextEncode(text, TEXT_PARAM_CODED1, hero.Ptr(), 0);
    GmCommanderSetTip(frame, tip);
    FrameInvalidateContent(frame);
}

// Carries out a click in the same priority as the tip: a pending item is cancelled first, then an
// existing target is released, and failing both the hero is sent against the current target.
void Command(uint32_t agent) {
    const GmCommanderCmdState s = CmdState(agent);
    // The state is read afresh for the click, so a target that vanished or stopped being hostile
    // since the last refresh is not attacked.
    if (!GmCommanderCmdEnabled(s))
        return;
    const GmCommanderProcs& svc = Svc();
    if (s.pending) {
        // When the agent shown is the one the player controls, its item is let go through a
        // separate service call that takes no agent.
        if (agent == svc.controlledAgent())
            svc.controlledCancelCommand();
        else
            svc.cancelCommand(agent);
        return;
    }
    // Target 0 calls the hero back. In the other case the enabled test has already proved that the
    // current target is set and hostile, because nothing is pending or commanded.
    svc.setTarget(agent, s.commanded ? 0 : s.currentTarget);
}

// Works without a control object: the frame's own parameter word holds the agent id, 0 meaning
// none, and the rest is looked up when needed.
int CommandButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // One table serves both creation and destruction, so a message added here is registered and
    // unregistered together.
    static constexpr uint32_t s_messages[] = {
        UI_MSG_AGENT_CHAR_CREATED, UI_MSG_AGENT_TARGET_CHANGED, UI_MSG_CHAR_PENDING_COMMAND,
        UI_MSG_CHAR_PENDING_COMMAND_END, UI_MSG_CHAR_HERO_TARGET};
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = 0;
        FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
        for (uint32_t msg : s_messages)
            FrameRegisterMsg(frame, msg);
        // With agent 0 there is no active hero, so the button starts disabled until the window
        // sends an agent.
        RefreshCommand(frame, 0);
        break;
    case FRAME_MSG_DESTROY:
        for (uint32_t msg : s_messages)
            FrameUnregisterMsg(frame, msg);
        break;
    case AGENT_COMMANDER_MSG_SET_AGENT:
        *hdr->param = Word(p1);
        RefreshCommand(frame, Word(p1));
        return 0;
    case UI_MSG_AGENT_CHAR_CREATED: {
        // The created agent is posted as the payload itself.
        const CharCliActiveHero* hero = ActiveHero(uint32_t(*hdr->param));
        // The tip may have been built while the commanded target had no character view and so
        // showed the placeholder. Now that the view exists the real name can be fetched.
        if (hero && hero->target && Word(p1) == hero->target)
            RefreshCommand(frame, uint32_t(*hdr->param));
        return 0;
    }
    case UI_MSG_AGENT_TARGET_CHANGED:
        // The payload is not read; the refresh asks for the current target itself. This applies to
        // any agent, since the player's target is shared by all commanders.
        RefreshCommand(frame, uint32_t(*hdr->param));
        return 0;
    case UI_MSG_CHAR_PENDING_COMMAND:
    case UI_MSG_CHAR_PENDING_COMMAND_END:
        if (*hdr->param && BundleAgent(hdr->msgId, p1) == *hdr->param)
            RefreshCommand(frame, uint32_t(*hdr->param));
        return 0;
    case UI_MSG_CHAR_HERO_TARGET:
        if (*hdr->param && HeroEntryAgent(p1) == *hdr->param)
            RefreshCommand(frame, uint32_t(*hdr->param));
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContent(frame);
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && *hdr->param) {
            Command(uint32_t(*hdr->param));
            // Refreshed at once, so the button reflects what the services report after the click
            // without relying on a notice.
            RefreshCommand(frame, uint32_t(*hdr->param));
        }
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        // The image is chosen from a new snapshot, not from the one RefreshCommand used, so
        // drawing depends on no stored state.
        if (p.layerMask & MASK_IMAGE)
            GmCommanderDrawButton(frame, p, s_commandImages,
                                  GmCommanderCmdImage(CmdState(uint32_t(*hdr->param))));
        return result;
    }
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = Coord2f{CMD_SIZE, CMD_SIZE};
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- Window ----

struct Window final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnClose(int*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // The agent shown, or 0 for none. Notices are compared with it, and the zero tests in front of
    // those comparisons keep an empty window from reacting to an id of 0.
    uint32_t agent = 0;
};

// Rebuilds the title from scratch, so it may be called for any change of name, level, profession
// or roster place. With agent 0 the existing title stays.
void Retitle(uint32_t frame, uint32_t agent) {
    if (!agent)
        return;
    const GmCommanderProcs& svc = Svc();
    CArray<char16_t> profession(32), name(32);
    const char16_t* prof = svc.professionText(agent);
    TextBufferAppendCoded(&profession, prof ? prof : TextEncodeId(TEXT_NONE));
    TextBufferAppendCoded(&name, NameOrNone(agent));
    const CharCliActiveHero* hero = ActiveHero(agent);
    // The commander slot gives the roster number for the title. Without a slot, or for an agent
    // that is no active hero, the title without a number is used.
    const GmHeroCommander* record = hero ? GmHeroCommanderFindByHero(hero->hero) : nullptr;
    if (hero && !record)
        LogMsg(LOG_ERROR, "Hero commander: hero %u has no commander slot", unsigned(hero->hero));
    // The roster index counts from 0 and the title from 1, so index 0 is shown as 1.
    const char16_t* title =
        record ? TextEncode(TEXT_TITLE_HERO, TEXT_PARAM_NUM1, uint32_t(record->rosterIndex + 1),
                            TEXT_PARAM_CODED1, profession.Ptr(), TEXT_PARAM_CODED1 + 1, name.Ptr(), 0)
               : TextEncode(TEXT_TITLE_OTHER, TEXT_PARAM_CODED1, profession.Ptr(),
                            TEXT_PARAM_CODED1 + 1, name.Ptr(), 0);
    FrameSetTitle(frame, title);
}

// Creates the children under fixed codes, by which SetAgent and Layout find them later. None has
// an agent yet.
void Build(uint32_t frame) {
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        FrameCreate(frame, BUTTON_STYLES, AGENT_COMMANDER_CHILD_MODE0 + mode, ModeButtonProc,
                    AsParam(mode), nullptr);
    if (const uint32_t doll =
            FrameCreate(frame, DOLL_STYLES, AGENT_COMMANDER_CHILD_DOLL, GmAgentDollProc, nullptr,
                        nullptr)) {
        GmDollControlParam control = {0, 0, DOLL_ZOOM};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_CONTROL, &control, nullptr);
    }
    FrameCreate(frame, EFFECT_STYLES, AGENT_COMMANDER_CHILD_EFFECTS, GmEffectProc, nullptr,
                nullptr);
    // A null procedure leaves the skill bar out. The later lookups by code then find no child, and
    // its measured height counts as 0.
    if (const FrameProc skills = Svc().skillBarProc)
        FrameCreate(frame, Svc().inGameMap() ? SKILLS_STYLES_GAME : SKILLS_STYLES_OTHER,
                    AGENT_COMMANDER_CHILD_SKILLS, skills, nullptr, nullptr);
    FrameCreate(frame, BAR_STYLES | AGENT_STATUS_STYLE_SHOW_ENERGY, AGENT_COMMANDER_CHILD_ENERGY,
                GmAgentStatusProc, nullptr, nullptr);
    FrameCreate(frame, BAR_STYLES | AGENT_STATUS_STYLE_SHOW_HEALTH, AGENT_COMMANDER_CHILD_HEALTH,
                GmAgentStatusProc, nullptr, nullptr);
    FrameCreate(frame, BUTTON_STYLES, AGENT_COMMANDER_CHILD_COMMAND, CommandButtonProc, nullptr,
                nullptr);
    FrameCreate(frame, UPKEEP_STYLES, AGENT_COMMANDER_CHILD_UPKEEP, GmEffectProc, nullptr,
                nullptr);
}

// Order matters: the agent is stored before the children and listeners hear of it, so a listener
// that answers the broadcast with an open query already gets a match.
void SetAgent(uint32_t frame, Window* w, uint32_t agent) {
    // Repeating the same agent does nothing, so no second opened notice goes out. A new window
    // starts at 0, so sending it 0 has no effect either.
    if (agent == w->agent)
        return;
    w->agent = agent;
    Retitle(frame, agent);
    static constexpr uint32_t s_children[] = {
        AGENT_COMMANDER_CHILD_EFFECTS, AGENT_COMMANDER_CHILD_ENERGY,
        AGENT_COMMANDER_CHILD_HEALTH,  AGENT_COMMANDER_CHILD_UPKEEP,
        AGENT_COMMANDER_CHILD_COMMAND, AGENT_COMMANDER_CHILD_MODE0,
        AGENT_COMMANDER_CHILD_MODE0 + 1, AGENT_COMMANDER_CHILD_MODE0 + 2};
    for (uint32_t code : s_children)
        if (const uint32_t child = FrameGetChild(frame, code))
            FrameSendMsg(child, AGENT_COMMANDER_MSG_SET_AGENT, AsParam(agent), nullptr);
    // The skill bar and the doll have set-agent messages of their own, which is why they are not
    // in the table above.
    if (const uint32_t skills = FrameGetChild(frame, AGENT_COMMANDER_CHILD_SKILLS))
        FrameSendMsg(skills, GM_SKILL_BAR_MSG_SET_AGENT, AsParam(agent), nullptr);
    if (const uint32_t doll = FrameGetChild(frame, AGENT_COMMANDER_CHILD_DOLL)) {
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, AsParam(agent), nullptr);
        GmDollFramingParam framing = {3, 1};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, &framing, nullptr);
    }
    // Lives on the stack, so a listener may read it during the broadcast but must not keep the
    // pointer.
    UiMsgAgentCommanderShown opened = {.agent = agent};
    Svc().broadcast(UI_MSG_AGENT_COMMANDER_OPENED, &opened);
}

// Asks a child how tall it would be at the given width. A missing child counts as 0, so the layout
// closes up where it would have been.
float MeasuredHeight(uint32_t frame, uint32_t code, float width) {
    const uint32_t child = FrameGetChild(frame, code);
    return child ? FrameMeasure(child, Coord2f{width, 0}).y : 0;
}

// Works in dependency order: the skill bar's height sets the icon sizes, the icon sizes decide the
// panels' heights, and those three heights fix the placement.
void Layout(uint32_t frame, Coord2f size) {
    // The bar gets the width left beside the command button: 300 wide leaves 300 - 32 - 2 = 266.
    // The floor of 0 covers a window narrower than the button and its gap.
    const float skillsH =
        MeasuredHeight(frame, AGENT_COMMANDER_CHILD_SKILLS, std::fmax(0.0f, size.x - CMD_SIZE - ROW_GAP));
    // The panels' icon sizes follow the skill bar before they are measured.
    float upkeepIcon = std::fmin(skillsH, UPKEEP_ICON_MAX), effectIcon = skillsH;
    if (const uint32_t upkeep = FrameGetChild(frame, AGENT_COMMANDER_CHILD_UPKEEP))
        FrameSendMsg(upkeep, GM_EFFECT_MSG_SET_ICON_SIZE, &upkeepIcon, nullptr);
    if (const uint32_t effects = FrameGetChild(frame, AGENT_COMMANDER_CHILD_EFFECTS))
        FrameSendMsg(effects, GM_EFFECT_MSG_SET_ICON_SIZE, &effectIcon, nullptr);
    const GmAgentCommanderLayout l = GmAgentCommanderPlace(
        size.x, size.y, skillsH, MeasuredHeight(frame, AGENT_COMMANDER_CHILD_UPKEEP, size.x),
        MeasuredHeight(frame, AGENT_COMMANDER_CHILD_EFFECTS, size.x));
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_COMMAND, l.command);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_SKILLS, l.skills);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_DOLL, l.doll);
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_MODE0 + mode, l.modes[mode]);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_HEALTH, l.health);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_ENERGY, l.energy);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_UPKEEP, l.upkeep);
    GmCommanderPlaceChild(frame, AGENT_COMMANDER_CHILD_EFFECTS, l.effects);
}

constexpr uint32_t s_windowMessages[] = {UI_MSG_AGENT_LEVEL, UI_MSG_AGENT_PROFESSIONS,
                                         UI_MSG_CHAR_AGENT_NAME, UI_MSG_AGENT_COMMANDER_QUERY,
                                         UI_MSG_HERO_COMMANDER_RETITLE};

void Window::OnCreate(void* const*) {
    const uint32_t frame = FrameId();
    // The children exist before the parent hears of the creation, so a parent that answers by
    // sending an agent reaches them all.
    Build(frame);
    for (uint32_t msg : s_windowMessages)
        FrameRegisterMsg(frame, msg);
    FrameNotifyParent(frame, NOTIFY_CREATED, nullptr, nullptr);
}

void Window::OnDestroy() {
    for (uint32_t msg : s_windowMessages)
        FrameUnregisterMsg(FrameId(), msg);
}

void Window::OnClose(int*) {
    // A listener may destroy the window, and this object with it.
    const uint32_t frame = FrameId();
    // The agent is copied into a local notice, and no member is read once the broadcast has
    // started.
    UiMsgAgentCommanderShown closed = {.agent = agent};
    Svc().broadcast(UI_MSG_AGENT_COMMANDER_CLOSED, &closed);
    // The parent is told only if the frame survived the broadcast.
    if (FrameIsValid(frame))
        FrameNotifyParent(frame, NOTIFY_CLOSED, nullptr, nullptr);
}

void Window::OnLayout(const FrameMsgRectChanged* m) {
    Layout(FrameId(), m->clientSize);
}

} // namespace gmagentcommander

void GmCommanderInstall(const GmCommanderProcs* procs) {
    gmagentcommander::s_procs.Install(procs);
}
const GmCommanderProcs& GmCommanderSvc() {
    return gmagentcommander::Svc();
}

HANDLE GmCommanderModeImages() {
    return gmagentcommander::s_modeImages;
}
void GmCommanderImagesAcquire() {
    namespace ac = gmagentcommander;
    // Later users just raise the count and share the lists the first one made.
    if (ac::s_imageUsers++)
        return;
    // Cells of 32 x 32 on a 128 x 64 sheet make 4 x 2 = 8 places, of which 6 are counted as
    // images.
    ac::s_modeImages =
        UiCtlArtImageList(0, 7, 0, Coord2u{32, 32}, Coord2u{128, 64}, ac::FILE_MODES, 6);
    ac::s_commandImages =
        UiCtlArtImageList(0, 7, 0, Coord2u{32, 32}, Coord2u{128, 32}, ac::FILE_COMMAND, 4);
    ac::s_hoverImage =
        UiCtlArtImageList(0, 7, 0, Coord2u{32, 32}, Coord2u{32, 32}, ac::FILE_HOVER, 1);
}
void GmCommanderImagesRelease() {
    namespace ac = gmagentcommander;
    // A release with no users returns before the decrement, which would otherwise wrap the
    // unsigned count. With 2 users the count drops to 1 and the lists stay; the next release
    // closes them.
    if (!ac::s_imageUsers || --ac::s_imageUsers)
        return;
    ac::s_modeImages = HandleCloseSafe(ac::s_modeImages);
    ac::s_commandImages = HandleCloseSafe(ac::s_commandImages);
    ac::s_hoverImage = HandleCloseSafe(ac::s_hoverImage);
}

void GmCommanderDrawButton(uint32_t frame, const FrameUpdateContentParams& p, HANDLE images,
                           uint32_t image) {
    namespace ac = gmagentcommander;
    // The image is never enlarged: a 53 x 53 button shows it at 32 x 32, while a 20 x 40 client
    // shrinks it to 20 x 20.
    const float side = std::min({ac::CMD_SIZE, p.size.x, p.size.y});
    const Rect2f rect = GmCommanderCentred(p.clientRect, side);
    // A missing image list skips the picture alone; the highlight can still be drawn.
    if (images)
        FrameSetLayerImage(frame, rect, images, image, ac::LAYER_IMAGE, nullptr);
    if (ac::s_hoverImage && FrameIsMouseOver(frame))
        FrameSetLayerImage(frame, rect, ac::s_hoverImage, 0, ac::LAYER_HOVER, nullptr);
}

void GmCommanderSetTip(uint32_t frame, const char16_t* coded) {
    if (!coded) {
        FrameClearTooltip(frame);
        return;
    }
    // The tooltip data is copied by size in bytes, so the terminating zero is counted in: 5 code
    // units give (5 + 1) x 2 = 12 bytes.
    uint32_t chars = 0;
    while (coded[chars])
        ++chars;
    FrameSetTooltip(frame, 0, UiTipTextProc, coded, (chars + 1) * uint32_t(sizeof(char16_t)));
}

void GmCommanderPlaceChild(uint32_t frame, uint32_t code, const Rect2f& r) {
    // Turns two corners into a position and a size. Corners that cross, such as 60 to 50, give a
    // width of 0 instead of -10.
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameSetRect(child, Coord2f{r.x0, r.y0},
                     Coord2f{std::fmax(0.0f, r.x1 - r.x0), std::fmax(0.0f, r.y1 - r.y0)});
}

Rect2f GmCommanderCentred(const Rect2f& r, float side) {
    // Half of the spare room goes on either side: 0..40 with side 32 gives 4..36. A side larger
    // than the rect overhangs equally, 0..20 giving -6..26.
    const float x = (r.x0 + r.x1 - side) / 2, y = (r.y0 + r.y1 - side) / 2;
    return Rect2f{x, y, x + side, y + side};
}

// Being in the game map with an active hero is required in each case. A pending item or a
// commanded target can be cancelled whatever the current target is; hostility matters just for a
// new attack.
bool GmCommanderCmdEnabled(const GmCommanderCmdState& s) {
    return s.inGameMap && s.activeHero &&
           (s.pending || s.commanded || (s.currentTarget && s.currentHostile));
}

uint32_t GmCommanderCmdImage(const GmCommanderCmdState& s) {
    // Tested first, so a pending item outside the game map still shows the disabled image. The
    // idle image therefore means that a hostile target is ready to be attacked.
    if (!GmCommanderCmdEnabled(s))
        return AGENT_COMMANDER_CMD_DISABLED;
    if (s.pending)
        return AGENT_COMMANDER_CMD_PENDING;
    return s.commanded ? AGENT_COMMANDER_CMD_TARGET : AGENT_COMMANDER_CMD_IDLE;
}

uint32_t GmCommanderCmdTipText(const GmCommanderCmdState& s) {
    namespace ac = gmagentcommander;
    // Pending comes before the map test, so outside the game map the tip still names the item
    // although the button is disabled.
    if (s.pending)
        return ac::TEXT_CMD_PENDING;
    if (!s.inGameMap)
        return ac::TEXT_CMD_OUTSIDE;
    if (s.commanded)
        return ac::TEXT_CMD_RELEASE;
    if (s.currentTarget && s.currentHostile)
        return ac::TEXT_CMD_ATTACK;
    return ac::TEXT_CMD_NONE;
}

// Places the children with y growing upwards from the window's lower edge, and negative y lying
// beneath it. The numbers below follow a client of 300 x 100 with skills 40 high.
GmAgentCommanderLayout GmAgentCommanderPlace(float w, float h, float skillsH, float upkeepH,
                                             float effectsH) {
    namespace ac = gmagentcommander;
    GmAgentCommanderLayout l = {};
    // The bottom row is at least as high as the command button; here it is 40, so the upper part
    // starts at 43.
    const float row = std::fmax(ac::CMD_SIZE, skillsH);
    l.command = Rect2f{0, 0, ac::CMD_SIZE, ac::CMD_SIZE};
    l.skills = Rect2f{ac::CMD_SIZE + ac::ROW_GAP, 0, std::fmax(ac::CMD_SIZE + ac::ROW_GAP, w),
                      skillsH};
    // Above the row: the doll, the bars, then the mode buttons at the right edge.
    const float bottom = row + ac::EDGE_GAP, top = std::fmax(bottom, h);
    // Height left above the row, 100 - 43 = 57. It cannot be negative, because a window too low
    // for the row has its top raised to the bottom.
    const float rest = top - bottom;
    // A square as wide as the remaining height, here x 3..60.
    l.doll = Rect2f{ac::EDGE_GAP, bottom, ac::EDGE_GAP + rest, top};
    const float side = std::fmax(0.0f, rest - ac::MODE_INSET);
    // Three buttons of side 53 need 159, so they start at 300 - 159 = 141. In a window 150 wide
    // that would be -9, so they start at 62 beside the doll and run past the right edge.
    const float modesX = std::fmax(l.doll.x1 + ac::ROW_GAP, w - CHAR_AI_MODES * side);
    const float modesY = bottom + (rest - side) / 2;
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode) {
        const float x = modesX + float(mode) * side;
        l.modes[mode] = Rect2f{x, modesY, x + side, modesY + side};
    }
    const float barsX0 = l.doll.x1 + ac::BAR_GAP_DOLL;
    // Bars fill the gap between doll and modes, here 64..139. When the modes are pushed against
    // the doll the clamp gives a width of 0 instead of a reversed rect.
    const float barsX1 = std::fmax(barsX0, modesX - ac::BAR_GAP_MODES);
    // The bars share the height equally: energy gets 43..71.5 and health 71.5..100.
    const float middle = bottom + rest / 2;
    l.health = Rect2f{barsX0, middle, barsX1, top};
    l.energy = Rect2f{barsX0, bottom, barsX1, middle};
    // Below the window.
    l.upkeep = Rect2f{0, -ac::UPKEEP_DROP - upkeepH, w, -ac::UPKEEP_DROP};
    // Hangs beneath the upkeep panel: with upkeep 26 high at -35..-9, effects 40 high take
    // -78..-38. A taller upkeep panel pushes them further down.
    l.effects = Rect2f{0, l.upkeep.y0 - ac::EFFECTS_DROP - effectsH, w,
                       l.upkeep.y0 - ac::EFFECTS_DROP};
    return l;
}

int GmAgentCommanderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    namespace ac = gmagentcommander;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    // Class start and end are handled ahead of the object lookup, as they concern the shared
    // images and not one window.
    case FRAME_MSG_CLASS_INIT:
        GmCommanderImagesAcquire();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        GmCommanderImagesRelease();
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    ac::Window* w = GmCtlFind<ac::Window>(hdr);
    if (!w)
        return UiCtlProc<ac::Window>(hdr, p1, p2);
    switch (hdr->msgId) {
    case AGENT_COMMANDER_MSG_SET_AGENT:
        ac::SetAgent(frame, w, ac::Word(p1));
        return 0;
    case UI_MSG_AGENT_LEVEL: {
        const auto* m = static_cast<const UiMsgAgentLevel*>(p1);
        // The title's profession text includes the level, so a level change needs a new title.
        if (m && w->agent && m->agent == w->agent)
            ac::Retitle(frame, w->agent);
        return 0;
    }
    case UI_MSG_AGENT_PROFESSIONS: {
        const auto* m = static_cast<const UiMsgAgentProfessions*>(p1);
        if (m && w->agent && m->agent == w->agent)
            ac::Retitle(frame, w->agent);
        return 0;
    }
    case UI_MSG_CHAR_AGENT_NAME:
        if (w->agent && ac::NamedAgent(p1) == w->agent)
            ac::Retitle(frame, w->agent);
        return 0;
    case UI_MSG_HERO_COMMANDER_RETITLE: {
        const auto* m = static_cast<const UiMsgHeroCommanderRetitle*>(p1);
        if (m && w->agent && uint32_t(m->agent) == w->agent)
            ac::Retitle(frame, w->agent);
        return 0;
    }
    case UI_MSG_AGENT_COMMANDER_QUERY: {
        const auto* m = static_cast<const GmCommanderQuery*>(p1);
        // A window showing another agent leaves the answer untouched, so the asker must set it
        // beforehand to the value that means not open.
        if (m && w->agent && m->agentId == w->agent && m->answer)
            *m->answer = 1;
        return 0;
    }
    default:
        break;
    }
    return UiCtlProc<ac::Window>(hdr, p1, p2);
}
