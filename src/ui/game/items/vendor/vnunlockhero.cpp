/*
 * Runs the vendor page where a player spends reward points to unlock heroes. Hero records arrive
 * by message, are passed to the list child, and set a bit here for known heroes that are already
 * unlocked. Selection changes come back as notifications; Update then asks the list for the hero's
 * definition and derives the price text and the button state from selection, ownership, balance
 * and pending request. A click sends one request and keeps the page pending until a matching
 * answer or a refusal ends it. Code that changes one of those inputs has to call Update
 * afterwards.
 */
#include "ui/game/items/vendor/vnunlockhero.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnrewardpoints.h"
#include "ui/game/items/vendor/vnunlockheroentry.h"
#include "ui/game/items/vendor/vnunlockherolist.h"
#include "ui/game/items/vendor/vnunlockpage.h"

#include <algorithm>
#include <string>

namespace {
namespace vnunlockhero {

// Set in m_flags when a request goes out. A success answer that arrives while it is clear is
// ignored.
constexpr uint32_t FLAG_PENDING = 0x1;
constexpr uint32_t BUTTON_STYLES = 0x20100;
// Coded text ids. The balance and price texts take a number, the owned text takes the hero's
// encoded name, and the other three take no parameter.
constexpr uint32_t TEXT_HEADING = 54517, TEXT_BALANCE = 1070, TEXT_UNLOCK = 35046, TEXT_CLOSE = 967,
                   TEXT_PRICE = 54516, TEXT_OWNED = 54559;
constexpr uint32_t COLOR_LABEL = 0xFFFFEAB8;
constexpr uint32_t BIT_SET_CHUNK = 64;

// Child frames are looked up by code when needed instead of being kept in fields, so the methods
// test for a lookup that yields 0.
class CUnlockHeroPage : public CUiCtl {
  public:
    // The first creation record is expected to be the vendor's service descriptor. A missing or
    // different one is logged, and the page is still built.
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_UNLOCK_HERO)
            LogMsg(LOG_ERROR, "Vendor unlock hero page: not a hero unlock offer");
        const uint32_t f = FrameId();
        if (const uint32_t t =
                FrameCreate(f, 0, VN_UNLOCK_HERO_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(t, TextEncodeId(TEXT_HEADING));
        if (const uint32_t b =
                FrameCreate(f, 0, VN_UNLOCK_HERO_CHILD_BALANCE, CtlTextProc, nullptr, nullptr))
            CtlTextSetColor(b, &COLOR_LABEL);
        if (const uint32_t price =
                FrameCreate(f, 0, VN_UNLOCK_HERO_CHILD_PRICE, CtlTextProc, nullptr, nullptr))
            FrameSetLayer(price, 1); // above its siblings
        FrameCreate(f, 0, VN_UNLOCK_HERO_CHILD_LIST, VnUnlockHeroListProc, nullptr, nullptr);
        VnPageCreateButton(f, BUTTON_STYLES, VN_UNLOCK_HERO_CHILD_UNLOCK, TEXT_UNLOCK, nullptr);
        VnPageCreateButton(f, BUTTON_STYLES, VN_UNLOCK_HERO_CHILD_CLOSE, TEXT_CLOSE, nullptr);
        // Both calls find their frames by child code, so they have to follow the creation of the
        // children.
        ShowBalance();
        Update();
        VnPageRegisterResults(f);
        // A message registered here also needs a case in PageProc and in OnMsg, or it never
        // reaches the page's own handling.
        FrameRegisterMsg(f, UI_MSG_CHAR_STAT_CHANGED);
        FrameRegisterMsg(f, UI_MSG_CHAR_HERO_UNLOCK_LIST);
    }

    // Stacks the heading and balance down from the top and the buttons and price up from the
    // bottom, then gives the list what is left. Y grows upwards, with 0 at the bottom edge. With a
    // height of 600, a heading of 40 and a line of 20, the balance sits at 520, the buttons fill 0
    // to 40, the price sits at 50 and the list runs from 90 to 500.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t f = FrameId();
        const Coord2f s = m->clientSize;
        const uint32_t balance = FrameGetChild(f, VN_UNLOCK_HERO_CHILD_BALANCE);
        // The height of the balance text is the unit for the gaps, the price row and the button
        // height, so it is measured before anything is placed.
        const float line = balance ? FrameMeasure(balance, Coord2f{s.x, 0}).y : 0;
        float top = s.y;
        if (const uint32_t t = FrameGetChild(f, VN_UNLOCK_HERO_CHILD_TEXT)) {
            const float h = FrameMeasure(t, Coord2f{s.x, 0}).y;
            top -= h;
            FrameSetRect(t, Coord2f{0, top}, Coord2f{s.x, h});
        }
        top -= line;
        if (balance) {
            // Right-aligned and never wider than the page: a text 150 wide on a page of 600 starts
            // at x 450.
            const float w = std::min(s.x, FrameMeasure(balance, Coord2f{s.x, 0}).x);
            top -= line;
            FrameSetRect(balance, Coord2f{s.x - w, top}, Coord2f{w, line});
        }
        top -= line;
        const Coord2f button{VN_UNLOCK_BUTTON_W, line * 2};
        VnUnlockPagePlace(f, VN_UNLOCK_HERO_CHILD_CLOSE, Coord2f{s.x - button.x, 0}, button);
        VnUnlockPagePlace(f, VN_UNLOCK_HERO_CHILD_UNLOCK, Coord2f{s.x - 2 * button.x, 0}, button);
        float bottom = button.y + line / 2;
        if (const uint32_t price = FrameGetChild(f, VN_UNLOCK_HERO_CHILD_PRICE)) {
            const float w = std::min(s.x, FrameMeasure(price, Coord2f{s.x, 0}).x);
            FrameSetRect(price, Coord2f{s.x - w, bottom}, Coord2f{w, line});
        }
        bottom += 2 * line;
        if (const uint32_t list = FrameGetChild(f, VN_UNLOCK_HERO_CHILD_LIST))
            FrameSetRect(list, Coord2f{0, bottom}, Coord2f{s.x, std::max(0.0f, top - bottom)});
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_UNLOCK_HERO_CHILD_LIST:
            if (n->notifyId == VN_HERO_LIST_NOTIFY_SELECTION) {
                const uintptr_t hero = uintptr_t(n->param1);
                // Zero means no selection. A value too large for a hero id counts as none instead
                // of being cut down to some other hero's id.
                m_selection = hero <= UINT32_MAX ? uint32_t(hero) : 0;
                Update();
            } else if (n->notifyId == VN_HERO_LIST_NOTIFY_DOUBLE) {
                // A double click goes through the button, so it obeys the same enabled state as a
                // normal click and cannot start an unlock the button would refuse.
                if (const uint32_t b = FrameGetChild(FrameId(), VN_UNLOCK_HERO_CHILD_UNLOCK))
                    if (FrameIsEnabled(b))
                        FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
            return;
        case VN_UNLOCK_HERO_CHILD_UNLOCK:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Unlock();
            return;
        case VN_UNLOCK_HERO_CHILD_CLOSE:
            // The page does not close itself; it asks its parent to leave.
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        default:
            return;
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            if (VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_UNLOCK_HERO,
                                          VN_UNLOCK_HERO_CHILD_BOX, &m_flags, FLAG_PENDING, p1)) {
                // Update keeps the button disabled while this is non-zero, so it must be cleared
                // before the call for the player to try again.
                m_pendingHero = 0;
                Update();
            }
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            // Other services share this message, so both the transaction and the pending flag must
            // match before the hero is marked.
            if (const auto* m = static_cast<const UiMsgVendorValue*>(p1);
                m && m->transaction == CHAR_TRANSACTION_UNLOCK_HERO && (m_flags & FLAG_PENDING))
                Unlocked();
            return;
        case UI_MSG_CHAR_HERO_UNLOCK_LIST:
            if (const auto* list = static_cast<const UiMsgCharHeroUnlockList*>(p1))
                FillList(list->count, list->heroes);
            return;
        case UI_MSG_CHAR_STAT_CHANGED:
            // The stat's id travels in the pointer value itself; nothing is dereferenced.
            if (uintptr_t(p1) == VN_REWARD_POINTS_STAT) {
                ShowBalance();
                Update();
            }
            return;
        default:
            return;
        }
    }

  private:
    uint32_t Points() const { return VnUnlockGetProcs().rewardPoints(); }
    bool IsUnlocked(uint32_t hero) const { return m_unlocked.TestBit(hero); }
    // Asks the list for the selected hero's definition. Returns false without touching def when
    // nothing is selected or the list is absent.
    bool Selected(VnHeroDef* def) const {
        const uint32_t list = FrameGetChild(FrameId(), VN_UNLOCK_HERO_CHILD_LIST);
        return m_selection && list &&
               FrameSendMsg(list, VN_HERO_LIST_MSG_GET_DEF,
                            reinterpret_cast<void*>(uintptr_t(m_selection)), def) != 0;
    }

    void ShowBalance() {
        if (const uint32_t b = FrameGetChild(FrameId(), VN_UNLOCK_HERO_CHILD_BALANCE))
            CtlTextSetCodedText(b, TextEncode(TEXT_BALANCE, TEXT_PARAM_NUM1, Points(), 0));
    }

    // The price text and the unlock button for the selection.
    void Update() {
        const uint32_t f = FrameId();
        VnHeroDef def{};
        const bool selected = Selected(&def);
        // Ownership is read from the page's own bits, which Unlocked sets as soon as the answer
        // arrives, not from the definition's flags.
        const bool owned = selected && IsUnlocked(def.hero);
        if (const uint32_t price = FrameGetChild(f, VN_UNLOCK_HERO_CHILD_PRICE)) {
            FrameShow(price, selected);
            if (selected) {
                VnHeroInfo info{};
                VnUnlockHero().heroInfo(def.hero, &info);
                const std::u16string name = TextEncodeId(info.name);
                CtlTextSetCodedText(
                    price, owned ? TextEncode(TEXT_OWNED, TEXT_PARAM_CODED1, name.c_str(), 0)
                                 : TextEncode(TEXT_PRICE, TEXT_PARAM_NUM1, def.price, 0));
                const uint32_t color = VnUnlockHeroPriceColor(owned, def.price);
                CtlTextSetColor(price, &color);
            }
        }
        // A balance equal to the price is enough. With nothing selected def is still zeroed, so
        // the selected test is what keeps a price of 0 from enabling the button.
        VnPageEnable(f, VN_UNLOCK_HERO_CHILD_UNLOCK,
                     selected && !m_pendingHero && !owned && Points() >= def.price);
    }

    // Adds to what is already listed; bits are set here and never cleared. A null array is
    // accepted only with a count of 0.
    void FillList(uintptr_t count, const CharCliHeroData* records) {
        const uint32_t list = FrameGetChild(FrameId(), VN_UNLOCK_HERO_CHILD_LIST);
        if (!list || (count && !records))
            return;
        // Exactly 64 records are accepted; 65 drop the whole message, so no part of an oversized
        // list is applied.
        if (count > VN_UNLOCK_HERO_LIST_MAX) {
            LogMsg(LOG_ERROR, "Vendor unlock hero page: a list of %llu heroes; dropped",
                   static_cast<unsigned long long>(count));
            return;
        }
        for (uintptr_t i = 0; i < count; ++i) {
            const CharCliHeroData& r = records[i];
            VnHeroDef def{};
            // Only known heroes get a bit: an id sizes the set.
            if (VnUnlockHeroDefOf(r, &def) && (def.flags & VN_HERO_FLAG_UNLOCKED))
                m_unlocked.SetBit(def.hero);
            FrameSendMsg(list, VN_HERO_LIST_MSG_ADD, const_cast<CharCliHeroData*>(&r), nullptr);
        }
        // The records may have changed whether the selected hero is owned.
        Update();
    }

    void Unlock() {
        // The button is disabled while a request is out; a click that slips through is dropped.
        VnHeroDef def{};
        if (m_pendingHero || !Selected(&def) || IsUnlocked(def.hero))
            return;
        // Recorded before the send, so an answer delivered during the call would already find the
        // request pending.
        m_pendingHero = def.hero;
        m_flags |= FLAG_PENDING;
        // The hero id is merged into the choice code: hero 5 is sent as 0x0E000005.
        VnUnlockHero().sendChoice(def.hero | VN_UNLOCK_HERO_CHOICE);
        Update();
    }

    void Unlocked() {
        m_flags &= ~FLAG_PENDING;
        // The answer is not read for a hero id; the hero is the one remembered by Unlock, so the
        // id must be used here and in the list message before it is reset.
        m_unlocked.SetBit(m_pendingHero);
        if (const uint32_t list = FrameGetChild(FrameId(), VN_UNLOCK_HERO_CHILD_LIST))
            FrameSendMsg(list, VN_HERO_LIST_MSG_UNLOCKED,
                         reinterpret_cast<void*>(uintptr_t(m_pendingHero)), nullptr);
        m_pendingHero = 0;
        Update();
    }

    uint32_t m_flags = 0;
    // Hero id of the request in flight, 0 when there is none. Unlock and Unlocked change it
    // together with FLAG_PENDING.
    uint32_t m_pendingHero = 0;
    uint32_t m_selection = 0;
    // Indexed by hero id, a set bit meaning unlocked.
    CBitArray m_unlocked{BIT_SET_CHUNK};
};

// Hands the four game messages to the page object and leaves the rest to the generic control
// procedure. During creation, or while the instance slot is empty, there is no object to call, so
// those cases go to the generic procedure too.
int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_CHAR_HERO_UNLOCK_LIST:
        case UI_MSG_CHAR_STAT_CHANGED:
            static_cast<CUnlockHeroPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CUnlockHeroPage>(hdr, p1, p2);
}

} // namespace vnunlockhero
} // namespace

int VnUnlockHeroPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockhero::PageProc(hdr, p1, p2);
}
