/*
 * Runs the vendor page on which a guild leader designs the guild's tabard and pays to have it set.
 * The page has two shapes: without a guild it shows a help line and a cancel button, with one it
 * shows the doll, three pickers, the fee and the buttons, and guild messages switch it from one to
 * the other. The pickers write their choices into one shared design, which goes to the doll for
 * preview and, on Accept, to the server with the fee. Accept stays blocked from sending until the
 * answer comes. The services behind all this sit in a replaceable table, and the art for the arrow
 * and zoom buttons is drawn at the end.
 */
#include "ui/game/items/vendor/vnguildtabard.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/root/uierror.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace vnguildtabard {

// Set when a request is sent; while it is set, CanAccept refuses a second one and a vendor answer
// counts as meant for this page.
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x1;
enum Mode : uint32_t { MODE_NONE = 0, MODE_EMPTY = 1, MODE_FULL = 2 };

constexpr uint32_t HELP_STYLES = 0x40000, CHILD_STYLES = 0x20000, EMPTY_CANCEL_STYLES = 0x220000;
constexpr uint32_t HELP_TEXT_STYLE = 8;
constexpr uint32_t TEXT_HELP_FULL = 1027, TEXT_HELP_EMPTY = 1037, TEXT_ACCEPT = 35;
constexpr uint32_t TEXT_RANDOM = 34, TEXT_CANCEL = 967;
// The rank test is a lower bound: 4 is refused, 5 and above pass.
constexpr int32_t RANK_LEADER = 5;
constexpr float BUTTON_MIN_WIDTH = 100, PICKER_GAP = 4;

constexpr uint32_t ARROW_ART = 111776, ARROW_IMAGES = 10;
constexpr uint32_t ARROW_FORMAT = 3, ARROW_TEX_OP = 7, ARROW_FLAGS = 18;
// One image list shared by the buttons that carry the art class; it is loaded at the first class
// init and closed at class term.
HANDLE s_arrowImages = nullptr;

// Registered by BuildFull and unregistered as a group on a guild reset. A message added here also
// needs a case in GuildTabardPageProc, or it never reaches OnUiMsg. UI_MSG_GUILD_INFO is left out
// because only the empty page listens for it.
const uint32_t s_fullMsgs[] = {UI_MSG_CHAR_VENDOR_NOTICE, UI_MSG_CHAR_VENDOR_VALUE,
                               UI_MSG_ITEM_GOLD, UI_MSG_GUILD_OWN_RANK, UI_MSG_GUILD_RESET};

const GuildTabard* OwnTabard() {
    const uint32_t guild = GuildCliGetOwnGuildId();
    return guild ? GuildCliGetTabard(guild) : nullptr;
}
// The first five words are narrowed to bytes, so a value such as 0x101 would arrive as 1; the
// design must be in range before it gets here.
void SendTabard(uint32_t fee, const GuildTabard& t) {
    // The request carries the colours, pair and pattern as bytes; they are in range here.
    const uint8_t bytes[5] = {uint8_t(t.values[0]), uint8_t(t.values[1]), uint8_t(t.values[2]),
                              uint8_t(t.values[3]), uint8_t(t.values[4])};
    CharCliGuildSendTabard(fee, bytes, t.values[GUILD_TABARD_EMBLEM],
                           t.values[GUILD_TABARD_EXTRA]);
}
const VnGuildTabardProcs s_defaults = {
    .ownGuildId = GuildCliGetOwnGuildId,
    .ownGuildTabard = OwnTabard,
    .ownRank = GuildCliGetOwnRank,
    .controlledAgent = CharCliAgentGetControlled,
    .sendTabard = SendTabard,
    .random = RandomUnsigned,
    .validEmblemCount = ConstGuildGetValidEmblemCount,
    .dollProc = GmAgentDollProc,
};
// The table is borrowed, not copied, so an installed one must outlive its use. Its entries are
// called without a null check.
const VnGuildTabardProcs* s_procs = &s_defaults;

// Every word counts, the extra one included, so a difference in a single value makes the design a
// new one.
bool SameTabard(const GuildTabard& a, const GuildTabard& b) {
    return std::equal(std::begin(a.values), std::end(a.values), std::begin(b.values));
}

// The page's control. `m_mode` tells which set of children and messages is in place, and handlers
// test it because notices and messages can arrive that only suit the other set. `m_design` is the
// one copy of the design that is previewed, compared and sent.
class CGuildTabardPage : public CUiCtl {
  public:
    // The first word of the creation record points to the service descriptor. Another service is
    // only logged and the page is still built; without a descriptor the fee is 0. A fee that does
    // not fit 32 bits is held at UINT32_MAX, since a plain cast would turn 0x100000064 into 100.
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_GUILD_TABARD)
            LogMsg(LOG_ERROR, "Vendor guild tabard page: made for another service");
        // A fee beyond any purse is never affordable.
        m_fee = d ? (d->serviceValue <= UINT32_MAX ? uint32_t(d->serviceValue) : UINT32_MAX) : 0;
        // The fee has to be set by now, because BuildFull both shows it and tests it against the
        // purse.
        if (s_procs->ownGuildId() != 0)
            BuildFull();
        else
            BuildEmpty();
    }

    // Pickers report a change with the same click notice as buttons, so one filter serves both,
    // and the child code tells them apart.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK || m_mode == MODE_NONE)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_TABARD_CHILD_CANCEL:
            FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_TABARD_CHILD_ZOOM:
            if (m_mode == MODE_FULL) {
                m_zoom = !m_zoom;
                // The flag was just flipped: a set flag before the flip frames close up.
                SetFraming(m_zoom ? VN_TABARD_FRAMING_FULL : VN_TABARD_FRAMING_CLOSE);
            }
            return;
        case VN_TABARD_CHILD_ACCEPT:
            Accept();
            return;
        case VN_TABARD_CHILD_RANDOM:
            if (m_mode == MODE_FULL)
                Randomize();
            return;
        case VN_TABARD_CHILD_COLOR_PICKER:
        case VN_TABARD_CHILD_EMBLEM_PICKER:
        case VN_TABARD_CHILD_PATTERN_PICKER:
            if (m_mode != MODE_FULL)
                return;
            // Only the picker that changed is asked to write. It updates the design in place, so
            // the choices of the other two remain.
            FrameSendMsg(n->frameId, VN_TABARD_PICKER_MSG_WRITE, nullptr, &m_design);
            ShowDesign();
            UpdateAccept();
            return;
        default:
            return;
        }
    }

    void OnUiMsg(uint32_t msg, const void* payload) {
        const uint32_t frame = FrameId();
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // The helper receives the flag word and the pending bit, so it can match the refusal
            // to this page's own request. Accept is worked out again only when it reports that the
            // refusal was ours.
            if (m_mode == MODE_FULL &&
                VnPageOnTransactionFailed(frame, CHAR_TRANSACTION_GUILD_TABARD,
                                          VN_TABARD_CHILD_MSGBOX, &m_flags,
                                          FLAG_TRANSACTION_ISSUED, payload))
                UpdateAccept(); // the design stays for another try
            return;
        case UI_MSG_CHAR_VENDOR_VALUE: {
            const auto* m = static_cast<const UiMsgVendorValue*>(payload);
            if (m_mode != MODE_FULL || !m || m->transaction != CHAR_TRANSACTION_GUILD_TABARD ||
                !(m_flags & FLAG_TRANSACTION_ISSUED))
                return;
            // The bit is cleared before the parent is told, and the page's state is not touched
            // afterwards, in case the parent closes the page in answer.
            m_flags &= ~FLAG_TRANSACTION_ISSUED;
            FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        }
        case UI_MSG_GUILD_INFO:
            if (m_mode == MODE_EMPTY) {
                // Both shapes use the same codes for the help line and Cancel, so the old children
                // must go before the new ones are made.
                FrameDestroyChildren(frame);
                // The full page does not listen for this message, and BuildEmpty registers it
                // again after a reset; left registered, it would be registered twice.
                FrameUnregisterMsg(frame, UI_MSG_GUILD_INFO);
                BuildFull();
            }
            return;
        case UI_MSG_GUILD_RESET:
            if (m_mode == MODE_FULL) {
                FrameDestroyChildren(frame);
                for (uint32_t m : s_fullMsgs)
                    FrameUnregisterMsg(frame, m);
                // Forgets a pending request: the guild it was made for is gone, and an answer that
                // still comes is ignored in the empty mode.
                m_flags = 0;
                BuildEmpty();
            }
            return;
        case UI_MSG_GUILD_OWN_RANK:
        case UI_MSG_ITEM_GOLD:
            if (m_mode == MODE_FULL)
                UpdateAccept();
            return;
        default:
            return;
        }
    }

    // Serves both shapes, since a child that does not exist is skipped. Space is taken from the
    // edges inwards: help at the top, buttons at the bottom, the fee above them, and doll and
    // pickers in what is left.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t help = FrameGetChild(frame, VN_TABARD_CHILD_HELP)) {
            FrameLayoutInMargins(help, 0x130, &r, nullptr);
            FrameMarginsShrink(FrameGetTextHeight(frame), FRAME_MARGINS_TOP, &r);
        }
        // The buttons along the bottom, the fee above them on the right.
        Rect2f row = r;
        // The buttons are placed in a copy, so that laying them side by side does not narrow the
        // area above. Afterwards only the tallest height is cut from `r`: heights of 20, 24 and 22
        // take 24 off the bottom.
        float tallest = 0;
        for (uint32_t code : {VN_TABARD_CHILD_CANCEL, VN_TABARD_CHILD_ACCEPT,
                              VN_TABARD_CHILD_RANDOM}) {
            const uint32_t button = FrameGetChild(frame, code);
            if (!button)
                continue;
            FrameMarginsParams params = {};
            params.inputMask = 0x4; // at least the minimum width
            params.inputDims = Coord2f{BUTTON_MIN_WIDTH, 0};
            FrameLayoutInMargins(button, 0x89, &row, &params);
            tallest = MathMax(tallest, params.outDims.y);
        }
        FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &r);
        if (const uint32_t gold = FrameGetChild(frame, VN_TABARD_CHILD_GOLD))
            FrameLayoutInMargins(gold, 0x109, &r, nullptr);
        // In a small window the cuts above can use up the whole area, and there would be nothing
        // to divide.
        if (!MathRectIsValid(r))
            return;
        // The doll on the left half with the zoom button in its corner, the pickers on the
        // right half one under the other.
        Rect2f left = r, right = r;
        // Both halves share the middle edge: with x from 0 to 600, the doll gets 0 to 300 and the
        // pickers 300 to 600.
        left.x1 = right.x0 = (r.x0 + r.x1) / 2;
        if (const uint32_t doll = FrameGetChild(frame, VN_TABARD_CHILD_DOLL))
            FrameLayoutInMargins(doll, 0x60, &left, nullptr);
        if (const uint32_t zoom = FrameGetChild(frame, VN_TABARD_CHILD_ZOOM))
            FrameLayoutInMargins(zoom, 0x114, &left, nullptr);
        for (uint32_t code : {VN_TABARD_CHILD_COLOR_PICKER, VN_TABARD_CHILD_EMBLEM_PICKER,
                              VN_TABARD_CHILD_PATTERN_PICKER}) {
            if (const uint32_t picker = FrameGetChild(frame, code))
                FrameLayoutInMargins(picker, 0x130, &right, nullptr);
            FrameMarginsShrink(PICKER_GAP, FRAME_MARGINS_TOP, &right);
        }
    }

  private:
    // Expects a page without children. It listens for guild information, the one message that
    // turns this shape into the full one.
    void BuildEmpty() {
        m_mode = MODE_EMPTY;
        const uint32_t frame = FrameId();
        if (const uint32_t t = VnPageCreateText(frame, HELP_STYLES, VN_TABARD_CHILD_HELP,
                                                TEXT_HELP_EMPTY, u"TxtHelp"))
            FrameSetTextStyle(t, HELP_TEXT_STYLE);
        VnPageCreateButton(frame, EMPTY_CANCEL_STYLES, VN_TABARD_CHILD_CANCEL, TEXT_CANCEL,
                           u"BtnCancel");
        FrameRegisterMsg(frame, UI_MSG_GUILD_INFO);
    }

    // Expects a page without children. The order matters: the doll must exist before it is framed
    // or dressed, the pickers before Randomize asks them, and the Accept button before
    // UpdateAccept sets its state.
    void BuildFull() {
        m_mode = MODE_FULL;
        const uint32_t frame = FrameId();
        for (uint32_t m : s_fullMsgs)
            FrameRegisterMsg(frame, m);
        GuildTabard current{};
        const bool hasCurrent = VnGuildTabardCurrent(&current);
        // Points to a local, so a picker can use it only while it is being created. Null tells the
        // pickers that there is no present tabard to start from.
        void* pickerParam = hasCurrent ? &current : nullptr;

        if (const uint32_t t = VnPageCreateText(frame, HELP_STYLES, VN_TABARD_CHILD_HELP,
                                                TEXT_HELP_FULL, u"TxtHelp"))
            FrameSetTextStyle(t, HELP_TEXT_STYLE);
        if (const uint32_t doll = FrameCreate(frame, 0, VN_TABARD_CHILD_DOLL, s_procs->dollProc,
                                              nullptr, u"Doll")) {
            FrameSetLayer(doll, -1);
            // The agent id travels in the pointer argument itself; it is not an address to read
            // from.
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT,
                         reinterpret_cast<void*>(uintptr_t(s_procs->controlledAgent())), nullptr);
        }
        SetFraming(VN_TABARD_FRAMING_FULL);
        if (const uint32_t zoom = FrameCreate(frame, CHILD_STYLES, VN_TABARD_CHILD_ZOOM,
                                              UiCtlBtnProc, nullptr, u"BtnZoom"))
            FrameAddClass(zoom, VnArrowButtonArtProc, VN_ARROW_ZOOM);
        FrameCreate(frame, 0, VN_TABARD_CHILD_COLOR_PICKER, TabardColorPickerProc, pickerParam,
                    u"ColorPicker");
        FrameCreate(frame, 0, VN_TABARD_CHILD_PATTERN_PICKER, TabardPatternPickerProc,
                    pickerParam, u"PatternPicker");
        FrameCreate(frame, 0, VN_TABARD_CHILD_EMBLEM_PICKER, TabardEmblemPickerProc, pickerParam,
                    u"EmblemPicker");
        VnShowGold(FrameCreate(frame, CHILD_STYLES, VN_TABARD_CHILD_GOLD, GmGoldProc, nullptr,
                               u"Gold"),
                   m_fee);
        VnPageCreateButton(frame, CHILD_STYLES, VN_TABARD_CHILD_ACCEPT, TEXT_ACCEPT, u"BtnAccept");
        VnPageCreateButton(frame, CHILD_STYLES, VN_TABARD_CHILD_RANDOM, TEXT_RANDOM, u"BtnRandom");
        VnPageCreateButton(frame, CHILD_STYLES, VN_TABARD_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        // With a present tabard the pickers already started from it, so only the page's copy and
        // the doll need it. The design then equals the current one, and Accept stays disabled
        // until something changes. Without one, the pickers are set at random so that page,
        // pickers and doll agree from the start.
        if (hasCurrent) {
            m_design = current;
            ShowDesign();
        } else {
            Randomize();
        }
        UpdateAccept();
    }

    void SetFraming(uint32_t kind) {
        const GmDollFramingParam framing = {kind, 0};
        if (const uint32_t doll = FrameGetChild(FrameId(), VN_TABARD_CHILD_DOLL))
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&framing),
                         nullptr);
    }

    void ShowDesign() {
        if (const uint32_t doll = FrameGetChild(FrameId(), VN_TABARD_CHILD_DOLL))
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_TABARD, &m_design, nullptr);
    }

    // Every picker chooses first and the design is gathered in a second pass, so it holds only
    // finished choices. The result may happen to equal the guild's present tabard, which is why
    // Accept is worked out again.
    void Randomize() {
        const uint32_t frame = FrameId();
        const uint32_t pickers[] = {VN_TABARD_CHILD_COLOR_PICKER, VN_TABARD_CHILD_EMBLEM_PICKER,
                                    VN_TABARD_CHILD_PATTERN_PICKER};
        for (uint32_t code : pickers)
            if (const uint32_t p = FrameGetChild(frame, code))
                FrameSendMsg(p, VN_TABARD_PICKER_MSG_RANDOMIZE, nullptr, nullptr);
        for (uint32_t code : pickers)
            if (const uint32_t p = FrameGetChild(frame, code))
                FrameSendMsg(p, VN_TABARD_PICKER_MSG_WRITE, nullptr, &m_design);
        ShowDesign();
        UpdateAccept();
    }

    // The whole rule for Accept: no request pending, a guild, enough gold, the leader's rank and a
    // design that differs from the present one. The gold may equal the fee: with a fee of 100, a
    // purse of 100 passes and 99 does not.
    bool CanAccept() const {
        if ((m_flags & FLAG_TRANSACTION_ISSUED) || s_procs->ownGuildId() == 0 ||
            VnMerchantGetProcs().carriedGold() < m_fee || s_procs->ownRank() < RANK_LEADER)
            return false;
        GuildTabard current{};
        // A guild without a tabard may accept any design. Otherwise the comparison uses the
        // sanitized tabard, so a stored value that was reset to 0 does not by itself count as a
        // change.
        return !VnGuildTabardCurrent(&current) || !SameTabard(current, m_design);
    }

    // To be called after any change of the pending bit, gold, rank or design, because the button
    // does not follow them by itself.
    void UpdateAccept() { VnPageEnable(FrameId(), VN_TABARD_CHILD_ACCEPT, CanAccept()); }

    void Accept() {
        // A click may reach a button whose state is stale; the rule is checked again.
        if (m_mode != MODE_FULL || !CanAccept())
            return;
        s_procs->sendTabard(m_fee, m_design);
        // From here CanAccept is false, so a second click cannot pay the fee twice while the
        // answer is on its way.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        VnPageEnable(FrameId(), VN_TABARD_CHILD_ACCEPT, false);
    }

    uint32_t m_flags = 0;
    uint32_t m_fee = 0;
    Mode m_mode = MODE_NONE;
    // Starts true to match the full framing that BuildFull sets, so the first click on the zoom
    // button makes it false and brings the close view.
    bool m_zoom = true;
    GuildTabard m_design{};
};

} // namespace vnguildtabard
} // namespace

// Takes effect at once for open pages too, as they look the table up at each call.
void VnGuildTabardInstall(const VnGuildTabardProcs* procs) {
    vnguildtabard::s_procs = procs ? procs : &vnguildtabard::s_defaults;
}

const VnGuildTabardProcs& VnGuildTabardGetProcs() {
    return *vnguildtabard::s_procs;
}

// Replaces a value out of range with 0 instead of the nearest limit: a colour of 0xFF stays, 0x100
// becomes 0. Each word is read before it is written, so `in` and `out` may be the same object.
void VnGuildTabardSanitize(const GuildTabard& in, GuildTabard* out) {
    // Exclusive upper bounds in the order of the tabard's words. The last one lets nearly
    // everything through, and the separate byte check below does the real work for the extra word.
    const uint32_t limits[GUILD_TABARD_WORDS] = {
        0x100, 0x100, 0x100, ConstGuildGetTabardPairCount(), ConstGuildGetTabardPatternCount(),
        vnguildtabard::s_procs->validEmblemCount(), UINT32_MAX};
    for (uint32_t i = 0; i < GUILD_TABARD_WORDS; ++i)
        out->values[i] = in.values[i] < limits[i] ? in.values[i] : 0;
    // The request carries the extra word as a byte.
    if (out->values[GUILD_TABARD_EXTRA] > 0xFF)
        out->values[GUILD_TABARD_EXTRA] = 0;
}

// On false, `out` is left untouched. On true, it holds the sanitized copy, so callers never work
// with the stored values directly.
bool VnGuildTabardCurrent(GuildTabard* out) {
    const GuildTabard* t =
        vnguildtabard::s_procs->ownGuildId() ? vnguildtabard::s_procs->ownGuildTabard() : nullptr;
    if (!t)
        return false;
    VnGuildTabardSanitize(*t, out);
    return true;
}

// Passes the registered game messages to OnUiMsg and leaves everything else to the common control
// procedure. A new message needs a case here as well as its registration.
int GuildTabardPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildtabard;
    switch (hdr->msgId) {
    case UI_MSG_CHAR_VENDOR_NOTICE:
    case UI_MSG_CHAR_VENDOR_VALUE:
    case UI_MSG_GUILD_INFO:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_OWN_RANK:
    case UI_MSG_ITEM_GOLD:
        // Without an instance behind the frame there is no page to call, so the message is
        // dropped.
        if (hdr->param && *hdr->param)
            static_cast<CGuildTabardPage*>(CUiCtl::GetInstance(hdr))->OnUiMsg(hdr->msgId, p1);
        return 0;
    default:
        return UiCtlProc<CGuildTabardPage>(hdr, p1, p2);
    }
}

// Gives the first image of a pair; the pushed look is the one after it. The first matching flag
// wins, and with none of those tested the result is 2.
uint32_t VnArrowButtonImage(uint32_t classFlags) {
    return (classFlags & VN_ARROW_LEFT_LARGE)    ? 0
           : (classFlags & VN_ARROW_RIGHT)       ? 4
           : (classFlags & VN_ARROW_RIGHT_LARGE) ? 6
           : (classFlags & VN_ARROW_ZOOM)        ? 8
                                                 : 2;
}

int VnArrowButtonArtProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildtabard;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (!s_arrowImages)
            s_arrowImages = UiCtlArtImageList(ARROW_FORMAT, ARROW_TEX_OP, ARROW_FLAGS,
                                              Coord2u{21, 21}, Coord2u{128, 64}, ARROW_ART,
                                              ARROW_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        // The result of the close is stored back, because the class init loads the images only
        // when the handle is null.
        s_arrowImages = HandleCloseSafe(s_arrowImages);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto* e = static_cast<const FrameMsgBuildElement*>(p1);
        if (!e || e->element != 0)
            break;
        // Cleared first, so that the caller does not read an old model when there are no images to
        // draw.
        if (e->outModel)
            *e->outModel = nullptr;
        const bool pushed = FrameSendMsg(hdr->frameId, CTLBTN_MSG_GET_PUSHED, nullptr, nullptr) != 0;
        // A pushed zoom button gives 8 + 1 = 9, the last of the ten images.
        if (s_arrowImages)
            FrameSetLayerImage(hdr->frameId, e->rect, s_arrowImages,
                               VnArrowButtonImage(hdr->flags) + (pushed ? 1 : 0), e->layer,
                               e->outModel);
        return 1;
    }
    // Zero insets leave the button's whole area to the art; returning 1 keeps the base procedure
    // from answering instead.
    case FRAME_MSG_GET_INSETS:
        if (p1)
            *static_cast<FrameInsets*>(p1) = FrameInsets{0, 0, 0, 0};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
