#include "core/redact.h"

#include <QRegularExpression>

namespace vexo {

// Interim form: hides the user-info and query of every link until the full rules land.
QString redactUrls(const QString &text) {
    static const QRegularExpression userInfo(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://)[^/\s@]+@)"));
    static const QRegularExpression query(QStringLiteral(R"((://[^\s?#]*)\?[^\s#]*)"));
    QString out = text;
    out.replace(userInfo, QStringLiteral("\\1***@"));
    out.replace(query, QStringLiteral("\\1?***"));
    return out;
}

}  // namespace vexo
