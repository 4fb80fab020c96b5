/*
 * Runs the window in which a player tries on a new look and sends it. The Stylist holds the
 * current choices, and SetChoice is where one is clamped, stored and passed on to the preview doll
 * and to its picker or slider. A click travels the other way: the option tells its picker, the
 * picker tells the window, and the window answers with messages back down. A look is a single
 * packed word, which each part composes for itself from a base. Nothing is sent to the game before
 * the player answers yes to the question.
 */
#include "ui/game/character/gmhairstyle.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace gmhairstyle {

constexpr uint32_t SLOT_FACE = 0, SLOT_HAIR_COLOR = 1, SLOT_HAIR_STYLE = 2, SLOT_PROFESSION = 3,
                   SLOT_HEIGHT = 5, SLOT_SEX = 6, SLOT_SKIN_COLOR = 7;
// The first two are exclusive limits: Compose leaves a slot alone when the value reaches them.
// SIZE_LARGEST is itself a valid size.
constexpr uint32_t HAIR_STYLE_LIMIT = 64, CHOICE_LIMIT = 32, SIZE_LARGEST = 15, HEIGHT_BIAS = 8;
// Stands for no value, no selection and no options. It lies outside the ranges Compose accepts, so
// a choice that is still NONE keeps what the base look has.
constexpr uint32_t NONE = GM_STYLIST_KEEP;

constexpr uint32_t CHECKBOX_STYLES = 0x8100, BUTTON_STYLES = 0x20000;
constexpr uint32_t PREVIEW_STYLES = DOLL_STYLE_BACKGROUND | 0x40;
constexpr uint32_t QUESTION_STYLES = 0x254000, NOTICE_STYLES = 0x88000;
constexpr uint32_t TEXT_GENDER = 84439, TEXT_HELM = 84440, TEXT_APPLY = 87740, TEXT_CANCEL = 24,
                   TEXT_RANDOM = 34, TEXT_FACE = 84436, TEXT_STYLE = 84434, TEXT_COLOR = 84435,
                   TEXT_SCALE = 84438, TEXT_SKIN = 84437, TEXT_INFO_CREDITS = 87540,
                   TEXT_INFO_NONE = 87739, TEXT_COST_LOOK = 87541, TEXT_COST_SEX = 87542,
                   TEXT_ASK_LOOK = 87543, TEXT_ASK_SEX = 87544, TEXT_NO_CREDIT = 87741,
                   TEXT_YES = 25, TEXT_NO = 26, TEXT_OK = 23;
constexpr uint32_t APPLY_SOUND = 144759;

constexpr uint32_t FADE_TIMER = 0;
// A tick is about a sixtieth of a second, so a full fade takes around 60 of them.
constexpr float FADE_TICK = 0.01666f, FADE_SECONDS = 1.0f;
constexpr uint32_t PREVIEW_MOUSE_FLAGS = 0x9;
constexpr uint32_t PREVIEW_BACKDROP = 0xFF808080;
constexpr uint32_t OPTION_BACKDROP = 0xFF100060, OPTION_BACKDROP_SELECTED = 0xFFF0D050;
constexpr uint32_t PREVIEW_ZOOM_FRAMING = 3, OPTION_ZOOM_FRAMING = 14;
constexpr float OPTION_SIZE = 84;
constexpr uint32_t OPTION_STYLES = 0x1040, ICONS_STYLES = 0xA000, OPTION_PLACEMENT = 0x94;
constexpr uint32_t ART_SELECTED = 257163, ART_PLAIN = 144524;
constexpr uint32_t ART_TEX_OP = 7, ART_TEX_FLAGS = 26;
constexpr unsigned LAYER_SELECTED = 8, LAYER_PLAIN = 9;
constexpr float ART_GROW = 4;
constexpr uint32_t ICONS_CHILD = 0;
constexpr uint32_t EQUIP_SLOTS = 9;
constexpr uint32_t HEADGEAR_TYPES[] = {45, 16};

// Hair-colour portraits of these looks show another hair style, so that the colour shows.
struct PortraitRow {
    uint8_t profession, sex, hairStyle, replacement;
};
// A look that has no row here keeps its own hair style in the portraits.
constexpr PortraitRow s_portraitRows[] = {
    {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},   {3, 0, 5, 3},  {3, 0, 6, 3},  {3, 0, 7, 3},
    {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3},  {3, 0, 19, 3}, {3, 1, 4, 3},  {1, 0, 0, 3},
    {1, 0, 1, 3},   {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4}, {2, 1, 22, 2},
    {10, 0, 1, 0},  {10, 1, 6, 3}, {8, 0, 2, 3},   {9, 0, 3, 2},
};
static_assert(std::size(s_portraitRows) == 22);

const GmStylistProcs s_defaults = {
    .playerAppearance = GmDollPlayerAppearance,
    .featureAvailable = AccountCliFeatureGetAvailable,
    .isGameMaster = MissionCliIsGameMaster,
    .random = RandomUnsigned,
    .sendChoice = CharCliSendCtlChoice,
    .playSoundFile = UiPlaySoundFile,
    .playerInventory = ItemCliGetPlayerInventory,
    .equippedItem = ItemCliGetEquippedItem,
    .visMask = CharCliGetStatsVisMask,
    .typeEquipSlot = ItemCliGetTypeEquipSlot,
};
constinit CUpcall<GmStylistProcs> s_procs(&s_defaults);
const GmStylistProcs& P() {
    return s_procs.Get();
}

// Messages carry plain numbers in their pointer parameters. W packs one and U unpacks it; the
// result is not an address.
void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t U(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
uint32_t Get(uint32_t word, uint32_t slot) {
    return CharCliAppearanceGet(slot, word);
}
// Replaces one slot and leaves the others as they are. Make with NONE yields the slot's whole
// field, which serves as the mask that clears the old value; without that, old and new bits would
// mix.
uint32_t Set(uint32_t word, uint32_t slot, uint32_t value) {
    return (word & ~CharCliAppearanceMake(slot, NONE)) | CharCliAppearanceMake(slot, value);
}
// A missing button counts as unchecked, and the answer is brought down to 0 or 1.
uint32_t Checked(uint32_t button) {
    uint32_t checked = 0;
    if (button)
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked ? 1 : 0;
}
// The slot stores the size shifted by 8 within 16 values: a stored 0 is size 8, a stored 7 is size
// 15 and a stored 8 is size 0. Compose applies the same shift to write it, as taking 8 away twice
// modulo 16 changes nothing.
uint32_t SizeOf(uint32_t word) {
    return (Get(word, SLOT_HEIGHT) - HEIGHT_BIAS) & 0xF;
}

// ---- Fading a doll in ----

struct Fade {
    // The defaults describe a fade that has already ended at full opacity.
    float duration = FADE_SECONDS, elapsed = FADE_SECONDS, start = 1, end = 1;
};
// Starts again from nothing, also in the middle of a fade. The old timer is dropped first so that
// one tick is pending, not two.
void FadeStart(uint32_t frame, Fade* f) {
    *f = {FADE_SECONDS, 0, 0, 1};
    FrameKillTimer(frame, FADE_TIMER);
    FrameSetTimer(frame, FADE_TIMER, FADE_TICK);
}
// One tick: the opacity now; the timer runs again until the fade ends.
float FadeTick(uint32_t frame, Fade* f, float seconds) {
    // Negative time counts as none, and the sum stops at the duration so that the last tick lands
    // exactly on the end value. From 0 to 1 over one second, 0.25 seconds gives an opacity of
    // 0.25.
    f->elapsed = std::min(f->elapsed + std::max(seconds, 0.0f), f->duration);
    FrameKillTimer(frame, FADE_TIMER);
    if (f->elapsed < f->duration)
        FrameSetTimer(frame, FADE_TIMER, FADE_TICK);
    return f->start + (f->end - f->start) * f->elapsed / f->duration;
}
void SetOpacity(uint32_t doll, float opacity) {
    FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
}


// ---- The window ----

struct Stylist final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    uint32_t m_look = 0; // the character's appearance when the window opened
    // The current choices. Build sets them from the character's look through SetChoice; until then
    // they are NONE.
    uint32_t m_hairColor = NONE, m_hairStyle = NONE, m_skinColor = NONE, m_face = NONE,
             m_size = NONE;
    uint32_t m_changeSex = 0;
    // Largest valid indexes, not counts. They depend on the profession and on the sex shown, so
    // SetRanges fills them again when the sex is toggled.
    uint32_t m_hairColorMax = NONE, m_hairStyleMax = NONE, m_skinColorMax = NONE, m_faceMax = NONE,
             m_sizeMax = SIZE_LARGEST;
};

uint32_t Child(const Stylist* s, uint32_t code) {
    return FrameGetChild(s->m_frame, code);
}
void Tell(const Stylist* s, uint32_t code, uint32_t msg, uint32_t value) {
    if (const uint32_t child = Child(s, code))
        FrameSendMsg(child, msg, W(value), nullptr);
}
// The sex on show: the character's own, flipped while the box is checked. The word in m_look keeps
// the original sex, so toggling twice leads back to it.
uint32_t Sex(const Stylist* s) {
    return Get(s->m_look, SLOT_SEX) ^ (s->m_changeSex ? 1u : 0u);
}

// The values index s_choices, so both have to keep the same order.
enum Choice { FACE, HAIR_COLOR, HAIR_STYLE, SKIN_COLOR, SIZE };
struct ChoiceRow {
    uint32_t Stylist::*value;
    uint32_t Stylist::*largest;
    uint32_t previewMsg, control, controlMsg;
};
// One row for each choice: where its value and its limit are kept, which message shows it in the
// preview, and which control and message mark it as selected. The size differs in that its control
// is a slider.
constexpr ChoiceRow s_choices[] = {
    {&Stylist::m_face, &Stylist::m_faceMax, GM_STYLIST_PREVIEW_MSG_FACE, GM_STYLIST_CHILD_FACE,
     GM_STYLIST_PICKER_MSG_SELECT},
    {&Stylist::m_hairColor, &Stylist::m_hairColorMax, GM_STYLIST_PREVIEW_MSG_HAIR_COLOR,
     GM_STYLIST_CHILD_HAIR_COLOR, GM_STYLIST_PICKER_MSG_SELECT},
    {&Stylist::m_hairStyle, &Stylist::m_hairStyleMax, GM_STYLIST_PREVIEW_MSG_HAIR_STYLE,
     GM_STYLIST_CHILD_HAIR_STYLE, GM_STYLIST_PICKER_MSG_SELECT},
    {&Stylist::m_skinColor, &Stylist::m_skinColorMax, GM_STYLIST_PREVIEW_MSG_SKIN_COLOR,
     GM_STYLIST_CHILD_SKIN_COLOR, GM_STYLIST_PICKER_MSG_SELECT},
    {&Stylist::m_size, &Stylist::m_sizeMax, GM_STYLIST_PREVIEW_MSG_SIZE, GM_STYLIST_CHILD_SIZE,
     CTL_SLIDER_MSG_SET_VALUE},
};

// Stores a choice and brings the preview and the control in line with it. SetRanges must have run
// before, since the value is clamped to the limit found there.
void SetChoice(Stylist* s, Choice c, uint32_t v) {
    const ChoiceRow& row = s_choices[c];
    // Without this, a move of the slider would send the slider its own value back and refresh the
    // doll for nothing. The other choices are passed on even when unchanged.
    if (c == SIZE && v == s->*row.value)
        return;
    s->*row.value = GmStylistClamp(v, s->*row.largest);
    Tell(s, GM_STYLIST_CHILD_PREVIEW, row.previewMsg, s->*row.value);
    Tell(s, row.control, row.controlMsg, s->*row.value);
}

// Compares with the look the window opened with, not with the previous choice, so going back to
// the original values counts as no change and disables the apply button again.
bool Changed(const Stylist* s) {
    const uint32_t look = s->m_look;
    return s->m_changeSex || s->m_face != Get(look, SLOT_FACE) ||
           s->m_hairColor != Get(look, SLOT_HAIR_COLOR) ||
           s->m_hairStyle != Get(look, SLOT_HAIR_STYLE) ||
           s->m_skinColor != Get(look, SLOT_SKIN_COLOR) || s->m_size != SizeOf(look);
}

void UpdateCost(const Stylist* s) {
    const bool changed = Changed(s);
    if (const uint32_t cost = Child(s, GM_STYLIST_CHILD_COST)) {
        // A change of looks alone falls back on the sex feature when no look feature is left. With
        // neither left, the text is the one for the look.
        const bool sexText = s->m_changeSex || (!P().featureAvailable(GM_STYLIST_FEATURE_LOOK) &&
                                                P().featureAvailable(GM_STYLIST_FEATURE_SEX));
        CtlTextMlSetCodedText(cost, TextEncodeId(sexText ? TEXT_COST_SEX : TEXT_COST_LOOK));
        FrameShow(cost, changed);
    }
    if (const uint32_t apply = Child(s, GM_STYLIST_CHILD_APPLY))
        FrameEnable(apply, changed);
}

void SetRanges(Stylist* s) {
    // Uses the sex on show, because the number of faces and hair styles can differ between the
    // sexes.
    const GmStylistRanges r = GmStylistGetRanges(Get(s->m_look, SLOT_PROFESSION), Sex(s));
    s->m_faceMax = r.face;
    s->m_hairColorMax = r.hairColor;
    s->m_hairStyleMax = r.hairStyle;
    s->m_skinColorMax = r.skinColor;
    s->m_sizeMax = SIZE_LARGEST;
    const uint32_t base = Set(s->m_look, SLOT_SEX, Sex(s));
    for (Choice c : {HAIR_STYLE, HAIR_COLOR, FACE, SKIN_COLOR}) {
        // The count goes before the base: SetLargest creates the options, and the base message
        // then paints a portrait on each. The other way round, new options would stay without an
        // appearance.
        Tell(s, s_choices[c].control, GM_STYLIST_PICKER_MSG_LARGEST, s->*s_choices[c].largest);
        Tell(s, s_choices[c].control, GM_STYLIST_PICKER_MSG_BASE, base);
    }
}

// Reads the state of the box instead of flipping a flag, so the window can't drift away from what
// the box shows. The new ranges have to be in place before the choices are set again, as they are
// clamped to them.
void ToggleSex(Stylist* s) {
    s->m_changeSex = Checked(Child(s, GM_STYLIST_CHILD_GENDER));
    Tell(s, GM_STYLIST_CHILD_PREVIEW, GM_STYLIST_PREVIEW_MSG_CHANGE_SEX, s->m_changeSex);
    SetRanges(s);
    // Every choice again, so that each falls inside the new ranges.
    const uint32_t current[] = {s->m_hairStyle, s->m_hairColor, s->m_face, s->m_skinColor};
    const Choice order[] = {HAIR_STYLE, HAIR_COLOR, FACE, SKIN_COLOR};
    for (size_t i = 0; i < std::size(order); ++i)
        SetChoice(s, order[i], current[i]);
    SetChoice(s, SIZE, s->m_size);
    UpdateCost(s);
    // The portraits are based on the character's original choices with the sex on show. Size 8
    // becomes a stored height of 0, so the character's own height plays no part in them. This base
    // replaces the one SetRanges sent a moment ago.
    const uint32_t base = GmStylistCompose(
        s->m_look, Get(s->m_look, SLOT_HAIR_STYLE), Get(s->m_look, SLOT_HAIR_COLOR),
        Get(s->m_look, SLOT_SKIN_COLOR), Get(s->m_look, SLOT_FACE), HEIGHT_BIAS, s->m_changeSex);
    for (Choice c : {HAIR_STYLE, HAIR_COLOR, FACE, SKIN_COLOR})
        Tell(s, s_choices[c].control, GM_STYLIST_PICKER_MSG_BASE, base);
}

void RandomLook(Stylist* s) {
    const uint32_t profession = Get(s->m_look, SLOT_PROFESSION), sex = Sex(s);
    const struct {
        uint32_t kind;
        Choice choice;
    } order[] = {{CHAR_APPEARANCE_FACE, FACE},
                 {CHAR_APPEARANCE_HAIR_COLOR, HAIR_COLOR},
                 {CHAR_APPEARANCE_HAIR_STYLE, HAIR_STYLE},
                 {CHAR_APPEARANCE_SKIN_COLOR, SKIN_COLOR}};
    // Draws a face, hair colour, hair style and skin colour; the sex and the size stay as they
    // are. The options of all chapters are added up, so chapters with 5 and 3 faces give a draw
    // from 0 to 7. SetChoice still clamps the result to the picker's own limit.
    for (const auto& o : order) {
        uint32_t n = 0;
        for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter)
            n += ConstCharGetAppearanceCount(o.kind, chapter, profession, sex);
        // A look whose profession has no choices keeps what it has.
        if (n)
            SetChoice(s, o.choice, P().random() % n);
    }
}

void Confirm(Stylist* s) {
    // The sex feature is the one to use when the sex changes, and also when no look feature is
    // available.
    const bool sexOrSecond = s->m_changeSex || !P().featureAvailable(GM_STYLIST_FEATURE_LOOK);
    const uint32_t available =
        P().featureAvailable(sexOrSecond ? GM_STYLIST_FEATURE_SEX : GM_STYLIST_FEATURE_LOOK);
    // A game master gets the question even with no feature available.
    if (P().isGameMaster() || available) {
        DlgMsgButtonAsk(s->m_frame, QUESTION_STYLES, GM_STYLIST_CHILD_CONFIRM,
                        TextEncodeId(sexOrSecond ? TEXT_ASK_SEX : TEXT_ASK_LOOK), TEXT_YES,
                        TEXT_NO);
        return;
    }
    // The notice has the same child code as the question. OnNotify reacts to that code on a yes
    // alone, so closing the notice sends nothing.
    if (const uint32_t box = DlgMsgButtonCreate(s->m_frame, NOTICE_STYLES, GM_STYLIST_CHILD_CONFIRM,
                                                TextEncodeId(TEXT_NO_CREDIT)))
        FrameSendMsg(box, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)),
                     nullptr);
}

void SendLook(Stylist* s) {
    // Composed from the look at opening, so the slots this window doesn't offer, such as the
    // profession, go back unchanged.
    P().sendChoice(GmStylistCompose(s->m_look, s->m_hairStyle, s->m_hairColor, s->m_skinColor,
                                    s->m_face, s->m_size, s->m_changeSex != 0));
    P().playSoundFile(APPLY_SOUND);
    // Comes last, as the window's state belongs to the frame: s must not be used after this line,
    // and the caller returns at once.
    FrameDestroy(s->m_frame);
}

void OnNotify(Stylist* s, const FrameNotify* n) {
    if (!n)
        return;
    const uint32_t value = U(n->param1);
    // Cases that may alter the look leave the switch with break and reach UpdateCost. Apply,
    // cancel and the answer to the question return instead, because the window may be gone by
    // then.
    switch (n->code) {
    case GM_STYLIST_CHILD_APPLY:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            Confirm(s);
        return;
    case GM_STYLIST_CHILD_CANCEL:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(s->m_frame);
        return;
    case GM_STYLIST_CHILD_CONFIRM:
        if (n->notifyId == DLG_MSG_NOTIFY_YES)
            SendLook(s);
        return;
    case GM_STYLIST_CHILD_RANDOM:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        RandomLook(s);
        break;
    case GM_STYLIST_CHILD_GENDER:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        ToggleSex(s);
        break;
    // Showing headgear concerns the preview alone. It isn't part of the look, so no choice is
    // stored.
    case GM_STYLIST_CHILD_HELM:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        Tell(s, GM_STYLIST_CHILD_PREVIEW, GM_STYLIST_PREVIEW_MSG_SHOW_HEADGEAR,
             Checked(n->frameId));
        break;
    case GM_STYLIST_CHILD_HAIR_STYLE:
    case GM_STYLIST_CHILD_HAIR_COLOR:
    case GM_STYLIST_CHILD_FACE:
    case GM_STYLIST_CHILD_SKIN_COLOR: {
        if (n->notifyId != GM_STYLIST_NOTIFY_CHOSEN)
            return;
        const Choice c = n->code == GM_STYLIST_CHILD_HAIR_STYLE   ? HAIR_STYLE
                         : n->code == GM_STYLIST_CHILD_HAIR_COLOR ? HAIR_COLOR
                         : n->code == GM_STYLIST_CHILD_FACE       ? FACE
                                                                  : SKIN_COLOR;
        // The click has not marked anything yet: SetChoice sends the selection back down to the
        // picker.
        SetChoice(s, c, value);
        break;
    }
    case GM_STYLIST_CHILD_SIZE:
        if (n->notifyId != CTL_SLIDER_NOTIFY_CHANGED && n->notifyId != CTL_SLIDER_NOTIFY_RELEASED)
            return;
        // The slider's range is 0..15; a position outside it is not a size.
        if (value <= SIZE_LARGEST)
            SetChoice(s, SIZE, value);
        break;
    default:
        return;
    }
    UpdateCost(s);
}

// The two kinds of text frame take their text through different calls, so the setter follows the
// procedure.
void CreateText(uint32_t frame, uint32_t code, FrameProc proc, uint32_t text,
                const char16_t* name) {
    const uint32_t t = FrameCreate(frame, 0, code, proc, nullptr, name);
    if (!t)
        return;
    if (proc == CtlTextMlProc)
        CtlTextMlSetCodedText(t, TextEncodeId(text));
    else
        CtlTextSetCodedText(t, TextEncodeId(text));
}

// The order matters here. The look is read first, the children are made next, then the ranges are
// set, and the choices come after the ranges that clamp them. The pickers are refreshed at the
// end, when they have both options and a selection.
void Build(Stylist* s) {
    const uint32_t f = s->m_frame;
    s->m_look = P().playerAppearance();
    const struct {
        uint32_t styles, code, text;
        const char16_t* name;
    } buttons[] = {
        {CHECKBOX_STYLES, GM_STYLIST_CHILD_GENDER, TEXT_GENDER, u"CheckboxGender"},
        {CHECKBOX_STYLES, GM_STYLIST_CHILD_HELM, TEXT_HELM, u"CheckboxHelm"},
        {BUTTON_STYLES, GM_STYLIST_CHILD_APPLY, TEXT_APPLY, u"Apply"},
        {BUTTON_STYLES, GM_STYLIST_CHILD_CANCEL, TEXT_CANCEL, u"Cancel"},
        {BUTTON_STYLES, GM_STYLIST_CHILD_RANDOM, TEXT_RANDOM, u"Random"},
    };
    for (const auto& b : buttons)
        FrameCreate(f, b.styles, b.code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(b.text)),
                    b.name);
    FrameCreate(f, PREVIEW_STYLES, GM_STYLIST_CHILD_PREVIEW, GmStylistPreviewProc, nullptr,
                u"Preview");
    CreateText(f, GM_STYLIST_CHILD_FACE_LABEL, CtlTextProc, TEXT_FACE, u"FaceLabel");
    CreateText(f, GM_STYLIST_CHILD_STYLE_LABEL, CtlTextProc, TEXT_STYLE, u"StyleLabel");
    CreateText(f, GM_STYLIST_CHILD_COLOR_LABEL, CtlTextProc, TEXT_COLOR, u"ColorLabel");
    CreateText(f, GM_STYLIST_CHILD_SCALE_LABEL, CtlTextProc, TEXT_SCALE, u"ScaleLabel");
    CreateText(f, GM_STYLIST_CHILD_SCALE_LABEL, CtlTextProc, TEXT_SKIN, u"SkinColorLabel");
    if (const uint32_t info =
            FrameCreate(f, 0, GM_STYLIST_CHILD_INFO, CtlTextMlProc, nullptr, u"InfoText")) {
        // Both amounts are quoted in the text, and one of them being non-zero is enough for the
        // text that mentions credits.
        const uint32_t look = P().featureAvailable(GM_STYLIST_FEATURE_LOOK);
        const uint32_t sex = P().featureAvailable(GM_STYLIST_FEATURE_SEX);
        CtlTextMlSetCodedText(info, TextEncode(look || sex ? TEXT_INFO_CREDITS : TEXT_INFO_NONE,
                                               TEXT_PARAM_NUM1, look, TEXT_PARAM_NUM1 + 1, sex, 0));
    }
    CreateText(f, GM_STYLIST_CHILD_COST, CtlTextMlProc, TEXT_COST_LOOK, u"CostText");
    // Hidden until UpdateCost finds a difference from the original look.
    if (const uint32_t cost = Child(s, GM_STYLIST_CHILD_COST))
        FrameShow(cost, false);
    const struct {
        uint32_t code, kind;
        const char16_t* name;
    } pickers[] = {
        {GM_STYLIST_CHILD_HAIR_STYLE, SLOT_HAIR_STYLE, u"HairStylePicker"},
        {GM_STYLIST_CHILD_HAIR_COLOR, SLOT_HAIR_COLOR, u"HairColorPicker"},
        {GM_STYLIST_CHILD_FACE, SLOT_FACE, u"FacePicker"},
        {GM_STYLIST_CHILD_SKIN_COLOR, SLOT_SKIN_COLOR, u"SkinColorPicker"},
    };
    // The kind names the slot that a picker varies, so it is sent before SetRanges causes the
    // first portraits to be made.
    for (const auto& p : pickers)
        if (const uint32_t picker = FrameCreate(f, 0, p.code, GmStylistPickerProc, nullptr, p.name))
            FrameSendMsg(picker, GM_STYLIST_PICKER_MSG_KIND, W(p.kind), nullptr);
    if (const uint32_t slider =
            FrameCreate(f, 0, GM_STYLIST_CHILD_SIZE, UiCtlSliderProc, nullptr, u"SizeSlider"))
        CtlSliderSetRange(slider, 0, int32_t(SIZE_LARGEST));
    FrameApplyForm(f, u"GmView-Hair");

    s->m_changeSex = 0;
    Tell(s, GM_STYLIST_CHILD_GENDER, CTLBTN_MSG_SET_CHECKED, 0);
    Tell(s, GM_STYLIST_CHILD_PREVIEW, GM_STYLIST_PREVIEW_MSG_CHANGE_SEX, 0);
    SetRanges(s);
    const uint32_t look = s->m_look;
    SetChoice(s, HAIR_STYLE, Get(look, SLOT_HAIR_STYLE));
    SetChoice(s, HAIR_COLOR, Get(look, SLOT_HAIR_COLOR));
    SetChoice(s, FACE, Get(look, SLOT_FACE));
    SetChoice(s, SKIN_COLOR, Get(look, SLOT_SKIN_COLOR));
    // The stored size is still NONE at this point, so SetChoice doesn't take it for unchanged and
    // the slider gets its first position.
    SetChoice(s, SIZE, SizeOf(look));
    UpdateCost(s);
    // Scrolling to the selected option is possible only now that the selections have been sent.
    for (Choice c : {HAIR_STYLE, HAIR_COLOR, FACE, SKIN_COLOR})
        Tell(s, s_choices[c].control, GM_STYLIST_PICKER_MSG_REFRESH, 0);
}

// ---- The preview ----

struct Preview final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    // The preview's own copy of the choices, filled by messages from the window. While one is
    // NONE, the doll shows the player's current value for that slot.
    uint32_t m_hairStyle = NONE, m_hairColor = NONE, m_skinColor = NONE, m_face = NONE,
             m_size = NONE;
    uint32_t m_changeSex = 0, m_showHeadgear = 0;
    Fade m_fade;
};

// Rebuilds the doll from the game's current state: equipment first, then the look. It starts from
// the player's present appearance, not from the word the window saved.
void Refresh(Preview* v, bool fade) {
    const uint32_t inventory = P().playerInventory();
    const uint32_t vis = P().visMask();
    GmDollDressFromInventory(v->m_frame, inventory, vis, EQUIP_SLOTS, P().equippedItem);
    // Runs after dressing, since it empties slots that were just filled. With the box checked, the
    // headgear simply stays on.
    if (!v->m_showHeadgear)
        for (uint32_t type : HEADGEAR_TYPES) {
            // A type whose slot isn't among the nine the doll is dressed with has nothing to take
            // off.
            const uint32_t slot = P().typeEquipSlot(type);
            if (slot >= EQUIP_SLOTS)
                continue;
            const GmDollEquipParam empty = {0, slot, 0};
            FrameSendMsg(v->m_frame, DOLL_MSG_SET_EQUIP_SLOT, const_cast<GmDollEquipParam*>(&empty),
                         nullptr);
        }
    const uint32_t look = GmStylistCompose(P().playerAppearance(), v->m_hairStyle, v->m_hairColor,
                                           v->m_skinColor, v->m_face, v->m_size, v->m_changeSex);
    FrameSendMsg(v->m_frame, DOLL_MSG_SET_APPEARANCE, W(look), nullptr);
    if (fade) {
        // Set to 0 at once, or the new look would flash at the old opacity until the first tick.
        SetOpacity(v->m_frame, 0);
        FadeStart(v->m_frame, &v->m_fade);
    }
}

void BuildPreview(Preview* v) {
    const uint32_t f = v->m_frame;
    // The framed background goes on first so that the doll view sits over it.
    FrameAddClass(f, UiCtlBorderProc, UI_BORDER_OVERLAY);
    FrameAddClass(f, GmDollProc, 0);
    // Only possible after the doll class has been added, because that class is what answers the
    // doll messages.
    FrameSendMsg(f, DOLL_MSG_SET_APPEARANCE, W(P().playerAppearance()), nullptr);
    Refresh(v, true);
    FrameSetMouseFlags(f, PREVIEW_MOUSE_FLAGS, 0);
    const GmDollColorParam color = {PREVIEW_BACKDROP, 0};
    FrameSendMsg(f, DOLL_MSG_SET_BACKGROUND_COLOR, const_cast<GmDollColorParam*>(&color), nullptr);
    const GmDollControlParam control = {1, 1, PREVIEW_ZOOM_FRAMING};
    FrameSendMsg(f, DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control), nullptr);
    const GmDollFramingParam framing = {DOLL_FRAMING_PORTRAIT, 1};
    FrameSendMsg(f, DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&framing), nullptr);
    // Equipment may change while the window is open. PreviewProc answers both of these messages by
    // dressing the doll again.
    FrameRegisterMsg(f, UI_MSG_ITEM_SLOT_STATE);
    FrameRegisterMsg(f, UI_MSG_ITEM_UNEQUIPPED);
}

// ---- The picker and its options ----

struct Picker final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    // Kept even when no option has this index yet; SetLargest marks it once the options exist.
    uint32_t m_selected = NONE;
    // The look that the portraits start from. Each option replaces the slot named by m_kind with
    // its own index.
    uint32_t m_base = 0;
    uint32_t m_kind = SLOT_FACE;
    uint32_t m_iconCount = NONE; // the largest option index
    Fade m_fade;
};

uint32_t List(const Picker* p) {
    const uint32_t view = FrameGetChild(p->m_frame, ICONS_CHILD);
    return view ? CtlViewGetPage(view) : 0;
}
// The limit is inclusive. The result is 0 when the list doesn't exist or the index is above the
// largest option.
uint32_t Option(const Picker* p, uint32_t index) {
    const uint32_t list = List(p);
    return list && index <= p->m_iconCount ? CtlFrameListGetItemFrameId(list, index) : 0;
}
bool HasOptions(const Picker* p) {
    return p->m_iconCount != NONE;
}

// All options share one margin rectangle, which is passed along from one placement to the next so
// that they line up beside each other.
void ArrangeOptions(const CArray<uint32_t>& items, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    for (uint32_t i = 0; i < items.Count(); ++i)
        FrameLayoutInMargins(items[i], OPTION_PLACEMENT, &m, nullptr);
}
// Runs the same placement in the same order as ArrangeOptions, but only adds up the space used. A
// change to one needs the same change in the other, or the measured size no longer fits the
// arrangement.
void MeasureOptions(const CArray<uint32_t>& items, FrameMsgMeasure* msg) {
    if (!msg || !msg->result)
        return;
    Rect2f m{0, 0, msg->w, msg->h};
    Coord2f used{0, 0};
    for (uint32_t i = 0; i < items.Count(); ++i)
        FrameMeasureInMargins(items[i], OPTION_PLACEMENT, &m, &used, nullptr);
    *msg->result = used;
}

uint32_t PortraitLook(const Picker* p, uint32_t i) {
    uint32_t base = p->m_base;
    // Done before the colour is set. For profession 3, sex 0 and hair style 4 the portraits show
    // style 3, and option 5 then gets hair colour 5 on that style.
    if (p->m_kind == SLOT_HAIR_COLOR)
        base = Set(base, SLOT_HAIR_STYLE, GmStylistPortraitHairStyle(base));
    // An index at or beyond the limit gives the plain base look instead of a value that has no
    // place in the slot.
    const uint32_t limit = p->m_kind == SLOT_HAIR_STYLE ? HAIR_STYLE_LIMIT : CHOICE_LIMIT;
    return i < limit ? Set(base, p->m_kind, i) : base;
}

void Portraits(Picker* p) {
    // This check also protects the loop: its limit is inclusive, so with NONE as the largest index
    // it would not end.
    if (!HasOptions(p))
        return;
    for (uint32_t i = 0; i <= p->m_iconCount; ++i) {
        const uint32_t option = Option(p, i);
        if (!option)
            continue;
        FrameSendMsg(option, DOLL_MSG_SET_APPEARANCE, W(PortraitLook(p, i)), nullptr);
        const GmDollFramingParam framing = {DOLL_FRAMING_PORTRAIT, 1};
        FrameSendMsg(option, DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&framing),
                     nullptr);
        // The options start invisible and fade in together, driven by a single timer on the
        // picker's frame and not by one for each option.
        SetOpacity(option, 0);
    }
    FadeStart(p->m_frame, &p->m_fade);
}

void ScrollToSelection(const Picker* p) {
    const uint32_t view = FrameGetChild(p->m_frame, ICONS_CHILD);
    const uint32_t list = List(p);
    if (!view || !list || !Option(p, p->m_selected))
        return;
    const Rect2f r = CtlFrameListGetItemRect(list, p->m_selected);
    const Coord2f left = FrameConvertPoint(0, Coord2f{r.x0, r.y0}, view);
    // The converted position is relative to the visible part, so the present scroll offset is
    // added: an option seen at 68 with the view scrolled by 100 belongs at 168.
    const float pos = float(CtlViewGetHorzScrollData(view).pos) + left.x;
    CtlViewSetHorzScrollPos(view, int32_t(pos));
}

void SelectOption(Picker* p, uint32_t index) {
    // The old option is unmarked before m_selected changes, as it is found through that field.
    // Choosing the same index again unmarks and marks it, so it ends up selected.
    if (const uint32_t old = Option(p, p->m_selected))
        FrameSendMsg(old, GM_STYLIST_OPTION_MSG_SELECT, W(0), nullptr);
    p->m_selected = index;
    if (const uint32_t now = Option(p, index))
        FrameSendMsg(now, GM_STYLIST_OPTION_MSG_SELECT, W(1), nullptr);
}

void SetLargest(Picker* p, uint32_t largest) {
    // The same count keeps the existing options; the base message that follows is enough to
    // repaint them.
    if (largest == p->m_iconCount)
        return;
    const uint32_t list = List(p);
    if (!list)
        return;
    // Option codes are indexes: a count no picker can show is refused, not made.
    if (largest != NONE && largest >= HAIR_STYLE_LIMIT) {
        LogMsg(LOG_ERROR, "Stylist: %u choices are more than a picker shows; none shown",
               unsigned(largest) + 1);
        largest = NONE;
    }
    // The old options have to go first, since the new ones reuse the same codes from 0 upwards.
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    // Set before any lookup, because Option measures an index against this limit.
    p->m_iconCount = largest;
    if (!HasOptions(p))
        return;
    for (uint32_t i = 0; i <= largest; ++i)
        CtlFrameListAddItem(list, OPTION_STYLES, i, GmStylistOptionProc, W(i));
    // New options start unmarked while the selection has outlived the old ones, so the mark is put
    // on again.
    if (const uint32_t now = Option(p, p->m_selected))
        FrameSendMsg(now, GM_STYLIST_OPTION_MSG_SELECT, W(1), nullptr);
}

void BuildPicker(Picker* p) {
    const uint32_t f = p->m_frame;
    if (const uint32_t view =
            FrameCreate(f, ICONS_STYLES, ICONS_CHILD, UiCtlViewProc, nullptr, u"Icons")) {
        const CtlViewContent content{0, CtlFrameListProc, nullptr};
        // The list becomes the page of a scrolling view, so the row of options may be wider than
        // the picker.
        CtlViewSetContent(view, &content);
        if (const uint32_t list = CtlViewGetPage(view)) {
            // The handlers replace the list's way of placing and measuring its items, and they
            // have to be set as a pair.
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                         reinterpret_cast<void*>(ArrangeOptions), nullptr);
            CtlFrameListSetMeasureHandler(list, MeasureOptions);
        }
    }
    FrameApplyForm(f, u"GmView-StylistOptions");
}

void OnPickerNotify(Picker* p, const FrameNotify* n) {
    if (!n || n->code != ICONS_CHILD || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
        return;
    // The list wraps an option's notification in one of its own, so the parameter points to the
    // inner one, which holds the index of the option.
    const auto* inner = static_cast<const FrameNotify*>(n->param1);
    if (inner->notifyId != GM_STYLIST_NOTIFY_CHOSEN)
        return;
    const uint32_t index = U(inner->param1);
    if (!HasOptions(p) || index > p->m_iconCount) {
        LogMsg(LOG_ERROR, "Stylist: option %u is not in the picker; ignored", unsigned(index));
        return;
    }
    // The picker doesn't mark the option itself. It passes the index up, and the window sends back
    // the clamped value to select, so the mark agrees with the stored choice.
    FrameNotifyParent(p->m_frame, GM_STYLIST_NOTIFY_CHOSEN, W(index), nullptr);
}

struct OptionRec final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    uint32_t m_index = 0;
    bool m_selected = false;
};

void SetBackdrop(uint32_t frame, uint32_t color) {
    const GmDollColorParam c = {color, 0};
    FrameSendMsg(frame, DOLL_MSG_SET_BACKGROUND_COLOR, const_cast<GmDollColorParam*>(&c), nullptr);
}

void OptionContent(const OptionRec* o, const FrameUpdateContentParams* p) {
    const Rect2f& r = p->clientRect;
    char16_t path[FILE_ID_PATH_CHARS];
    if (o->m_selected) {
        // Draws only when the update asks for this layer; the same holds for the plain art in its
        // own layer.
        if (!(p->layerMask & (1u << LAYER_SELECTED)))
            return;
        // The art of a selected option reaches 4 units beyond the option on each side, so an 84
        // unit square gets a frame of 92.
        const Rect2f grown{r.x0 - ART_GROW, r.y0 - ART_GROW, r.x1 + ART_GROW, r.y1 + ART_GROW};
        FileIdToPath(ART_SELECTED, path);
        FrameSetLayerArtGridThirds(o->m_frame, grown, path, Coord2u{32, 32}, ART_TEX_OP,
                                   ART_TEX_FLAGS, LAYER_SELECTED, nullptr);
    } else if (p->layerMask & (1u << LAYER_PLAIN)) {
        FileIdToPath(ART_PLAIN, path);
        FrameSetLayerArtGridThirds(o->m_frame, r, path, Coord2u{32, 32}, ART_TEX_OP, ART_TEX_FLAGS,
                                   LAYER_PLAIN, nullptr);
    }
}

// One step past the end goes round to the first option, and anything further stops at the last.
// With a largest of 9, 10 becomes 0 and 12 becomes 9. When there are no options the largest is
// NONE, and the value passes through unchanged.
uint32_t ClampChoice(uint32_t value, uint32_t largest) {
    if (value == largest + 1)
        return 0;
    return value > largest ? largest : value;
}

uint32_t Compose(uint32_t base, uint32_t hairStyle, uint32_t hairColor, uint32_t skinColor,
                 uint32_t face, uint32_t size, bool changeSex) {
    // Each slot is replaced only if its value is within range, so passing NONE keeps what the base
    // has. Slots without a parameter, such as the profession, are carried over.
    uint32_t word = base;
    if (hairStyle < HAIR_STYLE_LIMIT)
        word = Set(word, SLOT_HAIR_STYLE, hairStyle);
    if (hairColor < CHOICE_LIMIT)
        word = Set(word, SLOT_HAIR_COLOR, hairColor);
    if (skinColor < CHOICE_LIMIT)
        word = Set(word, SLOT_SKIN_COLOR, skinColor);
    if (face < CHOICE_LIMIT)
        word = Set(word, SLOT_FACE, face);
    // Size 3 is stored as 11, and SizeOf turns 11 back into 3.
    if (size <= SIZE_LARGEST)
        word = Set(word, SLOT_HEIGHT, ((size & 0xF) - HEIGHT_BIAS) & 0xF);
    // A flip relative to the base, not an absolute value. Passing a word that already has the new
    // sex would turn it back.
    if (changeSex)
        word = Set(word, SLOT_SEX, Get(word, SLOT_SEX) ^ 1);
    return word;
}

uint32_t PortraitHairStyle(uint32_t base) {
    const uint32_t profession = Get(base, SLOT_PROFESSION), sex = Get(base, SLOT_SEX),
                   style = Get(base, SLOT_HAIR_STYLE);
    // Profession 4, sex 0 and hair style 19 give style 15 from the first row. Without a matching
    // row the look's own style is returned.
    for (const PortraitRow& row : s_portraitRows)
        if (row.profession == profession && row.sex == sex && row.hairStyle == style)
            return row.replacement;
    return style;
}

// Turns counts into largest indexes. Faces are added up over the chapters here, so 5 in one and 3
// in another give a largest index of 7; the other three counts come from a single call each.
GmStylistRanges Ranges(uint32_t profession, uint32_t sex) {
    uint32_t faces = 0;
    for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter)
        faces += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, chapter, profession, sex);
    // A count of 0 gives -1: no option.
    return {faces - 1, ConstCharGetHairColorCount(profession) - 1,
            ConstCharGetHairStyleCount(profession, sex) - 1,
            ConstCharGetSkinColorCount(profession) - 1};
}

void Install(const GmStylistProcs* procs) {
    s_procs.Install(procs);
}

void Stylist::OnCreate(void* const*) {
    // Set before Build, whose helpers find the children through this field.
    m_frame = FrameId();
    Build(this);
}
void Preview::OnCreate(void* const*) {
    m_frame = FrameId();
    BuildPreview(this);
}
void Picker::OnCreate(void* const*) {
    m_frame = FrameId();
    BuildPicker(this);
}
void OptionRec::OnCreate(void* const* record) {
    m_frame = FrameId();
    // The index that SetLargest passed as the create parameter, carried in the pointer itself.
    m_index = U(record ? record[0] : nullptr);
    FrameAddClass(m_frame, GmDollProc, 0);
    // The doll class has to be on the frame before this and the control message, which are both
    // addressed to it.
    SetBackdrop(m_frame, OPTION_BACKDROP);
    const GmDollControlParam control = {0, 0, OPTION_ZOOM_FRAMING};
    FrameSendMsg(m_frame, DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control),
                 nullptr);
}

int WindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Stylist* s = GmCtlFind<Stylist>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        // A notification that arrives while the frame has no Stylist is dropped. It isn't passed
        // on to UiCtlProc in either case.
        if (s)
            OnNotify(s, static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        break;
    }
    return UiCtlProc<Stylist>(hdr, p1, p2);
}

int PreviewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Preview* v = GmCtlFind<Preview>(hdr);
    // Without an instance there is nowhere to store a choice. UiCtlProc gets the message, and it
    // is also what creates the instance.
    if (!v)
        return UiCtlProc<Preview>(hdr, p1, p2);
    const uint32_t value = U(p1);
    // The choice messages store their value and leave with break, which leads to the shared
    // refresh with a fade at the end.
    switch (hdr->msgId) {
    case GM_STYLIST_PREVIEW_MSG_FACE:
        v->m_face = value;
        break;
    case GM_STYLIST_PREVIEW_MSG_CHANGE_SEX:
        v->m_changeSex = value ? 1 : 0;
        break;
    case GM_STYLIST_PREVIEW_MSG_HAIR_COLOR:
        v->m_hairColor = value;
        break;
    case GM_STYLIST_PREVIEW_MSG_HAIR_STYLE:
        v->m_hairStyle = value;
        break;
    case GM_STYLIST_PREVIEW_MSG_SIZE:
        // A height change shows at once: a fade would hide the difference.
        v->m_size = value;
        Refresh(v, false);
        return 0;
    case GM_STYLIST_PREVIEW_MSG_SKIN_COLOR:
        v->m_skinColor = value;
        break;
    case GM_STYLIST_PREVIEW_MSG_SHOW_HEADGEAR:
        v->m_showHeadgear = value ? 1 : 0;
        break;
    // The contents of these messages aren't needed, as Refresh reads the whole inventory again.
    case UI_MSG_ITEM_SLOT_STATE:
    case UI_MSG_ITEM_UNEQUIPPED:
        break;
    case FRAME_MSG_TIMER:
        // A timer with another code belongs to someone else and is passed on to UiCtlProc.
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1); t && t->code == FADE_TIMER) {
            SetOpacity(v->m_frame, FadeTick(v->m_frame, &v->m_fade, t->elapsed));
            return 0;
        }
        return UiCtlProc<Preview>(hdr, p1, p2);
    default:
        return UiCtlProc<Preview>(hdr, p1, p2);
    }
    // Each message restarts the fade, so a burst such as the one on opening the window shows as a
    // single fade after the last of them.
    Refresh(v, true);
    return 0;
}

int PickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Picker* p = GmCtlFind<Picker>(hdr);
    if (!p)
        return UiCtlProc<Picker>(hdr, p1, p2);
    const uint32_t value = U(p1);
    switch (hdr->msgId) {
    case GM_STYLIST_PICKER_MSG_BASE:
        // A new base alters every portrait, so all of them are painted again and faded in.
        p->m_base = value;
        Portraits(p);
        return 0;
    case GM_STYLIST_PICKER_MSG_SELECT:
        SelectOption(p, value);
        return 0;
    case GM_STYLIST_PICKER_MSG_LARGEST:
        SetLargest(p, value);
        return 0;
    case GM_STYLIST_PICKER_MSG_KIND:
        // Only stored. The portraits follow the new kind at the next base or refresh message.
        p->m_kind = value;
        return 0;
    case GM_STYLIST_PICKER_MSG_REFRESH:
        Portraits(p);
        ScrollToSelection(p);
        return 0;
    case GM_STYLIST_PICKER_MSG_GET_INFO:
        if (auto* info = static_cast<GmStylistPickerInfo*>(p1))
            *info = {p->m_kind, p->m_selected, p->m_iconCount, p->m_base};
        return 0;
    case FRAME_MSG_NOTIFY:
        OnPickerNotify(p, static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1);
            t && t->code == FADE_TIMER && HasOptions(p)) {
            // One opacity is worked out for the whole picker and given to each option, which keeps
            // them in step.
            const float opacity = FadeTick(p->m_frame, &p->m_fade, t->elapsed);
            for (uint32_t i = 0; i <= p->m_iconCount; ++i)
                if (const uint32_t option = Option(p, i))
                    SetOpacity(option, opacity);
            return 0;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Picker>(hdr, p1, p2);
}

int OptionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    OptionRec* o = GmCtlFind<OptionRec>(hdr);
    if (!o)
        return UiCtlProc<OptionRec>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_STYLIST_OPTION_MSG_SELECT: {
        const bool selected = p1 != nullptr;
        // A repeated mark changes nothing and causes no redraw. On a real change the whole content
        // is invalidated, because the selected and the plain art are in different layers.
        if (selected != o->m_selected) {
            o->m_selected = selected;
            SetBackdrop(o->m_frame, selected ? OPTION_BACKDROP_SELECTED : OPTION_BACKDROP);
            FrameInvalidateContent(o->m_frame);
        }
        return 0;
    }
    // Reports the click upwards without marking the option, which happens when the select message
    // comes back. The press still goes on to UiCtlProc.
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1);
            m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            FrameNotifyParent(o->m_frame, GM_STYLIST_NOTIFY_CHOSEN, W(o->m_index), nullptr);
        break;
    // The size is fixed and the message stops here, so the doll inside has no say in it.
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = Coord2f{OPTION_SIZE, OPTION_SIZE};
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1)
            OptionContent(o, static_cast<const FrameUpdateContentParams*>(p1));
        break;
    default:
        break;
    }
    return UiCtlProc<OptionRec>(hdr, p1, p2);
}

} // namespace gmhairstyle
} // namespace

// From here on, thin wrappers give the code above its public names. The window uses several of
// them itself, and the frame procedures among them are what it passes when it creates its
// children.
uint32_t GmStylistClamp(uint32_t value, uint32_t largest) {
    return gmhairstyle::ClampChoice(value, largest);
}

uint32_t GmStylistCompose(uint32_t base, uint32_t hairStyle, uint32_t hairColor, uint32_t skinColor,
                          uint32_t face, uint32_t size, bool changeSex) {
    return gmhairstyle::Compose(base, hairStyle, hairColor, skinColor, face, size, changeSex);
}

uint32_t GmStylistPortraitHairStyle(uint32_t base) {
    return gmhairstyle::PortraitHairStyle(base);
}

GmStylistRanges GmStylistGetRanges(uint32_t profession, uint32_t sex) {
    return gmhairstyle::Ranges(profession, sex);
}

void GmStylistInstall(const GmStylistProcs* procs) {
    gmhairstyle::Install(procs);
}

int GmStylistProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmhairstyle::WindowProc(hdr, p1, p2);
}

int GmStylistPreviewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmhairstyle::PreviewProc(hdr, p1, p2);
}

int GmStylistPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmhairstyle::PickerProc(hdr, p1, p2);
}

int GmStylistOptionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmhairstyle::OptionProc(hdr, p1, p2);
}
