// The template tip: the tooltip of a template entry, a summary of the stored template in its
// tip form, checked against the entry's target agent.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter (the tooltip's copied record).
struct TemplatesTipCreate {
    uint32_t templateId;
    uint32_t targetAgentId;
};
static_assert(sizeof(TemplatesTipCreate) == 8);

constexpr uint32_t TEMPLATES_TIP_CHILD_SUMMARY = 0;

int TemplatesTipProc(const FrameMsgHdr* hdr, void* param1, void* param2);
