/*
 * Shows the character service's headings and lines in a box that lives in a frame queue. On
 * creation the box loads the stored entries, and later ones arrive by broadcast. The queue's
 * activation starts a fade-in and a timer, whose end starts the fade-out; a second timer then asks
 * the queue to hide the box. The box asks the queue to wait, leave or hide and does not destroy
 * itself. Two state bits carry decisions from one message to a later one: whether old lines are to
 * be dropped, and whether the next showing makes a sound.
 */
#include "ui/game/hud/gmblurb.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictltip.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiframequeue.h"
#include "ui/root/uiutil.h"

#include <algorithm>

namespace gmblurb {

constexpr uint32_t BLURB_LIST_STYLES = 0x4280;
constexpr uint32_t BLURB_HEADING_STYLE = 8, BLURB_LINE_STYLE = 7;
constexpr uint32_t BLURB_HEADING_COLOR = 0xFFFFEAB8;
// The showing time is counted from the start of the fade-in, so of the 21 seconds the first is
// spent fading in and about 20 remain at full opacity.
constexpr float BLURB_SHOW_SECONDS = 21, BLURB_FADE_SECONDS = 1, BLURB_MEASURE_MAX = 500;
constexpr float BLURB_LINE_INSET = 2;
// BLURB_WITHDRAWN means that the lines still in the list are out of date and go when the next
// valid one arrives. BLURB_SOUND asks the next BlurbShow for one sound.
constexpr uint32_t BLURB_WITHDRAWN = 0x1, BLURB_SOUND = 0x2;

struct Blurb : CUiCtl {
    uint32_t state = 0;
    // Code for the next list item. It keeps counting when the list is cleared, so a new line does
    // not reuse the code of an old one.
    uint32_t nextCode = 0;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};
// Create parameter of a line. It lives on the stack of BlurbAdd and its text is borrowed, so the
// line may read it during its creation but must not keep the pointer.
struct BlurbEntry {
    const char16_t* text;
    uint32_t flags;
};

bool BlurbEnum(uint32_t* index, const char16_t** text, uint32_t* flags) {
    return CharCliNamedValueEnum(index, text, flags);
}
void BlurbPlaySound() {
    UiPlaySound(u"blurb", false);
}
constexpr GmBlurbProcs s_blurbDefaults = {
    .Enum = BlurbEnum,
    .PlaySound = BlurbPlaySound,
};
constinit CUpcall<GmBlurbProcs> s_blurbProcs(&s_blurbDefaults);

uint32_t BlurbList(uint32_t frameId) {
    return FrameGetChild(frameId, GM_BLURB_CHILD_LIST);
}

// False when the line was left out.
bool BlurbAdd(uint32_t frameId, Blurb* b, const char16_t* text, uint32_t flags) {
    const uint32_t list = BlurbList(frameId);
    if (!list)
        return false;
    // The entry is the server's: a text that is not a whole coded string is left out.
    if (!text || !text[0] || !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Blurb: a line that is not a valid coded text; left out");
        return false;
    }
    // Clearing comes after the text check on purpose: a malformed line must neither wipe the list
    // nor end the withdrawn state.
    if ((b->state & BLURB_WITHDRAWN) || (flags & GM_BLURB_NEW_LIST)) {
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        b->state &= ~BLURB_WITHDRAWN;
    }
    // Read after the clearing above and before the new item is added, so a line that starts a new
    // list counts as the first.
    const bool hadLines = !CtlFrameListIsEmpty(list);
    // The first line of a list earns a sound; further lines added to a filled list do not set the
    // bit here.
    if (!hadLines)
        b->state |= BLURB_SOUND;
    BlurbEntry entry{text, flags};
    CtlFrameListAddItem(list, 0, b->nextCode++, GmBlurbLineProc, &entry);
    // A lone line needs no bullet; once a second comes, the first shows its bullet too.
    uint32_t first = 0, code = 0;
    // The bullet of the first item follows hadLines: with one line it is hidden, and adding a
    // second shows it. When the first item is a heading it has no bullet child, and the message
    // changes nothing.
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
    if (first)
        FrameSendMsg(first, GM_BLURB_LINE_MSG_SHOW_BULLET,
                     reinterpret_cast<void*>(uintptr_t(hadLines)), nullptr);
    return true;
}

bool BlurbIsActive(uint32_t frameId) {
    // Preset to 0, so a parent that does not answer counts as not active.
    int active = 0;
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
    return active != 0;
}

// Both timers stop before a new phase begins. Otherwise a fade-out timer left from the previous
// phase could hide a box that has just been shown again.
void BlurbStopTimers(uint32_t frameId) {
    FrameKillTimer(frameId, GM_BLURB_TIMER_SHOWN);
    FrameKillTimer(frameId, GM_BLURB_TIMER_FADED);
}

// Starts the showing afresh, also for a box that is already visible: it fades in from 0 and gets
// the full time again.
void BlurbShow(uint32_t frameId, Blurb* b) {
    BlurbStopTimers(frameId);
    FrameFadeOpacity(frameId, 0, 1, BLURB_FADE_SECONDS, 0);
    FrameSetTimer(frameId, GM_BLURB_TIMER_SHOWN, BLURB_SHOW_SECONDS);
    if (b->state & BLURB_SOUND) {
        // Cleared before playing, so one request gives one sound however often the box is shown
        // afterwards.
        b->state &= ~BLURB_SOUND;
        if (s_blurbProcs.Get().PlaySound)
            s_blurbProcs.Get().PlaySound();
    }
    FrameActivate(frameId);
}

// Gives up the place in the queue at once, while the frame stays visible for the fade. The second
// timer lasts as long as the fade, and its end leads to the hide notice.
void BlurbFadeOut(uint32_t frameId) {
    BlurbStopTimers(frameId);
    FrameFadeOpacity(frameId, 1, 0, BLURB_FADE_SECONDS, 0);
    FrameSetTimer(frameId, GM_BLURB_TIMER_FADED, BLURB_FADE_SECONDS);
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_LEAVE, nullptr, nullptr);
}

// The immediate way out: no fade and no timer, so leaving and hiding are asked for in one notice.
void BlurbDismiss(uint32_t frameId) {
    BlurbStopTimers(frameId);
    FrameSetOpacity(frameId, 0);
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_LEAVE_HIDE, nullptr, nullptr);
}

void BlurbCreate(uint32_t frameId, Blurb* b) {
    // Starts out invisible, because the box appears when the queue activates it and not when it is
    // created.
    FrameSetOpacity(frameId, 0);
    const uint32_t list =
        FrameCreate(frameId, BLURB_LIST_STYLES, GM_BLURB_CHILD_LIST, CtlFrameListProc, nullptr,
                    nullptr);
    // The list takes no mouse input, so that a double click on a line reaches the box.
    if (list)
        FrameSetMouseFlags(list, 0, 0xFFFFFFFF);
    FrameSetMouseFlags(frameId, 0, FRAME_MOUSE_HOVER); // its clicks only
    FrameRegisterMsg(frameId, UI_MSG_CHAR_NAMED_VALUE_ADDED);
    FrameRegisterMsg(frameId, UI_MSG_CHAR_NAMED_VALUES_CLEARED);
    const GmBlurbProcs& p = s_blurbProcs.Get();
    // Loads the entries stored before the box existed. Enum moves the index forward itself and
    // ends the loop by returning false.
    uint32_t index = 0, flags = 0;
    const char16_t* text = nullptr;
    while (p.Enum && p.Enum(&index, &text, &flags))
        BlurbAdd(frameId, b, text, flags);
    // Covers both a service without entries and one whose entries were all rejected: an empty box
    // must not take a turn in the queue.
    if (!list || CtlFrameListIsEmpty(list))
        FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_LEAVE_HIDE, nullptr, nullptr);
}

void Blurb::OnCreate(void* const*) {
    BlurbCreate(FrameId(), this);
}
void Blurb::OnLayout(const FrameMsgRectChanged* m) {
    if (const uint32_t list = BlurbList(FrameId()); list && m)
        FrameSetRect(list, Coord2f{0, 0}, m->clientSize);
}

} // namespace gmblurb

using namespace gmblurb;

void GmBlurbInstall(const GmBlurbProcs* procs) {
    s_blurbProcs.Install(procs);
}

int GmBlurbProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    // May be null, so the cases below that use the object test it first.
    Blurb* b = GmCtlFind<Blurb>(hdr);
    // The queue's messages, the box's notices, timers, close and double click end here.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAMEQUEUE_CHILD_MSG_ACTIVATED:
        if (b)
            BlurbShow(frameId, b);
        return 1;
    case FRAMEQUEUE_CHILD_MSG_DEQUEUED:
        if (p2)
            *static_cast<int*>(p2) = 0;
        // Fades from the current opacity and not from 1, so a box that is already invisible does
        // not flash up.
        FrameFadeOpacity(frameId, FrameGetOpacity(frameId), 0, BLURB_FADE_SECONDS, 0);
        return 1;
    case UI_MSG_CHAR_NAMED_VALUE_ADDED: {
        const auto* added = static_cast<const UiMsgCharNamedValueAdded*>(p1);
        // A line left out asks for nothing: the box would show stale or no lines.
        if (!b || !added || !BlurbAdd(frameId, b, added->name, uint32_t(added->value)))
            return 0;
        // A box on show restarts its time with the new line. One that is not asks for a turn and
        // is shown on activation; it gets the sound bit even if the list already had lines, as the
        // player has to be told of the new one.
        if (BlurbIsActive(frameId)) {
            BlurbShow(frameId, b);
        } else {
            b->state |= BLURB_SOUND;
            FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_WAIT, nullptr, nullptr);
        }
        return 0;
    }
    case UI_MSG_CHAR_NAMED_VALUES_CLEARED:
        // The lines are marked and not cleared, so that they stay readable during the fade-out.
        // The next valid line removes them.
        if (b)
            b->state |= BLURB_WITHDRAWN;
        BlurbFadeOut(frameId);
        return 0;
    case FRAME_MSG_TIMER: {
        const auto* t = static_cast<const FrameMsgTimer*>(p1);
        if (t && t->code == GM_BLURB_TIMER_SHOWN) {
            BlurbFadeOut(frameId);
            return 1;
        }
        if (t && t->code == GM_BLURB_TIMER_FADED) {
            BlurbStopTimers(frameId);
            // The place in the queue was given up when the fade began, so just the hiding is left
            // to ask for.
            FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_HIDE, nullptr, nullptr);
            return 1;
        }
        break;
    }
    case FRAME_MSG_CLOSE:
        // The queue decides when its items go.
        BlurbDismiss(frameId);
        return 1;
    // A double click with the left button dismisses the box; other presses go on to the base
    // class.
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1);
            m && m->button == FRAME_MOUSE_BUTTON_LEFT && m->doubleClick) {
            BlurbDismiss(frameId);
            return 1;
        }
        break;
    case FRAME_MSG_MEASURE:
        // The box is as large as its list, which gets at most 500 of the offered width: an offer
        // of 800 is measured at 500, one of 300 at 300.
        if (const uint32_t list = BlurbList(frameId); list && p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (m.result) {
                *m.result = FrameMeasure(list, Coord2f{std::min(m.w, BLURB_MEASURE_MAX), 0});
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Blurb>(hdr, p1, p2);
}

// Draws one entry as a text child with an optional bullet to its left. Creation makes the
// children, and measuring and layout both derive the text's width from whether the bullet is
// shown, so the two must be changed together.
int GmBlurbLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* entry = p1 ? *static_cast<const BlurbEntry* const*>(p1) : nullptr;
        if (!entry)
            break;
        const bool heading = (entry->flags & GM_BLURB_HEADING) != 0;
        const uint32_t text = FrameCreate(frameId, 0, GM_BLURB_LINE_CHILD_TEXT, CtlTextMlProc,
                                          nullptr, nullptr);
        if (text) {
            // The text passes its mouse input on as well, for the same double click on the box.
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            FrameSetTextStyle(text, heading ? BLURB_HEADING_STYLE : BLURB_LINE_STYLE);
            if (heading) {
                const uint32_t color = BLURB_HEADING_COLOR;
                FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color),
                             nullptr);
            }
            CtlTextMlSetCodedText(text, entry->text);
        }
        // A heading gets no bullet child at all; the code below therefore looks the bullet up and
        // copes with its absence.
        if (!heading)
            FrameCreate(frameId, 0, GM_BLURB_LINE_CHILD_BULLET, UiCtlBulletProc, nullptr,
                        nullptr);
        break;
    }
    case GM_BLURB_LINE_MSG_SHOW_BULLET:
        if (const uint32_t bullet = FrameGetChild(frameId, GM_BLURB_LINE_CHILD_BULLET)) {
            FrameShow(bullet, p1 != nullptr);
            // Showing or hiding the bullet changes the width left for the text, so the line has to
            // be laid out again.
            FrameInvalidateLayout(frameId);
        }
        return 1;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = FrameInsets{0, BLURB_LINE_INSET, 0, BLURB_LINE_INSET};
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            float left = 0;
            const uint32_t bullet = FrameGetChild(frameId, GM_BLURB_LINE_CHILD_BULLET);
            if (bullet && FrameIsShown(bullet)) {
                const Coord2f d = FrameMeasure(bullet, size);
                // The bullet's far edge meets the line's full height. In a client area of 200 by
                // 30, a bullet of 10 by 12 is placed at y 18, and the text starts at x 10 with a
                // width of 190.
                FrameSetRect(bullet, Coord2f{0, size.y - d.y}, d);
                left = d.x;
            }
            if (const uint32_t text = FrameGetChild(frameId, GM_BLURB_LINE_CHILD_TEXT))
                FrameSetRect(text, Coord2f{left, 0},
                             Coord2f{std::max(size.x - left, 0.0f), size.y});
        }
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            float left = 0;
            const uint32_t bullet = FrameGetChild(frameId, GM_BLURB_LINE_CHILD_BULLET);
            if (bullet && FrameIsShown(bullet))
                left = FrameMeasure(bullet, Coord2f{m.w, m.h}).x;
            if (const uint32_t text = FrameGetChild(frameId, GM_BLURB_LINE_CHILD_TEXT); m.result && text) {
                // Mirrors the layout: with 200 offered and a bullet 10 wide, the text is measured
                // at 190 and the 10 is added back to the result. The clamp keeps the width from
                // going negative when the bullet is wider than the offer.
                const Coord2f d = FrameMeasure(text, Coord2f{std::max(m.w - left, 0.0f), 0});
                *m.result = Coord2f{d.x + left, d.y};
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
