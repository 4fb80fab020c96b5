/*
 * Gives the engine's edit controls this interface's look. UiCtlEditProc and UiCtlEditAutoProc take
 * different base classes, but both add UiCtlEditBoxProc on creation, and that class draws the box,
 * caret, selection, language mark and text. The materials and images for the caret, selection and
 * mark are shared in s_edit, made at class init and released at class term. UiCtlLabelEditProc
 * sets a label beside such an edit box: it passes the edit messages down to the box and the box's
 * notifications up to the owner.
 */
#include "ui/controls/uictledit.h"

#include "base/rtl/handle.h"
#include "controls/ctledit.h"
#include "controls/ctleditac.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/input.h"
#include "gr/prim.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlautocomplete.h"
#include "ui/controls/uictlime.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"
#include "ui/controls/uictltip.h"

namespace {
namespace uictledit {

constexpr uint32_t ELEMENT_BACKGROUND = 0;
constexpr uint32_t ELEMENT_CARET = 1;
constexpr uint32_t ELEMENT_LANGUAGE = 12;
constexpr uint32_t ELEMENT_SELECTION = 13;

constexpr uint32_t ART_BOX = 134716;
constexpr uint32_t ART_BOX_ACTIVE = 134717;
constexpr uint32_t ART_LANGUAGES = 8959;
constexpr uint32_t LANGUAGE_IMAGES = 24;

constexpr uint32_t CARET_COLOR = 0xFFF0F0F0;
constexpr uint32_t SELECTION_COLOR = 0x60A096DC;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_TEXT_DIM = 0xFFA0A0A0;
constexpr uint32_t TEXT_CAPS_WARNING = 42;

// The input method's languages without a mark of their own, and the two whose conversion
// modes have images past the plain ones.
constexpr uint32_t IME_LANG_NONE = 0;
constexpr uint32_t IME_LANG_CHT = 2;
constexpr uint32_t IME_LANG_CHS = 3;
constexpr uint32_t IME_LANG_UNMARKED = 5;
constexpr uint32_t IME_CONVERSION_SHIFT = 16;

struct EditArt {
    HANDLE caret = nullptr;
    HANDLE selection = nullptr;
    HANDLE languages = nullptr;
};
EditArt s_edit;

// Each handle is tested on its own, so another call neither overwrites a handle in use, which
// would leak it, nor skips one that could not be made before.
void CreateArt() {
    if (!s_edit.caret)
        s_edit.caret = GrMaterialCreateSolidColorEx(&CARET_COLOR, SOLID_MATERIAL_FLAGS, 0);
    if (!s_edit.selection)
        s_edit.selection = GrMaterialCreateSolidColorEx(&SELECTION_COLOR, SOLID_MATERIAL_FLAGS, 0);
    if (!s_edit.languages)
        s_edit.languages = UiCtlArtImageList(17, 7, 0, Coord2u{17, 17}, Coord2u{128, 128},
                                             ART_LANGUAGES, LANGUAGE_IMAGES);
}

void ReleaseArt() {
    s_edit.caret = HandleCloseSafe(s_edit.caret);
    s_edit.selection = HandleCloseSafe(s_edit.selection);
    s_edit.languages = HandleCloseSafe(s_edit.languages);
}

// The out model is cleared first, so that the caller finds null rather than a stale pointer when
// there is no material to draw with.
void Solid(uint32_t frameId, HANDLE material, const FrameMsgBuildElement& e) {
    if (e.outModel)
        *e.outModel = nullptr;
    if (material)
        FrameSetLayerModel(frameId, e.rect, material, Coord2f{1, 1}, Coord2f{0, 0}, e.layer,
                           e.outModel);
}

// Only the box with the focus shows the mark, since the input method's state is read without
// naming a frame. When the focus, the image list or a fitting image is missing, the element is
// left without a model.
void LanguageMark(uint32_t frameId, const FrameMsgBuildElement& e) {
    if (e.outModel)
        *e.outModel = nullptr;
    uint32_t image = 0;
    if (!FrameHasFocus(frameId) || !s_edit.languages ||
        !UiCtlEditImeImage(EventGetImeValue2(), EventGetImeValue1(), &image))
        return;
    FrameSetLayerImage(frameId, e.rect, s_edit.languages, image, e.layer, e.outModel);
}

// Answers 1 for an element handled here, even when it stayed empty, and -1 for one that the caller
// must hand to the base class.
int BuildElement(uint32_t frameId, const FrameMsgBuildElement& e) {
    switch (e.element) {
    case ELEMENT_BACKGROUND: {
        // A read-only box keeps the plain art even with the focus, as nothing can be typed into
        // it.
        const bool active = FrameHasFocus(frameId) && !CtlEditIsReadOnly(frameId);
        UiCtlArtGrid(frameId, e.rect, active ? ART_BOX_ACTIVE : ART_BOX, Coord2u{32, 16},
                     UI_ART_TEX, e.layer);
        return 1;
    }
    case ELEMENT_CARET:
        Solid(frameId, s_edit.caret, e);
        return 1;
    case ELEMENT_SELECTION:
        Solid(frameId, s_edit.selection, e);
        return 1;
    case ELEMENT_LANGUAGE:
        LanguageMark(frameId, e);
        return 1;
    default:
        return -1; // the engine's own
    }
}

// A nonzero third word wins over both colours here, also on a disabled box; with 0 the text is
// 0xFFF0F0F0 when enabled and 0xFFA0A0A0 when not.
void DrawText(uint32_t frameId, const FrameMsgText& t) {
    // A class above may colour the text through the record's third word.
    const uint32_t own = FrameIsEnabled(frameId) ? COLOR_TEXT : COLOR_TEXT_DIM;
    CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME, t.word2,
                     t.word3 ? t.word3 : own,
                     static_cast<const FrameTextParams*>(t.data),
                     reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
}

// ---- the labelled edit box

constexpr uint32_t LABELEDIT_CHILD_STYLES = 0x300;
constexpr uint32_t LABEL_EFFECTS = 16;
constexpr uint32_t LABEL_PLACEMENT = 148;         // top left, taking its width from the margins
constexpr uint32_t LABELEDIT_EDIT_PLACEMENT = 48; // top, the width left
// UiCtlLabelEditProc tests these two as the ends of one range, so the label's own messages have to
// be numbered after the last.
constexpr uint32_t FIRST_EDIT_MSG = CTL_EDIT_MSG_IS_READ_ONLY;
constexpr uint32_t LAST_EDIT_MSG = CTL_EDIT_MSG_GET_CHILD_CLASSES;

// Keeps no child ids: both children are looked up by code on each use, so one that could not be
// created reads as 0 and is passed over.
class CLabelEdit final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* create = static_cast<const UiCtlLabelEditCreate*>(record ? record[0] : nullptr);
        const uint32_t frameId = FrameId();
        const uint32_t styles = (create ? create->editStyles : 0) | LABELEDIT_CHILD_STYLES;
        FrameCreate(frameId, styles, UI_LABELEDIT_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        const uint32_t label =
            FrameCreate(frameId, LABELEDIT_CHILD_STYLES, UI_LABELEDIT_CHILD_LABEL, CtlTextMlProc,
                        const_cast<char16_t*>(create ? create->label : nullptr), nullptr);
        if (label) {
            FrameSendMsg(label, CTL_TEXTML_MSG_SET_EFFECTS,
                         reinterpret_cast<void*>(uintptr_t(LABEL_EFFECTS)), nullptr);
            FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);
        }
    }
    // Only the edit box follows the state; the label is left as it is.
    void OnEnable(bool on) override {
        if (const uint32_t edit = Child(UI_LABELEDIT_CHILD_EDIT))
            FrameEnable(edit, on);
    }
    // Of the edit box's notifications, those from change to tab are repeated with id and
    // parameters unchanged, so an owner can listen as it would to a plain edit box. Whatever the
    // label sends stops here.
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == UI_LABELEDIT_CHILD_EDIT && n->notifyId >= CTL_EDIT_NOTIFY_CHANGE &&
            n->notifyId <= CTL_EDIT_NOTIFY_TAB)
            FrameNotifyParent(FrameId(), n->notifyId, n->param1, n->param2);
    }
    void OnLayout(const FrameMsgRectChanged* m) override { Place(m->clientSize); }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        // Replaces the base classes' result: the width is all that was offered and the height is
        // that of the taller child, so 22 for an edit box of 22 beside a label of 16.
        const Coord2f available{m->w, m->h};
        *m->result = Coord2f{m->w, MathMax(Height(UI_LABELEDIT_CHILD_EDIT, available),
                                           Height(UI_LABELEDIT_CHILD_LABEL, available))};
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

  private:
    float Height(uint32_t code, Coord2f available) const {
        const uint32_t child = Child(code);
        return child ? FrameMeasure(child, available).y : 0.0f;
    }
    // The label sits beside the edit box, centred on its line when it is the shorter.
    void Place(Coord2f size) {
        const uint32_t edit = Child(UI_LABELEDIT_CHILD_EDIT);
        const uint32_t label = Child(UI_LABELEDIT_CHILD_LABEL);
        Rect2f m{0, 0, size.x, size.y};
        if (label) {
            // An edit box 22 high and a label 16 high give (22 - 16) / 2 = 3 of space above the
            // label. A taller label gives a negative lift and stays at the top.
            const float lift =
                (Height(UI_LABELEDIT_CHILD_EDIT, size) - Height(UI_LABELEDIT_CHILD_LABEL, size)) /
                2;
            if (lift > 0)
                FrameMarginsShrink(lift, FRAME_MARGINS_TOP, &m);
            FrameLayoutInMargins(label, LABEL_PLACEMENT, &m, nullptr);
        }
        // Laying out the label has cut its width off the margins, and that must stay for the edit
        // box. The lift must not, so top and bottom are put back to the full height.
        m.y0 = 0;
        m.y1 = size.y;
        FrameMarginsShrink(FrameGetTextHeight(FrameId()) / 2, FRAME_MARGINS_LEFT, &m);
        if (edit)
            FrameLayoutInMargins(edit, LABELEDIT_EDIT_PLACEMENT, &m, nullptr);
    }
};

} // namespace uictledit
} // namespace

// Writes *image only on true. With nothing in the upper 16 bits, conversion 0 gives image 0 and
// any other value gives the language's own number, so language 3 gives 3. With a mode there,
// 0x20000 gives 2 + 4 = 6 for language 2 and 2 + 15 = 17 for language 3; other languages have no
// image. Language 3 with 0x90000 comes to 24, one past the last image, and is refused.
bool UiCtlEditImeImage(uint32_t language, uint32_t conversion, uint32_t* image) {
    using namespace uictledit;
    if (language == IME_LANG_NONE || language == IME_LANG_UNMARKED)
        return false;
    uint32_t index = 0;
    if (conversion < (1u << IME_CONVERSION_SHIFT))
        index = conversion ? language : 0;
    else if (language == IME_LANG_CHT)
        index = (conversion >> IME_CONVERSION_SHIFT) + 4;
    else if (language == IME_LANG_CHS)
        index = (conversion >> IME_CONVERSION_SHIFT) + 15;
    else
        return false;
    // The values come from the system's input method: an image the art lacks is not shown.
    if (index >= LANGUAGE_IMAGES)
        return false;
    *image = index;
    return true;
}

int UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictledit;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        CreateArt();
        break;
    case FRAME_MSG_CLASS_TERM:
        ReleaseArt();
        break;
    case FRAME_MSG_BUILD_ELEMENT: {
        const int answer = BuildElement(frameId, *static_cast<const FrameMsgBuildElement*>(p1));
        if (answer >= 0)
            return answer;
        break;
    }
    case FRAME_MSG_ENABLE:
        // The text colour depends on the enabled state, so the drawn content is out of date once
        // it changes.
        FrameInvalidateContent(frameId);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{6, 3, 6, 3};
        return 0;
    case CTL_EDIT_MSG_DRAW_TEXT:
        if (p1)
            DrawText(frameId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    case CTL_EDIT_MSG_GET_CAPS_WARNING:
        if (p2)
            *static_cast<CtlEditCapsWarning*>(p2) =
                CtlEditCapsWarning{TextEncodeId(TEXT_CAPS_WARNING), UiCtlTipProc};
        break;
    case CTL_EDIT_MSG_GET_CHILD_CLASSES:
        if (p2)
            *static_cast<CtlEditChildClasses*>(p2) = CtlEditChildClasses{
                .candidateProc = UiCtlImeCandProc,
                .readingProc = UiCtlImeReadingProc,
                .scrollProc = UiCtlScrollProc,
            };
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The same skin over another base class, plus the classes and limits of the suggestion list, which
// are answered here without asking the base.
int UiCtlEditAutoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        break;
    case CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES:
        if (p2)
            *static_cast<CtlEditAutoCompleteClasses*>(p2) =
                CtlEditAutoCompleteClasses{.itemProc = UiCtlSelectTextProc,
                                           .listProc = UiCtlAutoListProc,
                                           .xOffset = 1.0f,
                                           .extraWidth = -1.0f,
                                           .gapAbove = 0,
                                           .offsetBelow = 0,
                                           .maxHeight = 100.0f};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictledit;
    const uint32_t msgId = hdr->msgId;
    if (msgId >= FIRST_EDIT_MSG && msgId <= UI_LABELEDIT_MSG_SET_LABEL_COLOR) {
        // While the frame has no instance there is nothing to pass the message to, and 0 is the
        // answer.
        if (!hdr->param || !*hdr->param)
            return 0;
        const auto* ctl = static_cast<const CLabelEdit*>(CUiCtl::GetInstance(hdr));
        // Three ways lead on from here: the edit range goes to the box, the colour message to the
        // label, and what lies between measures the label.
        if (msgId <= LAST_EDIT_MSG) {
            const uint32_t edit = ctl->Child(UI_LABELEDIT_CHILD_EDIT);
            return edit ? FrameSendMsg(edit, msgId, p1, p2) : 0;
        }
        const uint32_t label = ctl->Child(UI_LABELEDIT_CHILD_LABEL);
        if (!label)
            return 0;
        if (msgId == UI_LABELEDIT_MSG_SET_LABEL_COLOR)
            return p1 ? FrameSendMsg(label, CTL_TEXTML_MSG_SET_TEXT_COLOR, p1, p2) : 0;
        if (p2) {
            Coord2f pos, size;
            FrameGetRect(hdr->frameId, &pos, &size, nullptr, nullptr);
            *static_cast<Coord2f*>(p2) = FrameMeasure(label, size);
        }
        return 1;
    }
    // Kept out of UiCtlProc because the base classes must measure first; OnMeasured then
    // overwrites their result.
    if (msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<CLabelEdit>(hdr, p1, p2);
    return UiCtlProc<CLabelEdit>(hdr, p1, p2);
}
