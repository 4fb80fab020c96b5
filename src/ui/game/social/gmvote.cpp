/*
 * Shows a window for voting about a named player and sends the chosen reason. GmVoteProc answers
 * the class-wide messages itself and passes the others to CVoteWindow, whose OnCreate builds the
 * children that clicks and layout later find by their codes. The chosen reason is not kept in the
 * window: a click stores it through VoteP, and Select and Selected read it back from there. Voting
 * sends the name copied at creation with the selected reason, then destroys the window.
 */
#include "ui/game/social/gmvote.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uitip.h"

#include <algorithm>

namespace gmvote {

constexpr uint32_t PREF_VOTE = 29;
constexpr uint32_t VOTE_ART = 144535, VOTE_IMAGES = 4, VOTE_IMAGE_SHOWN = 1;
constexpr uint32_t TEXT_TITLE = 77607, TEXT_LEECH_BLOCKED = 77612, TEXT_CANCEL = 24,
                   TEXT_VOTE = 77606;
constexpr uint32_t TEXT_STYLES = 0x300, REASON_STYLES = 0x40300, CANCEL_STYLES = 0x22300,
                   VOTE_STYLES = 0x20300;
constexpr uint32_t TIP_PLACEMENT = 10, TIP_ALIGN = 5;
constexpr float IMAGE_SIZE = 64, MIN_WIDTH = 450, EXTRA_WIDTH = 56, MIN_DESCRIPTION = 80;

// clang-format off
constexpr GmVoteButton s_voteButtons[GM_VOTE_BUTTONS] = {
    {2, 77613, 77614},
    {1, 77610, 77611},
    {4, 77617, 77618},
    {0, 77608, 77609},
    {5, 83740, 83741},
    {GM_VOTE_REASON_LEECH, 77615, 77616},
};
// clang-format on

uint32_t VoteDefGetReason() {
    return PrefGetValue(PREF_VOTE);
}
void VoteDefSetReason(uint32_t reason) {
    PrefSetValue(PREF_VOTE, reason);
}
constexpr GmVoteProcs s_voteDefaults = {
    .getReason = VoteDefGetReason,
    .setReason = VoteDefSetReason,
    .sendVote = CharCliSendSynthAction,
};
// Reading the reason, storing it and sending the vote all go through this table, so replacing it
// redirects all three.
constinit CUpcall<GmVoteProcs> s_voteProcs(&s_voteDefaults);
const GmVoteProcs& VoteP() {
    return s_voteProcs.Get();
}

// Shared by the vote windows: made at class initialisation and closed at class termination. It
// stays null when the image could not be made, and the windows then open without it.
HANDLE s_voteImages = nullptr;

// The create parameter of a frame is a plain void pointer, so the const of the encoded text has to
// be cast away.
void* VoteCoded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

class CVoteWindow : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* create = record ? static_cast<const UiMsgCharNotice6D*>(record[0]) : nullptr;
        const char16_t* name = create ? create->name : nullptr;
        // The window still opens; m_name then holds just its terminator.
        if (!name)
            LogMsg(LOG_ERROR, "Vote: no player name; the window names nobody");
        for (const char16_t* c = name; c && *c; ++c)
            m_name.Add(*c);
        m_name.Add(0);
        const uint32_t f = FrameId();
        if (const uint32_t image =
                FrameCreate(f, 0, GM_VOTE_CHILD_IMAGE, CtlImageListProc, nullptr, nullptr))
            if (s_voteImages)
                CtlImageListSetImage(image, s_voteImages, VOTE_IMAGE_SHOWN);
        if (const uint32_t title =
                FrameCreate(f, TEXT_STYLES, GM_VOTE_CHILD_TITLE, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(title,
                                  TextEncode(TEXT_TITLE, TEXT_PARAM_LITERAL1, m_name.Ptr(), 0));
        // The index serves as both child code and row of s_voteButtons, so a click's code leads
        // straight to its row. It is not the reason: row 0 holds reason 2 and row 5 the leech
        // reason, 3.
        for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i)
            FrameCreate(f, REASON_STYLES, GM_VOTE_CHILD_REASON_FIRST + i, UiCtlBtnProc,
                        VoteCoded(TextEncodeId(s_voteButtons[i].caption)), nullptr);
        // A missing record blocks the leech reason just as a zero value does. This must follow the
        // creation of the buttons, which BlockLeech looks up, and precede Select, which has to see
        // the button disabled.
        if (!(create && create->value))
            BlockLeech();
        FrameCreate(f, TEXT_STYLES, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        // Needs the description child to exist, since it fills in that text.
        Select();
        if (const uint32_t cancel = FrameCreate(f, CANCEL_STYLES, GM_VOTE_CHILD_CANCEL, UiCtlBtnProc,
                                                VoteCoded(TextEncodeId(TEXT_CANCEL)), nullptr))
            FrameAddClass(cancel, UiCtlBtnProc, UI_BTN_WIDE);
        if (const uint32_t vote = FrameCreate(f, VOTE_STYLES, GM_VOTE_CHILD_VOTE, UiCtlBtnProc,
                                              VoteCoded(TextEncodeId(TEXT_VOTE)), nullptr))
            FrameAddClass(vote, UiCtlBtnProc, UI_BTN_WIDE);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        // Codes 0 to 5 are the reason buttons. The reason is stored first because Select reads it
        // back to update the window.
        if (n->code < GM_VOTE_BUTTONS) {
            VoteP().setReason(s_voteButtons[n->code].reason);
            Select();
        } else if (n->code == GM_VOTE_CHILD_VOTE) {
            // The message holds 31 characters and its terminator; the sender refuses more.
            CArray<char16_t> sent(GM_VOTE_NAME_CHARS);
            // Stops after 31 characters, so a name of 40 is sent as its first 31. The terminator
            // added in OnCreate ends the loop for shorter names.
            for (uint32_t i = 0; i + 1 < GM_VOTE_NAME_CHARS && m_name[i]; ++i)
                sent.Add(m_name[i]);
            sent.Add(0);
            // Selected is asked again instead of taking the stored value, so a remembered leech
            // reason is not sent while its button is disabled.
            VoteP().sendVote(sent.Ptr(), Selected());
            // Comes last, after the name and the state of the buttons have been read.
            FrameDestroy(FrameId());
        } else if (n->code == GM_VOTE_CHILD_CANCEL) {
            FrameDestroy(FrameId());
        }
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize.x, m->clientSize.y, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // Measures without moving a child. The height of 0 does no harm, as it affects only
        // placement and not the returned column height.
        if (m && m->result)
            *m->result = Coord2f{Width(), Arrange(Width(), 0, false)};
    }

  private:
    void BlockLeech() {
        const uint32_t b = Child(GmVoteButtonOfReason(GM_VOTE_REASON_LEECH));
        if (!b)
            return;
        // The disabled state is also the record of the block: Selected tests it, and no separate
        // flag exists.
        FrameEnable(b, false);
        CArray<char16_t> coded(16);
        TextBufferEncodeId(&coded, TEXT_LEECH_BLOCKED);
        // The tooltip data is sized in bytes, hence the count times the character size.
        FrameSetTooltip(b, 0, UiTipTextProc, coded.Ptr(),
                        coded.Count() * uint32_t(sizeof(char16_t)));
        FrameSetTooltipPlacement(b, TIP_PLACEMENT, TIP_ALIGN, Coord2f{0, 0});
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // The remembered reason when its button can be picked; else the fallback. A stored value
    // without a button (the preference is the player's file) falls back as well.
    uint32_t Selected() const {
        // A stored 9 has no row, so the lookup answers 6. The range test matters there, because
        // child code 6 is the Cancel button. Both that case and a disabled leech button end in the
        // fallback, reason 2.
        const uint32_t button = GmVoteButtonOfReason(VoteP().getReason());
        const uint32_t b = button < GM_VOTE_BUTTONS ? Child(button) : 0;
        if (!b || !FrameIsEnabled(b))
            return GM_VOTE_REASON_FALLBACK;
        return s_voteButtons[button].reason;
    }
    void Select() {
        // Selected answers with the reason of a row or with the fallback, which is row 0, so the
        // index is in range. The stored preference is left as it was when the fallback is shown.
        const uint32_t button = GmVoteButtonOfReason(Selected());
        if (const uint32_t b = Child(button))
            FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t(1)),
                         nullptr);
        if (const uint32_t d = Child(GM_VOTE_CHILD_DESCRIPTION))
            CtlTextMlSetCodedText(d, TextEncodeId(s_voteButtons[button].description));
        // The new description may need a different height, which moves the buttons below it.
        FrameInvalidateLayout(FrameId());
    }
    Coord2f Size(uint32_t code, float w) const {
        const uint32_t c = Child(code);
        // A child that does not exist counts as zero size, so the sums in Width and Arrange still
        // work.
        return c ? FrameMeasure(c, Coord2f{w, 0}) : Coord2f{0, 0};
    }
    float Line() const { return FrameGetTextHeight(FrameId()); }
    // Takes the widest of the minimum, each reason button with a line of margin on both sides, and
    // the bottom pair with its gap. With a line height of 16 and small buttons this gives 450 + 56
    // + 8 = 514. The title and description do not count, as they are fitted to the given width.
    float Width() const {
        const float line = Line();
        float w = MIN_WIDTH;
        for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i)
            w = std::max(w, Size(i, 0).x + 2 * line);
        w = std::max(w, Size(GM_VOTE_CHILD_CANCEL, 0).x + Size(GM_VOTE_CHILD_VOTE, 0).x + line / 2);
        return w + EXTRA_WIDTH + line / 2;
    }
    // The column from the top of a client area `height` high (frame y grows upwards); answers
    // the column's height.
    float Arrange(float w, float height, bool place) {
        const float line = Line(), half = line / 2;
        float y = 0; // down from the top
        // Turns the distance from the top into a frame position: in a height of 500, the image at
        // y 0 with size 64 gets its lower edge at 436. When only measuring, it does nothing.
        auto put = [&](uint32_t code, float x, Coord2f size) {
            if (place)
                if (const uint32_t c = Child(code))
                    FrameSetRect(c, Coord2f{x, height - y - size.y}, size);
        };
        put(GM_VOTE_CHILD_IMAGE, std::max(0.0f, (w - IMAGE_SIZE) / 2),
            Coord2f{IMAGE_SIZE, IMAGE_SIZE});
        // Advances whether or not the children are placed, so measuring and placing follow the
        // same steps and agree on the height.
        y += IMAGE_SIZE + line;
        const Coord2f title = Size(GM_VOTE_CHILD_TITLE, w);
        put(GM_VOTE_CHILD_TITLE, 0, Coord2f{w, title.y});
        y += title.y;
        for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i) {
            y += half;
            const Coord2f b = Size(i, w);
            put(i, line, b);
            y += b.y;
        }
        y += half;
        // Descriptions shorter than the minimum take the same space, so switching between them
        // does not shift the buttons below.
        const float description = std::max(MIN_DESCRIPTION, Size(GM_VOTE_CHILD_DESCRIPTION, w).y);
        put(GM_VOTE_CHILD_DESCRIPTION, 0, Coord2f{w, description});
        y += description + half;
        const Coord2f cancel = Size(GM_VOTE_CHILD_CANCEL, 0), vote = Size(GM_VOTE_CHILD_VOTE, 0);
        // The bottom pair is set from the right edge. At width 514, with half a line of 8, a vote
        // button of 100 and a cancel button of 90, Vote starts at 414 and Cancel at 316. Both are
        // held at 0 when the width is too small.
        const float right = std::max(0.0f, w - vote.x);
        put(GM_VOTE_CHILD_VOTE, right, vote);
        put(GM_VOTE_CHILD_CANCEL, std::max(0.0f, right - half - cancel.x), cancel);
        // The pair shares one row, so only the taller button adds to the height.
        return y + std::max(cancel.y, vote.y);
    }

    // Holds at least a terminator once OnCreate has run; the copying loop in OnNotify depends on
    // it.
    CArray<char16_t> m_name{128};
};

} // namespace gmvote
using namespace gmvote;

// The index follows the order of the buttons on screen, from top to bottom.
const GmVoteButton& GmVoteButtonAt(uint32_t index) {
    ASSERTMSG(index < GM_VOTE_BUTTONS, "index < GM_VOTE_BUTTONS");
    return s_voteButtons[index];
}

// Reason 3 gives 5 and reason 2 gives 0. The answer for an unknown reason is one past the last
// row, so callers must test it before indexing.
uint32_t GmVoteButtonOfReason(uint32_t reason) {
    for (uint32_t i = 0; i < GM_VOTE_BUTTONS; ++i)
        if (s_voteButtons[i].reason == reason)
            return i;
    return GM_VOTE_BUTTONS;
}

void GmVoteInstall(const GmVoteProcs* procs) {
    s_voteProcs.Install(procs);
}

int GmVoteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // Made once for the class, so opening another window reuses the same images.
        s_voteImages = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, 7, 7, Coord2u{64, 64},
                                     Coord2u{256, 64}, VOTE_ART, VOTE_IMAGES);
        if (!s_voteImages)
            LogMsg(LOG_ERROR, "Vote: the window's image could not be made; none shown");
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_voteImages = HandleCloseSafe(s_voteImages);
        return 0;
    default:
        return UiCtlProc<CVoteWindow>(hdr, p1, p2);
    }
}
