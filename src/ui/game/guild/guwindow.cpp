/*
 * Builds the guild window and carries the guild requests made from it until they are answered.
 * CGuildWindow holds one content frame, which is CGuildPage for a player with a guild or the
 * invitation page otherwise, and rebuilds it when guild data loads, resets or changes. A request
 * passes through GuildTransactionStart, which records it and calls the matching sender; the answer
 * comes back as a UI message to CGuildWindow, and GuildTransactionComplete turns it into a chat
 * line or an error box. The transaction manager lives exactly as long as the window, while
 * GuildContext is created separately and must exist before CGuildPage is built.
 */
#include "ui/game/guild/guwindow.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlpage.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/guild/gualliance.h"
#include "ui/game/guild/guctl.h"
#include "ui/game/guild/guinvite.h"
#include "ui/game/guild/guroster.h"
#include "ui/root/uierror.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cstring>
#include <new>

namespace guwindow {
namespace {

// ---- Services ----

uint32_t TypeText(uint32_t code) {
    // Adapts the two-argument lookup to the one-argument TypeTextId slot by fixing the second
    // argument to false.
    return GmSkillGetTypeTextId(code, false);
}

// Value initialisation leaves unassigned slots null. Each transaction type from 1 to 18 fills
// exactly one of SendByName, SendByIndex and SendPlain, and it must be the array named by the
// type's operand in s_types, because GuildTransactionStart calls that slot without a null check.
constexpr GuildWindowSvcProcs DefaultSvc() {
    GuildWindowSvcProcs p{};
    p.GetOwnGuildId = GuildCliGetOwnGuildId;
    p.IsLoaded = GuildCliIsLoaded;
    p.GetOwnRank = GuildCliGetOwnRank;
    p.GetOwnName = GuildCliGetOwnName;
    p.GetGuildName = GuildCliGetGuildName;
    p.GetGuildTag = GuildCliGetGuildTag;
    p.GetGuildState = GuildCliGetGuildState;
    p.GetTabard = GuildCliGetTabard;
    p.HasHall = GuildCliHasHall;
    p.GetOwnGuildGuid = GuildCliGetOwnGuildGuid;
    p.GetFactionValues = GuildCliGetFactionValues;
    // The numbers and letters of these three getters do not run in parallel, and all three have
    // the same signature, so a swapped pair would still compile and show the wrong values.
    p.GetGuildValue133 = GuildCliGetGuildValueB;
    p.GetGuildValue121 = GuildCliGetGuildValueC;
    p.GetGuildValue128 = GuildCliGetGuildValueA;
    p.GetGuildTypeCode = GuildCliGetGuildCode;
    p.GetMember = GuildCliGetMember;
    p.EnumMembers = GuildCliEnumMembers;
    p.CountRanksAbove3 = GuildCliCountRanksAbove3;
    p.IsAllianceLeader = GuildCliIsAllianceLeader;
    p.EnumAlliance = GuildCliEnumAlliance;
    p.SendByName[TRANSACTION_DEMOTE] = GuildCliLeaderRequestA;
    p.SendByName[TRANSACTION_MAKE_LEADER] = GuildCliLeaderRequestB;
    // Disbanding and leaving go out through the same call. Only the type kept in the transaction
    // record tells them apart when the answer is turned into text.
    p.SendPlain[TRANSACTION_DISBAND] = GuildCliSendMsgC3;
    // Accepting an alliance invitation and accepting membership also share one sender, as do the
    // two declines; the recorded type again selects the text.
    p.SendByIndex[TRANSACTION_ACCEPT_INVITE] = GuildCliAcceptInvite;
    p.SendByIndex[TRANSACTION_ACCEPT_MEMBERSHIP] = GuildCliAcceptInvite;
    p.SendByName[TRANSACTION_INVITE_ALLIANCE] = GuildCliLeaderRequest0;
    p.SendByIndex[TRANSACTION_DECLINE_INVITE] = GuildCliDeclineInvite;
    p.SendByIndex[TRANSACTION_DECLINE_MEMBERSHIP] = GuildCliDeclineInvite;
    p.SendByName[TRANSACTION_INVITE_GUEST] = GuildCliOfficerRequest1;
    p.SendByName[TRANSACTION_INVITE_MEMBER] = GuildCliOfficerRequest2;
    p.SendByName[TRANSACTION_KICK_GUEST] = GuildCliOfficerRequestC;
    p.SendByIndex[TRANSACTION_ALLIANCE_KICK] = GuildCliLeaderRequestC;
    p.SendByName[TRANSACTION_KICK] = GuildCliOfficerRequestD;
    p.SendPlain[TRANSACTION_ALLIANCE_LEAVE] = GuildCliSendMsgC4;
    p.SendPlain[TRANSACTION_LEAVE] = GuildCliSendMsgC3;
    p.SendByName[TRANSACTION_PROMOTE] = GuildCliOfficerRequestE;
    p.SendByName[TRANSACTION_CANCEL_ALLIANCE_INVITE] = GuildCliOfficerRequestG0;
    p.SendByName[TRANSACTION_CANCEL_INVITE] = GuildCliOfficerRequestG2;
    p.MissionType = MissionCliGetMissionType;
    p.MissionWorld = MissionCliGetWorld;
    p.IsObserver = MissionCliIsObserver;
    p.HomeMissionId = MissionCliGetHomeMissionId;
    p.MissionGet = ConstMissionGet;
    p.ItemGetGold = ItemCliGetGold;
    p.DisplayCoded = CommCliDisplayCoded;
    p.PlaySoundFile = UiPlaySoundFile;
    p.TypeTextId = TypeText;
    p.FactionNameText = ConstCharGetFactionName;
    p.ClockMs = TimeGetClockMs;
    p.EnumInvites = GuildCliEnumInvites;
    p.GetInvite = GuildCliGetInvite;
    p.GetInviteCount = GuildCliGetInviteCount;
    p.GetAnnouncement = GuildCliGetAnnouncement;
    p.GetAnnouncementAuthor = GuildCliGetAnnouncementAuthor;
    p.SendAnnouncement = GuildCliOfficerRequestF;
    p.GetEvent = GuildCliGetEvent;
    p.GetAllianceLeader = GuildCliGetAllianceLeader;
    p.GetAllianceRank = GuildCliGetAllianceRank;
    p.GetAllianceGuid = GuildCliGetAllianceGuid;
    p.GetGuildValues = GuildCliGetGuildValues;
    return p;
}
constexpr GuildWindowSvcProcs s_svcDefaults = DefaultSvc();
// constinit makes the compiler reject any run-time initialisation, so the defaults are in place
// before other static objects are constructed.
constinit CUpcall<GuildWindowSvcProcs> s_svc(&s_svcDefaults);

// ---- Pages ----

constexpr GuildPageProcs BuiltPages() {
    GuildPageProcs p{};
    // The invitation procedure serves twice: as the whole content for a player without a guild,
    // and as one of the four pages for a member.
    p.invitationPage = GuildInvitationPageProc;
    p.pages[GUILD_PAGE_ROSTER] = GuildRosterProc;
    p.pages[GUILD_PAGE_STATUS] = GuildStatusPageProc;
    p.pages[GUILD_PAGE_INVITATIONS] = GuildInvitationPageProc;
    p.pages[GUILD_PAGE_ALLIANCE] = GuildAlliancePageProc;
    return p;
}
constexpr GuildPageProcs s_pagesBuilt = BuiltPages();
constinit CUpcall<GuildPageProcs> s_pages(&s_pagesBuilt);
// One flag for each page, plus a last one at index GUILD_PAGES for the content shown without a
// guild.
std::atomic<bool> s_pageMiss[GUILD_PAGES + 1];

// Leaves every message to the base procedure, so a page that has no procedure still exists as a
// frame.
int EmptyPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
// Keeps a null procedure from reaching the frame code. `which` indexes s_pageMiss, so it must be 0
// to 3 for a page or 4 for the content without a guild.
FrameProc PageOrEmpty(FrameProc proc, uint32_t which) {
    if (proc)
        return proc;
    if (UpcallFirstMiss(&s_pageMiss[which]))
        LogMissingService("Guild window: page %u is not built; it stays empty", which);
    return EmptyPageProc;
}

// ---- Context ----

GuildContext* s_context = nullptr;

// ---- Transactions ----

constexpr uint32_t TRANSACTION_GROW = 3;
constexpr uint32_t MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t CHANNEL_RESULTS = 10;
constexpr uint32_t SOUND_MEMBERSHIP = 134892;
constexpr uint32_t TEXT_ERROR_GENERIC = 617;
constexpr uint32_t TEXT_ERROR_CODE_11 = 71292;
constexpr uint32_t CODE_11 = 11;
constexpr uint32_t ERROR_BOX_STYLES = 0xa0;

// What is remembered between sending a request and its answer. The answer holds only an id and a
// code, so the type and name needed for the message have to be kept here.
struct GuildTransaction {
    int32_t type;
    uint32_t transactionId;
    char16_t name[GUILD_TRANSACTION_NAME_CHARS];
};

struct GuildTransactionMgr {
    uint32_t window = 0; // the frame that shows the error boxes
    // Starts at 1 because GuildTransactionStart returns 0 to say that nothing is pending.
    uint32_t nextId = 1;
    CArray<GuildTransaction> transactions{TRANSACTION_GROW};
};
GuildTransactionMgr* s_transactionMgr = nullptr;

// Selects the sender array and the argument a type sends: its name, its index, or nothing beyond
// the transaction id.
enum Operand : uint8_t { OPERAND_NAME, OPERAND_INDEX, OPERAND_NONE };

// The rows of s_types are indexed directly by transaction type, so they must keep the order of
// GuildTransactionType, with row 0 as a filler for TRANSACTION_NONE.
struct TypeRow {
    Operand operand;
    uint32_t successText;
    uint32_t nameText;
};
// clang-format off
constexpr TypeRow s_types[TRANSACTIONS] = {
    {OPERAND_NONE,  0,     0},
    {OPERAND_NAME,  1836,  595},   // demote
    {OPERAND_NAME,  1837,  596},   // make leader
    {OPERAND_NONE,  27934, 605},   // disband
    {OPERAND_INDEX, 1846,  593},   // accept alliance invitation
    {OPERAND_INDEX, 1845,  592},   // accept membership
    {OPERAND_NAME,  27935, 599},   // invite into the alliance
    {OPERAND_INDEX, 27932, 594},   // decline alliance invitation
    {OPERAND_INDEX, 27933, 607},   // decline membership
    {OPERAND_NAME,  1840,  598},   // invite a guest
    {OPERAND_NAME,  1841,  600},   // invite a member
    {OPERAND_NAME,  1847,  602},   // kick a guest
    {OPERAND_INDEX, 1848,  603},   // kick a guild from the alliance
    {OPERAND_NAME,  1849,  604},   // kick
    {OPERAND_NONE,  27936, 610},   // leave the alliance
    {OPERAND_NONE,  27937, 624},   // leave
    {OPERAND_NAME,  1851,  606},   // promote
    {OPERAND_NAME,  27938, 27532}, // cancel an alliance invitation
    {OPERAND_NAME,  27939, 27533}, // cancel an invitation
};

// The same code can mean something else for another type: code 25 gives text 619 for type 1 but
// 622 for type 2. Both fields are therefore part of the key.
struct ErrorRow {
    int32_t type;
    uint32_t code;
    uint32_t text;
};
// The rows are not sorted by type (7 stands beside 4, and 13 comes before 12), so the lookup has
// to scan them in turn.
constexpr ErrorRow s_errors[] = {
    {1, 25, 619},    {1, 26, 620},    {1, 29, 621},
    {2, 25, 622},    {2, 26, 623},
    {3, 10, 1852},   {3, 19, 643},
    {4, 3, 34372},   {4, 17, 642},    {7, 3, 34372},   {7, 17, 642},
    {5, 17, 1835},   {8, 17, 1835},
    {6, 3, 1842},    {6, 4, 32230},   {6, 5, 1843},    {6, 6, 32926},   {6, 7, 28236},
    {6, 13, 28234},  {6, 15, 28235},  {6, 22, 31698},  {6, 23, 28237},  {6, 25, 632},
    {9, 12, 629},    {9, 14, 625},    {9, 15, 626},    {9, 16, 628},    {9, 18, 627},
    {9, 21, 630},    {9, 23, 631},    {9, 25, 632},    {9, 26, 633},
    {10, 12, 629},   {10, 14, 625},   {10, 15, 626},   {10, 16, 628},   {10, 18, 627},
    {10, 21, 630},   {10, 23, 631},   {10, 25, 632},   {10, 26, 633},
    {11, 19, 643},   {11, 25, 634},   {11, 26, 635},
    {13, 19, 643},   {13, 25, 634},   {13, 26, 635},
    {12, 13, 28239}, {12, 25, 28238},
    {14, 20, 28240},
    {15, 19, 643},   {15, 20, 28241},
    {16, 25, 637},   {16, 26, 638},   {16, 29, 639},
    {17, 17, 1838},  {17, 25, 1839},
    {18, 17, 27928}, {18, 25, 27929},
};
// clang-format on
constexpr uint32_t TEXT_DISBAND_OTHER = 641;

// Guards the index into s_types: 0 and 19 are both refused, 1 to 18 pass.
bool ValidType(int32_t type) {
    return type > TRANSACTION_NONE && type < TRANSACTIONS;
}

// Returns a position in the list, or -1 for an unknown id or when no window exists. The position
// holds only until a record is added or removed.
int32_t FindTransaction(uint32_t id) {
    if (!s_transactionMgr)
        return -1;
    const CArray<GuildTransaction>& list = s_transactionMgr->transactions;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i].transactionId == id)
            return int32_t(i);
    return -1;
}

// Needs a live transaction manager for the window's frame id; its caller has just found the record
// there.
void ShowError(const GuildTransaction& t, uint32_t code) {
    bool generic = false;
    const uint32_t text = GuildTransactionErrorText(t.type, code, &generic);
    CArray<char16_t> message;
    // The generic text takes three parameters, the type's own name text, the recorded name and the
    // code, whereas a specific text takes only the recorded name. Each parameter is a key followed
    // by its value, and 0u ends the list.
    if (generic) {
        CArray<char16_t> typeName;
        TextBufferEncodeId(&typeName, GuildTransactionNameText(t.type));
        TextBufferEncode(&message, text, TEXT_PARAM_CODED1, typeName.Ptr(),
                         TEXT_PARAM_LITERAL1 + 1u, t.name, TEXT_PARAM_NUM1, code, 0u);
    } else {
        TextBufferEncode(&message, text, TEXT_PARAM_LITERAL1, t.name, 0u);
    }
    // A box of the window's own: the root's child codes belong to the root's dialogs.
    const uint32_t window = s_transactionMgr->window;
    // The child code is reused, so the previous box goes first and a new failure replaces the one
    // on show.
    if (const uint32_t old = FrameGetChild(window, GUILD_CHILD_ERROR_BOX))
        FrameDestroy(old);
    FrameCreate(window, ERROR_BOX_STYLES, GUILD_CHILD_ERROR_BOX, UiErrorBoxProc, message.Ptr(),
                nullptr);
}

} // namespace
} // namespace guwindow

// ---- Context ----

void GuildCreateContext() {
    using namespace guwindow;
    ASSERTMSG(!s_context, "!s_context");
    // The empty braces zero the fields, which makes the roster, page 0, the first page chosen.
    s_context = new (MemAlloc(sizeof(GuildContext), 0, MEM_HERE)) GuildContext{};
}

void GuildDestroyContext() {
    using namespace guwindow;
    if (!s_context)
        return;
    // The context is three plain integers, so it needs no destructor call before its memory is
    // released.
    MemFree(s_context);
    s_context = nullptr;
}

// Clears the fields in place, so pointers already obtained from GuildGetContext stay valid.
void GuildResetContext() {
    using namespace guwindow;
    ASSERTMSG(s_context, "s_context");
    *s_context = GuildContext{};
}

GuildContext* GuildGetContext() {
    using namespace guwindow;
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

// ---- Services ----

void GuildWindowSvcInstall(const GuildWindowSvcProcs* procs) {
    guwindow::s_svc.Install(procs);
}
const GuildWindowSvcProcs& GuildWindowSvc() {
    return guwindow::s_svc.Get();
}
void GuildPageProcsInstall(const GuildPageProcs* procs) {
    guwindow::s_pages.Install(procs);
}

// ---- Transactions ----

uint32_t GuildTransactionSuccessText(int32_t type) {
    using namespace guwindow;
    return ValidType(type) ? s_types[type].successText : 0;
}

uint32_t GuildTransactionNameText(int32_t type) {
    using namespace guwindow;
    return ValidType(type) ? s_types[type].nameText : 0;
}

// Goes from the most specific text to the least. Type 1 with code 25 finds 619 in the table; type
// 1 with code 11 gets 71292; type 1 with code 7 falls through to 617 and sets `generic`. Type 3
// with code 11 gives 641, because the disband case is tested before code 11.
uint32_t GuildTransactionErrorText(int32_t type, uint32_t code, bool* generic) {
    using namespace guwindow;
    *generic = false;
    if (!ValidType(type))
        return 0;
    for (const ErrorRow& row : s_errors)
        if (row.type == type && row.code == code)
            return row.text;
    // Disbanding has its own text for every other refusal.
    if (type == TRANSACTION_DISBAND)
        return TEXT_DISBAND_OTHER;
    if (code == CODE_11)
        return TEXT_ERROR_CODE_11;
    *generic = true;
    return TEXT_ERROR_GENERIC;
}

// Checks the operand for the type, records the transaction, then sends it. The record must be in
// the list before the send, since the answer may arrive inside that call and is matched by id.
uint32_t GuildTransactionStart(int32_t type, uint32_t index, const char16_t* name) {
    using namespace guwindow;
    ASSERTMSG(type > TRANSACTION_NONE && type < TRANSACTIONS,
              "type > TRANSACTION_NONE && type < TRANSACTIONS");
    const TypeRow& row = s_types[type];
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    if (row.operand == OPERAND_NONE) {
        ASSERTMSG(!index, "!operand");
        // This name is not sent; it is only kept for the message shown with the answer.
        if (!name)
            name = svc.GetGuildName(0);
    } else if (row.operand == OPERAND_NAME) {
        ASSERTMSG(name, "name");
    }
    // The manager exists only while the window does. Without it there would be no record for the
    // answer, so the request is not sent.
    if (!s_transactionMgr) {
        LogMsg(LOG_ERROR, "Guild: transaction %d without a guild window; not sent", type);
        return 0;
    }
    const uint32_t id = s_transactionMgr->nextId++;
    // This reference must not be used after the send below, because a completion inside that call
    // can remove the record or move the array.
    GuildTransaction& t = *s_transactionMgr->transactions.New();
    t.type = type;
    t.transactionId = id;
    // Types that send an index may come without a name. The record then holds an empty string,
    // which GuildTransactionComplete takes as a sign to show the success text without a parameter.
    StrCopy(t.name, name ? name : u"", GUILD_TRANSACTION_NAME_CHARS);
    switch (row.operand) {
    case OPERAND_NAME:
        // The caller's own string is sent, not the copy, which is limited to the record's 32
        // characters.
        svc.SendByName[type](name, id);
        break;
    case OPERAND_INDEX:
        svc.SendByIndex[type](index, id);
        break;
    case OPERAND_NONE:
        svc.SendPlain[type](id);
        break;
    }
    // A refusal on the client completes the transaction before the call returns.
    return FindTransaction(id) >= 0 ? id : 0;
}

void GuildTransactionComplete(const GuildTransactionResult& result) {
    using namespace guwindow;
    // An id that is not in the list, such as one already completed, is dropped without any
    // message.
    const int32_t at = FindTransaction(result.transactionId);
    if (at < 0)
        return;
    // A copy: showing the result may start further transactions that move the array.
    const GuildTransaction t = s_transactionMgr->transactions[uint32_t(at)];
    // Removed before anything is shown, so the pending count no longer includes it and a second
    // answer with the same id finds nothing.
    s_transactionMgr->transactions.RemoveAtUnordered(uint32_t(at));
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    // Code 0 is success; any other code is a refusal and goes to the error box.
    if (result.code == 0) {
        CArray<char16_t> line;
        if (t.name[0])
            TextBufferEncode(&line, s_types[t.type].successText, TEXT_PARAM_LITERAL1, t.name, 0u);
        else
            TextBufferEncodeId(&line, s_types[t.type].successText);
        svc.DisplayCoded(CHANNEL_RESULTS, line.Ptr());
        // Joining a guild is the one success with a sound. Accepting an alliance invitation, which
        // uses the same sender, stays silent.
        if (t.type == TRANSACTION_ACCEPT_MEMBERSHIP)
            svc.PlaySoundFile(SOUND_MEMBERSHIP);
    } else {
        ShowError(t, result.code);
    }
}

uint32_t GuildTransactionPending() {
    using namespace guwindow;
    return s_transactionMgr ? s_transactionMgr->transactions.Count() : 0;
}

bool GuildTravelShown(uint32_t guildState) {
    // The state is tested first, so a guild below the hall state never needs the world looked up.
    return guildState >= GUILD_STATE_HALL && GuildWorldAllowsTravel();
}

bool GuildInGuildHall() {
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    // HasHall is asked only on a map of the guild hall type, and it must answer 0 for the result
    // to be true.
    return svc.MissionType() == guwindow::MISSION_TYPE_GUILD_HALL && !svc.HasHall(0);
}

bool GuildWorldAllowsTravel() {
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    uint32_t world = 0;
    if (svc.IsObserver()) {
        // If the home map has no record, the world stays 0, which counts as allowing travel.
        if (const ConstMissionClientData* home = svc.MissionGet(svc.HomeMissionId()))
            world = home->world;
    } else {
        world = svc.MissionWorld();
    }
    return world != 1;
}

// ---- The window ----

namespace guwindow {
namespace {

constexpr uint32_t CONTENT_STYLES = 0x80;
constexpr uint32_t TITLE_STYLES = 0x84000;
constexpr uint32_t TRAVEL_STYLES = 0x20000;
constexpr uint32_t PLAIN_STYLES = 0;
constexpr uint32_t TEXT_TRAVEL = 511, TEXT_LEAVE_HALL = 512;
constexpr uint32_t TEXT_GUILD_TITLE = 510;
constexpr uint32_t TEXT_STATUS = 31242;
constexpr uint32_t TEXT_NONE_SHOWN = 537;
constexpr uint32_t TEXT_NUMBER = 4;
// Indexed by GUILD_PAGE_ROSTER to GUILD_PAGE_ALLIANCE. The text ids do not follow the page order,
// so they cannot be computed from the index.
constexpr uint32_t PAGE_TEXTS[GUILD_PAGES] = {535, 536, 534, 533};

// Owns the transaction manager and a single content child. It handles only the changes that need
// new content; finer updates are left to the content frame.
class CGuildWindow : public CGuildCtl {
  public:
    void OnCreate(void* const*) override {
        // Only one guild window may exist at a time, because the manager is a single shared
        // pointer.
        ASSERTMSG(!s_transactionMgr, "!s_transactionMgr");
        // Created before Build so that the content can start transactions from the moment it
        // exists.
        s_transactionMgr =
            new (MemAlloc(sizeof(GuildTransactionMgr), 0, MEM_HERE)) GuildTransactionMgr;
        s_transactionMgr->window = FrameId();
        // These are the four messages that OnUiMsg acts on; a new case there needs its message
        // registered here as well.
        for (uint32_t msg :
             {UI_MSG_GUILD_INFO, UI_MSG_GUILD_RESET, UI_MSG_GUILD_LOADED, UI_MSG_GUILD_NOT_ALLOWED})
            FrameRegisterMsg(FrameId(), msg);
        Build();
    }
    void OnDestroy() override {
        // Answers still due find no record and are dropped.
        if (s_transactionMgr) {
            // The manager was constructed in memory from MemAlloc, so its destructor is called by
            // hand to release the transaction array before the block is freed.
            s_transactionMgr->~GuildTransactionMgr();
            MemFree(s_transactionMgr);
            // The null pointer makes later starts return 0 and later answers find no record.
            s_transactionMgr = nullptr;
        }
    }
    void OnUiMsg(uint32_t msg, const void* payload) override {
        switch (msg) {
        case UI_MSG_GUILD_NOT_ALLOWED:
            // The two payload words are narrowed to the 32-bit id and code. A message without a
            // payload is ignored.
            if (const auto* m = static_cast<const UiMsgGuildNotAllowed*>(payload))
                GuildTransactionComplete({uint32_t(m->transaction), uint32_t(m->code)});
            break;
        case UI_MSG_GUILD_INFO:
        case UI_MSG_GUILD_RESET:
        case UI_MSG_GUILD_LOADED:
            // The content is replaced as a whole, yet a member returns to the same page because
            // CGuildPage reads it from GuildContext.
            Build();
            break;
        default:
            // The notices the window's other classes listen to (its dialog frame's
            // preference changes) are not the guild's.
            break;
        }
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // The window takes the size of its content. With no content the result is left as the
        // caller set it.
        if (const uint32_t content = FrameGetChild(FrameId(), GUILD_CHILD_CONTENT))
            *m->result = FrameMeasure(content, Coord2f{m->w, m->h});
    }

  private:
    // Destroys the old content before looking at the new state, so a reset leaves the window empty
    // until a later message finds the guild data loaded.
    void Build() {
        if (const uint32_t old = FrameGetChild(FrameId(), GUILD_CHILD_CONTENT))
            FrameDestroy(old);
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        if (!svc.IsLoaded())
            return;
        // A guild id of 0 means the player has no guild. GUILD_PAGES is passed as the index of the
        // extra miss flag, not as a page.
        const FrameProc proc = svc.GetOwnGuildId()
                                   ? GuildPageProc
                                   : PageOrEmpty(s_pages.Get().invitationPage, GUILD_PAGES);
        FrameCreate(FrameId(), CONTENT_STYLES, GUILD_CHILD_CONTENT, proc, nullptr, nullptr);
        // The new content may measure differently from the old, so the window's size is worked out
        // again.
        FrameUpdateSize(FrameId());
    }
};

// Shows the own guild: title, status text, travel button and the four pages. The setters find
// their child frames by code and do nothing if one is absent, so they run after the children are
// created.
class CGuildPage : public CGuildCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, TITLE_STYLES, GUILD_PAGE_CHILD_TITLE, CtlTextProc, nullptr, u"TxtGuild");
        // The label is chosen once, at creation: leave when GuildInGuildHall is true, travel
        // otherwise. ShowTravel later changes only whether the button is visible.
        const uint32_t travel = FrameCreate(
            f, TRAVEL_STYLES, GUILD_PAGE_CHILD_TRAVEL, UiCtlBtnProc,
            const_cast<char16_t*>(TextEncodeId(GuildInGuildHall() ? TEXT_LEAVE_HALL : TEXT_TRAVEL)),
            u"BtnTravel");
        if (travel)
            FrameSetLayer(travel, 1);
        FrameCreate(f, PLAIN_STYLES, GUILD_PAGE_CHILD_STATUS, CtlTextMlProc, nullptr, u"TxtStatus");
        const uint32_t pages =
            FrameCreate(f, PLAIN_STYLES, GUILD_PAGE_CHILD_PAGES, UiCtlPageProc, nullptr, u"Pages");
        const GuildPageProcs& procs = s_pages.Get();
        // Each page is added with its index as its code, the same number that is kept in
        // GuildContext and used to select it again.
        for (uint32_t i = 0; i < GUILD_PAGES; ++i)
            CtlPageAddPage(pages, TextEncodeId(PAGE_TEXTS[i]), 0, int32_t(i),
                           PageOrEmpty(procs.pages[i], i), nullptr);
        // Selected only now because the pages must exist first. The range check skips the
        // selection if the stored number is not a page.
        const uint32_t page = GuildGetContext()->page;
        if (page < GUILD_PAGES)
            FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(page)),
                         nullptr);
        // Of these ten messages, OnUiMsg treats SRV129 and SRV137 separately; the other eight only
        // refresh the status text.
        for (uint32_t msg :
             {UI_MSG_GUILD_RECORD_EXT, UI_MSG_GUILD_RECORD, UI_MSG_GUILD_ALLIANCE_CHANGED,
              UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_SRV121, UI_MSG_GUILD_SRV125,
              UI_MSG_GUILD_SRV129, UI_MSG_GUILD_SRV128, UI_MSG_GUILD_SRV133, UI_MSG_GUILD_SRV137})
            FrameRegisterMsg(f, msg);
        FrameApplyForm(f, u"GuildNav");
        ShowTravel(GuildWindowSvc().GetGuildState(0));
        SetTitle();
        SetStatus();
    }

    void OnUiMsg(uint32_t msg, const void* payload) override {
        switch (msg) {
        case UI_MSG_GUILD_SRV129: {
            const auto* m = static_cast<const UiMsgGuildState*>(payload);
            // The message names its guild, so a state change of another guild must not show or
            // hide the own guild's button. The new state is taken from the message rather than
            // asked of the service.
            if (m && m->guild == GuildWindowSvc().GetOwnGuildId())
                ShowTravel(uint32_t(m->state));
            break;
        }
        case UI_MSG_GUILD_SRV137:
            // Refreshes the button, title and status together, as at creation; guild 0 in these
            // calls stands for the own guild.
            ShowTravel(GuildWindowSvc().GetGuildState(0));
            SetTitle();
            SetStatus();
            break;
        default:
            SetStatus();
            break;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        // A notification carries the child's code, so the code tells the button from the pages and
        // the notify id tells what happened.
        if (n->code == GUILD_PAGE_CHILD_TRAVEL && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            if (GuildInGuildHall()) {
                FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
            } else if (const uint8_t* guid = GuildWindowSvc().GetOwnGuildGuid()) {
                UiMsgTravelKey travel;
                // Copies as many bytes as the key field holds, so the service must return at least
                // that many.
                std::memcpy(travel.key, guid, sizeof travel.key);
                FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, &travel, nullptr);
            } else {
                FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, nullptr, nullptr); // no guild: nothing to join
            }
            // Stops a second click from sending another travel request. This class does not enable
            // the button again; a rebuilt page gets a new one.
            FrameEnable(n->frameId, false);
        } else if (n->code == GUILD_PAGE_CHILD_PAGES && n->notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            // The page number travels inside the pointer parameter itself, so it is converted and
            // never dereferenced. Values of 4 and above are not stored.
            const auto page = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
            if (page < GUILD_PAGES)
                GuildGetContext()->page = page;
        }
    }

  private:
    // Hides the button as well as showing it, since the result is passed straight to FrameShow.
    void ShowTravel(uint32_t state) {
        if (const uint32_t travel = FrameGetChild(FrameId(), GUILD_PAGE_CHILD_TRAVEL))
            FrameShow(travel, GuildTravelShown(state));
    }
    void SetTitle() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        // Either string may be null, in which case an empty one fills its place in the title.
        const char16_t* name = svc.GetGuildName(0);
        const char16_t* tag = svc.GetGuildTag(0);
        if (const uint32_t title = FrameGetChild(FrameId(), GUILD_PAGE_CHILD_TITLE))
            CtlTextSetCodedText(title,
                                TextEncode(TEXT_GUILD_TITLE, TEXT_PARAM_LITERAL1, name ? name : u"",
                                           TEXT_PARAM_LITERAL1 + 1u, tag ? tag : u"", 0u));
    }
    // Asks the services for every value again on each call, so the handlers need not know which
    // value changed.
    void SetStatus() {
        const uint32_t status = FrameGetChild(FrameId(), GUILD_PAGE_CHILD_STATUS);
        if (!status)
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        int32_t allegiance = 0, points = 0;
        svc.GetFactionValues(&allegiance, &points);
        // These buffers hold the nested texts and must stay alive until the final TextEncode has
        // read them.
        CArray<char16_t> faction, type, value128;
        // No allegiance has no faction name to look up, so the same placeholder text is used as
        // for a zero value below.
        TextBufferEncodeId(&faction, uint32_t(allegiance) == GUILD_ALLEGIANCE_NONE
                                         ? TEXT_NONE_SHOWN
                                         : svc.FactionNameText(uint32_t(allegiance)));
        TextBufferEncodeId(&type, svc.TypeTextId(svc.GetGuildTypeCode(0)));
        // The value becomes a coded text in both cases, a number or the placeholder for 0, so the
        // status text can take it through one coded parameter.
        if (const uint32_t v = svc.GetGuildValue128(0))
            TextBufferEncode(&value128, TEXT_NUMBER, TEXT_PARAM_NUM1, v, 0u);
        else
            TextBufferEncodeId(&value128, TEXT_NONE_SHOWN);
        // The keys, not the order of the arguments, decide which place each value fills: the
        // faction is passed before the type but goes to coded parameter 3, while the type takes 1
        // and the last value 2.
        CtlTextSetCodedText(status,
                            TextEncode(TEXT_STATUS, TEXT_PARAM_NUM1, svc.GetGuildValue133(0),
                                       TEXT_PARAM_NUM1 + 1u, uint32_t(points), TEXT_PARAM_CODED3,
                                       faction.Ptr(), TEXT_PARAM_NUM1 + 2u, svc.GetGuildValue121(0),
                                       TEXT_PARAM_CODED1, type.Ptr(), TEXT_PARAM_CODED1 + 1u,
                                       value128.Ptr(), 0u));
    }
};

} // namespace
} // namespace guwindow

int GuildWindowProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guwindow::CGuildWindow>(hdr, param1, param2);
}

// Build passes this procedure to FrameCreate when the player has a guild.
int GuildPageProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guwindow::CGuildPage>(hdr, param1, param2);
}
