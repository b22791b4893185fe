// Small one-shot signals the player layer waits on: the first of several outcomes wins.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace vexo {

// Settles once with a code; later settles are ignored. Connections that use it as their
// context go away with it. Own it through makeShared (deleted later, never mid-signal).
class Race : public QObject {
    Q_OBJECT
public:
    bool settled() const { return m_code >= 0; }
    int code() const { return m_code; }
    // The waiter resumes from the event loop, never inside whoever settled it.
    void settle(int code) {
        if (m_code >= 0)
            return;
        m_code = code;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    }
    // Resumes with the code once settled. `race` must be owned by the caller's frame.
    static std::shared_ptr<Race> makeShared() {
        return std::shared_ptr<Race>(new Race, [](Race *r) { r->deleteLater(); });
    }
    static QCoro::Task<int> wait(std::shared_ptr<Race> race) {
        if (!race->settled())
            co_await qCoro(race.get(), &Race::finished);
        co_return race->code();
    }

Q_SIGNALS:
    void finished();

private:
    int m_code = -1;
};

// A completion signal without a value (one per registered playback, for example).
class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void complete() {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();

private:
    bool m_done = false;
};

}  // namespace vexo
