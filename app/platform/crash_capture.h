// Fatal signals leave a report file behind: the signal, the stack and the last context the app
// handed over (already redacted). The report is read and sent at the next start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vexo {

class CrashCapture {
public:
    // Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; reports of this process
    // go to `folder` as "crash-<pid>-<ms>.report". Returns false when the folder cannot be used.
    static bool install(const QString &folder);
    static bool installed();
    // Back to the default handlers: a later crash leaves no report.
    static void uninstall();
    // The context written into a report: a redacted JSON text, cut at 64 KiB. UI thread only.
    static void setContext(const QByteArray &context);

    struct Report {
        QString path;
        int signal = 0;
        qint64 atMs = 0;       // when the file was written
        QByteArray context;    // as given to setContext
        QStringList frames;    // one line per stack frame
    };
    // The reports in `folder`, oldest first. Files that do not read as reports are left out.
    static QList<Report> pending(const QString &folder);
    static QString signalName(int signal);  // "SIGSEGV", ...

    static constexpr int kMaxContextBytes = 64 * 1024;
};

}  // namespace vexo
