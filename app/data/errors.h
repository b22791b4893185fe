// User texts for failures, and the error forms that carry no address or credential.
#pragma once

#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace vexo {

// An HTTP failure status of a playlist download.
class HttpStatusException : public std::exception {
public:
    explicit HttpStatusException(int statusCode);
    int statusCode() const { return m_statusCode; }
    // "HTTP 404".
    const char *what() const noexcept override { return m_text.constData(); }

private:
    int m_statusCode;
    QByteArray m_text;
};

// Any error, reduced to its class name and its redacted text, for crash reports.
class RedactedError : public std::exception {
public:
    explicit RedactedError(const std::exception_ptr &error);
    explicit RedactedError(const std::exception &error);
    const QString &typeName() const { return m_typeName; }
    const QString &message() const { return m_message; }
    // typeName + ": " + message.
    QString text() const { return m_typeName + QStringLiteral(": ") + m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    void finish();
    QString m_typeName;
    QString m_message;
    QByteArray m_what;
};

// The user text of any failure from a source, a server or a profile test. Wrappers of
// asynchronous failures (QUnhandledException from the worker pool, std::nested_exception)
// are taken off first, at most five. Never throws.
QString friendlyError(const std::exception_ptr &error, const AppLocalizations &l10n);
QString friendlyError(const std::exception &error, const AppLocalizations &l10n);

// Whether a failure is an ordinary network or server failure (not worth a crash report).
bool isExpectedNetworkError(const std::exception_ptr &error);
bool isExpectedNetworkError(const std::exception &error);

// The text of an HTTP failure status.
QString friendlyHttpStatus(int statusCode, const AppLocalizations &l10n);

}  // namespace vexo
