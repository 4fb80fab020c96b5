/*
 * Answers lookups of small constants by index, from two sources: arrays compiled in here, and
 * tables of the loaded constant file, reached through the shared state of ConstGetState or the
 * helpers ConstRow, ConstWord and ConstPoolWords. The compiled-in values are there with no file
 * loaded, while a table lookup then falls back to null, 0, an English text or TEXTSTRS. Character
 * terms and chapter texts pass through two local helpers that check the index first. Most results
 * are text or file ids or pointers into the loaded state, so a caller must not keep such a pointer
 * across a load or unload.
 */
#include "const/consttext.h"

#include "os/survey.h"
#include "text/coded.h"
#include "const/const_local.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The English texts; no translation is built in, so every column shows them.
constexpr const char* s_textEmbEnglish[TEXTEMBS] = {
    "Quillvane is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Quillvane from its current location",
    "> Reinstall Quillvane to its current location",
    "> Uninstall Quillvane",
    "> Patch Quillvane",
    "Repairing data archive...",
    "Unable To Connect\n\nQuillvane is unable to connect to the Halcyra network. Please "
    "verify that your Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Quillvane to the specified "
    "directory. Please check that you have administrative access, that you have permission "
    "to install programs in the specified directory, and that there is sufficient space "
    "available on the drive.",
    "Unable To Open Archive File\n\nQuillvane is unable to access its archive file %S. "
    "Please verify that this file is accessible and writeable, and that no other program is "
    "currently using it.",
    "Already Running\n\nQuillvane is unable to start because another copy is already running "
    "on this computer.",
    "Change...",
    "OK",
    "Connecting to Halcyra",
    "Connecting to Halcyra...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Quillvane",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Quillvane Web Site",
    "Quillvane Support Web Site",
    "https://www.quillvane.example/",
    "https://support.quillvane.example/",
    "There is not enough disk space to install Quillvane.\n\nRequired:  %u MB\nAvailable: %u MB",
    "Uninstall Successful",
    "&Send report to Halcyra",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run.",
    "Your assistance in tracking this error is greatly appreciated.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Halcyra. Your help is appreciated!",
    "An error prevented your email from being sent to Halcyra!",
    "Cancel send:%u",
    "Sho&w details >>",
    "Quillvane",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Your video card is not supported by Quillvane.",
    "Quillvane has encountered an unrecoverable graphics driver error and must terminate.",
    "Unable to initialize 3D output.",
    "Unable to revert to previous video settings.",
    "Gathering adapter settings",
    "Detecting network connections",
    "Discovering external address",
    "Checking server connectivity",
    "Tracing network routes",
    "Running DirectX diagnostic",
    "Testing",
    "Complete",
    "&Cancel",
    "Canceling",
    "&View results",
};

// The three chapter tables run in parallel: one chapter index picks the text id of its title,
// label and name, so a new chapter needs an entry at the same place in each.
constexpr uint32_t s_chapterTitle[CHAPTERS] = {41844, 41845, 41846, 41847, 57896, 72577};
constexpr uint32_t s_chapterLabel[CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
constexpr uint32_t s_chapterName[CHAPTERS] = {2154, 40923, 40925, 40927, 57898, 72579};

// Where each list of character terms starts in the character-term table, and its length.
struct CharTermList {
    // The count is the bound CharTerm checks an index against, and first is added only after that
    // check.
    uint32_t first, count;
};
// The lists lie end to end: each first is the previous first plus its count, as in 0 + 9 = 9 and 9
// + 14 = 23, up to entry 101. Lengthening one list means moving the start of all that follow it,
// and the table in the constant file has to change with them.
constexpr CharTermList CHAR_CONDITIONS = {0, 9};
constexpr CharTermList CHAR_DAMAGE = {9, 14};
constexpr CharTermList CHAR_DAMAGE2 = {23, 14};
constexpr CharTermList CHAR_FACTIONS = {37, 4};
constexpr CharTermList CHAR_KINDS = {41, 12};
constexpr CharTermList CHAR_KINDS_SLAYING = {53, 12};
constexpr CharTermList CHAR_MEDALS = {65, 4};
constexpr CharTermList CHAR_PROFESSION_NAMES = {69, 11};
constexpr CharTermList CHAR_PROFESSION_NAMES_ALT = {80, 11};
constexpr CharTermList CHAR_PROFESSION_ABBREVS = {91, 11};

// Indexed by profession, giving the chapter index: 0 to 6 belong to chapter 0, 7 and 8 to chapter
// 2, 9 and 10 to chapter 3.
constexpr uint32_t s_profChapter[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};

// The position here is also the row of the country name table, so inserting or reordering a code
// would pair the later codes with the wrong names. A code does not identify one index: AN stands
// at 129 and again at 155.
constexpr const char16_t* s_countryCode[CONST_COUNTRIES] = {
    u"AF", u"AL", u"DZ", u"AD", u"AR", u"AU", u"AT", u"BY", u"BE", u"BA", u"BR", u"BG", u"CA",
    u"CL", u"CN", u"CO", u"CR", u"HR", u"CY", u"CZ", u"DK", u"EC", u"EG", u"SV", u"EE", u"FO",
    u"FI", u"FR", u"DE", u"GI", u"GR", u"GL", u"HK", u"HU", u"IS", u"IN", u"ID", u"IE", u"IL",
    u"IT", u"JP", u"JO", u"KP", u"KR", u"LV", u"LB", u"LI", u"LT", u"LU", u"MK", u"MY", u"MT",
    u"MX", u"MD", u"MC", u"MA", u"NL", u"NZ", u"NO", u"PK", u"PE", u"PH", u"PL", u"PT", u"PR",
    u"RO", u"RU", u"SM", u"SA", u"RS", u"SG", u"SK", u"SI", u"ZA", u"ES", u"SE", u"CH", u"TW",
    u"TH", u"TR", u"UM", u"UA", u"AE", u"GB", u"US", u"VA", u"VE", u"ME", u"AO", u"AG", u"AM",
    u"AW", u"AZ", u"BS", u"BH", u"BD", u"BB", u"BZ", u"BJ", u"BM", u"BO", u"BW", u"BN", u"BF",
    u"BI", u"KH", u"CM", u"CV", u"KY", u"TD", u"CG", u"CU", u"DJ", u"DM", u"DO", u"ET", u"FK",
    u"FJ", u"GF", u"PF", u"GA", u"GM", u"GH", u"GD", u"GP", u"GT", u"GN", u"GY", u"HT", u"AN",
    u"HN", u"IR", u"IQ", u"CI", u"JM", u"KZ", u"KE", u"KW", u"KG", u"LA", u"LS", u"LY", u"MO",
    u"MG", u"MW", u"MV", u"MQ", u"MR", u"MU", u"YT", u"MN", u"MZ", u"MM", u"NA", u"NP", u"AN",
    u"NC", u"NI", u"NE", u"NG", u"OM", u"PA", u"PG", u"PY", u"QA", u"RW", u"LC", u"SV", u"SN",
    u"SC", u"SK", u"SO", u"LK", u"KN", u"LC", u"VC", u"SD", u"SR", u"PF", u"TJ", u"TZ", u"AU",
    u"TG", u"TO", u"TT", u"TN", u"TM", u"TV", u"UG", u"UY", u"UZ", u"VU", u"VN", u"YE", u"ZM",
    u"ZW",
};
static_assert(std::size(s_countryCode) == CONST_COUNTRIES);

// Shares its index with the state name table, so the order of the two must stay the same. The last
// entry, 60, is written in mixed case, which matters to a comparison that respects case.
constexpr const char16_t* s_stateCode[CONST_STATES] = {
    u"AL", u"AK", u"AS", u"AZ", u"AR", u"CA", u"CZ", u"CO", u"CT", u"DE", u"DC", u"FL", u"GA",
    u"GU", u"HI", u"ID", u"IL", u"IN", u"IA", u"KS", u"KY", u"LA", u"ME", u"MP", u"MD", u"MA",
    u"MI", u"MN", u"MS", u"MO", u"MT", u"NE", u"NV", u"NH", u"NJ", u"NM", u"NY", u"NC", u"ND",
    u"OH", u"OK", u"OR", u"PA", u"PR", u"RI", u"SC", u"SD", u"TN", u"TX", u"UT", u"VT", u"VI",
    u"VA", u"WA", u"WV", u"WI", u"WY", u"AE", u"AA", u"AP", u"Ot"};
static_assert(std::size(s_stateCode) == CONST_STATES);

constexpr uint32_t s_guildServiceCost[GUILD_SERVICES] = {1000,   10000, 100000, 50000,  100000,
                                                         100000, 25000, 50000,  100000, 10000,
                                                         25000,  10000, 10000,  10000,  10000};

// The first count bounds the emblem lookup, the second is just reported to callers: indexes 172
// and 173 still look up their own entries.
constexpr uint32_t GUILD_EMBLEMS = 174;
constexpr uint32_t GUILD_VALID_EMBLEMS = 172;
constexpr uint32_t GUILD_TABARD_PAIRS = 9;
constexpr uint32_t GUILD_TABARD_PATTERNS = 32;
constexpr uint32_t MANIFEST_SIZE = 381237;

// Checks against the length of the list and not of the whole table, because the lists adjoin:
// condition 9 would otherwise read entry 9, the first damage name. The what argument names the bad
// value in the log.
uint32_t CharTerm(const CharTermList& list, uint32_t index, const char* what) {
    if (index >= list.count) {
        ConstLogBadArg(what, index);
        return TEXTSTRS;
    }
    // The last argument is the answer when the table has no such entry, so a missing table gives
    // the same empty text as a bad index.
    return ConstWord(CONST_TABLE_CHAR_TEXT, list.first + index, TEXTSTRS);
}

// Taking the table by reference to an array of CHAPTERS entries makes the compiler refuse a table
// of another length, so the one bound check fits whichever table is passed.
uint32_t ChapterText(const uint32_t (&table)[CHAPTERS], uint32_t chapter) {
    if (chapter >= CHAPTERS) {
        ConstLogBadArg("chapter", chapter);
        return TEXTSTRS;
    }
    return table[chapter];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Embedded texts

uint32_t ConstTxtEmbGetColumn(int codePageId, int language) {
    // survey.h: code pages 1 = 1252, 2 = 949, 3 = 950, 4 = 936, 5 = 932, 6 = 1250, 7 = 1251;
    // languages 0 English ... 10 Russian, in the order of the columns.
    switch (codePageId) {
    // Code page 1 serves four translated columns, 2 to 5, whose numbers equal the language ids.
    // Another language under this code page, such as 1 or 10, gets the English column 0.
    case 1:
        return language >= 2 && language <= 5 ? uint32_t(language) : 0;
    // From here on each code page carries a single translation, so the language must match it as
    // well: code page 2 with language 8 gives 0, not column 1.
    case 2:
        return language == 1 ? 1 : 0;
    case 3:
        return language == 6 ? 6 : 0;
    case 4:
        return language == 7 ? 7 : 0;
    case 5:
        return language == 8 ? 8 : 0;
    case 6:
        return language == 9 ? 9 : 0;
    case 7:
        return language == 10 ? 10 : 0;
    // An unknown code page takes English whatever the language is.
    default:
        return 0;
    }
}

// Prefers a translation from the constant file and falls back to the built-in English, so a valid
// row gives a text even before a file is loaded or after it is unloaded.
const char* ConstTxtEmbGetTextInColumn(uint32_t row, uint32_t column) {
    if (row >= TEXTEMBS || column >= TEXTEMB_COLUMNS) {
        // When both arguments are out of range, the row is the one reported.
        ConstLogBadArg(row >= TEXTEMBS ? "embedded text" : "embedded text column",
                       row >= TEXTEMBS ? row : column);
        return "";
    }
    const std::vector<std::string>& translated = ConstGetState().textEmb;
    // Translations are stored row by row, one entry per column: row 17, column 3 is entry 17 * 11
    // + 3 = 190.
    const size_t at = size_t(row) * TEXTEMB_COLUMNS + column;
    // The size test comes first because the vector may be shorter than the full grid, or empty; an
    // empty string marks a text without translation. A translated result points into the state's
    // string and lasts only as long as that string is unchanged, while the English literals last
    // for the whole run.
    return at < translated.size() && !translated[at].empty() ? translated[at].c_str()
                                                             : s_textEmbEnglish[row];
}

// The column is worked out anew on each call from the system's code page and language, so nothing
// here needs setting up first.
const char* ConstTxtEmbGetText(uint32_t row) {
    return ConstTxtEmbGetTextInColumn(row,
                                      ConstTxtEmbGetColumn(OsGetCodePageId(), OsGetUserLanguage()));
}

const uint32_t* ConstTextGetFileIds(uint32_t language) {
    if (language >= TEXT_LANGUAGES) {
        ConstLogBadArg("text language", language);
        return nullptr;
    }
    // The row type is a whole array, so one row step skips all file ids of a language. The result
    // is a pointer to that array and must be dereferenced once to give its first id.
    const uint32_t(*ids)[TEXT_FILES_PER_LANGUAGE] =
        ConstRow<uint32_t[TEXT_FILES_PER_LANGUAGE]>(CONST_TABLE_TEXT_FILE_IDS, language);
    return ids ? *ids : nullptr;
}

const uint8_t* ConstTextGetDefaultGroup() {
    const ConstState& state = ConstGetState();
    // The loaded flag decides, since the pointer from data() does not by itself tell whether a
    // file is in use.
    return state.loaded ? state.securedBits.data() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fonts and text styles

const ConstFontData* ConstFontGet(uint32_t index) {
    return ConstRow<ConstFontData>(CONST_TABLE_FONT, index);
}

const uint32_t* ConstFontGetList(const ConstWordList& list, uint32_t* count) {
    // The pool reference is filled by position, count before first. Reordering its fields, or
    // swapping these two, would use a length as an offset.
    return ConstPoolWords({list.count, list.first}, count);
}

// Hands out the whole table as one word array rather than a row, so it reads the table record
// directly. The count is written in every case, and an empty table gives null with 0.
const uint32_t* ConstFontGetDefaults(uint32_t* count) {
    const ConstTableData& table = ConstGetState().tables[CONST_TABLE_FONT_DEFAULTS];
    *count = table.count;
    return table.count ? reinterpret_cast<const uint32_t*>(table.data.get()) : nullptr;
}

const ConstTextStyle* ConstTxtStyleGet(uint32_t index) {
    return ConstRow<ConstTextStyle>(CONST_TABLE_TEXT_STYLE, index);
}

// ---------------------------------------------------------------------------------------------
// Store

const ConstStoreItem* ConstStoreGet(uint32_t index) {
    return ConstRow<ConstStoreItem>(CONST_TABLE_STORE, index);
}

uint32_t ConstStoreGetCategoryCount() {
    return uint32_t(ConstGetState().storeRuns.size());
}

// Yields a half-open range of positions for ConstStoreGetSorted, not record indexes. Both outputs
// are zeroed before the check, so a loop from first to end runs zero times after a failure.
bool ConstStoreGetCategory(uint32_t category, uint32_t* first, uint32_t* end) {
    const std::vector<ConstStoreRun>& runs = ConstGetState().storeRuns;
    *first = *end = 0;
    if (category >= runs.size()) {
        ConstLogBadArg("store category", category);
        return false;
    }
    *first = runs[category].first;
    *end = runs[category].end;
    return true;
}

// Goes through two steps: the position picks a record index from the sorted order, and that index
// picks the record. The records themselves stay in file order, so ConstStoreGet with the same
// number may give a different one.
const ConstStoreItem* ConstStoreGetSorted(uint32_t position) {
    const std::vector<uint32_t>& order = ConstGetState().storeOrder;
    if (position >= order.size()) {
        ConstLogBadArg("store position", position);
        return nullptr;
    }
    return ConstStoreGet(order[position]);
}

// The type counts only for kind 2; any other kind has one slot, so kind 1 with type 3 gives 1,
// where kind 2 with type 3 gives 5. Types without a case, such as 7, have two slots.
uint32_t ConstStoreGetSlotCount(uint32_t kind, uint32_t type) {
    if (kind != 2)
        return 1;
    switch (type) {
    case 2:
        return 3;
    case 3:
        return 5;
    case 4:
        return 4;
    case 5:
        return 6;
    default:
        return 2;
    }
}

// ---------------------------------------------------------------------------------------------
// Chapters and character terms

uint32_t ConstChapterGetTitle(uint32_t chapter) {
    return ChapterText(s_chapterTitle, chapter);
}
uint32_t ConstChapterGetLabel(uint32_t chapter) {
    return ChapterText(s_chapterLabel, chapter);
}
uint32_t ConstChapterGetName(uint32_t chapter) {
    return ChapterText(s_chapterName, chapter);
}

uint32_t ConstCharGetConditionName(uint32_t condition) {
    return CharTerm(CHAR_CONDITIONS, condition, "condition");
}
uint32_t ConstCharGetDamageName(uint32_t damage) {
    return CharTerm(CHAR_DAMAGE, damage, "damage type");
}
uint32_t ConstCharGetDamageName2(uint32_t damage) {
    // Uses the same damage numbering as the first list but another run of the table: type 13 reads
    // entry 23 + 13 = 36 here and 9 + 13 = 22 there.
    return CharTerm(CHAR_DAMAGE2, damage, "damage type");
}
uint32_t ConstCharGetFactionName(uint32_t faction) {
    return CharTerm(CHAR_FACTIONS, faction, "faction");
}
uint32_t ConstCharGetKindName(uint32_t kind) {
    return CharTerm(CHAR_KINDS, kind, "creature kind");
}
uint32_t ConstCharGetKindSlayingName(uint32_t kind) {
    return CharTerm(CHAR_KINDS_SLAYING, kind, "creature kind");
}
uint32_t ConstCharGetMissionMedalName(uint32_t medal) {
    // Medal 0 means none and is refused here, although the list has an entry for it; keeping that
    // entry lets medal 3 map straight to 65 + 3 = 68.
    if (medal == CHAR_MISSION_MEDAL_NONE) {
        ConstLogBadArg("mission medal", medal);
        return TEXTSTRS;
    }
    return CharTerm(CHAR_MEDALS, medal, "mission medal");
}
uint32_t ConstCharGetProfessionName(uint32_t profession) {
    return CharTerm(CHAR_PROFESSION_NAMES, profession, "profession");
}
uint32_t ConstCharGetProfessionNameAlt(uint32_t profession) {
    return CharTerm(CHAR_PROFESSION_NAMES_ALT, profession, "profession");
}
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession) {
    return CharTerm(CHAR_PROFESSION_ABBREVS, profession, "profession");
}
uint32_t ConstCharGetProfessionChapter(uint32_t profession) {
    if (profession >= CHAR_PROFESSIONS) {
        ConstLogBadArg("profession", profession);
        // This 0 is also a valid chapter, so a caller that must tell a bad profession apart has to
        // check the range itself.
        return 0;
    }
    return s_profChapter[profession];
}

// ---------------------------------------------------------------------------------------------
// Countries, states, features, observer and tournament names

const char16_t* ConstCountryGetCode(uint32_t index) {
    // Unlike the character terms, country and state lookups report nothing to the log for a bad
    // index, so a caller may walk the table until null.
    return index < CONST_COUNTRIES ? s_countryCode[index] : nullptr;
}
uint32_t ConstCountryGetName(uint32_t index) {
    // The name needs the constant file and the code does not, so an index can have a code and
    // still answer 0 here.
    return index < CONST_COUNTRIES ? ConstWord(CONST_TABLE_COUNTRY_NAME, index, 0) : 0;
}
const char16_t* ConstStateGetCode(uint32_t index) {
    return index < CONST_STATES ? s_stateCode[index] : nullptr;
}
uint32_t ConstStateGetName(uint32_t index) {
    return index < CONST_STATES ? ConstWord(CONST_TABLE_STATE_NAME, index, 0) : 0;
}

uint32_t ConstAccountGetFeatureText(uint32_t accountFeature) {
    if (accountFeature >= ACCOUNT_FEATURES) {
        ConstLogBadArg("account feature", accountFeature);
        return TEXTSTRS;
    }
    // A sparse list searched from the front, pairing feature with text id. Features 4 and 5 have
    // their texts in crossed order, 2077 and 2076, and 44 and 45 share the texts of 2 and 3, so
    // the id cannot be computed from the feature.
    static constexpr std::pair<uint32_t, uint32_t> s_featureText[] = {
        {1, 2073}, {2, 2074}, {3, 2075}, {4, 2077}, {5, 2076}, {36, 78987}, {44, 2074}, {45, 2075}};
    for (const auto& [feature, text] : s_featureText)
        if (feature == accountFeature)
            return text;
    // A feature in range but without an entry, such as 6, also gets the empty text, though without
    // a log line.
    return TEXTSTRS;
}

uint32_t ConstObserveGetCategoryName(uint32_t category) {
    return ConstWord(CONST_TABLE_OBSERVE_CATEGORY, category, TEXTSTRS);
}

uint32_t ConstObserveGetTypeName(uint32_t type) {
    // Text ids for types 14 to 24, listed because they do not follow the order of the types: 14
    // gives 34457, 15 gives 59961 and 24 gives 59962.
    static constexpr uint32_t s_late[] = {34457, 59961, 59960, 59959, 59958, 59957,
                                          59966, 59965, 59964, 59963, 59962};
    // Types 1 to 13 have consecutive ids, 2684 to 2696. The lower bound matters, as type 0 would
    // otherwise give 2683.
    if (type >= 1 && type <= 13)
        return 2684 + type - 1;
    if (type >= 14 && type <= 24)
        return s_late[type - 14];
    // The numbering continues for 100 and 101 with 2697 and 2698, but 102 has an id apart from the
    // run.
    if (type >= 100 && type <= 102)
        return type == 102 ? 31743 : 2697 + type - 100;
    return TEXTSTRS;
}

uint32_t ConstTournamentGetTicketName(uint32_t ticketType) {
    return ConstWord(CONST_TABLE_TOURNAMENT_TICKET, ticketType, TEXTSTRS);
}

const char16_t* ConstTournamentFormatStatus(uint32_t state, uint32_t number1, uint32_t number2) {
    static constexpr uint32_t s_statusText[] = {73504, 73499, 73500, 73501, 73497};
    // A state past the five listed takes the text 73496, so every state yields a text: state 2
    // uses 73500 and state 9 uses 73496.
    const uint32_t text = state < std::size(s_statusText) ? s_statusText[state] : 73496;
    // Both numbers are passed for every state, under two neighbouring parameter codes.
    return TextEncode(text, TEXT_PARAM_NUM1, number1, TEXT_PARAM_NUM1 + 1, number2, 0);
}

// ---------------------------------------------------------------------------------------------
// Guilds

bool ConstGuildGetService(uint32_t service, uint32_t* cost, uint32_t* flag) {
    *cost = 0;
    *flag = 0;
    // The outputs are already zero at this point, so a refused service leaves no old cost with the
    // caller. The flag is 0 on either path.
    if (service >= GUILD_SERVICES) {
        ConstLogBadArg("guild service", service);
        return false;
    }
    *cost = s_guildServiceCost[service];
    return true;
}

uint32_t ConstGuildGetEmblemCount() {
    return GUILD_EMBLEMS;
}
uint32_t ConstGuildGetValidEmblemCount() {
    return GUILD_VALID_EMBLEMS;
}
uint32_t ConstGuildGetEmblemFile(uint32_t index) {
    // An index past the end takes entry 0 instead of failing, so the answer is 0 only when the
    // table has no such entry or holds 0 there.
    return ConstWord(CONST_TABLE_GUILD_EMBLEM, index < GUILD_EMBLEMS ? index : 0, 0);
}
uint32_t ConstGuildGetTabardPairCount() {
    return GUILD_TABARD_PAIRS;
}
void ConstGuildGetTabardPairFiles(uint32_t index, uint32_t* first, uint32_t* second) {
    // Each row is an array of two file ids. An index of 9 or more takes pair 0, and both outputs
    // become 0 only if the table lacks the row.
    const uint32_t(*pair)[2] =
        ConstRow<uint32_t[2]>(CONST_TABLE_TABARD_PAIR, index < GUILD_TABARD_PAIRS ? index : 0);
    *first = pair ? (*pair)[0] : 0;
    *second = pair ? (*pair)[1] : 0;
}
uint32_t ConstGuildGetTabardPatternCount() {
    return GUILD_TABARD_PATTERNS;
}
uint32_t ConstGuildGetTabardPatternFile(uint32_t index) {
    return ConstWord(CONST_TABLE_TABARD_PATTERN, index < GUILD_TABARD_PATTERNS ? index : 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Effects, glows, markers, auras, streaks, feats

const ConstEffectData* ConstEffectGet(uint32_t index) {
    return ConstRow<ConstEffectData>(CONST_TABLE_EFFECT, index);
}

bool ConstEffectGetPair(uint32_t index, uint32_t* first, uint32_t* second) {
    // No pair stands in for a bad index here, unlike the tabard pairs: the outputs become 0 and
    // the result is false.
    const uint32_t(*pair)[2] = ConstRow<uint32_t[2]>(CONST_TABLE_EFFECT_PAIR, index);
    *first = pair ? (*pair)[0] : 0;
    *second = pair ? (*pair)[1] : 0;
    return pair != nullptr;
}

const ConstGlowData* ConstGlowGet(uint32_t index) {
    return ConstRow<ConstGlowData>(CONST_TABLE_GLOW, index);
}
const ConstNpcBangData* ConstNpcBangGet(uint32_t index) {
    return ConstRow<ConstNpcBangData>(CONST_TABLE_NPC_BANG, index);
}
const ConstAuraData* ConstAuraGet(uint32_t index) {
    return ConstRow<ConstAuraData>(CONST_TABLE_AURA, index);
}
const ConstStreakClass* ConstStreakGetClass(uint32_t index) {
    return ConstRow<ConstStreakClass>(CONST_TABLE_STREAK, index);
}
const ConstFeatData* ConstFeatGet(uint32_t index) {
    return ConstRow<ConstFeatData>(CONST_TABLE_FEAT, index);
}

// Walks the records of one key, with the cursor holding the index of the next one. This needs the
// table sorted by key, so that equal keys lie together. With keys 1, 3, 3, 3, 7, a search for 3
// starts at index 1, returns records 1 to 3 and leaves the cursor at 4, where key 7 ends the walk.
// A cursor belongs to one key and must be 0 before another is searched.
const ConstFeatText* ConstFeatFind(uint32_t key, uint32_t* cursor) {
    const ConstTableData& table = ConstGetState().tables[CONST_TABLE_FEAT_TEXT];
    const ConstFeatText* records = reinterpret_cast<const ConstFeatText*>(table.data.get());
    // Zero is free to mean a new search, because a successful call leaves the cursor at 1 or more.
    // A key below all others lands on 0 again and fails the next test.
    if (*cursor == 0)
        *cursor = uint32_t(
            std::lower_bound(records, records + table.count, key,
                             [](const ConstFeatText& r, uint32_t k) { return r.key < k; }) -
            records);
    // The count is tested before the record is read, which covers an empty table and a key above
    // the last one.
    if (*cursor >= table.count || records[*cursor].key != key)
        return nullptr;
    return &records[(*cursor)++];
}

// ---------------------------------------------------------------------------------------------
// Manifests and licence agreements

const uint32_t* ConstManifestGet(uint32_t kind, uint32_t* count) {
    *count = 0;
    if (kind >= CONST_MANIFESTS) {
        ConstLogBadArg("manifest", kind);
        return nullptr;
    }
    // The table row only says where the list lies; the ids are in the shared word pool. The count
    // stays 0 if the row is missing.
    const ConstListRef* ref = ConstRow<ConstListRef>(CONST_TABLE_MANIFEST, kind);
    return ref ? ConstPoolWords(*ref, count) : nullptr;
}

uint32_t ConstManifestGetSize() {
    return MANIFEST_SIZE;
}

const ConstEula* ConstEulaGet(uint32_t index) {
    return ConstRow<ConstEula>(CONST_TABLE_EULA, index);
}
