// Cinematics: hostile cinematic scripts and streams of cinematic server messages, with the
// services' records in memory and every outward call going nowhere. Each input starts from
// fresh records.
//
// The first byte picks the form. Even: the rest is one script, read, begun and played scene by
// scene with its camera taken each step. Odd: a series of steps, each one byte; below 0xF0 it
// picks a cinematic message, then one byte gives its body's length and the body follows; from
// 0xF0 it runs a camera update of (byte - 0xF0) / 4 seconds.
#include "svc_fuzz_world.h"

#include "game/cinematic/cicliapi.h"
#include "game/cinematic/cicliscript.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t CINE_FUZZ_FIRST_ID = 0x100;
constexpr uint32_t CINE_FUZZ_IDS = 8;
constexpr uint32_t CINE_FUZZ_STEPS = 64;

void CineFuzzPlayScript(const uint8_t* data, size_t size) {
    CCinematicScript script(data, uint32_t(size));
    for (uint32_t token = 0; token < 4; ++token)
        script.BindCharacter(token, 100 + token, u"Name");
    script.Begin();
    float position[3], lookAt[3], fov;
    uint32_t flags;
    for (uint32_t scene = 0; scene < script.SceneCount() && scene < 8; ++scene) {
        script.StartScene(scene);
        for (uint32_t step = 0; step < CINE_FUZZ_STEPS && script.HasEvents(); ++step) {
            script.Advance(0.25f * float(step));
            script.Camera(position, lookAt, &fov, &flags);
        }
    }
    script.Stop();
    script.Advance(1);
    script.RestoreVolumes();
}

void CineFuzzMessages(qvfuzz::Input* in) {
    std::vector<uint8_t> wire;
    const FuzzWorld& world = World();
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    auto flush = [&] {
        MsgDecodeState state{};
        MsgReader reader{};
        MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
        MsgDecode(&state, &reader, MsgChannelGetRecvTable(world.channel), buffer.data(),
                  uint32_t(buffer.size()), 0);
        wire.clear();
    };
    while (in->Left()) {
        const uint32_t op = in->U8();
        if (op >= 0xF0) {
            flush();
            float position[3], lookAt[3], fov;
            uint32_t flags;
            CinematicCliUpdate(float(op - 0xF0) / 4, position, lookAt, &fov, &flags);
            continue;
        }
        const uint32_t id = CINE_FUZZ_FIRST_ID + op % CINE_FUZZ_IDS;
        wire.push_back(uint8_t(id));
        wire.push_back(uint8_t(id >> 8));
        size_t got = 0;
        const uint8_t* body = in->Take(in->U8(), &got);
        wire.insert(wire.end(), body, body + got);
    }
    flush();
    CinematicCliSendSkip();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzWorld& world = World();
    if (!world.channel || !size)
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000);
    if (data[0] & 1) {
        qvfuzz::Input in(data + 1, size - 1);
        CineFuzzMessages(&in);
    } else {
        CineFuzzPlayScript(data + 1, size - 1);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
