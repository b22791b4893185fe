#include "analytics/analytics.h"

namespace vexo {

Analytics *Analytics::instance() {
    static Analytics *s = new Analytics;
    return s;
}

QCoro::Task<> Analytics::init(std::function<bool()> consent, SettingsStore *settings, QString supportFolder) {
    Q_UNUSED(settings);
    Q_UNUSED(supportFolder);
    m_consent = std::move(consent);
    m_started = true;
    co_return;
}

void Analytics::catalogLoaded(const QString &profileId, std::optional<qint64> itemCount) {
    Q_UNUSED(profileId);
    if (!m_consent || !m_consent())
        return;  // nothing is counted without consent
    ++m_catalogEvents;
    m_lastCount = itemCount;
}

}  // namespace vexo
