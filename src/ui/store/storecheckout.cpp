/*
 * Holds the checkout rules that need no window: reading a subtotal, choosing card kinds, judging
 * card and address data, and writing both into the request record. A subtotal goes through
 * StoreSubtotalRead first, because StoreCardKindsFill builds the kind list from its options. The
 * selected kind then decides what StoreCardComplete demands and which parts of the record
 * StoreCardWrite touches. The address functions share StoreAddressVisibility, so what is demanded
 * and what is written follow the same view of the form. The functions keep no state between calls.
 */
#include "ui/store/storecheckout.h"

#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "ui/store/storecart.h"
#include "ui/store/storerequest.h"

#include <cstdint>
#include <cstdio>
#include <string.h>

namespace storecheckout {

constexpr uint32_t KIND_NO_LIST_A = 3, KIND_NO_LIST_B = 5;
constexpr uint32_t KIND_START_BOX = 8, KIND_START = 9, KIND_BANK = 12, KIND_NOTE = 13;
constexpr uint32_t KIND_LONG_CODE_A = 4, KIND_LONG_CODE_B = 5;

bool Empty(const char16_t* s) {
    return !s || !*s;
}

// N is deduced from the destination, so the copy is bounded by the field it fills; a null text
// leaves the field empty.
template <size_t N> void Put(char16_t (&field)[N], const char16_t* text) {
    StrCopy(field, text ? text : u"", N);
}

// A null code, meaning no choice yet, matches nothing.
bool SameCode(const char16_t* code, const char16_t* wanted) {
    return code && StrCmp(code, wanted) == 0;
}

// Rank of a code in the list that leads; past the list for every other.
constexpr const char16_t* LEADING[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
constexpr uint32_t LEADING_COUNT = sizeof(LEADING) / sizeof(LEADING[0]);
uint32_t Rank(const char16_t* code) {
    for (uint32_t i = 0; i < LEADING_COUNT; ++i)
        if (SameCode(code, LEADING[i]))
            return i;
    return LEADING_COUNT;
}

} // namespace storecheckout
using namespace storecheckout;

// ---------------------------------------------------------------------------------------------
// Subtotal

bool StoreSubtotalRead(const void* data, uint32_t bytes, StoreSubtotal* out) {
    *out = StoreSubtotal{};
    // The length is tested before any field is loaded, as the loads below run over all 16 slots
    // whatever the count says.
    if (!data || bytes < STORE_SUBTOTAL_BYTES) {
        LogMsg(LOG_ERROR, "Store: a subtotal of %u bytes", unsigned(bytes));
        return false;
    }
    if (!StorePurchaseRead(data, bytes, &out->totals))
        return false;
    const auto* p = static_cast<const uint8_t*>(data) + STORE_PURCHASE_BYTES;
    // After the purchase part come the count, 16 kinds, then 16 values. For slot 1 the kind is at
    // p + 8 and the value at p + 72.
    out->optionCount = ByteLoadLe32(p);
    for (uint32_t i = 0; i < STORE_SUBTOTAL_SLOTS; ++i) {
        out->cardKinds[i] = ByteLoadLe32(p + 4 + 4 * i);
        // The signed cast turns 0xFFFFFFFF into -1, which is STORE_CARD_OPTION_PLAIN.
        out->optionValues[i] = int32_t(ByteLoadLe32(p + 4 + 4 * STORE_SUBTOTAL_SLOTS + 4 * i));
    }
    if (out->optionCount >= NET_SHOP_CARDS) {
        LogMsg(LOG_ERROR, "Store: a subtotal with %u card options", unsigned(out->optionCount));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Card kinds

uint32_t StoreCardFields(uint32_t kind) {
    constexpr uint32_t CARD = STORE_CARD_FIELD_NAME | STORE_CARD_FIELD_NUMBER |
                              STORE_CARD_FIELD_CODE | STORE_CARD_FIELD_EXPIRY;
    switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10: case 11:
        return CARD;
    case KIND_START_BOX:
        return CARD | STORE_CARD_FIELD_ISSUE | STORE_CARD_FIELD_START |
               STORE_CARD_FIELD_NO_START_BOX | STORE_CARD_FIELD_IMAGE2;
    // Same as the kind above but without the box and the second image, so the player has no way to
    // waive the start date here.
    case KIND_START:
        return CARD | STORE_CARD_FIELD_ISSUE | STORE_CARD_FIELD_START;
    // A bank kind has no expiry, and StoreCardWrite accordingly leaves that field of the record
    // alone.
    case KIND_BANK:
        return STORE_CARD_FIELD_NAME | STORE_CARD_FIELD_NUMBER | STORE_CARD_FIELD_CODE |
               STORE_CARD_FIELD_BANK;
    case KIND_NOTE:
        return STORE_CARD_FIELD_NOTE;
    default:
        return 0;
    }
}

void StoreCardKindsReset(StoreCardKinds* k) {
    *k = StoreCardKinds{};
    // Zero would name the first entry, so an empty list needs -1.
    k->selected = -1;
}

bool StoreCardKindsFill(StoreCardKinds* k, const StoreSubtotal& s) {
    if (k->entries)
        return false;
    StoreCardKindsReset(k);
    int32_t marked = -1;
    // Clamped again, since the subtotal may not have come through StoreSubtotalRead and data has
    // only NET_SHOP_CARDS places.
    const uint32_t count = s.optionCount < NET_SHOP_CARDS ? s.optionCount : NET_SHOP_CARDS - 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Unlisted options are stored too, so option indexes match the subtotal. Kinds 3, 1, 7
        // give two entries with entryOption {1, 2}.
        k->data[i] = {s.cardKinds[i], s.optionValues[i]};
        const uint32_t kind = s.cardKinds[i];
        // The server must not send an unknown kind; it has no name to list it by.
        if (kind == NET_SHOP_CARD_INVALID || kind > STORE_CARD_KIND_LAST || kind == KIND_NO_LIST_A ||
            kind == KIND_NO_LIST_B)
            continue;
        // Placed after the skip, so a mark on an unlisted kind cannot select anything. The entry
        // count before the increment is this option's own entry.
        if (s.optionValues[i] != STORE_CARD_OPTION_PLAIN)
            marked = int32_t(k->entries);
        k->entryOption[k->entries++] = i;
    }
    if (k->entries)
        k->selected = marked >= 0 ? marked : 0;
    return true;
}

const StoreCardOption* StoreCardKindsSelected(const StoreCardKinds& k) {
    // The page assigns selected and entries itself, so both ends are checked before indexing.
    if (k.selected < 0 || uint32_t(k.selected) >= k.entries)
        return nullptr;
    return &k.data[k.entryOption[k.selected]];
}

// ---------------------------------------------------------------------------------------------
// Card data

uint32_t StoreDecimalValue(const char16_t* text) {
    uint64_t value = 0;
    // Stops at the first character that is not a digit; a null or empty text gives 0.
    for (const char16_t* c = text; c && *c >= u'0' && *c <= u'9'; ++c) {
        value = value * 10 + uint32_t(*c - u'0');
        // Testing after every digit keeps value below 2^32 before the next step, so the 64-bit sum
        // cannot overflow however long the text is.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

bool StoreCardComplete(const StoreCardInput& in) {
    if (in.kind == NET_SHOP_CARD_INVALID)
        return false;
    if (in.kind == KIND_NOTE)
        return true;
    // This is a minimum length: "123" passes for kind 1 but not for kind 4.
    const uint32_t codeChars =
        in.kind == KIND_LONG_CODE_A || in.kind == KIND_LONG_CODE_B ? 4 : 3;
    if (Empty(in.name) || Empty(in.number) || StrLen(in.code) < codeChars)
        return false;
    // The box only shows for kind 8, yet one left checked there still counts for kind 9.
    if ((in.kind == KIND_START_BOX || in.kind == KIND_START) && !in.noStartDate) {
        // The start must lie strictly before the expiry: 04/2021 against 05/2021 passes, the same
        // month twice does not.
        const bool before = in.startYear < in.expiryYear ||
                            (in.startYear == in.expiryYear && in.startMonth < in.expiryMonth);
        if (!before)
            return false;
    }
    if (in.kind == KIND_BANK)
        return !Empty(in.bankA) && !Empty(in.bankB) && !Empty(in.bankC);
    return true;
}

void StoreCardWrite(const StoreCardInput& in, StoreCheckoutRequest* r) {
    r->cardKind = in.kind;
    Put(r->cardNumber, in.number);
    Put(r->securityCode, in.code);
    if (in.kind != KIND_BANK) {
        char text[16];
        // The remainders bound the text to seven characters. Month position 2 with year 2031 gives
        // "03/2031".
        std::snprintf(text, sizeof text, "%02u/%u", unsigned(in.expiryMonth + 1) % 100,
                      unsigned(in.expiryYear) % 10000);
        uint32_t i = 0;
        // Widens one character at a time and stops early enough to leave room for the terminator.
        for (; text[i] && i + 1 < sizeof r->expiry / sizeof r->expiry[0]; ++i)
            r->expiry[i] = char16_t(text[i]);
        r->expiry[i] = 0;
        // A plain memset on a buffer that is about to die may be optimised away, leaving the
        // expiry on the stack.
        explicit_bzero(text, sizeof text);
    }
    Put(r->nameOnCard, in.name);
    if (in.kind == KIND_START_BOX || in.kind == KIND_START) {
        r->issueNumber = StoreDecimalValue(in.issue);
        // Unlike StoreCardComplete, this honours the box for kind 8 alone; kind 9 writes its dates
        // even when the box is checked.
        if (in.kind == KIND_START_BOX && in.noStartDate) {
            r->startMonth = 0;
            r->startYear = 0;
        } else {
            // The list position becomes a calendar month and the year keeps two digits: position 3
            // of 2021 is written as 4 and 21.
            r->startMonth = in.startMonth + 1;
            r->startYear = in.startYear % 100;
        }
    }
    if (in.kind == KIND_BANK) {
        Put(r->bankA, in.bankA);
        Put(r->bankB, in.bankB);
        Put(r->bankC, in.bankC);
    }
}

// ---------------------------------------------------------------------------------------------
// Billing address

int StoreAddressBefore(const char16_t* codeA, const char16_t* nameA, const char16_t* codeB,
                       const char16_t* nameB) {
    const uint32_t a = Rank(codeA), b = Rank(codeB);
    // A smaller rank leads, so "DE" (3) comes before "US" (7), and both before an unlisted code
    // (8).
    if (a != b)
        return a < b;
    // Two entries with the same leading code are equal whatever their names, which keeps the order
    // strict for sorting.
    if (a != LEADING_COUNT)
        return 0;
    return StrCmpI(nameA ? nameA : u"", nameB ? nameB : u"") < 0;
}

StoreAddressShown StoreAddressVisibility(const char16_t* country, const char16_t* state) {
    StoreAddressShown shown{};
    shown.otherCountry = SameCode(country, u"Ot");
    shown.states = SameCode(country, u"US");
    // Depends on states, so an "Ot" left in the state list counts only while the country is "US".
    shown.otherState = shown.states && SameCode(state, u"Ot");
    return shown;
}

bool StoreAddressComplete(const StoreAddressInput& in) {
    const StoreAddressShown shown = StoreAddressVisibility(in.country, in.state);
    if (Empty(in.line1) || Empty(in.city))
        return false;
    if (shown.otherState && Empty(in.otherState))
        return false;
    if (shown.otherCountry)
        return !Empty(in.otherCountry) && !Empty(in.postal);
    return in.country && !SameCode(in.country, u"__") && !Empty(in.postal);
}

void StoreAddressWrite(const StoreAddressInput& in, StoreCheckoutRequest* r) {
    const StoreAddressShown shown = StoreAddressVisibility(in.country, in.state);
    constexpr uint32_t ADDRESS_CHARS = sizeof r->address / sizeof r->address[0];
    Put(r->address, in.line1);
    const uint32_t used = StrLen(r->address);
    if (!Empty(in.line2) && used + 1 < ADDRESS_CHARS - 1) {
        r->address[used] = u'\n';
        StrCopy(r->address + used + 1, in.line2, ADDRESS_CHARS - used - 1);
    }
    Put(r->city, in.city);
    // Codes are two characters; the field keeps its terminator.
    StrCopy(r->countryCode, in.country ? in.country : u"", 3);
    // Text left in a hidden edit is replaced by an empty one, so it never reaches the record.
    Put(r->otherCountry, shown.otherCountry ? in.otherCountry : u"");
    StrCopy(r->stateCode, shown.states && in.state ? in.state : u"Ot", 3);
    Put(r->otherState, shown.otherState ? in.otherState : u"");
    Put(r->postalCode, in.postal);
}

// ---------------------------------------------------------------------------------------------
// Checkout page

bool StoreCheckoutCollect(const StoreCart& cart, bool skipZero, StoreCheckoutItems* out) {
    out->count = 0;
    out->allCounted = true;
    const uint32_t entries = cart.EntryCount();
    for (uint32_t i = 0; i < entries; ++i) {
        const StoreCart::Entry& e = cart.EntryAt(i);
        if (!e.count) {
            // Noted before the skip, so allCounted means the same in both modes.
            out->allCounted = false;
            if (skipZero)
                continue;
        }
        // Tested only for entries about to be stored, so skipped ones take no room.
        if (out->count == STORE_CHECKOUT_LIST) {
            LogMsg(LOG_ERROR, "Store: a cart of %u entries is too long to pay for",
                   unsigned(entries));
            out->count = 0;
            return false;
        }
        out->productIds[out->count] = StoreProductId(e.item);
        out->quantities[out->count] = e.count;
        ++out->count;
    }
    return true;
}
