/*
 * Turns a command line, an argument array or the process's own arguments into typed values held in
 * a table of argument definitions. Tokens go one at a time through ParseToken, which chooses
 * between a pending value, a switch, an @ response file and a positional argument; SetValue then
 * converts and stores. A response file feeds its tokens back through the same path with the same
 * state. CmdParserCreate must come first, and values are read afterwards by id. The file loader,
 * the argument source and the response folder are process-wide and shared by all parsers.
 */
#include "base/rtl/cmd.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"

#include <atomic>
#include <cerrno>
#include <cstring>
// The base library lies below the OS layer: option files and the process's own arguments are
// read with the system's calls directly.
// The base library lies below the OS layer: response files and the process's own arguments
// are read with POSIX calls here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";
// A switch name ends at the first of these, so a defined name that contains one of them can never
// be matched.
constexpr char16_t SWITCH_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+";
constexpr char16_t EMPTY_STRING[] = u"";

// The process's arguments are read once per parse; larger images are refused.
constexpr unsigned PROCESS_ARGS_MAX_BYTES = 16u << 20;

bool DefaultLoadFile(const char16_t* path, CArray<uint8_t>* bytes, unsigned maxBytes);
unsigned DefaultProcessArgs(CArray<char16_t>* args);

// Null in either procedure slot selects the built-in default. The setters store with release and
// the parse loads with acquire, so what was prepared before the store is visible to the parse.
std::atomic<CmdLoadFileProc> s_loadFileProc{nullptr};
// The folder that relative response-file paths are read from; -1: the current one.
std::atomic<int> s_responseFolder{-1};
std::atomic<CmdProcessArgsProc> s_processArgsProc{nullptr};

// Command lines and response files may carry secrets: every buffer that held their text is
// wiped before it is freed.
void Wipe(void* block, size_t bytes) {
    if (block && bytes)
        explicit_bzero(block, bytes);
}
template <class T> void WipeArray(CArray<T>* array) {
    // The whole allocation is wiped, not only Count() elements, because a shorter token leaves the
    // tail of a longer one behind it.
    Wipe(array->Ptr(), size_t(array->Alloc()) * sizeof(T));
    array->Clear();
}

// One parser can serve several parses; a string value it owns lives until it is replaced or the
// parser is destroyed.
class CCmdParser : public CRefObject {
  public:
    ~CCmdParser() override {
        for (CmdArg& arg : m_args) {
            if (arg.ownedString) {
                Wipe(arg.ownedString, StrBytes(arg.ownedString));
                MemFree(arg.ownedString);
            }
        }
    }

    // The index of the argument with this id, or -1.
    int Find(uint32_t id) const {
        if (id < m_idTable.Count()) {
            const unsigned index = m_idTable[id];
            // An unused slot holds 0 and so points at the first argument; comparing the id tells
            // such a slot from a real match.
            return m_args.Count() && m_args[index].id == id ? int(index) : -1;
        }
        for (unsigned i = 0; i < m_args.Count(); ++i)
            if (m_args[i].id == id)
                return int(i);
        return -1;
    }

    CArray<CmdArg> m_args;
    CArray<unsigned> m_idTable; // argument index by id; ids beyond it are searched
    unsigned m_requiredCount = 0;
    CArray<unsigned> m_positional; // required ones first, each group in table order
};

// State of one parse, shared by the response files it opens. pendingIndex is the switch whose
// value the next token supplies, or -1; positionalTaken counts the entries of m_positional already
// used.
struct CmdParseState {
    CCmdParser* parser;
    CmdUnknownArgProc unknownProc;
    CmdErrorProc errorProc;
    void* param;
    int pendingIndex;
    unsigned positionalTaken;
    unsigned depth; // response files being parsed
};

CCmdParser* GetParser(HCmdParser parser) {
    CCmdParser* object = HandleGetObjectT<CCmdParser>(parser, CMD_HANDLE_KEY);
    ASSERTMSG(object, "ptr");
    return object;
}

// Builds the message for errorProc, which may be null. The callback has to copy the message to
// keep it, since it is wiped and freed afterwards; text1 and text2 are passed on as they came, so
// either may be null.
void Report(const CmdParseState& state, unsigned errorCode, const char16_t* text1,
            const char16_t* text2) {
    const char16_t* format = nullptr;
    switch (errorCode) {
    case CMD_ERROR_INVALID_ARGUMENT:
        format = u"Invalid argument: %s";
        break;
    case CMD_ERROR_INVALID_FILE:
        format = u"Invalid file: %s";
        break;
    case CMD_ERROR_INVALID_VALUE:
        format = u"Argument %s invalid value: %s";
        break;
    case CMD_ERROR_TOO_FEW:
        format = u"Too few arguments";
        break;
    case CMD_ERROR_TOO_MANY:
        format = u"Too many arguments: %s";
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'errorCode'", __FILE__, __LINE__);
    }
    if (!state.errorProc)
        return;
    const char16_t* first = text1 ? text1 : EMPTY_STRING;
    const char16_t* second = text2 ? text2 : EMPTY_STRING;
    const unsigned chars = StrLen(first) + StrLen(second) + 256;
    char16_t* message = MemAllocT<char16_t>(chars, 0, MEM_HERE);
    StrPrintf(message, chars, format, first, second);
    state.errorProc(message, errorCode, text1, text2, state.param);
    Wipe(message, size_t(chars) * sizeof(char16_t));
    MemFree(message);
}

// Naming a flag turns it away from its default: a bare -x gives 0 when the flag starts on and 1
// when it starts off.
uint32_t NonDefaultFlag(const CmdArg& arg) {
    return arg.type & CMD_FLAG_DEFAULT_ON ? 0 : 1;
}

bool IsFlag(const CmdArg& arg) {
    return (arg.type & CMD_TYPE_MASK) == CMD_TYPE_FLAG;
}

// Converts text by the argument's type and stores it. end marks where the conversion stopped;
// anything left after it is reported, but the parse goes on, because there is no result to stop
// it.
void SetValue(const CmdParseState& state, unsigned index, const char16_t* text) {
    CmdArg& arg = state.parser->m_args[index];
    arg.given = 1;
    const char16_t* end = text;
    switch (arg.type & CMD_TYPE_MASK) {
    case CMD_TYPE_FLAG:
        // Empty text is a bare flag, + is 1 and - is 0. Other text, such as "yes", leaves end at
        // its start, so the old value stays and an error is reported.
        if (!text[0]) {
            arg.value.word = NonDefaultFlag(arg);
        } else if ((text[0] == u'+' || text[0] == u'-') && !text[1]) {
            arg.value.word = text[0] == u'+' ? 1 : 0;
            end = text + 1;
        }
        break;
    case CMD_TYPE_FLOAT:
        arg.value.word = 0;
        arg.value.f = StrToFloat(text, &end);
        break;
    case CMD_TYPE_INT:
        arg.value.word = 0;
        arg.value.i = StrToInt(text, &end, 0);
        break;
    case CMD_TYPE_UNSIGNED:
        arg.value.word = 0;
        arg.value.u = StrToUnsigned(text, &end, 0);
        break;
    case CMD_TYPE_STRING: {
        // The copy is made before the old string goes, since text may point into that very string
        // when a caller passes a stored value back in.
        char16_t* copy = StrDup(text);
        if (arg.ownedString) {
            Wipe(arg.ownedString, StrBytes(arg.ownedString));
            MemFree(arg.ownedString);
        }
        arg.ownedString = copy;
        arg.value.str = copy;
        return;
    }
    default:
        ErrAssertFail("No valid case for switch variable 'argType'", __FILE__, __LINE__);
    }
    if (*end)
        Report(state, CMD_ERROR_INVALID_VALUE, arg.name ? arg.name : EMPTY_STRING, text);
}

// Sets a value from a run of characters that is not terminated where it ends.
void SetValueRun(const CmdParseState& state, unsigned index, const char16_t* text, unsigned chars) {
    CArray<char16_t> copy;
    copy.SetCount(chars + 1);
    MemCopy(copy.Ptr(), text, size_t(chars) * sizeof(char16_t));
    copy[chars] = 0;
    SetValue(state, index, copy.Ptr());
    WipeArray(&copy);
}

void ReportUnmatched(const CmdParseState& state, const char16_t* text, unsigned chars) {
    CArray<char16_t> copy;
    copy.SetCount(chars + 1);
    MemCopy(copy.Ptr(), text, size_t(chars) * sizeof(char16_t));
    copy[chars] = 0;
    Report(state, CMD_ERROR_INVALID_ARGUMENT, copy.Ptr(), nullptr);
    WipeArray(&copy);
}

// The case rule comes from the candidate arg, so one table can mix names that respect case with
// names that do not. An empty run matches at once, as when MatchNextName shares no characters.
bool SameChars(const CmdArg& arg, const char16_t* a, const char16_t* b, unsigned chars) {
    if (!chars)
        return true;
    return (arg.type & CMD_FLAG_CASE_SENSITIVE ? StrCmp(a, b, chars) : StrCmpI(a, b, chars)) == 0;
}

bool IsNamedSwitch(const CmdArg& arg) {
    return (arg.type & CMD_ARG_MASK) == CMD_ARG_SWITCH && arg.nameLength;
}

// The longest switch name that starts the text; a name equal to the whole text ends the search.
int MatchFirstName(const CCmdParser& parser, const char16_t* text, unsigned chars,
                   unsigned* matched) {
    int best = -1;
    unsigned bestLength = 0;
    for (unsigned i = 0; i < parser.m_args.Count(); ++i) {
        const CmdArg& arg = parser.m_args[i];
        // Only a strictly longer name replaces the best, so of two equal names the first in the
        // table wins. With names "s" and "size", the text "size9" gives "size" and a matched
        // length of 4.
        if (!IsNamedSwitch(arg) || arg.nameLength <= bestLength || arg.nameLength > chars)
            continue;
        if (!SameChars(arg, arg.name, text, arg.nameLength))
            continue;
        best = int(i);
        bestLength = arg.nameLength;
        if (bestLength == chars)
            break;
    }
    *matched = bestLength;
    return best;
}

// The next name after the flag `previous` in a combined token: names sharing the longest
// possible start with the previous name first, so that after "ab" the text "c" finds "ac".
int MatchNextName(const CCmdParser& parser, unsigned previous, const char16_t* text, unsigned chars,
                  unsigned* matched) {
    const CmdArg& prev = parser.m_args[previous];
    // The body sees shared go from the full length of the previous name down to 0: after "ab", the
    // text "c" is tried as "abc", then "ac", then "c".
    for (unsigned shared = prev.nameLength + 1; shared-- > 0;) {
        int best = -1;
        unsigned bestLength = 0;
        for (unsigned i = 0; i < parser.m_args.Count(); ++i) {
            const CmdArg& arg = parser.m_args[i];
            // A name no longer than shared is skipped, so rest is at least 1 and a match always
            // moves ParseSwitch forward.
            if (!IsNamedSwitch(arg) || arg.nameLength <= shared)
                continue;
            const unsigned rest = arg.nameLength - shared;
            if (rest <= bestLength || rest > chars)
                continue;
            if (!SameChars(arg, arg.name, prev.name, shared) ||
                !SameChars(arg, arg.name + shared, text, rest))
                continue;
            best = int(i);
            bestLength = rest;
            if (rest == chars)
                break;
        }
        if (best >= 0) {
            *matched = bestLength;
            return best;
        }
    }
    *matched = 0;
    return -1;
}

bool IsSwitchSeparator(char16_t ch) {
    return ch && StrChr(SWITCH_SEPARATORS, ch);
}

// A token after its "-" or "/".
bool ParseSwitch(CmdParseState& state, const char16_t* token) {
    // Walks the token piece by piece, a piece being the run up to the next separator. For "a-b"
    // with two flags, a is set to 0 by the "-" after it and b then gets its bare value. False
    // means a name was not found and has been reported; flags set before it keep their values.
    const CCmdParser& parser = *state.parser;
    const char16_t* p = token;
    for (;;) {
        // The extra dash of "--name" is skipped here; a token of separators alone is accepted and
        // sets nothing.
        while (IsSwitchSeparator(*p))
            ++p;
        if (!*p)
            return true;
        const char16_t* pieceEnd = p;
        while (*pieceEnd && !IsSwitchSeparator(*pieceEnd))
            ++pieceEnd;
        unsigned matched;
        int index = MatchFirstName(parser, p, unsigned(pieceEnd - p), &matched);
        if (index < 0) {
            ReportUnmatched(state, p, unsigned(pieceEnd - p));
            return false;
        }
        const char16_t* cur = p + matched;
        // Combined flags, as in -abc.
        while (IsFlag(parser.m_args[index]) && cur < pieceEnd) {
            SetValue(state, unsigned(index), EMPTY_STRING);
            index = MatchNextName(parser, unsigned(index), cur, unsigned(pieceEnd - cur), &matched);
            if (index < 0) {
                ReportUnmatched(state, cur, unsigned(pieceEnd - cur));
                return false;
            }
            cur += matched;
        }
        const char16_t separator = *pieceEnd;
        if (separator == u'=' || separator == u':') {
            // The value is the whole rest of the token, so it may itself contain separators, as in
            // "out=a-b".
            SetValue(state, unsigned(index), pieceEnd + 1);
            return true;
        }
        // A value may be joined to the name, as the 9 in "size9"; with nothing joined, the next
        // token becomes the value.
        if (!IsFlag(parser.m_args[index])) {
            if (cur < pieceEnd)
                SetValueRun(state, unsigned(index), cur, unsigned(pieceEnd - cur));
            else
                state.pendingIndex = index;
            return true;
        }
        if (separator == u'+' || separator == u'-') {
            SetValue(state, unsigned(index), separator == u'+' ? u"+" : u"-");
            p = pieceEnd + 1;
        } else {
            SetValue(state, unsigned(index), EMPTY_STRING);
            p = pieceEnd;
        }
    }
}

// "/" also starts absolute paths: it introduces a switch only when the word after it, up to the
// first "=" or ":", has no further "/" and begins with a switch name.
bool SlashStartsSwitch(const CCmdParser& parser, const char16_t* rest) {
    // The scan stops at "=" or ":", so "/out=/tmp/x" can still be a switch while "/tmp/x" is taken
    // for a path.
    for (const char16_t* p = rest; *p && *p != u'=' && *p != u':'; ++p)
        if (*p == u'/')
            return false;
    const char16_t* pieceEnd = rest;
    while (*pieceEnd && !IsSwitchSeparator(*pieceEnd))
        ++pieceEnd;
    unsigned matched;
    return MatchFirstName(parser, rest, unsigned(pieceEnd - rest), &matched) >= 0;
}

// Response-file bytes as text: UTF-16 with either byte-order mark, else UTF-8 (a UTF-8 mark is
// skipped). Odd UTF-16 lengths and embedded zeros are refused rather than cut short.
bool DecodeText(const CArray<uint8_t>& bytes, CArray<char16_t>* text) {
    const uint8_t* b = bytes.Ptr();
    const unsigned n = bytes.Count();
    const bool little = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool big = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (little || big) {
        if (n % 2)
            return false;
        // The two mark bytes are left out. The bytes FF FE 41 00 give one unit: lo is 0x41 and hi
        // is 0, which makes the letter A.
        const unsigned units = (n - 2) / 2;
        text->SetCount(units + 1);
        for (unsigned i = 0; i < units; ++i) {
            const uint8_t lo = b[2 + 2 * i + (big ? 1 : 0)];
            const uint8_t hi = b[2 + 2 * i + (big ? 0 : 1)];
            const char16_t unit = char16_t(lo | hi << 8);
            if (!unit)
                return false;
            (*text)[i] = unit;
        }
        (*text)[units] = 0;
        return true;
    }
    unsigned start = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    if (n > start && std::memchr(b + start, 0, n - start))
        return false;
    CArray<char> narrow;
    narrow.SetCount(n - start + 1);
    MemCopy(narrow.Ptr(), b + start, n - start);
    narrow[n - start] = 0;
    text->SetCount(n - start + 1);
    const unsigned chars = Utf8ToUtf16(text->Ptr(), narrow.Ptr(), text->Count());
    text->Truncate(chars + 1);
    WipeArray(&narrow);
    return true;
}

bool ParseText(CmdParseState& state, const char16_t* text);

bool ParseResponseFile(CmdParseState& state, const char16_t* path) {
    // The limit ends a file that names itself, directly or through another.
    if (state.depth >= CMD_RESPONSE_FILE_MAX_DEPTH) {
        Report(state, CMD_ERROR_INVALID_FILE, path, nullptr);
        return false;
    }
    CmdLoadFileProc load = s_loadFileProc.load(std::memory_order_acquire);
    CArray<uint8_t> bytes;
    CArray<char16_t> text;
    // The size is checked again after loading because a procedure set through CmdSetLoadFileProc
    // might not keep to the limit.
    bool ok = (load ? load : DefaultLoadFile)(path, &bytes, CMD_RESPONSE_FILE_MAX_BYTES) &&
              bytes.Count() <= CMD_RESPONSE_FILE_MAX_BYTES && DecodeText(bytes, &text);
    WipeArray(&bytes);
    if (ok) {
        ++state.depth;
        // The file's tokens go on filling the next positional arguments, and a switch at its end
        // can take its value from the token after the file. Errors inside are reported there, so
        // only a failed load is reported here.
        ok = ParseText(state, text.Ptr());
        --state.depth;
    } else {
        Report(state, CMD_ERROR_INVALID_FILE, path, nullptr);
    }
    WipeArray(&text);
    return ok;
}

// One token of the command line or of a response file; false stops the parse.
bool ParseToken(CmdParseState& state, const char16_t* token) {
    CCmdParser& parser = *state.parser;
    // A pending switch takes the token whatever it starts with, so "-n -5" gives n the value -5.
    // This test has to come before those for "-" and "@".
    if (state.pendingIndex >= 0) {
        const unsigned index = unsigned(state.pendingIndex);
        state.pendingIndex = -1;
        SetValue(state, index, token);
        return true;
    }
    if (token[0] == u'-' || (token[0] == u'/' && SlashStartsSwitch(parser, token + 1))) {
        // When this fails the token is not dropped: it goes on to be tried whole as a positional
        // argument and then by unknownProc.
        if (ParseSwitch(state, token + 1))
            return true;
    } else if (token[0] == u'@') {
        return ParseResponseFile(state, token + 1);
    }
    if (state.positionalTaken < parser.m_positional.Count()) {
        SetValue(state, parser.m_positional[state.positionalTaken++], token);
        return true;
    }
    if (state.unknownProc && state.unknownProc(token, state.param))
        return true;
    Report(state, CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

bool ParseText(CmdParseState& state, const char16_t* text) {
    CArray<char16_t> token;
    // Room for the longest token up front, so that no copy of a token is left behind by growth.
    token.SetCount(StrLen(text) + 1, 0);
    bool result = true;
    for (;;) {
        token.Clear();
        if (!StrTokenize(&text, &token, TOKEN_SEPARATORS))
            break;
        if (!ParseToken(state, token.Ptr())) {
            result = false;
            break;
        }
    }
    WipeArray(&token);
    return result;
}

bool Finish(const CmdParseState& state, bool parsed) {
    if (!parsed)
        return false;
    if (state.positionalTaken < state.parser->m_requiredCount) {
        Report(state, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return false;
    }
    return true;
}

// Reads to the end into `out`; growth wipes the block it leaves.
bool ReadAll(int fd, unsigned maxBytes, CArray<uint8_t>* out) {
    size_t alloc = 4096, used = 0;
    uint8_t* block = MemAllocT<uint8_t>(alloc, 0, MEM_HERE);
    bool ok = true;
    for (;;) {
        if (used == alloc) {
            // Growth stops at maxBytes + 1, and the one extra byte shows that the input is too
            // long. For a limit of 16777216 the block doubles up to that size and then grows to
            // 16777217.
            if (alloc > maxBytes) {
                ok = false;
                break;
            }
            const size_t bigger =
                alloc * 2 < size_t(maxBytes) + 1 ? alloc * 2 : size_t(maxBytes) + 1;
            uint8_t* grown = MemAllocT<uint8_t>(bigger, 0, MEM_HERE);
            MemCopy(grown, block, used);
            Wipe(block, used);
            MemFree(block);
            block = grown;
            alloc = bigger;
        }
        const ssize_t got = read(fd, block + used, alloc - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (!got)
            break;
        used += size_t(got);
    }
    if (ok && used > maxBytes)
        ok = false;
    if (ok) {
        // Room for a terminator the caller may add without growing again.
        out->SetCount(out->Count() + unsigned(used) + 1, out->Count());
        out->AddArray(block, unsigned(used));
    }
    Wipe(block, used);
    MemFree(block);
    return ok;
}

bool DefaultLoadFile(const char16_t* path, CArray<uint8_t>* bytes, unsigned maxBytes) {
    // As every path of the program: UTF-8 on disk, and a backslash is a slash.
    const unsigned pathBytes = StrLen(path) * 3 + 1;
    CArray<char> narrow;
    // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
    // units, so ten units fit in 31 bytes with the terminator.
    narrow.SetCount(pathBytes);
    bool complete = false;
    Utf16ToUtf8(narrow.Ptr(), path, pathBytes, &complete);
    if (!complete)
        return false;
    // No byte of a multi-byte UTF-8 sequence is below 0x80, so only real backslashes are changed.
    for (char& ch : narrow)
        if (ch == '\\')
            ch = '/';
    // Non-blocking so that a named pipe cannot stall the start; only regular files are read.
    const int folder = s_responseFolder.load(std::memory_order_acquire);
    const int fd = openat(folder >= 0 ? folder : AT_FDCWD, narrow.Ptr(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    // The size test refuses a large file early; ReadAll keeps the limit even if the file grows
    // while it is read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              uint64_t(info.st_size) <= maxBytes && ReadAll(fd, maxBytes, bytes);
    close(fd);
    return ok;
}

unsigned DefaultProcessArgs(CArray<char16_t>* args) {
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    CArray<uint8_t> bytes;
    const bool ok = ReadAll(fd, PROCESS_ARGS_MAX_BYTES, &bytes);
    close(fd);
    unsigned count = 0;
    if (ok && bytes.Count()) {
        // Arguments end in zeros; make sure the last one does.
        if (bytes[bytes.Count() - 1])
            bytes.Add(0);
        args->SetCount(args->Count() + bytes.Count() + 1, args->Count());
        const char* p = reinterpret_cast<const char*>(bytes.Ptr());
        const char* end = p + bytes.Count();
        // Each argument ends in a zero, so the bytes "ab", 0, "c", 0 count as two, and an empty
        // argument still counts and keeps its place.
        for (; p < end; p += std::strlen(p) + 1, ++count) {
            const unsigned at = args->Count();
            const unsigned room = unsigned(std::strlen(p)) + 1;
            args->SetCount(at + room);
            const unsigned chars = Utf8ToUtf16(args->Ptr() + at, p, room);
            args->Truncate(at + chars + 1);
        }
    }
    WipeArray(&bytes);
    return count;
}

} // namespace

HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count) {
    auto* parser = new CCmdParser;
    parser->m_args.SetCount(count);
    uint32_t highestId = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        const CmdArgDef* def = defs; // named for the assertion text
        const uint32_t kind = def[loop].type & CMD_ARG_MASK;
        const bool flagged = kind == CMD_ARG_SWITCH;
        ASSERTMSG(flagged || !def[loop].name, "flagged || !def[loop].name");
        CmdArg& arg = parser->m_args[loop];
        arg.type = def[loop].type;
        // The name is kept as a pointer, so its text must outlive the parser; the array of
        // definitions itself is not needed after this call.
        arg.name = def[loop].name;
        arg.id = def[loop].id;
        arg.value.word = 0;
        arg.ownedString = nullptr;
        arg.nameLength = def[loop].name ? StrLen(def[loop].name) : 0;
        arg.given = 0;
        switch (arg.type & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            arg.value.word = arg.type & CMD_FLAG_DEFAULT_ON ? 1 : 0;
            break;
        case CMD_TYPE_FLOAT:
        case CMD_TYPE_INT:
        case CMD_TYPE_UNSIGNED:
            break;
        case CMD_TYPE_STRING:
            arg.value.str = EMPTY_STRING;
            break;
        default:
            ErrAssertFail("No valid case for switch variable 'argType'", __FILE__, __LINE__);
        }
        if (arg.id > highestId)
            highestId = arg.id;
        if (kind == CMD_ARG_REQUIRED)
            ++parser->m_requiredCount;
    }

    // Widened to 64 bits because the highest id plus one could wrap to 0. The table has at most
    // twice as many slots as arguments: ids 1, 2 and 3 get 4 slots, while ids 1, 2 and 1000 get 6
    // and 1000 is found by searching.
    const uint64_t idSlots = count ? uint64_t(highestId) + 1 : 0;
    const unsigned tableSize =
        unsigned(idSlots < uint64_t(count) * 2 ? idSlots : uint64_t(count) * 2);
    parser->m_idTable.SetCount(tableSize);
    if (tableSize)
        MemZero(parser->m_idTable.Ptr(), size_t(tableSize) * sizeof(unsigned));
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = parser->m_args[i].id;
        // The first definition of an id wins, as the search beyond the table finds it.
        if (id < tableSize && parser->m_args[parser->m_idTable[id]].id != id)
            parser->m_idTable[id] = i;
    }

    // Two passes put the required arguments before the others, so a single token goes to a
    // required one even when an optional one is defined first. Finish relies on this order when it
    // compares counts.
    for (unsigned i = 0; i < count; ++i)
        if ((parser->m_args[i].type & CMD_ARG_MASK) == CMD_ARG_REQUIRED)
            parser->m_positional.Add(i);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t kind = parser->m_args[i].type & CMD_ARG_MASK;
        if (kind != CMD_ARG_SWITCH && kind != CMD_ARG_REQUIRED)
            parser->m_positional.Add(i);
    }
    return HandleCreate(parser, "HCmdParser", CMD_HANDLE_KEY, nullptr, nullptr);
}

bool CmdParse(HCmdParser parser, CmdUnknownArgProc unknownProc, CmdErrorProc errorProc,
              const char16_t* cmdLine, void* param) {
    // The taken count and the pending switch start afresh, while values and given marks of an
    // earlier parse stay in the parser.
    CmdParseState state{GetParser(parser), unknownProc, errorProc, param, -1, 0, 0};
    if (cmdLine)
        return Finish(state, ParseText(state, cmdLine));

    CmdProcessArgsProc proc = s_processArgsProc.load(std::memory_order_acquire);
    CArray<char16_t> args;
    const unsigned count = (proc ? proc : DefaultProcessArgs)(&args);
    bool parsed = true;
    // The first argument is the program's path.
    const char16_t* p = args.Ptr();
    const char16_t* end = args.End();
    for (unsigned i = 0; i < count && p < end && parsed; ++i) {
        const char16_t* next = StrChr(p, 0, unsigned(end - p));
        if (!next)
            break; // an argument without its terminator is not taken
        // These arguments are already split, so they bypass ParseText and keep their spaces.
        if (i)
            parsed = ParseToken(state, p);
        p = next + 1;
    }
    WipeArray(&args);
    return Finish(state, parsed);
}

bool CmdParseArgs(HCmdParser parser, CmdUnknownArgProc unknownProc, CmdErrorProc errorProc,
                  unsigned argc, const char16_t* const* argv, void* param) {
    CmdParseState state{GetParser(parser), unknownProc, errorProc, param, -1, 0, 0};
    bool parsed = true;
    for (unsigned i = 0; i < argc && parsed; ++i)
        parsed = ParseToken(state, argv[i]);
    return Finish(state, parsed);
}

// An unknown id fails the assertion. The pointer leads into the parser's own table and must not
// outlive the parser.
const CmdArg* CmdGetArg(HCmdParser parser, uint32_t id) {
    const CCmdParser* object = GetParser(parser);
    const int index = object->Find(id);
    ASSERTMSG(index >= 0, "arg");
    return &object->m_args[unsigned(index)];
}

// For a string argument the word is the pointer to its text, which a later parse that sets the
// same argument frees. Until one is given it points to an empty string, not null.
uintptr_t CmdGetString(HCmdParser parser, uint32_t id) {
    return CmdGetArg(parser, id)->value.word;
}

void CmdKeepResponseFolder() {
    // O_PATH gives a descriptor that serves as a starting point for openat, and it keeps naming
    // this folder after the process changes directory. If the open fails, -1 is stored, which
    // means the current folder.
    const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int previous = s_responseFolder.exchange(folder, std::memory_order_acq_rel);
    if (previous >= 0)
        close(previous);
}

void CmdForgetResponseFolder() {
    const int previous = s_responseFolder.exchange(-1, std::memory_order_acq_rel);
    if (previous >= 0)
        close(previous);
}

// Null brings back DefaultLoadFile.
void CmdSetLoadFileProc(CmdLoadFileProc proc) {
    s_loadFileProc.store(proc, std::memory_order_release);
}

void CmdSetProcessArgsProc(CmdProcessArgsProc proc) {
    s_processArgsProc.store(proc, std::memory_order_release);
}
