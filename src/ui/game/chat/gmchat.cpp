/*
 * Runs the chat window: a log, a tab bar, message and name edits, a row of channel filters and a
 * button that opens or closes it. Nearly all changes pass through SetState, which shows the
 * children, swaps the window's class and saves the choice. Keys reach the edits first; their added
 * class forwards them to the window, which sends the line, walks the history or changes tab. Text
 * changes lead to ValidateInput, whose result blocks sending. Edit contents and focus are saved on
 * destruction and restored on creation, and game services are reached through a replaceable table.
 */
#include "ui/game/chat/gmchat.h"

#include "os/osinput.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctleditac.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "event/input.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmchattext.h"
#include "agentview/avselect.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictltip.h"
#include "ui/game/chat/gmchatbtn.h"
#include "ui/game/chat/gmchatcmd.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/screen/gmctlbase.h"

#include <atomic>
#include <string>
#include <vector>

namespace gmchat {

constexpr uint32_t MESSAGE_STYLES = 0x2020000;
constexpr uint32_t NAME_STYLES = 0x492e000;
constexpr uint32_t STATE_BUTTON_STYLES = 0x10000;
constexpr uint32_t TIP_STYLES = 288;
constexpr uint32_t FILTER_STYLES = CTLBTN_STYLE_CHECKBOX;
constexpr uint32_t WINDOW_ART_FLAGS = 4;
constexpr uint32_t TAB_HOTKEY_FLAGS = 0x20;
constexpr uint32_t COMMAND_HOTKEY_FLAGS = 4;
constexpr uint32_t KEY_REGISTER_VALUE = 5;
constexpr float TIP_MAX_WIDTH = 400.0f;
constexpr uint32_t FILTER_LAYOUT_FLAGS = 0x94;

// Create registers the window for these and OnUiMessage handles them; a new message needs an entry
// in both places.
constexpr uint32_t s_registeredMsgs[] = {
    UI_MSG_CHAT_EDIT_CHANGED, UI_MSG_GUILD_INFO,       UI_MSG_GUILD_RESET,
    UI_MSG_PREF_FLAG_CHANGED, UI_MSG_CHAT_INSERT_TEXT,
};

// Per-window state. Child frames are not stored but looked up by code each time, because BuildTabs
// can replace the tab bar while the window lives.
struct Chat final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    // Ends the key registration made by TabKeyInEmptyEdit, at the next character message the
    // window receives.
    void OnChar(const FrameMsgChar*) override { FrameKeyUnregister(frameId); }

    uint32_t frameId = 0;
    // Zero until the first line goes to the chat server call; SendLine then saves the tab once.
    uint32_t sentOnce = 0;
    // GM_CHAT_STATE_NONE and GM_CHAT_TAB_NONE mean that SetState has not run yet. BuildTabs and
    // SetState both test for this to tell creation from later changes.
    uint32_t state = GM_CHAT_STATE_NONE;
    uint32_t tab = GM_CHAT_TAB_NONE;
    // The place in the frame's class list that Create reserves and SetState fills with the active
    // or passive procedure.
    unsigned classSlot = 0;
    // Flags from the last ValidateInput. While they are not zero, Enter does nothing and the
    // message is drawn in white.
    uint32_t validation = 0;
    // Starts as 1, so guild-dependent tabs are not held back before the first guild message.
    // BuildTabs passes it on to GmChatTabIsDisabled.
    uint32_t guildChannels = 1;
};

// Counts the windows between the end of Create and OnDestroy, so that presence can be asked
// without a frame id.
std::atomic<int> s_present{0};

// ---- Services ----


bool IsObserver() {
    return MissionCliIsObserver() != 0;
}
bool TestChatRule() {
    return MissionCliTestChatRule() != 0;
}

// The services used when none are installed. Going through P() instead of calling these functions
// directly is what lets GmChatSetProcs replace them.
constexpr GmChatProcs s_defaults = {
    .isObserver = IsObserver,
    .getMap = MissionCliGetMap,
    .testChatRule = TestChatRule,
    .territory = GcGetTerritory,
    .getFlag = PrefGetFlag,
    .setFlag = PrefSetFlag,
    .getValue = PrefGetValue,
    .setValue = PrefSetValue,
    .sendChat = CommCliSendChat,
    .displayCoded = CommCliDisplayCoded,
    .manualTarget = AvSelectGetManualTarget,
    .target = AvSelectGetTarget,
};
// constinit guarantees initialisation at compile time, so the table can be used during the
// start-up of other static objects.
constinit CUpcall<GmChatProcs> s_procs(&s_defaults);

const GmChatProcs& P() {
    return s_procs.Get();
}

// ---- Helpers ----

uint32_t Child(const Chat& chat, uint32_t code) {
    return FrameGetChild(chat.frameId, code);
}

// The length excludes the terminator, so the buffer gets one character more and is cut back
// afterwards. A missing edit reads as empty, which lets callers skip the check.
std::u16string EditText(uint32_t edit) {
    if (!edit)
        return {};
    const uint32_t length = CtlEditGetTextLength(edit);
    std::u16string text(length + 1, u'\0');
    CtlEditGetText(edit, length + 1, text.data());
    text.resize(length);
    return text;
}

// Does not refresh the message limit or the check. Callers do so afterwards: WhisperTo calls
// SetMaxChars, and InsertText also calls ValidateInput.
void SetEditText(uint32_t edit, const char16_t* text) {
    if (edit)
        CtlEditSetText(edit, text);
}

void Focus(uint32_t frame) {
    if (frame)
        FrameSetFocus(frame);
}

// True in an outpost until the player's first sent line, when SendLine clears the flag.
bool IsOutpostHint() {
    return P().getMap() == MISSION_MAP_OUTPOST && P().getFlag(GM_CHAT_PREF_FIRST_USE_HINT);
}

// The range test comes first because the tab may be GM_CHAT_TAB_NONE or an outdated saved value.
// The page must both exist and be enabled.
bool TabUsable(const Chat& chat, uint32_t tab) {
    const uint32_t tabs = Child(chat, GM_CHAT_CHILD_TABS);
    return tab < CHAT_TABS && tabs && CtlPageGetPageFrame(tabs, int32_t(tab)) &&
           CtlPageIsPageEnabled(tabs, int32_t(tab));
}

// Keeps the wanted tab when it can be used, otherwise takes the lowest usable tab number, which
// need not be the first in display order.
uint32_t ChooseTab(const Chat& chat, uint32_t tab) {
    if (TabUsable(chat, tab))
        return tab;
    for (uint32_t t = 0; t < CHAT_TABS; ++t) {
        if (TabUsable(chat, t))
            return t;
    }
    ASSERTMSG(false, "chosenTab != CHAT_TABS");
    return GM_CHAT_TAB_NONE;
}

// The edit's count holds the terminator.
void SetEditMaxChars(uint32_t edit, uint32_t chars) {
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void*>(uintptr_t(chars + 1)),
                 nullptr);
}

// The limit depends on the tab and on the length of the name, so this must run again after either
// changes.
void SetMaxChars(const Chat& chat) {
    const uint32_t message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    if (!message)
        return;
    const uint32_t nameChars = uint32_t(EditText(Child(chat, GM_CHAT_CHILD_NAME)).size());
    SetEditMaxChars(message, GmChatMessageMaxChars(chat.tab, nameChars));
}

// Checks the message against the rules of the given tab's channel, highlights the refused
// characters and updates the tip that explains them. The typed text is not altered; the flags kept
// in chat->validation are what stop OnMessageKey from sending it.
void ValidateInput(Chat* chat, uint32_t tab) {
    const GmChatTabInfo* info = GmChatTabInfoOf(tab);
    const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    if (!info || !message)
        return;
    const std::u16string typed = EditText(message);
    // The rule service is asked only for ruled channels and only when the player is not an
    // observer; all other cases permit any script.
    bool anyScript = true;
    if (GmChatIsRuledChannel(info->commType) && !P().isObserver())
        anyScript = P().testChatRule();
    char16_t checked[GM_CHAT_LINE_CHARS];
    uint32_t flags = 0;
    GmChatTextValidate(checked, typed.c_str(), GM_CHAT_LINE_CHARS, P().territory(), anyScript,
                       &flags);
    // One mark for each typed character, so an index in marks is also an index in the text.
    std::vector<uint32_t> marks(typed.size(), 0);
    const uint32_t count = uint32_t(typed.size());
    // The check's output never holds more than the edit's limit; characters past it are marked.
    std::u16string out(checked);
    // The padding gives the comparison as many characters as were typed. If 130 were typed and the
    // check returned 120, the last 10 are compared with zeros.
    out.resize(typed.size() > out.size() ? typed.size() : out.size(), u'\0');
    const uint32_t marked = GmChatMarkRefused(typed.c_str(), out.c_str(), marks.data(), count);
    // Sent even when nothing is refused, with count 0 and a null pointer, so that the marks of an
    // earlier text are replaced.
    const CtlEditHighlights highlights{marked ? count : 0, marked ? marks.data() : nullptr};
    FrameSendMsg(message, CTL_EDIT_MSG_SET_HIGHLIGHTS, const_cast<CtlEditHighlights*>(&highlights),
                 nullptr);
    // The tip is touched only when the flags change, not at every keystroke. With both flags set,
    // the bad character takes precedence over the foreign one.
    if (flags != chat->validation) {
        chat->validation = flags;
        uint32_t tip = GM_CHAT_TEXT_NONE;
        if (flags & CHAT_FAIL_BAD_CHAR)
            tip = GM_CHAT_TEXT_TIP_BAD_CHAR;
        else if (flags & CHAT_FAIL_FOREIGN)
            tip = GM_CHAT_TEXT_TIP_FOREIGN;
        FrameSendMsg(message, GM_CHAT_EDIT_MSG_SET_TIP, reinterpret_cast<void*>(uintptr_t(tip)),
                     nullptr);
    }
}

// Setting the text does not notify a change: the check runs here, so no refusal outlives the
// text it was for.
void SetMessage(Chat* chat, const char16_t* text) {
    const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    if (!message)
        return;
    CtlEditSetText(message, text);
    ValidateInput(chat, chat->tab);
}

// The single place where state and tab change. It works out what the new pair shows, stores it,
// updates the children, renews the limit and the check for the new tab, and saves the preferences
// last. An unknown state asserts and returns before anything has been altered.
void SetState(Chat* chat, uint32_t state, uint32_t tab) {
    // Repeating the current pair costs nothing and sends nothing. BuildTabs relies on neither: it
    // sends the state to a new tab bar itself before calling here.
    if (state == chat->state && tab == chat->tab)
        return;
    const char16_t* form = u"";
    bool filters = false, tabsShown = false, message = false, name = false, active = false;
    switch (state) {
    case GM_CHAT_STATE_CLOSED:
        break;
    // The filter state is the open state plus the filter row and the active class, hence the fall
    // through.
    case GM_CHAT_STATE_FILTERS:
        filters = true;
        active = true;
        [[fallthrough]];
    case GM_CHAT_STATE_OPEN:
        // Only the open states need a real tab; the closed state merely keeps the one it is given.
        ASSERTMSG(tab < CHAT_TABS, "tab < CHAT_TABS");
        tabsShown = true;
        message = true;
        name = tab == GM_CHAT_TAB_WHISPER;
        form = name ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly";
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'state'");
        return;
    }
    const uint32_t oldState = chat->state;
    const uint32_t oldTab = chat->tab;
    // Stored before the children are told, because SetMaxChars reads the tab from chat, and so
    // that a selection notice for this same tab ends at the test above.
    chat->state = state;
    chat->tab = tab;
    const uint32_t messageEdit = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    const uint32_t nameEdit = Child(*chat, GM_CHAT_CHILD_NAME);
    const uint32_t log = Child(*chat, GM_CHAT_CHILD_LOG);
    const uint32_t tabs = Child(*chat, GM_CHAT_CHILD_TABS);
    if (const uint32_t row = Child(*chat, GM_CHAT_CHILD_FILTERS))
        FrameShow(row, filters);
    if (messageEdit)
        FrameShow(messageEdit, message);
    if (nameEdit)
        FrameShow(nameEdit, name);
    if (tabs)
        FrameShow(tabs, tabsShown);
    // The log is shown in every state, the closed one included. Create hides it, so it first
    // appears here.
    if (log) {
        FrameShow(log, true);
        FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, reinterpret_cast<void*>(uintptr_t(filters)),
                     nullptr);
    }
    FrameApplyForm(chat->frameId, form);
    // Only the filter state gets the active class. In the open and closed states GmChatPassiveProc
    // leaves the window undrawn and answers hit tests with 0.
    FrameSetClass(chat->frameId, chat->classSlot, active ? GmChatActiveProc : GmChatPassiveProc, 0);
    FrameInvalidateContent(chat->frameId);
    FrameInvalidateLayout(chat->frameId);
    if (const uint32_t button = Child(*chat, GM_CHAT_CHILD_STATE_BUTTON))
        FrameSendMsg(button, GM_CHAT_BTN_MSG_SET_CHANNEL, reinterpret_cast<void*>(uintptr_t(state)),
                     nullptr);
    if (tabs)
        FrameSendMsg(tabs, GM_CHAT_PAGE_MSG_SET_CHANNEL, reinterpret_cast<void*>(uintptr_t(state)),
                     nullptr);
    if (messageEdit) {
        // The whisper tab's hint goes before the first-use hint, and a closed window has neither.
        // The prompt is sent even when blank, to replace the previous one.
        uint32_t hint = GM_CHAT_TEXT_NONE;
        if (state != GM_CHAT_STATE_CLOSED)
            hint = tab == GM_CHAT_TAB_WHISPER ? GM_CHAT_TEXT_HINT_WHISPER
                   : IsOutpostHint()          ? GM_CHAT_TEXT_HINT
                                              : GM_CHAT_TEXT_NONE;
        FrameSendMsg(messageEdit, CTL_EDIT_MSG_SET_PROMPT,
                     const_cast<char16_t*>(hint == GM_CHAT_TEXT_NONE ? u"" : TextEncodeId(hint)),
                     nullptr);
        FrameSendMsg(messageEdit, GM_CHAT_EDIT_MSG_INVALIDATE, nullptr, nullptr);
    }
    // Both must follow the tab change: the length limit and the channel rules differ between tabs.
    SetMaxChars(*chat);
    ValidateInput(chat, tab);
    // The bar is told only when the tab really changed.
    if (tabs && tab != oldTab && tab < CHAT_TABS)
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(intptr_t(tab)), nullptr);
    if (state != GM_CHAT_STATE_NONE && state != oldState)
        P().setValue(PREF_VALUE_CHAT_STATE, state);
    // The first call, from Create, may bring a substitute tab from ChooseTab. Not saving it keeps
    // the player's choice: if tab 2 was saved but is disabled now, the preference stays 2 until a
    // tab change or the first sent line.
    if (oldTab != GM_CHAT_TAB_NONE && oldTab != tab)
        P().setValue(PREF_VALUE_CHAT_TAB, tab);
}

// Opens a closed window but leaves the filter state as it is, so choosing a tab does not hide the
// filter row.
uint32_t OpenState(const Chat& chat) {
    return chat.state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_OPEN : chat.state;
}

// Captions and disabled pages depend on observing and on the guild, so the bar is thrown away and
// built anew. The old bar's selection and visibility are read before it is destroyed and then
// given to the new one.
void BuildTabs(Chat* chat) {
    int32_t remembered = int32_t(GM_CHAT_TAB_NONE);
    bool shown = true;
    if (const uint32_t old = Child(*chat, GM_CHAT_CHILD_TABS)) {
        FrameSendMsg(old, CTL_PAGE_MSG_GET_CURRENT, nullptr, &remembered);
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    const uint32_t tabs =
        FrameCreate(chat->frameId, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, nullptr, u"Tabs");
    if (!tabs)
        return;
    FrameSetLayer(tabs, -1);
    FrameApplyForm(chat->frameId, u"GmChat");
    const bool observing = P().isObserver();
    // Pages are added in display order but keyed by tab number, so a page number reported by the
    // bar can be used directly as a tab.
    for (uint32_t order = 0; order < CHAT_TABS; ++order) {
        const GmChatTabInfo& info = GmChatTabByOrder(order);
        const uint32_t caption = observing ? info.captionObserving : info.caption;
        CtlPageAddPage(tabs, TextEncodeId(caption), 0, int32_t(info.tab), FrameCallBaseProc,
                       nullptr);
        if (GmChatTabIsDisabled(info.tab, observing, chat->guildChannels != 0))
            FrameSendMsg(tabs, CTL_PAGE_MSG_DISABLE_PAGE,
                         reinterpret_cast<void*>(intptr_t(info.tab)), nullptr);
    }
    // The old selection is restored only if its page still exists and is enabled after the
    // rebuild.
    if (remembered >= 0 && TabUsable(*chat, uint32_t(remembered)))
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(intptr_t(remembered)),
                     nullptr);
    FrameShow(tabs, shown);
    // During Create the state is still GM_CHAT_STATE_NONE; the first SetState comes later and
    // informs the bar then.
    if (chat->state != GM_CHAT_STATE_NONE) {
        // The new bar has not seen the state yet; the window's tab may be gone from it.
        FrameSendMsg(tabs, GM_CHAT_PAGE_MSG_SET_CHANNEL,
                     reinterpret_cast<void*>(uintptr_t(chat->state)), nullptr);
        SetState(chat, chat->state, ChooseTab(*chat, chat->tab));
    }
}

// Opens the whisper tab with an empty message. A given name replaces the one in the edit. Without
// one, an existing name is kept, then the text from ChatEditGetActive is tried, and if there is
// none the focus goes to the name edit instead of the message. Nothing happens when the tab is not
// usable.
void WhisperTo(Chat* chat, const char16_t* name) {
    if (!TabUsable(*chat, GM_CHAT_TAB_WHISPER))
        return;
    SetState(chat, OpenState(*chat), GM_CHAT_TAB_WHISPER);
    const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    const uint32_t nameEdit = Child(*chat, GM_CHAT_CHILD_NAME);
    SetMessage(chat, u"");
    if (name && name[0]) {
        char16_t copy[GM_CHAT_NAME_MAX_CHARS + 1];
        // The size passed includes the terminator, which is why the buffer is one longer than the
        // name limit.
        ChatCopyName(copy, name, GM_CHAT_NAME_MAX_CHARS + 1);
        SetEditText(nameEdit, copy);
        SetMaxChars(*chat);
        Focus(message);
        return;
    }
    if (!EditText(nameEdit).empty()) {
        Focus(message);
    } else if (const char16_t* recent = ChatEditGetActive()) {
        SetEditText(nameEdit, recent);
        // The name has just changed length, and with it the room left for the message.
        SetMaxChars(*chat);
        Focus(message);
    } else {
        Focus(nameEdit);
    }
}

// The message is cleared on a change by key. The whisper tab goes through WhisperTo, because it
// also needs a name.
void SelectTabByKey(Chat* chat, uint32_t tab) {
    if (!TabUsable(*chat, tab))
        return;
    if (tab == GM_CHAT_TAB_WHISPER) {
        WhisperTo(chat, nullptr);
        return;
    }
    SetState(chat, OpenState(*chat), tab);
    SetMessage(chat, u"");
    Focus(Child(*chat, GM_CHAT_CHILD_MESSAGE));
}

// False when the line was refused and the player's text stays in the edit.
bool SendLine(Chat* chat) {
    const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    const std::u16string typed = EditText(message);
    const std::u16string name = EditText(Child(*chat, GM_CHAT_CHILD_NAME));
    char16_t line[GM_CHAT_LINE_CHARS + 1];
    // An empty line counts as done, so Enter in an empty edit goes on to Escape and closes an open
    // window.
    if (typed.empty())
        return true;
    if (!GmChatComposeLine(chat->tab, typed.c_str(), name.c_str(), line, GM_CHAT_LINE_CHARS + 1)) {
        // The edit's limit keeps a line within bounds; one that is not is refused whole, and
        // the player is told while the text stays to be shortened.
        LogMsg(LOG_ERROR, "Chat window: a line longer than %u characters was not sent",
               unsigned(GM_CHAT_LINE_CHARS));
        P().displayCoded(GM_CHAT_COMM_REFUSAL, TextEncodeId(GM_CHAT_TEXT_INSERT_TOO_LONG));
        return false;
    }
    if (GmChatLineIsBlank(line))
        return true;
    // The history takes the text as typed, not the composed line, and before commands run, so that
    // a command can be recalled too.
    ChatEditAddHistory(typed.c_str());
    const GmChatCmdContext context{chat->tab, name.c_str()};
    // A line handled as a GM command is not offered to the client commands, and one handled by
    // either is not sent.
    if (GmChatRunGmCommand(typed.c_str(), context) ||
        GmChatRunClientCommand(typed.c_str(), context))
        return true;
    // A target goes along only with a line typed with a leading slash while a manual target is
    // set; otherwise it is 0.
    uint32_t target = 0;
    if (typed[0] == u'/' && P().manualTarget())
        target = P().target();
    // SetState did not save the tab chosen at creation. Sending a line from it confirms the
    // choice, so it is saved now, once for each window.
    if (!chat->sentOnce) {
        P().setValue(PREF_VALUE_CHAT_TAB, chat->tab);
        chat->sentOnce = 1;
    }
    P().sendChat(line, target);
    // The prompt is blanked at once, because SetState renews it only when the state or tab
    // changes.
    if (IsOutpostHint()) {
        P().setFlag(GM_CHAT_PREF_FIRST_USE_HINT, 0);
        FrameSendMsg(message, CTL_EDIT_MSG_SET_PROMPT, const_cast<char16_t*>(u""), nullptr);
    }
    return true;
}

// Also the ending of a successful send. It closes only the plain open state; with the filter row
// showing, the window stays open without focus.
void Escape(Chat* chat) {
    SetMessage(chat, u"");
    ChatEditUnlinkFragment();
    FrameSetFocus(0);
    if (chat->state == GM_CHAT_STATE_OPEN)
        SetState(chat, GM_CHAT_STATE_CLOSED, chat->tab);
}

// When there is no entry in the wanted direction the message stays as it is.
void History(Chat* chat, bool older) {
    const char16_t* text = older ? ChatEditHistoryOlder() : ChatEditHistoryNewer();
    if (!text)
        return;
    SetMessage(chat, text);
}

// A tab's key typed while the message is empty switches the tab, from either edit.
void TabKeyInEmptyEdit(Chat* chat, uint32_t message, const FrameMsgKey& key) {
    if (!EditText(message).empty())
        return;
    const uint32_t tab = GmChatTabOfHotKey(key.key);
    // Without shift the key is left to the edit as ordinary typing.
    if (tab == GM_CHAT_TAB_NONE || !(key.modifiers & EVENT_MOD_SHIFT))
        return;
    SelectTabByKey(chat, tab);
    FrameKeyRegister(chat->frameId, KEY_REGISTER_VALUE);
}

// Receives the keys that GmChatEditClassProc forwards before the edit handles them itself.
void OnMessageKey(Chat* chat, const FrameMsgKey& key) {
    switch (key.key) {
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // Refused text can't be sent. It stays in the edit with its marks until it is corrected.
        if (chat->validation)
            return;
        // Escape clears the message, so it must not run when SendLine refused the line.
        if (SendLine(chat))
            Escape(chat);
        return;
    case KEY_ESCAPE:
        Escape(chat);
        return;
    case KEY_TAB:
        Focus(Child(*chat, GM_CHAT_CHILD_NAME));
        return;
    case KEY_UP:
    case KEY_DOWN:
        History(chat, key.key == KEY_UP);
        return;
    default:
        TabKeyInEmptyEdit(chat, Child(*chat, GM_CHAT_CHILD_MESSAGE), key);
        return;
    }
}

// Unlike Escape, this keeps the typed message and the linked fragment.
void LeaveNameEdit(Chat* chat) {
    FrameSetFocus(0);
    if (chat->state == GM_CHAT_STATE_OPEN)
        SetState(chat, GM_CHAT_STATE_CLOSED, chat->tab);
}

void OnNameKey(Chat* chat, const FrameMsgKey& key) {
    const uint32_t nameEdit = Child(*chat, GM_CHAT_CHILD_NAME);
    switch (key.key) {
    case KEY_ESCAPE:
        LeaveNameEdit(chat);
        return;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        if (EditText(nameEdit).empty())
            LeaveNameEdit(chat);
        else
            Focus(Child(*chat, GM_CHAT_CHILD_MESSAGE));
        return;
    case KEY_TAB:
        Focus(Child(*chat, GM_CHAT_CHILD_MESSAGE));
        return;
    // For the tab keys it is still the message edit that has to be empty, not the name being
    // typed.
    default: // the history and the tab keys work as in the message edit
        OnMessageKey(chat, key);
        return;
    }
}

// White for a refused text or a slash command, otherwise the tab's colour. The edit class takes 0
// as a request to keep its normal colour.
uint32_t MessageColor(const Chat& chat) {
    const std::u16string typed = EditText(Child(chat, GM_CHAT_CHILD_MESSAGE));
    if (chat.validation || (!typed.empty() && typed[0] == u'/'))
        return 0xffffffff;
    const GmChatTabInfo* info = GmChatTabInfoOf(chat.tab);
    return info ? info->editColor : 0;
}

// Appends the text to the message, all of it or none. A closed window is opened with its filter
// row first, and stays open even if the text is then refused.
void InsertText(Chat* chat, const char16_t* text) {
    if (!text)
        return;
    if (chat->state == GM_CHAT_STATE_CLOSED)
        SetState(chat, GM_CHAT_STATE_FILTERS, chat->tab);
    const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
    std::u16string joined = EditText(message);
    // On the whisper tab the name takes its share: text the edit would cut is refused instead.
    const uint32_t nameChars = uint32_t(EditText(Child(*chat, GM_CHAT_CHILD_NAME)).size());
    const uint32_t editChars = GmChatMessageMaxChars(chat->tab, nameChars);
    // The smaller of the edit's own limit and the fixed limit for inserted text applies to the
    // joined length.
    const size_t limit =
        editChars < GM_CHAT_INSERT_MAX_CHARS ? editChars : GM_CHAT_INSERT_MAX_CHARS;
    size_t length = 0;
    // Counting stops one past the limit. That is enough for the test below to fail, without
    // reading a very long text to its end.
    while (text[length] && length <= GM_CHAT_INSERT_MAX_CHARS)
        ++length;
    if (joined.size() + length > limit) {
        P().displayCoded(GM_CHAT_COMM_REFUSAL, TextEncodeId(GM_CHAT_TEXT_INSERT_TOO_LONG));
        return;
    }
    joined.append(text, length);
    SetEditText(message, joined.c_str());
    // The text was set without a change notice, so the limit and the check are renewed by hand.
    SetMaxChars(*chat);
    ValidateInput(chat, chat->tab);
}

// Saves the text together with whether the edit had the focus; RestoreEdit uses both. Focus counts
// if either the frame system or the edit control names this edit.
void SaveEdit(uint32_t edit, bool name) {
    const std::u16string text = EditText(edit);
    const bool hadFocus = FrameGetFocus() == edit || CtlEditGetFocusEdit() == edit;
    if (name)
        ChatEditSaveWhisperName(text.c_str(), hadFocus);
    else
        ChatEditSaveMessage(text.c_str(), hadFocus);
}

// Routes the children's notices by child code. The results that edits ask for are written through
// param1, so a null there is skipped.
void OnNotify(Chat* chat, const FrameNotify& n) {
    switch (n.code) {
    case GM_CHAT_CHILD_STATE_BUTTON:
        // Toggles between closed and the filter state; a plain open window is closed by the click.
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            SetState(chat,
                     chat->state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_FILTERS
                                                         : GM_CHAT_STATE_CLOSED,
                     chat->tab);
        return;
    case GM_CHAT_CHILD_MESSAGE:
    case GM_CHAT_CHILD_NAME: {
        const bool isName = n.code == GM_CHAT_CHILD_NAME;
        switch (n.notifyId) {
        case CTL_EDIT_NOTIFY_CHANGE:
            // The name shares the room of the message, so the limit is renewed before the check.
            if (isName)
                SetMaxChars(*chat);
            ValidateInput(chat, chat->tab);
            return;
        // The text is saved while the edit can still be read.
        case FRAME_NOTIFY_DESTROYING:
            SaveEdit(n.frameId, isName);
            return;
        case GM_CHAT_NOTIFY_COLOR:
            if (n.param1)
                *static_cast<uint32_t*>(n.param1) = isName ? 0 : MessageColor(*chat);
            return;
        case GM_CHAT_NOTIFY_KEY:
            if (n.param1) {
                const FrameMsgKey& key = *static_cast<const FrameMsgKey*>(n.param1);
                if (isName)
                    OnNameKey(chat, key);
                else
                    OnMessageKey(chat, key);
            }
            return;
        default:
            return;
        }
    }
    // A name clicked in the log starts a whisper to it.
    case GM_CHAT_CHILD_LOG:
        if (n.notifyId == GM_CHAT_LOG_NOTIFY_LINK && n.param1)
            WhisperTo(chat, static_cast<const char16_t*>(n.param1));
        return;
    case GM_CHAT_CHILD_TABS: {
        const uintptr_t page = reinterpret_cast<uintptr_t>(n.param1);
        // The page arrives as a pointer-sized value. Read as unsigned, a negative page becomes
        // huge and fails the same range test.
        if (n.notifyId != CTL_PAGE_NOTIFY_SELECTED || page >= CHAT_TABS)
            return;
        SetState(chat, chat->state, uint32_t(page));
        const uint32_t nameEdit = Child(*chat, GM_CHAT_CHILD_NAME);
        // The tab is read back from chat, since SetState is what decides it. An empty whisper name
        // gets the focus before the message.
        if (chat->tab == GM_CHAT_TAB_WHISPER && EditText(nameEdit).empty())
            Focus(nameEdit);
        else
            Focus(Child(*chat, GM_CHAT_CHILD_MESSAGE));
        return;
    }
    default:
        return;
    }
}

// The counterpart of SaveEdit. An empty text is not written, yet the focus is still returned, with
// the caret behind the last character.
void RestoreEdit(uint32_t edit, bool name) {
    CArray<char16_t> text;
    bool hadFocus = false;
    text.Clear();
    hadFocus = name ? ChatEditSetWhisperName(&text) : ChatEditSetMessage(&text);
    // The fragment holds at least its terminator; anything else is not trusted.
    if (!text.Count() || text.Ptr()[text.Count() - 1] != 0)
        return;
    if (text.Ptr()[0])
        CtlEditSetText(edit, text.Ptr());
    if (hadFocus) {
        FrameSetFocus(edit);
        const uint32_t length = CtlEditGetTextLength(edit);
        CtlEditSetSelection(edit, length, length);
    }
}

void PassCandidates(uint32_t message, CArray<char16_t>* set) {
    if (!message || !set)
        return;
    CtlEditAutoCompleteCandidates candidates{set->Ptr(), 0, set->Count()};
    FrameSendMsg(message, CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES, &candidates, nullptr);
}

// Builds the window in a fixed order. The edits come first and get their saved text, because the
// starting tab depends on whether a name is present. The tab bar must exist before ChooseTab can
// test its pages, and the class slot before SetState fills it. Hotkeys and messages are registered
// last, when all they act on is in place.
void Create(Chat* chat) {
    chat->frameId = chat->FrameId();
    const uint32_t frame = chat->frameId;
    FrameCreate(frame, STATE_BUTTON_STYLES, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnProc, nullptr,
                u"BtnStateSwitch");
    const uint32_t message = FrameCreate(frame, MESSAGE_STYLES, GM_CHAT_CHILD_MESSAGE,
                                         UiCtlEditAutoProc, nullptr, u"EditMessage");
    if (message)
        FrameAddClass(message, GmChatEditClassProc, 0);
    const uint32_t name = FrameCreate(frame, NAME_STYLES, GM_CHAT_CHILD_NAME, UiCtlEditAutoProc,
                                      nullptr, u"EditName");
    if (name) {
        FrameAddClass(name, GmChatEditClassProc, 0);
        SetEditMaxChars(name, GM_CHAT_NAME_MAX_CHARS);
        FrameSendMsg(name, CTL_EDIT_MSG_SET_PROMPT,
                     const_cast<char16_t*>(TextEncodeId(GM_CHAT_TEXT_NAME_HINT)), nullptr);
    }
    FrameCreate(frame, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, nullptr, u"Filters");
    if (const uint32_t log =
            FrameCreate(frame, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, nullptr, u"Log")) {
        FrameSetLayer(log, -1);
        // Hidden until the first SetState shows it.
        FrameShow(log, false);
    }
    FrameApplyForm(frame, u"GmChat");
    if (message)
        RestoreEdit(message, false);
    if (name) {
        RestoreEdit(name, true);
        // A restored name goes before the one from ChatEditGetActive.
        if (EditText(name).empty()) {
            if (const char16_t* recent = ChatEditGetActive())
                CtlEditSetText(name, recent);
        }
    }
    BuildTabs(chat);
    FrameAddClass(frame, UiCtlDlgProc, WINDOW_ART_FLAGS);
    // An empty class reserves the slot above the dialog class, so SetState can exchange the
    // procedure there without adding another class each time.
    chat->classSlot = FrameAddClass(frame, nullptr, 0);
    uint32_t state = P().getValue(PREF_VALUE_CHAT_STATE);
    // A saved value outside the known states would assert in SetState, so it is replaced by
    // closed.
    if (state >= GM_CHAT_STATE_NONE)
        state = GM_CHAT_STATE_CLOSED;
    uint32_t tab = P().getValue(PREF_VALUE_CHAT_TAB);
    // Whispering without a name can't start, so the window falls back to tab 0, and ChooseTab
    // moves on if that is disabled.
    if (tab == GM_CHAT_TAB_WHISPER && EditText(name).empty())
        tab = 0;
    tab = ChooseTab(*chat, tab);
    // The first-use hint is shown only in an open window, so a closed one is opened for it.
    if (state == GM_CHAT_STATE_CLOSED && IsOutpostHint())
        state = GM_CHAT_STATE_OPEN;
    SetState(chat, state, tab);
    s_present.fetch_add(1);
    CArray<char16_t> packed;
    ChatEditGetPackedText(&packed);
    PassCandidates(message, &packed);
    // FRAME_MSG_KEY_DOWN turns these keys back into tabs with GmChatTabOfHotKey.
    for (uint32_t order = 0; order < CHAT_TABS; ++order)
        FrameRegisterHotkey(frame, GmChatTabByOrder(order).hotKey, TAB_HOTKEY_FLAGS);
    FrameRegisterHotkey(frame, CONTROL_KEY_CHAT_COMMAND, COMMAND_HOTKEY_FLAGS);
    for (uint32_t msg : s_registeredMsgs)
        FrameRegisterMsg(frame, msg);
}

void OnUiMessage(Chat* chat, uint32_t msg, void* p1) {
    switch (msg) {
    case UI_MSG_CHAT_EDIT_CHANGED:
        PassCandidates(Child(*chat, GM_CHAT_CHILD_MESSAGE), static_cast<CArray<char16_t>*>(p1));
        return;
    // Both guild messages set the flag before the rebuild, because BuildTabs reads it to decide
    // which pages to disable.
    case UI_MSG_GUILD_INFO:
        chat->guildChannels = 1;
        BuildTabs(chat);
        return;
    case UI_MSG_GUILD_RESET:
        chat->guildChannels = 0;
        BuildTabs(chat);
        return;
    // Only the flags listed here rebuild the bar; a change of any other flag is ignored.
    case UI_MSG_PREF_FLAG_CHANGED:
        if (p1) {
            switch (static_cast<const PrefChangeMsg*>(p1)->pref) {
            case 4:
            case 7:
            case 8:
            case 9:
            case 10:
                BuildTabs(chat);
                break;
            default:
                break;
            }
        }
        return;
    case UI_MSG_CHAT_INSERT_TEXT:
        if (const auto* insert = static_cast<const UiMsgChatInsertText*>(p1))
            InsertText(chat, insert->text);
        return;
    default:
        return;
    }
}

// A null pointer puts the default table back.
void GmChatSetProcsImpl(const GmChatProcs* procs) {
    s_procs.Install(procs ? procs : &s_defaults);
}

bool GmChatIsWindowPresentImpl() {
    return s_present.load() > 0;
}

void Chat::OnCreate(void* const*) {
    Create(this);
}

void Chat::OnDestroy() {
    // The edits may go after the window: keep what they hold now.
    if (const uint32_t message = Child(*this, GM_CHAT_CHILD_MESSAGE))
        SaveEdit(message, false);
    if (const uint32_t name = Child(*this, GM_CHAT_CHILD_NAME))
        SaveEdit(name, true);
    // Balances the increment at the end of Create.
    s_present.fetch_sub(1);
}

// Handles the window's messages once a Chat object belongs to the frame; until then everything
// goes to UiCtlProc. Handled messages return 1 without reaching the base.
int GmChatFrameProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Chat* chat = GmCtlFind<Chat>(hdr);
    if (!chat)
        return UiCtlProc<Chat>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN: {
        if (!p1)
            break;
        const uint32_t key = static_cast<const FrameMsgKey*>(p1)->key;
        if (key == CONTROL_KEY_CHAT_COMMAND) {
            // The command key opens the window and starts a command: the message becomes a slash
            // and the caret is put behind it, at position 1, so typing continues the command.
            SetState(chat, OpenState(*chat), chat->tab);
            const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
            SetMessage(chat, u"/");
            Focus(message);
            if (message) {
                const uint32_t length = CtlEditGetTextLength(message);
                CtlEditSetSelection(message, length, length);
            }
            return 1;
        }
        const uint32_t tab = GmChatTabOfHotKey(key);
        // Here neither shift nor an empty message is required, unlike in the edits, and the typed
        // message is cleared.
        if (tab != GM_CHAT_TAB_NONE) {
            SelectTabByKey(chat, tab);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(chat, *static_cast<const FrameNotify*>(p1));
        return 1;
    // The window takes all the space it is offered.
    case FRAME_MSG_MEASURE:
        if (p1) {
            const FrameMsgMeasure& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (m.result)
                *m.result = Coord2f{m.w, m.h};
        }
        return 1;
    case GM_CHAT_MSG_CLOSE:
        SetState(chat, GM_CHAT_STATE_CLOSED, chat->tab);
        return 1;
    case GM_CHAT_MSG_FOCUS: {
        const uint32_t name = Child(*chat, GM_CHAT_CHILD_NAME);
        const uint32_t message = Child(*chat, GM_CHAT_CHILD_MESSAGE);
        // A visible name edit that is still empty comes first, since a whisper needs it; otherwise
        // the visible message edit gets the focus.
        if (name && FrameIsShown(name) && EditText(name).empty())
            Focus(name);
        else if (message && FrameIsShown(message))
            Focus(message);
        return 1;
    }
    case GM_CHAT_MSG_IS_CLOSED:
        if (p1)
            *static_cast<int32_t*>(p1) = chat->state == GM_CHAT_STATE_CLOSED ? 1 : 0;
        return 1;
    case GM_CHAT_MSG_OPEN_FILTERS:
    case GM_CHAT_MSG_OPEN:
        // Acts only on a closed window, so a request to open never removes the filter row from one
        // that already shows it.
        if (chat->state == GM_CHAT_STATE_CLOSED)
            SetState(chat,
                     hdr->msgId == GM_CHAT_MSG_OPEN ? GM_CHAT_STATE_OPEN : GM_CHAT_STATE_FILTERS,
                     chat->tab);
        return 1;
    case GM_CHAT_MSG_WHISPER:
        WhisperTo(chat, static_cast<const char16_t*>(p1));
        return 1;
    default:
        // Registered interface messages have ids from 0x10000000 up. Those that OnUiMessage does
        // not know end here as well and do not reach the base.
        if (hdr->msgId >= 0x10000000) {
            OnUiMessage(chat, hdr->msgId, p1);
            return 1;
        }
        break;
    }
    return UiCtlProc<Chat>(hdr, p1, p2);
}

// In the class slot during the open and closed states. It keeps the window's content from being
// drawn and answers hit tests with 0; other messages pass through.
int GmChatPassiveProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT:
        return 1;
    case FRAME_MSG_HIT_TEST:
    case FRAME_MSG_HIT_TEST_CLIENT:
        if (p1) {
            if (int* result = static_cast<const FrameMsgHitTest*>(p1)->result)
                *result = 0;
        }
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Adds nothing of its own. Its purpose is to take the place of the passive class in the slot, so
// drawing and hit tests reach the base again.
int GmChatActiveProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// The row of channel checkboxes. A button's child code is its filter index, which is how a notice
// leads back to the channel.
int GmChatFiltersProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const bool observing = P().isObserver();
        // Counts from the last filter down to 0. The test before the decrement keeps the unsigned
        // index from wrapping inside the loop.
        for (uint32_t b = GM_CHAT_FILTERS; b-- > 0;) {
            const GmChatFilterInfo& f = GmChatFilterOf(b);
            const uint32_t caption = observing ? f.captionObserving : f.caption;
            const uint32_t button =
                FrameCreate(hdr->frameId, FILTER_STYLES, b, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(caption)), nullptr);
            if (button)
                FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED,
                             reinterpret_cast<void*>(uintptr_t(!ChatIsChannelHidden(f.commType))),
                             nullptr);
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        if (!p1)
            break;
        const FrameNotify& n = *static_cast<const FrameNotify*>(p1);
        if (n.code >= GM_CHAT_FILTERS ||
            (n.notifyId != CTLBTN_NOTIFY_CHECKED && n.notifyId != CTLBTN_NOTIFY_UNCHECKED))
            break;
        const uint32_t pref = ChatGetChannelHidePref(GmChatFilterOf(n.code).commType);
        ASSERTMSG(pref != CHAT_PREF_NONE, "PREF_FLAGS != prefFilterFlag");
        // The preference means hidden while the box means shown, so checking the box writes 0 and
        // unchecking it writes 1.
        P().setFlag(pref, n.notifyId == CTLBTN_NOTIFY_CHECKED ? 0 : 1);
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED: {
        if (!p1)
            break;
        const FrameMsgRectChanged& r = *static_cast<const FrameMsgRectChanged*>(p1);
        Rect2f margins{0, 0, r.clientSize.x, r.clientSize.y};
        // Every button is offered an equal share of the width; the shared margins carry the
        // remaining space from one call to the next.
        const float width = r.clientSize.x / float(GM_CHAT_FILTERS);
        for (uint32_t b = 0; b < GM_CHAT_FILTERS; ++b) {
            if (const uint32_t button = FrameGetChild(hdr->frameId, b)) {
                FrameMarginsParams params{};
                params.inputDims = Coord2f{width, r.clientSize.y};
                FrameLayoutInMargins(button, FILTER_LAYOUT_FLAGS, &margins, &params);
            }
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Added on top of both edits. It lets the window see keys and choose the text colour before the
// edit acts, and it owns the tip shown for refused text.
int GmChatEditClassProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        FrameNotifyParent(hdr->frameId, GM_CHAT_NOTIFY_KEY, p1, nullptr);
        // The window's reaction to the key may have destroyed this edit, so the frame is tested
        // before the base is called on it.
        if (!FrameIsValid(hdr->frameId))
            return 1;
        break;
    case FRAME_MSG_RECT_CHANGED: {
        const uint32_t tip = FrameGetChild(hdr->frameId, GM_CHAT_CHILD_TIP);
        if (!tip || !p1)
            break;
        const FrameMsgRectChanged& r = *static_cast<const FrameMsgRectChanged*>(p1);
        // The tip goes beside the edit, towards the middle of the screen. On a screen of 1000 by
        // 800, an edit centred at (200, 100) with a client area of 300 by 20 gets its tip at (300,
        // 20), to the right and above. Past the middle, the offset is minus the tip's own size.
        const Rect2f outer = FrameGetOuterRect(hdr->frameId);
        const Coord2f screen = FrameGetScreenSize();
        const Coord2f tipSize = FrameGetDesiredSize(tip);
        const float centreX = (outer.x0 + outer.x1) * 0.5f;
        const float centreY = (outer.y0 + outer.y1) * 0.5f;
        // Frame coordinates grow upwards: the upper half has the larger y.
        const float x = centreX < screen.x * 0.5f ? r.clientSize.x : -tipSize.x;
        const float y = centreY > screen.y * 0.5f ? -tipSize.y : r.clientSize.y;
        FrameSetRect(tip, Coord2f{x, y}, tipSize);
        break;
    }
    case CTL_EDIT_MSG_DRAW_TEXT: {
        // Stays 0 when the window wants no special colour, and the text is then drawn from the
        // original record.
        uint32_t color = 0;
        FrameNotifyParent(hdr->frameId, GM_CHAT_NOTIFY_COLOR, &color, nullptr);
        if (color && p1) {
            // The record's third word is the colour; the second holds the text's effects.
            FrameMsgText text = *static_cast<const FrameMsgText*>(p1);
            text.word3 = color;
            return FrameCallBaseProc(hdr, &text, p2);
        }
        break;
    }
    case GM_CHAT_EDIT_MSG_INVALIDATE:
        FrameInvalidateContent(hdr->frameId);
        return 1;
    // The tip exists only while there is something to explain: it is created on first need, reused
    // when the reason changes and destroyed for GM_CHAT_TEXT_NONE.
    case GM_CHAT_EDIT_MSG_SET_TIP: {
        const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(p1));
        uint32_t tip = FrameGetChild(hdr->frameId, GM_CHAT_CHILD_TIP);
        if (id == GM_CHAT_TEXT_NONE) {
            if (tip)
                FrameDestroy(tip);
            return 1;
        }
        if (!tip)
            tip = FrameCreate(hdr->frameId, TIP_STYLES, GM_CHAT_CHILD_TIP, GmChatTipProc, nullptr,
                              nullptr);
        if (tip)
            CtlTextMlSetCodedText(tip, TextEncodeId(id));
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int GmChatTipProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextMlProc;
        return 1;
    case FRAME_MSG_CREATE:
        // Adds the tip's look above the multi-line text, then lets the base see the creation as
        // well.
        FrameAddClass(hdr->frameId, UiCtlTipProc, 0);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            // Limits the offered width in a copy: an offer of 600 is measured as 400, one of 250
            // stays 250.
            FrameMsgMeasure limited = *static_cast<const FrameMsgMeasure*>(p1);
            if (limited.w > TIP_MAX_WIDTH)
                limited.w = TIP_MAX_WIDTH;
            return FrameCallBaseProc(hdr, &limited, p2);
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmchat

// From here on the outer functions only forward to the namespace. Frames and classes are created
// with these outer procedures, not with the Impl ones, so FrameAddClass and FrameSetClass must go
// on receiving them.
void GmChatSetProcs(const GmChatProcs* procs) {
    gmchat::GmChatSetProcsImpl(procs);
}

bool GmChatIsWindowPresent() {
    return gmchat::GmChatIsWindowPresentImpl();
}

int GmChatFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatFrameProcImpl(hdr, p1, p2);
}

int GmChatPassiveProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatPassiveProcImpl(hdr, p1, p2);
}

int GmChatActiveProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatActiveProcImpl(hdr, p1, p2);
}

int GmChatFiltersProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatFiltersProcImpl(hdr, p1, p2);
}

int GmChatEditClassProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatEditClassProcImpl(hdr, p1, p2);
}

int GmChatTipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmchat::GmChatTipProcImpl(hdr, p1, p2);
}
