#include "os/param/param.h"

#include "base/rtl/array.h"
#include "base/rtl/cmd.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The rows of the option table, in table order.
enum ParamOption : unsigned {
    PARAM_OPTION_AUTHSRV,
    PARAM_OPTION_BMP,
    PARAM_OPTION_CHARACTER,
    PARAM_OPTION_DIAG,
    PARAM_OPTION_DSOUND,
    PARAM_OPTION_DX8,
    PARAM_OPTION_EMAIL,
    PARAM_OPTION_EXIT,
    PARAM_OPTION_FPS,
    PARAM_OPTION_FQDN,
    PARAM_OPTION_LODFULL,
    PARAM_OPTION_IMAGE,
    PARAM_OPTION_MAP,
    PARAM_OPTION_MCE,
    PARAM_OPTION_MUTE,
    PARAM_OPTION_NEWAUTH,
    PARAM_OPTION_OLDAUTH,
    PARAM_OPTION_OLDFOV,
    PARAM_OPTION_PASSWORD,
    PARAM_OPTION_PERF,
    PARAM_OPTION_PORT,
    PARAM_OPTION_PORTAL,
    PARAM_OPTION_PORTALDLL,
    PARAM_OPTION_REPAIR,
    PARAM_OPTION_RESETMAP,
    PARAM_OPTION_NOFQDN,
    PARAM_OPTION_NOSHADERS,
    PARAM_OPTION_NOSOUND,
    PARAM_OPTION_NOUI,
    PARAM_OPTION_SNDASIO,
    PARAM_OPTION_SNDFASTBUF,
    PARAM_OPTION_SNDWINMM,
    PARAM_OPTION_UNINSTALL,
    PARAM_OPTION_UPDATE,
    PARAM_OPTION_WINDOWED,
    PARAM_OPTION_PREFRESETLOCAL,
    PARAM_OPTIONS
};

constexpr uint32_t FLAG = CMD_ARG_SWITCH | CMD_TYPE_FLAG;
constexpr uint32_t STRING = CMD_ARG_SWITCH | CMD_TYPE_STRING;
constexpr uint32_t NUMBER = CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED;

constexpr CmdArgDef s_options[] = {
    {STRING, u"authsrv", PARAM_STRING_AUTHSRV},
    {FLAG, u"bmp", PARAM_FLAG_BMP},
    {STRING, u"character", PARAM_STRING_CHARACTER},
    {FLAG, u"diag", PARAM_FLAG_DIAG},
    {FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {FLAG, u"dx8", PARAM_FLAG_DX8},
    {STRING, u"email", PARAM_STRING_EMAIL},
    {FLAG, u"exit", PARAM_FLAG_EXIT},
    {NUMBER, u"fps", PARAM_VALUE_FPS},
    {FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {FLAG, u"image", PARAM_FLAG_IMAGE},
    {STRING, u"map", PARAM_STRING_MAP},
    {FLAG, u"mce", PARAM_FLAG_MCE},
    {FLAG, u"mute", PARAM_FLAG_MUTE},
    {FLAG, u"newauth", PARAM_FLAG_NEWAUTH},
    {FLAG, u"oldauth", PARAM_FLAG_OLDAUTH},
    {FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {STRING, u"password", PARAM_STRING_PASSWORD},
    {FLAG, u"perf", PARAM_FLAG_PERF},
    {NUMBER, u"port", PARAM_VALUE_PORT},
    {STRING, u"portal", PARAM_STRING_PORTAL},
    {STRING, u"portaldll", PARAM_STRING_PORTALDLL},
    {FLAG, u"repair", PARAM_FLAG_REPAIR},
    {FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {FLAG, u"noui", PARAM_FLAG_NOUI},
    {FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {FLAG, u"update", PARAM_FLAG_UPDATE},
    {FLAG, u"windowed", PARAM_FLAG_WINDOWED},
    {FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
};
static_assert(std::size(s_options) == PARAM_OPTIONS, "one option row per ParamOption");
static_assert(PARAM_OPTIONS == 36);
static_assert(s_options[PARAM_OPTION_PASSWORD].id == PARAM_STRING_PASSWORD);
static_assert(s_options[PARAM_OPTION_PREFRESETLOCAL].id == PARAM_FLAG_PREFRESETLOCAL);
static_assert(PARAM_STRING_FIRST == PARAM_FLAG_FIRST + PARAM_FLAG_COUNT);
static_assert(PARAM_VALUE_FIRST == PARAM_STRING_FIRST + PARAM_STRING_COUNT);

// Flags and numbers are read from any thread after start-up while the transaction layer may
// still set flag 9: relaxed atomic words.
struct ParamState {
    std::atomic<uint32_t> parsed;
    std::atomic<uint32_t> flags[PARAM_FLAG_COUNT];
    char16_t strings[PARAM_STRING_COUNT][PARAM_STRING_CHARS];
    std::atomic<uint32_t> values[PARAM_VALUE_COUNT];
};
ParamState s_param;

// Clears the whole buffer first so that no tail of a longer earlier value (a password) stays
// behind the new terminator.
void StoreString(uint32_t string, const char16_t* value) {
    char16_t* buffer = s_param.strings[string - PARAM_STRING_FIRST];
    explicit_bzero(buffer, sizeof s_param.strings[0]);
    StrCopy(buffer, value, PARAM_STRING_CHARS);
}

// One argument "-name" or "-name=value" with its terminator.
void AppendArg(CArray<char16_t>* args, const char16_t* name, const char16_t* value) {
    args->AddChar(u'-');
    args->AddArray(name, StrLen(name));
    if (value) {
        args->AddChar(u'=');
        args->AddArray(value, StrLen(value));
    }
    args->AddChar(0);
}

// An item as it may be shown: a switch without its value, which may be a password mistyped.
void ShownItem(char* out, unsigned bytes, const char16_t* item) {
    char16_t shown[PARAM_STRING_CHARS];
    StrCopy(shown, item ? item : u"", PARAM_STRING_CHARS);
    if (shown[0] == u'-' || shown[0] == u'/')
        for (char16_t* p = shown + 1; *p; ++p)
            if (*p == u'=' || *p == u':') {
                p[1] = 0;
                break;
            }
    Utf16ToUtf8(out, shown, bytes);
    explicit_bzero(shown, sizeof shown);
}

struct ParamErrors {
    bool unknownSwitch; // the next "too many" is a switch that names no option
};

// Where the parse stopped, or what it could not take, in one line to the log and to the user.
void ReportOptionError(const char16_t*, unsigned errorCode, const char16_t* text1, const char16_t*,
                       void* param) {
    auto* errors = static_cast<ParamErrors*>(param);
    char item[3 * PARAM_STRING_CHARS];
    ShownItem(item, sizeof item, text1);
    char line[sizeof item + 160];
    switch (errorCode) {
    case CMD_ERROR_INVALID_ARGUMENT:
        // Followed by the whole token as a stray item: one line for both.
        errors->unknownSwitch = true;
        return;
    case CMD_ERROR_TOO_MANY:
        // A stray word is not shown: it may be the rest of a password that holds a blank.
        if (errors->unknownSwitch)
            std::snprintf(line, sizeof line,
                          "unknown option '%s': it and the options after it were not read", item);
        else
            std::snprintf(line, sizeof line,
                          "an item that is not an option (not shown): it and the options after "
                          "it were not read");
        errors->unknownSwitch = false;
        break;
    case CMD_ERROR_INVALID_FILE:
        std::snprintf(line, sizeof line,
                      "cannot read the option file '%s': it and the options after it were not "
                      "read",
                      item);
        break;
    case CMD_ERROR_INVALID_VALUE:
        // The value is not shown: it may be a password given to the wrong option. The option
        // keeps the number its value starts with, and the parse goes on.
        std::snprintf(line, sizeof line, "option '-%s' has a bad value", item);
        break;
    default:
        std::snprintf(line, sizeof line, "the options could not be read");
        break;
    }
    LogMsg(LOG_ERROR, "Options: %s", line);
    std::fprintf(stderr, "qv: %s.\n", line);
}

} // namespace

void ParamParseCommandLine() {
    if (s_param.parsed.exchange(1))
        return;
    HCmdParser parser = CmdParserCreate(s_options, PARAM_OPTIONS);
    ASSERTMSG(parser, "parser");
    // Parsing stops at the first item it cannot take; that item is named, without any value,
    // so that a typo is not silent and a password does not reach the log.
    ParamErrors errors{};
    CmdParse(parser, nullptr, ReportOptionError, nullptr, &errors);
    for (const CmdArgDef* ptr = s_options; ptr != s_options + PARAM_OPTIONS; ++ptr) {
        switch (ptr->type & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            ASSERTMSG(ptr->id - PARAM_FLAG_FIRST < PARAM_FLAG_COUNT,
                      "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
            s_param.flags[ptr->id - PARAM_FLAG_FIRST].store(uint32_t(CmdGetString(parser, ptr->id)),
                                                            std::memory_order_relaxed);
            break;
        case CMD_TYPE_STRING:
            ASSERTMSG(ptr->id - PARAM_STRING_FIRST < PARAM_STRING_COUNT,
                      "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
            StoreString(ptr->id, reinterpret_cast<const char16_t*>(CmdGetString(parser, ptr->id)));
            break;
        case CMD_TYPE_UNSIGNED:
            ASSERTMSG(ptr->id - PARAM_VALUE_FIRST < PARAM_VALUE_COUNT,
                      "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
            s_param.values[ptr->id - PARAM_VALUE_FIRST].store(
                uint32_t(CmdGetString(parser, ptr->id)), std::memory_order_relaxed);
            break;
        default:
            ErrAssertFail("No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'",
                          __FILE__, __LINE__);
        }
    }
    // Destroying the parser wipes its copies of the values.
    HandleClose(parser);
}

uint32_t ParamGetFlag(uint32_t flag) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < PARAM_FLAG_COUNT,
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_param.flags[flag - PARAM_FLAG_FIRST].load(std::memory_order_relaxed);
}

const char16_t* ParamGetString(uint32_t string) {
    ASSERTMSG(string - PARAM_STRING_FIRST < PARAM_STRING_COUNT,
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return s_param.strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(uint32_t value) {
    ASSERTMSG(value - PARAM_VALUE_FIRST < PARAM_VALUE_COUNT,
              "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_param.values[value - PARAM_VALUE_FIRST].load(std::memory_order_relaxed);
}

bool ParamSetFlag(uint32_t flag, uint32_t value) {
    ASSERTMSG(flag - PARAM_FLAG_FIRST < PARAM_FLAG_COUNT,
              "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_param.flags[flag - PARAM_FLAG_FIRST].store(value, std::memory_order_relaxed);
    return true;
}

bool ParamSetString(uint32_t string, const char16_t* value) {
    ASSERTMSG(string - PARAM_STRING_FIRST < PARAM_STRING_COUNT,
              "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    StoreString(string, value);
    return true;
}

void ParamWipePassword() {
    explicit_bzero(s_param.strings[PARAM_STRING_PASSWORD - PARAM_STRING_FIRST],
                   sizeof s_param.strings[0]);
}

unsigned ParamBuildRelaunchArgs(CArray<char16_t>* args) {
    unsigned count = 0;
    for (const CmdArgDef& option : s_options) {
        switch (option.type & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            if (!ParamGetFlag(option.id))
                continue;
            AppendArg(args, option.name, nullptr);
            break;
        case CMD_TYPE_STRING:
            // A child process never receives the password.
            if (option.id == PARAM_STRING_PASSWORD || !ParamGetString(option.id)[0])
                continue;
            AppendArg(args, option.name, ParamGetString(option.id));
            break;
        case CMD_TYPE_UNSIGNED: {
            if (!ParamGetValue(option.id))
                continue;
            char16_t number[16];
            StrPrintf(number, 16, u"%u", ParamGetValue(option.id));
            AppendArg(args, option.name, number);
            break;
        }
        }
        ++count;
    }
    return count;
}

void ParamResetForTest() {
    s_param.parsed.store(0);
    for (auto& flag : s_param.flags)
        flag.store(0);
    explicit_bzero(s_param.strings, sizeof s_param.strings);
    for (auto& value : s_param.values)
        value.store(0);
}
