// A one-shot completion that any number of coroutines on the UI thread can wait for.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace vexo {

class TeeCompletion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void complete() {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT completed();
    }

Q_SIGNALS:
    void completed();

private:
    bool m_done = false;
};

inline QCoro::Task<> awaitCompletion(std::shared_ptr<TeeCompletion> completion) {
    if (!completion->isDone())
        co_await qCoro(completion.get(), &TeeCompletion::completed);
}

}  // namespace vexo
