// The real TV program in a test: a host window of 1280 × 720 with the App library started in it
// as the TV interface, shown and active; and the adult lock TV window tests run on (its PIN
// record in memory, the real derivation).
#pragma once

#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "host_app.h"
#include "main_window.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace vexo::test {

// A lock over `pins`, made the app's.
inline std::unique_ptr<AdultLock> installTvTestLock(PinRecordStore *pins) {
    AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
        co_return pbkdf2Hex(pin, salt, rounds);
    };
    auto lock = std::make_unique<AdultLock>(pins, nullptr);
    AdultLock::setInstance(lock.get());
    return lock;
}

// Starts the TV interface in a new host; `onQuit` runs where the window's quit would end the
// program. Null with the reason in `error` when a step fails.
inline std::unique_ptr<host::HostApp> startTvApp(QString *error, std::function<void()> onQuit = [] {}) {
    auto app = std::make_unique<host::HostApp>();
    app->setUp();
    app->window()->setQuitFunction(std::move(onQuit));
    app->window()->resize(1280, 720);
    if (!app->startApp(host::HostApp::Interface::Tv, error, binaryDir() + QStringLiteral("/libApp.so")))
        return nullptr;
    QQuickWindow *window = app->window();
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        *error = QStringLiteral("the window was not shown");
        return nullptr;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window)) {
        *error = QStringLiteral("the window did not become active");
        return nullptr;
    }
    return app;
}

}  // namespace vexo::test
