// The game's look for the engine's buttons and texts: skin classes that name an engine control
// as their base, draw the elements it asks for with the game's art and pass everything else on;
// a toggle button of the game's own; and the panel border.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Class flags of UiCtlBtnProc.
enum : uint32_t {
    UI_BTN_FLAT = 0x1,  // the second look
    UI_BTN_WIDE = 0x2,  // at least 100 wide
    UI_BTN_WIDER = 0x4, // at least 120 wide
};

// The frame style under which the game button draws its background and has insets.
constexpr uint32_t UI_BTN_STYLE_FRAMED = 0x20000;

int UiCtlBtnProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlBtnGlyphProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The toggle button. Its elements come from a skin class above it: 1 on and 2 off background,
// 4 on and 5 off icon (with the value), 3 the highlight.
enum : uint32_t {
    UI_TOGGLE_MSG_SET_HIGHLIGHT = 70, // p1: on or off
    UI_TOGGLE_MSG_SET_VALUE = 71,     // p1: the value handed to the icon elements
    UI_TOGGLE_MSG_SET_ON = 72,        // p1: on or off
};
enum : uint32_t {
    UI_TOGGLE_NOTIFY_OFF = 6,
    UI_TOGGLE_NOTIFY_ON = 7,
};
// A toggle with this frame style draws no background and ignores the mouse.
constexpr uint32_t UI_TOGGLE_STYLE_PASSIVE = 0x1000;
int UiCtlToggleProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Text skins over the engine's text control.
int UiCtlBannerTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlLabelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlTextFxProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The panel border is also the framed background that windows push on their views, panels and
// dolls (or name as a base class); the label is their heading text.
// Class flags of UiCtlBorderProc.
enum : uint32_t {
    UI_BORDER_OVERLAY = 0x01, // drawn over the content on layer 9, no insets
    UI_BORDER_ART_2 = 0x02,
    UI_BORDER_ART_3 = 0x04,
    UI_BORDER_INSET = 0x08, // its own art and wider insets
    UI_BORDER_ART_4 = 0x10,
    UI_BORDER_FADED = 0x20, // tinted 0x80FFFFFF, the overlay too
};
int UiCtlBorderProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The buttons of the multi-step pages (the store, character creation, the account pages): each
// class only picks its caption and key styles and makes the game button its base, so one class
// looks and answers the same on every page that names it.
// The caption each class gives its button (coded text ids).
enum : uint32_t {
    PAGE_BTN_TEXT_CANCEL = 24,
    PAGE_BTN_TEXT_PREV = 27,
    PAGE_BTN_TEXT_NEXT = 28,
    PAGE_BTN_TEXT_CHECKOUT_NEXT = 37736,
};

// Escape presses it, framed look.
int PageBtnCancelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Enter presses it, framed look.
int PageBtnNextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Escape presses it, framed look.
int PageBtnPrevProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The store's checkout step's next button: Enter presses it, framed look.
int StoreBtnCheckoutNextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
