// The template storage menu: a picture button beside a build that drops down the template
// dialogs of one kind for one agent (load, save, manage, code). Choosing an entry asks the game
// screen to open its dialog; the entries are rebuilt each time the menu opens, so an entry
// whose dialog is open shows disabled.
#pragma once

#include "event/frame/frame.h"
#include "game/account/accttemplate.h"

#include <cstdint>

// Messages of the menu.
enum : uint32_t {
    TEMPLATES_STORAGE_MSG_SET_AGENT = 70, // p1: agent id, 0 for none
    TEMPLATES_STORAGE_MSG_SET_KIND = 71,  // p1: ACCOUNT_TEMPLATE_TYPE_*, or TEMPLATES_KIND_NONE
};
constexpr uint32_t TEMPLATES_KIND_NONE = 2; // only the manager is offered
constexpr uint32_t TEMPLATES_STORAGE_CHILD_DROP = 0;

// The template dialogs the game screen opens, by index.
enum : uint32_t {
    GM_INT_TEMPLATES_CODE_EQUIP = 0,
    GM_INT_TEMPLATES_CODE_SKILL = 1,
    GM_INT_TEMPLATES_LOAD_EQUIP = 2,
    GM_INT_TEMPLATES_LOAD_SKILL = 3,
    GM_INT_TEMPLATES_MANAGER = 4,
    GM_INT_TEMPLATES_SAVE_EQUIP = 5,
    GM_INT_TEMPLATES_SAVE_SKILL = 6,
    GM_INT_TEMPLATES_DIALOGS = 7,
};

// The menu's actions, the user values of its entries.
enum : uint32_t {
    TEMPLATES_ACTION_CODE = 0,
    TEMPLATES_ACTION_LOAD = 1,
    TEMPLATES_ACTION_MANAGE = 2,
    TEMPLATES_ACTION_SAVE = 3,
};

// Requests to the game screen; their payloads are these records, which every sender (this
// menu, the game screen's keys, the code dialog) fills and every receiver (the game screen,
// this menu, the dialogs they open) reads by member.
enum : uint32_t {
    UI_MSG_TEMPLATES_CLOSED = 0x100001b4, // TemplatesClosed
    UI_MSG_TEMPLATES_QUERY = 0x100001b5,  // TemplatesQuery
    UI_MSG_TEMPLATES_LOAD = 0x100001b6,   // TemplatesLoadRequest
    UI_MSG_TEMPLATES_MANAGE = 0x100001b7, // TemplatesManageRequest
    UI_MSG_TEMPLATES_SAVE = 0x100001b8,   // TemplatesSaveRequest
    UI_MSG_TEMPLATES_CODE = 0x100001b9,   // UiMsgTemplateLink (gmchatlog.h)
};
// Close the dialog of that index (GM_INT_TEMPLATES_*), or it closed.
struct TemplatesClosed {
    uint32_t dialog;
};
struct TemplatesQuery {
    uint32_t dialog;
    uint32_t open; // set by the game screen when the dialog is open
};
// Open the load dialog of the kind for the agent; also the dialog's create parameter.
struct TemplatesLoadRequest {
    uint32_t kind;
    uint32_t agent;
};
// Open the manager on the kind's tab; also its create parameter.
struct TemplatesManageRequest {
    uint32_t kind;
};
struct TemplatesSaveRequest {
    uint32_t kind;
    uint32_t agent;
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data; // with no agent, the build to save; all zero with one (the dialog captures it)
};

// Icons of the storage button's picture list (two images each: on and off).
constexpr uint32_t STORAGE_ICONS = 5;

// The dialog of an action for a kind; GM_INT_TEMPLATES_DIALOGS when the action has none.
uint32_t TemplatesStorageDialog(uint32_t action, uint32_t kind);
// The picture of the button for a part the toggle asks for; false when it draws nothing.
bool TemplatesStorageButtonImage(uint32_t part, uint32_t iconIndex, uint32_t* list,
                                 uint32_t* image);
enum : uint32_t {
    TEMPLATES_IMAGES_BACKGROUND = 0,
    TEMPLATES_IMAGES_ICON = 1,
    TEMPLATES_IMAGES_HIGHLIGHT = 2,
};

// What the menu asks of the services around it. The defaults call them.
// Only tests install their own. The default, `s_defaults` in `templatesstoragemenu.cpp`, calls the
// real services.
struct TemplatesStorageProcs {
    void (*loadStore)(uint32_t kind);
    bool (*inGameMap)();
};
void TemplatesStorageInstall(const TemplatesStorageProcs* procs); // null puts the defaults back

int TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The picture button of the menu and of its entries' icons; create parameter the icon index.
int TemplatesStorageButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
