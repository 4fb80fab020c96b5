// The district chooser: a drop list that shows the player's district and offers the other
// districts of its territory and language, the territory's other district languages, the
// international districts and a dialog for any other choice (region, language and number).
// The district populations come from the district counts.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t UI_DISTRICT_MISSION_NONE = 877;
constexpr int32_t UI_DISTRICT_TERRITORY_NONE = 7;
constexpr int32_t UI_DISTRICT_TERRITORY_INTERNATIONAL = -2;
constexpr int32_t UI_DISTRICT_LANGUAGE_NONE = 18;
constexpr uint32_t UI_DISTRICT_INSTANCE_ANY = 0;
constexpr uint32_t UI_DISTRICT_INSTANCE_NONE = 0xFFFFFFFFu;
constexpr uint32_t UI_DISTRICT_REGION_NONE = 6;

struct UiDistrict {
    uint32_t mission;
    int32_t territory;
    int32_t language;
    uint32_t instance;
    bool operator==(const UiDistrict&) const = default;
};

// Frame styles of the compact control.
enum : uint32_t {
    UI_DISTRICT_STYLE_FULL_WIDTH = 0x1000,
    UI_DISTRICT_STYLE_TRAVEL = 0x2000, // choosing travels there, after a confirmation
};
// Messages of both classes; p1 = const UiDistrict*.
constexpr uint32_t UI_DISTRICT_MSG_SET = 70;
// Notifications: the compact control's choice (without the travel style), and the dialog's.
enum : uint32_t {
    UI_DISTRICT_NOTIFY_CHOSEN = 6,
    UI_DISTRICT_DLG_NOTIFY_CONFIRMED = 70,
    UI_DISTRICT_DLG_NOTIFY_CANCELLED = 71,
    UI_DISTRICT_DLG_NOTIFY_CHANGED = 72,
};
// Children of the compact control and of the dialog.
enum : uint32_t {
    UI_DISTRICT_CHILD_LIST = 0,
    UI_DISTRICT_CHILD_SELECTION_DIALOG = 1,
    UI_DISTRICT_CHILD_CONFIRMATION = 2,
    UI_DISTRICT_DLG_CHILD_CONFIRM = 0,
    UI_DISTRICT_DLG_CHILD_CANCEL = 1,
    UI_DISTRICT_DLG_CHILD_DISTRICTS = 2,
    UI_DISTRICT_DLG_CHILD_LANGUAGES = 3,
    UI_DISTRICT_DLG_CHILD_REGIONS = 4,
};
// Wait flags of the compact control; while any is set its list is disabled.
enum : uint32_t {
    UI_DISTRICT_WAIT_COUNTS = 0x1,
    UI_DISTRICT_WAIT_TRAVEL = 0x2,
    UI_DISTRICT_WAIT_DIALOG = 0x4,
    UI_DISTRICT_WAIT_CONFIRM = 0x8,
};

int UiCtlDistrictProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The drop-list data of an entry: territory, language, kind and district number.
enum : uint32_t {
    UI_DISTRICT_ENTRY_LANGUAGE = 0, // a territory and language, any district
    UI_DISTRICT_ENTRY_DIALOG = 2,   // opens the selection dialog
    UI_DISTRICT_ENTRY_NUMBER = 3,   // a numbered district
};
uint32_t UiDistrictEntryData(int32_t territory, int32_t language, uint32_t kind, uint32_t instance);
// The region of a territory (UI_DISTRICT_REGION_NONE for none) and the territory of a region
// and language (UI_DISTRICT_TERRITORY_NONE for none).
uint32_t UiDistrictRegionOf(int32_t territory);
int32_t UiDistrictTerritoryOf(uint32_t region, int32_t language);
// The language a territory's districts are labelled with.
int32_t UiDistrictTerritoryLanguage(int32_t territory, int32_t districtLanguage);

// What the chooser asks the game: the defaults are the real services; null puts them back.
// Only tests install their own. The default, `s_defaults` in `uictldistrict.cpp`, calls the real
// services.
struct UiDistrictProcs {
    int32_t (*GcGetHomeTerritory)();
    int32_t (*GcGetTerritory)();
    uint32_t (*UiLanguageGetText)();
    uint32_t (*ConstMissionType)(uint32_t mission); // 0 for an unknown mission
    uint32_t (*PrefGetValue)(uint32_t pref);
    uint32_t (*MissionCliGetMissionId)();
    int32_t (*MissionCliGetLanguage)();
    int32_t (*MissionCliGetDistrict)();
    uint32_t (*LangGetNameTextId)(uint32_t language);
};
void UiCtlDistrictInstall(const UiDistrictProcs* procs);
