// Text buttons that open web pages through the UI root, which asks the player first.
#pragma once

#include "engine/frame/frame.h"

#include <cstdint>

// One of the fixed pages; create parameter: the page's index (below UI_URL_PAGES).
constexpr uint32_t UI_URL_PAGES = 26;
enum : uint32_t {
    UI_URL_MSG_SET_PAGE = 81, // p1: the page's index
};
int UiCtlUrlProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The url id and caption text id of a fixed page; false for an index out of range.
bool UiCtlUrlGetPage(uint32_t index, uint32_t* urlId, uint32_t* textId);
