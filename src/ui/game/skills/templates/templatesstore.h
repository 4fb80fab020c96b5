// What the template windows ask of the local template store, the chat, the party and the item
// client, in one record so that their tests can stand in a small world of their own.
#pragma once

#include "game/account/accttemplate.h"

#include <cstdint>

// Only tests install their own. The default, `s_storeDefaults` in `templatesstore.cpp`, calls the
// real services.
struct TemplatesStoreProcs {
    bool (*isReady)(uint32_t kind);
    void (*load)(uint32_t kind);
    void (*unload)(uint32_t kind);
    // The next folder or template of the kind directly inside a folder (its path relative to
    // the store folder, without the leading backslash); false at the end.
    bool (*nextDir)(uint32_t kind, const char16_t* folder, uint32_t* dirId);
    bool (*nextTemplate)(uint32_t kind, const char16_t* folder, uint32_t* templateId);
    const char16_t* (*dirName)(uint32_t dirId);           // full relative name
    const char16_t* (*templateName)(uint32_t templateId); // after the last backslash
    uint32_t (*templateStore)(uint32_t templateId);
    uint32_t (*templateType)(uint32_t templateId);
    void (*storePath)(uint32_t kind, char16_t* path, unsigned chars);
    bool (*saveSkill)(uint32_t store, const char16_t* name, const AccountTemplateDataSkill& data,
                      uint32_t* error);
    bool (*saveEquip)(uint32_t store, const char16_t* name, const AccountTemplateDataEquip& data,
                      uint32_t* error);
    bool (*remove)(uint32_t templateId, uint32_t* error);
    void (*rename)(uint32_t templateId, const char16_t* newName, uint32_t* error);
    void (*chat)(uint32_t channel, const char16_t* coded);
    bool (*partyLocked)();
    // An inventory's equipment as the server lists it: asked for, then read once it came.
    void (*requestEquipList)(uint32_t inventory);
    bool (*equipList)(uint32_t inventory, AccountTemplateDataEquip* data);
};
void TemplatesStoreInstall(const TemplatesStoreProcs* procs); // null puts the defaults back
const TemplatesStoreProcs& TemplatesStore();

// The chat channel template results are shown on.
constexpr uint32_t TEMPLATES_CHAT_CHANNEL = 10;
