// The delayed buffering spinner's state: buffering must last the delay before the spinner shows,
// and it goes as soon as buffering ends; a forced indicator shows at once. Follows one engine
// (or the engine of a video output); a new engine starts afresh.
#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vexo {

class EnginePlayer;

class BufferingIndicatorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool force READ force WRITE setForce NOTIFY shownChanged)
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY playerChanged)
    // The delay passed while buffering.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // What is drawn: forced or shown.
    Q_PROPERTY(bool active READ active NOTIFY shownChanged)
public:
    static constexpr int kDelayMs = 400;

    explicit BufferingIndicatorModel(QObject *parent = nullptr);
    ~BufferingIndicatorModel() override;

    QObject *player() const { return m_playerObject; }
    void setPlayer(QObject *player);
    bool force() const { return m_force; }
    void setForce(bool on);
    int delay() const { return m_delay; }
    void setDelay(int ms) { m_delay = ms; }
    bool shown() const { return m_shown; }
    bool active() const { return m_force || m_shown; }

    // A change of the engine's buffering state.
    void onBuffering(bool buffering);

Q_SIGNALS:
    void playerChanged();
    void shownChanged();

private:
    QPointer<QObject> m_playerObject;
    QPointer<EnginePlayer> m_engine;
    QMetaObject::Connection m_subscription;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_force = false;
    bool m_shown = false;
    int m_delay = kDelayMs;
};

}  // namespace vexo
