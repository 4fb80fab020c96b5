// The panel that covers the template list while the store of its kind is being read.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t TEMPLATES_WAIT_TYPES = 1;

// Create parameter of the panel.
struct TemplatesWaitCreate {
    uint32_t templateType; // below ACCOUNT_TEMPLATE_TYPES
    uint32_t waitType;     // below TEMPLATES_WAIT_TYPES
};

int TemplatesWaitProc(const FrameMsgHdr* hdr, void* param1, void* param2);
