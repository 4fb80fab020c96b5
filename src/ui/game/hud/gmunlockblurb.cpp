/*
 * Builds the unlock card, times it, lays it out and echoes it to the chat. GmUnlockBlurbProc
 * receives the frame's messages, offers them first to the queue dispatch, then handles the base
 * class and the left click itself, and passes the rest to UiCtlProc, which drives the Blurb
 * handlers. Creation turns a GmUnlockRecord into child frames and keeps only the kind, so later
 * steps work from the children and s_kinds, not from the record. The card stays at opacity 0 until
 * the queue calls UnlockShowItem. Game services are reached through the table that U() returns,
 * which can be swapped.
 */
#include "ui/game/hud/gmunlockblurb.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/material.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/comm/commcli.h"
#include "composite/compapi.h"
#include "composite/comptabard.h"
#include "const/const.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlthumb.h"
#include "ui/controls/uictltip.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/hud/gmqueueitem.h"
#include "ui/game/skills/gmskill.h"

#include <algorithm>
#include <atomic>

namespace gmunlockblurb {

constexpr uint32_t UNLOCK_CLASS_STYLES = FRAME_STYLE_POPUP;
constexpr uint32_t UNLOCK_TITLE_STYLES = 0x80300, UNLOCK_TEXT_STYLES = 0x300;
constexpr uint32_t UNLOCK_HEADER_STYLE = 9, UNLOCK_NAME_STYLE = 8, UNLOCK_TEXT_STYLE = 0;
constexpr uint32_t UNLOCK_DOLL_STYLES = 0xD000, UNLOCK_PICTURE_STYLES = 0x2000;
// The floor for the time on screen. UnlockShow adds one second for the fade-in, so the shortest
// stay is 6 + 1 = 7 seconds.
constexpr float UNLOCK_MIN_SECONDS = 6;
constexpr float UNLOCK_FADE_SECONDS = 1;
constexpr float UNLOCK_PICTURE_GAP = 8, UNLOCK_NAME_GAP = 2, UNLOCK_MEASURE_MIN = 200;
constexpr uint32_t UNLOCK_CHAT_CHANNEL = 10;
constexpr uint32_t UNLOCK_TEX_OP = 7, UNLOCK_MATERIAL_FLAGS = 18, UNLOCK_MATERIAL_SORT = 992;
// Both the size of s_kinds and the bound UnlockCreate checks a record's type against, so a kind
// that passes has a row.
constexpr uint32_t UNLOCK_TYPES = 4;
constexpr uint32_t UNLOCK_NAME_COLOR = 0xFFFFEAB8;

// What differs by kind: the text ids of the header and the chat line, the child code of the
// picture, and the picture's size in layout units.
struct UnlockKind {
    uint32_t header, chat, pictureCode;
    Coord2f picture;
};
// Indexed by GM_UNLOCK_HERO to GM_UNLOCK_SKILL, so the rows must keep that order. The picture's
// child code has a numbering of its own (a hero is kind 0 but child 1), which is why it is looked
// up here and not derived from the kind.
constexpr UnlockKind s_kinds[UNLOCK_TYPES] = {
    {55785, 55786, GM_UNLOCK_CHILD_HERO, {64, 64}},
    {1154, 1157, GM_UNLOCK_CHILD_ITEM, {52, 64}},
    {1155, 1158, GM_UNLOCK_CHILD_MISSION, {64, 64}},
    {1156, 1159, GM_UNLOCK_CHILD_SKILL, {64, 64}},
};

// State of one card. The queue dispatch and UnlockShow share `queue`; `type` stays 0 when the
// record is refused, so s_kinds[type] is in range even for a card that is never shown.
struct Blurb : CUiCtl {
    GmQueueItem queue;
    uint32_t type = 0;

    void OnCreate(void* const* record) override;
    void OnUpdate(const FrameMsgUpdate*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;
};

// ---- Defaults ----

bool UnlockMissionTexts(uint32_t mission, uint32_t* name, uint32_t* description) {
    // An unknown mission returns false and leaves both outputs untouched, so callers may read them
    // only after true.
    const ConstMissionClientData* record = ConstMissionGet(mission);
    if (!record)
        return false;
    *name = record->name;
    *description = record->description;
    return true;
}
bool UnlockSkillName(uint32_t skill, uint32_t* name) {
    const ConstSkillData* record = ConstSkillGet(skill);
    if (!record)
        return false;
    *name = record->name;
    return true;
}
HANDLE UnlockHeroComposite(uint32_t a, uint32_t b) {
    return CompositeCreateMonster(a, b, Coord3f{0, 0, 0}, nullptr, nullptr);
}
// The texture handle is closed once the material has been made, which leaves the caller one handle
// to release: the material. A texture that fails to load gives null.
HANDLE UnlockItemMaterial(uint32_t fileId) {
    HGrTexture texture = CompositeLoadUiTexture(fileId);
    if (!texture)
        return nullptr;
    const uint32_t op = UNLOCK_TEX_OP, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            UNLOCK_MATERIAL_FLAGS, UNLOCK_MATERIAL_SORT);
    HandleClose(texture);
    return material;
}
void UnlockRelease(HANDLE handle) {
    HandleCloseSafe(handle);
}

constexpr GmUnlockBlurbProcs s_unlockDefaults = {
    .HeroTexts = ConstHeroGetTexts,
    .MissionTexts = UnlockMissionTexts,
    .SkillName = UnlockSkillName,
    .SkillDescription = GmSkillGetDescription,
    .HeroComposite = UnlockHeroComposite,
    .ItemMaterial = UnlockItemMaterial,
    .Release = UnlockRelease,
    .DisplayCoded = CommCliDisplayCoded,
    .doll = GmDollProc,
    .missionIcon = UiMissionThumbProc,
    .skillIcon = SkillImageProc,
};
// constinit fixes the starting table at compile time, so U() works even from code that runs during
// static initialisation.
constinit CUpcall<GmUnlockBlurbProcs> s_unlockProcs(&s_unlockDefaults);

// Fetched anew by each function that needs it and not stored in Blurb, so a table installed later
// also serves cards that already exist.
const GmUnlockBlurbProcs& U() {
    return s_unlockProcs.Get();
}

// One flag for all cards, so the missing control is not reported anew by each mission unlock.
std::atomic<bool> s_missMissionIcon;

// A coded text of the server's, or null when it is none or not whole.
const char16_t* UnlockCoded(uintptr_t word) {
    // Takes an integer because an item's description arrives as a plain word, while names and
    // skill descriptions are pointers cast to fit. The result is the caller's own pointer, not a
    // copy, so it is good only as long as the source text.
    const auto* text = reinterpret_cast<const char16_t*>(word);
    if (!text || !text[0])
        return nullptr;
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Unlock blurb: a text is not a valid coded text; left out");
        return nullptr;
    }
    return text;
}

// The text travels as the create parameter. Returns 0 when no frame was made, and the style is set
// only on a real frame.
uint32_t UnlockText(uint32_t frameId, uint32_t code, uint32_t styles, uint32_t style,
                    const char16_t* text) {
    const uint32_t id =
        FrameCreate(frameId, styles, code, CtlTextMlProc, const_cast<char16_t*>(text), nullptr);
    if (id)
        FrameSetTextStyle(id, style);
    return id;
}

// Adds the one picture child that suits the kind. Each failure just leaves that child out;
// UnlockLayout then finds none and gives the texts the full width.
void UnlockPicture(uint32_t frameId, const Blurb& b, const GmUnlockRecord& unlock) {
    const GmUnlockBlurbProcs& p = U();
    switch (b.type) {
    case GM_UNLOCK_HERO: {
        if (!p.doll)
            return;
        const uint32_t doll = FrameCreate(frameId, UNLOCK_DOLL_STYLES, GM_UNLOCK_CHILD_HERO,
                                          p.doll, nullptr, nullptr);
        if (!doll)
            return;
        FrameAddClass(doll, UiCtlBorderProc, 1);
        // The composite belongs to this function and is released right after the message that
        // hands it over. Without one the doll frame still exists, only with no model set.
        if (HANDLE composite =
                p.HeroComposite(uint32_t(unlock.hero->value1), uint32_t(unlock.hero->value2))) {
            FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
            p.Release(composite);
        }
        // The doll is told its opacity by message. At this point it is the 0 that UnlockCreate
        // set; OnUpdate repeats the message as the card fades.
        const float opacity = FrameGetOpacity(frameId);
        FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, const_cast<float*>(&opacity), nullptr);
        GmDollColorParam color{0xFFFFFFFF, 1};
        FrameSendMsg(doll, DOLL_MSG_SET_BACKGROUND_COLOR, &color, nullptr);
        GmDollControlParam control{0, 0, 14};
        FrameSendMsg(doll, DOLL_MSG_SET_CONTROL, &control, nullptr);
        GmDollFramingParam framing{3, 1};
        FrameSendMsg(doll, DOLL_MSG_SET_FRAMING, &framing, nullptr);
        // Needed for OnUpdate to follow the fade. The other kinds have no doll and do not
        // register.
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        break;
    }
    case GM_UNLOCK_ITEM: {
        const auto file = uint32_t(unlock.item->fileId);
        HANDLE material = p.ItemMaterial(file);
        if (!material) {
            LogMsg(LOG_ERROR, "Unlock blurb: picture %u cannot be shown", file);
            return;
        }
        const uint32_t image = FrameCreate(frameId, UNLOCK_PICTURE_STYLES, GM_UNLOCK_CHILD_ITEM,
                                           CtlImgProc, nullptr, nullptr);
        if (image) {
            // Must agree with the item row of s_kinds, from which the layout takes the size of the
            // child frame.
            const float size[2] = {52, 64}, origin[2] = {0, 0};
            CtlImgSetImage(image, material, size, size, origin);
        }
        // Released whether or not the image frame was made, since the material exists either way.
        p.Release(material);
        break;
    }
    case GM_UNLOCK_MISSION: {
        if (!p.missionIcon) {
            if (UpcallFirstMiss(&s_missMissionIcon))
                LogMissingService("Unlock blurb: no mission icon control; missions show none");
            return;
        }
        // The thumbnail takes the address of its mission id.
        auto mission = uint32_t(unlock.mission->id);
        // The id is a local, so the control has to read it while it is being created; the address
        // means nothing afterwards.
        FrameCreate(frameId, UNLOCK_PICTURE_STYLES, GM_UNLOCK_CHILD_MISSION, p.missionIcon,
                    &mission, nullptr);
        break;
    }
    default:
        // Only GM_UNLOCK_SKILL gets here, as UnlockCreate refuses kinds of 4 and above. The skill
        // id is sent as the pointer value itself, unlike the mission id, which goes by address.
        if (p.skillIcon)
            if (const uint32_t icon = FrameCreate(frameId, 0, GM_UNLOCK_CHILD_SKILL, p.skillIcon,
                                                  nullptr, nullptr))
                FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL,
                             reinterpret_cast<void*>(unlock.skill->skill), nullptr);
        break;
    }
}

// Checks the record, resolves the two texts by kind, then creates header, name, description and
// picture. A missing text or picture only drops its own child; just a bad record keeps the whole
// card away.
void UnlockCreate(uint32_t frameId, Blurb* b, const GmUnlockRecord* record) {
    // Comes before the check so that a refused card is invisible too; UnlockShow fades in from
    // this 0.
    FrameSetOpacity(frameId, 0);
    if (!record || !record->data || record->type >= UNLOCK_TYPES) {
        LogMsg(LOG_ERROR, "Unlock blurb: made without its record or of kind %u; never shown",
               record ? uint32_t(record->type) : 0u);
        // Keeps the refused card from taking a turn, so the unlocks queued behind it still show.
        GmQueueItemStayOut(frameId);
        return;
    }
    b->type = uint32_t(record->type);
    const GmUnlockBlurbProcs& p = U();
    // The texts chosen below may point into these buffers, so they must live until the child
    // frames have been created.
    CArray<char16_t> name(32), description(64);
    const char16_t* nameText = nullptr;
    const char16_t* descriptionText = nullptr;
    uint32_t nameId = 0, descriptionId = 0;
    switch (b->type) {
    case GM_UNLOCK_HERO:
        // The flag number identifies the hero for its texts; the two value words are used later,
        // for the model in UnlockPicture.
        if (p.HeroTexts(uint32_t(record->hero->flag), &nameId, &descriptionId)) {
            nameText = TextBufferEncodeId(&name, nameId);
            descriptionText = TextBufferEncodeId(&description, descriptionId);
        }
        break;
    case GM_UNLOCK_ITEM:
        nameText = UnlockCoded(reinterpret_cast<uintptr_t>(record->item->name));
        descriptionText = UnlockCoded(record->item->description);
        break;
    case GM_UNLOCK_MISSION:
        if (p.MissionTexts(uint32_t(record->mission->id), &nameId, &descriptionId)) {
            nameText = TextBufferEncodeId(&name, nameId);
            descriptionText = TextBufferEncodeId(&description, descriptionId);
        }
        break;
    default:
        // Name and description are looked up apart, so a skill without a known name can still show
        // its description.
        if (p.SkillName(uint32_t(record->skill->skill), &nameId))
            nameText = TextBufferEncodeId(&name, nameId);
        descriptionText = UnlockCoded(
            reinterpret_cast<uintptr_t>(p.SkillDescription(uint32_t(record->skill->skill))));
        break;
    }
    // Not fatal: the card goes on with header and picture, and with no name child UnlockShow
    // writes no chat line.
    if (!nameText)
        LogMsg(LOG_ERROR, "Unlock blurb: unlock of kind %u names nothing known", b->type);
    UnlockText(frameId, GM_UNLOCK_CHILD_HEADER, UNLOCK_TITLE_STYLES, UNLOCK_HEADER_STYLE,
               TextEncodeId(s_kinds[b->type].header));
    if (nameText)
        if (const uint32_t n = UnlockText(frameId, GM_UNLOCK_CHILD_NAME, UNLOCK_TITLE_STYLES,
                                          UNLOCK_NAME_STYLE, nameText)) {
            const uint32_t color = UNLOCK_NAME_COLOR;
            FrameSendMsg(n, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color), nullptr);
            FrameSetUserData(n, b->type);
        }
    // The stay is normally timed when the description child reports its text decoded, as
    // s_unlockClass sets up. Without that child no report comes, so the time is set here.
    if (descriptionText)
        UnlockText(frameId, GM_UNLOCK_CHILD_DESCRIPTION, UNLOCK_TEXT_STYLES, UNLOCK_TEXT_STYLE,
                   descriptionText);
    else
        b->queue.seconds = UNLOCK_MIN_SECONDS; // no description is decoded to time it
    UnlockPicture(frameId, *b, *record);
}

// Runs when the card's turn comes. queue.seconds must be set by then, because the timer is started
// from it.
void UnlockShow(uint32_t frameId, Blurb* b) {
    b->queue.shown = true;
    FrameKillTimer(frameId, GM_UNLOCK_TIMER);
    FrameFadeOpacity(frameId, 0, 1, UNLOCK_FADE_SECONDS, 0);
    // The extra second covers the fade-in: with seconds = 6 the timer runs 7, one fading in and
    // six at full opacity.
    FrameSetTimer(frameId, GM_UNLOCK_TIMER, b->queue.seconds + 1);
    // The name is read back from its child because the record is not kept after creation. No child
    // or an empty text means no chat line.
    if (const uint32_t name = FrameGetChild(frameId, GM_UNLOCK_CHILD_NAME)) {
        CArray<char16_t> coded(32);
        CtlTextMlGetCodedText(name, &coded);
        if (coded.Count())
            U().DisplayCoded(UNLOCK_CHAT_CHANNEL, TextEncode(s_kinds[b->type].chat,
                                                             TEXT_PARAM_CODED1, coded.Ptr(), 0));
    }
    FrameActivate(frameId);
}

// `item` is the Blurb that GmUnlockBlurbProc gives to GmQueueItemDispatch, which makes the cast
// valid.
void UnlockShowItem(uint32_t frameId, void* item) {
    UnlockShow(frameId, static_cast<Blurb*>(item));
}
// Ties the queue's timing to the description child and its decoded notice. The values are
// positional and must follow the field order of GmQueueItemClass.
constexpr GmQueueItemClass s_unlockClass = {GM_UNLOCK_CHILD_DESCRIPTION,
                                            CTL_TEXTML_NOTIFY_DECODED,
                                            true,
                                            UNLOCK_MIN_SECONDS,
                                            GM_UNLOCK_TIMER,
                                            UnlockShowItem};

// The size is written even when the child is missing, so callers may use it only if the returned
// id is not 0.
uint32_t UnlockPictureChild(uint32_t frameId, const Blurb& b, Coord2f* size) {
    *size = s_kinds[b.type].picture;
    return FrameGetChild(frameId, s_kinds[b.type].pictureCode);
}

// Y grows upwards, so the texts are placed downwards from size.y. With a 300 x 100 client and an
// item, the picture sits at (0, 36), the texts start at x = 60 and are 240 wide; a header 20 high
// lands at y = 80 and the name's top edge at 78.
void UnlockLayout(uint32_t frameId, const Blurb& b, Coord2f size) {
    float left = 0, top = size.y;
    Coord2f picture{0, 0};
    if (const uint32_t p = UnlockPictureChild(frameId, b, &picture)) {
        FrameSetRect(p, Coord2f{0, size.y - picture.y}, picture);
        left = picture.x + UNLOCK_PICTURE_GAP;
    }
    // A client narrower than the picture and its gap gives a width of 0, not a negative one.
    const float width = std::max(size.x - left, 0.0f);
    const auto place = [&](uint32_t code, float gap) {
        if (const uint32_t c = FrameGetChild(frameId, code)) {
            const Coord2f d = FrameMeasure(c, Coord2f{width, 0});
            top -= d.y;
            FrameSetRect(c, Coord2f{left, top}, Coord2f{width, d.y});
        }
        // Taken even when the child is missing, so the description keeps its distance in a card
        // without a name.
        top -= gap;
    };
    place(GM_UNLOCK_CHILD_HEADER, UNLOCK_NAME_GAP);
    place(GM_UNLOCK_CHILD_NAME, FrameGetTextHeight(frameId));
    // The description gets whatever height is left down to y = 0, and none when header and name
    // have used it up.
    if (const uint32_t d = FrameGetChild(frameId, GM_UNLOCK_CHILD_DESCRIPTION))
        FrameSetRect(d, Coord2f{left, 0}, Coord2f{width, std::max(top, 0.0f)});
}

// Example for an item: header 120 x 20, name 90 x 16, description 200 x 45 and a line height of 14
// give 4 + 20 + 16 + 45 + 14 = 99 high and 200 wide; the picture makes that 260 x 99.
Coord2f UnlockMeasure(uint32_t frameId, const Blurb& b, float w) {
    Coord2f out{0, UNLOCK_NAME_GAP * 2};
    for (uint32_t code : {GM_UNLOCK_CHILD_HEADER, GM_UNLOCK_CHILD_NAME})
        if (const uint32_t c = FrameGetChild(frameId, code)) {
            const Coord2f d = FrameMeasure(c, Coord2f{w, 0});
            out.x = std::max(out.x, d.x);
            out.y += d.y;
        }
    if (const uint32_t c = FrameGetChild(frameId, GM_UNLOCK_CHILD_DESCRIPTION)) {
        // Wrapped at the wider of header and name but at no less than 200, and not at `w`, so
        // short titles do not squeeze the description into a narrow column.
        const Coord2f d = FrameMeasure(c, Coord2f{std::max(out.x, UNLOCK_MEASURE_MIN), 0});
        out.y += d.y + FrameGetTextHeight(frameId);
        out.x = std::max(out.x, d.x);
    }
    Coord2f picture{0, 0};
    // The picture stands beside the texts: its width and gap are added, while its height only sets
    // a minimum.
    if (UnlockPictureChild(frameId, b, &picture)) {
        out.x += picture.x + UNLOCK_PICTURE_GAP;
        out.y = std::max(out.y, picture.y);
    }
    return out;
}

void Blurb::OnCreate(void* const* record) {
    // The first create parameter is the record. A missing array becomes a null record, which
    // UnlockCreate refuses.
    UnlockCreate(FrameId(), this, record ? static_cast<const GmUnlockRecord*>(record[0]) : nullptr);
}
void Blurb::OnUpdate(const FrameMsgUpdate*) {
    // Only a hero card has this child; for it the doll's opacity is kept equal to the card's on
    // each update.
    if (const uint32_t doll = FrameGetChild(FrameId(), GM_UNLOCK_CHILD_HERO)) {
        const float opacity = FrameGetOpacity(FrameId());
        FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, const_cast<float*>(&opacity), nullptr);
    }
}
void Blurb::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        UnlockLayout(FrameId(), *this, m->clientSize);
}
void Blurb::OnMeasure(const FrameMsgMeasure* m) {
    if (m && m->result)
        *m->result = UnlockMeasure(FrameId(), *this, m->w);
}

} // namespace gmunlockblurb

using namespace gmunlockblurb;

void GmUnlockBlurbInstall(const GmUnlockBlurbProcs* procs) {
    s_unlockProcs.Install(procs);
}

int GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Blurb* b = GmCtlFind<Blurb>(hdr);
    // The queue sees the message first and ends it by returning non-zero. With no Blurb found for
    // the frame, the message goes straight to the switch.
    if (b && GmQueueItemDispatch(hdr, p1, p2, &b->queue, b, s_unlockClass))
        return 1;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (auto* q = static_cast<FrameBaseQuery*>(p1)) {
            q->baseProc = UiCtlTipProc;
            // Or-ed in, so styles already requested for the frame are kept.
            if (q->styles)
                *q->styles |= UNLOCK_CLASS_STYLES;
        }
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
        // A left click dismisses the blurb; nothing below sees it.
        if (p1 && static_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_BUTTON_LEFT) {
            // The frame is gone after this, so neither it nor `b` may be touched; returning 1
            // marks the click as handled.
            FrameDestroy(hdr->frameId);
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Blurb>(hdr, p1, p2);
}
