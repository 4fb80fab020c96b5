/*
 * Runs the character-creation screen: it shows the pages of the current creation state and then
 * carries the finished character through two server requests. Buttons and pages report to
 * OnNotify, which moves the state in the shared CCharCreateContext; ShowPages follows when
 * CR_MSG_STATE arrives. Finish sends the create request, and the answer comes back as a broadcast
 * to OnCreated or OnRefused. OnCreated at once asks to select the new character, and OnAppMsg
 * turns that result into a play request, a retreat or an error box. m_requestSent and
 * FLAG_SELECTING tell which request is in flight, and each answer is checked against them. Outside
 * services are reached through Svc(), so they can be replaced.
 */
#include "ui/char/create/charcreate.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "controls/ctldef.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcrequest.h"
#include "pref/pref.h"
#include "ui/char/uicharselectslots.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/char/create/crappearance.h"
#include "ui/char/create/crbody.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crdoll.h"
#include "ui/char/create/critemcolor.h"
#include "ui/char/create/crpages.h"
#include "ui/char/create/crslotorder.h"
#include "ui/char/create/crstatebar.h"
#include "ui/root/uierror.h"
#include "ui/game/skills/uiicon.h"
#include "ui/char/uinameentry.h"
#include "ui/root/uipregame.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace charcreate {

constexpr uint32_t SOUND_CLICK = 175328;
constexpr uint32_t TEXT_CREATE = 447, TEXT_TITLE = 348;
constexpr uint32_t BUTTON_STYLES = 0x4000 | 0x20000;
constexpr uint32_t TITLE_STYLES = 0x24000;
// Set when Cancel is pressed and not cleared again by this control. UI_MSG_CHAR_CREATE_CANCELLED
// reads it.
constexpr uint32_t FLAG_CANCELLED = 1u << 0;
// Set from the created-character notice until the selection result arrives. It blocks a second
// create request, a second notice and stray results.
constexpr uint32_t FLAG_SELECTING = 1u << 1;
constexpr uint32_t RESULT_DONE = 0;
constexpr uint32_t RESULT_CANCELLED = 1;
// The account lists far fewer characters; the bound only stops a runaway list.
constexpr uint32_t CHARACTERS_MAX = 256;

struct StateRow {
    const char16_t* form;
    uint32_t title;
};
// Indexed by creation state, so the rows must stay in the order of the CREATE_STATE_ values.
constexpr StateRow STATES[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362},
    {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},
    {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},
    {u"CharCreate-StateName", 365},
};

struct PageRow {
    const char16_t* name;
    // Bit n shows the page in state n. The doll's 0x38 is binary 111000, so it is visible in
    // states 3, 4 and 5: appearance, body and name.
    uint32_t stateMask;
    int32_t layer;
    bool dialog; // the default dialog class is pushed and the page takes the focus
};
// Indexed by child code, so a row's position is its CHARCREATE_CHILD_ value. The masks also share
// out the buttons: state 0 has Cancel where later states have Prev (0x01 and 0x3E), and state 5
// has Create where earlier ones have Next (0x20 and 0x1F).
constexpr PageRow PAGES[CHARCREATE_PAGES] = {
    {u"Appearance", 0x08, 0, false},  {u"BodyScale", 0x10, 0, false},
    {u"CameraHelp", 0x20, 0, false},  {u"Chapter", 0x01, 0, false},
    {u"Doll", 0x38, 0, false},        {u"ItemColor", 0x10, 0, false},
    {u"Name", 0x20, 0, true},         {u"Profession", 0x02, 0, false},
    {u"Sex", 0x04, 0, true},          {u"State", 0x3F, 0, false},
    {u"StateCancel", 0x01, 2, false}, {u"StateCreate", 0x20, 2, false},
    {u"StateNext", 0x1F, 2, false},   {u"StatePrev", 0x3E, 2, false},
    {u"StateTitle", 0x3F, 1, false},
};

// UiScreens() is asked at the time of the call, not when the default table is filled.
uint32_t RealErrorShow(uint32_t frame, uint32_t code, uint32_t kind, const void* record) {
    return UiScreens().ErrorShow(frame, code, kind, record);
}

// The pages entries follow the first nine rows of PAGES, because CreatePage uses the same child
// code for both tables. The remaining children are made by CreatePage's own cases and need no
// entry here.
const CharCreateProcs s_defaults = {
    .PlaySound = UiPlaySoundFile,
    .GetCharacter = GcGetCharacter,
    .PrefGetString = PrefGetString,
    .PrefSetString = PrefSetString,
    .SendCreate = MissionCliSendMsg92,
    .CharacterNameRequest = GcCharacterNameRequest,
    .CreationAgent = CharCliCharCreateGetData,
    .ErrorShowCode = UiErrorShowCode,
    .ErrorShow = RealErrorShow,
    .IconCreateOverlays = UiIconCreateSkillOverlays,
    .IconShutdown = UiIconShutdown,
    .CompositeTerm = CompositeTerm,
    .pages = {CrAppearanceProc, CrBodyScaleProc, CrCameraHelpProc, CrChapterProc, CrDollProc,
              CrItemColorProc, CrNameProc, CrProfessionProc, CrSexProc},
};
const CharCreateProcs* s_procs = &s_defaults;
const CharCreateProcs& Svc() {
    return *s_procs;
}

void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
// Packs a plain number into a message's pointer parameter. The result must not be dereferenced.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

class CCharCreate : public CUiCtl {
  public:
    // record[0] points to two words: a nonzero first one picks PvP, the second is the scene frame.
    // Without them creation still runs as PvE with scene 0, and StoreSlotOrder then keeps slot 0.
    void OnCreate(void* const* record) override {
        const auto* words = static_cast<const uintptr_t*>(record[0]);
        const bool pvp = words && words[0];
        const uint32_t scene = words ? uint32_t(words[1]) : 0;
        if (!words)
            LogMsg(LOG_ERROR, "UI: character creation made without its scene");
        // Paired with IconShutdown in OnDestroy.
        Svc().IconCreateOverlays();
        m_context.Init(scene);
        if (pvp)
            m_context.SetPvp();
        else
            m_context.SetPve();
        const uint32_t frame = FrameId();
        // The doll is made now although its mask leaves out the early states. ShowPages finds it
        // existing and merely hides it, so it is there from the start and not first made in the
        // appearance state.
        CreatePage(CHARCREATE_CHILD_DOLL);
        ShowPages();
        // Apart from the render tick, each message listed here must also be a case of IsBroadcast,
        // or CharCreateProc would pass it to UiCtlProc and OnBroadcast would never see it.
        // FRAME_MSG_APP_MSG is missing on purpose: OnCreated registers it for the time of the
        // selection.
        const uint32_t msgs[] = {CR_MSG_STATE,
                                 CR_MSG_READY,
                                 FRAME_MSG_RENDER_TICK,
                                 UI_MSG_AGENT_PROFESSION,
                                 UI_MSG_MISSION_SRV191,
                                 UI_MSG_MISSION_SRV18E,
                                 UI_MSG_ITEM_SRV161A,
                                 UI_MSG_ITEM_DELETED,
                                 UI_MSG_ITEM_SRV161B,
                                 UI_MSG_ITEM_SRV15F,
                                 UI_MSG_CHAR_CREATE_CANCELLED,
                                 UI_MSG_CHAR_CREATE_PENDING};
        for (uint32_t msg : msgs)
            FrameRegisterMsg(frame, msg);
    }
    void OnDestroy() override {
        Svc().CompositeTerm();
        Svc().IconShutdown();
    }
    void OnRenderTick(const FrameMsgRenderTick*) override { m_context.OnTick(); }
    void OnNotify(const FrameNotify* n) override;
    void OnAppMsg(const FrameMsgAppMsg* msg) override;

    // Broadcasts the frame class does not dispatch.
    void OnBroadcast(uint32_t msg, void* p1);

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void Click() const { Svc().PlaySound(SOUND_CLICK); }

    uint32_t CreatePage(uint32_t code);
    void ShowPages();
    void EnablePages(bool enable);
    // Changes only the context; the pages follow through CR_MSG_STATE. In the name state, the last
    // one, it does nothing.
    void NextState() {
        const uint32_t state = m_context.GetState();
        if (state < CREATE_STATE_NAME)
            m_context.SetState(state + 1);
    }
    void PrevState() {
        const uint32_t state = m_context.GetState();
        // The lower bound keeps the unsigned state from wrapping: 0 - 1 would be 4294967295.
        if (state >= 1 && state <= CREATE_STATE_NAME)
            m_context.SetState(state - 1);
    }
    // The buffer is emptied first, so without a name page the result is an empty name. The last
    // character is forced to 0, whatever the page wrote.
    void ReadName(char16_t (&name)[CHARCREATE_NAME_CHARS]) const {
        name[0] = 0;
        if (const uint32_t page = Child(CHARCREATE_CHILD_NAME))
            FrameSendMsg(page, NAMECREATOR_MSG_GET_TEXT, Word(CHARCREATE_NAME_CHARS), name);
        name[CHARCREATE_NAME_CHARS - 1] = 0;
    }
    void Finish();
    void StoreSlotOrder();
    void OnCreated(const UiMsgMissionSrv18E* notice);
    void OnRefused(const uintptr_t* words);
    void Selected(uint32_t result, const FrameMsgAppMsg* msg);

    CCharCreateContext m_context;
    uint32_t m_flags = 0;
    // The last value given to EnablePages. CR_MSG_READY consults it, so a context that becomes
    // ready during a request does not enable Create.
    bool m_pagesEnabled = true;
    bool m_requestSent = false; // a create request waits for the server's answer
    // Holds the typed name before the request and is replaced as a whole by the server's notice.
    // The name stays here between tries, because a retry from the error box does not read the page
    // again.
    CharCreateCreated m_created{};
    // A member and not a local, because the play request carries a pointer to it.
    GcCharacter m_character{};
};

// Makes one child page and returns its frame, or 0 when it has no procedure or could not be made.
// The code indexes PAGES unchecked and must be below CHARCREATE_PAGES. The pages that get
// &m_context share the control's own context, so a change made by one is seen by the others.
uint32_t CCharCreate::CreatePage(uint32_t code) {
    const PageRow& row = PAGES[code];
    const uint32_t frame = FrameId();
    uint32_t page = 0;
    switch (code) {
    case CHARCREATE_CHILD_STATE:
        page = FrameCreate(frame, 0, code, CrStateBarProc, &m_context, row.name);
        break;
    case CHARCREATE_CHILD_STATE_CANCEL:
    case CHARCREATE_CHILD_STATE_PREV:
        page = FrameCreate(frame, 0, code, PageBtnPrevProc, nullptr, row.name);
        break;
    case CHARCREATE_CHILD_STATE_NEXT:
        page = FrameCreate(frame, 0, code, PageBtnNextProc, nullptr, row.name);
        break;
    case CHARCREATE_CHILD_STATE_CREATE:
        page = FrameCreate(frame, BUTTON_STYLES, code, UiCtlBtnProc,
                           Coded(TextEncodeId(TEXT_CREATE)), row.name);
        // The context may already be ready when Create is first shown, so the button takes the
        // present state and does not wait for the next CR_MSG_READY.
        if (page)
            FrameEnable(page, m_context.IsReady());
        break;
    case CHARCREATE_CHILD_STATE_TITLE:
        page = FrameCreate(frame, TITLE_STYLES, code, UiCtlBannerTextProc,
                           Coded(TextEncodeId(TEXT_TITLE)), row.name);
        break;
    default:
        // A null procedure in the installed record leaves the page out; callers then see 0.
        if (const FrameProc proc = Svc().pages[code])
            page = FrameCreate(frame, 0, code, proc, &m_context, row.name);
        break;
    }
    if (!page)
        return 0;
    if (row.dialog)
        FrameAddClass(page, CtlDefDlgProc, 0);
    if (row.layer)
        FrameSetLayer(page, row.layer);
    return page;
}

// Pages are made the first time a state needs them and afterwards only hidden and shown, so going
// back and forth keeps the same frames.
void CCharCreate::ShowPages() {
    const uint32_t state = m_context.GetState();
    // Guards both the shift below and the index into STATES.
    if (state >= CREATE_STATES)
        return;
    const uint32_t bit = 1u << state;
    for (uint32_t code = 0; code < CHARCREATE_PAGES; ++code) {
        const PageRow& row = PAGES[code];
        uint32_t page = Child(code);
        if (!(row.stateMask & bit)) {
            if (page)
                FrameShow(page, false);
            continue;
        }
        if (page)
            FrameShow(page, true);
        else
            page = CreatePage(code);
        // Two pages are marked dialog, Sex in state 2 and Name in state 5, so no state has two
        // pages competing for the focus.
        if (page && row.dialog)
            FrameSetFocus(page);
    }
    // The banner is one frame shared by the six states, so its text is set on each change. The
    // general title it was created with is replaced at once.
    if (const uint32_t title = Child(CHARCREATE_CHILD_STATE_TITLE))
        CtlTextSetCodedText(title, TextEncodeId(STATES[state].title));
    FrameApplyForm(FrameId(), STATES[state].form);
}

// The loop treats Create like the other children, so Create is set a second time: with enable true
// and a context that is not ready, it would otherwise end up clickable.
void CCharCreate::EnablePages(bool enable) {
    m_pagesEnabled = enable;
    for (uint32_t code = 0; code < CHARCREATE_PAGES; ++code)
        if (const uint32_t page = Child(code))
            FrameEnable(page, enable);
    if (const uint32_t create = Child(CHARCREATE_CHILD_STATE_CREATE))
        FrameEnable(create, enable && m_context.IsReady());
}

// n->code says which child reports and notifyId what happened there. Pages and buttons act on 6
// and ignore other values; the two error boxes also answer with 7.
void CCharCreate::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    const uint32_t id = n->notifyId;
    switch (n->code) {
    case CHARCREATE_CHILD_CHAPTER:
    case CHARCREATE_CHILD_PROFESSION:
    case CHARCREATE_CHILD_SEX:
    case CHARCREATE_CHILD_STATE_NEXT:
        if (id == 6) {
            Click();
            NextState();
        }
        break;
    case CHARCREATE_CHILD_STATE_CANCEL:
        if (id == 6) {
            Click();
            // Set before the parent is told, so a host that asks UI_MSG_CHAR_CREATE_CANCELLED from
            // inside the notification gets 1.
            m_flags |= FLAG_CANCELLED;
            FrameNotifyParent(FrameId(), CHARCREATE_NOTIFY_CANCEL, nullptr, nullptr);
        }
        break;
    case CHARCREATE_CHILD_STATE_CREATE:
        if (id == 6) {
            // The name is read from the page on this path only. A retry goes straight to Finish
            // with the name OnRefused stored.
            ReadName(m_created.name);
            Finish();
        }
        break;
    case CHARCREATE_CHILD_STATE_PREV:
        if (id == 6) {
            Click();
            PrevState();
        }
        break;
    case CHARCREATE_CHILD_CREATE_ERROR:
        // 7 sends the request again, 6 hands the pages back for editing.
        if (id == 7)
            Finish();
        else if (id == 6)
            EnablePages(true);
        break;
    case CHARCREATE_CHILD_SELECT_ERROR:
        // Both answers leave: the character already exists on the server, so there is nothing left
        // to edit or send again here.
        if (id == 6 || id == 7)
            FrameNotifyParent(FrameId(), CHARCREATE_NOTIFY_LEAVE, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// Sends the create request for m_created.name, which the caller must have filled. Once a character
// was created it refuses, even if the selection that followed failed, because IsCreated still
// holds.
void CCharCreate::Finish() {
    Click();
    if (m_context.IsCreated() || (m_flags & FLAG_SELECTING)) {
        LogMsg(LOG_ERROR, "UI: the character is already created; no second request");
        return;
    }
    const uint32_t appearance = m_context.GetAppearance();
    EnablePages(false);
    StoreSlotOrder();
    uint8_t value[8] = {};
    // The appearance goes out lowest byte first and the upper four bytes stay 0: 0x12345678
    // becomes 78 56 34 12 00 00 00 00. Shifting makes this independent of the machine's byte
    // order.
    for (uint32_t i = 0; i < 4; ++i)
        value[i] = uint8_t(appearance >> (8 * i));
    // Set before sending, so a refusal that arrives during the call is not dropped as unasked.
    m_requestSent = true;
    Svc().SendCreate(m_created.name, value);
}

// The new character's card goes at the place of its name among the existing characters.
void CCharCreate::StoreSlotOrder() {
    const std::vector<uint8_t> saved =
        UiChSavedOrderFromPref(Svc().PrefGetString(PREF_STRING_SLOT_ORDER), CR_SLOT_ORDER_CHARS);
    std::vector<std::u16string> names;
    GcCharacter entry{};
    // The list ends at the first index GetCharacter turns down.
    for (uint32_t i = 0; i < CHARACTERS_MAX && Svc().GetCharacter(i, &entry); ++i) {
        if (entry.status != 0)
            continue;
        // The string constructor reads up to a zero, so one is forced at the end of the field.
        entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        names.emplace_back(entry.name);
    }
    // CrSlotOrderInsert gets the names in StrCmp order, so the order in which the account lists
    // them has no influence.
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return StrCmp(a.c_str(), b.c_str()) < 0;
    });
    // Stays 0 when there is no scene frame to ask.
    uint32_t slot = 0;
    if (const uint32_t scene = m_context.GetSceneFrame())
        FrameSendMsg(scene, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    // The order is a list of bytes carried in a std::string, one character per byte, and is not
    // readable text. It is turned back into bytes before it is encoded for the preference.
    const std::string order =
        CrSlotOrderInsert(std::string(saved.begin(), saved.end()), names, m_created.name, slot);
    const std::vector<char16_t> text =
        UiChSavedOrderToPref(std::vector<uint8_t>(order.begin(), order.end()));
    Svc().PrefSetString(PREF_STRING_SLOT_ORDER, text.data());
}

// Takes the server's notice and starts the selection. Nothing is changed until the notice has been
// decoded, so a malformed one leaves m_created as it was.
void CCharCreate::OnCreated(const UiMsgMissionSrv18E* notice) {
    if (m_flags & FLAG_SELECTING) {
        LogMsg(LOG_ERROR, "UI: a second created-character notice; ignored");
        return;
    }
    CharCreateCreated created{};
    if (!CharCreateDecodeCreated(notice, &created)) {
        // Nothing to play with: the creation ends the way a failed selection does.
        LogMsg(LOG_ERROR, "UI: the created character's notice is malformed; creation ends");
        FrameNotifyParent(FrameId(), CHARCREATE_NOTIFY_LEAVE, nullptr, nullptr);
        return;
    }
    // The name in the notice replaces the typed one, so the preference, the selection request and
    // the play request use the server's spelling.
    m_created = created;
    m_requestSent = false;
    Svc().PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, m_created.name);
    EnablePages(false);
    m_context.SetCreated();
    const uint32_t frame = FrameId();
    if (!Child(CHARCREATE_CHILD_WAIT))
        FrameCreate(frame, 0, CHARCREATE_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
    FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
    // The registration and this flag both precede the request. OnAppMsg drops a result that comes
    // while the flag is clear, so setting it after the call could lose an early answer and leave
    // the wait overlay up.
    m_flags |= FLAG_SELECTING;
    Svc().CharacterNameRequest(m_created.name);
}

void CCharCreate::OnRefused(const uintptr_t* words) {
    // Only a create request in flight can be refused: the box's retry sends one, which must
    // never go out unasked, with a name the page did not accept.
    if (m_context.IsCreated() || !m_requestSent) {
        LogMsg(LOG_ERROR, "UI: a creation refusal without a create request; ignored");
        return;
    }
    // Cleared first, so a repeated refusal for the same request is ignored and opens no second
    // box.
    m_requestSent = false;
    EnablePages(true);
    char16_t name[CHARCREATE_NAME_CHARS];
    // Keeps the name the page holds at this moment for the retry from the box, which calls Finish
    // without reading the page.
    ReadName(name);
    memcpy(m_created.name, name, sizeof name);
    // A refusal without a reason still shows the box, with code 0, so the player can try again.
    const uint32_t code = words ? uint32_t(words[0]) : 0;
    if (!words)
        LogMsg(LOG_ERROR, "UI: character creation refused without a reason");
    Svc().ErrorShowCode(FrameId(), CHARCREATE_CHILD_CREATE_ERROR, code);
}

// Ends the wait for the selection. Other app messages, and results that come when no selection
// runs, are ignored.
void CCharCreate::OnAppMsg(const FrameMsgAppMsg* msg) {
    if (!msg || msg->code != GC_APP_MSG_CHARACTER_NAME || !(m_flags & FLAG_SELECTING))
        return;
    const uint32_t frame = FrameId();
    // Flag, registration and overlay are cleared before the result is acted on, so the host is
    // told when this control no longer waits and UI_MSG_CHAR_CREATE_PENDING already answers 0.
    m_flags &= ~FLAG_SELECTING;
    FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
    if (const uint32_t wait = Child(CHARCREATE_CHILD_WAIT))
        FrameDestroy(wait);
    uint32_t result = 0;
    if (!CharCreateDecodeSelection(msg->data, msg->bytes, &result)) {
        LogMsg(LOG_ERROR, "UI: character choice result of %u bytes; creation ends",
               unsigned(msg->bytes));
        FrameNotifyParent(frame, CHARCREATE_NOTIFY_LEAVE, nullptr, nullptr);
        return;
    }
    Selected(result, msg);
}

void CCharCreate::Selected(uint32_t result, const FrameMsgAppMsg* msg) {
    const uint32_t frame = FrameId();
    if (result == RESULT_DONE) {
        m_character = GcCharacter{};
        // The key is copied into the id as raw bytes, so the two must have the same size.
        static_assert(sizeof m_character.id == sizeof m_created.key);
        memcpy(m_character.id, m_created.key, sizeof m_character.id);
        // The amount is the size of the target, so GC_CHAR_NAME_CHARS must not exceed
        // CHARCREATE_NAME_CHARS, or the copy would read beyond the source name.
        memcpy(m_character.name, m_created.name, sizeof m_character.name);
        m_character.dataBytes = m_created.summaryBytes;
        // CharCreateDecodeCreated has limited summaryBytes to NET_CHARACTER_SUMMARY_MAX, so the
        // data field must hold at least that many bytes.
        memcpy(m_character.data, m_created.summary, m_created.summaryBytes);
        // The server's four words travel as the character's id.
        UiPlayRequest play{&m_character, m_created.mapId, 4, 0, 0};
        // The play record lives on the stack and is valid during the notification only, while the
        // character it points to stays with this control.
        FrameNotifyParent(frame, CHARCREATE_NOTIFY_CREATED, &play, nullptr);
    } else if (result == RESULT_CANCELLED) {
        FrameNotifyParent(frame, CHARCREATE_NOTIFY_LEAVE, nullptr, nullptr);
    } else {
        // The box reads the whole result; a shorter one shows its code alone.
        const GcCharacterNameResult named = GcCharacterNameResultOf(msg->data, msg->bytes);
        Svc().ErrorShow(frame, CHARCREATE_CHILD_SELECT_ERROR, GC_APP_MSG_CHARACTER_NAME, &named);
    }
}

// What p1 means depends on the message: a pointer to a record, or for the item messages the number
// itself. Both readings are prepared up front, and neither is dereferenced before the case is
// known.
void CCharCreate::OnBroadcast(uint32_t msg, void* p1) {
    const auto* words = static_cast<const uintptr_t*>(p1);
    const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (msg) {
    case CR_MSG_STATE:
        ShowPages();
        break;
    case CR_MSG_READY:
        // While a create request runs the pages stay disabled, Create with them.
        if (const uint32_t create = Child(CHARCREATE_CHILD_STATE_CREATE))
            FrameEnable(create, m_pagesEnabled && m_context.IsReady());
        break;
    case UI_MSG_AGENT_PROFESSION:
        // Professions of other agents are ignored. Agent 0 is turned away explicitly, as it would
        // otherwise match a CreationAgent() of 0.
        if (const auto* m = static_cast<const UiMsgProfessionsSet*>(p1);
            m && m->agent && uint32_t(m->agent) == Svc().CreationAgent())
            m_context.SetProfession(uint32_t(m->primary));
        break;
    case UI_MSG_ITEM_SRV161A:
        m_context.OnItemAdded(value);
        break;
    case UI_MSG_ITEM_DELETED:
        m_context.OnItemRemoved(value);
        break;
    case UI_MSG_ITEM_SRV15F:
    case UI_MSG_ITEM_SRV161B:
        // A changed item is taken out and put in again, so the context processes it like a new
        // one. In the reverse order the item would end up missing.
        m_context.OnItemRemoved(value);
        m_context.OnItemAdded(value);
        break;
    case UI_MSG_MISSION_SRV18E:
        OnCreated(static_cast<const UiMsgMissionSrv18E*>(p1));
        break;
    case UI_MSG_MISSION_SRV191:
        OnRefused(words);
        break;
    case UI_MSG_CHAR_CREATE_CANCELLED:
        // The asker owns the question record and reads the answer from it after the broadcast.
        if (p1)
            static_cast<UiMsgQuestion*>(p1)->answer = (m_flags & FLAG_CANCELLED) ? 1 : 0;
        break;
    case UI_MSG_CHAR_CREATE_PENDING:
        if (p1)
            static_cast<UiMsgQuestion*>(p1)->answer = (m_flags & FLAG_SELECTING) ? 1 : 0;
        break;
    default:
        break;
    }
}

// The messages CharCreateProc sends to OnBroadcast. A case added there must be added here and to
// the registration in OnCreate as well.
bool IsBroadcast(uint32_t msg) {
    switch (msg) {
    case CR_MSG_STATE:
    case CR_MSG_READY:
    case UI_MSG_AGENT_PROFESSION:
    case UI_MSG_ITEM_SRV161A:
    case UI_MSG_ITEM_DELETED:
    case UI_MSG_ITEM_SRV15F:
    case UI_MSG_ITEM_SRV161B:
    case UI_MSG_MISSION_SRV18E:
    case UI_MSG_MISSION_SRV191:
    case UI_MSG_CHAR_CREATE_CANCELLED:
    case UI_MSG_CHAR_CREATE_PENDING:
        return true;
    default:
        return false;
    }
}

} // namespace charcreate
} // namespace

// Checks and copies the notice into a local first and assigns *out last, so on false the caller's
// record is untouched. An empty summary is accepted even with a null pointer, but a nonzero size
// needs data.
bool CharCreateDecodeCreated(const UiMsgMissionSrv18E* notice, CharCreateCreated* out) {
    if (!notice || !out)
        return false;
    const char16_t* name = notice->name;
    const uintptr_t bytes = notice->summaryBytes;
    const uint8_t* data = notice->summary;
    if (!name || bytes > NET_CHARACTER_SUMMARY_MAX || (bytes && !data))
        return false;
    // The name must end inside its field: it is never read past it, nor cut.
    uint32_t length = 0;
    while (length < CHARCREATE_NAME_CHARS && name[length])
        ++length;
    // The loop reached the end of the field without finding a zero. The longest accepted name has
    // CHARCREATE_NAME_CHARS - 1 characters.
    if (length == CHARCREATE_NAME_CHARS)
        return false;
    CharCreateCreated created{};
    for (uint32_t i = 0; i < 4; ++i)
        created.key[i] = uint32_t(notice->key[i]);
    // The terminator is not copied; it comes from the zero-initialised record.
    memcpy(created.name, name, length * sizeof(char16_t));
    created.mapId = uint32_t(notice->value);
    created.summaryBytes = uint32_t(bytes);
    if (bytes)
        memcpy(created.summary, data, bytes);
    *out = created;
    return true;
}

// Reads the leading 32-bit result: 3 bytes fail, while 4 or more succeed and the rest is ignored.
// memcpy is used because data need not be aligned. On false *result stays unchanged.
bool CharCreateDecodeSelection(const void* data, uint32_t bytes, uint32_t* result) {
    if (!data || !result || bytes < sizeof(uint32_t))
        return false;
    memcpy(result, data, sizeof(uint32_t));
    return true;
}

// Returns the built-in record even while another one is installed, so a caller can copy it and
// replace single entries.
const CharCreateProcs& CharCreateDefaults() {
    return charcreate::s_defaults;
}
// Keeps the pointer and not a copy, so the record must live as long as it is installed. Page
// procedures are looked up when a page is made, so pages that already exist keep theirs.
void CharCreateInstall(const CharCreateProcs* procs) {
    charcreate::s_procs = procs ? procs : &charcreate::s_defaults;
}

// The frame procedure of the screen. Broadcasts are taken out first because UiCtlProc does not
// dispatch them; other messages go through it to the virtual handlers.
int CharCreateProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using charcreate::CCharCreate;
    if (charcreate::IsBroadcast(hdr->msgId)) {
        // The slot holds the control's instance. While it is empty there is no object to call, and
        // the broadcast is dropped.
        if (hdr->param && *hdr->param)
            static_cast<CCharCreate*>(CUiCtl::GetInstance(hdr))->OnBroadcast(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CCharCreate>(hdr, p1, p2);
}
