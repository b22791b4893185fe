/*
 * Turns autostart on or off by writing or deleting one desktop entry, so the file's presence is
 * the whole state and nothing is cached. A channel call reaches setEnabled, which asks entryPath
 * for the location and, when switching on, programForEntry for the command. Failures travel back
 * as text through the error pointer and become an "autostart_failed" reply.
 */
#include "plugins/tv_autostart_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vexo::host {

namespace {

// The program to run: this one when it is the player, else the player found on the PATH.
QString programForEntry() {
    const QString self = QCoreApplication::applicationFilePath();
    // Under another executable name, such as a test binary, the entry gets the bare name, which is
    // looked up on the PATH at session start.
    QString program = QFileInfo(self).fileName() == QLatin1String("vexo-player") ? self : QStringLiteral("vexo-player");
    // The desktop entry's Exec quoting: a path with spaces or quotes goes in double quotes.
    if (program.contains(QLatin1Char(' ')) || program.contains(QLatin1Char('"'))) {
        // Backslashes are doubled first; the other way round, the backslash added before each
        // quote would be doubled too. So a"b becomes a\"b inside the outer quotes.
        program.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        program = QLatin1Char('"') + program + QLatin1Char('"');
    }
    return program;
}

}  // namespace

QString TvAutostartPlugin::entryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, as the XDG base directory rules
    // demand.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/") + QString::fromLatin1(kEntryName);
}

bool TvAutostartPlugin::setEnabled(bool on, QString *error) {
    const QString path = entryPath();
    if (!on) {
        // Switching off when no entry exists counts as success, so repeated calls are harmless.
        if (QFile::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("cannot remove ") + path;
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
    // leaves an earlier entry intact. A failed write also makes commit return false, which is why
    // write is not checked itself.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vexo Player TV\n"
                                         "Comment=Starts the TV interface of Vexo Player\n"
                                         "Exec=%1 --tv\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(programForEntry());
    file.write(entry.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TvAutostartPlugin::registerWith(PluginRegistrar &registrar) {
    registrar.messenger->setHandler(
        abi::Side::Host, QString::fromLatin1(kChannel), [](const abi::MethodCall &call, abi::Reply reply) {
            if (call.method != QLatin1String("setEnabled")) {
                reply(abi::MethodResult::notImplemented());
                return;
            }
            const QVariant arg = call.arguments;
            // Accepts both {"enabled": true} and a plain true; a missing key or argument reads as
            // false and removes the entry.
            const bool on = arg.typeId() == QMetaType::QVariantMap ? arg.toMap().value(QStringLiteral("enabled")).toBool()
                                                                   : arg.toBool();
            QString error;
            if (!setEnabled(on, &error)) {
                reply(abi::MethodResult::error(QStringLiteral("autostart_failed"), error));
                return;
            }
            reply(abi::MethodResult::success());
        });
}

}  // namespace vexo::host
