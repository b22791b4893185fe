/*
 * Decides when the TV shows a disk dialog and which one. Changes in storage, routes, lifecycle or
 * wiring all end in schedule(), whose frame fold calls check(). A pending format request takes
 * precedence there: its result is shown and no advice follows in that run. Otherwise the first
 * disk problem not yet recorded in the settings is recorded and offered. m_busy spans the whole
 * check, including the time its dialog is open, and m_missed carries a request made meanwhile over
 * to a later check. Services are replaceable function objects and pointers, filled by standard()
 * when none were set before the first view.
 */
#include "tv/tv_disk_format_host.h"

#include "core/log.h"
#include "data/stores/settings_store.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/screens/tv_disk_format_ui.h"

namespace vexo {

namespace {

// Runs a task that nobody awaits and logs a std::exception it ends with. The inner lambda captures
// nothing and takes the task as a parameter, because the closure is gone after the first
// suspension while parameters live on in the coroutine frame.
void logged(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Vexo][tv-disk]" << e.what();
        }
    }(std::move(task));
}

}  // namespace

// Volumes are searched before unreadable disks. The key is built from id and issue, so with volume
// A already warned about FAT32 and volume B read-only but not warned, A is skipped and B is
// returned.
std::optional<TvDiskSubject> tvDiskSubject(const TvStorage &storage, const QStringList &warned) {
    for (const TvVolume &v : storage.volumes()) {
        const TvDiskIssue issue = storage.issueOf(v);
        if (issue == TvDiskIssue::none || warned.contains(tvDiskWarnKey(v.id, issue)))
            continue;
        return TvDiskSubject{v.id, issue, v.label, v.total};
    }
    for (const TvUnreadableDisk &d : storage.unreadable())
        if (!warned.contains(tvDiskWarnKey(d.id, TvDiskIssue::unreadable)))
            return TvDiskSubject{d.id, TvDiskIssue::unreadable, d.label, std::nullopt};
    return std::nullopt;
}

TvDiskFormatHostServices TvDiskFormatHostServices::standard() {
    TvDiskFormatHostServices s;
    s.storage = TvStorage::instance();
    s.formatter = TvDiskFormatter::instance();
    // Looked up at each check rather than stored, so settings that are not there yet only make
    // that check end early.
    s.settings = []() -> SettingsStore * {
        AppState *app = AppState::instance();
        return app && app->hasSettings() ? &app->settings() : nullptr;
    };
    s.lifecycle = AppLifecycle::instance();
    s.offer = [](QQuickItem *context, TvDiskSubject subject) {
        return showTvDiskOffer(context, subject.id, subject.issue, subject.label, subject.size);
    };
    s.result = [](QQuickItem *context, TvFormatResult result) { return showTvDiskResult(context, std::move(result)); };
    return s;
}

TvDiskFormatHostModel::TvDiskFormatHostModel(QObject *parent)
    : QObject(parent), m_fold([this] {
          // Counts checks started by the fold, including those that return early; a direct call of
          // check() is not counted.
          ++m_checks;
          Q_EMIT checked();
          logged(check());
      }) {}

// Links are cut before the members are destroyed, so no signal can reach schedule() once m_fold is
// gone.
TvDiskFormatHostModel::~TvDiskFormatHostModel() {
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    disconnect(m_routeLink);
}

void TvDiskFormatHostModel::setServices(TvDiskFormatHostServices services) {
    m_s = std::move(services);
    m_haveServices = true;
    follow();
}

// Old links go first; otherwise setting services twice would leave the former storage and
// lifecycle still triggering checks.
void TvDiskFormatHostModel::follow() {
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    if (m_s.storage)
        m_links << connect(m_s.storage, &TvStorage::changed, this, &TvDiskFormatHostModel::schedule);
    if (m_s.lifecycle)
        m_links << connect(m_s.lifecycle, &AppLifecycle::resumed, this, [this] { logged(onResumed()); });
    schedule();
}

void TvDiskFormatHostModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    m_fold.setItem(view);
    // Services handed in earlier are kept; the app's own are used only if setServices() has not
    // run by the time a view is set.
    if (!m_haveServices)
        setServices(TvDiskFormatHostServices::standard());
    Q_EMIT wiringChanged();
    schedule();
}

void TvDiskFormatHostModel::setNavigator(Navigator *navigator) {
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    Q_EMIT wiringChanged();
    schedule();
}

void TvDiskFormatHostModel::setRoutes(TvRouteObserver *routes) {
    if (m_routes == routes)
        return;
    // The route link is held apart from m_links because follow() clears that list, and a change of
    // services must not lose the routes.
    disconnect(m_routeLink);
    m_routes = routes;
    if (routes)
        m_routeLink = connect(routes, &TvRouteObserver::changed, this, &TvDiskFormatHostModel::schedule);
    Q_EMIT wiringChanged();
    schedule();
}

QObject *TvDiskFormatHostModel::navigatorObject() const { return m_navigator; }
void TvDiskFormatHostModel::setNavigatorObject(QObject *navigator) { setNavigator(qobject_cast<Navigator *>(navigator)); }
QObject *TvDiskFormatHostModel::routesObject() const { return m_routes; }
void TvDiskFormatHostModel::setRoutesObject(QObject *routes) { setRoutes(qobject_cast<TvRouteObserver *>(routes)); }

void TvDiskFormatHostModel::setBusy(bool on) {
    if (m_busy == on)
        return;
    m_busy = on;
    Q_EMIT busyChanged();
}

// Does nothing unless a format request is pending. The refresh comes before schedule() so that the
// check sees the disks as they are now; the host may be destroyed during the wait, hence the
// QPointer.
QCoro::Task<> TvDiskFormatHostModel::onResumed() {
    QPointer<TvDiskFormatHostModel> self(this);
    QPointer<TvStorage> storage = m_s.storage;
    if (!m_s.formatter || !m_s.formatter->pending() || !storage)
        co_return;
    co_await storage->refresh();
    if (self)
        self->schedule();
}

// Needs settings, a navigator with at least one route, storage and a formatter; if one is missing
// it ends without turning busy, and a later change has to schedule it again.
QCoro::Task<> TvDiskFormatHostModel::check() {
    QPointer<TvDiskFormatHostModel> self(this);
    if (m_busy) {
        m_missed = true;
        co_return;
    }
    SettingsStore *settings = m_s.settings ? m_s.settings() : nullptr;
    QPointer<Navigator> nav = m_navigator;
    if (!settings || !nav || nav->depth() == 0 || !m_s.storage || !m_s.formatter)
        co_return;
    setBusy(true);
    // Cleared however the check ends; a check asked for meanwhile follows after the next frame.
    struct Done {
        QPointer<TvDiskFormatHostModel> host;
        ~Done() {
            if (!host)
                return;
            host->setBusy(false);
            // Any number of requests missed during one check collapse into a single follow-up, and
            // the flag is reset before that is scheduled.
            if (std::exchange(host->m_missed, false))
                host->schedule();
        }
    } done{self};

    if (m_s.formatter->pending()) {
        const std::optional<TvFormatResult> result = co_await m_s.formatter->check();
        // Host, navigator and its item are tested again because each may have gone while the
        // formatter was being awaited.
        if (result && self && nav && nav->host() && self->m_s.result)
            co_await self->m_s.result(nav->host(), *result);
        co_return;
    }
    // Advice only with nothing above the first route.
    if (nav->canPop() || !nav->host())
        co_return;
    // Nothing has been awaited on this path, since the pending branch above always returns, so the
    // settings pointer and navigator tested at the top still hold.
    const std::optional<TvDiskSubject> subject = tvDiskSubject(*m_s.storage, settings->tvDiskWarned());
    if (!subject)
        co_return;
    // Remembered before it shows: the offer counts as made whatever the answer.
    settings->tvDiskWarn(tvDiskWarnKey(subject->id, subject->issue));
    if (m_s.offer)
        co_await m_s.offer(nav->host(), *subject);
}

Navigator *TvDiskFormatHostModel::navigator() const { return m_navigator; }

}  // namespace vexo
