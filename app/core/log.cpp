/*
 * Redacts each line once, then hands the same text to Qt's debug output and to the sink, if one is
 * installed.
 */
#include "core/log.h"

#include "core/redact.h"

#include <QDebug>
#include <QMutex>

namespace vexo {

namespace {
QMutex g_sinkMutex;
LogSink g_sink = nullptr;
void *g_sinkContext = nullptr;
}  // namespace

void logRaw(const QString &line) {
    const QString safe = redactUrls(line);
    qDebug().noquote() << safe;
    // Held through the sink call: a sink that logs would block on this non-recursive mutex.
    QMutexLocker lock(&g_sinkMutex);
    if (g_sink)
        g_sink(safe, g_sinkContext);
}

void logLine(const QString &tag, const QString &text) {
    logRaw(QStringLiteral("[Vexo][") + tag + QStringLiteral("] ") + text);
}

void setLogSink(LogSink sink, void *context) {
    QMutexLocker lock(&g_sinkMutex);
    g_sink = sink;
    g_sinkContext = context;
}

}  // namespace vexo
