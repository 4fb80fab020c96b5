#include "ui/root/uiroot.h"

#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/util/url.h"
#include "const/constkey.h"
#include "controls/dialog/dlgmsg.h"
#include "event/event.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "event/input.h"
#include "game/char/chclinote.h"
#include "game/chat/chatlog.h"
#include "game/comm/commcli.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/controls/materialcheck_test_util.h"
#include "ui/controls/uictldnstat.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum : uint32_t {
    FLAG_WARN_URL_GENERIC = 67,
    FLAG_WARN_URL_WIKI = 68,
    SHIFT = EVENT_MOD_SHIFT,
    CTRL = EVENT_MOD_CTRL,
    ALT = EVENT_MOD_ALT,
};

// Records what the root broadcasts to the windows.
struct Listener {
    static inline std::vector<std::pair<uint32_t, std::string>> seen;
    static int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == UI_MSG_URL_OPENED || hdr->msgId == UI_MSG_URL_DECLINED)
            seen.push_back({hdr->msgId, static_cast<const char*>(p1)});
        else if (hdr->msgId == UI_MSG_LEAVE_GAME) {
            const auto* leave = static_cast<const UiMsgLeaveGame*>(p1);
            seen.push_back({hdr->msgId, std::to_string(leave->leaving) + "," +
                                            std::to_string(leave->keepLogin)});
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

class UiRootTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        // A key map that gives the options, game options and quit keys from F1 to F3.
        uint32_t map[117];
        for (uint32_t key = 0; key < 117; ++key)
            map[key] = key;
        map[F1] = UI_KEY_OPTIONS;
        map[F1 + 1] = UI_KEY_OPTIONS_GAME;
        map[F1 + 2] = UI_KEY_QUIT;
        FrameSetKeyRemapTable(117, map);
        Listener::seen.clear();
        m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
        ASSERT_NE(m_root, 0u);
        m_listener = FrameCreate(0, 0, 77, Listener::Proc, nullptr, nullptr);
        for (uint32_t msg : {UI_MSG_URL_OPENED, UI_MSG_URL_DECLINED, UI_MSG_LEAVE_GAME})
            FrameRegisterMsg(m_listener, msg);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        if (FrameIsValid(m_root))
            FrameDestroy(m_root);
        UiInteractiveTest::TearDown();
        FrameInputReset();
    }
    // A key pressed and released through the frame system's input.
    static void Key(uint32_t key, uint32_t modifiers) {
        int stop = 0;
        for (uint32_t id : {uint32_t(EVENT_KEY_DOWN), uint32_t(EVENT_KEY_UP)}) {
            const uint32_t words[3] = {key, 0, modifiers};
            EventHdr hdr{EVENT_MODE_SOURCE, id, sizeof words, &stop, nullptr};
            FrameInputDispatch(&hdr, words);
        }
    }
    void Notify(uint32_t code, uint32_t notifyId) {
        const uint32_t child = FrameGetChild(m_root, code);
        ASSERT_NE(child, 0u) << code;
        FrameNotifyParent(child, notifyId, nullptr, nullptr);
    }
    void AskForPage(const char* url) {
        UiMsgUrl msg = {url};
        FrameBroadcastMsg(UI_MSG_OPEN_URL, &msg, nullptr);
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_root, code); }

    static constexpr uint32_t F1 = 32;
    uint32_t m_resize = 0;
    uint32_t m_root = 0;
    uint32_t m_listener = 0;
};

TEST_F(UiRootTest, CreationMakesTheChildrenAndRegistersTheRoot) {
    struct Expected {
        uint32_t code;
        uint32_t styles;
    };
    const Expected children[] = {
        {UI_ROOT_CHILD_GAME, 0},
        {UI_ROOT_CHILD_BTN_EXIT, 0x20000},
        {UI_ROOT_CHILD_BTN_RESTORE, 0x1020000},
        {UI_ROOT_CHILD_BTN_MIN, 0x820000},
    };
    for (const Expected& e : children) {
        const uint32_t child = Child(e.code);
        ASSERT_NE(child, 0u) << e.code;
        EXPECT_EQ(FrameTestStyles(child, 0xFFFFFFFF) & e.styles, e.styles) << e.code;
    }
    EXPECT_TRUE(FrameHasClass(m_root, UiRootOptionsProc));
    EXPECT_TRUE(UiRec::Called("RegisterHandler(34)"));
    EXPECT_TRUE(UiRec::Called("SetAppTitle"));
    EXPECT_TRUE(UiDnStatIsEnabled());
    FrameDestroy(m_root);
    EXPECT_TRUE(UiRec::Called("UnregisterHandler(34)"));
}

// The root hands the message dialogs their icons; a dialog with a picture gets its icon in a
// material the renderer takes.
TEST_F(UiRootTest, MessageDialogIconsAreAMaterialTheRendererTakes) {
    FrameDestroy(m_root);
    FrameRendererProcs& gr = frametest::TestRenderer();
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t*, uint32_t) {
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    uitest::MaterialCheck check;
    const auto image = FrameSeamsGet().imageListGetImage;
    FrameImageListInstall();
    m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    const uint32_t dialog = FrameCreate(m_root, DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_IMAGE2, 90,
                                        DlgMsgProc, nullptr, nullptr);
    gr.grTextureLoad = load;
    FrameSeamsGet().imageListGetImage = image;
    EXPECT_NE(dialog, 0u);
    EXPECT_GE(check.made, 1u);
    EXPECT_EQ(check.faults, std::vector<std::string>{});
    FrameDestroy(dialog);
}

// Shift+F10 toggles the debug mode only with exactly Shift held; Ctrl+Shift+H toggles the
// interface only with exactly those two.
TEST_F(UiRootTest, DebugAndHideKeysNeedTheirExactModifiers) {
    struct Case {
        uint32_t key, modifiers;
        bool debug, hidden;
    };
    const Case cases[] = {
        {UI_KEY_F10, SHIFT, true, false},
        {UI_KEY_F10, SHIFT | CTRL, false, false},
        {UI_KEY_F10, 0, false, false},
        {UI_KEY_F10, SHIFT | ALT, false, false},
        {UI_KEY_H, SHIFT | CTRL, false, true},
        {UI_KEY_H, SHIFT, false, false},
        {UI_KEY_H, SHIFT | CTRL | ALT, false, false},
    };
    for (const Case& c : cases) {
        UiRec::calls.clear();
        Key(c.key, c.modifiers);
        EXPECT_EQ(UiRootDebugModeForTest(), c.debug) << c.key << " " << c.modifiers;
        EXPECT_EQ(UiRootUiHiddenForTest(), c.hidden) << c.key << " " << c.modifiers;
        EXPECT_EQ(UiRec::Called("SetDebugMode(1)"), c.debug);
        EXPECT_EQ(UiRec::Called("AvSuspendViews"), c.hidden);
        EXPECT_EQ(FrameIsUiShown(), !c.hidden);
        // Toggle back.
        if (c.debug || c.hidden)
            Key(c.key, c.modifiers);
        EXPECT_FALSE(UiRootDebugModeForTest());
        EXPECT_FALSE(UiRootUiHiddenForTest());
        EXPECT_EQ(UiRec::Called("AvResumeViews"), c.hidden);
        EXPECT_TRUE(FrameIsUiShown());
    }
}

// The traffic graph starts with the first debug mode and its timer; the others need rights.
TEST_F(UiRootTest, DebugModeStartsTheTrafficGraphOnce) {
    Key(UI_KEY_F10, SHIFT);
    EXPECT_EQ(UiRec::Count("PerfGraphCreate(2)"), 1);
    EXPECT_FALSE(UiRec::Called("PerfGraphCreate(1)"));
    Key(UI_KEY_F10, SHIFT);
    Key(UI_KEY_F10, SHIFT);
    EXPECT_EQ(UiRec::Called("SetDebugMode(0)"), true);
    EXPECT_EQ(UiRec::Count("PerfGraphCreate(2)"), 1);
}

// Which kind of URL asks first, and what confirming does with the check box.
TEST_F(UiRootTest, WebPagesAskFirstByTheirKindsWarningFlag) {
    struct Case {
        uint32_t warnGeneric, warnWiki;
        const char* url;
        bool asks;
    };
    const Case cases[] = {
        {1, 0, "https://wiki.example.com/Page", false}, {1, 0, "https://www.example.com/", true},
        {0, 1, "https://wiki.example.com/Page", true},  {0, 1, "http://www.example.com/", false},
        {0, 0, "https://www.example.com/", false},
    };
    for (const Case& c : cases) {
        UiRec::urls.clear();
        PrefStoreFlag(FLAG_WARN_URL_GENERIC, c.warnGeneric, false);
        PrefStoreFlag(FLAG_WARN_URL_WIKI, c.warnWiki, false);
        AskForPage(c.url);
        const uint32_t dialog = Child(UI_ROOT_CHILD_WEB_PAGE);
        EXPECT_EQ(dialog != 0, c.asks) << c.url;
        EXPECT_EQ(UiRec::urls.empty(), c.asks) << c.url;
        if (dialog)
            EXPECT_TRUE(IsGameMessageDialog(dialog)) << c.url;
        if (dialog)
            FrameDestroy(dialog); // frees its copy of the URL
    }
}

TEST_F(UiRootTest, ConfirmingClearsOnlyTheWarningOfThatKind) {
    struct Case {
        const char* url;
        bool tick;
        uint32_t generic, wiki; // the flags after confirming
    };
    const Case cases[] = {
        {"https://wiki.example.com/", true, 1, 0},
        {"https://www.example.com/", true, 0, 1},
        {"https://www.example.com/", false, 1, 1},
    };
    for (const Case& c : cases) {
        Listener::seen.clear();
        UiRec::urls.clear();
        PrefStoreFlag(FLAG_WARN_URL_GENERIC, 1, false);
        PrefStoreFlag(FLAG_WARN_URL_WIKI, 1, false);
        AskForPage(c.url);
        const uint32_t dialog = Child(UI_ROOT_CHILD_WEB_PAGE);
        ASSERT_NE(dialog, 0u);
        if (c.tick)
            FrameSendMsg(dialog, DLG_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
        Notify(UI_ROOT_CHILD_WEB_PAGE, DLG_MSG_NOTIFY_OK);
        EXPECT_EQ(PrefGetFlag(FLAG_WARN_URL_GENERIC), c.generic) << c.url;
        EXPECT_EQ(PrefGetFlag(FLAG_WARN_URL_WIKI), c.wiki) << c.url;
        EXPECT_EQ(UiRec::urls, std::vector<std::string>{c.url});
        ASSERT_EQ(Listener::seen.size(), 1u);
        EXPECT_EQ(Listener::seen[0].first, UI_MSG_URL_OPENED);
        FrameDestroy(Child(UI_ROOT_CHILD_WEB_PAGE));
    }
    // Cancelling tells the windows which page was declined.
    Listener::seen.clear();
    AskForPage("https://www.example.com/x");
    Notify(UI_ROOT_CHILD_WEB_PAGE, DLG_MSG_NOTIFY_CANCEL);
    ASSERT_EQ(Listener::seen.size(), 1u);
    EXPECT_EQ(Listener::seen[0].first, UI_MSG_URL_DECLINED);
    EXPECT_EQ(Listener::seen[0].second, "https://www.example.com/x");
}

// Only http and https pages reach the browser, as one argument; the rest are refused, logged.
TEST_F(UiRootTest, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://www.example.com/a?b=c", true},
        {"http://wiki.example.com/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://host/$(reboot)", true}, // never reaches a shell: one argument
        {"https://host/a b", false},
        {"", false},
        {nullptr, false},
    };
    PrefStoreFlag(FLAG_WARN_URL_GENERIC, 0, false);
    PrefStoreFlag(FLAG_WARN_URL_WIKI, 0, false);
    for (const Case& c : cases) {
        UiRec::urls.clear();
        Listener::seen.clear();
        AskForPage(c.url);
        EXPECT_EQ(UiRec::urls.size(), c.opens ? 1u : 0u) << (c.url ? c.url : "null");
        EXPECT_EQ(Listener::seen.size(), c.opens ? 1u : 0u);
    }
    // A full-screen window steps aside first.
    UiRec::calls.clear();
    UiRec::mode = 0;
    EXPECT_TRUE(UiRootLaunchUrl("https://www.example.com/"));
    EXPECT_TRUE(UiRec::Called("Minimize"));
}

TEST_F(UiRootTest, ExitConfirmationLeavesTheGameOnConfirm) {
    UiMsgFlag pending = {1};
    FrameBroadcastMsg(UI_MSG_EXIT_PENDING, &pending, nullptr);
    ASSERT_NE(Child(UI_ROOT_CHILD_EXIT_CONFIRM), 0u);
    EXPECT_TRUE(IsGameMessageDialog(Child(UI_ROOT_CHILD_EXIT_CONFIRM)));
    int32_t answer = -1;
    FrameBroadcastMsg(UI_MSG_EXIT_QUERY, nullptr, &answer);
    EXPECT_EQ(answer, 1);

    Notify(UI_ROOT_CHILD_EXIT_CONFIRM, DLG_MSG_NOTIFY_OK);
    EXPECT_TRUE(UiRec::Called("MissionCliResetChapterAccess"));
    ASSERT_EQ(Listener::seen.size(), 1u);
    EXPECT_EQ(Listener::seen[0], (std::pair<uint32_t, std::string>{UI_MSG_LEAVE_GAME, "1,1"}));

    // A zero flag asks nothing and answers zero.
    pending.flag = 0;
    FrameDestroy(Child(UI_ROOT_CHILD_EXIT_CONFIRM));
    FrameBroadcastMsg(UI_MSG_EXIT_PENDING, &pending, nullptr);
    EXPECT_EQ(Child(UI_ROOT_CHILD_EXIT_CONFIRM), 0u);
    FrameBroadcastMsg(UI_MSG_EXIT_QUERY, nullptr, &answer);
    EXPECT_EQ(answer, 0);
}

TEST_F(UiRootTest, OptionsKeyTogglesTheWindowOutsideLoading) {
    struct Case {
        uint32_t state, key;
        bool opens;
        uint32_t styles;
    };
    const Case cases[] = {
        {UI_STATE_GAME, UI_KEY_OPTIONS, true, 0x20},
        {UI_STATE_GAME, UI_KEY_OPTIONS_GAME, true, 0x2020},
        {2, UI_KEY_OPTIONS, true, 0x1020},
        {2, UI_KEY_OPTIONS_GAME, false, 0},
        {UI_STATE_LOADING, UI_KEY_OPTIONS, false, 0},
        {UI_STATE_NONE, UI_KEY_OPTIONS, false, 0},
    };
    for (const Case& c : cases) {
        UiRec::calls.clear();
        UiRec::uiState = c.state;
        const uint32_t raw = c.key == UI_KEY_OPTIONS ? F1 : F1 + 1;
        Key(raw, 0);
        const uint32_t options = Child(UI_ROOT_CHILD_OPTIONS);
        EXPECT_EQ(options != 0, c.opens) << c.state << " " << c.key;
        if (!options)
            continue;
        EXPECT_TRUE(UiRec::Called(UiRec::N("UiOptionsCreate", c.styles)));
        Key(raw, 0); // pressed again: closes
        EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS), 0u);
    }
}

TEST_F(UiRootTest, QuitDialogFromTheGameCanLeaveForTheCharacters) {
    UiRec::uiState = UI_STATE_GAME;
    Key(F1 + 2, 0);
    ASSERT_NE(Child(UI_ROOT_CHILD_QUIT), 0u);
    EXPECT_TRUE(IsGameMessageDialog(Child(UI_ROOT_CHILD_QUIT)));
    EXPECT_TRUE(FrameTestStyles(Child(UI_ROOT_CHILD_QUIT), DLG_MSG_STYLE_BTN_CANCEL));
    Notify(UI_ROOT_CHILD_QUIT, DLG_MSG_NOTIFY_NO);
    EXPECT_EQ(Child(UI_ROOT_CHILD_QUIT), 0u);
    EXPECT_TRUE(UiRec::Called("MissionCliResetChapterAccess"));
    ASSERT_EQ(Listener::seen.size(), 1u);
    EXPECT_EQ(Listener::seen[0].second, "1,1");

    // Outside the game "No" only closes the dialog; the quit key does nothing while loading.
    Listener::seen.clear();
    UiRec::uiState = 2;
    Key(F1 + 2, 0);
    Notify(UI_ROOT_CHILD_QUIT, DLG_MSG_NOTIFY_NO);
    EXPECT_EQ(Child(UI_ROOT_CHILD_QUIT), 0u);
    EXPECT_TRUE(Listener::seen.empty());
    UiRec::uiState = UI_STATE_LOADING;
    Key(F1 + 2, 0);
    EXPECT_EQ(Child(UI_ROOT_CHILD_QUIT), 0u);
}

TEST_F(UiRootTest, WindowButtonsQuitRestoreAndMinimise) {
    Notify(UI_ROOT_CHILD_BTN_EXIT, 6);
    EXPECT_TRUE(UiRec::Called("EventRequestQuit"));
    UiRec::mode = 0;
    Notify(UI_ROOT_CHILD_BTN_RESTORE, 6);
    EXPECT_EQ(UiRec::mode, 2u);
    UiRec::modeMetrics[{2, 16}] = 2;
    Notify(UI_ROOT_CHILD_BTN_RESTORE, 6);
    EXPECT_EQ(UiRec::GetModeMetric(nullptr, 2, 16), 0u);
    Notify(UI_ROOT_CHILD_BTN_MIN, 6);
    EXPECT_TRUE(UiRec::Called("Minimize"));
}

// A display of 800 x 600 always gets the smallest interface.
TEST_F(UiRootTest, SmallDisplaysGetTheSmallestInterface) {
    PrefSetEnumIndex(PREF_ENUM_UI_SCALE, 2, false); // UiScale 1
    struct Case {
        uint32_t width, height;
        int size;
    };
    const Case cases[] = {{800, 600, -1}, {1024, 600, -1}, {1024, 768, 1}};
    for (const Case& c : cases) {
        UiRec::mode = 0;
        UiRec::modeMetrics[{0, 10}] = c.width;
        UiRec::modeMetrics[{0, 11}] = c.height;
        FrameSetScreenSize(c.width + m_resize++, c.height); // a change tells the frames
        EXPECT_EQ(FrameGetUiSize(), c.size) << c.width << "x" << c.height;
    }
}

} // namespace

namespace {

// The window-mode preferences follow the device when the root is laid out again, held to
// their ranges, and the window buttons show in full screen and borderless windows only.
TEST_F(UiRootTest, LayoutStoresTheWindowModeAndShowsTheButtons) {
    struct Case {
        uint32_t mode, width, height, borderless;
        bool buttons;
        uint32_t windowed;
    };
    const Case cases[] = {
        {2, 10, 0, 1, true, 1}, // a size the device does not know stays in range
        {0, 1024, 768, 0, true, 0},
        {2, 900, 700, 0, false, 1},
    };
    float side = 100;
    for (const Case& c : cases) {
        UiRec::mode = c.mode;
        UiRec::modeMetrics[{c.mode, 10}] = c.width;
        UiRec::modeMetrics[{c.mode, 11}] = c.height;
        UiRec::modeMetrics[{c.mode, 16}] = c.borderless;
        FrameSetRect(m_root, Coord2f{0, 0}, Coord2f{side, side});
        side += 10;
        FrameLayoutRun();
        EXPECT_EQ(PrefGetFlag(46), c.windowed) << c.width;
        EXPECT_EQ(PrefGetValue(38), c.borderless) << c.width;
        const uint32_t sizeX = c.mode == 0 ? uint32_t(PREF_VALUE_SCREEN_SIZE_X) : 32u;
        EXPECT_EQ(PrefGetValue(sizeX), PrefClampValue(sizeX, c.width)) << c.width;
        for (uint32_t code :
             {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
            EXPECT_EQ(FrameIsShown(Child(code)), c.buttons) << c.width << " " << code;
    }
}

} // namespace

namespace {

// Records the chat texts that the services show.
struct ChatListener {
    static inline std::vector<std::pair<uint32_t, std::u16string>> lines;
    static int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == UI_MSG_CHAT_LINE && p1) {
            const auto* line = static_cast<const UiMsgChatText*>(p1);
            lines.push_back({uint32_t(line->channel), line->text});
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

// Every 300 s the root looks at the play time: a notice at most once an hour, the long text
// once more than two hours have passed since the account's clock started.
TEST_F(UiRootTest, PlayTimeNoticesComeHourlyWithTheLongTextAfterTwoHours) {
    // The fixture set the context's clock; the notices read it in minutes.
    UiContextCreate();
    const uint32_t listener = FrameCreate(0, 0, 78, ChatListener::Proc, nullptr, nullptr);
    FrameRegisterMsg(listener, UI_MSG_CHAT_LINE);
    ChatListener::lines.clear();
    UiMsgPlayState state = {1, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_STATE, &state, nullptr);
    EXPECT_TRUE(UiRec::Called("ChatLogTerm"));

    struct Step {
        uint32_t minutes;     // since the start, when the timer fires
        const char16_t* text; // null: no notice
        uint32_t textId, played;
    };
    const Step steps[] = {
        {5, nullptr, 0, 0},   {59, nullptr, 0, 0},    {61, u"", 31476, 61},
        {100, nullptr, 0, 0}, {121, u"", 31477, 121}, {150, nullptr, 0, 0},
    };
    uint32_t now = 0;
    for (const Step& s : steps) {
        ChatListener::lines.clear();
        TimeContextAdvance((s.minutes - now) * 60000);
        now = s.minutes;
        FrameTimerAdvance(300.0f);
        if (!s.text) {
            EXPECT_TRUE(ChatListener::lines.empty()) << s.minutes;
            continue;
        }
        ASSERT_EQ(ChatListener::lines.size(), 1u) << s.minutes;
        EXPECT_EQ(ChatListener::lines[0].first, 2u);
        const char16_t* elapsed = ConstTimeGetElapsedText(s.played * 60);
        std::u16string nested(elapsed ? elapsed : u"");
        const std::u16string want(TextEncode(s.textId, TEXT_PARAM_CODED1, nested.c_str(), 0));
        EXPECT_EQ(ChatListener::lines[0].second, want) << s.minutes;
    }
    FrameDestroy(listener);
    UiContextDestroy();
}

// A moved window stores its position only while windowed; a position left of or above the
// screen is outside the preferences' range and stored as 0.
TEST_F(UiRootTest, WindowMovesAreStoredWhileWindowed) {
    ASSERT_TRUE(UiRec::handlers.count(34));
    struct Case {
        uint32_t mode, x, y;
        uint32_t wantX, wantY; // the preferences afterwards
    };
    const Case cases[] = {
        {2, 120, 80, 120, 80},
        {0, 300, 200, 120, 80}, // full screen: kept as they were
        {2, uint32_t(-40), 15, 0, 15},
    };
    for (const Case& c : cases) {
        UiRec::mode = c.mode;
        UiRec::modeMetrics[{2, 6}] = c.x;
        UiRec::modeMetrics[{2, 7}] = c.y;
        UiRec::handlers[34](nullptr, nullptr);
        EXPECT_EQ(PrefGetValue(30), c.wantX) << c.mode << " " << c.x;
        EXPECT_EQ(PrefGetValue(31), c.wantY) << c.mode << " " << c.y;
    }
    FrameDestroy(m_root);
    EXPECT_FALSE(UiRec::handlers.count(34));
}

// The chat log's lines, oldest first, as {channel, coded text}.
std::vector<std::pair<uint32_t, std::u16string>> ChatLogLines() {
    std::vector<std::pair<uint32_t, std::u16string>> lines;
    uint32_t position = 0, type = 0;
    while (const char16_t* text = ChatLogGetLine(&position, &type, nullptr))
        lines.push_back({type, text});
    return lines;
}

// Chat lines reach the chat log once a play session has started. A sender goes into the chat
// line text as %str1% (coded, or literal when plain), the words as %str2%; a tagged plain
// sender is first nested in the tag text. A line without words or sender, or from a player
// the character service does not know, is dropped.
TEST_F(UiRootTest, ChatLinesOfAPlaySessionGoToTheChatLog) {
    ChatLogCreate();
    const std::u16string words(TextEncodeId(500));
    const std::u16string sender(TextEncodeId(600));
    UiMsgChatText early = {3, words.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAT_LINE, &early, nullptr);
    UiMsgPlayState none = {0, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_STATE, &none, nullptr);
    FrameBroadcastMsg(UI_MSG_CHAT_LINE, &early, nullptr);
    EXPECT_TRUE(ChatLogLines().empty());
    UiMsgPlayState playing = {0, 1};
    FrameBroadcastMsg(UI_MSG_PLAY_STATE, &playing, nullptr);

    const std::u16string tagged(
        TextEncode(2067, TEXT_PARAM_LITERAL1, u"Ann", TEXT_PARAM_LITERAL1 + 1, u"TAG", 0));
    UiMsgChatText plain = {3, words.c_str()};
    UiMsgChatAgent coded = {4, words.c_str(), sender.c_str(), 0, 0};
    UiMsgChatAgent codedNoSender = {4, words.c_str(), nullptr, 0, 0};
    UiMsgChatNamed named = {5, words.c_str(), u"Ann", u""};
    UiMsgChatNamed namedTag = {6, words.c_str(), u"Ann", u"TAG"};
    UiMsgChatNamed namedNoWords = {6, nullptr, u"Ann", u""};
    UiMsgChatPlayer stranger = {8, words.c_str(), 9};
    struct Case {
        uint32_t msg;
        void* payload;
        uint32_t channel; // of the line logged; 0: none
        std::u16string line;
    };
    const Case cases[] = {
        {UI_MSG_CHAT_LINE, &plain, 3, words},
        {UI_MSG_CHAT_LINE_CODED_SENDER, &coded, 4,
         TextEncode(1643, TEXT_PARAM_CODED1, sender.c_str(), TEXT_PARAM_CODED1 + 1, words.c_str(),
                    0)},
        {UI_MSG_CHAT_LINE_CODED_SENDER, &codedNoSender, 0, u""},
        {UI_MSG_CHAT_LINE_SENDER, &named, 5,
         TextEncode(1643, TEXT_PARAM_LITERAL1, u"Ann", TEXT_PARAM_CODED1 + 1, words.c_str(), 0)},
        {UI_MSG_CHAT_LINE_SENDER, &namedTag, 6,
         TextEncode(1643, TEXT_PARAM_CODED1, tagged.c_str(), TEXT_PARAM_CODED1 + 1, words.c_str(),
                    0)},
        {UI_MSG_CHAT_LINE_SENDER, &namedNoWords, 0, u""},
        {UI_MSG_CHAT_LINE_PLAYER, &stranger, 0, u""},
    };
    size_t logged = 0;
    for (const Case& c : cases) {
        FrameBroadcastMsg(c.msg, c.payload, nullptr);
        const auto lines = ChatLogLines();
        if (!c.channel) {
            EXPECT_EQ(lines.size(), logged) << std::hex << c.msg;
            continue;
        }
        ASSERT_EQ(lines.size(), ++logged) << std::hex << c.msg;
        EXPECT_EQ(lines.back().first, c.channel);
        EXPECT_EQ(lines.back().second, c.line) << std::hex << c.msg;
    }
    ChatLogDestroy();
}

} // namespace

// The language key shows English while it is held and the chosen language once released.
TEST_F(UiRootTest, LanguageKeyShowsEnglishWhileHeld) {
    UiLanguageSet(2, UI_LANGUAGE_TEXT);
    int stop = 0;
    const uint32_t words[3] = {UI_KEY_LANGUAGE, 0, 0};
    EventHdr down{EVENT_MODE_SOURCE, EVENT_KEY_DOWN, sizeof words, &stop, nullptr};
    FrameInputDispatch(&down, words);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0u);
    EventHdr up{EVENT_MODE_SOURCE, EVENT_KEY_UP, sizeof words, &stop, nullptr};
    FrameInputDispatch(&up, words);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 2u);
}
