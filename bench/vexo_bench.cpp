// vexo-bench <subcommand> [args]: each benchmark prints one JSON line.
#include "app_entry.h"
#include "bench_registry.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    // Benchmarks of screens need a window; the others run without a display.
    bool gui = false;
    for (int i = 1; i < argc; ++i)
        gui = gui || std::strcmp(argv[i], "--screen") == 0 || std::strcmp(argv[i], "--network") == 0 ||
              std::strcmp(argv[i], "--tv") == 0 || std::strcmp(argv[i], "--tv-server") == 0 ||
              std::strcmp(argv[i], "net-seek") == 0 || std::strcmp(argv[i], "--window") == 0;
    // The TV benchmarks measure Qt Quick items; tv-list times the adapter below the screens.
    gui = gui || (argc > 1 && std::strncmp(argv[1], "tv-", 3) == 0 && std::strcmp(argv[1], "tv-list") != 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "devices-page") == 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "downloads-page") == 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "pin-check") == 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "home-search-keys") == 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "playback-cost") == 0);
    gui = gui || (argc > 1 && std::strcmp(argv[1], "handoff-accept") == 0);
    // The soak's programs each show the real window; the soak itself only serves them.
    gui = gui || (argc > 2 && std::strcmp(argv[1], "zap-soak-window") == 0 && std::strcmp(argv[2], "--child") == 0);
    // So do the settings page's.
    gui = gui || (argc > 1 && (std::strncmp(argv[1], "settings-", 9) == 0 || !std::strcmp(argv[1], "theme-switch") ||
                                        !std::strcmp(argv[1], "lang-prefs-change")));
    std::unique_ptr<QCoreApplication> app =
        gui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    vexo::registerAppTypes();
    auto &commands = vexo::bench::registry();
    if (argc < 2 || !commands.count(argv[1])) {
        std::fprintf(stderr, "usage: vexo-bench <subcommand> [args]\nsubcommands:");
        for (const auto &[name, _] : commands)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return commands.at(argv[1])(argc - 2, argv + 2);
}
