/*
 * Lists the skills that belong to a store item, grouped by chapter and profession, in a popup with
 * headings and rows of two skills. A fill message rebuilds the model, adds one list item per model
 * row and then asks for the skill names, which come back through text-decoded messages. Each name
 * finds its entry by a packed key; once a group has all its names it is sorted and its rows are
 * sent again. Skill data comes through a replaceable table of functions. The icon overlays are
 * shared by the rows and live from class init to class term.
 */
#include "ui/store/storeskills.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "ui/controls/uictlinstance.h"
#include "ui/store/storearrange.h"
#include "ui/store/storectl.h"
#include "ui/store/storefile.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstdint>

namespace storeskills {

// Indexed by profession number, so the order must match the one used in the group numbers.
constexpr uint32_t PROFESSION_TEXTS[STORE_SKILL_PROFESSIONS] = {
    57818, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
constexpr uint32_t TITLE_TEXT = 353;
constexpr uint32_t TITLE_COLOR = 0xFFFFEAB8;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0, ELITE_NAME_COLOR = 0xFFE6B932;
constexpr uint32_t TEXT_EFFECT_SHADOW = 16;
constexpr uint32_t HEADING_STYLE = 8;
constexpr uint32_t HEADING_ART = 200559;
constexpr uint32_t OVERLAY_ART = 104946;
constexpr uint32_t CATEGORY_TEXTS[2] = {32943, 32944};
constexpr float TITLE_FADE_SECONDS = 0.125f;
constexpr float ICON_SIZE = 32;
// The key packs a skill id into 16 bits; the table walk never yields more skills than that.
constexpr uint32_t KEY_SKILL_LIMIT = 0xFFFF;
// Bounds the walk in AddSkills, so that a lookup that never reports its end cannot hang the store.
constexpr uint32_t WALK_LIMIT = 0x10000;

// A skill without data gets no flags, so it counts as neither hidden nor elite.
uint32_t DefFlags(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->flags : 0;
}
uint32_t DefNameText(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->name : 0;
}
constexpr StoreSkillProcs SKILL_DEFAULTS{
    .FindByKeys = CharCliSkillFindByKeys,
    .Flags = DefFlags,
    .NameText = DefNameText,
    .IconFile = UiSkillGetIconFile,
};
// Holds a copy, so a table given to StoreSkillInstall need not outlive the call.
StoreSkillProcs s_skillProcs = SKILL_DEFAULTS;

// A group of the list per (chapter, profession), with the skills it is built from.
struct GroupRule {
    // professions is a count: the rule makes groups for professions 0 up to one less. With commons
    // set, each group also takes the chapter 0 skills of its profession.
    uint32_t item, chapter, professions;
    bool commons;
};
// Item 28 makes the nine groups (2, 0) to (2, 8), each with the chapter 0 skills ahead of those of
// chapter 2. Item 51 makes the same groups from chapter 2 alone. An item that is not here gives an
// empty list.
constexpr GroupRule RULES[] = {
    {27, 1, 7, true},   {28, 2, 9, true},   {29, 3, 11, true},  {49, 0, 7, false},
    {50, 1, 7, false},  {51, 2, 9, false},  {52, 3, 11, false}, {53, 4, 11, false},
};

// Numbers the groups chapter by chapter: with 11 professions, chapter 2 and profession 3 give 2 *
// 11 + 3 = 25. Fill and OnTextDecoded undo or repeat this arithmetic on their own, so a change
// here must be made there too.
uint32_t GroupOf(uint32_t chapter, uint32_t profession) {
    return chapter * STORE_SKILL_PROFESSIONS + profession;
}

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

} // namespace storeskills

// Null puts the defaults back.
void StoreSkillInstall(const StoreSkillProcs* procs) {
    storeskills::s_skillProcs = procs ? *procs : storeskills::SKILL_DEFAULTS;
}
const StoreSkillProcs& StoreSkillSvc() {
    return storeskills::s_skillProcs;
}

// Chapter sits in the top byte, profession in the next and the skill in the low 16 bits: (2, 3,
// 500) becomes 0x020301F4. The profession is not masked, so it must stay below 256 or it would
// spill into the chapter. SetName takes the key apart again.
uint32_t StoreSkillNameKey(uint32_t chapter, uint32_t profession, uint32_t skill) {
    return (chapter << 24) | (profession << 16) | (skill & 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// The model

void StoreSkillModel::Clear() {
    // The used marks go as well as the entries, so that a name still on its way for a group the
    // next list lacks is refused.
    for (uint32_t g = 0; g < STORE_SKILL_GROUPS; ++g) {
        m_used[g] = false;
        m_groups[g].Clear();
    }
    m_rows.Clear();
}

void StoreSkillModel::AddSkills(uint32_t chapter, uint32_t profession,
                                CArray<StoreSkillEntry>* out) {
    using namespace storeskills;
    const StoreSkillProcs& svc = s_skillProcs;
    // Both variables carry the state of the walk from one FindByKeys call to the next; the
    // all-ones index is the starting value.
    uint32_t index = 0xFFFFFFFF, skill = 0;
    for (uint32_t steps = 0; steps < WALK_LIMIT && svc.FindByKeys(chapter, profession, &index, &skill);
         ++steps) {
        // Either flag is enough to leave a skill out. Skipped skills still count as steps towards
        // the limit.
        if (svc.Flags(skill) & (STORE_SKILL_FLAG_HIDDEN_A | STORE_SKILL_FLAG_HIDDEN_B))
            continue;
        // A larger id would lose its high bits in the key, and its name would land on another
        // skill or on none. The id 0xFFFF itself is refused too.
        if (skill >= KEY_SKILL_LIMIT) {
            LogMsg(LOG_ERROR, "Store skills: skill %u does not fit a name key", unsigned(skill));
            continue;
        }
        StoreSkillEntry e{};
        e.skill = skill;
        out->Add(e);
    }
}

// Fills one group and adds its rows, and returns how many of its entries came from chapter 0. The
// group must be empty on entry, because that number is read from the array's length after the
// first walk; Build sees to it by clearing first.
uint32_t StoreSkillModel::AddGroup(uint32_t chapter, uint32_t profession, bool commons) {
    const uint32_t g = storeskills::GroupOf(chapter, profession);
    m_used[g] = true;
    // The heading row is added even when no skill follows; Fill hides the heading of an empty
    // group.
    m_rows.Add(Row{g, HEADING});
    CArray<StoreSkillEntry>& entries = m_groups[g];
    uint32_t common = 0;
    if (commons) {
        AddSkills(0, profession, &entries);
        common = entries.Count();
    }
    AddSkills(chapter, profession, &entries);
    // Every entry carries its group's keys, so that its name finds its way back.
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        // This also replaces chapter 0 for the common skills. Their keys then name the group they
        // are shown in, and SetName looks there.
        entries[i].chapter = chapter;
        entries[i].profession = profession;
    }
    // Rows hold only the index of their first entry. Five entries give rows at 0, 2 and 4, the
    // last with one skill. Sorting moves entries under the rows without making the rows wrong.
    for (uint32_t i = 0; i < entries.Count(); i += 2)
        m_rows.Add(Row{g, i});
    return common;
}

// Replaces the model with the groups of one item. The counts may be null; otherwise the totals are
// added to what they already hold, so the caller sets the starting values.
void StoreSkillModel::Build(uint32_t item, StoreSkillCounts* counts) {
    Clear();
    for (const storeskills::GroupRule& rule : storeskills::RULES) {
        if (rule.item != item)
            continue;
        for (uint32_t p = 0; p < rule.professions; ++p) {
            const uint32_t common = AddGroup(rule.chapter, p, rule.commons);
            const uint32_t n = m_groups[storeskills::GroupOf(rule.chapter, p)].Count();
            if (counts) {
                // With commons, a group of 30 skills of which 12 came from chapter 0 adds 12 to
                // common and 18 to other. Without commons the whole group goes to common.
                counts->common += rule.commons ? common : n;
                counts->other += rule.commons ? n - common : 0;
            }
        }
    }
}

// Stores a decoded name. True means that the group is now complete and freshly sorted, so its rows
// need sending again; false also covers a name that was stored while others are still awaited.
bool StoreSkillModel::SetName(uint32_t key, const char16_t* text) {
    const uint32_t chapter = key >> 24, profession = (key >> 16) & 0xFF, skill = key & 0xFFFF;
    // The key comes back from outside the model, so its parts are checked before they index the
    // groups.
    if (!text || chapter >= STORE_SKILL_CHAPTERS || profession >= STORE_SKILL_PROFESSIONS)
        return false;
    const uint32_t g = storeskills::GroupOf(chapter, profession);
    if (!m_used[g])
        return false; // a name for a list that was since rebuilt
    CArray<StoreSkillEntry>& entries = m_groups[g];
    bool found = false, complete = true;
    // The loop does not stop at a match: it has to see whether each entry is named, and a skill
    // that stands in the group twice gets its name in both places.
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        StoreSkillEntry& e = entries[i];
        if (e.skill == skill) {
            StrCopy(e.name, text, STORE_SKILL_NAME_CHARS);
            e.named = true;
            found = true;
        }
        complete = complete && e.named;
    }
    if (!found || !complete)
        return false;
    // Sorting waits for the last name, so rows do not jump about as names arrive one by one. The
    // stable sort keeps skills of equal name in their former order.
    StoreSkillEntry* begin = entries.Ptr();
    std::stable_sort(begin, begin + entries.Count(),
                     [](const StoreSkillEntry& a, const StoreSkillEntry& b) {
                         return StrCmp(a.name, b.name, -1) < 0;
                     });
    return true;
}

uint32_t StoreSkillModel::PairCount(const Row& row) const {
    // The heading mark is not an index, so it must be dealt with before the sums below.
    if (row.first == HEADING)
        return 0;
    const uint32_t n = m_groups[row.group].Count();
    // With five entries the row at 2 has two skills, since 3 < 5, and the row at 4 has one.
    return row.first + 1 < n ? 2 : (row.first < n ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Frames

namespace storeskills {

// The spacing of headings and rows follows the frame's text height, so it grows with the font.
float HalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}

// The caller owns the handle; CPair closes it in Set and OnDestroy.
HANDLE ArtOf(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return StoreArtMaterial(path, false);
}

// A heading: its title, and the art of the store's headers below it across the width.
class CHeading : public CStoreArranged {
  public:
    // The first word of the record is the coded title. Without a title the heading serves as a
    // category header: its text starts transparent and ShowCategory brings it in.
    void OnCreate(void* const* record) override {
        const auto* coded = record ? static_cast<const char16_t*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        const uint32_t title =
            FrameCreate(frame, 0, 0, CtlTextProc, const_cast<char16_t*>(coded), nullptr);
        if (title) {
            FrameSetTextStyle(title, HEADING_STYLE);
            if (!coded)
                FrameSetOpacity(title, 0); // a category header fades its title in
        }
        StoreSetImageArt(FrameCreate(frame, 0, 1, CtlImgProc, nullptr, nullptr), HEADING_ART, 16,
                         16);
    }
    void ShowCategory(uintptr_t category) {
        const uint32_t title = FrameGetChild(FrameId(), 0);
        if (!title)
            return;
        // The old text stays in place so that it can be seen fading out.
        if (category == STORE_CATEGORY_NONE) {
            FrameFadeOpacity(title, 1, 0, TITLE_FADE_SECONDS, 0);
            return;
        }
        // Keeps unknown values from reading past the two category texts.
        if (category >= 2)
            return;
        FrameFadeOpacity(title, 0, 1, TITLE_FADE_SECONDS, 0);
        CtlTextSetCodedText(title, TextEncodeId(CATEGORY_TEXTS[category]));
    }
  private:
    // Measuring and layout run through the same steps, so the measured size matches the final
    // placing. The margins shrink as the loop goes: the title is inset on the left only, the art
    // on both sides. A missing child still takes its inset.
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t frame = FrameId();
        const float t = HalfLine(frame);
        const struct {
            uint32_t code, edge, flags;
        } steps[] = {{0, FRAME_MARGINS_LEFT, 0x114}, {1, FRAME_MARGINS_RIGHT, 0x130}};
        for (const auto& s : steps) {
            FrameMarginsShrink(t, s.edge, m);
            const uint32_t child = FrameGetChild(frame, s.code);
            if (!child)
                continue;
            if (measured)
                FrameMeasureInMargins(child, s.flags, m, measured, nullptr);
            else
                FrameLayoutInMargins(child, s.flags, m, nullptr);
        }
    }
};

// Shared by the rows. It is null outside the span from ClassInit to ClassTerm, and rows then draw
// their icons without overlays.
HANDLE s_overlaysSkills;

// A row of two skills: names in children 0 and 1, icons drawn in the content.
class CPair : public CUiCtl {
  public:
    static void ClassInit() {
        // A second call keeps the first list; overwriting the handle would leave nothing to close
        // it with.
        if (s_overlaysSkills) {
            LogMsg(LOG_ERROR, "Store skills: overlays made twice");
            return;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(OVERLAY_ART, path);
        s_overlaysSkills =
            FrameImageListCreate(0, 7, 0, Coord2u{56, 56}, Coord2u{256, 128}, path, 5);
    }
    static void ClassTerm() {
        HandleCloseSafe(s_overlaysSkills);
        // Clearing the handle lets a later ClassInit make the list again.
        s_overlaysSkills = nullptr;
    }

    void OnCreate(void* const*) override {
        // The child codes 0 and 1 double as slot indexes in the methods below.
        for (uint32_t i = 0; i < 2; ++i)
            FrameCreate(FrameId(), 0x20000, i, CtlTextProc, nullptr, nullptr);
        // OnUpdate needs this to poll for icon files that were not there when the row was set.
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
    }
    void OnDestroy() override {
        for (Slot& s : m_slots)
            HandleCloseSafe(s.material);
    }
    // Shows up to two skills and empties the slots beyond the count. The slots copy what they need
    // from the entries and keep no pointer to them, since sorting or a rebuild moves the array's
    // contents.
    void Set(const StoreSkillEntry* entries, uint32_t count) {
        const StoreSkillProcs& svc = s_skillProcs;
        for (uint32_t i = 0; i < 2; ++i) {
            Slot& s = m_slots[i];
            // The material must be closed before the slot is reset, or its handle would be lost.
            HandleCloseSafe(s.material);
            s = Slot{};
            const uint32_t text = FrameGetChild(FrameId(), i);
            if (i >= count || !entries) {
                if (text)
                    CtlTextSetText(text, u"");
                continue;
            }
            const StoreSkillEntry& e = entries[i];
            s.shown = true;
            s.skill = e.skill;
            s.elite = (svc.Flags(e.skill) & STORE_SKILL_FLAG_ELITE) != 0;
            s.icon = svc.IconFile(e.skill);
            // A zero result means that the file is not there yet; OnUpdate then asks again until
            // it is.
            s.ready = StoreFileRequest(s.icon, true) != 0;
            if (text) {
                CtlTextSetText(text, e.name);
                // The colour is set for plain skills too, because after a sort the same row can
                // hold a plain skill where an elite one stood.
                const uint32_t color = s.elite ? ELITE_NAME_COLOR : NAME_COLOR;
                CtlTextSetColor(text, &color);
            }
        }
        // New names can change the text sizes as well as the picture, so both content and layout
        // are redone.
        FrameInvalidateContent(FrameId());
        FrameInvalidateLayout(FrameId());
    }
    void OnUpdate(const FrameMsgUpdate*) override {
        bool changed = false;
        for (Slot& s : m_slots) {
            if (s.shown && !s.ready && StoreFileRequest(s.icon, true)) {
                s.ready = true;
                changed = true;
            }
        }
        // Redraws only when an icon has just become ready, not at each update.
        if (changed)
            FrameInvalidateContent(FrameId());
    }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        if (!c || !(c->layerMask & 0x1))
            return;
        const float t = HalfLine(FrameId());
        const Rect2f& r = c->clientRect;
        const float half = (r.x1 - r.x0) / 2;
        for (uint32_t i = 0; i < 2; ++i) {
            Slot& s = m_slots[i];
            if (!s.shown || !s.ready)
                continue;
            // In a client area 300 wide starting at 0, the second icon starts at x = 150. Both sit
            // half a text line below the top, the gap that OnMeasure adds.
            const float x = r.x0 + float(i) * half, y = r.y0 + t;
            const Rect2f icon{x, y, x + ICON_SIZE, y + ICON_SIZE};
            // The material is made at the first drawing after the file is ready and kept for later
            // ones. If that fails, the overlay is still drawn and the next drawing tries again.
            if (!s.material)
                s.material = ArtOf(s.icon);
            if (s.material)
                FrameSetLayerModel(FrameId(), icon, s.material, Coord2f{1, 1}, Coord2f{0, 0}, 0,
                                   nullptr);
            if (s_overlaysSkills) {
                FrameSetLayerImage(FrameId(), icon, s_overlaysSkills, 0, 0, nullptr);
                // Drawn after the plain overlay, over the same icon.
                if (s.elite)
                    FrameSetLayerImage(FrameId(), icon, s_overlaysSkills, 2, 0, nullptr);
            }
        }
    }
    // Centres each name vertically beside its icon. With half a line of 8 and a row of 300 by 40,
    // each half is 150 and the icon strip 40, leaving 110 for the name. The second name starts at
    // x = 190; if it is 12 high, y is 8 + (32 - 12) / 2 = 18.
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        const float t = HalfLine(FrameId());
        const float half = r->clientSize.x / 2, strip = ICON_SIZE + t;
        const float h = r->clientSize.y > t ? r->clientSize.y - t : 0;
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t text = FrameGetChild(FrameId(), i);
            if (!text)
                continue;
            // In a very narrow row the width becomes 0 and never negative.
            const float w = half > strip ? half - strip : 0;
            const Coord2f size = FrameMeasure(text, Coord2f{w, h});
            const float th = size.y < h ? size.y : h;
            FrameSetRect(text, Coord2f{float(i) * half + strip, t + (h - th) / 2}, Coord2f{w, th});
        }
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        // The height is the larger of the icon and the tallest name, plus the half line on top: 32
        // and names of 12 give 32 + 8 = 40. The text width is worked out as in OnLayout, so a name
        // that wraps there was measured wrapped here.
        const float t = HalfLine(FrameId());
        float h = ICON_SIZE;
        for (uint32_t i = 0; i < 2; ++i) {
            if (const uint32_t text = FrameGetChild(FrameId(), i)) {
                const float w = msg->w / 2 > ICON_SIZE + t ? msg->w / 2 - ICON_SIZE - t : 0;
                h = std::max(h, FrameMeasure(text, Coord2f{w, msg->h}).y);
            }
        }
        *msg->result = Coord2f{msg->w, h + t};
    }

  private:
    // The slot owns its material. ready concerns the icon file alone, so a ready slot may still
    // have no material.
    struct Slot {
        bool shown = false, ready = false, elite = false;
        uint32_t skill = 0, icon = 0;
        HANDLE material = nullptr;
    };
    Slot m_slots[2];
};

// The popup: the title above the frame list.
class CSkillList : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        // The title has child code 1 and the list code 0; Fill and OnLayout look them up by these.
        if (const uint32_t title = FrameCreate(frame, 0, 1, CtlTextProc,
                                               const_cast<char16_t*>(TextEncodeId(TITLE_TEXT)),
                                               nullptr)) {
            const uint32_t color = TITLE_COLOR;
            CtlTextSetColor(title, &color);
            CtlTextSetEffects(title, TEXT_EFFECT_SHADOW);
            FrameSetTextStyle(title, HEADING_STYLE);
        }
        FrameCreate(frame, 0x20300, 0, CtlFrameListProc, nullptr, nullptr);
    }
    // Replaces the shown item. The model and the counts are filled even when the list frame is
    // missing.
    void Fill(uint32_t item, StoreSkillCounts* counts) {
        const uint32_t list = FrameGetChild(FrameId(), 0);
        if (list)
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        m_model.Build(item, counts);
        if (!list)
            return;
        // The list code of an item is its row index in the model. SendPair and OnTextDecoded rely
        // on this to get from a row to its frame.
        for (uint32_t code = 0; code < m_model.RowCount(); ++code) {
            const StoreSkillModel::Row& row = m_model.RowAt(code);
            if (row.first == StoreSkillModel::HEADING) {
                const uint32_t profession = row.group % STORE_SKILL_PROFESSIONS;
                CtlFrameListAddItem(list, 0, code, StoreHeadingProc,
                                    const_cast<char16_t*>(
                                        TextEncodeId(PROFESSION_TEXTS[profession])));
                if (!m_model.Group(row.group).Count())
                    CtlFrameListShowItem(list, code, false);
                continue;
            }
            CtlFrameListAddItem(list, 0, code, StoreSkillPairProc, nullptr);
            // Sent before any name is known, so icons and colours can show while the names are
            // still blank.
            SendPair(list, code);
        }
        // Names are asked for after the rows exist, so a name has a row to go to whenever it comes
        // back. Groups outside this item are empty and ask for nothing.
        for (uint32_t g = 0; g < STORE_SKILL_GROUPS; ++g) {
            const CArray<StoreSkillEntry>& entries = m_model.Group(g);
            for (uint32_t i = 0; i < entries.Count(); ++i) {
                const StoreSkillEntry& e = entries[i];
                FrameTextDecode(FrameId(), TextEncodeId(s_skillProcs.NameText(e.skill)),
                                StoreSkillNameKey(e.chapter, e.profession, e.skill));
            }
        }
        FrameInvalidateLayout(FrameId());
    }
    void OnTextDecoded(const FrameMsgTextDecoded* msg) override {
        if (!msg || !m_model.SetName(msg->value, msg->text))
            return;
        const uint32_t list = FrameGetChild(FrameId(), 0);
        // SetName has already checked the ranges, so this group number is valid. It must equal
        // what GroupOf gives.
        const uint32_t group = ((msg->value >> 24) * STORE_SKILL_PROFESSIONS) +
                               ((msg->value >> 16) & 0xFF);
        // The sort can move a skill to any row of its group, so the whole group is sent again.
        // SendPair passes over the heading, whose pair count is 0.
        for (uint32_t code = 0; list && code < m_model.RowCount(); ++code)
            if (m_model.RowAt(code).group == group)
                SendPair(list, code);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        Rect2f m{0, 0, r->clientSize.x, r->clientSize.y};
        // The title goes first: both calls share the margins m, and the list is placed in what
        // they hold after the title's call.
        if (const uint32_t title = FrameGetChild(FrameId(), 1))
            FrameLayoutInMargins(title, 0x112, &m, nullptr);
        if (const uint32_t list = FrameGetChild(FrameId(), 0))
            FrameLayoutInMargins(list, 0x60, &m, nullptr);
    }
    const StoreSkillModel& Model() const { return m_model; }

  private:
    void SendPair(uint32_t list, uint32_t code) {
        const StoreSkillModel::Row& row = m_model.RowAt(code);
        const uint32_t count = m_model.PairCount(row);
        const uint32_t item = CtlFrameListGetItemFrameId(list, code);
        // A heading leaves here, before its mark could be used as an index below.
        if (!count || !item)
            return;
        // The pointer leads straight into the group's array and holds only until the next sort or
        // rebuild; CPair::Set reads it during the message. The cast is there for the message's
        // parameter type, and Set takes the entries as const.
        FrameSendMsg(item, STORE_SKILL_ROW_MSG_SET,
                     const_cast<StoreSkillEntry*>(&m_model.Group(row.group)[row.first]),
                     Word(count));
    }
    StoreSkillModel m_model;
};

} // namespace storeskills

int StoreHeadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storeskills::CHeading;
    if (hdr->msgId == STORE_HEADING_MSG_CATEGORY) {
        // Without an instance there is no title to change, so the message is dropped.
        if (hdr->param && *hdr->param)
            static_cast<CHeading*>(CUiCtl::GetInstance(hdr))
                ->ShowCategory(reinterpret_cast<uintptr_t>(p1));
        return 0;
    }
    return UiCtlProc<CHeading>(hdr, p1, p2);
}

int StoreSkillPairProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storeskills::CPair;
    switch (hdr->msgId) {
    // Class messages concern no single row, so they go to the static functions and not through
    // UiCtlProc.
    case FRAME_MSG_CLASS_INIT:
        CPair::ClassInit();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        CPair::ClassTerm();
        return 0;
    case STORE_SKILL_ROW_MSG_SET:
        if (hdr->param && *hdr->param) {
            // A row has two slots, so a larger count is cut to 2 before it is narrowed to 32 bits.
            // A count of 0 empties the row.
            const uintptr_t count = reinterpret_cast<uintptr_t>(p2);
            static_cast<CPair*>(CUiCtl::GetInstance(hdr))
                ->Set(static_cast<const StoreSkillEntry*>(p1), count > 2 ? 2 : uint32_t(count));
        }
        return 0;
    default:
        return UiCtlProc<CPair>(hdr, p1, p2);
    }
}

int StoreSkillListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storeskills::CSkillList;
    if (hdr->msgId == STORE_SKILLS_MSG_FILL) {
        // The first parameter is the item number itself, not a pointer to it; the second may be
        // null when the caller wants no counts.
        if (hdr->param && *hdr->param)
            static_cast<CSkillList*>(CUiCtl::GetInstance(hdr))
                ->Fill(uint32_t(reinterpret_cast<uintptr_t>(p1)),
                       static_cast<StoreSkillCounts*>(p2));
        return 0;
    }
    return UiCtlProc<CSkillList>(hdr, p1, p2);
}
