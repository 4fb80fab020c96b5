// The attribute tooltip: what one attribute of one character does and, by the tooltip frame's
// style bits, its current value, what lowering it gives back and what raising it costs. It
// follows the character service's notices while it is shown.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

struct CharCliAttribEntry;

// Create parameter.
struct GmTipCharAttribParam {
    uint32_t agent;
    uint32_t attrib; // below CHAR_ATTRIBS
};
static_assert(sizeof(GmTipCharAttribParam) == 8);

// Frame styles that choose the sections.
enum : uint32_t {
    GM_TIP_ATTRIB_STYLE_VALUE = 0x1000,
    GM_TIP_ATTRIB_STYLE_LOWER = 0x2000,
    GM_TIP_ATTRIB_STYLE_RAISE = 0x4000,
};

enum : uint32_t {
    GM_TIP_ATTRIB_CHILD_TEXT = 0,
};

int GmTipCharAttribProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Builds the coded text of the tooltip for the section styles into out (emptied first).
void GmTipCharAttribBuild(uint32_t styles, uint32_t agent, uint32_t attrib, CArray<char16_t>* out);

// What the tooltip reads; tests install their own, null puts the defaults back.
// Only tests install their own. The default, `s_defaults` in `gmtipcharattrib.cpp`, calls the real
// services.
struct GmTipCharAttribProcs {
    const CharCliAttribEntry* (*Entry)(uint32_t agent, uint32_t attrib); // null: none
    uint32_t (*PointsAvail)(uint32_t agent);
    uint32_t (*Map)(); // MissionMap
    uint32_t (*MapFlag)();
    uint32_t (*Name)(uint32_t attrib);        // text id
    uint32_t (*Description)(uint32_t attrib); // text id
};
void GmTipCharAttribInstall(const GmTipCharAttribProcs* procs);
