#include "features/media/wakeup.h"

#include "core/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace vexo {

struct Wakeup::State {
    std::coroutine_handle<> handle;
    bool scheduled = false;
    bool timedOut = false;
    bool dead = false;
};

Wakeup::Wakeup() : m_state(std::make_shared<State>()), m_timer(Clock::timer()) {}

Wakeup::~Wakeup() {
    m_state->dead = true;
    m_timer->stop();
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> h) {
    State &s = *wakeup->m_state;
    s.handle = h;
    s.scheduled = false;
    s.timedOut = false;
    if (ms > 0)
        wakeup->m_timer->start(ms, [w = wakeup] { w->resume(true); });
}

bool Wakeup::Awaiter::await_resume() const noexcept { return !wakeup->m_state->timedOut; }

void Wakeup::resume(bool timedOut) {
    std::shared_ptr<State> s = m_state;
    if (!s->handle || s->scheduled)
        return;
    s->scheduled = true;
    s->timedOut = timedOut;
    m_timer->stop();
    QObject *loop = QAbstractEventDispatcher::instance();
    QMetaObject::invokeMethod(
        loop ? loop : QCoreApplication::instance(),
        [s] {
            if (s->dead || !s->handle)
                return;
            std::coroutine_handle<> h = s->handle;
            s->handle = {};
            s->scheduled = false;
            h.resume();
        },
        Qt::QueuedConnection);
}

}  // namespace vexo
