/*
 * Runs a picture button with a drop-down list of template actions: load, save, manage and code.
 * The owner sets the agent and the kind by message, and the list is filled from them each time the
 * drop control asks. A chosen entry is not carried out here but broadcast as a request. The menu
 * also listens to those requests and to the closing of dialogs, so that an open list is refilled
 * when one of its entries may change state. Access to the store and the map goes through a
 * replaceable set of functions.
 */
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/controls/gmctlpicturetoggle.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/chat/gmchatlog.h"

#include <cstring>

namespace templatesstoragemenu {

constexpr uint32_t DROP_STYLES = 0x280;
constexpr uint32_t ART_BACKGROUND = 265577;
constexpr uint32_t ART_ICONS = 265579;
constexpr uint32_t ART_HIGHLIGHT = 152636;
constexpr float BUTTON_SIDE = 23;

// One line of the list: the action handed back when it is chosen, the index of its icon and the id
// of its text.
struct Entry {
    uint32_t action;
    uint32_t icon;
    uint32_t text;
};
constexpr Entry ENTRY_LOAD = {TEMPLATES_ACTION_LOAD, 1, 54455};
constexpr Entry ENTRY_SAVE = {TEMPLATES_ACTION_SAVE, 2, 54457};
constexpr Entry ENTRY_MANAGE = {TEMPLATES_ACTION_MANAGE, 3, 54456};
constexpr Entry ENTRY_CODE = {TEMPLATES_ACTION_CODE, 4, 59953};

struct Menu : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frame = 0;
    uint32_t agent = 0;
    // Without a kind the list offers only the manager. This is also the highest value that
    // TEMPLATES_STORAGE_MSG_SET_KIND accepts.
    uint32_t kind = TEMPLATES_KIND_NONE;
};

// Each icon has two neighbouring images, off and then on: icon 2 uses image 4 when off and 5 when
// on. The icon list in s_button is therefore STORAGE_ICONS * 2 long.
uint32_t StorageIcon(uint32_t icon, bool on) {
    return icon < STORAGE_ICONS ? icon * 2 + (on ? 1 : 0) : GM_PICTURE_NONE;
}
uint32_t StorageArt(uint32_t list) {
    // Indexed by list number, so the order must follow the GM_PICTURE_LIST values.
    constexpr uint32_t FILES[GM_PICTURE_LISTS] = {ART_BACKGROUND, ART_ICONS, ART_HIGHLIGHT};
    return list < GM_PICTURE_LISTS ? FILES[list] : 0;
}
GmPictureToggle s_button = {
    .lists = {},
    .descs = {{0, 7, 18, {24, 24}, {64, 32}, 2},
              {0, 7, 18, {24, 24}, {128, 64}, STORAGE_ICONS * 2},
              {0, 7, 18, {32, 32}, {32, 32}, 1}},
    .artFile = StorageArt,
    .iconImage = StorageIcon,
    .side = BUTTON_SIDE,
};
// The menu's own list numbers are handed out where the picture control's numbers are used, so the
// build stops if the two sets drift apart. The casts are there because they are different enum
// types.
static_assert(uint32_t(TEMPLATES_IMAGES_BACKGROUND) == uint32_t(GM_PICTURE_LIST_BACKGROUND) &&
              uint32_t(TEMPLATES_IMAGES_ICON) == uint32_t(GM_PICTURE_LIST_ICON) &&
              uint32_t(TEMPLATES_IMAGES_HIGHLIGHT) == uint32_t(GM_PICTURE_LIST_HIGHLIGHT));

bool DefInGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
constexpr TemplatesStorageProcs s_defaults = {
    .loadStore = AccountCliTemplateLoadStore,
    .inGameMap = DefInGameMap,
};
// constinit makes the compiler refuse any run-time initialisation, so the defaults are in place
// before other static objects are constructed.
constinit CUpcall<TemplatesStorageProcs> s_procs(&s_defaults);

// Code here fetches the functions through this on each use and does not keep them, so a newly
// installed set applies from the next call.
const TemplatesStorageProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t Drop(const Menu* m) {
    return FrameGetChild(m->frame, TEMPLATES_STORAGE_CHILD_DROP);
}

// An open list is asked for again, so that its entries show the new state.
void Refill(const Menu* m) {
    if (const uint32_t drop = Drop(m))
        FrameSendMsg(drop, UI_DROPMENU_MSG_REFILL, nullptr, nullptr);
}

// Asks by broadcast whether a dialog is open. The answer is written into the local query while the
// broadcast runs, and if nobody answers, the initial 0 counts as closed.
bool DialogOpen(uint32_t dialog) {
    TemplatesQuery query = {dialog, 0};
    FrameBroadcastMsg(UI_MSG_TEMPLATES_QUERY, &query, nullptr);
    return query.open != 0;
}

void AddEntry(const Menu* m, const Entry& e) {
    const uint32_t drop = Drop(m);
    if (!drop)
        return;
    const uint32_t dialog = TemplatesStorageDialog(e.action, m->kind);
    // GM_INT_TEMPLATES_DIALOGS means that there is no such dialog; the entry is then disabled
    // without asking. An entry is also disabled while its dialog is open.
    bool enabled = dialog < GM_INT_TEMPLATES_DIALOGS && !DialogOpen(dialog);
    if (e.action == TEMPLATES_ACTION_LOAD && P().inGameMap())
        enabled = false;
    // The action travels as userData and comes back through UiDropMenuChosenData, which is how
    // Choose knows the entry.
    UiDropMenuEntryRecord record = {.userData = e.action,
                                    .create = {.entryProc = nullptr,
                                               .iconProc = TemplatesStorageButtonProc,
                                               .iconParam = W(e.icon),
                                               .text = TextEncodeId(e.text)}};
    // A disabled entry is still added, so the list keeps its length and order whatever is open.
    FrameSendMsg(drop, enabled ? UI_DROPMENU_MSG_ADD_ENTRY : UI_DROPMENU_MSG_ADD_ENTRY_DISABLED,
                 &record, nullptr);
}

// Builds the list for the current kind and agent. With a kind but agent 0 it holds Manage and
// Code; with an agent, Load and Save come before them.
void Fill(const Menu* m) {
    if (m->kind < ACCOUNT_TEMPLATE_TYPES) {
        // Asks for the kind's store as soon as the list is filled, before an entry can lead to a
        // dialog that works with it.
        P().loadStore(m->kind);
        if (m->agent) {
            AddEntry(m, ENTRY_LOAD);
            AddEntry(m, ENTRY_SAVE);
        }
        AddEntry(m, ENTRY_MANAGE);
        AddEntry(m, ENTRY_CODE);
        return;
    }
    AddEntry(m, ENTRY_MANAGE);
}

// Turns the chosen action into a broadcast. Each request is a local variable, so a receiver that
// needs it after the broadcast must copy it.
void Choose(const Menu* m, uint32_t action) {
    switch (action) {
    case TEMPLATES_ACTION_CODE: {
        UiMsgTemplateLink code = {m->agent, m->kind, u"", nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATES_CODE, &code, nullptr);
        break;
    }
    case TEMPLATES_ACTION_LOAD: {
        TemplatesLoadRequest load = {.kind = m->kind, .agent = m->agent};
        FrameBroadcastMsg(UI_MSG_TEMPLATES_LOAD, &load, nullptr);
        break;
    }
    case TEMPLATES_ACTION_MANAGE: {
        TemplatesManageRequest manage = {.kind = m->kind};
        FrameBroadcastMsg(UI_MSG_TEMPLATES_MANAGE, &manage, nullptr);
        break;
    }
    case TEMPLATES_ACTION_SAVE: {
        TemplatesSaveRequest save;
        // Clears the whole request including its build data. Save is offered only with an agent,
        // and the save dialog reads that data only when the agent is 0.
        std::memset(&save, 0, sizeof(save));
        save.kind = m->kind;
        save.agent = m->agent;
        FrameBroadcastMsg(UI_MSG_TEMPLATES_SAVE, &save, nullptr);
        break;
    }
    default:
        LogMsg(LOG_ERROR, "Template menu: no action %u", action);
        break;
    }
}

// Whether a notice about the template dialogs concerns this menu's entries.
bool Concerns(const Menu* m, uint32_t msg, const void* p1) {
    // The manager's entry is in the list for every kind, so this concerns each menu, and it is
    // answered before the parameter is looked at.
    if (msg == UI_MSG_TEMPLATES_MANAGE)
        return true;
    if (!p1)
        return false;
    if (msg == UI_MSG_TEMPLATES_CLOSED) {
        const uint32_t dialog = static_cast<const TemplatesClosed*>(p1)->dialog;
        if (dialog == GM_INT_TEMPLATES_MANAGER)
            return true;
        // Compares the closed dialog with those this menu's kind can open: a skill menu ignores
        // the closing of an equipment dialog. Without a kind, the three lookups give
        // GM_INT_TEMPLATES_DIALOGS, which stands for no dialog.
        for (uint32_t action :
             {TEMPLATES_ACTION_CODE, TEMPLATES_ACTION_LOAD, TEMPLATES_ACTION_SAVE})
            if (TemplatesStorageDialog(action, m->kind) == dialog)
                return true;
        return false;
    }
    if (msg == UI_MSG_TEMPLATES_CODE)
        return static_cast<const UiMsgTemplateLink*>(p1)->templateType == m->kind;
    if (msg == UI_MSG_TEMPLATES_LOAD)
        return static_cast<const TemplatesLoadRequest*>(p1)->kind == m->kind;
    // Only UI_MSG_TEMPLATES_SAVE is left at this point. A new message routed here needs its own
    // branch above, or its parameter would be read as the wrong type.
    return static_cast<const TemplatesSaveRequest*>(p1)->kind == m->kind;
}

void Menu::OnCreate(void* const*) {
    // Set before anything else, since Drop finds the list control through it.
    frame = FrameId();
    UiDropMenuCreate create = {TemplatesStorageButtonProc, nullptr};
    FrameCreate(frame, DROP_STYLES, TEMPLATES_STORAGE_CHILD_DROP, UiCtlDropMenuProc, &create,
                nullptr);
    // These are the messages that TemplatesStorageMenuProcImpl passes to Concerns; the two lists
    // have to be kept the same.
    for (uint32_t msg : {UI_MSG_TEMPLATES_CLOSED, UI_MSG_TEMPLATES_LOAD, UI_MSG_TEMPLATES_MANAGE,
                         UI_MSG_TEMPLATES_SAVE, UI_MSG_TEMPLATES_CODE})
        FrameRegisterMsg(frame, msg);
}

void TemplatesStorageInstallImpl(const TemplatesStorageProcs* procs) {
    s_procs.Install(procs);
}

// Maps an action and a kind to a dialog number. Callers treat GM_INT_TEMPLATES_DIALOGS as none; it
// comes back for an unknown action, and for an unknown kind except with Manage, whose dialog does
// not depend on the kind.
uint32_t TemplatesStorageDialogImpl(uint32_t action, uint32_t kind) {
    const bool equip = kind == ACCOUNT_TEMPLATE_TYPE_EQUIP;
    const bool known = kind < ACCOUNT_TEMPLATE_TYPES;
    switch (action) {
    case TEMPLATES_ACTION_CODE:
        return !known  ? GM_INT_TEMPLATES_DIALOGS
               : equip ? GM_INT_TEMPLATES_CODE_EQUIP
                       : GM_INT_TEMPLATES_CODE_SKILL;
    case TEMPLATES_ACTION_LOAD:
        return !known  ? GM_INT_TEMPLATES_DIALOGS
               : equip ? GM_INT_TEMPLATES_LOAD_EQUIP
                       : GM_INT_TEMPLATES_LOAD_SKILL;
    case TEMPLATES_ACTION_SAVE:
        return !known  ? GM_INT_TEMPLATES_DIALOGS
               : equip ? GM_INT_TEMPLATES_SAVE_EQUIP
                       : GM_INT_TEMPLATES_SAVE_SKILL;
    case TEMPLATES_ACTION_MANAGE:
        return GM_INT_TEMPLATES_MANAGER;
    default:
        return GM_INT_TEMPLATES_DIALOGS;
    }
}

bool TemplatesStorageButtonImageImpl(uint32_t part, uint32_t iconIndex, uint32_t* list,
                                     uint32_t* image) {
    // Uses the same s_button as the button procedure below, so the images reported here are the
    // ones that control works with.
    return GmPictureTogglePart(s_button, part, iconIndex, list, image);
}

int TemplatesStorageButtonProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return GmPictureToggleProc(s_button, hdr, p1, p2);
}

int TemplatesStorageMenuProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Menu* m = GmCtlFind<Menu>(hdr);
    if (!m)
        return UiCtlProc<Menu>(hdr, p1, p2);
    switch (hdr->msgId) {
    case TEMPLATES_STORAGE_MSG_SET_AGENT: {
        const uint32_t agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Setting the same agent again does nothing, which spares an open list a needless refill.
        if (agent != m->agent) {
            m->agent = agent;
            Refill(m);
        }
        return 0;
    }
    case TEMPLATES_STORAGE_MSG_SET_KIND: {
        const uint32_t kind = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // A kind that is too high is logged and dropped, and the menu keeps the one it had.
        // TEMPLATES_KIND_NONE itself is valid and reduces the list to the manager.
        if (kind > TEMPLATES_KIND_NONE) {
            LogMsg(LOG_ERROR, "Template menu: no template kind %u", kind);
            return 0;
        }
        if (kind != m->kind) {
            m->kind = kind;
            Refill(m);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE:
        if (const auto* measure = static_cast<const FrameMsgMeasure*>(p1);
            measure && measure->result) {
            // The menu has no size of its own: it reports that of the drop control, or zero if
            // there is none.
            const uint32_t drop = Drop(m);
            *measure->result =
                drop ? FrameMeasure(drop, Coord2f{measure->w, measure->h}) : Coord2f{0, 0};
        }
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (!n || n->code != TEMPLATES_STORAGE_CHILD_DROP)
            return 0;
        // The list is built only when the drop control asks for it, so its entries reflect the
        // dialogs that are open at that moment.
        if (n->notifyId == UI_DROPMENU_NOTIFY_FILL)
            Fill(m);
        else if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN)
            Choose(m, UiDropMenuChosenData(n->param1));
        return 0;
    }
    case UI_MSG_TEMPLATES_CLOSED:
    case UI_MSG_TEMPLATES_LOAD:
    case UI_MSG_TEMPLATES_MANAGE:
    case UI_MSG_TEMPLATES_SAVE:
    case UI_MSG_TEMPLATES_CODE:
        if (Concerns(m, hdr->msgId, p1))
            Refill(m);
        return 0;
    default:
        break;
    }
    return UiCtlProc<Menu>(hdr, p1, p2);
}

} // namespace templatesstoragemenu

void TemplatesStorageInstall(const TemplatesStorageProcs* procs) {
    templatesstoragemenu::TemplatesStorageInstallImpl(procs);
}

// AddEntry and Concerns also come through this global name; the mapping itself is changed in the
// function it calls.
uint32_t TemplatesStorageDialog(uint32_t action, uint32_t kind) {
    return templatesstoragemenu::TemplatesStorageDialogImpl(action, kind);
}

bool TemplatesStorageButtonImage(uint32_t part, uint32_t iconIndex, uint32_t* list,
                                 uint32_t* image) {
    return templatesstoragemenu::TemplatesStorageButtonImageImpl(part, iconIndex, list, image);
}

int TemplatesStorageButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesstoragemenu::TemplatesStorageButtonProcImpl(hdr, p1, p2);
}

int TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesstoragemenu::TemplatesStorageMenuProcImpl(hdr, p1, p2);
}
