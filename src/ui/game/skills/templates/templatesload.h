// The load dialog: pick a template of the local store and apply it to the player's character or
// a hero. The result is told on the chat.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <cstdint>

// Create parameter: the load request's TemplatesLoadRequest (templatesstoragemenu.h).

enum : uint32_t {
    TEMPLATES_LOAD_CHILD_CLOSE = 0,
    TEMPLATES_LOAD_CHILD_LOAD = 1,
    TEMPLATES_LOAD_CHILD_OPEN = 2,
    TEMPLATES_LOAD_CHILD_REFRESH = 3,
    TEMPLATES_LOAD_CHILD_LIST = 4,
    TEMPLATES_LOAD_CHILD_SUMMARY = 5,
    TEMPLATES_LOAD_CHILD_NOTICE = 6,
};

int TemplatesLoadProc(const FrameMsgHdr* hdr, void* param1, void* param2);
