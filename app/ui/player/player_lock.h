// The touch lock of a player screen: while the host's locked flag is set, a layer swallows
// every touch and the back action and shows an unlock badge that must be held for one second.
// The badge fades 3 s after the last touch and comes back on any touch.
#pragma once

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

class PlayerLockModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool badgeVisible READ badgeVisible NOTIFY changed)
    // The ring runs towards ringTarget (0 or 1), reaching it in ringMs from ringFrom.
    Q_PROPERTY(double ringFrom READ ringFrom NOTIFY changed)
    Q_PROPERTY(double ringTarget READ ringTarget NOTIFY changed)
    Q_PROPERTY(int ringMs READ ringMs NOTIFY changed)
    Q_PROPERTY(bool isUnlocked READ isUnlocked NOTIFY changed)
    Q_PROPERTY(QString lockedText READ lockedText CONSTANT)
    Q_PROPERTY(QString holdText READ holdText CONSTANT)
    Q_PROPERTY(QString unlockText READ unlockText CONSTANT)
public:
    static constexpr qint64 kHideMs = 3000;
    static constexpr qint64 kHoldMs = 1000;
    static constexpr qint64 kRewindMs = 200;
    static constexpr double kSlop = 18;

    explicit PlayerLockModel(QObject *parent = nullptr);
    ~PlayerLockModel() override;

    bool badgeVisible() const { return m_visible; }
    double ringFrom() const { return m_ringFrom; }
    double ringTarget() const { return m_forward ? 1.0 : 0.0; }
    int ringMs() const { return m_ringMs; }
    // The ring's value now.
    double ring() const;
    bool isUnlocked() const { return m_unlocked; }
    QString lockedText() const;
    QString holdText() const;
    QString unlockText() const;

    // A touch anywhere on the locked screen, or a refused back action.
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void holdStart(int pointer, double x, double y);
    Q_INVOKABLE void holdMove(int pointer, double x, double y);
    Q_INVOKABLE void holdEnd(int pointer);
    // The accessibility action: unlocks at once.
    Q_INVOKABLE void unlockNow();

Q_SIGNALS:
    void changed();
    // Once, when a hold completed or the accessibility action ran.
    void unlocked();

private:
    void arm();
    void runRing(bool forward);

    bool m_visible = true;
    bool m_unlocked = false;
    std::optional<int> m_held;
    QPointF m_origin;
    bool m_forward = false;
    double m_ringFrom = 0;
    int m_ringMs = 0;
    qint64 m_ringStart = 0;
    std::unique_ptr<ClockTimer> m_hide;
    std::unique_ptr<ClockTimer> m_ringDone;
};

// Where the unlock badge goes so that its 48 × 48 ring covers the lock button the user pressed:
// distances from the top and right of the safe area; none until the button has a size.
struct LockSpot {
    double top = 0;
    double right = 0;
};
std::optional<LockSpot> lockBadgeSpot(std::optional<QPointF> buttonCentre, double screenWidth, double safeTop,
                                      double safeRight);

}  // namespace vexo
