/*
 * Runs a skill bar as a two-level control: a bar frame that holds one slot per hot key, and slots
 * that each hold an icon child and at times a dark veil. SkillBarProc hands the agent and the
 * edge/type mode down to the slots, and each slot reads its skill and copy from the services in
 * s_procs and pushes the result to its icon as messages. Service messages registered by a slot
 * later update single parts of that icon. Clicks and drops go the other way, into service calls
 * that leave the slot's remembered skill alone until a message makes it read again.
 */
#include "ui/game/skills/gmskillbar.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmtipskill.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace gmskillbar {

constexpr uint32_t SB_PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP = 52; // CheckSkillHotkeyDisableTip
constexpr uint32_t SB_MISSION_MAP_GAME_KIND = 1;
// Size of the key remap table, and also the value sent to the icon for "no key", since real key
// indexes stop at 116.
constexpr uint32_t SB_KEYS = 117;
// Action ids of the hot keys are consecutive from here, so hot key 2 is looked up as action 166.
constexpr uint32_t SB_ACTION_SKILL_FIRST = 164;
// Marks a recharge without an end, both in the milliseconds the service reports and in the seconds
// of a skill's record.
constexpr uint32_t SB_RECHARGE_ENDLESS = 0x7FFFFFFF;
constexpr uint32_t SB_SKILL_FLAG_WARN_ON_REMOVE = 0x80000;
constexpr uint32_t SB_SKILL_FLAG_VARIANT = 0x400000;
// A drop of the first id is placed as the second; see SbPlaceDropped.
constexpr uint32_t SB_SKILL_MOVED_FROM = 3068, SB_SKILL_MOVED_TO = 411;
constexpr uint32_t SB_TEXT_SKILL_REMOVED = 72196;
constexpr uint32_t SB_CHAT_CHANNEL_NOTICE = 10;
constexpr uint32_t SB_CALL_SKILL_BAR = 9;
constexpr uint32_t SB_ICON_STYLES = 0x2080;
// The hint code for a hot key is this base plus its index: hot key 2 answers to code 8.
constexpr uint32_t SB_HINT_CODE_BASE = 6;
constexpr uint32_t SB_DRAG_MODE_HELD = 0;
constexpr uint32_t SB_CURSOR_ACCEPT = 9075, SB_CURSOR_REFUSE = 8957, SB_CURSOR_REFUSE_FILE = 89820;
constexpr uint32_t SB_DARKEN_SHADE = 0xA0000000;
constexpr uint32_t SB_DARKEN_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SB_ADRENALINE_MSG = 73;

// Indexed [type][edge], so the row order must match the enumerators. The insets are in the order
// x0, y0, x1, y1, as SbDrawArt applies them. The third and fourth rows reuse the art of the second
// and first with a mirror flag, so their insets are swapped on the mirrored axis ({16, 11, 16, 7}
// becomes {16, 7, 16, 11}) and their tip offsets change sign.
const GmSkillBarModeArt SB_MODE_ART[GM_SKILL_BAR_TYPES][GM_SKILL_BAR_EDGES] = {
    {
        {143021, "bar-locked-h.tga", {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, false, false},
        {143022, "bar-locked-v.tga", {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, false, false},
        {143022, "bar-locked-v.tga", {64, 64}, {7, 16, 11, 16}, 10, 12, {-18, 0}, true, false},
        {143021, "bar-locked-h.tga", {64, 64}, {16, 7, 16, 11}, 3, 10, {0, -18}, false, true},
    },
    {
        {143023, "bar-unlocked-h.tga", {64, 64}, {16, 11, 16, 7}, 10, 3, {0, 18}, false, false},
        {143024, "bar-unlocked-v.tga", {64, 64}, {11, 16, 7, 16}, 12, 10, {18, 0}, false, false},
        {143024, "bar-unlocked-v.tga", {64, 64}, {7, 16, 11, 16}, 10, 12, {-18, 0}, true, false},
        {143023, "bar-unlocked-h.tga", {64, 64}, {16, 7, 16, 11}, 3, 10, {0, -18}, false, true},
    },
};

// ---- Defaults: the services ----

uint32_t SbDefDeckCopies(uint32_t skill) {
    // The answer is 0 or 1 here. A 0 does not forbid the skill by itself, because SbCopiesFor then
    // falls back to the unlock count.
    const GmSkillDeckRules rules = GmSkillCurrentDeckRules();
    if (rules.allowsAll)
        return 1;
    if (!rules.codex || !rules.seed)
        return 0;
    // The id is checked before the table lookup, so an id at or above SKILLS counts as not in the
    // deck.
    const ConstSkillData* rec = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    return rec && GmSkillInSeededDeck(*rec, rules.seed, rules.primaryProfession) ? 1 : 0;
}

bool SbDefHeroUnlocked(uint32_t skill) {
    // The bit array is counted in 32-bit words: skill 100 lies in word 3, so at least 4 words must
    // be present. Missing data or a short array reads as locked.
    const CBitArray* bits = AccountCliGetSkillUnlockData();
    return bits && skill / 32 < bits->Count() && bits->TestBit(skill);
}

// The game's own services, used until GmSkillBarInstall puts another table in place. Entries that
// need a range check or a different signature are wrapped in lambdas; SkillGet, for one, answers
// null for an id outside the skill table.
const GmSkillBarProcs s_defaults = {
    .MapKind = [] { return MissionCliGetMap(); },
    .ControlledAgent = [] { return CharCliAgentGetControlled(); },
    .IsHero = [](uint32_t agent) { return CharCliHeroFindByAgent(agent) != nullptr; },
    .GetSlot = CharCliSkillBarGetSlot,
    .Adrenaline = CharCliSkillBarQueryA,
    .UsePending = CharCliSkillBarQueryB,
    .RechargeMs = CharCliSkillBarQueryC,
    .HotKeyFlag = CharCliSkillStateFind,
    .IsActive = CharCliSkillStateEquals,
    .SkillGet = [](uint32_t skill) { return skill < SKILLS ? ConstSkillGet(skill) : nullptr; },
    .SkillAvailable = GmSkillIsAvailable,
    .TooltipsOff = [] { return PrefGetFlag(SB_PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP) != 0; },
    .SendSet = [](uint32_t agent, uint32_t hotKey, uint32_t skill,
                  uint32_t copy) { CharCliSkillBarSendSet(agent, hotKey, skill, copy); },
    .SetHotKey = CharCliSkillBarSetHotKey,
    .SendHotKey = CharCliSkillBarSendHotKey,
    .Use = [](uint32_t agent, uint32_t hotKey) { CharCliSkillBarUse(agent, hotKey); },
    .UseOnTarget = [](uint32_t agent, uint32_t hotKey,
                      uint32_t target) { CharCliSkillBarUseOnTarget(agent, hotKey, target); },
    .UseHotkey = GmSkillUseHotkey,
    .Target = AvSelectGetTarget,
    .AnnounceKeyDown = GmChatIsAnnounceKeyDown,
    .SendAgentCall = CharCliSendAgentCall,
    .UnlockCount = CharCliSkillGetUnlockState,
    .DeckCopies = SbDefDeckCopies,
    .HeroUnlocked = SbDefHeroUnlocked,
    .BarConflicts = ConstSkillGetBarConflicts,
    .DisplayCoded = CommCliDisplayCoded,
};
// Constant-initialized, so the defaults are already reachable from other static initializers,
// whatever order those run in.
constinit CUpcall<GmSkillBarProcs> s_procs(&s_defaults);
const GmSkillBarProcs& SbP() {
    return s_procs.Get();
}

void* SbW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Messages carry floats as raw bits in a pointer-sized word. The low 32 bits are copied with
// memcpy, as reading them through a float pointer would break the aliasing rules: 0x3F800000
// becomes 1.0f.
float SbFloatWord(uintptr_t word) {
    const uint32_t bits = uint32_t(word);
    float value;
    static_assert(sizeof(value) == sizeof(bits));
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Holds the path text of a file id. Callers use it as a temporary inside a call, which keeps the
// text alive until that call returns; the pointer must not be kept beyond it.
struct SbArtPath {
    char16_t text[FILE_ID_PATH_CHARS];
    explicit SbArtPath(uint32_t fileId) { FileIdToPath(fileId, text); }
};

bool SbInGameMap() {
    return SbP().MapKind() == SB_MISSION_MAP_GAME_KIND;
}

// ---- The bar ----

struct SbBar final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frame = 0;
    uint32_t agent = 0;
    // Edge and type start one past their last valid value, so the first SbSetMode always differs
    // and reaches the slots.
    uint32_t edge = GM_SKILL_BAR_EDGES;
    uint32_t type = GM_SKILL_BAR_TYPES;
};

// ---- A slot ----

struct SbSlot final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frame = 0;
    uint32_t agent = 0;
    uint32_t hotKey = 0;
    // True while the veil is asked for; SbSetDarkened compares against it to skip repeated
    // requests.
    bool darkened = false;
    // Either 0 for an empty slot or an id below SKILLS: each place that stores it turns an
    // out-of-range id into 0, so it can go to the table lookups unchecked.
    uint32_t skill = 0;
    // Tells apart several copies of one skill on the same bar; messages must match both skill and
    // copy to count as this slot's.
    uint32_t copy = 0;
    // Out of range until the bar sends a mode, which makes SbSetPlacement do nothing before then.
    uint32_t edge = GM_SKILL_BAR_EDGES;
    uint32_t type = GM_SKILL_BAR_TYPES;
};

uint32_t SbIcon(const SbSlot& s) {
    return FrameGetChild(s.frame, GM_SKILL_SLOT_CHILD_ICON);
}

// Does nothing when the icon child does not exist, so the refresh functions need not check that
// its creation worked.
void SbToIcon(const SbSlot& s, uint32_t msg, void* p1) {
    if (const uint32_t icon = SbIcon(s))
        FrameSendMsg(icon, msg, p1, nullptr);
}

void SbToIconFlag(const SbSlot& s, uint32_t msg, bool on) {
    SbToIcon(s, msg, SbW(on ? 1 : 0));
}

const ConstSkillData* SbSkillOf(const SbSlot& s) {
    return s.skill ? SbP().SkillGet(s.skill) : nullptr;
}

// The remembered hot key must match the service; when it does not, the slot reads it again
// rather than show another skill's state.
bool SbInStep(SbSlot* s) {
    // Without an agent both values stay 0, so a slot that has no agent must be empty to be in
    // step.
    uint32_t skill = 0, copy = 0;
    if (s->agent)
        SbP().GetSlot(s->agent, s->hotKey, &skill, &copy);
    if (skill == s->skill && copy == s->copy)
        return true;
    LogMsg(LOG_ERROR, "Skill bar: hot key %u of agent %u holds %u/%u, not %u/%u; read again",
           s->hotKey, s->agent, skill, copy, s->skill, s->copy);
    // The remembered values are corrected even though the answer is false. The caller decides
    // whether the icon is refreshed as well; SbRefreshIcon calls this first and then draws from
    // the corrected values.
    s->skill = skill < SKILLS ? skill : 0;
    s->copy = s->skill ? copy : 0;
    return false;
}

void SbRefreshAdrenaline(const SbSlot& s) {
    const ConstSkillData* rec = SbSkillOf(s);
    // The gauge is shown just for a known skill of an agent on a game map. The pair is {current
    // amount, amount the skill needs}; in other cases a null payload goes out, so that an old
    // gauge is not left with its former values.
    if (rec && s.agent && SbInGameMap()) {
        const uint32_t fill[2] = {SbP().Adrenaline(s.agent, s.hotKey), rec->adrenaline};
        SbToIcon(s, SB_ADRENALINE_MSG, const_cast<uint32_t*>(fill));
    } else {
        SbToIcon(s, SB_ADRENALINE_MSG, nullptr);
    }
}

void SbRefreshTooltip(const SbSlot& s) {
    // The always-tips style overrides the user's preference, but an empty slot has no tooltip
    // either way.
    const bool always = FrameTestStyles(s.frame, GM_SKILL_BAR_STYLE_ALWAYS_TIPS) != 0;
    if (!s.skill || (!always && SbP().TooltipsOff())) {
        FrameClearTooltip(s.frame);
        return;
    }
    // Only heroes get a hint about the hot key flag. The hint names the action a click would take:
    // a set flag shows the enable hint, a clear one the disable hint. That is why the tooltip is
    // rebuilt when the flag changes.
    uint32_t tipFlags = 0;
    if (s.agent && SbP().IsHero(s.agent))
        tipFlags = SbP().HotKeyFlag(s.agent, s.hotKey) ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                                     : TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT;
    const TipSkillMsgCreate tip = {s.skill, tipFlags, TipSkillMsgCreate::POWER_AGENT, s.agent, 0};
    FrameSetTooltip(s.frame, 0, GmTipSkillProc, &tip, sizeof(tip));
}

// {remaining, total} seconds of a hot key's recharge.
void SbRechargeTimes(const SbSlot& s, const ConstSkillData* rec, float times[2]) {
    // Both times stay 0 when there is no skill, no agent or no running recharge, and SbRefreshIcon
    // sends those zeros too, which replaces the times of an earlier skill.
    times[0] = times[1] = 0;
    if (!rec || !s.agent)
        return;
    const uint32_t ms = SbP().RechargeMs(s.agent, s.hotKey);
    if (ms == 0)
        return;
    // Must be tested before the conversion, or the marker would turn into about 2.1 million
    // seconds.
    if (ms == SB_RECHARGE_ENDLESS) {
        times[0] = times[1] = std::numeric_limits<float>::infinity();
        return;
    }
    // The total is never below the remaining time: 4500 ms of a 10 second skill gives {4.5, 10},
    // while 12000 ms gives {12, 12}. A record marked endless has no usable total, so the remaining
    // time serves as both.
    times[0] = float(ms) / 1000.0f;
    times[1] = rec->recharge == SB_RECHARGE_ENDLESS ? times[0]
                                                 : std::fmax(times[0], float(rec->recharge));
}

void SbRefreshIcon(SbSlot* s) {
    // Runs first because everything below reads the remembered skill and copy, which this call may
    // correct.
    SbInStep(s);
    const ConstSkillData* rec = SbSkillOf(*s);
    // The state queries take an agent and a hot key, so they are skipped and their flags sent as
    // off when the slot is empty or has no agent.
    const bool has = s->skill && s->agent;
    SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SbW(s->skill));
    SbRefreshAdrenaline(*s);
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG,
               has && SbP().HotKeyFlag(s->agent, s->hotKey));
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING,
               has && SbP().UsePending(s->agent, s->hotKey));
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_HOTKEY,
               has && SbP().IsActive(s->agent, s->hotKey));
    float times[2];
    SbRechargeTimes(*s, rec, times);
    SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, times);
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE,
               s->skill && !SbP().SkillAvailable(s->skill));
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW,
               FrameTestStyles(s->frame, GM_SKILL_BAR_STYLE_USABLE) && s->skill && SbInGameMap());
    SbRefreshTooltip(*s);
}

void SbRefreshKeyLabel(const SbSlot& s) {
    // Keeps the "no key" value unless the bar is usable and shows the controlled agent, as the hot
    // keys act for that agent alone. With several keys bound to one action, the lowest key index
    // is shown.
    uint32_t key = SB_KEYS;
    if (FrameTestStyles(s.frame, GM_SKILL_BAR_STYLE_USABLE) && s.agent &&
        s.agent == SbP().ControlledAgent()) {
        uint32_t table[SB_KEYS] = {};
        FrameGetKeyRemapTable(SB_KEYS, table);
        for (uint32_t k = 0; k < SB_KEYS; ++k)
            if (table[k] == SB_ACTION_SKILL_FIRST + s.hotKey) {
                key = k;
                break;
            }
    }
    SbToIcon(s, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, SbW(key));
}

void SbSetPlacement(const SbSlot& s) {
    if (const GmSkillBarModeArt* art = GmSkillBarModeArtGet(s.type, s.edge))
        FrameSetTooltipPlacement(s.frame, art->placementFlags, art->placementValue,
                                 art->tipOffset);
}

// Keeps the veil child and the icon's desaturation in agreement with the flag. The veil exists
// only while the slot is darkened; it is destroyed on the way back rather than hidden.
void SbSetDarkened(SbSlot* s, bool on) {
    if (on == s->darkened)
        return;
    s->darkened = on;
    SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, on);
    if (!on) {
        if (const uint32_t veil = FrameGetChild(s->frame, GM_SKILL_SLOT_CHILD_DARKEN))
            FrameDestroy(veil);
        return;
    }
    if (FrameGetChild(s->frame, GM_SKILL_SLOT_CHILD_DARKEN))
        return;
    const uint32_t veil =
        FrameCreate(s->frame, 0x80, GM_SKILL_SLOT_CHILD_DARKEN, CtlImgProc, nullptr, nullptr);
    if (!veil)
        return;
    // All mouse flags are cleared so that the veil does not take the clicks and drops meant for
    // the slot, and layer 2 puts it apart from the icon on layer 0.
    FrameSetMouseFlags(veil, 0, ~0u);
    FrameSetLayer(veil, 2);
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreateSolid(SB_DARKEN_SHADE);
    HANDLE material = texture ? gr.grMaterialCreate(texture, 7, 0, SB_DARKEN_MATERIAL_FLAGS, 0) : nullptr;
    // The texture handle is released whether or not a material came out of it, and the material is
    // released after the image message has been sent. Both are made anew each time the slot is
    // darkened.
    if (texture)
        gr.grTextureRelease(texture);
    if (material) {
        CtlImgImage image = {material, Coord2f{1, 1}, Coord2f{0, 0}, Coord2f{1, 1}};
        FrameSendMsg(veil, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
        gr.grMaterialRelease(material);
    }
}

// Only deck builder buttons darken, and only while an agent is being edited; an agent of 0 lifts
// the veil.
void SbUpdateDarkening(SbSlot* s, uint32_t editedAgent) {
    SbSetDarkened(s, FrameTestStyles(s->frame, GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) &&
                       editedAgent != 0);
}

void SbSetAgent(SbSlot* s, uint32_t agent) {
    if (agent == s->agent)
        return;
    // The agent is stored before the slot is read, because the refreshes below query the services
    // with it.
    s->agent = agent;
    SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, SbW(agent));
    // The new agent's skill is read here rather than left to SbInStep, which would find the old
    // agent's skill and log a mismatch on each change of agent.
    s->skill = s->copy = 0;
    if (agent) {
        uint32_t skill = 0, copy = 0;
        SbP().GetSlot(agent, s->hotKey, &skill, &copy);
        s->skill = skill < SKILLS ? skill : 0;
        s->copy = s->skill ? copy : 0;
    }
    SbRefreshIcon(s);
    SbRefreshKeyLabel(*s);
    // A question put to the other frames: whoever knows the edited agent writes it into the
    // struct. With no answer it stays 0 and the slot is not darkened.
    UiMsgDeckBuilderAgent edited = {.agent = 0};
    FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT, nullptr, &edited);
    SbUpdateDarkening(s, edited.agent);
}

void SbBarContentsChanged(SbSlot* s) {
    uint32_t skill = 0, copy = 0;
    if (s->agent)
        SbP().GetSlot(s->agent, s->hotKey, &skill, &copy);
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "Skill bar: hot key %u holds skill %u, shown empty", s->hotKey, skill);
        skill = copy = 0;
    }
    // Sent before SbRefreshIcon passes the new skill to the icon, and just when a different,
    // non-empty skill arrives on a game map. Clearing a slot or reloading the same skill does not
    // trigger it.
    if (skill && skill != s->skill && SbInGameMap())
        SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_CAPTURE, nullptr);
    s->skill = skill;
    s->copy = copy;
    SbRefreshIcon(s);
}

// The character service's messages about this slot's agent (and, where they name one, its
// hot key or skill).
void SbOnUiMsg(SbSlot* s, uint32_t msg, const uintptr_t* w) {
    // These messages are sorted out first because their payload does not start with an agent, and
    // for two of them the pointer is itself a plain number that must not be read through.
    switch (msg) {
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto* change = reinterpret_cast<const PrefChangeMsg*>(w);
        if (change && change->pref == SB_PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP)
            SbRefreshTooltip(*s);
        return;
    }
    case GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED:
        // The edited agent arrives as the pointer value, so a null pointer here means no agent and
        // removes the darkening.
        SbUpdateDarkening(s, uint32_t(reinterpret_cast<uintptr_t>(w)));
        return;
    case GM_SKILL_BAR_UI_MSG_HINT:
        // The hint window sends its kind as the value itself, not a pointer to it.
        if (reinterpret_cast<uintptr_t>(w) == s->hotKey + SB_HINT_CODE_BASE && s->agent &&
            s->agent == SbP().ControlledAgent())
            SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_CAPTURE, nullptr);
        return;
    default:
        break;
    }
    // From here on the payload is an array of words whose first names the agent; messages about
    // other agents end here.
    if (!w || !s->agent || w[0] != s->agent)
        return;
    // Only the messages that name a skill carry its words.
    auto mine = [&] { return s->skill && w[1] == s->skill && w[2] == s->copy; };
    switch (msg) {
    case UI_MSG_CHAR_SKILL_ADRENALINE_GAIN: {
        float seconds = SbFloatWord(w[1]); // posted as a float's bits
        SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, &seconds);
        break;
    }
    case UI_MSG_CHAR_SKILL_ADRENALINE:
        // If the remembered skill was stale, updating the gauge alone would leave the old picture
        // beside it, so the whole icon is refreshed instead.
        if (SbInStep(s))
            SbRefreshAdrenaline(*s);
        else
            SbRefreshIcon(s);
        break;
    case UI_MSG_CHAR_SKILL_DISABLED:
        // This message names the hot key, not the skill, so it is matched by index. The tooltip
        // follows because its hint depends on the flag.
        if (w[1] == s->hotKey) {
            SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG, w[2] != 0);
            SbRefreshTooltip(*s);
        }
        break;
    case UI_MSG_CHAR_SKILL_PENDING:
    case UI_MSG_CHAR_SKILL_ACTIVE:
        if (mine() && SbInStep(s))
            SbToIconFlag(*s,
                       msg == UI_MSG_CHAR_SKILL_PENDING ? GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING
                                                        : GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_HOTKEY,
                       w[3] != 0);
        break;
    case UI_MSG_CHAR_SKILL_RECHARGE:
        // The words carry {remaining, total} as float bits, the same pair that SbRechargeTimes
        // works out from the service.
        if (mine() && SbInStep(s)) {
            float times[2] = {SbFloatWord(w[3]), SbFloatWord(w[4])};
            SbToIcon(*s, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, times);
        }
        break;
    case UI_MSG_CHAR_SKILLBAR_RESET:
        SbBarContentsChanged(s);
        break;
    default:
        break;
    }
}

// Used for registering, unregistering and routing. A message handled in SbOnUiMsg must be listed
// here too, or the slot is not registered for it and SkillSlotProc does not pass it on.
constexpr uint32_t SB_SLOT_UI_MSGS[] = {
    UI_MSG_CHAR_SKILL_ADRENALINE_GAIN, UI_MSG_CHAR_SKILL_ADRENALINE,
    UI_MSG_CHAR_SKILL_DISABLED,        UI_MSG_CHAR_SKILL_PENDING,
    UI_MSG_CHAR_SKILL_ACTIVE,          UI_MSG_CHAR_SKILL_RECHARGE,
    UI_MSG_CHAR_SKILLBAR_RESET,        UI_MSG_PREF_FLAG_CHANGED,
    GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED, GM_SKILL_BAR_UI_MSG_HINT,
};

bool SbIsSlotUiMsg(uint32_t msg) {
    for (uint32_t m : SB_SLOT_UI_MSGS)
        if (m == msg)
            return true;
    return false;
}

// ---- Clicks and drags ----

void SbStartDrag(const SbSlot& s) {
    // The drag picture takes the icon's size and is held at its middle: a 48 by 48 icon is held at
    // (24, 24). If no picture can be made the drag still starts without one.
    Coord2f pos{}, size{};
    if (const uint32_t icon = SbIcon(s))
        FrameGetRect(icon, &pos, &size, nullptr, nullptr);
    const uint32_t shown = FrameDragFrameCreate(0, SkillImageProc, nullptr, size,
                                                Coord2f{size.x / 2, size.y / 2});
    if (shown)
        FrameSendMsg(shown, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SbW(s.skill), nullptr);
    // Carries this slot's own hot key, which is below GM_SKILL_BAR_HOTKEYS; SbDrop takes such an
    // index as a move within the bar rather than a new skill.
    const GmSkillDrag drag = {s.skill, s.agent, s.hotKey};
    FrameDragStart(s.frame, FRAME_MOUSE_BUTTON_LEFT, SB_DRAG_MODE_HELD, GM_SKILL_BAR_DRAG_SKILL,
                   &drag, sizeof(drag));
}

void SbMouseDown(SbSlot* s, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    const GmSkillBarProcs& p = SbP();
    const bool hero = s->agent && p.IsHero(s->agent);
    if (hero && s->skill) {
        // Listeners of the broadcast decide whether this click switches the hero's hot key flag,
        // by setting toggle. If none does, the click goes on as a normal one.
        UiMsgHeroFlagClick click = {.toggle = 0};
        FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_HERO_FLAG_CLICK, &click, nullptr);
        if (click.toggle) {
            p.SendHotKey(s->agent, s->hotKey);
            return;
        }
    }
    // Tested before the deck builder and use branches, so in an outpost the announce key wins over
    // both.
    if (p.AnnounceKeyDown() && p.MapKind() == MISSION_MAP_OUTPOST) {
        p.SendAgentCall(SB_CALL_SKILL_BAR, s->agent);
        return;
    }
    if (FrameTestStyles(s->frame, GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
        // The game screen reads the agent as the value itself.
        FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_OPEN_DECK_BUILDER, SbW(s->agent), nullptr);
        return;
    }
    // On a game map a hero's skill that is already active is used again without a target, while
    // another one goes to the current target. Skills of other agents take the general hot key
    // path.
    if (FrameTestStyles(s->frame, GM_SKILL_BAR_STYLE_USABLE)) {
        if (!s->skill || !SbInGameMap())
            ; // nothing to use; the skill is dragged below when there is one
        else if (!hero)
            p.UseHotkey(s->agent, s->hotKey);
        else if (p.IsActive(s->agent, s->hotKey))
            p.Use(s->agent, s->hotKey);
        else
            p.UseOnTarget(s->agent, s->hotKey, p.Target());
        // On a usable bar the click ends here on a game map or for an empty slot. Elsewhere a
        // filled slot falls through and starts a drag, so bars can be rearranged outside game
        // maps.
        if (!s->skill || SbInGameMap())
            return;
    }
    if (s->skill && s->agent)
        SbStartDrag(*s);
}

// The payload of a skill drag; null (logged) for another drag or a payload out of range.
const GmSkillDrag* SbSkillDragOf(const FrameMsgDrag* d) {
    if (!d || d->dragFlags != GM_SKILL_BAR_DRAG_SKILL)
        return nullptr;
    const auto* drag = static_cast<const GmSkillDrag*>(d->data);
    // The hot key index may equal GM_SKILL_BAR_HOTKEYS: that value marks a skill that was not
    // dragged from a bar, so the test is "greater than" and not "at least".
    if (!drag || drag->skillId == 0 || drag->skillId >= SKILLS || drag->agentId == 0 ||
        drag->hotKeyIndex > GM_SKILL_BAR_HOTKEYS) {
        LogMsg(LOG_ERROR, "Skill bar: skill drag refused");
        return nullptr;
    }
    return drag;
}

bool SbAcceptsDrag(const SbSlot& s, const GmSkillDrag& drag) {
    // Skills stay with their agent, and a slot refuses the skill it already holds. A skill from
    // outside a bar is taken in outposts only, while moves between hot keys are accepted on other
    // maps too.
    return s.agent && drag.agentId == s.agent && drag.skillId != s.skill &&
           (SbP().MapKind() == MISSION_MAP_OUTPOST || drag.hotKeyIndex < GM_SKILL_BAR_HOTKEYS);
}

// How many copies of a dropped skill the agent may place; 0 for none.
uint32_t SbCopiesFor(const SbSlot& s, uint32_t skill) {
    const GmSkillBarProcs& p = SbP();
    // For the controlled agent the deck count comes first and the unlock count is asked only when
    // it is 0. A hero has one copy at most, and other agents cannot be edited.
    if (s.agent == p.ControlledAgent()) {
        const uint32_t deck = p.DeckCopies(skill);
        return deck ? deck : p.UnlockCount(skill);
    }
    if (p.IsHero(s.agent)) {
        if (p.HeroUnlocked(skill))
            return 1;
        LogMsg(LOG_ERROR, "Skill bar: skill %u is not unlocked for heroes", skill);
        return 0;
    }
    LogMsg(LOG_ERROR, "Skill bar: agent %u is neither the controlled agent nor a hero", s.agent);
    return 0;
}

void SbEmptyHotKey(const SbSlot& s, uint32_t hotKey, uint32_t removed) {
    // The skill is cleared first and the notice follows only for records with the warning flag. An
    // already empty hot key passes removed as 0 and stays silent.
    SbP().SendSet(s.agent, hotKey, 0, 0);
    const ConstSkillData* rec = removed ? SbP().SkillGet(removed) : nullptr;
    if (rec && (rec->flags & SB_SKILL_FLAG_WARN_ON_REMOVE)) {
        const char16_t* name = TextEncodeId(rec->name);
        SbP().DisplayCoded(SB_CHAT_CHANNEL_NOTICE, TextEncode(SB_TEXT_SKILL_REMOVED, TEXT_PARAM_NUM1, 3u,
                                                         TEXT_PARAM_CODED1, name, 0));
    }
}

void SbPlaceDropped(const SbSlot& s, uint32_t dropped) {
    if (dropped == 0 || dropped == s.skill)
        return;
    const GmSkillBarProcs& p = SbP();
    uint32_t skill = dropped;
    // A flagged variant is placed as the skill it links to, provided the link is a valid id.
    // Copies are then counted for that linked skill, not for the dropped one.
    if (const ConstSkillData* rec = p.SkillGet(skill))
        if (rec->linkedSkill != SKILLS && rec->linkedSkill < SKILLS &&
            (rec->flags & SB_SKILL_FLAG_VARIANT))
            skill = rec->linkedSkill;
    // Comes after the link step, so a variant that links to the moved skill is redirected as well.
    if (skill == SB_SKILL_MOVED_FROM)
        skill = SB_SKILL_MOVED_TO;
    const uint32_t copies = SbCopiesFor(s, skill);
    if (copies == 0)
        return;
    // The copies already on the bar, and where copy 0 is.
    uint32_t used = 0; // bit per copy number below 32
    uint32_t copyZeroAt = GM_SKILL_BAR_HOTKEYS;
    uint32_t bar[GM_SKILL_BAR_HOTKEYS] = {};
    // Counts down so that copyZeroAt ends on the lowest hot key if copy 0 is found more than once.
    // Copy numbers of 32 and above have no bit in the mask and are left out.
    for (uint32_t k = GM_SKILL_BAR_HOTKEYS; k-- > 0;) {
        uint32_t held = 0, copy = 0;
        p.GetSlot(s.agent, k, &held, &copy);
        bar[k] = held;
        if (held == skill && copy < 32) {
            used |= 1u << copy;
            if (copy == 0)
                copyZeroAt = k;
        }
    }
    // Finds the lowest copy number not on the bar. With 2 copies and copy 0 placed, used is 1 and
    // free becomes 1, which can be placed; with both placed, used is 3 and free is 2, so none is
    // left.
    uint32_t free = 0;
    while (free < 32 && (used >> free & 1))
        ++free;
    if (free >= copies) {
        // Every copy is placed: copy 0 moves here.
        if (copyZeroAt == GM_SKILL_BAR_HOTKEYS) {
            LogMsg(LOG_ERROR, "Skill bar: all %u copies of skill %u placed but none is copy 0",
                   copies, skill);
            return;
        }
        // The old place is cleared before the new one is set. In the other order, a copy 0 already
        // on this hot key would be wiped right after being placed.
        p.SendSet(s.agent, copyZeroAt, 0, 0);
        p.SendSet(s.agent, s.hotKey, skill, 0);
        return;
    }
    // Bit k of the mask stands for hot key k: a mask of 36 empties hot keys 2 and 5. The question
    // uses the dropped id and the bar as just read. Conflicts are emptied before the placement, so
    // a bit for this very slot cannot remove the new skill.
    const uint32_t conflicts = p.BarConflicts(dropped, s.hotKey, bar);
    for (uint32_t k = 0; k < GM_SKILL_BAR_HOTKEYS; ++k)
        if (conflicts >> k & 1)
            SbEmptyHotKey(s, k, bar[k]);
    p.SendSet(s.agent, s.hotKey, skill, free);
}

void SbDrop(const SbSlot& s, const GmSkillDrag& drag) {
    if (!s.agent || drag.agentId != s.agent) {
        LogMsg(LOG_ERROR, "Skill bar: drop of agent %u's skill on agent %u's slot refused",
               drag.agentId, s.agent);
        return;
    }
    // The index one past the last hot key means the skill came from outside the bar and needs a
    // free copy; a lower index is a move.
    if (drag.hotKeyIndex == GM_SKILL_BAR_HOTKEYS) {
        SbPlaceDropped(s, drag.skillId);
        return;
    }
    // The bar may have changed while the drag was under way, so the move happens only if the
    // source hot key still holds the dragged skill.
    uint32_t held = 0, copy = 0;
    SbP().GetSlot(s.agent, drag.hotKeyIndex, &held, &copy);
    if (held == drag.skillId)
        SbP().SetHotKey(s.agent, drag.hotKeyIndex, s.hotKey);
}

void SbFileCursor(uint32_t frame, uint32_t fileId) {
    FrameSetCursorEx(frame, SbArtPath(fileId).text, Coord2i{0, 0});
}

int SbOnDrag(SbSlot* s, uint32_t msg, const FrameMsgDrag* d) {
    switch (msg) {
    case FRAME_MSG_DRAG_MOVE:
        if (d && d->dragFlags == GM_SKILL_BAR_DRAG_SKILL) {
            if (d->accepted) {
                SbFileCursor(s->frame, SB_CURSOR_ACCEPT);
            } else {
                SbFileCursor(s->frame, SB_CURSOR_REFUSE);
                FrameSetCursorFile(s->frame, SbArtPath(SB_CURSOR_REFUSE_FILE).text);
            }
        }
        return 0;
    case FRAME_MSG_DRAG_FINISH:
        if (d && d->dragFlags == GM_SKILL_BAR_DRAG_SKILL) {
            // Sent to the slot where the drag began. The take answer means the target wants the
            // skill removed from here; other answers leave this hot key as it is.
            if (d->accepted == GM_SKILL_BAR_DRAG_TAKE && s->agent)
                SbP().SendSet(s->agent, s->hotKey, 0, 0);
            // Undoes what the drag set up: the cursor from the move messages and the picture from
            // SbStartDrag. It runs whether or not the drop was accepted.
            FrameClearCursor(s->frame);
            FrameDragFrameClose();
        }
        return 0;
    case FRAME_MSG_DRAG_OVER:
        if (const GmSkillDrag* drag = SbSkillDragOf(d)) {
            // The same verdict drives the highlight and the answer to the drag source, so what the
            // user sees and what the cursor shows agree.
            const bool accept = SbAcceptsDrag(*s, *drag);
            SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET, accept);
            if (d->acceptedOut)
                *d->acceptedOut = accept ? GM_SKILL_BAR_DRAG_ACCEPT : GM_SKILL_BAR_DRAG_REFUSE;
        }
        return 0;
    case FRAME_MSG_DROP:
        if (const GmSkillDrag* drag = SbSkillDragOf(d))
            SbDrop(*s, *drag);
        // The highlight is cleared even when the payload was refused, since the drag is over in
        // both cases.
        SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET, false);
        return 0;
    default:
        return 0;
    }
}

// ---- Bar layout and art ----

void SbSetMode(SbBar* b, uint32_t edge, uint32_t type) {
    if (edge == b->edge && type == b->type)
        return;
    b->edge = edge;
    b->type = type;
    // The order {edge, type} is what the slots expect when they read the two words back in
    // SkillSlotProc.
    const uint32_t mode[2] = {edge, type};
    for (uint32_t i = 0; i < GM_SKILL_BAR_HOTKEYS; ++i)
        if (const uint32_t slot = FrameGetChild(b->frame, i))
            FrameSendMsg(slot, GM_SKILL_SLOT_MSG_SET_MODE, const_cast<uint32_t*>(mode), nullptr);
    // Bit 0 is the layer that holds the bar art; SkillBarProc draws it again when the update
    // message has this bit set.
    FrameInvalidateContentLayers(b->frame, 1u);
}

void SbLayOut(const SbBar& b, Coord2f size) {
    const GmSkillBarGrid g =
        GmSkillBarLayout(size.x, size.y, FrameTestStyles(b.frame, GM_SKILL_BAR_STYLE_ONE_ROW));
    for (uint32_t i = 0; i < GM_SKILL_BAR_HOTKEYS; ++i) {
        const uint32_t slot = FrameGetChild(b.frame, i);
        if (!slot)
            continue;
        // Slots fill rows from the left, and y grows upward, so the first row is the top one. With
        // 4 columns of size 50 in a height of 100, slot 0 is at (0, 50) and slot 5 at (50, 0).
        const float x = float(i % g.columns) * g.size;
        const float y = size.y - g.size - float(i / g.columns) * g.size;
        FrameSetRect(slot, Coord2f{x, y}, Coord2f{g.size, g.size});
    }
}

void SbDrawArt(const SbBar& b, const FrameUpdateContentParams& u) {
    const GmSkillBarModeArt* art = GmSkillBarModeArtGet(b.type, b.edge);
    if (!art)
        return;
    // The art reaches beyond the slots by the insets, so the rectangle is widened on all four
    // sides before drawing.
    Rect2f r = {u.clientRect.x0 - art->insets[0], u.clientRect.y0 - art->insets[1],
                u.clientRect.x1 + art->insets[2], u.clientRect.y1 + art->insets[3]};
    // The right and top edges show the art turned over: its texture runs backwards.
    FrameModel* model = nullptr;
    FrameSetLayerArtGridThirds(b.frame, r, SbArtPath(art->fileId).text, art->size, 7, 26, 0,
                               &model);
    if (!model)
        return;
    if (art->mirrorX || art->mirrorY) {
        const float u = art->mirrorX ? -1.0f : 1.0f, v = art->mirrorY ? -1.0f : 1.0f;
        // Three rows of four. A mirrored axis maps u to 1 - u, so 0 becomes 1 and 1 becomes 0; the
        // offset of 1 in the last column brings the negated range back to 0 to 1.
        const float m[12] = {u, 0, 0, art->mirrorX ? 1.0f : 0.0f,
                             0, v, 0, art->mirrorY ? 1.0f : 0.0f,
                             0, 0, 1, 0};
        FrameRendererGet().modelSetTextureTransform(model, 0, m);
    }
    // The layer call handed this model out, so it is released here in the mirrored and the plain
    // case alike.
    FrameRendererGet().modelRelease(model);
}

} // namespace gmskillbar
using namespace gmskillbar;

// Null for an out-of-range type or edge, which is also the state before the first mode is set;
// SbSetPlacement and SbDrawArt then do nothing.
const GmSkillBarModeArt* GmSkillBarModeArtGet(uint32_t type, uint32_t edge) {
    return type < GM_SKILL_BAR_TYPES && edge < GM_SKILL_BAR_EDGES ? &SB_MODE_ART[type][edge]
                                                                   : nullptr;
}

// Picks how many columns the 8 slots take and the largest square slot that fits. The comparisons
// are negated so that a NaN size, like a height of 0 or less, gives one row of zero-sized slots
// and no division by the height.
GmSkillBarGrid GmSkillBarLayout(float w, float h, bool oneRow) {
    if (!(h > 0.0f) || !(w >= 0.0f))
        return {8, 1, 0.0f};
    if (oneRow)
        return {8, 1, std::fmin(h, w / 8)};
    uint32_t best = 1;
    float bestScore = std::numeric_limits<float>::infinity();
    for (uint32_t c : {1u, 2u, 4u, 8u}) {
        // With c columns there are 8 / c rows, so the grid's own width to height ratio is c * c /
        // 8: 0.125, 0.5, 2 or 8. A 400 by 60 area has a ratio of about 6.67, closest to 8, which
        // gives 8 columns and slots of min(60, 50) = 50. On a tie the smaller column count stays.
        const float score = std::fabs(w / h - float(c * c) / 8.0f);
        if (score < bestScore) {
            bestScore = score;
            best = c;
        }
    }
    const uint32_t rows = 8 / best;
    return {best, rows, std::fmin(h / float(rows), w / float(best))};
}

// A bar at least as wide as it is high belongs to the bottom or top edge, a taller one to the left
// or right. The side is chosen by the bar's centre: 400 by 50 at y 20 in a parent 600 high has its
// centre at 45, below 300, so bottom. A centre exactly on the middle counts as bottom or left.
uint32_t GmSkillBarEdge(Coord2f pos, Coord2f size, Coord2f parentSize) {
    if (size.y <= size.x)
        return pos.y + size.y / 2 <= parentSize.y / 2 ? GM_SKILL_BAR_EDGE_BOTTOM
                                                      : GM_SKILL_BAR_EDGE_TOP;
    return pos.x + size.x / 2 <= parentSize.x / 2 ? GM_SKILL_BAR_EDGE_LEFT
                                                  : GM_SKILL_BAR_EDGE_RIGHT;
}

// Passing null puts the game's own services back.
void GmSkillBarInstall(const GmSkillBarProcs* procs) {
    s_procs.Install(procs ? procs : &gmskillbar::s_defaults);
}

void SbBar::OnCreate(void* const*) {
    frame = FrameId();
    const uint32_t styles = FrameTestStyles(frame, GM_SKILL_BAR_SLOT_STYLES);
    // The child id equals the hot key index, and the index is also passed as the creation value.
    // The loops that look slots up by number depend on this, and the slots must exist before
    // SbSetMode sends them the mode.
    for (uint32_t i = 0; i < GM_SKILL_BAR_HOTKEYS; ++i)
        FrameCreate(frame, styles, i, SkillSlotProc, SbW(i), nullptr);
    SbSetMode(this, GM_SKILL_BAR_EDGE_BOTTOM,
              SbP().MapKind() == MISSION_MAP_OUTPOST ? GM_SKILL_BAR_TYPE_UNLOCKED
                                                     : GM_SKILL_BAR_TYPE_LOCKED);
}

int SkillBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SbBar* b = GmCtlFind<SbBar>(hdr);
    switch (hdr->msgId) {
    case GM_SKILL_BAR_MSG_SET_AGENT: {
        const uint32_t agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // The agent is remembered so that setting the same one again does not make every slot read
        // and redraw.
        if (b && agent != b->agent) {
            b->agent = agent;
            for (uint32_t i = 0; i < GM_SKILL_BAR_HOTKEYS; ++i)
                if (const uint32_t slot = FrameGetChild(hdr->frameId, i))
                    FrameSendMsg(slot, GM_SKILL_SLOT_MSG_SET_AGENT, p1, nullptr);
        }
        return 0;
    }
    case GM_SKILL_BAR_MSG_GET_SLOT_SIZE:
        if (auto* out = static_cast<Coord2f*>(p2)) {
            *out = Coord2f{0, 0};
            // The size was set to zero above, so a bar without a first slot still gives a defined
            // answer.
            if (const uint32_t slot = FrameGetChild(hdr->frameId, 0)) {
                Coord2f pos{};
                FrameGetRect(slot, &pos, out, nullptr, nullptr);
            }
        } else {
            LogMsg(LOG_ERROR, "Skill bar: slot size asked without an answer word");
        }
        return 0;
    case FRAME_MSG_MOVED:
        if (b && p1) {
            const auto* m = static_cast<const FrameMsgMoved*>(p1);
            // Moving the bar can change only its edge; the type chosen at creation is kept.
            SbSetMode(b, GmSkillBarEdge(m->pos, m->size, m->parentSize), b->type);
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (b && p1)
            SbLayOut(*b, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto* m = static_cast<const FrameMsgMeasure*>(p1);
            // Reports the space the grid really fills. For an offered 400 by 60 without the
            // one-row style that is 400 by 50, from 8 columns of size 50.
            const GmSkillBarGrid g =
                GmSkillBarLayout(m->w, m->h, FrameTestStyles(hdr->frameId, GM_SKILL_BAR_STYLE_ONE_ROW));
            if (m->result)
                *m->result = Coord2f{float(g.columns) * g.size, float(g.rows) * g.size};
            return 0;
        }
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base procedure runs first and its result is returned, so this message does not go on
        // to UiCtlProc below.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (b && u && (u->layerMask & 1u) && (hdr->styles & GM_SKILL_BAR_STYLE_LOCK_ART))
            SbDrawArt(*b, *u);
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<SbBar>(hdr, p1, p2);
}

void SbSlot::OnCreate(void* const* record) {
    SbSlot* s = this;
    frame = FrameId();
    // The creation value is the hot key index itself, not a pointer to it. A missing record counts
    // as 0, and an index out of range is logged and replaced by 0 to keep later queries in range.
    const uintptr_t code = record ? reinterpret_cast<uintptr_t>(record[0]) : 0;
    if (code >= GM_SKILL_BAR_HOTKEYS)
        LogMsg(LOG_ERROR, "Skill bar: slot for hot key %u taken as 0", unsigned(code));
    hotKey = code < GM_SKILL_BAR_HOTKEYS ? uint32_t(code) : 0;
    if (const uint32_t icon = FrameCreate(frame, SB_ICON_STYLES, GM_SKILL_SLOT_CHILD_ICON,
                                          SkillImageProc, nullptr, nullptr)) {
        // The icon takes no mouse input, so clicks, hovering and drops reach the slot frame, which
        // gets the drop flag below.
        FrameSetMouseFlags(icon, 0, ~0u);
        FrameSetLayer(icon, 0);
    }
    // No agent is set yet, so this shows an empty slot; the real contents come with
    // GM_SKILL_SLOT_MSG_SET_AGENT.
    SbRefreshIcon(s);
    SbSetPlacement(*s);
    SbRefreshKeyLabel(*s);
    FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
    FrameRegisterMsg(frame, FRAME_MSG_KEY_REMAP);
    // Only deck builder buttons follow the hovered frame; OnDestroy repeats this test so that the
    // two calls stay paired.
    if (FrameTestStyles(frame, GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
        FrameRegisterMsg(frame, FRAME_MSG_HOVER_FRAME);
    for (uint32_t m : SB_SLOT_UI_MSGS)
        FrameRegisterMsg(frame, m);
}

void SbSlot::OnDestroy() {
    for (uint32_t m : SB_SLOT_UI_MSGS)
        FrameUnregisterMsg(frame, m);
    FrameUnregisterMsg(frame, FRAME_MSG_KEY_REMAP);
    if (FrameTestStyles(frame, GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
        FrameUnregisterMsg(frame, FRAME_MSG_HOVER_FRAME);
}

// The slot can be absent, so each case checks it before use and still answers the message.
int SkillSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SbSlot* s = GmCtlFind<SbSlot>(hdr);
    switch (hdr->msgId) {
    case GM_SKILL_SLOT_MSG_SET_AGENT:
        if (s)
            SbSetAgent(s, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case GM_SKILL_SLOT_MSG_SET_MODE:
        if (s && p1) {
            const auto* mode = static_cast<const uint32_t*>(p1);
            // A mode out of range is refused as a whole and the old placement stays, so edge and
            // type change together.
            if (mode[0] >= GM_SKILL_BAR_EDGES || mode[1] >= GM_SKILL_BAR_TYPES) {
                LogMsg(LOG_ERROR, "Skill bar: mode %u/%u refused", mode[0], mode[1]);
            } else if (mode[0] != s->edge || mode[1] != s->type) {
                s->edge = mode[0];
                s->type = mode[1];
                SbSetPlacement(*s);
            }
        }
        return 0;
    case FRAME_MSG_KEY_REMAP:
        if (s)
            SbRefreshKeyLabel(*s);
        break;
    case FRAME_MSG_MOUSE_OVER:
        // Lights up only a slot that holds a skill. Deck builder buttons skip this and are lit by
        // the hovered-frame case instead.
        if (s && !(hdr->styles & GM_SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_HOVER, p1 && s->skill);
        break;
    case FRAME_MSG_HOVER_FRAME:
        if (s) {
            // A deck builder button lights up when the mouse is over a frame below its parent, so
            // the slots of one bar light up together, empty ones included.
            const uint32_t hovered = uint32_t(reinterpret_cast<uintptr_t>(p1));
            const uint32_t bar = FrameGetParent(hdr->frameId);
            SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_HOVER,
                       hovered && bar && FrameIsDescendant(bar, hovered));
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (s)
            SbMouseDown(s, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_DRAG_TARGET:
        // A null value means the drag is no longer over this slot, so the highlight set during the
        // drag-over message is removed.
        if (s && !p1)
            SbToIconFlag(*s, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET, false);
        return 0;
    case FRAME_MSG_DRAG_FINISH:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DRAG_OVER:
    case FRAME_MSG_DROP:
        if (s)
            return SbOnDrag(s, hdr->msgId, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    default:
        if (s && SbIsSlotUiMsg(hdr->msgId)) {
            SbOnUiMsg(s, hdr->msgId, static_cast<const uintptr_t*>(p1));
            return 0;
        }
        break;
    }
    return UiCtlProc<SbSlot>(hdr, p1, p2);
}
