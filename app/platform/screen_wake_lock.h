// Keeps the screen from blanking while a video plays: the desktop's screen saver is inhibited
// over D-Bus (org.freedesktop.ScreenSaver). Failures (no session bus, no screen saver) are
// dropped; the lock then simply has no effect.
#pragma once

#include <QObject>

#include <optional>

namespace vexo {

class ScreenWakeLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY changed)
public:
    static ScreenWakeLock *instance();

    bool on() const { return m_on; }
    void setOn(bool on);

Q_SIGNALS:
    void changed();

private:
    ScreenWakeLock() = default;
    void inhibit();
    void release();

    bool m_on = false;
    int m_asked = 0;  // moves on with every switch, so a late answer of an old one is dropped
    std::optional<uint> m_cookie;
};

}  // namespace vexo
