#include "core/clock.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>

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
QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
std::unique_ptr<ClockTimer> Clock::timer() { return backend()->makeTimer(); }

QCoro::Task<> Clock::delay(qint64 ms) {
    auto t = timer();
    co_await TimerAwaiter{t.get(), ms};
}

class ManualTimer : public ClockTimer {
public:
    explicit ManualTimer(ManualClock *clock) : m_clock(clock) {}
    ~ManualTimer() override { stop(); }
    void start(qint64 ms, std::function<void()> fn) override {
        stop();
        m_id = m_clock->m_nextId++;
        m_clock->m_entries.push_back({m_id, m_clock->m_now + std::max<qint64>(ms, 0), m_clock->m_nextOrder++,
                                      std::move(fn)});
    }
    void stop() override {
        if (!m_id)
            return;
        auto &e = m_clock->m_entries;
        e.erase(std::remove_if(e.begin(), e.end(), [this](const auto &x) { return x.id == m_id; }), e.end());
        m_id = 0;
    }
    bool isActive() const override {
        if (!m_id)
            return false;
        const auto &e = m_clock->m_entries;
        return std::any_of(e.begin(), e.end(), [this](const auto &x) { return x.id == m_id; });
    }

private:
    ManualClock *m_clock;
    quint64 m_id = 0;
};

ManualClock::ManualClock(qint64 startMs) : m_now(startMs) {}
ManualClock::~ManualClock() = default;

std::unique_ptr<ClockTimer> ManualClock::makeTimer() { return std::make_unique<ManualTimer>(this); }

int ManualClock::activeTimers() const { return int(m_entries.size()); }

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    for (;;) {
        auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (it == m_entries.end() || it->due > target)
            break;
        m_now = std::max(m_now, it->due);
        auto fn = std::move(it->fn);
        m_entries.erase(it);
        if (fn)
            fn();
    }
    m_now = target;
}

}  // namespace vexo
