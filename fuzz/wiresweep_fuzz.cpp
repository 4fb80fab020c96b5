// The sweep as a fuzz target: an input is a series of steps, each naming a server message by its
// channel and id, one of its fields and one of that field's extremes (or none: the plain
// message), so that a run sends values rather than bytes through the real decoders into the
// assembled services with the game screen attached. The mutator edits steps field by field
// instead of flipping bytes that the decoder would mask away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/sweep/sweep_world.h"
#include "tests/sweep/wiresweep.h"

namespace {

// One step: channel (1), message id (2), target field (1, 0 for the plain message), value (1).
constexpr size_t kStepBytes = 5;
constexpr size_t kMaxSteps = 64;

struct Step {
    uint8_t channel;
    uint16_t id;
    uint8_t target;
    uint8_t value;
};

Step ReadStep(const uint8_t* p) {
    Step s;
    s.channel = p[0];
    s.id = uint16_t(p[1] | p[2] << 8);
    s.target = p[3];
    s.value = p[4];
    return s;
}

void WriteStep(const Step& s, uint8_t* p) {
    p[0] = s.channel;
    p[1] = uint8_t(s.id);
    p[2] = uint8_t(s.id >> 8);
    p[3] = s.target;
    p[4] = s.value;
}

const sweepworld::Channel& ChannelOf(uint8_t channel) {
    return channel & 1 ? sweepworld::W().auth : sweepworld::W().game;
}

// The definition a step names: the id wraps around the channel's table onto a defined entry.
const MsgDef* DefOf(const Step& s) {
    const sweepworld::Channel& c = ChannelOf(s.channel);
    const MsgRecvTable table = MsgChannelGetRecvTable(c.channel);
    if (!table.count)
        return nullptr;
    for (uint32_t n = 0; n < table.count; ++n) {
        const uint32_t id = (s.id + n) % table.count;
        const MsgDef& def = table.defs[id];
        if (def.cmds && def.count && !sweepworld::NeedsSession(c, id))
            return &def;
    }
    return nullptr;
}

wiresweep::Bytes WireOf(const Step& s) {
    const MsgDef* def = DefOf(s);
    if (!def)
        return {};
    const std::vector<wiresweep::Target> targets = wiresweep::Targets(def->cmds, def->count);
    if (!s.target || targets.empty())
        return wiresweep::Plain(def->cmds, def->count);
    const wiresweep::Target& t = targets[(s.target - 1u) % targets.size()];
    return wiresweep::Extreme(def->cmds, def->count, t,
                              s.value % wiresweep::ValueCount(def->cmds, t));
}

uint32_t Random(unsigned int* seed) {
    *seed = *seed * 214013u + 2531011u;
    return (*seed >> 16) & 0x7FFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_started = [] {
        const bool started = sweepworld::Start();
        std::atexit(sweepworld::Stop);
        return started;
    }();
    if (!s_started)
        return 0;
    sweepworld::Enter();
    const size_t steps = size / kStepBytes < kMaxSteps ? size / kStepBytes : kMaxSteps;
    for (size_t i = 0; i < steps; ++i) {
        const Step s = ReadStep(data + i * kStepBytes);
        sweepworld::Deliver(ChannelOf(s.channel), WireOf(s));
    }
    sweepworld::Leave();
    return 0;
}

// Edits one step: its message, its field or its value; or adds or drops a step.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    size -= size % kStepBytes;
    const size_t room = maxSize - maxSize % kStepBytes;
    const uint32_t action = Random(&seed) % 6;
    if ((action == 5 || !size) && size + kStepBytes <= room) {
        const Step s = {uint8_t(Random(&seed) & 1), uint16_t(Random(&seed)), uint8_t(Random(&seed)),
                        uint8_t(Random(&seed))};
        WriteStep(s, data + size);
        return size + kStepBytes;
    }
    if (!size)
        return 0;
    const size_t at = (Random(&seed) % (size / kStepBytes)) * kStepBytes;
    if (action == 4 && size > kStepBytes) {
        memmove(data + at, data + at + kStepBytes, size - at - kStepBytes);
        return size - kStepBytes;
    }
    Step s = ReadStep(data + at);
    switch (action) {
    case 0:
        s.id = uint16_t(Random(&seed));
        s.channel = uint8_t(Random(&seed) & 1);
        break;
    case 1:
        s.target = uint8_t(Random(&seed));
        break;
    default:
        s.value = uint8_t(Random(&seed));
        break;
    }
    WriteStep(s, data + at);
    return size;
}
