// The app's side of the operating system's media session ("vexotv/media_session"): one player
// screen at a time holds it, sends what plays and gets the transport commands and audio events
// back. The host answers for the desktop's media controls; without one the bridge stays silent.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vexo {

struct PlaybackSnapshot {
    bool playing = false;
    qint64 positionMs = 0;
    std::optional<qint64> durationMs = std::nullopt;

    QVariantMap toMap() const;
    bool operator==(const PlaybackSnapshot &) const = default;
};

// What the session shows about the title (the desktop's controls show the title and the art).
struct SessionTitle {
    QString title;
    QString subtitle = QString();
    QString artUrl = QString();
    bool live = false;
    bool canZap = false;  // next and previous move through a list

    QVariantMap toMap() const;
};

enum class SessionAction {
    play,
    pause,
    toggle,
    stop,
    seekTo,
    skip,
    next,
    previous,
    interruptionBegan,
    interruptionEnded,
    focusLoss,
    focusLossTransient,
    focusGain,
    duck,
    noisy,
};

QString sessionActionName(SessionAction a);
std::optional<SessionAction> sessionActionFromName(const QString &name);
bool isTransportAction(SessionAction a);

struct SessionCommand {
    SessionAction action = SessionAction::play;
    std::optional<qint64> positionMs = std::nullopt;
    std::optional<qint64> seconds = std::nullopt;
    bool shouldResume = false;
    std::optional<QString> reason = std::nullopt;

    // None when the call names no command it may carry.
    static std::optional<SessionCommand> fromCall(const QString &method, const QVariant &arguments);
    QString toString() const;
};

class PlayerMediaSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "vexotv/media_session";
    static constexpr qint64 kShutdownMs = 2500;

    using CommandHandler = std::function<void(const SessionCommand &)>;
    using ShutdownHandler = std::function<QCoro::Task<bool>()>;

    static PlayerMediaSession *instance();
    explicit PlayerMediaSession(QObject *parent = nullptr);

    // Registers the incoming handler on the current messenger.
    void listen();

    // Takes the session for `holder` and describes its title; a screen that holds it already
    // only describes the title again. Sends nothing once the host said it serves no session.
    void hold(QObject *holder, CommandHandler onCommand, ShutdownHandler onShutdown, const SessionTitle &title);
    void describe(QObject *holder, const SessionTitle &title);
    void setArmed(QObject *holder, bool armed);
    void update(QObject *holder, const PlaybackSnapshot &snapshot, bool force = false);
    void deactivate(QObject *holder);

    // Runs a task and gives its result; the desktop needs nothing to keep the app alive.
    template <typename T>
    static QCoro::Task<T> runWithBackgroundTask(QCoro::Task<T> task) {
        co_return co_await std::move(task);
    }

    std::optional<bool> supported() const { return m_supported; }
    QObject *holder() const { return m_holder.data(); }
    bool armed() const { return m_armed; }
    bool holds(QObject *holder) const { return holder && m_holder == holder; }

    // Whether a snapshot differs enough from the last one sent at `sentAtMs` to send it.
    static bool needsUpdate(const PlaybackSnapshot &last, qint64 sentAtMs, const PlaybackSnapshot &next, qint64 nowMs);

private:
    void onCall(const QString &method, const QVariant &arguments, std::function<void(QVariant)> answer);
    QCoro::Task<> shutdown(std::function<void(QVariant)> answer);
    void invoke(const QString &method, const QVariant &arguments = {}, bool probe = false);

    std::optional<bool> m_supported;
    bool m_probing = false;
    QPointer<QObject> m_holder;
    CommandHandler m_onCommand;
    ShutdownHandler m_onShutdown;
    bool m_armed = false;
    std::optional<std::pair<PlaybackSnapshot, qint64>> m_lastSent;
};

}  // namespace vexo
