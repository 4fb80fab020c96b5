/*
 * Simulates two text input systems in memory, the input-method manager and the text services
 * framework, so that their client can be driven by a script. Both work on the one state behind
 * s_sim: the ImeSim functions set what will be reported or fire the client's sinks, and the Imm
 * and Tsf functions answer from it. Framework edits go through CSimStoreSink, which
 * ImeSimTsfCompose fills and the client's text store calls back on granting a lock. ImeSimReset
 * replaces the state, so an ImmApi pointer obtained earlier must be fetched again. There is no
 * mutex, so calls must not overlap between threads.
 */
#include "platform/ime/ime.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ImeSimState {
    bool immAvailable = true;
    bool tsfAvailable = true;
    bool immLoaded = false;
    // Each state has its own copy of the table, so ImeSimRemoveImmEntry can clear entries without
    // touching s_fullApi.
    ImmApi api{};
    uintptr_t layout = 0;

    std::string imeFile;
    uint32_t versionMs = 0, versionLs = 0;
    ImmImeFile exports{};

    // Contexts: id -> live; window 1 context.
    std::vector<uintptr_t> contexts;
    // Starts above zero because 0 means "no context" in the results of AssociateContext and
    // ImeSimAttachedContext.
    uintptr_t nextContext = 0x100;
    std::vector<std::pair<uintptr_t, uintptr_t>> attached; // window, context

    bool open = false;
    uint32_t conversion = 0;
    std::u16string composition;
    uint32_t cursor = 0;
    std::vector<uint8_t> attributes;
    std::vector<uint32_t> clauses;
    std::u16string result;
    std::vector<std::u16string> candidates;
    uint32_t selection = 0, pageStart = 0, pageSize = 0;
    uint32_t virtualKey = 0;
    uint32_t toolbarValue = 1;
    // A log of the calls that have no other visible effect, kept as formatted text for the script
    // to compare.
    std::vector<std::string> calls;

    // Framework.
    bool tsfStarted = false;
    bool tsfActive = false;
    bool languageReadable = true;
    uint32_t language = 0;
    uint32_t focus = 0;
    // The store and the sinks belong to the client and are not deleted here; they must stay alive
    // until popped, unadvised or dropped by a reset.
    ITsfTextStore* store = nullptr;
    ITsfCompositionSink* compositionSink = nullptr;
    ITsfTextEditSink* editSink = nullptr;
    ITsfUiElementSink* uiSink = nullptr;
    ITsfProfileSink* profileSink = nullptr;
    ITsfCompartmentSink* compartmentSinks[TSF_COMPARTMENTS] = {};
    // Kept apart from the value, so that a missing compartment can be told from one that holds 0.
    bool compartmentPresent[TSF_COMPARTMENTS] = {};
    int32_t compartmentValue[TSF_COMPARTMENTS] = {};
    std::vector<std::pair<uint32_t, uint32_t>> attributeInfo;
    std::vector<uint32_t> eatenKeys;
    std::vector<std::pair<uint32_t, TsfUiElement>> elements;
    // Ids count up and are not reused within one state, so an ended element's id does not come to
    // mean a later one.
    uint32_t nextElement = 1;
    bool composing = false;
    // The composition's range in the store's text, with the end exclusive. It has meaning while
    // composing is true.
    int32_t compStart = 0, compEnd = 0;
    uint32_t layoutChanges = 0;
    uint32_t terminations = 0;
};
ImeSimState* s_sim = new ImeSimState;

// Formats may use fewer than three values, as printf ignores surplus arguments. A line longer than
// 95 characters is cut.
void Call(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c);
    s_sim->calls.push_back(line);
}

bool Live(uintptr_t context) {
    for (uintptr_t c : s_sim->contexts)
        if (c == context)
            return true;
    return false;
}

// Gives 0 when nothing is attached; no default context is made for the window.
uintptr_t GetContext(uintptr_t window) {
    return ImeSimAttachedContext(window);
}
int ReleaseContext(uintptr_t, uintptr_t) {
    return 1;
}
// Returns the context replaced, so the caller can put it back later. A window not seen before gets
// a new entry and 0 is returned. The context is not checked against the live list.
uintptr_t AssociateContext(uintptr_t window, uintptr_t context) {
    for (auto& pair : s_sim->attached)
        if (pair.first == window) {
            const uintptr_t old = pair.second;
            pair.second = context;
            return old;
        }
    s_sim->attached.push_back({window, context});
    return 0;
}
uintptr_t CreateContext() {
    s_sim->contexts.push_back(s_sim->nextContext);
    return s_sim->nextContext++;
}
// Changes the live list alone: a window still attached keeps the id, and queries made with it then
// fail the Live check.
int DestroyContext(uintptr_t context) {
    for (size_t i = 0; i < s_sim->contexts.size(); ++i)
        if (s_sim->contexts[i] == context) {
            s_sim->contexts.erase(s_sim->contexts.begin() + long(i));
            return 1;
        }
    return 0;
}
int GetConversionStatus(uintptr_t context, uint32_t* conversion, uint32_t* sentence) {
    if (!Live(context))
        return 0;
    *conversion = s_sim->conversion;
    *sentence = 0;
    return 1;
}
int GetOpenStatus(uintptr_t context) {
    // A context that is not live reads as closed.
    return Live(context) && s_sim->open ? 1 : 0;
}
// Supports asking twice: with a null buffer or zero bytes it just reports the full size, then the
// caller comes back with room. A short buffer gets a cut copy, yet the result is still the full
// size. No terminator is added.
int32_t CopyOut(const void* data, uint32_t size, void* buffer, uint32_t bytes) {
    if (bytes && buffer)
        std::memcpy(buffer, data, size < bytes ? size : bytes);
    return int32_t(size);
}
// Sizes are in bytes, so a two-character string reports 4 and two clause entries report 8. The
// cursor is the result itself and not copied to the buffer. A dead context gives -1, while an
// unknown kind gives 0, the same as empty data.
int32_t GetCompositionString(uintptr_t context, uint32_t kind, void* buffer, uint32_t bytes) {
    if (!Live(context))
        return -1;
    switch (kind) {
    case IMM_GCS_COMPSTR:
        return CopyOut(s_sim->composition.data(), uint32_t(s_sim->composition.size() * 2), buffer,
                       bytes);
    case IMM_GCS_RESULTSTR:
        return CopyOut(s_sim->result.data(), uint32_t(s_sim->result.size() * 2), buffer, bytes);
    case IMM_GCS_COMPATTR:
        return CopyOut(s_sim->attributes.data(), uint32_t(s_sim->attributes.size()), buffer, bytes);
    case IMM_GCS_COMPCLAUSE:
        return CopyOut(s_sim->clauses.data(), uint32_t(s_sim->clauses.size() * 4), buffer, bytes);
    case IMM_GCS_CURSORPOS:
        return int32_t(s_sim->cursor);
    default:
        return 0;
    }
}
// Builds the list as one block: head, then an offset for each candidate, then the terminated
// strings. With H as the head's size, two candidates of one character each start at H + 8 and H +
// 12, and the block is H + 16 bytes. There is a single list, so any index but 0 gives 0.
uint32_t GetCandidateList(uintptr_t context, uint32_t index, void* buffer, uint32_t bytes) {
    if (!Live(context) || index || s_sim->candidates.empty())
        return 0;
    const uint32_t count = uint32_t(s_sim->candidates.size());
    // Room for the head and the offsets is made first, so that list.size() is already the next
    // string's offset from the start of the block.
    std::vector<uint8_t> list(sizeof(ImmCandidateListHead) + 4 * count);
    std::vector<uint32_t> offsets;
    for (const std::u16string& text : s_sim->candidates) {
        offsets.push_back(uint32_t(list.size()));
        const uint8_t* bytesOf = reinterpret_cast<const uint8_t*>(text.c_str());
        list.insert(list.end(), bytesOf, bytesOf + 2 * (text.size() + 1));
    }
    // Filled in last, because the total size is known once the strings are in.
    const ImmCandidateListHead head = {
        uint32_t(list.size()), 1, count, s_sim->selection, s_sim->pageStart, s_sim->pageSize};
    std::memcpy(list.data(), &head, sizeof head);
    std::memcpy(list.data() + sizeof head, offsets.data(), 4 * count);
    // All or nothing, unlike CopyOut: a buffer that is too small is left untouched, and the result
    // tells the size needed.
    if (buffer && bytes >= list.size())
        std::memcpy(buffer, list.data(), list.size());
    return uint32_t(list.size());
}
// The name is cut to fit with its terminator, and the result is the length of what was written,
// without the terminator.
uint32_t GetImeFileName(uintptr_t, char* buffer, uint32_t chars) {
    if (!chars)
        return 0;
    std::snprintf(buffer, chars, "%s", s_sim->imeFile.c_str());
    return uint32_t(std::strlen(buffer));
}
uint32_t GetVirtualKey(uintptr_t) {
    return s_sim->virtualKey;
}
// Logs the request and changes nothing else: the scripted composition and candidates stay until
// the script alters them.
int NotifyIme(uintptr_t context, uint32_t action, uint32_t index, uint32_t value) {
    if (!Live(context))
        return 0;
    Call("notify %#x %u %u", action, index, value);
    return 1;
}
int DisableTextFrameService(uint32_t) {
    Call("disable-tfs");
    return 1;
}
// The value returned here should come back through RestoreToolbar, whose log line lets a script
// check it.
uint32_t HideToolbar() {
    Call("hide-toolbar");
    return s_sim->toolbarValue;
}
void RestoreToolbar(uint32_t value) {
    Call("restore-toolbar %u", value);
}

// Designated initializers must keep the order in which ImmApi declares its members, and a member
// left out here would be null.
constexpr ImmApi s_fullApi = {
    .ImmGetContext = GetContext,
    .ImmReleaseContext = ReleaseContext,
    .ImmAssociateContext = AssociateContext,
    .ImmCreateContext = CreateContext,
    .ImmDestroyContext = DestroyContext,
    .ImmGetConversionStatus = GetConversionStatus,
    .ImmGetOpenStatus = GetOpenStatus,
    .ImmGetCompositionStringW = GetCompositionString,
    .ImmGetCandidateListW = GetCandidateList,
    .ImmGetIMEFileNameA = GetImeFileName,
    .ImmGetVirtualKey = GetVirtualKey,
    .ImmNotifyIME = NotifyIme,
    .ImmDisableTextFrameService = DisableTextFrameService,
    .CtfImmHideToolbarWnd = HideToolbar,
    .CtfImmRestoreToolbarWnd = RestoreToolbar,
};

// The pointer leads into the vector, so it holds only until an element is begun or ended.
TsfUiElement* FindElement(uint32_t id) {
    for (auto& pair : s_sim->elements)
        if (pair.first == id)
            return &pair.second;
    return nullptr;
}

// The framework's sink on the store: runs the scripted edit when the lock is granted.
class CSimStoreSink final : public ITsfTextStoreSink {
  public:
    // Borrowed from the caller of ImeSimTsfCompose. The text must be non-null and terminated for
    // an edit, and both pointers must stay valid until the store grants the lock, which may be
    // after RunEdit returns if the store answers that the lock is asynchronous.
    const char16_t* text = nullptr;
    const TsfAttributeRange* ranges = nullptr;
    uint32_t count = 0;
    bool end = false;

    // Either ends the composition or replaces its text, starting one first if needed. In both
    // cases the composition sink hears of it before the edit sink.
    int32_t OnLockGranted(uint32_t) override {
        ITsfTextStore* store = s_sim->store;
        // The sink is given the final range before composing is cleared, and an empty edit record
        // follows. Ending with no composition skips the composition sink but still reports the
        // edit.
        if (end) {
            if (s_sim->composing && s_sim->compositionSink)
                s_sim->compositionSink->OnEndComposition(s_sim->compStart, s_sim->compEnd);
            s_sim->composing = false;
            if (s_sim->editSink)
                s_sim->editSink->OnEndEdit(TsfEditRecord{nullptr, 0});
            return TSF_S_OK;
        }
        // The client may refuse the composition, and then nothing has changed. Otherwise it begins
        // at the current selection, so the first insertion replaces whatever was selected.
        if (!s_sim->composing) {
            if (s_sim->compositionSink && !s_sim->compositionSink->OnStartComposition())
                return TSF_E_FAIL;
            TsfSelection sel{};
            uint32_t fetched = 0;
            store->GetSelection(TSF_DEFAULT_SELECTION, 1, &sel, &fetched);
            s_sim->composing = true;
            s_sim->compStart = sel.start;
            s_sim->compEnd = sel.end;
        }
        // Selecting the whole composition makes the insertion replace the earlier text instead of
        // adding to it. If it starts at 3, "ka" covers 3 to 5; "kan" then selects 3 to 5 and
        // leaves 3 to 6.
        const TsfSelection range = {s_sim->compStart, s_sim->compEnd, TSF_AE_END, 0};
        store->SetSelection(1, &range);
        int32_t start = 0, endPos = 0;
        TsfTextChange change{};
        const uint32_t length = uint32_t(std::char_traits<char16_t>::length(text));
        const int32_t result =
            store->InsertTextAtSelection(TSF_IAS_NOQUERY, text, length, &start, &endPos, &change);
        // A refused insertion leaves the range as it was and the composition still under way.
        if (result != TSF_S_OK)
            return result;
        s_sim->compEnd = s_sim->compStart + int32_t(length);
        if (s_sim->compositionSink)
            s_sim->compositionSink->OnUpdateComposition(&s_sim->compStart, &s_sim->compEnd);
        if (s_sim->editSink)
            s_sim->editSink->OnEndEdit(TsfEditRecord{ranges, count});
        return TSF_S_OK;
    }
    void OnLayoutChange(uint32_t, uint32_t) override { ++s_sim->layoutChanges; }
    void OnSelectionChange() override {}
    void OnTextChange(const TsfTextChange&) override {}
};
// One object for the life of the process. Resets and new edits assign into it instead of replacing
// it, so a store that was advised with its address can go on using it.
CSimStoreSink* s_storeSink = new CSimStoreSink;

// Asks the store for a write lock; the edit itself happens in OnLockGranted. An asynchronous
// answer counts as success although the edit may not have run yet.
bool RunEdit() {
    if (!s_sim->store)
        return false;
    // Starts as a failure, so a store that does not fill it in is not taken for a success.
    int32_t lockResult = TSF_E_FAIL;
    if (s_sim->store->RequestLock(TSF_LF_READWRITE, &lockResult) != TSF_S_OK)
        return false;
    return lockResult == TSF_S_OK || lockResult == TSF_TS_S_ASYNC;
}

bool KeyEaten(uint32_t wParam) {
    for (uint32_t vk : s_sim->eatenKeys)
        if (vk == wParam)
            return true;
    return false;
}

} // namespace

// --- Input-method manager ---------------------------------------------------------------------

const ImmApi* ImmLoadLibrary() {
    if (!s_sim->immAvailable)
        return nullptr;
    s_sim->immLoaded = true;
    return &s_sim->api;
}

void ImmFreeLibrary(const ImmApi* api) {
    if (api == &s_sim->api)
        s_sim->immLoaded = false;
}

uintptr_t ImmGetKeyboardLayout() {
    return s_sim->layout;
}

// The empty name is refused explicitly, because imeFile is also empty until the script sets one
// and the two would match.
bool ImmLoadImeFile(const char* name, ImmImeFile* file) {
    if (!name || !*name || s_sim->imeFile != name)
        return false;
    *file = s_sim->exports;
    return true;
}

// Nothing to undo, as loading just copies the scripted entries out.
void ImmFreeImeFile(const char*) {}

// A zero versionMs means that the file has no version to read, whatever versionLs holds.
bool ImmGetImeFileVersion(const char* name, uint32_t* versionMs, uint32_t* versionLs) {
    if (!name || s_sim->imeFile != name || !s_sim->versionMs)
        return false;
    *versionMs = s_sim->versionMs;
    *versionLs = s_sim->versionLs;
    return true;
}

// --- Framework ---------------------------------------------------------------------------------

bool TsfStart() {
    if (!s_sim->tsfAvailable)
        return false;
    s_sim->tsfStarted = true;
    return true;
}

// The pushed context and the advised sinks are left in place; each has its own call to remove it.
void TsfStop() {
    s_sim->tsfStarted = false;
    s_sim->tsfActive = false;
    s_sim->focus = 0;
}

// Needs TsfStart first; on failure clientId is not written.
bool TsfActivate(uint32_t, uint32_t* clientId) {
    if (!s_sim->tsfStarted)
        return false;
    s_sim->tsfActive = true;
    *clientId = 7;
    return true;
}

void TsfDeactivate() {
    s_sim->tsfActive = false;
}

// Holds a single context, so a second push fails until TsfPopContext. The store must not be null,
// as it is given the sink at once.
bool TsfPushContext(ITsfTextStore* store, ITsfCompositionSink* compositionSink) {
    if (!s_sim->tsfStarted || s_sim->store)
        return false;
    s_sim->store = store;
    s_sim->compositionSink = compositionSink;
    store->AdviseSink(s_storeSink, 0xFF);
    return true;
}

// Drops a composition under way without telling the composition sink; a client that needs the end
// reported must call TsfTerminateComposition first.
void TsfPopContext() {
    if (s_sim->store)
        s_sim->store->UnadviseSink(s_storeSink);
    s_sim->store = nullptr;
    s_sim->compositionSink = nullptr;
    s_sim->composing = false;
}

void TsfSetFocus(uint32_t documentManager) {
    s_sim->focus = documentManager;
}

uint32_t TsfGetFocus() {
    return s_sim->focus;
}

// The sink hangs on a pushed context, so this fails before TsfPushContext.
bool TsfAdviseTextEdit(ITsfTextEditSink* sink) {
    if (!s_sim->store)
        return false;
    s_sim->editSink = sink;
    return true;
}

void TsfUnadviseTextEdit() {
    s_sim->editSink = nullptr;
}

// The sink is recorded whatever the result, which tells just whether the framework is started.
// TsfAdviseProfileSink works the same way.
bool TsfAdviseUiElementSink(ITsfUiElementSink* sink) {
    s_sim->uiSink = sink;
    return s_sim->tsfStarted;
}

void TsfUnadviseUiElementSink() {
    s_sim->uiSink = nullptr;
}

bool TsfAdviseProfileSink(ITsfProfileSink* sink) {
    s_sim->profileSink = sink;
    return s_sim->tsfStarted;
}

void TsfUnadviseProfileSink() {
    s_sim->profileSink = nullptr;
}

// Each compartment has room for one sink, and a new one replaces the old.
bool TsfAdviseCompartment(uint32_t compartment, ITsfCompartmentSink* sink) {
    if (compartment >= TSF_COMPARTMENTS)
        return false;
    s_sim->compartmentSinks[compartment] = sink;
    return true;
}

void TsfUnadviseCompartment(uint32_t compartment) {
    if (compartment < TSF_COMPARTMENTS)
        s_sim->compartmentSinks[compartment] = nullptr;
}

bool TsfGetCompartment(uint32_t compartment, int32_t* value) {
    if (compartment >= TSF_COMPARTMENTS || !s_sim->compartmentPresent[compartment])
        return false;
    *value = s_sim->compartmentValue[compartment];
    return true;
}

bool TsfGetCurrentLanguage(uint32_t* language) {
    if (!s_sim->languageReadable)
        return false;
    *language = s_sim->language;
    return true;
}

TsfUiElement* TsfGetUiElement(uint32_t id) {
    return FindElement(id);
}

// The request is logged and the element stays; it goes when the script calls ImeSimTsfEndElement.
void TsfCandidateAbort(uint32_t id) {
    if (FindElement(id))
        Call("candidate-abort %u", id);
}

// Changes the element in place without calling UpdateUIElement, so the client sees the new
// selection when it next reads the element.
void TsfCandidateSetSelection(uint32_t id, uint32_t index) {
    if (TsfUiElement* element = FindElement(id)) {
        element->selection = index;
        element->hasSelection = true;
        Call("candidate-select %u %u", id, index);
    }
}

// Too many pages are refused whole, before the copy into the element's fixed array.
void TsfCandidateSetPageIndex(uint32_t id, const uint32_t* starts, uint32_t count) {
    TsfUiElement* element = FindElement(id);
    if (!element || count > TSF_MAX_CANDIDATES)
        return;
    std::memcpy(element->pageStarts, starts, 4 * count);
    element->pageCount = count;
    element->currentPage = 0;
    // Leaves currentPage at the last page that starts at or before the selection, given ascending
    // starts. With starts 0, 5, 9 and selection 6, pages 0 and 1 qualify and the result is 1.
    // Without a selection it stays 0.
    for (uint32_t i = 0; i < count; ++i)
        if (element->hasSelection && starts[i] <= element->selection)
            element->currentPage = i;
}

// The first entry for an atom wins, so registering the same atom again has no effect before a
// reset.
bool TsfGetAttributeInfo(uint32_t atom, uint32_t* attribute) {
    for (const auto& pair : s_sim->attributeInfo)
        if (pair.first == atom) {
            *attribute = pair.second;
            return true;
        }
    return false;
}

// The result tells whether the framework is active, and eaten is filled in either way. The other
// three key calls follow the same rule.
bool TsfTestKeyDown(uint32_t wParam, int32_t, bool* eaten) {
    *eaten = KeyEaten(wParam);
    return s_sim->tsfActive;
}
bool TsfKeyDown(uint32_t wParam, int32_t, bool* eaten) {
    *eaten = KeyEaten(wParam);
    return s_sim->tsfActive;
}
bool TsfTestKeyUp(uint32_t wParam, int32_t, bool* eaten) {
    *eaten = KeyEaten(wParam);
    return s_sim->tsfActive;
}
bool TsfKeyUp(uint32_t wParam, int32_t, bool* eaten) {
    *eaten = KeyEaten(wParam);
    return s_sim->tsfActive;
}

// Succeeds whenever a context is pushed, even with nothing to end; the counter records the request
// in both cases.
bool TsfTerminateComposition() {
    if (!s_sim->store)
        return false;
    ++s_sim->terminations;
    if (s_sim->composing)
        ImeSimTsfEndComposition();
    return true;
}

// --- Script ----------------------------------------------------------------------------------

void ImeSimReset() {
    // Client sinks and the store are forgotten without being called.
    delete s_sim;
    s_sim = new ImeSimState;
    // A new state begins with an empty table, so the entries are put back here.
    s_sim->api = s_fullApi;
    *s_storeSink = CSimStoreSink{};
}

void ImeSimSetImmAvailable(bool available) {
    s_sim->immAvailable = available;
}

void ImeSimSetTsfAvailable(bool available) {
    s_sim->tsfAvailable = available;
}

// Works on the table that ImmLoadLibrary hands out, so a client already holding it sees the entry
// turn null. Names not listed here are ignored.
void ImeSimRemoveImmEntry(const char* name) {
    ImmApi& api = s_sim->api;
    const std::string n = name;
    if (n == "ImmGetCompositionStringW")
        api.ImmGetCompositionStringW = nullptr;
    else if (n == "ImmGetCandidateListW")
        api.ImmGetCandidateListW = nullptr;
    else if (n == "ImmNotifyIME")
        api.ImmNotifyIME = nullptr;
    else if (n == "ImmGetOpenStatus")
        api.ImmGetOpenStatus = nullptr;
    else if (n == "ImmGetVirtualKey")
        api.ImmGetVirtualKey = nullptr;
    else if (n == "CtfImmHideToolbarWnd")
        api.CtfImmHideToolbarWnd = nullptr;
}

void ImeSimSetKeyboardLayout(uintptr_t layout) {
    s_sim->layout = layout;
}

// A null name means that no input method file is present, and file lookups then fail.
void ImeSimSetImeFile(const char* name, uint32_t versionMs, uint32_t versionLs,
                      ImmGetReadingStringProc getReadingString,
                      ImmShowReadingWindowProc showReadingWindow) {
    s_sim->imeFile = name ? name : "";
    s_sim->versionMs = versionMs;
    s_sim->versionLs = versionLs;
    s_sim->exports = ImmImeFile{
        .getReadingString = getReadingString,
        .showReadingWindow = showReadingWindow,
    };
}

void ImeSimSetOpen(bool open, uint32_t conversion) {
    s_sim->open = open;
    s_sim->conversion = conversion;
}

// The attributes must hold one byte for each UTF-16 unit of the text, as their count is taken from
// it. Null attributes or clauses leave that part empty.
void ImeSimSetComposition(const char16_t* text, uint32_t cursor, const uint8_t* attributes,
                          const uint32_t* clauses, uint32_t clauseCount) {
    s_sim->composition = text ? text : u"";
    s_sim->cursor = cursor;
    s_sim->attributes.clear();
    if (attributes)
        s_sim->attributes.assign(attributes, attributes + s_sim->composition.size());
    s_sim->clauses.clear();
    if (clauses)
        s_sim->clauses.assign(clauses, clauses + clauseCount);
}

void ImeSimSetResult(const char16_t* text) {
    s_sim->result = text ? text : u"";
}

// The strings are copied, so the caller's array may go afterwards. A count of 0 makes
// GetCandidateList report no list.
void ImeSimSetCandidates(uint32_t count, const char16_t* const* strings, uint32_t selection,
                         uint32_t pageStart, uint32_t pageSize) {
    s_sim->candidates.assign(strings, strings + count);
    s_sim->selection = selection;
    s_sim->pageStart = pageStart;
    s_sim->pageSize = pageSize;
}

void ImeSimSetVirtualKey(uint32_t vk) {
    s_sim->virtualKey = vk;
}

// Returns the value it replaces, so a script can restore it.
uint32_t ImeSimHideToolbarValue(uint32_t value) {
    const uint32_t old = s_sim->toolbarValue;
    s_sim->toolbarValue = value;
    return old;
}

uint32_t ImeSimCallCount() {
    return uint32_t(s_sim->calls.size());
}

// An index past the end gives an empty string. Otherwise the pointer holds only until the log next
// changes.
const char* ImeSimCall(uint32_t index) {
    return index < s_sim->calls.size() ? s_sim->calls[index].c_str() : "";
}

void ImeSimClearCalls() {
    s_sim->calls.clear();
}

uintptr_t ImeSimAttachedContext(uintptr_t window) {
    for (const auto& pair : s_sim->attached)
        if (pair.first == window)
            return pair.second;
    return 0;
}

uint32_t ImeSimLiveContexts() {
    return uint32_t(s_sim->contexts.size());
}

bool ImeSimImmLoaded() {
    return s_sim->immLoaded;
}

void ImeSimSetTsfLanguage(bool readable, uint32_t language) {
    s_sim->languageReadable = readable;
    s_sim->language = language;
}

// The value is stored before the sink is called, because OnChange carries just the compartment
// number and the sink has to read the rest back.
void ImeSimSetCompartment(uint32_t compartment, bool present, int32_t value) {
    if (compartment >= TSF_COMPARTMENTS)
        return;
    s_sim->compartmentPresent[compartment] = present;
    s_sim->compartmentValue[compartment] = value;
    if (ITsfCompartmentSink* sink = s_sim->compartmentSinks[compartment])
        sink->OnChange(compartment);
}

// A profile without a processor leaves the language alone, but the sink hears of it all the same.
// The language is set first, so a sink that asks for it gets the new one.
void ImeSimActivateProfile(const TsfProfile& profile) {
    if (profile.processor)
        s_sim->language = profile.language;
    if (s_sim->profileSink)
        s_sim->profileSink->OnActivated(profile);
}

void ImeSimSetAttributeInfo(uint32_t atom, uint32_t attribute) {
    s_sim->attributeInfo.push_back({atom, attribute});
}

// Any earlier entry is removed first, so a key is listed at most once and one call with false is
// enough to clear it.
void ImeSimSetEatenKey(uint32_t vk, bool eaten) {
    for (size_t i = 0; i < s_sim->eatenKeys.size(); ++i)
        if (s_sim->eatenKeys[i] == vk)
            s_sim->eatenKeys.erase(s_sim->eatenKeys.begin() + long(i));
    if (eaten)
        s_sim->eatenKeys.push_back(vk);
}

// Clearing the sink first drops an end request left from an earlier call, which would otherwise
// turn this edit into an ending.
bool ImeSimTsfCompose(const char16_t* text, const TsfAttributeRange* ranges, uint32_t count) {
    *s_storeSink = CSimStoreSink{};
    s_storeSink->text = text;
    s_storeSink->ranges = ranges;
    s_storeSink->count = count;
    return RunEdit();
}

bool ImeSimTsfEndComposition() {
    if (!s_sim->composing)
        return false;
    *s_storeSink = CSimStoreSink{};
    s_storeSink->end = true;
    return RunEdit();
}

// The element is stored before the sink is told, so the sink can already look it up by id. An
// element counts as shown unless the sink says otherwise.
uint32_t ImeSimTsfBeginElement(const TsfUiElement& element) {
    const uint32_t id = s_sim->nextElement++;
    s_sim->elements.push_back({id, element});
    bool show = true;
    if (s_sim->uiSink)
        s_sim->uiSink->BeginUIElement(id, &show);
    // Looked up afresh because the sink may have ended this element or begun another, which moves
    // the entries.
    if (TsfUiElement* kept = FindElement(id))
        kept->shown = show;
    return id;
}

void ImeSimTsfUpdateElement(uint32_t id, const TsfUiElement& element) {
    if (TsfUiElement* kept = FindElement(id)) {
        // The shown flag records the sink's answer from the beginning of the element, so an update
        // must not overwrite it.
        const bool shown = kept->shown;
        *kept = element;
        kept->shown = shown;
    }
    if (s_sim->uiSink)
        s_sim->uiSink->UpdateUIElement(id);
}

// The sink is told before the element is removed and can still read its last contents.
void ImeSimTsfEndElement(uint32_t id) {
    if (s_sim->uiSink)
        s_sim->uiSink->EndUIElement(id);
    for (size_t i = 0; i < s_sim->elements.size(); ++i)
        if (s_sim->elements[i].first == id)
            s_sim->elements.erase(s_sim->elements.begin() + long(i));
}

uint32_t ImeSimTsfLayoutChanges() {
    return s_sim->layoutChanges;
}

bool ImeSimTsfActive() {
    return s_sim->tsfActive;
}

bool ImeSimTsfContextPushed() {
    return s_sim->store != nullptr;
}

uint32_t ImeSimTsfTerminations() {
    return s_sim->terminations;
}

ITsfTextStore* ImeSimTsfStore() {
    return s_sim->store;
}

ITsfTextStoreSink* ImeSimTsfStoreSink() {
    return s_storeSink;
}

// The full manager from the start.
namespace {
// Fills the first state's table during static initialization, after s_sim, which is defined higher
// up in the same file. This makes the simulation usable without a call to ImeSimReset.
struct ImeSimInit {
    ImeSimInit() { s_sim->api = s_fullApi; }
} s_init;
} // namespace
