// Queues anonymous usage events in memory and posts them in batches to the statistics service.
// Nothing is written to disk: events not sent when the app ends are lost.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace vexo {

class ClockTimer;
class HttpClient;

// The statistics service's base address, a build setting (VEXO_STATS_URL). Empty: nothing is
// ever sent.
QUrl statsServiceBase();

struct StatsEvent {
    QString name;
    QMap<QString, QString> props;
};

class StatsSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 100;
    static constexpr int kFlushAt = 20;
    static constexpr int kMaxBatch = 50;
    static constexpr int kMaxBodyBytes = 16000;
    static constexpr qint64 kFlushEveryMs = 60000;
    static constexpr qint64 kRequestTimeoutMs = 15000;
    static constexpr const char *kPath = "/istatistik/v1/olay";

    // Nothing starts here. An empty `base` makes a sender that never opens a connection.
    StatsSender(QString channel, QString platform, QUrl base = statsServiceBase(), QObject *parent = nullptr);
    ~StatsSender() override;

    void start();
    // Final: drops every queued event and closes the client; a request in flight is not awaited.
    void stop();
    void setForeground(bool foreground);
    void capture(const QString &name, const QMap<QString, QString> &props = {});
    // Sends batches until the queue is empty or one fails. Returns at once while a request is in
    // flight or after stop().
    QCoro::Task<> flush();

    // The compact JSON body for these events.
    QByteArray body(const QList<StatsEvent> &events) const;

    bool started() const { return m_started; }
    bool foreground() const { return m_foreground; }
    bool sending() const { return m_sending; }
    const QList<StatsEvent> &queue() const { return m_queue; }

private:
    void armTimer();
    void trim();

    QString m_channel;
    QString m_platform;
    QUrl m_base;
    QList<StatsEvent> m_queue;
    HttpClient *m_client = nullptr;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_started = false;
    bool m_foreground = true;
    bool m_sending = false;
};

}  // namespace vexo
