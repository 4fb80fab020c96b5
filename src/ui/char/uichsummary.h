// The character summary: what the server keeps of a character's looks and standing (appearance,
// worn item composites, chapter, level, professions, where it was) for the character screens,
// which draw and describe characters they have not loaded from it. The game UI fills it from
// the live character and sends it whenever it changes.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

struct PregameCharSummary;

// "bwen": no location value.
constexpr uint32_t UI_CHAR_SUMMARY_NO_LOCATION = 0x6E657762;
constexpr uint32_t UI_CHAR_SUMMARY_GUILD_WORDS = 4;
constexpr uint32_t UI_CHAR_SUMMARY_MAX_COMPOSITES = 5;
constexpr uint32_t UI_CHAR_SUMMARY_CHUNK = 21;

struct UiCharSummaryComposite {
    uint32_t compositeId;
    uint32_t color;
    uint32_t value;
};

struct UiCharSummary {
    uint32_t appearance = 0; // packed; the primary profession is its slot 3
    uint32_t chapter = 1;    // 4 bits
    uint32_t guildInfo[UI_CHAR_SUMMARY_GUILD_WORDS] = {};
    CArray<UiCharSummaryComposite> composites{UI_CHAR_SUMMARY_CHUNK};
    uint32_t level = 0; // 5 bits
    uint32_t mapId = 0; // 16 bits
    uint32_t locationValue = UI_CHAR_SUMMARY_NO_LOCATION;
    uint32_t isPvp = 0;
    uint32_t profSecondary = 0; // 4 bits
    uint32_t statVisible = 0;   // costumes and headgear shown
};

void UiCharSummaryInit(UiCharSummary* summary);
// True when the bytes gave a summary. Eight bytes carry only an appearance word, a single zero
// byte none; anything else must be a whole summary record (older versions are upgraded, and
// *upgraded, which may be null, says so). A record that does not decode leaves the
// description of a character without looks or location and answers false.
bool UiCharSummaryDecode(UiCharSummary* summary, uint32_t byteCount, const uint8_t* bytes,
                         uint32_t* upgraded);
// Appends the summary's bytes.
void UiCharSummaryEncode(const UiCharSummary& summary, CArray<uint8_t>* bytes);
// The composite at index; false with zeros beyond the count. value may be null.
bool UiCharSummaryGetComposite(const UiCharSummary& summary, uint32_t index, uint32_t* compositeId,
                               uint32_t* color, uint32_t* value);
uint32_t UiCharSummaryGetProfession(const UiCharSummary& summary);
bool UiCharSummaryHasGuildInfo(const UiCharSummary& summary);

// The live character's values; location words count only with updateLocation.
struct UiCharSummaryValues {
    uint32_t isPvp;
    bool updateLocation;
    uint32_t mapId;
    uint32_t locationValue;
    const uint32_t* guildInfo; // UI_CHAR_SUMMARY_GUILD_WORDS words, or null for none
    uint32_t appearance;
    uint32_t chapter;
    uint32_t count;
    const uint32_t* compositeIds;
    const uint32_t* colors;
    const uint32_t* values;
    uint32_t profSecondary;
    uint32_t level;
    uint32_t statVisible;
};
// True when it stored a change (statVisible alone is none).
bool UiCharSummaryUpdate(UiCharSummary* summary, const UiCharSummaryValues& values);

// The pre-game scene's view of a character-list entry's bytes; false when they do not decode.
bool UiCharSummaryDecodeForPregame(uint32_t byteCount, const uint8_t* bytes,
                                   PregameCharSummary* out);
