// The faction and title pages of the attributes window. The faction page shows the standing
// with the four factions, one bar each; the title page lists every title track with points,
// with a bar towards the next tier and a box that chooses the title shown over the character.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

struct CharCliTitle;
struct CharCliTitleProgress;

constexpr uint32_t ATTRIB_FACTIONS = 4;

enum : uint32_t {
    ATTRIB_ROW_MSG_SET_EDGES = 70, // p1: bit 0 first shown row, bit 1 last shown row
};
enum : uint32_t {
    ATTRIB_ROW_EDGE_FIRST = 0x1,
    ATTRIB_ROW_EDGE_LAST = 0x2,
};
enum : uint32_t {
    ATTRIB_PAGE_CHILD_VIEW = 0,
    ATTRIB_FACTION_CHILD_DIVIDER = 0,
    ATTRIB_FACTION_CHILD_ICON = 1,
    ATTRIB_FACTION_CHILD_BAR = 2,
    ATTRIB_FACTION_CHILD_NAME = 3,
    ATTRIB_TITLE_CHILD_BOX = 0,
    ATTRIB_TITLE_CHILD_DIVIDER = 1,
    ATTRIB_TITLE_CHILD_BAR = 2,
    ATTRIB_TITLE_CHILD_TEXT = 3,
};

// A title track as the page reads it.
struct AttribTitleTrack {
    uint32_t flags; // bit 0: tenths, bar capped at 1000
    uint32_t points;
    uint32_t tier;
    uint32_t tierStart;
    int32_t nextPoints; // -1 at the highest tier
    uint32_t firstShownTier;
    uint32_t titleLevel; // level of the current tier's title, 0 = none
};
AttribTitleTrack AttribTitleTrackOf(const CharCliTitleProgress& progress,
                                    const CharCliTitle* title);
// True when b goes before a: reached tracks first, then normal, tenths and untitled tracks;
// higher titles first, then more progress first.
bool AttribTitleGoesBefore(const AttribTitleTrack& a, const AttribTitleTrack& b);
// The bar of a track: its maximum and value, never wrapping.
struct AttribTitleBar {
    uint32_t max;
    uint32_t value;
};
AttribTitleBar AttribTitleBarOf(const AttribTitleTrack& t);

int AttribFactionPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribTitlePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribFactionRowProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribTitleRowProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AttribTitleCompare(uint32_t itemA, uint32_t itemB);

// The services the pages read and call; tests install recorders, null puts the defaults back.
// Only tests install their own. The default, `s_attribPageDefaults` in `attribtitles.cpp`, calls
// the real services.
struct AttribPageProcs {
    uint32_t (*GetStat)(uint32_t stat);
    uint32_t (*FactionMax)(uint32_t faction);
    uint32_t (*FactionName)(uint32_t faction);
    // The world of the current map; 0 when unknown.
    uint32_t (*MapWorld)();
    int32_t (*TitleEnum)(uint32_t* index);
    const CharCliTitleProgress* (*TitleProgress)(uint32_t track);
    const CharCliTitle* (*Title)(uint32_t index);
    const char16_t* (*TrackName)(uint32_t track);
    const char16_t* (*TrackDesc)(uint32_t track);
    const char16_t* (*TitleText)(uint32_t index, uint32_t variant, bool withLevel);
    const char16_t* (*TitleFormat)(uint32_t flags, uint32_t points);
    uint32_t (*PlayerId)();
    uint32_t (*PlayerTitle)(uint32_t player);
    // Appearance value 6 of the player's look: the title's wording.
    uint32_t (*PlayerGender)(uint32_t player);
    void (*TitleDisplay)(uint32_t track);
    void (*TitleHide)();
    // A new material showing the archive image; null when it can't be made.
    HANDLE (*IconMaterial)(uint32_t fileId);
};
void AttribPageInstall(const AttribPageProcs* procs);
