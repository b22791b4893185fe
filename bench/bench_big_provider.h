// Opens a generated provider's list folder as the saved lists of a profile, for the benchmarks that
// time the real screens over a huge catalog.
#pragma once

#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <functional>

namespace vexo::bench {

inline bool spinEvents(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// False when no catalog comes of it. `settings` may change the settings before the profile opens.
inline bool openBigProvider(const QString &dir, const std::function<void(SettingsStore &)> &settings = {}) {
    AppState *state = AppState::instance();
    bool ready = false;
    [](bool *r) -> QCoro::Task<> {
        co_await AppState::instance()->init();
        *r = true;
    }(&ready);
    if (!spinEvents([&] { return ready; }, 30000))
        return false;
    // No refresh: the saved list is the catalog, and no request leaves for the stand-in address.
    state->settings().setAutoRefreshOnOpen(false);
    if (settings)
        settings(state->settings());
    const Profile profile(QStringLiteral("bench"), QStringLiteral("Bench"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("user"), QStringLiteral("pass"), ProfileKind::xtream);
    const QString folder = state->catalogDir(profile.id());
    QDir().mkpath(folder);
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        QFile::link(QDir(dir).absoluteFilePath(name), folder + QLatin1Char('/') + name);
    state->openProfile(profile);
    return spinEvents([&] { return state->catalog() && !state->catalog()->isEmpty(); }, 600000);
}

}  // namespace vexo::bench
