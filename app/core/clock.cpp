#include "core/clock.h"

#include <atomic>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <ctime>

namespace vexo {

namespace {

class RealTimer : public ClockTimer {
public:
    RealTimer() : m_timer(new QTimer) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
            auto fn = m_fn;  // the callback may destroy this timer
            if (fn)
                fn();
        });
    }
    ~RealTimer() override {
        m_timer->disconnect();
        m_timer->stop();
        m_timer->deleteLater();  // may be inside its own timeout
    }
    void start(qint64 ms, std::function<void()> fn) override {
        m_fn = std::move(fn);
        m_timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
    std::function<void()> m_fn;
};

class RealClock : public ClockBackend {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override {
        // Boot time counts a suspend too, so a wait runs on while the machine sleeps.
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }
    std::unique_ptr<ClockTimer> makeTimer() override { return std::make_unique<RealTimer>(); }
};

RealClock g_realClock;
ClockBackend *g_backend = nullptr;

struct TimerAwaiter {
    ClockTimer *timer;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { timer->start(ms, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

}  // namespace

ClockBackend *Clock::backend() { return g_backend ? g_backend : &g_realClock; }
void Clock::install(ClockBackend *backend) { g_backend = backend; }
qint64 Clock::nowMs() { return backend()->nowMs(); }
qint64 Clock::monotonicMs() { return backend()->monotonicMs(); }
QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
std::unique_ptr<ClockTimer> Clock::timer() { return backend()->makeTimer(); }

QCoro::Task<> Clock::delay(qint64 ms) {
    auto t = timer();
    co_await TimerAwaiter{t.get(), ms};
}

struct ManualClock::Shared {
    struct Entry {
        quint64 id;
        qint64 due;
        quint64 order;
        std::function<void()> fn;
        QPointer<QThread> thread;  // where the timer was started: its shot runs there
    };
    std::recursive_mutex mutex;
    std::vector<Entry> entries;
    std::vector<quint64> firing;  // shots handed to their own thread and not yet run
    std::atomic<qint64> now{0};
    std::atomic<qint64> stepped{0};  // sum of the wall-clock steps made with setNow
    quint64 nextId = 1;
    quint64 nextOrder = 1;
};

namespace {

class ManualTimer : public ClockTimer {
public:
    explicit ManualTimer(std::shared_ptr<ManualClock::Shared> clock) : m_clock(std::move(clock)) {}
    ~ManualTimer() override { stop(); }
    void start(qint64 ms, std::function<void()> fn) override {
        std::lock_guard lock(m_clock->mutex);
        stopLocked();
        m_id = m_clock->nextId++;
        m_clock->entries.push_back(
            {m_id, m_clock->now + std::max<qint64>(ms, 0), m_clock->nextOrder++, std::move(fn), QThread::currentThread()});
    }
    void stop() override {
        std::lock_guard lock(m_clock->mutex);
        stopLocked();
    }
    bool isActive() const override {
        std::lock_guard lock(m_clock->mutex);
        if (!m_id)
            return false;
        const auto &e = m_clock->entries;
        return std::any_of(e.begin(), e.end(), [this](const auto &x) { return x.id == m_id; });
    }

private:
    void stopLocked() {
        if (!m_id)
            return;
        auto &e = m_clock->entries;
        e.erase(std::remove_if(e.begin(), e.end(), [this](const auto &x) { return x.id == m_id; }), e.end());
        // A shot on its way to the timer's thread is called off too: its owner may be going.
        auto &f = m_clock->firing;
        f.erase(std::remove(f.begin(), f.end(), m_id), f.end());
        m_id = 0;
    }

    std::shared_ptr<ManualClock::Shared> m_clock;
    quint64 m_id = 0;
};

}  // namespace

ManualClock::ManualClock(qint64 startMs) : m_shared(std::make_shared<Shared>()) { m_shared->now = startMs; }

ManualClock::~ManualClock() {
    // Timers still alive keep the shared state, but nothing fires them any more.
    std::lock_guard lock(m_shared->mutex);
    m_shared->entries.clear();
}

qint64 ManualClock::nowMs() const { return m_shared->now; }
qint64 ManualClock::monotonicMs() const { return m_shared->now - m_shared->stepped; }
void ManualClock::setNow(qint64 ms) {
    m_shared->stepped += ms - m_shared->now;
    m_shared->now = ms;
}

std::unique_ptr<ClockTimer> ManualClock::makeTimer() { return std::make_unique<ManualTimer>(m_shared); }

int ManualClock::activeTimers() const {
    std::lock_guard lock(m_shared->mutex);
    return int(m_shared->entries.size());
}

namespace {

// Runs a due shot on the thread that started its timer, and waits for it there, so an advance
// still returns with every due timer fired. A thread that has ended, or has no event loop to
// run it, has nothing left to wake.
void fireOnOwnThread(const std::shared_ptr<ManualClock::Shared> &shared, quint64 id, QThread *owner, std::function<void()> fn) {
    QAbstractEventDispatcher *loop = owner ? QAbstractEventDispatcher::instance(owner) : nullptr;
    if (!owner || owner == QThread::currentThread() || !loop) {
        if (fn)
            fn();
        return;
    }
    ManualClock::Shared &s = *shared;
    {
        std::lock_guard lock(s.mutex);
        s.firing.push_back(id);
    }
    auto ran = std::make_shared<QSemaphore>();
    QPointer<QThread> guard(owner);
    const bool posted = QMetaObject::invokeMethod(
        loop,
        [shared, id, fn = std::move(fn), ran] {
            ManualClock::Shared &s = *shared;
            bool live = false;
            {
                std::lock_guard lock(s.mutex);
                auto it = std::find(s.firing.begin(), s.firing.end(), id);
                live = it != s.firing.end();
                if (live)
                    s.firing.erase(it);
            }
            if (live && fn)
                fn();
            ran->release();
        },
        Qt::QueuedConnection);
    // Bounded: a thread blocked on the advancing one gets its shot later instead of a deadlock.
    QDeadlineTimer limit(5000);
    while (posted && !ran->tryAcquire(1, 20)) {
        if (!guard || guard->isFinished()) {
            std::lock_guard lock(s.mutex);
            s.firing.erase(std::remove(s.firing.begin(), s.firing.end(), id), s.firing.end());
            return;
        }
        if (limit.hasExpired())
            return;
    }
}

}  // namespace

void ManualClock::advance(qint64 ms) {
    Shared &s = *m_shared;
    std::unique_lock lock(s.mutex);
    const qint64 target = s.now + std::max<qint64>(ms, 0);
    for (;;) {
        auto it = std::min_element(s.entries.begin(), s.entries.end(), [](const auto &a, const auto &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (it == s.entries.end() || it->due > target)
            break;
        s.now = std::max<qint64>(s.now, it->due);
        auto fn = std::move(it->fn);
        const quint64 id = it->id;
        QPointer<QThread> owner = it->thread;
        s.entries.erase(it);
        lock.unlock();  // the timer's work may start or stop timers
        fireOnOwnThread(m_shared, id, owner, std::move(fn));
        lock.lock();
    }
    s.now = target;
}

}  // namespace vexo
