// Keeps the screen from blanking while a video plays: the App's client of the host's wake lock
// (channel "vexotv/wakelock"). Failures (no plug-in, no screen saver) are dropped; the lock then
// simply has no effect. The TV player page and the TV small window share the process-wide lock.
#pragma once

#include <QObject>

namespace vexo {

class ScreenWakeLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY changed)
public:
    static constexpr const char *kChannel = "vexotv/wakelock";

    static ScreenWakeLock *instance();
    explicit ScreenWakeLock(QObject *parent = nullptr);

    bool on() const { return m_on; }
    // Asks the host at once when the wish changes; never fails.
    void setOn(bool on);

Q_SIGNALS:
    void changed();

private:
    bool m_on = false;
};

}  // namespace vexo
