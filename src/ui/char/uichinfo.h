// The character-select screen's info panel: the name, professions, kind, campaign, level and
// place of one character of the account, read from its character-list entry and summary.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GcCharacter;

// Children, stacked from the top in the order 3, 4, 6, 0, 1, 2, 5.
enum : uint32_t {
    UI_CHAR_INFO_CHILD_CAMPAIGN = 0,
    UI_CHAR_INFO_CHILD_LEVEL = 1,
    UI_CHAR_INFO_CHILD_LOCATION = 2,
    UI_CHAR_INFO_CHILD_NAME = 3,
    UI_CHAR_INFO_CHILD_PROFESSIONS = 4,
    UI_CHAR_INFO_CHILD_NO_SUMMARY = 5,
    UI_CHAR_INFO_CHILD_KIND = 6,
    UI_CHAR_INFO_CHILDREN = 7,
};

// Class messages: 70 to 74 write the value to the int32_t given as param2; 75 shows the
// character named by param1.
enum : uint32_t {
    UI_CHAR_INFO_MSG_CHAPTER = 70, // -1: none
    UI_CHAR_INFO_MSG_IS_PVP = 71,
    UI_CHAR_INFO_MSG_PROF_PRIMARY = 72,   // 11: none
    UI_CHAR_INFO_MSG_PROF_SECONDARY = 73, // 11: none
    UI_CHAR_INFO_MSG_SUMMARY_VALID = 74,
    UI_CHAR_INFO_MSG_SHOW = 75,
};

// Create parameter: the character's name.
int UiCharInfoProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The account's character list as the panel reads it; the default is the transaction layer's.
// Null puts it back.
// Only tests install their own. The default, `s_defaults` in `uichinfo.cpp`, calls the real
// services.
struct UiCharInfoProcs {
    void (*GcFindCharacter)(const char16_t* name, GcCharacter* entry);
};
void UiCharInfoInstall(const UiCharInfoProcs* procs);
