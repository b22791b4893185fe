// The app's one debug-log helper: every line passes through redactUrls first.
#pragma once

#include <QString>

namespace vexo {

// Writes "[Vexo][tag] text" to the debug log, redacted.
void logLine(const QString &tag, const QString &text);
// Writes an already tagged line ("[Vexo][x] ...") to the debug log, redacted.
void logRaw(const QString &line);

// Tests capture the log: while a sink is installed every line goes to it as well.
using LogSink = void (*)(const QString &line, void *context);
void setLogSink(LogSink sink, void *context);

}  // namespace vexo
