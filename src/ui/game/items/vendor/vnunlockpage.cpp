/*
 * Builds, prices and lays out child frames on a page owned by the caller. No state is kept here:
 * the functions look the children up again by page id and child code, so VnUnlockPageCreate has to
 * run before the others find anything. VnUnlockPageSetPrice pushes a cost into the summary and the
 * price display, and the two query functions read answers back from those same frames. The layout
 * functions work inwards from the top and bottom edges, with y growing upwards, and return the
 * edge where the caller's remaining space begins.
 */
#include "ui/game/items/vendor/vnunlockpage.h"

#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnaccountfeaturessummary.h"
#include "ui/game/items/vendor/vnprofessionbutton.h"
#include "ui/game/items/vendor/vnrewardpoints.h"

#include <algorithm>
#include <cstdint>

namespace {
namespace vnunlockpage {

constexpr uint32_t SUMMARY_STYLES = 0x1100, BUTTON_STYLES = 0x20100, TEXT_STYLES = 0x100;
constexpr uint32_t BALANCE_STYLES = 0x2100, PRICE_STYLES = 0x1100;
constexpr uint32_t TEXT_CLOSE = 967;
constexpr float BUTTON_H = 24, ROW_GAP = 4, TOP_GAP = 4;

// Carries a number in a message's pointer parameter; uintptr_t widens it to pointer size before
// the cast.
void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
// A missing child measures as zero by zero, so the layout closes up around it.
Coord2f Measure(uint32_t page, uint32_t code, Coord2f avail) {
    const uint32_t c = FrameGetChild(page, code);
    return c ? FrameMeasure(c, avail) : Coord2f{0, 0};
}

} // namespace vnunlockpage
} // namespace

void VnUnlockPageCreate(uint32_t page, const VnUnlockPageCodes& codes, uint32_t unlockText,
                        uint32_t headingText) {
    using namespace vnunlockpage;
    if (const uint32_t summary = FrameCreate(page, SUMMARY_STYLES, codes.summary,
                                             VnAccountFeaturesSummaryProc, nullptr, nullptr))
        FrameAddClass(summary, UiCtlBorderProc, UI_BORDER_INSET);
    VnPageCreateButton(page, BUTTON_STYLES, codes.unlock, unlockText, nullptr);
    VnPageCreateButton(page, BUTTON_STYLES, codes.close, TEXT_CLOSE, nullptr);
    FrameCreate(page, BALANCE_STYLES, codes.balance, VnRewardPointsProc, nullptr, nullptr);
    // Hidden until VnUnlockPageSetPrice is given a real cost.
    if (const uint32_t price =
            FrameCreate(page, PRICE_STYLES, codes.price, VnRewardPointsProc, nullptr, nullptr))
        FrameShow(price, false);
    if (const uint32_t t =
            FrameCreate(page, TEXT_STYLES, codes.text, CtlTextMlProc, nullptr, nullptr))
        CtlTextMlSetCodedText(t, TextEncodeId(headingText));
}

void VnUnlockPageSetPrice(uint32_t page, const VnUnlockPageCodes& codes, uint32_t costKind,
                          uint32_t price) {
    using namespace vnunlockpage;
    if (const uint32_t s = FrameGetChild(page, codes.summary))
        FrameSendMsg(s, VN_FEATURES_SUMMARY_MSG_HIGHLIGHT, W(costKind), nullptr);
    const uint32_t p = FrameGetChild(page, codes.price);
    if (!p)
        return;
    // The kind is sent even for VN_UNLOCK_COST_NONE, but the amount only with a real cost. Hiding
    // the frame in the other case keeps an earlier amount from staying on view.
    FrameSendMsg(p, VN_REWARD_POINTS_MSG_SET_KIND, W(costKind), nullptr);
    if (costKind != VN_UNLOCK_COST_NONE)
        FrameSendMsg(p, VN_REWARD_POINTS_MSG_SET_PRICE, W(price), nullptr);
    FrameShow(p, costKind != VN_UNLOCK_COST_NONE);
}

bool VnUnlockPageAffordable(uint32_t page, const VnUnlockPageCodes& codes) {
    // Starts at 0, so a missing price display counts as not affordable.
    uint32_t affordable = 0;
    if (const uint32_t p = FrameGetChild(page, codes.price))
        FrameSendMsg(p, VN_REWARD_POINTS_MSG_CAN_AFFORD, nullptr, &affordable);
    return affordable != 0;
}

bool VnUnlockPageHasCredits(uint32_t page, const VnUnlockPageCodes& codes) {
    // Starts at 1, so a missing summary counts as holding no credits.
    uint32_t depleted = 1;
    if (const uint32_t s = FrameGetChild(page, codes.summary))
        FrameSendMsg(s, VN_FEATURES_SUMMARY_MSG_DEPLETED, nullptr, &depleted);
    return depleted == 0;
}

void VnUnlockPagePlace(uint32_t page, uint32_t code, Coord2f pos, Coord2f size) {
    // Negative sizes, which callers can get from subtracting, are clamped: -20 by 50 becomes 0 by
    // 50.
    if (const uint32_t c = FrameGetChild(page, code))
        FrameSetRect(c, pos, Coord2f{std::max(0.0f, size.x), std::max(0.0f, size.y)});
}

float VnUnlockPageLayoutTop(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size,
                            float rowGap) {
    using namespace vnunlockpage;
    const Coord2f balance = Measure(page, codes.balance, size);
    // The balance is measured first because the heading gets only the width left beside it, and is
    // measured against that width.
    const float textW = std::max(0.0f, size.x - balance.x);
    const Coord2f text = Measure(page, codes.text, Coord2f{textW, size.y});
    const float line = FrameGetTextHeight(page);
    float top = size.y;
    VnUnlockPagePlace(page, codes.text, {0, top - text.y}, {textW, text.y});
    VnUnlockPagePlace(page, codes.balance, {size.x - balance.x, top - balance.y}, balance);
    // The taller of the two sets the row's depth, the heading counting half a text line extra.
    // With a heading 20 high, a line of 16 and a balance 30 high, that is max(28, 30) + 4 = 34.
    top -= std::max(text.y + line / 2, balance.y) + TOP_GAP;
    const float b = float(VN_IMAGE_BUTTON_SIZE);
    for (uint32_t i = 0; i < codes.choiceCount; ++i)
        VnUnlockPagePlace(page, codes.firstChoice + i, {i * (b + ROW_GAP), top - b}, {b, b});
    return top - b - rowGap;
}

float VnUnlockPageLayoutBottom(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size) {
    using namespace vnunlockpage;
    VnUnlockPagePlace(page, codes.close, {size.x - VN_UNLOCK_BUTTON_W, 0},
                      {VN_UNLOCK_BUTTON_W, BUTTON_H});
    VnUnlockPagePlace(page, codes.unlock, {size.x - 2 * VN_UNLOCK_BUTTON_W, 0},
                      {VN_UNLOCK_BUTTON_W, BUTTON_H});
    const Coord2f price = Measure(page, codes.price, size);
    VnUnlockPagePlace(page, codes.price, {size.x - price.x, BUTTON_H}, price);
    // With a price display 30 high this answers 24 + 30 + 5 = 59.
    return BUTTON_H + price.y + 5;
}

float VnUnlockPageSummaryHeight(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size) {
    return vnunlockpage::Measure(page, codes.summary, size).y;
}
