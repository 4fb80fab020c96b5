// The character-select screen's slot list: the account's characters with empty slots up to the
// account's capacity, in one of three orders, and the player's own card order kept as a byte
// string preference. Also the screen's choices that depend only on values: the restriction
// texts and which buttons are usable.
#pragma once

#include "net/cli/gcaccount.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    UICH_SORT_SAVED = 0,
    UICH_SORT_NAME = 1,
    UICH_SORT_PVP_FIRST = 2,
};

// The entry's name is always terminated within the array.
struct UiChSlot {
    int32_t order; // -1: none
    GcCharacter entry;
};

// True when the slot holds a character.
bool UiChSlotUsed(const UiChSlot& slot);

// The characters among the entries (absent flag 0), sorted by name, then empty slots until
// capacity slots exist. A name the server sent without a terminator is cut at its last
// character.
void UiChSlotsFetch(const GcCharacter* entries, uint32_t count, uint32_t capacity,
                    std::vector<UiChSlot>* slots);

// Gives every slot an order index from the saved bytes (byte k is 1 + slot k's index; a zero
// byte ends them) and the lowest unused index to the rest. False when the bytes named an index
// out of range or twice: the caller saves the order again.
bool UiChSlotsApplySaved(const uint8_t* saved, uint32_t savedBytes, std::vector<UiChSlot>* slots);
// One byte (1 + order index) per slot, stopping at the first empty slot.
std::vector<uint8_t> UiChSlotsSavedBytes(const std::vector<UiChSlot>& slots);

// Whether a character's summary decodes as it stands (not upgraded from an older record) and
// whether it is a PvP character.
struct UiChSummaryFacts {
    bool current;
    bool pvp;
};
using UiChSummaryFactsProc = UiChSummaryFacts (*)(const GcCharacter& entry);
// The facts of an entry's stored summary; one that does not decode is neither.
UiChSummaryFacts UiChSummaryFactsOf(const GcCharacter& entry);

// Orders the slots by the mode. Mode 0 and any unknown mode use the saved order; when it was
// inconsistent, *resave gets the order to save (in the slots' order before sorting) and the
// result is false.
bool UiChSlotsSort(uint32_t mode, const uint8_t* saved, uint32_t savedBytes,
                   UiChSummaryFactsProc facts, std::vector<UiChSlot>* slots,
                   std::vector<uint8_t>* resave);

// The saved order after a character was deleted: its slot is dropped and the others keep their
// indexes. slots is the list fetched after the deletion.
std::vector<uint8_t> UiChSlotsSavedAfterDelete(const char16_t* deleted, const uint8_t* saved,
                                               uint32_t savedBytes,
                                               const std::vector<UiChSlot>& slots);

// Reads the bytes of the saved order out of the wide-string preference, at most maxChars
// characters of it.
std::vector<uint8_t> UiChSavedOrderFromPref(const char16_t* pref, uint32_t maxChars);
// The preference's wide string holding the bytes: zero-padded to an even length plus two.
std::vector<char16_t> UiChSavedOrderToPref(const std::vector<uint8_t>& bytes);

// The account-restriction text for the account information word and account values 68 and 70.
uint32_t UiChAccountRestrictionText(uint32_t infoWord, uint16_t value68, uint16_t value70);

// The character-restriction text (0: none) of a character with a valid summary; chapter names
// are given as the text's coded parameter by the caller (*namedChapter set to the chapter).
constexpr uint32_t UICH_PROFESSION_NONE = 11;
struct UiChRestrictionInput {
    uint32_t chapter;
    uint32_t pvp;
    uint32_t profession;
    uint32_t pveAccess; // chapter bit masks
    uint32_t pvpAccess;
    uint32_t professionChapter; // the primary profession's chapter
};
uint32_t UiChCharacterRestrictionText(const UiChRestrictionInput& in, uint32_t* namedChapter);

// The screen's buttons by child code.
struct UiChButtonInput {
    bool enabled;
    bool restrictedAccount;
    bool selected;
    uint32_t charCount;
    uint32_t slotCapacity;
};
struct UiChButtonState {
    bool playShown;      // "Play" and "CharCreate"; the no-character twins otherwise
    bool createEnabled;  // both create buttons
    bool editEnabled;    // "CharDelete" and "CharRename"
    bool accountEnabled; // "EditAcct" and "Logout"
    bool playEnabled;    // both play buttons and "StatusOverride"
};
UiChButtonState UiChButtons(const UiChButtonInput& in);
