// The item-colour group of character creation's body state: one row per armour piece (head,
// torso, legs, hands, feet) with the item's icon and a dye picker; the head row also has the
// switch that shows the helm. Picking a dye asks the context for it; the rows follow the items
// the server equips. Create parameter: the creation context.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CR_COLOR_ROWS = 5;
// Child codes of the group: rows 0..4 (code = creation slot), their labels 5..9.
constexpr uint32_t CR_COLOR_CHILD_LABEL_FIRST = 5;

// Child codes of a row.
enum : uint32_t {
    CR_COLOR_ROW_CHILD_HELM = 0,
    CR_COLOR_ROW_CHILD_ICON = 1,
    CR_COLOR_ROW_CHILD_PICKER = 2,
};
// Class messages of a row.
enum : uint32_t {
    CR_COLOR_ROW_MSG_SET_COLOR = 70, // p1: dye colour
    CR_COLOR_ROW_MSG_SET_ITEM = 71,  // p1: item id, 0 for none
    CR_COLOR_ROW_MSG_REFRESH = 72,
};
// Notifications of a row to the group.
enum : uint32_t {
    CR_COLOR_ROW_NOTIFY_HELM = 6,  // p1: 1 on, 0 off
    CR_COLOR_ROW_NOTIFY_COLOR = 7, // p1: const CrColorPick*
};
struct CrColorPick {
    uint32_t slot;
    uint32_t index; // into the dye choices
};

int CrItemColorProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrItemColorRowProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The form of the group and of a row for a profession; a head item of a hat-only category
// takes the form without a dye picker.
const char16_t* CrItemColorGroupForm(uint32_t profession);
const char16_t* CrItemColorRowForm(uint32_t slot, uint32_t profession);
// The row shown at full opacity for a profession.
uint32_t CrItemColorMainRow(uint32_t profession);

// What the group calls; the defaults call the real services and controls. Tests install
// recording records; null puts the defaults back.
// Only tests install their own. The default, `s_defaults` in `critemcolor.cpp`, calls the real
// services.
struct CrItemColorProcs {
    uint32_t (*DyeChoice)(uint32_t index); // 0 past the last
    uint32_t (*ItemCategory)(uint32_t item);
    void (*PlaySound)(uint32_t fileId);
    FrameProc itemImageProc;
    FrameProc colorPickProc;
};
const CrItemColorProcs& CrItemColorDefaults();
void CrItemColorInstall(const CrItemColorProcs* procs);
