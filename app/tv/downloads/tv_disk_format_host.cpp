/*
 * Decides when the TV speaks about a USB disk: first the result of a format the user went off to
 * do, otherwise advice on a disk with a problem. Storage changes call schedule directly, while a
 * return to the foreground goes through onResumed, which reads the disks again first. check does
 * the work one run at a time, guarded by m_busy, and notes in m_missed that another was wanted.
 * What was already offered is remembered in the settings as keys of disk and problem.
 */
#include "tv/downloads/tv_disk_format_host.h"

#include "core/log.h"
#include "data/stores/settings_store.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/downloads/tv_disk_format_ui.h"

namespace vexo {

std::optional<TvDiskSubject> tvDiskSubject(const TvStorage &storage, const QStringList &warned) {
    for (const TvVolume &v : storage.volumes()) {
        const TvDiskIssue issue = storage.issueOf(v);
        // The key joins disk and problem, so one disk can come up again for another reason: with
        // "d1:fat32" in the list, d1 is skipped as FAT32 but still offered once it is read-only.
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
    // A function rather than a pointer, so each check asks anew and gets null for as long as the
    // app has no settings.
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

TvDiskFormatHostModel::TvDiskFormatHostModel(QObject *parent) : TvRouteLayer(parent) {}

TvDiskFormatHostModel::~TvDiskFormatHostModel() {
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
}

void TvDiskFormatHostModel::setServices(TvDiskFormatHostServices services) {
    m_s = std::move(services);
    // Keeps started from replacing services handed in earlier with the standard ones.
    m_haveServices = true;
    // Without this a second call would leave the replaced storage and lifecycle still driving this
    // host.
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    if (m_s.storage)
        m_links << connect(m_s.storage, &TvStorage::changed, this, &TvDiskFormatHostModel::schedule);
    if (m_s.lifecycle)
        m_links << connect(m_s.lifecycle, &AppLifecycle::resumed, this, [this] { tvRunDetached(onResumed(), "tv-disk"); });
    schedule();
}

void TvDiskFormatHostModel::started() {
    if (!m_haveServices)
        setServices(TvDiskFormatHostServices::standard());
}

void TvDiskFormatHostModel::setBusy(bool on) {
    if (m_busy == on)
        return;
    m_busy = on;
    Q_EMIT busyChanged();
}

QCoro::Task<> TvDiskFormatHostModel::onResumed() {
    QPointer<TvDiskFormatHostModel> self(this);
    QPointer<TvStorage> storage = m_s.storage;
    // With no format pending, coming back to the app needs no new look at the disks.
    if (!m_s.formatter || !m_s.formatter->pending() || !storage)
        co_return;
    // Awaited before the check is scheduled, so that the result is judged on the disks as they are
    // now.
    co_await storage->refresh();
    if (self)
        self->schedule();
}

QCoro::Task<> TvDiskFormatHostModel::check() {
    QPointer<TvDiskFormatHostModel> self(this);
    if (m_busy) {
        // However many checks arrive meanwhile, the flag makes them one follow-up.
        m_missed = true;
        co_return;
    }
    SettingsStore *settings = m_s.settings ? m_s.settings() : nullptr;
    QPointer<Navigator> nav = navigator();
    if (!settings || !nav || nav->depth() == 0 || !m_s.storage || !m_s.formatter)
        co_return;
    setBusy(true);
    // Cleared however the check ends; a check asked for meanwhile follows after the next frame.
    struct Done {
        QPointer<TvDiskFormatHostModel> host;
        ~Done() {
            if (!host)
                return;
            // Lowered before the follow-up is scheduled, or that check could find the host busy
            // and be put off again.
            host->setBusy(false);
            if (std::exchange(host->m_missed, false))
                host->schedule();
        }
    } done{self};

    // A pending format takes this whole run: even when the formatter has no result yet, no advice
    // is shown in its place.
    if (m_s.formatter->pending()) {
        const std::optional<TvFormatResult> result = co_await m_s.formatter->check();
        // The formatter's check may take long enough for the host or the navigator to go, so both
        // are tested again before the dialog opens.
        if (result && self && nav && nav->host() && self->m_s.result)
            co_await self->m_s.result(nav->host(), *result);
        co_return;
    }
    // Advice only with nothing above the first route.
    if (nav->canPop() || !nav->host())
        co_return;
    const std::optional<TvDiskSubject> subject = tvDiskSubject(*m_s.storage, settings->tvDiskWarned());
    if (!subject)
        co_return;
    // Remembered before it shows: the offer counts as made whatever the answer.
    settings->tvDiskWarn(tvDiskWarnKey(subject->id, subject->issue));
    if (m_s.offer)
        co_await m_s.offer(nav->host(), *subject);
}

}  // namespace vexo
