// The screens the pre-game scene hosts (log-in, character select, the creation preparation
// page), the character slots with one preview per character, and the background loading of
// each character's equipment: a character whose item files are not in the archive yet wears
// its chapter's default outfit until they arrive.
#include "ui/root/uipregamescreens.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "ui/root/uipregame_local.h"
#include "ui/root/uiroot.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t PGS_STAND_SEQUENCE = 0x8985FC38;
constexpr uint32_t PGS_SEQUENCE_LIST = 1;
constexpr uint32_t PGS_HOTKEY_MODIFIERS = 4;
constexpr uint32_t PGS_COMPOSITE_COSTUME = 17;
constexpr uint32_t PGS_COMPOSITE_HEADGEAR = 19;
constexpr uint32_t PGS_DEFAULT_SET_ITEMS = 14;
constexpr uint32_t PGS_DOWNLOAD_FLAGS = 16;
constexpr uint32_t PGS_MSG_CHAR_SELECT_SELECTED = 70;
constexpr uint32_t PGS_MSG_CHAR_SELECT_73 = 73;
// Slot names hold at most this many UTF-16 units. FindSlot cuts the name it looks for to the same
// length, so a 25-unit name still matches the slot that kept its first 20.
constexpr unsigned PGS_NAME_CHARS = 20;

uint32_t Child(const CPregameScene* s, uint32_t code) {
    return FrameGetChild(s->frame, code);
}
bool Live(const CPregameScene* s, uint32_t code) {
    const uint32_t child = Child(s, code);
    return child && !FrameIsDestroying(child);
}
void DestroyChild(const CPregameScene* s, uint32_t code) {
    if (const uint32_t child = Child(s, code))
        FrameDestroy(child);
}
void ShowChild(uint32_t child, bool show) {
    if (!child)
        return;
    FrameShow(child, show);
    FrameEnable(child, show);
}
void RegisterHotkeys(uint32_t frame) {
    for (uint32_t key = 28; key <= 31; ++key)
        FrameRegisterHotkey(frame, key, PGS_HOTKEY_MODIFIERS);
}
uint32_t MakeChild(CPregameScene* s, uint32_t code, FrameProc proc, void* param, const char* what) {
    if (!proc) {
        LogMsg(LOG_ERROR, "Pre-game scene: no %s screen to open", what);
        return 0;
    }
    return FrameCreate(s->frame, 0x80, code, proc, param, nullptr);
}

void CopyName(char16_t (&to)[PGS_NAME_CHARS + 1], const char16_t* from) {
    unsigned i = 0;
    for (; from && i < PGS_NAME_CHARS && from[i]; ++i)
        to[i] = from[i];
    to[i] = 0;
}

// The first slot with the name; PREGAME_NONE for none.
uint32_t FindSlot(const CPregameScene* s, const char16_t* name) {
    // Without this test a null name would become an empty one in CopyName and match the first
    // emptied slot.
    if (!name)
        return PREGAME_NONE;
    char16_t wanted[PGS_NAME_CHARS + 1];
    CopyName(wanted, name);
    for (uint32_t i = 0; i < s->slots.size(); ++i)
        if (StrCmp(s->slots[i].name, wanted) == 0)
            return i;
    return PREGAME_NONE;
}

// Waiting entries name their slot by index, so they must go before the slot is emptied or given
// another preview; otherwise PregameDeferredTimer would put the old character's items on the new
// figure. Other slots may still be waiting, so the timer is killed when the last entry goes.
void RemoveDeferredOf(CPregameScene* s, uint32_t slot) {
    if (s->deferred.empty())
        return;
    std::erase_if(s->deferred, [slot](const PregameDeferred& d) { return d.slot == slot; });
    if (s->deferred.empty())
        FrameKillTimer(s->frame, PREGAME_TIMER_DEFERRED);
}

// The slot loses its preview and name and whatever it was still to wear.
void EmptySlot(CPregameScene* s, uint32_t slot) {
    if (slot >= s->slots.size())
        return;
    RemoveDeferredOf(s, slot);
    PregameSlot& entry = s->slots[slot];
    // A filled slot owns one reference to its preview: AddCharacter adds it, CreateBegin stores
    // the one it got from CharModelCreate. It must be released before the entry is overwritten.
    if (entry.preview)
        PregamePeer().CharModelRelease(entry.preview);
    // The entry is reset and not erased, because selectedSlot, createSlot, charCreation and the
    // deferred entries are all indexes into this list and would point at the wrong characters if
    // it closed up.
    entry = PregameSlot{};
}

void ReleaseAllSlots(CPregameScene* s) {
    for (uint32_t i = 0; i < s->slots.size(); ++i)
        EmptySlot(s, i);
    s->slots.clear();
}

void StandPreview(const CPregameScene* s, UiCharModel* preview) {
    const PregamePeerProcs& peer = PregamePeer();
    peer.CharModelSetView(preview, s->standPosition, s->standDirection);
    const uint32_t sequence = PGS_STAND_SEQUENCE;
    peer.CharModelSetSequence(preview, PGS_SEQUENCE_LIST, 1, &sequence);
    peer.CharModelInvalidate(preview);
}

// The item files of the summary's item composites; queued for download when asked.
void ItemFiles(const PregameCharSummary& summary, CArray<uint32_t>* files) {
    // This just gathers the file list. Equip asks for the download; PregameDeferredTimer builds
    // the list again to see whether the files have come.
    const PregamePeerProcs& peer = PregamePeer();
    CArray<uint32_t> ids(16);
    for (const PregameCompositeEntry& e : summary.entries)
        if (peer.CompositeIsItem(e.id))
            ids.Add(e.id);
    peer.CompositeGetManifestFiles(ids.Count(), ids.Ptr(), files);
}
// An empty list counts as present, so a character without item files is equipped at once and does
// not wait in the deferred list.
bool AllPresent(const CArray<uint32_t>& files) {
    for (uint32_t file : files)
        if (!PregameSys().ArchiveFileExists(file))
            return false;
    return true;
}

void ApplyItems(UiCharModel* preview, const PregameCharSummary& summary) {
    const PregamePeerProcs& peer = PregamePeer();
    for (const PregameCompositeEntry& e : summary.entries)
        if (peer.CompositeIsItem(e.id))
            peer.CharModelApplyComposite(preview, e.id, e.color, e.extra);
}

// The slot must already hold its preview. With all item files in the archive the composites go on
// at once; with one missing, the summary is queued for PregameDeferredTimer and the preview wears
// a default set meanwhile.
void Equip(CPregameScene* s, uint32_t slot, const PregameCharSummary& summary) {
    UiCharModel* preview = s->slots[slot].preview;
    const PregamePeerProcs& peer = PregamePeer();
    CArray<uint32_t> files(16);
    ItemFiles(summary, &files);
    if (files.Count())
        PregameSys().DownloadRequestFiles(files.Count(), files.Ptr(), PGS_DOWNLOAD_FLAGS);
    const uint32_t profession = CharCliAppearanceGet(3, summary.appearance);
    if (AllPresent(files)) {
        for (const PregameCompositeEntry& e : summary.entries) {
            const uint32_t type = peer.CompositeGetType(e.id);
            // Skipping here covers the link below as well: with display 0 a composite of type 17
            // is neither applied nor linked.
            if (!summary.display &&
                (type == PGS_COMPOSITE_COSTUME || type == PGS_COMPOSITE_HEADGEAR))
                continue;
            if (peer.CompositeIsItem(e.id))
                peer.CharModelApplyComposite(preview, e.id, e.color, e.extra);
            if (peer.CompositeIsOfTypeAndProfession(e.id, profession, PGS_COMPOSITE_COSTUME))
                peer.CharModelLink(preview, e.id);
        }
        return;
    }
    // The timer starts with the first waiting character. A later one joins the running second, so
    // a row of arrivals does not keep pushing the check back.
    if (s->deferred.empty())
        FrameSetTimer(s->frame, PREGAME_TIMER_DEFERRED, 1.0f);
    s->deferred.push_back(PregameDeferred{slot, summary});
    // The outfit's chapter is the summary's own, then the one belonging to the profession, then 1.
    // A summary with chapter 3 uses 3; one with 0 whose profession lookup also gives 0 uses 1.
    uint32_t chapter = summary.chapter;
    if (!chapter)
        chapter = ConstCharGetProfessionChapter(profession);
    if (!chapter)
        chapter = 1;
    peer.CharModelEquipDefaultSet(preview, chapter, PGS_DEFAULT_SET_ITEMS);
}

// Slots are numbered by arrival. A notify without a character or preview still takes a number,
// which gives CreateBegin a free place.
void AddCharacter(CPregameScene* s, const PregameCharAdded* added) {
    if (!added || !added->character || !added->preview) {
        s->slots.push_back(PregameSlot{});
        return;
    }
    const PregamePeerProcs& peer = PregamePeer();
    const GcCharacter& c = *added->character;
    peer.CharModelAddRef(added->preview);
    PregameSlot slot;
    slot.preview = added->preview;
    CopyName(slot.name, c.name);
    s->slots.push_back(slot);
    const uint32_t index = uint32_t(s->slots.size() - 1);
    StandPreview(s, added->preview);

    PregameCharSummary summary;
    // The stored length comes from the server: never past the record's own bytes.
    const bool decoded =
        c.dataBytes <= sizeof c.data && peer.SummaryDecode(c.dataBytes, c.data, &summary);
    if (!decoded) {
        char name[PGS_NAME_CHARS * 3 + 1];
        StrToUtf8(name, s->slots[index].name, sizeof name);
        LogMsg(2,
               "Character summary invalid for '%s'.  Please log in with this character to "
               "correct the problem.",
               name);
        summary = PregameCharSummary{};
    }
    // A field 4 value of 3 or more shows appearance 0. The summary itself is left alone, so Equip
    // still reads the profession from the stored word: with field 4 at 3 and profession 2, the
    // model shows 0 but is equipped as profession 2.
    const uint32_t appearance =
        CharCliAppearanceGet(4, summary.appearance) < 3 ? summary.appearance : 0;
    peer.CharModelSetAppearance(added->preview, appearance);
    Equip(s, index, summary);
}

// Reached from character select's notify 11 and from a flagged UI_MSG_PREGAME_RETURN. The waiting
// list and the selection are cleared before the slots they index are released, and the new log-in
// screen and camera are in place before listeners are told.
void ReturnToLogin(CPregameScene* s) {
    FrameKillTimer(s->frame, PREGAME_TIMER_DEFERRED);
    s->deferred.clear();
    FrameClearHotkeys(s->frame);
    DestroyChild(s, PREGAME_CHILD_CHAR_SELECT);
    if (s->selectedSlot != PREGAME_NONE) {
        s->selectedSlot = PREGAME_NONE;
        PregameReframe(s, false);
    }
    s->charCreation = PREGAME_NONE;
    ReleaseAllSlots(s);
    UiGameSvc().ChatLogClear();
    UiGameSvc().GcLogout();
    // A log-in screen still there (a second return) makes way for the new one.
    DestroyChild(s, PREGAME_CHILD_LOGIN);
    MakeChild(s, PREGAME_CHILD_LOGIN, PregamePeer().loginProc, nullptr, "log-in");
    PregameSetCameraMode(s, PREGAME_CAMERA_LOGIN);
    FrameBroadcastMsg(UI_MSG_PREGAME_LOGIN_OPENED, nullptr, nullptr);
}

// Character select was hidden and not destroyed by StartCreation, so it can still tell its choice;
// the scene cleared its own selectedSlot and asks the window for it.
void BackToCharSelect(CPregameScene* s) {
    DestroyChild(s, PREGAME_CHILD_PREPARE);
    RegisterHotkeys(s->frame);
    if (const uint32_t select = Child(s, PREGAME_CHILD_CHAR_SELECT)) {
        uint32_t selected = PREGAME_NONE;
        FrameSendMsg(select, PGS_MSG_CHAR_SELECT_SELECTED, nullptr, &selected);
        // The answer comes from another window, so it is checked against the slot count before it
        // serves as an index; one past the list means no selection.
        s->selectedSlot = selected < s->slots.size() ? selected : PREGAME_NONE;
        if (s->selectedSlot != PREGAME_NONE && s->slots[s->selectedSlot].preview)
            PregamePeer().CharModelMakeCurrent(s->slots[s->selectedSlot].preview);
        ShowChild(select, true);
    }
    PregameSetCameraMode(s, PREGAME_CAMERA_CHAR_SELECT);
}

void StartCreation(CPregameScene* s, uint32_t slot) {
    if (slot >= s->slots.size()) {
        LogMsg(LOG_ERROR, "Pre-game scene: no slot %u to create a character in", slot);
        return;
    }
    ShowChild(Child(s, PREGAME_CHILD_CHAR_SELECT), false);
    s->createSlot = slot;
    MakeChild(s, PREGAME_CHILD_PREPARE, PregamePeer().playStyleProc, nullptr, "play-style");
    PregameSetCameraMode(s, PREGAME_CAMERA_LOGIN);
    s->selectedSlot = PREGAME_NONE;
}

void SelectByName(CPregameScene* s, const char16_t* name) {
    const uint32_t slot = FindSlot(s, name);
    if (slot == s->selectedSlot)
        return;
    s->selectedSlot = slot;
    if (slot != PREGAME_NONE && s->slots[slot].preview)
        PregameReaim(s);
    PregameReframe(s, false);
}

// The preview being created, or null (logged) when there is none.
UiCharModel* CreationPreview(const CPregameScene* s, const char* what) {
    if (s->charCreation < s->slots.size() && s->slots[s->charCreation].preview)
        return s->slots[s->charCreation].preview;
    LogMsg(LOG_ERROR, "Pre-game scene: %s without a character being created", what);
    return nullptr;
}

// Needs the slot StartCreation stored. Both pages are hidden, a slot is settled on, and a fresh
// preview is placed there; its slot is not the selected one until PREGAME_MSG_SHOW_CREATE_MODEL
// makes it so.
void CreateBegin(CPregameScene* s) {
    if (s->createSlot >= s->slots.size())
        return;
    ShowChild(Child(s, PREGAME_CHILD_PREPARE), false);
    ShowChild(Child(s, PREGAME_CHILD_CHAR_SELECT), false);
    if (s->charCreation >= s->slots.size()) {
        uint32_t slot = s->createSlot;
        // An occupied slot is not overwritten: with a character in slot 0 and slot 1 empty, a
        // creation asked for in slot 0 goes to slot 1. With no empty slot the creation stops here.
        if (s->slots[slot].preview) {
            slot = PREGAME_NONE;
            for (uint32_t i = 0; i < s->slots.size() && slot == PREGAME_NONE; ++i)
                if (!s->slots[i].preview)
                    slot = i;
        }
        if (slot == PREGAME_NONE) {
            LogMsg(LOG_ERROR, "Pre-game scene: no empty slot for a new character");
            return;
        }
        s->charCreation = slot;
    }
    const PregamePeerProcs& peer = PregamePeer();
    UiCharModel* preview = peer.CharModelCreate();
    if (!preview) {
        LogMsg(LOG_ERROR, "Pre-game scene: no preview for the new character");
        return;
    }
    peer.CharModelMakeCurrent(preview);
    StandPreview(s, preview);
    EmptySlot(s, s->charCreation); // a preview from an earlier start goes first
    // The slot takes over the reference that came with CharModelCreate, so there is no
    // CharModelAddRef. Stored before EmptySlot, the new preview would be released in place of the
    // old one.
    s->slots[s->charCreation].preview = preview;
    s->selectedSlot = PREGAME_NONE;
}

void CreateEnded(CPregameScene* s) {
    if (const uint32_t prepare = Child(s, PREGAME_CHILD_PREPARE))
        ShowChild(prepare, true);
    else
        BackToCharSelect(s);
    if (s->charCreation != PREGAME_NONE) {
        EmptySlot(s, s->charCreation);
        s->charCreation = PREGAME_NONE;
    }
    s->selectedSlot = PREGAME_NONE;
}

// Hiding moves the character selection into savedSelection, so none is selected while the screen
// is away, and showing puts it back. The calls are expected in pairs: two hides in a row would
// save PREGAME_NONE over the kept choice.
void ShowScreen(CPregameScene* s, bool show) {
    switch (PregameScreenState(s)) {
    case UI_STATE_PREGAME_LOGIN:
        FrameShow(Child(s, PREGAME_CHILD_LOGIN), show);
        break;
    case UI_STATE_PREGAME_CHAR_SELECT:
        FrameShow(Child(s, PREGAME_CHILD_CHAR_SELECT), show);
        if (show) {
            s->selectedSlot = s->savedSelection;
        } else {
            s->savedSelection = s->selectedSlot;
            s->selectedSlot = PREGAME_NONE;
        }
        break;
    case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
        FrameShow(Child(s, PREGAME_CHILD_PREPARE), show);
        break;
    default:
        break;
    }
}

void Forward(const CPregameScene* s, uint32_t notify, void* param1) {
    FrameNotifyParent(s->frame, notify, param1, nullptr);
}

// The log-in frame hands a word holding its log-in result's address; the Game frame takes the
// account that result describes: its key is the current character's id (the one a resume file
// keeps), its e-mail and home territory those of the result.
void ForwardLoggedIn(CPregameScene* s, const void* param1) {
    // The parameter points at a word that holds an address, not at the result itself. A null
    // parameter leaves the address zero and takes the error path, which still tells the parent of
    // the log-in, with no account.
    uintptr_t address = 0;
    if (param1)
        memcpy(&address, param1, sizeof address);
    const auto* result = reinterpret_cast<const GcLoginResult*>(address);
    if (!result) {
        LogMsg(LOG_ERROR, "UI: log-in finished without its result");
        Forward(s, PREGAME_NOTIFY_LOGGED_IN, nullptr);
        return;
    }
    // The account lives in the scene, not on the stack, so the pointer handed to the parent
    // outlasts this call, as does the e-mail buffer it refers to. Both are overwritten by the next
    // log-in.
    UiAccountLogin& account = s->loggedIn;
    account = UiAccountLogin{};
    memcpy(account.key, result->characterId, sizeof account.key);
    memcpy(s->loggedInEmail, result->accountName, sizeof result->accountName);
    // A name that fills its whole field has no terminator of its own, so one is written just past
    // the copied units.
    s->loggedInEmail[GC_ACCOUNT_NAME_CHARS] = 0;
    account.email = s->loggedInEmail;
    account.homeTerritory = int32_t(result->homeTerritory);
    Forward(s, PREGAME_NOTIFY_LOGGED_IN, &account);
}

} // namespace

// The order matters because screens overlap. Character select stays alive, hidden, under the
// preparation page, and the log-in screen can still exist, disabled, after character select has
// opened; asking for log-in first would report the wrong state.
uint32_t PregameScreenState(const CPregameScene* s) {
    if (Live(s, PREGAME_CHILD_PREPARE))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Live(s, PREGAME_CHILD_CHAR_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (Live(s, PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME;
}

void PregameOpenCharSelect(CPregameScene* s) {
    FrameBroadcastMsg(UI_MSG_PREGAME_CHAR_SELECT_OPENED, nullptr, nullptr);
    RegisterHotkeys(s->frame);
    MakeChild(s, PREGAME_CHILD_CHAR_SELECT, PregamePeer().charSelectProc, nullptr,
              "character-select");
    PregameSetCameraMode(s, PREGAME_CAMERA_CHAR_SELECT);
}

// Returns 1 for a handled message, 0 for an unknown one or a request that could not be met. The
// first parameter is a plain number or a pointer depending on the message; the second is an
// optional place for an answer, except for the item message, where it is a second number.
int PregameScreensMsg(CPregameScene* s, uint32_t msg, void* p1, void* p2) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(p1);
    switch (msg) {
    case PREGAME_MSG_CREATE_ENDED:
        CreateEnded(s);
        return 1;
    case PREGAME_MSG_CREATE_BEGIN:
        CreateBegin(s);
        return 1;
    // An answer is written even without a figure: the height is then 0, as it is when both other
    // measures are 0. Measures of 80, 60 and 90 give 80.
    case PREGAME_MSG_GET_CREATE_HEIGHT: {
        float height = 0.0f;
        if (s->charCreation < s->slots.size() && s->slots[s->charCreation].preview) {
            float r1 = 0, r2 = 0;
            PregamePeer().CharModelMeasure(s->slots[s->charCreation].preview, &height, &r1, &r2);
            if (r1 == 0.0f && r2 == 0.0f)
                height = 0.0f;
        }
        if (p2)
            *static_cast<float*>(p2) = height;
        return 1;
    }
    case PREGAME_MSG_SET_CREATE_APPEARANCE: {
        UiCharModel* preview = CreationPreview(s, "an appearance");
        if (!preview)
            return 0;
        const PregamePeerProcs& peer = PregamePeer();
        peer.CharModelSetAppearance(preview, uint32_t(word));
        // The composites are updated and the model advanced by zero time before the reframing and
        // the scale query below, so these come after the new appearance has been worked in.
        peer.CompositeUpdate();
        CArray<HANDLE> models(16);
        peer.CharModelAdvance(preview, 0.0f, &models);
        if (s->cameraMode != PREGAME_CAMERA_CREATE_FULL &&
            s->cameraMode != PREGAME_CAMERA_CREATE_CLOSE)
            PregameReframe(s, true);
        PregameSys().ModelSetScale(s->models[5], peer.CharModelGetScale(preview));
        return 1;
    }
    case PREGAME_MSG_SET_CREATE_ITEM: {
        UiCharModel* preview = CreationPreview(s, "an item");
        if (!preview)
            return 0;
        PregamePeer().CharModelSetItem(preview, uint32_t(word),
                                       uint32_t(reinterpret_cast<uintptr_t>(p2)));
        return 1;
    }
    case PREGAME_MSG_SHOW_CREATE_MODEL:
        s->selectedSlot = word ? s->charCreation : PREGAME_NONE;
        return 1;
    case PREGAME_MSG_GET_CREATE_SLOT:
        if (p2)
            *static_cast<uint32_t*>(p2) = s->charCreation;
        return 1;
    case PREGAME_MSG_GET_STATE:
        if (p2)
            *static_cast<uint32_t*>(p2) = PregameScreenState(s);
        return 1;
    case PREGAME_MSG_AUTO_LOGIN: {
        if (Live(s, PREGAME_CHILD_CHAR_SELECT) || !p1)
            return 0; // logged in already
        const uint32_t login = Child(s, PREGAME_CHILD_LOGIN);
        if (!login)
            return 0;
        if (!PregamePeer().LoginAutoFill) {
            LogMsg(LOG_ERROR, "Pre-game scene: no log-in screen to fill");
            return 0;
        }
        PregamePeer().LoginAutoFill(login, static_cast<const UiPregameAutoLogin*>(p1)->password);
        return 1;
    }
    case PREGAME_MSG_LOGGED_IN:
        DestroyChild(s, PREGAME_CHILD_CHAR_SELECT);
        if (const uint32_t login = Child(s, PREGAME_CHILD_LOGIN)) {
            FrameEnable(login, false);
            FrameFadeOpacity(login, 1.0f, 0.0f, 0.25f, 0);
        }
        PregameOpenCharSelect(s);
        return 1;
    case PREGAME_MSG_CHAR_SELECT_73:
        if (const uint32_t select = Child(s, PREGAME_CHILD_CHAR_SELECT))
            FrameSendMsg(select, PGS_MSG_CHAR_SELECT_73, nullptr, nullptr);
        return 1;
    case PREGAME_MSG_SHOW_SCREEN:
        ShowScreen(s, word != 0);
        return 1;
    default:
        return 0;
    }
}

// The child's code is looked at first, since the same notify number means different things from
// different screens: 6 is a finished log-in from the log-in screen, a forwarded request from
// character select and the way back from the preparation page.
void PregameScreensNotify(CPregameScene* s, const FrameNotify* n) {
    if (!n)
        return;
    switch (n->code) {
    case PREGAME_CHILD_LOGIN:
        if (n->notifyId == 6)
            ForwardLoggedIn(s, n->param1);
        else if (n->notifyId == 7)
            Forward(s, PREGAME_NOTIFY_6, n->param1);
        else if (n->notifyId == 8)
            Forward(s, PREGAME_NOTIFY_9, nullptr);
        break;
    case PREGAME_CHILD_CHAR_SELECT:
        switch (n->notifyId) {
        case 6:
            Forward(s, PREGAME_NOTIFY_7, nullptr);
            break;
        case 7:
            AddCharacter(s, static_cast<const PregameCharAdded*>(n->param1));
            break;
        case 8:
            StartCreation(s, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
            break;
        case 9:
            ReleaseAllSlots(s);
            break;
        case 10: {
            const uint32_t slot = FindSlot(s, static_cast<const char16_t*>(n->param1));
            if (slot == PREGAME_NONE)
                break;
            // The slot stays in the list without a preview or name, so later indexes hold. Its
            // waiting items go first, or the timer could dress a figure later placed there.
            RemoveDeferredOf(s, slot);
            if (s->slots[slot].preview)
                PregamePeer().CharModelRelease(s->slots[slot].preview);
            s->slots[slot].preview = nullptr;
            s->slots[slot].name[0] = 0;
            if (s->selectedSlot == slot)
                s->selectedSlot = PREGAME_NONE;
            break;
        }
        case 11:
            ReturnToLogin(s);
            break;
        case 12:
            Forward(s, PREGAME_NOTIFY_10, n->param1);
            break;
        case 13: {
            const auto* r = static_cast<const PregameCharRename*>(n->param1);
            const uint32_t slot = r ? FindSlot(s, r->oldName) : PREGAME_NONE;
            if (slot != PREGAME_NONE)
                CopyName(s->slots[slot].name, r->newName);
            break;
        }
        case 14:
            Forward(s, PREGAME_NOTIFY_12, n->param1);
            break;
        case 15:
            SelectByName(s, static_cast<const char16_t*>(n->param1));
            break;
        case 16:
            Forward(s, PREGAME_NOTIFY_13, n->param1);
            break;
        default:
            break;
        }
        break;
    case PREGAME_CHILD_PREPARE:
        if (n->notifyId == 6)
            BackToCharSelect(s);
        else if (n->notifyId == 7)
            Forward(s, PREGAME_NOTIFY_14, n->param1);
        break;
    default:
        break;
    }
}

// A cancelled journey is turned into a return request with a zero flag, for other listeners. This
// function ignores such a request when it comes back; a nonzero flag is what leads to log-in.
void PregameScreensUiMsg(CPregameScene* s, uint32_t msg, void* p1) {
    if (msg == UI_MSG_TRAVEL_CANCELLED) {
        UiMsgLeaveGame request = {.leaving = 0, .keepLogin = 0};
        FrameBroadcastMsg(UI_MSG_PREGAME_RETURN, &request, nullptr);
        return;
    }
    if (msg != UI_MSG_PREGAME_RETURN || !p1 || !static_cast<const UiMsgLeaveGame*>(p1)->leaving)
        return;
    // ReturnToLogin destroys character select but not the preparation page. Left alive, that page
    // would rank first in PregameScreenState and hide the log-in state.
    if (Live(s, PREGAME_CHILD_PREPARE)) {
        DestroyChild(s, PREGAME_CHILD_CHAR_SELECT);
        DestroyChild(s, PREGAME_CHILD_PREPARE);
    }
    ReturnToLogin(s);
}

// Each waiting character is checked by itself, so one with all its files is dressed while others
// wait on. The timer is set again at the end as long as entries remain; with none left it is not.
void PregameDeferredTimer(CPregameScene* s) {
    if (s->deferred.empty())
        return;
    std::vector<PregameDeferred> waiting;
    for (PregameDeferred& d : s->deferred) {
        CArray<uint32_t> files(16);
        ItemFiles(d.summary, &files);
        if (!AllPresent(files)) {
            waiting.push_back(std::move(d));
            continue;
        }
        if (d.slot < s->slots.size() && s->slots[d.slot].preview) {
            UiCharModel* preview = s->slots[d.slot].preview;
            // The default set from Equip is cleared first, so it does not remain alongside the
            // character's own items.
            PregamePeer().CharModelClearItems(preview);
            ApplyItems(preview, d.summary);
        }
    }
    s->deferred = std::move(waiting);
    if (!s->deferred.empty())
        FrameSetTimer(s->frame, PREGAME_TIMER_DEFERRED, 1.0f);
}

// Releases the previews directly and not through EmptySlot, which may call FrameKillTimer on the
// scene's frame; this path touches no frame.
void PregameScreensFree(CPregameScene* s) {
    s->deferred.clear();
    for (PregameSlot& slot : s->slots) {
        if (slot.preview)
            PregamePeer().CharModelRelease(slot.preview);
        slot = PregameSlot{};
    }
    s->slots.clear();
}
