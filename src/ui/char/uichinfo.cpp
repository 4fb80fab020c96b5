/*
 * Fills and lays out a panel of text children that describe one character of the account.
 * UiCharInfoProc sends messages 70 to 75 to ClassMsg and the rest to UiCtlProc. Creation and the
 * show message both end in Show, which finds the list entry through s_procs, decodes its summary
 * and sets the texts, the visibility and the members that the query messages read back. Children
 * are looked up by code when needed, so no child ids are stored. One s_procs table serves all
 * panels.
 */
#include "ui/char/uichinfo.h"

#include "base/rtl/err.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictlinstance.h"

#include <algorithm>
#include <cstring>

namespace {
namespace uichinfo {

constexpr uint32_t TEXT_NAME = 8;
constexpr uint32_t TEXT_NO_PROFESSION = 3;
constexpr uint32_t TEXT_LOCATION = 455;
constexpr uint32_t TEXT_KIND_ROLE = 456;
constexpr uint32_t TEXT_KIND_PVP = 457;
constexpr uint32_t TEXT_LEVEL = 458;
constexpr uint32_t TEXT_NO_SUMMARY = 460;
constexpr uint32_t TEXT_GUILD_HALL = 511;
constexpr uint32_t TEXT_TWO_PROFESSIONS = 767;
// Appended to the texts so that they agree with the character's sex.
constexpr uint32_t TEXT_MARK_SEX0 = 11;
constexpr uint32_t TEXT_MARK_SEX1 = 10;
constexpr uint32_t APPEARANCE_SEX = 6;
constexpr uint32_t NAME_TEXT_STYLE = 8;
constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t PROFESSION_NONE = CHAR_PROFESSIONS;
constexpr uint32_t CAMPAIGN_LABEL_LAST = 5;
constexpr float LEFT_MARGIN = 15.0f;
constexpr float MIN_WIDTH = 256.0f;
constexpr float MIN_HEIGHT = 140.0f;

// Order of creation and of stacking from the top. OnLayout and OnMeasure both walk it, so the
// measured height covers the same children that get placed.
constexpr uint32_t s_order[UI_CHAR_INFO_CHILDREN] = {
    UI_CHAR_INFO_CHILD_NAME,       UI_CHAR_INFO_CHILD_PROFESSIONS, UI_CHAR_INFO_CHILD_KIND,
    UI_CHAR_INFO_CHILD_CAMPAIGN,   UI_CHAR_INFO_CHILD_LEVEL,       UI_CHAR_INFO_CHILD_LOCATION,
    UI_CHAR_INFO_CHILD_NO_SUMMARY,
};

constexpr uint32_t INFO_PVP = 0x1;
constexpr uint32_t INFO_SUMMARY_VALID = 0x2;
constexpr uint32_t INFO_SECONDARY = 0x4;

constexpr UiCharInfoProcs s_defaults = {.GcFindCharacter = GcFindCharacter};
const UiCharInfoProcs* s_procs = &s_defaults;

// 0 and anything past the last profession stand for none.
uint32_t Profession(uint32_t value) {
    return value == CHAR_PROFESSION_NONE || value >= CHAR_PROFESSIONS ? PROFESSION_NONE : value;
}

class CCharInfo : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        for (uint32_t code : s_order) {
            const uint32_t styles = code == UI_CHAR_INFO_CHILD_NO_SUMMARY ? 0 : TEXT_STYLES;
            const uint32_t child =
                FrameCreate(FrameId(), styles, code, CtlTextProc, nullptr, nullptr);
            if (child && code == UI_CHAR_INFO_CHILD_NAME)
                FrameSetTextStyle(child, NAME_TEXT_STYLE);
        }
        // The children must exist by now, because SetText and ShowChild look them up by code and
        // skip a missing one. A null name counts as an empty one and gives the no-summary view.
        Show(record ? static_cast<const char16_t*>(record[0]) : nullptr);
    }

    // Returns 1 for a message it handled and 0 otherwise. The five queries answer from the members
    // without a new list lookup, so a change to the list shows only after the next
    // UI_CHAR_INFO_MSG_SHOW.
    int ClassMsg(uint32_t msg, void* p1, void* p2) {
        int32_t* out = static_cast<int32_t*>(p2);
        switch (msg) {
        case UI_CHAR_INFO_MSG_CHAPTER:
            ASSERTMSG(out, "chapter");
            *out = m_campaign;
            return 1;
        case UI_CHAR_INFO_MSG_IS_PVP:
            ASSERTMSG(out, "isPvp");
            *out = (m_flags & INFO_PVP) ? 1 : 0;
            return 1;
        case UI_CHAR_INFO_MSG_PROF_PRIMARY:
            ASSERTMSG(out, "profPrimary");
            *out = int32_t(m_primary);
            return 1;
        case UI_CHAR_INFO_MSG_PROF_SECONDARY:
            ASSERTMSG(out, "profSecondary");
            *out = int32_t(m_secondary);
            return 1;
        case UI_CHAR_INFO_MSG_SUMMARY_VALID:
            ASSERTMSG(out, "summaryIsValid");
            *out = (m_flags & INFO_SUMMARY_VALID) ? 1 : 0;
            return 1;
        case UI_CHAR_INFO_MSG_SHOW:
            Show(static_cast<const char16_t*>(p1));
            return 1;
        default:
            return 0;
        }
    }

    void OnLayout(const FrameMsgRectChanged* r) override {
        // y grows upward here: top starts at the client height and falls. In a 300 by 200 panel
        // the children are 285 wide, and a first child 20 high is placed at y 180.
        const float width = std::max(0.0f, r->clientSize.x - LEFT_MARGIN);
        float top = r->clientSize.y;
        for (uint32_t code : s_order) {
            const uint32_t child = FrameGetChild(FrameId(), code);
            if (!child || !FrameIsShown(child))
                continue;
            const Coord2f size = FrameMeasure(child, Coord2f{width, top});
            FrameSetSize(child, Coord2f{width, size.y});
            top -= size.y;
            FrameSetPos(child, Coord2f{LEFT_MARGIN, top});
            top -= 0.5f * FrameGetTextStyleHeight(FrameGetTextStyle(child));
        }
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        float width = 0, height = 0;
        for (uint32_t code : s_order) {
            const uint32_t child = FrameGetChild(FrameId(), code);
            if (!child || !FrameIsShown(child))
                continue;
            const Coord2f size = FrameMeasure(child, Coord2f{m->w, m->h});
            width = std::max(width, size.x);
            height += size.y + 0.5f * FrameGetTextStyleHeight(FrameGetTextStyle(child));
        }
        m->result->x = std::max(width + LEFT_MARGIN, MIN_WIDTH);
        m->result->y = std::max(height, MIN_HEIGHT);
    }

  private:
    // Null clears the child, so a text from the character shown before does not stay. Other texts
    // get m_sexMark appended, which is why Show sets the mark before its first call.
    void SetText(uint32_t code, const char16_t* coded) {
        if (const uint32_t child = FrameGetChild(FrameId(), code))
            CtlTextSetCodedText(child, coded ? TextEncodeAppendId(coded, m_sexMark) : u"");
    }
    void ShowChild(uint32_t code, bool show) {
        if (const uint32_t child = FrameGetChild(FrameId(), code))
            FrameShow(child, show);
    }

    // Sets visibility anew on each call, since the panel may switch between a character with a
    // summary and one without.
    void Show(const char16_t* name) {
        std::memset(m_name, 0, sizeof m_name);
        for (uint32_t i = 0; name && name[i] && i + 1 < GC_CHAR_NAME_CHARS; ++i)
            m_name[i] = name[i];
        // Zeroed first, so a lookup that writes nothing leaves an empty name. That would equal an
        // empty request, hence the m_name[0] test below.
        GcCharacter entry = {};
        s_procs->GcFindCharacter(m_name, &entry);
        entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        // The list may have changed under the screen: a name it no longer holds has no summary.
        // Names compare up to their terminator (a renamed entry keeps old characters past it).
        const bool found = m_name[0] && !StrCmp(m_name, entry.name, GC_CHAR_NAME_CHARS);
        UiCharSummary summary;
        UiCharSummaryInit(&summary);
        // A size larger than the buffer means the bytes are not all here, so such an entry is not
        // decoded.
        const bool stored = found && entry.dataBytes <= sizeof entry.data;
        // A single zero byte counts as an entry without a summary, and the decoder is not asked
        // about it.
        const bool empty = stored && entry.dataBytes == 1 && entry.data[0] == 0;
        const bool valid =
            stored && !empty && UiCharSummaryDecode(&summary, entry.dataBytes, entry.data, nullptr);
        // Falls back to TEXT_MARK_SEX0 when there is no summary to read the sex from, so a bare
        // name still gets a mark.
        m_sexMark = valid && CharCliAppearanceGet(APPEARANCE_SEX, summary.appearance)
                        ? TEXT_MARK_SEX1
                        : TEXT_MARK_SEX0;
        SetText(UI_CHAR_INFO_CHILD_NAME, TextEncode(TEXT_NAME, TEXT_PARAM_LITERAL1, m_name, 0));
        const uint32_t details[] = {UI_CHAR_INFO_CHILD_CAMPAIGN, UI_CHAR_INFO_CHILD_LEVEL,
                                    UI_CHAR_INFO_CHILD_LOCATION, UI_CHAR_INFO_CHILD_PROFESSIONS,
                                    UI_CHAR_INFO_CHILD_KIND};
        for (uint32_t code : details)
            ShowChild(code, valid);
        ShowChild(UI_CHAR_INFO_CHILD_NO_SUMMARY, !valid);
        if (!valid) {
            m_campaign = -1;
            m_primary = m_secondary = PROFESSION_NONE;
            m_flags = 0;
            SetText(UI_CHAR_INFO_CHILD_NO_SUMMARY, TextEncodeId(TEXT_NO_SUMMARY));
            return;
        }
        m_campaign = int32_t(summary.chapter);
        // Both values pass through Profession: a secondary of 12 is stored as 11, the value that
        // stands for none.
        m_primary = Profession(UiCharSummaryGetProfession(summary));
        m_secondary = Profession(summary.profSecondary);
        m_flags = INFO_SUMMARY_VALID | (summary.isPvp ? INFO_PVP : 0) |
                  (m_secondary != PROFESSION_NONE ? INFO_SECONDARY : 0);
        ShowLocation(summary);
        if (m_flags & INFO_PVP) {
            SetText(UI_CHAR_INFO_CHILD_KIND, TextEncodeId(TEXT_KIND_PVP));
            ShowChild(UI_CHAR_INFO_CHILD_CAMPAIGN, false);
        } else {
            SetText(UI_CHAR_INFO_CHILD_KIND, TextEncodeId(TEXT_KIND_ROLE));
            // Chapters 1 to 5 have their label looked up; for another value, such as 0, the line
            // stays shown but blank.
            const bool labelled = summary.chapter >= 1 && summary.chapter <= CAMPAIGN_LABEL_LAST;
            SetText(UI_CHAR_INFO_CHILD_CAMPAIGN,
                    labelled ? TextEncodeId(ConstChapterGetLabel(summary.chapter)) : nullptr);
        }
        SetText(UI_CHAR_INFO_CHILD_LEVEL,
                TextEncode(TEXT_LEVEL, TEXT_PARAM_NUM1, summary.level, 0));
        ShowProfessions();
    }

    // A guild hall wins over the map: with guild info present, mapId is not looked at. Map 0, a
    // map from MISSIONS up, or a mission without data leaves the line blank.
    void ShowLocation(const UiCharSummary& summary) {
        const char16_t* place = nullptr;
        if (UiCharSummaryHasGuildInfo(summary)) {
            place = TextEncodeId(TEXT_GUILD_HALL);
        } else if (summary.mapId && summary.mapId < MISSIONS) {
            if (const ConstMissionClientData* mission = ConstMissionGet(summary.mapId))
                place = TextEncodeId(mission->name);
        }
        SetText(UI_CHAR_INFO_CHILD_LOCATION,
                place ? TextEncode(TEXT_LOCATION, TEXT_PARAM_CODED1, place, 0) : nullptr);
    }

    // Works from m_primary and m_secondary, so Show must set them first. A secondary without a
    // primary is not shown by itself; it falls through to TEXT_NO_PROFESSION.
    void ShowProfessions() {
        const char16_t* text;
        if (m_primary != PROFESSION_NONE && m_secondary != PROFESSION_NONE) {
            // Both names are nested texts of their own.
            const char16_t* first = TextEncodeId(ConstCharGetProfessionName(m_primary));
            const char16_t* second = TextEncodeId(ConstCharGetProfessionName(m_secondary));
            text = TextEncode(TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED1, first, TEXT_PARAM_CODED1 + 1,
                              second, 0);
        } else if (m_primary != PROFESSION_NONE) {
            text = TextEncodeId(ConstCharGetProfessionName(m_primary));
        } else {
            text = TextEncodeId(TEXT_NO_PROFESSION);
        }
        SetText(UI_CHAR_INFO_CHILD_PROFESSIONS, text);
    }

    char16_t m_name[GC_CHAR_NAME_CHARS] = {};
    int32_t m_campaign = -1;
    uint32_t m_flags = 0;
    uint32_t m_primary = PROFESSION_NONE;
    uint32_t m_secondary = PROFESSION_NONE;
    uint32_t m_sexMark = TEXT_MARK_SEX0;
};

} // namespace uichinfo
} // namespace

int UiCharInfoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The range test relies on the class messages being consecutive, 70 to 75. Without an instance
    // they return 0 and leave the out value unwritten.
    if (hdr->msgId >= UI_CHAR_INFO_MSG_CHAPTER && hdr->msgId <= UI_CHAR_INFO_MSG_SHOW) {
        if (!hdr->param || !*hdr->param)
            return 0;
        return static_cast<uichinfo::CCharInfo*>(CUiCtl::GetInstance(hdr))
            ->ClassMsg(hdr->msgId, p1, p2);
    }
    return UiCtlProc<uichinfo::CCharInfo>(hdr, p1, p2);
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null or a table without
// GcFindCharacter restores the default, which is why Show calls the entry unchecked.
void UiCharInfoInstall(const UiCharInfoProcs* procs) {
    uichinfo::s_procs = procs && procs->GcFindCharacter ? procs : &uichinfo::s_defaults;
}
