// The agent name and profession label: one line with an agent's profession abbreviations (and
// level) followed by its name, kept current while the agent's view, level, professions or name
// change.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_NAME_PROF_MSG_SET_AGENT = 70,       // p1: agent id, 0 none
    GM_NAME_PROF_MSG_SET_COLOR = 71,       // p1: const uint32_t[3]; the third is the text colour
    GM_NAME_PROF_MSG_SET_UPDATES = 72,     // p1: 0 suspends, 1 resumes and refreshes
    GM_NAME_PROF_MSG_SET_EFFECTS = 73,     // p1: text effects word
    GM_NAME_PROF_MSG_SET_PLAYER = 74,      // p1: player number, 0 none
    GM_NAME_PROF_MSG_SET_NAME = 75,        // p1: coded text
    GM_NAME_PROF_MSG_SET_PROFESSIONS = 76, // p1: const GmNameProfProfessions*
};

enum : uint32_t {
    GM_NAME_PROF_STYLE_NO_LEVEL = 0x1000,
    GM_NAME_PROF_STYLE_NO_NAME = 0x2000,
    GM_NAME_PROF_STYLE_DIMMED = 0x4000,
    GM_NAME_PROF_STYLE_ALL_CHARACTERS = 0x8000,
};

enum : uint32_t {
    GM_NAME_PROF_CHILD_NAME = 0,
    GM_NAME_PROF_CHILD_PROFESSION = 1,
};

struct GmNameProfProfessions {
    uint32_t primary, secondary, level; // level GM_PROFESSION_NO_LEVEL for none
};

int GmAgentNameProfProc(const FrameMsgHdr* hdr, void* param1, void* param2);
