// The renderer's start-up registrations: every test of this library runs with them in place,
// as the program does after its assembly ran.
#include "gr/convreg.h"
#include "gr/grdevice.h"
#include "gr/grreg_test_util.h"

#include <gtest/gtest.h>

namespace {

// Every key the image converters list is found in its registry, each once (a second register
// call adds nothing), and the modules' services are in the table.
TEST(GrRegTest, StartUpRegistersEveryImageConverterKeyAndModuleServiceOnce) {
    GrRegister();
    for (uint32_t registry :
         {uint32_t(CONV_REG_BLT), uint32_t(CONV_REG_ADJUST), uint32_t(CONV_REG_FLIP),
          uint32_t(CONV_REG_MIP), uint32_t(CONV_REG_ALPHA_SPLIT)}) {
        unsigned count = 0;
        const ConvKey* keys = ConvGetKeyTable(registry, &count);
        ASSERT_GT(count, 0u);
        for (unsigned i = 0; i < count; ++i)
            EXPECT_NE(ConvFind(registry, keys[i]), nullptr) << registry << " key " << i;
        EXPECT_EQ(ConvCount(registry), count) << registry;
    }
    const GrServiceProc* services = GrServicesGet();
    for (unsigned slot :
         {unsigned(GR_SERVICE_MATERIAL_CONST_FIND), unsigned(GR_SERVICE_DYNAMIC_GET_VERTEX_COUNT)})
        EXPECT_NE(services[slot], nullptr) << slot;
}

} // namespace
