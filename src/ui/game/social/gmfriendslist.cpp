/*
 * Builds the friends window as nested frames: the window holds either the list or the
 * reauthentication panel, the list holds the player's own status and one group per row of GROUPS,
 * and each group holds entries. What the user does travels upwards as notifications from entry to
 * group, and the group then calls the friend service. Changes come back down as UI messages to
 * CFriendsList, which passes them to its groups, so rows move when the service reports a change
 * and not when a button is pressed. The groups must exist before records are added, because a
 * record without a group frame is dropped. Which groups are expanded is kept in s_expanded,
 * outside any window, and s_procs supplies the outside lookups.
 */
#include "ui/game/social/gmfriendslist.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/chatfilter/constfilter.h"
#include "net/gamelib/gmchattext.h"
#include "net/gamelib/gmname.h"
#include "game/char/chcliapi.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "game/friend/friend.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gctrans.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/social/gmcharaction.h"
#include "ui/root/uireauth.h"

#include <algorithm>
#include <cstring>

namespace gmfriendslist {
namespace {

// clang-format off
constexpr GmFriendsGroupDef GROUPS[GM_FRIENDS_GROUPS] = {
    {2, 486,   0x6d},
    {3, 487,   0x2c},
    {4, 488,   0xb2},
    {5, 59771, 0x0b},
    {6, 59772, 0x0b},
};
// clang-format on
constexpr uint32_t STATUS_ITEM_TEXTS[GM_FRIENDS_STATUS_ITEMS] = {494, 491, 492, 493};
// Runs parallel to STATUS_ITEM_TEXTS: row i of the drop list shows text i and stands for status i
// here. The order is that of the list, not of the status numbers, so row 1 sets status 3 and row 3
// sets status 0. Reorder both arrays together.
constexpr uint32_t STATUS_ITEM_STATUS[GM_FRIENDS_STATUS_ITEMS] = {1, 3, 2, 0};

constexpr uint32_t TEXT_STATUS_LABEL = 490;
constexpr uint32_t TEXT_HINT_FRIEND = 497, TEXT_HINT_IGNORED = 498;
constexpr uint32_t TEXT_STATUS_AWAY = 496, TEXT_STATUS_BUSY = 495;
constexpr uint32_t TEXT_NAME_AND_CHARACTER = 489, TEXT_NAME = 8, TEXT_MAP = 2067;
constexpr uint32_t TEXT_RENAME_OK = 445, TEXT_RENAME_CANCEL = 444;
constexpr uint32_t TEXT_RENAME_OLD = 87531, TEXT_RENAME_NEW = 87532;
constexpr uint32_t TEXT_RENAME_INVALID = 715, TEXT_RENAME_FILTERED = 1275;

constexpr uint32_t CHILD_STYLES = 128;
constexpr uint32_t GROUP_LIST_STYLES = 0x300;
constexpr uint32_t EDIT_STYLES = 0x92e000;
constexpr uint32_t NAME_STYLES_PLAIN = 0xa0000, NAME_STYLES = 0xa0002;
constexpr uint32_t RENAME_STYLES = 0x30;
constexpr uint32_t RENAME_OK_STYLES = 0x224000, RENAME_CANCEL_STYLES = 0x222000;
constexpr uint32_t RENAME_OLD_STYLES = 0x200000, RENAME_NEW_STYLES = 0x220000;
constexpr uint32_t RENAME_ERROR_STYLES = 0x300;
constexpr uint32_t OWN_NAME_STYLE = 8, TEXT_EFFECTS = 16;
// One flag decides two things for an entry: the style of its name text and whether a double click
// on it starts a whisper.
constexpr uint32_t GROUP_DOUBLE_CLICK = GM_FRIENDS_GROUP_DOUBLE_CLICK;

constexpr uint32_t COLOR_ONLINE = 0xffffeab8, COLOR_OFFLINE = 0xffa0a0a0,
                   COLOR_PLAIN = 0xfff0f0f0, COLOR_HOT = 0xfffff5df, COLOR_ERROR = 0xfffc423b;
constexpr float RENAME_EDIT_WIDTH = 250.0f;
constexpr uint32_t NAME_CHARS = FRIEND_NAME_CHARS;

// One bit per group index, set while that group is open. It lives outside the frames, so a group
// that is built again starts as the user left it.
uint32_t s_expanded = GM_FRIENDS_EXPANDED_ALL;
// Number of live friends windows; a second one open at the same time trips the assert in
// CFriendsWindow::OnCreate.
uint32_t s_instanceCount = 0;

const char16_t* DefOwnName() {
    return CharCliGetOwnName();
}
// Map 0 and numbers from MISSIONS up give 0 without touching the table. GmFriendsEntryName takes 0
// as "no map to show" and leaves the map part out.
uint32_t DefMapNameText(uint32_t map) {
    const ConstMissionClientData* data = map && map < MISSIONS ? ConstMissionGet(map) : nullptr;
    return data ? data->name : 0;
}
constexpr GmFriendsProcs s_defaults = {
    .isLoggedIn = GcIsCharacterLoggedIn,
    .ownName = DefOwnName,
    .mapNameText = DefMapNameText,
    .territory = GcGetTerritory,
    .filterLevel = PrefGetChatFilterLevel,
};
// Stays non-null, because GmFriendsInstall puts the defaults back when it is given null. The calls
// through it therefore need no check of the pointer itself.
const GmFriendsProcs* s_procs = &s_defaults;

// Word and Value carry plain numbers such as group indexes, friend ids and flags in the
// pointer-sized message parameters. Value keeps the low 32 bits, so it is not for real pointers.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
uint32_t Value(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The record of an entry index, or null when the table no longer holds it (the service's
// lookup by index treats a missing entry as a programming error).
const FriendRecord* FindFriend(uint32_t friendId) {
    // Enumeration starts at the wanted index, and a record it returns from any other index is told
    // apart by comparing friendId.
    uint32_t cursor = friendId;
    const FriendRecord* record = FriendEnum(&cursor);
    return record && record->friendId == friendId ? record : nullptr;
}

// A name field of a record, terminated within its field whatever it holds.
struct Name {
    // One element longer than the field and zeroed first. The copy fills the first NAME_CHARS
    // elements, so even a field filled to its last character is followed by a terminator.
    char16_t text[NAME_CHARS + 1] = {};
    explicit Name(const char16_t (&field)[NAME_CHARS]) { std::memcpy(text, field, sizeof field); }
};

// Accepts frame 0 and answers 0, so a lookup that failed can be passed on without a check in
// between.
uint32_t Child(uint32_t frame, uint32_t code) {
    return frame ? FrameGetChild(frame, code) : 0;
}

// The text of an edit, at most the edit's own limit.
void EditText(uint32_t edit, char16_t (&out)[NAME_CHARS]) {
    // Set to empty first, so a missing edit reads as an empty name. The last element is forced to
    // zero afterwards, which leaves room for at most NAME_CHARS - 1 characters.
    out[0] = 0;
    if (edit)
        CtlEditGetText(edit, NAME_CHARS, out);
    out[NAME_CHARS - 1] = 0;
}

// ---- Entry ----

class CFriendsEntry : public CUiCtl {
  public:
    // The creation parameter is the record itself. The entry works out its group from the record
    // instead of being told by its parent. Without a record, or with a category that has no group,
    // it stays without children, and measuring and layout skip the missing ones.
    void OnCreate(void* const* record) override {
        const auto* r = record ? static_cast<const FriendRecord*>(record[0]) : nullptr;
        if (!r || !GmFriendsGroupOf(r->category, r->status, &m_kind))
            return;
        GmFriendsGroupDef def{};
        GmFriendsGroupGet(m_kind, &def);
        const uint32_t f = FrameId();
        const Name friendName(r->friendName);
        // The action control is given just the actions that this group's flags allow. Perform
        // tests the same flags again before anything is done.
        GmCharActionCreate action{def.flags & GM_FRIENDS_GROUP_ACTIONS, {}};
        StrCopy(action.name, friendName.text, GM_CHAR_ACTION_NAME_CHARS);
        FrameCreate(f, 0, GM_FRIENDS_ENTRY_CHILD_ACTION, GmCharActionProc, &action, nullptr);
        CArray<char16_t> name;
        GmFriendsEntryName(*r, m_kind, s_procs->mapNameText(r->extraValue), &name);
        const uint32_t styles = (def.flags & GROUP_DOUBLE_CLICK) ? NAME_STYLES_PLAIN : NAME_STYLES;
        if (const uint32_t text = FrameCreate(f, styles, GM_FRIENDS_ENTRY_CHILD_NAME, CtlTextProc,
                                              const_cast<char16_t*>(name.Ptr()), nullptr)) {
            CtlTextSetEffects(text, TEXT_EFFECTS);
            SetNameColor(false);
        }
        // Away and busy show in whatever group lists the entry.
        const uint32_t statusText = r->status == 2   ? TEXT_STATUS_AWAY
                                    : r->status == 3 ? TEXT_STATUS_BUSY
                                                     : 0;
        if (statusText)
            if (const uint32_t text =
                    FrameCreate(f, 0, GM_FRIENDS_ENTRY_CHILD_STATUS, CtlTextProc,
                                const_cast<char16_t*>(TextEncodeId(statusText)), nullptr))
                CtlTextSetColor(text, &COLOR_PLAIN);
    }

    void OnMouseOver(bool over) override { SetNameColor(over); }

    // A double click with the left button is reported as if whisper had been chosen in the action
    // control, so both take the same way through Report. Groups without the double click flag
    // ignore it.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->doubleClick)
            return;
        GmFriendsGroupDef def{};
        if (GmFriendsGroupGet(m_kind, &def) && (def.flags & GROUP_DOUBLE_CLICK))
            Report(GM_FRIENDS_ACTION_WHISPER);
    }

    // The action control puts the chosen action number in param1, and it is passed up unchanged as
    // the entry's own notification.
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == GM_FRIENDS_ENTRY_CHILD_ACTION &&
            n->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            Report(Value(n->param1));
    }

    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets)
            *insets = FrameInsets{0, 1, 0, 1};
    }

    // The children sit side by side, so widths add up and the tallest one sets the height. A width
    // offered by the parent wins over the sum. Children of 16x16, 80x14 and 40x14 ask for 136x16
    // when no width is offered, and for 200x16 when 200 is.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        float height = 0, width = 0;
        for (uint32_t code : {GM_FRIENDS_ENTRY_CHILD_ACTION, GM_FRIENDS_ENTRY_CHILD_NAME,
                              GM_FRIENDS_ENTRY_CHILD_STATUS})
            if (const uint32_t child = Child(FrameId(), code)) {
                const Coord2f s = FrameMeasure(child, Coord2f{0, 0});
                height = std::max(height, s.y);
                width += s.x;
            }
        *m->result = Coord2f{m->w > 0 ? m->w : width, height};
    }

    // The action control goes to the left edge, the status to the right edge, and the name gets
    // what remains. With a width of 200, an action 16 wide and a status 50 wide, the status starts
    // at 150 and the name runs from 16 for 134. A status measured at 190 is cut to 184, which
    // leaves the name a width of 0 and not a negative one.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        float left = 0, right = size.x;
        if (const uint32_t action = Child(FrameId(), GM_FRIENDS_ENTRY_CHILD_ACTION)) {
            const Coord2f s = FrameMeasure(action, size);
            FrameSetRect(action, Coord2f{0, 0}, Coord2f{s.x, size.y});
            left = s.x;
        }
        if (const uint32_t status = Child(FrameId(), GM_FRIENDS_ENTRY_CHILD_STATUS)) {
            const Coord2f s = FrameMeasure(status, size);
            const float w = std::min(s.x, std::max(0.0f, size.x - left));
            right = size.x - w;
            FrameSetRect(status, Coord2f{right, 0}, Coord2f{w, size.y});
        }
        if (const uint32_t name = Child(FrameId(), GM_FRIENDS_ENTRY_CHILD_NAME))
            FrameSetRect(name, Coord2f{left, 0}, Coord2f{std::max(0.0f, right - left), size.y});
    }

  private:
    // Reaches the group through two frame lists, the inner one with the friends and the outer one
    // with the group's items. CFriendsGroup::OnNotify unwraps both.
    void Report(uint32_t action) {
        FrameNotifyParent(FrameId(), GM_FRIENDS_ENTRY_NOTIFY_ACTION, Word(action), nullptr);
    }
    // Looks up the name child by its code, so that child has to exist before the first call from
    // OnCreate. Under the mouse the hot colour wins; otherwise group 0 is drawn as online, group 1
    // as offline, and the remaining groups in the plain colour.
    void SetNameColor(bool hot) {
        const uint32_t name = Child(FrameId(), GM_FRIENDS_ENTRY_CHILD_NAME);
        if (!name)
            return;
        const uint32_t color = hot           ? COLOR_HOT
                               : m_kind == 0 ? COLOR_ONLINE
                               : m_kind == 1 ? COLOR_OFFLINE
                                             : COLOR_PLAIN;
        CtlTextSetColor(name, &color);
    }

    // Group index from GmFriendsGroupOf, fixed when the entry is created. A record that changes
    // group gets a new entry, because the list removes the old one and adds it again.
    uint32_t m_kind = 0;
};

// ---- Rename dialog ----

class CFriendsRename : public CUiCtl {
  public:
    // Copies the name and the guid and keeps no pointer to the record, which may be gone by the
    // time the user presses OK. Send finds the record again by guid.
    void OnCreate(void* const* record) override {
        const auto* r = record ? static_cast<const FriendRecord*>(record[0]) : nullptr;
        if (!r)
            return;
        const Name name(r->friendName);
        StrCopy(m_name, name.text, NAME_CHARS);
        std::memcpy(m_guid, r->guid, sizeof m_guid);
        const uint32_t f = FrameId();
        // Starts disabled because the new name is still empty. Validate enables it once there is
        // an acceptable name.
        if (const uint32_t ok = FrameCreate(f, RENAME_OK_STYLES, GM_FRIENDS_RENAME_CHILD_OK,
                                            UiCtlBtnProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_RENAME_OK)),
                                            nullptr))
            FrameEnable(ok, false);
        FrameCreate(f, RENAME_CANCEL_STYLES, GM_FRIENDS_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_RENAME_CANCEL)), nullptr);
        FrameCreate(f, 0, GM_FRIENDS_RENAME_CHILD_OLD_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_RENAME_OLD)), nullptr);
        if (const uint32_t old = FrameCreate(f, RENAME_OLD_STYLES, GM_FRIENDS_RENAME_CHILD_OLD_NAME,
                                             UiCtlEditProc, nullptr, nullptr)) {
            CtlEditSetText(old, m_name);
            FrameSendMsg(old, CTL_EDIT_MSG_SET_READ_ONLY, Word(1), nullptr);
        }
        FrameCreate(f, 0, GM_FRIENDS_RENAME_CHILD_NEW_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_RENAME_NEW)), nullptr);
        if (const uint32_t edit = FrameCreate(f, RENAME_NEW_STYLES,
                                              GM_FRIENDS_RENAME_CHILD_NEW_NAME, UiCtlEditProc,
                                              nullptr, nullptr)) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(NAME_CHARS), nullptr);
            FrameSetFocus(edit);
        }
        // Created hidden, and Arrange gives hidden children no room, so the dialog has no gap
        // until there is an error to show.
        if (const uint32_t error = FrameCreate(f, RENAME_ERROR_STYLES,
                                               GM_FRIENDS_RENAME_CHILD_ERROR, CtlTextProc, nullptr,
                                               nullptr)) {
            CtlTextSetColor(error, &COLOR_ERROR);
            FrameShow(error, false);
        }
        // The outcome of the rename arrives as a UI message, not as a return value of
        // FriendRename. GmFriendsRenameProc hands it to OnResult, and OnDestroy takes the
        // registration back.
        FrameRegisterMsg(f, UI_MSG_FRIEND_RENAME_RESULT);
    }

    void OnDestroy() override { FrameUnregisterMsg(FrameId(), UI_MSG_FRIEND_RENAME_RESULT); }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GM_FRIENDS_RENAME_CHILD_NEW_NAME && n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
            Validate();
        else if (n->code == GM_FRIENDS_RENAME_CHILD_OK && n->notifyId == CTLBTN_NOTIFY_CLICK)
            Send();
        else if (n->code == GM_FRIENDS_RENAME_CHILD_CANCEL && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(FrameId());
    }

    // {new name, result code}.
    void OnResult(const UiMsgFriendRenameResult* result) {
        // Success closes the dialog, and the method returns at once so that nothing of this object
        // is used after its frame is destroyed. A failure gives back the edit and the cancel
        // button that Send disabled, but leaves OK disabled: the user has to change the name
        // first, and Validate then decides about OK.
        if (!result)
            return;
        if (result->error == 0) {
            FrameDestroy(FrameId());
            return;
        }
        const uint32_t f = FrameId();
        if (const uint32_t edit = Child(f, GM_FRIENDS_RENAME_CHILD_NEW_NAME))
            FrameEnable(edit, true);
        if (const uint32_t cancel = Child(f, GM_FRIENDS_RENAME_CHILD_CANCEL))
            FrameEnable(cancel, true);
        // The name is the service's copy, cut to its field.
        char16_t name[NAME_CHARS] = {};
        if (result->name)
            StrCopy(name, result->name, NAME_CHARS);
        // Records that the text now shown is not the filter's, so a later hit of the filter in
        // Validate replaces it.
        m_filterShown = false;
        ShowError(TextEncode(CommCliGetResultText(uint32_t(result->error)), TEXT_PARAM_LITERAL1,
                             name, 0u));
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(false);
    }
    void OnLayout(const FrameMsgRectChanged*) override { Arrange(true); }

  private:
    // Runs on each change of the new name. The typed text is first validated into a second buffer,
    // then a copy of that goes through the chat filter, and the result is compared with the typed
    // text character by character. Any difference or a nonzero validation result blocks OK, marks
    // the changed characters and shows an error.
    void Validate() {
        const uint32_t f = FrameId();
        char16_t typed[NAME_CHARS];
        EditText(Child(f, GM_FRIENDS_RENAME_CHILD_NEW_NAME), typed);
        char16_t checked[NAME_CHARS] = {};
        uint32_t failures = 0;
        const unsigned result = GmChatTextValidate(checked, typed, NAME_CHARS,
                                                   s_procs->territory(), true, &failures);
        char16_t filtered[NAME_CHARS];
        // The filter changes its buffer in place, so it works on a copy. The validated text must
        // stay as it was for the filterOnly test below.
        std::memcpy(filtered, checked, sizeof filtered);
        ConstFilterChatText(filtered, s_procs->filterLevel());
        uint32_t marks[NAME_CHARS] = {};
        uint32_t count = 0;
        bool differs = result != 0;
        // Sets a mark of 1 at each position where the result differs from the typed text, and
        // leaves count at the typed length. If four characters are typed and the last one is
        // changed, marks begins 0, 0, 0, 1 and count is 4. An empty edit skips the loop.
        for (uint32_t i = 0; i < NAME_CHARS && typed[i]; ++i) {
            marks[i] = filtered[i] != typed[i];
            differs = differs || marks[i];
            count = i + 1;
        }
        const uint32_t edit = Child(f, GM_FRIENDS_RENAME_CHILD_NEW_NAME);
        const uint32_t ok = Child(f, GM_FRIENDS_RENAME_CHILD_OK);
        // An accepted name takes back the earlier highlights and error. An empty edit can also get
        // here, which is why OK depends on there being a first character.
        if (!differs) {
            const CtlEditHighlights none{0, nullptr};
            if (edit)
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_HIGHLIGHTS, const_cast<CtlEditHighlights*>(&none),
                             nullptr);
            if (const uint32_t error = Child(f, GM_FRIENDS_RENAME_CHILD_ERROR))
                FrameShow(error, false);
            m_filterShown = false;
            if (ok)
                FrameEnable(ok, typed[0] != 0);
            return;
        }
        // Points at the local marks array, so the pointer is valid only while this call runs.
        const CtlEditHighlights shown{count, marks};
        if (edit)
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_HIGHLIGHTS, const_cast<CtlEditHighlights*>(&shown),
                         nullptr);
        if (ok)
            FrameEnable(ok, false);
        // The validation refused characters, or only the filter changed the name.
        const bool filterOnly = result == 0 && !StrCmp(checked, typed);
        const uint32_t error = Child(f, GM_FRIENDS_RENAME_CHILD_ERROR);
        // An error of the same kind is already showing, so the text is not encoded and laid out
        // again on each keystroke. If the kind changes between refused and filtered, the text is
        // replaced.
        if (error && FrameIsShown(error) && m_filterShown == filterOnly)
            return;
        m_filterShown = filterOnly;
        ShowError(TextEncode(filterOnly ? TEXT_RENAME_FILTERED : TEXT_RENAME_INVALID,
                             TEXT_PARAM_LITERAL1, typed, 0u));
    }

    // The layout is invalidated after the error is shown, because a visible error adds a row to
    // the dialog, and both its height and the places of the rows depend on it.
    void ShowError(const char16_t* coded) {
        const uint32_t error = Child(FrameId(), GM_FRIENDS_RENAME_CHILD_ERROR);
        if (!error)
            return;
        CtlTextSetCodedText(error, coded);
        FrameShow(error, true);
        FrameInvalidateLayout(FrameId());
    }

    // Finds the record by guid and takes its current friendId for the request. If the record is
    // gone or the edit is empty, nothing is sent and the dialog stays usable.
    void Send() {
        const uint32_t f = FrameId();
        const FriendRecord* record = FriendFindByGuid(m_guid);
        if (!record)
            return;
        char16_t typed[NAME_CHARS];
        EditText(Child(f, GM_FRIENDS_RENAME_CHILD_NEW_NAME), typed);
        if (!typed[0])
            return;
        // Keeps the user from sending twice or closing the dialog while the answer is pending. It
        // is done before FriendRename, so that a result delivered during that call would still
        // find the controls disabled and could enable them again; the other way round they would
        // stay disabled.
        for (uint32_t code : {GM_FRIENDS_RENAME_CHILD_NEW_NAME, GM_FRIENDS_RENAME_CHILD_OK,
                              GM_FRIENDS_RENAME_CHILD_CANCEL})
            if (const uint32_t child = Child(f, code))
                FrameEnable(child, false);
        FriendRename(record->friendId, typed);
    }

    // A column of the two label and edit pairs, the error text when shown and the two buttons
    // in a row; measured from the top down.
    Coord2f Arrange(bool place) {
        const uint32_t f = FrameId();
        struct Row {
            uint32_t a, b;
        };
        const Row rows[] = {
            {GM_FRIENDS_RENAME_CHILD_OLD_LABEL, GM_FRIENDS_RENAME_CHILD_OLD_NAME},
            {GM_FRIENDS_RENAME_CHILD_NEW_LABEL, GM_FRIENDS_RENAME_CHILD_NEW_NAME},
            {GM_FRIENDS_RENAME_CHILD_ERROR, 0},
            {GM_FRIENDS_RENAME_CHILD_OK, GM_FRIENDS_RENAME_CHILD_CANCEL},
        };
        float width = 0, height = 0;
        Coord2f sizes[std::size(rows)][2] = {};
        for (size_t i = 0; i < std::size(rows); ++i) {
            float rowWidth = 0, rowHeight = 0;
            for (int k = 0; k < 2; ++k) {
                const uint32_t code = k ? rows[i].b : rows[i].a;
                // A code of 0 means "no second child" just in the second column. In the first
                // column it is looked up like any other code.
                const uint32_t child = (k && !code) ? 0 : Child(f, code);
                if (!child || !FrameIsShown(child))
                    continue;
                Coord2f s = FrameMeasure(child, Coord2f{0, 0});
                // Both name edits get a fixed width whatever text they hold, and keep their
                // measured height. With a label 80 wide the row is 330 wide.
                if (code == GM_FRIENDS_RENAME_CHILD_OLD_NAME ||
                    code == GM_FRIENDS_RENAME_CHILD_NEW_NAME)
                    s.x = RENAME_EDIT_WIDTH;
                sizes[i][k] = s;
                rowWidth += s.x;
                rowHeight = std::max(rowHeight, s.y);
            }
            width = std::max(width, rowWidth);
            height += rowHeight;
        }
        if (place) {
            float top = height;
            // Repeats the visibility test of the first pass. A child skipped there has a size of
            // zero in sizes, so it neither moves the row down nor shifts its neighbour.
            for (size_t i = 0; i < std::size(rows); ++i) {
                const float rowHeight = std::max(sizes[i][0].y, sizes[i][1].y);
                top -= rowHeight;
                float x = 0;
                for (int k = 0; k < 2; ++k) {
                    const uint32_t code = k ? rows[i].b : rows[i].a;
                    const uint32_t child = (k && !code) ? 0 : Child(f, code);
                    if (!child || !FrameIsShown(child))
                        continue;
                    FrameSetRect(child, Coord2f{x, top}, sizes[i][k]);
                    x += sizes[i][k].x;
                }
            }
        }
        return Coord2f{width, height};
    }

    char16_t m_name[NAME_CHARS] = {};
    // Identifies the friend for as long as the dialog is open; the friendId is looked up from it
    // at the moment of sending.
    uint8_t m_guid[FRIEND_GUID_BYTES] = {};
    // Tells which error text was set last, the filter's or another one. It means something only
    // while the error child is visible.
    bool m_filterShown = false;
};

// ---- Group ----

int FriendSort(uint32_t itemA, uint32_t itemB) {
    // The code of an item in the friends list is its friendId, given when the group adds it, so a
    // frame leads back to its record. The result is 1 when a belongs after b and otherwise 0, also
    // for equal names; it is never negative.
    const FriendRecord* a = FindFriend(FrameGetCode(itemA));
    const FriendRecord* b = FindFriend(FrameGetCode(itemB));
    // An entry whose record has gone stays where it is until its removal arrives.
    if (!a || !b)
        return 0;
    const Name na(a->friendName), nb(b->friendName);
    return StrCmpI(na.text, nb.text) > 0;
}

// One collapsible group: an outer frame list with the header, up to two edits for adding names,
// and an inner frame list with the entries. It doesn't listen to the friend service itself but is
// told of changes by CFriendsList through the GM_FRIENDS_GROUP_MSG messages, and it passes the
// user's choices to the service.
class CFriendsGroup : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // The parameter is the group index itself packed into a pointer, not the address of one.
        // Without it the index becomes GM_FRIENDS_GROUPS, which GmFriendsGroupGet refuses, and the
        // group stays without a list.
        m_group = record ? Value(record[0]) : GM_FRIENDS_GROUPS;
        GmFriendsGroupDef def{};
        if (!GmFriendsGroupGet(m_group, &def))
            return;
        m_flags = def.flags;
        const uint32_t list =
            FrameCreate(FrameId(), GROUP_LIST_STYLES, GM_FRIENDS_GROUP_CHILD_LIST,
                        CtlFrameListProc, nullptr, nullptr);
        if (!list)
            return;
        // The header is told the remembered state, so that its open or closed look agrees with
        // what Refresh shows below it.
        if (const uint32_t header = CtlFrameListAddItem(
                list, 0, GM_FRIENDS_GROUP_ITEM_HEADER, UiCtlGroupHeaderProc,
                const_cast<char16_t*>(TextEncodeId(def.title))))
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, Word(Expanded()), nullptr);
        if (m_flags & GM_FRIENDS_GROUP_ADD_FRIEND)
            MakeEdit(list, GM_FRIENDS_GROUP_ITEM_ADD_FRIEND, TEXT_HINT_FRIEND);
        if (m_flags & GM_FRIENDS_GROUP_ADD_IGNORED)
            MakeEdit(list, GM_FRIENDS_GROUP_ITEM_ADD_IGNORED, TEXT_HINT_IGNORED);
        if (const uint32_t friends = CtlFrameListAddItem(list, 0, GM_FRIENDS_GROUP_ITEM_FRIENDS,
                                                         CtlFrameListProc, nullptr))
            CtlFrameListSetSortHandler(friends, FriendSort);
        Refresh();
    }

    // What p1 holds depends on the message: the record for ADD, a packed yes or no for LIMIT and
    // ANSWERED, and a packed friendId for REMOVE. Each handled message ends in Refresh, because it
    // can change whether the group is empty or its edits are usable. Unknown messages return
    // before that.
    int OnMessage(uint32_t msg, void* p1) {
        switch (msg) {
        case GM_FRIENDS_GROUP_MSG_ADD:
            // The friendId becomes the item's code. Removal, sorting and Perform all find the
            // entry or its record through it.
            if (const auto* r = static_cast<const FriendRecord*>(p1))
                if (const uint32_t friends = Friends())
                    CtlFrameListAddItem(friends, 0, r->friendId, GmFriendsEntryProc,
                                        const_cast<FriendRecord*>(r));
            break;
        case GM_FRIENDS_GROUP_MSG_LIMIT:
            m_limitOk = p1 != nullptr;
            break;
        case GM_FRIENDS_GROUP_MSG_REMOVE:
            // The list sends REMOVE to all its groups without knowing which one holds the friend,
            // so a group first checks that the item is there.
            if (const uint32_t friends = Friends())
                if (CtlFrameListGetItemFrameId(friends, Value(p1)))
                    FrameSendMsg(friends, CTL_FRAMELIST_MSG_REMOVE_ITEM, p1, nullptr);
            break;
        case GM_FRIENDS_GROUP_MSG_ANSWERED:
            // Ends the wait begun in OnEdit. With p1 set, the friend table has changed, and the
            // edits are cleared and lose the focus. With p1 zero the typed name stays in place, so
            // the user can correct it and try again.
            m_waiting = false;
            if (p1)
                for (uint32_t code :
                     {GM_FRIENDS_GROUP_ITEM_ADD_FRIEND, GM_FRIENDS_GROUP_ITEM_ADD_IGNORED})
                    if (const uint32_t edit = Item(code)) {
                        CtlEditSetText(edit, u"");
                        if (FrameGetFocus() == edit)
                            FrameSetFocus(0);
                    }
            break;
        default:
            return 0;
        }
        Refresh();
        return 0;
    }

    // Notifications arrive nested. The outer list wraps the notification of its item in param1,
    // and for the friends item that one wraps the entry's notification in turn. At the innermost
    // level, code is the friendId and param1 the chosen action.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != GM_FRIENDS_GROUP_CHILD_LIST ||
            n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        const auto& item = *static_cast<const FrameNotify*>(n->param1);
        switch (item.code) {
        case GM_FRIENDS_GROUP_ITEM_HEADER:
            if (item.notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
                // With m_group 2 the bit is 4, so closing that group turns binary 11111 into
                // 11011. The shift stays in range because the header exists only in a group whose
                // index passed GmFriendsGroupGet.
                const uint32_t bit = 1u << m_group;
                s_expanded = item.param1 ? (s_expanded | bit) : (s_expanded & ~bit);
                Refresh();
            }
            break;
        case GM_FRIENDS_GROUP_ITEM_ADD_FRIEND:
        case GM_FRIENDS_GROUP_ITEM_ADD_IGNORED:
            OnEdit(item);
            break;
        case GM_FRIENDS_GROUP_ITEM_FRIENDS:
            if (item.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && item.param1) {
                const auto& entry = *static_cast<const FrameNotify*>(item.param1);
                if (entry.notifyId == GM_FRIENDS_ENTRY_NOTIFY_ACTION)
                    Perform(entry.code, Value(entry.param1));
            }
            break;
        default:
            break;
        }
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            if (const uint32_t list = Child(FrameId(), GM_FRIENDS_GROUP_CHILD_LIST))
                *m->result = FrameMeasure(list, Coord2f{m->w, m->h});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        if (const uint32_t list = Child(FrameId(), GM_FRIENDS_GROUP_CHILD_LIST))
            FrameSetRect(list, Coord2f{0, 0}, m->clientSize);
        // The rename dialog at its own size, over the group's top left.
        if (const uint32_t rename = Child(FrameId(), GM_FRIENDS_GROUP_CHILD_RENAME)) {
            const Coord2f s = FrameMeasure(rename, Coord2f{0, 0});
            FrameSetRect(rename, Coord2f{0, m->clientSize.y - s.y}, s);
        }
    }

  private:
    uint32_t List() const { return Child(FrameId(), GM_FRIENDS_GROUP_CHILD_LIST); }
    uint32_t Item(uint32_t code) const {
        const uint32_t list = List();
        return list ? CtlFrameListGetItemFrameId(list, code) : 0;
    }
    uint32_t Friends() const { return Item(GM_FRIENDS_GROUP_ITEM_FRIENDS); }
    // The test against 32 comes first because shifting by 32 or more is undefined, and m_group
    // holds whatever number the creation parameter carried.
    bool Expanded() const { return m_group < 32 && (s_expanded & (1u << m_group)); }

    void MakeEdit(uint32_t list, uint32_t code, uint32_t hint) {
        const uint32_t edit = CtlFrameListAddItem(list, EDIT_STYLES, code, UiCtlEditProc, nullptr);
        if (!edit)
            return;
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(NAME_CHARS), nullptr);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_PROMPT, const_cast<char16_t*>(TextEncodeId(hint)),
                     nullptr);
    }

    void OnEdit(const FrameNotify& n) {
        const uint32_t edit = n.frameId;
        switch (n.notifyId) {
        case CTL_EDIT_NOTIFY_ENTER: {
            // The name is read and its spaces are collapsed before the test for empty, so the test
            // sees the text that would be sent. An empty name leaves the edit as it is.
            char16_t name[NAME_CHARS];
            EditText(edit, name);
            GmNameCollapseSpaces(name);
            if (!name[0])
                return;
            // Set before the request, so that an answer arriving during GmFriendsRequestAdd would
            // clear it again. Set afterwards, it would outlast that answer and keep the edits
            // disabled.
            m_waiting = true;
            Refresh();
            GmFriendsRequestAdd(m_group, name);
            break;
        }
        // Escape throws the typed name away and then gives up the focus as Tab does; Tab keeps the
        // text.
        case CTL_EDIT_NOTIFY_ESCAPE:
            CtlEditSetText(edit, u"");
            [[fallthrough]];
        case CTL_EDIT_NOTIFY_TAB:
            if (FrameGetFocus() == edit)
                FrameSetFocus(0);
            break;
        default:
            break;
        }
    }

    // The range check comes first so that the shift is valid, and the flag check then refuses
    // actions this group does not offer. The record is looked up again because it may have gone
    // since the entry was made. No branch touches the rows: they change when the service's message
    // comes back through CFriendsList.
    void Perform(uint32_t friendId, uint32_t action) {
        if (action >= GM_CHAR_ACTIONS || !(m_flags & (1u << action)))
            return;
        const FriendRecord* record = FindFriend(friendId);
        if (!record)
            return;
        switch (action) {
        case GM_FRIENDS_ACTION_WHISPER: {
            // The whisper goes to the character name, not to the friend name under which the
            // record is listed. The buffer is local, so receivers can use it only during the
            // broadcast.
            Name name(record->characterName);
            FrameBroadcastMsg(UI_MSG_START_WHISPER, name.text, nullptr);
            break;
        }
        case GM_FRIENDS_ACTION_BEFRIEND:
            FriendUpdate(friendId, FRIEND_CATEGORY_FRIEND);
            break;
        case GM_FRIENDS_ACTION_REMOVE:
        case GM_FRIENDS_ACTION_UNIGNORE:
            FriendRemove(friendId);
            break;
        case GM_FRIENDS_ACTION_IGNORE:
            FriendUpdate(friendId, FRIEND_CATEGORY_IGNORED);
            break;
        case GM_FRIENDS_ACTION_RENAME:
            // The dialog has one fixed child code, so one that is still open is destroyed before
            // the next is created. The layout is invalidated afterwards because OnLayout is where
            // the new dialog gets its place.
            if (const uint32_t old = Child(FrameId(), GM_FRIENDS_GROUP_CHILD_RENAME))
                FrameDestroy(old);
            FrameCreate(FrameId(), RENAME_STYLES, GM_FRIENDS_GROUP_CHILD_RENAME,
                        GmFriendsRenameProc, const_cast<FriendRecord*>(record), nullptr);
            FrameInvalidateLayout(FrameId());
            break;
        default:
            break;
        }
    }

    // Shows the items that apply and the group itself while it has something to show.
    void Refresh() {
        // Derives all visibility from s_expanded, m_limitOk, m_waiting and the contents of the
        // inner list, so it can be called after any change. Edits are shown when the group is open
        // and they are usable. The group itself shows when it has entries or a usable edit, even
        // while collapsed, so its header can still be opened; with neither, it hides completely.
        const uint32_t list = List();
        if (!list)
            return;
        const bool expanded = Expanded();
        const bool editsEnabled = m_limitOk && !m_waiting;
        bool anyEdit = false;
        for (uint32_t code : {GM_FRIENDS_GROUP_ITEM_ADD_FRIEND, GM_FRIENDS_GROUP_ITEM_ADD_IGNORED})
            if (const uint32_t edit = Item(code)) {
                FrameEnable(edit, editsEnabled);
                anyEdit = anyEdit || editsEnabled;
                const CtlFrameListShow show{code, expanded && editsEnabled};
                FrameSendMsg(list, CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<CtlFrameListShow*>(&show),
                             nullptr);
            }
        const uint32_t friends = Friends();
        const CtlFrameListShow show{GM_FRIENDS_GROUP_ITEM_FRIENDS, expanded};
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<CtlFrameListShow*>(&show),
                     nullptr);
        // Starts as true, so a group whose inner list could not be created counts as empty.
        bool empty = true;
        if (friends)
            FrameSendMsg(friends, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
        FrameShow(FrameId(), !empty || anyEdit);
    }

    // GM_FRIENDS_GROUPS is one past the last valid index and means that no group has been
    // assigned.
    uint32_t m_group = GM_FRIENDS_GROUPS;
    uint32_t m_flags = 0;
    // Whether the categories this group can add to still have room; CFriendsList::Limits keeps it
    // up to date.
    bool m_limitOk = true;
    // True from sending a name until the next ANSWERED message. The add edits are disabled and
    // hidden meanwhile.
    bool m_waiting = false;
};

// ---- Own status ----

class CFriendsStatus : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const char16_t* own = s_procs->ownName();
        if (const uint32_t name = FrameCreate(f, 0, GM_FRIENDS_STATUS_CHILD_NAME, CtlTextProc,
                                              nullptr, u"CharName")) {
            CtlTextSetText(name, own ? own : u"");
            CtlTextSetColor(name, &COLOR_ONLINE);
            CtlTextSetEffects(name, TEXT_EFFECTS);
            FrameSetTextStyle(name, OWN_NAME_STYLE);
        }
        FrameCreate(f, 0, GM_FRIENDS_STATUS_CHILD_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_STATUS_LABEL)), u"StatusLabel");
        if (const uint32_t list = FrameCreate(f, 0, GM_FRIENDS_STATUS_CHILD_LIST,
                                              UiCtlDropListProc, nullptr, u"StatusList")) {
            // Rows follow STATUS_ITEM_TEXTS, while the current status is a number of its own, so
            // the selection goes through GmFriendsIndexOfStatus. Status 3 selects row 1; a status
            // without a row gives -1.
            for (uint32_t i = 0; i < GM_FRIENDS_STATUS_ITEMS; ++i)
                CtlDropListAddItem(list, TextEncodeId(STATUS_ITEM_TEXTS[i]), STATUS_ITEM_STATUS[i]);
            CtlDropListSetSelection(list, GmFriendsIndexOfStatus(FriendGetMyStatus()));
        }
        // Applied last, when the named children already exist.
        FrameApplyForm(f, u"FriendsListStatus");
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != GM_FRIENDS_STATUS_CHILD_LIST ||
            n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return;
        // The selection is a row index and may be negative when nothing is selected. It is checked
        // against both ends before it is turned into a status.
        const int32_t index = CtlDropListGetSelection(n->frameId);
        if (index >= 0 && uint32_t(index) < GM_FRIENDS_STATUS_ITEMS)
            FriendSetMyStatus(STATUS_ITEM_STATUS[index]);
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(false);
    }
    void OnLayout(const FrameMsgRectChanged*) override { Arrange(true); }

  private:
    // The name on one line, the label and the list on the next.
    Coord2f Arrange(bool place) {
        const uint32_t f = FrameId();
        const uint32_t name = Child(f, GM_FRIENDS_STATUS_CHILD_NAME);
        const uint32_t label = Child(f, GM_FRIENDS_STATUS_CHILD_LABEL);
        const uint32_t list = Child(f, GM_FRIENDS_STATUS_CHILD_LIST);
        const Coord2f n = name ? FrameMeasure(name, Coord2f{0, 0}) : Coord2f{};
        const Coord2f l = label ? FrameMeasure(label, Coord2f{0, 0}) : Coord2f{};
        const Coord2f d = list ? FrameMeasure(list, Coord2f{0, 0}) : Coord2f{};
        const float row = std::max(l.y, d.y);
        if (place) {
            if (name)
                FrameSetRect(name, Coord2f{0, row}, n);
            if (label)
                FrameSetRect(label, Coord2f{0, 0}, Coord2f{l.x, row});
            if (list)
                FrameSetRect(list, Coord2f{l.x, 0}, Coord2f{d.x, row});
        }
        return Coord2f{std::max(n.x, l.x + d.x), n.y + row};
    }
};

// ---- List ----

constexpr uint32_t LIST_MESSAGES[] = {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_STATUS_TEXT,
                                      UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_UPDATED};

// Connects the friend service to the groups. It keeps no copy of the friends: each change is
// turned into messages for the group frames, which are looked up anew every time.
class CFriendsList : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const CtlViewContent content = {0, CtlFrameListProc, nullptr};
        const uint32_t view = FrameCreate(f, 0, GM_FRIENDS_LIST_CHILD_VIEW, UiCtlViewProc,
                                          const_cast<CtlViewContent*>(&content), nullptr);
        const uint32_t page = view ? CtlViewGetPage(view) : 0;
        if (page) {
            CtlFrameListAddItem(page, 0, GM_FRIENDS_ITEM_STATUS, GmFriendsStatusProc, nullptr);
            for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
                CtlFrameListAddItem(page, 0, GROUPS[group].itemCode, GmFriendsGroupProc,
                                    Word(group));
        }
        // Comes after the groups are created, because Add looks up the group's frame and drops the
        // record if there is none. Limits follows, so that the edits start in the right state.
        uint32_t cursor = 0;
        while (const FriendRecord* record = FriendEnum(&cursor))
            Add(record);
        Limits();
        for (uint32_t msg : LIST_MESSAGES)
            FrameRegisterMsg(f, msg);
    }

    void OnDestroy() override {
        for (uint32_t msg : LIST_MESSAGES)
            FrameUnregisterMsg(FrameId(), msg);
    }

    // Added, removed and updated records change the table, so they end with fresh limits and a
    // positive answer to the groups. A status text changes no record; it just ends the wait and
    // leaves the typed names alone. A message without its record returns before any group is told.
    void OnUiMsg(uint32_t msg, const void* payload) {
        const auto* w = static_cast<const uintptr_t*>(payload);
        switch (msg) {
        case UI_MSG_FRIEND_ADDED: {
            const auto* added = static_cast<const UiMsgFriendAdded*>(payload);
            if (!added || !added->record)
                return;
            Add(added->record);
            break;
        }
        case UI_MSG_FRIEND_STATUS_TEXT:
            Groups(GM_FRIENDS_GROUP_MSG_ANSWERED, Word(0));
            return;
        case UI_MSG_FRIEND_REMOVED:
            if (w)
                Groups(GM_FRIENDS_GROUP_MSG_REMOVE, Word(w[0]));
            break;
        case UI_MSG_FRIEND_UPDATED: {
            const auto* updated = static_cast<const UiMsgFriendUpdated*>(payload);
            if (!updated || !updated->record)
                return;
            // An update may move a friend to another group: going from status 1 to status 0 takes
            // it from group 0 to group 1. The old entry is therefore removed wherever it is, and a
            // new one is built from the updated record, also when the group stays the same.
            Groups(GM_FRIENDS_GROUP_MSG_REMOVE, Word(updated->record->friendId));
            Add(updated->record);
            break;
        }
        default:
            return;
        }
        // Sent before the answer, so that the groups already know the new limits when they stop
        // waiting. In the other order the edits could be enabled for a moment in a category that
        // has just become full.
        Limits();
        Groups(GM_FRIENDS_GROUP_MSG_ANSWERED, Word(1));
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t view = Child(FrameId(), GM_FRIENDS_LIST_CHILD_VIEW))
                FrameSetRect(view, Coord2f{0, 0}, m->clientSize);
    }

  private:
    // Goes through the view's page to the item with this group's code, and gives 0 if any step is
    // missing. Callers take 0 as "nothing to send to".
    uint32_t Group(uint32_t group) const {
        const uint32_t view = Child(FrameId(), GM_FRIENDS_LIST_CHILD_VIEW);
        const uint32_t page = view ? CtlViewGetPage(view) : 0;
        return page && group < GM_FRIENDS_GROUPS
                   ? CtlFrameListGetItemFrameId(page, GROUPS[group].itemCode)
                   : 0;
    }
    void Groups(uint32_t msg, void* p1) {
        for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
            if (const uint32_t frame = Group(group))
                FrameSendMsg(frame, msg, p1, nullptr);
    }
    void Add(const FriendRecord* record) {
        uint32_t group = 0;
        if (!GmFriendsGroupOf(record->category, record->status, &group))
            return;
        if (const uint32_t frame = Group(group))
            FrameSendMsg(frame, GM_FRIENDS_GROUP_MSG_ADD, const_cast<FriendRecord*>(record),
                         nullptr);
    }
    // A group is held back only by the limits of the kinds it can add. If friends are full and
    // ignored names are not, a group that adds friends gets false, while one that adds neither
    // gets true. Reaching the maximum exactly already counts as full.
    void Limits() {
        const bool friends = FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND) < GM_FRIENDS_MAX_FRIENDS;
        const bool ignored =
            FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED) < GM_FRIENDS_MAX_IGNORED;
        for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group) {
            const uint32_t flags = GROUPS[group].flags;
            const bool ok = (!(flags & GM_FRIENDS_GROUP_ADD_FRIEND) || friends) &&
                            (!(flags & GM_FRIENDS_GROUP_ADD_IGNORED) || ignored);
            if (const uint32_t frame = Group(group))
                FrameSendMsg(frame, GM_FRIENDS_GROUP_MSG_LIMIT, Word(ok), nullptr);
        }
    }
};

// ---- Window ----

class CFriendsWindow : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        ASSERTMSG(!s_instanceCount++, "!s_instanceCount++");
        MakeContent();
        FrameRegisterMsg(FrameId(), FRAME_MSG_APP_MSG);
    }
    void OnDestroy() override {
        ASSERTMSG(s_instanceCount, "!--s_instanceCount");
        --s_instanceCount;
    }
    // A login makes the present content out of date whichever of the two it is, so both codes are
    // tried and the content is built anew. The old children go first because the new one may use
    // the same code.
    void OnAppMsg(const FrameMsgAppMsg* m) override {
        if (!m || m->code != GC_APP_MSG_LOGGED_IN)
            return;
        for (uint32_t code : {GM_FRIENDS_CHILD_LIST, GM_FRIENDS_CHILD_REAUTH})
            if (const uint32_t child = Child(FrameId(), code))
                FrameDestroy(child);
        MakeContent();
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            if (const uint32_t child = Content())
                *m->result = FrameMeasure(child, Coord2f{m->w, m->h});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t child = Content())
                FrameSetRect(child, Coord2f{0, 0}, m->clientSize);
    }

  private:
    // Measuring and layout ask for the content here, so they need not know which of the two was
    // created.
    uint32_t Content() const {
        const uint32_t list = Child(FrameId(), GM_FRIENDS_CHILD_LIST);
        return list ? list : Child(FrameId(), GM_FRIENDS_CHILD_REAUTH);
    }
    void MakeContent() {
        if (s_procs->isLoggedIn())
            FrameCreate(FrameId(), CHILD_STYLES, GM_FRIENDS_CHILD_LIST, GmFriendsListProc, nullptr,
                        nullptr);
        else
            FrameCreate(FrameId(), CHILD_STYLES, GM_FRIENDS_CHILD_REAUTH, UiReauthProc, nullptr,
                        nullptr);
        FrameInvalidateLayout(FrameId());
    }
};

} // namespace
} // namespace gmfriendslist

// Returns false for an index past the table and leaves out untouched, so callers pass in a cleared
// definition or test the result.
bool GmFriendsGroupGet(uint32_t group, GmFriendsGroupDef* out) {
    if (group >= GM_FRIENDS_GROUPS)
        return false;
    *out = gmfriendslist::GROUPS[group];
    return true;
}

// Friends are split by status: 0 and numbers from FRIEND_STATUSES up go to group 1, the others to
// group 0. For the other categories the category number is used directly as the group index, so
// those constants must match their rows in GROUPS and the cases in GmFriendsAddCategory. An
// unknown category returns false and leaves group unset.
bool GmFriendsGroupOf(uint32_t category, uint32_t status, uint32_t* group) {
    switch (category) {
    case FRIEND_CATEGORY_FRIEND:
        *group = status == 0 || status >= FRIEND_STATUSES ? 1 : 0;
        return true;
    case FRIEND_CATEGORY_IGNORED:
    case FRIEND_CATEGORY_LOCAL_A:
    case FRIEND_CATEGORY_LOCAL_B:
        *group = category;
        return true;
    default:
        return false;
    }
}

// Reverse of GmFriendsGroupOf, except that groups 0 and 1 both lead to the friend category; which
// of the two shows the new friend depends on its status. An index without a group gives
// FRIEND_CATEGORY_NONE.
uint32_t GmFriendsAddCategory(uint32_t group) {
    switch (group) {
    case 0:
    case 1:
        return FRIEND_CATEGORY_FRIEND;
    case 2:
        return FRIEND_CATEGORY_IGNORED;
    case 3:
        return FRIEND_CATEGORY_LOCAL_A;
    case 4:
        return FRIEND_CATEGORY_LOCAL_B;
    default:
        return FRIEND_CATEGORY_NONE;
    }
}

uint32_t GmFriendsStatusOfIndex(uint32_t index) {
    return index < GM_FRIENDS_STATUS_ITEMS ? gmfriendslist::STATUS_ITEM_STATUS[index]
                                           : FRIEND_STATUS_UNKNOWN;
}

// Searches the table that GmFriendsStatusOfIndex reads by index, so the two undo each other:
// status 0 gives index 3, and index 3 gives status 0. A status that is not offered gives -1.
int32_t GmFriendsIndexOfStatus(uint32_t status) {
    for (uint32_t i = 0; i < GM_FRIENDS_STATUS_ITEMS; ++i)
        if (gmfriendslist::STATUS_ITEM_STATUS[i] == status)
            return int32_t(i);
    return -1;
}

void GmFriendsEntryName(const FriendRecord& record, uint32_t group, uint32_t mapNameText,
                        CArray<char16_t>* out) {
    using namespace gmfriendslist;
    const Name friendName(record.friendName), characterName(record.characterName);
    // Groups 1 and 2 show the friend name alone; the others can add the character and the map.
    // "Ann" playing "Bea" shows both names in group 0 and just "Ann" in group 1. A character name
    // that is empty or equal to the friend name is left out too.
    const bool online = group != 1 && group != 2;
    if (online && characterName.text[0] && StrCmp(characterName.text, friendName.text))
        TextBufferEncode(out, TEXT_NAME_AND_CHARACTER, TEXT_PARAM_LITERAL1, friendName.text,
                         TEXT_PARAM_LITERAL1 + 1u, characterName.text, 0u);
    else
        TextBufferEncode(out, TEXT_NAME, TEXT_PARAM_LITERAL1, friendName.text, 0u);
    if (online && record.extraValue && mapNameText) {
        // The map name is encoded into its own buffer and then inserted as an already coded
        // parameter. The buffer has to live until the append is done.
        CArray<char16_t> map;
        TextBufferEncodeId(&map, mapNameText);
        TextBufferAppend(out, TEXT_MAP, TEXT_PARAM_LITERAL1, u"", TEXT_PARAM_CODED1 + 1u,
                         map.Ptr(), 0u);
    }
}

// The group must be one that GmFriendsAddCategory knows, otherwise the assert fires. A name that
// already belongs to a record is moved to the wanted category instead of being added a second
// time, so typing a friend's name into the ignore edit changes that record.
void GmFriendsRequestAdd(uint32_t group, const char16_t* name) {
    const uint32_t category = GmFriendsAddCategory(group);
    ASSERTMSG(category != FRIEND_CATEGORY_NONE, "newCategory != FRIEND_CATEGORY_NONE");
    if (!name || !name[0])
        return;
    if (const FriendRecord* existing = FriendFindByCharacterName(name))
        FriendUpdate(existing->friendId, category);
    else
        FriendAdd(name, name, category);
}

uint32_t GmFriendsGetExpanded() {
    return gmfriendslist::s_expanded;
}
// Bits outside the known groups are dropped. Open groups are not told; they read the value when
// they are created or at their next Refresh.
void GmFriendsSetExpanded(uint32_t groups) {
    gmfriendslist::s_expanded = groups & GM_FRIENDS_EXPANDED_ALL;
}

// Keeps the pointer and does not copy the table, so the caller's table must outlive its use. Null
// brings the defaults back.
void GmFriendsInstall(const GmFriendsProcs* procs) {
    gmfriendslist::s_procs = procs ? procs : &gmfriendslist::s_defaults;
}

namespace gmfriendslist {
namespace {

// Gives null while the frame has no object behind it, so the procs below can ignore messages that
// arrive at such a time.
template <class T> T* Object(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

} // namespace
} // namespace gmfriendslist

int GmFriendsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<gmfriendslist::CFriendsWindow>(hdr, p1, p2);
}

int GmFriendsListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmfriendslist;
    // These messages are handled here because OnUiMsg is a method of this class alone and not one
    // of the overrides UiCtlProc calls. The range test counts on the friend messages having
    // neighbouring ids; other ids in the range are ignored by the default case of OnUiMsg.
    if (hdr->msgId >= UI_MSG_FRIEND_ADDED && hdr->msgId <= UI_MSG_FRIEND_UPDATED) {
        if (CFriendsList* list = Object<CFriendsList>(hdr))
            list->OnUiMsg(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CFriendsList>(hdr, p1, p2);
}

int GmFriendsGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmfriendslist;
    // Relies on the group messages being numbered in a row from ADD to ANSWERED. A new one must
    // lie within that range to reach OnMessage.
    if (hdr->msgId >= GM_FRIENDS_GROUP_MSG_ADD && hdr->msgId <= GM_FRIENDS_GROUP_MSG_ANSWERED) {
        CFriendsGroup* group = Object<CFriendsGroup>(hdr);
        return group ? group->OnMessage(hdr->msgId, p1) : 0;
    }
    return UiCtlProc<CFriendsGroup>(hdr, p1, p2);
}

int GmFriendsEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<gmfriendslist::CFriendsEntry>(hdr, p1, p2);
}

int GmFriendsStatusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<gmfriendslist::CFriendsStatus>(hdr, p1, p2);
}

int GmFriendsRenameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmfriendslist;
    // Every open rename dialog registers for this message itself, so the result comes straight
    // here and not through the group or the list.
    if (hdr->msgId == UI_MSG_FRIEND_RENAME_RESULT) {
        if (CFriendsRename* rename = Object<CFriendsRename>(hdr))
            rename->OnResult(static_cast<const UiMsgFriendRenameResult*>(p1));
        return 0;
    }
    return UiCtlProc<CFriendsRename>(hdr, p1, p2);
}
