/*
 * Opens, closes, places and labels the game screen's floating windows, which are described by one
 * constant table. A window's row number is its dialog index, and that index added to a base gives
 * its child code under the screen frame, so whether a window is open is found by looking up the
 * child and no handle is stored. Requests to show or toggle go through GmViewShowDialog, which
 * records visibility in the preferences and creates, activates or destroys the frame.
 * Notifications from the windows come back through GmViewDialogNotify, which closes them or passes
 * messages between them. Window procedures and outside services are read from two replaceable
 * records.
 */
#include "ui/game/screen/gmfloat.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/constkey.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/character/attributes/attribframe.h"
#include "ui/game/pvp/autotourn/atnmain.h"
#include "ui/game/feat/featboard.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/hud/gmannouncement.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/skills/gmdeckbuilder.h"
#include "ui/game/items/gmdye.h"
#include "ui/game/social/gmfriendslist.h"
#include "ui/game/character/gmhairstyle.h"
#include "ui/game/hud/gmhelpguide.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/agents/gmmercenaryroster.h"
#include "ui/game/agents/gmnpc.h"
#include "ui/game/agents/gmpetcommander.h"
#include "ui/game/party/gmselectmission.h"
#include "ui/game/skills/gmskilldlgs.h"
#include "ui/game/trade/gmtrade.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/social/gmvote.h"
#include "ui/game/guild/guwindow.h"
#include "ui/game/items/inventory/inv.h"
#include "ui/game/items/inventory/invaccount.h"
#include "ui/game/items/inventory/invaggregate.h"
#include "ui/game/items/inventory/invaux.h"
#include "ui/game/items/inventory/invequipset.h"
#include "ui/game/items/inventory/invsalvage.h"
#include "ui/game/map/gmmapwindow.h"
#include "ui/game/pvp/observe/obgameselect.h"
#include "ui/game/party/ptbattleguide.h"
#include "ui/game/party/ptminionroster.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/items/pvpitem/pvpitemcreate.h"
#include "ui/game/quest/questlog.h"
#include "ui/game/pvp/score/scorechart.h"
#include "ui/game/skills/templates/templatescode.h"
#include "ui/game/skills/templates/templatesload.h"
#include "ui/game/skills/templates/templatesmanage.h"
#include "ui/game/skills/templates/templatessave.h"
#include "ui/game/items/vendor/vendor.h"

#include <atomic>
#include <iterator>

namespace gmfloat {
namespace {

// Short names for the "has none" values, to keep the table's columns narrow. A row holds the name,
// styles, class flags, flags, title text, key, start menu item and preference. The row order is
// part of the contract: the dialog index selects the row, the window procedure and the child code
// alike, so a row that is added or moved needs the matching index changes.
constexpr uint32_t T = GMFLOAT_NO_TITLE, K = GMFLOAT_NO_KEY, I = GMFLOAT_NO_ITEM,
                   P = GMFLOAT_NO_PREF;

// clang-format off
constexpr GmFloatDialog s_floatingDialogs[] = {
    {u"AgentCommander0",    0x63, 0x20, 0x1,  T,     220, I,  51},
    {u"AgentCommander1",    0x63, 0x20, 0x1,  T,     221, I,  52},
    {u"AgentCommander2",    0x63, 0x20, 0x1,  T,     222, I,  53},
    {u"AgentCommander3",    0x63, 0x20, 0x1,  T,     294, I,  94},
    {u"AgentCommander4",    0x63, 0x20, 0x1,  T,     295, I,  95},
    {u"AgentCommander5",    0x63, 0x20, 0x1,  T,     296, I,  96},
    {u"AgentCommander6",    0x63, 0x20, 0x1,  T,     297, I,  97},
    {u"Announcement",       0x59, 0x20, 0x0,  823,   K,   I,  P},
    {u"Attributes",         0x59, 0x20, 0x1,  706,   138, 1,  54},
    {u"AutoTourn",          0x59, 0x20, 0x0,  T,     K,   I,  55},
    {u"DeckBuilder",        0x59, 0x20, 0x1,  T,     143, 2,  56},
    {u"Dye",                0x59, 0x20, 0x0,  56399, K,   I,  57},
    {u"FeatBoard",          0x59, 0x20, 0x0,  T,     K,   I,  P},
    {u"Friends",            0x59, 0x20, 0x1,  1343,  185, 4,  58},
    {u"Guild",              0x59, 0x20, 0x1,  1344,  186, 5,  59},
    {u"HairStyle",          0x41, 0x20, 0x0,  84433, K,   I,  60},
    {u"HelpGuide",          0x59, 0x20, 0x1,  69097, 228, 6,  61},
    {u"Inventory",          0x41, 0x20, 0x1,  T,     139, 7,  62},
    {u"InvAccount",         0x41, 0x20, 0x0,  795,   K,   I,  63},
    {u"InvAggregate",       0x59, 0x20, 0x1,  843,   184, 0,  64},
    {u"InvAuxiliary",       0x41, 0x0,  0x20, 802,   K,   I,  65},
    {u"InvEquipSet",        0x41, 0x20, 0x0,  1161,  K,   I,  P},
    {u"InvUpgrade",         0x41, 0x30, 0x0,  39909, K,   I,  91},
    {u"MapWindow",          0x59, 0x20, 0x1,  T,     182, 9,  66},
    {u"MercenaryRoster",    0x41, 0x20, 0x0,  93655, K,   I,  P},
    {u"NPCInteract",        0x1,  0x20, 0x0,  T,     K,   I,  P},
    {u"ObserveSelect",      0x59, 0x20, 0x1,  827,   194, 10, 68},
    {u"PartyBattle",        0x59, 0x20, 0x0,  T,     K,   I,  71},
    {u"PartyMinions",       0x59, 0x20, 0x3,  88052, 253, I,  93},
    {u"PartySearch",        0x59, 0x20, 0x1,  52266, 191, 14, 73},
    {u"PetCommanderPlayer", 0x63, 0x20, 0x0,  T,     223, I,  74},
    {u"PetCommanderHero0",  0x63, 0x20, 0x0,  T,     224, I,  75},
    {u"PetCommanderHero1",  0x63, 0x20, 0x0,  T,     225, I,  76},
    {u"PetCommanderHero2",  0x63, 0x20, 0x0,  T,     226, I,  77},
    {u"PetCommanderHero3",  0x63, 0x20, 0x0,  T,     254, I,  98},
    {u"PetCommanderHero4",  0x63, 0x20, 0x0,  T,     255, I,  99},
    {u"PetCommanderHero5",  0x63, 0x20, 0x0,  T,     256, I,  100},
    {u"PetCommanderHero6",  0x63, 0x20, 0x0,  T,     257, I,  101},
    {u"PvpItemCreate",      0x59, 0x20, 0x0,  50515, 218, I,  78},
    {u"Quest",              0x59, 0x20, 0x1,  1116,  142, 15, 79},
    {u"Salvage",            0x41, 0x30, 0x0,  38526, K,   I,  80},
    {u"ScoreChart",         0x59, 0x20, 0x1,  1151,  189, 16, 81},
    {u"SelectMission",      0x59, 0x20, 0x0,  836,   K,   I,  83},
    {u"DlgSkillCapture",    0x59, 0x20, 0x0,  860,   K,   I,  P},
    {u"DlgSkillPlace",      0x1,  0x20, 0x0,  T,     K,   I,  P},
    {u"SkillTome",          0x59, 0x20, 0x0,  T,     K,   I,  84},
    {u"TempltCodeEquip",    0x41, 0x20, 0x0,  50525, 209, I,  P},
    {u"TempltCodeSkill",    0x41, 0x20, 0x0,  50526, 210, I,  P},
    {u"TempltLoadEquip",    0x59, 0x20, 0x0,  50525, 209, I,  85},
    {u"TempltLoadSkill",    0x59, 0x20, 0x0,  50526, 210, I,  85},
    {u"TempltManage",       0x59, 0x20, 0x0,  54203, 211, I,  87},
    {u"TempltSaveEquip",    0x59, 0x20, 0x0,  50530, 212, I,  88},
    {u"TempltSaveSkill",    0x59, 0x20, 0x0,  50531, 213, I,  89},
    {u"DlgTrade",           0x41, 0x20, 0x0,  T,     K,   I,  90},
    {u"Vendor",             0x59, 0x20, 0x0,  T,     K,   I,  P},
    {u"NPCInteract",        0x41, 0x20, 0x0,  T,     K,   I,  P},
    {u"Vote",               0x0,  0x30, 0x0,  T,     K,   I,  P},
};
// clang-format on
static_assert(std::size(s_floatingDialogs) == GMFLOAT_DIALOGS);
// The highest code used is the base plus GMFLOAT_DIALOGS - 1. The check keeps the windows' codes
// inside the range, so a longer table fails to compile instead of running past its end.
static_assert(uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + uint32_t(GMFLOAT_DIALOGS) <=
              uint32_t(CONTROL_DIRECTLY_MAPPED_TERM));

// Row numbers in the table above, by template kind: kind 0 is row 46, "TempltCodeEquip", and kind
// 6 is row 52, "TempltSaveSkill". A row inserted before them shifts these numbers.
constexpr uint32_t templateToDialogMap[GMFLOAT_TEMPLATE_KINDS] = {46, 47, 48, 49, 50, 51, 52};

// What 70 and 71 mean is up to the receiving window: a pet window answers 70 with its pet's agent
// id, while the inventory gets it without data.
constexpr uint32_t MSG_DIALOG_DATA = 70;
constexpr uint32_t MSG_DIALOG_DATA_2 = 71;
constexpr uint32_t CHILD_CHAT = 12;
constexpr uint32_t CHILD_LEAVE_OBSERVE = 87;
constexpr uint32_t LEAVE_OBSERVE_STYLES = 0x254000;
constexpr uint32_t TEXT_LEAVE_OBSERVE = 830;
constexpr uint32_t TEXT_BUTTON_YES = 25, TEXT_BUTTON_NO = 26;
// The same number as in the InvAggregate row; the two have to agree, since the inventory's
// notification writes this preference directly.
constexpr uint32_t PREF_INV_AGGREGATE = 64;
// Handled before the code that looks at the particular window, so a window cannot use 1 for a
// notification of its own.
constexpr uint32_t NOTIFY_CLOSE = 1;
constexpr uint32_t ALLEGIANCE_ENEMY = 3;

// Windows whose owners are built are made by them from the start.
constexpr GmFloatProcs BuiltWindows() {
    // Value-initialised, so an index left out below holds null. DialogProc then logs it and the
    // window is not opened.
    GmFloatProcs p{};
    p.procs[DLG_ANNOUNCEMENT] = GmAnnouncementProc;
    p.procs[DLG_INVENTORY] = InvWindowProc;
    p.procs[DLG_ATTRIBUTES] = AttribFrameProc;
    p.procs[DLG_AUTO_TOURN] = AutoTournMainProc;
    p.procs[DLG_DECK_BUILDER] = DeckBuilderProc;
    p.procs[DLG_DYE] = GmDyeProc;
    p.procs[DLG_HAIR_STYLE] = GmStylistProc;
    p.procs[DLG_FEAT_BOARD] = FeatBoardProc;
    p.procs[DLG_INV_ACCOUNT] = InvAccountProc;
    p.procs[DLG_INV_AGGREGATE] = InvAggregateProc;
    p.procs[DLG_INV_AUXILIARY] = InvAuxProc;
    p.procs[DLG_INV_EQUIP_SET] = InvEquipSetProc;
    p.procs[DLG_INV_UPGRADE] = InvUpgradeProc;
    p.procs[DLG_SALVAGE] = InvSalvageProc;
    p.procs[DLG_VENDOR] = VendorFrameProc;
    // The second "NPCInteract" row is the vendor window too, under its own index, so both can be
    // looked up and closed separately.
    p.procs[DLG_VENDOR_NPC] = VendorFrameProc;
    p.procs[DLG_TRADE] = GmTradeProc;
    p.procs[DLG_MAP_WINDOW] = MapWindow;
    p.procs[DLG_PVP_ITEM_CREATE] = PvpItemCreateProc;
    for (uint32_t slot = 0; slot < DLG_AGENT_COMMANDERS; ++slot)
        p.procs[DLG_AGENT_COMMANDER0 + slot] = GmAgentCommanderProc;
    // Relies on the player's pet window directly preceding the seven hero ones: rows 30 to 37,
    // eight windows with one procedure.
    for (uint32_t i = DLG_PET_COMMANDER_PLAYER; i <= DLG_PET_COMMANDER_HERO0 + 6; ++i)
        p.procs[i] = GmPetCommanderProc;
    p.procs[DLG_SELECT_MISSION] = GmSelectMissionProc;
    p.procs[DLG_NPC_INTERACT] = GmNpcProc;
    p.procs[DLG_QUEST] = QuestLogProc;
    p.procs[DLG_GUILD] = GuildWindowProc;
    p.procs[DLG_HELP_GUIDE] = GmHelpGuideProc;
    p.procs[DLG_VOTE] = GmVoteProc;
    p.procs[DLG_FRIENDS] = GmFriendsProc;
    p.procs[DLG_SCORE_CHART] = ScoreChartProc;
    p.procs[DLG_PARTY_SEARCH] = PtSearchProc;
    p.procs[DLG_OBSERVE_SELECT] = ObGameSelectProc;
    p.procs[DLG_PARTY_MINIONS] = PtMinionWindowProc;
    p.procs[DLG_PARTY_BATTLE] = PtBattleGuideProc;
    p.procs[DLG_MERCENARY_ROSTER] = GmMercenaryRosterProc;
    p.procs[DLG_SKILL_CAPTURE] = DlgSkillCaptureProc;
    p.procs[DLG_SKILL_PLACE] = DlgSkillPlaceProc;
    p.procs[DLG_SKILL_TOME] = SkillTomeProc;
    // Indices are taken through the template map, so the kinds are tied to their rows in one
    // place: kinds 0 and 1 give rows 46 and 47.
    for (uint32_t kind : {0u, 1u})
        p.procs[templateToDialogMap[kind]] = TemplatesCodeProc;
    for (uint32_t kind : {2u, 3u})
        p.procs[templateToDialogMap[kind]] = TemplatesLoadProc;
    p.procs[templateToDialogMap[4]] = TemplatesManageProc;
    for (uint32_t kind : {5u, 6u})
        p.procs[templateToDialogMap[kind]] = TemplatesSaveProc;
    return p;
}
constexpr GmFloatProcs s_procsNull = BuiltWindows();
// Constant initialisation makes the record usable even from other static constructors, whatever
// order they run in.
constinit CUpcall<GmFloatProcs> s_procs(&s_procsNull);
// One flag for each window, so that a miss on one does not hide the report of another.
std::atomic<bool> s_procMissLogged[GMFLOAT_DIALOGS];

// The functions behind GmFloatSvc() unless another record is installed. Code here calls them
// through that record, so a direct call would bypass a replacement.
constexpr GmFloatSvcProcs s_svcDefaults = {
    .PrefGetWindowVisible = PrefGetWindowVisible,
    .PrefSetWindowVisible = PrefSetWindowVisible,
    .PrefGetWindow = PrefGetWindow,
    .PrefGetWindowForFrame = PrefGetWindowForFrame,
    .PrefSetWindow = PrefSetWindow,
    .FrameEnumOsKeys = FrameEnumOsKeys,
    .ConstKeyGetText = ConstKeyGetText,
    .CharCliPetGet = CharCliPetGet,
    .HeroCommanderSlot = GmHeroCommanderSlotOfAgent,
};
constinit CUpcall<GmFloatSvcProcs> s_svc(&s_svcDefaults);

uint32_t Code(uint32_t index) {
    return GMVIEW_CHILD_FLOATING_FIRST + index;
}
// Returns 0 when the window is not open; this lookup is the sole test for that here.
uint32_t Find(uint32_t frame, uint32_t index) {
    return FrameGetChild(frame, Code(index));
}

// Null when no procedure is installed for the window. The caller has to give up then, as the frame
// cannot be created without one.
FrameProc DialogProc(uint32_t index) {
    const FrameProc proc = GmFloatGetProcs().procs[index];
    if (!proc && UpcallFirstMiss(&s_procMissLogged[index]))
        LogMissingService("Game screen: no module for window %u (child %u); it is not opened",
                          unsigned(index), unsigned(GMVIEW_CHILD_FLOATING_FIRST + index));
    return proc;
}

// Used both on creation and when the labels are refreshed, so it depends on nothing but the row
// and the current key bindings.
void SetLabels(uint32_t dialog, const GmFloatDialog& row) {
    // The "no title" value is above the real text ids; such a row leaves the title to the window
    // itself.
    if (row.title < GMFLOAT_NO_TITLE)
        FrameSetTitle(dialog, TextEncodeId(row.title));
    if (row.key == GMFLOAT_NO_KEY)
        return;
    // A single request starting at index 0: the label shows one key, even if several are bound to
    // the action.
    unsigned enumIndex = 0;
    uint32_t osKey = 0;
    if (!GmFloatSvc().FrameEnumOsKeys(row.key, &enumIndex, &osKey))
        return;
    if (const char16_t* text = GmFloatSvc().ConstKeyGetText(osKey))
        FrameSetHotkeyLabel(dialog, text);
}

// Creates the window and applies what its row says: visibility, dialog class, labels, layout, then
// the saved placement. Returns 0 when there is no procedure or the frame could not be created. It
// does not look for a window already open under the code; GmViewShowDialog does that before
// calling.
uint32_t Create(uint32_t frame, uint32_t index, void* createParam) {
    const GmFloatDialog& row = s_floatingDialogs[index];
    const FrameProc proc = DialogProc(index);
    if (!proc)
        return 0;
    const uint32_t code = Code(index);
    const uint32_t dialog = FrameCreate(frame, row.styles, code, proc, createParam, row.name);
    if (!dialog)
        return 0;
    // A window opened while the screen hides its code starts hidden. It still exists and is
    // returned, so lookups count it as open.
    if (GmViewGetHideMask(code) != 0)
        FrameShow(dialog, false);
    FrameAddClass(dialog, UiCtlDlgProc, row.classFlags);
    SetLabels(dialog, row);
    // The form is applied to the screen frame, not to the new window, and before the saved
    // placement, which therefore has the last word.
    FrameApplyForm(frame, u"GmView-Dialog");
    // The stored size is kept just along the axes the class flags allow to be resized. Rows
    // without a preference stay where the form and the window put them.
    if (row.pref < GMFLOAT_NO_PREF)
        GmViewPlaceFromPref(dialog, (row.classFlags & UI_DLG_SIZE_X) != 0,
                            (row.classFlags & UI_DLG_SIZE_Y) != 0, row.pref);
    return dialog;
}

// The game's own question: the screens' OK box would add an OK button and styles of its own
// beside the prompt's yes and no.
void LeaveObservePrompt(uint32_t frame) {
    DlgMsgButtonAsk(frame, LEAVE_OBSERVE_STYLES, CHILD_LEAVE_OBSERVE,
                    TextEncodeId(TEXT_LEAVE_OBSERVE), TEXT_BUTTON_YES, TEXT_BUTTON_NO);
}

} // namespace
} // namespace gmfloat

void GmViewLeaveObservePrompt(uint32_t frame) {
    gmfloat::LeaveObservePrompt(frame);
}

// The range check that the show and toggle functions rely on; code that loops over the table reads
// the rows directly.
const GmFloatDialog& GmFloatGetDialog(uint32_t index) {
    ASSERTMSG(index < GMFLOAT_DIALOGS, "dialog < arrsize(s_floatingDialogs)");
    return gmfloat::s_floatingDialogs[index];
}

void GmFloatProcsInstall(const GmFloatProcs* procs) {
    gmfloat::s_procs.Install(procs);
}
const GmFloatProcs& GmFloatGetProcs() {
    return gmfloat::s_procs.Get();
}
void GmFloatSvcInstall(const GmFloatSvcProcs* procs) {
    gmfloat::s_svc.Install(procs);
}
const GmFloatSvcProcs& GmFloatSvc() {
    return gmfloat::s_svc.Get();
}

// Shows or closes a window and returns its frame, or 0 if it was closed or could not be created.
// Without a create parameter an open window is just activated. With one it is destroyed and made
// again, because the parameter reaches a window solely at creation.
uint32_t GmViewShowDialog(uint32_t frame, uint32_t index, bool shown, void* createParam) {
    const GmFloatDialog& row = GmFloatGetDialog(index);
    // Written before the window is touched, so the preference records what was asked for, even if
    // creation then fails.
    if (row.flags & GMFLOAT_FLAG_PREF_VISIBLE)
        GmFloatSvc().PrefSetWindowVisible(row.pref, shown);
    const uint32_t existing = gmfloat::Find(frame, index);
    if (!shown) {
        if (existing)
            FrameDestroy(existing);
        return 0;
    }
    if (existing) {
        if (!createParam) {
            FrameActivate(existing);
            return existing;
        }
        // The old window goes first, since the new one takes the same child code.
        FrameDestroy(existing);
    }
    return gmfloat::Create(frame, index, createParam);
}

uint32_t GmViewToggleDialog(uint32_t frame, uint32_t index, void* createParam) {
    // Called for its range check alone: the lookup in the next line would otherwise turn a bad
    // index into some other child's code.
    GmFloatGetDialog(index);
    return GmViewShowDialog(frame, index, !gmfloat::Find(frame, index), createParam);
}

// Both "NPCInteract" rows are closed, as talking to an NPC may have opened either the dialogue or
// the vendor window.
void GmViewCloseNpcDialogs(uint32_t frame) {
    GmViewShowDialog(frame, DLG_NPC_INTERACT, false, nullptr);
    GmViewShowDialog(frame, DLG_VENDOR_NPC, false, nullptr);
}

// Closes the open windows except the trade, which stays. It uses FrameClose and does not write the
// visibility preferences itself, unlike GmViewShowDialog. The chat, which is not in the table,
// gets a message without data instead.
void GmViewCloseAllDialogs(uint32_t frame) {
    for (uint32_t i = 0; i < GMFLOAT_DIALOGS; ++i)
        if (i != DLG_TRADE)
            if (const uint32_t dialog = gmfloat::Find(frame, i))
                FrameClose(dialog);
    if (const uint32_t chat = FrameGetChild(frame, gmfloat::CHILD_CHAT))
        FrameSendMsg(chat, gmfloat::MSG_DIALOG_DATA, nullptr, nullptr);
}

// Turns a template kind into a dialog index for the show functions; kind 4, for example, gives 50,
// the "TempltManage" row.
uint32_t GmTemplatesDialogToWindow(uint32_t templateKind) {
    ASSERTMSG(templateKind < std::size(gmfloat::templateToDialogMap),
              "templatesDialog < arrsize(templateToDialogMap)");
    return gmfloat::templateToDialogMap[templateKind];
}

// Carries out a start menu item and returns the window it opened. The result is 0 if the item is
// unavailable, closed its window or does not belong to a floating window: item 15 toggles the
// quest log, while item 8 toggles the world map and returns 0.
uint32_t GmViewOpenStartMenuItem(uint32_t frame, uint32_t item) {
    // The window each item toggles; NONE for the items that do something else.
    constexpr uint32_t NONE = ~0u;
    // Indexed by the same numbers as the table's item column: the Quest row has item 15, and entry
    // 15 here is DLG_QUEST. NONE cannot be 0, because 0 is the index of the first agent commander.
    constexpr uint32_t windows[GMFLOAT_NO_ITEM] = {
        DLG_INV_AGGREGATE,
        DLG_ATTRIBUTES,
        DLG_DECK_BUILDER,
        NONE,
        DLG_FRIENDS,
        DLG_GUILD,
        DLG_HELP_GUIDE,
        DLG_INVENTORY,
        NONE,
        DLG_MAP_WINDOW,
        DLG_OBSERVE_SELECT,
        NONE,
        NONE,
        NONE,
        DLG_PARTY_SEARCH,
        DLG_QUEST,
        DLG_SCORE_CHART,
    };
    // The range test stands first, so an item that is too large reaches neither the availability
    // service nor the array.
    if (item >= GMFLOAT_NO_ITEM || !GmViewSvc().GmStartMenuIsItemAvailable(item))
        return 0;
    if (windows[item] != NONE)
        return GmViewToggleDialog(frame, windows[item], nullptr);
    switch (item) {
    case 3:
        FrameBroadcastMsg(0x1000016c, nullptr, nullptr);
        break;
    case 8:
        GmViewToggleWorldMap(frame);
        break;
    case 11:
        gmfloat::LeaveObservePrompt(frame);
        break;
    case 12:
        FrameBroadcastMsg(0x1000016d, nullptr, nullptr);
        break;
    case 13:
        GmViewTogglePartyWindow(frame);
        break;
    default:
        break;
    }
    return 0;
}

// Moves a window to its stored placement: the preference is read, converted to a frame position
// and applied.
void GmViewPlaceFromPref(uint32_t frame, bool keepWidth, bool keepHeight, uint32_t pref) {
    PrefWindow window = {};
    GmFloatSvc().PrefGetWindow(pref, &window);
    FramePosition pos = {};
    PrefGetWindowPosition(&window, &pos);
    FrameSetPosition(frame, &pos);
    // Done after the position is set, so that a width coming with the stored placement does not
    // remain on a window that cannot be resized that way.
    if (!keepWidth)
        FrameSetWidth(frame, 0);
    if (!keepHeight)
        FrameSetHeight(frame, 0);
}

// The reverse of GmViewPlaceFromPref: the frame's current position is converted to the stored form
// for this preference and written back.
void GmViewSavePlacement(uint32_t frame, uint32_t pref) {
    FramePosition pos = {};
    FrameGetPosition(frame, &pos);
    PrefWindow window = {};
    GmFloatSvc().PrefGetWindowForFrame(pref, &pos, &window);
    GmFloatSvc().PrefSetWindow(pref, &window);
}

// Handles what a floating window tells its parent. An index outside the table is ignored rather
// than asserted. Messages meant for another window are dropped when that window is not open.
void GmViewDialogNotify(uint32_t frame, uint32_t index, uint32_t notify, void* data) {
    if (index >= GMFLOAT_DIALOGS)
        return;
    // Goes through GmViewShowDialog, so that closing a window also clears its visibility
    // preference where the row keeps one.
    if (notify == gmfloat::NOTIFY_CLOSE) {
        GmViewShowDialog(frame, index, false, nullptr);
        return;
    }
    switch (index) {
    case DLG_INVENTORY:
        if (notify == 7) {
            // Cleared even when the aggregate window is not open, so it will not come back with
            // the reopened windows.
            GmFloatSvc().PrefSetWindowVisible(gmfloat::PREF_INV_AGGREGATE, false);
            if (const uint32_t aggregate = gmfloat::Find(frame, DLG_INV_AGGREGATE))
                FrameDestroy(aggregate);
        } else if (notify == 8) {
            // A question from the inventory: the answer, 1 if the aggregate window is open and 0
            // if not, is written where data points.
            if (data)
                *static_cast<uint32_t*>(data) = gmfloat::Find(frame, DLG_INV_AGGREGATE) != 0;
        } else if (notify == 9) {
            GmViewToggleDialog(frame, DLG_INV_EQUIP_SET, nullptr);
        } else if (notify == 10) {
            GmViewMission m = {};
            GmViewSvc().GetMission(&m);
            // Creating PvP items is offered in outposts and to PvP characters; elsewhere the
            // request does nothing.
            if (m.mapKind == MISSION_MAP_OUTPOST && GmInputSvc().IsPvpCharacter())
                GmViewToggleDialog(frame, DLG_PVP_ITEM_CREATE, nullptr);
        }
        break;
    case DLG_INV_AGGREGATE:
        // Notification 2 is passed on as message 70 and 3 as 71, so changes in the aggregate
        // window reach an open inventory.
        if (notify == 2 || notify == 3)
            if (const uint32_t inventory = gmfloat::Find(frame, DLG_INVENTORY))
                FrameSendMsg(inventory,
                             notify == 2 ? gmfloat::MSG_DIALOG_DATA : gmfloat::MSG_DIALOG_DATA_2,
                             nullptr, nullptr);
        break;
    case DLG_TRADE:
        if (notify == GM_TRADE_NOTIFY_CLOSED) {
            GmViewNoteTradeEnded();
        } else if (notify == GM_TRADE_NOTIFY_ENDED) {
            // The target may have changed during the trade, so the button's state is worked out
            // again from the current one.
            const bool candidate = GmIsTradeCandidate(GmInputSvc().AvGetTarget());
            GmViewSetControlHidden(frame, GMVIEW_CHILD_TRADE_BUTTON, candidate, SHOW_TYPE_SINGLE);
        } else if (notify == GM_TRADE_NOTIFY_OPENED) {
            // A viewed prompt is a trade like one opened at once: the items to offer are in
            // the inventory, laid out beside the trade.
            GmViewShowDialog(frame, DLG_INVENTORY, true, nullptr);
            // Has to follow the opening of the inventory: creating a window applies the
            // "GmView-Dialog" form to this same frame, which would otherwise come after the
            // trade's layout.
            FrameApplyForm(frame, u"GmView-Trade");
            GmViewSetControlHidden(frame, GMVIEW_CHILD_TRADE_BUTTON, false, SHOW_TYPE_SINGLE);
        }
        break;
    case DLG_MAP_WINDOW:
        if (notify == 6)
            if (const uint32_t compass = FrameGetChild(frame, GMVIEW_CHILD_COMPASS))
                FrameSendMsg(compass, gmfloat::MSG_DIALOG_DATA_2, data, nullptr);
        break;
    case DLG_SELECT_MISSION:
        // Notification 3 becomes message 73 without data, and 6 becomes 71 with the sender's data
        // passed through.
        if (const uint32_t party = FrameGetChild(frame, CONTROL_PARTY_MAIN)) {
            if (notify == 3)
                FrameSendMsg(party, 73, nullptr, nullptr);
            else if (notify == 6)
                FrameSendMsg(party, gmfloat::MSG_DIALOG_DATA_2, data, nullptr);
        }
        break;
    default:
        break;
    }
}

// Opens the window that belongs to the pet's owner: the player's own, or the one matching the
// hero's commander slot. A hero in slot 2 gets DLG_PET_COMMANDER_HERO0 + 2. Returns 0 if the pet
// is unknown or its owner has no slot.
uint32_t GmViewOpenPetCommander(uint32_t frame, uint32_t petAgent) {
    // The pet comes from the server's agent list: one that is gone opens nothing.
    const CharCliPetData* pet = GmFloatSvc().CharCliPetGet(petAgent);
    if (!pet)
        return 0;
    uint32_t index = DLG_PET_COMMANDER_PLAYER;
    if (pet->owner != GmViewSvc().ControlledAgent()) {
        uint32_t slot = 0;
        // The upper bound keeps a large slot from selecting a row beyond the hero pet windows.
        if (!GmFloatSvc().HeroCommanderSlot(pet->owner, &slot) || slot >= DLG_AGENT_COMMANDERS)
            return 0;
        index = DLG_PET_COMMANDER_HERO0 + slot;
    }
    // The pet id is the create parameter, so a window already open for this owner is made again
    // for the new pet instead of merely being activated.
    return GmViewShowDialog(frame, index, true, reinterpret_cast<void*>(uintptr_t(petAgent)));
}

// The caller knows the pet but not the window, so each open pet window is asked which pet it
// shows. The search goes on after a match.
void GmViewClosePetCommander(uint32_t frame, uint32_t petAgent) {
    for (uint32_t i = DLG_PET_COMMANDER_PLAYER; i <= DLG_PET_COMMANDER_HERO0 + 6; ++i) {
        const uint32_t dialog = gmfloat::Find(frame, i);
        if (!dialog)
            continue;
        // Starts at 0, so a window that does not answer is not mistaken for one showing the pet.
        uint32_t pet = 0;
        FrameSendMsg(dialog, gmfloat::MSG_DIALOG_DATA, nullptr, &pet);
        if (pet == petAgent)
            FrameClose(dialog);
    }
}

// True for another player's agent that has a view and is not an enemy. Agents without a player,
// such as NPCs, and the player's own are ruled out by the player id.
bool GmIsTradeCandidate(uint32_t agent) {
    if (!agent || !GmViewSvc().AvAgentHasView(agent))
        return false;
    const uint32_t player = GmApi().AvGetPlayerId(agent);
    return player && player != GmApi().MissionCliGetPlayerId() &&
           GmViewSvc().AvGetAllegiance(agent) != gmfloat::ALLEGIANCE_ENEMY;
}

// Brings back the windows that were open according to the preferences. A row takes part if it
// stores its visibility and either has a start menu item or carries the reopen flag.
void GmViewReopenDialogs(uint32_t frame) {
    for (uint32_t i = 0; i < GMFLOAT_DIALOGS; ++i) {
        const GmFloatDialog& row = gmfloat::s_floatingDialogs[i];
        if (!(row.flags & GMFLOAT_FLAG_PREF_VISIBLE))
            continue;
        const bool hasItem = row.item != GMFLOAT_NO_ITEM;
        if (!hasItem && !(row.flags & GMFLOAT_FLAG_REOPEN))
            continue;
        if (!GmFloatSvc().PrefGetWindowVisible(row.pref))
            continue;
        // If the item is unavailable now the window is skipped without a call, so its stored
        // visibility stays set for a later time.
        if (!hasItem || GmViewSvc().GmStartMenuIsItemAvailable(row.item))
            GmViewShowDialog(frame, i, true, nullptr);
    }
}

// Sets the titles and key labels of open windows again, for use after the texts or key bindings
// have changed. Closed windows need nothing, as they get current labels when created.
void GmViewRefreshDialogLabels(uint32_t frame) {
    for (uint32_t i = 0; i < GMFLOAT_DIALOGS; ++i)
        if (const uint32_t dialog = gmfloat::Find(frame, i))
            gmfloat::SetLabels(dialog, gmfloat::s_floatingDialogs[i]);
}
