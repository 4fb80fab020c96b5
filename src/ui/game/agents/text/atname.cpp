/*
 * Runs two floating texts tied to agents: a plate with a name and optional description, and a tag
 * with a player's group count or doll. Creation binds the text to its agent, leaves the frame
 * hidden and makes children under fixed codes; layout, measuring and painting later find those
 * children again by code instead of keeping their ids. Records sent later go through the same
 * ApplyRecord as the creating one, then invalidate painting and layout. Opacity follows the camera
 * distance through the per-frame update, which a plate hears while the full opacity preference is
 * off. The size functions and the layout functions share their margins, so they must change
 * together.
 */
#include "ui/game/agents/text/atname.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/screen/gmview.h"

#include <atomic>

namespace atname {

// A plate uses codes 0 and 1, a tag 4 to 6. The codes are the sole link between creation and the
// later FrameGetChild lookups, and NameMeasure's log text spells 0 and 1 out.
enum : uint32_t {
    CHILD_NAME = 0,
    CHILD_DESC = 1,
    CHILD_COUNT = 4,
    CHILD_DOLL = 5,
    CHILD_ICON = 6,
};

constexpr uint32_t NAME_TEXT_STYLES = 0x300;
constexpr uint32_t SETTING_FLAG = 0x10;
// The highest layer that still gets the light background: -3 is light, -2 is dark.
constexpr int32_t LIGHT_BACKGROUND_LAYER = -3;
constexpr float WIDEST = 400.0f;
// Distances are compared squared, which saves a square root: 1000 squared is the near limit, and
// 1000000 + 8000000 = 3000 squared is where the fade ends.
constexpr float NEAR_DISTANCE2 = 1000000.0f;
constexpr float FADE_DISTANCE2 = 8000000.0f;
constexpr float FAR_OPACITY = 0.55f;
constexpr unsigned MARKER_LAYER = 5;
constexpr uint32_t MARKER_ART = 379423;
constexpr uint32_t PLATE_ART = 143005;
constexpr Coord2u ART_DIMS = {32, 32};
constexpr uint32_t NAME_TEX_OP = 7;

constexpr uint32_t PARTY_COUNT_TEXT = 4;
constexpr uint32_t PARTY_COUNT_STYLES = 0xA4000;
constexpr uint32_t PARTY_TEXT_EFFECTS = 16;
constexpr uint32_t PARTY_ICON_ART = 9125;
constexpr float PARTY_ICON_SIZE = 16.0f;
constexpr uint32_t DOLL_MSG_COLOUR = 71;
constexpr uint32_t DOLL_MSG_SETTING = 73;
constexpr uint32_t DOLL_MSG_PLAYER = 74;
constexpr uint32_t DOLL_SETTING = 0x10;

// Shared by the tags, so that a missing doll control isn't logged for each new one.
std::atomic<bool> s_dollMissLogged;

struct AtName final : AtAvoid {
    bool listening = false; // to the per-frame update, for the distance opacity
    void OnCreate(void* const* record) override;
    // Its marker and plate art; the plain background only without a description.
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

struct AtParty final : AtAvoid {
    void OnCreate(void* const* record) override;
    // A tag draws no background.
    void OnUpdateContent(const FrameUpdateContentParams*) override {}
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// One markup child: its coded text, its colour when it has an alpha, its setting and style.
void SetMarkup(uint32_t child, const char16_t* coded, uint32_t colour, uint32_t setting,
               uint32_t style) {
    // A child that could not be created has id 0, so callers may pass FrameGetChild's result
    // unchecked.
    if (!child)
        return;
    // With a zero alpha the child keeps the colour it already has, so an update of 0x00FFFFFF
    // doesn't turn the text white.
    if (colour >> 24)
        FrameSendMsg(child, CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
    FrameSendMsg(child, CTL_TEXTML_MSG_SET_EFFECTS,
                 reinterpret_cast<void*>(uintptr_t(setting | SETTING_FLAG)), nullptr);
    FrameSetTextStyle(child, style);
    // The text goes last, after colour, effects and style. A null text is sent as an empty one.
    FrameSendMsg(child, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded ? coded : u""),
                 nullptr);
}

void SetFlag(AtBase* t, uint32_t flag, bool on) {
    t->flags = on ? (t->flags | flag) : (t->flags & ~flag);
}

// Applies a create record; false when it names no agent of this plate.
void ApplyRecord(AtName* t, const UiMsgAgentPlate* w) {
    const char16_t* name = w->name;
    // Logged but not fatal: SetMarkup turns the null into an empty text and the rest of the record
    // still applies.
    if (!name)
        LogMsg(LOG_ERROR, "Name plate %u: a record without a name", t->agent);
    const uint32_t frame = t->FrameId();
    SetMarkup(FrameGetChild(frame, CHILD_NAME), name, uint32_t(w->colour), uint32_t(w->setting),
              uint32_t(w->style));
    const char16_t* desc = w->desc;
    const bool hasDesc = desc && *desc;
    const uint32_t descChild = FrameGetChild(frame, CHILD_DESC);
    // An absent description leaves the old text in the child and merely hides it. Painting,
    // measuring and layout therefore ask whether the child is shown, not whether it has text.
    if (hasDesc)
        SetMarkup(descChild, desc, uint32_t(w->descColour), 0, uint32_t(w->descStyle));
    if (descChild)
        FrameShow(descChild, hasDesc);
    // The record carries the layer in an unsigned word. Cutting it to 32 bits before the signed
    // cast brings the sign back: 0xFFFFFFFD becomes -3.
    const int32_t layer = int32_t(uint32_t(w->layer));
    FrameSetLayer(frame, layer);
    SetFlag(t, AT_FLAG_DARK_BACKGROUND, layer > LIGHT_BACKGROUND_LAYER);
    SetFlag(t, AT_FLAG_BACKGROUND, uint32_t(w->background) != 0);
    SetFlag(t, AT_FLAG_MOUSE, uint32_t(w->clickable) != 0);
}

void ApplyDistanceOpacity(const AtName& t) {
    float d2 = 0;
    // When no distance can be had for the agent, the plate keeps its present opacity.
    if (AtCameraDistance2(t.agent, &d2))
        FrameSetOpacity(t.FrameId(), AtNameDistanceOpacity(d2));
}

void Listen(AtName* t, bool on) {
    // Repeated calls with the same state do nothing, so the message is registered once and
    // unregistered once.
    if (on == t->listening)
        return;
    t->listening = on;
    if (on) {
        FrameRegisterMsg(t->FrameId(), FRAME_MSG_UPDATE);
        // Applied at once, so the plate doesn't stay at its old opacity until the next update.
        ApplyDistanceOpacity(*t);
    } else {
        FrameUnregisterMsg(t->FrameId(), FRAME_MSG_UPDATE);
        FrameSetOpacity(t->FrameId(), 1.0f);
    }
}

void AtName::OnCreate(void* const* record) {
    const UiMsgAgentPlate* w = AtCreateRecord<UiMsgAgentPlate>(record);
    // Bound even without a record, to agent 0, so that the object is complete for the messages
    // that follow.
    Bind(w ? uint32_t(w->agent) : 0u);
    FrameShow(FrameId(), false);
    // Both children must exist before ApplyRecord, which looks them up by code. The description
    // child is made even when there is no description, since a later record may bring one.
    for (uint32_t code : {CHILD_NAME, CHILD_DESC}) {
        const uint32_t child =
            FrameCreate(FrameId(), NAME_TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        if (child)
            FrameSetMouseFlags(child, 0, ~0u); // clicks belong to the plate
    }
    if (!w) {
        LogMsg(LOG_ERROR, "Name plate: created without a record");
        return;
    }
    ApplyRecord(this, w);
    // The top bit of the agent flags decides whether the marker is drawn; AT_NAME_MSG_AGENT_FLAGS
    // keeps it current afterwards.
    SetFlag(this, AT_FLAG_KIND, (AvGetAgentFlags(agent) >> 31) != 0);
    FrameRegisterMsg(FrameId(), AT_NAME_MSG_UPDATE);
    FrameRegisterMsg(FrameId(), AT_NAME_MSG_PREFERENCE);
    if (AtSvc().PrefGetFlag(AT_NAME_PREF_FULL_OPACITY))
        FrameSetOpacity(FrameId(), 1.0f);
    else
        Listen(this, true);
}

void NameDecorate(const AtName& t, const FrameUpdateContentParams& u) {
    const Rect2f& r = u.clientRect;
    // The marker is a square beside the right edge: both sides come to the client height plus 10.
    // A client area 100 wide and 20 high gives x from 98 to 128 and y from -3 to 27.
    if ((t.flags & AT_FLAG_KIND) && (u.layerMask & (1u << MARKER_LAYER)))
        UiCtlArtPlain(t.FrameId(), Rect2f{r.x1 - 2, r.y0 - 3, r.x1 + (r.y1 - r.y0) + 8, r.y1 + 7},
                      MARKER_ART, ART_DIMS, UiArtTex{NAME_TEX_OP, 0}, MARKER_LAYER);
    // The plate art belongs to layer 0, so a repaint of the marker layer alone stops here.
    if (!(t.flags & AT_FLAG_BACKGROUND) || !(u.layerMask & 1u))
        return;
    const uint32_t desc = FrameGetChild(t.FrameId(), CHILD_DESC);
    if (!desc || !FrameIsShown(desc))
        return; // the plain background of every agent text
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PLATE_ART, path);
    // The art reaches 7 units past the client area at the sides and 9 above and below.
    FrameSetLayerArtGridThirds(t.FrameId(), Rect2f{r.x0 - 7, r.y0 - 9, r.x1 + 7, r.y1 + 9}, path,
                               ART_DIMS, NAME_TEX_OP, 0, 0, nullptr);
}

bool DescShown(uint32_t frame) {
    const uint32_t desc = FrameGetChild(frame, CHILD_DESC);
    return desc && FrameIsShown(desc);
}

void NameLayout(uint32_t frame, Coord2f size) {
    const uint32_t name = FrameGetChild(frame, CHILD_NAME);
    if (!name)
        return;
    // Measured at the width left after a margin of 1 on both sides, capped like the requested size
    // so the text wraps at the same limit.
    const Coord2f n = FrameMeasure(name, Coord2f{MathMin(size.x - 2, WIDEST), size.y - 1});
    FrameSetRect(name, Coord2f{1, size.y - n.y - 1}, n);
    // The height undoes AtNameSize: with name and description both 12 high the plate is 30, and 30
    // - 12 - 6 gives the description its 12 back.
    if (DescShown(frame))
        FrameSetRect(FrameGetChild(frame, CHILD_DESC), Coord2f{1, 1},
                     Coord2f{size.x - 2, size.y - n.y - 6});
}

Coord2f NameMeasure(uint32_t frame, float available) {
    const uint32_t name = FrameGetChild(frame, CHILD_NAME);
    const uint32_t desc = FrameGetChild(frame, CHILD_DESC);
    if (!name || !desc) {
        LogMsg(LOG_ERROR, "AtName with no name or desc; child codes:%s%s", name ? " 0" : "",
               desc ? " 1" : "");
        return Coord2f{0, 0};
    }
    // Zero or less means the caller sets no width limit.
    const float w = available > 0 ? MathMin(available, WIDEST) : WIDEST;
    const Coord2f n = FrameMeasure(name, Coord2f{w, 0});
    const Coord2f d = FrameIsShown(desc) ? FrameMeasure(desc, Coord2f{w, 0}) : Coord2f{0, 0};
    return AtNameSize(n, d);
}

// ---- Party tags ----

int PartyIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Draws on layer 0 alone, then lets the base procedure have the message too.
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (u && (u->layerMask & 1u))
            UiCtlArtPlain(hdr->frameId, u->clientRect, PARTY_ICON_ART,
                          Coord2u{uint32_t(PARTY_ICON_SIZE), uint32_t(PARTY_ICON_SIZE)},
                          UiArtTex{NAME_TEX_OP, 0}, 0);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void AtParty::OnCreate(void* const* record) {
    const GmViewPartyMarker* c = AtCreateRecord<GmViewPartyMarker>(record);
    // The record names a player, while the base works with agents, hence the lookup.
    Bind(c ? CharCliPlayerGetAgent(c->player) : 0u);
    FrameShow(FrameId(), false);
    flags |= AT_FLAG_BACKGROUND | AT_FLAG_MOUSE | AT_FLAG_OVER_HEAD;
    FrameSetTextStyle(FrameId(), 0);
    if (!c) {
        LogMsg(LOG_ERROR, "Party tag: created without a record");
        return;
    }
    uint32_t colour = c->color;
    // A link value of 0 or 1 gets the doll and no icon; from 2 on the tag shows the number and the
    // icon.
    if (c->linkValue < 2) {
        const FrameProc doll = AtSvc().dollProc;
        if (!doll) {
            if (UpcallFirstMiss(&s_dollMissLogged))
                LogMissingService("Party tag: no doll control; a single player's tag is empty");
            return;
        }
        if (const uint32_t child = FrameCreate(FrameId(), 0, CHILD_DOLL, doll, nullptr, nullptr)) {
            // The player goes as a pointer-sized word, unlike the 32-bit colour, so the message
            // gets the address of a local of that width.
            uintptr_t player = c->player;
            FrameSendMsg(child, DOLL_MSG_PLAYER, &player, nullptr);
            FrameSendMsg(child, DOLL_MSG_COLOUR, &colour, nullptr);
            uintptr_t setting = DOLL_SETTING;
            FrameSendMsg(child, DOLL_MSG_SETTING, &setting, nullptr);
        }
        return;
    }
    FrameCreate(FrameId(), 0, CHILD_ICON, PartyIconProc, nullptr, nullptr);
    if (const uint32_t text = FrameCreate(FrameId(), PARTY_COUNT_STYLES, CHILD_COUNT, CtlTextProc,
                                          nullptr, nullptr)) {
        CtlTextSetColor(text, &colour);
        CtlTextSetEffects(text, PARTY_TEXT_EFFECTS);
        CtlTextSetCodedText(text, TextEncode(PARTY_COUNT_TEXT, TEXT_PARAM_NUM1, c->linkValue, 0));
    }
}

uint32_t PartyMainChild(uint32_t frame) {
    const uint32_t count = FrameGetChild(frame, CHILD_COUNT);
    // A tag has a count or a doll, never both. Zero means neither was made, as when there is no
    // doll control.
    return count ? count : FrameGetChild(frame, CHILD_DOLL);
}

void PartyLayout(uint32_t frame, Coord2f size) {
    float x = 2;
    if (const uint32_t child = PartyMainChild(frame)) {
        const Coord2f m = FrameMeasure(child, Coord2f{0, 0});
        FrameSetRect(child, Coord2f{2, (size.y - m.y) * 0.5f}, m);
        // The icon starts 1 unit after the child, which itself starts at 2: a child 10 wide puts
        // the icon at 13.
        x = m.x + 3;
    }
    if (const uint32_t icon = FrameGetChild(frame, CHILD_ICON))
        FrameSetRect(icon, Coord2f{x, (size.y - PARTY_ICON_SIZE) * 0.5f},
                     Coord2f{PARTY_ICON_SIZE, PARTY_ICON_SIZE});
}

Coord2f PartyMeasure(uint32_t frame) {
    const uint32_t child = PartyMainChild(frame);
    // An empty tag measures as zero and so asks for 4 by 4, the margins alone.
    const Coord2f m = child ? FrameMeasure(child, Coord2f{0, 0}) : Coord2f{0, 0};
    return AtPartySize(m, FrameGetChild(frame, CHILD_ICON) != 0);
}

void AtName::OnUpdateContent(const FrameUpdateContentParams* u) {
    if (!u)
        return;
    NameDecorate(*this, *u);
    // With a description shown, NameDecorate has already drawn the plate art or the record wanted
    // no background, so the base's plain one is left out.
    if (!DescShown(FrameId()))
        AtBase::OnUpdateContent(u);
}

void AtName::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        NameLayout(FrameId(), m->clientSize);
}

void AtParty::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        PartyLayout(FrameId(), m->clientSize);
}

void SetMeasure(void* p1, Coord2f size) {
    const auto* m = static_cast<const FrameMsgMeasure*>(p1);
    if (m && m->result)
        *m->result = size;
}

} // namespace atname

using namespace atname;

float AtNameDistanceOpacity(float distance2) {
    // At distance 2000, t = (4000000 - 1000000) / 8000000 = 0.375 and the opacity is 0.55 + 0.45 *
    // 0.625 = 0.83125.
    float t = (distance2 - NEAR_DISTANCE2) / FADE_DISTANCE2;
    if (!(t > 0.0f))
        t = 0.0f; // also a distance that is not a number
    if (t > 1.0f)
        t = 1.0f;
    return FAR_OPACITY + (1.0f - FAR_OPACITY) * (1.0f - t);
}

Coord2f AtNameSize(Coord2f name, Coord2f desc) {
    // The gap of 5 comes with the description's height, so a hidden one, passed as zero, adds
    // nothing.
    const float gap = desc.y > 0 ? 5.0f : 0.0f;
    return Coord2f{MathMax(name.x, desc.x) + 2, name.y + desc.y + gap + 1};
}

Coord2f AtPartySize(Coord2f child, bool icon) {
    Coord2f s = child;
    if (icon) {
        // The icon takes its width plus the 1 unit that PartyLayout leaves before it.
        s.x += PARTY_ICON_SIZE + 1;
        s.y = MathMax(s.y, PARTY_ICON_SIZE);
    }
    return Coord2f{s.x + 4, s.y + 4};
}

void AtNameInit() {}
void AtNameShutdown() {}

int AtNameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Without a plate object for the frame the message goes straight to the base procedure; the
    // cases below may rely on t.
    AtName* t = GmCtlFind<AtName>(hdr);
    if (!t)
        return AtBaseProc<AtName>(hdr, p1, p2);
    // The type of p1 depends on the message. This view of it is for AT_NAME_MSG_UPDATE; the other
    // cases cast p1 for themselves.
    const auto* w = static_cast<const UiMsgAgentPlate*>(p1);
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        if (p1)
            SetMeasure(p1, NameMeasure(hdr->frameId, static_cast<const FrameMsgMeasure*>(p1)->w));
        return 0;
    case FRAME_MSG_UPDATE:
        ApplyDistanceOpacity(*t);
        return 0;
    case AT_NAME_MSG_AGENT_FLAGS: {
        const auto* m = static_cast<const UiMsgAgentStateFlags*>(p1);
        if (!m || uint32_t(m->agent) != t->agent) {
            LogMsg(LOG_ERROR, "Name plate %u: agent flags of another agent", t->agent);
            return 0;
        }
        SetFlag(t, AT_FLAG_KIND, (uint32_t(m->flags) >> 31) != 0);
        FrameInvalidateContentLayers(hdr->frameId, 1u << MARKER_LAYER);
        return 0;
    }
    case AT_NAME_MSG_UPDATE:
        // Every plate hears this; a record of another agent is not ours to show.
        if (!w || uint32_t(w->agent) != t->agent)
            return 0;
        ApplyRecord(t, w);
        // The marker layer is repainted too when the plate shows a marker, because its place
        // follows the client rectangle.
        FrameInvalidateContentLayers(hdr->frameId,
                                     (t->flags & AT_FLAG_KIND) ? (1u | (1u << MARKER_LAYER)) : 1u);
        // New text may change the measured size, so the layout has to run again.
        FrameInvalidateLayout(hdr->frameId);
        return 0;
    case AT_NAME_MSG_PREFERENCE:
        if (const auto* change = static_cast<const PrefChangeMsg*>(p1);
            change && change->pref == AT_NAME_PREF_FULL_OPACITY)
            Listen(t, AtSvc().PrefGetFlag(AT_NAME_PREF_FULL_OPACITY) == 0);
        return 0;
    default:
        break;
    }
    return AtBaseProc<AtName>(hdr, p1, p2);
}

int AtPartyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Measuring is the one message a tag answers itself; the others go to the base procedure.
    if (hdr->msgId == FRAME_MSG_MEASURE && GmCtlFind<AtParty>(hdr)) {
        SetMeasure(p1, PartyMeasure(hdr->frameId));
        return 0;
    }
    return AtBaseProc<AtParty>(hdr, p1, p2);
}
