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
    {GadgetCliRegisterContext, nullptr},
    {MissionCliRegisterContext, nullptr},
    {AccountCliContextRegister, nullptr},
    {CharCliContextRegister, nullptr},
    {PartyCliRegisterContext, nullptr},
    {TradeCliRegisterContext, nullptr},
    {GuildCliRegisterContext, nullptr},
    {ItemCliInstallParts, ItemCliRemoveParts}, // before the item records are made
    {ItemCliRegisterContext, nullptr},
    {CinematicCliRegisterContext, nullptr},
    {GadgetCliRegisterMessages, GadgetCliUnregisterMessages},
    {MissionCliRegisterMessages, MissionCliUnregisterMessages},
    {AccountCliRegister, AccountCliUnregister},
    {CommCliRegister, CommCliUnregister},
    {CharCliRegister, CharCliUnregister},
    {PartyCliRegisterMessages, PartyCliUnregisterMessages},
    {TradeCliRegisterMessages, TradeCliUnregisterMessages},
    {GuildCliRegisterMessages, GuildCliUnregisterMessages},
    {ItemCliRegisterMessages, ItemCliUnregisterMessages},
    {CinematicCliRegisterMessages, CinematicCliUnregisterMessages},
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
