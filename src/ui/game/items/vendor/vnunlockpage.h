// What the skill and item unlock pages share: the credit summary, the unlock and close buttons,
// the balance and price displays, the heading text and a row of choice buttons, laid out the
// same way, and the pricing of the selection on the summary and the price display.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The child codes of the shared children on one page.
struct VnUnlockPageCodes {
    uint32_t summary, unlock, close, balance, price, text;
    uint32_t firstChoice, choiceCount;
};
constexpr float VN_UNLOCK_BUTTON_W = 100;

// Creates the summary, the two buttons, the two displays (the price hidden) and the heading.
void VnUnlockPageCreate(uint32_t page, const VnUnlockPageCodes& codes, uint32_t unlockText,
                        uint32_t headingText);
// Shows a cost kind on the summary and the price display, the price shown only for a cost.
void VnUnlockPageSetPrice(uint32_t page, const VnUnlockPageCodes& codes, uint32_t costKind,
                          uint32_t price);
// Whether the shown price can be paid, in points or with a credit.
bool VnUnlockPageAffordable(uint32_t page, const VnUnlockPageCodes& codes);
// Whether the account holds any unlock credit (the summary is worth its room).
bool VnUnlockPageHasCredits(uint32_t page, const VnUnlockPageCodes& codes);

// Places the heading, the balance and the row of choice buttons along the top; rowGap follows
// the row. Answers the lower edge of what it placed.
float VnUnlockPageLayoutTop(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size,
                            float rowGap);
// Places the buttons and the price display along the bottom; answers the upper edge of what it
// placed, the gap after the price included.
float VnUnlockPageLayoutBottom(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size);
// The height the summary takes across the page's width.
float VnUnlockPageSummaryHeight(uint32_t page, const VnUnlockPageCodes& codes, Coord2f size);
// Places a child or hides it; places nothing with an empty size.
void VnUnlockPagePlace(uint32_t page, uint32_t code, Coord2f pos, Coord2f size);
