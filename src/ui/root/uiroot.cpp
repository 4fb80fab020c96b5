/*
 * Runs the root frame of the interface: it creates the window buttons and the game child, then
 * turns messages, keys and timers into dialogs, chat log lines, notices and browser launches.
 * UiRootProc dispatches to the helpers in the unnamed namespace, while UiRootOptionsProc, added to
 * the same frame during creation, looks after the options window and the quit dialog. The helpers
 * share the single s_root record, so one root may exist at a time. Flags in that record keep
 * message registrations balanced when per-frame work or chat routing is switched. Dialogs answer
 * later through the notify message, told apart by child code.
 */
#include "ui/root/uiroot.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "controls/ctlbutton.h"
#include "controls/dialog/dlgmsg.h"
#include "event/event.h"
#include "event/input.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "text/strcache.h"
#include "net/msg/msgperf.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/chat/chatlog.h"
#include "game/comm/commcli.h"
#include "const/constkey.h"
#include "net/download/download.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliconfig.h"
#include "game/mission/msclitravel.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcgame.h"
#include "pref/pref.h"
#include "ui/controls/uictldnstat.h"
#include "ui/ui_local.h"
#include "ui/root/uicontext.h"
#include "ui/root/uigame.h"
#include "ui/root/uilang.h"
#include "ui/root/uiservices.h"
#include "ui/root/uiutil.h"

#include <cstring>

namespace {

using namespace Ui;

// Separate number spaces share this enum: an event, root timer codes, text ids and chat channels.
// A value has meaning only within its own group.
enum : uint32_t {
    EVENT_WINDOW_MOVED = 34,
    TIMER_RATING = 0,
    TIMER_PLAY_TIME = 1,
    TEXT_CONFIRM = 23,
    TEXT_CANCEL = 24,
    TEXT_QUIT_YES = 25,
    TEXT_QUIT_NO = 26,
    TEXT_SEPARATOR = 7,
    TEXT_OPTIONS_TITLE = 1345,
    TEXT_QUIT_QUESTION = 1145,
    TEXT_CHAT_LINE = 1643,
    TEXT_CHAT_LINE_OBSERVER = 1644,
    TEXT_CHAT_SENDER_TAG = 2067,
    TEXT_PLAY_TIME = 31476,
    TEXT_PLAY_TIME_LONG = 31477,
    TEXT_QUIT_TO_CHARACTERS = 58772,
    TEXT_URL_WARNING = 68604,
    TEXT_URL_DONT_ASK = 68605,
    TEXT_URL_WIKI = 69099,
    TEXT_EXIT_CONFIRM = 87737,
    CHAT_CHANNEL_PLAY_TIME = 2,
    CHAT_CHANNEL_OBSERVER = 11,
};

// The timer period is only how often OnPlayTimeTimer looks; the notice itself is due by the minute
// counts below.
constexpr float PLAY_TIME_PERIOD = 300.0f;
constexpr uint32_t PLAY_TIME_NOTICE_MINUTES = 60;
constexpr uint32_t PLAY_TIME_LONG_MINUTES = 120;
constexpr float RATING_PERIOD = 3600.0f;
constexpr float RATING_FIRST = 1.0f;
constexpr float RATING_FADE = 0.25f;
constexpr float RATING_SHOWN = 3.5f;
// Equal to TIMER_PLAY_TIME, but no clash arises: this timer is set on the notice frame, the other
// on the root.
constexpr uint32_t RATING_TIMER_FADE_OUT = 1;
constexpr float NET_GRAPH_PERIOD = 1.0f;
constexpr uint32_t FILE_WINDOW_BUTTONS = 143762;
constexpr uint32_t FILE_DIALOG_ICONS = 144535;
constexpr uint32_t FILE_RATING_ART = 106033;
constexpr uint32_t FILE_ARCHIVE_MARKER = 4;
constexpr uint32_t HOME_TERRITORY_RATED = 1;

// State shared by the root, its window buttons and the graph timer. DestroyRoot resets only part
// of it; debugMode, uiHidden and pendingExit keep their values, and buttonImages is released with
// the button class.
struct UiRootState {
    // Number of live roots; the assertions in CreateRoot and DestroyRoot hold it to 0 or 1.
    int count;
    bool debugMode;
    bool uiHidden;
    bool perFrame; // frame message 60 and the game-view messages are registered
    // The chat line messages are registered. The first real play state turns this on and it stays
    // on until the root is destroyed.
    bool chatRouting;
    // The answer given to UI_MSG_EXIT_QUERY; zero means that no exit is pending.
    int32_t pendingExit;
    // netGraph stands for the whole set when code asks whether graphs exist. The other two may
    // stay null, since they depend on the account.
    HANDLE netGraph, pingGraph, cpuGraph;
    // One image list for all three window buttons, loaded when the first of them is drawn.
    HANDLE buttonImages;
    // Kept because DestroyRoot receives no frame id but has to clear the hotkeys.
    uint32_t rootId;
};
UiRootState s_root;

// ---- Network graphs of the debug mode ----

void OnNetGraphTimer(const EventHdr*, const void*) {
    // The timer must not run without the traffic graph, so CloseNetGraphs kills it along with the
    // handles.
    ASSERTMSG(s_root.netGraph, "s_netGraph");
    const float traffic[2] = {float(MsgPerfGetRate(0)), float(MsgPerfGetRate(1))};
    UiSys().GrPerfGraphSetValues(s_root.netGraph, traffic);
    if (s_root.pingGraph) {
        uint32_t last = 0, average = 0;
        GcGetPing(&last, &average);
        const float ping[2] = {float(last), float(average)};
        UiSys().GrPerfGraphSetValues(s_root.pingGraph, ping);
    }
    if (s_root.cpuGraph) {
        // The graph runs from 0 to 100, so a fraction such as 0.25 is plotted as 25.
        const float cpu[1] = {GcGetServerCpu() * 100.0f};
        UiSys().GrPerfGraphSetValues(s_root.cpuGraph, cpu);
    }
    // Each run schedules the next one, so a single direct call from OnKeyDown is enough to start
    // the updates.
    UiSys().EventSetTimer(NET_GRAPH_PERIOD, OnNetGraphTimer, 0);
}

// Opens the traffic graph for everyone, the ping graph for game masters and the CPU graph when the
// account word is 1. The handles are overwritten without a check, so the caller must first make
// sure that no graph is open.
void CreateNetGraphs() {
    static const char16_t* const s_traffic[] = {u"Bytes in", u"Bytes out"};
    static const uint32_t s_trafficColors[] = {0xffcdcd00, 0xff00cdcd};
    s_root.netGraph =
        UiSys().GrPerfGraphCreate(u"Network Traffic", 2, s_traffic, s_trafficColors, 0, 2000);
    if (MissionCliIsGameMaster()) {
        static const char16_t* const s_ping[] = {u"Current", u"Average"};
        static const uint32_t s_pingColors[] = {0xff00cdcd, 0xffffff00};
        s_root.pingGraph =
            UiSys().GrPerfGraphCreate(u"Ping (ms)", 2, s_ping, s_pingColors, 0, 1000);
    }
    if (GcGetAccountInfoWord() == 1) {
        static const char16_t* const s_cpu[] = {u"Last CPU"};
        static const uint32_t s_cpuColors[] = {0xffcdcd00};
        s_root.cpuGraph =
            UiSys().GrPerfGraphCreate(u"Srv Context Cpu", 1, s_cpu, s_cpuColors, 0, 100);
    }
}

// Closes whatever graphs exist and stops their timer. The handles are nulled, so a second call
// returns at once and a later CreateNetGraphs starts from an empty set.
void CloseNetGraphs() {
    if (!s_root.netGraph)
        return;
    // Iterates over the addresses of the handles, not their values, so that the fields themselves
    // are cleared.
    for (HANDLE* graph : {&s_root.netGraph, &s_root.pingGraph, &s_root.cpuGraph}) {
        if (*graph)
            UiSys().HandleClose(*graph);
        *graph = nullptr;
    }
    UiSys().EventKillTimer(OnNetGraphTimer, 0);
}

// ---- Window ----

void OnWindowMoved(const EventHdr*, const void*) {
    // Only a windowed position is worth remembering; storing one from another mode would overwrite
    // the place the user gave the window.
    if (UiSys().GrDeviceGetMode(nullptr) != MODE_WINDOWED)
        return;
    StoreDeviceValue(PREF_VALUE_WINDOW_POS_X,
                     UiSys().GrDeviceGetModeMetric(nullptr, MODE_WINDOWED, METRIC_WINDOW_X));
    StoreDeviceValue(PREF_VALUE_WINDOW_POS_Y,
                     UiSys().GrDeviceGetModeMetric(nullptr, MODE_WINDOWED, METRIC_WINDOW_Y));
}

// Brings the window buttons and the stored display settings in line with the current device mode.
// The program's own buttons appear in fullscreen or borderless mode, where there is no system
// title bar to use.
void OnRectChanged(uint32_t root) {
    const UiSysProcs& sys = UiSys();
    const uint32_t mode = sys.GrDeviceGetMode(nullptr);
    const uint32_t borderless = sys.GrDeviceGetModeMetric(nullptr, mode, METRIC_BORDERLESS);
    const bool buttons = mode == MODE_FULLSCREEN || borderless != 0;
    for (uint32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (const uint32_t button = FrameGetChild(root, code))
            FrameShow(button, buttons);
    UiSys().PrefSetFlag(PREF_FLAG_WINDOWED, mode == MODE_WINDOWED ? 1 : 0);
    StoreDeviceValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const uint32_t width = sys.GrDeviceGetModeMetric(nullptr, mode, METRIC_WIDTH);
    const uint32_t height = sys.GrDeviceGetModeMetric(nullptr, mode, METRIC_HEIGHT);
    // The two modes keep separate size pairs, so a stay in fullscreen does not overwrite the size
    // of the window.
    if (mode == MODE_FULLSCREEN) {
        StoreDeviceValue(PREF_VALUE_SCREEN_SIZE_X, width);
        StoreDeviceValue(PREF_VALUE_SCREEN_SIZE_Y, height);
    } else {
        StoreDeviceValue(PREF_VALUE_WINDOW_SIZE_X, width);
        StoreDeviceValue(PREF_VALUE_WINDOW_SIZE_Y, height);
    }
}

// Picks the interface size for the current resolution. Both dimensions must exceed the limit: 1024
// by 600 still gives -1, while 1024 by 768 uses the stored preference.
void OnScreenSize() {
    const uint32_t mode = UiSys().GrDeviceGetMode(nullptr);
    const uint32_t width = UiSys().GrDeviceGetModeMetric(nullptr, mode, METRIC_WIDTH);
    const uint32_t height = UiSys().GrDeviceGetModeMetric(nullptr, mode, METRIC_HEIGHT);
    // A small display always gets the smallest interface.
    const int size = width > 800 && height > 600 ? PrefGetEnum(PREF_ENUM_UI_SCALE) : -1;
    // A screen-size message that changes nothing ends here without setting the interface size
    // again.
    if (size != FrameGetUiSize())
        FrameSetUiSize(size);
}

// ---- Per-frame housekeeping and chat routing ----

void RegisterPerFrame(uint32_t root, bool on) {
    // Makes repeated requests harmless to the registration balance: the live and ready messages
    // both switch this off, and leaving the game may ask for it when it is already on.
    if (on == s_root.perFrame)
        return;
    // The two game-view messages are needed only while the root does this work, since they are the
    // signal to hand it over.
    for (uint32_t msg : {uint32_t(FRAME_MSG_RENDER_TICK), uint32_t(UI_MSG_GAME_VIEW_LIVE),
                         uint32_t(UI_MSG_GAME_VIEW_READY)})
        on ? FrameRegisterMsg(root, msg) : FrameUnregisterMsg(root, msg);
    s_root.perFrame = on;
}

// Keeps downloads, text, the message queue and sound going while no game view does so.
void OnRenderTick(const FrameMsgRenderTick* tick) {
    DownloadUpdate();
    // Adding a half rounds to the nearest millisecond: 0.0167 gives 17.2 and so 17, where plain
    // truncation would give 16. A null tick counts as no elapsed time.
    const float ms = tick ? tick->elapsed * 1000.0f + 0.5f : 0.0f;
    // A negative value becomes 0 first, because converting a negative float to an unsigned integer
    // is undefined.
    TextUpdate(ms > 0 ? uint32_t(ms) : 0);
    TextReleaseBuffers();
    // Read again on each tick, so a changed setting takes effect without a restart.
    GcSetQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", 16));
    SndUpdate();
}

// Drops a null text, which lets the callers pass the result of TextEncode straight on.
void AddChatLine(const char16_t* coded, uint32_t channel) {
    if (coded)
        ChatLogAddLine(coded, channel);
}

// Turns each kind of chat message into one coded line for the chat log. The kinds differ in how
// the sender arrives: not at all, as coded text, as plain text with an optional tag, or as a
// player id.
void RouteChat(uint32_t msg, const void* p1) {
    if (!p1)
        return;
    switch (msg) {
    case UI_MSG_CHAT_LINE: {
        const auto* m = static_cast<const UiMsgChatText*>(p1);
        AddChatLine(m->text, uint32_t(m->channel));
        break;
    }
    case UI_MSG_CHAT_LINE_CODED_SENDER: {
        const auto* m = static_cast<const UiMsgChatAgent*>(p1);
        // Without both a sender and a text no line is written, rather than a half-filled one.
        if (!m->text || !m->sender)
            break;
        // The arguments are pairs of parameter key and value, ended by 0. The sender fills the
        // first slot of the line and the message the second.
        AddChatLine(TextEncode(TEXT_CHAT_LINE, TEXT_PARAM_CODED1, m->sender, TEXT_PARAM_CODED1 + 1,
                               m->text, 0),
                    uint32_t(m->channel));
        break;
    }
    case UI_MSG_CHAT_LINE_SENDER: {
        const auto* m = static_cast<const UiMsgChatNamed*>(p1);
        if (!m->text || !m->sender)
            break;
        // An empty tag is treated like a missing one, so no empty decoration is shown.
        if (m->tag && m->tag[0]) {
            // The tag decorates the sender: the pair becomes one nested text.
            const char16_t* tagged = TextEncode(TEXT_CHAT_SENDER_TAG, TEXT_PARAM_LITERAL1,
                                                m->sender, TEXT_PARAM_LITERAL1 + 1, m->tag, 0);
            // The tagged sender becomes an input of the next TextEncode call, so it is copied,
            // terminator included, and does not depend on the encoder's own storage.
            CArray<char16_t> copy;
            copy.AddArray(tagged, StrLen(tagged) + 1);
            AddChatLine(TextEncode(TEXT_CHAT_LINE, TEXT_PARAM_CODED1, copy.Ptr(),
                                   TEXT_PARAM_CODED1 + 1, m->text, 0),
                        uint32_t(m->channel));
        } else {
            // The sender is plain text here and goes in as a literal, while the message is already
            // coded; swapping the two key kinds would misread both.
            AddChatLine(TextEncode(TEXT_CHAT_LINE, TEXT_PARAM_LITERAL1, m->sender,
                                   TEXT_PARAM_CODED1 + 1, m->text, 0),
                        uint32_t(m->channel));
        }
        break;
    }
    case UI_MSG_CHAT_LINE_PLAYER: {
        const auto* m = static_cast<const UiMsgChatPlayer*>(p1);
        // The name is passed on as a coded parameter, unlike the plain sender name in the case
        // above.
        const char16_t* name = CharCliPlayerGetName(uint32_t(m->playerId));
        if (!name || !m->text)
            break; // a player the character service does not know
        // The observer wording needs both conditions: the observer channel and a local player who
        // is observing. Otherwise the ordinary line is used.
        const uint32_t text = m->channel == CHAT_CHANNEL_OBSERVER && MissionCliIsObserver()
                                  ? TEXT_CHAT_LINE_OBSERVER
                                  : TEXT_CHAT_LINE;
        AddChatLine(TextEncode(text, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, m->text, 0),
                    uint32_t(m->channel));
        break;
    }
    default:
        break;
    }
}

// Registers or unregisters the chat line messages as a block, and does nothing if they are already
// in the wanted state.
void SetChatRouting(uint32_t root, bool on) {
    if (on == s_root.chatRouting)
        return;
    // Relies on the ids from UI_MSG_CHAT_LINE to UI_MSG_CHAT_LINE_PLAYER being consecutive. An id
    // placed between them would be registered too and would need a case in RouteChat.
    for (uint32_t msg = UI_MSG_CHAT_LINE; msg <= UI_MSG_CHAT_LINE_PLAYER; ++msg)
        on ? FrameRegisterMsg(root, msg) : FrameUnregisterMsg(root, msg);
    s_root.chatRouting = on;
}

// Starts or ends a play session. The reset and the timer stop come before the test, so a missing
// state, or one with both words zero, still ends the old session's play-time notices.
void OnPlayState(uint32_t root, const UiMsgPlayState* state) {
    CommCliReset();
    FrameKillTimer(root, TIMER_PLAY_TIME);
    if (!state || !(state->w0 || state->w1))
        return;
    // A fresh chat log and an empty edit history for the new play session.
    UiSys().ChatLogTerm();
    // Has an effect only in the first session, because routing is not switched off between
    // sessions.
    SetChatRouting(root, true);
    FrameSetTimer(root, TIMER_PLAY_TIME, PLAY_TIME_PERIOD);
}

// ---- Notices ----

void OnPlayTimeTimer(uint32_t root) {
    // Set again before the early returns below; otherwise one tick without a notice would end the
    // notices for the session.
    FrameSetTimer(root, TIMER_PLAY_TIME, PLAY_TIME_PERIOD);
    if (!UiContextExists())
        return;
    UiContext* context = UiContextGet();
    const uint32_t now = TimeGetMinutes();
    // With the last notice at minute 100, a tick at 155 does nothing and one at 160 shows the
    // next.
    if (now - context->lastNoticeMinute < PLAY_TIME_NOTICE_MINUTES)
        return;
    context->lastNoticeMinute = now;
    // Counted from the start minute, not from the last notice. Exactly 120 minutes still uses the
    // ordinary text, and 121 the long one.
    const uint32_t played = now - context->startMinute;
    const uint32_t text = played > PLAY_TIME_LONG_MINUTES ? TEXT_PLAY_TIME_LONG : TEXT_PLAY_TIME;
    // The factor 60 turns minutes into seconds: 125 minutes are passed as 7500.
    CommCliDisplayCoded(
        CHAT_CHANNEL_PLAY_TIME,
        TextEncode(text, TEXT_PARAM_CODED1, ConstTimeGetElapsedText(played * 60), 0));
}

void OnRatingTimer(uint32_t root) {
    // Set again first, so a round skipped by the territory or the preference does not stop later
    // ones, and a changed preference counts from the next round.
    FrameSetTimer(root, TIMER_RATING, RATING_PERIOD);
    if (GcGetHomeTerritory() != HOME_TERRITORY_RATED || !PrefGetFlag(PREF_FLAG_RATING_NOTICE))
        return;
    uint32_t notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice = FrameCreate(root, FRAME_STYLE_POPUP, UI_ROOT_CHILD_RATING, UiRatingNoticeProc,
                             nullptr, u"RatingKorea");
    FrameSetLayer(notice, 1);
    FrameFadeOpacity(notice, 0, 1, RATING_FADE, 4);
    FrameApplyForm(root, u"UiRoot");
}

// ---- Web pages ----

void FreeUrlCopy(uint32_t dialog) {
    // The dialog's user data owns the duplicated address. The slot is cleared before the memory is
    // freed, so the frame never holds a dangling pointer.
    char* copy = reinterpret_cast<char*>(FrameGetUserData(dialog));
    ASSERTMSG(copy, "urlCopy");
    FrameSetUserData(dialog, 0);
    MemFree(copy);
}

// Opens the address at once if its warning is switched off; otherwise it shows a dialog and leaves
// the launch to OnUrlDialogNotify. Wiki pages and other pages have separate warning preferences.
void OnUrlRequest(uint32_t root, const UiMsgUrl* msg) {
    const char* url = msg ? msg->url : nullptr;
    if (!url || !url[0]) {
        LogMsg(LOG_ERROR, "UiRoot: a web page was asked for without an address");
        return;
    }
    const bool wiki = UiIsWikiUrl(url);
    if (!PrefGetFlag(wiki ? PREF_FLAG_WARN_URL_WIKI : PREF_FLAG_WARN_URL_GENERIC)) {
        UiRootLaunchUrl(url);
        return;
    }
    // Only one request waits for an answer at a time; a new one replaces it, and the old address
    // is freed through the destroying notice.
    if (const uint32_t old = FrameGetChild(root, UI_ROOT_CHILD_WEB_PAGE))
        FrameDestroy(old);
    const uint32_t dialog = FrameCreate(root,
                                        DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK |
                                            DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_IMAGE2,
                                        UI_ROOT_CHILD_WEB_PAGE, DlgMsgProc, nullptr, nullptr);
    // The answer comes after this call has returned, when the sender's string may be gone, so the
    // dialog gets its own copy.
    FrameSetUserData(dialog, reinterpret_cast<uintptr_t>(StrDup(url)));
    FrameSendMsg(dialog, DLG_MSG_SET_CHECKED, nullptr, nullptr);
    const char16_t* text = TextEncodeId(TEXT_URL_WARNING);
    CArray<char16_t> message;
    message.AddArray(text, StrLen(text) + 1);
    if (wiki) {
        // The append call reads message, so message is cleared only afterwards and then takes the
        // result as input for the next append. The final order is warning, separator, wiki text.
        const char16_t* more = TextEncodeAppendId(message.Ptr(), TEXT_SEPARATOR);
        message.Clear();
        message.AddArray(more, StrLen(more) + 1);
        more = TextEncodeAppendId(message.Ptr(), TEXT_URL_WIKI);
        message.Clear();
        message.AddArray(more, StrLen(more) + 1);
    }
    FrameSendMsg(dialog, DLG_MSG_SET_TEXT, const_cast<char16_t*>(message.Ptr()), nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_CHECK_TEXT,
                 const_cast<char16_t*>(TextEncodeId(TEXT_URL_DONT_ASK)), nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_CANCEL_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)),
                 nullptr);
}

// Acts on the answer using the address stored in the dialog. That copy lives until the destroying
// notice, so both answers can still read it, and listeners to the broadcasts get a borrowed
// pointer.
void OnUrlDialogNotify(const FrameNotify& n) {
    const char* copy = reinterpret_cast<const char*>(FrameGetUserData(n.frameId));
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYING:
        FreeUrlCopy(n.frameId);
        break;
    case DLG_MSG_NOTIFY_CANCEL:
        ASSERTMSG(copy, "urlCopy");
        FrameBroadcastMsg(UI_MSG_URL_DECLINED, const_cast<char*>(copy), nullptr);
        break;
    case DLG_MSG_NOTIFY_OK: {
        ASSERTMSG(copy, "urlCopy");
        uint32_t checked = 0;
        FrameSendMsg(n.frameId, DLG_MSG_GET_CHECKED, nullptr, &checked);
        // The preference means "warn", so a ticked "don't ask" box stores 0. Only the kind of page
        // at hand is silenced; the other still asks.
        if (checked)
            UiSys().PrefSetFlag(
                UiIsWikiUrl(copy) ? PREF_FLAG_WARN_URL_WIKI : PREF_FLAG_WARN_URL_GENERIC, 0);
        UiRootLaunchUrl(copy);
        break;
    }
    default:
        break;
    }
}

// ---- Exit confirmation ----

void OnExitPending(uint32_t root, const UiMsgFlag* msg) {
    // Stored before the dialog is built, so an exit query gets the new value straight away. A
    // missing message counts as no pending exit.
    s_root.pendingExit = msg ? int32_t(msg->flag) : 0;
    if (!s_root.pendingExit)
        return;
    // A repeated announcement replaces the open dialog instead of stacking a second one with the
    // same child code.
    if (const uint32_t old = FrameGetChild(root, UI_ROOT_CHILD_EXIT_CONFIRM))
        FrameDestroy(old);
    const uint32_t dialog =
        FrameCreate(root, 0x89000, UI_ROOT_CHILD_EXIT_CONFIRM, DlgMsgProc, nullptr, nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_EXIT_CONFIRM)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_CANCEL_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)),
                 nullptr);
}

// Tells the interface that the game is being left. The message lives on this stack frame, so
// listeners must read it during the broadcast. The root listens too and disconnects the mission in
// UiRootProc. keepLogin is 1 on the way back to the characters and 0 for a full quit.
void BroadcastLeaveGame(uint32_t keepLogin) {
    UiMsgLeaveGame leave = {.leaving = 1, .keepLogin = keepLogin};
    FrameBroadcastMsg(UI_MSG_LEAVE_GAME, &leave, nullptr);
}

// Sorts notifications by the child that sent them. The quit dialog is not among them, because
// UiRootOptionsProc handles it and ends the message there.
void OnRootNotify(uint32_t root, const FrameNotify& n) {
    const UiSysProcs& sys = UiSys();
    switch (n.code) {
    case UI_ROOT_CHILD_BTN_EXIT:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            sys.EventRequestQuit();
        break;
    case UI_ROOT_CHILD_BTN_RESTORE:
        if (n.notifyId != CTLBTN_NOTIFY_CLICK)
            break;
        // The button is shown only in fullscreen or borderless mode, so windowed mode here means
        // borderless, and restoring means giving the border back.
        if (sys.GrDeviceGetMode(nullptr) == MODE_WINDOWED)
            sys.GrDeviceSetModeMetric(nullptr, MODE_WINDOWED, METRIC_BORDERLESS, 0);
        else
            sys.GrDeviceSetMode(nullptr, MODE_WINDOWED);
        break;
    case UI_ROOT_CHILD_BTN_MIN:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            sys.OsWindowMinimize(sys.GrDeviceGetWindow(nullptr));
        break;
    case UI_ROOT_CHILD_WEB_PAGE:
        OnUrlDialogNotify(n);
        break;
    case UI_ROOT_CHILD_EXIT_CONFIRM:
        if (n.notifyId == DLG_MSG_NOTIFY_OK) {
            // Agreeing keeps the exit marked as pending, so queries during the leave broadcast
            // still see a nonzero value.
            s_root.pendingExit = 1;
            UiPeer().MissionCliResetChapterAccess();
            BroadcastLeaveGame(1);
        }
        break;
    default:
        break;
    }
    (void)root;
}

// ---- Keys ----

void OnKeyDown(uint32_t root, const FrameMsgKey* key) {
    if (!key)
        return;
    // Drops other modifier bits, so the exact comparisons below depend on Alt, Ctrl and Shift
    // alone. Shift with F10 matches, but Ctrl and Shift with F10 does not.
    const uint32_t mods = key->modifiers & (EVENT_MOD_ALT | EVENT_MOD_CTRL | EVENT_MOD_SHIFT);
    if (key->key == UI_KEY_F10 && mods == EVENT_MOD_SHIFT) {
        s_root.debugMode = !s_root.debugMode;
        UiSys().GrDeviceSetDebugMode(nullptr, s_root.debugMode ? 1 : 0);
        // The graphs are made the first time debug mode goes on and then kept until the root is
        // destroyed, so switching it off and on again creates no second set.
        if (s_root.debugMode && !s_root.netGraph) {
            CreateNetGraphs();
            // Fills the graphs at once and starts the timer chain; skipped when creation failed,
            // because the handler asserts the handle.
            if (s_root.netGraph)
                OnNetGraphTimer(nullptr, nullptr);
        }
    } else if (key->key == UI_KEY_H && mods == (EVENT_MOD_CTRL | EVENT_MOD_SHIFT)) {
        s_root.uiHidden = !s_root.uiHidden;
        FrameShowUi(!s_root.uiHidden);
        // The views are suspended while the interface is hidden and resumed with it, so both calls
        // must follow the same flag.
        s_root.uiHidden ? UiPeer().AvSuspendViews() : UiPeer().AvResumeViews();
    } else if (key->key == UI_KEY_SCREENSHOT) {
        // The key only arms the picture, with true passed when Shift is up. UiRootProc takes it
        // when drawing has ended.
        UiPeer().UiScreenshotArm((mods & EVENT_MOD_SHIFT) == 0);
        FrameRegisterMsg(root, FRAME_MSG_DRAW_END);
    } else if (key->key == UI_KEY_LANGUAGE) {
        UiLanguageKeyDown();
    }
}

// ---- Creation ----

void CreateRoot(uint32_t root) {
    const UiSysProcs& sys = UiSys();
    ASSERTMSG(!s_root.count++, "!s_count++");
    s_root.rootId = root;
    sys.EventRegisterHandler(EVENT_WINDOW_MOVED, OnWindowMoved);
    // The marker is looked up only if a default archive exists; the result becomes the flag passed
    // with the title.
    const bool marker =
        FileHasDefaultArchive() && ArchiveFileExists(nullptr, FILE_ARCHIVE_MARKER, 0);
    sys.OsSetAppTitle(u"Quillvane", marker ? 1 : 0);

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_DIALOG_ICONS, path);
    if (HANDLE icons = FrameImageListCreate(0, 7, 0, Coord2u{64, 64}, Coord2u{256, 64}, path, 3)) {
        DlgMsgSetImageList(icons);
        // The list has been handed to the message dialogs by now, so the local handle is given up.
        HandleClose(icons);
    }

    static constexpr uint32_t s_cursorFiles[] = {8957, 134682, 134688, 134690, 134692, 134694};
    // The position in the table is the cursor number, so the loop limit, the table length and the
    // hot spots must change together.
    for (uint32_t cursor = 0; cursor < 6; ++cursor) {
        FileIdToPath(s_cursorFiles[cursor], path);
        const Coord2i hot = cursor == 0   ? Coord2i{0, 0}
                            : cursor == 1 ? Coord2i{8, 0}
                                          : Coord2i{16, 16};
        FrameSetSysCursorArt(cursor, path, hot);
    }

    FrameRegisterHotkey(root, UI_KEY_SCREENSHOT, 5);
    FrameRegisterHotkey(root, UI_KEY_LANGUAGE, 5);
    FrameRegisterHotkey(root, UI_KEY_H, 41);
    FrameRegisterHotkey(root, UI_KEY_F10, 33);

    for (uint32_t msg :
         {uint32_t(UI_MSG_PLAY_STATE), uint32_t(UI_MSG_LEAVE_GAME), uint32_t(UI_MSG_RATING_START),
          uint32_t(UI_MSG_RATING_STOP), uint32_t(UI_MSG_EXIT_PENDING), uint32_t(UI_MSG_EXIT_QUERY)})
        FrameRegisterMsg(root, msg);
    // No game view exists yet, so the root starts out doing the per-frame work itself.
    RegisterPerFrame(root, true);

    UiDnStatEnable(1);

    // The three buttons share one procedure. Their style bits tell it which image to draw, so a
    // changed style value here must match the tests in UiWindowButtonProc.
    FrameCreate(root, 0x20000, UI_ROOT_CHILD_BTN_EXIT, UiWindowButtonProc, nullptr, u"BtnExit");
    FrameCreate(root, 0x1020000, UI_ROOT_CHILD_BTN_RESTORE, UiWindowButtonProc, nullptr,
                u"BtnRestore");
    FrameCreate(root, 0x820000, UI_ROOT_CHILD_BTN_MIN, UiWindowButtonProc, nullptr, u"BtnMin");
    const uint32_t game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    FrameSetLayer(game, -1);

    // Attaches the options and quit handling to this same frame as a second procedure with its own
    // hotkeys and messages.
    FrameAddClass(root, UiRootOptionsProc, 0);
    FrameApplyForm(root, u"UiRoot");

    for (uint32_t msg :
         {uint32_t(UI_MSG_GUILD_C9), uint32_t(UI_MSG_GUILD_CA), uint32_t(UI_MSG_GUILD_D6),
          uint32_t(UI_MSG_GUILD_D7), uint32_t(UI_MSG_GUILD_D8), uint32_t(UI_MSG_PARTY_112),
          uint32_t(UI_MSG_PARTY_121), uint32_t(UI_MSG_PARTY_126), uint32_t(UI_MSG_OPEN_URL),
          uint32_t(FRAME_MSG_SCREEN_SIZE)})
        FrameRegisterMsg(root, msg);
}

// Undoes what CreateRoot set up outside the frame: the chat log, the graphs and their timer, the
// window event handler and the hotkeys.
void DestroyRoot() {
    UiSys().ChatLogClear();
    CloseNetGraphs();
    UiSys().EventUnregisterHandler(EVENT_WINDOW_MOVED, OnWindowMoved);
    FrameClearHotkeys(s_root.rootId);
    // Must be cleared, or the next CreateRoot would find perFrame set and skip its registrations.
    s_root.perFrame = s_root.chatRouting = false;
    s_root.rootId = 0;
    ASSERTMSG(!--s_root.count, "!--s_count");
}

// ---- Options window and quit dialog ----

void ToggleOptions(uint32_t root, uint32_t key) {
    // Opens the options window or, if it is open, closes it. Nothing happens while loading or
    // without a state, and the game-only key works only in a game.
    const uint32_t state = UiPeer().UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    if (key == UI_KEY_OPTIONS_GAME && state != UI_STATE_GAME)
        return;
    if (const uint32_t options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(options);
        return;
    }
    // The styles depend on where and how the window is opened: 0x1020 outside a game, 0x20 in a
    // game, and 0x2020 in a game through the game-only key.
    uint32_t styles = 0x1020;
    if (state == UI_STATE_GAME)
        styles = key == UI_KEY_OPTIONS_GAME ? 0x2020 : 0x20;
    const uint32_t options = UiPeer().UiOptionsCreate(root, styles);
    if (!options)
        return;
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    // Shows the key for UI_KEY_OPTIONS even if the other key opened the window. The inner name
    // hides the parameter, which is no longer needed.
    if (const char16_t* key = UiControlKeyText(UI_KEY_OPTIONS, false))
        FrameSetHotkeyLabel(options, key);
    FrameApplyForm(root, u"UiOptions");
}

// Asks whether to quit. In a game there are three answers: quit, return to the characters, or
// stay. Elsewhere there are two, and "no" means stay. OnQuitNotify has to read the buttons the
// same way.
void OpenQuitDialog(uint32_t root) {
    const uint32_t state = UiPeer().UiGetState();
    if (state == 0 || state == 1 || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
        return;
    if (const uint32_t old = FrameGetChild(root, UI_ROOT_CHILD_QUIT))
        FrameDestroy(old);
    const bool game = state == UI_STATE_GAME;
    // In a game the style becomes 0x355000; the added bit goes with the cancel text that is set
    // only in that case.
    const uint32_t dialog = FrameCreate(root, 0x354000 | (game ? 0x1000 : 0), UI_ROOT_CHILD_QUIT,
                                        DlgMsgProc, nullptr, nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_QUIT_QUESTION)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_YES_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_QUIT_YES)),
                 nullptr);
    if (game) {
        FrameSendMsg(dialog, DLG_MSG_SET_NO_TEXT,
                     const_cast<char16_t*>(TextEncodeId(TEXT_QUIT_TO_CHARACTERS)), nullptr);
        FrameSendMsg(dialog, DLG_MSG_SET_CANCEL_TEXT,
                     const_cast<char16_t*>(TextEncodeId(TEXT_QUIT_NO)), nullptr);
    } else {
        FrameSendMsg(dialog, DLG_MSG_SET_NO_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_QUIT_NO)),
                     nullptr);
    }
}

void OnQuitNotify(uint32_t root, const FrameNotify& n) {
    // The state is read when the answer arrives, not remembered from when the dialog opened.
    const uint32_t state = UiPeer().UiGetState();
    if (state == 1 || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
        return;
    const bool game = state == UI_STATE_GAME;
    // Staying: cancel in any state that gets this far, or "no" outside a game. The dialog closes
    // and nothing is broadcast.
    if (n.notifyId == DLG_MSG_NOTIFY_CANCEL || (n.notifyId == DLG_MSG_NOTIFY_NO && !game)) {
        FrameDestroy(n.frameId);
        return;
    }
    if (n.notifyId == DLG_MSG_NOTIFY_YES || (n.notifyId == DLG_MSG_NOTIFY_NO && game)) {
        FrameDestroy(n.frameId);
        if (n.notifyId == DLG_MSG_NOTIFY_NO)
            UiPeer().MissionCliResetChapterAccess();
        // "No" in a game passes 1 and keeps the login; "yes" passes 0.
        BroadcastLeaveGame(n.notifyId == DLG_MSG_NOTIFY_NO ? 1 : 0);
        if (const uint32_t options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
            FrameDestroy(options);
    }
}

// Removes the quit dialog and the options window without treating it as an answer, so no leave
// message is sent from here.
void CloseRootDialogs(uint32_t root) {
    for (uint32_t code : {UI_ROOT_CHILD_QUIT, UI_ROOT_CHILD_OPTIONS})
        if (const uint32_t child = FrameGetChild(root, code))
            FrameDestroy(child);
}

// Creation and destruction walk the same tables, which keeps registrations paired. A new entry
// also needs a branch in UiRootOptionsProc.
constexpr uint32_t s_optionsMsgs[] = {UI_MSG_CLOSE_ROOT_DIALOGS, UI_MSG_QUIT_REQUEST,
                                      UI_MSG_OPTIONS_REQUEST};
constexpr uint32_t s_optionsKeys[] = {UI_KEY_OPTIONS_GAME, UI_KEY_OPTIONS, UI_KEY_QUIT};

} // namespace

// Routes each message to its helper and then always passes it to the base procedure, so handling a
// message here does not hide it from the base.
int UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t root = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        CreateRoot(root);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRoot();
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(root, static_cast<const FrameMsgKey*>(p1));
        break;
    case FRAME_MSG_KEY_UP:
        if (p1 && static_cast<const FrameMsgKey*>(p1)->key == UI_KEY_LANGUAGE)
            UiLanguageKeyUp();
        break;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnRootNotify(root, *static_cast<const FrameNotify*>(p1));
        break;
    case FRAME_MSG_RECT_CHANGED:
        OnRectChanged(root);
        break;
    case FRAME_MSG_TIMER:
        if (p1) {
            const uint32_t code = static_cast<const FrameMsgTimer*>(p1)->code;
            if (code == TIMER_PLAY_TIME)
                OnPlayTimeTimer(root);
            else if (code == TIMER_RATING)
                OnRatingTimer(root);
        }
        break;
    case FRAME_MSG_RENDER_TICK:
        // Ignores a tick that still arrives after the game view has taken over, so the work is not
        // done twice.
        if (s_root.perFrame)
            OnRenderTick(static_cast<const FrameMsgRenderTick*>(p1));
        break;
    case FRAME_MSG_DRAW_END:
        UiPeer().UiScreenshotTake();
        // Unregistering makes this a single shot: one key press gives one picture, not one per
        // drawn frame.
        FrameUnregisterMsg(root, FRAME_MSG_DRAW_END);
        break;
    case FRAME_MSG_SCREEN_SIZE:
        OnScreenSize();
        break;
    case UI_MSG_GAME_VIEW_LIVE:
    case UI_MSG_GAME_VIEW_READY:
        // The game view takes the per-frame housekeeping over.
        RegisterPerFrame(root, false);
        ChatLogEnableWhispers();
        break;
    case UI_MSG_LEAVE_GAME:
        // The root takes the per-frame work back last, after the mission has been disconnected.
        ChatLogDisableWhispers();
        MissionCliDisconnect();
        RegisterPerFrame(root, true);
        break;
    case UI_MSG_PLAY_STATE:
        OnPlayState(root, static_cast<const UiMsgPlayState*>(p1));
        break;
    case UI_MSG_CHAT_LINE:
    case UI_MSG_CHAT_LINE_CODED_SENDER:
    case UI_MSG_CHAT_LINE_SENDER:
    case UI_MSG_CHAT_LINE_PLAYER:
        RouteChat(hdr->msgId, p1);
        break;
    case UI_MSG_GUILD_C9:
    case UI_MSG_GUILD_CA:
    case UI_MSG_GUILD_D6:
    case UI_MSG_GUILD_D7:
    case UI_MSG_GUILD_D8:
    case UI_MSG_PARTY_112:
    case UI_MSG_PARTY_121:
    case UI_MSG_PARTY_126:
        ChatEditNotify();
        break;
    case UI_MSG_RATING_START:
        // The first notice comes after this short delay; from then on OnRatingTimer sets the long
        // period itself.
        FrameSetTimer(root, TIMER_RATING, RATING_FIRST);
        break;
    case UI_MSG_RATING_STOP:
        FrameKillTimer(root, TIMER_RATING);
        break;
    case UI_MSG_OPEN_URL:
        OnUrlRequest(root, static_cast<const UiMsgUrl*>(p1));
        break;
    case UI_MSG_EXIT_PENDING:
        OnExitPending(root, static_cast<const UiMsgFlag*>(p1));
        break;
    case UI_MSG_EXIT_QUERY:
        // The answer is written through the second parameter; a query without one gets nothing.
        if (p2)
            *static_cast<int32_t*>(p2) = s_root.pendingExit;
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Second procedure of the root frame, for the options window and the quit dialog. Keys and
// messages lead to the same helpers, so a quit request behaves just like the quit key.
int UiRootOptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t root = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        for (uint32_t key : s_optionsKeys)
            FrameRegisterHotkey(root, key, 4);
        for (uint32_t msg : s_optionsMsgs)
            FrameRegisterMsg(root, msg);
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        for (uint32_t key : s_optionsKeys)
            FrameUnregisterHotkey(root, key, 4);
        for (uint32_t msg : s_optionsMsgs)
            FrameUnregisterMsg(root, msg);
    } else if (hdr->msgId == FRAME_MSG_KEY_DOWN && p1) {
        const uint32_t key = static_cast<const FrameMsgKey*>(p1)->key;
        if (key == UI_KEY_OPTIONS || key == UI_KEY_OPTIONS_GAME)
            ToggleOptions(root, key);
        else if (key == UI_KEY_QUIT)
            OpenQuitDialog(root);
    } else if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.code == UI_ROOT_CHILD_QUIT) {
            OnQuitNotify(root, n);
            // Stops the message here, since the quit dialog has been dealt with and may already be
            // destroyed.
            return 1;
        }
    } else if (hdr->msgId == UI_MSG_CLOSE_ROOT_DIALOGS) {
        CloseRootDialogs(root);
    } else if (hdr->msgId == UI_MSG_QUIT_REQUEST) {
        OpenQuitDialog(root);
    } else if (hdr->msgId == UI_MSG_OPTIONS_REQUEST) {
        ToggleOptions(root, UI_KEY_OPTIONS);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Draws the exit, restore and minimize buttons on top of the standard button, which supplies the
// remaining behaviour through the base procedure.
int UiWindowButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        // Released with the class and not with a single button, because the other buttons draw
        // from the same list.
        s_root.buttonImages = HandleCloseSafe(s_root.buttonImages);
        return 0;
    case FRAME_MSG_GET_INSETS:
        return 1; // no client insets
    case FRAME_MSG_BUILD_ELEMENT: {
        auto* build = static_cast<FrameMsgBuildElement*>(p1);
        if (!build || build->element != 0)
            break;
        // Loaded on first use. If loading fails, the base draws the element and the next build
        // tries again.
        if (!s_root.buttonImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_WINDOW_BUTTONS, path);
            s_root.buttonImages =
                FrameImageListCreate(0, 0, 0, Coord2u{21, 21}, Coord2u{128, 32}, path, 6);
        }
        if (!s_root.buttonImages)
            break;
        // Images come in pairs, the normal one before the hovered one: exit uses 0 and 1, restore
        // 2 and 3, minimize 4 and 5. The code picks the hovered image first and steps back by one
        // when the mouse is elsewhere.
        uint32_t image = 1;
        if (FrameTestStyles(hdr->frameId, 0x800000))
            image = 5;
        else if (FrameTestStyles(hdr->frameId, 0x1000000))
            image = 3;
        if (!FrameIsMouseOver(hdr->frameId))
            --image;
        FrameSetLayerImage(hdr->frameId, build->rect, s_root.buttonImages, image, build->layer,
                           build->outModel);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Shows a picture for a limited time: creation starts the timer, and its end fades the frame out.
int UiRatingNoticeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr->frameId, 0, uint32_t(-1));
        FrameSetTimer(hdr->frameId, RATING_TIMER_FADE_OUT, RATING_SHOWN);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_RATING_ART, path);
        Coord2f size = {};
        // The art is laid over the frame's current size, so it follows whatever size the form
        // gives the notice.
        FrameGetRect(hdr->frameId, nullptr, &size, nullptr, nullptr);
        const Coord2u artDims = {256, 128};
        FrameSetLayerArt(hdr->frameId, Rect2f{0, 0, size.x, size.y}, path, artDims, Coord2u{0, 0},
                         artDims, 7, 0, 0, nullptr);
        break;
    }
    case FRAME_MSG_TIMER:
        if (p1 && static_cast<const FrameMsgTimer*>(p1)->code == RATING_TIMER_FADE_OUT)
            FrameFadeOpacity(hdr->frameId, 1, 0, RATING_FADE, 1);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Decides only which warning text and preference apply. The match is case-sensitive, and
// UiRootLaunchUrl checks the address separately.
bool UiIsWikiUrl(const char* url) {
    ASSERTMSG(url, "url");
    return std::strstr(url, "wiki.") != nullptr;
}

// Last step for both the direct and the confirmed path, so the address check sits here and covers
// them both. Returns true only if the system accepted the address.
bool UiRootLaunchUrl(const char* url) {
    if (!url || !url[0] || !UrlIsAllowed(url)) {
        LogMsg(LOG_ERROR, "UiRoot: only http and https pages open in the browser");
        return false;
    }
    const UiSysProcs& sys = UiSys();
    // A fullscreen window would cover the browser, so it is minimized first. The mode is asked for
    // only once a device exists.
    if (sys.GrDeviceIsCreated() && sys.GrDeviceGetMode(nullptr) == MODE_FULLSCREEN)
        sys.OsWindowMinimize(sys.GrDeviceGetWindow(nullptr));
    if (!sys.OsOpenUrl(url))
        return false;
    // Sent only after a successful opening, so listeners can take it as done.
    FrameBroadcastMsg(UI_MSG_URL_OPENED, const_cast<char*>(url), nullptr);
    return true;
}

bool UiRootDebugModeForTest() {
    return s_root.debugMode;
}

bool UiRootUiHiddenForTest() {
    return s_root.uiHidden;
}

// Releases the graphs, their timer and the button images before the record is overwritten;
// afterwards the handles would be lost.
void UiRootResetForTest() {
    CloseNetGraphs();
    s_root.buttonImages = HandleCloseSafe(s_root.buttonImages);
    s_root = UiRootState{};
}
