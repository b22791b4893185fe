/*
 * Turns a caught exception into log text, optionally followed by the stack of the caller asking
 * for it, not of the throw.
 */
#include "core/failure_text.h"

#include <execinfo.h>

#include <cstdlib>

namespace vexo {

namespace {

QString stackTrace() {
    void *frames[32];
    const int n = ::backtrace(frames, 32);
    // One allocated block holds all the names, so a single free releases them; if it is null, the
    // trace stays empty.
    char **names = ::backtrace_symbols(frames, n);
    QString out;
    for (int i = 0; names && i < n; ++i)
        out += QString::fromLocal8Bit(names[i]) + QLatin1Char('\n');
    ::free(names);
    return out;
}

}  // namespace

QString failureText(std::exception_ptr e) {
    try {
        // The pointer must not be null: rethrowing an empty one is undefined.
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QString::fromLatin1("unknown error");
    }
}

QString startFailureText(std::exception_ptr error) { return failureText(error) + QLatin1Char('\n') + stackTrace(); }

}  // namespace vexo
