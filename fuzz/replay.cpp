// Replays kept inputs through a fuzz target without libFuzzer: `fuzz_replay TARGET FOLDER...`
// gives every file of every named folder to the target's entry once, in name order, so a run
// is the same each time. Built with the normal compiler and the test build's sanitizers, it
// keeps each target's corpus and the inputs that once crashed it passing. The first folder is
// the corpus and must hold inputs, so a moved or misnamed corpus fails instead of replaying
// nothing; the others (crash folders) may be missing. Each run replays one target, so no
// target sees another's state.
#include "replay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET CORPUS [CRASHES...]\n", argv[0]);
        return 2;
    }
    const FuzzReplayTarget* target = nullptr;
    for (size_t i = 0; i < FUZZ_REPLAY_TARGET_COUNT; ++i)
        if (std::strcmp(FUZZ_REPLAY_TARGETS[i].name, argv[1]) == 0)
            target = &FUZZ_REPLAY_TARGETS[i];
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        const size_t before = files.size();
        std::error_code ec;
        if (std::filesystem::is_regular_file(root, ec)) {
            files.push_back(root);
            continue;
        }
        if (std::filesystem::is_directory(root, ec)) {
            for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end;
                 it.increment(ec))
                if (it->is_regular_file())
                    files.push_back(it->path());
            if (ec) {
                std::fprintf(stderr, "cannot list %s: %s\n", root.c_str(), ec.message().c_str());
                return 1;
            }
        }
        // A target with no crashes yet has no crash folder; its corpus is never empty.
        if (i == 2 && files.size() == before) {
            std::fprintf(stderr, "no inputs in %s\n", root.c_str());
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so a read past its end is caught.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        data.shrink_to_fit();
        static const uint8_t s_none = 0;
        target->testOneInput(data.empty() ? &s_none : data.data(), data.size());
    }
    std::printf("replayed %zu inputs through %s\n", files.size(), target->name);
    return 0;
}
