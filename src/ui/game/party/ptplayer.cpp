/*
 * Implements the roster entry of one party player: a status plate, the player's heroes in slot
 * order below it, and, when they apply, an add-hero list, a flag menu and an assist button for a
 * called target. PlayerEntryProcImpl handles the party messages, selection and measuring itself
 * and leaves the rest to UiCtlProc, which calls the overrides of Player. The packed heroAgent
 * array ties the parts together: adding, removing, enabling, measuring and layout all work from
 * it. Selection goes up to the parent as a notification and comes back down as
 * ROSTER_ENTRY_MSG_SELECT.
 */
#include "ui/game/party/ptplayer.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "game/char/chcliapi.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/ptaddhero.h"
#include "ui/game/party/ptassistbutton.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/pthero.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <utility>

namespace ptplayer {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t ASSIST_STYLES = 0x20;
// The styles a hero entry takes over from this entry; the entry's other style bits are masked off.
constexpr uint32_t ROSTER_STYLE_BITS = ROSTER_STYLE_NO_DOT | ROSTER_STYLE_TEAM_COLOR | ROSTER_STYLE_FLAT;
constexpr uint32_t PLAYER_FLAG_ACTIVE = 0x1;
constexpr uint32_t PLATE_NOTIFY_CLICKED = 6;
constexpr uint32_t ASSIST_NOTIFY_CLICKED = 6;
// Private to this code: PlayerEntryHeroesImpl uses it to reach the Player object behind a frame
// id.
constexpr uint32_t MSG_GET_HEROES = FRAME_MSG_EX + 100;
// These values are stored as userData in the menu entries and come back to FlagChosen when one is
// picked.
constexpr uint32_t FLAG_MENU_SET = 1;
constexpr uint32_t FLAG_MENU_CLEAR = 2;
constexpr uint32_t TEXT_FLAG_SET = 65933;
constexpr uint32_t TEXT_FLAG_CLEAR = 68603;

// Registered at the end of Create and unregistered in OnDestroy. PT_MSG_LOCK_CHANGED is left out
// because its registration lasts only as long as the add-hero list.
constexpr uint32_t UI_MESSAGES[] = {PT_MSG_HERO_ADDED,           PT_MSG_HERO_REMOVED,
                                    UI_MSG_PARTY_CALLED_TARGET,  UI_MSG_PARTY_PLAYER_ACTIVE,
                                    UI_MSG_PARTY_PLAYER_INACTIVE, UI_MSG_CHAR_HERO_DATA_ADD};

struct Player final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool enabled) override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t party = 0;
    // Stays 0 when the entry was created without a record; the handlers test for this so that 0
    // never matches a notice.
    uint32_t player = 0;
    // Agents in slot order, packed to the front: the first 0 ends the list, and an agent's index
    // is the slot its hero entry is told.
    uint32_t heroAgent[PT_PLAYER_HEROES] = {};
    // Agent of the selected hero, or 0. Kept so that RemoveHero can withdraw the selection before
    // the hero disappears.
    uint32_t selectedHero = 0;
    // Agent that the player has called, or 0; a click on the assist button targets it.
    uint32_t calledTarget = 0;
};

void* Flag(bool on) {
    return reinterpret_cast<void*>(uintptr_t(on ? 1 : 0));
}
uint32_t Word(const void* p, uint32_t n) {
    return uint32_t(static_cast<const uintptr_t*>(p)[n]);
}

uint32_t Plate(uint32_t frame) {
    return FrameGetChild(frame, PLAYER_ENTRY_CHILD_PLATE);
}
uint32_t Assist(uint32_t frame) {
    return FrameGetChild(frame, PLAYER_ENTRY_CHILD_ASSIST);
}

// Acts only on a real change, so repeated notices cause no new layout. The button lies beside the
// entry and takes no row, hence no size update here.
void ShowAssist(uint32_t frame, bool shown) {
    const uint32_t assist = Assist(frame);
    if (assist && FrameIsShown(assist) != shown) {
        FrameShow(assist, shown);
        FrameInvalidateLayout(frame);
    }
}
void MarkAssist(uint32_t frame, bool current) {
    if (const uint32_t assist = Assist(frame))
        FrameSendMsg(assist, ASSIST_MSG_SET_CURRENT, Flag(current), nullptr);
}

// For changes to the rows, which alter the measured height as well as the positions; a layout
// request alone would leave the entry at its old size.
void SizeChanged(uint32_t frame) {
    FrameInvalidateLayout(frame);
    FrameUpdateSize(frame);
}

// The hero entry is made with the notice itself.
void AddHero(uint32_t frame, uint32_t styles, Player* p, const UiMsgPartyHenchmanAdded* m) {
    const PartyHenchman* record = m->henchman;
    if (!record || !record->agent) {
        LogMsg(LOG_ERROR, "Player entry: hero record missing or without agent, not added");
        return;
    }
    const uint32_t agent = record->agent;
    // As the array is packed, the first 0 comes right after the last hero, so new heroes join at
    // the end.
    const uint32_t* free = std::find(std::begin(p->heroAgent), std::end(p->heroAgent), 0u);
    if (free == std::end(p->heroAgent)) {
        LogMsg(LOG_ERROR, "Player entry: player %u has %u heroes already, hero %u not added",
               p->player, PT_PLAYER_HEROES, agent);
        return;
    }
    // A hero's child code is its agent id plus PLAYER_ENTRY_CHILD_HERO0. The first test keeps that
    // sum from wrapping round to a low code that another child may use; the second finds a hero
    // that is already listed.
    if (agent > UINT32_MAX - PLAYER_ENTRY_CHILD_HERO0 ||
        FrameGetChild(frame, agent + PLAYER_ENTRY_CHILD_HERO0)) {
        LogMsg(LOG_ERROR, "Player entry: hero %u is listed already, not added again", agent);
        return;
    }
    const uint32_t slot = uint32_t(free - p->heroAgent);
    // The notice is the create value. Create passes a local one that ends with its loop pass, so
    // the hero entry has to take what it needs while it is being created.
    const uint32_t hero = FrameCreate(frame, (styles & ROSTER_STYLE_BITS) | CHILD_STYLES,
                                      agent + PLAYER_ENTRY_CHILD_HERO0, PtHeroEntryProc,
                                      const_cast<UiMsgPartyHenchmanAdded*>(m), nullptr);
    if (!hero)
        return;
    // The slot is filled only once the frame exists, so a failed creation leaves the array as it
    // was.
    p->heroAgent[slot] = agent;
    FrameEnable(hero, FrameIsEnabled(frame));
    FrameSendMsg(hero, HERO_ENTRY_MSG_SET_SLOT, reinterpret_cast<void*>(uintptr_t(slot)), nullptr);
    SizeChanged(frame);
}

void RemoveHero(uint32_t frame, Player* p, uint32_t agent) {
    uint32_t* at = std::find(std::begin(p->heroAgent), std::end(p->heroAgent), agent);
    // Agent 0 has to be refused explicitly, because the search would find it in the first free
    // slot.
    if (!agent || at == std::end(p->heroAgent)) {
        LogMsg(LOG_ERROR, "Player entry: hero %u of player %u is not listed, not removed", agent,
               p->player);
        return;
    }
    // The parent is told with hasSelection 0 while the hero is still listed and its frame still
    // exists, so a selection message sent back in answer still finds its target.
    if (p->selectedHero == agent) {
        PtSelection s = {MEMBER_TYPE_HERO, 0, 0};
        PtHeroKeyPack(p->player, agent, &s.id);
        FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
        p->selectedHero = 0;
    }
    if (const uint32_t hero = FrameGetChild(frame, agent + PLAYER_ENTRY_CHILD_HERO0))
        FrameDestroy(hero);
    // Closes the gap to keep the array packed. With 7, 8, 9 at the front, removing 8 gives 7, 9,
    // 0. The last element needs the explicit 0, since after the move a full array would hold its
    // last agent twice.
    std::move(at + 1, std::end(p->heroAgent), at);
    p->heroAgent[PT_PLAYER_HEROES - 1] = 0;
    // Only heroes from the gap onward have moved; in the example above, 9 is told slot 1 and 7
    // hears nothing.
    for (uint32_t slot = uint32_t(at - p->heroAgent); slot < PT_PLAYER_HEROES; ++slot) {
        if (!p->heroAgent[slot])
            break;
        if (const uint32_t hero = FrameGetChild(frame, p->heroAgent[slot] + PLAYER_ENTRY_CHILD_HERO0))
            FrameSendMsg(hero, HERO_ENTRY_MSG_SET_SLOT, reinterpret_cast<void*>(uintptr_t(slot)),
                         nullptr);
    }
    SizeChanged(frame);
}

// The add-hero list exists only while the own player may add heroes; while it does, the
// entry follows the party's lock.
void UpdateAddHeroList(uint32_t frame, const Player& p) {
    const uint32_t list = FrameGetChild(frame, PLAYER_ENTRY_CHILD_ADD_HERO);
    const bool wanted = PtAddHeroListWanted(p.player);
    // Nothing to do when the list's presence already agrees. This makes repeated calls harmless
    // and keeps each registration below paired with one removal.
    if (wanted == (list != 0))
        return;
    if (wanted) {
        // A failed creation returns before the registration, because OnDestroy takes the list's
        // existence as the sign that the lock message is registered.
        if (!FrameCreate(frame, CHILD_STYLES, PLAYER_ENTRY_CHILD_ADD_HERO, PtAddHeroListProc,
                         nullptr, nullptr))
            return;
        FrameRegisterMsg(frame, PT_MSG_LOCK_CHANGED);
    } else {
        FrameDestroy(list);
        FrameUnregisterMsg(frame, PT_MSG_LOCK_CHANGED);
    }
    SizeChanged(frame);
}

// The lock hides the list instead of destroying it, so the registration stays and an unlock can
// show it again. A hidden list gives up its row, which is why the size is updated.
void OnLock(uint32_t frame, bool locked) {
    const uint32_t list = FrameGetChild(frame, PLAYER_ENTRY_CHILD_ADD_HERO);
    if (!list)
        return;
    FrameShow(list, !locked);
    SizeChanged(frame);
}

// The own player in an outpost sets the own party flag from a menu.
bool HasFlagMenu(const Player& p) {
    const PtSvcProcs& svc = PtSvc();
    const PtEntryProcs& entries = PtEntrySvc();
    // The player is the own one when its agent is the controlled agent. An agent of 0 must fail by
    // itself, or it would match a controlled agent of 0.
    const uint32_t agent = p.player ? entries.playerAgent(p.player) : 0;
    return agent && agent == entries.controlledAgent() && svc.mapKind() == PT_MAP_OUTPOST &&
           !svc.observing();
}

void FillFlagMenu(uint32_t menu) {
    for (const auto& [value, text] : {std::pair{FLAG_MENU_SET, TEXT_FLAG_SET},
                                      std::pair{FLAG_MENU_CLEAR, TEXT_FLAG_CLEAR}}) {
        UiDropMenuEntryRecord entry = {.userData = value,
                                       .create = {.entryProc = nullptr,
                                                  .iconProc = nullptr,
                                                  .iconParam = nullptr,
                                                  .text = TextEncodeId(text)}};
        FrameSendMsg(menu, UI_DROPMENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
}

// Sends only when the choice differs from the present flag: choosing the set entry while the flag
// is set sends nothing.
void FlagChosen(const Player& p, uint32_t value) {
    const bool set = PtSvc().playerFlagSet(p.player);
    if (value == FLAG_MENU_SET) {
        if (!set)
            PtEntrySvc().sendPlayerFlag(1);
    } else if (value == FLAG_MENU_CLEAR) {
        if (set)
            PtEntrySvc().sendPlayerFlag(0);
    } else {
        LogMsg(LOG_ERROR, "Player entry: flag menu value %u is none of its entries", value);
    }
}

// Builds the children, brings them up to the party's present state and registers for notices last,
// when all that the handlers rely on is in place. The record may be null, and then the plate gets
// player 0 and no call is restored.
void Create(uint32_t frame, uint32_t styles, Player* p, const PartyPlayer* record) {
    if (HasFlagMenu(*p)) {
        UiDropMenuCreate menu = {UiCtlBtnProc, nullptr};
        FrameCreate(frame, CHILD_STYLES, PLAYER_ENTRY_CHILD_FLAG_MENU, UiCtlDropMenuProc, &menu,
                    nullptr);
    }
    const uint32_t assist =
        FrameCreate(frame, ASSIST_STYLES, PLAYER_ENTRY_CHILD_ASSIST, PtAssistButtonProc, nullptr,
                    nullptr);
    // Hidden until there is a called target; ShowAssist compares against this state.
    if (assist)
        FrameShow(assist, false);
    const uint32_t plate = FrameCreate(frame, PtPlateStyles(styles) | CHILD_STYLES,
                                       PLAYER_ENTRY_CHILD_PLATE, PtAgentPlateProc, nullptr, nullptr);
    if (plate) {
        FrameEnable(plate, FrameIsEnabled(frame));
        FrameSendMsg(plate, AGENT_STATUS_MSG_SET_PLAYER,
                     reinterpret_cast<void*>(uintptr_t(p->player)), nullptr);
        // Only the inactive state has to be sent; for an active player the plate keeps the state
        // it was created with.
        if (record && !(record->flags & PLAYER_FLAG_ACTIVE))
            FrameSendMsg(plate, AGENT_STATUS_MSG_SET_ACTIVE, Flag(false), nullptr);
    }
    // Restores a call made before this entry existed. The button is marked current only if this
    // player was the last caller, and the test for player 0 keeps an absent caller from matching.
    if (record && record->value) {
        p->calledTarget = record->value;
        ShowAssist(frame, true);
        MarkAssist(frame, p->player && PtEntrySvc().lastCaller() == p->player);
    }
    const PtEntryProcs& svc = PtEntrySvc();
    const uint32_t heroes = svc.partyHeroCount(p->party);
    // The party's hero list covers all its players, so heroes of other owners are skipped. A null
    // record ends the loop, and the heroes added so far stay.
    for (uint32_t n = 0; n < heroes; ++n) {
        const PartyHenchman* hero = svc.partyHero(p->party, n);
        if (!hero) {
            LogMsg(LOG_ERROR, "Player entry: party %u has no hero %u of %u", p->party, n, heroes);
            break;
        }
        if (!p->player || hero->owner != p->player)
            continue;
        // Wrapped as a notice so that heroes present from the start go through the same checks in
        // AddHero as those that join later.
        const UiMsgPartyHenchmanAdded listed = {p->party, hero};
        AddHero(frame, styles, p, &listed);
    }
    UpdateAddHeroList(frame, *p);
    for (uint32_t msg : UI_MESSAGES)
        FrameRegisterMsg(frame, msg);
}

// Selections for other players, or of other member types, are ignored, so a roster can send the
// same one to several entries.
void Select(uint32_t frame, Player* p, const PtSelection& s) {
    if (s.memberType == MEMBER_TYPE_PLAYER) {
        if (s.id == p->player)
            if (const uint32_t plate = Plate(frame))
                FrameSendMsg(plate, AGENT_STATUS_MSG_SET_SELECTED, Flag(s.hasSelection != 0),
                             nullptr);
        return;
    }
    if (s.memberType != MEMBER_TYPE_HERO)
        return;
    // A hero selection's id packs the owner and the agent together; both are needed to tell
    // whether the hero belongs to this entry.
    uint32_t player = 0, agent = 0;
    PtHeroKeyUnpack(s.id, &player, &agent);
    if (player != p->player || !agent)
        return;
    p->selectedHero = s.hasSelection ? agent : 0;
    // The message parameter is not const, so the hero entry is given a copy.
    PtSelection copy = s;
    if (const uint32_t hero = FrameGetChild(frame, agent + PLAYER_ENTRY_CHILD_HERO0))
        FrameSendMsg(hero, ROSTER_ENTRY_MSG_SELECT, &copy, nullptr);
}

void OnCalledTarget(uint32_t frame, Player* p, const UiMsgPartyCalledTarget& m) {
    const auto caller = uint32_t(m.caller);
    const auto target = uint32_t(m.target);
    const auto cleared = uint32_t(m.cleared);
    if (!p->player)
        return;
    // The cleared player is handled before the caller. If a notice names this player as both, the
    // old call is dropped first and the new target is the one that remains.
    if (cleared == p->player) {
        p->calledTarget = 0;
        ShowAssist(frame, false);
    }
    if (caller == p->player) {
        p->calledTarget = target;
        ShowAssist(frame, target != 0);
        // The latest caller gets the current mark. A call by someone else removes the mark but
        // leaves this player's button visible, and caller 0 leaves the mark alone.
        MarkAssist(frame, true);
    } else if (caller) {
        MarkAssist(frame, false);
    }
}

// Notices that need no party check are dealt with first; the hero notices come last, behind a
// shared test of party and player. A message without data is ignored.
int OnUiMsg(uint32_t frame, uint32_t styles, Player* p, uint32_t msg, const uintptr_t* words) {
    if (!words)
        return 0;
    if (msg == UI_MSG_PARTY_CALLED_TARGET) {
        OnCalledTarget(frame, p, *reinterpret_cast<const UiMsgPartyCalledTarget*>(words));
        return 0;
    }
    // New hero data can change whether the add-hero list is wanted, so the question is simply
    // asked again; the contents of the notice are not read.
    if (msg == UI_MSG_CHAR_HERO_DATA_ADD) {
        UpdateAddHeroList(frame, *p);
        return 0;
    }
    if (msg == PT_MSG_LOCK_CHANGED) {
        OnLock(frame, reinterpret_cast<const UiMsgPartyLock*>(words)->locked != 0);
        return 0;
    }
    if (msg == UI_MSG_PARTY_PLAYER_ACTIVE || msg == UI_MSG_PARTY_PLAYER_INACTIVE) {
        const PartyPlayer* record = reinterpret_cast<const UiMsgPartyPlayer*>(words)->player;
        if (!record || !p->player || record->playerId != p->player)
            return 0;
        const uint32_t plate = Plate(frame);
        if (msg == UI_MSG_PARTY_PLAYER_ACTIVE) {
            if (plate) {
                // The player is set on the plate again before it is made active, as Create does
                // for a new plate.
                FrameSendMsg(plate, AGENT_STATUS_MSG_SET_PLAYER,
                             reinterpret_cast<void*>(uintptr_t(p->player)), nullptr);
                FrameSendMsg(plate, AGENT_STATUS_MSG_SET_ACTIVE, Flag(true), nullptr);
            }
        } else {
            if (plate)
                FrameSendMsg(plate, AGENT_STATUS_MSG_SET_ACTIVE, Flag(false), nullptr);
            ShowAssist(frame, false);
        }
        return 0;
    }
    // PtPartyOfMessage finds the party id in the notice. Other parties, and an entry without a
    // player, stop here.
    uint32_t party = 0;
    if (!PtPartyOfMessage(msg, words, &party) || party != p->party || !p->player)
        return 0;
    if (msg == PT_MSG_HERO_ADDED) {
        const auto* m = reinterpret_cast<const UiMsgPartyHenchmanAdded*>(words);
        // The party's other player entries get the same notice; the owner decides which one lists
        // the hero.
        if (m->henchman && m->henchman->owner == p->player)
            AddHero(frame, styles, p, m);
    } else if (msg == PT_MSG_HERO_REMOVED) {
        const auto* m = reinterpret_cast<const UiMsgPartyHenchmanRemoved*>(words);
        if (uint32_t(m->owner) == p->player)
            RemoveHero(frame, p, uint32_t(m->agent));
    }
    return 0;
}

// Sorts child notifications by child code and notification id. Hero children have no fixed code,
// so they are recognised by a code of PLAYER_ENTRY_CHILD_HERO0 or more, and their selection goes
// up to the parent unchanged.
void OnNotify(uint32_t frame, Player* p, const FrameNotify& n) {
    if (n.code == PLAYER_ENTRY_CHILD_PLATE && n.notifyId == PLATE_NOTIFY_CLICKED) {
        // The plate's first parameter becomes hasSelection. The plate itself is not marked here;
        // that happens in Select.
        PtSelection s = {MEMBER_TYPE_PLAYER, uint32_t(reinterpret_cast<uintptr_t>(n.param1)),
                         p->player};
        FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
    } else if (n.code == PLAYER_ENTRY_CHILD_ASSIST && n.notifyId == ASSIST_NOTIFY_CLICKED) {
        const PtEntryProcs& svc = PtEntrySvc();
        // The called agent may be gone by the time of the click, so it is checked again before it
        // becomes the target.
        if (p->calledTarget && svc.validAgent(p->calledTarget))
            svc.setTarget(p->calledTarget);
    } else if (n.code == PLAYER_ENTRY_CHILD_FLAG_MENU && n.notifyId == UI_DROPMENU_NOTIFY_FILL) {
        FillFlagMenu(FrameGetChild(frame, PLAYER_ENTRY_CHILD_FLAG_MENU));
    } else if (n.code == PLAYER_ENTRY_CHILD_FLAG_MENU && n.notifyId == UI_DROPMENU_NOTIFY_CHOSEN) {
        FlagChosen(*p, UiDropMenuChosenData(n.param1));
    } else if (n.code >= PLAYER_ENTRY_CHILD_HERO0 && n.notifyId == ROSTER_ENTRY_NOTIFY_SELECT) {
        FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, n.param1, n.param2);
    }
}

// The rows from the top: the plate, the heroes in slot order, the add-hero list. Calls
// place(child, top, height) for each and returns the height taken.
template <class F> float Rows(uint32_t frame, const Player& p, float w, F&& place) {
    float top = 0;
    // A missing or hidden child takes no height and is not passed to place, so the rows below it
    // move up.
    auto row = [&](uint32_t child) {
        if (!child || !FrameIsShown(child))
            return;
        const float height = FrameMeasure(child, Coord2f{w, 0}).y;
        place(child, top, height);
        top += height;
    };
    row(Plate(frame));
    for (uint32_t agent : p.heroAgent)
        if (agent)
            row(FrameGetChild(frame, agent + PLAYER_ENTRY_CHILD_HERO0));
    row(FrameGetChild(frame, PLAYER_ENTRY_CHILD_ADD_HERO));
    return top;
}

// The assist button goes on the side of the entry with more room on the screen.
void PlaceAssist(uint32_t frame, Coord2f size) {
    const uint32_t assist = Assist(frame);
    const uint32_t plate = Plate(frame);
    if (!assist || !plate)
        return;
    const Rect2f outer = FrameGetOuterRect(frame);
    // Compares the middles: an entry from 0 to 200 on a screen 1000 wide has its middle at 100,
    // left of 500, so the button goes on the right.
    const bool right = (outer.x0 + outer.x1) * 0.5f < FrameGetScreenSize().x * 0.5f;
    FrameSendMsg(assist, ASSIST_MSG_SET_RIGHT, Flag(right), nullptr);
    const float plateHeight = FrameMeasure(plate, Coord2f{size.x, 0}).y;
    // Centres the button on the plate, with y counted from the bottom. At height 100 and a plate
    // of 20, the plate's middle is at 90, and half the button's height is taken off that.
    const float y = size.y - plateHeight * 0.5f - PT_ASSIST_HEIGHT * 0.5f;
    // Either x places the button just outside the entry: at its full width on the right, or one
    // button width below 0 on the left.
    FrameSetRect(assist, Coord2f{right ? size.x : -PT_ASSIST_WIDTH, y},
                 Coord2f{PT_ASSIST_WIDTH, PT_ASSIST_HEIGHT});
}

float FlagMenuWidth(uint32_t frame) {
    const uint32_t menu = FrameGetChild(frame, PLAYER_ENTRY_CHILD_FLAG_MENU);
    return menu && FrameIsShown(menu) ? FrameMeasure(menu, Coord2f{0, 0}).x : 0.0f;
}

void Arrange(uint32_t frame, const Player& p, Coord2f size) {
    const uint32_t plate = Plate(frame);
    // The limit keeps the plate's width from going below 0 when the entry is narrower than the
    // menu.
    const float menuWidth = std::min(FlagMenuWidth(frame), size.x);
    // Rows counts from the top but positions count from the bottom, hence the subtraction. At
    // height 100, a plate of 20 lies at y 80 and a hero of 15 below it at y 65. Only the plate
    // makes room for the menu; the other rows keep the full width.
    Rows(frame, p, size.x, [&](uint32_t child, float top, float height) {
        const float left = child == plate ? menuWidth : 0.0f;
        FrameSetRect(child, Coord2f{left, size.y - top - height},
                     Coord2f{size.x - left, height});
        if (child == plate && menuWidth > 0)
            if (const uint32_t menu = FrameGetChild(frame, PLAYER_ENTRY_CHILD_FLAG_MENU))
                FrameSetRect(menu, Coord2f{0, size.y - top - height}, Coord2f{menuWidth, height});
    });
    PlaceAssist(frame, size);
}


// The class check comes first because the private message is understood only by this procedure. If
// it goes unanswered, p stays null and the result is 0. Copying ends at the first empty slot or at
// max, so the agents come out in slot order.
uint32_t PlayerEntryHeroesImpl(uint32_t entryId, uint32_t* agents, uint32_t max) {
    if (!entryId || !FrameHasClass(entryId, PtPlayerEntryProc))
        return 0;
    const Player* p = nullptr;
    FrameSendMsg(entryId, MSG_GET_HEROES, &p, nullptr);
    uint32_t n = 0;
    for (uint32_t i = 0; p && i < PT_PLAYER_HEROES && p->heroAgent[i] && n < max; ++i)
        agents[n++] = p->heroAgent[i];
    return n;
}

// The first word of the create data is the create value, a player notice. Without a record, party
// and player stay 0; the entry is still built, but it lists no heroes and ignores player notices.
void Player::OnCreate(void* const* create) {
    const uint32_t frame = FrameId();
    const auto* m = create ? static_cast<const UiMsgPartyPlayer*>(create[0]) : nullptr;
    const PartyPlayer* record = m ? m->player : nullptr;
    if (record) {
        party = uint32_t(m->party);
        player = record->playerId;
    } else {
        LogMsg(LOG_ERROR, "Player entry: no player record in the create value");
    }
    Create(frame, FrameTestStyles(frame, ~0u), this, record);
}

void Player::OnDestroy() {
    const uint32_t frame = FrameId();
    for (uint32_t msg : UI_MESSAGES)
        FrameUnregisterMsg(frame, msg);
    // The lock message is registered exactly while the list exists, so the child itself tells
    // whether there is anything to unregister.
    if (FrameGetChild(frame, PLAYER_ENTRY_CHILD_ADD_HERO))
        FrameUnregisterMsg(frame, PT_MSG_LOCK_CHANGED);
}

void Player::OnEnable(bool enabled) {
    const uint32_t frame = FrameId();
    PtEntryEnable(frame, enabled, PLAYER_ENTRY_CHILD_PLATE);
    // Empty slots have to be skipped, or agent 0 would look up the child code
    // PLAYER_ENTRY_CHILD_HERO0 itself.
    for (uint32_t agent : heroAgent)
        if (const uint32_t hero = agent ? FrameGetChild(frame, agent + PLAYER_ENTRY_CHILD_HERO0) : 0)
            FrameEnable(hero, enabled);
}

void Player::OnNotify(const FrameNotify* n) {
    // The qualification is needed: inside the member function the plain name finds the member and
    // not the free function.
    if (n)
        ptplayer::OnNotify(FrameId(), this, *n);
}

void Player::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Arrange(FrameId(), *this, m->clientSize);
}

int PlayerEntryProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Player* p = GmCtlFind<Player>(hdr);
    const uint32_t frame = hdr->frameId;
    // Until the Player object exists, and so during creation, messages go straight to UiCtlProc.
    if (!p)
        return UiCtlProc<Player>(hdr, p1, p2);
    switch (hdr->msgId) {
    // Hands out a pointer to the live object, valid only while the frame exists; the caller copies
    // from it at once.
    case MSG_GET_HEROES:
        if (p1)
            *static_cast<const Player**>(p1) = p;
        return 1;
    case ROSTER_ENTRY_MSG_SELECT:
        if (p1)
            Select(frame, p, *static_cast<const PtSelection*>(p1));
        return 1;
    case PT_MSG_HERO_ADDED:
    case PT_MSG_HERO_REMOVED:
    case UI_MSG_PARTY_CALLED_TARGET:
    case UI_MSG_PARTY_PLAYER_ACTIVE:
    case UI_MSG_PARTY_PLAYER_INACTIVE:
    case UI_MSG_CHAR_HERO_DATA_ADD:
    case PT_MSG_LOCK_CHANGED:
        return OnUiMsg(frame, hdr->styles, p, hdr->msgId, static_cast<const uintptr_t*>(p1));
    case FRAME_MSG_MEASURE:
        // Measuring runs the same Rows as Arrange, with a callback that places nothing, so the
        // reported height is that of the rows laid out later at this width. Without data the
        // message falls through to UiCtlProc.
        if (p1) {
            const auto* m = static_cast<const FrameMsgMeasure*>(p1);
            *m->result = Coord2f{m->w, Rows(frame, *p, m->w, [](uint32_t, float, float) {})};
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Player>(hdr, p1, p2);
}

} // namespace ptplayer

uint32_t PtPlayerEntryHeroes(uint32_t entryId, uint32_t* agents, uint32_t max) {
    return ptplayer::PlayerEntryHeroesImpl(entryId, agents, max);
}

// PlayerEntryHeroesImpl recognises entries by this function's address, so frames must be created
// with it and not with the inner procedure.
int PtPlayerEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptplayer::PlayerEntryProcImpl(hdr, p1, p2);
}
