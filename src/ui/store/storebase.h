// The store frame, "Store-Base": one full-screen frame that the UI state machine opens from
// the character screen. It owns the page states, the shopping cart, the backdrop and the
// account mode; its twenty-one children (pages, buttons and bars) are made the first time a
// state shows them and are faded in and out by state. All store navigation is decided here,
// from the pages' notifications, the store messages and the server's results.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the store frame by child code (the rows of the page table).
enum : uint32_t {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LOGIN_NEXT = 12,
    STORE_CHILD_LOGO = 13,
    STORE_CHILD_PHONE_PAYMENT = 14,
    STORE_CHILD_PROMO = 15,
    STORE_CHILD_NAV_BAR = 16,
    STORE_CHILD_START_PAGE = 17,
    STORE_CHILD_STORE = 18,
    STORE_CHILD_TOP_BAR = 19,
    STORE_CHILD_WARNING = 20,
    STORE_CHILDREN = 21,
    STORE_CHILD_EXIT_CONFIRM = 22,
    STORE_CHILD_PURCHASE_DONE = 26,
    // Past the error boxes (27 to 31): the box is none of them, and theirs must not replace it.
    STORE_CHILD_LANGUAGE_BOX = 32,
};

// Notification of the store to its parent when it closes.
constexpr uint32_t STORE_NOTIFY_CLOSED = 6;
// The general close request that the root and the Game frame broadcast.
constexpr uint32_t STORE_UI_MSG_CLOSE = 0x1000009B;

// Messages of the store to its pages.
enum : uint32_t {
    STORE_PAGE_MSG_70 = 70, // LinkExisting: form reset; Checkout, Confirm: fill/show; Store: reset
    STORE_PAGE_MSG_71 = 71, // Checkout: cart changed; NavBar: cart rect query
    STORE_PAGE_MSG_72 = 72, // NavBar: the cart was emptied for leaving
    STORE_PAGE_MSG_73 = 73, // NavBar: p1 = checkout possible
};

// The create record the UI state machine passes.
struct StoreCreateRecord {
    uint32_t offerValue;
    uint32_t promoFlags;
    uint32_t showPromotion;
};

// The frame class procedure.
int StoreBaseProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The store's own elements: the logo (its click raises notify 6 and sounds), the top bar and
// the warning line.
int StoreLogoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreTopBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreWarningProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Procedures of the pages hosted by the children. A null entry makes no page: the first time
// a state would show it, the store logs once and goes on without it. The buttons, the logo,
// the top bar and the warning text are the store's own and are not in this table.
// Only tests install their own. The default is `PAGES_BUILT` in `storebase.cpp`.
struct StorePageProcs {
    FrameProc page[STORE_CHILDREN];
};
// Null puts the defaults back: every page of the table.
void StorePagesInstall(const StorePageProcs* procs);

// What the store frame calls beyond the frame system; the defaults are the real services. Null
// puts them back.
// Only tests install their own. The default, `DEFAULTS` in `storebase.cpp`, calls the real
// services.
struct StoreBaseProcs {
    void (*PlaySound)(uint32_t fileId);
    void (*RequestClose)(); // the store is closing: the server exchange ends
    uint32_t (*LanguageGet)(uint32_t use);
    bool (*LanguageIsSelectable)(uint32_t language, uint32_t* reason); // for text
    void (*LanguageReset)();
    bool (*LanguageTrySet)(uint32_t language, uint32_t use);
    uint32_t (*LanguageNameText)(uint32_t language);
    // A message box showing the coded text (the default makes it the live store's child).
    void (*MessageBox)(const char16_t* coded);
};
void StoreBaseInstall(const StoreBaseProcs* procs);
const StoreBaseProcs& StoreBaseGetProcs();

// The live store frame's page state, for tests and the exchange; STORE_STATES without one.
uint32_t StoreBaseGetState(uint32_t frame);
// The live store frame's next state (UI_PAGE_NONE for none).
uint32_t StoreBaseGetNext(uint32_t frame);

// What the server exchange asks of the store frame (its StoreFrameProcs defaults). Each acts
// on the live store frame with that id and fails (false, nothing done) without one.
uint32_t StoreFrameGetState(uint32_t frame);
bool StoreFrameNavigate(uint32_t frame, uint32_t state);
void StoreFrameApply(uint32_t frame);
void StoreFrameSetForward(uint32_t frame, uint32_t state, uint32_t to);
bool StoreFrameSetNext(uint32_t frame, uint32_t next);
void StoreFrameEnable(uint32_t frame, bool enable);
void StoreFrameShowNetCancel(uint32_t frame);
void StoreFrameShowWait(uint32_t frame, uint32_t child, uint32_t styles);
bool StoreFrameSendToPage(uint32_t frame, uint32_t child, uint32_t msg, void* record);
void StoreFrameUpdateCheckout(uint32_t frame);
void StoreFrameClose(uint32_t frame);
