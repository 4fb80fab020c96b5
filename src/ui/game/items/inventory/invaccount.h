// The storage window: the account's storage bags as pages of a tabbed page control (one bag pane
// each, plus the material storage when the account has one), the stored gold with deposit and
// withdraw buttons, and carried gold dropped on it. The selected page is remembered in a
// preference. Items move in by the ordinary item drag or by a drop on a page's tab, which also
// brings the page to the front when a drag rests on it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children by code.
enum : uint32_t {
    INV_ACCOUNT_CHILD_PAGES = 0,
    INV_ACCOUNT_CHILD_GOLD = 1,
    INV_ACCOUNT_CHILD_DEPOSIT = 2,
    INV_ACCOUNT_CHILD_WITHDRAW = 3,
    INV_ACCOUNT_CHILD_DEPOSIT_DLG = 4,
    INV_ACCOUNT_CHILD_WITHDRAW_DLG = 5,
};

// Pages: page i is the storage bag in bag slot 7 + i; the material storage is the last.
constexpr uint32_t INV_ACCOUNT_BAG_SLOT_FIRST = 7;
constexpr uint32_t INV_ACCOUNT_BAG_PAGES = 14;
constexpr uint32_t INV_ACCOUNT_PAGE_MATERIALS = 14;

constexpr uint32_t PREF_VALUE_STORAGE_BAG_PAGE = 20;
constexpr uint32_t INV_ACCOUNT_TIP_PAGES = 15;
// The tooltip text of each page's tab.
extern const uint32_t g_invAccountTabTip[INV_ACCOUNT_TIP_PAGES];

// Create parameter: the character service's notice of the storage opening
// (UiMsgCharStorageOpened); bit 0 of its materials word offers the material storage.
constexpr uint32_t INV_ACCOUNT_FLAG_MATERIALS = 0x1;

// What the window asks of the services; the defaults are the real services. The storage bag
// count is the player inventory's count of attached storage bags (the kind in bag slots 7 to
// 20); a null count reports none (logged once), so that only the material storage is shown.
// Only tests install their own. The default, `s_defaults` in `invaccount.cpp`, calls the real
// services.
struct InvAccountProcs {
    uint32_t (*storageBagCount)(); // null: none
    uint32_t (*bagItem)(int32_t bagSlot);
    uint32_t (*prefGet)(uint32_t pref);
    void (*prefSet)(uint32_t pref, uint32_t value);
    uint32_t (*carriedGold)();
    uint32_t (*storageGold)();
    bool (*sendGold)(uint32_t carried, uint32_t stored);
};
void InvAccountInstall(const InvAccountProcs* procs); // null puts the defaults back
const InvAccountProcs& InvAccountGetProcs();

// The buttons' states for carried and stored gold.
bool InvAccountCanDeposit(uint32_t carried, uint32_t stored);
bool InvAccountCanWithdraw(uint32_t carried, uint32_t stored);

int InvAccountProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The class stacked on each tab of the window's page control.
int InvAccountTabProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The tabs' icons: 18 of 32 by 32 on a picture of 256 by 256.
constexpr uint32_t INV_STORAGE_TAB_ICON_ART = 151836;
