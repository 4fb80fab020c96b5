/*
 * Shows the chat log as a scrolling list of line frames, fed by stored history and by new
 * messages. Messages are composed into coded text and pass through AddLine, which creates a frame
 * or reuses the oldest and hands it a record. The line gives the text to its markup child, and the
 * decoded text comes back through FilterDecoded to be marked up, or to hide the line if nothing is
 * left. The active flag decides whether aged lines show. Lines and control talk by messages, and
 * outside services go through one replaceable table.
 */
#include "ui/game/chat/gmchatlog.h"

#include "os/systime.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/chat/chatfilter.h"
#include "game/chat/chatlog.h"
#include "game/comm/commcli.h"
#include "const/constkey.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/chat/gmchatlogmarkup.h"
#include "ui/root/uilang.h"
#include "ui/root/uiroot.h"

#include <atomic>
#include <cmath>

namespace gmchatlog {

constexpr uint32_t VIEW_STYLES = 0x92080;
constexpr uint32_t PAGE_MOUSE_ACTIVE_SET = 17;
constexpr uint32_t PAGE_MOUSE_ACTIVE_CLEAR = 40;
constexpr uint32_t MOUSE_ALL = ~0u;
constexpr float PAGE_INSET_LEFT = 12.0f;
constexpr uint32_t LINE_CHILD_TEXT = 0;

constexpr uint32_t COMM_TYPE_IGNORED = 7;
constexpr uint32_t COMM_TYPE_WHISPER = 1;
constexpr uint32_t COMM_TYPE_OBSERVER = 11;
constexpr uint32_t COMM_TYPE_MARKED = 13;

// OnPrefChanged tests these as a range, so the filter flags must stay adjacent: 4 to 10 with none
// of another kind between.
constexpr uint32_t PREF_FLAG_FILTER_FIRST = 4;
constexpr uint32_t PREF_FLAG_FILTER_LAST = 10;
constexpr uint32_t PREF_FLAG_TIME_STAMPS = 86;

constexpr uint32_t TEXT_EMPTY = 1;
constexpr uint32_t TEXT_JOIN = 8;
constexpr uint32_t TEXT_LINE = 1643;
constexpr uint32_t TEXT_LINE_OBSERVER = 1644;
constexpr uint32_t TEXT_SENDER_TAG = 2067;
constexpr uint32_t TEXT_LINE_WHISPER = 36304;
constexpr uint32_t TEXT_TIME_STAMP = 100270;
constexpr uint32_t TEXT_MARKED = 57736;
// Indexed by template type; the index also travels with the decode request and tells the answers
// apart.
constexpr uint32_t TEXT_DISCLAIMER[GM_CHAT_LOG_TEMPLATE_TYPES] = {75648, 75647};
constexpr uint32_t TIME_STAMP_COLOR = 0xc8ffffff;
constexpr unsigned NAME_LINK_CHARS = 256;

// Messages between a line and its control (a line's parent is the frame list inside the view,
// so it finds its control by class).
enum : uint32_t {
    CTL_MSG_GET_DISCLAIMER = 0x7fff0001, // p1 = type, answers the text pointer in *p2
    CTL_MSG_NAME_CLICKED = 0x7fff0002,   // p1 = name text
    CTL_MSG_HIDE_LINE = 0x7fff0003,      // p1 = line code
    LINE_MSG_HIDDEN_BY_MARKUP = 0x7fff0004,
};

struct Control final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnLanguage(const FrameMsgLanguage*) override;
    void OnNotify(const FrameNotify* n) override;

    uint32_t frameId = 0;
    // Frames created so far, and so the code of the next one. It stops at CHAT_LOG_SIZE, after
    // which frames are reused.
    uint32_t itemCount = 0;
    // While set, a line's age does not hide it, and the scroll bars and the page's mouse input are
    // on.
    bool active = false;
    // Decoded texts with their terminators, empty until the first answer arrives.
    CArray<char16_t> disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES] = {CArray<char16_t>{128},
                                                                CArray<char16_t>{128}};
};

struct Line : CUiCtl {
    // Set at once for history, and by the fade timer for new lines; an inactive window hides aged
    // lines when it is switched.
    bool aged = false;
    // Remembers that the markup left nothing, so that AddLine does not show the line again after
    // an immediate decode. SetLine clears it for the next text.
    bool hiddenByMarkup = false;
    // False until a decode has left at least one character.
    bool hasText = false;
    uint32_t commType = COMM_TYPE_NONE;
    // Filled when the text is marked up and searched by link id on a click.
    GmChatLogLinks links;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// ---- Services ----

std::atomic<bool> s_badLineLogged;

void MissLog(std::atomic<bool>* flag, const char* what) {
    if (UpcallFirstMiss(flag))
        LogMissingService("Chat log: no %s; dropped or answered with none", what);
}
// A coded text from a peer is checked before it is nested in another.
bool Coded(const char16_t* text) {
    if (TextValidateCoded(text))
        return true;
    MissLog(&s_badLineLogged, "valid coded text in a chat line");
    return false;
}
bool DefSetTarget(uint32_t agent) {
    // An agent without a view cannot be targeted; the false answer makes NameClicked treat the
    // click as a plain name click.
    if (!AvGetViewType(agent))
        return false;
    AvSetTarget(agent);
    return true;
}
void FilterText(char16_t* text) {
    // The filter level is read on each call, so a changed level takes effect the next time a line
    // is decoded.
    ChatFilterText(text, PrefGetChatFilterLevel());
}
uint32_t GetFlag(uint32_t pref) {
    return PrefGetFlag(pref);
}
bool IsObserving() {
    return MissionCliIsObserver() != 0;
}
const char16_t* ClockText(uint64_t fileTime) {
    return ConstTimeGetClockText(fileTime, OsGetTimeFormatFlags());
}
uint32_t TextLanguage() {
    return UiLanguageGet(UI_LANGUAGE_TEXT);
}

const GmChatLogProcs s_chatLogDefaults = {
    .channelColor = GmChatGetChannelColor,
    .channelTextColor = GmChatGetChannelTextColor,
    .bubbleSeconds = GmChatGetBubbleSeconds,
    .setTarget = DefSetTarget,
    .templateCodeType = AccountCliTemplateGetCodeType,
    .filterText = FilterText,
    .getFlag = GetFlag,
    .isChannelHidden = ChatIsChannelHidden,
    .playerFindByCharName = CharCliPlayerFindByCharName,
    .playerGetAgent = CharCliPlayerGetAgent,
    .playerGetName = CharCliPlayerGetName,
    .isObserving = IsObserving,
    .fileTime = TimeGetClockFileTime,
    .clockText = ClockText,
    .textLanguage = TextLanguage,
    .storedLine = ChatLogGetLine,
};
const GmChatLogProcs* s_chatLogProcs = &s_chatLogDefaults;

const GmChatLogProcs& LogProcs() {
    return *s_chatLogProcs;
}

// ---- Helpers ----

uint32_t ViewOf(uint32_t control) {
    return FrameGetChild(control, 0);
}
uint32_t ListOf(uint32_t control) {
    const uint32_t view = ViewOf(control);
    return view ? CtlViewGetPage(view) : 0; // the view's page is the frame list
}

// The control that holds a line frame, 0 when the line stands alone.
uint32_t ControlOfLine(uint32_t line) {
    return GmFindAncestorWithClass(line, GmChatLogProc);
}

// Every line frame, in list order.
template <class F> void ForEachLine(uint32_t control, F&& f) {
    const uint32_t list = ListOf(control);
    if (!list)
        return;
    // The next line is looked up from the current code after f has run. A callback may show or
    // hide its line, but moving or removing it would break the walk.
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        f(frame, code);
        uint32_t next = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &next, &code);
        frame = next;
    }
}

bool ChannelShown(uint32_t commType) {
    return !LogProcs().isChannelHidden(commType);
}

uint32_t LineCommType(uint32_t line) {
    // AddLine stores the comm type in the frame's user data, so the control can filter lines
    // without asking them.
    return uint32_t(FrameGetUserData(line));
}

bool LineAnswers(uint32_t line, uint32_t msg) {
    return FrameSendMsg(line, msg, nullptr, nullptr) != 0;
}

// The scroll position that shows the end of the view.
int32_t ScrollEnd(const CtlViewScrollData& d) {
    // Both ends of the range count: with rangeMax 499 and a size of 200 the end is 300, and the
    // view covers 300 to 499. The size is made signed so that a view larger than its content gives
    // a negative number and not a huge one.
    return d.rangeMax - int32_t(d.size) + 1;
}

void ScrollToEnd(uint32_t control) {
    const uint32_t view = ViewOf(control);
    if (view)
        CtlViewSetVertScrollPos(view, ScrollEnd(CtlViewGetVertScrollData(view)));
}

// ---- The control ----

void SetActive(Control* c, bool active) {
    c->active = active;
    const uint32_t view = ViewOf(c->frameId);
    if (view) {
        const uint32_t page = CtlViewGetPage(view);
        if (active)
            FrameSetMouseFlags(page, PAGE_MOUSE_ACTIVE_SET, PAGE_MOUSE_ACTIVE_CLEAR);
        else
            FrameSetMouseFlags(page, 0, MOUSE_ALL);
    }
    const uint32_t list = ListOf(c->frameId);
    // Activating brings back the lines of the shown channels at full opacity, however old.
    // Deactivating keeps only lines that have text and have not aged, so those whose timer ran out
    // in the meantime disappear at once.
    ForEachLine(c->frameId, [&](uint32_t line, uint32_t code) {
        const bool channel = ChannelShown(LineCommType(line));
        if (active) {
            FrameSetOpacity(line, 1.0f);
            CtlFrameListShowItem(list, code, channel);
        } else {
            const bool shown = !LineAnswers(line, GM_CHAT_LOG_LINE_MSG_IS_AGED) &&
                               LineAnswers(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT) && channel;
            CtlFrameListShowItem(list, code, shown);
        }
    });
    // Only the active window offers its scroll bars.
    if (view)
        CtlViewShowScrollBars(view, active);
}

// Puts one coded text at the end of the list. The list works as a ring of at most CHAT_LOG_SIZE
// frames: a full ring moves its first frame to the end and fills it anew. History lines start aged
// and transparent, new ones fresh and opaque.
void AddLine(Control* c, uint32_t commType, const char16_t* coded, uint64_t timeStamp,
             bool history) {
    if (!Coded(coded))
        return;
    const uint32_t list = ListOf(c->frameId);
    if (!list)
        return;
    uint32_t code = 0;
    if (c->itemCount >= CHAT_LOG_SIZE) {
        uint32_t first = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        if (!first)
            return;
        const uint32_t view = ViewOf(c->frameId);
        // A hidden item takes up no height, so its move shifts nothing. An inactive window is
        // scrolled to the end below anyway.
        if (c->active && view && CtlFrameListIsItemShown(list, code)) {
            // The reader has scrolled up: the view keeps showing the same lines while the
            // oldest one leaves the top.
            const CtlViewScrollData d = CtlViewGetVertScrollData(view);
            if (d.pos < ScrollEnd(d)) {
                const Rect2f rect = CtlFrameListGetItemRect(list, code);
                const int32_t height = int32_t(std::lround(rect.y1 - rect.y0));
                // Moves the position up by the height that leaves the top, but not past the start:
                // position 100 and height 14 give 86, while position 10 gives rangeMin when that
                // is 0.
                CtlViewSetVertScrollPos(view,
                                        d.pos - height > d.rangeMin ? d.pos - height : d.rangeMin);
            }
        }
        // The frame keeps its code when it moves. Once the ring is full, the first code therefore
        // goes from 0 to 1, 2 and so on, which RecomposeLines relies on.
        CtlFrameListMoveItem(list, code, CTL_FRAMELIST_REL_LAST, 0);
    } else {
        // The count rises only after the frame exists, so a failed creation leaves its code free
        // for the next line.
        code = c->itemCount;
        const uint32_t line = CtlFrameListAddItem(list, 0, code, GmChatLogLineProc, nullptr);
        if (!line)
            return;
        FrameSetMouseFlags(line, 0, MOUSE_ALL);
        ++c->itemCount;
    }
    const uint32_t line = CtlFrameListGetItemFrameId(list, code);
    FrameSetUserData(line, commType);
    // The record lives on the stack and borrows the text, so the line must take what it needs
    // while handling the message.
    GmChatLogLineRecord record = {coded, commType, timeStamp};
    FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_SET_LINE, &record, nullptr);
    FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_SET_AGED, reinterpret_cast<void*>(uintptr_t(history)),
                 nullptr);
    // A text the markup emptied has hidden its line already (decoding may be immediate).
    CtlFrameListShowItem(list, code,
                         ChannelShown(commType) && !LineAnswers(line, LINE_MSG_HIDDEN_BY_MARKUP));
    // A transparent history line still has its place in the list; SetActive makes it visible by
    // setting its opacity to 1.
    FrameSetOpacity(line, history ? 0.0f : 1.0f);
    // An inactive window follows the newest line without question. An active one is left where the
    // reader has put it, and OnChatLogNotify follows only from the end.
    if (!c->active)
        ScrollToEnd(c->frameId);
    // The timer carries the line's code, by which the control finds the frame again when it fires.
    FrameSetTimer(c->frameId, code, GM_CHAT_LOG_FADE_DELAY);
}

void AddNewLine(Control* c, uint32_t commType, const char16_t* coded) {
    // Stored lines do not pass through here, so this drops the type only among new messages.
    if (commType == COMM_TYPE_IGNORED)
        return;
    AddLine(c, commType, coded, LogProcs().fileTime(), false);
}

// Turns the four message kinds into one coded line. They differ in how the sender arrives: inside
// the text, as coded text, as plain text with an optional tag, or as a player id. Coded parts are
// checked before they are nested; the finished line is checked again in AddLine.
void OnChatMessage(Control* c, uint32_t msg, const void* p1) {
    if (!p1)
        return;
    switch (msg) {
    case UI_MSG_CHAT_LINE: {
        const auto* m = static_cast<const UiMsgChatText*>(p1);
        AddNewLine(c, uint32_t(m->channel), m->text);
        break;
    }
    case UI_MSG_CHAT_LINE_CODED_SENDER: {
        const auto* m = static_cast<const UiMsgChatAgent*>(p1);
        if (!m->text || !m->sender || uint32_t(m->channel) == COMM_TYPE_IGNORED ||
            !Coded(m->text) || !Coded(m->sender))
            break;
        AddNewLine(
            c, uint32_t(m->channel),
            TextEncode(TEXT_LINE, TEXT_PARAM_CODED1, m->sender, TEXT_PARAM_CODED1 + 1, m->text, 0));
        break;
    }
    case UI_MSG_CHAT_LINE_SENDER: {
        const auto* m = static_cast<const UiMsgChatNamed*>(p1);
        // Only the text is checked here, because the sender goes in as a literal and not as coded
        // text.
        if (!m->text || !m->sender || uint32_t(m->channel) == COMM_TYPE_IGNORED || !Coded(m->text))
            break;
        // Sender and tag are first joined into a coded text of their own, which then takes the
        // sender's place as a coded parameter. An empty tag counts as none.
        if (m->tag && m->tag[0]) {
            CArray<char16_t> tagged(128);
            TextBufferEncode(&tagged, TEXT_SENDER_TAG, TEXT_PARAM_LITERAL1, m->sender,
                             TEXT_PARAM_LITERAL1 + 1, m->tag, 0);
            AddNewLine(c, uint32_t(m->channel),
                       TextEncode(TEXT_LINE, TEXT_PARAM_CODED1, tagged.Ptr(), TEXT_PARAM_CODED1 + 1,
                                  m->text, 0));
        } else {
            AddNewLine(c, uint32_t(m->channel),
                       TextEncode(TEXT_LINE, TEXT_PARAM_LITERAL1, m->sender, TEXT_PARAM_CODED1 + 1,
                                  m->text, 0));
        }
        break;
    }
    case UI_MSG_CHAT_LINE_PLAYER: {
        const auto* m = static_cast<const UiMsgChatPlayer*>(p1);
        const uint32_t commType = uint32_t(m->channel);
        if (!m->text || commType == COMM_TYPE_IGNORED || !Coded(m->text))
            break;
        const char16_t* name = LogProcs().playerGetName(uint32_t(m->playerId));
        if (!name || !Coded(name))
            break; // a player the character service does not know
        // Whispers have their own template. Type 11 gets the observer's one only while this client
        // is observing; otherwise it uses the common line.
        const uint32_t text = commType == COMM_TYPE_WHISPER ? TEXT_LINE_WHISPER
                              : commType == COMM_TYPE_OBSERVER && LogProcs().isObserving()
                                  ? TEXT_LINE_OBSERVER
                                  : TEXT_LINE;
        AddNewLine(c, commType,
                   TextEncode(text, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, m->text, 0));
        break;
    }
    default:
        break;
    }
}

void AddHistory(Control* c) {
    // The position is the log's own cursor: it starts at 0, each call moves it on, and a null text
    // ends the walk. Lines keep the time they were stored with.
    uint32_t position = 0;
    for (;;) {
        uint32_t type = COMM_TYPE_NONE;
        uint64_t time = 0;
        const char16_t* coded = LogProcs().storedLine(&position, &type, &time);
        if (!coded)
            break;
        AddLine(c, type, coded, time, true);
    }
}

// Time stamps turned on or off: every stored line is composed again into the frame that shows
// it (the oldest stored line is in the first frame of the ring).
void RecomposeLines(Control* c) {
    const uint32_t list = ListOf(c->frameId);
    uint32_t first = 0, firstCode = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &firstCode);
    if (!first)
        return;
    uint32_t position = 0;
    // Codes rise by one around the ring. If the first frame has code 3, the stored lines go to 3,
    // 4 and on to CHAT_LOG_SIZE - 1, then to 0, 1 and 2. In a ring not yet full the first code is
    // 0 and the walk ends with the stored lines.
    for (uint32_t n = firstCode;; ++n) {
        uint32_t type = COMM_TYPE_NONE;
        uint64_t time = 0;
        const char16_t* coded = LogProcs().storedLine(&position, &type, &time);
        if (!coded)
            break;
        const uint32_t line = CtlFrameListGetItemFrameId(list, n % CHAT_LOG_SIZE);
        if (!line)
            break;
        GmChatLogLineRecord record = {coded, type, time};
        // Only the text is set again; age, opacity and the comm type in the user data stay as they
        // were.
        FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_SET_LINE, &record, nullptr);
    }
}

void OnPrefChanged(Control* c, const void* p1) {
    if (!p1)
        return;
    const uint32_t pref = static_cast<const PrefChangeMsg*>(p1)->pref;
    if (pref >= PREF_FLAG_FILTER_FIRST && pref <= PREF_FLAG_FILTER_LAST) {
        const uint32_t list = ListOf(c->frameId);
        // A filter change shows aged lines again too, at full opacity and even in an inactive
        // window, as long as they have text and their channel is not hidden.
        ForEachLine(c->frameId, [&](uint32_t line, uint32_t code) {
            FrameSetOpacity(line, 1.0f);
            CtlFrameListShowItem(list, code,
                                 LineAnswers(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT) &&
                                     ChannelShown(LineCommType(line)));
        });
    } else if (pref == PREF_FLAG_TIME_STAMPS) {
        RecomposeLines(c);
    }
}

// Asks for every disclaimer in the current text language. The answers come later as
// FRAME_MSG_TEXT_DECODED, so lines can be marked up before they are there.
void RequestDisclaimers(uint32_t frameId) {
    for (uint32_t type = 0; type < GM_CHAT_LOG_TEMPLATE_TYPES; ++type)
        FrameTextDecode(frameId, TextEncodeId(TEXT_DISCLAIMER[type]), type);
}

void OnDisclaimerDecoded(Control* c, const FrameMsgTextDecoded* decoded) {
    if (!decoded || decoded->value >= GM_CHAT_LOG_TEMPLATE_TYPES || !decoded->text)
        return;
    CArray<char16_t>& text = c->disclaimers[decoded->value];
    text.Clear();
    // The terminator is stored as well, so the array can be handed out as a string.
    text.AddArray(decoded->text, StrLen(decoded->text) + 1);
    // Lines marked up before this answer had no disclaimer, or one in the previous language, so
    // they are decoded once more.
    ForEachLine(c->frameId, [](uint32_t line, uint32_t) {
        FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_DECODE_AGAIN, nullptr, nullptr);
    });
}

// Added as a class on the view's page to give the list a left margin; everything but the inset
// query goes on to the base procedure.
int PageInsetsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS && p2) {
        *static_cast<FrameInsets*>(p2) = FrameInsets{PAGE_INSET_LEFT, 0, 0, 0};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Registering and unregistering both walk this array, so the two cannot drift apart. A new message
// needs an entry here and a case in GmChatLogProc.
constexpr uint32_t s_chatMessages[] = {UI_MSG_CHAT_LINE,        UI_MSG_CHAT_LINE_CODED_SENDER,
                                       UI_MSG_CHAT_LINE_SENDER, UI_MSG_CHAT_LINE_PLAYER,
                                       UI_MSG_CHAT_REDECODE,    UI_MSG_PREF_FLAG_CHANGED,
                                       FRAME_MSG_LANGUAGE};

// The order matters: the helpers find the list through frameId and the view, so both must be there
// before the history is added.
void Control::OnCreate(void* const*) {
    frameId = FrameId();
    CtlViewContent content = {0, CtlFrameListProc, nullptr};
    const uint32_t view = FrameCreate(frameId, VIEW_STYLES, 0, CtlViewProc, &content, nullptr);
    if (view)
        FrameAddClass(CtlViewGetPage(view), PageInsetsProc, 0);
    AddHistory(this);
    RequestDisclaimers(frameId);
    for (uint32_t msg : s_chatMessages)
        FrameRegisterMsg(frameId, msg);
}

void Control::OnDestroy() {
    for (uint32_t msg : s_chatMessages)
        FrameUnregisterMsg(frameId, msg);
}

void Control::OnLanguage(const FrameMsgLanguage*) {
    RequestDisclaimers(frameId);
}

void OnChatLogNotify(Control* c, const FrameNotify* n) {
    if (!n)
        return;
    if (n->notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE && n->frameId == ViewOf(c->frameId) &&
        n->param1) {
        // Keep the newest line in sight unless the reader had scrolled up.
        const auto* size = static_cast<const CtlViewContentSize*>(n->param1);
        // The position is compared with the end as it was before the change, because the new
        // content has already moved the end. With an old rangeMax of 499 and size of 200, position
        // 300 follows the new line and 250 stays.
        if (size->before.vert.pos >= ScrollEnd(size->before.vert))
            ScrollToEnd(c->frameId);
    }
}

void Control::OnNotify(const FrameNotify* n) {
    OnChatLogNotify(this, n);
}

// ---- A line ----

uint32_t LineText(uint32_t line) {
    return FrameGetChild(line, LINE_CHILD_TEXT);
}

void SetLine(uint32_t frameId, Line* l, const GmChatLogLineRecord* r) {
    if (!r || !Coded(r->codedText))
        return;
    // Set before the text is handed over: decoding may run at once, and FilterDecoded reads the
    // type and may raise the flag again.
    l->commType = r->commType;
    l->hiddenByMarkup = false;
    CArray<char16_t> text(128);
    if (LogProcs().getFlag(PREF_FLAG_TIME_STAMPS)) {
        char16_t color[16];
        // The template takes the colour as decimal digits; 0xc8ffffff becomes 3372220415, whose
        // ten digits and terminator fit the 16 characters.
        StrPrintf(color, 16, u"%u", TIME_STAMP_COLOR);
        const char16_t* clock = LogProcs().clockText(r->timeStamp);
        // A clock text that is not valid coded text is replaced by the empty text, so the line
        // itself still appears.
        TextBufferEncode(&text, TEXT_TIME_STAMP, TEXT_PARAM_LITERAL1, color, TEXT_PARAM_CODED1 + 1,
                         TextValidateCoded(clock) ? clock : TextEncodeId(TEXT_EMPTY), 0);
        TextBufferAppend(&text, TEXT_JOIN, TEXT_PARAM_LITERAL1, u" ", 0);
    } else {
        // Either branch leaves a coded text in the buffer, which the appends below continue.
        TextBufferEncodeId(&text, TEXT_EMPTY);
    }
    if (r->commType == COMM_TYPE_MARKED)
        TextBufferAppendId(&text, TEXT_MARKED);
    TextBufferAppendCoded(&text, r->codedText);
    const uint32_t child = LineText(frameId);
    if (!child)
        return;
    uint32_t color = LogProcs().channelColor(r->commType);
    FrameSendMsg(child, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
    uint32_t textColor = LogProcs().channelTextColor(r->commType);
    FrameSendMsg(child, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &textColor, nullptr);
    CtlTextMlSetCodedText(child, text.Ptr());
}

const char16_t* Disclaimer(uint32_t control, uint32_t type) {
    // Stays null when the line stands alone or the control has not had its decoded text yet.
    const char16_t* text = nullptr;
    if (control)
        FrameSendMsg(control, CTL_MSG_GET_DISCLAIMER, reinterpret_cast<void*>(uintptr_t(type)),
                     &text);
    return text;
}

// The markup child's decoded text, marked up in place.
void FilterDecoded(uint32_t frameId, Line* l, CArray<char16_t>* decoded) {
    if (!decoded)
        return;
    // The marking reads a string, so a missing terminator is added first.
    if (!decoded->Count() || (*decoded)[decoded->Count() - 1] != 0)
        decoded->Add(0);
    const uint32_t control = ControlOfLine(frameId);
    const char16_t* disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES];
    for (uint32_t type = 0; type < GM_CHAT_LOG_TEMPLATE_TYPES; ++type)
        disclaimers[type] = Disclaimer(control, type);
    const GmChatLogMarkupProcs markup = {
        .templateCodeType = LogProcs().templateCodeType,
        .filterText = LogProcs().filterText,
    };
    CArray<char16_t> out(128);
    GmChatLogMarkLine(decoded->Ptr(), l->commType, LogProcs().channelColor(l->commType),
                      disclaimers, markup, &out, &l->links);
    decoded->Clear();
    decoded->AddArray(out.Ptr(), out.Count());
    // The count includes the terminator: "a" gives 2 and an empty result gives 1.
    l->hasText = out.Count() > 1;
    if (!l->hasText) {
        l->hiddenByMarkup = true;
        // The list belongs to the control, so the line asks it to hide the item by code. A line
        // without a control only keeps the flag.
        if (control)
            FrameSendMsg(control, CTL_MSG_HIDE_LINE,
                         reinterpret_cast<void*>(uintptr_t(FrameGetCode(frameId))), nullptr);
    }
}

// Reads the clicked name and either targets that player or passes the name up to the control.
// Targeting can fail at several points, and each failure falls back to passing the name.
void NameClicked(uint32_t frameId, bool target) {
    char16_t text[NAME_LINK_CHARS];
    text[0] = 0;
    const uint32_t child = LineText(frameId);
    if (child)
        CtlTextMlGetAnchorText(child, GM_CHAT_LOG_NAME_LINK, text, NAME_LINK_CHARS);
    if (target) {
        // The link text can be longer than a character name, so it is copied into a buffer of name
        // size before the lookup.
        char16_t name[CHAT_NAME_CHARS + 1];
        ChatCopyName(name, text, CHAT_NAME_CHARS + 1);
        const uint32_t player = LogProcs().playerFindByCharName(name);
        const uint32_t agent = player ? LogProcs().playerGetAgent(player) : 0;
        // Needs a known player, an agent for that player, and an agent with a view.
        if (agent && LogProcs().setTarget(agent)) {
            FrameSetFocus(0);
            return;
        }
    }
    const uint32_t control = ControlOfLine(frameId);
    if (control)
        FrameSendMsg(control, CTL_MSG_NAME_CLICKED, text, nullptr);
}

void LinkClicked(uint32_t frameId, Line* l, uint32_t linkId, bool second) {
    if (linkId == GM_CHAT_LOG_NAME_LINK) {
        NameClicked(frameId, second);
        return;
    }
    // A link id the last marking did not record, or an unknown template type, is dropped without a
    // message.
    const GmChatLogLink* link = l->links.Find(linkId);
    if (!link || link->templateType >= GM_CHAT_LOG_TEMPLATE_TYPES)
        return;
    // Code and name are copied into strings that live until the broadcast returns, so a receiver
    // that wants them later must copy them.
    CArray<char16_t> code(64), name(64);
    l->links.CopyCode(*link, &code);
    l->links.CopyName(*link, &name);
    UiMsgTemplateLink msg = {0, link->templateType, code.Ptr(), name.Ptr()};
    FrameBroadcastMsg(UI_MSG_TEMPLATE_LINK, &msg, nullptr);
}

void Line::OnCreate(void* const*) {
    // Its text is decoded after the line is placed: the size it then takes reaches the line
    // and the list, which place the lines below it again.
    const uint32_t text =
        FrameCreate(FrameId(), FRAME_STYLE_LAYOUT_PARENT | FRAME_STYLE_SIZE_PARENT, LINE_CHILD_TEXT,
                    CtlTextMlProc, nullptr, nullptr);
    if (text)
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_FILTER_DECODED, reinterpret_cast<void*>(uintptr_t(1)),
                     nullptr);
}
void Line::OnLayout(const FrameMsgRectChanged* m) {
    const uint32_t text = LineText(FrameId());
    if (text && m)
        FrameSetRect(text, Coord2f{0, 0}, m->clientSize);
}

} // namespace gmchatlog

using namespace gmchatlog;

void GmChatLogSetProcs(const GmChatLogProcs* procs) {
    // Only the pointer is kept, so an installed table must outlive its use; null brings back the
    // defaults.
    s_chatLogProcs = procs ? procs : &s_chatLogDefaults;
}
const GmChatLogProcs& GmChatLogGetProcs() {
    return *s_chatLogProcs;
}
const GmChatLogProcs& GmChatLogDefaultProcs() {
    return s_chatLogDefaults;
}

uint32_t GmChatLogGetView(uint32_t frameId) {
    return ViewOf(frameId);
}
uint32_t GmChatLogGetList(uint32_t frameId) {
    return gmchatlog::ListOf(frameId);
}
uint32_t GmChatLogGetLineCount(uint32_t frameId) {
    uint32_t count = 0;
    ForEachLine(frameId, [&](uint32_t, uint32_t) { ++count; });
    return count;
}
uint32_t GmChatLogGetLine(uint32_t frameId, uint32_t code) {
    const uint32_t list = gmchatlog::ListOf(frameId);
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

int GmChatLogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Without an object for the frame there is no state to work on, so the message goes straight
    // to the class procedure.
    Control* c = GmCtlFind<Control>(hdr);
    if (!c)
        return UiCtlProc<Control>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_CHAT_LOG_MSG_SET_ACTIVE:
        SetActive(c, p1 != nullptr);
        return 0;
    case CTL_MSG_GET_DISCLAIMER: {
        const uint32_t type = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // A type out of range leaves the caller's pointer as it was; a text not decoded yet
        // answers null.
        if (type < GM_CHAT_LOG_TEMPLATE_TYPES && p2)
            *static_cast<const char16_t**>(p2) =
                c->disclaimers[type].Count() ? c->disclaimers[type].Ptr() : nullptr;
        return 0;
    }
    case CTL_MSG_NAME_CLICKED:
        FrameNotifyParent(hdr->frameId, GM_CHAT_LOG_NOTIFY_LINK, p1, nullptr);
        return 0;
    case CTL_MSG_HIDE_LINE: {
        const uint32_t list = gmchatlog::ListOf(hdr->frameId);
        if (list)
            CtlFrameListShowItem(list, uint32_t(reinterpret_cast<uintptr_t>(p1)), false);
        return 0;
    }
    case FRAME_MSG_TEXT_DECODED:
        OnDisclaimerDecoded(c, static_cast<const FrameMsgTextDecoded*>(p1));
        return 0;
    // The line ages even in an active window but fades only in an inactive one. That stored age is
    // what lets SetActive hide it later without a new timer.
    case FRAME_MSG_TIMER: {
        const auto* timer = static_cast<const FrameMsgTimer*>(p1);
        const uint32_t line = timer ? GmChatLogGetLine(hdr->frameId, timer->code) : 0;
        if (!line)
            break;
        FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_SET_AGED, reinterpret_cast<void*>(uintptr_t(1)),
                     nullptr);
        if (!c->active)
            FrameFadeOpacity(line, 1.0f, 0.0f, GM_CHAT_LOG_FADE_SECONDS, 0);
        return 0;
    }
    case UI_MSG_CHAT_LINE:
    case UI_MSG_CHAT_LINE_CODED_SENDER:
    case UI_MSG_CHAT_LINE_SENDER:
    case UI_MSG_CHAT_LINE_PLAYER:
        OnChatMessage(c, hdr->msgId, p1);
        return 0;
    case UI_MSG_CHAT_REDECODE:
        // The texts stay the same but are filtered and marked up again with the current settings.
        ForEachLine(hdr->frameId, [](uint32_t line, uint32_t) {
            FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_DECODE_AGAIN, nullptr, nullptr);
        });
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED:
        OnPrefChanged(c, p1);
        return 0;
    default:
        break;
    }
    return UiCtlProc<Control>(hdr, p1, p2);
}

int GmChatLogLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Line* l = GmCtlFind<Line>(hdr);
    if (!l)
        return UiCtlProc<Line>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_CHAT_LOG_LINE_MSG_DECODE_AGAIN: {
        const uint32_t text = LineText(hdr->frameId);
        if (text)
            FrameSendMsg(text, CTL_TEXTML_MSG_DECODE_AGAIN, nullptr, nullptr);
        return 0;
    }
    case GM_CHAT_LOG_LINE_MSG_IS_AGED:
        return l->aged ? 1 : 0;
    case GM_CHAT_LOG_LINE_MSG_SET_AGED:
        l->aged = p1 != nullptr;
        return 0;
    case GM_CHAT_LOG_LINE_MSG_SET_LINE:
        SetLine(hdr->frameId, l, static_cast<const GmChatLogLineRecord*>(p1));
        return 0;
    case GM_CHAT_LOG_LINE_MSG_HAS_TEXT:
        return l->hasText ? 1 : 0;
    case LINE_MSG_HIDDEN_BY_MARKUP:
        return l->hiddenByMarkup ? 1 : 0;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) =
                FrameInsets{0, LogProcs().bubbleSeconds(LogProcs().textLanguage()), 0, 0};
        return 0;
    case FRAME_MSG_MEASURE: {
        const uint32_t text = LineText(hdr->frameId);
        // The line is as large as its text child within the offered width and height; without a
        // child the result is not touched.
        if (text && p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = FrameMeasure(text, Coord2f{m.w, m.h});
        }
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Only the text child's notifications are handled here; others go on to the class
        // procedure.
        if (!n || n->code != LINE_CHILD_TEXT)
            break;
        if (n->notifyId == CTL_TEXTML_NOTIFY_FILTER) {
            // The array belongs to the child and is edited in place, so the child goes on with the
            // marked-up text.
            FilterDecoded(hdr->frameId, l, static_cast<CArray<char16_t>*>(n->param2));
            return 0;
        }
        if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK) {
            // The first parameter is the link id. A second one that is not null asks to target the
            // player when the link is a name.
            LinkClicked(hdr->frameId, l, uint32_t(reinterpret_cast<uintptr_t>(n->param1)),
                        n->param2 != nullptr);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return UiCtlProc<Line>(hdr, p1, p2);
}
