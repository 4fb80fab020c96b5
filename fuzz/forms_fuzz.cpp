// Form files: a hostile form profile loaded into the form tables (each run starts from empty
// tables), and the forms it made looked up by the section names the text gives.
#include "event/frame/frameform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string s_path;
std::u16string s_wide;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_path.empty()) {
        s_path = "/tmp/qvfuzz-forms-" + std::to_string(getpid()) + ".ini";
        s_wide.assign(s_path.begin(), s_path.end());
        std::atexit([] { std::remove(s_path.c_str()); });
    }
    std::FILE* file = std::fopen(s_path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    FrameFormReset();
    FrameFormLoadFile(s_wide.c_str());
    // Section names: the UTF-16 text between '[' and ']'.
    for (size_t at = 0; at + 1 < size; at += 2) {
        if (data[at] != '[' || data[at + 1])
            continue;
        std::u16string name;
        for (size_t i = at + 2; i + 1 < size && name.size() < 64; i += 2) {
            const char16_t c = char16_t(data[i] | data[i + 1] << 8);
            if (c == u']')
                break;
            name.push_back(c);
        }
        if (const FrameDlgSpec* form = FrameFormFind(name.c_str()))
            (void)form;
    }
    FrameFormCount();
    FrameFormReset();
    return 0;
}
