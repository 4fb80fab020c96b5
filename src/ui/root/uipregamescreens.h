// The screens of the pre-game scene: what they tell the scene and what it tells the windows.
#pragma once

#include <cstdint>

// UI messages the scene broadcasts: the character-select screen opened, the log-in screen
// opened again, and the request to return to log-in (payload UiMsgLeaveGame in uiroot.h; a
// zero leaving flag asks nothing of the scene itself).
enum : uint32_t {
    UI_MSG_PREGAME_RETURN = 0x1000009b,
    UI_MSG_PREGAME_CHAR_SELECT_OPENED = 0x10000142,
    UI_MSG_PREGAME_LOGIN_OPENED = 0x10000143,
};

// Character select's notify 13: a character was renamed.
struct PregameCharRename {
    const char16_t* oldName;
    const char16_t* newName;
};
