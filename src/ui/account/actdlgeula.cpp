/*
 * Shows a licence agreement from an archive file and reports the player's first answer to the
 * parent. Creation stores the territory and calls Load, which locks the file and finds its text
 * and version; each layout then calls Fill, which breaks the text at the current width and adds
 * one list item per line. The items point into the locked file, so Unload empties the list before
 * it gives the file back. A language change runs Unload and Load and asks for a new layout, which
 * fills the list again.
 */
#include "ui/account/actdlgeula.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frametextbuild.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"

namespace {
namespace actdlgeula {

constexpr uint32_t TEXT_TITLE = 82;
constexpr uint32_t TEXT_ACCEPT = 83;
constexpr uint32_t TEXT_DECLINE = 84;
constexpr uint32_t TITLE_TEXT_STYLE = 8;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t ACCEPT_STYLES = 0x24000;
constexpr uint32_t DECLINE_STYLES = 0x22000;
constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;
constexpr float TEXT_MARGIN = 20.0f;
// Tall enough that the height should not end the measuring; if it does, Fill logs how many
// characters were left out.
constexpr float TEXT_HEIGHT = 100000.0f;
constexpr float LINE_GAP = 2.0f;

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// ---- one measured line of the agreement; its text stays in the dialog's locked file

class CLineItem : public CUiCtl {
  public:
    // The record points at an element of Fill's local array, so the structure is copied here. Its
    // characters are not: m_lineData.text still points into the locked file and is valid until
    // Unload.
    void OnCreate(void* const* record) override {
        ASSERTMSG(record[0], "msg.createParam");
        m_lineData = *static_cast<const FrameTextLine*>(record[0]);
        ASSERTMSG(m_lineData.text, "m_lineData.text");
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        // An empty line draws nothing, but OnMeasure still gives it its height, so blank lines
        // keep paragraphs apart.
        if (!(p->layerMask & 1) || !m_lineData.chars)
            return;
        CtlTextLayerText(FrameId(), m_lineData.text, m_lineData.chars, p->clientRect,
                         FRAME_TEXT_SINGLE_LINE, CTL_TEXT_STYLE_FRAME, 0, 0, nullptr, nullptr, 0);
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        // The size comes from the measured extents, without measuring again: a line from y 0 to 14
        // becomes 16 high with the gap.
        if (msg && msg->result)
            *msg->result = Coord2f{m_lineData.x1 - m_lineData.x0,
                                   m_lineData.y1 - m_lineData.y0 + LINE_GAP};
    }

  private:
    FrameTextLine m_lineData{};
};

int LineItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<CLineItem>(hdr, p1, p2);
}

// ---- the dialog

class CEula : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        // The create parameter carries the number itself in the pointer; it must not be
        // dereferenced.
        m_territory = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        if (const uint32_t title =
                FrameCreate(frame, 0, ACT_EULA_CHILD_TITLE, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)), u"TxtTitle"))
            FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        // The view makes the frame list its page, and List later fetches it from there.
        CtlViewContent content{0, CtlFrameListProc, nullptr};
        FrameCreate(frame, VIEW_STYLES, ACT_EULA_CHILD_TEXT, UiCtlViewProc, &content, u"TxtEula");
        FrameCreate(frame, ACCEPT_STYLES, ACT_EULA_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(frame, DECLINE_STYLES, ACT_EULA_CHILD_DECLINE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DECLINE)), u"BtnDecline");
        FrameApplyForm(frame, u"ActDlgEula");
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
        // Comes last because it may disable the accept button, which has to exist by then. The
        // lines are added later, when the layout gives a width.
        Load();
    }
    void OnDestroy() override { Unload(); }
    void OnLanguage(const FrameMsgLanguage*) override {
        // Load asserts that no file is held, so the old one must go first. The list stays empty
        // until the new layout calls Fill.
        Unload();
        Load();
        FrameInvalidateLayout(FrameId());
    }
    // Lines are broken for one width, so each new size measures again; a client width of 500
    // breaks them at 480.
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (msg)
            Fill(msg->clientSize.x - TEXT_MARGIN);
    }
    void OnNotify(const FrameNotify* n) override {
        if (n->notifyId != CTLBTN_NOTIFY_CLICK ||
            (n->code != ACT_EULA_CHILD_ACCEPT && n->code != ACT_EULA_CHILD_DECLINE) || m_answered)
            return;
        // Set before the parent is told, so a click that arrives during the notification is
        // ignored. Load also reads it, so that a language change does not enable the button again.
        m_answered = true;
        Enable(ACT_EULA_CHILD_ACCEPT, false);
        Enable(ACT_EULA_CHILD_DECLINE, false);
        if (n->code == ACT_EULA_CHILD_ACCEPT)
            FrameNotifyParent(FrameId(), ACT_EULA_NOTIFY_ACCEPTED, Word(m_version), nullptr);
        else
            FrameNotifyParent(FrameId(), ACT_EULA_NOTIFY_DECLINED, nullptr, nullptr);
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    uint32_t List() const {
        const uint32_t view = Child(ACT_EULA_CHILD_TEXT);
        return view ? CtlViewGetPage(view) : 0;
    }
    void Enable(uint32_t code, bool enabled) {
        if (const uint32_t child = Child(code))
            FrameEnable(child, enabled);
    }
    // Expects the state that Unload leaves behind. A territory out of range or a file without text
    // disables acceptance, and Fill adds nothing while m_text is null.
    void Load() {
        ASSERTMSG(!m_file, "!m_file");
        ASSERTMSG(!m_locked, "!m_text");
        // The territory is the server's word: one without an agreement shows none and cannot
        // be accepted.
        if (m_territory >= ACT_EULA_TERRITORIES) {
            LogMsg(LOG_ERROR, "UI: no licence agreement for territory %u", m_territory);
            Enable(ACT_EULA_CHILD_ACCEPT, false);
            return;
        }
        // Undoes the disabling by an earlier text that could not be read, unless the player has
        // already answered.
        Enable(ACT_EULA_CHILD_ACCEPT, !m_answered);
        const uint32_t fileId = ActEulaGetFile(m_territory, ActServices().TextGetLanguage());
        if (!fileId)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        m_file = FileOpen(path, FILE_OPEN_READ, nullptr);
        if (!m_file) {
            LogMsg(LOG_ERROR, "UI: licence agreement file %u cannot be opened", fileId);
            return;
        }
        uint32_t bytes = 0;
        m_locked = FileLockText(m_file, &bytes);
        // A failed lock needs no test of its own, since a null pointer yields no text. The file
        // stays held on that path, and Unload releases it.
        m_text = ActEulaShownText(static_cast<const char16_t*>(m_locked), bytes, &m_chars);
        // A damaged file reads as no text: an agreement nobody could read is not accepted.
        if (!m_text) {
            LogMsg(LOG_ERROR, "UI: licence agreement file %u holds no text", fileId);
            Enable(ACT_EULA_CHILD_ACCEPT, false);
            return;
        }
        m_version = ActEulaGetVersion(m_territory);
    }
    // The order matters: items first, then the lock, which needs the open file, and the file last.
    // It also runs after a Load that stopped early, so there may be no lock to release.
    void Unload() {
        // The lines point into the text.
        if (const uint32_t list = List())
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        if (m_locked)
            FileUnlock(m_file, m_locked);
        m_locked = nullptr;
        m_text = nullptr;
        m_chars = 0;
        m_file = HandleCloseSafe(m_file);
    }
    void Fill(float width) {
        const uint32_t list = List();
        if (!m_text || !list)
            return;
        // The items are numbered from 0 on each call, so those of the previous width must be gone
        // first.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        const char16_t* text = m_text;
        const uint32_t chars = m_chars;
        CArray<FrameTextLine> lines(64);
        const FrameTextParams params{FRAME_TEXT_FILL_LINES, nullptr, nullptr, &lines, nullptr};
        CtlTextMeasureText(FrameId(), text, chars, Rect2f{0, 0, width, TEXT_HEIGHT}, 0,
                           CTL_TEXT_STYLE_FRAME, 0, &params);
        // The lines were broken in the dialog's text style, so each item gets the same one; with
        // another style the characters would not fit the measured extents.
        const uint32_t style = FrameGetTextStyle(FrameId());
        uint32_t consumed = 0;
        for (uint32_t i = 0; i < lines.Count(); ++i) {
            // Adds up the characters each line takes from the text. If 1000 characters yield lines
            // that take 950, the sum falls short and the error below is logged.
            consumed += lines[i].advance;
            if (const uint32_t item = CtlFrameListAddItem(list, 0, i, LineItemProc, &lines[i]))
                FrameSetTextStyle(item, style);
        }
        if (consumed < chars)
            LogMsg(LOG_ERROR, "UI: licence agreement shows %u of its %u characters", consumed,
                   chars);
    }

    uint32_t m_territory = 0;
    HFile m_file = nullptr;
    void* m_locked = nullptr;
    const char16_t* m_text = nullptr; // inside the locked contents, past the mark
    uint32_t m_chars = 0;
    uint32_t m_version = 0;
    bool m_answered = false;
};

} // namespace actdlgeula
} // namespace

// The range is tested before the table is asked, because the territory comes from outside the
// program.
uint32_t ActEulaGetVersion(uint32_t territory) {
    if (territory >= ACT_EULA_TERRITORIES)
        return 0;
    const ConstEula* record = ConstEulaGet(territory);
    return record ? record->count : 0;
}

uint32_t ActEulaGetFile(uint32_t territory, uint32_t language) {
    if (territory >= ACT_EULA_TERRITORIES)
        return 0;
    const ConstEula* record = ConstEulaGet(territory);
    // Languages 0 to 10 have an entry of their own; 11 and above read entry 0, which also keeps
    // the index inside the array.
    return record ? record->text[language < ACT_EULA_LANGUAGES ? language : 0] : 0;
}

const char16_t* ActEulaShownText(const char16_t* locked, uint32_t bytes, uint32_t* chars) {
    using namespace actdlgeula;
    *chars = 0;
    // An odd last byte is dropped by the division: 7 bytes give 3 characters, and 2 after a
    // leading mark. A file that holds just the mark ends at 0 and counts as no text.
    uint32_t count = locked ? bytes / sizeof(char16_t) : 0;
    if (count && locked[0] == BYTE_ORDER_MARK) {
        ++locked;
        --count;
    }
    if (!count)
        return nullptr;
    *chars = count;
    // Points into the caller's buffer, so it is valid just as long as the file stays locked.
    return locked;
}

int ActDlgEulaProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actdlgeula::CEula>(hdr, p1, p2);
}
