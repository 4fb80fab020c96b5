// The file server's dependency table: a hostile table loaded, its pairs parsed and expanded
// (with and without dependencies), every base id it names looked up.
#include "base/rtl/array.h"
#include "net/filecli/fcdep.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FcDepClear();
    FcDepLoad(uint32_t(size), data);
    CArray<FcPair> pairs;
    FcDepParsePairs(uint32_t(size), data, &pairs);
    CArray<FcPair> copy;
    copy.AddArray(pairs.Ptr(), pairs.Count());
    FcDepExpand(&pairs, false);
    FcDepExpand(&copy, true);
    for (size_t at = 4; at + 4 <= size && at < 4096; at += 4)
        FcDepFind(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                  uint32_t(data[at + 3]) << 24);
    CArray<FcPair> all;
    FcDepCollectAll(&all);
    FcDepCount();
    FcDepClear();
    return 0;
}
