// A value that any number of coroutines may wait for, filled once by the task that makes it.
// Waiters are resumed from the event loop, never from inside set().
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

template <typename T>
class SharedValue {
public:
    bool ready() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    void set(T value) {
        m_value = std::move(value);
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> h : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    struct Awaiter {
        SharedValue *shared;
        bool await_ready() const noexcept { return shared->ready(); }
        void await_suspend(std::coroutine_handle<> h) { shared->m_waiters.push_back(h); }
        T await_resume() const { return *shared->m_value; }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

    // Starts `task` now; its value, or `fallback` when it fails, fills the slot.
    static std::shared_ptr<SharedValue> started(QCoro::Task<T> task, T fallback) {
        auto slot = std::make_shared<SharedValue>();
        QCoro::Task<> running = fill(std::move(task), slot, std::move(fallback));
        return slot;
    }

private:
    static QCoro::Task<> fill(QCoro::Task<T> task, std::shared_ptr<SharedValue> slot, T fallback) {
        try {
            slot->set(co_await std::move(task));
        } catch (...) {
            slot->set(std::move(fallback));
        }
    }

    std::optional<T> m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
};

}  // namespace vexo
