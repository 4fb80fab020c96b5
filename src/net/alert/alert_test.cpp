/*
 * Runs real alerts on the headless window backend and checks their answers, opened pages, pixels
 * and texts. An alert blocks its caller in a modal loop, so each test installs an open hook that
 * posts the whole input beforehand; the loop then works through it and returns. The input has to
 * end in a button press, or the loop would go on waiting. Opened addresses land in s_opened
 * instead of a browser, and the fixture resets window, input, URL and alert state around each
 * test.
 */
#include "net/alert/alert.h"

#include "os/winmsg.h"
#include "os/winsys.h"
#include "base/util/url.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A scripted user: window messages posted to the alert as soon as it opens.
struct Script {
    std::vector<WndMsg> messages;
    uintptr_t window = 0;
    unsigned links = 0; // link controls seen
};

std::vector<std::string> s_opened;
bool RecordOpen(const char* url) {
    s_opened.emplace_back(url);
    return true;
}
constexpr UrlProcs s_alertTestUrlRecorder = {.open = RecordOpen};

void Post(const WndMsg& m) {
    WndPostMessage(&m);
}

// The window handle is known only once the dialog is built, so scripted messages carry 0 until it
// is filled in here. The loop variable is a copy, which leaves the script unchanged.
void RunScript(DlgBase* dialog, void* context) {
    auto* script = static_cast<Script*>(context);
    script->window = dialog->GetWindow();
    for (WndMsg m : script->messages) {
        m.window = script->window;
        Post(m);
    }
}

WndMsg Key(uint32_t msg, uint32_t vk, uint32_t scan) {
    return {0, msg, vk, OsWinMakeKeyLParam(scan, false, false, msg == WND_MSG_KEYUP)};
}
// The dialog presses on key down and acts on key up, so one keystroke needs both messages.
std::vector<WndMsg> Press(uint32_t vk, uint32_t scan) {
    return {Key(WND_MSG_KEYDOWN, vk, scan), Key(WND_MSG_KEYUP, vk, scan)};
}
const std::vector<WndMsg> ENTER = Press(0x0D, 0x1C);
const std::vector<WndMsg> TAB = Press(0x09, 0x0F);
std::vector<WndMsg> Click(int32_t x, int32_t y) {
    return {{0, WND_MSG_LBUTTONDOWN, 1, OsWinMakePoint(x, y)},
            {0, WND_MSG_LBUTTONUP, 0, OsWinMakePoint(x, y)}};
}

std::vector<WndMsg> Join(std::initializer_list<std::vector<WndMsg>> parts) {
    std::vector<WndMsg> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class AlertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
        s_opened.clear();
        UrlInstall(&s_alertTestUrlRecorder);
        UrlSetLanguage(0);
    }
    void TearDown() override {
        // The hook's context points at a local of the finished test, so it must not stay
        // installed.
        AlertSetOpenHookForTest(nullptr, nullptr);
        AlertInstall(nullptr);
        UrlInstall(nullptr);
        UrlResetForTest();
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        WndShutdown();
    }
    int Choice(const std::vector<WndMsg>& messages) {
        Script script;
        script.messages = messages;
        // The hook holds a pointer to this local, which works because the modal call returns
        // before script goes out of scope.
        AlertSetOpenHookForTest(RunScript, &script);
        const int choice = AlertRunModalChoice("first", "second", 1);
        EXPECT_FALSE(WndExists(script.window));
        return choice;
    }
};

TEST_F(AlertTest, ChoiceAnswersByKeyboardAndMouse) {
    // The tab stops are Yes, No and the link, in that order, with the focus on Yes at first, so
    // three Tabs come back to Yes. The clicks fall inside the choice form's buttons: No spans x
    // 304 to 380 and Yes 220 to 296, both y 167 to 190.
    struct Case {
        const char* name;
        std::vector<WndMsg> messages;
        int choice;
    } cases[] = {
        {"Enter at once answers Yes", ENTER, 1},
        {"Tab then Enter answers No", Join({TAB, ENTER}), 0},
        {"Tab three times wraps to Yes", Join({TAB, TAB, TAB, ENTER}), 1},
        {"clicking No", Click(340, 178), 0},
        {"clicking Yes", Click(230, 170), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choice(c.messages), c.choice) << c.name;
}

TEST_F(AlertTest, LinkOpensThePageAndKeepsTheWindow) {
    struct Device {
        static uintptr_t Window() { return 0; }
    };
    const AlertProcs procs = {
        .getText = [](uint32_t) -> const char* { return nullptr; },
        .getDeviceWindow = Device::Window,
    };
    AlertInstall(&procs);
    // The click at (20, 100) lands in the link's rectangle (16, 96)-(584, 128) but does not move
    // the focus, so the Tab after it wraps from the link to Yes.
    Script script;
    // Tab twice reaches the link after Yes and No; then Enter opens it; then OK via Tab.
    script.messages = Join({TAB, TAB, ENTER, Click(20, 100), TAB, ENTER});
    AlertSetOpenHookForTest(RunScript, &script);
    EXPECT_EQ(AlertRunModalChoice("first", "second", 1), 1);
    EXPECT_EQ(s_opened.size(), 2u); // the page opened twice, the window stayed
    EXPECT_FALSE(WndExists(script.window));
}

TEST_F(AlertTest, MessageFormReturnsOnOk) {
    Script script;
    script.messages = ENTER;
    AlertSetOpenHookForTest(RunScript, &script);
    AlertRunModal("Something went wrong.\nPlease read the help page.", 1);
    EXPECT_FALSE(WndExists(script.window));

    // The OK button at (262, 167)-(338, 190) is drawn framed as the default button.
    struct Look {
        static void Check(DlgBase* d, void* context) {
            // The hook runs before the loop, when nothing is painted yet, so OnIdle is called here
            // to draw the dialog before the pixel is read.
            d->OnIdle();
            *static_cast<int32_t*>(context) = WndHeadlessGetPixel(d->GetWindow(), 262, 167);
            for (WndMsg m : ENTER) {
                m.window = d->GetWindow();
                WndPostMessage(&m);
            }
        }
    };
    int32_t corner = -1;
    AlertSetOpenHookForTest(Look::Check, &corner);
    AlertRunModal("text", 1);
    EXPECT_EQ(corner, 0x000000);
}

TEST_F(AlertTest, TextsComeFromTheEmbeddedTable) {
    struct Texts {
        // Ids other than 55 answer null, so the title still gets its built-in wording.
        static const char* Get(uint32_t id) { return id == 55 ? "Fine" : nullptr; }
        static void Check(DlgBase* d, void* context) {
            for (unsigned i = 0; i < d->DlgControlCount(); ++i)
                if (d->DlgControlAt(i)->id == ALERT_ID_OK)
                    *static_cast<std::string*>(context) = d->DlgControlAt(i)->Text();
            for (WndMsg m : ENTER) {
                m.window = d->GetWindow();
                WndPostMessage(&m);
            }
        }
    };
    const AlertProcs procs = {
        .getText = Texts::Get,
        .getDeviceWindow = [] { return uintptr_t(0); },
    };
    AlertInstall(&procs);
    std::string ok;
    AlertSetOpenHookForTest(Texts::Check, &ok);
    AlertRunModal("text", 1);
    EXPECT_EQ(ok, "Fine");
}

} // namespace
