// The account panel's choices that depend only on values: the page it opens on, where the
// overview buttons lead, the lines of its content lists, and the reading of the password-reset
// result the transaction layer posts.
#pragma once

#include <cstdint>
#include <vector>

// Page states of the panel; states 2..11 stand for pages of the account web site.
enum : uint32_t {
    ACT_EDIT_STATES = 24,
    ACT_EDIT_WEB_FIRST = 2,
    ACT_EDIT_WEB_LAST = 11,
    ACT_EDIT_STATE_RESET = 13,
    ACT_EDIT_STATE_RESET_WEB = 14,
    ACT_EDIT_STATE_DEFAULT = 15,
    ACT_EDIT_STATE_CONTENT_BILLED = 16,
    ACT_EDIT_STATE_DEFAULT_NAME = 17,
    ACT_EDIT_STATE_COIN_A = 18,
    ACT_EDIT_STATE_COIN_B = 19,
    ACT_EDIT_STATE_COIN_C = 20,
    ACT_EDIT_STATE_PLAY = 21,
    ACT_EDIT_STATE_CONTENT_BACK = 22,
    ACT_EDIT_STATE_CONTENT = 23,
};
// Panel styles that choose the first page.
enum : uint32_t {
    ACT_EDIT_STYLE_RESET = 0x2000,
    ACT_EDIT_STYLE_CONTENT = 0x4000,
};
// The overview buttons, by their child codes.
enum : uint32_t {
    ACT_EDIT_BTN_ACCOUNT_NAME = 18,
    ACT_EDIT_BTN_PASSWORD = 20,
    ACT_EDIT_BTN_ADDRESS = 21,
};
constexpr uint32_t ACT_EDIT_NO_STATE = 0xFFFFFFFFu;

uint32_t ActEditInitialState(uint32_t styles, uint32_t accountKind);
// The next link an overview button gives the current state; ACT_EDIT_NO_STATE leaves it.
uint32_t ActEditOverviewNext(uint32_t button, uint32_t state);

// What the content lists are built from.
struct ActEditAccount {
    uint32_t homeTerritory;
    uint32_t kind; // the account information word
    uint64_t accessA, accessB;
    uint16_t (*value)(uint16_t id);
};
// One line of a list: a text id, with the title of a chapter as coded parameter
// (ACT_EDIT_NO_CHAPTER: none), or text 120 around a count and a text.
constexpr uint32_t ACT_EDIT_NO_CHAPTER = 0xFFFFFFFFu;
struct ActEditLine {
    uint32_t text;
    uint32_t chapter;
    bool counted;
    uint32_t count;
    uint32_t countedText;
};
struct ActEditLists {
    std::vector<ActEditLine> major, minor;
};
// Text 120 frames a counted value; the account-restriction text stands in for an empty major
// list, given by the caller.
constexpr uint32_t ACT_EDIT_TEXT_COUNTED = 120;
ActEditLists ActEditBuildLists(const ActEditAccount& account, uint32_t restrictionText);

// The result of a password reset as posted: the error, then the address.
constexpr uint32_t ACT_EDIT_ADDRESS_CHARS = 64;
struct ActEditResetResult {
    uint32_t error;
    char16_t address[ACT_EDIT_ADDRESS_CHARS];
};
// False when the bytes hold no error word; the address is what the bytes hold of it, cut at
// its terminator or the field's end, and always terminated.
bool ActEditReadResetResult(const void* data, uint32_t bytes, ActEditResetResult* out);
