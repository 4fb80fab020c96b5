// The template manager: one tab per template kind, each a page with a template list of the local
// store and buttons to open folders, refresh, delete and rename; renaming opens a small dialog
// inside the page. Results are told on the chat.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The create parameter points to {initial kind}; 2 (no kind) opens the skill tab.
enum : uint32_t {
    TEMPLATES_MANAGE_CHILD_TABS = 0,
};
enum : uint32_t {
    TEMPLATES_PAGE_CHILD_CLOSE = 0,
    TEMPLATES_PAGE_CHILD_DELETE = 1,
    TEMPLATES_PAGE_CHILD_OPEN = 2,
    TEMPLATES_PAGE_CHILD_REFRESH = 3,
    TEMPLATES_PAGE_CHILD_RENAME = 4,
    TEMPLATES_PAGE_CHILD_LIST = 5,
    TEMPLATES_PAGE_CHILD_RENAME_DIALOG = 6,
};
enum : uint32_t {
    TEMPLATES_RENAME_CHILD_CANCEL = 0,
    TEMPLATES_RENAME_CHILD_RENAME = 1,
    TEMPLATES_RENAME_CHILD_NAME = 2,
    TEMPLATES_RENAME_CHILD_LABEL = 3,
};
// What the rename dialog asks its page.
enum : uint32_t {
    TEMPLATES_RENAME_NOTIFY_GET_PATH = 6, // p1: char16_t[260] to fill with the list's folder
    TEMPLATES_RENAME_NOTIFY_GET_KIND = 7, // p1: uint32_t* kind
};

int TemplatesManageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TemplatesManagePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TemplatesRenameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
