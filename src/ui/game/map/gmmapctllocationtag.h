// Location tags of the world map: which stacked images tell what a location is and how far the
// character has got with it, by world, location kind, the character's mission records, the
// party mode and the tag's state (0: detail, 1: the overview's small dots).
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

enum : uint32_t {
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND = 0,
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM = 1,
    IMAGE_TOKEN_TYPE_PLACEHOLDER = 2,
    IMAGE_TOKEN_TYPE_LIST_IMAGE = 3,
};
constexpr uint32_t LOCATION_IMAGE_LISTS = 58;

struct GmMapImageToken {
    uint32_t imageTokenType;
    uint32_t imageListIndex;
    uint32_t imageIndex;
    uint32_t pulse;
    bool operator==(const GmMapImageToken&) const = default;
};

// What the images of one location depend on.
struct GmMapLocationFacts {
    uint32_t mission;
    uint32_t world;
    uint32_t kind;    // the effective location kind
    uint32_t flags;   // the mission record's flags
    uint32_t records; // of the chosen pair of mission bit sets: (in first) * 2 + (in second)
    uint32_t faction; // holder's faction on the frontier world
    uint32_t state;   // 0 or 1
    bool party;       // the party mode: the third and fourth sets apply
    bool locationBit; // the mission's bit in the location bits
    bool hover;
};

// Appends the location's tokens, bottom first, to an emptied list.
void GmMapLocationBuildTokens(const GmMapLocationFacts& facts, CArray<GmMapImageToken>* tokens);
// The location has no record yet in the current mode: its top image pulses.
bool GmMapLocationIsPending(const GmMapLocationFacts& facts);

// One entry of the shared image lists: where each image's anchor is and how much of it is border.
struct GmMapLocationList {
    uint32_t artFile;
    uint32_t sizeClass;
    bool single;
    uint32_t a, b; // creation arguments
};
struct GmMapLocationSizeClass {
    uint32_t artW, artH, imageW, imageH, count;
    uint32_t insetL, insetT, insetR, insetB;
    uint32_t anchorX, anchorY;
};
const GmMapLocationList& GmMapLocationListGet(uint32_t list);         // list < LOCATION_IMAGE_LISTS
const GmMapLocationSizeClass& GmMapLocationSizeClassGet(uint32_t sc); // sc < 23
// The number of images in a list (1 for a single image).
uint32_t GmMapLocationListImages(uint32_t list);
// False for a token that names no image: a list or image index out of range, or a type that
// does not exist.
bool GmMapLocationTokenValid(const GmMapImageToken& token);

struct FrameMsgHdr;
struct ConstMissionClientData;

constexpr uint32_t CHILD_IMAGE_FIRST = 0x1000000;
constexpr uint32_t GM_MAP_TAG_CHILD_IMAGE = 0, GM_MAP_TAG_CHILD_LABEL = 1;
constexpr uint32_t GM_MAP_TAG_MSG_GET_MISSION = 70; // p1: uint32_t* receiving the mission id
constexpr uint32_t GM_MAP_TAG_MSG_SET_STATE = 71;   // p1: 0 detail, 1 overview
constexpr uint32_t GM_MAP_TAG_NOTIFY_CLICK = 6, GM_MAP_TAG_NOTIFY_DOUBLE_CLICK = 7;

// What the tags read of the mission table and the character's records. The defaults call the
// services.
// Only tests install their own. The default, `s_locationDefault` in `gmmapctllocationtag.cpp`,
// calls the real services.
struct GmMapLocationProcs {
    const ConstMissionClientData* (*mission)(uint32_t mission);
    uint32_t (*kind)(uint32_t mission); // the effective location kind
    bool (*partyMode)();
    uint32_t (*records)(uint32_t mission, bool partyMode); // (in first) * 2 + (in second)
    bool (*locationBit)(uint32_t mission);
    bool (*unlocked)(uint32_t id);
    uint32_t (*faction)(uint32_t mission);
    uint32_t (*locationFlags)(uint32_t mission);
    uint32_t (*questMission)();
    uint32_t (*currentMission)();
};
// Null puts the defaults back.
void GmMapLocationInstall(const GmMapLocationProcs* procs);

// The facts of a location now, for the given state and hover.
GmMapLocationFacts GmMapLocationGather(uint32_t mission, uint32_t state, bool hover);

// A location tag (create parameter: a pointer to the mission id) and its image frame (create
// parameter: the mission id). Both notify 6 on a click and 7 on a double click.
int GmMapLocationTagProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMapLocationImageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
