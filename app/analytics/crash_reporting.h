// Crash reporting: the client behind the telemetry hooks. It reports only while the user allows
// it (the setting "crashReporting") and an address is configured for the build; every text is
// cleaned of links and credentials, and at most 20 reports leave one run (3 a minute).
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexo {

class HttpClient;
class SettingsStore;

// The crash-report address of the build (VEXO_CRASH_DSN): "https://<32 hex key>@<host>/<project>".
// Empty: no report ever leaves the device.
QString crashReportDsn();

struct CrashTarget {
    QUrl endpoint;  // where reports are posted
    QString key;    // the project's public key
    // None for an empty or malformed address.
    static std::optional<CrashTarget> fromDsn(const QString &dsn);
};

struct CrashBreadcrumb {
    QString message;
    QString category;
    QString level = QStringLiteral("info");
    std::optional<QVariantMap> data;
    qint64 atMs = 0;
};

struct CrashRequest {
    QString url;
    QString method;
    QMap<QString, QString> headers;
    QString cookies;
    QByteArray body;
};

struct CrashException {
    QString type;
    QString value;
    QString stackTrace;
};

struct CrashEvent {
    QString level = QStringLiteral("error");  // "error", "fatal" or "info"
    QList<CrashException> exceptions;
    QString message;
    QStringList fingerprint;
    QMap<QString, QString> tags;
    std::optional<QMap<QString, QString>> user;
    std::optional<CrashRequest> request;
    QList<CrashBreadcrumb> breadcrumbs;
    qint64 atMs = 0;
};

// At most 20 events per run and 3 in any minute; refused events are not counted.
class CrashRateLimiter {
public:
    bool allow();
    int sent() const { return m_sent; }

private:
    int m_sent = 0;
    QList<QDateTime> m_recent;
};

// None for a breadcrumb of a request to a stream or to the IPTV account; otherwise the
// breadcrumb without the request's query and fragment, its address and message redacted.
std::optional<CrashBreadcrumb> scrubCrashBreadcrumb(std::optional<CrashBreadcrumb> crumb,
                                                    const std::function<bool(const QString &)> &isStreamHost);
// Only the address stays, redacted and without its query.
CrashRequest scrubCrashRequest(const CrashRequest &request);
QString scrubCrashMessage(const QString &message);

class CrashReporting : public QObject {
    Q_OBJECT
public:
    struct Config {
        std::optional<CrashTarget> target = CrashTarget::fromDsn(crashReportDsn());
        QString folder;  // where crash reports wait for the next start
        // The setting "crashReporting"; none while the settings are not loaded.
        std::function<std::optional<bool>()> consent;
        SettingsStore *settings = nullptr;  // listened to: turning the setting off stops reports
        std::function<bool(const QString &host)> isStreamHost;
        bool captureCrashes = true;  // install the fatal-signal capture
    };

    static CrashReporting *instance();
    explicit CrashReporting(QObject *parent = nullptr);
    ~CrashReporting() override;

    // Points the telemetry hooks here; until start() the calls are dropped.
    void installHooks();
    // Starts the client when the user allows it and an address is configured, sends the reports
    // of an earlier crash, and shows the root view (always, exactly once). Reports left by a
    // crash are removed unsent when the client does not start. Answers whether it runs.
    bool start(Config config, const std::function<void()> &showRoot);
    // Stops reporting; reports still in flight are abandoned.
    QCoro::Task<> close();

    // Records a breadcrumb through the breadcrumb filter (the hooks' breadcrumbs come here too).
    void record(const CrashBreadcrumb &crumb);

    bool running() const { return m_running; }
    int inFlight() const { return m_inFlight; }
    const QList<CrashBreadcrumb> &breadcrumbs() const { return m_breadcrumbs; }

    // The event filter: none when the event must not leave.
    std::optional<CrashEvent> filter(CrashEvent event);
    QByteArray eventBody(const CrashEvent &event) const;

    static constexpr int kMaxBreadcrumbs = 100;
    static constexpr qint64 kRequestTimeoutMs = 15000;

Q_SIGNALS:
    void idle();  // no report is in flight any more

private:
    void captureError(const QString &error, const QString &stackTrace);
    void setTag(const QString &key, const QString &value);
    void addBreadcrumb(const QString &message, const QString &category);
    void captureMessage(const QString &message, const QString &fingerprint, const QMap<QString, QString> &tags);
    void report(CrashEvent event, const QString &fromFile = {});
    QCoro::Task<> send(QByteArray body, QString fromFile);
    void sendPending();
    void updateCrashContext();

    Config m_config;
    bool m_running = false;
    QMap<QString, QString> m_tags;
    QList<CrashBreadcrumb> m_breadcrumbs;
    CrashRateLimiter m_limiter;
    HttpClient *m_client = nullptr;
    QMetaObject::Connection m_settingsConnection;
    int m_inFlight = 0;
};

}  // namespace vexo
