// The guild tabard page of the vendor window: the guild's leader designs the cape its members
// wear on a preview of his own character and buys it for the fee the character asks. Three
// pickers each edit their part of the design: the colours, the emblem, and the pattern.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct GuildTabard;

// The words of a design.
enum : uint32_t {
    GUILD_TABARD_BACKGROUND_COLOR = 0,
    GUILD_TABARD_PATTERN_COLOR = 1,
    GUILD_TABARD_EMBLEM_COLOR = 2,
    GUILD_TABARD_PATTERN_PAIR = 3,
    GUILD_TABARD_PATTERN = 4,
    GUILD_TABARD_EMBLEM = 5,
    GUILD_TABARD_EXTRA = 6,
    GUILD_TABARD_WORDS = 7,
};

// Children of the page. Without a guild only the help text and the cancel button exist.
enum : uint32_t {
    VN_TABARD_CHILD_HELP = 0,
    VN_TABARD_CHILD_DOLL = 1,
    VN_TABARD_CHILD_COLOR_PICKER = 2,
    VN_TABARD_CHILD_EMBLEM_PICKER = 3,
    VN_TABARD_CHILD_PATTERN_PICKER = 4,
    VN_TABARD_CHILD_ZOOM = 5,
    VN_TABARD_CHILD_ACCEPT = 6,
    VN_TABARD_CHILD_RANDOM = 7,
    VN_TABARD_CHILD_CANCEL = 8,
    VN_TABARD_CHILD_GOLD = 9,
};
// A refusal's message box sits under the page with this code (clear of the help text's).
constexpr uint32_t VN_TABARD_CHILD_MSGBOX = 10;

// What every picker answers. Each is created with the guild's current tabard (const
// GuildTabard*) or none, and notifies its parent when the player changed its part.
enum : uint32_t {
    VN_TABARD_PICKER_MSG_RANDOMIZE = 70,
    VN_TABARD_PICKER_MSG_WRITE = 71, // p2: GuildTabard* that receives the picker's part
    VN_TABARD_PICKER_MSG_READ = 72,  // p1: const GuildTabard* to take the part from
};
constexpr uint32_t VN_TABARD_PICKER_NOTIFY_CHANGED = 6;

// Children of the colour picker; its parts are indexed 0 background, 1 emblem, 2 pattern.
enum : uint32_t {
    VN_TABARD_COLOR_CHILD_BACKGROUND = 0,
    VN_TABARD_COLOR_CHILD_EMBLEM = 1,
    VN_TABARD_COLOR_CHILD_PATTERN = 2,
    VN_TABARD_COLOR_CHILD_BRIGHTNESS = 3,
    VN_TABARD_COLOR_CHILD_GRID = 4,
};
constexpr uint32_t VN_TABARD_COLOR_PARTS = 3;
constexpr uint32_t VN_TABARD_COLOR_HUES = 16;

// The emblem picker's strip (a scrolling view of a two-row list) and an emblem's message.
constexpr uint32_t VN_TABARD_EMBLEM_CHILD_STRIP = 0;
constexpr uint32_t VN_TABARD_EMBLEM_ITEM_MSG_SELECT = 70;      // p1: selected 0/1
constexpr uint32_t VN_TABARD_EMBLEM_ITEM_MSG_IS_SELECTED = 71; // answers 1 when selected
constexpr uint32_t VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICK = 6;
constexpr uint32_t VN_TABARD_EMBLEM_ITEM_SIZE = 64;

// How an emblem item is drawn: the three frame images (2 the cell, 1 the selection's back,
// 0 its rim) and the emblem tinted white on top of the cell. The defaults load the archive
// art; tests install recorders.
// Only tests install their own. The defaults are `s_artDefaults`, `nullptr`, `nullptr`.
struct VnTabardEmblemArtProcs {
    HANDLE (*frameImages)();                   // null when the art is missing
    HANDLE (*emblemMaterial)(uint32_t emblem); // null when the emblem has no art
    void (*showImage)(uint32_t frameId, const Rect2f& rect, HANDLE list, uint32_t image,
                      unsigned layer);
    void (*showMaterial)(uint32_t frameId, const Rect2f& rect, HANDLE material, unsigned layer);
    void (*closeImages)(HANDLE list);
    void (*releaseMaterial)(HANDLE material);
};
void VnTabardEmblemArtInstall(const VnTabardEmblemArtProcs* procs); // null: the defaults

// Children of the pattern picker.
enum : uint32_t {
    VN_TABARD_PATTERN_CHILD_TEXT = 1,
    VN_TABARD_PATTERN_CHILD_LEFT_LARGE = 2,
    VN_TABARD_PATTERN_CHILD_LEFT = 3,
    VN_TABARD_PATTERN_CHILD_RIGHT = 4,
    VN_TABARD_PATTERN_CHILD_RIGHT_LARGE = 5,
};

// Doll framings of the zoom button: close up and whole figure.
constexpr uint32_t VN_TABARD_FRAMING_CLOSE = 6, VN_TABARD_FRAMING_FULL = 1;

// What the page and its pickers ask the game; the defaults are the guild, character and item
// services.
// Only tests install their own. The default, `s_defaults` in `vnguildtabard.cpp`, calls the real
// services.
struct VnGuildTabardProcs {
    uint32_t (*ownGuildId)();              // 0: no guild
    const GuildTabard* (*ownGuildTabard)(); // null without one or while incomplete
    int32_t (*ownRank)();
    uint32_t (*controlledAgent)();
    void (*sendTabard)(uint32_t fee, const GuildTabard& design);
    uint32_t (*random)();
    uint32_t (*validEmblemCount)();
    FrameProc dollProc;
};
void VnGuildTabardInstall(const VnGuildTabardProcs* procs); // null puts the defaults back
const VnGuildTabardProcs& VnGuildTabardGetProcs();

// A tabard from the guild record, its words brought into range (an out-of-range word becomes
// 0); the pickers and the page use it so that no step or index leaves the choices.
void VnGuildTabardSanitize(const GuildTabard& in, GuildTabard* out);
// The guild's tabard, sanitized, in *out; false without one.
bool VnGuildTabardCurrent(GuildTabard* out);

int GuildTabardPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TabardColorPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TabardEmblemPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TabardEmblemItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TabardPatternPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The art of the small step buttons (zoom and pattern arrows), added over a button with the
// class flags that choose the arrow.
enum : uint32_t {
    VN_ARROW_LEFT_LARGE = 1,
    VN_ARROW_RIGHT = 2,
    VN_ARROW_RIGHT_LARGE = 4,
    VN_ARROW_ZOOM = 8,
};
int VnArrowButtonArtProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The first image of an arrow chosen by class flags (its pushed look is the next one).
uint32_t VnArrowButtonImage(uint32_t classFlags);

// The pattern picker's steps, for P pairs of N patterns each.
enum VnTabardStep : uint32_t {
    VN_TABARD_STEP_PAIR_BACK,
    VN_TABARD_STEP_BACK,
    VN_TABARD_STEP_FORWARD,
    VN_TABARD_STEP_PAIR_FORWARD,
};
void VnTabardPatternStep(VnTabardStep step, uint32_t pairs, uint32_t patterns, uint32_t* pair,
                         uint32_t* pattern);
