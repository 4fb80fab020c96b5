// The caption label: a centred two-line caption (a title over a second line) that fades in,
// holds and fades out. The game screen shows one for the map's name when the player arrives,
// and for captions that the mission service or a cinematic asks for. Captions come from the
// server: a title that is not a whole coded text shows no label.
#pragma once

#include "event/frame/frame.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/game/screen/gmcinematiceffects.h"

#include <cstdint>

enum : uint32_t {
    GM_LABEL_CHILD_TITLE = 0,
    GM_LABEL_CHILD_SUBTITLE = 1,
    GM_LABEL_TIMER_TITLE = 0,
    GM_LABEL_TIMER_SUBTITLE = 1,
    GM_LABEL_TIMER_HOLD = 2,
    GM_LABEL_STYLE_SUBTITLE_STRONG = 8,
    GM_LABEL_STYLE_SUBTITLE = 9,
};

// Create parameter of GmLabelProc.
struct GmLabelParams {
    const char16_t* title;    // coded
    const char16_t* subTitle; // coded; null for none
    uint32_t subTitleStyle;
    uint32_t color; // 0xAARRGGBB, both lines
    float delay;    // seconds before the title fades in
    float hold;     // seconds the label stays after the title began
    float fade;     // seconds of each fade
};

// What the map-name label reads of the services.
// Only tests install their own. The default is `s_labelDefaults` in `gmlabel.cpp`: the real calls;
// `MapType` is the map location kind (`UiGetMapLocationKind`), locked maps counting as locked.
struct GmLabelProcs {
    uint32_t (*MissionId)();
    uint32_t (*MapKind)();
    uint32_t (*MapType)(uint32_t mission);
    const ConstMissionClientData* (*MissionGet)(uint32_t mission);
    uint32_t (*HallGuildId)(); // 0 when the map is no guild's hall
    const char16_t* (*GuildName)(uint32_t guild); // literal; null when unknown
    const char16_t* (*GuildTag)(uint32_t guild);  // literal; null when unknown
    // The guild that holds the mission's location: its name and tag; false for none.
    bool (*FindHolder)(uint32_t mission, const char16_t** name, const char16_t** tag);
};
// Null puts the defaults back.
void GmLabelInstall(const GmLabelProcs* procs);
const GmLabelProcs& GmLabelSvc();

int GmLabelProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// A caption at the child code of the parent; every live label fades out first.
void GmLabelShow(uint32_t parent, uint32_t code, const GmCineLabel* caption);
// A caption as the mission and character services post it.
void GmLabelShowFloatText(uint32_t parent, uint32_t code, const UiMsgMissionFloatText* notice);
// The label of the current map, child code 0; some maps have none.
void GmLabelShowMapName(uint32_t parent);
// Fades every live label out over a second and forgets them; the frames stay.
void GmLabelFadeAll();
// The live labels, in ascending id order.
uint32_t GmLabelCount();
