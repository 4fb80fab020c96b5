/*
 * Prices an account unlock in reward points or in one held credit, and shows the price or the
 * balance in a text child. The free functions pick the credit type, decide whether the cost can be
 * paid and build the text and colour, asking the account through the installed procedures. The
 * control keeps an amount and a cost kind; its messages change them, and Update then rewrites the
 * text and colour. A control with the balance style takes neither price nor kind.
 */
#include "ui/game/items/vendor/vnrewardpoints.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uiutil.h"

#include <cstdint>
#include <string>

namespace {
namespace vnrewardpoints {

constexpr uint32_t TEXT_STYLES = 0x380;
constexpr uint32_t TEXT_NONE = 3;
constexpr uint32_t TEXT_BALANCE = 1070;
constexpr uint32_t TEXT_CREDIT_SKILL = 1080, TEXT_CREDIT_COMPONENT = 1074;
constexpr uint32_t TEXT_POINTS_SKILL = 1081, TEXT_POINTS_COMPONENT = 1075;
constexpr uint32_t UNLOCK_TYPE_ANY = 1; // the credit that pays for components of any target

uint32_t RewardPoints() {
    return CharCliGetStat(VN_REWARD_POINTS_STAT);
}
const VnUnlockProcs s_defaults = {
    .rewardPoints = RewardPoints,
    .creditsHeld = UiAccountFeatureGetOwned,
    .creditName = UiAccountFeatureGetTextId,
};
const VnUnlockProcs* s_procs = &s_defaults;

class CRewardPoints : public CUiCtl {
  public:
    // The text child has to exist before Update, which returns without it and would leave the
    // display blank.
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), TEXT_STYLES, VN_REWARD_POINTS_CHILD_TEXT, CtlTextProc, nullptr,
                    nullptr);
        FrameRegisterMsg(FrameId(), UI_MSG_CHAR_STAT_CHANGED);
        Update();
    }
    // The control is as large as its text; without the child the caller's result stays as it was.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            if (const uint32_t text = FrameGetChild(FrameId(), VN_REWARD_POINTS_CHILD_TEXT))
                *m->result = FrameMeasure(text, Coord2f{m->w, m->h});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t text = FrameGetChild(FrameId(), VN_REWARD_POINTS_CHILD_TEXT))
                FrameSetRect(text, Coord2f{0, 0}, m->clientSize);
    }

    bool ShowsBalance() const {
        return FrameTestStyles(FrameId(), REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL);
    }
    bool Affordable() const { return VnUnlockAffordable(m_kind, m_amount); }

    void SetPrice(uint32_t price) {
        if (ShowsBalance() || price == m_amount)
            return;
        m_amount = price;
        Update();
    }
    void SetKind(uint32_t kind) {
        if (ShowsBalance() || kind == m_kind)
            return;
        m_kind = kind;
        Update();
    }
    // A balance has to be rewritten when the points change. A price reads the same whatever the
    // points are, so just its colour is worked out again, and that only with the marking style.
    void OnStat(uint32_t stat) {
        if (stat != VN_REWARD_POINTS_STAT)
            return;
        if (ShowsBalance())
            Update();
        else if (FrameTestStyles(FrameId(), REWARD_POINTS_STYLE_MARK_UNAFFORDABLE))
            UpdateColor();
    }

  private:
    void Update() {
        const uint32_t text = FrameGetChild(FrameId(), VN_REWARD_POINTS_CHILD_TEXT);
        if (!text)
            return;
        if (ShowsBalance())
            m_amount = s_procs->rewardPoints();
        CtlTextSetCodedText(text, VnRewardPointsText(ShowsBalance(), m_kind, m_amount).c_str());
        UpdateColor();
    }
    void UpdateColor() {
        const uint32_t text = FrameGetChild(FrameId(), VN_REWARD_POINTS_CHILD_TEXT);
        if (!text)
            return;
        const uint32_t color = VnRewardPointsColor(
            FrameTestStyles(FrameId(), REWARD_POINTS_STYLE_MARK_UNAFFORDABLE), ShowsBalance(),
            m_kind, m_amount);
        CtlTextSetColor(text, &color);
    }

    // Until both a kind and a price arrive, the kind keeps the display on the text for nothing
    // selected.
    uint32_t m_amount = 0;
    uint32_t m_kind = VN_UNLOCK_COST_NONE;
};

} // namespace vnrewardpoints
} // namespace

// The pointer itself is kept, so the caller's table has to live until another one, or null, is
// installed.
void VnUnlockInstall(const VnUnlockProcs* procs) {
    vnrewardpoints::s_procs = procs ? procs : &vnrewardpoints::s_defaults;
}
const VnUnlockProcs& VnUnlockGetProcs() {
    return *vnrewardpoints::s_procs;
}

// A component cost prefers its own credit, type 0 or 2, and falls back to type 1 when none of that
// is held. Type 1 is returned even if the account has none of it, so a result here does not mean
// that a credit can pay; VnUnlockUsesCredit checks that.
uint32_t VnUnlockKindToType(uint32_t costKind) {
    using namespace vnrewardpoints;
    switch (costKind) {
    case VN_UNLOCK_COST_COMPONENT:
        return s_procs->creditsHeld(0) ? 0 : UNLOCK_TYPE_ANY;
    case VN_UNLOCK_COST_WEAPON_COMPONENT:
        return s_procs->creditsHeld(2) ? 2 : UNLOCK_TYPE_ANY;
    case VN_UNLOCK_COST_SKILL:
        return 3;
    case VN_UNLOCK_COST_ELITE_SKILL:
        return 4;
    default:
        return VN_ACCOUNT_UNLOCK_TYPE_NONE;
    }
}

bool VnUnlockUsesCredit(uint32_t costKind) {
    const uint32_t type = VnUnlockKindToType(costKind);
    // The range test comes first, so the none value, 5, is not passed on to creditsHeld.
    return type < VN_ACCOUNT_UNLOCK_TYPES && vnrewardpoints::s_procs->creditsHeld(type) != 0;
}

bool VnUnlockAffordable(uint32_t costKind, uint32_t price) {
    if (costKind >= VN_UNLOCK_COST_NONE)
        return false;
    // A credit pays whatever the price. Otherwise the points must reach it: 3 points pay a price
    // of 3.
    return VnUnlockUsesCredit(costKind) || vnrewardpoints::s_procs->rewardPoints() >= price;
}

std::u16string VnRewardPointsText(bool showBalance, uint32_t costKind, uint32_t price) {
    using namespace vnrewardpoints;
    // The order of the tests decides what is shown: balance, nothing selected, credit, then
    // points. A skill with a credit held reads as text 1080 with the count 1 and the credit's
    // name; without one it reads as text 1081 with the price.
    if (showBalance)
        return TextEncode(TEXT_BALANCE, TEXT_PARAM_NUM1, s_procs->rewardPoints(), 0);
    if (costKind >= VN_UNLOCK_COST_NONE)
        return TextEncodeId(TEXT_NONE);
    const bool skill = costKind == VN_UNLOCK_COST_SKILL || costKind == VN_UNLOCK_COST_ELITE_SKILL;
    if (VnUnlockUsesCredit(costKind)) {
        const std::u16string name = TextEncodeId(s_procs->creditName(VnUnlockKindToType(costKind)));
        return TextEncode(skill ? TEXT_CREDIT_SKILL : TEXT_CREDIT_COMPONENT, TEXT_PARAM_NUM1, 1u,
                          TEXT_PARAM_CODED1, name.c_str(), 0);
    }
    return TextEncode(skill ? TEXT_POINTS_SKILL : TEXT_POINTS_COMPONENT, TEXT_PARAM_NUM1, price, 0);
}

uint32_t VnRewardPointsColor(bool markUnaffordable, bool showBalance, uint32_t costKind,
                             uint32_t price) {
    if (!markUnaffordable)
        return VN_REWARD_POINTS_COLOR;
    // A balance is marked at zero points, a price when neither a credit nor the points can pay it.
    const bool unpaid = showBalance ? vnrewardpoints::s_procs->rewardPoints() == 0
                                    : !VnUnlockAffordable(costKind, price);
    return unpaid ? VN_REWARD_POINTS_COLOR_UNAFFORDABLE : VN_REWARD_POINTS_COLOR;
}

int VnRewardPointsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnrewardpoints;
    // The control's own messages need an instance, which is there only after creation; creation
    // itself and the remaining messages go to UiCtlProc.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* c = static_cast<CRewardPoints*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case VN_REWARD_POINTS_MSG_CAN_AFFORD:
            // The balance display prices nothing; it answers no.
            if (p2)
                *static_cast<uint32_t*>(p2) = !c->ShowsBalance() && c->Affordable();
            return 1;
        case VN_REWARD_POINTS_MSG_SET_PRICE:
            // The number travels in the pointer parameter itself, not behind it.
            c->SetPrice(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case VN_REWARD_POINTS_MSG_SET_KIND:
            c->SetKind(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case UI_MSG_CHAR_STAT_CHANGED:
            c->OnStat(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CRewardPoints>(hdr, p1, p2);
}
