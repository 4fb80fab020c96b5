/*
 * Turns game messages into changes to the floating windows of the game screen: a message id and
 * its payload come in, and the matching dialog is opened, closed, refilled or queried.
 * ReactWindows is the dispatcher, and its result tells the caller whether the message was one of
 * its own. Helpers take over where a message needs more than a plain open, as for trades, vendors,
 * commanders and templates. No state is kept here: whether a window is open is read from the
 * frame's children, and a vendor window's size mode lives in that frame's user data.
 */
#include "ui/game/screen/gmreactwin.h"

#include "base/rtl/log.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/friend/friend.h"
#include "game/mission/mscliapi.h"
#include "game/trade/trdcliapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/agents/gmpetcommander.h"
#include "ui/game/screen/gmanim.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/party/ptteamagent.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/screen/gmview.h"

#include <cstring>

namespace gmreactwin {

// One enum mixes several number spaces: message ids, window indices, vendor kinds, preference
// slots and limits. The message ids share one switch in ReactWindows, so a duplicate value there
// would not compile.
enum : uint32_t {
    MSG_ANNOUNCEMENT = 0x10000028,
    MSG_INV_ACCOUNT = 0x10000040,
    MSG_AUTO_TOURN = 0x10000041,
    MSG_FEAT_BOARD = 0x10000042,
    MSG_SKILL_CAPTURE = 0x10000052,
    MSG_NPC_SKILLS = 0x100000a3,
    MSG_NPC_DIALOG = 0x100000a4,
    MSG_SELECT_AGENT = 0x100000b1,
    MSG_SELECT_PLAYER = 0x100000b2,
    MSG_VENDOR = 0x100000b3,
    MSG_TRADE_STATUS = 0x10000160,
    MSG_TOURN_RECORD = 0x10000187,
    MSG_DYE = 0x10000190,
    MSG_HERO_CLOSE = 0x10000197,
    MSG_HERO_OPEN = 0x10000198,
    MSG_HERO_TOGGLE = 0x10000199,
    MSG_PET_CLOSE = 0x100001aa,
    MSG_PET_QUERY = UI_MSG_PET_COMMANDER_QUERY,
    MSG_PET_OPEN = 0x100001ad,
    MSG_PET_TOGGLE = 0x100001af,
    MSG_TEMPLATE_CLOSE = UI_MSG_TEMPLATES_CLOSED,
    MSG_TEMPLATE_QUERY = UI_MSG_TEMPLATES_QUERY,
    MSG_TEMPLATE_LOAD = UI_MSG_TEMPLATES_LOAD,
    MSG_TEMPLATE_MANAGE = UI_MSG_TEMPLATES_MANAGE,
    MSG_TEMPLATE_SAVE = UI_MSG_TEMPLATES_SAVE,
    MSG_TEMPLATE_CODE = UI_MSG_TEMPLATES_CODE,
    // Sent to windows rather than handled here. Its parameter depends on the receiver: an agent
    // number for a hero commander, a tournament number for the tournament window, a record pointer
    // for a vendor.
    MSG_SET = 70,
    // The WIN_ values are indices counted from GMVIEW_CHILD_FLOATING_FIRST, not child codes;
    // Window() adds the base.
    WIN_AUTO_TOURN = 9,
    WIN_DYE = 11,
    WIN_FEAT_BOARD = 12,
    WIN_INV_ACCOUNT = 18,
    WIN_SKILL_CAPTURE = 43,
    // An upper bound, not a window: hero slots 0 to 6 double as the window indices of their
    // commanders.
    WIN_HERO_COMMANDERS = 7,
    VENDOR_KIND_NPC = 6,
    VENDOR_KIND_BIG_A = 8,
    VENDOR_KIND_BIG_B = 9,
    VENDOR_DLG_BIG = 0x4,
    PREF_WINDOW_VENDOR = 92,
    PREF_WINDOW_PARTY = 72,
    FRIEND_CATEGORY_TRADE = 4,
    TEMPLATE_KIND_MANAGE = 4,
    TEMPLATE_TYPE_EQUIPMENT = 1,
    NAME_CHARS = 64,
};

// The result is always true, so a handler can log and return in one step: a known message with bad
// content still counts as handled.
bool Bad(uint32_t msg, const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "Game screen: message 0x%x with %s %u ignored", msg, what, value);
    return true;
}

// Gives the child frame at a dialog index, with 0 read throughout as "not open". SavePlacementOf
// does the reverse sum, from child code to index.
uint32_t Window(uint32_t frame, uint32_t index) {
    return FrameGetChild(frame, GMVIEW_CHILD_FLOATING_FIRST + index);
}

// The close goes first so that the open starts from a closed dialog and hands over the new record,
// instead of depending on how an open call treats a dialog that is already up.
void CloseAndOpen(uint32_t frame, uint32_t index, void* record) {
    GmViewShowDialog(frame, index, false, nullptr);
    GmViewShowDialog(frame, index, true, record);
}

// A skill offered by an agent opens the skill place dialog.
void NpcSkill(uint32_t frame, UiMsgCharAgentBit* offer) {
    if (!offer) {
        Bad(MSG_NPC_SKILLS, "payload", 0);
        return;
    }
    GmViewCloseNpcDialogs(frame);
    GmViewShowDialog(frame, DLG_SKILL_PLACE, true, offer);
    GmViewSetNpcDialogAgent(uint32_t(offer->agent));
}

// What an agent says opens the NPC window; a dialog without text closes it.
void NpcDialog(uint32_t frame, UiMsgCharAgentDialog* dialog) {
    if (!dialog) {
        Bad(MSG_NPC_DIALOG, "payload", 0);
        return;
    }
    // The pointer is tested before its first character, so null and empty text both mean close.
    // This path leaves the other NPC dialogs and the remembered agent as they are.
    if (!dialog->text || !dialog->text[0]) {
        GmViewShowDialog(frame, DLG_NPC_INTERACT, false, nullptr);
        return;
    }
    GmViewCloseNpcDialogs(frame);
    GmViewShowDialog(frame, DLG_NPC_INTERACT, true, dialog);
    GmViewSetNpcDialogAgent(uint32_t(dialog->agent));
}

// Both selection messages share one payload layout, and the message id decides how its id is read:
// as an agent directly, or as a player whose agent has to be looked up first. In the agent case
// the player argument is 0.
void Select(uint32_t msg, const void* payload) {
    if (!payload) {
        Bad(msg, "payload", 0);
        return;
    }
    UiMsgGameSelect select;
    // Copying the bytes into a local avoids any demand on the alignment of the untyped payload.
    memcpy(&select, payload, sizeof(select));
    if (msg == MSG_SELECT_AGENT)
        GmViewSelectAgent(select.id, 0, select.flags);
    else
        GmViewSelectAgent(GmReactSvc().PlayerGetAgent(select.id), select.id, select.flags);
}

// Opens the trade window for a partner, in prompt form when the partner is only asking. The checks
// come before any side effect, so a refused status adds no friend entry and opens nothing.
void TradeStatus(uint32_t frame, UiMsgTradeStatus* status) {
    if (!status) {
        Bad(MSG_TRADE_STATUS, "payload", 0);
        return;
    }
    const uint32_t player = uint32_t(status->player);
    // A second request while a trade is open comes from the peer: it is refused here.
    if (Window(frame, DLG_TRADE)) {
        Bad(MSG_TRADE_STATUS, "player while trading", player);
        return;
    }
    // A player without an agent is dropped silently, unlike the logged cases above.
    if (!GmReactSvc().PlayerGetAgent(player))
        return;
    GmReactSvc().AddFriendOfPlayer(player, FRIEND_CATEGORY_TRADE);
    const char16_t* form = u"GmView-Trade";
    // A request shows the trade window alone; any other kind also brings up the inventory and the
    // trade button's control.
    if (status->kind == TRADE_STATUS_ASKED) {
        form = u"GmView-Trade-Prompt";
    } else {
        GmViewShowDialog(frame, DLG_INVENTORY, true, nullptr);
        GmViewSetControlHidden(frame, GMVIEW_CHILD_TRADE_BUTTON, false, SHOW_TYPE_SINGLE);
    }
    GmViewShowDialog(frame, DLG_TRADE, true, status);
    FrameApplyForm(frame, form);
}

// The commander window of a hero: its slot, or false when it has none.
bool HeroSlot(uint32_t hero, uint32_t* agent, uint32_t* slot) {
    *agent = GmReactSvc().HeroGetAgent(hero);
    // The order matters: without an agent the slot lookup is skipped, and the slot is compared
    // only after the lookup has succeeded. The bound keeps a hero from reaching the windows that
    // start at index 7. Both outputs count only when the result is true.
    return *agent && GmFloatSvc().HeroCommanderSlot(*agent, slot) && *slot < WIN_HERO_COMMANDERS;
}

// Close, open and toggle in one path. A toggle with the window up closes it, and a toggle without
// one falls through to the open. An open request for a window already up still resends the agent.
void HeroCommander(uint32_t frame, uint32_t msg, uint32_t hero) {
    uint32_t agent = 0, slot = 0;
    if (!HeroSlot(hero, &agent, &slot))
        return;
    const uint32_t window = Window(frame, slot);
    // Close returns even when there is no window, so it can never reach the opening code below.
    if (msg == MSG_HERO_CLOSE || (msg == MSG_HERO_TOGGLE && window)) {
        if (window)
            FrameClose(window);
        return;
    }
    // The agent number itself travels in the pointer-sized parameter; the receiver must not treat
    // it as an address.
    if (const uint32_t opened = GmViewShowDialog(frame, slot, true, nullptr))
        FrameSendMsg(opened, MSG_SET, reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
}

void PetToggle(uint32_t frame, uint32_t pet) {
    // {pet, pointer to the open flag}: the pet's window sets the flag.
    uint32_t open = 0;
    GmCommanderQuery query = {pet, &open};
    // The answer is read right after the broadcast, and both the query and the flag live on this
    // stack frame, so a receiver has to write during the call and keep no pointer. With no answer
    // the flag stays 0 and the commander is opened.
    FrameBroadcastMsg(MSG_PET_QUERY, &query, nullptr);
    if (open)
        GmViewClosePetCommander(frame, pet);
    else
        GmViewOpenPetCommander(frame, pet);
}

// Template requests: the dialog's index, or the template kind that chooses it.
void Template(uint32_t frame, uint32_t msg, void* payload) {
    if (!payload) {
        Bad(msg, "payload", 0);
        return;
    }
    uint32_t kind = 0;
    switch (msg) {
    case MSG_TEMPLATE_CLOSE:
        kind = static_cast<const TemplatesClosed*>(payload)->dialog;
        break;
    case MSG_TEMPLATE_QUERY:
        kind = static_cast<const TemplatesQuery*>(payload)->dialog;
        break;
    case MSG_TEMPLATE_LOAD:
        // A nonzero kind in a load request gives 2, zero gives 3; saving below uses 5 and 6 in the
        // same way.
        kind = static_cast<const TemplatesLoadRequest*>(payload)->kind ? 2 : 3;
        break;
    case MSG_TEMPLATE_MANAGE:
        kind = TEMPLATE_KIND_MANAGE;
        break;
    case MSG_TEMPLATE_SAVE:
        kind = static_cast<const TemplatesSaveRequest*>(payload)->kind ? 5 : 6;
        break;
    default:
        // A code: {agent, template type, code text, name}.
        kind =
            static_cast<const UiMsgTemplateLink*>(payload)->templateType == TEMPLATE_TYPE_EQUIPMENT
                ? 0
                : 1;
        break;
    }
    if (kind >= GMFLOAT_TEMPLATE_KINDS) {
        Bad(msg, "template kind", kind);
        return;
    }
    const uint32_t index = GmTemplatesDialogToWindow(kind);
    const uint32_t window = Window(frame, index);
    switch (msg) {
    case MSG_TEMPLATE_CLOSE:
        if (window)
            GmViewShowDialog(frame, index, false, nullptr);
        return;
    case MSG_TEMPLATE_QUERY:
        // The reply goes back through the sender's own payload, so for this message it must be
        // writable.
        static_cast<TemplatesQuery*>(payload)->open = window != 0;
        return;
    case MSG_TEMPLATE_LOAD:
        // Builds are loaded outside a mission only.
        if (!window) {
            // Zeroed first, so the map kind has a defined value even if GetMission leaves the
            // struct untouched.
            GmViewMission m = {};
            GmViewSvc().GetMission(&m);
            if (m.mapKind != MISSION_MAP_GAME)
                GmViewShowDialog(frame, index, true, payload);
        }
        return;
    case MSG_TEMPLATE_MANAGE:
    case MSG_TEMPLATE_SAVE:
        // A window already open stays as it is and the new payload is dropped.
        if (!window)
            GmViewShowDialog(frame, index, true, payload);
        return;
    default:
        // A template code replaces an open dialog, unlike load, manage and save.
        CloseAndOpen(frame, index, payload);
        return;
    }
}

// Shows a vendor's record in one of two windows: VENDOR_KIND_NPC has its own, and the other kinds
// share DLG_VENDOR, which is either small or big. The shared window can grow from small to big but
// does not shrink while it stays open. The record is read at once, so it must not be null.
void OpenVendor(uint32_t frame, const UiMsgCharTransaction* record) {
    const uint32_t kind = uint32_t(record->service);
    const uint32_t agent = uint32_t(record->agent);
    // The window hands the same record to the service's page.
    void* param = const_cast<UiMsgCharTransaction*>(record);
    const uint32_t index = kind == VENDOR_KIND_NPC ? DLG_VENDOR_NPC : DLG_VENDOR;
    uint32_t window = Window(frame, index);
    // A new interaction discards the old window, and the handle is zeroed so that the code below
    // builds a fresh one instead of using a destroyed frame.
    if (record->newInteraction) {
        if (window)
            FrameDestroy(window);
        window = 0;
        GmViewSetNpcDialogAgent(agent);
        GmViewCloseNpcDialogs(frame);
    }
    if (kind == VENDOR_KIND_NPC) {
        window = GmViewShowDialog(frame, index, true, nullptr);
    } else {
        const bool big = kind == VENDOR_KIND_BIG_A || kind == VENDOR_KIND_BIG_B;
        // User data holds the big flag. An open window is reused as it is when it is already big
        // or when big is not needed. With a small window open, kind 8 passes this test and is
        // enlarged below; a later small kind then finds the flag set and only gets the new record.
        if (window && (FrameGetUserData(window) || !big)) {
            FrameSendMsg(window, MSG_SET, param, nullptr);
            return;
        }
        const bool created = !window;
        if (!window)
            window = GmViewShowDialog(frame, index, true, nullptr);
        if (!window)
            return;
        FrameSetUserData(window, big);
        // Only a newly created window gets here with a small kind, since an existing one has
        // returned above. Its stored placement is therefore applied once, not on each refill.
        if (!big) {
            FrameApplyForm(frame, u"GmView-Vendor");
            GmViewPlaceFromPref(window, false, false, PREF_WINDOW_VENDOR);
        } else {
            FrameApplyForm(frame, u"GmView-Vendor-Big");
            FrameSetClassFlags(window, UiCtlDlgProc, VENDOR_DLG_BIG, 0);
        }
        // An enlarged window keeps its title and needs only the record; a new one goes on to be
        // titled.
        if (!created) {
            FrameSendMsg(window, MSG_SET, param, nullptr);
            return;
        }
    }
    if (!window)
        return;
    const GmReactProcs& p = GmReactSvc();
    // The name is asked for only when the agent is valid; otherwise, or when it has no name, text
    // id 3 becomes the title.
    const char16_t* name = p.AgentIsValid(agent) ? p.AgentGetName(agent) : nullptr;
    FrameSetTitle(window, name ? name : TextEncodeId(3));
    FrameSendMsg(window, MSG_SET, param, nullptr);
}

// Stores a window's placement under its preference slot. Only direct children of this frame count;
// the party window is matched by its own code, the rest by their place in the floating range.
void SavePlacementOf(uint32_t frame, uint32_t child) {
    if (!FrameIsValid(child) || FrameGetParent(child) != frame)
        return;
    const uint32_t code = FrameGetCode(child);
    if (code == CONTROL_PARTY_MAIN) {
        GmViewSavePlacement(child, PREF_WINDOW_PARTY);
        return;
    }
    // The lower bound is tested first, so the unsigned subtraction below cannot wrap and the index
    // stays under GMFLOAT_DIALOGS for the table lookup.
    if (code < GMVIEW_CHILD_FLOATING_FIRST ||
        code >= uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + uint32_t(GMFLOAT_DIALOGS))
        return;
    const uint32_t index = code - GMVIEW_CHILD_FLOATING_FIRST;
    // The shared vendor window uses the fixed slot that OpenVendor places it from, so saving and
    // restoring must keep naming the same one.
    const uint32_t pref = index == DLG_VENDOR ? PREF_WINDOW_VENDOR : GmFloatGetDialog(index).pref;
    // Values from GMFLOAT_NO_PREF upward mean the dialog has no slot, and nothing is saved.
    if (pref < GMFLOAT_NO_PREF)
        GmViewSavePlacement(child, pref);
}

// The friend list holds plain names: the player's display name is a coded text, so the raw
// character name is the one stored.
void AddFriendOfPlayer(uint32_t player, uint32_t category) {
    const char16_t* stored = CharCliPlayerGetCharName(player);
    // An unknown or blank name ends here, so no empty entry reaches the friend list.
    if (!stored || !stored[0])
        return;
    char16_t name[NAME_CHARS];
    // The copy is given the buffer's full size in characters, not bytes.
    ChatCopyName(name, stored, NAME_CHARS);
    FriendAdd(name, name, category);
}

// True means the message belongs here, even if its payload was refused or nothing changed; false
// is returned only for ids without a case.
bool ReactWindows(uint32_t frame, uint32_t msg, void* payload) {
    uint32_t id = 0;
    // Hero and pet ids are read ahead of the dispatch, so one null check covers each group and the
    // cases below can rely on id.
    switch (msg) {
    case MSG_HERO_CLOSE:
    case MSG_HERO_OPEN:
    case MSG_HERO_TOGGLE:
        if (!payload)
            return Bad(msg, "payload", 0);
        id = uint32_t(static_cast<const UiMsgHeroCommander*>(payload)->hero);
        break;
    case MSG_PET_CLOSE:
    case MSG_PET_OPEN:
    case MSG_PET_TOGGLE:
        if (!payload)
            return Bad(msg, "payload", 0);
        id = uint32_t(static_cast<const UiMsgPetCommander*>(payload)->pet);
        break;
    default:
        break;
    }
    switch (msg) {
    case MSG_ANNOUNCEMENT:
        // The cast names the payload's type; the pointer is passed on as the dialog's record
        // without being read here.
        CloseAndOpen(frame, DLG_ANNOUNCEMENT, static_cast<UiMsgCharAccountNotice*>(payload));
        return true;
    case MSG_INV_ACCOUNT:
        CloseAndOpen(frame, WIN_INV_ACCOUNT, static_cast<UiMsgCharStorageOpened*>(payload));
        return true;
    case MSG_AUTO_TOURN:
        GmViewShowDialog(frame, WIN_AUTO_TOURN, true,
                         static_cast<UiMsgCharAutoTournOpened*>(payload));
        return true;
    case UI_MSG_ANIM_MONITOR_REPORT:
        GmViewAnimReport(frame, static_cast<const GmAnimReport*>(payload));
        return true;
    case MSG_FEAT_BOARD:
        // The board receives its data as a message after creation, not as the dialog's record. If
        // it is already open, the message is consumed and the board keeps what it shows.
        if (!Window(frame, WIN_FEAT_BOARD))
            if (const uint32_t board = GmViewShowDialog(frame, WIN_FEAT_BOARD, true, nullptr))
                FrameSendMsg(board, MSG_FEAT_BOARD, static_cast<UiMsgCharFeatBoard*>(payload),
                             nullptr);
        return true;
    case MSG_SKILL_CAPTURE:
        CloseAndOpen(frame, WIN_SKILL_CAPTURE, static_cast<UiMsgCharLists*>(payload));
        return true;
    case MSG_TOURN_RECORD: {
        // The window takes the tournament itself, not the record.
        const auto* m = static_cast<const UiMsgTournamentDetails*>(payload);
        if (!m)
            return Bad(msg, "payload", 0);
        // Runs whether or not the window is already open, so a second record moves it to another
        // tournament. The number is sent by value in the pointer parameter.
        if (const uint32_t tourn = GmViewShowDialog(frame, WIN_AUTO_TOURN, true, nullptr))
            FrameSendMsg(tourn, MSG_SET,
                         reinterpret_cast<void*>(uintptr_t(uint32_t(m->tournament))), nullptr);
        return true;
    }
    case MSG_DYE:
        GmViewShowDialog(frame, WIN_DYE, true, static_cast<InvDyeMsg*>(payload));
        return true;
    case MSG_NPC_SKILLS:
        NpcSkill(frame, static_cast<UiMsgCharAgentBit*>(payload));
        return true;
    case MSG_NPC_DIALOG:
        NpcDialog(frame, static_cast<UiMsgCharAgentDialog*>(payload));
        return true;
    case MSG_SELECT_AGENT:
    case MSG_SELECT_PLAYER:
        Select(msg, payload);
        return true;
    case MSG_VENDOR:
        if (payload)
            OpenVendor(frame, static_cast<const UiMsgCharTransaction*>(payload));
        else
            Bad(msg, "payload", 0);
        return true;
    case MSG_TRADE_STATUS:
        TradeStatus(frame, static_cast<UiMsgTradeStatus*>(payload));
        return true;
    case MSG_HERO_CLOSE:
    case MSG_HERO_OPEN:
    case MSG_HERO_TOGGLE:
        HeroCommander(frame, msg, id);
        return true;
    case MSG_PET_CLOSE:
        GmViewClosePetCommander(frame, id);
        return true;
    case MSG_PET_OPEN:
        GmViewOpenPetCommander(frame, id);
        return true;
    case MSG_PET_TOGGLE:
        PetToggle(frame, id);
        return true;
    case MSG_TEMPLATE_CLOSE:
    case MSG_TEMPLATE_QUERY:
    case MSG_TEMPLATE_LOAD:
    case MSG_TEMPLATE_MANAGE:
    case MSG_TEMPLATE_SAVE:
    case MSG_TEMPLATE_CODE:
        Template(frame, msg, payload);
        return true;
    default:
        return false;
    }
}

} // namespace gmreactwin

// Goes straight to OpenVendor without the null check that the message path makes, so the caller
// must supply a record.
void GmViewOpenVendor(uint32_t frame, const UiMsgCharTransaction* record) {
    gmreactwin::OpenVendor(frame, record);
}

void GmViewSavePlacementOf(uint32_t frame, uint32_t child) {
    gmreactwin::SavePlacementOf(frame, child);
}

void GmViewAddFriendOfPlayer(uint32_t player, uint32_t category) {
    gmreactwin::AddFriendOfPlayer(player, category);
}

// Entry point for the message path; a caller can try other handlers when the result is false.
bool GmViewReactWindows(uint32_t frame, uint32_t msg, void* payload) {
    return gmreactwin::ReactWindows(frame, msg, payload);
}
