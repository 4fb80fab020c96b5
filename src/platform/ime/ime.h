// A headless stand-in for the system's input-method services: an input-method manager (input
// contexts, composition and result strings, candidate lists, open state and conversion mode,
// notifications) and a text-services framework (document focus, compartments, user-interface
// elements, display attributes, keystroke manager). There is no input-method editor on this
// machine; the stand-in holds what a script (a test, or a window back end's text-editing
// events) puts into it and answers the input-method layer's calls from that.
// Everything runs on the game window's thread; nothing is locked.
#pragma once

#include <cstdint>

// --- Input-method manager -------------------------------------------------------------------

// Composition-string kinds.
enum : uint32_t {
    IMM_GCS_COMPSTR = 0x8,
    IMM_GCS_COMPATTR = 0x10,
    IMM_GCS_COMPCLAUSE = 0x20,
    IMM_GCS_CURSORPOS = 0x80,
    IMM_GCS_RESULTSTR = 0x800,
};
// Notification actions and their values.
enum : uint32_t {
    IMM_NI_CLOSECANDIDATE = 0x11,
    IMM_NI_SELECTCANDIDATESTR = 0x12,
    IMM_NI_COMPOSITIONSTR = 0x15,
    IMM_NI_SETCANDIDATE_PAGESTART = 0x16,
    IMM_CPS_COMPLETE = 0x1,
    IMM_CPS_CANCEL = 0x4,
};
// WM_IME_NOTIFY codes.
enum : uint32_t {
    IMM_IMN_CLOSESTATUSWINDOW = 1,
    IMM_IMN_OPENSTATUSWINDOW = 2,
    IMM_IMN_CHANGECANDIDATE = 3,
    IMM_IMN_CLOSECANDIDATE = 4,
    IMM_IMN_OPENCANDIDATE = 5,
    IMM_IMN_SETCONVERSIONMODE = 6,
    IMM_IMN_SETSENTENCEMODE = 7,
    IMM_IMN_SETOPENSTATUS = 8,
    IMM_IMN_PRIVATE = 14,
};
constexpr uint32_t IMM_CMODE_NATIVE = 0x1;

// A candidate list as the manager returns it: this head, `count` 32-bit offsets from the
// head's start, then the zero-terminated UTF-16 strings.
struct ImmCandidateListHead {
    uint32_t size; // bytes of the whole list
    uint32_t style;
    uint32_t count;
    uint32_t selection;
    uint32_t pageStart;
    uint32_t pageSize;
};
static_assert(sizeof(ImmCandidateListHead) == 24);

// An input-method file's optional exports.
using ImmGetReadingStringProc = uint32_t (*)(uintptr_t context, uint32_t chars, char16_t* buffer,
                                             int32_t* errorIndex, int* vertical,
                                             uint32_t* maxChars);
using ImmShowReadingWindowProc = int (*)(uintptr_t context, int show);

// The manager's entry points, resolved by name; any may be null.
// Installed by `os/ime/osime.cpp`.
struct ImmApi {
    uintptr_t (*ImmGetContext)(uintptr_t window);
    int (*ImmReleaseContext)(uintptr_t window, uintptr_t context);
    uintptr_t (*ImmAssociateContext)(uintptr_t window, uintptr_t context);
    uintptr_t (*ImmCreateContext)();
    int (*ImmDestroyContext)(uintptr_t context);
    int (*ImmGetConversionStatus)(uintptr_t context, uint32_t* conversion, uint32_t* sentence);
    int (*ImmGetOpenStatus)(uintptr_t context);
    // Bytes of the value (or, for IMM_GCS_CURSORPOS, the position); a negative error.
    int32_t (*ImmGetCompositionStringW)(uintptr_t context, uint32_t kind, void* buffer,
                                        uint32_t bytes);
    // Bytes of the whole list; nothing copied when `bytes` is too small.
    uint32_t (*ImmGetCandidateListW)(uintptr_t context, uint32_t index, void* buffer,
                                     uint32_t bytes);
    uint32_t (*ImmGetIMEFileNameA)(uintptr_t layout, char* buffer, uint32_t chars);
    uint32_t (*ImmGetVirtualKey)(uintptr_t window);
    int (*ImmNotifyIME)(uintptr_t context, uint32_t action, uint32_t index, uint32_t value);
    int (*ImmDisableTextFrameService)(uint32_t thread);
    uint32_t (*CtfImmHideToolbarWnd)();
    void (*CtfImmRestoreToolbarWnd)(uint32_t value);
};

// The manager library ("imm32"): null when it cannot be loaded.
const ImmApi* ImmLoadLibrary();
void ImmFreeLibrary(const ImmApi* api);
// The active keyboard layout (language id in the low word, device in the high word).
uintptr_t ImmGetKeyboardLayout();

// An input-method file by name: its exports (either may be null) and its version; false when
// it cannot be loaded.
struct ImmImeFile {
    ImmGetReadingStringProc getReadingString;
    ImmShowReadingWindowProc showReadingWindow;
};
bool ImmLoadImeFile(const char* name, ImmImeFile* file);
void ImmFreeImeFile(const char* name);
// The file's version words (most and least significant); false without a version block.
bool ImmGetImeFileVersion(const char* name, uint32_t* versionMs, uint32_t* versionLs);

// --- Text-services framework -----------------------------------------------------------------

// Results.
constexpr int32_t TSF_S_OK = 0;
constexpr int32_t TSF_E_FAIL = int32_t(0x80004005);
constexpr int32_t TSF_E_INVALIDARG = int32_t(0x80070057);
constexpr int32_t TSF_E_NOTIMPL = int32_t(0x80004001);
constexpr int32_t TSF_TS_E_INVALIDPOS = int32_t(0x80040200);
constexpr int32_t TSF_TS_E_NOLOCK = int32_t(0x80040201);
constexpr int32_t TSF_TS_E_SYNCHRONOUS = int32_t(0x80040208);
constexpr int32_t TSF_TS_S_ASYNC = 0x00040300;
constexpr int32_t TSF_CONNECT_E_NOCONNECTION = int32_t(0x80040200);
constexpr int32_t TSF_CONNECT_E_ADVISELIMIT = int32_t(0x80040201);

// Lock flags.
enum : uint32_t {
    TSF_LF_SYNC = 0x1,
    TSF_LF_READ = 0x2,
    TSF_LF_READWRITE = 0x6,
};
enum : uint32_t {
    TSF_IAS_NOQUERY = 0x1,
    TSF_IAS_QUERYONLY = 0x2,
};
constexpr uint32_t TSF_DEFAULT_SELECTION = 0xFFFFFFFFu;
enum : uint32_t {
    TSF_AE_NONE = 0,
    TSF_AE_START = 1,
    TSF_AE_END = 2,
};
constexpr uint32_t TSF_SS_REGIONS = 0x2;
constexpr uint32_t TSF_LC_CHANGE = 1;

struct TsfSelection {
    int32_t start;
    int32_t end;
    uint32_t activeEnd;
    int interim;
};
struct TsfTextChange {
    int32_t start;
    int32_t oldEnd;
    int32_t newEnd;
};

// The framework's side of a text store: the store tells it of changes and grants it locks.
class ITsfTextStoreSink {
  public:
    virtual int32_t OnLockGranted(uint32_t flags) = 0;
    virtual void OnLayoutChange(uint32_t change, uint32_t view) = 0;
    virtual void OnSelectionChange() = 0;
    virtual void OnTextChange(const TsfTextChange& change) = 0;

  protected:
    ~ITsfTextStoreSink() = default;
};

// The program's text store, in character positions of its text.
class ITsfTextStore {
  public:
    virtual int32_t AdviseSink(ITsfTextStoreSink* sink, uint32_t mask) = 0;
    virtual int32_t UnadviseSink(ITsfTextStoreSink* sink) = 0;
    virtual int32_t RequestLock(uint32_t flags, int32_t* lockResult) = 0;
    virtual int32_t GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) = 0;
    virtual int32_t QueryInsert(int32_t start, int32_t end, int32_t* resultStart,
                                int32_t* resultEnd) = 0;
    virtual int32_t GetSelection(uint32_t index, uint32_t count, TsfSelection* selections,
                                 uint32_t* fetched) = 0;
    virtual int32_t SetSelection(uint32_t count, const TsfSelection* selections) = 0;
    // Units from start to end (end -1: the end of the text), at most `chars`.
    virtual int32_t GetText(int32_t start, int32_t end, char16_t* text, uint32_t chars,
                            uint32_t* copied, int32_t* next) = 0;
    virtual int32_t SetText(int32_t start, int32_t end, const char16_t* text, uint32_t count,
                            TsfTextChange* change) = 0;
    virtual int32_t InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count,
                                          int32_t* start, int32_t* end, TsfTextChange* change) = 0;
    virtual int32_t GetEndACP(int32_t* end) = 0;

  protected:
    ~ITsfTextStore() = default;
};

// The program's composition sink on its text store.
class ITsfCompositionSink {
  public:
    virtual bool OnStartComposition() = 0;
    // The new range, or none.
    virtual void OnUpdateComposition(const int32_t* rangeStart, const int32_t* rangeEnd) = 0;
    virtual void OnEndComposition(int32_t rangeStart, int32_t rangeEnd) = 0;

  protected:
    ~ITsfCompositionSink() = default;
};

// One updated display-attribute range of an edit: an atom of the display-attribute manager,
// or a value that is no atom.
struct TsfAttributeRange {
    int32_t start;
    int32_t end;
    bool isAtom;
    uint32_t atom;
};
struct TsfEditRecord {
    const TsfAttributeRange* ranges;
    uint32_t count;
};
class ITsfTextEditSink {
  public:
    virtual void OnEndEdit(const TsfEditRecord& record) = 0;

  protected:
    ~ITsfTextEditSink() = default;
};

class ITsfUiElementSink {
  public:
    virtual void BeginUIElement(uint32_t id, bool* show) = 0;
    virtual void UpdateUIElement(uint32_t id) = 0;
    virtual void EndUIElement(uint32_t id) = 0;

  protected:
    ~ITsfUiElementSink() = default;
};

// An activated profile: keyboard category, a processor (else a plain layout), its language and
// whether it is the Traditional Chinese processor that labels candidates from 0.
struct TsfProfile {
    bool active;
    bool keyboardCategory;
    bool processor;
    uint32_t language;
    bool labelsFromZero;
};
class ITsfProfileSink {
  public:
    virtual void OnActivated(const TsfProfile& profile) = 0;

  protected:
    ~ITsfProfileSink() = default;
};

// Compartments of the thread manager.
enum : uint32_t {
    TSF_COMPARTMENT_OPENCLOSE = 0, // keyboard open/close
    TSF_COMPARTMENT_KOREAN = 1,    // Korean native-input state
    TSF_COMPARTMENTS = 2,
};
class ITsfCompartmentSink {
  public:
    virtual void OnChange(uint32_t compartment) = 0;

  protected:
    ~ITsfCompartmentSink() = default;
};

// User-interface elements.
enum : uint32_t {
    TSF_UI_CANDIDATES = 1,
    TSF_UI_READING = 2,
};
constexpr uint32_t TSF_CLUIE_STRING = 0x8;
constexpr uint32_t TSF_MAX_CANDIDATES = 64;
constexpr uint32_t TSF_MAX_ELEMENT_TEXT = 64;
struct TsfUiElement {
    uint32_t kind;
    // Candidate list.
    bool horizontalChs; // the Simplified Chinese element drawn as one row
    uint32_t updatedFlags;
    uint32_t count;
    bool hasSelection;
    uint32_t selection;
    uint32_t currentPage;
    uint32_t pageCount;
    uint32_t pageStarts[TSF_MAX_CANDIDATES];
    char16_t strings[TSF_MAX_CANDIDATES][TSF_MAX_ELEMENT_TEXT];
    // Reading information.
    char16_t reading[TSF_MAX_ELEMENT_TEXT];
    bool vertical;
    int32_t errorIndex;
    bool shown;
};

// Framework life: false when there is no framework (it stays off).
bool TsfStart();
void TsfStop();
bool TsfActivate(uint32_t flags, uint32_t* clientId);
void TsfDeactivate();

// Document managers: the empty one and the one with the store's context; focus goes to one.
constexpr uint32_t TSF_DOC_EMPTY = 1;
constexpr uint32_t TSF_DOC_STORE = 2;
bool TsfPushContext(ITsfTextStore* store, ITsfCompositionSink* compositionSink);
void TsfPopContext();
void TsfSetFocus(uint32_t documentManager);
uint32_t TsfGetFocus();
bool TsfAdviseTextEdit(ITsfTextEditSink* sink);
void TsfUnadviseTextEdit();
bool TsfAdviseUiElementSink(ITsfUiElementSink* sink);
void TsfUnadviseUiElementSink();
bool TsfAdviseProfileSink(ITsfProfileSink* sink);
void TsfUnadviseProfileSink();
bool TsfAdviseCompartment(uint32_t compartment, ITsfCompartmentSink* sink);
void TsfUnadviseCompartment(uint32_t compartment);
// A compartment's 32-bit value; false when it has none.
bool TsfGetCompartment(uint32_t compartment, int32_t* value);
// The language of the active profile; false when it cannot be read.
bool TsfGetCurrentLanguage(uint32_t* language);
// A user-interface element by id; null when none.
TsfUiElement* TsfGetUiElement(uint32_t id);
void TsfCandidateAbort(uint32_t id);
void TsfCandidateSetSelection(uint32_t id, uint32_t index);
void TsfCandidateSetPageIndex(uint32_t id, const uint32_t* starts, uint32_t count);
// The display attribute (0-5 known, others) of an atom; false when unknown.
bool TsfGetAttributeInfo(uint32_t atom, uint32_t* attribute);
// Keystroke manager: whether the call worked, and whether the key was eaten.
bool TsfTestKeyDown(uint32_t wParam, int32_t lParam, bool* eaten);
bool TsfKeyDown(uint32_t wParam, int32_t lParam, bool* eaten);
bool TsfTestKeyUp(uint32_t wParam, int32_t lParam, bool* eaten);
bool TsfKeyUp(uint32_t wParam, int32_t lParam, bool* eaten);
bool TsfTerminateComposition();

// --- Script ----------------------------------------------------------------------------------

// Back to nothing: both services available, no layout, no state.
void ImeSimReset();
void ImeSimSetImmAvailable(bool available);
void ImeSimSetTsfAvailable(bool available);
// Removes one manager entry point by its name (tests of missing entry points).
void ImeSimRemoveImmEntry(const char* name);
void ImeSimSetKeyboardLayout(uintptr_t layout);
// The input-method file of the current layout, its version and its exports.
void ImeSimSetImeFile(const char* name, uint32_t versionMs, uint32_t versionLs,
                      ImmGetReadingStringProc getReadingString,
                      ImmShowReadingWindowProc showReadingWindow);
void ImeSimSetOpen(bool open, uint32_t conversion);
// Composition of the context now attached to the window: text, cursor, per-character
// attributes (may be null) and clause offsets (may be null, count entries).
void ImeSimSetComposition(const char16_t* text, uint32_t cursor, const uint8_t* attributes,
                          const uint32_t* clauses, uint32_t clauseCount);
void ImeSimSetResult(const char16_t* text);
void ImeSimSetCandidates(uint32_t count, const char16_t* const* strings, uint32_t selection,
                         uint32_t pageStart, uint32_t pageSize);
void ImeSimSetVirtualKey(uint32_t vk);
uint32_t ImeSimHideToolbarValue(uint32_t value); // what hiding the bar returns; old value back
// What the manager was told, one line per call: "notify <action> <index> <value>",
// "restore-toolbar <value>", "hide-toolbar", "disable-tfs", "show-reading <flag>".
uint32_t ImeSimCallCount();
const char* ImeSimCall(uint32_t index);
void ImeSimClearCalls();
// The context attached to a window (0 none) and the contexts alive.
uintptr_t ImeSimAttachedContext(uintptr_t window);
uint32_t ImeSimLiveContexts();
bool ImeSimImmLoaded();

// Framework script.
void ImeSimSetTsfLanguage(bool readable, uint32_t language);
// Sets a compartment and tells its advised sink.
void ImeSimSetCompartment(uint32_t compartment, bool present, int32_t value);
void ImeSimActivateProfile(const TsfProfile& profile);
void ImeSimSetAttributeInfo(uint32_t atom, uint32_t attribute);
// Keys (virtual keys) the keystroke manager eats.
void ImeSimSetEatenKey(uint32_t vk, bool eaten);
// Drives the store through a read-write lock: replaces the composition range (or the
// selection when none runs) with the text, starting a composition when none runs, reports the
// new range and then the edit with its attribute ranges.
bool ImeSimTsfCompose(const char16_t* text, const TsfAttributeRange* ranges, uint32_t count);
// Ends the running composition (its text stays).
bool ImeSimTsfEndComposition();
// A new element: begun with the UI sink; returns its id.
uint32_t ImeSimTsfBeginElement(const TsfUiElement& element);
void ImeSimTsfUpdateElement(uint32_t id, const TsfUiElement& element);
void ImeSimTsfEndElement(uint32_t id);
// The store's sink saw: lock grants, layout changes.
uint32_t ImeSimTsfLayoutChanges();
bool ImeSimTsfActive();
bool ImeSimTsfContextPushed();
uint32_t ImeSimTsfTerminations();
// The store the program pushed (tests drive its lock protocol directly).
ITsfTextStore* ImeSimTsfStore();
ITsfTextStoreSink* ImeSimTsfStoreSink();
