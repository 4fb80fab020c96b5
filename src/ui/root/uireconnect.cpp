/*
 * Implements a dialog with an icon, a message and Yes and No buttons, plus an optional timer that
 * keeps Yes disabled until it runs out. Creation builds the children and, for a countdown,
 * registers the frame for updates; each update advances the timer until it reaches zero, which
 * removes the timer child, enables Yes and ends the registration. Button clicks are passed to the
 * parent as the dialog's own notifications. The icon's image list belongs to the class: class init
 * creates it, class term closes it, and the dialogs in between share it.
 */
#include "ui/root/uireconnect.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctllayout.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/root/uistate.h"
#include "ui/root/uitimer.h"

namespace {

enum : uint32_t {
    FILE_ICONS = 144535,
    ICON_RECONNECT = 1,
    TEXT_YES = 25,
    TEXT_NO = 26,
    STYLE_DIALOG_ADD = 0x10,
    STYLE_YES = 0x224000,
    STYLE_NO = 0x222000,
    STYLE_MESSAGE = 0x20000,
    STYLE_TIMER = 0x28000,
    NOTIFY_CLICK = 6,
};
// Negative because the timer counts up towards zero: -3 means three seconds left, and any value of
// zero or more means finished.
constexpr int32_t COUNTDOWN_SECONDS = -3;

HANDLE s_imageList;

class CDlgReconnect final : public CUiCtl {
  public:
    // Adds the bit to the styles already in the query instead of replacing them, so the creator's
    // styles are kept.
    static void OnAttach(FrameBaseQuery* query) { *query->styles |= STYLE_DIALOG_ADD; }
    static void OnClassInit() {
        // A second init without a term between them would overwrite the handle and lose the first
        // list.
        ASSERTMSG(!s_imageList, "!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_ICONS, path);
        s_imageList = FrameImageListCreate(0, 7, 0, Coord2u{64, 64}, Coord2u{256, 64}, path, 3);
    }
    static void OnClassTerm() {
        if (s_imageList)
            HandleClose(s_imageList);
        // Cleared so that the assertion in OnClassInit holds if the class is initialised again.
        s_imageList = nullptr;
    }

    void OnCreate(void* const* record) override {
        m_layout.SetFrame(FrameId());
        // The parameters are read only during creation and the pointer is not kept, so the caller
        // may pass a local struct.
        const auto* params = static_cast<const UiReconnectParams*>(record[0]);
        ASSERTMSG(params, "msg.createParam");
        const uint32_t frame = FrameId();
        FrameAddClass(frame, UiCtlDlgProc, 0);
        FrameCreate(frame, STYLE_YES, DLG_RECONNECT_YES, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_YES)), u"BtnYes");
        FrameCreate(frame, STYLE_NO, DLG_RECONNECT_NO, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_NO)), u"BtnNo");
        // The message's text is the server's coded text: the markup control decodes it.
        CArray<char16_t> message;
        // The buffer and the content struct that points into it are locals, valid only until this
        // method returns.
        TextBufferEncodeId(&message, params->text);
        CtlViewContent content = {0, CtlTextMlProc, message.Ptr()};
        FrameCreate(frame, STYLE_MESSAGE, DLG_RECONNECT_MESSAGE, UiCtlViewProc, &content,
                    u"TxtMessage");
        CtlImageListImage icon = {s_imageList, ICON_RECONNECT};
        // Without an image list the icon child is still created, only with no image to show.
        FrameCreate(frame, 0, DLG_RECONNECT_ICON, CtlImageListProc, s_imageList ? &icon : nullptr,
                    u"ImgIcon");
        if (params->countdown) {
            // Must be set before the timer child is created, because that child's first text is
            // formatted from this value.
            UiTimerSetSeconds(&m_countdown, COUNTDOWN_SECONDS);
            if (const uint32_t yes = FrameGetChild(frame, DLG_RECONNECT_YES))
                FrameEnable(yes, false);
            CArray<char16_t> text;
            FrameCreate(frame, STYLE_TIMER, DLG_RECONNECT_TIMER, CtlTextProc,
                        const_cast<char16_t*>(UiTimerFormat(&m_countdown, &text)), u"TxtTimer");
            // Only a dialog with a countdown listens for updates; the others never reach Advance
            // this way.
            FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
        }
        // Comes last, when the children, including the optional timer, already exist.
        FrameApplyForm(frame, u"DlgReconnect");
    }

    void OnUpdate(const FrameMsgUpdate* msg) override {
        if (msg)
            Advance(msg->elapsed);
    }
    void OnNotify(const FrameNotify* notify) override {
        if (notify)
            OnChildNotify(*notify);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        Rect2f rect{0, 0, r->clientSize.x, r->clientSize.y};
        m_layout.Arrange(&rect);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* msg) {
        // The base classes have already written a result; it is replaced only when the layout
        // gives both a width and a height, so an empty layout leaves theirs standing.
        const Coord2f size = m_layout.Measure(Coord2f{msg->w, msg->h});
        if (size.x != 0 && size.y != 0)
            *msg->result = size;
    }

  private:
    // Moves the countdown on and either ends it or refreshes its text. One long update is enough
    // to finish: 10 seconds added to -3 passes zero at once.
    void Advance(float elapsed) {
        const uint32_t frame = FrameId();
        bool changed = false;
        UiTimerAdvance(&m_countdown, elapsed, &changed);
        if (UiTimerGetSeconds(&m_countdown) >= 0) {
            if (const uint32_t timer = FrameGetChild(frame, DLG_RECONNECT_TIMER))
                FrameDestroy(timer);
            if (const uint32_t yes = FrameGetChild(frame, DLG_RECONNECT_YES))
                FrameEnable(yes, true);
            // Without this, each further update would run the finishing branch again.
            FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
        } else if (changed) {
            CArray<char16_t> text;
            if (const uint32_t timer = FrameGetChild(frame, DLG_RECONNECT_TIMER))
                CtlTextSetCodedText(timer, UiTimerFormat(&m_countdown, &text));
        }
    }
    void OnChildNotify(const FrameNotify& notify) {
        // Incoming clicks share one id and are told apart by child code; outgoing, the two answers
        // differ by id, 6 for Yes and 7 for No.
        if (notify.notifyId != NOTIFY_CLICK)
            return;
        if (notify.code == DLG_RECONNECT_YES)
            FrameNotifyParent(FrameId(), DLG_RECONNECT_NOTIFY_YES, nullptr, nullptr);
        else if (notify.code == DLG_RECONNECT_NO)
            FrameNotifyParent(FrameId(), DLG_RECONNECT_NOTIFY_NO, nullptr, nullptr);
    }

    Ui::CLayout m_layout;
    float m_countdown = 0;
};

} // namespace

int DlgReconnectProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    // The class messages go to static functions, as they concern state shared by the dialogs.
    // Measuring is routed separately so that OnMeasured runs after the base classes; everything
    // else goes to the instance's handlers.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        CDlgReconnect::OnAttach(static_cast<FrameBaseQuery*>(param1));
        return 0;
    case FRAME_MSG_CLASS_INIT:
        CDlgReconnect::OnClassInit();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        CDlgReconnect::OnClassTerm();
        return 0;
    case FRAME_MSG_MEASURE:
        return UiCtlMeasureAfterBase<CDlgReconnect>(hdr, param1, param2);
    default:
        return UiCtlProc<CDlgReconnect>(hdr, param1, param2);
    }
}
