/*
 * Two button controls that open web pages. The first has the text button procedure as its base and
 * keeps just a page index in the frame's parameter; a click looks the index up in a constant
 * table. The second wraps a text button as its child and keeps a link type with a value. Set
 * messages check and store these, and the URL is built from them anew for a click or a tooltip, so
 * it follows the current language without being stored.
 */
#include "ui/controls/uictllink.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/url.h"
#include "controls/ctltextbtn.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uiroot.h"
#include "ui/root/uitip.h"
#include "ui/root/uiutil.h"
#include <cstdio>

namespace {
namespace uictllink {

struct UrlInfo {
    uint32_t urlId;
    uint32_t textId;
};
// The position in this table is the page index callers pass, so reordering entries changes what
// existing buttons open. Index 3, for example, gives url id 29 and caption text 16. A missing
// entry would still compile and be filled with zeros.
constexpr UrlInfo s_urlInfo[UI_URL_PAGES] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// The index travels as the pointer's own value, not as an address. It is compared at full pointer
// width before narrowing, so with 64-bit pointers 0x100000003 becomes UI_URL_PAGES and not page 3.
// UI_URL_PAGES is the single mark for "no page".
uint32_t Index(void* p) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return v < UI_URL_PAGES ? uint32_t(v) : UI_URL_PAGES;
}

// The caption of a page, or null (and a log line) for an index out of range.
const char16_t* Caption(uint32_t index) {
    if (index >= UI_URL_PAGES) {
        LogMsg(LOG_ERROR, "Web page button: no page %u", index);
        return nullptr;
    }
    return TextEncodeId(s_urlInfo[index].textId);
}

} // namespace uictllink
} // namespace

// Either output may be null when the caller wants just the other one. On false neither is written.
bool UiCtlUrlGetPage(uint32_t index, uint32_t* urlId, uint32_t* textId) {
    if (index >= UI_URL_PAGES)
        return false;
    if (urlId)
        *urlId = uictllink::s_urlInfo[index].urlId;
    if (textId)
        *textId = uictllink::s_urlInfo[index].textId;
    return true;
}

int UiCtlUrlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictllink;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        // The caption is handed to the text button as its create parameter, so it must be worked
        // out here, before the index is stored. A bad index passes null.
        q->baseProc = CtlTextBtnProc;
        q->baseCreateParam = const_cast<char16_t*>(Caption(Index(q->createParam)));
        break;
    }
    // Here p1 points at the create parameter, hence the extra dereference; in UI_URL_MSG_SET_PAGE
    // p1 is the index itself. A bad index is stored as UI_URL_PAGES, which the click handler tests
    // for.
    case FRAME_MSG_CREATE:
        *hdr->param = Index(*static_cast<void* const*>(p1));
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        const uint32_t index = uint32_t(*hdr->param);
        // The frame id is compared as well, so a click reported for another frame does not open
        // this button's page.
        if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICK && n.frameId == hdr->frameId) {
            if (index < UI_URL_PAGES)
                UiLaunchUrl(s_urlInfo[index].urlId);
            else
                LogMsg(LOG_ERROR, "Web page button: clicked without a page");
        }
        break;
    }
    case UI_URL_MSG_SET_PAGE: {
        const uint32_t index = Index(p1);
        // Caption doubles as the range check. Text and stored index change together or not at all:
        // sending 26 to a button on page 3 leaves it on page 3.
        if (const char16_t* caption = Caption(index)) {
            CtlTextBtnSetCodedText(hdr->frameId, caption);
            *hdr->param = index;
        }
        break;
    }
    default:
        break;
    }
    // Handled messages also go on to the base procedure, after the work above, because the text
    // button needs them for its own creation and behaviour.
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- web links

namespace {
namespace uictlweblink {

// The type is written only on success, so callers must look at the result first.
bool MissionGetType(uint32_t mission, uint32_t* type) {
    const ConstMissionClientData* record = ConstMissionGet(mission);
    if (!record)
        return false;
    *type = record->mapType;
    return true;
}
constexpr UiWebLinkProcs s_defaults = {.missionGetType = MissionGetType};
// constinit makes the table usable before any dynamic initialisation has run.
constinit CUpcall<UiWebLinkProcs> s_procs(&s_defaults);

enum : uint32_t { LINK_URL, LINK_QUEST, LINK_GUILD, LINK_MAP, LINK_SKILL, LINK_PROFESSION };
constexpr uint32_t CHALLENGES = 1440;
constexpr uint32_t MISSION_MAPS = 2;
constexpr uint32_t MAP_TYPE_EXPLORABLE = 2;
// The child code under which OnCreate makes the button and the other functions find it again.
constexpr uint32_t BUTTON_CODE = 0;
constexpr uint32_t BUTTON_STYLES = 0x300;
constexpr uint32_t BUTTON_TEXT = 3;
constexpr uint32_t DEFAULT_URL = 4;
constexpr uint32_t BUTTON_PLACEMENT =
    FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH;
constexpr uint32_t TOOLTIP_FLAGS = 0x2000;
constexpr uint32_t TEXT_LITERAL = 8; // %str1% as literal text
constexpr float TALL_EXTRA = 8;
constexpr unsigned PAGE_BYTES = 256;

// What value means depends on type: a url id, quest, mission, skill or profession. mapKind counts
// only for LINK_MAP and guild only for LINK_GUILD, where it holds the name with its terminator.
// The initial values already form a working link, so the control can be clicked before a set
// message arrives.
struct WebLink final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnLanguage(const FrameMsgLanguage*) override;

    uint32_t type = LINK_URL;
    uint32_t value = DEFAULT_URL;
    uint32_t mapKind = 0;
    CArray<char16_t> guild;
};

// Null while the frame has no instance in its parameter, as before creation; the procedure then
// leaves the message to UiCtlProc.
WebLink* Get(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<WebLink*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

// The page name of a guild: spaces become underscores, then UTF-8, escaped for a URL.
bool GuildPage(const WebLink& l, char* page) {
    if (!l.guild.Count())
        return false;
    // Works on a copy, as the stored name must keep its spaces for later calls. Underscores go in
    // before escaping, otherwise the spaces would be escaped instead: "The Königs" becomes
    // "The_K%C3%B6nigs".
    CArray<char16_t> name;
    name.Assign(l.guild.Ptr(), l.guild.Count());
    for (unsigned i = 0; i < name.Count(); ++i)
        if (*name.At(i) == u' ')
            *name.At(i) = u'_';
    CArray<char> utf8;
    const unsigned bytes = StrUtf8Bytes(name.Ptr());
    utf8.SetCount(bytes, bytes);
    StrToUtf8(utf8.Ptr(), name.Ptr(), bytes);
    CArray<char> escaped;
    const unsigned room = UrlEscapeSize(utf8.Ptr());
    escaped.SetCount(room, room);
    UrlEscape(escaped.Ptr(), utf8.Ptr(), room);
    const int n = snprintf(page, PAGE_BYTES, "Guild:%s", escaped.Ptr());
    // snprintf returns the length it wanted to write, so 256 or more means the name was cut. That
    // counts as failure, since a shortened name would lead to another page.
    return n > 0 && unsigned(n) < PAGE_BYTES;
}

// The link's URL; false (and a log line) when it cannot be built whole.
bool BuildUrl(const WebLink& l, char* url) {
    // The caller's buffer must hold URL_OPEN_CHARS characters. It is emptied first, so it is a
    // valid string even when the page name fails below.
    url[0] = 0;
    if (l.type == LINK_URL) {
        UrlBuildDefault(l.value, URL_OPEN_CHARS, url);
        return url[0] != 0;
    }
    char page[PAGE_BYTES];
    // Starting at -1 sends a type without a case to the failure branch.
    int n = -1;
    switch (l.type) {
    case LINK_QUEST:
        n = snprintf(page, sizeof page, "Ref:Quest_%u", l.value);
        break;
    case LINK_GUILD:
        // GuildPage has already checked the length, so 1 merely stands for "it fits" in the common
        // test below.
        n = GuildPage(l, page) ? 1 : -1;
        break;
    case LINK_MAP: {
        uint32_t type = 0;
        const char* format = "Ref:Outpost_%u";
        // The mission table is asked only for kind 1. Mission 30 of kind 0 gives "Ref:Outpost_30";
        // with kind 1 it gives "Ref:Explorable_30" if its type is 2, otherwise "Ref:Mission_30",
        // also when the mission is unknown.
        if (l.mapKind == 1) {
            const bool known = s_procs.Get().missionGetType(l.value, &type);
            format = known && type == MAP_TYPE_EXPLORABLE ? "Ref:Explorable_%u" : "Ref:Mission_%u";
        }
        n = snprintf(page, sizeof page, format, l.value);
        break;
    }
    case LINK_SKILL:
        n = snprintf(page, sizeof page, "Ref:Skill_%u", l.value);
        break;
    case LINK_PROFESSION:
        n = snprintf(page, sizeof page, "Ref:Skills_for_profession_%u", l.value);
        break;
    default:
        break;
    }
    if (n < 0 || unsigned(n) >= sizeof page) {
        LogMsg(LOG_ERROR, "Web link: the page name does not fit");
        return false;
    }
    UrlBuild(URL_ID_WIKI_SEARCH, page, URL_OPEN_CHARS, url);
    return url[0] != 0;
}

void SetTooltip(uint32_t frameId, const WebLink& l) {
    const uint32_t button = FrameGetChild(frameId, BUTTON_CODE);
    char url[URL_OPEN_CHARS];
    // Returning here leaves the button's earlier tooltip in place.
    if (!button || !BuildUrl(l, url))
        return;
    // Without its scheme: the host (and path) is what the player reads. Wiki hosts are secure,
    // so "https://" goes too; cutting at its first "/" would leave only "https:".
    char* shown = url;
    if (StrCmpI(shown, "http://", 7) == 0)
        shown += 7;
    else if (StrCmpI(shown, "https://", 8) == 0)
        shown += 8;
    // The whole URL is tested before it is cut, because shown points into the same buffer and the
    // cut ends both strings.
    if (UiIsWikiUrl(url)) {
        for (char* p = shown; *p; ++p)
            if (*p == '/') {
                *p = 0;
                break;
            }
    }
    // The same count is enough: UTF-16 needs no more units than UTF-8 needs bytes.
    char16_t wide[URL_OPEN_CHARS];
    StrFromUtf8(wide, shown, URL_OPEN_CHARS);
    // A whole coded string starts with a string id: the address is the literal of one.
    CArray<char16_t> coded;
    TextBufferEncode(&coded, TEXT_LITERAL, TEXT_PARAM_LITERAL1, wide, 0);
    FrameSetTooltip(button, TOOLTIP_FLAGS, UiTipTextProc, coded.Ptr(),
                    uint32_t(coded.Count() * sizeof(char16_t)));
}

// Sets the link from one of the set messages; false for a value out of range.
bool SetLink(WebLink* l, uint32_t msgId, void* p1) {
    // For plain ids the value is p1 itself. For guild and map p1 is a real pointer, and v goes
    // unused.
    const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(p1));
    uint32_t type = 0, value = v, mapKind = 0;
    switch (msgId) {
    case UI_WEBLINK_MSG_SET_URL:
        if (v == URL_ID_NONE || v >= URL_IDS)
            return false;
        type = LINK_URL;
        break;
    case UI_WEBLINK_MSG_SET_QUEST:
        if (v >= CHALLENGES)
            return false;
        type = LINK_QUEST;
        break;
    case UI_WEBLINK_MSG_SET_GUILD: {
        const auto* name = static_cast<const char16_t*>(p1);
        if (!name || !name[0])
            return false;
        // The terminator is stored too, as GuildPage passes the array on as a string. The name is
        // copied, so the caller's string need not outlive the message.
        l->guild.Assign(name, StrLen(name) + 1);
        l->type = LINK_GUILD;
        l->value = 0;
        return true;
    }
    case UI_WEBLINK_MSG_SET_MAP: {
        const auto* map = static_cast<const UiWebLinkMap*>(p1);
        if (!map || map->mission >= MISSIONS || map->mapKind >= MISSION_MAPS)
            return false;
        type = LINK_MAP;
        value = map->mission;
        mapKind = map->mapKind;
        break;
    }
    case UI_WEBLINK_MSG_SET_SKILL:
        if (v >= SKILLS)
            return false;
        type = LINK_SKILL;
        break;
    // The procedure forwards only the set messages, so what arrives here is
    // UI_WEBLINK_MSG_SET_PROFESSION.
    default:
        if (v >= CHAR_PROFESSIONS)
            return false;
        type = LINK_PROFESSION;
        break;
    }
    // Reached only after the range checks, so a refused message changes no field.
    l->guild.Truncate(0);
    l->type = type;
    l->value = value;
    l->mapKind = mapKind;
    return true;
}

} // namespace uictlweblink
} // namespace

void UiWebLinkInstall(const UiWebLinkProcs* procs) {
    uictlweblink::s_procs.Install(procs);
}

namespace {
namespace uictlweblink {

void WebLink::OnCreate(void* const*) {
    const uint32_t id = FrameId();
    FrameCreate(id, BUTTON_STYLES, BUTTON_CODE, CtlTextBtnProc,
                const_cast<char16_t*>(TextEncodeId(BUTTON_TEXT)), nullptr);
    // The button must exist by now, as SetTooltip looks it up by its code.
    SetTooltip(id, *this);
    FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
}

void WebLink::OnNotify(const FrameNotify* n) {
    const uint32_t button = FrameGetChild(FrameId(), BUTTON_CODE);
    if (!button || n->frameId != button)
        return;
    // The URL is built at the moment of the click, from the current link and language. If that
    // fails, nothing opens.
    if (n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
        char url[URL_OPEN_CHARS];
        if (BuildUrl(*this, url))
            UiLaunchUrlString(url);
    } else if (n->notifyId == CTL_TEXTBTN_NOTIFY_TEXT_DECODED) {
        FrameNotifyParent(FrameId(), UI_WEBLINK_NOTIFY_HOVER, n->param1, nullptr);
    }
}

void WebLink::OnLayout(const FrameMsgRectChanged* m) {
    if (const uint32_t button = FrameGetChild(FrameId(), BUTTON_CODE)) {
        Rect2f margins{0, 0, m->clientSize.x, m->clientSize.y};
        FrameLayoutInMargins(button, BUTTON_PLACEMENT, &margins, nullptr);
    }
}

void WebLink::OnLanguage(const FrameMsgLanguage*) {
    SetTooltip(FrameId(), *this);
}

} // namespace uictlweblink
} // namespace

int UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlweblink;
    const uint32_t id = hdr->frameId;
    WebLink* l = Get(hdr);
    // Without an instance there is no link to work on, so even the messages below go to the
    // general procedure, which also handles creation.
    if (!l)
        return UiCtlProc<WebLink>(hdr, p1, p2);
    const uint32_t button = FrameGetChild(id, BUTTON_CODE);
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        if (button) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            // The control is as large as its button; the tall style adds 8 to the height, so 20
            // becomes 28. Without a button the result is left untouched.
            Coord2f size = FrameMeasure(button, Coord2f{m.w, m.h});
            if (FrameTestStyles(id, UI_WEBLINK_STYLE_TALL))
                size.y += TALL_EXTRA;
            *m.result = size;
        }
        return 1;
    case UI_WEBLINK_MSG_SET_URL:
    case UI_WEBLINK_MSG_SET_QUEST:
    case UI_WEBLINK_MSG_SET_GUILD:
    case UI_WEBLINK_MSG_SET_MAP:
    case UI_WEBLINK_MSG_SET_SKILL:
    case UI_WEBLINK_MSG_SET_PROFESSION:
        // The tooltip is rebuilt only after the link has changed. A refused value keeps both as
        // they were.
        if (SetLink(l, hdr->msgId, p1))
            SetTooltip(id, *l);
        else
            LogMsg(LOG_ERROR, "Web link: message %u with a value out of range", hdr->msgId);
        return 1;
    case UI_WEBLINK_MSG_GET_TEXT: {
        auto* out = static_cast<CArray<char16_t>*>(p1);
        if (!out)
            return 1;
        uint32_t chars = 0;
        if (button)
            FrameSendMsg(button, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &chars, nullptr);
        // One more than the length, for the terminator. With no button or no text the caller gets
        // a valid empty string, not an empty array.
        out->SetCount(chars + 1, chars + 1);
        out->Ptr()[0] = 0;
        if (button && chars)
            CtlTextBtnGetText(button, out->Ptr(), chars + 1);
        return 1;
    }
    case UI_WEBLINK_MSG_GET_AVAILABLE:
        if (p1)
            *static_cast<uint32_t*>(p1) = 1;
        return 1;
    // Changes the button's text alone; link and tooltip stay.
    case UI_WEBLINK_MSG_SET_CAPTION:
        if (button && p1)
            CtlTextBtnSetCodedText(button, static_cast<const char16_t*>(p1));
        return 1;
    default:
        break;
    }
    return UiCtlProc<WebLink>(hdr, p1, p2);
}
