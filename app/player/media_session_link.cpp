/*
 * Passes playback state from an engine to the media session and session commands back to the
 * engine or the screen's callbacks. Nothing is sent until both describe() and setPlayer() have
 * been called, in either order; each of them then pushes a forced update. Later engine signals
 * push unforced ones, until release() ends it.
 */
#include "player/media_session_link.h"

namespace vexo {

MediaSessionLink::MediaSessionLink(QObject *holder, PlayerMediaSession *session)
    : QObject(holder), m_holder(holder), m_session(session) {}

MediaSessionLink::~MediaSessionLink() { release(); }

void MediaSessionLink::setPlayer(EnginePlayer *player) {
    if (player == m_player)
        return;
    // The old engine's connections go first, or its signals would keep pushing the new engine's
    // state.
    for (const auto &c : m_subs)
        disconnect(c);
    m_subs.clear();
    m_player = player;
    if (!player)
        return;
    m_subs << connect(player, &EnginePlayer::playingChanged, this, [this] { push(); })
           << connect(player, &EnginePlayer::positionChanged, this, [this] { push(); })
           << connect(player, &EnginePlayer::durationChanged, this, [this] { push(); })
           << connect(player, &EnginePlayer::disposing, this, [this] { setPlayer(nullptr); });
    push(true);
}

void MediaSessionLink::describe(const SessionTitle &title) {
    if (!m_session || !m_holder)
        return;
    // The session keeps these callbacks, so they hold a guarded pointer and do nothing once this
    // link is gone.
    QPointer<MediaSessionLink> self(this);
    m_session->hold(
        m_holder, [self](const SessionCommand &c) {
            if (self)
                self->handle(c);
        },
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->askShutdown();
        },
        title);
    m_described = true;
    push(true);
}

QCoro::Task<bool> MediaSessionLink::askShutdown() {
    if (!onShutdown)
        co_return false;
    co_return co_await onShutdown();
}

// Clearing the flag stops further pushes from engine signals, even while a player is still set.
void MediaSessionLink::release() {
    m_described = false;
    if (m_session && m_holder)
        m_session->deactivate(m_holder);
}

void MediaSessionLink::push(bool force) {
    if (!m_described || !m_session || !m_player)
        return;
    PlaybackSnapshot s;
    s.playing = m_player->playing();
    s.positionMs = m_player->position();
    // Without a positive duration the field stays unset instead of showing 0.
    if (m_player->duration() > 0)
        s.durationMs = m_player->duration();
    m_session->update(m_holder, s, force);
}

void MediaSessionLink::handle(const SessionCommand &c) {
    EnginePlayer *p = m_player.data();
    switch (c.action) {
    case SessionAction::play:
        if (p)
            p->play();
        break;
    case SessionAction::pause:
        if (p)
            p->pause();
        break;
    case SessionAction::toggle:
        if (p)
            p->playing() ? p->pause() : p->play();
        break;
    case SessionAction::stop:
        // The screen's own stop handler wins; without one, the engine is only paused.
        if (onStop)
            onStop();
        else if (p)
            p->pause();
        break;
    case SessionAction::seekTo:
        if (p && c.positionMs)
            p->seekTo(*c.positionMs);
        break;
    case SessionAction::skip:
        // Skips are in seconds and stop at the start: -10 at 4000 ms gives -6000, so 0.
        if (p && c.seconds)
            p->seekTo(std::max<qint64>(0, p->position() + *c.seconds * 1000));
        break;
    case SessionAction::next:
    case SessionAction::previous:
        if (onZap)
            onZap(c.action == SessionAction::next ? 1 : -1);
        break;
    default:
        break;
    }
}

}  // namespace vexo
