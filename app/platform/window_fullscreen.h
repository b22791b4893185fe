// Whether the host's window is in full screen, as the host reports it over "vexotv/window".
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexo {

// One process-wide observable value. The App never decides it: it follows the host's reports.
class WindowFullscreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY fullscreenChanged)
public:
    static WindowFullscreen *instance();
    bool fullscreen() const { return m_value; }
    void setValue(bool on);

    // Re-installs the channel handler and asks the host again (after a new messenger is attached).
    void listen();

Q_SIGNALS:
    void fullscreenChanged(bool fullscreen);

private:
    WindowFullscreen() = default;
    QCoro::Task<> askHost();
    bool m_value = false;
};

inline bool isWindowFullscreen() { return WindowFullscreen::instance()->fullscreen(); }

// Asks the video output to put the window into (or out of) its native full screen. Returns when
// the request is done or has failed; failures are dropped. The value follows the host's report.
QCoro::Task<> setWindowFullscreen(bool on);

}  // namespace vexo
