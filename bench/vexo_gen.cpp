// vexo-gen <kind> [args]: writes large synthetic inputs for the benchmarks.
#include "gen_registry.h"

#include <cstdio>

int main(int argc, char **argv) {
    auto &kinds = vexo::gen::registry();
    if (argc < 2 || !kinds.count(argv[1])) {
        std::fprintf(stderr, "usage: vexo-gen <kind> [args]\nkinds:");
        for (const auto &[name, _] : kinds)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return kinds.at(argv[1])(argc - 2, argv + 2);
}
