/*
 * Lets a player without a guild found one for a fee, from a vendor window page. The page starts
 * either as a plain text with an exit button, when the player has a guild, or as a form with name,
 * tag, fee and register button; losing the guild turns the first into the second. Each change in
 * the form, the carried gold or a pending request leads to UpdateButton, which decides whether
 * registering is possible. Register sends the request and sets a flag, and the page then waits for
 * a notice (refused) or a value message (accepted), the latter closing it.
 */
#include "ui/game/items/vendor/vnguildregister.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/root/uierror.h"
#include "ui/char/uinameentry.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace vnguildregister {

// Set from sending the request until its answer. It blocks a second request, and answers that
// arrive while it is clear are ignored.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x1;
// BuildForm runs only from MODE_UNINITIALIZED. A page goes straight to MODE_REGISTER, or to
// MODE_IN_GUILD and, on a guild reset, through MODE_UNINITIALIZED to MODE_REGISTER. No path leads
// back from there.
enum Mode : uint32_t { MODE_UNINITIALIZED = 0, MODE_IN_GUILD = 1, MODE_REGISTER = 2 };

constexpr uint32_t CHILD_STYLES = 0x20100, GUILD_TEXT_STYLES = 0x100, FORM_CHILD_STYLES = 0x300;
constexpr uint32_t LABEL_TEXT_STYLE = 7, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_REGISTER = 35, TEXT_EXIT = 967, TEXT_IN_GUILD = 1032;
constexpr uint32_t TEXT_NAME_LABEL = 1025, TEXT_TAG_LABEL = 1026;
// The refusal code whose text takes the guild name as a parameter; ShowRefusal treats it apart.
constexpr uint32_t REFUSAL_NAMES_GUILD = 14;
constexpr float BUTTON_MIN_WIDTH = 100;

const VnGuildRegisterProcs s_defaults = {
    .ownGuildId = GuildCliGetOwnGuildId,
    .guildName = GuildCliGetGuildName,
    .sendRegister = CharCliGuildSendRegister,
};
// Not null as long as it is changed through VnGuildRegisterInstall, so the calls below use it
// unchecked.
const VnGuildRegisterProcs* s_procs = &s_defaults;

// Message parameters are pointers; this packs a buffer size into one, and FormProc unpacks it with
// the reverse cast.
void* Word(uint64_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// ---- Form ----

class CGuildRegisterForm : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        Label(VN_GUILD_FORM_CHILD_NAME_LABEL, TEXT_NAME_LABEL);
        // The creator control gets the kind by address, and the same local is rewritten for the
        // tag below. The value therefore has to be read during creation; the address is no good
        // afterwards.
        uint32_t kind = NAME_CREATOR_GUILD;
        const uint32_t name = FrameCreate(frame, FORM_CHILD_STYLES, VN_GUILD_FORM_CHILD_NAME,
                                          UiNameCreatorProc, &kind, nullptr);
        Label(VN_GUILD_FORM_CHILD_TAG_LABEL, TEXT_TAG_LABEL);
        kind = NAME_CREATOR_GUILD_TAG;
        FrameCreate(frame, FORM_CHILD_STYLES, VN_GUILD_FORM_CHILD_TAG, UiNameCreatorProc, &kind,
                    nullptr);
        if (name)
            FrameSetFocus(name);
    }

    // A change in either entry is passed up as one notification without saying which. The page
    // needs no more, since it asks for the validity of both together.
    void OnNotify(const FrameNotify* n) override {
        if (n && (n->code == VN_GUILD_FORM_CHILD_NAME || n->code == VN_GUILD_FORM_CHILD_TAG) &&
            n->notifyId == NAMECREATOR_NOTIFY_CHANGED)
            FrameNotifyParent(FrameId(), NAMECREATOR_NOTIFY_CHANGED, nullptr, nullptr);
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m && m->clientSize.x > 0 && m->clientSize.y > 0)
            Arrange(m->clientSize, nullptr);
    }
    // Runs the same Arrange as the layout, only with a place to add up the used size, so the
    // measured and the laid out form cannot drift apart.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        Coord2f used{0, 0};
        Arrange(Coord2f{m->w, m->h}, &used);
        *m->result = used;
    }

  private:
    void Label(uint32_t code, uint32_t text) {
        if (const uint32_t t = FrameCreate(FrameId(), FORM_CHILD_STYLES, code, CtlTextProc,
                                           nullptr, nullptr)) {
            CtlTextSetCodedText(t, TextEncodeId(text));
            FrameSetTextStyle(t, LABEL_TEXT_STYLE);
            const uint32_t color = LABEL_COLOR;
            CtlTextSetColor(t, &color);
        }
    }

    // One under the other from the top: name label, name, tag label, tag.
    void Arrange(Coord2f size, Coord2f* used) {
        // The rectangle still free. Each child and each gap takes its part off it, so the order of
        // the loop is the order on screen.
        Rect2f m{0, 0, size.x, size.y};
        const float h = FrameGetTextHeight(FrameId());
        const uint32_t order[] = {VN_GUILD_FORM_CHILD_NAME_LABEL, VN_GUILD_FORM_CHILD_NAME,
                                  VN_GUILD_FORM_CHILD_TAG_LABEL, VN_GUILD_FORM_CHILD_TAG};
        // Gap after the child of the same index, so both arrays must keep the same length. With a
        // text height of 16 they are 8, 32, 8 and 0: a label stays close to its entry, and the two
        // pairs stand apart.
        const float gaps[] = {h / 2, 2 * h, h / 2, 0};
        for (size_t i = 0; i < std::size(order); ++i) {
            if (const uint32_t child = FrameGetChild(FrameId(), order[i])) {
                if (used)
                    FrameMeasureInMargins(child, 0x114, &m, used, nullptr);
                else
                    FrameLayoutInMargins(child, 0x114, &m, nullptr);
            }
            // Outside the child check on purpose of position: a child that does not exist still
            // leaves its gap.
            if (gaps[i] > 0) {
                if (used)
                    FrameMarginsConsume(gaps[i], FRAME_MARGINS_TOP, &m, used);
                else
                    FrameMarginsShrink(gaps[i], FRAME_MARGINS_TOP, &m);
            }
        }
    }
};

// Answers the page's questions about the typed text and hands everything else to the control
// class. The questions need an output pointer in p2; without one they return 0 and do nothing.
int FormProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
    case VN_GUILD_FORM_MSG_GET_NAME:
    case VN_GUILD_FORM_MSG_GET_TAG: {
        if (!p2)
            return 0;
        const uint32_t entry = FrameGetChild(id, hdr->msgId == VN_GUILD_FORM_MSG_GET_NAME
                                                     ? VN_GUILD_FORM_CHILD_NAME
                                                     : VN_GUILD_FORM_CHILD_TAG);
        // Size of the caller's buffer in characters, not bytes. The buffer is terminated before
        // the entry is asked, so a missing entry yields an empty string; a size of 0 writes
        // nothing at all.
        const uint32_t count = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (count)
            static_cast<char16_t*>(p2)[0] = 0;
        if (entry && count)
            FrameSendMsg(entry, NAMECREATOR_MSG_GET_TEXT, p1, p2);
        return 1;
    }
    case VN_GUILD_FORM_MSG_IS_VALID: {
        if (!p2)
            return 0;
        // Both start as invalid, so an entry that does not exist makes the form invalid.
        uint32_t nameValid = 0, tagValid = 0;
        if (const uint32_t e = FrameGetChild(id, VN_GUILD_FORM_CHILD_NAME))
            FrameSendMsg(e, NAMECREATOR_MSG_IS_VALID, nullptr, &nameValid);
        if (const uint32_t e = FrameGetChild(id, VN_GUILD_FORM_CHILD_TAG))
            FrameSendMsg(e, NAMECREATOR_MSG_IS_VALID, nullptr, &tagValid);
        *static_cast<uint32_t*>(p2) = nameValid && tagValid ? 1 : 0;
        return 1;
    }
    default:
        return UiCtlProc<CGuildRegisterForm>(hdr, p1, p2);
    }
}

// ---- Page ----

class CGuildRegisterPage : public CUiCtl {
  public:
    // The record's first word is the vendor descriptor. A missing one or one for another service
    // is logged, but the page is still built, with a fee of 0 when there is none. A fee wider than
    // 32 bits is capped: 4294967296 becomes 4294967295, where a plain cast would make it 0.
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_GUILD_REGISTER)
            LogMsg(LOG_ERROR, "Vendor guild register page: made for another service");
        // A fee beyond any purse is never affordable.
        m_cost = d ? (d->serviceValue <= UINT32_MAX ? uint32_t(d->serviceValue) : UINT32_MAX) : 0;
        if (s_procs->ownGuildId() != 0) {
            m_mode = MODE_IN_GUILD;
            const uint32_t frame = FrameId();
            if (const uint32_t t = FrameCreate(frame, GUILD_TEXT_STYLES,
                                               VN_GUILD_REGISTER_CHILD_GUILD, CtlTextProc, nullptr,
                                               nullptr)) {
                // An unknown guild name is shown as an empty one, since the text needs a string
                // for its parameter.
                const char16_t* name = s_procs->guildName(s_procs->ownGuildId());
                CtlTextSetCodedText(
                    t, TextEncode(TEXT_IN_GUILD, TEXT_PARAM_LITERAL1, name ? name : u"", 0));
            }
            VnPageCreateButton(frame, CHILD_STYLES, VN_GUILD_REGISTER_CHILD_EXIT, TEXT_EXIT,
                               nullptr);
            // This mode waits for nothing but the loss of the guild. The messages about answers
            // and gold are registered by BuildForm, once there is a form to use them.
            FrameRegisterMsg(frame, UI_MSG_GUILD_RESET);
            return;
        }
        BuildForm();
    }

    // The code is that of the child that notified. The form arrives under the code of the view
    // around it, because the view is the page's direct child.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_GUILD_REGISTER_CHILD_REGISTER:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Register();
            return;
        case VN_GUILD_REGISTER_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_GUILD_REGISTER_CHILD_FORM:
            if (n->notifyId == NAMECREATOR_NOTIFY_CHANGED)
                UpdateButton();
            return;
        default:
            return;
        }
    }

    void OnUiMsg(uint32_t msg, const void* payload) {
        switch (msg) {
        // The request was refused. The flag is cleared before UpdateButton, which would otherwise
        // keep the button off, and the player can try again with the text still in the form.
        case UI_MSG_CHAR_VENDOR_NOTICE: {
            const auto* m = static_cast<const UiMsgVendorNotice*>(payload);
            if (!m || m->transaction != CHAR_TRANSACTION_GUILD_REGISTER ||
                !(m_flags & FLAG_TRANSACTION_ISSUED))
                return;
            m_flags &= ~FLAG_TRANSACTION_ISSUED;
            UpdateButton();
            // A code too wide for 32 bits is passed as 0 instead of being cut to some other code.
            ShowRefusal(m->code <= UINT32_MAX ? uint32_t(m->code) : 0u);
            return;
        }
        // The request was accepted, so the page asks its parent to close it. The same two checks
        // as for a notice keep answers to other services away.
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (const auto* m = static_cast<const UiMsgVendorValue*>(payload);
                !m || m->transaction != CHAR_TRANSACTION_GUILD_REGISTER ||
                !(m_flags & FLAG_TRANSACTION_ISSUED))
                return;
            m_flags &= ~FLAG_TRANSACTION_ISSUED;
            FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case UI_MSG_GUILD_INFO:
            // The new guild arrived: registering is done here.
            if (m_mode == MODE_REGISTER)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        // The guild is gone, so the text about it makes way for the form. The registration is
        // dropped first because BuildForm registers the same message again, and the mode is set
        // back because BuildForm refuses any other.
        case UI_MSG_GUILD_RESET:
            if (m_mode == MODE_IN_GUILD) {
                const uint32_t frame = FrameId();
                FrameDestroyChildren(frame);
                FrameUnregisterMsg(frame, UI_MSG_GUILD_RESET);
                m_mode = MODE_UNINITIALIZED;
            }
            // In MODE_REGISTER the form already stands, and what the player typed is left alone.
            if (m_mode != MODE_REGISTER)
                BuildForm();
            return;
        // More or less gold can carry the player over the fee in either direction.
        case UI_MSG_ITEM_GOLD:
            UpdateButton();
            return;
        default:
            return;
        }
    }

    // Space is given out in turn: guild text, buttons, gold, and the form last with what remains.
    // Children that the current mode lacks are skipped, so one routine serves both modes.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f margins{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t guild = FrameGetChild(frame, VN_GUILD_REGISTER_CHILD_GUILD))
            FrameLayoutInMargins(guild, 0x114, &margins, nullptr);
        // The buttons share one row, so they are laid out in a copy. Taking each from margins
        // itself would count their heights twice; instead the tallest is removed once below.
        // Buttons 24 and 28 high cost 28.
        Rect2f row = margins;
        float tallest = 0;
        for (uint32_t code : {VN_GUILD_REGISTER_CHILD_EXIT, VN_GUILD_REGISTER_CHILD_REGISTER}) {
            const uint32_t button = FrameGetChild(frame, code);
            if (!button)
                continue;
            // Made anew for each button, because the layout call writes the resulting size into
            // it.
            FrameMarginsParams params = {};
            params.inputMask = 0x4; // at least the minimum width
            params.inputDims = Coord2f{BUTTON_MIN_WIDTH, 0};
            FrameLayoutInMargins(button, 0x89, &row, &params);
            tallest = MathMax(tallest, params.outDims.y);
        }
        FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &margins);
        if (const uint32_t gold = FrameGetChild(frame, VN_GUILD_REGISTER_CHILD_GOLD))
            FrameLayoutInMargins(gold, 0x109, &margins, nullptr);
        if (const uint32_t form = FrameGetChild(frame, VN_GUILD_REGISTER_CHILD_FORM))
            FrameLayoutInMargins(form, 0x60, &margins, nullptr);
    }

  private:
    // The form sits inside a scrolling view, and this steps from the view to its content. Callers
    // treat 0 as no form.
    uint32_t Form() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_GUILD_REGISTER_CHILD_FORM));
    }

    // Builds the registering half of the page, at most once. The button state is worked out last,
    // because it needs both the register button and the form with its entries.
    void BuildForm() {
        if (m_mode != MODE_UNINITIALIZED) {
            LogMsg(LOG_ERROR, "Vendor guild register page: the form is built already");
            return;
        }
        m_mode = MODE_REGISTER;
        const uint32_t frame = FrameId();
        FrameRegisterMsg(frame, UI_MSG_GUILD_INFO);
        FrameRegisterMsg(frame, UI_MSG_GUILD_RESET);
        VnPageRegisterResults(frame);
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
        // The view creates the form itself from this procedure, so the page never holds the form's
        // id and looks it up through Form().
        CtlViewContent view = {0, GuildRegisterFormProc, nullptr};
        FrameCreate(frame, CHILD_STYLES, VN_GUILD_REGISTER_CHILD_FORM, UiCtlViewProc, &view,
                    nullptr);
        const uint32_t gold = FrameCreate(frame, CHILD_STYLES, VN_GUILD_REGISTER_CHILD_GOLD,
                                          GmGoldProc, nullptr, nullptr);
        VnShowGold(gold, m_cost);
        VnPageCreateButton(frame, CHILD_STYLES, VN_GUILD_REGISTER_CHILD_REGISTER, TEXT_REGISTER,
                           nullptr);
        VnPageCreateButton(frame, CHILD_STYLES, VN_GUILD_REGISTER_CHILD_EXIT, TEXT_EXIT, nullptr);
        UpdateButton();
    }

    // A form that is absent or does not answer leaves the 0 in place and counts as invalid.
    bool NameAndTagValid() const {
        uint32_t valid = 0;
        if (const uint32_t form = Form())
            FrameSendMsg(form, VN_GUILD_FORM_MSG_IS_VALID, nullptr, &valid);
        return valid != 0;
    }

    // All four conditions must hold: no request pending, no guild, enough gold and a valid form.
    // Gold equal to the fee is enough: with a fee of 100, carrying 100 passes and 99 fails.
    void UpdateButton() {
        const bool on = !(m_flags & FLAG_TRANSACTION_ISSUED) && s_procs->ownGuildId() == 0 &&
                        VnMerchantGetProcs().carriedGold() >= m_cost && NameAndTagValid();
        VnPageEnable(FrameId(), VN_GUILD_REGISTER_CHILD_REGISTER, on);
    }

    // What the player typed, always terminated and zero-padded.
    void ReadForm(char16_t (&name)[VN_GUILD_NAME_CHARS],
                  char16_t (&tag)[VN_GUILD_TAG_SEND_CHARS]) const {
        // Both arrays are cleared whole, not just terminated, so no stale stack contents go out
        // behind a short name.
        std::fill(std::begin(name), std::end(name), char16_t(0));
        std::fill(std::begin(tag), std::end(tag), char16_t(0));
        if (const uint32_t form = Form()) {
            FrameSendMsg(form, VN_GUILD_FORM_MSG_GET_NAME, Word(VN_GUILD_NAME_CHARS), name);
            // The form is offered VN_GUILD_TAG_CHARS, while the array is sized for sending by
            // VN_GUILD_TAG_SEND_CHARS. Any elements past the first count stay zero.
            FrameSendMsg(form, VN_GUILD_FORM_MSG_GET_TAG, Word(VN_GUILD_TAG_CHARS), tag);
        }
        // Ends both strings whatever the entries wrote, so later readers can rely on the
        // terminator.
        name[VN_GUILD_NAME_CHARS - 1] = 0;
        tag[VN_GUILD_TAG_CHARS - 1] = 0;
    }

    void Register() {
        // A click may reach a button whose state is stale; the rules are checked again.
        if (m_mode != MODE_REGISTER || (m_flags & FLAG_TRANSACTION_ISSUED) ||
            s_procs->ownGuildId() != 0 || VnMerchantGetProcs().carriedGold() < m_cost ||
            !NameAndTagValid())
            return;
        // Switched off directly, since the flag UpdateButton would go by is not set yet.
        VnPageEnable(FrameId(), VN_GUILD_REGISTER_CHILD_REGISTER, false);
        char16_t name[VN_GUILD_NAME_CHARS], tag[VN_GUILD_TAG_SEND_CHARS];
        ReadForm(name, tag);
        s_procs->sendRegister(m_cost, name, tag);
        // From here the button stays off through gold and text changes, until a notice or value
        // message for this service clears the flag.
        m_flags |= FLAG_TRANSACTION_ISSUED;
    }

    // A box from an earlier refusal is destroyed first, because the new one takes the same child
    // code.
    void ShowRefusal(uint32_t code) {
        const uint32_t frame = FrameId();
        if (const uint32_t open = FrameGetChild(frame, VN_GUILD_REGISTER_CHILD_MSGBOX))
            FrameDestroy(open);
        const uint32_t text = VnTransactionErrorText(CHAR_TRANSACTION_GUILD_REGISTER, code);
        // Only this code's text is encoded with a name, read from the form, which is still there
        // after a refusal. The other texts are shown by id alone.
        if (code == REFUSAL_NAMES_GUILD) {
            char16_t name[VN_GUILD_NAME_CHARS], tag[VN_GUILD_TAG_SEND_CHARS];
            ReadForm(name, tag);
            UiErrorShowMessageBoxCoded(frame, VN_GUILD_REGISTER_CHILD_MSGBOX,
                                       TextEncode(text, TEXT_PARAM_LITERAL1, name, 0), false,
                                       false);
        } else {
            UiErrorShowMessageBox(frame, VN_GUILD_REGISTER_CHILD_MSGBOX, text, false, false);
        }
    }

    // Fixed when the page is made. The same amount is shown, compared with the carried gold and
    // sent with the request.
    uint32_t m_cost = 0;
    uint32_t m_flags = 0;
    Mode m_mode = MODE_UNINITIALIZED;
};

} // namespace vnguildregister
} // namespace

// Null brings back the real services. The pointer is kept, not the table, so a table passed in has
// to outlive its use.
void VnGuildRegisterInstall(const VnGuildRegisterProcs* procs) {
    vnguildregister::s_procs = procs ? procs : &vnguildregister::s_defaults;
}

// The game's messages are passed to OnUiMsg by hand here, and all others go through the common
// control procedure. A message handled by OnUiMsg must therefore also be listed in this switch.
int GuildRegisterPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildregister;
    switch (hdr->msgId) {
    case UI_MSG_CHAR_VENDOR_NOTICE:
    case UI_MSG_CHAR_VENDOR_VALUE:
    case UI_MSG_GUILD_INFO:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_ITEM_GOLD:
        // Without a stored page object there is nothing to call, and the message is dropped.
        if (hdr->param && *hdr->param)
            static_cast<CGuildRegisterPage*>(CUiCtl::GetInstance(hdr))->OnUiMsg(hdr->msgId, p1);
        return 0;
    default:
        return UiCtlProc<CGuildRegisterPage>(hdr, p1, p2);
    }
}

// Gives the form's procedure a name visible outside the anonymous namespace; BuildForm hands this
// one to the view.
int GuildRegisterFormProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnguildregister::FormProc(hdr, p1, p2);
}
