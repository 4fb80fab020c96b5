/*
 * Shows the roster of one party at a time and lets the viewer switch parties by picture buttons.
 * The panel has two children, a switch and a scrolling view. The switch makes a button for the
 * first party of each team and holds the chosen party; the panel asks for it by message and keeps
 * no copy. A new choice must therefore reach the switch before the panel destroys and recreates
 * the view. Button pictures combine a tinted solid texture with the guild's emblem, if there is
 * one. Team, texture and material calls go through a replaceable table of functions.
 */
#include "ui/game/party/ptobserve.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlview.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "img/imgfmt.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "game/mission/msnteam.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ptobserve {

constexpr uint32_t SWITCH_STYLES = 0x300;
constexpr uint32_t VIEW_STYLES = 0x20300;
constexpr uint32_t ROSTER_STYLES = 0x300;
constexpr uint32_t PARTY_BUTTON_STYLES = 0x850000;
constexpr uint32_t MENU_BUTTON_STYLES = 0x1000000;
constexpr uint32_t TEXT_MENU_TIP = 1234;
constexpr uint32_t TIP_PLACE_FLAGS = 8, TIP_PLACE_VALUE = 1;
// The room in CreateSwitch's array; teams beyond it get no button.
constexpr uint32_t TEAMS_MAX = 64;
constexpr float BUTTON_SIZE = 24.0f;
constexpr float BUTTON_GAP = 1.0f;
constexpr float MENU_GAP = 8.0f;
// Equal to BUTTON_SIZE plus BUTTON_GAP, so rows are spaced like the buttons within a row.
constexpr float ROW_STEP = 25.0f;
constexpr float PANEL_GAP = 8.0f;
constexpr uint32_t FALLBACK_COLOR = 7;
constexpr uint32_t SOLID_RED = 0xFFFF0000;
constexpr float COLOR_DARKEN = 0.3f;
constexpr float EMBLEM_BRIGHTEN = 0.6f;
// An index into the words that partyGuild returns; the word there is passed to emblemFile.
constexpr uint32_t TABARD_EMBLEM_WORD = 5;
// Bit 5, matching LAYER_MATERIAL: the content update tests this bit and the drawing fills that
// layer, so the two must change together.
constexpr uint32_t CONTENT_MASK = 0x20;
constexpr unsigned LAYER_MATERIAL = 5;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SOLID_DIM = 4;
// Both textures of a party button are colour-adjusted (the emblem also loses levels): only a
// modifiable texture may be, so both are made so.
constexpr uint32_t EMBLEM_TEXTURE_FLAGS = 16 | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr float BUTTON_INSET = 2.0f;
constexpr float BUTTON_PRESS_SHIFT = 1.0f;
constexpr float BUTTON_MEASURE = 32.0f;

// ---- Default services ----

HANDLE SolidTexture(uint32_t argb) {
    // 4 by 4 pixels of 4 bytes each make 64 bytes, which form the texture's single level.
    uint8_t pixels[SOLID_DIM * SOLID_DIM * 4];
    for (uint32_t i = 0; i < SOLID_DIM * SOLID_DIM; ++i)
        std::memcpy(pixels + 4 * i, &argb, 4);
    uint8_t* levels[1] = {pixels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{SOLID_DIM, SOLID_DIM}, 1,
                           GR_TEXTURE_ENABLE_MODIFICATION);
}
// The caller owns the returned handle; PtObserveBuildMaterial closes it through the service table.
HANDLE LoadTexture(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, EMBLEM_TEXTURE_FLAGS);
}
void AdjustColor(HANDLE texture, const ColorAdjust& a) {
    GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
}
// Drops two levels and then unpacks the texture. PtObserveBuildMaterial runs this before it
// adjusts the emblem's colour.
void PrepareEmblem(HANDLE texture) {
    GrTextureRemoveLevel(texture, false);
    GrTextureRemoveLevel(texture, false);
    GrTextureUnpack(texture, true);
}
// The tables below have room for two layers, so any count but 1 or 2 gives null without reaching
// GrMaterialCreate.
HANDLE Material(uint32_t layers, const HANDLE* textures) {
    const uint32_t ops[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA};
    const uint32_t flags[2] = {0, 0};
    if (layers == 0 || layers > 2)
        return nullptr;
    return GrMaterialCreate(layers, textures, ops, flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
}
// Designated initialisers must follow the order in which PtObserveSvcProcs declares its members.
constexpr PtObserveSvcProcs s_observeSvcDefaults = {
    .enumTeams = MissionCliEnumTeams,
    .teamParty = MissionCliGetTeamParty,
    .partyGuild = MissionCliGetPartyGuild,
    .emblemFile = ConstGuildGetEmblemFile,
    .colorRecord = ConstColorGetTeamRecord,
    .solidTexture = SolidTexture,
    .loadTexture = LoadTexture,
    .adjustColor = AdjustColor,
    .prepareEmblem = PrepareEmblem,
    .material = Material,
    .close = HandleClose,
};
// constinit rules out dynamic initialisation, so the table is ready before any constructor of a
// static object can ask for it.
constinit CUpcall<PtObserveSvcProcs> s_observeSvc(&s_observeSvcDefaults);

void* ObservePtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// ---- Party button ----

struct Button final : CUiCtl {
    void OnDestroy() override;
    void OnUpdateContent(const FrameUpdateContentParams* params) override;

    // Owned by the button and replaced only through SetMaterial; null means that nothing is drawn.
    HANDLE material = nullptr;
};

// Takes ownership of the new material and closes the old one; OnDestroy passes null to release the
// last. The handle must be a new one, since passing the one already held would close it while the
// button keeps it. The invalidation brings on the redraw through OnUpdateContent.
void SetMaterial(uint32_t frame, Button* b, HANDLE material) {
    if (b->material)
        PtObserveSvc().close(b->material);
    b->material = material;
    FrameInvalidateContent(frame);
}

void DrawMaterial(uint32_t frame, const Button& b, Coord2f size) {
    if (!b.material)
        return;
    // Inset on each side; a pushed or checked button's face sits a little lower.
    uint32_t checked = 0, pushed = 0;
    FrameSendMsg(frame, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    FrameSendMsg(frame, CTLBTN_MSG_GET_PUSHED, nullptr, &pushed);
    const float down = (checked || pushed) ? BUTTON_PRESS_SHIFT : 0.0f;
    // For a 24 by 24 button the face spans 2 to 22 both ways. Pressed, only y moves, to 1 to 21,
    // which is lower because y runs up.
    const Rect2f rect = {BUTTON_INSET, BUTTON_INSET - down, size.x - BUTTON_INSET,
                         size.y - BUTTON_INSET - down};
    FrameModel* model = nullptr;
    FrameSetLayerModel(frame, rect, b.material, Coord2f{1, 1}, Coord2f{0, 0}, LAYER_MATERIAL,
                       &model);
    if (!model)
        return;
    // The texture's rows run top down; the frame's y runs up.
    const float flipV[12] = {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 1, 0};
    const FrameRendererProcs& gr = FrameRendererGet();
    // The matrix leaves u alone and turns v into 1 - v, so v = 0 reads the far end of the texture.
    gr.modelSetTextureTransform(model, 0, flipV);
    // The model pointer is given back here, so changes to the model have to come before this line.
    gr.modelRelease(model);
}

// ---- Switch ----

struct Switch final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // The party id of the checked button, or 0 for none.
    uint32_t selected = 0;
};

// Id 0 is ruled out as well, because it stands for no selection in Switch::selected.
bool ValidParty(uint32_t party) {
    // The button's code is party id + 1: the largest id would take the menu button's code.
    return party != 0 && party != 0xFFFFFFFFu;
}

// Empty text leaves the button without a tooltip. The length is passed in bytes: 10 characters of
// char16_t count as 20.
void SetTip(uint32_t button, const CArray<char16_t>& coded) {
    if (!coded.Count())
        return;
    FrameSetTooltip(button, 0, UiTipTextProc, coded.Ptr(),
                    coded.Count() * uint32_t(sizeof(char16_t)));
    FrameSetTooltipPlacement(button, TIP_PLACE_FLAGS, TIP_PLACE_VALUE, Coord2f{0, 0});
}

// Moves the check mark: the old button is unchecked and put back on layer 0 before the new one is
// checked and put on layer 1. A party without a button still clears the old choice, so nothing is
// selected afterwards.
void Select(uint32_t frame, Switch* s, uint32_t party) {
    if (const uint32_t old = s->selected ? FrameGetChild(frame, s->selected + 1) : 0) {
        FrameSendMsg(old, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
        FrameSetLayer(old, 0);
    }
    const uint32_t button = ValidParty(party) ? FrameGetChild(frame, party + 1) : 0;
    if (!button) {
        LogMsg(LOG_ERROR, "Observe switch: party %u has no button; nothing is selected", party);
        s->selected = 0;
        return;
    }
    s->selected = party;
    FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, ObservePtr(1), nullptr);
    FrameSetLayer(button, 1);
}

void CreateSwitch(uint32_t frame, Switch* s) {
    const PtObserveSvcProcs& svc = PtObserveSvc();
    uint32_t teams[TEAMS_MAX] = {};
    // Should enumTeams report more teams than it was given room for, the count is cut to 64 and
    // the loop stays inside the array.
    const uint32_t count = std::min(svc.enumTeams(teams, TEAMS_MAX), TEAMS_MAX);
    uint32_t first = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t party = svc.teamParty(teams[i], 0);
        // The button's code comes from the party id, so a party that already has a button is
        // refused: a second one would need the same code.
        if (!ValidParty(party) || FrameGetChild(frame, party + 1)) {
            LogMsg(LOG_ERROR, "Observe switch: team %u has no usable first party (%u)", teams[i],
                   party);
            continue;
        }
        const uint32_t button = FrameCreate(frame, PARTY_BUTTON_STYLES, party + 1,
                                            PtObserveButtonProc, nullptr, nullptr);
        if (!button)
            continue;
        // The button has no material until it gets this message, and draws none.
        FrameSendMsg(button, OBSERVE_BUTTON_MSG_BUILD, ObservePtr(party), nullptr);
        CArray<char16_t> name(32);
        PtPartyDisplayName(party, &name);
        SetTip(button, name);
        // Set only once the button exists, so the default choice below always has a button to
        // check.
        if (!first)
            first = party;
    }
    // Without any usable team the selection stays 0, and the panel then shows no roster.
    if (first)
        Select(frame, s, first);
    if (const uint32_t menu = FrameCreate(frame, MENU_BUTTON_STYLES, OBSERVE_SWITCH_CHILD_MENU,
                                          PtObserveButtonProc, nullptr, nullptr)) {
        CArray<char16_t> tip(8);
        TextBufferEncodeId(&tip, TEXT_MENU_TIP);
        SetTip(menu, tip);
    }
}

// Lays the buttons out in rows from the top left; the extent used. place may be null.
template <class F> Coord2f FlowButtons(uint32_t frame, float width, F&& place) {
    // x is the next left edge, row the distance from the top to the current row, and extent the
    // widest right edge so far.
    float x = 0, row = 0, extent = 0;
    bool any = false;
    for (uint32_t b = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); b;
         b = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, b)) {
        // Wraps when the button's right edge would pass the width. At width 100 the limit for x is
        // 76, so buttons go to 0, 25, 50 and 75, and the fifth, at 100, starts a new row. The
        // first button is let through even if the width is too small for it.
        if (any && x > width - BUTTON_SIZE) {
            x = 0;
            row += ROW_STEP;
        }
        place(b, x, row);
        extent = std::max(extent, x + BUTTON_SIZE);
        any = true;
        const uint32_t next = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, b);
        // The gap is chosen one button ahead, so that the menu button stands 8 units off instead
        // of 1. If the menu button wraps, x returns to 0 and the gap is lost.
        const bool nextIsMenu = next && FrameGetCode(next) == OBSERVE_SWITCH_CHILD_MENU;
        x += BUTTON_SIZE + (nextIsMenu ? MENU_GAP : BUTTON_GAP);
    }
    // Without children the extent is zero, not the height of an empty row.
    return any ? Coord2f{extent, row + BUTTON_SIZE} : Coord2f{0, 0};
}

void OnSwitchNotify(uint32_t frame, Switch* s, const FrameNotify& n) {
    if (n.code == OBSERVE_SWITCH_CHILD_MENU) {
        if (n.notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        Coord2f pos{}, size{};
        FrameGetRect(n.frameId, &pos, &size, nullptr, nullptr);
        // The menu button's rectangle and the current party go to the parent together. The record
        // is a local, so its address holds only during the notification.
        PtObserveMenuRect rect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y, s->selected};
        FrameNotifyParent(frame, OBSERVE_SWITCH_NOTIFY_MENU, &rect, nullptr);
        return;
    }
    if (n.notifyId != CTLBTN_NOTIFY_CHECKED)
        return;
    // Reverses the code rule of CreateSwitch, where a party's button has the code party id + 1.
    const uint32_t party = n.code - 1;
    // The choice must be stored before the parent is told: the panel answers the notification by
    // asking the switch for its party.
    Select(frame, s, party);
    FrameNotifyParent(frame, OBSERVE_SWITCH_NOTIFY_PARTY, ObservePtr(party), nullptr);
}

// ---- Panel ----

uint32_t SwitchParty(uint32_t frame) {
    // Stays 0 if there is no switch, which the caller treats as no party chosen.
    uint32_t party = 0;
    if (const uint32_t sw = FrameGetChild(frame, OBSERVE_CHILD_SWITCH))
        FrameSendMsg(sw, OBSERVE_SWITCH_MSG_GET_PARTY, &party, nullptr);
    return party;
}

// The party is a create value of the roster, so a new choice means a new view. The old view has to
// go first, because the new one takes the same child code. With no party chosen the panel is left
// without a view and its parent is not notified.
void RebuildRoster(uint32_t frame) {
    if (const uint32_t old = FrameGetChild(frame, OBSERVE_CHILD_VIEW))
        FrameDestroy(old);
    const uint32_t party = SwitchParty(frame);
    if (!party) {
        LogMsg(LOG_ERROR, "Observe panel: no party is chosen; no roster is shown");
        return;
    }
    CtlViewContent content = {ROSTER_STYLES, PtRosterProc, ObservePtr(party)};
    FrameCreate(frame, VIEW_STYLES, OBSERVE_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
    FrameInvalidateLayout(frame);
    FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_VALUE, ObservePtr(party), nullptr);
}

// Used by both layout and measuring, so that they agree on the room the wrapped buttons need.
// Without a switch the height is 0.
float SwitchHeight(uint32_t frame, float width) {
    const uint32_t sw = FrameGetChild(frame, OBSERVE_CHILD_SWITCH);
    return sw ? FrameMeasure(sw, Coord2f{width, 0}).y : 0.0f;
}

void Button::OnDestroy() {
    SetMaterial(FrameId(), this, nullptr);
}

void Button::OnUpdateContent(const FrameUpdateContentParams* params) {
    if (params && (params->layerMask & CONTENT_MASK))
        DrawMaterial(FrameId(), *this, params->size);
}

void Switch::OnCreate(void* const*) {
    CreateSwitch(FrameId(), this);
}

void Switch::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const Coord2f size = m->clientSize;
    // FlowButtons counts rows from the top while y runs up. In a switch 49 units high the first
    // row goes to y = 49 - 0 - 24 = 25 and the second to 49 - 25 - 24 = 0.
    FlowButtons(FrameId(), size.x, [&](uint32_t b, float x, float row) {
        FrameSetRect(b, Coord2f{x, size.y - row - BUTTON_SIZE}, Coord2f{BUTTON_SIZE, BUTTON_SIZE});
    });
}

int ObserveButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    // Names the stock button as the base class, which supplies the checked and pushed states that
    // DrawMaterial asks for.
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case OBSERVE_BUTTON_MSG_BUILD:
        // The material is built only once the object is found, as otherwise the new handle would
        // have no owner.
        if (Button* b = GmCtlFind<Button>(hdr))
            SetMaterial(frame, b, PtObserveBuildMaterial(uint32_t(reinterpret_cast<uintptr_t>(p1))));
        return 1;
    // Reports a fixed 32 by 32. The switch does not measure its buttons and places them at 24 by
    // 24.
    case FRAME_MSG_MEASURE:
        if (p1) {
            *static_cast<const FrameMsgMeasure*>(p1)->result =
                Coord2f{BUTTON_MEASURE, BUTTON_MEASURE};
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Button>(hdr, p1, p2);
}

int ObserveSwitchProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    Switch* s = GmCtlFind<Switch>(hdr);
    switch (hdr->msgId) {
    case OBSERVE_SWITCH_MSG_GET_PARTY:
        // The sender must supply room for the answer. It is 0 both when nothing is selected and
        // when the object is not found.
        ASSERTMSG(p1, "partyId");
        *static_cast<uint32_t*>(p1) = s ? s->selected : 0;
        return 1;
    // Only the party is read from the record, so the one sent out for the menu can come back
    // unchanged in form as the pick.
    case OBSERVE_SWITCH_MSG_SELECT:
        if (s && p1)
            Select(frame, s, static_cast<const PtObserveMenuRect*>(p1)->party);
        return 1;
    case FRAME_MSG_NOTIFY:
        if (s && p1)
            OnSwitchNotify(frame, s, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        // A width of 0 or less means no limit, and 1e9 then keeps the buttons in one row. The
        // empty lambda makes this a pure measurement.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
            *m->result = FlowButtons(frame, m->w > 0 ? m->w : 1e9f, [](uint32_t, float, float) {});
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Switch>(hdr, p1, p2);
}

int ObservePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The switch comes first because RebuildRoster asks it for the party, which it picks while
        // being created.
        FrameCreate(frame, SWITCH_STYLES, OBSERVE_CHILD_SWITCH, PtObserveSwitchProc, nullptr,
                    nullptr);
        RebuildRoster(frame);
        return result;
    }
    case PARTY_PANEL_MSG_ROSTER_HEIGHT:
        if (p1) {
            // The answer is 0 while no party is chosen, as there is no view then.
            const uint32_t view = FrameGetChild(frame, OBSERVE_CHILD_VIEW);
            *static_cast<float*>(p1) = view ? FrameMeasure(view, Coord2f{0, 0}).y : 0.0f;
        }
        return 1;
    case PARTY_WINDOW_MSG_SELECT_PARTY: {
        // The rectangle stays zero, since the switch reads only the party. The pick must reach the
        // switch before RebuildRoster asks for it.
        PtObserveMenuRect pick = {0, 0, 0, 0, uint32_t(reinterpret_cast<uintptr_t>(p1))};
        if (const uint32_t sw = FrameGetChild(frame, OBSERVE_CHILD_SWITCH))
            FrameSendMsg(sw, OBSERVE_SWITCH_MSG_SELECT, &pick, nullptr);
        RebuildRoster(frame);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (!n)
            return 0;
        if (n->code == OBSERVE_CHILD_SWITCH && n->notifyId == OBSERVE_SWITCH_NOTIFY_PARTY) {
            RebuildRoster(frame);
        } else if (n->code == OBSERVE_CHILD_SWITCH && n->notifyId == OBSERVE_SWITCH_NOTIFY_MENU) {
            auto* menu = static_cast<PtObserveMenuRect*>(n->param1);
            FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_OTHER, menu, nullptr);
        } else if (n->code == OBSERVE_CHILD_VIEW && n->notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
            // The parent is asked to resize only if the roster reports a change; taking the flag
            // clears it, so the same change is not reported twice.
            uint32_t changed = 0;
            if (const uint32_t roster = CtlViewGetPage(n->frameId))
                FrameSendMsg(roster, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
            if (changed)
                FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_RESIZE, nullptr, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            // The switch gets the top strip and the view the rest, from y = 0 up. In a panel 300
            // high with a switch of 49, the switch starts at 251 and the view is 300 - 49 - 8 =
            // 243 high. In a panel that is too low the view's height stops at 0.
            const float top = SwitchHeight(frame, size.x);
            if (const uint32_t sw = FrameGetChild(frame, OBSERVE_CHILD_SWITCH))
                FrameSetRect(sw, Coord2f{0, size.y - top}, Coord2f{size.x, top});
            const float rest = std::max(size.y - top - PANEL_GAP, 0.0f);
            if (const uint32_t view = FrameGetChild(frame, OBSERVE_CHILD_VIEW))
                FrameSetRect(view, Coord2f{0, 0}, Coord2f{size.x, rest});
        }
        break;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
            // Adds up the same parts as the layout, so a panel given this height leaves the view
            // its full height: a switch of 49 and a view of 200 ask for 257. The gap is counted
            // even without a view.
            const float top = SwitchHeight(frame, m->w);
            const uint32_t view = FrameGetChild(frame, OBSERVE_CHILD_VIEW);
            const Coord2f v = view ? FrameMeasure(view, Coord2f{m->w, 0}) : Coord2f{0, 0};
            *m->result = Coord2f{std::max(m->w, v.x), top + PANEL_GAP + v.y};
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ptobserve

void PtObserveSvcInstall(const PtObserveSvcProcs* procs) {
    ptobserve::s_observeSvc.Install(procs);
}
const PtObserveSvcProcs& PtObserveSvc() {
    return ptobserve::s_observeSvc.Get();
}

// Layer 0 is a solid in the party's colour, layer 1 the guild's emblem. The caller owns the
// result, which is null if the solid or the material cannot be made. A missing guild, emblem file
// or emblem texture is no failure: the material then has one layer.
HANDLE PtObserveBuildMaterial(uint32_t party) {
    const PtObserveSvcProcs& svc = PtObserveSvc();
    uint32_t colorId = PtSvc().partyColor(party);
    // Colour id 0 counts as no colour and takes the fallback.
    if (!colorId)
        colorId = ptobserve::FALLBACK_COLOR;
    const ColorAdjust record = svc.colorRecord(colorId);
    HANDLE textures[2] = {svc.solidTexture(ptobserve::SOLID_RED), nullptr};
    if (!textures[0])
        return nullptr;
    // Each layer starts from its own copy of the record, as the offsets move apart: from an offset
    // of 0, the solid gets -0.3 and the emblem 0.6.
    ColorAdjust colour = record;
    colour.offset -= ptobserve::COLOR_DARKEN;
    svc.adjustColor(textures[0], colour);
    uint32_t layers = 1;
    const uint32_t* guild = svc.partyGuild(party);
    if (const uint32_t file = guild ? svc.emblemFile(guild[ptobserve::TABARD_EMBLEM_WORD]) : 0) {
        if ((textures[1] = svc.loadTexture(file)) != nullptr) {
            svc.prepareEmblem(textures[1]);
            ColorAdjust emblem = record;
            emblem.offset += ptobserve::EMBLEM_BRIGHTEN;
            svc.adjustColor(textures[1], emblem);
            layers = 2;
        }
    }
    HANDLE material = svc.material(layers, textures);
    // The texture handles are closed here whether or not the material was made. layers counts only
    // the textures that exist, so a null emblem is not closed.
    for (uint32_t i = 0; i < layers; ++i)
        svc.close(textures[i]);
    return material;
}

int PtObserveButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptobserve::ObserveButtonProc(hdr, p1, p2);
}
int PtObserveSwitchProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptobserve::ObserveSwitchProc(hdr, p1, p2);
}
int PtObservePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptobserve::ObservePanelProc(hdr, p1, p2);
}
