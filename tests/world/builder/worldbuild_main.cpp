// qv_worldbuild OUTDIR: writes the loopback world's archives and manifest into OUTDIR.
#include "tests/world/builder/world_build.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_worldbuild OUTDIR\n"
                             "writes OUTDIR/full.dat, OUTDIR/client.dat and OUTDIR/world.json\n");
        return 2;
    }
    const world::World w = world::BuildWorld();
    std::string error;
    if (!world::WriteWorld(w, argv[1], &error)) {
        std::fprintf(stderr, "qv_worldbuild: %s\n", error.c_str());
        return 1;
    }
    std::printf("qv_worldbuild: %zu files written to %s\n", w.files.size(), argv[1]);
    return 0;
}
