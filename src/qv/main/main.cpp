// Program entry.
#include <cstdio>

int main() {
    std::puts("qv: start-up is not built yet.");
    return 0;
}
