/*
 * Implements the small marks laid over a skill icon, together with the timing and lookup rules
 * they and related bars use. Each mark is a frame proc that passes its child id to a common proc,
 * which finds the art row, keeps one image list per row between class init and class term, and
 * draws one image into layer 0. The pending-use, loading and key marks add state of their own,
 * created and destroyed with the frame. The remaining functions are plain calculations without
 * frames: callers pass in state or times and learn what to draw or whether a redraw is due.
 */
#include "ui/game/skills/controls/gmctlskeffects.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Rows are found by the child id in the first column, not by position: id 14 is in row 10. Ids 0
// and 10 name the same file, but each row still has its own image list.
const GmCtlSkillEffectArt GM_CTL_SKILL_EFFECT_ART[11] = {
    {0, 157942, 64, 32, 4, 0, 7, 0x19A, 3},
    {1, 143772, 256, 64, 16, 15, 13, 0x18A, 0},
    {4, 0, 0, 56, 1, 15, 7, 0x19A, 0},
    {5, 265557, 64, 56, 1, 2, 7, 0x180, 0},
    {6, 143032, 128, 24, 22, 17, 7, 10, 0},
    {7, 257172, 64, 56, 1, 19, 7, 0x19A, 0},
    {8, 144753, 64, 64, 1, 21, 14, 0x100180, 0},
    {9, 143774, 256, 64, 16, 21, 14, 0x100180, 0},
    {10, 157942, 64, 32, 4, 0, 7, 0x19A, 1},
    {11, 143776, 64, 64, 1, 21, 14, 0x100180, 0},
    {14, 265562, 64, 56, 1, 2, 7, 0x19A, 0},
};

namespace gmctlskeffects {

// A decaying fill starts to blink when this much time is left. The two limits below bound the time
// between two blinks.
constexpr float BLINK_SECONDS = 4.0f;
constexpr float BLINK_STEP_MIN = 0.0625f;
constexpr float BLINK_STEP_MAX = 0.33333334f;

// Looks up a value in an image table. The `none` value is tested first because it is a normal
// state and must not be logged; a value beyond the table is logged. In both cases the result is
// false and *image keeps its old content.
bool MapImage(const char* what, uint32_t value, uint32_t none, const uint8_t* table,
              uint32_t count, uint32_t* image) {
    if (value == none)
        return false;
    if (value >= count) {
        LogMsg(LOG_ERROR, "Skill icon: %s %u has no mark", what, value);
        return false;
    }
    *image = table[value];
    return true;
}

constexpr unsigned ART_ROWS = sizeof(GM_CTL_SKILL_EFFECT_ART) / sizeof(GM_CTL_SKILL_EFFECT_ART[0]);
// Shared by all frames of a class, one per art row, and null while that class has no list.
HANDLE s_lists[ART_ROWS] = {};

// Returns ART_ROWS for an id without a row. EffectProc uses the result as an index straight away,
// so it may only be given ids that are in the table.
unsigned RowOf(uint32_t child) {
    for (unsigned i = 0; i < ART_ROWS; ++i)
        if (GM_CTL_SKILL_EFFECT_ART[i].child == child)
            return i;
    return ART_ROWS;
}

void CreateList(unsigned row) {
    // Keeps a list that already exists; making another would lose the handle of the first.
    if (s_lists[row])
        return;
    const GmCtlSkillEffectArt& a = GM_CTL_SKILL_EFFECT_ART[row];
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(a.fileId, path);
    s_lists[row] = FrameImageListCreate(a.format, a.texOp, a.flags,
                                        Coord2u{a.imageSize, a.imageSize},
                                        Coord2u{a.artSize, a.artSize}, path, a.images);
}

struct KeyLabel final : CUiCtl {
    // Starts at the highest value that the set message accepts.
    uint32_t key = GM_CTL_SKILL_KEYS;
};

// The pattern every still child follows; `image` picks the image to draw, false for none.
int EffectProc(uint32_t child, const FrameMsgHdr* hdr, void* p1, void* p2, KeyLabel* label) {
    // Class init and class term still go on to the base proc at the end, after the list is made or
    // closed.
    const unsigned row = RowOf(child);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        CreateList(row);
        break;
    case FRAME_MSG_CLASS_TERM:
        // The slot takes the result of the close, because CreateList skips a row whose slot is not
        // null.
        s_lists[row] = HandleCloseSafe(s_lists[row]);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base proc updates its content first and the image is set afterwards; the base result
        // is what the caller gets.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        uint32_t image = GM_CTL_SKILL_EFFECT_ART[row].imageDrawn;
        // Without a label the image is the fixed one of the row. With a label the key replaces it,
        // and a key without an image draws nothing.
        const bool shown = !label || GmCtlSkillKeyImage(label->key, &image);
        if (u && (u->layerMask & 1u) && s_lists[row] && shown)
            FrameSetLayerImage(hdr->frameId, u->clientRect, s_lists[row], image, 0, nullptr);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

bool InArchive(uint32_t fileId) {
    return ArchiveFileExists(nullptr, fileId, 0);
}
// The loading mark asks through this pointer, so the answer can be supplied from outside without a
// real archive.
bool (*s_archiveCheck)(uint32_t) = InArchive;

// The icon's file while it is awaited; 0 when made without one, and nothing is awaited.
struct Loading final : CUiCtl {
    void OnCreate(void* const* record) override {
        // The file id travels as the first creation value, stored in the pointer itself rather
        // than pointed to.
        const uint32_t fileId = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr));
        if (!fileId) {
            LogMsg(LOG_ERROR, "Skill icon loader %u: no file id", FrameId());
            return;
        }
        m_pendingFileId = fileId;
        // Arms one poll only; SkillIconLoadingProc sets the timer again after each miss.
        FrameSetTimer(FrameId(), 0, GM_CTL_SKILL_LOADING_POLL);
    }

    uint32_t m_pendingFileId = 0;
};

// The pending-use animation of a skill, running from the frame's creation.
struct UsePending final : CUiCtl {
    void OnCreate(void* const*) override {
        // Starts at a random image and a random point within the step, so icons that become
        // pending together do not animate in step.
        anim = GmCtlSkillAnimStart(RandomUnsigned(), RandomFloatRange(0, 1));
        // The animation needs the per-update message, and OnDestroy must end this registration.
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE); }

    GmCtlSkillAnim anim{};
};

} // namespace gmctlskeffects
using namespace gmctlskeffects;

void GmCtlSkillEffectsSetArchiveCheck(bool (*exists)(uint32_t fileId)) {
    s_archiveCheck = exists ? exists : InArchive;
}

// Draws by itself because its image changes, whereas EffectProc would always draw the row's fixed
// image. It still passes class messages there, which is what creates the list it draws from.
int SkillUsePendingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    UsePending* pending = GmCtlFind<UsePending>(hdr);
    GmCtlSkillAnim* anim = pending ? &pending->anim : nullptr;
    const unsigned row = RowOf(9);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<UsePending>(hdr, p1, p2);
    case FRAME_MSG_UPDATE:
        // Redraws only when the animation moved to another image, not on every update.
        if (anim && p1 &&
            GmCtlSkillAnimAdvance(anim, static_cast<const FrameMsgUpdate*>(p1)->elapsed))
            FrameInvalidateContentLayers(hdr->frameId, 1u);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (anim && u && (u->layerMask & 1u) && s_lists[row])
            FrameSetLayerImage(hdr->frameId, u->clientRect, s_lists[row], anim->frameIndex, 0,
                               nullptr);
        return result;
    }
    default:
        break;
    }
    return EffectProc(9, hdr, p1, p2, nullptr);
}

// Polls until the awaited file exists, then fades the mark from opaque to clear. The timer is not
// set again after the fade begins, so polling ends there. A mark made without a file id never
// polls.
int SkillIconLoadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Loading* l = GmCtlFind<Loading>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<Loading>(hdr, p1, p2);
    case FRAME_MSG_TIMER:
        if (!l || !l->m_pendingFileId)
            break;
        if (s_archiveCheck(l->m_pendingFileId))
            FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, GM_CTL_SKILL_LOADING_FADE, 1);
        else
            FrameSetTimer(hdr->frameId, 0, GM_CTL_SKILL_LOADING_POLL);
        return 0;
    default:
        break;
    }
    return EffectProc(7, hdr, p1, p2, nullptr);
}

// This and the procs below up to the key label only bind a child id to EffectProc; the id must
// have a row in the art table.
int SkillHotkeyFlagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(0, hdr, p1, p2, nullptr);
}
int SkillSelectedProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(5, hdr, p1, p2, nullptr);
}
int SkillHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(8, hdr, p1, p2, nullptr);
}
int SkillActiveHotkeyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(10, hdr, p1, p2, nullptr);
}
int SkillReadyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(11, hdr, p1, p2, nullptr);
}
int SkillDropTargetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return EffectProc(14, hdr, p1, p2, nullptr);
}

// Shows the image of one key, set by message. A key above the limit is logged and the earlier key
// stays; setting the same key again causes no redraw.
int SkillKeyLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    KeyLabel* label = GmCtlFind<KeyLabel>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<KeyLabel>(hdr, p1, p2);
    case GM_CTL_SKILL_KEY_MSG_SET: {
        if (!label)
            return 0;
        const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (key > GM_CTL_SKILL_KEYS) {
            LogMsg(LOG_ERROR, "Skill key label %u: key %u above %u", hdr->frameId, key,
                   GM_CTL_SKILL_KEYS);
            return 0;
        }
        if (key != label->key) {
            label->key = key;
            FrameInvalidateContentLayers(hdr->frameId, 1u);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE:
        if (p1) {
            // Asks for 24 x 24 at most and for less when less is offered: an offer of 100 x 16
            // gives 24 x 16.
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = Coord2f{std::min(m.w, 24.0f), std::min(m.h, 24.0f)};
        }
        return 1;
    default:
        break;
    }
    // EffectProc takes a null label to mean the row's fixed image, so a frame without its label
    // object goes to the base proc and shows no key.
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && !label)
        return FrameCallBaseProc(hdr, p1, p2);
    return EffectProc(6, hdr, p1, p2, label);
}

// Picks one of the images 0 to 15. A fraction of 1 would fill a whole step, so the time is held
// just below it and the accumulator always starts with less than one step.
GmCtlSkillAnim GmCtlSkillAnimStart(uint32_t random, float fraction) {
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    return GmCtlSkillAnim{random & 0xF, std::min(f * GM_CTL_SKILL_ANIM_STEP,
                                                 std::nextafter(GM_CTL_SKILL_ANIM_STEP, 0.0f))};
}

// Moves on by one image at most and drops the time left over: after a long pause of three steps
// the animation advances once instead of catching up.
bool GmCtlSkillAnimAdvance(GmCtlSkillAnim* anim, float dt) {
    anim->accumulator += dt;
    if (anim->accumulator < GM_CTL_SKILL_ANIM_STEP)
        return false;
    anim->frameIndex = (anim->frameIndex + 1) % GM_CTL_SKILL_ANIM_IMAGES;
    anim->accumulator = 0.0f;
    return true;
}

// An infinite timer means the fill does not decay until SetDecay gives it a time.
GmCtlAdrenalineFill::GmCtlAdrenalineFill() : decayTimer(std::numeric_limits<float>::infinity()) {}

// Returns true only when the held value changes, so callers can skip needless redraws: 1.4 after
// 1.0 is held to 1 and reports no change.
bool GmCtlAdrenalineSetFraction(GmCtlAdrenalineFill* fill, float fraction) {
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    if (f == fill->fraction)
        return false;
    fill->fraction = f;
    return true;
}

// Sets the time left and makes the fill visible again. Blinking waits for the last 4 seconds: 10 s
// gives a threshold of 4, while 2 s gives 2, so blinking starts with the next advance.
void GmCtlAdrenalineSetDecay(GmCtlAdrenalineFill* fill, float seconds) {
    fill->decayTimer = std::isnan(seconds) ? 0.0f : std::max(0.0f, seconds);
    fill->blinkThreshold = std::min(fill->decayTimer, BLINK_SECONDS);
    fill->hidden = false;
}

// Advances the image and the decay together; the image moves even when nothing decays. Returns
// true when either one calls for a redraw.
bool GmCtlAdrenalineAdvance(GmCtlAdrenalineFill* fill, float dt) {
    bool redraw = GmCtlSkillAnimAdvance(&fill->anim, dt);
    // A timer of 0 or +infinity never runs down.
    if (!(fill->decayTimer > 0.0f) || std::isinf(fill->decayTimer))
        return redraw;
    fill->decayTimer -= dt;
    if (fill->decayTimer <= 0.0f) {
        fill->decayTimer = 0.0f;
        // The fill stays hidden from here on, because later calls stop at the check above until
        // SetDecay is called again.
        fill->hidden = true;
        return true;
    }
    if (fill->decayTimer <= fill->blinkThreshold) {
        fill->hidden = !fill->hidden;
        // The next blink comes after an eighth of the time left, within the limits, so blinking
        // speeds up towards the end. At 3.9 s an eighth is 0.49, held to 0.33, for a threshold
        // near 3.57; at 1.6 s the step is 0.2; below 0.5 s it stays at 0.0625.
        const float step = std::clamp(fill->decayTimer * 0.125f, BLINK_STEP_MIN, BLINK_STEP_MAX);
        fill->blinkThreshold = std::max(0.0f, fill->decayTimer - step);
        redraw = true;
    }
    return redraw;
}

float GmCtlAdrenalineFillLine(const GmCtlAdrenalineFill& fill, float height) {
    return fill.hidden ? 0.0f : height * fill.fraction;
}

// Works out where a bar that runs down should stand and how fast it moves per second. With 3 of 12
// seconds left and a maximum of 1000 the value is 250 and the speed about -83.3. `reset` is set
// when the value lies above the current one, which a falling bar cannot reach by itself.
GmCtlDurationBarStep GmCtlDurationBarUpdate(float remaining, float total, uint32_t maximum,
                                            uint32_t current) {
    GmCtlDurationBarStep step = {maximum, 0.0f, false};
    // An endless effect shows a full, still bar. It is tested before the total, so a zero or
    // infinite total does not empty it.
    if (std::isinf(remaining) && remaining > 0) {
        step.reset = step.value > current;
        return step;
    }
    // Times come from the server: a zero, negative or unknown total leaves the bar empty.
    if (!(total > 0.0f) || std::isinf(total) || std::isnan(remaining))
        return GmCtlDurationBarStep{0, 0.0f, false};
    const float ratio = std::clamp(remaining / total, 0.0f, 1.0f);
    step.value = uint32_t(std::floor(ratio * float(maximum)));
    step.speed = -float(maximum) / total;
    step.reset = step.value > current;
    return step;
}

// Time already spent of a recharge: a total of 8 with 3 remaining gives 5, and more remaining than
// the total gives 0.
float GmCtlRechargeElapsed(float remaining, float total) {
    if (total == remaining)
        return 0.0f;
    const float elapsed = total - remaining;
    return elapsed > 0.0f ? elapsed : 0.0f; // negative or unknown: start at 0
}

// Maps key codes to images 0 to 21: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95 share image
// 9, and 32 to 43 give 10 to 21. For other keys *image is left as it was.
bool GmCtlSkillKeyImage(uint32_t key, uint32_t* image) {
    if (key >= 49 && key <= 57)
        *image = key - 49;
    else if (key >= 96 && key <= 104)
        *image = key - 96;
    else if (key == 48 || key == 95)
        *image = 9;
    else if (key >= 32 && key <= 43)
        *image = key - 32 + 10;
    else
        return false;
    return true;
}

// Accepts links 0 to 5, one more than the required-link version below, where 5 is logged and gives
// no mark. The count passed along must match the table's length, since it is the only bound on the
// lookup.
bool GmCtlSkillProvidedLinkImage(uint32_t link, uint32_t* image) {
    static constexpr uint8_t IMAGES[] = {3, 0, 1, 2, 4, 5};
    return MapImage("provided link", link, GM_CTL_SKILL_NO_LINK, IMAGES, 6, image);
}

bool GmCtlSkillRequiredLinkImage(uint32_t link, uint32_t* image) {
    static constexpr uint8_t IMAGES[] = {3, 0, 1, 2, 4};
    return MapImage("required link", link, GM_CTL_SKILL_NO_LINK, IMAGES, 5, image);
}

bool GmCtlSkillWeaponImage(uint32_t weapon, uint32_t* image) {
    static constexpr uint8_t IMAGES[] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    return MapImage("weapon", weapon, GM_CTL_SKILL_NO_WEAPON, IMAGES, 9, image);
}
