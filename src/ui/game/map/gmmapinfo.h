// The travel panel that the world map opens beside a location: thumbnail, title and
// description, the frontier holder, a district chooser and, for locations reached through the
// ports of other worlds, those ports. A thin callout joins it to the location's point.
#pragma once

struct GuildCliLocationHolder;

#include "base/rtl/math.h"

#include <cstdint>

struct FrameMsgHdr;

enum : uint32_t {
    GM_MAP_INFO_CHILD_BORDER_THUMB = 0,
    GM_MAP_INFO_CHILD_CANCEL = 1,
    GM_MAP_INFO_CHILD_TRAVEL = 2,
    GM_MAP_INFO_CHILD_DISTRICT = 3,
    GM_MAP_INFO_CHILD_GAP_PORTS = 4,
    GM_MAP_INFO_CHILD_PORTS = 5,
    GM_MAP_INFO_CHILD_THUMB = 6,
    GM_MAP_INFO_CHILD_TABARD = 7,
    GM_MAP_INFO_CHILD_DESC = 8,
    GM_MAP_INFO_CHILD_TXT_PORTS = 9,
    GM_MAP_INFO_CHILD_TITLE = 10,
};
constexpr uint32_t GM_MAP_INFO_MSG_GET_DESTINATION = 70; // p1: GmMapTravelDestination*
constexpr uint32_t GM_MAP_INFO_NOTIFY_TRAVEL = 6;

struct GmMapInfoCreate {
    uint32_t mission;
    float anchorX, anchorY; // the location's point in the parent's coordinates
};

struct GmMapTravelDestination {
    int32_t language;
    int32_t district;
    int32_t mission;
    int32_t territory;
};

// The callout from an anchor to the inner rectangle of a content rectangle: vertices (the
// anchor first) and 0, 3 or 6 indices; the count of indices is returned.
uint32_t GmMapCallout(const Coord2f& anchor, const Rect2f& content, Coord2f vertices[4],
                      uint16_t indices[6]);

// What the panel calls for the player's preferred district, its district chooser and
// thumbnail controls, and the guild holding a frontier location with its faction's name text.
// The defaults are the UI's own and the guild and constant services; a null holder lookup
// finds no holder.
// Only tests install their own. The default, `s_infoDefault` in `gmmapinfo.cpp`, calls the real
// services.
struct GmMapInfoProcs {
    void (*preferredDistrict)(uint32_t mission, int32_t* territory, uint32_t* language);
    int (*districtProc)(const FrameMsgHdr* hdr, void* param1, void* param2);
    int (*thumbProc)(const FrameMsgHdr* hdr, void* param1, void* param2);
    const GuildCliLocationHolder* (*findHolder)(uint32_t mission);
    uint32_t (*factionName)(uint32_t faction);
};
// Null puts the defaults back.
void GmMapInfoInstall(const GmMapInfoProcs* procs);

// Puts the callout from an anchor in the parent's coordinates to the frame's content
// rectangle on one content layer of the frame (an empty model when the anchor lies inside).
void GmMapCalloutDraw(uint32_t frameId, const Coord2f& parentAnchor, const Rect2f& content,
                      uint32_t sortOrder, unsigned layer);

int GmMapInfoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The panel's holder tabard: the tabard control on a framed ground.
int GmMapInfoTabardProc(const FrameMsgHdr* hdr, void* param1, void* param2);
