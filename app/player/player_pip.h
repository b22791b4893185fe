// The system picture-in-picture window, as far as the app follows it: one observable flag fed by
// "changed" calls on "vexotv/pip". No desktop host serves that channel, so it stays false here.
#pragma once

#include <QObject>

namespace vexo {

class PlayerPip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    static PlayerPip *instance();
    bool active() const { return m_active; }
    void setActive(bool on);
    // Serves "vexotv/pip" on the current messenger.
    void listen();

Q_SIGNALS:
    void activeChanged(bool active);

private:
    bool m_active = false;
};

}  // namespace vexo
