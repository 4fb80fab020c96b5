/*
 * Builds a fixed 600 by 200 dialog, runs a nested message loop until a button ends it, and hands
 * back the choice. Both entry points build the address, create an AlertWindow on the stack, add
 * its controls and call Run; input comes back through OnCommand, which sets the members that Run
 * and Choice read. The wording and the device window come from the record in s_procs, which starts
 * out as the null record. That record and the open hook are file-wide state, shared by each alert
 * that follows.
 */
#include "net/alert/alert.h"

#include "os/dialog.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/url.h"

#include <atomic>

namespace {

constexpr uint32_t ALERT_TEXT_TITLE = 52;
constexpr uint32_t ALERT_TEXT_YES = 53;
constexpr uint32_t ALERT_TEXT_NO = 54;
constexpr uint32_t ALERT_TEXT_OK = 55;
constexpr unsigned ALERT_URL_CHARS = 260;

constexpr uint32_t FACE = 0xffece9d8u;
constexpr uint32_t INK = 0xff000000u;
constexpr uint32_t LINK = 0xff003399u;
constexpr uint32_t LINK_HOVER = 0xffff3300u;

const char* DefaultText(uint32_t id) {
    switch (id) {
    case ALERT_TEXT_TITLE:
        return "Quillvane";
    case ALERT_TEXT_YES:
        return "Yes";
    case ALERT_TEXT_NO:
        return "No";
    case ALERT_TEXT_OK:
        return "OK";
    default:
        return "";
    }
}
// Until the assembly installs the real services the alert keeps its own wording and knows no
// device window; each says so once.
std::atomic<bool> s_noTexts{false}, s_noDevice{false};
// Null sends Text to DefaultText, so the buttons keep a label without the service.
const char* NoText(uint32_t) {
    if (UpcallFirstMiss(&s_noTexts))
        LogMissingService("Alert: no embedded texts");
    return nullptr;
}
uintptr_t NoDevice() {
    if (UpcallFirstMiss(&s_noDevice))
        LogMissingService("Alert: no device window");
    return 0;
}

constexpr AlertProcs s_nullProcs = {
    .getText = NoText,
    .getDeviceWindow = NoDevice,
};
// constinit puts the null record in place before dynamic initialisers run, so a lookup needs no
// earlier AlertInstall.
constinit CUpcall<AlertProcs> s_procs(&s_nullProcs);
AlertOpenHook s_openHook = nullptr;
void* s_openContext = nullptr;

const char* Text(uint32_t id) {
    const char* text = s_procs.Get().getText(id);
    return text ? text : DefaultText(id);
}

class AlertWindow : public DlgBase {
  public:
    AlertWindow(unsigned urlId)
        : DlgBase(DLG_COPY_ALERT, Text(ALERT_TEXT_TITLE), 600, 200, 0), m_urlId(urlId) {}

    // Called from DlgBase::Activate when a pressed control is released. The link leaves m_done
    // alone, so the alert stays up; the two buttons close the window and end Run.
    void OnCommand(uint32_t id) override {
        switch (id) {
        case ALERT_ID_LINK: {
            // Out of the way so that the browser comes to the front.
            const uintptr_t device = s_procs.Get().getDeviceWindow();
            if (device)
                OsWindowMinimize(device);
            UrlOpen(m_urlId);
            break;
        }
        case ALERT_ID_OK:
            Close();
            m_done = true;
            m_choice = 1;
            break;
        case ALERT_ID_NO:
            Close();
            m_done = true;
            m_choice = 0;
            break;
        default:
            break;
        }
    }

    void Run() {
        if (s_openHook)
            s_openHook(this, s_openContext);
        // The loop also ends when the pump reports false; m_choice then still holds 0, the same
        // answer as No.
        while (!m_done && OsDialogPumpMessages(1)) {
        }
    }

    int Choice() const { return m_choice; }

  private:
    bool m_done = false;
    unsigned m_urlId;
    int m_choice = 0;
};

void BuildUrl(unsigned urlId, char* url) {
    UrlBuildDefault(urlId, ALERT_URL_CHARS, url);
}

} // namespace

void AlertRunModal(const char* text, unsigned urlId) {
    // The address is just the link's visible text; a press opens the page through m_urlId instead.
    char url[ALERT_URL_CHARS] = {};
    BuildUrl(urlId, url);
    AlertWindow window(urlId);
    window.DlgAddControls({
        DlgCreateFill(0, {0, 0, 600, 200}, FACE),
        DlgCreateText(0, {16, 16, 584, 128}, INK, DLG_STYLE_LINES, text),
        DlgCreateButton(DLG_COPY_ALERT, ALERT_ID_OK, {262, 167, 338, 190}, FACE, INK,
                        DLG_CTRL_DEFAULT, Text(ALERT_TEXT_OK)),
        DlgCreateLinkAlert(ALERT_ID_LINK, {16, 128, 584, 144}, LINK, LINK_HOVER, 0, url),
    });
    window.Run();
}

int AlertRunModalChoice(const char* text, const char* text2, unsigned urlId) {
    char url[ALERT_URL_CHARS] = {};
    BuildUrl(urlId, url);
    AlertWindow window(urlId);
    // List order matters: the fill comes first because drawing runs from first to last, and Yes is
    // the first tab stop, so it starts with the focus and Enter answers 1. The buttons stand 8
    // pixels apart around the middle: (220 + 380) / 2 = 300.
    window.DlgAddControls({
        DlgCreateFill(0, {0, 0, 600, 200}, FACE),
        DlgCreateText(0, {16, 16, 584, 96}, INK, DLG_STYLE_LINES, text),
        DlgCreateText(0, {16, 128, 584, 144}, INK, DLG_STYLE_LINES, text2),
        DlgCreateButton(DLG_COPY_ALERT, ALERT_ID_OK, {220, 167, 296, 190}, FACE, INK,
                        DLG_CTRL_DEFAULT, Text(ALERT_TEXT_YES)),
        DlgCreateButton(DLG_COPY_ALERT, ALERT_ID_NO, {304, 167, 380, 190}, FACE, INK, 0,
                        Text(ALERT_TEXT_NO)),
        DlgCreateLinkAlert(ALERT_ID_LINK, {16, 96, 584, 128}, LINK, LINK_HOVER, 0, url),
    });
    window.Run();
    return window.Choice();
}

void AlertInstall(const AlertProcs* procs) {
    s_procs.Install(procs);
    // Removing the services re-arms both flags, so the next miss is logged again.
    if (!procs) {
        s_noTexts.store(false, std::memory_order_relaxed);
        s_noDevice.store(false, std::memory_order_relaxed);
    }
}

void AlertSetOpenHookForTest(AlertOpenHook hook, void* context) {
    s_openHook = hook;
    s_openContext = context;
}
