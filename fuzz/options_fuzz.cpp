// Option files: the program's own parameters parsed from hostile arguments, each a token of the
// input (split at zero bytes), with every response file they name ("@file") holding the input
// itself, so nesting and cycles are reached too.
#include "base/rtl/array.h"
#include "base/rtl/cmd.h"
#include "os/param/param.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const uint8_t* s_data;
size_t s_size;

bool LoadFile(const char16_t*, CArray<uint8_t>* bytes, unsigned maxBytes) {
    if (s_size > maxBytes)
        return false;
    bytes->SetCount(0);
    bytes->AddArray(s_data, unsigned(s_size));
    return true;
}

unsigned ProcessArgs(CArray<char16_t>* args) {
    args->SetCount(0);
    unsigned count = 1;
    for (char16_t c : u"/opt/qv/qv")
        args->Add(c);
    // Tokens of UTF-8-ish bytes widened one by one; the first names the response file.
    for (const char16_t c : u"@/opt/qv/a.rsp")
        args->Add(c);
    ++count;
    for (size_t i = 0; i < s_size && i < 4096; ++i) {
        args->Add(char16_t(s_data[i]));
        if (!s_data[i])
            ++count;
    }
    if (s_size && s_data[s_size - 1]) {
        args->Add(0);
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    s_data = data;
    s_size = size;
    CmdSetLoadFileProc(LoadFile);
    CmdSetProcessArgsProc(ProcessArgs);
    ParamResetForTest();
    ParamParseCommandLine();
    CArray<char16_t> relaunch;
    ParamBuildRelaunchArgs(&relaunch);
    ParamWipePassword();
    return 0;
}
