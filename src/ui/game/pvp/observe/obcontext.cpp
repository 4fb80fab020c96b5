#include "base/rtl/err.h"
#include "ui/game/pvp/observe/obgame.h"

namespace obcontext {

// One byte: the context marks that the game screen's window contexts exist.
struct ObContext {
    uint8_t unused;
};
ObContext* s_context = nullptr;

} // namespace obcontext

void ObserveCreateContext() {
    ASSERTMSG(!obcontext::s_context, "!s_context");
    obcontext::s_context = new obcontext::ObContext{};
}

void ObserveDestroyContext() {
    delete obcontext::s_context;
    obcontext::s_context = nullptr;
}

void ObserveResetContext() {
    ASSERTMSG(obcontext::s_context, "s_context");
}

bool ObserveContextExists() {
    return obcontext::s_context != nullptr;
}
