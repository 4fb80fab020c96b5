// Command-line parameters: the command line is read once at start-up into numbered flags,
// strings and numbers, and every other module asks for a parameter by its number. Nobody else
// looks at the command line.
#pragma once

#include <cstdint>

template <class T> class CArray;

constexpr uint32_t PARAM_FLAG_FIRST = 0;
constexpr uint32_t PARAM_FLAG_COUNT = 39;
constexpr uint32_t PARAM_STRING_FIRST = 39;
constexpr uint32_t PARAM_STRING_COUNT = 12;
constexpr uint32_t PARAM_VALUE_FIRST = 51;
constexpr uint32_t PARAM_VALUE_COUNT = 4;
// A string parameter keeps at most PARAM_STRING_CHARS - 1 characters; longer values are cut.
constexpr unsigned PARAM_STRING_CHARS = 260;

// The parameters that command-line options fill. The other ids in each range exist too and keep
// their defaults unless set with the setters.
enum ParamId : uint32_t {
    PARAM_FLAG_BMP = 1,
    PARAM_FLAG_DIAG = 3,
    PARAM_FLAG_DSOUND = 4,
    PARAM_FLAG_IMAGE = 5,
    PARAM_FLAG_DX8 = 6,
    PARAM_FLAG_NOFQDN = 8,
    PARAM_FLAG_FQDN = 9,
    PARAM_FLAG_LODFULL = 12,
    PARAM_FLAG_MUTE = 15,
    PARAM_FLAG_NOSHADERS = 18,
    PARAM_FLAG_NOSOUND = 19,
    PARAM_FLAG_NOUI = 20,
    PARAM_FLAG_OLDFOV = 21,
    PARAM_FLAG_PERF = 22,
    PARAM_FLAG_OLDAUTH = 23,
    PARAM_FLAG_MCE = 25,
    PARAM_FLAG_REPAIR = 26,
    PARAM_FLAG_RESETMAP = 27,
    PARAM_FLAG_SNDASIO = 28,
    PARAM_FLAG_SNDFASTBUF = 29,
    PARAM_FLAG_SNDWINMM = 30,
    PARAM_FLAG_UNINSTALL = 33,
    PARAM_FLAG_UPDATE = 34,
    PARAM_FLAG_NEWAUTH = 35,
    PARAM_FLAG_WINDOWED = 36,
    PARAM_FLAG_PREFRESETLOCAL = 37,
    PARAM_FLAG_EXIT = 38,

    PARAM_STRING_AUTHSRV = 40,
    PARAM_STRING_CHARACTER = 41,
    PARAM_STRING_EMAIL = 42,
    PARAM_STRING_MAP = 43,
    PARAM_STRING_PASSWORD = 45,
    PARAM_STRING_PLAYBACK = 46, // an event log to replay; no option sets it
    PARAM_STRING_PORTALDLL = 48,
    PARAM_STRING_PORTAL = 49,
    PARAM_STRING_RECORD = 50, // a file to record events into; no option sets it

    PARAM_VALUE_PORT = 51,
    PARAM_VALUE_FPS = 53,
};

// Parses the process's own command line; later calls return at once. Syntax errors are silent
// and leave the parameters they touch at their defaults.
void ParamParseCommandLine();

// Out-of-range ids are fatal. A flag reads as the word stored for it: test it for zero only.
uint32_t ParamGetFlag(uint32_t flag);
// Never null; an absent option reads as the empty string.
const char16_t* ParamGetString(uint32_t string);
uint32_t ParamGetValue(uint32_t value);
bool ParamSetFlag(uint32_t flag, uint32_t value);
// Copies the string, cut to PARAM_STRING_CHARS - 1 characters.
bool ParamSetString(uint32_t string, const char16_t* value);

// Wipes the stored password. Start-up calls it once the log-in record holds its copy.
void ParamWipePassword();

// The parameters as an argument vector for starting the program again: one "-name" or
// "-name=value" argument per option that is not at its default, each followed by a terminator,
// appended to `args`; returns the count. The password is never included.
unsigned ParamBuildRelaunchArgs(CArray<char16_t>* args);

// Clears every parameter and the parse-done word.
void ParamResetForTest();
