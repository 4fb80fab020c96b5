/*
 * Drives the chat log control through the messages a running client would send and checks the line
 * frames that result. The fixture replaces the service procs, the text decoder and the content
 * fade hook, then creates one control. Test data in namespace-level variables feeds those procs,
 * and the hooks record fades, targets and template links there, because the replacements are plain
 * function pointers without captures. Tests post lines by broadcast, then look up line frames by
 * code, counting from 0 in order of arrival. Service data has to be in place before the step that
 * reads it: stored lines before a control is created, flags before a line arrives or a preference
 * message is sent.
 */
#include "ui/game/chat/gmchatlog.h"

#include "base/rtl/array.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctlview.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chclinote.h"
#include "game/comm/commcli.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/root/uiroot.h"

#include <set>
#include <string>
#include <vector>

namespace {
namespace gmchatlogtest {

// Read each time the control asks about a channel, so a test can change the set between two
// messages. Changing it sends no message by itself.
std::set<uint32_t> s_hiddenChannels;
uint32_t s_timeStamps = 0;
std::vector<std::pair<uint32_t, std::u16string>> s_templateLinks; // {type, code}
std::vector<uint32_t> s_targets;
std::vector<std::pair<uint32_t, std::u16string>> s_stored; // {comm type, coded text}
// One record per call of the content fade seam, kept in call order, so the size of the list also
// proves that no further fade was started.
struct LogFade {
    uint32_t frame;
    float from, to, seconds;
};
std::vector<LogFade> s_logFades;
// The fade function found in the seams during SetUp. The recording hook forwards to it, so the
// real opacity change still takes place.
void (*s_logHostFade)(Frame*, float, float, float, uint32_t) = nullptr;

// Gives every channel a nonzero colour, since 0 would mean that the channel has none. Type 3, for
// example, gets 103.
uint32_t LogColor(uint32_t commType) {
    return 100 + commType;
}
// Sorts codes by their first character alone: "Sabc" gives 0, "E9" gives 1, and anything else, the
// empty code included, gives 9.
uint32_t LogCodeType(const char16_t* code) {
    return code[0] == u'S' ? 0 : code[0] == u'E' ? 1 : 9;
}
// Suppresses a text by ending it at its first character, in the caller's buffer. The match may be
// anywhere in the text.
void LogFilter(char16_t* text) {
    if (std::u16string(text).find(u"HUSH") != std::u16string::npos)
        text[0] = 0;
}
// Knows a single player: "Ann" is id 5. Every other name gives 0, which stands for no player.
uint32_t LogFindPlayer(const char16_t* name) {
    return std::u16string(name) == u"Ann" ? 5 : 0;
}
bool LogSetTarget(uint32_t agent) {
    s_targets.push_back(agent);
    return true;
}

// Starts from a copy of the defaults, so a proc added to the struct later keeps its real service
// here until it is overridden. At present each member is replaced.
GmChatLogProcs LogTestProcs() {
    GmChatLogProcs p = GmChatLogDefaultProcs();
    p.channelColor = LogColor;
    p.channelTextColor = LogColor;
    // With no bubble time, the ageing test can measure against GM_CHAT_LOG_FADE_DELAY alone.
    p.bubbleSeconds = [](uint32_t) { return 0.0f; };
    p.setTarget = LogSetTarget;
    p.templateCodeType = LogCodeType;
    p.filterText = LogFilter;
    // Flag 86 switches the time stamps. Any other flag reads as off.
    p.getFlag = [](uint32_t pref) { return pref == 86 ? s_timeStamps : 0u; };
    p.isChannelHidden = [](uint32_t c) { return s_hiddenChannels.count(c) != 0; };
    p.playerFindByCharName = LogFindPlayer;
    // Player 5 becomes agent 50, the number the target test expects.
    p.playerGetAgent = [](uint32_t player) { return player * 10; };
    p.playerGetName = [](uint32_t player) -> const char16_t* {
        // The static string holds a copy of the encoded name, so the returned pointer stays valid
        // after the call.
        static const std::u16string ann = TextEncode(1, TEXT_PARAM_LITERAL1, u"Ann", 0);
        return player == 5 ? ann.c_str() : nullptr;
    };
    p.isObserving = [] { return false; };
    p.fileTime = [] { return uint64_t(1); };
    p.clockText = [](uint64_t) { return TextEncode(1, TEXT_PARAM_LITERAL1, u"12:00", 0); };
    p.textLanguage = [] { return 0u; };
    // Works as a cursor: the caller starts at 0, each call returns one line and moves the position
    // on, and null marks the end. With two stored lines the position goes 0, 1, 2 and the third
    // call returns null. The text pointer refers into s_stored, so the list must not change while
    // it is in use.
    p.storedLine = [](uint32_t* position, uint32_t* type, uint64_t* time) -> const char16_t* {
        if (*position >= s_stored.size())
            return nullptr;
        const auto& line = s_stored[(*position)++];
        *type = line.first;
        *time = 7;
        return line.second.c_str();
    };
    return p;
}
GmChatLogProcs s_logProcs;
const FrameFontTextProcs* s_hostText = nullptr;
FrameFontTextProcs s_plainText;

// Stands in for the receiver of template links. It copies the code into its own string, ignores a
// message without a payload, and hands every message on to the base proc.
int TemplateListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_TEMPLATE_LINK && p1) {
        const auto* m = static_cast<const UiMsgTemplateLink*>(p1);
        s_templateLinks.push_back({uint32_t(m->templateType), m->code});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmChatLogTest : public uiskintest::UiCtlTextTest {
  protected:
    // The order matters: the recorded state is emptied and the procs and decoder are installed
    // before the control is created, because a new control reads the stored lines at once. Here
    // s_stored is empty, so m_log starts without lines.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_hiddenChannels.clear();
        s_timeStamps = 0;
        s_templateLinks.clear();
        s_targets.clear();
        s_stored.clear();
        s_logFades.clear();
        FrameSeams& seams = FrameSeamsGet();
        s_logHostFade = seams.contentFade;
        // The lambda cannot capture and still convert to a function pointer, so the earlier
        // function is reached through s_logHostFade.
        seams.contentFade = [](Frame* frame, float from, float to, float seconds, uint32_t flag) {
            s_logFades.push_back({IFrameGetId(frame), from, to, seconds});
            s_logHostFade(frame, from, to, seconds, flag);
        };
        CtlMarkupTokensInit();
        // Decoding keeps the literal words of a coded text and drops its framing.
        s_hostText = &FrameFontTextGet();
        // The whole table is copied and one entry replaced, so measuring and the other text
        // functions stay those of the host.
        s_plainText = *s_hostText;
        s_plainText.textDecode = [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*),
                                    uintptr_t param) {
            std::u16string plain;
            // Control characters and values from 0x100 up are dropped as framing. A backslash is
            // skipped and the character after it is taken in its place; a backslash at the very
            // end has nothing to escape and is kept.
            for (const char16_t* c = coded; *c; ++c) {
                if (*c == u'\\' && c[1])
                    ++c; // an escaped character of a literal
                if (*c >= 0x20 && *c < 0x100)
                    plain += *c;
            }
            // A deferred decode stores its own copy of the text, because the local string ends
            // with this call.
            if (s_deferDecodes)
                s_pendingDecodes.push_back({done, param, plain});
            else
                done(param, plain.c_str());
        };
        // Both are static and outlive a test, so they are reset before the new control can ask for
        // a decode.
        s_deferDecodes = false;
        s_pendingDecodes.clear();
        FrameFontTextInstall(&s_plainText);
        s_logProcs = LogTestProcs();
        GmChatLogSetProcs(&s_logProcs);
        m_log = Ctl(GmChatLogProc, 0, 0, 0, 300, 200);
        m_list = GmChatLogGetList(m_log);
        // A fatal failure in SetUp keeps the test body from running with a list id of 0.
        ASSERT_NE(m_list, 0u);
    }
    void TearDown() override {
        GmChatLogSetProcs(nullptr);
        FrameFontTextInstall(s_hostText);
        UiCtlTextTest::TearDown();
    }
    // The line as the chat service posts it: a coded text around the typed words.
    static void Say(uint32_t commType, const char16_t* text) {
        const std::u16string coded = TextEncode(1, TEXT_PARAM_LITERAL1, text, 0);
        // The message carries only a pointer, so the coded string has to live until the broadcast
        // returns. Delivery is immediate: tests look at the line count right after this call.
        UiMsgChatText m = {commType, coded.c_str()};
        FrameBroadcastMsg(UI_MSG_CHAT_LINE, &m, nullptr);
    }
    // The markup text is child 0 of the line frame. An empty array is returned as an empty string
    // and its pointer is not read.
    std::u16string Decoded(uint32_t code) const {
        const uint32_t line = GmChatLogGetLine(m_log, code);
        CArray<char16_t> text(64);
        CtlTextMlGetDecodedText(FrameGetChild(line, 0), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static bool EndsWith(const std::u16string& s, const std::u16string& end) {
        // The size test has to come first, since the subtraction would wrap for a text shorter
        // than the ending.
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
    bool Shown(uint32_t code) const { return CtlFrameListIsItemShown(m_list, code); }
    bool Aged(uint32_t code) const {
        return FrameSendMsg(GmChatLogGetLine(m_log, code), GM_CHAT_LOG_LINE_MSG_IS_AGED, nullptr,
                            nullptr) != 0;
    }
    void SetActive(bool on) {
        FrameSendMsg(m_log, GM_CHAT_LOG_MSG_SET_ACTIVE, reinterpret_cast<void*>(uintptr_t(on)),
                     nullptr);
    }
    uint32_t m_log = 0, m_list = 0;
    // Decodes that arrive later, as the text service answers when it has to look a text up.
    struct PendingDecode {
        void (*done)(uintptr_t, const char16_t*);
        uintptr_t param;
        std::u16string text;
    };
    // Static because the decoder in SetUp is a plain function pointer and has no fixture object to
    // reach.
    static inline bool s_deferDecodes = false;
    static inline std::vector<PendingDecode> s_pendingDecodes;
};

} // namespace gmchatlogtest
} // namespace

using namespace gmchatlogtest;

// In the expected texts the number in the quote tag equals the length of the words after it:
// "hello" gives 5, and "newest" gives 6 in a later test. Types 3 and 12 keep the bare tag.
TEST_F(GmChatLogTest, LinesArriveByChannel) {
    struct Case {
        uint32_t commType;
        bool hidden; // the channel's filter preference is set
        bool wantLine, wantShown;
        const char16_t* wantText;
    } cases[] = {
        {0, false, true, true, u"Bo: <quote=5>hello"},
        {3, true, true, false, u"Bo: <quote>hello"},
        {7, false, false, false, u""}, // never shown
        {12, false, true, true, u"Bo: <quote>hello"},
    };
    // Counts the lines that arrived. Type 7 creates no frame and uses up no code, so the loop ends
    // with 3, which is the code of the suppressed line further down.
    uint32_t code = 0;
    for (const Case& c : cases) {
        s_hiddenChannels.clear();
        if (c.hidden)
            s_hiddenChannels.insert(c.commType);
        const uint32_t before = GmChatLogGetLineCount(m_log);
        Say(c.commType, u"Bo: <quote>hello");
        ASSERT_EQ(GmChatLogGetLineCount(m_log), before + (c.wantLine ? 1 : 0)) << c.commType;
        if (!c.wantLine)
            continue;
        EXPECT_EQ(Shown(code), c.wantShown) << c.commType;
        EXPECT_EQ(Decoded(code), c.wantText) << c.commType;
        // A line on a filtered channel is hidden by the list and not by its opacity, which is 1
        // here as well.
        EXPECT_EQ(FrameGetOpacity(GmChatLogGetLine(m_log, code)), 1.0f);
        ++code;
    }
    // A line that is not a coded text is dropped.
    const uint32_t before = GmChatLogGetLineCount(m_log);
    UiMsgChatText plain = {0, u"plain"};
    FrameBroadcastMsg(UI_MSG_CHAT_LINE, &plain, nullptr);
    EXPECT_EQ(GmChatLogGetLineCount(m_log), before);
    // A line whose text the filter suppresses hides itself.
    Say(0, u"<quote>HUSH");
    EXPECT_FALSE(Shown(code));
    EXPECT_EQ(FrameSendMsg(GmChatLogGetLine(m_log, code), GM_CHAT_LOG_LINE_MSG_HAS_TEXT, nullptr,
                           nullptr),
              0);
}

// The first 512 lines take codes 0 to 511. The next one takes over the frame of code 0 and moves
// to the end, so the list then begins at code 1 and ends at code 0.
TEST_F(GmChatLogTest, TheOldestFrameIsReusedAfter512Lines) {
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        Say(0, u"<quote>old");
    ASSERT_EQ(GmChatLogGetLineCount(m_log), CHAT_LOG_SIZE);
    Say(0, u"<quote>newest");
    EXPECT_EQ(GmChatLogGetLineCount(m_log), CHAT_LOG_SIZE);
    // The codes start as ~0u, which no line has, so a lookup that wrote nothing would fail the
    // comparison.
    uint32_t frame = 0, first = ~0u, last = ~0u;
    CtlFrameListGetRelatedItem(m_list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &first);
    CtlFrameListGetRelatedItem(m_list, CTL_FRAMELIST_REL_LAST, 0, &frame, &last);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(EndsWith(Decoded(0), u"<quote=6>newest"));
}

TEST_F(GmChatLogTest, AReaderWhoScrolledUpKeepsTheLinesInView) {
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        Say(0, u"<quote>old");
    FrameLayoutRun();
    SetActive(true);
    const uint32_t view = GmChatLogGetView(m_log);
    CtlViewSetVertScrollPos(view, 200);
    FrameLayoutRun();
    const CtlViewScrollData before = CtlViewGetVertScrollData(view);
    ASSERT_EQ(before.pos, 200);
    // Measured before the new line arrives, because that line reuses code 0 and its rectangle
    // would then be the newest line's.
    const Rect2f oldest = CtlFrameListGetItemRect(m_list, 0);
    Say(0, u"<quote>new");
    FrameLayoutRun();
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 200 - int32_t(oldest.y1 - oldest.y0));
}

// A line whose text is decoded after the line was placed takes its height then, and the list
// places it below the line before it, not over it.
TEST_F(GmChatLogTest, ALineDecodedLaterTakesItsOwnPlace) {
    Say(0, u"<quote>first");
    FrameLayoutRun();
    s_deferDecodes = true;
    Say(0, u"<quote>second");
    FrameLayoutRun();
    // Deferral ends before the answers are delivered, so a decode requested from within a callback
    // is answered directly instead of being queued again.
    s_deferDecodes = false;
    // The queue is moved into a vector of its own, so the loop does not depend on s_pendingDecodes
    // while the callbacks run.
    for (const PendingDecode& d : std::vector<PendingDecode>(std::move(s_pendingDecodes)))
        d.done(d.param, d.text.c_str());
    FrameLayoutRun();
    const Rect2f a = CtlFrameListGetItemRect(m_list, 0), b = CtlFrameListGetItemRect(m_list, 1);
    // Both texts fit on one line, so equal heights show that the late line was measured again
    // after its text came.
    EXPECT_EQ(b.y1 - b.y0, a.y1 - a.y0);
    // Either order is accepted; what counts is that the two rectangles do not overlap.
    EXPECT_TRUE(b.y0 >= a.y1 || b.y1 <= a.y0)
        << a.y0 << ".." << a.y1 << " and " << b.y0 << ".." << b.y1;
}

TEST_F(GmChatLogTest, LinesAgeAndFadeWhileInactive) {
    Say(0, u"<quote>a");
    const uint32_t line = GmChatLogGetLine(m_log, 0);
    // Stops at 18.25 seconds, just short of the 18.5 second delay. The next step of 0.5 reaches
    // 18.75 and crosses it.
    FrameTimerAdvance(GM_CHAT_LOG_FADE_DELAY - 0.25f);
    EXPECT_FALSE(Aged(0));
    EXPECT_TRUE(s_logFades.empty());
    FrameTimerAdvance(0.5f);
    EXPECT_TRUE(Aged(0));
    ASSERT_EQ(s_logFades.size(), 1u);
    EXPECT_EQ(s_logFades[0].frame, line);
    EXPECT_EQ(s_logFades[0].from, 1.0f);
    EXPECT_EQ(s_logFades[0].to, 0.0f);
    EXPECT_EQ(s_logFades[0].seconds, GM_CHAT_LOG_FADE_SECONDS);

    // The active window shows every line at full opacity; inactive again hides aged lines.
    SetActive(true);
    EXPECT_TRUE(Shown(0));
    EXPECT_EQ(FrameGetOpacity(line), 1.0f);
    // This line arrives while the window is active. It still ages after the delay but starts no
    // fade, so the fade count stays at 1.
    Say(0, u"<quote>b");
    FrameTimerAdvance(GM_CHAT_LOG_FADE_DELAY + 0.5f);
    EXPECT_TRUE(Aged(1));
    EXPECT_EQ(s_logFades.size(), 1u); // no fade while active
    // Going inactive hides lines that are already aged straight away, including the one that never
    // faded.
    SetActive(false);
    EXPECT_FALSE(Shown(0));
    EXPECT_FALSE(Shown(1));
}

TEST_F(GmChatLogTest, ChannelFilterPreferenceShowsLinesAgain) {
    s_hiddenChannels.insert(3);
    Say(3, u"<quote>x");
    Say(0, u"<quote>y");
    EXPECT_FALSE(Shown(0));
    EXPECT_TRUE(Shown(1));
    // Emptying the set changes nothing on screen. The line of type 3 stays hidden until a
    // preference message makes the control ask again.
    s_hiddenChannels.clear();
    struct Case {
        uint32_t pref;
        bool shown;
    } cases[] = {{3, false}, {11, false}, {8, true}};
    // The order of the cases is part of the check: 8 comes last because it brings the line back,
    // after which the two others could no longer be seen to leave it hidden.
    for (const Case& c : cases) {
        PrefChangeMsg m = {c.pref, 0};
        FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &m, nullptr);
        EXPECT_EQ(Shown(0), c.shown) << c.pref;
    }
}

TEST_F(GmChatLogTest, TimeStampsAndMarkedLinesAreComposedFirst) {
    // Set before the line is posted, because the stamp is added when the line's text is composed.
    s_timeStamps = 1;
    Say(13, u"<quote>z");
    const std::u16string text = Decoded(0);
    // Searches for the clock text instead of comparing the whole line, so the markup around the
    // stamp is left open. The ending is checked separately.
    EXPECT_NE(text.find(u"12:00"), std::u16string::npos);
    EXPECT_TRUE(EndsWith(text, u"<quote=1>z"));
    s_timeStamps = 0;
    PrefChangeMsg m = {86, 0};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &m, nullptr);
    EXPECT_TRUE(EndsWith(Decoded(0), u"<quote=1>z")); // no stored line: the frame keeps its text
}

// Link ids count the anchors of a line: 1 is the speaker's name, and the bracketed templates
// follow from 2 in text order. A template is written as name, semicolon, code, so id 2 yields
// "Sabc" with type 0 and id 3 yields "E9" with type 1.
TEST_F(GmChatLogTest, ClicksOnLinks) {
    const uint32_t listener = FrameCreate(0, 0, 77, TemplateListener, nullptr, nullptr);
    FrameRegisterMsg(listener, UI_MSG_TEMPLATE_LINK);
    Say(0, u"<quote>[Fire;Sabc] and [Mail;E9]");
    const uint32_t text = FrameGetChild(GmChatLogGetLine(m_log, 0), 0);
    struct Case {
        uint32_t linkId;
        std::vector<std::pair<uint32_t, std::u16string>> want;
    } cases[] = {
        {2, {{0, u"Sabc"}}}, {3, {{1, u"E9"}}}, {4, {}}, // no such link
    };
    for (const Case& c : cases) {
        s_templateLinks.clear();
        FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                          reinterpret_cast<void*>(uintptr_t(c.linkId)), nullptr);
        EXPECT_EQ(s_templateLinks, c.want) << c.linkId;
    }
    // The speaker's name goes to the parent as text, unless a second click targets the player.
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void*>(uintptr_t(1)),
                      nullptr);
    // Stops the test here when no notification came, since back() on an empty list is undefined.
    ASSERT_FALSE(ctltest::s_ctlNotes.empty());
    EXPECT_EQ(ctltest::s_ctlNotes.back().id, GM_CHAT_LOG_NOTIFY_LINK);
    EXPECT_TRUE(s_targets.empty());
    FrameDestroy(listener);
}

// The three ways a speaker reaches a line: a coded sender, a plain name (with its guild tag
// when it has one) and a player id the character service names. Whispers and observer lines
// of a player use their own texts; comm type 7 and unknown players give no line.
TEST_F(GmChatLogTest, SpeakersAreNestedBeforeTheWords) {
    // Copied into strings of their own, since the messages built in the loop hold just pointers to
    // them.
    const std::u16string words = TextEncode(1, TEXT_PARAM_LITERAL1, u"<quote>hi", 0);
    const std::u16string coded = TextEncode(1, TEXT_PARAM_LITERAL1, u"Cy", 0);
    struct Case {
        const char* what;
        uint32_t msg;
        uint32_t commType;
        const char16_t* sender;
        const char16_t* tag;
        uintptr_t player;
        const char16_t* want; // null: no line
    } cases[] = {
        {"coded sender", UI_MSG_CHAT_LINE_CODED_SENDER, 0, nullptr, nullptr, 0, u"Cy<quote=2>hi"},
        {"plain sender", UI_MSG_CHAT_LINE_SENDER, 0, u"Bo", u"", 0, u"Bo<quote=2>hi"},
        {"tagged sender", UI_MSG_CHAT_LINE_SENDER, 0, u"Bo", u"TG", 0, u"BoTG<quote=2>hi"},
        {"known player", UI_MSG_CHAT_LINE_PLAYER, 1, nullptr, nullptr, 5, u"Ann<quote=2>hi"},
        {"unknown player", UI_MSG_CHAT_LINE_PLAYER, 0, nullptr, nullptr, 6, nullptr},
        {"ignored type", UI_MSG_CHAT_LINE_SENDER, 7, u"Bo", u"", 0, nullptr},
        {"ignored coded", UI_MSG_CHAT_LINE_CODED_SENDER, 7, nullptr, nullptr, 0, nullptr},
    };
    uint32_t code = 0;
    for (const Case& c : cases) {
        const uint32_t before = GmChatLogGetLineCount(m_log);
        // All three message forms are built for every case, but only the one matching the message
        // id is sent, so null senders and tags in the other two are never delivered.
        UiMsgChatAgent byCode = {c.commType, words.c_str(), coded.c_str(), 0, 0};
        UiMsgChatNamed byName = {c.commType, words.c_str(), c.sender, c.tag};
        UiMsgChatPlayer byPlayer = {c.commType, words.c_str(), c.player};
        void* p1 = c.msg == UI_MSG_CHAT_LINE_CODED_SENDER ? static_cast<void*>(&byCode)
                   : c.msg == UI_MSG_CHAT_LINE_SENDER     ? static_cast<void*>(&byName)
                                                          : static_cast<void*>(&byPlayer);
        FrameBroadcastMsg(c.msg, p1, nullptr);
        ASSERT_EQ(GmChatLogGetLineCount(m_log), before + (c.want ? 1 : 0)) << c.what;
        // The code moves on just for cases that give a line, which keeps it in step with the
        // control's own numbering.
        if (c.want) {
            EXPECT_EQ(Decoded(code++), c.want) << c.what;
        }
    }
}

// The chat service's stored lines arrive aged and transparent when the control is made, and
// are composed again, oldest first, when time stamps are turned on.
TEST_F(GmChatLogTest, StoredLinesArriveAsHistory) {
    s_stored = {{0, TextEncode(1, TEXT_PARAM_LITERAL1, u"<quote>one", 0)},
                {3, TextEncode(1, TEXT_PARAM_LITERAL1, u"<quote>two", 0)}};
    // A second control is needed because stored lines are read at creation, and m_log was created
    // while the list was still empty.
    const uint32_t log = Ctl(GmChatLogProc, 0, 0, 0, 300, 200, nullptr, 2);
    ASSERT_EQ(GmChatLogGetLineCount(log), 2u);
    for (uint32_t code = 0; code < 2; ++code) {
        const uint32_t line = GmChatLogGetLine(log, code);
        EXPECT_EQ(FrameGetOpacity(line), 0.0f) << code;
        EXPECT_NE(FrameSendMsg(line, GM_CHAT_LOG_LINE_MSG_IS_AGED, nullptr, nullptr), 0) << code;
        // The line frame's user data holds its channel type: 0 for the first stored line and 3 for
        // the second.
        EXPECT_EQ(FrameGetUserData(line), code ? 3u : 0u) << code;
    }
    // The flag changes before the broadcast, because the control reads it while it handles the
    // message.
    s_timeStamps = 1;
    PrefChangeMsg m = {86, 1};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &m, nullptr);
    CArray<char16_t> text(64);
    CtlTextMlGetDecodedText(FrameGetChild(GmChatLogGetLine(log, 1), 0), &text);
    const std::u16string second(text.Ptr());
    EXPECT_NE(second.find(u"12:00"), std::u16string::npos);
    EXPECT_TRUE(EndsWith(second, u"<quote>two")); // comm type 3 takes no links
    // This extra control belongs to the test, which destroys it itself.
    FrameDestroy(log);
}

// A click on the speaker's name hands the name to the chat window; the second click of a
// double click targets the player when the player's agent can be targeted.
TEST_F(GmChatLogTest, TheSpeakersNameTargetsOrGoesToTheWindow) {
    struct Case {
        const char16_t* name;
        bool second;
        std::vector<uint32_t> targets;
        bool toWindow;
    } cases[] = {
        {u"Ann", false, {}, true},
        {u"Ann", true, {50}, false},
        {u"Nobody", true, {}, true},
    };
    uint32_t code = 0;
    for (const Case& c : cases) {
        Say(0, (u"<a=1>" + std::u16string(c.name) + u"</a>: <quote>hi").c_str());
        FrameLayoutRun(); // the anchors are laid out as frames
        const uint32_t text = FrameGetChild(GmChatLogGetLine(m_log, code++), 0);
        s_targets.clear();
        // Cleared after the layout and right before the click, so a note found afterwards can only
        // come from this click.
        ctltest::s_ctlNotes.clear();
        FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                          reinterpret_cast<void*>(uintptr_t(1)),
                          reinterpret_cast<void*>(uintptr_t(c.second)));
        EXPECT_EQ(s_targets, c.targets);
        EXPECT_EQ(!ctltest::s_ctlNotes.empty(), c.toWindow);
        if (c.toWindow && !ctltest::s_ctlNotes.empty()) {
            EXPECT_EQ(ctltest::s_ctlNotes.back().id, GM_CHAT_LOG_NOTIFY_LINK);
        }
    }
}

// Only the active window offers its scroll bars.
TEST_F(GmChatLogTest, ScrollBarsFollowTheActiveFlag) {
    const uint32_t bar = FrameGetChild(GmChatLogGetView(m_log), CTL_VIEW_CODE_VERT_SCROLL);
    ASSERT_NE(bar, 0u);
    // Ends on true again to check that the bar comes back after it was taken away.
    for (bool active : {true, false, true}) {
        SetActive(active);
        FrameLayoutRun();
        EXPECT_EQ(FrameIsShown(bar), active);
    }
}
