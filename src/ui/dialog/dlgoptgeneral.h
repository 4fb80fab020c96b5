// The general page of the options window: text and voice languages, chat filter, clock
// format, switches of game behaviour and the sliders of floating texts and the camera. Every
// control edits its preference the moment it changes; languages and the camera also act at
// once on the running game.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes.
enum : uint32_t {
    DLG_OPT_GENERAL_LABEL_LANGUAGE = 0,
    DLG_OPT_GENERAL_LABEL_VOICE = 1,
    DLG_OPT_GENERAL_LABEL_FILTER = 2,
    DLG_OPT_GENERAL_LABEL_CLOCK = 3,
    DLG_OPT_GENERAL_CLOCK = 4,
    DLG_OPT_GENERAL_FIRST_SWITCH = 5,
    DLG_OPT_GENERAL_SWITCH_RATINGS = 9, // only for home territory 1
    DLG_OPT_GENERAL_LAST_SWITCH = 25,
    DLG_OPT_GENERAL_LABEL_FLOATER = 26,
    DLG_OPT_GENERAL_LABEL_FOV = 27,
    DLG_OPT_GENERAL_LABEL_ROTATE = 28,
    DLG_OPT_GENERAL_HEADER = 29,
    DLG_OPT_GENERAL_LANGUAGE = 30,
    DLG_OPT_GENERAL_VOICE = 31,
    DLG_OPT_GENERAL_FILTER = 32,
    DLG_OPT_GENERAL_FLOATER = 33,
    DLG_OPT_GENERAL_FOV = 34,
    DLG_OPT_GENERAL_ROTATE = 35,
};

// Item data of the voice choice that follows the text language.
constexpr uint32_t DLG_OPT_GENERAL_VOICE_FOLLOWS_TEXT = 0xFFFF;
// Broadcast after the chat filter changes; param1 points at a UiMsgChatFilterChanged.
constexpr uint32_t UI_MSG_CHAT_FILTER_CHANGED = 0x1000013D;
// The words of UI_MSG_CHAT_FILTER_CHANGED, as the page posts them and every window reads them.
struct UiMsgChatFilterChanged {
    uintptr_t level; // the new chat filter level
};
// Child code of the refusal box under the top frame.
constexpr uint32_t DLG_OPT_GENERAL_REFUSAL_BOX = 0x6F70;

// What the page asks beside the UI. The defaults call the real operations.
// Only tests install their own. The default, `s_procsDefault` in `dlgoptgeneral.cpp`, calls the
// real services.
struct DlgOptGeneralProcs {
    uint32_t (*GcGetHomeTerritory)();
};
// Null puts the real operations back.
void DlgOptGeneralInstall(const DlgOptGeneralProcs* procs);

// The page; a create parameter other than null keeps the chat filter list disabled.
int DlgOptGeneralProc(const FrameMsgHdr* hdr, void* param1, void* param2);
