// One coroutine waiting for something a signal handler reports, with a time limit on the app's
// clock. The waiter is resumed from its own thread's event loop, never from inside the signal
// that woke it; a wake may come from another thread, while the Wakeup is alive.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

#include <coroutine>
#include <memory>

class QTcpSocket;

namespace vexo {

class ClockTimer;

class Wakeup {
public:
    Wakeup();
    ~Wakeup();  // a waiter still suspended then is never resumed
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    struct State;
    struct Awaiter {
        Wakeup *wakeup;
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        bool await_resume() const noexcept;
    };
    // co_await wait(ms): true when woken, false when `ms` ran out first (0: no limit).
    Awaiter wait(qint64 ms) { return Awaiter{this, ms}; }
    // Wakes the waiter, if there is one.
    void wake() { resume(false); }

private:
    void resume(bool timedOut);
    std::shared_ptr<State> m_state;
    std::unique_ptr<ClockTimer> m_timer;
};

struct TcpConnect {
    bool ok = false;
    bool timedOut = false;  // the limit ran out first
    QString error;          // the socket's reason when it failed
};

// Opens a TCP connection within `ms` on the app's clock. The socket's own answer (connected,
// refused, unreachable) ends the wait at once; only silence waits for the limit.
QCoro::Task<TcpConnect> connectTcp(QTcpSocket *socket, QString host, quint16 port, qint64 ms);

}  // namespace vexo
