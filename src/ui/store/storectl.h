// The store's small controls and routines: the store button with its pulsing glow, the price
// text, the input filter for edit fields, the hover highlight, the badge, the picture that
// flies into the cart, the totals of a purchase, the panel behind the store's pages, the
// store sound and the picture material.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct StorePurchaseResult;

// ---- Frame classes ----
// The panel behind the pages (class flag 0x1: the second art).
int StorePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Store button: create parameter the coded label. Message 70 presses it, 71 {on} starts or
// stops the glow pulse, 72 {selected} sets the selection; a press notifies 6.
int StoreButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Price text: create parameter a StorePrice or null; message 78 {StorePrice} shows a price.
int StorePriceTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Added to edit fields: "<" and ">" are never typed.
int StoreInputFilterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Added to any control: a highlight while the mouse is over it.
int StoreHoverProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Badge: create parameter 0 or 1 picks its text.
int StoreBadgeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Fly-to-cart: create parameter a StoreFlyToCartRecord; removes itself on arrival.
int StoreFlyToCartProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Totals table: message 70 {StorePurchaseResult} shows the amounts.
int StoreTotalsProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    STORE_BUTTON_MSG_PRESS = 70,
    STORE_BUTTON_MSG_PULSE = 71,
    STORE_BUTTON_MSG_SELECT = 72,
    STORE_PRICE_MSG_SET = 78,
    STORE_TOTALS_MSG_SHOW = 70,
};

// ---- Routines ----
// The store sound: a user-interface sound.
constexpr uint32_t STORE_SOUND_FILE_ID = 175330;
void StorePlaySound();
// Draws the whole of an art file of the given size on a layer of the frame.
void StoreDrawArt(uint32_t frame, const Rect2f& rect, uint32_t fileId, Coord2u artDims,
                  unsigned layer);
// A one-texture material of a picture for image controls; dimmed pictures are greyed. Null
// when the picture cannot be read.
HANDLE StoreArtMaterial(const char16_t* path, bool dimmed);
// Shows the whole of an art file in an image control at a natural size of w by h; false when
// there is no control, the id names no archive file or the picture cannot be read.
bool StoreSetImageArt(uint32_t image, uint32_t fileId, float w, float h);

// ---- Store button rules ----
uint32_t StoreButtonLook(uint32_t styles);
uint32_t StoreButtonImage(uint32_t styles, bool enabled, bool hover, bool selected);
uint32_t StoreButtonLabelColor(bool enabled, bool hover);
// The square of the look's image in the content rect.
Rect2f StoreButtonSquare(uint32_t look, const Rect2f& rect);

// ---- Fly-to-cart ----
struct StoreFlyToCartRecord {
    uint32_t fileId;
    Coord2f startPos;
    Coord2f startSize;
    Coord2f endPos;
    float endSize;
};
// Where the picture is at progress a (0 start, 1 in the cart).
void StoreFlightAt(const StoreFlyToCartRecord& r, float a, Coord2f* pos, Coord2f* size);
// Progress past this removes the picture.
constexpr float STORE_FLIGHT_DONE = 0.98f;

// ---- Totals table ----
constexpr uint32_t STORE_TOTALS_ROWS = 5;
struct StoreTotalsRow {
    uint32_t labelChild, priceChild;
    float amount; // 0 for amounts of 0 or below
    bool shown;
};
// The rows from the top for a purchase result.
void StoreTotalsRows(const StorePurchaseResult& r, StoreTotalsRow out[STORE_TOTALS_ROWS]);
