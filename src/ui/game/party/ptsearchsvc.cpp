/*
 * Connects the party search window to the game's services and holds the rules the window decides
 * by. Reads and requests go through a table of function pointers, which PtSearchSvc returns and
 * PtSearchSvcInstall can replace; the current table is the only state that changes here.
 * PtSearchReadListing turns a service record into a listing with bounded texts. The rules below
 * it, for buttons, filter, sorting, texts, tabs and posting, work from their arguments alone, so
 * callers fetch the values first and pass them in.
 */
#include "ui/game/party/ptsearchsvc.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "game/char/chclinote.h"
#include "game/chat/chatfilter.h"
#include "const/const.h"
#include "text/lang/langtable.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "pref/pref.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/agents/gmprofessiontext.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace ptsearchsvc {

constexpr uint32_t MISSION_TYPE_NO_PARTIES = 4;
constexpr uint32_t SOLO = 1;
// Closed-state flag preferences by category.
constexpr uint32_t CATEGORY_PREFS[PT_SEARCH_CATEGORIES] = {39, 40, 41, 42, 38};
// Rows: room left or own listing, exactly full, too big. Columns: no second count, second count in
// a tooltip, second count in a list row. PtSearchSizeText picks both indexes.
constexpr uint32_t SIZE_TEXTS[3][3] = {
    {52271, 57787, 57788},
    {52272, 57789, 57790},
    {52273, 57791, 57792},
};
// Button child codes by mask bit, lowest bit first.
constexpr uint32_t BUTTON_OF_BIT[] = {1, 2, 0, 3, 5, 6, 7, 8, 9};

const ConstMissionClientData* Mission() {
    return ConstMissionGet(MissionCliGetMissionId());
}
// Answers 0 when the mission has no record. PtSearchPartiesAllowed refuses only a limit of exactly
// 1, so an unknown limit does not switch parties off.
uint32_t MaxPlayers() {
    const ConstMissionClientData* m = Mission();
    return m ? m->maxPlayers : 0;
}
// The table needs functions that return bool, so the service's number is compared with 0 here;
// BitB does the same.
bool BitA(uint32_t id) {
    return PartyCliSearchTestBitA(id) != 0;
}
bool BitB(uint32_t id) {
    return PartyCliSearchTestBitB(id) != 0;
}
uint32_t HeroNameText(uint32_t hero) {
    const ConstHeroClientData* h = ConstHeroGet(hero);
    return h ? h->text[0] : 0;
}
// An agent's profession text is asked where the commanders and the party entries ask it.
const char16_t* AgentProfessionText(uint32_t agent) {
    return GmCommanderSvc().professionText(agent);
}
uint32_t LanguageName(uint32_t language, bool tooltip) {
    return tooltip ? LangGetNameTextId(language) : LangGetNameTextId2(language);
}
bool PrefFlag(uint32_t pref) {
    return PrefGetFlag(pref) != 0;
}
void SetPrefFlag(uint32_t pref, bool value) {
    PrefSetFlag(pref, value ? 1 : 0);
}

// The initializers must stay in the order in which the struct declares its members, and a member
// left out would be a null pointer that callers would call.
constexpr PtSearchSvcProcs s_defaults = {
    .listing = PartyCliGetSearchEntry,
    .enumListings = PartyCliEnumSearch,
    .ownListing = PartyCliGetSearchOwnEntry,
    .bitA = BitA,
    .bitB = BitB,
    .post = PartyCliSendMsgB2,
    .removeOwn = PartyCliSendMsgB3,
    .askOrAccept = PartyCliSendMsgB4,
    .declineOrCancel = PartyCliSendMsgB5,
    .setCategory = PartyCliSendMsgB6,
    .addHenchman = PartyCliSendMsgA7,
    .maxPlayers = MaxPlayers,
    .district = MissionCliGetDistrict,
    .language = MissionCliGetLanguage,
    .territory = GcGetTerritory,
    .heroPoolAt = CharCliHeroFindEntry,
    .heroData = CharCliHeroGetData,
    .activeHeroAt = CharCliHeroEnum,
    .henchmanEnum = CharCliPartySearchEnum,
    .addHero = CharCliHeroRequestAdd,
    .removeHero = CharCliHeroRequestRemove,
    .agentName = CharCliAgentGetName,
    .heroNameText = HeroNameText,
    .playerName = CharCliPlayerGetName,
    .professionText = GmFormatProfessionText,
    .agentProfessionText = AgentProfessionText,
    .languageName = LanguageName,
    .prefFlag = PrefFlag,
    .setPrefFlag = SetPrefFlag,
    .chatFilterLevel = PrefGetChatFilterLevel,
    .filterText = ChatFilterText,
};
// Never null, because PtSearchSvcInstall turns null into the defaults, so PtSearchSvc can
// dereference it unchecked. The table is not copied: an installed one must live until it is
// replaced.
const PtSearchSvcProcs* s_svc = &s_defaults;

// Copies at most chars - 1 units and then terminates: with 32, up to 31 units and a 0. The
// terminator is written in every case, so chars must be at least 1.
void CopyText(char16_t* dest, const char16_t* source, uint32_t chars) {
    uint32_t i = 0;
    for (; i + 1 < chars && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
}

} // namespace ptsearchsvc

void PtSearchSvcInstall(const PtSearchSvcProcs* procs) {
    ptsearchsvc::s_svc = procs ? procs : &ptsearchsvc::s_defaults;
}
const PtSearchSvcProcs& PtSearchSvc() {
    return *ptsearchsvc::s_svc;
}

// On a null record out is left untouched, so callers must check the result before using it. The
// numbers are copied as they come, with no range check on the category.
bool PtSearchReadListing(const PartySearchEntry* entry, PtSearchListing* out) {
    if (!entry)
        return false;
    // The service keeps {index, category, flags, district, language, members, second,
    // description, owner, primary, secondary, level, order} in that order.
    out->searchId = entry->index;
    out->category = entry->e;
    out->flags = entry->f;
    out->district = entry->a;
    out->language = entry->b;
    out->members = entry->c;
    out->second = entry->d;
    // The smaller of the two array sizes bounds both the read from the record and the write to the
    // listing, even if one of them changes.
    ptsearchsvc::CopyText(
        out->description, entry->name,
        std::min<uint32_t>(PT_SEARCH_DESCRIPTION_CHARS, uint32_t(std::size(entry->name))));
    ptsearchsvc::CopyText(
        out->owner, entry->name2,
        std::min<uint32_t>(PT_SEARCH_OWNER_CHARS, uint32_t(std::size(entry->name2))));
    out->primary = entry->g;
    out->secondary = entry->h;
    out->level = entry->i;
    out->order = entry->j;
    return true;
}

// Builds the masks in stages, returning once no more buttons apply: nothing without a selection,
// only whisper and report for a player who does not lead. Example: a leader with ownSize 4 selects
// another party with 5 members and bit A, where maxSize is 8. Since 9 > 8, accept is shown but
// disabled, while decline stays usable.
PtSearchButtons PtSearchPartyButtons(const PtSearchPartyState& s) {
    PtSearchButtons b = {0, 0};
    if (!s.selected)
        return b;
    b.shown |= PT_SEARCH_BTN_WHISPER;
    // selected is not 0 at this point, so an own id of 0, meaning none, can't match it.
    if (s.selected != s.own) {
        b.shown |= PT_SEARCH_BTN_REPORT;
        if (s.otherDistrict)
            b.disabled |= PT_SEARCH_BTN_REPORT;
    }
    if (!s.leads)
        return b;
    if (s.selected == s.own) {
        b.disabled |= PT_SEARCH_BTN_WHISPER;
        return b;
    }
    // Counted wide: the counts come from the server.
    const bool tooBig = uint64_t(s.ownSize) + s.members > s.maxSize;
    // With both bits set no request button is added; whisper and report remain.
    if (s.bitA && s.bitB)
        return b;
    if (s.bitB) {
        b.shown |= PT_SEARCH_BTN_CANCEL;
    } else if (s.bitA) {
        b.shown |= PT_SEARCH_BTN_ACCEPT | PT_SEARCH_BTN_DECLINE;
        if (tooBig)
            b.disabled |= PT_SEARCH_BTN_ACCEPT;
    } else {
        b.shown |= PT_SEARCH_BTN_ASK;
        if (tooBig)
            b.disabled |= PT_SEARCH_BTN_ASK;
    }
    return b;
}

// Both buttons are shown for a selected hero and exactly one is disabled: add when the hero is
// active, remove when not.
PtSearchButtons PtSearchHeroButtons(bool selected, bool active) {
    if (!selected)
        return {0, 0};
    return {PT_SEARCH_BTN_ADD_HERO | PT_SEARCH_BTN_REMOVE,
            active ? PT_SEARCH_BTN_ADD_HERO : PT_SEARCH_BTN_REMOVE};
}

PtSearchButtons PtSearchHenchmanButtons(bool leads, bool selected, bool inOwnParty) {
    if (!leads || !selected)
        return {0, 0};
    return {PT_SEARCH_BTN_ADD_HENCHMAN | PT_SEARCH_BTN_REMOVE,
            inOwnParty ? PT_SEARCH_BTN_ADD_HENCHMAN : PT_SEARCH_BTN_REMOVE};
}

// Matches a single bit only: 0x4 is found at i = 2 and gives child code 0. Since 0 is a real
// button, a value of no bits, several bits or an unknown bit gets PT_SEARCH_NO_BUTTON instead.
uint32_t PtSearchButtonOfBit(uint32_t bit) {
    for (uint32_t i = 0; i < std::size(ptsearchsvc::BUTTON_OF_BIT); ++i)
        if (bit == (1u << i))
            return ptsearchsvc::BUTTON_OF_BIT[i];
    return PT_SEARCH_NO_BUTTON;
}

bool PtSearchHidden(uint32_t territory, bool bitA, bool bitB, bool showAll, uint32_t language,
                    int32_t districtLanguage) {
    if (territory != PT_SEARCH_TERRITORY_FILTERED || bitA || bitB || showAll)
        return false;
    // Widened because one side is unsigned and the other signed: compared directly, a district
    // language of -1 would equal a listing language of 0xFFFFFFFF.
    return int64_t(language) != int64_t(districtLanguage);
}

uint32_t PtSearchGroup(bool bitA, bool bitB) {
    if (bitA && bitB)
        return 0;
    if (bitB)
        return 1;
    return bitA ? 2 : 3;
}

// The lower group wins, and order counts only within a group: group 2 with order 9 goes before
// group 3 with order 2. Full ties answer false, so equal entries are not swapped.
bool PtSearchSecondFirst(uint32_t groupA, uint32_t orderA, uint32_t groupB, uint32_t orderB) {
    if (groupA != groupB)
        return groupB < groupA;
    return orderB < orderA;
}

// Example: ownSize 2 and 6 members with maxSize 8 are exactly full, row 1; a second count in a
// list row is column 2, giving 57790. The own listing takes row 0 whatever the sizes, and the sum
// is 64-bit so large counts can't wrap.
uint32_t PtSearchSizeText(bool own, uint32_t ownSize, uint32_t members, uint32_t maxSize,
                          uint32_t second, bool tooltip) {
    const uint64_t total = uint64_t(ownSize) + members;
    const uint32_t row = own || total < maxSize ? 0 : total == maxSize ? 1 : 2;
    const uint32_t column = !second ? 0 : tooltip ? 1 : 2;
    return ptsearchsvc::SIZE_TEXTS[row][column];
}

// The category comes unchecked from a listing record, so it is tested before it indexes the table.
uint32_t PtSearchCategoryPref(uint32_t category) {
    return category < PT_SEARCH_CATEGORIES ? ptsearchsvc::CATEGORY_PREFS[category] : 0;
}

bool PtSearchPartiesAllowed(uint32_t missionType, uint32_t maxPartySize, uint32_t maxPlayers) {
    return missionType != ptsearchsvc::MISSION_TYPE_NO_PARTIES &&
           maxPartySize != ptsearchsvc::SOLO && maxPlayers != ptsearchsvc::SOLO;
}

// Tries the wish first and then the tabs after it, wrapping round: for wish 1 with only tab 0
// enabled it tests 1, 2, 0. A wish out of range starts at the parties tab, and that is also what
// comes back if nothing is enabled.
uint32_t PtSearchNextEnabledTab(uint32_t wish, const bool enabled[PT_SEARCH_LISTS]) {
    if (wish >= PT_SEARCH_LISTS)
        wish = PT_SEARCH_LIST_PARTIES;
    for (uint32_t step = 0; step < PT_SEARCH_LISTS; ++step) {
        const uint32_t tab = (wish + step) % PT_SEARCH_LISTS;
        if (enabled[tab])
            return tab;
    }
    return wish;
}

// The text is compared before the category, so a change in both posts the whole listing. The loop
// stops at the terminator both texts share, or returns at the first difference. An own text from
// PtSearchReadListing has at most 31 units, so a longer new text differs by index 31 and counts as
// changed.
uint32_t PtSearchPostPlan(const char16_t* ownText, uint32_t ownCategory, const char16_t* text,
                          uint32_t category) {
    if (!ownText)
        return PT_SEARCH_POST_LISTING;
    const char16_t* t = text ? text : u"";
    for (uint32_t i = 0; i < PT_SEARCH_DESCRIPTION_CHARS; ++i) {
        if (ownText[i] != t[i])
            return PT_SEARCH_POST_LISTING;
        if (!ownText[i])
            break;
    }
    return category != ownCategory ? PT_SEARCH_POST_CATEGORY : PT_SEARCH_POST_NOTHING;
}
