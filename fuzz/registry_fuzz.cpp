// The registry store: a hostile value file in a key's folder of a private root, read by the
// names its lines give and by fixed ones, then written through (which rewrites a sound file and
// leaves a refused one as it is).
#include "os/registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string s_root;

void WriteValues(const uint8_t* data, size_t size) {
    const std::string file = s_root + "/user/key/=values";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_root.empty()) {
        char folder[] = "/tmp/qvfuzz-registry-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        s_root = folder;
        mkdir((s_root + "/user").c_str(), 0700);
        mkdir((s_root + "/user/key").c_str(), 0700);
        mkdir((s_root + "/machine").c_str(), 0700);
        OsRegSetRootsForTest((s_root + "/user").c_str(), (s_root + "/machine").c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_root, ec);
        });
    }
    WriteValues(data, size);
    HRegKey key = OsRegOpenKey(OS_REG_CURRENT_USER, u"key", OS_REG_ACCESS_ALL);
    if (!key)
        return 0;
    // The second field of each line, widened byte by byte, as a value name.
    std::u16string names[8];
    unsigned count = 0;
    for (size_t at = 0; at < size && count < 8;) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        size_t from = at;
        while (from < end && data[from] != ' ')
            ++from;
        size_t to = ++from;
        while (to < end && data[to] != ' ')
            ++to;
        if (from < end)
            for (size_t i = from; i < to; ++i)
                names[count].push_back(char16_t(data[i]));
        ++count;
        at = end + 1;
    }
    char16_t text[64];
    uint32_t number = 0;
    for (unsigned i = 0; i < count; ++i) {
        OsRegReadString(key, names[i].c_str(), 64, text);
        OsRegReadDword(key, names[i].c_str(), &number);
    }
    OsRegReadString(key, u"Text", 64, text);
    OsRegWriteDword(key, u"Count", number + 1);
    OsRegDeleteValue(key, u"Text");
    OsRegCloseKey(key);
    return 0;
}
