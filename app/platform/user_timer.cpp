/*
 * Writes a systemd service and timer as text files and drives them by running `systemctl --user`
 * as a child process. Installing builds the service text first, so a command that cannot be quoted
 * stops it before a file is touched; then it writes, reloads and enables, giving up at the first
 * failure. Removing carries on to the files and the reload even when disabling failed. A systemctl
 * run yields only yes or no.
 */
#include "platform/user_timer.h"

#include "core/log.h"
#include "core/private_files.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>

namespace vexo {

namespace {

constexpr int kSystemctlLimitMs = 15000;

void logTimer(const QString &text) { logLine(QStringLiteral("timer"), text); }

// One argument of ExecStart: quoted, with the specifier and variable signs doubled.
std::optional<QString> unitArgument(const QString &arg) {
    QString out;
    out.reserve(arg.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : arg) {
        const char16_t u = c.unicode();
        // A control character such as a line break would cut the ExecStart line short, so the
        // whole argument is refused.
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
        // For example, 50% becomes "50%%", $HOME becomes "$$HOME", and a quote or backslash gets a
        // backslash before it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            out += c;
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool writePrivate(const QString &path, const QString &text) {
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    // The text goes to a temporary file that replaces the unit only on commit, so a failed write
    // leaves the old unit whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before the text is written, so the content is not exposed under wider permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(text.toUtf8());
    // Also false when the write above failed, which is why that result is not looked at.
    return f.commit();
}

}  // namespace

UserTimer::UserTimer(UserTimerUnit unit, QString unitFolder, QString systemctl)
    : m_unit(std::move(unit)), m_folder(std::move(unitFolder)), m_systemctl(std::move(systemctl)) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
}

QString UserTimer::servicePath() const { return QDir(m_folder).filePath(m_unit.name + QStringLiteral(".service")); }
QString UserTimer::timerPath() const { return QDir(m_folder).filePath(m_unit.name + QStringLiteral(".timer")); }
bool UserTimer::installed() const { return QFile::exists(timerPath()); }

std::optional<QString> UserTimer::serviceText() const {
    QStringList args;
    for (const QString &arg : m_unit.command) {
        const auto quoted = unitArgument(arg);
        if (!quoted)
            return std::nullopt;
        args << *quoted;
    }
    if (args.isEmpty())
        return std::nullopt;
    // Both texts go in with one call, so a percent sign followed by a digit in either is not taken
    // for a placeholder.
    return QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nType=oneshot\nExecStart=%2\n")
        .arg(m_unit.description, args.join(QLatin1Char(' ')));
}

// The default 15 and 360 give a first run 15 minutes into the session and then one six hours after
// each activation, each delayed by up to 5 random minutes.
QString UserTimer::timerText() const {
    return QStringLiteral("[Unit]\nDescription=%1\n\n[Timer]\nOnStartupSec=%2min\nOnUnitActiveSec=%3min\n"
                          "RandomizedDelaySec=5min\n\n[Install]\nWantedBy=timers.target\n")
        .arg(m_unit.description)
        .arg(m_unit.firstAfterMinutes)
        .arg(m_unit.everyMinutes);
}

QCoro::Task<bool> UserTimer::systemctl(QStringList args) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    args.prepend(QStringLiteral("--user"));
    auto run = qCoro(process);
    const bool started = co_await run.start(m_systemctl, args, QIODevice::ReadOnly, std::chrono::milliseconds(kSystemctlLimitMs));
    if (!started)
        co_return false;
    // The limit counts anew here, so starting and finishing may take 15 seconds each.
    const bool finished = co_await run.waitForFinished(kSystemctlLimitMs);
    if (!finished) {
        // The process object dies with this coroutine, so the child is killed and given up to a
        // second to end first.
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QCoro::Task<bool> UserTimer::available() const { co_return co_await systemctl({QStringLiteral("show-environment")}); }

QCoro::Task<bool> UserTimer::install() const {
    const std::optional<QString> service = serviceText();
    if (!service) {
        logTimer(m_unit.name + QStringLiteral(": the command cannot be written into a unit"));
        co_return false;
    }
    if (!writePrivate(servicePath(), *service) || !writePrivate(timerPath(), timerText())) {
        logTimer(m_unit.name + QStringLiteral(": the units cannot be written"));
        co_return false;
    }
    // The manager must read the new files before the timer can be enabled by name.
    const bool reloaded = co_await systemctl({QStringLiteral("daemon-reload")});
    const bool enabled = reloaded && co_await systemctl({QStringLiteral("enable"), QStringLiteral("--now"),
                                                         m_unit.name + QStringLiteral(".timer")});
    if (!enabled)
        logTimer(m_unit.name + QStringLiteral(": systemctl --user did not enable the timer"));
    co_return enabled;
}

QCoro::Task<bool> UserTimer::remove() const {
    // Done while the unit files still exist, so that systemctl can find the timer it has to stop.
    const bool disabled = co_await systemctl({QStringLiteral("disable"), QStringLiteral("--now"),
                                              m_unit.name + QStringLiteral(".timer")});
    // A file that is already missing counts as gone.
    const bool gone = (!QFile::exists(timerPath()) || QFile::remove(timerPath())) &&
                      (!QFile::exists(servicePath()) || QFile::remove(servicePath()));
    co_await systemctl({QStringLiteral("daemon-reload")});
    co_return disabled && gone;
}

}  // namespace vexo
