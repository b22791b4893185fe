/*
 * Turns an engine's buffering signal into a delayed flag: setPlayer resolves and subscribes to the
 * engine, onBuffering arms or cancels one reusable timer, and only that timer's callback sets
 * m_shown.
 */
#include "ui/player/buffering_indicator.h"

#include "player/engine_player.h"

namespace vexo {

BufferingIndicatorModel::BufferingIndicatorModel(QObject *parent) : QObject(parent) {}

BufferingIndicatorModel::~BufferingIndicatorModel() {
    disconnect(m_subscription);
    if (m_timer)
        m_timer->stop();
}

void BufferingIndicatorModel::setPlayer(QObject *player) {
    if (player == m_playerObject)
        return;
    disconnect(m_subscription);
    if (m_timer)
        m_timer->stop();
    m_playerObject = player;
    EnginePlayer *engine = qobject_cast<EnginePlayer *>(player);
    if (!engine) {
        if (auto *out = qobject_cast<VideoOutput *>(player))
            engine = out->player();
    }
    m_engine = engine;
    const bool wasShown = m_shown;
    m_shown = false;  // a new engine starts without a spinner of its own
    if (engine) {
        m_subscription = connect(engine, &EnginePlayer::bufferingChanged, this, &BufferingIndicatorModel::onBuffering);
        // The connection delivers later emissions only, so an engine already buffering when
        // attached is fed in by hand and waits the full delay from here.
        if (engine->buffering())
            onBuffering(true);
    }
    Q_EMIT playerChanged();
    if (wasShown)
        Q_EMIT shownChanged();
}

void BufferingIndicatorModel::setForce(bool on) {
    if (on == m_force)
        return;
    m_force = on;
    // active shares this signal, so it must fire even though shown keeps its value.
    Q_EMIT shownChanged();
}

void BufferingIndicatorModel::onBuffering(bool buffering) {
    // Stopping before either branch drops a pending callback: with a 400 ms delay, buffering that
    // ends after 300 ms shows nothing.
    if (m_timer)
        m_timer->stop();
    if (buffering) {
        if (!m_timer)
            m_timer = Clock::timer();
        m_timer->start(m_delay, [this] {
            if (!m_shown) {
                m_shown = true;
                Q_EMIT shownChanged();
            }
        });
        return;
    }
    if (m_shown) {
        m_shown = false;
        Q_EMIT shownChanged();
    }
}

}  // namespace vexo
