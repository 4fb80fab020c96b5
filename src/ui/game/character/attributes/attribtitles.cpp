/*
 * Builds the faction and title pages of the character window, each a scrolled view around a frame
 * list whose rows are driven by one templated procedure. A page adds rows keyed by faction or
 * track number, and each row reads its figures through the shared table behind P(), fills its
 * child controls, then registers for change messages. Messages refresh a row in place, while the
 * page decides which rows exist, are shown and in what order. After a change to the rows or their
 * order the page must run MarkEdges, since gaps and dividers depend on which shown row is first
 * and last.
 */
#include "ui/game/character/attributes/attribtitles.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/material.h"
#include "gr/texturefile.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/character/attributes/attrib_local.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <algorithm>

namespace attribtitles {

constexpr uint32_t TITLES_MSG_STAT = 0x10000066;
// First of four consecutive ids, one per faction index: faction 2 listens for 0x10000069.
// FactionCreate registers the run in a loop that starts at TITLES_MSG_STAT, so these numbers must
// stay adjacent.
constexpr uint32_t UI_MSG_FACTION_MAX_FIRST = 0x10000067;
constexpr uint32_t UI_MSG_PLAYER_TITLE = 0x10000064;
constexpr uint32_t UI_MSG_TITLE_PROGRESS = 0x10000065;

constexpr uint32_t VIEW_STYLES = 0x20080;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t TEXT_STYLES = 0x80300;
constexpr uint32_t BOX_STYLES = 0x18300;
constexpr uint32_t BAR_SKIN = 6;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_FACTION_CAPTION = 31262;
constexpr uint32_t TEXT_TITLE_OF_POINTS = 32924;
constexpr uint32_t TEXT_NO_TITLE = 30909;
constexpr uint32_t TEXT_TIP_TOP = 27531, TEXT_LINE_BREAK = 7, TEXT_TIP_FIRST_SHOWN = 32619;
// Tracks with flag bit 0 have their bar filled against this fixed figure instead of a tier's span.
constexpr uint32_t TITLE_BAR_CAP = 1000;
constexpr uint32_t WORLD_ALL_FACTIONS = 2;
constexpr uint32_t FACTION_ALWAYS = 2;
constexpr uint32_t NOTIFY_RESORT = 6;
constexpr float ROW_GAP = 6, ICON_SIZE = 32, ICON_GAP = 4, DIVIDER_OPACITY = 0.5f;
constexpr uint32_t PLACE_ICON = 0x94, PLACE_TEXT = 0x114, PLACE_ROW = 0x130;

// A row's bar and its tooltip read different stats, so a change to barStat redraws the row and a
// change to tipStat refreshes the tip.
struct FactionConst {
    uint32_t barStat;
    uint32_t tipStat;
    uint32_t tipText;
    uint32_t iconFile;
};
// The position in this table is the faction number used as list code, row parameter, message
// offset and argument to FactionMax, so reordering it means changing those uses too.
constexpr FactionConst s_factions[ATTRIB_FACTIONS] = {
    {1, 2, 695, 191406},
    {3, 4, 696, 191408},
    {11, 12, 27708, 191412},
    {5, 6, 95124, 369945},
};
constexpr uint32_t ICON_TEX_FLAGS = 32, ICON_TEX_OP = 7, ICON_LAYER_FLAGS = 18,
                   ICON_MATERIAL_FLAGS = 992;

// The caller owns the returned material and must close it. Null means that the texture could not
// be created or that the material call itself gave null.
HANDLE DefaultIconMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, ICON_TEX_FLAGS);
    if (!texture)
        return nullptr;
    const uint32_t op = ICON_TEX_OP, layerFlags = ICON_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, ICON_MATERIAL_FLAGS, 0);
    // The local texture handle is released whether or not a material was made, so neither outcome
    // leaks it.
    HandleClose(texture);
    return material;
}

// Maps the index of s_factions to its getter. The getters' number suffixes do not follow that
// index: faction 1 uses Value3 and faction 3 uses Value2.
uint32_t DefaultFactionMax(uint32_t faction) {
    switch (faction) {
    case 0:
        return CharCliGetFactionValue();
    case 1:
        return CharCliGetFactionValue3();
    case 2:
        return CharCliGetFactionValue4();
    case 3:
        return CharCliGetFactionValue2();
    default:
        return 0;
    }
}
// With no mission record the result is 0, which differs from WORLD_ALL_FACTIONS, so
// FactionVisibility then decides by the stats alone.
uint32_t DefaultMapWorld() {
    const ConstMissionClientData* m = ConstMissionGet(MissionCliGetMissionId());
    return m ? m->world : 0;
}
uint32_t DefaultGender(uint32_t player) {
    const CharCliClassRecord* r = CharCliPlayerGetData(player);
    return r ? CharCliAppearanceGet(6, r->appearance) : 0;
}
void DefaultTitleHide() {
    CharCliTitleSendHide();
}

constexpr AttribPageProcs s_attribPageDefaults = {
    .GetStat = CharCliGetStat,
    .FactionMax = DefaultFactionMax,
    .FactionName = ConstCharGetFactionName,
    .MapWorld = DefaultMapWorld,
    .TitleEnum = CharCliTitleProgressEnum,
    .TitleProgress = CharCliTitleProgressGet,
    .Title = CharCliTitleGet,
    .TrackName = CharCliTitleProgressGetName,
    .TrackDesc = CharCliTitleProgressGetDesc,
    .TitleText = CharCliTitleGetText,
    .TitleFormat = CharCliTitleFormat,
    .PlayerId = MissionCliGetPlayerId,
    .PlayerTitle = CharCliPlayerGetTitle,
    .PlayerGender = DefaultGender,
    .TitleDisplay = CharCliTitleSendDisplay,
    .TitleHide = DefaultTitleHide,
    .IconMaterial = DefaultIconMaterial,
};
// Holds the table in use, which starts as the defaults and is replaced by AttribPageInstall.
// constinit demands constant initialization, so the table is ready before any dynamic initializer
// runs.
constinit CUpcall<AttribPageProcs> s_attribPageProcs(&s_attribPageDefaults);

// Looks the table up again at each call, so rows that already exist follow a newly installed table
// at their next read. ConstTitleGet is called directly and does not pass through here.
const AttribPageProcs& P() {
    return s_attribPageProcs.Get();
}

// The list is the page of the view, not a direct child of the window page. Returns 0 when the view
// was not created, and callers must test for that before using the list.
uint32_t PageList(uint32_t page) {
    const uint32_t view = FrameGetChild(page, ATTRIB_PAGE_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Unpacks the number that AttribWord packed when the list item was added. A null record reads as
// 0, which is also a valid faction number.
uint32_t ParamWord(void* const* record) {
    return record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
}

// Bit 0 to the first shown row, bit 1 to the last, 0 to hidden rows.
void MarkEdges(uint32_t list) {
    // Takes the first and last shown rows, then walks the full list, hidden rows included, so that
    // a row which lost its place also loses its old bits. A single shown row gets both bits, 3.
    uint32_t firstFrame = 0, first = 0, lastFrame = 0, last = 0;
    CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &firstFrame, &first);
    CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_LAST, 0, &lastFrame, &last);
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        uint32_t edges = 0;
        if (CtlFrameListIsItemShown(list, code)) {
            // The frame id tells whether a row was found, because code 0 belongs to a real item
            // and can't serve as "none".
            if (firstFrame && code == first)
                edges |= ATTRIB_ROW_EDGE_FIRST;
            if (lastFrame && code == last)
                edges |= ATTRIB_ROW_EDGE_LAST;
        }
        FrameSendMsg(frame, ATTRIB_ROW_MSG_SET_EDGES, AttribWord(edges), nullptr);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
    }
}

void PageCreateView(uint32_t page) {
    const CtlViewContent content = {0, CtlFrameListProc, nullptr};
    if (const uint32_t view = FrameCreate(page, VIEW_STYLES, ATTRIB_PAGE_CHILD_VIEW, UiCtlViewProc,
                                          const_cast<CtlViewContent*>(&content), nullptr))
        FrameAddClass(view, UiCtlBorderProc, 0);
}

// ---- Rows shared ----

struct AttribRow : CUiCtl {
    uint32_t frameId = 0;
    uint32_t item = ~0u; // faction or track; ATTRIB_FACTIONS or ~0 until set
    uint32_t edges = 0;

  protected:
    // Protected, so a row can't be deleted through an AttribRow pointer from outside the
    // hierarchy.
    ~AttribRow() = default;
};

// Brings the divider in line with the edge bits: a row has one unless it is the last shown.
// Repeated calls neither stack dividers nor destroy one twice, as the existing child is looked up
// first.
void RowSetDivider(const AttribRow& r, uint32_t code) {
    const uint32_t divider = FrameGetChild(r.frameId, code);
    const bool wanted = !(r.edges & ATTRIB_ROW_EDGE_LAST);
    if (wanted && !divider) {
        if (const uint32_t d =
                FrameCreate(r.frameId, CHILD_STYLES, code, UiCtlDividerProc, nullptr, nullptr))
            FrameSetOpacity(d, DIVIDER_OPACITY);
    } else if (!wanted && divider) {
        FrameDestroy(divider);
    }
}

void RowSetEdges(AttribRow* r, uint32_t edges, uint32_t dividerCode) {
    edges &= ATTRIB_ROW_EDGE_FIRST | ATTRIB_ROW_EDGE_LAST;
    // MarkEdges sends to each row on every pass, so an unchanged value stops here without a new
    // size pass.
    if (edges == r->edges)
        return;
    r->edges = edges;
    RowSetDivider(*r, dividerCode);
    // The edge bits change the measured height, through the top gap and the divider, so the row
    // has to be sized again.
    FrameUpdateSize(r->frameId);
}

// Children that are absent or hidden are skipped and use up none of the margins. The rectangle is
// passed by pointer and shared between successive calls, so the order of placement decides the
// layout.
void Place(uint32_t frameId, uint32_t code, uint32_t flags, Rect2f* m,
           FrameMarginsParams* params = nullptr) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        if (FrameIsShown(child))
            FrameLayoutInMargins(child, flags, m, params);
}

// The maximum goes first, so that the value arrives when the bar already has the range it belongs
// to.
void SetBar(uint32_t bar, uint32_t max, uint32_t value, const char16_t* caption) {
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, AttribWord(max), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, AttribWord(value), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(caption), nullptr);
}

// ---- Faction rows ----

struct FactionTipParam {
    // Must stay the first member: the factory receives a pointer to the base and casts it back to
    // the whole struct.
    UiTipSourceParam base;
    uint32_t faction;
};

class CFactionTip final : public UiTipSource {
  public:
    explicit CFactionTip(uint32_t faction) : m_faction(faction) {}
    const char16_t* GetText() override {
        // The index needs no check here because FactionTipCreate refuses numbers outside the
        // table.
        const FactionConst& f = s_factions[m_faction];
        return TextEncode(f.tipText, TEXT_PARAM_NUM1, P().GetStat(f.tipStat), 0);
    }
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        return hdr->msgId == TITLES_MSG_STAT &&
               reinterpret_cast<uintptr_t>(p1) == s_factions[m_faction].tipStat;
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override { out->Add(TITLES_MSG_STAT); }

  private:
    uint32_t m_faction;
};

UiTipSource* FactionTipCreate(const UiTipSourceParam* param) {
    const auto* p = reinterpret_cast<const FactionTipParam*>(param);
    return p && p->faction < ATTRIB_FACTIONS ? new CFactionTip(p->faction) : nullptr;
}

void FactionUpdate(const AttribRow& r) {
    const uint32_t bar = FrameGetChild(r.frameId, ATTRIB_FACTION_CHILD_BAR);
    // The range test also stops rows whose creation was refused, since they keep item at
    // ATTRIB_FACTIONS.
    if (!bar || r.item >= ATTRIB_FACTIONS)
        return;
    const uint32_t value = P().GetStat(s_factions[r.item].barStat);
    const uint32_t max = P().FactionMax(r.item);
    SetBar(bar, max, value,
           TextEncode(TEXT_FACTION_CAPTION, TEXT_PARAM_NUM1, value, TEXT_PARAM_NUM1 + 1, max, 0));
}

void FactionCreate(AttribRow* r, void* const* record) {
    const uint32_t faction = ParamWord(record);
    if (faction >= ATTRIB_FACTIONS) {
        LogMsg(LOG_ERROR, "Faction row: faction %u out of range", faction);
        // Leaves the row empty and unregistered. Its item keeps the value ATTRIB_FACTIONS, which
        // the later range checks reject, so stat messages never index the table with it.
        return;
    }
    r->item = faction;
    if (const uint32_t name = FrameCreate(r->frameId, TEXT_STYLES, ATTRIB_FACTION_CHILD_NAME,
                                          CtlTextProc, nullptr, nullptr)) {
        CtlTextSetCodedText(name, TextEncodeId(P().FactionName(faction)));
        CtlTextSetColor(name, &NAME_COLOR);
    }
    if (const uint32_t bar = FrameCreate(r->frameId, CHILD_STYLES, ATTRIB_FACTION_CHILD_BAR,
                                         UiCtlProgressStatProc, nullptr, nullptr)) {
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SKIN, AttribWord(BAR_SKIN), nullptr);
    }
    if (const uint32_t icon = FrameCreate(r->frameId, CHILD_STYLES, ATTRIB_FACTION_CHILD_ICON,
                                          CtlImgProc, nullptr, nullptr)) {
        if (HANDLE material = P().IconMaterial(s_factions[faction].iconFile)) {
            const float natural[2] = {ICON_SIZE, ICON_SIZE}, uv[2] = {1, 1}, pos[2] = {0, 0};
            CtlImgSetImage(icon, material, natural, uv, pos);
            HandleClose(material); // the image keeps its own reference
        }
    }
    const FactionTipParam tip{{.factory = FactionTipCreate}, faction};
    FrameSetTooltip(r->frameId, 0, UiTipSourceProc, &tip, sizeof(tip));
    FrameSetTooltipPlacement(r->frameId, 10, 3, Coord2f{0, 0});
    RowSetDivider(*r, ATTRIB_FACTION_CHILD_DIVIDER);
    // Runs after the bar exists, because FactionUpdate finds it by child code and returns without
    // effect otherwise.
    FactionUpdate(*r);
    // Covers 0x10000066 to 0x1000006A: the stat message and the four maximum messages. The row
    // therefore also receives those of other factions, which RowProc filters out.
    for (uint32_t msg = TITLES_MSG_STAT; msg <= UI_MSG_FACTION_MAX_FIRST + 3; ++msg)
        FrameRegisterMsg(r->frameId, msg);
}

void FactionLayout(const AttribRow& r, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    // Keeps a gap above rows other than the first shown one. RowMeasure adds the same gap, and the
    // two must agree.
    if (!(r.edges & ATTRIB_ROW_EDGE_FIRST))
        FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &m);
    const float top = m.y1;
    FrameMarginsParams icon{0x9, Coord2f{ICON_SIZE, ICON_SIZE}, {}, {}};
    Place(r.frameId, ATTRIB_FACTION_CHILD_ICON, PLACE_ICON, &m, &icon);
    FrameMarginsShrink(ICON_GAP, FRAME_MARGINS_LEFT, &m);
    Place(r.frameId, ATTRIB_FACTION_CHILD_NAME, PLACE_ROW, &m);
    Place(r.frameId, ATTRIB_FACTION_CHILD_BAR, PLACE_ROW, &m);
    if (r.edges & ATTRIB_ROW_EDGE_LAST)
        return;
    // Y grows upwards, so the lower of the text's end and the icon's end marks where the divider
    // may start. With a height of 46, top is 40; if name and bar take 30, m.y1 is 10 and the icon
    // ends at 8, so 8 wins and the gap leaves the divider a top of 2.
    Rect2f d{0, 0, size.x, std::min(m.y1, top - ICON_SIZE)};
    if (d.y1 < 0)
        d.y1 = 0;
    FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &d);
    if (d.y1 >= d.y0)
        Place(r.frameId, ATTRIB_FACTION_CHILD_DIVIDER, PLACE_ROW, &d);
}

// ---- Faction page ----

void FactionVisibility(uint32_t page) {
    const uint32_t list = PageList(page);
    if (!list)
        return;
    // Stats 2, 4 and 6 are the tipStat values of factions 0, 1 and 3. One nonzero value is enough
    // to show all the rows, not just the row it belongs to.
    const bool shown =
        P().MapWorld() == WORLD_ALL_FACTIONS || P().GetStat(2) || P().GetStat(4) || P().GetStat(6);
    for (uint32_t f = 0; f < ATTRIB_FACTIONS; ++f)
        CtlFrameListShowItem(list, f, f == FACTION_ALWAYS || shown);
    CtlFrameListMoveItem(list, FACTION_ALWAYS, CTL_FRAMELIST_REL_FIRST, 0);
    // Comes last because it reads both visibility and order. If the other factions are hidden,
    // faction 2 gets both edge bits and so has neither top gap nor divider.
    MarkEdges(list);
}

// ---- Title rows ----

struct TitleTipParam {
    UiTipSourceParam base;
    uint32_t track;
};

class CTitleTip final : public UiTipSource {
  public:
    explicit CTitleTip(uint32_t track) : m_track(track) {}
    const char16_t* GetText() override {
        // The text is built in a member, so the returned pointer holds until the next GetText call
        // or the end of the tip.
        m_text.Clear();
        const CharCliTitleProgress* p = P().TitleProgress(m_track);
        if (!p)
            return u"";
        const AttribTitleTrack t = AttribTitleTrackOf(*p, P().Title(p->record[2]));
        const uint32_t gender = P().PlayerGender(P().PlayerId());
        const ConstTitleClientData* c = ConstTitleGet(m_track);
        const char16_t* trackName = c ? TextEncodeId(c->name) : u"";
        // Negative nextPoints means there is no further tier: the tip then names the reached title
        // and the track. Otherwise it shows the track's description with the next title, taken
        // from record[4], and the points it needs.
        if (t.nextPoints < 0) {
            const char16_t* title = P().TitleText(t.tier, gender, false);
            TextBufferEncode(&m_text, TEXT_TIP_TOP, TEXT_PARAM_CODED1, title ? title : u"",
                             TEXT_PARAM_CODED1 + 1, trackName, 0);
        } else {
            const char16_t* desc = P().TrackDesc(m_track);
            const char16_t* next = P().TitleText(p->record[4], gender, false);
            const char16_t* points = P().TitleFormat(t.flags, uint32_t(t.nextPoints));
            // A track without a next title reads as its description alone.
            if (!next)
                LogMsg(LOG_ERROR, "Title track %u: no next title name", m_track);
            if (desc)
                TextBufferAppendCoded(
                    &m_text, TextEncodeCoded(desc, TEXT_PARAM_CODED1, next ? next : u"",
                                             TEXT_PARAM_CODED1 + 1, points ? points : u"", 0));
        }
        // Adds which title is the first to be displayable, for a track that has left its zero
        // start but not reached that tier. With firstShownTier 12 and tier 10 the line appears; at
        // tier 12 it does not.
        if (t.tierStart != 0 && t.tier < t.firstShownTier) {
            const char16_t* first = P().TitleText(t.firstShownTier, gender, false);
            TextBufferAppend(&m_text, TEXT_LINE_BREAK, 0);
            TextBufferAppend(&m_text, TEXT_TIP_FIRST_SHOWN, TEXT_PARAM_CODED1, first ? first : u"",
                             0);
        }
        return m_text.Count() ? m_text.Ptr() : u"";
    }
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        // The message carries the track number in p1 itself, so progress on other tracks leaves
        // this tip alone.
        return hdr->msgId == UI_MSG_TITLE_PROGRESS && reinterpret_cast<uintptr_t>(p1) == m_track;
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override { out->Add(UI_MSG_TITLE_PROGRESS); }

  private:
    uint32_t m_track;
    CArray<char16_t> m_text;
};

UiTipSource* TitleTipCreate(const UiTipSourceParam* param) {
    const auto* p = reinterpret_cast<const TitleTipParam*>(param);
    return p ? new CTitleTip(p->track) : nullptr;
}

void TitleUpdate(const AttribRow& r) {
    const CharCliTitleProgress* progress = P().TitleProgress(r.item);
    // Without a progress record the controls keep what they last showed.
    if (!progress)
        return;
    const AttribTitleTrack t = AttribTitleTrackOf(*progress, P().Title(progress->record[2]));
    if (const uint32_t box = FrameGetChild(r.frameId, ATTRIB_TITLE_CHILD_BOX)) {
        // A tier is itself a title id, so it can be compared directly with the title the player
        // displays.
        const bool own = P().PlayerTitle(P().PlayerId()) == t.tier;
        FrameSendMsg(box, CTLBTN_MSG_SET_CHECKED, AttribWord(own), nullptr);
        // Compares title ids as numbers, which relies on ids rising along a track. Below the first
        // shown tier the box is both hidden and disabled, and the disabled state also stops
        // RowProc from passing row clicks to it.
        const bool shown = t.tier >= t.firstShownTier;
        FrameShow(box, shown);
        FrameEnable(box, shown);
    }
    if (const uint32_t bar = FrameGetChild(r.frameId, ATTRIB_TITLE_CHILD_BAR)) {
        const AttribTitleBar b = AttribTitleBarOf(t);
        CArray<char16_t> caption;
        // Tests for bit 1 set with bit 0 clear: flags 2 and 6 pass, 3 does not. These tracks show
        // two numbers, points and target; at the top tier, where there is no next target,
        // tierStart takes its place.
        if ((t.flags & 3) == 2) {
            const uint32_t next = t.nextPoints < 0 ? t.tierStart : uint32_t(t.nextPoints);
            TextBufferEncode(&caption, TEXT_TITLE_OF_POINTS, TEXT_PARAM_NUM1, t.points,
                             TEXT_PARAM_NUM1 + 1, next, 0);
        } else if (const char16_t* f = P().TitleFormat(t.flags, t.points)) {
            TextBufferAppendCoded(&caption, f);
        }
        const char16_t* name = P().TrackName(r.item);
        SetBar(bar, b.max, b.value,
               name ? TextEncodeCoded(name, TEXT_PARAM_CODED1, caption.Ptr(), 0) : caption.Ptr());
    }
    if (const uint32_t text = FrameGetChild(r.frameId, ATTRIB_TITLE_CHILD_TEXT)) {
        const uint32_t gender = P().PlayerGender(P().PlayerId());
        const char16_t* coded = nullptr;
        // A level of 0 means no title has been reached, or none was found for the tier, so the row
        // falls back to a text built from the track's own name.
        if (t.titleLevel)
            coded = P().TitleText(t.tier, gender, true);
        else if (const ConstTitleClientData* c = ConstTitleGet(r.item))
            coded = TextEncode(TEXT_NO_TITLE, TEXT_PARAM_CODED1, TextEncodeId(c->name), 0);
        CtlTextSetCodedText(text, coded ? coded : u"");
    }
}

void TitleCreate(AttribRow* r, void* const* record) {
    r->item = ParamWord(record);
    FrameCreate(r->frameId, BOX_STYLES, ATTRIB_TITLE_CHILD_BOX, UiCtlBtnProc, nullptr, nullptr);
    if (const uint32_t bar = FrameCreate(r->frameId, CHILD_STYLES, ATTRIB_TITLE_CHILD_BAR,
                                         UiCtlProgressStatProc, nullptr, nullptr))
        FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SKIN, AttribWord(BAR_SKIN), nullptr);
    FrameCreate(r->frameId, TEXT_STYLES, ATTRIB_TITLE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    const TitleTipParam tip{{.factory = TitleTipCreate}, r->item};
    FrameSetTooltip(r->frameId, 0, UiTipSourceProc, &tip, sizeof(tip));
    FrameSetTooltipPlacement(r->frameId, 10, 3, Coord2f{32, 0});
    RowSetDivider(*r, ATTRIB_TITLE_CHILD_DIVIDER);
    // Needs the box, bar and text created above, since it fills only the children it can find.
    TitleUpdate(*r);
    FrameRegisterMsg(r->frameId, UI_MSG_PLAYER_TITLE);
    FrameRegisterMsg(r->frameId, UI_MSG_TITLE_PROGRESS);
}

// Treats the box's state as the player's wish: checked asks for this track's title to be
// displayed, unchecked for none. An absent box counts as unchecked. The mark is set again from the
// player's actual title when UI_MSG_PLAYER_TITLE arrives.
void TitleBoxClicked(const AttribRow& r) {
    const uint32_t box = FrameGetChild(r.frameId, ATTRIB_TITLE_CHILD_BOX);
    uint32_t checked = 0;
    if (box)
        FrameSendMsg(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    if (checked)
        P().TitleDisplay(r.item);
    else
        P().TitleHide();
}

void TitleLayout(const AttribRow& r, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    if (!(r.edges & ATTRIB_ROW_EDGE_FIRST))
        FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &m);
    // The box is placed before text and bar, so they share the width it leaves. RowMeasure
    // subtracts the box's width in the same way.
    Place(r.frameId, ATTRIB_TITLE_CHILD_BOX, PLACE_ICON, &m);
    Place(r.frameId, ATTRIB_TITLE_CHILD_TEXT, PLACE_TEXT, &m);
    Place(r.frameId, ATTRIB_TITLE_CHILD_BAR, PLACE_ROW, &m);
    if (r.edges & ATTRIB_ROW_EDGE_LAST)
        return;
    Rect2f d{0, 0, size.x, m.y1};
    FrameMarginsShrink(ROW_GAP, FRAME_MARGINS_TOP, &d);
    // A row too short for the gap would give the divider an inverted rectangle, so it is not
    // placed then.
    if (d.y1 >= d.y0)
        Place(r.frameId, ATTRIB_TITLE_CHILD_DIVIDER, PLACE_ROW, &d);
}

// Hidden children count as zero, matching Place, which gives them no room.
Coord2f ChildSize(uint32_t frameId, uint32_t code, float w) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child && FrameIsShown(child) ? FrameMeasure(child, Coord2f{w, 0}) : Coord2f{0, 0};
}

// The rows measure to the shape their layout gives them.
Coord2f RowMeasure(const AttribRow& r, bool faction, float w) {
    // For a faction row with name 14 high, bar 22 and divider 2, the body is max(32, 36) = 36. A
    // middle row adds 6 above, 6 below and the divider for 50; a first row comes to 44 and a last
    // row to 42.
    float h = 0, width = 0;
    if (faction) {
        const float column = std::max(w - ICON_SIZE - ICON_GAP, 0.0f);
        const Coord2f name = ChildSize(r.frameId, ATTRIB_FACTION_CHILD_NAME, column);
        const Coord2f bar = ChildSize(r.frameId, ATTRIB_FACTION_CHILD_BAR, column);
        h = std::max(ICON_SIZE, name.y + bar.y);
        width = ICON_SIZE + ICON_GAP + std::max(name.x, bar.x);
    } else {
        const Coord2f box = ChildSize(r.frameId, ATTRIB_TITLE_CHILD_BOX, w);
        const float column = std::max(w - box.x, 0.0f);
        const Coord2f text = ChildSize(r.frameId, ATTRIB_TITLE_CHILD_TEXT, column);
        const Coord2f bar = ChildSize(r.frameId, ATTRIB_TITLE_CHILD_BAR, column);
        h = std::max(box.y, text.y + bar.y);
        width = box.x + std::max(text.x, bar.x);
    }
    if (!(r.edges & ATTRIB_ROW_EDGE_FIRST))
        h += ROW_GAP;
    if (!(r.edges & ATTRIB_ROW_EDGE_LAST)) {
        const uint32_t code = faction ? ATTRIB_FACTION_CHILD_DIVIDER : ATTRIB_TITLE_CHILD_DIVIDER;
        h += ROW_GAP + ChildSize(r.frameId, code, w).y;
    }
    return Coord2f{width, h};
}

// A faction row or a title row: the kind is known before the row is built.
template <bool Faction> struct KindRow final : AttribRow {
    // Until OnCreate has read the parameter, item holds a value that stands for no faction or
    // track.
    KindRow() { item = Faction ? ATTRIB_FACTIONS : ~0u; }
    void OnCreate(void* const* record) override {
        frameId = FrameId();
        if (Faction)
            FactionCreate(this, record);
        else
            TitleCreate(this, record);
    }
};

template <bool faction> int RowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // May be null when no row object is attached to the frame, hence the test of r in each case
    // that uses it.
    AttribRow* r = GmCtlFind<AttribRow>(hdr);
    const uint32_t divider = faction ? ATTRIB_FACTION_CHILD_DIVIDER : ATTRIB_TITLE_CHILD_DIVIDER;
    switch (hdr->msgId) {
    case ATTRIB_ROW_MSG_SET_EDGES:
        if (r)
            RowSetEdges(r, uint32_t(reinterpret_cast<uintptr_t>(p1)), divider);
        return 1;
    case FRAME_MSG_RECT_CHANGED:
        if (r && p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            if (faction)
                FactionLayout(*r, size);
            else
                TitleLayout(*r, size);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (r && !faction && p1) {
            const auto& mouse = *static_cast<const FrameMsgMouse*>(p1);
            const uint32_t box = FrameGetChild(r->frameId, ATTRIB_TITLE_CHILD_BOX);
            // A left click on the row is forwarded to the box, so the row acts as one large check
            // button. The box then reports back through FRAME_MSG_NOTIFY, and the title request is
            // made there.
            if (mouse.button == FRAME_MOUSE_BUTTON_LEFT && (mouse.over & 1) && box && FrameIsEnabled(box))
                FrameSendMsg(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
        }
        break;
    case FRAME_MSG_MEASURE:
        if (r && p1) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            if (m->result)
                *m->result = RowMeasure(*r, faction, m->w);
            return 1;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (r && !faction && p1) {
            const auto& n = *static_cast<const FrameNotify*>(p1);
            if (n.code == ATTRIB_TITLE_CHILD_BOX && n.notifyId == CTLBTN_NOTIFY_CLICK)
                TitleBoxClicked(*r);
        }
        break;
    case UI_MSG_PLAYER_TITLE:
        // Here p1 points to words of which the first is the player, unlike the progress and stat
        // messages, where p1 is the number itself. Title changes of other players are ignored.
        if (r && !faction && p1 && static_cast<const uintptr_t*>(p1)[0] == P().PlayerId())
            TitleUpdate(*r);
        return 1;
    case UI_MSG_TITLE_PROGRESS:
        if (r && !faction && reinterpret_cast<uintptr_t>(p1) == r->item) {
            TitleUpdate(*r);
            FrameNotifyParent(r->frameId, NOTIFY_RESORT, nullptr, nullptr);
        }
        return 1;
    case TITLES_MSG_STAT:
        if (r && faction && r->item < ATTRIB_FACTIONS &&
            reinterpret_cast<uintptr_t>(p1) == s_factions[r->item].barStat)
            FactionUpdate(*r);
        return 1;
    default:
        // The faction's own maximum message is computed from item, so it can't be a case label.
        // For faction 3 it is 0x1000006A.
        if (r && faction && r->item < ATTRIB_FACTIONS &&
            hdr->msgId == UI_MSG_FACTION_MAX_FIRST + r->item) {
            FactionUpdate(*r);
            return 1;
        }
        // Maximum messages for the other factions end here and do not reach the base procedure.
        if (faction && hdr->msgId > TITLES_MSG_STAT && hdr->msgId <= UI_MSG_FACTION_MAX_FIRST + 3)
            return 1;
        break;
    }
    // Messages not answered above, creation among them, go on to the control base, which works
    // with the KindRow of this kind.
    return UiCtlProc<KindRow<faction>>(hdr, p1, p2);
}

bool TrackOf(uint32_t code, AttribTitleTrack* out) {
    const CharCliTitleProgress* p = P().TitleProgress(code);
    if (!p)
        return false;
    *out = AttribTitleTrackOf(*p, P().Title(p->record[2]));
    return true;
}

void TitleAdd(uint32_t list, uint32_t track) {
    // Makes adding idempotent: a track that already has a row keeps it, so the page may call this
    // on each progress message.
    if (!CtlFrameListGetItemFrameId(list, track))
        CtlFrameListAddItem(list, 0, track, AttribTitleRowProc, AttribWord(track));
}

} // namespace attribtitles

using namespace attribtitles;

void AttribPageInstall(const AttribPageProcs* procs) {
    s_attribPageProcs.Install(procs);
}

// The initializers follow the member order of AttribTitleTrack, so reordering the struct would
// silently shift values. The signed cast turns a stored 0xFFFFFFFF into -1, read elsewhere as "no
// further tier". A null title gives level 0.
AttribTitleTrack AttribTitleTrackOf(const CharCliTitleProgress& p, const CharCliTitle* title) {
    return AttribTitleTrack{p.record[0],
                            p.record[1],
                            p.record[2],
                            p.record[3],
                            int32_t(p.record[5]),
                            p.record[7],
                            title ? title->level : 0};
}

// Gives progress within the current tier, not overall. With tierStart 100, nextPoints 250 and 160
// points the result is max 150, value 60. Max is at least 1, which Fraction relies on when it
// divides.
AttribTitleBar AttribTitleBarOf(const AttribTitleTrack& t) {
    // Tested before nextPoints, so a track with bit 0 is measured against the cap even at its top
    // tier: 1500 points give 1000 of 1000.
    if (t.flags & 1)
        return AttribTitleBar{TITLE_BAR_CAP, std::min(t.points, TITLE_BAR_CAP)};
    if (t.nextPoints < 0)
        return AttribTitleBar{1, 1};
    // Points outside the tier's span would wrap: the bar shows them clamped.
    const uint32_t next = uint32_t(t.nextPoints);
    const uint32_t max = next > t.tierStart ? next - t.tierStart : 1;
    const uint32_t value = t.points > t.tierStart ? std::min(t.points - t.tierStart, max) : 0;
    return AttribTitleBar{max, value};
}

namespace attribtitles {
float Fraction(const AttribTitleTrack& t) {
    if (t.flags & 1)
        return float(std::min(t.points, TITLE_BAR_CAP)) / float(TITLE_BAR_CAP);
    if (t.nextPoints < 0)
        return 1;
    const AttribTitleBar b = AttribTitleBarOf(t);
    return float(b.value) / float(b.max);
}
// Ranks tracks without a title as 2, titled tracks with flag bit 0 as 1 and other titled tracks as
// 0.
uint32_t Group(const AttribTitleTrack& t) {
    return t.titleLevel == 0 ? 2 : (t.flags & 1);
}
} // namespace attribtitles

// Compares by falling weight: tracks with a further tier ahead of finished ones, higher group,
// lower title level, then smaller fraction. Two equal tracks give true both ways, so this is not
// the strict ordering that std::sort requires.
bool AttribTitleGoesBefore(const AttribTitleTrack& a, const AttribTitleTrack& b) {
    const bool topA = a.nextPoints < 0, topB = b.nextPoints < 0;
    if (topA != topB)
        return topB;
    if (Group(a) != Group(b))
        return Group(a) >= Group(b);
    if (a.titleLevel != b.titleLevel)
        return a.titleLevel < b.titleLevel;
    return Fraction(a) <= Fraction(b);
}

// The list passes frame ids, and a row's code is its track number. If either track has no progress
// record the result is 0, as when a does not go before b.
int AttribTitleCompare(uint32_t itemA, uint32_t itemB) {
    AttribTitleTrack a{}, b{};
    const uint32_t codeA = FrameGetCode(itemA), codeB = FrameGetCode(itemB);
    if (!TrackOf(codeA, &a) || !TrackOf(codeB, &b))
        return 0;
    return AttribTitleGoesBefore(a, b) ? 1 : 0;
}

int AttribFactionRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return RowProc<true>(hdr, p1, p2);
}

int AttribTitleRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return RowProc<false>(hdr, p1, p2);
}

int AttribFactionPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        PageCreateView(hdr->frameId);
        if (const uint32_t list = PageList(hdr->frameId))
            for (uint32_t f = 0; f < ATTRIB_FACTIONS; ++f)
                CtlFrameListAddItem(list, 0, f, AttribFactionRowProc, AttribWord(f));
        // Must follow the adding of rows, as it shows, hides and moves rows that are already in
        // the list.
        FactionVisibility(hdr->frameId);
        FrameRegisterMsg(hdr->frameId, TITLES_MSG_STAT);
        break;
    case TITLES_MSG_STAT: {
        const uintptr_t stat = reinterpret_cast<uintptr_t>(p1);
        if (stat == 2 || stat == 4)
            FactionVisibility(hdr->frameId);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribTitlePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        PageCreateView(hdr->frameId);
        if (const uint32_t list = PageList(hdr->frameId)) {
            // Set before the first row is added, so the comparison is in place when the rows go
            // in.
            CtlFrameListSetSortHandler(list, AttribTitleCompare);
            uint32_t index = 0;
            // Bounded: a service list that never ends can't hang the window.
            for (uint32_t n = 0; n < CHAR_MAX_TITLES; ++n) {
                // The index is a cursor that the call advances through the pointer; a negative
                // track ends the list.
                const int32_t track = P().TitleEnum(&index);
                if (track < 0)
                    break;
                TitleAdd(list, uint32_t(track));
            }
            MarkEdges(list);
        }
        FrameRegisterMsg(hdr->frameId, UI_MSG_TITLE_PROGRESS);
        break;
    case UI_MSG_TITLE_PROGRESS:
        if (const uint32_t list = PageList(hdr->frameId)) {
            const uintptr_t track = reinterpret_cast<uintptr_t>(p1);
            // The range is checked on the full pointer-sized value before it is narrowed to 32
            // bits. Tracks without a progress record get no row.
            if (track < CHAR_MAX_TITLES && P().TitleProgress(uint32_t(track)))
                TitleAdd(list, uint32_t(track));
            // The row has refreshed from the same notice or will read the same figures.
            if (track < CHAR_MAX_TITLES && CtlFrameListGetItemFrameId(list, uint32_t(track)))
                FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM, AttribWord(track), nullptr);
            // A new or moved row can change which one is first or last, so the edges are worked
            // out again after the sort.
            MarkEdges(list);
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
