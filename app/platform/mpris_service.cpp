/*
 * Turns method calls from the app into an MPRIS player on D-Bus and turns what desktop clients ask
 * into messages back to the app. "activate" opens a session, "describe" and "update" fill it, and
 * "deactivate" ends it; in between, the two adaptors read the state straight from the service.
 * Playback requests change nothing here: they go out as "command" messages, and the state moves
 * only when the app reports it. Milliseconds are used inside and towards the app, microseconds
 * towards the bus.
 */
#include "platform/mpris_service.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaProperty>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vexo {

// CanQuit and CanRaise follow whether the callbacks are set at the moment of the read, so the
// callbacks may be assigned after construction.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    MprisRootAdaptor(MprisService *service, QObject *object) : QDBusAbstractAdaptor(object), m_service(service) {}
    bool canQuit() const { return bool(m_service->onQuit); }
    bool canRaise() const { return bool(m_service->onRaise); }
    bool hasTrackList() const { return false; }
    QString identity() const { return u"Vexo Player"_s; }
    QString desktopEntry() const { return u"vexo-player"_s; }
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() { m_service->raise(); }
    void Quit() { m_service->quit(); }

private:
    MprisService *m_service;
};

// The playback half of the bus object. Rate and volume are fixed at 1.0: writes to them are
// accepted and dropped, and equal minimum and maximum rates tell clients that speed cannot change.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(bool CanGoNext READ canZap)
    Q_PROPERTY(bool CanGoPrevious READ canZap)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(MprisService *service, QObject *object) : QDBusAbstractAdaptor(object), m_service(service) {
        // Qt relays an exported adaptor's signals to the bus, so passing the service's signal on
        // is enough to broadcast Seeked.
        connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
    }
    QString playbackStatus() const { return m_service->playbackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return 1.0; }
    void setVolume(double) {}
    qlonglong position() const { return m_service->positionUs(); }
    double one() const { return 1.0; }
    bool canZap() const { return m_service->canZap(); }
    bool canControl() const { return m_service->canControl(); }
    bool canSeek() const { return m_service->canSeek(); }

public Q_SLOTS:
    void Next() { m_service->next(); }
    void Previous() { m_service->previous(); }
    void Pause() { m_service->pause(); }
    void PlayPause() { m_service->playPause(); }
    void Stop() { m_service->stop(); }
    void Play() { m_service->play(); }
    void Seek(qlonglong offset) { m_service->seek(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position) { m_service->setPosition(track, position); }
    void OpenUri(const QString &) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisService *m_service;
};

MprisService::MprisService(abi::Messenger *messenger, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_bus(std::move(bus)) {
    // The adaptors must be children of this object before registerObject runs, because
    // ExportAdaptors exports the adaptors it finds there. The parent also deletes them.
    m_root = new MprisRootAdaptor(this, this);
    m_player = new MprisPlayerAdaptor(this, this);
    if (m_messenger)
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel),
                                [this](const abi::MethodCall &call, abi::Reply reply) { onCall(call, reply); });
}

// The channel handler captures this, so it has to be removed before the object goes.
MprisService::~MprisService() {
    if (m_messenger)
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel), {});
    if (m_bus.isConnected()) {
        if (!m_serviceName.isEmpty())
            m_bus.unregisterService(m_serviceName);
        if (m_registered)
            m_bus.unregisterObject(QString::fromLatin1(kPath));
    }
}

// A known method is answered with success even when it had no effect, such as an "update" without
// an active session.
void MprisService::onCall(const abi::MethodCall &call, abi::Reply reply) {
    const QVariantMap args = call.arguments.toMap();
    if (call.method == QLatin1String("activate"))
        activate(args);
    else if (call.method == QLatin1String("describe"))
        describe(args);
    else if (call.method == QLatin1String("update"))
        update(args);
    else if (call.method == QLatin1String("deactivate"))
        deactivate();
    else if (call.method != QLatin1String("setArmed")) {
        // Playback in the background needs nothing of the desktop: only the arming is known.
        reply(abi::MethodResult::notImplemented());
        return;
    }
    reply(abi::MethodResult::success());
}

// Clears the last title's playback state first, so its position and duration cannot show under the
// new one. m_active must be set before describe, which otherwise returns at once.
void MprisService::activate(const QVariantMap &title) {
    m_active = true;
    m_playing = false;
    m_hasState = false;
    m_positionMs = 0;
    m_durationMs = 0;
    describe(title);
    if (!m_bus.isConnected())
        return;
    // The object is registered before the name is taken, so a client that sees the name appear
    // finds the player behind it. Later activations reuse both; a registration that failed is
    // tried again.
    if (!m_registered)
        m_registered = m_bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAdaptors);
    if (m_serviceName.isEmpty()) {
        // A second instance of the app takes a name of its own.
        const QString base = QString::fromLatin1(kServicePrefix);
        if (m_bus.registerService(base))
            m_serviceName = base;
        else if (const QString own = base + u".instance"_s + QString::number(QCoreApplication::applicationPid());
                 m_bus.registerService(own))
            m_serviceName = own;
    }
}

void MprisService::describe(const QVariantMap &title) {
    if (!m_active)
        return;
    // Each description gets a new track path, which makes a SetPosition meant for the previous
    // title stale. Position, duration and play state stay as they are until the next update.
    ++m_track;
    m_title = title.value(u"title"_s).toString();
    m_subtitle = title.value(u"subtitle"_s).toString();
    m_artUrl = title.value(u"artUrl"_s).toString();
    m_live = title.value(u"live"_s).toBool();
    m_canZap = title.value(u"canZap"_s).toBool();
    announce({u"Metadata"_s, u"CanGoNext"_s, u"CanGoPrevious"_s, u"CanSeek"_s, u"CanPlay"_s, u"CanPause"_s,
              u"CanControl"_s});
}

void MprisService::update(const QVariantMap &state) {
    if (!m_active)
        return;
    const qint64 now = Clock::monotonicMs();
    // Has to be read before the fields below are overwritten: it is where the old state says
    // playback should be by now.
    const qint64 expected = positionMs();
    const bool wasPlaying = m_playing;
    const qint64 duration = state.value(u"durationMs"_s).toLongLong();
    const bool hadState = m_hasState;
    m_playing = state.value(u"playing"_s).toBool();
    m_positionMs = std::max<qint64>(0, state.value(u"positionMs"_s).toLongLong());
    m_stateAtMs = now;
    m_hasState = true;
    QStringList changed;
    if (wasPlaying != m_playing || !hadState)
        changed << u"PlaybackStatus"_s << u"Rate"_s;
    if (duration != m_durationMs) {
        m_durationMs = duration;
        changed << u"Metadata"_s << u"CanSeek"_s;
    }
    // Sent after all the fields are stored, since announce reads the current values back through
    // the adaptor.
    if (!changed.isEmpty())
        announce(changed);
    // Clients extrapolate the position themselves; a jump is told apart.
    if (hadState && std::llabs(m_positionMs - expected) > 1000)
        Q_EMIT seeked(m_positionMs * 1000);
}

// Only the bus name is given up; the object stays registered for the next activation. The changes
// are announced while the name is still held, and clearing m_serviceName lets activate take a name
// again.
void MprisService::deactivate() {
    if (!m_active)
        return;
    m_active = false;
    m_playing = false;
    m_hasState = false;
    m_title.clear();
    m_subtitle.clear();
    m_artUrl.clear();
    announce({u"PlaybackStatus"_s, u"Metadata"_s, u"CanGoNext"_s, u"CanGoPrevious"_s, u"CanSeek"_s, u"CanPlay"_s,
              u"CanPause"_s, u"CanControl"_s});
    if (m_bus.isConnected() && !m_serviceName.isEmpty()) {
        m_bus.unregisterService(m_serviceName);
        m_serviceName.clear();
    }
}

// Runs the last reported position forward while playing: 10000 ms reported 2500 ms ago gives
// 12500, or 12000 if the title lasts 12000. Paused, it stays at 10000. A duration of 0 sets no
// cap.
qint64 MprisService::positionMs() const {
    if (!m_hasState)
        return 0;
    qint64 p = m_positionMs + (m_playing ? Clock::monotonicMs() - m_stateAtMs : 0);
    if (m_durationMs > 0)
        p = std::min(p, m_durationMs);
    return p;
}

qint64 MprisService::positionUs() const { return positionMs() * 1000; }

// An active session with no update yet counts as paused, and one that has ended as stopped.
QString MprisService::playbackStatus() const {
    if (!m_active || !m_hasState)
        return m_active ? u"Paused"_s : u"Stopped"_s;
    return m_playing ? u"Playing"_s : u"Paused"_s;
}

QDBusObjectPath MprisService::trackPath() const {
    return QDBusObjectPath(u"/org/vexo/player/track/"_s + QString::number(m_track));
}

// The artist is a list because MPRIS defines it so. The length is left out for live titles and
// unknown durations; 90000 ms becomes 90000000.
QVariantMap MprisService::metadata() const {
    if (!m_active)
        return {{u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s))}};
    QVariantMap m{{u"mpris:trackid"_s, QVariant::fromValue(trackPath())}, {u"xesam:title"_s, m_title}};
    if (!m_subtitle.isEmpty())
        m.insert(u"xesam:artist"_s, QStringList{m_subtitle});
    if (!m_artUrl.isEmpty())
        m.insert(u"mpris:artUrl"_s, m_artUrl);
    if (!m_live && m_durationMs > 0)
        m.insert(u"mpris:length"_s, qlonglong(m_durationMs * 1000));
    return m;
}

// Qt does not send PropertiesChanged for adaptor properties, so it is built by hand. The empty
// list at the end means that no property is invalidated without its new value.
void MprisService::announce(const QStringList &playerProperties) {
    if (!m_bus.isConnected() || !m_registered)
        return;
    QVariantMap changed;
    for (const QString &name : playerProperties) {
        // Values are looked up by name on the adaptor, so the signal carries just what a client
        // would read. A name the adaptor lacks is skipped.
        const int index = m_player->metaObject()->indexOfProperty(name.toLatin1().constData());
        if (index >= 0)
            changed.insert(name, m_player->metaObject()->property(index).read(m_player));
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), u"org.freedesktop.DBus.Properties"_s,
                                                     u"PropertiesChanged"_s);
    signal << u"org.mpris.MediaPlayer2.Player"_s << changed << QStringList();
    m_bus.send(signal);
}

// Requests outside a session are dropped, as are those after the messenger is gone, which the
// QPointer shows as null.
void MprisService::command(const QString &action, QVariantMap extra) {
    if (!m_active || !m_messenger)
        return;
    extra.insert(u"action"_s, action);
    m_messenger->send(abi::Side::Host, QString::fromLatin1(kChannel), abi::MethodCall{u"command"_s, extra});
}

void MprisService::play() { command(u"play"_s); }
void MprisService::pause() { command(u"pause"_s); }
void MprisService::playPause() { command(u"toggle"_s); }
void MprisService::stop() { command(u"stop"_s); }

void MprisService::next() {
    if (canZap())
        command(u"next"_s);
}

void MprisService::previous() {
    if (canZap())
        command(u"previous"_s);
}

void MprisService::seek(qint64 offsetUs) {
    if (!canSeek())
        return;
    // canSeek has ensured a duration above 0, so the clamp range is valid. At 5000 ms, an offset
    // of -10000000 gives -5000 and is clamped to 0.
    const qint64 target = std::clamp<qint64>(positionMs() + offsetUs / 1000, 0, m_durationMs);
    command(u"seekTo"_s, {{u"positionMs"_s, target}});
}

// The limit is compared in whole milliseconds, and the end itself is allowed: with a duration of
// 60000, 60000000 passes and 60001000 does not.
void MprisService::setPosition(const QDBusObjectPath &track, qint64 positionUs) {
    // A stale track or a position outside the title is ignored, as clients expect.
    if (!canSeek() || track != trackPath() || positionUs < 0 || positionUs / 1000 > m_durationMs)
        return;
    command(u"seekTo"_s, {{u"positionMs"_s, positionUs / 1000}});
}

void MprisService::raise() {
    if (onRaise)
        onRaise();
}

// Works without an active session, unlike the playback commands. Only a value reply with
// keepProcess true stops the exit; an error or any other answer lets it go on.
void MprisService::quit() {
    if (!onQuit)
        return;
    if (!m_messenger) {
        onQuit();
        return;
    }
    // The holder may save its place first; it answers within its own time limit.
    QPointer<MprisService> self(this);
    // The reply may come after this service is destroyed or onQuit is cleared, so both are checked
    // again in the callback.
    m_messenger->send(abi::Side::Host, QString::fromLatin1(kChannel), abi::MethodCall{u"shutdown"_s, {}},
                      [self](abi::MethodResult r) {
                          if (!self || !self->onQuit)
                              return;
                          if (r.isValue() && r.value.toMap().value(u"keepProcess"_s).toBool())
                              return;
                          self->onQuit();
                      });
}

}  // namespace vexo

#include "mpris_service.moc"
