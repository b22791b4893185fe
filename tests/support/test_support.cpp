#include "support/test_support.h"

#include "core/log.h"

namespace vexo::test {

DataDir::DataDir() : m_previous(qgetenv("VEXO_DATA_DIR")) { qputenv("VEXO_DATA_DIR", m_dir.path().toLocal8Bit()); }

DataDir::~DataDir() {
    if (m_previous.isEmpty())
        qunsetenv("VEXO_DATA_DIR");
    else
        qputenv("VEXO_DATA_DIR", m_previous);
}

LogCapture::LogCapture() { setLogSink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { setLogSink(nullptr, nullptr); }

void LogCapture::sink(const QString &line, void *self) { static_cast<LogCapture *>(self)->m_lines << line; }

bool LogCapture::contains(const QString &needle) const {
    for (const QString &l : m_lines)
        if (l.contains(needle))
            return true;
    return false;
}

}  // namespace vexo::test
