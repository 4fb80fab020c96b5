/*
 * Shows score boxes, each with an optional caption, label, timer and icon, in a container that
 * arranges them. A set notice reaches the container first, which creates the box child for that
 * index or forwards the notice to the existing one. The box then adds, updates or destroys its own
 * children to match the record. Moving the container works out a placement, and that decides
 * through ScoreBoxCell where the boxes go. Scores, icon materials and the pulse effect come
 * through a replaceable table, and small accessors at the end read state back by message.
 */
#include "ui/game/pvp/score/scorebox.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "const/constchar.h"
#include "event/frame/frame_seams.h"
#include "gr/texjob.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "game/mission/msnteam.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictltip.h"
#include "ui/game/map/compass/compassquesteffect.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace scorebox {

constexpr uint32_t BOX_STYLES = 0x100;
constexpr uint32_t TIMER_STYLES = 0x80300, LABEL_STYLES = 0x20300, CAPTION_STYLES = 0x4300;
constexpr uint32_t TEXT_STYLE_SMALL = 8, TEXT_STYLE_LARGE = 10, TEXT_STYLE_PLAIN = 0;
constexpr uint32_t TEXT_EFFECT_OUTLINE = 8;
constexpr uint32_t TIMER_CODE = 0;
// Polling twice a second lets a new second appear at most about half a second late.
constexpr float TIMER_SECONDS = 0.5f;
constexpr float CAPTION_GAP = 4, CELL_GAP = 8, UNLIMITED = 100000;
constexpr int32_t PULSE_LAYER = 1;
constexpr float ICON = SCORE_BOX_ICON_SIZE, HALF_ICON = ICON / 2;
constexpr Coord2f PORTRAIT_SIZE{308, 316}, LANDSCAPE_SIZE{466, 208};
// Private queries, for the accessors below; p2: uint32_t* (out).
constexpr uint32_t BOX_MSG_GET_SECONDS = 71, CONTAINER_MSG_GET_PLACEMENT = 71;

std::atomic<bool> s_missIconArt;

// Without the installed icon art no icon is drawn (said once).
HANDLE NoIconMaterial(uint32_t icon, uint32_t) {
    if (UpcallFirstMiss(&s_missIconArt))
        LogMissingService("Score boxes: no icon art (icon %u); icons are not drawn", icon);
    return nullptr;
}
void DefReleaseMaterial(HANDLE material) {
    HandleCloseSafe(material);
}

// The icon slot draws nothing by default; ScoreBoxIconMaterial has the matching signature for a
// table that wants real art.
constexpr ScoreBoxProcs s_boxDefaults = {
    .GetScore = MissionCliGetScore,
    .IconMaterial = NoIconMaterial,
    .ReleaseMaterial = DefReleaseMaterial,
    .pulseProc = CompassQuestEffectFrameProc,
};
// Not null at any time: it starts at the defaults, and ScoreBoxInstall goes back to them when
// given null.
const ScoreBoxProcs* s_boxProcs = &s_boxDefaults;

// A coded text of the record, or null when it is missing, empty or not a coded text.
const char16_t* BoxText(const char16_t* text, const char* what, uint32_t box) {
    // A missing or empty text is ordinary and gives null without a log line; only a malformed one
    // is reported.
    if (!text || !text[0])
        return nullptr;
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Score box %u: the %s is no coded text; not shown", box, what);
        return nullptr;
    }
    return text;
}

uint32_t CreateText(uint32_t parent, uint32_t code, uint32_t styles, uint32_t textStyle) {
    const uint32_t id = FrameCreate(parent, styles, code, CtlTextProc, nullptr, nullptr);
    if (id) {
        FrameSetTextStyle(id, textStyle);
        CtlTextSetEffects(id, TEXT_EFFECT_OUTLINE);
        FrameSetMouseFlags(id, 0, ~0u);
    }
    return id;
}

void DestroyChild(uint32_t parent, uint32_t code) {
    if (const uint32_t child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

// Compares up to the terminators, so "ab" and "abc" differ at the third character. The second text
// must not be null, which BoxText ensures for the caller.
bool SameText(uint32_t text, const char16_t* coded) {
    CArray<char16_t> current(32);
    CtlTextGetCodedText(text, &current);
    // An empty array may have no storage, so a literal empty string stands in for it.
    const char16_t* a = current.Count() ? current.Ptr() : u"";
    const char16_t* b = coded;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// One box. It keeps no pointer to the record, only the index, the seconds last shown and the
// handle of the tip class; the rest of its state lives in the child frames, looked up by code.
class CScoreBox : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        FrameSetMouseFlags(FrameId(), 0, ~0u);
        // The creation parameter arrives as the first word of the array; it is the same notice
        // that Set receives later.
        const auto* notice = record ? static_cast<const UiMsgMissionSrv1AC*>(record[0]) : nullptr;
        if (!notice || !notice->box) {
            LogMsg(LOG_ERROR, "Score box %u: created without a record", FrameId());
            return;
        }
        // Must come before Update, which uses the index to read the score and to name the box in
        // log lines.
        m_box = uint32_t(notice->index);
        // No flash on creation: the label is new by definition and would otherwise always pulse.
        Update(*notice->box, false);
    }
    void OnDestroy() override { FrameKillTimer(FrameId(), TIMER_CODE); }
    void Set(const UiMsgMissionSrv1AC* notice) {
        if (!notice || !notice->box)
            return;
        m_box = uint32_t(notice->index);
        Update(*notice->box, true);
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (!t || t->code != TIMER_CODE)
            return;
        // Integer division drops the fraction: a score of 61500 shows as 61 seconds.
        const uint32_t seconds = s_boxProcs->GetScore(m_box) / 1000;
        // The text is set only when the whole second changes, so about every other tick leaves the
        // control alone while the score runs in real time.
        if (seconds != m_shownSeconds) {
            m_shownSeconds = seconds;
            if (const uint32_t timer = FrameGetChild(FrameId(), SCORE_BOX_CHILD_TIMER))
                CtlTextSetCodedText(timer, ConstTimeFormatSeconds(seconds));
        }
        // The timer is armed again on each tick; without this the display would stop after the
        // first one.
        FrameSetTimer(FrameId(), TIMER_CODE, TIMER_SECONDS);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // Takes the offered width as it is and asks Arrange for the height only, without moving
        // any child.
        if (m && m->result)
            *m->result = Coord2f{m->w, Arrange(Coord2f{m->w, m->h}, false)};
    }
    uint32_t ShownSeconds() const { return m_shownSeconds; }

  private:
    // A value of its own for "no tip class", so that 0 remains usable as a class handle.
    static constexpr unsigned NO_CLASS = ~0u;

    // Brings the children in line with the record. An existing child is reused, a missing one is
    // created and one the record no longer asks for is destroyed, so applying the same record
    // twice is harmless. With flash set, a label whose text changed also pulses.
    void Update(const ScoreBoxRecord& r, bool flash) {
        const uint32_t f = FrameId();
        const uint32_t flags = uint32_t(r.flags);
        const bool tip = (flags & SCORE_BOX_FLAG_TIP) != 0;
        // The class is added or removed only when the flag changes; adding it on every update
        // would stack copies. Arrange shifts the row when a tip is present, hence the new layout.
        if (tip && m_tipClass == NO_CLASS) {
            m_tipClass = FrameAddClass(f, UiCtlTipProc, 0);
            FrameInvalidateLayout(f);
        } else if (!tip && m_tipClass != NO_CLASS) {
            FrameRemoveClass(f, m_tipClass);
            m_tipClass = NO_CLASS;
            FrameInvalidateLayout(f);
        }

        // Stopped first in either case: a box that lost its timer flag must not tick on, and one
        // that keeps it starts a fresh interval.
        FrameKillTimer(f, TIMER_CODE);
        if (flags & SCORE_BOX_FLAG_TIMER) {
            uint32_t timer = FrameGetChild(f, SCORE_BOX_CHILD_TIMER);
            if (!timer)
                timer = CreateText(f, SCORE_BOX_CHILD_TIMER, TIMER_STYLES, TEXT_STYLE_SMALL);
            // Stored along with the text, so that the next tick does not set the same second
            // again.
            m_shownSeconds = s_boxProcs->GetScore(m_box) / 1000;
            if (timer)
                CtlTextSetCodedText(timer, ConstTimeFormatSeconds(m_shownSeconds));
            FrameSetTimer(f, TIMER_CODE, TIMER_SECONDS);
        } else {
            DestroyChild(f, SCORE_BOX_CHILD_TIMER);
        }

        if (const char16_t* label = BoxText(r.label, "label", m_box)) {
            uint32_t text = FrameGetChild(f, SCORE_BOX_CHILD_LABEL);
            // A label that has just been created counts as changed; an existing one is compared
            // before its text is overwritten below.
            bool changed = true;
            if (!text)
                text = CreateText(f, SCORE_BOX_CHILD_LABEL, LABEL_STYLES, TEXT_STYLE_PLAIN);
            else
                changed = !SameText(text, label);
            if (text) {
                CtlTextSetCodedText(text, label);
                const uint32_t color = uint32_t(r.labelColor);
                CtlTextSetColor(text, &color);
                FrameSetTextStyle(text, (flags & SCORE_BOX_FLAG_LABEL_STYLE) ? TEXT_STYLE_LARGE
                                                                             : TEXT_STYLE_PLAIN);
                if (flash && changed)
                    Pulse(text);
            }
        } else {
            DestroyChild(f, SCORE_BOX_CHILD_LABEL);
        }

        // Icon words beyond 32 bits name no icon either.
        const uint32_t icon =
            r.icon > SCORE_BOX_ICON_NONE ? uint32_t(SCORE_BOX_ICON_NONE) : uint32_t(r.icon);
        // The icon was limited before it was narrowed to 32 bits. Without that, a word such as
        // 0x100000002 would be cut down to icon 2.
        HANDLE material = ScoreBoxIconShown(icon)
                              ? s_boxProcs->IconMaterial(icon, uint32_t(r.iconColor))
                              : nullptr;
        if (material) {
            uint32_t image = FrameGetChild(f, SCORE_BOX_CHILD_ICON);
            if (!image)
                image = FrameCreate(f, 0, SCORE_BOX_CHILD_ICON, CtlImgProc, nullptr, nullptr);
            if (image) {
                FrameSetMouseFlags(image, 0, ~0u);
                const float size[2] = {ICON, ICON}, uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
                CtlImgSetImage(image, material, size, uvSize, uvPos);
            }
            // Gives back the material obtained above, also when no image frame could be created to
            // show it.
            s_boxProcs->ReleaseMaterial(material);
        } else {
            DestroyChild(f, SCORE_BOX_CHILD_ICON);
        }

        if (const char16_t* caption = BoxText(r.caption, "caption", m_box)) {
            uint32_t text = FrameGetChild(f, SCORE_BOX_CHILD_CAPTION);
            if (!text)
                text = CreateText(f, SCORE_BOX_CHILD_CAPTION, CAPTION_STYLES, TEXT_STYLE_SMALL);
            if (text) {
                CtlTextSetCodedText(text, caption);
                const uint32_t color = uint32_t(r.captionColor);
                CtlTextSetColor(text, &color);
            }
        } else {
            DestroyChild(f, SCORE_BOX_CHILD_CAPTION);
        }
        // Texts or children may have changed size, so the box is arranged again after each update.
        FrameInvalidateLayout(f);
    }

    void Pulse(uint32_t text) {
        const uint32_t f = FrameId();
        // A pulse still running is removed first, so that a quick second change starts the effect
        // afresh and the child code stays unique.
        DestroyChild(f, SCORE_BOX_CHILD_PULSE);
        // Twice the text height, so 14 gives 28. The value is a local passed by address, so the
        // pulse proc has to read it during creation.
        float size = 2 * FrameGetTextHeight(text);
        if (const uint32_t pulse =
                FrameCreate(f, 0, SCORE_BOX_CHILD_PULSE, s_boxProcs->pulseProc, &size, nullptr)) {
            FrameSetLayer(pulse, PULSE_LAYER);
            FrameSetMouseFlags(pulse, 0, ~0u);
        }
    }

    // Lays the children out (place) or measures; returns the height the box needs. Frame y
    // grows upwards: the caption sits at the top.
    float Arrange(Coord2f size, bool place) {
        const uint32_t f = FrameId();
        // Measuring and placing share this code so that the height reported and the height used
        // follow the same steps.
        const bool tip = m_tipClass != NO_CLASS;
        float top = size.y;
        float captionHeight = 0;
        if (const uint32_t caption = FrameGetChild(f, SCORE_BOX_CHILD_CAPTION)) {
            // The caption gets the full width and as much height as it needs.
            captionHeight = FrameMeasure(caption, Coord2f{size.x, UNLIMITED}).y;
            if (place)
                FrameSetRect(caption, Coord2f{0, top - captionHeight},
                             Coord2f{size.x, captionHeight});
        }
        // The gap is counted even without a caption, both here and in the returned height.
        top -= captionHeight + CAPTION_GAP;

        // The label has priority for the row; the timer is placed here only when there is no
        // label.
        uint32_t text = FrameGetChild(f, SCORE_BOX_CHILD_LABEL);
        if (!text)
            text = FrameGetChild(f, SCORE_BOX_CHILD_TIMER);
        const uint32_t icon = FrameGetChild(f, SCORE_BOX_CHILD_ICON);
        float row = 0;
        if (text) {
            // Only a placing pass without a tip measures the text with no width limit. Otherwise
            // room for an icon is kept free, and the maximum keeps the limit from going negative
            // in a very narrow box.
            const float limit = place ? (tip ? std::max(0.0f, size.x - ICON) : UNLIMITED)
                                      : std::max(0.0f, size.x - ICON);
            const Coord2f t = FrameMeasure(text, Coord2f{limit, UNLIMITED});
            // The row is as high as the taller of text and icon.
            row = icon ? std::max(ICON, t.y) : t.y;
            if (place) {
                const float margin = icon ? ICON : 0;
                // Centres text and icon as one group. Without an icon, a text 60 wide in a box of
                // 150 starts at x 45.
                float x = (size.x - margin - t.x) / 2;
                if (tip)
                    x -= HALF_ICON;
                // Centres the text vertically in the row: with a row of 20 and a text of 12 its
                // lower edge is 16 below the row's top, leaving 4 on either side.
                const Coord2f at{x, top - (row + t.y) / 2};
                FrameSetRect(text, at, t);
                // The pulse takes the text's rectangle and so stays over it when the layout
                // changes.
                if (const uint32_t pulse = FrameGetChild(f, SCORE_BOX_CHILD_PULSE))
                    FrameSetRect(pulse, at, t);
                if (icon)
                    FrameSetRect(icon, Coord2f{x + t.x, top - (row + ICON) / 2},
                                 Coord2f{ICON, ICON});
            }
        } else if (icon) {
            row = ICON;
            if (place)
                FrameSetRect(icon, Coord2f{(size.x - ICON) / 2, top - ICON}, Coord2f{ICON, ICON});
        }
        // Does not depend on size.y, so the result is the same whether the call measures or
        // places.
        return captionHeight + CAPTION_GAP + row;
    }

    unsigned m_tipClass = NO_CLASS;
    uint32_t m_box = 0;
    // Whole seconds as last written to the timer text; OnTimer compares against it.
    uint32_t m_shownSeconds = 0;
};

// The container: the box children by box id.
class CScoreBoxContainer : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameSetMouseFlags(FrameId(), 0, ~0u);
        // These two notices set and remove boxes; OnDestroy takes back both registrations.
        FrameRegisterMsg(FrameId(), UI_MSG_MISSION_SRV1AC);
        FrameRegisterMsg(FrameId(), UI_MSG_MISSION_SRV1AD);
    }
    void OnDestroy() override {
        FrameUnregisterMsg(FrameId(), UI_MSG_MISSION_SRV1AC);
        FrameUnregisterMsg(FrameId(), UI_MSG_MISSION_SRV1AD);
    }
    void OnBoxSet(const UiMsgMissionSrv1AC* notice) {
        if (!notice)
            return;
        // The index is checked at its full width before it is narrowed below, so a huge value
        // cannot wrap round to a valid box.
        if (notice->index >= SCORE_BOXES || !notice->box) {
            LogMsg(LOG_ERROR, "Score boxes: box %llu %s; ignored",
                   static_cast<unsigned long long>(notice->index),
                   notice->box ? "is out of range" : "comes without a record");
            return;
        }
        const uint32_t box = uint32_t(notice->index);
        // The cast only satisfies the void* parameters; the box reads the notice as const on both
        // paths.
        auto* record = const_cast<UiMsgMissionSrv1AC*>(notice);
        // The box index doubles as the child code, which lets updates, removal and layout find a
        // box without a separate table.
        if (const uint32_t child = FrameGetChild(FrameId(), box))
            FrameSendMsg(child, SCORE_BOX_MSG_SET, record, nullptr);
        else
            FrameCreate(FrameId(), BOX_STYLES, box, ScoreBoxProc, record, nullptr);
        FrameInvalidateLayout(FrameId());
    }
    void OnBoxRemoved(const uintptr_t* words) {
        // The first word is the box index. Removing a box that does not exist does no harm, since
        // DestroyChild ignores a missing child.
        if (!words || words[0] >= SCORE_BOXES)
            return;
        DestroyChild(FrameId(), uint32_t(words[0]));
        FrameInvalidateLayout(FrameId());
    }
    void OnMoved(const FrameMsgMoved* m) override {
        if (!m)
            return;
        const Rect2f r = FrameGetOuterRect(FrameId());
        const Coord2f screen = FrameGetScreenSize();
        uint32_t placement = 0;
        // Compares centres: on a screen 1600 wide, a container centred at x 900 counts as right,
        // and one at exactly 800 does not.
        if ((r.x0 + r.x1) / 2 > screen.x / 2)
            placement |= SCORE_BOX_PLACE_RIGHT;
        // Frame y grows upwards, so a centre below half the screen height means the lower part.
        if ((r.y0 + r.y1) / 2 < screen.y / 2)
            placement |= SCORE_BOX_PLACE_LOWER;
        if (m->size.x < m->size.y)
            placement |= SCORE_BOX_PLACE_PORTRAIT;
        // Most moves keep the same placement, and comparing first spares them a new layout.
        if (placement != m_placement) {
            m_placement = placement;
            FrameInvalidateLayout(FrameId());
        }
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // The same test as for the portrait flag in OnMoved; a square area counts as landscape.
        if (m && m->result)
            *m->result = m->w < m->h ? PORTRAIT_SIZE : LANDSCAPE_SIZE;
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        for (uint32_t box = 0; box < SCORE_BOXES; ++box) {
            const uint32_t child = FrameGetChild(FrameId(), box);
            if (!child)
                continue;
            const Coord2f cell = ScoreBoxCell(box, m_placement, m->clientSize);
            // A box taller than its cell is cut to the cell height, so it cannot run into its
            // neighbour.
            const float h = std::clamp(
                FrameMeasure(child, Coord2f{SCORE_BOX_CELL_WIDTH, SCORE_BOX_CELL_HEIGHT}).y, 0.0f,
                SCORE_BOX_CELL_HEIGHT);
            // Shorter boxes are aligned to the top of the cell: in a cell 100 high, a box of 40
            // starts 60 above the cell's lower edge.
            FrameSetRect(child, Coord2f{cell.x, cell.y + SCORE_BOX_CELL_HEIGHT - h},
                         Coord2f{SCORE_BOX_CELL_WIDTH, h});
        }
    }
    uint32_t Placement() const { return m_placement; }

  private:
    // No bits set means landscape in the upper left part, which holds until the first move notice.
    uint32_t m_placement = 0;
};

} // namespace scorebox

using namespace scorebox;

const ScoreBoxProcs* ScoreBoxDefaultProcs() {
    return &scorebox::s_boxDefaults;
}

// Makes a material for one icon in a team's colours. The icon is cut out of a shared sheet into
// its own texture, so the colour change does not touch the sheet. Returns null on failure;
// otherwise the caller has to release the material.
HANDLE ScoreBoxIconMaterial(uint32_t icon, uint32_t colorId) {
    // Integer division gives 9 icons per row and 2 rows, so valid icons run from 0 to 17.
    constexpr uint32_t ICON_PX = 52, PER_ROW = 512 / ICON_PX, ROWS = 128 / ICON_PX;
    constexpr uint32_t TEX_FORMAT_ARGB = 0, ART_FLAGS = 0x20, MATERIAL_FLAGS = 992;
    if (icon >= PER_ROW * ROWS)
        return nullptr;
    const FrameRendererProcs& r = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SCORE_BOX_ICON_ART, path);
    HANDLE art = r.grTextureLoad(path, ART_FLAGS);
    if (!art)
        return nullptr;
    HANDLE texture = r.grTextureCreate(TEX_FORMAT_ARGB, ICON_PX, ICON_PX, 0, nullptr);
    // Icon 14 is in column 5 of row 1, which gives x 260 and y 52.
    const uint32_t x = icon % PER_ROW * ICON_PX, y = icon / PER_ROW * ICON_PX;
    const bool copied = texture && r.grTextureBlt(texture, Coord2u{0, 0}, art,
                                                  Rect2u{x, y, x + ICON_PX, y + ICON_PX}, 0, 0);
    // The sheet is no longer needed after the copy and is released whether or not the copy worked.
    r.grTextureRelease(art);
    // Covers a failed creation as well as a failed copy; only in the second case is there a
    // texture to release.
    if (!copied) {
        if (texture)
            r.grTextureRelease(texture);
        return nullptr;
    }
    const ColorAdjust a = ConstColorGetTeamRecord(colorId);
    GrTextureAdjustColor(static_cast<HGrTexture>(texture), a.offset, a.scale, a.hue, a.saturation,
                         a.lightness);
    HANDLE material = r.grMaterialCreate(texture, 7, 18, MATERIAL_FLAGS, 0);
    // Ends this function's own hold on the texture; only the material goes to the caller.
    r.grTextureRelease(texture);
    return material;
}

// The pointer is kept, not the content, so an installed table has to stay alive until it is
// replaced.
void ScoreBoxInstall(const ScoreBoxProcs* procs) {
    scorebox::s_boxProcs = procs ? procs : &scorebox::s_boxDefaults;
}

bool ScoreBoxIconShown(uint32_t icon) {
    // The accepted numbers have gaps: 11, 12, 13 and 15 lie within the sheet but are not shown,
    // nor is anything above 17.
    return icon <= 10 || icon == 14 || icon == 16 || icon == 17;
}

// Returns the lower left corner of a box's cell. With the landscape size 466 by 208, boxes 1, 0
// and 2 start at x 0, 158 and 316 and fill the width exactly.
Coord2f ScoreBoxCell(uint32_t box, uint32_t placement, Coord2f size) {
    const float w = SCORE_BOX_CELL_WIDTH, h = SCORE_BOX_CELL_HEIGHT;
    // Offsets along the main axis from the centre: a row of three (1, 0, 2) and a pair (4, 5)
    // on the same line; box 3 on a second line toward the screen centre.
    const float row = w + scorebox::CELL_GAP;    // 158 across
    const float column = h + scorebox::CELL_GAP; // 108 down
    if (!(placement & SCORE_BOX_PLACE_PORTRAIT)) {
        const float c = size.x / 2;
        const bool lower = (placement & SCORE_BOX_PLACE_LOWER) != 0;
        // The main line hugs the nearer screen edge: the bottom when the container is low,
        // otherwise the top, at y 108 for a height of 208.
        const float line = lower ? 0 : size.y - h;
        switch (box) {
        case 0:
            return {c - w / 2, line};
        case 1:
            return {c - w / 2 - row, line};
        case 2:
            return {c - w / 2 + row, line};
        case 3:
            return {c - w / 2, lower ? column : size.y - h - column};
        case 4:
            // Boxes 4 and 5 sit either side of the centre with half the gap each: at a width of
            // 466 they start at x 79 and 237, leaving 8 between them.
            return {c - row + scorebox::CELL_GAP / 2, line};
        default:
            return {c + scorebox::CELL_GAP / 2, line};
        }
    }
    // Portrait turns the same pattern by a quarter. At 308 by 316, boxes 1, 0 and 2 start at y 0,
    // 108 and 216.
    const float c = size.y / 2;
    const bool right = (placement & SCORE_BOX_PLACE_RIGHT) != 0;
    const float line = right ? size.x - w : 0;
    switch (box) {
    case 0:
        return {line, c - h / 2};
    case 1:
        return {line, c - h / 2 - column};
    case 2:
        return {line, c - h / 2 + column};
    case 3:
        // The second line is again toward the screen centre: at a width of 308, box 3 starts at x
        // 0 on the right side and at x 158 on the left.
        return {right ? size.x - w - row : row, c - h / 2};
    case 4:
        return {line, c - column + scorebox::CELL_GAP / 2};
    default:
        return {line, c + scorebox::CELL_GAP / 2};
    }
}

// Returns 0 for an invalid frame or one of another class, which cannot be told apart from a
// container in the upper left in landscape.
uint32_t ScoreBoxContainerPlacement(uint32_t container) {
    uint32_t placement = 0;
    if (FrameIsValid(container) && FrameHasClass(container, ScoreBoxContainerProc))
        FrameSendMsg(container, scorebox::CONTAINER_MSG_GET_PLACEMENT, nullptr, &placement);
    return placement;
}

uint32_t ScoreBoxShownSeconds(uint32_t box) {
    uint32_t seconds = 0;
    // The class check matters because the same message number means something else to a container.
    if (FrameIsValid(box) && FrameHasClass(box, ScoreBoxProc))
        FrameSendMsg(box, scorebox::BOX_MSG_GET_SECONDS, nullptr, &seconds);
    return seconds;
}

int ScoreBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case scorebox::BOX_MSG_GET_SECONDS:
        // Without an instance nothing is written, so the caller's starting value of 0 remains.
        if (const scorebox::CScoreBox* box = GmCtlFind<scorebox::CScoreBox>(hdr); box && p2)
            *static_cast<uint32_t*>(p2) = box->ShownSeconds();
        return 0;
    case SCORE_BOX_MSG_SET:
        // A set message that finds no instance is dropped; creation passes its own record through
        // OnCreate.
        if (scorebox::CScoreBox* box = GmCtlFind<scorebox::CScoreBox>(hdr))
            box->Set(static_cast<const UiMsgMissionSrv1AC*>(p1));
        return 0;
    default:
        return UiCtlProc<scorebox::CScoreBox>(hdr, p1, p2);
    }
}

int ScoreBoxContainerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    // The registered notices arrive here as messages, with the notice itself or the word array in
    // p1.
    case UI_MSG_MISSION_SRV1AC:
        if (auto* c = GmCtlFind<scorebox::CScoreBoxContainer>(hdr))
            c->OnBoxSet(static_cast<const UiMsgMissionSrv1AC*>(p1));
        return 0;
    case UI_MSG_MISSION_SRV1AD:
        if (auto* c = GmCtlFind<scorebox::CScoreBoxContainer>(hdr))
            c->OnBoxRemoved(static_cast<const uintptr_t*>(p1));
        return 0;
    case scorebox::CONTAINER_MSG_GET_PLACEMENT:
        if (const auto* c = GmCtlFind<scorebox::CScoreBoxContainer>(hdr); c && p2)
            *static_cast<uint32_t*>(p2) = c->Placement();
        return 0;
    default:
        return UiCtlProc<scorebox::CScoreBoxContainer>(hdr, p1, p2);
    }
}
