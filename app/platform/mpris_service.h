// The desktop's media session: serves "vexotv/media_session" for the host and shows what the
// app plays as an MPRIS player on the session bus, so media keys and the desktop's media
// controls reach the player screen that holds the session.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexo {

class MprisRootAdaptor;
class MprisPlayerAdaptor;

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "vexotv/media_session";
    static constexpr const char *kServicePrefix = "org.mpris.MediaPlayer2.vexoplayer";
    static constexpr const char *kPath = "/org/mpris/MediaPlayer2";

    MprisService(abi::Messenger *messenger, QDBusConnection bus = QDBusConnection::sessionBus(),
                 QObject *parent = nullptr);
    ~MprisService() override;

    // The window comes forward ("Raise"); the app quits after asking the holder ("Quit").
    std::function<void()> onRaise;
    std::function<void()> onQuit;

    // The bus name while a screen holds the session; empty otherwise.
    QString serviceName() const { return m_serviceName; }
    bool active() const { return m_active; }

    // What the adaptors read.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    double rate() const { return m_playing ? 1.0 : 0.0; }
    bool canSeek() const { return m_active && !m_live && m_durationMs > 0; }
    bool canZap() const { return m_active && m_canZap; }
    bool canControl() const { return m_active; }

    // What the adaptors ask.
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qint64 offsetUs);
    void setPosition(const QDBusObjectPath &track, qint64 positionUs);
    void raise();
    void quit();

Q_SIGNALS:
    void seeked(qint64 positionUs);

private:
    void onCall(const abi::MethodCall &call, abi::Reply reply);
    void activate(const QVariantMap &title);
    void describe(const QVariantMap &title);
    void update(const QVariantMap &state);
    void deactivate();
    void command(const QString &action, QVariantMap extra = {});
    void announce(const QStringList &playerProperties);
    qint64 positionMs() const;
    QDBusObjectPath trackPath() const;

    QPointer<abi::Messenger> m_messenger;
    QDBusConnection m_bus;
    MprisRootAdaptor *m_root = nullptr;
    MprisPlayerAdaptor *m_player = nullptr;
    QString m_serviceName;
    bool m_registered = false;

    bool m_active = false;
    quint64 m_track = 0;
    QString m_title, m_subtitle, m_artUrl;
    bool m_live = false;
    bool m_canZap = false;
    bool m_playing = false;
    bool m_hasState = false;
    qint64 m_positionMs = 0;
    qint64 m_stateAtMs = 0;
    qint64 m_durationMs = 0;
};

}  // namespace vexo
