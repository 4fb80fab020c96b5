// The buttons of the multi-step pages (the store, character creation, the account pages): each
// class only picks its caption and key styles and makes the game button its base, so one class
// looks and answers the same on every page that names it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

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
