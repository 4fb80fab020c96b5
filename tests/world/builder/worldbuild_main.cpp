// qv_testworld_build OUTDIR [--client-port N]: writes the loopback world's archives and manifest into
// OUTDIR. With --client-port the archives carry the client's port setting (file 1), so that a
// world's game and file servers can listen on a port other than the default 7130.
#include "tests/world/builder/world_build.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    unsigned long port = 0;
    if (argc == 4 && !std::strcmp(argv[2], "--client-port")) {
        char* end = nullptr;
        port = std::strtoul(argv[3], &end, 10);
        if (!*argv[3] || *end || !port || port > 0xFFFF)
            argc = 0;
    }
    if (argc != 2 && !port) {
        std::fprintf(stderr, "usage: qv_testworld_build OUTDIR [--client-port N]\n"
                             "writes OUTDIR/full.dat, OUTDIR/client.dat and OUTDIR/world.json\n");
        return 2;
    }
    world::World w = world::BuildWorld();
    if (port)
        world::SetClientPort(&w, uint32_t(port));
    std::string error;
    if (!world::WriteWorld(w, argv[1], &error)) {
        std::fprintf(stderr, "qv_testworld_build: %s\n", error.c_str());
        return 1;
    }
    std::printf("qv_testworld_build: %zu files written to %s\n", w.files.size(), argv[1]);
    return 0;
}
