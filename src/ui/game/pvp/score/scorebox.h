// Mission score boxes: up to six small panels the server shows during a mission (objectives,
// counters, capture points), each with a caption, a team-coloured icon and a label or a running
// timer. The container follows the mission service's box messages and arranges the boxes around
// the screen centre; it is child 0 of the mission status panel. Every word of a box message is
// the server's: box ids, icons and texts are checked, and a bad one is logged and ignored.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/mission/msnteam.h"

#include <cstdint>

enum : uint32_t {
    SCORE_BOXES = 6,
    SCORE_BOX_ICON_NONE = 18,
    SCORE_BOX_MSG_SET = 70, // to a box; p1: the message words {box id, record}
};

// Record flags.
enum : uint32_t {
    SCORE_BOX_FLAG_LABEL_STYLE = 0x1, // the label in text style 10
    SCORE_BOX_FLAG_TIMER = 0x2,
    SCORE_BOX_FLAG_TIP = 0x4, // the tip decoration
};

// Children of a box.
enum : uint32_t {
    SCORE_BOX_CHILD_PULSE = 0,
    SCORE_BOX_CHILD_ICON = 1,
    SCORE_BOX_CHILD_TIMER = 2,
    SCORE_BOX_CHILD_LABEL = 3,
    SCORE_BOX_CHILD_CAPTION = 4,
};

// Placement flags of the container, from where it stands on the screen.
enum : uint32_t {
    SCORE_BOX_PLACE_RIGHT = 0x1,    // its centre is right of the screen's
    SCORE_BOX_PLACE_LOWER = 0x2,    // its centre is below the screen's
    SCORE_BOX_PLACE_PORTRAIT = 0x4, // narrower than tall
};

constexpr float SCORE_BOX_CELL_WIDTH = 150;
constexpr float SCORE_BOX_CELL_HEIGHT = 100;
constexpr float SCORE_BOX_ICON_SIZE = 52;

// The box record of UI message 0x100000af as the mission service passes it (its timer limit is
// the service's, not read here); the container hands the whole notice on to the box.
using ScoreBoxRecord = UiMsgMissionScoreBox;

// What the boxes call. The defaults are the mission service's timer, no icon material (boxes
// show no icon; said once; the assembly installs ScoreBoxIconMaterial) and the quest-marker
// pulse.
// Installed by the assembly (`main/seams_ui.cpp`); tests install their own. The default is
// `s_boxDefaults` in `scorebox.cpp`.
struct ScoreBoxProcs {
    uint32_t (*GetScore)(uint32_t box); // the box timer in milliseconds
    // A material of icon image `icon` tinted for team colour `colorId`; null when none.
    HANDLE (*IconMaterial)(uint32_t icon, uint32_t colorId);
    void (*ReleaseMaterial)(HANDLE material);
    FrameProc pulseProc; // create parameter: a float size
};
// Null puts the defaults back.
void ScoreBoxInstall(const ScoreBoxProcs* procs);
const ScoreBoxProcs* ScoreBoxDefaultProcs();
// The icon material the assembly installs: image `icon` (52 by 52, nine to a row) of a 512 by
// 128 archive picture, tinted with the team colour's adjustment; null when it cannot be made.
constexpr uint32_t SCORE_BOX_ICON_ART = 151832;
HANDLE ScoreBoxIconMaterial(uint32_t icon, uint32_t colorId);

int ScoreBoxContainerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ScoreBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether icon `icon` is one the boxes show.
bool ScoreBoxIconShown(uint32_t icon);
// The lower-left corner of box `box`'s cell in a container of `size` with the placement flags.
Coord2f ScoreBoxCell(uint32_t box, uint32_t placement, Coord2f size);
// The container's placement flags (0 for no container).
uint32_t ScoreBoxContainerPlacement(uint32_t container);
// The seconds a box's timer shows (0 for no box).
uint32_t ScoreBoxShownSeconds(uint32_t box);
