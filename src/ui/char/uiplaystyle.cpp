/*
 * Builds the play-style page out of child frames and turns their notifications into Back and
 * Confirm for the parent. Creation asks the procs table for each card's access, fills the carousel
 * in card order and preselects the first accessible card. Later, focus changes bring up the note
 * of a locked card, while a button click or a kept selection ends the step. The page object stores
 * nothing itself: children are found again by their codes, and the table is shared by all pages.
 */
#include "ui/char/uiplaystyle.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictltip.h"
#include "ui/root/uiart.h"
#include "ui/char/uicarousel.h"
#include "ui/root/uiutil.h"

namespace {
namespace uiplaystyle {

constexpr const char16_t* FORM = u"CharCreate-PvpPvm";
constexpr uint32_t BACK_STYLES = 0x22000;
constexpr uint32_t NEXT_STYLES = 0x24000;
constexpr uint32_t TITLE_STYLES = 0x24000;
constexpr uint32_t NOTE_STYLES = 0x24000;
constexpr uint32_t CARDS_STYLES = 0x80;
constexpr uint32_t TEXT_BACK = 27, TEXT_NEXT = 28, TEXT_TITLE = 379;
constexpr int32_t TITLE_LAYER = 1;
constexpr int32_t CARDS_LAYER = -1;
constexpr uint32_t CARDS_TEXT_STYLE = 9;
constexpr UiCardSelectParams CARD_PARAMS = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};
constexpr uint32_t SOUND_CLICK = 175328;
constexpr float NOTE_FADE = 0.5f;
constexpr uint32_t NOTE_FADE_NEW = 4;
constexpr unsigned BANNER_LAYER = 0;

constexpr uint32_t CARD_TEXTURE_FLAGS = 64;
constexpr uint32_t CARD_MATERIAL_FLAGS = 256;
constexpr uint32_t CARD_SORT = 384;

struct Card {
    uint32_t art, caption, noteCode, noteText;
    const char16_t* noteName;
};
// The order is the card number: the carousel reports these indexes back and Accessible compares
// them with UI_PLAYSTYLE_CARD_PVM, so entry 0 must stay the pvm card.
constexpr Card CARDS[2] = {
    {164471, 380, UI_PLAYSTYLE_CHILD_PVM_NOTE, 384, u"TxtPvmRestrict"},
    {164473, 382, UI_PLAYSTYLE_CHILD_PVP_NOTE, 85988, u"TxtPvpRestrict"},
};

// The flag keeps the error to one line, since both access entries of the default table land here
// and are asked again on focus changes.
uint32_t NoAccess() {
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        LogMsg(LOG_ERROR, "UI: chapter access is not known; play styles are shown as locked");
    }
    return 0;
}

// The picture call takes a grey flag where the table takes an enabled flag, hence the inversion.
HANDLE RealCardMaterial(uint32_t fileId, bool enabled) {
    return UiArtPictureMaterial(fileId, CARD_TEXTURE_FLAGS, !enabled, 0, CARD_MATERIAL_FLAGS,
                                CARD_SORT);
}

constexpr UiPlayStyleProcs s_defaults = {
    .ChapterAccess = NoAccess,
    .PvpChapterAccess = NoAccess,
    .CardMaterial = RealCardMaterial,
    .PlaySound = UiPlaySoundFile,
};
UiPlayStyleProcs s_procs = s_defaults;

// Every number but UI_PLAYSTYLE_CARD_PVM is answered as the pvp card, so callers check the range
// first. Any nonzero access value counts as access.
bool Accessible(uint32_t card) {
    return (card == UI_PLAYSTYLE_CARD_PVM ? s_procs.ChapterAccess() : s_procs.PvpChapterAccess()) !=
           0;
}

class CUiPlayStyle : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameCreate(frame, BACK_STYLES, UI_PLAYSTYLE_CHILD_BACK, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_BACK)), u"Back");
        FrameCreate(frame, NEXT_STYLES, UI_PLAYSTYLE_CHILD_NEXT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_NEXT)), u"Next");
        if (const uint32_t title =
                FrameCreate(frame, TITLE_STYLES, UI_PLAYSTYLE_CHILD_TITLE, UiCtlBannerTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)), u"Title"))
            FrameSetLayer(title, TITLE_LAYER);
        // A local copy, because the creation argument is a pointer to non-const and CARD_PARAMS is
        // constant.
        UiCardSelectParams params = CARD_PARAMS;
        const uint32_t cards = FrameCreate(frame, CARDS_STYLES, UI_PLAYSTYLE_CHILD_CARDS,
                                           UiCardSelectProc, &params, nullptr);
        // Without the carousel the page still gets its buttons and title, and Confirm then reports
        // CARDSELECT_NONE.
        if (!cards) {
            LogMsg(LOG_ERROR, "UI: the play-style cards could not be made");
        } else {
            FrameSetLayer(cards, CARDS_LAYER);
            FrameSetTextStyle(cards, CARDS_TEXT_STYLE);
            // Access is kept from the first loop so that greying and preselection rest on the same
            // answer.
            bool enabled[2] = {};
            for (uint32_t i = 0; i < 2; ++i) {
                enabled[i] = Accessible(i);
                HANDLE material = s_procs.CardMaterial(CARDS[i].art, enabled[i]);
                UiCardSelectAdd add{enabled[i], material, Rect2f{0, 0, 1, 1}};
                FrameSendMsg(cards, CARDSELECT_MSG_ADD, &add, nullptr);
                // The table hands ownership of the material to its caller, so it is closed once
                // the add message has returned. A null material still adds its card, which keeps
                // the carousel indexes in step with CARDS.
                if (material)
                    HandleClose(material);
                UiCardSelectText text{i, 0, cards, TextEncodeId(CARDS[i].caption)};
                FrameSendMsg(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
            }
            // Runs after both cards are added. Access {0, 1} selects card 1 and {1, 1} stops at
            // card 0; with {0, 0} no selection is sent at all.
            for (uint32_t i = 0; i < 2; ++i)
                if (enabled[i]) {
                    // The index travels as the pointer value itself, not as an address.
                    FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED,
                                 reinterpret_cast<void*>(uintptr_t(i)), nullptr);
                    break;
                }
        }
        // Applied once the children exist; ShowNote applies it again when it adds a note later.
        FrameApplyForm(frame, FORM);
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        // The width is taken anew at each content update, so the banner follows a resized page.
        UiArtSetBanner(FrameId(), p->outerRect.x1 - p->outerRect.x0, BANNER_LAYER);
    }
    void OnShow(bool shown) override {
        if (shown)
            if (const uint32_t cards = FrameGetChild(FrameId(), UI_PLAYSTYLE_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        // The code names the child that sent the notification. UI_PLAYSTYLE_CHILD_PVP_NOTE and
        // UI_PLAYSTYLE_NOTIFY_BACK are both 6 without clashing, because the latter goes out to the
        // parent as a notification id.
        switch (n->code) {
        case UI_PLAYSTYLE_CHILD_CARDS: {
            const auto* note = static_cast<const UiCardSelectNote*>(n->param1);
            if (!note)
                return;
            // The flag means focus gained or lost for HOT, and selection kept or dropped for
            // SELECT. A dropped selection is ignored.
            if (n->notifyId == CARDSELECT_NOTIFY_HOT)
                ShowNote(note->index, note->flag != 0);
            else if (n->notifyId == CARDSELECT_NOTIFY_SELECT && note->flag)
                Confirm();
            break;
        }
        case UI_PLAYSTYLE_CHILD_BACK:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
                // Disabled before the parent is told, so the page is already inactive while the
                // parent handles Back.
                FrameEnable(FrameId(), false);
                FrameNotifyParent(FrameId(), UI_PLAYSTYLE_NOTIFY_BACK, nullptr, nullptr);
                // Uses just the shared table, so nothing of the page is read after the parent has
                // reacted.
                s_procs.PlaySound(SOUND_CLICK);
            }
            break;
        case UI_PLAYSTYLE_CHILD_NEXT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
                Confirm();
                s_procs.PlaySound(SOUND_CLICK);
            }
            break;
        default:
            break;
        }
    }

  private:
    // Notes are made on the first focus of a locked card and then kept, so later focus changes
    // merely fade the same child. For a locked card 0, focus, away and focus again give 0 to 1
    // with NOTE_FADE_NEW, 1 to 0 with 0, then 0 to 1 with 0.
    void ShowNote(uint32_t card, bool focused) {
        // The range test must come first, as it guards both Accessible and the CARDS lookup below.
        if (card >= 2 || Accessible(card))
            return;
        const Card& c = CARDS[card];
        const uint32_t frame = FrameId();
        uint32_t note = FrameGetChild(frame, c.noteCode);
        if (focused) {
            uint32_t fade = 0;
            if (!note) {
                note = FrameCreate(frame, NOTE_STYLES, c.noteCode, CtlTextProc,
                                   const_cast<char16_t*>(TextEncodeId(c.noteText)), c.noteName);
                if (!note)
                    return;
                FrameAddClass(note, UiCtlTipProc, 0);
                FrameApplyForm(frame, FORM);
                fade = NOTE_FADE_NEW;
            }
            // Losing focus before a note was ever made falls past both branches and does nothing.
            FrameFadeOpacity(note, 0, 1, NOTE_FADE, fade);
        } else if (note) {
            FrameFadeOpacity(note, 1, 0, NOTE_FADE, 0);
        }
    }
    // Passes on whatever the carousel holds without asking for access again. The initial
    // CARDSELECT_NONE stands when there is no carousel, so the parent must expect it.
    void Confirm() {
        uint32_t selected = CARDSELECT_NONE;
        if (const uint32_t cards = FrameGetChild(FrameId(), UI_PLAYSTYLE_CHILD_CARDS))
            FrameSendMsg(cards, CARDSELECT_MSG_GET_SELECTED, nullptr, &selected);
        FrameNotifyParent(FrameId(), UI_PLAYSTYLE_NOTIFY_CONFIRM,
                          reinterpret_cast<void*>(uintptr_t(selected)), nullptr);
    }
};

} // namespace uiplaystyle
} // namespace

// The table is copied, so the caller's need not outlive the call. Existing pages use the new one
// from their next query on, but keep the card materials they were built with.
void UiPlayStyleInstall(const UiPlayStyleProcs* procs) {
    uiplaystyle::s_procs = procs ? *procs : uiplaystyle::s_defaults;
}

int UiPlayStyleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<uiplaystyle::CUiPlayStyle>(hdr, p1, p2);
}
