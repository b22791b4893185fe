/*
 * Leaves a small text file behind when a fatal signal ends the process, and reads such files back
 * later. `install` fixes the report path and hooks the signals, while `setContext` keeps a ready
 * copy of the app's context in static memory. The handler writes the file from those statics and
 * the current stack, then lets the signal take its default course. `pending` parses the same
 * layout, so writer and reader must change together: magic line, signal, context size, context
 * bytes, stack.
 */
#include "platform/crash_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexo {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char kMagic[] = "vexo-crash 1\n";

// Everything the handler touches is prepared beforehand: it only writes what is here.
char g_path[4096];
// Two copies, so that a signal arriving in the middle of `setContext` still finds the other one
// whole; `g_current` is the index of the one to read.
char g_context[2][CrashCapture::kMaxContextBytes];
size_t g_contextSize[2] = {0, 0};
std::atomic<int> g_current{0};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_crashing{false};
// The handler runs on this memory, since a stack overflow leaves no room on the thread's own
// stack. It must outlive `install`, so it is static.
alignas(16) char g_altStack[64 * 1024];

// write() may take fewer bytes than asked, so the rest is offered again. An error or a zero gives
// up and leaves the report cut short.
void writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// Formats by hand, as printf is not async-signal-safe. Digits fill the buffer from its end: 16
// puts '6' at index 23 and '1' at 22, and two bytes go out. The do loop gives zero its one digit.
void writeNumber(int fd, unsigned long value) {
    char digits[24];
    int i = sizeof digits;
    do {
        digits[--i] = char('0' + value % 10);
        value /= 10;
    } while (value && i > 0);
    writeAll(fd, digits + i, sizeof digits - size_t(i));
}

void onFatalSignal(int sig) {
    // A second fault while writing the report ends the process at once.
    if (!g_crashing.exchange(true)) {
        const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, kMagic, sizeof kMagic - 1);
            writeAll(fd, "signal ", 7);
            writeNumber(fd, (unsigned long)sig);
            const int which = g_current.load();
            writeAll(fd, "\ncontext ", 9);
            writeNumber(fd, g_contextSize[which]);
            writeAll(fd, "\n", 1);
            writeAll(fd, g_context[which], g_contextSize[which]);
            writeAll(fd, "\nstack\n", 7);
            void *frames[64];
            const int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            ::close(fd);
        }
    }
    // The signal is blocked while its own handler runs, so the raise takes effect once the handler
    // returns. The default action must be back by then, or the signal would land here again.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool CrashCapture::install(const QString &folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(
        QStringLiteral("crash-") + QString::number(qint64(::getpid())) + QLatin1Char('-') +
        QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".report")));
    // An equal length is refused too, because the closing zero needs a byte of its own.
    if (path.size() >= qsizetype(sizeof g_path))
        return false;
    std::memcpy(g_path, path.constData(), size_t(path.size()));
    g_path[path.size()] = '\0';
    // A further call while installed changes just the path.
    if (g_installed.exchange(true))
        return true;
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void *warm[2];
    ::backtrace(warm, 2);

    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return true;
}

bool CrashCapture::installed() { return g_installed.load(); }

void CrashCapture::uninstall() {
    if (!g_installed.exchange(false))
        return;
    for (int sig : kSignals)
        std::signal(sig, SIG_DFL);
}

void CrashCapture::setContext(const QByteArray &context) {
    // Fills the buffer that is not current and publishes it last: with `g_current` at 0, buffer 1
    // gets the bytes, then its size, then becomes current. Storing the index earlier would expose
    // a half-written context.
    const int next = 1 - g_current.load();
    const size_t size = std::min<size_t>(size_t(context.size()), sizeof g_context[next]);
    std::memcpy(g_context[next], context.constData(), size);
    g_contextSize[next] = size;
    g_current.store(next);
}

QString CrashCapture::signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    }
    return QStringLiteral("signal ") + QString::number(signal);
}

QList<CrashCapture::Report> CrashCapture::pending(const QString &folder) {
    QList<Report> out;
    if (folder.isEmpty())
        return out;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("crash-*.report")}, QDir::Files,
                                                           QDir::Time | QDir::Reversed);
    for (const QFileInfo &info : files) {
        QFile f(info.filePath());
        // A report is one context of at most 64 KiB plus a few lines, so a file above 256 KiB is
        // passed over unread.
        if (info.size() > 4 * kMaxContextBytes || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        if (!all.startsWith(kMagic))
            continue;
        qsizetype at = sizeof kMagic - 1;
        auto line = [&all, &at]() {
            const qsizetype end = all.indexOf('\n', at);
            const QByteArray text = all.mid(at, end < 0 ? -1 : end - at);
            at = end < 0 ? all.size() : end + 1;
            return text;
        };
        Report r;
        r.path = info.filePath();
        r.atMs = info.lastModified().toMSecsSinceEpoch();
        const QByteArray sig = line();
        const QByteArray ctx = line();
        if (!sig.startsWith("signal ") || !ctx.startsWith("context "))
            continue;
        r.signal = sig.mid(7).toInt();
        bool ok = false;
        // The context may hold newlines itself, so its length comes from the header line. A length
        // reaching past the end of the file means a cut report, which is skipped.
        const qsizetype size = ctx.mid(8).toLongLong(&ok);
        if (!ok || size < 0 || at + size > all.size())
            continue;
        r.context = all.mid(at, size);
        at += size;
        line();  // the end of the context
        // A report that ends before its stack is still kept, with no frames.
        if (line() == "stack")
            for (const QByteArray &frame : all.mid(at).split('\n'))
                if (!frame.isEmpty())
                    r.frames << QString::fromLocal8Bit(frame);
        out << r;
    }
    return out;
}

}  // namespace vexo
