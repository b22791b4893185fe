// Shared helpers of the test executables.
#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace vexo::test {

// The checkout and the build folder the tests were built from.
QString sourceDir();
QString binaryDir();

// How long a wait for an event may go on before the test calls it a hang. Generous: on a busy
// machine the event comes late, and only a hang may fail the test.
inline constexpr int kHangMs = 60000;

// Runs this thread's events until `done` holds or the deadline passes, sleeping in the event
// dispatcher while nothing comes (see test_support.cpp).
bool runEventsUntil(const std::function<bool()> &done, QDeadlineTimer deadline);

// Runs a task to completion, running the event loop (fails the wait after timeoutMs). What the
// task gives lands on the heap: a task given up on may still end later, after this frame is gone.
template <typename T>
std::optional<T> await(QCoro::Task<T> &&task, int timeoutMs = kHangMs) {
    struct Outcome {
        std::optional<T> result;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto runner = [](QCoro::Task<T> task, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        out->result = co_await std::move(task);
        out->done = true;
    };
    auto t = runner(std::move(task), outcome);
    runEventsUntil([&] { return outcome->done; }, QDeadlineTimer(timeoutMs));
    return outcome->result;
}

inline bool await(QCoro::Task<> &&task, int timeoutMs = kHangMs) {
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<> task, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(task);
        *out = true;
    };
    auto t = runner(std::move(task), done);
    return runEventsUntil([&] { return *done; }, QDeadlineTimer(timeoutMs));
}

// Runs the event loop until `cond` holds or the time is up.
inline bool waitFor(const std::function<bool()> &cond, int timeoutMs = kHangMs) {
    return runEventsUntil(cond, QDeadlineTimer(timeoutMs));
}

// Lets queued work (worker completions, channel replies) run for `ms`.
void settle(int ms = 50);

// The gzip form of `plain` (one member), as servers and guide files send it.
QByteArray gzip(const QByteArray &plain);

// A private application-support folder for one test (VEXO_DATA_DIR points at it).
class DataDir {
public:
    DataDir();
    ~DataDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Captures every line of the app's log while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &needle) const;

private:
    static void sink(const QString &line, void *self);
    QStringList m_lines;
};

}  // namespace vexo::test
