/*
 * Shows what an agent says as a box with a name, a line and a portrait, inside a parent queue that
 * decides whose turn it is. Creation fills the box at opacity 0. It appears once the queue has
 * activated it and its display time is known, either from the record or from the length of the
 * decoded line. Showing it fades it in, starts the timer, plays the sound and copies the line to
 * the chat; the timer or the queue then fades it out. GmAgentDialogueProc answers the queue,
 * timer, double click and measure messages itself and leaves the rest to DlgBox's handlers.
 */
#include "ui/game/agents/gmagentdialogue.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictltip.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/hud/gmqueueitem.h"
#include "ui/root/uiframequeue.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <string>

namespace gmagentdialogue {

constexpr uint32_t NAME_STYLE = 8, LINE_STYLE = 7;
constexpr uint32_t PORTRAIT_STYLES_PLAYER = 0x28000, PORTRAIT_STYLES_OTHER = 0x8000;
constexpr float PORTRAIT_SIZE = 70, PORTRAIT_GAP = 4;
constexpr float FADE_SECONDS = 1;
constexpr float WAITING_LIMIT_SECONDS = 4, EXTRA_SECONDS = 1;
// The same limit as WAITING_LIMIT_SECONDS in the clock's unit; the two must change together.
constexpr uint32_t WAITING_LIMIT_MS = 4000;
constexpr uint32_t CHAT_CHANNEL_DIALOGUE = 11;
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t UI_MSG_CHAT_AGENT_LINE = 0x1000007F;

struct DlgBox final : CUiCtl {
    // A display time of 0 seconds means it is not known yet and waits for the line to be decoded.
    GmQueueItem queue;
    uint32_t agent = 0;
    // Clock reading from DlgShow, with no meaning until queue.shown is set.
    uint32_t shownMs = 0;
    // Copies for the chat log: the record goes with the message that made the box.
    std::u16string name, line;
    // Needed because a missing line is also stored as an empty string.
    bool hasLine = false;

    void OnCreate(void* const* record) override;
    void OnUpdate(const FrameMsgUpdate*) override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// A copy of the body the agent's view shows; the portrait draws the composite's own model.
HANDLE DlgViewModel(uint32_t agent) {
    HANDLE model = nullptr, composite = nullptr;
    AvGetModelAndFrame(agent, &model, &composite);
    // Two handles come back and only the composite is wanted. It passes to the caller, who has to
    // close it.
    HandleCloseSafe(model);
    return composite;
}
void DialogueSound() {
    UiPlaySound(u"dialogue", false);
}
constexpr GmAgentDialogueProcs s_dlgDefaults = {
    .ClockMs = TimeGetClockMs,
    .ViewModel = DlgViewModel,
    .IsPlayer = AvIsPlayer,
    .AgentComposite = CharCliAgentGetComposite,
    .AgentCompositePart = CharCliAgentGetCompositePart,
    .AgentCompositeColor = CharCliAgentGetCompositeColor,
    .HandleClose = [](HANDLE h) { HandleCloseSafe(h); },
    .PlaySound = DialogueSound,
    .Portrait = GmDollProc,
};
// Initialised at compile time, so the table is ready before any static constructor runs.
constinit CUpcall<GmAgentDialogueProcs> s_dlgProcs(&s_dlgDefaults);
const GmAgentDialogueProcs& DlgSvc() {
    return s_dlgProcs.Get();
}

// Null passes through silently, while a malformed text is logged and becomes null, so callers have
// just one case to handle.
const char16_t* DlgCoded(const char16_t* text, const char* what) {
    if (text && !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Agent dialogue: the %s is not a valid coded text; none shown", what);
        return nullptr;
    }
    return text;
}

uint32_t DlgMakeText(uint32_t frameId, uint32_t code, uint32_t style, const char16_t* text) {
    const uint32_t child = FrameCreate(frameId, 0, code, CtlTextMlProc, nullptr, nullptr);
    if (!child)
        return 0;
    // The text takes no mouse input, so a double click on it can reach the box.
    FrameSetMouseFlags(child, 0, ~0u);
    FrameSetTextStyle(child, style);
    if (text)
        CtlTextMlSetCodedText(child, text);
    return child;
}

// The data sent is often a local of the caller and is good only for the length of this call.
void DlgToPortrait(uint32_t portrait, uint32_t msg, const void* p1) {
    FrameSendMsg(portrait, msg, const_cast<void*>(p1), nullptr);
}

void DlgPassOpacity(uint32_t frameId) {
    if (const uint32_t portrait = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        const float opacity = FrameGetOpacity(frameId);
        DlgToPortrait(portrait, DOLL_MSG_SET_OPACITY, &opacity);
    }
}

// Called on creation and again from DlgShow, because the agent's view may have no model the first
// time. Once a portrait exists it returns at once.
void DlgMakePortrait(uint32_t frameId, const DlgBox& b) {
    if (FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
        return;
    const GmAgentDialogueProcs& p = DlgSvc();
    HANDLE model = b.agent ? p.ViewModel(b.agent) : nullptr;
    if (!model) {
        // Updates serve only to pass the opacity on to the portrait, so without one they are
        // switched off.
        FrameUnregisterMsg(frameId, FRAME_MSG_UPDATE);
        return;
    }
    const uint32_t portrait = FrameCreate(
        frameId, p.IsPlayer(b.agent) ? PORTRAIT_STYLES_PLAYER : PORTRAIT_STYLES_OTHER,
        GM_AGENT_DIALOGUE_CHILD_PORTRAIT, p.Portrait, nullptr, nullptr);
    if (!portrait) {
        // The model is still ours when the frame cannot be made, so this path has to release it
        // too.
        p.HandleClose(model);
        return;
    }
    const GmDollControlParam control{0, 0, DOLL_FRAMING_NONE};
    DlgToPortrait(portrait, DOLL_MSG_SET_CONTROL, &control);
    if (const uint32_t look = p.AgentComposite(b.agent)) {
        // A player character: its own composite look and parts.
        DlgToPortrait(portrait, DOLL_MSG_SET_COMPOSITE, nullptr);
        // The look is a number carried in the pointer value itself, not an address.
        DlgToPortrait(portrait, DOLL_MSG_SET_APPEARANCE, reinterpret_cast<void*>(uintptr_t(look)));
        for (uint32_t part = 0; part < CHAR_COMPOSITE_PARTS; ++part) {
            const uint32_t word = p.AgentCompositePart(b.agent, part);
            // The word packs two values, and a low half of 0 marks an empty part. For example
            // 0x00020015 sends 0x15 and 2.
            if (!(word & 0xFFFF))
                continue;
            const GmDollComponentParam c{word & 0xFFFF, word >> 16,
                                         p.AgentCompositeColor(b.agent, part)};
            DlgToPortrait(portrait, DOLL_MSG_SET_COMPONENT, &c);
        }
    } else {
        DlgToPortrait(portrait, DOLL_MSG_SET_COMPOSITE, &model);
    }
    // The doll keeps its own reference.
    p.HandleClose(model);
    const GmDollFramingParam framing{DOLL_FRAMING_PORTRAIT, 1};
    DlgToPortrait(portrait, DOLL_MSG_SET_FRAMING, &framing);
    // A portrait made while the box is at some other opacity takes it over now instead of at the
    // next update.
    DlgPassOpacity(frameId);
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
}

void DlgCreate(uint32_t frameId, DlgBox* b, const GmAgentDialogueRecord* r) {
    // Invisible until DlgShow fades it in.
    FrameSetOpacity(frameId, 0);
    if (!r) {
        LogMsg(LOG_ERROR, "Agent dialogue: made without its line; it never shows");
        GmQueueItemStayOut(frameId);
        return;
    }
    b->agent = uint32_t(r->agent);
    // 2500 ms become 2.5 seconds. With 0 the time stays open until DlgLineDecoded works it out.
    b->queue.seconds = float(uint32_t(r->milliseconds)) / 1000.0f;
    const char16_t* name = DlgCoded(r->name, "name");
    const char16_t* line = DlgCoded(r->line, "line");
    // The chat log drops a line without a speaker: one without a usable name keeps the line.
    b->name = name ? name : TextEncodeId(TEXT_NONE);
    b->line = line ? line : u"";
    b->hasLine = line != nullptr;
    // The control gets the checked name, possibly null, and not the replacement kept for the chat
    // log.
    DlgMakeText(frameId, GM_AGENT_DIALOGUE_CHILD_NAME, NAME_STYLE, name);
    DlgMakeText(frameId, GM_AGENT_DIALOGUE_CHILD_LINE, LINE_STYLE, line);
    // No line is ever decoded to give a reading time: only the fade.
    if (!line && b->queue.seconds == 0)
        b->queue.seconds = 0.001f;
    DlgMakePortrait(frameId, *b);
}

bool DlgSiblingWaiting(uint32_t frameId) {
    // A parent that does not answer leaves 0, which reads as nobody waiting.
    int waiting = 0;
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_IS_SIBLING_WAITING, nullptr, &waiting);
    return waiting != 0;
}
bool DlgIsActive(uint32_t frameId) {
    int active = 0;
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
    return active != 0;
}

void DlgShow(uint32_t frameId, DlgBox* b) {
    // Set first, so that an activation arriving during the steps below cannot show the box a
    // second time.
    b->queue.shown = true;
    DlgMakePortrait(frameId, *b);
    FrameFadeOpacity(frameId, 0, 1, FADE_SECONDS, 0);
    // With a sibling waiting, 6 seconds are cut to 4. Alone, 6 become 7, and a short 2 become 3 in
    // either case.
    if (DlgSiblingWaiting(frameId) && b->queue.seconds > WAITING_LIMIT_SECONDS)
        b->queue.seconds = WAITING_LIMIT_SECONDS;
    else
        b->queue.seconds += EXTRA_SECONDS;
    FrameKillTimer(frameId, GM_AGENT_DIALOGUE_TIMER);
    FrameSetTimer(frameId, GM_AGENT_DIALOGUE_TIMER, b->queue.seconds);
    DlgSvc().PlaySound();
    if (b->hasLine) {
        // The pointers lead into the box's own strings, which outlast the broadcast.
        UiMsgChatAgent line = {CHAT_CHANNEL_DIALOGUE, b->line.c_str(), b->name.c_str(), b->agent,
                               1};
        FrameBroadcastMsg(UI_MSG_CHAT_AGENT_LINE, &line, nullptr);
    }
    b->shownMs = DlgSvc().ClockMs();
    FrameActivate(frameId);
}

void DlgLeave(uint32_t frameId) {
    // DlgSiblingQueued can get here before the timer has run out, so it has to be stopped or it
    // would fire again.
    FrameKillTimer(frameId, GM_AGENT_DIALOGUE_TIMER);
    FrameFadeOpacity(frameId, 1, 0, FADE_SECONDS, 0);
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_LEAVE, nullptr, nullptr);
}

void DlgSiblingQueued(uint32_t frameId, DlgBox* b) {
    // Until it shows, the box's time is cut when it does.
    if (!b->queue.shown || !DlgIsActive(frameId))
        return;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 gives 512
    // ms.
    const uint32_t elapsedMs = DlgSvc().ClockMs() - b->shownMs;
    if (elapsedMs >= WAITING_LIMIT_MS) {
        DlgLeave(frameId);
        return;
    }
    // The running timer already ends within the limit. This also holds after an earlier cut, so a
    // further sibling does not restart it.
    if (b->queue.seconds <= WAITING_LIMIT_SECONDS)
        return;
    // Only the rest of the limit remains: a sibling queued after 1500 ms leaves 2.5 seconds, 4 in
    // all.
    b->queue.seconds = WAITING_LIMIT_SECONDS - float(elapsedMs) / 1000.0f;
    FrameKillTimer(frameId, GM_AGENT_DIALOGUE_TIMER);
    FrameSetTimer(frameId, GM_AGENT_DIALOGUE_TIMER, b->queue.seconds);
}

void DlgLineDecoded(uint32_t frameId, DlgBox* b) {
    // The record gave a time, or the missing line did, so the reading time is not needed.
    if (b->queue.seconds != 0)
        return;
    CArray<char16_t> text(64);
    CtlTextMlGetDecodedText(FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_LINE), &text);
    // An empty array may have no buffer, so an empty string is passed in its place.
    if (GmQueueItemReady(frameId, &b->queue, GmTextDisplaySeconds(text.Count() ? text.Ptr() : u"")))
        DlgShow(frameId, b);
}

// The width the portrait and its gap take.
float DlgPortraitWidth(uint32_t frameId) {
    return FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT) ? PORTRAIT_SIZE + PORTRAIT_GAP
                                                                     : 0;
}

// The y axis points up: the name sits at the top, then a gap one line high, and the line gets the
// rest. In a box of 300 by 100 with the portrait on the left, the texts start at 74 and are 226
// wide; a name 14 high lands at 86, and with a gap of 12 the line gets 74.
void DlgLayout(uint32_t frameId, Coord2f size) {
    const bool right = FrameTestStyles(frameId, GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT);
    const float side = DlgPortraitWidth(frameId);
    if (const uint32_t portrait = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
        FrameSetRect(portrait,
                     Coord2f{right ? size.x - PORTRAIT_SIZE : 0, size.y - PORTRAIT_SIZE},
                     Coord2f{PORTRAIT_SIZE, PORTRAIT_SIZE});
    const float left = right ? 0 : side;
    // A box narrower than the portrait leaves the texts a width of 0, not a negative one.
    const float width = std::max(size.x - side, 0.0f);
    float top = size.y;
    if (const uint32_t name = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_NAME)) {
        const float h = std::min(FrameMeasure(name, Coord2f{width, 0}).y, top);
        FrameSetRect(name, Coord2f{left, top - h}, Coord2f{width, h});
        top -= h;
    }
    top = std::max(top - FrameGetTextStyleHeight(LINE_STYLE), 0.0f);
    if (const uint32_t line = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_LINE))
        FrameSetRect(line, Coord2f{left, 0}, Coord2f{width, top});
}

// Adds up the same parts DlgLayout places, so a change to the gaps or the portrait width must be
// made in both.
Coord2f DlgMeasure(uint32_t frameId, float w) {
    const float side = DlgPortraitWidth(frameId);
    const float inner = std::max(w - side, 0.0f);
    Coord2f name{0, 0}, line{0, 0};
    if (const uint32_t child = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_NAME))
        name = FrameMeasure(child, Coord2f{inner, 0});
    if (const uint32_t child = FrameGetChild(frameId, GM_AGENT_DIALOGUE_CHILD_LINE))
        line = FrameMeasure(child, Coord2f{inner, 0});
    const float texts = name.y + FrameGetTextStyleHeight(LINE_STYLE) + line.y;
    // The portrait sets a minimum height: texts of 14 + 12 + 20 = 46 give 70 beside it and 46
    // without it.
    return Coord2f{side + std::max(name.x, line.x),
                   std::max(side > 0 ? PORTRAIT_SIZE : 0.0f, texts)};
}

void DlgBox::OnCreate(void* const* record) {
    DlgCreate(FrameId(), this,
              record ? static_cast<const GmAgentDialogueRecord*>(record[0]) : nullptr);
}
void DlgBox::OnUpdate(const FrameMsgUpdate*) {
    DlgPassOpacity(FrameId());
}
void DlgBox::OnNotify(const FrameNotify* n) {
    // The name is the same kind of control, so the child code has to match as well as the notice.
    if (n && n->code == GM_AGENT_DIALOGUE_CHILD_LINE && n->notifyId == CTL_TEXTML_NOTIFY_DECODED)
        DlgLineDecoded(FrameId(), this);
}
void DlgBox::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        DlgLayout(FrameId(), m->clientSize);
}

} // namespace gmagentdialogue

using namespace gmagentdialogue;

void GmAgentDialogueInstall(const GmAgentDialogueProcs* procs) {
    s_dlgProcs.Install(procs);
}

int GmAgentDialogueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    // Can be null when the frame has no box, so each case that uses it checks first.
    DlgBox* b = GmCtlFind<DlgBox>(hdr);
    // The queue's messages, the box's timer, a double click and the measure end here.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAMEQUEUE_CHILD_MSG_ACTIVATED:
        if (b) {
            // Remembered even while the time is unknown; the box then waits for DlgLineDecoded to
            // show it.
            b->queue.activated = true;
            if (b->queue.seconds > 0 && !b->queue.shown)
                DlgShow(frameId, b);
        }
        return 1;
    case FRAMEQUEUE_CHILD_MSG_DEQUEUED:
        if (p2)
            *static_cast<int*>(p2) = 0;
        FrameKillTimer(frameId, GM_AGENT_DIALOGUE_TIMER);
        // Fades from the present opacity, since the box may never have been shown or may be
        // halfway through a fade; starting at 1 would make it flash.
        FrameFadeOpacity(frameId, FrameGetOpacity(frameId), 0, FADE_SECONDS, 0);
        return 1;
    case FRAMEQUEUE_CHILD_MSG_SIBLING_ENQUEUED:
        if (b)
            DlgSiblingQueued(frameId, b);
        return 1;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1);
            t && t->code == GM_AGENT_DIALOGUE_TIMER) {
            DlgLeave(frameId);
            return 1;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1);
            m && m->button == FRAME_MOUSE_BUTTON_LEFT && m->doubleClick) {
            // Removes the box at once, without a fade. Neither the frame nor the box may be used
            // after this, hence the direct return.
            FrameDestroy(frameId);
            return 1;
        }
        break;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = DlgMeasure(frameId, m->w);
            return 0;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<DlgBox>(hdr, p1, p2);
}
