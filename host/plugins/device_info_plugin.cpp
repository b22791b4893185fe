/*
 * Answers the App's question for the machine's model from two small sysfs files. serve fixes the
 * folder once and installs the handler, which reads both files anew on each call, so nothing is
 * cached.
 */
#include "plugins/device_info_plugin.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <optional>

namespace vexo::host {

namespace {

// DMI entries are short lines; anything longer is not a name.
constexpr qint64 kMaxEntryBytes = 256;

// The entry's text, trimmed; none when it cannot be read.
std::optional<QString> readEntry(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.read(kMaxEntryBytes)).trimmed();
}

}  // namespace

DeviceInfoPlugin::DeviceInfoPlugin(QString sysRoot) : m_sysRoot(std::move(sysRoot)) {}

void DeviceInfoPlugin::serve(abi::Messenger *messenger) {
    if (!messenger)
        return;
    const QString dmi = QDir(m_sysRoot).filePath(QStringLiteral("class/dmi/id"));
    // The handler captures the path by value and not the plug-in, so it does not depend on the
    // plug-in's lifetime.
    messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel), [dmi](const abi::MethodCall &call, abi::Reply reply) {
        if (call.method != QLatin1String("model"))
            return reply(abi::MethodResult::notImplemented());
        const std::optional<QString> name = readEntry(dmi + QStringLiteral("/product_name"));
        const std::optional<QString> identifier = readEntry(dmi + QStringLiteral("/product_version"));
        // One readable entry is enough: with only product_name present, "identifier" comes back
        // empty. The error needs both to fail.
        if (!name && !identifier)
            return reply(abi::MethodResult::error(QStringLiteral("unavailable"), QStringLiteral("No DMI table")));
        QVariantMap out;
        out.insert(QStringLiteral("name"), name.value_or(QString()));
        out.insert(QStringLiteral("identifier"), identifier.value_or(QString()));
        reply(abi::MethodResult::success(out));
    });
}

}  // namespace vexo::host
