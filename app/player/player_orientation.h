// The process-wide switch between the app's normal orientations and portrait only (for
// upright videos). Changes reach the platform in the order they were made, each after the
// previous one finished; on the desktop the platform does nothing with them.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace vexo {

class Race;

class PlayerOrientation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool portrait READ portrait NOTIFY changed)
public:
    static PlayerOrientation *instance();

    bool portrait() const { return m_portrait; }
    // Completes once the change reached the platform (at once when nothing changes and
    // nothing is pending).
    QCoro::Task<> set(bool portrait);
    QCoro::Task<> toggle() { return set(!m_portrait); }
    QCoro::Task<> leave() { return set(false); }

    // The platform's requests, in order: "allowPortrait" / "disallowPortrait" (the window may
    // turn upright), "portraitUp", "appOrientations". Errors are ignored. Empty: nothing.
    std::function<QCoro::Task<>(QString request)> platform;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> apply(bool portrait);
    static QCoro::Task<> chain(PlayerOrientation *self, std::shared_ptr<Race> previous, bool portrait,
                               std::shared_ptr<Race> mine);

    bool m_portrait = false;
    std::shared_ptr<Race> m_pending;
};

}  // namespace vexo
