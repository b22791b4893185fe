/*
 * Fills in the test helpers that need more than a header: compression through zlib, a data folder
 * chosen by environment variable, and a log recorder hooked in as the log's sink. The folder and
 * the recorder work by scope, set up in the constructor and undone in the destructor.
 */
#include "support/test_support.h"

#include "core/log.h"

#include <zlib.h>

namespace vexo::test {

QByteArray gzip(const QByteArray &plain) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // With room for deflateBound's worst case, the single Z_FINISH call below can finish the
    // stream without a loop.
    QByteArray out(int(deflateBound(&s, uLong(plain.size()))) + 64, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}


DataDir::DataDir() : m_previous(qgetenv("VEXO_DATA_DIR")) { qputenv("VEXO_DATA_DIR", m_dir.path().toLocal8Bit()); }

DataDir::~DataDir() {
    // An unset variable and an empty one both read as empty, so both end up unset.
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
