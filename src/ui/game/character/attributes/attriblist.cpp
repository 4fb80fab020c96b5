/*
 * Builds a view of attribute rows for one agent and keeps it in step with the character service's
 * notices. Setting an agent makes the list walk the service's attributes and add a row per id; a
 * row passes its agent and attribute on to two buttons and a level text. Those children keep just
 * that pair and read the entry again through A() whenever a matching notice arrives. A click
 * therefore changes nothing on screen by itself: it calls the service, and the notice that follows
 * redraws. What to show is decided by two functions that depend on nothing but their arguments.
 */
#include "ui/game/character/attributes/attriblist.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/character/attributes/attrib_local.h"
#include "ui/game/character/gmtipcharattrib.h"
#include "ui/game/screen/gmctlbase.h"

#include <new>

namespace attriblist {

constexpr uint32_t UI_MSG_ATTRIB_REMOVED = UI_MSG_CHAR_ATTRIB_REMOVED;
constexpr uint32_t UI_MSG_ATTRIB_CHANGED = UI_MSG_CHAR_ATTRIB_CHANGED;
constexpr uint32_t UI_MSG_ATTRIB_ENTRY = UI_MSG_CHAR_ATTRIB_ENTRY;
constexpr uint32_t UI_MSG_PROFESSIONS_SET = UI_MSG_CHAR_PROFESSIONS;

constexpr uint32_t VIEW_STYLES = 0x20280;
constexpr uint32_t NAME_STYLES = 0xA0000;
constexpr uint32_t LEVEL_TEXT_STYLES = 0xA4000;
constexpr uint32_t BTN_STYLES = 0x20080;
constexpr uint32_t NAME_MOUSE = 0x10;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_EFFECT_SHADOW = 64;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TIP_FLAGS_DEC = 0x2000, TIP_FLAGS_INC = 0x4000, TIP_FLAGS_LEVEL = 0x1000;
constexpr uint32_t TIP_PLACEMENT = 10;
constexpr uint32_t MISSION_FLAG_NO_RAISE = 0x40000;
constexpr uint32_t LEVEL_COLOR_PENALTY = 0xFFE65046, LEVEL_COLOR_BONUS = 0xFF4BB3F6,
                   LEVEL_COLOR_PLAIN = 0xFFF0F0F0;
constexpr uint32_t CAPTION_DISABLED = 0xFFA0A0A0, CAPTION_HOT = 0xFFFFF5DF,
                   CAPTION_PLAIN = 0xFFF0F0F0;
constexpr uint32_t BTN_ART_FILE = 109042;
constexpr float BTN_SIZE = 32;
constexpr const char16_t* ROW_FORM = u"Attributes-ListItem";

// Copies the service's record into the list's own entry form. The value is cast to signed, so that
// a level pushed below zero by a penalty stays negative for AttribLevelLookOf to clamp. On false,
// *out is left as it was.
bool DefaultGet(uint32_t agent, uint32_t attrib, AttribListEntry* out) {
    if (attrib >= CHAR_ATTRIBS)
        return false;
    const CharCliAttribEntry* e = CharCliAttribGet(agent, attrib);
    if (!e)
        return false;
    *out = AttribListEntry{e->baseValue, int32_t(e->value), e->refund, e->nextCost};
    return true;
}

// Get is the one entry that needs an adapter, because the service returns a record of another
// type; the others are plugged in directly.
constexpr AttribListProcs s_attribListDefaults = {
    .Find = CharCliAttribFind,
    .Get = DefaultGet,
    .PointsAvail = CharCliAttribGetPointsAvail,
    .Increase = CharCliAttribRaise,
    .Decrease = CharCliAttribLower,
    .Map = MissionCliGetMap,
    .MapFlag = MissionCliGetMapFlag,
    .MissionFlags = MissionCliGetMissionFlags,
    .AttribName = ConstAttribGetName,
    .AttribTip = GmTipCharAttribProc,
};
// constinit makes the compiler refuse any run-time initialisation here, so the table is ready
// before dynamic static constructors run.
constinit CUpcall<AttribListProcs> s_attribListProcs(&s_attribListDefaults);

// Fetches the table anew on each call, so a newly installed table also serves frames that already
// exist.
const AttribListProcs& A() {
    return s_attribListProcs.Get();
}

// The tooltip proc is looked up once, when a frame is created. A table installed later does not
// add or change the tooltip of a frame already built.
void SetTip(uint32_t frameId, uint32_t flags, const AttribRowParam& p, uint32_t value,
            Coord2f offset) {
    if (!A().AttribTip)
        return;
    FrameSetTooltip(frameId, flags, A().AttribTip, &p, sizeof(p));
    FrameSetTooltipPlacement(frameId, TIP_PLACEMENT, value, offset);
}

// The record a payload of the entry notice points to, or null when it is not one.
const CharCliAttribEntry* EntryOf(const void* p1, uint32_t agent) {
    // A record passes only if it belongs to the given agent and its attribute is in range, so
    // callers may use the attribute as an item code without another test.
    const auto* m = static_cast<const UiMsgAttribEntryChanged*>(p1);
    if (!m || m->agent != agent || !m->entry)
        return nullptr;
    return m->entry->attrib < CHAR_ATTRIBS ? m->entry : nullptr;
}

// ---- List ----

struct AttribList final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    // 0 means no agent: ListRefill then leaves the list empty and ListMessage ignores the notices.
    uint32_t agent = 0;
};

// The rows are items of the view's page, not children of the list frame, so every row operation
// has to go through this lookup. Gives 0 when the view could not be created.
uint32_t ListOf(uint32_t frameId) {
    const uint32_t view = FrameGetChild(frameId, ATTRIB_LIST_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// The attribute id doubles as the item code, which is how later notices find or remove the row.
// The parameter is a local, and RowParamOf copies it out instead of keeping its address.
void ListAddRow(uint32_t list, uint32_t agent, uint32_t attrib) {
    AttribRowParam p{agent, attrib};
    CtlFrameListAddItem(list, 0, attrib, AttribListItemProc, &p);
}

// Rebuilds the rows from nothing, in the order in which Find returns the ids. The clear comes
// before the agent test, so switching to agent 0 empties the list.
void ListRefill(const AttribList& l) {
    const uint32_t list = ListOf(l.frameId);
    if (!list)
        return;
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!l.agent)
        return;
    // Find's own cursor: it starts at 0 and is advanced by the service, while n counts the steps.
    uint32_t index = 0;
    // A bound on the walk, so that a service that never ends its list can't hang the UI.
    for (uint32_t n = 0; n < CHAR_ATTRIBS; ++n) {
        const uint32_t attrib = A().Find(l.agent, &index);
        if (attrib >= CHAR_ATTRIBS)
            break;
        // A repeated id is skipped, since two items with one code could not be told apart. It
        // still uses up a step of the bounded walk.
        if (!CtlFrameListGetItemFrameId(list, attrib))
            ListAddRow(list, l.agent, attrib);
    }
}

// The agent is still 0 at this point, so the refill adds no rows; they come with
// ATTRIB_LIST_MSG_SET_AGENT.
void AttribList::OnCreate(void* const*) {
    AttribList* l = this;
    frameId = FrameId();
    const CtlViewContent content = {0, CtlFrameListProc, nullptr};
    const uint32_t view =
        FrameCreate(l->frameId, VIEW_STYLES, ATTRIB_LIST_CHILD_VIEW, UiCtlViewProc,
                    const_cast<CtlViewContent*>(&content), nullptr);
    if (view && !FrameTestStyles(l->frameId, ATTRIB_LIST_STYLE_NO_FRAME))
        FrameAddClass(view, UiCtlBorderProc, 0);
    ListRefill(*l);
    // The points notice is not among these because it adds or removes no row; the buttons register
    // for it themselves.
    for (uint32_t msg : {UI_MSG_ATTRIB_REMOVED, UI_MSG_ATTRIB_ENTRY, UI_MSG_PROFESSIONS_SET})
        FrameRegisterMsg(l->frameId, msg);
}

// Handles the notices that can change which rows exist. Redrawing an existing row is left to its
// buttons and level text, which listen on their own.
void ListMessage(const AttribList& l, uint32_t msg, const void* p1) {
    if (!l.agent || !p1)
        return;
    const uint32_t list = ListOf(l.frameId);
    if (!list)
        return;
    switch (msg) {
    case UI_MSG_ATTRIB_REMOVED: {
        const auto* m = static_cast<const UiMsgAttribRemoved*>(p1);
        // The id is range-checked before it is narrowed to 32 bits, and the row must exist before
        // its removal is requested.
        if (m->agent == l.agent && m->attrib < CHAR_ATTRIBS &&
            CtlFrameListGetItemFrameId(list, uint32_t(m->attrib)))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, AttribWord(m->attrib), nullptr);
        break;
    }
    case UI_MSG_ATTRIB_ENTRY:
        // An entry that already has a row needs nothing here; one without a row is appended at the
        // end.
        if (const CharCliAttribEntry* e = EntryOf(p1, l.agent))
            if (!CtlFrameListGetItemFrameId(list, e->attrib))
                ListAddRow(list, l.agent, e->attrib);
        break;
    case UI_MSG_PROFESSIONS_SET:
        // The set of attributes and their order may both differ now, so the whole list is read
        // again through Find.
        if (static_cast<const UiMsgProfessionsSet*>(p1)->agent == l.agent)
            ListRefill(l);
        break;
    default:
        break;
    }
}

// ---- Row ----

bool RowParamOf(void* p1, AttribRowParam* out) {
    const auto* record = static_cast<void* const*>(p1);
    const auto* p = record ? static_cast<const AttribRowParam*>(record[0]) : nullptr;
    if (!p || p->attrib >= CHAR_ATTRIBS) {
        LogMsg(LOG_ERROR, "Attribute row: no attribute or attribute %u out of range",
               p ? p->attrib : 0u);
        return false;
    }
    *out = *p;
    return true;
}

// When the parameter is bad the row frame itself remains, but without children.
void RowCreate(uint32_t frameId, void* p1) {
    AttribRowParam p{};
    if (!RowParamOf(p1, &p))
        return;
    // Both buttons and the level text receive the same agent and attribute pair and copy it in
    // their OnCreate.
    FrameCreate(frameId, 0, ATTRIB_ROW_CHILD_DEC, AttribBtnDecProc, &p, u"BtnDec");
    FrameCreate(frameId, 0, ATTRIB_ROW_CHILD_INC, AttribBtnIncProc, &p, u"BtnInc");
    FrameCreate(frameId, 0, ATTRIB_ROW_CHILD_LEVEL, AttribLevelProc, &p, u"Level");
    if (const uint32_t name = FrameCreate(frameId, NAME_STYLES, ATTRIB_ROW_CHILD_NAME, CtlTextProc,
                                          nullptr, u"Name")) {
        // AttribName gives a text id, not a string, so it has to be encoded before the text
        // control can take it.
        CtlTextSetCodedText(name, TextEncodeId(A().AttribName(p.attrib)));
        FrameSetMouseFlags(name, NAME_MOUSE, 0);
        CtlTextSetColor(name, &NAME_COLOR);
        CtlTextSetEffects(name, TEXT_EFFECT_SHADOW);
        SetTip(name, 0, p, 3, Coord2f{0, 0});
    }
    // Applied last, so that the four named children exist when the form runs.
    FrameApplyForm(frameId, ROW_FORM);
}

// ---- Point buttons ----

struct AttribBtn : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frameId = 0;
    uint32_t kind = 0;
    // The attribute starts out of range. If OnCreate rejects its parameter, BtnClick does nothing
    // and no entry notice can match this button.
    AttribRowParam p = {0, CHAR_ATTRIBS};

  protected:
    // Protected and not virtual: a button can't be destroyed through an AttribBtn pointer, which
    // would skip the derived part.
    ~AttribBtn() = default;
};

// One class per kind: the kind is known before the button is built.
template <uint32_t K> struct KindBtn final : AttribBtn {
    // Set in the constructor because OnCreate already needs the kind for the art's user data, the
    // first look and the tooltip.
    KindBtn() { kind = K; }
};

// One image list shared by the buttons of both kinds. AttribBtnArtProc creates it at class init
// and closes it at class term; null means there is no art to draw.
HANDLE s_attribBtnImages = nullptr;

// Reads the entry and the surroundings afresh and applies the resulting look. If the service has
// no entry, the look keeps its zero values and the button is hidden.
void BtnUpdate(const AttribBtn& b) {
    const uint32_t btn = FrameGetChild(b.frameId, 0);
    if (!btn)
        return;
    AttribListEntry entry{};
    AttribBtnLook look{};
    if (A().Get(b.p.agent, b.p.attrib, &entry)) {
        const AttribBtnWorld world{A().PointsAvail(b.p.agent), A().Map(), A().MapFlag(),
                                   A().MissionFlags()};
        look = AttribBtnLookOf(b.kind, entry, world);
    }
    FrameShow(btn, look.shown);
    // A hidden button keeps its old caption and enabled state; both are set again on the update
    // that shows it.
    if (!look.shown)
        return;
    FrameEnable(btn, look.enabled);
    CtlBtnSetCodedText(btn, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, look.caption, 0));
}

void AttribBtn::OnCreate(void* const* record) {
    AttribBtn* b = this;
    frameId = FrameId();
    const auto* p = record ? static_cast<const AttribRowParam*>(record[0]) : nullptr;
    if (!p || p->attrib >= CHAR_ATTRIBS) {
        LogMsg(LOG_ERROR, "Attribute button: no attribute or attribute out of range");
        return;
    }
    // Stored before BtnUpdate runs, since that reads the agent and attribute from here.
    b->p = *p;
    const uint32_t btn = FrameCreate(b->frameId, BTN_STYLES, 0, CtlBtnProc, nullptr, nullptr);
    if (!btn)
        return;
    // The art proc sees only the inner control's frame, not this object, so the kind travels as
    // user data. It is set before the art class is added.
    FrameSetUserData(btn, b->kind);
    FrameAddClass(btn, AttribBtnArtProc, 0);
    BtnUpdate(*b);
    if (b->kind == ATTRIB_BTN_KIND_DEC)
        SetTip(btn, TIP_FLAGS_DEC, b->p, 5, Coord2f{-13, 0});
    else
        SetTip(btn, TIP_FLAGS_INC, b->p, 5, Coord2f{-46, 0});
    // A change in the points left can enable or disable the button even when its own entry stays
    // the same, so it needs both notices.
    FrameRegisterMsg(b->frameId, UI_MSG_ATTRIB_CHANGED);
    FrameRegisterMsg(b->frameId, UI_MSG_ATTRIB_ENTRY);
}

// Leaves the look alone: the button redraws when the service posts its notice.
void BtnClick(const AttribBtn& b) {
    if (b.p.attrib >= CHAR_ATTRIBS)
        return;
    if (b.kind == ATTRIB_BTN_KIND_DEC)
        A().Decrease(b.p.agent, b.p.attrib);
    else
        A().Increase(b.p.agent, b.p.attrib);
}

// The object is looked up by its base type but handed to UiCtlProc as KindBtn<K>, whose
// constructor fixes the kind. The lookup may give null, so every branch tests b first.
template <uint32_t K> int BtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    AttribBtn* b = GmCtlFind<AttribBtn>(hdr);
    switch (hdr->msgId) {
    case UI_MSG_ATTRIB_CHANGED: {
        const auto* m = static_cast<const UiMsgAttribChanged*>(p1);
        // Points are shared by the agent's attributes, so here the agent alone decides, whereas an
        // entry notice must match the attribute too.
        if (b && m && m->agent == b->p.agent)
            BtnUpdate(*b);
        return 1;
    }
    case UI_MSG_ATTRIB_ENTRY:
        if (b) {
            const CharCliAttribEntry* e = EntryOf(p1, b->p.agent);
            if (e && e->attrib == b->p.attrib)
                BtnUpdate(*b);
        }
        return 1;
    case FRAME_MSG_NOTIFY:
        if (b && p1) {
            const auto& n = *static_cast<const FrameNotify*>(p1);
            if (n.code == 0 && n.notifyId == CTLBTN_NOTIFY_CLICK)
                BtnClick(*b);
        }
        break;
    default:
        break;
    }
    return UiCtlProc<KindBtn<K>>(hdr, p1, p2);
}

// The control writes its answer through the last parameter. Starting from 0 makes an unanswered
// query read as false.
bool BtnState(uint32_t frameId, uint32_t msg) {
    uint32_t state = 0;
    FrameSendMsg(frameId, msg, nullptr, &state);
    return state != 0;
}

// Places a square of BTN_SIZE on the centre of r. A rect from 0 to 100 gives 34 to 66; one only 20
// wide gives -6 to 26, so the box may reach outside.
Rect2f CentredBox(const Rect2f& r) {
    const float x = (r.x0 + r.x1 - BTN_SIZE) / 2, y = (r.y0 + r.y1 - BTN_SIZE) / 2;
    return Rect2f{x, y, x + BTN_SIZE, y + BTN_SIZE};
}

// The tests run in order of priority: disabled wins over pushed, and pushed over hovered or
// focused.
void ArtBuild(uint32_t frameId, const FrameMsgBuildElement& e) {
    uint32_t state = 0;
    if (!FrameIsEnabled(frameId))
        state = 3;
    else if (BtnState(frameId, CTLBTN_MSG_GET_PUSHED))
        state = 2;
    else if (FrameIsMouseOver(frameId) || FrameHasFocus(frameId))
        state = 1;
    // Each kind has four images in a row, indexed by state. A pushed increase button takes 1 * 4 +
    // 2 = 6, and the index stays within 0 to 7.
    const uint32_t kind = FrameGetUserData(frameId) ? 1u : 0u;
    if (s_attribBtnImages)
        FrameSetLayerImage(frameId, CentredBox(e.rect), s_attribBtnImages, kind * 4 + state,
                           e.layer, e.outModel);
}

// Draws the caption in the art's box instead of the whole button, shifted to suit the state. For a
// rect from 0 to 100, a hovered and pushed increase button has dx -1 and dy -3, which gives x 33
// to 65 and y 31 to 63.
void ArtCaption(uint32_t frameId, const FrameMsgText& t) {
    if (!t.text)
        return;
    const bool inc = FrameGetUserData(frameId) != 0;
    const bool enabled = FrameIsEnabled(frameId);
    const bool hot = FrameIsMouseOver(frameId) || FrameHasFocus(frameId);
    float dx = FrameIsMouseOver(frameId) ? -1.0f : 0.0f;
    float dy = inc ? (BtnState(frameId, CTLBTN_MSG_GET_PUSHED) ? -3.0f : -2.0f) : -1.0f;
    if (!enabled) {
        dx -= 1;
        if (inc)
            dy -= 1;
    }
    Rect2f box = CentredBox(t.rect);
    box.x0 += dx;
    box.x1 += dx;
    box.y0 += dy;
    box.y1 += dy;
    const uint32_t color = !enabled ? CAPTION_DISABLED : hot ? CAPTION_HOT : CAPTION_PLAIN;
    // The extra placement and font flags are bits joined to the caller's, not sums.
    CtlTextLayerText(frameId, t.text, t.value, box, t.word1 | 5, CTL_TEXT_STYLE_FRAME,
                     t.word2 | 0x40, color, static_cast<const FrameTextParams*>(t.data),
                     reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
}

// ---- Level text ----

struct AttribLevel final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frameId = 0;
    // Out of range until OnCreate accepts a parameter, so no entry notice can match before that.
    AttribRowParam p = {0, CHAR_ATTRIBS};
};

// If the service has no entry the text keeps what it last showed, unlike the buttons, which hide.
void LevelUpdate(const AttribLevel& l) {
    const uint32_t text = FrameGetChild(l.frameId, 0);
    AttribListEntry entry{};
    if (!text || !A().Get(l.p.agent, l.p.attrib, &entry))
        return;
    const AttribLevelLook look = AttribLevelLookOf(entry);
    CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, look.level, 0));
    CtlTextSetColor(text, &look.color);
}

void AttribLevel::OnCreate(void* const* record) {
    AttribLevel* l = this;
    frameId = FrameId();
    const auto* p = record ? static_cast<const AttribRowParam*>(record[0]) : nullptr;
    if (!p || p->attrib >= CHAR_ATTRIBS) {
        LogMsg(LOG_ERROR, "Attribute level: no attribute or attribute out of range");
        return;
    }
    l->p = *p;
    if (const uint32_t text =
            FrameCreate(l->frameId, LEVEL_TEXT_STYLES, 0, CtlTextProc, nullptr, nullptr))
        CtlTextSetEffects(text, TEXT_EFFECT_SHADOW);
    LevelUpdate(*l);
    // The tooltip belongs to the holder frame, not to the text child inside it.
    SetTip(l->frameId, TIP_FLAGS_LEVEL, l->p, 5, Coord2f{-79, 0});
    // The points left do not affect the level, so the entry notice is enough.
    FrameRegisterMsg(l->frameId, UI_MSG_ATTRIB_ENTRY);
}

} // namespace attriblist

using namespace attriblist;

// Swaps the table and nothing else: rows already on screen keep their look until a notice makes
// them read again.
void AttribListInstall(const AttribListProcs* procs) {
    s_attribListProcs.Install(procs);
}

AttribBtnLook AttribBtnLookOf(uint32_t kind, const AttribListEntry& e, const AttribBtnWorld& w) {
    // An outpost lifts both limits below: lowering needs no map flag there, and the mission flag
    // does not block raising.
    const bool outpost = w.map == MISSION_MAP_OUTPOST;
    if (kind == ATTRIB_BTN_KIND_DEC) {
        // At base level 0 there is no bought level to give back, so the button is hidden instead
        // of disabled.
        if (!e.baseValue)
            return AttribBtnLook{false, false, 0};
        return AttribBtnLook{true, outpost || w.mapFlag != 0, e.points};
    }
    // Any negative cost is a level that can't be raised; only -1 is expected, but a cost
    // taken as unsigned would read as a huge price shown on the button.
    if (e.pointsNext < 0)
        return AttribBtnLook{false, false, 0};
    const uint32_t cost = uint32_t(e.pointsNext);
    // A button that is locked or too dear stays visible with its price. With 10 points left and a
    // cost of 11 it is shown, disabled and reads 11.
    const bool locked = (w.missionFlags & MISSION_FLAG_NO_RAISE) && !outpost;
    return AttribBtnLook{true, w.pointsAvail >= cost && !locked, cost};
}

// The level is clamped before the colours are compared, so base 0 with value -1 shows a plain 0,
// while base 2 with value -3 shows 0 as a penalty. The comparison is done in 64 bits; in 32 signed
// bits a base of 0x80000000 would turn negative and read as a bonus.
AttribLevelLook AttribLevelLookOf(const AttribListEntry& e) {
    const int32_t shown = e.value < 0 ? 0 : e.value;
    // A base level beyond any signed level can only be a bad value: it reads as a penalty.
    const int64_t base = int64_t(e.baseValue);
    const uint32_t color = base > shown   ? LEVEL_COLOR_PENALTY
                           : base < shown ? LEVEL_COLOR_BONUS
                                          : LEVEL_COLOR_PLAIN;
    return AttribLevelLook{uint32_t(shown), color};
}

int AttribListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    AttribList* l = GmCtlFind<AttribList>(hdr);
    switch (hdr->msgId) {
    case ATTRIB_LIST_MSG_SET_AGENT: {
        // The agent id is carried in the pointer value itself and is never dereferenced.
        const auto agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Setting the same agent again keeps the rows; a refill would destroy and recreate them
        // for nothing.
        if (l && agent != l->agent) {
            l->agent = agent;
            ListRefill(*l);
        }
        return 1;
    }
    case FRAME_MSG_MEASURE:
        if (p1) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            // The list takes its size from the view. Without a view the message still counts as
            // handled and the result is left untouched.
            const uint32_t view = FrameGetChild(hdr->frameId, ATTRIB_LIST_CHILD_VIEW);
            if (view && m->result)
                *m->result = FrameMeasure(view, Coord2f{m->w, m->h});
            return 1;
        }
        break;
    case UI_MSG_ATTRIB_REMOVED:
    case UI_MSG_ATTRIB_ENTRY:
    case UI_MSG_PROFESSIONS_SET:
        if (l)
            ListMessage(*l, hdr->msgId, p1);
        return 1;
    default:
        break;
    }
    return UiCtlProc<AttribList>(hdr, p1, p2);
}

// A row has no object of its own: its children are built on the create message, which then goes on
// to the base proc like the rest.
int AttribListItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        RowCreate(hdr->frameId, p1);
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribBtnDecProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return BtnProc<ATTRIB_BTN_KIND_DEC>(hdr, p1, p2);
}

int AttribBtnIncProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return BtnProc<ATTRIB_BTN_KIND_INC>(hdr, p1, p2);
}

int AttribBtnArtProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The test keeps a second init from creating another list and losing the handle of the
        // first.
        if (!s_attribBtnImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(BTN_ART_FILE, path);
            s_attribBtnImages =
                FrameImageListCreate(17, 7, 18, Coord2u{32, 32}, Coord2u{128, 64}, path, 8);
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        if (s_attribBtnImages) {
            HandleClose(s_attribBtnImages);
            // Cleared so that ArtBuild stops using the closed handle and a later class init loads
            // the images again.
            s_attribBtnImages = nullptr;
        }
        break;
    case FRAME_MSG_BUILD_ELEMENT:
        // Only element 0 is replaced by the art; other elements are left to the base proc.
        if (const auto* e = static_cast<const FrameMsgBuildElement*>(p1))
            if (e->element == 0) {
                ArtBuild(frameId, *e);
                return 1;
            }
        break;
    case CTLBTN_MSG_DRAW_CAPTION:
        if (p1)
            ArtCaption(frameId, *static_cast<const FrameMsgText*>(p1));
        // Reported as handled even without text, so the message does not reach the base proc.
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribLevelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    AttribLevel* l = GmCtlFind<AttribLevel>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // The framed background draws behind the number.
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBorderProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        // The frame system hands the insets to fill in the second parameter.
        if (auto* insets = static_cast<FrameInsets*>(p2)) {
            *insets = FrameInsets{0, 1, 0, 1};
            return 0;
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        // Fits the text to the client area, one unit off in y, then lets the base proc see the
        // message as well.
        if (p1)
            if (const uint32_t text = FrameGetChild(hdr->frameId, 0))
                FrameSetRect(text, Coord2f{0, -1},
                             static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case UI_MSG_ATTRIB_ENTRY:
        if (l) {
            const CharCliAttribEntry* e = EntryOf(p1, l->p.agent);
            if (e && e->attrib == l->p.attrib)
                LevelUpdate(*l);
        }
        return 1;
    default:
        break;
    }
    return UiCtlProc<AttribLevel>(hdr, p1, p2);
}
