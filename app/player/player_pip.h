// Picture-in-picture as a service of the host, over two channels: "vexotv/pip" for the window
// itself (availability, entering, automatic entry, the native player's stop and release, and the
// events coming back) and "vexotv/mpv_pip" for keeping a window that shows the engine's own
// picture in step with one player screen. Without a host serving them every call answers as
// unavailable and nothing waits.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

namespace vexo {

enum class PipEventKind { restore, closed, failed, progress, starting, stage };

QString pipEventKindName(PipEventKind k);
std::optional<PipEventKind> pipEventKindFromName(const QString &name);

struct PipEvent {
    PipEventKind kind = PipEventKind::restore;
    std::optional<qint64> positionMs = std::nullopt;
    std::optional<qint64> durationMs = std::nullopt;
    std::optional<QString> reason = std::nullopt;
    std::optional<QString> detail = std::nullopt;
    std::optional<QString> stage = std::nullopt;
    std::optional<qint64> elapsedMs = std::nullopt;
    std::optional<QString> domain = std::nullopt;
    std::optional<qint64> code = std::nullopt;
    std::optional<qint64> httpStatus = std::nullopt;
    bool retried = false;
    bool playing = true;

    // None when the method names no event kind.
    static std::optional<PipEvent> fromCall(const QString &method, const QVariant &arguments);
    QString toString() const;
};

class PlayerPip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    static constexpr const char *kChannel = "vexotv/pip";

    static PlayerPip *instance();
    explicit PlayerPip(QObject *parent = nullptr) : QObject(parent) {}

    bool active() const { return m_active; }
    void setActive(bool on);
    // Serves "vexotv/pip" on the current messenger.
    void listen();

    // None when the host cannot say (or serves no window).
    QCoro::Task<std::optional<bool>> allowed();
    QCoro::Task<bool> enter(int aspectW, int aspectH);
    QCoro::Task<bool> openSettings();
    void setAutoEnter(bool enabled, int aspectW = 16, int aspectH = 9);
    void stopAv(bool restore = false);
    void releaseAv();

Q_SIGNALS:
    void activeChanged(bool active);
    // Delivered inside the channel's handler.
    void pipEvent(const PipEvent &event);

private:
    void call(const QString &method, const QVariant &arguments = {});

    bool m_active = false;
};

class MpvPipHost {
public:
    virtual ~MpvPipHost() = default;
};

// Keeps the engine-picture window in step with one player screen.
class MpvPip : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "vexotv/mpv_pip";

    explicit MpvPip(MpvPipHost *host, QObject *parent = nullptr);
    ~MpvPip() override;

    // While off, automatic entry is withdrawn from every screen.
    static bool serverSwitch();
    static void setServerSwitch(bool on);
    static MpvPip *owner();

    bool attached() const { return bool(m_window); }
    bool starting() const { return m_starting; }
    bool active() const { return m_active; }
    bool disposed() const { return m_disposed; }
    quint64 generation() const { return m_generation; }

    // Attaches this screen to the host's window for `output`'s picture (a VideoOutput of the
    // same process); it becomes the owner. False when the host has no such window.
    QCoro::Task<bool> attach(QObject *output);
    // Serves the window's reports on "vexotv/mpv_pip" for whichever screen owns it.
    static void listen();
    // What the window reported.
    void setWindowState(bool starting, bool active);

    void sync(bool autoWanted, std::optional<qint64> durationMs, bool fill, bool live, bool playing,
              std::optional<qint64> positionMs);
    void abandon();
    bool holdsBackground(bool playing) const;
    void backToPlayer();
    void dispose();

    // Exposed for the drift rule's tests.
    bool drifted(qint64 positionMs) const;

Q_SIGNALS:
    void changed();

private:
    void onServerSwitch();
    void letGoIfOff();
    void send(const QString &method, const QVariant &arguments = {});

    MpvPipHost *m_host;
    QPointer<QObject> m_window;
    bool m_starting = false;
    bool m_active = false;
    bool m_disposed = false;
    quint64 m_generation = 0;
    std::optional<bool> m_live, m_playing, m_auto, m_fill;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    std::optional<qint64> m_positionAt;
};

// The switch's change signal, shared by every MpvPip.
class MpvPipSwitch : public QObject {
    Q_OBJECT
public:
    static MpvPipSwitch *instance();
    bool on = true;
Q_SIGNALS:
    void changed();
};

}  // namespace vexo
