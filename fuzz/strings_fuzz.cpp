// String files and coded strings: a hostile string file (the first language's only file)
// decoded through the cache for every id it can hold, and a hostile coded string (as a server
// sends one) checked, then decoded against that file. The first byte splits the input.
#include "base/rtl/prop.h"
#include "text/coded.h"
#include "text/decode.h"
#include "text/strcache.h"
#include "fuzz_input.h"
#include "fuzz_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t PER_FILE = 8;

std::string s_path;
std::u16string s_wide;

void OnText(uintptr_t, const char16_t* text) {
    // The finished text holds no control character but the line feed.
    for (const char16_t* p = text; *p; ++p)
        if (*p < 0x20 && *p != u'\n')
            std::abort();
}

uint32_t OnDownload(uint32_t) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_path.empty()) {
        char dir[] = "/tmp/qvfuzz-strings-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        s_path = std::string(dir) + "/strings0";
        s_wide.assign(s_path.begin(), s_path.end());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(s_path).parent_path(), ec);
        });
    }
    qvfuzz::Input in(data, size);
    size_t fileBytes = 0;
    const uint8_t* file = in.Take(in.U16(), &fileBytes);
    size_t codedBytes = 0;
    const uint8_t* codedData = in.Rest(&codedBytes);

    FILE* f = std::fopen(s_path.c_str(), "wb");
    if (!f)
        std::abort();
    if (fileBytes)
        std::fwrite(file, 1, fileBytes, f);
    std::fclose(f);

    TextRegister();
    const qvfuzz::TextRun run;
    TextSetDownloadFunc(OnDownload, PER_FILE);
    const char16_t* paths[] = {s_wide.c_str()};
    TextSetLanguageFiles(0, 1, paths);
    TextSetLanguage(0);
    for (uint32_t id = 0; id < PER_FILE; ++id)
        TextDecode(TextEncodeId(id), OnText, id);
    std::vector<char16_t> coded(codedBytes / 2 + 1, 0);
    for (size_t i = 0; i + 1 < codedBytes; i += 2)
        coded[i / 2] = char16_t(codedData[i] | codedData[i + 1] << 8);
    if (TextValidateCoded(coded.data()))
        TextDecode(coded.data(), OnText, 100);
    for (unsigned i = 0; i < 20 && TextDecodeActiveCount(); ++i)
        TextUpdate(40);
    for (uint32_t id = 0; id < PER_FILE; ++id)
        TextDecodeCancel(OnText, id);
    TextDecodeCancel(OnText, 100);
    return 0;
}
