/*
 * Runs a dialog of labelled sliders over one state record shared by the whole process. Creation
 * makes the children, places them through a form and fills their texts from the record. A slider's
 * change notice then brings the clamped value back into the record and rewrites the dependent
 * texts; the four model rows also send the complete 3-D settings to the sound system, while
 * category rows stop at storing and showing. Children are found by code alone, so creation,
 * placement and notice handling must keep the same code arithmetic.
 */
#include "ui/dialog/dlgdevsound.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameform.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictltip.h"
#include "ui/dialog/dlgoptutil.h"

#include <algorithm>
#include <iterator>

namespace dlgdevsound {

constexpr uint32_t DIALOG_STYLE = 0x20;
constexpr uint32_t LABEL_STYLE = 0xA0000;
constexpr uint32_t VALUE_CHARS = 64;
constexpr uint32_t TEXT_LITERAL = 8; // %str1% as literal text: a literal as a whole coded string
constexpr int32_t ATTENUATION_MIN = -4000;
constexpr int32_t ATTENUATION_MAX = 0;

// Form geometry: one row of 24 units per slider or derived text, the first at y 24.
constexpr int32_t ROW_HEIGHT = 24;
constexpr int32_t FIRST_ROW_Y = 24;
constexpr int32_t LABEL_X = 20, LABEL_W = 64;
constexpr int32_t SLIDER_X = 84, SLIDER_W = 256;
constexpr int32_t VALUE_X = 340, VALUE_W = 64;
constexpr int32_t DERIVED_W = 192;
constexpr float WINDOW_W = 404.0f;
constexpr int32_t WINDOW_EXTRA_H = 48;

enum class Kind { ROLLOFF, PERCENT, DISTANCE };

// One entry drives creation, placement, display and clamping of its row, so the slider's range and
// the stored value's range cannot drift apart.
struct Row {
    const char16_t* label;
    uint32_t code; // the slider; the label is the code before, the value text the code after
    int32_t min, max;
    Kind kind;
};
constexpr Row s_rows[] = {
    {u"FallOff", DLG_DEV_SOUND_ROLLOFF, 0, 1000, Kind::ROLLOFF},
    {u"MinDist", DLG_DEV_SOUND_MINIMUM, 0, 100, Kind::PERCENT},
    {u"MaxDist", DLG_DEV_SOUND_MAXIMUM, 1, 10000, Kind::PERCENT},
    {u"DefDist", DLG_DEV_SOUND_DISTANCE, 1, 500, Kind::DISTANCE},
};

constexpr const char16_t* s_categories[DLG_DEV_SOUND_CATEGORIES] = {
    u"default", u"fires",  u"watfall", u"shrine",  u"skillb",  u"skills",  u"skillw", u"axehit",
    u"hamhit",  u"swohit", u"arrhit",  u"maghit",  u"woosh",   u"plyvoc",  u"monvoc", u"ambloop",
    u"ambone",  u"feet",   u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech",
};

// In field order: rolloff, minimum, maximum, distance. Each lies within its row's range, and the
// empty braces set all attenuations to 0, the top of theirs.
constexpr DlgDevSoundState s_initial = {100, 30, 1200, 90, {}};
DlgDevSoundState s_state = s_initial;
// Counts the open dialogs; it serves the log message and does not stop a second one.
uint32_t s_instance;

constexpr DlgDevSoundProcs s_procsDefault = {.SndSet3dSettings = SndSet3dSettings};
constinit CUpcall<DlgDevSoundProcs> s_procs(&s_procsDefault);

// Callers dereference the result untested, so each code in s_rows needs a case here.
uint32_t* RowValue(uint32_t code) {
    switch (code) {
    case DLG_DEV_SOUND_ROLLOFF:
        return &s_state.rolloff;
    case DLG_DEV_SOUND_MINIMUM:
        return &s_state.minimum;
    case DLG_DEV_SOUND_MAXIMUM:
        return &s_state.maximum;
    case DLG_DEV_SOUND_DISTANCE:
        return &s_state.distance;
    default:
        return nullptr;
    }
}

// A missing child is skipped, so a text set before its label exists is lost without notice.
void SetText(uint32_t frame, uint32_t code, const char16_t* text) {
    if (const uint32_t child = FrameGetChild(frame, code))
        CtlTextSetText(child, text);
}

void ShowDerived(uint32_t frame) {
    char16_t text[VALUE_CHARS];
    const double distance = s_state.distance;
    // The double operand keeps the fraction. With the starting values, 90 * 30 / 100 shows 27.00
    // and 90 * 1200 / 100 shows 1080.00.
    StrPrintf(text, VALUE_CHARS, u"DefMinDist: %.2f'", distance * s_state.minimum / 100.0);
    SetText(frame, DLG_DEV_SOUND_DEF_MIN_TEXT, text);
    StrPrintf(text, VALUE_CHARS, u"DefMaxDist: %.2f'", distance * s_state.maximum / 100.0);
    SetText(frame, DLG_DEV_SOUND_DEF_MAX_TEXT, text);
}

void ShowRow(uint32_t frame, const Row& row) {
    char16_t text[VALUE_CHARS];
    const uint32_t v = *RowValue(row.code);
    switch (row.kind) {
    case Kind::ROLLOFF:
        StrPrintf(text, VALUE_CHARS, u"%.2f", v / 100.0);
        break;
    case Kind::PERCENT:
        StrPrintf(text, VALUE_CHARS, u"%u%%", v);
        break;
    default:
        StrPrintf(text, VALUE_CHARS, u"%u'", v);
        break;
    }
    SetText(frame, row.code + 1, text);
    // The derived texts depend on minimum, maximum and distance, but not on rolloff.
    if (row.kind != Kind::ROLLOFF)
        ShowDerived(frame);
}

void ShowCategory(uint32_t frame, uint32_t j) {
    char16_t text[VALUE_CHARS];
    StrPrintf(text, VALUE_CHARS, u"%d", s_state.attenuation[j]);
    // The value text follows its slider: category 5 has slider 15 + 15 = 30 and text 31.
    SetText(frame, DLG_DEV_SOUND_CATEGORY_FIRST + 3 * j + 1, text);
}

uint32_t Label(uint32_t frame, uint32_t code, const char16_t* text) {
    const uint32_t label = FrameCreate(frame, LABEL_STYLE, code, CtlTextProc, nullptr, nullptr);
    if (label)
        CtlTextSetText(label, text);
    return label;
}

void Slider(uint32_t frame, uint32_t code, int32_t min, int32_t max, int32_t value) {
    const uint32_t slider = FrameCreate(frame, 0, code, UiCtlSliderProc, nullptr, nullptr);
    if (slider)
        DlgOptSliderInit(slider, min, max, value);
}

void Place(uint32_t frame) {
    // The array is filled exactly: 4 rows of 3, 2 derived texts and 23 categories of 3 make 83.
    // The add lambda has no bound check, so a new row needs a larger DLG_DEV_SOUND_CONTROLS.
    FrameFormControl controls[DLG_DEV_SOUND_CONTROLS] = {};
    uint32_t count = 0;
    int32_t y = FIRST_ROW_Y;
    auto add = [&](uint32_t code, int32_t x, int32_t w) {
        controls[count++] = {code, x, y, uint32_t(w), uint32_t(ROW_HEIGHT), 0, 0, 0};
    };
    // Takes the label's code, whereas s_rows and the category constant name the slider; hence the
    // - 1 at both calls.
    auto row = [&](uint32_t label) {
        add(label, LABEL_X, LABEL_W);
        add(label + 1, SLIDER_X, SLIDER_W);
        add(label + 2, VALUE_X, VALUE_W);
        y += ROW_HEIGHT;
    };
    for (const Row& r : s_rows)
        row(r.code - 1);
    for (uint32_t code : {DLG_DEV_SOUND_DEF_MIN_TEXT, DLG_DEV_SOUND_DEF_MAX_TEXT}) {
        add(code, LABEL_X, DERIVED_W);
        y += ROW_HEIGHT;
    }
    for (uint32_t j = 0; j < DLG_DEV_SOUND_CATEGORIES; ++j)
        row(DLG_DEV_SOUND_CATEGORY_FIRST - 1 + 3 * j);
    // The design size is the window's, so each control sits where its numbers say.
    const uint32_t height = uint32_t(y - FIRST_ROW_Y + WINDOW_EXTRA_H);
    // After 29 rows y is 24 + 29 * 24 = 720, which makes the height 720 - 24 + 48 = 744. The width
    // 404 is the value column's right edge, 340 + 64.
    const uint32_t defSize[2] = {uint32_t(WINDOW_W), height};
    FrameCreateForm(frame, u"GmView-DlgDevSound", defSize, count, controls);
    FrameSetRect(frame, Coord2f{0, 0}, Coord2f{WINDOW_W, float(height)});
}

void Build(uint32_t frame) {
    CArray<char16_t> title;
    FrameSetTitle(frame,
                  TextBufferEncode(&title, TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"DlgDevSound", 0));
    for (const Row& r : s_rows) {
        Label(frame, r.code - 1, r.label);
        Slider(frame, r.code, r.min, r.max, int32_t(*RowValue(r.code)));
        Label(frame, r.code + 1, u"");
    }
    Label(frame, DLG_DEV_SOUND_DEF_MIN_TEXT, u"");
    Label(frame, DLG_DEV_SOUND_DEF_MAX_TEXT, u"");
    for (uint32_t j = 0; j < DLG_DEV_SOUND_CATEGORIES; ++j) {
        const uint32_t slider = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * j;
        Label(frame, slider - 1, s_categories[j]);
        Slider(frame, slider, ATTENUATION_MIN, ATTENUATION_MAX, s_state.attenuation[j]);
        Label(frame, slider + 1, u"");
    }
    Place(frame);
    // Filling waits until all labels exist, because ShowRow also writes the derived texts, which
    // are created after the rows.
    for (const Row& r : s_rows)
        ShowRow(frame, r);
    for (uint32_t j = 0; j < DLG_DEV_SOUND_CATEGORIES; ++j)
        ShowCategory(frame, j);
}

void Apply() {
    // Sends all four values whichever one moved. Hundredths and percents become factors and feet
    // are multiplied by 12: the starting values go out as 1.0, 0.3, 12.0 and 1080.0.
    s_procs.Get().SndSet3dSettings(float(s_state.rolloff) / 100.0f, float(s_state.minimum) / 100.0f,
                                   float(s_state.maximum) / 100.0f,
                                   float(s_state.distance) * 12.0f);
}

// A slider moved: only a slider's notice counts, and its value is pulled into the row's range
// before anything uses it.
void OnChanged(uint32_t frame, const FrameNotify& n) {
    for (const Row& r : s_rows) {
        if (n.code != r.code)
            continue;
        *RowValue(r.code) = uint32_t(std::clamp(CtlSliderGetValue(n.frameId), r.min, r.max));
        ShowRow(frame, r);
        Apply();
        return;
    }
    // The first test keeps the unsigned subtraction from wrapping; the remainder then rejects
    // labels and value texts. Code 30 gives 15 / 3, category 5, while 29 and 31 leave remainders 2
    // and 1.
    if (n.code < DLG_DEV_SOUND_CATEGORY_FIRST || (n.code - DLG_DEV_SOUND_CATEGORY_FIRST) % 3)
        return;
    const uint32_t j = (n.code - DLG_DEV_SOUND_CATEGORY_FIRST) / 3;
    // Code 84 would pass the remainder test as category 23, one past the array.
    if (j >= DLG_DEV_SOUND_CATEGORIES)
        return;
    s_state.attenuation[j] =
        std::clamp(CtlSliderGetValue(n.frameId), ATTENUATION_MIN, ATTENUATION_MAX);
    ShowCategory(frame, j);
}

} // namespace dlgdevsound

namespace ds = dlgdevsound;

// The reference is to the live record, so a caller holding it sees later slider moves.
const DlgDevSoundState& DlgDevSoundGetState() {
    return ds::s_state;
}

// Resets the values alone: open dialogs keep their texts, the instance count stays and the sound
// system is not told.
void DlgDevSoundResetForTest() {
    ds::s_state = ds::s_initial;
}

const char16_t* DlgDevSoundCategoryName(uint32_t category) {
    return category < DLG_DEV_SOUND_CATEGORIES ? ds::s_categories[category] : nullptr;
}

void DlgDevSoundInstall(const DlgDevSoundProcs* procs) {
    ds::s_procs.Install(procs);
}

int DlgDevSoundProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(param1);
        *q->styles |= ds::DIALOG_STYLE;
        q->baseProc = UiCtlTipProc;
        q->baseFlags = 0;
        return 0;
    }
    case FRAME_MSG_CREATE:
        // The values are shared, so a second dialog would only show the same ones; the game
        // screen toggles one.
        if (ds::s_instance++)
            LogMsg(LOG_ERROR, "DlgDevSound: a second sound dialog was opened");
        // The second dialog is built all the same; the message above is its only consequence.
        ds::Build(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        // The test keeps the unsigned count from wrapping below zero.
        if (ds::s_instance)
            --ds::s_instance;
        break;
    case FRAME_MSG_NOTIFY:
        if (param1) {
            const auto& n = *static_cast<const FrameNotify*>(param1);
            // Other notices are ignored here, and slider changes still go on to the base class
            // after the dialog has used them.
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
                ds::OnChanged(hdr->frameId, n);
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
