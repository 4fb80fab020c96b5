// The services' start-up list and their reset order at the end of a game connection. A
// service joins each list with one line.
#include "game/svc/svc.h"

#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/cinematic/cicliapi.h"
#include "game/comm/commcli.h"
#include "game/gadget/gdcliapi.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclimanifest.h"
#include "game/party/pycliparty.h"
#include "game/trade/trdcliapi.h"

#include <cstddef>
#include <iterator>

namespace {

struct SvcRegStep {
    void (*reg)();
    void (*unreg)(); // may be null
};

// Slot registrations first, then the message handlers.
constexpr SvcRegStep s_svcRegSteps[] = {
    {
        .reg = GadgetCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = MissionCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = AccountCliContextRegister,
        .unreg = nullptr,
    },
    {
        .reg = CharCliContextRegister,
        .unreg = nullptr,
    },
    {
        .reg = PartyCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = TradeCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = GuildCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = ItemCliInstallParts,
        .unreg = ItemCliRemoveParts,
    }, // before the item records are made
    {
        .reg = ItemCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = CinematicCliRegisterContext,
        .unreg = nullptr,
    },
    {
        .reg = GadgetCliRegisterMessages,
        .unreg = GadgetCliUnregisterMessages,
    },
    {
        .reg = MissionCliRegisterMessages,
        .unreg = MissionCliUnregisterMessages,
    },
    {
        .reg = AccountCliRegister,
        .unreg = AccountCliUnregister,
    },
    {
        .reg = CommCliRegister,
        .unreg = CommCliUnregister,
    },
    {
        .reg = CharCliRegister,
        .unreg = CharCliUnregister,
    },
    {
        .reg = PartyCliRegisterMessages,
        .unreg = PartyCliUnregisterMessages,
    },
    {
        .reg = TradeCliRegisterMessages,
        .unreg = TradeCliUnregisterMessages,
    },
    {
        .reg = GuildCliRegisterMessages,
        .unreg = GuildCliUnregisterMessages,
    },
    {
        .reg = ItemCliRegisterMessages,
        .unreg = ItemCliUnregisterMessages,
    },
    {
        .reg = CinematicCliRegisterMessages,
        .unreg = CinematicCliUnregisterMessages,
    },
};

// The order is fixed: manifest, mission client, account client, cinematic client, the sent
// chat lines, party client, character client, item client, guild client, trade client.
constexpr void (*s_svcResetSteps[])() = {
    ManifestReset,
    MissionCliResetContext,
    AccountCliReset,
    CinematicCliReset,
    CommCliClearSentLines,
    PartyCliReset,
    CharCliReset,
    ItemCliReset,
    GuildCliOnDisconnect,
    TradeCliReset,
};

} // namespace

void SvcRegister() {
    for (const SvcRegStep& step : s_svcRegSteps)
        step.reg();
}

void SvcUnregister() {
    for (size_t i = std::size(s_svcRegSteps); i-- > 0;)
        if (s_svcRegSteps[i].unreg)
            s_svcRegSteps[i].unreg();
    SvcUnregisterSlots();
}

void SvcResetForDisconnect() {
    for (void (*reset)() : s_svcResetSteps)
        reset();
}
