// Helpers of the player tests: run tasks while a manual clock moves.
#pragma once

#include "core/clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace vexo::test {

template <typename T>
struct Started {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Started<void> {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Started<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

// Starts a task; the returned state tells when it finished and with what.
template <typename T>
std::shared_ptr<Started<T>> start(QCoro::Task<T> &&task) {
    auto state = std::make_shared<Started<T>>();
    runInto<T>(std::move(task), state);
    return state;
}

inline void spin(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Moves the manual clock by `ms` in steps, letting queued work run between steps.
inline void pump(ManualClock &clock, qint64 ms, qint64 step = 10) {
    spin();
    for (qint64 t = 0; t < ms; t += step) {
        clock.advance(std::min(step, ms - t));
        spin();
    }
}

}  // namespace vexo::test
