// The NPC dialogue window: what a character or a gadget says, the answers the player may give
// (options with icons, links of the text, one button) and the answer sent to the server once.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// A dialogue entry as the window keeps it, read from the character client's UiMsgCharNpcDialog.
struct GmNpcEntry {
    uint32_t type; // GM_NPC_TYPE_BUTTON makes the window's button
    const char16_t* text;
    uint32_t value;
    uint32_t value2; // a web page id for GM_NPC_TYPE_WEB
};

enum : uint32_t {
    GM_NPC_TYPE_BUTTON = 12,
    GM_NPC_TYPE_SKILL = 27,
    GM_NPC_TYPE_WEB = 28,
    GM_NPC_VALUE_CLOSE = 128,
};

enum : uint32_t {
    GM_NPC_CHILD_NAME = 0,
    GM_NPC_CHILD_BUTTON = 1,
    GM_NPC_CHILD_VIEW = 2,
    GM_NPC_CONTENT_CHILD_TEXT = 0,
    GM_NPC_OPTION_CODE_ENTRY = 1,
    GM_NPC_OPTION_CODE_LINK = 2,
    GM_NPC_OPTION_CHILD_TEXT = 0,
    GM_NPC_OPTION_CHILD_ICON = 1,
    GM_NPC_OPTION_CHILD_SKILL = 2,
};

enum : uint32_t {
    GM_NPC_MSG_ANSWER = 70,       // to the dialogue: p1 the value
    GM_NPC_MSG_GET_OPTIONS = 71,  // to the dialogue: p2 uint32_t* count (out)
    GM_NPC_MSG_GET_OPTION = 72,   // to the dialogue: p1 index, p2 GmNpcEntry* (out, no text);
                                  // answers the option's frame, 0 past the end
    GM_NPC_MSG_GET_STATE = 73,    // to an option: p2 uint32_t* state bits (out)
    GM_NPC_OPTION_HOVERED = 0x1,
    GM_NPC_OPTION_PRESSED = 0x2,
};

// The icon of an option type: from the large (32 x 32) or small (16 x 16) list, the skill's
// picture, or none.
enum : uint32_t {
    GM_NPC_ICON_NONE = 0,
    GM_NPC_ICON_LARGE = 1,
    GM_NPC_ICON_SMALL = 2,
    GM_NPC_ICON_SKILL = 3,
};
struct GmNpcIcon {
    uint32_t list;
    uint32_t index;
};
GmNpcIcon GmNpcOptionIcon(uint32_t type);
// The option type of a link of the dialogue text.
uint32_t GmNpcLinkType(uint32_t kind);

// The services the window uses.
// Only tests install their own. The default, `s_defaults` in `gmnpc.cpp`, calls the real services.
struct GmNpcProcs {
    void (*sendDialog)(uint32_t value);
    void (*sendChoice)(uint32_t value);
    const char16_t* (*gadgetName)(uint32_t agent);
    const char16_t* (*charName)(uint32_t agent);
    uint32_t (*agentViewType)(uint32_t agent); // 0: no valid view
    void (*launchUrl)(uint32_t urlId);
};
// Null puts the game's services back.
void GmNpcInstall(const GmNpcProcs* procs);

// Create parameter: the agent dialog notice (UiMsgCharAgentDialog) as the game screen hands it
// on; its speaker also picks how answers are sent.
int GmNpcProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmNpcContentProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const GmNpcEntry*.
int GmNpcOptionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
