/*
 * Runs the travel panel as a frame class. Creation builds the child controls for the kind of
 * location, settles the starting mission and passes it to SetMission, which looks up the preferred
 * district and has Refresh push the state into the controls. Later notifications from the children
 * change that state or go on to the parent as a travel request without data; the destination is
 * read from the panel by a separate message. Children are found by code when needed, so Refresh
 * skips a control that was not created.
 */
#include "ui/game/map/gmmapinfo.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "composite/comptabard.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldistrict.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"
#include "ui/controls/uictlthumb.h"
#include "ui/game/guild/controls/uictltabard.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiutil.h"

#include <cstring>
#include <string>

namespace gmmapinfo {

constexpr uint32_t CLASS_STYLES = 0x28;
constexpr uint32_t FLAG_PORT_LIST = 0x10000;
// Tested in missionFlags: the district chooser is given linkedMission in place of the mission
// itself, while the reported destination keeps the mission.
constexpr uint32_t FLAG_SUCCESSOR = 0x8000000;
constexpr uint32_t KIND_GUILD_HALL = 4;
constexpr uint32_t TEXT_CANCEL = 24, TEXT_TRAVEL = 687, TEXT_PORTS = 697, TEXT_NO_HOLDER = 693,
                   TEXT_BREAK = 7, TEXT_HOLDER_NAME = 510, TEXT_HOLDER = 692,
                   TEXT_HOLDER_FACTION = 694, TEXT_OTHER_FACTION = 3, TEXT_HOLDER_BREAK = 2;
constexpr uint32_t HOLDER_FACTIONS = 2;
constexpr uint32_t TITLE_TEXT_STYLE = 8;
// The first two are matched against the notifyId a child sends to the panel. ITEM_NOTIFY_MOUSE
// belongs to the inner notification that the port list passes on from one of its items.
constexpr uint32_t NOTIFY_CLICK = 6, NOTIFY_SELECTION = 8, ITEM_NOTIFY_MOUSE = 8;
constexpr uint32_t CALLOUT_COLOR = 0x60000000;
constexpr uint32_t CALLOUT_LAYER = 0;
// The tabard stands on its own framed ground, inset from the ground's border.
constexpr uint32_t TABARD_GROUND_ART = 175175;
constexpr Coord2u TABARD_GROUND_ART_SIZE{32, 32};
constexpr unsigned TABARD_GROUND_LAYER = 7;
constexpr FrameInsets TABARD_INSETS{.left = 8, .bottom = 8, .right = 8, .top = 5};

constexpr GmMapInfoProcs s_infoDefault = {
    .preferredDistrict = UiGetPreferredDistrict,
    .districtProc = UiCtlDistrictProc,
    .thumbProc = UiMissionThumbProc,
    .findHolder = GuildCliFindLocationHolder,
    .factionName = ConstCharGetFactionName,
};
// Holds a pointer, not a copy, so an installed table must outlive its use. The two control procs
// are read when a panel is created; the other entries are read at each use, so a swap reaches open
// panels too.
const GmMapInfoProcs* s_info = &s_infoDefault;

// State of one open panel. language, district, mission and territory together form the
// destination; their starting values stand for no choice until SetMission runs.
struct CGmMapInfo : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnNotify(const FrameNotify* n) override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;

    uint32_t frameId = 0;
    int32_t language = UI_DISTRICT_LANGUAGE_NONE;
    int32_t district = -1;
    int32_t mission = int32_t(MISSIONS);
    int32_t territory = UI_DISTRICT_TERRITORY_NONE;
    Coord2f anchor{0, 0};
};

uint32_t Child(const CGmMapInfo* p, uint32_t code) {
    return FrameGetChild(p->frameId, code);
}

// Rewrites the controls from p without changing p, so it can run again whenever the mission or the
// guild data changes. A mission without a record leaves the controls as they were.
void Refresh(CGmMapInfo* p) {
    const ConstMissionClientData* r = GmMapQuery().ConstMissionGet(uint32_t(p->mission));
    if (!r) {
        LogMsg(LOG_ERROR, "Travel panel: mission %d has no record", p->mission);
        return;
    }
    if (uint32_t district = Child(p, GM_MAP_INFO_CHILD_DISTRICT)) {
        uint32_t target = uint32_t(p->mission);
        // A link out of range is ignored. If mission 5 links to a valid 9, the chooser works on 9
        // while p->mission stays 5.
        if ((r->missionFlags & FLAG_SUCCESSOR) && r->linkedMission < MISSIONS)
            target = r->linkedMission;
        UiDistrict d{target, p->territory, p->language, uint32_t(p->district)};
        FrameSendMsg(district, UI_DISTRICT_MSG_SET, &d, nullptr);
    }
    if (uint32_t thumb = Child(p, GM_MAP_INFO_CHILD_THUMB))
        FrameSendMsg(thumb, MISSIONTHUMB_MSG_SET, reinterpret_cast<void*>(uintptr_t(p->mission)),
                     nullptr);
    if (uint32_t title = Child(p, GM_MAP_INFO_CHILD_TITLE))
        CtlTextSetCodedText(title, TextEncodeId(r->name));
    const GuildCliLocationHolder* holder = r->factionThreshold && s_info->findHolder
                                               ? s_info->findHolder(uint32_t(p->mission))
                                               : nullptr;
    std::u16string desc;
    if (holder) {
        // The holder's names come from the server: bounded copies.
        char16_t name[GUILD_NAME_CHARS + 1] = {}, tag[GUILD_TAG_COPY_CHARS + 1] = {};
        // A name may fill its field to the last character with no terminator. The arrays are
        // zeroed and one element longer, so the copies still end in a zero.
        std::memcpy(name, holder->guildName, sizeof holder->guildName);
        std::memcpy(tag, holder->tag, sizeof holder->tag);
        const std::u16string named(TextEncode(TEXT_HOLDER_NAME, TEXT_PARAM_LITERAL1, name,
                                              TEXT_PARAM_LITERAL1 + 1u, tag, 0u));
        const uint32_t faction = holder->side < HOLDER_FACTIONS && s_info->factionName
                                     ? s_info->factionName(holder->side)
                                     : TEXT_OTHER_FACTION;
        const std::u16string factionText(TextEncodeId(faction));
        // Each append takes the coded string so far and returns the longer one, so call order is
        // reading order: guild name and tag, faction and amount, then the location's own
        // description.
        desc = TextEncode(TEXT_HOLDER, TEXT_PARAM_CODED1, named.c_str(), 0u);
        desc = TextEncodeAppendId(desc.c_str(), TEXT_HOLDER_BREAK);
        desc = TextEncodeAppend(desc.c_str(), TEXT_HOLDER_FACTION, TEXT_PARAM_CODED1 + 1u,
                                factionText.c_str(), TEXT_PARAM_NUM1, holder->amount, 0u);
        desc = TextEncodeAppendId(desc.c_str(), TEXT_BREAK);
        desc = TextEncodeAppendId(desc.c_str(), r->description);
    } else if (r->factionThreshold) {
        desc = TextEncodeId(TEXT_NO_HOLDER);
        desc = TextEncodeAppendId(desc.c_str(), TEXT_BREAK);
        desc = TextEncodeAppendId(desc.c_str(), r->description);
    } else {
        desc = TextEncodeId(r->description);
    }
    if (uint32_t view = Child(p, GM_MAP_INFO_CHILD_DESC))
        if (uint32_t page = CtlViewGetPage(view))
            CtlTextMlSetCodedText(page, desc.c_str());
    if (uint32_t tabard = Child(p, GM_MAP_INFO_CHILD_TABARD)) {
        // Refresh also runs when the guild list arrives, so a tabard shown earlier must be hidden
        // again once the holder is gone.
        FrameShow(tabard, holder != nullptr);
        if (holder) {
            CompositeTabard design;
            static_assert(sizeof design == sizeof holder->tabard);
            // The design's bytes are copied into the type the tabard control takes; the assertion
            // stops the build if the two sizes drift apart.
            std::memcpy(&design, &holder->tabard, sizeof design);
            const UiTabardRequest request{0, &design};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, const_cast<UiTabardRequest*>(&request),
                         nullptr);
        }
    }
}

// Makes mission the destination with its preferred district. The instance returns to 0, so a
// choice made for the previous mission does not carry over. The fields must be set before Refresh,
// which reads them.
void SetMission(CGmMapInfo* p, uint32_t mission) {
    int32_t territory = UI_DISTRICT_TERRITORY_NONE;
    uint32_t language = uint32_t(UI_DISTRICT_LANGUAGE_NONE);
    s_info->preferredDistrict(mission, &territory, &language);
    p->territory = territory;
    p->language = int32_t(language);
    p->mission = int32_t(mission);
    p->district = 0;
    Refresh(p);
}

// Without a record kind is 0 and portList false, so an unknown mission gets the plain layout with
// a district chooser. SetMission must follow the creation of the children, because its Refresh
// fills only those that exist.
void Create(CGmMapInfo* p, const GmMapInfoCreate& c) {
    const uint32_t id = p->frameId;
    const ConstMissionClientData* r = GmMapQuery().ConstMissionGet(c.mission);
    const bool portList = r && (r->missionFlags & FLAG_PORT_LIST);
    const uint32_t kind = r ? r->mapType : 0;
    if (uint32_t border = FrameCreate(id, 0, GM_MAP_INFO_CHILD_BORDER_THUMB, UiCtlBorderProc,
                                      nullptr, u"BorderThumb")) {
        FrameSetClassFlags(border, UiCtlBorderProc, 1, 0);
        FrameSetLayer(border, 2);
    }
    FrameCreate(id, 0x222000, GM_MAP_INFO_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
    FrameCreate(id, 0x224000, GM_MAP_INFO_CHILD_TRAVEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_TRAVEL)), u"BtnTravel");
    // A guild hall has no chooser, so its district stays what SetMission stored.
    if (kind != KIND_GUILD_HALL)
        FrameCreate(id, 0x1000, GM_MAP_INFO_CHILD_DISTRICT, s_info->districtProc, nullptr,
                    u"District");
    if (uint32_t thumb = FrameCreate(id, 0x1000, GM_MAP_INFO_CHILD_THUMB, s_info->thumbProc,
                                     nullptr, u"ImgThumb"))
        FrameSetLayer(thumb, 0);
    if (uint32_t tabard = FrameCreate(id, 0, GM_MAP_INFO_CHILD_TABARD, GmMapInfoTabardProc,
                                      nullptr, u"TabardAlliance"))
        FrameSetLayer(tabard, 1);
    CtlViewContent desc{0, CtlTextMlProc, nullptr};
    FrameCreate(id, 0x20000, GM_MAP_INFO_CHILD_DESC, UiCtlViewProc, &desc, u"TxtDesc");
    if (uint32_t title =
            FrameCreate(id, 0xA4000, GM_MAP_INFO_CHILD_TITLE, CtlTextProc, nullptr, u"TxtTitle"))
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    uint32_t mission = c.mission;
    const bool guildHall = kind == KIND_GUILD_HALL;
    if (portList && !guildHall) {
        FrameCreate(id, 0x4000, GM_MAP_INFO_CHILD_GAP_PORTS, UiCtlDividerProc, nullptr,
                    u"GapPorts");
        CtlViewContent ports{0x18000, CtlFrameListSelectProc, nullptr};
        const uint32_t view =
            FrameCreate(id, 0x20000, GM_MAP_INFO_CHILD_PORTS, UiCtlViewProc, &ports, u"ListPorts");
        const uint32_t list = view ? CtlViewGetPage(view) : 0;
        if (list) {
            FrameAddClass(list, UiCtlBorderProc, 0);
            CArray<uint32_t> found{16};
            GmMapGetPortList(r->world, &found);
            for (uint32_t port : found) {
                const ConstMissionClientData* pr = GmMapQuery().ConstMissionGet(port);
                if (!pr || pr->world == r->world)
                    continue;
                // The port's mission id doubles as the item's code, so the list's selection is
                // directly a mission.
                CtlFrameListAddItem(list, 0x4000, port, UiCtlSelectTextProc,
                                    const_cast<char16_t*>(TextEncodeId(pr->name)));
            }
            uint32_t selected = 0;
            // With no port on another world the location itself stays the destination.
            if (CtlFrameListGetSelection(list, &selected))
                mission = selected;
            else
                LogMsg(LOG_ERROR, "Travel panel: mission %u offers no port", c.mission);
        }
        if (uint32_t caption = FrameCreate(id, 0x80000, GM_MAP_INFO_CHILD_TXT_PORTS, CtlTextProc,
                                           nullptr, u"TxtPorts")) {
            CtlTextSetCodedText(caption, TextEncodeId(TEXT_PORTS));
            FrameSetTextStyle(caption, TITLE_TEXT_STYLE);
        }
    } else if (portList) {
        LogMsg(LOG_ERROR, "Travel panel: guild hall %u marked for the port list; none shown",
               c.mission);
    }
    // The guild hall test comes first, as in the branch above, so a guild hall flagged for ports
    // still gets the guild hall form.
    FrameApplyForm(id, guildHall  ? u"GmMapInfo-GuildHall"
                       : portList ? u"GmMapInfo-UsingPortList"
                                  : u"GmMapInfo");
    p->anchor = {c.anchorX, c.anchorY};
    SetMission(p, mission);
    // Holder data can arrive after the panel opens; this message makes GmMapInfoProc call Refresh
    // again.
    FrameRegisterMsg(id, UI_MSG_GUILD_LIST);
}

void OnNotify(CGmMapInfo* p, const FrameNotify& n) {
    switch (n.code) {
    case GM_MAP_INFO_CHILD_CANCEL:
        if (n.notifyId == NOTIFY_CLICK)
            FrameDestroy(p->frameId);
        break;
    case GM_MAP_INFO_CHILD_TRAVEL:
        if (n.notifyId == NOTIFY_CLICK)
            FrameNotifyParent(p->frameId, GM_MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
        break;
    case GM_MAP_INFO_CHILD_DISTRICT:
        if (n.notifyId == NOTIFY_CLICK && n.param1) {
            // The chooser made this choice itself, so no Refresh follows. Its mission is not
            // copied, since it may be the linked one that Refresh passed in.
            const auto& d = *static_cast<const UiDistrict*>(n.param1);
            p->territory = d.territory;
            p->language = d.language;
            p->district = int32_t(d.instance);
        }
        break;
    case GM_MAP_INFO_CHILD_PORTS:
        // A click comes as one notification inside another: n.param1 is the item's own, whose
        // param1 is the mouse data. A single click does nothing here, because the choice arrives
        // separately as NOTIFY_SELECTION.
        if (n.notifyId == NOTIFY_CLICK && n.param1) {
            const auto& item = *static_cast<const FrameNotify*>(n.param1);
            const auto* mouse = static_cast<const FrameMsgMouse*>(item.param1);
            if (item.notifyId == ITEM_NOTIFY_MOUSE && mouse && (mouse->doubleClick & 1))
                FrameNotifyParent(p->frameId, GM_MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
        } else if (n.notifyId == NOTIFY_SELECTION) {
            // Here param1 is the mission id itself, not an address, so zero is not treated as
            // missing.
            SetMission(p, uint32_t(reinterpret_cast<uintptr_t>(n.param1)));
        }
        break;
    default:
        break;
    }
}

// record[0] is the creation data. frameId must be stored before Create, which makes the children
// under it.
void CGmMapInfo::OnCreate(void* const* record) {
    const void* create = record ? record[0] : nullptr;
    ASSERTMSG(create, "msg.createParam");
    frameId = FrameId();
    Create(this, *static_cast<const GmMapInfoCreate*>(create));
}
void CGmMapInfo::OnNotify(const FrameNotify* n) {
    if (n)
        gmmapinfo::OnNotify(this, *n);
}
void CGmMapInfo::OnUpdateContent(const FrameUpdateContentParams* u) {
    if (u && (u->layerMask & 1))
        GmMapCalloutDraw(frameId, anchor, u->clientRect, 0, CALLOUT_LAYER);
}

} // namespace gmmapinfo

void GmMapInfoInstall(const GmMapInfoProcs* procs) {
    gmmapinfo::s_info = procs ? procs : &gmmapinfo::s_infoDefault;
}

// Builds a model from the GmMapCallout geometry and puts it on one layer. With no indices, or when
// the texture, material or model cannot be made, the layer is given zero models. A frame without a
// parent uses the anchor unconverted.
void GmMapCalloutDraw(uint32_t frameId, const Coord2f& parentAnchor, const Rect2f& content,
                      uint32_t sortOrder, unsigned layer) {
    const uint32_t parent = FrameGetParent(frameId);
    const Coord2f anchor = parent ? FrameConvertPoint(parent, parentAnchor, frameId) : parentAnchor;
    Coord2f v[4];
    uint16_t idx[6];
    const uint32_t count = GmMapCallout(anchor, content, v, idx);
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreateSolid(gmmapinfo::CALLOUT_COLOR);
    HANDLE material = texture ? gr.grMaterialCreate(texture, 7, 0, 0x3E0, sortOrder) : nullptr;
    // Each object is released once the next step has used it, so this function keeps no reference
    // of its own.
    if (texture)
        gr.grTextureRelease(texture);
    FrameModelVertex verts[4];
    for (int i = 0; i < 4; ++i)
        verts[i] = FrameModelVertex{v[i].x, v[i].y, 0, 0, 0};
    FrameModel* model =
        material && count ? gr.grModelCreate(verts, 4, idx, count, material, 0, 0) : nullptr;
    if (material)
        gr.grMaterialRelease(material);
    FrameSetLayerModels(frameId, model ? 1 : 0, &model, layer);
    if (model)
        gr.modelRelease(model);
}

// Draws up to two triangles from the anchor to the edges that face it. v[1] is the nearest corner,
// v[2] the other end of its horizontal edge and v[3] the other end of its vertical edge. An anchor
// outside in one direction gives 3 indices, outside in both gives 6, inside or on an edge 0; the
// vertices are filled in each case.
uint32_t GmMapCallout(const Coord2f& a, const Rect2f& c, Coord2f v[4], uint16_t idx[6]) {
    // The bounds are uneven: content 0..100 by 0..50 gives x 5..96 and y 4..53, so b lies 3 beyond
    // the content.
    const float l = c.x0 + 5, t = c.y0 + 4, r = c.x1 - 4, b = c.y1 + 3;
    // The halves come from the content rectangle, not the inner one. An anchor exactly in the
    // middle counts as right and high.
    const bool leftHalf = a.x < (c.x0 + c.x1) / 2, lowHalf = a.y < (c.y0 + c.y1) / 2;
    const float nearX = leftHalf ? l : r, farX = leftHalf ? r : l;
    const float nearY = lowHalf ? t : b, farY = lowHalf ? b : t;
    v[0] = a;
    v[1] = {nearX, nearY};
    v[2] = {farX, nearY};
    v[3] = {nearX, farY};
    uint32_t n = 0;
    if (a.y > b || a.y < t) {
        idx[n++] = 0;
        idx[n++] = 2;
        idx[n++] = 1;
    }
    if (a.x > r || a.x < l) {
        idx[n++] = 0;
        idx[n++] = 1;
        idx[n++] = 3;
    }
    return n;
}

// Insets are answered here without asking the base class. A content update draws the ground over
// outerRect, which takes in those insets, and then goes on to the base.
int GmMapInfoTabardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmmapinfo;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (auto* q = static_cast<FrameBaseQuery*>(p1))
            q->baseProc = UiTabardCtlProc;
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        if (const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
            u && (u->layerMask & 1))
            UiCtlArtGrid(hdr->frameId, u->outerRect, TABARD_GROUND_ART, TABARD_GROUND_ART_SIZE,
                         UI_ART_TEX, TABARD_GROUND_LAYER);
        break;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = TABARD_INSETS;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The base class query concerns the class, so it is answered before an instance is looked up. The
// destination query ends here, while the guild list message still goes on to UiCtlProc after
// Refresh.
int GmMapInfoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmmapinfo;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (auto* q = static_cast<FrameBaseQuery*>(p1)) {
            *q->styles |= CLASS_STYLES;
            q->baseProc = UiCtlDlgProc;
        }
        return 0;
    }
    if (CGmMapInfo* p = GmCtlFind<CGmMapInfo>(hdr)) {
        switch (hdr->msgId) {
        case GM_MAP_INFO_MSG_GET_DESTINATION: {
            ASSERTMSG(p1, "travelDestination");
            *static_cast<GmMapTravelDestination*>(p1) =
                GmMapTravelDestination{p->language, p->district, p->mission, p->territory};
            return 1;
        }
        case UI_MSG_GUILD_LIST:
            Refresh(p);
            break;
        default:
            break;
        }
    }
    return UiCtlProc<CGmMapInfo>(hdr, p1, p2);
}
