/*
 * Asks the host for the device model over a channel and reads the locale name from the
 * environment.
 */
#include "platform/device_info.h"

#include "platform/host_link.h"

#include <QLocale>
#include <QVariantMap>

namespace vexo {

QCoro::Task<std::optional<QString>> DeviceInfo::model() {
    const abi::MethodResult r = co_await callHost(QString::fromLatin1(kChannel), QStringLiteral("model"));
    if (!r.isValue())
        co_return std::nullopt;
    const QVariantMap info = r.value.toMap();
    // Text is trimmed before the test, so a name of mere spaces falls through to the identifier.
    for (const char *key : {"name", "identifier"}) {
        const QString text = info.value(QString::fromLatin1(key)).toString().trimmed();
        if (!text.isEmpty())
            co_return text;
    }
    co_return std::nullopt;
}

QString platformLocaleName() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable set to nothing counts as unset; one without a full stop comes back whole.
        if (!value.isEmpty())
            return value.section(QLatin1Char('.'), 0, 0);
    }
    return QLocale::system().name().section(QLatin1Char('.'), 0, 0);
}

}  // namespace vexo
