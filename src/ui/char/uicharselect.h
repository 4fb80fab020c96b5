// The character-select screen of the pre-game scene: the account's characters as a row of
// cards, the selected one's details, and the buttons that play, create, delete and rename a
// character, sort the cards, choose the online status, edit the account or log out. It tells
// the scene what the player chose through notifications.
#pragma once

#include "event/frame/frame.h"
#include "net/cli/gcaccount.h"

#include <cstdint>

struct UiCharModel;

enum : uint32_t {
    UICH_SELECT_CHILD_TITLE = 0,
    UICH_SELECT_CHILD_ACCT_RESTRICT = 1,
    UICH_SELECT_CHILD_CHAR_RESTRICT = 2,
    UICH_SELECT_CHILD_LOGOUT = 6,
    UICH_SELECT_CHILD_PLAY = 7,
    UICH_SELECT_CHILD_PLAY_NO_CHAR = 8,
    UICH_SELECT_CHILD_PURCHASE = 9,
    UICH_SELECT_CHILD_CREATE = 10,
    UICH_SELECT_CHILD_CREATE_NO_CHAR = 11,
    UICH_SELECT_CHILD_DELETE = 12,
    UICH_SELECT_CHILD_EDIT_ACCOUNT = 13,
    UICH_SELECT_CHILD_INFO = 14,
    UICH_SELECT_CHILD_DELETE_DLG = 15,
    UICH_SELECT_CHILD_RENAME = 16,
    UICH_SELECT_CHILD_STATUS = 17,
    UICH_SELECT_CHILD_PAID_RENAME_DLG = 19,
    UICH_SELECT_CHILD_RENAME_DLG = 20,
    UICH_SELECT_CHILD_SELECTOR = 21,
    UICH_SELECT_CHILD_SLOT_COUNT = 22,
    UICH_SELECT_CHILD_SORT = 23,
    UICH_SELECT_CHILD_DELETE_WAIT = 24,
    UICH_SELECT_CHILD_CHOICE_WAIT = 25,
    UICH_SELECT_CHILD_ERROR = 26,
};

// Class messages.
enum : uint32_t {
    UICH_SELECT_MSG_GET_SLOT = 70,        // p2: int32_t*
    UICH_SELECT_MSG_SELECT_AND_PLAY = 71, // p1: name
    UICH_SELECT_MSG_SELECT = 72,          // p1: name
};

// Notifications to the parent.
enum : uint32_t {
    UICH_SELECT_NOTIFY_EDIT_ACCOUNT = 6,
    UICH_SELECT_NOTIFY_CARD_ADDED = 7, // p1: const PregameCharAdded*
    UICH_SELECT_NOTIFY_CREATE = 8,     // p1: slot index
    UICH_SELECT_NOTIFY_REBUILT = 9,
    UICH_SELECT_NOTIFY_DELETED = 10, // p1: name
    UICH_SELECT_NOTIFY_LOGOUT = 11,
    UICH_SELECT_NOTIFY_RENAMED = 13,  // p1: const PregameCharRename*
    UICH_SELECT_NOTIFY_PLAY = 14,     // p1: const UiPlayRequest*
    UICH_SELECT_NOTIFY_SELECTED = 15, // p1: name or null
};

// Online statuses a character may play with.
constexpr uint32_t UICH_FRIEND_STATUSES = 4;

int UiCharSelectProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the screen calls below and beside it. The defaults call the account service, the
// preferences, the mission client's chapter access, the previews, the interface sounds and the
// panels. Tests install recording records; null puts the defaults back.
// Only tests install their own. The default is `DEFAULTS` in `uicharselect.cpp`.
struct UiCharSelectProcs {
    bool (*GcGetCharacter)(uint32_t index, GcCharacter* entry);
    void (*GcFindCharacter)(const char16_t* name, GcCharacter* entry);
    const char16_t* (*GcGetCurrentCharacterName)();
    void (*GcCharacterNameRequest)(const char16_t* name);
    void (*GcDeleteCharacter)(const char16_t* name);
    void (*GcCancelRequests)(uint32_t kind);
    void (*GcStoreRequest25)();
    uint16_t (*GcGetAccountValue)(uint16_t id);
    uint32_t (*GcGetAccountCount)();
    uint32_t (*GcGetAccountInfoWord)();
    uint64_t (*GcGetAccountAccessA)(uint32_t expanded);
    uint32_t (*GcGetHomeTerritory)();
    uint32_t (*MissionCliGetChapterAccess)();
    uint32_t (*MissionCliGetPvpChapterAccess)();
    int32_t (*PrefGetEnum)(uint32_t pref);
    void (*PrefSetEnum)(uint32_t pref, int32_t value);
    const char16_t* (*PrefGetString)(uint32_t pref);
    void (*PrefSetString)(uint32_t pref, const char16_t* text);
    // A new preview with one reference (null when none can be made), and its release.
    UiCharModel* (*CharModelCreate)();
    void (*CharModelRelease)(UiCharModel* preview);
    void (*PlayClick)();
    void (*UiLaunchUrl)(uint32_t urlId);
    // The dialogs and panels of other owners; null makes none.
    FrameProc deleteProc;
    FrameProc renameProc;
    FrameProc paidRenameProc;
    FrameProc purchaseProc;
    FrameProc selectorProc;
    FrameProc infoProc;
};
void UiCharSelectInstall(const UiCharSelectProcs* procs);
const UiCharSelectProcs& UiCharSelectDefaults();
