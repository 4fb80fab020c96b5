/*
 * Builds and runs a control panel for one pet. The window keeps the pet's id, the mode to return
 * to and the commanded target; its mode buttons hold only their own mode number and ask for the
 * rest through parent notifications. A press works out a target and a mode, tells the window, then
 * sends both through the commander service table. Notices about the pet reach the window
 * procedure, which updates those fields and redraws the buttons. The pet id must be set before the
 * children are built, since the build hands it to them.
 */
#include "ui/game/agents/gmpetcommander.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/hud/gmeffect.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>

namespace gmpetcommander {

constexpr uint32_t DOLL_STYLES = AGENT_DOLL_STYLE_FRAME_ART;
constexpr uint32_t DOLL_ZOOM = 14;
constexpr uint32_t EFFECT_STYLES = EFFECT_STYLE_SMALL | 0x100;
constexpr uint32_t UPKEEP_STYLES = EFFECT_STYLE_SMALL | EFFECT_STYLE_UPKEEP | 0x100;
constexpr uint32_t HEALTH_STYLES =
    AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_BARS_ONLY | 0x100;
constexpr uint32_t MOUSE_CLICKABLE = 17;
constexpr uint32_t MASK_IMAGE = 0x20;
constexpr uint32_t TEXT_TITLE = 63271, TEXT_NO_NAME = 704;
constexpr uint32_t TEXT_RELEASE = 56286, TEXT_ATTACK = 56285, TEXT_NONE = 56287;
// Entry 0 is a filler: the attack button's tip changes with the target, so RefreshAttackButton
// composes it and ModeButton::OnCreate reads this table for modes 1 and 2 only.
constexpr uint32_t TEXT_MODE_TIPS[CHAR_AI_MODES] = {0, 58775, 58776};
constexpr uint32_t PARAM_PET = TEXT_PARAM_CODED1, PARAM_TARGET = TEXT_PARAM_CODED1 + 1;
// Lies outside 0..2, so Command's range check refuses to send it.
constexpr int32_t MODE_UNKNOWN = -1;
constexpr float BUTTON_SIZE = 32, LEFT_GAP = 3, GAP = 2, MODE_SHRINK = 22, ICON = 26,
                UPKEEP_DROP = 9, EFFECTS_DROP = 3;

uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
void* AsParam(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t(value));
}
// Views a notice's payload as pointer-sized words. Callers check for null before they index.
const uintptr_t* Words(const void* payload) {
    return static_cast<const uintptr_t*>(payload);
}

// ---- Window ----

struct Window final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t pet = 0;
    // The mode the pet goes back to on release. It is left alone while a target is commanded, and
    // stays unknown when no pet record was found.
    int32_t mode = MODE_UNKNOWN;
    // Agent the pet was sent against; 0 means none.
    uint32_t commanded = 0;
};

void RedrawButtons(uint32_t frame) {
    for (uint32_t m = 0; m < CHAR_AI_MODES; ++m)
        if (const uint32_t button = FrameGetChild(frame, PET_COMMANDER_CHILD_MODE0 + m))
            FrameInvalidateContent(button);
}

const char16_t* PetName(uint32_t pet) {
    const CharCliPetData* record = pet ? GmCommanderSvc().petGet(pet) : nullptr;
    return record && record->name ? record->name : TextEncodeId(TEXT_NO_NAME);
}

// Composes the title from a number that some other listener supplies and the pet's name.
void Retitle(uint32_t frame, uint32_t pet) {
    uint32_t number = 0;
    GmCommanderQuery query = {pet, &number};
    // The answer is written through a pointer to a local, so it has to arrive during the
    // broadcast; with no answer the number stays 0.
    GmCommanderSvc().broadcast(UI_MSG_PET_COMMANDER_NUMBER, &query);
    CArray<char16_t> name(32);
    TextBufferAppendCoded(&name, PetName(pet));
    FrameSetTitle(frame, TextEncode(TEXT_TITLE, TEXT_PARAM_NUM1, number, PARAM_PET, name.Ptr(), 0));
}

int ModeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void RefreshAttackButton(uint32_t button);

// The attack button's enabled state and tooltip follow the commanded target too.
void CommandedChanged(uint32_t frame) {
    if (const uint32_t attack = FrameGetChild(frame, PET_COMMANDER_CHILD_MODE0))
        RefreshAttackButton(attack);
    // All three are redrawn because a commanded target moves the selected look to button 0 and its
    // loss moves it back to the pet's own mode.
    RedrawButtons(frame);
}

void Build(uint32_t frame, Window* w) {
    // The mode doubles as the offset of the child code, which lets the window recognise its
    // buttons by code < CHAR_AI_MODES.
    for (uint32_t m = 0; m < CHAR_AI_MODES; ++m)
        FrameCreate(frame, 0, PET_COMMANDER_CHILD_MODE0 + m, ModeButtonProc, AsParam(m), nullptr);
    if (const uint32_t doll = FrameCreate(frame, DOLL_STYLES, PET_COMMANDER_CHILD_DOLL,
                                          GmAgentDollProc, nullptr, nullptr)) {
        GmDollControlParam control = {0, 0, DOLL_ZOOM};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_CONTROL, &control, nullptr);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, AsParam(w->pet), nullptr);
        GmDollFramingParam framing = {3, 1};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, &framing, nullptr);
    }
    FrameCreate(frame, EFFECT_STYLES, PET_COMMANDER_CHILD_EFFECTS, GmEffectProc, nullptr, nullptr);
    FrameCreate(frame, HEALTH_STYLES, PET_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, nullptr,
                nullptr);
    FrameCreate(frame, UPKEEP_STYLES, PET_COMMANDER_CHILD_UPKEEP, GmEffectProc, nullptr, nullptr);
    // These three take the pet by message, and a child that could not be created is skipped.
    for (uint32_t code : {PET_COMMANDER_CHILD_EFFECTS, PET_COMMANDER_CHILD_HEALTH,
                          PET_COMMANDER_CHILD_UPKEEP})
        if (const uint32_t child = FrameGetChild(frame, code))
            FrameSendMsg(child, PET_COMMANDER_MSG_AGENT, AsParam(w->pet), nullptr);
}

void Layout(uint32_t frame, Coord2f size) {
    float icon = ICON;
    // The icon size goes out first because the panel heights measured below depend on it.
    for (uint32_t code : {PET_COMMANDER_CHILD_EFFECTS, PET_COMMANDER_CHILD_UPKEEP})
        if (const uint32_t panel = FrameGetChild(frame, code))
            FrameSendMsg(panel, GM_EFFECT_MSG_SET_ICON_SIZE, &icon, nullptr);
    GmPetCommanderLayout l = GmPetCommanderPlace(size.x, size.y);
    // The panels below the window take the height their icons need at the window's width.
    for (Rect2f* r : {&l.upkeep, &l.effects}) {
        // Upkeep has to come first in the loop, as the effects panel hangs from its lower edge. If
        // upkeep measures 26 high, it spans -35 to -9 and effects starts at -35 - 3 = -38. A
        // missing panel gets height 0.
        const uint32_t code = r == &l.upkeep ? PET_COMMANDER_CHILD_UPKEEP : PET_COMMANDER_CHILD_EFFECTS;
        const uint32_t panel = FrameGetChild(frame, code);
        const float top = r == &l.upkeep ? -UPKEEP_DROP : l.upkeep.y0 - EFFECTS_DROP;
        const float height = panel ? FrameMeasure(panel, Coord2f{size.x, 0}).y : 0;
        *r = Rect2f{0, top - height, size.x, top};
    }
    GmCommanderPlaceChild(frame, PET_COMMANDER_CHILD_DOLL, l.doll);
    for (uint32_t m = 0; m < CHAR_AI_MODES; ++m)
        GmCommanderPlaceChild(frame, PET_COMMANDER_CHILD_MODE0 + m, l.modes[m]);
    GmCommanderPlaceChild(frame, PET_COMMANDER_CHILD_HEALTH, l.health);
    GmCommanderPlaceChild(frame, PET_COMMANDER_CHILD_UPKEEP, l.upkeep);
    GmCommanderPlaceChild(frame, PET_COMMANDER_CHILD_EFFECTS, l.effects);
}

// A mode button's question; only the three buttons are answered.
void Answer(const Window& w, const FrameNotify& n) {
    // The code is the sender's child code. Without a place for the answer there is nothing to do,
    // and the asker keeps its fallback.
    if (n.code >= CHAR_AI_MODES || !n.param2)
        return;
    auto* out = static_cast<int32_t*>(n.param2);
    switch (n.notifyId) {
    case PET_COMMANDER_NOTIFY_PET:
        *out = int32_t(w.pet);
        break;
    // A nonzero param1 asks what to draw, zero asks what to restore. With own mode 1 and a
    // commanded target, drawing gets 0 while a release gets 1.
    case PET_COMMANDER_NOTIFY_MODE:
        *out = (n.param1 && w.commanded) ? int32_t(CHAR_AI_MODE_AGGRESSIVE) : w.mode;
        break;
    case PET_COMMANDER_NOTIFY_TARGET:
        *out = int32_t(w.commanded);
        break;
    default:
        break;
    }
}

// Shared by OnCreate and OnDestroy, so registration and removal stay matched.
constexpr uint32_t s_windowMessages[] = {UI_MSG_CHAR_PET_REMOVE, UI_MSG_CHAR_PET_AI_MODE,
                                         UI_MSG_CHAR_PET_TARGET, UI_MSG_CHAR_PET_RENAME,
                                         UI_MSG_PET_COMMANDER_QUERY};

// ---- Mode button ----

struct ModeButton final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnMouseOver(bool) override { FrameInvalidateContent(FrameId()); }

    uint32_t mode = 0;
};

// The window's answer to a question; fallback when the button has no window that answers.
int32_t Ask(uint32_t button, uint32_t notify, uint32_t p1, int32_t fallback) {
    // Preset to the fallback, which survives if nobody writes an answer.
    int32_t answer = fallback;
    FrameNotifyParent(button, notify, AsParam(p1), &answer);
    return answer;
}

// Turns a press into a target and a mode. For a pet in mode 1 with hostile 50 selected, the first
// press of button 0 sends target 50 and mode 0; a second press finds 50 already commanded and
// sends target 0 and mode 1. Buttons 1 and 2 leave the target at 0, so they release the pet as
// well.
void Command(uint32_t button, uint32_t mode) {
    const uint32_t pet = uint32_t(Ask(button, PET_COMMANDER_NOTIFY_PET, 0, 0));
    if (!pet)
        return;
    uint32_t target = 0;
    int32_t sendMode = int32_t(mode);
    if (mode == CHAR_AI_MODE_AGGRESSIVE) {
        target = GmCommanderSvc().currentTarget();
        // Only a hostile character is attacked; any other target counts as none.
        if (target && !GmCommanderSvc().hostileCharacter(target))
            target = 0;
        const uint32_t commanded = uint32_t(Ask(button, PET_COMMANDER_NOTIFY_TARGET, 0, 0));
        // No target, or the one it already attacks: the pet is released to its own mode.
        if (!target || target == commanded) {
            // Asked with 0 rather than 1, since the drawing answer would be mode 0 while a target
            // is commanded.
            sendMode = Ask(button, PET_COMMANDER_NOTIFY_MODE, 0, MODE_UNKNOWN);
            target = 0;
        }
    }
    // The window records the target at once, so the buttons change without waiting for a target
    // notice.
    FrameNotifyParent(button, PET_COMMANDER_NOTIFY_SET_TARGET, AsParam(target), nullptr);
    GmCommanderSvc().setTarget(pet, target);
    // A pet with no known mode still has its target cleared, but no mode is made up for it.
    if (sendMode >= 0 && uint32_t(sendMode) < CHAR_AI_MODES)
        GmCommanderSvc().setAiMode(pet, uint32_t(sendMode));
    else
        LogMsg(LOG_ERROR, "Pet commander: pet %u has no known mode to keep", unsigned(pet));
}

void RefreshAttackButton(uint32_t button) {
    const GmCommanderProcs& svc = GmCommanderSvc();
    const uint32_t pet = uint32_t(Ask(button, PET_COMMANDER_NOTIFY_PET, 0, 0));
    const CharCliPetData* record = pet ? svc.petGet(pet) : nullptr;
    const uint32_t commanded =
        pet ? uint32_t(Ask(button, PET_COMMANDER_NOTIFY_TARGET, 0, 0)) : 0;
    const uint32_t target = svc.currentTarget();
    const bool hostile = target && svc.hostileCharacter(target);
    // Needs a known pet record plus something to do: a target to release or a hostile one to
    // attack.
    FrameEnable(button, record && (commanded || hostile));
    // Without a pet there is no name to put in the tip, so it is removed.
    if (!pet) {
        GmCommanderSetTip(button, nullptr);
        FrameInvalidateContent(button);
        return;
    }
    const char16_t* petName = svc.characterName(pet);
    CArray<char16_t> name(32), other(32);
    TextBufferAppendCoded(&name, petName ? petName : TextEncodeId(TEXT_NO_NAME));
    uint32_t text = TEXT_NONE;
    uint32_t about = 0;
    // A commanded target takes precedence over the current one in the tip.
    if (commanded) {
        text = TEXT_RELEASE;
        about = commanded;
    } else if (hostile) {
        text = TEXT_ATTACK;
        about = target;
    }
    const char16_t* tip = nullptr;
    // The target parameter is passed only when there is a target to name; the remaining text takes
    // the pet's name alone.
    if (about) {
        const char16_t* aboutName = svc.characterName(about);
        TextBufferAppendCoded(&other, aboutName ? aboutName : TextEncodeId(TEXT_NO_NAME));
        tip = TextEncode(text, PARAM_PET, name.Ptr(), PARAM_TARGET, other.Ptr(), 0);
    } else {
        tip = TextEncode(text, PARAM_PET, name.Ptr(), 0);
    }
    GmCommanderSetTip(button, tip);
    FrameInvalidateContent(button);
}

void ModeButton::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    mode = record ? Word(record[0]) : 0;
    // An out-of-range mode would index past the tip table here and pick a wrong image later, so it
    // falls back to mode 0.
    if (mode >= CHAR_AI_MODES) {
        LogMsg(LOG_ERROR, "Pet commander: mode button %u made as mode 0", unsigned(mode));
        mode = CHAR_AI_MODE_AGGRESSIVE;
    }
    FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
    // Only the attack button depends on the current target. Its first tip and enabled state are
    // set when FRAME_MSG_CREATED arrives.
    if (mode == CHAR_AI_MODE_AGGRESSIVE) {
        FrameRegisterMsg(frame, UI_MSG_AGENT_TARGET_CHANGED);
    } else {
        GmCommanderSetTip(frame, TextEncodeId(TEXT_MODE_TIPS[mode]));
    }
}

void ModeButton::OnDestroy() {
    if (mode == CHAR_AI_MODE_AGGRESSIVE)
        FrameUnregisterMsg(FrameId(), UI_MSG_AGENT_TARGET_CHANGED);
}

int ModeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ModeButton* b = GmCtlFind<ModeButton>(hdr);
    const uint32_t frame = hdr->frameId;
    // No button object is attached yet, so the generic control procedure takes the message.
    if (!b)
        return UiCtlProc<ModeButton>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED:
        if (b->mode == CHAR_AI_MODE_AGGRESSIVE)
            RefreshAttackButton(frame);
        break;
    case PET_COMMANDER_MSG_AGENT:
        Command(frame, b->mode);
        return 0;
    case UI_MSG_AGENT_TARGET_CHANGED:
        RefreshAttackButton(frame);
        return 0;
    // Only the left button commands; the press then goes on to the generic handling in either
    // case.
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            Command(frame, b->mode);
        break;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base content comes first and the button image is added after it.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        if (p.layerMask & MASK_IMAGE) {
            const int32_t shown = Ask(frame, PET_COMMANDER_NOTIFY_MODE, 1, MODE_UNKNOWN);
            const bool selected = shown == int32_t(b->mode);
            // Images come in pairs per mode, plain then selected: mode 1 selected is 2 * 1 + 1 =
            // 3, mode 2 plain is 4.
            GmCommanderDrawButton(frame, p, GmCommanderModeImages(),
                                  2 * b->mode + (selected ? 1 : 0));
        }
        return result;
    }
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = Coord2f{BUTTON_SIZE, BUTTON_SIZE};
        return 1;
    }
    default:
        break;
    }
    return UiCtlProc<ModeButton>(hdr, p1, p2);
}

void Window::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    // Set before Build, which passes the pet to the doll and the panels.
    pet = record ? Word(record[0]) : 0;
    Build(frame, this);
    Retitle(frame, pet);
    // Without a record the mode stays MODE_UNKNOWN; the window still opens and can clear a target.
    if (const CharCliPetData* r = pet ? GmCommanderSvc().petGet(pet) : nullptr)
        mode = int32_t(r->aiMode);
    else
        LogMsg(LOG_ERROR, "Pet commander: agent %u is no known pet", unsigned(pet));
    for (uint32_t msg : s_windowMessages)
        FrameRegisterMsg(frame, msg);
    // Announced last, when the children, the mode and the message registrations are in place.
    UiMsgPetCommanderShown opened = {.pet = pet};
    GmCommanderSvc().broadcast(UI_MSG_PET_COMMANDER_OPENED, &opened);
}

void Window::OnDestroy() {
    UiMsgPetCommanderShown closed = {.pet = pet};
    GmCommanderSvc().broadcast(UI_MSG_PET_COMMANDER_CLOSED, &closed);
    for (uint32_t msg : s_windowMessages)
        FrameUnregisterMsg(FrameId(), msg);
}

void Window::OnLayout(const FrameMsgRectChanged* m) {
    Layout(FrameId(), m->clientSize);
}

} // namespace gmpetcommander

// Works in coordinates where y grows upward, so negative y lies below the window. For 200 by 60
// the doll spans x 3 to 63, each button has side 60 - 22 = 38, the buttons start at x 65, 103 and
// 141 with y 20 to 58, and the health bar fills x 65 to 200 below y 18.
GmPetCommanderLayout GmPetCommanderPlace(float w, float h) {
    namespace pc = gmpetcommander;
    GmPetCommanderLayout l = {};
    const float height = std::fmax(0.0f, h);
    l.doll = Rect2f{pc::LEFT_GAP, 0, pc::LEFT_GAP + height, height};
    // Heights under 22 would give a negative side; the clamp makes the buttons empty instead.
    const float side = std::fmax(0.0f, height - pc::MODE_SHRINK);
    const float top = std::fmax(0.0f, height - pc::GAP);
    const float x0 = l.doll.x1 + pc::GAP;
    for (uint32_t m = 0; m < CHAR_AI_MODES; ++m) {
        const float x = x0 + float(m) * side;
        l.modes[m] = Rect2f{x, top - side, x + side, top};
    }
    const float barTop = std::fmax(0.0f, top - side - pc::GAP);
    // The right edge never falls left of the left edge, even when the window is narrower than the
    // doll.
    l.health = Rect2f{x0, 0, std::fmax(x0, w), barTop};
    // Both strips have no height here; Layout replaces them once the panels have been measured.
    l.upkeep = Rect2f{0, -pc::UPKEEP_DROP, w, -pc::UPKEEP_DROP};
    l.effects = Rect2f{0, -pc::UPKEEP_DROP - pc::EFFECTS_DROP, w, -pc::UPKEEP_DROP - pc::EFFECTS_DROP};
    return l;
}

int GmPetCommanderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    namespace pc = gmpetcommander;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    // Class messages are handled before the window lookup because the images belong to the class:
    // taken once at init and given back at term.
    case FRAME_MSG_CLASS_INIT:
        GmCommanderImagesAcquire();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        GmCommanderImagesRelease();
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    pc::Window* w = GmCtlFind<pc::Window>(hdr);
    if (!w)
        return UiCtlProc<pc::Window>(hdr, p1, p2);
    switch (hdr->msgId) {
    // The pet is given both as the return value and through p2, which may be null.
    case PET_COMMANDER_MSG_AGENT:
        if (p2)
            *static_cast<uint32_t*>(p2) = w->pet;
        return int(w->pet);
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Only the three mode buttons are handled here; notifications from the other children go
        // to the generic procedure.
        if (n && n->code < CHAR_AI_MODES) {
            if (n->notifyId == PET_COMMANDER_NOTIFY_SET_TARGET) {
                w->commanded = pc::Word(n->param1);
                pc::CommandedChanged(frame);
            } else {
                pc::Answer(*w, *n);
            }
            return 0;
        }
        break;
    }
    case UI_MSG_CHAR_PET_REMOVE: // the pet itself is the payload
        // The zero check keeps a window without a pet from matching an empty payload. Destroying
        // the frame ends the window object's life, so w is not touched afterwards.
        if (w->pet && pc::Word(p1) == w->pet)
            FrameDestroy(frame);
        return 0;
    // The payload is the pet followed by its mode.
    case UI_MSG_CHAR_PET_AI_MODE:
        if (p1 && pc::Words(p1)[0] == w->pet) {
            // An attack itself sends mode 0. Storing a mode reported meanwhile would lose the one
            // to restore on release.
            if (!w->commanded)
                w->mode = int32_t(pc::Words(p1)[1]);
            pc::RedrawButtons(frame);
        }
        return 0;
    // The payload is the pet followed by its target, where 0 means released.
    case UI_MSG_CHAR_PET_TARGET:
        if (p1 && pc::Words(p1)[0] == w->pet) {
            w->commanded = uint32_t(pc::Words(p1)[1]);
            pc::CommandedChanged(frame);
        }
        return 0;
    case UI_MSG_CHAR_PET_RENAME: // the pet itself is the payload
        if (w->pet && pc::Word(p1) == w->pet)
            pc::Retitle(frame, w->pet);
        return 0;
    case UI_MSG_PET_COMMANDER_QUERY: {
        const auto* m = static_cast<const GmCommanderQuery*>(p1);
        // Written only on a match, so the asker's preset value stands when no window shows that
        // pet.
        if (m && m->agentId == w->pet && m->answer)
            *m->answer = 1;
        return 0;
    }
    default:
        break;
    }
    return UiCtlProc<pc::Window>(hdr, p1, p2);
}
