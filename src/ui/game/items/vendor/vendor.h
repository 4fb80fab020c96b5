// The vendor window: one tab page per transaction service that a non-player character offers,
// in the order the services were announced; and the part of every service page's work that is
// the same for all of them (closing the window, awaiting and reporting a transaction's result).
#pragma once

#include "event/frame/frame.h"
#include "game/char/chclinote.h"

#include <cstdint>

constexpr uint32_t VENDOR_SERVICES = 17;
constexpr uint32_t VENDOR_CHILD_PAGES = 0; // CTL_PAGE

// A service announcement is the character service's transaction notice, handed on by the game
// screen and the window as it was posted; a page reads a list from its fields only when the
// notice carries the page's layout.
using VendorServiceDesc = UiMsgCharTransaction;
// An announcement of the header alone, its fields 0 and in no layout yet.
inline UiMsgCharTransaction CharTransactionNotice(uintptr_t service, uintptr_t agent,
                                                  uintptr_t serviceValue,
                                                  uintptr_t newInteraction) {
    UiMsgCharTransaction notice{};
    notice.service = service;
    notice.agent = agent;
    notice.serviceValue = serviceValue;
    notice.newInteraction = newInteraction;
    return notice;
}

enum : uint32_t {
    // p1: const VendorServiceDesc*, adds its page; without parameters (to a page): the selected
    // tab changed.
    VENDOR_MSG_ADD_SERVICE = 70,
    // A page's notification that closes the window with all its pages.
    VENDOR_PAGE_NOTIFY_EXIT = 6,
};

struct VendorPageRow {
    FrameProc proc; // null: the service has no page
    uint32_t title; // text id of the tab
};
// The row of a service; false for a value outside the table.
bool VendorPageGet(uint32_t service, VendorPageRow* row);

// The pages made so far. The services whose pages are not built have no proc: an announcement
// of them adds no page (logged once); service 7 never has a page, whatever is installed. Tests
// install their own pages.
// Only tests install their own. The default is `s_pagesBuilt` in `vendor.cpp`.
struct VendorPageProcs {
    FrameProc pages[VENDOR_SERVICES];
};
void VendorPageProcsInstall(const VendorPageProcs* procs);

int VendorFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The text id of a refusal code of a service's transaction.
uint32_t VnTransactionErrorText(uint32_t service, uint32_t code);

// The result half of the page contract. A page registers for both UI messages and hands them
// here with its flag word and its bit for an issued transaction; each answers true when the
// result was the page's own (its service, while issued), clears the bit and shows the result:
// a refusal {service, code} in a message box (child msgBoxCode of the page, replacing an open
// one), a completion {service} with the page's sound.
void VnPageRegisterResults(uint32_t pageFrame);
bool VnPageOnTransactionFailed(uint32_t pageFrame, uint32_t ownService, uint32_t msgBoxCode,
                               uint32_t* flags, uint32_t issuedFlag, const void* payload);
// Shows a refusal {service, code} of the page's service in a message box (child msgBoxCode of
// the page, replacing an open one).
void VnPageShowRefusal(uint32_t pageFrame, uint32_t service, uint32_t msgBoxCode,
                       const void* payload);
bool VnPageOnTransactionDone(uint32_t ownService, uint32_t* flags, uint32_t issuedFlag,
                             uint32_t soundFile, const void* payload);

// Children the pages share: a static text with a text id, a game button with a text id, and
// the enabling and showing of a child by its code (nothing when the page has no such child).
uint32_t VnPageCreateText(uint32_t page, uint32_t styles, uint32_t code, uint32_t text,
                          const char16_t* name);
uint32_t VnPageCreateButton(uint32_t page, uint32_t styles, uint32_t code, uint32_t text,
                            const char16_t* name);
void VnPageEnable(uint32_t page, uint32_t code, bool on);
void VnPageShow(uint32_t page, uint32_t code, bool on);
// A price display shows a total, or the largest amount when it is beyond what any purse holds.
void VnShowGold(uint32_t goldFrame, uint64_t total);
