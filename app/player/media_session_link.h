// Joins one player screen to the media session: it holds the session while the screen plays,
// sends the engine's state as it changes and carries the session's commands to the engine.
#pragma once

#include "player/engine_player.h"
#include "player/player_media_session.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vexo {

class MediaSessionLink : public QObject {
    Q_OBJECT
public:
    explicit MediaSessionLink(QObject *holder, PlayerMediaSession *session = PlayerMediaSession::instance());
    ~MediaSessionLink() override;

    // Next and previous (+1 and -1) and stop, when the screen handles them; play, pause,
    // toggle, seeks and skips go to the engine.
    std::function<void(int step)> onZap;
    std::function<void()> onStop;
    // Asked when the app quits with the session held; answers whether to keep the process.
    std::function<QCoro::Task<bool>()> onShutdown;

    // The engine whose state the session shows (none: nothing is sent until there is one).
    void setPlayer(EnginePlayer *player);
    EnginePlayer *player() const { return m_player.data(); }
    // Holds the session with this title (again after a change of title).
    void describe(const SessionTitle &title);
    // Lets go of the session.
    void release();
    // The session is this screen's now.
    bool held() const { return m_described && m_session && m_session->holds(m_holder); }
    void push(bool force = false);

    void handle(const SessionCommand &command);

private:
    QCoro::Task<bool> askShutdown();

    QPointer<QObject> m_holder;
    QPointer<PlayerMediaSession> m_session;
    QPointer<EnginePlayer> m_player;
    QList<QMetaObject::Connection> m_subs;
    bool m_described = false;
};

}  // namespace vexo
