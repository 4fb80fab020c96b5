/*
 * Shows an agent's effects as a panel of icons, either the effects on it with its value, morale
 * and mission status, or the buffs it maintains. The panel is given an agent, creates icons from
 * the enumerated records and later from broadcasts, and keeps them sorted by group in child order,
 * which is also their layout order. Icons watch their own data and do not move or destroy
 * themselves: they notify the panel, which reorders, activates or destroys them. Activation plays
 * a short floater that stands in for the icon's image until it ends. Services outside the frame
 * system are mostly reached through a replaceable table, and the sorting, timing and geometry are
 * plain functions at the end.
 */
#include "ui/game/hud/gmeffect.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/hud/gmeffectfloater.h"
#include "ui/game/hud/gmhelpguide.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/skills/gmtipskill.h"
#include "ui/game/skills/gmupkeepinfo.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace gmeffect {

constexpr uint32_t PREF_NO_TOOLTIPS = 51;
// The small style is the normal one with the ICON_SMALL bit added. The icons test that bit later
// to choose their floater scale and text style.
constexpr uint32_t ICON_STYLES = 0x300, ICON_STYLES_SMALL = 0x1300, ICON_SMALL = 0x1000;
constexpr uint32_t NOTIFY_FLOATER_DONE = GM_FLOATER_NOTIFY_DONE;
constexpr uint32_t SKILL_IMAGE_MSG_SKILL = 87, SKILL_IMAGE_MSG_COUNTDOWN = 77;
constexpr uint32_t CALL_MISSION = 4, CALL_VALUE = 6, CALL_MORALE = 7, CALL_SKILL = 8;
constexpr uint32_t MORALE_NEUTRAL = 100;
constexpr uint32_t TEXT_STYLE_ICON = 8, TEXT_STYLE_SMALL = 0;
constexpr float COUNT_RIGHT = 0.89f, COUNT_BOTTOM = 0.125f;
constexpr uint32_t ICON_MSG_INFO = 90; // p1 = SkillIcon**
constexpr uint32_t LEVEL_KEY_BASE = 100;
constexpr float DIMMED = 0.25f;
constexpr uint32_t TEXT_VALUE_OWN = 50499, TEXT_VALUE_OTHER = 50498, TEXT_MORALE_UP_OWN = 50501,
                   TEXT_MORALE_DOWN_OWN = 50503, TEXT_MORALE_UP_OTHER = 50500,
                   TEXT_MORALE_DOWN_OTHER = 50502, TEXT_NUMBER = 4;
constexpr uint32_t MISSION_UI_MSG_STATUS = 0x1000006C, MISSION_UI_MSG_AREA = 0x10000154;

// ---- Defaults ----

uint32_t DefSkillType(uint32_t skill) {
    // A skill without data gets type 0, which GmEffectSortGroup cannot place and logs.
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->type : 0;
}
// The character service answers 0 for an agent without a morale record: no morale icon then.
uint32_t DefMorale(uint32_t agent) {
    const uint32_t morale = CharCliMoraleFind(agent);
    return morale ? morale : MORALE_NEUTRAL;
}
bool DefTooltipsOff() {
    return PrefGetFlag(PREF_NO_TOOLTIPS) != 0;
}
void DefBroadcast(uint32_t msg, void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}

void DefMissionState(GmEffectMission* out) {
    *out = {};
    // The output is cleared first, so a mission without client data keeps kind 0 and no flags and
    // counts as one that cannot be completed.
    out->missionId = MissionCliGetMissionId();
    out->type = MissionCliGetMissionType();
    if (const ConstMissionClientData* data = ConstMissionGet(out->missionId)) {
        out->kind = data->mapType;
        out->flags = data->missionFlags;
    }
    out->inBitsCD = CharCliMissionTestBitsCD(out->missionId) != 0;
    out->areaFlag = CharCliGetAreaFlag();
    out->areaCount = CharCliGetAreaCount();
}

constexpr GmEffectProcs s_defaults = {
    .enumSource = CharCliBuffEnumSource,
    .enumTarget = CharCliBuffEnumTarget,
    .agentValue = CharCliEffectFind,
    .morale = DefMorale,
    .skillType = DefSkillType,
    .nowMs = TimeGetClockMs,
    .validView = AvValidate,
    .controlledAgent = AvGetControlledAgent,
    .announceKeyDown = GmChatIsAnnounceKeyDown,
    .sendAgentCall = CharCliSendAgentCall,
    .announceEffect = CharCliSendEffectAction,
    .announceUpkeep = CharCliSendEffectCancel,
    .stopUpkeep = CharCliEffectSend,
    .broadcast = DefBroadcast,
    .helpGuideFindSkill = GmHelpGuideFindSkill,
    .tooltipsOff = DefTooltipsOff,
    .missionState = DefMissionState,
    .skillImageProc = SkillImageProc,
    .agentName = CharCliAgentGetName,
};
// Constant initialisation makes the table usable before dynamic initialisers run, whatever their
// order across translation units.
constinit CUpcall<GmEffectProcs> s_procs(&s_defaults);

// The table is looked up at each call instead of being cached, so an install takes effect for
// icons that already exist.
const GmEffectProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// Some messages carry a 32-bit id in the pointer argument itself. This takes it back out, dropping
// the upper half on 64-bit builds.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
const uintptr_t* Words(const void* p) {
    return static_cast<const uintptr_t*>(p);
}

std::atomic<bool> s_missImage;
// The skill image control, or a plain frame without its owner (logged once).
uint32_t CreateSkillImage(uint32_t icon, uint32_t code, uint32_t skill) {
    FrameProc proc = P().skillImageProc;
    // The flag lets just the first missing control be logged. Without it, each new icon would
    // repeat the message.
    if (!proc && UpcallFirstMiss(&s_missImage))
        LogMissingService("Effects: no skill image control; effect icons show no image");
    const uint32_t image = FrameCreate(icon, 0, code, proc ? proc : FrameCallBaseProc, nullptr,
                                       nullptr);
    if (image && proc)
        FrameSendMsg(image, SKILL_IMAGE_MSG_SKILL, W(skill), nullptr);
    // The image gives up all mouse flags, because the presses and the tooltip belong to the icon
    // frame around it.
    if (image)
        FrameSetMouseFlags(image, 0, ~0u);
    return image;
}

// ---- The floater every icon plays when it is activated ----

constexpr GmFloaterKey1 s_opacity[] = {{0, GM_FLOATER_INTERP_HOLD, 0},
                                       {0.3f, GM_FLOATER_INTERP_LINEAR, 1}};
// The first row is for normal icons and the second for small ones: 2.5 times the size shrinking to
// 1 in 0.3 seconds, or 1.8 times in 0.25 seconds.
constexpr GmFloaterKey1 s_scale[2][2] = {
    {{0, GM_FLOATER_INTERP_HOLD, 2.5f}, {0.3f, GM_FLOATER_INTERP_CUBE_ROOT, 1}},
    {{0, GM_FLOATER_INTERP_HOLD, 1.8f}, {0.25f, GM_FLOATER_INTERP_CUBE_ROOT, 1}},
};

// Plays the floater over the icon's image unless one runs.
void PlayFloater(uint32_t icon, uint32_t imageCode, uint32_t floaterCode, int32_t layer) {
    // The floater's child code doubles as the running flag, so a second activation during the
    // animation changes nothing.
    if (FrameGetChild(icon, floaterCode))
        return;
    const uint32_t image = FrameGetChild(icon, imageCode);
    Coord2f pos{}, size{};
    // The image is hidden while the floater covers its rectangle. Without an image the floater
    // gets an empty rectangle at the origin.
    if (image) {
        FrameGetRect(image, &pos, &size, nullptr, nullptr);
        FrameShow(image, false);
    }
    const bool small = FrameTestStyles(icon, ICON_SMALL) != 0;
    GmEffectFloaterCreate c{};
    // The floater is a child of the icon and is created with the relative style, so the rectangle
    // is the image's own one within the icon.
    c.x0 = pos.x, c.y0 = pos.y, c.x1 = pos.x + size.x, c.y1 = pos.y + size.y;
    c.width = size.x, c.height = size.y;
    c.opacityKeys = s_opacity;
    c.opacityKeyCount = 2;
    c.scaleKeys = s_scale[small ? 1 : 0];
    c.scaleKeyCount = 2;
    const uint32_t floater =
        FrameCreate(icon, GM_FLOATER_STYLE_RELATIVE, floaterCode, GmEffectFloaterProc, &c, nullptr);
    if (floater) {
        FrameSetLayer(floater, layer);
        FrameSetMouseFlags(floater, 0, ~0u);
    } else if (image) {
        // No floater means no end notification either, so the hidden image has to be shown again
        // here.
        FrameShow(image, true);
    }
}

// The floater ended: the image shows again.
void FloaterDone(uint32_t icon, uint32_t imageCode, uint32_t floaterCode) {
    if (const uint32_t image = FrameGetChild(icon, imageCode))
        FrameShow(image, true);
    // The frame must be destroyed, not just left finished, since PlayFloater refuses to start
    // while a child with this code exists.
    if (const uint32_t floater = FrameGetChild(icon, floaterCode))
        FrameDestroy(floater);
}

void FillChild(uint32_t icon, uint32_t code, Coord2f size) {
    if (const uint32_t c = FrameGetChild(icon, code))
        FrameSetRect(c, Coord2f{0, 0}, size);
}

// What every icon answers alike: its floater's end shows the image again, and the image fills
// the icon (unless the icon places it itself).
template <class T>
int IconCommon(const FrameMsgHdr* hdr, void* p1, void* p2, uint32_t imageCode,
               uint32_t floaterCode, bool fill) {
    // Only the floater's own end notification stops here. A rectangle change fills the image and
    // then still goes on to the base control, like all other messages.
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->code == floaterCode && n->notifyId == NOTIFY_FLOATER_DONE) {
            FloaterDone(hdr->frameId, imageCode, floaterCode);
            return 0;
        }
    } else if (hdr->msgId == FRAME_MSG_RECT_CHANGED && fill && p1) {
        FillChild(hdr->frameId, imageCode,
                  static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

// The left button's press, or null.
const FrameMsgMouse* LeftDown(const void* p1) {
    const auto* m = static_cast<const FrameMsgMouse*>(p1);
    return m && m->button == FRAME_MOUSE_BUTTON_LEFT ? m : nullptr;
}

void Select(uint32_t agent, bool dbl) {
    using S = UiMsgGameSelect;
    UiMsgGameSelect select = {uint32_t(S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT) |
                                  (dbl ? uint32_t(S::FLAG_DBL_CLICK) : 0u),
                              agent};
    P().broadcast(UI_MSG_GAME_SELECT_AGENT, &select);
}

// ---- Skill effect icons ----

struct SkillIcon final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t agent = 0;
    uint32_t skill = 0;
    CArray<GmEffectInstance> instances{8};
    uint32_t shownLevel = 0;
    GmEffectTimer timer;
    bool updating = false;
};
constexpr uint32_t SKILL_CHILD_IMAGE = 0, SKILL_CHILD_FLOATER = 1;

uint32_t ShownLevel(const SkillIcon& s) {
    if (!s.instances.Count())
        return 0;
    const int32_t key = s.instances[s.instances.Count() - 1].levelKey;
    // Keys from 100 up carry the level plus 100, so 112 shows 12 and 100 shows 0. Keys 1 to 99 are
    // the level itself, and zero or negative keys show 0.
    if (key > int32_t(LEVEL_KEY_BASE - 1))
        return uint32_t(key) - LEVEL_KEY_BASE;
    return key > 0 ? uint32_t(key) : 0;
}

void SkillTooltip(uint32_t frame, const SkillIcon& s) {
    // This also runs when the tooltip preference changes, so turning tips off has to remove one
    // that was set earlier.
    if (P().tooltipsOff() || !s.skill) {
        FrameClearTooltip(frame);
        return;
    }
    const TipSkillMsgCreate tip = {s.skill, 0, TipSkillMsgCreate::POWER_LEVEL, s.agent,
                                   ShownLevel(s)};
    FrameSetTooltip(frame, 0, GmTipSkillProc, &tip, sizeof(tip));
}

// The tooltip holds the level it was built with, so it is rebuilt when the level changes and left
// alone otherwise. Both start at 0, matching an icon without instances.
void RefreshLevel(uint32_t frame, SkillIcon* s) {
    const uint32_t level = ShownLevel(*s);
    if (level != s->shownLevel) {
        s->shownLevel = level;
        SkillTooltip(frame, *s);
    }
}

void SetImageOpacity(uint32_t frame, float opacity) {
    if (const uint32_t image = FrameGetChild(frame, SKILL_CHILD_IMAGE))
        FrameSetOpacity(image, opacity);
}

void StartTimer(uint32_t frame, SkillIcon* s, float remaining) {
    // The timer refuses a time no longer than what it has left. The countdown then stays on the
    // effect that lasts longest, and opacity and registration are already right.
    if (!s->timer.Start(remaining))
        return;
    // A restarted timer may have been caught in the dimmed half of a blink, or have ended dimmed.
    SetImageOpacity(frame, 1);
    if (const uint32_t image = FrameGetChild(frame, SKILL_CHILD_IMAGE)) {
        // The image gets the time left together with the longest time this icon has counted, which
        // is the second number it needs to show a partly elapsed countdown.
        float countdown[2] = {remaining, s->timer.longest};
        FrameSendMsg(image, SKILL_IMAGE_MSG_COUNTDOWN, countdown, nullptr);
    }
    if (!s->updating) {
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
        s->updating = true;
    }
}

void AddInstance(uint32_t frame, SkillIcon* s, const CharCliBuffTarget& r) {
    // A record for another skill would corrupt the level and timer of this one, so it is logged
    // and dropped.
    if (r.skill != s->skill) {
        LogMsg(LOG_ERROR, "Effects: effect %u of skill %u offered to the icon of skill %u",
               r.buffId, r.skill, s->skill);
        return;
    }
    const GmEffectInstance inst = {r.buffId, r.sourceAgent, int32_t(r.value)};
    GmEffectInstance* begin = s->instances.begin();
    // The search finds the first key that is not lower, so a new instance goes before existing
    // ones with an equal key and the order holds without a full sort.
    GmEffectInstance* at = std::lower_bound(begin, s->instances.end(), inst.levelKey,
                                      [](const GmEffectInstance& a, int32_t key) {
                                          return a.levelKey < key;
                                      });
    // The index is worked out before the insertion, which may move the array and leave both
    // pointers dangling.
    s->instances.InsertAt(unsigned(at - begin), inst);
    // An effect without a positive, finite duration still becomes an instance but starts no
    // countdown.
    if (r.duration > 0 && std::isfinite(r.duration)) {
        // The start is the game clock's; a start in the future counts as now.
        const uint32_t now = P().nowMs();
        // The clock is in milliseconds and durations are in seconds. Started at 10000 for 10
        // seconds and seen at 12500, an effect has 2.5 seconds behind it and 7.5 left.
        const float passed = now >= r.startTime ? float(now - r.startTime) / 1000.0f : 0.0f;
        const float remaining = r.duration - passed;
        if (remaining > 0)
            StartTimer(frame, s, remaining);
    }
    RefreshLevel(frame, s);
    // The icon does not play its floater itself. The panel first moves it within its group and
    // then sends the activate message back if that is due.
    FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_ACTIVATE, nullptr, nullptr);
}

void SkillClick(const SkillIcon& s, bool dbl) {
    const GmEffectProcs& p = P();
    // The walk goes from the highest level key down and selects the first caster that still has a
    // valid view. It leaves the loop, not the function, because the press may also be an
    // announcement.
    for (unsigned i = s.instances.Count(); i-- > 0;) {
        const uint32_t caster = s.instances[i].caster;
        if (caster && p.validView(caster)) {
            Select(caster, dbl);
            break;
        }
    }
    if (!p.announceKeyDown())
        return;
    if (s.skill == GM_EFFECT_SKILL_CALL)
        p.sendAgentCall(CALL_SKILL, s.agent);
    else
        p.announceEffect(s.agent, s.skill);
}

constexpr uint32_t s_skillMessages[] = {UI_MSG_CHAR_BUFF_TARGET_ADD, UI_MSG_CHAR_BUFF_TARGET_EXTEND,
                                        UI_MSG_CHAR_BUFF_TARGET_REMOVE, UI_MSG_PREF_FLAG_CHANGED};

void SkillIcon::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    // The first word of the creation record points to the pair {agent, skill} that AddEffect
    // fills. Without it both stay 0, which is logged, and the icon is still built.
    if (const auto* c = record ? static_cast<const uint32_t*>(record[0]) : nullptr) {
        agent = c[0];
        skill = c[1];
    }
    if (!agent || !skill)
        LogMsg(LOG_ERROR, "Effects: a skill icon without agent (%u) or skill (%u)", agent, skill);
    CreateSkillImage(frame, SKILL_CHILD_IMAGE, skill);
    SkillTooltip(frame, *this);
    for (uint32_t msg : s_skillMessages)
        FrameRegisterMsg(frame, msg);
}

void SkillIcon::OnDestroy() {
    const uint32_t frame = FrameId();
    for (uint32_t msg : s_skillMessages)
        FrameUnregisterMsg(frame, msg);
    // Update messages are registered only while a timer runs, so they are removed only in that
    // case.
    if (updating)
        FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
}

int SkillIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SkillIcon* s = GmCtlFind<SkillIcon>(hdr);
    const uint32_t frame = hdr->frameId;
    // Without a SkillIcon object for the frame, there is no state to work on and the base control
    // handles the message alone.
    if (!s)
        return UiCtlProc<SkillIcon>(hdr, p1, p2);
    switch (hdr->msgId) {
    case ICON_MSG_INFO:
        // Hands out the live object, so the pointer is good only as long as the icon exists.
        // GmEffectGetIconInfo uses it for an immediate read.
        if (p1)
            *static_cast<SkillIcon**>(p1) = s;
        return 0;
    case GM_EFFECT_ICON_MSG_ACTIVATE:
        PlayFloater(frame, SKILL_CHILD_IMAGE, SKILL_CHILD_FLOATER, 1);
        return 0;
    case GM_EFFECT_ICON_MSG_INSTANCE:
        if (p1)
            AddInstance(frame, s, *static_cast<const CharCliBuffTarget*>(p1));
        return 0;
    case UI_MSG_CHAR_BUFF_TARGET_ADD: {
        const auto* m = static_cast<const UiMsgBuffTargetAdd*>(p1);
        // The broadcast reaches the icons of all skills and agents, so both must match before the
        // record is taken.
        if (m && m->record && m->agent == s->agent && m->record->skill == s->skill)
            AddInstance(frame, s, *m->record);
        return 0;
    }
    case UI_MSG_CHAR_BUFF_TARGET_EXTEND: {
        // {effect id, new level key, new duration (float bits)}
        const uintptr_t* w = Words(p1);
        if (!w)
            return 0;
        // The message names just an effect id. Each skill icon searches its own instances, and one
        // that does not hold the effect does nothing.
        for (GmEffectInstance& inst : s->instances) {
            if (inst.effectId != uint32_t(w[0]))
                continue;
            inst.levelKey = int32_t(uint32_t(w[1]));
            float duration;
            const uint32_t bits = uint32_t(w[2]);
            // Copying the bits is the defined way to read them as a float, where a pointer cast
            // would break the aliasing rules.
            memcpy(&duration, &bits, sizeof(duration));
            // This duration counts from now, so no elapsed time is taken off, unlike in
            // AddInstance.
            if (std::isfinite(duration) && duration > 0)
                StartTimer(frame, s, duration);
            // The changed key may have broken the rising order that ShownLevel depends on. A
            // stable sort keeps instances with equal keys in their present order.
            std::stable_sort(s->instances.begin(), s->instances.end(),
                             [](const GmEffectInstance& a, const GmEffectInstance& b) {
                                 return a.levelKey < b.levelKey;
                             });
            RefreshLevel(frame, s);
            FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_ACTIVATE, nullptr, nullptr);
            break;
        }
        return 0;
    }
    case UI_MSG_CHAR_BUFF_TARGET_REMOVE: {
        // The effect id is the pointer argument itself here, not something it points to.
        const uint32_t effect = Word(p1);
        for (unsigned i = s->instances.Count(); i-- > 0;) {
            if (s->instances[i].effectId != effect)
                continue;
            s->instances.RemoveAt(i);
            RefreshLevel(frame, s);
            // The panel answers this by destroying the icon, so s must not be touched after the
            // notification.
            if (!s->instances.Count())
                FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_REMOVE, nullptr, nullptr);
            break;
        }
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        SkillTooltip(frame, *s);
        return 0;
    case FRAME_MSG_UPDATE: {
        const auto* u = static_cast<const FrameMsgUpdate*>(p1);
        if (!u)
            break;
        // The old opacity is kept so that the image is written to only when a blink flips it or
        // the timer ends.
        const float before = s->timer.opacity;
        // The timer dims the opacity as it ends, so the comparison below still has to run after
        // the update messages are switched off.
        if (!s->timer.Advance(u->elapsed)) {
            FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
            s->updating = false;
        }
        if (s->timer.opacity != before)
            SetImageOpacity(frame, s->timer.opacity);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // The press is handled and then still passed on to the base control, as the break leads to
        // IconCommon.
        if (const FrameMsgMouse* m = LeftDown(p1))
            SkillClick(*s, m->doubleClick != 0);
        break;
    default:
        break;
    }
    return IconCommon<SkillIcon>(hdr, p1, p2, SKILL_CHILD_IMAGE, SKILL_CHILD_FLOATER, true);
}

// ---- Upkeep icons ----

struct UpkeepIcon final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t source = 0;
    CharCliBuffSource buff{};
};
// Floater and image have their codes the other way round from the skill icon's. The shared helpers
// therefore take both codes as arguments.
constexpr uint32_t UPKEEP_CHILD_FLOATER = 0, UPKEEP_CHILD_IMAGE = 1;
struct UpkeepCreate {
    uint32_t source;
    CharCliBuffSource buff;
};

void UpkeepTooltip(uint32_t frame, const UpkeepIcon& u) {
    if (P().tooltipsOff()) {
        FrameClearTooltip(frame);
        return;
    }
    // The tip identifies the buff by id, skill and target. Nothing in it changes during the icon's
    // life, so it is rebuilt only for the preference.
    const GmUpkeepInfoCreate tip = {u.buff.buffId, u.buff.skill, u.buff.targetAgent};
    FrameSetTooltip(frame, 0, GmUpkeepInfoProc, &tip, sizeof(tip));
}

void UpkeepIcon::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    if (const auto* c = record ? static_cast<const UpkeepCreate*>(record[0]) : nullptr) {
        source = c->source;
        buff = c->buff;
    }
    if (!source || !buff.buffId)
        LogMsg(LOG_ERROR, "Effects: an upkeep icon without agent (%u) or buff (%u)", source,
               buff.buffId);
    // The image goes to layer 0 and the floater is later put on layer 1, above it.
    if (const uint32_t image = CreateSkillImage(frame, UPKEEP_CHILD_IMAGE, buff.skill))
        FrameSetLayer(image, 0);
    UpkeepTooltip(frame, *this);
    FrameRegisterMsg(frame, UI_MSG_CHAR_BUFF_SOURCE_REMOVE);
    FrameRegisterMsg(frame, UI_MSG_PREF_FLAG_CHANGED);
}

void UpkeepIcon::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_CHAR_BUFF_SOURCE_REMOVE);
    FrameUnregisterMsg(FrameId(), UI_MSG_PREF_FLAG_CHANGED);
}

int UpkeepIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    UpkeepIcon* u = GmCtlFind<UpkeepIcon>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!u)
        return UiCtlProc<UpkeepIcon>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_EFFECT_ICON_MSG_ACTIVATE:
        PlayFloater(frame, UPKEEP_CHILD_IMAGE, UPKEEP_CHILD_FLOATER, 1);
        return 0;
    case UI_MSG_CHAR_BUFF_SOURCE_REMOVE: {
        const uintptr_t* w = Words(p1);
        // The icon only reports the loss of its buff. The panel destroys the frame and closes the
        // gap.
        if (w && uint32_t(w[1]) == u->buff.buffId)
            FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_REMOVE, nullptr, nullptr);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        UpkeepTooltip(frame, *u);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse* m = LeftDown(p1);
        if (!m)
            break;
        const GmEffectProcs& p = P();
        // A double click stops the upkeep and ends there: it neither selects the target nor
        // announces.
        if (m->doubleClick) {
            p.stopUpkeep(u->buff.buffId);
            break;
        }
        if (u->buff.targetAgent && p.validView(u->buff.targetAgent))
            Select(u->buff.targetAgent, false);
        if (p.announceKeyDown())
            p.announceUpkeep(u->source, u->buff.buffId);
        break;
    }
    default:
        break;
    }
    return IconCommon<UpkeepIcon>(hdr, p1, p2, UPKEEP_CHILD_IMAGE, UPKEEP_CHILD_FLOATER, true);
}

// ---- Special icons: mission status, agent value, morale ----

struct SpecialIcon final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t agent = 0;
    uint32_t kind = 0; // its child code
    uint32_t value = 0;
};
constexpr uint32_t SPECIAL_CHILD_FLOATER = 0, SPECIAL_CHILD_IMAGE = 1, SPECIAL_CHILD_TEXT = 2;

// The live tip of a special icon: it reads the value again on the icon's messages.
class SpecialTip : public UiTipSource {
  public:
    SpecialTip(uint32_t kind, uint32_t agent) : m_kind(kind), m_agent(agent) {}
    const char16_t* GetText() override {
        const GmEffectProcs& p = P();
        // Texts about the player's own agent leave out the name, while those about another agent
        // include it.
        const bool own = m_agent == p.controlledAgent();
        if (m_kind == CTL_EFFECT_VALUE) {
            const uint32_t v = p.agentValue(m_agent);
            return own ? TextEncode(TEXT_VALUE_OWN, TEXT_PARAM_NUM1, v, 0)
                       : Named(TEXT_VALUE_OTHER, v);
        }
        if (m_kind == CTL_EFFECT_MORALE) {
            const uint32_t m = p.morale(m_agent);
            const bool up = m > MORALE_NEUTRAL;
            // The subtraction is signed because morale can lie on either side of 100. A morale of
            // 85 gives -15, so the tip uses the text for a fall with the number 15.
            const int32_t delta = int32_t(m) - int32_t(MORALE_NEUTRAL);
            const uint32_t magnitude = uint32_t(delta < 0 ? -delta : delta);
            if (own)
                return TextEncode(up ? TEXT_MORALE_UP_OWN : TEXT_MORALE_DOWN_OWN, TEXT_PARAM_NUM1,
                                  magnitude, 0);
            return Named(up ? TEXT_MORALE_UP_OTHER : TEXT_MORALE_DOWN_OTHER, magnitude);
        }
        GmEffectMission m{};
        p.missionState(&m);
        return TextEncode(GmEffectMissionStatus(m).text, TEXT_PARAM_NUM1, m.areaCount, 0);
    }
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        // Mission state is not tied to one agent, so these messages count without looking at their
        // data. The other kinds compare the first word with the agent.
        if (m_kind == CTL_EFFECT_MISSION)
            return hdr->msgId == MISSION_UI_MSG_STATUS || hdr->msgId == MISSION_UI_MSG_AREA;
        const uint32_t msg = m_kind == CTL_EFFECT_VALUE ? uint32_t(UI_MSG_CHAR_EFFECT_KEY)
                                                        : uint32_t(UI_MSG_CHAR_MORALE);
        return hdr->msgId == msg && p1 && Words(p1)[0] == m_agent;
    }
    // This list has to cover the same messages that IsRefreshMsg accepts, kind by kind: a message
    // it leaves out would not be asked for.
    void GetRefreshMsgs(CArray<uint32_t>* out) override {
        if (m_kind == CTL_EFFECT_MISSION) {
            out->Add(MISSION_UI_MSG_STATUS);
            out->Add(MISSION_UI_MSG_AREA);
        } else {
            out->Add(m_kind == CTL_EFFECT_VALUE ? uint32_t(UI_MSG_CHAR_EFFECT_KEY)
                                                : uint32_t(UI_MSG_CHAR_MORALE));
        }
    }

  private:
    // The text with the number and the agent's name (empty for an agent without one).
    const char16_t* Named(uint32_t id, uint32_t number) const {
        // The name is already coded text and goes in as a coded parameter. The fallback passes a
        // literal, so the template still has its name place filled.
        if (const char16_t* name = P().agentName(m_agent))
            return TextEncode(id, TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name, 0);
        return TextEncode(id, TEXT_PARAM_NUM1, number, TEXT_PARAM_LITERAL1, u"", 0);
    }
    uint32_t m_kind, m_agent;
};
struct SpecialTipParam {
    // The base must stay the first member, because MakeSpecialTip gets a pointer to it and casts
    // that back to the whole structure.
    UiTipSourceParam base;
    uint32_t kind, agent;
};
UiTipSource* MakeSpecialTip(const UiTipSourceParam* param) {
    const auto* p = reinterpret_cast<const SpecialTipParam*>(param);
    return new SpecialTip(p->kind, p->agent);
}

void SpecialTooltip(uint32_t frame, const SpecialIcon& s) {
    if (P().tooltipsOff()) {
        FrameClearTooltip(frame);
        return;
    }
    // The size of the whole structure is passed, not just that of the base, so that kind and agent
    // reach the factory with it.
    const SpecialTipParam tip = {{.factory = MakeSpecialTip}, s.kind, s.agent};
    FrameSetTooltip(frame, 0, UiTipSourceProc, &tip, sizeof(tip));
}

// The value or morale changed: the text follows, or the icon asks to go.
void SpecialRefresh(uint32_t frame, SpecialIcon* s, bool notify) {
    const GmEffectProcs& p = P();
    const uint32_t text = FrameGetChild(frame, SPECIAL_CHILD_TEXT);
    // The mission icon stays whatever its state is. It returns before the notification at the end,
    // so a status change does not reorder it.
    if (s->kind == CTL_EFFECT_MISSION) {
        GmEffectMission m{};
        p.missionState(&m);
        const GmEffectMissionLook look = GmEffectMissionStatus(m);
        s->value = look.image;
        if (text) {
            // The count is written even when it is hidden, so it is already right when a later
            // message shows it.
            FrameShow(text, look.countShown);
            CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, m.areaCount, 0));
        }
        return;
    }
    if (s->kind == CTL_EFFECT_VALUE) {
        s->value = p.agentValue(s->agent);
        // A value of 0 means there is nothing left to show. The panel destroys the icon on this
        // notification, so the function must return at once.
        if (!s->value) {
            FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_REMOVE, nullptr, nullptr);
            return;
        }
        if (text)
            CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, s->value, 0));
    } else if (s->kind == CTL_EFFECT_MORALE) {
        s->value = p.morale(s->agent);
        if (s->value == MORALE_NEUTRAL) {
            FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_REMOVE, nullptr, nullptr);
            return;
        }
        if (text) {
            char16_t buf[16];
            const int32_t delta = int32_t(s->value) - int32_t(MORALE_NEUTRAL);
            // The sign is printed in both directions: 110 shows as +10% and 85 as -15%.
            StrPrintf(buf, 16, u"%+i%%", delta);
            // Plain text: the number template has no place for a literal.
            CtlTextSetText(text, buf);
        }
    }
    if (notify)
        FrameNotifyParent(frame, GM_EFFECT_ICON_NOTIFY_ACTIVATE, nullptr, nullptr);
}

void SpecialIcon::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    SpecialIcon* s = this;
    // The agent id is packed into the record word itself. The skill and upkeep icons get a pointer
    // to a structure in the same place.
    s->agent = record ? Word(record[0]) : 0;
    s->kind = FrameGetCode(frame);
    FrameCreate(frame, 0, SPECIAL_CHILD_IMAGE, FrameCallBaseProc, nullptr, nullptr);
    if (const uint32_t t =
            FrameCreate(frame, 0, SPECIAL_CHILD_TEXT, CtlTextProc, nullptr, nullptr)) {
        FrameSetMouseFlags(t, 0, ~0u);
        FrameSetTextStyle(t, FrameTestStyles(frame, ICON_SMALL) ? TEXT_STYLE_SMALL
                                                                : TEXT_STYLE_ICON);
    }
    // No activation is asked for here, because CreateIcon activates the new icon once it has set
    // its group and place.
    SpecialRefresh(frame, s, false);
    SpecialTooltip(frame, *s);
    FrameRegisterMsg(frame, UI_MSG_PREF_FLAG_CHANGED);
    if (s->kind == CTL_EFFECT_MISSION) {
        FrameRegisterMsg(frame, MISSION_UI_MSG_STATUS);
        FrameRegisterMsg(frame, MISSION_UI_MSG_AREA);
    } else {
        // A value or morale icon listens only for its own message. SpecialRefresh reads the
        // current number from the service, so the message serves merely as a signal.
        FrameRegisterMsg(frame, s->kind == CTL_EFFECT_VALUE
                                    ? uint32_t(UI_MSG_CHAR_EFFECT_KEY)
                                    : uint32_t(UI_MSG_CHAR_MORALE));
    }
}

void SpecialIcon::OnDestroy() {
    // All messages are removed whatever the kind, so this list need not repeat the choice made in
    // OnCreate.
    const uint32_t frame = FrameId();
    FrameUnregisterMsg(frame, UI_MSG_PREF_FLAG_CHANGED);
    FrameUnregisterMsg(frame, MISSION_UI_MSG_STATUS);
    FrameUnregisterMsg(frame, MISSION_UI_MSG_AREA);
    FrameUnregisterMsg(frame, UI_MSG_CHAR_EFFECT_KEY);
    FrameUnregisterMsg(frame, UI_MSG_CHAR_MORALE);
}

int SpecialIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SpecialIcon* s = GmCtlFind<SpecialIcon>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!s)
        return UiCtlProc<SpecialIcon>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_EFFECT_ICON_MSG_ACTIVATE:
        // The floater layer is 3 for the mission icon and 2 for the others.
        PlayFloater(frame, SPECIAL_CHILD_IMAGE, SPECIAL_CHILD_FLOATER,
                    s->kind == CTL_EFFECT_MISSION ? 3 : 2);
        return 0;
    case UI_MSG_CHAR_EFFECT_KEY:
    case UI_MSG_CHAR_MORALE:
        // The message can be about any agent, so the first word is compared with this icon's
        // before anything is read again.
        if (p1 && Words(p1)[0] == s->agent && s->kind != CTL_EFFECT_MISSION)
            SpecialRefresh(frame, s, true);
        return 0;
    case MISSION_UI_MSG_STATUS:
    case MISSION_UI_MSG_AREA: {
        if (s->kind != CTL_EFFECT_MISSION)
            return 0;
        SpecialRefresh(frame, s, false);
        const uintptr_t* w = Words(p1);
        // The floater plays only for a status message whose first word is set and whose second is
        // zero: {1, 0} plays it and {1, 1} does not. It starts directly, without a detour through
        // the panel.
        if (hdr->msgId == MISSION_UI_MSG_STATUS && w && w[0] && !w[1])
            PlayFloater(frame, SPECIAL_CHILD_IMAGE, SPECIAL_CHILD_FLOATER, 3);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        SpecialTooltip(frame, *s);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        if (LeftDown(p1) && P().announceKeyDown())
            P().sendAgentCall(s->kind == CTL_EFFECT_MISSION ? CALL_MISSION
                              : s->kind == CTL_EFFECT_VALUE ? CALL_VALUE
                                                            : CALL_MORALE,
                              s->agent);
        break;
    }
    case FRAME_MSG_RECT_CHANGED: {
        const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
        // Image and text are both placed here, which is why IconCommon is told below not to fill
        // the image again.
        FillChild(frame, SPECIAL_CHILD_IMAGE, size);
        // On an icon of 64 by 64 the text box starts 8 above the bottom, is 56 high and about 57
        // wide, which leaves a strip free at the right.
        if (const uint32_t t = FrameGetChild(frame, SPECIAL_CHILD_TEXT))
            FrameSetRect(t, Coord2f{0, size.y * COUNT_BOTTOM},
                         Coord2f{size.x * COUNT_RIGHT, size.y * (1 - COUNT_BOTTOM)});
        break;
    }
    default:
        break;
    }
    return IconCommon<SpecialIcon>(hdr, p1, p2, SPECIAL_CHILD_IMAGE, SPECIAL_CHILD_FLOATER, false);
}

// ---- The panel ----

struct Panel final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    uint32_t agent = 0;
    float iconSize = GM_EFFECT_ICON_SIZE;
    int32_t nextLayer = 0;
    uint32_t corner = 0;
};

bool IsIcon(uint32_t code) {
    return code < CTL_EFFECT_ICON_END;
}

template <class F> void ForEachIcon(uint32_t panel, F f) {
    for (uint32_t c = FrameGetRelative(panel, FRAME_REL_FIRST_CHILD, 0); c;) {
        // The next sibling is read before the callback runs, because the callback may destroy the
        // current icon, as SetAgent does.
        const uint32_t next = FrameGetRelative(panel, FRAME_REL_NEXT_CHILD, c);
        if (IsIcon(FrameGetCode(c)))
            f(c);
        c = next;
    }
}

uint32_t IconCount(uint32_t panel) {
    uint32_t n = 0;
    ForEachIcon(panel, [&n](uint32_t) { ++n; });
    return n;
}

// An icon's position follows from its index among the icon children. Any reorder, creation or
// removal therefore needs a new layout.
void Layout(uint32_t panel, const Panel& p) {
    Coord2f pos{}, size{};
    FrameGetRect(panel, &pos, &size, nullptr, nullptr);
    uint32_t i = 0;
    ForEachIcon(panel, [&](uint32_t icon) {
        const Rect2f r = GmEffectIconRect(i++, size.x, size.y, p.iconSize, p.corner);
        FrameSetRect(icon, Coord2f{r.x0, r.y0}, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
    });
}

void Activate(uint32_t panel, Panel* p, uint32_t icon) {
    const uint32_t code = FrameGetCode(icon);
    uint32_t group = uint32_t(FrameGetUserData(icon));
    // An icon without a group has just been created, or its skill type could not be sorted. In the
    // second case the group is worked out again at each activation.
    const bool known = group != GM_EFFECT_GROUP_UNSORTED;
    if (!known) {
        group = GmEffectSortGroup(code, P().skillType);
        FrameSetUserData(icon, group);
    }
    uint32_t before = 0;
    // Finds the first other icon of a higher group. Among groups 1, 4, 4 and 9, an icon of group 4
    // goes just before the 9, behind its equals. With no higher group the position stays 0, the
    // end.
    for (uint32_t c = FrameGetRelative(panel, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(panel, FRAME_REL_NEXT_CHILD, c)) {
        if (c != icon && IsIcon(FrameGetCode(c)) && uint32_t(FrameGetUserData(c)) > group) {
            before = c;
            break;
        }
    }
    // When the icon is already in its place and has a known group, nothing moves and no floater
    // plays. A new icon gets its floater even if it need not move.
    if (before != FrameGetRelative(panel, FRAME_REL_NEXT_CHILD, icon)) {
        FrameReorder(icon, 1, before);
        Layout(panel, *p);
        FrameInvalidateLayout(panel);
    } else if (known) {
        return;
    }
    FrameSendMsg(icon, GM_EFFECT_ICON_MSG_ACTIVATE, nullptr, nullptr);
    FrameSetLayer(icon, ++p->nextLayer);
}

uint32_t CreateIcon(uint32_t panel, Panel* p, uint32_t code, FrameProc proc, const void* param) {
    // Child codes identify the icons, so a second one with the same code would be hidden from the
    // lookups. The callers check first, and this catches one that does not.
    if (FrameGetChild(panel, code)) {
        LogMsg(LOG_ERROR, "Effects: icon %u exists already", code);
        return 0;
    }
    const uint32_t styles =
        FrameTestStyles(panel, EFFECT_STYLE_SMALL) ? ICON_STYLES_SMALL : ICON_STYLES;
    const uint32_t icon = FrameCreate(panel, styles, code, proc, const_cast<void*>(param), nullptr);
    if (!icon)
        return 0;
    FrameSetLayer(icon, ++p->nextLayer);
    FrameSendMsg(icon, GM_EFFECT_ICON_MSG_CORNER, W(p->corner), nullptr);
    // The group must be marked unsorted before Activate reads it. Otherwise the new icon could
    // pass for one already sorted and miss its floater.
    FrameSetUserData(icon, GM_EFFECT_GROUP_UNSORTED);
    // The icon starts at the end of the child list, so Activate has to move it only if an icon of
    // a higher group exists.
    FrameReorder(icon, 1, 0);
    Activate(panel, p, icon);
    return icon;
}

void AddEffect(uint32_t panel, Panel* p, const CharCliBuffTarget& r) {
    // The mission skill has no skill icon. It stands for the mission status icon, which exists
    // once however many such effects are on the agent.
    if (r.skill == GM_EFFECT_SKILL_MISSION) {
        if (!FrameGetChild(panel, CTL_EFFECT_MISSION))
            CreateIcon(panel, p, CTL_EFFECT_MISSION, SpecialIconProc, W(p->agent));
        return;
    }
    // The limit keeps the child code, which is a base plus the skill, from running into the next
    // range of codes.
    if (!r.skill || r.skill >= GM_EFFECT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Effects: skill %u of effect %u gets no icon", r.skill, r.buffId);
        return;
    }
    const uint32_t code = CTL_EFFECT_SKILL_FIRST + r.skill;
    // Only a new icon is sent the record. One that already exists listens for the add broadcast
    // itself and would otherwise count the same instance twice.
    if (!FrameGetChild(panel, code)) {
        const uint32_t create[2] = {p->agent, r.skill};
        if (const uint32_t icon = CreateIcon(panel, p, code, SkillIconProc, create))
            FrameSendMsg(icon, GM_EFFECT_ICON_MSG_INSTANCE, const_cast<CharCliBuffTarget*>(&r),
                         nullptr);
    }
    if (P().skillType(r.skill) != 8)
        P().helpGuideFindSkill(r.skill);
}

void AddUpkeep(uint32_t panel, Panel* p, const CharCliBuffSource& b) {
    if (!b.buffId || b.buffId >= GM_EFFECT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Effects: maintained buff %u gets no icon", b.buffId);
        return;
    }
    // The code comes from the buff id and not from the skill, so two maintained buffs of one skill
    // get an icon each.
    const uint32_t code = CTL_EFFECT_UPKEEP_FIRST + b.buffId;
    if (FrameGetChild(panel, code))
        return;
    const UpkeepCreate create = {p->agent, b};
    CreateIcon(panel, p, code, UpkeepIconProc, &create);
}

void SetAgent(uint32_t panel, Panel* p, uint32_t agent) {
    // A new agent clears the panel first. Setting the same agent again keeps its icons and only
    // adds those that are not there yet, and agent 0 leaves the panel empty.
    if (agent != p->agent) {
        ForEachIcon(panel, [](uint32_t icon) { FrameDestroy(icon); });
        p->agent = agent;
    }
    if (!agent)
        return;
    const GmEffectProcs& procs = P();
    if (FrameTestStyles(panel, EFFECT_STYLE_UPKEEP)) {
        // The enumerator moves the index on by itself and ends the loop with a null record.
        uint32_t index = 0;
        while (const CharCliBuffSource* b = procs.enumSource(agent, &index))
            AddUpkeep(panel, p, *b);
    } else {
        if (procs.agentValue(agent) && !FrameGetChild(panel, CTL_EFFECT_VALUE))
            CreateIcon(panel, p, CTL_EFFECT_VALUE, SpecialIconProc, W(agent));
        // Value and morale icons are created only when there is something to show, matching the
        // conditions under which SpecialRefresh asks for their removal.
        if (procs.morale(agent) != MORALE_NEUTRAL && !FrameGetChild(panel, CTL_EFFECT_MORALE))
            CreateIcon(panel, p, CTL_EFFECT_MORALE, SpecialIconProc, W(agent));
        uint32_t index = 0;
        while (const CharCliBuffTarget* r = procs.enumTarget(agent, &index))
            AddEffect(panel, p, *r);
    }
    Layout(panel, *p);
    FrameInvalidateLayout(panel);
}

void Moved(uint32_t panel, Panel* p, const FrameMsgMoved& m) {
    const Rect2f r = FrameGetOuterRect(panel);
    const Coord2f screen = FrameGetScreenSize();
    // The panel's centre decides its corner. On a screen of 1000 by 800, a centre at 900, 100 sets
    // both the right and the bottom bit, so the icons fill from the lower right.
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    uint32_t corner = 0;
    if (cx > screen.x * 0.5f)
        corner |= GM_EFFECT_CORNER_RIGHT;
    // Frame coordinates grow upwards: the lower half is below the middle.
    if (cy < screen.y * 0.5f)
        corner |= GM_EFFECT_CORNER_BOTTOM;
    if (m.size.y > m.size.x)
        corner |= GM_EFFECT_CORNER_TALL;
    // While the panel is moved within the same quarter of the screen and keeps its shape, the
    // icons need no new places.
    if (corner == p->corner)
        return;
    p->corner = corner;
    ForEachIcon(panel, [corner](uint32_t icon) {
        FrameSendMsg(icon, GM_EFFECT_ICON_MSG_CORNER, W(corner), nullptr);
    });
    Layout(panel, *p);
}

constexpr uint32_t s_panelMessages[] = {UI_MSG_CHAR_EFFECT_KEY,
                                        UI_MSG_CHAR_MORALE, UI_MSG_CHAR_BUFF_TARGET_ADD,
                                        UI_MSG_CHAR_BUFF_SOURCE_ADD};

void Panel::OnCreate(void* const*) {
    // The panel's own area takes no mouse input, while its icons are separate frames with their
    // own flags.
    FrameSetMouseFlags(FrameId(), 0, ~0u);
    for (uint32_t msg : s_panelMessages)
        FrameRegisterMsg(FrameId(), msg);
}

void Panel::OnDestroy() {
    for (uint32_t msg : s_panelMessages)
        FrameUnregisterMsg(FrameId(), msg);
}

int PanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Panel* p = GmCtlFind<Panel>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!p)
        return UiCtlProc<Panel>(hdr, p1, p2);
    const bool upkeep = FrameTestStyles(frame, EFFECT_STYLE_UPKEEP) != 0;
    switch (hdr->msgId) {
    case GM_EFFECT_MSG_SET_AGENT:
        SetAgent(frame, p, Word(p1));
        return 0;
    case GM_EFFECT_MSG_SET_ICON_SIZE: {
        const auto* size = static_cast<const float*>(p1);
        // Zero, negative, infinite and NaN sizes are ignored and the previous size stays, since
        // the geometry divides by it.
        if (size && std::isfinite(*size) && *size > 0) {
            p->iconSize = *size;
            Layout(frame, *p);
            FrameInvalidateLayout(frame);
        }
        return 0;
    }
    case UI_MSG_CHAR_BUFF_TARGET_ADD: {
        const auto* m = static_cast<const UiMsgBuffTargetAdd*>(p1);
        // Each style of panel reacts to one side of a buff: a normal panel to effects on its
        // agent, an upkeep panel to those its agent maintains.
        if (!upkeep && m && m->record && p->agent && m->agent == p->agent) {
            AddEffect(frame, p, *m->record);
            Layout(frame, *p);
        }
        return 0;
    }
    case UI_MSG_CHAR_BUFF_SOURCE_ADD: {
        const uintptr_t* w = Words(p1);
        // The payload is {agent, pointer to the buff record}, so the second word is turned back
        // into a pointer.
        const auto* b = w ? reinterpret_cast<const CharCliBuffSource*>(w[1]) : nullptr;
        if (upkeep && b && p->agent && w[0] == p->agent) {
            AddUpkeep(frame, p, *b);
            Layout(frame, *p);
        }
        return 0;
    }
    case UI_MSG_CHAR_EFFECT_KEY:
    case UI_MSG_CHAR_MORALE: {
        const uintptr_t* w = Words(p1);
        if (upkeep || !w || !p->agent || w[0] != p->agent)
            return 0;
        const bool value = hdr->msgId == UI_MSG_CHAR_EFFECT_KEY;
        const uint32_t code = value ? CTL_EFFECT_VALUE : CTL_EFFECT_MORALE;
        // The panel only creates these icons. When the number returns to 0 or to neutral, the icon
        // hears the same message and asks to be removed.
        const bool wanted = value ? P().agentValue(p->agent) != 0
                                  : P().morale(p->agent) != MORALE_NEUTRAL;
        if (wanted && !FrameGetChild(frame, code)) {
            CreateIcon(frame, p, code, SpecialIconProc, W(p->agent));
            Layout(frame, *p);
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Notifications from children that are not icons, or from a frame that no longer exists,
        // go on to the base control.
        if (!n || !IsIcon(n->code) || !FrameIsValid(n->frameId))
            break;
        if (n->notifyId == GM_EFFECT_ICON_NOTIFY_ACTIVATE) {
            Activate(frame, p, n->frameId);
        } else if (n->notifyId == GM_EFFECT_ICON_NOTIFY_REMOVE) {
            FrameDestroy(n->frameId);
            Layout(frame, *p);
            FrameInvalidateLayout(frame);
        }
        return 0;
    }
    case FRAME_MSG_MOVED:
        if (p1)
            Moved(frame, p, *static_cast<const FrameMsgMoved*>(p1));
        break;
    case FRAME_MSG_MEASURE: {
        // A panel of fixed size leaves measuring to the base control. Any other asks for just the
        // room its present icons need, so a changed number of icons has to invalidate the layout.
        if (FrameTestStyles(frame, EFFECT_STYLE_FIXED_SIZE))
            break;
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = GmEffectMeasure(m.w, m.h, p->iconSize, IconCount(frame));
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED:
        Layout(frame, *p);
        break;
    default:
        break;
    }
    return UiCtlProc<Panel>(hdr, p1, p2);
}

} // namespace gmeffect

void GmEffectInstall(const GmEffectProcs* procs) {
    gmeffect::s_procs.Install(procs);
}

uint32_t GmEffectSortGroup(uint32_t code, uint32_t (*skillType)(uint32_t)) {
    // Lower groups come first in the panel. The three special icons lead in the order mission,
    // morale, value, followed by upkeep icons and then skill icons ordered by type.
    switch (code) {
    case CTL_EFFECT_MISSION:
        return 0;
    case CTL_EFFECT_MORALE:
        return 1;
    case CTL_EFFECT_VALUE:
        return 2;
    default:
        break;
    }
    if (code >= CTL_EFFECT_UPKEEP_FIRST && code < CTL_EFFECT_ICON_END)
        return 3;
    // Skill codes lie between the two bases, so the subtraction below cannot wrap and gives back
    // the skill that AddEffect put into the code.
    if (code < CTL_EFFECT_SKILL_FIRST || code >= CTL_EFFECT_UPKEEP_FIRST)
        return GM_EFFECT_GROUP_UNSORTED;
    const uint32_t skill = code - CTL_EFFECT_SKILL_FIRST;
    const uint32_t type = skillType ? skillType(skill) : 0;
    switch (type) {
    case 8:
        return 4;
    case 4:
        return 5;
    case 22:
        return 6;
    case 5:
        return 7;
    case 10:
        return 8;
    case 3:
        return 9;
    case 19:
        return 10;
    case 12:
        return 11;
    case 6:
        return 12;
    default:
        break;
    }
    // Types up to 29 that have no group of their own share the last one. Only a type outside 1 to
    // 29 is logged and left unsorted.
    if (type >= 1 && type <= 29)
        return 13;
    LogMsg(LOG_ERROR,
           "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort "
           "group. (Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
           type, skill);
    return GM_EFFECT_GROUP_UNSORTED;
}

GmEffectMissionLook GmEffectMissionStatus(const GmEffectMission& m) {
    constexpr uint32_t FLAG_AREA = 0x10000000;
    constexpr uint32_t COLOR_DONE = 0xFFCCAA00, COLOR_OPEN = 0xFFCC0000;
    const bool completable = m.kind == 5 || m.kind == 6;
    const bool medals = m.type == 2 || m.type == 4 || m.type == 5 || m.type == 6;
    if (m.type != 0 && !medals)
        LogMsg(LOG_ERROR, "Effects: mission %u has type %u; shown as not complete", m.missionId,
               m.type);
    // Completion needs both the mission's bit and a type handled here. An unknown type therefore
    // counts as not complete even when the bit is set.
    const bool complete = (m.type == 0 || medals) && m.inBitsCD;
    const bool area = (m.flags & FLAG_AREA) != 0;
    const bool areaShown = area && m.areaFlag;
    GmEffectMissionLook look{};
    // Kind 5 with type 2 and its bit set gives image 1, the done colour and text 64875. With the
    // area bit in the flags and a set area flag, the same mission gives image 0, the open colour
    // and text 64880.
    look.image = (!completable || complete) && !areaShown ? 1 : 0;
    // The sum is a server's pair of counters: it saturates rather than wraps.
    const uint64_t sum = uint64_t(m.areaFlag) + m.areaCount;
    look.bulletValue = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
    look.bullet = sum != 0;
    look.bulletColor = (complete || !completable) && !areaShown ? COLOR_DONE : COLOR_OPEN;
    look.countShown = m.areaFlag != 0;
    // The area texts come before the completion texts, so an area mission does not reach the
    // choice between complete and not complete.
    if (area)
        look.text = m.areaFlag ? 64880 : 64879;
    else if (!completable)
        look.text = 64878;
    else if (complete)
        look.text = 64875;
    else
        look.text = medals ? 64876 : 64877;
    return look;
}

bool GmEffectTimer::Start(float remaining) {
    if (!std::isfinite(remaining) || remaining <= 0)
        return false;
    // A running timer gives way only to a longer time. With 6 seconds left, an offer of 4 or 6 is
    // refused and one of 8 restarts it.
    if (running && !(remaining > duration - elapsed))
        return false;
    longest = std::max(longest, remaining);
    elapsed = 0;
    duration = remaining;
    opacity = 1;
    // Blinking covers the last fifth of the time, held between 2 and 4 seconds. A timer of 10
    // starts to blink at 8, one of 30 at 26, and one of 1 right away, since the result is held at
    // 0.
    nextBlink = std::max(0.0f, remaining - std::clamp(0.2f * remaining, 2.0f, 4.0f));
    running = true;
    return true;
}

bool GmEffectTimer::Advance(float dt) {
    if (!running)
        return false;
    // A bad or negative step adds no time but still runs the checks below, so it cannot set the
    // timer back.
    if (std::isfinite(dt) && dt > 0)
        elapsed += dt;
    // The end leaves the icon dimmed rather than lit: it stays in the panel until the removal
    // message for its effect arrives.
    if (elapsed > duration) {
        opacity = gmeffect::DIMMED;
        running = false;
        return false;
    }
    if (elapsed > nextBlink) {
        opacity = opacity <= gmeffect::DIMMED ? 1.0f : gmeffect::DIMMED;
        // The gap is an eighth of the time left, so the blinking speeds up. With 10 seconds it
        // goes from 8 to 8.25, and in the last half second the gap stays at 0.0625. One call flips
        // at most once, even after a long frame.
        nextBlink += std::clamp((duration - nextBlink) * 0.125f, 0.0625f, 0.333f);
    }
    return true;
}

Coord2f GmEffectMeasure(float w, float h, float iconSize, uint32_t icons) {
    // An icon is no larger than the shorter side of the panel, and at least 1, so that the
    // divisions below cannot be by zero.
    const float s = std::max(1.0f, std::min({w, h, iconSize}));
    if (!icons)
        return Coord2f{0, 0};
    const bool horizontal = h <= w;
    const float along = horizontal ? w : h, across = horizontal ? h : w;
    const uint32_t lines = std::max(1u, uint32_t(std::floor(across / s)));
    uint32_t alongCount, acrossCount;
    // If not even two icons fit along the longer side, wrapping makes no sense and all go in one
    // line that may outgrow the panel.
    if (uint32_t(std::floor(along / s)) < 2) {
        alongCount = icons;
        acrossCount = 1;
    } else {
        // Rounds up. In a panel of 200 by 60 with icons of 25, two lines fit, so 5 icons take 3
        // columns and the size becomes 75 by 50.
        alongCount = (icons + lines - 1) / lines;
        acrossCount = std::min(lines, icons);
    }
    return horizontal ? Coord2f{alongCount * s, acrossCount * s}
                      : Coord2f{acrossCount * s, alongCount * s};
}

Rect2f GmEffectIconRect(uint32_t i, float w, float h, float iconSize, uint32_t corner) {
    // The same size rule as in GmEffectMeasure, so that the measured room and the placed icons
    // agree.
    const float s = std::max(1.0f, std::min({w, h, iconSize}));
    const bool tall = (corner & GM_EFFECT_CORNER_TALL) != 0;
    const float along = tall ? h : w;
    const uint32_t perLine = uint32_t(std::floor(along / s));
    uint32_t pos = i, line = 0;
    if (perLine >= 2) {
        pos = i % perLine;
        line = i / perLine;
    }
    // In a panel of 100 by 50 with icons of 25, index 5 is the second place on the second line, at
    // 25, 25. With no corner bits, y is mirrored to 0, so the first line is at the top.
    float x = float(tall ? line : pos) * s, y = float(tall ? pos : line) * s;
    if (corner & GM_EFFECT_CORNER_RIGHT)
        x = w - x - s;
    // Frame coordinates grow upwards: icons from the bottom edge start at y 0.
    if (!(corner & GM_EFFECT_CORNER_BOTTOM))
        y = h - y - s;
    return Rect2f{x, y, x + s, y + s};
}

bool GmEffectGetIconInfo(uint32_t iconFrame, GmEffectIconInfo* out) {
    // The frame's class is checked first, because the info message number and its pointer argument
    // mean something only to a skill icon.
    if (!out || !FrameHasClass(iconFrame, gmeffect::SkillIconProc))
        return false;
    gmeffect::SkillIcon* s = nullptr;
    FrameSendMsg(iconFrame, gmeffect::ICON_MSG_INFO, &s, nullptr);
    // The pointer stays null if the frame has no SkillIcon object to answer with.
    if (!s)
        return false;
    *out = {uint32_t(FrameGetUserData(iconFrame)), s->shownLevel, s->instances.Count(), s->timer};
    return true;
}

// The public procedures only forward to those in the namespace, which keeps the icon types and
// helpers out of the header's reach.
int GmEffectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmeffect::PanelProc(hdr, p1, p2);
}
int GmEffectSkillIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmeffect::SkillIconProc(hdr, p1, p2);
}
int GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmeffect::UpkeepIconProc(hdr, p1, p2);
}
int GmEffectSpecialIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmeffect::SpecialIconProc(hdr, p1, p2);
}
