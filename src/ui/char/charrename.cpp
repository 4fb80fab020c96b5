/*
 * Implements the two character-rename dialogs, a plain one and a paid one, on a shared base. The
 * base copies the old name at creation, keeps Rename enabled only while the dialog's checks pass,
 * and sends the request through a replaceable table of procedures. While a request runs, the
 * dialog is disabled under a wait overlay and listens for the service's completion message. A
 * matching success is passed to the parent and closes the dialog; a failure leaves it open for
 * another try. The paid dialog also demands the old name typed in, a remaining credit and a Yes in
 * a confirmation box.
 */
#include "ui/char/charrename.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/cli/gcrequest.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/char/chardelete.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/char/uinameentry.h"
#include "ui/root/uistate.h"

#include <cstring>

namespace {
namespace charrename {

constexpr uint32_t TEXT_CANCEL = 444;
constexpr uint32_t TEXT_RENAME = 445;
constexpr uint32_t TEXT_RENAME_MESSAGE = 446;
constexpr uint32_t TEXT_PAID_MESSAGE = 87530;
constexpr uint32_t TEXT_CONFIRM_LABEL = 87531;
constexpr uint32_t TEXT_NAME_LABEL = 87532;
constexpr uint32_t TEXT_NO_CREDITS = 87733;
constexpr uint32_t TEXT_CREDITS = 87734;
constexpr uint32_t TEXT_MISMATCH = 87735;
constexpr uint32_t TEXT_MATCH = 87736;
constexpr uint32_t TEXT_CONFIRM = 87755;
constexpr uint32_t TEXT_CONFIRM_YES = 25;
constexpr uint32_t TEXT_CONFIRM_NO = 26;

constexpr uint32_t CANCEL_STYLES = 0x222300;
constexpr uint32_t RENAME_STYLES = 0x224300;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t EDIT_STYLES = 0x2C300;
constexpr uint32_t MARK_TEXT_STYLES = 0x20300;
constexpr uint32_t CONFIRM_BOX_STYLES = 0x254000;

constexpr uint32_t PLACE_TOP = 276;
constexpr uint32_t PLACE_BUTTONS = 137;
constexpr float BUTTON_MIN_WIDTH = 100.0f;
constexpr float CONFIRM_EDIT_MIN_WIDTH = 250.0f;
constexpr float MARK_INDENT = 32.0f;
// Caps the width used for measuring only; a layout uses whatever width the dialog was given.
constexpr float MAX_WIDTH = 450.0f;

// These two results are handled without an error box; OnAppMsg shows one for every other value.
constexpr uint32_t RESULT_DONE = 0;
constexpr uint32_t RESULT_CANCELLED = 1;

constexpr uint32_t ART_MARKS = 157942;
HANDLE s_marks = nullptr; // shared by every paid-rename dialog

void DefRename(const char16_t* oldName, const char16_t* newName) {
    GcRenameCharacter(oldName, newName);
}
void DefPaidRename(const char16_t* oldName, const char16_t* newName) {
    GcPaidRenameCharacter(oldName, newName);
}
uint16_t DefAccountValue(uint16_t id) {
    return GcGetAccountValue(id);
}
uint32_t DefAccountCount() {
    return GcGetAccountCount();
}
void DefIncAccountCount() {
    GcIncAccountCount();
}
// UiScreens() is looked up when an error is shown, so the constant table below needs nothing but
// function addresses.
uint32_t DefErrorShow(uint32_t frame, uint32_t code, uint32_t kind, const void* record) {
    return UiScreens().ErrorShow(frame, code, kind, record);
}
constexpr UiChRenameProcs DEFAULT_PROCS{
    .GcRenameCharacter = DefRename,
    .GcPaidRenameCharacter = DefPaidRename,
    .GcGetAccountValue = DefAccountValue,
    .GcGetAccountCount = DefAccountCount,
    .GcIncAccountCount = DefIncAccountCount,
    .ErrorShow = DefErrorShow,
};
// Shared by all open dialogs and read at the moment of each call, so replacing the table also
// affects dialogs that already exist.
UiChRenameProcs s_procs = DEFAULT_PROCS;

// The completion the account service posts for both renames.
struct RenameResult {
    uint32_t error;
    char16_t newName[GC_CHAR_NAME_CHARS];
    char16_t oldName[GC_CHAR_NAME_CHARS];
};
// The payload is copied as raw bytes, so the layout must not drift: 4 bytes of error plus two
// names of 20 two-byte units is 4 + 40 + 40 = 84. A name therefore has room for 19 units and its
// terminator.
static_assert(sizeof(RenameResult) == 84);

// Frame creation takes its parameter as a plain void*, hence the cast that drops const.
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
// Carries an integer in a message parameter that is typed as a pointer.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// A frame whose destruction has begun can still have a valid id, so both tests are needed before
// destroying it a second time.
bool Alive(uint32_t frame) {
    return FrameIsValid(frame) && !FrameIsDestroying(frame);
}

// A request is pending exactly as long as the wait overlay child exists; there is no separate
// flag. m_newName belongs to the request and is written by Send alone, so a reply can be matched
// against what was asked even if the name entry reads differently.
class CRenameBase : public CUiCtl {
  public:
    // The order matters: the derived content puts m_oldName into its message, so the name is
    // copied first, and UpdateButtons needs the buttons and the name entry to exist. The name is
    // reached through two pointers, record[0] to the caller's record and that record's first word
    // to the text.
    void OnCreate(void* const* record) override {
        ASSERTMSG(record[0], "msg.createParam");
        const char16_t* name = *static_cast<const char16_t* const*>(record[0]);
        ASSERTMSG(name, "m_oldCharacterName");
        StrCopy(m_oldName, name, GC_CHAR_NAME_CHARS);
        const uint32_t frame = FrameId();
        FrameCreate(frame, CANCEL_STYLES, UICH_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                    Coded(TextEncodeId(TEXT_CANCEL)), nullptr);
        FrameCreate(frame, RENAME_STYLES, UICH_RENAME_CHILD_RENAME, UiCtlBtnProc,
                    Coded(TextEncodeId(TEXT_RENAME)), nullptr);
        CreateContent();
        UpdateButtons();
    }
    // UpdateButtons takes the state from the frame itself, not from the argument. The name entry
    // is switched here because UpdateButtons handles only the buttons.
    void OnEnable(bool enabled) override {
        UpdateButtons();
        if (const uint32_t edit = Child(NameChild()))
            FrameEnable(edit, enabled);
    }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        // The plain and the paid rename complete with different codes, so each dialog skips the
        // other's result.
        if (msg->code != ResultCode())
            return;
        if (!Child(UICH_RENAME_CHILD_WAIT)) {
            LogMsg(LOG_ERROR, "UI: a rename result arrived while none was asked; ignored");
            return;
        }
        RenameResult result{};
        // A longer payload is accepted and its tail ignored; a shorter one can't be read as a
        // result.
        if (!msg->data || msg->bytes < sizeof result) {
            // Nothing to match it with: the request is over all the same.
            LogMsg(LOG_ERROR, "UI: rename result of %u bytes; the rename is dropped", msg->bytes);
            Finish();
            return;
        }
        memcpy(&result, msg->data, sizeof result);
        // Terminators are forced before the comparisons below, which would otherwise run past an
        // unterminated name.
        result.oldName[GC_CHAR_NAME_CHARS - 1] = 0;
        result.newName[GC_CHAR_NAME_CHARS - 1] = 0;
        // Returns without Finish, so the overlay stays and the dialog goes on waiting for its own
        // result.
        if (StrCmp(m_oldName, result.oldName) || StrCmp(m_newName, result.newName)) {
            LogMsg(LOG_ERROR, "UI: a rename result for other names; ignored");
            return;
        }
        // Ends the waiting state before acting on the outcome, so an error box comes up over a
        // dialog that is enabled again.
        Finish();
        const uint32_t frame = FrameId();
        if (result.error == RESULT_DONE) {
            // Runs before the parent is told, so a parent that reads the account count in its
            // handler sees it already updated.
            Succeeded();
            // Lives on the stack, so it outlasts a dialog destroyed by the parent's handler, but a
            // parent that wants the names later must copy them.
            UiChRenamed renamed{};
            memcpy(renamed.oldName, m_oldName, sizeof renamed.oldName);
            memcpy(renamed.newName, m_newName, sizeof renamed.newName);
            FrameNotifyParent(frame, UICH_DLG_NOTIFY_DONE, &renamed, nullptr);
            // The parent may have destroyed the dialog while handling the notification. From here
            // on only the local frame id is used, no member.
            if (Alive(frame))
                FrameDestroy(frame);
        } else if (result.error != RESULT_CANCELLED) {
            // A cancelled request gets no box: the dialog simply returns to editing.
            s_procs.ErrorShow(frame, UICH_RENAME_CHILD_ERROR, ResultCode(), &result);
        }
    }

    // Routes by child code first and notification second; children the base doesn't know go to
    // OtherNotify.
    void OnNotify(const FrameNotify* n) override {
        const bool clicked = n->notifyId == CTLBTN_NOTIFY_CLICK;
        if (n->code == UICH_RENAME_CHILD_CANCEL) {
            if (clicked)
                Cancel();
        } else if (n->code == UICH_RENAME_CHILD_RENAME) {
            if (clicked)
                RenamePressed();
        } else if (n->code == NameChild()) {
            if (n->notifyId == NAMECREATOR_NOTIFY_CHANGED)
                UpdateButtons();
        } else {
            OtherNotify(n);
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override { Place(r->clientSize, nullptr); }
    // Measures with the same placement code as the layout, so the two can't disagree. An offer of
    // 1000 is measured at 450, an offer of 300 at 300.
    void OnMeasure(const FrameMsgMeasure* m) override {
        Coord2f used{0, 0};
        Place(Coord2f{MathMin(m->w, MAX_WIDTH), m->h}, &used);
        *m->result = used;
    }

  protected:
    // Must create the child whose code NameChild returns; without it the new name reads as empty
    // and Rename stays disabled.
    virtual void CreateContent() = 0;
    // The content above Cancel and Rename.
    virtual void PlaceContent(CUiChPlacer* placer) = 0;
    virtual void RenamePressed() { Send(); }
    virtual void OtherNotify(const FrameNotify*) {}
    virtual uint32_t NameChild() const = 0;
    virtual uint32_t ResultCode() const = 0;
    // Called last in Send, with m_newName filled and the dialog already listening.
    virtual void SendRequest() = 0;
    virtual void Succeeded() {}
    // Called after creation, on each enable change and on each change of the name entry, so it
    // must also cope with a disabled dialog.
    virtual void UpdateButtons() = 0;

    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    bool Enabled() const { return FrameIsEnabled(FrameId()); }
    void Enable(uint32_t code, bool enable) const {
        if (const uint32_t child = Child(code))
            FrameEnable(child, enable);
    }
    // The frame id is saved first because the parent's handler may destroy the dialog, and this
    // object with it.
    void Cancel() {
        const uint32_t frame = FrameId();
        FrameNotifyParent(frame, UICH_DLG_NOTIFY_CANCEL, nullptr, nullptr);
        if (Alive(frame))
            FrameDestroy(frame);
    }
    // Whether the name entry holds a valid name other than the old one; *newName gets it.
    bool NewNameUsable(char16_t (&newName)[GC_CHAR_NAME_CHARS]) const {
        ReadNewName(newName);
        // Stays 0 when the entry is missing, which makes the name unusable.
        uint32_t valid = 0;
        if (const uint32_t entry = Child(NameChild()))
            FrameSendMsg(entry, NAMECREATOR_MSG_IS_VALID, nullptr, &valid);
        return valid && newName[0] && StrCmp(newName, m_oldName) != 0;
    }
    // The overlay and the registration must both precede SendRequest: OnAppMsg drops a result that
    // finds no overlay, and without the registration the message isn't asked for.
    void Send() {
        const uint32_t frame = FrameId();
        if (Child(UICH_RENAME_CHILD_WAIT)) {
            LogMsg(LOG_ERROR, "UI: a rename is already running; the second one is dropped");
            return;
        }
        // Fixes the name for this request; the reply must carry the same one.
        ReadNewName(m_newName);
        FrameEnable(frame, false);
        FrameCreate(frame, 0, UICH_RENAME_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        SendRequest();
    }

    char16_t m_oldName[GC_CHAR_NAME_CHARS] = {};
    char16_t m_newName[GC_CHAR_NAME_CHARS] = {};

  private:
    void Place(Coord2f size, Coord2f* used) {
        CUiChPlacer placer(FrameId(), size, used);
        // First code is rightmost, so Rename stands in the corner with Cancel to its left.
        const uint32_t buttons[] = {UICH_RENAME_CHILD_RENAME, UICH_RENAME_CHILD_CANCEL};
        // The row goes first because it takes its height off the bottom; the content then fills
        // what is left from the top.
        placer.BottomRow(buttons, 2, PLACE_BUTTONS, BUTTON_MIN_WIDTH);
        PlaceContent(&placer);
    }
    void ReadNewName(char16_t (&name)[GC_CHAR_NAME_CHARS]) const {
        // Emptied first so that a missing entry yields an empty name instead of leftover
        // characters.
        name[0] = 0;
        if (const uint32_t entry = Child(NameChild()))
            FrameSendMsg(entry, NAMECREATOR_MSG_GET_TEXT, Word(GC_CHAR_NAME_CHARS), name);
        name[GC_CHAR_NAME_CHARS - 1] = 0;
    }
    // The overlay goes and the dialog comes back, whatever the result.
    void Finish() {
        const uint32_t frame = FrameId();
        if (const uint32_t wait = Child(UICH_RENAME_CHILD_WAIT))
            FrameDestroy(wait);
        // Undoes the registration made by Send, so each request registers anew.
        FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
        // Comes last: enabling recomputes the buttons from what the entry now holds.
        FrameEnable(frame, true);
    }
};

// ---- the rename dialog

class CRenameDlg : public CRenameBase {
  protected:
    void CreateContent() override {
        const uint32_t frame = FrameId();
        // Static because its address is handed to the new frame as the creation parameter and
        // stays valid after this method returns.
        static const uint32_t s_creator = NAME_CREATOR_CHARACTER;
        const uint32_t entry = FrameCreate(frame, CHILD_STYLES, UICH_RENAME_CHILD_NAME,
                                           UiNameCreatorProc,
                                           const_cast<uint32_t*>(&s_creator), nullptr);
        FrameCreate(frame, CHILD_STYLES, UICH_RENAME_CHILD_MESSAGE, CtlTextProc,
                    Coded(TextEncode(TEXT_RENAME_MESSAGE, TEXT_PARAM_LITERAL1, m_oldName, 0)),
                    nullptr);
        if (entry)
            FrameSetFocus(entry);
    }
    uint32_t NameChild() const override { return UICH_RENAME_CHILD_NAME; }
    uint32_t ResultCode() const override { return GC_APP_MSG_RENAMED; }
    void SendRequest() override { s_procs.GcRenameCharacter(m_oldName, m_newName); }
    void UpdateButtons() override {
        const bool enabled = Enabled();
        Enable(UICH_RENAME_CHILD_CANCEL, enabled);
        // Scratch space: the check must not write m_newName, which belongs to a request.
        char16_t newName[GC_CHAR_NAME_CHARS];
        Enable(UICH_RENAME_CHILD_RENAME, enabled && NewNameUsable(newName));
    }

    void PlaceContent(CUiChPlacer* placer) override {
        placer->Place(UICH_RENAME_CHILD_MESSAGE, PLACE_TOP);
        placer->Lines(1);
        placer->Place(UICH_RENAME_CHILD_NAME, PLACE_TOP);
    }
};

// ---- the paid-rename dialog

class CPaidRenameDlg : public CRenameBase {
  protected:
    // Rename asks first; the box's Yes sends.
    void RenamePressed() override { Confirm(); }
    // Yes arrives as a notification from the box's child code, after Confirm has long returned.
    // Other answers need no action here, as nothing has been sent or disabled yet.
    void OtherNotify(const FrameNotify* n) override {
        if (n->code == UICH_PAID_CHILD_CONFIRM_EDIT && n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
            UpdateButtons();
        else if (n->code == UICH_PAID_CHILD_CONFIRM_BOX && n->notifyId == DLG_MSG_NOTIFY_YES)
            Send();
    }
    void CreateContent() override {
        const uint32_t frame = FrameId();
        const uint32_t credits = Credits();
        Text(UICH_PAID_CHILD_CONFIRM_LABEL, CHILD_STYLES, TextEncodeId(TEXT_CONFIRM_LABEL));
        const uint32_t edit = FrameCreate(frame, EDIT_STYLES, UICH_PAID_CHILD_CONFIRM_EDIT,
                                          UiCtlEditProc, nullptr, nullptr);
        Text(UICH_PAID_CHILD_NAME_LABEL, CHILD_STYLES, TextEncodeId(TEXT_NAME_LABEL));
        static const uint32_t s_creator = NAME_CREATOR_CHARACTER;
        FrameCreate(frame, CHILD_STYLES, UICH_PAID_CHILD_NAME, UiNameCreatorProc,
                    const_cast<uint32_t*>(&s_creator), nullptr);
        if (const uint32_t message = FrameCreate(frame, CHILD_STYLES, UICH_PAID_CHILD_MESSAGE,
                                                 CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(message,
                                  TextEncode(TEXT_PAID_MESSAGE, TEXT_PARAM_LITERAL1, m_oldName,
                                             TEXT_PARAM_NUM1, credits, 0));
        FrameCreate(frame, CHILD_STYLES, UICH_PAID_CHILD_CREDITS_MARK, CtlImageListProc, nullptr,
                    nullptr);
        // Created without text; the ShowMark calls below fill both labels.
        Text(UICH_PAID_CHILD_CREDITS_TEXT, MARK_TEXT_STYLES, nullptr);
        FrameCreate(frame, CHILD_STYLES, UICH_PAID_CHILD_MATCH_MARK, CtlImageListProc, nullptr,
                    nullptr);
        Text(UICH_PAID_CHILD_MATCH_TEXT, MARK_TEXT_STYLES, nullptr);
        // Must follow the creation of the marks and labels, since ShowMark skips children that
        // don't exist. The credits line is set only here, while UpdateButtons reads the count
        // afresh for its own check.
        ShowMark(UICH_PAID_CHILD_CREDITS_MARK, UICH_PAID_CHILD_CREDITS_TEXT, credits > 0,
                 TEXT_CREDITS, TEXT_NO_CREDITS);
        ShowMark(UICH_PAID_CHILD_MATCH_MARK, UICH_PAID_CHILD_MATCH_TEXT, false, TEXT_MATCH,
                 TEXT_MISMATCH);
        if (edit)
            FrameSetFocus(edit);
    }
    uint32_t NameChild() const override { return UICH_PAID_CHILD_NAME; }
    uint32_t ResultCode() const override { return GC_APP_MSG_PAID_RENAME; }
    void SendRequest() override { s_procs.GcPaidRenameCharacter(m_oldName, m_newName); }
    // The result holds an error and two names but no count, so the used credit is counted on this
    // side.
    void Succeeded() override { s_procs.GcIncAccountCount(); }
    void UpdateButtons() override {
        const bool enabled = Enabled();
        Enable(UICH_RENAME_CHILD_CANCEL, enabled);
        bool ready = false;
        // While disabled, the typed name isn't tested and its mark keeps its last state; Rename is
        // off regardless.
        if (enabled) {
            const bool match =
                UiChEditMatchesName(Child(UICH_PAID_CHILD_CONFIRM_EDIT), m_oldName);
            ShowMark(UICH_PAID_CHILD_MATCH_MARK, UICH_PAID_CHILD_MATCH_TEXT, match, TEXT_MATCH,
                     TEXT_MISMATCH);
            char16_t newName[GC_CHAR_NAME_CHARS];
            // All three must hold. With the old name "Bob Smith", typing " bob  smith " matches,
            // but Rename still waits for a valid, different new name and at least one credit.
            ready = match && NewNameUsable(newName) && Credits() > 0;
        }
        Enable(UICH_RENAME_CHILD_RENAME, ready);
    }

  private:
    static uint32_t Credits() {
        return UiChPaidRenamesLeft(s_procs.GcGetAccountValue(UICH_ACCOUNT_VALUE_RENAMES),
                                   s_procs.GcGetAccountCount());
    }
    void Text(uint32_t code, uint32_t styles, const char16_t* coded) {
        FrameCreate(FrameId(), styles, code, CtlTextProc, Coded(coded), nullptr);
    }
    // Sets image and label from one flag so that they can't contradict each other.
    void ShowMark(uint32_t mark, uint32_t text, bool good, uint32_t goodText, uint32_t badText) {
        if (const uint32_t image = Child(mark))
            CtlImageListSetImage(image, s_marks, good ? UICH_MARK_GOOD : UICH_MARK_BAD);
        if (const uint32_t label = Child(text))
            CtlTextSetCodedText(label, TextEncodeId(good ? goodText : badText));
    }
    // Asks before spending a credit; the box's Yes sends the rename.
    void Confirm() {
        const uint32_t frame = FrameId();
        // A second press while the box is open or a request is running does nothing.
        if (Child(UICH_PAID_CHILD_CONFIRM_BOX) || Child(UICH_RENAME_CHILD_WAIT))
            return;
        DlgMsgButtonAsk(frame, CONFIRM_BOX_STYLES, UICH_PAID_CHILD_CONFIRM_BOX,
                        TextEncodeId(TEXT_CONFIRM), TEXT_CONFIRM_YES, TEXT_CONFIRM_NO);
    }
    void PlaceContent(CUiChPlacer* placer) override {
        placer->Place(UICH_PAID_CHILD_MESSAGE, PLACE_TOP);
        placer->Lines(1);
        placer->Beside(UICH_PAID_CHILD_CREDITS_MARK, UICH_PAID_CHILD_CREDITS_TEXT, MARK_INDENT);
        placer->Lines(1);
        placer->Place(UICH_PAID_CHILD_CONFIRM_LABEL, PLACE_TOP);
        placer->Lines(1);
        placer->Place(UICH_PAID_CHILD_CONFIRM_EDIT, PLACE_TOP, CONFIRM_EDIT_MIN_WIDTH);
        placer->Lines(1);
        placer->Beside(UICH_PAID_CHILD_MATCH_MARK, UICH_PAID_CHILD_MATCH_TEXT, MARK_INDENT);
        placer->Lines(1);
        placer->Place(UICH_PAID_CHILD_NAME_LABEL, PLACE_TOP);
        placer->Lines(1);
        placer->Place(UICH_PAID_CHILD_NAME, PLACE_TOP);
    }
};

} // namespace charrename
} // namespace

// The comparison guards the unsigned subtraction: 5 bought and 2 used leave 3, while 2 bought and
// 3 used give 0 instead of wrapping to 4294967295.
uint32_t UiChPaidRenamesLeft(uint32_t bought, uint32_t used) {
    return bought > used ? bought - used : 0;
}

// Copies the table, so the caller's may go away; null restores the defaults. Every entry must be
// set, as the dialogs call them without checking.
void UiChRenameInstall(const UiChRenameProcs* procs) {
    charrename::s_procs = procs ? *procs : charrename::DEFAULT_PROCS;
}

int UiChRenameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<charrename::CRenameDlg>(hdr, p1, p2);
}

// The class messages are answered here and don't reach a dialog object; they load and close the
// mark images that the dialogs share.
int UiChPaidRenameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace charrename;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Loads only when no list is held, so a repeated class init doesn't replace the handle.
        if (!s_marks)
            s_marks = UiCtlArtImageList(0, 7, 18, Coord2u{32, 32}, Coord2u{64, 64}, ART_MARKS, 4);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_marks = HandleCloseSafe(s_marks);
        return 0;
    default:
        break;
    }
    return UiCtlProc<CPaidRenameDlg>(hdr, p1, p2);
}
