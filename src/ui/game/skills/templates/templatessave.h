// The save dialog: stores a build, captured from an agent or handed over as data, under a name
// in a folder of the local store. The result is told on the chat.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The create parameter is a TemplatesSaveRequest (templatesstoragemenu.h).
enum : uint32_t {
    TEMPLATES_SAVE_CHILD_CLOSE = 0,
    TEMPLATES_SAVE_CHILD_OPEN = 1,
    TEMPLATES_SAVE_CHILD_SAVE = 2,
    TEMPLATES_SAVE_CHILD_REFRESH = 3,
    TEMPLATES_SAVE_CHILD_NAME = 4,
    TEMPLATES_SAVE_CHILD_LIST = 5,
    TEMPLATES_SAVE_CHILD_SUMMARY = 6,
    TEMPLATES_SAVE_CHILD_NOTICE = 7,
    TEMPLATES_SAVE_CHILD_LABEL = 8,
};

int TemplatesSaveProc(const FrameMsgHdr* hdr, void* param1, void* param2);
