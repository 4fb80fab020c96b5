/*
 * Runs a window that lists the battles on offer and lets the player enter, join or register for
 * one. Battles are not kept here: list items carry only a battle id, and the record is looked up
 * through the replaceable service table each time it is needed. The selected battle's kind decides
 * the main button, the details button and the name row, which Refresh brings up to date after a
 * change of list, selection or typed name. Registering goes through a confirmation prompt first;
 * entering destroys the window. The typed name and the last selected kind are kept in the game
 * context for the next opening.
 */
#include "ui/game/party/ptbattleguide.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "game/mission/msclitourn.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/party/ptutil.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

namespace ptbattleguide {

constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t EDIT_STYLES = 0x2C100;
constexpr uint32_t LIST_STYLES = 0x20000;
constexpr uint32_t LABEL_STYLES = 0x100;
constexpr uint32_t PROMPT_STYLES = 0x94000;
constexpr uint32_t TITLE_STYLES = 0x80300;
constexpr uint32_t TITLE_TEXT_STYLE = 8;
constexpr uint32_t ENTRY_CHILD_STYLES = 0x300;
constexpr uint32_t MISSION_TYPE_GUILD = 4;
constexpr uint32_t NAME_CHARS_GUILD = 32;
constexpr uint32_t NAME_CHARS_OTHER = 20;
// Sized for the longer of the two name limits plus the terminator, so one buffer serves both
// mission types.
constexpr uint32_t NAME_BUFFER = NAME_CHARS_GUILD + 1;
constexpr uint32_t TICKET_NOT_ENTERABLE = 1;
constexpr float GAP_BUTTONS = 3.0f;
constexpr float GAP_NAME = 5.0f;
constexpr float BUTTON_MIN_WIDTH = 100.0f;
constexpr float ICON_SIZE = 64.0f;
constexpr float LINE_HALF = 8.0f; // half a text line, rounded up

enum : uint32_t {
    TEXT_CANCEL = 24,
    TEXT_DETAILS = 63141,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_NONE_SELECTED = 59780,
    TEXT_ENTER = 59871,
    TEXT_ENTER_NAMED = 63140,
    TEXT_JOIN = 59783,
    TEXT_REGISTER = 59784,
    TEXT_LABEL_GUILD = 59813,
    TEXT_LABEL_OTHER = 59814,
    TEXT_TITLE_GUILD = 61770,
    TEXT_TITLE_OTHER = 61771,
    TEXT_PROMPT_GUILD = 63142,
    TEXT_PROMPT_OTHER = 63143,
};

enum : uint32_t {
    BATTLE_TYPE_NAMED = 3,
    BATTLE_TYPE_TOURNAMENT = 6,
    BATTLE_TYPE_REGISTER = 7,
    BATTLE_TYPE_HIDDEN_A = 8,
    BATTLE_TYPE_HIDDEN_B = 9,
    BATTLE_TYPE_CLOSED = 10,
};

// Indexed by battle type. Type 6 has code 0 and type 7 has code 1, while type 4 has the highest,
// 7; in rising code order the types run 6, 7, 0, 1, 3, 2, 5, 4.
constexpr uint32_t SORT_CODES[] = {2, 3, 5, 4, 7, 6, 0, 1};

// What an entry's texts carry besides their id.
enum Params : uint8_t { P_NONE, P_NAME, P_NAME_NUMBER, P_TOURNAMENT, P_VALUES };
struct EntryText {
    uint32_t id;
    Params params;
};
// One row per battle type, found by its type field and not by position, because the table skips
// types 8 and 9. A text id of 0 means that the entry shows no such text.
struct EntryRow {
    uint32_t type;
    EntryText title[2], desc[2]; // mission type 4, then 15
    uint32_t icon;
};
constexpr EntryText NO_TEXT = {0, P_NONE};
// clang-format off
constexpr EntryRow ENTRY_ROWS[] = {
    {0,  {{59785, P_NONE}, {59787, P_NONE}},             {{59786, P_NONE}, {59788, P_NONE}}, 1},
    {1,  {NO_TEXT, {59892, P_NONE}},                     {NO_TEXT, {59893, P_NONE}}, 0},
    {2,  {{59807, P_NAME}, {59811, P_NAME}},             {{59808, P_NAME}, {59812, P_NAME}}, 0},
    {3,  {{59805, P_NONE}, {59809, P_NONE}},             {{59806, P_NONE}, {59810, P_NONE}}, 0},
    {4,  {{59791, P_NAME}, {59874, P_NAME}},             {{59792, P_NAME_NUMBER}, {59875, P_NAME_NUMBER}}, 0},
    {5,  {{59789, P_NONE}, {59872, P_NONE}},             {{59790, P_NONE}, {59873, P_NONE}}, 0},
    {6,  {{59795, P_TOURNAMENT}, {59801, P_TOURNAMENT}}, {{59796, P_VALUES}, {59802, P_VALUES}}, 2},
    {7,  {{59797, P_TOURNAMENT}, {59803, P_TOURNAMENT}}, {{59798, P_NONE}, {59804, P_NONE}}, 3},
    {10, {{63135, P_NONE}, {63137, P_NONE}},             {{63136, P_NONE}, {63138, P_NONE}}, 2},
};
// clang-format on

// ---- Default services ----

bool Tournament(uint32_t key, PtBattleTournament* out) {
    // The record is copied by position, so the four values must stay in the order in which
    // PtBattleTournament declares its fields. For an unknown key, out is left untouched.
    const MissionTournament* t = MissionCliGetTournament(key);
    if (!t)
        return false;
    *out = {t->nameText, t->a, t->b, t->j};
    return true;
}
constexpr PtBattleSvcProcs s_battleSvcDefaults = {
    .enumBattles = PartyCliEnumListings,
    .tournament = Tournament,
    .ticketName = ConstTournamentGetTicketName,
    .enter = PartyCliSendMsgAC,
    .stopCountdown = PartyCliSendRequestB,
};
// Constant-initialised with the defaults, so the table is usable before any dynamic initialisation
// runs.
constinit CUpcall<PtBattleSvcProcs> s_battleSvc(&s_battleSvcDefaults);

void* BattlePtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Walks the enumeration from cursor 0 until the id matches. Null means the battle is no longer on
// offer, which callers must expect, since an id can outlive its battle.
const PartyListing* FindBattle(uint32_t id) {
    uint32_t cursor = 0;
    while (const PartyListing* b = PtBattleSvc().enumBattles(&cursor))
        if (b->index == id)
            return b;
    return nullptr;
}

bool Listed(const PartyListing& b) {
    // Battle 0 names no battle.
    return b.index != 0 && b.kind != BATTLE_TYPE_HIDDEN_A && b.kind != BATTLE_TYPE_HIDDEN_B;
}

// The battle's name as received, terminated whatever the record holds.
void NameOf(const PartyListing& b, char16_t (&out)[PARTY_LISTING_NAME_CHARS + 1]) {
    std::copy(std::begin(b.name), std::end(b.name), out);
    out[PARTY_LISTING_NAME_CHARS] = 0;
}

uint32_t MissionType() {
    return PtSvc().missionType();
}
bool GuildMission() {
    return MissionType() == MISSION_TYPE_GUILD;
}
// The name store of the current mission type: missions of type 15 first, then of type 4.
CArray<char16_t>* NameStore() {
    // The index runs opposite to that of the entry texts: here the guild mission is 1, while in
    // ENTRY_ROWS it is 0. Without a game context there is no store.
    GmContext* c = GmContextGet();
    return c ? &c->battleGuideName[GuildMission() ? 1 : 0] : nullptr;
}

uint32_t List(uint32_t frame) {
    // The list is the page inside the scrolling view, not a direct child of the window, so it has
    // to be fetched through the view.
    const uint32_t view = FrameGetChild(frame, BATTLE_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}
const PartyListing* Selected(uint32_t frame) {
    const uint32_t list = List(frame);
    uint32_t code = 0;
    // The selection's code is the battle id, because Fill adds each item under that id.
    if (!list || !CtlFrameListGetSelection(list, &code))
        return nullptr;
    return FindBattle(code);
}
bool NameTyped(uint32_t frame) {
    const uint32_t edit = FrameGetChild(frame, BATTLE_CHILD_NAME);
    // A missing edit counts as no name typed, which keeps a battle of type 3 disabled.
    return edit && CtlEditGetTextLength(edit) > 0;
}

int SortBattles(uint32_t itemA, uint32_t itemB) {
    // Items hold only ids, so the kinds are looked up for each comparison. If either battle has
    // gone, the pair compares as 0.
    const PartyListing* a = FindBattle(FrameGetCode(itemA));
    const PartyListing* b = FindBattle(FrameGetCode(itemB));
    if (!a || !b)
        return 0;
    return PtBattleSortCode(a->kind) >= PtBattleSortCode(b->kind) ? 1 : 0;
}

// Rebuilds the list from the enumeration and carries the selection over by battle id, since the
// old item frames do not survive the clearing.
void Fill(uint32_t frame) {
    const uint32_t list = List(frame);
    if (!list)
        return;
    uint32_t kept = 0;
    // The selection has to be read before the list is cleared, or there would be nothing left to
    // restore.
    const bool had = CtlFrameListGetSelection(list, &kept);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    uint32_t cursor = 0;
    while (const PartyListing* b = PtBattleSvc().enumBattles(&cursor)) {
        // An id that already has an item is skipped, so two records with the same id give one
        // entry and item codes stay unique.
        if (!Listed(*b) || CtlFrameListGetItemFrameId(list, b->index))
            continue;
        // The id itself is passed as the pointer value, not the record's address, so an entry does
        // not depend on how long the record lives.
        CtlFrameListAddItem(list, 0, b->index, PtBattleEntryProc, BattlePtr(b->index));
    }
    CtlFrameListSort(list);
    // The old choice is selected again only if its battle is still listed.
    if (had && CtlFrameListGetItemFrameId(list, kept))
        CtlFrameListSetSelection(list, kept);
}

// Derives the state of the buttons and the name row from the selection and the typed name. It
// changes neither of these, so it can be called after any change to them.
void Refresh(uint32_t frame) {
    const PartyListing* b = Selected(frame);
    const uint32_t type = b ? b->kind : BATTLE_NO_TYPE;
    if (const uint32_t main = FrameGetChild(frame, BATTLE_CHILD_MAIN)) {
        // The same function decides in PressMain, so what the button shows and what a press does
        // cannot differ.
        const PtBattleAction action = PtBattleMainAction(b, NameTyped(frame));
        CtlBtnSetCodedText(main, TextEncodeId(action.caption));
        FrameEnable(main, action.enabled);
    }
    if (const uint32_t details = FrameGetChild(frame, BATTLE_CHILD_DETAILS))
        FrameShow(details, type >= BATTLE_TYPE_TOURNAMENT && type <= BATTLE_TYPE_CLOSED);
    // Label and edit are shown together, which Arrange relies on when it tests only the edit.
    const bool named = type == BATTLE_TYPE_NAMED;
    for (uint32_t code : {BATTLE_CHILD_NAME, BATTLE_CHILD_LABEL})
        if (const uint32_t child = FrameGetChild(frame, code))
            FrameShow(child, named);
    // Arrange leaves hidden children out, so showing or hiding the name row or the details button
    // moves the others.
    FrameInvalidateLayout(frame);
}

void Prompt(uint32_t frame, const PartyListing& b) {
    // The tournament is looked up before anything is destroyed, so with an unknown one a prompt
    // that is already open stays as it was.
    PtBattleTournament t = {};
    if (!PtBattleSvc().tournament(b.tournament, &t)) {
        LogMsg(LOG_ERROR, "Battle guide: battle %u names unknown tournament %u", b.index,
               b.tournament);
        return;
    }
    // The new box takes the same child code, so an earlier prompt has to go first.
    if (const uint32_t old = FrameGetChild(frame, BATTLE_CHILD_PROMPT))
        FrameDestroy(old);
    const uint32_t box =
        FrameCreate(frame, PROMPT_STYLES, BATTLE_CHILD_PROMPT, DlgMsgButtonProc, nullptr, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    // The prompt remembers the tournament key, not the battle id; PromptBattle uses it to find the
    // battle again when the player answers or the list changes.
    FrameSetUserData(box, b.tournament);
    const uint32_t text = GuildMission() ? TEXT_PROMPT_GUILD : TEXT_PROMPT_OTHER;
    FrameSendMsg(box, DLG_MSG_SET_TEXT,
                 const_cast<char16_t*>(TextEncode(text, TEXT_PARAM_CODED1, TextEncodeId(t.nameText), 0)),
                 nullptr);
    FrameSendMsg(box, DLG_MSG_SET_YES_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(box, DLG_MSG_SET_NO_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
}

// Sends the request and destroys the window. The frame is gone afterwards, so callers must return
// without using it.
void Enter(uint32_t frame, uint32_t battle, const char16_t* name) {
    PtBattleSvc().enter(battle, name);
    FrameDestroy(frame);
}

void PressMain(uint32_t frame) {
    const PartyListing* b = Selected(frame);
    if (!b)
        return; // the button is disabled without a selection
    // The Enter key in the name edit and a double click on an entry also lead here, past the
    // button's disabled state, so the action is checked again.
    const PtBattleAction action = PtBattleMainAction(b, NameTyped(frame));
    if (!action.enabled)
        return;
    // Registering sends nothing yet; the request goes out from Confirmed once the prompt is
    // answered with yes.
    if (b->kind == BATTLE_TYPE_REGISTER) {
        Prompt(frame, *b);
        return;
    }
    // Zeroed, so the kinds that take no name send an empty one; only type 3 reads the edit.
    char16_t name[NAME_BUFFER] = {};
    if (b->kind == BATTLE_TYPE_NAMED)
        if (const uint32_t edit = FrameGetChild(frame, BATTLE_CHILD_NAME))
            CtlEditGetText(edit, NAME_BUFFER, name);
    Enter(frame, b->index, name);
}

// The listed battle the confirmation prompt of a tournament asks to register for.
const PartyListing* PromptBattle(uint32_t prompt) {
    // The first listed battle of type 7 with the prompt's tournament key is taken. Null means that
    // registration is no longer on offer.
    const uint32_t key = uint32_t(FrameGetUserData(prompt));
    uint32_t cursor = 0;
    while (const PartyListing* b = PtBattleSvc().enumBattles(&cursor))
        if (Listed(*b) && b->kind == BATTLE_TYPE_REGISTER && b->tournament == key)
            return b;
    return nullptr;
}

// The battle may have gone while the prompt was open. Then nothing is sent, an error is logged and
// only the prompt is closed, so the player keeps the guide.
void Confirmed(uint32_t frame, uint32_t prompt) {
    if (const PartyListing* b = PromptBattle(prompt)) {
        Enter(frame, b->index, u"");
        return;
    }
    LogMsg(LOG_ERROR, "Battle guide: no battle of tournament %u to enter",
           uint32_t(FrameGetUserData(prompt)));
    FrameDestroy(prompt);
}

void StoreName(uint32_t frame) {
    CArray<char16_t>* store = NameStore();
    const uint32_t edit = FrameGetChild(frame, BATTLE_CHILD_NAME);
    if (!store || !edit)
        return;
    char16_t name[NAME_BUFFER] = {};
    CtlEditGetText(edit, NAME_BUFFER, name);
    // The store is emptied and refilled with the terminator included, because Create hands its
    // pointer on as a terminated string. "Mira" takes 5 elements, and an empty name still takes 1.
    store->Truncate(0);
    store->AddArray(name, uint32_t(std::char_traits<char16_t>::length(name)) + 1);
}

void OnSelection(uint32_t frame) {
    const PartyListing* b = Selected(frame);
    // The kind is remembered, not the id, so that the next guide can pick a battle of the same
    // kind even if this one is gone. Without a context only the remembering is left out.
    if (GmContext* c = GmContextGet())
        c->battleGuideKind = int32_t(b ? b->kind : BATTLE_NO_TYPE);
    Refresh(frame);
}

// Sorts the children's notifications by child code. PressMain and Confirmed may destroy the
// window, so nothing here uses the frame after them.
void OnNotify(uint32_t frame, const FrameNotify& n) {
    switch (n.code) {
    case BATTLE_CHILD_MAIN:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            PressMain(frame);
        break;
    case BATTLE_CHILD_CANCEL:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
            PtBattleSvc().stopCountdown();
            FrameDestroy(frame);
        }
        break;
    case BATTLE_CHILD_DETAILS:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            if (const PartyListing* b = Selected(frame)) {
                // The record lives on the stack and is valid only during the broadcast.
                UiMsgTournamentDetails details = {.tournament = b->tournament};
                FrameBroadcastMsg(UI_MSG_TOURNAMENT_DETAILS, &details, nullptr);
            }
        break;
    case BATTLE_CHILD_PROMPT:
        if (n.notifyId == DLG_MSG_NOTIFY_YES)
            Confirmed(frame, n.frameId);
        break;
    case BATTLE_CHILD_NAME:
        if (n.notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            // The name is kept on each change, and Refresh follows because the first character
            // typed or the last one deleted switches the main button for type 3.
            StoreName(frame);
            Refresh(frame);
        } else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER) {
            PressMain(frame);
        }
        break;
    case BATTLE_CHILD_LIST:
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED ||
            n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
            // Selecting and deselecting take the same path: OnSelection asks the list what is
            // selected now and does not depend on which of the two came.
            OnSelection(frame);
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
            // The list wraps what an entry sends: param1 is the entry's own notification, and its
            // id tells whether it was a double click.
            const auto& item = *static_cast<const FrameNotify*>(n.param1);
            if (item.notifyId == BATTLE_ENTRY_NOTIFY_ACTIVATE)
                PressMain(frame);
        }
        break;
    default:
        break;
    }
}

void OnBattlesChanged(uint32_t frame) {
    Fill(frame);
    // The prompt goes with its battle, even while another battle of the same tournament stays.
    if (const uint32_t prompt = FrameGetChild(frame, BATTLE_CHILD_PROMPT);
        prompt && !PromptBattle(prompt))
        FrameDestroy(prompt);
    // Comes last, so that it reads the selection as Fill left it.
    Refresh(frame);
}

uint32_t Button(uint32_t frame, uint32_t code, uint32_t text) {
    const uint32_t button = FrameCreate(frame, BUTTON_STYLES, code, UiCtlBtnProc,
                                        const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    if (button)
        FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_WIDE, 0);
    return button;
}

// Builds the children, fills the list, then restores the stored name and the remembered kind.
// Refresh ends the setup because it depends on both.
void Create(uint32_t frame) {
    Button(frame, BATTLE_CHILD_MAIN, TEXT_NONE_SELECTED);
    Button(frame, BATTLE_CHILD_CANCEL, TEXT_CANCEL);
    Button(frame, BATTLE_CHILD_DETAILS, TEXT_DETAILS);
    // Read once, so that the name limit, label and title all follow the same mission type: 32
    // characters for a guild mission, 20 otherwise.
    const bool guild = GuildMission();
    if (const uint32_t edit =
            FrameCreate(frame, EDIT_STYLES, BATTLE_CHILD_NAME, UiCtlEditProc, nullptr, nullptr))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                     BattlePtr(guild ? NAME_CHARS_GUILD : NAME_CHARS_OTHER), nullptr);
    CtlViewContent content = {0, CtlFrameListSelectProc, nullptr};
    if (const uint32_t view =
            FrameCreate(frame, LIST_STYLES, BATTLE_CHILD_LIST, UiCtlViewProc, &content, nullptr)) {
        FrameAddClass(view, UiCtlBorderProc, 0);
        // The handler must be in place before Fill, which sorts the list after adding the items.
        if (const uint32_t list = CtlViewGetPage(view))
            CtlFrameListSetSortHandler(list, SortBattles);
    }
    FrameCreate(frame, LABEL_STYLES, BATTLE_CHILD_LABEL, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(guild ? TEXT_LABEL_GUILD : TEXT_LABEL_OTHER)),
                nullptr);
    Fill(frame);
    // A mission type that does not fit is only logged; the window is built all the same.
    if (!PtIsCountdownEntry(MissionType(), PtSvc().mapKind()))
        LogMsg(LOG_ERROR, "Battle guide: mission type %u has no countdown entry here",
               MissionType());
    // Fill the edit before watching it, so that the stored name is not written back.
    if (const CArray<char16_t>* store = NameStore())
        if (const uint32_t edit = FrameGetChild(frame, BATTLE_CHILD_NAME); edit && store->Count())
            CtlEditSetText(edit, store->Ptr());
    const GmContext* c = GmContextGet();
    const uint32_t list = List(frame);
    if (c && list && c->battleGuideKind != int32_t(BATTLE_NO_TYPE)) {
        // 0 can stand for "not found yet", because Listed keeps battle 0 out of the list. The walk
        // stops at the first item of the remembered kind.
        uint32_t first = 0;
        for (uint32_t item = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); item && !first;
             item = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, item)) {
            const PartyListing* b = FindBattle(FrameGetCode(item));
            if (b && int32_t(b->kind) == c->battleGuideKind)
                first = b->index;
        }
        if (first)
            CtlFrameListSetSelection(list, first);
    }
    FrameSetTitle(frame, TextEncodeId(guild ? TEXT_TITLE_GUILD : TEXT_TITLE_OTHER));
    Refresh(frame);
    // Matched by the unregistering in the destroy message; from here on a change of the battles
    // runs OnBattlesChanged.
    FrameRegisterMsg(frame, UI_MSG_TOURN_CHANGED);
}

// Places children right to left along a row from x, each at least the minimum width.
float Row(uint32_t frame, std::initializer_list<uint32_t> codes, float right, float y,
          float height) {
    for (uint32_t code : codes) {
        const uint32_t child = FrameGetChild(frame, code);
        if (!child || !FrameIsShown(child))
            continue;
        // With right at 400 and children measuring 80 and 120, the first is widened to 100 and
        // starts at 300, the second starts at 180.
        const float w = std::max(FrameMeasure(child, Coord2f{0, 0}).x, BUTTON_MIN_WIDTH);
        right -= w;
        // In a window too narrow for the row the start is held at 0, so children overlap there but
        // do not leave the window.
        FrameSetRect(child, Coord2f{std::max(right, 0.0f), y}, Coord2f{w, height});
    }
    return right;
}

void Arrange(uint32_t frame, Coord2f size) {
    // The tallest shown button sets the height of the whole row; hidden ones do not count.
    float rowHeight = 0;
    for (uint32_t code : {BATTLE_CHILD_CANCEL, BATTLE_CHILD_MAIN, BATTLE_CHILD_DETAILS})
        if (const uint32_t child = FrameGetChild(frame, code); child && FrameIsShown(child))
            rowHeight = std::max(rowHeight, FrameMeasure(child, Coord2f{0, 0}).y);
    Row(frame, {BATTLE_CHILD_CANCEL, BATTLE_CHILD_MAIN, BATTLE_CHILD_DETAILS}, size.x, 0,
        rowHeight);
    // The first free y past the button row. A row of 20 gives 23; a name row of 18 moves it on to
    // 44. With the name row hidden the list takes that space.
    float bottom = rowHeight + GAP_BUTTONS;
    const uint32_t label = FrameGetChild(frame, BATTLE_CHILD_LABEL);
    const uint32_t edit = FrameGetChild(frame, BATTLE_CHILD_NAME);
    if (label && edit && FrameIsShown(edit)) {
        const Coord2f l = FrameMeasure(label, Coord2f{0, 0});
        const float h = std::max(l.y, FrameMeasure(edit, Coord2f{0, 0}).y);
        FrameSetRect(label, Coord2f{0, bottom}, Coord2f{l.x, h});
        const float x = l.x + GAP_NAME;
        // The edit takes the width the label leaves, but never a negative one.
        FrameSetRect(edit, Coord2f{x, bottom}, Coord2f{std::max(size.x - x, 0.0f), h});
        bottom += h + GAP_BUTTONS;
    }
    if (const uint32_t view = FrameGetChild(frame, BATTLE_CHILD_LIST))
        FrameSetRect(view, Coord2f{0, bottom},
                     Coord2f{size.x, std::max(size.y - bottom, 0.0f)});
}

// ---- Battle entry ----

const EntryRow* RowOf(uint32_t type) {
    for (const EntryRow& row : ENTRY_ROWS)
        if (row.type == type)
            return &row;
    return nullptr;
}

const char16_t* EntryTextOf(const EntryText& t, const PartyListing& b) {
    char16_t name[PARTY_LISTING_NAME_CHARS + 1];
    NameOf(b, name);
    PtBattleTournament tourn = {};
    // The tournament is looked up only for the two kinds of text that use it, so the others work
    // without one.
    const bool haveTournament =
        (t.params == P_TOURNAMENT || t.params == P_VALUES) &&
        PtBattleSvc().tournament(b.tournament, &tourn);
    switch (t.params) {
    case P_NONE:
        return TextEncodeId(t.id);
    case P_NAME:
        return TextEncode(t.id, TEXT_PARAM_LITERAL1, name, 0);
    case P_NAME_NUMBER:
        // The second value is the record's field a, given as a number beside the literal name.
        return TextEncode(t.id, TEXT_PARAM_LITERAL1, name, TEXT_PARAM_NUM1, b.a, 0);
    case P_TOURNAMENT:
        if (!haveTournament)
            return nullptr;
        return TextEncode(t.id, TEXT_PARAM_CODED1, TextEncodeId(tourn.nameText), 0);
    case P_VALUES:
        if (!haveTournament)
            return nullptr;
        // The numbers go in crosswise: the first is the tournament's b, the second its a, with the
        // ticket's name as the coded text.
        return TextEncode(t.id, TEXT_PARAM_NUM1, tourn.b, TEXT_PARAM_CODED1,
                          TextEncodeId(PtBattleSvc().ticketName(tourn.ticket)),
                          TEXT_PARAM_NUM1 + 1, tourn.a, 0);
    }
    return nullptr;
}

void SetEntryText(uint32_t entry, uint32_t code, const EntryText& t, const PartyListing& b) {
    const uint32_t child = FrameGetChild(entry, code);
    if (!child || !t.id)
        return; // a battle of type 1 in a guild outpost has no texts: it shows none
    // A text whose tournament is unknown comes back null, and the child is then left without text.
    if (const char16_t* coded = EntryTextOf(t, b))
        CtlTextMlSetCodedText(child, coded);
}

// The battle is read only here, at creation. An entry does not follow later changes; Fill replaces
// it when the battles change.
void CreateEntry(uint32_t entry, uint32_t battleId) {
    FrameCreate(entry, ENTRY_CHILD_STYLES, BATTLE_ENTRY_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    if (const uint32_t hl = FrameCreate(entry, ENTRY_CHILD_STYLES, BATTLE_ENTRY_CHILD_HIGHLIGHT,
                                        SelectionHighlightProc, nullptr, nullptr))
        FrameSetLayer(hl, -1);
    FrameCreate(entry, ENTRY_CHILD_STYLES, BATTLE_ENTRY_CHILD_DESC, CtlTextMlProc, nullptr,
                nullptr);
    if (const uint32_t title = FrameCreate(entry, TITLE_STYLES, BATTLE_ENTRY_CHILD_TITLE,
                                           CtlTextMlProc, nullptr, nullptr))
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    // Clicks are handled by the entry's own procedure, so the icon and the texts, which cover much
    // of it, must not take the mouse themselves.
    for (uint32_t code : {BATTLE_ENTRY_CHILD_ICON, BATTLE_ENTRY_CHILD_DESC, BATTLE_ENTRY_CHILD_TITLE})
        if (const uint32_t child = FrameGetChild(entry, code))
            FrameSetMouseFlags(child, 0, ~0u);
    const PartyListing* b = FindBattle(battleId);
    const EntryRow* row = b ? RowOf(b->kind) : nullptr;
    // Covers both a battle that has gone and a type without a row; the entry stays in the list
    // with its children but without texts.
    if (!row) {
        LogMsg(LOG_ERROR, "Battle guide: battle %u of an unknown type is shown without texts",
               battleId);
        return;
    }
    // 0 picks the guild texts; any other mission type gets the second set.
    const uint32_t m = GuildMission() ? 0 : 1;
    SetEntryText(entry, BATTLE_ENTRY_CHILD_TITLE, row->title[m], *b);
    SetEntryText(entry, BATTLE_ENTRY_CHILD_DESC, row->desc[m], *b);
}

void ArrangeEntry(uint32_t entry, Coord2f size) {
    if (const uint32_t hl = FrameGetChild(entry, BATTLE_ENTRY_CHILD_HIGHLIGHT))
        FrameSetRect(hl, Coord2f{0, 0}, size);
    // Works from size.y downwards. At a height of 100 top is 92 and the icon starts at 28; a title
    // 16 high starts at 76, and the description then ends at 68.
    float top = size.y - LINE_HALF;
    if (const uint32_t icon = FrameGetChild(entry, BATTLE_ENTRY_CHILD_ICON))
        FrameSetRect(icon, Coord2f{LINE_HALF, std::max(top - ICON_SIZE, LINE_HALF)},
                     Coord2f{ICON_SIZE, ICON_SIZE});
    const float x = LINE_HALF + ICON_SIZE + LINE_HALF;
    const float w = std::max(size.x - x, 0.0f);
    for (uint32_t code : {BATTLE_ENTRY_CHILD_TITLE, BATTLE_ENTRY_CHILD_DESC}) {
        const uint32_t child = FrameGetChild(entry, code);
        if (!child)
            continue;
        // The height depends on the wrapping, so each text is measured at the width it will get.
        const float h = FrameMeasure(child, Coord2f{w, 0}).y;
        FrameSetRect(child, Coord2f{x, top - h}, Coord2f{w, h});
        top -= h + LINE_HALF;
    }
}

// Must use the same width and gaps as ArrangeEntry, or the texts would not fit the height given
// here. Texts of 16 and 32 make 56 with the gap, so the icon's 64 decides and the result is 80;
// texts of 16 and 64 make 88, so the result is 104.
float EntryHeight(uint32_t entry, float width) {
    const float w = std::max(width - (LINE_HALF + ICON_SIZE + LINE_HALF), 0.0f);
    float texts = LINE_HALF;
    for (uint32_t code : {BATTLE_ENTRY_CHILD_TITLE, BATTLE_ENTRY_CHILD_DESC})
        if (const uint32_t child = FrameGetChild(entry, code))
            texts += FrameMeasure(child, Coord2f{w, 0}).y;
    return std::max(ICON_SIZE, texts) + 2 * LINE_HALF;
}

} // namespace ptbattleguide

void PtBattleSvcInstall(const PtBattleSvcProcs* procs) {
    ptbattleguide::s_battleSvc.Install(procs);
}
// Callers here ask for the table at each use and keep no copy of it.
const PtBattleSvcProcs& PtBattleSvc() {
    return ptbattleguide::s_battleSvc.Get();
}

uint32_t PtBattleSortCode(uint32_t type) {
    // The bound comes from the table itself, so types 0 to 7 are looked up and a larger one cannot
    // read past the end.
    if (type < std::size(ptbattleguide::SORT_CODES))
        return ptbattleguide::SORT_CODES[type];
    LogMsg(LOG_ERROR,
           "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!",
           type);
    return 0;
}

// Gives the caption and whether the press is allowed, without changing anything. The typed name
// matters only for type 3; without a battle the button tells that none is selected.
PtBattleAction PtBattleMainAction(const PartyListing* battle, bool nameTyped) {
    if (!battle)
        return {ptbattleguide::TEXT_NONE_SELECTED, false};
    switch (battle->kind) {
    case 0:
    case 1:
    case 2:
    case 4:
        return {ptbattleguide::TEXT_ENTER, true};
    case ptbattleguide::BATTLE_TYPE_NAMED:
        return {ptbattleguide::TEXT_ENTER_NAMED, nameTyped};
    // Shares its caption with type 3 but is enabled without a typed name.
    case 5:
        return {ptbattleguide::TEXT_ENTER_NAMED, true};
    case ptbattleguide::BATTLE_TYPE_TOURNAMENT:
        return {ptbattleguide::TEXT_JOIN, true};
    case ptbattleguide::BATTLE_TYPE_REGISTER: {
        PtBattleTournament t = {};
        // A battle whose tournament is unknown cannot be registered for.
        if (!PtBattleSvc().tournament(battle->tournament, &t))
            return {ptbattleguide::TEXT_REGISTER, false};
        // A known tournament still blocks registering when its ticket has the one value that rules
        // out entry.
        return {ptbattleguide::TEXT_REGISTER, t.ticket != ptbattleguide::TICKET_NOT_ENTERABLE};
    }
    case ptbattleguide::BATTLE_TYPE_CLOSED:
        return {ptbattleguide::TEXT_JOIN, false};
    default:
        return {ptbattleguide::TEXT_NONE_SELECTED, false};
    }
}

int PtBattleGuideProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The base creates its part first, and its result is returned whatever Create does
        // afterwards.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        ptbattleguide::Create(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(frame, UI_MSG_TOURN_CHANGED);
        break;
    case FRAME_MSG_CLOSE:
        // The window always lets itself close; closing stops the countdown.
        if (p2)
            *static_cast<uint32_t*>(p2) = 0;
        PtBattleSvc().stopCountdown();
        break;
    case FRAME_MSG_NOTIFY:
        if (p1)
            ptbattleguide::OnNotify(frame, *static_cast<const FrameNotify*>(p1));
        // Notifications end here, also those that OnNotify ignores; the base does not see them.
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            ptbattleguide::Arrange(frame, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case UI_MSG_TOURN_CHANGED:
        ptbattleguide::OnBattlesChanged(frame);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int PtBattleEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t entry = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // p1 points to the creation parameter, and that parameter is the battle id itself in
        // pointer form, as Fill passed it. A null p1 gives 0, which is logged.
        const uint32_t battle =
            uint32_t(reinterpret_cast<uintptr_t>(p1 ? *static_cast<void* const*>(p1) : nullptr));
        if (!battle)
            LogMsg(LOG_ERROR, "Battle guide: an entry without a battle");
        ptbattleguide::CreateEntry(entry, battle);
        return result;
    }
    // Both messages take one path: comparing the message id gives 1 for select and 0 for deselect.
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        if (const uint32_t hl = FrameGetChild(entry, BATTLE_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(hl, GM_SELECTION_MSG_SET_SELECTED,
                         ptbattleguide::BattlePtr(hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT), nullptr);
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        // The mouse state in p1 is handed to the highlight unchanged, and the message still goes
        // on to the base.
        if (const uint32_t hl = FrameGetChild(entry, BATTLE_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(hl, GM_SELECTION_MSG_SET_HIGHLIGHTED, p1, nullptr);
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            // Selecting comes before activating, because the guide acts on the list's selection
            // and not on the entry that was clicked.
            FrameNotifyParent(entry, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
            if (m->doubleClick)
                FrameNotifyParent(entry, BATTLE_ENTRY_NOTIFY_ACTIVATE, nullptr, nullptr);
            // Activating may have destroyed the guide, so the entry is not used again after the
            // notifications.
            return 1;
        }
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            ptbattleguide::ArrangeEntry(entry, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        // The entry accepts the width it is offered and derives only its height, from the wrapped
        // texts.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
            *m->result = Coord2f{m->w, ptbattleguide::EntryHeight(entry, m->w)};
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
