// The mode switch, the input-method manager back end, the message filter, the translation of
// IME messages into records and the shared blocks.
#include "os/ime/osime.h"

#include "os/ime/ime_local.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"
#include "platform/ime/ime.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// A composition or result string is read into a buffer of this many bytes.
constexpr uint32_t IME_STRING_BYTES = 510;
// The imeFile field is one byte longer than this, so LoadReadingDll can always write a terminator
// at index 260 after the manager has filled the name in.
constexpr uint32_t IME_FILE_CHARS = 260;

// The edit text together with the composition inside it. Positions count char16_t units from the
// start of the text, and selStart to selEnd is the range the next result or composition string
// replaces. The runs are also in text positions, not relative to the composition.
struct ImeCompState {
    uint32_t selStart = 0;
    uint32_t selEnd = 0;
    uint32_t caret = 0;
    uint32_t composing = 0;
    uint32_t interim = 0;
    uint32_t runCount = 0;
    ImeRun runs[IME_MAX_RUNS] = {};
    CArray<char16_t> text{256}; // always ends with a terminator
};

// What Identify found for one layout. The id packs the major version into bits 24 to 31, the minor
// version into bits 16 to 23 and the language into the low word, so version 5.1 for 0x0404 becomes
// 0x05010404.
struct ImeIdentity {
    uint32_t id;
    uint32_t versionLs;
    uint32_t device;
};

// Everything both back ends share. Only one is active at a time: with textServices set, the
// input-method manager table is unloaded and calls go to the Ctf functions; otherwise they go
// through imm. The window and the enabled wish survive a switch between the two.
struct ImeState {
    bool textServices = false;          // text services are the active back end
    bool textServicesAvailable = false; // their start succeeded
    uintptr_t window = 0;
    bool enabled = false;

    const ImmApi* imm = nullptr;
    uintptr_t defaultContext = 0;
    // Kept apart from defaultContext because zero is a possible saved context and so cannot tell
    // whether a detach has happened.
    bool defaultDetached = false;
    uintptr_t ownContext = 0;
    // Set only when the hide call reported bit 0. The focus handlers and the shutdown touch the
    // language bar only while this is set.
    bool languageBarHidden = false;
    uint32_t languageBarValue = 0;

    char imeFile[IME_FILE_CHARS + 1] = {};
    ImmImeFile exports = {};

    uint32_t curLang = IME_LANG_NONE;
    uintptr_t langLayout = 0;
    bool langKnown = false;
    // Goes out as the first field of every candidate block. Chinese and Japanese layouts set it to
    // 1, an identified simplified Chinese method and Korean set it to 0, and other languages leave
    // the last value standing.
    uint32_t layoutFlag = 0;
    uint32_t firstLabel = 1;
    // While a candidate list is open, private notifications do not read the reading string.
    bool candidatesOpen = false;

    // Key of the identification cache. The identity below answers for this layout only, and
    // identityOk tells an accepted method from one that was merely looked at.
    uintptr_t identifiedLayout = 0;
    bool identityKnown = false;
    bool identityOk = false;
    ImeIdentity identity = {};

    ImeCompState* comp = nullptr;
};
ImeState s_ime;

// Until the assembly installs the window layer's procedures there is no message, no key is down
// and no window is a pop-up; each says so once.
std::atomic<bool> s_imeNoPeek{false}, s_imeNoGet{false}, s_imeNoKeys{false}, s_imeNoPopup{false};
int ImeNullPeek(OsWinMsg*) {
    if (UpcallFirstMiss(&s_imeNoPeek))
        LogMissingService("Ime: no window messages to peek");
    return 0;
}
// A quit message with result 0 is what a message loop expects at its end, so a loop without a
// window layer stops instead of spinning on an unset message.
int ImeNullGet(OsWinMsg* msg) {
    if (UpcallFirstMiss(&s_imeNoGet))
        LogMissingService("Ime: no window messages to get");
    *msg = OsWinMsg{0, OS_WM_QUIT, 0, 0, 0};
    return 0;
}
uint32_t ImeNullKeyState(uint32_t) {
    if (UpcallFirstMiss(&s_imeNoKeys))
        LogMissingService("Ime: no key state");
    return 0;
}
bool ImeNullIsPopup(uintptr_t) {
    if (UpcallFirstMiss(&s_imeNoPopup))
        LogMissingService("Ime: no window styles");
    return false;
}
constexpr ImeWindowProcs s_noWindowProcs = {
    .peekMessage = ImeNullPeek,
    .getMessage = ImeNullGet,
    .getKeyState = ImeNullKeyState,
    .isPopup = ImeNullIsPopup,
};
// Constant initialisation makes the fallback table usable even from initialisers that run before
// this file's own.
constinit CUpcall<ImeWindowProcs> s_windowProcs(&s_noWindowProcs);

// An installed table may leave entries null, so each entry is tested before the call and a missing
// one reads as key up.
uint32_t KeyState(uint32_t vk) {
    const ImeWindowProcs& procs = s_windowProcs.Get();
    return procs.getKeyState ? procs.getKeyState(vk) : 0;
}
// Bit 15 is the down state. Bit 0 is the toggle state, which WantsAppChar reads separately for
// Caps Lock.
bool KeyDown(uint32_t vk) {
    return (KeyState(vk) & 0x8000) != 0;
}
bool IsPopup() {
    const ImeWindowProcs& procs = s_windowProcs.Get();
    return procs.isPopup && procs.isPopup(s_ime.window);
}

uintptr_t CurrentLayout() {
    return ImmGetKeyboardLayout();
}
// The low word of a keyboard layout handle is its language identifier, such as 0x0404 or 0x0804.
uint32_t LanguageId(uintptr_t layout) {
    return uint32_t(layout & 0xFFFF);
}
// Takes bits 16 to 28 and drops the top three bits, which are set on input-method layouts. For
// 0xE0080404 the high word 0xE008 is masked to device 8.
uint32_t LayoutDevice(uintptr_t layout) {
    return uint32_t(layout >> 16) & 0x1FFF;
}

// --- Composition text ------------------------------------------------------------------------

uint32_t TextLength() {
    // The count includes the terminator, so it must be at least one or the subtraction wraps.
    // ImeInitialize adds the first terminator, and ImeSetText and ReplaceText keep one.
    return s_ime.comp->text.Count() - 1;
}

// Positions from the edit control are kept inside the text, start before end.
void ClampSelection() {
    // The end is bounded before the start, because the start is bounded by the end. With a text of
    // 5 units, a selection of 9 to 7 becomes 5 to 5.
    ImeCompState& c = *s_ime.comp;
    const uint32_t length = TextLength();
    c.selEnd = std::min(c.selEnd, length);
    c.selStart = std::min(c.selStart, c.selEnd);
    c.caret = std::min(c.caret, length);
}

// Replaces [start, end) of the text, keeping the terminator.
void ReplaceText(uint32_t start, uint32_t end, const char16_t* units, uint32_t count) {
    // Needs start <= end <= text length, which callers get from ClampSelection. Replacing [1, 3)
    // of a four-unit text with three units gives total 5, tail 2 and new total 6, and the tail
    // moves from index 3 to 4, taking the terminator with it.
    CArray<char16_t>& text = s_ime.comp->text;
    const uint32_t total = text.Count(); // with the terminator
    const uint32_t tail = total - end;
    const uint32_t newTotal = total - (end - start) + count;
    // A growing text needs its room before the tail moves up; a shrinking one must move the tail
    // down before the array is cut, or the end of the text would be lost. The two ranges can
    // overlap, hence memmove.
    if (newTotal > total) {
        text.SetCount(newTotal);
        std::memmove(text.Ptr() + start + count, text.Ptr() + end, tail * sizeof(char16_t));
    } else {
        std::memmove(text.Ptr() + start + count, text.Ptr() + end, tail * sizeof(char16_t));
        text.SetCount(newTotal);
    }
    if (count)
        std::memcpy(text.Ptr() + start, units, count * sizeof(char16_t));
}

// --- The manager ------------------------------------------------------------------------------

void LoadImm() {
    // Every switch to the manager comes through here, so a library that is already loaded is kept
    // and the steps below are not repeated.
    if (s_ime.imm)
        return;
    s_ime.imm = ImmLoadLibrary();
    // The text service framework is turned off and the language bar hidden only when text services
    // did not start; otherwise a later layout change may still need them.
    if (!s_ime.imm || s_ime.textServicesAvailable)
        return;
    // The all-ones thread identifier stands for every thread of the process.
    if (s_ime.imm->ImmDisableTextFrameService)
        s_ime.imm->ImmDisableTextFrameService(0xFFFFFFFFu);
    if (s_ime.imm->CtfImmHideToolbarWnd) {
        const uint32_t value = s_ime.imm->CtfImmHideToolbarWnd();
        // Bit 0 of the answer decides whether the hide counts as ours. If it is clear, the value
        // is handed straight back to the restore call and nothing is left to undo later.
        if (value & 1) {
            s_ime.languageBarHidden = true;
            s_ime.languageBarValue = value;
        } else if (s_ime.imm->CtfImmRestoreToolbarWnd) {
            s_ime.imm->CtfImmRestoreToolbarWnd(value);
        }
    }
}

// Contexts have to be reattached and destroyed before this, because those steps call through the
// table that is dropped here. Both SelectTextServices and ImeShutdown keep that order.
void UnloadImm() {
    if (!s_ime.imm)
        return;
    ImmFreeLibrary(s_ime.imm);
    s_ime.imm = nullptr;
}

// Swaps the loaded input-method file for the one belonging to the layout. The exports are cleared
// before the old file is freed so that no function pointer into it remains, and they stay empty
// when there is no file name or the load fails.
void LoadReadingDll(uintptr_t layout) {
    s_ime.exports = {};
    if (s_ime.imeFile[0])
        ImmFreeImeFile(s_ime.imeFile);
    s_ime.imeFile[0] = 0;
    if (!s_ime.imm || !s_ime.imm->ImmGetIMEFileNameA)
        return;
    s_ime.imm->ImmGetIMEFileNameA(layout, s_ime.imeFile, IME_FILE_CHARS);
    s_ime.imeFile[IME_FILE_CHARS] = 0;
    if (s_ime.imeFile[0] && !ImmLoadImeFile(s_ime.imeFile, &s_ime.exports))
        s_ime.exports = {};
}

// Takes the window's default context away and remembers it. The flag makes a second call do
// nothing; without it, the saved default would be overwritten by zero or by our own context.
void DetachDefault() {
    if (!s_ime.imm || !s_ime.imm->ImmAssociateContext || s_ime.defaultDetached || !s_ime.window)
        return;
    s_ime.defaultContext = s_ime.imm->ImmAssociateContext(s_ime.window, 0);
    s_ime.defaultDetached = true;
}

// Undoes DetachDefault. It has to run while the window and the function table are still set, and
// it clears the flag in any case, so a later detach saves a fresh default.
void ReattachDefault() {
    if (!s_ime.defaultDetached)
        return;
    if (s_ime.imm && s_ime.imm->ImmAssociateContext)
        s_ime.imm->ImmAssociateContext(s_ime.window, s_ime.defaultContext);
    s_ime.defaultDetached = false;
    s_ime.defaultContext = 0;
}

// Creates at most one context and keeps it across calls. It is not attached to the window here;
// AttachOwn does that.
void CreateOwnContext() {
    if (!s_ime.ownContext && s_ime.imm && s_ime.imm->ImmCreateContext)
        s_ime.ownContext = s_ime.imm->ImmCreateContext();
}

void DestroyOwnContext() {
    if (s_ime.ownContext && s_ime.imm && s_ime.imm->ImmDestroyContext)
        s_ime.imm->ImmDestroyContext(s_ime.ownContext);
    s_ime.ownContext = 0;
}

// Associating zero leaves the window without an input context, which is how the manager back end
// switches input methods off.
void AttachOwn(bool attach) {
    if (s_ime.imm && s_ime.imm->ImmAssociateContext && s_ime.window)
        s_ime.imm->ImmAssociateContext(s_ime.window, attach ? s_ime.ownContext : 0);
}

// The window's input context for one step, released by the destructor.
class CImeContext {
  public:
    // The context stays zero when the library is not loaded or the window has none. Callers test
    // Get() before use, and a nonzero value also proves that s_ime.imm is set.
    CImeContext() {
        if (s_ime.imm && s_ime.imm->ImmGetContext)
            m_context = s_ime.imm->ImmGetContext(s_ime.window);
    }
    ~CImeContext() {
        // Uses the table without testing it, so the library must not be unloaded while an object
        // of this class holds a context.
        if (m_context && s_ime.imm->ImmReleaseContext)
            s_ime.imm->ImmReleaseContext(s_ime.window, m_context);
    }
    // A copy would release the same context twice.
    CImeContext(const CImeContext&) = delete;
    CImeContext& operator=(const CImeContext&) = delete;
    uintptr_t Get() const { return m_context; }

  private:
    uintptr_t m_context = 0;
};

// --- Identification --------------------------------------------------------------------------

constexpr const char* IME_DEVICE_FILES[] = {"winabc.ime", "chenhu4.ime", "pyjj4.ime", "unispim.ime",
                                            "unispim5.ime"};
// Runs parallel to IME_DEVICE_FILES, index by index, so both tables must change together.
constexpr uint32_t IME_DEVICE_IDS[] = {16, 32, 33, 34, 34};
// Compared by whole name, unlike the device files. A match lets the version be looked up for a
// file that does not export getReadingString.
constexpr const char* IME_KNOWN_FILES[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                           "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};

// Any language other than 0x0404 uses the second table; Identify, the only caller, passes just
// 0x0404 or 0x0804. Version 5.3 is accepted for 0x0804 but not for 0x0404.
bool VersionAccepted(uint32_t language, uint32_t major, uint32_t minor) {
    static constexpr uint32_t cht[][2] = {{4, 2}, {4, 3}, {4, 4}, {5, 0}, {5, 1}, {5, 2}, {6, 0}};
    static constexpr uint32_t chs[][2] = {{4, 1}, {4, 2}, {5, 3}, {6, 0}};
    if (language == 0x0404) {
        for (const auto& v : cht)
            if (v[0] == major && v[1] == minor)
                return true;
    } else {
        for (const auto& v : chs)
            if (v[0] == major && v[1] == minor)
                return true;
    }
    return false;
}

// Tells whether the current Chinese input method is an accepted one. The output is filled even
// when the answer is false, and several callers rely on its device number in that case. For other
// languages it is all zeros.
bool Identify(ImeIdentity* out) {
    const uintptr_t layout = CurrentLayout();
    // A refusal is remembered as well as a success, so files and versions are examined once per
    // layout and not on every message.
    if (s_ime.identityKnown && layout == s_ime.identifiedLayout) {
        *out = s_ime.identity;
        return s_ime.identityOk;
    }
    s_ime.identityKnown = true;
    s_ime.identifiedLayout = layout;
    s_ime.identity = {};
    s_ime.identityOk = false;
    const uint32_t language = LanguageId(layout);
    if (language == 0x0404 || language == 0x0804) {
        uint32_t device = LayoutDevice(layout);
        // Devices up to 5 keep their number from the layout. Higher ones may be renumbered by file
        // name, comparing only the first five characters: "unispim5.ime" already matches the
        // "unispim.ime" entry, which gives the same 34.
        if (device > 5)
            for (uint32_t i = 0; i < std::size(IME_DEVICE_FILES); ++i)
                if (!strncasecmp(s_ime.imeFile, IME_DEVICE_FILES[i], 5)) {
                    device = IME_DEVICE_IDS[i];
                    break;
                }
        s_ime.identity.device = device;
        bool known = s_ime.exports.getReadingString != nullptr;
        for (const char* name : IME_KNOWN_FILES)
            known = known || !strcasecmp(s_ime.imeFile, name);
        uint32_t ms = 0, ls = 0;
        // The high word is the major version and the low word the minor, so 0x00050001 is 5.1. The
        // version must be readable before a method can be accepted at all.
        if (known && ImmGetImeFileVersion(s_ime.imeFile, &ms, &ls)) {
            const uint32_t major = ms >> 16, minor = ms & 0xFFFF;
            s_ime.identity.id = major << 24 | (minor & 0xFF) << 16 | language;
            s_ime.identity.versionLs = ls;
            // A file that exports getReadingString is accepted in any version; the rest must
            // appear in the version tables.
            s_ime.identityOk =
                s_ime.exports.getReadingString || VersionAccepted(language, major, minor);
        }
    }
    *out = s_ime.identity;
    return s_ime.identityOk;
}

// Devices 1 to 9 are their own indicator, 31 and 32 map to 10 and 11, and everything else gives 0.
// The device comes straight from the layout, without the renaming by file that Identify does.
uint32_t ChtIndicator() {
    ASSERTMSG(s_ime.curLang == IME_LANG_CHT, "s_imeCurLang == IME_LANG_CHT");
    const uint32_t device = LayoutDevice(CurrentLayout());
    if (device >= 1 && device <= 9)
        return device;
    return device == 31 ? 10 : device == 32 ? 11 : 0;
}

// The result of Identify is ignored on purpose of the lookup: only the device is needed, and that
// is filled for unaccepted methods too. Devices 4 and 16 share indicator 4.
uint32_t ChsIndicator() {
    ASSERTMSG(s_ime.curLang == IME_LANG_CHS, "s_imeCurLang == IME_LANG_CHS");
    ImeIdentity identity;
    Identify(&identity);
    switch (identity.device) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return identity.device;
    case 14:
        return 6;
    case 16:
        return 4;
    case 33:
        return 7;
    case 34:
        return 8;
    default:
        return 0;
    }
}

// --- Language ----------------------------------------------------------------------------------

void ReportLanguage(uintptr_t layout) {
    // The language, label and flag depend on the layout, so an unchanged layout keeps them and the
    // identification is not asked for again.
    if (s_ime.langKnown && layout == s_ime.langLayout)
        return;
    s_ime.langKnown = true;
    s_ime.langLayout = layout;
    s_ime.firstLabel = 1;
    const uint32_t language = LanguageId(layout);
    // The low ten bits are the primary language and the rest the sublanguage: 0x0404 splits into 4
    // and 1, 0x0804 into 4 and 2.
    const uint32_t primary = language & 0x3FF, sub = language >> 10;
    if (primary == 0x04) {
        s_ime.layoutFlag = 1;
        if (sub == 1) {
            s_ime.curLang = IME_LANG_CHT;
            // With this device the candidate labels start at 0; for every other layout they start
            // at 1.
            if (LayoutDevice(layout) == 6)
                s_ime.firstLabel = 0;
        } else if (sub == 2) {
            s_ime.curLang = IME_LANG_CHS;
            ImeIdentity identity;
            if (Identify(&identity))
                s_ime.layoutFlag = 0;
        } else {
            s_ime.curLang = IME_LANG_NONE;
        }
    } else if (primary == 0x11) {
        s_ime.curLang = IME_LANG_JPN;
        s_ime.layoutFlag = 1;
    } else if (primary == 0x12) {
        s_ime.curLang = IME_LANG_KOR;
        s_ime.layoutFlag = 0;
    } else {
        s_ime.curLang = IME_LANG_NONE;
    }
}

// Reports language and open state in one record. Callers pass redetect when the layout may have
// changed; a change of conversion mode or open status keeps the known language.
bool LanguageRecord(OsInputRecord* record, bool redetect) {
    if (redetect)
        ReportLanguage(CurrentLayout());
    CImeContext context;
    uint32_t open = 0;
    // A nonzero context implies a loaded table, so only the single entry needs testing.
    if (context.Get() && s_ime.imm->ImmGetOpenStatus)
        open = s_ime.imm->ImmGetOpenStatus(context.Get()) ? 1 : 0;
    uint32_t conversion = 0, sentence = 0;
    if (context.Get() && s_ime.imm->ImmGetConversionStatus)
        s_ime.imm->ImmGetConversionStatus(context.Get(), &conversion, &sentence);
    const bool nativeCounts = s_ime.curLang == IME_LANG_KOR || s_ime.curLang == IME_LANG_CHT ||
                              s_ime.curLang == IME_LANG_CHS;
    // For Korean and Chinese, an open method that is not in native mode is reported as closed.
    // Japanese stays open in any conversion mode.
    if (open && nativeCounts && !(conversion & IMM_CMODE_NATIVE))
        open = 0;
    uint32_t indicator = 0;
    if (open && s_ime.curLang == IME_LANG_CHT)
        indicator = ChtIndicator();
    else if (open && s_ime.curLang == IME_LANG_CHS)
        indicator = ChsIndicator();
    record->type = OS_INPUT_IME_LANGUAGE;
    record->x = 0;
    // Zero means closed. Otherwise bit 0 is set and the indicator starts at bit 16, so traditional
    // Chinese device 8 gives 0x80001.
    record->code = open ? (indicator << 16) + 1 : 0;
    record->flag = s_ime.curLang;
    return true;
}

// --- Strings from the manager ------------------------------------------------------------------

// A composition string of the context: its units, or false when the manager has none or it
// does not fit the buffer.
bool ReadString(uintptr_t context, uint32_t kind, char16_t* units, uint32_t* count) {
    *count = 0;
    if (!s_ime.imm->ImmGetCompositionStringW)
        return false;
    // A null buffer of length zero asks for the size in bytes; a negative answer is an error, not
    // a length.
    const int32_t bytes = s_ime.imm->ImmGetCompositionStringW(context, kind, nullptr, 0);
    if (bytes < 0)
        return false;
    // Callers provide exactly this many bytes, 255 units, so a longer string has to be refused
    // before the second call writes it.
    if (uint32_t(bytes) > IME_STRING_BYTES) {
        LogMsg(LOG_ERROR, "IME string of %d bytes exceeds %u; dropped", bytes, IME_STRING_BYTES);
        return false;
    }
    const int32_t got = s_ime.imm->ImmGetCompositionStringW(context, kind, units, uint32_t(bytes));
    // A size that changed between the two calls counts as a failure, since the buffer would not
    // hold the string that was measured. No terminator is added; callers go by the count.
    if (got != bytes)
        return false;
    *count = uint32_t(bytes) / 2;
    return true;
}

// Values 0 to 5 pass unchanged and anything above becomes 6, so runs never carry a larger
// attribute.
uint32_t ClampAttribute(uint32_t attribute) {
    return attribute <= 5 ? attribute : 6;
}

// Turns the manager's clause offsets into runs in text positions. With selStart 10, length 5 and
// clauses 0, 2, 5 it makes the runs 10 to 12 and 12 to 15; the closing offset 5 reaches the length
// and ends the loop.
void BuildClauseRuns(uintptr_t context, uint32_t length) {
    if (!s_ime.imm->ImmGetCompositionStringW)
        return;
    uint8_t attributes[256];
    uint32_t clauses[256];
    int32_t attrBytes = s_ime.imm->ImmGetCompositionStringW(context, IMM_GCS_COMPATTR, attributes,
                                                            sizeof attributes);
    int32_t clauseBytes =
        s_ime.imm->ImmGetCompositionStringW(context, IMM_GCS_COMPCLAUSE, clauses, sizeof clauses);
    // Errors come back negative and count as no data; the limit of 256 matches the two arrays.
    const uint32_t attrCount = attrBytes > 0 ? std::min<uint32_t>(uint32_t(attrBytes), 256) : 0;
    const uint32_t clauseCount =
        clauseBytes > 0 ? std::min<uint32_t>(uint32_t(clauseBytes) / 4, 256) : 0;
    if (!clauseCount)
        return;
    ImeCompState& c = *s_ime.comp;
    uint32_t runs = 0;
    for (uint32_t i = 0; i < clauseCount && runs < IME_MAX_RUNS; ++i) {
        const uint32_t start = clauses[i];
        // Also guards the attribute read below: a start at or beyond attrCount would read a byte
        // the manager never wrote.
        if (start >= length || start >= attrCount)
            break;
        ImeRun& run = c.runs[runs++];
        run.start = c.selStart + start;
        // The last offset has no successor, so its run reaches to the end of the composition and
        // takes attribute 0.
        if (i + 1 >= clauseCount) {
            run.end = c.selStart + length;
            run.attribute = 0;
            break;
        }
        // Raising the next offset to at least start and limiting it to the length keeps a run from
        // ending before it begins or beyond the composition.
        run.end = c.selStart + std::min(std::max(clauses[i + 1], start), length);
        run.attribute = ClampAttribute(attributes[start]);
    }
    c.runCount = runs;
}

// Applies the manager's strings to the kept text while the message is being filtered. No record is
// made here; ImeTranslate later takes a snapshot of this state for the same kind of message.
void UpdateComposition(const OsRawMessage* raw) {
    if (!s_ime.comp || !s_ime.imm)
        return;
    const uint32_t flags = uint32_t(raw->lParam);
    if (!(flags & (IMM_GCS_RESULTSTR | IMM_GCS_COMPSTR)))
        return;
    CImeContext context;
    if (!context.Get())
        return;
    ImeCompState& c = *s_ime.comp;
    // ImeSetSelection stores positions unchecked, so they must be bounded before ReplaceText uses
    // them.
    ClampSelection();
    char16_t units[IME_STRING_BYTES / 2];
    uint32_t count = 0;
    // One message can carry both a result and a new composition, and the result must go first. It
    // replaces the old composition and collapses the selection behind itself: from selStart 4, a
    // result of two units leaves 6 to 6, and a following composition of three units then occupies
    // 6 to 9.
    if ((flags & IMM_GCS_RESULTSTR) &&
        ReadString(context.Get(), IMM_GCS_RESULTSTR, units, &count)) {
        ReplaceText(c.selStart, c.selEnd, units, count);
        c.selStart = c.selEnd = c.selStart + count;
        c.composing = 0;
    }
    if (!(flags & IMM_GCS_COMPSTR))
        return;
    ImeIdentity identity;
    // For a traditional Chinese method that is not accepted, the composition string is shown as a
    // reading and never enters the text. It travels as a posted message, which ImeTranslate turns
    // into a reading record.
    if (s_ime.curLang == IME_LANG_CHT && !Identify(&identity)) {
        if (ReadString(context.Get(), IMM_GCS_COMPSTR, units, &count))
            ImePostApp(s_ime.window, OS_APP_MSG_IME_PRIVATE_READING,
                       ImeMakeReadingBlock(1, units, count, -1));
        return;
    }
    if (!ReadString(context.Get(), IMM_GCS_COMPSTR, units, &count))
        return;
    ReplaceText(c.selStart, c.selEnd, units, count);
    // The selection now covers the whole composition, so the next update replaces it instead of
    // adding to it.
    c.selEnd = c.selStart + count;
    int32_t cursor =
        s_ime.imm->ImmGetCompositionStringW(context.Get(), IMM_GCS_CURSORPOS, nullptr, 0);
    // The cursor is relative to the composition and negative on error, so it is bounded to 0 and
    // count before selStart is added.
    cursor = std::clamp<int32_t>(cursor, 0, int32_t(count));
    c.caret = c.selStart + uint32_t(cursor);
    c.interim = s_ime.curLang == IME_LANG_KOR ? 1 : 0;
    c.composing = 1;
    if (s_ime.curLang == IME_LANG_JPN)
        BuildClauseRuns(context.Get(), count);
}

// Copies the current state into a new block that travels with the record, so later edits do not
// change it. The text count includes the terminator, and the two zeros at the end of the head are
// replaced by byte sizes in ImeMakeCompositionBlock.
bool CompositionRecord(OsInputRecord* record) {
    const ImeCompState& c = *s_ime.comp;
    const ImeCompositionHead head = {c.selStart, c.selEnd,   c.caret, c.composing,
                                     c.interim,  c.runCount, 0,       0};
    record->type = OS_INPUT_IME_COMPOSITION;
    record->data = ImeMakeCompositionBlock(head, c.runs, c.text.Ptr(), c.text.Count());
    return true;
}

// --- Candidates and reading --------------------------------------------------------------------

uint32_t CandidateLength(const char16_t* text, uint32_t maxUnits) {
    // Stops at the first unit of 0x20 or less, so a space ends a candidate as well as a
    // terminator: "ab cd" has length 2.
    uint32_t n = 0;
    while (n < maxUnits && text[n] > 0x20)
        ++n;
    return n;
}

// The candidate list of the context, checked: every offset inside it, every string ended
// inside it. Null when there is none; the caller frees it.
uint8_t* ReadCandidateList(uintptr_t context, ImmCandidateListHead* head) {
    if (!s_ime.imm->ImmGetCandidateListW)
        return nullptr;
    const uint32_t bytes = s_ime.imm->ImmGetCandidateListW(context, 0, nullptr, 0);
    // The list must at least hold its head, and anything over 1 MiB is refused before memory is
    // allocated for it.
    if (bytes < sizeof(ImmCandidateListHead) || bytes > (1u << 20))
        return nullptr;
    uint8_t* list = static_cast<uint8_t*>(MemAlloc(bytes, 0, MEM_HERE));
    bool ok = s_ime.imm->ImmGetCandidateListW(context, 0, list, bytes) == bytes;
    if (ok) {
        std::memcpy(head, list, sizeof *head);
        // Dividing the space by 4, rather than multiplying the count, keeps a huge count from
        // overflowing. After this check the whole offset table lies inside the block.
        ok = head->size <= bytes && head->count <= (bytes - sizeof *head) / 4;
        for (uint32_t i = 0; ok && i < head->count; ++i) {
            uint32_t offset;
            std::memcpy(&offset, list + sizeof *head + 4 * i, 4);
            // Odd offsets are refused along with those that point into the head or past the end,
            // so the scan below can step in whole units.
            ok = offset >= sizeof *head && offset < bytes && !(offset & 1);
            if (!ok)
                break;
            // The string must end inside the list.
            bool ended = false;
            for (uint32_t at = offset; at + 1 < bytes && !ended; at += 2)
                ended = list[at] == 0 && list[at + 1] == 0;
            ok = ended;
        }
    }
    if (!ok) {
        LogMsg(LOG_ERROR, "IME candidate list of %u bytes is malformed; dropped", bytes);
        MemFree(list);
        return nullptr;
    }
    return list;
}

// Candidate i of a checked list, as an aligned copy of at most 255 units and a terminator.
void CandidateAt(const uint8_t* list, uint32_t i, char16_t* out, uint32_t listBytes) {
    // Expects a list that ReadCandidateList has checked, an index below its count, and an output
    // of IME_CANDIDATE_MAX_CHARS + 1 units. The offset and units are copied bytewise because the
    // list has no promised alignment.
    uint32_t offset;
    std::memcpy(&offset, list + sizeof(ImmCandidateListHead) + 4 * i, 4);
    uint32_t n = 0;
    while (n < IME_CANDIDATE_MAX_CHARS && offset + 2 * n + 1 < listBytes) {
        std::memcpy(&out[n], list + offset + 2 * n, 2);
        if (!out[n])
            break;
        ++n;
    }
    out[n] = 0;
}

// Reads the manager's list, works out the visible page and leaves it as a block in raw->data,
// where ImeTranslate picks it up. On failure raw->data keeps what it had.
bool BuildCandidates(OsRawMessage* raw) {
    if (!s_ime.imm)
        return false;
    CImeContext context;
    if (!context.Get())
        return false;
    ImmCandidateListHead list;
    uint8_t* bytes = ReadCandidateList(context.Get(), &list);
    if (!bytes)
        return false;
    ImeIdentity identity;
    const bool identified = Identify(&identity);
    char16_t text[IME_CANDIDATE_MAX_CHARS + 1];
    uint32_t pageStart = 0, pageSize = 0;
    // The device is tested even when identification failed, so an unaccepted method on device 4
    // gets the same paging.
    if (s_ime.curLang == IME_LANG_CHS && (identified || identity.device == 4)) {
        // Pages of candidates whose lengths add up to at most 9 characters.
        uint32_t start = 0, sum = 0, i = 0;
        for (; i < list.count; ++i) {
            CandidateAt(bytes, i, text, list.size);
            const uint32_t length = CandidateLength(text, IME_CANDIDATE_MAX_CHARS);
            // With lengths 4, 4, 3, 4 and selection 2, the sum would reach 11 at index 2, so a new
            // page starts there and the result is start 2, size 2. Testing i > start lets a single
            // candidate longer than 9 have a page of its own. The walk ends at the first page
            // break after the selection.
            if (i > start && sum + length > 9) {
                if (list.selection < i)
                    break;
                start = i;
                sum = 0;
            }
            sum += length;
        }
        pageStart = start;
        pageSize = i - start;
    } else {
        // Any page size above 9 is reported as 10.
        pageSize = list.pageSize > 9 ? 10 : list.pageSize;
        pageStart = list.pageStart;
        // The Japanese page is worked out from the selection: selection 13 with pages of 9 starts
        // at 9. The test of pageSize keeps the division from dividing by zero.
        if (s_ime.curLang == IME_LANG_JPN && list.selection != list.pageStart && pageSize)
            pageStart = list.selection / pageSize * pageSize;
    }
    // A selection of -1 marks no candidate as chosen. Korean uses it always, and Chinese when the
    // method is not accepted.
    int32_t selection = int32_t(list.selection);
    if (s_ime.curLang == IME_LANG_KOR ||
        ((s_ime.curLang == IME_LANG_CHT || s_ime.curLang == IME_LANG_CHS) && !identified))
        selection = -1;
    const ImeCandidateHead head = {
        s_ime.layoutFlag, list.count, s_ime.firstLabel, selection, pageStart, pageSize, 0, 0};
    void* block = ImeNewCandidateBlock(head);
    // Only the visible page is copied, although the head still carries the full count. Copying
    // stops early when the block is full.
    for (uint32_t i = pageStart, copied = 0; copied < pageSize && i < list.count; ++i, ++copied) {
        CandidateAt(bytes, i, text, list.size);
        if (!ImeAddCandidate(block, text, IME_CANDIDATE_MAX_CHARS + 1))
            break;
    }
    MemFree(bytes);
    // The message may already carry a block, which has to go before the new one takes its place.
    // From here on the new block belongs to the message.
    MemFree(raw->data);
    raw->data = block;
    return true;
}

// Asks the input method's own export for the reading: first with a null buffer for the length,
// then for the text. Every early return leaves the message's block untouched.
void ReadPrivateReading(OsRawMessage* raw) {
    if (!s_ime.exports.getReadingString)
        return; // private reading records of older input methods are not read here
    CImeContext context;
    if (!context.Get())
        return;
    int32_t errorIndex = -1;
    int vertical = 0;
    uint32_t maxChars = 0;
    const uint32_t length = s_ime.exports.getReadingString(context.Get(), 0, nullptr, &errorIndex,
                                                           &vertical, &maxChars);
    // The buffer below holds 256 units, so a longer reading is left out rather than cut.
    if (!length || length > 255)
        return;
    char16_t text[256];
    const uint32_t got = s_ime.exports.getReadingString(context.Get(), length, text, &errorIndex,
                                                        &vertical, &maxChars);
    // The second call may report another length than the first. The smaller one is used, so no
    // unit outside the requested range is read, and an error index beyond it becomes -1, which
    // means none.
    const uint32_t count = std::min(got, length);
    if (errorIndex >= int32_t(count))
        errorIndex = -1;
    MemFree(raw->data);
    raw->data = ImeMakeReadingBlock(vertical ? 0 : 1, text, count, errorIndex);
}

// Decides whether a typed character is also posted as an application message. It applies only to
// simplified Chinese methods that Identify does not accept; the later tests depend on the device.
bool WantsAppChar(uint32_t ch) {
    ASSERTMSG(s_ime.curLang == IME_LANG_CHS, "s_imeCurLang == IME_LANG_CHS");
    const uintptr_t layout = CurrentLayout();
    // With the top three bits clear, the layout is a plain keyboard and no input method.
    if (!(layout & 0xE0000000u))
        return false;
    ImeIdentity identity;
    if (Identify(&identity))
        return false;
    const uint32_t device = identity.device;
    // These are devices 33 and 34 as IME_DEVICE_IDS assigns them.
    if (device == 0x21 || device == 0x22 || KeyDown(OS_VK_SHIFT))
        return false;
    // Adding 0x40 turns the character into its numeric keypad key: '+' is 0x2B and the keypad plus
    // is 0x6B. A character that came from the keypad is not posted again.
    if ((device == 4 || device == 5) && ch >= '*' && ch <= '/' && KeyDown(ch + 0x40))
        return false;
    // The same for keypad digits: '7' is 0x37 and its keypad key is 0x67.
    if (device == 5 && ch >= '0' && ch <= '9' && KeyDown(ch + 0x30))
        return false;
    // For this device the Caps Lock toggle alone decides; the open status is not asked.
    if (device == 4)
        return (KeyState(OS_VK_CAPITAL) & 1) != 0;
    CImeContext context;
    if (!context.Get() || !s_ime.imm->ImmGetOpenStatus ||
        !s_ime.imm->ImmGetOpenStatus(context.Get()))
        return false;
    uint32_t conversion = 0, sentence = 0;
    if (s_ime.imm->ImmGetConversionStatus)
        s_ime.imm->ImmGetConversionStatus(context.Get(), &conversion, &sentence);
    return conversion != 0x500;
}

// --- Mode switch --------------------------------------------------------------------------------

void SelectTextServices() {
    // Reattaching and destroying call through the manager's table, so unloading comes last. The
    // steps do nothing when there is nothing to undo, so this can run on every layout change.
    ReattachDefault();
    DestroyOwnContext();
    UnloadImm();
    s_ime.textServices = true;
    // The enabled wish outlives the switch and is applied to the newly active back end.
    if (s_ime.enabled)
        CtfFocusEnabled();
    else
        CtfFocusDisabled();
}

// The library is loaded first because the later steps call through it, and the default is detached
// before our own context is attached, so that the saved context really is the default.
void SelectImm() {
    s_ime.textServices = false;
    LoadImm();
    DetachDefault();
    CreateOwnContext();
    AttachOwn(s_ime.enabled);
}

// A key with the exact state of Ctrl and Shift it must have. The flags are compared for equality,
// so a row for Ctrl alone does not match Ctrl with Shift.
struct ImeSwallowRow {
    bool ctrl;
    bool shift;
    uint32_t vk;
};
// OS_VK_F1 + n is the key F(n + 1), so the first such rows are F2 to F5 without modifiers. F10
// needs two rows, one with Ctrl and one with Ctrl and Shift.
constexpr ImeSwallowRow IME_SWALLOW[] = {
    {true, false, OS_VK_BACK},    {true, false, '8'},           {true, false, 'Y'},
    {true, false, OS_VK_SPACE},   {true, false, OS_VK_DELETE},  {false, false, OS_VK_APPS},
    {false, false, OS_VK_F1 + 1}, {false, false, OS_VK_F1 + 2}, {false, false, OS_VK_F1 + 3},
    {false, false, OS_VK_F1 + 4}, {false, true, OS_VK_F1 + 5},  {true, false, OS_VK_F1 + 6},
    {false, true, OS_VK_F1 + 6},  {false, true, OS_VK_F1 + 7},  {true, false, OS_VK_F1 + 8},
    {true, false, OS_VK_F1 + 9},  {true, true, OS_VK_F1 + 9},   {true, false, OS_VK_F1 + 10},
    {true, false, OS_VK_F1 + 11},
};
static_assert(std::size(IME_SWALLOW) == 19);

// A record that hands on the message's block; false when it carries none.
bool TakeBlock(const OsRawMessage* raw, OsInputRecord* record, uint32_t type) {
    if (!raw->data)
        return false;
    record->type = type;
    record->data = raw->data;
    return true;
}

// Behaves like ImeNullGet when the installed table has no entry: a quit message ends the caller's
// loop.
int WindowGet(OsWinMsg* msg) {
    const ImeWindowProcs& procs = s_windowProcs.Get();
    if (procs.getMessage)
        return procs.getMessage(msg);
    *msg = OsWinMsg{0, OS_WM_QUIT, 0, 0, 0};
    return 0;
}

} // namespace

// --- Shared blocks -----------------------------------------------------------------------------

void* ImeMakeCompositionBlock(const ImeCompositionHead& head, const ImeRun* runs,
                              const char16_t* text, uint32_t textUnits) {
    // Lays out the head, then the text, then the runs, without padding. The run count is limited
    // and both byte sizes are computed here, so whatever the caller's head holds in those fields
    // is ignored.
    ImeCompositionHead h = head;
    h.runCount = std::min(h.runCount, IME_MAX_RUNS);
    h.textBytes = textUnits * 2;
    h.runBytes = h.runCount * uint32_t(sizeof(ImeRun));
    uint8_t* block =
        static_cast<uint8_t*>(MemAlloc(sizeof h + h.textBytes + h.runBytes, 0, MEM_HERE));
    std::memcpy(block, &h, sizeof h);
    if (h.textBytes)
        std::memcpy(block + sizeof h, text, h.textBytes);
    if (h.runBytes)
        std::memcpy(block + sizeof h + h.textBytes, runs, h.runBytes);
    return block;
}

// Candidate blocks have one fixed size, so strings can be added without reallocating. The string
// counters start at zero whatever the caller's head says, because ImeAddCandidate uses them to
// find the next free place.
void* ImeNewCandidateBlock(const ImeCandidateHead& head) {
    void* block = MemAlloc(IME_CANDIDATE_BLOCK_BYTES, MEM_FLAG_ZERO, MEM_HERE);
    ImeCandidateHead h = head;
    h.strings = h.stringBytes = 0;
    std::memcpy(block, &h, sizeof h);
    return block;
}

// Strings are packed one behind the other with their terminators, and stringBytes is the next
// write position. After strings of 2 and 3 units, taking 6 and 8 bytes, the third begins 14 bytes
// behind the head. The text is cut at its first space or control unit.
bool ImeAddCandidate(void* block, const char16_t* text, uint32_t maxUnits) {
    ImeCandidateHead head;
    std::memcpy(&head, block, sizeof head);
    const uint32_t n = CandidateLength(text, std::min(maxUnits, IME_CANDIDATE_MAX_CHARS));
    const uint32_t bytes = (n + 1) * 2;
    // Both limits are tested before anything is written, so a refused string leaves the block as
    // it was.
    if (head.strings >= IME_PAGE_MAX ||
        sizeof head + head.stringBytes + bytes > IME_CANDIDATE_BLOCK_BYTES)
        return false;
    uint8_t* at = static_cast<uint8_t*>(block) + sizeof head + head.stringBytes;
    std::memcpy(at, text, n * 2);
    std::memset(at + n * 2, 0, 2);
    ++head.strings;
    head.stringBytes += bytes;
    std::memcpy(block, &head, sizeof head);
    return true;
}

// Each unit becomes a terminated string of its own, four bytes long: a reading of "ab" is stored
// as a, 0, b, 0 and takes 8 bytes. An errorIndex of -1 means that no unit is wrong.
void* ImeMakeReadingBlock(uint32_t layout, const char16_t* text, uint32_t count,
                          int32_t errorIndex) {
    const ImeReadingHead head = {layout, count, errorIndex, count * 4};
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(sizeof head + head.stringBytes, 0, MEM_HERE));
    std::memcpy(block, &head, sizeof head);
    char16_t* out = reinterpret_cast<char16_t*>(block + sizeof head);
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t pair[2] = {text[i], 0};
        std::memcpy(out + 2 * i, pair, sizeof pair);
    }
    return block;
}

void ImePostApp(uintptr_t window, uint32_t message, void* data) {
    const OsRawMessage raw = {window, message, 0, 0, data};
    OsInputPostRaw(&raw);
}

// The record is copied to the heap because the caller's own may be gone by the time the message is
// handled.
void ImePostRecord(uintptr_t window, const OsInputRecord& record) {
    void* block = MemAlloc(sizeof record, 0, MEM_HERE);
    std::memcpy(block, &record, sizeof record);
    ImePostApp(window, OS_APP_MSG_RECORD, block);
}

const ImeWindowProcs& ImeWindow() {
    return s_windowProcs.Get();
}

// Zero until ImeSetWindow has run and again after ImeShutdown.
uintptr_t ImeBoundWindow() {
    return s_ime.window;
}

// --- Public ------------------------------------------------------------------------------------

uint32_t ImeGetLanguage(uintptr_t layout) {
    // Works from the given layout alone and leaves the reported state untouched. The range 0x0800
    // to 0x0BFF is sublanguage 2, the same rule ReportLanguage uses, so 0x0804 is simplified
    // Chinese and 0x0C04 gives none.
    const uint32_t language = LanguageId(layout);
    const uint32_t primary = language & 0x3FF;
    if (primary == 0x12)
        return IME_LANG_KOR;
    if (primary == 0x11)
        return IME_LANG_JPN;
    if (primary == 0x04) {
        if (language == 0x0404)
            return IME_LANG_CHT;
        if (language >= 0x0800 && language <= 0x0BFF)
            return IME_LANG_CHS;
    }
    return IME_LANG_NONE;
}

void ImeInitialize() {
    s_ime.textServicesAvailable = CtfStart() != 0;
    // Text services become active only if they started and the current layout has its top three
    // bits clear, meaning it is not an input-method layout. Otherwise the manager is loaded now.
    s_ime.textServices = s_ime.textServicesAvailable && CurrentLayout() < 0x20000000u;
    if (!s_ime.textServices) {
        LoadImm();
        LoadReadingDll(CurrentLayout());
    }
    if (!s_ime.comp) {
        // Built by placement new in MemAlloc memory, so ending it takes an explicit destructor
        // call and MemFree. The terminator added next makes the text empty but valid, as
        // TextLength requires.
        s_ime.comp = new (MemAlloc(sizeof(ImeCompState), 0, MEM_HERE)) ImeCompState();
        s_ime.comp->text.Add(0);
    }
}

// The window is stored first because the context functions read it from s_ime. The store is
// created even while the manager is active, since a later switch to text services does not create
// one. Our own context is made but stays unattached until ImeEnable.
void ImeSetWindow(uintptr_t window) {
    s_ime.window = window;
    if (s_ime.textServicesAvailable)
        CtfCreateStore(window);
    if (!s_ime.textServices) {
        DetachDefault();
        CreateOwnContext();
    }
}

// The order matters: the default context goes back while the window and library are still set, our
// own context is destroyed and the language bar restored through the same table, and only then is
// the library unloaded and the window forgotten.
void ImeShutdown(uintptr_t) {
    ReattachDefault();
    if (s_ime.textServicesAvailable) {
        CtfStop();
        s_ime.textServicesAvailable = false;
        s_ime.textServices = false;
    }
    DestroyOwnContext();
    if (s_ime.comp) {
        s_ime.comp->~ImeCompState();
        MemFree(s_ime.comp);
        s_ime.comp = nullptr;
    }
    if (s_ime.languageBarHidden && s_ime.imm && s_ime.imm->CtfImmRestoreToolbarWnd)
        s_ime.imm->CtfImmRestoreToolbarWnd(s_ime.languageBarValue);
    s_ime.languageBarHidden = false;
    if (s_ime.imeFile[0])
        ImmFreeImeFile(s_ime.imeFile);
    s_ime.imeFile[0] = 0;
    s_ime.exports = {};
    UnloadImm();
    s_ime.window = 0;
    s_ime.enabled = false;
}

// Has an effect only while text services are active; the manager back end drops the value.
void ImeSetUiLess(int value) {
    if (s_ime.textServices)
        CtfSetUiLess(value);
}

// The flag is kept so that focus changes and back-end switches can apply the same wish again.
// Without a window nothing happens and the flag keeps its value.
void ImeDisable() {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfFocusDisabled();
    else
        AttachOwn(false);
    s_ime.enabled = false;
}

void ImeEnable() {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfFocusEnabled();
    else
        AttachOwn(true);
    s_ime.enabled = true;
}

namespace {
// Notifications go to our own context, not to whichever one the window has at the moment, and are
// dropped when that context was never created.
void Notify(uint32_t action, uint32_t index, uint32_t value) {
    if (s_ime.imm && s_ime.imm->ImmNotifyIME && s_ime.ownContext)
        s_ime.imm->ImmNotifyIME(s_ime.ownContext, action, index, value);
}
} // namespace

void ImeCloseCandidates(uint32_t index) {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfAbortCandidates();
    else
        Notify(IMM_NI_CLOSECANDIDATE, index, 0);
}

// Text services take only the index; the manager is also given the value.
void ImeSelectCandidate(uint32_t index, uint32_t value) {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfSelectCandidate(index);
    else
        Notify(IMM_NI_SELECTCANDIDATESTR, index, value);
}

// Exists only for the manager, which gets the same two numbers twice: first to select the
// candidate, then to set the start of the page.
void ImeSelectCandidatePage(uint32_t index, uint32_t value) {
    if (!s_ime.window || s_ime.textServices)
        return;
    Notify(IMM_NI_SELECTCANDIDATESTR, index, value);
    Notify(IMM_NI_SETCANDIDATE_PAGESTART, index, value);
}

// The manager tells discarding a composition from committing it. With text services, this and
// ImeCompleteComposition both just terminate it.
void ImeCancelComposition() {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfTerminateComposition();
    else
        Notify(IMM_NI_COMPOSITIONSTR, IMM_CPS_CANCEL, 0);
}

void ImeCompleteComposition() {
    if (!s_ime.window)
        return;
    if (s_ime.textServices)
        CtfTerminateComposition();
    else
        Notify(IMM_NI_COMPOSITIONSTR, IMM_CPS_COMPLETE, 0);
}

// Maps a command number to the call of the same meaning. Unknown numbers are ignored, and so are
// arguments a command does not use.
void ImeCommand(uint32_t op, uint32_t index, uint32_t value) {
    switch (op) {
    case IME_CMD_DISABLE:
        ImeDisable();
        break;
    case IME_CMD_ENABLE:
        ImeEnable();
        break;
    case IME_CMD_CLOSE_CANDIDATES:
        ImeCloseCandidates(index);
        break;
    case IME_CMD_SELECT_CANDIDATE:
        ImeSelectCandidate(index, value);
        break;
    case IME_CMD_SELECT_CANDIDATE_PAGE:
        ImeSelectCandidatePage(index, value);
        break;
    case IME_CMD_CANCEL_COMPOSITION:
        ImeCancelComposition();
        break;
    case IME_CMD_COMPLETE_COMPOSITION:
        ImeCompleteComposition();
        break;
    default:
        break;
    }
}

// Does the work on a raw message that needs the manager: it updates the composition and attaches
// candidate and reading blocks to raw->data. ImeTranslate later turns these into records. With
// text services active it leaves every message alone.
int ImeMessageFilter(OsRawMessage* raw) {
    if (!raw || s_ime.textServices || !s_ime.comp)
        return 0;
    const int popup = IsPopup() ? 1 : 0;
    switch (raw->message) {
    // The character may be posted a second time as an application message, but the result is 0
    // either way.
    case OS_WM_CHAR:
        if (s_ime.curLang == IME_LANG_CHS && WantsAppChar(raw->wParam & 0xFFFF)) {
            const OsRawMessage app = {raw->window, OS_APP_MSG_CHAR, raw->wParam, raw->lParam,
                                      nullptr};
            OsInputPostRaw(&app);
        }
        return 0;
    case OS_WM_IME_COMPOSITION:
        UpdateComposition(raw);
        return 1;
    case OS_WM_INPUTLANGCHANGE:
    case OS_WM_IME_STARTCOMPOSITION:
    case OS_WM_IME_ENDCOMPOSITION:
        return 1;
    case OS_WM_IME_SETCONTEXT:
        return popup;
    case OS_WM_IME_NOTIFY:
        switch (raw->wParam) {
        case IMM_IMN_CLOSESTATUSWINDOW:
        case IMM_IMN_OPENSTATUSWINDOW:
        case IMM_IMN_SETCONVERSIONMODE:
        case IMM_IMN_SETOPENSTATUS:
            return popup;
        case IMM_IMN_CHANGECANDIDATE:
        case IMM_IMN_OPENCANDIDATE:
            // lParam is a bit mask of candidate lists, and 1 means the first list alone, the one
            // ReadCandidateList asks for.
            if (raw->lParam != 1)
                return 0;
            s_ime.candidatesOpen = true;
            return BuildCandidates(raw) ? 1 : 0;
        case IMM_IMN_CLOSECANDIDATE: {
            if (raw->lParam != 1)
                return 0;
            s_ime.candidatesOpen = false;
            if (s_ime.curLang != IME_LANG_CHS)
                return 1;
            ImeIdentity identity;
            Identify(&identity);
            // Simplified Chinese device 16 is the one case in which closing the first list gives 0
            // instead of 1.
            return identity.device != 16 ? 1 : 0;
        }
        case IMM_IMN_PRIVATE: {
            ImeIdentity identity;
            if (!Identify(&identity))
                return 0;
            // The reading is fetched before the version is looked at, so a method whose id is not
            // listed below still delivers it.
            if (!s_ime.candidatesOpen)
                ReadPrivateReading(raw);
            const uint32_t l = uint32_t(raw->lParam);
            // The keys are ids built by Identify: 0x04030404 is version 4.3 for 0x0404. The listed
            // 4.x versions share one set of lParam values and the later ones another; an id
            // outside both gives 0.
            switch (identity.id) {
            case 0x04010804:
            case 0x04020404:
            case 0x04020804:
            case 0x04030404:
            case 0x04040404:
                return l == 1 || l == 2 ? 1 : 0;
            case 0x05000404:
            case 0x05010404:
            case 0x05020404:
            case 0x05030804:
            case 0x06000404:
            case 0x06000804:
                return l == 16 || l == 17 || l == 26 || l == 27 || l == 28 ? 1 : 0;
            default:
                return 0;
            }
        }
        default:
            return 1;
        }
    default:
        return 0;
    }
}

// Turns a raw message into at most one input record and returns whether it did. The block in
// raw->data either moves into the record or is freed at the end, so the caller must not use it
// afterwards.
int ImeTranslate(const OsRawMessage* raw, OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!raw || !record)
        return 0;
    bool made = false;
    bool imm = !s_ime.textServices;
    if (raw->message == OS_WM_INPUTLANGCHANGE && s_ime.textServicesAvailable) {
        // Picks the back end for the new layout before anything else handles the message. Cutting
        // to 32 bits makes a sign-extended handle compare by its low half: 0xE0080404 selects the
        // manager and 0x08040804 text services.
        if (uint32_t(raw->lParam) < 0xE0000000u) {
            SelectTextServices();
            imm = false;
        } else {
            SelectImm();
            imm = true;
        }
    }
    if (imm && s_ime.comp) {
        ImeCompState& c = *s_ime.comp;
        switch (raw->message) {
        case OS_WM_INPUTLANGCHANGE: {
            // Must come before LanguageRecord, because Identify judges by the loaded file and its
            // exports and then caches the answer for the layout.
            LoadReadingDll(CurrentLayout());
            if (s_ime.exports.showReadingWindow) {
                CImeContext context;
                s_ime.exports.showReadingWindow(context.Get(), 0);
            }
            made = LanguageRecord(record, true);
            break;
        }
        case OS_WM_IME_ENDCOMPOSITION:
            ClampSelection();
            // Collapsing the selection behind the finished composition makes later input follow it
            // instead of replacing it.
            c.selStart = c.selEnd;
            c.caret = c.composing = c.interim = c.runCount = 0;
            made = CompositionRecord(record);
            break;
        // The message filter has already put the strings into the text, so only a snapshot is
        // needed here.
        case OS_WM_IME_COMPOSITION:
            ClampSelection();
            made = CompositionRecord(record);
            break;
        case OS_WM_IME_SETCONTEXT:
            // A zero wParam means that the window is being deactivated, and no language record is
            // made.
            if (raw->wParam)
                made = LanguageRecord(record, true);
            break;
        case OS_WM_IME_NOTIFY:
            switch (raw->wParam) {
            case IMM_IMN_CHANGECANDIDATE:
            case IMM_IMN_OPENCANDIDATE:
                // Returning directly keeps the block, now owned by the record, from being freed
                // below.
                if (TakeBlock(raw, record,
                              raw->wParam == IMM_IMN_OPENCANDIDATE ? OS_INPUT_IME_CANDIDATES_OPEN
                                                                   : OS_INPUT_IME_CANDIDATES))
                    return 1;
                break;
            case IMM_IMN_CLOSECANDIDATE:
                record->type = OS_INPUT_IME_CANDIDATES_CLOSE;
                record->code = record->flag = 0;
                made = true;
                break;
            case IMM_IMN_SETCONVERSIONMODE:
            case IMM_IMN_SETOPENSTATUS:
                // The layout has not changed, so only the open state and the indicator are read
                // again.
                made = LanguageRecord(record, false);
                break;
            case IMM_IMN_PRIVATE:
                if (TakeBlock(raw, record, OS_INPUT_IME_READING))
                    return 1;
                break;
            default:
                break;
            }
            break;
        case OS_APP_MSG_IME_PRIVATE_READING:
            if (TakeBlock(raw, record, OS_INPUT_IME_READING))
                return 1;
            break;
        default:
            break;
        }
    }
    // A block attached while the other back end was active is nobody's now.
    if (raw->data)
        MemFree(raw->data);
    return made ? 1 : 0;
}

int ImePeekMessage(OsWinMsg* msg) {
    if (s_ime.textServices)
        return CtfPeekMessage(msg);
    const ImeWindowProcs& procs = s_windowProcs.Get();
    return procs.peekMessage ? procs.peekMessage(msg) : 0;
}

// Fetches the next message and separately reports through swallow whether its key belongs to the
// table above. The message and the result are passed on unchanged either way.
int ImeGetMessage(OsWinMsg* msg, int* swallow) {
    if (s_ime.textServices)
        return CtfGetMessage(msg, swallow);
    *swallow = 0;
    const int result = WindowGet(msg);
    if ((msg->message == OS_WM_KEYDOWN || msg->message == OS_WM_SYSKEYDOWN) &&
        msg->wParam == OS_VK_PROCESSKEY && s_ime.imm && s_ime.imm->ImmGetVirtualKey) {
        // A key the input method has taken arrives as OS_VK_PROCESSKEY, so the real key has to be
        // asked from the manager before it can be compared with the table.
        const uint32_t vk = s_ime.imm->ImmGetVirtualKey(msg->window);
        const bool ctrl = KeyDown(OS_VK_CONTROL), shift = KeyDown(OS_VK_SHIFT);
        for (const ImeSwallowRow& row : IME_SWALLOW)
            if (row.vk == vk && row.ctrl == ctrl && row.shift == shift)
                *swallow = 1;
    }
    return result;
}

// Applies the remembered enabled state again when text services are active. With the manager, a
// language bar that was hidden before is hidden again.
void ImeFocusGained(uintptr_t) {
    if (s_ime.textServices) {
        if (s_ime.enabled)
            CtfFocusEnabled();
        else
            CtfFocusDisabled();
        return;
    }
    // The new value replaces the old one, because ImeFocusLost and ImeShutdown hand it to the
    // restore call.
    if (s_ime.languageBarHidden && s_ime.imm && s_ime.imm->CtfImmHideToolbarWnd)
        s_ime.languageBarValue = s_ime.imm->CtfImmHideToolbarWnd();
}

void ImeFocusLost(uintptr_t) {
    if (s_ime.textServices)
        return;
    if (s_ime.languageBarHidden && s_ime.imm && s_ime.imm->CtfImmRestoreToolbarWnd)
        s_ime.imm->CtfImmRestoreToolbarWnd(s_ime.languageBarValue);
}

// The count includes the terminator: four units make a text of length 3, whatever the fourth one
// was. A null or empty text leaves just the terminator.
void ImeSetText(const char16_t* text, uint32_t count) {
    if (!s_ime.comp)
        return;
    if (s_ime.textServices) {
        CtfSetText(text, count);
        return;
    }
    CArray<char16_t>& array = s_ime.comp->text;
    if (!text || !count) {
        array.SetCount(1);
        array[0] = 0;
    } else {
        array.SetCount(count);
        std::memcpy(array.Ptr(), text, count * sizeof(char16_t));
        array[count - 1] = 0; // whatever the caller passed, the text ends here
    }
    // The new text may be shorter than the old one, so the positions are bounded again.
    ClampSelection();
}

// The positions are stored as given; ClampSelection bounds them to the text before they are used
// to edit it or go into a record.
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (!s_ime.comp)
        return;
    if (s_ime.textServices) {
        CtfSetSelection(caret, start, end);
        return;
    }
    ImeCompState& c = *s_ime.comp;
    c.caret = caret;
    c.selStart = start;
    c.selEnd = end;
}

// Only text services use the rectangle; the manager back end ignores it.
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_ime.textServices)
        CtfSetTextRect(left, top, right, bottom);
}

void ImeWindowInstall(const ImeWindowProcs* procs) {
    s_windowProcs.Install(procs);
}

void ImeInstall() {
    // The table is static because its address is handed to the input layer and has to stay valid
    // after this function returns.
    static constexpr OsInputImeProcs procs = {
        .messageFilter = ImeMessageFilter,
        .translate = ImeTranslate,
        .peekMessage = ImePeekMessage,
        .getMessage = ImeGetMessage,
        .focusGained = ImeFocusGained,
        .focusLost = ImeFocusLost,
        .setText = ImeSetText,
        .setTextRect = ImeSetTextRect,
        .setSelection = ImeSetSelection,
    };
    OsInputSetImeProcs(&procs);
}

bool ImeIsTextServicesModeForTest() {
    return s_ime.textServices;
}

bool ImeIsEnabledForTest() {
    return s_ime.enabled;
}

void ImeResetForTest() {
    // The composition state has to be freed before s_ime is overwritten, since the pointer to it
    // would be lost.
    if (s_ime.comp) {
        s_ime.comp->~ImeCompState();
        MemFree(s_ime.comp);
    }
    CtfResetForTest();
    s_ime = ImeState{};
    s_windowProcs.Reset();
}
