// Small services many game windows share: opening web pages (always through the root frame,
// which asks the player first), interface sounds, skill icons, region names, the preferred
// district of a mission, the anchor of a placed frame and the account features owned.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t UI_URL_CHARS = 256;
// Unlock kinds of account features.
constexpr uint32_t UI_ACCOUNT_FEATURE_KINDS = 5;
constexpr uint32_t UI_ACCOUNT_FEATURE_KIND_NONE = 5;

// What the utility functions ask below them. The defaults call the real operations; tests
// install recording records.
// Only tests install their own. The default, `s_utilDefaults` in `uiutil.cpp`, calls the real
// services.
struct UiUtilProcs {
    HANDLE (*SndPlay)(const char16_t* path, uint32_t flags);
    // The skill's normal and variant icon files; false when the skill is unknown.
    bool (*ConstSkillGetIcons)(uint32_t skill, uint32_t icons[2]);
    bool (*MissionCliIsTerritoryVariant)();
    uint32_t (*GcGetTerritory)();
    uint32_t (*GcGetHomeTerritory)();
    int32_t (*MissionCliGetLanguage)();
    // The mission's constant type; false when the mission is unknown.
    bool (*ConstMissionGetType)(uint32_t mission, uint32_t* type);
    uint32_t (*AccountCliFeatureGetAvailable)(uint32_t featureId);
    uint32_t (*ConstAccountGetFeatureText)(uint32_t featureId);
};
// Null puts the real operations back.
void UiUtilInstall(const UiUtilProcs* procs);
const UiUtilProcs& UiUtilDefaults();

// Web pages by id (1 to URL_IDS - 1, with its default page), by UTF-8 address or by UTF-16
// address; the address must not be empty.
void UiLaunchUrl(uint32_t urlId);
void UiLaunchUrlString(const char* url);
void UiLaunchUrlWide(const char16_t* url);

HANDLE UiPlaySound(const char16_t* name, bool quiet);
// Plays the archive sound of a file id.
void UiPlaySoundFile(uint32_t fileId);
uint32_t UiSkillGetIconFile(uint32_t skill);
uint32_t UiTerritoryGetTextId(int32_t territory);
// Whether a territory value lies in the range districts are kept for, from the international
// one up to the last home territory.
bool UiIsDistrictTerritory(int32_t territory);
void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, uint32_t* language);
// The frame system's anchor flags (FRAME_ANCHOR_LEFT/RIGHT/BOTTOM/TOP) of the parent edges
// nearest to a frame; none on an axis where the frame's centre is nearer (unless noCentre).
uint32_t UiCalcAnchorFlags(const Coord2f& position, const Coord2f& size, const Coord2f& parent,
                           bool noCentre);

uint32_t UiAccountFeatureGetOwned(uint32_t kind);
uint32_t UiAccountFeatureGetTextId(uint32_t kind);
uint32_t UiAccountFeatureGetKind(uint32_t featureId);
// The display text of the first OS key bound to a control key. With none bound: that of the
// control key itself when unboundShowsKey, else null.
const char16_t* UiControlKeyText(uint32_t controlKey, bool unboundShowsKey);
