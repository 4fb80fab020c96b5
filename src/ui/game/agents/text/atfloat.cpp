/*
 * Runs the frames that float over agents: coded texts, signed numbers and model texts. A create
 * message reads the record, sets the starting offset and steps the float aside from the others; a
 * model text with something to decode waits for its decoded text before it does so. From Start on,
 * a float is listed in s_floaters and moves on render ticks until Advance destroys its frame, and
 * OnDestroy takes it off the list. All kinds share that list and the alternating nudge side.
 * AtFloatInit has to fill the number materials before a number is created, since the material is
 * looked up once, while its model is built.
 */
#include "ui/game/agents/text/atfloat.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framemodel.h"
#include "event/frame/frametext.h"
#include "agentview/avapi.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/skills/uiicon.h"

#include <atomic>
#include <cmath>

namespace atfloat {

enum : uint32_t {
    // MakeText creates the text child under this id and AtFloat::Measure finds it again by it.
    CHILD_TEXT = 2,
};

constexpr uint32_t FLOAT_TEXT_STYLES = 0x184280;
constexpr uint32_t LABEL_STYLES = 0x184200;
constexpr uint32_t TEXT_EFFECTS = 16;
// AtFloat::Advance subtracts this again to learn how far a text has risen, so creation and motion
// have to use the same value.
constexpr float TEXT_RISE_START = -15.0f;
constexpr float NUMBER_RISE_START = -20.0f;
constexpr float TEXT_NUDGE_STEP = 4.0f;
constexpr float MODEL_NUDGE_STEP = 10.0f;
// Close to nothing, so a model has no visible size until the first tick sets the scale from its
// curve.
constexpr float START_SCALE = 0.0025f;
constexpr unsigned MODEL_LAYER = 1;
constexpr uint32_t PREF_FLOAT_SIZE = 7;
constexpr uint32_t ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t LABEL_FRIENDLY = 0xFFFFFF00u;
constexpr uint32_t LABEL_HOSTILE = 0xFFFF8080u;
// A glyph cell is twice as wide as the step to the next one, so neighbouring quads overlap by
// half. Widths count steps: five characters are 80 wide.
constexpr float GLYPH_SIZE = 32.0f;
constexpr float GLYPH_ADVANCE = 16.0f;
constexpr float NUMBER_HEIGHT = 52.0f;
constexpr float ICON_GAP = 10.0f;
// The gap of 10 plus the icon's quad of 32; a change to either constant has to be carried over
// here.
constexpr float ICON_WIDTH = 42.0f;
constexpr float TEXT_CELL = 32.0f;
constexpr uint32_t FLOAT_TEX_OP = 7;
constexpr uint32_t LAYER_FLAGS = 0x12;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SORT_ORDER = 11;
constexpr uint32_t NUMBER_TEXTURE_FLAGS = 0x20;
// The position in this array is what AtNumberMaterial returns, so the order matters and the ids
// need not ascend.
constexpr uint32_t NUMBER_FILES[AT_NUMBER_MATERIALS] = {265565, 265566, 265569, 265567, 265568};
// Two triangles with the same winding, for vertices in the order top left, top right, bottom left,
// bottom right. The digit quads and the icon quad both follow that order.
constexpr uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};
constexpr unsigned NUDGE_LIMIT = 4096; // a guard; real lists end long before

// Each array holds the keys of three curves end to end: scale, opacity, y offset. Time starts
// again at 0 where the next curve begins.
constexpr AtCurveKey SPLINE0[] = {{0, 0.757401f},
                                  {0, 0.001f},     {0.200865f, 0.37137f}, {0.424039f, 1},
                                  {0.837391f, 1},  {1.08088f, 0.37137f},  {1.25f, 0},
                                  {0, 42.1021f},   {1.25f, 150}};
constexpr AtCurveKey SPLINE1[] = {{0, 0.757401f}, {0.07879f, 1.2301f}, {0.248886f, 0.88414f},
                                  {0, 1},         {1.12f, 1},          {1.25f, 0},
                                  {0, 42.1021f},  {1.25f, 150}};
constexpr AtCurveKey SPLINE2[] = {{0, 0.432134f}, {0.218691f, 0.757401f}, {0, 1}, {1.12f, 1},
                                  {1.25f, 0},     {0, 22.1021f}};
// The start offsets and counts cut the key arrays above into curves, so adding a key means
// adjusting both here. SPLINE0 is cut as 1 + 6 + 2 keys. Rows are splines: 0 for positive numbers,
// 1 for zero and negative ones, 2 for model texts.
constexpr AtCurve CURVES[FLOATER_SPLINES][3] = {
    {{SPLINE0, 1, true}, {SPLINE0 + 1, 6, true}, {SPLINE0 + 7, 2, false}},
    {{SPLINE1, 3, true}, {SPLINE1 + 3, 3, true}, {SPLINE1 + 6, 2, true}},
    {{SPLINE2, 2, false}, {SPLINE2 + 2, 3, false}, {SPLINE2 + 5, 1, false}},
};

struct Motion {
    float travel, speed;
};
// Travel divided by speed gives the lifetime: 50 / 40 is 1.25 s, 50 / 25 is 2 s.
constexpr Motion MOTIONS[2] = {{50, 40}, {50, 25}};

struct AtFloat;
// Borrowed pointers: the list owns nothing, and OnDestroy has to remove an entry before its object
// goes.
CArray<AtFloat*> s_floaters;
// Flipped by each call of Nudge, whatever the kind of float and even when nothing has to move.
bool s_nudgeLeft;
// A null entry means that numbers of that material get no digit model; they still run their
// course.
HANDLE s_numberMaterial[AT_NUMBER_MATERIALS];
std::atomic<bool> s_textureMissLogged;

const FrameRendererProcs& R() {
    return FrameRendererGet();
}

// The shared part of every floating kind: listed among the floaters from its start until its
// frame's destroy message.
struct AtFloat : AtBase {
    uint32_t colour = 0;
    uint32_t floaterKind = 0;
    bool started = false;
    // A float that never started is not in the list and the loop simply finds nothing. Start adds
    // a float at most once, so stopping at the first match is enough.
    void OnDestroy() final {
        for (unsigned i = 0; i < s_floaters.Count(); ++i)
            if (s_floaters[i] == this) {
                s_floaters.RemoveAt(i);
                break;
            }
    }
    // False when the frame was destroyed.
    virtual bool Advance(float seconds);
    // Without a text child, as when its creation failed, the size is zero.
    virtual Coord2f Measure() const {
        const uint32_t text = FrameGetChild(FrameId(), CHILD_TEXT);
        return text ? FrameMeasure(text, Coord2f{0, 0}) : Coord2f{0, 0};
    }
    void Nudge(float step);
    // Shifts the offset along with the current rect and position. The rect is what later floats
    // test against; the offset makes the next UpdatePlacement arrive at the same place instead of
    // undoing the step.
    void MoveX(float dx) {
        offset.x += dx;
        rect.x0 += dx;
        rect.x1 += dx;
        position.x += dx;
    }
    void Start() {
        // Hidden until the first tick places it again.
        flags |= AT_FLAG_HIDDEN;
        FrameShow(FrameId(), false);
        FrameEnable(FrameId(), false);
        if (started)
            return; // a model text decoded again
        // Guards the registration and the list entry below: a second entry would outlive
        // OnDestroy, which removes one, and leave a dangling pointer.
        started = true;
        FrameRegisterMsg(FrameId(), FRAME_MSG_RENDER_TICK);
        s_floaters.Add(this);
    }

  protected:
    // Protected and not virtual, so a float cannot be deleted through an AtFloat pointer.
    ~AtFloat() = default;
};

// A short coded text that rises and ends.
struct AtFloatText final : AtFloat {
    void OnCreate(void* const* record) override;
};

// Tries the move on a copy of the rect, then applies the total to all coordinates through MoveX. A
// float that overlaps nothing stays where it is; one that had to move goes a further step in the
// same direction. A 40 wide text over one other, going right with a step of 4, ends 44 to the
// side.
void AtFloat::Nudge(float step) {
    s_nudgeLeft = !s_nudgeLeft;
    CArray<const Rect2f*> others;
    for (unsigned i = 0; i < s_floaters.Count(); ++i)
        if (s_floaters[i] != this)
            others.Add(&s_floaters[i]->rect);
    Rect2f moved = rect;
    const float total = AtNudgeRect(&moved, others.Ptr(), others.Count(), s_nudgeLeft);
    if (total != 0.0f)
        MoveX(total + (s_nudgeLeft ? -step : step));
}

// The test is strict: at 40 units per second and ticks of 0.25 s a text rises 10 a tick, has done
// exactly 50 after five ticks and still lives, and the sixth ends it. After FrameDestroy no member
// is touched, since the object may be gone with its frame.
bool AtFloat::Advance(float seconds) {
    float travel = 0, speed = 0;
    AtFloatMotion(floaterKind, &travel, &speed);
    offset.y += speed * seconds;
    if (offset.y - TEXT_RISE_START > travel) {
        FrameDestroy(FrameId());
        return false;
    }
    if (UpdatePlacement())
        Commit();
    return true;
}

// Sets a uniform scale without translation, as three rows of four. A missing model is skipped, so
// callers need not know whether there is an icon or a digit model.
void SetScale(FrameModel* model, float s) {
    if (!model)
        return;
    const float m[12] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0};
    R().modelSetWorldMatrix(model, m);
}

// A float drawn from renderer models and driven by a spline. It holds one reference to each of its
// models and gives it back in the destructor. Width and height are kept unscaled and multiplied by
// a scale where they are used.
struct AtModelFloat : AtFloat {
    FrameModel* model = nullptr;
    FrameModel* iconModel = nullptr; // numbers with a drawn icon
    float width = 0, height = 0;
    unsigned spline = 0;
    float elapsed = 0;
    float baseScale = 1;
    // The offset at the start of the current run; Advance adds the y curve to it.
    Coord2f initialOffset = {};
    Coord2f startOffset = {}; // the offset before the first start
    // Uses the base scale, so the measured size stays the same while the curve changes the drawn
    // scale.
    Coord2f Measure() const override { return Coord2f{width * baseScale, height * baseScale}; }
    bool UpdatePlacement() override;
    bool Advance(float seconds) override;
    void StartModel();
    // Its models go in before the lower classes draw.
    void OnUpdateContent(const FrameUpdateContentParams* u) override;

  protected:
    ~AtModelFloat() {
        if (model)
            R().modelRelease(model);
        if (iconModel)
            R().modelRelease(iconModel);
    }
};

// A signed number drawn from the digit texture, optionally with a skill icon or a label.
struct AtNumber final : AtModelFloat {
    void OnCreate(void* const* record) override;
};

// Packs the models that exist to the front of the array. With neither, the layer is set with a
// count of 0.
void AtModelFloat::OnUpdateContent(const FrameUpdateContentParams*) {
    FrameModel* models[2];
    unsigned n = 0;
    if (model)
        models[n++] = model;
    if (iconModel)
        models[n++] = iconModel;
    FrameSetLayerModels(FrameId(), n, models, MODEL_LAYER);
}

// Replaces the rect with one centred on the anchor plus offset and sized by the current scale, so
// it follows the curve from tick to tick. The parent's width keeps it inside the view sideways.
bool AtModelFloat::UpdatePlacement() {
    if (!AtBase::UpdatePlacement()) // projects, hides when off-screen
        return false;
    Coord2f pos = {}, parent = {};
    FrameGetRect(FrameGetParent(FrameId()), &pos, &parent, nullptr, nullptr);
    rect = AtCentreRect(Coord2f{anchor.x + offset.x, anchor.y + offset.y},
                        Coord2f{width * scale, height * scale}, parent.x);
    position = {rect.x0, rect.y0};
    return true;
}

// Begins a run, also when a model text is decoded again. The scale has to be known before
// UpdatePlacement, which sizes the rect with it, and the rect before the nudge, which compares it.
// Start comes last because it sets the started flag that is read here to tell a first run from a
// repeat.
void AtModelFloat::StartModel() {
    SetScale(model, START_SCALE);
    SetScale(iconModel, START_SCALE);
    float d2 = 0;
    const bool valid = AtCameraDistance2(agent, &d2);
    baseScale = AtFloatBaseScale(FrameGetFontScale(), AtSvc().PrefGetValue(PREF_FLOAT_SIZE), valid, d2);
    scale = baseScale;
    flags |= AT_FLAG_THREE_QUARTERS;
    // A text decoded again starts over from where it first began, not from where its motion
    // and earlier nudges have taken it.
    if (started)
        offset = startOffset;
    else
        startOffset = offset;
    if (UpdatePlacement())
        Commit();
    // The other floaters: a text decoded again is already among them.
    const AtFloat* other = nullptr;
    unsigned others = 0;
    for (unsigned i = 0; i < s_floaters.Count(); ++i)
        if (s_floaters[i] != this) {
            other = other ? other : s_floaters[i];
            ++others;
        }
    // A single other float whose rect is still all zeros gives no area to test against. This one
    // then moves aside by its own scaled width plus 10 without a test: 80 wide at base scale 1
    // moves by 90.
    if (others == 1 && other->rect.x0 == 0 && other->rect.y0 == 0 && other->rect.x1 == 0 &&
        other->rect.y1 == 0)
        MoveX(width * baseScale + MODEL_NUDGE_STEP);
    else if (others)
        Nudge(MODEL_NUDGE_STEP);
    // Taken after the offset was reset above; taken from a risen offset, it would have the y curve
    // added to it a second time.
    initialOffset = offset;
    Start();
}

// Reads all three curves at the elapsed time instead of adding up steps, so the path does not
// depend on the tick length. A number at base scale 1 starts at -20 + 42.1021 = 22.1021 and nears
// 130 at the end.
bool AtModelFloat::Advance(float seconds) {
    if (std::isfinite(seconds) && seconds > 0)
        elapsed += seconds;
    if (elapsed > AtSplineDuration(spline)) {
        FrameDestroy(FrameId());
        return false;
    }
    const AtCurve* c = AtSplineCurves(spline);
    scale = MathMax(AtCurveEval(c[0], elapsed) * baseScale, 0.0f);
    float opacity = AtCurveEval(c[1], elapsed);
    // A smooth curve can swing past its keys, so the opacity is held to 0..1.
    opacity = opacity < 0 ? 0 : (opacity > 1 ? 1 : opacity);
    offset.y = initialOffset.y + baseScale * AtCurveEval(c[2], elapsed);
    // Written as negations so that a value that is not a number also ends the float. The last
    // opacity key of each spline is 0, so a tick landing exactly on the duration ends it here.
    if (!(opacity > 0) || !(scale > 0)) {
        FrameDestroy(FrameId());
        return false;
    }
    FrameSetOpacity(FrameId(), opacity);
    SetScale(model, scale);
    SetScale(iconModel, scale);
    if (UpdatePlacement())
        Commit();
    return true;
}

struct AtModelText final : AtModelFloat {
    uint32_t textStyle = 0;
    // A zero-terminated copy of the record's text, so decoding does not depend on how long the
    // record lives.
    CArray<char16_t> coded;
    CArray<char16_t> text;
    void OnCreate(void* const* record) override;
};

// The order matters: source 0 is no agent, and the allegiance is asked only of an agent that
// validates. An absent or invalid source counts as not friendly.
bool FriendlySource(uint32_t source) {
    return source && AtSvc().AvValidate(source) && AvGetAllegiance(source) != ALLEGIANCE_HOSTILE;
}

// Returns 0 when the child frame could not be created. A null text becomes an empty one.
uint32_t MakeText(uint32_t frame, uint32_t styles, const char16_t* coded, uint32_t colour,
                  uint32_t style) {
    const uint32_t text = FrameCreate(frame, styles, CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    if (!text)
        return 0;
    CtlTextSetColor(text, &colour);
    CtlTextSetEffects(text, TEXT_EFFECTS);
    FrameSetTextStyle(text, style);
    CtlTextSetCodedText(text, coded ? coded : u"");
    return text;
}

// Without a record the float is bound to agent 0 and still started, so that ticks end it and it
// does not stay for good. Otherwise Nudge has to follow UpdatePlacement, whose rect it compares,
// and Start follows with the hiding and the listing.
void AtFloatText::OnCreate(void* const* record) {
    const UiMsgAgentFloatText* w = AtCreateRecord<UiMsgAgentFloatText>(record);
    Bind(w ? uint32_t(w->agent) : 0u);
    if (!w) {
        LogMsg(LOG_ERROR, "Floating text: created without a record");
        Start();
        return;
    }
    kind = int32_t(uint32_t(w->kind));
    colour = uint32_t(w->colour);
    offset = {0, TEXT_RISE_START};
    floaterKind = uint32_t(w->fast) ? 0u : 1u;
    MakeText(FrameId(), FLOAT_TEXT_STYLES, w->text, colour, uint32_t(w->style));
    flags |= AT_FLAG_OVER_HEAD;
    if (UpdatePlacement())
        Commit();
    Nudge(TEXT_NUDGE_STEP);
    Start();
}

// Fills in the digit model, the icon model and the unscaled size. The size is set whether or not a
// material or texture is found, so placement and lifetime do not depend on loaded art. For 1234
// with a drawn icon there are five glyphs: 80 + 42 = 122.
void BuildNumber(AtModelFloat* t, uint32_t icon, uint32_t iconMode, bool friendly) {
    FrameModelVertex v[AT_NUMBER_MAX_CHARS * 4];
    uint16_t idx[AT_NUMBER_MAX_CHARS * 6];
    const unsigned c = AtNumberQuads(t->value, v);
    // Each quad has four vertices of its own, so its indices are shifted by 4: quad 1 uses 4, 5,
    // 6, 6, 5, 7.
    for (unsigned q = 0; q < c; ++q)
        for (unsigned k = 0; k < 6; ++k)
            idx[q * 6 + k] = uint16_t(q * 4 + QUAD_INDICES[k]);
    t->width = GLYPH_ADVANCE * float(c);
    t->height = NUMBER_HEIGHT;
    const HANDLE material = s_numberMaterial[AtNumberMaterial(t->kind, t->value, friendly)];
    if (material)
        t->model = R().grModelCreate(v, c * 4, idx, c * 6, material, FRAME_MODEL_RENDER_LAYER, 0);
    if (iconMode != AT_ICON_MODE_DRAW || !icon)
        return;
    // The digits are centred on x 0, so their steps end at half the width; five glyphs end at 40
    // and the icon starts at 50.
    const float x0 = GLYPH_ADVANCE * 0.5f * float(c) + ICON_GAP;
    const FrameModelVertex iv[4] = {{x0, GLYPH_SIZE, 0, 0, 0},
                                    {x0 + GLYPH_SIZE, GLYPH_SIZE, 0, 1, 0},
                                    {x0, 0, 0, 0, 1},
                                    {x0 + GLYPH_SIZE, 0, 0, 1, 1}};
    // The texture is borrowed and not released here. The material is created here, so its
    // reference is given back once the model creation has been tried.
    if (const HANDLE texture = UiIconGetSkillIconBorrowed(icon)) {
        if (const HANDLE m = R().grMaterialCreate(texture, FLOAT_TEX_OP, LAYER_FLAGS, MATERIAL_FLAGS,
                                                  SORT_ORDER)) {
            t->iconModel =
                R().grModelCreate(iv, 4, QUAD_INDICES, 6, m, FRAME_MODEL_RENDER_LAYER, 0);
            R().grMaterialRelease(m);
        }
    }
    t->width += ICON_WIDTH;
}

void AtNumber::OnCreate(void* const* record) {
    const UiMsgAgentFloatNumber* w = AtCreateRecord<UiMsgAgentFloatNumber>(record);
    Bind(w ? uint32_t(w->agent) : 0u);
    if (!w) {
        LogMsg(LOG_ERROR, "Floating number: created without a record");
        Start();
        return;
    }
    kind = int32_t(uint32_t(w->kind));
    // The record's field is wider than 32 bits can be; narrowing to 32 unsigned bits first and
    // then reading them as signed brings a negative value back.
    value = int32_t(uint32_t(w->value));
    offset = {0, NUMBER_RISE_START};
    // Zero shares the spline of the negative numbers.
    spline = value > 0 ? 0u : 1u;
    const uint32_t icon = uint32_t(w->icon), mode = uint32_t(w->iconMode);
    const bool friendly = FriendlySource(uint32_t(w->source));
    BuildNumber(this, icon, mode, friendly);
    if (icon && mode == AT_ICON_MODE_LABEL) {
        if (const uint32_t label =
                MakeText(FrameId(), LABEL_STYLES, w->label,
                         friendly ? LABEL_FRIENDLY : LABEL_HOSTILE, uint32_t(w->labelStyle))) {
            // Centres the label on the number: 100 wide over 80 starts at x -10. This needs the
            // number's own width, so the width may grow to the label's only afterwards.
            const Coord2f m = FrameMeasure(label, Coord2f{0, 0});
            FrameSetRect(label, Coord2f{-(m.x - width) * 0.5f, NUMBER_RISE_START}, m);
            width = MathMax(width, m.x);
            height += m.y;
        }
    }
    StartModel();
}

// Sets everything up and then asks for the text to be decoded; the float starts in
// ModelTextDecoded. Until then it is hidden, unlisted and gets no ticks. Where no decode will
// follow, it calls Start directly, so the spline runs out and the frame goes away.
void AtModelText::OnCreate(void* const* record) {
    const UiMsgAgentFloatModel* w = AtCreateRecord<UiMsgAgentFloatModel>(record);
    Bind(w ? uint32_t(w->agent) : 0u);
    spline = 2;
    FrameShow(FrameId(), false);
    if (!w) {
        LogMsg(LOG_ERROR, "Floating model text: created without a record");
        Start();
        return;
    }
    kind = int32_t(uint32_t(w->kind));
    colour = uint32_t(w->colour);
    textStyle = uint32_t(w->style);
    FrameSetTextStyle(FrameId(), textStyle);
    const char16_t* given = w->text;
    if (!given) {
        // Nothing will be decoded: it runs its course empty.
        LogMsg(LOG_ERROR, "Floating model text: a record without a text");
        Start();
        return;
    }
    for (const char16_t* c = given; *c; ++c)
        coded.Add(*c);
    coded.Add(0);
    // Has to stay last: the answer may arrive inside this call, and ModelTextDecoded uses the
    // members set above.
    FrameTextDecode(FrameId(), coded.Ptr(), 0);
}

// Builds the model for a decoded text and starts the run. It may come more than once for a frame:
// the old model is released first, the clock returns to 0 and StartModel restores the offset. A
// null text is taken as empty.
void ModelTextDecoded(AtModelText* t, const FrameMsgTextDecoded& d) {
    t->text.Clear();
    unsigned count = 0;
    if (d.text)
        for (const char16_t* c = d.text; *c; ++c, ++count)
            t->text.Add(*c);
    t->text.Add(0);
    if (t->model) {
        R().modelRelease(t->model);
        t->model = nullptr;
    }
    t->width = TEXT_CELL * float(count);
    t->height = TEXT_CELL;
    // The bounds are so large that they put no practical limit on the text; the measured size then
    // becomes the rect to build in.
    const Rect2f all = {0, 0, 1.0e6f, 1.0e6f};
    const Coord2f m = FrameMeasureText(t->FrameId(), t->text.Ptr(), all, 0);
    t->width = m.x;
    t->height = m.y;
    CArray<FrameModel*> models;
    FrameBuildText(t->FrameId(), t->text.Ptr(), Rect2f{0, 0, m.x, m.y}, 0, &models);
    // The references in the list now belong to this code: the first is kept in the float, any
    // further ones are released at once.
    for (unsigned i = 0; i < models.Count(); ++i) {
        if (i == 0 && models[0])
            t->model = models[0];
        else if (models[i])
            R().modelRelease(models[i]);
    }
    if (t->model)
        R().modelSetColor(t->model, t->colour);
    t->elapsed = 0;
    t->StartModel();
}

// What every kind answers without its lower classes.
template <class T> int CommonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    AtFloat* t = GmCtlFind<T>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_RENDER_TICK:
        if (t && p1) {
            const float s = static_cast<const FrameMsgRenderTick*>(p1)->elapsed;
            // A bad or negative elapsed time counts as 0 but still advances, so the place is
            // updated. Advance may destroy the frame, so t is not used afterwards.
            t->Advance(std::isfinite(s) && s > 0 ? s : 0.0f);
        }
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        if (t && m && m->result)
            *m->result = t->Measure();
        return 0;
    }
    default:
        break;
    }
    return AtBaseProc<T>(hdr, p1, p2);
}

} // namespace atfloat

using namespace atfloat;

// Finds the first key at or after t and blends from the key before it. With keys at 0, 1, 2, 3 and
// t 1.5 that is key 2, so i is 1 and u is 0.5. Outside the keys the end values hold, and no keys
// at all give 0. Keys have to be in ascending time.
float AtCurveEval(const AtCurve& curve, float t) {
    const AtCurveKey* k = curve.keys;
    const unsigned n = curve.count;
    if (!n || !k)
        return 0;
    unsigned j = 0;
    // Negated so that a t that is not a number runs past all keys and yields the last value.
    while (j < n && !(k[j].time >= t))
        ++j;
    if (j == n || n == 1)
        return k[n - 1].value;
    const unsigned i = j ? j - 1 : 0;
    if (t < k[i].time)
        return k[i].value;
    const float span = k[i + 1].time - k[i].time;
    // Keys with equal times have no span; u is then 0, which avoids a division by zero.
    const float u = span > 0 ? (t - k[i].time) / span : 0.0f;
    const float p1 = k[i].value, p2 = k[i + 1].value;
    if (!curve.smooth)
        return p1 + u * (p2 - p1);
    // At either end the missing neighbour is replaced by the end key itself.
    const float p0 = i ? k[i - 1].value : k[0].value;
    const float p3 = i + 2 < n ? k[i + 2].value : k[i + 1].value;
    // Catmull-Rom in nested form. Values 0, 10, 30, 60 at u 0.5 give 10 + 0.5 * (15 + 0.5 * 5) =
    // 18.75, where the straight line gives 20.
    return p1 + u * (0.5f * (p2 - p0) +
                     u * ((p0 + 2 * p2 - 0.5f * (p3 + 5 * p1)) +
                          u * 0.5f * (p3 + 3 * p1 - p0 - 3 * p2)));
}

const AtCurve* AtSplineCurves(unsigned spline) {
    // An index out of range falls back to spline 0.
    return CURVES[spline < FLOATER_SPLINES ? spline : 0];
}

// Takes the latest last key of the three curves, because a curve may end early: those of spline 2
// end at 0.218691, 1.25 and 0.
float AtSplineDuration(unsigned spline) {
    const AtCurve* c = AtSplineCurves(spline);
    float d = 0;
    for (unsigned i = 0; i < 3; ++i)
        if (c[i].count)
            d = MathMax(d, c[i].keys[c[i].count - 1].time);
    return d;
}

// Glyphs 0 to 9 are the digits, 10 is the minus and 11 the plus. Zero has no sign and is handled
// first, since the digit count below would be 0 for it.
unsigned AtNumberGlyphs(int32_t value, uint8_t glyphs[AT_NUMBER_MAX_CHARS]) {
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // Widened so that the most negative value has a magnitude.
    const int64_t wide = value;
    uint64_t magnitude = uint64_t(wide < 0 ? -wide : wide);
    unsigned digits = 0;
    for (uint64_t m = magnitude; m; m /= 10)
        ++digits;
    // One place is taken by the sign, so at most the five lowest digits remain. The count stays at
    // five after the cut, which keeps inner zeros: 100000 becomes a plus and five zeros.
    if (digits > AT_NUMBER_MAX_CHARS - 1) {
        digits = AT_NUMBER_MAX_CHARS - 1;
        magnitude %= 100000;
    }
    glyphs[0] = value > 0 ? 11 : 10;
    for (unsigned i = digits; i > 0; --i) {
        glyphs[i] = uint8_t(magnitude % 10);
        magnitude /= 10;
    }
    return digits + 1;
}

// Lays the quads out around x 0, one step apart. The out array needs room for four vertices per
// character, up to 24.
unsigned AtNumberQuads(int32_t value, FrameModelVertex* out) {
    uint8_t glyphs[AT_NUMBER_MAX_CHARS];
    const unsigned c = AtNumberGlyphs(value, glyphs);
    for (unsigned i = 0; i < c; ++i) {
        const float x0 = -GLYPH_ADVANCE * 0.5f * float(c) + GLYPH_ADVANCE * float(i);
        // The texture is a grid of four by four cells: glyph 10 is in column 2, row 2, at u 0.5
        // and v 0.5. The top vertices take the smaller v.
        const float u0 = float(glyphs[i] % 4) * 0.25f, v0 = float(glyphs[i] / 4) * 0.25f;
        FrameModelVertex* v = out + i * 4;
        v[0] = {x0, GLYPH_SIZE, 0, u0, v0};
        v[1] = {x0 + GLYPH_SIZE, GLYPH_SIZE, 0, u0 + 0.25f, v0};
        v[2] = {x0, 0, 0, u0, v0 + 0.25f};
        v[3] = {x0 + GLYPH_SIZE, 0, 0, u0 + 0.25f, v0 + 0.25f};
    }
    return c;
}

// Kind 0 chooses by sign, with zero counted among the negatives; other kinds ignore both the value
// and the source.
unsigned AtNumberMaterial(int32_t kind, int32_t value, bool friendlySource) {
    if (kind == 0)
        return value > 0 ? 0u : (friendlySource ? 4u : 3u);
    return kind == 2 ? 1u : 2u;
}

// A font scale above 1 is divided out, one below 1 changes nothing. The preference gives 0.7 at 0
// and 1.5 at 100. A squared distance of 0 gives 1.1 and one of 1000000 gives 1.0. Font scale 2,
// preference 100 and distance 0 make 0.5 * 1.5 * 1.1 = 0.825.
float AtFloatBaseScale(float fontScale, uint32_t sizePreference, bool agentValid,
                       float distance2) {
    float s = fontScale > 1.0f ? 1.0f / fontScale : 1.0f;
    s *= float(sizePreference) / 100.0f * 0.8f + 0.7f;
    if (agentValid)
        s *= 1.1f - distance2 / 3000000.0f * 0.3f;
    return s >= 0.5f ? s : 0.5f; // also a scale that is not a number
}

void AtFloatMotion(uint32_t floaterKind, float* travel, float* speed) {
    const Motion& m = MOTIONS[floaterKind ? 1 : 0];
    *travel = m.travel;
    *speed = m.speed;
}

// Without a positive width there is no step that could get free, so nothing moves. After each step
// all the others are tested again, as the rect may have landed on another: 0..40 against 0..40 and
// 40..80 goes right twice, by 80 in all.
float AtNudgeRect(Rect2f* rect, const Rect2f* const* others, unsigned count, bool left) {
    const float w = rect->x1 - rect->x0;
    if (!(w > 0))
        return 0;
    const float step = left ? -w : w;
    float total = 0;
    for (unsigned guard = 0; guard < NUDGE_LIMIT; ++guard) {
        bool hit = false;
        for (unsigned i = 0; i < count && !hit; ++i)
            hit = AtRectsOverlap(*others[i], *rect);
        if (!hit)
            break;
        rect->x0 += step;
        rect->x1 += step;
        total += step;
    }
    return total;
}

// Fills the material array. The texture is released once the material has been created, and a
// failed load leaves its entry null and goes on with the next. Call AtFloatShutdown before calling
// this again, since entries are overwritten without being released.
void AtFloatInit() {
    for (unsigned i = 0; i < AT_NUMBER_MATERIALS; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(NUMBER_FILES[i], path);
        HANDLE texture = R().grTextureLoad(path, NUMBER_TEXTURE_FLAGS);
        if (!texture) {
            // Numbers of that material are then not drawn; said once per process.
            if (UpcallFirstMiss(&s_textureMissLogged))
                LogMsg(LOG_ERROR, "Floating numbers: no number texture %u", NUMBER_FILES[i]);
            continue;
        }
        s_numberMaterial[i] =
            R().grMaterialCreate(texture, FLOAT_TEX_OP, LAYER_FLAGS, MATERIAL_FLAGS, SORT_ORDER);
        R().grTextureRelease(texture);
    }
}

void AtFloatShutdown() {
    for (HANDLE& m : s_numberMaterial) {
        if (m)
            R().grMaterialRelease(m);
        // Cleared so that a second shutdown releases nothing twice and a later number finds no
        // stale handle.
        m = nullptr;
    }
}

unsigned AtFloatCount() {
    return s_floaters.Count();
}

int AtFloatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CommonProc<AtFloatText>(hdr, p1, p2);
}

int AtNumberProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CommonProc<AtNumber>(hdr, p1, p2);
}

int AtModelTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Handled before the shared part, which does not know this message, and answered with 0 even
    // when there is no control or no payload.
    if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
        if (auto* t = GmCtlFind<AtModelText>(hdr); t && p1)
            ModelTextDecoded(t, *static_cast<const FrameMsgTextDecoded*>(p1));
        return 0;
    }
    return CommonProc<AtModelText>(hdr, p1, p2);
}
