/*
 * Listens for damage numbers and keeps one list entry per skill. The monitor's procedure passes
 * each number to Damage, which talks to the entries only through messages: it adds to the entry
 * that holds the skill, or else fills a free, new or oldest one. Each entry ages on draw messages,
 * fades and then frees itself by clearing its skill, while its frame stays in the list for reuse.
 * Outside services are reached through one replaceable table.
 */
#include "ui/game/hud/gmdmgmonitor.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/aveffect.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/hud/gmeffectfloater.h"
#include "ui/game/hud/gmhelpguide.h"
#include "ui/game/skills/gmtipskill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gmdmgmonitor {

constexpr uint32_t NAME_STYLES = 0x100, COUNTER_STYLES = 0x8101;
constexpr uint32_t TEXT_COLOR = 0xFFFF8080, TEXT_STYLE = 7, TEXT_EFFECT_SHADOW = 16;
constexpr float ICON = 32, MIN_COUNTER_WIDTH = 25, MIN_NAME_WIDTH = 100, ICON_FLASH_STEP = 0.05f;
constexpr uint32_t TIP_ANCHOR = 10, TIP_ALIGN = 12;
constexpr float TIP_OFFSET = 32;
constexpr uint32_t FIRST_ENTRY_CODE = 1;
// Continues the numbering of the header's entry messages, which end at 74, so a new message there
// must not take 75.
constexpr uint32_t DMG_ENTRY_MSG_GET_HITS = 75; // p2: uint32_t* (out)

bool DmgDefDead() {
    return (AvGetAgentFlags(CharCliAgentGetControlled()) & CHAR_STATUS_DEAD) != 0;
}
bool DmgDefObserving() {
    return MissionCliIsObserver() != 0;
}
// One flag for all entries, so a missing image control is not tracked separately for each of them.
std::atomic<bool> s_dmgMissImage;
constexpr GmDmgMonitorProcs s_dmgDefaults = {
    .controlledDead = DmgDefDead,
    .observing = DmgDefObserving,
    .helpGuideFindSkill = GmHelpGuideFindSkill,
    .skill = ConstSkillGet,
    .skillImageProc = SkillImageProc,
};
// constinit has the table set up before any dynamic initialiser runs, so code in static
// constructors can already use it.
constinit CUpcall<GmDmgMonitorProcs> s_dmgProcs(&s_dmgDefaults);
// Callers fetch the table at each use and keep no copy, so an installed replacement also reaches
// entries that already exist.
const GmDmgMonitorProcs& DmgP() {
    return s_dmgProcs.Get();
}

// Message parameters are pointers; this carries a plain number in one, and it must not be
// dereferenced.
void* DmgW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
const uintptr_t* DmgWords(const void* p) {
    return static_cast<const uintptr_t*>(p);
}

// The flash of the icon after each hit: nine keys a twentieth of a second apart.
constexpr GmFloaterKey1 s_dmgFlash[] = {
    {0, GM_FLOATER_INTERP_HOLD, 1},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 0.45f},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 1},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 0.45f},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 1},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 0.45f},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 1},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 0.45f},
    {ICON_FLASH_STEP, GM_FLOATER_INTERP_LINEAR, 0.45f},
};
// Eight steps of 0.05 follow the first key, so the flash takes 0.4 seconds and spends its last
// step level at 0.45.
static_assert(std::size(s_dmgFlash) == 9);

// The icon plus a margin of half a text line: with a line of 16 an entry is 8 + 32 = 40 high. The
// monitor passes itself and an entry passes its list, so the count of entries that fit agrees with
// their real height only while both frames have the same text height.
float DmgEntryHeight(uint32_t monitor) {
    return FrameGetTextHeight(monitor) / 2 + ICON;
}

// Beyond three quarters of the screen the entries open to the left.
bool DmgFarRight(float right) {
    return right > FrameGetScreenSize().x * 0.75f;
}

void DmgStyleText(uint32_t t) {
    FrameSetTextStyle(t, TEXT_STYLE);
    CtlTextSetColor(t, &TEXT_COLOR);
    CtlTextSetEffects(t, TEXT_EFFECT_SHADOW);
    FrameSetMouseFlags(t, 0, ~0u);
}

// ---- Entry ----

class CDmgEntry : public CUiCtl {
  public:
    // The icon and its flash are not made here but in Set, because they depend on the skill.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t name =
                FrameCreate(f, NAME_STYLES, GM_DMG_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr))
            DmgStyleText(name);
        if (const uint32_t counter = FrameCreate(f, COUNTER_STYLES, GM_DMG_ENTRY_CHILD_COUNTER,
                                                 CtlTextProc, nullptr, nullptr)) {
            DmgStyleText(counter);
            // The count starts at 1, and the counter is shown only from the second hit.
            FrameShow(counter, false);
        }
        // The draw message is what advances the age; without it an entry would neither fade nor
        // become free.
        FrameRegisterMsg(f, FRAME_MSG_DRAW_BEGIN);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN); }
    // Prepares the entry for another skill. It has to run before Set, which writes the counter
    // text from m_hits and would otherwise show the former skill's count.
    void Reset() {
        m_hits = 1;
        if (const uint32_t c = Child(GM_DMG_ENTRY_CHILD_COUNTER))
            FrameShow(c, false);
    }
    void CountHit() {
        // Stops at the largest value, since a wrap would show zero hits.
        if (m_hits < std::numeric_limits<uint32_t>::max())
            ++m_hits;
        SetCounter();
        if (const uint32_t c = Child(GM_DMG_ENTRY_CHILD_COUNTER))
            FrameShow(c, true);
    }
    // Takes the full state for a hit: d.damage is already the sum, which the monitor works out,
    // and replaces the old value. The age restarts, so each hit gives the entry its whole display
    // time again.
    void Set(const GmDmgEntryDamage& d) {
        const uint32_t f = FrameId();
        FrameFadeOpacity(f, 1, 1, GM_DMG_FADE_SECONDS, 0); // replaces a running fade-out
        // Must be cleared along with the fade, or OnDrawBegin would take the fade-out as started
        // and never begin another.
        m_fading = false;
        m_age = 0;
        m_damage = d.damage;
        m_skill = d.skill;
        const ConstSkillData* data = d.skill ? DmgP().skill(d.skill) : nullptr;
        if (const uint32_t name = Child(GM_DMG_ENTRY_CHILD_NAME))
            CtlTextSetCodedText(name, data ? TextEncodeId(data->name) : u"");
        // Made anew on each hit, even for the same skill, which is what restarts the flash.
        MakeIcon();
        SetCounter();
        FrameInvalidateLayout(f);
    }
    float Age() const { return m_age; }
    GmDmgEntryDamage Damage() const { return GmDmgEntryDamage{m_damage, m_skill}; }
    uint32_t Hits() const { return m_hits; }
    void OnDrawBegin(const float* elapsed) override {
        // A missing, NaN, infinite or negative step is ignored, so the age never runs backwards or
        // becomes unusable.
        if (elapsed && std::isfinite(*elapsed) && *elapsed > 0)
            m_age += *elapsed;
        const uint32_t f = FrameId();
        const uint32_t icon = Child(GM_DMG_ENTRY_CHILD_ICON);
        // Keeps the entries readable after the player's death and while the icon is hovered. The
        // age still grows meanwhile, so an entry held past 4.75 seconds starts to fade on the
        // first draw after the hold ends. A fade that already runs is not stopped by a hold; only
        // the freeing waits.
        const bool held = (DmgP().controlledDead() && !DmgP().observing()) ||
                          (icon && FrameIsMouseOver(icon));
        if (m_skill && !held && m_age > GM_DMG_FADE_AFTER) {
            // Starts the fade once; repeating the call on every draw would restart it from full
            // opacity.
            if (!m_fading) {
                FrameFadeOpacity(f, 1, 0, GM_DMG_FADE_SECONDS, 0);
                m_fading = true;
            }
            // The fade begins after 4.75 seconds and takes 0.25, so the entry becomes free about
            // five seconds after its last hit. Only the skill is cleared: zero is the mark by
            // which the monitor finds a free entry.
            if (FrameGetOpacity(f) < GM_DMG_FREE_BELOW)
                m_skill = 0;
        }
        FrameInvalidateContent(f);
    }
    void OnNotify(const FrameNotify* n) override {
        // The flash removes itself from the entry when its keys have run out. If another hit comes
        // first, MakeIcon has already replaced it.
        if (n && n->code == GM_DMG_ENTRY_CHILD_FLOATER && n->notifyId == GM_FLOATER_NOTIFY_DONE)
            if (const uint32_t floater = Child(GM_DMG_ENTRY_CHILD_FLOATER))
                FrameDestroy(floater);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{m->w, DmgEntryHeight(FrameGetParent(FrameId()))};
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void SetCounter() {
        if (const uint32_t c = Child(GM_DMG_ENTRY_CHILD_COUNTER))
            CtlTextSetCodedText(c, TextEncode(GM_DMG_TEXT_HITS, TEXT_PARAM_NUM1, m_hits, 0));
    }
    // The tooltip opens to the left when the entry's right edge (its list's left edge plus
    // its width) is far right.
    bool TipFlipped() const {
        // Uses only the entry's width from its own rect and takes the left edge from the list.
        Coord2f pos{}, size{}, parent{};
        uint32_t anchor = 0;
        FrameGetRect(FrameId(), &pos, &size, &parent, &anchor);
        const uint32_t list = FrameGetParent(FrameId());
        return DmgFarRight((list ? FrameGetOuterRect(list).x0 : 0) + size.x);
    }
    // The entry is laid out mirrored when its monitor's right edge is far right.
    bool Mirrored() const {
        const uint32_t list = FrameGetParent(FrameId());
        const uint32_t monitor = list ? FrameGetParent(list) : 0;
        // Every entry of a monitor asks about the same edge, so they all face the same way. With a
        // screen 1600 wide the limit is 1200, and an edge at exactly 1200 is not mirrored. Without
        // a list or monitor above it the entry is not mirrored.
        return monitor && DmgFarRight(FrameGetOuterRect(monitor).x1);
    }
    void MakeIcon() {
        const uint32_t f = FrameId();
        // Both old children go before the new ones are made, because the new ones take the same
        // child codes and Child looks them up by code.
        if (const uint32_t old = Child(GM_DMG_ENTRY_CHILD_ICON))
            FrameDestroy(old);
        if (const uint32_t old = Child(GM_DMG_ENTRY_CHILD_FLOATER))
            FrameDestroy(old);
        const FrameProc proc = DmgP().skillImageProc;
        if (!proc && UpcallFirstMiss(&s_dmgMissImage))
            LogMissingService("Damage monitor: no skill image control; entries show no icon");
        // Without an image procedure a plain frame takes the icon's place, so the tooltip and the
        // hold on hovering still work.
        const uint32_t icon = FrameCreate(f, 0, GM_DMG_ENTRY_CHILD_ICON,
                                          proc ? proc : FrameCallBaseProc, nullptr, nullptr);
        if (!icon)
            return;
        if (proc)
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, DmgW(m_skill), nullptr);
        // The icon takes the mouse only for its tooltip (and the hold while it is hovered).
        FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, ~uint32_t(FRAME_MOUSE_HOVER));
        const TipSkillMsgCreate tip = {m_skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0};
        FrameSetTooltip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
        const bool flip = TipFlipped();
        // Holds only until the layout requested below runs: Arrange then sets the placement again,
        // with an offset. The anchor and alignment change places when the tip opens to the left.
        FrameSetTooltipPlacement(icon, flip ? TIP_ALIGN : TIP_ANCHOR, flip ? TIP_ANCHOR : TIP_ALIGN,
                                 Coord2f{0, 0});
        GmEffectFloaterCreate c{};
        c.x1 = c.width = ICON;
        c.y1 = c.height = ICON;
        // The keys are static, so this pointer stays good after the function returns, unlike the
        // address of c.
        c.opacityKeys = s_dmgFlash;
        c.opacityKeyCount = uint32_t(std::size(s_dmgFlash));
        if (const uint32_t floater = FrameCreate(f, 0, GM_DMG_ENTRY_CHILD_FLOATER,
                                                 GmEffectFloaterProc, &c, nullptr))
            FrameSetMouseFlags(floater, 0, ~0u);
        FrameInvalidateLayout(f);
    }
    // Places icon, counter and name in a row. For a size of 200 by 40 and a line of 16, half is 8
    // and h is 32: the icon fills y 8 to 40, the counter starts at x 40 and, at its least width of
    // 25, the name starts at 81 and gets 119.
    void Arrange(Coord2f size) {
        const float line = FrameGetTextHeight(FrameId()), half = line / 2;
        const bool mirrored = Mirrored();
        // The margin of half a line is at the bottom (frame y grows upwards): the room is
        // [half, size.y], the icon at its top.
        const float h = std::max(0.0f, size.y - half);
        const float iconY = size.y - ICON;
        // x runs from the icon's side; mirrored entries count it from the right.
        auto put = [&](uint32_t code, float x, float y, Coord2f s) {
            if (const uint32_t c = Child(code))
                FrameSetRect(c, Coord2f{mirrored ? size.x - x - s.x : x, y}, s);
        };
        put(GM_DMG_ENTRY_CHILD_ICON, 0, iconY, Coord2f{ICON, ICON});
        put(GM_DMG_ENTRY_CHILD_FLOATER, 0, iconY, Coord2f{ICON, ICON});
        if (const uint32_t icon = Child(GM_DMG_ENTRY_CHILD_ICON))
            FrameSetTooltipPlacement(icon, mirrored ? TIP_ALIGN : TIP_ANCHOR,
                                     mirrored ? TIP_ANCHOR : TIP_ALIGN,
                                     Coord2f{mirrored ? -TIP_OFFSET : TIP_OFFSET, 0});
        float x = ICON + half;
        const uint32_t counter = Child(GM_DMG_ENTRY_CHILD_COUNTER);
        // Measured even while the counter is hidden, so its column is always kept free and the
        // name does not jump sideways at the second hit.
        Coord2f c = counter ? FrameMeasure(counter, Coord2f{0, 0}) : Coord2f{0, 0};
        c.x = std::max(c.x, MIN_COUNTER_WIDTH);
        put(GM_DMG_ENTRY_CHILD_COUNTER, x, half + std::max(0.0f, (h - c.y) / 2), c);
        x += c.x + line;
        if (const uint32_t name = Child(GM_DMG_ENTRY_CHILD_NAME)) {
            const float left = size.x - x;
            // A name with less than 100 left is hidden rather than squeezed; it returns when a
            // later layout has the room.
            FrameShow(name, left >= MIN_NAME_WIDTH);
            if (left >= MIN_NAME_WIDTH) {
                const float nh = FrameMeasure(name, Coord2f{left, 0}).y;
                // A name taller than the room gets no centring offset and starts at the margin,
                // not below it.
                put(GM_DMG_ENTRY_CHILD_NAME, x, half + std::max(0.0f, (h - nh) / 2),
                    Coord2f{left, nh});
            }
        }
    }

    // Seconds of drawing since the last Set; the monitor compares it to find the oldest entry.
    float m_age = 0;
    uint32_t m_hits = 1;
    int32_t m_damage = 0;
    // Zero means free, so the damage beside it is then only a leftover.
    uint32_t m_skill = 0;
    bool m_fading = false;
};

// ---- Monitor ----

class CDmgMonitor : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameSetMouseFlags(f, 0, ~0u);
        if (const uint32_t list =
                FrameCreate(f, 0, GM_DMG_CHILD_LIST, CtlFrameListProc, nullptr, nullptr))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameRegisterMsg(f, UI_MSG_AGENT_FLOAT_NUMBER);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), UI_MSG_AGENT_FLOAT_NUMBER); }
    // Books one hit. The walk looks for the skill's own entry and notes the first free and the
    // oldest one on the way. Failing a match it takes the free entry, then a new one if the height
    // allows, then the oldest, whose skill is dropped.
    void Damage(int32_t amount, uint32_t skill) {
        const uint32_t list = FrameGetChild(FrameId(), GM_DMG_CHILD_LIST);
        // Skill 0 marks a free entry, so a hit without a skill cannot be booked.
        if (!skill || !list)
            return;
        DmgP().helpGuideFindSkill(skill);
        uint32_t freeEntry = 0, oldest = 0, count = 0;
        // Below any real age, so even an entry hit just now can be the oldest; among equal ages
        // the first in the list wins.
        float oldestAge = -1;
        for (uint32_t e = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); e;
             e = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, e)) {
            GmDmgEntryDamage d{};
            // Children that do not answer as entries are passed over and not counted.
            if (!FrameSendMsg(e, GM_DMG_ENTRY_MSG_GET_DAMAGE, nullptr, &d))
                continue;
            ++count;
            if (d.skill == skill) {
                // Summed in 64 bits: a long fight or a hostile amount must not wrap.
                const int64_t sum = std::clamp<int64_t>(int64_t(d.damage) + amount, INT32_MIN,
                                                        INT32_MAX);
                const GmDmgEntryDamage set{int32_t(sum), skill};
                // Set comes first with the new sum and the old count; the count message then
                // raises the number and shows it.
                FrameSendMsg(e, GM_DMG_ENTRY_MSG_SET, const_cast<GmDmgEntryDamage*>(&set),
                             nullptr);
                FrameSendMsg(e, GM_DMG_ENTRY_MSG_COUNT_HIT, nullptr, nullptr);
                return;
            }
            // Only remembered, as an entry further down may still hold this very skill, and
            // stopping here would give it two entries.
            if (!d.skill && !freeEntry)
                freeEntry = e;
            float age = 0;
            FrameSendMsg(e, GM_DMG_ENTRY_MSG_GET_AGE, nullptr, &age);
            if (age > oldestAge)
                oldestAge = age, oldest = e;
        }
        uint32_t target = freeEntry;
        if (!target) {
            Coord2f pos{}, size{}, parent{};
            uint32_t anchor = 0;
            FrameGetRect(FrameId(), &pos, &size, &parent, &anchor);
            // For entries 40 high in a monitor 100 high, a second needs 80 and is added; a third
            // would need 120, so it takes over the oldest entry instead.
            if (size.y >= DmgEntryHeight(FrameId()) * float(count + 1)) {
                // Codes only count upwards, so a new entry does not get the code of a removed one,
                // which matters because OnLayout removes entries by code.
                CtlFrameListAddRecord add{0, m_nextCode++, GmDmgEntryProc, nullptr};
                FrameSendMsg(list, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &target);
            } else {
                target = oldest;
            }
        }
        if (!target)
            return; // no room for even one entry
        const GmDmgEntryDamage set{amount, skill};
        // Reset before Set, for a reused entry still carries the former skill's count and visible
        // counter.
        FrameSendMsg(target, GM_DMG_ENTRY_MSG_RESET, nullptr, nullptr);
        FrameSendMsg(target, GM_DMG_ENTRY_MSG_SET, const_cast<GmDmgEntryDamage*>(&set), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        // An empty size would make the fit zero and remove every entry, so it leaves the list as
        // it is.
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t list = FrameGetChild(FrameId(), GM_DMG_CHILD_LIST);
        if (!list)
            return;
        FrameSetRect(list, Coord2f{0, 0}, m->clientSize);
        // Drops the entries that no longer fit after a resize: a height of 100 with entries of 40
        // keeps the first two in list order, whatever their age or skill.
        const float fit = std::floor(m->clientSize.y / DmgEntryHeight(FrameId()));
        uint32_t count = 0;
        for (uint32_t e = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); e;) {
            // Read before the removal, since a removed entry can no longer lead to its neighbour.
            const uint32_t next = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, e);
            if (float(++count) > fit)
                FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, DmgW(FrameGetCode(e)), nullptr);
            e = next;
        }
    }

  private:
    uint32_t m_nextCode = FIRST_ENTRY_CODE;
};

} // namespace gmdmgmonitor
using namespace gmdmgmonitor;

void GmDmgMonitorInstall(const GmDmgMonitorProcs* procs) {
    s_dmgProcs.Install(procs);
}

uint32_t GmDmgEntryHits(uint32_t entry) {
    // The class is checked because another kind of frame could give message 75 a different
    // meaning.
    if (!FrameIsValid(entry) || !FrameHasClass(entry, GmDmgEntryProc))
        return 0;
    uint32_t hits = 0;
    FrameSendMsg(entry, DMG_ENTRY_MSG_GET_HITS, nullptr, &hits);
    return hits;
}

// Serves the entry's own messages and leaves the rest, such as creation, layout and drawing, to
// the base procedure. The object may be missing, so each case tests it first.
int GmDmgEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CDmgEntry* e = GmCtlFind<CDmgEntry>(hdr);
    switch (hdr->msgId) {
    case GM_DMG_ENTRY_MSG_RESET:
        if (e)
            e->Reset();
        return 1;
    case GM_DMG_ENTRY_MSG_GET_AGE:
        if (e && p2)
            *static_cast<float*>(p2) = e->Age();
        return e ? 1 : 0;
    case GM_DMG_ENTRY_MSG_GET_DAMAGE:
        if (e && p2)
            *static_cast<GmDmgEntryDamage*>(p2) = e->Damage();
        // The monitor relies on this 0 to skip a frame that has no entry object behind it.
        return e ? 1 : 0;
    case GM_DMG_ENTRY_MSG_COUNT_HIT:
        if (e)
            e->CountHit();
        return 1;
    case GM_DMG_ENTRY_MSG_SET:
        if (e && p1)
            e->Set(*static_cast<const GmDmgEntryDamage*>(p1));
        return 1;
    case DMG_ENTRY_MSG_GET_HITS:
        if (e && p2)
            *static_cast<uint32_t*>(p2) = e->Hits();
        return 1;
    default:
        return UiCtlProc<CDmgEntry>(hdr, p1, p2);
    }
}

int GmDmgMonitorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_AGENT_FLOAT_NUMBER) {
        // Word 0 is the amount and word 1 the skill. Going through uint32_t keeps the low 32 bits,
        // so a negative amount survives: 0xFFFFFFFB becomes -5.
        if (CDmgMonitor* m = GmCtlFind<CDmgMonitor>(hdr); m && p1)
            m->Damage(int32_t(uint32_t(DmgWords(p1)[0])), uint32_t(DmgWords(p1)[1]));
        return 0;
    }
    return UiCtlProc<CDmgMonitor>(hdr, p1, p2);
}
