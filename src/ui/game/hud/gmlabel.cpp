/*
 * Makes caption labels and runs them on frame timers. The show functions turn a caption, a mission
 * notice or the current map into one parameter block, and LabelCreate fades the earlier labels
 * before it makes the new frame. From then on GmLabelProc drives the label: creation builds the
 * hidden text children and packs hold and fade into the frame's param word, the title timer starts
 * the other two, and a size change centres the lines. A sorted list of frame ids ties the labels
 * together; a frame leaves it when it is destroyed or when all are faded.
 */
#include "ui/game/hud/gmlabel.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/root/uigmapi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace gmlabel {

constexpr uint32_t TEXT_STYLES = 0x24100;
constexpr uint32_t TITLE_TEXT_STYLE = 10;
constexpr float LINE_GAP = 12;
constexpr float CAPTION_FADE = 2;
// Used when a caption brings no positive time of its own.
constexpr float CAPTION_HOLD = 4;
// Counted from the start of the title's fade, not from the label's creation.
constexpr float SUBTITLE_DELAY = 1;
constexpr float FADE_ALL_SECONDS = 1;
constexpr uint32_t FADE_HOLD = FRAME_FADE_FROM_SOURCE;
constexpr uint32_t MAP_KIND_OUTPOST = 0;
constexpr uint32_t MISSION_NO_LABEL = 646;
constexpr uint32_t MAP_TYPE_GUILD_HALL = 4;
constexpr uint32_t TEXT_GUILD_NAME = 510;
constexpr uint32_t TEXT_HELD_BY = 33061;
// Takes the place of the map's own line inside the held-by text when the map type has none.
constexpr uint32_t TEXT_NONE = 100298;
constexpr float MAP_DELAY = 3, MAP_FADE = 2, MAP_HOLD = 6;

// Second lines of the map label by map type; 0 for none.
constexpr uint32_t s_mapLines[] = {
    819,   23682, 23681, 0,     0,     31435, 31435, 818,   1213,  820,
    32240, 31434, 23682, 32241, 23681, 23682, 0,     0,     71287, 77605,
};

// Sorted because LabelRemove finds its entry by binary search; whoever adds an id must restore the
// order.
std::vector<uint32_t> s_labels; // sorted ascending

// Writes the two outputs only when there is a holder. They point into the holder's record and are
// not copies.
bool LabelFindHolder(uint32_t mission, const char16_t** name, const char16_t** tag) {
    const GuildCliLocationHolder* holder = GuildCliFindLocationHolder(mission);
    if (!holder)
        return false;
    *name = holder->guildName;
    *tag = holder->tag;
    return true;
}
constexpr GmLabelProcs s_labelDefaults = {
    .MissionId = MissionCliGetMissionId,
    .MapKind = MissionCliGetMap,
    .MapType = UiGetMapLocationKind, // the kind the character's unlocks leave
    .MissionGet = ConstMissionGet,
    .HallGuildId = GuildCliGetHallGuildId,
    .GuildName = GuildCliGetGuildName,
    .GuildTag = GuildCliGetGuildTag,
    .FindHolder = LabelFindHolder,
};
constinit CUpcall<GmLabelProcs> s_labelProcs(&s_labelDefaults);

const GmLabelProcs& LabelSvc() {
    return s_labelProcs.Get();
}

// Whole seconds, as the label keeps them in its param word.
uint32_t Seconds16(float seconds) {
    // Written as a negated comparison so that NaN ends up here too, along with zero and negative
    // times.
    if (!(seconds > 0))
        return 0;
    // Rounds to the nearest second and caps at what 16 bits hold: 2.6 becomes 3, 0.4 becomes 0 and
    // 70000 becomes 65535.
    return seconds >= 65535.0f ? 0xFFFFu : uint32_t(std::lround(seconds));
}

uint32_t LabelMakeText(uint32_t label, uint32_t code, uint32_t style, const char16_t* text,
                  uint32_t color) {
    const uint32_t id =
        FrameCreate(label, TEXT_STYLES, code, CtlTextProc, const_cast<char16_t*>(text), nullptr);
    if (!id)
        return 0;
    FrameSetTextStyle(id, style);
    CtlTextSetColor(id, &color);
    // The line starts invisible and stays so until its timer fades it in.
    FrameSetOpacity(id, 0);
    return id;
}

// Centres the block of both lines on the frame's middle, with the title at the higher y. In a
// frame 600 high with a title of 40 and a second line of 20, y is 300 - 72 / 2 = 264; the second
// line covers 264 to 284 and the title 296 to 336. A missing child counts as 0 high, but the gap
// is still included.
void LabelLayout(uint32_t frameId, Coord2f size) {
    const uint32_t title = FrameGetChild(frameId, GM_LABEL_CHILD_TITLE);
    const uint32_t sub = FrameGetChild(frameId, GM_LABEL_CHILD_SUBTITLE);
    const Coord2f t = title ? FrameMeasure(title, Coord2f{size.x, 0}) : Coord2f{0, 0};
    const Coord2f u = sub ? FrameMeasure(sub, Coord2f{size.x, 0}) : Coord2f{0, 0};
    const float y = size.y / 2 - (t.y + u.y + LINE_GAP) / 2;
    if (sub)
        FrameSetRect(sub, Coord2f{(size.x - u.x) / 2, y}, u);
    if (title)
        FrameSetRect(title, Coord2f{(size.x - t.x) / 2, y + u.y + LINE_GAP}, t);
}

void LabelTimer(uint32_t frameId, uintptr_t word, uint32_t code) {
    // Unpacks what creation stored: a word of 0x00040002 means a hold of 4 seconds and a fade of
    // 2.
    const float hold = float(uint32_t(word >> 16) & 0xFFFFu);
    const float fade = float(uint32_t(word) & 0xFFFFu);
    switch (code) {
    case GM_LABEL_TIMER_TITLE:
        if (const uint32_t title = FrameGetChild(frameId, GM_LABEL_CHILD_TITLE))
            FrameFadeOpacity(title, 0, 1, fade, FADE_HOLD);
        // Both timers start here, so their times run from the title's start. A map label starts
        // its title at 3 s, its second line at 4 s and its fade-out at 9 s.
        FrameSetTimer(frameId, GM_LABEL_TIMER_SUBTITLE, SUBTITLE_DELAY);
        FrameSetTimer(frameId, GM_LABEL_TIMER_HOLD, hold);
        break;
    case GM_LABEL_TIMER_SUBTITLE:
        if (const uint32_t sub = FrameGetChild(frameId, GM_LABEL_CHILD_SUBTITLE))
            FrameFadeOpacity(sub, 0, 1, fade, FADE_HOLD);
        break;
    case GM_LABEL_TIMER_HOLD:
        // Fades the label frame itself, which takes both lines with it. The frame is not destroyed
        // and stays in the list.
        FrameFadeOpacity(frameId, 1, 0, fade, FADE_HOLD);
        break;
    default:
        break;
    }
}

void LabelRemove(uint32_t frameId) {
    const auto it = std::lower_bound(s_labels.begin(), s_labels.end(), frameId);
    // Not finding the id is normal: GmLabelFadeAll empties the list while the frames live on.
    // lower_bound then gives the end or a larger id, which must not be erased.
    if (it != s_labels.end() && *it == frameId)
        s_labels.erase(it);
}

void LabelCreate(uint32_t parent, uint32_t code, const GmLabelParams& params) {
    // Has to come before the create call, which enters the new label in the list; afterwards it
    // would fade that label as well.
    GmLabelFadeAll();
    FrameCreate(parent, 0, code, GmLabelProc, const_cast<GmLabelParams*>(&params), nullptr);
}

// The map type's second line, or null for none; style 8 marks a guild's line.
const char16_t* LabelMapLine(uint32_t type, CArray<char16_t>* buffer, uint32_t* style) {
    // A hall's line is built from its guild, so the table's entry for this type is 0.
    if (type == MAP_TYPE_GUILD_HALL) {
        const uint32_t guild = LabelSvc().HallGuildId();
        const char16_t* name = guild ? LabelSvc().GuildName(guild) : nullptr;
        const char16_t* tag = guild ? LabelSvc().GuildTag(guild) : nullptr;
        if (!name || !tag) {
            LogMsg(LOG_ERROR, "Label: the guild hall's guild %u is not known; no second line",
                   guild);
            return nullptr;
        }
        *style = GM_LABEL_STYLE_SUBTITLE_STRONG;
        // Name and tag fill the two literal parameters, and the closing 0 ends the argument list.
        return TextBufferEncode(buffer, TEXT_GUILD_NAME, TEXT_PARAM_LITERAL1, name,
                                TEXT_PARAM_LITERAL1 + 1, tag, 0);
    }
    // The range check must come first, since the type indexes the table. Type 18 gives 71287,
    // while type 3 holds 0 and type 500 lies past the end, so neither has a line.
    if (type >= sizeof(s_mapLines) / sizeof(s_mapLines[0]) || !s_mapLines[type])
        return nullptr;
    return TextBufferEncodeId(buffer, s_mapLines[type]);
}

} // namespace gmlabel

using namespace gmlabel;

void GmLabelInstall(const GmLabelProcs* procs) {
    s_labelProcs.Install(procs);
}
const GmLabelProcs& GmLabelSvc() {
    return s_labelProcs.Get();
}

uint32_t GmLabelCount() {
    return uint32_t(s_labels.size());
}

int GmLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // Adds to the styles and keeps the bits already there. Filling the parent is what makes
        // the layout centre the caption on it.
        if (p1 && static_cast<FrameBaseQuery*>(p1)->styles)
            *static_cast<FrameBaseQuery*>(p1)->styles |= FRAME_STYLE_FILL_PARENT;
        return 0;
    case FRAME_MSG_CREATE: {
        // p1 points to the create parameter, which is itself a pointer, hence the double
        // indirection.
        const auto* params = p1 ? *static_cast<const GmLabelParams* const*>(p1) : nullptr;
        FrameSetMouseFlags(frameId, 0, ~0u);
        // Entered before the title is checked, so a label that stays empty is still counted and
        // faded like the others.
        s_labels.push_back(frameId);
        std::sort(s_labels.begin(), s_labels.end());
        if (!params || !params->title) {
            LogMsg(LOG_ERROR, "Label: made without a title; it stays empty");
            break;
        }
        LabelMakeText(frameId, GM_LABEL_CHILD_TITLE, TITLE_TEXT_STYLE, params->title, params->color);
        if (params->subTitle)
            LabelMakeText(frameId, GM_LABEL_CHILD_SUBTITLE, params->subTitleStyle, params->subTitle,
                     params->color);
        *hdr->param = uintptr_t(Seconds16(params->hold)) << 16 | Seconds16(params->fade);
        // The timer handler reads hold and fade from the param word, which is packed by now. The
        // caller's parameter block is a local and is not kept. A negative or NaN delay counts as
        // 0.
        FrameSetTimer(frameId, GM_LABEL_TIMER_TITLE, params->delay > 0 ? params->delay : 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        LabelRemove(frameId);
        break;
    case FRAME_MSG_TIMER:
        if (p1)
            LabelTimer(frameId, *hdr->param, static_cast<const FrameMsgTimer*>(p1)->code);
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            LabelLayout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void GmLabelShow(uint32_t parent, uint32_t code, const GmCineLabel* caption) {
    // Captions may come from the server: texts are checked before a label is made.
    if (!caption || !caption->title || !TextValidateCoded(caption->title)) {
        LogMsg(LOG_ERROR, "Label: a caption without a valid title is not shown");
        return;
    }
    const char16_t* sub = caption->secondLine;
    // An empty second line passes unchecked. A broken one is dropped, and the caption still shows
    // with its title.
    if (sub && sub[0] && !TextValidateCoded(sub)) {
        LogMsg(LOG_ERROR, "Label: a caption's second line is not a valid coded text; dropped");
        sub = nullptr;
    }
    // Zeroing leaves delay at 0, so a caption's title starts to fade in at once, unlike a map's.
    GmLabelParams params = {};
    params.title = caption->title;
    params.subTitle = sub;
    params.subTitleStyle = sub && sub[0] && caption->secondLineFlag
                               ? uint32_t(GM_LABEL_STYLE_SUBTITLE_STRONG)
                               : uint32_t(GM_LABEL_STYLE_SUBTITLE);
    params.color = caption->color;
    // Zero, negative and NaN times all fail the comparison and get the default of 4 seconds.
    params.hold = caption->seconds > 0 ? caption->seconds : CAPTION_HOLD;
    params.fade = CAPTION_FADE;
    LabelCreate(parent, code, params);
}

void GmLabelShowFloatText(uint32_t parent, uint32_t code, const UiMsgMissionFloatText* notice) {
    if (!notice) {
        LogMsg(LOG_ERROR, "Label: a caption without its words is not shown");
        return;
    }
    // The notice carries its seconds as the bit pattern of a float in an integer. The memcpy below
    // reads the pattern back: 0x40266666 becomes 2.6, where a plain conversion would give over a
    // billion.
    const uint32_t bits = uint32_t(notice->seconds);
    GmCineLabel caption{notice->text, notice->text2, uint32_t(notice->kind), 0,
                        uint32_t(notice->color)};
    memcpy(&caption.seconds, &bits, sizeof(caption.seconds));
    GmLabelShow(parent, code, &caption);
}

void GmLabelShowMapName(uint32_t parent) {
    const GmLabelProcs& p = LabelSvc();
    const uint32_t mission = p.MissionId();
    if (mission == MISSION_NO_LABEL)
        return;
    const uint32_t type = p.MapType(mission);
    // Types 2, 14 and 18 get a label on a map of any kind; the other types get one only at an
    // outpost.
    if (type != 2 && type != 14 && type != 18 && p.MapKind() != MAP_KIND_OUTPOST)
        return;
    const ConstMissionClientData* record = p.MissionGet(mission);
    if (!record) {
        LogMsg(LOG_ERROR, "Label: mission %u has no record; no map label", mission);
        return;
    }
    // The parameter block only points at these texts, so the buffers have to live until
    // LabelCreate returns.
    CArray<char16_t> title(16), line(32), held(64), guild(64);
    GmLabelParams params = {};
    params.title = TextBufferEncodeId(&title, record->name);
    params.subTitleStyle = GM_LABEL_STYLE_SUBTITLE;
    params.subTitle = LabelMapLine(type, &line, &params.subTitleStyle);
    const char16_t *name = nullptr, *tag = nullptr;
    // The holder is asked for only when the record has a threshold. A missing name or tag leaves
    // the map's own line as it is.
    if (record->factionThreshold && p.FindHolder(mission, &name, &tag) && name && tag) {
        TextBufferEncode(&guild, TEXT_GUILD_NAME, TEXT_PARAM_LITERAL1, name,
                         TEXT_PARAM_LITERAL1 + 1, tag, 0);
        params.subTitle = TextBufferEncode(&held, TEXT_HELD_BY, TEXT_PARAM_CODED1,
                                           params.subTitle ? params.subTitle
                                                           : TextBufferEncodeId(&line, TEXT_NONE),
                                           TEXT_PARAM_CODED1 + 1, guild.Ptr(), 0);
        params.subTitleStyle = GM_LABEL_STYLE_SUBTITLE_STRONG;
    }
    params.color = 0;
    params.delay = MAP_DELAY;
    params.hold = MAP_HOLD;
    params.fade = MAP_FADE;
    LabelCreate(parent, 0, params);
}

void GmLabelFadeAll() {
    for (const uint32_t label : s_labels) {
        // Stops the label's own timeline; a timer left running could fade a line in, or the label
        // out again, after this.
        FrameKillTimer(label, GM_LABEL_TIMER_TITLE);
        FrameKillTimer(label, GM_LABEL_TIMER_SUBTITLE);
        FrameKillTimer(label, GM_LABEL_TIMER_HOLD);
        FrameFadeOpacity(label, 1, 0, FADE_ALL_SECONDS, FADE_HOLD);
    }
    // Forgotten labels are not faded a second time by the next call, and their later destruction
    // finds no entry to remove.
    s_labels.clear();
}
