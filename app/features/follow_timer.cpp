/*
 * Brings the installed state of a background timer in line with whether the open profile follows
 * any series. One process-wide state holds the timer, the latest app and two flags, so a single
 * run at a time touches the timer. A call that comes during a run leaves its app and a request for
 * another pass, and the running loop picks both up.
 */
#include "features/follow_timer.h"

#include "core/log.h"
#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "platform/user_timer.h"

namespace vexo {

namespace {

struct TimerState {
    std::shared_ptr<UserTimer> timer;
    bool syncing = false;
    bool again = false;
    bool unavailableSaid = false;
    QPointer<AppSession> app;
};

TimerState &state() {
    static TimerState *s = new TimerState;
    return *s;
}

void logTimer(const QString &text) { logLine(QStringLiteral("follow"), text); }

bool wanted(AppSession *app) {
    if (!app)
        return false;
    UserStore *user = app->user();
    const std::optional<Profile> &profile = app->active();
    if (!user || !profile || profile->kind() != ProfileKind::xtream)
        return false;
    const Json follows = user->followedSeries();
    return follows.is_object() && !follows.empty();
}

}  // namespace

void setFollowTimer(std::shared_ptr<UserTimer> timer) { state().timer = std::move(timer); }

QCoro::Task<> syncFollowTimer(QPointer<AppSession> app) {
    TimerState &s = state();
    if (!s.timer)
        co_return;
    s.app = app;
    if (s.syncing) {
        // The run on its way looks again when it is done.
        s.again = true;
        co_return;
    }
    s.syncing = true;
    // This copy keeps the timer alive across the awaits below, even when setFollowTimer replaces
    // it meanwhile.
    const std::shared_ptr<UserTimer> timer = s.timer;
    do {
        s.again = false;
        const bool want = wanted(s.app);
        if (want == timer->installed())
            continue;
        if (!co_await timer->available()) {
            if (!s.unavailableSaid)
                logTimer(QStringLiteral("no systemd user instance: followed series are checked while the app runs"));
            s.unavailableSaid = true;
            // In a do-while, continue still goes to the s.again test, so a request made during the
            // await gets its pass.
            continue;
        }
        const bool done = want ? co_await timer->install() : co_await timer->remove();
        logTimer(QStringLiteral("background check timer %1%2")
                     .arg(want ? QStringLiteral("installed") : QStringLiteral("removed"),
                          done ? QString() : QStringLiteral(" (failed)")));
    } while (s.again);
    s.syncing = false;
}

}  // namespace vexo
