// The salvage and upgrade confirmation windows. Salvage: the player chooses one of up to three
// upgrade components to extract from an item, or to salvage it for materials; the window can
// only be left by one of those or by the cancel request. Upgrade: shows the item the server
// offers as the result and asks to accept; closing it in any way declines.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the salvage window.
enum : uint32_t {
    INV_SALVAGE_CHILD_BOX = 0, // the yes/no question while it is open
    INV_SALVAGE_CHILD_CANCEL = 1,
    INV_SALVAGE_CHILD_SALVAGE = 2,
    INV_SALVAGE_CHILD_INFO = 3,
    INV_SALVAGE_CHILD_PROMPT = 4,
    INV_SALVAGE_CHILD_LIST = 5,
    INV_SALVAGE_CHILD_WARNING = 6,
};
// Choice entries: 0 to 2 the components, 3 salvage for materials.
constexpr uint32_t INV_SALVAGE_COMPONENTS = 3;
constexpr uint32_t INV_SALVAGE_ENTRY_MATERIALS = 3;
// The salvage window's create parameter.
struct InvSalvageCreate {
    uint32_t item;
    uint32_t component[INV_SALVAGE_COMPONENTS]; // 0: none
    uint32_t target;
    uint32_t kit;
};
// Notifications of the yes/no question.
enum : uint32_t {
    INV_SALVAGE_BOX_NOTIFY_NO = 9,
    INV_SALVAGE_BOX_NOTIFY_YES = 11,
};

// Children of the upgrade window.
enum : uint32_t {
    INV_UPGRADE_CHILD_CANCEL = 0,
    INV_UPGRADE_CHILD_APPLY = 1,
    INV_UPGRADE_CHILD_QUESTION = 2,
    INV_UPGRADE_CHILD_DESCRIPTION = 3,
    INV_UPGRADE_CHILD_IMAGE = 4,
    INV_UPGRADE_CHILD_NAME = 5,
};
// Children of a salvage choice entry.
enum : uint32_t {
    INV_SALVAGE_ENTRY_CHILD_IMAGE = 0, // the item's picture; none for the placeholder
    INV_SALVAGE_ENTRY_CHILD_NAME = 1,
    INV_SALVAGE_ENTRY_CHILD_DESC = 2,
};
// The upgrade window's create parameter.
struct InvUpgradeCreate {
    uint32_t target;
    uint32_t mode;
    uint32_t result;
    uint32_t upgrade;
};

// The extraction chance shown for a component: none for a kit of tool kind 6, else falling by
// three for each tier of the two salvage titles.
uint32_t InvSalvageChance(uint32_t toolKind, uint32_t tier45, uint32_t tier46);

// The player's current tier in a character title (the level of the title its progress reached),
// 0 without progress: the default title tier.
uint32_t InvSalvagePlayerTitleTier(uint32_t title);

// What the windows ask of the services. A null title tier counts none (logged once). The yes/no
// question is the game's message box, none when null.
// Only tests install their own. The default, `s_defaults` in `invsalvage.cpp`, calls the real
// services.
struct InvSalvageProcs {
    uint32_t (*quantity)(uint32_t itemId);
    bool (*flags)(uint32_t itemId, uint32_t* flags);
    uint32_t (*formula)(uint32_t itemId);
    uint32_t (*toolKind)(uint32_t itemId);
    uint32_t (*equipSlot)(uint32_t itemId);
    bool (*heldByHero)(uint32_t itemId);
    const char16_t* (*name)(uint32_t itemId, uint32_t nameFlags); // coded, may be null
    const char16_t* (*description)(uint32_t itemId, uint32_t nameFlags);
    uint32_t (*titleTier)(uint32_t title); // null: 0
    bool (*salvageMaterials)();
    bool (*extract)(uint32_t entry);
    bool (*cancel)();
    bool (*decline)();
    bool (*accept)();
    // The name and description an entry shows (null: the name alone, from `name`).
    bool (*entryTexts)(uint32_t itemId, const char16_t** name, const char16_t** description);
};
void InvSalvageInstall(const InvSalvageProcs* procs); // null puts the defaults back

// Create parameter: a const InvSalvageCreate*.
int InvSalvageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the item id of the entry, 0 for none.
int InvSalvageEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: a const InvUpgradeCreate*.
int InvUpgradeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
