// Process-wide crash-reporting hooks. They do nothing until the start-up points them at the
// crash-reporting client, and nothing again after the user opts out.
#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>

namespace vexo {

class Telemetry {
public:
    // `error` is the already redacted error text; nothing here redacts it again.
    using CaptureHook = std::function<void(const QString &error, const QString &stackTrace)>;
    using TagHook = std::function<void(const QString &key, const QString &value)>;
    using BreadcrumbHook = std::function<void(const QString &message, const QString &category)>;
    using MessageHook =
        std::function<void(const QString &message, const QString &fingerprint, const QMap<QString, QString> &tags)>;
    using ShutdownHook = std::function<QCoro::Task<>()>;

    struct Hooks {
        CaptureHook capture;
        TagHook tag;
        BreadcrumbHook breadcrumb;
        MessageHook message;
    };

    // Fire and forget; a failing hook never reaches the caller.
    static void capture(const QString &error, const QString &stackTrace = {});
    static void tag(const QString &key, const QString &value);
    static void breadcrumb(const QString &message, const QString &category = {});
    static void message(const QString &message, const QString &fingerprint, const QMap<QString, QString> &tags = {});

    // Points the four reporting hooks at a client (empty hooks do nothing).
    static void setHooks(Hooks hooks);
    static void setShutdown(ShutdownHook shutdown);

    // Crash reporting is offered in this process / the client is started and reports.
    static bool available();
    static void setAvailable(bool available);
    static bool active();
    static void setActive(bool active);

    // Stops crash reporting for the rest of the process (only while active). Never fails.
    static QCoro::Task<> optOut();

    // Back to the process-start state; for tests.
    static void reset();
};

// The coarse class of a server address for a tag: "invalid", or "http"/"https", "-", and
// "lan", "ip" or "domain". It never holds the address itself.
QString hostClass(const QString &url);

}  // namespace vexo
