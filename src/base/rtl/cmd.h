// Command-line parser: turns a command line into typed argument values by a table of argument
// definitions. Switches start with "-" (or "/", see CmdParse), take values after "=" or ":" or
// in the next token, flags turn on and off with "+" and "-", several flags combine in one
// token, positional arguments fill in table order, and "@path" parses a response file in place.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

template <class T> class CArray;

// Kind, bits 0-7 of the type word.
constexpr uint32_t CMD_ARG_SWITCH = 0;
constexpr uint32_t CMD_ARG_OPTIONAL = 1;
constexpr uint32_t CMD_ARG_REQUIRED = 2;
constexpr uint32_t CMD_ARG_MASK = 0xFF;
// Value type, bits 8-15.
constexpr uint32_t CMD_TYPE_FLAG = 0x000;
constexpr uint32_t CMD_TYPE_FLOAT = 0x100;
constexpr uint32_t CMD_TYPE_INT = 0x200;
constexpr uint32_t CMD_TYPE_STRING = 0x300;
constexpr uint32_t CMD_TYPE_UNSIGNED = 0x400;
constexpr uint32_t CMD_TYPE_MASK = 0xFF00;
// A flag that is on unless the command line turns it off.
constexpr uint32_t CMD_FLAG_DEFAULT_ON = 0x20000;
// The name is compared with case; otherwise ASCII case is ignored.
constexpr uint32_t CMD_FLAG_CASE_SENSITIVE = 0x1000000;

// One row of the caller's table. Positional arguments (a nonzero kind) have no name.
struct CmdArgDef {
    uint32_t type;
    const char16_t* name;
    uint32_t id;
};

// The value word of an argument: the flag (0 or 1), the float, the integer or the string.
union CmdValue {
    uintptr_t word;
    uint32_t flag;
    float f;
    int32_t i;
    uint32_t u;
    const char16_t* str;
};

// The parser's record of one argument.
struct CmdArg {
    uint32_t type;
    const char16_t* name;
    uint32_t id;
    CmdValue value;
    char16_t* ownedString; // the heap copy a string value points to, or null
    unsigned nameLength;   // 0 for positional arguments
    uint32_t given;        // 1 once the command line set a value
};

// Error codes handed to the error procedure with their fixed messages.
enum CmdError : unsigned {
    CMD_ERROR_INVALID_ARGUMENT = 0, // "Invalid argument: %s"
    CMD_ERROR_INVALID_FILE = 1,     // "Invalid file: %s"
    CMD_ERROR_INVALID_VALUE = 2,    // "Argument %s invalid value: %s"
    CMD_ERROR_TOO_FEW = 3,          // "Too few arguments"
    CMD_ERROR_TOO_MANY = 4,         // "Too many arguments: %s"
};

// True to accept a token that no argument takes.
using CmdUnknownArgProc = bool (*)(const char16_t* token, void* param);
using CmdErrorProc = void (*)(const char16_t* message, unsigned errorCode, const char16_t* text1,
                              const char16_t* text2, void* param);

using HCmdParser = HANDLE;
constexpr uint32_t CMD_HANDLE_KEY = HANDLE_KEY('\0', 'c', 'm', 'd');

// Response files larger than this, or nested deeper than this, are reported as invalid files.
constexpr unsigned CMD_RESPONSE_FILE_MAX_BYTES = 1u << 20;
constexpr unsigned CMD_RESPONSE_FILE_MAX_DEPTH = 16;

// Closing the handle destroys the parser.
HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count);

// Parses a command-line text: tokens split at blanks, a double-quoted token keeps its blanks.
// A null command line stands for the process's own arguments after the program path (see
// CmdSetProcessArgsProc), each taken whole as one token, as CmdParseArgs does.
//
// A token starting with "/" is a switch only when the word after the slash, up to the first "="
// or ":", holds no further "/" and starts with a switch name; anything else (an absolute path)
// is a positional token and reports nothing.
bool CmdParse(HCmdParser parser, CmdUnknownArgProc unknownProc, CmdErrorProc errorProc,
              const char16_t* cmdLine, void* param);
// Parses an argument vector: each element is one token exactly as given, never split again and
// never stripped of quotes. Response files named in it are still split as text.
bool CmdParseArgs(HCmdParser parser, CmdUnknownArgProc unknownProc, CmdErrorProc errorProc,
                  unsigned argc, const char16_t* const* argv, void* param);

// The record of an argument; an id that no definition has is fatal.
const CmdArg* CmdGetArg(HCmdParser parser, uint32_t id);
// The argument's value word; for string arguments the string's address.
uintptr_t CmdGetString(HCmdParser parser, uint32_t id);

// Loads the bytes of a response file into `bytes`; false when the file cannot be read or holds
// more than `maxBytes`. Null restores the default, which reads the path (UTF-8 on disk, a
// backslash taken as a slash) with
// POSIX calls and accepts only regular files.
using CmdLoadFileProc = bool (*)(const char16_t* path, CArray<uint8_t>* bytes, unsigned maxBytes);
// The default reads relative paths from the folder that was current at the last
// CmdKeepResponseFolder (the one the user started the program from), whatever the current
// folder is at the parse. Forget goes back to the current folder.
void CmdKeepResponseFolder();
void CmdForgetResponseFolder();
void CmdSetLoadFileProc(CmdLoadFileProc proc);

// Fills `args` with the process's arguments, program path first, each followed by a terminator,
// and returns their count. Null restores the default, which reads /proc/self/cmdline.
using CmdProcessArgsProc = unsigned (*)(CArray<char16_t>* args);
void CmdSetProcessArgsProc(CmdProcessArgsProc proc);
