/*
 * Runs a confirmation dialog as a frame class: creation copies the caller's parameter, builds two
 * buttons and a text child, and fills the text from a table indexed by the removal reason. Later
 * messages take two routes: the dialog's five own messages go straight to the object, which stores
 * or returns context values, and the rest goes through the shared control dispatcher to the
 * overrides. A button click notifies the parent first and destroys the frame after that. The item
 * name comes through a replaceable procedure table.
 */
#include "ui/game/items/marketplace/marpconfirmremoval.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/item/itname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cstring>

namespace marpconfirmremoval {

constexpr uint32_t CONFIRM_STYLES = 0x24300, CANCEL_STYLES = 0x22300, MESSAGE_STYLES = 0x300;
constexpr uint32_t TEXT_CONFIRM = 32, TEXT_CANCEL = 24;
constexpr uint32_t BUTTON_CLASS_FLAGS = UI_BTN_WIDE;
constexpr uint32_t OWN_CLASS_FLAGS = 0x30;
constexpr uint32_t ITEM_NAME_FLAGS = 247;
constexpr uint32_t NOTIFY_CLICK = 6;

// clang-format off
constexpr uint32_t s_reasonTexts[MARKETPLACE_CONFIRM_REMOVAL_REASONS] = {
    78775, 0, 79421, 78776, 78777, 78778, 78779, 78779, 78779, 78779,
};
// clang-format on

const char16_t* DefaultItemName(uint32_t itemId) {
    // A failed lookup and a lookup that leaves the name unset both end as null, which SetMessage
    // treats as an item without a name.
    const char16_t* name = nullptr;
    if (!ItemCliGetTooltipText(itemId, ITEM_NAME_FLAGS, 0, 0, &name, nullptr))
        return nullptr;
    return name;
}
constexpr MarpConfirmRemovalProcs s_defaults = {.ItemName = DefaultItemName};
// Constant initialisation sets the default table before any dynamic initialiser runs, so a dialog
// cannot meet an unset table.
constinit CUpcall<MarpConfirmRemovalProcs> s_procs(&s_defaults);

// Packs an id into the pointer-sized parameter of a frame message. The receiver turns it back into
// a number and must not dereference it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Keeps its own copies of everything it is given, so the caller's create parameter and slot array
// need to live only for the duration of the call.
class CConfirmRemoval final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* p = static_cast<const MarpConfirmRemovalParam*>(record[0]);
        ASSERTMSG(p, "msg.createParam");
        // The fields are filled before the children are built because SetMessage, called at the
        // end, reads all three.
        m_targetItemId = p->targetItemId;
        m_contextItemId = p->contextItemId;
        m_removalReason = p->removalReason;
        ASSERTMSG(m_targetItemId, "m_targetItemId");
        // This bound protects the index into s_reasonTexts: with ten reasons, 9 is the last value
        // accepted.
        ASSERTMSG(m_removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS,
                  "m_removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS");
        const uint32_t f = FrameId();
        if (const uint32_t b =
                FrameCreate(f, CONFIRM_STYLES, MARP_CONFIRM_CHILD_CONFIRM, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr))
            FrameSetClassFlags(b, UiCtlBtnProc, BUTTON_CLASS_FLAGS, 0);
        if (const uint32_t b =
                FrameCreate(f, CANCEL_STYLES, MARP_CONFIRM_CHILD_CANCEL, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr))
            FrameSetClassFlags(b, UiCtlBtnProc, BUTTON_CLASS_FLAGS, 0);
        // The text child starts empty and SetMessage fills it; if it cannot be created, the dialog
        // still has its buttons.
        if (const uint32_t text = FrameCreate(f, MESSAGE_STYLES, MARP_CONFIRM_CHILD_MESSAGE,
                                              CtlTextMlProc, nullptr, nullptr))
            SetMessage(text);
    }

    // Closing gives the parent the same answer as the cancel button. Unlike OnNotify, it does not
    // destroy the frame itself.
    void OnClose(int*) override { Answer(MARP_CONFIRM_NOTIFY_CANCELLED); }

    void OnNotify(const FrameNotify* n) override {
        // NOTIFY_CLICK has the same value, 6, as MARP_CONFIRM_NOTIFY_CONFIRMED. They do not clash,
        // because one arrives from a child and the other goes out to the parent.
        if (!n || n->notifyId != NOTIFY_CLICK)
            return;
        if (n->code == MARP_CONFIRM_CHILD_CONFIRM)
            Answer(MARP_CONFIRM_NOTIFY_CONFIRMED);
        else if (n->code == MARP_CONFIRM_CHILD_CANCEL)
            Answer(MARP_CONFIRM_NOTIFY_CANCELLED);
        else
            return;
        // Destruction comes last, since Answer needs the frame and the target item id. No member
        // may be touched after it.
        FrameDestroy(FrameId());
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        const Coord2f confirm = Measure(MARP_CONFIRM_CHILD_CONFIRM, size);
        const Coord2f cancel = Measure(MARP_CONFIRM_CHILD_CANCEL, size);
        // Both buttons get the height of the taller one. In a client area 300 wide with cancel 80
        // and confirm 100, confirm starts at x 120 and cancel at x 220.
        const float rowHeight = std::max(confirm.y, cancel.y);
        if (const uint32_t b = Child(MARP_CONFIRM_CHILD_CANCEL))
            FrameSetRect(b, Coord2f{size.x - cancel.x, 0}, Coord2f{cancel.x, rowHeight});
        if (const uint32_t b = Child(MARP_CONFIRM_CHILD_CONFIRM))
            FrameSetRect(b, Coord2f{size.x - cancel.x - confirm.x, 0},
                         Coord2f{confirm.x, rowHeight});
        if (const uint32_t text = Child(MARP_CONFIRM_CHILD_MESSAGE)) {
            // The text wraps to the full width and its measured height sets its origin: y grows
            // upwards, so with a height of 200 and a text of 40 it starts at y 160.
            const float h = FrameMeasure(text, Coord2f{size.x, 0}).y;
            FrameSetRect(text, Coord2f{0, size.y - h}, Coord2f{size.x, h});
        }
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const Coord2f avail{m->w, m->h};
        const Coord2f confirm = Measure(MARP_CONFIRM_CHILD_CONFIRM, avail);
        const Coord2f cancel = Measure(MARP_CONFIRM_CHILD_CANCEL, avail);
        // The buttons alone decide the width, and the message wraps to it. For confirm 100x20,
        // cancel 80x24, a text height of 40 and a line of 16 the result is 180x80.
        const float w = confirm.x + cancel.x;
        const uint32_t text = Child(MARP_CONFIRM_CHILD_MESSAGE);
        const float textHeight = text ? FrameMeasure(text, Coord2f{w, 0}).y : 0;
        *m->result =
            Coord2f{w, textHeight + FrameGetTextHeight(FrameId()) + std::max(confirm.y, cancel.y)};
    }

    // Returns 1 when the message was carried out and 0 when it was not.
    int OnOwnMsg(uint32_t msg, void* p1, void* p2) {
        switch (msg) {
        case MARP_CONFIRM_MSG_GET_ITEM:
            ASSERTMSG(p2, "itemId");
            *static_cast<uint32_t*>(p2) = m_targetItemId;
            return 1;
        case MARP_CONFIRM_MSG_GET_AGENT:
            ASSERTMSG(p2, "agentId");
            // Asking for an agent that was never attached is an error of the caller. The separate
            // flag lets an attached id of 0 count as set.
            ASSERTMSG(m_hasAgent, "m_contextAgentId");
            *static_cast<uint32_t*>(p2) = m_contextAgentId;
            return 1;
        case MARP_CONFIRM_MSG_GET_SLOT:
            ASSERTMSG(p2, "inventorySlot");
            ASSERTMSG(m_hasSlot, "m_contextInventorySlot");
            // The size is that of the member array, so the caller's buffer must hold two 32-bit
            // words.
            std::memcpy(p2, m_contextInventorySlot, sizeof m_contextInventorySlot);
            return 1;
        case MARP_CONFIRM_MSG_SET_AGENT:
            m_contextAgentId = uint32_t(reinterpret_cast<uintptr_t>(p1));
            m_hasAgent = true;
            return 1;
        case MARP_CONFIRM_MSG_SET_SLOT:
            // A null pointer leaves an earlier slot, or the unset state, as it was.
            if (!p1)
                return 0;
            std::memcpy(m_contextInventorySlot, p1, sizeof m_contextInventorySlot);
            m_hasSlot = true;
            return 1;
        default:
            return 0;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // A missing child measures 0x0, so layout and measuring close the gap instead of failing.
    Coord2f Measure(uint32_t code, Coord2f avail) const {
        const uint32_t child = Child(code);
        return child ? FrameMeasure(child, avail) : Coord2f{0, 0};
    }

    // Reports the target item even when the message named the context item.
    void Answer(uint32_t notify) {
        FrameNotifyParent(FrameId(), notify, Word(m_targetItemId), nullptr);
    }

    void SetMessage(uint32_t text) {
        const uint32_t textId = s_reasonTexts[m_removalReason];
        // Reason 1 has the entry 0. The text stays empty and the error is logged, but the buttons
        // still work.
        if (!textId) {
            LogMsg(LOG_ERROR, "Removal confirmation: reason %u has no message",
                   unsigned(m_removalReason));
            return;
        }
        // The context item takes precedence for the name: target 500 with context 600 shows the
        // name of 600, and context 0 shows that of 500.
        const uint32_t named = m_contextItemId ? m_contextItemId : m_targetItemId;
        const char16_t* name = s_procs.Get().ItemName(named);
        if (!name) {
            // The item has no name yet; the message still asks, without one.
            CtlTextMlSetCodedText(text, TextEncodeId(textId));
            return;
        }
        // The name is copied into a local buffer first, so encoding does not depend on the storage
        // ItemName returned.
        CArray<char16_t> copy;
        TextBufferAppendCoded(&copy, name);
        CtlTextMlSetCodedText(text, TextEncode(textId, TEXT_PARAM_CODED1, copy.Ptr(), 0u));
    }

    uint32_t m_targetItemId = 0;
    uint32_t m_contextItemId = 0;
    // Starts one past the last valid reason, so a reason that was never set fails the range check
    // in OnCreate.
    uint32_t m_removalReason = MARKETPLACE_CONFIRM_REMOVAL_REASONS;
    bool m_hasAgent = false;
    uint32_t m_contextAgentId = 0;
    bool m_hasSlot = false;
    uint32_t m_contextInventorySlot[2] = {};
};

} // namespace marpconfirmremoval

// An index out of range gives 0, the same answer as a valid reason without a text.
uint32_t MarpConfirmRemovalText(uint32_t reason) {
    return reason < MARKETPLACE_CONFIRM_REMOVAL_REASONS ? marpconfirmremoval::s_reasonTexts[reason]
                                                        : 0;
}

void MarpConfirmRemovalInstall(const MarpConfirmRemovalProcs* procs) {
    marpconfirmremoval::s_procs.Install(procs);
}

int MarpConfirmRemovalProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using marpconfirmremoval::CConfirmRemoval;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // Asked before the object exists.
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseFlags |= marpconfirmremoval::OWN_CLASS_FLAGS;
        return 0;
    case FRAME_MSG_CREATED: {
        // Adding a class moves the frame's class records: the header is not used after it.
        const uint32_t frame = hdr->frameId;
        const int result = UiCtlProc<CConfirmRemoval>(hdr, p1, p2);
        FrameAddClass(frame, UiCtlDlgProc, UI_DLG_CLOSE);
        return result;
    }
    case MARP_CONFIRM_MSG_GET_ITEM:
    case MARP_CONFIRM_MSG_GET_AGENT:
    case MARP_CONFIRM_MSG_GET_SLOT:
    case MARP_CONFIRM_MSG_SET_AGENT:
    case MARP_CONFIRM_MSG_SET_SLOT:
        // Before the object exists there is nothing to read or store, so the message is answered
        // with 0.
        if (CConfirmRemoval* d = GmCtlFind<CConfirmRemoval>(hdr))
            return d->OnOwnMsg(hdr->msgId, p1, p2);
        return 0;
    default:
        break;
    }
    return UiCtlProc<CConfirmRemoval>(hdr, p1, p2);
}
