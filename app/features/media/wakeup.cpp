/*
 * Parks one coroutine until a wake or a timer shot arrives, then continues it through a queued
 * call. Suspending stores the handle in a mutex-guarded state, the first wake or shot claims it,
 * and the queued call takes it out and resumes. A wake that finds no handle is lost, so connectTcp
 * keeps the outcome in its own variables and tests them before each wait.
 */
#include "features/media/wakeup.h"

#include "core/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

namespace vexo {

// Shared with the resume on its way: a wake may come from another thread than the waiter's.
struct Wakeup::State {
    std::mutex mutex;
    std::coroutine_handle<> handle;
    QPointer<QThread> thread;  // the waiter's, where it resumes
    bool scheduled = false;
    bool timedOut = false;
    bool dead = false;
};

Wakeup::Wakeup() : m_state(std::make_shared<State>()), m_timer(Clock::timer()) {}

Wakeup::~Wakeup() {
    {
        // A queued resume holds the state by shared pointer, so it can still read this flag once
        // the object is gone.
        std::lock_guard lock(m_state->mutex);
        m_state->dead = true;
    }
    m_timer->stop();
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> h) {
    State &s = *wakeup->m_state;
    {
        std::lock_guard lock(s.mutex);
        s.handle = h;
        s.thread = QThread::currentThread();
        s.scheduled = false;
        s.timedOut = false;
    }
    if (ms > 0)
        wakeup->m_timer->start(ms, [w = wakeup] { w->resume(true); });
}

bool Wakeup::Awaiter::await_resume() const noexcept {
    std::lock_guard lock(wakeup->m_state->mutex);
    return !wakeup->m_state->timedOut;
}

void Wakeup::resume(bool timedOut) {
    std::shared_ptr<State> s = m_state;
    QObject *loop = nullptr;
    {
        std::lock_guard lock(s->mutex);
        if (!s->handle || s->scheduled)
            return;
        // Claims the waiter: a timer shot right after a wake finds this set and leaves timedOut as
        // it was.
        s->scheduled = true;
        s->timedOut = timedOut;
        loop = s->thread ? QAbstractEventDispatcher::instance(s->thread) : nullptr;
    }
    // The timer belongs to the waiter's thread, so it is stopped there; a shot before that finds
    // the resume already scheduled.
    QMetaObject::invokeMethod(
        loop ? loop : QCoreApplication::instance(),
        [s, self = this] {
            std::coroutine_handle<> h;
            {
                std::lock_guard lock(s->mutex);
                if (s->dead || !s->handle)
                    return;
                h = s->handle;
                // Cleared, and the lock released, before resuming: the coroutine locks the same
                // mutex in await_resume and may store a new handle by waiting again.
                s->handle = {};
                s->scheduled = false;
            }
            self->m_timer->stop();
            h.resume();
        },
        Qt::QueuedConnection);
}

QCoro::Task<TcpConnect> connectTcp(QTcpSocket *socket, QString host, quint16 port, qint64 ms) {
    Wakeup wake;
    bool up = false;
    QString error;
    const QMetaObject::Connection c1 = QObject::connect(socket, &QTcpSocket::connected, socket, [&] {
        up = true;
        wake.wake();
    });
    const QMetaObject::Connection c2 = QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [&] {
        // An empty error means "no failure yet" to the loop below, so a blank reason is replaced
        // by a fixed text.
        if (!up && error.isEmpty())
            error = socket->errorString().isEmpty() ? QStringLiteral("connection failed") : socket->errorString();
        wake.wake();
    });
    socket->connectToHost(host, port);
    bool inTime = true;
    while (!up && error.isEmpty() && inTime)
        inTime = co_await wake.wait(ms);
    // The handlers capture locals of this coroutine by reference, so they must be gone before it
    // returns.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    TcpConnect out;
    out.ok = up && socket->state() == QAbstractSocket::ConnectedState;
    out.timedOut = !out.ok && error.isEmpty();
    out.error = error;
    co_return out;
}

}  // namespace vexo
