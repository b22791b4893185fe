// The player screen's side of the desktop's background services: it holds the media session
// while the screen plays, keeps the picture-in-picture window in step with the player and opens
// it on request, and asks the adult PIN again when the lock closes over what plays.
#pragma once

#include "player/media_session_link.h"
#include "player/player_pip.h"
#include "ui/player/player_background.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vexo {

class PlayerScreenModel;

class PlayerScreenBackground : public QObject, public MpvPipHost {
    Q_OBJECT
    Q_PROPERTY(bool pipSupported READ pipSupported NOTIFY changed)
    Q_PROPERTY(bool pipShowing READ pipShowing NOTIFY changed)
    Q_PROPERTY(bool askingPin READ askingPin NOTIFY changed)
    Q_PROPERTY(bool videoReturn READ videoReturn NOTIFY changed)
public:
    explicit PlayerScreenBackground(PlayerScreenModel *screen);
    ~PlayerScreenBackground() override;

    bool pipSupported() const { return m_pipSupported; }
    bool pipShowing() const { return m_mpvPip && (m_mpvPip->starting() || m_mpvPip->active()); }
    bool askingPin() const { return m_background && m_background->askingPin(); }
    bool videoReturn() const { return m_background && m_background->videoReturn(); }
    // The window ratio automatic entry was last armed with; none while disarmed.
    std::optional<std::pair<int, int>> armedAspect() const { return m_armedAspect; }
    // Whether the engine window may open by itself when the app is left.
    bool mpvPipAuto(bool playing) const;
    void armAutoPip(bool enable);
    // After a change of the aspect or the video's size.
    void reshapeAutoPip();
    MpvPip *mpvPip() const { return m_mpvPip.get(); }
    PlayerBackground *background() const { return m_background.get(); }

    Q_INVOKABLE void enterPip();
    Q_INVOKABLE void backToPlayer();
    // The screen goes: let go of the session and the window.
    void close();

    // The picture-in-picture window's ratio for a video of this size and rotation.
    static std::pair<int, int> windowAspect(int aspect, std::optional<int> width, std::optional<int> height,
                                            std::optional<int> rotate);

Q_SIGNALS:
    void changed();

private:
    void onPlayer();
    void onState();
    // Holds the media session with the title on screen, unless it is held already.
    void describeSession();
    void describe();
    void syncPip();
    void onPlaying(bool playing);
    void onVideoParam(const QString &name, const QString &value);
    void rearm();
    bool inFront() const;
    std::pair<int, int> currentAspect() const;
    QCoro::Task<> runEnterPip();
    QCoro::Task<> checkSupport();

    QPointer<PlayerScreenModel> m_screen;
    MediaSessionLink *m_session = nullptr;
    std::unique_ptr<MpvPip> m_mpvPip;
    std::unique_ptr<PlayerBackground> m_background;
    QPointer<QObject> m_attachedOutput;
    QPointer<EnginePlayer> m_player;
    QList<QMetaObject::Connection> m_playerSubs;
    QString m_describedTitle;
    std::optional<int> m_videoW, m_videoH, m_rotate;
    std::optional<std::pair<int, int>> m_armedAspect;
    bool m_pipSupported = false;
    bool m_closed = false;
};

}  // namespace vexo
