/*
 * Decides when the consent question may appear and leaves showing it to the view. After start, the
 * delay or a change in the surroundings leads to schedule, which emits checkRequested; the view
 * answers with check, and that either asks, keeps waiting or gives up. Waiting is the master
 * switch: once it is off, late timers and answers have no effect.
 */
#include "ui/analytics_consent_gate_model.h"

#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "player/open_playbacks.h"

#include <QTimer>

namespace vexo {

void saveAnalyticsConsent(SettingsStore *settings, bool allowed, const QString &via) {
    if (settings)
        settings->setUsageAnalytics(allowed, via);
}

bool phonePlaybackOpen() { return !OpenPlaybacks::isEmpty(); }

AnalyticsConsentGateModel::AnalyticsConsentGateModel(QObject *parent) : QObject(parent) {}

AnalyticsConsentGateModel::~AnalyticsConsentGateModel() = default;

void AnalyticsConsentGateModel::start() {
    if (m_started)
        return;
    m_started = true;
    const UsageAnalyticsAsk mode = m_settings ? m_settings->usageAnalyticsAsk() : UsageAnalyticsAsk::none;
    // The first run shows the welcome page and returns below without a delay or a dialog.
    if (mode == UsageAnalyticsAsk::firstRun) {
        m_firstRun = true;
        Q_EMIT firstRunChanged();
    }
    if (mode != UsageAnalyticsAsk::dialog)
        return;
    setWaiting(true);
    m_timer = Clock::timer();
    QPointer<AnalyticsConsentGateModel> self(this);
    m_timer->start(m_delayMs, [self] {
        if (!self)
            return;
        // Changes reported before this moment were dropped by schedule, so the end of the delay
        // requests a check itself.
        self->m_delayPassed = true;
        self->schedule();
    });
}

void AnalyticsConsentGateModel::schedule() {
    // Several changes in one turn collapse into a single request, since m_scheduled stays set
    // until the queued call runs.
    if (!m_waiting || !m_delayPassed || m_scheduled)
        return;
    m_scheduled = true;
    // After the current frame's work: routes pushed or popped in the same turn have settled.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (m_waiting)
            Q_EMIT checkRequested();
    });
}

void AnalyticsConsentGateModel::check(bool routeCurrent) {
    if (!m_waiting)
        return;
    if (!m_settings || m_settings->usageAnalyticsChosen()) {
        stopWaiting();  // answered meanwhile, elsewhere
        return;
    }
    if (!routeCurrent || (playbackOpen && playbackOpen()))
        return;  // the next change of the surroundings checks again
    // Waiting ends before the signal, so a check arriving while the dialog opens can't ask a
    // second time.
    stopWaiting();
    Q_EMIT askRequested();
}

void AnalyticsConsentGateModel::welcomeDone() {
    if (!m_firstRun)
        return;
    m_firstRun = false;
    Q_EMIT firstRunChanged();
}

void AnalyticsConsentGateModel::saveConsent(bool allowed, const QString &via) {
    saveAnalyticsConsent(m_settings, allowed, via);
}

void AnalyticsConsentGateModel::stopWaiting() {
    if (m_timer)
        m_timer->stop();
    setWaiting(false);
}

void AnalyticsConsentGateModel::setWaiting(bool on) {
    if (on == m_waiting)
        return;
    m_waiting = on;
    Q_EMIT waitingChanged();
}

}  // namespace vexo
