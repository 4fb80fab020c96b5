/*
 * Makes text buttons that each open one of a fixed set of web pages. The page index arrives as the
 * create parameter, is kept in the frame's param slot and can be replaced by UI_URL_MSG_SET_PAGE;
 * a click looks it up and launches the url id found. UI_URL_PAGES itself marks a button without a
 * page.
 */
#include "qv/ui/controls/uictllink.h"

#include "base/rtl/log.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/text/coded.h"
#include "qv/ui/uiutil.h"

namespace {
namespace uictllink {

struct UrlInfo {
    uint32_t urlId;
    uint32_t textId;
};
// Callers pass positions in this table, so reordering rows changes which page a button opens.
constexpr UrlInfo s_urlInfo[UI_URL_PAGES] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// The comparison is made at pointer width before narrowing, so a large value cannot wrap round
// into a valid index.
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
        q->baseProc = CtlTextBtnProc;
        // The caption becomes the base text button's create parameter; a bad index gives it null.
        q->baseCreateParam = const_cast<char16_t*>(Caption(Index(q->createParam)));
        break;
    }
    // Here p1 points to the create parameter, whereas the base-class query carries it as a field.
    case FRAME_MSG_CREATE:
        *hdr->param = Index(*static_cast<void* const*>(p1));
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        const uint32_t index = uint32_t(*hdr->param);
        // Checking the frame id as well ignores clicks reported for another frame.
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
        // Caption and index change together. A bad index leaves both as they were, so the button
        // keeps its old page.
        if (const char16_t* caption = Caption(index)) {
            CtlTextBtnSetCodedText(hdr->frameId, caption);
            *hdr->param = index;
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
