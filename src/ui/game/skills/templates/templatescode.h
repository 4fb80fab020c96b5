// The code dialog: a template as its code. It shows an agent's current build, or a code pasted
// or handed over with a name, and can apply it to the player's character, save it into the
// local store or post it into the chat input as a link.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The create parameter is a UiMsgTemplateLink (gmchatlog.h).
enum : uint32_t {
    TEMPLATES_CODE_CHILD_CLOSE = 0,
    TEMPLATES_CODE_CHILD_LOAD = 1,
    TEMPLATES_CODE_CHILD_SAVE = 2,
    TEMPLATES_CODE_CHILD_LINK = 3,
    TEMPLATES_CODE_CHILD_CODE = 4,
    TEMPLATES_CODE_CHILD_NAME = 5,
    TEMPLATES_CODE_CHILD_SUMMARY = 6,
    TEMPLATES_CODE_CHILD_CODE_LABEL = 8,
    TEMPLATES_CODE_CHILD_NAME_LABEL = 9,
};
// Most characters the code box is read to.
constexpr uint32_t TEMPLATES_CODE_CHARS = 1024;

int TemplatesCodeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
