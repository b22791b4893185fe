// Usage analytics, only with consent. First form: the start and the catalog event the app state
// sends; the event store and its sender come later.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class SettingsStore;

class Analytics : public QObject {
    Q_OBJECT
public:
    static Analytics *instance();
    QCoro::Task<> init(std::function<bool()> consent, SettingsStore *settings, QString supportFolder);
    bool started() const { return m_started; }
    // A catalog finished loading (a count) or failed to (none).
    void catalogLoaded(const QString &profileId, std::optional<qint64> itemCount = std::nullopt);
    int catalogEvents() const { return m_catalogEvents; }
    std::optional<qint64> lastItemCount() const { return m_lastCount; }

private:
    std::function<bool()> m_consent;
    bool m_started = false;
    int m_catalogEvents = 0;
    std::optional<qint64> m_lastCount;
};

}  // namespace vexo
