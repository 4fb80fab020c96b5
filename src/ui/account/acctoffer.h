// The offer panel of the character-select screen: one store offer chosen for the account from
// what it already holds (its two access masks and its account values), shown as a picture,
// one or two texts and a button. The server's promotion flags, once given, replace the texts
// and the picture. A click on the panel or its button notifies the parent with 6.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t ACCT_OFFER_NONE = 100;
constexpr uint32_t ACCT_OFFER_ROWS = 35;

enum : uint32_t {
    ACCT_OFFER_MSG_SET_FLAGS = 70, // p1: the promotion flags
};
constexpr uint32_t ACCT_OFFER_NOTIFY_CLICK = 6;

enum : uint32_t {
    ACCT_OFFER_CHILD_BUTTON = 0,
    ACCT_OFFER_CHILD_TEXT1 = 1,
    ACCT_OFFER_CHILD_TEXT2 = 2,
};

// What the panel knows of the account.
struct AcctOfferAccount {
    uint64_t accessA, accessB;
    uint16_t (*value)(uint16_t id); // an account value by id
};
// The offer for the account: the first row of the table whose conditions hold; none gives
// ACCT_OFFER_NONE.
uint32_t AcctOfferChoose(const AcctOfferAccount& account);

// The texts an offer shows: text ids of children 1 and 2 (0 = none); whether child 1 takes the
// offer's store name as parameter; whether the two text styles are swapped.
struct AcctOfferTexts {
    uint32_t text1, text2;
    bool storeName, swapped;
};
AcctOfferTexts AcctOfferTextsOf(uint32_t offer);

// The texts the promotion flags ask for: child `e` gets text c, child `d` text b; matched false
// leaves the texts as they are.
struct AcctOfferFlagTexts {
    bool matched;
    uint32_t c, b;
    uint32_t d, e;
};
AcctOfferFlagTexts AcctOfferFlagTextsOf(uint32_t flags, uint64_t accessB);

// Archive file ids of the pictures: an offer's own, and the one the flags ask for (0 when none
// does, the offer's then).
uint32_t AcctOfferPicture(uint32_t offer);
uint32_t AcctOfferFlagPicture(uint32_t flags, uint64_t accessB);
// The empty border on each side of an offer's own picture.
float AcctOfferBorder(uint32_t offer);

int AcctOfferProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the panel reads of the account; the default reads the log-in reply's. Null puts it
// back. Tests install their own.
// Only tests install their own. The default, `DEFAULT_PROCS` in `acctoffer.cpp`, calls the real
// services.
struct AcctOfferProcs {
    uint64_t (*GcGetAccountAccessA)(uint32_t copy);
    uint64_t (*GcGetAccountAccessB)(uint32_t copy);
    uint16_t (*GcGetAccountValue)(uint16_t id);
};
void AcctOfferInstall(const AcctOfferProcs* procs);
