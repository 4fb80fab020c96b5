// The message sets and slots that the program's assembly registers at start-up: every test of
// this library runs with them in place, as the program does.
#include "net/proto/protoreg.h"

#include "net/filecli/filecli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgprop.h"

#include <gtest/gtest.h>

namespace {

class NetRegistrations : public testing::Environment {
  public:
    void SetUp() override {
        MsgPropRegister();
        FcRegister();
        ProtoRegisterServiceSets();
    }
};
[[maybe_unused]] testing::Environment* const s_environment =
    testing::AddGlobalTestEnvironment(new NetRegistrations);

bool AllServiceSetsJoined() {
    unsigned count = 0;
    const ProtoSetProc* sets = ProtoServiceSets(&count);
    bool all = count == 10;
    for (unsigned i = 0; i < count; ++i)
        all = ProtoIsRegistered(MSG_CHANNEL_GAME, sets[i]()) && all;
    return all;
}

// Joining is explicit and may be asked again: a second call adds no duplicate (which would be
// fatal), and a channel dropped by the transaction layer's shutdown gets the sets back.
TEST(ProtoRegTest, ServiceSetsJoinTheGameChannelOnceAndAgainAfterItWasDropped) {
    MsgChannelListDestroy();
    EXPECT_FALSE(AllServiceSetsJoined());
    ProtoRegisterServiceSets();
    EXPECT_TRUE(AllServiceSetsJoined());
    ProtoRegisterServiceSets();
    EXPECT_TRUE(AllServiceSetsJoined());
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
    EXPECT_FALSE(AllServiceSetsJoined());
    ProtoRegisterServiceSets();
    EXPECT_TRUE(AllServiceSetsJoined());
}

} // namespace
