/*
 * Drives a hold-to-unlock badge with two timers, one that hides the badge and one that unlocks
 * when a hold lasts long enough. holdStart() takes one pointer and runs the ring forward;
 * holdEnd() lets that pointer go and rewinds the ring, and drifting too far does the same. The
 * ring's value is not stored but worked out from its start time, start value and direction.
 */
#include "ui/player/player_lock.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"

#include <QLineF>

#include <algorithm>

namespace vexo {

namespace {
const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }
}  // namespace

PlayerLockModel::PlayerLockModel(QObject *parent)
    : QObject(parent), m_hide(Clock::timer()), m_ringDone(Clock::timer()) {
    arm();
}

PlayerLockModel::~PlayerLockModel() = default;

QString PlayerLockModel::lockedText() const { return tr2(l10n(), QStringLiteral("Touch is locked"), QStringLiteral("Dokunma kilitli")); }
QString PlayerLockModel::holdText() const {
    return tr2(l10n(), QStringLiteral("Hold to unlock"), QString::fromUtf8("Açmak için basılı tutun"));
}
QString PlayerLockModel::unlockText() const { return tr2(l10n(), QStringLiteral("Unlock"), QString::fromUtf8("Kilidi aç")); }

// A hold of 400 ms gives 0 + 400 / 1000 = 0.4; 40 ms after letting go it is 0.4 - 40 / 200 = 0.2.
double PlayerLockModel::ring() const {
    const double elapsed = double(Clock::monotonicMs() - m_ringStart);
    if (m_forward)
        return std::min(1.0, m_ringFrom + elapsed / double(kHoldMs));
    return std::max(0.0, m_ringFrom - elapsed / double(kRewindMs));
}

void PlayerLockModel::arm() {
    m_hide->start(kHideMs, [this] {
        if (m_held)
            return;  // a held badge stays
        if (m_visible) {
            m_visible = false;
            Q_EMIT changed();
        }
    });
}

void PlayerLockModel::reveal() {
    if (!m_visible) {
        m_visible = true;
        Q_EMIT changed();
    }
    arm();
}

void PlayerLockModel::runRing(bool forward) {
    // Read before the fields below change, since ring() works from them. Rewinding from 0.4 takes
    // 0.4 * 200 = 80 ms.
    const double from = forward ? 0.0 : ring();
    m_forward = forward;
    m_ringFrom = from;
    m_ringStart = Clock::monotonicMs();
    m_ringMs = int(forward ? kHoldMs : std::llround(from * kRewindMs));
    // Stopping the timer is what keeps an early release from unlocking.
    m_ringDone->stop();
    if (forward)
        m_ringDone->start(kHoldMs, [this] { unlockNow(); });
    Q_EMIT changed();
}

void PlayerLockModel::holdStart(int pointer, double x, double y) {
    if (m_held || m_unlocked)
        return;
    m_held = pointer;
    m_origin = QPointF(x, y);
    reveal();
    runRing(true);
}

void PlayerLockModel::holdMove(int pointer, double x, double y) {
    if (m_held != pointer)
        return;
    if (QLineF(m_origin, QPointF(x, y)).length() > kSlop)
        holdEnd(pointer);
}

void PlayerLockModel::holdEnd(int pointer) {
    if (m_held != pointer)
        return;
    m_held.reset();
    if (!m_unlocked)
        runRing(false);
    arm();
}

void PlayerLockModel::unlockNow() {
    if (m_unlocked)
        return;
    // Set before the signals, so a handler that calls back in returns at once and unlocked() goes
    // out once.
    m_unlocked = true;
    m_hide->stop();
    m_ringDone->stop();
    Q_EMIT changed();
    Q_EMIT unlocked();
}

std::optional<LockSpot> lockBadgeSpot(std::optional<QPointF> centre, double screenWidth, double safeTop, double safeRight) {
    if (!centre || screenWidth <= 0)
        return std::nullopt;
    // 24 is half the badge's 48. A centre at (1000, 60) on a screen 1080 wide, with safe top 20
    // and safe right 0, gives top 16 and right 56; a negative distance becomes 0.
    return LockSpot{std::max(0.0, centre->y() - safeTop - 24), std::max(0.0, screenWidth - safeRight - centre->x() - 24)};
}

}  // namespace vexo
