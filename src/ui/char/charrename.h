// The rename dialogs of the character-select screen: the rename a character must take before
// it can play, and the paid rename that spends one of the account's rename credits after the
// player retyped the old name and confirmed. Each sends its own request, waits under the
// network overlay and tells the select screen the old and new names on success (notification
// 6) or that the player cancelled (7). Create parameter as the delete dialog's.
#pragma once

#include "event/frame/frame.h"
#include "net/cli/gcaccount.h"

#include <cstdint>

// p1 of the success notification; valid during the notification only.
struct UiChRenamed {
    char16_t oldName[GC_CHAR_NAME_CHARS];
    char16_t newName[GC_CHAR_NAME_CHARS];
};

// Child codes of both dialogs.
enum : uint32_t {
    UICH_RENAME_CHILD_CANCEL = 0,
    UICH_RENAME_CHILD_RENAME = 1,
    UICH_RENAME_CHILD_WAIT = 2,
    UICH_RENAME_CHILD_ERROR = 3,
};
// The rename dialog's own.
enum : uint32_t {
    UICH_RENAME_CHILD_NAME = 4,
    UICH_RENAME_CHILD_MESSAGE = 5,
};
// The paid-rename dialog's own.
enum : uint32_t {
    UICH_PAID_CHILD_CONFIRM_EDIT = 4,
    UICH_PAID_CHILD_NAME = 5,
    UICH_PAID_CHILD_MESSAGE = 6,
    UICH_PAID_CHILD_CONFIRM_LABEL = 7,
    UICH_PAID_CHILD_NAME_LABEL = 8,
    UICH_PAID_CHILD_CREDITS_MARK = 9,
    UICH_PAID_CHILD_CREDITS_TEXT = 10,
    UICH_PAID_CHILD_MATCH_MARK = 11,
    UICH_PAID_CHILD_MATCH_TEXT = 12,
    UICH_PAID_CHILD_CONFIRM_BOX = 13,
};
// The account value that counts the paid renames bought.
constexpr uint16_t UICH_ACCOUNT_VALUE_RENAMES = 89;
// Marks of the paid-rename dialog.
enum : uint32_t {
    UICH_MARK_GOOD = 1,
    UICH_MARK_BAD = 3,
};

int UiChRenameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiChPaidRenameProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The paid renames left: the bought ones less the used ones, never below 0.
uint32_t UiChPaidRenamesLeft(uint32_t bought, uint32_t used);

// What the rename dialogs call; the defaults call the account service and the UI's error box.
// Tests install recording records; null puts the defaults back.
// Only tests install their own. The default, `DEFAULT_PROCS` in `charrename.cpp`, calls the real
// services.
struct UiChRenameProcs {
    void (*GcRenameCharacter)(const char16_t* oldName, const char16_t* newName);
    void (*GcPaidRenameCharacter)(const char16_t* oldName, const char16_t* newName);
    uint16_t (*GcGetAccountValue)(uint16_t id);
    uint32_t (*GcGetAccountCount)();
    void (*GcIncAccountCount)();
    uint32_t (*ErrorShow)(uint32_t frame, uint32_t code, uint32_t kind, const void* record);
};
void UiChRenameInstall(const UiChRenameProcs* procs);
