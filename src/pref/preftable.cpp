// The definition tables of every preference, one row per id in id order.
#include "pref/pref_local.h"

#include <iterator>

namespace {

// Short names that keep a table row on one line. The location decides who handles a preference:
// PrefLoadLocal and PrefSaveLocal take the LOCAL rows and pass over the others.
constexpr uint32_t ACCT = PREF_LOCATION_ACCT;
constexpr uint32_t CHAR = PREF_LOCATION_CHAR;
constexpr uint32_t LOCAL = PREF_LOCATION_LOCAL;

// The values behind the choices of the enum rows, in index order. An enum row gives the number of
// choices separately, so that number must match the length of the array beside it: 3 goes with
// s_values0to2, and a larger count would admit an index past the end.
constexpr int32_t s_values0to2[] = {0, 1, 2};
constexpr int32_t s_values0to3[] = {0, 1, 2, 3};
constexpr int32_t s_values0to4[] = {0, 1, 2, 3, 4};
// Index and value differ by one here: index 0 is -1, index 1 is 0 and index 3 is 2. The profile
// keeps the index, so a line UiScale=3 stands for the value 2.
constexpr int32_t s_valuesUiScale[] = {-1, 0, 1, 2};

// Mapped values, client -> stored; the first row's client value is the default.
constexpr PrefMapping s_mapAutoTournPartySort[] = {{1, 0}, {0, 1}};
// Each client value is stored unchanged, so the row order is what matters: 2 stands first and is
// the default. Sorting the rows would make 0 the default.
constexpr PrefMapping s_mapSkillListFilterRarity[] = {{2, 2}, {0, 0}, {1, 1}};
// The two sides part after 2: client 3 is stored as 7, while 4 to 7 are stored one lower, 4 as 3
// and 7 as 6. Each side holds 0 to 7 once, so a stored number leads back to exactly one client
// value. A new row must keep it that way.
constexpr PrefMapping s_mapSkillListSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7},
                                                    {4, 3}, {5, 4}, {6, 5}, {7, 6}};
// The same pairs as in s_mapSkillListFilterRarity, again with 2 as the default, but a separate
// array, so a change to one leaves the other alone.
constexpr PrefMapping s_mapSkillListViewMode[] = {{2, 2}, {0, 0}, {1, 1}};

} // namespace

// preflocal.cpp reads this table too. A const object at namespace scope is private to its source
// file unless an extern declaration comes first, so the include of pref_local.h has to stay above
// the definitions. PrefLoadLocal accepts an index only below a row's count: MultiSample has 5
// choices, so 4 is taken and 5 leaves the current choice in place.
const PrefEnumInfo s_enumInfo[] = {
    {u"CharSortOrder", 3, s_values0to2, 7, LOCAL}, {u"MultiSample", 5, s_values0to4, 3, LOCAL},
    {u"Reflections", 4, s_values0to3, 0, LOCAL},   {u"ShaderQuality", 4, s_values0to3, 6, LOCAL},
    {u"ShadowQuality", 5, s_values0to4, 2, LOCAL}, {u"TerrainQuality", 5, s_values0to4, 1, LOCAL},
    {u"UiScale", 4, s_valuesUiScale, 5, LOCAL},    {u"FpsLimit", 4, s_values0to3, 8, LOCAL},
};
// Only the number of rows is checked. Rows are found by position, as s_enumInfo[pref], so two
// swapped rows still compile and give each preference the other's name and choices.
static_assert(std::size(s_enumInfo) == PREF_ENUMS);

// LOCAL flags have a name and the others have none, so a flag moved to LOCAL needs a name with it.
// The name is the key in the saved profile: after a renaming, the old line is no longer found and
// the flag keeps the value it had before the load. The number beside the name is not the id;
// AutoHideUi is flag 20 by its position and carries 40.
const PrefFlagInfo s_flagInfo[] = {
    {nullptr, 72, ACCT},                         // 0
    {nullptr, 73, ACCT},                         // 1
    {nullptr, 17, ACCT},                         // 2
    {nullptr, 16, ACCT},                         // 3
    {nullptr, 31, ACCT},                         // 4
    {nullptr, 35, ACCT},                         // 5
    {nullptr, 18, ACCT},                         // 6
    {nullptr, 19, ACCT},                         // 7
    {nullptr, 20, ACCT},                         // 8
    {nullptr, 21, ACCT},                         // 9
    {nullptr, 22, ACCT},                         // 10
    {nullptr, 36, CHAR},                         // 11
    {nullptr, 58, CHAR},                         // 12
    {nullptr, 10, CHAR},                         // 13
    {nullptr, 11, CHAR},                         // 14
    {nullptr, 12, CHAR},                         // 15
    {nullptr, 13, CHAR},                         // 16
    {nullptr, 48, ACCT},                         // 17
    {nullptr, 76, ACCT},                         // 18
    {u"LanguageAudioMatchText", 49, LOCAL},      // 19
    {u"AutoHideUi", 40, LOCAL},                  // 20
    {nullptr, 9, ACCT},                          // 21
    {nullptr, 5, ACCT},                          // 22
    {nullptr, 3, ACCT},                          // 23
    {nullptr, 47, ACCT},                         // 24
    {nullptr, 38, ACCT},                         // 25
    {nullptr, 37, ACCT},                         // 26
    {nullptr, 63, ACCT},                         // 27
    {nullptr, 64, ACCT},                         // 28
    {nullptr, 65, ACCT},                         // 29
    {nullptr, 66, ACCT},                         // 30
    {nullptr, 67, ACCT},                         // 31
    {nullptr, 68, ACCT},                         // 32
    {nullptr, 69, ACCT},                         // 33
    {nullptr, 70, ACCT},                         // 34
    {nullptr, 71, ACCT},                         // 35
    {nullptr, 30, ACCT},                         // 36
    {nullptr, 79, ACCT},                         // 37
    {nullptr, 53, ACCT},                         // 38
    {nullptr, 54, ACCT},                         // 39
    {nullptr, 55, ACCT},                         // 40
    {nullptr, 56, ACCT},                         // 41
    {nullptr, 57, ACCT},                         // 42
    {nullptr, 52, ACCT},                         // 43
    {u"PostProcess", 1, LOCAL},                  // 44
    {u"EmailAddress", 15, LOCAL},                // 45
    {u"Windowed", 2, LOCAL},                     // 46
    {nullptr, 4, ACCT},                          // 47
    {nullptr, 6, CHAR},                          // 48
    {nullptr, 7, CHAR},                          // 49
    {nullptr, 77, ACCT},                         // 50
    {nullptr, 43, ACCT},                         // 51
    {nullptr, 42, ACCT},                         // 52
    {nullptr, 50, ACCT},                         // 53
    {u"SoundEax", 34, LOCAL},                    // 54
    {u"SoundGlobalFocus", 39, LOCAL},            // 55
    {u"SoundHardware3d", 33, LOCAL},             // 56
    {nullptr, 60, ACCT},                         // 57
    {nullptr, 75, ACCT},                         // 58
    {nullptr, 14, ACCT},                         // 59
    {nullptr, 78, ACCT},                         // 60
    {nullptr, 25, ACCT},                         // 61
    {nullptr, 26, ACCT},                         // 62
    {nullptr, 27, ACCT},                         // 63
    {nullptr, 28, ACCT},                         // 64
    {u"VerticalSync", 29, LOCAL},                // 65
    {nullptr, 8, ACCT},                          // 66
    {u"WarnOnUrlLaunchGeneric", 61, LOCAL},      // 67
    {u"WarnOnUrlLaunchWiki", 62, LOCAL},         // 68
    {nullptr, 41, ACCT},                         // 69
    {nullptr, 74, ACCT},                         // 70
    {u"MarketplaceDelistWarning", 80, LOCAL},    // 71
    {u"MarketplaceOverdraftWarning", 81, LOCAL}, // 72
    {u"SealedC0", 82, LOCAL},                    // 73
    {u"SealedC1", 83, LOCAL},                    // 74
    {u"SealedC2", 84, LOCAL},                    // 75
    {u"SealedC3", 85, LOCAL},                    // 76
    {u"SealedC4", 86, LOCAL},                    // 77
    {u"SoundOptimizeStereo", 87, LOCAL},         // 78
    {nullptr, 88, ACCT},                         // 79
    {u"PortalAuth", 89, LOCAL},                  // 80
    {u"DisablePortal", 90, LOCAL},               // 81
    {u"PlayerResolution", 91, LOCAL},            // 82
    {u"WindowedFullscreen", 92, LOCAL},          // 83
    {u"NoLod", 93, LOCAL},                       // 84
    {nullptr, 94, ACCT},                         // 85
    {nullptr, 95, ACCT},                         // 86
    {nullptr, 96, ACCT},                         // 87
    {nullptr, 97, ACCT},                         // 88
    {nullptr, 98, ACCT},                         // 89
    {nullptr, 99, ACCT},                         // 90
    {nullptr, 100, ACCT},                        // 91
    {nullptr, 101, ACCT},                        // 92
};
// PrefLoadLocal and PrefSaveLocal run up to PREF_FLAGS, so a missing row would send them past the
// end of the array. The ids in the row comments are not checked; they have to be kept right by
// hand.
static_assert(std::size(s_flagInfo) == PREF_FLAGS);

// The account flags that PrefResetAccount sets; the others keep their value.
const PrefFlagDefault s_acctFlagDefaults[] = {
    {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},
    {10, 0}, {18, 1}, {21, 1}, {22, 0}, {23, 1}, {24, 1}, {36, 0}, {37, 0}, {38, 0}, {39, 0},
    {40, 0}, {41, 0}, {42, 0}, {43, 0}, {47, 1}, {50, 1}, {51, 0}, {52, 0}, {53, 0}, {57, 1},
    {58, 1}, {59, 1}, {60, 0}, {61, 1}, {62, 1}, {63, 1}, {64, 1}, {66, 0}, {70, 1}, {79, 1},
    {85, 0}, {86, 0}, {87, 0}, {88, 0}, {89, 0}, {90, 0}, {91, 0}};
// Unlike the definition tables, this list is sparse and each row names its flag, so its length is
// a plain number and not PREF_FLAGS. The account flags without a row are 17, 25 to 35, 69 and 92.
// Adding a default means raising the 47 as well.
static_assert(std::size(s_acctFlagDefaults) == 47);

// A name alone does not put a string into the profile: SlotOrder has one, but its ACCT location
// keeps it out, so only Email and SecurityCharacterName are saved there.
const PrefStringInfo s_stringInfo[] = {
    {u"Email", 0, nullptr, 0, LOCAL},
    {u"SlotOrder", PREF_STRING_CASE_SENSITIVE, nullptr, 1, ACCT},
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, nullptr, 2, LOCAL},
};
// The load and save loops index the table up to PREF_STRINGS, so the row count must match exactly.
static_assert(std::size(s_stringInfo) == PREF_STRINGS);

namespace {
constexpr uint32_t STRICT = PREF_VALUE_STRICT;
// Every row that has a clamp function uses this one, except Language and LanguageAudio, which name
// functions of their own.
constexpr PrefClampProc CLAMP = PrefClampValue;
constexpr PrefMappingProc MAPPED = PrefGetMappingTable;
} // namespace

// A row's position is the preference's id and also its place in s_valueBounds: CameraFov is row 36
// here and entry 36 there. Rows 3 to 6 have neither a clamp nor a mapping function, so both
// pointers can be null. Rows 3 and 4 share a name, as do 5 and 6; that works because they are ACCT
// rows, which the profile code skips. Two LOCAL rows of one name would compete for a single key.
// The MAPPED rows are the four ids for which PrefGetBuiltInMapping has a table, and the two sets
// should be kept in step.
const PrefValueInfo s_valueInfo[] = {
    {u"AutoTournPartySort", 0, 27, ACCT, CLAMP, MAPPED},
    {u"ChatState", 0, 16, LOCAL, CLAMP, nullptr},
    {u"ChatTab", 0, 14, LOCAL, CLAMP, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 29, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 30, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, ACCT, nullptr, nullptr},
    {u"FloaterScale", STRICT, 21, LOCAL, CLAMP, nullptr},
    {u"FullscreenGamma", 0, 15, LOCAL, CLAMP, nullptr},
    {u"InventoryBag", STRICT, 12, LOCAL, CLAMP, nullptr},
    {u"Language", STRICT, 0, LOCAL, PrefClampLanguage, nullptr},
    {u"LanguageAudio", STRICT, 20, LOCAL, PrefClampLanguageAudio, nullptr},
    {u"LastDevice", STRICT, 13, LOCAL, CLAMP, nullptr},
    {u"Refresh", 0, 1, LOCAL, CLAMP, nullptr},
    {u"ScreenSizeX", 0, 2, LOCAL, CLAMP, nullptr},
    {u"ScreenSizeY", 0, 3, LOCAL, CLAMP, nullptr},
    {u"SkillListFilterRarity", 0, 24, ACCT, CLAMP, MAPPED},
    {u"SkillListSortMethod", 0, 25, ACCT, CLAMP, MAPPED},
    {u"SkillListViewMode", 0, 26, ACCT, CLAMP, MAPPED},
    {u"SoundQuality", STRICT, 17, LOCAL, CLAMP, nullptr},
    {u"StorageBagPage", 0, 23, LOCAL, CLAMP, nullptr},
    {u"Territory", 0, 22, LOCAL, CLAMP, nullptr},
    {u"TextureLod", 0, 4, LOCAL, CLAMP, nullptr},
    {u"TexFilterMode", 0, 28, LOCAL, CLAMP, nullptr},
    {u"VolBackground", STRICT, 9, LOCAL, CLAMP, nullptr},
    {u"VolDialog", STRICT, 18, LOCAL, CLAMP, nullptr},
    {u"VolEffect", STRICT, 10, LOCAL, CLAMP, nullptr},
    {u"VolMusic", STRICT, 11, LOCAL, CLAMP, nullptr},
    {u"VolUi", STRICT, 19, LOCAL, CLAMP, nullptr},
    {u"Vote", 0, 33, ACCT, CLAMP, nullptr},
    {u"WindowPosX", 0, 5, LOCAL, CLAMP, nullptr},
    {u"WindowPosY", 0, 6, LOCAL, CLAMP, nullptr},
    {u"WindowSizeX", 0, 7, LOCAL, CLAMP, nullptr},
    {u"WindowSizeY", 0, 8, LOCAL, CLAMP, nullptr},
    {u"SealedSeed", 0, 34, LOCAL, CLAMP, nullptr},
    {u"SealedCount", 0, 35, LOCAL, CLAMP, nullptr},
    {u"CameraFov", 0, 36, LOCAL, CLAMP, nullptr},
    {u"CameraRotationSpeed", 0, 37, LOCAL, CLAMP, nullptr},
    {u"ScreenBorderless", 0, 38, LOCAL, CLAMP, nullptr},
    {u"VolMaster", STRICT, 39, LOCAL, CLAMP, nullptr},
    {u"ClockMode", STRICT, 40, ACCT, CLAMP, nullptr},
};
// A new value preference needs a row here, an entry at the same position in s_valueBounds and a
// larger PREF_VALUES. This check and the one after the bounds fail until all three agree.
static_assert(std::size(s_valueInfo) == PREF_VALUES);

namespace {
// Besides the false in front, the limits span the whole of uint32_t, so no value lies outside
// them.
constexpr PrefValueBounds NONE = {false, 0, 0xFFFFFFFF};
// The two limits are not compared with each other, so the caller must pass the lower one first.
// Values are unsigned: with a low limit of 0, only the high one can exclude anything.
constexpr PrefValueBounds Range(uint32_t low, uint32_t high) {
    return {true, low, high};
}
// Sets a floor without a ceiling: AtLeast(640) gives 640 to 0xFFFFFFFF. A negative number seen as
// uint32_t is very large and so is not below the floor; -1 is 0xFFFFFFFF.
constexpr PrefValueBounds AtLeast(uint32_t low) {
    return {true, low, 0xFFFFFFFF};
}
} // namespace

// Entries are matched to s_valueInfo by position alone. Window positions end at 0x7FFFFFFF, the
// largest int32_t, which puts negative ones outside: -8 as uint32_t is 0xFFFFFFF8. Window and
// screen sizes have only a floor. For CameraFov, a profile value of 120 is outside 50 to 100, and
// the test of an edited profile expects 50 to come out.
const PrefValueBounds s_valueBounds[] = {
    NONE,                 // 0 AutoTournPartySort (ids below 7 keep their value)
    NONE,                 // 1 ChatState
    NONE,                 // 2 ChatTab
    NONE,                 // 3
    NONE,                 // 4
    NONE,                 // 5
    NONE,                 // 6
    Range(0, 100),        // 7 FloaterScale
    Range(0, 0x38000),    // 8 FullscreenGamma
    Range(0, 5),          // 9 InventoryBag
    NONE,                 // 10 Language: its own rule
    NONE,                 // 11 LanguageAudio: its own rule
    Range(0, 0xFFFF),     // 12 LastDevice
    NONE,                 // 13 Refresh
    AtLeast(640),         // 14 ScreenSizeX
    AtLeast(480),         // 15 ScreenSizeY
    NONE,                 // 16 SkillListFilterRarity
    NONE,                 // 17 SkillListSortMethod
    NONE,                 // 18 SkillListViewMode
    Range(0, 4),          // 19 SoundQuality
    Range(0, 7),          // 20 StorageBagPage
    Range(0, 6),          // 21 Territory
    Range(0, 2),          // 22 TextureLod
    NONE,                 // 23 TexFilterMode
    Range(0, 100),        // 24 VolBackground
    Range(0, 100),        // 25 VolDialog
    Range(0, 100),        // 26 VolEffect
    Range(0, 100),        // 27 VolMusic
    Range(0, 100),        // 28 VolUi
    NONE,                 // 29 Vote
    Range(0, 0x7FFFFFFF), // 30 WindowPosX
    Range(0, 0x7FFFFFFF), // 31 WindowPosY
    AtLeast(20),          // 32 WindowSizeX
    AtLeast(20),          // 33 WindowSizeY
    NONE,                 // 34 SealedSeed
    NONE,                 // 35 SealedCount
    Range(50, 100),       // 36 CameraFov
    Range(25, 175),       // 37 CameraRotationSpeed
    NONE,                 // 38 ScreenBorderless
    NONE,                 // 39 VolMaster
    Range(0, 2),          // 40 ClockMode
};
// A right size does not prove a right order: one entry added early and another dropped later would
// pass, while the preferences in between got their neighbour's limits.
static_assert(std::size(s_valueBounds) == PREF_VALUES);

namespace {
constexpr uint32_t VISIBLE = PREF_WINDOW_VISIBLE;
} // namespace

// Window 70 is local, window 93 the character's; 0 to 50 are visible by default.
const PrefWindowInfo s_windowInfo[] = {
    {nullptr, 49, ACCT, VISIBLE},  // 0
    {nullptr, 50, ACCT, VISIBLE},  // 1
    {nullptr, 55, ACCT, VISIBLE},  // 2
    {nullptr, 44, ACCT, VISIBLE},  // 3
    {nullptr, 3, ACCT, VISIBLE},   // 4
    {nullptr, 58, ACCT, VISIBLE},  // 5
    {nullptr, 103, ACCT, VISIBLE}, // 6
    {nullptr, 0, ACCT, VISIBLE},   // 7
    {nullptr, 77, ACCT, VISIBLE},  // 8
    {nullptr, 78, ACCT, VISIBLE},  // 9
    {nullptr, 7, ACCT, VISIBLE},   // 10
    {nullptr, 82, ACCT, VISIBLE},  // 11
    {nullptr, 5, ACCT, VISIBLE},   // 12
    {nullptr, 48, ACCT, VISIBLE},  // 13
    {nullptr, 56, ACCT, VISIBLE},  // 14
    {nullptr, 76, ACCT, VISIBLE},  // 15
    {nullptr, 54, ACCT, VISIBLE},  // 16
    {nullptr, 53, ACCT, VISIBLE},  // 17
    {nullptr, 57, ACCT, VISIBLE},  // 18
    {nullptr, 59, ACCT, VISIBLE},  // 19
    {nullptr, 10, ACCT, VISIBLE},  // 20
    {nullptr, 6, ACCT, VISIBLE},   // 21
    {nullptr, 60, ACCT, VISIBLE},  // 22
    {nullptr, 4, ACCT, VISIBLE},   // 23
    {nullptr, 45, ACCT, VISIBLE},  // 24
    {nullptr, 61, ACCT, VISIBLE},  // 25
    {nullptr, 29, ACCT, VISIBLE},  // 26
    {nullptr, 62, ACCT, VISIBLE},  // 27
    {nullptr, 11, ACCT, VISIBLE},  // 28
    {nullptr, 13, ACCT, VISIBLE},  // 29
    {nullptr, 12, ACCT, VISIBLE},  // 30
    {nullptr, 8, ACCT, VISIBLE},   // 31
    {nullptr, 63, ACCT, VISIBLE},  // 32
    {nullptr, 9, ACCT, VISIBLE},   // 33
    {nullptr, 1, ACCT, VISIBLE},   // 34
    {nullptr, 14, ACCT, VISIBLE},  // 35
    {nullptr, 15, ACCT, VISIBLE},  // 36
    {nullptr, 28, ACCT, VISIBLE},  // 37
    {nullptr, 18, ACCT, VISIBLE},  // 38
    {nullptr, 19, ACCT, VISIBLE},  // 39
    {nullptr, 20, ACCT, VISIBLE},  // 40
    {nullptr, 90, ACCT, VISIBLE},  // 41
    {nullptr, 21, ACCT, VISIBLE},  // 42
    {nullptr, 22, ACCT, VISIBLE},  // 43
    {nullptr, 23, ACCT, VISIBLE},  // 44
    {nullptr, 47, ACCT, VISIBLE},  // 45
    {nullptr, 24, ACCT, VISIBLE},  // 46
    {nullptr, 25, ACCT, VISIBLE},  // 47
    {nullptr, 80, ACCT, VISIBLE},  // 48
    {nullptr, 26, ACCT, VISIBLE},  // 49
    {nullptr, 27, ACCT, VISIBLE},  // 50
    {nullptr, 68, ACCT, 0},        // 51
    {nullptr, 69, ACCT, 0},        // 52
    {nullptr, 70, ACCT, 0},        // 53
    {nullptr, 31, ACCT, 0},        // 54
    {nullptr, 17, ACCT, 0},        // 55
    {nullptr, 39, ACCT, 0},        // 56
    {nullptr, 81, ACCT, 0},        // 57
    {nullptr, 32, ACCT, 0},        // 58
    {nullptr, 33, ACCT, 0},        // 59
    {nullptr, 93, ACCT, 0},        // 60
    {nullptr, 89, ACCT, 0},        // 61
    {nullptr, 34, ACCT, 0},        // 62
    {nullptr, 42, ACCT, 0},        // 63
    {nullptr, 35, ACCT, 0},        // 64
    {nullptr, 46, ACCT, 0},        // 65
    {nullptr, 36, ACCT, 0},        // 66
    {nullptr, 91, ACCT, 0},        // 67
    {nullptr, 51, ACCT, 0},        // 68
    {nullptr, 65, ACCT, 0},        // 69
    {nullptr, 66, LOCAL, 0},       // 70
    {nullptr, 85, ACCT, 0},        // 71
    {nullptr, 30, ACCT, 0},        // 72
    {nullptr, 16, ACCT, 0},        // 73
    {nullptr, 84, ACCT, 0},        // 74
    {nullptr, 86, ACCT, 0},        // 75
    {nullptr, 87, ACCT, 0},        // 76
    {nullptr, 88, ACCT, 0},        // 77
    {nullptr, 79, ACCT, 0},        // 78
    {nullptr, 37, ACCT, 0},        // 79
    {nullptr, 64, ACCT, 0},        // 80
    {nullptr, 38, ACCT, 0},        // 81
    {nullptr, 92, ACCT, 0},        // 82
    {nullptr, 52, ACCT, 0},        // 83
    {nullptr, 83, ACCT, 0},        // 84
    {nullptr, 71, ACCT, 0},        // 85
    {nullptr, 72, ACCT, 0},        // 86
    {nullptr, 73, ACCT, 0},        // 87
    {nullptr, 74, ACCT, 0},        // 88
    {nullptr, 75, ACCT, 0},        // 89
    {nullptr, 40, ACCT, 0},        // 90
    {nullptr, 67, ACCT, 0},        // 91
    {nullptr, 43, ACCT, 0},        // 92
    {nullptr, 94, CHAR, 0},        // 93
    {nullptr, 95, ACCT, 0},        // 94
    {nullptr, 96, ACCT, 0},        // 95
    {nullptr, 97, ACCT, 0},        // 96
    {nullptr, 98, ACCT, 0},        // 97
    {nullptr, 99, ACCT, 0},        // 98
    {nullptr, 100, ACCT, 0},       // 99
    {nullptr, 101, ACCT, 0},       // 100
    {nullptr, 102, ACCT, 0},       // 101
};
// As with the other tables, this checks the number of rows and not their order. No window has a
// name, so there is no key to keep one under in the profile; that holds for window 70 too,
// although its location is LOCAL, and the load and save have no loop for windows. The number
// beside the name is not the id: window 70 carries 66.
static_assert(std::size(s_windowInfo) == PREF_WINDOWS);

// Gives out the fixed mapping of a value preference, where pref is the position in s_valueInfo.
// The result points at arrays that live as long as the program, so the caller must not free it.
// Both output pointers are written without a test, so neither may be null.
void PrefGetBuiltInMapping(uint32_t pref, const PrefMapping** table, unsigned* tableSize) {
    switch (pref) {
    // The length must be taken here, where the array type is known; the pointer handed out no
    // longer carries it. This table gives 2.
    case PREF_VALUE_AUTO_TOURN_PARTY_SORT:
        *table = s_mapAutoTournPartySort;
        *tableSize = unsigned(std::size(s_mapAutoTournPartySort));
        break;
    case PREF_VALUE_SKILL_LIST_FILTER_RARITY:
        *table = s_mapSkillListFilterRarity;
        *tableSize = unsigned(std::size(s_mapSkillListFilterRarity));
        break;
    // Gives 8 rows, in the order in which they are defined, so the first row can still be read as
    // the default: client value 0.
    case PREF_VALUE_SKILL_LIST_SORT_METHOD:
        *table = s_mapSkillListSortMethod;
        *tableSize = unsigned(std::size(s_mapSkillListSortMethod));
        break;
    case PREF_VALUE_SKILL_LIST_VIEW_MODE:
        *table = s_mapSkillListViewMode;
        *tableSize = unsigned(std::size(s_mapSkillListViewMode));
        break;
    // Any other id, even one beyond the table, gets a null table and a size of 0. Both outputs are
    // set on every path, so the caller need not prepare them.
    default:
        *table = nullptr;
        *tableSize = 0;
        break;
    }
}
