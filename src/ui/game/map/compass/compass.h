// The compass: the circular minimap of the game screen. This frame owns the parts drawn on the
// disc (flag buttons, markers, flags and pings, rose, minimap texture, agents), lays them out,
// keeps the disc centred on the controlled character and runs the flag-placement modes.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    COMPASS_FLAG_PARTY = 0, // the henchmen's flag; 1..7 are heroes 1..7
    COMPASS_FLAG_NONE = 8,  // no flag being placed
    COMPASS_TIMER_HOTKEY = 0,
};
constexpr float COMPASS_RANGE = 4500.0f;        // game units from the centre to the rim
constexpr float COMPASS_DISC_RADIUS = 0.40625f; // of the disc rectangle's side
constexpr float COMPASS_HOTKEY_SECONDS = 0.2f;
constexpr float COMPASS_CENTRE_SMOOTH = 0.5f;
constexpr uint32_t COMPASS_PREF_NORTH_UP = 92;

// Control messages (FrameSendMsg).
enum : uint32_t {
    COMPASS_MSG_FLAG_AT_SCREEN = 70, // p1: const Coord2f* screen point; p2: int* consumed
    COMPASS_MSG_FLAG_AT_POINT = 71,  // p1: const Coord2f* world point
    COMPASS_MSG_IS_PLACING = 72,     // p2: int* out
    COMPASS_MSG_SET_PATH = 73,       // p1: point count; p2: const Coord2f* points
    COMPASS_MSG_SELECT_FLAG = 74,    // p1: flag 0..7, or COMPASS_FLAG_NONE to cancel
    COMPASS_MSG_CANCEL_FLAGS = 75,
    COMPASS_MSG_GET_MODE = 76,       // p2: int* out
    COMPASS_MSG_IS_FLAG_PLACED = 77, // p1: flag 0..7; p2: int* placed
    COMPASS_MSG_GET_IMAGES = 78,     // p2: CompassImages* out
};

// Where the disc sits and what it shows: the world point at its centre and its rotation.
struct CompassView {
    Rect2f disc; // {x0, y0, x1, y1} in frame coordinates, y up
    Coord2f centre;
    Coord2f rotation; // unit; (0, 1) is north up
    Coord2f facing;
};

// The compass frame's image lists, cut from their art when the frame is made and closed with
// it: the flag buttons' 27 pictures and the 8 flag icons. Its parts draw from duplicates.
struct CompassImages {
    HANDLE buttons;
    HANDLE flags;
};
// Duplicates of the lists of a compass frame (COMPASS_MSG_GET_IMAGES), null for a frame that
// answers with none; the caller closes them.
CompassImages CompassImagesOf(uint32_t frameId);

// World point to frame point, and back (the inverse of the first).
Coord2f CompassWorldToFrame(const CompassView& view, Coord2f world);
Coord2f CompassFrameToWorld(const CompassView& view, Coord2f point);
// The offered size turned into one whose height is 1.1 times its width.
Coord2f CompassMeasure(float w, float h);
// The disc rectangle for a client size.
Rect2f CompassDiscRect(float w, float h);

// The art file of the cursor that carries the flag of a mode, and the one shown where no frame
// takes the drop.
uint32_t CompassCursorFile(uint32_t mode);
constexpr uint32_t COMPASS_CURSOR_NO_DROP = 89820;
// Where a marker's tooltip goes so that it grows toward the screen centre: the offset from the
// marker and the tooltip corner flags, from the compass centre in root coordinates (y up).
uint32_t CompassTooltipCorner(Coord2f compassCentre, Coord2f screenSize, Coord2f* offset);

// The parts on the disc and the services the compass reads. The defaults call the parts, the
// camera, the preferences and the mission client; a null entry in an installed record does
// nothing, finds no button, flag, agent or marker, and logs once.
// Only tests install their own. The default is `s_partsDefault` in `compass.cpp`.
struct CompassPartsProcs {
    // Flag buttons: whether they should exist now, and what lies under a point.
    bool (*buttonsWanted)();
    uint32_t (*buttonAt)(Coord2f point, bool* clearAll, bool* unavailable); // COMPASS_FLAG_NONE
    bool (*flagAvailable)(uint32_t flag);
    bool (*partyFlagPlaced)();
    // Flags and pings.
    void (*removeFlag)(uint32_t flag); // COMPASS_FLAG_NONE removes every placed flag
    void (*placeFlagAtScreen)(uint32_t flag, Coord2f screen);
    void (*placeFlagAtPoint)(uint32_t flag, Coord2f world);
    void (*setPath)(uint32_t count, const Coord2f* points);
    // Map markers: the one under a point (0 for none, also made the hovered one), and a
    // marker's coded name and position in the frame.
    uint32_t (*markerAt)(Coord2f point);
    bool (*markerTip)(uint32_t marker, const char16_t** name, Coord2f* pos);
    // Drawing: the parts follow the view (dt in seconds).
    void (*update)(uint32_t frameId, const CompassView& view, float dt);
    // What the centre follows: the controlled agent, else the placed marker.
    bool (*targetPoint)(Coord2f* out);
    bool (*viewDirection)(Coord3f* out);
    bool (*isObserver)();
    bool (*prefFlag)(uint32_t pref);
    // The parts' models on the content layers, their end with the frame, and the UI messages
    // they follow (true when taken).
    void (*draw)(uint32_t frameId);
    void (*release)(uint32_t frameId);
    bool (*uiMessage)(uint32_t frameId, uint32_t msg, void* p1);
    // Flags, pings and drawings: the mouse over the disc and the flag buttons (COMPASS_PEN_*)
    // and the UI messages about flags, pings and drawings.
    void (*pen)(uint32_t frameId, uint32_t event, Coord2f point);
    // The payload is the message's record as its poster defines it.
    void (*notify)(uint32_t frameId, uint32_t msg, const void* payload);
};
enum : uint32_t {
    COMPASS_PEN_DOWN,  // button 0 pressed off the flag buttons: a drawing starts
    COMPASS_PEN_MOVE,  // hover, and the drawing goes on
    COMPASS_PEN_UP,    // the drawing ends
    COMPASS_PEN_LEAVE, // the mouse left the compass
    COMPASS_PEN_OVER,  // a drag over the compass: hover only
};
void CompassSetProcs(const CompassPartsProcs* procs); // null puts the defaults back

int CompassFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
