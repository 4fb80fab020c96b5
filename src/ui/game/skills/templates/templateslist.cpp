#include "ui/game/skills/templates/templateslist.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlframelist.h"
#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"
#include "ui/game/skills/templates/templatestip.h"
#include "ui/game/skills/templates/templateswait.h"
#include "ui/root/uiart.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace templateslist {

size_t TplListLength(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void TplListSetRoot(char16_t* path) {
    path[0] = u'\\';
    path[1] = 0;
}

} // namespace templateslist
using namespace templateslist;

bool TemplatesListSortAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b) {
    if (a.isDirectory != b.isDirectory)
        return !a.isDirectory;
    if (a.isDirectory) {
        if (a.isParent)
            return false;
        if (b.isParent)
            return true;
    } else if (a.errorDetected != b.errorDetected) {
        return a.errorDetected;
    }
    const char16_t* nameA = a.sortName ? a.sortName : u"";
    const char16_t* nameB = b.sortName ? b.sortName : u"";
    return CtlTextSelectableCompare(nameA, nameB) > 0;
}

bool TemplatesListPathIsRoot(const char16_t* path) {
    return path[0] == u'\\' && path[1] == 0;
}

bool TemplatesListPathInto(char16_t* path, unsigned chars, const char16_t* folderName) {
    const size_t length = TplListLength(folderName);
    const bool leading = folderName[0] == u'\\';
    // The name, a leading backslash when it lacks one, the trailing one and the terminator.
    const size_t needed = length + (leading ? 0 : 1) + 2;
    if (!length || needed > chars) {
        LogMsg(LOG_ERROR, "Template list: folder name of %zu characters does not fit", length);
        return false;
    }
    char16_t* out = path;
    if (!leading)
        *out++ = u'\\';
    std::memcpy(out, folderName, length * sizeof(char16_t));
    out[length] = u'\\';
    out[length + 1] = 0;
    return true;
}

bool TemplatesListPathUp(char16_t* path) {
    if (TemplatesListPathIsRoot(path))
        return false;
    size_t length = TplListLength(path);
    if (length < 2 || path[0] != u'\\' || path[length - 1] != u'\\') {
        LogMsg(LOG_ERROR, "Template list: malformed folder path, back to the root");
        TplListSetRoot(path);
        return true;
    }
    --length; // the trailing backslash
    while (length > 0 && path[length - 1] != u'\\')
        --length;
    path[length] = 0; // keeps the previous backslash
    return true;
}

uint32_t TemplatesListEntryTextColor(bool selected, bool unusable) {
    if (unusable)
        return selected ? 0xFFB4B4B4 : 0xFFA0A0A0;
    return selected ? 0xFFFFEAB8 : 0xFFF0F0F0;
}

// ---- The list frame and its entries ----

namespace templateslistframe {

constexpr uint32_t LIST_PATH_STYLES = 0x300;
constexpr uint32_t LIST_PATH_TEXT_STYLE = 3;
constexpr uint32_t LIST_VIEW_STYLES = 0x20200;
constexpr uint32_t LIST_WAIT_STYLES = 0x80;
constexpr int32_t LIST_WAIT_LAYER = 1;
constexpr float LIST_WAIT_FADE_SECONDS = 0.25f;
constexpr uint32_t LIST_TEXT_LITERAL = 8;
constexpr uint32_t LIST_ENTRY_ART = 283991;
constexpr uint32_t LIST_IMAGE_FOLDER = 0, LIST_IMAGE_PARENT = 1, LIST_IMAGE_TEMPLATE = 2;
constexpr uint32_t LIST_IMAGES = 3;
constexpr float LIST_PICTURE = 16;
constexpr float LIST_PICTURE_TOP = 4;
constexpr unsigned LIST_SELECTION_LAYER = 5;
constexpr unsigned LIST_PICTURE_LAYER = 6;
constexpr unsigned LIST_TEXT_LAYER = 7;
constexpr uint32_t LIST_TEXT_LAYOUT = 16;
constexpr float LIST_TIP_WIDE = 250;
constexpr float LIST_TIP_DISTANCE = 10;
constexpr uint32_t LIST_TIP_PLACE_NARROW = 5, LIST_TIP_PLACE_WIDE = 3;
constexpr uint32_t LIST_ROW =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;

void* ListW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t ListWord(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// ---- Entries ----

struct Entry : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    bool isDirectory = false;
    uint32_t id = 0; // folder (0 for "..") or template
    bool selected = false;
    uint32_t target = 0;
    bool errorDetected = false;
    std::u16string name;     // shown
    std::u16string sortName; // the folder's full relative name, or the template's name
};

// Folders and templates are two frame classes over one record.
template <bool Dir> struct EntryOf final : Entry {
    EntryOf() { isDirectory = Dir; }
};

// One picture list per entry class, alive while an entry of the class is.
HANDLE s_dirImages = nullptr;
HANDLE s_templateImages = nullptr;

HANDLE& EntryImages(bool isDirectory) {
    return isDirectory ? s_dirImages : s_templateImages;
}

void EntryTip(const Entry* e) {
    const TemplatesTipCreate tip = {e->id, e->target};
    FrameSetTooltip(e->frame, 0, TemplatesTipProc, &tip, sizeof(tip));
}

void EntryCheck(Entry* e, bool notify) {
    const bool error = !TemplatesStoredCanApply(e->id, e->target);
    if (error == e->errorDetected)
        return;
    e->errorDetected = error;
    FrameInvalidateContent(e->frame);
    if (notify)
        FrameNotifyParent(e->frame, TEMPLATES_ENTRY_NOTIFY_USABILITY, nullptr, nullptr);
}

void EntryBuild(Entry* e, uint32_t id) {
    const bool isDirectory = e->isDirectory;
    e->frame = e->FrameId();
    e->id = id;
    const TemplatesStoreProcs& store = TemplatesStore();
    if (isDirectory) {
        const char16_t* full = id ? store.dirName(id) : u"..";
        ASSERTMSG(full, "directoryName");
        e->sortName = full;
        const char16_t* slash = id ? StrChrR(full, u'\\') : nullptr;
        e->name = slash ? slash + 1 : full;
        return;
    }
    const char16_t* name = store.templateName(id);
    ASSERTMSG(name, "templateName");
    e->name = e->sortName = name;
    e->errorDetected = !TemplatesStoredCanApply(id, 0);
    EntryTip(e);
    FrameRegisterMsg(e->frame, UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
    FrameRegisterMsg(e->frame, UI_MSG_CHAR_PROFESSION_BITS);
}

void EntryDraw(const Entry* e, const FrameUpdateContentParams& p) {
    UiArtSetSelectionFrame(e->frame, p.clientRect, LIST_SELECTION_LAYER, e->selected,
                           FrameIsMouseOver(e->frame), nullptr);
    const uint32_t image = !e->isDirectory ? LIST_IMAGE_TEMPLATE
                           : e->id         ? LIST_IMAGE_FOLDER
                                           : LIST_IMAGE_PARENT;
    const float top = p.clientRect.y1 - LIST_PICTURE_TOP;
    if (HANDLE images = EntryImages(e->isDirectory))
        FrameSetLayerImage(
            e->frame,
            Rect2f{p.clientRect.x0, top - LIST_PICTURE, p.clientRect.x0 + LIST_PICTURE, top},
            images, image, LIST_PICTURE_LAYER, nullptr);
    const Rect2f text{p.clientRect.x0 + TEMPLATES_LIST_TEXT_LEFT, p.clientRect.y0, p.clientRect.x1,
                      p.clientRect.y1};
    CtlTextLayerText(e->frame, e->name.c_str(), uint32_t(e->name.size()), text, LIST_TEXT_LAYOUT,
                     CTL_TEXT_STYLE_FRAME, 0,
                     TemplatesListEntryTextColor(e->selected, !e->isDirectory && e->errorDetected),
                     nullptr, nullptr, LIST_TEXT_LAYER);
}

void Entry::OnCreate(void* const* record) {
    EntryBuild(this, record ? ListWord(record[0]) : 0);
}
void Entry::OnLayout(const FrameMsgRectChanged* m) {
    if (!isDirectory && m) {
        const bool narrow = m->clientSize.x < LIST_TIP_WIDE;
        FrameSetTooltipPlacement(frame, narrow ? LIST_TIP_PLACE_NARROW : LIST_TIP_PLACE_WIDE,
                                 uint32_t(LIST_TIP_DISTANCE),
                                 narrow ? Coord2f{0, 0} : Coord2f{LIST_TIP_WIDE, 0});
    }
}

template <bool Dir> int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (!EntryImages(Dir))
            EntryImages(Dir) = UiCtlArtImageList(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16},
                                                 LIST_ENTRY_ART, LIST_IMAGES);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        EntryImages(Dir) = HandleCloseSafe(EntryImages(Dir));
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    Entry* e = GmCtlFind<Entry>(hdr);
    if (!e)
        return UiCtlProc<EntryOf<Dir>>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* mouse = static_cast<const FrameMsgMouse*>(p1);
        const uint32_t frame = e->frame;
        FrameNotifyParent(frame, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        // Selecting may rebuild the list around the entry.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame) && mouse && (mouse->doubleClick & 1))
            FrameNotifyParent(frame, TEMPLATES_ENTRY_NOTIFY_ACTIVATE, nullptr, nullptr);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContent(e->frame);
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        ASSERTMSG(e->selected, "m_selected");
        e->selected = false;
        FrameInvalidateContent(e->frame);
        return 0;
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        ASSERTMSG(!e->selected, "!m_selected");
        e->selected = true;
        FrameInvalidateContent(e->frame);
        return 0;
    case TEMPLATES_ENTRY_MSG_IS_DIRECTORY:
        return e->isDirectory ? 1 : 0;
    case TEMPLATES_ENTRY_MSG_GET_SORT_NAME:
        if (p1)
            *static_cast<std::u16string*>(p1) = e->sortName;
        return 0;
    case TEMPLATES_ENTRY_MSG_GET_VALUE:
        if (e->isDirectory)
            return int(e->id);
        ASSERTMSG(p1, "errorDetected");
        *static_cast<bool*>(p1) = e->errorDetected;
        return 0;
    case TEMPLATES_ENTRY_MSG_SET_TARGET:
        if (!e->isDirectory && ListWord(p1) != e->target) {
            e->target = ListWord(p1);
            EntryCheck(e, true);
            EntryTip(e);
        }
        return 0;
    case UI_MSG_ACCOUNT_TEMPLATE_CHANGED:
        if (ListWord(p1) == e->id)
            EntryCheck(e, true);
        return 0;
    case UI_MSG_CHAR_PROFESSION_BITS:
        if (p1 && e->target &&
            uint32_t(static_cast<const UiMsgProfessionSecondaryBits*>(p1)->agent) == e->target)
            EntryCheck(e, true);
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = FrameInsets{1, 0, 1, 2};
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1)
            EntryDraw(e, *static_cast<const FrameUpdateContentParams*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            const Coord2f text = CtlTextMeasureText(
                e->frame, e->name.c_str(), uint32_t(e->name.size()), Rect2f{0, 0, m->w, m->h},
                LIST_TEXT_LAYOUT, CTL_TEXT_STYLE_FRAME, 0, nullptr);
            *m->result = Coord2f{text.x + TEMPLATES_LIST_TEXT_LEFT,
                                 std::max(text.y, TEMPLATES_LIST_ENTRY_MIN_HEIGHT)};
        }
        return 1;
    default:
        break;
    }
    return UiCtlProc<EntryOf<Dir>>(hdr, p1, p2);
}

// ---- The list ----

struct List : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    uint32_t target = 0;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
};

uint32_t ListEntries(const List* l) {
    const uint32_t view = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_ENTRIES);
    return view ? CtlViewGetPage(view) : 0;
}

TemplatesListSortKey ListKey(uint32_t item, std::u16string* name) {
    TemplatesListSortKey key{};
    key.isDirectory = FrameSendMsg(item, TEMPLATES_ENTRY_MSG_IS_DIRECTORY, nullptr, nullptr) != 0;
    if (key.isDirectory) {
        key.isParent = FrameSendMsg(item, TEMPLATES_ENTRY_MSG_GET_VALUE, nullptr, nullptr) == 0;
    } else {
        bool error = false;
        FrameSendMsg(item, TEMPLATES_ENTRY_MSG_GET_VALUE, &error, nullptr);
        key.errorDetected = error;
    }
    FrameSendMsg(item, TEMPLATES_ENTRY_MSG_GET_SORT_NAME, name, nullptr);
    key.sortName = name->c_str();
    return key;
}

int ListSort(uint32_t itemA, uint32_t itemB) {
    std::u16string nameA, nameB;
    const TemplatesListSortKey a = ListKey(itemA, &nameA);
    const TemplatesListSortKey b = ListKey(itemB, &nameB);
    return TemplatesListSortAfter(a, b) ? 1 : 0;
}

void ListSetPathLabel(const List* l) {
    const uint32_t label = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_PATH);
    if (!label || l->kind >= ACCOUNT_TEMPLATE_TYPES)
        return;
    char16_t folder[TEMPLATES_LIST_PATH_CHARS] = {};
    TemplatesStore().storePath(l->kind, folder, TEMPLATES_LIST_PATH_CHARS);
    const char16_t* text = TextEncode(LIST_TEXT_LITERAL, TEXT_PARAM_LITERAL1, folder, 0u);
    text = TextConcatCoded(text, TextEncode(LIST_TEXT_LITERAL, TEXT_PARAM_LITERAL1, l->path, 0u));
    CtlTextSetCodedText(label, text);
}

void ListAdd(const List* l, uint32_t list, uint32_t id, bool isTemplate) {
    const uint32_t code = TemplatesListEntryCode(id, isTemplate);
    const uint32_t entry = CtlFrameListAddItem(
        list, 0, code, isTemplate ? TemplatesListTemplateEntryProc : TemplatesListDirEntryProc,
        ListW(id));
    if (entry && isTemplate)
        FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_SET_TARGET, ListW(l->target), nullptr);
}

void ListFill(const List* l) {
    ASSERTMSG(ACCOUNT_TEMPLATE_TYPES != l->kind, "ACCOUNT_TEMPLATE_TYPES != m_templateType");
    const TemplatesStoreProcs& store = TemplatesStore();
    ASSERTMSG(store.isReady(l->kind), "AccountCliTemplateIsReady(m_templateType)");
    const uint32_t list = ListEntries(l);
    if (!list)
        return;
    uint32_t selected = 0;
    const bool hadSelection = CtlFrameListGetSelection(list, &selected);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!TemplatesListPathIsRoot(l->path))
        ListAdd(l, list, 0, false);
    const char16_t* folder = l->path + 1; // the store names folders without the leading backslash
    uint32_t id = 0;
    while (store.nextDir(l->kind, folder, &id))
        ListAdd(l, list, id, false);
    id = 0;
    while (store.nextTemplate(l->kind, folder, &id))
        ListAdd(l, list, id, true);
    if (hadSelection && CtlFrameListGetItemFrameId(list, selected))
        CtlFrameListSetSelection(list, selected);
}

void ListDestroyWait(const List* l) {
    if (const uint32_t wait = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_WAIT))
        FrameDestroy(wait);
}

void ListReload(List* l) {
    const TemplatesStoreProcs& store = TemplatesStore();
    store.unload(l->kind);
    store.load(l->kind);
    ListSetPathLabel(l);
    if (store.isReady(l->kind)) {
        ListFill(l);
        return;
    }
    if (FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_WAIT))
        return;
    TemplatesWaitCreate wait = {l->kind, 0};
    if (const uint32_t panel = FrameCreate(l->frame, LIST_WAIT_STYLES, TEMPLATES_LIST_CHILD_WAIT,
                                           TemplatesWaitProc, &wait, nullptr))
        FrameSetLayer(panel, LIST_WAIT_LAYER);
}

// Into the selected folder or up; false when a template (or nothing) is selected.
bool ListOpenSelected(List* l) {
    const uint32_t list = ListEntries(l);
    uint32_t code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code) || TemplatesListCodeIsTemplate(code))
        return false;
    if (TemplatesListCodeId(code) == 0) {
        TemplatesListPathUp(l->path);
    } else {
        std::u16string name;
        if (const uint32_t entry = CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_GET_SORT_NAME, &name, nullptr);
        TemplatesListPathInto(l->path, TEMPLATES_LIST_PATH_CHARS, name.c_str());
    }
    ListSetPathLabel(l);
    if (l->kind < ACCOUNT_TEMPLATE_TYPES && TemplatesStore().isReady(l->kind))
        ListFill(l);
    return true;
}

void ListSelect(const List* l, const TemplatesListSelection& select) {
    const uint32_t list = ListEntries(l);
    if (!list)
        return;
    uint32_t code = 0;
    bool found = false;
    if (select.id) {
        code = TemplatesListEntryCode(select.id, select.isTemplate != 0);
        found = true;
    } else if (!select.isTemplate && !TemplatesListPathIsRoot(l->path)) {
        code = TemplatesListEntryCode(0, false);
        found = true;
    }
    if (found && CtlFrameListGetItemFrameId(list, code))
        CtlFrameListSetSelection(list, code);
    else
        CtlFrameListClearSelection(list);
}

void ListSetKind(List* l, uint32_t kind) {
    if (kind > ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Template list: no template kind %u", kind);
        return;
    }
    if (kind == l->kind)
        return;
    l->kind = kind;
    ListDestroyWait(l);
    if (kind == ACCOUNT_TEMPLATE_TYPES) {
        if (const uint32_t list = ListEntries(l))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        return;
    }
    ListReload(l);
}

void ListBuild(List* l) {
    l->frame = l->FrameId();
    if (const uint32_t label = FrameCreate(l->frame, LIST_PATH_STYLES, TEMPLATES_LIST_CHILD_PATH,
                                           CtlTextProc, nullptr, nullptr))
        FrameSetTextStyle(label, LIST_PATH_TEXT_STYLE);
    CtlViewContent content{0, CtlFrameListSelectProc, nullptr};
    if (const uint32_t view = FrameCreate(l->frame, LIST_VIEW_STYLES, TEMPLATES_LIST_CHILD_ENTRIES,
                                          UiCtlViewProc, &content, nullptr))
        FrameAddClass(view, UiCtlBorderProc, 0);
    if (const uint32_t list = ListEntries(l))
        CtlFrameListSetSortHandler(list, ListSort);
    for (uint32_t msg : {UI_MSG_ACCOUNT_TEMPLATE_ADDED, UI_MSG_ACCOUNT_TEMPLATE_REMOVED,
                         UI_MSG_ACCOUNT_TEMPLATES_LOADED})
        FrameRegisterMsg(l->frame, msg);
}

void ListNotifySelected(const List* l, uint32_t code) {
    TemplatesListSelection select = {TemplatesListCodeId(code),
                                     TemplatesListCodeIsTemplate(code) ? 1u : 0u};
    FrameNotifyParent(l->frame, TEMPLATES_LIST_NOTIFY_SELECTED, &select, nullptr);
}

void ListOnEntries(List* l, const FrameNotify& n) {
    switch (n.notifyId) {
    case CTL_FRAMELIST_NOTIFY_SELECTED:
        ListNotifySelected(l, ListWord(n.param1));
        break;
    case CTL_FRAMELIST_NOTIFY_DESELECTED: {
        const uint32_t code = ListWord(n.param1);
        if (TemplatesListCodeIsTemplate(code))
            FrameNotifyParent(l->frame, TEMPLATES_LIST_NOTIFY_CHANGED,
                              ListW(TemplatesListCodeId(code)), nullptr);
        break;
    }
    case CTL_FRAMELIST_NOTIFY_ITEM: {
        const auto* item = static_cast<const FrameNotify*>(n.param1);
        if (!item)
            break;
        if (item->notifyId == TEMPLATES_ENTRY_NOTIFY_ACTIVATE) {
            if (TemplatesListCodeIsTemplate(item->code)) {
                FrameNotifyParent(l->frame, TEMPLATES_LIST_NOTIFY_ACTIVATED, ListW(item->code),
                                  nullptr);
            } else if (ListOpenSelected(l)) {
                FrameNotifyParent(l->frame, TEMPLATES_LIST_NOTIFY_CHANGED, nullptr, nullptr);
            }
        } else if (item->notifyId == TEMPLATES_ENTRY_NOTIFY_USABILITY) {
            if (const uint32_t list = ListEntries(l))
                FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM, ListW(item->code), nullptr);
        }
        break;
    }
    default:
        break;
    }
}

Coord2f ListArrange(const List* l, Coord2f size, bool measure) {
    Rect2f m{0, 0, size.x, size.y};
    Coord2f used{0, 0};
    const float half = FrameGetTextHeight(l->frame) / 2;
    const uint32_t label = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_PATH);
    const uint32_t view = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_ENTRIES);
    if (measure) {
        Coord2f labelSize{0, 0};
        if (label)
            labelSize = FrameMeasure(label, size);
        const Coord2f entries =
            view ? FrameMeasure(view,
                                Coord2f{size.x, std::max(0.0f, size.y - labelSize.y - 2 * half)})
                 : Coord2f{0, 0};
        used.x = std::max(labelSize.x, entries.x);
        used.y = labelSize.y + 2 * half + entries.y;
        return used;
    }
    FrameMarginsShrink(half, FRAME_MARGINS_TOP, &m);
    if (label)
        FrameLayoutInMargins(label, LIST_ROW, &m, nullptr);
    FrameMarginsShrink(half, FRAME_MARGINS_TOP, &m);
    if (view)
        FrameSetRect(view, Coord2f{m.x0, m.y0}, Coord2f{m.x1 - m.x0, std::max(0.0f, m.y1 - m.y0)});
    return size;
}

void List::OnCreate(void* const*) {
    ListBuild(this);
}
void List::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        ListArrange(this, m->clientSize, false);
}

int ListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    List* l = GmCtlFind<List>(hdr);
    if (!l)
        return UiCtlProc<List>(hdr, p1, p2);
    switch (hdr->msgId) {
    case TEMPLATES_LIST_MSG_GET_PATH:
        if (p1)
            std::memcpy(p1, l->path, sizeof(l->path));
        return 0;
    case TEMPLATES_LIST_MSG_GET_SELECTION: {
        auto* select = static_cast<TemplatesListSelection*>(p1);
        ASSERTMSG(select, "selectMsg");
        *select = {0, 1};
        uint32_t code = 0;
        if (const uint32_t list = ListEntries(l); list && CtlFrameListGetSelection(list, &code))
            *select = {TemplatesListCodeId(code), TemplatesListCodeIsTemplate(code) ? 1u : 0u};
        return 0;
    }
    case TEMPLATES_LIST_MSG_OPEN:
        ListOpenSelected(l);
        return 0;
    case TEMPLATES_LIST_MSG_RELOAD:
        if (l->kind < ACCOUNT_TEMPLATE_TYPES)
            ListReload(l);
        return 0;
    case TEMPLATES_LIST_MSG_SELECT:
        if (p1)
            ListSelect(l, *static_cast<const TemplatesListSelection*>(p1));
        return 0;
    case TEMPLATES_LIST_MSG_SET_TARGET:
        if (ListWord(p1) != l->target) {
            l->target = ListWord(p1);
            const uint32_t list = ListEntries(l);
            // An entry whose usability changes moves to its sorted place at once: walking the
            // list while it is re-sorted would skip entries.
            std::vector<uint32_t> entries;
            uint32_t frame = 0, code = 0;
            if (list)
                CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
            while (frame) {
                entries.push_back(frame);
                CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
            }
            for (const uint32_t entry : entries)
                if (FrameIsValid(entry))
                    FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_SET_TARGET, ListW(l->target), nullptr);
        }
        return 0;
    case TEMPLATES_LIST_MSG_SET_KIND:
        ListSetKind(l, ListWord(p1));
        return 0;
    case UI_MSG_ACCOUNT_TEMPLATE_ADDED: {
        const uint32_t id = ListWord(p1);
        const uint32_t list = ListEntries(l);
        if (!list || l->kind >= ACCOUNT_TEMPLATE_TYPES ||
            TemplatesStore().templateType(id) != l->kind)
            return 0;
        const uint32_t childCode = TemplatesListEntryCode(id, true);
        ASSERTMSG(!CtlFrameListGetItemFrameId(list, childCode),
                  "!CtlFrameListGetItemFrameId(templatesListFrameId, childCode)");
        ListAdd(l, list, id, true);
        return 0;
    }
    case UI_MSG_ACCOUNT_TEMPLATE_REMOVED: {
        const uint32_t code = TemplatesListEntryCode(ListWord(p1), true);
        if (const uint32_t list = ListEntries(l); list && CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, ListW(code), nullptr);
        return 0;
    }
    case UI_MSG_ACCOUNT_TEMPLATES_LOADED:
        if (ListWord(p1) != l->kind || l->kind >= ACCOUNT_TEMPLATE_TYPES)
            return 0;
        if (const uint32_t wait = FrameGetChild(l->frame, TEMPLATES_LIST_CHILD_WAIT))
            FrameFadeOpacity(wait, 1, 0, LIST_WAIT_FADE_SECONDS, FRAME_FADE_DESTROY);
        ListFill(l);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == TEMPLATES_LIST_CHILD_ENTRIES)
            ListOnEntries(l, *n);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = ListArrange(l, Coord2f{m->w, m->h}, true);
        return 1;
    default:
        break;
    }
    return UiCtlProc<List>(hdr, p1, p2);
}

} // namespace templateslistframe

int TemplatesListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templateslistframe::ListProc(hdr, p1, p2);
}

int TemplatesListDirEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templateslistframe::EntryProc<true>(hdr, p1, p2);
}

int TemplatesListTemplateEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templateslistframe::EntryProc<false>(hdr, p1, p2);
}
