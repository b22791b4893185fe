/*
 * Passes reports on to replaceable hooks kept in one process-wide state, and sorts server
 * addresses into coarse classes for tags. Each reporting call goes through callSafely, which
 * ignores an empty hook and swallows what a hook throws. The `active` flag does not gate reports;
 * they stop because optOut() empties the hooks.
 */
#include "core/telemetry.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexo {

namespace {

struct State {
    Telemetry::Hooks hooks;
    Telemetry::ShutdownHook shutdown;
    bool available = false;
    bool active = false;
};

State &state() {
    static State s;
    return s;
}

template <typename Hook, typename... Args>
void callSafely(const Hook &hook, const Args &...args) {
    if (!hook)
        return;
    try {
        hook(args...);
    } catch (...) {
        // Reporting must never break the code that reports.
    }
}

QString hostKind(const QString &host) {
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".local")) ||
        host.endsWith(QLatin1String(".lan")) || host.endsWith(QLatin1String(".home.arpa")))
        return QStringLiteral("lan");
    static const QRegularExpression v4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = v4.match(host);
    if (m.hasMatch()) {
        const int a = m.captured(1).toInt();
        const int b = m.captured(2).toInt();
        if (a == 10 || a == 127)
            return QStringLiteral("lan");
        if (a == 172 && b >= 16 && b <= 31)
            return QStringLiteral("lan");
        if ((a == 192 && b == 168) || (a == 169 && b == 254) || (a == 100 && b >= 64 && b <= 127))
            return QStringLiteral("lan");
        return QStringLiteral("ip");
    }
    // A colon can only mean an IPv6 address here, as the port is not part of the host. Testing it
    // first keeps a name such as fc.example from matching the prefixes below.
    if (!host.contains(QLatin1Char(':')))
        return QStringLiteral("domain");
    if (host == QLatin1String("::1"))
        return QStringLiteral("lan");
    // fc and fd cover the unique local addresses fc00::/7, fe8 to feb the link-local ones
    // fe80::/10.
    for (const char *prefix : {"fc", "fd", "fe8", "fe9", "fea", "feb"})
        if (host.startsWith(QLatin1String(prefix)))
            return QStringLiteral("lan");
    return QStringLiteral("ip");
}

}  // namespace

void Telemetry::capture(const QString &error, const QString &stackTrace) {
    callSafely(state().hooks.capture, error, stackTrace);
}
void Telemetry::tag(const QString &key, const QString &value) { callSafely(state().hooks.tag, key, value); }
void Telemetry::breadcrumb(const QString &message, const QString &category) {
    callSafely(state().hooks.breadcrumb, message, category);
}
void Telemetry::message(const QString &message, const QString &fingerprint, const QMap<QString, QString> &tags) {
    callSafely(state().hooks.message, message, fingerprint, tags);
}

void Telemetry::setHooks(Hooks hooks) { state().hooks = std::move(hooks); }
void Telemetry::setShutdown(ShutdownHook shutdown) { state().shutdown = std::move(shutdown); }

bool Telemetry::available() { return state().available; }
void Telemetry::setAvailable(bool available) { state().available = available; }
bool Telemetry::active() { return state().active; }
void Telemetry::setActive(bool active) { state().active = active; }

QCoro::Task<> Telemetry::optOut() {
    State &s = state();
    if (!s.active)
        co_return;
    // Cleared before the wait, so that a second call returns at once and reports made while the
    // client closes go nowhere.
    s.active = false;
    s.hooks = Hooks{};
    ShutdownHook shutdown = s.shutdown;  // a copy: the hook may be replaced while we wait
    if (!shutdown)
        co_return;
    try {
        co_await shutdown();
    } catch (...) {
        // Closing the client is best effort.
    }
}

// Drops the shutdown hook without calling it.
void Telemetry::reset() { state() = State{}; }

QString hostClass(const QString &url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid())
        return QStringLiteral("invalid");
    // An address without a scheme, such as nas.local, parses as a path, has no host and so ends as
    // "invalid".
    const QString host = u.host().toLower();
    if (host.isEmpty())
        return QStringLiteral("invalid");
    const QString scheme = u.scheme().toLower() == QLatin1String("https") ? QStringLiteral("https")
                                                                          : QStringLiteral("http");
    return scheme + QLatin1Char('-') + hostKind(host);
}

}  // namespace vexo
