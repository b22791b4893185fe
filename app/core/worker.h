// Work on a worker thread: plain values in, a plain value out, awaited from the UI thread.
#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <stop_token>
#include <type_traits>
#include <utility>

namespace vexo {

template <typename R>
QCoro::Task<R> awaitFuture(QFuture<R> future) {
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

// Runs `fn` on the shared thread pool. Arguments must be values: the UI thread's objects
// stay on the UI thread. The work starts at once; the returned task awaits its result.
// (Not a coroutine itself: GCC 12 mishandles init-captures moved into coroutine frames.)
template <typename F>
auto runWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    return awaitFuture<R>(QtConcurrent::run(std::move(fn)));
}

// A worker that can be asked to stop; `fn` polls the token it is given and returns early.
class StoppableWorker {
public:
    template <typename F>
    auto run(F fn) -> QCoro::Task<std::invoke_result_t<F, std::stop_token>> {
        std::stop_token token = m_source.get_token();
        return runWorker([fn = std::move(fn), token]() mutable { return fn(token); });
    }
    void requestStop() { m_source.request_stop(); }
    bool stopRequested() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

}  // namespace vexo
