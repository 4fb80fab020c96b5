// The log-in screens' application messages: hostile log-in results, e-mail states, territory
// reports, security-card results and secondary-authentication requests of any length, delivered
// to the log-in frame (and its log-in dialog) and to the re-authentication dialog.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "controls/ctlbutton.h"
#include "event/event.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "fuzz_appmsg.h"
#include "fuzz_input.h"
#include "ui/account/actdlglogin.h"
#include "ui/account/actfrlogin.h"
#include "ui/account/actservices.h"
#include "ui/root/uistate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class LoginFuzzDevice : public CRefObject {};

HANDLE s_loginFuzzDevice;
PropContext* s_loginFuzzContext;

// Services that answer "nothing" and never reach a server.
ActProcs LoginFuzzProcs() {
    ActProcs p = ActServicesDefaults();
    p.PrefGetFlag = [](uint32_t pref) { return pref == 45 ? 1u : 0u; }; // remember the account
    p.PrefSetFlag = [](uint32_t, uint32_t) {};
    p.PrefGetString = [](uint32_t) { return u"me@x.y"; };
    p.PrefSetString = [](uint32_t, const char16_t*) {};
    p.ParamGetString = [](uint32_t) { return u""; };
    p.TextGetLanguage = [] { return 0u; };
    p.OsGetUserLanguage = [] { return int32_t(0); };
    p.OsGetCountryGroup = [] { return int32_t(1); };
    p.InstallGetTerritory = [] { return int32_t(5); };
    p.AuthGetTerritory = [] { return int32_t(-1); };
    p.GcGetHomeTerritory = [] { return 2u; };
    p.GcLogin = [](const char16_t*, const char16_t*, const char16_t*, const char16_t*) {};
    p.GcLogout = [] {};
    p.GcCancelRequests = [](uint32_t) {};
    p.GcSetAccountEmail = [](const char16_t*) {};
    p.GcGetAccountName = [](char16_t* buffer, uint32_t count) {
        if (count)
            buffer[0] = 0;
    };
    p.GcAuthCommand38 = [](uint32_t) { return 0u; };
    p.FriendClear = [] {};
    p.MissionCliResetChapterAccess = [] {};
    p.UiLaunchUrl = [](uint32_t) {};
    p.UiBroadcast = [](uint32_t) {};
    p.EulaGetVersion = [](uint32_t) { return 3u; };
    return p;
}

void LoginFuzzShutdown() {
    ActServicesInstall(nullptr);
    UiScreensInstall(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(s_loginFuzzContext);
    FrameShutdown();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(s_loginFuzzDevice);
    FrameSeamsResetHost();
}

// The codes the log-in screens read.
constexpr uint32_t LOGIN_FUZZ_CODES[] = {10, 14, 15, 51, 191, 205};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameSeamsResetHost();
        FrameSystemInstall(); // with its focus and pop-up parts
        s_loginFuzzDevice = HandleCreate(new LoginFuzzDevice, "HGrDevice",
                                         HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(s_loginFuzzDevice);
        TextRegister();
        s_loginFuzzContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_loginFuzzContext);
        static const ActProcs procs = LoginFuzzProcs();
        ActServicesInstall(&procs);
        // Error boxes are not what is fuzzed here.
        static UiScreenProcs screens = UiScreens();
        screens.ErrorShow = [](uint32_t, uint32_t, uint32_t, const void*) { return 0u; };
        screens.ErrorShowMessageBox = [](uint32_t, uint32_t, uint32_t) { return 0u; };
        UiScreensInstall(&screens);
        // One screen made and gone first: the statics it starts are then torn down after
        // the frames at exit.
        FrameDestroy(FrameCreate(0, 0, 1, ActFrLoginProc, nullptr, nullptr));
        FrameDestroy(FrameCreate(0, 0, 2, ActDlgAuthProc, nullptr, nullptr));
        std::atexit(LoginFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input input(data, size);
    qvfuzz::AppMsgEvent event = qvfuzz::AppMsgEvent::FromInput(
        input, LOGIN_FUZZ_CODES, sizeof(LOGIN_FUZZ_CODES) / sizeof(LOGIN_FUZZ_CODES[0]));

    const uint32_t frame = FrameCreate(0, 0, 1, ActFrLoginProc, nullptr, nullptr);
    const uint32_t auth = FrameCreate(0, 0, 2, ActDlgAuthProc, nullptr, nullptr);
    // Both dialogs wait for a log-in result only while a log-in runs.
    if (const uint32_t login =
            frame ? FrameGetChild(frame, ACTFR_DIALOG_CODE_FIRST + DLG_LOGIN) : 0)
        FrameSendMsg(login, ACTDLG_MSG_LOGIN_WITH_PASSWORD, const_cast<char16_t*>(u"pw"), nullptr);
    if (const uint32_t button = auth ? FrameGetChild(auth, ACTAUTH_CHILD_BTN_LOGIN) : 0)
        FrameNotifyParent(button, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameOnAppMsg(&event.hdr, event.data.data());
    if (frame && FrameIsValid(frame))
        FrameDestroy(frame);
    if (auth && FrameIsValid(auth))
        FrameDestroy(auth);
    TextReleaseBuffers();
    return 0;
}
