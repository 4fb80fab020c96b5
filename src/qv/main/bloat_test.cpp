// The archive writer's expansions as the assembly installs them.
#include "qv/main/bloat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BloatCase {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t flags;
    bool failed;
};

std::vector<uint8_t> Container(uint8_t type) {
    return {'f', 'f', 'c', 'h', type, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Plain files and containers are written as they come; a map waits for the interactive context;
// what nothing here can expand, or what must never be downloaded, fails instead of being stored
// in a form nothing reads, and a broken texture fails its decode.
TEST(BloatTest, EachFileTypeIsExpandedOrRefused) {
    const BloatCase cases[] = {
        {"plain", {'d', 'a', 't', 'a', '!'}, 0, false},
        {"container", Container(8), 0, false},
        {"map", Container(3), FC_BLOAT_INTERACTIVE | FC_BLOAT_DEFERRABLE, true},
        {"server map", Container(1), 0, true},
        {"invalid container", Container(4), 0, true},
        {"terrain texture", {'H', 'T', 'T', 'X', 0, 0, 0, 0}, 0, true},
        {"broken texture", {'H', 'T', 'E', 'X', 1, 2, 3}, 0, true},
    };
    const FcBloatProcs* procs = MainBloatProcs();
    for (const BloatCase& c : cases) {
        EXPECT_EQ(procs->getFlags(uint32_t(c.data.size()), c.data.data()), c.flags) << c.what;
        for (bool steps : {false, true}) {
            CArray<uint8_t> out(16);
            void* state = nullptr;
            bool failed = false;
            procs->bloat(7, uint32_t(c.data.size()), c.data.data(), &failed, &out,
                         steps ? &state : nullptr);
            EXPECT_EQ(failed, c.failed) << c.what << (steps ? " in steps" : "");
            EXPECT_EQ(state, nullptr) << c.what;
            if (!c.failed) {
                EXPECT_EQ(out.Count(), 0u) << c.what;
            }
        }
    }
}

} // namespace
