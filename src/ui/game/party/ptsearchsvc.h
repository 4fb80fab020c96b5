// What the party search window and its pages read and ask of the party, mission and character
// services, and the rules they decide by: which buttons a selection shows, which listings the
// language filter hides, how a category sorts, which size text a listing gets and what posting
// the own listing sends.
#pragma once

#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/party/pycliparty.h"

#include <cstdint>

// The window's lists, in tab order.
enum : uint32_t {
    PT_SEARCH_LIST_PARTIES = 0,
    PT_SEARCH_LIST_HEROES = 1,
    PT_SEARCH_LIST_HENCHMEN = 2,
    PT_SEARCH_LISTS = 3,
};

// Party search UI messages of the party and character services and of the window itself.
constexpr uint32_t PT_SEARCH_UI_MSG_FIRST = 0x10000001;
enum : uint32_t {
    PT_SEARCH_MSG_HENCHMAN_ADDED = 0x10000036,   // {agent id}
    PT_SEARCH_MSG_HENCHMAN_REMOVED = 0x10000037, // {agent id}
    PT_SEARCH_MSG_HERO_ACTIVATED = 0x10000038,   // {hero id}
    PT_SEARCH_MSG_HERO_DATA_ADDED = 0x10000039,  // {hero id}
    PT_SEARCH_MSG_HERO_DEACTIVATED = 0x1000003B, // {hero id}
    PT_SEARCH_MSG_HERO_CHANGED_A = 0x1000003C,
    PT_SEARCH_MSG_HERO_CHANGED_B = 0x1000003D,
    PT_SEARCH_MSG_REPORT = 0x1000006D,        // UiMsgCharNotice6D {0, name}
    PT_SEARCH_MSG_OWN_PARTY_SET = 0x10000112, // {party id, leader flag}
    PT_SEARCH_MSG_REFUSAL = 0x10000117,       // {code, coded text}
    PT_SEARCH_MSG_ADDED = 0x10000131,         // {listing}
    PT_SEARCH_MSG_RESET = 0x10000132,         // {own listing id}
    PT_SEARCH_MSG_REMOVED = 0x10000133,       // {search id}
    PT_SEARCH_MSG_CHANGED = 0x10000134,       // {listing, change bits}
    PT_SEARCH_MSG_BIT_A_SET = 0x10000135,     // {search id}
    PT_SEARCH_MSG_BITS_CLEARED = 0x10000136,  // {search id}
    PT_SEARCH_MSG_BIT_B_SET = 0x10000137,     // {search id}
    PT_SEARCH_MSG_TEXTS_CHANGED = 0x1000013D,
    PT_SEARCH_MSG_PREF_FLAG = 0x1000013F, // {pref, value}
    PT_SEARCH_MSG_DESTROYED = 0x100001A5,
    PT_SEARCH_MSG_QUERY = 0x100001A6, // p1: uint32_t* answered with 1
    PT_SEARCH_MSG_CREATED = 0x100001A7,
};

// Change bits of PT_SEARCH_MSG_CHANGED.
enum : uint32_t {
    PT_SEARCH_CHANGE_SIZE = 0x1,
    PT_SEARCH_CHANGE_FLAGS = 0x2,
    PT_SEARCH_CHANGE_CATEGORY = 0x4,
};

constexpr uint32_t PT_SEARCH_CATEGORIES = 5;
constexpr uint32_t PT_SEARCH_DESCRIPTION_CHARS = 32; // with the terminator
constexpr uint32_t PT_SEARCH_OWNER_CHARS = 20;       // with the terminator
constexpr uint32_t PT_SEARCH_PREF_SHOW_ALL = 43;
constexpr uint32_t PT_SEARCH_TERRITORY_FILTERED = 2;

// A listing as the windows read it. The party service keeps the fields in its wire order.
struct PtSearchListing {
    uint32_t searchId;
    uint32_t category;
    uint32_t flags; // bit 0: the listed party's mode
    uint32_t district;
    uint32_t language;
    uint32_t members;
    uint32_t second;
    char16_t description[PT_SEARCH_DESCRIPTION_CHARS];
    char16_t owner[PT_SEARCH_OWNER_CHARS];
    uint32_t primary, secondary, level;
    uint32_t order;
};
// Copies a service record, always terminating its texts; false for a null record.
bool PtSearchReadListing(const PartySearchEntry* entry, PtSearchListing* out);

// Only tests install their own. The default, `s_defaults` in `ptsearchsvc.cpp`, calls the real
// services.
struct PtSearchSvcProcs {
    const PartySearchEntry* (*listing)(uint32_t searchId); // null when unknown
    const PartySearchEntry* (*enumListings)(uint32_t* cursor);
    uint32_t (*ownListing)(); // 0 = none
    bool (*bitA)(uint32_t searchId);
    bool (*bitB)(uint32_t searchId);
    void (*post)(uint32_t category, const char16_t* text, uint32_t reference);
    void (*removeOwn)();
    void (*askOrAccept)(uint32_t searchId);
    void (*declineOrCancel)(uint32_t searchId);
    void (*setCategory)(uint32_t category);
    void (*addHenchman)(uint32_t agent);
    uint32_t (*maxPlayers)(); // of the current mission
    int32_t (*district)();
    int32_t (*language)();
    uint32_t (*territory)();
    const CharCliHeroData* (*heroPoolAt)(uint32_t index); // null past the end
    const CharCliHeroData* (*heroData)(uint32_t hero);
    const CharCliActiveHero* (*activeHeroAt)(uint32_t index);
    uint32_t (*henchmanEnum)(uint32_t* index); // 0 at the end
    void (*addHero)(uint32_t hero);
    void (*removeHero)(uint32_t hero);
    const char16_t* (*agentName)(uint32_t agent);   // coded; null when unknown
    uint32_t (*heroNameText)(uint32_t hero);        // 0 when the hero is unknown
    const char16_t* (*playerName)(uint32_t player); // null when unknown
    // Coded profession texts; null while their owner gives none.
    const char16_t* (*professionText)(uint32_t primary, uint32_t secondary, uint32_t level);
    const char16_t* (*agentProfessionText)(uint32_t agent);
    uint32_t (*languageName)(uint32_t language, bool tooltip);
    bool (*prefFlag)(uint32_t pref);
    void (*setPrefFlag)(uint32_t pref, bool value);
    uint32_t (*chatFilterLevel)();
    void (*filterText)(char16_t* text, uint32_t level);
};
void PtSearchSvcInstall(const PtSearchSvcProcs* procs); // null puts the defaults back
const PtSearchSvcProcs& PtSearchSvc();

// Button bits of the window's shown and disabled masks.
enum : uint32_t {
    PT_SEARCH_BTN_ADD_HERO = 0x1,     // button 1
    PT_SEARCH_BTN_ADD_HENCHMAN = 0x2, // button 2
    PT_SEARCH_BTN_ACCEPT = 0x4,       // button 0
    PT_SEARCH_BTN_DECLINE = 0x8,      // button 3
    PT_SEARCH_BTN_ASK = 0x10,         // button 5
    PT_SEARCH_BTN_REMOVE = 0x20,      // button 6
    PT_SEARCH_BTN_CANCEL = 0x40,      // button 7
    PT_SEARCH_BTN_WHISPER = 0x80,     // button 8
    PT_SEARCH_BTN_REPORT = 0x100,     // button 9
};
struct PtSearchButtons {
    uint32_t shown;
    uint32_t disabled;
};
struct PtSearchPartyState {
    uint32_t selected; // search id, 0 = none
    uint32_t own;      // own listing id, 0 = none
    bool leads;
    bool bitA, bitB;
    bool otherDistrict;
    uint32_t ownSize, members, maxSize;
};
PtSearchButtons PtSearchPartyButtons(const PtSearchPartyState& s);
PtSearchButtons PtSearchHeroButtons(bool selected, bool active);
PtSearchButtons PtSearchHenchmanButtons(bool leads, bool selected, bool inOwnParty);
// The child code of the button of a mask bit; PT_SEARCH_NO_BUTTON for none.
constexpr uint32_t PT_SEARCH_NO_BUTTON = ~0u;
uint32_t PtSearchButtonOfBit(uint32_t bit);

// Whether a listing is hidden by the language filter.
bool PtSearchHidden(uint32_t territory, bool bitA, bool bitB, bool showAll, uint32_t language,
                    int32_t districtLanguage);
// Sort group: both bits first, then only B, then only A, then neither.
uint32_t PtSearchGroup(bool bitA, bool bitB);
// Whether the second entry goes before the first.
bool PtSearchSecondFirst(uint32_t groupA, uint32_t orderA, uint32_t groupB, uint32_t orderB);
// The size text of a listing entry.
uint32_t PtSearchSizeText(bool own, uint32_t ownSize, uint32_t members, uint32_t maxSize,
                          uint32_t second, bool tooltip);
// The flag preference keeping a category closed; 0 for no category.
uint32_t PtSearchCategoryPref(uint32_t category);
// Whether the current mission allows parties.
bool PtSearchPartiesAllowed(uint32_t missionType, uint32_t maxPartySize, uint32_t maxPlayers);
// The tab shown for a wish: the wish when enabled, else the next enabled one (cyclically);
// the wish itself when none is.
uint32_t PtSearchNextEnabledTab(uint32_t wish, const bool enabled[PT_SEARCH_LISTS]);

enum : uint32_t {
    PT_SEARCH_POST_NOTHING = 0,
    PT_SEARCH_POST_CATEGORY = 1, // only the category changed
    PT_SEARCH_POST_LISTING = 2,  // post or replace the whole listing
};
// What posting the own listing sends; ownText is null without an own listing.
uint32_t PtSearchPostPlan(const char16_t* ownText, uint32_t ownCategory, const char16_t* text,
                          uint32_t category);
