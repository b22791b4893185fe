// Keeps the screen from blanking while a video plays: the desktop's screen saver is inhibited
// over D-Bus (org.freedesktop.ScreenSaver). Failures (no session bus, no screen saver) are
// dropped; the lock then simply has no effect. The TV player page and the TV small window share
// the process-wide lock.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace vexo {

class ScreenWakeLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY changed)
public:
    static ScreenWakeLock *instance();
    // A lock on another bus (tests give a private session bus); instance() uses the session bus.
    explicit ScreenWakeLock(QDBusConnection bus, QObject *parent = nullptr);
    ~ScreenWakeLock() override;

    bool on() const { return m_on; }
    void setOn(bool on);

Q_SIGNALS:
    void changed();

private:
    void inhibit();
    void release();

    QDBusConnection m_bus;
    bool m_on = false;
    int m_asked = 0;  // moves on with every switch, so a late answer of an old one is dropped
    std::optional<uint> m_cookie;
};

}  // namespace vexo
