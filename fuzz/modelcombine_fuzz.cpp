// Composite models from hostile files: a skeleton file and two part files whose geometries are
// combined into one model, which is then animated, collected and composed again.
#include "gr/model.h"
#include "model/mdlcompose.h"
#include "fuzz_input.h"
#include "fuzz_model_setup.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Splits one input into three model files on an in-memory disk, composes two parts onto the
// skeleton, then animates and collects the result, and does so again with the second part alone.
// The first two files each take a 16-bit length and that many bytes; the last takes whatever
// remains, so a short input can leave later files empty.
void CombineFuzzFile(qvfuzz::Input* in, const char* path, bool last) {
    size_t bytes = 0;
    const uint8_t* p = last ? in->Rest(&bytes) : in->Take(in->U16(), &bytes);
    archtest::SetFile(path, std::vector<uint8_t>(p, p + bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::ModelRendererSetUp();
    qvfuzz::Input in(data, size);
    const uint32_t flags = in.U8() & 0x1;
    // Drops the previous input's files before this input's are written.
    archtest::Disk().Reset();
    CombineFuzzFile(&in, "/mem/f/body.mdl", false);
    CombineFuzzFile(&in, "/mem/f/a.mdl", false);
    CombineFuzzFile(&in, "/mem/f/b.mdl", true);
    HModel h = ModelCreateSkeleton(u"/mem/f/body.mdl", {0, 0, 0}, flags, nullptr);
    const char16_t* parts[] = {u"/mem/f/a.mdl", u"/mem/f/b.mdl"};
    uint32_t words[2] = {};
    ModelComposeGeometry(h, 2, parts, words);
    CArray<HGrModel> list{8};
    ModelAdvanceTime(0.05f);
    ModelPrepareRender(h, 0.05f, &list, 0);
    std::vector<std::u16string> sounds;
    ModelGetSoundFiles(h, 1, &sounds);
    ModelComposeGeometry(h, 1, parts + 1, words);
    ModelAdvanceTime(0.5f);
    ModelPrepareRender(h, 0.5f, &list, 0);
    // The model is closed before the model system is shut down.
    HandleClose(h);
    ModelShutdown();
    return 0;
}
